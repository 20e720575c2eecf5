// Zone population: the placements of one zone-map cell, drawn from a
// generator seeded by the cell, the level and the zone, and from a fixed
// noise table. Every client and the map conversion must agree on every
// placement (the path data's checksum covers them), so each rounding below
// is written out and this file builds without contraction.
#include <algorithm>
#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/map/mapobjects.h"
#include "engine/map/zones/zonesint.h"
#include "engine/model/mdlhandle.h"

namespace {

// Fills zone-map cells with placements and keeps them in pooled blocks that are found by level and
// cell. ZonePopulateCell gathers the zone layers that meet a cell, tries each layer at five
// sub-positions against density, zone shape, coarser placements and ground, then packs what passed
// into one block. The collision test reads the cells of coarser levels, so those must be populated
// first. The same path serves the windows around the eye and whole-map collection, where a
// collector receives obstacles and no model instances are made. The number and order of random
// draws are part of the result.
const float NOISE[16][16] = {
    {0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.2550f, 0.4150f, 0.0197f, 0.2829f, 0.0151f,
     0.8296f, 0.4967f, 0.9001f, 0.3855f},
    {0.8260f, 0.8870f, 0.5059f, 0.0007f, 0.9588f, 0.4669f, 0.3176f, 0.8010f, 0.1507f, 0.7345f, 0.3134f, 0.9681f,
     0.4908f, 0.9051f, 0.4209f, 0.2831f},
    {0.8239f, 0.2238f, 0.6723f, 0.5786f, 0.1021f, 0.4450f, 0.9774f, 0.4402f, 0.0601f, 0.0001f, 0.8146f, 0.7065f,
     0.2339f, 0.0603f, 0.6804f, 0.0047f},
    {0.0504f, 0.7173f, 0.3066f, 0.2297f, 0.9792f, 0.3121f, 0.9130f, 0.7358f, 0.7350f, 0.0031f, 0.4273f, 0.8366f,
     0.6424f, 0.9750f, 0.7517f, 0.9394f},
    {0.4879f, 0.6982f, 0.5572f, 0.3746f, 0.9147f, 0.0665f, 0.0618f, 0.2859f, 0.6194f, 0.7753f, 0.0128f, 0.7540f,
     0.8851f, 0.6702f, 0.0463f, 0.1983f},
    {0.2238f, 0.2691f, 0.7770f, 0.0006f, 0.2358f, 0.3878f, 0.5813f, 0.1606f, 0.3750f, 0.1143f, 0.8891f, 0.9503f,
     0.8275f, 0.7313f, 0.2632f, 0.0203f},
    {0.4767f, 0.0162f, 0.1824f, 0.6397f, 0.6144f, 0.7920f, 0.5244f, 0.1978f, 0.2423f, 0.7357f, 0.9890f, 0.3080f,
     0.8184f, 0.1633f, 0.6970f, 0.7214f},
    {0.1232f, 0.6777f, 0.9814f, 0.0371f, 0.8081f, 0.5370f, 0.9423f, 0.4055f, 0.8440f, 0.8534f, 0.0535f, 0.1396f,
     0.3668f, 0.9520f, 0.1516f, 0.5431f},
    {0.7414f, 0.1613f, 0.3261f, 0.4239f, 0.9205f, 0.6285f, 0.9007f, 0.6115f, 0.3350f, 0.7022f, 0.8385f, 0.0352f,
     0.6659f, 0.4445f, 0.8046f, 0.5055f},
    {0.7220f, 0.8373f, 0.2951f, 0.1888f, 0.4123f, 0.0536f, 0.5965f, 0.0102f, 0.1659f, 0.7909f, 0.9141f, 0.7990f,
     0.5490f, 0.5227f, 0.2337f, 0.6504f},
    {0.0066f, 0.7916f, 0.1294f, 0.9731f, 0.0575f, 0.0015f, 0.3080f, 0.3616f, 0.6376f, 0.6362f, 0.6364f, 0.5782f,
     0.9566f, 0.6150f, 0.7316f, 0.5220f},
    {0.7208f, 0.3106f, 0.4354f, 0.5064f, 0.9113f, 0.8995f, 0.0416f, 0.9726f, 0.2059f, 0.1462f, 0.1052f, 0.7022f,
     0.7686f, 0.7614f, 0.0000f, 0.3824f},
    {0.9721f, 0.0099f, 0.3964f, 0.0032f, 0.4603f, 0.7563f, 0.7832f, 0.3205f, 0.6875f, 0.6340f, 0.7505f, 0.4118f,
     0.4060f, 0.5276f, 0.5136f, 0.0039f},
    {0.9432f, 0.4697f, 0.0839f, 0.5478f, 0.7322f, 0.0602f, 0.1588f, 0.0335f, 0.7617f, 0.7378f, 0.5673f, 0.5659f,
     0.6901f, 0.4698f, 0.0307f, 0.0386f},
    {0.8381f, 0.8615f, 0.2984f, 0.3056f, 0.7223f, 0.0037f, 0.4518f, 0.3850f, 0.4412f, 0.8482f, 0.4455f, 0.3593f,
     0.8469f, 0.3103f, 0.1348f, 0.7006f},
    {0.0170f, 0.7615f, 0.9713f, 0.8771f, 0.5563f, 0.0118f, 0.5173f, 0.7998f, 0.2819f, 0.9838f, 0.5867f, 0.9075f,
     0.8004f, 0.0873f, 0.6122f, 0.2420f},
};

// Lower corners of five squares, each 0.4 of a cell wide, as fractions of the cell. The squares
// overlap neither each other nor those of neighbouring cells, so placements of one level need no
// test against each other. Square 0 spans y 0.8 to 1.2 and square 1 spans x 0.8 to 1.2, so these
// two reach into the next cell up and the next cell right; Collides allows for that.
const float SUB_X[ZONE_SUBPOSITIONS] = {0.6f, 0.8f, 0.4f, 0.0f, 0.2f};
const float SUB_Y[ZONE_SUBPOSITIONS] = {0.8f, 0.2f, 0.4f, 0.6f, 0.0f};

// Both numbers go through uint32_t so that a negative cy cannot spread its sign over cx: cell (-1,
// 2) becomes 0xFFFFFFFF00000002.
uint64_t CellKey(int32_t cx, int32_t cy) {
    return ((uint64_t)(uint32_t)cx << 32) | (uint32_t)cy;
}

// The low three bits hold the level. The multiplication pushes out the top three bits of cx, so
// keys stay distinct while cx fits in 29 bits.
uint64_t ChunkKey(uint32_t level, int32_t cx, int32_t cy) {
    return CellKey(cx, cy) * 8 + level;
}

// Blends the four table entries around the scaled point, first along x, then along y. The mask
// wraps the table every 16 entries, for negative cells too, so at f = 0.5 the pattern repeats
// every 32 cells. With ix = 3 and f = 0.5, fx is 1.5: columns 1 and 2 count half each. Regrouping
// the sums could change the last bit and with it a placement.
float Noise(int32_t ix, int32_t iy, float f) {
    float fx = (float)((float)ix * f);
    float fy = (float)((float)iy * f);
    int32_t x0 = MathFloor(fx);
    int32_t y0 = MathFloor(fy);
    float tx = fx - (float)x0;
    float ty = fy - (float)y0;
    float a = NOISE[y0 & 15][x0 & 15];
    float b = NOISE[(y0 + 1) & 15][x0 & 15];
    float c = NOISE[y0 & 15][(x0 + 1) & 15];
    float d = NOISE[(y0 + 1) & 15][(x0 + 1) & 15];
    float r0 = a + (c - a) * tx;
    float r1 = b + (d - b) * tx;
    return r0 + (r1 - r0) * ty;
}

// Tests a circle against placements of coarser levels only, walking from the cell to its parent,
// then to that one's parent, up to the last level. The other placement counts with its layer's
// clearance, not its radius, and circles that just touch do not collide.
bool Collides(const Zones* zones, uint32_t level, int32_t cx, int32_t cy, const Coord2f& p, float r) {
    auto hits = [&](const ZoneProp& q) {
        float reach = r + q.layer->clearance;
        float dx = p.x - q.position.x;
        float dy = p.y - q.position.y;
        return reach * reach > dx * dx + dy * dy;
    };
    int32_t X = cx, Y = cy;
    for (uint32_t i = level + 1; i < ZONE_LEVEL_COUNT; ++i) {
        // Which quarter of the parent this cell is, taken before the halving loses it: bit 0 is
        // set for the right half, bit 1 for the upper half.
        uint32_t q = (uint32_t)(X & 1) + 2 * (uint32_t)(Y & 1);
        // Truncating toward zero, as placements have always been matched.
        X /= 2;
        Y /= 2;
        const ZoneLevelCells& cells = zones->levels[i];
        if (const ZoneCellSlot* slot = ZoneFindSlot(zones, i, X, Y)) {
            for (const ZoneProp& prop : slot->props)
                if (hits(prop))
                    return true;
        }
        // The lower right quarter can be reached by sub-position 0 of the coarse cell below, which
        // sticks out of that cell's top. Props are packed in sub-position order, so when bit 0 is
        // taken it is props[0].
        if (q == 1 && Y - 1 >= cells.y0) {
            const ZoneCellSlot* slot = ZoneFindSlot(zones, i, X, Y - 1);
            if (slot && (slot->taken & 1) && hits(slot->props[0]))
                return true;
        }
        // The lower left quarter can be reached by sub-position 1 of the coarse cell to the left.
        // It is the second prop if sub-position 0 is taken as well, otherwise the first.
        if (q == 0 && X - 1 >= cells.x0) {
            const ZoneCellSlot* slot = ZoneFindSlot(zones, i, X - 1, Y);
            if (slot && (slot->taken & 2) && hits(slot->props[(slot->taken & 1) ? 1 : 0]))
                return true;
        }
    }
    return false;
}

// The result is 2 for ground that refuses the placement, 1 for accepted ground that is lit in full
// and 0 for other accepted ground. The normal is carried along so that Orient need not ask for it
// again.
struct Ground {
    uint32_t result;
    bool hasNormal;
    Coord3f normal;
};

// The result starts as a refusal, so each early return of g refuses unless it sets another result
// first. The tests run in the order map bounds, texture flags, heights, slope, and the light is
// looked up last.
Ground GroundTests(Zones* zones, const Coord2f& p, float r, float water, uint32_t flags) {
    Ground g = {2, false, {0, 0, -1}};
    const MathRect& map = zones->mapRect;
    if (!(map.x0 <= p.x && p.x < map.x1 && map.y0 <= p.y && p.y < map.y1))
        return g;
    // The tested rectangle reaches one cell further right and down than the circle. Rows count
    // down from the map's top edge. With the map's left edge at 0, p.x = 200 and r = 20, it runs
    // from 180 to 316 and covers columns 1 to 3.
    float left = std::max(p.x - r, map.x0);
    float right = std::min(p.x + r + ZONE_CELL_SIZE, map.x1);
    float bottom = std::max(p.y - r - ZONE_CELL_SIZE, map.y0);
    float top = std::min(p.y + r, map.y1);
    uint32_t c0 = MathFloorU((left - map.x0) / ZONE_CELL_SIZE);
    uint32_t c1 = MathCeilU((right - map.x0) / ZONE_CELL_SIZE);
    uint32_t r0 = MathFloorU((map.y1 - top) / ZONE_CELL_SIZE);
    uint32_t r1 = MathCeilU((map.y1 - bottom) / ZONE_CELL_SIZE);
    ASSERT(c0 <= c1 && r0 <= r1);
    if (c0 == c1 || r0 == r1) {
        g.result = 0;
        return g;
    }
    ZoneGround* ground = zones->ground;
    for (uint32_t row = r0; row < r1; ++row) {
        for (uint32_t col = c0; col < c1; ++col) {
            uint32_t texture = ground->TextureFlags(col, row);
            if ((texture & 2) && !(flags & ZONE_VF_TEXTURE_2))
                return g;
            if ((flags & ZONE_VF_TEXTURE_40) && !(texture & 0x40))
                return g;
        }
    }
    // Heights grow downwards, so a larger value lies deeper. Deep-water plants need at least 120
    // units of water over every tested cell, plants at or under water need ground no higher than
    // the surface, and the rest need ground at least 16 above it: with water at 0, a height of -20
    // passes and -10 fails.
    if (!(flags & ZONE_VF_NO_HEIGHT_TEST)) {
        for (uint32_t row = r0; row < r1; ++row) {
            for (uint32_t col = c0; col < c1; ++col) {
                float h = ground->Height(col, row);
                if (flags & ZONE_VF_DEEP_WATER) {
                    if (h < water + 120.0f)
                        return g;
                } else if (flags & (ZONE_VF_AT_WATER | ZONE_VF_UNDER_WATER)) {
                    if (h < water)
                        return g;
                } else if (h > water - 16.0f) {
                    return g;
                }
            }
        }
    }
    Coord3f n = ground->Normal(p);
    g.hasNormal = true;
    g.normal = n;
    // Squared parts of the normal are compared, which avoids a root and makes the sign of z
    // irrelevant. The factors are 1.73 and 0.577 squared, so gentle means a slope of up to about
    // 30 degrees and steep one of at least about 60. Gentle wins if both flags are set.
    float flat = n.x * n.x + n.y * n.y;
    float vertical = n.z * n.z;
    if (flags & ZONE_VF_GENTLE) {
        if (vertical < flat * 2.9929001f)
            return g;
    } else if (flags & ZONE_VF_STEEP) {
        if (flat * 0.332929f < vertical)
            return g;
    }
    g.result = (r <= 76.8f && ground->LightMapFull(p)) ? 1 : 0;
    return g;
}

bool NonZero(const Coord3f& v) {
    return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f;
}

// Sets forward and up. Steep variants face straight out of the slope and ignore the yaw; others
// take the ground normal, or a lean towards it, as up; the rest stand upright. A case that finds
// no usable direction, such as a steep variant on level ground, falls through to upright.
void Orient(Zones* zones, const Coord2f& p, uint32_t flags, float yaw, Ground* g, ZoneProp* prop) {
    // cos and sin in double, rounded once: the same bits wherever the C
    // library's double functions are correctly rounded.
    float cy = (float)std::cos((double)yaw);
    float sy = (float)std::sin((double)yaw);
    auto normal = [&]() {
        if (!g->hasNormal) {
            g->normal = zones->ground->Normal(p);
            g->hasNormal = true;
        }
        return g->normal;
    };
    if (flags & ZONE_VF_STEEP) {
        Coord3f n = normal();
        if (n.x != 0.0f || n.y != 0.0f) {
            float k = MathFastRSqrt(n.x * n.x + n.y * n.y);
            prop->forward = {n.x * k, n.y * k, 0.0f};
            prop->up = {0.0f, 0.0f, -1.0f};
            return;
        }
    } else if (flags & (ZONE_VF_FOLLOW_NORMAL | ZONE_VF_LEAN)) {
        Coord3f n = normal();
        if (!(flags & ZONE_VF_FOLLOW_NORMAL)) {
            // Mixes 35 percent of the normal with 65 percent of straight up, which is (0, 0, -1),
            // then restores unit length. This works on a copy; the normal kept in g stays as it
            // was.
            Coord3f lean = {0.35f * n.x, 0.35f * n.y, 0.35f * n.z - 0.65f};
            float k = MathFastRSqrt(lean.x * lean.x + lean.y * lean.y + lean.z * lean.z);
            n = {lean.x * k, lean.y * k, lean.z * k};
        }
        Coord3f d = {cy, sy, 0.0f};
        Coord3f v, w;
        // The two cross products lay the yaw direction into the plane at right angles to up. If
        // the two are parallel the first product is zero and the upright case below takes over.
        MathVecCross(&v, &n, &d);
        MathVecNormalize(&v, &v);
        if (NonZero(v)) {
            MathVecCross(&w, &v, &n);
            MathVecNormalize(&prop->forward, &w);
            prop->up = n;
            return;
        }
    }
    prop->up = {0.0f, 0.0f, -1.0f};
    // A yaw of exactly zero is a case of its own and faces +y, where cos and sin would give +x.
    prop->forward = yaw == 0.0f ? Coord3f{0.0f, 1.0f, 0.0f} : Coord3f{cy, sy, 0.0f};
}

// The variant's model record on first use; false when it has none.
bool FetchModel(Zones* zones, const ZoneDefLayer* layer, uint32_t variant) {
    // The record belongs to the definition, so one fetch serves every zone and cell that uses the
    // layer. Level 0 stores the cluster model's index; the other levels store 1 as a mark that
    // radius and distance are filled in.
    ZoneModelRecord& record = layer->variantModels[variant];
    if (record.model)
        return true;
    const char16_t* name = layer->variantNames[variant];
    if (layer->level == 0) {
        for (const ZoneClusterModel& m : zones->clusterModels) {
            if (!StrCmpI(m.name, name)) {
                record.model = m.index;
                return true;
            }
        }
        // The record stays at 0, so the search and this message come again for the next placement
        // of the variant.
        LogMsgW(LOG_ERROR, u"Zones: ground cover %s is not among the cluster models", name);
        return false;
    }
    ZoneModelInfo info = ZonesGetModelInfo(zones, name);
    record.model = 1;
    record.radius = info.radius;
    layer->variantDistances[variant] = std::min(info.distance, layer->fadeDistance);
    return true;
}

// Placements beyond the fade start come in partly faded, those beyond the
// level's reach not at all.
float InitialOpacity(const Zones* zones, uint32_t level, const ZoneDefLayer* layer, uint32_t variant,
                     const Coord2f& p) {
    // The same reach and fade start as in ZonePropUpdateOpacity, so that a new placement does not
    // jump on its first update. Level 1 with a radius of 24 cells reaches 192 * 23 = 4416; with a
    // fade start of 3416, a placement 3916 away starts at 0.5.
    float reach = (float)((96u << level) * (uint32_t)(zones->levels[level].radius - 1));
    float visible = layer->variantDistances[variant];
    float fadeStart = std::isinf(visible) ? layer->fadeDistance : std::max(visible, layer->fadeDistance);
    float dx = p.x - zones->eye.x;
    float dy = p.y - zones->eye.y;
    float d2 = dx * dx + dy * dy;
    if (d2 >= reach * reach)
        return 0.0f;
    if (d2 > fadeStart * fadeStart)
        return std::clamp((reach - MathFastSqrt(d2)) / (reach - fadeStart), 0.0f, 1.0f);
    return 1.0f;
}

}  // namespace

