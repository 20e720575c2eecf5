// Cube-map chunks of any bytes on a stub device, then lookups: the nearest
// texture is a sample's (or the grey one), the global one a new reference.
#include <cstddef>
#include <cstdint>

#include "base/rtl/handle.h"
#include "engine/map/cubemap/cubemap.h"
#include "engine/map/fuzz/mapobjfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    MapObjFuzzSetup();
    CubeMap* cube = CubeMapImport((uint32_t)size, data);
    if (!cube)
        return 0;
    if (cube->samples.Count() * 20 > size)
        __builtin_trap();
    HGrTextureCube found = CubeMapFindTexture(cube, {0.0f, 0.0f, 0.0f});
    bool known = found && found == cube->fallback;
    for (const CubeMapSample& sample : cube->samples)
        known |= found == sample.texture;
    if (!known)
        __builtin_trap();
    HandleCloseSafe(CubeMapGetGlobal(cube, CUBEMAP_KIND_GLOBAL));
    CubeMapDestroy(cube);
    return 0;
}
