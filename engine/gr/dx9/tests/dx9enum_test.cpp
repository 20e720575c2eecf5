// Adapters, their caps word and video memory, the library binding, the
// adapter and mode queries, vertex format codes and declarations.
#include <string>

#include "engine/gr/dx9/tests/dx9test.h"

namespace {

using Dx9Enum = Dx9Test;

// The expected caps words in this file start from these bits, so a table row spells out just what
// its own change adds.
constexpr uint32_t ALWAYS = DX_CAPS_ALWAYS;

// A hardware adapter with nothing optional: no transform, gamma, filters or shaders, so a bit
// beyond the base word comes from the row's own change.
D3d9Caps PlainCaps() {
    D3d9Caps caps = {};
    caps.deviceType = D3DDEVTYPE_HAL;
    caps.devCaps = D3DDEVCAPS_HWRASTERIZATION;
    // The power-of-two rule has to be set here, because its absence is itself reported: without it
    // DX_CAPS_NON_POW2 would turn up in rows that are about something else.
    caps.textureCaps = D3DPTEXTURECAPS_POW2;
    caps.maxTextureBlendStages = 4;
    caps.maxSimultaneousTextures = 4;
    caps.maxUserClipPlanes = 6;
    return caps;
}

TEST_F(Dx9Enum, TheCapsWordFollowsTheCapsAndTheCompatibilityFlags) {
    ASSERT_TRUE(DxGetDirect3D());
    D3d9RecProfile profile = D3d9RecDefaultProfile();
    // With neither sample types nor qualities on the adapter, the antialiasing bits stay out of
    // the words compared below. They have their own test.
    profile.adapters[0].multiSampleTypes = 0;
    profile.adapters[0].nonMaskableQualities = 0;
    D3d9RecSetProfile(profile);
    const uint32_t HAL = DX_CAPS_HAL | DX_CAPS_HW_RASTER;
    // The two vertex shader bits come and go together in the rows below, so they are named as one.
    const uint32_t VS = DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_CONSTANTS;
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. It edits a fresh
        // copy of the plain caps, so rows do not depend on their order.
        void (*change)(D3d9Caps*);
        uint32_t compat;
        uint32_t caps;
        uint32_t constants;
    };
    const Case cases[] = {
        {"plain", [](D3d9Caps*) {}, 0, ALWAYS | HAL, 0},
        {"transform, gamma, trilinear, cube mips",
         [](D3d9Caps* c) {
             c->devCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
             c->caps2 = D3DCAPS2_FULLSCREENGAMMA;
             c->textureFilterCaps = D3DPTFILTERCAPS_MIPFLINEAR;
             c->cubeTextureFilterCaps = D3DPTFILTERCAPS_MIPFPOINT;
         },
         0, ALWAYS | HAL | DX_CAPS_HW_TRANSFORM | DX_CAPS_GAMMA | DX_CAPS_TRILINEAR | DX_CAPS_CUBE_MIP_POINT, 0},
        {"anisotropy 8",
         [](D3d9Caps* c) {
             c->textureFilterCaps = D3DPTFILTERCAPS_MINFANISOTROPIC;
             // Anisotropy levels add up: a maximum of 8 reports the bits for 4 and 8 but not the
             // one for 16. The maximum alone is not enough, as the row with 16 and no anisotropic
             // filter reports none of them.
             c->maxAnisotropy = 8;
         },
         0, ALWAYS | HAL | DX_CAPS_ANISOTROPY_4 | DX_CAPS_ANISOTROPY_8, 0},
        {"anisotropy 16 refused by the driver rules",
         [](D3d9Caps* c) {
             c->textureFilterCaps = D3DPTFILTERCAPS_MINFANISOTROPIC;
             c->maxAnisotropy = 16;
         },
         COMPAT_NO_ANISOTROPY, ALWAYS | HAL, 0},
        {"anisotropy 16 without the filter", [](D3d9Caps* c) { c->maxAnisotropy = 16; }, 0, ALWAYS | HAL, 0},
        {"no power-of-two rule", [](D3d9Caps* c) { c->textureCaps = 0; }, 0, ALWAYS | HAL | DX_CAPS_NON_POW2, 0},
        {"conditional non-power-of-two",
         [](D3d9Caps* c) { c->textureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL; }, 0,
         ALWAYS | HAL | DX_CAPS_NON_POW2, 0},
        {"pixel shaders 1.4, vertex shaders 1.1",
         [](D3d9Caps* c) {
             c->pixelShaderVersion = D3d9PsVersion(1, 4);
             c->vertexShaderVersion = D3d9VsVersion(1, 1);
             // The constant count is held within bounds: 8192 here comes out as 256, and the 64 of
             // the next row comes out as 96.
             c->maxVertexShaderConst = 8192;
         },
         0, ALWAYS | HAL | DX_CAPS_PIXEL_SHADER_11 | DX_CAPS_PIXEL_SHADER_14 | VS, 256},
        {"pixel shader 1.1 hidden after the vertex shader rule",
         [](D3d9Caps* c) {
             // The flag takes away the 1.1 bit alone. The 1.4 bit stays, and so do vertex shaders,
             // since their need for pixel shaders 1.1 is judged by what the device has, not by the
             // bit that was hidden.
             c->pixelShaderVersion = D3d9PsVersion(1, 4);
             c->vertexShaderVersion = D3d9VsVersion(1, 1);
             c->maxVertexShaderConst = 64;
         },
         COMPAT_NO_PIXEL_SHADER_11, ALWAYS | HAL | DX_CAPS_PIXEL_SHADER_14 | VS, 96},
        {"vertex shaders need pixel shaders 1.1",
         [](D3d9Caps* c) {
             // The pixel shader version is still 0 here, so vertex shaders 2.0 with 256 constants
             // count for nothing: no shader bits, no constants and no slots.
             c->vertexShaderVersion = D3d9VsVersion(2, 0);
             c->maxVertexShaderConst = 256;
         },
         0, ALWAYS | HAL, 0},
        {"vertex shaders refused by the driver rules",
         [](D3d9Caps* c) {
             c->pixelShaderVersion = D3d9PsVersion(2, 0);
             c->vertexShaderVersion = D3d9VsVersion(2, 0);
         },
         COMPAT_NO_VERTEX_SHADERS,
         ALWAYS | HAL | DX_CAPS_PIXEL_SHADER_11 | DX_CAPS_PIXEL_SHADER_14 | DX_CAPS_PIXEL_SHADER_20, 0},
        {"vertex shaders 1.1 forced in software", [](D3d9Caps* c) { c->pixelShaderVersion = D3d9PsVersion(1, 1); },
         COMPAT_VERTEX_SHADER_11 | COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING,
         ALWAYS | HAL | DX_CAPS_HW_TRANSFORM | DX_CAPS_PIXEL_SHADER_11 | VS, 96},
    };
    for (const Case& c : cases) {
        D3d9Caps caps = PlainCaps();
        c.change(&caps);
        DxAdapter adapter = {};
        adapter.deviceType = D3DDEVTYPE_HAL;
        adapter.compatFlags = c.compat;
        // The version is placed in the adapter before the caps are applied. In the forced row it
        // goes in as 0 and has to come out as 1.1, which shows that the call rewrites it.
        adapter.vertexShaderVersion = caps.vertexShaderVersion;
        DxAdapterApplyCaps(&adapter, caps);
        EXPECT_EQ(adapter.devCaps, c.caps) << c.name << std::hex << " got 0x" << adapter.devCaps;
        EXPECT_EQ(adapter.vertexShaderConstants, c.constants) << c.name;
        // The slot count does not vary with the shader version: it is 128 wherever vertex shaders
        // are on and 0 elsewhere.
        EXPECT_EQ(adapter.vertexShaderSlots, c.constants ? 128u : 0u) << c.name;
        if (c.compat & COMPAT_VERTEX_SHADER_11) {
            EXPECT_EQ(adapter.vertexShaderVersion, D3d9VsVersion(1, 1)) << c.name;
        }
    }
    // Forcing vertex shaders 1.1 is allowed just together with turning hardware vertex processing
    // off. With the first flag alone an assertion stops the program; the death test runs this in a
    // child process, so the state here is untouched.
    DxAdapter forced = {};
    forced.deviceType = D3DDEVTYPE_HAL;
    forced.compatFlags = COMPAT_VERTEX_SHADER_11;
    EXPECT_DEATH(DxAdapterApplyCaps(&forced, PlainCaps()),
                 "device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING");
}

