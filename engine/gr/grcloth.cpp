/*
 * Simulates cloth as points held by distance constraints and writes them out as drawable vertices.
 * Creation checks the caller's data, stores rest positions, texture coordinates and indices, and
 * leaves a reset pending, which the first step uses to move the points into world space.
 * GrClothUpdate counts a timer down and runs at most one fixed step per call: integrate, relax
 * constraints, collide, pin locked vertices, then refresh bounds and normals. FillBuffers blends
 * the last two steps by that same timer. Locked vertices come first in a level, and the coarse
 * level is a prefix of the full one.
 */
#include "engine/gr/grclothint.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grfvfint.h"
#include "engine/gr/grfx.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmodelint.h"

namespace {

constexpr float STEP_SQ = 0.0011111113f;  // (1/30)^2
// This is a count, not an index: 65536 vertices use indices 0 to 65535, the whole range of
// uint16_t. A double-sided cloth reaches it at 32768 vertices, because its back has vertices of
// its own.
constexpr uint32_t INDEX_LIMIT = 0x10000;

// Applies to all cloths at once. While it is off, GrClothUpdate returns before touching the timer
// and both counts read zero, so a cloth keeps its state and continues from there when switched on
// again.
bool s_enabled = true;

// The draw's scratch, shared by all cloths and only ever grown.
TArray<Coord3f> s_positionsOut;
TArray<Coord3f> s_normalsOut;
TArray<Coord3f> s_skinned;
// Refilled by GrClothUpdate before a step; a collider's transformIndex selects an entry here.
TArray<GrMatrix> s_worlds;

Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.x + b.x, a.y + b.y, a.z + b.z};
}

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.x - b.x, a.y - b.y, a.z - b.z};
}

Coord3f Scale(const Coord3f& a, float s) {
    return Coord3f{a.x * s, a.y * s, a.z * s};
}

float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The translation sits in the fourth column, so rows 0 to 2 give x, y and z.
Coord3f Translation(const GrMatrix& m) {
    return Coord3f{m.m[0][3], m.m[1][3], m.m[2][3]};
}

Coord3f Rotate(const GrMatrix& m, const Coord3f& v) {
    return GrMatrixApplyVector(&m, &v);
}

float Reinterpret(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// Relaxation is sequential: a constraint sees positions already moved by those before it, so list
// order changes the result. Sorting by first and then second index removes the influence of the
// caller's order, unless a pair occurs twice, since std::sort leaves equal elements in unspecified
// order.
void SortConstraints(TArray<ClothConstraint>* list) {
    std::sort(list->begin(), list->end(), [](const ClothConstraint& a, const ClothConstraint& b) {
        return a.index[0] != b.index[0] ? a.index[0] < b.index[0] : a.index[1] < b.index[1];
    });
}

// True for whole triangles whose indices all lie below vertexCount. A count of zero passes even
// with a null pointer.
bool IndicesFit(uint32_t count, const uint16_t* indices, uint32_t vertexCount) {
    if (count % 3 || (count && !indices))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] >= vertexCount)
            return false;
    return true;
}

}  // namespace

bool IGrClothIsEnabled() {
    return s_enabled;
}

void GrClothSetEnabled(uint32_t enabled) {
    s_enabled = enabled != 0;
}

// Includes the reversed back triangles of a double-sided cloth, since SetupLevel has already put
// them in the index list.
uint32_t CIGrCloth::GetIndexCount() const {
    return s_enabled ? m_ib[m_lodLevel].Count() : 0;
}

// m_vertCount holds one side, so the doubling happens here and a caller's vertex buffer gets room
// for both copies that FillBuffers writes.
uint32_t CIGrCloth::GetVertexCount() const {
    if (!s_enabled)
        return 0;
    return m_doubleSided ? 2 * m_vertCount[m_lodLevel] : m_vertCount[m_lodLevel];
}

