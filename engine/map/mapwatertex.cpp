// What the water is built of apart from the device: the technique choice,
// the reflection target's size, the generated textures and the disc.
#include <algorithm>
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "engine/map/mapwater.h"

namespace {

// Holds the computations behind the water that need no device: choosing a technique, sizing the
// reflection target, filling texture levels, and building and cutting the disc. The functions
// share no state; results depend on the arguments alone. WaterBuildDisc produces the vertex and
// index lists that WaterClipDisc can take as input and cut to a rectangle.
uint32_t PowerOfTwoAtMost(uint32_t v) {
    // Comparing with v / 2 keeps p from overflowing for large v: 1000 gives 512. Both 0 and 1 give
    // 1.
    uint32_t p = 1;
    while (p <= v / 2)
        p *= 2;
    return p;
}

}  // namespace

uint32_t WaterWantedTechnique(float perturbScale, float waterFresnel, float waterSpecular) {
    uint32_t wanted = 1;
    if (perturbScale > 0.0f)
        wanted = 2;
    // A fresnel value decides alone, whatever the perturbation; a specular value without fresnel
    // changes nothing.
    if (waterFresnel > 0.0f)
        wanted = waterSpecular != 0.0f ? 4 : 3;
    return wanted;
}

// Entries are only cleared, never set, so earlier refusals survive. Entry 0 is left alone.
void WaterAllowByCaps(uint32_t caps, uint32_t allowed[WATER_TECHNIQUES]) {
    if (!(caps & WATER_CAP_MULTITEXTURE))
        for (uint32_t t = 1; t < WATER_TECHNIQUES; ++t)
            allowed[t] = 0;
    const uint32_t programs = WATER_CAP_VERTEX_PROGRAMS | WATER_CAP_PROGRAMS;
    if ((caps & programs) != programs)
        allowed[3] = allowed[4] = 0;
}

bool WaterReflectionSize(uint32_t w, uint32_t h, uint32_t highQuality, uint32_t videoMemory, Coord2u* dims) {
    // Below 2 the halving for low quality would give a side of 0. dims is not written in this
    // case.
    if (w < 2 || h < 2)
        return false;
    uint32_t x = PowerOfTwoAtMost(w), y = PowerOfTwoAtMost(h);
    if (highQuality && videoMemory >= WATER_HIGH_QUALITY_MEMORY) {
        x = std::min(x, 1024u);
        y = std::min(y, 512u);
    } else {
        x = std::min(x / 2, 512u);
        y = std::min(y / 2, 256u);
    }
    // The height is limited first, then the width to eight times it, which keeps y <= x. A 4096 x
    // 64 back buffer at low quality gives 512 x 32, then 256 x 32.
    y = std::min(y, x);
    x = std::min(x, 8 * y);
    *dims = Coord2u{x, y};
    return true;
}

std::vector<uint8_t> WaterFresnelLevel(uint32_t width, uint32_t height) {
    std::vector<uint8_t> texels((size_t)width * height);
    for (uint32_t j = 0; j < width; ++j) {
        // The value depends on the column alone: 255 at column 0, and 9 at half the width (255 /
        // 1.5^8 = 9.95).
        const double v = std::floor(255.0 / std::pow(1.0 + (double)j / width, 8.0));
        for (uint32_t row = 0; row < height; ++row)
            texels[(size_t)row * width + j] = (uint8_t)v;
    }
    return texels;
}

std::vector<uint8_t> WaterHighlightLevel(uint32_t width, uint32_t height) {
    std::vector<uint8_t> texels((size_t)width * height);
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t col = 0; col < width; ++col) {
            const double x = (double)col / width - 0.5, y = (double)row / height - 0.5;
            const double r = std::sqrt(x * x + y * y);
            // Falls from 255 at the centre to 0 from r = 0.3 on (255 * 0.5^8 is just under 1). In
            // the corners r passes 0.6 and the base turns negative, but the even power keeps the
            // result tiny and positive.
            const double v = std::clamp(255.0 * std::pow(1.0 - r / 0.6, 8.0), 0.0, 255.0);
            texels[(size_t)row * width + col] = (uint8_t)std::floor(v);
        }
    }
    return texels;
}

std::vector<uint8_t> WaterPerturbationLevel(uint32_t width, uint32_t height, uint32_t level) {
    const double e = std::pow(0.75, (double)level);
    std::vector<uint8_t> texels((size_t)width * height * 2);
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t col = 0; col < width; ++col) {
            const double x = (double)col / width - 0.5, y = (double)row / height - 0.5;
            const double a1 = (0.85 * y - x) * 80.0, a2 = (y + x) * 55.0;
            const double a3 = (y + x) * 140.0, a4 = (0.85 * x - y) * 150.0;
            // The amplitudes add up to at most 2 * 32 + 2 * 24 = 112 at level 0, so the rounded
            // value fits a signed byte.
            const float u = (float)(32.0 * e * (std::cos(a2) + std::cos(a1)) + 24.0 * e * (std::cos(a3) + std::cos(a4)));
            const float v = (float)(32.0 * e * (std::sin(a2) + std::sin(a1)) + 24.0 * e * (std::sin(a3) + std::sin(a4)));
            uint8_t* t = &texels[((size_t)row * width + col) * 2];
            t[0] = (uint8_t)(int8_t)MathRound(u);
            t[1] = (uint8_t)(int8_t)MathRound(v);
        }
    }
    return texels;
}

