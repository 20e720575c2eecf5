// Level-0 ground cover: a small meadow of grass and flowers whose cluster
// models are absent (each draws its white quad), merged per 4 x 4 block of
// cells into one graphics model over a shared atlas, drawn where the
// visibility map sees it, faded with distance and closed with its block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/gridint.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/grtransform.h"
#include "engine/map/maplater.h"
#include "engine/map/mapvis.h"
#include "engine/map/zones/tests/zonestestdata.h"
#include "engine/map/zones/zonesint.h"
#include "engine/model/model.h"
#include "tests/support/testarchive.h"
#include "tests/support/testpython.h"

namespace {

struct Vertex {
    float x, y, z, u, v;
};

// The merged geometry of a cluster as position and first coordinate set.
std::vector<Vertex> ClusterVertices(HGrModel model) {
    CIGrModel* m = IGrModelFromHandle(model);
    EXPECT_EQ(m->m_submodel.Count(), 1u);
    const CIGrGeoset* geoset = m->m_submodel[0].geoset;
    uint32_t count = 0, fvf = 0;
    const void* source = nullptr;
    IGrGeosetGetVertexData(geoset->GetId(), &count, &source, &fvf);
    std::vector<Vertex> out(count);
    GrFvfConvertVertices(out.data(), GR_FVF_POSITION | GR_FVF_TEXCOORD0, source, fvf, count, nullptr);
    return out;
}

struct Meadow {
    Zones* zones = nullptr;
    Coord3f eye = {0.0f, 0.0f, -100.0f};  // up is -z

    // Grass 16 x 16 (code 2) and flowers 8 x 8 (code 0), low nibble first,
    // unless other models and codes are given.
    explicit Meadow(std::vector<std::u16string> models = {u"absent-grass.mdl", u"Absent-Flower.mdl"},
                    uint8_t codes = 0x02) {
        GrTransformStacksInit();
        ZonesTestChunk chunk;
        ZonesTestDef def;
        def.id = 1;
        ZonesTestLayer grass;  // radius 8: level 0
        grass.chance = {0.5f, 1.0f};
        grass.flags = {0, 0};
        def.layers = {grass};
        chunk.defs = {def};
        chunk.clusterNames = {0, 1};
        chunk.clusterCodes = {codes};
        ZonesTestZone zone;
        zone.vertices = ZonesTestSquare(-1500, -1500, 1500, 1500);
        zone.height = 65535;
        chunk.zones = {zone};
        const std::vector<uint8_t> stripped = ZonesTestStripped(chunk);
        TArray<uint8_t> bloated;
        EXPECT_TRUE(ZonesBloat(ZonesTestParams(), 0, (uint32_t)stripped.size(), stripped.data(), &bloated));
        const std::u16string names = ZonesTestNames(models);
        ZonesSetDetailScale(1);
        zones = ZonesImport(ZonesTestParams(), 0, bloated.Count(), bloated.begin(), names.c_str());
        MapVisReset();
        Look(eye);
    }
    ~Meadow() {
        if (zones)
            ZonesDestroy(zones);
        MapVisReset();
        ModelShutdown();
    }
    void Look(const Coord3f& at) {
        eye = at;
        const float half = 3072.0f;
        auto flat = [](void*, int32_t, int32_t, int32_t w, int32_t h, float* out) {
            std::fill(out, out + w * h, 0.0f);
        };
        const MapVisSource source{-half, -half, half, half, flat, nullptr, nullptr};
        uint32_t changed = 0, water = 0;
        MapVisCompute(source, eye, -1000.0f, nullptr, &changed, &water);
        ZonesUpdate(zones, eye, Coord3f{eye.x + 300.0f, eye.y, 0.0f});
    }
    // The level-0 placements of the block starting at cell (bx, by).
    std::vector<const ZoneProp*> BlockProps(int32_t bx, int32_t by) const {
        std::vector<const ZoneProp*> out;
        for (int32_t cy = by; cy < by + 4; ++cy)
            for (int32_t cx = bx; cx < bx + 4; ++cx)
                if (const ZoneCellSlot* slot = ZoneFindSlot(zones, 0, cx, cy))
                    for (const ZoneProp& p : slot->props)
                        out.push_back(&p);
        return out;
    }
};

}  // namespace

