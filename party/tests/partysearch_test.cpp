// The party search: listings kept in place, change masks, requests in both
// directions and the records the search window sends.
#include "party/tests/partytest.h"
#include "tests/support/testlog.h"

namespace {

using PartySearch = PartyTest;

// Builds a listing record in which only the id, the mode and the description vary; the leader name
// and the level 20 are fixed and read back below. The setters chain on a temporary that ends with
// the statement, so the record is moved out by value.
TestRecord Listing(uint32_t id, uint32_t mode, const std::u16string& text) {
    return std::move(TestRecord(476).U(id).U(3).U(1).U(2).U(4).U(mode).U(0).Str(text, 32).Str(u"Ayla", 20).U(1).U(2).U(20).U(9));
}

TEST_F(PartySearch, AReplacedListingKeepsItsRecordAndChangesReportTheirMask) {
    Deliver(Listing(4, 1, u"Looking for a healer"));
    // The pointer is taken before the listing is replaced and used until the end of the test. It
    // stays usable only because a replacement writes into the same record.
    const PartySearchEntry* entry = PartyCliGetSearchEntry(4);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::u16string(entry->leaderName), u"Ayla");
    EXPECT_EQ(entry->level, 20u);
    EXPECT_EQ(TakeUi(), std::vector<uint32_t>{PARTY_UI_SEARCH_ADDED});
    m_ui->Copy(PARTY_UI_SEARCH_CHANGED, sizeof(PartyUiSearchChange));
    Deliver(Listing(4, 2, u"Any"));
    EXPECT_EQ(PartyCliGetSearchEntry(4), entry);
    EXPECT_EQ(std::u16string(entry->description), u"Any");

    struct Case {
        TestRecord record;
        std::vector<uint32_t> masks;
    };
    // The cases build on each other, starting from mode 2 and second value 0. The first repeats
    // these and announces nothing, 3 and 0 change the mode, 3 and 5 the second value, and 1 and 1
    // change both, which gives one message with both bits.
    const Case cases[] = {
        {TestRecord(480).U(4).U(2).U(0), {}},
        {TestRecord(480).U(4).U(3).U(0), {PARTY_SEARCH_CHANGED_MODE}},
        {TestRecord(480).U(4).U(3).U(5), {PARTY_SEARCH_CHANGED_SECOND}},
        {TestRecord(480).U(4).U(1).U(1), {PARTY_SEARCH_CHANGED_MODE | PARTY_SEARCH_CHANGED_SECOND}},
        {TestRecord(479).U(4).U(7).U(8), {PARTY_SEARCH_CHANGED_COUNTS}},
    };
    // Read before the loop, whose first step clears the recorder. A replacement is announced with
    // mask 0, although the mode and the text did change.
    const auto replaced = m_ui->Of(PARTY_UI_SEARCH_CHANGED);
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(((const PartyUiSearchChange*)replaced[0].data.data())->mask, 0u);
    for (const Case& c : cases) {
        m_ui->Clear();
        Deliver(c.record);
        std::vector<uint32_t> masks;
        for (const auto& seen : m_ui->Of(PARTY_UI_SEARCH_CHANGED))
            masks.push_back(((const PartyUiSearchChange*)seen.data.data())->mask);
        EXPECT_EQ(masks, c.masks);
    }
    EXPECT_EQ(entry->mode, 1u);
    EXPECT_EQ(entry->count2, 8u);
}

