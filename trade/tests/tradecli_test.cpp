// The trade client: each request's record and the effect of each answer,
// the trade's start and end, and the server messages it refuses.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "engine/frame/frapi.h"
#include "net/msg/msgchannel.h"
#include "tests/support/testbroadcast.h"
#include "tests/support/testlog.h"
#include "tests/support/testrecord.h"
#include "trade/tradeint.h"

// Stands outside the anonymous namespace, beside TradeItem, so that the vector comparisons inside
// EXPECT_EQ find it by argument-dependent lookup.
inline bool operator==(const TradeItem& a, const TradeItem& b) {
    return a.itemId == b.itemId && a.quantity == b.quantity;
}

namespace {

// The records sent since the last clear, split into 32-bit words with the message id first.
std::vector<std::vector<uint32_t>> s_sent;

// Takes the place of the connection. The words are copied out because the sender's record is a
// local buffer that is gone after the call; a 12-byte add of three of item 9 becomes {2, 9, 3}.
void Observe(uint32_t bytes, const void* record) {
    ByteReader reader(record, bytes);
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < bytes / 4; ++i)
        words.push_back(reader.U32());
    s_sent.push_back(words);
}

// The broadcasts handed to the recorder. At namespace scope the list's backing array lives as long
// as the program, so every SetUp can pass it again.
const std::initializer_list<uint32_t> kUi = {
    TRADE_UI_ITEM_ADDED,    TRADE_UI_ITEM_REMOVED,   TRADE_UI_CLOSED,      TRADE_UI_PARTNER_GOLD,
    TRADE_UI_ENDED,         TRADE_UI_OPENED,         TRADE_UI_PARTNER_SUBMIT, TRADE_UI_PARTNER_CLEARED,
    TRADE_UI_ANSWER_WAIT,   TRADE_UI_OFFER_COUNT,    TRADE_UI_REFUSED,     TRADE_UI_ACCEPTED};