// One atlas holds both textures apart; each block with level-0 placements
// has one model of a white quad per placement, standing on the placement
// and showing its variant's rectangle of the atlas; empty blocks have none.
TEST(ZonesClusterBuild, EachBlockMergesItsPlacementsOverTheAtlas) {
    Meadow meadow;
    Zones* zones = meadow.zones;
    ASSERT_NE(zones, nullptr);
    ASSERT_NE(zones->clusterAtlas, nullptr);
    ASSERT_EQ(zones->clusterTable.size(), 3u);
    // Grass 16 x 16 and flowers 8 x 8 pack into 32 x 16.
    const ZoneClusterEntry& grass = zones->clusterTable[1];
    const ZoneClusterEntry& flower = zones->clusterTable[2];
    EXPECT_EQ(grass.sx, 0.5f);
    EXPECT_EQ(grass.sy, 1.0f);
    EXPECT_EQ(flower.sx, 0.25f);
    EXPECT_EQ(flower.sy, 0.5f);
    for (const ZoneClusterEntry* e : {&grass, &flower}) {
        EXPECT_GE(e->ax, 0.0f);
        EXPECT_GE(e->ay, 0.0f);
        EXPECT_LE(e->ax + e->sx, 1.0f);
        EXPECT_LE(e->ay + e->sy, 1.0f);
    }
    const bool apart = grass.ax + grass.sx <= flower.ax || flower.ax + flower.sx <= grass.ax ||
                       grass.ay + grass.sy <= flower.ay || flower.ay + flower.sy <= grass.ay;
    EXPECT_TRUE(apart);

    const ZoneLevelCells& cells = zones->levels[0];
    ASSERT_FALSE(cells.active.Empty());
    size_t withModel = 0, empty = 0;
    for (int32_t by = cells.y1 - 4; by + 4 > cells.active.y0; by -= 4) {
        for (int32_t bx = cells.x0; bx < cells.active.x1; bx += 4) {
            if (bx + 4 <= cells.active.x0 || by >= cells.active.y1)
                continue;
            const std::vector<const ZoneProp*> props = meadow.BlockProps(bx, by);
            auto found = zones->clusters.find(((uint64_t)(uint32_t)bx << 32) | (uint32_t)by);
            if (props.empty()) {
                EXPECT_TRUE(found == zones->clusters.end()) << bx << ", " << by;
                ++empty;
                continue;
            }
            ASSERT_TRUE(found != zones->clusters.end()) << bx << ", " << by;
            const ZoneCluster& cluster = found->second;
            ASSERT_NE(cluster.model, nullptr);
            ++withModel;
            EXPECT_EQ(cluster.center.x, bx * 96.0f + 192.0f);
            EXPECT_EQ(cluster.center.y, by * 96.0f + 192.0f);
            CIGrModel* model = IGrModelFromHandle(cluster.model);
            EXPECT_EQ(model->m_layer, 8u);
            EXPECT_EQ(model->m_submodel[0].color, 0xFFFFFFFFu);
            const std::vector<Vertex> v = ClusterVertices(cluster.model);
            ASSERT_EQ(v.size(), 4 * props.size());
            // Each quad's foot is the middle of its first two corners; it
            // stands on a placement whose variant names its atlas rectangle.
            std::multiset<std::pair<float, float>> feet;
            for (const ZoneProp* p : props)
                feet.insert({p->position.x, p->position.y});
            for (size_t q = 0; q < props.size(); ++q) {
                const Vertex* c = &v[4 * q];
                std::pair<float, float> foot{(c[0].x + c[1].x) / 2, (c[0].y + c[1].y) / 2};
                auto at = std::find_if(feet.begin(), feet.end(), [&](const auto& f) {
                    return std::fabs(f.first - foot.first) < 1e-2f && std::fabs(f.second - foot.second) < 1e-2f;
                });
                ASSERT_TRUE(at != feet.end()) << foot.first << ", " << foot.second;
                feet.erase(at);
                // It stands up from the ground (up is -z), 72 high.
                EXPECT_NEAR(c[2].z, c[0].z - 72.0f, 1e-3f);
                EXPECT_NEAR(c[3].z, c[1].z - 72.0f, 1e-3f);
                float u0 = 1, u1 = 0, v0 = 1, v1 = 0;
                for (int k = 0; k < 4; ++k) {
                    u0 = std::min(u0, c[k].u), u1 = std::max(u1, c[k].u);
                    v0 = std::min(v0, c[k].v), v1 = std::max(v1, c[k].v);
                }
                const bool isGrass = u0 == grass.ax && u1 == grass.ax + grass.sx && v0 == grass.ay &&
                                     v1 == grass.ay + grass.sy;
                const bool isFlower = u0 == flower.ax && u1 == flower.ax + flower.sx && v0 == flower.ay &&
                                      v1 == flower.ay + flower.sy;
                EXPECT_TRUE(isGrass || isFlower) << u0 << " " << u1 << " " << v0 << " " << v1;
            }
        }
    }
    EXPECT_GT(withModel, 20u);
    EXPECT_GT(empty, 0u);  // the zone ends inside the window
    EXPECT_EQ(zones->clusters.size(), withModel);
}

