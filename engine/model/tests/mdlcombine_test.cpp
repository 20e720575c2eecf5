// Combining part geometries into one: sets by material, seams, detail
// levels, the transforms kept, emitters on their action points, and the
// parts left out.
#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/byteio.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlcombine.h"
#include "engine/model/tests/mdltestlog.h"

namespace {

// Builds small part geometries and a four-bone skeleton by hand, runs them through
// MdlCombineGeometry and checks the combined geometry, the reduced skeleton and the word written
// back per part. Mesh packs vertices into raw bytes, Part adds materials and stages, and Skeleton
// gives the bones they refer to. Combine ties these together and hands back the outputs in a
// Result. The call edits the skeleton it is given, so tests work on a copy. Tests that need
// geometry flags set beforehand fill a Result and make the call themselves.
constexpr uint32_t FVF = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;
constexpr uint32_t FVF_TANGENT = FVF | GR_FVF_TANGENT;
constexpr uint32_t SKEL_ID = 0x7A11, VIS_ID = 0x7B22;

// One vertex before packing. The group is an index into the mesh's own groups, not a bone; the
// normal and tangent have defaults so that most tests give just position, group and coordinates.
struct V {
    float p[3];
    uint32_t group;
    float uv[2];
    float n[3] = {0, 0, -1};
    float tangent[3] = {1, 0, 0};
};

// Copies the float's bits through an integer, so the offset needs no alignment and the byte order
// is that of ByteStoreU32. The caller must have sized the buffer to at least four bytes past the
// offset.
void PutF(std::vector<uint8_t>* b, size_t at, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    ByteStoreU32(&(*b)[at], v);
}

float GetF(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = ByteLoadU32(&b[at]);
    float f;
    memcpy(&f, &v, 4);
    return f;
}

// A mesh of the vertices (each group one bone, named by slot) and indices;
// level 1 and 2 lists only where given.
ModelMesh Mesh(const std::vector<V>& vs, const std::vector<uint16_t>& indices, const std::vector<uint32_t>& groupBones,
               uint16_t material = 0, uint32_t fvf = FVF) {
    // Packs by fixed offsets: position at 0, group at 12, normal at 16 and, where the format has
    // it, tangent at 28. The format must therefore hold position, group and normal, or these
    // writes land on other fields.
    ModelMesh m{};
    m.materialIndex = material;
    m.fvf = fvf;
    m.stride = GrFvfGetStride(fvf);
    m.vertexCount = (uint32_t)vs.size();
    m.vertices.assign((size_t)m.stride * vs.size(), 0);
    // The coordinates come after the fields named in the low eight bits of the format, so the
    // stride of those bits alone is their offset: 28 for FVF, and further on when a tangent lies
    // between.
    const uint32_t tex = GrFvfGetStride(fvf & 0xFF);
    for (size_t i = 0; i < vs.size(); ++i) {
        size_t at = i * m.stride;
        for (int c = 0; c < 3; ++c) {
            PutF(&m.vertices, at + 4 * c, vs[i].p[c]);
            PutF(&m.vertices, at + 16 + 4 * c, vs[i].n[c]);
            if (fvf & GR_FVF_TANGENT)
                PutF(&m.vertices, at + 28 + 4 * c, vs[i].tangent[c]);
        }
        ByteStoreU32(&m.vertices[at + 12], vs[i].group);
        PutF(&m.vertices, at + tex, vs[i].uv[0]);
        PutF(&m.vertices, at + tex + 4, vs[i].uv[1]);
    }
    // All three levels get the full count while just level 0 gets a list. An empty list beside an
    // equal count means the level shares the list before it; a test wanting a reduced level sets
    // both count and list afterwards.
    for (int level = 0; level < 3; ++level)
        m.indexCount[level] = (uint32_t)indices.size();
    m.indices[0] = indices;
    // Groups are stored as a count per group plus one flat run of bones, so the two vectors must
    // be filled in step. Groups of several bones have to be appended by the caller.
    for (uint32_t b : groupBones) {
        m.groupTransformCounts.push_back(1);
        m.transformIndices.push_back(b);
    }
    return m;
}

// The path is an index into the part's texture names. The slot goes into mode, which the blit test
// sets to 2 to make the stage depend on entry 2 of the blit array.
ModelStage Stage(uint8_t path, uint32_t slot = 6) {
    ModelStage st{};
    st.flags = 0x1;
    st.op = 2;
    st.texPath = path;
    st.mode = slot;
    return st;
}

// A part whose materials each take one stage of the given path index.
ModelGeom Part(std::vector<ModelMesh> meshes, std::vector<std::u16string> textures, std::vector<uint8_t> paths) {
    // Both identities equal those of Skeleton, since a part made for another skeleton is left out
    // of the combination.
    ModelGeom g{};
    g.skeletonIdentity = SKEL_ID;
    g.visIdentity = VIS_ID;
    g.textureNames = std::move(textures);
    for (uint8_t p : paths) {
        ModelMtl m{};
        m.grFlags = 0x10;
        // Read before the stage is pushed, so it is the index that stage is about to take:
        // material 0 gets stage 0, material 1 gets stage 1.
        m.firstStage = (uint32_t)g.layeredStages.size();
        m.stageCount = 1;
        g.layeredMtls.push_back(m);
        g.layeredStages.push_back(Stage(p));
    }
    g.meshes = std::move(meshes);
    return g;
}

// The low byte of the flags says how many bones to step back up before this one is attached. The
// pivot's x serves as a name tag, so a test can tell which bone it has after bones are dropped and
// renumbered.
ModelTrack Bone(uint32_t pops, float x = 0) {
    ModelTrack t{};
    t.pivot[0] = x;
    t.boneFlags = pops;
    return t;
}

// Bones 0 (root), 1 below 0, 2 below 1, 3 below 0; two attach points with
// keys, on bones 2 and 3.
ModelSkel Skeleton() {
    ModelSkel s{};
    s.skeletonIdentity = SKEL_ID;
    s.visIdentity = VIS_ID;
    // The tree comes from the pop counts alone. Bones 1 and 2 pop nothing, so each hangs under the
    // one before it; bone 3 pops two, leaving 2 and then 1, and lands under 0.
    s.tracks = {Bone(0, 0), Bone(0, 1), Bone(0, 2), Bone(2, 3)};
    s.attachPoints = {{0xA1, {1, 2, 3}, 2, 0}, {0xB2, {4, 5, 6}, 3, 0}};
    // Bits 8 to 12 of the flags count the attach points on a bone. They have to agree with the
    // attach point list, which is kept in bone order.
    s.tracks[2].boneFlags |= 1 << 8;
    s.tracks[3].boneFlags |= 1 << 8;
    s.sequences.push_back({});
    return s;
}

struct Result {
    ModelGeom dest{};
    ModelSkel skel = Skeleton();
    std::vector<uint32_t> out;
};

// Runs one combination with no geometry flags. The list holds pointers into the caller's parts,
// which stay alive for the call, and the Result owns what comes out.
Result Combine(const std::vector<ModelGeom>& parts, ModelSkel skel = Skeleton(), const HGrTexture* blits = nullptr) {
    Result r;
    r.skel = std::move(skel);
    std::vector<ModelCombinePart> list;
    for (const ModelGeom& g : parts)
        list.push_back({&g, u"/parts/x.mdl"});
    // A filler that is neither 0 nor a class flag word used here, so a word the call failed to
    // write shows up in a comparison.
    r.out.assign(parts.size(), 0xDEAD);
    MdlCombineGeometry(&r.dest, (uint32_t)list.size(), list.data(), &r.skel, nullptr, 0, u"/parts/skel.mdl", blits,
                       r.out.data());
    return r;
}

// Two triangles' worth of a strip at height z on bone slot 2.
std::vector<V> Strip(float z, float u0 = 0) {
    // The corners are (0,0,z), (1,0,z) and (0,1,z), all in group 0. Different z values let a test
    // see which part a merged vertex came from, and u0 shifts the coordinates of all three, so
    // vertex 1 has u0 + 0.5.
    return {{{0, 0, z}, 0, {u0, 0}}, {{1, 0, z}, 0, {u0 + 0.5f, 0}}, {{0, 1, z}, 0, {u0, 1}}};
}

TEST(ModelPartCombine, EqualMaterialsShareOneSubmodelAndOthersDoNot) {
    // Sharing needs the texture name, its index and the vertex format to agree. The second row has
    // skin.dds in both parts but at index 0 and 1, and still gives two submodels.
    struct Case {
        const char* what;
        std::vector<std::u16string> texturesB;
        uint8_t pathB;
        uint32_t fvfB;
        size_t meshes;
    } cases[] = {
        {"same texture at the same index", {u"skin.dds"}, 0, FVF, 1},
        {"same texture at another index", {u"other.dds", u"skin.dds"}, 1, FVF, 2},
        {"another texture", {u"cloth.dds"}, 0, FVF, 2},
        {"another vertex format", {u"skin.dds"}, 0, FVF_TANGENT, 2},
    };
    for (const Case& c : cases) {
        ModelGeom a = Part({Mesh(Strip(0), {0, 1, 2}, {2})}, {u"skin.dds"}, {0});
        ModelGeom b = Part({Mesh(Strip(5), {0, 1, 2}, {2}, 0, c.fvfB)}, c.texturesB, {c.pathB});
        Result r = Combine({a, b});
        EXPECT_EQ(r.dest.meshes.size(), c.meshes) << c.what;
        EXPECT_EQ(r.dest.layeredMtls.size(), c.meshes) << c.what;
        if (c.meshes == 1) {
            EXPECT_EQ(r.dest.meshes[0].vertexCount, 6u);
            // The second part's indices are moved up by the three vertices already in the set: 0,
            // 1, 2 become 3, 4, 5.
            EXPECT_EQ(r.dest.meshes[0].indices[0], (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
        }
    }
}

TEST(ModelPartCombine, SeamVerticesWeldWithinASetAndStayApartAcrossSets) {
    auto seamed = [](float z, float u) {
        ModelMesh m = Mesh(Strip(z, u), {0, 1, 2}, {2});
        // The seam's first field is the vertex it lies on, here vertex 1, and the second is the
        // key that matches it with seams of other parts.
        m.seams = {{1, 0x5EA0, 7}};
        return m;
    };
    // Same key, coordinates 1/512 apart: one output vertex at the first
    // part's place.
    ModelGeom a = Part({seamed(0, 0)}, {u"skin.dds", u"mail.dds"}, {0, 1});
    // 1/512 is about 0.002, inside the 1/256 (about 0.0039) allowed, so the two seam vertices
    // become one: 3 + 3 - 1 = 5.
    ModelGeom b = Part({seamed(9, 1.0f / 512)}, {u"skin.dds", u"mail.dds"}, {0, 1});
    Result r = Combine({a, b});
    ASSERT_EQ(r.dest.meshes.size(), 1u);
    const ModelMesh& m = r.dest.meshes[0];
    EXPECT_EQ(m.vertexCount, 5u);
    const std::vector<uint16_t>& x = m.indices[0];
    ASSERT_EQ(x.size(), 6u);
    // Index 4 is the second part's vertex 1, which must now name the first part's vertex. Its z of
    // 0, not 9, shows that the earlier part's position is kept.
    EXPECT_EQ(x[1], x[4]);
    EXPECT_EQ(GetF(m.vertices, (size_t)x[1] * m.stride + 8), 0.0f);

    // Beyond 1/256 they stay two.
    ModelGeom far = Part({seamed(9, 0.01f)}, {u"skin.dds", u"mail.dds"}, {0, 1});
    EXPECT_EQ(Combine({a, far}).dest.meshes[0].vertexCount, 6u);

    // In another set: a vertex each, both at the first place seen.
    ModelGeom other = Part({seamed(9, 0)}, {u"skin.dds", u"mail.dds"}, {1, 0});
    other.meshes[0].materialIndex = 0;
    Result two = Combine({a, other});
    ASSERT_EQ(two.dest.meshes.size(), 2u);
    for (const ModelMesh& mm : two.dest.meshes) {
        EXPECT_EQ(mm.vertexCount, 3u);
        // The second set's own vertex was at z = 9. It is moved to the place of the first seam
        // with that key, so the surfaces still meet without a crack although the sets share no
        // vertex.
        EXPECT_EQ(GetF(mm.vertices, (size_t)mm.indices[0][1] * mm.stride + 8), 0.0f);
        EXPECT_EQ(GetF(mm.vertices, (size_t)mm.indices[0][1] * mm.stride), 1.0f);
    }
}

TEST(ModelPartCombine, TexCoordsAreComparedOnlyOverTheCoordinatePairs) {
    // Tangents differ, coordinates agree: the seam welds. Reading the
    // tangent stream as coordinate pairs would keep two vertices.
    auto seamed = [](float z, float tangentX) {
        std::vector<V> vs = Strip(z);
        for (V& v : vs)
            v.tangent[0] = tangentX;
        ModelMesh m = Mesh(vs, {0, 1, 2}, {2}, 0, FVF_TANGENT);
        m.seams = {{1, 0x5EA0, 0}};
        return m;
    };
    // The tangents' x values, 1 and 0, differ by far more than the weld tolerance, so five
    // vertices can result only if the comparison starts after the tangent.
    Result r = Combine({Part({seamed(0, 1)}, {u"s.dds"}, {0}), Part({seamed(3, 0)}, {u"s.dds"}, {0})});
    ASSERT_EQ(r.dest.meshes.size(), 1u);
    EXPECT_EQ(r.dest.meshes[0].vertexCount, 5u);
}

TEST(ModelPartCombine, EqualLevelCountsStoreOneList) {
    // Mesh gives all three levels a count of 3 but one list. The output has to keep the counts and
    // leave lists 1 and 2 empty.
    ModelMesh m = Mesh(Strip(0), {0, 1, 2}, {2});
    Result r = Combine({Part({m}, {u"s.dds"}, {0})});
    ASSERT_EQ(r.dest.meshes.size(), 1u);
    EXPECT_EQ(r.dest.meshes[0].indexCount[1], 3u);
    EXPECT_EQ(r.dest.meshes[0].indexCount[2], 3u);
    EXPECT_TRUE(r.dest.meshes[0].indices[1].empty());
    EXPECT_TRUE(r.dest.meshes[0].indices[2].empty());

    // A reduced level of its own comes through.
    std::vector<V> vs = Strip(0);
    vs.push_back({{1, 1, 0}, 0, {1, 1}});
    ModelMesh reduced = Mesh(vs, {0, 1, 2, 1, 3, 2}, {2});
    // Level 1 differs from level 0 (3 indices against 6) and needs its own list. Level 2 has the
    // same count as level 1, so it stays empty and shares that one.
    reduced.indexCount[1] = reduced.indexCount[2] = 3;
    reduced.indices[1] = {0, 1, 3};
    Result r2 = Combine({Part({reduced}, {u"s.dds"}, {0})});
    EXPECT_EQ(r2.dest.meshes[0].indexCount[1], 3u);
    EXPECT_EQ(r2.dest.meshes[0].indices[1].size(), 3u);
    EXPECT_TRUE(r2.dest.meshes[0].indices[2].empty());
}

TEST(ModelPartCombine, UnusedTransformsGoAndAncestorsStayWithoutASlot) {
    // Only bone 2 skins; 0 and 1 are its ancestors; 3 carries an attach
    // point and stays as an ancestor too. With the attach points left out
    // (composited with flag 0x1), bone 3 goes.
    for (bool attach : {true, false}) {
        ModelGeom a = Part({Mesh(Strip(0), {0, 1, 2}, {2})}, {u"s.dds"}, {0});
        Result r;
        // The flags are an input read from the destination, so they must be set before the call.
        // This is why the test does not go through Combine, which starts from a fresh Result.
        r.dest.geometryFlags = attach ? 0 : MODEL_GEOMETRY_FLAG_COMPOSITED;
        std::vector<ModelCombinePart> list = {{&a, u"a.mdl"}};
        MdlCombineGeometry(&r.dest, 1, list.data(), &r.skel, nullptr, 0, u"s.mdl", nullptr, nullptr);
        ASSERT_EQ(r.skel.tracks.size(), attach ? 4u : 3u);
        // A bone kept just for its children still takes part in the hierarchy but gets no output
        // slot. Slots are numbered over the skinning bones alone, so bone 2 has slot 0 and the
        // mesh names 0, not 2.
        EXPECT_EQ(r.skel.tracks[0].boneFlags & MODEL_BONE_NO_SLOT, MODEL_BONE_NO_SLOT);
        EXPECT_EQ(r.skel.tracks[1].boneFlags & MODEL_BONE_NO_SLOT, MODEL_BONE_NO_SLOT);
        EXPECT_EQ(r.skel.tracks[2].boneFlags & MODEL_BONE_NO_SLOT, 0u);
        EXPECT_EQ(r.skel.tracks[2].pivot[0], 2.0f);
        EXPECT_EQ(r.dest.meshes[0].transformIndices, (std::vector<uint32_t>{0}));
        if (attach) {
            // Nothing between bone 3 and the root was dropped, so its pop count of 2 still leads
            // back to bone 0.
            EXPECT_EQ(r.skel.tracks[3].boneFlags & 0xFF, 2u);
            EXPECT_EQ(r.skel.tracks[3].boneFlags & MODEL_BONE_NO_SLOT, MODEL_BONE_NO_SLOT);
            ASSERT_EQ(r.skel.attachPoints.size(), 2u);
            EXPECT_EQ(r.skel.attachPoints[1].transformIndex, 3u);
        } else {
            EXPECT_TRUE(r.skel.attachPoints.empty());
        }
    }
    // Skinning bone 3 instead: bones 1 and 2 go, 3 becomes bone 1 with
    // slot 0.
    ModelGeom b = Part({Mesh(Strip(0), {0, 1, 2}, {3})}, {u"s.dds"}, {0});
    Result r;
    r.dest.geometryFlags = MODEL_GEOMETRY_FLAG_COMPOSITED;
    std::vector<ModelCombinePart> list = {{&b, u"b.mdl"}};
    MdlCombineGeometry(&r.dest, 1, list.data(), &r.skel, nullptr, 0, u"s.mdl", nullptr, nullptr);
    ASSERT_EQ(r.skel.tracks.size(), 2u);
    EXPECT_EQ(r.skel.tracks[1].pivot[0], 3.0f);
    // Bone 3 popped two to get past bones 2 and 1. With both gone it follows the root directly, so
    // the count must fall to 0; keeping 2 would pop past the root.
    EXPECT_EQ(r.skel.tracks[1].boneFlags & 0xFF, 0u);
    EXPECT_EQ(r.dest.meshes[0].transformIndices, (std::vector<uint32_t>{0}));
}

TEST(ModelPartCombine, EmittersEndOnTheActionPointOfTheirTransform) {
    // Two clouds whose emitters name bones 3 and then 1: each emitter's
    // action point carries its own bone and offset after the sort.
    ModelGeom a = Part({Mesh(Strip(0), {0, 1, 2}, {2})}, {u"s.dds", u"spark.dds"}, {0, 1});
    for (uint32_t k = 0; k < 2; ++k) {
        ModelCloud c{};
        c.boneIndex = -1;
        c.materialIndex = 1;
        c.scale = 1;
        a.clouds.push_back(c);
        ModelEmitter e{};
        e.cloud = k;
        // The order is backwards on purpose: emitter 0 sits on bone 3 with offset 10, 11, 12 and
        // emitter 1 on bone 1 with 20, 21, 22. Sorting by bone must then move the points, and the
        // emitters' references must follow.
        e.transformIndex = k ? 1 : 3;
        // The record repeats the transform in its first word and holds the offset in the next
        // three, so both forms are filled alike.
        ByteStoreU32(e.record, e.transformIndex);
        for (int w = 0; w < 3; ++w) {
            float f = 10.0f * (k + 1) + (float)w;
            memcpy(e.record + 4 + 4 * w, &f, 4);
        }
        a.emitters.push_back(e);
    }
    Result r = Combine({a});
    ASSERT_EQ(r.dest.emitters.size(), 2u);
    for (const ModelEmitter& e : r.dest.emitters) {
        ASSERT_LT(e.actionPoint, r.skel.attachPoints.size());
        const ModelAttachPoint& p = r.skel.attachPoints[e.actionPoint];
        // All four bones are kept here, so transform numbers are unchanged and the point can be
        // compared directly. Points made for emitters have key 0, which tells them from the
        // skeleton's own.
        EXPECT_EQ(p.transformIndex, e.transformIndex);
        EXPECT_EQ(p.key, 0u);
        EXPECT_EQ(p.offset[0], e.cloud == 0 ? 10.0f : 20.0f);
    }
    // Sorted by bone: the emitter on bone 1 first, then the two points on
    // bones 2 and 3 in their order, the emitter on 3 after the point there.
    ASSERT_EQ(r.skel.attachPoints.size(), 4u);
    EXPECT_EQ(r.skel.attachPoints[1].key, 0xA1u);
    EXPECT_EQ(r.skel.attachPoints[2].key, 0xB2u);
    // The per-bone counts must grow with the added points: one each on bones 1 and 2 and two on
    // bone 3, four in all.
    uint32_t perBone[4] = {};
    for (size_t b = 0; b < r.skel.tracks.size(); ++b)
        perBone[b] = (r.skel.tracks[b].boneFlags >> 8) & 0x1F;
    EXPECT_EQ(perBone[1] + perBone[2] + perBone[3], 4u);
    // The clouds' material made the first set.
    EXPECT_EQ(r.dest.clouds[0].materialIndex, 0u);
    EXPECT_EQ(r.dest.meshes[0].materialIndex, 1u);
}

TEST(ModelPartCombine, PartsThatBreakARuleAreLeftOutAndLogged) {
    ModelGeom good = Part({Mesh(Strip(0), {0, 1, 2}, {2})}, {u"s.dds"}, {0});
    // A part that is taken returns its class flags in its output word and one left out returns 0,
    // so a nonzero value here makes the difference visible.
    good.classFlags = 0x40;
    ModelGeom foreign = good;
    foreign.skeletonIdentity = 1;
    ModelGeom light = good;
    light.visTargets = {{{1, 0}}};
    ModelGeom badType = good;
    badType.visTargets = {{{9, 0}}};
    ModelGeom badMesh = good;
    badMesh.visTargets = {{{0, 4}}};
    ModelGeom badBone = Part({Mesh(Strip(0), {0, 1, 2}, {7})}, {u"s.dds"}, {0});
    ModelGeom diffuse = good;
    diffuse.meshes[0].fvf |= GR_FVF_DIFFUSE;
    // Two such parts share one material, so their set would need 80,000 vertices, more than 16-bit
    // indices can address. One alone fits.
    std::vector<V> many(40000, V{{0, 0, 0}, 0, {0, 0}});
    ModelGeom big = Part({Mesh(many, {0, 1, 2}, {2})}, {u"s.dds"}, {0});
    ModelGeom big2 = big;
    struct Case {
        const char* what;
        std::vector<ModelGeom> parts;
        std::vector<uint32_t> out;
        bool logged;
    } cases[] = {
        {"another skeleton", {good, foreign}, {0x40, 0}, false},
        {"a light in the visibility lists", {light, good}, {0, 0x40}, true},
        {"an unknown visibility type", {badType, good}, {0, 0x40}, true},
        {"a visibility mesh past the meshes", {badMesh, good}, {0, 0x40}, true},
        {"a transform past the skeleton", {badBone, good}, {0, 0x40}, true},
        {"diffuse colours", {diffuse, good}, {0, 0x40}, true},
        {"more than 65,535 vertices in one submodel", {big, big2}, {0, 0}, true},
    };
    // This row is picked by position, so it must stay the seventh. The big parts have no class
    // flags, which makes both words 0; the vertex sum, the log line and the nonempty result show
    // that one was taken.
    cases[6].out = {big.classFlags, 0};
    for (Case& c : cases) {
        LogCapture log;
        Result r = Combine(c.parts);
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(LoggedContaining("left out of the combination"), c.logged) << c.what;
        size_t vertices = 0;
        for (const ModelMesh& m : r.dest.meshes)
            vertices += m.vertexCount;
        EXPECT_LE(vertices, 65535u) << c.what;
        EXPECT_FALSE(r.dest.meshes.empty()) << c.what;
    }
}

TEST(ModelPartCombine, ASubmodelOfMoreGroupsThanAVertexCanNameIsLeftOut) {
    // 24 bones under the root; every pair of them is a group of its own,
    // spread over two meshes of one material: 276 groups in one set.
    ModelSkel skel = Skeleton();
    // The first child follows the root and pops nothing; later ones pop their sibling first, so
    // all 23 hang directly under bone 0. The new tracks carry no attach point counts, hence the
    // cleared list below.
    skel.tracks = {Bone(0)};
    for (uint32_t b = 1; b < 24; ++b)
        skel.tracks.push_back(Bone(b > 1 ? 1 : 0));
    skel.attachPoints.clear();
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t a = 0; a < 24; ++a)
        for (uint32_t b = a + 1; b < 24; ++b)
            pairs.push_back({a, b});
    auto pairMesh = [&](size_t first, size_t count) {
        std::vector<V> vs;
        for (size_t k = 0; k < count; ++k)
            vs.push_back({{(float)k, 0, 0}, (uint32_t)k, {0, 0}});
        // Mesh can only make groups of one bone, so it is given none and the pairs are appended
        // here. Vertex k uses group k of its own mesh; the two meshes hold 150 and 126 groups,
        // which add up once they share a set.
        ModelMesh m = Mesh(vs, {0, 1, 2}, {});
        for (size_t k = first; k < first + count; ++k) {
            m.groupTransformCounts.push_back(2);
            m.transformIndices.push_back(pairs[k].first);
            m.transformIndices.push_back(pairs[k].second);
        }
        return m;
    };
    ModelGeom many = Part({pairMesh(0, 150), pairMesh(150, pairs.size() - 150)}, {u"s.dds"}, {0});
    ModelGeom small = Part({Mesh(Strip(0), {0, 1, 2}, {2})}, {u"t.dds"}, {0});
    LogCapture log;
    Result r = Combine({many, small}, skel);
    EXPECT_TRUE(LoggedContaining("Too many groups")) << LoggedAll();
    ASSERT_EQ(r.dest.meshes.size(), 1u);
    EXPECT_EQ(r.dest.meshes[0].vertexCount, 3u);
    // The dropped submodel leaves its material in place, so the remaining mesh still has index 1.
    EXPECT_EQ(r.dest.meshes[0].materialIndex, 1u);
    for (const ModelMesh& m : r.dest.meshes)
        EXPECT_LE(m.groupTransformCounts.size(), GR_GEOSET_MAX_GROUPS);
}

TEST(ModelPartCombine, AStageNamingNoTextureAnimationLeavesItsPartOut) {
    // The skeleton's one texture animation is 5. A projected stage (no
    // coordinates) must name an animation it keeps; naming 99, or none,
    // would leave the combined skeleton without any.
    ModelSkel skel = Skeleton();
    skel.texAnims.push_back({});
    skel.texAnims.back().id = 5;
    auto projected = [](uint32_t id) {
        ModelGeom g = Part({Mesh(Strip(3), {0, 1, 2}, {2})}, {u"p.dds"}, {0});
        // No coordinate array together with flag 0x800 makes the stage a projected one, which
        // depends on the animation its transform id names.
        g.layeredStages[0].texArray = -1;
        g.layeredStages[0].flags |= 0x800;
        g.layeredStages[0].texTransformId = id;
        return g;
    };
    ModelGeom plain = Part({Mesh(Strip(0), {0, 1, 2}, {2})}, {u"s.dds"}, {0});
    plain.classFlags = 0x40;
    struct Case {
        uint32_t id;
        uint32_t out;
        // With the part left out, nothing uses animation 5 any more and it is dropped from the
        // skeleton too, hence 0. Only the row that names 5 keeps it.
        size_t anims;
    } cases[] = {{5, 0x40, 1}, {99, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        ModelGeom p = projected(c.id);
        p.classFlags = 0x40;
        LogCapture log;
        Result r = Combine({plain, p}, skel);
        EXPECT_EQ(r.out, (std::vector<uint32_t>{0x40, c.out})) << c.id;
        EXPECT_EQ(LoggedContaining("texAnimIndex"), !c.out) << c.id;
        EXPECT_EQ(r.skel.texAnims.size(), c.anims) << c.id;
        for (const ModelStage& st : r.dest.layeredStages) {
            // The rule the combined result must keep whatever was left out: a projected stage
            // never comes with an empty animation list.
            if (st.texArray < 0 && (st.flags & 0x800)) {
                EXPECT_FALSE(r.skel.texAnims.empty()) << c.id;
            }
        }
    }
}

TEST(ModelPartCombine, APartWithGapsInItsCoordinateSetsIsLeftOut) {
    // Only set 7: one pair in the vertex, though the sets reach to 8. Two
    // such parts meeting at a seam on their last vertices would compare
    // coordinates past the end of the vertices.
    constexpr uint32_t GAPPED = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | (GR_FVF_TEXCOORD0 << 7);
    auto seamed = [&](float z) {
        ModelMesh m = Mesh(Strip(z), {0, 1, 2}, {2}, 0, GAPPED);
        // With a stride of 36 the three vertices take 108 bytes. Eight pairs read from vertex 2
        // would run from byte 100 to 164, which is why the seam sits on the last vertex.
        m.seams = {{2, 0x5EA0, 0}};
        return m;
    };
    ModelGeom a = Part({seamed(0)}, {u"s.dds"}, {0}), b = Part({seamed(3)}, {u"s.dds"}, {0});
    ModelGeom good = Part({Mesh(Strip(6), {0, 1, 2}, {2})}, {u"s.dds"}, {0});
    a.classFlags = b.classFlags = good.classFlags = 0x40;
    LogCapture log;
    Result r = Combine({a, b, good});
    EXPECT_EQ(r.out, (std::vector<uint32_t>{0, 0, 0x40}));
    EXPECT_TRUE(LoggedContaining("gaps")) << LoggedAll();
    ASSERT_EQ(r.dest.meshes.size(), 1u);
    EXPECT_EQ(r.dest.meshes[0].fvf, FVF);
}

TEST(ModelPartCombine, SubmodelsNeedingAnEmptyBlitSlotAreDropped) {
    ModelGeom a = Part({Mesh(Strip(0), {0, 1, 2}, {2})}, {u"s.dds"}, {0});
    // The stage now draws from blit slot 2. With the flag below set, a null blit array counts as
    // that slot being empty.
    a.layeredStages[0].mode = 2;
    a.classFlags = MODEL_COMBINE_FLAG_NEEDS_BLITS;
    EXPECT_TRUE(Combine({a}).dest.meshes.empty());
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
    blits[2] = (HGrTexture)&a;  // only looked at for being there
    EXPECT_EQ(Combine({a}, Skeleton(), blits).dest.meshes.size(), 1u);
    // Without the flag an empty slot is no reason to drop the submodel.
    a.classFlags = 0;
    EXPECT_EQ(Combine({a}).dest.meshes.size(), 1u);
}

TEST(ModelPartCombine, VisibilityListsFollowTheSets) {
    ModelSkel s = Skeleton();
    s.visTracks.resize(2);
    // The key is one more than the track, with 0 for none, so 2 puts this attach point on track 1.
    s.attachPoints[1].visKey = 2;
    ModelGeom a = Part({Mesh(Strip(0), {0, 1, 2}, {2}), Mesh(Strip(1), {0, 1, 2}, {2}, 1)}, {u"s.dds", u"t.dds"},
                       {0, 1});
    a.visTargets = {{}, {{0, 1}}};
    Result r = Combine({a}, s);
    ASSERT_EQ(r.dest.visTargets.size(), 2u);
    EXPECT_TRUE(r.dest.visTargets[0].empty());
    ASSERT_EQ(r.dest.visTargets[1].size(), 2u);
    // Track 1 lists the attach point first, as type 3 with its index 1, then the mesh as type 0
    // with the index it has in the output.
    EXPECT_EQ(r.dest.visTargets[1][0].type, 3u);
    EXPECT_EQ(r.dest.visTargets[1][0].index, 1u);
    EXPECT_EQ(r.dest.visTargets[1][1].type, 0u);
    EXPECT_EQ(r.dest.visTargets[1][1].index, 1u);

    // Track 256 is no track of eight bits: its mesh joins no list, not
    // track 0's.
    ModelGeom far = Part({Mesh(Strip(0), {0, 1, 2}, {2})}, {u"s.dds"}, {0});
    // Cut to eight bits, 256 would become 0, so a mesh wrongly added to track 0 is what the loop
    // below looks for. The mesh itself must still be drawn, and the output has as many lists as
    // the skeleton has tracks.
    far.visTargets.resize(257);
    far.visTargets[256] = {{0, 0}};
    Result f = Combine({far}, s);
    ASSERT_EQ(f.dest.visTargets.size(), 2u);
    for (const ModelVisTarget& t : f.dest.visTargets[0])
        EXPECT_NE(t.type, 0u);
    EXPECT_EQ(f.dest.meshes.size(), 1u);
}

}  // namespace

namespace {

TEST(ModelPartCombine, ClothsTakeTheirSetsMaterialAndOutputSlots) {
    // A cloth record's head: one group of one transform (slot 3), the
    // material index at 8; the rest of the record is carried whole.
    ModelCloth cloth{};
    // A head of 46 bytes, then two tables of one word each (the group's transform count at 46, the
    // transform at 50), then 12 bytes of payload. The mark at byte 60 lies in that payload and
    // shows it is copied unchanged.
    cloth.record.assign(46 + 8 + 12, 0);
    ByteStoreU32(&cloth.record[0], 1);
    ByteStoreU32(&cloth.record[4], 1);
    ByteStoreU32(&cloth.record[8], 1);
    ByteStoreU32(&cloth.record[46], 1);
    ByteStoreU32(&cloth.record[50], 3);
    cloth.record[60] = 0x5A;
    ModelGeom a = Part({Mesh(Strip(0), {0, 1, 2}, {2})}, {u"s.dds", u"cape.dds"}, {0, 1});
    a.cloths.push_back(cloth);
    Result r = Combine({a});
    ASSERT_EQ(r.dest.cloths.size(), 1u);
    const std::vector<uint8_t>& rec = r.dest.cloths[0].record;
    // The cloth made the first set: material 0; the mesh's is 1.
    EXPECT_EQ(ByteLoadU32(&rec[8]), 0u);
    EXPECT_EQ(r.dest.meshes[0].materialIndex, 1u);
    // Bones 2 (mesh) and 3 (cloth) skin: slots 0 and 1 in bone order.
    EXPECT_EQ(ByteLoadU32(&rec[50]), 1u);
    EXPECT_EQ(r.dest.meshes[0].transformIndices, (std::vector<uint32_t>{0}));
    EXPECT_EQ(rec[60], 0x5A);
    EXPECT_TRUE(r.dest.geometryFlags & MODEL_GEOMETRY_FLAG_EFFECTS);

    // A table past the record leaves the part out.
    ModelGeom broken = a;
    // With 9 in place of 1 the tables need ten words, ending at byte 86 of a 66-byte record. The
    // part must be refused before they are read.
    ByteStoreU32(&broken.cloths[0].record[4], 9);
    LogCapture log;
    Result none = Combine({broken});
    EXPECT_EQ(none.out[0], 0u);
    EXPECT_TRUE(none.dest.cloths.empty());
    EXPECT_TRUE(LoggedContaining("cloth record"));
}

}  // namespace
