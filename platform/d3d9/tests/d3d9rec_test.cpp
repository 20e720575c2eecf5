// The loader's setting and the recording device: memory, log, state,
// profile, scripted failures, and what loss and reset do to resources.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/d3d9rec.h"

namespace {

// Drives the recording device through its function table and checks return codes alongside what
// the D3d9Rec inspection functions report: log, state, live objects and resource details. SetUp
// resets the recorder and selects "recording" before D3d9Load, since the setting decides which
// table is returned. Cases that need a device make it with MakeDevice and release their own
// resources. TearDown releases the device, then the d3d object, and requires a live count of zero,
// so a leaked resource fails its case there. Profile, scripted failures and implementation setting
// live outside the fixture, hence the reset at both ends and the return to "gl".
class D3d9Rec : public testing::Test {
protected:
    const D3d9Api* api = nullptr;
    D3d9Object* d3d = nullptr;
    // Null until a creation succeeds. A case that releases the device itself must also null this,
    // or TearDown releases it a second time.
    D3d9Device* device = nullptr;

    void SetUp() override {
        D3d9RecReset();
        ASSERT_TRUE(D3d9SetImplementation("recording"));
        api = D3d9Load();
        ASSERT_TRUE(api);
        d3d = api->create(D3D_SDK_VERSION);
        ASSERT_TRUE(d3d);
    }
    void TearDown() override {
        if (device)
            api->releaseDevice(device);
        api->releaseObject(d3d);
        // Counted before the reset below, so that it measures what the case itself left alive.
        EXPECT_EQ(D3d9RecLiveObjects(), 0u);
        D3d9RecReset();
        D3d9SetImplementation("gl");
    }
    // The back buffer format stays zero, which is D3DFMT_UNKNOWN, so the device has to take the
    // desktop's. Passing depth 0 turns the automatic depth buffer off. The 64 by 32 size is relied
    // on by cases that copy the back buffer.
    static D3d9PresentParameters Windowed(uint32_t depth = D3DFMT_D24S8) {
        D3d9PresentParameters p = {};
        p.backBufferWidth = 64;
        p.backBufferHeight = 32;
        p.windowed = 1;
        p.swapEffect = D3DSWAPEFFECT_DISCARD;
        p.enableAutoDepthStencil = depth != 0;
        p.autoDepthStencilFormat = depth;
        return p;
    }
    // Stores the device in the fixture, where TearDown finds it. Calling it again while a device
    // is held would overwrite the only pointer to the first one and leave that one alive.
    D3d9Result MakeDevice(uint32_t behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING, uint32_t depth = D3DFMT_D24S8) {
        D3d9PresentParameters p = Windowed(depth);
        return api->createDevice(d3d, 0, D3DDEVTYPE_HAL, nullptr, behavior, &p, &device);
    }
};

// A plain test without the fixture, so it has to put the setting back to "gl" itself.
TEST(D3d9Load, TheSettingNamesTheImplementation) {
    const struct {
        const char* name;
        bool known;
        bool loads;
    } cases[] = {
        {"recording", true, true}, {"gl", true, true}, {"unavailable", true, false}, {"vulkan", false, false},
    };
    for (const auto& c : cases) {
        // Each round starts from a name that is known but loads nothing. A refused name such as
        // "vulkan" must therefore still give a null table; starting from "gl" would hide whether
        // the refusal had picked anything.
        ASSERT_TRUE(D3d9SetImplementation("unavailable"));
        EXPECT_EQ(D3d9SetImplementation(c.name), c.known) << c.name;
        if (c.known) {
            EXPECT_STREQ(D3d9GetImplementation(), c.name);
        }
        EXPECT_EQ(D3d9Load() != nullptr, c.loads) << c.name;
    }
    // Only the table's address is compared and none of its entries is called, so an empty one will
    // do.
    D3d9Api table = {};
    D3d9SetApiOverride(&table);
    EXPECT_EQ(D3d9Load(), &table);
    D3d9SetApiOverride(nullptr);
    // With the override gone the setting counts again. The last round ended with "vulkan" refused
    // over "unavailable", so there is nothing to load.
    EXPECT_EQ(D3d9Load(), nullptr);
    D3d9SetImplementation("gl");
    EXPECT_STREQ(D3d9GetDisplayMemoryText(), "512 MB");
}

TEST_F(D3d9Rec, TheProfileAnswersTheAdapterQueries) {
    // SetUp has already created the d3d object, so the answers below show that queries follow a
    // profile set after creation.
    D3d9RecProfile profile = D3d9RecDefaultProfile();
    profile.adapters[0].identifier.vendorId = 0x10DE;
    profile.adapters[0].identifier.deviceId = 0x0322;
    profile.adapters[0].identifier.driverVersion = 0x0006000E000A1626;
    profile.adapters[0].caps.maxAnisotropy = 8;
    // Copied after the edits above, so the second adapter differs from the first only in the
    // failure set next.
    profile.adapters.push_back(profile.adapters[0]);
    profile.adapters[1].capsFail = true;
    D3d9RecSetProfile(profile);
    EXPECT_EQ(api->getAdapterCount(d3d), 2u);
    D3d9Caps caps = {};
    ASSERT_EQ(api->getDeviceCaps(d3d, 0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.maxAnisotropy, 8u);
    EXPECT_TRUE(caps.devCaps & D3DDEVCAPS_HWRASTERIZATION);
    // The same caps variable is filled again: the bit seen for the HAL device must be cleared by
    // this call and not left over from the last.
    ASSERT_EQ(api->getDeviceCaps(d3d, 0, D3DDEVTYPE_REF, &caps), D3D_OK);
    EXPECT_FALSE(caps.devCaps & D3DDEVCAPS_HWRASTERIZATION) << "another type is the reference device";
    // Adapter 1 exists but is told to fail, while adapter 2 is past the end of the two in the
    // profile. Both give the same error.
    EXPECT_EQ(api->getDeviceCaps(d3d, 1, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
    EXPECT_EQ(api->getDeviceCaps(d3d, 2, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
    D3d9AdapterIdentifier id = {};
    ASSERT_EQ(api->getAdapterIdentifier(d3d, 0, 0, &id), D3D_OK);
    EXPECT_EQ(id.vendorId, 0x10DEu);
    EXPECT_EQ(id.driverVersion, 0x0006000E000A1626u);
    EXPECT_STREQ(id.description, "Recording Adapter");

    EXPECT_EQ(api->getAdapterModeCount(d3d, 0, D3DFMT_X8R8G8B8), 4u);
    EXPECT_EQ(api->getAdapterModeCount(d3d, 0, D3DFMT_R5G6B5), 0u);
    D3d9DisplayMode mode = {};
    // Modes count from zero: with four of them, index 3 is the last and index 4 is refused.
    ASSERT_EQ(api->enumAdapterModes(d3d, 0, D3DFMT_X8R8G8B8, 3, &mode), D3D_OK);
    EXPECT_EQ(mode.width, 1280u);
    EXPECT_EQ(api->enumAdapterModes(d3d, 0, D3DFMT_X8R8G8B8, 4, &mode), D3DERR_INVALIDCALL);

    // The answer depends on usage as well as format: a compressed format is accepted as a plain
    // texture but refused as a render target.
    const struct {
        uint32_t usage, type, format;
        D3d9Result result;
    } formats[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, D3DERR_NOTAVAILABLE},
    };
    for (const auto& f : formats)
        EXPECT_EQ(api->checkDeviceFormat(d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, f.usage, f.type, f.format), f.result)
            << f.format;
    EXPECT_EQ(api->checkDepthStencilMatch(d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8),
              D3D_OK);
    EXPECT_EQ(api->checkDepthStencilMatch(d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_DXT1, D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE);
    // Starts at a value the adapter does not report, so the final check cannot pass on an
    // untouched variable.
    uint32_t qualities = 9;
    EXPECT_EQ(api->checkDeviceMultiSampleType(d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, 4, &qualities), D3D_OK);
    EXPECT_EQ(api->checkDeviceMultiSampleType(d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, 8, &qualities),
              D3DERR_NOTAVAILABLE);
    // Type 1 is the non-maskable type. Its count of 4 means quality levels 0 to 3 are valid.
    EXPECT_EQ(api->checkDeviceMultiSampleType(d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, 1, &qualities), D3D_OK);
    EXPECT_EQ(qualities, 4u);
}

TEST_F(D3d9Rec, CreationFollowsTheAdapterAndTheScript) {
    D3d9RecProfile profile = D3d9RecDefaultProfile();
    // Leaves rasterization as the only device capability, which takes away hardware transform and
    // the pure device. The first two cases fail for that and the third for its depth format.
    profile.adapters[0].caps.devCaps = D3DDEVCAPS_HWRASTERIZATION;
    D3d9RecSetProfile(profile);
    const struct {
        uint32_t behavior, depth;
        D3d9Result result;
    } cases[] = {
        {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DFMT_D24S8, D3DERR_INVALIDCALL},  // no hardware transform
        {D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, D3DFMT_D24S8, D3DERR_INVALIDCALL},
        {D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DFMT_D32, D3DERR_NOTAVAILABLE},
        {D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DFMT_D16, D3D_OK},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeDevice(c.behavior, c.depth), c.result) << std::hex << c.behavior << " " << c.depth;
        // A refused creation must leave the pointer null; the loop depends on it to know whether
        // there is a device to release.
        EXPECT_EQ(device != nullptr, c.result == D3D_OK);
        if (device)
            api->releaseDevice(device);
        device = nullptr;
    }
    // Brings hardware transform back, so that the refusals below can come only from the script.
    D3d9RecSetProfile(D3d9RecDefaultProfile());
    // The fields are operation, result, times, depth format and behaviour. 0x10 is the pure device
    // flag.
    D3d9RecFail({"CreateDevice", D3DERR_NOTAVAILABLE, 0, D3DFMT_D24S8, D3DCREATE_HARDWARE_VERTEXPROCESSING | 0x10});
    EXPECT_EQ(MakeDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING | 0x10, D3DFMT_D24S8), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(MakeDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING | 0x10, D3DFMT_D24S8), D3DERR_NOTAVAILABLE)
        << "times 0 fails every matching call";
    // Has the scripted depth format but lacks the 0x10 flag, so the failure still in force does
    // not match it.
    EXPECT_EQ(MakeDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DFMT_D24S8), D3D_OK);
    const D3d9RecState* state = D3d9RecDeviceState(device);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->behavior, (uint32_t)D3DCREATE_HARDWARE_VERTEXPROCESSING);
    EXPECT_EQ(state->parameters.backBufferFormat, (uint32_t)D3DFMT_X8R8G8B8) << "the desktop's, when unknown";
    EXPECT_EQ(D3d9RecLastDevice(), device);
    // The D16 case above was dev1 and refused creations take no number, hence dev2. The arguments
    // are adapter 0, device type 1 (HAL), behaviour 0x40 and depth format 75, which is D24S8.
    EXPECT_EQ(D3d9RecLogFiltered({"CreateDevice"}).back(), "CreateDevice(0, 1, 0x40, 75) -> dev2");
}

TEST_F(D3d9Rec, SwapChainsMultisampleOnlyAsTheAdapterOffers) {
    // The default adapter: 2 and 4 samples maskable, 4 non-maskable qualities.
    const struct {
        // For the maskable types quality must be 0, so 4 samples with quality 1 is refused
        // although 4 samples are offered. Non-maskable accepts 0 to 3. Type 40 lies beyond the
        // enumeration, which ends at 16.
        uint32_t type, quality;
        D3d9Result result;
    } cases[] = {
        {D3DMULTISAMPLE_NONE, 0, D3D_OK},
        {D3DMULTISAMPLE_NONE, 1, D3DERR_INVALIDCALL},
        {D3DMULTISAMPLE_2_SAMPLES, 0, D3D_OK},
        {D3DMULTISAMPLE_3_SAMPLES, 0, D3DERR_INVALIDCALL},
        {D3DMULTISAMPLE_4_SAMPLES, 1, D3DERR_INVALIDCALL},
        {D3DMULTISAMPLE_8_SAMPLES, 0, D3DERR_INVALIDCALL},
        {D3DMULTISAMPLE_NONMASKABLE, 3, D3D_OK},
        {D3DMULTISAMPLE_NONMASKABLE, 4, D3DERR_INVALIDCALL},
        {40, 0, D3DERR_INVALIDCALL},
    };
    for (const auto& c : cases) {
        D3d9PresentParameters p = Windowed();
        p.multiSampleType = c.type;
        p.multiSampleQuality = c.quality;
        EXPECT_EQ(api->createDevice(d3d, 0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
                  c.result)
            << c.type << "/" << c.quality;
        // Only the accepted cases go on to the reset; a refused creation has left the pointer
        // null.
        if (!device)
            continue;
        // A reset is held to the same.
        D3d9PresentParameters q = Windowed();
        q.multiSampleType = D3DMULTISAMPLE_3_SAMPLES;
        EXPECT_EQ(api->reset(device, &q), D3DERR_INVALIDCALL);
        api->releaseDevice(device);
        device = nullptr;
    }
}

TEST_F(D3d9Rec, BuffersKeepTheirBytesAndRefuseLocksOutsideThem) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    // Drops the device's creation from the log, which the "Create" filter below would otherwise
    // pick up as well.
    D3d9RecClearLog();
    D3d9Buffer* vb = nullptr;
    ASSERT_EQ(api->createVertexBuffer(device, 64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(api->lockBuffer(vb, 16, 8, &data, 0), D3D_OK);
    memcpy(data, "abcdefgh", 8);
    EXPECT_EQ(api->unlockBuffer(vb), D3D_OK);
    EXPECT_EQ(memcmp(D3d9RecBufferBytes(vb) + 16, "abcdefgh", 8), 0);
    // 60 + 8 is 68, past the 64 bytes. The refused lock must null the pointer and leave the buffer
    // unlocked, which is why the unlock after it fails too.
    EXPECT_EQ(api->lockBuffer(vb, 60, 8, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(api->unlockBuffer(vb), D3DERR_INVALIDCALL) << "not locked";
    ASSERT_EQ(api->lockBuffer(vb, 0, 0, &data, D3DLOCK_DISCARD), D3D_OK) << "size 0: to the end";
    api->unlockBuffer(vb);
    D3d9Buffer* ib = nullptr;
    EXPECT_EQ(api->createIndexBuffer(device, 64, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &ib), D3DERR_INVALIDCALL);
    ASSERT_EQ(api->createIndexBuffer(device, 64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
    // Failed calls are logged too, with their result in place of a name; 0x8876086c is
    // D3DERR_INVALIDCALL. Each kind of object has its own count and a failure uses no number, so
    // the second index buffer attempt is ib1. Formats appear as numbers: 21 is A8R8G8B8 and 101 is
    // INDEX16.
    const std::vector<std::string> expected = {
        "CreateVertexBuffer(64, 0x8, 0, MANAGED) -> vb1",
        "Lock(vb1, 16, 8, 0x0)",
        "Unlock(vb1)",
        "Lock(vb1, 60, 8, 0x0) -> 0x8876086c",
        "Unlock(vb1) -> 0x8876086c",
        "Lock(vb1, 0, 0, 0x2000)",
        "Unlock(vb1)",
        "CreateIndexBuffer(64, 0x0, 21, DEFAULT) -> 0x8876086c",
        "CreateIndexBuffer(64, 0x0, 101, DEFAULT) -> ib1",
    };
    EXPECT_EQ(D3d9RecLogFiltered({"Create", "Lock", "Unlock"}), expected);
    api->releaseBuffer(vb);
    api->releaseBuffer(ib);
}

TEST_F(D3d9Rec, ScriptedFailuresMatchTheirOperationAndPool) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    // Fails once, for the default pool only. The -1 entries leave depth format and behaviour out
    // of the match. The system memory creation below must not use up the single failure.
    D3d9RecFail({"CreateVertexBuffer", E_OUTOFMEMORY, 1, -1, -1, D3DPOOL_DEFAULT});
    // Without a count the failure applies once, so the second lock succeeds.
    D3d9RecFail({"Lock", D3DERR_DRIVERINTERNALERROR});
    D3d9Buffer* vb = nullptr;
    EXPECT_EQ(api->createVertexBuffer(device, 16, 0, 0, D3DPOOL_SYSTEMMEM, &vb), D3D_OK) << "another pool";
    api->releaseBuffer(vb);
    EXPECT_EQ(api->createVertexBuffer(device, 16, 0, 0, D3DPOOL_DEFAULT, &vb), E_OUTOFMEMORY);
    EXPECT_EQ(vb, nullptr);
    ASSERT_EQ(api->createVertexBuffer(device, 16, 0, 0, D3DPOOL_DEFAULT, &vb), D3D_OK) << "once only";
    void* data = nullptr;
    EXPECT_EQ(api->lockBuffer(vb, 0, 16, &data, 0), D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(api->lockBuffer(vb, 0, 16, &data, 0), D3D_OK);
    api->unlockBuffer(vb);
    api->releaseBuffer(vb);
}

TEST_F(D3d9Rec, ALostDeviceStaysLostUntilResetAndTheResetKillsTheDefaultPool) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    // One buffer and one texture in the default pool, and one of each in the managed pool, so the
    // reset can be seen to treat the pools differently.
    D3d9Buffer* dynamicVb = nullptr;
    D3d9Buffer* managedVb = nullptr;
    D3d9Texture* target = nullptr;
    D3d9Texture* managed = nullptr;
    ASSERT_EQ(api->createVertexBuffer(device, 32, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &dynamicVb), D3D_OK);
    ASSERT_EQ(api->createVertexBuffer(device, 32, 0, 0, D3DPOOL_MANAGED, &managedVb), D3D_OK);
    ASSERT_EQ(api->createTexture(device, 16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
              D3D_OK);
    ASSERT_EQ(api->createTexture(device, 16, 16, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &managed), D3D_OK);
    // Set only so that the reset has a state to clear.
    EXPECT_EQ(api->setRenderState(device, 7, 1), D3D_OK);

    EXPECT_EQ(api->present(device), D3D_OK);
    // Scripted for one call. The second refusal comes from the device itself, which has gone into
    // its lost state.
    D3d9RecFail({"Present", D3DERR_DEVICELOST});
    EXPECT_EQ(api->present(device), D3DERR_DEVICELOST);
    EXPECT_EQ(api->present(device), D3DERR_DEVICELOST) << "lost until reset";
    EXPECT_EQ(api->testCooperativeLevel(device), D3DERR_DEVICENOTRESET);

    // Makes the first reset fail by its depth format. The device must go on waiting for a reset,
    // and the retry with D16 then brings it back.
    D3d9RecFail({"Reset", D3DERR_NOTAVAILABLE, 1, D3DFMT_D24S8});
    D3d9PresentParameters p = Windowed(D3DFMT_D24S8);
    EXPECT_EQ(api->reset(device, &p), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(api->testCooperativeLevel(device), D3DERR_DEVICENOTRESET);
    p = Windowed(D3DFMT_D16);
    // Direct3D 9 proper refuses a reset while default-pool resources are still held. The recording
    // device accepts it and marks them dead, so a holder that failed to let go is found by the
    // dead flag and by refused locks.
    EXPECT_EQ(api->reset(device, &p), D3D_OK);
    EXPECT_EQ(api->testCooperativeLevel(device), D3D_OK);
    EXPECT_EQ(api->present(device), D3D_OK);

    const D3d9RecState* state = D3d9RecDeviceState(device);
    EXPECT_TRUE(state->renderStates.empty()) << "a reset returns the states to their defaults";
    // The failed reset is not counted, and neither are the two presents that reported a lost
    // device: only the first and the last count.
    EXPECT_EQ(state->resets, 1u);
    EXPECT_EQ(state->presents, 2u);
    EXPECT_EQ(state->parameters.autoDepthStencilFormat, (uint32_t)D3DFMT_D16);
    EXPECT_TRUE(D3d9RecBufferInfo(dynamicVb).dead);
    EXPECT_FALSE(D3d9RecBufferInfo(managedVb).dead);
    EXPECT_TRUE(D3d9RecTextureInfo(target).dead);
    EXPECT_FALSE(D3d9RecTextureInfo(managed).dead);
    void* data = nullptr;
    EXPECT_EQ(api->lockBuffer(dynamicVb, 0, 4, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(api->lockBuffer(managedVb, 0, 4, &data, 0), D3D_OK);
    api->unlockBuffer(managedVb);
    D3d9LockedRect locked = {};
    EXPECT_EQ(api->lockRect(target, 0, 0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(api->lockRect(managed, 0, 0, &locked, nullptr, 0), D3D_OK);
    api->unlockRect(managed, 0, 0);
    // A dead resource is still released like any other.
    for (D3d9Buffer* buffer : {dynamicVb, managedVb})
        EXPECT_EQ(api->releaseBuffer(buffer), 0u);
    for (D3d9Texture* texture : {target, managed})
        EXPECT_EQ(api->releaseTexture(texture), 0u);
}

TEST_F(D3d9Rec, TextureLevelsAreLaidOutInBlocksAndLockedByRectangle) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    // Zero levels asks for the full chain. 16 by 4 halves to 8x2, 4x1, 2x1 and 1x1, each side
    // stopping at 1; at 4 bytes a pixel that makes 256, 64, 16, 8 and 4 bytes.
    const struct {
        uint32_t format, width, height, levels;
        // Compressed levels are counted in 4 by 4 blocks, 8 bytes each for DXT1 and 16 for DXT5. A
        // 16 by 16 DXT1 level has 4 blocks a row, so its pitch is 32 and its size 128, and levels
        // below 4 by 4 still take a whole block. Rows are not padded: 10 pixels of R5G6B5 give a
        // pitch of 20.
        uint32_t levelCount, lastWidth, pitch0, bytes;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 16, 4, 0, 5, 1, 64, 256 + 64 + 16 + 8 + 4},
        {D3DFMT_R5G6B5, 10, 10, 2, 2, 5, 20, 200 + 50},
        {D3DFMT_DXT1, 16, 16, 0, 5, 1, 32, 128 + 32 + 8 + 8 + 8},
        {D3DFMT_DXT5, 8, 4, 1, 1, 8, 32, 32},
    };
    for (const auto& c : cases) {
        D3d9Texture* texture = nullptr;
        ASSERT_EQ(api->createTexture(device, c.width, c.height, c.levels, 0, c.format, D3DPOOL_MANAGED, &texture),
                  D3D_OK);
        EXPECT_EQ(api->getLevelCount(texture), c.levelCount) << c.format;
        D3d9SurfaceDesc desc = {};
        ASSERT_EQ(api->getLevelDesc(texture, c.levelCount - 1, &desc), D3D_OK);
        EXPECT_EQ(desc.width, c.lastWidth) << c.format;
        EXPECT_EQ(D3d9RecTextureInfo(texture).bytes, c.bytes) << c.format;
        D3d9LockedRect locked = {};
        ASSERT_EQ(api->lockRect(texture, 0, 0, &locked, nullptr, 0), D3D_OK);
        EXPECT_EQ((uint32_t)locked.pitch, c.pitch0) << c.format;
        EXPECT_EQ(api->lockRect(texture, 0, 0, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "already locked";
        api->unlockRect(texture, 0, 0);
        api->releaseTexture(texture);
    }
    D3d9Texture* texture = nullptr;
    ASSERT_EQ(api->createTexture(device, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3d9LockedRect whole = {}, part = {};
    // Taken just for the address of the level's first pixel. The comparison below needs the
    // storage to stay in place between the two locks.
    ASSERT_EQ(api->lockRect(texture, 0, 0, &whole, nullptr, D3DLOCK_READONLY), D3D_OK);
    api->unlockRect(texture, 0, 0);
    D3d9Rect rect = {4, 2, 8, 6};
    ASSERT_EQ(api->lockRect(texture, 0, 0, &part, &rect, 0), D3D_OK);
    // The rectangle starts at x 4, y 2: two rows of 64 bytes and four pixels of 4 bytes, 144 in
    // all.
    EXPECT_EQ((uint8_t*)part.bits - (uint8_t*)whole.bits, 2 * 64 + 4 * 4);
    api->unlockRect(texture, 0, 0);
    D3d9Rect outside = {0, 0, 17, 1};
    EXPECT_EQ(api->lockRect(texture, 0, 0, &part, &outside, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(api->lockRect(texture, 0, 1, &part, nullptr, 0), D3DERR_INVALIDCALL) << "one level only";
    EXPECT_EQ(api->lockRect(texture, 1, 0, &part, nullptr, 0), D3DERR_INVALIDCALL) << "a 2D texture has one face";
    api->releaseTexture(texture);
    // The variable still holds the texture released above, so finding null afterwards shows that
    // the failed call wrote to it.
    EXPECT_EQ(api->createTexture(device, 16, 16, 1, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, &texture), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(texture, nullptr);
    D3d9Texture* cube = nullptr;
    ASSERT_EQ(api->createCubeTexture(device, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    // Edges of 8, 4, 2 and 1 make 340 bytes a face, and six faces make 2040.
    EXPECT_EQ(D3d9RecTextureInfo(cube).bytes, 6u * (256 + 64 + 16 + 4));
    D3d9Surface* face = nullptr;
    ASSERT_EQ(api->getSurfaceLevel(cube, 5, 1, &face), D3D_OK);
    EXPECT_EQ(api->releaseTexture(cube), 1u) << "the level surface holds the cube";
    D3d9SurfaceDesc desc = {};
    ASSERT_EQ(api->getDesc(face, &desc), D3D_OK);
    EXPECT_EQ(desc.width, 4u);
    // This was the last reference to the cube as well, so both are gone from the live count
    // checked next.
    EXPECT_EQ(api->releaseSurface(face), 0u);
    EXPECT_EQ(D3d9RecLiveObjects(), 4u) << "d3d, device, back buffer, depth buffer and nothing else";
}

TEST_F(D3d9Rec, ClearsReadBacksAndCopiesMovePixels) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    D3d9Surface* back = nullptr;
    ASSERT_EQ(api->getBackBuffer(device, 0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3d9LockedRect locked = {};
    EXPECT_EQ(api->lockSurface(back, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "not lockable";
    ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0), D3D_OK);
    D3d9Surface* copy = nullptr;
    // Same size and format as the back buffer, as getRenderTargetData requires of its destination.
    ASSERT_EQ(api->createOffscreenPlainSurface(device, 64, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy), D3D_OK);
    ASSERT_EQ(api->getRenderTargetData(device, back, copy), D3D_OK);
    ASSERT_EQ(api->lockSurface(copy, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t pixel = 0;
    // Pixel x 7, y 5. Rows are stepped by the returned pitch, not by a width worked out here.
    memcpy(&pixel, (uint8_t*)locked.bits + 5 * locked.pitch + 7 * 4, 4);
    EXPECT_EQ(pixel, 0xFF336699u);
    api->unlockSurface(copy);

    // A stretch onto a render-target texture's level, half the size.
    D3d9Texture* target = nullptr;
    ASSERT_EQ(api->createTexture(device, 32, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target),
              D3D_OK);
    D3d9Surface* level = nullptr;
    ASSERT_EQ(api->getSurfaceLevel(target, 0, 0, &level), D3D_OK);
    ASSERT_EQ(api->stretchRect(device, back, nullptr, level, nullptr, D3DTEXF_NONE), D3D_OK);
    // The recording device lets a default-pool render target be locked, which Direct3D 9 proper
    // does not, so the result can be read without another copy.
    ASSERT_EQ(api->lockRect(target, 0, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The far corner of the 32 by 16 level, x 31 and y 15, shows that the stretch filled the whole
    // target.
    memcpy(&pixel, (uint8_t*)locked.bits + 15 * locked.pitch + 31 * 4, 4);
    EXPECT_EQ(pixel, 0xFF336699u);
    api->unlockRect(target, 0, 0);
    D3d9Surface* depth = nullptr;
    ASSERT_EQ(api->getDepthStencilSurface(device, &depth), D3D_OK);
    EXPECT_EQ(api->stretchRect(device, back, nullptr, depth, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    // Getting the back buffer and the depth surface added a reference to each, so they are
    // released along with the surfaces created here.
    for (D3d9Surface* surface : {back, copy, level, depth})
        api->releaseSurface(surface);
    api->releaseTexture(target);
}

TEST_F(D3d9Rec, StatesAndDrawsAreStoredAndChecked) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    D3d9Buffer* vb = nullptr;
    D3d9Buffer* ib = nullptr;
    // Four vertices of three floats, 12 bytes each. Together with the six indices below, the
    // buffers hold exactly the two triangles drawn, so one step too far in any argument is out of
    // range.
    ASSERT_EQ(api->createVertexBuffer(device, 12 * 4, 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
    ASSERT_EQ(api->createIndexBuffer(device, 2 * 6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    void* data = nullptr;
    api->lockBuffer(ib, 0, 0, &data, 0);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    memcpy(data, indices, sizeof(indices));
    api->unlockBuffer(ib);
    EXPECT_EQ(api->setStreamSource(device, 0, vb, 0, 12), D3D_OK);
    EXPECT_EQ(api->setStreamSource(device, 0, ib, 0, 12), D3DERR_INVALIDCALL) << "an index buffer is no stream";
    EXPECT_EQ(api->setIndices(device, ib), D3D_OK);
    EXPECT_EQ(api->setRenderState(device, 23, 4), D3D_OK);
    EXPECT_EQ(api->setSamplerState(device, 1, 5, 2), D3D_OK);
    EXPECT_EQ(api->setTextureStageState(device, 0, 1, 4), D3D_OK);
    const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Registers 254 and 255 are the last two of 256; starting at 255 the second vector would have
    // nowhere to go.
    EXPECT_EQ(api->setVertexShaderConstantF(device, 254, constants, 2), D3D_OK);
    EXPECT_EQ(api->setVertexShaderConstantF(device, 255, constants, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(api->setFvf(device, D3DFVF_XYZ), D3D_OK);
    const D3d9RecState* state = D3d9RecDeviceState(device);
    EXPECT_EQ(state->renderStates.at(23), 4u);
    EXPECT_EQ(state->samplerStates.at({1, 5}), 2u);
    EXPECT_EQ(state->stageStates.at({0, 1}), 4u);
    // The w of register 255 is the eighth float. Had the refused call written its first vector
    // there, this would read 4.
    EXPECT_EQ(state->vertexConstants[255 * 4 + 3], 8.0f);
    EXPECT_EQ(state->fvf, (uint32_t)D3DFVF_XYZ);

    EXPECT_EQ(api->drawIndexedPrimitive(device, D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL)
        << "outside a scene";
    ASSERT_EQ(api->beginScene(device), D3D_OK);
    EXPECT_EQ(api->drawIndexedPrimitive(device, D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    // Three vertices from 0 allow indices 0 to 2, but the list uses 3.
    EXPECT_EQ(api->drawIndexedPrimitive(device, D3DPT_TRIANGLELIST, 0, 0, 3, 0, 2), D3DERR_INVALIDCALL)
        << "index 3 outside the vertex range";
    // A base of 1 turns index 3 into vertex 4, and the stream ends at vertex 3.
    EXPECT_EQ(api->drawIndexedPrimitive(device, D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2), D3DERR_INVALIDCALL)
        << "past the stream";
    // Two triangles need six indices; from index 3 only three are left.
    EXPECT_EQ(api->drawIndexedPrimitive(device, D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL)
        << "past the indices";
    // Starting at vertex 1 uses vertices 1 to 3 and just fits. Starting at 2 would need vertex 4.
    EXPECT_EQ(api->drawPrimitive(device, D3DPT_TRIANGLELIST, 1, 1), D3D_OK);
    EXPECT_EQ(api->drawPrimitive(device, D3DPT_TRIANGLELIST, 2, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(api->beginScene(device), D3DERR_INVALIDCALL) << "already in a scene";
    // Succeeds because the refused second begin leaves the open scene as it was.
    EXPECT_EQ(api->endScene(device), D3D_OK);

    // The smallest token streams: a version and the end token. The version alone tells a vertex
    // shader from a pixel shader.
    const uint32_t vsTokens[] = {D3d9VsVersion(1, 1), 0x0000FFFF};
    const uint32_t psTokens[] = {D3d9PsVersion(1, 1), 0x0000FFFF};
    D3d9Shader* vs = nullptr;
    D3d9Shader* ps = nullptr;
    ASSERT_EQ(api->createVertexShader(device, vsTokens, &vs), D3D_OK);
    EXPECT_EQ(api->createPixelShader(device, vsTokens, &ps), D3DERR_INVALIDCALL) << "a vertex shader's version";
    ASSERT_EQ(api->createPixelShader(device, psTokens, &ps), D3D_OK);
    EXPECT_EQ(api->setVertexShader(device, vs), D3D_OK);
    EXPECT_EQ(state->vertexShader, vs);
    // This shader and both buffers are still set on the device when released. Whatever the device
    // keeps of them must go with it, or the live count in TearDown is not zero.
    api->releaseShader(vs);
    api->releaseShader(ps);
    api->releaseBuffer(vb);
    api->releaseBuffer(ib);
}

}  // namespace