// Cells that ended up without placements have no slot, so null means empty as well as not
// populated.
const ZoneCellSlot* ZoneFindSlot(const Zones* zones, uint32_t level, int32_t cx, int32_t cy) {
    const auto& slots = zones->levels[level].slots;
    auto it = slots.find(CellKey(cx, cy));
    return it == slots.end() ? nullptr : &it->second;
}

// Each block size has its own store, and the index names the block's first record within that
// store. Freed blocks are handed out again first, the latest freed one before the others. Returns
// false when the index would no longer fit the slot word.
bool ZoneBlockAlloc(Zones* zones, uint32_t count, uint32_t* index) {
    ASSERTMSG(count, "propCount");
    ASSERTMSG(count <= ZONE_SUBPOSITIONS, "propCount <= SLOTS_PER_CHUNK");
    ZoneBlockStore& store = zones->blocks[count - 1];
    store.blockSize = count;
    if (store.freeHead >= 0) {
        *index = (uint32_t)store.freeHead;
        // A free block keeps the index of the next one in its first record's model field. The end
        // mark is negative and survives the trip through uint32_t.
        store.freeHead = (int32_t)store.At(*index)->model;
        return true;
    }
    // The slot word has 24 bits for the index.
    if (store.records + count > ZONE_SLOT_INDEX_MASK + 1)
        return false;
    // Storage grows by whole chunks that are never moved, so the spans held by slots and the
    // pointers in the draw lists survive growth.
    if (store.records % store.ChunkRecords() == 0)
        store.chunks.push_back(std::make_unique<ZoneProp[]>(store.ChunkRecords()));
    *index = store.records;
    store.records += count;
    return true;
}

