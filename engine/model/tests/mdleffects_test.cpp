// The effects file reader against files the world's writer (Python, written
// apart) makes: every fact the writer describes reads back, and every file
// that one knob breaks is refused whole, leaving an empty table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/model/amet/mdleffects.h"
#include "engine/model/mdlmtleffect.h"
#include "engine/model/tests/mdltestlog.h"
#include "tests/support/testarchive.h"
#include "tests/support/testtext.h"
#include "tests/support/testpython.h"

namespace {

using Words = std::vector<std::string>;

// Widens byte by byte without decoding UTF-8, so it suits ASCII names and paths.
std::u16string WideOf(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// The suite's set-up runs the Python writer once and splits expected.txt into s_facts, one list of
// words per line. A test then loads a file into m_table and compares it with the facts of that
// name. Each test gets its own memory archive as the default one, since the world file names its
// textures by archive id.
class ModelEffectsFiles : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test runs at the same time out of each other's folder; a leftover
        // from an earlier process with this id is removed first.
        s_folder = testing::TempDir() + "model_effects_files-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        std::string command = std::string(TestPython()) + " '" + std::string(TQ_SOURCE_DIR) + "/tools/mkeffectsfixtures.py' '" + s_folder + "'";
        // If the writer fails, s_facts stays empty and the check in SetUp then fails each test.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(s_folder + "/expected.txt");
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            Words w;
            for (std::string word; words >> word;)
                w.push_back(word);
            if (!w.empty())
                s_facts.push_back(w);
        }
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    // Texture references by id open archive files.
    void SetUp() override {
        ASSERT_FALSE(s_facts.empty());
        // The archive functions must be in place before ArchiveOpen runs. Write access is there
        // for the test that stores a table in the archive.
        FileSetArchiveApi(&s_memoryApi);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        // The tables are emptied while the archive is still open, and the archive functions go
        // last, after the handle made with them is closed.
        ModelEffectsReset(&m_table);
        ModelEffectsLoad(0, nullptr);
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
    }

    // Reports the table's own loaded mark. Tests call this again on a filled table, so a load has
    // to clear the old contents.
    bool Load(const std::string& name) {
        std::u16string path = WideOf(s_folder + "/" + name);
        ModelEffectsInitialize(&m_table, path.c_str());
        return m_table.loaded;
    }

    // Picks rows by their first word, the kind, and their second, the file; an empty file name
    // turns the second condition off.
    static std::vector<Words> Facts(const std::string& kind, const std::string& file) {
        std::vector<Words> out;
        for (const Words& w : s_facts)
            if (w[0] == kind && (file.empty() || w[1] == file))
                out.push_back(w);
        return out;
    }
    // Base 0 takes both decimal and 0x text. Going through long long lets 4294967295 pass and
    // turns -1 into 0xFFFFFFFF.
    static uint32_t U(const std::string& s) { return (uint32_t)std::stoll(s, nullptr, 0); }

