/*
 * Simulates and draws groups of lightning bolts that spring from timed sources to randomly chosen
 * targets. GrLightningCreate fixes the parameters, after which sources, targets and a colour ramp
 * are added through the handle. Each GrLightningUpdate ages the bolts, redraws their jagged
 * offsets when the jitter timer runs out, lets the sources fire and then recomputes the bounds.
 * FillBuffers later turns the live bolts into ribbons that face the camera, using the offsets,
 * ages and colour table that the update left behind. Offset buffers pass between the live bolts
 * and a free list, so a buffer belongs to just one of the two at a time.
 */
#include "engine/gr/grlightningint.h"

#include <bit>
#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmatrix.h"

namespace {

// In seconds. With the step capped at one second in GrLightningUpdate, this holds a source to
// about a hundred bolts an update.
constexpr float PERIOD_MIN = 0.01f;
constexpr float TWO_PI = 6.2831853f;

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.x - b.x, a.y - b.y, a.z - b.z};
}

Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.x + b.x, a.y + b.y, a.z + b.z};
}

Coord3f Scale(const Coord3f& a, float s) {
    return Coord3f{a.x * s, a.y * s, a.z * s};
}

Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool ShapeKnown(uint32_t shape) {
    return shape <= GR_LIGHTNING_SHAPE_SPHERE;
}

// A shape and range from a model file; logs what it refuses.
bool EndpointUsable(uint32_t shape, const float range[2], const Coord3f* position, const char* what) {
    if (!ShapeKnown(shape)) {
        LogMsg(LOG_ERROR, "Lightning %s refused: unknown shape %u.\n", what, shape);
        return false;
    }
    // Adding the coordinates tests all three at once, since an infinity or NaN in one of them
    // makes the sum not finite.
    if (!position || !std::isfinite(position->x + position->y + position->z)) {
        LogMsg(LOG_ERROR, "Lightning %s refused: no finite position.\n", what);
        return false;
    }
    return IGrFxRangeCheck(range, what);
}

// Periods from model files: anything below the least (0 and less, or none)
// would keep a source firing without end.
float PeriodUsable(float period) {
    // A NaN period fails the comparison and becomes the least one too. An infinite period passes,
    // and its source does not fire because no timer exceeds it.
    return period >= PERIOD_MIN ? period : PERIOD_MIN;
}

// Picks a random point of the endpoint's shape. The disc lies flat in the xy plane around the
// position and ignores the direction; only the hemisphere uses it.
Coord3f EndpointPoint(const Coord3f& position, uint32_t shape, const GrRange& range, const Coord3f& direction) {
    switch (shape) {
    case GR_LIGHTNING_SHAPE_DISC: {
        float angle = (float)IGrFxRandom() / 32767.0f * TWO_PI;
        float radius = IGrFxRangeDraw(range);
        return Coord3f{position.x + std::cos(angle) * radius, position.y + std::sin(angle) * radius, position.z};
    }
    case GR_LIGHTNING_SHAPE_HEMISPHERE:
        return Add(position, IGrFxHemisphereVector(range, direction));
    case GR_LIGHTNING_SHAPE_SPHERE:
        return Add(position, IGrFxRangeVector(range));
    default:
        ASSERTMSG(false, "No valid case for switch variable 'ep.shape'");
        return position;
    }
}

// One bit for each of the first count entries: 3 gives 7. Shifting a 32-bit value by 32 is
// undefined, so 32 and above take the full mask directly.
uint32_t MaskOf(uint32_t count) {
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
}

