// Models: creation and its defaults, the setters and which of them a queued
// model refuses, shader constant overrides, queueing and its selection of
// submodels, frame caches, merged creation and its refusals, clones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/gr/grlightint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grrender.h"
#include "engine/gr/tests/grscene.h"
#include "tests/support/testlog.h"

namespace {

// Drives models through their public handles and then reads the CIGrModel behind the handle to see
// what changed. Queue is the common path: it sends a model through GrModelQueueForRender and
// leaves the chosen submodels in one array per sort order. Each queueing adds a reference to the
// model that Queue does not give back, so tests call GrModelReleaseRenderQueue before they make
// structural changes or finish. Transforms are loaded into the shared transform stacks first and
// then captured by a model setter; tests that load them reset the stacks at the end.
class GrModelTest : public GrScene {
protected:
    TArray<GrSubmodel*> groups[GR_SORTS];
    TArray<float> layers;

    // Returns how many submodels this one call appended, since the groups are emptied first. The
    // layers array is not cleared, so its totals add up over several calls.
    uint32_t Queue(HGrModel model, uint32_t layerMask = 0xFFFFFFFF, uint32_t flags = 0) {
        for (auto& g : groups)
            g.SetCount(0);
        GrModelQueueForRender(deviceId, IGrModelFromHandle(model), &layers, layerMask, flags, groups);
        uint32_t n = 0;
        for (auto& g : groups)
            n += g.Count();
        return n;
    }
};

TEST_F(GrModelTest, CreationDefaultsAndKindsOfGeometry) {
    HGrGeoset tri = Triangle(0, 0, 0);
    HGrDynaset dyn = Dynaset(GR_FVF_POSITION, 0, 0, 0);
    HGrMaterial mat = Material(5);
    // A dynaset travels through the geoset parameter by a cast; creation must tell the two kinds
    // apart, and the id of the kind not used stays -1.
    HGrGeoset geometry[2] = {tri, (HGrGeoset)dyn};
    HGrMaterial materials[2] = {mat, mat};
    // With null arrays each submodel starts visible and with all color bits set.
    HGrModel model = Keep(GrModelCreate(2, geometry, materials, nullptr, nullptr));
    CIGrModel* m = IGrModelFromHandle(model);
    ASSERT_EQ(m->m_submodel.Count(), 2u);
    const GrSubmodel& a = m->m_submodel[0];
    const GrSubmodel& b = m->m_submodel[1];
    EXPECT_EQ(a.visible, 1u);
    EXPECT_EQ(a.color, 0xFFFFFFFFu);
    EXPECT_EQ(a.dynasetId, -1);
    EXPECT_EQ(a.geosetId, (int32_t)IGrGeosetFromHandle(tri)->m_id);
    EXPECT_EQ(a.geoset, a.geosetPick);
    EXPECT_EQ(b.geosetId, -1);
    EXPECT_EQ(b.dynasetId, (int32_t)IGrDynasetFromHandle(dyn)->m_id);
    EXPECT_EQ(a.sortOrder, 5u);
    EXPECT_EQ(a.modelId, m->m_id);
    EXPECT_EQ(b.index, 1u);
    EXPECT_EQ(a.frustumId, -1);
    EXPECT_EQ(m->m_tag, 0u);
    // Given arrays win.
    const uint32_t visible[2] = {0, 1}, colors[2] = {0x11223344, 0x55667788};
    HGrModel other = Keep(GrModelCreate(2, geometry, materials, visible, colors));
    EXPECT_EQ(IGrModelFromHandle(other)->m_submodel[0].visible, 0u);
    EXPECT_EQ(IGrModelFromHandle(other)->m_submodel[1].color, 0x55667788u);
    // The tag is looked up by model id, not by handle, and reads 0 until one is set.
    EXPECT_EQ(GrModelGetTagById(m->m_id), 0u);
    GrModelSetTag(model, 0xC0000123);
    EXPECT_EQ(GrModelGetTagById(m->m_id), 0xC0000123u);
}

TEST_F(GrModelTest, DrawingStateSetters) {
    HGrModel model = Model({Triangle(0, 0, 0), Triangle(5, 0, 0)}, {Material(5), Material(6)});
    CIGrModel* m = IGrModelFromHandle(model);
    const uint32_t color = 0x10203040;
    // The order matters, as the later call wins: the model color sets both submodels, the next
    // call replaces the second, and the alpha then replaces only the top byte of each, turning
    // 0xAABBCCDD into 0x80BBCCDD.
    GrModelSetColor(model, &color);
    GrModelSetSubmodelColor(model, 1, 0xAABBCCDD);
    GrModelSetAlpha(model, 0x80);
    EXPECT_EQ(m->m_submodel[0].color, 0x80203040u);
    EXPECT_EQ(m->m_submodel[1].color, 0x80BBCCDDu);
    GrModelSetVisible(model, 0);
    GrModelSetSubmodelVisible(model, 1, 1);
    EXPECT_EQ(m->m_submodel[0].visible, 0u);
    EXPECT_EQ(m->m_submodel[1].visible, 1u);

    // A texture transform beyond the array grows it with zero entries.
    GrMatrix t = {{{2, 0, 0, 1}, {0, 2, 0, 1}, {0, 0, 1, 0}}, GR_MATRIX_SCALE};
    // GrModelSetTexTransform takes only an index and captures the matrix loaded here, so the load
    // must come first.
    GrTransformLoad(GR_TRANSFORM_TEXTURE, &t);
    uint32_t before = m->m_textureTransforms.Count();
    ASSERT_LE(before, 2u);
    GrModelSetTexTransform(model, 5);
    ASSERT_EQ(m->m_textureTransforms.Count(), 6u);
    // The gap is filled with all-zero matrices, not identities, and index 5 makes the count 6.
    const GrMatrix zero = {};
    for (uint32_t i = before; i < 5; ++i)
        EXPECT_EQ(memcmp(&m->m_textureTransforms[i], &zero, sizeof(zero)), 0) << i;
    EXPECT_EQ(m->m_textureTransforms[5].m[0][0], 2.0f);
    GrTransformLoad(GR_TRANSFORM_BUMP_ENV, &t);
    GrModelSetBumpTransform(model, 1);
    EXPECT_EQ(m->m_bumpMatrices.Count(), 2u);
    // The loaded matrices do not belong to the model, so they are reset here to keep them out of
    // later tests.
    GrTransformStacksInit();
}

// Entries stay sorted by slot; while queued an entry may be overwritten but
// not inserted, since the queued draw record points at the array.
TEST_F(GrModelTest, ConstantOverrides) {
    HGrModel model = Model({Triangle(0, 0, 0)}, {Material(5)});
    CIGrModel* m = IGrModelFromHandle(model);
    const uint32_t v1[4] = {1, 2, 3, 4}, v2[4] = {5, 6, 7, 8};
    // Slots arrive as 9, 3, 12, 5 and must end up as 3, 5, 9, 12. Setting slot 5 again replaces
    // its values and leaves the count at 4.
    for (uint32_t slot : {9u, 3u, 12u, 5u})
        GrModelSetSubmodelConstant(model, 0, slot, v1);
    GrModelSetSubmodelConstant(model, 0, 5, v2);
    const TArray<GrConstantOverride>& c = m->m_submodel[0].constants;
    ASSERT_EQ(c.Count(), 4u);
    EXPECT_EQ(c[0].slot, 3u);
    EXPECT_EQ(c[1].slot, 5u);
    EXPECT_EQ(c[1].values[0], 5u);
    EXPECT_EQ(c[3].slot, 12u);
    Queue(model);
    // Slot 9 already exists, as c[2], so this writes in place. Slot 4 below would have to go
    // between 3 and 5 and move the later entries, which is refused.
    GrModelSetSubmodelConstant(model, 0, 9, v2);
    EXPECT_EQ(c[2].values[3], 8u);
    EXPECT_DEATH(GrModelSetSubmodelConstant(model, 0, 4, v2), "m_renderRefCount == 0");
    GrModelReleaseRenderQueue(deviceId);
}

TEST_F(GrModelTest, QueuedModelsRefuseStructuralChanges) {
    HGrGeoset tri = Triangle(0, 0, 0);
    HGrMaterial mat = Material(5);
    HGrModel model = Model({tri}, {mat});
    HGrLightZone zone = Keep(GrLightZoneCreate(0));
    Queue(model);
    EXPECT_EQ(IGrModelFromHandle(model)->m_renderRefCount, 1u);
    // The material and geoset passed are the ones the model already has, so even a change without
    // effect is refused while it is queued.
    EXPECT_DEATH(GrModelSetSubmodelMaterial(model, 0, mat), "m_renderRefCount == 0");
    EXPECT_DEATH(GrModelSetMaterial(model, mat), "m_renderRefCount == 0");
    EXPECT_DEATH(GrModelSetSubmodelGeoset(model, 0, tri), "m_renderRefCount == 0");
    EXPECT_DEATH(GrModelSetFrustum(model), "m_renderRefCount == 0");
    EXPECT_DEATH(GrModelsSetLightZone(1, &model, zone), "m_renderRefCount == 0");
    // The assertions above fired in child processes, so the model here is still queued when these
    // setters run.
    const uint32_t color = 0xFF00FF00;
    GrModelSetColor(model, &color);  // drawing state may change
    GrModelSetLayer(model, 3);
    GrModelSetTransform(model, 0);
    GrModelReleaseRenderQueue(deviceId);
    EXPECT_EQ(IGrModelFromHandle(model)->m_renderRefCount, 0u);
    // The call refused above succeeds once the reference count is back at 0.
    GrModelsSetLightZone(1, &model, zone);
    EXPECT_EQ(IGrModelFromHandle(model)->m_lightZone, IGrLightZoneFromHandle(zone));
    GrModelsSetLightZone(1, &model, nullptr);
}

TEST_F(GrModelTest, QueueingSelectsSubmodels) {
    // The material numbers are the sort orders, so visible submodels land in groups 4, 16 and 7.
    HGrModel model = Model({Triangle(0, 0, 0), Triangle(1, 0, 0), Triangle(0, 0, -500), Triangle(2, 0, 0)},
                           {Material(4), Material(16), Material(4), Material(7)});
    CIGrModel* m = IGrModelFromHandle(model);
    // Layer bit clear: counted in the queue, nothing appended.
    GrModelSetLayer(model, 33);
    EXPECT_EQ(Queue(model, ~2u), 0u);
    EXPECT_EQ(m->m_renderRefCount, 1u);
    // The third is behind the eye; the second only goes with the last-group
    // pass.
    EXPECT_EQ(Queue(model), 2u);
    EXPECT_EQ(groups[4].Count(), 1u);
    EXPECT_EQ(groups[7].Count(), 1u);
    // This id is -1 at creation and is filled in by queueing.
    EXPECT_EQ(groups[4][0]->frustumId, (int32_t)m->m_frustum->m_id);
    EXPECT_GT(groups[4][0]->distance, 0.0f);
    EXPECT_EQ(Queue(model, 0xFFFFFFFF, GR_RENDER_LAST_GROUP), 1u);
    EXPECT_EQ(groups[16].Count(), 1u);
    // All three calls so far hold a reference, including the first, which appended nothing.
    EXPECT_EQ(m->m_renderRefCount, 3u);
    // The layer number itself indexes this array, without wrapping, so it grows to at least 34
    // entries. The 3 is two submodels from the normal pass plus one from the last-group pass.
    ASSERT_GE(layers.Count(), 34u);
    EXPECT_EQ(layers[33], 3.0f);  // one triangle per appended submodel
    GrModelSetSubmodelVisible(model, 0, 0);
    EXPECT_EQ(Queue(model), 1u);
    // One release gives back the references of all four queueings.
    GrModelReleaseRenderQueue(deviceId);
    EXPECT_EQ(m->m_renderRefCount, 0u);
}

TEST_F(GrModelTest, DistanceInsideTheBoundIsZero) {
    // The eye sits inside a large triangle's bound.
    HGrModel model = Model({Triangle(0, 0, -100, 400)}, {Material(4)});
    ASSERT_EQ(Queue(model), 1u);
    // The distance stops at 0 and does not go negative when the eye is inside.
    EXPECT_EQ(groups[4][0]->distance, 0.0f);
    GrModelReleaseRenderQueue(deviceId);
}

TEST_F(GrModelTest, CachesAndClosingWhileHeld) {
    HGrModel model = Model({Triangle(0, 0, 0)}, {Material(5)});
    // The tag appears in the log message, which is how the patterns below know which model was
    // closed.
    GrModelSetTag(model, 0xD00000AB);
    GrModelsCache(1, &model);
    EXPECT_EQ(IGrModelFromHandle(model)->m_cachedCount, 1u);
    // Death tests match what the child process writes to stderr, so the log is sent there inside
    // the statement, where it affects only the child.
    EXPECT_DEATH(
        {
            LogToStderrForDeath();
            HandleClose(model);
        },
        "Model 0xd00000ab closed while cached");
    GrModelsUncache(1, &model);
    // Each uncache must pair with a cache; the count is already 0 here, so one more asserts.
    EXPECT_DEATH(GrModelsUncache(1, &model), "m_cachedCount");
    Queue(model);
    EXPECT_DEATH(
        {
            LogToStderrForDeath();
            HandleClose(model);
        },
        "Model 0xd00000ab closed while queued for render");
    GrModelReleaseRenderQueue(deviceId);
}

TEST_F(GrModelTest, GeometryReplacementKeepsTransforms) {
    HGrModel model = Model({Triangle(0, 0, 0)}, {Material(5)});
    GrMatrix t = {{{1, 0, 0, 7}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
    // The world transform is loaded first because GrModelSetTransform captures the current one
    // into entry 0.
    GrTransformLoad(GR_TRANSFORM_WORLD, &t);
    GrModelSetTransform(model, 0);
    HGrDynaset dyn = Dynaset(GR_FVF_POSITION, 1, 1, 1);
    // Changing from a geoset to a dynaset clears the geoset id and pointer but must leave the
    // captured transform, x translation 7, alone.
    GrModelSetSubmodelGeoset(model, 0, (HGrGeoset)dyn);
    CIGrModel* m = IGrModelFromHandle(model);
    EXPECT_EQ(m->m_submodel[0].geosetId, -1);
    EXPECT_EQ(m->m_submodel[0].geoset, nullptr);
    EXPECT_EQ(IGrModelGetTransform(m, 0)->m[0][3], 7.0f);
    EXPECT_EQ(IGrModelGetTransform(m, 0)->m[0][0], 1.0f);
    // The temporary vector lives until the end of this statement, so its data is valid only during
    // the call.
    GrModelSetGeosets(model, 1, std::vector<HGrGeoset>{Triangle(3, 3, 3)}.data());
    EXPECT_EQ(m->m_submodel[0].dynasetId, -1);
    EXPECT_EQ(IGrModelGetTransform(m, 0)->m[0][3], 7.0f);
    // A world transform with NaN is refused as a bad one: the identity.
    GrMatrix bad = t;
    // The NaN is in the y scale, yet the x translation is what gets checked: going from 7 to 0
    // shows that the whole matrix is replaced and the previous one is not kept.
    bad.m[1][1] = NAN;
    GrTransformLoad(GR_TRANSFORM_WORLD, &bad);
    GrModelSetTransform(model, 0);
    EXPECT_EQ(IGrModelGetTransform(m, 0)->m[0][3], 0.0f);
    GrTransformStacksInit();
}

TEST_F(GrModelTest, ClonesCopyAndShare) {
    HGrModel model = Model({Triangle(0, 0, 0)}, {Material(5)});
    HGrLightZone zone = Keep(GrLightZoneCreate(0));
    GrModelsSetLightZone(1, &model, zone);
    const uint32_t v[4] = {1, 2, 3, 4};
    GrModelSetSubmodelConstant(model, 0, 7, v);
    GrModelSetTag(model, 5);
    CIGrModel* src = IGrModelFromHandle(model);
    // The second light zone is set directly on the object, as its own copy, so the clone's
    // handling of both zones can be compared.
    src->m_secondLightZone = IGrLightZoneCopy(IGrLightZoneFromHandle(zone));
    HGrModel clone = Keep(GrModelClone(model));
    CIGrModel* c = IGrModelFromHandle(clone);
    // Identity is not copied: the clone has a new id, its submodels point back to that id and the
    // tag starts at 0. The frustum and first light zone are shared pointers, while the second zone
    // is a separate object.
    EXPECT_NE(c->m_id, src->m_id);
    EXPECT_EQ(c->m_submodel[0].modelId, c->m_id);
    EXPECT_EQ(c->m_tag, 0u);
    EXPECT_EQ(c->m_frustum, src->m_frustum);
    EXPECT_EQ(c->m_lightZone, src->m_lightZone);
    EXPECT_NE(c->m_secondLightZone, src->m_secondLightZone);
    EXPECT_EQ(c->m_submodel[0].constants.Count(), 1u);
    EXPECT_EQ(c->m_combine.m_program.Count(), src->m_combine.m_program.Count());
    HandleClose(model);  // the clone keeps its own references
    // The source is already closed, so its handle must not stay in the fixture's list.
    handles.erase(std::find(handles.begin(), handles.end(), (void*)model));
    // Queueing reads the geometry and frustum shared with the closed source, so it works only if
    // the clone holds references of its own.
    EXPECT_EQ(Queue(clone), 1u);
    GrModelReleaseRenderQueue(deviceId);
}

TEST_F(GrModelTest, MergedModels) {
    // Both triangles are identical, so differences between the two halves of the merged data can
    // come only from the transforms.
    HGrGeoset a = Triangle(0, 0, 0), b = Triangle(0, 0, 0);
    HGrGeoset parts[2] = {a, b};
    // One row per part: the first part moves by (10, 30, 0), the second by (20, 40, 0).
    const float xw[2][4] = {{1, 0, 0, 10}, {1, 0, 0, 20}};
    const float yw[2][4] = {{0, 1, 0, 30}, {0, 1, 0, 40}};
    const float zw[2][4] = {{0, 0, 1, 0}, {0, 0, 1, 0}};
    const float xt[2][3] = {{1, 0, 0}, {1, 0, 0}};
    const float yt[2][3] = {{0, 1, 0}, {0, 1, 0}};
    HGrModel model = Keep(GrModelCreateMerged(2, parts, Material(5), xw, yw, zw, xt, yt, 0x21));
    ASSERT_TRUE(model);
    CIGrModel* m = IGrModelFromHandle(model);
    ASSERT_EQ(m->m_submodel.Count(), 1u);
    const CIGrGeosetData* data = m->m_submodel[0].geoset->m_data;
    EXPECT_EQ(data->m_vertexCount, 6u);
    EXPECT_EQ(data->m_vertexFvf, GR_FVF_POSITION | GR_FVF_TEXCOORDS(2));
    // Three position floats and two sets of two texture coordinates make 7 floats, or 28 bytes.
    ASSERT_EQ(data->m_vertexStride, 28u);
    for (uint32_t i = 0; i < 6; ++i) {
        float f[7];
        memcpy(f, data->m_vertices.Ptr() + 28 * i, sizeof(f));
        EXPECT_EQ(f[3], i < 3 ? 10.0f : 20.0f) << i;  // set 0: the translation
        EXPECT_EQ(f[4], i < 3 ? 30.0f : 40.0f) << i;
        EXPECT_EQ(f[5], 0.0f);  // set 1 cleared
        EXPECT_EQ(f[6], 0.0f);
        // The source corners have x = -1, 1, 0; vertex 4, the second corner of the second part,
        // comes to 1 + 20 = 21.
        EXPECT_EQ(f[0], (i % 3 == 0 ? -1.0f : i % 3 == 1 ? 1.0f : 0.0f) + (i < 3 ? 10.0f : 20.0f)) << i;
    }
    // The second part's indices are shifted by the three vertices of the first.
    EXPECT_EQ(data->m_indices[3], 3u);

    // Refused: a geoset of several groups, and more vertices than 16-bit
    // indices reach.
    LogCapture log;
    struct V {
        float p[3];
        uint32_t group;
    } grouped[3] = {{{0, 0, 0}, 0}, {{1, 0, 0}, 1}, {{0, 1, 0}, 1}};
    const uint16_t tri[3] = {0, 1, 2};
    const uint32_t counts[2] = {1, 1}, transforms[2] = {0, 1};
    HGrGeoset two = Keep(GrGeosetCreateGrouped(3, GR_FVF_POSITION | GR_FVF_GROUP, grouped, 3, tri, 2, counts, 2,
                                               transforms, 0));
    HGrGeoset withTwo[2] = {a, two};
    // A refusal returns null and does not assert, so callers have to check the result.
    EXPECT_EQ(GrModelCreateMerged(2, withTwo, Material(5), xw, yw, zw, xt, yt, 0), nullptr);
    std::vector<float> big(3 * 40000);
    // 40000 vertices fit 16-bit indices, which reach 65536, but two such parts make 80000. The
    // limit applies to the sum, although only three vertices are indexed.
    HGrGeoset large = Keep(GrGeosetCreate(40000, GR_FVF_POSITION, big.data(), 3, tri, 0));
    HGrGeoset larges[2] = {large, large};
    EXPECT_EQ(GrModelCreateMerged(2, larges, Material(5), xw, yw, zw, xt, yt, 0), nullptr);
    // One logged message for each of the two refusals.
    EXPECT_EQ(s_logged.size(), 2u);
}

}  // namespace