// Two sources feed the four level bits. Maskable sample counts come first; vendor-dependent
// quality levels fill in when there are no samples or when 8 samples stand alone. The driver rule
// against antialiasing overrules both.
TEST_F(Dx9Enum, AntialiasingLevelsComeFromMaskableSamplesOrNonMaskableQualities) {
    ASSERT_TRUE(DxGetDirect3D());
    const uint32_t AA1 = DX_CAPS_ANTIALIAS_1, AA2 = DX_CAPS_ANTIALIAS_2, AA3 = DX_CAPS_ANTIALIAS_3,
                   AA4 = DX_CAPS_ANTIALIAS_4;
    // Expected quality for level n, at index n. One NVIDIA quality reaches levels 1 and 2 (entries
    // 0 and 1) but not level 3 (entry 2). For another vendor one quality gives levels 1 and 3
    // (entries 0 and 1); level 2 would repeat the entry of level 1 and is not offered.
    const uint32_t nvidia[5] = {0, 0, 1, 2, 2};
    const uint32_t other[5] = {0, 0, 0, 1, 1};
    // Bit n of the samples stands for n samples, so 1u << 4 is 4 samples. A null table says that
    // the levels come from maskable samples, or that there are none, and that the adapter must not
    // be marked non-maskable. The first two rows have 5 qualities to spare and must still leave
    // them unused.
    const struct {
        const char* name;
        uint32_t samples, qualities, vendor, compat;
        uint32_t caps;
        const uint32_t* table;
    } cases[] = {
        {"2, 3, 4 and 8 samples", 1u << 2 | 1u << 3 | 1u << 4 | 1u << 8, 5, 0, 0, AA1 | AA2 | AA3 | AA4, nullptr},
        {"4 samples", 1u << 4, 5, 0, 0, AA3, nullptr},
        {"8 samples alone, then no qualities", 1u << 8, 0, 0, 0, AA4, nullptr},
        {"8 samples alone, then NVIDIA qualities", 1u << 8, 2, 0x10DE, 0, AA4 | AA1 | AA2 | AA3, nvidia},
        {"NVIDIA with one quality", 0, 1, 0x10DE, 0, AA1 | AA2, nvidia},
        {"another vendor with one quality", 0, 1, 0x1002, 0, AA1 | AA3, other},
        {"no antialiasing by the driver rules", 1u << 2, 4, 0x10DE, COMPAT_NO_ANTIALIASING, 0, nullptr},
    };
    for (const auto& c : cases) {
        D3d9RecProfile profile = D3d9RecDefaultProfile();
        profile.adapters[0].multiSampleTypes = c.samples;
        profile.adapters[0].nonMaskableQualities = c.qualities;
        D3d9RecSetProfile(profile);
        DxAdapter adapter = {};
        adapter.deviceType = D3DDEVTYPE_HAL;
        adapter.vendorId = c.vendor;
        adapter.compatFlags = c.compat;
        DxAdapterApplyCaps(&adapter, PlainCaps());
        // The other bits are masked off, so this test does not depend on what the plain caps add
        // to the word.
        EXPECT_EQ(adapter.devCaps & (AA1 | AA2 | AA3 | AA4), c.caps) << c.name;
        EXPECT_EQ(adapter.nonMaskable, c.table ? 1u : 0u) << c.name;
        if (c.table) {
            // The assertion has to stop the test here, because the loop below would read through a
            // null table.
            ASSERT_TRUE(adapter.qualityTable) << c.name;
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(adapter.qualityTable[i], c.table[i]) << c.name;
        }
    }
}

