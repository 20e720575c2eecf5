/*
 * Keeps fading ribbons in rings of point pairs and turns them into triangles. Each emitter update
 * ages its ring, drops new pairs along the path of the two edges and recounts the streak's points,
 * from which the vertex count is taken; FillBuffers then writes two vertices per pair and a quad
 * between neighbours. Boxes are gathered during the updates but merged only by
 * GrStreakUpdateBounds, so that call belongs after them. The streak owns its emitters and their
 * rings, and an emitter is named by its index.
 */
#include "engine/gr/grstreakint.h"

#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "engine/gr/grfx.h"
#include "engine/gr/grgeo.h"

namespace {

constexpr float INF = INFINITY;

// The box starts inside out, so the first point added sets both corners, and GrStreakUpdateBounds
// can tell a box that got none.
void BoxReset(StreakEmitter* e) {
    e->boxMax = Coord3f{-INF, -INF, -INF};
    e->boxMin = Coord3f{INF, INF, INF};
}

void BoxAdd(StreakEmitter* e, const Coord3f& p) {
    // fmin and fmax skip a NaN coordinate, while an infinite one gets through to the check in
    // GrStreakUpdateBounds.
    e->boxMin.x = std::fmin(e->boxMin.x, p.x);
    e->boxMin.y = std::fmin(e->boxMin.y, p.y);
    e->boxMin.z = std::fmin(e->boxMin.z, p.z);
    e->boxMax.x = std::fmax(e->boxMax.x, p.x);
    e->boxMax.y = std::fmax(e->boxMax.y, p.y);
    e->boxMax.z = std::fmax(e->boxMax.z, p.z);
}

Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.x + b.x, a.y + b.y, a.z + b.z};
}

Coord3f Scale(const Coord3f& a, float s) {
    return Coord3f{a.x * s, a.y * s, a.z * s};
}

// From p1 (s = 0) to p2 (s = 1), leaving p1 along (p2 - p0) / 2.
Coord3f Curve(float s, const Coord3f& p0, const Coord3f& p1, const Coord3f& p2) {
    // The weights add up to 1. At s = 0.5, h is 0.15625 and they are -0.09375, 0.6875 and 0.40625.
    float h = -0.25f * s * s * s + 0.75f * s * s;
    float w0 = h - s / 2, w1 = 1 - 2 * h, w2 = h + s / 2;
    return Coord3f{w0 * p0.x + w1 * p1.x + w2 * p2.x, w0 * p0.y + w1 * p1.y + w2 * p2.y,
                   w0 * p0.z + w1 * p1.z + w2 * p2.z};
}

// Appends at the newest end; a full ring gives up its oldest point.
StreakPoint& Append(StreakEmitter* e) {
    if (e->count == e->capacity) {
        e->head = (e->head + 1) % e->capacity;
        --e->count;
    }
    ++e->count;
    // The slot may still hold an old point, so the caller must set each field.
    return e->Point(e->count - 1);
}

// An index the streak never gave (a refused emitter's -1 passed on) is
// logged and ignored.
StreakEmitter* EmitterOf(CIGrStreak* ptr, uint32_t emitter) {
    if (emitter < ptr->m_emitters.Count())
        return ptr->m_emitters[emitter];
    LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Streak %u has no emitter %u.\n", ptr->m_id, emitter);
    return nullptr;
}

}  // namespace

CIGrStreak::~CIGrStreak() {
    for (StreakEmitter* e : m_emitters) {
        MemFree(e->ring);
        delete e;
    }
}

uint32_t CIGrStreak::GetVertexFvf() const {
    return GR_FX_VERTEX_FVF;
}

// n points make n - 1 quads of 6 indices; without the test, an emitter with no points would wrap
// below zero.
uint32_t CIGrStreak::GetIndexCount() const {
    uint32_t count = 0;
    for (const StreakEmitter* e : m_emitters)
        if (e->count)
            count += 6 * (e->count - 1);
    return count;
}

