// Ground-cover clusters: the cluster model table and its texture atlas, the
// merged model of each 4 x 4 block of level-0 cells, which blocks are drawn
// and how far they fade.
#include <algorithm>
#include <array>
#include <string>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapvis.h"
#include "engine/map/zones/zonesint.h"
#include "engine/model/mdlcluster.h"

namespace {

// Cells along one side of a cluster block, so 384 units at 96 units a cell. ZoneClusterGather and
// the tile helpers write the same 4 out as a literal; changing it here alone would make them
// disagree on which cells a block holds.
constexpr int32_t BLOCK = 4;
constexpr uint32_t CLUSTER_LAYER = 8;
// ZoneMapCollectClusters takes this off the visibility block it is given, then multiplies by 8, so
// that block's first cell lands at column 96 and row 96 of the bit maps.
constexpr int32_t VIEWER_BLOCK = 12;
// Merged with the instance's origin in set 2 (set 1 cleared) for the
// tile-blend program.
constexpr uint32_t TILE_TEXCOORD_MODES = 0x120;
// A missing model stands as a white quad 36 wide and 72 high.
constexpr float QUAD_HALF_WIDTH = 18.0f;
constexpr float QUAD_HEIGHT = 72.0f;

// Folds only ASCII capitals. The loop stops at the first terminator of either string, and the last
// comparison holds only if both ended there, so "Fern" equals "FERN" but "fern" does not equal
// "fern2".
bool SameName(const char16_t* a, const char16_t* b) {
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? (char16_t)(c - u'A' + u'a') : c; };
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b))
            return false;
    return *a == *b;
}

// by goes through uint32_t first, because a negative value widened directly would fill the upper
// half with ones and wipe out bx. Block (1, -4) gives 0x00000001FFFFFFFC.
uint64_t BlockKey(int32_t bx, int32_t by) {
    return ((uint64_t)(uint32_t)bx << 32) | (uint32_t)by;
}

// The first cell of the block holding cell (cx, cy): blocks are counted from
// the map's left and top edges, as the visibility map's 384-unit cells are.
void BlockOf(const ZoneLevelCells& cells, int32_t cx, int32_t cy, int32_t* bx, int32_t* by) {
    *bx = cells.x0 + (cx - cells.x0) / BLOCK * BLOCK;
    *by = cells.y1 - ((cells.y1 - 1 - cy) / BLOCK + 1) * BLOCK;
}

// Rectangles that miss the block can come out with all sorts of inverted bounds. They are all
// turned into the default rectangle, so two empty overlaps compare equal.
ZoneCellRect Clip(const ZoneCellRect& r, int32_t bx, int32_t by) {
    ZoneCellRect c{std::max(r.x0, bx), std::max(r.y0, by), std::min(r.x1, bx + BLOCK), std::min(r.y1, by + BLOCK)};
    return c.Empty() ? ZoneCellRect{} : c;
}

HGrGeoset PlaceholderQuad() {
    // The layout must match the format flags given to GrGeosetCreate: three position floats, then
    // one texture coordinate pair.
    struct Vertex {
        float x, y, z, u, v;
    };
    // Up is -z, as in the plants' own model files.
    const Vertex vertices[4] = {{-QUAD_HALF_WIDTH, 0.0f, 0.0f, 0.0f, 1.0f},
                                {QUAD_HALF_WIDTH, 0.0f, 0.0f, 1.0f, 1.0f},
                                {QUAD_HALF_WIDTH, 0.0f, -QUAD_HEIGHT, 1.0f, 0.0f},
                                {-QUAD_HALF_WIDTH, 0.0f, -QUAD_HEIGHT, 0.0f, 0.0f}};
    // Two triangles that share the diagonal from vertex 0 to vertex 2.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
}