// Drawn clusters are those the visibility map sees; their alpha follows
// the eye's distance to the block's centre and a cluster at 0 is not drawn.
TEST(ZonesClusterBuild, RenderFadesClustersWithTheEyesDistance) {
    Meadow meadow;
    Zones* zones = meadow.zones;
    ASSERT_NE(zones, nullptr);
    ASSERT_FALSE(zones->clusterNormal.empty());
    EXPECT_EQ(zones->clusterNormal.size(), zones->clusters.size());  // all seen from above
    std::vector<HGrModel> models;
    ZonesRender(zones, 0, 0.1f, 1.0f, 1, &models);
    EXPECT_EQ(models.size(), zones->clusterNormal.size());
    std::vector<HGrModel> mirrored;
    ZonesRender(zones, 1, 0.1f, 1.0f, 1, &mirrored);
    EXPECT_EQ(mirrored.size(), zones->clusterReflect.size());

    ZoneCluster* cluster = zones->clusterNormal.front();
    struct Row {
        float distance;
        uint32_t alpha;  // within 3 (the fast square root)
        bool drawn;
    };
    const Row rows[] = {{0.0f, 255, true},    {1440.0f, 255, true}, {1824.0f, 128, true},
                        {2100.0f, 36, true},  {2208.0f, 0, false},  {5000.0f, 0, false},
                        {100.0f, 255, true}};
    for (const Row& row : rows) {
        // The lists stay; only the distance changes.
        zones->eye = {cluster->center.x + row.distance, cluster->center.y, meadow.eye.z};
        models.clear();
        ZonesRender(zones, 0, 0.1f, 1.0f, 2, &models);
        const uint32_t color = IGrModelFromHandle(cluster->model)->m_submodel[0].color;
        EXPECT_NEAR((double)(color >> 24), (double)row.alpha, 3.0) << row.distance;
        EXPECT_EQ(color & 0xFFFFFFu, 0xFFFFFFu);
        EXPECT_EQ(cluster->fade, color >> 24);
        const bool drawn = std::find(models.begin(), models.end(), cluster->model) != models.end();
        EXPECT_EQ(drawn, row.drawn) << row.distance;
    }
}