// Four adapters go in and two may come out: one whose caps query fails and one that calls itself
// hardware but lacks hardware rasterization are dropped. The survivors are numbered without gaps,
// so list index 1 is the fourth adapter.
TEST_F(Dx9Enum, AdaptersWhoseCapsFailOrContradictTheirTypeAreLeftOut) {
    D3d9RecProfile profile = D3d9RecDefaultProfile();
    D3d9RecAdapter good = profile.adapters[0];
    D3d9RecAdapter failing = good;
    failing.capsFail = true;
    D3d9RecAdapter software = good;
    // The device type stays hardware while the rasterization bit goes, which is the contradiction
    // that drops the adapter.
    software.caps.devCaps &= ~D3DDEVCAPS_HWRASTERIZATION;
    D3d9RecAdapter second = good;
    strcpy(second.identifier.description, "Second Adapter");
    profile.adapters = {good, failing, software, second};
    D3d9RecSetProfile(profile);
    char16_t name[32];
    uint32_t caps = 0, memory = 0;
    EXPECT_EQ(Run(0, {AdapterRec(1, 32, name, &caps, &memory)}), DDI_RESULT_OK);
    EXPECT_EQ(std::u16string(name), u"Second Adapter");
    // Two adapters are left, with indices 0 and 1, so index 2 has no device although the library
    // reports four.
    EXPECT_EQ(Run(0, {AdapterRec(2, 32, name, &caps, &memory)}), DDI_RESULT_NO_DEVICE);
    // The context is made on list entry 1. It must keep ordinal 3, the number Direct3D itself
    // knows the adapter by; passing the list index on would address the failing adapter.
    CreateContext(0, 1);
    EXPECT_EQ(IDxContextGet(0)->adapter.ordinal, 3u) << "the list index is not the ordinal";
    DestroyContext(0);
}

