// The map facade: loads and frees the current map (kept in PROP_SLOT_MAP),
// converts stored maps to the stage the client loads, drives the per-frame
// update and render passes, holds the map preferences and forwards to the
// map's objects. Queries are in mapquery.h.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexcube.h"
#include "engine/map/msprogress.h"

struct MapInstance;

// Default map, when nothing else loads.
constexpr float MAP_DEFAULT_DIMS = 6144.0f;
// The listener trails the target by this much when the eye is farther away.
constexpr float MAP_LISTENER_TRAIL = 360.0f;

enum MapPref : uint32_t {
    MAP_PREF_VIS_DEBUG = 0,
    MAP_PREF_REFLECTIONS = 1,
    MAP_PREF_TEX_QUALITY = 2,
    MAP_PREF_DETAIL = 3,
};
constexpr uint32_t MAP_PREF_REFLECTIONS_START = 2;
constexpr uint32_t MAP_PREF_TEX_QUALITY_START = 3;
constexpr uint32_t MAP_PREF_REFLECTIONS_TERM = 4;
constexpr uint32_t MAP_PREF_TEX_QUALITY_TERM = 5;
constexpr uint32_t MAP_TERRAIN_BUDGETS = 3;

// Lifecycle.
bool MapIsCreated();
// The current map's mission start points of a type (below
// MAP_MISSION_START_TYPES): how many, and point `index`; none without a map.
uint32_t MapMissionGetStartCount(uint32_t type);
bool MapMissionGetStartPoint(uint32_t type, uint32_t index, Coord2f* point);
// Installs `fileName`'s map, or the default map when it cannot be loaded;
// true when a map is installed.
bool MapLoad(const char16_t* fileName, MsProgressCallback callback, void* userData);
// A new map, or null; the current map is not touched.
MapInstance* MapLoadFile(const char16_t* fileName, uint32_t mapType, TArray<uint8_t>* buffer, MsProgress* progress);
uint32_t MapRebloatFile(uint32_t fileId, uint32_t mapType, uint32_t bytes, const void* data, TArray<uint8_t>* output,
                        MsProgress* progress);
void MapUnload();
// A plain 256 x 256 DXT3 image as a whole terrain tile file (its mip chain,
// the low-resolution image and the colour sample in a container, then the
// trailer) into `output`, which is emptied first; 0, writing nothing, for
// any other image.
uint32_t MapBuildTerrainTextureFile(uint32_t bytes, const void* data, TArray<uint8_t>* output);
// Installs a default map of the given width and height, centred on the
// origin (tests and tools that need a map of another size); whole chunks.
void MapLoadDefaultSized(const float dims[2]);
void MapSetId(int32_t id);
int32_t MapGetId();

// Per frame.
void MapUpdate(float seconds, const Coord3f& eye, const Coord3f& target, const Coord3f& up, Coord3f* direction);
// Appends the map's models; answers the water-visible bit (2).
uint32_t MapRender(float seconds, std::vector<HGrModel>* models, std::vector<HGrModel>* extra, uint32_t* clear,
                   uint32_t* clearColor);
void MapRenderReflection(float seconds, uint32_t count, const HGrModel* extra);
void MapSuspendUpdates();
void MapResumeUpdates();
void MapTerrainEnableUpdates(uint32_t on);
void MapSetTerrainBudget(uint32_t index);
void MapTerrainToggleDebug();

// Preferences.
uint32_t MapPrefGet(uint32_t pref);
void MapPrefSet(uint32_t pref, uint32_t value);
void MapApplyPrefs();

// Forwarders.
void MapEnvFade(uint32_t tagA, uint32_t tagB, float seconds);
void MapEnvStartFireworks(const char16_t* textureA, const char16_t* textureB, const char16_t* textureC,
                          const char16_t* textureD, const char16_t* skyTexture, const char16_t* soundName,
                          uint32_t type);
void MapEnvStopFireworks();
// Kind 0: the blended light; 1: the global environment's. 20 bytes.
void MapEnvGetRecord(uint32_t kind, void* record);
void MapEnvSetLightPass(uint32_t zone);
// A light record as its readers take it: light 0 the blend at the focus
// point, 1 the global environment's. Colours are B, G, R, A. False (and the
// record zeroed) without a map or for another light.
struct MapLightValues {
    uint8_t ambient[4];
    float ambientIntensity;
    uint8_t diffuse[4];
    float diffuseIntensity;
    float sunAngle;
};
bool MapGetLight(uint32_t n, MapLightValues* out);
uint32_t MapEnvGetValue();
float MapGetWaterLevel();
// The haze colour of the environment at the last update's target, ARGB
// (opaque); 0 without a map. Where no sky is drawn the frame clears to it.
uint32_t MapGetHazeColor();
uint32_t MapPathIsInSync();
void MapTogglePathDebug(const uint32_t* colour);
void MapSetPropLayerWalkable(uint32_t propId, uint32_t layer, uint32_t on);

// The download's conversion of a received map file into stream 1 of its
// archive file; 1 on success. `output` (or a buffer of its own) holds the
// converted bytes.
uint32_t MapBloatFile(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* output,
                      MsProgressCallback callback, void* userData);

// Draws a still picture of the map from the given view into a render target
// (or, with none, through the screen post-processing) and restores the view
// of the last update (loading screen, screenshots).
void MapRenderToTarget(const Coord3f& eye, const Coord3f& target, const Coord3f& up, HGrTexture renderTarget);
// Shows the path maps' unwalkable tiles over the terrain, or hides them.
void MapTogglePathTileOverlay();

// Props. Ids are the ones the gadget client knows; an id no prop carries
// does nothing. The index of MapPropGetModelName is a prop index, as the
// queries report it.
// Called with the restored blit texture, the user value and 1 when it is
// the model's blit texture 2 (0: texture 1).
using PropTextureCallback = void (*)(HGrTexture texture, uint32_t userValue, uint32_t flag);
// Brightness, contrast, hue, saturation and value, as GrTextureAdjust takes them.
constexpr uint32_t PROP_COLOR_ADJUST_VALUES = 5;
void MapPropRestoreBlitTexture(uint32_t propId, uint32_t blitId);
void MapPropPlayAnim(uint32_t propId, uint32_t animId, uint32_t animFlags);
void MapPropSetColorAdjust(uint32_t propId, const float values[PROP_COLOR_ADJUST_VALUES]);
void MapPropSetTextureCallback(uint32_t propId, uint32_t userValue, PropTextureCallback callback);
const char16_t* MapPropGetModelName(uint32_t propIndex);
void MapPropsCycleVisMode();

// Cube maps and occluders. MapGetCubeTexture takes no new reference: a
// caller that keeps the texture duplicates it. MapGetGlobalCubeTexture
// answers a new reference (or null).
HGrTextureCube MapGetCubeTexture(const Coord3f& position);
HGrTextureCube MapGetGlobalCubeTexture(uint32_t kind);
void MapShowOccluders();
