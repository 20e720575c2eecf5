// The character screens' scene models over the real composites, with the
// world's composite data and parts in the archive: the character select's
// models stand on composites built from the summary's appearance, and the
// pregame's character-model calls reach them.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "char/charattrib.h"
#include "char/chardata.h"
#include "composite/composite.h"
#include "composite/compositelayout.h"
#include "composite/data/compositedata.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlload.h"
#include "tests/support/testarchive.h"
#include "tests/support/testcommand.h"
#include "tests/support/testlog.h"
#include "tests/support/testpython.h"
#include "ui/char/uichmodel.h"
#include "ui/char/uichsummary.h"
#include "ui/pregame/default/uipregamecharmodel.h"
#include "ui/pregame/default/uipregamedefault.h"
#include "ui/pregame/uipregameservices.h"

namespace {

constexpr uint32_t PROFESSION = 3;

class UiPregameCharModelTest : public testing::Test {
public:
    void SetUp() override {
        m_api = TestArchiveApi();
        FileSetArchiveApi(&m_api);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        GrTransformStacksInit();
        UiPregameServicesInstallDefault();
        // The scene model picks its idles with the context's generator.
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        CompositeShutdown();
        EXPECT_EQ(CompositeLiveCount(), 0u);
        CompositeDataClear();
        UiPregameCharModelUninstall();
        UiPregameSetServices(nullptr);
        HandleCloseSafe(m_archive);
        FileSetArchiveApi(nullptr);
    }
    // The world's composite data file and parts, as its build writes them.
    void PutWorldComposites() {
        char folder[] = "/tmp/tq-pregame-composites-XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        std::string out;
        ASSERT_TRUE(TestCommandOutput(std::string(TestPython()) + " '" TQ_SOURCE_DIR
                                      "/ui/pregame/default/tests/worldcomposites.py' '" TQ_SOURCE_DIR "' '" +
                                          folder + "'",
                                      &out));
        DIR* dir = opendir(folder);
        ASSERT_TRUE(dir);
        uint32_t files = 0;
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            const std::string path = std::string(folder) + "/" + e->d_name;
            FILE* f = fopen(path.c_str(), "rb");
            ASSERT_TRUE(f);
            std::vector<uint8_t> bytes;
            uint8_t buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;)
                bytes.insert(bytes.end(), buffer, buffer + n);
            fclose(f);
            remove(path.c_str());
            HFile file = FileOpenArchive(m_archive, (uint32_t)std::stoul(e->d_name), 0, FILE_OPEN_WRITE, nullptr);
            ASSERT_TRUE(file);
            FileWrite(file, bytes.data(), (uint32_t)bytes.size());
            HandleClose(file);
            ++files;
        }
        closedir(dir);
        rmdir(folder);
        ASSERT_GT(files, 1u);
        CompositeStartup();
    }
    static std::vector<uint8_t> Summary(uint32_t sex) {
        UiCharSummary s;
        s.appearance = CharDataAppearanceMake(CHAR_APPEARANCE_SLOT_PROFESSION, PROFESSION) |
                       CharDataAppearanceMake(CHAR_APPEARANCE_SLOT_SEX, sex);
        s.campaign = 1;
        s.level = 7;
        TArray<uint8_t> packed;
        s.Encode(&packed);
        return std::vector<uint8_t>(packed.Ptr(), packed.Ptr() + packed.Count());
    }
    const UiPregameServices& S() { return UiPregameGetServices(); }

    PropContext* m_context = nullptr;
    FileArchiveApi m_api = {};
    HArchive m_archive = nullptr;
};

