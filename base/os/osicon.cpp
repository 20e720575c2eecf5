#include "base/os/osicon.h"

#include <cmath>

namespace {

struct Colour {
    float r, g, b;
};

constexpr Colour NIGHT = {0.11f, 0.23f, 0.29f};
constexpr Colour BRASS = {0.88f, 0.69f, 0.25f};
constexpr Colour FLAME = {1.0f, 0.86f, 0.45f};

float Clamp01(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Coverage of a shape from its signed distance (negative inside), over
// about one pixel, so that the edges are smooth.
float Cover(float distance) {
    return Clamp01(0.5f - distance);
}

float Box(float x, float y, float left, float top, float right, float bottom) {
    const float dx = std::fmax(left - x, x - right);
    const float dy = std::fmax(top - y, y - bottom);
    return std::fmax(dx, dy);
}

void Over(float* r, float* g, float* b, float* a, Colour c, float cover) {
    *r = *r * (1 - cover) + c.r * cover;
    *g = *g * (1 - cover) + c.g * cover;
    *b = *b * (1 - cover) + c.b * cover;
    *a = *a + (1 - *a) * cover;
}

}  // namespace

// A lantern on a dark disc with a brass rim.
void OsGetAppIcon(uint8_t rgba[OS_ICON_BYTES]) {
    const float centre = OS_ICON_SIZE / 2.0f;
    for (unsigned row = 0; row < OS_ICON_SIZE; ++row) {
        for (unsigned col = 0; col < OS_ICON_SIZE; ++col) {
            const float x = col + 0.5f, y = row + 0.5f;
            const float radius = std::sqrt((x - centre) * (x - centre) + (y - centre) * (y - centre));
            float r = 0, g = 0, b = 0, a = 0;
            Over(&r, &g, &b, &a, BRASS, Cover(radius - 23));
            Over(&r, &g, &b, &a, NIGHT, Cover(radius - 20.5f));
            // The lantern: a ring to hang it by, its cap, the glass with
            // its light and its base.
            const float ring = std::fabs(std::sqrt((x - centre) * (x - centre) + (y - 11) * (y - 11)) - 3);
            Over(&r, &g, &b, &a, BRASS, Cover(ring - 1));
            Over(&r, &g, &b, &a, BRASS, Cover(Box(x, y, 16, 14, 32, 17)));
            Over(&r, &g, &b, &a, BRASS, Cover(Box(x, y, 17, 17, 31, 33)));
            Over(&r, &g, &b, &a, FLAME, Cover(Box(x, y, 19.5f, 19, 28.5f, 31)));
            const float flame = std::sqrt((x - centre) * (x - centre) * 2.2f + (y - 26) * (y - 26)) - 3.5f;
            Over(&r, &g, &b, &a, BRASS, Cover(flame));
            Over(&r, &g, &b, &a, BRASS, Cover(Box(x, y, 15, 33, 33, 36)));
            uint8_t* pixel = rgba + (row * OS_ICON_SIZE + col) * 4;
            // Stored without premultiplied alpha.
            const float keep = a > 0 ? 1 / a : 0;
            pixel[0] = (uint8_t)std::lround(Clamp01(r * keep) * 255);
            pixel[1] = (uint8_t)std::lround(Clamp01(g * keep) * 255);
            pixel[2] = (uint8_t)std::lround(Clamp01(b * keep) * 255);
            pixel[3] = (uint8_t)std::lround(Clamp01(a) * 255);
        }
    }
}
