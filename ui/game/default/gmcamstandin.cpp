#include "ui/game/default/gmcamstandin.h"

#include <cmath>

#include "agentview/avfacade.h"
#include "char/charquery.h"
#include "engine/agent/agent.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "ui/game/gmview.h"

namespace {

GmCamStandInSubject s_subject = GmCamStandInDefaultSubject;
float s_fov = GM_DEFAULT_FOV;
float s_rotationSpeed = 1.0f;

}  // namespace

bool GmCamStandInDefaultSubject(float out[3]) {
    if (!MapIsCreated())
        return false;
    float x, y;
    // The focus needs the character's view; until it has one, the camera
    // follows the character the player controls.
    uint32_t agent = AvGetFocusAgent();
    if (!agent)
        agent = CharCliAgentGetControlled();
    if (agent && AgentIsValid(agent)) {
        AgentPoint point;
        AgentGetPosition(&point, agent);
        x = point.x;
        y = point.y;
    } else {
        MapRect rect;
        MapGetRect(&rect);
        x = (rect.x0 + rect.x1) / 2;
        y = (rect.y0 + rect.y1) / 2;
    }
    out[0] = x;
    out[1] = y;
    out[2] = MapGetTerrainAltitude(x, y, 0);
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(out[2]);
}

void GmCamStandInSetSubject(GmCamStandInSubject subject) {
    s_subject = subject ? subject : GmCamStandInDefaultSubject;
}

void GmCamStandInUpdate(float eye[3], float target[3], float* fov) {
    float ground[3];
    if (!s_subject(ground))
        return;
    target[0] = ground[0];
    target[1] = ground[1];
    target[2] = ground[2] - GM_CAM_STAND_IN_CHEST;
    eye[0] = target[0];
    eye[1] = target[1] - GM_CAM_STAND_IN_BEHIND;
    eye[2] = target[2] - GM_CAM_STAND_IN_ABOVE;
    *fov = s_fov;
}

void GmCamStandInSetFov(float degrees) {
    // The view refuses a broken field of view; one that is not finite or
    // not above 0 leaves the last good one.
    const float radians = degrees * 3.14159265f / 180.0f;
    if (std::isfinite(radians) && radians > 0)
        s_fov = radians;
}

void GmCamStandInSetRotationSpeed(float speed) {
    s_rotationSpeed = std::isfinite(speed) && speed > 0.001f ? speed : 0.001f;
}

float GmCamStandInGetRotationSpeed() {
    return s_rotationSpeed;
}