// Character select's models: one composite per character, its model posed,
// the pregame's calls forwarded, everything closed with the last reference.
TEST_F(UiPregameCharModelTest, SelectModelsStandOnCompositesOfTheSummary) {
    PutWorldComposites();
    const std::vector<uint8_t> bytes = Summary(1);
    UiChModel* model = UiChModelCreateFor(bytes.data(), (uint32_t)bytes.size());
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->Composite());
    ASSERT_TRUE(model->Model());
    EXPECT_EQ(CompositeLiveCount(), 1u);
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_SLOT_PROFESSION, model->Appearance()), PROFESSION);
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_SLOT_SEX, model->Appearance()), 1u);

    // The pregame takes its reference and gives it the summary again: the
    // same composite, the same model.
    CharModel* charModel = reinterpret_cast<CharModel*>(model);
    S().charModelAddRef(charModel);
    const UiChHandle composite = model->Composite(), animated = model->Model();
    const UiPregameBlob blob = {bytes.data(), (uint32_t)bytes.size()};
    S().charModelSetSummary(charModel, &blob);
    EXPECT_EQ(model->Composite(), composite);
    EXPECT_EQ(model->Model(), animated);
    EXPECT_EQ(CompositeLiveCount(), 1u);

    // What the pregame reads of the summary.
    UiPregameCharRecord record = {};
    record.blob = blob;
    UiPregameSummary parsed;
    ASSERT_TRUE(S().charSummaryParse(&record, &parsed));
    EXPECT_EQ(parsed.leading[3], PROFESSION);
    EXPECT_EQ(parsed.leading[1], 1u);
    EXPECT_EQ(S().charSummaryGetSlot(&blob, CHAR_APPEARANCE_SLOT_PROFESSION), PROFESSION);

    // A turn of the stage: the composite finishes, the model is animated and
    // its graphics models are lent to the pregame's list, and the camera can
    // frame it.
    const Coord3f at = {10, 20, 0}, facing = {0, 1, 0};
    S().charModelPlace(charModel, &at, &facing);
    UiPregameModelList list;
    for (int turn = 0; turn < 3; ++turn) {
        S().compositeProcessPending(0.1f);
        // A frame paints what the composite blitted; the model fades in on
        // the model clock once its textures are ready.
        GrTextureResetModifyBudget();
        GrTextureEndFrame();
        ModelAdvanceTime(1.0f);
        list.Clear();
        S().charModelAnimate(charModel, 0.1f, &list);
    }
    EXPECT_GT(list.Count(), 0u);
    EXPECT_EQ(list.Count(), (uint32_t)model->Models().size());
    float heights[2] = {-1, -1}, height = -1;
    S().charModelMeasure(charModel, heights, &height);
    EXPECT_GT(height, 0.0f);
    EXPECT_GT(heights[1], heights[0]);

    // A change of one appearance slot rebuilds or changes the composite in
    // place, never leaving a second one.
    S().charModelSetAppearance(charModel, 0, CHAR_APPEARANCE_SLOT_SEX);
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_SLOT_SEX, model->Appearance()), 0u);
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_SLOT_PROFESSION, model->Appearance()), PROFESSION);
    EXPECT_EQ(CompositeLiveCount(), 1u);

    model->Release();
    EXPECT_EQ(CompositeLiveCount(), 1u);
    S().charModelRelease(charModel);
    EXPECT_EQ(CompositeLiveCount(), 0u);
    EXPECT_EQ(ModelLiveInstanceCount(), 0u);
}

