/*
 * Runs packed skeletons through MdlDecompSkeleton and checks the full chunk by loading it with
 * ModelSkelRead. A test alters a default PackedSkel, and Expand builds it, does both steps and
 * hands back the loaded ModelSkel with the MdlSkelResult. The ModelCombine fixture adds animation
 * files in a temporary directory, so that a model whose chunk 3005 lists them takes over their
 * sequences. There the tests check the order, owner and events of the merged sequences, and that
 * unsuitable files are skipped with a log line while the model still expands.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/model/mdldecompskel.h"
#include "engine/model/mdlfile.h"
#include "engine/model/tests/mdltestlog.h"
#include "engine/model/tests/mdltestpacked.h"
#include "engine/model/tests/mdltestwrite.h"

namespace {

// False means that the expansion or the reader refused the data. Only a reader error is also
// recorded as a failure here, so callers have to assert on the result. packed is the model's
// container, which holds the list of animation files; with null nothing is combined.
bool Expand(const PackedSkel& p, ModelSkel* skel, MdlSkelResult* result, HRiff packed = nullptr,
            const char16_t* name = u"model") {
    std::vector<uint8_t> bytes = p.Build();
    std::vector<uint8_t> full;
    if (!MdlDecompSkeleton(bytes.data(), bytes.size(), name, packed, &full, result))
        return false;
    ModelSkelClear(skel);
    // Sound and spawn records refer to these lists by index, so the lists must cover what the
    // tests use: sound names 0 to 2 and spawn names 0 and 1. lineageNames gets one slot per
    // combined file.
    skel->soundNames = {u"a", u"b", u"c"};
    skel->spawnNames = {u"x", u"y"};
    skel->lineageNames.resize(result->combinedCount);
    uint32_t code = ModelSkelRead(skel, full.data(), full.size());
    EXPECT_EQ(code, 0u);
    return code == 0;
}

TEST(ModelDecompSkel, ExpandsToAFullChunkTheReaderAccepts) {
    PackedSkel p;
    p.spawnSkips = {0, 1};
    p.spawnNames = {1, 0};
    // The five bytes are one key: the little-endian time 1, then the value 9.
    p.curves5 = {{0x55, {1, 0, 0, 0, 9}}};
    ModelSkel s;
    MdlSkelResult r;
    ASSERT_TRUE(Expand(p, &s, &r));
    EXPECT_EQ(r.classFlags, 0x4u);
    EXPECT_EQ(r.cylinderCount, 1u);
    EXPECT_EQ(r.cylinders.size(), 16u);
    EXPECT_EQ(r.combinedCount, 0u);
    ASSERT_EQ(s.tracks.size(), 1u);
    const ModelTrack& t = s.tracks[0];
    EXPECT_EQ(t.translationTimes, (std::vector<int32_t>{0, 100, 250}));
    // A key has three floats, so index 3 is the first component of the second key.
    EXPECT_EQ(t.translations[3], 1.0f);
    EXPECT_EQ(t.rotationTimes, (std::vector<int32_t>{0, 50}));
    ASSERT_EQ(t.rotations.size(), 8u);
    // Two keys of four floats each; the tolerances leave room for rounding in the packed
    // rotations.
    EXPECT_NEAR(t.rotations[3], 1.0f, 1e-4);
    EXPECT_NEAR(t.rotations[0] * t.rotations[0] + t.rotations[1] * t.rotations[1] +
                    t.rotations[2] * t.rotations[2] + t.rotations[3] * t.rotations[3],
                1.0f, 1e-3);
    EXPECT_EQ(t.pivot[2], 3.0f);
    // Sequences: the loop offset and value swap places.
    ASSERT_EQ(s.sequences.size(), 2u);
    EXPECT_EQ(s.sequences[1].animId, 9u);
    EXPECT_EQ(s.sequences[1].loopOffset, 33u);
    EXPECT_EQ(s.sequences[1].value, 1.5f);
    EXPECT_EQ(s.sequences[1].firstEvent, 1);
    EXPECT_EQ(s.eventKinds, (std::vector<uint8_t>{1, 2}));
    ASSERT_EQ(s.spawns.size(), 2u);
    EXPECT_EQ(s.spawns[0].time, 0x7FFFFFFF);
    EXPECT_EQ(s.spawns[1].skip, 1u);
    EXPECT_EQ(s.spawns[0].nameIndex, 1u);
    ASSERT_EQ(s.curves5.size(), 1u);
    EXPECT_EQ(s.curves5[0].times, (std::vector<int32_t>{1}));
    EXPECT_EQ(s.curves5[0].values, (std::vector<uint8_t>{9}));
    EXPECT_EQ(s.cylinders[0].top, 90.0f);
}

TEST(ModelDecompSkel, SoundsResolveAgainstTheirSequences) {
    PackedSkel p;
    p.seqs = {{7, 0, 1000, 0, 0}, {7, 0, 2000, 0, 0}, {9, 0, 500, 0, 0}};
    // Each entry is time, animation, ordinal and name. The sequence is the animation's first index
    // plus the ordinal, and it counts only if the sequence found there has the same animation: 7
    // with ordinal 1 gives 0 + 1 = 1, while ordinal 2 gives 2, which belongs to animation 9.
    p.sounds = {{300, 9, 0, 0}, {200, 7, 1, 1}, {-5, 7, 1, 2}, {77, 0xD3BDF2C9, 4, 1}, {1, 7, 2, 0}, {1, 8, 0, 0}};
    // Both sound layouts have to give the same result.
    for (bool wide : {true, false}) {
        p.wideSounds = wide;
        LogCapture log;
        ModelSkel s;
        MdlSkelResult r;
        ASSERT_TRUE(Expand(p, &s, &r));
        // Ordinal 2 of animation 7 lands on animation 9: dropped, as is the
        // sound of animation 8.
        EXPECT_TRUE(LoggedContaining("Model (model): Sound effect missing sequence 7:2")) << LoggedAll();
        EXPECT_TRUE(LoggedContaining("Sound effect missing sequence 8:0")) << LoggedAll();
        ASSERT_EQ(s.sounds.size(), 4u);
        // The result is sorted by sequence and then by time, so -5 precedes 200 although it was
        // given later. The sound of 0xD3BDF2C9 is kept although no sequence has that number: it
        // gets sequence 0x10000, which puts it last, and its time of 77 becomes 0.
        const uint32_t seq[] = {1, 1, 2, 0x10000};
        const int32_t time[] = {-5, 200, 300, 0};
        const uint32_t name[] = {2, 1, 0, 1};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(s.sounds[i].sequence, seq[i]) << i;
            EXPECT_EQ(s.sounds[i].time, time[i]) << i;
            EXPECT_EQ(s.sounds[i].nameIndex, name[i]) << i;
            EXPECT_EQ(s.sounds[i].pos[2], 3);
        }
        EXPECT_EQ(s.sequenceSounds.size(), 1u);
    }
}

TEST(ModelDecompSkel, ShortAndBrokenChunks) {
    std::vector<uint8_t> full;
    MdlSkelResult r;
    // Four bytes, or none, count as a skeleton with nothing in it: success with empty output, not
    // an error.
    uint8_t four[4] = {38, 0, 0, 0};
    EXPECT_TRUE(MdlDecompSkeleton(four, 4, u"m", nullptr, &full, &r));
    EXPECT_TRUE(full.empty());
    EXPECT_TRUE(MdlDecompSkeleton(nullptr, 0, u"m", nullptr, &full, &r));
    std::vector<uint8_t> good = PackedSkel().Build();
    // The first cut ends one byte before offset 44, from which the track count further down is
    // reached; the second loses only the last byte.
    for (size_t cut : {(size_t)43, good.size() - 1}) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + cut);
        EXPECT_FALSE(MdlDecompSkeleton(bytes.data(), bytes.size(), u"m", nullptr, &full, &r)) << cut;
    }
    // Decreasing key times break the delta-of-delta stream.
    PackedSkel p;
    // The steps between these keys are 100 and then -50.
    p.translationTimes = {0, 100, 50};
    std::vector<uint8_t> bytes = p.Build();
    LogCapture log;
    EXPECT_FALSE(MdlDecompSkeleton(bytes.data(), bytes.size(), u"m", nullptr, &full, &r));
    EXPECT_TRUE(LoggedContaining("decomp error"));
    // A huge track count is refused before anything is reserved.
    bytes = PackedSkel().Build();
    // Setting the lowest and highest byte of the little-endian count makes it at least 0x7F0000FF,
    // over two thousand million tracks, far more than the chunk has data for.
    bytes[44 + 16] = 0xFF;
    bytes[44 + 19] = 0x7F;
    EXPECT_FALSE(MdlDecompSkeleton(bytes.data(), bytes.size(), u"m", nullptr, &full, &r));
}

// Animation files on disk beside the model.
class ModelCombine : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
        char tmpl[] = "/tmp/tqmodelcombineXXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        m_dir = tmpl;
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so the files have to go first.
        for (const std::string& f : m_files)
            unlink(f.c_str());
        rmdir(m_dir.c_str());
    }
    std::u16string Path(const std::string& name) {
        std::string p = m_dir + "/" + name;
        // Widening char by char is right only for ASCII, which the names used here are.
        return std::u16string(p.begin(), p.end());
    }
    // A disk animation file: its full skeleton (4001) and its own list of
    // further files (3005).
    void WriteAnim(const std::string& name, const PackedSkel& p, const std::vector<std::u16string>& list) {
        // With a null container nothing is combined into the file at this point. Its own list is
        // stored next to the skeleton, for the model's expansion to follow later.
        std::vector<uint8_t> packed = p.Build(), full;
        MdlSkelResult r;
        ASSERT_TRUE(MdlDecompSkeleton(packed.data(), packed.size(), u"anim", nullptr, &full, &r));
        TestContainer c;
        c.Chunk(4001, full);
        // A file without further names has no 3005 chunk at all, rather than an empty one.
        if (!list.empty())
            c.Chunk(3005, NameList(list));
        std::vector<uint8_t> bytes = c.Build();
        std::string p8 = m_dir + "/" + name;
        FILE* f = fopen(p8.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        // TearDown deletes just what is recorded here; a file left out would keep the directory
        // from being removed.
        m_files.push_back(p8);
    }
    static std::vector<uint8_t> NameList(const std::vector<std::u16string>& names) {
        TestBytes b;
        b.U32(1).U32((uint32_t)names.size());
        for (const auto& n : names)
            b.Wide(n);
        return b.b;
    }
    bool ExpandModel(const PackedSkel& p, const std::vector<std::u16string>& list, ModelSkel* s, MdlSkelResult* r) {
        std::vector<uint8_t> container = TestContainer().Chunk(3005, NameList(list)).Build();
        // The riff is opened over the container's own bytes, so the vector has to outlive the
        // handle, which is closed before the return.
        HRiff riff = RiffOpenMemory(RIFF_OPEN_IN_PLACE, (uint32_t)container.size(), container.data());
        // No model.mdl is written to disk. Its path only tells in which directory the listed files
        // are to be found.
        std::u16string model = Path("model.mdl");
        bool ok = Expand(p, s, r, riff, model.c_str());
        HandleClose(riff);
        return ok;
    }
    std::string m_dir;
    std::vector<std::string> m_files;
};

// Splits little-endian UTF-16 text at its zero terminators. Each terminator opens a new string, so
// "a", 0, "b", 0 first gives "a", "b" and an empty one.
std::vector<std::u16string> Names(const std::vector<uint8_t>& bytes) {
    std::vector<std::u16string> out(1);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t c = (char16_t)(bytes[i] | (bytes[i + 1] << 8));
        if (c)
            out.back().push_back(c);
        else
            out.emplace_back();
    }
    // Drops the string opened by the last terminator; for empty input this is the initial one, and
    // the result is empty.
    out.pop_back();
    return out;
}

// The model lists only anim1, and anim2 joins through anim1's list. The two files name each other
// and anim2 names itself, so following the lists ends only because a file already taking part is
// not taken again.
TEST_F(ModelCombine, OwnSequencesWinAndFilesChainWithoutRepeats) {
    PackedSkel anim1;
    anim1.seqs = {{7, 0, 99, 0, 1}, {8, 5, 6, 1, 2}};
    anim1.eventTimes = {111, 222};
    PackedSkel anim2;
    anim2.seqs = {{3, 1, 2, 0, 0}};
    WriteAnim("anim1", anim1, {u"anim2"});
    WriteAnim("anim2", anim2, {u"anim1", u"anim2"});  // both already taking part
    PackedSkel model;
    model.seqs = {{7, 0, 1000, 0, 1}, {9, 0, 500, 1, 2}};
    LogCapture log;
    ModelSkel s;
    MdlSkelResult r;
    ASSERT_TRUE(ExpandModel(model, {u"anim1"}, &s, &r));
    EXPECT_EQ(r.combinedCount, 2u);
    EXPECT_EQ(Names(r.combinedNames), (std::vector<std::u16string>{u".\\anim1", u".\\anim2"}));
    ASSERT_EQ(s.sequences.size(), 4u);
    // Sequences are merged in order of animation number. Owner 0 is the model and owner n the n-th
    // combined file; 7 exists in both the model and anim1, and the model's stays, as its end of
    // 1000 instead of 99 shows.
    const uint32_t ids[] = {3, 7, 8, 9};
    const uint8_t owners[] = {2, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.sequences[i].animId, ids[i]) << i;
        EXPECT_EQ(s.sequences[i].owner, owners[i]) << i;
    }
    EXPECT_EQ(s.sequences[1].end, 1000u);  // the model's own 7
    // Events follow their sequences: 7 takes the model's first, 8 the file's
    // second, 9 the model's second.
    ASSERT_EQ(s.eventTimes.size(), 3u);
    // Animation 3 has no events, so 7 takes slot 0 and 8 takes slot 1. The range 1 to 2 in anim1
    // selects 222, and the loaded time is that number times 0.00001.
    EXPECT_FLOAT_EQ(s.eventTimes[1], 222 * 0.00001f);
    EXPECT_EQ(s.sequences[2].firstEvent, 1);
    EXPECT_EQ(s.sequences[2].endEvent, 2);
    EXPECT_TRUE(LoggedContaining("is already combined")) << LoggedAll();
}

// Four of the five listed files cannot be used, and the good one comes last, so it is reached only
// if each failure lets the loop go on.
TEST_F(ModelCombine, MismatchedOrMissingFilesAreSkipped) {
    PackedSkel twoTracks;
    twoTracks.tracks = 2;
    WriteAnim("two", twoTracks, {});
    PackedSkel otherSig;
    otherSig.sig16 = 0x99;
    WriteAnim("sig", otherSig, {});
    PackedSkel good;
    good.seqs = {{5, 0, 1, 0, 0}};
    WriteAnim("good", good, {});
    PackedSkel model;
    LogCapture log;
    ModelSkel s;
    MdlSkelResult r;
    ASSERT_TRUE(ExpandModel(model, {u"two", u"missing", u"sig", u"/abs/anim", u"good"}, &s, &r));
    EXPECT_TRUE(LoggedContaining("MdlBloat: Animation counts differ"));
    EXPECT_TRUE(LoggedContaining("MdlBloat: Vis signatures differ"));
    EXPECT_TRUE(LoggedContaining("MdlBloat: unable to find anim file"));
    EXPECT_TRUE(LoggedContaining("failed to combine skeleton /abs/anim")) << LoggedAll();
    // Counts the lines, so that a file reported twice or not at all is noticed.
    int failed = 0;
    for (const std::string& line : s_logged)
        failed += line.find("failed to combine skeleton") != std::string::npos;
    EXPECT_EQ(failed, 4) << LoggedAll();
    EXPECT_TRUE(LoggedContaining("tqmodelcombine")) << LoggedAll();
    EXPECT_EQ(r.combinedCount, 1u);
    // The model's two default sequences and the file's animation 5, which sorts first.
    ASSERT_EQ(s.sequences.size(), 3u);
    EXPECT_EQ(s.sequences[0].animId, 5u);
    // The owner is 1 although the file is fifth in the list, since only files that were really
    // combined are numbered.
    EXPECT_EQ(s.sequences[0].owner, 1);
}

}  // namespace
