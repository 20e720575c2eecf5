// What the environment draws in the sky pass.
#include "base/rtl/rtlassert.h"
#include "engine/map/envapi.h"

void EnvRender(Environment* env, const Coord3f&, std::vector<HGrModel>* models) {
    ASSERT(env && models);
    EnvSkyRender(&env->sky, env->envLast, models);
}