// The count must be the one the block was allocated with, since it selects the store. Writing the
// link destroys the first record, so instances have to be closed beforehand.
void ZoneBlockFree(Zones* zones, uint32_t count, uint32_t index) {
    ZoneBlockStore& store = zones->blocks[count - 1];
    // The first record carries the next free block.
    store.At(index)->model = (uint32_t)store.freeHead;
    store.freeHead = (int32_t)index;
}

namespace {

// Size and index of the block come from the slot word: the count in the top three bits, the index
// in the low 24. The slot itself stays in the map, and the caller has to erase it.
void ReleaseSlot(Zones* zones, ZoneCellSlot& slot) {
    for (ZoneProp& prop : slot.props) {
        if (prop.instance) {
            HandleClose(prop.instance);
            prop.instance = nullptr;
        }
    }
    ZoneBlockFree(zones, slot.word >> 29, slot.word & ZONE_SLOT_INDEX_MASK);
}

// Render layer of ground-cover models.
constexpr uint32_t ZONE_MODEL_LAYER = 8;
// Model option of a placement whose ground is lit in full.
constexpr uint32_t ZONE_MODEL_FULL_LIGHT = 0x40;

// Opacity, scale and orientation must be final before this call, as the model's starting state is
// taken from them. The distance passed on is the one FetchModel stored for the variant.
void CreatePlacementModel(ZoneProp* prop, bool fullLight) {
    const ZoneDefLayer* layer = prop->layer;
    const float position[3] = {prop->position.x, prop->position.y, prop->position.z};
    const float forward[3] = {prop->forward.x, prop->forward.y, prop->forward.z};
    const float up[3] = {prop->up.x, prop->up.y, prop->up.z};
    HModel model = ModelCreate(layer->variantNames[prop->variant], position, fullLight ? ZONE_MODEL_FULL_LIGHT : 0,
                               nullptr);
    ModelSetLayer(model, ZONE_MODEL_LAYER);
    ModelSetPosition(model, position, forward, up);
    ModelSetScale(model, prop->scale);
    ModelSetImpostorDistance(model, layer->variantDistances[prop->variant]);
    ModelSetTargetAlpha(model, MathRoundU(prop->opacity * 255.0f));
    prop->instance = model;
}

}  // namespace