// Gives each test a property context of its own, and with it a fresh trade record, while the frame
// root and the message registrations are shared by the whole process. Requests go out through the
// observer into s_sent, server messages come in through Deliver, and the resulting broadcasts land
// in m_recorder.
class TradeCli : public testing::Test {
protected:
    void SetUp() override {
        // The registrations are process-wide, so the first test to run makes them for all, before
        // the first property context that needs the trade slot.
        static bool once = false;
        if (!once) {
            once = true;
            FrameCreateRoot();
            TradeContextRegister();
            TradeCliRegisterMessages();
        }
        // The trade functions find their record through the current property context, so a new one
        // keeps offers, flags and the partner's name from reaching the next test.
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        TradeCliSetSendObserver(Observe);
        s_sent.clear();
        m_recorder = std::make_unique<BroadcastRecorder>(kUi);
        // A payload lives only as long as its broadcast (TradeCliEnd passes a local array), so its
        // bytes must be copied to be read later: 4 for one word, 8 for the two of an opening.
        m_recorder->Copy(TRADE_UI_ITEM_ADDED, 4);
        m_recorder->Copy(TRADE_UI_ITEM_REMOVED, 4);
        m_recorder->Copy(TRADE_UI_OPENED, 8);
        m_recorder->Copy(TRADE_UI_OFFER_COUNT, 4);
    }
    // Unhooks the recorder and the observer first, then makes no context current before the
    // context is destroyed, so nothing is left pointing at a freed one.
    void TearDown() override {
        m_recorder.reset();
        TradeCliSetSendObserver(nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // Through the channel's receive row, as the connection would.
    static void Deliver(const TestRecord& record) {
        uint32_t largest = 0;
        MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
        ASSERT_TRUE(channel);
        // The first word of a record is its id, which picks the row whose handler runs.
        const MsgRecvRow* row = MsgChannelGetRecvMsg(channel, ByteLoadU32(record.bytes().data()));
        ASSERT_TRUE(row);
        std::vector<uint8_t> bytes = record.bytes();
        // Short records are padded with zeros to the channel's largest size, so a handler that
        // reads a whole message stays inside the buffer even for a bare id of 4 bytes.
        bytes.resize(largest);
        EXPECT_EQ(row->dispatch(bytes.data(), nullptr), 1);
        MsgChannelRelease(channel);
    }
    // Opens a trade with partner 77 by message 5 and empties s_sent, so a test sees its own
    // requests alone. It needs a closed trade, since an opening over an open one is dropped.
    static void Open() {
        Deliver(TestRecord(5).U(77));
        s_sent.clear();
    }
    // Message 1 answers the waiting request: 0 takes it, 1 refuses it, 2 closes the trade and 3
    // keeps it waiting.
    static void AnswerWith(uint32_t answer) { Deliver(TestRecord(1).U(answer)); }
    // Returns a copy, because the query lends a pointer into the offer that later messages may
    // change.
    static std::vector<TradeItem> Mine(uint32_t* gold = nullptr) {
        const TradeItem* items;
        uint32_t count, g;
        TradeCliGetMyOffer(&items, &count, &g);
        if (gold)
            *gold = g;
        return std::vector<TradeItem>(items, items + count);
    }
    static std::vector<TradeItem> Partner(uint32_t* gold = nullptr) {
        const TradeItem* items;
        uint32_t count, g;
        TradeCliGetPartnerOffer(&items, &count, &g);
        if (gold)
            *gold = g;
        return std::vector<TradeItem>(items, items + count);
    }
    // Reads one 32-bit word of a copied payload. The size given to Copy must cover it: word 1
    // needs the 8 bytes kept for TRADE_UI_OPENED.
    static uint32_t Word(const BroadcastRecorder::Seen& seen, uint32_t at) {
        return ByteLoadU32(seen.data.data() + 4 * at);
    }

    PropContext* m_property = nullptr;
    std::unique_ptr<BroadcastRecorder> m_recorder;
};

// Message 0 asks the client to join and is answered with {0, 41}; message 5 tells it of a trade
// and is not answered, so one record stays the total. Message 9 ends the first trade in between,
// without which the second opening would be dropped. The first word of the broadcast is 1 when
// asked and 0 when told, the second is the partner.
TEST_F(TradeCli, OpeningAskedAnswersWithTheJoinRecord) {
    Deliver(TestRecord(0).U(41));
    EXPECT_EQ(s_sent, (std::vector<std::vector<uint32_t>>{{0, 41}}));
    EXPECT_TRUE(TradeCliGetFlags() & TRADE_FLAG_OPEN);
    Deliver(TestRecord(9));
    Deliver(TestRecord(5).U(42));
    EXPECT_EQ(s_sent.size(), 1u);
    EXPECT_TRUE(TradeCliGetFlags() & TRADE_FLAG_OPEN);
    const auto opened = m_recorder->Of(TRADE_UI_OPENED);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(Word(opened[0], 0), 1u);
    EXPECT_EQ(Word(opened[0], 1), 41u);
    EXPECT_EQ(Word(opened[1], 0), 0u);
    EXPECT_EQ(Word(opened[1], 1), 42u);
}

// Opens the client refuses: a partner id with class bits, and a second
// trade over the open one, asked or not. Neither joins nor broadcasts, and
// the open trade keeps its offers.
TEST_F(TradeCli, OpensOverAnOpenTradeOrWithClassBitsAreRefused) {
    struct Case {
        const char* name;
        bool openFirst;
        uint32_t id;
        uint32_t partner;
        const char* logged;
    };
    // The log writes partners in hexadecimal, so 43 and 44 appear as 0x2b and 0x2c. The two
    // class-bit ids run without an open trade, so that the id is the one reason for refusal.
    const Case cases[] = {
        {"asked, class bits", false, 0, 0x10000005, "1:Trade: partner 0x10000005 has class bits, dropped"},
        {"told, class bits", false, 5, 0xf0000000, "1:Trade: partner 0xf0000000 has class bits, dropped"},
        {"asked over an open trade", true, 0, 43, "1:Trade: a trade with 0x2b over the open one, dropped"},
        {"told over an open trade", true, 5, 44, "1:Trade: a trade with 0x2c over the open one, dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the trade left open by the third case would still be there when the fourth
        // opens its own.
        TradeCliReset();
        LogCapture log;
        if (c.openFirst) {
            // The partner's item marks the open trade: it is still there afterwards if the refused
            // opening touched nothing.
            Open();
            Deliver(TestRecord(4).U(8).U(2));
        }
        // Drops the broadcasts of the first opening, so the empty list below speaks for the
        // refused message alone.
        m_recorder->Clear();
        Deliver(TestRecord(c.id).U(c.partner));
        EXPECT_TRUE(s_sent.empty());
        EXPECT_TRUE(m_recorder->Ids().empty());
        EXPECT_EQ(log.Count(c.logged), 1);
        EXPECT_EQ((TradeCliGetFlags() & TRADE_FLAG_OPEN) != 0, c.openFirst);
        EXPECT_EQ(Partner().size(), c.openFirst ? 1u : 0u);
    }
}

// Each request: what it sends, then what answers 0 and 1 leave.
struct RequestCase {
    const char* name;
    // Runs on the open trade to bring it to the state the request needs; the records it sends are
    // cleared before the request.
    std::function<void()> before;
    std::function<bool()> request;
    // The words expected on the wire, id first.
    std::vector<uint32_t> record;
    uint32_t answer;
    // The flags, the local items and the local gold expected once the answer has been applied.
    uint32_t flags;
    std::vector<TradeItem> items;
    uint32_t gold;
};

// Walks each case through the same steps: open, prepare, request, try further requests while it
// waits, answer, compare. An answer carries no item or gold, so the values that appear in the
// offer must come from what the request itself stored.
TEST_F(TradeCli, EachRequestSendsItsRecordAndItsAnswerAppliesItsEffect) {
    const std::vector<RequestCase> cases = {
        {"cancel", [] {}, [] { return TradeCliCancel(); }, {1}, 0, TRADE_FLAG_OPEN, {}, 0},
        {"accept taken", [] {}, [] { return TradeCliAccept(); }, {7}, 0, TRADE_FLAG_OPEN | TRADE_FLAG_ACCEPTED, {}, 0},
        {"accept refused", [] {}, [] { return TradeCliAccept(); }, {7}, 1, TRADE_FLAG_OPEN, {}, 0},
        {"add taken", [] {}, [] { return TradeCliAddItem(9, 3); }, {2, 9, 3}, 0, TRADE_FLAG_OPEN, {{9, 3}}, 0},
        {"add refused", [] {}, [] { return TradeCliAddItem(9, 3); }, {2, 9, 3}, 1, TRADE_FLAG_OPEN, {}, 0},
        {"confirm taken",
         [] {
             // Raises both flags and offers 5 gold. A taken confirm drops the two flags and leaves
             // the gold at 5.
             TradeCliSubmit(5);
             AnswerWith(0);
             TradeCliAccept();
             AnswerWith(0);
         },
         [] { return TradeCliConfirm(); }, {4}, 0, TRADE_FLAG_OPEN, {}, 5},
        {"confirm refused",
         [] {
             // Confirm is refused without an acceptance. Here the server's refusal leaves the
             // accepted flag up, unlike a refused accept, which takes it back.
             TradeCliAccept();
             AnswerWith(0);
         },
         [] { return TradeCliConfirm(); }, {4}, 1, TRADE_FLAG_OPEN | TRADE_FLAG_ACCEPTED, {}, 0},
        {"remove taken",
         [] {
             // With two items in the offer, the result shows that just the named one goes: 9
             // leaves and 10 stays with its quantity of 1.
             TradeCliAddItem(9, 3);
             AnswerWith(0);
             TradeCliAddItem(10, 1);
             AnswerWith(0);
         },
         [] { return TradeCliRemoveItem(9); }, {5, 9, 3}, 0, TRADE_FLAG_OPEN, {{10, 1}}, 0},
        {"remove refused",
         [] {
             // The caller names the item alone; the 3 in the expected record is the quantity found
             // in the local offer.
             TradeCliAddItem(9, 3);
             AnswerWith(0);
         },
         [] { return TradeCliRemoveItem(9); }, {5, 9, 3}, 1, TRADE_FLAG_OPEN, {{9, 3}}, 0},
        {"retract taken",
         [] {
             // A taken retract lowers the submitted flag but keeps the 6 gold in the offer.
             TradeCliSubmit(6);
             AnswerWith(0);
         },
         [] { return TradeCliRetract(); }, {6}, 0, TRADE_FLAG_OPEN, {}, 6},
        {"submit taken", [] {}, [] { return TradeCliSubmit(12); }, {3, 12}, 0, TRADE_FLAG_OPEN | TRADE_FLAG_SUBMITTED,
         {}, 12},
        {"submit refused", [] {}, [] { return TradeCliSubmit(12); }, {3, 12}, 1, TRADE_FLAG_OPEN, {}, 0},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case leaves its trade open, and the opening that follows would be dropped
        // over it.
        TradeCliReset();
        Open();
        c.before();
        // Removes the records of the preparation, so exactly one is expected after the request.
        s_sent.clear();
        ASSERT_TRUE(c.request());
        EXPECT_TRUE(TradeCliIsPending());
        EXPECT_EQ(s_sent, (std::vector<std::vector<uint32_t>>{c.record}));
        // One request at a time: each function refuses while one waits.
        EXPECT_FALSE(TradeCliCancel());
        // A refused accept must return before it raises its flag, or the flags compared after the
        // answer would hold an acceptance nobody made.
        EXPECT_FALSE(TradeCliAccept());
        // A refused add must not overwrite the stored item and quantity: after the first add is
        // taken, the offer has to show {9, 3} and not {1, 1}.
        EXPECT_FALSE(TradeCliAddItem(1, 1));
        EXPECT_FALSE(TradeCliSubmit(1));
        EXPECT_EQ(s_sent.size(), 1u);
        // From here the recorder holds what the answer alone causes.
        m_recorder->Clear();
        AnswerWith(c.answer);
        EXPECT_FALSE(TradeCliIsPending());
        EXPECT_EQ(m_recorder->Count(c.answer ? TRADE_UI_REFUSED : TRADE_UI_ACCEPTED), 1u);
        EXPECT_EQ(TradeCliGetFlags(), c.flags);
        uint32_t gold = 0;
        EXPECT_EQ(Mine(&gold), c.items);
        EXPECT_EQ(gold, c.gold);
    }
}

// Covers the conditions checked before anything is sent: confirm without an acceptance, retract
// without a submit, removal of an item not offered, and a quantity above 255.
TEST_F(TradeCli, RequestsRefusedByTheirConditionSendNothing) {
    // Without an open trade a cancel has nothing to do, and says so.
    EXPECT_TRUE(TradeCliCancel());
    EXPECT_FALSE(TradeCliIsPending());
    Open();
    EXPECT_FALSE(TradeCliConfirm());
    EXPECT_FALSE(TradeCliRetract());
    EXPECT_FALSE(TradeCliRemoveItem(4));
    // A byte on the wire: a larger count would be offered as a smaller one.
    EXPECT_FALSE(TradeCliAddItem(4, 256));
    EXPECT_TRUE(s_sent.empty());
    EXPECT_FALSE(TradeCliIsPending());

    // A taken submit keeps its flag up, which blocks the next submit until a retract has been
    // taken.
    ASSERT_TRUE(TradeCliSubmit(3));
    AnswerWith(0);
    EXPECT_FALSE(TradeCliSubmit(4));
    ASSERT_TRUE(TradeCliRetract());
    AnswerWith(0);
    EXPECT_TRUE(TradeCliSubmit(4));
}

// Answer 3 leaves both the pending state and the stored item in place, so the 0 that follows still
// adds item 3, and adds it once.
TEST_F(TradeCli, AWaitAnswerKeepsTheRequestPending) {
    Open();
    ASSERT_TRUE(TradeCliAddItem(3, 1));
    AnswerWith(3);
    EXPECT_TRUE(TradeCliIsPending());
    EXPECT_EQ(m_recorder->Count(TRADE_UI_ANSWER_WAIT), 1u);
    AnswerWith(0);
    EXPECT_EQ(Mine(), (std::vector<TradeItem>{{3, 1}}));
    const auto added = m_recorder->Of(TRADE_UI_ITEM_ADDED);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(Word(added[0], 0), 3u);
}

// A trade can end by the server's message 9 or by answer 2 to a waiting request. Both must
// announce the local items first and leave the same empty state; they differ in the closing
// broadcast.
TEST_F(TradeCli, EndingAnnouncesEveryLocalItemFirst) {
    for (uint32_t end : {9u, 2u}) {
        SCOPED_TRACE(end);
        TradeCliReset();
        Open();
        for (uint32_t item : {21u, 22u, 23u}) {
            ASSERT_TRUE(TradeCliAddItem(item, 1));
            AnswerWith(0);
        }
        Deliver(TestRecord(3).U(50));
        Deliver(TestRecord(4).U(8).U(2));
        // The accept stays unanswered: answer 2 needs a waiting request, and both endings then
        // have a pending state and a raised flag to clear.
        ASSERT_TRUE(TradeCliAccept());
        m_recorder->Clear();
        if (end == 9)
            Deliver(TestRecord(9));
        else
            AnswerWith(2);
        const std::vector<uint32_t> want = {TRADE_UI_ITEM_REMOVED, TRADE_UI_ITEM_REMOVED, TRADE_UI_ITEM_REMOVED,
                                            end == 9 ? TRADE_UI_ENDED : TRADE_UI_CLOSED};
        EXPECT_EQ(m_recorder->Ids(), want);
        const auto removed = m_recorder->Of(TRADE_UI_ITEM_REMOVED);
        // The removals come in the order the items were added: 21, 22, 23.
        for (uint32_t i = 0; i < removed.size(); ++i)
            EXPECT_EQ(Word(removed[i], 0), 21 + i);
        EXPECT_EQ(TradeCliGetFlags(), 0u);
        EXPECT_FALSE(TradeCliIsPending());
        // Starts at 1, so the 0 checked below must have been written by the query.
        uint32_t gold = 1;
        EXPECT_TRUE(Mine().empty());
        EXPECT_TRUE(Partner(&gold).empty());
        EXPECT_EQ(gold, 0u);
    }
}

// Message 3 sets the partner's gold, 4 appends an item with its quantity, 2 with status 0 reports
// a count, and 6 announces the submit.
TEST_F(TradeCli, ThePartnersOfferFollowsTheServer) {
    Open();
    Deliver(TestRecord(3).U(40));
    Deliver(TestRecord(4).U(8).U(2));
    Deliver(TestRecord(4).U(9).U(1));
    uint32_t gold = 0;
    EXPECT_EQ(Partner(&gold), (std::vector<TradeItem>{{8, 2}, {9, 1}}));
    EXPECT_EQ(gold, 40u);
    Deliver(TestRecord(2).U(0).U(6));
    const auto counts = m_recorder->Of(TRADE_UI_OFFER_COUNT);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(Word(counts[0], 0), 6u);
    Deliver(TestRecord(6));
    EXPECT_EQ(m_recorder->Count(TRADE_UI_PARTNER_SUBMIT), 1u);

    // Messages 8 and 7 both clear the partner's offer, but the local acceptance survives 8 and is
    // lost with 7, so it is raised first.
    ASSERT_TRUE(TradeCliAccept());
    AnswerWith(0);
    Deliver(TestRecord(8));
    EXPECT_TRUE(Partner(&gold).empty());
    EXPECT_EQ(gold, 0u);
    EXPECT_TRUE(TradeCliGetFlags() & TRADE_FLAG_ACCEPTED);
    // A changed partner offer takes back the local acceptance.
    Deliver(TestRecord(7));
    EXPECT_FALSE(TradeCliGetFlags() & TRADE_FLAG_ACCEPTED);
    // One for message 8 and one for message 7.
    EXPECT_EQ(m_recorder->Count(TRADE_UI_PARTNER_CLEARED), 2u);
}

TEST_F(TradeCli, HostileMessagesChangeOnlyTheLog) {
    LogCapture log;
    // Answers while no trade is open.
    ASSERT_TRUE(TradeCliSubmit(5));
    for (uint32_t answer : {0u, 1u, 2u, 3u})
        AnswerWith(answer);
    // The submit made without a trade still waits with its flag up, so none of the four answers
    // was applied to it.
    EXPECT_TRUE(TradeCliIsPending());
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_SUBMITTED);
    // Opening a trade leaves the waiting submit and its flag alone, which is why open and
    // submitted are expected together below.
    Open();
    // Answers past 3, and a status other than the offer count.
    for (uint32_t answer : {4u, 255u})
        AnswerWith(answer);
    Deliver(TestRecord(2).U(1).U(6));
    Deliver(TestRecord(2).U(255).U(6));
    EXPECT_TRUE(TradeCliIsPending());
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN | TRADE_FLAG_SUBMITTED);
    // The opening is the one broadcast; the dropped answers and statuses caused none.
    EXPECT_EQ(m_recorder->Ids(), (std::vector<uint32_t>{TRADE_UI_OPENED}));
    EXPECT_EQ(log.Count("1:Trade: answer 0 without an open trade dropped"), 1);
    EXPECT_EQ(log.Count("1:Trade: answer 4 dropped"), 1);
    EXPECT_EQ(log.Count("1:Trade: status 1 dropped"), 1);
}

// Sends 4098 items against a bound of 4096: the first 4096 stay, and each of the last two is
// dropped with a log line of its own.
TEST_F(TradeCli, ThePartnersOfferStopsGrowingAtItsBound) {
    LogCapture log;
    Open();
    for (uint32_t i = 0; i < TRADE_PARTNER_ITEMS_MAX + 2; ++i)
        Deliver(TestRecord(4).U(i).U(1));
    EXPECT_EQ(Partner().size(), TRADE_PARTNER_ITEMS_MAX);
    EXPECT_EQ(log.Count("1:Trade: more than 4096 partner items, dropped"), 2);
}

TEST_F(TradeCli, ResetClearsWithoutBroadcasts) {
    Open();
    ASSERT_TRUE(TradeCliAddItem(3, 1));
    AnswerWith(0);
    Deliver(TestRecord(4).U(8).U(2));
    // Left unanswered, so the reset meets a waiting request and a raised flag as well as items on
    // both sides.
    ASSERT_TRUE(TradeCliSubmit(9));
    m_recorder->Clear();
    TradeCliReset();
    EXPECT_TRUE(m_recorder->All().empty());
    EXPECT_EQ(TradeCliGetFlags(), 0u);
    EXPECT_FALSE(TradeCliIsPending());
    EXPECT_TRUE(Mine().empty());
    EXPECT_TRUE(Partner().empty());
}

TEST_F(TradeCli, PartnerNameComparesExactly) {
    // A fresh context has no partner name, so nothing matches yet.
    EXPECT_FALSE(TradeCliIsPartnerName(u"Ria"));
    TradeCliSetPartnerName(u"Ria Ostrand");
    EXPECT_TRUE(TradeCliIsPartnerName(u"Ria Ostrand"));
    EXPECT_FALSE(TradeCliIsPartnerName(u"ria ostrand"));
    EXPECT_FALSE(TradeCliIsPartnerName(nullptr));
    TradeCliSetPartnerName(nullptr);
    EXPECT_FALSE(TradeCliIsPartnerName(u"Ria Ostrand"));
    // The name is still set when TearDown destroys the context, so the record is freed while it
    // owns one.
    TradeCliSetPartnerName(u"Kel");
}

}  // namespace