// Fills the pairs strictly between i and j, whose own pairs must already be set. Each middle is
// the average of its two ends plus a random push that shrinks with the span. With n = 3 the first
// call spans 0 to 4 and pushes point 2 by up to 4/3 of the amplitude, then points 1 and 3 by up to
// 2/3.
void Midpoints(float* o, uint32_t i, uint32_t j, uint32_t n, float amplitude) {
    if (j - i < 2)
        return;
    uint32_t m = i + (j - i) / 2;
    float scale = (float)(j - i) / (float)n * amplitude;
    float r1 = IGrFxRandomSigned();
    float r2 = IGrFxRandomSigned();
    o[2 * m] = (o[2 * i] + o[2 * j]) / 2 + r2 * scale;
    o[2 * m + 1] = (o[2 * i + 1] + o[2 * j + 1]) / 2 + r1 * scale;
    Midpoints(o, i, m, n, amplitude);
    Midpoints(o, m, j, n, amplitude);
}

}  // namespace

CIGrLightning::CIGrLightning(uint32_t transformIndex, const LightningParams& params)
    : CIGrDynamicGeometry(transformIndex), m_params(params) {
    // One white entry, so that FillBuffers has a colour to read before a ramp is set.
    m_colors.Add(0xFFFFFFFF);
    // A rate of 0 gives an infinite timer that does not run out. For a negative rate it is the
    // test of the rate in GrLightningUpdate that prevents redraws.
    m_jitterTimer = 1 / params.jitterRate;
}

CIGrLightning::~CIGrLightning() {
    for (LightningBolt& bolt : m_bolts)
        MemFree(bolt.offsets);
    for (float* buffer : m_freeOffsets)
        MemFree(buffer);
}

// Gives a bolt a new jagged form. The first and last pairs stay zero, which pins the ribbon to the
// bolt's ends, and Midpoints fills pairs 1 to numSegments between them.
void CIGrLightning::DrawOffsets(LightningBolt* bolt) {
    uint32_t n = m_params.numSegments;
    float* o = bolt->offsets;
    o[0] = o[1] = 0;
    o[2 * (n + 1)] = o[2 * (n + 1) + 1] = 0;
    Midpoints(o, 0, n + 1, n, m_params.jitterAmplitude);
    bolt->random = (float)IGrFxRandom() / 32767.0f;
}

// Fires one bolt from the source at a random target allowed by both masks, or none when they share
// no bit. The caller must have cut the targets to those that exist, because the chosen bit indexes
// m_targets unchecked.
void CIGrLightning::Fire(uint32_t sourceIndex, uint32_t targets) {
    const LightningSource& source = m_sources[sourceIndex];
    uint32_t candidates = targets & source.targetMask;
    if (!candidates)
        return;
    uint32_t origBits = candidates;
    uint32_t k = IGrFxRandom() % (uint32_t)std::popcount(candidates);
    // Each step clears the lowest set bit, so the k-th candidate ends up lowest. From binary 10110
    // with k = 1 comes 10100, whose lowest bit selects target 2.
    for (uint32_t i = 0; i < k; ++i)
        candidates &= candidates - 1;
    auto index = (uint32_t)std::countr_zero(candidates);
    ASSERTMSG((1u << index) & origBits, "(1 << index) & origBits");
    // A full draw takes no more bolts; the draws still happen, so that the
    // sequence of random numbers does not hang on the count.
    const LightningTarget& target = m_targets[index];
    Coord3f d = Sub(target.position, source.position);
    LightningBolt bolt = {};
    bolt.age = 0;
    bolt.source = sourceIndex;
    bolt.target = index;
    // The target's shape gets the direction back towards the source, while the source's shape
    // below gets the one towards the target.
    bolt.end = EndpointPoint(target.position, target.shape, target.range, Scale(d, -1));
    ASSERTMSG(m_params.lifetimeMin <= m_params.lifetimeMax, "range.min <= range.max");
    bolt.lifetime = m_params.lifetimeMin == m_params.lifetimeMax
                        ? m_params.lifetimeMin
                        : m_params.lifetimeMin +
                              (float)IGrFxRandom() * (m_params.lifetimeMax - m_params.lifetimeMin) / 32767.0f;
    bolt.start = EndpointPoint(source.position, source.shape, source.range, d);
    // Any freed buffer fits any bolt, because numSegments does not change after creation. Each
    // holds the segment points and the two ends: 4 segments take 6 pairs, or 12 floats.
    if (m_freeOffsets.Count())
        bolt.offsets = m_freeOffsets.Pop();
    else
        bolt.offsets = (float*)MEMALLOC((size_t)(m_params.numSegments + 2) * 2 * sizeof(float), 0);
    DrawOffsets(&bolt);
    if (m_bolts.Count() >= BoltsMax()) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Lightning %u: more bolts than a draw holds; some are dropped.\n",
                   m_id);
        // The dropped bolt was not stored, so its buffer has to go back to the free list here or
        // it would leak.
        m_freeOffsets.Add(bolt.offsets);
        return;
    }
    m_bolts.Add(bolt);
}