TEST_F(PartySearch, RequestsBetweenListingsNeedTheOwnListing) {
    for (uint32_t id : {0u, 2u, 5u, 70u})
        Deliver(Listing(id, 0, u""));
    // Own id 0 names no listing: listing 0 is somebody else's.
    TakeUi();
    Deliver(TestRecord(474).U(0).U(70));
    Deliver(TestRecord(474).U(5).U(0));
    EXPECT_EQ(TakeUi(), std::vector<uint32_t>{});
    EXPECT_FALSE(PartyCliSearchIsRequested(70));
    EXPECT_FALSE(PartyCliSearchIsRequestedBy(5));
    // Makes listing 2 the own one. Requests count from now on when 2 is their source or their
    // target.
    Deliver(TestRecord(477).U(2));
    TakeUi();
    struct Case {
        uint32_t id, from, to;
        std::vector<uint32_t> ui;
        bool sent70, by5;
    };
    // The state carries over from case to case, so a dropped record must leave both marks as they
    // were. A request from 2 is an outgoing one, a request to 2 an incoming one, and only the last
    // case ends one.
    const Case cases[] = {
        {474, 2, 70, {PARTY_UI_SEARCH_REQUESTED}, true, false},
        {474, 5, 2, {PARTY_UI_SEARCH_REQUESTED_BY}, true, true},
        {474, 5, 70, {}, true, true},   // neither is the own listing
        {474, 2, 9, {}, true, true},    // not held
        {475, 5, 70, {}, true, true},
        {475, 2, 70, {PARTY_UI_SEARCH_REQUEST_ENDED}, false, true},
    };
    for (const Case& c : cases) {
        Deliver(TestRecord(c.id).U(c.from).U(c.to));
        EXPECT_EQ(TakeUi(), c.ui) << c.id << " " << c.from << " " << c.to;
        EXPECT_EQ(PartyCliSearchIsRequested(70), c.sent70);
        EXPECT_EQ(PartyCliSearchIsRequestedBy(5), c.by5);
    }
    EXPECT_FALSE(PartyCliSearchIsRequested(100000)) << "past the words";
    // Removing a listing with a request ends the request first.
    Deliver(TestRecord(478).U(5));
    EXPECT_EQ(TakeUi(), (std::vector<uint32_t>{PARTY_UI_SEARCH_REQUEST_ENDED, PARTY_UI_SEARCH_REMOVED}));
    EXPECT_FALSE(PartyCliSearchIsRequestedBy(5));
    EXPECT_EQ(PartyCliGetSearchEntry(5), nullptr);
    {
        LogCapture log;
        // Listing 5 is already gone and 500 was never held, so each record leaves one log line and
        // no message.
        Deliver(TestRecord(478).U(5));
        Deliver(TestRecord(479).U(500).U(1).U(1));
        EXPECT_EQ(s_logged.size(), 2u);
    }
    EXPECT_EQ(TakeUi(), std::vector<uint32_t>{});
    std::vector<uint32_t> listed;
    uint32_t cursor = 0;
    while (const PartySearchEntry* entry = PartyCliSearchNext(&cursor))
        listed.push_back(entry->searchId);
    EXPECT_EQ(listed, (std::vector<uint32_t>{0, 2, 70}));
    // A new own listing starts without requests; a reset keeps the own id.
    Deliver(TestRecord(474).U(2).U(70));
    // The request from 2 to 70 belonged to the old own listing and is dropped with the change.
    Deliver(TestRecord(477).U(70));
    EXPECT_FALSE(PartyCliSearchIsRequested(70));
    PartyCliReset();
    EXPECT_EQ(PartyCliSearchGetOwnId(), 70u);
    EXPECT_EQ(PartyCliGetSearchEntry(70), nullptr);
}

TEST_F(PartySearch, TheWindowsRecordsGoOutWhenTheStateAllows) {
    // Listing 6 is held from the start, so the three silent calls below fail for want of a leader
    // and an own listing, not for want of this one.
    Deliver(Listing(6, 0, u""));
    PartyCliSearchPost(1, u"hi", 6);
    PartyCliSearchEnd();
    PartyCliSearchSetMode(2);
    EXPECT_TRUE(TakeSent().empty()) << "not the leader, no own listing";
    TwoParties();
    Deliver(TestRecord(477).U(6));
    PartyCliSearchPost(1, u"hi", 6);
    PartyCliSearchPost(1, u"hi", 7);  // no such listing: id 0
    PartyCliSearchEnd();
    PartyCliSearchRequest(6);
    // Listing 7 is not held, so nothing goes out: seven calls give six records. A post with the
    // same id is still sent, with 0 in its place.
    PartyCliSearchRequest(7);
    PartyCliSearchCancelRequest(6);
    PartyCliSearchSetMode(2);
    const std::vector<Words> sent = TakeSent();
    ASSERT_EQ(sent.size(), 6u);
    // The message id, one word, 16 words of text for 32 UTF-16 units, and the listing id at the
    // end make 19 words.
    EXPECT_EQ(sent[0].size(), 2u + 16u + 1u);
    EXPECT_EQ((Words{sent[0][0], sent[0][1], sent[0][2], sent[0].back()}), (Words{168, 1, 'h' | 'i' << 16, 6}));
    EXPECT_EQ(sent[1].back(), 0u);
    EXPECT_EQ(sent[2], Words{169});
    EXPECT_EQ(sent[3], (Words{170, 6}));
    EXPECT_EQ(sent[4], (Words{171, 6}));
    EXPECT_EQ(sent[5], (Words{172, 2}));
}

}  // namespace
