// The per-frame blend: the local environments around the focus point weigh
// in by how deep the point stands in them, the global environment makes up
// the rest, and the result goes to post-processing, the device haze and the
// wind.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/rtl/rtlassert.h"
#include "engine/gr/grdev.h"
#include "engine/map/envapi.h"
#include "engine/map/envnames.h"
#include "engine/map/environment/envfireworks.h"
#include "engine/map/mapwater.h"
#include "engine/model/mdlanim.h"
#include "engine/services/postproc/postproc.h"

namespace {

// Side of the square that picks partition cells, with the focus point at its low corner. It only
// gathers candidates; EnvWeightAt makes the exact test.
constexpr float QUERY_SQUARE = 16.0f;

// The blended values of every group, as floats in a fixed order.
enum Slot : uint32_t {
    POST_INTENSITY,
    POST_SATURATION,
    POST_STRENGTH,
    POST_TINT,  // b, g, r
    // A colour fills several slots, so the next name must start past its width: POST_TINT is 3 and
    // takes 3 to 5, which puts HAZE_COLOR at 6 and HAZE_START at 9.
    HAZE_COLOR = POST_TINT + 3,
    HAZE_START = HAZE_COLOR + 3,
    HAZE_END,
    HAZE_HEIGHT_START,
    HAZE_HEIGHT_END,
    AMBIENT_COLOR,
    AMBIENT_INTENSITY = AMBIENT_COLOR + 3,
    DIFFUSE_COLOR,
    DIFFUSE_INTENSITY = DIFFUSE_COLOR + 3,
    SKY_DOME_SCALE,
    SKY_HAZE_OFFSET,
    SKY_HAZE_DISTANCE,
    SKY_SCROLL1,
    SKY_SCROLL2,
    SUN_SIZE,
    WAVE_HEIGHT,
    NOISE_SCALE,
    PERTURB_SCALE,
    NOISE_SPEED,
    PATTERN_SCALE,
    PATTERN_SPEED,
    WATER_FRESNEL,
    WATER_SPECULAR,
    GLINT_SIZE,
    WATER_COLOR1,  // b, g, r, a
    WATER_COLOR2 = WATER_COLOR1 + 4,
    WIND_YAW = WATER_COLOR2 + 4,
    WIND_PITCH,
    WIND_GUST,
    WIND_SPEED,
    // Counts floats, not names, and sizes every blend array, so it has to stay last.
    SLOTS
};

void PutColor(float* out, EnvColor c) {
    out[0] = c.b;
    out[1] = c.g;
    out[2] = c.r;
}

// Splits from the low byte up, the order EnvColorToBytesA packs again: 0x80FF4000 gives 0, 64,
// 255, 128.
void PutArgb(float* out, uint32_t c) {
    out[0] = (float)(c & 0xFF);
    out[1] = (float)(c >> 8 & 0xFF);
    out[2] = (float)(c >> 16 & 0xFF);
    out[3] = (float)(c >> 24);
}

// The values of each group, from `own` when it sets the group, else from the
// global environment.
void Gather(const EnvValues& own, const EnvValues& global, float out[SLOTS]) {
    // The choice is made per group, so a group's values come from one source and are never mixed
    // field by field.
    auto from = [&](uint32_t flag) -> const EnvValues& { return own.flags & flag ? own : global; };
    const EnvValues& p = from(ENV_FLAG_POSTPROC);
    out[POST_INTENSITY] = p.postIntensity;
    out[POST_SATURATION] = p.postSaturation;
    out[POST_STRENGTH] = p.postTintStrength;
    PutColor(out + POST_TINT, p.postTint);
    const EnvValues& h = from(ENV_FLAG_HAZE);
    PutColor(out + HAZE_COLOR, h.hazeColor);
    out[HAZE_START] = h.hazeStart;
    out[HAZE_END] = h.hazeEnd;
    out[HAZE_HEIGHT_START] = h.hazeHeightStart;
    out[HAZE_HEIGHT_END] = h.hazeHeightEnd;
    const EnvValues& l = from(ENV_FLAG_LIGHT);
    PutColor(out + AMBIENT_COLOR, l.ambientColor);
    out[AMBIENT_INTENSITY] = l.ambientIntensity;
    PutColor(out + DIFFUSE_COLOR, l.diffuseColor);
    out[DIFFUSE_INTENSITY] = l.diffuseIntensity;
    const EnvValues& s = from(ENV_FLAG_SKY);
    out[SKY_DOME_SCALE] = s.skyDomeScale;
    out[SKY_HAZE_OFFSET] = s.skyHazeOffset;
    out[SKY_HAZE_DISTANCE] = s.skyHazeDistance;
    out[SKY_SCROLL1] = s.skyScrollSpeed1;
    out[SKY_SCROLL2] = s.skyScrollSpeed2;
    out[SUN_SIZE] = s.sunSize;
    const EnvValues& w = from(ENV_FLAG_WATER);
    out[WAVE_HEIGHT] = w.waveHeight;
    out[NOISE_SCALE] = w.noiseScale;
    out[PERTURB_SCALE] = w.perturbScale;
    out[NOISE_SPEED] = w.noiseSpeed;
    out[PATTERN_SCALE] = w.patternScale;
    out[PATTERN_SPEED] = w.patternSpeed;
    out[WATER_FRESNEL] = w.waterFresnel;
    out[WATER_SPECULAR] = w.waterSpecular;
    out[GLINT_SIZE] = w.glintSize;
    PutArgb(out + WATER_COLOR1, w.waterColor1);
    PutArgb(out + WATER_COLOR2, w.waterColor2);
    const EnvValues& d = from(ENV_FLAG_WIND);
    out[WIND_YAW] = d.windYaw;
    out[WIND_PITCH] = d.windPitch;
    out[WIND_GUST] = d.windGust;
    out[WIND_SPEED] = d.windSpeed;
}

// The reverse of Gather: a slot added to one must be added to the other. Fields without a slot,
// such as textures and the water level, keep what the caller put in them.
void Scatter(const float in[SLOTS], EnvValues* v) {
    v->postIntensity = in[POST_INTENSITY];
    v->postSaturation = in[POST_SATURATION];
    v->postTintStrength = in[POST_STRENGTH];
    v->postTint = EnvColorToBytes(in + POST_TINT);
    v->hazeColor = EnvColorToBytes(in + HAZE_COLOR);
    v->hazeStart = in[HAZE_START];
    v->hazeEnd = in[HAZE_END];
    v->hazeHeightStart = in[HAZE_HEIGHT_START];
    v->hazeHeightEnd = in[HAZE_HEIGHT_END];
    v->ambientColor = EnvColorToBytes(in + AMBIENT_COLOR);
    v->ambientIntensity = in[AMBIENT_INTENSITY];
    v->diffuseColor = EnvColorToBytes(in + DIFFUSE_COLOR);
    v->diffuseIntensity = in[DIFFUSE_INTENSITY];
    v->skyDomeScale = in[SKY_DOME_SCALE];
    v->skyHazeOffset = in[SKY_HAZE_OFFSET];
    v->skyHazeDistance = in[SKY_HAZE_DISTANCE];
    v->skyScrollSpeed1 = in[SKY_SCROLL1];
    v->skyScrollSpeed2 = in[SKY_SCROLL2];
    v->sunSize = in[SUN_SIZE];
    v->waveHeight = in[WAVE_HEIGHT];
    v->noiseScale = in[NOISE_SCALE];
    v->perturbScale = in[PERTURB_SCALE];
    v->noiseSpeed = in[NOISE_SPEED];
    v->patternScale = in[PATTERN_SCALE];
    v->patternSpeed = in[PATTERN_SPEED];
    v->waterFresnel = in[WATER_FRESNEL];
    v->waterSpecular = in[WATER_SPECULAR];
    v->glintSize = in[GLINT_SIZE];
    v->waterColor1 = EnvColorToBytesA(in + WATER_COLOR1);
    v->waterColor2 = EnvColorToBytesA(in + WATER_COLOR2);
    v->windYaw = in[WIND_YAW];
    v->windPitch = in[WIND_PITCH];
    v->windGust = in[WIND_GUST];
    v->windSpeed = in[WIND_SPEED];
}

// Merges weights by index, so several environments that fall back to the global one (index -1)
// share one entry: 0.3 and 0.2 become a single 0.5.
void AddWeight(TArray<EnvWeight>* list, int32_t index, float weight) {
    for (EnvWeight& e : *list) {
        if (e.index == index) {
            e.weight += weight;
            return;
        }
    }
    list->Add(EnvWeight{index, weight});
}

// Rounds to the nearest byte, so 127.5 becomes 128. From 255.5 on the result would be 256, which a
// byte can't hold, hence the limit. Channels must not be negative.
uint8_t ChannelToByte(float c, const char* what) {
    ASSERTMSG(c < 255.5f, what);
    return (uint8_t)std::floor(c + 0.5f);
}

// In double: a float clock stops taking a frame's step after a few days.
double s_windClock = 0.0;

void UpdateWind(Environment* env, const EnvValues& r, float seconds) {
    // Still the previous frame's blend here, since EnvUpdate replaces envLast only after the wind
    // is done.
    const EnvValues& last = env->envLast;
    // A wind without gusts is constant, so it is sent once and then again only on a change. Gusts
    // move with the clock and need a send every frame.
    if (env->windSent && !(r.windGust > 0.0f) && r.windYaw == last.windYaw && r.windPitch == last.windPitch &&
        r.windGust == last.windGust && r.windSpeed == last.windSpeed)
        return;
    env->windSent = true;
    // One clock serves all environments, and it stands still on frames that return above.
    s_windClock += seconds;
    const double t = s_windClock;
    // Two sines of different rates make a horizontal direction that wanders without an obvious
    // repeat; it is scaled to about unit length below, unless it is zero.
    Coord3f g{(float)std::sin(2.223 * t), (float)std::sin(3.223 * t + 0.1243123), 0.0f};
    float lengthSq = g.x * g.x + g.y * g.y;
    if (lengthSq > 0.0f) {
        float inv = MathFastRSqrt(lengthSq);
        g.x *= inv;
        g.y *= inv;
    }
    // Stores the steady direction without the gust; the clouds and the water read this one, while
    // the gusty vector goes only to the models.
    Coord3f& d = env->windDir;
    d = Coord3f{std::cos(r.windYaw) * std::cos(r.windPitch), std::sin(r.windYaw) * std::cos(r.windPitch),
                std::sin(r.windPitch)};
    // A windGust of 0 keeps the steady direction and 1 follows the wandering one entirely.
    // Normalizing afterwards makes gusts turn the wind without changing its speed.
    Coord3f w{d.x + (g.x - d.x) * r.windGust, d.y + (g.y - d.y) * r.windGust, d.z + (g.z - d.z) * r.windGust};
    MathNormalize3(&w);
    ModelSetWind(w.x * r.windSpeed, w.y * r.windSpeed, w.z * r.windSpeed);
}

// The water follows the blend; its textures change only with their names.
void UpdateWater(Environment* env, Water* water, float seconds, const Coord3f& focus, const EnvValues& r) {
    // Cleared before the early return, so an environment without water doesn't keep an old result.
    env->waterReflects = 0;
    if (!water)
        return;
    const EnvValues& last = env->envLast;
    // A pointer comparison is enough because pooled names have one copy each.
    if (r.waterTexture1 != last.waterTexture1)
        WaterSetTexture1(water, r.waterTexture1 ? r.waterTexture1 : u"");
    if (r.waterTexture2 != last.waterTexture2)
        WaterSetTexture2(water, r.waterTexture2 ? r.waterTexture2 : u"");
    uint8_t sun[3];
    // Red first here, unlike the blue-first order of the blend slots.
    const uint8_t channels[3] = {r.diffuseColor.r, r.diffuseColor.g, r.diffuseColor.b};
    for (uint32_t i = 0; i < 3; ++i) {
        // The product can leave the byte range: 200 at intensity 1.5 is 300 and is held at 255. A
        // value that isn't finite becomes 0, since clamping would let a NaN through to the
        // rounding.
        const float v = channels[i] * r.diffuseIntensity;
        // Light brighter than white saturates.
        sun[i] = (uint8_t)std::lround(std::isfinite(v) ? std::clamp(v, 0.0f, 255.0f) : 0.0f);
    }
    // The water takes only the horizontal heading, rescaled to unit length: (0.3, 0.4) becomes
    // (0.6, 0.8). A wind straight up or down has no heading and falls back to +x.
    float wx = env->windDir.x, wy = env->windDir.y;
    const float length = std::sqrt(wx * wx + wy * wy);
    if (length > 0.0f && std::isfinite(length)) {
        wx /= length;
        wy /= length;
    } else {
        wx = 1.0f;
        wy = 0.0f;
    }
    const WaterParams params{r.waterLevel,   ENV_SKY_FAR_DISTANCE, r.waveHeight,    r.noiseScale,
                             r.perturbScale, r.noiseSpeed,         r.patternScale,  r.patternSpeed,
                             r.waterFresnel, r.waterSpecular,      r.glintSize,     wx,
                             wy,             r.waterColor1,        r.waterColor2};
    WaterUpdate(water, seconds, focus, env->lights.sunDir, sun, params, &env->waterReflects);
}

}  // namespace

