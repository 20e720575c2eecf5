// Manifests, the mission bits file and the mission mask.
#include <cstring>

#include "base/rtl/time.h"
#include "base/services/riff.h"
#include "composite/data/compositedata.h"
#include "const/constgame.h"
#include "mission/tests/mstest.h"

namespace {

using MissionManTest = MissionTest;

// Phase data from ids, written here from the step rules.
Bytes Phase(const std::vector<uint32_t>& ids) {
    // The count goes out as two bytes, low byte first, and the first id as a full four-byte value;
    // later ids are stored as steps from the id before them.
    Bytes out = {(uint8_t)ids.size(), (uint8_t)(ids.size() >> 8)};
    uint32_t last = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        // The subtraction is unsigned: a repeated id gives 0 and a smaller one wraps to a large
        // value. The 0 falls through to the 255 form below, since the two short forms start at 1
        // and 255.
        const uint32_t v = i ? ids[i] - last : ids[i];
        if (!i) {
            for (int b = 0; b < 4; ++b)
                out.push_back((uint8_t)(v >> (8 * b)));
        } else if (v >= 1 && v <= 254) {
            // Steps 1 to 254 take one byte, 0 to 253, which leaves 254 and 255 free as markers.
            // From 10 to 11 the byte is 0.
            out.push_back((uint8_t)(v - 1));
        } else if (v >= 255 && v - 255 <= 0xFFFF) {
            // The marker 254 is followed by the step less 255 in two bytes. From 11 to 267 the
            // step is 256, so the bytes are FE 01 00.
            out.push_back(254);
            out.push_back((uint8_t)(v - 255));
            out.push_back((uint8_t)((v - 255) >> 8));
        } else {
            // After the marker 255 the step stands whole in four bytes, with nothing taken off.
            out.push_back(255);
            for (int b = 0; b < 4; ++b)
                out.push_back((uint8_t)(v >> (8 * b)));
        }
        last = ids[i];
    }
    return out;
}

// A 405 message carries the number of used bytes and then a block of fixed size, filled up with
// zeros to 1024. The bytes must not exceed 1024, or the unsigned padding length wraps.
Rec Data(const Bytes& bytes) {
    Rec rec(405);
    rec.U32((uint32_t)bytes.size()).Raw(bytes).Zero(1024 - (uint32_t)bytes.size());
    return rec;
}

// Composite data of a base composite (id 1, type 3, one geometry file 8000)
// and an item (id 2, type 17, geometry 9000 and texture 9001).
void LoadCompositeData() {
    // A head word holds a mask of the files that follow in its low bits and the type from bit 22:
    // 0x1 is followed by one file, 0x3 by two. The leading 0 takes id 0 and has no files, which
    // puts the two real entries at ids 1 and 2.
    const uint32_t words[] = {0, 0x1 | (3u << 22), 8000, 0x3 | (17u << 22), 9000, 9001};
    Bytes data = {0};  // no race lists
    for (uint32_t w : words) {
        for (int b = 0; b < 4; ++b)
            data.push_back((uint8_t)(w >> (8 * b)));
    }
    ASSERT_TRUE(CompositeDataParse(data.data(), data.size()));
}

// Sends a whole manifest in protocol order: 407 opens phase 0 for composites, a second 407 opens
// phase 1 for files, and 406 closes it with type, mission and version 3. Phase 0 is opened even
// without composites, but then gets no data. Each list must encode to at most 1024 bytes, since it
// goes out as a single 405.
void SendManifest(uint32_t type, uint32_t mission, const std::vector<uint32_t>& files,
                  const std::vector<uint32_t>& composites = {}) {
    MissionTest::Deliver(Rec(407).U32(0));
    if (!composites.empty())
        MissionTest::Deliver(Data(Phase(composites)));
    MissionTest::Deliver(Rec(407).U32(1));
    MissionTest::Deliver(Data(Phase(files)));
    MissionTest::Deliver(Rec(406).U32(type).U32(mission).U32(3));
}