// Writes 2n + 2 vertices and 6n indices for each bolt: a start point, n pairs across the ribbon
// and an end point. With 3 segments that is 8 vertices and 18 indices. The counts must come from
// GetVertexCount and GetIndexCount with the same bolts alive, as the asserts check.
void CIGrLightning::FillBuffers(uint32_t vertexCount, void* vertices, uint32_t vertexFvf, uint32_t indexCount,
                                uint16_t* indices, const GrMatrix* groupTransforms, const GrMatrix* view,
                                uint32_t* transformed, uint32_t drawValue) {
    uint32_t n = m_params.numSegments;
    ASSERTMSG(vertexFvf == GR_FX_VERTEX_FVF, "vertexFvf == Vertex::Fvf");
    ASSERTMSG(vertexCount == m_bolts.Count() * (n * 2 + 2),
              "vertexCount == m_bolts.Count() * (m_params.numSegments * 2 + 2)");
    ASSERTMSG(indexCount == m_bolts.Count() * ((n - 1) * 6 + 6),
              "indexCount == m_bolts.Count() * ((m_params.numSegments - 1) * 6 + 6)");
    *transformed = 0;
    const Coord3f origin = {0, 0, 0};
    // The eye is the origin of view space, taken back to the world and then into the space of the
    // first group transform, where the bolt ends lie.
    Coord3f eyeWorld = GrMatrixInversePoint(view, &origin);
    Coord3f eye = IGrFxInversePoint(&groupTransforms[0], eyeWorld);
    auto* pv = static_cast<uint8_t*>(vertices);
    uint16_t* pi = indices;
    uint32_t b = 0;
    for (const LightningBolt& bolt : m_bolts) {
        const Coord3f& a = bolt.start;
        Coord3f d = Sub(bolt.end, a);
        float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A bolt of no length is a point: no direction to bend from.
        Coord3f t = length > 0 ? Scale(d, 1 / length) : Coord3f{0, 0, 0};
        // At right angles to both the bolt and the line to the eye, so widening the ribbon along
        // it turns its flat side to the camera.
        Coord3f side = Cross(Sub(eye, a), t);
        float sq = side.x * side.x + side.y * side.y + side.z * side.z;
        side = Scale(side, MathFastRSqrt(sq));
        // Two directions across the bolt in which the offsets bend it: u1 in the xy plane, u2 at
        // right angles to both t and u1.
        Coord3f u1 = {t.y, -t.x, 0};
        Coord3f u2 = Cross(t, u1);
        // Scrolls the texture with age but keeps only the part within one repeat, so the
        // coordinate stays small on old bolts. At an age of 2.5 and a rate of 0.5, fmod(-2.5, 2)
        // is -0.5 and the phase is -0.25.
        float phase = m_params.scrollRate != 0
                          ? std::fmod(-bolt.age, 1 / m_params.scrollRate) * m_params.scrollRate
                          : 0.0f;
        phase += m_sway;
        if (m_params.flags & GR_LIGHTNING_RANDOM_PHASE)
            phase += bolt.random;
        // The clamp comes before the rounding, so that the conversion to an integer sees only 0 to
        // 15. The check below then holds the index to the entries the table really has.
        float rampIndex = std::fmin(std::fmax(bolt.age * m_rampRate, 0.0f), (float)(GR_LIGHTNING_RAMP_MAX - 1));
        uint32_t index = MathRoundU(rampIndex);
        if (index >= m_colors.Count())
            index = m_colors.Count() - 1;
        uint32_t color = m_colors[index];
        // Halves all four channels at once. The mask clears the top bit of each byte, where the
        // shift has put the lowest bit of its neighbour: 0xFF80FF80 becomes 0x7F407F40.
        if (drawValue & 0x2000)
            color = (color >> 1) & 0x7F7F7F7F;
        // A single vertex on the middle line of the texture makes the pointed start; the end below
        // is closed in the same way.
        pv = IGrFxWriteVertex(pv, a, color, phase, 0.5f);
        for (uint32_t k = 1; k <= n; ++k) {
            float s = (float)k / (float)(n + 1);
            float p = bolt.offsets[2 * k], q = bolt.offsets[2 * k + 1];
            Coord3f bend = Add(Scale(u2, p), Scale(u1, q));
            // Offsets are fractions of the bolt's length, so long and short bolts look equally
            // jagged.
            Coord3f point = Add(Add(a, Scale(t, s * length)), Scale(bend, length));
            // The texture repeats once every textureLength along the bolt. At a length of 6, a
            // texture length of 2 and 2 segments, the coordinate grows by 1 per step and has grown
            // by 3 at the end point.
            float u = phase + (float)k * length / ((float)(n + 1) * m_params.textureLength);
            pv = IGrFxWriteVertex(pv, Add(point, Scale(side, m_params.halfWidth)), color, u, 0);
            pv = IGrFxWriteVertex(pv, Sub(point, Scale(side, m_params.halfWidth)), color, u, 1);
        }
        pv = IGrFxWriteVertex(pv, bolt.end, color, phase + length / m_params.textureLength, 0.5f);
        *pi++ = (uint16_t)b, *pi++ = (uint16_t)(b + 2), *pi++ = (uint16_t)(b + 1);
        // Joins neighbouring pairs with two triangles each, between the single triangles at the
        // tips. For 2 segments from vertex 0 the indices are 0 2 1, then 1 2 3 and 2 4 3, then 3 4
        // 5. They fit 16 bits because Fire keeps the bolts within BoltsMax.
        for (uint32_t i = 0; i + 1 < n; ++i) {
            uint32_t c = b + 2 * i;
            *pi++ = (uint16_t)(c + 1), *pi++ = (uint16_t)(c + 2), *pi++ = (uint16_t)(c + 3);
            *pi++ = (uint16_t)(c + 2), *pi++ = (uint16_t)(c + 4), *pi++ = (uint16_t)(c + 3);
        }
        *pi++ = (uint16_t)(b + 2 * n - 1), *pi++ = (uint16_t)(b + 2 * n), *pi++ = (uint16_t)(b + 2 * n + 1);
        b += 2 * n + 2;
    }
    ASSERTMSG(pv == (uint8_t*)vertices + (size_t)vertexCount * GR_FX_VERTEX_BYTES,
              "pv == (Vertex *)vertices + vertexCount");
    ASSERTMSG(pi == indices + indexCount, "pi == indices + indexCount");
}