EnvColor EnvColorToBytes(const float color[3]) {
    return EnvColor{ChannelToByte(color[0], "color.b < 255.5"), ChannelToByte(color[1], "color.g < 255.5"),
                    ChannelToByte(color[2], "color.r < 255.5")};
}

// Takes b, g, r, a and packs alpha into the top byte, undoing PutArgb.
uint32_t EnvColorToBytesA(const float color[4]) {
    uint32_t b = ChannelToByte(color[0], "color.b < 255.5");
    uint32_t g = ChannelToByte(color[1], "color.g < 255.5");
    uint32_t r = ChannelToByte(color[2], "color.r < 255.5");
    uint32_t a = ChannelToByte(color[3], "color.a < 255.5");
    return a << 24 | r << 16 | g << 8 | b;
}

// Gives a weight from 0 to 1 for a point inside the environment. On false, which includes a point
// that isn't finite, the weight is left unwritten, so callers must test the result first.
bool EnvWeightAt(const Env* env, const Coord2f& p, float* weight) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return false;
    if (env->points.Count()) {
        if (!PolygonContainsPoint(p, env->points.Ptr(), env->points.Count()))
            return false;
        // No inner radius means no fade band: the whole polygon has full weight, and the division
        // below never sees a zero.
        if (env->innerRadiusSq == 0.0f) {
            *weight = 1.0f;
            return true;
        }
        // Finds the squared distance to the nearest edge; the modulo joins the last point back to
        // the first.
        float d = INFINITY;
        uint32_t n = env->points.Count();
        for (uint32_t i = 0; i < n; ++i) {
            float e = MathDistSqPointSegment2(&p, &env->points[i], &env->points[(i + 1) % n]);
            d = e < d ? e : d;
        }
        // Both sides are squared, so the fade is quadratic: with innerRadiusSq 100, a point 5
        // units from the edge weighs 25 / 100 = 0.25, and from 10 units inward it is 1.
        float w = d / env->innerRadiusSq;
        *weight = w < 1.0f ? w : 1.0f;
        return true;
    }
    // Without points the shape is a circle, also measured in squares. With squared radii 25 and
    // 100, a point 8 units out has d = 64 and weighs (100 - 64) / 75 = 0.48.
    float dx = p.x - env->x, dy = p.y - env->y;
    float d = dx * dx + dy * dy;
    if (d > env->outerRadiusSq)
        return false;
    if (d < env->innerRadiusSq) {
        *weight = 1.0f;
        return true;
    }
    // Equal radii leave only the rim, where the weight has fallen to 0.
    float span = env->outerRadiusSq - env->innerRadiusSq;
    *weight = span > 0.0f ? (env->outerRadiusSq - d) / span : 0.0f;
    return true;
}

