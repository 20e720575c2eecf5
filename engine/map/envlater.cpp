#include "engine/map/envlater.h"

#include "base/rtl/rtlassert.h"
#include "engine/map/environment/envfireworks.h"

void EnvRender(Environment* env, const Coord3f&, std::vector<HGrModel>* models) {
    if (env && env->fireworks)
        EnvFireworksRender(env->fireworks, models);
}

void EnvSelectLightZone(Environment*, uint32_t zone) {
    // 0 the default zone, 1 the fill light's, 2 the models'; the zones
    // themselves come with the environment lights.
    if (zone > 2)
        FATAL("No valid case for switch variable 'zone'");
}
