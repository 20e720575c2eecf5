// The model clock, the detail overrides, the wind and the model views: the
// process-wide state that every animated model reads.
#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/rtlassert.h"
#include "engine/gr/grdev.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlmtlset.h"
#include "engine/model/mdlpreload.h"

namespace {

// Ten seconds, at the 100000 ticks per second of MdlSecondsToTicks.
constexpr int32_t CLEANUP_TICKS = 1000000;

int32_t s_clock = 0;
uint32_t s_advances = 0;
int32_t s_cleanup = 0;
// This and the next are nesting counts, not switches. Any value but zero reads as forced, -1
// included, so each pop must match an earlier push.
int32_t s_noImpostor = 0;
int32_t s_fullDetail = 0;
float s_wind[3] = {0, 0, 0};

// Starts with one zeroed view, so back() is valid before anything has been pushed.
std::vector<ModelView>& Views() {
    static std::vector<ModelView> views(1);
    return views;
}

}  // namespace

// Truncates toward zero and clamps to the int32_t range: 0.5 gives 50000, and 30000 seconds gives
// INT32_MAX. The first test is written negated so that NaN enters it too and comes out as 0.
int32_t MdlSecondsToTicks(float seconds) {
    double ticks = (double)seconds * 100000.0;
    if (!(ticks > -2147483648.0))
        return ticks < 0 ? INT32_MIN : 0;
    if (ticks >= 2147483647.0)
        return INT32_MAX;
    return (int32_t)ticks;
}

void ModelAdvanceTime(float seconds) {
    int32_t ticks = MdlSecondsToTicks(seconds);
    // The refresh weighs the requests of the frame just drawn.
    if (GrDeviceExists())
        MdlImpostorRefresh(s_clock, GrDeviceGetResetCount(nullptr),
                           (GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS) & MODEL_IMPOSTOR_RENDER_TARGET_CAP) != 0);
    // Added as unsigned so that the clock wraps round after a long run, where signed overflow
    // would be undefined.
    s_clock = (int32_t)((uint32_t)s_clock + (uint32_t)ticks);
    ++s_advances;
    ModelPreloadUpdate();
    s_cleanup = (int32_t)((uint32_t)s_cleanup + (uint32_t)ticks);
    if (s_cleanup >= CLEANUP_TICKS) {
        // Set to zero, not reduced by the period, so one long step causes a single expiry and the
        // surplus is dropped.
        s_cleanup = 0;
        ModelDataExpireUnused();
    }
    ModelExpireMaterialSets(ticks);
}

int32_t ModelClockTicks() {
    return s_clock;
}

uint32_t ModelClockAdvances() {
    return s_advances;
}

void ModelForceDetail(bool push) {
    s_noImpostor += push ? 1 : -1;
}

void ModelForceFullDetail(bool push) {
    s_fullDetail += push ? 1 : -1;
}

bool MdlFullDetailForced() {
    return s_fullDetail != 0;
}

bool MdlImpostorsForbidden() {
    return s_noImpostor != 0;
}

void ModelSetWind(float x, float y, float z) {
    s_wind[0] = x;
    s_wind[1] = y;
    s_wind[2] = z;
}

const float* MdlWind() {
    return s_wind;
}

void ModelViewSet(float eyeX, float eyeY, float eyeZ, float dirX, float dirY, float dirZ) {
    ModelView& v = Views().back();
    v.eye[0] = eyeX;
    v.eye[1] = eyeY;
    v.eye[2] = eyeZ;
    float d[3] = {-dirX, -dirY, -dirZ};
    // Looking straight up or down gives no horizontal direction and would divide by zero below.
    // The eye has already moved by then, while both matrices keep their former values.
    if (d[0] == 0 && d[1] == 0)
        return;
    float hl = std::sqrt(d[1] * d[1] + d[0] * d[0]);
    float h[2] = {d[1] / hl, -d[0] / hl};
    float nl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float n[3] = {d[0] / nl, d[1] / nl, d[2] / nl};
    // The columns are the horizontal side vector h, the reversed view direction n, and their cross
    // product. For the direction (0, 1, 0), h is (-1, 0) and n is (0, -1, 0), so facing and
    // upright both have the diagonal -1, -1, 1; they differ once the view tilts.
    const float facing[3][4] = {{h[0], n[0], n[2] * h[1], 0},
                                {h[1], n[1], -h[0] * n[2], 0},
                                {0, n[2], h[0] * n[1] - h[1] * n[0], 0}};
    const float upright[3][4] = {{h[0], -h[1], 0, 0}, {h[1], h[0], 0, 0}, {0, 0, 1, 0}};
    memcpy(v.facing, facing, sizeof facing);
    memcpy(v.upright, upright, sizeof upright);
}

void ModelViewPush() {
    std::vector<ModelView>& views = Views();
    ModelView top = views.back();
    views.push_back(top);
    ASSERTMSG(views.size() < MODEL_VIEW_ABUSE, "s_modelView.Count()<MODEL_VIEW_ABUSE");
}

// Must pair with a push: the first view has to stay, as ModelViewSet and MdlViewTop use back()
// unchecked.
void ModelViewPop() {
    std::vector<ModelView>& views = Views();
    views.pop_back();
    ASSERTMSG(!views.empty(), "s_modelView.Count()");
}

// The pointer is good only until the next push or pop, since a push may move the vector's storage.
const ModelView* MdlViewTop() {
    return &Views().back();
}

uint32_t MdlViewCount() {
    return (uint32_t)Views().size();
}

// Puts the right, forward and up vectors in the rows, first and third components negated, with the
// position in the last column. Forward (0, 1, 0), up (0, 0, 1) and scale 2 give the diagonal -2,
// 2, -2. The vectors are not normalised here, so their lengths scale the result as well.
void ModelBuildBasis(const float p[3], const float f[3], const float u[3], float scale, float rows[3][4]) {
    float r[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    const float out[3][4] = {{-r[0] * scale, r[1] * scale, -r[2] * scale, p[0]},
                             {-f[0] * scale, f[1] * scale, -f[2] * scale, p[1]},
                             {-u[0] * scale, u[1] * scale, -u[2] * scale, p[2]}};
    memcpy(rows, out, sizeof out);
}