// Clusters of blocks the window leaves are closed, those it reaches built;
// closing the zones closes every model, geometry set and the atlas.
TEST(ZonesClusterBuild, LeavingBlocksAndReleaseCloseEverything) {
    const uint32_t texturesBefore = IGrTextureGetDataCount();
    std::vector<std::pair<uint32_t, uint32_t>> ids;  // type, id
    auto record = [&](const CIGrIdObject* o) { ids.emplace_back(o->GetType(), o->GetId()); };
    {
        Meadow meadow;
        Zones* zones = meadow.zones;
        ASSERT_NE(zones, nullptr);
        std::map<uint64_t, HGrModel> before;
        for (auto& [key, c] : zones->clusters) {
            before[key] = c.model;
            record(IGrModelFromHandle(c.model));
            record(IGrModelFromHandle(c.model)->m_submodel[0].geoset);
        }
        ASSERT_FALSE(before.empty());
        // Six blocks east, half the window: the western blocks leave.
        meadow.Look({6 * 384.0f, 0.0f, -100.0f});
        size_t kept = 0;
        for (const auto& [key, model] : before) {
            auto found = zones->clusters.find(key);
            if (found != zones->clusters.end()) {
                EXPECT_EQ(found->second.model, model);  // untouched
                ++kept;
            }
        }
        EXPECT_GT(kept, 0u);
        EXPECT_LT(kept, before.size());
        for (size_t i = 0; i < ids.size(); i += 2) {
            bool stays = false;
            for (const auto& [key, c] : zones->clusters)
                stays |= IGrModelFromHandle(c.model)->GetId() == ids[i].second;
            EXPECT_EQ(IGrIdIsLive(ids[i].first, ids[i].second), stays);
        }
        for (auto& [key, c] : zones->clusters) {
            record(IGrModelFromHandle(c.model));
            record(IGrModelFromHandle(c.model)->m_submodel[0].geoset);
        }
        for (size_t e = 1; e < zones->clusterTable.size(); ++e)
            record(IGrGeosetFromHandle(zones->clusterTable[e].geoset));
        EXPECT_GT(IGrTextureGetDataCount(), texturesBefore);
        ZonesDestroy(zones);
        meadow.zones = nullptr;
    }
    for (const auto& [type, id] : ids)
        EXPECT_FALSE(IGrIdIsLive(type, id)) << id;
    EXPECT_EQ(IGrTextureGetDataCount(), texturesBefore);
}