void WaterBuildDisc(float farDist, std::vector<WaterVertex>* vertices, std::vector<uint16_t>* indices) {
    constexpr double TWO_PI = 6.283185307179586;
    vertices->clear();
    indices->clear();
    vertices->push_back(WaterVertex{0, 0, 0, 0, 0, -1});
    for (uint32_t a = 0; a < WATER_DISC_RINGS; ++a) {
        // Squaring spaces the rings: for a farDist of 28072 ring 1 lies at about 125 and ring 15
        // at 28072. Ring 0 has radius 0, so its 24 vertices coincide with the centre.
        const double radius = (a / 15.0) * (a / 15.0) * farDist;
        for (uint32_t d = 0; d < 24; ++d) {
            // Dividing by 23 puts the last vertex of a ring on the first one's position, so 23
            // quads per ring close the circle.
            const double angle = TWO_PI * d / 23.0;
            vertices->push_back(
                WaterVertex{(float)(std::cos(angle) * radius), (float)(std::sin(angle) * radius), 0, 0, 0, -1});
        }
    }
    // These 24 triangles join the centre to ring 0 and so have no area; the visible surface comes
    // from the quads below.
    for (uint16_t i = 0; i < 23; ++i)
        indices->insert(indices->end(), {0, (uint16_t)(i + 2), (uint16_t)(i + 1)});
    indices->insert(indices->end(), {0, 1, 24});
    for (uint32_t c = 0; c < 15; ++c) {
        for (uint32_t e = 0; e < 23; ++e) {
            // Vertex 0 is the centre, so ring c starts at 24 * c + 1; adding 24 gives the same
            // spoke one ring further out.
            const uint16_t p = (uint16_t)(24 * c + 1 + e), q = (uint16_t)(24 * c + 1 + (e + 1) % 24);
            const uint16_t p2 = (uint16_t)(p + 24), q2 = (uint16_t)(q + 24);
            indices->insert(indices->end(), {p, q, q2, p, q2, p2});
        }
    }
    ASSERT(vertices->size() == WATER_DISC_VERTICES && indices->size() == WATER_DISC_INDICES);
}

void WaterClipDisc(const std::vector<WaterVertex>& vertices, const std::vector<uint16_t>& indices,
                   const MathRect& rect, std::vector<WaterVertex>* outVertices, std::vector<uint16_t>* outIndices) {
    // The outputs are emptied before the inputs are read, so they must be different vectors.
    outVertices->clear();
    outIndices->clear();
    // Each triangle against the four sides in turn; what is left is convex.
    struct Side {
        int axis;
        float at, keep;  // keep: +1 keeps coordinates >= at, -1 those <= at
    };
    const Side sides[4] = {{0, rect.x0, 1}, {0, rect.x1, -1}, {1, rect.y0, 1}, {1, rect.y1, -1}};
    std::vector<Coord2f> polygon, next;
    for (size_t k = 0; k + 2 < indices.size(); k += 3) {
        polygon.clear();
        bool inRange = true;
        for (int i = 0; i < 3; ++i) {
            if (indices[k + (size_t)i] >= vertices.size()) {
                inRange = false;
                break;
            }
            const WaterVertex& v = vertices[indices[k + (size_t)i]];
            polygon.push_back({v.x, v.y});
        }
        // A triangle with an index past the vertices is skipped whole.
        if (!inRange)
            continue;
        for (const Side& side : sides) {
            next.clear();
            // Points on the side itself count as inside.
            auto inside = [&](const Coord2f& p) { return ((side.axis ? p.y : p.x) - side.at) * side.keep >= 0; };
            for (size_t i = 0; i < polygon.size(); ++i) {
                const Coord2f& a = polygon[i];
                const Coord2f& b = polygon[(i + 1) % polygon.size()];
                if (inside(a))
                    next.push_back(a);
                if (inside(a) != inside(b)) {
                    const float da = (side.axis ? a.y : a.x) - side.at, db = (side.axis ? b.y : b.x) - side.at;
                    // a and b lie on different sides here, so da - db is not zero. With the side
                    // at 0, a at -2 and b at 6, t = -2 / -8 = 0.25, and the new point lands on 0.
                    const float t = da / (da - db);
                    next.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
                }
            }
            polygon.swap(next);
            if (polygon.size() < 3)
                break;
        }
        // A triangle is dropped when nothing with an area can remain, or when its vertices would
        // take the total past 65535, which keeps the indices within 16 bits.
        if (polygon.size() < 3 || outVertices->size() + polygon.size() > 0xFFFF)
            continue;
        const uint16_t first = (uint16_t)outVertices->size();
        for (const Coord2f& p : polygon)
            outVertices->push_back(WaterVertex{p.x, p.y, 0, 0, 0, -1});
        // The polygon is convex and keeps the triangle's winding, so a fan from its first vertex
        // covers it: five corners give three triangles.
        for (uint16_t i = 1; i + 1 < (uint16_t)polygon.size(); ++i)
            outIndices->insert(outIndices->end(), {first, (uint16_t)(first + i), (uint16_t)(first + i + 1)});
    }
}

uint32_t WaterAdjustAlpha(uint32_t color) {
    const uint32_t alpha = color >> 24;
    if (alpha == 0)
        return color | 0x01000000u;
    // The colour bits stay as they are: 0xFF112233 becomes 0xFE112233, and 0x00112233 becomes
    // 0x01112233 above.
    if (alpha == 255)
        return (color & 0x00FFFFFFu) | 0xFE000000u;
    return color;
}
