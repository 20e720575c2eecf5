// Props between the camera and its target fade to a floor and come back
// once the view is clear; the map's ray queries test props here.
#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/props/propsint.h"

namespace {

// Opacity per unit of dt: the way from 1 down to the floor of 0.2 takes 0.4, the way back 0.2.
constexpr float FADE_OUT_RATE = 2.0f;
constexpr float FADE_IN_RATE = 4.0f;
// How long the view must stay clear before a faded prop starts to return.
constexpr float FADE_RETURN_DELAY = 0.5f;
constexpr float MIN_RAY_DISTANCE = 0.1f;

}  // namespace

// Solves for where start + t * delta lies on the circle. With radius 1 at the origin, start (-2,0)
// and delta (4,0), a is 16, b is 16 and k is 64, so t0 is 0.25 and t1 is 0.75. The parameters may
// lie outside 0 to 1, and are set even when the segment stops short of the circle.
bool PropsCircleTest(const Coord2f& centre, float radius, const Coord2f& start, const Coord2f& delta, float* t0,
                     float* t1) {
    float sx = start.x - centre.x, sy = start.y - centre.y;
    float a = delta.x * delta.x + delta.y * delta.y;
    float b = -2.0f * (delta.x * sx + delta.y * sy);
    float k = b * b - 4.0f * a * (sx * sx + sy * sy - radius * radius);
    // A segment without length counts as a miss, which also avoids dividing by zero; a tangent,
    // with k at 0, goes on.
    if (a == 0.0f || k < 0.0f)
        return false;
    float root = std::sqrt(k);
    float u0 = (b - root) / (2.0f * a), u1 = (b + root) / (2.0f * a);
    if (t0)
        *t0 = u0;
    if (t1)
        *t1 = u1;
    // The last case is a segment wholly inside the circle, with one crossing behind it and one
    // ahead.
    return (u0 >= 0.0f && u0 <= 1.0f) || (u1 >= 0.0f && u1 <= 1.0f) || (u0 < 0.0f && u1 > 1.0f);
}

// One delay serves both directions. Blocked, it runs down to 0 before opacity falls; clear, it
// must climb to 0.5 before opacity rises. From full opacity with a delay of 1.5, the floor is
// reached after 1.9 and full opacity again 0.7 after the view clears.
bool PropsStepOpacity(float* opacity, float* delay, bool occluding, float dt) {
    const float before = *opacity;
    if (occluding) {
        if (*delay == 0.0f)
            *opacity = std::max(*opacity - FADE_OUT_RATE * dt, PROP_FADE_MIN_OPACITY);
        else
            *delay = std::max(*delay - dt, 0.0f);
    } else if (*delay < FADE_RETURN_DELAY) {
        *delay = std::min(*delay + dt, FADE_RETURN_DELAY);
    } else {
        *opacity += FADE_IN_RATE * dt;
        // Only full opacity restores the long delay, so a prop blocked again while still returning
        // waits at most 0.5.
        if (*opacity >= 1.0f) {
            *opacity = 1.0f;
            *delay = PROP_FADE_DELAY;
        }
    }
    return *opacity != before;
}

uint32_t PropsRayTestGrModels(const Props* props, const Prop* prop, const Coord3f& start, const Coord3f& dir,
                              float* distance) {
    ASSERTMSG(prop->grIndex + prop->grCount <= props->grModels.size(),
              "prop->grIndex + prop->grCount <= props->grModels.Count()");
    uint32_t hit = 0;
    // The loop goes on after a hit, passing the same distance to each test.
    for (uint32_t k = 0; k < prop->grCount; ++k)
        if (GrModelRayTest(props->grModels[prop->grIndex + k], &start, &dir, 0.0f, distance, 0))
            hit = 1;
    return hit;
}

void PropsUpdateOpacity(Props* props, float dt, Prop* prop) {
    bool occluding = false;
    const PropModelData* data = prop->modelData;
    // An eye on its target has no line to hide.
    if (!props->fadeOff && !(data->flags & PROP_MODEL_NEVER_FADES) && data->height > PROP_FADE_MIN_HEIGHT &&
        props->targetDistance > 0.0f) {
        const Coord3f& u = props->unit;
        float lengthSq = u.x * u.x + u.y * u.y + u.z * u.z;
        // The ray test takes unit as its direction, so its squared length must be near 1.
        if (lengthSq < 0.8f || lengthSq > 1.2f) {
            LogMsg(LOG_ERROR, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", u.x, u.y, u.z, props->eye.x,
                   props->eye.y, props->eye.z, props->targetDistance);
            ASSERTMSG(false, "Props::UpdateOpacity");
        }
        // The flat circle test is cheap and spares most props the ray test against their geometry.
        if (PropsCircleTest({prop->position.x, prop->position.y}, data->radius, {props->eye.x, props->eye.y},
                            {props->toTarget.x, props->toTarget.y}, nullptr, nullptr)) {
            // A copy, since the ray test takes the distance by pointer and the shared value is
            // needed for the next prop.
            float distance = props->targetDistance;
            occluding = PropsRayTestGrModels(props, prop, props->eye, props->unit, &distance) != 0;
        }
    }
    // The step comes first in the condition so that the timeline advances even while no model is
    // loaded. The floor of 0.2 becomes alpha 51.
    if (PropsStepOpacity(&prop->opacity, &prop->fadeDelay, occluding, dt) && prop->model)
        ModelSetTargetAlpha(prop->model, (uint32_t)std::lround(prop->opacity * 255.0f));
}

