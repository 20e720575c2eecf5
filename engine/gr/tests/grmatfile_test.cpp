// Material files: reading by name (deferred, once per file), the check
// against the caller's textures and transforms, malformed files falling back
// to an invalid material, the layer description as stages, and up-call 26.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/exetime.h"
#include "base/rtl/log.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmatfileint.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/tests/grtest.h"

namespace {

// Holds the lines the log has sent since SetUp or the last clear. Tests that run several cases
// clear it before each one, so that a message found there belongs to the current case.
std::vector<std::u16string> s_logged;

// Keeps a copy of the text and ignores the first argument, so the checks below look at wording
// alone. SetUp and TearDown must pass this same function to install and remove it.
void Capture(int, const char16_t* text) {
    s_logged.emplace_back(text);
}

bool Logged(const std::u16string& part) {
    for (const auto& line : s_logged) {
        if (line.find(part) != std::u16string::npos)
            return true;
    }
    return false;
}

// Counts lines, not occurrences: a line that holds the part twice still adds 1. The total runs
// since the last clear, which lets a test tell a repeated message from one that was held back.
uint32_t Count(const std::u16string& part) {
    uint32_t n = 0;
    for (const auto& line : s_logged)
        n += line.find(part) != std::u16string::npos;
    return n;
}

// The check's messages are limited to one per text and line in 10 s: each
// test starts a minute after the last, far from the host's clock, so that
// no earlier test or run can hold back a message it expects.
std::atomic<uint32_t> s_clock{0x40000000};

// Replaces the host's clock while a test runs. The unit is the millisecond, so time stands still
// until a test adds to s_clock.
uint32_t MatFileClock() {
    return s_clock.load();
}

using Bytes = std::vector<uint8_t>;

// Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void Put32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b->push_back((uint8_t)(v >> (8 * i)));
}