// Every character the world's composites dress stands whole: its parts join
// the combination (they carry the group words it needs), sample the
// composite's painted textures instead of files named in the parts, and the
// part textures cover each rectangle the layout blits them into.
TEST_F(UiPregameCharModelTest, TheWorldsPartsCombineAndTheirTexturesArePainted) {
    PutWorldComposites();
    // Each character wears every item of the world too.
    uint32_t recordCount = 0;
    const CompositeRecord* records = CompositeDataGetRecords(&recordCount);
    std::vector<uint32_t> items;
    for (uint32_t id = 1; id < recordCount; ++id)
        if ((records[id].header >> COMPOSITE_HDR_TYPE_SHIFT) >= COMPOSITE_TYPE_FIRST_ITEM)
            items.push_back(id);
    ASSERT_FALSE(items.empty());
    LogCapture log;
    for (uint32_t race = 0; race < 2; ++race)
        for (uint32_t sex = 0; sex < 2; ++sex)
            for (uint32_t profession = 0; profession < CHAR_PROFESSIONS; ++profession) {
                UiCharSummary s;
                s.appearance = CharDataAppearanceMake(CHAR_APPEARANCE_SLOT_PROFESSION, profession) |
                               CharDataAppearanceMake(CHAR_APPEARANCE_SLOT_CAMPAIGN, race) |
                               CharDataAppearanceMake(CHAR_APPEARANCE_SLOT_SEX, sex);
                s.campaign = 1;
                for (uint32_t id : items)
                    s.items.Add({id, 0, 0});
                TArray<uint8_t> packed;
                s.Encode(&packed);
                UiChModel* model = UiChModelCreateFor(packed.Ptr(), packed.Count());
                ASSERT_TRUE(model);
                ASSERT_TRUE(model->Composite());
                ASSERT_TRUE(model->Model());
                CharModel* charModel = reinterpret_cast<CharModel*>(model);
                UiPregameModelList list;
                for (int turn = 0; turn < 2; ++turn) {
                    S().compositeProcessPending(0.1f);
                    GrTextureResetModifyBudget();
                    GrTextureEndFrame();
                    S().charModelAnimate(charModel, 0.1f, &list);
                }
                model->Release();
            }
    int faults = 0;
    for (const std::string& line : s_logged)
        for (const char* fault : {"left out of the combination", "file not found", "ProcessBlt()"})
            if (line.find(fault) != std::string::npos) {
                ADD_FAILURE() << line;
                ++faults;
            }
    EXPECT_EQ(faults, 0);
}

