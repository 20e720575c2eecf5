// Picking on random geosets: any float bits as positions, any indices the
// geoset accepts, rays, cylinders and cones of any values. A hit must lower
// the distance, and never to a NaN.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/gr/grgeo.h"

namespace {

// Any bit pattern may come out, so NaNs, infinities and denormals turn up as well.
float F32(ByteReader& in) {
    uint32_t bits = in.U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

Coord3f Point(ByteReader& in) {
    return {F32(in), F32(in), F32(in)};
}

// A hit needs a strictly smaller distance: from 5, a result of 3 passes and 5 aborts, and a NaN on
// either side aborts too. A miss must leave the value as it was, with NaN tested apart because it
// never equals itself.
void Check(bool hit, float entry, float distance) {
    if (hit && !(distance < entry))
        std::abort();
    if (!hit && !(distance == entry) && !(std::isnan(entry) && std::isnan(distance))) {
        std::fprintf(stderr, "miss moved %g -> %g\n", entry, distance);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    // 1 to 64 vertices and 0 to 63 triangles, so the indices come in whole threes.
    const uint32_t vertexCount = 1 + in.U8() % 64, indexCount = 3 * (in.U8() % 64);
    std::vector<float> vertices(vertexCount * 3);
    for (float& v : vertices)
        v = F32(in);
    std::vector<uint16_t> indices(indexCount);
    for (uint16_t& i : indices)
        i = (uint16_t)(in.U8() % vertexCount);
    HGrGeoset geoset =
        GrGeosetCreate(vertexCount, GR_FVF_POSITION, vertices.data(), indexCount, indices.data(), 0);
    if (!geoset)
        return 0;
    for (int query = 0; query < 4; ++query) {
        const Coord3f origin = Point(in), direction = Point(in);
        const float size = F32(in), entry = F32(in);
        float distance = entry;
        Check(GrGeosetIntersect(geoset, &origin, &direction, size, &distance), entry, distance);
        // The first test may have lowered distance, so the second starts again from entry.
        distance = entry;
        Check(GrGeosetIntersectCylinder(geoset, &origin, &direction, size, &distance), entry, distance);
        TArray<Coord3f> out;
        GrGeosetSelectTriangles(geoset, &origin, &direction, size, &out);
        // Triangles are listed as three points each, so a remainder means an incomplete one.
        if (out.Count() % 3)
            std::abort();
    }
    HandleClose(geoset);
    return 0;
}
