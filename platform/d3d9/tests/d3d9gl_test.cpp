// The OpenGL device on a device window of a private Xvfb (Mesa's software
// rasteriser): its adapter profile, targets and their read-back in
// Direct3D's formats and top-left order, clears limited to the viewport,
// rectangle copies, full screen, loss and reset.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9gl.h"
#include "platform/d3d9/tests/d3d9gltest.h"
#include "platform/window/platdevwin.h"

namespace {

// The channels of a pixel of a format: widths and positions from the top
// (alpha) down to blue.
struct Layout {
    uint32_t format;
    // A width of 0 marks a channel the format does not keep. Holds skips it, so the top byte of an
    // X8R8G8B8 pixel may read back as anything.
    uint32_t bits[4];   // alpha, red, green, blue
    // The distance of the channel's lowest bit from bit 0. Red in R5G6B5 fills bits 11 to 15, so
    // its shift is 11; a channel of width 0 has a shift that is not used.
    uint32_t shift[4];
};

// One row for each format the clear test makes targets of. A format added to that test needs a row
// here, or Holds reports a failure for it.
const Layout s_layouts[] = {
    {D3DFMT_A8R8G8B8, {8, 8, 8, 8}, {24, 16, 8, 0}},
    {D3DFMT_X8R8G8B8, {0, 8, 8, 8}, {24, 16, 8, 0}},
    {D3DFMT_R5G6B5, {0, 5, 6, 5}, {16, 11, 5, 0}},
    {D3DFMT_A1R5G5B5, {1, 5, 5, 5}, {15, 10, 5, 0}},
    {D3DFMT_X1R5G5B5, {0, 5, 5, 5}, {15, 10, 5, 0}},
    {D3DFMT_A4R4G4B4, {4, 4, 4, 4}, {12, 8, 4, 0}},
};

// Whether a stored pixel holds the colour 0xAARRGGBB: each channel within
// one step of its width (drivers round or truncate), unused bits ignored.
bool Holds(uint32_t format, uint32_t pixel, uint32_t colour) {
    for (const Layout& layout : s_layouts) {
        if (layout.format != format)
            continue;
        for (int c = 0; c < 4; ++c) {
            uint32_t n = layout.bits[c];
            if (!n)
                continue;
            // The shift binds tighter than the mask, so the channel is moved down to bit 0 before
            // its n bits are cut out.
            uint32_t stored = pixel >> layout.shift[c] & ((1u << n) - 1);
            // The 8-bit channel is scaled to the format's width without rounding. For 0x80336699
            // in R5G6B5, red is 0x33 = 51, and 51 / 255 * 31 = 6.2, so a stored 6 or 7 passes and
            // a 5 does not.
            double wanted = (colour >> (24 - 8 * c) & 0xFF) / 255.0 * ((1u << n) - 1);
            if (std::fabs(stored - wanted) > 1.0)
                return false;
        }
        return true;
    }
    // Reached when no row of the table matches. The added failure names the format's number, so a
    // missing row is not mistaken for a wrong colour.
    ADD_FAILURE() << "format " << format;
    return false;
}

// Opens the window for each test but leaves the device to the test, since several tests check how
// creation fails. Make builds a 64 x 32 device and Read fetches what was drawn.
class D3d9Gl : public D3d9GlTest {
protected:
    void SetUp() override {
        Open("d3d9gl");
        if (window)
            PlatDevWindowSdlApi()->show(window, true);
    }
    // The switch takes no device, so a test that stops at a failed ASSERT would leave it on for
    // the next one. Turning it off here covers that path too.
    void TearDown() override {
        D3d9GlSimulateNoDesktopMode(false);
        D3d9GlTest::TearDown();
    }
    // The defaults describe a windowed device with a depth and stencil buffer. Tests change single
    // fields of the result, so that a refusal can be put down to that one field.
    D3d9PresentParameters Parameters(uint32_t depth = D3DFMT_D24S8, bool windowed = true, uint32_t refresh = 0) {
        D3d9PresentParameters p = {};
        p.backBufferWidth = 64;
        p.backBufferHeight = 32;
        // A windowed device may leave the format to the display with D3DFMT_UNKNOWN; full screen
        // has to name one.
        p.backBufferFormat = windowed ? D3DFMT_UNKNOWN : D3DFMT_X8R8G8B8;
        p.swapEffect = D3DSWAPEFFECT_DISCARD;
        p.deviceWindow = window;
        p.windowed = windowed;
        // A depth of 0 asks for no depth buffer at all, and the format field then has no meaning.
        p.enableAutoDepthStencil = depth != 0;
        p.autoDepthStencilFormat = depth;
        p.fullScreenRefreshRate = refresh;
        p.presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return p;
    }
    // Returns the result instead of asserting it, because some tests expect a refusal. On success
    // the new device is in the fixture's device member, where Read looks for it.
    D3d9Result Make(uint32_t depth = D3DFMT_D24S8, bool windowed = true, uint32_t refresh = 0) {
        D3d9PresentParameters p = Parameters(depth, windowed, refresh);
        return api->createDevice(d3d, 0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
    }
    // The pixels of a render target, read back into system memory.
    std::vector<uint32_t> Read(D3d9Surface* target) {
        D3d9SurfaceDesc desc = {};
        EXPECT_EQ(api->getDesc(target, &desc), D3D_OK);
        // The copy from a render target converts and scales nothing, so the memory surface takes
        // its size and format from the target's own description.
        D3d9Surface* memory = nullptr;
        EXPECT_EQ(api->createOffscreenPlainSurface(device, desc.width, desc.height, desc.format, D3DPOOL_SYSTEMMEM,
                                                  &memory),
                  D3D_OK);
        std::vector<uint32_t> pixels;
        // EXPECT does not end the function, so a failed creation has to be caught here before the
        // null surface is used. The caller then gets an empty vector.
        if (!memory)
            return pixels;
        EXPECT_EQ(api->getRenderTargetData(device, target, memory), D3D_OK);
        D3d9LockedRect locked = {};
        EXPECT_EQ(api->lockSurface(memory, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // The two 8888 formats take four bytes and the others used here take two. A format of
        // another width needs a case of its own.
        uint32_t bytes = desc.format == D3DFMT_A8R8G8B8 || desc.format == D3DFMT_X8R8G8B8 ? 4 : 2;
        for (uint32_t y = 0; y < desc.height; ++y) {
            for (uint32_t x = 0; x < desc.width; ++x) {
                uint32_t v = 0;
                // Rows are found by the pitch, which may be larger than width times bytes. Since v
                // starts at 0, a two-byte pixel leaves the upper half clear on a little-endian
                // machine.
                memcpy(&v, static_cast<uint8_t*>(locked.bits) + (size_t)y * locked.pitch + x * bytes, bytes);
                pixels.push_back(v);
            }
        }
        api->unlockSurface(memory);
        api->releaseSurface(memory);
        return pixels;
    }
};

TEST_F(D3d9Gl, TheAdapterIsOneOpenGlDeviceOfTheBackEndsFormats) {
    EXPECT_EQ(api->getAdapterCount(d3d), 1u);
    D3d9Caps caps = {};
    ASSERT_EQ(api->getDeviceCaps(d3d, 0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.vertexShaderVersion, D3d9VsVersion(2, 0));
    EXPECT_EQ(caps.pixelShaderVersion, D3d9PsVersion(2, 0));
    EXPECT_TRUE(caps.caps2 & D3DCAPS2_FULLSCREENGAMMA);
    EXPECT_TRUE(caps.devCaps & D3DDEVCAPS_HWRASTERIZATION);
    // Adapters count from 0, so with a single adapter 1 is the first ordinal out of range.
    EXPECT_EQ(api->getDeviceCaps(d3d, 1, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
    D3d9AdapterIdentifier id = {};
    ASSERT_EQ(api->getAdapterIdentifier(d3d, 0, 0, &id), D3D_OK);
    EXPECT_EQ(id.vendorId, 0u);
    for (uint32_t format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R8G8B8,
                            D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R32F, D3DFMT_A8L8, D3DFMT_A4L4, D3DFMT_L8,
                            D3DFMT_A8, D3DFMT_V8U8, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4,
                            D3DFMT_DXT5})
        EXPECT_EQ(api->checkDeviceFormat(d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, format), D3D_OK)
            << format;
    EXPECT_EQ(api->checkDeviceFormat(d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_P8),
              D3DERR_NOTAVAILABLE);
    // DXT1 passed as a plain texture format in the loop above; here only the usage differs, so the
    // refusal is about rendering into it.
    EXPECT_EQ(api->checkDeviceFormat(d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                     D3DFMT_DXT1),
              D3DERR_NOTAVAILABLE);
    for (uint32_t depth : {D3DFMT_D24S8, D3DFMT_D16})
        EXPECT_EQ(api->checkDepthStencilMatch(d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, depth), D3D_OK);
    // Starts at a value that is not an answer, so the 0 checked below shows that the call writes
    // the level count even when it refuses.
    uint32_t levels = 9;
    EXPECT_EQ(api->checkDeviceMultiSampleType(d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 2, &levels),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(levels, 0u);
    // The display's modes and its desktop mode: Xvfb's screen.
    D3d9DisplayMode mode = {};
    ASSERT_EQ(api->getAdapterDisplayMode(d3d, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.width, 1024u);
    EXPECT_EQ(mode.height, 768u);
    EXPECT_EQ(mode.format, (uint32_t)D3DFMT_X8R8G8B8);
    ASSERT_GE(api->getAdapterModeCount(d3d, 0, D3DFMT_X8R8G8B8), 1u);
    ASSERT_EQ(api->enumAdapterModes(d3d, 0, D3DFMT_X8R8G8B8, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.width, 1024u);
    EXPECT_EQ(api->getAdapterModeCount(d3d, 0, D3DFMT_R5G6B5), 0u);
}

// The refusals come before the one creation that succeeds, as they all write to the same device
// member. A wrong call (INVALIDCALL) is told apart from a request the display or back end cannot
// meet (NOTAVAILABLE).
TEST_F(D3d9Gl, ADeviceNeedsADeviceWindowAndAnOfferedMode) {
    D3d9PresentParameters p = Parameters();
    EXPECT_EQ(api->createDevice(d3d, 0, D3DDEVTYPE_HAL, nullptr, 0x40, &p, &device), D3DERR_NOTAVAILABLE);
    EXPECT_FALSE(device);
    EXPECT_EQ(api->createDevice(d3d, 0, D3DDEVTYPE_REF, window, 0x40, &p, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(Make(D3DFMT_D24X8), D3DERR_NOTAVAILABLE);
    // The parameters are otherwise the windowed defaults, so four samples are the only reason left
    // for a refusal.
    p.multiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    EXPECT_EQ(api->createDevice(d3d, 0, D3DDEVTYPE_HAL, window, 0x40, &p, &device), D3DERR_NOTAVAILABLE);
    // Full screen at a refresh rate the display does not offer.
    EXPECT_EQ(Make(D3DFMT_D24S8, false, 75), D3DERR_NOTAVAILABLE);
    ASSERT_EQ(Make(D3DFMT_D24S8, false, 0), D3D_OK);
    D3d9DisplayMode mode = {};
    ASSERT_EQ(api->getDisplayMode(device, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.width, 64u) << "full screen shows the back buffer's size";
    EXPECT_EQ(mode.height, 32u);
    // The window covers the display.
    EXPECT_EQ(api->present(device), D3D_OK);
    PlatRect client;
    PlatDevWindowSdlApi()->getRects(window, nullptr, &client);
    EXPECT_EQ(client.right - client.left, 1024);
    // A count of 0 shows that no other reference keeps the device alive. The member is then
    // cleared so that nothing uses the released device again.
    EXPECT_EQ(api->releaseDevice(device), 0u);
    device = nullptr;
    // The window system reports the window's size back in its own time.
    for (int i = 0; i < 100 && client.right - client.left != 64; ++i) {
        // Each round looks for waiting window events and then sleeps 5 ms. A hundred rounds limit
        // the wait to about half a second, after which the check below decides.
        PlatWindowEventWaiting();
        SDL_Delay(5);
        PlatDevWindowSdlApi()->getRects(window, nullptr, &client);
    }
    EXPECT_EQ(client.right - client.left, 64) << "a window again when the device goes";
}

TEST_F(D3d9Gl, ADesktopModeTheDisplayCannotTellAnswersAsALostDevice) {
    D3d9GlSimulateNoDesktopMode(true);
    D3d9DisplayMode mode = {};
    EXPECT_EQ(api->getAdapterDisplayMode(d3d, 0, &mode), D3DERR_DEVICELOST);
    // A windowed device shows in the usual mode in its place.
    ASSERT_EQ(Make(), D3D_OK);
    ASSERT_EQ(api->getDisplayMode(device, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.width, 1024u);
    EXPECT_EQ(mode.height, 768u);
    EXPECT_EQ(mode.format, (uint32_t)D3DFMT_X8R8G8B8);
    // The same d3d object answers again as soon as the switch is off, so the earlier failure must
    // not be remembered.
    D3d9GlSimulateNoDesktopMode(false);
    EXPECT_EQ(api->getAdapterDisplayMode(d3d, 0, &mode), D3D_OK);
}

TEST_F(D3d9Gl, ClearsFillTheViewportOfTargetsOfEveryFormat) {
    ASSERT_EQ(Make(), D3D_OK);
    for (uint32_t format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5,
                            D3DFMT_A4R4G4B4}) {
        D3d9Surface* target = nullptr;
        ASSERT_EQ(api->createRenderTarget(device, 16, 8, format, D3DMULTISAMPLE_NONE, 0, 0, &target), D3D_OK);
        // Setting a target also resets the viewport to its full size. The first clear of a round
        // therefore fills all 16 x 8 pixels, although the round before ended with a smaller
        // viewport.
        ASSERT_EQ(api->setRenderTarget(device, 0, target), D3D_OK);
        // The device came with its own D24S8 buffer. It is detached so that the depth clear
        // further down has nothing to clear and must be refused.
        ASSERT_EQ(api->setDepthStencilSurface(device, nullptr), D3D_OK);
        ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET, 0x80336699, 1.0f, 0), D3D_OK);
        // A viewport of the target's top-right quarter, then of nothing else.
        D3d9Viewport viewport = {8, 0, 8, 4, 0.0f, 1.0f};
        ASSERT_EQ(api->setViewport(device, &viewport), D3D_OK);
        ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET, 0xFFE01020, 1.0f, 0), D3D_OK);
        EXPECT_EQ(api->clear(device, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL) << "no depth buffer";
        std::vector<uint32_t> pixels = Read(target);
        ASSERT_EQ(pixels.size(), 128u);
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 16; ++x) {
                // The second colour belongs in columns 8 to 15 of rows 0 to 3, the top right.
                // OpenGL counts rows from the bottom, so a missed flip would put it in rows 4 to 7
                // and fail here.
                uint32_t colour = x >= 8 && y < 4 ? 0xFFE01020 : 0x80336699;
                ASSERT_TRUE(Holds(format, pixels[y * 16 + x], colour))
                    << format << " at " << x << ", " << y << ": " << std::hex << pixels[y * 16 + x];
            }
        }
        // A viewport past the target is refused.
        D3d9Viewport outside = {12, 0, 8, 4, 0.0f, 1.0f};
        // The viewport would end at column 12 + 8 = 20 of a target 16 wide.
        EXPECT_EQ(api->setViewport(device, &outside), D3DERR_INVALIDCALL);
        api->releaseSurface(target);
    }
}

TEST_F(D3d9Gl, RectanglesAreCopiedAndScaledBetweenTargets) {
    ASSERT_EQ(Make(), D3D_OK);
    D3d9Surface* source = nullptr;
    D3d9Surface* dest = nullptr;
    ASSERT_EQ(api->createRenderTarget(device, 4, 4, D3DFMT_A8R8G8B8, 0, 0, 0, &source), D3D_OK);
    ASSERT_EQ(api->createRenderTarget(device, 8, 8, D3DFMT_A8R8G8B8, 0, 0, 0, &dest), D3D_OK);
    ASSERT_EQ(api->setRenderTarget(device, 0, source), D3D_OK);
    // Source: each quarter its own colour.
    const uint32_t colours[4] = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000};
    for (uint32_t q = 0; q < 4; ++q) {
        // The low bit of q picks the column and the high bit the row: q = 3 gives x = 2, y = 2,
        // the bottom-right quarter, which gets 0xFF400000.
        D3d9Viewport v = {2 * (q % 2), 2 * (q / 2), 2, 2, 0.0f, 1.0f};
        ASSERT_EQ(api->setViewport(device, &v), D3D_OK);
        ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET, colours[q], 1.0f, 0), D3D_OK);
    }
    ASSERT_EQ(api->setRenderTarget(device, 0, dest), D3D_OK);
    ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    // The source's bottom-right quarter, doubled, into the destination's top
    // left.
    D3d9Rect from = {2, 2, 4, 4}, to = {0, 0, 4, 4};
    // Rectangles give left, top, right and bottom, with right and bottom excluded. The 2 x 2 area
    // has a single colour, so its 4 x 4 copy can be compared exactly.
    ASSERT_EQ(api->stretchRect(device, source, &from, dest, &to, D3DTEXF_NONE), D3D_OK);
    std::vector<uint32_t> pixels = Read(dest);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x)
            ASSERT_EQ(pixels[y * 8 + x], x < 4 && y < 4 ? 0xFF400000u : 0xFF000000u) << x << ", " << y;
    }
    // The right edge of 5 lies past the source's width of 4. A null destination rectangle means
    // the whole surface, so only the source rectangle is at fault.
    D3d9Rect past = {2, 2, 5, 4};
    EXPECT_EQ(api->stretchRect(device, source, &past, dest, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    api->releaseSurface(source);
    api->releaseSurface(dest);
}

TEST_F(D3d9Gl, ALostDeviceRefusesPresentsUntilItsReset) {
    ASSERT_EQ(Make(), D3D_OK);
    D3d9Surface* back = nullptr;
    ASSERT_EQ(api->getBackBuffer(device, 0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3d9Surface* memory = nullptr;
    ASSERT_EQ(api->createOffscreenPlainSurface(device, 64, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &memory), D3D_OK);
    ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF00FF00, 1.0f, 0), D3D_OK);
    EXPECT_EQ(api->present(device), D3D_OK);
    // From here present reports the loss itself, while testCooperativeLevel reports that the
    // device is ready to be reset. An application resets on the second answer.
    D3d9GlSimulateLoss(device);
    EXPECT_EQ(api->present(device), D3DERR_DEVICELOST);
    EXPECT_EQ(api->testCooperativeLevel(device), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(api->getRenderTargetData(device, back, memory), D3DERR_DEVICELOST);
    // A reset that cannot make its depth buffer leaves it lost.
    D3d9PresentParameters bad = Parameters(D3DFMT_D24X8);
    EXPECT_EQ(api->reset(device, &bad), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(api->present(device), D3DERR_DEVICELOST);
    // Both the depth format and the width differ from the first creation, so the stencil and width
    // checks below show that the reset took the new values.
    D3d9PresentParameters p = Parameters(D3DFMT_D16);
    p.backBufferWidth = 32;
    ASSERT_EQ(api->reset(device, &p), D3D_OK);
    EXPECT_EQ(api->testCooperativeLevel(device), D3D_OK);
    EXPECT_EQ(api->present(device), D3D_OK);
    // The old back buffer did not outlive the reset; memory surfaces did.
    EXPECT_EQ(api->getRenderTargetData(device, back, memory), D3DERR_INVALIDCALL);
    D3d9LockedRect locked = {};
    EXPECT_EQ(api->lockSurface(memory, &locked, nullptr, 0), D3D_OK);
    api->unlockSurface(memory);
    EXPECT_EQ(api->clear(device, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL) << "D16 has no stencil";
    D3d9Surface* newBack = nullptr;
    ASSERT_EQ(api->getBackBuffer(device, 0, 0, D3DBACKBUFFER_TYPE_MONO, &newBack), D3D_OK);
    D3d9SurfaceDesc desc = {};
    api->getDesc(newBack, &desc);
    EXPECT_EQ(desc.width, 32u);
    api->releaseSurface(newBack);
    // The reset ended the old back buffer's contents but not the test's reference to it, which
    // still has to be given back.
    api->releaseSurface(back);
    api->releaseSurface(memory);
}

TEST_F(D3d9Gl, TheGammaRampIsKeptAsSet) {
    ASSERT_EQ(Make(), D3D_OK);
    D3d9GammaRamp ramp = {};
    api->getGammaRamp(device, 0, &ramp);
    // The identity ramp maps entry i to i * 257, which spreads 0 to 255 over 0 to 65535: entry 1
    // is 257 and entry 255 is 65535.
    EXPECT_EQ(ramp.red[1], 257u) << "the identity at first";
    EXPECT_EQ(ramp.blue[255], 65535u);
    // The ramp is inverted, from 65535 at entry 0 down to 65535 - 255 * 257 = 0 at entry 255, so
    // it cannot be confused with the identity.
    for (uint32_t i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = (uint16_t)(65535 - i * 257);
    api->setGammaRamp(device, 0, 0, &ramp);
    D3d9GammaRamp back = {};
    api->getGammaRamp(device, 0, &back);
    EXPECT_EQ(memcmp(&ramp, &back, sizeof(ramp)), 0);
    EXPECT_EQ(api->present(device), D3D_OK);
}

}  // namespace
