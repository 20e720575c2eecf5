// The comm client's ring of command texts, its resends, the chat window's
// lines and the error texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "char/charcli.h"
#include "char/charcontext.h"
#include "comm/commcli.h"
#include "engine/frame/frapi.h"
#include "engine/text/textapi.h"
#include "mission/cli/mscliapi.h"
#include "party/cli/partycli.h"
#include "net/msg/msgchannel.h"
#include "tests/support/testbroadcast.h"

namespace {

struct Sent {
    uint32_t agent;
    std::u16string text;
};
std::vector<Sent> s_sent;
std::vector<std::u16string> s_resent;

// Takes the place of both sends. The first function reads the record back as id, agent and text up
// to the first zero unit; the second keeps resent texts as they come.
const CommCliSenders s_senders = {
    [](uint32_t bytes, const void* record) {
        // A wrong size returns from this function at once, so nothing joins s_sent and the test's
        // own size check fails too.
        ASSERT_EQ(bytes, COMM_SEND_RECORD_BYTES);
        ByteReader r(record, bytes);
        EXPECT_EQ(r.U32(), 98u);
        Sent sent{r.U32(), {}};
        for (uint32_t i = 0; i < COMM_SEND_TEXT_UNITS; ++i) {
            const char16_t unit = (char16_t)r.U16();
            if (!unit)
                break;
            sent.text.push_back(unit);
        }
        s_sent.push_back(sent);
    },
    [](const char16_t* text) { s_resent.push_back(text); },
};

std::u16string Numbered(int n) {
    std::u16string text = u"/cmd";
    for (char c : std::to_string(n))
        text.push_back((char16_t)c);
    return text;
}

class CommCli : public testing::Test {
protected:
    void SetUp() override {
        // The frame root and the context registrations are process-wide, so they are made for the
        // first test only and come before the first property context is created.
        static bool once = false;
        if (!once) {
            once = true;
            FrameCreateRoot();
            MissionContextRegister();
            PartyContextRegister();
            CharContextRegister();
        }
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        CommCliSetSenders(&s_senders);
        // The ring outlives a single test. Resetting it puts the first text of every test in slot
        // 0, which the slot numbers below count on.
        CommCliReset();
        s_sent.clear();
        s_resent.clear();
    }
    void TearDown() override {
        CommCliReset();
        CommCliSetSenders(nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    PropContext* m_property = nullptr;
};

// Sixteen sends fill slots 0 to 15 and wrap the index to 0, so text 17 replaces text 1. Slot 1
// then still holds text 2 and slot 15 text 16, while indexes 16 and 0xffffffff lie outside the
// ring and add nothing to s_resent.
TEST_F(CommCli, TheSeventeenthCommandTakesTheFirstSlot) {
    for (int i = 1; i <= 17; ++i)
        CommCliSendText(Numbered(i).c_str(), i == 3 ? 44 : 0);
    ASSERT_EQ(s_sent.size(), 17u);
    EXPECT_EQ(s_sent[2].agent, 44u);
    EXPECT_EQ(s_sent[16].text, Numbered(17));
    CommCliResendText(0);
    CommCliResendText(1);
    CommCliResendText(15);
    CommCliResendText(16);
    CommCliResendText(0xffffffff);
    EXPECT_EQ(s_resent, (std::vector<std::u16string>{Numbered(17), Numbered(2), Numbered(16)}));
}

// The field has 138 units with its terminator, so 137 of the 200 go out. The ring copy is made
// from the caller's text before the cut, which is why the resend has all 200.
TEST_F(CommCli, ALongCommandIsCutInTheMessageButResentWhole) {
    const std::u16string text(200, u'z');
    CommCliSendText(text.c_str(), 0);
    ASSERT_EQ(s_sent.size(), 1u);
    EXPECT_EQ(s_sent[0].text, std::u16string(137, u'z'));
    CommCliResendText(0);
    EXPECT_EQ(s_resent, std::vector<std::u16string>{text});
}

TEST_F(CommCli, ResetEmptiesTheRingAndFreeKeepsItsIndex) {
    CommCliSendText(u"a", 0);
    CommCliSendText(u"b", 0);
    CommCliReset();
    for (uint32_t i = 0; i < COMM_TEXT_RING; ++i)
        CommCliResendText(i);
    EXPECT_TRUE(s_resent.empty());
    CommCliSendText(u"c", 0);
    // The reset put "c" in slot 0 and moved the index to 1. Freeing the texts leaves it at 1, so
    // "d" lands in slot 1 and slot 0 stays empty.
    CommCliFreeTexts();
    CommCliResendText(0);
    EXPECT_TRUE(s_resent.empty());
    CommCliSendText(u"d", 0);
    CommCliResendText(1);
    CommCliResendText(0);
    EXPECT_EQ(s_resent, std::vector<std::u16string>{u"d"}) << "after the last slot used";
}

TEST_F(CommCli, TheResendMessageIsAlwaysAccepted) {
    CommCliSendText(u"x", 0);
    // Only slot 0 holds a text: 5 is an empty slot, 16 and 0xffffffff are out of range. The
    // handler returns 1 for each, and just one text is resent.
    for (uint32_t index : {0u, 5u, 16u, 0xffffffffu}) {
        uint8_t record[8];
        ByteStoreU32(record, 261);
        ByteStoreU32(record + 4, index);
        EXPECT_EQ(CommMsgResendText(record, nullptr), 1) << index;
    }
    EXPECT_EQ(s_resent, std::vector<std::u16string>{u"x"});
}

TEST_F(CommCli, ErrorTexts) {
    EXPECT_EQ(CommCliTextForError(2), 1646u);
    EXPECT_EQ(CommCliTextForError(118), 1646u);
    EXPECT_EQ(CommCliTextForError(231), 83574u);
    EXPECT_EQ(CommCliTextForError(123), 1294u);
    // Codes without a row, below the first one or between two, give 0.
    EXPECT_EQ(CommCliTextForError(0), 0u);
    EXPECT_EQ(CommCliTextForError(3), 0u);
}

TEST_F(CommCli, ALineNamesItsPlayers) {
    CharCliPlayerSetName(5, u"Dee");
    BroadcastRecorder ui({COMM_UI_DISPLAY_TEXT});
    std::u16string seen;
    uint32_t channel = 0;
    // The payload is a local of CommCliDisplayText, so the channel and text are copied out while
    // the broadcast runs.
    ui.SetDecoder([&](uint32_t, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
        const auto* line = (const CommUiText*)first;
        channel = line->channel;
        seen = line->text;
    });
    // Tag 13 carries player 5, who has a name, and tag 14 player 6, who has none; the final 0 ends
    // the list.
    CommCliDisplayText(7, TextMakeCodedV(6, 13, 5u, 14, 6u, 0));
    EXPECT_EQ(channel, 7u);
    EXPECT_NE(seen.find(u"Dee"), std::u16string::npos);
    EXPECT_TRUE(TextValidateCoded(seen.c_str())) << "player 6 has no row: an empty literal";
}

// A context without the character client (a worker's, or before the game
// starts) names nobody: the parameter becomes an empty literal.
TEST_F(CommCli, ALineWithoutACharacterClientNamesNobody) {
    CharCliPlayerSetName(5, u"Dee");
    BroadcastRecorder ui({COMM_UI_DISPLAY_TEXT});
    std::u16string seen;
    ui.SetDecoder([&](uint32_t, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
        seen = ((const CommUiText*)first)->text;
    });
    const std::u16string coded = TextMakeCodedV(6, 13, 5u, 0);
    // The expected line comes from the same rewrite with a lookup that finds no name, so the test
    // does not depend on how an empty literal is coded.
    const std::u16string unnamed =
        TextRewriteCoded(coded.c_str(), 13, 15, [](uint32_t) -> const char16_t* { return nullptr; });
    void* character = PropGet(PROP_SLOT_CHAR);
    // The slot is empty only around the one call. Putting the client back leaves the context as
    // SetUp made it when TearDown destroys it.
    PropSet(PROP_SLOT_CHAR, nullptr);
    CommCliDisplayText(7, coded.c_str());
    PropSet(PROP_SLOT_CHAR, character);
    EXPECT_EQ(seen, unnamed);
    EXPECT_EQ(seen.find(u"Dee"), std::u16string::npos);
    EXPECT_TRUE(TextValidateCoded(seen.c_str()));
}

// Needs no fixture: the assertion is the first statement of CommCliDisplayText and ends the
// process before a context or the frame is touched.
TEST(CommCliDeath, AnInvalidTextIsTheCallersFault) {
    EXPECT_DEATH(CommCliDisplayText(1, u"plain"), "TextValidateCoded\\(codedText\\)");
}

TEST_F(CommCli, MessagesJoinTheGameChannel) {
    // The rows are registered before the channel is acquired, so the lookup of 261 can find its
    // row and show that it leads to the real handler.
    CommCliRegisterMessages();
    uint32_t largest = 0;
    MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
    ASSERT_TRUE(channel);
    const MsgRecvRow* row = MsgChannelGetRecvMsg(channel, 261);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->dispatch, CommMsgResendText);
    MsgChannelRelease(channel);
}

}  // namespace
