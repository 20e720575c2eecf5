/*
 * Reads a map's cube-map chunk into samples, each with a position, a cube texture and flags. The
 * import passes one reader through header, samples and end tag in that order, as each step starts
 * where the last stopped. The first step that fails destroys the partly filled object and gives
 * null. An image that cannot be used is no such failure: its sample stays, with a solid texture.
 * Destroying the object closes the sample textures and the fallback that a lookup may have made.
 */
#include "engine/map/cubemap/cubemap.h"

#include "base/rtl/byteio.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/mapdata.h"
#include "engine/map/mschunk.h"

namespace {

constexpr uint32_t TAG_SAMPLES = 0;
constexpr uint32_t TAG_END = 255;
// Image size, three position floats and flags: 4 + 12 + 4 bytes.
constexpr uint32_t SAMPLE_HEADER = 20;

HGrTextureCube DecodeTexture(uint32_t bytes, const uint8_t* data) {
    uint8_t*** faces = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {0, 0};
    // The texture takes square power-of-two faces of 4 texels or more in a
    // format it draws; anything else the archive holds is a bad image.
    auto side = [](uint32_t s) { return s >= 4 && !(s & (s - 1)); };
    // The bit test passes powers of two only: 8 & 7 is 0, while 6 & 5 is 4. The format is checked
    // against the table's size before it is classified.
    if (GrImageDecodeCube(bytes, data, &faces, &format, &dims, &levels) && faces && levels &&
        format < GR_FORMATS && !(ImgFmtClassify(format) & IMG_FMT_PALETTED) && side(dims.x) && dims.x == dims.y) {
        HGrTextureCube texture = GrTextureCubeCreate((const void* const* const*)faces, format, &dims, levels,
                                                     GR_TEXTURE_TRANSFER_OWNERSHIP);
        if (texture)
            return texture;
        faces = nullptr;  // the texture took the block
    }
    // Faces that decoded but failed a check still belong to this function and are freed here.
    MemFree(faces);
    LogMsg(LOG_ERROR, "Failed to load cubeMap sample cube texture data.");
    return GrTextureCubeCreateSolid(CUBEMAP_FAILED_COLOR, 0);
}

bool ReadHeader(ByteReader* in) {
    return in->U32() == CUBEMAP_SIGNATURE && in->U32() == CUBEMAP_VERSION && in->Ok();
}

bool ReadSamples(CubeMap* cubeMap, ByteReader* in) {
    const uint8_t* cursor = in->Data() + in->Offset();
    const uint8_t* end = in->Data() + in->Size();
    if (!MsChunkRead(MAP_STAGE_STRIP, &cursor, end, TAG_SAMPLES, nullptr))
        return false;
    // The tag was checked through a separate cursor, so the reader itself must still step over
    // that byte.
    in->Skip(1);
    uint32_t count = in->U16();
    for (uint32_t i = 0; i < count && in->Ok(); ++i) {
        if (!in->Has(SAMPLE_HEADER))
            return false;
        uint32_t bytes = in->U32();
        Coord3f position;
        position.x = in->F32();
        position.y = in->F32();
        position.z = in->F32();
        uint32_t flags = in->U32();
        // Gives null when fewer bytes are left than the record claims, which ends the import.
        const uint8_t* image = in->Take(bytes);
        if (!image)
            return false;
        cubeMap->samples.Add(CubeMapSample{position, DecodeTexture(bytes, image), flags});
    }
    return in->Ok();
}

bool ReadEnd(ByteReader* in) {
    return in->U8() == TAG_END && in->Ok();
}

}  // namespace

CubeMap* CubeMapCreate() {
    return new CubeMap();
}

void CubeMapDestroy(CubeMap* cubeMap) {
    if (!cubeMap)
        return;
    for (const CubeMapSample& sample : cubeMap->samples)
        HandleCloseSafe(sample.texture);
    HandleCloseSafe(cubeMap->fallback);
    delete cubeMap;
}

CubeMap* CubeMapImport(uint32_t bytes, const void* data) {
    ByteReader in(data, bytes);
    CubeMap* cubeMap = CubeMapCreate();
    if (ReadHeader(&in) && ReadSamples(cubeMap, &in) && ReadEnd(&in))
        return cubeMap;
    CubeMapDestroy(cubeMap);
    return nullptr;
}