CIGrLightning* IGrLightningFromHandle(HGrLightning lightning) {
    auto* ptr = static_cast<CIGrLightning*>(IGrIdObjectFromHandle(lightning, GR_KEY_GEOMETRY, GR_ID_DYNAMIC));
    ASSERT(ptr);
    return ptr;
}

// Does all its checks before it allocates, so a refusal leaves nothing to free. The segment limit
// is computed in 64 bits, where adding 1 to the largest count cannot wrap to 0; 32767 segments,
// using 65536 vertices, is the most that passes.
HGrLightning GrLightningCreate(uint32_t transformIndex, const float boltLifetime[2], float jitterRate,
                               uint32_t numSegments, float scrollRate, float textureLength, float halfWidth,
                               float jitterAmplitude, uint32_t flags) {
    // A ribbon needs a segment, and one bolt has to fit a draw.
    if (!numSegments || (uint64_t)(numSegments + 1ull) * 2 > GR_LIGHTNING_VERTICES_MAX) {
        LogMsg(LOG_ERROR, "Lightning refused: %u segments.\n", numSegments);
        return nullptr;
    }
    if (!IGrFxRangeCheck(boltLifetime, "bolt lifetime"))
        return nullptr;
    // The comparisons are negated so that a NaN, which fails every comparison, is refused as well.
    if (!(boltLifetime[0] >= 0) || !(textureLength > 0) || !std::isfinite(textureLength) ||
        !std::isfinite(jitterRate) || !std::isfinite(scrollRate) || !std::isfinite(halfWidth) ||
        !std::isfinite(jitterAmplitude)) {
        LogMsg(LOG_ERROR, "Lightning refused: lifetime from %g, texture length %g or a value not finite.\n",
               (double)boltLifetime[0], (double)textureLength);
        return nullptr;
    }
    // The values are listed in the field order of LightningParams, which differs from the argument
    // order; a field moved there must be moved here.
    LightningParams params = {boltLifetime[0], boltLifetime[1], flags, jitterRate, numSegments, scrollRate,
                              textureLength, halfWidth, jitterAmplitude};
    auto* lightning = new CIGrLightning(transformIndex, params);
    ASSERT(PropIsInteractive());
    return (HGrLightning)HandleCreate(lightning, "HGrLightning", GR_KEY_GEOMETRY, nullptr, nullptr);
}