// Collects nearby environments, blends them by weight, sends the result on, then stores it as
// envLast. Consumers compare the new blend with envLast to find changes, so the store has to come
// last.
void EnvUpdate(Environment* env, Water* water, float seconds, const Coord3f& focus, const Coord3f& viewDir) {
    ASSERT(env);
    env->cloudWeights.Clear();
    env->skyWeights.Clear();

    // Each local environment once, however many of the cells hold it.
    TArray<Env*> found{64};
    // A fresh stamp makes the marks of earlier updates stale at once, so none need clearing.
    ++env->stamp;
    MathRect square{focus.x, focus.y, focus.x + QUERY_SQUARE, focus.y + QUERY_SQUARE};
    PartitionCellRect cells = PartitionRectToCells(&env->partition, square);
    if (!cells.IsEmpty()) {
        PartitionQueryRect(&env->partition, cells);
        for (IPartition::Cell* cell : env->partition.m_result) {
            for (IPartition::Tag* tag = cell->m_tags.Head(); tag; tag = cell->m_tags.Next(tag)) {
                // The cast is unchecked, so this partition must hold nothing but Env objects.
                Env* e = static_cast<Env*>(tag->m_object);
                if (e->stamp == env->stamp)
                    continue;
                e->stamp = env->stamp;
                found.Add(e);
            }
        }
    }

    const Env& global = env->envGlobal;
    // Picks the heaviest environment that sets each group, for values that can't be averaged, such
    // as textures; the global one stands when none does.
    const EnvValues* dominant[3] = {&global, &global, &global};  // clouds, sky, water
    // Starts below 0 so that an environment of weight 0, right on its rim, still wins over the
    // global one.
    float best[3] = {-1.0f, -1.0f, -1.0f};
    constexpr uint32_t DOMINANT_FLAGS[3] = {ENV_FLAG_CLOUDS, ENV_FLAG_SKY, ENV_FLAG_WATER};
    float sums[SLOTS] = {};
    float total = 0.0f;
    const Coord2f point{focus.x, focus.y};
    for (Env* e : found) {
        float w;
        // A disabled tag drops the environment altogether, and its share goes to the others or the
        // global one.
        if (!EnvWeightAt(e, point, &w) || (e->tag && e->tag->disabled))
            continue;
        for (uint32_t k = 0; k < 3; ++k) {
            // The strict comparison keeps the first one found on a tie.
            if ((e->flags & DOMINANT_FLAGS[k]) && w > best[k]) {
                best[k] = w;
                dominant[k] = e;
            }
        }
        // An environment that doesn't set the group gives its weight to the global entry, matching
        // the fallback in Gather.
        AddWeight(&env->cloudWeights, e->flags & ENV_FLAG_CLOUDS ? e->index : -1, w);
        AddWeight(&env->skyWeights, e->flags & ENV_FLAG_SKY ? e->index : -1, w);
        total += w;
        float values[SLOTS];
        Gather(*e, global, values);
        for (uint32_t i = 0; i < SLOTS; ++i)
            sums[i] += w * values[i];
    }

    // Starts from the global values so that fields neither blended nor picked below, such as the
    // sky textures, are filled.
    EnvValues r = global;
    // Weights short of 1 are topped up by the global environment: 0.3 and 0.2 leave it 0.5.
    if (total < 1.0f) {
        AddWeight(&env->cloudWeights, -1, 1.0f - total);
        AddWeight(&env->skyWeights, -1, 1.0f - total);
        float values[SLOTS];
        Gather(global, global, values);
        for (uint32_t i = 0; i < SLOTS; ++i)
            sums[i] = (sums[i] + (1.0f - total) * values[i]);
    } else {
        // Overlaps can add up past 1, so everything is divided by the total and the global
        // environment gets no extra share: weights 1 and 0.5 become 2/3 and 1/3.
        for (EnvWeight& e : env->cloudWeights)
            e.weight /= total;
        for (EnvWeight& e : env->skyWeights)
            e.weight /= total;
        for (float& s : sums)
            s /= total;
    }

    const EnvValues& clouds = *dominant[0];
    r.cloudOpacity = clouds.cloudOpacity;
    r.cloudFadeBand = clouds.cloudFadeBand;
    r.cloudAltitude = clouds.cloudAltitude;
    r.cloudTexScale = clouds.cloudTexScale;
    r.cloudSpeed = clouds.cloudSpeed;
    r.cloudTexture = clouds.cloudTexture;
    Scatter(sums, &r);
    r.sunTexture = dominant[1]->sunTexture;
    const EnvValues& dominantWater = *dominant[2];
    r.waterKind = dominantWater.waterKind;
    r.waterFlags = dominantWater.waterFlags;
    r.waterLevel = dominantWater.waterLevel;
    // The dominant environment may set water without naming a texture; the global name then fills
    // in.
    r.waterTexture1 = dominantWater.waterTexture1 ? dominantWater.waterTexture1 : global.waterTexture1;
    r.waterTexture2 = dominantWater.waterTexture2 ? dominantWater.waterTexture2 : global.waterTexture2;

    PostProcSetBase(r.postIntensity, false);
    uint32_t tint = (uint32_t)r.postTint.r << 16 | (uint32_t)r.postTint.g << 8 | r.postTint.b;
    PostProcSetBaseTint(r.postTintStrength, tint, r.postSaturation);
    PostProcUpdate(seconds);

    const float scale = EnvGetHazeScale();
    // A reference, not a copy: it reads the previous blend only until envLast is overwritten
    // below.
    const EnvValues& last = env->envLast;
    // Without a device nothing is sent, and a scale that is no number makes
    // the first update with one send everything.
    const bool device = GrDeviceExists();
    const bool resend = std::isnan(env->hazeScaleLast);
    // envLast holds hazeEnd unscaled, so a change of the scale alone has to be tested separately.
    if (device && (resend || scale != env->hazeScaleLast || !(r.hazeColor == last.hazeColor) || r.hazeStart != last.hazeStart ||
                   r.hazeEnd != last.hazeEnd)) {
        uint32_t color = 0xFF000000u | (uint32_t)r.hazeColor.r << 16 | (uint32_t)r.hazeColor.g << 8 | r.hazeColor.b;
        GrDeviceSetHaze(nullptr, &color, r.hazeStart, r.hazeEnd * scale);
    }
    if (device && (resend || r.hazeHeightStart != last.hazeHeightStart || r.hazeHeightEnd != last.hazeHeightEnd))
        GrDeviceSetHazeHeight(nullptr, -r.hazeHeightStart, -r.hazeHeightEnd);

    // The wind goes first because it can refresh windDir, which the clouds and the water use in
    // this same frame.
    UpdateWind(env, r, seconds);
    EnvCloudsUpdate(&env->clouds, env, seconds, env->windDir);
    EnvLightsUpdate(&env->lights, viewDir, EnvLightOf(last), EnvLightOf(r));
    EnvSkyUpdate(&env->sky, env, seconds, r);
    UpdateWater(env, water, seconds, focus, r);

    // The last blend keeps its own references: a fade can release the names
    // it came from, and a freed name's address could come back as another's.
    EnvNamesIntern(&r);
    // Releasing after the intern matters: a name in both blends whose last reference was envLast's
    // would otherwise be freed while r still points to it.
    EnvNamesRelease(&env->envLast);
    // The plain copy hands r's references to envLast, so r must not release them; the next update
    // does.
    env->envLast = r;
    env->hazeScaleLast = device ? scale : std::numeric_limits<float>::quiet_NaN();

    if (env->fireworks)
        EnvFireworksUpdate(env->fireworks, seconds, focus, viewDir);
}
