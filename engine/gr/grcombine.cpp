/*
 * Turns a model's world transforms into one matrix per vertex group and derives world bounds from
 * them. GrModelBuildCombiner assigns slots in m_combined, group slots first, and writes a program
 * of slot numbers. Setting or restoring a transform writes its slot and marks the state dirty;
 * GrModelCombine then runs the program in place and refreshes the bounds. A build zeroes the
 * slots, so transforms have to be set or restored between it and the combine. The scratch arrays
 * are shared by all models, so two builds must not overlap.
 */
#include <cmath>
#include <cstdio>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grcombineint.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmatrix.h"

namespace {

constexpr uint32_t BAD_TRANSFORM_LOG_LIMIT = 8;
constexpr float BAD_TRANSLATION = 1000000.0f;

uint32_t s_badTransforms;
// Scratch arrays kept between calls.
TArray<uint32_t> s_best;
TArray<uint32_t> s_lowestUser;

// transformIndex is one flat list with the groups' indices back to back, so a group's start is
// found by adding up the counts before it: counts 2, 1, 3 put the third group at index 3.
struct GeometryFacts {
    uint32_t transformCount;
    uint32_t groupCount;
    const uint32_t* groupTransformCount;
    const uint32_t* transformIndex;
};

// The dynamic pointer is used untested when geoset is null, so a submodel must have one of the
// two.
GeometryFacts Facts(const GrCombineSubmodel& sub) {
    GeometryFacts f;
    if (sub.geoset) {
        f.transformCount = IGrGeosetGetTransformCount(sub.geoset);
        f.groupCount = IGrGeosetGetGroupCount(sub.geoset);
        IGrGeosetGetGroupTransforms(sub.geoset, &f.groupTransformCount, &f.transformIndex);
    } else {
        f.transformCount = sub.dynamic->m_transformCount;
        f.groupCount = sub.dynamic->m_groupCount;
        sub.dynamic->GetGroupTransforms(&f.groupTransformCount, &f.transformIndex);
    }
    return f;
}

// Calls fn(global group index, transform count, transform indices) for every
// group, submodels in order.
template <class Fn>
void ForEachGroup(const GrCombineState* state, uint32_t submodelCount, const GrCombineSubmodel* submodels, Fn fn) {
    for (uint32_t i = 0; i < submodelCount; ++i) {
        GeometryFacts f = Facts(submodels[i]);
        const uint32_t* index = f.transformIndex;
        for (uint32_t k = 0; k < f.groupCount; ++k) {
            fn(state->m_groupOffset[i] + k, f.groupTransformCount[k], index);
            index += f.groupTransformCount[k];
        }
    }
}

GrSphere SphereOf(const GrBound& b) {
    return GrSphere{{b.center.x, b.center.y, b.center.z, b.m_sphereRadius}};
}

// Runs one section of records of `sources` sources; false at an invalid
// word, whose position is left in *at.
bool RunSection(GrCombineState* state, uint32_t sources, uint32_t* at) {
    const TArray<uint32_t>& p = state->m_program;
    GrMatrix* slot = state->m_combined.Ptr();
    const uint32_t slots = state->m_combined.Count();
    // Indexed by the number of sources. A single source is copied, so the averages use entries 2
    // to 4.
    static const float kScale[5] = {0, 1, 0.5f, 0.33333334f, 0.25f};
    for (;;) {
        if (*at >= p.Count())
            return false;
        if (p[*at] == GR_COMBINE_END) {
            ++*at;
            return true;
        }
        uint32_t words[5];
        for (uint32_t i = 0; i <= sources; ++i) {
            // The destination is checked like the sources. An end marker inside a record fails
            // here too, as 0xFFFFFFFF is never below the slot count.
            if (*at + i >= p.Count() || p[*at + i] >= slots) {
                *at += i;
                return false;
            }
            words[i] = p[*at + i];
        }
        *at += sources + 1;
        // Built apart from the slots because the destination may be one of its own sources: the
        // record 1 0 1 reads slot 1 as a transform, then overwrites it with the average of slots 0
        // and 1.
        GrMatrix out;
        if (sources == 1) {
            out = slot[words[1]];
        } else {
            out.flags = 0;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 4; ++c) {
                    float sum = 0;
                    for (uint32_t i = 1; i <= sources; ++i)
                        sum += slot[words[i]].m[r][c];
                    out.m[r][c] = sum * kScale[sources];
                }
            }
            // A flag set on one source stays set on the average, so RefreshBounds sees that
            // rotation or scale is involved.
            for (uint32_t i = 1; i <= sources; ++i)
                out.flags |= slot[words[i]].flags;
        }
        slot[words[0]] = out;
    }
}

