// The shore chunk (Bloated stage): its chains, and the shore's life.
#include <algorithm>
#include <cmath>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapdepnames.h"
#include "engine/map/mapobjects.h"
#include "engine/map/mschunk.h"
#include "engine/map/shore/shore.h"
#include "engine/map/shore/shoreint.h"

namespace {

// Parses a shore chunk and governs how long a Shore lives. ShoreImport starts from an empty shore
// and runs READERS in order over one ByteReader, so each reader picks up at the byte where the
// last one stopped; Import carries the chain count from the header to the chains. The first reader
// to fail ends the import, and the partly filled shore is destroyed. No cell is built here; that
// waits for the first ShoreUpdate.
constexpr uint32_t SHORE_SIGNATURE = 0x53484F52;
constexpr uint32_t SHORE_VERSION = 3;
constexpr uint32_t SHORE_TAG_END = 255;

struct Import {
    Shore* shore;
    std::vector<const char16_t*> names;
    uint32_t chainCount;
};

bool ReadHeader(Import& im, ByteReader* r) {
    const uint32_t signature = r->U32();
    const uint32_t version = r->U32();
    im.chainCount = r->U32();
    return r->Ok() && signature == SHORE_SIGNATURE && version == SHORE_VERSION;
}

bool ReadChains(Import& im, ByteReader* r) {
    for (uint32_t c = 0; c < im.chainCount; ++c) {
        auto chain = std::make_unique<ShoreChain>();
        const uint32_t flags = r->U32();
        chain->height = r->F32();
        chain->opacity = r->F32();
        chain->waveRate = r->F32();
        const uint32_t n = r->U32();
        // A strip needs two points; a count the bytes left cannot hold is
        // refused before anything is reserved for it.
        const size_t left = r->Remaining();
        // The 4 set aside are the texture index behind the points, and a point takes 8 bytes: with
        // 28 bytes left, (28 - 4) / 8 = 3 points pass and 4 do not. Testing left < 4 first keeps
        // the subtraction from wrapping, and dividing avoids an overflow of n * 8.
        if (!r->Ok() || n < 2 || left < 4 || (left - 4) / 8 < n) {
            LogMsg(LOG_ERROR, "Shore: chain %u of %u points cannot be read", c, n);
            return false;
        }
        // The range is negated so that an opacity that is NaN fails too. ShoreBuildStrip shifts
        // floor(opacity * 255) into the alpha byte, which has no room for more than 1.0 gives.
        if (!(chain->opacity >= 0.0f && chain->opacity <= 1.0f) || !std::isfinite(chain->height) ||
            !std::isfinite(chain->waveRate)) {
            LogMsg(LOG_ERROR, "Shore: chain %u has an opacity, height or wave rate out of range", c);
            return false;
        }
        chain->loop = flags & 1;
        chain->points.resize(n);
        for (Coord2f& p : chain->points) {
            p.x = r->F32();
            p.y = r->F32();
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                LogMsg(LOG_ERROR, "Shore: chain %u has a point that is no number", c);
                return false;
            }
        }
        const uint32_t texture = r->U32();
        if (!r->Ok() || texture >= im.names.size()) {
            LogMsg(LOG_ERROR, "Shore: chain %u names texture %u of %u", c, texture, (uint32_t)im.names.size());
            return false;
        }
        chain->texture = im.names[texture];
        // Starting from a point needs n >= 2, checked above. ShoreCellBuild skips chains by these
        // bounds.
        chain->minX = chain->maxX = chain->points[0].x;
        chain->minY = chain->maxY = chain->points[0].y;
        for (const Coord2f& p : chain->points) {
            chain->minX = std::min(chain->minX, p.x);
            chain->maxX = std::max(chain->maxX, p.x);
            chain->minY = std::min(chain->minY, p.y);
            chain->maxY = std::max(chain->maxY, p.y);
        }
        im.shore->chains.push_back(std::move(chain));
    }
    return true;
}

bool ReadEnd(Import&, ByteReader* r) {
    const uint8_t* cursor = r->Data() + r->Offset();
    const uint8_t* end = r->Data() + r->Size();
    if (!r->Ok() || !MsChunkRead(MAP_STAGE_BLOAT, &cursor, end, SHORE_TAG_END, nullptr))
        return false;
    return true;
}

using Reader = bool (*)(Import&, ByteReader*);
constexpr Reader READERS[] = {ReadHeader, ReadChains, ReadEnd};

}  // namespace

// For a map from 0 to 30720 the starting eye is (-30720, 61440), in cell (-10, 20), which no
// clamped eye can share.
Shore* ShoreCreate(const MapParams& params) {
    Shore* shore = new Shore();
    shore->rect = params;
    // Outside the map, so that the first update builds.
    shore->eye = {params.x0 - (params.x1 - params.x0), params.y1 + (params.y1 - params.y0), 0.0f};
    // Rounded, so that a quotient a hair under a whole number does not lose a cell.
    shore->cellsX = (int32_t)std::lround((params.x1 - params.x0) / SHORE_CELL);
    shore->cellsY = (int32_t)std::lround((params.y1 - params.y0) / SHORE_CELL);
    return shore;
}

Shore* ShoreImport(const MapParams& params, uint32_t bytes, const void* data, const char16_t* deps) {
    ASSERTMSG(!bytes || data, "!bloatDataLength || bloatData");
    Import im{ShoreCreate(params), MapDepNames(deps), 0};
    ByteReader r(data, bytes);
    for (Reader reader : READERS)
        if (!reader(im, &r)) {
            LogMsg(LOG_ERROR, "Shore: chunk of %u bytes cannot be read", bytes);
            ShoreDestroy(im.shore);
            return nullptr;
        }
    return im.shore;
}

void ShoreDestroy(Shore* shore) {
    if (!shore)
        return;
    // Cells hold bare model handles that the delete would not close; the chains free themselves.
    for (auto& [key, cell] : shore->cells)
        ShoreCellRelease(&cell);
    delete shore;
}