// The index returned is also the source's bit in the sourceMask of GrLightningUpdate, which has
// bits for the first 32 sources.
uint32_t GrLightningAddSource(HGrLightning lightning, uint32_t shape, float period, const float range[2],
                              const Coord3f* position, uint32_t targetMask) {
    CIGrLightning* ptr = IGrLightningFromHandle(lightning);
    if (!EndpointUsable(shape, range, position, "source"))
        return (uint32_t)-1;
    LightningSource source = {};
    source.position = *position;
    source.shape = shape;
    source.range = IGrFxRangeFrom(range);
    source.period = PeriodUsable(period);
    // A random start within the period keeps sources of equal period from all firing together.
    source.timer = (float)IGrFxRandom() / 32767.0f * source.period;
    source.targetMask = targetMask;
    ptr->m_sources.Add(source);
    return ptr->m_sources.Count() - 1;
}

uint32_t GrLightningAddTarget(HGrLightning lightning, uint32_t shape, const float range[2], const Coord3f* position) {
    CIGrLightning* ptr = IGrLightningFromHandle(lightning);
    // Targets are chosen through 32-bit masks, so a target past the limit would have no bit.
    if (ptr->m_targets.Count() >= GR_LIGHTNING_TARGETS_MAX) {
        LogMsg(LOG_ERROR, "Lightning %u: a target beyond the %u it holds is refused.\n", ptr->m_id,
               GR_LIGHTNING_TARGETS_MAX);
        return (uint32_t)-1;
    }
    if (!EndpointUsable(shape, range, position, "target"))
        return (uint32_t)-1;
    LightningTarget target = {*position, shape, IGrFxRangeFrom(range)};
    // Count() is still the new target's index here; after the Add the bit would be one too high.
    ptr->m_targetBits |= 1u << ptr->m_targets.Count();
    ptr->m_targets.Add(target);
    return ptr->m_targets.Count() - 1;
}

