/*
 * Feeds records to the party client through the receive rows of the game channel and collects what
 * comes out: records sent, broadcasts and a text picture of the client's state. SetUp installs
 * Observe, which appends each outgoing record to s_sent, and a recorder for a fixed set of
 * broadcast ids; the Take methods hand over what has gathered and empty the store. s_sent outlives
 * a single test, so SetUp clears it to keep one test's records out of the next.
 */
#include "party/tests/partytest.h"

#include "agentview/fake/avcharfake.h"
#include "base/os/exe/exeheap.h"
#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "char/charcontext.h"
#include "comm/commcli.h"
#include "engine/frame/frapi.h"
#include "mission/cli/mscliapi.h"
#include "net/msg/msgchannel.h"
#include "tests/support/testlog.h"

namespace {

std::vector<Words> s_sent;

// Cuts the record into 32-bit words; the division drops a partial word at the end, so 10 bytes
// give two words.
void Observe(uint32_t bytes, const void* record) {
    ByteReader reader(record, bytes);
    Words words;
    for (uint32_t i = 0; i < bytes / 4; ++i)
        words.push_back(reader.U32());
    s_sent.push_back(words);
}


}  // namespace

void PartyTest::SetUp() {
    // These registrations are made once per process, while the contexts, observer and recorder
    // below are set up again for each test.
    static bool once = false;
    if (!once) {
        once = true;
        FrameCreateRoot();
        MissionContextRegister();
        PartyContextRegister();
        PartyCliRegisterMessages();
    }
    CharContextRegister();
    m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_property);
    PartyCliSetSendObserver(Observe);
    s_sent.clear();
    AvCharFakeReset();
    m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
        COMM_UI_DISPLAY_TEXT, 0x100000a8, 0x10000112, 0x10000113, 0x10000114, 0x10000115, 0x10000116, 0x10000117, 0x10000118, 0x10000119, 0x1000011a, 0x1000011b, 0x1000011c, 0x1000011d, 0x1000011e, 0x1000011f, 0x10000120, 0x10000121, 0x10000122, 0x10000123, 0x10000124, 0x10000125, 0x10000126, 0x10000127, 0x10000128, 0x10000129, 0x1000012a, 0x1000012b, 0x1000012c, 0x1000012d, 0x1000012e, 0x1000012f, 0x10000130, 0x10000131, 0x10000132, 0x10000133, 0x10000134, 0x10000135, 0x10000136, 0x10000137, 0x10000138, 0x10000139, 0x1000013a, 0x1000013b, 0x1000013c});
}

// The current context is set to null before it is destroyed, so the property system is not left
// pointing at a dead one.
void PartyTest::TearDown() {
    m_ui.reset();
    PartyCliSetSendObserver(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(m_property);
}

void PartyTest::Deliver(const TestRecord& record) {
    uint32_t largest = 0;
    MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
    ASSERT_TRUE(channel);
    const MsgRecvRow* row = MsgChannelGetRecvMsg(channel, ByteLoadU32(record.bytes().data()));
    ASSERT_TRUE(row);
    std::vector<uint8_t> bytes = record.bytes();
    // The buffer takes the channel's largest message size: a shorter record is padded with zeros,
    // so the handler can read up to that size without leaving the vector.
    bytes.resize(largest);
    EXPECT_EQ(row->dispatch(bytes.data(), nullptr), 1);
    MsgChannelRelease(channel);
}

// The records of each party stand between a 465 and a 466 that carry its id, so their order
// matters; 433 comes after both parties are in place.
void PartyTest::TwoParties() {
    Deliver(TestRecord(465).U(5));
    Deliver(TestRecord(458).U(5).U(10).U(1));
    Deliver(TestRecord(449).U(5).U(10).U(100).U(1).U(2));
    Deliver(TestRecord(446).U(5).U(200).Str(u"Bram", 20).U(3).U(4));
    Deliver(TestRecord(466).U(5));
    Deliver(TestRecord(465).U(7));
    Deliver(TestRecord(458).U(7).U(20).U(1));
    Deliver(TestRecord(466).U(7));
    Deliver(TestRecord(433).U(5).U(1));
}

std::vector<Words> PartyTest::TakeSent() {
    // A moved-from vector has no promised content, so the clear is what makes the next take start
    // empty.
    std::vector<Words> out = std::move(s_sent);
    s_sent.clear();
    return out;
}

std::vector<uint32_t> PartyTest::TakeSentIds() {
    std::vector<uint32_t> ids;
    for (const Words& words : TakeSent())
        ids.push_back(words[0]);
    return ids;
}

std::vector<uint32_t> PartyTest::TakeUi() {
    std::vector<uint32_t> ids = m_ui->Ids();
    m_ui->Clear();
    return ids;
}

// Puts the state into text so that two moments can be compared as strings. Empty slots add
// nothing. Party 5 with link 0, player 10 with flags 1, hero 100 and henchman 200 reads "party 5
// link 0: p10/1 h100 m200".
std::string PartyTest::Dump() {
    const PartyCliContext* c = PartyCliGetContext();
    std::string out = "flags " + std::to_string(c->flags) + " entry " + std::to_string(c->entryState) + " lock " +
                      std::to_string(c->membershipLockRefCount) + " own " + std::to_string(PartyCliGetPartyId()) +
                      " building " + std::to_string(c->building ? c->building->partyId : 0) + "\n";
    for (const auto& party : c->parties) {
        if (!party)
            continue;
        out += "party " + std::to_string(party->partyId) + " link " + std::to_string(party->link) + ":";
        for (const PartyCliPlayer& p : party->players)
            out += " p" + std::to_string(p.playerId) + "/" + std::to_string(p.flags);
        for (const PartyCliHero& h : party->heroes)
            out += " h" + std::to_string(h.agentId);
        for (const PartyCliHenchman& h : party->henchmen)
            out += " m" + std::to_string(h.agentId);
        out += "\n";
    }
    for (const auto& battle : c->battles)
        out += battle ? "battle " + std::to_string(battle->battleId) + "\n" : "";
    for (const auto& entry : c->search.listings)
        out += entry ? "listing " + std::to_string(entry->searchId) + " " + std::to_string(entry->mode) + "\n" : "";
    for (uint32_t word : c->search.requestsSent)
        out += "sent " + std::to_string(word) + "\n";
    for (uint32_t word : c->search.requestsReceived)
        out += "received " + std::to_string(word) + "\n";
    return out;
}