TEST(MissionManifestIds, DecodeTable) {
    struct Case {
        Bytes data;
        bool valid;
        std::vector<uint32_t> ids;
    };
    // The first row reads as count 3, first id 10, byte 00 for a step of 1 to 11, and FE 01 00 for
    // a step of 256 to 267. In the last but one, FF 10 00 00 00 is a step of 16 to 26, and FD is
    // 253 + 1, which gives 280.
    const Case cases[] = {
        {{0x03, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x01, 0x00}, true, {10, 11, 267}},
        {{}, true, {}},
        {{0x01, 0x00}, true, {}},
        {{0x01}, false, {}},
        {{0x01, 0x00, 0x0A, 0x00}, false, {}},
        {{0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0xFE, 0x01}, false, {10}},            // ends inside a u16 step
        {{0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00}, false, {10}},  // inside a u32 step
        {{0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0xFF, 0x10, 0x00, 0x00, 0x00, 0xFD}, true, {10, 26, 280}},
        // The count only sizes the list.
        {{0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00}, true, {1}},
    };
    for (const Case& c : cases) {
        // Each row needs an empty list: a decode that fails part way leaves the ids it has already
        // read, as the rows that expect {10} with valid false show.
        std::vector<uint32_t> ids;
        EXPECT_EQ(MissionCliDecodeIds(c.data.data(), (uint32_t)c.data.size(), &ids), c.valid) << c.data.size();
        EXPECT_EQ(ids, c.ids) << c.data.size();
    }
    // Ties the Phase helper to a row written by hand, so the tests that send its bytes rest on the
    // same format as the decoder.
    EXPECT_EQ(Phase({10, 11, 267}), cases[0].data);
}

TEST_F(MissionManTest, ManifestQueuedAndCompleted) {
    EnterMap(MapOfRegion(5), MISSION_MAP_GAME);
    LoadCompositeData();
    // Cleared so that the check for message 134 below counts nothing sent while entering the map.
    s_sent.clear();
    SendManifest(0, 12, {100, 101, 400}, {2});
    ASSERT_EQ(s_queued.size(), 1u);
    // The files of composite 2 are looked up in the composite data and follow the files named by
    // phase 1.
    EXPECT_EQ(s_queued[0].first, (std::vector<uint32_t>{100, 101, 400, 9000, 9001}));
    EXPECT_EQ(s_queued[0].second, 0x3u);
    EXPECT_EQ(s_whenDone, std::vector<uint32_t>{1});
    In([] {
        EXPECT_EQ(Ctx()->download.type, 0u);
        EXPECT_EQ(Ctx()->download.mission, 12u);
        // The phase data is gone as soon as the files are queued, while type and mission stay
        // until the download is done.
        EXPECT_TRUE(Ctx()->download.phases[0].empty());
        MissionCliManifestDone();
        // MANIFEST_TYPES, one past the last valid type, stands for no download in progress.
        EXPECT_EQ(Ctx()->download.type, MANIFEST_TYPES);
        EXPECT_EQ(Ctx()->missionBits.versions[12], 3u);
        // Mission 12 is bit 12 % 8 = 4 of byte 12 / 8 = 1, hence 0x10.
        EXPECT_TRUE(Ctx()->missionBits.mask[1] & 0x10);
    });
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{134});
    EXPECT_TRUE(HasFile(MISSION_BITS_FILE));
}

// The files of base composite 1 join the list, ahead of the requested composite's, when both
// conditions hold: an outpost map and manifest type 0. The other two rows change one condition
// each and lose file 8000.
TEST_F(MissionManTest, OutpostManifestAddsTheBaseComposites) {
    LoadCompositeData();
    struct Case {
        uint32_t kind, type;
        std::vector<uint32_t> queued;
    } cases[] = {
        {MISSION_MAP_OUTPOST, 0, {100, 8000, 9000, 9001}},
        {MISSION_MAP_OUTPOST, 1, {100, 9000, 9001}},
        {MISSION_MAP_GAME, 0, {100, 9000, 9001}},
    };
    for (const Case& c : cases) {
        EnterMap(MapOfRegion(5), c.kind);
        s_queued.clear();
        SendManifest(c.type, 12, {100}, {2});
        ASSERT_EQ(s_queued.size(), 1u) << c.kind << " " << c.type;
        EXPECT_EQ(s_queued[0].first, c.queued) << c.kind << " " << c.type;
        // Finishes this row's download, so that the next manifest is not weighed against one still
        // in progress.
        In([] { MissionCliManifestDone(); });
    }
    CompositeDataClear();
}