TEST_F(Dx9Enum, TheAdapterQueryAnswersNameCapsAndMemory) {
    char16_t name[8];
    // The buffer starts without a zero in it, so a terminator found later was written by the
    // query. With room for 8 characters the name is cut to 7 and the terminator.
    memset(name, 0xFF, sizeof(name));
    uint32_t caps = 0, memory = 0;
    EXPECT_EQ(Run(0, {AdapterRec(0, 8, name, &caps, &memory)}), DDI_RESULT_OK);
    EXPECT_EQ(std::u16string(name), u"Recordi");
    EXPECT_EQ(memory, 512u << 20);
    // The default profile: HAL with transform, gamma, anisotropy 16,
    // trilinear, cube mips, pixel shaders 2.0, vertex shaders, non-power-of-
    // two textures and 2 and 4 samples.
    const uint32_t expected = ALWAYS | DX_CAPS_HAL | DX_CAPS_HW_RASTER | DX_CAPS_HW_TRANSFORM | DX_CAPS_GAMMA |
                              DX_CAPS_ANISOTROPY_4 | DX_CAPS_ANISOTROPY_8 | DX_CAPS_ANISOTROPY_16 | DX_CAPS_TRILINEAR |
                              DX_CAPS_CUBE_MIP_POINT | DX_CAPS_PIXEL_SHADER_11 | DX_CAPS_PIXEL_SHADER_14 |
                              DX_CAPS_PIXEL_SHADER_20 | DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_CONSTANTS |
                              DX_CAPS_NON_POW2 | DX_CAPS_ANTIALIAS_1 | DX_CAPS_ANTIALIAS_3;
    EXPECT_EQ(caps, expected) << std::hex << caps;
    // Answers go only where the record asks for them.
    EXPECT_EQ(Run(0, {AdapterRec(0, 0, name, nullptr, nullptr)}), DDI_RESULT_OK);
    // With a capacity of 0 the name is left as it was, even though a buffer is passed; null
    // pointers for the caps and the memory are accepted as not wanted.
    EXPECT_EQ(name[0], u'R');
    EXPECT_EQ(Run(0, {AdapterRec(1, 8, name, &caps, &memory)}), DDI_RESULT_NO_DEVICE);
    ASSERT_TRUE(D3d9SetImplementation("unavailable"));
    // The earlier queries have already loaded a library. The shutdown drops it, so that the next
    // query has to load the unavailable one and answers that there is no Direct3D, which is a
    // different answer from having no such adapter.
    IDxBindingShutdown();
    EXPECT_EQ(Run(0, {AdapterRec(0, 8, name, &caps, &memory)}), DDI_RESULT_NO_D3D);
}

