// The graphics core and this back end together on the recording device.
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/dx9/tests/dx9test.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtransform.h"

namespace {

class Dx9Core : public Dx9Test {
protected:
    PropContext* prop = nullptr;
    void SetUp() override {
        Dx9Test::SetUp();
        prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(prop);
        GrTransformStacksInit();
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(prop);
        Dx9Test::TearDown();
    }
    static DxContext* OnlyContext() {
        DxContext* found = nullptr;
        for (uint32_t i = 0; i < IDxContextTableCount(); ++i) {
            if (DxContext* context = IDxContextGet(i)) {
                EXPECT_FALSE(found) << "one context";
                found = context;
            }
        }
        return found;
    }
};

TEST_F(Dx9Core, CreateClearEndOfFrameAndDestroyGiveTheExpectedCalls) {
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
    ASSERT_TRUE(device);
    // The context takes the library and makes its window; the device waits
    // for the first validation.
    const std::vector<std::string> created = {
        "Direct3DCreate9(32) -> d3d1",
        "GetAdapterCount() = 1",
        "GetDeviceCaps(0, 1)",
        "GetAdapterIdentifier(0, 0)",
        "CheckDeviceMultiSampleType(0, 1, 22, 0, 2)",
        "CheckDeviceMultiSampleType(0, 1, 22, 0, 3) -> 0x8876086a",
        "CheckDeviceMultiSampleType(0, 1, 22, 0, 4)",
        "CheckDeviceMultiSampleType(0, 1, 22, 0, 8) -> 0x8876086a",
        "GetAdapterDisplayMode(0)",
    };
    EXPECT_EQ(D3d9RecLog(), created);
    DxContext* context = OnlyContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->adapter.ordinal, 0u);
    EXPECT_EQ(context->frameIndex, 1u);
    EXPECT_EQ(context->boneCapacity, (256u - 53) / 3);
    EXPECT_EQ(context->upcalls.deviceGetTitle(context->deviceIndex), std::string("Untitled"))
        << "the core's own table came with the record";
    PlatDevWinRecWindow window;
    ASSERT_TRUE(PlatDevWinRecGet(context->devWindow, &window));
    EXPECT_EQ(window.title, "Untitled");
    EXPECT_FALSE(window.visible) << "shown once the device exists";

    D3d9RecClearLog();
    // Asking for the window validates first: the device is made and the
    // window placed on the work area below its caption.
    EXPECT_EQ(GrDeviceGetWindow(device), context->devWindow);
    const std::vector<std::string> validated = {
        "GetAdapterDisplayMode(0)",
        "CreateDevice(0, 1, 0x50, 75) -> dev1",
        "GetAdapterIdentifier(0, 0)",
        "GetDisplayMode(0)",
        "SetRenderState(143, 0x1)",
        "SetRenderState(26, 0x0)",
        "SetRenderState(142, 0x0)",
        "SetMaterial()",
        "GetBackBuffer(0, 0, 0) -> bb1",
        "SetViewport(0, 0, 1016, 700, 0, 1)",
    };
    // The state reset and the format query of a new device have tests of
    // their own.
    std::vector<std::string> log;
    for (const std::string& line : D3d9RecLog()) {
        bool ownTests = line.rfind("SetSamplerState(", 0) == 0 || line.rfind("SetTextureStageState(", 0) == 0 ||
                        line.rfind("CheckDeviceFormat(", 0) == 0 || line.rfind("CheckDepthStencilMatch(", 0) == 0 ||
                        line.rfind("GetDepthStencilSurface(", 0) == 0 || line.rfind("GetDesc(", 0) == 0 ||
                        line.rfind("Release(ds", 0) == 0 || line.rfind("SetPixelShaderConstantF(", 0) == 0 ||
                        line.rfind("SetVertexShaderConstantF(", 0) == 0 ||
                        (line.rfind("SetRenderState(", 0) == 0 && line != "SetRenderState(143, 0x1)" &&
                         line != "SetRenderState(26, 0x0)" && line != "SetRenderState(142, 0x0)") ||
                        (line.rfind("GetDisplayMode(", 0) == 0 && !log.empty() && log.back() == "SetMaterial()");
        if (!ownTests)
            log.push_back(line);
    }
    EXPECT_EQ(log, validated);
    ASSERT_TRUE(PlatDevWinRecGet(context->devWindow, &window));
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(GrDeviceGetMode(device), (uint32_t)GR_MODE_WINDOWED);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_WINDOW_X), 0u);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_WINDOW_Y), 24u);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_WIDTH), 1016u);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_HEIGHT), 700u);

    D3d9RecClearLog();
    uint32_t haze = 0xFF204060;
    GrDeviceSetHaze(device, &haze, 10.0f, 110.0f);
    uint32_t color = 0xFF000000;
    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &color);
    GrDeviceEndFrame(device);
    // The haze set outside the frame waits for a validation, which in a
    // window reads the desktop anew.
    const std::vector<std::string> frame = {
        "GetAdapterDisplayMode(0)", "BeginScene()",      "Clear(0x3, 0xff000000, 1, 0)",
        "EndScene()",               "Release(bb1) = 1", "Present()",
    };
    EXPECT_EQ(D3d9RecLog(), frame);
    EXPECT_EQ(context->frameIndex, 2u);
    EXPECT_TRUE(context->hazeOn);
    EXPECT_EQ(context->hazeColorWord, haze);
    EXPECT_EQ(context->hazeParams[2], 1.0f / 100.0f);

    D3d9RecClearLog();
    HandleClose(device);
    EXPECT_EQ(D3d9RecLog(), (std::vector<std::string>{"Release(dev1) = 0", "Release(d3d1) = 0"}));
    EXPECT_EQ(PlatDevWinRecLiveObjects(), 0u) << "the window went with the context";
    EXPECT_EQ(PlatDevWinRecQuitPosts(), 1u) << "it was the last window shown";
    EXPECT_EQ(IDxContextTableCount(), 0u);
    EXPECT_FALSE(IDxThreadBound());
}

TEST_F(Dx9Core, TheCoresAdapterAndModeQueriesAnswerFromTheDevice) {
    char16_t name[64];
    uint32_t flags = 0, memory = 0;
    ASSERT_TRUE(GrDeviceEnumAdapters(DDI_INTERFACE_D3D9, 0, 64, name, &flags, &memory));
    EXPECT_EQ(std::u16string(name), u"Recording Adapter");
    EXPECT_TRUE(flags & DX_CAPS_HAL);
    EXPECT_FALSE(flags & DX_CAPS_REFERENCE);
    EXPECT_EQ(memory, 512u << 20);
    EXPECT_FALSE(GrDeviceEnumAdapters(DDI_INTERFACE_D3D9, 1, 64, name, &flags, &memory));
    uint32_t width = 0, height = 0, bits = 0, rate = 0;
    ASSERT_TRUE(GrDeviceEnumModes(DDI_INTERFACE_D3D9, 0, 2, &width, &height, &bits, &rate));
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(height, 768u);
    EXPECT_EQ(bits, 24u);
    EXPECT_EQ(rate, 60u);
    EXPECT_FALSE(GrDeviceEnumModes(DDI_INTERFACE_D3D9, 0, 4, &width, &height, &bits, &rate));
    EXPECT_EQ(GrDeviceSelectInterface(), (uint32_t)DDI_INTERFACE_D3D9);
    EXPECT_FALSE(IDxThreadBound());
}

}  // namespace