// A smaller type number has priority. A manifest that outranks the running download replaces it,
// and one that ranks below it is dropped.
TEST_F(MissionManTest, PriorityOfManifestTypes) {
    EnterMap(MapOfRegion(5), MISSION_MAP_GAME);
    SendManifest(3, 12, {100});
    SendManifest(1, 13, {101});  // higher: the type-3 download goes
    EXPECT_EQ(s_removed, 1u);
    EXPECT_EQ(s_downloadCancels, 1u);
    ASSERT_EQ(s_queued.size(), 2u);
    In([] { EXPECT_EQ(Ctx()->download.type, 1u); });
    SendManifest(3, 14, {102});  // lower: dropped
    EXPECT_EQ(s_queued.size(), 2u);
    // The dropped manifest leaves the running one alone, yet its own phase data must go too, or it
    // would linger into the next manifest.
    In([] {
        EXPECT_EQ(Ctx()->download.mission, 13u);
        EXPECT_TRUE(Ctx()->download.phases[1].empty());
    });
    // A type that waits for the loading screen.
    In([] { MissionCliManifestDone(); });
    // No download is running by now, so the loading screen alone holds the type-3 manifest back.
    s_loadingScreen = 1;
    SendManifest(3, 15, {103});
    EXPECT_EQ(s_queued.size(), 2u);
}

// Messages outside the protocol change only the log.
TEST_F(MissionManTest, ManifestMessagesOutsideTheProtocolAreDropped) {
    Deliver(Rec(406).U32(0).U32(5).U32(1));  // no map yet
    EnterMap(MapOfRegion(5), MISSION_MAP_GAME);
    Deliver(Rec(407).U32(2));
    Deliver(Data({1, 0, 1, 0, 0, 0}));  // no phase open
    // With phase 1 open the same data is accepted, so it adds no line to the count of drops below.
    Deliver(Rec(407).U32(1));
    Deliver(Data({1, 0, 1, 0, 0, 0}));
    Deliver(Rec(406).U32(4).U32(5).U32(1));
    Deliver(Rec(406).U32(0).U32(MISSIONS).U32(1));
    EXPECT_TRUE(s_queued.empty());
    EXPECT_EQ(LoggedContaining("Manifest phase 2 dropped"), 1);
    EXPECT_EQ(LoggedContaining("Manifest data without a phase dropped"), 1);
    // The five are the 406 without a map, phase 2, the data without a phase, type 4 and mission id
    // MISSIONS, one past the last.
    EXPECT_EQ(LoggedContaining("dropped"), 5);
}

TEST_F(MissionManTest, PhaseBeyondOneMebibyteDropsTheManifest) {
    EnterMap(MapOfRegion(5), MISSION_MAP_GAME);
    Deliver(Rec(407).U32(1));
    Bytes block(1024, 0);
    block[0] = 1;
    // 1024 blocks of 1024 bytes fill the mebibyte exactly; the 1025th goes over it.
    for (uint32_t i = 0; i < 1025; ++i)
        Deliver(Data(block));
    In([] { EXPECT_TRUE(Ctx()->download.phases[1].empty()); });
    Deliver(Rec(406).U32(0).U32(5).U32(1));
    EXPECT_TRUE(s_queued.empty());
    EXPECT_EQ(LoggedContaining("manifest dropped"), 1);
    // The next manifest goes through.
    SendManifest(0, 6, {77});
    EXPECT_EQ(s_queued.size(), 1u);
}