// The desktop runs at 16 bits, yet the 32-bit modes are the ones listed. The answers are width,
// height, colour depth and refresh rate, where X8R8G8B8 counts as 24 because its fourth byte holds
// no colour.
TEST_F(Dx9Enum, ModesAreTheThirtyTwoBitOnesWhateverTheDesktop) {
    D3d9RecProfile profile = D3d9RecDefaultProfile();
    profile.adapters[0].desktop.format = D3DFMT_R5G6B5;
    profile.adapters[0].modes = {{640, 480, 60, D3DFMT_X8R8G8B8}, {1600, 1200, 85, D3DFMT_X8R8G8B8}};
    D3d9RecSetProfile(profile);
    uint32_t answers[4] = {};
    EXPECT_EQ(Run(0, {ModeRec(0, 1, answers)}), DDI_RESULT_OK);
    EXPECT_EQ(answers[0], 1600u);
    EXPECT_EQ(answers[1], 1200u);
    EXPECT_EQ(answers[2], 24u);
    EXPECT_EQ(answers[3], 85u);
    // The profile has two modes, so index 2 is the end of the list. An unknown adapter gets a
    // different answer, which lets a caller tell the end of the modes from a wrong adapter.
    EXPECT_EQ(Run(0, {ModeRec(0, 2, answers)}), DDI_RESULT_NO_MORE);
    EXPECT_EQ(Run(0, {ModeRec(1, 0, answers)}), DDI_RESULT_NO_DEVICE);
    ASSERT_TRUE(D3d9SetImplementation("unavailable"));
    IDxBindingShutdown();
    EXPECT_EQ(Run(0, {ModeRec(0, 0, answers)}), DDI_RESULT_NO_D3D);
}

TEST_F(Dx9Enum, VideoMemoryIsTheDriverRuleOrTheReportedTextOnceForTheProcess) {
    // The text is read like a C number, so "0x100" is 256 and "0200" is octal 128, and text
    // without a number gives 0. The count is capped at 4095 MB because 4096 << 20 no longer fits
    // in 32 bits and would wrap to 0. A listed Intel device takes its fixed size whatever the text
    // says.
    const struct {
        const char* text;
        uint32_t device;  // Intel: 0x7800 takes 16 MB, 0x2582 64 MB
        uint32_t bytes;
    } cases[] = {
        {"512 MB", 0, 512u << 20},
        {"0x100", 0, 256u << 20},
        {"0200 MB", 0, 128u << 20},
        {"64", 0, 64u << 20},
        {"", 0, 0},
        {"unknown", 0, 0},
        {"8192 MB", 0, 4095u << 20},
        {"512 MB", 0x7800, 16u << 20},
        {"512 MB", 0x2582, 64u << 20},
    };
    for (const auto& c : cases) {
        D3d9RecProfile profile = D3d9RecDefaultProfile();
        if (c.device) {
            profile.adapters[0].identifier.vendorId = 0x8086;
            profile.adapters[0].identifier.deviceId = c.device;
        }
        D3d9RecSetProfile(profile);
        D3d9SetDisplayMemoryText(c.text);
        // It starts at 1, so that the rows expecting 0 show that an answer was written.
        uint32_t memory = 1;
        EXPECT_EQ(Run(0, {AdapterRec(0, 0, nullptr, nullptr, &memory)}), DDI_RESULT_OK);
        EXPECT_EQ(memory, c.bytes) << c.text << " " << c.device;
        // Neither a context nor a new load of the library asks again.
        D3d9SetDisplayMemoryText("1 MB");
        CreateContext(0);
        EXPECT_EQ(IDxContextGet(0)->adapter.videoMemory, c.bytes);
        DestroyContext(0);
        // The context held the last reference, so the query below has to load the library anew. It
        // must still give the remembered size and not the 1 MB that the text now says.
        EXPECT_EQ(D3d9RecLogFiltered({"Release(d3d"}).size(), 1u) << "the last reference unloads";
        EXPECT_EQ(Run(0, {AdapterRec(0, 0, nullptr, nullptr, &memory)}), DDI_RESULT_OK);
        EXPECT_EQ(memory, c.bytes);
        // The shutdown and the recorder's reset together give the next row a fresh start;
        // otherwise it would be answered with the size remembered from this one.
        IDxBindingShutdown();
        D3d9RecReset();
    }
}

