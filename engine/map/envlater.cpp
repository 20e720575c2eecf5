/*
 * Keeps a single record of the fireworks show requested, which callers read back by reference and
 * can reset. A start is ignored while an environment is recorded, and a stop counts only when it
 * names that environment, which then frees the slot.
 */
#include "engine/map/envlater.h"

#include "base/rtl/rtlassert.h"

namespace {

EnvShow s_show;

}  // namespace

void EnvFireworksStart(Environment* env, const char16_t* textureA, const char16_t* textureB,
                       const char16_t* textureC, const char16_t* textureD, const char16_t* skyTexture,
                       const char16_t* soundName, uint32_t type) {
    // One show at a time.
    if (s_show.env)
        return;
    s_show.env = env;
    s_show.type = type;
    s_show.names.clear();
    for (const char16_t* name : {textureA, textureB, textureC, textureD, skyTexture, soundName})
        s_show.names.emplace_back(name ? name : u"");
    ++s_show.starts;
}

void EnvFireworksStop(Environment* env) {
    if (s_show.env == env) {
        s_show.env = nullptr;
        ++s_show.stops;
    }
}

const EnvShow& EnvShowGet() {
    return s_show;
}

void EnvShowReset() {
    s_show = EnvShow();
}
