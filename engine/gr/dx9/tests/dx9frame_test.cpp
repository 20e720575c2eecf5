// Frame and target commands on the recording device and window: clear,
// viewport, clip planes, render targets, copies, capture, cursor, gamma and
// the present.
#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "engine/gr/dx9/tests/dx9test.h"
#include "engine/gr/grperf.h"

namespace {

class Dx9Frame : public Dx9Test {
protected:
    // A shown device whose back buffer is 800 x 600.
    DxContext* CreateSized(uint32_t width = 800, uint32_t height = 600) {
        // Mode and metrics must be in place before the context is shown, because the device takes
        // the size of its back buffer from them.
        core.mode = DX_MODE_WINDOWED;
        core.metrics[DX_MODE_WINDOWED][DX_METRIC_WIDTH] = width;
        core.metrics[DX_MODE_WINDOWED][DX_METRIC_HEIGHT] = height;
        DxContext* context = CreateShown();
        EXPECT_EQ(context->backBufferDesc.width, width);
        return context;
    }
};

// Picks the recorded calls that begin with one of the prefixes, in the order they were made. A
// prefix can reach into the arguments, as "SetRenderState(152" does to single out one state.
std::vector<std::string> Calls(std::initializer_list<const char*> prefixes) {
    return D3d9RecLogFiltered(std::vector<std::string>(prefixes.begin(), prefixes.end()));
}

// Fractions count y from the bottom while the device counts from the top, so the top edge is (1 -
// y1) times the height. For the first row, x is 0.25 x 800 = 200, y is 0.5 x 600 = 300, and the
// size is 400 x 300.
TEST_F(Dx9Frame, TheViewportIsTheTargetsFractionsCountedFromTheBottom) {
    DxContext* context = CreateSized();
    const struct {
        float x0, y0, x1, y1;
        std::string call;
    } cases[] = {
        {0.25f, 0.0f, 0.75f, 0.5f, "SetViewport(200, 300, 400, 300, 0, 1)"},
        {0.0f, 0.0f, 1.0f, 1.0f, "SetViewport(0, 0, 800, 600, 0, 1)"},
        {0.0f, 0.5f, 0.5f, 1.0f, "SetViewport(0, 0, 400, 300, 0, 1)"},
        // Halves round to even: 0.3125 x 800 = 250, 0.00125 x 600 = 0.75.
        {0.3125f, 0.99875f, 1.0f, 1.0f, "SetViewport(250, 0, 550, 1, 0, 1)"},
    };
    for (const auto& c : cases) {
        D3d9RecClearLog();
        EXPECT_EQ(Run(0, {ViewportRec(c.x0, c.y0, c.x1, c.y1)}), DDI_RESULT_OK);
        EXPECT_EQ(Calls({"SetViewport"}), std::vector<std::string>{c.call});
        // The context keeps the fractions rather than the pixels, so the viewport can be worked
        // out again when the target or the device changes.
        EXPECT_EQ(context->viewport[2], c.x1);
    }
    // Outside a frame the fractions wait for the update; while lost too.
    D3d9RecClearLog();
    // The last argument puts the record outside a frame. Nothing reaches the device until the
    // validation below names the viewport as changed.
    Run(0, {ViewportRec(0.5f, 0.5f, 1.0f, 1.0f, 0)});
    EXPECT_TRUE(Calls({"SetViewport"}).empty());
    Run(0, {ValidateRec(DX_CHANGE_VIEWPORT)});
    EXPECT_EQ(Calls({"SetViewport"}), std::vector<std::string>{"SetViewport(400, 0, 400, 300, 0, 1)"});
    // The loss is set by hand: the command must still succeed, but it makes no device call.
    context->devLost = 1;
    D3d9RecClearLog();
    std::vector<uint8_t> record = ViewportRec(0, 0, 1, 1).Bytes();
    uint32_t size;
    EXPECT_EQ(DdiExecuteCommand(0, context, record.data(), &size), DDI_RESULT_OK);
    EXPECT_TRUE(Calls({"SetViewport"}).empty());
    context->devLost = 0;
    DestroyContext();
}

TEST_F(Dx9Frame, TheClearClearsWhatTheTargetHas) {
    DxContext* context = CreateSized();
    // The flags are 1 for the colour target, 2 for depth and 4 for stencil, as Direct3D numbers
    // them. The compatibility flag in the last row adds the colour bit to a depth clear, so 2
    // becomes 3.
    const struct {
        uint32_t flags;
        uint32_t compat;
        std::string call;
    } cases[] = {
        {1, 0, "Clear(0x1, 0xff102030, 1, 0)"},
        {2, 0, "Clear(0x2, 0xff102030, 1, 0)"},
        {7, 0, "Clear(0x7, 0xff102030, 1, 0)"},
        {2, 0x80000, "Clear(0x3, 0xff102030, 1, 0)"},  // the driver rules clear the back buffer always
    };
    for (const auto& c : cases) {
        context->adapter.compatFlags = c.compat;
        D3d9RecClearLog();
        EXPECT_EQ(Run(0, {ClearRec(c.flags, 0xFF102030)}), DDI_RESULT_OK);
        // The first clear of a frame also opens the scene. The present that follows closes it
        // again, so the next row finds BeginScene in its own log.
        EXPECT_EQ(Calls({"Clear", "BeginScene"}), (std::vector<std::string>{"BeginScene()", c.call}))
            << c.flags;
        Run(0, {PresentRec()});
    }
    // Without stencil the stencil bit asks for nothing.
    context->stencil = 0;
    // Of the 7 asked for, the stencil bit is dropped without an error and 3 is left.
    D3d9RecClearLog();
    Run(0, {ClearRec(7, 0)});
    EXPECT_EQ(Calls({"Clear"}), std::vector<std::string>{"Clear(0x3, 0x00000000, 1, 0)"});
    Run(0, {PresentRec()});
    context->depthDisabled = 1;
    // A missing stencil is forgiven, but clearing depth while the depth surface is switched off
    // counts as a caller's mistake and stops the program.
    EXPECT_DEATH(Run(0, {ClearRec(2, 0)}), "!context->depthDisabled");
    context->depthDisabled = 0;
    DestroyContext();
}

TEST_F(Dx9Frame, ClipPlanesGoThroughTheFrustumMatrixWhereTheDriverTakesThem) {
    DxContext* context = CreateSized();
    // The count of 2 is followed by four floats a plane: (1, 0, 0, -2) and (0, 1, 0, 3).
    Rec planes = Rec(DDI_CMD_CLIP_PLANES).U32(1).U32(2);
    for (float v : {1.0f, 0.0f, 0.0f, -2.0f, 0.0f, 1.0f, 0.0f, 3.0f})
        planes.F32(v);
    // The driver rules leave user clip planes to the projection.
    EXPECT_EQ(Run(0, {planes}), DDI_RESULT_OK);
    // The planes are remembered even while the driver rules keep them from the device, so later
    // code can still see how many there are.
    EXPECT_EQ(context->clipPlanes, 2u);
    EXPECT_TRUE(Calls({"SetClipPlane", "SetRenderState(152"}).empty());
    context->adapter.compatFlags &= ~COMPAT_NO_USER_CLIP_PLANES;
    // A made-up id, so that it shows when the command clears it. New planes are not yet passed
    // through a matrix, and a stale id would let them be taken as done.
    context->frustumId = 9;
    Run(0, {planes});
    // Without a matrix the planes go out unchanged. State 152 is the mask of enabled planes, and
    // 0x3 turns on planes 0 and 1.
    EXPECT_EQ(Calls({"SetClipPlane", "SetRenderState(152"}),
              (std::vector<std::string>{"SetClipPlane(0, 1, 0, 0, -2)", "SetClipPlane(1, 0, 1, 0, 3)",
                                        "SetRenderState(152, 0x3)"}));
    EXPECT_EQ(context->frustumId, DDI_INVALID_ID);
    // Through a matrix whose last row is (10, 20, 30, 1): each plane as a
    // row vector times it.
    const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    D3d9RecClearLog();
    DxFrustumSet(context, move, 4);
    EXPECT_EQ(Calls({"SetClipPlane"}),
              (std::vector<std::string>{"SetClipPlane(0, -19, -40, -60, -2)", "SetClipPlane(1, 30, 61, 90, 3)"}));
    // The new matrix works on the planes as the command gave them and not on the result of the
    // last one: plane 0 gives x = 1 x 2 = 2, where starting from the moved plane would give -38.
    const float scale[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    D3d9RecClearLog();
    DxFrustumSet(context, scale, 4);
    EXPECT_EQ(Calls({"SetClipPlane"}),
              (std::vector<std::string>{"SetClipPlane(0, 2, 0, 0, -2)", "SetClipPlane(1, 0, 3, 0, 3)"}));
    EXPECT_EQ(context->frustumId, 4u);
    EXPECT_DEATH(DxFrustumSet(context, nullptr, 4), "frustumId == DDI_INVALID_ID \\|\\| matrix");
    // More planes than the device has answer 7.
    Rec many = Rec(DDI_CMD_CLIP_PLANES).U32(1).U32(7);
    for (int i = 0; i < 28; ++i)
        many.F32(1.0f);
    std::vector<uint8_t> bytes = many.Bytes();
    Run(0, bytes);
    // The record stores the seven planes; applying them directly makes the answer visible here.
    EXPECT_EQ(DxClipPlanesApply(context, nullptr), DDI_RESULT_UNSUPPORTED);
    DestroyContext();
}

// Texture surfaces lent by the test: id -> a recording render target in the
// back buffer's format ("XRGB 8888").
std::map<uint32_t, std::pair<uint32_t, uint32_t>> s_textureSizes;
// The surface callback takes no context, so the tests leave theirs here for it. It has to be set
// before a command asks for a surface.
DxContext* s_context;

// Makes a new render target at each call and keeps no reference to it, so releasing it falls to
// the caller. An id without a size has no surface, which is how the tests play an unusable
// texture.
uint32_t LendSurface(uint32_t id, D3d9Surface** surface, uint32_t* width, uint32_t* height, uint32_t* format) {
    auto it = s_textureSizes.find(id);
    if (it == s_textureSizes.end())
        return DDI_RESULT_UNSUPPORTED;
    *width = it->second.first;
    *height = it->second.second;
    *format = 1;
    EXPECT_EQ(DxApi().createRenderTarget(s_context->device, *width, *height, D3DFMT_X8R8G8B8, 0, 0, 0, surface),
              D3D_OK);
    return DDI_RESULT_OK;
}

// One extra depth surface serves the targets larger than the back buffer. It grows as needed in
// each direction, while smaller targets use the device's own depth surface.
TEST_F(Dx9Frame, TextureTargetsTakeADepthSurfaceThatGrowsToCoverThem) {
    DxContext* context = s_context = CreateSized();
    s_textureSizes = {{1, {1024, 1024}}, {2, {2048, 512}}, {3, {256, 256}}, {4, {800, 600}}};
    IDxSetTextureSurfaceForTest(LendSurface);
    // Clears the log first, so the calls checked after a switch of target belong to that switch
    // alone.
    auto target = [&](uint32_t id, uint32_t depth) {
        D3d9RecClearLog();
        return Run(0, {Rec(DDI_CMD_RENDER_TARGET).U32(id).U32(depth)});
    };
    EXPECT_EQ(target(1, 1), DDI_RESULT_OK);
    EXPECT_EQ(Calls({"CreateDepthStencilSurface", "SetDepthStencilSurface"}),
              (std::vector<std::string>{"CreateDepthStencilSurface(1024, 1024, 75, 0, DEFAULT) -> ds2",
                                        "SetDepthStencilSurface(ds2)"}));
    EXPECT_EQ(target(2, 1), DDI_RESULT_OK);
    // The new surface takes the larger of old and new in each direction: 1024 x 1024 and 2048 x
    // 512 make 2048 x 1024, which still covers the first texture. The old one is released first,
    // so the two never take up video memory together.
    EXPECT_EQ(Calls({"CreateDepthStencilSurface", "Release(ds2)"}),
              (std::vector<std::string>{"Release(ds2) = 0", "CreateDepthStencilSurface(2048, 1024, 75, 0, DEFAULT) -> ds3"}));
    EXPECT_EQ(context->targetWidth, 2048u);
    // Within the back buffer, the device's own depth surface serves.
    EXPECT_EQ(target(3, 1), DDI_RESULT_OK);
    EXPECT_EQ(Calls({"SetDepthStencilSurface"}), std::vector<std::string>{"SetDepthStencilSurface(ds1)"});
    EXPECT_EQ(target(3, 0), DDI_RESULT_OK);
    EXPECT_EQ(Calls({"SetDepthStencilSurface"}), std::vector<std::string>{"SetDepthStencilSurface(null)"});
    // This is the flag that makes a later depth clear stop the program, so it has to follow each
    // change of target.
    EXPECT_TRUE(context->depthDisabled);
    // A texture's viewport is its own size.
    D3d9RecClearLog();
    Run(0, {ViewportRec(0, 0, 0.5f, 0.5f)});
    // The same rule as for the back buffer, measured on 256 x 256: the lower left quarter starts
    // at y = 0.5 x 256 = 128.
    EXPECT_EQ(Calls({"SetViewport"}), std::vector<std::string>{"SetViewport(0, 128, 128, 128, 0, 1)"});
    // A texture without a surface answers what the textures answer.
    std::vector<uint8_t> unknown = Rec(DDI_CMD_RENDER_TARGET).U32(9).U32(0).Bytes();
    uint32_t size;
    EXPECT_EQ(DdiExecuteCommand(0, context, unknown.data(), &size), DDI_RESULT_UNSUPPORTED);
    // The driver's internal error marks the frame; the present tells the
    // window.
    D3d9RecFailure f;
    // The target fits the back buffer and has a surface, so the injected failure of
    // SetRenderTarget is what turns the answer into a skip.
    f.op = "SetRenderTarget";
    f.result = D3DERR_DRIVERINTERNALERROR;
    D3d9RecFail(f);
    std::vector<uint8_t> record = Rec(DDI_CMD_RENDER_TARGET).U32(4).U32(1).Bytes();
    EXPECT_EQ(DdiExecuteCommand(0, context, record.data(), &size), DDI_RESULT_SKIPPED);
    EXPECT_TRUE(context->driverError);
    // Out of video memory for a larger depth surface.
    f = {};
    f.op = "CreateDepthStencilSurface";
    f.result = D3DERR_OUTOFVIDEOMEMORY;
    D3d9RecFail(f);
    s_textureSizes[5] = {4096, 4096};
    // Texture 5 is 4096 x 4096 and so beyond the extra depth surface, which forces a new one to be
    // created. That is the call set up to fail, and its result has a distinct answer.
    EXPECT_EQ(target(5, 1), DDI_RESULT_OUT_OF_VIDMEM);
    // Back to the back buffer with its depth and viewport.
    EXPECT_EQ(target(DDI_INVALID_ID, 1), DDI_RESULT_OK);
    // The viewport comes back from the fractions last given, (0, 0, 0.5, 0.5), now measured on 800
    // x 600. Its pixels on the texture would have been wrong here.
    EXPECT_EQ(Calls({"SetRenderTarget", "SetDepthStencilSurface", "SetViewport"}),
              (std::vector<std::string>{"SetRenderTarget(0, bb1)", "SetDepthStencilSurface(ds1)",
                                        "SetViewport(0, 300, 400, 300, 0, 1)"}));
    EXPECT_FALSE(context->depthDisabled);
    // The input queue is emptied so that the record found after the present is the one the present
    // put there. The error is reported once and then cleared.
    OsInputReset();
    Run(0, {PresentRec()});
    EXPECT_EQ(PrivateRecords(), std::vector<uint32_t>{OS_INPUT_PRIVATE_0});
    EXPECT_FALSE(context->driverError);
    DestroyContext();
}

// A reset on command keeps the frame's clip planes and viewport, which the
// device forgets; after a loss, the frame's first target command makes the
// device anew instead of answering "lost" and leaving the texture undrawn.
TEST_F(Dx9Frame, ResetsKeepPlanesAndViewportAndTheFirstTargetAfterALossIsDrawn) {
    DxContext* context = s_context = CreateSized();
    s_textureSizes = {{1, {256, 128}}};
    IDxSetTextureSurfaceForTest(LendSurface);
    context->adapter.compatFlags &= ~COMPAT_NO_USER_CLIP_PLANES;
    Rec planes = Rec(DDI_CMD_CLIP_PLANES).U32(1).U32(2);
    for (float v : {1.0f, 0.0f, 0.0f, -2.0f, 0.0f, 1.0f, 0.0f, 3.0f})
        planes.F32(v);
    ASSERT_EQ(Run(0, {planes, ViewportRec(0.25f, 0.0f, 0.75f, 0.5f)}), DDI_RESULT_OK);
    // Reads the device's state rather than the call log, so it checks what is in force after a
    // reset, whichever calls brought it about. The argument names the step for the failure
    // message.
    auto expectKept = [&](const char* after) {
        const D3d9RecState* state = D3d9RecDeviceState(context->device);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->clipPlanes.size(), 2u) << after;
        // The map is asked first because at() throws for a missing plane; the size check above has
        // already reported that case.
        if (state->clipPlanes.count(1)) {
            EXPECT_EQ(state->clipPlanes.at(1), (std::array<float, 4>{0, 1, 0, 3})) << after;
        }
        EXPECT_EQ(state->renderStates.count(D3DRS_CLIPPLANEENABLE) ? state->renderStates.at(D3DRS_CLIPPLANEENABLE) : 0,
                  3u)
            << after;
        const D3d9Viewport& v = state->viewport;
        EXPECT_EQ((std::array<uint32_t, 4>{v.x, v.y, v.width, v.height}),
                  (std::array<uint32_t, 4>{200, 300, 400, 300}))
            << after;
    };
    EXPECT_EQ(Run(0, {Rec(DDI_CMD_RESET)}), DDI_RESULT_OK);
    // One reset is counted on the device, so the command did go through a reset and what follows
    // is not just the state from before.
    EXPECT_EQ(D3d9RecDeviceState(context->device)->resets, 1u);
    expectKept("command 13");

    D3d9RecFailure f;
    f.op = "Present";
    f.result = D3DERR_DEVICELOST;
    // A present that reports the loss is how the context learns of it, so the loss is produced
    // here the way it arises in use.
    D3d9RecFail(f);
    Run(0, {PresentRec()});
    ASSERT_TRUE(context->devLost);
    D3d9RecClearLog();
    EXPECT_EQ(Run(0, {Rec(DDI_CMD_RENDER_TARGET).U32(1).U32(0)}), DDI_RESULT_OK);
    EXPECT_FALSE(context->devLost);
    std::vector<std::string> calls = Calls({"Reset", "SetRenderTarget"});
    // The order matters: the reset has to come before the target is set, since the device cannot
    // take a target while it is lost. There is just one target call, and it names the texture and
    // not the back buffer.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("Reset(", 0), 0u);
    EXPECT_EQ(calls[1].rfind("SetRenderTarget(0, ", 0), 0u);
    EXPECT_NE(calls[1], "SetRenderTarget(0, bb1)");
    EXPECT_EQ(context->targetWidth, 256u);
    // The frame carries on after the recovery: the texture is cleared, and going back to the back
    // buffer restores the viewport from its fractions before the state is compared.
    EXPECT_EQ(Run(0, {ClearRec(1, 0), Rec(DDI_CMD_RENDER_TARGET).U32(DDI_INVALID_ID).U32(1)}), DDI_RESULT_OK);
    expectKept("the reset after the loss");
    Run(0, {PresentRec()});
    DestroyContext();
}

// The copy does no scaling: it needs a texture of the back buffer's size and the back buffer as
// the current target.
TEST_F(Dx9Frame, TheBackBufferIsCopiedIntoATextureOfItsSize) {
    DxContext* context = s_context = CreateSized();
    s_textureSizes = {{1, {800, 600}}, {2, {512, 512}}};
    IDxSetTextureSurfaceForTest(LendSurface);
    D3d9RecClearLog();
    EXPECT_EQ(Run(0, {Rec(DDI_CMD_COPY_BACK_BUFFER).U32(1)}), DDI_RESULT_OK);
    EXPECT_EQ(Calls({"StretchRect"}), std::vector<std::string>{"StretchRect(bb1, rt1, 0)"});
    // Texture 2 has a surface of the wrong size and texture 3 has no surface; both get the same
    // answer.
    EXPECT_EQ(Run(0, {Rec(DDI_CMD_COPY_BACK_BUFFER).U32(2)}), DDI_RESULT_UNSUPPORTED);
    EXPECT_EQ(Run(0, {Rec(DDI_CMD_COPY_BACK_BUFFER).U32(3)}), DDI_RESULT_UNSUPPORTED);
    context->devLost = 1;
    uint32_t size;
    std::vector<uint8_t> record = Rec(DDI_CMD_COPY_BACK_BUFFER).U32(1).Bytes();
    EXPECT_EQ(DdiExecuteCommand(0, context, record.data(), &size), DDI_RESULT_LOST);
    context->devLost = 0;
    context->devRenderTarget = 1;
    // With a texture as the target the copy is a mistake of the caller and stops the program. The
    // field is put back afterwards because the context still has to be destroyed.
    EXPECT_DEATH(Run(0, {Rec(DDI_CMD_COPY_BACK_BUFFER).U32(1)}), "context->devRenderTarget == DDI_INVALID_ID");
    context->devRenderTarget = DDI_INVALID_ID;
    DestroyContext();
}

// What the conversion callback was given at its last call. Tests reset it before a capture, so
// that values left by an earlier one cannot pass for new.
struct Captured {
    bool called = false;
    void* bits = nullptr;
    uint32_t destFormat = 0;
    Coord2u destSize = {};
    bool pixels = false;
    uint32_t firstPixel = 0;
    uint32_t format = 0;
    Coord2u size = {};
    uint32_t pitch = 0;
};
Captured s_captured;

// Stands in for the conversion that a capture calls at its end. It notes its arguments and writes
// nothing to the destination, which is why the tests can pass 4 bytes for a 64 x 48 picture.
void Convert(void* destBits, uint32_t destFormat, const Coord2u* destSize, const void* srcBits, uint32_t srcFormat,
             const Coord2u* srcSize, uint32_t srcPitch) {
    s_captured.called = true;
    s_captured.bits = destBits;
    s_captured.destFormat = destFormat;
    s_captured.destSize = *destSize;
    // A null source is the sign that there are no pixels. The first 4 bytes are copied at once, so
    // the source is not read after the call returns.
    s_captured.pixels = srcBits != nullptr;
    if (srcBits)
        memcpy(&s_captured.firstPixel, srcBits, 4);
    s_captured.format = srcFormat;
    s_captured.size = *srcSize;
    s_captured.pitch = srcPitch;
}

// The record carries the address of the callback, the wanted format 1, the wanted size of 64 x 48
// and the destination.
Rec CaptureRec(void* bits) {
    return Rec(DDI_CMD_CAPTURE).Ptr((const void*)&Convert).U32(1).U32(64).U32(48).Ptr(bits);
}

TEST_F(Dx9Frame, ACaptureHandsOverTheBackBufferInItsDisplaysPixelFormat) {
    // The recording device clears 2-byte targets other than R5G6B5 as
    // A1R5G5B5: what matters here is that the back buffer's bytes arrive.
    const struct {
        uint32_t display;
        uint32_t format;
        uint32_t pitch;
        uint32_t pixel;  // of a clear to 0xFF336699
    } cases[] = {
        {D3DFMT_X8R8G8B8, 0, 3200, 0xFF336699}, {D3DFMT_A8R8G8B8, 0, 3200, 0xFF336699},
        {D3DFMT_R8G8B8, 4, 2400, 0x336699},     {D3DFMT_R5G6B5, 5, 1600, 0x3333},
        {D3DFMT_X1R5G5B5, 3, 1600, 0x9993},     {D3DFMT_A1R5G5B5, 3, 1600, 0x9993},
        {D3DFMT_A4R4G4B4, 2, 1600, 0x9993},     {D3DFMT_X4R4G4B4, 2, 1600, 0x9993},
    };
    for (const auto& c : cases) {
        D3d9RecProfile profile = D3d9RecDefaultProfile();
        profile.adapters[0].desktop.format = c.display;
        // The display format has to be in the profile before the device exists, because the back
        // buffer is made in it. That is why each row has its own context.
        D3d9RecSetProfile(profile);
        DxContext* context = CreateSized();
        Run(0, {ClearRec(1, 0xFF336699)});
        uint8_t bits[4];
        s_captured = {};
        EXPECT_EQ(Run(0, {CaptureRec(bits)}), DDI_RESULT_OK) << c.display;
        ASSERT_TRUE(s_captured.called);
        EXPECT_EQ(s_captured.bits, bits);
        EXPECT_EQ(s_captured.destFormat, 1u);
        EXPECT_EQ(s_captured.destSize.x, 64u);
        EXPECT_EQ(s_captured.destSize.y, 48u);
        EXPECT_TRUE(s_captured.pixels) << c.display;
        EXPECT_EQ(s_captured.format, c.format) << c.display;
        EXPECT_EQ(s_captured.size.x, 800u);
        EXPECT_EQ(s_captured.size.y, 600u);
        EXPECT_EQ(s_captured.pitch, c.pitch) << c.display;
        uint32_t bytes = c.pitch / 800;
        // The callback copies 4 bytes whatever the format, so for 2-byte and 3-byte pixels the
        // mask removes what belongs to the next pixel.
        EXPECT_EQ(s_captured.firstPixel & (bytes == 4 ? 0xFFFFFFFF : bytes == 3 ? 0xFFFFFF : 0xFFFF), c.pixel)
            << c.display;
        EXPECT_FALSE(context->inScene) << "the capture ends the scene";
        // The capture surface is kept while the size stays.
        D3d9RecClearLog();
        Run(0, {CaptureRec(bits)});
        EXPECT_TRUE(Calls({"CreateOffscreenPlainSurface"}).empty());
        DestroyContext();
        D3d9RecReset();
    }
    D3d9RecProfile profile = D3d9RecDefaultProfile();
    profile.adapters[0].desktop.format = D3DFMT_A8;
    D3d9RecSetProfile(profile);
    CreateSized();
    uint8_t bits[4];
    // A display in A8 has no matching format for the capture, which stops the program instead of
    // handing over bytes under a wrong name.
    EXPECT_DEATH(Run(0, {CaptureRec(bits)}), "No valid case for switch variable 'mode.Format'");
    DestroyContext();
}

TEST_F(Dx9Frame, ACaptureOfATextureTargetHandsOverTheTexturesOwnFormat) {
    // Texture targets come in formats no display has.
    const struct {
        const char* name;
        uint32_t format, bits, bytes;
    } cases[] = {
        {"ARGB 8888", 0, 32, 4},
        {"R 32F", 7, 32, 4},
        {"RGB 565", 5, 16, 2},
        {"A 8", 12, 8, 1},
    };
    for (const auto& c : cases) {
        D3d9RecProfile profile = D3d9RecDefaultProfile();
        // The default profile is extended so that the device accepts A8 as a target, which the
        // last row needs.
        profile.adapters[0].renderTargetFormats.push_back(D3DFMT_A8);
        D3d9RecSetProfile(profile);
        DxContext* context = CreateSized();
        // The texture is placed in the core and loaded by the render target command itself, so
        // this test covers the real texture path and not a lent surface.
        FakeTexture& texture = core.textures[3];
        texture.width = 40;
        texture.height = 20;
        texture.flags = DDI_TEXTURE_RENDER_TARGET;
        texture.candidates = {{c.format, c.bits}};
        ASSERT_EQ(Run(0, {Rec(DDI_CMD_RENDER_TARGET).U32(3).U32(0)}), DDI_RESULT_OK) << c.name;
        ASSERT_EQ(context->texArray[3]->m_format, c.format) << c.name;
        uint8_t bits[4];
        s_captured = {};
        EXPECT_EQ(Run(0, {CaptureRec(bits)}), DDI_RESULT_OK) << c.name;
        ASSERT_TRUE(s_captured.called) << c.name;
        EXPECT_TRUE(s_captured.pixels) << c.name;
        EXPECT_EQ(s_captured.format, c.format) << c.name;
        EXPECT_EQ(s_captured.size.x, 40u) << c.name;
        EXPECT_EQ(s_captured.size.y, 20u) << c.name;
        // The pitch follows the texture's own pixel size: 160 bytes for the two 32-bit formats, 80
        // for RGB 565 and 40 for A 8.
        EXPECT_EQ(s_captured.pitch, 40 * c.bytes) << c.name;
        // The texture's pixels were read into a copy in system memory.
        EXPECT_EQ(D3d9RecLogFiltered({"GetRenderTargetData", "LockRect"}),
                  (std::vector<std::string>{"GetRenderTargetData(lvl2, lvl3)", "LockRect(lvl3, 0x10)"}))
            << c.name;
        Run(0, {Rec(DDI_CMD_RENDER_TARGET).U32(DDI_INVALID_ID).U32(0)});
        DestroyContext();
        IDxBindingShutdown();
        D3d9RecReset();
    }
}

TEST_F(Dx9Frame, AFailedReadBackHandsOverNoPixels) {
    DxContext* context = CreateSized();
    uint8_t bits[4];
    // A read-back that the device refuses: the capture surface still holds
    // the last frame, which is not handed over as this one.
    Run(0, {CaptureRec(bits)});
    // The three results show that the caller can tell a lost device from one that lacks the
    // feature; an invalid call ends in the answer for an unknown command.
    const struct {
        D3d9Result failure;
        uint32_t answer;
    } cases[] = {
        {D3DERR_DEVICELOST, DDI_RESULT_LOST},
        {D3DERR_NOTAVAILABLE, DDI_RESULT_UNSUPPORTED},
        {D3DERR_INVALIDCALL, DDI_RESULT_UNKNOWN_COMMAND},
    };
    for (const auto& c : cases) {
        D3d9RecFailure f;
        f.op = "GetRenderTargetData";
        f.result = c.failure;
        D3d9RecFail(f);
        s_captured = {};
        uint32_t size;
        std::vector<uint8_t> record = CaptureRec(bits).Bytes();
        EXPECT_EQ(DdiExecuteCommand(0, context, record.data(), &size), c.answer);
        EXPECT_TRUE(s_captured.called);
        // Pixels and pitch have to go together: the surface from the earlier capture is still
        // there, and a non-null source would pass the old picture off as the new one.
        EXPECT_FALSE(s_captured.pixels);
        EXPECT_EQ(s_captured.pitch, 0u);
        EXPECT_EQ(s_captured.size.x, 800u) << "the size is still told";
    }
    // Nothing to read at all: a lost device, a texture target whose surface
    // cannot be had, a back buffer without pixels. The caller still hears
    // that there are no pixels, with no format and no size.
    s_textureSizes.clear();
    // With the sizes emptied the callback refuses each id, which gives the row with target 5 a
    // texture without a surface.
    IDxSetTextureSurfaceForTest(LendSurface);
    // In these rows the capture finds out before it reads anything, so unlike above the size is 0
    // as well. An empty back buffer is no error and answers OK, but it too reaches the callback
    // without pixels.
    const struct {
        const char* name;
        uint32_t lost, target, width;
        uint32_t answer;
    } nothing[] = {
        {"lost", 1, DDI_INVALID_ID, 800, DDI_RESULT_LOST},
        {"a texture target without surface", 0, 5, 800, DDI_RESULT_UNSUPPORTED},
        {"an empty back buffer", 0, DDI_INVALID_ID, 0, DDI_RESULT_OK},
    };
    for (const auto& c : nothing) {
        context->devLost = c.lost;
        context->devRenderTarget = c.target;
        context->backBufferDesc.width = c.width;
        s_captured = {};
        uint32_t size;
        std::vector<uint8_t> record = CaptureRec(bits).Bytes();
        EXPECT_EQ(DdiExecuteCommand(0, context, record.data(), &size), c.answer) << c.name;
        EXPECT_TRUE(s_captured.called) << c.name;
        EXPECT_EQ(s_captured.bits, bits) << c.name;
        EXPECT_FALSE(s_captured.pixels) << c.name;
        EXPECT_EQ(s_captured.pitch, 0u) << c.name;
        EXPECT_EQ(s_captured.format, 23u) << c.name;
        EXPECT_EQ(s_captured.size.x, 0u) << c.name;
    }
    // The fields were changed behind the context's back, so they are restored before it is
    // destroyed.
    context->devLost = 0;
    context->devRenderTarget = DDI_INVALID_ID;
    context->backBufferDesc.width = 800;
    DestroyContext();
}

// Direct3D cannot read a multisampled surface back into system memory. The back buffer is
// therefore first stretched into a plain target of the same size and format, and that one is read.
TEST_F(Dx9Frame, AMultisampledBackBufferIsResolvedFirst) {
    core.metrics[DX_MODE_WINDOWED][DX_METRIC_ANTIALIAS] = 1;
    DxContext* context = CreateSized();
    ASSERT_EQ(context->multiSampleType, (uint32_t)D3DMULTISAMPLE_2_SAMPLES);
    uint8_t bits[4];
    D3d9RecClearLog();
    EXPECT_EQ(Run(0, {CaptureRec(bits)}), DDI_RESULT_OK);
    EXPECT_EQ(Calls({"CreateRenderTarget", "StretchRect", "GetRenderTargetData"}),
              (std::vector<std::string>{"CreateRenderTarget(800, 600, 22, 0, DEFAULT) -> rt1", "StretchRect(bb1, rt1, 0)",
                                        "GetRenderTargetData(rt1, surf1)"}));
    EXPECT_TRUE(s_captured.pixels);
    // A resolving surface that cannot be made even after an eviction: the
    // multisampled back buffer cannot be read, and no pixels go out.
    D3d9RecFailure f;
    f.op = "CreateRenderTarget";
    // Two failures are needed: the first leads to an eviction and a second attempt, and that has
    // to fail too. That the target is asked for at all shows that the one from the first capture
    // was not kept.
    f.times = 2;
    D3d9RecFail(f);
    D3d9RecClearLog();
    s_captured = {};
    uint32_t size;
    std::vector<uint8_t> record = CaptureRec(bits).Bytes();
    // The read is then tried on the back buffer itself and refused as an invalid call, which gives
    // the same answer as in the failed read-back test.
    EXPECT_EQ(DdiExecuteCommand(0, context, record.data(), &size), DDI_RESULT_UNKNOWN_COMMAND);
    EXPECT_EQ(Calls({"CreateRenderTarget", "Evict", "GetRenderTargetData"}),
              (std::vector<std::string>{"CreateRenderTarget(800, 600, 22, 0, DEFAULT) -> 0x80004005",
                                        "EvictManagedResources()",
                                        "CreateRenderTarget(800, 600, 22, 0, DEFAULT) -> 0x80004005",
                                        "GetRenderTargetData(bb1, surf1) -> 0x8876086c"}));
    EXPECT_TRUE(s_captured.called);
    EXPECT_FALSE(s_captured.pixels);
    DestroyContext();
}

// Alpha in a cursor is all or nothing here: from 128 up a pixel is opaque and keeps its colour,
// below that it becomes 0 in full, colour included.
TEST_F(Dx9Frame, TheCursorIsBuiltFromTheTexturesAlphaAndColour) {
    // A 32 x 32 texture: alpha is the column times 8 (so 127 and 128 meet
    // between columns 15 and 16), colour a pattern of the position.
    FakeTexture texture;
    texture.width = texture.height = 32;
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            uint32_t alpha = x < 16 ? x * 8 + 7 : x * 8;  // 127 at 15, 128 at 16
            texture.argb.push_back(alpha << 24 | (x * 8) << 16 | (y * 8) << 8 | 0x5A);
        }
    }
    core.textures[7] = texture;
    // The second round runs full screen at 16 bits, where the colours lose precision on their way
    // through the display format.
    for (uint32_t bits : {32u, 16u}) {
        core.mode = bits == 32 ? DX_MODE_WINDOWED : DX_MODE_FULLSCREEN;
        core.metrics[DX_MODE_FULLSCREEN][DX_METRIC_COLOR_BITS] = 16;
        DxContext* context = CreateShown();
        EXPECT_EQ(Run(0, {Rec(DDI_CMD_CURSOR).U32(7).U32(3).U32(5)}), DDI_RESULT_OK);
        ASSERT_TRUE(context->cursorIcon);
        PlatDevWinRecCursor cursor;
        ASSERT_TRUE(PlatDevWinRecCursorGet(context->cursorIcon, &cursor));
        EXPECT_EQ(cursor.hotX, 3);
        EXPECT_EQ(cursor.hotY, 5);
        for (uint32_t y = 0; y < 32; ++y) {
            for (uint32_t x = 0; x < 32; ++x) {
                uint32_t source = texture.argb[y * 32 + x];
                uint32_t expected = 0;
                // Columns 0 to 15 end at alpha 127 and must vanish, columns 16 to 31 start at 128
                // and must stay, so an error of one in the threshold shows as a wrong column.
                if (source >> 24 >= 128) {
                    expected = 0xFF000000 | (source & 0xFFFFFF);
                    if (bits == 16) {
                        // Through R5G6B5 and back, widened by replication.
                        uint32_t r = source >> 19 & 0x1F, g = source >> 10 & 0x3F, b = source >> 3 & 0x1F;
                        // Widening repeats the top bits in the low ones, so full intensity stays
                        // full. A red of 128 becomes 16 in 5 bits and comes back as 128 | 4 = 132.
                        expected = 0xFF000000 | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
                    }
                }
                ASSERT_EQ(cursor.argb[y * 32 + x], expected) << bits << " bits at " << x << ", " << y;
            }
        }
        EXPECT_EQ(PlatDevWinRecCurrentCursor(), context->cursorIcon);
        PlatDevWinRecWindow window;
        PlatDevWinRecGet(context->devWindow, &window);
        // The cursor is set on the window's class as well as made current.
        EXPECT_EQ(window.classCursor, context->cursorIcon);
        // A reset builds it again for the new display. The old one is freed
        // first, so the new one may take its address: they are told apart by
        // the recorder's numbers.
        PlatDevWinRecClearLog();
        Run(0, {ValidateRec(DX_CHANGE_RESET)});
        ASSERT_TRUE(context->cursorIcon);
        PlatDevWinRecCursor rebuilt;
        ASSERT_TRUE(PlatDevWinRecCursorGet(context->cursorIcon, &rebuilt));
        EXPECT_NE(rebuilt.number, cursor.number);
        // The pixels are the same after the reset although nobody gave the cursor again, so the
        // context has to remember the texture and the hot spot.
        EXPECT_EQ(rebuilt.argb, cursor.argb);
        const std::vector<std::string>& log = PlatDevWinRecLog();
        EXPECT_NE(std::find(log.begin(), log.end(), "cursorDestroy(c" + std::to_string(cursor.number) + ")"), log.end());
        EXPECT_EQ(PlatDevWinRecCurrentCursor(), context->cursorIcon);
        // No texture: no cursor over the window.
        Run(0, {Rec(DDI_CMD_CURSOR).U32(DDI_INVALID_ID).U32(0).U32(0)});
        EXPECT_FALSE(context->cursorIcon);
        // Dropping the texture frees the icon and also takes it off the screen, so the window does
        // not go on showing a destroyed cursor.
        EXPECT_EQ(PlatDevWinRecCurrentCursor(), nullptr);
        DestroyContext();
        // Metrics from one round would otherwise carry over into the next, which runs in another
        // mode.
        core.metrics[0].clear();
        core.metrics[2].clear();
    }
}

