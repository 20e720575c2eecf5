// The frontier's models on the graphics core, over its recording back end.
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/ddi.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "tests/support/testarchive.h"
#include "ui/game/map/gmmapfrontier.h"
#include "ui/game/map/gmmapquery.h"
#include "ui/game/map/tests/gmmapfake.h"

namespace {

class GmMapFrontierModelTest : public GmMapTest {
protected:
    void SetUp() override {
        GmMapTest::SetUp();
        // An empty archive: the band textures show their placeholder.
        m_api = TestArchiveApi();
        FileSetArchiveApi(&m_api);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        GrTransformStacksInit();
        m_device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(m_device);
    }
    void TearDown() override {
        HandleCloseSafe(m_device);
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        HandleCloseSafe(m_archive);
        FileSetArchiveApi(nullptr);
        GmMapTest::TearDown();
    }
    // Answers the device's material check.
    void DeviceDraws(bool draws) {
        m_rec.answer = [draws](uint32_t, const RecRecord& record) -> uint32_t {
            return record.type == DDI_CMD_VALIDATE_MATERIAL && draws ? 1 : 0;
        };
    }
    RecBackend m_rec;
    HGrDevice m_device = nullptr;
    FileArchiveApi m_api = {};
    HArchive m_archive = nullptr;
    PropContext* m_property = nullptr;
};

// World 2's two bands: each type's material (two stages where the device
// draws them, else the plain layer, a shader of its own) and a model per
// type that has a band, rebuilt only after a change; other worlds have none.
TEST_F(GmMapFrontierModelTest, EachFactionsBandIsAModelOfItsMaterial) {
    GmMapFrontierHolder holders[2];
    for (bool draws : {true, false}) {
        DeviceDraws(draws);
        m_rec.Clear();
        GmMapFrontierHolder& holder = holders[draws ? 0 : 1];
        GmMapFrontierCreate(&holder, GM_MAP_FACTION_WORLD, m_device);
        uint32_t checks = 0;
        for (uint32_t type : m_rec.Types())
            checks += type == DDI_CMD_VALIDATE_MATERIAL;
        EXPECT_EQ(checks, GM_MAP_FRONTIER_TYPES);
        for (uint32_t type = 0; type < GM_MAP_FRONTIER_TYPES; ++type)
            ASSERT_TRUE(holder.materials[type]) << type;
        // Two opposing locations close enough for a visible band.
        holder.frontier->SetControlPoint(2000, 0, 1000, -1000);
        holder.frontier->SetControlPoint(2001, 1, 1150, -1000);
        std::vector<HGrModel> models;
        GmMapFrontierBuildModels(&holder, &models);
        ASSERT_EQ(models.size(), 2u);
        for (uint32_t type = 0; type < GM_MAP_FRONTIER_TYPES; ++type) {
            EXPECT_EQ(IGrModelFromHandle(models[type]), IGrModelFromHandle(holder.models[type]));
            const CIGrModel* model = IGrModelFromHandle(models[type]);
            ASSERT_EQ(model->m_submodel.Count(), 1u);
            EXPECT_GT(model->m_submodel[0].geoset->m_data->m_vertexCount, 0u);
            EXPECT_EQ(model->m_submodel[0].geoset->m_data->m_vertexFvf, 0x109u);
            EXPECT_EQ(model->m_submodel[0].material, IGrMaterialFromHandle(holder.materials[type]));
        }
        EXPECT_DEATH(GmMapFrontierBuildModels(&holder, &models), "!frontierModels->Count\\(\\)");
        EXPECT_DEATH(GmMapFrontierBuildModels(&holder, nullptr), "frontierModels");
        for (HGrModel m : models)
            HandleClose(m);
        // Nothing changed: the same models again.
        const CIGrModel* kept = IGrModelFromHandle(holder.models[0]);
        models.clear();
        GmMapFrontierBuildModels(&holder, &models);
        ASSERT_EQ(models.size(), 2u);
        EXPECT_EQ(IGrModelFromHandle(models[0]), kept);
        for (HGrModel m : models)
            HandleClose(m);
    }
    for (uint32_t type = 0; type < GM_MAP_FRONTIER_TYPES; ++type)
        EXPECT_NE(IGrMaterialFromHandle(holders[0].materials[type])->m_shader,
                  IGrMaterialFromHandle(holders[1].materials[type])->m_shader);
    // One faction alone draws no band.
    GmMapFrontierHolder& holder = holders[0];
    for (uint32_t i = 0; i <= 2001; ++i)
        if (i != 2000)
            holder.frontier->RemoveControlPoint(i);
    std::vector<HGrModel> models;
    GmMapFrontierBuildModels(&holder, &models);
    EXPECT_TRUE(models.empty());
    EXPECT_FALSE(holder.models[0]);
    for (GmMapFrontierHolder& h : holders)
        GmMapFrontierDestroy(&h);

    GmMapFrontierHolder other;
    GmMapFrontierCreate(&other, 0, m_device);
    EXPECT_FALSE(other.materials[0]);
    GmMapFrontierBuildModels(&other, &models);
    EXPECT_TRUE(models.empty());
    GmMapFrontierDestroy(&other);
}

// The map view's frontier: world 2 has both factions' types and its held
// locations as control points; other worlds have no types, worlds past the
// drawn ones no points either; a contested location changes sides with the
// guild value and the line is rebuilt.
TEST_F(GmMapFrontierModelTest, TheWorldMapsFrontierFollowsTheLocations) {
    uint32_t count = 0;
    const uint32_t* missions = ConstMissionGetWorldMissions(GM_MAP_FACTION_WORLD, &count);
    uint32_t held = 0, contested = MISSIONS;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* row = ConstMissionGetClientData(missions[i]);
        if (!row[MISSION_WORD_MAP_X] || !row[MISSION_WORD_MAP_Y])
            continue;
        held += GmMapGetMissionFaction(missions[i]) < GM_MAP_FRONTIER_TYPES;
        if (row[MISSION_WORD_CATEGORY] == GM_MAP_FACTION_WORLD && row[MISSION_WORD_FACTION] == 4 &&
            row[MISSION_WORD_FACTION_THRESHOLD])
            contested = missions[i];
    }
    GmMapFrontierHolder holder;
    GmMapFrontierCreate(&holder, GM_MAP_FACTION_WORLD);
    ASSERT_NE(holder.frontier, nullptr);
    EXPECT_TRUE(holder.frontier->HasType(0) && holder.frontier->HasType(1));
    EXPECT_EQ(holder.frontier->CellSize(), 25.0f);
    EXPECT_EQ(holder.frontier->ControlPointCount(), held);
    GmMapFrontierGeometry g;
    holder.frontier->Rebuild(0, &g);
    if (contested < MISSIONS) {
        const uint32_t threshold = ConstMissionGetClientData(contested)[MISSION_WORD_FACTION_THRESHOLD];
        m_fake.guildValue = threshold;
        GmMapFrontierUpdatePoints(&holder);
        EXPECT_TRUE(holder.frontier->IsDirty(0));
        holder.frontier->Rebuild(0, &g);
        GmMapFrontierUpdatePoints(&holder);
        EXPECT_FALSE(holder.frontier->IsDirty(0));
    }
    GmMapFrontierDestroy(&holder);
    EXPECT_EQ(holder.frontier, nullptr);

    for (uint32_t world : {0u, 5u, 6u, 8u}) {
        GmMapFrontierCreate(&holder, world);
        EXPECT_FALSE(holder.frontier->HasType(0)) << world;
        EXPECT_FALSE(holder.frontier->Rebuild(0, &g));
        if (world >= GM_MAP_WORLDS_DRAWN) {
            EXPECT_EQ(holder.frontier->ControlPointCount(), 0u);
        }
        GmMapFrontierDestroy(&holder);
    }
}

}  // namespace
