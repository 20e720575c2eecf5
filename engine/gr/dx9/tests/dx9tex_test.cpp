// Textures on the recording device: the format walk and the placeholder,
// levels of detail, the budget, binding and use marks, rectangle updates,
// read-backs, releases and the recreation after a reset.
#include <algorithm>

#include "engine/gr/dx9/tests/dx9test.h"

namespace {

// Format numbers of the core. They stand first in a candidate pair, and the second number is the
// bits per pixel, as in {DXT1, 4} or {ARGB8888, 32}.
enum : uint32_t {
    ARGB8888 = 0,
    ARGB4444 = 2,
    RGB565 = 5,
    DXT1 = 15,
    DXT5 = 19,
    DXTA = 20,
};

class Dx9Tex : public Dx9Test {
protected:
    // Registers a description with the fake core and nothing more. The device texture appears when
    // DxTextureCreate, a bind or a prefetch asks for the id, so a test can still change
    // candidates, type or raw data through the returned reference.
    FakeTexture& Texture(uint32_t id, uint32_t width, uint32_t height, uint32_t levels = 1, uint32_t flags = 0) {
        FakeTexture& texture = core.textures[id];
        texture.width = width;
        texture.height = height;
        texture.levels = levels;
        texture.flags = flags;
        return texture;
    }
    static std::vector<std::string> Log(const std::vector<std::string>& prefixes) {
        return D3d9RecLogFiltered(prefixes);
    }
    // The Direct3D format the texture was made in, from the recording log.
    static std::string Created() {
        std::vector<std::string> lines = Log({"CreateTexture", "CreateCubeTexture"});
        // The last creation line counts, so earlier textures in the log do not matter; an empty
        // string means nothing was created since the log was cleared.
        return lines.empty() ? "" : lines.back();
    }
    // A word count followed by the words. Bit b of word w marks texture 32 * w + b, so {0x2, 0x6}
    // marks texture 1 from the first word and textures 33 and 34 from the second.
    static Rec TouchRec(std::vector<uint32_t> words) {
        Rec rec(DDI_CMD_PREFETCH);
        rec.U32((uint32_t)words.size());
        for (uint32_t w : words)
            rec.U32(w);
        return rec;
    }
    // Right and bottom are exclusive: a rectangle whose left equals its clamped right covers
    // nothing.
    static Rec UpdateRec(uint32_t id, uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
        return Rec(DDI_CMD_TEXTURE_UPDATE).U32(id).U32(l).U32(t).U32(r).U32(b);
    }
    // Ends the frame, so that binds after it count as a new frame for distances and byte totals.
    // The context is used only in the failure message.
    void Present(DxContext* context) { EXPECT_EQ(Run(0, {PresentRec()}), DDI_RESULT_OK) << context; }
};

// Each case lists the core's candidates in order of preference and expects the first one that
// passes all checks: a device format exists, the device supports it and no driver rule refuses it.
// When none passes, a 4 x 4 placeholder is made instead of the 64 x 32 texture.
TEST_F(Dx9Tex, TheFirstCandidateTheDeviceTakesIsChosen) {
    const struct {
        const char* name;
        std::vector<std::array<uint32_t, 2>> candidates;
        uint32_t flags;
        uint32_t compat;
        bool dxt1Supported;
        std::string made;  // the CreateTexture line's format and pool
    } cases[] = {
        {"own format", {{DXT1, 4}, {ARGB4444, 16}}, 0, 0, true, "CreateTexture(64, 32, 1, 0x0, 827611204, MANAGED)"},
        {"DXT1 missing", {{DXT1, 4}, {ARGB4444, 16}}, 0, 0, false, "CreateTexture(64, 32, 1, 0x0, 26, MANAGED)"},
        {"DXT1 refused by the driver rule", {{DXT1, 4}, {DXT5, 8}}, 0x80, 0x200000, true,
         "CreateTexture(64, 32, 1, 0x0, 894720068, MANAGED)"},
        {"the rule needs the texture's flag", {{DXT1, 4}, {DXT5, 8}}, 0, 0x200000, true,
         "CreateTexture(64, 32, 1, 0x0, 827611204, MANAGED)"},
        {"a format without a device format", {{DXTA, 8}, {DXT5, 8}}, 0, 0, true,
         "CreateTexture(64, 32, 1, 0x0, 894720068, MANAGED)"},
        {"no 32-bit textures", {{ARGB8888, 32}, {RGB565, 16}}, 0, 0x8000, true,
         "CreateTexture(64, 32, 1, 0x0, 23, MANAGED)"},
        {"nothing taken: the placeholder", {{DXT1, 4}}, 0, 0, false, "CreateTexture(4, 4, 1, 0x0, 26, MANAGED)"},
    };
    for (const auto& c : cases) {
        D3d9RecProfile profile = D3d9RecDefaultProfile();
        auto& formats = profile.adapters[0].textureFormats;
        if (!c.dxt1Supported)
            formats.erase(std::find(formats.begin(), formats.end(), (uint32_t)D3DFMT_DXT1));
        // The profile has to be in place before CreateShown, because the context is built against
        // the device it describes.
        D3d9RecSetProfile(profile);
        DxContext* context = CreateShown();
        context->adapter.compatFlags |= c.compat;
        // The flag is added after the context was created, so the formats are queried again for it
        // to have an effect on them.
        if (c.compat & 0x8000)
            DxTexQueryFormats(context);
        Texture(7, 64, 32, 1, c.flags).candidates = c.candidates;
        DxTexture* texture = DxTextureCreate(context, 7);
        // The expected text is a prefix: cutting the line to its length drops the handle that the
        // log appends after the arrow.
        EXPECT_EQ(Created().substr(0, c.made.size()), c.made) << c.name;
        EXPECT_EQ(context->texArray[7], texture) << c.name;
        // Profiles differ between cases, so the context, the binding and the recording are all
        // torn down here. Otherwise the next case would meet the former device and its log lines.
        DestroyContext();
        IDxBindingShutdown();
        D3d9RecReset();
    }
}

// Two ways lead to the placeholder: no candidate has a device format, or the size is refused. The
// same 4 x 4 single-level texture must come out of both, whatever size and level count the core
// described.
TEST_F(Dx9Tex, ThePlaceholderIsTransparentBlackAndTakesBadSizes) {
    const struct {
        const char* name;
        uint32_t width, height;
        bool logged;
    } cases[] = {
        {"no format", 32, 32, false},
        {"zero width", 0, 32, true},
        {"beyond 16384", 20000, 8, true},
        {"beyond the device's 4096", 8192, 8, true},
    };
    DxContext* context = CreateShown();
    uint32_t id = 1;
    for (const auto& c : cases) {
        FakeTexture& fake = Texture(id, c.width, c.height, 0);
        fake.candidates = {{10, 8}};  // "AL 8": no device format
        // Clears the calls of earlier cases, so the counts below belong to this texture alone.
        core.calls.clear();
        DxTexture* texture = DxTextureCreate(context, id);
        // Each case makes exactly one device texture, which keeps the handle number in step with
        // the id.
        EXPECT_EQ(Created(), "CreateTexture(4, 4, 1, 0x0, 26, MANAGED) -> tex" + std::to_string(id)) << c.name;
        EXPECT_EQ(texture->width, 4u) << c.name;
        EXPECT_EQ(texture->levelCount, 1u) << c.name;
        // The core is not asked to copy its data, since that data has neither the size nor the
        // format of the placeholder.
        EXPECT_EQ(std::count(core.calls.begin(), core.calls.end(), "textureBlt"), 0) << c.name;
        // A bad size is refused before the format walk starts, so textureGetFormat is called just
        // for the case whose size is good.
        EXPECT_EQ(std::count(core.calls.begin(), core.calls.end(), "textureGetFormat") > 0, !c.logged) << c.name;
        D3d9LockedRect locked = {};
        ASSERT_EQ(DxApi().lockRect(texture->texture, 0, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (uint32_t y = 0; y < 4; ++y) {
            // Rows are stepped by the pitch, which may exceed the row's data; four texels of 16
            // bits make the 8 bytes checked in each row.
            const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + y * locked.pitch;
            EXPECT_TRUE(std::all_of(row, row + 8, [](uint8_t b) { return b == 0; })) << c.name;
        }
        DxApi().unlockRect(texture->texture, 0, 0);
        ++id;
    }
    DestroyContext();
}

// One texture is followed from the core's raw data to the device: each level is locked and
// unlocked before the next is touched, and the core is then told that it can drop its copy.
TEST_F(Dx9Tex, LevelsAreFilledAndTransferredTexturesHandedBack) {
    DxContext* context = CreateShown();
    FakeTexture& fake = Texture(3, 8, 4, 3, DDI_TEXTURE_TRANSFER_DEVICE);
    fake.candidates = {{RGB565, 16}};
    fake.rawFormat = RGB565;
    // Level sizes halve and stop at 1, giving 8 x 4, 4 x 2 and 2 x 1. The fill byte differs per
    // level, 0x10 to 0x12, so the levels' data can be told apart.
    for (uint32_t level = 0; level < 3; ++level)
        fake.raw.push_back(std::vector<uint8_t>(FakeRowBytes(RGB565, std::max(8u >> level, 1u)) *
                                                    std::max(4u >> level, 1u),
                                                (uint8_t)(0x10 + level)));
    DxTexture* texture = DxTextureCreate(context, 3);
    EXPECT_EQ(Log({"LockRect", "UnlockRect"}),
              (std::vector<std::string>{"LockRect(tex1, 0, 0, 0x0)", "UnlockRect(tex1, 0, 0)", "LockRect(tex1, 0, 1, 0x0)",
                                        "UnlockRect(tex1, 0, 1)", "LockRect(tex1, 0, 2, 0x0)", "UnlockRect(tex1, 0, 2)"}));
    // The transfer flag on the texture is what leads to this: once the levels are on the device,
    // the id is handed back to the core exactly once.
    EXPECT_EQ(core.discarded, (std::vector<uint32_t>{3}));
    EXPECT_EQ(core.held.back(), (std::array<uint32_t, 3>{0, GR_ID_TEXTURE, 3}));
    // 8 x 4 at 16 bits, times 4/3 for the levels.
    EXPECT_EQ(texture->bytes, 8u * 4 * 2 * 4 / 3);
    DestroyContext();
}

// Without point filtering between cube levels in the device caps, a cube texture is made with its
// top level alone, although the core describes five.
TEST_F(Dx9Tex, CubeTexturesKeepTheirLevelsOnlyWithCubeMipFiltering) {
    for (bool cubeMips : {false, true}) {
        D3d9RecProfile profile = D3d9RecDefaultProfile();
        if (!cubeMips)
            profile.adapters[0].caps.cubeTextureFilterCaps &= ~D3DPTFILTERCAPS_MIPFPOINT;
        D3d9RecSetProfile(profile);
        DxContext* context = CreateShown();
        FakeTexture& cube = Texture(4, 16, 16, 5);
        // The type is set before creation because it selects the cube path; the texture would
        // otherwise be made with CreateTexture.
        cube.type = DDI_TEXTURE_CUBE;
        DxTexture* texture = DxTextureCreate(context, 4);
        uint32_t levels = cubeMips ? 5 : 1;
        EXPECT_EQ(texture->levelCount, levels);
        EXPECT_EQ(Created(), "CreateCubeTexture(16, " + std::to_string(levels) + ", 0x0, 21, MANAGED) -> cube1");
        // Six faces with five levels give 30 locks, and with one level 6.
        EXPECT_EQ(Log({"LockRect"}).size(), 6u * levels) << "every face of every level";
        DestroyContext();
        IDxBindingShutdown();
        D3d9RecReset();
    }
}

// The expected level starts from the global one, is lowered by one for flag 0x8, dropped to 0 for
// flag 0x10 or a 4 x 4 texture, and held to the last level. With three levels and a global 5 the
// result is 2.
TEST_F(Dx9Tex, TheGlobalLevelOfDetailSparesSmallAndMarkedTextures) {
    const struct {
        const char* name;
        uint32_t width, height, levels, flags, global, lod;
    } cases[] = {
        {"global 2", 256, 256, 9, 0, 2, 2},
        {"one less with 0x8", 256, 256, 9, 0x8, 2, 1},
        {"never with 0x10", 256, 256, 9, 0x10, 2, 0},
        {"at most the last level", 256, 256, 3, 0, 5, 2},
        {"a 4x4 texture never", 4, 4, 3, 0, 2, 0},
        {"8x4 is larger than 4x4", 8, 4, 3, 0, 1, 1},
    };
    for (const auto& c : cases) {
        DxContext* context = CreateShown();
        Texture(1, c.width, c.height, c.levels, c.flags);
        Texture(2, c.width, c.height, c.levels, c.flags);
        // One texture made before the global change and one after.
        DxTexture* before = DxTextureCreate(context, 1);
        // The global level changes between the two creations, so both paths are covered: updating
        // a texture that exists and applying the level to a new one.
        DxTextureSetGlobalLod(context, c.global);
        DxTexture* after = DxTextureCreate(context, 2);
        EXPECT_EQ(before->lod, c.lod) << c.name;
        EXPECT_EQ(after->lod, c.lod) << c.name;
        // The count covers textures reduced beyond the global level, so following the global level
        // itself must leave it at 0.
        EXPECT_EQ(context->texReducedCount, 0u) << c.name;
        // The stored byte count must follow the level, or the budget would reckon with memory that
        // the reduced texture no longer uses.
        EXPECT_EQ(after->bytes, DxTextureBytes(after, c.lod)) << c.name;
        DestroyContext();
    }
}

// Within a frame a texture keeps the smallest distance it was bound with, here 30, then 10, then
// still 10 after a bind at 20. The first bind of the next frame starts afresh, so 25 replaces the
// 10.
TEST_F(Dx9Tex, DrawsKeepTheNearestDistanceAndCountBytesOncePerFrame) {
    DxContext* context = CreateShown();
    Texture(5, 16, 16);
    // The binds with a count of 1 use just the first id; the second entry is not part of them.
    uint32_t ids[2] = {5, DDI_INVALID_ID};
    // Made in this frame: the first binding adds nothing.
    DxTexturesBind(context, 1, ids, 30.0f);
    DxTexture* texture = context->texArray[5];
    EXPECT_EQ(context->frameResourceBytes, 0u);
    DxTexturesUnbind(context);
    DxTexturesBind(context, 1, ids, 10.0f);
    EXPECT_EQ(texture->distance, 10.0f);
    DxTexturesUnbind(context);
    DxTexturesBind(context, 1, ids, 20.0f);
    EXPECT_EQ(texture->distance, 10.0f);
    DxTexturesUnbind(context);
    Present(context);
    DxTexturesBind(context, 1, ids, 25.0f);
    EXPECT_EQ(texture->distance, 25.0f);
    // The texture was made in the frame before, so its 16 * 16 * 4 = 1024 bytes are now added to
    // the frame's total.
    EXPECT_EQ(context->frameResourceBytes, 16u * 16 * 4);
    // A second stage with the same texture and a cleared stage.
    D3d9RecClearLog();
    // Clearing a stage is an explicit call with null, and stage 1 gets the texture even though
    // stage 0 has none.
    DxTexturesBind(context, 2, (const uint32_t[]){DDI_INVALID_ID, 5}, 25.0f);
    EXPECT_EQ(Log({"SetTexture"}), (std::vector<std::string>{"SetTexture(0, null)", "SetTexture(1, tex1)"}));
    DxTexturesUnbind(context);
    EXPECT_EQ(context->texStageCount, 0u);
    DestroyContext();
}

// The core prefetches a frame's textures before drawing them: the stamp it
// leaves does not keep an earlier frame's distance, so a texture moving away
// is seen at its new distance, and a far one is reduced before a near one.
TEST_F(Dx9Tex, APrefetchDoesNotKeepTheLastFramesDistance) {
    DxContext* context = CreateShown();
    Texture(1, 64, 64, 3);
    Texture(2, 64, 64, 3);
    // The names describe the first frame, where texture 1 is at 5 and texture 2 at 10. In the
    // second frame texture 1 moves beyond texture 2.
    uint32_t near = 1, far = 2;
    DxTexturesBind(context, 1, &near, 5.0f);
    DxTexturesBind(context, 1, &far, 10.0f);
    DxTexturesUnbind(context);
    Present(context);
    // Bits 1 and 2 of word 0 mark both textures, which stamps them as used in the new frame before
    // any draw has given them a distance.
    ASSERT_EQ(Run(0, {TouchRec({0x6})}), DDI_RESULT_OK);
    DxTexture* moving = context->texArray[1];
    const uint64_t both = moving->bytes + context->texArray[2]->bytes;
    EXPECT_EQ(context->frameResourceBytes, both) << "the prefetch counts the bytes";
    DxTexturesBind(context, 1, &near, 40.0f);
    // The old distance 5 is nearer, but it belongs to the last frame. If the prefetch stamp were
    // taken for a draw, the minimum would stay at 5.
    EXPECT_EQ(moving->distance, 40.0f);
    DxTexturesUnbind(context);
    DxTexturesBind(context, 1, &near, 30.0f);
    EXPECT_EQ(moving->distance, 30.0f) << "the nearest draw of the frame";
    DxTexturesBind(context, 1, &far, 10.0f);
    EXPECT_EQ(context->frameResourceBytes, both) << "drawn after the prefetch: counted once";
    DxTexturesUnbind(context);
    // Over budget: the texture now farther away is the one reduced.
    context->videoMemoryAtReset = both - 1;
    // The budget was set one byte short of both textures, so a single reduction is enough. Texture
    // 1 at 30 loses a level, and texture 2 at 10 keeps its detail.
    DxTextureBudgetUpdate(context, 0);
    EXPECT_EQ(context->texArray[1]->lod, 1u);
    EXPECT_EQ(context->texArray[2]->lod, 0u);
    DestroyContext();
}

TEST_F(Dx9Tex, ATextureWithoutADeviceTextureLeavesItsStageEmpty) {
    DxContext* context = CreateShown();
    Texture(1, 16, 16);
    Texture(2, 16, 16, 1, DDI_TEXTURE_RENDER_TARGET);
    uint32_t first = 1, second = 2;
    // Puts a real texture on stage 0 first, so that the null set later is a visible change rather
    // than the state the stage already had.
    DxTexturesBind(context, 1, &first, 0.0f);
    // The target cannot be made, not even after an eviction.
    D3d9RecFailure f;
    f.op = "CreateTexture";
    f.result = D3DERR_OUTOFVIDEOMEMORY;
    // Two failures cover the first attempt and the retry after the eviction. Limiting them to the
    // default pool leaves managed textures unaffected.
    f.times = 2;
    f.pool = D3DPOOL_DEFAULT;
    D3d9RecFail(f);
    D3d9RecClearLog();
    DxTexturesBind(context, 1, &second, 0.0f);
    EXPECT_EQ(Log({"CreateTexture", "EvictManagedResources"}),
              (std::vector<std::string>{"CreateTexture(16, 16, 1, 0x1, 21, DEFAULT) -> 0x8876017c",
                                        "EvictManagedResources()",
                                        "CreateTexture(16, 16, 1, 0x1, 21, DEFAULT) -> 0x8876017c"}));
    // The entry stays in the array without a device texture, so code that reads texArray must
    // check the texture pointer as well as the entry.
    ASSERT_TRUE(context->texArray[2]);
    EXPECT_FALSE(context->texArray[2]->texture);
    EXPECT_EQ(Log({"SetTexture"}), std::vector<std::string>{"SetTexture(0, null)"})
        << "the texture bound before is not drawn in its place";
    EXPECT_FALSE(D3d9RecDeviceState(context->device)->textures[0]);
    DxTexturesUnbind(context);
    DestroyContext();
}

// texReducedCount is kept up to date by several functions, so after each step it is compared with
// a fresh count over both textures.
TEST_F(Dx9Tex, TheCountOfReducedTexturesFollowsEveryChangeOfDetail) {
    DxContext* context = CreateShown();
    Texture(1, 256, 256, 9);
    Texture(2, 256, 256, 9, 0x8);
    DxTexture* a = DxTextureCreate(context, 1);
    DxTexture* b = DxTextureCreate(context, 2);
    // Recounts from the levels themselves: a texture counts as reduced when its own level is above
    // the global one.
    auto above = [&] {
        return (uint32_t)(a->lod > context->texGlobalLod) + (uint32_t)(b->lod > context->texGlobalLod);
    };
    // Global changes, the budget's own changes, and global changes while
    // the device is lost, which leave the textures as they are.
    const struct {
        const char* step;
        bool global, lost;
        uint32_t value;  // the global level, or texture a's own
    } steps[] = {
        {"global 1", true, false, 1},       {"a reduced to 3", false, false, 3}, {"global back to 0", true, false, 0},
        {"a reduced to 1", false, false, 1}, {"global 2 while lost", true, true, 2}, {"global 0 while lost", true, true, 0},
        {"a reduced to 4", false, false, 4}, {"global 4", true, false, 4},       {"global 0", true, false, 0},
    };
    for (const auto& s : steps) {
        // The device is lost just for this one change. With a at level 1, a global 2 while lost
        // gives a count of 0, and the global 0 after it gives 1, though a itself has not moved.
        context->devLost = s.lost;
        if (s.global)
            DxTextureSetGlobalLod(context, s.value);
        else
            DxTextureSetLod(a, s.value);
        context->devLost = 0;
        EXPECT_EQ(context->texReducedCount, above()) << s.step;
    }
    // A texture reduced by the budget gets its detail back once there is
    // room again.
    DxTextureSetLod(a, 1);
    context->videoMemoryAtReset = 0x10000000;
    context->texLastReduction = context->frameIndex;
    // Detail returns only when more than 600 frames have passed since the last reduction, so 601
    // is the first step that allows it.
    context->frameIndex += 601;
    // Both textures are marked as used in the current frame, since the frame index was moved by
    // hand and no draw has stamped them.
    a->frameStamp = b->frameStamp = context->frameIndex;
    DxTextureBudgetUpdate(context, 0);
    EXPECT_EQ(a->lod, 0u);
    EXPECT_EQ(context->texReducedCount, 0u);
    DestroyContext();
}

// A prefetch creates the marked textures that do not exist yet and stamps those that do, which
// also moves them to the end of the use list.
TEST_F(Dx9Tex, UseMarksMakeAndStampTextures) {
    DxContext* context = CreateShown();
    for (uint32_t id : {1u, 33u, 34u})
        Texture(id, 8, 8);
    Present(context);
    DxTextureCreate(context, 1);
    // Ends the frame in which texture 1 was made. A texture adds nothing to the frame total in the
    // frame of its creation.
    Present(context);
    EXPECT_EQ(Run(0, {TouchRec({0x2, 0x6})}), DDI_RESULT_OK);
    EXPECT_EQ(context->texArray.Count(), 65u);
    ASSERT_TRUE(context->texArray[33] && context->texArray[34]);
    // Texture 1 was made a frame ago: its bytes count; the new ones do not.
    EXPECT_EQ(context->frameResourceBytes, 8u * 8 * 4);
    // Walked from the highest bit of each word: 1, then 34, then 33 last.
    EXPECT_EQ(context->texList.Tail()->m_textureId, 33u);
    DestroyContext();
}

TEST_F(Dx9Tex, TheBudgetRaisesAtMostFourFarthestFirstAndGivesBackSlowly) {
    DxContext* context = CreateShown();
    const float distances[6] = {5, 50, 40, 30, 20, 10};
    for (uint32_t id = 1; id <= 6; ++id) {
        Texture(id, 256, 256, 9);
        DxTextureCreate(context, id);
    }
    // The six textures must be older than this frame; otherwise the binds below would not add
    // their bytes to the frame's total.
    Present(context);
    for (uint32_t id = 1; id <= 6; ++id) {
        DxTexturesBind(context, 1, &id, distances[id - 1]);
        DxTexturesUnbind(context);
    }
    uint64_t each = DxTextureBytes(context->texArray[1], 0);
    context->videoMemoryAtReset = 0x100000;
    DxTextureBudgetUpdate(context, 0);
    std::vector<uint32_t> lods;
    for (uint32_t id = 1; id <= 6; ++id)
        lods.push_back(context->texArray[id]->lod);
    // Textures 2 to 5, at distances 50, 40, 30 and 20, each lose one level. Textures 1 and 6, at 5
    // and 10, are nearest and stay whole.
    EXPECT_EQ(lods, (std::vector<uint32_t>{0, 1, 1, 1, 1, 0})) << "four changed, farthest first";
    EXPECT_EQ(context->texReducedCount, 4u);
    EXPECT_EQ(context->texLastReduction, context->frameIndex);

    // Plenty of room: nothing comes back within 600 frames of the reduction.
    context->videoMemoryAtReset = (uint32_t)(each * 6 + 0x400000);
    // Exactly 600 frames is still too soon; the frame added below crosses the limit.
    context->frameIndex += 600;
    DxTextureBudgetUpdate(context, 0);
    EXPECT_EQ(context->texReducedCount, 4u);
    context->frameIndex += 1;
    for (uint32_t id = 1; id <= 6; ++id)
        context->texArray[id]->frameStamp = context->frameIndex;
    DxTextureBudgetUpdate(context, 0);
    EXPECT_EQ(context->texReducedCount, 3u) << "one a frame, the nearest first";
    // Of the four reduced textures, number 5 at distance 20 is the nearest, so it is restored
    // before the others.
    EXPECT_EQ(context->texArray[5]->lod, 0u);
    // Surfaces above 7/8 of the budget turn the budget off.
    context->videoMemoryAtReset = 0x100000;
    // With the budget off, a total that would call for reductions changes nothing, so the three
    // reduced textures stay as they were.
    DxTextureBudgetUpdate(context, 0x100000 * 7 / 8);
    EXPECT_EQ(context->texReducedCount, 3u);
    DestroyContext();
}

TEST_F(Dx9Tex, RectangleUpdatesAreClampedToTheTexture) {
    DxContext* context = CreateShown();
    Texture(2, 64, 32, 2);
    DxTextureCreate(context, 2);
    D3d9RecClearLog();
    // Right 500 and bottom 400 lie outside the 64 x 32 texture and are cut to 64 and 32; left and
    // top are kept as the destination corner.
    EXPECT_EQ(Run(0, {UpdateRec(2, 16, 8, 500, 400)}), DDI_RESULT_OK);
    ASSERT_EQ(core.levelBlts.size(), 1u);
    const FakeLevelsBlt& blt = core.levelBlts[0];
    EXPECT_EQ(blt.levels, 2u);
    EXPECT_EQ(blt.at.x, 16u);
    EXPECT_EQ(blt.at.y, 8u);
    EXPECT_EQ((std::array<uint32_t, 4>{blt.rect.x0, blt.rect.y0, blt.rect.x1, blt.rect.y1}),
              (std::array<uint32_t, 4>{16, 8, 64, 32}));
    // Both levels are locked separately, but the changed area is reported once, after the last
    // lock.
    EXPECT_EQ(Log({"LockRect", "AddDirtyRect"}),
              (std::vector<std::string>{"LockRect(tex1, 0, 0, 0x8000)", "LockRect(tex1, 0, 1, 0x8000)",
                                        "AddDirtyRect(tex1)"}));
    // Empty rectangles, unknown ids and ids beyond the array do nothing.
    EXPECT_EQ(Run(0, {UpdateRec(2, 64, 0, 70, 10), UpdateRec(9, 0, 0, 4, 4), UpdateRec(900, 0, 0, 4, 4)}),
              DDI_RESULT_OK);
    // In the first record the right edge 70 is cut to 64, which equals the left edge, so nothing
    // is copied. The run still answers OK.
    EXPECT_EQ(core.levelBlts.size(), 1u);
    // A texture drawn as the placeholder (too wide for the device) takes no
    // update: there is no format of its own to copy into.
    Texture(3, 8192, 8);
    DxTextureCreate(context, 3);
    D3d9RecClearLog();
    EXPECT_EQ(Run(0, {UpdateRec(3, 0, 0, 4, 4)}), DDI_RESULT_OK);
    EXPECT_EQ(core.levelBlts.size(), 1u);
    EXPECT_TRUE(Log({"LockRect", "AddDirtyRect"}).empty());
    DestroyContext();
}

// One stream holds a valid release, the same release again, an empty slot, an id beyond the array
// and an unknown shader. None of the later ones may fail the run.
TEST_F(Dx9Tex, ReleasesIgnoreUnknownIdsAndEmptySlots) {
    DxContext* context = CreateShown();
    Texture(2, 8, 8);
    DxTextureCreate(context, 2);
    EXPECT_EQ(Run(0, {ReleaseRec(GR_ID_TEXTURE, 2), ReleaseRec(GR_ID_TEXTURE, 2), ReleaseRec(GR_ID_TEXTURE, 1),
                      ReleaseRec(GR_ID_TEXTURE, 5000), ReleaseRec(GR_ID_SHADER, 77)}),
              DDI_RESULT_OK);
    EXPECT_FALSE(context->texArray[2]);
    EXPECT_TRUE(context->texList.IsEmpty());
    DestroyContext();
}

TEST_F(Dx9Tex, RenderTargetsAreRecreatedFirstAfterAReset) {
    DxContext* context = CreateShown();
    // Render targets first, the preloaded one leading, then by bytes.
    Texture(1, 32, 32, 1, DDI_TEXTURE_RENDER_TARGET);
    Texture(2, 128, 128, 1, DDI_TEXTURE_RENDER_TARGET);
    Texture(3, 64, 64, 1, DDI_TEXTURE_RENDER_TARGET | 0x200);
    Texture(4, 16, 16, 1);
    // The creation order 1, 4, 3, 2 differs from the order expected after the reset, so a plain
    // walk in creation order would not pass.
    for (uint32_t id : {1u, 4u, 3u, 2u})
        DxTextureCreate(context, id);
    EXPECT_EQ(context->texArray[1]->pool, (uint32_t)D3DPOOL_DEFAULT);
    D3d9RecClearLog();
    // Direct3D 9 refuses a reset while default-pool resources exist, so the targets are released
    // and made anew. Texture 3 leads through flag 0x200 despite its size; then 128 x 128 comes
    // before 32 x 32.
    EXPECT_EQ(Run(0, {Rec(DDI_CMD_RESET)}), DDI_RESULT_OK);
    EXPECT_EQ(Log({"CreateTexture"}),
              (std::vector<std::string>{"CreateTexture(64, 64, 1, 0x1, 21, DEFAULT) -> tex5",
                                        "CreateTexture(128, 128, 1, 0x1, 21, DEFAULT) -> tex6",
                                        "CreateTexture(32, 32, 1, 0x1, 21, DEFAULT) -> tex7"}))
        << "the managed texture outlives the reset";
    EXPECT_EQ(core.resets, 1u);
    DestroyContext();
}

TEST_F(Dx9Tex, ReadBacksOfTargetsAnswerAsTheCopyDid) {
    DxContext* context = CreateShown();
    Texture(1, 16, 16, 1, DDI_TEXTURE_RENDER_TARGET);
    Texture(2, 16, 16);
    D3d9Surface* surface = nullptr;
    uint32_t width = 0, height = 0;
    // Texture 2 is no render target, so there is no read-back. The width is filled in all the
    // same, while the surface stays null.
    EXPECT_EQ(DxTextureGetSurface(context, 2, true, true, &surface, &width, &height), DDI_RESULT_UNSUPPORTED);
    EXPECT_FALSE(surface);
    EXPECT_EQ(width, 16u);
    D3d9RecFail({"GetRenderTargetData", D3DERR_DEVICELOST});
    EXPECT_EQ(DxTextureGetSurface(context, 1, true, true, &surface, &width, &height), DDI_RESULT_LOST);
    EXPECT_FALSE(surface);
    // A lost device and another driver failure answer differently: the first gives LOST, the
    // second SKIPPED and also sets driverError.
    D3d9RecFail({"GetRenderTargetData", D3DERR_DRIVERINTERNALERROR});
    EXPECT_EQ(DxTextureGetSurface(context, 1, true, true, &surface, &width, &height), DDI_RESULT_SKIPPED);
    EXPECT_TRUE(context->driverError);
    context->driverError = 0;
    ASSERT_EQ(DxTextureGetSurface(context, 1, true, true, &surface, &width, &height), DDI_RESULT_OK);
    D3d9SurfaceDesc desc = {};
    DxApi().getDesc(surface, &desc);
    // GetRenderTargetData copies into system memory, so the surface returned is not the target
    // itself, and the caller must release it.
    EXPECT_EQ(desc.pool, (uint32_t)D3DPOOL_SYSTEMMEM);
    DxApi().releaseSurface(surface);
    DestroyContext();
}

using Dx9TexDeathTest = Dx9Tex;

TEST_F(Dx9TexDeathTest, TheCurrentRenderTargetCannotBeReleased) {
    // The statement runs in a child process, so the whole set-up lives inside it and the parent
    // needs no clean-up.
    EXPECT_DEATH(
        {
            DxContext* context = CreateShown();
            Texture(1, 16, 16, 1, DDI_TEXTURE_RENDER_TARGET);
            Run(0, {Rec(DDI_CMD_RENDER_TARGET).U32(1).U32(0)});
            (void)context;
            Run(0, {ReleaseRec(GR_ID_TEXTURE, 1)});
        },
        "textureId != IDxDeviceGetRenderTarget");
}

// The count is checked against the stage limit, so eight samplers end the process.
TEST_F(Dx9TexDeathTest, MoreSamplersThanStagesIsFatal) {
    EXPECT_DEATH(
        {
            DxContext* context = CreateShown();
            uint32_t ids[8] = {};
            DxTexturesBind(context, 8, ids, 0.0f);
        },
        "samplerCount <= SHADER_MAX_STAGES");
}

}  // namespace
