// The waves: two copies of each strip half a wave apart, their texture
// sliding up the shore and their alpha rising and falling; the shore's
// colour from the environment's light; the cells in view.
#include <algorithm>
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "engine/gr/grtransform.h"
#include "engine/map/map.h"
#include "engine/map/mapvis.h"
#include "engine/map/shore/shore.h"
#include "engine/map/shore/shoreint.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr int32_t TILES_PER_BLOCK = 32;
constexpr uint32_t VIS_LEVEL = 4;

float Frac(double v) {
    return (float)(v - std::floor(v));
}

uint8_t Channel(float v) {
    // A light from below the horizon can make a channel negative.
    if (!(v > 0.0f))
        return 0;
    return v >= 256.0f ? 255 : (uint8_t)std::floor(v);
}

}  // namespace

void ShoreApplyPhase(HGrModel model, uint32_t which, uint32_t index, float phase, const uint8_t color[3]) {
    float alpha, s;
    if (phase < 0.5f) {
        alpha = std::pow(2.0f * phase, 8.0f) * 0.4f + 0.5f;
        s = std::sin(PI * phase);
    } else {
        alpha = 0.9f * std::cos((phase - 0.5f) * PI);
        s = std::cos((phase - 0.5f) * PI / 2.0f);
    }
    const Coord3f offset{which ? -0.65f : 0.0f, 1.0625f * s - 1.0f, 0.0f};
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
    GrModelSetTexTransform(model, index);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    const float scaled = alpha * 255.0f;
    const uint32_t a = scaled > 0.0f ? (uint32_t)std::floor(std::min(scaled, 255.0f)) : 0u;
    GrModelSetSubmodelColor(model, index, (a << 24) | ((uint32_t)color[2] << 16) | ((uint32_t)color[1] << 8) | color[0]);
}

void ShoreUpdate(Shore* shore, float seconds, float waterLevel, const Coord3f& eye) {
    ASSERTMSG(shore, "shore");
    ShoreMoveWindow(shore, eye);
    shore->time += seconds;
    const Coord3f lift{0.0f, 0.0f, std::min(waterLevel, 0.0f)};
    for (auto& [key, cell] : shore->cells) {
        if (!cell.modelA)
            continue;
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, &lift);
        GrModelSetTransform(cell.modelA, 0);
        if (cell.modelB)
            GrModelSetTransform(cell.modelB, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        for (uint32_t i = 0; i < cell.periods.size(); ++i) {
            const double p = cell.periods[i];
            const float phaseA = p != 0.0 ? Frac(shore->time / p) : 0.5f;
            const float phaseB = p != 0.0 ? Frac((shore->time + p / 2.0) / p) : 0.5f;
            ShoreApplyPhase(cell.modelA, 0, i, phaseA, shore->color);
            if (cell.modelB)
                ShoreApplyPhase(cell.modelB, 1, i, phaseB, shore->color);
        }
    }
}

void ShoreSetLight(Shore* shore, const Coord3f& direction, const uint8_t diffuse[4], float diffuseIntensity,
                   const uint8_t ambient[4], float ambientIntensity) {
    ASSERTMSG(shore, "shore");
    shore->lightDir = direction;
    for (uint32_t c = 0; c < 3; ++c) {
        const float d = diffuseIntensity * (float)diffuse[c] / 255.0f;
        const float a = ambientIntensity * (float)ambient[c] / 255.0f;
        shore->color[c] = Channel(255.0f * (direction.z * d + a));
    }
}

void ShoreRender(Shore* shore, std::vector<HGrModel>* models) {
    ASSERTMSG(shore, "shore");
    ASSERTMSG(models, "models");
    shore->visible.clear();
    const MapParams& m = shore->rect;
    const uint32_t* bits = nullptr;
    const uint32_t* end = nullptr;
    bits = MapVisGetLevelData(0, VIS_LEVEL, &end);
    const uint32_t words = MapVisLevelWords(VIS_LEVEL);
    // Before the first rebuild the planes are not laid out: all in view.
    if (!bits || (size_t)(end - bits) < (size_t)(MAP_CY >> VIS_LEVEL) * words)
        bits = nullptr;
    // The bit maps lie around the block the visibility map took for the
    // eye; on the map's right and bottom edges the eye's own tile lies one
    // past the map, that block does not.
    const MapVisSource area{m.x0, m.y0, m.x1, m.y1, nullptr, nullptr, nullptr};
    const MapVisWindow window = MapVisPlaceWindow(area, shore->eye);
    const int32_t eyeBx = window.originX / TILES_PER_BLOCK + CAMERA_CHUNK_X;
    const int32_t eyeBy = window.originY / TILES_PER_BLOCK + CAMERA_CHUNK_Y;
    const int32_t side = MAP_CY >> VIS_LEVEL;
    for (const auto& [key, cell] : shore->cells) {
        if (!cell.modelA)
            continue;
        if (bits) {
            // Rows of the bit map count from the map's top edge.
            const int32_t bx = key.first - eyeBx + side / 2;
            const int32_t by = (shore->cellsY - 1 - key.second) - eyeBy + side / 2;
            if (bx < 0 || by < 0 || bx >= side || by >= side)
                continue;
            if (!((bits[(uint32_t)by * words + (uint32_t)bx / 32] >> (bx & 31)) & 1))
                continue;
        }
        shore->visible.push_back(cell.modelA);
        if (cell.modelB)
            shore->visible.push_back(cell.modelB);
    }
    models->insert(models->end(), shore->visible.begin(), shore->visible.end());
}
