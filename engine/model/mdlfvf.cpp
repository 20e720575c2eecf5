/*
 * Translates vertex formats between two bit layouts and packs separate component arrays into
 * interleaved vertices. A format built from component choices uses the file layout and is mapped
 * to the graphics layout before its stride is taken. In the graphics layout the bits rise in the
 * order in which components sit in a vertex: position, group, normal, tangent, bitangent, texture
 * coordinates. The stride of a format masked to its lower bits is therefore the offset of the next
 * component, which both interleaving and comparison rely on.
 */
#include "engine/model/mdlfvf.h"

#include <cmath>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grfvf.h"

// Bits 0-3 stay, file bits 12-13 move to 4-5 and texture bits 4-11 move to 8-15, so 0x1035 becomes
// 0x315.
uint16_t ModelFvfFromFile(uint32_t fileFvf) {
    return (uint16_t)((fileFvf & 0xF) | (((fileFvf >> 12) & 3) << 4) | (((fileFvf >> 4) & 0xFF) << 8));
}

uint32_t ModelFvfMake(bool hasNormals, bool hasComponentA, bool hasComponentB, bool forceGroups,
                      uint32_t texCoordSets, uint32_t boneCount, uint32_t* fileFvfOut, uint32_t* strideOut) {
    ASSERT(texCoordSets <= GR_FVF_MAX_TEXCOORDS);
    // One bit per set from bit 4 up: two sets give 0x30. A ninth set would spill into 0x1000.
    uint32_t fvf = 0x1 | (((1u << texCoordSets) - 1) << 4);
    if (hasNormals)
        fvf |= 0x4;
    if (hasComponentA)
        fvf |= 0x1000;
    if (hasComponentB)
        fvf |= 0x2000;
    if (forceGroups || boneCount > 1)
        fvf |= 0x2;
    uint32_t stride = GrFvfGetStride(ModelFvfFromFile(fvf));
    if (fileFvfOut)
        *fileFvfOut = fvf;
    if (strideOut)
        *strideOut = stride;
    return stride;
}

namespace {

void CopyComponent(uint8_t* destination, uint32_t offset, uint32_t stride, uint32_t vertexCount, const void* source,
                   uint32_t sourceSize) {
    ASSERTMSG(offset + sourceSize <= stride, "destOffset + sourceSize <= destStride");
    ASSERT(source);
    const uint8_t* from = (const uint8_t*)source;
    for (uint32_t i = 0; i < vertexCount; ++i)
        memcpy(destination + (size_t)i * stride + offset, from + (size_t)i * sourceSize, sourceSize);
}

}  // namespace

void ModelFvfInterleave(void* destination, uint32_t graphicsFvf, uint32_t stride, uint32_t vertexCount,
                        const float* positions, const float* normals, const float* componentA,
                        const float* componentB, const float* const* texCoordSets, uint32_t groupCount,
                        const uint32_t* groupSizes) {
    uint8_t* dest = (uint8_t*)destination;
    if (graphicsFvf & GR_FVF_POSITION)
        CopyComponent(dest, 0, stride, vertexCount, positions, 12);
    if (graphicsFvf & GR_FVF_NORMAL)
        CopyComponent(dest, GrFvfGetStride(graphicsFvf & 0x3), stride, vertexCount, normals, 12);
    if (graphicsFvf & GR_FVF_TANGENT)
        CopyComponent(dest, GrFvfGetStride(graphicsFvf & 0xF), stride, vertexCount, componentA, 12);
    if (graphicsFvf & GR_FVF_BITANGENT)
        CopyComponent(dest, GrFvfGetStride(graphicsFvf & 0x1F), stride, vertexCount, componentB, 12);
    uint32_t texOffset = GrFvfGetStride(graphicsFvf & 0xFF);
    uint32_t set = 0;
    // Stops at the first missing bit, so the sets have to fill the bits from 8 upward without
    // gaps.
    for (uint32_t bit = 8; bit < 16 && (graphicsFvf & (1u << bit)); ++bit, ++set)
        CopyComponent(dest, texOffset + 8 * set, stride, vertexCount, texCoordSets[set], 8);
    if (graphicsFvf & GR_FVF_GROUP) {
        uint32_t offset = GrFvfGetStride(graphicsFvf & 0x1);
        ASSERTMSG(offset + 4 <= stride, "destOffset + sourceSize <= destStride");
        uint32_t vertex = 0;
        for (uint32_t g = 0; g < groupCount && vertex < vertexCount; ++g) {
            uint32_t size = groupSizes[g];
            // Clamped so that an oversized group cannot write past the last vertex. When the sizes
            // run out early, the remaining vertices keep their old group bytes.
            if (size > vertexCount - vertex)
                size = vertexCount - vertex;
            for (uint32_t k = 0; k < size; ++k, ++vertex)
                ByteStoreU32(dest + (size_t)vertex * stride + offset, g);
        }
    }
}

uint32_t ModelFvfTexCoordsEqual(uint32_t graphicsFvf, uint32_t stride, const void* vertexA, const void* vertexB) {
    ASSERTMSG(GR_FVF_TEXCOORDS(8) & graphicsFvf, "GR_FVF_TEXCOORDS(8) & grFvf");
    const uint8_t* a = (const uint8_t*)vertexA;
    const uint8_t* b = (const uint8_t*)vertexB;
    // Walks the floats from the first texture coordinate to the end of the stride; a difference of
    // exactly 1/256 still agrees.
    for (uint32_t offset = GrFvfGetStride(graphicsFvf & 0xFF); offset + 4 <= stride; offset += 4) {
        float x, y;
        memcpy(&x, a + offset, 4);
        memcpy(&y, b + offset, 4);
        if (std::fabs(x - y) > 1.0f / 256.0f)
            return 0;
    }
    return 1;
}
