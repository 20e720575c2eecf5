// Material files from random bytes, the way models and maps hand them over:
// the material from memory and its check against a random collage and
// transform list, the layer stages of every pass (up-call 23) under a random
// stage limit, and the shader chunk (up-call 26).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/rtl/byteio.h"
#include "engine/gr/grmatfileint.h"
#include "engine/gr/grtex.h"

namespace {

HGrTexture s_textures[4] = {};

void CloseTextures() {
    for (HGrTexture t : s_textures)
        HandleClose(t);
}

const HGrTexture* Textures() {
    if (!s_textures[0]) {
        const Coord2u dims = {4, 4};
        for (HGrTexture& t : s_textures)
            t = GrTextureCreateRenderTarget(&dims, 1);
        atexit(CloseTextures);
    }
    return s_textures;
}

}  // namespace

// Input: a control word (texture count in bits 8-9, stage limit in bits
// 12-14, transform count in bits 30-31), one byte per transform, then the
// file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    uint32_t control = in.U32();
    uint32_t transformCount = control >> 30;
    uint32_t transforms[3] = {};
    for (uint32_t i = 0; i < transformCount; ++i)
        transforms[i] = in.U8();
    uint32_t bytes = (uint32_t)in.Remaining();
    if (!in.Ok() || !bytes)
        return 0;
    const uint8_t* file = in.Take(bytes);
    HGrMaterial material = GrMaterialCreateFromMemory(bytes, file, (control >> 8) & 3, Textures(), transformCount,
                                                      transforms, 0);
    CIGrMaterial* m = IGrMaterialFromHandle(material);
    uint32_t shaderId = m->m_shader->m_id;
    if (IGrMaterialIsValid(m)) {
        uint32_t counts[8];
        GrStageDef stages[8];
        uint32_t limit = 2 + ((control >> 12) & 7) % 7;
        for (uint32_t pass = 0; pass < 8; ++pass) {
            counts[pass] = limit;
            uint32_t flags = 0, isLast = 0;
            GrUpShaderGetStages(shaderId, pass, counts, stages, &flags, &isLast);
            if (isLast)
                break;
        }
    }
    uint32_t flags = 0, count = 0;
    const uint32_t* list = nullptr;
    if (const uint8_t* chunk = GrUpShaderFindChunk(shaderId, AMAT_CHUNK_DX9S, &flags, &count, &list)) {
        // The whole chunk lies in the file's bytes.
        volatile uint8_t last = chunk[8 + ByteLoadU32(chunk + 4) - 1];
        (void)last;
    }
    HandleClose(material);
    return 0;
}