// Fills one detail level from positions that lie stride bytes apart. m_doubleSided and
// m_numLockedVerts must be set first: they decide whether back triangles are added and how many
// leading vertices are kept as locked rest positions.
void CIGrCloth::SetupLevel(uint32_t level, uint32_t vertexCount, uint32_t stride, const uint8_t* positions,
                           uint32_t indexCount, const uint16_t* indices) {
    ClothPositionSet& set = m_cps[level];
    m_vertCount[level] = vertexCount;
    set.current.SetCount(vertexCount);
    set.previous.SetCount(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i)
        MemCopy(&set.current[i], positions + (size_t)i * stride, sizeof(Coord3f));
    m_ib[level].Assign(indices, indexCount);
    if (m_doubleSided) {
        // The back repeats the triangles in reverse order, which flips their winding, and points
        // them at a second vertex copy placed after the first. With 4 vertices, triangle 0, 1, 2
        // becomes 6, 5, 4.
        for (uint32_t t = 0; t + 2 < indexCount; t += 3) {
            m_ib[level].Add((uint16_t)(indices[t + 2] + vertexCount));
            m_ib[level].Add((uint16_t)(indices[t + 1] + vertexCount));
            m_ib[level].Add((uint16_t)(indices[t] + vertexCount));
        }
    }
    set.lockedRest.Assign(set.current.Ptr(), m_numLockedVerts);
    set.lockedTargets.SetCount(m_numLockedVerts);
    // Velocity is the difference between the two position arrays, so equal arrays start the level
    // at rest.
    set.previous.Assign(set.current.Ptr(), vertexCount);
}

// Scales both detail levels, not just the active one, so that m_scale stays true for either after
// SwitchLod.
void CIGrCloth::ScaleRestLengths(float factor) {
    for (ClothPositionSet& set : m_cps)
        for (ClothConstraint& c : set.constraints)
            c.restLength *= factor;
}

void CIGrCloth::ComputeNormals() {
    ASSERTMSG(m_normals.Count() == m_normalsPrev.Count(), "a.Count() == b.Count()");
    // The swap keeps the last step's normals for blending in FillBuffers; the older array is then
    // cleared and refilled.
    std::swap(m_normals, m_normalsPrev);
    for (Coord3f& n : m_normals)
        n = Coord3f{0, 0, 0};
    const Coord3f* p = m_cps[m_lodLevel].current.Ptr();
    const TArray<uint16_t>& ib = m_ib[m_lodLevel];
    // Back triangles form the second half of the list and index past the end of m_normals, so they
    // are left out.
    uint32_t count = m_doubleSided ? ib.Count() / 2 : ib.Count();
    for (uint32_t t = 0; t + 2 < count; t += 3) {
        uint16_t i0 = ib[t], i1 = ib[t + 1], i2 = ib[t + 2];
        // The cross product is as long as twice the triangle's area, so adding it unnormalised
        // gives larger triangles more weight at shared vertices.
        Coord3f n = Cross(Sub(p[i1], p[i0]), Sub(p[i2], p[i0]));
        m_normals[i0] = Add(m_normals[i0], n);
        m_normals[i1] = Add(m_normals[i1], n);
        m_normals[i2] = Add(m_normals[i2], n);
    }
    if (m_flags & GR_CLOTH_NORMALIZE_NORMALS) {
        for (Coord3f& n : m_normals) {
            float m = Dot(n, n);
            // Approximates 1 / sqrt(m): halving the negated exponent bits gives a first guess, and
            // one Newton-like step refines it. For m = 4 the guess is 0.5 and stays 0.5; for m = 2
            // it goes from 0.75 to about 0.706. For m = 0 the factor is large but finite, so a
            // zero normal stays zero.
            float y0 = Reinterpret((0xBE800000u - std::bit_cast<uint32_t>(m)) >> 1);
            float y = y0 * (1.47f - 0.47f * m * y0 * y0);
            n = Scale(n, y);
        }
    }
}

// Carries the motion over to another detail level. A level beyond those present is clamped to the
// last one, so a cloth with a single level never switches.
void CIGrCloth::SwitchLod(uint32_t level) {
    level = std::min(level, m_numLodLevels - 1);
    if (level == m_lodLevel)
        return;
    // Zero makes the next draw show the current positions unblended and lets the next update step
    // at once.
    m_stepTimer = 0;
    uint32_t newCount = m_vertCount[level];
    m_normals.SetCount(newCount);
    m_normalsPrev.SetCount(newCount);
    ClothPositionSet &from = m_cps[m_lodLevel], &to = m_cps[level];
    // The coarse vertices are the first ones of the full level, so the shared prefix can be copied
    // with its velocity in either direction.
    uint32_t keep = std::min(m_vertCount[m_lodLevel], newCount);
    MemCopy(to.current.Ptr(), from.current.Ptr(), keep * sizeof(Coord3f));
    MemCopy(to.previous.Ptr(), from.previous.Ptr(), keep * sizeof(Coord3f));
    if (level == 0) {
        ASSERTMSG(level == 0 && m_lodLevel == 1, "newLod == 0 && m_lodLevel == 1");
        const Coord3f* coarse = m_cps[1].current.Ptr();
        // Vertices that exist only in the full level are rebuilt as weighted sums of three coarse
        // ones. Current and previous get the same point, so they begin without velocity.
        for (uint32_t k = 0; k < m_lodVerts.Count(); ++k) {
            const ClothLodVertex& v = m_lodVerts[k];
            Coord3f p = Add(Add(Scale(coarse[v.source[0]], v.weight[0]), Scale(coarse[v.source[1]], v.weight[1])),
                            Scale(coarse[v.source[2]], v.weight[2]));
            to.current[m_vertCount[1] + k] = p;
            to.previous[m_vertCount[1] + k] = p;
        }
    }
    m_lodLevel = level;
}

