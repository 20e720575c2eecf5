// The environment object's lifetime, its queries and scripted fades.
#include "engine/map/envapi.h"

#include <cmath>

#include "base/rtl/log.h"
#include "engine/map/mapwater.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grdev.h"
#include "engine/map/envlater.h"
#include "engine/map/envnames.h"
#include "engine/services/postproc/postproc.h"

namespace {

constexpr uint32_t PARTITION_CELL_TILES = 16;

// One value for the whole process, not one per environment. EnvBind copies it into hazeScaleLast,
// which is what the view distance uses.
float s_hazeScale = 1.0f;

EnvValues MakeBuiltInGlobal() {
    // Fields not set below keep what this initialization gives them.
    EnvValues v{};
    v.flags = 0xFFFFFFFF;
    v.cloudOpacity = 1.0f;
    v.cloudAltitude = 1600.0f;
    v.cloudTexScale = 4.0f;
    v.cloudSpeed = 0.5f;
    v.postSaturation = 1.0f;
    v.postTint = {255, 255, 255};
    v.hazeColor = {0x80, 0x80, 0x60};
    v.hazeStart = 5000.0f;
    v.hazeEnd = 15000.0f;
    v.hazeHeightStart = -1000.0f;
    v.hazeHeightEnd = -1000.0f;
    v.ambientColor = {0xFF, 0xC8, 0xC8};
    v.ambientIntensity = 0.7f;
    v.diffuseColor = {0x80, 0xFF, 0xFF};
    v.diffuseIntensity = 0.8f;
    v.sunAngle = 0.7853982f;
    v.skyDomeScale = 1.0f;
    v.waterKind = 1;
    v.waterFlags = 7;
    v.waveHeight = 1.0f;
    v.noiseScale = 1.0f;
    v.perturbScale = 1.0f;
    v.noiseSpeed = 1.0f;
    v.patternScale = 1.0f;
    v.patternSpeed = 1.0f;
    v.waterFresnel = 0.5f;
    v.glintSize = 0.5f;
    v.waterColor1 = 0xC080B0D0;
    v.waterColor2 = 0x60808080;
    return v;
}

// Measures how far partitionEntry lies from the start of an Env. The static bytes only lend an
// address: no Env is constructed there and no field is read.
uintptr_t PartitionEntryOffset() {
    alignas(Env) static unsigned char probe[sizeof(Env)];
    Env* e = reinterpret_cast<Env*>(probe);
    return (uintptr_t)&e->partitionEntry - (uintptr_t)static_cast<void*>(e);
}

// A map can stand without a graphics device (tools and tests that only
// query it): the haze then waits for the next change.
void SetDeviceHaze(const EnvValues& v, float scale) {
    if (!GrDeviceExists())
        return;
    // Packs the colour as alpha, red, green, blue with full alpha: the built-in 0x80, 0x80, 0x60
    // becomes 0xFF808060. Below, the scale moves only the far end: at 0.5 an end of 15000 becomes
    // 7500 while the start stays at 5000.
    uint32_t color = 0xFF000000u | (uint32_t)v.hazeColor.r << 16 | (uint32_t)v.hazeColor.g << 8 | v.hazeColor.b;
    GrDeviceSetHaze(nullptr, &color, v.hazeStart, v.hazeEnd * scale);
}

// Frees what the object holds without touching the device: also the end of
// an import that failed before anything was bound.
void EnvFree(Environment* env) {
    delete env;
}

}  // namespace

const EnvValues& EnvBuiltInGlobal() {
    // Built on the first call and shared by all later ones, so callers copy it before changing
    // anything.
    static const EnvValues s_global = MakeBuiltInGlobal();
    return s_global;
}

Environment::Environment() {
    static_cast<EnvValues&>(envGlobal) = EnvValues{};
    // Has to be set before EnvBind puts the local environments into the partition, which finds
    // their entries by this offset.
    partition.m_entryOffset = PartitionEntryOffset();
}