// Each world part samples its blit texture only where the layout paints
// its own component's texture, for every race, profession and sex: the
// coordinates of every vertex of the part file the client picks for that
// character (the lists' record, its geometry of the sex; items of the
// profession), as the model module reads it, lie inside one of the
// component's rectangles (at either resolution, filtering reads no texel
// past their edges) and outside every other component's of that blit, or
// the figure shows unpainted black and other parts' colours. Where the
// layout leaves a skin component no cell of its own, any skin component's
// will do: they are all painted with the race's skin in the character's
// colour. Characters the layout paints no group of a part for are skipped.
TEST_F(UiPregameCharModelTest, TheWorldsPartsSampleWhereTheirComponentsArePainted) {
    PutWorldComposites();
    using Group = std::vector<uint32_t>;
    const Group skin = {0, 3, 4, 5, 6};
    struct Case {
        const char* part;
        uint32_t type, blit;
        std::vector<Group> groups;
        bool item;
    };
    const Case cases[] = {{"body", 3, 0, {{3}, skin}, false},         {"boots", 4, 0, {{4, 5, 6}, skin}, false},
                          {"boots", 5, 0, {{4, 5, 6}, skin}, false},  {"boots", 6, 0, {{4, 5, 6}, skin}, false},
                          {"face 0", 11, 0, {{0}, skin}, false},      {"face 1", 10, 0, {{0}, skin}, false},
                          {"hair 0", 13, 1, {{2}}, false},            {"hair 1", 12, 1, {{2}}, false},
                          {"emblem", 9, 1, {{7}}, false},             {"chest", 15, 1, {{3}}, true},
                          {"cape", 16, 1, {{4}, {4, 7}}, true}};
    uint32_t recordCount = 0;
    const CompositeRecord* records = CompositeDataGetRecords(&recordCount);
    ASSERT_GT(recordCount, 1u);
    // Rectangles of a group and of the rest of the blit; whether a grid cell
    // of the group lies clear of the rest.
    struct Split {
        std::vector<CompositeBox> own, other;
        bool free = false;
    };
    const auto split = [](uint32_t profession, uint32_t sex, uint32_t blit, const Group& group) {
        Split out;
        for (uint32_t k = 0; k < COMPOSITE_PART_COMPONENTS; ++k) {
            std::vector<CompositeBox> rects;
            CompositeGetRects(profession, sex, blit, k, &rects);
            const bool mine = std::find(group.begin(), group.end(), k) != group.end();
            (mine ? out.own : out.other).insert((mine ? out.own : out.other).end(), rects.begin(), rects.end());
        }
        constexpr uint32_t g = 8;
        const auto overlaps = [](const CompositeBox& a, uint32_t x, uint32_t y) {
            return a.left < x + g && x < a.right && a.top < y + g && y < a.bottom;
        };
        for (const CompositeBox& r : out.own)
            for (uint32_t y = (r.top + g - 1) / g * g; y + g <= r.bottom && !out.free; y += g)
                for (uint32_t x = (r.left + g - 1) / g * g; x + g <= r.right && !out.free; x += g)
                    out.free = std::none_of(out.other.begin(), out.other.end(),
                                            [&](const CompositeBox& o) { return overlaps(o, x, y); });
        return out;
    };
    uint32_t checked = 0, stageChecked = 0;
    for (const Case& c : cases)
        for (uint32_t race = 0; race < 2; ++race)
            for (uint32_t profession = 0; profession < CHAR_PROFESSIONS; ++profession)
                for (uint32_t sex = 0; sex < 2; ++sex) {
                    SCOPED_TRACE(testing::Message() << c.part << ", race " << race << ", profession " << profession
                                                    << ", sex " << sex);
                    uint32_t id = 0;
                    if (c.item) {
                        for (uint32_t r = 1; r < recordCount && !id; ++r)
                            if (CompositeRecordType(records[r]) == c.type &&
                                CompositeRecordProfession(records[r]) == profession)
                                id = r;
                    } else {
                        uint32_t n = 0;
                        const uint16_t* ids = CompositeDataGetTypeIds(c.type, race, profession, &n);
                        ASSERT_GT(n, 0u);
                        id = ids[0];
                    }
                    if (!id)
                        continue;
                    const Split* chosen = nullptr;
                    Split s;
                    for (const Group& group : c.groups) {
                        s = split(profession, sex, c.blit, group);
                        if (s.free) {
                            chosen = &s;
                            break;
                        }
                    }
                    if (!chosen)
                        continue;
                    ++checked;
                    if (profession == PROFESSION && sex == 0)
                        ++stageChecked;
                    const uint32_t fileId = CompositeDataGetRecord(id).file[sex ? COMPOSITE_FILE_GEOMETRY_SEX1
                                                                                : COMPOSITE_FILE_GEOMETRY_SEX0];
                    // A record without this sex's geometry leaves the part
                    // out of the figure; the file name would assert on it.
                    if (!fileId || fileId > FILE_ID_MAX_NAMED) {
                        ADD_FAILURE() << "record " << id << " has no geometry file for the sex";
                        continue;
                    }
                    const Coord2u dims = CompositeBlitDims(c.blit, 0);
                    char16_t name[3];
                    FileIdToName(fileId, name);
                    ModelGeomData* geom = nullptr;
                    ModelLoadFiles(name, &geom, nullptr, nullptr);
                    ASSERT_TRUE(geom);
                    ASSERT_FALSE(geom->m_geom.meshes.empty());
                    uint32_t vertices = 0, wrong = 0;
                    for (const ModelMesh& mesh : geom->m_geom.meshes) {
                        ASSERT_GE(GR_FVF_TEXCOORD_COUNT(mesh.fvf), 1u);
                        const uint32_t at = GrFvfGetStride(mesh.fvf & ~GR_FVF_TEXCOORD_MASK);
                        for (uint32_t v = 0; v < mesh.vertexCount; ++v, ++vertices) {
                            float uv[2];
                            memcpy(uv, mesh.vertices.data() + v * mesh.stride + at, sizeof uv);
                            // Bilinear filtering at half resolution reads the
                            // texels within one full-resolution pixel of the point.
                            const float x = uv[0] * (float)dims.x, y = uv[1] * (float)dims.y, m = 1.0f;
                            const auto inside = [&](const CompositeBox& r) {
                                return x >= (float)r.left + m && x <= (float)r.right - m &&
                                       y >= (float)r.top + m && y <= (float)r.bottom - m;
                            };
                            const auto near = [&](const CompositeBox& r) {
                                return x > (float)r.left - m && x < (float)r.right + m && y > (float)r.top - m &&
                                       y < (float)r.bottom + m;
                            };
                            const bool good = std::any_of(s.own.begin(), s.own.end(), inside) &&
                                              std::none_of(s.other.begin(), s.other.end(), near);
                            // One message per part file is enough to read.
                            if (!good && wrong++ == 0)
                                ADD_FAILURE() << "file " << fileId << ", vertex " << v << " at (" << x << ", " << y
                                              << ") is not on its component alone";
                        }
                    }
                    EXPECT_EQ(wrong, 0u);
                    EXPECT_GE(vertices, 4u);
                }
    // The demo character on select's stage is held in its eight base parts
    // the layout paints (it has no emblem area), of either race; of the rest
    // only the hair and emblem of a few professions and sexes, whose layout
    // has no area for them, and one item of each sex go unheld.
    EXPECT_EQ(stageChecked, 2u * 8u);
    EXPECT_GT(checked, 2u * 8u * 22u);
}