// Advances the active level by one fixed step. transforms are indexed by vertex group and worlds
// by collider; the simulated points are in world space.
void IGrClothStep(CIGrCloth* c, uint32_t iterations, uint32_t transformCount, const GrMatrix* transforms,
                  uint32_t worldCount, const GrMatrix* worlds, Coord3f acceleration, float mass) {
    // The groups come from a model file, the transforms from the model
    // that wears the cloth: a mismatch skips the step.
    uint32_t needed = 1;
    // The highest group plus one is the least number of transforms that can be indexed below, and
    // the anchor needs at least one.
    for (uint32_t g : c->m_vertGroups)
        needed = std::max(needed, g + 1);
    if (transformCount < needed) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Cloth %u: %u transforms for %u groups; no step.\n", c->m_id,
                   transformCount, needed);
        return;
    }
    // The anchor's motion is divided by mass further down.
    if (mass == 0)
        mass = 1e-8f;
    // The first vertex's group serves as anchor: its transform places the cloth, sets the scale
    // and tells how far the wearer has moved.
    uint32_t anchorGroup = c->m_vertGroups.Count() ? c->m_vertGroups[0] : 0;
    const GrMatrix& a = transforms[anchorGroup];
    ClothPositionSet& set = c->m_cps[c->m_lodLevel];
    uint32_t count = set.GetPositionCount();
    bool jump = false;
    // Until the first step the points are still in rest space and the constraints unscaled. Both
    // are converted here, once, and the step counts as a jump because the cloth has no earlier
    // motion.
    if (c->m_resetPending) {
        jump = true;
        c->m_transform = c->m_transformPrev = a;
        c->m_scale = GrMatrixGetMaxScale(&a);
        if (c->m_scale != 1)
            c->ScaleRestLengths(c->m_scale);
        for (uint32_t j = 0; j < count; ++j)
            set.current[j] = set.previous[j] = GrMatrixApplyPoint(&a, &set.previous[j]);
        c->m_resetPending = 0;
    }
    Coord3f d = Sub(Translation(a), Translation(c->m_transform));
    // 1600 is 40 squared. An anchor that moved further since the last step, say 50 along x, counts
    // as teleported: the whole cloth is shifted with it and loses its velocity instead of being
    // dragged across the gap.
    if (Dot(d, d) > 1600) {
        for (uint32_t j = 0; j < count; ++j) {
            set.previous[j] = Add(set.previous[j], d);
            set.current[j] = set.previous[j];
        }
        jump = true;
    }
    // After a jump both transforms are equal, so FillBuffers does not sweep the anchor between the
    // old and the new place.
    c->m_transformPrev = jump ? a : c->m_transform;
    c->m_transform = a;
    float s = GrMatrixGetMaxScale(&a);
    if (std::fabs(s - c->m_scale) > 1e-8f) {
        // Rest lengths already contain the old scale, so the ratio is applied: going from 2 to 3
        // multiplies them by 1.5.
        c->ScaleRestLengths(s / c->m_scale);
        c->m_scale = s;
    }
    Coord3f v = Sub(Translation(c->m_transform), Translation(c->m_transformPrev));
    float l = MathFastSqrt(Dot(v, v));
    // v is the anchor's travel in one step, and 30 steps make a second, so 30 * v is its speed.
    // Pushing the other way makes the cloth trail behind; a larger mass weakens the effect.
    if (l > 1e-8f && !jump)
        acceleration = Sub(acceleration, Scale(v, 30 / mass));
    ASSERTMSG(c->m_vertGroups.Count() >= c->m_numLockedVerts, "m_vertGroups.Count() >= m_numLockedVerts");
    Coord3f* p = set.current.Ptr();
    Coord3f* q = set.previous.Ptr();
    Coord3f push = Scale(acceleration, STEP_SQ);
    // Verlet integration: new = 2 * current - previous + acceleration * step squared. A point that
    // went from 2 to 3 goes on to 4 without acceleration. The result overwrites the oldest array,
    // and the swap then makes it current, so p and q must be fetched again.
    for (uint32_t j = 0; j < count; ++j)
        q[j] = Add(Sub(Scale(p[j], 2), q[j]), push);
    std::swap(set.current, set.previous);
    p = set.current.Ptr();
    q = set.previous.Ptr();
    uint32_t locked = c->m_numLockedVerts;
    // Locked vertices follow their group's transform exactly. The targets are computed once and
    // copied back at the end of each iteration.
    for (uint32_t i = 0; i < locked; ++i)
        set.lockedTargets[i] = GrMatrixApplyPoint(&transforms[c->m_vertGroups[i]], &set.lockedRest[i]);
    for (uint32_t it = 0; it < iterations; ++it) {
        for (const ClothConstraint& k : set.constraints) {
            Coord3f& pi = p[k.index[0]];
            Coord3f& pj = p[k.index[1]];
            float r = k.restLength;
            Coord3f dd = Sub(pj, pi);
            // Avoids square roots by estimating the distance as (r * r + d * d) / (2 * r), which
            // is exact at d = r. Each end takes half the correction. For r = 1 and d = 1.2, f is
            // 2.44, g about 0.82 and kk about 0.09, so the new length is about 0.98. The cap on g
            // limits the correction for short or squeezed pairs. r must be above zero, which
            // GrClothSetConstraints ensures.
            float f = r * r + Dot(dd, dd);
            float g = std::min(MathFastRecip(f) * 2 * r, 1.0f);
            float kk = g * (MathFastRecip(2 * r) * f - r) * 0.5f;
            pi = Add(pi, Scale(dd, kk));
            pj = Sub(pj, Scale(dd, kk));
        }
        for (const ClothCollider& col : c->m_colliders) {
            // The model may have fewer transforms than the collider expects; such a collider has
            // no effect in this step.
            if (col.transformIndex >= worldCount)
                continue;
            const GrMatrix& b = worlds[col.transformIndex];
            Coord3f centre = GrMatrixApplyPoint(&b, &col.position);
            Coord3f axis = Rotate(b, col.direction);
            // The projections below need a unit axis, and the transform may carry scale. The
            // radius takes the largest scale.
            axis = Scale(axis, MathFastRSqrt(Dot(axis, axis)));
            float radius = col.radius * GrMatrixGetMaxScale(&b);
            float r2 = radius * radius;
            switch (col.type) {
            case GR_CLOTH_COLLIDER_CYLINDER:
                // The cylinder starts at centre and runs on without end along the axis; points
                // behind centre are left alone. Those inside are pushed straight away from the
                // axis, using the same distance estimate as the constraints, so deep points
                // approach the surface over several iterations: with radius 2, a point at distance
                // 1 lands at 1.6.
                for (uint32_t j = locked; j < count; ++j) {
                    Coord3f o = Sub(p[j], centre);
                    float t = Dot(o, axis);
                    if (t < 0)
                        continue;
                    Coord3f e = Sub(o, Scale(axis, t));
                    float w = Dot(e, e);
                    if (r2 > w)
                        p[j] = Add(Add(centre, Scale(axis, t)), Scale(e, radius / ((w + r2) / (2 * radius) + 1e-8f)));
                }
                break;
            case GR_CLOTH_COLLIDER_PLANE: {
                float d0 = Dot(axis, centre);
                // Points behind the plane move along its normal by the missing distance: with d0 =
                // 5 and dp = 3, by 2.
                for (uint32_t j = locked; j < count; ++j) {
                    float dp = Dot(axis, p[j]);
                    if (d0 > dp)
                        p[j] = Add(p[j], Scale(axis, d0 - dp));
                }
                break;
            }
            case GR_CLOTH_COLLIDER_SPHERE:
                // Like the cylinder, but pushing away from the centre instead of the axis.
                for (uint32_t j = locked; j < count; ++j) {
                    Coord3f e = Sub(p[j], centre);
                    float w = Dot(e, e);
                    if (r2 > w)
                        p[j] = Add(centre, Scale(e, radius / ((r2 + w) / (2 * radius) + 1e-8f)));
                }
                break;
            default:
                ASSERTMSG(false, "No valid case for switch variable 'curr->type'");
                break;
            }
        }
        // Constraints also move locked vertices, so they are put back before the next iteration
        // pulls on them.
        MemCopy(p, set.lockedTargets.Ptr(), locked * sizeof(Coord3f));
    }
    // Otherwise the corrections made while settling after a jump would count as velocity in the
    // next step.
    if (jump)
        MemCopy(q, p, count * sizeof(Coord3f));
    Coord3f lo = {INFINITY, INFINITY, INFINITY}, hi = {-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t j = 0; j < count; ++j) {
        lo = Coord3f{std::fmin(lo.x, p[j].x), std::fmin(lo.y, p[j].y), std::fmin(lo.z, p[j].z)};
        hi = Coord3f{std::fmax(hi.x, p[j].x), std::fmax(hi.y, p[j].y), std::fmax(hi.z, p[j].z)};
    }
    // All eight corners: a turned anchor moves the box's other corners
    // outside the two it was built from.
    Coord3f mlo = {INFINITY, INFINITY, INFINITY}, mhi = {-INFINITY, -INFINITY, -INFINITY};
    // The three bits of k choose between low and high on x, y and z: k = 5 is high x, low y, high
    // z. The corners are taken into the anchor's space, where the bounds are kept.
    for (int k = 0; k < 8; ++k) {
        Coord3f corner = {k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z};
        Coord3f m = IGrFxInversePoint(&c->m_transform, corner);
        mlo = Coord3f{std::fmin(mlo.x, m.x), std::fmin(mlo.y, m.y), std::fmin(mlo.z, m.z)};
        mhi = Coord3f{std::fmax(mhi.x, m.x), std::fmax(mhi.y, m.y), std::fmax(mhi.z, m.z)};
    }
    // One infinity or NaN among the six values makes the sum non-finite, so a single test covers
    // them.
    if (std::isfinite(mlo.x + mlo.y + mlo.z + mhi.x + mhi.y + mhi.z))
        c->SetBounds(&mlo, &mhi);
    else
        c->ResetBounds();
    c->ComputeNormals();
}

