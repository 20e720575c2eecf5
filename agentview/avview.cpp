#include "agentview/avview.h"

#include <cmath>
#include <limits>

#include "agentview/avmanager.h"
#include "agentview/avseq.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/mapquery.h"
#include "engine/model/mdlhandle.h"

namespace IAgentView {

namespace {

constexpr float kOneDegree = 0.017453292f;
constexpr float kTurnRate = 6.3661976f;  // 20 / pi per second
constexpr float kMinTurnRate = 5.0f;

}  // namespace

CAgentView::CAgentView(AgentId agent, uint32_t filterBits)
    : m_agent(agent),
      m_queryX(std::numeric_limits<float>::infinity()),
      m_queryY(std::numeric_limits<float>::infinity()),
      m_filterBits(filterBits) {
    if (!ManagerIsActive())
        m_flags |= AV_VIEW_SUSPENDED;
    if (!agent)
        return;
    AgentPoint p;
    AgentGetPosition(&p, agent);
    m_position = {p.x, p.y, 0};
    m_plane = p.plane;
    AgentGetVelocity(m_velocity, agent);
    float d[2];
    AgentGetDirection(d, agent);
    if (d[0] || d[1]) {
        m_facing[0] = d[0];
        m_facing[1] = d[1];
        m_facingAngle = std::atan2(d[1], d[0]);
    }
    m_forward = {m_facing[0], m_facing[1], 0};
}

CAgentView::~CAgentView() {
    if (m_model)
        HandleClose(m_model);
}

void CAgentView::Update(float seconds) {
    if (!m_agent)
        return;
    AvAgentReading r;
    AgentGetPosition(&r.position, m_agent);
    AgentGetVelocity(r.velocity, m_agent);
    AgentGetDirection(r.direction, m_agent);
    Follow(r, seconds);
}

void CAgentView::Follow(const AvAgentReading& r, float seconds) {
    bool turned = UpdateFacing(r.direction, seconds);
    bool moved;
    if (r.position.x == m_position.x && r.position.y == m_position.y) {
        moved = m_velocity[0] || m_velocity[1] || m_verticalSpeed || r.position.plane;
        if (moved)
            m_velocity[0] = m_velocity[1] = m_verticalSpeed = 0;
    } else {
        moved = true;
        m_velocity[0] = (m_velocity[0] + r.velocity[0]) / 2;
        m_velocity[1] = (m_velocity[1] + r.velocity[1]) / 2;
    }
    if (moved) {
        m_plane = r.position.plane;
        m_position.x = r.position.x;
        m_position.y = r.position.y;
        m_position.z = QueryAltitude(r.position);
    }
    if ((moved || turned) && m_model)
        PlaceModel();
    const Coord3f& focus = ManagerGetReferencePosition();
    float fx = m_position.x - focus.x, fy = m_position.y - focus.y, fz = m_position.z - focus.z;
    SetFlags(AV_VIEW_NEAR_FOCUS, fx * fx + fy * fy + fz * fz < AV_FOCUS_RANGE * AV_FOCUS_RANGE);
}

bool CAgentView::UpdateFacing(const float direction[2], float seconds) {
    float d[2] = {direction[0], direction[1]};
    if (!d[0] && !d[1])
        d[0] = 1;
    if (d[0] == m_facing[0] && d[1] == m_facing[1]) {
        m_flags &= ~(AV_VIEW_TURN_UP | AV_VIEW_TURN_DOWN);
        return false;
    }
    float target = std::atan2(d[1], d[0]);
    float delta = target - m_facingAngle;
    AvWrapAngle(&delta);
    if (std::fabs(delta) < kOneDegree) {
        m_facing[0] = d[0];
        m_facing[1] = d[1];
        m_facingAngle = target;
    } else {
        float rate = delta * kTurnRate;
        if (std::fabs(rate) < kMinTurnRate)
            rate = std::copysign(kMinTurnRate, delta);
        float step = rate * seconds;
        if (std::fabs(step) > std::fabs(delta))
            step = delta;
        m_facingAngle += step;
        AvWrapAngle(&m_facingAngle);
        m_facing[0] = std::cos(m_facingAngle);
        m_facing[1] = std::sin(m_facingAngle);
    }
    m_flags = (m_flags & ~(AV_VIEW_TURN_UP | AV_VIEW_TURN_DOWN)) | (delta > 0 ? AV_VIEW_TURN_UP : AV_VIEW_TURN_DOWN);
    return true;
}

float CAgentView::QueryAltitude(const AgentPoint& p) {
    bool retry = p.plane != 0 && (m_flags & AV_VIEW_NO_GROUND);
    if (p.x != m_queryX || p.y != m_queryY || p.plane != m_queryPlane || retry) {
        MapPos pos = {p.x, p.y, p.plane, p.reserved};
        float altitude;
        Coord3f normal;
        if (MapQueryAltitude(pos, m_size[1][0] / 4, &altitude, &normal)) {
            m_queryX = p.x;
            m_queryY = p.y;
            m_queryPlane = p.plane;
            m_flags &= ~AV_VIEW_NO_GROUND;
            m_normal = normal;
            m_groundHeight = altitude - 1;
        } else {
            m_flags |= AV_VIEW_NO_GROUND;
        }
    }
    return m_groundHeight;
}

void CAgentView::PlaceModel() {
    Coord3f f = {m_facing[0], m_facing[1], 0};
    Coord3f up = {0, 0, -1};
    bool tilted = false;
    if (m_flags & AV_VIEW_GROUND_ALIGNED) {
        up = m_normal;
        tilted = true;
    } else if (ModelGetFileFlags(m_model) & 0x8) {
        float s = f.x * m_normal.x + f.y * m_normal.y + f.z * m_normal.z;
        float len2 = f.x * f.x + f.y * f.y;
        up.x = s * f.x / len2;
        up.y = s * f.y / len2;
        up.z = -std::sqrt(std::fmax(0.0f, 1 - up.x * up.x - up.y * up.y));
        tilted = true;
    }
    if (tilted) {
        Coord3f t = {-up.z * f.x, -up.z * f.y, up.x * f.x + up.y * f.y};
        float len = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
        if (len > 0)
            f = {t.x / len, t.y / len, t.z / len};
    }
    m_forward = f;
    m_up = up;
    const float pos[3] = {m_position.x, m_position.y, m_position.z};
    const float fwd[3] = {f.x, f.y, f.z};
    const float upv[3] = {up.x, up.y, up.z};
    ModelSetPosition(m_model, pos, fwd, upv);
}

void CAgentView::FadeByDistance(float d, bool cinematic) {
    uint8_t opacity;
    if (d > AV_FADE_END) {
        opacity = 0;
    } else {
        int b = cinematic && !(m_flags & AV_VIEW_KEEP_OPACITY) ? 255 : m_baseOpacity;
        int o = b;
        if (d > AV_FADE_START) {
            o = b - (int)std::lround((d - AV_FADE_START) * (float)b / (AV_FADE_END - AV_FADE_START));
            if (o < 0)
                o = 0;
        }
        opacity = (uint8_t)o;
    }
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    if (m_model)
        ModelSetAlphaValue(m_model, opacity, 0);
}

void CAgentView::SetModel(HModel model) {
    if (m_model)
        HandleClose(m_model);
    m_model = model;
    if (!model)
        return;
    PlaceModel();
    if (m_opacity != 255)
        ModelSetAlphaValue(m_model, m_opacity, 0);
}

void CAgentView::SetScale(float scale, bool applyToModel) {
    if (scale == 0)
        scale = 1;
    for (auto& s : m_size) {
        s[0] *= scale / m_scale;
        s[1] *= scale / m_scale;
    }
    m_scale = scale;
    if (applyToModel && m_model)
        ModelSetScale(m_model, scale);
}

void CAgentView::SetGroundAligned(bool on) {
    uint32_t old = m_flags;
    m_flags = on ? m_flags | AV_VIEW_GROUND_ALIGNED : m_flags & ~AV_VIEW_GROUND_ALIGNED;
    if (old != m_flags && m_model)
        PlaceModel();
}

void CAgentView::SetFlags(uint32_t bits, bool on) {
    m_flags = on ? m_flags | bits : m_flags & ~bits;
}

uint32_t CAgentView::Intersect(const float origin[3], const float direction[3], float* distance) {
    if (!m_opacity)
        return 0;
    const float centre[2] = {m_position.x, m_position.y};
    return AvIntersectCylinder(centre, m_size[1][0], m_position.z - m_size[1][1], m_position.z, origin, direction,
                               distance);
}

uint32_t CAgentView::MatchesFilter(uint32_t mask, float* preference) {
    *preference = 0;
    return mask & m_filterBits;
}

void CAgentView::OnTrigger(CTrigger*) {}

bool CAgentView::IntersectRay(const float p[3], const float d[3], float maxT, float spread) const {
    float denominator = d[0] * d[0] + d[1] * d[1];
    // An upright ray: by its distance to the axis.
    if (denominator == 0) {
        float dx = m_position.x - p[0], dy = m_position.y - p[1];
        return std::sqrt(dx * dx + dy * dy) <= m_size[1][0];
    }
    // t grows along the ray, so the reach, the widening cone and the height
    // all agree; a view behind the ray's point is not under it.
    float t = (d[0] * (m_position.x - p[0]) + d[1] * (m_position.y - p[1])) / denominator;
    if (t < 0 || t > maxT)
        return false;
    float g = t * spread;
    float across = std::fabs((d[0] * (m_position.y - p[1]) - d[1] * (m_position.x - p[0])) / denominator);
    if (g + m_size[1][0] < across)
        return false;
    float h = t * d[2] + p[2];
    return m_position.z - m_size[1][1] - g <= h && h <= g + m_position.z;
}

bool CAgentView::NameShown(uint32_t flags) {
    if (flags & AV_VIEW_SUSPENDED)
        return false;
    return (flags & (AV_VIEW_UNDER_CURSOR | AV_VIEW_HOVER | AV_VIEW_SELECTED | AV_VIEW_TARGETED | AV_VIEW_FILTER1)) ||
           NameShownByDistance(flags);
}

bool CAgentView::NameShownByDistance(uint32_t flags) {
    return !(flags & AV_VIEW_SUSPENDED) && (flags & AV_VIEW_NEAR_FOCUS) && (flags & AV_VIEW_FILTER2) &&
           !(flags & AV_VIEW_NO_DISTANCE_NAME);
}

int32_t CAgentView::MarkerKind(uint32_t flags) {
    return flags & AV_VIEW_HOVER ? -4 : flags & AV_VIEW_SELECTED ? -5 : -6;
}

}  // namespace IAgentView
