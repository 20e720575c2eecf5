// The props object inside: prop records, their model data, the tables the
// facade's calls fill, the grid and the kept collision data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/gr/grmodel.h"
#include "engine/map/props/props.h"
#include "engine/model/mdlhandle.h"
#include "engine/services/partition.h"

constexpr uint32_t PROP_MODEL_BOUNDS_READ = 1;
constexpr uint32_t PROP_MODEL_NEVER_FADES = 2;

struct PropModelData {
    std::u16string name;
    float radius = 0.0f;
    float height = 0.0f;
    float base = 0.0f;
    uint32_t flags = 0;
};

struct PropIdEntry {
    uint32_t id;
    uint32_t index;
};

struct Prop {
    uint16_t colorIndex = 0;
    uint16_t callbackIndex = 0;
    PartitionEntry grid;
    int32_t mainStamp = -1;
    int32_t reflectionStamp = -1;
    uint32_t index = 0;
    Coord3f position{}, forward{}, up{};
    float scale = 1.0f;
    PropModelData* modelData = nullptr;
    HModel model = nullptr;
    uint32_t lastFrame = 0;
    uint32_t renderStamp = 0;
    uint32_t grIndex = 0, grCount = 0;
    uint32_t animId = 0, animFlags = 0;
    uint32_t flags = 0;
    float opacity = 1.0f;
    float fadeDelay = PROP_FADE_DELAY;
    uint32_t footprintCount = 0, footprintFirst = 0;
    const PropIdEntry* idEntry = nullptr;
    std::u16string textureName;
    bool hasTexture = false;
};

struct PropColorEntry {
    uint32_t hash;
    float values[PROP_COLOR_ADJUST_VALUES];
};

struct PropCallbackEntry {
    uint32_t userValue;
    PropTextureCallback callback;
};

struct Props {
    std::vector<PropIdEntry> idEntries;
    std::unordered_map<uint32_t, uint32_t> idTable;  // id -> idEntries index
    // Keyed by the upper-cased name: model file names compare without case.
    std::unordered_map<std::u16string, std::unique_ptr<PropModelData>> modelData;
    std::vector<PropColorEntry> colors;
    std::vector<PropCallbackEntry> callbacks;
    Coord3f eye{};
    Coord3f toTarget{};
    float targetDistance = 0.0f;
    Coord3f unit{};
    std::vector<Coord2f> vertexStore;
    float viewDistance = 0.0f;
    uint32_t fadeOff = 0;
    uint32_t visMode = 6;
    std::vector<Prop*> alwaysVisible;
    IPartition grid;
    bool gridMade = false;
    int32_t queryStamp = 0;
    uint32_t queryRadius = 0;
    std::vector<std::unique_ptr<Prop>> propArray;
    std::vector<HGrModel> grModels;
    std::vector<Prop*> reflectionList;
    std::vector<Prop*> mainList;
    uint32_t renderCounter = 1;
    std::vector<PropCollisionVertex> collisionVertices;
    std::vector<uint16_t> planeOwners;
    std::vector<Coord2f> portalPoints;
    HGrTexture postProcTarget = nullptr;
    // The drawn set last written to the log.
    uint64_t sightMark = 0;
    bool sightLogged = false;
};

// Model file names compare without case: the key they are held under.
std::u16string PropsModelKey(const char16_t* name);
// The dependency names by index: each string of the block up to the empty
// one (none for a null block).
std::vector<const char16_t*> PropsNameIndex(const char16_t* block);
// Placing a prop read from the props chunk (its record already checked).
Prop* PropsPlace(Props* props, const char16_t* modelName, const Coord3f& position, const Coord3f& up,
                 const Coord3f& forward, float scale, float gridRadius, uint32_t flags);
// Appends n footprint points to the store; answers the first index.
uint32_t PropsStoreVertices(Props* props, const Coord2f* points, uint32_t count);
PropModelData* PropsFindModelData(Props* props, const char16_t* name);
// The prop's graphics models of this frame hit by the segment.
uint32_t PropsRayTestGrModels(const Props* props, const Prop* prop, const Coord3f& start, const Coord3f& dir,
                              float* distance);
// Logs the props the frame draws when they differ from the last logged.
constexpr size_t PROPS_SIGHT_LIST_CHARS = 480;
void PropsLogSight(Props* props);
// Loads and dresses the prop's model (first sight).
void PropsLoadModel(Props* props, Prop* prop);
void PropsApplyVisMode(Props* props, Prop* prop, uint32_t previous);
// Fades the prop when it stands between the eye and the target.
void PropsUpdateOpacity(Props* props, float dt, Prop* prop);
