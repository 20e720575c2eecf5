// The OpenGL device drawing its back buffer straight into the window: what
// is drawn keeps Direct3D's rows, and a read-back or copy in the middle of a
// frame hands over the pixels and the depth drawn so far, with drawing after
// it carrying on from them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/tests/d3d9gltest.h"
#include "platform/window/platdevwin.h"

namespace {

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

class D3d9GlWindow : public D3d9GlTest {
protected:
    D3d9Surface* back = nullptr;

    void SetUp() override {
        Open("d3d9glwindow");
        if (!window)
            return;
        PlatDevWindowSdlApi()->show(window, true);
        Start(D3DFMT_X8R8G8B8);
    }
    // The device again, with a back buffer of another format.
    void Restart(uint32_t format) {
        api->releaseSurface(back);
        back = nullptr;
        ASSERT_EQ(api->releaseDevice(device), 0u);
        device = nullptr;
        Start(format);
    }
    void Start(uint32_t format) {
        // The back buffer is the window's size, with the automatic depth
        // and stencil buffer the window can hold.
        D3d9PresentParameters p = {};
        p.backBufferWidth = 64;
        p.backBufferHeight = 32;
        p.backBufferFormat = format;
        p.swapEffect = D3DSWAPEFFECT_DISCARD;
        p.deviceWindow = window;
        p.windowed = true;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = D3DFMT_D24S8;
        p.presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(api->createDevice(d3d, 0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
        ASSERT_EQ(api->getBackBuffer(device, 0, 0, 0, &back), D3D_OK);
        ASSERT_EQ(api->setFvf(device, D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
        ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
        ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
        ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), D3D_OK);
        ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE), D3D_OK);
        ASSERT_EQ(api->setRenderState(device, D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
        ASSERT_EQ(api->setRenderState(device, D3DRS_ZENABLE, 1), D3D_OK);
        ASSERT_EQ(api->setRenderState(device, D3DRS_ZWRITEENABLE, 1), D3D_OK);
        ASSERT_EQ(api->setRenderState(device, D3DRS_ZFUNC, D3DCMP_LESS), D3D_OK);
    }
    void TearDown() override {
        if (back)
            api->releaseSurface(back);
        D3d9GlTest::TearDown();
    }

    // A rectangle of one colour at one depth, in pixels of the target.
    void Fill(float left, float top, float right, float bottom, float z, uint32_t colour) {
        const ScreenVertex quad[4] = {{left, top, z, 1.0f, colour},
                                {right, top, z, 1.0f, colour},
                                {left, bottom, z, 1.0f, colour},
                                {right, bottom, z, 1.0f, colour}};
        ASSERT_EQ(api->drawPrimitiveUp(device, D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
    }

    // Clears with alpha 0 and draws red scaled by the destination's alpha.
    void BlendByDestinationAlpha() {
        ASSERT_EQ(api->beginScene(device), D3D_OK);
        ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(api->setRenderState(device, D3DRS_ALPHABLENDENABLE, 1), D3D_OK);
        ASSERT_EQ(api->setRenderState(device, D3DRS_SRCBLEND, D3DBLEND_DESTALPHA), D3D_OK);
        ASSERT_EQ(api->setRenderState(device, D3DRS_DESTBLEND, D3DBLEND_ZERO), D3D_OK);
        Fill(0, 0, 64, 32, 0.5f, 0x80FF0000);
        ASSERT_EQ(api->endScene(device), D3D_OK);
    }

    // A 64 x 32 target's pixels, red, green and blue only.
    std::vector<uint32_t> Read(D3d9Surface* target) {
        D3d9SurfaceDesc desc = {};
        EXPECT_EQ(api->getDesc(target, &desc), D3D_OK);
        D3d9Surface* memory = nullptr;
        EXPECT_EQ(api->createOffscreenPlainSurface(device, 64, 32, desc.format, D3DPOOL_SYSTEMMEM, &memory), D3D_OK);
        std::vector<uint32_t> pixels;
        if (!memory)
            return pixels;
        EXPECT_EQ(api->getRenderTargetData(device, target, memory), D3D_OK);
        D3d9LockedRect locked = {};
        EXPECT_EQ(api->lockSurface(memory, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (uint32_t y = 0; y < 32; ++y) {
            for (uint32_t x = 0; x < 64; ++x) {
                uint32_t v = 0;
                memcpy(&v, static_cast<uint8_t*>(locked.bits) + (size_t)y * locked.pitch + x * 4, 4);
                pixels.push_back(v & 0xFFFFFF);
            }
        }
        api->unlockSurface(memory);
        api->releaseSurface(memory);
        return pixels;
    }

    // Every pixel against the colour `expected` gives for it.
    template <class F>
    void Expect(const std::vector<uint32_t>& pixels, F expected, const char* step) {
        ASSERT_EQ(pixels.size(), 64u * 32u) << step;
        for (uint32_t y = 0; y < 32; ++y) {
            for (uint32_t x = 0; x < 64; ++x)
                ASSERT_EQ(pixels[y * 64 + x], expected(x, y)) << step << " at " << x << ", " << y;
        }
    }
};

TEST_F(D3d9GlWindow, ReadBacksInTheMiddleOfAFrameKeepItsPixelsDepthAndRows) {
    if (!device)
        return;
    ASSERT_EQ(api->beginScene(device), D3D_OK);
    ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    // The top-left quarter cleared nearer, through a viewport.
    D3d9Viewport quarter = {0, 0, 32, 16, 0.0f, 1.0f};
    ASSERT_EQ(api->setViewport(device, &quarter), D3D_OK);
    ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 0.25f, 0), D3D_OK);
    D3d9Viewport whole = {0, 0, 64, 32, 0.0f, 1.0f};
    ASSERT_EQ(api->setViewport(device, &whole), D3D_OK);
    // The top rows red at depth 0.5: hidden in the near quarter.
    Fill(0, 0, 64, 8, 0.5f, 0xFFFF0000);
    auto first = [](uint32_t x, uint32_t y) -> uint32_t {
        if (x < 32 && y < 16)
            return 0x0000FF;
        return y < 8 ? 0xFF0000 : 0x000000;
    };
    Expect(Read(back), first, "first read");
    // Drawing after the read-back still tests against the depth drawn
    // before it: green at 0.375 shows over red and black, not the quarter.
    Fill(0, 0, 64, 32, 0.375f, 0xFF00FF00);
    auto second = [](uint32_t x, uint32_t y) -> uint32_t { return x < 32 && y < 16 ? 0x0000FF : 0x00FF00; };
    Expect(Read(back), second, "second read");
    // Another target drawn with the automatic depth buffer tests against
    // the depth drawn in the window, and its own drawing there is kept.
    D3d9Surface* depth = nullptr;
    ASSERT_EQ(api->getDepthStencilSurface(device, &depth), D3D_OK);
    D3d9Surface* other = nullptr;
    ASSERT_EQ(api->createRenderTarget(device, 64, 32, D3DFMT_X8R8G8B8, 0, 0, 0, &other), D3D_OK);
    ASSERT_EQ(api->setRenderTarget(device, 0, other), D3D_OK);
    ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    Fill(0, 0, 64, 32, 0.3f, 0xFFFFFFFF);
    Expect(Read(other), [](uint32_t x, uint32_t y) -> uint32_t { return x < 32 && y < 16 ? 0 : 0xFFFFFF; },
           "other target");
    api->releaseSurface(other);
    // A copy into the back buffer lands at Direct3D's rows, and drawing
    // after it carries on from it and from the depth drawn since.
    D3d9Surface* patch = nullptr;
    ASSERT_EQ(api->createRenderTarget(device, 8, 4, D3DFMT_X8R8G8B8, 0, 0, 0, &patch), D3D_OK);
    ASSERT_EQ(api->setRenderTarget(device, 0, patch), D3D_OK);
    ASSERT_EQ(api->setDepthStencilSurface(device, nullptr), D3D_OK);
    ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET, 0xFFFFFF00, 1.0f, 0), D3D_OK);
    D3d9Rect to = {48, 24, 56, 28};
    EXPECT_EQ(api->stretchRect(device, patch, nullptr, back, &to, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(api->setRenderTarget(device, 0, back), D3D_OK);
    EXPECT_EQ(api->setDepthStencilSurface(device, depth), D3D_OK);
    api->releaseSurface(depth);
    api->releaseSurface(patch);
    Fill(0, 0, 8, 4, 0.125f, 0xFFFFFFFF);
    Fill(0, 0, 64, 32, 0.35f, 0xFFFF00FF);
    auto third = [](uint32_t x, uint32_t y) -> uint32_t {
        if (x < 8 && y < 4)
            return 0xFFFFFF;
        if (x < 32 && y < 16)
            return 0x0000FF;
        return x >= 48 && x < 56 && y >= 24 && y < 28 ? 0xFFFF00 : 0x00FF00;
    };
    Expect(Read(back), third, "third read");
    ASSERT_EQ(api->endScene(device), D3D_OK);
    EXPECT_EQ(api->present(device), D3D_OK);
}

// Copies out of and into the back buffer while what was drawn is still in
// the window: the copy takes the pixels drawn so far, and what is copied in
// stays under what is drawn after it.
TEST_F(D3d9GlWindow, CopiesOutOfAndIntoTheBackBufferWhileItIsInTheWindow) {
    if (!device)
        return;
    D3d9Surface* depth = nullptr;
    ASSERT_EQ(api->getDepthStencilSurface(device, &depth), D3D_OK);
    D3d9Surface* other = nullptr;
    ASSERT_EQ(api->createRenderTarget(device, 64, 32, D3DFMT_X8R8G8B8, 0, 0, 0, &other), D3D_OK);
    ASSERT_EQ(api->setRenderTarget(device, 0, other), D3D_OK);
    ASSERT_EQ(api->setDepthStencilSurface(device, nullptr), D3D_OK);
    ASSERT_EQ(api->beginScene(device), D3D_OK);
    ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET, 0xFFFFFF00, 1.0f, 0), D3D_OK);
    ASSERT_EQ(api->setRenderTarget(device, 0, back), D3D_OK);
    ASSERT_EQ(api->setDepthStencilSurface(device, depth), D3D_OK);
    api->releaseSurface(depth);
    ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    Fill(0, 0, 64, 16, 0.5f, 0xFFFF0000);
    // Into the back buffer: yellow over the bottom-right quarter.
    D3d9Rect quarter = {32, 16, 64, 32};
    EXPECT_EQ(api->stretchRect(device, other, &quarter, back, &quarter, D3DTEXF_NONE), D3D_OK);
    Fill(0, 0, 16, 32, 0.25f, 0xFF0000FF);
    // Out of it, into the other target.
    EXPECT_EQ(api->stretchRect(device, back, nullptr, other, nullptr, D3DTEXF_NONE), D3D_OK);
    auto expected = [](uint32_t x, uint32_t y) -> uint32_t {
        if (x < 16)
            return 0x0000FF;
        if (y < 16)
            return 0xFF0000;
        return x >= 32 ? 0xFFFF00 : 0x000000;
    };
    Expect(Read(other), expected, "copied out");
    Expect(Read(back), expected, "back buffer");
    ASSERT_EQ(api->endScene(device), D3D_OK);
    api->releaseSurface(other);
}

// Culling follows the triangles' turn on the screen alike in the window and
// in a target of its own.
TEST_F(D3d9GlWindow, CullingFollowsTheTurnOnTheScreenInTheWindowAndInTargets) {
    if (!device)
        return;
    D3d9Surface* other = nullptr;
    ASSERT_EQ(api->createRenderTarget(device, 64, 32, D3DFMT_X8R8G8B8, 0, 0, 0, &other), D3D_OK);
    // Clockwise on the screen over the top-left corner, counter-clockwise
    // over the bottom-right one.
    const ScreenVertex clockwise[3] = {{0, 0, 0.5f, 1.0f, 0xFFFF0000},
                                       {32, 0, 0.5f, 1.0f, 0xFFFF0000},
                                       {0, 16, 0.5f, 1.0f, 0xFFFF0000}};
    const ScreenVertex counter[3] = {{64, 32, 0.5f, 1.0f, 0xFF00FF00},
                                     {64, 16, 0.5f, 1.0f, 0xFF00FF00},
                                     {32, 32, 0.5f, 1.0f, 0xFF00FF00}};
    struct Case {
        uint32_t cull;
        bool clockwiseShows, counterShows;
    };
    const Case cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
    for (D3d9Surface* target : {back, other}) {
        for (const Case& c : cases) {
            ASSERT_EQ(api->setRenderTarget(device, 0, target), D3D_OK);
            ASSERT_EQ(api->beginScene(device), D3D_OK);
            ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
            ASSERT_EQ(api->setRenderState(device, D3DRS_CULLMODE, c.cull), D3D_OK);
            ASSERT_EQ(api->drawPrimitiveUp(device, D3DPT_TRIANGLELIST, 1, clockwise, sizeof(ScreenVertex)), D3D_OK);
            ASSERT_EQ(api->drawPrimitiveUp(device, D3DPT_TRIANGLELIST, 1, counter, sizeof(ScreenVertex)), D3D_OK);
            ASSERT_EQ(api->endScene(device), D3D_OK);
            std::vector<uint32_t> pixels = Read(target);
            ASSERT_EQ(pixels.size(), 64u * 32u);
            const char* where = target == back ? "back buffer" : "other target";
            EXPECT_EQ(pixels[2 * 64 + 2], c.clockwiseShows ? 0xFF0000u : 0u) << where << ", cull " << c.cull;
            EXPECT_EQ(pixels[29 * 64 + 61], c.counterShows ? 0x00FF00u : 0u) << where << ", cull " << c.cull;
        }
    }
    api->releaseSurface(other);
}

// A window that changes size in the middle of a frame leaves what was drawn
// before in the back buffer.
TEST_F(D3d9GlWindow, AWindowSizedInTheMiddleOfAFrameKeepsWhatWasDrawn) {
    if (!device)
        return;
    ASSERT_EQ(api->beginScene(device), D3D_OK);
    ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    Fill(0, 0, 64, 8, 0.5f, 0xFFFF0000);
    PlatRect larger = {20, 20, 116, 84};
    PlatDevWindowSdlApi()->move(window, &larger);
    int w = 0, h = 0;
    for (int i = 0; i < 100 && w != 96; ++i) {
        SDL_PumpEvents();
        SDL_GL_GetDrawableSize(SDL_GL_GetCurrentWindow(), &w, &h);
        if (w != 96)
            SDL_Delay(10);
    }
    ASSERT_EQ(w, 96);
    ASSERT_EQ(h, 64);
    Fill(0, 24, 64, 32, 0.5f, 0xFF00FF00);
    Expect(Read(back), [](uint32_t, uint32_t y) -> uint32_t { return y < 8 ? 0xFF0000 : y >= 24 ? 0x00FF00 : 0; },
           "after the size changed");
    ASSERT_EQ(api->endScene(device), D3D_OK);
}

// The same on a window whose pixels have alpha bits.
class D3d9GlAlphaWindow : public D3d9GlWindow {
protected:
    void SetUp() override {
        // The attribute takes once the display is up.
        if (EnsureDisplay() && PlatWindowAvailable())
            SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        D3d9GlWindow::SetUp();
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    }
};

// A back buffer without alpha of its own reads its destination alpha as
// full wherever it is drawn; one with alpha blends by the alpha written into it, whether the window
// has alpha bits or not.
TEST_F(D3d9GlAlphaWindow, DestinationAlphaIsTheBackBuffersWhateverTheWindowHolds) {
    if (!device)
        return;
    BlendByDestinationAlpha();
    Expect(Read(back), [](uint32_t, uint32_t) -> uint32_t { return 0xFF0000; }, "without alpha");
    Restart(D3DFMT_A8R8G8B8);
    BlendByDestinationAlpha();
    Expect(Read(back), [](uint32_t, uint32_t) -> uint32_t { return 0; }, "with alpha");
}

TEST_F(D3d9GlWindow, DestinationAlphaIsTheBackBuffersWhateverTheWindowHolds) {
    if (!device)
        return;
    Restart(D3DFMT_A8R8G8B8);
    BlendByDestinationAlpha();
    Expect(Read(back), [](uint32_t, uint32_t) -> uint32_t { return 0; }, "with alpha");
}

}  // namespace
