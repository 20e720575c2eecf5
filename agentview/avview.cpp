/*
 * Keeps a view in step with its agent: Update takes the readings, and Follow turns the facing,
 * averages the velocity, finds the ground, places the model and moves the marker. m_flags is the
 * state most methods share; hover, selection, targeting and nearness to the focus change it
 * through SetFlags, which has RefreshName compare the old and new words and broadcast name
 * changes. Hover and selection share one marker, so their setters close and reopen it along with
 * the flags. The view owns its model and marker handles. Up is negative z here, so heights are
 * subtracted from m_position.z.
 */
#include "agentview/avview.h"

#include <cmath>
#include <limits>
#include <string>

#include "agentview/avmanager.h"
#include "agentview/avselectmarker.h"
#include "agentview/avseq.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "engine/frame/frapi.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mapquery.h"
#include "engine/text/textapi.h"
#include "engine/model/mdlhandle.h"

namespace IAgentView {

namespace {

constexpr float kOneDegree = 0.017453292f;
constexpr float kTurnRate = 6.3661976f;  // 20 / pi per second
// The floor takes over for angles below about 0.785 rad (45 degrees), where the proportional rate
// drops under 5 rad/s; without it a turn would slow down ever more toward its end.
constexpr float kMinTurnRate = 5.0f;

void FrameBroadcast(uint32_t msgId, uintptr_t first, uintptr_t second) {
    FrameBroadcastMsg(msgId, first, second);
}

AvBroadcastFn s_broadcast = FrameBroadcast;

}  // namespace

}  // namespace IAgentView

// Builds the text as it would look as the first parameter of another one, prefix before and
// terminator behind, and lets the validator judge the nesting.
bool AvCodedNestsOnce(const char16_t* coded) {
    std::u16string wrapped = {WORD_VALUE_BASE, (char16_t)(WORD_VALUE_BASE + TEXT_PARAM_CODED1)};
    wrapped += coded;
    wrapped += TERM_INTERMEDIATE;
    return TextValidateCoded(wrapped.c_str());
}

const char16_t* AvCodedOrNone(const char16_t* coded) {
    return coded && coded[0] && TextValidateCoded(coded) ? coded : nullptr;
}

// Null restores the frame system, so s_broadcast can be called without a test.
void AvSetBroadcast(AvBroadcastFn fn) {
    IAgentView::s_broadcast = fn ? fn : IAgentView::FrameBroadcast;
}

void AvBroadcast(uint32_t msgId, uintptr_t first, uintptr_t second) {
    IAgentView::s_broadcast(msgId, first, second);
}

