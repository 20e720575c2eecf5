// The model render queue: a scene end to end through the recording back
// end, the sort types against a Python model, light slots splitting
// batches, group depths kept between calls, the last-group pass.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/gr/grlightint.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grperfint.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grrenderint.h"
#include "engine/gr/tests/grscene.h"

namespace {

class GrRender : public GrScene {
protected:
    // The draw batches of the sub-frame, after it ends.
    std::vector<RecRecord> Batches() {
        GrDeviceEndSubFrame(device);
        std::vector<RecRecord> out;
        for (const RecRecord& r : rec.Records())
            if (r.type == DDI_CMD_DRAW_BATCH)
                out.push_back(r);
        rec.Clear();
        return out;
    }
    static std::vector<const RecRecord*> Draws(const RecRecord& batch) {
        std::vector<const RecRecord*> out;
        for (const RecRecord& r : batch.inner)
            if (r.type == DDI_CMD_BATCH_GEOSET || r.type == DDI_CMD_BATCH_DYNASET)
                out.push_back(&r);
        return out;
    }
};

// Two models, one of a geoset and one of a dynamic set with normals, lit by
// one directional light; the second model's colour is halved by its
// material.
TEST_F(GrRender, SceneOfTwoModels) {
    const uint8_t white[3] = {255, 255, 255};
    HGrLight light = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, white, 1.0f));
    (void)light;
    HGrMaterial opaque = Material(2, 0, true);
    HGrMaterial halved = Material(5, GR_MATERIAL_FLAG_2000, true);
    HGrModel a = Model({Triangle(0, 0, 0)}, {opaque});
    HGrDynaset dyn = Dynaset(GR_FVF_POSITION | GR_FVF_NORMAL, 0, 0, 5);
    HGrModel b = Model({(HGrGeoset)dyn}, {halved});
    const uint32_t color = 0xFFFFFFFF;
    GrModelSetColor(b, &color);
    const uint32_t v[4] = {1, 2, 3, 4};
    GrModelSetSubmodelConstant(a, 0, 6, v);
    IGrPerfReset();
    HGrModel models[2] = {b, a};
    GrDeviceRenderModels(device, 2, models, 0);
    EXPECT_EQ(IGrModelFromHandle(a)->m_renderRefCount, 1u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_RENDER_CALLS, 1), 1u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_MODELS, 1), 2u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_SUBMODELS_QUEUED, 1), 2u);

    std::vector<RecRecord> batches = Batches();
    EXPECT_EQ(IGrModelFromHandle(a)->m_renderRefCount, 0u) << "released with the sub-frame";
    ASSERT_EQ(batches.size(), 1u);
    const RecRecord& batch = batches[0];
    EXPECT_EQ(batch.Field("ambient"), 0u);
    ASSERT_EQ(batch.inner.size(), 5u);
    CIGrModel* ma = IGrModelFromHandle(a);
    CIGrModel* mb = IGrModelFromHandle(b);
    const GrSubmodel& sa = ma->m_submodel[0];
    const GrSubmodel& sb = mb->m_submodel[0];
    // Group 2 before group 5: a first, whatever the call's order. Both
    // materials use the one texture: one collage record.
    ASSERT_EQ(sa.collageId, sb.collageId);
    std::vector<uint32_t> types;
    for (const RecRecord& r : batch.inner)
        types.push_back(r.type);
    EXPECT_EQ(types, (std::vector<uint32_t>{DDI_CMD_BATCH_MATERIAL, DDI_CMD_BATCH_COLLAGE, DDI_CMD_BATCH_GEOSET,
                                            DDI_CMD_BATCH_MATERIAL, DDI_CMD_BATCH_DYNASET}));
    EXPECT_EQ(batch.inner[3].Field("shader"), sb.shaderId);
    EXPECT_EQ(batch.inner[0].Field("shader"), sa.shaderId);
    EXPECT_EQ(batch.inner[0].Field("flags"), sa.shaderFlags);
    EXPECT_EQ(batch.inner[1].Field("collage"), sa.collageId);
    EXPECT_EQ(batch.inner[1].Float("depth"), sa.distance);
    const RecRecord& da = batch.inner[2];
    EXPECT_EQ(da.Field("model"), ma->m_id);
    EXPECT_EQ(da.Field("submodel"), 0u);
    EXPECT_EQ(da.Field("geometry"), (uint32_t)sa.geosetId);
    EXPECT_EQ(da.Field("frustum"), ma->m_frustum->m_id);
    EXPECT_EQ(da.Field("materialFlags"), sa.materialFlags);
    EXPECT_EQ(da.Field("color"), 0xFFFFFFFFu);
    EXPECT_EQ(da.Field("order"), 1u);
    CIGrLight* lightPtr = IGrLightFromHandle(light);
    EXPECT_EQ(da.Field("lights"), 1u << lightPtr->m_slot);
    EXPECT_EQ(da.Field("constants"), (uint64_t)(uintptr_t)sa.constants.Ptr());
    EXPECT_EQ(da.Field("constantCount"), 1u);
    const RecRecord& db = batch.inner[4];
    EXPECT_EQ(db.Field("geometry"), (uint32_t)sb.dynasetId);
    EXPECT_EQ(db.Field("color"), 0x7F7F7F7Fu);
    EXPECT_EQ(db.Field("order"), 2u);
    EXPECT_EQ(db.Field("lights"), 1u << lightPtr->m_slot);
    EXPECT_EQ(db.Field("constantCount"), 0u);
    EXPECT_EQ(batch.size, DDI_DRAW_BATCH_BYTES + 2 * DDI_BATCH_MATERIAL_BYTES + DDI_BATCH_COLLAGE_BYTES +
                              2 * DDI_BATCH_DRAW_BYTES);
}

