/*
 * Runs chains of upgrade steps over a small text record and checks the version reached, the data
 * and, in two tests, the number of steps run. Each working step copies its input and appends its
 * own digit, so the final text shows which steps ran and in what order. The step at index v of a
 * table takes version v to v + 1. A chain that can't go on must return the last good version and
 * its data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/services/dataupgrade.h"

namespace {

// A record whose version v form is the text of version 0 with the digits
// 1..v appended; the context counts the steps run.
bool Append(uint32_t size, const void* data, void* context, TArray<uint8_t>* target, char digit) {
    // Each step must be given an empty target, whatever an earlier step or the caller left in the
    // arrays.
    EXPECT_EQ(target->Count(), 0u);
    ++*static_cast<int*>(context);
    // Replaces the content of the target with the input; the digit then marks the step as done.
    target->Assign(static_cast<const uint8_t*>(data), size);
    target->Add((uint8_t)digit);
    return true;
}
// Appends 1, so "r" of version 0 becomes "r1" of version 1.
bool Step0(uint32_t size, const void* data, void* context, TArray<uint8_t>* target) {
    return Append(size, data, context, target, '1');
}
bool Step1(uint32_t size, const void* data, void* context, TArray<uint8_t>* target) {
    return Append(size, data, context, target, '2');
}
bool Step2(uint32_t size, const void* data, void* context, TArray<uint8_t>* target) {
    return Append(size, data, context, target, '3');
}
bool Step3(uint32_t size, const void* data, void* context, TArray<uint8_t>* target) {
    return Append(size, data, context, target, '4');
}
// Writes rubbish, then refuses.
bool Refuse(uint32_t, const void*, void* context, TArray<uint8_t>* target) {
    // A refused step counts as run as well.
    ++*static_cast<int*>(context);
    // This byte must not show up in the final output.
    target->Add('x');
    return false;
}

std::string Text(const TArray<uint8_t>& array) {
    return std::string(array.begin(), array.end());
}

const DataUpgradeStep FULL[] = {Step0, Step1, Step2, Step3};

TEST(DataUpgrade, RunsFromEveryOldVersionToTheNewest) {
    const std::string forms[] = {"r", "r1", "r12", "r123", "r1234"};
    // Starting at version 4 runs no step and must still copy the input to the output.
    for (uint32_t from = 0; from <= 4; ++from) {
        TArray<uint8_t> output;
        // Old content in the output must be replaced, not extended.
        output.Assign((const uint8_t*)"stale", 5);
        int steps = 0;
        uint32_t reached = DataUpgradeRun((uint32_t)forms[from].size(), forms[from].data(), from, 4, FULL, &steps,
                                          &output);
        EXPECT_EQ(reached, 4u) << from;
        EXPECT_EQ(steps, (int)(4 - from)) << from;
        EXPECT_EQ(Text(output), "r1234") << from;
    }
}

TEST(DataUpgrade, StopsAtAMissingOrFailingStepWithTheLastGoodData) {
    // A null entry is a missing step. In the second case "r" becomes "r1" and "r12", then the gap
    // at index 2 ends the run at version 2. The last case starts at version 1, so Step0 isn't
    // used.
    struct Case {
        DataUpgradeStep steps[4];
        uint32_t from;
        uint32_t reached;
        const char* input;
        const char* output;
    } cases[] = {
        {{nullptr, Step1, Step2, Step3}, 0, 0, "r", "r"},
        {{Step0, Step1, nullptr, Step3}, 0, 2, "r", "r12"},
        {{Step0, Refuse, Step2, Step3}, 0, 1, "r", "r1"},    // failure writes into the local array
        {{Step0, Step1, Refuse, Step3}, 0, 2, "r", "r12"},   // failure writes into the output
        {{Refuse, Step1, Step2, Step3}, 0, 0, "r", "r"},
        {{Step0, Step1, Step2, Refuse}, 1, 3, "r1", "r123"},
    };
    for (const Case& c : cases) {
        TArray<uint8_t> output;
        // The steps count through the context, so it must point to an int even though this test
        // doesn't check the count.
        int steps = 0;
        uint32_t reached =
            DataUpgradeRun((uint32_t)strlen(c.input), c.input, c.from, 4, c.steps, &steps, &output);
        EXPECT_EQ(reached, c.reached) << c.output;
        EXPECT_EQ(Text(output), c.output);
    }
}

TEST(DataUpgrade, SameVersionCopiesTheInput) {
    TArray<uint8_t> output;
    int steps = 0;
    EXPECT_EQ(DataUpgradeRun(3, "abc", 4, 4, FULL, &steps, &output), 4u);
    EXPECT_EQ(Text(output), "abc");
    EXPECT_EQ(steps, 0);
    // With equal versions the step table isn't needed and may be null. Empty input must also clear
    // the "abc" that the call above left in the output.
    EXPECT_EQ(DataUpgradeRun(0, nullptr, 2, 2, nullptr, &steps, &output), 2u);
    EXPECT_EQ(output.Count(), 0u);
}

}  // namespace
