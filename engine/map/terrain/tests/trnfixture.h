// Terrain chunks written field by field for the tests: the Bloated form the
// import reads and the Stripped form the conversion reads (its heights coded
// by the world's terrain writer, tools/worldlib/terrainwriter.py, so targets
// using it define TQ_SOURCE_DIR and TQ_PYTHON3).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "engine/map/terrain/trn.h"

struct TrnTestShadow {
    std::vector<uint8_t> code;
    uint8_t cells[TRN_SHADOW_CELL_BYTES] = {};
};

// The vectors are empty until Fill sizes them from dims, so a test sets dims first, calls Fill,
// and then changes single values. Both sides of dims have to be multiples of 32: the chunk loops
// divide by 32 and would drop a remainder.
struct TrnTestTerrain {
    Coord2u dims = {64, 32};
    float viewRadius = 25000.0f;
    float elevation = 0.6981317f;
    uint16_t colour = 0x1234;
    float ambient = 0.5f;
    float diffuse = 0.6f;
    std::vector<float> heights;      // row-major
    std::vector<uint8_t> tileIds;    // row-major
    std::vector<uint8_t> tileTypes = {7, 8};
    std::vector<uint8_t> surfaceClasses = {0x85, 0x05};
    std::vector<uint8_t> twoBit;     // row-major, dims.x / 4 a row
    std::vector<uint8_t> intensity;  // row-major
    std::vector<TrnTestShadow> shadows;  // per chunk, row-major
    bool shiny = false;
    float shinyParams[4] = {1.5f, 2.0f, 4.0f, 0.25f};

    // Samples lie 96 units apart, so the default 64 x 32 samples span x 1000 to 7144 and y -2000
    // to 1072.
    MathRect Rect() const { return {1000.0f, -2000.0f, 1000.0f + 96.0f * dims.x, -2000.0f + 96.0f * dims.y}; }

    // Heights h(c, r) = f(c, r), tile ids c % 2, everything else patterned.
    template <class F>
    void Fill(F f) {
        uint32_t n = dims.x * dims.y;
        heights.resize(n);
        tileIds.resize(n);
        intensity.resize(n);
        twoBit.resize(n / 4);
        for (uint32_t r = 0; r < dims.y; ++r) {
            for (uint32_t c = 0; c < dims.x; ++c) {
                heights[r * dims.x + c] = f(c, r);
                tileIds[r * dims.x + c] = (uint8_t)(c % 2);
                intensity[r * dims.x + c] = (uint8_t)(c * 7 + r);
            }
        }
        for (uint32_t i = 0; i < n / 4; ++i)
            twoBit[i] = (uint8_t)(i * 13);
        shadows.assign((dims.x / 32) * (dims.y / 32), TrnTestShadow{});
        for (uint32_t i = 0; i < shadows.size(); ++i) {
            // Code lengths run 0, 1, 2 and start over, so chunk 0 covers the empty code and chunk
            // 1 holds the single byte 0x41.
            shadows[i].code.assign(i % 3, (uint8_t)(0x40 + i));
            shadows[i].cells[0] = (uint8_t)(0x80 | i);
        }
    }

    template <class T>
    std::vector<T> ChunkOrder(const std::vector<T>& rows) const {
        // Writes chunk after chunk, 1024 values apiece, row by row within the chunk. With 64
        // columns, out[32] is rows[64], the second row of chunk 0, and out[1024] is rows[32], the
        // first value of chunk 1.
        std::vector<T> out;
        for (uint32_t cy = 0; cy < dims.y / 32; ++cy)
            for (uint32_t cx = 0; cx < dims.x / 32; ++cx)
                for (uint32_t r = 0; r < 32; ++r)
                    for (uint32_t c = 0; c < 32; ++c)
                        out.push_back(rows[(cy * 32 + r) * dims.x + cx * 32 + c]);
        return out;
    }
    std::vector<uint8_t> TwoBitChunkOrder() const {
        // Works in whole bytes, four samples to a byte: a chunk row is 8 bytes and a chunk 256, so
        // with 64 columns out[256] is twoBit[8].
        std::vector<uint8_t> out;
        for (uint32_t cy = 0; cy < dims.y / 32; ++cy)
            for (uint32_t cx = 0; cx < dims.x / 32; ++cx)
                for (uint32_t r = 0; r < 32; ++r)
                    for (uint32_t b = 0; b < 8; ++b)
                        out.push_back(twoBit[(cy * 32 + r) * (dims.x / 4) + cx * 8 + b]);
        return out;
    }
};

