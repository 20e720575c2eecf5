// The cloth vertex writers: the front faces of cloth and, flipped, the back
// faces of double-sided cloth.
#include <cstring>

#include "engine/gr/grfvfint.h"

namespace {

template <uint32_t N, uint32_t FLIPPED>
class Emitter final : public ClothVertexEmitter {
public:
    Emitter() { GrClothRegisterEmitter(this, N, FLIPPED); }

    void Emit(void* out, const Coord3f* positions, const Coord3f* normals, const float* texCoords,
              uint32_t count) const override {
        auto* d = static_cast<uint8_t*>(out);
        for (uint32_t i = 0; i < count; ++i) {
            memcpy(d, &positions[i], 12);
            // Negates a copy, so the caller's normals stay unchanged; 0 - x also avoids the
            // negative zero that -x would give.
            Coord3f n = normals[i];
            if constexpr (FLIPPED != 0)
                n = {0 - n.x, 0 - n.y, 0 - n.z};
            memcpy(d + 12, &n, 12);
            // Coordinates hold 2 * N floats per vertex: with two sets, vertex 3 starts at float
            // 12.
            memcpy(d + 24, texCoords + (size_t)2 * N * i, 8 * N);
            d += 24 + 8 * N;
        }
    }
};

// Constructing these objects is what registers them, so a further set count needs a plain and a
// flipped record.
Emitter<1, 0> s_emit1;
Emitter<2, 0> s_emit2;
Emitter<3, 0> s_emit3;
Emitter<4, 0> s_emit4;
Emitter<1, 1> s_emit1Flipped;
Emitter<2, 1> s_emit2Flipped;
Emitter<3, 1> s_emit3Flipped;
Emitter<4, 1> s_emit4Flipped;

}  // namespace

void IGrFvfClothLink() {}