// No lights for a dynamic set without normals, nor for a material that does
// not use the diffuse colour.
TEST_F(GrRender, LightsOnlyWhereTheyCount) {
    const uint8_t white[3] = {255, 255, 255};
    Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, white, 1.0f));
    HGrModel m = Model({Triangle(0, 0, 0), (HGrGeoset)Dynaset(GR_FVF_POSITION, 0, 0, 1), Triangle(1, 0, 0)},
                       {Material(2), Material(2, 0, true), Material(2, 0, true)});
    GrDeviceRenderModels(device, 1, &m, 0);
    std::vector<RecRecord> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    std::vector<const RecRecord*> draws = Draws(batches[0]);
    ASSERT_EQ(draws.size(), 3u);
    uint32_t lit = 0;
    for (const RecRecord* d : draws)
        lit += d->Field("lights") != 0;
    EXPECT_EQ(lit, 1u);
}

// A model lit from an exclusive zone of its own takes only that zone's
// lights; one set to the global zone takes the default zone's.
TEST_F(GrRender, ModelsAreLitFromTheirZones) {
    const uint8_t white[3] = {255, 255, 255};
    HGrLight global = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, white, 1.0f));
    HGrLightZone zone = Keep(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
    HGrLight own = Keep(GrLightCreateInZone(zone, GR_LIGHT_OMNI, white, 1.0f));
    const Coord3f at = {1000, 0, 0};
    GrLightSetPosition(own, &at, 0);
    GrLightSetRange(own, 1, 5);  // reaches nothing near the origin
    HGrLight own2 = Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, white, 1.0f));
    HGrMaterial lit = Material(2, 0, true);
    HGrModel inZone = Model({Triangle(0, 0, 0)}, {lit});
    HGrModel global2 = Model({Triangle(1, 0, 0)}, {lit});
    GrModelsSetLightZone(1, &inZone, zone);
    GrModelsSetGlobalLightZone(1, &global2);
    EXPECT_EQ(IGrModelFromHandle(global2)->m_lightZone, IGrLightZoneGetDefault());
    HGrModel both[2] = {inZone, global2};
    GrDeviceRenderModels(device, 2, both, 0);
    std::vector<RecRecord> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    std::vector<const RecRecord*> draws = Draws(batches[0]);
    ASSERT_EQ(draws.size(), 2u);
    for (const RecRecord* d : draws) {
        HGrLight expected = d->Field("model") == IGrModelFromHandle(inZone)->m_id ? own2 : global;
        EXPECT_EQ(d->Field("lights"), 1u << IGrLightFromHandle(expected)->m_slot);
    }
    GrModelsSetLightZone(1, &inZone, nullptr);
    GrModelsSetLightZone(1, &global2, nullptr);
}

