// The path chunk's bloat: the maps are built from the map's geometry on the
// user's machine and checked against the checksum of the machine that
// stripped the chunk.
#include <algorithm>
#include <cmath>

#include "base/rtl/byteio.h"
#include "base/rtl/crc.h"
#include "base/rtl/log.h"
#include "engine/map/path/pathbuild.h"

namespace {

// Turns a stripped path chunk into a full one by running a fixed list of steps over one Bloat
// state; the first step that fails ends the run. The start points read early on become seeds for
// building the maps, while props and obstacles come from the caller's geometry and not from the
// chunk. The CRCs of the maps and of the obstacle grid are folded into a running checksum, so the
// step that compares it has to come after both.
constexpr double START_LIMIT = 131071.0;

struct Bloat {
    ByteReader in;
    PathOut out;
    const PathBloatInputs& inputs;
    const MathRect& rect;
    const PathBuildProgress* progress;
    std::vector<Coord2f> startPoints;
    uint32_t checksum = 0;
};

// A Stripped sub-record has no length.
bool Tag(Bloat& b, uint8_t tag) {
    const uint8_t got = b.in.U8();
    return !b.in.Failed() && got == tag;
}

bool Header(Bloat& b) {
    // Four bytes of magic, one of version and four of sequence; the version is widened to four
    // bytes in the output.
    if (b.in.Remaining() < 9)
        return false;
    const uint32_t magic = b.in.U32();
    const uint8_t version = b.in.U8();
    const uint32_t sequence = b.in.U32();
    if (magic != PATH_CHUNK_MAGIC || version != PATH_CHUNK_VERSION)
        return false;
    b.out.U32(magic);
    b.out.U32(version);
    b.out.U32(sequence);
    return true;
}

bool StartPoints(Bloat& b) {
    if (!Tag(b, 7))
        return false;
    const uint16_t n = b.in.U16();
    if (b.in.Failed() || b.in.Remaining() < (size_t)n * 8)
        return false;
    const size_t at = b.out.Begin(7);
    b.out.U16(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Braces evaluate the two reads from left to right, so x is taken before y; as function
        // arguments their order would be open.
        const Coord2f p{b.in.F32(), b.in.F32()};
        b.startPoints.push_back(p);
        b.out.F32(p.x);
        b.out.F32(p.y);
    }
    b.out.Finish(at);
    return !b.in.Failed();
}

// 4 * trunc(round(v) / 4), the quotient held in 16 bits.
double SeedCoord(float v) {
    // 11.4 rounds to 11 and gives 8; -7 gives -4. Inputs within START_LIMIT keep the quotient
    // within 32767 either way, so the cast does not wrap.
    return 4.0 * (int16_t)((int32_t)std::lround(v) / 4);
}

bool Maps(Bloat& b) {
    const PathBloatInputs& in = b.inputs;
    if (b.progress && b.progress->push)
        b.progress->push(b.progress->ctx, 0.2f);
    std::vector<PathBuildSeed> seeds;
    for (const Coord2f& p : b.startPoints) {
        // Written so that a NaN fails too. The point is dropped only as a seed: StartPoints has
        // already copied it to the output.
        if (!(std::fabs(p.x) < START_LIMIT && std::fabs(p.y) < START_LIMIT)) {
            LogMsg(LOG_ERROR, "Path: start point (%g, %g) outside the map's range dropped", (double)p.x, (double)p.y);
            continue;
        }
        seeds.push_back(PathBuildSeed{SeedCoord(p.x), SeedCoord(p.y), 0});
    }
    seeds.insert(seeds.end(), in.seeds.begin(), in.seeds.end());
    std::stable_sort(seeds.begin(), seeds.end(),
                     [](const PathBuildSeed& a, const PathBuildSeed& c) { return a.map < c.map; });
    std::vector<PathBuildSegment> segments;
    if (in.terrain) {
        // Map 0's walls are the border of the ground the start points reach.
        std::vector<Coord2f> starts;
        for (const Coord2f& p : b.startPoints)
            if (std::fabs(p.x) < START_LIMIT && std::fabs(p.y) < START_LIMIT)
                starts.push_back(p);
        PathFloodInputs flood = *in.terrain;
        flood.starts = starts.data();
        flood.startCount = (uint32_t)starts.size();
        if (!PathFloodBuild(flood, &segments)) {
            // The push above needs its pop on the failing path too.
            if (b.progress && b.progress->pop)
                b.progress->pop(b.progress->ctx);
            return false;
        }
        if (segments.empty())
            LogMsg(LOG_ERROR, "Path: the start points reach no walkable ground");
    }
    if (b.progress && b.progress->pop)
        b.progress->pop(b.progress->ctx);
    const size_t terrainWalls = segments.size();
    segments.insert(segments.end(), in.segments.begin(), in.segments.end());
    // The first wall must belong to map 0, so prop walls alone are refused, for instance when the
    // flood reached no ground and the caller's own segments start at map 1.
    if (segments.empty() || segments[0].map != 0) {
        LogMsg(LOG_ERROR, "Path: no walkable segments to build path maps from");
        return false;
    }
    // The terrain's walls are shuffled, the props' stay in their order.
    uint32_t walls0 = (uint32_t)terrainWalls;
    if (!in.terrain)
        while (walls0 < segments.size() && segments[walls0].map == 0)
            ++walls0;
    PathFloodShuffle(segments.data(), walls0);
    const size_t at = b.out.Begin(8);
    // Taken after Begin, so that the CRC below covers only the bytes PathDataWriteMaps appends and
    // not the start of the record.
    const size_t data = b.out.buf->size();
    if (b.progress && b.progress->push)
        b.progress->push(b.progress->ctx, 0.8f);
    const bool ok =
        PathDataWriteMaps((uint32_t)in.propTable.size(), segments, in.portals, seeds, b.progress, b.out.buf);
    if (b.progress && b.progress->pop)
        b.progress->pop(b.progress->ctx);
    if (!ok)
        return false;
    b.checksum ^= Crc32(0, b.out.buf->data() + data, b.out.buf->size() - data);
    b.out.Finish(at);
    return true;
}

bool Props(Bloat& b) {
    const std::vector<uint16_t>& props = b.inputs.propTable;
    // The record holds the count in 16 bits.
    if (props.size() > 0xFFFF)
        return false;
    const size_t at = b.out.Begin(12);
    b.out.U16((uint16_t)props.size());
    for (uint16_t p : props)
        b.out.U16(p);
    b.out.Finish(at);
    return true;
}

bool Obstacles(Bloat& b) {
    const MathRect& r = b.rect;
    // A NaN bound fails the comparisons, an infinite one the finite tests.
    if (!(r.x1 > r.x0 && r.y1 > r.y0 && std::isfinite(r.x0) && std::isfinite(r.x1) && std::isfinite(r.y0) &&
          std::isfinite(r.y1)))
        return false;
    std::vector<uint8_t> grid;
    if (!PathObstacleGridBuild(r, b.inputs.placements.data(), (uint32_t)b.inputs.placements.size(), &grid)) {
        LogMsg(LOG_ERROR, "Path: the obstacle grid does not fit its record");
        return false;
    }
    const size_t at = b.out.Begin(13);
    b.out.buf->insert(b.out.buf->end(), grid.begin(), grid.end());
    b.checksum ^= Crc32(0, grid.data(), grid.size());
    b.out.Finish(at);
    return true;
}

bool Checksum(Bloat& b) {
    if (!Tag(b, 14) || b.in.Remaining() < 5)
        return false;
    const uint32_t stored = b.in.U32();
    // The incoming flag byte is read past and ignored; the comparison below decides the one
    // written.
    b.in.U8();
    const size_t at = b.out.Begin(14);
    b.out.U32(stored);
    // A mismatch is recorded as 1 but does not fail the bloat.
    b.out.U8(stored != b.checksum ? 1 : 0);
    b.out.Finish(at);
    return true;
}

bool End(Bloat& b) {
    if (!Tag(b, 255))
        return false;
    const size_t at = b.out.Begin(255);
    b.out.Finish(at);
    return true;
}

}  // namespace

// On failure the output keeps the records already written, so a caller must discard it when 0
// comes back.
uint32_t PathBloat(const void* stripped, size_t length, const PathBloatInputs& inputs, const MathRect& rect,
                   const PathBuildProgress* progress, std::vector<uint8_t>* out) {
    Bloat b{ByteReader(stripped, length), PathOut{out}, inputs, rect, progress, {}, 0};
    for (bool (*step)(Bloat&) : {Header, StartPoints, Maps, Props, Obstacles, Checksum, End})
        if (!step(b))
            return 0;
    return 1;
}