// Writes vertices for the moment between the last two steps. Both buffers must be sized by
// GetVertexCount and GetIndexCount while cloth is enabled.
void CIGrCloth::FillBuffers(uint32_t, void* vertices, uint32_t vertexFvf, uint32_t indexCount, uint16_t* indices,
                            const GrMatrix* groupTransforms, const GrMatrix*, uint32_t* transformed, uint32_t) {
    uint32_t verts = m_vertCount[m_lodLevel];
    ASSERTMSG(vertexFvf == m_fvf, "vertexFvf == m_fvf");
    ASSERTMSG(indexCount == m_ib[m_lodLevel].Count(), "indexCount == m_ib[m_lodLevel].Count()");
    ASSERTMSG(verts <= m_restPositions.Count(), "verts <= m_restPositions.Count()");
    ASSERTMSG(verts == m_normals.Count() && verts == m_normalsPrev.Count(),
              "verts == m_normals.Count() && verts == m_normalsPrev.Count()");
    *transformed = 1;
    // Right after a step the timer is a full CLOTH_STEP and t is 0, showing the previous
    // positions; as it runs down t nears 1, the current ones. The drawing thus lags the simulation
    // by up to one step.
    float t = 1 - m_stepTimer / CLOTH_STEP;
    GrMatrix l;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            l.m[r][k] = m_transformPrev.m[r][k] + t * (m_transform.m[r][k] - m_transformPrev.m[r][k]);
    l.flags = m_transformPrev.flags | m_transform.flags;
    GrMatrixInverse(&l);
    GrMatrix m;
    // m takes a simulated point out of the anchor transform, blended for the same moment, and
    // through groupTransforms[0].
    GrMatrixMultiply(&m, &groupTransforms[0], &l);
    // The three arrays grow together, so testing one is enough.
    if (s_positionsOut.Count() < verts) {
        s_positionsOut.SetCount(verts);
        s_normalsOut.SetCount(verts);
        s_skinned.SetCount(verts);
    }
    const ClothPositionSet& set = m_cps[m_lodLevel];
    uint32_t locked = std::min(m_numLockedVerts, verts);
    for (uint32_t i = 0; i < locked; ++i) {
        // Locked vertices are skinned from the rest positions with this draw's transforms, so they
        // stay on the model without the delay of the blend.
        s_skinned[i] = GrMatrixApplyPoint(&groupTransforms[m_vertGroups[i]], &m_restPositions[i]);
        s_positionsOut[i] = s_skinned[i];
    }
    bool soft = (m_flags & GR_CLOTH_SOFT_LOCK) != 0 && m_softLock.Count();
    if (soft) {
        ASSERTMSG(m_vertGroups.Count() >= verts, "m_vertGroups.Count() >= verts");
        ASSERTMSG(m_softLock.Count() == m_cps[0].GetPositionCount() - m_numLockedVerts,
                  "m_softLock.Count() == m_cps[0].GetPositionCount() - m_numLockedVerts");
    }
    for (uint32_t i = locked; i < verts; ++i) {
        Coord3f between = Add(set.previous[i], Scale(Sub(set.current[i], set.previous[i]), t));
        Coord3f w = GrMatrixApplyPoint(&m, &between);
        if (soft) {
            s_skinned[i] = GrMatrixApplyPoint(&groupTransforms[m_vertGroups[i]], &m_restPositions[i]);
            // A weight of 0 keeps the simulated point and 1 the skinned one; 0.25 moves it a
            // quarter of the way. Weights start at the first unlocked vertex, hence the offset.
            s_positionsOut[i] = Add(w, Scale(Sub(s_skinned[i], w), m_softLock[i - m_numLockedVerts]));
        } else {
            s_positionsOut[i] = w;
        }
    }
    for (uint32_t i = 0; i < verts; ++i) {
        Coord3f n = m_lodLevel == 0 ? Add(m_normalsPrev[i], Scale(Sub(m_normals[i], m_normalsPrev[i]), t))
                                    : m_normals[i];
        s_normalsOut[i] = Rotate(m, n);
    }
    const ClothVertexEmitter* output = IGrClothFindEmitter(m_numTexCoordSets, 0);
    ASSERTMSG(output, "output");
    output->Emit(vertices, s_positionsOut.Ptr(), s_normalsOut.Ptr(), m_texCoords.Ptr(), verts);
    if (m_doubleSided) {
        output = IGrClothFindEmitter(m_numTexCoordSets, 1);
        ASSERTMSG(output, "output");
        // The back copy starts verts vertices after the front, matching the offset SetupLevel
        // added to the back indices.
        output->Emit(static_cast<uint8_t*>(vertices) + (size_t)m_vertexSize * verts, s_positionsOut.Ptr(),
                     s_normalsOut.Ptr(), m_texCoords.Ptr(), verts);
    }
    if (indexCount)
        MemCopy(indices, m_ib[m_lodLevel].Ptr(), indexCount * sizeof(uint16_t));
}

