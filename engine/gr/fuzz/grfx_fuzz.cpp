// Effects from random data, as model files would give them: counts,
// indices, periods, ranges, ramps and lifetimes (any float bits) go through
// the creators and setters of cloth, clouds, lightning and streaks, then
// updates and buffer fills of exactly the counts the effects report.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/gr/grcloth.h"
#include "engine/gr/grclothint.h"
#include "engine/gr/grcloudint.h"
#include "engine/gr/grlightningint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grstreakint.h"

namespace {

// Turns fuzzer bytes into one visual effect and drives it through creation, setup, updates and
// buffer fills. The first value seeds the effects' random numbers, the next ones build eight
// matrices, and a byte then picks streak, lightning, cloud or cloth. Each of those functions
// bounds its counts with a modulo, but lets many indices and floats go out of range on purpose.
// After each update, Fill sizes buffers from the counts the effect reports and traps on an index
// past the vertices. The handle is closed at the end, so pointers taken from it are used only
// before that.
struct Input {
    ByteReader reader;
    uint32_t U8() { return reader.U8(); }
    uint32_t U16() { return reader.U16(); }
    uint32_t U32() { return reader.U32(); }
    // Small values mostly, any bits sometimes.
    float F() {
        // A first byte below 200 gives a multiple of 1/8 from -16 to 15.875: a following 0xF8 is
        // -8, so -1.0. The other 56 values take raw bits, which can be infinities or NaN.
        uint32_t kind = U8();
        if (kind < 200)
            return (float)(int8_t)U8() / 8.0f;
        uint32_t bits = U32();
        float f;
        memcpy(&f, &bits, 4);
        return f;
    }
    // Braces evaluate left to right, so x, y and z are read from the input in that order.
    Coord3f V() { return Coord3f{F(), F(), F()}; }
    void Pair(float out[2]) { out[0] = F(), out[1] = F(); }
};

// Eight matrices shared by the chosen effect, the last serving as the view. Each stays the
// identity unless the low bit of its byte is set; then its elements become sixteenths from -8 to
// 7.9375.
struct Matrices {
    GrMatrix m[8];
    explicit Matrices(Input& in) {
        for (GrMatrix& x : m) {
            GrMatrixIdentity(&x);
            if (in.U8() & 1) {
                for (auto& row : x.m)
                    for (float& v : row)
                        v = (float)(int8_t)in.U8() / 16.0f;
                // The flags are read separately from the elements, so they may claim less or more
                // than the matrix holds.
                x.flags = in.U8() & 0x1F;
            }
        }
        // The last is the view, which the program makes rigid.
        m[7].flags &= GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    }
};

// Asks the effect for its counts, hands it buffers of that size and checks the indices it wrote.
void Fill(CIGrDynamicGeometry* g, const Matrices& t, uint32_t drawValue) {
    uint32_t vertices = g->GetVertexCount(), indices = g->GetIndexCount();
    // The one extra byte, like the extra index below, keeps data() pointing at real storage when a
    // count is zero.
    std::vector<uint8_t> v((size_t)vertices * GrFvfGetStride(g->GetVertexFvf()) + 1);
    std::vector<uint16_t> i((size_t)indices + 1);
    uint32_t transformed = 0;
    g->FillBuffers(vertices, v.data(), g->GetVertexFvf(), indices, i.data(), t.m, &t.m[7], &transformed, drawValue);
    // With 4 vertices, index 3 passes and 4 traps, which the fuzzer reports as a crash. With no
    // vertices, any reported index traps.
    for (uint32_t k = 0; k < indices; ++k)
        if (i[k] >= vertices)
            __builtin_trap();
}

void FuzzStreak(Input& in, const Matrices& t) {
    HGrStreak s = GrStreakCreate(0);
    uint32_t emitters = in.U8() % 4;
    for (uint32_t e = 0; e < emitters; ++e)
        GrStreakAddEmitter(s, in.F(), in.F(), in.F(), in.U8());
    uint32_t updates = in.U8() % 32;
    CIGrStreak* ptr = IGrStreakFromHandle(s);
    // Testing the count here also protects the modulo by it below, since up to three emitters are
    // asked for and none is possible.
    for (uint32_t u = 0; u < updates && ptr->m_emitters.Count(); ++u) {
        Coord3f a = in.V(), va = in.V(), b = in.V(), vb = in.V();
        uint32_t e = in.U8() % ptr->m_emitters.Count();
        uint32_t color = in.U32();
        GrStreakSetEmitterColor(s, e, &color);
        GrStreakUpdateEmitter(s, e, in.F(), &a, &va, &b, &vb);
        GrStreakUpdateBounds(s);
        Fill(ptr, t, in.U32());
    }
    HandleClose(s);
}

void FuzzLightning(Input& in, const Matrices& t) {
    float life[2];
    in.Pair(life);
    HGrLightning h = GrLightningCreate(0, life, in.F(), in.U16() % 300, in.F(), in.F(), in.F(), in.F(), in.U8());
    // The creator may turn down the values it was given; there is then nothing to update or close.
    if (!h)
        return;
    uint32_t n = in.U8() % 6;
    for (uint32_t k = 0; k < n; ++k) {
        float range[2];
        in.Pair(range);
        Coord3f p = in.V();
        if (in.U8() & 1)
            GrLightningAddSource(h, in.U8() % 4, in.F(), range, &p, in.U32());
        else
            GrLightningAddTarget(h, in.U8() % 4, range, &p);
    }
    // Zero to four keys, with times in whatever order the input gives. The spare element gives a
    // ramp of zero keys a real pointer too.
    uint32_t keys = in.U8() % 5;
    std::vector<float> times(keys + 1);
    std::vector<uint32_t> colors(keys + 1);
    for (uint32_t k = 0; k < keys; ++k)
        times[k] = in.F(), colors[k] = in.U32();
    GrLightningSetColorRamp(h, keys, times.data(), colors.data());
    uint32_t updates = in.U8() % 16;
    for (uint32_t u = 0; u < updates; ++u) {
        // Slots 0 to 3 are chosen without regard to how many sources or targets were added, so the
        // setters also see slots that do not exist.
        if (in.U8() & 1) {
            float range[2];
            in.Pair(range);
            Coord3f p = in.V();
            GrLightningSetSource(h, in.U8() % 4, in.U8() % 4, in.F(), range, &p, in.U32());
            GrLightningSetTarget(h, in.U8() % 4, in.U8() % 4, range, &p);
        }
        GrLightningUpdate(h, in.F(), in.U32(), in.U32());
        Fill(IGrLightningFromHandle(h), t, in.U32());
    }
    HandleClose(h);
}

void FuzzCloud(Input& in, const Matrices& t) {
    float life[2];
    in.Pair(life);
    Coord3f force = in.V(), accel = in.V();
    HGrCloud h = GrCloudCreate(0, in.F(), &force, &accel, in.F(), life, 0, nullptr, in.U8() & 3);
    if (!h)
        return;
    uint32_t n = in.U8() % 4;
    for (uint32_t k = 0; k < n; ++k) {
        // Five ranges are read before the direction vector; the first goes ahead of it in the call
        // and the other four after it.
        float r[5][2];
        for (auto& pair : r)
            in.Pair(pair);
        Coord3f d = in.V();
        GrCloudAddEmitter(h, in.U8() % 6, in.F(), r[0], &d, r[1], r[2], r[3], r[4]);
    }
    uint32_t keys = in.U8() % 5;
    // Both ramps share one set of key times, and each is set only if its own bit asks for it, so
    // clouds without a ramp are run as well.
    std::vector<float> times(keys + 1), scales(keys + 1);
    std::vector<uint32_t> colors(keys + 1);
    for (uint32_t k = 0; k < keys; ++k)
        times[k] = in.F(), colors[k] = in.U32(), scales[k] = in.F();
    if (in.U8() & 1)
        GrCloudSetColorRamp(h, keys, times.data(), colors.data());
    if (in.U8() & 1)
        GrCloudSetScaleRamp(h, keys, times.data(), scales.data());
    // Both leading values run from 0 to 8, so a zero is tried too.
    if (in.U8() & 1)
        GrCloudSetTextureAnimation(h, in.U8() % 9, in.U8() % 9, in.U16(), in.U16() % 300, in.F());
    uint32_t obstacles = in.U8() % 4;
    // Four floats per obstacle plane, so obstacle k starts at 4 * k.
    std::vector<float> planes(4 * obstacles + 1), factors(obstacles + 1);
    std::vector<uint32_t> types(obstacles + 1);
    for (uint32_t k = 0; k < obstacles; ++k) {
        for (int j = 0; j < 4; ++j)
            planes[4 * k + j] = in.F();
        types[k] = in.U8() % 5;
        factors[k] = in.F();
    }
    GrCloudSetObstacles(h, obstacles, planes.data(), types.data(), factors.data());
    uint32_t updates = in.U8() % 16;
    // Four entries match the largest count passed below, U8() % 5, so that count never goes past
    // the array.
    const uint32_t switches[4] = {1, 1, 1, 1};
    for (uint32_t u = 0; u < updates; ++u) {
        GrCloudUpdate(h, in.F(), nullptr, in.U8() % 5, switches);
        Fill(IGrCloudFromHandle(h), t, in.U32());
    }
    GrCloudStop(h);
    HandleClose(h);
}

void FuzzCloth(Input& in, const Matrices& t) {
    uint32_t sets = in.U8() % 6;
    uint32_t count = in.U8() % 40;
    // A vertex takes three floats plus two per set: 10 vertices with 2 sets need 70 floats, and
    // one spare is added.
    std::vector<float> vertices((size_t)count * (3 + 2 * sets) + 1);
    for (float& v : vertices)
        v = in.F();
    uint32_t indexCount = in.U8() % 64;
    std::vector<uint16_t> indices(indexCount + 1);
    // Indices reach 47 while there are at most 39 vertices, so the creator also gets indices past
    // the end. The same range is used for constraint ends and level sources.
    for (uint16_t& i : indices)
        i = (uint16_t)(in.U8() % 48);
    // 64 entries exceed both the largest vertex count, 39, and the largest index count, 63. Values
    // reach 3 while groupCount is at most 3, so a group number can be out of range.
    uint32_t groups[64];
    for (uint32_t& g : groups)
        g = in.U8() % 4;
    uint32_t groupCount = 1 + in.U8() % 3;
    // Both tables have three entries, the most groupCount can ask for.
    const uint32_t groupTransforms[3] = {1, 1, 1}, table[3] = {0, 1, 2};
    HGrCloth h = GrClothCreate(sets, count, vertices.data(), indexCount, indices.data(), in.U8() % 8,
                               in.U8() & 1 ? groups : nullptr, groupCount, groupTransforms, groupCount, table,
                               in.U8() & 7);
    if (!h)
        return;
    CIGrCloth* c = IGrClothFromHandle(h);
    uint32_t constraints = in.U8() % 64;
    // Two vertex numbers per constraint: constraint k uses entries 2 * k and 2 * k + 1, and its
    // length is entry k.
    std::vector<uint16_t> pairs(2 * constraints + 1);
    std::vector<float> lengths(constraints + 1);
    for (uint32_t k = 0; k < constraints; ++k)
        pairs[2 * k] = (uint16_t)(in.U8() % 48), pairs[2 * k + 1] = (uint16_t)(in.U8() % 48), lengths[k] = in.F();
    GrClothSetConstraints(h, in.U8() % 3, constraints, pairs.data(), lengths.data());
    if (in.U8() & 1) {
        uint32_t lodCount = in.U8() % 40;
        // Room for three weights and three sources for each of 40 vertices, above the largest
        // lodCount of 39. All of it is filled whatever the count.
        std::vector<float> weights(3 * 40);
        std::vector<uint16_t> sources(3 * 40);
        for (uint32_t k = 0; k < 3 * 40; ++k)
            weights[k] = in.F(), sources[k] = (uint16_t)(in.U8() % 48);
        GrClothAddLod(h, lodCount, indexCount, indices.data(), weights.data(), sources.data());
    }
    uint32_t colliders = in.U8() % 4;
    for (uint32_t k = 0; k < colliders; ++k) {
        Coord3f p = in.V(), d = in.V();
        GrClothAddCollider(h, in.U8() % 4, in.U8() % 10, &p, &d, in.F());
    }
    if (in.U8() & 1) {
        // 64 weights cover the largest vertex count, 39.
        std::vector<float> soft(64);
        for (float& w : soft)
            w = in.F();
        GrClothSetSoftLock(h, in.U8() % 48, soft.data());
    }
    uint32_t steps = in.U8() % 12;
    for (uint32_t s = 0; s < steps; ++s) {
        // About one step in six switches the level. Numbers go up to 2 although at most one level
        // was added, so absent ones are requested too.
        if (in.U8() < 40)
            GrClothSetLod(h, in.U8() % 3);
        IGrClothStep(c, in.U8() % 5, 1 + in.U8() % 4, t.m, in.U8() % 8, t.m, in.V(), in.F());
        Fill(c, t, in.U32());
    }
    HandleClose(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{ByteReader(data, size)};
    // Seeding anew for each input keeps random numbers drawn in an earlier run from affecting this
    // one, so a crash can be replayed from its bytes.
    IGrFxRandomSeed(in.U32());
    Matrices t(in);
    switch (in.U8() % 4) {
    case 0:
        FuzzStreak(in, t);
        break;
    case 1:
        FuzzLightning(in, t);
        break;
    case 2:
        FuzzCloud(in, t);
        break;
    default:
        FuzzCloth(in, t);
        break;
    }
    return 0;
}
