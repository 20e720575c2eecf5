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
    const std::vector<std::string> created = {
        "Direct3DCreate9(32) -> d3d1",
        "GetAdapterCount() = 1",
        "GetDeviceCaps(0, 1)",
        "GetAdapterIdentifier(0, 0)",
        "CheckDeviceMultiSampleType(0, 1, 22, 0, 2)",
        "CheckDeviceMultiSampleType(0, 1, 22, 0, 3) -> 0x8876086a",
        "CheckDeviceMultiSampleType(0, 1, 22, 0, 4)",
        "CheckDeviceMultiSampleType(0, 1, 22, 0, 8) -> 0x8876086a",
    };
    EXPECT_EQ(D3d9RecLog(), created);
    DxContext* context = OnlyContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->adapter.ordinal, 0u);
    EXPECT_EQ(context->frameIndex, 1u);
    EXPECT_EQ(context->boneCapacity, (256u - 53) / 3);
    EXPECT_EQ(context->upcalls.deviceGetTitle(context->deviceIndex), std::string("Untitled"))
        << "the core's own table came with the record";

    D3d9RecClearLog();
    EXPECT_EQ(GrDeviceGetWindow(device), nullptr);
    uint32_t haze = 0xFF204060;
    GrDeviceSetHaze(device, &haze, 10.0f, 110.0f);
    uint32_t color = 0xFF000000;
    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &color);
    GrDeviceEndFrame(device);
    // The device itself comes with its window; until then the frame
    // commands reach nothing of it.
    EXPECT_TRUE(D3d9RecLog().empty());
    EXPECT_TRUE(context->hazeOn);
    EXPECT_EQ(context->hazeColorWord, haze);
    EXPECT_EQ(context->hazeParams[2], 1.0f / 100.0f);

    HandleClose(device);
    EXPECT_EQ(D3d9RecLog(), std::vector<std::string>{"Release(d3d1) = 0"});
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