void ZoneReleaseCell(Zones* zones, uint32_t level, int32_t cx, int32_t cy) {
    auto& slots = zones->levels[level].slots;
    auto it = slots.find(CellKey(cx, cy));
    if (it == slots.end())
        return;
    ReleaseSlot(zones, it->second);
    slots.erase(it);
}

// Empties the level but leaves its active rectangle alone, which is what lets ZoneMapReset fill
// the same window again.
void ZoneReleaseLevel(Zones* zones, uint32_t level) {
    auto& slots = zones->levels[level].slots;
    for (auto& [key, slot] : slots)
        ReleaseSlot(zones, slot);
    slots.clear();
}

void ZonePopulateCell(Zones* zones, uint32_t level, int32_t cx, int32_t cy) {
    ASSERT(level < ZONE_LEVEL_COUNT);
    ZoneSet* set = &zones->set;
    // The two scratch arrays belong to the zone set and are shared by all calls. They are cleared
    // at the end, so populating must not be started from within itself.
    ASSERTMSG(set->m_reusableZoneArray.empty(), "!m_reusableZoneArray.Count()");
    ASSERTMSG(set->m_reusableLayerArray.empty(), "!m_reusableLayerArray.Count()");
    const ZoneLevelCells& cells = zones->levels[level];
    IPartition* partition = set->partition.get();
    // One partition cell is as large as a level 4 cell, with rows counted from the top. A level 1
    // cell 17 columns from the left edge lies in partition column 17 >> 3 = 2. Cells left of or
    // above the map come out negative and are turned away below.
    int32_t px = (cx - cells.x0) >> (4 - level);
    int32_t py = (cells.y1 - cy - 1) >> (4 - level);
    // A cell off the partition's grid meets no zone.
    if (!partition || px < 0 || py < 0 || (uint32_t)px >= partition->m_dims.x || (uint32_t)py >= partition->m_dims.y)
        return;
    partition->m_result.Clear();
    PartitionQueryRect(partition, PartitionCellRect{(uint8_t)px, (uint8_t)py, (uint8_t)(px + 1), (uint8_t)(py + 1)});
    ZoneSetCollectZones(set);
    for (Zone* zone : set->m_reusableZoneArray) {
        if (!zone->def)
            continue;
        uint32_t code = ZoneCellCoverage(set, zone, level, cx, cy);
        if (!code)
            continue;
        // The order of zones and layers gathered here is also their precedence: an earlier entry
        // takes a sub-position before later ones can try it.
        for (const ZoneDefLayer& layer : zone->def->layers)
            if (layer.level == level)
                set->m_reusableLayerArray.push_back({zone, &layer, code});
    }

    if (!set->m_reusableLayerArray.empty()) {
        float s = (float)((float)(1u << level) * 96.0f);
        float x0 = s * (float)cx;
        float y0 = s * (float)cy;
        bool taken[ZONE_SUBPOSITIONS] = {};
        ZoneProp records[ZONE_SUBPOSITIONS];
        uint32_t count = 0;
        uint64_t chunk = ChunkKey(level, cx, cy);
        bool collecting = zones->collector != nullptr;
        // Looked up once, before the cell is marked below. A cell populated again during one
        // collection gets its placements back but reports no obstacles twice.
        bool alreadyCollected = collecting && zones->collected.count(chunk);

        for (const ZoneLayerEntry& entry : set->m_reusableLayerArray) {
            const ZoneDefLayer* layer = entry.layer;
            const Zone* zone = entry.zone;
            RandGen gen;
            // Unsigned, so that negative cells shift the same on every compiler.
            uint32_t seed = (((((((uint32_t)cx << 4) ^ (uint32_t)cy) << 8) ^ level) << 12)) ^ zone->seed;
            // The generator starts afresh for each layer entry, so the draws of one layer do not
            // depend on how many another used. Cell (1, 2) at level 1 gives 0x1201000 before the
            // zone's seed is mixed in.
            RandInit(&gen, seed);
            float r = layer->radius;
            // What remains of the 0.4 square once the circle's diameter is taken off, so that the
            // jitter keeps the whole circle inside. At level 1, with s = 192 and r = 15, this is
            // 76.8 - 30 = 46.8.
            float jitterRange = (float)(0.4 * s) - 2.0f * r;
            int32_t nx = cx ^ (int32_t)zone->seed;
            int32_t ny = cy ^ (int32_t)zone->seed;
            for (uint32_t k = 0; k < ZONE_SUBPOSITIONS; ++k) {
                // A taken sub-position uses up no random numbers, so what earlier layers placed
                // shifts the draws of this one.
                if (taken[k])
                    continue;
                float u;
                // u scales the layer's density. Pattern 0 draws it anew for each sub-position,
                // while patterns 1 to 3 read the noise table and give the whole cell one value, so
                // growth comes in patches. A value above 1 leaves the spot bare instead of being
                // clamped.
                switch (layer->pattern) {
                case 0: u = RandFloat(&gen); break;
                case 1: u = Noise(nx, ny, 0.5f) + Noise(nx, ny, 0.125f); break;
                case 2: u = 2.0f * Noise(nx, ny, 0.5f); break;
                case 3: u = (float)(2.5 * Noise(nx, ny, 0.5f)); break;
                default: u = 1.0f; break;
                }
                if (layer->pattern < 4 && u > 1.0f)
                    continue;
                float v = RandFloat(&gen);
                // With density 0.6 and u = 0.5 the spot is used while v is at most 0.3.
                if (layer->density * u < v)
                    continue;
                float jx, jy;
                // Pattern 4 draws no jitter and puts the circle in the upper right corner of its
                // square, which gives a regular grid. For the others x is drawn before y, in
                // separate statements, because the order decides the placement.
                if (layer->pattern == 4) {
                    jx = jy = jitterRange;
                } else {
                    jx = RandFloat(&gen) * jitterRange;
                    jy = RandFloat(&gen) * jitterRange;
                }
                Coord2f p = {(SUB_X[k] * s + x0) + (jx + r), (SUB_Y[k] * s + y0) + (jy + r)};
                // Code 3 spares the test of the single circle against the zone; other nonzero
                // codes need it.
                if (entry.code != 3 && !ZoneContainsCircle(set, zone, p, r))
                    continue;
                if (level < ZONE_LEVEL_COUNT - 1 && Collides(zones, level, cx, cy, p, r))
                    continue;
                // The chances are running totals. With 0.3, 0.8 and 1.0, a draw of 0.5 picks
                // variant 1. A draw above all of them leaves the last variant.
                float w = RandFloat(&gen);
                uint32_t variant = layer->variantCount - 1;
                for (uint32_t i = 0; i < layer->variantCount; ++i) {
                    if (w <= layer->chance[i]) {
                        variant = i;
                        break;
                    }
                }
                uint32_t flags = layer->flags[variant];
                // Tested after the variant is drawn because the ground flags belong to the
                // variant. A refusal does not try another variant, but leaves the sub-position
                // open to later layers.
                Ground g = GroundTests(zones, p, r, zone->waterHeight, flags);
                if (g.result == 2)
                    continue;
                if (!FetchModel(zones, layer, variant))
                    continue;

                ZoneProp& prop = records[k];
                prop = ZoneProp{};
                float z = (flags & ZONE_VF_AT_WATER) ? zone->waterHeight : zones->ground->Altitude(p);
                prop.position = {p.x, p.y, z};
                // The same 1.5 seconds that a plant which has become whole waits in znfade.cpp
                // before it may fade out for hiding the target.
                prop.fadeDelay = 1.5f;
                prop.opacity = 1.0f;
                prop.mipLevel = (uint8_t)level;
                prop.variant = (uint8_t)variant;
                prop.subPosition = (uint8_t)k;
                prop.layer = layer;
                prop.lastFrame = -1;
                // Drawn even where Orient ignores it, so that the draws after it do not depend on
                // the ground.
                float yaw = (float)(RandFloat(&gen) * 6.2831854820251465);
                Orient(zones, p, flags, yaw, &g, &prop);
                prop.scale = 1.0f;
                if (level >= 1 && layer->scale != 0.0f) {
                    float c = RandFloat(&gen);
                    // Sizes spread to both sides of 1, or only below it for shrinking variants,
                    // and are rounded to steps of 1/250. With a layer scale of 0.2 and c = 0.8, t
                    // is 0.6 and the scale 280 * 0.004 = 1.12; shrinking gives t = -0.2 and 0.96.
                    float t = (flags & ZONE_VF_SHRINK) ? c - 1.0f : 2.0f * c - 1.0f;
                    float kk = (float)((float)(layer->scale * t + 1.0f) * 250.0f);
                    prop.scale = (float)((double)(float)MathRound(kk) * 0.004);
                }
                if (level >= 1)
                    prop.opacity = InitialOpacity(zones, level, layer, variant, p);
                if (level >= 1 && !collecting && zones->drawsModels)
                    CreatePlacementModel(&prop, g.result == 1);
                // Level 0 placements carry the index of their cluster model and are never reported
                // as obstacles, whatever the collector asks for.
                if (level == 0) {
                    prop.model = layer->variantModels[variant].model;
                } else if (collecting && !alreadyCollected && !(flags & ZONE_VF_NO_OBSTACLE)) {
                    float size = prop.scale * layer->variantModels[variant].radius;
                    if (!(zones->skipZeroSize && size == 0.0f))
                        zones->collector->push_back(
                            {layer->variantNames[variant], prop.position, prop.forward, prop.up, size, prop.scale});
                }
                ++count;
                taken[k] = true;
            }
        }
        if (collecting && !alreadyCollected)
            zones->collected[chunk] = 1;
        // A cell populated again replaces its block.
        ZoneReleaseCell(zones, level, cx, cy);
        uint32_t index = 0;
        if (count && !ZoneBlockAlloc(zones, count, &index)) {
            LogMsg(LOG_ERROR, "Zones: no room for the placements of cell %d,%d of level %u", cx, cy, level);
            count = 0;
        }
        if (count) {
            ZoneCellSlot& slot = zones->levels[level].slots[CellKey(cx, cy)];
            ZoneProp* block = zones->blocks[count - 1].At(index);
            slot.taken = 0;
            uint32_t n = 0;
            // Closes the gaps while keeping sub-position order, which Collides relies on to find
            // sub-positions 0 and 1. With 0 and 3 taken, the block holds them as records 0 and 1
            // and taken is 9.
            for (uint32_t k = 0; k < ZONE_SUBPOSITIONS; ++k) {
                if (taken[k]) {
                    slot.taken |= (uint8_t)(1u << k);
                    block[n++] = records[k];
                }
            }
            // Index in bits 0 to 23, the taken mask in 24 to 28, the count in 29 to 31. Index 10
            // with mask 9 and count 2 gives 0x4900000A.
            slot.word = index | (uint32_t)slot.taken << 24 | count << 29;
            slot.props = std::span<ZoneProp>(block, count);
        }
    }
    set->m_reusableZoneArray.clear();
    set->m_reusableLayerArray.clear();
}