Environment::~Environment() {
    for (EnvTag* tag = tags.Head(); tag;) {
        // Read before the removal and the delete, after which the tag can no longer lead to the
        // next one.
        EnvTag* next = tags.Next(tag);
        tags.Remove(tag);
        delete tag;
        tag = next;
    }
    // The partition entries lie inside the local environments, so they are unlinked before the
    // loop at the end deletes those.
    PartitionUnlinkAll(&partition);
    EnvSkyDestroy(&sky);
    EnvCloudsDestroy(&clouds);
    EnvLightsDestroy(&lights);
    EnvNamesRelease(&envLast);
    EnvNamesRelease(&envGlobal);
    for (Env* local : envArray) {
        EnvNamesRelease(local);
        delete local;
    }
}

Environment* EnvCreate(const MathRect& mapRect) {
    auto* env = new Environment;
    static_cast<EnvValues&>(env->envGlobal) = EnvBuiltInGlobal();
    EnvBind(env, mapRect, nullptr);
    return env;
}

Environment* EnvImport(const MathRect& mapRect, uint32_t bytes, const uint8_t* data, const char16_t* names,
                       Water* water, const TerrainInstance* terrain) {
    Environment* env = EnvDataImport(bytes, data, names);
    // Nothing is bound when the data is refused, so a failed import leaves the device's haze and
    // the water as they were.
    if (env)
        EnvBind(env, mapRect, water, terrain);
    return env;
}

// Brings an environment with its values filled in to its starting state: current values, lights,
// sky, clouds, partition, water textures and device haze. It can start from a partly set up
// object, since old names and lights are released before new ones are put in place.
void EnvBind(Environment* env, const MathRect& mapRect, Water* water, const TerrainInstance* terrain) {
    ASSERT(env);
    env->windDir = {1, 0, 0};
    env->windSent = false;
    EnvValues last = env->envGlobal;
    // The copy's names are interned before the old ones of envLast are released, so that a name in
    // both is not dropped in between.
    EnvNamesIntern(&last);
    EnvNamesRelease(&env->envLast);
    env->envLast = last;
    env->hazeScaleLast = s_hazeScale;
    env->waterReflects = 0;
    EnvLightsDestroy(&env->lights);
    EnvLightsCreate(&env->lights, mapRect, EnvLightOf(env->envGlobal));
    env->sky.farDist = ENV_SKY_FAR_DISTANCE;
    env->clouds.mapRect = mapRect;
    EnvCloudsBuildAlpha(&env->clouds, env, terrain);
    PartitionCreate(&env->partition, mapRect, PARTITION_CELL_TILES);
    for (uint32_t i = 0; i < env->envArray.Count(); ++i) {
        Env* local = env->envArray[i];
        // The radius is stored squared, so the circle needs its root: 250000 gives 500.
        PartitionSetCircle(&env->partition, local, Coord2f{local->x, local->y},
                           MathFastSqrt(local->outerRadiusSq));
        // The index is the position in envArray, so it holds only as long as the array keeps its
        // order.
        local->index = (int32_t)i;
    }
    // Without a texture named by the environment the water keeps the one it has.
    if (water && env->envGlobal.waterTexture1)
        WaterSetTexture1(water, env->envGlobal.waterTexture1);
    if (water && env->envGlobal.waterTexture2)
        WaterSetTexture2(water, env->envGlobal.waterTexture2);
    SetDeviceHaze(env->envGlobal, s_hazeScale);
    // The heights change sign on their way to the device: the built-in -1000 is sent as 1000.
    if (GrDeviceExists())
        GrDeviceSetHazeHeight(nullptr, -env->envGlobal.hazeHeightStart, -env->envGlobal.hazeHeightEnd);
}

void EnvDestroy(Environment* env) {
    if (!env)
        return;
    // Needs the live object, so it comes before the free. The device calls after it use constants
    // only.
    EnvFireworksStop(env);
    EnvFree(env);
    if (GrDeviceExists()) {
        const uint32_t none = 0;
        GrDeviceSetHaze(nullptr, &none, 0.0f, 0.0f);
        GrDeviceSetHazeHeight(nullptr, 0.0f, 0.0f);
    }
    PostProcReset();
}

// ---------------------------------------------------------------------------
// Queries