namespace {

// A file of the world: its archive path and bytes.
struct WorldFile {
    std::u16string path;
    std::vector<uint8_t> bytes;
};

// The world's grass and flower models, the leaf texture they show, and
// their size codes in the world's zones chunk (grass in the low nibble).
bool WorldCover(std::vector<WorldFile>* files, uint8_t* codes) {
    const std::string out = testing::TempDir() + "zones_cover-" + std::to_string(getpid());
    const char* script =
        "import struct, sys\n"
        "from worldlib import amet, models, plantsworld, textures, zonesworld\n"
        "writers = {m[0]: w for m, (_, _, w, _) in zip(plantsworld.MODELS, plantsworld.content())}\n"
        "code = dict((zonesworld.NAMES[i], c) for i, c in zonesworld.CLUSTERS)\n"
        "leaf = [w for b, _, w in textures.writers() if b == amet.LEAF][0]\n"
        "out = bytearray([code[\"grass.mdl\"] | code[\"flower.mdl\"] << 4])\n"
        "files = [(plantsworld.NAMES[zonesworld.NAMES.index(n)], writers[n]()) for n in (\"grass.mdl\", \"flower.mdl\")]\n"
        "files.append((models.archive_path(amet.LEAF), leaf()))\n"
        "for path, data in files:\n"
        "    out += struct.pack(\"<I\", len(path)) + path.encode(\"utf-16-le\") + struct.pack(\"<I\", len(data)) + data\n"
        "open(sys.argv[1], \"wb\").write(out)\n";
    const std::string command = std::string("cd '") + TQ_SOURCE_DIR + "/tools' && " + TestPython() + " -c '" +
                                script + "' '" + out + "'";
    if (std::system(command.c_str()) != 0)
        return false;
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(out);
    ByteReader r(bytes.data(), bytes.size());
    *codes = r.U8();
    while (r.Ok() && r.Remaining()) {
        WorldFile f;
        f.path.resize(r.U32());
        for (char16_t& c : f.path)
            c = (char16_t)r.U16();
        f.bytes.resize(r.U32());
        for (uint8_t& b : f.bytes)
            b = r.U8();
        files->push_back(std::move(f));
    }
    return r.Ok() && files->size() == 3;
}

void WriteArchiveFile(HArchive archive, const WorldFile& f) {
    int error = 0;
    HFile file = FileOpenArchive(archive, FileIdFromName(f.path.c_str()), 0, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    FileWrite(file, f.bytes.data(), (uint32_t)f.bytes.size());
    HandleClose(file);
}

}  // namespace

// In the client the leaf texture is still on its way when the zones build
// the atlas: the atlas waits for it (no placeholder pixels are copied) and
// takes the leaf whole once it arrives, at the size the world's chunk gives.
TEST(ZonesClusterBuild, TheAtlasTakesTheWorldsLeafTextureWhenItArrives) {
    std::vector<WorldFile> files;
    uint8_t codes = 0;
    ASSERT_TRUE(WorldCover(&files, &codes));
    static const FileArchiveApi api = TestArchiveApi();
    FileSetArchiveApi(&api);
    HArchive archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(archive);
    ArchiveSetDefault(archive);
    WriteArchiveFile(archive, files[0]);
    WriteArchiveFile(archive, files[1]);
    {
        Meadow meadow({files[0].path, files[1].path}, codes);
        Zones* zones = meadow.zones;
        ASSERT_NE(zones, nullptr);
        ASSERT_NE(zones->clusterAtlas, nullptr);
        // Both plants show the one leaf texture: the real models, not quads.
        ASSERT_EQ(zones->clusterTable.size(), 3u);
        for (size_t e = 1; e < 3; ++e) {
            EXPECT_EQ(zones->clusterTable[e].sx, 1.0f) << e;
            EXPECT_EQ(zones->clusterTable[e].sy, 1.0f) << e;
            EXPECT_NE(zones->clusterTable[e].flags, 0u) << e;
        }
        auto* atlas = static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(zones->clusterAtlas)->m_data);
        EXPECT_TRUE(atlas->m_modHead);  // the copy waits
        EXPECT_FALSE(atlas->m_bits);
        WriteArchiveFile(archive, files[2]);
        for (int frame = 0; frame < 200 && atlas->m_modHead; ++frame)
            GrTextureEndFrame();
        ASSERT_FALSE(atlas->m_modHead);
        ASSERT_TRUE(atlas->m_bits);
        // The leaf is 128 x 128 and its outer ring of blocks is clear: the
        // atlas shows it whole, not a corner of it nor a white stand-in.
        ASSERT_EQ(atlas->m_dims.x, 128u);
        ASSERT_EQ(atlas->m_dims.y, 128u);
        auto alpha = [&](uint32_t bx, uint32_t by) {
            const uint8_t* block = atlas->m_bits[0] + ((size_t)by * 32 + bx) * 16;
            return std::vector<uint8_t>(block, block + 8);
        };
        const std::vector<uint8_t> clear(8, 0), opaque(8, 0xFF);
        for (uint32_t k : {0u, 5u, 31u}) {
            EXPECT_EQ(alpha(k, 0), clear) << k;
            EXPECT_EQ(alpha(0, k), clear) << k;
            EXPECT_EQ(alpha(k, 31), clear) << k;
            EXPECT_EQ(alpha(31, k), clear) << k;
        }
        EXPECT_EQ(alpha(1, 1), opaque);
        EXPECT_EQ(alpha(16, 3), opaque);
        EXPECT_EQ(alpha(30, 30), opaque);
    }
    HandleClose(archive);
    FileSetArchiveApi(nullptr);
}
