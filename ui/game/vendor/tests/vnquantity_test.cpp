/*
 * Tests the quantity rules as plain functions first, then the control built on them. The rules run
 * as a chain of short operations, each starting from the value the last one left, and are compared
 * with a table and with the Python model. The control test sends the same kinds of change through
 * real frames, and also checks which of them the parent hears about and when the edit's text is
 * rewritten.
 */
#include "ui/game/vendor/vnquantity.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "ui/game/vendor/tests/vnfixture.h"
#include "ui/game/vendor/tests/vnmodel.h"

namespace {

// Applies one model operation to the rules.
uint32_t Apply(const std::string& op, uint32_t v, uint32_t step, uint32_t* most) {
    // An operation is "d" for down, "u" for up, "m:N" for a new maximum, "s:N" for a set value or
    // "t:text" for typed text; the argument starts at the third character.
    if (op == "d")
        return VnQuantityDown(v, step, *most);
    if (op == "u")
        return VnQuantityUp(v, step, *most);
    // The new maximum is stored through the pointer, so it also governs the operations that
    // follow.
    if (op[0] == 'm') {
        *most = (uint32_t)std::stoul(op.substr(2));
        return VnQuantityClamp(v, step, *most);
    }
    if (op[0] == 's')
        return VnQuantityClamp((uint32_t)std::stoul(op.substr(2)), step, *most);
    std::u16string typed(op.begin() + 2, op.end());
    return VnQuantityClamp(VnQuantityParse(typed.c_str()), step, *most);
}

// The initial value is clamped and printed first, so the result has one number more than there are
// operations.
std::string RunRules(uint32_t step, uint32_t most, uint32_t initial, const std::vector<std::string>& ops) {
    uint32_t v = VnQuantityClamp(initial, step, most);
    std::string out = std::to_string(v);
    for (const std::string& op : ops) {
        v = Apply(op, v, step, &most);
        out += " " + std::to_string(v);
    }
    return out;
}

}  // namespace