TEST_F(GrRender, NothingQueuedWritesNoBatch) {
    GrDeviceRenderModels(device, 0, nullptr, 0);
    EXPECT_TRUE(IGrDeviceFromHandle(device)->InSubFrame());
    HGrModel hidden = Model({Triangle(0, 0, 0)}, {Material(2)});
    GrModelSetVisible(hidden, 0);
    HGrModel behind = Model({Triangle(0, 0, -500)}, {Material(2)});
    HGrModel both[2] = {hidden, behind};
    GrDeviceRenderModels(device, 2, both, 0);
    EXPECT_TRUE(Batches().empty());
}

TEST_F(GrRender, LastGroupHasACallOfItsOwn) {
    HGrModel m = Model({Triangle(0, 0, 0), Triangle(1, 0, 0)}, {Material(16), Material(4)});
    GrDeviceRenderModels(device, 1, &m, 0);
    GrDeviceRenderModels(device, 1, &m, GR_RENDER_LAST_GROUP);
    std::vector<RecRecord> batches = Batches();
    ASSERT_EQ(batches.size(), 2u);
    ASSERT_EQ(Draws(batches[0]).size(), 1u);
    ASSERT_EQ(Draws(batches[1]).size(), 1u);
    EXPECT_EQ(Draws(batches[0])[0]->Field("submodel"), 1u);
    EXPECT_EQ(Draws(batches[1])[0]->Field("submodel"), 0u);
}

// Back-to-front records each take an order index of their own; the records
// of other groups share one per group; the count starts at 1.
TEST_F(GrRender, OrderIndices) {
    HGrMaterial state = Material(12), b2f = Material(5);
    HGrModel m = Model({Triangle(0, 0, 0), Triangle(0, 1, 0), Triangle(0, 0, 10), Triangle(0, 0, 20),
                        Triangle(0, 0, 30)},
                       {state, state, b2f, b2f, b2f});
    GrDeviceRenderModels(device, 1, &m, 0);
    std::vector<RecRecord> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    std::vector<uint64_t> orders, submodels;
    for (const RecRecord* d : Draws(batches[0])) {
        orders.push_back(d->Field("order"));
        submodels.push_back(d->Field("submodel"));
    }
    EXPECT_EQ(orders, (std::vector<uint64_t>{1, 2, 3, 4, 4})) << "the first record of a batch has 1";
    // Group 5 first, farthest first; then group 12.
    EXPECT_EQ(submodels[0], 4u);
    EXPECT_EQ(submodels[2], 2u);
}

// 33 lights reach every record: the first batch's first record keeps the
// 32 it could bind, and the next record starts a new batch.
TEST_F(GrRender, ThirtyThreeLightsSplitTheBatch) {
    const uint8_t white[3] = {255, 255, 255};
    for (int i = 0; i < 33; ++i)
        Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, white, 1.0f));
    HGrMaterial lit = Material(2, 0, true);
    HGrModel m = Model({Triangle(0, 0, 0), Triangle(1, 0, 0)}, {lit, lit});
    GrDeviceRenderModels(device, 1, &m, 0);
    std::vector<RecRecord> batches = Batches();
    ASSERT_EQ(batches.size(), 2u);
    ASSERT_EQ(Draws(batches[0]).size(), 1u);
    ASSERT_EQ(Draws(batches[1]).size(), 1u);
    EXPECT_EQ(Draws(batches[0])[0]->Field("lights"), 0xFFFFFFFFu);
    EXPECT_EQ(Draws(batches[1])[0]->Field("lights"), 0xFFFFFFFFu);
    // Each batch starts with its own material and collage records.
    EXPECT_EQ(batches[1].inner[0].type, (uint32_t)DDI_CMD_BATCH_MATERIAL);
    // ... and counts its order indices afresh.
    EXPECT_EQ(Draws(batches[1])[0]->Field("order"), 1u);
}