// Two contexts share one Direct3D object through a reference count. The object is created with the
// first context, survives the end of either one and is released when the count reaches 0.
TEST_F(Dx9Enum, TheLibraryIsLoadedOnceAndFreedWithTheLastReference) {
    CreateContext(0);
    CreateContext(1);
    EXPECT_EQ(D3d9RecLogFiltered({"Direct3DCreate9"}).size(), 1u);
    DestroyContext(0);
    EXPECT_TRUE(D3d9RecLogFiltered({"Release"}).empty());
    DestroyContext(1);
    EXPECT_EQ(D3d9RecLogFiltered({"Release"}), std::vector<std::string>{"Release(d3d1) = 0"});
    EXPECT_EQ(D3d9RecLiveObjects(), 0u);
    // The count is already 0 here, so one more release trips its assertion instead of wrapping
    // around.
    EXPECT_DEATH(DxRelease(), "m_refCount");
}

// Failure is told by the sign bit of the result: 0x88760827 has it and stops the program with the
// number in the message, while 0 and 1 do not and pass.
TEST_F(Dx9Enum, AFailedDirect3DCallNamesItsResult) {
    EXPECT_DEATH(DX_CHECK(D3DERR_DRIVERINTERNALERROR), "!FAILED\\(result\\), result = 0x88760827");
    DX_CHECK(D3D_OK);
    DX_CHECK(1);  // success codes other than 0 pass
}

// The stride is the sum of the parts: position, normal, tangent and bitangent take 12 bytes each,
// colour and group 4, a packed tangent frame 12 and a texture set 8. Position, normal and one set
// make 12 + 12 + 8 = 32 with code 0x002 | 0x010 | 0x100 = 0x112.
TEST(Dx9Fvf, LayoutsBecomeFormatCodesAndStrides) {
    const struct {
        uint32_t layout, code, stride;
    } cases[] = {
        {GR_FVF_POSITION, D3DFVF_XYZ, 12},
        {GR_FVF_POSITION | GR_FVF_NORMAL | 0x100, 0x112, 32},
        {GR_FVF_POSITION | GR_FVF_DIFFUSE | 0x100, 0x142, 24},
        {GR_FVF_POSITION | GR_FVF_GROUP | 0x700, 0x8306, 40},
        {GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL, 0x8016, 28},
        {GR_FVF_POSITION | GR_FVF_TANGENT | GR_FVF_BITANGENT | GR_FVF_NORMAL | 0x300, 0x30212, 64},
        {GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | 0x100, 0x40102, 32},
        {GR_FVF_POSITION | 0x8000, 0x802, 76},
        {GR_FVF_POSITION | 0x1100, 0x502, 52},  // the highest set bit counts the sets
        {GR_FVF_NORMAL, D3DFVF_NORMAL, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DxFvfFromGr(c.layout), c.code) << std::hex << c.layout;
        EXPECT_EQ(DxGrFvfStride(c.layout), c.stride) << std::hex << c.layout;
    }
    // A tangent frame already carries normal, tangent and bitangent in packed form, so a layout
    // that names it beside one of them is refused.
    EXPECT_DEATH(DxFvfFromGr(GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_NORMAL),
                 "!\\(grfvf & \\(GR_FVF_NORMAL \\| GR_FVF_TANGENT \\| GR_FVF_BITANGENT\\)\\)");
    // Texture sets end at bit 0x8000, the eighth, so a higher bit has no code. A group without a
    // position has none either, since its code is a blended form of the position.
    EXPECT_DEATH(DxFvfFromGr(GR_FVF_POSITION | 0x10000), "currFlag");
    EXPECT_DEATH(DxFvfFromGr(GR_FVF_GROUP), "currFlag");
}

