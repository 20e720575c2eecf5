// Cube map files from random bytes: the bytes go to a disk file that
// GrTextureCubeCreateFromFile reads, the frame pass and the back end's first
// question complete the load, and every face's levels are copied out as the
// back end would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grtexcubeint.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"

namespace {

std::string FilePath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/tq_cube_fuzz.dds";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    static const std::string path = FilePath();
    const uint32_t flags = (data[0] & 1) ? GR_TEXTURE_NO_MIPS : 0;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write((const char*)data + 1, (std::streamsize)size - 1);
    const std::u16string name(path.begin(), path.end());
    HGrTextureCube cube = GrTextureCubeCreateFromFile(name.c_str(), flags);
    GrTextureCubeEndFrame();
    CIGrTexture* reference = IGrTextureFromHandle((HGrTexture)cube);
    const uint32_t id = IGrTextureGetId(reference);
    Coord2u dims;
    uint32_t levels = 0, textureFlags = 0;
    GrUpTextureGetInfo(id, &dims, &levels, &textureFlags);
    if (!IGrTextureIsReady(reference))
        std::abort();
    std::vector<uint32_t> pixels;
    for (uint32_t face = 0; face < 6; ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            Coord2u d = ImgCalcLevelDims(dims, level);
            pixels.assign((size_t)d.x * d.y, 0);
            DdiTextureCubeBlt(id, face, pixels.data(), GR_FMT_ARGB_8888, d.x * 4, level);
        }
    }
    HandleClose(cube);
    if (IGrTextureCubeGetDataCount() || IGrTextureCubeFileGetCount())
        std::abort();
    return 0;
}
