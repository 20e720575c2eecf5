// What a ray or a thick ray meets of a model, and the upright cylinder that
// holds a set of models.
#include <cmath>
#include <limits>
#include <vector>

#include "base/rtl/log.h"
#include "engine/gr/ddi.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmodelint.h"

uint32_t GrModelRayTest(HGrModel model, const Coord3f* origin, const Coord3f* direction, float radius,
                        float* distance, uint32_t flags) {
    CIGrModel* ptr = IGrModelFromHandle(model);
    ASSERT(ptr);
    // The tolerance applies to the squared length, so it allows about 1% in the length itself:
    // 1.009 squares to about 1.018 and passes, 1.011 squares to about 1.022 and is reported.
    const float lengthSq = direction->x * direction->x + direction->y * direction->y + direction->z * direction->z;
    if (std::fabs(lengthSq - 1) > 0.02f) {
        LogMsg(LOG_ERROR, "(%g, %g, %g) magnitude %g", direction->x, direction->y, direction->z,
               std::sqrt(lengthSq));
        ASSERTMSG(0, "Invalid unit vector");
    }
    // Brings the combined transforms and the submodels' world bounds up to date.
    uint32_t sphereCount;
    const GrSphere* spheres;
    GrModelGetTransformedBounds(ptr, &sphereCount, &spheres);
    uint32_t hit = 0;
    // Submodels are tried from last to first. A hit does not end the loop: the remaining submodels
    // are still tested against the same *distance.
    for (uint32_t i = ptr->m_submodel.Count(); i-- > 0;) {
        const GrSubmodel& sub = ptr->m_submodel[i];
        if (!sub.visible || !sub.geosetPick)
            continue;
        // Bit 0 of flags leaves translucent submodels out of the test.
        if ((flags & 1) && (sub.shaderFlags & DDI_MATFLAG_TRANSLUCENT))
            continue;
        if (radius == 0) {
            // *distance is read here as the current limit, so the caller must set it before the
            // call. The negated comparison also skips a bound whose distance equals the limit or
            // is not a number.
            if (!(GrBoundRayDistance(&sub.bound, origin, direction) < *distance))
                continue;
        } else {
            // The thick ray is tested as a thin one against a sphere grown by its radius, on a
            // copy so that the submodel keeps its own bound. The zero check must look at the
            // original radius, since the widened one is no longer zero.
            GrBound widened = sub.bound;
            widened.m_sphereRadius += radius;
            if (sub.bound.m_sphereRadius == 0 || !GrBoundTouchesCone(&widened, origin, direction, 0))
                continue;
        }
        uint32_t count;
        const GrMatrix* transforms;
        GrModelGetSubmodelTransforms(ptr, i, &count, &transforms);
        // One transform per active group, the last repeated should the
        // model hold fewer.
        const uint32_t groups = sub.geosetPick->m_data->m_activeGroupCount;
        // At least one matrix is passed on, even for a geoset with no active group.
        std::vector<GrMatrix> placed(groups ? groups : 1);
        for (uint32_t g = 0; g < placed.size(); ++g) {
            // With 2 transforms and 4 groups the groups get transforms 0, 1, 1, 1. The count check
            // also keeps count - 1 from wrapping when there are none.
            if (count)
                placed[g] = transforms[g < count ? g : count - 1];
            else
                GrMatrixIdentity(&placed[g]);
        }
        if (IGrGeosetIntersectCylinder(sub.geosetPick, placed.data(), origin, direction, radius, distance))
            hit = 1;
    }
    return hit;
}

void GrModelsGetBoundingCylinder(uint32_t count, const HGrModel* models, float centerX, float centerY, float* radius,
                                 float zRange[2]) {
    *radius = 0;
    // The range starts inverted, so the first sphere sets both ends. If no sphere counts, the
    // radius stays 0 and zRange[0] stays above zRange[1], which callers can use to recognise an
    // empty set.
    zRange[0] = std::numeric_limits<float>::infinity();
    zRange[1] = -std::numeric_limits<float>::infinity();
    for (uint32_t m = 0; m < count; ++m) {
        CIGrModel* ptr = IGrModelFromHandle(models[m]);
        ASSERT(ptr);
        uint32_t sphereCount;
        const GrSphere* spheres;
        GrModelGetTransformedBounds(ptr, &sphereCount, &spheres);
        for (uint32_t s = 0; s < sphereCount; ++s) {
            const float* v = spheres[s].v;
            // Spheres of zero radius count as empty and must not pull the cylinder towards their
            // centre.
            if (v[3] == 0)
                continue;
            // A sphere at (3, 4, 10) of radius 2 around the centre (0, 0) is 5 away, so it needs a
            // cylinder radius of 7 and a z range of 8 to 12.
            float dx = v[0] - centerX, dy = v[1] - centerY;
            *radius = std::fmax(*radius, v[3] + std::sqrt(dx * dx + dy * dy));
            zRange[0] = std::fmin(zRange[0], v[2] - v[3]);
            zRange[1] = std::fmax(zRange[1], v[2] + v[3]);
        }
    }
}