CIGrCloth* IGrClothFromHandle(HGrCloth cloth) {
    auto* ptr = static_cast<CIGrCloth*>(IGrIdObjectFromHandle(cloth, GR_KEY_GEOMETRY, GR_ID_DYNAMIC));
    ASSERT(ptr);
    return ptr;
}

HGrCloth GrClothCreate(uint32_t texCoordSets, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                       const uint16_t* indices, uint32_t lockedCount, const uint32_t* vertexGroups,
                       uint32_t groupCount, const uint32_t* groupTransformCounts, uint32_t tableCount,
                       const uint32_t* table, uint32_t flags) {
    const char* fault = nullptr;
    // The doubling could wrap for a huge count, but the check below also tests vertexCount itself.
    uint32_t drawn = (flags & GR_CLOTH_DOUBLE_SIDED) ? 2 * vertexCount : vertexCount;
    uint32_t groups = groupCount ? groupCount : 1;
    // Soft lock skins every vertex, so each needs a group; otherwise just the locked ones do.
    uint32_t grouped = (flags & GR_CLOTH_SOFT_LOCK) ? vertexCount : lockedCount;
    if (texCoordSets < 1 || texCoordSets > 4)
        fault = "a texture coordinate set count other than 1 to 4";
    else if (!vertexCount || !vertices || vertexCount > INDEX_LIMIT || drawn > INDEX_LIMIT)
        fault = "a vertex count that 16-bit indices do not reach";
    else if (!IndicesFit(indexCount, indices, vertexCount))
        fault = "indices that do not make triangles of its vertices";
    else if (lockedCount > vertexCount)
        fault = "more locked vertices than vertices";
    if (!fault && vertexGroups) {
        for (uint32_t i = 0; i < grouped; ++i)
            if (vertexGroups[i] >= groups) {
                fault = "a vertex group beyond its groups";
                break;
            }
    }
    if (!fault) {
        const auto* record = static_cast<const uint8_t*>(vertices);
        for (uint32_t i = 0; i < vertexCount && !fault; ++i) {
            float v[3];
            // A record is three position floats followed by two floats per texture coordinate set,
            // so 28 bytes for two sets. Copying bytes avoids any demand on the alignment of
            // vertices.
            MemCopy(v, record + (size_t)i * (12 + 8 * texCoordSets), sizeof(v));
            if (!std::isfinite(v[0] + v[1] + v[2]))
                fault = "a position that is not finite";
        }
    }
    if (fault) {
        LogMsg(LOG_ERROR, "Cloth of %u vertices and %u indices refused: %s.\n", vertexCount, indexCount, fault);
        return nullptr;
    }
    auto* cloth = new CIGrCloth(groupCount, groupTransformCounts, tableCount, table);
    uint32_t stride = 12 + 8 * texCoordSets;
    cloth->m_numTexCoordSets = texCoordSets;
    // Sets one bit per texture coordinate set from bit 8 upwards: three sets give 0x700.
    cloth->m_fvf = (((1u << texCoordSets) - 1) << 8) | GR_FVF_POSITION | GR_FVF_NORMAL;
    cloth->m_vertexSize = GrFvfGetStride(cloth->m_fvf);
    cloth->m_doubleSided = flags & GR_CLOTH_DOUBLE_SIDED;
    cloth->m_flags = flags;
    // Makes the first step move the rest positions to the model.
    cloth->m_resetPending = 1;
    cloth->m_numLodLevels = 1;
    cloth->m_numLockedVerts = lockedCount;
    const auto* record = static_cast<const uint8_t*>(vertices);
    cloth->m_restPositions.SetCount(vertexCount);
    cloth->m_texCoords.SetCount(2 * texCoordSets * vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        MemCopy(&cloth->m_restPositions[i], record + (size_t)i * stride, sizeof(Coord3f));
        MemCopy(&cloth->m_texCoords[2 * texCoordSets * i], record + (size_t)i * stride + 12, 8 * texCoordSets);
    }
    cloth->m_vertGroups.SetCount(grouped);
    for (uint32_t i = 0; i < grouped; ++i)
        cloth->m_vertGroups[i] = vertexGroups ? vertexGroups[i] : 0;
    cloth->m_normals.SetCount(vertexCount);
    cloth->m_normalsPrev.SetCount(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i)
        cloth->m_normals[i] = cloth->m_normalsPrev[i] = Coord3f{0, 0, 0};
    cloth->SetupLevel(0, vertexCount, stride, record, indexCount, indices);
    GrMatrixIdentity(&cloth->m_transform);
    GrMatrixIdentity(&cloth->m_transformPrev);
    ASSERT(PropIsInteractive());
    return (HGrCloth)HandleCreate(cloth, "HGrCloth", GR_KEY_GEOMETRY, nullptr, nullptr);
}