    // After the kind and the file, a row holds indexes and then the expected values. Counts are
    // asserted first, because refs and keys are then indexed without a bounds check. An ASSERT
    // here ends this helper but not the test that called it.
    void CheckAgainstFacts(const std::string& file) {
        Words head = Facts("file", file).at(0);
        const bool ids = head[2] == "1";
        EXPECT_EQ(m_table.flags & MODEL_EFFECTS_FLAG_FILE_IDS, ids ? 1u : 0u);
        ASSERT_EQ(m_table.keys.size(), U(head[3]));
        // References are held as ids or as paths, and the sum lets one count serve both.
        ASSERT_EQ(m_table.refIds.size() + m_table.refPaths.size(), U(head[4]));
        ASSERT_EQ(m_table.textures.size(), U(head[5]));
        ASSERT_EQ(m_table.colorTextures.size(), U(head[6]));
        for (HGrTexture t : m_table.textures)
            EXPECT_TRUE(t);
        for (const Words& w : Facts("ref", file)) {
            uint32_t i = U(w[2]);
            if (ids)
                EXPECT_EQ(m_table.refIds[i], U(w[3]));
            else
                EXPECT_EQ(m_table.refPaths[i], WideOf(w[3]));
        }
        // Constant values lie in one flat list, four floats each: part 1 of value 2 is at 4 * 2 +
        // 1 = 9.
        for (const Words& w : Facts("value", file))
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(m_table.constValues.at(4 * U(w[2]) + c), std::stof(w[3 + c])) << w[2];
        for (const Words& w : Facts("key", file)) {
            uint32_t k = U(w[2]);
            EXPECT_EQ(m_table.keys[k], U(w[3]));
            // The search must land on the key's own row, since layered is indexed by the same
            // number.
            EXPECT_EQ(ModelEffectsFindKey(&m_table, U(w[3])), (int32_t)k);
            EXPECT_EQ(m_table.layered[k].flags, U(w[4]));
            EXPECT_EQ(m_table.layered[k].layers.size(), U(w[5]));
        }
        for (const Words& w : Facts("layer", file)) {
            const ModelEffectLayer& l = m_table.layered.at(U(w[2])).layers.at(U(w[3]));
            SCOPED_TRACE(w[2] + " " + w[3]);
            EXPECT_EQ(l.op, U(w[4]));
            EXPECT_EQ(l.texType, U(w[5]));
            EXPECT_EQ(l.texIndex, U(w[6]));
            EXPECT_EQ(l.texFlags, U(w[7]));
            EXPECT_EQ(l.texArray, std::stoi(w[8]));
        }
        for (const Words& w : Facts("binary", file)) {
            // A binary can be found and still be marked as not present; its material is then not
            // compared, but its list sizes are.
            const ModelEffectBinary* b = ModelEffectsGetBinary(&m_table, U(w[2]), U(w[3]));
            ASSERT_TRUE(b);
            SCOPED_TRACE(w[2] + " " + w[3]);
            EXPECT_EQ(b->present, w[4] == "1");
            if (w[4] == "1") {
                if (ids)
                    EXPECT_EQ(b->materialId, U(w[5]));
                else
                    EXPECT_EQ(b->materialPath, WideOf(w[5]));
            }
            EXPECT_EQ(b->textures.size(), U(w[6]));
            EXPECT_EQ(b->consts.size(), U(w[7]));
        }
        for (const Words& w : Facts("bintex", file)) {
            const ModelEffectBinTex& t = ModelEffectsGetBinary(&m_table, U(w[2]), U(w[3]))->textures.at(U(w[4]));
            EXPECT_EQ(t.source, U(w[5]));
            EXPECT_EQ(t.index, U(w[6]));
        }
        for (const Words& w : Facts("const", file)) {
            const ModelEffectConst& c = ModelEffectsGetBinary(&m_table, U(w[2]), U(w[3]))->consts.at(U(w[4]));
            EXPECT_EQ(c.kind, U(w[6]));
            EXPECT_EQ(c.valueIndex, U(w[7]));
            // A dash in the facts marks a constant whose name is not compared.
            if (w[5] != "-") {
                EXPECT_EQ(m_table.constNames.at(c.nameIndex), w[5]);
            }
        }
    }

    ModelEffectTable m_table;
    HArchive m_archive = nullptr;
    // FileSetArchiveApi is given the address of this object, so it has to outlive each test's
    // archive.
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    static inline std::string s_folder;
    static inline std::vector<Words> s_facts;
};

TEST_F(ModelEffectsFiles, WorldFileReadsAsWritten) {
    ASSERT_TRUE(Load("world.amet"));
    CheckAgainstFacts("world");
}