// Runs even when the program did not, because dynamic geometry can change its bounds while the
// transforms stand still.
void RefreshBounds(GrCombineState* state, uint32_t submodelCount, const GrCombineSubmodel* submodels) {
    for (const GrCombineState::DynamicBound& entry : state->m_dynasetToBound)
        state->m_combinedBound[entry.boundIndex] = entry.geometry->m_bounds;
    ASSERTMSG(state->m_combinedTransformedBound.Count() || !submodelCount, "m_combinedTransformedBound.Count()");
    ASSERTMSG(state->m_combinedTransformedBound.Count() == state->m_combinedBound.Count(),
              "m_combinedTransformedBound.Count() == m_combinedBound.Count()");
    for (uint32_t g = state->m_combinedBound.Count(); g-- > 0;) {
        const GrMatrix& t = state->m_combined[g];
        const GrBound& b = state->m_combinedBound[g];
        GrSphere& s = state->m_combinedTransformedBound[g];
        s = SphereOf(b);
        // Without rotation or scale the centre shifts and the radius holds. Otherwise the radius
        // takes the largest scale, to cover a group stretched unevenly: radius 2 under scales 1, 1
        // and 3 becomes 6.
        if (t.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE)) {
            Coord3f c = GrMatrixApplyPoint(&t, &b.center);
            s = GrSphere{{c.x, c.y, c.z, b.m_sphereRadius * GrMatrixGetMaxScale(&t)}};
        } else {
            s.v[0] += t.m[0][3];
            s.v[1] += t.m[1][3];
            s.v[2] += t.m[2][3];
        }
    }
    for (uint32_t i = 0; i < submodelCount; ++i) {
        uint32_t first = state->m_groupOffset[i];
        uint32_t count = state->m_groupOffset[i + 1] - first;
        const GrMatrix& t = state->m_combined[first];
        GrBound* out = submodels[i].bound;
        // A lone group that is merely moved keeps its own bound with the centre shifted. Other
        // submodels get a bound made from their groups' world spheres; the cast works because a
        // GrSphere is just four floats.
        if (count == 1 && !(t.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE))) {
            *out = state->m_combinedBound[first];
            out->center.x += t.m[0][3];
            out->center.y += t.m[1][3];
            out->center.z += t.m[2][3];
        } else {
            GrBoundFromSpheres(out, count,
                               reinterpret_cast<const float(*)[4]>(state->m_combinedTransformedBound.Ptr() + first));
        }
    }
}

}  // namespace

