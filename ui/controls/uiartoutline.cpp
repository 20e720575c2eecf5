#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grfvf.h"
#include "ui/controls/uiart.h"

namespace {

// Position and the panel's texture coordinates.
struct OutlineVertex {
    float x, y, z, u, v;
};

constexpr uint32_t OUTLINE_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

}  // namespace

HGrGeoset UiArtBuildOutline(Coord2f size, uint32_t count, const Coord2f* outer, const Coord2f* inner) {
    ASSERT(outer);
    ASSERT(inner);
    if (count == 0 || count > UI_ART_OUTLINE_MAX_POINTS) {
        LogMsg(LOG_WARNING, "UiArt: an outline of %u points is not built", count);
        return nullptr;
    }
    // Lower left, lower right, upper right, upper left: a corner that
    // mirrors one axis takes the points backwards, so that the band keeps
    // running counter-clockwise.
    struct Corner {
        float x, y, sx, sy;
        bool backwards;
    };
    const Corner corners[4] = {{0, 0, 1, 1, false},
                               {size.x, 0, -1, 1, true},
                               {size.x, size.y, -1, -1, false},
                               {0, size.y, 1, -1, true}};
    // The panel's art spans it the way the frame system lays art on a
    // quad: its top row (v = 0) along the panel's top, since y grows
    // upwards.
    const float du = size.x != 0 ? 1 / size.x : 0, dv = size.y != 0 ? 1 / size.y : 0;
    std::vector<OutlineVertex> vertices;
    vertices.reserve(8 * (size_t)count);
    for (const Corner& c : corners) {
        for (uint32_t n = 0; n < count; ++n) {
            const uint32_t i = c.backwards ? count - 1 - n : n;
            for (const Coord2f& p : {outer[i], inner[i]}) {
                const float x = c.x + c.sx * p.x, y = c.y + c.sy * p.y;
                vertices.push_back({x, y, 0, x * du, (size.y - y) * dv});
            }
        }
    }
    // The strip of pairs, closed, as the triangle list the core draws.
    const uint32_t pairs = 4 * count;
    std::vector<uint16_t> indices;
    indices.reserve(6 * (size_t)pairs);
    for (uint32_t j = 0; j < pairs; ++j) {
        const uint16_t o = (uint16_t)(2 * j), i = (uint16_t)(o + 1);
        const uint16_t nextO = (uint16_t)(2 * ((j + 1) % pairs)), nextI = (uint16_t)(nextO + 1);
        const uint16_t quad[6] = {o, i, nextO, i, nextI, nextO};
        indices.insert(indices.end(), quad, quad + 6);
    }
    return GrGeosetCreate((uint32_t)vertices.size(), OUTLINE_FVF, vertices.data(), (uint32_t)indices.size(),
                          indices.data(), 0);
}