// The composites' phase overflows and the files' phase that follows is
// whole: the manifest is still dropped, not taken without its composites;
// a manifest ended outside the protocol leaves the next one whole.
TEST_F(MissionManTest, APhaseThatOverflowsDropsTheWholeManifest) {
    EnterMap(MapOfRegion(5), MISSION_MAP_GAME);
    Deliver(Rec(407).U32(0));
    Bytes block(1024, 0);
    block[0] = 1;
    for (uint32_t i = 0; i < 1025; ++i)
        Deliver(Data(block));
    // Opening the next phase must not clear the mark left by the overflow of phase 0.
    Deliver(Rec(407).U32(1));
    Deliver(Data(Phase({77})));
    Deliver(Rec(406).U32(0).U32(5).U32(1));
    EXPECT_TRUE(s_queued.empty());
    EXPECT_EQ(LoggedContaining("Manifest of mission 5 dropped"), 1);

    Deliver(Rec(407).U32(0));
    for (uint32_t i = 0; i < 1025; ++i)
        Deliver(Data(block));
    Deliver(Rec(406).U32(4).U32(5).U32(1));  // a type outside the protocol ends it
    SendManifest(0, 6, {78});
    ASSERT_EQ(s_queued.size(), 1u);
    EXPECT_EQ(s_queued[0].first, std::vector<uint32_t>{78});
}

// Builds a bits file of three chunks: time and mission count, the mask, and the versions. The
// parameters let a test age the file or make one of its sizes wrong. The mask is all ones, so a
// first byte of 0xFF after loading shows that it was kept.
Bytes BitsFile(uint64_t time, uint32_t count, uint32_t version12, uint32_t maskBytes = MISSION_MASK_BYTES) {
    HRiff riff = RiffCreate(4);
    TArray<uint8_t>* header = RiffChunkWriteBegin(riff, 0);
    header->SetCount(12);
    memcpy(header->Ptr(), &time, 8);
    memcpy(header->Ptr() + 8, &count, 4);
    RiffChunkWriteEnd(riff, 0);
    TArray<uint8_t>* mask = RiffChunkWriteBegin(riff, 1);
    mask->SetCount(maskBytes);
    memset(mask->Ptr(), 0xFF, maskBytes);
    RiffChunkWriteEnd(riff, 1);
    TArray<uint8_t>* versions = RiffChunkWriteBegin(riff, 2);
    // 877 missions with four bytes each are 3508 bytes; mission 12 starts at byte 48.
    versions->SetCount(3508);
    memset(versions->Ptr(), 0, 3508);
    memcpy(versions->Ptr() + 48, &version12, 4);
    RiffChunkWriteEnd(riff, 2);
    TArray<uint8_t> out;
    RiffSave(riff, &out);
    HandleClose(riff);
    return Bytes(out.begin(), out.end());
}

// The mask lives 24 hours; the versions stay; a foreign file is replaced.
TEST_F(MissionManTest, MissionBitsFileAge) {
    uint64_t now = 0;
    In([&] { now = TimeGetFileTime(); });
    // File time counts units of 100 nanoseconds: 3600 seconds times 10,000,000.
    const uint64_t hour = 36000000000ull;
    struct Case {
        Bytes file;
        uint32_t used;
        uint32_t version12;
        bool maskKept;
    };
    // At 23 hours all is kept; at 25 hours the file still counts as used but its mask is dropped.
    // A count of 876, a mask of 111 bytes, or data that is no such file makes the load answer 0
    // with versions at 0.
    const Case cases[] = {
        {BitsFile(now - 23 * hour, 877, 4), 1, 4, true},
        {BitsFile(now - 25 * hour, 877, 4), 1, 4, false},
        {BitsFile(now, 876, 4), 0, 0, false},
        {BitsFile(now, 877, 4, 111), 0, 0, false},
        {Bytes{1, 2, 3}, 0, 0, false},
    };
    for (const Case& c : cases) {
        PutFile(MISSION_BITS_FILE, c.file);
        SetUpContextAgain();
        In([&] {
            EXPECT_EQ(MissionBitsLoad(), c.used);
            const MissionBits& bits = Ctx()->missionBits;
            EXPECT_EQ(bits.versions[12], c.version12);
            EXPECT_EQ(bits.mask[0] == 0xFF, c.maskKept);
            EXPECT_TRUE(bits.flags & MISSION_BITS_LOADED);
            // Losing the mask, by age or because the file was refused, marks the bits as changed;
            // a file taken whole does not.
            EXPECT_EQ((bits.flags & MISSION_BITS_CHANGED) != 0, !c.maskKept);
        });
    }
    // Saved and read back.
    In([] {
        MissionCliSetMissionVersion(876, 31);
        // The stored time decides whether the mask survives the next load, so it is set to the
        // present before saving.
        Ctx()->missionBits.time = TimeGetFileTime();
        MissionBitsSave();
    });
    SetUpContextAgain();
    In([] {
        EXPECT_EQ(MissionBitsLoad(), 1u);
        EXPECT_EQ(Ctx()->missionBits.versions[876], 31u);
        // Mission 876 is the last one: byte 876 / 8 = 109, bit 4, so 0x10.
        EXPECT_EQ(Ctx()->missionBits.mask[109], 0x10);
    });
}

