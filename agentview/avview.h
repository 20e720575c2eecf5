// The base of every agent view: follows its agent's predicted position,
// facing and velocity, finds the ground under it, turns smoothly toward the
// agent's facing, places its model and fades out with distance.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/agent/agent.h"
#include "engine/gr/grtypes.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mapoverlay.h"
#include "engine/services/partition.h"
#include "engine/model/mdlinst.h"

// View flags.
constexpr uint32_t AV_VIEW_NO_GROUND = 0x1;
constexpr uint32_t AV_VIEW_PICK_MODEL = 0x2;
constexpr uint32_t AV_VIEW_KEEP_OPACITY = 0x4;
constexpr uint32_t AV_VIEW_UNDER_CURSOR = 0x8;
constexpr uint32_t AV_VIEW_HOVER = 0x10;
constexpr uint32_t AV_VIEW_NEAR_FOCUS = 0x20;
constexpr uint32_t AV_VIEW_GROUND_ALIGNED = 0x40;
constexpr uint32_t AV_VIEW_SELECTED = 0x80;
constexpr uint32_t AV_VIEW_TARGETED = 0x100;
constexpr uint32_t AV_VIEW_SUSPENDED = 0x200;
constexpr uint32_t AV_VIEW_FILTER1 = 0x400;
constexpr uint32_t AV_VIEW_NO_DISTANCE_NAME = 0x800;
constexpr uint32_t AV_VIEW_FILTER2 = 0x1000;
constexpr uint32_t AV_VIEW_TURN_UP = 0x2000;
constexpr uint32_t AV_VIEW_TURN_DOWN = 0x4000;

// Type words of the derived views; the base is 0.
constexpr uint32_t AV_TYPE_CHAR = 219;
constexpr uint32_t AV_TYPE_GADGET = 512;
constexpr uint32_t AV_TYPE_ITEM = 1024;

constexpr float AV_FOCUS_RANGE = 1500.0f;
constexpr float AV_FADE_START = 4750.0f;
constexpr float AV_FADE_END = 5000.0f;

// Broadcasts to the user interface: names shown, changed and hidden, and the
// floating combat texts.
constexpr uint32_t AV_MSG_FLOAT_TEXT = 0x1000000D;
constexpr uint32_t AV_MSG_FLOAT_NUMBER = 0x1000000F;
constexpr uint32_t AV_MSG_FLOAT_LABEL = 0x10000011;
constexpr uint32_t AV_MSG_NAME_SHOW = 0x10000019;
constexpr uint32_t AV_MSG_NAME_HIDE = 0x1000001A;
constexpr uint32_t AV_MSG_NAME_CHANGE = 0x1000001B;
constexpr uint32_t AV_NAME_RECORD_WORDS = 11;
constexpr uint32_t AV_FLOAT_TEXT_WORDS = 6;
constexpr uint32_t AV_FLOAT_NUMBER_WORDS = 11;
constexpr uint32_t AV_FLOAT_LABEL_WORDS = 10;
constexpr uint32_t AV_HOVER_TEXTURE_ID = 5;
constexpr float AV_FLOAT_TEXT_RANGE = 5000.0f;

// Where the broadcasts go: the frame system unless a test listens instead.
// first is the AgentId for AV_MSG_NAME_HIDE, else the record's address.
using AvBroadcastFn = void (*)(uint32_t msgId, uintptr_t first, uintptr_t second);
void AvSetBroadcast(AvBroadcastFn fn);
void AvBroadcast(uint32_t msgId, uintptr_t first, uintptr_t second);
// Whether a coded text from a server still validates one level deeper, as
// a parameter of another: a name nested to the limit cannot take a form.
bool AvCodedNestsOnce(const char16_t* coded);
// A coded text from a server, or null where it is empty or does not decode.
const char16_t* AvCodedOrNone(const char16_t* coded);

// What the view reads of its agent each frame.
struct AvAgentReading {
    AgentPoint position;
    float velocity[2];
    float direction[2];
};

namespace IAgentView {

class CTrigger;
class CAgentView;

// What the manager's partition links for a view; the entry's owner words
// are the view's two visibility stamps.
struct CPartitionItem {
    PartitionEntry entry;
    CAgentView* view;
};

class CAgentView {
public:
    CAgentView(AgentId agent, uint32_t filterBits);
    virtual ~CAgentView();
    CAgentView(const CAgentView&) = delete;
    CAgentView& operator=(const CAgentView&) = delete;