// DXT3 blocks of opaque white.
HGrTexture PlaceholderTexture(Coord2u size) {
    // Each 4 x 4 texel block takes 16 bytes, so an 8 x 8 texture has four blocks and 64 bytes.
    std::vector<uint8_t> bits((size_t)(size.x / 4) * (size.y / 4) * 16, 0);
    // The first 8 bytes of a block are its alpha and the next 4 its two end colours, all set to
    // ones. The last 4 stay zero, so every texel picks the first end colour, white.
    for (size_t b = 0; b < bits.size(); b += 16)
        std::fill(bits.begin() + (ptrdiff_t)b, bits.begin() + (ptrdiff_t)b + 12, (uint8_t)0xFF);
    const void* levels[1] = {bits.data()};
    return GrTextureCreate(levels, GR_FMT_DXT3, &size, 1, GR_TEXTURE_BLIT_SOURCE);
}

// Rounds a size to its atlas class: classes 0, 1, 2 and 3 give 8 x 8, 16 x 8, 16 x 16 and 32 x 16.
// Rectangles are therefore square or twice as wide as high.
Coord2u ClassSize(Coord2u size) {
    uint32_t c = ZoneAtlasClass(size);
    return {8u << ((c + 1) >> 1), 8u << (c >> 1)};
}

// Leaves the entry itself in the map; the callers erase or clear it afterwards.
void CloseCluster(ZoneCluster* cluster) {
    if (cluster->model)
        HandleClose(cluster->model);
    cluster->model = nullptr;
}

}  // namespace

void ZoneClustersRelease(Zones* zones) {
    for (auto& [key, cluster] : zones->clusters)
        CloseCluster(&cluster);
    zones->clusters.clear();
    // Both lists hold pointers to values inside the cluster map, so they must not outlive its
    // entries.
    zones->clusterNormal.clear();
    zones->clusterReflect.clear();
    for (ZoneClusterEntry& entry : zones->clusterTable)
        if (entry.geoset)
            HandleClose(entry.geoset);
    zones->clusterTable.clear();
    zones->clusterEntryOf.clear();
    if (zones->clusterAtlas)
        HandleClose(zones->clusterAtlas);
    zones->clusterAtlas = nullptr;
    zones->propsInvalid = true;
}