// Tests the ray against an upright cylinder around the prop. On entry distance is the ray's
// length; on a hit it becomes the x and y distance to the entry point, and on a miss it is left
// alone.
uint32_t PropsIntersectFootprint(const Props* props, uint32_t index, const Coord3f& start, const Coord3f& dir,
                                 float* distance) {
    ASSERTMSG(props, "props");
    ASSERTMSG(index < props->propArray.size(), "propIndex < props->propArray.Count()");
    ASSERTMSG(distance, "dist");
    if (*distance < MIN_RAY_DISTANCE)
        return 0;
    const Prop* prop = props->propArray[index].get();
    const PropModelData* data = prop->modelData;
    if (!(data->flags & PROP_MODEL_BOUNDS_READ))
        return 0;
    // Spans the whole ray, so t0 and t1 are fractions of it. A ray straight up or down has no
    // extent here and misses.
    Coord2f delta{dir.x * *distance, dir.y * *distance};
    float t0, t1;
    if (!PropsCircleTest({prop->position.x, prop->position.y}, data->radius * prop->scale, {start.x, start.y},
                         delta, &t0, &t1))
        return 0;
    // World z grows downwards: the top is the smaller z.
    float top = prop->position.z - prop->scale * data->height;
    float bottom = prop->position.z - prop->scale * data->base;
    float z0 = start.z + dir.z * *distance * t0, z1 = start.z + dir.z * *distance * t1;
    // Both crossings above the top or both below the bottom is a miss. At z 100 with scale 2,
    // height 40 and base 0, the cylinder reaches from 20 to 100.
    if ((z0 <= top && z1 <= top) || (z0 >= bottom && z1 >= bottom))
        return 0;
    // A ray starting inside the circle has a negative t0 and enters at distance 0.
    float entry = std::max(t0, 0.0f);
    *distance = entry * MathFastSqrt(delta.x * delta.x + delta.y * delta.y);
    return 1;
}

uint32_t PropsIntersectModels(const Props* props, uint32_t index, const Coord3f& start, const Coord3f& dir,
                              float* distance) {
    ASSERTMSG(props, "props");
    ASSERTMSG(index < props->propArray.size(), "propIndex < props->propArray.Count()");
    ASSERTMSG(distance, "dist");
    const Prop* prop = props->propArray[index].get();
    // The stamp limits the test to props marked under the current render count.
    if (!prop->model || !prop->grCount || prop->renderStamp != props->renderCounter)
        return 0;
    return PropsRayTestGrModels(props, prop, start, dir, distance);
}

uint32_t PropsIntersectLayers(const Props* props, const Coord3f& start, const Coord3f& dir, float* distance,
                              uint32_t* propIndex, uint32_t* layer) {
    ASSERTMSG(props, "props");
    ASSERTMSG(propIndex, "propIndex");
    ASSERTMSG(layer, "propLayer");
    *propIndex = 0;
    *layer = 0;
    // A miss leaves index and layer at 0, which are also valid answers, so callers must look at
    // the result. Among several hits the last one in list order is reported.
    uint32_t hit = 0;
    for (const Prop* prop : props->mainList) {
        if (!prop->model)
            continue;
        uint32_t hitLayer = 0;
        if (ModelRayTestLayers(prop->model, &start, &dir, 0.0f, distance, &hitLayer)) {
            *propIndex = prop->index;
            *layer = hitLayer;
            hit = 1;
        }
    }
    return hit;
}

uint32_t PropsQueryAltitude(const Props* props, uint32_t index, uint32_t layer, const Coord3f& point, float radius,
                            float* altitude) {
    ASSERTMSG(props, "props");
    ASSERTMSG(altitude, "altitude");
    *altitude = 0.0f;
    // The index comes from the path maps' planes, which are map data.
    if (index >= props->propArray.size())
        return 0;
    const Prop* prop = props->propArray[index].get();
    if (!prop->model)
        return 0;
    // The model call takes the layer number one higher than this function's.
    return ModelGetLayerHeight(prop->model, &point, layer + 1, radius, altitude);
}
