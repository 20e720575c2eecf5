// The facade's calls of the cube map and the occluders on the stand-in map:
// the cube textures and the development-only display.
#include <gtest/gtest.h>

#include "engine/map/cubemap/cubemap.h"
#include "engine/map/map.h"
#include "engine/map/tests/maptest.h"
#include "tests/support/testlog.h"

namespace {

class MapObjFacade : public ::testing::Test {
protected:
    void SetUp() override { ResetStandIns(); }
    void TearDown() override { ResetStandIns(); }
};

TEST_F(MapObjFacade, CubeTexturesAndTheOccluderDisplay) {
    TestMap t;
    EXPECT_EQ(MapGetCubeTexture({0, 0, 0}), nullptr);  // no cube map
    t.map.cubeMap = CubeMapCreate();
    HGrTextureCube grey = MapGetCubeTexture({0, 0, 0});
    EXPECT_TRUE(grey);
    EXPECT_EQ(MapGetCubeTexture({900, 0, -5}), grey);
    EXPECT_EQ(MapGetGlobalCubeTexture(1), nullptr);
    CubeMapDestroy(t.map.cubeMap);
    t.map.cubeMap = nullptr;

    LogCapture log;
    MapShowOccluders();
    EXPECT_TRUE(LogCapture::Has("0:Occlusion plane rendering is only enabled for Dev. build versions."));
}

}  // namespace