// Rebuilds the model table and the atlas only. The release at the start also drops every block's
// merged model, so the blocks have to be built again through ZoneClusterBuild afterwards.
void ZoneClustersBuild(Zones* zones) {
    ZoneClustersRelease(zones);
    // Entry 0 stands for "no model". Names get entries from 1 up, and ZoneClusterBuild skips a
    // placement whose model maps to 0, which is what every model does if this function returns
    // early.
    zones->clusterTable.assign(1, ZoneClusterEntry{});
    // Subscripted by a model's own index, which therefore must not exceed the number of cluster
    // models.
    zones->clusterEntryOf.assign(zones->clusterModels.size() + 1, 0);
    if (!zones->drawsModels)
        return;
    std::vector<const char16_t*> names = ZoneDefsCollectClusterNames(&zones->defs);
    const uint32_t n = (uint32_t)names.size();
    if (!n)
        return;
    // Placements name the chunk's cluster models; the table follows the
    // definitions' order. Both meet by file name.
    std::vector<Coord2u> sizes(n, Coord2u{8, 8});
    for (uint32_t i = 0; i < n; ++i) {
        bool found = false;
        for (const ZoneClusterModel& model : zones->clusterModels) {
            if (!SameName(model.name, names[i]))
                continue;
            // Several chunk models may carry the same name. All of them map to entry i + 1, but
            // only the first one gives the size.
            if (!found)
                sizes[i] = {model.width, model.height};
            found = true;
            zones->clusterEntryOf[model.index] = i + 1;
        }
        // Only logged: the name keeps the 8 x 8 default size and is still loaded with the others
        // below.
        if (!found)
            LogMsgW(LOG_ERROR, u"Zones: cluster model %s is not among the chunk's cluster models (def)", names[i]);
    }

    std::vector<HGrGeoset> geosets(n, nullptr);
    std::vector<uint32_t> texIndex(n, 0), flags(n, 0);
    std::vector<HGrTexture> textures(n, nullptr);
    uint32_t texCount = 0;
    // Textures come back as a list of texCount handles that models may share through texIndex. A
    // geoset left null marks a model that did not load.
    ModelGetClusterInfo(n, names.data(), geosets.data(), texIndex.data(), textures.data(), flags.data(), &texCount);
    for (uint32_t i = 0; i < n; ++i) {
        if (geosets[i])
            continue;
        // Each failed model takes no texture of the loaded ones, so there is
        // room for its own.
        ASSERT(texCount < n);
        geosets[i] = PlaceholderQuad();
        textures[texCount] = PlaceholderTexture(ClassSize(sizes[i]));
        // The white texture goes after those in use. If two of three models loaded and share
        // texture 0, texCount is 1, so the failed one gets index 1 and the count becomes 2.
        texIndex[i] = texCount++;
        flags[i] = 0;
    }
    std::vector<Coord2u> texSizes(texCount, Coord2u{8, 8});
    std::vector<bool> sized(texCount, false);
    for (uint32_t i = 0; i < n; ++i) {
        ASSERTMSG(texIndex[i] < texCount, "texIndex[index] < texCount");
        // The first model that uses a shared texture decides its size in the atlas; later ones do
        // not change it.
        if (!sized[texIndex[i]])
            texSizes[texIndex[i]] = ClassSize(sizes[i]);
        sized[texIndex[i]] = true;
    }
    std::vector<Coord2u> offsets(texCount, Coord2u{0, 0});
    Coord2u atlasSize{0, 0};
    ZoneAtlasPack(texCount, texSizes.data(), offsets.data(), &atlasSize);
    zones->clusterAtlas = GrTextureCreateEmpty(GR_FMT_DXT3, &atlasSize, 0, GR_TEXTURE_ENABLE_MODIFICATION);
    for (uint32_t t = 0; t < texCount; ++t)
        GrTextureCopy(zones->clusterAtlas, &offsets[t], textures[t], 0);
    // Entries are pushed in name order, so name i lands at i + 1 as clusterEntryOf expects. A 64 x
    // 32 texture at (128, 0) in a 256 x 256 atlas gives ax 0.5, ay 0, sx 0.25 and sy 0.125.
    for (uint32_t i = 0; i < n; ++i) {
        const Coord2u& at = offsets[texIndex[i]];
        const Coord2u& size = texSizes[texIndex[i]];
        ZoneClusterEntry entry;
        entry.geoset = geosets[i];
        entry.ax = (float)at.x / (float)atlasSize.x;
        entry.ay = (float)at.y / (float)atlasSize.y;
        entry.sx = (float)size.x / (float)atlasSize.x;
        entry.sy = (float)size.y / (float)atlasSize.y;
        entry.flags = flags[i];
        zones->clusterTable.push_back(entry);
    }
    // The atlas has its copies by now. The geosets stay open, owned by the table until
    // ZoneClustersRelease.
    for (uint32_t t = 0; t < texCount; ++t)
        HandleClose(textures[t]);
}