    // Colour and marker art of the name; the derived views have their own.
    virtual void GetNameColor(bool highlight, uint32_t out[2]);
    // Name and subtitle records of 5 words; either may be null.
    virtual void GetNameText(uintptr_t name[5], uintptr_t subtitle[5]);
    virtual void Update(float seconds);
    // Runs every queued piece of work now (the base view queues none).
    virtual void Flush();
    virtual uint32_t Intersect(const float origin[3], const float direction[3], float* distance);
    virtual uint32_t MatchesFilter(uint32_t mask, float* preference);
    virtual void OnTrigger(CTrigger* trigger);
    // Appends the view's graphics models for the frame; true when it drew.
    virtual bool Animate(bool hidden, float seconds, std::vector<HGrModel>* models);

    // Update's step from readings already taken.
    void Follow(const AvAgentReading& reading, float seconds);
    bool UpdateFacing(const float direction[2], float seconds);
    // Opacity for a distance from the eye point; the model hears of changes.
    void FadeByDistance(float eyeDistance, bool cinematic);

    void SetModel(HModel model);
    // The model was replaced (old: the one before, still open, or none).
    virtual void ModelChanged(HModel) {}
    void SetScale(float scale, bool applyToModel);
    void SetGroundAligned(bool on);
    void SetFlags(uint32_t bits, bool on);
    // The name broadcasts for a change of flag words; force sends even when
    // nothing changed.
    void RefreshName(uint32_t oldFlags, uint32_t newFlags, bool force);
    void SetHover(bool on);
    void SetSelected(bool on);
    void SetTargeted(bool on);
    void SetBaseOpacity(uint8_t opacity);
    void SetKeepOpacity(bool on);
    bool IsNameShown() const;
    void ReleaseModel();

    // An attach point of the model with flag 0x2, else the middle of the
    // view's height.
    void GetPoint(uint32_t attachKey, Coord3f* out) const;
    // Smoothed velocity and the vertical speed toward the ground.
    void GetMotion(Coord3f* out);
    bool IntersectModel(HGrModel model, const Coord3f& origin, const Coord3f& direction, float* distance) const;

    // Floating combat texts; dropped while suspended, far from the eye or
    // nearly transparent. Texts must outlive the broadcast.
    void ShowFloatingText(uint32_t style, const char16_t* text, const uint32_t* colour, uint32_t size,
                          uint32_t extra);
    void ShowFloatingNumber(int32_t value, AgentId source, uint32_t flag);
    void ShowFloatingSkillNumber(uint32_t skill, int32_t value, AgentId source, uint32_t flag);
    void ShowFloatingLabel(const char16_t* text, uint32_t colour, uint32_t size, uint32_t style);
    bool IntersectRay(const float point[3], const float direction[3], float maxT, float spread) const;

    static bool NameShown(uint32_t flags);
    static bool NameShownByDistance(uint32_t flags);
    static int32_t MarkerKind(uint32_t flags);

    AgentId m_agent;
    float m_groundHeight = 0;
    float m_size[3][2] = {};
    float m_facingAngle = 0;
    float m_facing[2] = {1, 0};
    uint32_t m_flags = 0;
    int32_t m_plane = 0;
    HModel m_model = nullptr;
    Coord3f m_normal = {0, 0, -1};
    uint8_t m_opacity = 255;
    uint8_t m_baseOpacity = 255;
    float m_queryX, m_queryY;
    int32_t m_queryPlane = -1;
    Coord3f m_position = {0, 0, 0};
    float m_scale = 1;
    uint32_t m_filterBits;
    float m_velocity[2] = {0, 0};
    float m_verticalSpeed = 0;
    Coord3f m_forward = {1, 0, 0};
    Coord3f m_up = {0, 0, -1};
    HMapOverlay m_marker = nullptr;
    uint32_t m_type = 0;
    CPartitionItem m_partitionItem;
    uint16_t m_drawCount = 0, m_drawStart = 0;
    // The manager's draw stamp of the last draw that found the view visible.
    uint32_t m_drawnStamp = 0;

private:
    void ReadSizes();
    void ShowMarker(bool selected);
    void CloseMarker();
    bool FloatingTextAllowed() const;
    float QueryAltitude(const AgentPoint& point);
    void PlaceModel();
};

}  // namespace IAgentView

using AvView = IAgentView::CAgentView;