TEST_F(ModelEffectsFiles, PathFileReadsAsWritten) {
    ASSERT_TRUE(Load("paths.amet"));
    CheckAgainstFacts("paths");
    // The writer sorted its references case-insensitively; a lookup takes
    // them without their leading separator and ends on the exact spelling.
    EXPECT_EQ(ModelEffectsFindRefPath(&m_table, u"materials\\alpha.amat"), 0);
    EXPECT_EQ(ModelEffectsFindRefPath(&m_table, u"materials\\Zeta.amat"), 2);
    EXPECT_EQ(ModelEffectsFindRefPath(&m_table, u"materials\\zeta.amat"), -1);
    EXPECT_EQ(ModelEffectsFindRefPath(&m_table, u"materials\\gamma.amat"), -1);
    EXPECT_EQ(ModelEffectsFindRefId(&m_table, 10055), -1);
}

TEST_F(ModelEffectsFiles, EveryBrokenFileIsRefusedWhole) {
    std::vector<Words> knobs = Facts("broken", "");
    // Without a lower bound, a facts file that lost its broken rows would let the loop pass
    // without a single load.
    ASSERT_GE(knobs.size(), 20u);
    for (const Words& w : knobs) {
        SCOPED_TRACE(w[1]);
        LogCapture log;
        EXPECT_FALSE(Load("broken-" + w[1] + ".amet"));
        EXPECT_TRUE(m_table.bytes.empty());
        EXPECT_TRUE(m_table.keys.empty() && m_table.layered.empty() && m_table.binary.empty());
        EXPECT_TRUE(m_table.textures.empty() && m_table.colorTextures.empty());
        EXPECT_TRUE(LoggedContaining("ModelEffectsInitialize() failed on file '")) << LoggedAll();
        EXPECT_EQ(ModelEffectsFindKey(&m_table, 5), -1);
    }
}

TEST_F(ModelEffectsFiles, MissingFileLeavesEmptyTable) {
    // A good load comes first, so the empty table below shows that the failed one cleared it.
    ASSERT_TRUE(Load("world.amet"));
    LogCapture log;
    EXPECT_FALSE(Load("absent.amet"));
    EXPECT_TRUE(m_table.keys.empty() && m_table.textures.empty());
    EXPECT_TRUE(LoggedContaining("absent.amet")) << LoggedAll();
}

TEST_F(ModelEffectsFiles, LoadResetsBothTablesAndFillsEach) {
    std::u16string path = WideOf(s_folder + "/paths.amet");
    // The first argument is an archive file id and the second a disk path; 0 and null leave that
    // table empty, even if it was filled before.
    ModelEffectsLoad(0, path.c_str());
    EXPECT_FALSE(ModelEffectsGetTable(MODEL_EFFECTS_ARCHIVE)->loaded);
    EXPECT_TRUE(ModelEffectsGetTable(MODEL_EFFECTS_DISK)->loaded);
    ModelEffectsLoad(0, nullptr);
    EXPECT_FALSE(ModelEffectsGetTable(MODEL_EFFECTS_DISK)->loaded);
    EXPECT_TRUE(ModelEffectsGetTable(MODEL_EFFECTS_DISK)->textures.empty());
}