// Replaces the level's whole list; a count of zero empties it. Level 1 is accepted once
// GrClothAddLod has succeeded.
void GrClothSetConstraints(HGrCloth cloth, uint32_t level, uint32_t count, const uint16_t* pairs,
                           const float* restLengths) {
    CIGrCloth* ptr = IGrClothFromHandle(cloth);
    if (level >= ptr->m_numLodLevels || (count && (!pairs || !restLengths))) {
        LogMsg(LOG_ERROR, "Cloth %u: constraints of level %u refused.\n", ptr->m_id, level);
        return;
    }
    ClothPositionSet& set = ptr->m_cps[level];
    uint32_t held = set.GetPositionCount(), dropped = 0;
    set.constraints.SetCount(0);
    for (uint32_t k = 0; k < count; ++k) {
        ClothConstraint c = {{pairs[2 * k], pairs[2 * k + 1]}, restLengths[k]};
        // Written as a negated comparison so that NaN is dropped too. A length of zero would be
        // divided by in the step.
        if (c.index[0] >= held || c.index[1] >= held || !(c.restLength > 0) || !std::isfinite(c.restLength)) {
            ++dropped;
            continue;
        }
        set.constraints.Add(c);
    }
    if (dropped)
        LogMsg(LOG_ERROR, "Cloth %u: %u of %u constraints of level %u name no vertex of its %u or no length.\n",
               ptr->m_id, dropped, count, level, held);
    SortConstraints(&set.constraints);
}