// The two refusals differ: a texture of 64 x 32 is accepted as a command but gives no cursor,
// while a device without hardware support is told that the command is unsupported.
TEST_F(Dx9Frame, ACursorNeedsAHardwareDeviceAndACursorSizedTexture) {
    FakeTexture large;
    large.width = 64;
    large.height = 32;
    large.argb.assign(64 * 32, 0xFFFFFFFF);
    core.textures[2] = large;
    DxContext* context = CreateShown();
    EXPECT_EQ(Run(0, {Rec(DDI_CMD_CURSOR).U32(2).U32(0).U32(0)}), DDI_RESULT_OK);
    EXPECT_FALSE(context->cursorIcon) << "too large to be a cursor";
    context->adapter.devCaps &= ~DX_CAPS_HAL;
    EXPECT_EQ(Run(0, {Rec(DDI_CMD_CURSOR).U32(2).U32(0).U32(0)}), DDI_RESULT_UNSUPPORTED);
    DestroyContext();
}

TEST_F(Dx9Frame, TheGammaRampFollowsMetric4) {
    DxContext* context = CreateShown();
    // Stores the metric, has the update 0x20 carry it to the device and returns a copy of the ramp
    // that the device then holds.
    auto apply = [&](uint32_t value) {
        core.metrics[DX_MODE_WINDOWED][DX_METRIC_GAMMA] = value;
        D3d9RecClearLog();
        Run(0, {ValidateRec(0x20)});
        return D3d9RecDeviceState(context->device)->gamma;
    };
    // The metric is a gamma in units of 1/65536, and entry i is 65535 x (i / 255) to the power 1 /
    // gamma, cut to a whole number. For gamma 2, entry 64 is 65535 x 0.50098 = 32831. The order of
    // the rows matters: the fourth repeats the ramp of the third, and that repetition is what
    // changes its last entry.
    const struct {
        uint32_t metric;
        std::vector<uint16_t> at;  // entries 0, 1, 64, 128, 254, 255
    } cases[] = {
        {131072, {0, 4103, 32831, 46431, 65406, 65535}},  // gamma 2
        {32768, {0, 1, 4128, 16512, 65022, 65535}},       // gamma 0.5
        {65536, {0, 257, 16448, 32896, 65278, 65535}},    // the identity
        {0, {0, 257, 16448, 32896, 65278, 65534}},        // 1 too, and unchanged: the last entry flips
        {65536, {0, 257, 16448, 32896, 65278, 65535}},
    };
    for (const auto& c : cases) {
        D3d9GammaRamp ramp = apply(c.metric);
        const uint32_t index[6] = {0, 1, 64, 128, 254, 255};
        for (uint32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(ramp.red[index[i]], c.at[i]) << c.metric << " at " << index[i];
            EXPECT_EQ(ramp.green[index[i]], c.at[i]);
            EXPECT_EQ(ramp.blue[index[i]], c.at[i]);
        }
        // The ramp is sent once for each update, even where it equals the one before.
        EXPECT_EQ(Calls({"SetGammaRamp"}), std::vector<std::string>{"SetGammaRamp(0, 0)"});
    }
    // Unset, or on a device without gamma, nothing is set.
    core.metrics[DX_MODE_WINDOWED].erase(DX_METRIC_GAMMA);
    // An unset metric differs from one set to 0: unset sends nothing, while 0 was seen above to
    // send the identity.
    D3d9RecClearLog();
    Run(0, {ValidateRec(0x20)});
    EXPECT_TRUE(Calls({"SetGammaRamp"}).empty());
    context->adapter.devCaps &= ~DX_CAPS_GAMMA;
    apply(65536);
    EXPECT_TRUE(Calls({"SetGammaRamp"}).empty());
    DestroyContext();
}

