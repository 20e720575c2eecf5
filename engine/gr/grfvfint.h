// Conversion between vertex formats, the registry of specialised loops
// (fast paths) that it chooses from, and the registry of cloth vertex
// writers. Both registries are filled before main by static records and
// never change afterwards, so lookups take no lock.
#pragma once

#include <cstdint>

#include "base/rtl/hash.h"
#include "engine/gr/grfvf.h"

// The layout of one format: its stride and the byte offset of each
// component bit (-1 when absent).
struct GrFvfLayout {
    uint32_t stride = 0;
    int32_t offset[16] = {};

    constexpr explicit GrFvfLayout(uint32_t fvf) {
        for (uint32_t bit = 0; bit < 16; ++bit) {
            if (fvf & (1u << bit)) {
                offset[bit] = (int32_t)stride;
                stride += ComponentBytes(bit);
            } else {
                offset[bit] = -1;
            }
        }
    }

    static constexpr uint32_t ComponentBytes(uint32_t bit) {
        constexpr uint32_t SIZES[8] = {12, 4, 12, 4, 12, 12, 12, 0};
        return bit < 8 ? SIZES[bit] : 8;
    }
};

// Writes count vertices of `destFvf` from vertex destIndex of dest on,
// reading count vertices of `sourceFvf` from source. With transform 1, or a
// source with groups converted to a destination without, points are moved
// and directions turned by the transform that each vertex's group picks.
void ConvertFvf(void* dest, uint32_t destIndex, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                uint32_t count, const GrMatrix* transforms, uint32_t transform);
// The component-by-component conversion that every fast path matches.
void IGrFvfConvertGeneral(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                          const GrMatrix* transforms, uint32_t transform);

// Applies a texture transform to coordinate set `set` of vertices first to
// first + count - 1, in place.
void GrFvfTransformTexCoords(void* vertices, uint32_t first, uint32_t fvf, uint32_t set, uint32_t count,
                             const GrMatrix* transform);
// The format of merged model geometry.
void GrFvfMakeModelFormat(uint32_t hasNormals, uint32_t texCount, uint32_t groupCount, uint32_t* fvf,
                          uint32_t* stride);

// One fast path: a loop for one (destination, source, transform) triple.
class GrFvfConverter {
public:
    GrFvfConverter() = default;
    GrFvfConverter(const GrFvfConverter&) = delete;
    GrFvfConverter& operator=(const GrFvfConverter&) = delete;

    // destTerm is where the last vertex written must end.
    virtual void Convert(uint8_t* dest, const uint8_t* destTerm, const uint8_t* source, uint32_t count,
                         const GrMatrix* transforms) const = 0;

    uint32_t m_destFvf = 0;
    uint32_t m_sourceFvf = 0;
    uint32_t m_transform = 0;
    THashLink m_link;

protected:
    ~GrFvfConverter() = default;
};

void GrFvfRegisterConverter(GrFvfConverter* record, uint32_t destFvf, uint32_t sourceFvf, uint32_t transform);
const GrFvfConverter* IGrFvfFindConverter(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform);
// Every registered fast path, in registration order.
uint32_t IGrFvfGetConverterCount();
const GrFvfConverter* IGrFvfGetConverter(uint32_t index);

// One cloth vertex writer: position, normal (negated when flipped) and n
// coordinate pairs per vertex, in the format POSITION | NORMAL | n sets.
class ClothVertexEmitter {
public:
    ClothVertexEmitter() = default;
    ClothVertexEmitter(const ClothVertexEmitter&) = delete;
    ClothVertexEmitter& operator=(const ClothVertexEmitter&) = delete;

    virtual void Emit(void* out, const Coord3f* positions, const Coord3f* normals, const float* texCoords,
                      uint32_t count) const = 0;

    uint32_t m_texCount = 0;
    uint32_t m_flipped = 0;
    THashLink m_link;

protected:
    ~ClothVertexEmitter() = default;
};

void GrClothRegisterEmitter(ClothVertexEmitter* record, uint32_t count, uint32_t flipped);
const ClothVertexEmitter* IGrClothFindEmitter(uint32_t count, uint32_t flipped);

// Anchors that keep the files of static registrations in every program that
// converts vertices.
void IGrFvfFastLink();
void IGrFvfClothLink();

// The arithmetic that the general conversion and every fast path share, so
// that they write the same bits.
namespace grfvf {

inline float LoadF(const uint8_t* p) {
    float v;
    __builtin_memcpy(&v, p, 4);
    return v;
}

inline void StoreF(uint8_t* p, float v) {
    __builtin_memcpy(p, &v, 4);
}

inline void Point(uint8_t* d, const GrMatrix& m, const uint8_t* s) {
    float x = LoadF(s), y = LoadF(s + 4), z = LoadF(s + 8);
    StoreF(d, m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3]);
    StoreF(d + 4, m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3]);
    StoreF(d + 8, m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z + m.m[2][3]);
}

inline Coord3f Direction(const GrMatrix& m, const uint8_t* s) {
    float x = LoadF(s), y = LoadF(s + 4), z = LoadF(s + 8);
    return {m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z, m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z,
            m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z};
}

inline void StoreVector(uint8_t* d, const Coord3f& v) {
    StoreF(d, v.x);
    StoreF(d + 4, v.y);
    StoreF(d + 8, v.z);
}

inline Coord3f LoadVector(const uint8_t* s) {
    return {LoadF(s), LoadF(s + 4), LoadF(s + 8)};
}

inline uint32_t PackCoord(float c) {
    float v = c * 0.4999995231628418f + 1.5f;
    uint32_t bits;
    __builtin_memcpy(&bits, &v, 4);
    return (bits >> 15) & 0xFF;
}

inline uint32_t Pack(const Coord3f& v) {
    return (PackCoord(v.x) << 16) | (PackCoord(v.y) << 8) | PackCoord(v.z);
}

inline void StoreU32(uint8_t* d, uint32_t v) {
    __builtin_memcpy(d, &v, 4);
}

// The transform of a vertex: the one its group word's low byte picks, or
// the first.
inline const GrMatrix& Transform(const GrMatrix* transforms, const uint8_t* groupWord) {
    return groupWord ? transforms[groupWord[0]] : transforms[0];
}

}  // namespace grfvf
