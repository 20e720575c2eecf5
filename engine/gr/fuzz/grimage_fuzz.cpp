// Any bytes as an image file: decoding, the stepwise ATEX expansion, and a
// texture made from the bytes as a file, loaded by the frame pass and copied
// out level by level as the back end would; and the bytes as the image chunk
// of a model file read for the user interface's picture.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/gr/grimage.h"
#include "engine/gr/gruitex.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Larger images only cost the fuzzer memory, not coverage.
constexpr uint64_t MAX_TEXELS = 1u << 18;

std::u16string TempPath(const char* name) {
    std::string p = (std::filesystem::temp_directory_path() / name).string();
    return std::u16string(p.begin(), p.end());
}

const std::u16string& FilePath() {
    static const std::u16string s_path = TempPath("tq_grimage_fuzz.atex");
    return s_path;
}

void WriteFile(const std::u16string& path, const void* data, size_t size) {
    std::string narrow(path.begin(), path.end());
    std::ofstream(narrow, std::ios::binary | std::ios::trunc).write((const char*)data, (std::streamsize)size);
}

void ThroughAModelPicture(const uint8_t* data, size_t size) {
    static const std::u16string s_path = TempPath("tq_grimage_fuzz.mdl");
    HRiff riff = RiffCreate(5);
    RiffChunkWriteBegin(riff, 4003)->Append(data, (uint32_t)size);
    RiffChunkWriteEnd(riff, 4003);
    TArray<uint8_t> model;
    RiffSave(riff, &model);
    HandleClose(riff);
    WriteFile(s_path, model.Ptr(), model.Count());
    HGrTexture texture = nullptr;
    UiTextureLoad(s_path.c_str(), &texture, 0, nullptr, 0);
    if (texture)
        HandleClose(texture);
}

void ThroughATexture(const uint8_t* data, size_t size) {
    WriteFile(FilePath(), data, size);
    HGrTexture texture = GrTextureCreateFromFile(FilePath().c_str(), 0);
    for (int frame = 0; frame < 11; ++frame)
        GrTextureEndFrame();
    uint32_t id = IGrTextureGetId(IGrTextureFromHandle(texture));
    Coord2u dims;
    uint32_t levels, flags;
    GrUpTextureGetInfo(id, &dims, &levels, &flags);
    std::vector<uint8_t> out((size_t)dims.x * dims.y * 4);
    for (uint32_t level = 0; level < levels; ++level) {
        uint32_t w = dims.x >> level ? dims.x >> level : 1;
        DdiTextureBlt(id, out.data(), GR_FMT_ARGB_8888, w * 4, level);
    }
    HandleClose(texture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    uint32_t bytes = (uint32_t)size, format, levels;
    Coord2u dims;
    // The picture the chunk's header points to, when it is not too large.
    uint32_t offset = size >= 16 ? ByteLoadU32(data + 12) : 0;
    if (offset > bytes || !GrImageDecode(bytes - offset, data + offset, nullptr, nullptr, &format, &dims, &levels) ||
        (uint64_t)dims.x * dims.y <= MAX_TEXELS)
        ThroughAModelPicture(data, size);
    if (GrImageDecode(bytes, data, nullptr, nullptr, &format, &dims, &levels) &&
        (uint64_t)dims.x * dims.y <= MAX_TEXELS) {
        uint8_t** bits = nullptr;
        GrImageDecode(bytes, data, &bits, nullptr, &format, &dims, &levels);
        GrImageFree(bits);
        ThroughATexture(data, size);
        TArray<uint8_t> out;
        uint32_t cell = 0;
        while (GrImageExpandAtex(bytes, data, &out, &cell) && cell) {
        }
    }
    return 0;
}