// Start-up reads the archive's table by its id.
TEST_F(ModelEffectsFiles, ArchiveTableLoadsByItsId) {
    std::ifstream in(s_folder + "/world.amet", std::ios::binary);
    // The extra parentheses stop this from being parsed as a function declaration, and the empty
    // braces make the end-of-stream iterator.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(bytes.empty());
    HFile f = FileOpenArchive(m_archive, MODEL_EFFECTS_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(f);
    FileWrite(f, bytes.data(), (uint32_t)bytes.size());
    HandleClose(f);
    ModelEffectsLoad(MODEL_EFFECTS_FILE_ID, nullptr);
    const ModelEffectTable* t = ModelEffectsGetTable(MODEL_EFFECTS_ARCHIVE);
    EXPECT_TRUE(t->loaded);
    EXPECT_EQ(t->keys.size(), U(Facts("file", "world").at(0)[3]));
    EXPECT_FALSE(ModelEffectsGetTable(MODEL_EFFECTS_DISK)->loaded);
}

// Texture references name archive files by id, or paths under the art root.
TEST_F(ModelEffectsFiles, TexturePathsFollowTheArtRoot) {
    ASSERT_TRUE(Load("paths.amet"));
    char16_t path[260];
    // The variable belongs to the whole process, so it is cleared before the default is checked
    // and again after the test's own value.
    unsetenv("ArtRoot");
    // Without it, the art folder beside the program.
    std::u16string dir = WideOf(std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");
    std::replace(dir.begin(), dir.end(), u'/', u'\\');
    ModelEffectsGetTexturePath(&m_table, 0, path, 260);
    EXPECT_EQ(std::u16string(path), dir + u"art\\textures\\glow.dds");
    ModelEffectsGetTexturePath(&m_table, 1, path, 260);
    EXPECT_EQ(std::u16string(path), dir + u"art\\textures\\rim.dds");
    // The root replaces the program's folder together with its art part, and its slashes turn into
    // backslashes.
    setenv("ArtRoot", "/srv/art", 1);
    ModelEffectsGetTexturePath(&m_table, 0, path, 260);
    EXPECT_EQ(std::u16string(path), u"\\srv\\art\\textures\\glow.dds");
    unsetenv("ArtRoot");

    ASSERT_TRUE(Load("world.amet"));
    // An id reference gives the archive's name for the id with no folder in front; with its
    // terminator the name fits in three units.
    char16_t name[3];
    FileIdToName(10052, name);
    ModelEffectsGetTexturePath(&m_table, 0, path, 260);
    EXPECT_EQ(std::u16string(path), std::u16string(name));
}

// The world's keys 5 (a colour layer, colour flag) and 9 (a texture and an
// untextured layer, projected) on a layered material of the model.
TEST_F(ModelEffectsFiles, EffectLayersFollowTheMaterialsOwn) {
    ASSERT_TRUE(Load("world.amet"));
    ModelMtlLayers layers;
    // New layers are appended at count, so setting count by hand picks the slot: 2 puts the one
    // layer of key 5 in slot 2.
    layers.count = 2;
    uint32_t result = 0;
    ASSERT_TRUE(ModelMtlAddEffectLayers(&m_table, 5, 4, &layers, &result));
    ASSERT_EQ(layers.count, 3u);
    EXPECT_EQ(layers.textures[2], m_table.colorTextures[0]);
    EXPECT_EQ(layers.ops[2], 3u);
    EXPECT_EQ(layers.texFlags[2], 0x9u);
    // The 4 passed in is not stored for this colour layer, while both layers of key 9 below get
    // it.
    EXPECT_EQ(layers.values[2], 0);
    EXPECT_EQ(result, MODEL_MTL_RESULT_COLOR);

    layers.count = 13;
    result = 0;
    ASSERT_TRUE(ModelMtlAddEffectLayers(&m_table, 9, 4, &layers, &result));
    ASSERT_EQ(layers.count, 15u);
    EXPECT_EQ(layers.textures[13], m_table.textures[0]);
    EXPECT_EQ(layers.textures[14], nullptr);
    EXPECT_EQ(layers.ops[13], 13u);
    EXPECT_EQ(layers.texArrays[13], -1);
    EXPECT_EQ(layers.values[13], 4);
    EXPECT_EQ(layers.values[14], 4);
    EXPECT_EQ(result, MODEL_MTL_RESULT_PROJECTION);
    // Layers are added up to 16; a full material takes no more.
    EXPECT_TRUE(ModelMtlAddEffectLayers(&m_table, 9, 4, &layers, &result));
    // Key 9 has two layers but only slot 15 is left, so the textured one goes in and the other is
    // dropped, still with success.
    ASSERT_EQ(layers.count, 16u);
    EXPECT_EQ(layers.textures[15], m_table.textures[0]);
    EXPECT_TRUE(ModelMtlAddEffectLayers(&m_table, 9, 4, &layers, &result));
    EXPECT_EQ(layers.count, 16u);

    LogCapture log;
    layers.count = 1;
    // An unknown key and a null table both return false, leave the count as it was and log the key
    // in hex, so the null table reports key 5 as not found although the world file has it.
    EXPECT_FALSE(ModelMtlAddEffectLayers(&m_table, 0x77, 0, &layers, &result));
    EXPECT_FALSE(ModelMtlAddEffectLayers(nullptr, 5, 0, &layers, &result));
    EXPECT_EQ(layers.count, 1u);
    EXPECT_EQ(LogCapture::Count("1:no effect found for 0x77"), 1) << LoggedAll();
    EXPECT_EQ(LogCapture::Count("1:no effect found for 0x5"), 1) << LoggedAll();
}

TEST(ModelEffectsConvert, OperationsAndTextureFlags) {
    const uint32_t ops[][2] = {{0, 0}, {1, 3}, {6, 13}, {7, 14}, {11, 10}, {12, 6}, {13, 0}, {0xFFFFFFFF, 0}};
    for (const auto& c : ops)
        EXPECT_EQ(ModelEffectsConvertOp(c[0]), c[1]) << c[0];
    // An operation and a colour or alpha argument need each other: 0x5 is operation 0x1 with
    // argument 0x4, which moves to 0x8, giving 0x9, while either one alone gives 0. Opposing pairs
    // cancel before this is judged, so 0xE loses its two arguments and then its operation too.
    const uint32_t flags[][2] = {
        {0x3, 0x0},          // both ops cancel; no argument is left
        {0x5, 0x9},          // add with the colour constant
        {0x1, 0x0},          // an op without an argument
        {0x4, 0x0},          // an argument without an op
        {0xC | 0x2, 0x0},    // both colour arguments cancel, then the op goes
        {0x2 | 0x800, 0x12}, // modulate with the alpha constant
        {0x10000 | 0x10, 0x280000},
    };
    for (const auto& c : flags)
        EXPECT_EQ(ModelEffectsConvertTexFlags(c[0]), c[1]) << std::hex << c[0];
}

}  // namespace

namespace {

// Stores v low byte first, whatever the machine's own order. The vector must already reach to at +
// 4.
void PutU32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = (uint8_t)(v >> (8 * i));
}

// A path file whose references all name one long path: the strings read
// would be many times the file, so it is refused like any broken file.
TEST(ModelEffectsShared, StringsNamedManyTimesAreRefused) {
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        // The offsets start at byte 76 and the one path at 76 + 4096 = 4172. With 8000 characters
        // the file is 20174 bytes, but the strings read from it would take 1024 * 16002, over 16
        // million bytes. With 4 characters the references still share one path and load, so
        // sharing alone is no error.
        const uint32_t refs = 1024, chars = shared ? 8000 : 4;
        const size_t table = 76, path = table + 4 * refs;
        std::vector<uint8_t> b(path + 2 * (chars + 1));
        memcpy(b.data(), "AMET", 4);
        PutU32(&b, 4, 1);
        // This word holds the size less one: 4181 for the short file of 4182 bytes.
        PutU32(&b, 8, (uint32_t)b.size() - 1);
        PutU32(&b, 32, refs);
        // Offsets count from the field that holds them, so the table is 76 - 36 = 40 away. The
        // path is 4096 bytes from the first entry and 4 from the last.
        PutU32(&b, 36, (uint32_t)(table - 36));
        for (uint32_t i = 0; i < refs; ++i)
            PutU32(&b, table + 4 * i, (uint32_t)(path - (table + 4 * i)));
        // Only low bytes are set; the zero-filled vector supplies the high bytes of the 16-bit
        // characters and the terminator.
        b[path] = '\\';
        for (uint32_t i = 1; i < chars; ++i)
            b[path + 2 * i] = 'a';
        ModelEffectTable t;
        LogCapture log;
        EXPECT_EQ(ModelEffectsInitializeFromBytes(&t, b.data(), b.size(), u"shared"), !shared);
        EXPECT_EQ(t.refPaths.size(), shared ? 0u : refs);
        ModelEffectsReset(&t);
    }
}

}  // namespace