// A layout without tangents is set by its format code alone. One with tangents needs a
// declaration, which is created at first use and then found again by its format.
TEST_F(Dx9Enum, FormatsWithTangentsGoThroughOneCachedDeclarationEach) {
    DxContext* context = CreateContextWithDevice(0);
    DxSetVertexFormat(context, 0x112);
    EXPECT_EQ(D3d9RecLog(), std::vector<std::string>{"SetFVF(0x112)"});
    D3d9RecClearLog();

    uint32_t skinned = DxFvfFromGr(GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TANGENT |
                                   GR_FVF_BITANGENT | GR_FVF_DIFFUSE | 0x200);
    uint32_t framed = DxFvfFromGr(GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | 0x100);
    DxSetVertexFormat(context, skinned);
    DxSetVertexFormat(context, framed);
    // Going back to the first format logs a set but no second create, which is what shows the
    // cache at work.
    DxSetVertexFormat(context, skinned);
    const std::vector<std::string> expected = {
        // offset:type/usage/index
        "CreateVertexDeclaration(0:2/0/0 12:4/2/0 16:2/3/0 28:4/10/0 32:2/6/0 44:2/7/0 56:1/5/0 64:1/5/1) -> decl1",
        "SetVertexDeclaration(decl1)",
        "CreateVertexDeclaration(0:2/0/0 12:4/3/0 16:4/6/0 20:4/7/0 24:1/5/0) -> decl2",
        "SetVertexDeclaration(decl2)",
        "SetVertexDeclaration(decl1)",
    };
    EXPECT_EQ(D3d9RecLog(), expected);
    const D3d9RecState* state = D3d9RecDeviceState(context->device);
    ASSERT_TRUE(state);
    // The skinned layout has eight elements: position, group, normal, colour, tangent, bitangent
    // and two texture sets. The ninth is the end marker.
    EXPECT_EQ(D3d9RecDeclElements(state->declaration).size(), 9u);

    // A declaration the device refuses sets nothing and is asked for again.
    D3d9RecClearLog();
    // The failure meets the first of the two calls below. That one logs a refused create and sets
    // nothing; the second logs a create and a set, which makes three. Remembering the failure
    // would leave the log at one.
    D3d9RecFail({"CreateVertexDeclaration", E_FAIL});
    uint32_t other = DxFvfFromGr(GR_FVF_POSITION | GR_FVF_TANGENT | 0x100);
    DxSetVertexFormat(context, other);
    DxSetVertexFormat(context, other);
    EXPECT_EQ(D3d9RecLogFiltered({"SetVertexDeclaration", "CreateVertexDeclaration"}).size(), 3u);

    EXPECT_DEATH(DxSetVertexFormat(context, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TANGENT_FRAME),
                 "!\\(fvf & D3DFVF_TANGENT_FRAME\\)");
    D3d9RecClearLog();
    // Releasing before the context goes keeps the count clear of other objects: the skinned, the
    // framed and the retried declaration make three.
    DxVertexDeclarationsRelease(context);
    EXPECT_EQ(D3d9RecLogFiltered({"Release"}).size(), 3u);
    EXPECT_FALSE(context->declarations);
    DestroyContext(0);
}