TEST_F(MissionManTest, VersionsQueueRequestsOrSendTheMask) {
    EnterMap(MapOfRegion(5), MISSION_MAP_OUTPOST);
    s_sent.clear();
    // All equal (versions 0): the mask at once.
    Deliver(Rec(414).U32(2).U32(3).U32(0).U32(4).U32(0));
    // 414 holds a count and then pairs of mission and version. With no difference from the stored
    // versions there is nothing to request.
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{144});
    ASSERT_EQ(s_sent[0].size(), 8u + MISSION_MASK_BYTES);
    // The mask starts at byte 8 of the message. Missions 3 and 4 give 0x08 + 0x10.
    EXPECT_EQ(s_sent[0][8], 0x18);  // missions 3 and 4
    s_sent.clear();
    Deliver(Rec(414).U32(2).U32(5).U32(1).U32(6).U32(2));
    // Both versions differ, but one request is out at a time: 397 brings the next, and after the
    // last one the mask follows.
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{145});
    EXPECT_EQ(s_sent[0][4], 5);
    Deliver(Rec(397));
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{145, 145}));
    EXPECT_EQ(s_sent[1][4], 6);
    Deliver(Rec(397));
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{145, 145, 144}));
    // A mission id the client cannot hold drops the message.
    s_sent.clear();
    // Mission 7 alone would be requested. Neither a message nor a queue entry for it may remain,
    // so a bad id must undo or prevent the whole list.
    Deliver(Rec(414).U32(2).U32(7).U32(1).U32(MISSIONS).U32(2));
    EXPECT_TRUE(s_sent.empty());
    In([] { EXPECT_TRUE(Ctx()->download.queue.empty()); });
}

TEST_F(MissionManTest, LanguageChangeClearsTheMask) {
    EnterMap(MapOfRegion(5), MISSION_MAP_GAME);
    s_sent.clear();
    In([] {
        MissionCliSetMissionVersion(3, 1);
        MissionCliSetTextLanguage(11);  // beyond the languages: nothing
        EXPECT_EQ(Ctx()->missionBits.mask[0], 0x08);
        MissionCliSetTextLanguage(2);
        EXPECT_EQ(Ctx()->missionBits.mask[0], 0);
        // The stored version outlives the language change; the mask bit of mission 3 does not.
        EXPECT_EQ(Ctx()->missionBits.versions[3], 1u);
        MissionCliSetDataLanguage(3);
    });
    // One message for the text language and one for the data language; the refused language 11
    // sent none.
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{146, 147}));
}

TEST_F(MissionManTest, SetVersionOutOfRangeIsFatal) {
    // Valid ids run from 0 to 876, so 877 is the first that trips the assertion.
    EXPECT_DEATH(In([] { MissionCliSetMissionVersion(877, 1); }), "mission < MISSIONS");
}

}  // namespace