// A summary is the account's record: every word of it may be anything. An
// appearance past the tables, item ids past the composite data, of no part
// or none at all, and a campaign past the chapters are logged or
// substituted on the way through the pregame's calls; none stops the
// program.
TEST_F(UiPregameCharModelTest, AnySummaryWordsLeaveTheModelStanding) {
    PutWorldComposites();
    LogCapture log;
    UiCharSummary s;
    s.appearance = 0xFFFFFFFFu;  // race 3, profession 15
    s.campaign = 15;
    s.level = 31;
    s.items.Add({0, 0xFFFF, 0xFF});
    s.items.Add({0xFFFF, 0xFFFF, 0xFF});
    s.items.Add({1, 7, 0});  // the skeleton: no part of a body
    s.items.Add({3, 0, 43});
    TArray<uint8_t> packed;
    s.Encode(&packed);
    const UiPregameBlob blob = {packed.Ptr(), packed.Count()};
    UiChModel* model = UiChModelCreateFor(blob.bytes, blob.size);
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->Composite());
    CharModel* charModel = reinterpret_cast<CharModel*>(model);

    UiPregameCharRecord record = {};
    record.blob = blob;
    UiPregameSummary parsed;
    ASSERT_TRUE(S().charSummaryParse(&record, &parsed));
    ASSERT_EQ(parsed.equipment.Count(), 4u);
    S().charModelSetSummary(charModel, &blob);
    for (const UiPregameItem& item : parsed.equipment)
        S().charModelSetItem(charModel, item.item, item.dye, item.flags);
    S().charModelDressDefault(charModel, parsed.leading[1], 14);
    S().charModelDressDefault(charModel, 0xFFFFFFFFu, 14);
    EXPECT_EQ(S().charSummaryGetSlot(&blob, 0xFFFFFFFFu), 0u);
    UiPregameModelList list;
    S().compositeProcessPending(0.1f);
    S().charModelAnimate(charModel, 0.1f, &list);
    EXPECT_TRUE(LogCapture::Has("2:Composite item 65535 is not in the composite data"));
    EXPECT_EQ(CompositeLiveCount(), 1u);
    model->Release();
    EXPECT_EQ(CompositeLiveCount(), 0u);
}

// Composite data that names no skeleton the character screens use (the
// world's before it listed the alternative one) would stop the program in
// the composites: the character stands without a model, logged.
TEST_F(UiPregameCharModelTest, DataWithoutTheScreensSkeletonLeavesNoModel) {
    LogCapture log;
    std::vector<uint8_t> data(1, 1);  // version 1, no lists, no records
    data.resize(1 + 2 * 11 * 20, 0);
    ASSERT_TRUE(CompositeDataParse(data.data(), data.size()));
    const std::vector<uint8_t> bytes = Summary(0);
    UiChModel* model = UiChModelCreateFor(bytes.data(), (uint32_t)bytes.size());
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->Composite());
    EXPECT_FALSE(model->Model());
    EXPECT_EQ(CompositeLiveCount(), 0u);
    EXPECT_TRUE(LogCapture::Has("1:Character model: no composite assets for appearance 00300000"));
    // The pregame's calls on such a model do nothing.
    CharModel* charModel = reinterpret_cast<CharModel*>(model);
    UiPregameModelList list;
    S().charModelAnimate(charModel, 0.1f, &list);
    S().charModelDressDefault(charModel, 1, 14);
    S().charModelResetItems(charModel);
    EXPECT_EQ(list.Count(), 0u);
    model->Release();
}

}  // namespace
