// The picture of a model file for the user interface. The model module
// unpacks it; programs that call this link that module.
#include "engine/gr/gruitex.h"

#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/services/riff.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtexint.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlfile.h"
#include "engine/model/mdltexmissing.h"

namespace {

constexpr uint32_t IMAGE_HEADER_BYTES = 16;
constexpr uint8_t STREAM_IMAGE = 1;
constexpr uint8_t STREAM_MASK = 12;
constexpr uint32_t MISSING_FLAGS = GR_TEXTURE_ENABLE_MODIFICATION;

// The image chunk's content: version 1, a word, 1, the offset of an image
// file that runs to the chunk's end. Null for a malformed chunk; else the
// decoded texture or, for an image that does not decode, the placeholder.
HGrTexture TextureFromImageChunk(const void* chunk, uint32_t bytes, uint32_t flags) {
    ByteReader reader(chunk, bytes);
    uint32_t version = reader.U32();
    reader.U32();
    uint32_t one = reader.U32();
    uint32_t offset = reader.U32();
    if (!reader.Ok() || version != 1 || one != 1 || offset < IMAGE_HEADER_BYTES || offset > bytes)
        return nullptr;
    uint8_t** bits = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims = {};
    if (GrImageDecode(bytes - offset, static_cast<const uint8_t*>(chunk) + offset, &bits, nullptr, &format, &dims,
                      &levels)) {
        // A texture's sides are powers of two from 4 up; anything else from a
        // file is a picture that cannot be shown, not a broken caller.
        if (!CIGrTexture2dData::CheckDimsError(&dims))
            return GrTextureCreate((const void* const*)bits, format, &dims, levels,
                                   flags | GR_TEXTURE_TRANSFER_OWNERSHIP);
        LogMsg(LOG_ERROR, "UiTextureLoad: picture of %ux%u cannot be a texture", dims.x, dims.y);
        GrImageFree(bits);
    }
    return MdlTexCreateMissing(MISSING_FLAGS);
}

// The picture of a file: an archive stream holding the image chunk's content,
// or a model file (container types 2 and 5) holding the chunk.
HGrTexture TextureFromFile(const char16_t* path, bool modelFile, uint32_t flags) {
    int error = 0;
    HFile file = FileOpen(path, FILE_OPEN_READ, &error);
    if (!file)
        return nullptr;
    HGrTexture texture = nullptr;
    uint32_t bytes = 0;
    if (const void* data = FileLock(file, &bytes)) {
        if (!modelFile) {
            texture = TextureFromImageChunk(data, bytes, flags);
        } else {
            uint8_t type = RiffGetType(bytes, data);
            HRiff riff = type == 2 || type == 5 ? RiffOpenMemory(RIFF_OPEN_IN_PLACE, bytes, data) : nullptr;
            if (riff) {
                uint32_t chunkBytes = 0;
                if (const void* chunk = RiffChunkLock(riff, MODEL_CHUNK_IMAGE, &chunkBytes)) {
                    texture = TextureFromImageChunk(chunk, chunkBytes, flags);
                    RiffChunkUnlock(riff, MODEL_CHUNK_IMAGE);
                }
                HandleClose(riff);
            }
        }
        FileUnlock(file, data);
    }
    HandleClose(file);
    return texture;
}

}  // namespace

void UiTextureLoad(const char16_t* name, HGrTexture* texture, uint32_t textureFlags, HGrTexture* mask,
                   uint32_t maskFlags) {
    if (texture)
        *texture = nullptr;
    if (mask)
        *mask = nullptr;
    uint32_t fileId = FileIdFromName(name);
    if (fileId && (ArchiveHasFile(nullptr, fileId, STREAM_IMAGE) || IMdlDecompUnpackUiImpostor(fileId))) {
        char16_t path[4];
        // Stream 1 keeps the image chunk as it was, header and all: it is
        // read as the chunk, not handed to the image decoders whole.
        if (texture && ArchiveHasFile(nullptr, fileId, STREAM_IMAGE)) {
            FileIdToNameStream(fileId, STREAM_IMAGE, path);
            *texture = TextureFromFile(path, false, textureFlags);
        }
        if (mask && ArchiveHasFile(nullptr, fileId, STREAM_MASK)) {
            FileIdToNameStream(fileId, STREAM_MASK, path);
            *mask = GrTextureCreateFromFile(path, maskFlags);
        }
        return;
    }
    if (texture)
        *texture = TextureFromFile(name, true, textureFlags);
}