inline void TrnPutU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back((uint8_t)(v >> (8 * i)));
}
inline void TrnPutF32(std::vector<uint8_t>* out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    TrnPutU32(out, v);
}
// The length counts the data alone, so data starts at byte 5 of a record. Tests that patch records
// rely on these offsets: 1 for the length, 5 for the first data byte.
inline void TrnPutRecord(std::vector<uint8_t>* out, uint8_t tag, const std::vector<uint8_t>& data) {
    out->push_back(tag);
    TrnPutU32(out, (uint32_t)data.size());
    out->insert(out->end(), data.begin(), data.end());
}
inline std::vector<uint8_t> TrnShadowBytes(const TrnTestTerrain& t) {
    std::vector<uint8_t> out;
    for (const TrnTestShadow& s : t.shadows) {
        TrnPutU32(&out, (uint32_t)s.code.size());
        out.insert(out.end(), s.code.begin(), s.code.end());
        out.insert(out.end(), s.cells, s.cells + TRN_SHADOW_CELL_BYTES);
    }
    return out;
}
inline std::vector<uint8_t> TrnHeightBytes(const TrnTestTerrain& t) {
    std::vector<uint8_t> out;
    for (float h : t.ChunkOrder(t.heights))
        TrnPutF32(&out, h);
    return out;
}

// The records of a Bloated chunk, one vector each, in order: prefix, header,
// heights, tile ids, tile types, surface classes, two-bit map, intensity,
// shadow, (shiny), end. Tests break one and join them.
inline std::vector<std::vector<uint8_t>> TrnBloatedRecords(const TrnTestTerrain& t) {
    std::vector<std::vector<uint8_t>> recs;
    std::vector<uint8_t> prefix;
    TrnPutU32(&prefix, TRN_DATA_MAGIC);
    TrnPutU32(&prefix, TRN_DATA_VERSION);
    recs.push_back(prefix);
    // The data comes to 26 bytes: four 4-byte values, the 2-byte colour and two more floats. In
    // the finished record the width sits at byte 5 and the height at byte 9.
    std::vector<uint8_t> header;
    TrnPutU32(&header, t.dims.x);
    TrnPutU32(&header, t.dims.y);
    TrnPutF32(&header, t.viewRadius);
    TrnPutF32(&header, t.elevation);
    header.push_back((uint8_t)t.colour);
    header.push_back((uint8_t)(t.colour >> 8));
    TrnPutF32(&header, t.ambient);
    TrnPutF32(&header, t.diffuse);
    auto record = [](uint8_t tag, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> out;
        TrnPutRecord(&out, tag, data);
        return out;
    };
    recs.push_back(record(0, header));
    recs.push_back(record(1, TrnHeightBytes(t)));
    recs.push_back(record(2, t.ChunkOrder(t.tileIds)));
    std::vector<uint8_t> types = {(uint8_t)t.tileTypes.size()};
    types.insert(types.end(), t.tileTypes.begin(), t.tileTypes.end());
    recs.push_back(record(4, types));
    std::vector<uint8_t> classes = {(uint8_t)t.surfaceClasses.size()};
    classes.insert(classes.end(), t.surfaceClasses.begin(), t.surfaceClasses.end());
    recs.push_back(record(5, classes));
    // Tags do not rise with position: 3 follows 5, and 9 comes before 7. The import depends on the
    // order and refuses a chunk whose tile ids and tile types are swapped.
    recs.push_back(record(3, t.TwoBitChunkOrder()));
    recs.push_back(record(9, t.ChunkOrder(t.intensity)));
    recs.push_back(record(7, TrnShadowBytes(t)));
    // Tag 3 appears a second time here, after the shadow record; its data is 17 bytes, 0xEE and
    // four floats.
    if (t.shiny) {
        std::vector<uint8_t> shiny = {0xEE};
        for (float f : t.shinyParams)
            TrnPutF32(&shiny, f);
        recs.push_back(record(3, shiny));
    }
    recs.push_back(record(255, {}));
    return recs;
}