// Passing null ends a collection and forgets which cells were reported. Without that, the next
// collection would skip those cells.
void ZonesSetCollector(Zones* zones, std::vector<ZoneObstacle>* array, bool skipZeroSize) {
    zones->collector = array;
    zones->skipZeroSize = skipZeroSize;
    if (!array)
        zones->collected.clear();
}

// Walks every cell of the map, not just the windows, and appends to out without clearing it. All
// placements are released and rebuilt on the way, so pointers to earlier ones are no longer valid
// afterwards.
void ZonesGetPlacements(Zones* zones, uint32_t minLevel, uint32_t skipZeroSize, std::vector<ZoneObstacle>* out) {
    ASSERTMSG(zones, "zones");
    ASSERTMSG(minLevel < ZONE_LEVEL_COUNT, "minMipLevel < ZONE_LEVEL_COUNT");
    ASSERTMSG(out, "placementArray");
    ZonesSetCollector(zones, out, skipZeroSize != 0);
    // Coarse levels first: finer placements keep clear of them.
    for (uint32_t level = ZONE_LEVEL_COUNT; level-- > minLevel;) {
        const ZoneLevelCells& cells = zones->levels[level];
        for (int32_t cy = cells.y0; cy < cells.y1; ++cy)
            for (int32_t cx = cells.x0; cx < cells.x1; ++cx)
                ZonePopulateCell(zones, level, cx, cy);
    }
    // The collector has to be off before the reset, because cells populated while collecting get
    // no model instances.
    ZonesSetCollector(zones, nullptr, false);
    // Only the windows around the eye keep their cells.
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level)
        ZoneReleaseLevel(zones, level);
    // Fills the windows again, coarse levels first, and marks the draw lists for rebuilding, since
    // they still point at released placements.
    ZoneMapReset(zones);
}