namespace {

}  // namespace

// Derived from the current values, which EnvBind starts as a copy of the global ones;
// EnvGetGlobalLight uses the global ones themselves.
void EnvGetLight(const Environment* env, EnvLight* light) {
    *light = EnvLightOf(env->envLast);
}

void EnvGetGlobalLight(const Environment* env, EnvLight* light) {
    *light = EnvLightOf(env->envGlobal);
}

Coord3f EnvGetLightDirection(const Environment* env) {
    return env->lights.sunDir;
}

void EnvSelectLightZone(Environment* env, uint32_t zone) {
    ASSERT(env);
    EnvLightsSelectZone(&env->lights, zone);
}

EnvColor EnvGetHazeColor(const Environment* env) {
    return env->envLast.hazeColor;
}

float EnvGetViewDistance(const Environment* env) {
    float s = env->hazeScaleLast;
    float e = env->envLast.hazeEnd;
    // Above a scale of 1 the distance gets half the haze end on top: with an end of 15000, a scale
    // of 1 gives 15000 and a scale of 2 gives 37500.
    return s > 1.0f ? e * (s + 0.5f) : e * s;
}

float EnvGetWaterLevel(const Environment* env) {
    return env->envLast.waterLevel;
}

uint32_t EnvGetWaterFlags(const Environment* env) {
    return env->envLast.waterFlags;
}

uint32_t EnvGetWaterKind(const Environment* env) {
    return env->envLast.waterKind;
}

uint32_t EnvGetWaterReflects(const Environment* env) {
    return env->waterReflects;
}

// A wind speed of 800 gives 1, and faster wind gives more, as the result is not clamped.
float EnvGetWindStrength(const Environment* env) {
    return env->envLast.windSpeed / 800.0f;
}

// Only stores the scale, with 0.1 as the least value; the device is not called here.
void EnvSetHazeScale(float scale) {
    // Written so that NaN keeps the floor too.
    s_hazeScale = scale > 0.1f ? scale : 0.1f;
}

float EnvGetHazeScale() {
    return s_hazeScale;
}

// ---------------------------------------------------------------------------
// Fades

void EnvFade(Environment* env, uint32_t a, uint32_t b, float) {
    ASSERT(env);
    EnvTag* tagA = HashTableFindUint32(&env->tags, a);
    EnvTag* tagB = HashTableFindUint32(&env->tags, b);
    // Only the source tag b must exist. An unknown target tag a is no error and stands for the
    // global environment.
    if (!tagB) {
        LogMsg(LOG_ERROR, "EnvFade() could not find tagged environment %u", b);
        return;
    }
    if (tagA != tagB) {
        // A missing tag, a negative index or one past the array all resolve to the global
        // environment.
        auto named = [env](const EnvTag* tag) -> Env* {
            return tag && tag->index >= 0 && (uint32_t)tag->index < env->envArray.Count() ? env->envArray[tag->index]
                                                                                          : &env->envGlobal;
        };
        Env* target = named(tagA);
        // A tag of the global environment copies from it.
        Env* source = named(tagB);
        // Two different tags can still resolve to the same environment, and copying it onto itself
        // would be pointless.
        if (target != source) {
            EnvValues v = *source;
            // The source's names are interned before the target's are released, as both may use
            // the same ones.
            EnvNamesIntern(&v);
            EnvNamesRelease(target);
            // Position, radii and flags stay the target's own. The partition holds a local
            // environment by its circle, so taking over the source's would put the two at odds.
            v.x = target->x;
            v.y = target->y;
            v.innerRadiusSq = target->innerRadiusSq;
            v.outerRadiusSq = target->outerRadiusSq;
            v.flags = target->flags;
            static_cast<EnvValues&>(*target) = v;
        }
    }
    // Runs even when nothing was copied, as with two equal tags, so any call whose source tag
    // exists makes the clouds and the sky layers rebuild.
    ++env->cloudRebuilds;
    ++env->skyRefreshes;
    env->sky.layerKey = ENV_LAYER_KEY_REBUILD;
    env->clouds.layerKey = ENV_LAYER_KEY_REBUILD;
}
