// A graphics core as the back end sees one: an up-call table that answers
// from geosets, dynasets, transforms and planes the test puts in, and
// remembers what the back end asked of it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/gr/ddi.h"

struct FakeGeoset {
    uint32_t fvf = GR_FVF_POSITION;
    uint32_t vertexCount = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    uint32_t span = 0;
};

struct FakeDynaset {
    uint32_t fvf = GR_FVF_POSITION;
    uint32_t vertexCount = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    uint32_t transformed = 0;
};

// A metric stored by the back end: the mode, the metric, the value and
// whether it asked the core to act on it.
struct FakeMetricWrite {
    uint32_t mode, metric, value, notify;
    bool operator==(const FakeMetricWrite&) const = default;
};

// A texture: level 0 in "ARGB 8888" (converted to the few formats the
// cursor asks for), or levels of bytes in its own format, copied as they are;
// the formats the device may try, its own first (none given: "ARGB 8888"),
// each with its bits per pixel.
struct FakeTexture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
    uint32_t type = DDI_TEXTURE_2D;
    uint32_t levels = 1;
    uint32_t flags = 0;
    std::vector<std::array<uint32_t, 2>> candidates;
    std::vector<std::vector<uint8_t>> raw;  // per level, rows packed
    uint32_t rawFormat = 0;
};

// A copy of levels the back end asked for (command 34).
struct FakeLevelsBlt {
    uint32_t id, format, levels;
    Coord2u at, size;
    GrRect rect;
};

// A material's passes as records; a pass longer than the limit the back end
// offers is shortened to its first stages and its pass end.
struct FakeShader {
    std::vector<std::vector<GrStageDef>> passes;
    uint32_t materialFlags = 0;
    bool fail = false;  // the core cannot build any pass
    // A material file's shader: its "DX9S" chunk (empty: none), DDI flags
    // and texture transform list (up-calls 26 and 29).
    bool binary = false;
    std::vector<uint8_t> chunk;
    uint32_t binaryFlags = 0;
    std::vector<uint32_t> transforms;
};

// A transform set's view: row-vector view and projection and the eye.
struct FakeView {
    std::array<float, 16> view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 16> projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Coord3f eye = {0, 0, 0};
};

// A performance graph as the core describes it (up-call 21).
struct FakeGraph {
    std::u16string title;
    std::vector<std::u16string> series;
    std::vector<uint32_t> colors;
    float range[2] = {0, 100};
    std::vector<std::u16string> toggles;
    uint32_t toggleState = 0;
    // Pointers handed out by the last description.
    std::vector<const char16_t*> seriesPtrs, togglePtrs;
};

struct FakeConvert {
    uint32_t destFvf;
    uint32_t sourceFvf;
    uint32_t count;
    bool transforms;
};

class FakeCore {
public:
    FakeCore();
    ~FakeCore();
    FakeCore(const FakeCore&) = delete;
    FakeCore& operator=(const FakeCore&) = delete;

    const DdiUpcalls* Upcalls() const { return &m_table; }

    std::map<uint32_t, FakeGeoset> geosets;
    std::map<uint32_t, FakeDynaset> dynasets;
    std::vector<GrMatrix> palette;                 // up-call 40
    std::vector<std::array<float, 4>> planes;      // up-call 39, one per group
    std::map<uint32_t, uint64_t> counters;         // up-call 20
    std::vector<std::array<uint32_t, 3>> held;     // up-call 18: device, type, id
    std::vector<FakeConvert> converts;             // up-call 15
    std::vector<std::string> calls;                // every up-call by name, in order

    // The device: metrics per mode (set ones only), the current mode
    // (GR_MODE_NONE, 3, until the back end reports one), the title, the
    // parent window, the writes and the resets counted.
    std::map<uint32_t, uint32_t> metrics[3];
    uint32_t mode = 3;
    std::string title = "Untitled";
    void* parent = nullptr;
    std::vector<FakeMetricWrite> metricWrites;
    uint32_t resets = 0;
    std::map<uint32_t, FakeTexture> textures;
    std::vector<FakeLevelsBlt> levelBlts;           // up-call 32
    std::vector<uint32_t> discarded;               // up-call 30
    std::map<uint32_t, FakeShader> shaders;        // up-call 23
    std::vector<std::array<uint32_t, 2>> stageLimits;  // up-call 23: pass, limit offered
    std::map<uint32_t, std::vector<uint32_t>> collages;  // up-call 0: texture ids by layer
    std::map<uint32_t, FakeView> views;                 // up-call 38 by transform set
    std::vector<uint32_t> viewQueries;                   // up-call 38: the transform sets asked for
    // The bone palette of every model (three rows of four per group; none
    // given: one identity group).
    std::map<uint32_t, std::vector<std::array<float, 12>>> bonePalettes;
    std::vector<std::array<float, 4>> deviceConstants;  // up-call 2
    std::vector<std::array<float, 16>> texCoordMatrices;  // up-call 43, one per coordinate
    std::vector<std::array<float, 4>> perturbMatrices;    // up-call 42, one per coordinate
    std::vector<std::string> constantNames;               // up-calls 24 and 25, by number
    std::map<uint32_t, FakeGraph> graphs;                 // up-call 21 by graph id
    std::vector<std::array<uint32_t, 2>> toggleWrites;    // up-call 22: graph, bits
    uint32_t Metric(uint32_t metric, uint32_t unset = 0xFFFFFFFF) const;

private:
    DdiUpcalls m_table;
};

// Bytes of a row of a level in a pixel format (block rows for block formats).
uint32_t FakeRowBytes(uint32_t format, uint32_t width);
uint32_t FakeRows(uint32_t format, uint32_t height);
// The stage record of a texture stage and of a pass end.
GrStageDef FakeStage(uint32_t args, uint32_t colorOp, uint32_t alphaOp, uint32_t texFlags = 0, int32_t layer = 0,
                     int32_t coords = 0);
GrStageDef FakePassEnd(uint32_t blendMode, uint32_t texFlags = 0);

// Bytes per vertex of a layout, counted here apart from the back end.
uint32_t FakeStride(uint32_t fvf);
// Vertices of a layout with the given positions and group words; every
// other field is filled with a pattern.
std::vector<uint8_t> FakeVertices(uint32_t fvf, const std::vector<std::array<float, 3>>& positions,
                                  const std::vector<uint32_t>& groups = {});
// What the fake conversion writes: byte j of vertex i.
inline uint8_t FakeConvertedByte(uint32_t vertex, uint32_t byte) {
    return (uint8_t)(vertex * 7 + byte + 1);
}
