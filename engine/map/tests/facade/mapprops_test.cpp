// The map's props with real model files (engine/model/tests/mdlinstfiles.py):
// models made on first sight and dressed, the grid re-linked with the
// model's radius, layer rays and altitudes, and no fading for models whose
// file says they never fade.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gr/grtex.h"
#include "engine/map/map.h"
#include "engine/map/mapoverlay.h"
#include "engine/map/mapquery.h"
#include "engine/map/mapwater.h"
#include "engine/map/props/propsint.h"
#include "engine/map/props/tests/propstestdata.h"
#include "engine/map/tests/maptest.h"
#include "engine/model/mdlinst.h"

namespace {

class MapPropsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "map_props_files-" + std::to_string(getpid());
        std::filesystem::create_directories(s_folder);
        const std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                                    "/engine/model/tests/mdlinstfiles.py' '" + TQ_SOURCE_DIR + "' '" + s_folder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    void TearDown() override { ModelShutdown(); }

    // The map's props: parent.mdl (collision layers) at (-30, 700), scaled
    // 2, and drawn.mdl always visible far away.
    void Place(TestMap* t) {
        const std::string parent = s_folder + "/parent.mdl", drawn = s_folder + "/drawn.mdl";
        m_names = NameBlock({std::u16string(parent.begin(), parent.end()), std::u16string(drawn.begin(), drawn.end())});
        BloatedProp a;
        a.position[0] = -30;
        a.position[1] = 700;
        a.scale = 2.0f;
        BloatedProp b;
        b.name = 1;
        b.position[0] = 2500;
        b.position[1] = 2500;
        b.flags = PROP_FLAG_ALWAYS_VISIBLE;
        BloatedExtras x;
        x.ids = {{31, 0}};
        const std::vector<uint8_t> bytes = BloatedProps({a, b}, x);
        PropsDestroy(t->map.props);
        t->map.props = PropsImport(t->map.params, (uint32_t)bytes.size(), bytes.data(), m_names.c_str(), 0);
        ASSERT_TRUE(t->map.props);
    }

    static inline std::string s_folder;
    std::u16string m_names;
};

TEST_F(MapPropsTest, ModelsAreMadeOnFirstSightAndDressed) {
    TestMap t;
    Place(&t);
    Props* props = t.map.props;
    EXPECT_EQ(PropsGetModelName(props, 0), nullptr);
    // Before its model loads the prop is linked with a radius of 200,
    // across the cell edge at x = 0.
    Prop* prop = props->propArray[0].get();
    EXPECT_EQ(prop->grid.m_cellRect.x1 - prop->grid.m_cellRect.x0, 2);
    MapUpdate(0.1f, {0, -300, -300}, {0, 0, 0}, {0, 0, -1}, nullptr);
    std::vector<HGrModel> models;
    MapRender(0.1f, &models, nullptr, nullptr, nullptr);
    ASSERT_NE(PropsGetModelName(props, 0), nullptr);
    ASSERT_NE(PropsGetModelName(props, 1), nullptr);
    EXPECT_FALSE(models.empty());
    // The bounds come from cylinder slot 0 of the file, read once.
    EXPECT_EQ(prop->modelData->radius, 12.0f);
    EXPECT_EQ(prop->modelData->height, 80.0f);
    EXPECT_TRUE(prop->modelData->flags & PROP_MODEL_BOUNDS_READ);
    // The grid now holds the prop by its model's radius times its scale, 24.
    EXPECT_EQ(prop->grid.m_cellRect.x1 - prop->grid.m_cellRect.x0, 1);
    // Each prop's models are on the list once, the always-visible one too.
    std::vector<uint32_t> visible;
    PropsGetVisible(props, 0, &visible);
    EXPECT_EQ(visible, (std::vector<uint32_t>{0, 1}));
    // Beside the water under the viewer.
    std::erase(models, t.map.water->model);
    EXPECT_EQ(models.size(), (size_t)(props->propArray[0]->grCount + props->propArray[1]->grCount));
    // The id's prop is never replaced by an impostor.
    EXPECT_TRUE(std::isinf(ModelGetImpostorDistance(prop->model)));
    HModel model = PropsGetModel(props, 0);
    EXPECT_EQ(model, prop->model ? model : nullptr);
    HandleClose(model);
}

TEST_F(MapPropsTest, ModelsTheirFileKeepsFromFadingStayOpaque) {
    TestMap t;
    Place(&t);
    Props* props = t.map.props;
    // The eye looks through the prop at its target for three seconds.
    for (int frame = 0; frame < 30; ++frame) {
        MapUpdate(0.1f, {-30, 400, -40}, {-30, 1000, -40}, {0, 0, -1}, nullptr);
        std::vector<HGrModel> models;
        MapRender(0.1f, &models, nullptr, nullptr, nullptr);
    }
    // The world's test files carry file flag 0x40.
    ASSERT_TRUE(props->propArray[0]->modelData->flags & PROP_MODEL_NEVER_FADES);
    float opacity, delay;
    PropsGetFade(props, 0, &opacity, &delay);
    EXPECT_EQ(opacity, 1.0f);
    EXPECT_EQ(delay, PROP_FADE_DELAY);
}

