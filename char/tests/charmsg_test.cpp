/*
 * Checks the character channel's message tables, its receive path and its request senders against
 * the expected rows in kSendDefs and kRecvDefs. The receive tests push ciphered bytes through a
 * GameLoopback and compare the record that comes out with one built beside the wire bytes. The
 * sender tests run the other way: a request function writes to the loopback, DecodeMessage
 * flattens the bytes into 32-bit values, and those are compared with a Values list. Senders take
 * their connection from shared state set by CharMsgSetConnection, so the CharReq fixture sets it
 * before each test and clears it afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "char/charmsg.h"
#include "char/charmsgint.h"
#include "char/charreq.h"
#include "char/tests/charmsgtest.h"
#include "net/msg/msgchannel.h"
#include "tests/support/testlog.h"

namespace {

// Switches death tests to the "fast" style for one scope, where the child process forks and runs
// the statement at once instead of starting the binary again. The member initializer reads the old
// style before the constructor body overwrites it, and the destructor puts it back for later
// tests.
struct FastDeathTests {
    std::string saved = GTEST_FLAG_GET(death_test_style);
    FastDeathTests() { GTEST_FLAG_SET(death_test_style, "fast"); }
    ~FastDeathTests() { GTEST_FLAG_SET(death_test_style, saved); }
};

// Two lower-case digits per byte, so that a mismatch prints as readable text. The buffer needs
// three characters for each step: two digits and the terminator.
std::string Hex(const Bytes& bytes) {
    std::string out;
    char buf[4];
    for (uint8_t b : bytes) {
        snprintf(buf, sizeof(buf), "%02x", b);
        out += buf;
    }
    return out;
}

// Walks both tables by the same index, so they must list their rows in the same order. The id
// check is an ASSERT because one shifted row would make each comparison after it meaningless.
TEST(CharMsgDefs, MatchTheProtocolFieldByField) {
    for (uint32_t i = 0; i < CHAR_SEND_DEFS; ++i) {
        const CharMsgDef& def = g_charSendDefs[i];
        const ExpectedDef& want = kSendDefs[i];
        ASSERT_EQ(def.codes[0], want.id);
        EXPECT_STREQ(def.name, want.name);
        EXPECT_STREQ(CharMsgGetSendName(want.id), want.name);
        // The count includes the id in codes[0]: a definition with count 4 has three field codes,
        // at codes[1] to codes[3].
        EXPECT_EQ(std::vector<uint32_t>(def.codes + 1, def.codes + def.count), want.codes) << want.name;
    }
    for (uint32_t i = 0; i < CHAR_RECV_DEFS; ++i) {
        const CharMsgDef& def = g_charRecvDefs[i];
        const ExpectedDef& want = kRecvDefs[i];
        ASSERT_EQ(def.codes[0], want.id);
        EXPECT_STREQ(def.name, want.name);
        EXPECT_STREQ(CharMsgGetRecvName(want.id), want.name);
        EXPECT_EQ(std::vector<uint32_t>(def.codes + 1, def.codes + def.count), want.codes) << want.name;
    }
}

// Builds the expected id sets by hand: 85 ids from 12 to 96 less one gap plus two extra make 86 to
// send, and 205 ids from 48 to 252 less four gaps make 201 to receive.
TEST(CharMsgDefs, IdsCoverTheCharacterRanges) {
    std::set<uint32_t> send, recv;
    for (uint32_t id = 12; id <= 96; ++id) {
        if (id != 43)
            send.insert(id);
    }
    send.insert({190, 191});
    for (uint32_t id = 48; id <= 252; ++id) {
        if (id != 78 && id != 84 && id != 126 && id != 183)
            recv.insert(id);
    }
    std::set<uint32_t> gotSend, gotRecv;
    // Ids take two bytes on the wire, so this sweep tries each possible one. It finds stray
    // definitions outside the ranges as well as missing ones, and relies on the name lookups
    // giving null for an unknown id.
    for (uint32_t id = 0; id < 0x10000; ++id) {
        if (CharMsgGetSendName(id))
            gotSend.insert(id);
        if (CharMsgGetRecvName(id))
            gotRecv.insert(id);
    }
    EXPECT_EQ(gotSend, send);
    EXPECT_EQ(gotRecv, recv);
}

// Looks at the rows as the channel holds them, not at the tables they came from. As in the tables,
// a row's count is one more than its field codes because the id is counted.
TEST(CharMsgDefs, TheGameChannelHoldsTheRows) {
    uint32_t largest;
    MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
    ASSERT_NE(channel, nullptr);
    for (const ExpectedDef& def : kRecvDefs) {
        const MsgRecvRow* row = MsgChannelGetRecvMsg(channel, def.id);
        ASSERT_NE(row, nullptr) << def.name;
        EXPECT_EQ(row->count, def.codes.size() + 1);
    }
    // Ids that must have no receive row: one that exists in the send range, the four gaps, the
    // first id past the end and one far beyond it.
    for (uint32_t id : {19u, 78u, 84u, 126u, 183u, 253u, 60000u})
        EXPECT_EQ(MsgChannelGetRecvMsg(channel, id), nullptr) << id;
    for (const ExpectedDef& def : kSendDefs)
        EXPECT_EQ(MsgChannelGetSendMsg(channel, def.id)->count, def.codes.size() + 1) << def.name;
    MsgChannelRelease(channel);
}

// Every server message, with random values, whole and a byte at a time,
// arrives as the record the wire describes and is logged by name.
TEST(CharMsgReceive, EveryServerMessageArrivesAsItsRecord) {
    // The fixed seed gives the same messages on each run, so a failure can be repeated.
    std::mt19937 random(58);
    LogCapture log;
    // One connection serves all the messages, so its cipher and parser state must also stay in
    // step from one message to the next.
    GameLoopback loop;
    for (const ExpectedDef& def : kRecvDefs) {
        // Piece 0 means the whole message in one call. Pieces of 7 bytes make the cuts fall inside
        // fields and across their borders, which single bytes alone would not mix.
        for (size_t piece : {0, 1, 7}) {
            const WireMessage m = MakeWireMessage(def, &random);
            // Each definition is sent three times, so without this the log check below could be
            // met by the line from an earlier round.
            s_logged.clear();
            ASSERT_EQ(loop.Feed(m.wire, piece), 1) << def.name;
            uint32_t bytes;
            const uint8_t* record = CharMsgGetLastRecord(def.id, &bytes);
            ASSERT_NE(record, nullptr) << def.name;
            // The stored record may be longer than the expected one: for a trailing struct array,
            // MakeFields writes only the items present. The bytes past the expected end are not
            // compared.
            ASSERT_GE(bytes, m.record.size()) << def.name;
            Bytes got(record, record + m.record.size());
            // Where the mask is zero the wire does not decide the byte, such as array elements
            // past the count. Copying the expected byte over it takes it out of the comparison
            // while keeping both dumps aligned.
            for (size_t i = 0; i < got.size(); ++i) {
                if (!m.mask[i])
                    got[i] = m.record[i];
            }
            EXPECT_EQ(Hex(got), Hex(m.record)) << def.name << " piece " << piece;
            EXPECT_TRUE(LogCapture::Has("0:Character message " + std::to_string(def.id) + " " + def.name))
                << def.name;
        }
    }
}

// Messages whose fields break their limits, or ids without a definition:
// the connection refuses the bytes (its owner then closes it) and keeps
// refusing.
TEST(CharMsgReceive, HostileMessagesAreRefused) {
    // Plain bytes before ciphering, low byte first: 60000 is 0xEA60, hence 0x60, 0xEA. The cases
    // that break a limit stop at the bad count, so the refusal has to come from the count itself
    // and not from the elements after it.
    struct Case {
        const char* what;
        Bytes wire;
    } cases[] = {
        {"id 19", {19, 0, 0, 0, 0, 0}},
        {"id 78", {78, 0}},
        {"id 84", {84, 0}},
        {"id 126", {126, 0}},
        {"id 183", {183, 0}},
        {"id 60000", {0x60, 0xEA}},
        // 58: agent, then a count of 49 triples where 48 is the limit.
        {"count past its limit", {58, 0, 1, 0, 0, 0, 49, 0}},
        // 49: a name of 32 characters where 31 fit.
        {"text past its limit", {49, 0, 32, 0}},
        // 119: kind, then 33 items where 32 fit.
        {"struct past its limit", {119, 0, 1, 33}},
        // 180: 257 bytes where 256 fit.
        {"byte count past its limit", {180, 0, 0x01, 0x01}},
    };
    // A connection that has refused once keeps refusing, so each case needs a new one. Otherwise
    // the later cases would pass without being tried.
    for (const Case& c : cases) {
        GameLoopback loop;
        EXPECT_EQ(loop.Feed(c.wire), 0) << c.what;
        EXPECT_FALSE(MsgConnIsReceiveEnabled(loop.Conn())) << c.what;
        // A good message after it is refused as well.
        EXPECT_EQ(loop.Feed({185, 0}), 0) << c.what;
    }
}

// A message cut at every byte waits for the rest: nothing arrives early,
// and the whole message arrives once the rest comes.
TEST(CharMsgReceive, AMessageCutAtEveryByte) {
    std::mt19937 random(9);
    const ExpectedDef* def = FindRecvDef(CHAR_MSG_HERO_DATA_ADD);
    ASSERT_NE(def, nullptr);
    const WireMessage m = MakeWireMessage(*def, &random);
    // The cut runs from 1 to one less than the size, so both parts hold at least one byte. The
    // first cut even splits the two-byte id.
    for (size_t cut = 1; cut < m.wire.size(); ++cut) {
        GameLoopback loop;
        // The last record of an id outlives the connection that received it. Without this, the
        // record from the previous cut would be found before the message is complete.
        CharMsgForgetRecords();
        uint32_t bytes;
        // An incomplete message is no error: the feed still returns 1, and only the absent record
        // shows that the connection is waiting.
        ASSERT_EQ(loop.Feed(Bytes(m.wire.begin(), m.wire.begin() + cut)), 1) << cut;
        EXPECT_EQ(CharMsgGetLastRecord(def->id, &bytes), nullptr) << cut;
        ASSERT_EQ(loop.Feed(Bytes(m.wire.begin() + cut, m.wire.end())), 1) << cut;
        EXPECT_NE(CharMsgGetLastRecord(def->id, &bytes), nullptr) << cut;
    }
}

// Expected decoded values, built in wire order.
class Values {
public:
    // Appends one value and returns the object itself, so that a whole message can be written as
    // one chain in field order.
    Values& U(uint32_t v) {
        m_values.push_back(v);
        return *this;
    }
    // Stores the float's bit pattern, since the decoder reads points as raw 32-bit words: 1.5f
    // becomes 0x3FC00000. Converting the number with a cast would give 1.
    Values& F(float f) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        return U(bits);
    }
    // A text cut to the field: its length, then its units.
    Values& S(const std::u16string& text, uint32_t units) {
        // The field size includes the terminator, so at most units - 1 are kept: a 140-unit text
        // gives 31 units in a field of 32 and 5 in a field of 6.
        const size_t length = std::min<size_t>(text.size(), units - 1);
        U((uint32_t)length);
        for (size_t i = 0; i < length; ++i)
            U(text[i]);
        return *this;
    }
    // The element count, then the elements, each widened to 32 bits. This is the order in which
    // DecodeFields emits an array, for words and octets alike.
    template <typename T>
    Values& List(const std::vector<T>& list) {
        U((uint32_t)list.size());
        for (T v : list)
            U(v);
        return *this;
    }
    const std::vector<uint32_t>& Get() const { return m_values; }

private:
    std::vector<uint32_t> m_values;
};

// Consecutive values from the base, so that a dropped, repeated or reordered element shows:
// Words(4, 0x320100) ends in 0x320103.
std::vector<uint32_t> Words(uint32_t count, uint32_t base) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(base + i);
    return out;
}

// The cast wraps at 256: Octets(256, 67) runs from 67 to 255 and goes on from 0 to 66, so each
// byte value occurs once.
std::vector<uint8_t> Octets(uint32_t count, uint32_t base) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back((uint8_t)(base + i));
    return out;
}

// Longer than any text field, so that every sender cuts it.
const std::u16string kLong = [] {
    std::u16string text;
    // Every third unit gets 0x400 added, so the first is 0x441 and not 0x41. A sender that
    // narrowed the text to single bytes would lose that part and fail the comparison.
    for (int i = 0; i < 140; ++i)
        text.push_back((char16_t)(u'A' + i % 26 + (i % 3 == 0 ? 0x400 : 0)));
    return text;
}();

// One row of the sender table: the id expected on the wire, the call that should produce it, and
// the decoded values in wire order.
struct SendCase {
    uint32_t id;
    std::function<void()> send;
    Values want;
};

// Gives each test its own loopback with fresh cipher state. TearDown runs before the fixture's
// members are destroyed, so the senders' connection is cleared while m_loop is still alive and
// never points at a destroyed one.
class CharReq : public testing::Test {
protected:
    void SetUp() override { CharMsgSetConnection(m_loop.Conn()); }
    void TearDown() override { CharMsgSetConnection(nullptr); }

    // Sends and decodes one message of the id; the decoded values.
    std::vector<uint32_t> SendOne(uint32_t id, const std::function<void()>& send) {
        send();
        // Sent flushes the connection and returns what was written since the last call, so many
        // cases can share one loopback, provided each takes its own bytes.
        const Bytes wire = m_loop.Sent();
        const ExpectedDef* def = FindSendDef(id);
        EXPECT_NE(def, nullptr) << id;
        // EXPECT does not stop the function, so the null definition has to be caught before it is
        // used below.
        if (!def)
            return {};
        Decoded decoded;
        EXPECT_TRUE(DecodeMessage(wire, 0, *def, &decoded)) << def->name << " " << Hex(wire);
        // The decoder must use up the whole output. A second message or stray bytes after the
        // first would otherwise go unnoticed.
        EXPECT_EQ(decoded.bytes, wire.size()) << def->name;
        return decoded.values;
    }

    GameLoopback m_loop;
};

// Every sender that copies its arguments puts them on the wire in the
// order and sizes of its definition, texts cut to their fields.
TEST_F(CharReq, EachSenderGivesItsFields) {
    // The arguments carry their origin: 0xc2222 is the second argument of id 12 (0xc). Swapped
    // arguments or a call wired to the wrong message therefore show in the values. Shorter ones
    // such as 0x2222 and 0x22 keep just the position digit.
    const SendCase cases[] = {
    {12, [] { CharReqAttribDecrease(0xc1111, 0xc2222, 0xc3333); }, Values().U(0xc1111).U(0xc2222).U(0xc3333)},
    {13, [] { CharReqAttribIncrease(0xd1111, 0xd2222, 0xd3333); }, Values().U(0xd1111).U(0xd2222).U(0xd3333)},
    {15, [] { CharReqQuestAbandon(0xf1111); }, Values().U(0xf1111)},
    {16, [] { CharReqQuestDescription(0x101111); }, Values().U(0x101111)},
    {17, [] { CharReqQuestClearActive(); }, Values()},
    {18, [] { CharReqQuestSetActive(0x121111, 0x22); }, Values().U(0x121111).U(0x22)},
    {19, [] { CharReqHeroSetAiMode(0x131111, 0x132222); }, Values().U(0x131111).U(0x132222)},
    {20, [] { CharReqHeroLockTarget(0x141111, 0x142222); }, Values().U(0x141111).U(0x142222)},
    {21, [] { CharReqHeroUnlockTarget(0x151111); }, Values().U(0x151111)},
    {22, [] { CharReqDef22(0x161111); }, Values().U(0x161111)},
    {23, [] { CharReqSkillbarUse(0x171111, 0x172222); }, Values().U(0x171111).U(0x172222)},
    {24, [] { CharReqHeroFlag(0x181111, CharMsgPoint{2.5f, -2.25f}, 0x183333); }, Values().U(0x181111).F(2.5f).F(-2.25f).U(0x183333)},
    {25, [] { CharReqHeroFlagAll(CharMsgPoint{1.5f, -1.25f}, 0x192222); }, Values().F(1.5f).F(-1.25f).U(0x192222)},
    {26, [] { CharReqHeroSkillUse(0x1a1111, 0x1a2222, 0x1a3333, 0x1a4444); }, Values().U(0x1a1111).U(0x1a2222).U(0x1a3333).U(0x1a4444)},
    {27, [] { CharReqHeroSkillToggle(0x1b1111, 0x1b2222, 0x1b3333); }, Values().U(0x1b1111).U(0x1b2222).U(0x1b3333)},
    {28, [] { CharReqPartyAddHero(0x1111); }, Values().U(0x1111)},
    {29, [] { CharReqPartyKickHero(0x1111); }, Values().U(0x1111)},
    {30, [] { CharReqSetAiMode(0x11); }, Values().U(0x11)},
    {31, [] { CharReqEffectNotify(0x1f1111, 0x1f2222); }, Values().U(0x1f1111).U(0x1f2222)},
    {32, [] { CharReqEffectNotifySkill(0x201111, 0x202222); }, Values().U(0x201111).U(0x202222)},
    {33, [] { CharReqCallAgent(0x11, 0x212222); }, Values().U(0x11).U(0x212222)},
    {34, [] { CharReqSkillMonitorNotify(0x221111, 0x222222); }, Values().U(0x221111).U(0x222222)},
    {35, [] { CharReqWeaponSetUse(0x231111, 0x232222, 0x233333); }, Values().U(0x231111).U(0x232222).U(0x233333)},
    {36, [] { CharReqWorldAction0(0x241111, 0x22); }, Values().U(0x241111).U(0x22)},
    {37, [] { CharReqSkillUseType14(0x251111, 0x252222, 0x253333, 0x44); }, Values().U(0x251111).U(0x252222).U(0x253333).U(0x44)},
    {38, [] { CharReqGameViewCommand(); }, Values()},
    {39, [] { CharReqBuffDrop(0x271111); }, Values().U(0x271111)},
    {40, [] { CharReqDef40(0x281111); }, Values().U(0x281111)},
    {42, [] { CharReqGameViewMark(0x2a1111, 0x22); }, Values().U(0x2a1111).U(0x22)},
    {44, [] { CharReqInteractCancel(); }, Values()},
    {45, [] { CharReqGameViewValue(0x2d1111); }, Values().U(0x2d1111)},
    {46, [] { CharReqItemEquip(0x2e1111); }, Values().U(0x2e1111)},
    {47, [] { CharReqItemEquipOn(0x2f1111, 0x2f2222); }, Values().U(0x2f1111).U(0x2f2222)},
    {48, [] { CharReqWeaponSetSelect(0x11); }, Values().U(0x11)},
    {49, [] { CharReqWorldAction1(0x311111); }, Values().U(0x311111)},
    {50, [] { CharReqGuildAddService(0x321111, 0x22, 4, Words(4, 0x320100).data()); }, Values().U(0x321111).U(0x22).List(Words(4, 0x320100))},
    {51, [] { CharReqGuildAdjustFaction(0x331111, 0x22, 0x333333); }, Values().U(0x331111).U(0x22).U(0x333333)},
    {52, [] { CharReqGuildRegister(0x341111, kLong.c_str(), kLong.c_str()); }, Values().U(0x341111).S(kLong, 32).S(kLong, 6)},
    {53, [] { CharReqDef53(0x351111, 4, Words(4, 0x350100).data()); }, Values().U(0x351111).List(Words(4, 0x350100))},
    {55, [] { CharReqWorldAction2(0x371111, 0x22); }, Values().U(0x371111).U(0x22)},
    {56, [] { CharReqDef56(0x381111, 4, Words(4, 0x380100).data()); }, Values().U(0x381111).List(Words(4, 0x380100))},
    {57, [] { CharReqInteract(0x391111); }, Values().U(0x391111)},
    {58, [] { CharReqSkillPlace(0x3a1111); }, Values().U(0x3a1111)},
    {59, [] { CharReqMoveDirection(CharMsgPoint{1.5f, -1.25f}, 0x3b2222, CharMsgPoint{3.5f, -3.25f}, 0x3b4444); }, Values().F(1.5f).F(-1.25f).U(0x3b2222).F(3.5f).F(-3.25f).U(0x3b4444)},
    {60, [] { CharReqMoveToPointKey(CharMsgPoint{1.5f, -1.25f}, 0x3c2222); }, Values().F(1.5f).F(-1.25f).U(0x3c2222)},
    {61, [] { CharReqWorldAction3(0x3d1111, 0x22); }, Values().U(0x3d1111).U(0x22)},
    {62, [] { CharReqSetFacing(0x3e1111, 0x3e2222); }, Values().U(0x3e1111).U(0x3e2222)},
    {63, [] { CharReqSetSecondaryProfession(0x3f1111, 0x22); }, Values().U(0x3f1111).U(0x22)},
    {64, [] { CharReqGameViewAgent(0x401111); }, Values().U(0x401111)},
    {65, [] { CharReqMapSelect(0x11); }, Values().U(0x11)},
    {66, [] { CharReqGameViewValue2(0x421111); }, Values().U(0x421111)},
    {67, [] { CharReqPrefData(256, Octets(256, 67).data()); }, Values().List(Octets(256, 67))},
    {68, [] { CharReqSkillUse(0x441111, 0x442222, 0x443333, 0x44); }, Values().U(0x441111).U(0x442222).U(0x443333).U(0x44)},
    {69, [] { CharReqMoveToPosition(CharMsgPoint{1.5f, -1.25f}, 0x452222); }, Values().F(1.5f).F(-1.25f).U(0x452222)},
    {70, [] { CharReqMoveToPoint(CharMsgPoint{1.5f, -1.25f}, 0x462222); }, Values().F(1.5f).F(-1.25f).U(0x462222)},
    {71, [] { CharReqGameViewItem(0x471111); }, Values().U(0x471111)},
    {73, [] { CharReqTraderCancel(0x11); }, Values().U(0x11)},
    {76, [] { CharReqAccountNameSet(0x11, kLong.c_str()); }, Values().U(0x11).S(kLong, 122)},
    {77, [] { CharReqItemUnequip(0x11, 0x2222, 0x33); }, Values().U(0x11).U(0x2222).U(0x33)},
    {78, [] { CharReqItemUnequipOn(0x4e1111, 0x22, 0x3333, 0x44); }, Values().U(0x4e1111).U(0x22).U(0x3333).U(0x44)},
    {79, [] { CharReqWorldAction5(0x4f1111, 0x22); }, Values().U(0x4f1111).U(0x22)},
    {80, [] { CharReqGameViewAgentValue(0x501111, 0x502222); }, Values().U(0x501111).U(0x502222)},
    {81, [] { CharReqNpcDialogChoice(0x511111); }, Values().U(0x511111)},
    {82, [] { CharReqDef82(0x521111, 0x522222, 0x33, 0x44, 0x55, 0x66, 0x77); }, Values().U(0x521111).U(0x522222).U(0x33).U(0x44).U(0x55).U(0x66).U(0x77)},
    {83, [] { CharReqHairStyleSet(0x531111); }, Values().U(0x531111)},
    {84, [] { CharReqMercenarySet(0x1111, 0x542222); }, Values().U(0x1111).U(0x542222)},
    {85, [] { CharReqAttribTip(0x551111, 0x552222); }, Values().U(0x551111).U(0x552222)},
    {86, [] { CharReqTitleDisplay(0x561111); }, Values().U(0x561111)},
    {87, [] { CharReqTitleHide(); }, Values()},
    {88, [] { CharReqSkillCaptureCancel(); }, Values()},
    {89, [] { CharReqSkillCapture(0x591111); }, Values().U(0x591111)},
    {90, [] { CharReqSkillbarSet(0x5a1111, 0x5a2222, 0x5a3333, 0x5a4444); }, Values().U(0x5a1111).U(0x5a2222).U(0x5a3333).U(0x5a4444)},
    {92, [] { CharReqSkillbarSwap(0x5c1111, 0x5c2222, 0x5c3333, 0x5c4444, 0x5c5555); }, Values().U(0x5c1111).U(0x5c2222).U(0x5c3333).U(0x5c4444).U(0x5c5555)},
    {93, [] { CharReqSkillbarMove(0x5d1111, 0x5d2222, 0x5d3333, 0x5d4444); }, Values().U(0x5d1111).U(0x5d2222).U(0x5d3333).U(0x5d4444)},
    {94, [] { CharReqCharCreateChoice(0x11, 0x22); }, Values().U(0x11).U(0x22)},
    {95, [] { CharReqDef95(kLong.c_str()); }, Values().S(kLong, 32)},
    {96, [] { CharReqDef96(kLong.c_str(), 0x22); }, Values().S(kLong, 32).U(0x22)},
    {190, [] { CharReqVote(kLong.c_str(), 0x22); }, Values().S(kLong, 32).U(0x22)},
    {191, [] { CharReqSelectAgent(0xbf1111, 0xbf2222); }, Values().U(0xbf1111).U(0xbf2222)},
    };
    // A set, so a row entered twice under one id does not raise the count. Of the 86 send ids, 79
    // are tried here; the seven left match the number of id constants used by the next two tests.
    std::set<uint32_t> covered;
    for (const SendCase& c : cases) {
        EXPECT_EQ(SendOne(c.id, c.send), c.want.Get()) << CharMsgGetSendName(c.id);
        covered.insert(c.id);
    }
    EXPECT_EQ(covered.size(), 79u);
}

// These senders change what they are given by cutting or packing it, so the expected values differ
// from the arguments.
TEST_F(CharReq, SendersThatShapeTheirLists) {
    // Attribute lists: 20 given, the first 16 of each sent.
    const std::vector<uint32_t> attribs = Words(20, 100), levels = Words(20, 1);
    EXPECT_EQ(SendOne(CHAR_REQ_ATTRIB_LOAD, [&] { CharReqAttribLoad(7, 20, attribs.data(), levels.data()); }),
              Values().U(7).List(Words(16, 100)).List(Words(16, 1)).Get());
    // Skill bar: 10 given, the first 8 sent.
    const std::vector<uint32_t> skills = Words(10, 40);
    EXPECT_EQ(SendOne(CHAR_REQ_SKILLBAR_LOAD, [&] { CharReqSkillbarLoad(9, 10, skills.data()); }),
              Values().U(9).List(Words(8, 40)).Get());
    // Knots pack as y << 16 | (x & 0xffff).
    const CharMinimapKnot knots[] = {{-1, 2}, {300, 0x12345}};
    // The first knot gives 2 << 16 | 0xffff = 0x0002ffff, where the mask keeps the sign bits of -1
    // out of the upper half. In the second, 0x12345 loses its top digit in the shift and 300 is
    // 0x12c, giving 0x2345012c.
    EXPECT_EQ(SendOne(CHAR_REQ_MINIMAP_DRAW, [&] { CharReqMinimapDraw(5, 2, knots); }),
              Values().U(5).List(std::vector<uint32_t>{0x0002ffff, 0x2345012c}).Get());
    // The cape words are expected as separate fields with no count before them, unlike the lists
    // above.
    const uint32_t cape[CHAR_CAPE_WORDS] = {1, 2, 3, 4, 5, 0x1234, 7};
    EXPECT_EQ(SendOne(CHAR_REQ_GUILD_TABARD, [&] { CharReqGuildTabard(99, cape); }),
              Values().U(99).U(1).U(2).U(3).U(4).U(5).U(0x1234).U(7).Get());
    const std::vector<uint32_t> give = Words(2, 500), recv = Words(3, 600);
    // The flag arrives as 1, and each list has its own count, directly after the single value that
    // belongs to its side: 11, then two items; 12, then three.
    EXPECT_EQ(SendOne(CHAR_REQ_TRADER_QUOTE,
                      [&] { CharReqTraderQuote(3, true, 11, 2, give.data(), 12, 3, recv.data()); }),
              Values().U(3).U(1).U(11).List(give).U(12).List(recv).Get());
}

// One function sends either of two messages. SendOne decodes by the id it is given and fails on
// any other, so each call here also proves which form was chosen.
TEST_F(CharReq, VendorTransactChoosesItsForm) {
    const std::vector<uint32_t> give = Words(2, 500), recv = Words(1, 600);
    // No count lists: the form without counts.
    EXPECT_EQ(SendOne(CHAR_REQ_VENDOR_TRANSACT_WHOLE,
                      [&] { CharReqVendorTransact(1, 20, 2, give.data(), nullptr, 30, 1, recv.data(), nullptr); }),
              Values().U(1).U(20).List(give).U(30).List(recv).Get());
    // A receive-count list: the counted form, give counts of 1, each count
    // its low byte.
    const uint32_t recvCounts[] = {0x1FF};
    // Each count list follows its own item list. The null give counts turn into {1, 1}, one for
    // each of the two items, and 0x1FF is cut to 0xFF.
    EXPECT_EQ(SendOne(CHAR_REQ_VENDOR_TRANSACT,
                      [&] { CharReqVendorTransact(1, 20, 2, give.data(), nullptr, 30, 1, recv.data(), recvCounts); }),
              Values()
                  .U(1)
                  .U(20)
                  .List(give)
                  .List(std::vector<uint32_t>{1, 1})
                  .U(30)
                  .List(recv)
                  .List(std::vector<uint32_t>{0xFF})
                  .Get());
}

// The loopback itself stays connected, so anything the sender still wrote through it would appear
// in Sent.
TEST_F(CharReq, WithoutAGameConnectionNothingIsSent) {
    CharMsgSetConnection(nullptr);
    CharReqTitleHide();
    EXPECT_TRUE(m_loop.Sent().empty());
}

// Each call goes one past a limit: 17 of 16 knots or items, 257 of 256 bytes, 5 of 4 values. The
// suite name ends in DeathTest, which makes googletest run it ahead of the ordinary suites. No
// fixture sets a connection here.
TEST(CharReqDeathTest, ListsPastTheirLimitsAreFatal) {
    FastDeathTests fast;
    const std::vector<uint32_t> words = Words(17, 1);
    const std::vector<uint8_t> bytes = Octets(257, 1);
    // The arrays really hold as many elements as the calls claim, so the arguments are valid apart
    // from their length.
    const CharMinimapKnot knots[17] = {};
    // The expected text is a regular expression, so the parentheses of the asserted condition need
    // escaping.
    EXPECT_DEATH(CharReqMinimapDraw(0, 17, knots), "knotCount <= arrsize\\(message.knotData\\)");
    EXPECT_DEATH(CharReqPrefData(257, bytes.data()), "bytes <= sizeof\\(message.data\\)");
    EXPECT_DEATH(CharReqGuildAddService(0, 0, 5, words.data()), "valuesCount <= arrsize\\(message.values\\)");
    // The other side is left empty with null lists, so just one limit is broken and the message
    // names the side that was checked. The next call does the reverse.
    EXPECT_DEATH(CharReqVendorTransact(0, 0, 17, words.data(), nullptr, 0, 0, nullptr, nullptr),
                 "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    EXPECT_DEATH(CharReqVendorTransact(0, 0, 0, nullptr, nullptr, 0, 17, words.data(), words.data()),
                 "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    EXPECT_DEATH(CharReqTraderQuote(0, false, 0, 17, words.data(), 0, 0, nullptr),
                 "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
}

}  // namespace
