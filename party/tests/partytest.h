// The party client's tests: a property context with the party, mission and
// character records, the party rows of the game channel, a recorder of the
// records sent and of the frames' broadcasts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "party/cli/partyint.h"
#include "tests/support/testbroadcast.h"
#include "tests/support/testrecord.h"

using Words = std::vector<uint32_t>;

class PartyTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Through the channel's receive row, as the connection would.
    static void Deliver(const TestRecord& record);
    // The own party 5 of player 10 (leader), hero 100 of player 10,
    // henchman 200; party 7 of player 20.
    static void TwoParties();
    // The records sent since the last call: id first, then each 32-bit slot
    // (texts as their units, two a word).
    static std::vector<Words> TakeSent();
    static std::vector<uint32_t> TakeSentIds();
    // The broadcasts since the last call, by id.
    std::vector<uint32_t> TakeUi();
    // The state a hostile message must leave as it was.
    static std::string Dump();
    static std::u16string Text(const char16_t* coded) { return coded ? std::u16string(coded) : u"(none)"; }

    std::unique_ptr<BroadcastRecorder> m_ui;
    PropContext* m_property = nullptr;
};