// Adds the single coarse level, made of the first vertexCount vertices of the full one. Each
// remaining vertex needs three sources and three weights, from which SwitchLod rebuilds it.
void GrClothAddLod(HGrCloth cloth, uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices,
                   const float* weights, const uint16_t* sources) {
    CIGrCloth* ptr = IGrClothFromHandle(cloth);
    uint32_t full = ptr->m_cps[0].GetPositionCount();
    const char* fault = nullptr;
    if (ptr->m_numLodLevels != 1)
        fault = "it has one already";
    else if (vertexCount < ptr->m_numLockedVerts || vertexCount > full || !vertexCount)
        fault = "its vertex count";
    else if (!IndicesFit(indexCount, indices, vertexCount))
        fault = "its indices";
    else if (full > vertexCount && (!weights || !sources))
        fault = "no sources";
    // fault is tested first: with vertexCount above full the subtraction would wrap. When both are
    // equal the loop is empty, so null sources are fine.
    for (uint32_t k = 0; !fault && k < full - vertexCount; ++k)
        for (int s = 0; s < 3; ++s)
            if (sources[3 * k + s] >= vertexCount || !std::isfinite(weights[3 * k + s]))
                fault = "a source beyond its vertices";
    if (fault) {
        LogMsg(LOG_ERROR, "Cloth %u: detail level of %u vertices refused: %s.\n", ptr->m_id, vertexCount, fault);
        return;
    }
    ptr->SetupLevel(1, vertexCount, sizeof(Coord3f), (const uint8_t*)ptr->m_cps[0].current.Ptr(), indexCount,
                    indices);
    ptr->m_lodVerts.SetCount(full - vertexCount);
    for (uint32_t k = 0; k < full - vertexCount; ++k)
        for (int s = 0; s < 3; ++s) {
            ptr->m_lodVerts[k].weight[s] = weights[3 * k + s];
            ptr->m_lodVerts[k].source[s] = sources[3 * k + s];
        }
    // Raised last, so that the level can be selected only once it is filled.
    ptr->m_numLodLevels = 2;
}

