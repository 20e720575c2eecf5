// Tile files on any bytes, through the file (TrnTileTextureLoad) and in
// memory: what reads gives tiles of the stated sizes, what does not gives
// the solid white tile, and a rewritten file reads back without a second
// rewrite.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/map/terrain/trntiletex.h"

namespace {

std::u16string TempPath() {
    std::string path = "/tmp/trn_tile_fuzz-" + std::to_string(getpid()) + ".dds";
    return std::u16string(path.begin(), path.end());
}

void Check(const TrnTileTexture* record, uint32_t result) {
    if (!record->loRes || !record->hiRes)
        abort();
    if (!result && record->colour != 0xFFFF)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    TrnTileTexture* record = TrnTileTextureSolidWhite();
    TArray<uint8_t> rewritten;
    uint32_t result = TrnTileTextureLoadBytes(record, data, (uint32_t)size, &rewritten);
    Check(record, result);
    if (!result && rewritten.Count())
        abort();
    if (result && rewritten.Count()) {
        TrnTileTexture* again = TrnTileTextureSolidWhite();
        TArray<uint8_t> second;
        if (TrnTileTextureLoadBytes(again, rewritten.Ptr(), rewritten.Count(), &second) != 1 || second.Count())
            abort();
        if (again->colour != record->colour)
            abort();
        TrnTileTextureFree(again);
    }
    TrnTileTextureFree(record);

    static const std::u16string path = TempPath();
    std::string narrow(path.begin(), path.end());
    if (FILE* f = std::fopen(narrow.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        int error = 0;
        if (HFile file = FileOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error)) {
            TrnTileTexture* fromFile = TrnTileTextureCreate(path.c_str(), file, true);
            Check(fromFile, 1);
            HandleClose(file);
            TrnTileTextureFree(fromFile);
        }
    }
    return 0;
}