// A skipped present still does the work of a frame's end: it closes the scene, lets go of the back
// buffer, counts the frame, reports the memory counters and turns the input queue.
TEST_F(Dx9Frame, APresentEndsTheFrameAndASkippedOneEndsItWithoutShowingIt) {
    DxContext* context = CreateSized();
    OsInputReset();
    for (uint32_t i = 0; i < 3; ++i)
        OsInputQueueAdd(context->devWindow, 0x0102, 'a' + i, 0);
    uint32_t frames = context->frameIndex;
    // A made-up amount, so that it can be followed: the present reports it in the counters and
    // then sets it back to 0 for the next frame.
    context->frameResourceBytes = 1000;
    core.counters.clear();
    Run(0, {ClearRec(1, 0)});
    D3d9RecClearLog();
    EXPECT_EQ(Run(0, {PresentRec(1)}), DDI_RESULT_OK);
    // The list has no Present in it, which is the whole difference for the skipped frame.
    EXPECT_EQ(Calls({"Present", "EndScene", "Release"}),
              (std::vector<std::string>{"EndScene()", "Release(bb1) = 1"}));
    EXPECT_EQ(context->frameIndex, frames + 1);
    EXPECT_EQ(context->frameResourceBytes, 0u);
    EXPECT_EQ(core.counters[GR_COUNTER_VIDMEM_RESOURCES], 1000u);
    // The display at 4 bytes a pixel, and the back buffer's bytes.
    EXPECT_EQ(core.counters[GR_COUNTER_VIDMEM_TOTAL], 1000u + 1024 * 768 * 4 + 800 * 600 * 4);
    // Messages do not leave the queue at the first present; after three presents in all the three
    // characters are gone.
    Run(0, {PresentRec(1), PresentRec(1)});
    EXPECT_EQ(OsInputQueueCount(), 0u) << "the input queue turned over";
    D3d9RecClearLog();
    Run(0, {PresentRec(0)});
    EXPECT_EQ(Calls({"Present"}), std::vector<std::string>{"Present()"});
    // The next count would wrap to 0, so the counter goes on at 1.
    context->frameIndex = 0xFFFFFFFF;
    Run(0, {PresentRec(0)});
    EXPECT_EQ(context->frameIndex, 1u) << "never 0";
    DestroyContext();
}

}  // namespace