namespace IAgentView {

// The infinite query coordinates match no real position, so the first QueryAltitude must ask the
// map. The height stays 0 until the first Follow; a view without an agent keeps its default
// position and facing, and Update leaves it alone.
CAgentView::CAgentView(AgentId agent, uint32_t filterBits)
    : m_agent(agent),
      m_queryX(std::numeric_limits<float>::infinity()),
      m_queryY(std::numeric_limits<float>::infinity()),
      m_filterBits(filterBits) {
    m_partitionItem.view = this;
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
    // A zero direction has no angle; the default facing along +x stays.
    if (d[0] || d[1]) {
        m_facing[0] = d[0];
        m_facing[1] = d[1];
        m_facingAngle = std::atan2(d[1], d[0]);
    }
    m_forward = {m_facing[0], m_facing[1], 0};
}

// ModelChanged is not called here: in a destructor a virtual call no longer reaches the derived
// class, so a derived view must detach its own things before this runs. The hide broadcast
// balances an earlier show.
CAgentView::~CAgentView() {
    if (m_model)
        HandleClose(m_model);
    CloseMarker();
    if (NameShown(m_flags))
        AvBroadcast(AV_MSG_NAME_HIDE, m_agent, 0);
}

// The first word is a colour with alpha in the top byte, the second the marker art; ShowMarker
// reads both.
void CAgentView::GetNameColor(bool, uint32_t out[2]) {
    out[0] = 0;
    out[1] = 2;
}

// A zero first word means no name, and RefreshName then sends no show or change.
void CAgentView::GetNameText(uintptr_t name[5], uintptr_t subtitle[5]) {
    for (uint32_t i = 0; i < 5; ++i) {
        if (name)
            name[i] = 0;
        if (subtitle)
            subtitle[i] = 0;
    }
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

// The facing comes first because PlaceModel and the marker use it. The model is placed again only
// after a move or a turn, so a standing view costs little.
void CAgentView::Follow(const AvAgentReading& r, float seconds) {
    bool turned = UpdateFacing(r.direction, seconds);
    bool moved;
    if (r.position.x == m_position.x && r.position.y == m_position.y) {
        // Leftover speed counts as one last move and is cleared with it. A plane other than 0
        // counts as a move in every call, which lets QueryAltitude try again after a failure
        // there.
        moved = m_velocity[0] || m_velocity[1] || m_verticalSpeed || r.position.plane;
        if (moved)
            m_velocity[0] = m_velocity[1] = m_verticalSpeed = 0;
        // An agent that stands where its view was made still needs its ground
        // once; a query that found none is not repeated on plane 0.
        else if (m_queryPlane < 0 && !(m_flags & AV_VIEW_NO_GROUND))
            moved = true;
    } else {
        moved = true;
        // Each moving step halves the gap to the agent's velocity: from 0 toward 100 it goes 50,
        // 75, 87.5.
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
    // Squares are compared to save the root. Crossing the range can show or hide the name, hence
    // SetFlags and not a plain write.
    SetFlags(AV_VIEW_NEAR_FOCUS, fx * fx + fy * fy + fz * fz < AV_FOCUS_RANGE * AV_FOCUS_RANGE);
    if (m_marker)
        MapOverlayUpdate(m_marker, {m_position.x, m_position.y, m_plane, 0}, m_facing);
}

// Returns whether the facing changed, so that Follow knows to place the model again. The larger
// the angle left, the faster the turn: 1 rad left over a step of 0.05 s turns about 0.32 rad.
bool CAgentView::UpdateFacing(const float direction[2], float seconds) {
    float d[2] = {direction[0], direction[1]};
    // No direction counts as facing +x.
    if (!d[0] && !d[1])
        d[0] = 1;
    if (d[0] == m_facing[0] && d[1] == m_facing[1]) {
        m_flags &= ~(AV_VIEW_TURN_UP | AV_VIEW_TURN_DOWN);
        return false;
    }
    float target = std::atan2(d[1], d[0]);
    float delta = target - m_facingAngle;
    // Wrapping makes the turn take the short way round across the seam at pi.
    AvWrapAngle(&delta);
    // Copies the agent's exact values. Cosine and sine of the angle may differ from them in the
    // last bits, and the equality test above, which ends the turn and clears its flags, would then
    // keep failing.
    if (std::fabs(delta) < kOneDegree) {
        m_facing[0] = d[0];
        m_facing[1] = d[1];
        m_facingAngle = target;
    } else {
        float rate = delta * kTurnRate;
        if (std::fabs(rate) < kMinTurnRate)
            rate = std::copysign(kMinTurnRate, delta);
        float step = rate * seconds;
        // Stops at the target: with 0.1 rad left, the floor of 5 rad/s over 0.05 s would turn
        // 0.25.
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

// Asks the map when the position or plane differs from the last successful query, else returns the
// stored height. After a failure the old height, normal and query position stay, so the view keeps
// its level instead of dropping to 0.
float CAgentView::QueryAltitude(const AgentPoint& p) {
    // Covers a return to the stored position while the last query elsewhere had failed: the stored
    // values match, yet the flag calls for a new answer.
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
            // One unit above the ground, as up is negative z.
            m_groundHeight = altitude - 1;
        } else {
            m_flags |= AV_VIEW_NO_GROUND;
        }
    }
    return m_groundHeight;
}

// Needs a model; the callers test for one. Derives an up and a forward vector, which the model
// takes together with the position.
void CAgentView::PlaceModel() {
    Coord3f f = {m_facing[0], m_facing[1], 0};
    Coord3f up = {0, 0, -1};
    bool tilted = false;
    if (m_flags & AV_VIEW_GROUND_ALIGNED) {
        up = m_normal;
        tilted = true;
    } else if (ModelGetFileFlags(m_model) & 0x8) {
        // Takes from the normal only its part along the facing, so the model pitches on a slope
        // but does not roll. Facing +x, the normal (0.6, 0, -0.8) is kept, while (0, 0.6, -0.8)
        // gives plain up. Dividing by len2 allows a facing that is not of unit length.
        float s = f.x * m_normal.x + f.y * m_normal.y + f.z * m_normal.z;
        float len2 = f.x * f.x + f.y * f.y;
        up.x = s * f.x / len2;
        up.y = s * f.y / len2;
        // Completes a unit vector pointing up; fmax keeps rounding from putting a negative number
        // under the root.
        up.z = -std::sqrt(std::fmax(0.0f, 1 - up.x * up.x - up.y * up.y));
        tilted = true;
    }
    if (tilted) {
        // Tips the flat facing until it is square to up: up (0.6, 0, -0.8) with facing +x gives
        // (0.8, 0, 0.6), whose product with up is 0. At length 0 there is no such direction, and
        // the flat facing stays.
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

// Full base opacity up to the fade start, then a straight line down to 0 at the end: a base of 200
// at distance 4875 gives 100. In a cinematic the base counts as 255 unless the view keeps its own.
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
    // The model hears only of changes, which is why SetModel must pass the current opacity on to a
    // new model.
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    if (m_model)
        ModelSetAlphaValue(m_model, opacity, 0);
}

// Takes over the handle and closes the one before; null just removes the model and sets the sizes
// to 0.
void CAgentView::SetModel(HModel model) {
    HModel old = m_model;
    m_model = model;
    ReadSizes();
    if (model) {
        PlaceModel();
        if (m_opacity != 255)
            ModelSetAlphaValue(m_model, m_opacity, 0);
    }
    // What hangs on the old model comes off while it is still open.
    ModelChanged(old);
    if (old)
        HandleClose(old);
}

// Index 0 of each pair is the radius and 1 the height, both already scaled. The middle pair serves
// picking, the ground query and the marker.
void CAgentView::ReadSizes() {
    for (uint32_t i = 0; i < 3; ++i) {
        float radius = 0, top = 0, bottom = 0;
        if (m_model)
            ModelGetBoundingCylinder(m_model, i, &radius, &top, &bottom);
        // A model's sizes are file bytes: keep them finite and not negative,
        // so picks and ground queries stay sane.
        float extent = top - bottom;
        m_size[i][0] = std::isfinite(radius) && radius > 0 ? radius * m_scale : 0;
        m_size[i][1] = std::isfinite(extent) && extent > 0 ? extent * m_scale : 0;
    }
}

// Unlike SetModel with null, this keeps the sizes and leaves the closing to the manager.
// ModelChanged still runs first, with the old handle open.
void CAgentView::ReleaseModel() {
    ASSERT(m_model);
    HModel old = m_model;
    m_model = nullptr;
    ModelChanged(old);
    ManagerDeferClose(old);
}

// The sizes already contain the old scale, so they change by the ratio: going from 2 to 3 turns a
// radius of 40 into 60. A scale of 0 becomes 1, since the next call divides by it.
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

// Places the model at once, because a standing view would otherwise keep its old tilt until it
// moves or turns.
void CAgentView::SetGroundAligned(bool on) {
    uint32_t old = m_flags;
    m_flags = on ? m_flags | AV_VIEW_GROUND_ALIGNED : m_flags & ~AV_VIEW_GROUND_ALIGNED;
    if (old != m_flags && m_model)
        PlaceModel();
}

// The word is stored before the broadcast, so a receiver that asks the view sees the new state.
// Bits that play no part in the name tests, such as the turn flags, are written directly
// elsewhere.
void CAgentView::SetFlags(uint32_t bits, bool on) {
    uint32_t old = m_flags;
    m_flags = on ? m_flags | bits : m_flags & ~bits;
    if (old != m_flags)
        RefreshName(old, m_flags, false);
}

void CAgentView::RefreshName(uint32_t oldFlags, uint32_t newFlags, bool force) {
    bool wasShown = NameShown(oldFlags), shown = NameShown(newFlags);
    if (wasShown && !shown) {
        AvBroadcast(AV_MSG_NAME_HIDE, m_agent, 0);
        return;
    }
    bool byDistance = NameShownByDistance(newFlags);
    // Nothing the name depends on has changed. Targeting a view that is already hovered ends here,
    // for example, while hovering one shown by distance goes on, its kind changing from -6 to -4.
    if (!force && MarkerKind(oldFlags) == MarkerKind(newFlags) && wasShown == shown &&
        NameShownByDistance(oldFlags) == byDistance)
        return;
    bool hover = newFlags & AV_VIEW_HOVER;
    uintptr_t name[5], subtitle[5] = {};
    GetNameText(name, hover ? subtitle : nullptr);
    if (!name[0])
        return;
    bool selected = newFlags & AV_VIEW_SELECTED;
    uintptr_t f = !name[1] && byDistance && !selected ? 0 : 1;
    // The record is on the stack, so a receiver must copy what it needs before the broadcast
    // returns.
    uintptr_t record[AV_NAME_RECORD_WORDS] = {
        m_agent,
        f,
        f,
        name[0],
        (uintptr_t)(uint32_t)MarkerKind(newFlags),
        byDistance && !selected ? name[3] : name[2],
        name[4],
        hover ? 0x100u : 0u,
        subtitle[0],
        subtitle[2],
        subtitle[4],
    };
    AvBroadcast(wasShown == shown ? AV_MSG_NAME_CHANGE : AV_MSG_NAME_SHOW, (uintptr_t)record, 0);
}

bool CAgentView::IsNameShown() const {
    return NameShown(m_flags);
}

// The early return keeps texture additions and removals paired. A selected view keeps its
// selection marker whatever the hover does.
void CAgentView::SetHover(bool on) {
    if (on == !!(m_flags & AV_VIEW_HOVER))
        return;
    bool focus = m_agent && m_agent == ManagerGetFocusAgent();
    if (!focus && m_model)
        on ? ModelAddTextureId(m_model, AV_HOVER_TEXTURE_ID) : ModelRemoveTextureId(m_model, AV_HOVER_TEXTURE_ID);
    if (!(m_flags & AV_VIEW_SELECTED))
        on ? ShowMarker(false) : CloseMarker();
    SetFlags(AV_VIEW_HOVER, on);
}

// Selection takes the marker over from hover. On deselection a view still hovered gets its hover
// marker back.
void CAgentView::SetSelected(bool on) {
    if (on == !!(m_flags & AV_VIEW_SELECTED))
        return;
    if (on) {
        if (m_flags & AV_VIEW_HOVER)
            CloseMarker();
        ShowMarker(true);
        SetFlags(AV_VIEW_SELECTED, true);
    } else {
        SetFlags(AV_VIEW_SELECTED, false);
        CloseMarker();
        if (m_flags & AV_VIEW_HOVER)
            ShowMarker(false);
    }
}

void CAgentView::SetTargeted(bool on) {
    SetFlags(AV_VIEW_TARGETED, on);
}

// The model follows at the next FadeByDistance; the floating text test uses the new value at once.
void CAgentView::SetBaseOpacity(uint8_t opacity) {
    m_baseOpacity = opacity;
}

void CAgentView::SetKeepOpacity(bool on) {
    m_flags = on ? m_flags | AV_VIEW_KEEP_OPACITY : m_flags & ~AV_VIEW_KEEP_OPACITY;
}

// Closes the old marker before making one, as its handle would be lost otherwise. The radius is
// read here only, so an open marker does not follow a later change of size.
void CAgentView::ShowMarker(bool selected) {
    if (!ManagerIsActive())
        return;
    uint32_t colour[2];
    GetNameColor(selected, colour);
    CloseMarker();
    m_marker = SelectMakeMarker(m_size[1][0], colour[1]);
    MapOverlayUpdate(m_marker, {m_position.x, m_position.y, m_plane, 0}, m_facing);
    // Reorders the colour from alpha, red, green, blue to red, green, blue, alpha: 0x80FF4000
    // becomes 255, 64, 0, 128.
    const uint8_t rgba[4] = {(uint8_t)(colour[0] >> 16), (uint8_t)(colour[0] >> 8), (uint8_t)colour[0],
                             (uint8_t)(colour[0] >> 24)};
    MapOverlaySetColor(m_marker, rgba);
}

void CAgentView::CloseMarker() {
    if (m_marker) {
        HandleClose(m_marker);
        m_marker = nullptr;
    }
}

// The fallback also serves when the model has no such attach point. With z = -100 and a height of
// 80 the middle lies at -140.
void CAgentView::GetPoint(uint32_t attachKey, Coord3f* out) const {
    if ((m_flags & AV_VIEW_PICK_MODEL) && m_model && AvGetAttachPoint(m_model, attachKey, out))
        return;
    *out = {m_position.x, m_position.y, m_position.z - m_size[1][1] / 2};
}

void CAgentView::GetMotion(Coord3f* out) {
    // Speed that would close the gap to the ground in a tenth of a second: 5 units give 50 per
    // second. It is stored, so the next Follow of a standing agent sees leftover motion and clears
    // it.
    m_verticalSpeed = (m_position.z - m_groundHeight) / 0.1f;
    *out = {m_velocity[0], m_velocity[1], m_verticalSpeed};
}

bool CAgentView::IntersectModel(HGrModel model, const Coord3f& origin, const Coord3f& direction,
                                float* distance) const {
    if (!m_opacity || !(m_flags & AV_VIEW_PICK_MODEL) || !model)
        return false;
    return GrModelRayTest(model, &origin, &direction, 0.01f, distance, 0) != 0;
}

// Tests the base opacity, not the faded one, so distance counts only through the range.
bool CAgentView::FloatingTextAllowed() const {
    return ManagerIsActive() && AvGetEyeDistance(m_position) <= AV_FLOAT_TEXT_RANGE && m_baseOpacity >= 2;
}

void CAgentView::ShowFloatingText(uint32_t style, const char16_t* text, const uint32_t* colour, uint32_t size,
                                  uint32_t extra) {
    ASSERT(text && colour);
    if (!FloatingTextAllowed())
        return;
    // The rising text takes the colour itself, not where the caller keeps it.
    uintptr_t record[AV_FLOAT_TEXT_WORDS] = {m_agent, style, (uintptr_t)text, *colour, size, extra};
    AvBroadcast(AV_MSG_FLOAT_TEXT, (uintptr_t)record, 0);
}

void CAgentView::ShowFloatingNumber(int32_t value, AgentId source, uint32_t flag) {
    if (!FloatingTextAllowed())
        return;
    // The value goes through uint32_t so that it is not sign-extended: -5 arrives as 0xFFFFFFFB,
    // and the receiver must read 32 signed bits.
    uintptr_t record[AV_FLOAT_NUMBER_WORDS] = {m_agent, flag, 0, 0, 0, 0, 0, 0, source, (uintptr_t)(uint32_t)value, 0};
    AvBroadcast(AV_MSG_FLOAT_NUMBER, (uintptr_t)record, 0);
}

void CAgentView::ShowFloatingSkillNumber(uint32_t skill, int32_t value, AgentId source, uint32_t flag) {
    if (!FloatingTextAllowed())
        return;
    // The skill comes from the server: an unknown one shows as a plain number.
    if (skill >= SKILLS) {
        AvLog(2, u"Floating number for unknown skill %u", skill);
        ShowFloatingNumber(value, source, flag);
        return;
    }
    const char16_t* name = TextMakeCoded(ConstSkillGetData(skill)[SKILL_WORD_NAME]);
    uintptr_t record[AV_FLOAT_NUMBER_WORDS] = {
        m_agent, flag, (uintptr_t)name, 0, 7, 0, skill, ManagerGetCamera() ? 2u : 1u, source,
        (uintptr_t)(uint32_t)value, 0};
    AvBroadcast(AV_MSG_FLOAT_NUMBER, (uintptr_t)record, 0);
}

void CAgentView::ShowFloatingLabel(const char16_t* text, uint32_t colour, uint32_t size, uint32_t style) {
    if (!FloatingTextAllowed())
        return;
    uintptr_t record[AV_FLOAT_LABEL_WORDS] = {m_agent, style, (uintptr_t)text, colour, size, 0, 0, 0, 0, 0};
    AvBroadcast(AV_MSG_FLOAT_LABEL, (uintptr_t)record, 0);
}

// The cylinder reaches from the feet at m_position.z up by the height. A fully faded view cannot
// be hit.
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

void CAgentView::Flush() {}

void CAgentView::OnTrigger(CTrigger*) {}

bool CAgentView::Animate(bool, float, std::vector<HGrModel>*) {
    return false;
}

// Treats the ray as a cone that widens by spread per unit of t. From the origin along +x with
// spread 0.05, a view at (100, 12) of radius 10 has t = 100 and g = 5; 5 + 10 covers the 12
// across, so the height decides.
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

// Suspension overrides every reason to show a name.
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

// Hover wins over selection when both are set.
int32_t CAgentView::MarkerKind(uint32_t flags) {
    return flags & AV_VIEW_HOVER ? -4 : flags & AV_VIEW_SELECTED ? -5 : -6;
}

}  // namespace IAgentView
