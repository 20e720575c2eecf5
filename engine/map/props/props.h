// Placed props: the props chunk's two forms, the props object beyond the
// calls the map makes of it (mapobjects.h, maplater.h, maplaterprops.h),
// the collision data the map conversion builds from them, fading.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"
#include "engine/map/map.h"
#include "engine/map/mapobjects.h"
#include "engine/map/maplater.h"
#include "engine/map/maplaterprops.h"
#include "engine/model/mdlinst.h"

constexpr uint32_t PROPS_DATA_SIGNATURE = 0x39583392;
constexpr uint8_t PROPS_DATA_VERSION = 17;
constexpr uint8_t PROPS_DATA_VERSION_NEWER = 18;
constexpr uint32_t PROPS_BLOATED_RECORD_BYTES = 48;
constexpr uint32_t PROPS_STRIPPED_RECORD_BYTES = 20;
constexpr uint32_t PROPS_COLLISION_VERTEX_BYTES = 24;

enum : uint8_t {
    PROPS_TAG_LIST = 0,
    PROPS_TAG_COLLISION = 1,
    PROPS_TAG_PLANE_OWNERS = 2,
    PROPS_TAG_PORTALS = 3,
    PROPS_TAG_IDS = 4,
    PROPS_TAG_TEXTURES = 6,
    PROPS_TAG_END = 255,
};

constexpr uint32_t PROP_FLAG_NO_COLLISION = 0x01;
constexpr uint32_t PROP_FLAG_ALWAYS_VISIBLE = 0x02;
constexpr uint32_t PROP_FLAG_NO_ID = 0x04;
constexpr uint32_t PROP_FLAG_MODEL_OPTION = 0x08;
constexpr uint32_t PROP_FLAG_HAS_ID = 0x10;
constexpr uint32_t PROP_FLAG_CUBE_MAP = 0x20;
constexpr uint32_t PROP_FLAG_POSTPROC = 0x40;
constexpr uint32_t PROP_FLAG_DEBUG_HIDE = 0x80;

constexpr float PROP_FADE_MIN_OPACITY = 0.2f;
constexpr float PROP_FADE_DELAY = 1.5f;
// Props this tall or less never hide the player.
constexpr float PROP_FADE_MIN_HEIGHT = 36.0f;
constexpr uint32_t PROPS_VIS_MODES = 7;

// Collision vertex flags.
constexpr uint32_t PROP_VERTEX_LAST = 2;
constexpr uint32_t PROP_VERTEX_PORTAL = 4;

struct PropCollisionVertex {
    float x, y, z;
    uint32_t plane;
    uint32_t flags;
    uint16_t portal;
    uint16_t portalPlane;
};

// Builds the collision data of `count` Bloated prop records at `records`
// (`bytes` long), writing each record's grid radius in place. `names` is the
// dependency name block. Portal points come as consecutive pairs.
bool PropsBuildCollision(uint32_t count, uint32_t bytes, uint8_t* records, const char16_t* names,
                         MsProgress* progress, std::vector<PropCollisionVertex>* collisionPoints,
                         std::vector<uint16_t>* planeOwners, std::vector<Coord3f>* portalPoints);

// A model's collision data as the build reads it: its 16-byte vertices and
// the radius of its first cylinder of slot 0 (or the last one; 0 without).
struct PropCollisionSource {
    std::vector<uint8_t> vertices;
    float radius = 0.0f;
    bool found = false;
};
using PropsCollisionReader = void (*)(const char16_t* modelName, PropCollisionSource* out);
// The build reads model files through this (the model files' collision
// form by default); null restores the default.
void PropsSetCollisionReader(PropsCollisionReader reader);

void PropsGetPathData(const Props* props, std::vector<PropCollisionVertex>* collisionPoints,
                      std::vector<Coord2f>* portalPoints);
const uint16_t* PropsGetPlaneOwners(const Props* props, uint32_t* count);

// Fourteen words per prop for the sight builder: model name pointer,
// position, forward, up, scale, id or -1, flags, prop index.
struct PropSightRecord {
    const char16_t* modelName;
    float position[3];
    float forward[3];
    float up[3];
    float scale;
    int32_t id;
    uint32_t flags;
    uint32_t index;
};
void PropsGetSightList(const Props* props, std::vector<PropSightRecord>* out);

// A new handle to the prop's model, or null while none is loaded.
HModel PropsGetModel(const Props* props, uint32_t index);
const float* PropsGetFootprint(const Props* props, uint32_t index, uint32_t* count);
// The prop's opacity and fade delay, for the map's display and tests.
void PropsGetFade(const Props* props, uint32_t index, float* opacity, float* delay);
uint32_t PropsGetVisMode(const Props* props);
// The props on the main (0) or reflection (1) list after PropsUpdate, by
// index.
void PropsGetVisible(const Props* props, uint32_t reflection, std::vector<uint32_t>* indices);
float PropsGetViewDistance(const Props* props);
const char16_t* PropsGetTextureName(const Props* props, uint32_t index);

// Whether the segment from start by delta meets the circle; the crossing
// parameters go to t0 and t1 when asked.
bool PropsCircleTest(const Coord2f& centre, float radius, const Coord2f& start, const Coord2f& delta, float* t0,
                     float* t1);

// The per-prop opacity step of the main view's render (exposed so that the
// timeline is tested on a test clock). `occluding` stands for the eye-target
// test; answers whether the opacity changed.
bool PropsStepOpacity(float* opacity, float* delay, bool occluding, float dt);
