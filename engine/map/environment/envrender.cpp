// What the environment draws in the sky pass.
#include "base/rtl/rtlassert.h"
#include "engine/map/envapi.h"
#include "engine/map/environment/envfireworks.h"

void EnvRender(Environment* env, const Coord3f& eye, std::vector<HGrModel>* models) {
    ASSERT(env && models);
    EnvCloudsRender(&env->clouds, env, eye, models);
    EnvSkyRender(&env->sky, env->envLast, models);
    if (env->fireworks)
        EnvFireworksRender(env->fireworks, models);
}