// Values are rounded down to a multiple of the step, but the maximum itself may stand unrounded.
// In the first row 13 becomes 12, typed 7 becomes 5, and 3 is raised to the step. In the third, a
// maximum of 2 forces the value below the step of 3, and raising the maximum to 50 lifts it back
// to 3.
TEST(VnQuantityRules, Cases) {
    struct Row {
        const char* name;
        uint32_t step, most, initial;
        std::vector<std::string> ops;
        const char* values;
    } rows[] = {
        {"maximum not rounded; typed 7, 3, abc give the step", 5, 12, 13, {"t:7", "t:3", "t:abc"}, "12 5 5 5"},
        {"down at the step keeps it; up at the maximum keeps it", 5, 12, 5, {"d", "u", "u", "u"}, "5 5 10 12 12"},
        {"a lower maximum takes the value down unrounded", 3, 100, 90, {"m:40", "m:2", "m:50"}, "90 40 2 3"},
        {"step 0 counts as 1", 0, 4, 0, {"u", "u", "d", "s:0", "t:9"}, "1 2 3 2 1 4"},
        {"typed digits stop at the first other character", 1, 250, 1, {"t:12x4", "t:0042", "t: 7"}, "1 12 42 1"},
        {"a typed number past 32 bits saturates", 1, 0xFFFFFFFF, 1, {"t:99999999999", "t:4294967296"},
         "1 4294967295 4294967295"},
        {"up past 32 bits gives the maximum", 3, 0xFFFFFFFF, 0xFFFFFFFE, {"u", "u", "d"},
         "4294967292 4294967295 4294967295 4294967292"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(RunRules(r.step, r.most, r.initial, r.ops), r.values) << r.name;
}

// Random controls and presses: the values equal the model's.
TEST(VnQuantityRules, MatchesTheModel) {
    std::mt19937 rng(1217);
    std::vector<std::string> cases, answers;
    // The long number is 2 to the 64th plus 1, which would come out as 1 if parsing wrapped round
    // in 64 bits instead of saturating.
    const char* texts[] = {"t:", "t:0", "t:17", "t:250", "t:9x", "t:18446744073709551617", "t:4294967295"};
    for (int i = 0; i < 300; ++i) {
        uint32_t step = rng() % 4 == 0 ? 0 : 1 + rng() % 20;
        // The maximum can be 0 or smaller than the step here, and the initial value can exceed it,
        // so the clamping order is tested as well.
        uint32_t most = rng() % 10 == 0 ? (uint32_t)rng() : rng() % 300;
        uint32_t initial = rng() % 10 == 0 ? (uint32_t)rng() : rng() % 400;
        std::vector<std::string> ops;
        std::string line = "qty " + std::to_string(step) + " " + std::to_string(most) + " " + std::to_string(initial);
        for (int k = 0; k < 12; ++k) {
            switch (rng() % 5) {
                case 0: ops.push_back("d"); break;
                case 1: ops.push_back("u"); break;
                case 2: ops.push_back("m:" + std::to_string(rng() % 5 == 0 ? (uint32_t)rng() : rng() % 300)); break;
                case 3: ops.push_back("s:" + std::to_string(rng() % 5 == 0 ? (uint32_t)rng() : rng() % 300)); break;
                default: ops.push_back(texts[rng() % 7]); break;
            }
            line += " " + ops.back();
        }
        cases.push_back(line);
        answers.push_back(RunRules(step, most, initial, ops));
    }
    std::vector<std::string> model = VnRunModel(cases);
    ASSERT_EQ(model.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(answers[i], model[i]) << cases[i];
}

namespace {

uint32_t Value(FrameId q) {
    uint32_t v = 0;
    FrameSendMsg(q, VN_QUANTITY_MSG_GET, 0, (uintptr_t)&v);
    return v;
}

std::u16string EditText(FrameId q) {
    char16_t text[32] = {};
    CtlEditGetText(FrameGetChild(q, VN_QUANTITY_EDIT), text, 32);
    return text;
}

// The text as the user leaves it, and the edit's notice of a change.
void Type(FrameId edit, const char16_t* text) {
    CtlEditSetText(edit, text);
    FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
}

}  // namespace

// The control tells its parent of the user's changes (typing, the spinner)
// and not of the page's own (messages 72, 73); the spinner writes its value
// into the edit, typing leaves the text alone until editing ends.
TEST_F(VnTest, QuantityControlTellsTheUsersChanges) {
    // The fields are step 5, maximum 12 and initial value 13, which starts out clamped to 12.
    VnQuantityCreate create = {5, 12, 13};
    FrameId q = FrameCreate(m_parent, 0, 4, VnQuantityProc, &create, nullptr);
    EXPECT_EQ(Value(q), 12u);
    EXPECT_EQ(EditText(q), u"12");
    EXPECT_TRUE(s_vnNotices.empty()) << "creation is no change";
    FrameId edit = FrameGetChild(q, VN_QUANTITY_EDIT);
    Type(edit, u"7");
    EXPECT_EQ(Value(q), 5u);
    EXPECT_EQ(EditText(q), u"7") << "typed text is not rewritten";
    Type(edit, u"3");
    // A notice reads as the control's child code 4, the notice number 6 and the new value.
    EXPECT_EQ(s_vnNotices, (std::vector<std::string>{"4 6 5"})) << "3 also gives 5: no second notice";
    FrameNotify(edit, CTL_EDIT_NOTIFY_BLUR, 0, 0);
    EXPECT_EQ(EditText(q), u"5");
    s_vnNotices.clear();
    FrameId spinner = FrameGetChild(q, VN_QUANTITY_SPINNER);
    // Three presses go from 5 to 10, then 12, then stay at 12. The third changes nothing, so only
    // two notices are expected from them.
    FrameNotify(FrameGetChild(spinner, VN_SPINNER_UP), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    FrameNotify(FrameGetChild(spinner, VN_SPINNER_UP), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    FrameNotify(FrameGetChild(spinner, VN_SPINNER_UP), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(Value(q), 12u);
    EXPECT_EQ(EditText(q), u"12");
    FrameNotify(FrameGetChild(spinner, VN_SPINNER_DOWN), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(s_vnNotices, (std::vector<std::string>{"4 6 10", "4 6 12", "4 6 5"})) << "12 down is 7, rounded";
    s_vnNotices.clear();
    FrameSendMsg(q, VN_QUANTITY_MSG_SET, 13, 0);
    EXPECT_EQ(Value(q), 12u);
    FrameSendMsg(q, VN_QUANTITY_MSG_SET_MAX, 7, 0);
    EXPECT_EQ(Value(q), 7u) << "a lower maximum is taken unrounded";
    EXPECT_EQ(EditText(q), u"7");
    // With step 5 and maximum 7, a set value of 1 is raised to 5. The step then drops to 1, which
    // is what lets 6 stand below.
    FrameSendMsg(q, VN_QUANTITY_MSG_SET, 1, 0);
    EXPECT_EQ(Value(q), 5u);
    FrameSendMsg(q, VN_QUANTITY_MSG_SET_STEP, 1, 0);
    FrameSendMsg(q, VN_QUANTITY_MSG_SET, 6, 0);
    EXPECT_EQ(Value(q), 6u);
    EXPECT_TRUE(s_vnNotices.empty());
    // Without a parameter: step, maximum and value 1.
    FrameId plain = FrameCreate(m_parent, 0, 5, VnQuantityProc, nullptr, nullptr);
    EXPECT_EQ(Value(plain), 1u);
    EXPECT_EQ(EditText(plain), u"1");
}
