// Line of sight against the solids of a map's props: the placements sorted
// into a two-dimensional k-d tree, imported from the map's sight chunk.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

struct SightInstance;
struct MapBloatState;
class MsProgress;

constexpr uint32_t SIGHT_CHUNK_MAGIC = 0x53474854;
constexpr uint32_t SIGHT_CHUNK_VERSION = 2;
constexpr uint32_t SIGHT_TAG_TREE = 0;
constexpr uint32_t SIGHT_TAG_PLACEMENTS = 1;
constexpr uint32_t SIGHT_TAG_MODELS = 2;
constexpr uint32_t SIGHT_TAG_END = 255;
constexpr uint32_t SIGHT_NO_KEY = 0xFFFFFFFF;

// Solid flags: counted only in placement state 1 or 2; the query's categories.
constexpr uint32_t SIGHT_SOLID_STATE1 = 0x1;
constexpr uint32_t SIGHT_SOLID_STATE2 = 0x2;
constexpr uint32_t SIGHT_SOLID_CATEGORIES = 0xC;
// What a query with mask 0 tests.
constexpr uint32_t SIGHT_DEFAULT_FLAGS = 8;

// A structure without a tree: no line is ever blocked. The rectangles are
// the map's, kept with the data.
SightInstance* SightCreate(const MathRect& rect1, const MathRect& rect2);
// Null when the chunk is short, another kind or inconsistent.
SightInstance* SightImport(const MathRect& rect1, const MathRect& rect2, uint32_t bloatDataLength,
                           const void* bloatData);
void SightDestroy(SightInstance* sight);
// One placed model: the props' and the zones' placements. The model's
// frame is built from the position, u, w and the scale; key 0xFFFFFFFF
// names no placement for run-time state changes.
struct SightSource {
    const char16_t* modelName;
    Coord3f position;
    Coord3f u;
    Coord3f w;
    float scale;
    uint32_t key;
};

// A model file's sight solids as stored: per solid its flag code and plane
// count, then every plane {nx, ny, nz, d} in order.
struct SightModelSolids {
    std::vector<uint8_t> flags;
    std::vector<uint32_t> planeCounts;
    std::vector<float> planes;
};
// False when the model file is absent or has no collision data.
using SightSolidReader = bool (*)(const char16_t* modelName, SightModelSolids* out, void* context);

struct SightBuildInputs {
    std::vector<SightSource> sources;
    MathRect rect;
    SightSolidReader reader;
    void* context;
};

// The tree, placement and model blocks of the chunk. Placements whose model
// has no usable solids, or whose frame is flat or not finite, are left out.
void SightBuild(const SightBuildInputs& inputs, TArray<uint8_t>* tree, TArray<uint8_t>* placements,
                TArray<uint8_t>* models);
// The Bloated chunk of a Stripped one (the 8-byte prefix), built from the
// inputs (null: a map without props). 0 and a log when the prefix is of
// another kind.
uint32_t SightBloat(MapBloatState* state, uint32_t flags, uint32_t stripDataLength, const void* stripData,
                    const SightBuildInputs* inputs, MsProgress* progress, TArray<uint8_t>* buffer);

// Nonzero when a solid of the categories in `mask` (0: SIGHT_DEFAULT_FLAGS)
// blocks the segment a -> b grown by `thickness`; *fraction is then where the
// first one starts (0..1), and 1 when nothing blocks. Without a tree the
// fraction is left alone.
uint32_t SightQueryLine(SightInstance* sight, const Coord3f& a, const Coord3f& b, uint32_t mask, float* fraction,
                        float thickness);
// An unknown key changes nothing.
void SightSetPlacementState(SightInstance* sight, uint32_t key, uint32_t value);
inline void SightSetValue(SightInstance* sight, uint32_t key, uint32_t value) {
    SightSetPlacementState(sight, key, value);
}

uint32_t SightGetPlacementCount(const SightInstance* sight);
// The state of a placement; 0 beyond the count.
uint32_t SightGetPlacementState(const SightInstance* sight, uint32_t placement);
