// Any bytes through the image API's decoders: every detector in order, the
// allocation and the decoder it picks, with and without the palette, and
// the cube loader. The dictionary of the formats' magics beside this file
// is used unless another is named.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/rtl/mem.h"
#include "engine/gr/grimage.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Larger images only cost the fuzzer memory, not coverage.
constexpr uint64_t MAX_TEXELS = 1u << 18;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-dict=", 6) == 0)
            return 0;
    static std::vector<char*> args;
    static char dict[] = "-dict=" TQ_GR_IMAGE_FUZZ_DICT;
    args.assign(*argv, *argv + *argc);
    args.push_back(dict);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    // An exact-size copy, so that a read past the end is seen.
    std::vector<uint8_t> input(data, data + size);
    const uint32_t bytes = (uint32_t)size;
    const void* file = size ? input.data() : nullptr;
    uint32_t format, levels;
    Coord2u dims;
    if (GrImageDecode(bytes, file, nullptr, nullptr, &format, &dims, &levels) &&
        (uint64_t)dims.x * dims.y <= MAX_TEXELS) {
        uint8_t** bits = nullptr;
        uint32_t* palette = nullptr;
        GrImageDecode(bytes, file, &bits, &palette, &format, &dims, &levels);
        GrImageFree(bits);
        bits = nullptr;
        GrImageDecode(bytes, file, &bits, nullptr, &format, &dims, &levels);
        GrImageFree(bits);
    }
    if (GrImageDecodeCube(bytes, file, nullptr, &format, &dims, &levels) &&
        (uint64_t)dims.x * dims.y * 6 <= MAX_TEXELS) {
        uint8_t*** faces = nullptr;
        GrImageDecodeCube(bytes, file, &faces, &format, &dims, &levels);
        MemFree(faces);
    }
    return 0;
}