// Worked case: group 0 uses transform 0, group 1 uses transforms 0 and 1. Transform 0 lives in
// slot 0, transform 1 shares slot 1 with its group, and the program is END END 1 0 1 END END.
void GrModelBuildCombiner(GrCombineState* state, uint32_t submodelCount, const GrCombineSubmodel* submodels) {
    // 1, 2: the world transform count and the group offsets.
    uint32_t worldCount = 0;
    state->m_groupOffset.SetCount(submodelCount + 1);
    state->m_groupOffset[0] = 0;
    // Submodels index one common set of world transforms, so the largest count covers them: counts
    // of 3 and 5 give 5, not 8.
    for (uint32_t i = 0; i < submodelCount; ++i) {
        GeometryFacts f = Facts(submodels[i]);
        if (f.transformCount > worldCount)
            worldCount = f.transformCount;
        state->m_groupOffset[i + 1] = state->m_groupOffset[i] + f.groupCount;
    }
    // 0 for a model of no submodels (a text with nothing visible): it
    // combines nothing.
    const uint32_t combinedTransformRange = state->m_groupOffset[submodelCount];

    // 3, 4: each world transform chooses the group with the fewest
    // transforms that uses it, the highest-numbered among those.
    s_best.SetCount(worldCount);
    state->m_worldToCombined.SetCount(worldCount);
    for (uint32_t w = 0; w < worldCount; ++w)
        s_best[w] = state->m_worldToCombined[w] = 0xFFFFFFFF;
    uint32_t totalTransformCount = 0;
    ForEachGroup(state, submodelCount, submodels, [&](uint32_t g, uint32_t transformCount, const uint32_t* index) {
        ASSERT(transformCount);
        ASSERT(transformCount <= 4);
        totalTransformCount += transformCount;
        // The smallest key wins. The transform count weighs most, and subtracting g favours the
        // higher of two equal groups: group 5 with one transform gives 0x00FFFFFB, group 2 with
        // two gives 0x01FFFFFE. This holds while group numbers stay below 0x1000000.
        uint32_t key = (transformCount << 24) - g;
        for (uint32_t t = 0; t < transformCount; ++t) {
            uint32_t w = index[t];
            ASSERT(w < worldCount);
            if (s_best[w] > key) {
                s_best[w] = key;
                state->m_worldToCombined[w] = g;
            }
        }
    });

    // 5: slots. Among the transforms that chose one multi-transform group,
    // the lowest-numbered shares the group's slot.
    s_lowestUser.SetCount(combinedTransformRange);
    for (uint32_t& u : s_lowestUser)
        u = 0xFFFFFFFF;
    // Counting down makes the last write for a group its lowest user.
    for (uint32_t w = worldCount; w-- > 0;)
        if (state->m_worldToCombined[w] != 0xFFFFFFFF)
            s_lowestUser[state->m_worldToCombined[w]] = w;
    uint32_t next = combinedTransformRange, directPlacements = 0;
    state->m_shared.Clear();
    for (uint32_t w = worldCount; w-- > 0;) {
        uint32_t g = state->m_worldToCombined[w];
        // Only a single-transform group gives a key this small, so the transform lives in that
        // group's slot and is never overwritten by the program. A transform without a group still
        // gets a slot, so that setting it has somewhere to write; testing g first keeps 0xFFFFFFFF
        // from indexing s_lowestUser. If group 0 alone uses transforms 3 and 5, 3 shares slot 0
        // and 5 gets a new slot.
        if (s_best[w] <= 0x1000000)
            ++directPlacements;
        else if (g == 0xFFFFFFFF || s_lowestUser[g] < w)
            state->m_worldToCombined[w] = next++;
        else
            state->m_shared.Add(GrCombineState::SharedTransform{w, GrMatrix{}});
    }

    // 6: the slots, zero until set.
    state->m_combined.SetCount(next);
    for (GrMatrix& m : state->m_combined)
        m = GrMatrix{};
    ASSERT(combinedTransformRange >= directPlacements);
    ASSERT(totalTransformCount >= combinedTransformRange);

    // 7: the program, section by section.
    const uint32_t instructionCount = totalTransformCount + combinedTransformRange - 2 * directPlacements + 4;
    // A group takes one word for its slot and one per source, a directly placed group drops its
    // two, and four markers close the sections. The worked case gives 3 + 2 - 2 + 4 = 7.
    state->m_program.SetCount(instructionCount);
    uint32_t instruction = 0;
    // The order protects shared slots, which their group overwrites with an average. A transform
    // chose the smallest, highest-numbered group using it, so its other users have more
    // transforms, or as many and a lower number. Running large groups first, and equal ones in
    // rising order, lets them all read the transform before it is lost.
    for (uint32_t n = 4; n >= 1; --n) {
        ForEachGroup(state, submodelCount, submodels, [&](uint32_t g, uint32_t transformCount, const uint32_t* index) {
            // A directly placed group already holds its matrix. Another group on the same
            // transform needs a copy: if groups 0 and 1 both use transform 4, it lives in slot 1
            // and the record 0 1 copies it.
            if (transformCount != n || (n == 1 && state->m_worldToCombined[index[0]] == g))
                return;
            ASSERT(instruction + 1 + n <= instructionCount);
            state->m_program[instruction++] = g;
            for (uint32_t t = 0; t < n; ++t)
                state->m_program[instruction++] = state->m_worldToCombined[index[t]];
        });
        ASSERT(instruction < instructionCount);
        state->m_program[instruction++] = GR_COMBINE_END;
    }
    ASSERT(instruction == instructionCount);

    // 8: bounds.
    state->m_combinedBound.SetCount(combinedTransformRange);
    state->m_combinedTransformedBound.SetCount(combinedTransformRange);
    state->m_dynasetToBound.Clear();
    for (uint32_t i = 0; i < submodelCount; ++i) {
        uint32_t first = state->m_groupOffset[i];
        uint32_t count = state->m_groupOffset[i + 1] - first;
        if (submodels[i].geoset) {
            IGrGeosetGetGroupBounds(submodels[i].geoset, state->m_combinedBound.Ptr() + first);
        } else {
            for (uint32_t k = 0; k < count; ++k)
                state->m_combinedBound[first + k] = submodels[i].dynamic->m_bounds;
            // Listed so that RefreshBounds fetches these bounds anew at each combine; a geoset's
            // are read here once.
            state->m_dynasetToBound.Add(GrCombineState::DynamicBound{submodels[i].dynamic, first});
        }
        // Model-space spheres fill the array until a combine places them in the world.
        for (uint32_t k = 0; k < count; ++k)
            state->m_combinedTransformedBound[first + k] = SphereOf(state->m_combinedBound[first + k]);
    }
    state->m_combinedDirty = 1;
}

