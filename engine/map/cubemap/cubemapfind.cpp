// The lookups of the cube-map samples.
#include <cmath>

#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/map/cubemap/cubemap.h"

HGrTextureCube CubeMapFindTexture(CubeMap* cubeMap, const Coord3f& position) {
    if (!cubeMap)
        return nullptr;
    if (!cubeMap->samples.Count()) {
        // Made once and kept in the object, so later lookups return the same handle and
        // CubeMapDestroy closes it.
        if (!cubeMap->fallback)
            cubeMap->fallback = GrTextureCubeCreateSolid(CUBEMAP_DEFAULT_COLOR, 0);
        return cubeMap->fallback;
    }
    const CubeMapSample* best = nullptr;
    float bestDistance = 0.0f;
    for (const CubeMapSample& sample : cubeMap->samples) {
        float dx = sample.position.x - position.x;
        float dy = sample.position.y - position.y;
        float dz = sample.position.z - position.z;
        // Squared distances order the samples as true ones would, so no root is needed.
        float distance = dx * dx + dy * dy + dz * dz;
        // A distance that is no number (a damaged sample, or no position)
        // is never the nearest.
        if (std::isnan(distance))
            continue;
        // The strict comparison keeps the earlier of two equal samples. The starting 0 is never
        // compared, as the first usable sample is taken through the null test.
        if (!best || distance < bestDistance) {
            best = &sample;
            bestDistance = distance;
        }
    }
    // Nothing is chosen only if every distance was no number; the first sample then serves.
    return best ? best->texture : cubeMap->samples[0].texture;
}

HGrTextureCube CubeMapGetGlobal(const CubeMap* cubeMap, uint32_t kind) {
    if (!cubeMap || kind != CUBEMAP_KIND_GLOBAL || !cubeMap->samples.Count())
        return nullptr;
    const CubeMapSample& first = cubeMap->samples[0];
    if (!(first.flags & CUBEMAP_FLAG_GLOBAL) || !first.texture)
        return nullptr;
    // The caller must close this reference itself.
    return (HGrTextureCube)HandleDuplicate(first.texture);
}