TEST_F(MapPropsTest, LayerRaysAndAltitudesReachTheModels) {
    TestMap t;
    Place(&t);
    Props* props = t.map.props;
    MapUpdate(0.1f, {0, -300, -300}, {0, 0, 0}, {0, 0, -1}, nullptr);
    std::vector<HGrModel> models;
    MapRender(0.1f, &models, nullptr, nullptr, nullptr);
    // parent.mdl's collision layers, doubled by the prop's scale: a square
    // 400 wide at depth 0 around the prop, and one at depth -200 over
    // x + 400 .. x + 600.
    struct Case {
        float x;
        bool hit;
        uint32_t layer;
        float distance;
    } cases[] = {{120, true, 1, 500}, {-30 + 450, true, 2, 300}, {970, false, 0, 1000}};
    for (const Case& c : cases) {
        float distance = 1000.0f;
        uint32_t index = 9, layer = 9;
        EXPECT_EQ(PropsIntersectLayers(props, {c.x, 700, -500}, {0, 0, 1}, &distance, &index, &layer) != 0, c.hit)
            << c.x;
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(layer, c.layer) << c.x;
        EXPECT_NEAR(distance, c.distance, 1.0f) << c.x;
    }
    float altitude = 5;
    EXPECT_TRUE(PropsQueryAltitude(props, 0, 0, {120, 700, -10}, 1, &altitude));
    EXPECT_NEAR(altitude, 0.0f, 0.01f);
}

TEST_F(MapPropsTest, TheSurfaceClassOfAPropPlaneComesFromItsModelsFlags) {
    // File flags beside the class: 0x100 before 0x10 before 0x80.
    struct Case {
        const char* file;
        uint32_t expected;
    } const cases[] = {{"surface-110.mdl", 28}, {"surface-10.mdl", 40}, {"surface-80.mdl", 12},
                       {"surface-90.mdl", 40}, {"drawn.mdl", 0}};
    TestMap t;
    std::vector<std::u16string> names;
    std::vector<BloatedProp> placed;
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const std::string path = s_folder + "/" + cases[i].file;
        names.emplace_back(path.begin(), path.end());
        BloatedProp p;
        p.name = i;
        p.position[0] = 200.0f * (float)i;
        p.position[1] = 700;
        p.flags = PROP_FLAG_ALWAYS_VISIBLE;
        placed.push_back(p);
    }
    m_names = NameBlock(names);
    const std::vector<uint8_t> bytes = BloatedProps(placed, BloatedExtras());
    PropsDestroy(t.map.props);
    t.map.props = PropsImport(t.map.params, (uint32_t)bytes.size(), bytes.data(), m_names.c_str(), 0);
    ASSERT_TRUE(t.map.props);
    MapUpdate(0.1f, {0, -300, -300}, {0, 0, 0}, {0, 0, -1}, nullptr);
    std::vector<HGrModel> models;
    MapRender(0.1f, &models, nullptr, nullptr, nullptr);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].file);
        ASSERT_NE(PropsGetModelName(t.map.props, i), nullptr);
        const uint32_t plane = PathTestMapAddLayer(i);
        PathTestMapInstall();
        EXPECT_EQ(MapQuerySurfaceFlags({200.0f * (float)i, 700, (int32_t)plane, 0}), cases[i].expected);
    }
}

TEST_F(MapPropsTest, OverlaysOnAPropLieOnItsLayer) {
    TestMap t;
    Place(&t);
    MapUpdate(0.1f, {0, -300, -300}, {0, 0, 0}, {0, 0, -1}, nullptr);
    std::vector<HGrModel> bare;
    MapRender(0.1f, &bare, nullptr, nullptr, nullptr);
    // The prop's first layer (the path maps' layer 0, the model's 1): where
    // characters stand on it.
    const uint32_t plane = PathTestMapAddLayer(0);
    PathTestMapInstall();
    const Coord2u size = {8, 8};
    HGrTexture texture = GrTextureCreateRenderTarget(&size, 1);
    HMapOverlay o = MapOverlayCreateSized(30, 1, &texture, nullptr);
    const float turn[2] = {0, 1};
    struct Case {
        int32_t plane;
        size_t extra;
    } cases[] = {{(int32_t)plane, 1}, {0, 0}, {99, 0}, {(int32_t)plane, 1}};
    for (const Case& c : cases) {
        // An unknown plane is the ground, which hands out nothing yet.
        MapOverlayUpdate(o, {120, 700, c.plane, 0}, turn);
        std::vector<HGrModel> models;
        MapRender(0.1f, &models, nullptr, nullptr, nullptr);
        EXPECT_EQ(models.size(), bare.size() + c.extra) << c.plane;
    }
    HandleClose(o);
    HandleClose(texture);
}

}  // namespace