// Takes any cell of the block and rebuilds the whole block from the placements its cells hold now.
void ZoneClusterBuild(Zones* zones, int32_t cx, int32_t cy) {
    const ZoneLevelCells& cells = zones->levels[0];
    int32_t bx = 0, by = 0;
    BlockOf(cells, cx, cy, &bx, &by);
    // The old cluster goes first: a block that has lost its plants must end up without one, and
    // the emplace at the end would not replace an existing key.
    auto old = zones->clusters.find(BlockKey(bx, by));
    if (old != zones->clusters.end()) {
        CloseCluster(&old->second);
        zones->clusters.erase(old);
    }
    if (!zones->clusterAtlas)
        return;
    ZoneClusterData data;
    if (!ZoneClusterGather(zones, bx, by, &data))
        return;
    std::vector<HGrGeoset> geosets;
    bool multitexture = false;
    std::vector<std::array<float, 4>> xw, yw, zw;
    std::vector<std::array<float, 3>> xt, yt;
    for (const ZoneProp* prop : data.props) {
        // A model index outside the table counts as unmapped. Skipping happens before any push, so
        // geosets and the five row arrays keep the same length and order.
        uint32_t e = prop->model < zones->clusterEntryOf.size() ? zones->clusterEntryOf[prop->model] : 0;
        if (!e || e >= zones->clusterTable.size())
            continue;
        const ZoneClusterEntry& entry = zones->clusterTable[e];
        float rows[3][4];
        ZoneClusterInstanceRows(*prop, rows);
        xw.push_back({rows[0][0], rows[0][1], rows[0][2], rows[0][3]});
        yw.push_back({rows[1][0], rows[1][1], rows[1][2], rows[1][3]});
        zw.push_back({rows[2][0], rows[2][1], rows[2][2], rows[2][3]});
        // The model's own coordinates (0 to 1) land on its atlas rectangle.
        xt.push_back({entry.sx, 0.0f, entry.ax});
        yt.push_back({0.0f, entry.sy, entry.ay});
        geosets.push_back(entry.geoset);
        // One material serves the whole merged model, so a single entry with this flag asks for
        // the tile blend for all of them.
        multitexture |= (entry.flags & ZONE_ENTRY_FLAG_MULTITEXTURE) != 0;
    }
    if (geosets.empty())
        return;
    ZoneCluster cluster;
    cluster.bx = bx;
    cluster.by = by;
    cluster.center = data.center;
    cluster.z = data.z;
    cluster.tileOrigin = data.tileOrigin;
    HGrTexture tile = ZoneClusterTileTexture(zones, bx, by);
    // Must run before the model is created, because it sets the cluster flags that choose the
    // texture coordinate modes passed there.
    HGrMaterial material = ZoneClusterMaterial(zones, zones->clusterAtlas, tile, &cluster, multitexture);
    if (tile)
        HandleClose(tile);
    const uint32_t count = (uint32_t)geosets.size();
    static_assert(sizeof(std::array<float, 4>) == sizeof(float[4]) && sizeof(std::array<float, 3>) == sizeof(float[3]));
    cluster.model = GrModelCreateInstanced(count, geosets.data(), material,
                                           reinterpret_cast<const float(*)[4]>(xw.data()),
                                           reinterpret_cast<const float(*)[4]>(yw.data()),
                                           reinterpret_cast<const float(*)[4]>(zw.data()),
                                           reinterpret_cast<const float(*)[3]>(xt.data()),
                                           reinterpret_cast<const float(*)[3]>(yt.data()),
                                           (cluster.flags & CLUSTER_FLAG_PIXEL_PROGRAM) ? TILE_TEXCOORD_MODES : 0);
    HandleClose(material);
    if (!cluster.model)
        return;
    // Matches the opaque colour set on the next line. ZoneClusterUpdateFade writes the colour only
    // when the alpha differs from this value, so the two must start out equal.
    cluster.fade = 255;
    GrModelSetSubmodelColor(cluster.model, 0, 0xFFFFFFFF);
    // The instance rows already hold map positions, so the model itself gets an identity
    // transform. Push and pop keep the caller's world transform.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(cluster.model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetLayer(cluster.model, CLUSTER_LAYER);
    // From here the map's copy owns the model handle.
    zones->clusters.emplace(BlockKey(bx, by), cluster);
}