void GrLightningSetSource(HGrLightning lightning, uint32_t index, uint32_t shape, float period,
                          const float range[2], const Coord3f* position, uint32_t targetMask) {
    CIGrLightning* ptr = IGrLightningFromHandle(lightning);
    if (index >= ptr->m_sources.Count()) {
        LogMsg(LOG_ERROR, "Lightning %u: no source %u to set.\n", ptr->m_id, index);
        return;
    }
    // Checked before anything is written, so a refused call leaves the source as it was.
    if (!EndpointUsable(shape, range, position, "source"))
        return;
    LightningSource& source = ptr->m_sources[index];
    source.shape = shape;
    source.range = IGrFxRangeFrom(range);
    source.period = PeriodUsable(period);
    // The timer counted towards the old period: against a shorter one it
    // would fire every period it holds at once, and without end once the
    // period is too small to count it down. The phase is kept.
    if (!(source.timer <= source.period))
        source.timer = std::isfinite(source.timer) ? std::fmod(source.timer, source.period) : 0;
    // The new mask applies to later bolts only; those already alive keep their target.
    source.targetMask = targetMask;
    // Taken before the position is overwritten. The source's live bolts are shifted by the same
    // distance, so they keep their random start points relative to it.
    Coord3f move = Sub(*position, source.position);
    source.position = *position;
    for (LightningBolt& bolt : ptr->m_bolts)
        if (bolt.source == index)
            bolt.start = Add(bolt.start, move);
}

void GrLightningSetTarget(HGrLightning lightning, uint32_t index, uint32_t shape, const float range[2],
                          const Coord3f* position) {
    CIGrLightning* ptr = IGrLightningFromHandle(lightning);
    if (index >= ptr->m_targets.Count()) {
        LogMsg(LOG_ERROR, "Lightning %u: no target %u to set.\n", ptr->m_id, index);
        return;
    }
    if (!EndpointUsable(shape, range, position, "target"))
        return;
    LightningTarget& target = ptr->m_targets[index];
    target.shape = shape;
    target.range = IGrFxRangeFrom(range);
    // The ends of live bolts follow the target by this distance, just as their starts follow a
    // moved source.
    Coord3f move = Sub(*position, target.position);
    target.position = *position;
    for (LightningBolt& bolt : ptr->m_bolts)
        if (bolt.target == index)
            bolt.end = Add(bolt.end, move);
}

// Samples the keys into a table at equal steps of age, from 0 to the longest lifetime, so that
// drawing only needs a lookup. The times are therefore ages in seconds, and a bolt with a shorter
// life ends before the last entry.
void GrLightningSetColorRamp(HGrLightning lightning, uint32_t keyCount, const float* times, const uint32_t* colors) {
    CIGrLightning* ptr = IGrLightningFromHandle(lightning);
    if (!keyCount || !times || !colors) {
        LogMsg(LOG_ERROR, "Lightning %u: a colour ramp without keys is refused.\n", ptr->m_id);
        return;
    }
    float maxLife = ptr->m_params.lifetimeMax;
    // One key, or bolts of no age to spread a ramp over: one colour.
    if (keyCount == 1 || !(maxLife > 0)) {
        ptr->m_colors.SetCount(1);
        ptr->m_colors[0] = colors[0];
        ptr->m_rampRate = 0;
        return;
    }
    // About sixty entries for a second of life, 16 at most. A lifetime of 0.5 gives 17, cut to 16,
    // and a rate of 15 / 0.5 = 30 entries a second.
    uint32_t count = MathFloorU(std::fmin(maxLife * 60, (float)GR_LIGHTNING_RAMP_MAX)) + 1;
    if (count > GR_LIGHTNING_RAMP_MAX)
        count = GR_LIGHTNING_RAMP_MAX;
    ptr->m_rampRate = (float)(count - 1) / maxLife;
    ptr->m_colors.SetCount(count);
    // A lifetime under a sixtieth of a second yields one entry and a rate of 0, hence the guard on
    // the division.
    float age = 0, step = ptr->m_rampRate > 0 ? 1 / ptr->m_rampRate : 0;
    for (uint32_t j = 0; j < count; ++j, age += step)
        ptr->m_colors[j] = IGrFxRampColor(keyCount, times, colors, age);
}

