// Input: u8 model count, per model {u8 solid count, u8 damage (1: a flag
// too many, 2: a plane value short), per solid {u8 flags, u8 plane count code,
// u8 form (1: raw planes of 4 x f32, else {3 x i8 normal, i16 d})}}; then
// u8 placement count, per placement {u8 model (past the count: no file),
// u8 form (1: raw {position, u, w as 9 x f32, f32 scale}, else {2 x u16
// position over the map, i8 z, u8 turn, i8 tilt, u8 scale}), u16 key};
// then queries {6 x u16 fractions of the ends, u8 mask, u8 thickness}.
// The built chunk must import, and every answer stays within 0..1.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/map/sight/sightint.h"

namespace {

constexpr MathRect RECT = {0, 0, 8192, 8192};

std::vector<SightModelSolids>* g_models;

bool Read(const char16_t* name, SightModelSolids* out, void*) {
    const uint32_t index = (uint32_t)(name[0] - u'a');
    if (index >= g_models->size())
        return false;
    *out = (*g_models)[index];
    return true;
}

float Lerp(float a, float b, uint16_t f) {
    return a + (b - a) * (f / 65535.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    std::vector<SightModelSolids> models(in.U8() % 9);
    for (SightModelSolids& model : models) {
        const uint32_t solids = in.U8() % 5;
        const uint8_t damage = in.U8();
        for (uint32_t s = 0; s < solids && in.Ok(); ++s) {
            model.flags.push_back(in.U8());
            // Mostly few planes; now and then more than a solid may have.
            const uint8_t code = in.U8();
            const uint32_t planes = code < 250 ? code % 20 : 60 + code - 250;
            const bool raw = in.U8() & 1;
            model.planeCounts.push_back(planes);
            for (uint32_t p = 0; p < planes && in.Ok(); ++p) {
                if (raw) {
                    for (int k = 0; k < 4; ++k)
                        model.planes.push_back(in.F32());
                } else {
                    for (int k = 0; k < 3; ++k)
                        model.planes.push_back((int8_t)in.U8() / 127.0f);
                    model.planes.push_back((float)(int16_t)in.U16());
                }
            }
        }
        if (damage & 1)
            model.flags.push_back(8);
        if ((damage & 2) && !model.planes.empty())
            model.planes.pop_back();
    }
    static const char16_t* const NAMES[] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i"};
    SightBuildInputs inputs{{}, RECT, Read, nullptr};
    const uint32_t count = in.U8();
    for (uint32_t i = 0; i < count && in.Ok(); ++i) {
        SightSource s;
        s.modelName = NAMES[in.U8() % 9];
        if (in.U8() & 1) {
            for (float* v : {&s.position.x, &s.position.y, &s.position.z, &s.u.x, &s.u.y, &s.u.z, &s.w.x, &s.w.y,
                             &s.w.z, &s.scale})
                *v = in.F32();
        } else {
            s.position = {Lerp(-500, 8692, in.U16()), Lerp(-500, 8692, in.U16()), (float)(int8_t)in.U8() * 4};
            const float turn = in.U8() * 0.0245f, tilt = (int8_t)in.U8() * 0.01f;
            s.u = {std::cos(turn) * std::cos(tilt), std::sin(turn) * std::cos(tilt), std::sin(tilt)};
            s.w = {-std::cos(turn) * std::sin(tilt), -std::sin(turn) * std::sin(tilt), std::cos(tilt)};
            s.scale = in.U8() / 32.0f;
        }
        const uint16_t key = in.U16();
        s.key = key == 0xFFFF ? SIGHT_NO_KEY : key;
        inputs.sources.push_back(s);
    }

    g_models = &models;
    const uint8_t stripped[8] = {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0};
    TArray<uint8_t> chunk;
    if (SightBloat(nullptr, 0, sizeof stripped, stripped, &inputs, nullptr, &chunk) != 1)
        __builtin_trap();
    SightInstance* sight = SightImport(RECT, RECT, chunk.Count(), chunk.Ptr());
    if (!sight || SightGetPlacementCount(sight) > inputs.sources.size())
        __builtin_trap();
    for (uint32_t op = 0; op < 64 && in.Remaining() >= 14; ++op) {
        uint16_t f[6];
        for (uint16_t& v : f)
            v = in.U16();
        const uint8_t mask = in.U8();
        const uint8_t thickness = in.U8();
        const Coord3f a = {Lerp(-1000, 9192, f[0]), Lerp(-1000, 9192, f[1]), Lerp(-1000, 500, f[2])};
        const Coord3f b = {Lerp(-1000, 9192, f[3]), Lerp(-1000, 9192, f[4]), Lerp(-1000, 500, f[5])};
        float fraction = 2;
        const uint32_t hit = SightQueryLine(sight, a, b, mask, &fraction, thickness / 4.0f);
        if (hit != (fraction < 1.0f) || !(fraction >= 0.0f && fraction <= 1.0f))
            __builtin_trap();
    }
    SightDestroy(sight);
    return 0;
}
