// Starting and stopping a map's fireworks show: the global environment goes
// to night for the show and comes back as it was.
#include "base/rtl/rtlassert.h"
#include "engine/map/envapi.h"
#include "engine/map/envlater.h"
#include "engine/map/envnames.h"
#include "engine/map/environment/envfireworks.h"

namespace {

EnvShow s_show;

// The sky and the cloud layers rebuild from the global values at the next
// update.
void Refresh(Environment* env) {
    ++env->skyRefreshes;
    ++env->cloudRebuilds;
    env->sky.layerKey = ENV_LAYER_KEY_REBUILD;
    env->clouds.layerKey = ENV_LAYER_KEY_REBUILD;
}

void Night(EnvValues* g) {
    g->ambientIntensity = 0.2f;
    g->diffuseIntensity = 0.896094f;
    g->sunSize = 0.0f;
    g->ambientColor = {0x76, 0x74, 0x69};
    g->skyHazeDistance = 1.0f;
    g->diffuseColor = {0xFF, 0x7F, 0x76};
    g->postIntensity = 0.6f;
    g->hazeColor = {0, 0, 0};
    for (uint32_t i = 1; i < 3; ++i) {
        if (g->skyTexture[i])
            EnvNameRelease(g->skyTexture[i]);
        g->skyTexture[i] = nullptr;
    }
}

}  // namespace

void EnvFireworksStart(Environment* env, const char16_t* textureA, const char16_t* textureB,
                       const char16_t* textureC, const char16_t* textureD, const char16_t* skyTexture,
                       const char16_t* soundName, uint32_t type) {
    ASSERTMSG(env, "env");
    if (env->fireworks)
        return;
    const char16_t* const textures[4] = {textureA, textureB, textureC, textureD};
    env->fireworks = EnvFireworksCreate(textures, soundName, type);
    env->envSaved = env->envGlobal;
    EnvNamesIntern(&env->envSaved);
    Night(&env->envGlobal);
    // The sky caches the show's texture; the night itself is the haze and light.
    if (env->fireworksSky)
        EnvNameRelease(env->fireworksSky);
    env->fireworksSky = EnvNameIntern(skyTexture);
    // Before the sky's first update its build caches the name.
    if (env->sky.built)
        EnvSkyCacheTexture(&env->sky, env->fireworksSky);
    Refresh(env);

    s_show.env = env;
    s_show.type = type;
    s_show.names.clear();
    for (const char16_t* name : {textureA, textureB, textureC, textureD, skyTexture, soundName})
        s_show.names.emplace_back(name ? name : u"");
    ++s_show.starts;
}

void EnvFireworksStop(Environment* env) {
    ASSERTMSG(env, "env");
    if (env->fireworks) {
        EnvFireworksDestroy(env->fireworks);
        env->fireworks = nullptr;
        EnvNamesRelease(&env->envGlobal);
        static_cast<EnvValues&>(env->envGlobal) = env->envSaved;
        env->envSaved = EnvValues{};
        if (env->fireworksSky)
            EnvNameRelease(env->fireworksSky);
        env->fireworksSky = nullptr;
        if (s_show.env == env) {
            s_show.env = nullptr;
            ++s_show.stops;
        }
    }
    Refresh(env);
}

const EnvShow& EnvShowGet() {
    return s_show;
}

void EnvShowReset() {
    s_show = EnvShow();
}
