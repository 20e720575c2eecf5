// Driver rules: devices to vendor classes and families, and the flags that
// class, family, system version and driver version switch on.
#include <string>

#include "engine/gr/dx9/tests/dx9test.h"

namespace {

using Dx9Compat = Dx9Test;

// Packs the four parts of a driver version into 16 bits each, highest first, so whole versions
// compare as plain integers. Driver(6, 14, 10, 5670) is 0x0006000E000A1626 and sorts above any
// version that begins with 4.13.
constexpr uint64_t Driver(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return a << 48 | b << 32 | c << 16 | d;
}

// The class comes from the vendor alone and the family from the device, so a known vendor with an
// unlisted device keeps its class and gets family 0, as 0x10DE with 0x0400 gives 6 and 0. Two
// vendor ids, 0x12D2 and 0x10DE, lead to the same class. An unknown vendor gives 0 for both.
TEST(Dx9CompatClassify, EveryFamilyAndTheOverlapsGoToTheirFirstRow) {
    const struct {
        uint32_t vendor, device, vendorClass, family;
    } cases[] = {
        {0x121A, 0x0003, 1, 1},  {0x121A, 0x0004, 1, 1},  {0x121A, 0x0005, 1, 2},  {0x121A, 0x0007, 1, 3},
        {0x121A, 0x0009, 1, 4},  {0x121A, 0x0006, 1, 0},  {0x3D3D, 0x1004, 2, 5},  {0x3D3D, 0x3D06, 2, 6},
        {0x3D3D, 0x0301, 2, 6},  {0x3D3D, 0x000A, 2, 7},  {0x1002, 0x4C50, 3, 8},  {0x1002, 0x4C46, 3, 9},
        {0x1002, 0x534E, 3, 9},  {0x1002, 0x4336, 3, 10}, {0x1002, 0x4337, 3, 10}, {0x1002, 0x4C5A, 3, 11},
        {0x1002, 0x4C57, 3, 12}, {0x1002, 0xCAB3, 3, 13}, {0x1002, 0x5159, 3, 13}, {0x1002, 0x5144, 3, 14},
        {0x1002, 0x5157, 3, 15}, {0x1002, 0x5150, 3, 16}, {0x1002, 0x4C6F, 3, 17}, {0x1002, 0x515B, 3, 18},
        {0x1002, 0x516D, 3, 18}, {0x1002, 0x7834, 3, 18}, {0x1002, 0x5C62, 3, 19}, {0x1002, 0x4151, 3, 20},
        {0x1002, 0x4E50, 3, 21}, {0x1002, 0x4E6A, 3, 22}, {0x1002, 0x5B74, 3, 23}, {0x1002, 0x3E54, 3, 24},
        {0x1002, 0x5568, 3, 25}, {0x1002, 0x0001, 3, 0},  {0x8086, 0x7800, 4, 26}, {0x8086, 0x712A, 4, 27},
        {0x8086, 0x1132, 4, 28}, {0x8086, 0x2562, 4, 29}, {0x8086, 0x2792, 4, 30}, {0x8086, 0x2973, 4, 31},
        {0x8086, 0x2A03, 4, 32}, {0x102B, 0x1001, 5, 33}, {0x102B, 0x0521, 5, 34}, {0x102B, 0x0525, 5, 35},
        {0x102B, 0x1525, 5, 36}, {0x102B, 0x2527, 5, 37}, {0x12D2, 0x0019, 6, 38}, {0x10DE, 0x0020, 6, 39},
        {0x10DE, 0x00A0, 6, 40}, {0x10DE, 0x0105, 6, 41}, {0x10DE, 0x0172, 6, 42}, {0x10DE, 0x017A, 6, 45},
        {0x10DE, 0x0201, 6, 43}, {0x10DE, 0x0285, 6, 44}, {0x10DE, 0x0342, 6, 46}, {0x10DE, 0x0322, 6, 47},
        {0x10DE, 0x0324, 6, 47}, {0x10DE, 0x0328, 6, 48}, {0x10DE, 0x0164, 6, 49}, {0x10DE, 0x0145, 6, 50},
        {0x10DE, 0x00C9, 6, 51}, {0x10DE, 0x0099, 6, 52}, {0x10DE, 0x0400, 6, 0},  {0x5333, 0x8A21, 7, 53},
        {0x5333, 0x8C11, 7, 54}, {0x5333, 0x9102, 7, 55}, {0x1039, 0x6300, 8, 56}, {0x1039, 0x6301, 8, 0},
        {0x1023, 0x9880, 9, 0},  {0x1023, 0x9800, 9, 0},  {0xABCD, 0x0001, 0, 0},
    };
    for (const auto& c : cases) {
        // 99 is not a result in the table, so the checks also show that both outputs are written
        // when nothing matches.
        uint32_t vendorClass = 99, family = 99;
        DxCompatClassify(c.vendor, c.device, &vendorClass, &family);
        EXPECT_EQ(vendorClass, c.vendorClass) << std::hex << c.vendor << ":" << c.device;
        EXPECT_EQ(family, c.family) << std::hex << c.vendor << ":" << c.device;
    }
}

// Each row puts one adapter, driver and system through detection, and the expected flags are the
// sum of the rules that apply. Neighbouring rows often differ in a single input to isolate one
// rule: for family 47, moving the driver from 5670 to 7000 drops 0x8, 0x200 and 0x400000 and
// leaves the rest. The system value has the major version in its low byte and the minor above it,
// so 0x0105 is 5.1 and 0x0A04 is 4.10. The rows with major version 4 are the ones that carry
// 0x10800.
TEST_F(Dx9Compat, FlagsFollowClassFamilySystemAndDriver) {
    const struct {
        const char* name;
        uint32_t vendor, device;
        uint64_t driver;
        uint32_t system;
        uint32_t flags, familyA, familyB;
        std::u16string vendorName;
    } cases[] = {
        {"family 47 on 5.1 in the 5664 window", 0x10DE, 0x0322, Driver(6, 14, 10, 5670), 0x0105,
         0x8 | 0x200 | 0x400000 | 0x1000000 | 0x1, 0, 1, u"nvidia"},
        {"family 47 past the window", 0x10DE, 0x0322, Driver(6, 14, 10, 7000), 0x0105, 0x1000000 | 0x1, 0, 1,
         u"nvidia"},
        {"an unlisted NVIDIA device still takes the class rules", 0x10DE, 0x0400, Driver(5, 0, 0, 0), 0,
         0x4000 | 0x800000 | 0x1000000 | 0x1, 2, 2, u"nvidia"},
        {"driver 6.0.0.0 is past rule 4's limit", 0x10DE, 0x0400, Driver(6, 0, 0, 0), 0, 0x800000 | 0x1000000 | 0x1,
         2, 2, u"nvidia"},
        {"rule 5 takes one driver only", 0x10DE, 0x0400, Driver(4, 13, 1, 1240), 0,
         0x4000 | 0x100 | 0x800000 | 0x1000000 | 0x1, 2, 2, u"nvidia"},
        {"and not the next", 0x10DE, 0x0400, Driver(4, 13, 1, 1241), 0, 0x4000 | 0x800000 | 0x1000000 | 0x1, 2, 2,
         u"nvidia"},
        {"4.10 on NVIDIA", 0x10DE, 0x0201, Driver(6, 14, 10, 7000), 0x0A04,
         0x200000 | 0x400 | 0x1 | 0x1000000 | 0x2 | 0x10800, 1, 1, u"nvidia"},
        {"6.0 on NVIDIA", 0x10DE, 0x0201, Driver(6, 14, 10, 7000), 0x0006, 0x200000 | 0x400 | 0x1 | 0x1000000 | 0x2000,
         1, 1, u"nvidia"},
        {"6.1 is no version the rules know", 0x10DE, 0x0201, Driver(6, 14, 10, 7000), 0x0106,
         0x200000 | 0x400 | 0x1 | 0x1000000, 1, 1, u"nvidia"},
        {"family 38 of the other NVIDIA vendor", 0x12D2, 0x0018, Driver(6, 14, 10, 7000), 0, 0x20 | 0x1000000 | 0x1, 0,
         0, u"nvidia"},
        {"ATI family 13 in the 6094 window", 0x1002, 0x5159, Driver(6, 14, 10, 6094), 0, 0x10 | 0x40 | 0x400000 | 0x1,
         1, 0, u"ati"},
        {"ATI family 13 past it", 0x1002, 0x5159, Driver(6, 14, 10, 6497), 0, 0x10 | 0x1, 1, 0, u"ati"},
        {"ATI family 8 on 4.0", 0x1002, 0x4C50, Driver(4, 14, 1, 512), 0x0004, 0x8000 | 0x10800 | 0x1, 2, 2, u"ati"},
        {"ATI family 18 on 4.90 below 4.14.1.512", 0x1002, 0x7834, Driver(4, 14, 1, 511), 0x5A04,
         0x20000 | 0x10800 | 0x1, 2, 2, u"ati"},
        {"ATI family 25 on the old driver line", 0x1002, 0x5568, Driver(4, 14, 10, 9137), 0, 0x400000 | 0x1, 2, 2,
         u"ati"},
        {"Intel family 29", 0x8086, 0x2562, Driver(6, 14, 10, 4000), 0, 0x80 | 0x8000000 | 0x1, 0, 0, u"intel"},
        {"Intel family 29 on 4.10", 0x8086, 0x2562, Driver(6, 14, 10, 4000), 0x0A04, 0x80 | 0x8000000 | 0x10800 | 0x1, 0,
         0, u"intel"},
        {"Intel family 30", 0x8086, 0x2582, Driver(6, 14, 10, 4000), 0, 0x80 | 0x4000040 | 0x10000000 | 0x1, 1, 1,
         u"intel"},
        {"Intel family 27", 0x8086, 0x7121, Driver(6, 14, 10, 4000), 0, 0x80 | 0x1000 | 0x8000000 | 0x1, 0, 0,
         u"intel"},
        {"Matrox", 0x102B, 0x0525, Driver(6, 14, 10, 4000), 0, 0x1, 2, 2, u"matrox"},
        {"3Dlabs", 0x3D3D, 0x000A, Driver(6, 14, 10, 4000), 0, 0x1, 2, 2, u"3dlabs"},
        {"S3 has no name", 0x5333, 0x9102, Driver(6, 14, 10, 4000), 0, 0x1, 2, 2, u""},
        {"SiS", 0x1039, 0x6300, Driver(6, 14, 10, 4000), 0x0005, 0x1, 2, 2, u"sis"},
        {"an unknown vendor", 0xABCD, 0x0001, Driver(1, 0, 0, 0), 0x0004, 0x10800 | 0x1, 2, 2, u""},
    };
    for (const auto& c : cases) {
        D3d9RecProfile profile = D3d9RecDefaultProfile();
        profile.adapters[0].identifier.vendorId = c.vendor;
        profile.adapters[0].identifier.deviceId = c.device;
        profile.adapters[0].identifier.driverVersion = c.driver;
        // The profile and the system version must be in place before Direct3D is obtained, because
        // detection reads the adapter's identifier through it.
        D3d9RecSetProfile(profile);
        IDxCompatSetSystemVersion(c.system);
        ASSERT_TRUE(DxGetDirect3D());
        DxAdapter adapter = {};
        adapter.deviceType = D3DDEVTYPE_HAL;
        // Filled with 0xFF so that leftover characters would show. The vendors without a name must
        // come out as an empty, terminated string and not as an untouched array.
        memset(adapter.vendorName, 0xFF, sizeof(adapter.vendorName));
        DxCompatDetect(&adapter);
        EXPECT_EQ(adapter.compatFlags, c.flags) << c.name << std::hex << " got 0x" << adapter.compatFlags;
        EXPECT_EQ(adapter.familyA, c.familyA) << c.name;
        EXPECT_EQ(adapter.familyB, c.familyB) << c.name;
        EXPECT_EQ(std::u16string(adapter.vendorName), c.vendorName) << c.name;
        EXPECT_EQ(adapter.vendorId, c.vendor);
        EXPECT_EQ(adapter.deviceId, c.device);
        // Drops the binding so that the next row starts over with its own profile instead of the
        // Direct3D object made for this one.
        IDxBindingShutdown();
    }
}

// An adapter of another device type gets the neutral result: no flags, and 2 for both family
// values, as unlisted devices get. The 0x1234 set beforehand shows that old flags are cleared and
// not merely left alone.
TEST_F(Dx9Compat, OnlyHalAdaptersAreClassified) {
    ASSERT_TRUE(DxGetDirect3D());
    // Obtaining Direct3D may itself be recorded, so the log is emptied afterwards; whatever it
    // holds at the end would come from the detection.
    D3d9RecClearLog();
    DxAdapter adapter = {};
    adapter.deviceType = D3DDEVTYPE_REF;
    adapter.compatFlags = 0x1234;
    DxCompatDetect(&adapter);
    EXPECT_EQ(adapter.compatFlags, 0u);
    EXPECT_EQ(adapter.familyA, 2u);
    EXPECT_EQ(adapter.familyB, 2u);
    EXPECT_TRUE(D3d9RecLog().empty()) << "no identifier is read";
}

}  // namespace

