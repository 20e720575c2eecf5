// The archive filler on its own: what counts as present, saved copies and
// delta bases, parked downloads, checks, conversions and priorities.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/compress/cmpapi.h"
#include "base/os/exe/exethread.h"
#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/mem.h"
#include "engine/gr/grimage.h"
#include "engine/gr/img/imgfmt.h"
#include "download/dnbloat.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/map/tests/maptestfile.h"
#include "net/filecli/fcarchiveint.h"
#include "net/filecli/tests/fctest.h"

namespace {

constexpr uint32_t B = 10001;     // a base id
constexpr uint32_t F = 20001;     // its file id
constexpr uint32_t OLD = 15001;   // an older file id of it
constexpr uint32_t S = FC_SAVED_COPY;

// A parked download: the data, zeros to a multiple of 4, the trailer.
Bytes Parked(const Bytes& data, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes) {
    Bytes out = data;
    while (out.size() % 4)
        out.push_back(0);
    PutU32(&out, crc);
    PutU32(&out, outputBytes);
    PutU32(&out, compressedBytes);
    return out;
}

Bytes Riff(uint8_t type, uint32_t bytes) {
    Bytes out = {'f', 'f', 'v', 'k', type};
    Bytes rest = Pattern(type, bytes);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// A map as the file servers keep it (Stripped); its conversion is stream 1.
Bytes StoredMap() {
    return MapTestClient(MAP_STAGE_STRIP).Bytes();
}

// A packed model that expands: no chunks, or for type 5 the model's image
// (its data offset 16).
Bytes PackedModel(uint8_t type) {
    Bytes out = {'f', 'f', 'v', 'k', type};
    if (type == 5) {
        PutU32(&out, 4003);
        PutU32(&out, 17);
        for (uint32_t v : {1u, 0u, 1u, 16u})
            PutU32(&out, v);
        out.push_back(0x5a);
    }
    return out;
}

Bytes Tagged(const char* tag, uint32_t bytes) {
    Bytes out(tag, tag + 4);
    Bytes rest = Pattern(bytes, bytes);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// A texture as the world sends it (level 0 only), and what its expansion
// to the full chain gives.
Bytes Texture() {
    Coord2u dims = {16, 16};
    uint8_t** bits = GrImageAlloc(GR_FMT_DXT1, &dims, 1, nullptr);
    for (uint32_t i = 0; i < 16 * 8; ++i)
        bits[0][i] = (uint8_t)(i * 37 + (i >> 3));
    TArray<uint8_t> file;
    EXPECT_TRUE(GrImageWriteMemory(&file, u"atex", bits, nullptr, GR_FMT_DXT1, &dims, 1));
    GrImageFree(bits);
    return Bytes(file.Ptr(), file.Term());
}

Bytes Expanded(const Bytes& data) {
    TArray<uint8_t> out;
    EXPECT_TRUE(GrImageExpandAtex((uint32_t)data.size(), data.data(), &out, nullptr));
    return Bytes(out.Ptr(), out.Term());
}

class FillerTest : public FileCliTest {
protected:
    void SetUp() override {
        FileCliTest::SetUp();
        DnBloatSetMapProc(MapBloatFile);
        StartFiller();
    }
    void TearDown() override {
        DnBloatSetMapProc(nullptr);
        if (m_filling)
            StopFiller();
        FcDepFree();
        FcDepFreeSort(m_sort);
        FileCliTest::TearDown();
    }
    void StartFiller() {
        InContext([] { FcArchiveSetClientContext(); });
        FcArchiveStart(Archive());
        SetClientRunning(true);
        m_filling = true;
    }
    void QuitClient() {
        SetClientRunning(false);
        QuitClientContext();
    }
    // A new archive and filler for the next case.
    void FreshFiller() {
        StopFiller();
        CloseArchive();
        OpenArchive(true);
        StartFiller();
    }
    void StopFiller() {
        QuitClient();
        FcArchiveStop();
        m_filling = false;
    }
    uint32_t Check(uint32_t fileId, uint32_t baseId, uint32_t priority = 1, uint32_t* delta = nullptr,
                   uint32_t* pending = nullptr) {
        uint32_t d, p;
        uint32_t present = FcArchiveCheck(&m_sort, priority, fileId, baseId, &d, &p);
        if (delta)
            *delta = d;
        if (pending)
            *pending = p;
        return present;
    }
    // A download in stored form, or compressed against an older content.
    void Download(uint32_t fileId, const Bytes& content, uint32_t deltaBase = 0, const Bytes* old = nullptr,
                  uint32_t crc = 0) {
        Bytes packed = content;
        if (old) {
            packed.resize(content.size());
            uint32_t bytes = 0;
            CmpCompress(packed.data(), &bytes, content.data(), (uint32_t)content.size(), old->data(),
                        (uint32_t)old->size(), 0);
            packed.resize(bytes);
        }
        uint8_t* data = FcDataCopy(packed.data(), (uint32_t)packed.size());
        FcArchiveOnFileData(fileId, deltaBase, crc ? crc : FileCrc(content, fileId), (uint32_t)content.size(),
                            (uint32_t)packed.size(), data);
    }
    bool WaitStored(uint32_t baseId, uint32_t fileId) {
        return PumpUntil([&] { return Links(baseId) == std::make_pair(baseId, fileId) && !FcArchiveFind(fileId); });
    }
    bool Settled() {
        PumpUntil([] { return false; }, 30);
        return true;
    }

    FcDepSort* m_sort = nullptr;
    bool m_filling = false;
};

TEST_F(FillerTest, PresenceKeepsOlderVersionsAsSavedCopiesForDeltas) {
    struct Case {
        const char* name;
        std::vector<uint32_t> files;                       // stored as stream 0
        std::vector<std::pair<uint32_t, uint32_t>> links;  // {link, existing}
        uint32_t present;
        uint32_t delta;
        std::vector<uint32_t> gone;
        std::vector<uint32_t> kept;
    };
    const Case cases[] = {
        {"linked under both ids", {F}, {{B, F}}, 1, 0, {}, {B, F}},
        {"under its file id only", {F}, {}, 0, 0, {}, {F}},
        {"nothing held", {}, {}, 0, 0, {}, {}},
        {"an older version", {OLD}, {{B, OLD}}, 0, OLD, {B, OLD}, {B | S, OLD | S}},
        {"an older saved copy", {OLD}, {{B | S, OLD}, {OLD | S, OLD}}, 0, OLD, {}, {B | S, OLD | S}},
        {"a newer version goes", {F + 5}, {{B, F + 5}}, 0, B, {F + 5}, {B | S}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshFiller();
        for (uint32_t id : c.files)
            Put(id, Pattern(id, 300));
        for (const auto& [link, existing] : c.links)
            Link(link, existing);
        if (!c.links.empty() && c.links[0].first & S)
            ArchiveFileDelete(Archive(), c.files[0]);  // only the saved copy names it
        uint32_t delta = 99, pending = 99;
        EXPECT_EQ(Check(F, B, 1, &delta, &pending), c.present);
        EXPECT_EQ(delta, c.delta);
        EXPECT_EQ(pending, 0u);
        for (uint32_t id : c.gone)
            EXPECT_FALSE(Exists(id)) << id;
        for (uint32_t id : c.kept)
            EXPECT_TRUE(Exists(id)) << id;
        EXPECT_EQ(FcArchiveFind(F) != nullptr, !c.present);
    }
}

TEST_F(FillerTest, AStoredNewVersionReplacesItsSavedCopy) {
    Bytes old = Pattern(3, 4000);
    Bytes content = old;
    for (size_t i = 0; i < content.size(); i += 97)
        content[i] ^= 0x5A;
    Put(OLD, old);
    Link(B, OLD);
    uint32_t delta = 0;
    ASSERT_EQ(Check(F, B, 1, &delta), 0u);
    ASSERT_EQ(delta, OLD);
    Download(F, content, delta, &old);
    ASSERT_TRUE(WaitStored(B, F));
    Bytes stored;
    ASSERT_TRUE(Get(B, &stored));
    EXPECT_TRUE(stored == content);
    EXPECT_FALSE(Exists(OLD | S));
    EXPECT_FALSE(Exists(B | S));
    EXPECT_FALSE(Exists(OLD));
}

// Every download is stored packed where packing pays. A stream that decodes
// without old data is kept as the packed form (the server's stream is what
// lands on disk); content sent stored or as a delta is packed by the archive,
// and what does not pack goes raw.
TEST_F(FillerTest, ADownloadIsStoredPackedWherePackingPays) {
    Bytes content;
    for (uint32_t i = 0; content.size() < 6000; ++i) {
        std::string line = "the filler stores line " + std::to_string(i * 7919 % 1000) + " as it came\n";
        content.insert(content.end(), line.begin(), line.end());
    }
    Bytes noise(6000);
    uint32_t x = 99;
    for (auto& b : noise) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 24);
    }
    Bytes old = content;
    for (size_t i = 0; i < old.size(); i += 61)
        old[i] ^= 0x20;
    // Large downloads, which the archive judges before packing them whole:
    // noise, and noise with a stretch that repeats a 6 KB block.
    Bytes bigNoise(200000);
    for (auto& b : bigNoise) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 24);
    }
    Bytes bigRepeating = bigNoise;
    for (size_t i = 106000; i < 130000; ++i)
        bigRepeating[i] = bigRepeating[i - 6000];
    auto pack = [](const Bytes& source, const Bytes* against) {
        Bytes out(source.size());
        uint32_t bytes = 0;
        CmpCompress(out.data(), &bytes, source.data(), (uint32_t)source.size(), against ? against->data() : nullptr,
                    against ? (uint32_t)against->size() : 0, 0);
        out.resize(bytes);
        return out;
    };
    Bytes own(content.size());
    uint32_t ownExtra = 0;
    const uint32_t ownStored = ArchiveContentPack(content.data(), (uint32_t)content.size(), false, own.data(), &ownExtra);
    ASSERT_EQ(ownExtra, 8u);  // it packs
    ASSERT_LT(ownStored, content.size());
    // A stream the archive would not write itself: the delta method against
    // old data that shares nothing with the content, so that it holds no old
    // copies and decodes without old data.
    Bytes unrelated(content.size(), 0);
    for (size_t k = 0; k < unrelated.size(); ++k)
        unrelated[k] = noise[k % noise.size()];
    const Bytes foreign = pack(content, &unrelated);
    struct Case {
        const char* name;
        const Bytes* content;
        Bytes sent;
        bool delta;
        uint32_t stored;  // the extent's size
        int method;       // of the stream on disk; -1 raw
    };
    const Case cases[] = {
        {"packed by the server", &content, foreign, false, (uint32_t)foreign.size() + 8, 1},
        {"sent stored", &content, content, false, ownStored, 0},
        {"a delta", &content, pack(content, &old), true, ownStored, 0},
        {"noise sent stored", &noise, noise, false, (uint32_t)noise.size(), -1},
        {"200 KB of noise sent stored", &bigNoise, bigNoise, false, (uint32_t)bigNoise.size(), -1},
        {"200 KB of noise repeating in part, sent stored", &bigRepeating, bigRepeating, false,
         (uint32_t)pack(bigRepeating, nullptr).size() + 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshFiller();
        uint32_t delta = 0;
        if (c.delta) {
            Put(OLD, old);
            Link(B, OLD);
        }
        ASSERT_EQ(Check(F, B, 1, &delta), 0u);
        ASSERT_EQ(delta, c.delta ? OLD : 0u);
        uint8_t* data = FcDataCopy(c.sent.data(), (uint32_t)c.sent.size());
        FcArchiveOnFileData(F, delta, FileCrc(*c.content, F), (uint32_t)c.content->size(), (uint32_t)c.sent.size(),
                            data);
        ASSERT_TRUE(WaitStored(B, F));
        Bytes stored;
        ASSERT_TRUE(Get(B, &stored));
        EXPECT_TRUE(stored == *c.content);
        TArray<ArchiveListEntry> list;
        ArchiveListFiles(Archive(), &list);
        uint32_t extent = 0;
        uint64_t offset = 0;
        for (const ArchiveListEntry& entry : list) {
            if (entry.highFileId == F && !entry.stream) {
                extent = entry.bytes;
                offset = entry.offset;
            }
        }
        EXPECT_EQ(extent, c.stored);
        // The stream's method is the top four bits of its fourth byte.
        ASSERT_TRUE(ArchiveWaitSaved(Archive(), 10000));
        Bytes head(4);
        std::ifstream file(ArchivePath(), std::ios::binary);
        file.seekg((std::streamoff)offset);
        ASSERT_TRUE(file.read((char*)head.data(), 4));
        if (c.method < 0) {
            EXPECT_TRUE(head == Bytes(c.content->begin(), c.content->begin() + 4));
        } else {
            EXPECT_EQ(head[3] >> 4, c.method);
        }
    }
}

// A download that does not pack is stored as its own buffer, and the
// buffers come from a pool: one let go by its record must not be handed to
// the next download while the archive still holds it or has yet to write it.
// Downloads of one size, each stored before the next comes, read back from
// memory and from the file.
TEST_F(FillerTest, AStoredDownloadsBufferIsNotReusedWhileTheArchiveHoldsIt) {
    constexpr uint32_t FILES = 12;
    constexpr uint32_t BYTES = 100000;
    std::vector<Bytes> contents;
    uint32_t x = 99;
    for (uint32_t i = 0; i < FILES; ++i) {
        Bytes noise(BYTES);
        for (auto& b : noise) {
            x = x * 1103515245u + 12345u;
            b = (uint8_t)(x >> 24);
        }
        contents.push_back(noise);
        ASSERT_EQ(Check(F + i, B + i, 1), 0u);
        Download(F + i, noise);
        ASSERT_TRUE(WaitStored(B + i, F + i)) << i;
    }
    for (uint32_t i = 0; i < FILES; ++i) {
        Bytes stored;
        ASSERT_TRUE(Get(B + i, &stored)) << i;
        EXPECT_TRUE(stored == contents[i]) << i;
    }
    StopFiller();
    CloseArchive();
    OpenArchive(false);
    StartFiller();
    for (uint32_t i = 0; i < FILES; ++i) {
        Bytes stored;
        ASSERT_TRUE(Get(B + i, &stored)) << i;
        EXPECT_TRUE(stored == contents[i]) << "on disk " << i;
    }
}

// Downloads sent stored are checked and packed on the packing threads while
// the filler is held up (here by the file layer's lock, at its first file);
// what the filler then stores is what it would have made itself, and a wrong
// check found there still refuses the download.
TEST_F(FillerTest, DownloadsPackedAheadAreStoredAsTheFillerWouldStoreThem) {
    Bytes text;
    for (uint32_t i = 0; text.size() < 150000; ++i) {
        std::string line = "line " + std::to_string(i * 7919 % 1000) + " of the packing test\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    Bytes noise = Pattern(31, 120000);
    Bytes repeating = Pattern(32, 200000);
    for (size_t i = 100000; i < 140000; ++i)
        repeating[i] = repeating[i - 7000];
    struct Case {
        const char* name;
        const Bytes* content;
        bool wrongCheck;
    };
    const Case cases[] = {
        {"noise first", &noise, false},   {"text", &text, false},
        {"noise", &noise, false},         {"noise repeating in part", &repeating, false},
        {"small text", &text, false},
        // Last: the passes stop at a record that waits for its file again.
        {"a wrong check", &text, true},
    };
    const uint32_t N = (uint32_t)std::size(cases);
    std::vector<Bytes> sent;
    for (uint32_t i = 0; i < N; ++i) {
        sent.push_back(i == 4 ? Bytes(text.begin(), text.begin() + 3000) : *cases[i].content);
        ASSERT_EQ(Check(F + i, B + i, 1), 0u);
    }
    const uint32_t before = FcArchivePackedAhead();
    {
        FileLayerScope hold;
        for (uint32_t i = 0; i < N; ++i)
            Download(F + i, sent[i], 0, nullptr, cases[i].wrongCheck ? FileCrc(sent[i], F + i) ^ 1 : 0);
        // The filler may take the first back before a packing thread does.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (FcArchivePackedAhead() - before < N - 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_GE(FcArchivePackedAhead() - before, N - 1);
    }
    ASSERT_TRUE(PumpUntil([] { return LoggedContaining("download corrupt") == 1; }));
    std::vector<std::pair<uint64_t, Bytes>> extents;  // where each stored form lies
    for (uint32_t i = 0; i < N; ++i) {
        SCOPED_TRACE(cases[i].name);
        if (cases[i].wrongCheck) {
            EXPECT_TRUE(FcArchiveFind(F + i));
            EXPECT_FALSE(Exists(B + i));
            continue;
        }
        ASSERT_TRUE(WaitStored(B + i, F + i));
        Bytes stored;
        ASSERT_TRUE(Get(B + i, &stored));
        EXPECT_TRUE(stored == sent[i]);
        Bytes own(sent[i].size());
        uint32_t extra = 0;
        const uint32_t expected = ArchiveContentPack(sent[i].data(), (uint32_t)sent[i].size(), false, own.data(), &extra);
        TArray<ArchiveListEntry> list;
        ArchiveListFiles(Archive(), &list);
        uint32_t extent = 0;
        for (const ArchiveListEntry& entry : list) {
            if (entry.highFileId == F + i && !entry.stream) {
                extent = entry.bytes;
                own.resize(expected);
                extents.push_back({entry.offset, own});
            }
        }
        EXPECT_EQ(extent, expected);
    }
    // On the disk, byte for byte what the filler would have written.
    StopFiller();
    CloseArchive();
    std::ifstream disk(ArchivePath(), std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(disk)), std::istreambuf_iterator<char>());
    ASSERT_EQ(extents.size(), N - 1);
    for (const auto& [offset, expected] : extents) {
        ASSERT_LE(offset + expected.size(), file.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + (ptrdiff_t)offset)) << offset;
    }
    OpenArchive(false);
    StartFiller();
}