inline std::vector<uint8_t> TrnJoin(const std::vector<std::vector<uint8_t>>& recs) {
    std::vector<uint8_t> out;
    for (const auto& r : recs)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

// A packed byte list of the Stripped form: 8 bits count, 3 bits width, the
// values, most significant bit first.
inline std::vector<uint8_t> TrnPackList(const std::vector<uint8_t>& values, uint32_t width) {
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    auto put = [&](uint32_t v, uint32_t n) {
        // Counts n down so the highest bit goes first; `bits` runs on across calls, so values may
        // straddle two bytes. The types {7, 8} at width 4 give 02 8F 00: count 00000010, width
        // 100, then 0111 and 1000, with zero bits filling the last byte.
        for (uint32_t i = n; i-- > 0; ++bits) {
            if (bits % 8 == 0)
                out.push_back(0);
            out.back() |= (uint8_t)(((v >> i) & 1) << (7 - bits % 8));
        }
    };
    put((uint32_t)values.size(), 8);
    // An empty list is its count byte alone, with no width.
    if (values.empty())
        return out;
    put(width, 3);
    // Bits above the width are lost: 0x85 at width 7 is written as 0x05.
    for (uint8_t v : values)
        put(v, width);
    return out;
}

#if defined(TQ_SOURCE_DIR) && defined(TQ_PYTHON3)
// The writer takes whole heights; the ones it codes decode to themselves
// only when the fixture's heights are whole too.
inline std::vector<uint8_t> TrnCodedHeights(const TrnTestTerrain& t) {
    static unsigned serial = 0;
    std::string base = "/tmp/trn_coded-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    {
        // The stream closes at the end of this block, so its text is written out before the script
        // opens the file.
        std::ofstream in(base + ".in");
        in << t.dims.x << " " << t.dims.y;
        for (float h : t.heights)
            in << " " << (long)h;
    }
    // The script reaches the shell inside double quotes, so its own strings use single quotes. It
    // cuts the flat list back into rows, because the writer does the chunk ordering itself.
    std::string script =
        "import sys; sys.path.insert(0, sys.argv[1]); from worldlib import terrainwriter as tw; "
        "v = [int(x) for x in open(sys.argv[2]).read().split()]; w, h = v[0], v[1]; "
        "g = [v[2 + r * w:2 + (r + 1) * w] for r in range(h)]; "
        "open(sys.argv[3], 'wb').write(tw.encode_heights(tw.to_chunk_order(g))[0])";
    std::string command = std::string(TQ_PYTHON3) + " -c \"" + script + "\" '" + TQ_SOURCE_DIR + "/tools' '" +
                          base + ".in' '" + base + ".out'";
    std::vector<uint8_t> out;
    // If the command fails, the result stays empty; both files are removed either way.
    if (std::system(command.c_str()) == 0) {
        std::ifstream coded(base + ".out", std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(coded), {});
    }
    std::remove((base + ".in").c_str());
    std::remove((base + ".out").c_str());
    return out;
}
#endif

// The records of a Stripped chunk, as above (no intensity record).
inline std::vector<std::vector<uint8_t>> TrnStrippedRecords(const TrnTestTerrain& t, uint32_t e = 80,
                                                            uint32_t a = 64, uint32_t d = 77, bool shadow = true) {
    std::vector<std::vector<uint8_t>> recs;
    std::vector<uint8_t> prefix;
    TrnPutU32(&prefix, TRN_DATA_MAGIC);
    TrnPutU32(&prefix, TRN_DATA_VERSION);
    recs.push_back(prefix);
    std::vector<uint8_t> header = {0};
    // Dimensions are stored as chunk counts less one, rows from bit 16 and columns from bit 24: 64
    // x 32 samples give 0x01006088.
    uint32_t packed = 8u | (2u << 6) | (96u << 8) | ((t.dims.y / 32 - 1) << 16) | ((t.dims.x / 32 - 1) << 24);
    TrnPutU32(&header, packed);
    // The caller's one-byte values go in here; the fixture's float elevation, ambient and diffuse
    // do not enter this form.
    header.push_back((uint8_t)e);
    header.push_back((uint8_t)t.colour);
    header.push_back((uint8_t)(t.colour >> 8));
    header.push_back((uint8_t)a);
    header.push_back((uint8_t)d);
    recs.push_back(header);
    // Unlike the Bloated records these carry no length field, so nothing ahead of the data says
    // where it ends.
    auto tagged = [](uint8_t tag, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> out = {tag};
        out.insert(out.end(), data.begin(), data.end());
        return out;
    };
    recs.push_back(tagged(1, TrnCodedHeights(t)));
    recs.push_back(tagged(2, t.ChunkOrder(t.tileIds)));
    recs.push_back(tagged(4, TrnPackList(t.tileTypes, 4)));
    recs.push_back(tagged(5, TrnPackList(t.surfaceClasses, 7)));
    recs.push_back(tagged(3, t.TwoBitChunkOrder()));
    if (shadow)
        recs.push_back(tagged(7, TrnShadowBytes(t)));
    if (t.shiny) {
        std::vector<uint8_t> shiny = {0xEE};
        for (float f : t.shinyParams)
            TrnPutF32(&shiny, f);
        recs.push_back(tagged(3, shiny));
    }
    recs.push_back({255});
    return recs;
}

inline const TrnProgress* TrnNoProgress() {
    // The import treats a null progress as a program error, so callers who want no reports pass
    // this struct of null callbacks. It is static and must not be freed.
    static const TrnProgress progress = {nullptr, nullptr, nullptr};
    return &progress;
}

// The terrain the import makes of the fixture's Bloated chunk.
inline TerrainInstance* TrnImportBloated(const TrnTestTerrain& t) {
    // Fill must have run first, since the chunk loops index the vectors without a check. The
    // caller destroys the terrain it gets; a refused chunk gives null.
    std::vector<uint8_t> data = TrnJoin(TrnBloatedRecords(t));
    return TrnImport(t.Rect(), 0, (uint32_t)data.size(), data.data(), u"", TrnNoProgress());
}