// Builds the four id characters, a 32-bit size and the data. The size counts the data alone,
// without these 8 bytes. sizeChange alters only the size written, never the data: 24 bytes with a
// change of 1 claim to be 25, which makes a chunk that runs past the end of its file.
Bytes Chunk(const char* id, const Bytes& data, int64_t sizeChange = 0) {
    Bytes b(id, id + 4);
    Put32(&b, (uint32_t)((int64_t)data.size() + sizeChange));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The defaults describe a file that passes the check with two textures and no transforms, so a
// test sets only the field it is about.
struct Header {
    uint8_t texArrayRange = 1, textureCount = 2, texTransformRange = 0, sortClass = 0;
    uint16_t bits = 0, cubeMask = 0;
    uint32_t masks[4] = {0x1, 0x1, 0x3, 0x3};
};

// Writes field by field, so padding in the struct can't reach the file: four single bytes, two
// 16-bit values low byte first and four masks give 8 + 16 = 24 bytes.
Bytes Grmt(const Header& h) {
    Bytes b = {h.texArrayRange, h.textureCount, h.texTransformRange, h.sortClass, (uint8_t)h.bits,
               (uint8_t)(h.bits >> 8), (uint8_t)h.cubeMask, (uint8_t)(h.cubeMask >> 8)};
    for (uint32_t m : h.masks)
        Put32(&b, m);
    return Chunk("GRMT", b);
}

// One layer as a row; Grsn writes the rows out as columns. slot indexes the caller's textures and
// transform the caller's transform list, where 0xFFFFFFFF means no transform.
struct Layer {
    uint32_t op;
    int32_t texArray;
    uint32_t transform, flags, slot;
};

// Five arrays after the six header words, each offset measured from its own
// field.
Bytes Grsn(const std::vector<Layer>& layers, int32_t shiftSlots = 0) {
    uint32_t n = (uint32_t)layers.size();
    Bytes b;
    Put32(&b, n);
    for (uint32_t a = 0; a < 5; ++a) {
        // With two layers, array 0 has its field at 4 and starts at 24, so 20 is written; array 4
        // has its field at 20 and starts at 56, so 36 is written. shiftSlots moves only this last
        // offset: a shift of 8 puts the slots at 64, just past the 64 bytes of data, and with one
        // layer a shift of -200 puts them before the chunk's start.
        int32_t field = 4 + 4 * (int32_t)a;
        int32_t start = 24 + 4 * (int32_t)(a * n);
        Put32(&b, (uint32_t)(start - field + (a == 4 ? shiftSlots : 0)));
    }
    for (const Layer& l : layers)
        Put32(&b, l.op);
    for (const Layer& l : layers)
        Put32(&b, (uint32_t)l.texArray);
    for (const Layer& l : layers)
        Put32(&b, l.transform);
    for (const Layer& l : layers)
        Put32(&b, l.flags);
    for (const Layer& l : layers)
        Put32(&b, l.slot);
    return Chunk("GRSN", b);
}

// Puts the chunks one after another in the order given, without padding, behind the 8 bytes of
// signature and version. Tests rely on that order when they place two chunks with the same id.
Bytes File(std::initializer_list<Bytes> chunks, uint32_t version = 4) {
    Bytes b = {'A', 'M', 'A', 'T'};
    Put32(&b, version);
    for (const Bytes& c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    return b;
}

// The second layer names transform 0, so a material using these layers needs at least one entry in
// its transform list to pass the check.
const std::vector<Layer> TWO_LAYERS = {{0, 0, 0xFFFFFFFF, 0, 0}, {12, 1, 0, 0x400, 1}};

class GrMatFile : public GrTest {
protected:
    // Three textures, so that tests can form different pairs and with them different materials on
    // the same file.
    std::vector<HGrTexture> textures;
    std::filesystem::path dir;

    // The clock moves on before it becomes the time source, and the sink goes in last, after the
    // list is emptied, so a test starts with no captured messages.
    void SetUp() override {
        GrTest::SetUp();
        for (int i = 0; i < 3; ++i)
            textures.push_back(TestTextureCreate());
        // The random suffix keeps test processes that run at the same time out of each other's
        // files.
        dir = std::filesystem::temp_directory_path() / ("tqmatfile-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        s_clock += 60000;
        ExeTimeSetSource(MatFileClock);
        s_logged.clear();
        LogSinkInstall(Capture);
    }
    // s_clock is not set back here: the next test has to start later than this one ended. Tests
    // close their own materials and devices before this point, while the textures are still open.
    void TearDown() override {
        LogSinkRemove(Capture);
        ExeTimeSetSource(nullptr);
        for (HGrTexture t : textures)
            HandleClose(t);
        std::filesystem::remove_all(dir);
        GrTest::TearDown();
    }
    // The stream is a temporary, so it is flushed and closed at the end of its statement, before
    // the caller can load the file. The path is widened character by character, which suits ASCII
    // paths.
    std::u16string Write(const std::string& name, const Bytes& bytes) {
        std::ofstream((dir / name).string(), std::ios::binary).write((const char*)bytes.data(), bytes.size());
        std::string p = (dir / name).string();
        return std::u16string(p.begin(), p.end());
    }
    // textureCount may be at most 3, the number of textures the fixture owns. An empty transform
    // list goes in with count 0, for which a null pointer is accepted too.
    HGrMaterial Memory(const Bytes& bytes, uint32_t textureCount = 2, std::vector<uint32_t> transforms = {}) {
        return GrMaterialCreateFromMemory((uint32_t)bytes.size(), bytes.data(), textureCount, textures.data(),
                                          (uint32_t)transforms.size(), transforms.data(), 0);
    }
    static CIGrMaterial* M(HGrMaterial material) { return IGrMaterialFromHandle(material); }
};

TEST_F(GrMatFile, FilesByNameAreReadOnceAndChecked) {
    Header h;
    h.sortClass = 4;
    h.bits = 0x80 | 0x20;
    h.texTransformRange = 1;
    Bytes dx9s = Chunk("DX9S", Bytes(24, 0));
    // Chunks in any order; the first "GRMT" counts.
    Header later;
    later.texArrayRange = 9;
    std::u16string path = Write("ground.amat", File({dx9s, Grsn(TWO_LAYERS), Grmt(h), Grmt(later)}));
    const uint32_t transforms[1] = {5};
    // Both loads name one file and one collage but differ in creation flags, so they share the
    // file's entry and still get separate shaders.
    HGrMaterial a = GrMaterialLoad(path.c_str(), 2, textures.data(), 1, transforms, 0);
    HGrMaterial b = GrMaterialLoad(path.c_str(), 2, textures.data(), 1, transforms, 0x80);
    CIGrMaterialFile* entry = IGrMaterialFileFind(path.c_str());
    ASSERT_TRUE(entry);
    auto* data = static_cast<CIGrShader*>(M(a)->m_shader);
    EXPECT_NE(M(a)->m_shader, M(b)->m_shader);
    // Creation flag 0x80 shows up as shader flag 0x10 before the file's own bits have been added
    // by the check.
    EXPECT_EQ(M(b)->m_shader->m_flags, 0x10u);
    // Loading only starts the read; nothing has been checked yet.
    EXPECT_FALSE(M(a)->m_validated);
    // Polls until the entry leaves the pending list. The bound ends the loop if the read never
    // completes, so the test can't hang here.
    for (int frame = 0; frame < 10000 && IGrMaterialFileFind(path.c_str())->m_pendingLink.IsLinked(); ++frame)
        GrMaterialPollFiles();
    // The validity query runs the check, once.
    EXPECT_EQ(IGrMaterialIsValid(M(a)), 1u);
    EXPECT_TRUE(M(a)->m_validated);
    // Sort class 4 in the file becomes sort order 7 on the material.
    EXPECT_EQ(M(a)->m_sortOrder, 7u);
    EXPECT_EQ(data->m_flags, DDI_MATFLAG_TRANSLUCENT | DDI_MATFLAG_USES_CONSTANT);
    EXPECT_EQ(IGrMaterialGetTexArrayRange(M(a)), 1u);
    // The file's range of 1 counts entries in the caller's list, while the material's range covers
    // the indices in it: entry 0 is transform 5, so the range is 6.
    EXPECT_EQ(IGrMaterialGetTexTransformRange(M(a)), 6u);
    EXPECT_EQ(data->GetTextureMask(2), 0x3u);
    EXPECT_EQ(data->GetTextureMask(0), 0x1u);
    EXPECT_EQ(IGrMaterialIsValid(M(b)), 1u);
    EXPECT_TRUE(s_logged.empty()) << (s_logged.empty() ? "" : std::string(s_logged[0].begin(), s_logged[0].end()));

    HGrDevice device = Create();
    uint32_t flags = 0, count = 0;
    const uint32_t* list = nullptr;
    EXPECT_EQ(Up(device)->shaderIsBinary(data->m_id), 1u);
    const uint8_t* chunk = Up(device)->shaderFindChunk(data->m_id, AMAT_CHUNK_DX9S, &flags, &count, &list);
    ASSERT_TRUE(chunk);
    // The pointer is to the chunk's header, not its data: the id comes first and the size, 24
    // here, at offset 4.
    EXPECT_EQ(ByteLoadU32(chunk + 4), 24u);
    EXPECT_EQ(flags, data->m_flags);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(list[0], 5u);
    EXPECT_FALSE(Up(device)->shaderFindChunk(data->m_id, 0x12345678, &flags, &count, &list));

    // The layers as stages: file op 12 is texture op 13, file flag 0x400 the
    // transform flag (0x800) and its transform the caller's entry 0.
    uint32_t counts[2] = {8};
    GrStageDef stages[8];
    uint32_t isLast = 0;
    // counts[0] goes in as the room in stages and comes back as the number of records written: two
    // layers and the pass end make 3.
    ASSERT_EQ(Up(device)->shaderGetStages(data->m_id, 0, counts, stages, &flags, &isLast), 1u);
    ASSERT_EQ(counts[0], 3u);
    EXPECT_EQ(stages[0].colorOp, GR_TEXOP_LOAD);
    EXPECT_EQ(stages[1].colorOp, 13u);
    EXPECT_EQ(stages[1].texFlags & GR_TEXFLAG_TRANSFORM, GR_TEXFLAG_TRANSFORM);
    EXPECT_EQ(stages[1].texLayer, 1);
    EXPECT_EQ(stages[1].texArray, 1);
    EXPECT_EQ(stages[1].texTransform, 5);
    // The file's 0xFFFFFFFF arrives as -1, meaning no transform.
    EXPECT_EQ(stages[0].texTransform, -1);
    EXPECT_EQ(isLast, 1u);

    // Validation asks the device only for valid materials.
    rec.answer = [](uint32_t, const RecRecord& r) { return r.type == DDI_CMD_VALIDATE_MATERIAL ? 7u : 0u; };
    rec.Clear();
    // The recorder answers the command with 7, which counts as a refusal and gives 0. Without an
    // answer function the same call gives 1.
    EXPECT_EQ(GrDeviceValidateMaterial(device, a), 0u);
    ASSERT_EQ(rec.Types(), std::vector<uint32_t>{DDI_CMD_VALIDATE_MATERIAL});
    EXPECT_EQ(rec.Records()[0].Field("shader"), data->m_id);
    rec.answer = nullptr;
    EXPECT_EQ(GrDeviceValidateMaterial(device, a), 1u);
    // The clear opens the sub-frame that the next call must not be made in. The death test runs in
    // a child process, so here the sub-frame stays open until GrDeviceEndFrame.
    GrDeviceClear(device, 0, nullptr);
    EXPECT_DEATH(GrDeviceValidateMaterial(device, a), "!devicePtr->InSubFrame\\(\\)");
    GrDeviceEndFrame(device);
    Header four;
    four.textureCount = 4;
    Bytes broken = File({Grmt(four)});
    HGrMaterial invalid = Memory(broken);
    rec.Clear();
    // With no answer function set, a command sent to the device would have given 1. The 0 and the
    // empty record show that the call ended before reaching it.
    EXPECT_EQ(GrDeviceValidateMaterial(device, invalid), 0u);
    EXPECT_TRUE(rec.Types().empty());
    HandleClose(invalid);
    HandleClose(device);
    HandleClose(a);
    HandleClose(b);
    // The entry lasts only as long as the materials that use it; closing the last one removes it.
    EXPECT_FALSE(IGrMaterialFileFind(path.c_str()));
}

TEST_F(GrMatFile, TheEndOfAFrameTakesFilesThatHaveArrived) {
    HGrDevice device = Create();
    std::u16string path = Write("frame.amat", File({Grmt({})}));
    HGrMaterial m = GrMaterialLoad(path.c_str(), 2, textures.data(), 0, nullptr, 0);
    CIGrMaterialFile* entry = IGrMaterialFileFind(path.c_str());
    ASSERT_TRUE(entry);
    CIGrMaterialFileData* data = entry->m_data;
    // The read runs on the file layer's workers; once it is done, the next
    // frame's end takes the bytes without anyone waiting for them.
    while (entry->m_file && !FileIsReady(entry->m_file))
        std::this_thread::yield();
    GrDeviceClear(device, 0, nullptr);
    GrDeviceEndFrame(device);
    EXPECT_FALSE(IGrMaterialFileFind(path.c_str())->m_pendingLink.IsLinked());
    // 8 bytes of signature and version, 8 of chunk header and 24 of "GRMT" data.
    EXPECT_EQ(data->m_bytes.Count(), 8u + 8u + 24u);
    // Taking the bytes at the frame's end doesn't run the check; the validity query on the next
    // line does.
    EXPECT_FALSE(M(m)->m_validated);
    EXPECT_EQ(IGrMaterialIsValid(M(m)), 1u);
    HandleClose(m);
    HandleClose(device);
}

TEST_F(GrMatFile, UnreadableFilesAreReportedAndLeaveNoChunk) {
    const struct {
        std::string name;
        Bytes bytes;
        const char16_t* reason;
    } cases[] = {
        {"one.amat", {'A'}, u"No or insufficient data"},
        {"five.amat", {'A', 'M', 'A', 'T', 4}, u"No or insufficient data"},
        {"sig.amat", {'B', 'M', 'A', 'T', 4, 0, 0, 0}, u"Incorrect signature"},
        {"ver.amat", File({Grmt({})}, 3), u"Incorrect version"},
    };
    for (const auto& c : cases) {
        s_logged.clear();
        std::u16string path = Write(c.name, c.bytes);
        HGrMaterial m = GrMaterialLoad(path.c_str(), 2, textures.data(), 0, nullptr, 0);
        // Nothing polls between the load and this query, so the query itself has to finish the
        // read and report the failure before it returns.
        EXPECT_EQ(IGrMaterialIsValid(M(m)), 0u) << c.name;
        EXPECT_TRUE(Logged(u"Failed to load material from '" + path + u"': " + c.reason)) << c.name;
        HandleClose(m);
    }
    s_logged.clear();
    std::string missing = (dir / "missing.amat").string();
    std::u16string path(missing.begin(), missing.end());
    HGrMaterial m = GrMaterialLoad(path.c_str(), 2, textures.data(), 0, nullptr, 0);
    // A missing file is reported by the load itself, before any query, and leaves no entry behind.
    // The material handle is still usable and must be closed.
    EXPECT_TRUE(Logged(u"Material '" + path + u"' file not found"));
    EXPECT_FALSE(IGrMaterialFileFind(path.c_str()));
    EXPECT_EQ(IGrMaterialIsValid(M(m)), 0u);
    HandleClose(m);
}

TEST_F(GrMatFile, MalformedOrMismatchedFilesFailTheCheck) {
    Header nine;
    nine.texArrayRange = 9;
    Header transforms9;
    transforms9.texTransformRange = 9;
    Header three;
    three.textureCount = 3;
    Header one;
    one.textureCount = 1;
    Header oneTransform;
    oneTransform.texTransformRange = 1;
    Header cube;
    cube.cubeMask = 1;
    // One byte less than the 24 a header needs.
    Bytes shortHeader = Chunk("GRMT", Bytes(23, 0));
    // Also placed behind the chunk that claims 0xFFFFFFF0 bytes. That chunk's data starts at 16,
    // and 16 + 0xFFFFFFF0 wraps to 0 in 32 bits, so a size check done by plain 32-bit addition
    // would let it through. The case expects the walk to stop there and never reach this good
    // header.
    Bytes grmt = Grmt({});
    // A message doesn't always mean failure: one texture too many and a cube mask that differs
    // from the collage are reported, yet the material stays valid. Too few textures or transforms
    // make it invalid. A null message means that nothing may be logged.
    const struct {
        const char* name;
        Bytes bytes;
        uint32_t valid;
        const char16_t* message;
    } cases[] = {
        {"header only", File({}), 0, u"no valid header"},
        {"twelve bytes", Bytes{'A', 'M', 'A', 'T', 4, 0, 0, 0, 'G', 'R', 'M', 'T'}, 0, u"no valid header"},
        {"GRMT of 23 bytes", File({shortHeader}), 0, u"no valid header"},
        {"chunk past the end", File({Chunk("GRMT", Bytes(24, 0), 1)}), 0, u"no valid header"},
        {"chunk far past the end", File({Chunk("XXXX", {}, 0xFFFFFFF0), grmt}), 0, u"no valid header"},
        {"texArrayRange 9", File({Grmt(nine)}), 0, u"Material texArrayRange 9 invalid."},
        {"texTransformRange 9", File({Grmt(transforms9)}), 0, u"Material texTransformRange 9 invalid."},
        {"one texture short", File({Grmt(three)}), 0, u"Material expected 3 textures but got 2."},
        {"one texture more", File({Grmt(one)}), 1, u"Material expected 1 textures but got 2."},
        {"transform list short", File({Grmt(oneTransform)}), 0,
         u"Embedded material expected 1 texture transform indices but got 0."},
        {"cube mask", File({Grmt(cube)}), 1, u"Embedded material texture types 0x1 don't match collage 0x0!"},
        {"layer arrays outside", File({grmt, Grsn(TWO_LAYERS, 8)}), 0, u"layer description of 2 layers invalid"},
        {"layer arrays before", File({grmt, Grsn({{0, 0, 0xFFFFFFFF, 0, 0}}, -200)}), 0,
         u"layer description of 1 layers invalid"},
        {"slot beyond the collage", File({grmt, Grsn({{0, 0, 0xFFFFFFFF, 0, 2}})}), 0, u"uses texture 2 of 2"},
        {"transform index beyond the list", File({grmt, Grsn({{0, 0, 0, 0, 0}})}), 0,
         u"uses texture transform 0 of 0"},
        {"good", File({grmt, Grsn({{0, 0, 0xFFFFFFFF, 0, 1}})}), 1, nullptr},
    };
    for (const auto& c : cases) {
        s_logged.clear();
        HGrMaterial m = Memory(c.bytes);
        // A material made from memory has its bytes at once, so the check has already run when
        // creation returns, unlike a load by name.
        EXPECT_TRUE(M(m)->m_validated) << c.name;
        EXPECT_EQ(IGrMaterialIsValid(M(m)), c.valid) << c.name;
        if (c.message)
            EXPECT_TRUE(Logged(c.message)) << c.name;
        else
            EXPECT_TRUE(s_logged.empty()) << c.name;
        HandleClose(m);
    }
}

TEST_F(GrMatFile, CheckMessagesRepeatOncePerTenSeconds) {
    Header nine;
    nine.texArrayRange = 9;
    Bytes bytes = File({Grmt(nine)});
    // Three collages of two textures: three materials on one file, each
    // checked on its own.
    const HGrTexture collages[3][2] = {{textures[0], textures[1]}, {textures[1], textures[2]},
                                       {textures[0], textures[2]}};
    // All three stay open until the end of the test.
    HGrMaterial m[3];
    for (int i = 0; i < 3; ++i) {
        // Just within the window, then 10 s after the first message.
        s_clock += i == 1 ? 9999 : i == 2 ? 1 : 0;
        m[i] = GrMaterialCreateFromMemory((uint32_t)bytes.size(), bytes.data(), 2, collages[i], 0, nullptr, 0);
        EXPECT_EQ(IGrMaterialIsValid(M(m[i])), 0u) << i;
        // The list is not cleared between rounds, so the count adds up: logged at 0 ms, held back
        // at 9999 ms, logged again at 10000 ms gives 1, 1, 2.
        EXPECT_EQ(Count(u"Material texArrayRange 9 invalid."), i == 0 ? 1u : i == 1 ? 1u : 2u) << i;
    }
    for (HGrMaterial h : m)
        HandleClose(h);
}

TEST_F(GrMatFile, AFileSharedByCollagesKeepsItsSortOrderQuietly) {
    Header water;
    water.sortClass = 4;
    water.bits = 0x80;  // translucent
    Bytes bytes = File({Grmt(water)});
    // Has to stay open while the second material is created, so that the second one finds a shader
    // that already carries the file's translucent bit.
    HGrMaterial first = Memory(bytes);
    ASSERT_EQ(IGrMaterialIsValid(M(first)), 1u);
    EXPECT_EQ(M(first)->m_sortOrder, 7u);
    // The shader now knows the file makes it translucent; another collage's
    // material takes its order from the file again, without a complaint
    // about the order it is created with.
    HGrMaterial second =
        GrMaterialCreateFromMemory((uint32_t)bytes.size(), bytes.data(), 2, textures.data() + 1, 0, nullptr, 0);
    // The collages differ, textures 0 and 1 against 1 and 2, so the materials are separate while
    // the shader comes from the file and is shared.
    EXPECT_EQ(M(second)->m_shader, M(first)->m_shader);
    EXPECT_NE(M(second), M(first));
    EXPECT_EQ(IGrMaterialIsValid(M(second)), 1u);
    EXPECT_EQ(M(second)->m_sortOrder, 7u);
    EXPECT_TRUE(s_logged.empty()) << (s_logged.empty() ? "" : std::string(s_logged[0].begin(), s_logged[0].end()));
    HandleClose(second);
    HandleClose(first);
}

TEST_F(GrMatFile, MixedBlendFlagsStayOnFileMaterials) {
    // Only layered, multi-pass and program materials drop them without a
    // mixed-blend shader; a file's shader learns its bits at the check.
    Bytes bytes = File({Grmt({})});
    HGrMaterial m =
        GrMaterialCreateFromMemory((uint32_t)bytes.size(), bytes.data(), 2, textures.data(), 0, nullptr, 0x40000);
    EXPECT_EQ(M(m)->m_materialFlags & GR_MATERIAL_MIXED_BLEND_MASK, 0x40000u);
    HandleClose(m);
}

TEST_F(GrMatFile, FileLayersMapOpsFlagsAndCoordinateSets) {
    HGrDevice device = Create();
    // File op 15 is texture op 6, op 16 or more reads as 0; texArray -5
    // reads as -2 and makes the shader procedural; file flag 0x200000 is the
    // modulate-2x argument bit, 0x10 the colour-diffuse bit (0x20).
    Bytes bytes = File({Grmt({}), Grsn({{0, -5, 0xFFFFFFFF, 0, 0},
                                        {15, -3, 0xFFFFFFFF, 0, 1},
                                        {20, 0, 0xFFFFFFFF, 0x200000 | 0x10, 1}})});
    HGrMaterial m = Memory(bytes);
    ASSERT_EQ(IGrMaterialIsValid(M(m)), 1u);
    CIGrShader* shader = M(m)->m_shader;
    EXPECT_TRUE(shader->m_flags & DDI_MATFLAG_PROCEDURAL);
    uint32_t counts[4] = {8, 8, 8, 8};
    GrStageDef stages[8];
    uint32_t flags = 0, isLast = 0;
    ASSERT_EQ(Up(device)->shaderGetStages(shader->m_id, 0, counts, stages, &flags, &isLast), 1u);
    EXPECT_EQ(stages[0].texArray, -2);
    EXPECT_EQ(stages[0].texLayer, 0);
    // An identity bit without an argument is dropped rather than trusted.
    Bytes identity = File({Grmt({}), Grsn({{0, 0, 0xFFFFFFFF, 0, 0}, {12, 0, 0xFFFFFFFF, 0x100000, 1}})});
    HGrMaterial n = Memory(identity);
    // The previous call overwrote the count with the number of records, so the room has to be set
    // again before each call.
    counts[0] = 8;
    ASSERT_EQ(Up(device)->shaderGetStages(M(n)->m_shader->m_id, 0, counts, stages, &flags, &isLast), 1u);
    for (uint32_t i = 0; i < counts[0]; ++i)
        EXPECT_FALSE(stages[i].texFlags & GR_TEXFLAG_TEXTURE_IDENTITY);
    // Without a layer description the default pass is drawn.
    HGrMaterial none = Memory(File({Grmt({})}));
    counts[0] = 8;
    // Returns 0 because the file describes no pass, but still fills in the default one, whose two
    // records are counted.
    EXPECT_EQ(Up(device)->shaderGetStages(M(none)->m_shader->m_id, 0, counts, stages, &flags, &isLast), 0u);
    EXPECT_EQ(counts[0], 2u);
    // Equal bytes share their data and shader.
    HGrMaterial again = Memory(bytes);
    EXPECT_EQ(M(again)->m_shader, shader);
    HandleClose(again);
    HandleClose(none);
    HandleClose(n);
    HandleClose(m);
    HandleClose(device);
}

TEST_F(GrMatFile, CallerMistakesAreFatal) {
    Bytes bytes = File({Grmt({})});
    // A size of 0 is refused even with a valid pointer. EXPECT_DEATH runs each call in a child
    // process, so the failed calls leave nothing to clean up here.
    EXPECT_DEATH(GrMaterialCreateFromMemory(0, bytes.data(), 0, nullptr, 0, nullptr, 0), "bytes && data");
    EXPECT_DEATH(GrMaterialCreateFromMemory((uint32_t)bytes.size(), bytes.data(), 1, nullptr, 0, nullptr, 0),
                 "!textureCount \\|\\| texture");
    EXPECT_DEATH(GrMaterialLoad(nullptr, 0, nullptr, 0, nullptr, 0), "filename");
    // No x.amat is written: wrong arguments must end the call whether or not the file exists.
    EXPECT_DEATH(GrMaterialLoad(u"x.amat", 0, nullptr, 1, nullptr, 0), "!texTransformCount \\|\\| texTransform");
    // The array itself is there but its entry is null, so this passes the array check and fails on
    // the single texture.
    HGrTexture missing[1] = {nullptr};
    EXPECT_DEATH(GrMaterialLoad(u"x.amat", 1, missing, 0, nullptr, 0), "texturePtr\\[index\\]");
    EXPECT_DEATH(GrMaterialCreateFromMemory((uint32_t)bytes.size(), bytes.data(), 0, nullptr, 0, nullptr, 0x8),
                 "invalidFlags");
}

// A material file of the local world, from its own writer.
Bytes WorldMaterial(const std::string& writer) {
    // The writer's name is placed in the Python code as a function called without arguments, so it
    // must be one that amatwriter has. The bytes come back through standard output.
    std::string line = std::string(TQ_GR_PYTHON) + " -c \"import sys; sys.path.insert(0, '" + TQ_GR_TOOLS +
                       "'); from worldlib import amatwriter; sys.stdout.buffer.write(amatwriter." + writer + "())\"";
    Bytes out;
    FILE* pipe = popen(line.c_str(), "r");
    // An empty result makes the caller's validity check fail, so a pipe that can't be opened still
    // shows up as a failed test.
    if (!pipe)
        return out;
    char buffer[4096];
    // Reads by count, since the file's bytes may contain zeros; a count of 0 ends the loop.
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out.insert(out.end(), buffer, buffer + n);
    EXPECT_EQ(pclose(pipe), 0) << line;
    return out;
}

TEST_F(GrMatFile, TheWorldsMaterialFilesLoadAndDrawTheirLayers) {
    HGrDevice device = Create();
    // records spells out the stages: "0/0 13/1 end 0" is op 0 on coordinate set 0, op 13 on set 1,
    // then a pass end whose op is 0.
    const struct {
        const char* writer;
        uint32_t textures;
        std::vector<uint32_t> transforms;
        uint32_t sortOrder, flags;
        std::string records;  // colorOp/texLayer of each record, pass end by its op
    } cases[] = {
        {"ground", 2, {}, 2, 0, "0/0 13/1 end 0"},
        {"water", 1, {4}, 7, DDI_MATFLAG_TRANSLUCENT, "0/0 end 7"},
        {"skin", 1, {}, 1, DDI_MATFLAG_USES_DIFFUSE, "13/0 end 0"},
    };
    for (const auto& c : cases) {
        std::u16string path = Write(std::string(c.writer) + ".amat", WorldMaterial(c.writer));
        HGrMaterial m = GrMaterialLoad(path.c_str(), c.textures, textures.data(), (uint32_t)c.transforms.size(),
                                       c.transforms.data(), 0);
        ASSERT_EQ(IGrMaterialIsValid(M(m)), 1u) << c.writer;
        // Never cleared in this loop, so a message from an earlier file would fail the later ones
        // too.
        EXPECT_TRUE(s_logged.empty()) << c.writer;
        EXPECT_EQ(M(m)->m_sortOrder, c.sortOrder) << c.writer;
        CIGrShader* shader = M(m)->m_shader;
        // Only these two bits are compared; the shader may carry others.
        EXPECT_EQ(shader->m_flags & (DDI_MATFLAG_TRANSLUCENT | DDI_MATFLAG_USES_DIFFUSE), c.flags) << c.writer;
        uint32_t counts[1] = {8}, flags = 0, isLast = 0, count = 0;
        GrStageDef stages[8];
        ASSERT_EQ(Up(device)->shaderGetStages(shader->m_id, 0, counts, stages, &flags, &isLast), 1u) << c.writer;
        std::string records;
        for (uint32_t i = 0; i < counts[0]; ++i) {
            if (!records.empty())
                records += " ";
            // GR_TEXOPS as alphaOp marks the pass end. Its colorOp is then printed alone, since
            // the record belongs to no layer.
            if (stages[i].alphaOp == GR_TEXOPS)
                records += "end " + std::to_string(stages[i].colorOp);
            else
                records += std::to_string(stages[i].colorOp) + "/" + std::to_string(stages[i].texLayer);
        }
        EXPECT_EQ(records, c.records) << c.writer;
        // Only the water file is given a transform: its first layer must carry the caller's index
        // 4, not the file's position in the list.
        if (!c.transforms.empty()) {
            EXPECT_EQ(stages[0].texTransform, (int32_t)c.transforms[0]) << c.writer;
        }
        const uint32_t* list = nullptr;
        EXPECT_TRUE(Up(device)->shaderFindChunk(shader->m_id, AMAT_CHUNK_DX9S, &flags, &count, &list)) << c.writer;
        HandleClose(m);
    }
    HandleClose(device);
}

}  // namespace
