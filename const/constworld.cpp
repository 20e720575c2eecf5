// Worlds and the file names of their world-map tiles.
#include <iterator>

#include "base/rtl/file.h"
#include "base/rtl/rtlassert.h"
#include "const/constdataint.h"
#include "const/constgame.h"

namespace {

const uint32_t s_worldData[WORLDS][12] = {
    {1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216},     {1, 4, 8, 1, 2, 512, 1, 2, 286, 190, 1536, 1440},
    {2, 16, 12, 4, 3, 512, 2, 2, 0, 0, 6144, 4608},     {0, 4, 8, 2, 4, 512, 1, 2, 416, 256, 1632, 1280},
    {3, 16, 12, 4, 3, 512, 2, 2, 0, 0, 6144, 4608},     {3, 4, 8, 2, 4, 512, 1, 2, 384, 0, 1664, 960},
    {4, 8, 16, 2, 4, 512, 2, 4, 0, 0, 4096, 3072},      {1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216},
    {0, 4, 8, 2, 4, 512, 1, 2, 416, 256, 1632, 1280},
};

// The order is that of the second index of s_worldTileRows and s_names.
enum Layer : uint32_t { LAYER_CHUNK, LAYER_PARCHMENT, LAYER_SATELLITE, LAYERS };

// The names, made once from the file ids.
char16_t s_names[std::size(s_worldTileRows)][LAYERS][512][3];

// A world without tiles returns null before x and y are looked at, so any coordinates will do
// there.
const char16_t* TileFile(uint32_t world, uint32_t layer, uint32_t x, uint32_t y) {
    ASSERTMSG(world < WORLDS, "world < WORLDS");
    // The last two worlds have no tiles of their own.
    if (world >= std::size(s_worldTileRows))
        return nullptr;
    // The first call that gets here fills the names of every world and layer. A static local is
    // initialised once even when threads race, and later calls only read.
    static const bool s_made = [] {
        for (uint32_t w = 0; w < std::size(s_worldTileRows); ++w) {
            for (uint32_t l = 0; l < LAYERS; ++l) {
                const ConstTileFiles& files = s_worldTileRows[w][l];
                // Keeps the loop below from writing past the 512 names set aside for each layer.
                ASSERT(files.count <= std::size(s_names[w][l]));
                for (uint32_t i = 0; i < files.count; ++i)
                    FileIdToName(files.files[i], s_names[w][l][i]);
            }
        }
        return true;
    }();
    (void)s_made;
    const uint32_t columns = s_worldData[world][layer == LAYER_CHUNK       ? WORLD_WORD_CHUNK_CX
                                                : layer == LAYER_PARCHMENT ? WORLD_WORD_PARCHMENT_CX
                                                                           : WORLD_WORD_SATELLITE_CX];
    const ConstTileFiles& files = s_worldTileRows[world][layer];
    // x needs a check of its own: in world 0, with 16 chunk columns, x = 16 in row 0 would
    // otherwise name the first tile of row 1. y is bounded by the offset check alone.
    ASSERT(x < columns);
    // Widened to 64 bits so that a huge y can't wrap round to a small, valid offset.
    const uint64_t offset = (uint64_t)y * columns + x;
    ASSERTMSG(offset < files.count, "offset < files.count");
    return s_names[world][layer][offset];
}

}  // namespace

const uint32_t* ConstWorldGetData(uint32_t world) {
    ASSERTMSG(world < WORLDS, "index < arrsize(s_worldData)");
    return s_worldData[world];
}

const char16_t* ConstWorldMapGetChunkFile(uint32_t world, uint32_t x, uint32_t y) {
    return TileFile(world, LAYER_CHUNK, x, y);
}

const char16_t* ConstWorldMapGetParchmentFile(uint32_t world, uint32_t x, uint32_t y) {
    return TileFile(world, LAYER_PARCHMENT, x, y);
}

const char16_t* ConstWorldMapGetSatelliteFile(uint32_t world, uint32_t x, uint32_t y) {
    return TileFile(world, LAYER_SATELLITE, x, y);
}