// Position and direction are relative to the transform picked by transformIndex. The index is not
// compared with a model here, since a model is given only on update.
void GrClothAddCollider(HGrCloth cloth, uint32_t type, uint32_t transformIndex, const Coord3f* position,
                        const Coord3f* direction, float radius) {
    CIGrCloth* ptr = IGrClothFromHandle(cloth);
    if (type > GR_CLOTH_COLLIDER_SPHERE || !std::isfinite(radius) || !position || !direction) {
        LogMsg(LOG_ERROR, "Cloth %u: collider of type %u refused.\n", ptr->m_id, type);
        return;
    }
    ptr->m_colliders.Add(ClothCollider{type, transformIndex, *position, *direction, radius});
}

void GrClothSetSoftLock(HGrCloth cloth, uint32_t count, const float* weights) {
    CIGrCloth* ptr = IGrClothFromHandle(cloth);
    // Soft lock needs a group on every vertex, which only creation gives.
    if (count != ptr->m_cps[0].GetPositionCount() - ptr->m_numLockedVerts || (count && !weights) ||
        ptr->m_vertGroups.Count() < ptr->m_cps[0].GetPositionCount()) {
        LogMsg(LOG_ERROR, "Cloth %u: %u soft-lock weights refused.\n", ptr->m_id, count);
        return;
    }
    ptr->m_softLock.Assign(weights, count);
    ptr->m_flags |= GR_CLOTH_SOFT_LOCK;
}

void GrClothSetLod(HGrCloth cloth, uint32_t level) {
    IGrClothFromHandle(cloth)->SwitchLod(level);
}

void GrClothUpdate(HGrCloth cloth, float seconds, uint32_t iterations, HGrModel model, uint32_t submodel,
                   const Coord3f* acceleration, float mass) {
    CIGrCloth* ptr = IGrClothFromHandle(cloth);
    if (!s_enabled)
        return;
    // A pause that is not a length of time counts as none.
    if (!(seconds >= 0) || !std::isfinite(seconds))
        seconds = 0;
    // A pending reset passes even with no time elapsed, so a new cloth can be placed without
    // waiting.
    if (seconds < 1e-8f && !ptr->m_resetPending)
        return;
    ptr->m_stepTimer -= seconds;
    if (ptr->m_stepTimer > 0)
        return;
    // Time left over carries into the next step, but a call never runs two. With a quarter step on
    // the timer, half a step of time leaves 0.75 after the refill; three steps of time leave a
    // negative value, which becomes 0, and the excess is dropped.
    ptr->m_stepTimer += CLOTH_STEP;
    if (ptr->m_stepTimer < 0)
        ptr->m_stepTimer = 0;
    CIGrModel* modelPtr = IGrModelFromHandle(model);
    ASSERT(modelPtr);
    if (submodel >= modelPtr->m_submodel.Count()) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Cloth %u: the model has no submodel %u.\n", ptr->m_id, submodel);
        return;
    }
    uint32_t count = 0;
    const GrMatrix* transforms = nullptr;
    GrModelGetSubmodelTransforms(modelPtr, submodel, &count, &transforms);
    // The model subsystem has no combine mask for cloth to follow yet.
    ptr->m_combineMask = 0;
    uint32_t worldCount = modelPtr->m_combine.m_worldToCombined.Count();
    s_worlds.SetCount(worldCount);
    // The step wants one contiguous array, so the transforms are copied out of the model one by
    // one.
    for (uint32_t w = 0; w < worldCount; ++w)
        s_worlds[w] = *IGrModelGetTransform(modelPtr, w);
    IGrClothStep(ptr, iterations, count, transforms, worldCount, s_worlds.Ptr(),
                 acceleration ? *acceleration : Coord3f{0, 0, 0}, mass);
}