// A program may end without stopping the filler (a fuzzer does): the packing
// threads then still wait for work. The exit neither hangs on them nor finds
// them still running, which it reports as a deadlock after its time limit.
using FillerDeathTest = FillerTest;

TEST_F(FillerDeathTest, AnExitWithThePackingThreadsWaitingEndsCleanly) {
    EXPECT_EXIT(
        {
            if (Check(F, B, 1) != 0)
                _exit(2);
            Download(F, Pattern(3, 100000));
            if (!WaitStored(B, F))
                _exit(3);
            ThreadsSetDeadlockReport([](const char*) { _exit(4); });
            // A bound on a hang: a hung exit ends by the signal, not with 0.
            alarm(30);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FillerTest, ADownloadBelowTheThresholdIsParkedAndSurvivesARestart) {
    FcArchiveSetThreshold(2, false);
    ASSERT_EQ(Check(F, B, 1), 0u);
    Bytes content = Pattern(8, 2500);
    Download(F, content);
    EXPECT_TRUE(Exists(F, FC_STREAM_PARKED));
    uint32_t delta, pending;
    Check(F, B, 1, &delta, &pending);
    EXPECT_EQ(pending, 1u);
    StopFiller();
    CloseArchive();
    OpenArchive(false);
    StartFiller();
    ASSERT_EQ(Check(F, B, 1, &delta, &pending), 0u);
    EXPECT_EQ(pending, 1u);
    ASSERT_TRUE(WaitStored(B, F));
    Bytes stored;
    ASSERT_TRUE(Get(B, &stored));
    EXPECT_TRUE(stored == content);
    EXPECT_FALSE(Exists(F, FC_STREAM_PARKED));
}

TEST_F(FillerTest, AParkedDownloadThatDoesNotHoldIsDroppedAndReported) {
    Bytes data = Pattern(4, 40);
    uint32_t crc = FileCrc(data, F);
    struct Case {
        const char* name;
        Bytes parked;
        bool stored;
    };
    const Case cases[] = {
        {"whole", Parked(data, crc, 40, 0), true},
        {"the trailer alone", Parked({}, crc, 40, 0), false},
        {"shorter than its trailer says", Parked(Bytes(data.begin(), data.begin() + 20), crc, 40, 0), false},
        {"nothing held", Parked(data, crc, 0, 0), false},
        {"compressed above its output", Parked(data, crc, 30, 40), false},
        {"output over the limit", Parked(data, crc, 0x3F00001, 40), false},
        {"a wrong check", Parked(data, crc ^ 1, 40, 40), false},
        {"unpacked already, with a wrong check", Parked(data, crc ^ 1, 40, 0), false},
        {"unpacked already, shorter than its check", Parked(data, crc, 39, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshFiller();
        ClearLog();
        Put(F, c.parked, FC_STREAM_PARKED, true);
        uint32_t delta, pending;
        ASSERT_EQ(Check(F, B, 1, &delta, &pending), 0u);
        EXPECT_EQ(pending, 1u);
        if (c.stored) {
            EXPECT_TRUE(WaitStored(B, F));
            continue;
        }
        ASSERT_TRUE(PumpUntil([] { return LoggedContaining(":0x2711: ") > 0; }));
        Settled();
        EXPECT_FALSE(Exists(B));
        // The record waits for the file again, which is then stored.
        Check(F, B, 1, &delta, &pending);
        EXPECT_EQ(pending, 0u);
        Download(F, data);
        EXPECT_TRUE(WaitStored(B, F));
        EXPECT_FALSE(Exists(F, FC_STREAM_PARKED));
    }
}

TEST_F(FillerTest, AWrongCheckWaitsForTheFileAgain) {
    Bytes content = Pattern(9, 700);
    ASSERT_EQ(Check(F, B), 0u);
    Download(F, content, 0, nullptr, FileCrc(content, F) ^ 0x100);
    // The worker logs the report a moment after the check's line.
    ASSERT_TRUE(PumpUntil(
        [] { return LoggedContaining("CRC mismatch") == 1 && LoggedContaining("download corrupt") > 0; }));
    EXPECT_EQ(LoggedContaining("download corrupt"), 1);
    EXPECT_TRUE(FcArchiveFind(F));
    EXPECT_FALSE(Exists(B));
    Download(F, content);
    EXPECT_TRUE(WaitStored(B, F));
}

TEST_F(FillerTest, EachKindOfFileIsConvertedWhereItMustBe) {
    struct Case {
        const char* name;
        Bytes content;
        int extra;        // bytes the conversion adds; -1: refused
        uint32_t model;   // 1: the model's full and collision forms stored;
                          // the other converters: their calls
        uint32_t map;     // 1: the map's client copy (stream 1) stored
    };
    const Bytes texture = Texture();
    const Case cases[] = {
        {"plain", Pattern(1, 100), 0, 0, 0},
        {"three bytes", Pattern(1, 3), 0, 0, 0},
        {"an image", texture, (int)(Expanded(texture).size() - texture.size()), 0, 0},
        // No tile the terrain can read: stored as received.
        {"a terrain tile", Tagged("ATTX", 64), 0, 0, 0},
        {"a model", PackedModel(2), 0, 1, 0},
        {"another model", PackedModel(5), 0, 1, 0},
        {"a map", StoredMap(), 0, 0, 1},
        {"container type 8", Riff(8, 50), 0, 0, 0},
        {"a server map", Riff(1, 50), -1, 0, 0},
        {"an unknown container", Riff(7, 50), -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused file waits for its download again and holds up the
        // queue: every case starts afresh.
        FreshFiller();
        ClearLog();
        // Models expand into the program's archive (the default one until
        // it is closed).
        ArchiveSetDefault(ArchiveHandle());
        uint32_t fileId = F, baseId = B;
        ASSERT_EQ(Check(fileId, baseId), 0u);
        Download(fileId, c.content);
        if (c.extra < 0) {
            ASSERT_TRUE(PumpUntil([] { return LoggedContaining("conversion failed") == 1; }));
            EXPECT_EQ(LoggedContaining("refused"), 1);
            EXPECT_FALSE(Exists(baseId));
        } else {
            ASSERT_TRUE(WaitStored(baseId, fileId));
            Bytes stored;
            ASSERT_TRUE(Get(baseId, &stored));
            EXPECT_EQ(stored.size(), c.content.size() + c.extra);
            EXPECT_TRUE(std::equal(c.content.begin(), c.content.end(), stored.begin()));
        }
        EXPECT_EQ(Exists(fileId, 2) && Exists(fileId, 11), c.model != 0);
        // Stream 1: the second model's image, or the map's client copy.
        EXPECT_EQ(Exists(fileId, 1), (c.model && c.content[4] == 5) || c.map != 0);
    }
}

TEST_F(FillerTest, WhileIncrementalMapsWaitAndStepwiseConversionsTakeSeveralPasses) {
    FcArchiveSetThreshold(0, true);
    const Bytes texture = Texture();
    ASSERT_EQ(Check(F, B), 0u);
    Download(F, texture);
    // Incremental passes come a millisecond apart.
    ASSERT_TRUE(PumpUntil([] { return !FcArchiveFind(F); }));
    EXPECT_EQ(Links(B), std::make_pair(B, F));
    Bytes stored;
    ASSERT_TRUE(Get(B, &stored));
    EXPECT_EQ(stored, Expanded(texture));
    ASSERT_EQ(Check(F + 1, B + 1), 0u);
    Download(F + 1, StoredMap());
    Settled();
    EXPECT_FALSE(Exists(F + 1, 1));
    EXPECT_FALSE(Exists(B + 1));
    FcArchiveSetThreshold(0, false);
    ASSERT_TRUE(WaitStored(B + 1, F + 1));
    EXPECT_TRUE(Exists(F + 1, 1));
}

TEST_F(FillerTest, AMapWaitingForTheClientContextIsParkedWhenItQuits) {
    ASSERT_EQ(Check(F, B), 0u);
    SetClientRunning(false);  // nobody lets the filler work in the client context
    Download(F, StoredMap());
    // The background hands it to the client context's queue.
    ASSERT_TRUE(PumpUntil([] { return FcArchiveQueueOf(F) == 0; }));
    Settled();
    EXPECT_FALSE(Exists(F, 1));
    QuitClient();
    EXPECT_TRUE(Exists(F, FC_STREAM_PARKED));
    EXPECT_FALSE(FcArchiveFind(F));
    FcArchiveStop();
    m_filling = false;
}

TEST_F(FillerTest, RaisingAFileRaisesWhatItNeedsAndLoweredWorkBlocksNothingLater) {
    Bytes table = Table({{F, B, B + 1}, {F + 1, B + 1}, {F + 2, B + 2}});
    ASSERT_EQ(FcDepLoad((uint32_t)table.size(), table.data()), FCDEP_OK);
    ASSERT_EQ(Check(F + 1, B + 1, 0), 0u);
    ASSERT_EQ(Check(F, B, 0), 0u);
    EXPECT_EQ(FcArchiveFind(F + 1)->priority, 0u);
    Check(F, B, 2);
    EXPECT_EQ(FcArchiveFind(F)->priority, 2u);
    EXPECT_EQ(FcArchiveFind(F + 1)->priority, 2u);
    // Cancelled work goes to priority 0 behind everything later: a new file
    // of priority 2 is stored while the threshold keeps the old ones back.
    FcArchiveLowerAll();
    FcArchiveSetThreshold(2, false);
    ASSERT_EQ(Check(F + 2, B + 2, 2), 0u);
    Download(F + 2, Pattern(2, 10));
    ASSERT_TRUE(WaitStored(B + 2, F + 2));
    Download(F, Pattern(1, 10));
    EXPECT_TRUE(Exists(F, FC_STREAM_PARKED));
}

TEST_F(FillerTest, ANewTableTurnsContentItNamesOtherwiseIntoSavedCopies) {
    // Content of base ids above 8191 whose table file id changed.
    Put(OLD, Pattern(1, 30));
    Link(B, OLD);
    Put(F + 1, Pattern(2, 30));
    Link(B + 1, F + 1);
    Put(4100, Pattern(3, 30));  // a low id: never touched
    Link(4099, 4100);
    Bytes table = Table({{F, B}, {F + 1, B + 1}, {4200, 4099}});
    ASSERT_EQ(FcDepLoad((uint32_t)table.size(), table.data()), FCDEP_OK);
    FcArchiveMarkStale();
    EXPECT_FALSE(Exists(B));
    EXPECT_FALSE(Exists(OLD));
    EXPECT_EQ(Links(B | S), std::make_pair(B | S, OLD | S));
    EXPECT_EQ(Links(B + 1), std::make_pair(B + 1, F + 1));
    EXPECT_EQ(Links(4099), std::make_pair(4099u, 4100u));
}

TEST_F(FillerTest, ADownloadNobodyWaitsForIsFreedAndLogged) {
    Download(F, Pattern(1, 10));
    EXPECT_EQ(LoggedContaining("download refused"), 1);
    ASSERT_EQ(Check(F, B), 0u);
    Download(F, Pattern(1, 10));
    Download(F, Pattern(1, 10));  // a second copy while the first is held
    EXPECT_TRUE(WaitStored(B, F));
    EXPECT_EQ(LoggedContaining("download refused"), 2);
}

}  // namespace
