// The character messages against the test peers' own codec
// (tests/peers/tqpeer/charcodec.py), which learns the definitions apart
// from the client: what the peer packs arrives as the record it reports,
// what the senders pack is what the peer decodes, and what the peer makes
// hostile is refused with a log line.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "char/charmsg.h"
#include "char/charmsgint.h"
#include "char/charreq.h"
#include "char/tests/charmsgtest.h"
#include "tests/support/testlog.h"

namespace {

std::vector<std::string> SplitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Every server message, with values the peer chose, in encrypted mode: the
// record the character module keeps is the one the peer's values make.
TEST(CharPeer, EveryServerMessageArrivesAsTheRecordThePeerReports) {
    for (const char* seed : {"11", "12", "13"}) {
        SCOPED_TRACE(std::string("seed ") + seed);
        const std::vector<std::string> lines = RunPeerCodec(std::string("make ") + seed);
        ASSERT_EQ(lines.size(), CHAR_RECV_DEFS);
        std::set<uint32_t> ids;
        GameLoopback loop;
        for (const std::string& line : lines) {
            const std::vector<std::string> words = SplitWords(line);
            ASSERT_GE(words.size(), 2u) << line;
            const uint32_t id = (uint32_t)std::stoul(words[0]);
            const ExpectedDef* def = FindRecvDef(id);
            ASSERT_NE(def, nullptr) << "the peer defines " << id << ", the client does not";
            ids.insert(id);
            std::vector<uint32_t> values;
            for (size_t i = 2; i < words.size(); ++i)
                values.push_back((uint32_t)std::stoul(words[i]));
            WireMessage want;
            ASSERT_TRUE(RecordFromValues(*def, values, &want)) << def->name << ": " << line;
            ASSERT_EQ(loop.Feed(FromHex(words[1])), 1) << def->name;
            uint32_t bytes = 0;
            const uint8_t* got = CharMsgGetLastRecord(id, &bytes);
            ASSERT_NE(got, nullptr) << def->name;
            // A struct's record has room for its largest item count.
            ASSERT_GE(bytes, want.record.size()) << def->name;
            for (size_t i = 0; i < want.record.size(); ++i) {
                if (want.mask[i]) {
                    ASSERT_EQ(got[i], want.record[i]) << def->name << " byte " << i;
                }
            }
        }
        EXPECT_EQ(ids.size(), CHAR_RECV_DEFS);
    }
}

// What the senders put on the wire, the peer decodes to the arguments:
// a sender of each shape (words, points, lists, texts cut to their fields,
// bytes).
TEST(CharPeer, SendersGiveTheFieldsThePeerDecodes) {
    GameLoopback loop;
    CharMsgSetConnection(loop.Conn());
    const std::vector<uint32_t> attribs = {3, 4, 5}, levels = {9, 8, 7};
    const std::vector<uint32_t> skills = {8, 21, 34, 43, 55, 58, 63, 64, 70, 71};
    const uint8_t prefs[5] = {1, 2, 3, 4, 255};
    const std::u16string name(40, u'n');
    const CharMinimapKnot knot = {-1, 2};
    struct Case {
        std::function<void()> send;
        std::string want;
    };
    // Floats travel as their bits: 1.5f is 1069547520, -2.25f 3222274048.
    const Case cases[] = {
        {[] { CharReqAttribIncrease(0x10203, 7, 33); }, "13 66051 7 33"},
        {[&] { CharReqAttribLoad(9, 3, attribs.data(), levels.data()); }, "14 9 3 3 4 5 3 9 8 7"},
        {[] { CharReqHeroFlag(5, CharMsgPoint{1.5f, -2.25f}, 2); }, "24 5 1069547520 3222274048 2"},
        {[] { CharReqPartyAddHero(37); }, "28 37"},
        {[] { CharReqSetAiMode(2); }, "30 2"},
        // A knot (-1, 2) packs as 0x0002ffff.
        {[&] { CharReqMinimapDraw(4, 1, &knot); }, "41 4 1 196607"},
        {[&] { CharReqSkillbarLoad(7, 10, skills.data()); }, ""},
        {[&] { CharReqPrefData(sizeof(prefs), prefs); }, "67 5 1 2 3 4 255"},
        {[&] { CharReqVote(name.c_str(), 4); }, ""},
        {[] { CharReqTitleHide(); }, "87"},
    };
    std::vector<std::string> wires;
    for (const Case& c : cases) {
        c.send();
        wires.push_back(ToHex(loop.Sent()));
    }
    CharMsgSetConnection(nullptr);
    const std::vector<std::string> decoded = RunPeerCodec("decode", wires);
    ASSERT_EQ(decoded.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(wires[i]);
        EXPECT_EQ(decoded[i].rfind("error", 0), std::string::npos) << decoded[i];
        if (i == 6) {
            // The skill bar: the first eight skills of the ten.
            std::string want = "91 7 8";
            for (size_t s = 0; s < 8; ++s)
                want += " " + std::to_string(skills[s]);
            EXPECT_EQ(decoded[i], want);
        } else if (i == 8) {
            // The vote's name cut to 31 units of 'n' (110).
            std::string want = "190 31";
            for (int u = 0; u < 31; ++u)
                want += " 110";
            EXPECT_EQ(decoded[i], want + " 4");
        } else {
            EXPECT_EQ(decoded[i], cases[i].want);
        }
    }
}

// Every client message, with random fields inside its limits, decodes in
// the peer to what the client's definitions put on the wire.
TEST(CharPeer, ThePeerKnowsEveryClientMessage) {
    std::mt19937 random(31);
    std::vector<std::string> wires, want;
    for (const ExpectedDef& def : kSendDefs) {
        WireMessage m = MakeWireMessage(def, &random);
        m.wire[1] |= 0x80;  // sent ids carry bit 15
        Decoded decoded;
        ASSERT_TRUE(DecodeMessage(m.wire, 0, def, &decoded)) << def.name;
        std::string line = std::to_string(def.id);
        for (uint32_t v : decoded.values)
            line += " " + std::to_string(v);
        want.push_back(line);
        wires.push_back(ToHex(m.wire));
    }
    ASSERT_EQ(wires.size(), CHAR_SEND_DEFS);
    const std::vector<std::string> decoded = RunPeerCodec("decode", wires);
    ASSERT_EQ(decoded.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(decoded[i], want[i]) << wires[i];
}

// Each hostile message the peer makes is refused: a log line, the
// connection stops receiving, and a good message after it is refused too.
TEST(CharPeer, HostileMessagesEndInALogLineAndAClosedConnection) {
    const std::vector<std::string> lines = RunPeerCodec("hostile");
    ASSERT_GE(lines.size(), 9u);
    for (const std::string& line : lines) {
        const std::vector<std::string> words = SplitWords(line);
        ASSERT_EQ(words.size(), 2u) << line;
        SCOPED_TRACE(words[0]);
        LogCapture log;
        GameLoopback loop;
        EXPECT_EQ(loop.Feed(FromHex(words[1])), 0);
        EXPECT_FALSE(MsgConnIsReceiveEnabled(loop.Conn()));
        bool logged = false;
        for (const std::string& entry : s_logged)
            logged |= entry.find("MsgConn: ") != std::string::npos;
        EXPECT_TRUE(logged);
        EXPECT_EQ(loop.Feed({185, 0}), 0);
    }
}

}  // namespace