// The buffers hold the core's layout, so every element of a declaration
// must sit where the core puts its component: components go in the order of
// their bits, so a component's offset is the stride of the bits below it.
TEST_F(Dx9Enum, DeclarationsDescribeTheCoresVertexLayout) {
    DxContext* context = CreateContextWithDevice(0);
    struct Usage {
        uint8_t usage, usageIndex;
        uint32_t bit;
    };
    // Texture coordinates are missing here because several of them share one usage and are told
    // apart by their index; the loop below works out their offsets separately.
    const Usage usages[] = {
        {D3DDECLUSAGE_POSITION, 0, GR_FVF_POSITION}, {D3DDECLUSAGE_BLENDINDICES, 0, GR_FVF_GROUP},
        {D3DDECLUSAGE_NORMAL, 0, GR_FVF_NORMAL},     {D3DDECLUSAGE_COLOR, 0, GR_FVF_DIFFUSE},
        {D3DDECLUSAGE_TANGENT, 0, GR_FVF_TANGENT},   {D3DDECLUSAGE_BINORMAL, 0, GR_FVF_BITANGENT},
    };
    uint32_t checked = 0;
    // Six optional parts give 64 combinations on top of the position.
    for (uint32_t parts = 0; parts < 64; ++parts) {
        uint32_t grfvf = GR_FVF_POSITION | (parts & 1 ? GR_FVF_GROUP : 0) | (parts & 2 ? GR_FVF_NORMAL : 0) |
                         (parts & 4 ? GR_FVF_DIFFUSE : 0) | (parts & 8 ? GR_FVF_TANGENT : 0) |
                         (parts & 16 ? GR_FVF_BITANGENT : 0) | (parts & 32 ? 0x300 : 0);
        // Layouts with neither tangent nor bitangent go by format code and have no declaration to
        // look at. That drops 16 of the 64 and leaves 48 to check.
        if (!(grfvf & (GR_FVF_TANGENT | GR_FVF_BITANGENT)))
            continue;
        SCOPED_TRACE(grfvf);
        DxSetVertexFormat(context, DxFvfFromGr(grfvf));
        const D3d9RecState* state = D3d9RecDeviceState(context->device);
        ASSERT_TRUE(state);
        std::vector<D3d9VertexElement> elements = D3d9RecDeclElements(state->declaration);
        ASSERT_FALSE(elements.empty());
        uint32_t end = 0;
        for (const D3d9VertexElement& e : elements) {
            // Stream 0xFF marks the end of a declaration and describes no data.
            if (e.stream == 0xFF)
                break;
            uint32_t expected = 0;
            if (e.usage == D3DDECLUSAGE_TEXCOORD) {
                // The texture sets follow the components in the low byte, at 8 bytes a set. With
                // position and tangent, set 0 starts at 24 and set 1 at 32.
                expected = GrFvfGetStride(grfvf & 0xFF) + 8 * e.usageIndex;
            } else {
                const Usage* u = nullptr;
                for (const Usage& candidate : usages)
                    u = candidate.usage == e.usage ? &candidate : u;
                ASSERT_TRUE(u);
                // Subtracting 1 from the component's bit gives a mask of the lower bits. With
                // position and group below it, the normal lands at 12 + 4 = 16.
                expected = GrFvfGetStride(grfvf & (u->bit - 1));
            }
            EXPECT_EQ(e.offset, expected) << "usage " << (int)e.usage;
            end = e.offset + (e.type == D3DDECLTYPE_FLOAT3 ? 12 : e.type == D3DDECLTYPE_FLOAT2 ? 8 : 4);
            ++checked;
        }
        // The end of the last element has to meet the core's stride; a component missing from the
        // tail would pass the offset checks and be caught here.
        EXPECT_EQ(end, GrFvfGetStride(grfvf));
    }
    // Guards against a loop that skipped everything and so proved nothing.
    EXPECT_GT(checked, 0u);
    DestroyContext(0);
}

}  // namespace