// A second call that keeps depths orders its group-depth records by the
// first call's depths; an id new in the second call counts as 0.
TEST_F(GrRender, KeptGroupDepths) {
    HGrMaterial nearMat = Material(1), farMat = Material(1, GR_MATERIAL_FLAG_0008);
    HGrModel first = Model({Triangle(0, 0, 0), Triangle(0, 0, 50)}, {nearMat, farMat});
    GrDeviceRenderModels(device, 1, &first, 0);
    const GrSubmodel& n = IGrModelFromHandle(first)->m_submodel[0];
    const GrSubmodel& f = IGrModelFromHandle(first)->m_submodel[1];
    ASSERT_NE(n.shaderId, f.shaderId);
    EXPECT_EQ(IGrRenderGetShaderDepths()[n.shaderId], n.distance);
    Batches();
    // Now the near one's geometry is far and the far one's near; kept
    // depths keep the old order.
    HGrModel second = Model({Triangle(0, 0, 80), Triangle(0, 0, 0)}, {nearMat, farMat});
    HGrMaterial fresh = Material(1, GR_MATERIAL_FLAG_0010);
    HGrModel third = Model({Triangle(0, 0, 60)}, {fresh});
    HGrModel both[2] = {second, third};
    GrDeviceRenderModels(device, 2, both, GR_RENDER_KEEP_DEPTHS);
    std::vector<RecRecord> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    std::vector<uint64_t> models;
    for (const RecRecord* d : Draws(batches[0]))
        models.push_back(d->Field("model") == IGrModelFromHandle(third)->m_id ? 3 : d->Field("submodel"));
    EXPECT_EQ(models, (std::vector<uint64_t>{3, 0, 1})) << "new id at 0 first, then the kept order";
    // Without keeping, the depths of this call decide.
    GrDeviceRenderModels(device, 1, &second, 0);
    batches = Batches();
    std::vector<const RecRecord*> draws = Draws(batches[0]);
    EXPECT_EQ(draws[0]->Field("submodel"), 1u);
}

// The three sort types over random records equal the Python model's.
TEST_F(GrRender, SortTypesEqualPython) {
    std::mt19937 rng(103);
    OracleInput in;
    const uint32_t cases = 30;
    in.U32(cases);
    std::vector<std::vector<GrSubmodel>> sorted(cases);
    for (uint32_t c = 0; c < cases; ++c) {
        uint32_t type = 1 + c % 3;
        uint32_t n = 2 + rng() % 40;
        std::vector<GrSubmodel> records(n);
        std::vector<float> shaderDepth(6), collageDepth(6);
        for (float& d : shaderDepth)
            d = (float)(rng() % 4);  // equal depths happen
        for (float& d : collageDepth)
            d = rng() % 5 ? (float)(rng() % 4) : INFINITY;
        for (GrSubmodel& r : records) {
            r.shaderId = rng() % 6;
            r.collageId = rng() % 6;
            r.frustumId = (int32_t)(rng() % 3);
            r.distance = (float)(rng() % 8) * 0.5f;
        }
        in.U32(type);
        in.U32(n);
        for (const GrSubmodel& r : records) {
            in.U32(r.shaderId);
            in.U32(r.collageId);
            in.U32((uint32_t)r.frustumId);
            in.Raw(&r.distance, 4);
        }
        in.U32(6);
        in.Raw(shaderDepth.data(), 24);
        in.U32(6);
        in.Raw(collageDepth.data(), 24);
        std::vector<GrSubmodel*> pointers;
        for (GrSubmodel& r : records)
            pointers.push_back(&r);
        IGrRenderSort(type, pointers.data(), n, shaderDepth.data(), collageDepth.data());
        for (GrSubmodel* r : pointers)
            sorted[c].push_back(*r);
    }
    std::vector<uint8_t> out = RunOracle("sort", in.bytes);
    size_t at = 0;
    for (uint32_t c = 0; c < cases; ++c) {
        for (size_t i = 0; i < sorted[c].size(); ++i) {
            ASSERT_LE(at + 16, out.size());
            uint32_t w[4];
            memcpy(w, out.data() + at, 16);
            at += 16;
            const GrSubmodel& r = sorted[c][i];
            uint32_t depthBits;
            memcpy(&depthBits, &r.distance, 4);
            if (1 + c % 3 != GR_SORT_TYPE_BACK_TO_FRONT)
                w[3] = depthBits;  // not a key there: equal records may swap
            EXPECT_EQ((std::vector<uint32_t>{r.shaderId, r.collageId, (uint32_t)r.frustumId, depthBits}),
                      (std::vector<uint32_t>{w[0], w[1], w[2], w[3]}))
                << "case " << c << " type " << 1 + c % 3 << " record " << i;
        }
    }
    EXPECT_EQ(at, out.size());
    EXPECT_DEATH(IGrRenderSort(0, nullptr, 0, nullptr, nullptr), "No valid case for switch variable");
}

TEST_F(GrRender, SortTypesOfTheGroups) {
    const uint32_t expected[GR_SORTS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};
    for (uint32_t g = 0; g < GR_SORTS; ++g)
        EXPECT_EQ(IGrRenderGetSortType(g), expected[g]) << g;
}

}  // namespace
