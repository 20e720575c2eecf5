// Material sets on the model clock that ModelExpireMaterialSets drives: a
// builder that counts its builds shows when a set is shared, revived or made
// anew.
#include <gtest/gtest.h>

#include "base/rtl/handle.h"
#include "engine/gr/grtypes.h"
#include "engine/model/mdlmtlset.h"

namespace {

// Passed as the builder's context: count shows how often a set was really built, and resultFlags
// is what the next built set will carry.
struct Builds {
    int count = 0;
    uint32_t resultFlags = 0;
};

void Build(void* context, ModelMtlSet* set) {
    auto* b = static_cast<Builds*>(context);
    ++b->count;
    set->resultFlags = b->resultFlags;
}

class ModelMtlSets : public testing::Test {
protected:
    void TearDown() override {
        // Destroys idle sets only, so the check on the list fails if a test forgot to release one.
        // Detail is global and goes back to 0 for the next test.
        ModelDestroyIdleMaterialSets();
        EXPECT_TRUE(list.sets.empty());
        ModelSetMaterialDetail(0);
    }
    // The slot works both ways: a set already in it is treated as held by the caller, and is let
    // go when a different one takes its place.
    ModelMtlSet* Take(int32_t key, ModelMtlSet** slot, uint32_t* flags) {
        return ModelFindMaterialSet(&list, key, blits, slot, flags, Build, &builds);
    }
    ModelMtlSetList list;
    // All null at first. The blit textures are part of what must match for two requests to share a
    // set.
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
    Builds builds;
};

TEST_F(ModelMtlSets, EqualRequestsShareOneSet) {
    ModelMtlSet *a = nullptr, *b = nullptr, *c = nullptr;
    // The third request starts with different model flags, which lead to different creation flags
    // and so to a set of its own under the same key.
    uint32_t fa = 0, fb = 0, fc = MODEL_FLAG_MATERIALS_TESTED;
    Take(5, &a, &fa);
    Take(5, &b, &fb);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2u);
    EXPECT_EQ(builds.count, 1);
    // Other creation flags, other blit textures: sets of their own.
    Take(5, &c, &fc);
    EXPECT_NE(c, a);
    // A bare HandleObject is enough, as the test just needs a handle that differs from null.
    struct Texture : HandleObject {};
    blits[3] = (HGrTexture)HandleCreate(new Texture, "HGrTexture", GR_KEY_TEXTURE, nullptr, nullptr);
    ModelMtlSet* d = nullptr;
    uint32_t fd = 0;
    Take(5, &d, &fd);
    EXPECT_NE(d, a);
    EXPECT_EQ(builds.count, 3);
    // Asking again for the set one holds keeps it.
    Take(5, &d, &fd);
    EXPECT_EQ(d->refCount, 1u);
    // a and b are the same set with a count of 2, so it is rightly released twice. Four releases
    // therefore leave three idle sets.
    for (ModelMtlSet* s : {a, b, c, d})
        ModelReleaseMaterialSet(&list, s);
    EXPECT_EQ(ModelIdleMaterialSetCount(), 3u);
    HandleClose(blits[3]);
}

TEST_F(ModelMtlSets, IdleSetsLiveTenSecondsOfModelClock) {
    ModelMtlSet* slot = nullptr;
    uint32_t flags = 0;
    Take(0, &slot, &flags);
    ModelReleaseMaterialSet(&list, slot);
    // The slot must be emptied before the next Take, because a set left in it would count as still
    // held.
    slot = nullptr;
    ModelExpireMaterialSets(MODEL_MTL_SET_IDLE_TICKS - 1);
    EXPECT_EQ(ModelIdleMaterialSetCount(), 1u);
    Take(0, &slot, &flags);  // revived, not rebuilt
    EXPECT_EQ(builds.count, 1);
    EXPECT_EQ(ModelIdleMaterialSetCount(), 0u);
    ModelReleaseMaterialSet(&list, slot);
    slot = nullptr;
    // The stamp is the release's: another nearly ten seconds keep it.
    ModelExpireMaterialSets(MODEL_MTL_SET_IDLE_TICKS - 1);
    EXPECT_EQ(ModelIdleMaterialSetCount(), 1u);
    // This tick brings the age since the second release to exactly MODEL_MTL_SET_IDLE_TICKS, and
    // that is enough for the set to go.
    ModelExpireMaterialSets(1);
    EXPECT_EQ(ModelIdleMaterialSetCount(), 0u);
    EXPECT_TRUE(list.sets.empty());
    Take(0, &slot, &flags);
    EXPECT_EQ(builds.count, 2);
    ModelReleaseMaterialSet(&list, slot);
}