void CIGrStreak::FillBuffers(uint32_t vertexCount, void* vertices, uint32_t vertexFvf, uint32_t indexCount,
                             uint16_t* indices, const GrMatrix*, const GrMatrix*, uint32_t* transformed,
                             uint32_t drawValue) {
    // m_totalSegments counts points, not the quads between them, and each point gives two
    // vertices.
    ASSERTMSG(vertexCount == m_totalSegments * 2, "vertexCount == m_totalSegments * 2");
    ASSERTMSG(vertexFvf == GR_FX_VERTEX_FVF, "vertexFvf == Vertex::Fvf");
    *transformed = 0;
    auto* pv = static_cast<uint8_t*>(vertices);
    uint8_t* pvTerm = pv + (size_t)vertexCount * GR_FX_VERTEX_BYTES;
    for (const StreakEmitter* e : m_emitters) {
        uint32_t alphaByte = e->color >> 24;
        for (uint32_t k = 0; k < e->count; ++k) {
            const StreakPoint& p = e->Point(k);
            uint32_t alpha = 255;
            // Fading scales the color's alpha by life: 0.5 of 128 gives 64. Without fading, alpha
            // is 255 and the color's own alpha is ignored.
            if (!(e->flags & GR_STREAK_NO_FADE)) {
                float life = std::fmin(std::fmax(p.life, 0.0f), 1.0f);
                alpha = MathFloorU(life * (float)alphaByte);
            }
            uint32_t color = (e->color & 0x00FFFFFF) | (alpha << 24);
            if (drawValue & 0x2000)
                color = (color >> 1) & 0x7F7F7F7F;
            float u;
            // A fixed texture stays where it was dropped; otherwise it slides with the newest
            // point, whose clock equals dropClock + timer and so gives u = 1.
            if (e->flags & GR_STREAK_FIXED_TEXTURE)
                u = e->texScale * p.texClock / e->lifeTime;
            else
                u = e->texScale * (p.texClock - (e->dropClock + e->timer)) / e->lifeTime + 1;
            pv = IGrFxWriteVertex(pv, p.posA, color, u, 0);
            pv = IGrFxWriteVertex(pv, p.posB, color, u, 1);
        }
    }
    ASSERTMSG(pv == pvTerm, "pv == pvTerm");
    uint16_t* pi = indices;
    uint16_t* piTerm = indices + indexCount;
    uint32_t b = 0;
    for (const StreakEmitter* e : m_emitters) {
        for (uint32_t i = 0; i + 1 < e->count; ++i) {
            // At most 32768 points give vertex indices up to 65535, which just fits 16 bits.
            auto c = (uint16_t)(b + 2 * i);
            *pi++ = c, *pi++ = (uint16_t)(c + 2), *pi++ = (uint16_t)(c + 3);
            *pi++ = c, *pi++ = (uint16_t)(c + 3), *pi++ = (uint16_t)(c + 1);
        }
        // Steps over this emitter's vertices so that no quad joins two emitters.
        b += 2 * e->count;
    }
    ASSERTMSG(pi == piTerm, "pi == piTerm");
}