// The program works in place, so a rerun must start from the kept shared values: if 2 and 4
// averaged to 3 in the slot of the first, running again on that slot would give 3.5. With dynamic
// geometry and no changed transform, only the bounds are refreshed.
void GrModelCombine(GrCombineState* state, uint32_t submodelCount, const GrCombineSubmodel* submodels, uint32_t tag) {
    ASSERTMSG(state->m_combinedDirty || state->m_dynasetToBound.Count(), "m_combinedDirty || m_dynasetToBound.Count()");
    if (state->m_combinedDirty) {
        // If the program fails, the rebuild in GrCombiner sets this again, so the next call
        // combines anew.
        state->m_combinedDirty = 0;
        // The last combine left an average in the shared slots.
        for (const GrCombineState::SharedTransform& shared : state->m_shared)
            state->m_combined[state->m_worldToCombined[shared.world]] = shared.value;
        // One cursor passes through all four sections; each run leaves it just past its end
        // marker.
        uint32_t at = 0;
        for (uint32_t sources = 4; sources >= 1; --sources) {
            if (!RunSection(state, sources, &at)) {
                GrCombiner(state, submodelCount, submodels, at, tag);
                return;
            }
        }
    }
    RefreshBounds(state, submodelCount, submodels);
}

void GrCombiner(GrCombineState* state, uint32_t submodelCount, const GrCombineSubmodel* submodels, uint32_t position,
                uint32_t tag) {
    const uint32_t count = state->m_program.Count();
    LogMsg(LOG_ERROR, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x", position, count, tag);
    // The longest text is 26 characters of heading, eight words of 9 characters and the
    // terminator: 99 of the 104 bytes.
    char line[32 + 9 * 8];
    int at = snprintf(line, sizeof(line), "%s", count < 8 ? "GrCombiner: All instructions: " : "GrCombiner: Instructions: ");
    // A program under eight words is shown whole, a longer one from the bad word on: position 10
    // of 14 shows words 10 to 13.
    uint32_t from = count < 8 ? 0 : position;
    uint32_t to = count < 8 ? count : (position + 8 < count ? position + 8 : count);
    for (uint32_t i = from; i < to; ++i)
        at += snprintf(line + at, sizeof(line) - at, "%08x ", state->m_program[i]);
    LogMsg(LOG_ERROR, "%s", line);
    GrModelBuildCombiner(state, submodelCount, submodels);
}

// The result is ordered by world transform, not by slot, so it stays usable across a build that
// renumbers the slots. Shared slots may hold a group's average, hence the second loop.
void GrModelSaveTransforms(const GrCombineState* state, TArray<GrMatrix>* out) {
    out->SetCount(state->m_worldToCombined.Count());
    for (uint32_t w = 0; w < out->Count(); ++w)
        (*out)[w] = state->m_combined[state->m_worldToCombined[w]];
    for (const GrCombineState::SharedTransform& shared : state->m_shared)
        (*out)[shared.world] = shared.value;
}

void GrModelRestoreTransforms(GrCombineState* state, uint32_t count, const GrMatrix* saved) {
    // The geometry may have changed size since the save. Surplus values are dropped, and
    // transforms beyond the saved ones keep what their slots hold, zero straight after a build.
    if (count > state->m_worldToCombined.Count())
        count = state->m_worldToCombined.Count();
    for (uint32_t w = 0; w < count; ++w)
        state->m_combined[state->m_worldToCombined[w]] = saved[w];
    for (GrCombineState::SharedTransform& shared : state->m_shared) {
        if (shared.world < count)
            shared.value = saved[shared.world];
    }
    state->m_combinedDirty = 1;
}

void GrCombineSetTransform(GrCombineState* state, uint32_t index, const GrMatrix* matrix, uint32_t tag) {
    ASSERTMSG(!(matrix->flags & GR_MATRIX_SHEAR), "!(m.flags & GR_MATRIX_SHEAR)");
    ASSERTMSG(index < state->m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
    const auto& m = matrix->m;
    float lengthSq[3];
    bool bad = false;
    for (int r = 0; r < 3; ++r) {
        lengthSq[r] = m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2];
        // Any non-finite element is bad too: NaN would pass the others and
        // reach bounds and culling.
        for (int c = 0; c < 4; ++c)
            bad = bad || !std::isfinite(m[r][c]);
        // Finite elements can still overflow when squared: 1e20 gives 1e40, beyond a float. The
        // translation limit is itself refused.
        bad = bad || std::isinf(lengthSq[r]) || std::fabs(m[r][3]) >= BAD_TRANSLATION;
    }
    GrMatrix& slot = state->m_combined[state->m_worldToCombined[index]];
    if (bad) {
        // The count runs on past the log limit, so GrCombineBadTransformCount includes the
        // unlogged ones.
        if (s_badTransforms++ < BAD_TRANSFORM_LOG_LIMIT) {
            LogMsg(LOG_ERROR, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)", (int)index, tag,
                   (double)lengthSq[0], (double)lengthSq[1], (double)lengthSq[2]);
            for (int r = 0; r < 3; ++r)
                LogMsg(LOG_ERROR, "(%f, %f, %f, %f)", (double)m[r][0], (double)m[r][1], (double)m[r][2],
                       (double)m[r][3]);
        }
        GrMatrixIdentity(&slot);
    } else {
        slot = *matrix;
    }
    // Writing the slot is not enough for a shared transform, since the next combine reloads it
    // from here. Copying the slot rather than the argument keeps the identity that replaced a bad
    // matrix.
    for (GrCombineState::SharedTransform& shared : state->m_shared) {
        if (shared.world == index)
            shared.value = slot;
    }
    state->m_combinedDirty = 1;
}

// Group slots lead m_combined in submodel order, so a submodel's form one run. The range is
// checked against m_combinedBound because that has one entry per group, while m_combined also
// holds extra slots. Fetch the pointer again after a build, which resizes the array.
uint32_t GrCombineGetSubmodelTransforms(const GrCombineState* state, uint32_t submodel, const GrMatrix** transforms) {
    ASSERTMSG(submodel + 1 < state->m_groupOffset.Count(), "submodel < m_submodel.Count()");
    uint32_t offset = state->m_groupOffset[submodel];
    uint32_t count = state->m_groupOffset[submodel + 1] - offset;
    ASSERTMSG(offset + count <= state->m_combinedBound.Count(), "offset + count <= m_combinedBound.Count()");
    *transforms = state->m_combined.Ptr() + offset;
    return count;
}

uint32_t GrCombineBadTransformCount() {
    return s_badTransforms;
}