// Visits the blocks touched by either window and rebuilds only those whose covered part changed.
// If the left edge moves from cell 0 to cell 2, the block of cells 0 to 3 is merged again, while
// blocks wholly inside both windows keep their models.
void ZoneClustersMoveWindow(Zones* zones, const ZoneCellRect& old, const ZoneCellRect& next) {
    if (!zones->drawsModels)
        return;
    const ZoneLevelCells& cells = zones->levels[0];
    std::vector<std::pair<int32_t, int32_t>> blocks;
    for (const ZoneCellRect& r : {old, next})
        for (int32_t cy = r.y0; cy < r.y1; ++cy)
            for (int32_t cx = r.x0; cx < r.x1; ++cx) {
                int32_t bx = 0, by = 0;
                BlockOf(cells, cx, cy, &bx, &by);
                blocks.emplace_back(bx, by);
            }
    // Every cell added its block, so a block fully inside both windows is listed 32 times; sorting
    // lets unique reduce that to one.
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    for (const auto& [bx, by] : blocks) {
        ZoneCellRect before = Clip(old, bx, by), after = Clip(next, bx, by);
        if (after.Empty()) {
            auto found = zones->clusters.find(BlockKey(bx, by));
            if (found != zones->clusters.end()) {
                CloseCluster(&found->second);
                zones->clusters.erase(found);
            }
        } else if (!(before == after)) {
            // The block's first cell maps back to the same block in BlockOf, so passing it as a
            // cell is right.
            ZoneClusterBuild(zones, bx, by);
        }
    }
    zones->propsInvalid = true;
}

// Appends to the two lists without clearing them. The pointers stay good only while their clusters
// remain in the map.
void ZoneMapCollectClusters(Zones* zones, const uint32_t* normal, const uint32_t* reflect, uint32_t words,
                            int32_t bx, int32_t by) {
    const ZoneLevelCells& cells = zones->levels[0];
    // Visibility level 1: 384-unit cells, one per block, 8 to a visibility
    // block, rows down from the map's top edge.
    const int32_t rowBits = MAP_CX >> 1;
    const uint32_t rowWords = (uint32_t)(rowBits + 31) / 32;
    const int32_t left = (bx - VIEWER_BLOCK) * 8, top = (by - VIEWER_BLOCK) * 8;
    const ZoneCellRect& active = cells.active;
    if (active.Empty())
        return;
    int32_t bx0 = 0, byTop = 0, bx1 = 0, byBottom = 0;
    // Starts from the window's top-left cell and ends at its bottom-right one, so blocks only
    // partly inside the window are visited too.
    BlockOf(cells, active.x0, active.y1 - 1, &bx0, &byTop);
    BlockOf(cells, active.x1 - 1, active.y0, &bx1, &byBottom);
    for (int32_t cby = byTop; cby >= byBottom; cby -= BLOCK) {
        // Rows count down from the top edge: with y1 at 64, the block at 60 is row 0 and the one
        // at 56 row 1, before top is taken off.
        int32_t row = (cells.y1 - BLOCK - cby) / BLOCK - top;
        if (row < 0 || row >= rowBits)
            continue;
        for (int32_t cbx = bx0; cbx <= bx1; cbx += BLOCK) {
            int32_t col = (cbx - cells.x0) / BLOCK - left;
            if (col < 0 || col >= rowBits)
                continue;
            uint32_t word = (uint32_t)row * rowWords + (uint32_t)col / 32;
            if (word >= words)
                continue;
            auto found = zones->clusters.find(BlockKey(cbx, cby));
            if (found == zones->clusters.end() || !found->second.model)
                continue;
            // Column 37 is bit 5 of the second word in its row.
            uint32_t bit = 1u << (col & 31);
            if (normal && (normal[word] & bit))
                zones->clusterNormal.push_back(&found->second);
            if (reflect && (reflect[word] & bit))
                zones->clusterReflect.push_back(&found->second);
        }
    }
}

// Touches the model only when the alpha changes, and returns false once the cluster has faded out
// entirely. An alpha of 128 becomes the colour 0x80FFFFFF, which scales opacity and leaves the
// texture's colour alone.
bool ZoneClusterUpdateFade(Zones* zones, ZoneCluster* cluster) {
    uint32_t alpha = ZoneClusterFadeAlpha(zones->detailScale, cluster->center, Coord2f{zones->eye.x, zones->eye.y});
    if (alpha != cluster->fade) {
        cluster->fade = (uint8_t)alpha;
        GrModelSetSubmodelColor(cluster->model, 0, (alpha << 24) | 0xFFFFFFu);
    }
    return alpha != 0;
}
