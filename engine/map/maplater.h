// The per-frame and query calls the facade makes of its map objects. The
// props' calls live in props/, the overlays' in mapoverlay.cpp, the zones'
// in zones/.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mapobjects.h"
#include "engine/map/mapvis.h"
#include "engine/map/mapwater.h"
#include "engine/map/shore/shore.h"
#include "engine/map/sound/mapsound.h"

struct MapInstance;

// Water: engine/map/mapwater.h.

// Map sound: engine/map/sound/mapsound.h.

// Shore: engine/map/shore/shore.h.

// Props.
void PropsUpdate(Props* props, const Coord3f& eye, const Coord3f& target, float viewDistance);
void PropsRender(Props* props, uint32_t pass, float seconds, uint32_t frame, std::vector<HGrModel>* models,
                 std::vector<HGrModel>* extra);
void PropsSetFading(Props* props, uint32_t on);
void PropsSetDetailScale(float scale);
int32_t PropsFindById(const Props* props, uint32_t id);
uint32_t PropsGetCount(const Props* props);
// Nearest hit within *distance (direction lengths): prop index and its
// 1-based collision layer.
uint32_t PropsIntersectLayers(const Props* props, const Coord3f& start, const Coord3f& dir, float* distance,
                              uint32_t* propIndex, uint32_t* layer);
uint32_t PropsIntersectFootprint(const Props* props, uint32_t index, const Coord3f& start, const Coord3f& dir,
                                 float* distance);
uint32_t PropsIntersectModels(const Props* props, uint32_t index, const Coord3f& start, const Coord3f& dir,
                              float* distance);
uint32_t PropsQueryAltitude(const Props* props, uint32_t index, uint32_t layer, const Coord3f& point, float radius,
                            float* altitude);
// The model file flags of a prop's model; 0 while none is loaded.
uint32_t PropsGetModelFlags(const Props* props, uint32_t index);

// Zones.
void ZonesUpdate(Zones* zones, const Coord3f& eye, const Coord3f& target);
void ZonesRender(Zones* zones, uint32_t pass, float seconds, float wind, uint32_t frame,
                 std::vector<HGrModel>* models);
void ZonesSetUpdating(Zones* zones, uint32_t on);
void ZonesSetDetailScale(float scale);

// Overlays (mapoverlay.cpp): drawn with the seconds since the last render.
void MapOverlaysRender(MapInstance* map, float seconds, std::vector<HGrModel>* models);
void MapOverlaysReproject(MapInstance* map);