namespace {

// The OpenGL device translates pixel programs: its adapter offers pixel
// and vertex shaders as its caps give them, as any other driver's does.
TEST_F(Dx9Compat, TheOpenGlDeviceOffersThePixelShadersItsCapsGive) {
    const struct {
        const char* driver;
        uint32_t pixelShader;
        bool vertexShaders, pixelShaders;
    } cases[] = {
        {"gl", D3d9PsVersion(2, 0), true, true},
        {"gl", D3d9PsVersion(1, 1), true, true},
        {"gl", 0, false, false},
        {"recording", D3d9PsVersion(1, 1), true, true},
        {"recording", 0, false, false},
    };
    for (const auto& c : cases) {
        D3d9RecProfile profile = D3d9RecDefaultProfile();
        strcpy(profile.adapters[0].identifier.driver, c.driver);
        profile.adapters[0].caps.pixelShaderVersion = c.pixelShader;
        D3d9RecSetProfile(profile);
        DxAdapter adapter = {};
        // The library is loaded by hand before the adapter is copied, and shut down at the end of
        // the row so that the next profile is read afresh.
        ASSERT_TRUE(DxLoadLibrary());
        ASSERT_TRUE(DxAdapterCopy(0, &adapter));
        EXPECT_EQ((adapter.devCaps & DX_CAPS_VERTEX_SHADERS) != 0, c.vertexShaders) << c.driver;
        EXPECT_EQ((adapter.devCaps & DX_CAPS_VERTEX_CONSTANTS) != 0, c.vertexShaders) << c.driver;
        EXPECT_EQ((adapter.devCaps & DX_CAPS_PIXEL_SHADER_11) != 0, c.pixelShaders) << c.driver;
        IDxBindingShutdown();
    }
}

}  // namespace