// The newest point follows the edges: it is taken off at the start, the older points age, the
// drops of this update go in, and a fresh one is put on last.
void IGrStreakAdvance(StreakEmitter* e, float dt, const Coord3f& a, const Coord3f& va, const Coord3f& b,
                      const Coord3f& vb) {
    // A pause of no length, or of no meaning, moves nothing.
    if (!(dt >= 0) || !std::isfinite(dt))
        dt = 0;
    BoxReset(e);
    if (e->firstUpdate) {
        e->prevA = e->lastA = a;
        e->prevB = e->lastB = b;
        e->firstUpdate = 0;
    }
    // A lone point stays and becomes the far end of the trail.
    if (e->count > 1)
        --e->count;
    if (e->flags & GR_STREAK_BY_DISTANCE) {
        float dx = a.x - e->lastA.x, dy = a.y - e->lastA.y, dz = a.z - e->lastA.z;
        // dt is now the length moved by edge A, so lifetime and period are measured in distance.
        dt = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!std::isfinite(dt))
            dt = 0;
    }
    float f = dt / e->lifeTime;
    for (uint32_t k = 0; k < e->count;) {
        StreakPoint& p = e->Point(k);
        // The oldest point goes only when its successor is spent too, so the ribbon keeps an end
        // at zero life. With f = 0.4, lives 0.1, 0.3, 0.9 lose the first and keep the second,
        // which drops to 0.
        if (k + 1 < e->count && e->Point(k + 1).life <= f) {
            ASSERTMSG(e->count, "m_count");
            e->head = (e->head + 1) % e->capacity;
            --e->count;
            continue;
        }
        p.life = std::fmax(p.life - f, 0.0f);
        p.posA = Add(p.posA, Scale(p.velA, dt));
        p.posB = Add(p.posB, Scale(p.velB, dt));
        BoxAdd(e, p.posA);
        BoxAdd(e, p.posB);
        ++k;
    }
    e->timer += dt;
    if (e->timer > e->lifeTime) {
        // Drops that would be spent already are skipped; beyond what a ring
        // holds the count is not worth working out. Whole periods only:
        // rounding up would also skip the oldest drop still alive, and an
        // emitter slower than twice its lifetime would never drop.
        float n = (e->timer - e->lifeTime) / e->dropPeriod;
        if (n < (float)GR_STREAK_RING_MAX) {
            // With lifetime 1, period 0.25 and timer 3.1, n is 8.4; 8 periods go, leaving 1.1 and
            // four drops.
            e->timer -= (float)MathFloorU(n) * e->dropPeriod;
        } else {
            e->timer = e->lifeTime;
        }
    }
    for (uint32_t drops = 0; e->timer >= e->dropPeriod && drops <= e->capacity; ++drops) {
        e->dropClock += e->dropPeriod;
        e->timer -= e->dropPeriod;
        // timer is now the drop's age, so s is where in this update it fell. dt cannot be zero
        // here, because each update leaves timer below dropPeriod.
        float s = (dt - e->timer) / dt;
        StreakPoint& p = Append(e);
        p.posA = Add(Curve(s, e->prevA, e->lastA, a), Scale(va, e->timer));
        p.posB = Add(Curve(s, e->prevB, e->lastB, b), Scale(vb, e->timer));
        p.velA = va;
        p.velB = vb;
        p.life = 1 - e->timer / e->lifeTime;
        p.texClock = e->dropClock;
    }
    // A ring's worth of drops in one update: the rest are too old to show.
    if (e->timer >= e->dropPeriod)
        e->timer = std::fmod(e->timer, e->dropPeriod);
    // History moves on after the drops, since Curve needs the two positions before this one.
    e->prevA = e->lastA;
    e->lastA = a;
    e->prevB = e->lastB;
    e->lastB = b;
    StreakPoint& head = Append(e);
    head.posA = a;
    head.posB = b;
    head.velA = va;
    head.velB = vb;
    head.life = 1;
    head.texClock = e->dropClock + e->timer;
    BoxAdd(e, a);
    BoxAdd(e, b);
}

CIGrStreak* IGrStreakFromHandle(HGrStreak streak) {
    auto* ptr = static_cast<CIGrStreak*>(IGrIdObjectFromHandle(streak, GR_KEY_GEOMETRY, GR_ID_DYNAMIC));
    ASSERT(ptr);
    return ptr;
}

HGrStreak GrStreakCreate(uint32_t transformIndex) {
    auto* streak = new CIGrStreak(transformIndex);
    ASSERT(PropIsInteractive());
    return (HGrStreak)HandleCreate(streak, "HGrStreak", GR_KEY_GEOMETRY, nullptr, nullptr);
}