// Takes levels 1 to 4 and leaves out placements of zero size. The names still point into the zone
// definitions, which must outlive the list.
void ZonesGetSightSources(Zones* zones, std::vector<SightSource>* out) {
    std::vector<ZoneObstacle> obstacles;
    ZonesGetPlacements(zones, 1, 1, &obstacles);
    // Each keeps its own turn about the vertical: its solids stand as its
    // model is drawn.
    for (const ZoneObstacle& o : obstacles)
        out->push_back({o.name, o.position, o.forward, o.up, o.scale, SIGHT_NO_KEY});
}

// Takes levels 2 to 4 only. The third coordinate of each entry is the obstacle's scaled radius,
// not a height.
void ZonesGetPathObstacles(Zones* zones, std::vector<Coord3f>* out) {
    std::vector<ZoneObstacle> obstacles;
    ZonesGetPlacements(zones, 2, 1, &obstacles);
    for (const ZoneObstacle& o : obstacles)
        out->push_back({o.position.x, o.position.y, o.size});
}

// Null selects the built-in flat ground, so the pointer can be used without a check. A ground
// passed in is not owned and must stay alive; existing placements are not redone here.
void ZonesSetGround(Zones* zones, ZoneGround* ground) {
    zones->ground = ground ? ground : &zones->flatGround;
}

// Cached answers came from the previous source and are dropped. Records that FetchModel has
// already stored in the definitions are left as they are.
void ZonesSetModelInfo(Zones* zones, ZoneModelInfoFn info) {
    zones->modelInfo = info;
    zones->modelInfos.clear();
}