TEST_F(ModelMtlSets, ExpiryGoesOldestFirst) {
    ModelMtlSet *a = nullptr, *b = nullptr;
    uint32_t fa = 0, fb = 0;
    Take(7, &a, &fa);
    Take(8, &b, &fb);
    ModelReleaseMaterialSet(&list, a);
    ModelExpireMaterialSets(400000);
    ModelReleaseMaterialSet(&list, b);
    // Most recently released first in the geometry's list.
    EXPECT_EQ(list.sets.front(), b);
    // a is now 1000000 ticks old and goes, while b, released 400000 later, is at 600000 and stays
    // until the next step.
    ModelExpireMaterialSets(600000);
    EXPECT_EQ(ModelIdleMaterialSetCount(), 1u);
    EXPECT_EQ(list.sets.front(), b);
    ModelExpireMaterialSets(400000);
    EXPECT_EQ(ModelIdleMaterialSetCount(), 0u);
}

TEST_F(ModelMtlSets, ClockOverflowAndDetailChangeDropEveryIdleSet) {
    ModelMtlSet* slot = nullptr;
    uint32_t flags = 0;
    Take(3, &slot, &flags);
    ModelReleaseMaterialSet(&list, slot);
    // Moves the clock exactly to its largest value without running over, wherever earlier tests
    // left it.
    ModelExpireMaterialSets(INT32_MAX - ModelMaterialSetClock());
    EXPECT_EQ(ModelIdleMaterialSetCount(), 0u);  // ten seconds passed long ago
    slot = nullptr;
    Take(3, &slot, &flags);
    ModelReleaseMaterialSet(&list, slot);
    // The set was released just one tick earlier, yet it goes too. The clock restarts at 0, so a
    // stamp taken near INT32_MAX could no longer be compared with it.
    ModelExpireMaterialSets(1);  // runs over
    EXPECT_EQ(ModelMaterialSetClock(), 0);
    EXPECT_EQ(ModelIdleMaterialSetCount(), 0u);

    slot = nullptr;
    Take(3, &slot, &flags);
    ModelReleaseMaterialSet(&list, slot);
    ModelSetMaterialDetail(0);  // unchanged: kept
    EXPECT_EQ(ModelIdleMaterialSetCount(), 1u);
    ModelSetMaterialDetail(1);
    EXPECT_EQ(ModelIdleMaterialSetCount(), 0u);
    EXPECT_EQ(ModelGetMaterialDetail(), 1u);
}

// A set that brought the colour flag leaves none behind when another set,
// new or revived, takes its place.
TEST_F(ModelMtlSets, ResultFlagsFollowTheSetHeld) {
    ModelMtlSet* slot = nullptr;
    // MODEL_FLAG_LOADED has nothing to do with the sets and must survive each exchange below.
    uint32_t flags = MODEL_FLAG_LOADED;
    builds.resultFlags = MODEL_FLAG_COLOR;
    Take(5, &slot, &flags);
    EXPECT_EQ(flags, MODEL_FLAG_LOADED | MODEL_FLAG_COLOR);
    // Affects later builds only. The set for key 5 keeps the colour flag in its own resultFlags,
    // which is why reviving it brings the flag back without a build.
    builds.resultFlags = 0;
    Take(0, &slot, &flags);  // new
    EXPECT_EQ(flags, MODEL_FLAG_LOADED);
    Take(5, &slot, &flags);  // revived
    EXPECT_EQ(flags, MODEL_FLAG_LOADED | MODEL_FLAG_COLOR);
    Take(0, &slot, &flags);  // cached
    EXPECT_EQ(flags, MODEL_FLAG_LOADED);
    ModelReleaseMaterialSet(&list, slot);
}

TEST_F(ModelMtlSets, CountsForcedBasicMaterials) {
    ModelMtlSet *a = nullptr, *b = nullptr;
    uint32_t fa = 0, fb = 0;
    Take(0, &a, &fa);
    // Forcing is a global count, so each true needs a matching false, or later tests would get
    // basic materials as well. While it is raised, the same key yields creation flags 0 instead of
    // 2 and thus a second set.
    ModelForceBasicMaterials(true);
    Take(0, &b, &fb);
    ModelForceBasicMaterials(false);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->creationFlags, 2u);
    EXPECT_EQ(b->creationFlags, 0u);
    EXPECT_EQ(ModelForcedBasicMaterials(), 0);
    ModelReleaseMaterialSet(&list, a);
    ModelReleaseMaterialSet(&list, b);
}

using ModelMtlSetsDeathTest = ModelMtlSets;

// gtest runs suites whose names end in DeathTest before the others.
TEST_F(ModelMtlSetsDeathTest, ReleasingAnIdleSetIsFatal) {
    ModelMtlSet* slot = nullptr;
    uint32_t flags = 0;
    Take(0, &slot, &flags);
    ModelMtlSetList other;
    // Here the set is in use but belongs to another list. The failing call runs in a child
    // process, so the set still has its one reference in this process and can be released properly
    // next.
    EXPECT_DEATH(ModelReleaseMaterialSet(&other, slot), "IsLinked");
    ModelReleaseMaterialSet(&list, slot);
    // Now the set is idle in its own list, and a further release must stop at the reference count
    // check.
    EXPECT_DEATH(ModelReleaseMaterialSet(&list, slot), "refCount");
}

}  // namespace