uint32_t GrStreakAddEmitter(HGrStreak streak, float lifeTime, float dropPeriod, float textureScale,
                            uint32_t flags) {
    CIGrStreak* ptr = IGrStreakFromHandle(streak);
    // Negated tests, so that NaN is refused too.
    if (!(dropPeriod > 0) || !(lifeTime > 0) || !std::isfinite(dropPeriod) || !std::isfinite(lifeTime) ||
        !std::isfinite(textureScale)) {
        LogMsg(LOG_ERROR, "Streak emitter refused: lifetime %g, drop period %g, texture scale %g.\n",
               (double)lifeTime, (double)dropPeriod, (double)textureScale);
        return (uint32_t)-1;
    }
    float ratio = std::fmin(lifeTime / dropPeriod, (float)(GR_STREAK_RING_MAX - 3));
    // Lifetime 1 with period 0.25 gives 4 + 3 = 7 points. The cap of 4093 on the ratio makes the
    // largest ring exactly 4096.
    uint32_t capacity = MathCeilU(ratio) + 3;
    // Room is reserved at full capacity, so a ring that fills later cannot push the streak past
    // its 16-bit indices.
    if (ptr->m_totalCapacity + capacity > GR_STREAK_POINTS_MAX) {
        LogMsg(LOG_ERROR, "Streak emitter refused: its %u points would pass the %u a streak draws.\n", capacity,
               GR_STREAK_POINTS_MAX);
        return (uint32_t)-1;
    }
    auto* e = new StreakEmitter;
    ASSERTMSG(dropPeriod > 0, "dropPeriod > 0");
    e->dropPeriod = dropPeriod;
    e->lifeTime = lifeTime;
    e->texScale = textureScale;
    e->flags = flags;
    e->capacity = capacity;
    e->ring = (StreakPoint*)MEMALLOC((size_t)capacity * sizeof(StreakPoint), 0);
    BoxReset(e);
    ptr->m_totalCapacity += capacity;
    ptr->m_emitters.Add(e);
    return ptr->m_emitters.Count() - 1;
}

// The color is read when the buffers are filled, so a change recolors the whole trail, old points
// included.
void GrStreakSetEmitterColor(HGrStreak streak, uint32_t emitter, const uint32_t* color) {
    if (StreakEmitter* e = EmitterOf(IGrStreakFromHandle(streak), emitter))
        e->color = *color;
}

void GrStreakUpdateEmitter(HGrStreak streak, uint32_t emitter, float seconds, const Coord3f* posA,
                           const Coord3f* velA, const Coord3f* posB, const Coord3f* velB) {
    CIGrStreak* ptr = IGrStreakFromHandle(streak);
    StreakEmitter* e = EmitterOf(ptr, emitter);
    if (!e)
        return;
    IGrStreakAdvance(e, seconds, *posA, *velA, *posB, *velB);
    // Recounted over all emitters, because GetVertexCount must match what FillBuffers writes.
    uint32_t total = 0;
    for (const StreakEmitter* other : ptr->m_emitters)
        total += other->count;
    ptr->m_totalSegments = total;
}

void GrStreakUpdateBounds(HGrStreak streak) {
    CIGrStreak* ptr = IGrStreakFromHandle(streak);
    Coord3f lo = {INF, INF, INF}, hi = {-INF, -INF, -INF};
    bool any = false;
    for (const StreakEmitter* e : ptr->m_emitters) {
        if (!(e->boxMin.x <= e->boxMax.x))
            continue;
        any = true;
        lo = Coord3f{std::fmin(lo.x, e->boxMin.x), std::fmin(lo.y, e->boxMin.y), std::fmin(lo.z, e->boxMin.z)};
        hi = Coord3f{std::fmax(hi.x, e->boxMax.x), std::fmax(hi.y, e->boxMax.y), std::fmax(hi.z, e->boxMax.z)};
    }
    if (!any)
        lo = hi = Coord3f{0, 0, 0};
    // One infinite or NaN coordinate spoils the sum, so a single test covers all six.
    if (std::isfinite(lo.x + lo.y + lo.z + hi.x + hi.y + hi.z))
        ptr->SetBounds(&lo, &hi);
    else
        ptr->ResetBounds();
}