// The steps depend on their order. Old bolts go first to free their buffers and places, and new
// ones are fired after the ageing, so they start at age 0.
bool GrLightningUpdate(HGrLightning lightning, float seconds, uint32_t sourceMask, uint32_t targetMask) {
    CIGrLightning* ptr = IGrLightningFromHandle(lightning);
    // The cap limits how many bolts the firing loop can owe after a long pause; negative time
    // counts as none.
    float dt = std::fmin(seconds, 1.0f);
    if (!(dt >= 0))
        dt = 0;
    for (uint32_t i = 0; i < ptr->m_bolts.Count();) {
        LightningBolt& bolt = ptr->m_bolts[i];
        bolt.age += dt;
        if (bolt.age > bolt.lifetime) {
            // The buffer must be saved before the bolt is deleted. The index then stays put,
            // because the deletion can move another bolt into this place.
            ptr->m_freeOffsets.Add(bolt.offsets);
            ptr->m_bolts.DeleteUnordered(i);
            continue;
        }
        ++i;
    }
    ptr->m_jitterTimer -= dt;
    if (ptr->m_jitterTimer <= 0 && ptr->m_params.jitterRate > 0) {
        // The factor is 2 / 32767, so random values from 0 to 32767 map to -1 to 1. All bolts
        // share this shift of the texture.
        ptr->m_sway = (float)IGrFxRandom() * 6.1037019e-05f - 1;
        // Restarts at a full interval, so a long step causes one redraw and not several.
        ptr->m_jitterTimer = 1 / ptr->m_params.jitterRate;
        for (LightningBolt& bolt : ptr->m_bolts)
            ptr->DrawOffsets(&bolt);
    }
    // Callers may pass all bits set; bits without a source or target are dropped here, which Fire
    // relies on.
    sourceMask &= MaskOf(ptr->m_sources.Count());
    targetMask &= MaskOf(ptr->m_targets.Count());
    for (uint32_t i = ptr->m_sources.Count() < 32 ? ptr->m_sources.Count() : 32; i-- > 0;) {
        if (!(sourceMask & (1u << i)))
            continue;
        LightningSource& source = ptr->m_sources[i];
        source.timer += dt;
        // Fires once for every period that has passed and keeps the remainder. A timer at 0.05
        // with a period of 0.2 and a step of 0.5 goes from 0.55 to 0.35 to 0.15 and fires twice.
        while (source.timer > source.period) {
            source.timer -= source.period;
            ptr->Fire(i, targetMask);
        }
    }
    // Taken after firing: a bolt fired this update is drawn this frame, not
    // culled by bounds that do not hold it yet.
    if (ptr->m_bolts.Count()) {
        // The box starts inside out, so the first point sets both corners.
        Coord3f lo = {INFINITY, INFINITY, INFINITY}, hi = {-INFINITY, -INFINITY, -INFINITY};
        for (const LightningBolt& bolt : ptr->m_bolts) {
            for (const Coord3f* p : {&bolt.start, &bolt.end}) {
                lo = Coord3f{std::fmin(lo.x, p->x), std::fmin(lo.y, p->y), std::fmin(lo.z, p->z)};
                hi = Coord3f{std::fmax(hi.x, p->x), std::fmax(hi.y, p->y), std::fmax(hi.z, p->z)};
            }
        }
        // Ends beyond the float range reset the bounds instead of asserting:
        // their positions come from model files.
        if (std::isfinite(lo.x + lo.y + lo.z + hi.x + hi.y + hi.z))
            ptr->SetBounds(&lo, &hi);
        else
            ptr->ResetBounds();
    }
    return ptr->m_bolts.Count() != 0;
}
