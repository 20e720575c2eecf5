/*
 * Runs the game view: it builds the HUD, drives the camera and the world's drawing, and turns
 * mouse, sticks and keys into looking, walking and selecting. GmViewProc routes the messages, and
 * much of the work goes out through the services table, whose entries may be null. OnUpdate takes
 * the camera, OnRender fills the model lists from it, and OnCustomRender passes those lists to the
 * post-processing. The state lives in file statics and so serves one view at a time; ResetState
 * starts it over before the HUD is made.
 */
#include "ui/game/gmview.h"

#include <cmath>
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/time.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "ui/game/gmcoreaction.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/frcache.h"
#include "engine/gr/grtransform.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/gmskbar.h"
#include "ui/game/gmskdlg.h"
#include "ui/game/gmstartmenu.h"
#include "ui/game/gmviewdrop.h"
#include "ui/game/gmviewkeys.h"
#include "ui/game/gmwalk.h"
#include "ui/game/controls/gmctlsklistctx.h"
#include "ui/game/inventory/invbag.h"

namespace {

// Which view a HUD row belongs to.
enum HudWho : uint8_t { BOTH, PLAYER, OBSERVER };
// Lies outside the layers used in the table, which run from -3 to 9, so that 0 and negative layers
// remain real values.
constexpr int32_t NO_LAYER = 0x7FFF;
constexpr uint32_t NO_TITLE = 0;

// One HUD control. The code is at once the child code, the key for the service that supplies the
// control's procedure, and the index into s_showMask. A title of 0 leaves the frame untitled.
struct HudRow {
    int32_t code;
    const char16_t* formKey;
    uint32_t styles;
    uint32_t title;
    int32_t layer;
    HudWho who;
};

// In creation order.
const HudRow HUD[] = {
    {86, u"ObserveAuto", 0, 743, NO_LAYER, OBSERVER},
    {88, u"ObservedPartiesHud", 0, 744, -3, OBSERVER},
    {92, u"NpcDialogue1", 0, 731, NO_LAYER, PLAYER},
    {93, u"NpcDialogue2", 0, 732, NO_LAYER, PLAYER},
    {11, u"Bundle", 0, 734, 2, PLAYER},
    {13, u"Compass", 0, 735, -1, PLAYER},
    {75, u"Effects", 0x1000, 737, -2, PLAYER},
    {95, u"Hint", 0, 741, NO_LAYER, PLAYER},
    {79, u"LevelProgress", 0, 739, NO_LAYER, PLAYER},
    {84, u"MissionProgress", 0, 742, NO_LAYER, PLAYER},
    {101, u"SkillBar", 0xc000, 745, NO_LAYER, PLAYER},
    {104, u"SkillWarmup", 0, 747, 1, PLAYER},
    {103, u"SkillUpkeep", 0x3000, 748, NO_LAYER, PLAYER},
    {108, u"StatEnergy", 0x92000, 738, 1, PLAYER},
    {109, u"StatHealth", 0xa2000, 740, 1, PLAYER},
    {112, u"BtnTrade", 0x20000, 39368, NO_LAYER, PLAYER},
    {113, u"WeaponBar", 0, 752, NO_LAYER, PLAYER},
    {94, u"Blurb", 0, 733, NO_LAYER, BOTH},
    {12, u"Chat", 0, 845, NO_LAYER, BOTH},
    {14, u"DamageMonitor", 0, 51742, 1, BOTH},
    {76, u"District", 0x2000, 736, NO_LAYER, BOTH},
    {77, u"DnStat", 0, 57883, NO_LAYER, BOTH},
    {15, u"StClock", 0x800, 78872, 9, BOTH},
    {85, u"MissionStatus", 0, 59866, 4, BOTH},
    {96, u"NotifyText", 0, 51771, NO_LAYER, BOTH},
    {7, u"Perf", 0, NO_TITLE, 8, BOTH},
    {102, u"SkillMonitor", 0, 746, 1, BOTH},
    {110, u"StartMenuBar", 0x20, 749, 7, BOTH},
    {111, u"Target", 0, 750, NO_LAYER, BOTH},
};
constexpr int32_t CODE_SKILL_BAR = 101;
// Replaces the skill bar row's 0xc000 in an outpost, which adds the bit 0x2000.
constexpr uint32_t SKILL_BAR_OUTPOST_STYLES = 0xe000;
constexpr int32_t CODE_TRADE = 112;
constexpr int32_t CODE_WEAPON_BAR = 113;
constexpr int32_t CODE_DISTRICT = 76;
constexpr int32_t CODE_PERF = 7;
constexpr int32_t CODE_HINT = 95;
constexpr int32_t CODE_CINEMATIC = 1;
constexpr uint32_t WEAPON_BAR_NO_CATEGORY = 5;
constexpr uint32_t COMMAND_LINE_PERF = 22;
constexpr uint32_t TIMER_WORLD_MAP = 1;
// The world map's user value.
constexpr uint32_t WORLD_MAP_OPENING = 0;
// The map goes from opening to open when the fade timer fires, and from either to closing. A map
// that does not exist also counts as closing, so a toggle opens one.
constexpr uint32_t WORLD_MAP_CLOSING = 1;
constexpr uint32_t WORLD_MAP_OPEN = 2;

// The codes, preferences and always-shown bytes are parallel arrays: index 5 is control 76, saved
// under preference 10. A change to one array needs the same change in the other two.
const int32_t PLAYER_CODES[] = {11, 12, 13, 14, 15, 76, 77, 75, 79, 84, 85, 92, 93,
                                94, 95, 96, 101, 102, 103, 104, 110, 108, 109, 111, 112, 113};
const uint32_t PLAYER_PREFS[] = {3, 4, 7, 8, 6, 10, 11, 12, 29, 14, 15, 0, 1, 2, 13, 17, 20, 21, 23, 24, 26, 28,
                                 30, 31, 33, 34};
// A 1 overrides the saved visible bit but not the saved position. Here it covers codes 11, 95 and
// 110.
const uint8_t PLAYER_ALWAYS[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
const int32_t OBSERVER_CODES[] = {12, 14, 85, 86, 88, 102, 104, 110, 111};
const uint32_t OBSERVER_PREFS[] = {5, 9, 16, 18, 19, 22, 25, 27, 32};
const uint8_t OBSERVER_ALWAYS[] = {0, 0, 0, 0, 0, 0, 0, 1, 0};
static_assert(sizeof(PLAYER_CODES) / sizeof(PLAYER_CODES[0]) == 26);
static_assert(sizeof(PLAYER_PREFS) / sizeof(PLAYER_PREFS[0]) == 26);
static_assert(sizeof(OBSERVER_PREFS) / sizeof(OBSERVER_PREFS[0]) == 9);

// Screen effect presets {a, b, c, d, e, f, RGB}.
struct Preset {
    float a, b, c, d, e, f;
    uint32_t rgb;
};
// Indexed by the effect kind; GmViewScreenEffect scales the entries by intensity.
const Preset PRESETS[GM_SCREEN_EFFECT_KINDS] = {
    {0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f, 0x005CFF}, {0.8f, 1.02f, 0.04f, 0.7576f, 1.0f, 0.0f, 0xFFFFFF},
    {0.6f, 1.01f, 0.01f, 2.5757f, 0.5f, 1.0f, 0x439500}, {0.6f, 1.01f, 0.01f, 1.7575f, 0.5f, 1.0f, 0x7878FC},
    {0.8f, 1.02f, 0.04f, 1.2f, 2.0f, 1.0f, 0x1CF0F8},    {0.9f, 1.04f, 0.04f, 0.7576f, 1.0f, 0.0f, 0xFFFFFF},
    {0.7f, 1.04f, 0.02f, 1.6f, 1.0f, 0.75f, 0x125FED},   {0.6f, 1.01f, 0.01f, 0.7576f, 0.5f, 1.0f, 0x439500},
    {0.6f, 1.01f, 0.01f, 0.7576f, 0.5f, 1.0f, 0x7878FC},
};

GmViewServices s_none;
// Points at the empty table until services are set, so the pointer itself is not null and just the
// entries need testing.
const GmViewServices* s_services = &s_none;

FrameId s_frame;
uint32_t s_flags;
// One bit for each reason to hide a control. A control may show when its byte is 0, so one reason
// ending does not undo another.
uint8_t s_showMask[CONTROL_DIRECTLY_MAPPED_TERM];
Coord2f s_size;
uint32_t s_lastNpcAgent;
uint32_t s_tradeButtonHidden;
uint32_t s_lastTradePromptTime;
bool s_tradePrompted;
float s_clickCounter;
bool s_observer;
// The full vertical angle in radians. It keeps the last usable value when a camera delivers a bad
// one.
float s_fov = GM_DEFAULT_FOV;
bool s_badFovLogged;

// The camera of the last update, and the one the projection was last
// checked for.
float s_eye[3], s_target[3];
float s_checkedEye[3], s_checkedTarget[3], s_checkedFov;
// False forces the next FrustumChanged to answer true, whatever the stored values are.
bool s_checked;
bool s_cinematic;
// A camera's view was taken since the view's creation.
bool s_cameraTaken;
// The button holding the mouse look, 0 for none.
uint32_t s_lookButton;
Coord2f s_mousePos;
uint32_t s_renderFrames;
uint32_t s_hoverAgent;
// The view type of the agent under the cursor at the last pick, -1 for none.
int64_t s_hoverViewType = -1;
// The frame's lists, kept from the render to the post-processing pass.
std::vector<HGrModel> s_models;
std::vector<HGrModel> s_picked;
uint32_t s_clearColor;
constexpr Coord3f UP = {0.0f, 0.0f, -1.0f};
constexpr uint32_t COMMAND_LINE_NO_PROJECTION_TYPE = 21;
constexpr uint32_t PROJECTION_TYPE = 2;

// Skips a service that is absent. The arguments are then not evaluated either, so they must not
// carry work that has to happen regardless. The do-while lets the macro stand as a single
// statement under an if.
#define CALL(fn, ...)                    \
    do {                                 \
        if (s_services->fn)              \
            s_services->fn(__VA_ARGS__); \
    } while (0)

// Falls back to the given value when the service is absent; a missing mapKind, for instance, reads
// as an outpost.
template <typename T>
T Ask(T (*fn)(), T otherwise) {
    return fn ? fn() : otherwise;
}

bool PrefFlag(uint32_t flag) {
    return s_services->prefFlag && s_services->prefFlag(flag);
}

// A child that is being destroyed counts as absent, so a new one can take its code at once and no
// further messages go to the old one.
FrameId Existing(FrameId frame, int32_t code) {
    FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

// Reads s_observer, so GmViewCreate sets that first. The masks are cleared here too, which is why
// this must come before the HUD is created and customized.
void ResetState(uint32_t mapKind) {
    s_flags = 0;
    s_lastNpcAgent = 0;
    s_clickCounter = 0;
    s_tradeButtonHidden = 0;
    s_fov = GM_DEFAULT_FOV;
    s_badFovLogged = false;
    s_checked = false;
    s_cinematic = false;
    s_cameraTaken = false;
    s_lookButton = 0;
    s_renderFrames = 0;
    s_hoverAgent = 0;
    s_hoverViewType = -1;
    s_mousePos = {0, 0};
    memset(s_eye, 0, sizeof(s_eye));
    memset(s_target, 0, sizeof(s_target));
    // Set back by one full delay, so the stored time does not read as a recent prompt. The
    // subtraction is unsigned and may wrap.
    s_lastTradePromptTime = TimeGet() - GM_TRADE_PROMPT_DELAY_MS;
    s_tradePrompted = false;
    memset(s_showMask, 0, sizeof(s_showMask));
    CALL(camSetAgent, Ask(s_services->focusAgent, 0u));
    if (!s_observer)
        CALL(walkSetPlayer, Ask(s_services->playerId, 0u));
    // The camera and the walking input take their subject and player from
    // the next broadcasts.
    CALL(camReset);
    // Preference 24 picks which of modes 7 and 8 an observer gets, and exactly one of them is on.
    // For a player both are off.
    bool observeFree = s_observer && PrefFlag(24);
    CALL(camSetMode, 7, s_observer && !observeFree);
    CALL(camSetMode, 8, observeFree);
    CALL(camSetMode, 9, mapKind == GM_MAP_OUTPOST);
    CALL(camSetInvertY, PrefFlag(22));
    CALL(walkReset);
    CALL(walkSetDoubleTap, PrefFlag(GM_PREF_DOUBLE_TAP));
    // These two flags are the inverse of their preferences. Without a preference service PrefFlag
    // answers false, so both flags end up set.
    if (!PrefFlag(23))
        s_flags |= GM_FLAG_PREF23_OFF;
    if (!PrefFlag(21))
        s_flags |= GM_FLAG_NO_SINGLE_CLICK;
    // Needs both the map kind and the map's own flag; OnRender then passes the picked models to
    // the reflection pass.
    if (mapKind == GM_MAP_GAME && (Ask(s_services->mapFlags, 0u) & 0x20000))
        s_flags |= GM_FLAG_REFLECT_PICKED;
}

// The main skill bar shows the controlled agent's skills.
void SkillBarSetAgent(FrameId frame) {
    // Asks for the controlled agent at the time of the call, so it serves both the bar's creation
    // and a later change of player.
    if (FrameId bar = Existing(frame, CODE_SKILL_BAR))
        FrameSendMsg(bar, GM_SKBAR_MSG_SET_AGENT, Ask(s_services->controlledAgent, 0u), 0);
}

// A code with no procedure of its own gets the placeholder, so its frame, title, layer and mask
// work the same.
void CreateHudChild(FrameId frame, const HudRow& row, uint32_t styles) {
    FrameProc proc = s_services->hudProc ? s_services->hudProc(row.code) : nullptr;
    FrameId child = FrameCreate(frame, styles, row.code, proc ? proc : GmPlaceholderProc, nullptr, row.formKey);
    if (!child)
        return;
    if (row.title != NO_TITLE)
        FrameSetTitle(child, TextMakeCoded(row.title));
    if (row.layer != NO_LAYER)
        FrameSetLayer(child, row.layer);
    // A mask set before the child existed still applies to it, because GmViewSetShowMask can only
    // show or hide a child that is there.
    if (row.code < CONTROL_DIRECTLY_MAPPED_TERM && s_showMask[row.code])
        FrameShow(child, 0);
}

void OnCreate(FrameId frame, uint32_t param) {
    GmViewCreate(frame, param);
}

// Input and camera are reset before the statics are cleared. With s_frame at 0, GmViewUnproject
// refuses from here on, and the emptied lists keep the old models from reaching the next view.
void OnDestroy() {
    GmViewKeysOnDestroy();
    // Whispers that come in from now on wait for the next view.
    CALL(chatWhispers, false);
    CALL(chatNames, false);
    if (!s_observer)
        CALL(playSound, 265626, 65);
    CALL(walkReset);
    CALL(camReset);
    CALL(iconsShutdown);
    FrameBroadcastMsg(0x1000009b, 0, 0);
    s_size = {0, 0};
    s_frame = 0;
    s_models = {};
    s_picked = {};
}

// The size feeds the aspect ratio in CheckFrustum, which uses 4:3 until the first layout has set
// it.
void OnSize(FrameId frame, float w, float h) {
    bool fullScreen = s_services->fullScreen && s_services->fullScreen();
    FrameApplyForm(frame, fullScreen ? u"GmView-FullScreen" : u"GmView-Windowed");
    s_size = {w, h};
}

void OnFrameTime(const FrameUpdateMsg* msg) {
    if (!msg)
        return;
    // An observer has no walking input to step. For a player, walking is updated before the agents
    // are stepped.
    if (!s_observer)
        CALL(walkUpdate, msg->smoothed);
    CALL(avStep, msg->smoothed);
    // The server's bars run on the wall clock, not the smoothed frame time.
    CALL(progressTick, msg->raw);
    // Drains the click count with time, down to 0. GmViewOnAgentAction adds 1 per click, so clicks
    // that come slowly do not add up to its limit.
    s_clickCounter = std::fmax(0.0f, s_clickCounter - msg->smoothed);
}

// Eye and target are copied as they come, and CheckFrustum reports bad ones. Only the field of
// view is filtered, since ApplyView requires it to be nonzero.
void TakeCamera(const float eye[3], const float target[3], float fov) {
    memcpy(s_eye, eye, sizeof(s_eye));
    memcpy(s_target, target, sizeof(s_target));
    s_cameraTaken = true;
    // A cinematic's field of view comes from the server: one that is not
    // a positive number keeps the last good one.
    if (!(fov > 0) || !std::isfinite(fov)) {
        // Logged once per view, as the camera is taken anew with each update.
        if (!s_badFovLogged)
            LogMsg(LOG_WARNING, "Game view: field of view %f refused, %f kept", (double)fov, (double)s_fov);
        s_badFovLogged = true;
    } else {
        s_fov = fov;
    }
}

void EnterCinematic(FrameId frame) {
    // Clearing the wait lets OnCustomRender draw again. This and the hiding come before the test
    // below, so they also happen when a cut-scene is already running; setting a mask bit twice
    // changes nothing.
    s_flags &= ~GM_FLAG_WAIT_CINEMATIC;
    GmViewShowAll(frame, GM_SHOW_CINEMATIC, false);
    if (s_cinematic)
        return;
    s_cinematic = true;
    LogMsg(LOG_NOTE, "Game view: a cut-scene holds the camera");
    CALL(camSetMode, GM_CAM_MODE_CINEMATIC, true);
}

// Once for either way out: the cut-scene's end message or its update.
void LeaveCinematic(FrameId frame) {
    // Whichever way out comes second finds the flag cleared and does nothing, so the HUD and the
    // camera mode are restored once.
    if (!s_cinematic)
        return;
    s_cinematic = false;
    LogMsg(LOG_NOTE, "Game view: the cut-scene gave the camera back");
    CALL(camSetMode, GM_CAM_MODE_CINEMATIC, false);
    GmViewShowAll(frame, GM_SHOW_CINEMATIC, true);
}

// The look buttons: the right or the middle one (not both) looks around
// while held, the pointer captured.
constexpr uint32_t LOOK_MIDDLE = 1, LOOK_RIGHT = 2;

// The world takes no mouse while the world map covers it or a cut-scene
// holds the camera.
bool MouseShut() {
    return (s_flags & GM_FLAG_WORLD_MAP_OPEN) || s_cinematic;
}

uint32_t PickThroughView(FrameId frame, uint32_t filter, float x, float y);

// A left click alone on the world chooses the agent under it; every window
// that chooses one says so the same way, and the view selects it. A click
// on no agent walks there. True when an agent was chosen.
bool ClickSelect(FrameId frame, const FrameMouseMsg* m) {
    // PickThroughView calls this service without testing it, so the test has to be made here.
    if (!s_services->avPickAgent)
        return false;
    const uint32_t filter = GM_PICK_FILTER | (s_observer ? 0 : GM_PICK_FILTER_PLAYER);
    const uint32_t agent = PickThroughView(frame, filter, m->x, m->y);
    if (!agent)
        return false;
    // A double click adds its flag to the click flag. The view hears this broadcast itself, and
    // OnGameSelect does the selecting. The record is on the stack and lasts for the broadcast.
    const GmGameSelect select = {GM_SELECT_DUE_TO_CLICK | (m->doubleClick ? GM_SELECT_DBL_CLICK : 0), agent};
    FrameBroadcastMsg(GM_MSG_GAME_SELECT, (uintptr_t)&select, 0);
    return true;
}

// The map where a click on the ground does not walk.
constexpr uint32_t MAP_NO_CLICK_WALK = 467;

// Walking needs a player's view, no suppressed actions and preference 23 on. When one of these is
// missing the click does nothing.
void ClickGround(const FrameMouseMsg* m) {
    if (s_observer || (s_flags & (GM_FLAG_SUPPRESS_ACTIONS | GM_FLAG_PREF23_OFF)) ||
        Ask(s_services->mapId, 0u) == MAP_NO_CLICK_WALK)
        return;
    CALL(camNoteSelect);
    GmWalkClickGround({m->x, m->y});
}

void OnGameSelect(const GmGameSelect* select) {
    // Agent 0 means none, and leaves the present selection as it is.
    if (!select || !select->agent)
        return;
    LogMsg(LOG_NOTE, "Game view: agent %u selected (flags %#x)", select->agent, select->flags);
    CALL(selectAgent, select->agent);
    // A single click stops at selecting. A double click goes on to the agent's default action,
    // unless the sender set the no-interact flag.
    if (!(select->flags & GM_SELECT_DBL_CLICK) || (select->flags & GM_SELECT_NO_INTERACT))
        return;
    const uint32_t action = GmCoreActionGetDefault(select->agent);
    // A value at or above WORLD_ACTIONS is not an action that can be run here, and is dropped.
    if (action < WORLD_ACTIONS)
        GmCoreActionRun(action, select->agent, 0);
}

// The pointer over the world: the next hover pick looks there.
void OnMouseMove(const FrameMouseMsg* m) {
    // Coordinates that are not finite are dropped, so the stored position stays fit for the hover
    // pick.
    if (!m || !std::isfinite(m->x) || !std::isfinite(m->y))
        return;
    // Set on a real change of position only. HoverPick clears it once it has taken a new hover
    // agent.
    if (m->x != s_mousePos.x || m->y != s_mousePos.y)
        s_flags |= GM_FLAG_MOUSE_MOVED;
    s_mousePos = {m->x, m->y};
    if (m->over)
        s_flags |= GM_FLAG_MOUSE_OVER;
    else
        s_flags &= ~GM_FLAG_MOUSE_OVER;
    // A plain move means that no drag is over the view, so the hover pick goes back to its normal
    // filter.
    s_flags &= ~GM_FLAG_DRAG_OVER;
    if (!s_observer)
        GmWalkMouseMove({m->x, m->y});
}

// The walking input knows the buttons as the view numbers them: bit 0
// left, 1 middle, 2 right.
constexpr uint32_t BUTTON_BITS = 0x7;

void OnMouseDown(FrameId frame, const FrameMouseMsg* m) {
    if (!m || MouseShut())
        return;
    // Keeps the three buttons the walking input knows; higher bits are cut off.
    const uint32_t held = m->buttonState & BUTTON_BITS;
    if (m->button == 0) {
        // The value 1 is the left button alone. With the right button also down the mask is 5, and
        // the press goes to the walking input in the branch below instead of choosing an agent.
        if (held == 1 && std::isfinite(m->x) && std::isfinite(m->y)) {
            GmViewCloseNpcDialogs(frame);
            // The keys are the world's again (an edit field had them).
            FrameSetFocus(0);
            if (!ClickSelect(frame, m))
                ClickGround(m);
        } else if (held != 1 && !s_observer) {
            GmViewCloseNpcDialogs(frame);
            GmWalkPrimaryDownElsewhere();
        }
    } else {
        // Names the opposite look button, or 0 for a button that does not look. A look starts only
        // while the opposite one is up, so s_lookButton holds the one that began it.
        const uint32_t other = m->button == LOOK_RIGHT ? LOOK_MIDDLE : m->button == LOOK_MIDDLE ? LOOK_RIGHT : 0;
        if (other && !FrameIsButtonDown(other)) {
            s_lookButton = m->button;
            FrameMouseCaptureRelative(m->button);
            CALL(camSetMode, GM_CAM_MODE_MOUSE_LOOK, true);
        }
    }
    if (!s_observer)
        GmWalkSetButtons(held, true);
}

// A look begun before the world map opened or a cut-scene began still ends
// with its button, and only with that one.
void OnMouseUp(const FrameMouseMsg* m) {
    if (!m)
        return;
    // There is no test for a covered world here, so a button pressed before the map or a cut-scene
    // took over is still released in the walking input.
    if (m->button == 0 && !s_observer)
        GmWalkPrimaryUp();
    if (s_lookButton && m->button == s_lookButton) {
        s_lookButton = 0;
        CALL(camSetMode, GM_CAM_MODE_MOUSE_LOOK, false);
    }
    if (!s_observer)
        GmWalkSetButtons(m->buttonState & BUTTON_BITS, false);
}

// The analog sticks: the movement stick walks (+y the camera's forward),
// the camera stick turns the camera. While the world map or a cut-scene
// shuts the world out they read as at rest, so that nothing walks or turns
// on from a stick held when it began.
void OnAnalog(const float* sticks) {
    // Four floats: 0 and 1 are the movement stick, 2 and 3 the camera stick.
    if (!sticks)
        return;
    const bool shut = MouseShut();
    if (!s_observer)
        GmWalkSetSteer(shut ? Coord2f{0, 0} : Coord2f{sticks[0], sticks[1]});
    CALL(camSetRotateVelocity, shut ? 0.0f : sticks[2], shut ? 0.0f : sticks[3]);
}

// The cut-scene's capture takes the view's current camera; one that comes
// before the view's first frame (the arrival's, or one while a cut-scene
// that began before the view holds it) takes the game camera's.
void OnCameraQuery(const GmCameraQuery* query) {
    // The three targets are filled together or not at all.
    if (!query || !query->position || !query->target || !query->fov)
        return;
    if (!s_cameraTaken && s_services->camUpdate) {
        // A camera that never ran has no view yet: it settles on its goals
        // without time passing.
        float eye[3] = {s_eye[0], s_eye[1], s_eye[2]}, target[3] = {s_target[0], s_target[1], s_target[2]};
        float fov = s_fov;
        // Zero seconds pass, so the camera settles without moving on. TakeCamera then sets
        // s_cameraTaken, and later queries get the stored view.
        s_services->camUpdate(0.0f, eye, target, &fov);
        TakeCamera(eye, target, fov);
    }
    memcpy(query->position, s_eye, sizeof(s_eye));
    memcpy(query->target, s_target, sizeof(s_target));
    *query->fov = s_fov;
}

// The view's projection and look: the far plane, the angle and its kind as
// the view draws them.
void ApplyView(FrameId frame) {
    // A fresh level: what an earlier look composed is dropped.
    GrTransformPopPush(GR_TRANSFORM_VIEW, 1);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const Coord3f eye = {s_eye[0], s_eye[1], s_eye[2]}, target = {s_target[0], s_target[1], s_target[2]};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &UP);
    // Holds because TakeCamera lets in positive, finite values only.
    ASSERTMSG(s_fov != 0.0f, "fov != 0.0f");
    bool plain = s_cinematic || (s_services->commandLineFlag && s_services->commandLineFlag(COMMAND_LINE_NO_PROJECTION_TYPE));
    FrameSetProjection(frame, s_fov, GM_FAR_PLANE, plain ? 0 : PROJECTION_TYPE);
}

bool FrustumChanged() {
    // Compares bytes, so a camera stuck on values that are not numbers still equals itself and is
    // not checked again each frame; a plain comparison of such values would report a change every
    // time. A 0 turning into -0 counts as a change and merely costs one more check.
    return !s_checked || memcmp(s_checkedEye, s_eye, sizeof(s_eye)) || memcmp(s_checkedTarget, s_target, sizeof(s_target)) ||
           s_checkedFov != s_fov;
}

// The unit cube's corners back in the world: a camera that lost its way
// (eye on its target, looking along the up axis, points far off or not
// numbers) shows in the log.
void CheckFrustum(FrameId frame) {
    // The view is applied here as well, so OnRender calls either this or ApplyView. The values are
    // recorded before the corners are tested, which is what makes a broken view log once.
    ApplyView(frame);
    memcpy(s_checkedEye, s_eye, sizeof(s_eye));
    memcpy(s_checkedTarget, s_target, sizeof(s_target));
    s_checkedFov = s_fov;
    s_checked = true;
    // Without a usable size, as before the first layout, the shape is taken as 4:3.
    float aspect = s_size.x > 0 && s_size.y > 0 ? s_size.x / s_size.y : 4.0f / 3.0f;
    Coord3f points[8];
    GmViewFrustumCorners(s_eye, s_target, s_fov, aspect, points);
    bool bad = false;
    // Written as a negated comparison because a NaN fails it too; asking whether the value exceeds
    // the limit would let a NaN through.
    for (const Coord3f& p : points)
        for (float c : {p.x, p.y, p.z})
            bad |= !(std::fabs(c) <= GM_FRUSTUM_LIMIT);
    if (!bad)
        return;
    LogMsg(LOG_ERROR, "Invalid frustum:");
    LogMsg(LOG_ERROR, "Fov = %f", (double)s_fov);
    LogMsg(LOG_ERROR, "Position = %f, %f, %f", (double)s_eye[0], (double)s_eye[1], (double)s_eye[2]);
    LogMsg(LOG_ERROR, "Target = %f, %f, %f", (double)s_target[0], (double)s_target[1], (double)s_target[2]);
    LogMsg(LOG_ERROR, "Fov = %f", (double)s_fov);
    for (uint32_t i = 0; i < 8; ++i)
        LogMsg(LOG_ERROR, "Point %u: %f, %f, %f", i, (double)points[i].x, (double)points[i].y, (double)points[i].z);
}

// The transforms are the process's; the view leaves them as it found them.
struct TransformScope {
    TransformScope() {
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
    }
    // Popped in the reverse order of the pushes.
    ~TransformScope() {
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }
    // A copy would run the destructor a second time and pop levels it had not pushed.
    TransformScope(const TransformScope&) = delete;
    TransformScope& operator=(const TransformScope&) = delete;
};

// A click comes between frames, when the transforms are the interface's
// flat ones: its point goes back into the world through the view's own.
uint32_t PickThroughView(FrameId frame, uint32_t filter, float x, float y) {
    // Needs avPickAgent to be present. The scope ends after the pick has returned, so the pick
    // works with the view's transforms and the interface then gets its own back.
    TransformScope scope;
    ApplyView(frame);
    return s_services->avPickAgent(filter, x, y);
}

}  // namespace

// Gives the two ends of the line under a screen point, at depth 0 and depth 1. The early refusal
// leaves both outputs untouched, while a failure at the end has already written them, so they
// count only when the answer is true.
bool GmViewUnproject(float x, float y, Coord3f* nearPoint, Coord3f* farPoint) {
    if (!s_frame || !std::isfinite(x) || !std::isfinite(y))
        return false;
    TransformScope scope;
    ApplyView(s_frame);
    GrTransformUnprojectPoint(nearPoint, x, y, 0);
    GrTransformUnprojectPoint(farPoint, x, y, 1);
    return std::isfinite(nearPoint->x) && std::isfinite(nearPoint->y) && std::isfinite(nearPoint->z) &&
           std::isfinite(farPoint->x) && std::isfinite(farPoint->y) && std::isfinite(farPoint->z);
}

namespace {

void OnUpdate(FrameId frame, const FrameRenderBeginMsg* msg) {
    CALL(downloadPoll);
    // The frame's time, none where the frame brings a broken one.
    const float raw = msg ? msg->raw : 0.0f;
    const float seconds = std::isfinite(raw) && raw > 0 ? raw : 0.0f;
    // Whole milliseconds, the rest cut off: 0.0167 seconds passes as 16.
    if (s_services->textAdvance)
        s_services->textAdvance((uint32_t)(seconds * 1000.0f));
    // Asked again with each update, so a changed setting takes effect without a new view.
    uint32_t flushMs =
        s_services->configValue ? s_services->configValue("MsgQueueFlushMs", GM_DEFAULT_FLUSH_MS) : GM_DEFAULT_FLUSH_MS;
    CALL(setSendDelay, flushMs);
    // A cut-scene without its update service falls back to the game camera.
    const bool cinematic = s_cinematic && s_services->cineUpdate;
    if (cinematic || s_services->camUpdate) {
        // The services work on copies, so what they leave unwritten keeps its last value, and
        // TakeCamera can still refuse the new field of view.
        float eye[3] = {s_eye[0], s_eye[1], s_eye[2]}, target[3] = {s_target[0], s_target[1], s_target[2]};
        float fov = s_fov;
        uint32_t cineFlags = 0;
        if (cinematic) {
            cineFlags = s_services->cineUpdate(seconds, eye, target, &fov);
        } else {
            s_services->camUpdate(seconds, eye, target, &fov);
        }
        // The cut-scene's last frame still shows its camera; after an end
        // the view was not told of (the game connection went), the mode
        // ends here.
        if (cineFlags & GM_CINE_ENDED)
            LeaveCinematic(frame);
        TakeCamera(eye, target, fov);
    }
    // Checked only when the view changed: a camera stuck on a broken view
    // logs it once.
    if (FrustumChanged()) {
        TransformScope scope;
        CheckFrustum(frame);
    }
    // Comes after the camera is taken, so the agents get this update's view and not the last one.
    CALL(avSetCamera, s_eye, s_target);
    CALL(agentTextStep);
    CALL(personNotifyStep);
    if (msg && msg->renderParam) {
        // The render result the event context records and a playback checks.
        const uint32_t words[2] = {RandomGet(), 0};
        memcpy(msg->renderParam, words, sizeof(words));
    }
}

// Every fourth render: the agent under the mouse becomes the hover agent,
// and the cursor follows what kind of agent it is.
void HoverPick() {
    uint32_t agent = 0;
    if ((s_flags & GM_FLAG_MOUSE_OVER) && s_services->avPickAgent) {
        // A drag over the view picks with its own filter; a player's view adds a further bit to
        // either one.
        uint32_t filter = (s_flags & GM_FLAG_DRAG_OVER) ? GM_PICK_FILTER_DRAG : GM_PICK_FILTER;
        if (!s_observer)
            filter |= GM_PICK_FILTER_PLAYER;
        agent = s_services->avPickAgent(filter, s_mousePos.x, s_mousePos.y);
    }
    bool held = s_services->mouseButtonsHeld && s_services->mouseButtonsHeld();
    // The pick waits for a moved mouse, no interface element under it and no button held. Until
    // all three are met the moved flag stays set, so a move made during a press is acted on after
    // the release.
    if ((s_flags & GM_FLAG_MOUSE_MOVED) && !(s_flags & GM_FLAG_UI_HOVER) && !held) {
        s_flags &= ~GM_FLAG_MOUSE_MOVED;
        s_hoverAgent = agent;
        CALL(setHoverAgent, agent);
    }
    uint32_t allegiance = 0;
    int64_t viewType = -1;
    // An agent without a known type reads as 0, which stays distinct from the -1 for no agent, so
    // the cursor still changes over it.
    if (agent)
        viewType = s_services->agentViewType ? s_services->agentViewType(agent, &allegiance) : 0;
    // The cursor is set when the type changes, not at each pick.
    if (viewType == s_hoverViewType)
        return;
    s_hoverViewType = viewType;
    if (!agent)
        CALL(setCursor, 0u);
    else
        CALL(setCursor, viewType == GM_VIEW_TYPE_CHARACTER && allegiance == GM_ALLEGIANCE_HOSTILE ? GM_CURSOR_CHARACTER
                                                                                                 : GM_CURSOR_AGENT);
}

void OnRender(FrameId frame, float seconds) {
    // A broken frame time becomes 0: the scene is still drawn, but nothing moves on.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    CALL(modelAdvanceTime, seconds);
    // Holds to the end of the function, because the map, agent and reflection calls below draw
    // with the view applied here.
    TransformScope scope;
    if (FrustumChanged())
        CheckFrustum(frame);
    else
        ApplyView(frame);
    // The map culls by the device's frustum: this frame's view goes first.
    CALL(mapUpdate, seconds, s_eye, s_target);
    CALL(modelViewSet, s_eye, s_target);
    // Both lists are emptied before the services fill them, so they describe this render alone
    // when OnCustomRender reads them.
    s_picked.clear();
    s_models.clear();
    CALL(avRender, seconds, &s_picked);
    if (!s_picked.empty())
        CALL(setGlobalLightZone, (uint32_t)s_picked.size(), s_picked.data());
    if (s_cinematic) {
        // The cursor is reset once as the cut-scene takes over. With the type at -1, later renders
        // leave it alone, and the first agent picked afterwards sets it anew.
        if (s_hoverViewType >= 0)
            CALL(setCursor, 0u);
        s_hoverViewType = -1;
    } else if ((s_renderFrames & 3) == 0) {
        HoverPick();
    }
    ++s_renderFrames;
    CALL(modelViewPush);
    // The reflection pass runs either way; the flag decides whether the picked models take part in
    // it.
    if (s_flags & GM_FLAG_REFLECT_PICKED)
        CALL(mapRenderReflection, seconds, (uint32_t)s_picked.size(), s_picked.data());
    else
        CALL(mapRenderReflection, seconds, 0u, nullptr);
    CALL(modelViewPop);
    s_clearColor = 0;
    // The answer is kept as a flag because the post-processing runs from a separate message, after
    // this function has returned.
    if (s_services->mapRender && s_services->mapRender(seconds, &s_models, &s_picked, &s_clearColor))
        s_flags |= GM_FLAG_POSTPROC_INPUT;
    else
        s_flags &= ~GM_FLAG_POSTPROC_INPUT;
    CALL(endSubFrame);
}

// Message 49: the frame's scene through the post-processing, unless the
// view waits for its arrival cinematic or the world map covers it.
void OnCustomRender(FrameId frame) {
    if (s_flags & GM_FLAG_WAIT_CINEMATIC)
        return;
    // The flag is set when the map's fade-in has finished, so the scene goes on being drawn behind
    // a map that is still fading. A map that is open but hidden does not stop it either.
    if (s_flags & GM_FLAG_WORLD_MAP_OPEN) {
        FrameId map = Existing(frame, GM_CODE_WORLD_MAP);
        if (map && FrameIsShown(map))
            return;
    }
    CALL(postProcRender, (uint32_t)s_models.size(), s_models.data(), (uint32_t)s_picked.size(), s_picked.data(),
         (s_flags & GM_FLAG_POSTPROC_INPUT) != 0, s_clearColor);
}

void OnScreenEffect(const uint32_t* words) {
    if (!words || !s_services->postProcessAvailable || !s_services->postProcessAvailable())
        return;
    uint32_t kind = words[0];
    float intensity;
    // The second word holds a float's bits, so they are copied over and not converted as a number.
    memcpy(&intensity, &words[1], sizeof(intensity));
    // Kinds come from the server; there are nine presets.
    if (kind >= GM_SCREEN_EFFECT_KINDS) {
        LogMsg(LOG_WARNING, "Game view: screen effect kind %u ignored", kind);
        return;
    }
    if (!std::isfinite(intensity)) {
        LogMsg(LOG_WARNING, "Game view: screen effect intensity not finite, ignored");
        return;
    }
    // An intensity of 0 switches the effect off.
    if (intensity == 0) {
        CALL(screenEffect, nullptr);
        return;
    }
    GmScreenEffect effect = GmViewScreenEffect(kind, intensity);
    CALL(screenEffect, &effect);
}

}  // namespace

// Kind 0 scales with the intensity and the others with its square. Kind 1 at 0.5 gives v = 0.25,
// so a is 0.8 * 0.25 = 0.2 and b is 0.02 * 0.25 + 1 = 1.005. Since b is scaled about 1, a faint
// effect approaches 1 there and not 0. The fields d and e pass unscaled.
GmScreenEffect GmViewScreenEffect(uint32_t kind, float intensity) {
    ASSERTMSG(kind < GM_SCREEN_EFFECT_KINDS, "kind < GM_SCREEN_EFFECT_KINDS");
    const Preset& p = PRESETS[kind];
    float v = kind == 0 ? intensity : intensity * intensity;
    return {p.a * v, (p.b - 1) * v + 1, p.rgb, p.f * v, {p.c * v, p.d, p.e}};
}

// Keeps the pointer and makes no copy, so the caller's table has to outlive its use here. Null
// goes back to the empty table.
void GmViewSetServices(const GmViewServices* services) {
    s_services = services ? services : &s_none;
}

const GmViewServices& GmViewGetServices() {
    return *s_services;
}

int32_t GmPlaceholderProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return FrameDefProc(hdr, first, second);
}

void GmViewCreate(FrameId frame, uint32_t createParam) {
    s_frame = frame;
    CALL(iconsInit);
    CALL(chatNames, true);
    uint32_t mapKind = Ask(s_services->mapKind, GM_MAP_OUTPOST);
    // Set before ResetState and the HUD, both of which choose by it.
    s_observer = s_services->isObserver && s_services->isObserver();
    ResetState(mapKind);
    ASSERTMSG(!FrameGetChild(frame, CONTROL_PARTY_MAIN), "!FrameGetChild(frame, CONTROL_PARTY_MAIN)");
    GmViewCreateHud(frame);
    GmViewReopenDialogs(frame);
    GmStartMenuCreateIcons(frame);
    FrameApplyForm(frame, u"GmView");
    GmCustomizeTable table;
    GmViewGetCustomizeTable(frame, &table);
    // Runs after the HUD is made and the form applied, so the player's saved positions replace
    // those of the form.
    for (uint32_t i = 0; i < table.codeCount; ++i)
        GmViewCustomizeHud(frame, i);
    FrameRegisterMsg(frame, FRAME_MSG_UPDATE);
    FrameRegisterMsg(frame, FRAME_MSG_RENDER_BEGIN);
    FrameRegisterMsg(frame, FRAME_MSG_RENDER);
    FrameRegisterMsg(frame, UI_MSG_DLG_MOVED);
    FrameRegisterMsg(frame, GM_MSG_SCREEN_EFFECT);
    FrameRegisterMsg(frame, GM_MSG_CINEMATIC_START);
    FrameRegisterMsg(frame, GM_MSG_CONTROLLED_PLAYER);
    FrameRegisterMsg(frame, GM_MSG_PATH_STOPPED);
    FrameRegisterMsg(frame, GM_MSG_PREF_FLAG_CHANGED);
    FrameRegisterMsg(frame, GM_MSG_CUSTOMIZE_TABLE);
    FrameRegisterMsg(frame, GM_MSG_WINDOW_PREF_CHANGED);
    FrameRegisterMsg(frame, GM_MSG_CINEMATIC_END);
    FrameRegisterMsg(frame, GM_MSG_ANALOG);
    FrameRegisterMsg(frame, GM_MSG_CAMERA_QUERY);
    FrameRegisterMsg(frame, GM_MSG_VENDOR_WINDOW);
    FrameRegisterMsg(frame, GM_MSG_FOCUS_AGENT);
    FrameRegisterMsg(frame, GM_MSG_AGENT_REMOVED);
    FrameRegisterMsg(frame, GM_MSG_GAME_SELECT);
    FrameRegisterMsg(frame, GM_MSG_GAME_MASTER_CHANGED);
    FrameRegisterMsg(frame, FRAME_MSG_KEY_REMAP_CHANGED);
    FrameRegisterMsg(frame, INV_MSG_EQUIP);
    FrameRegisterMsg(frame, INV_MSG_MOVE);
    FrameRegisterMsg(frame, GM_MSG_OPEN_STORAGE);
    FrameRegisterMsg(frame, GM_MSG_OPEN_DYE);
    // The skill lists' group states follow the party's attributes.
    SkillListContextAttachView(frame);
    FrameRegisterMsg(frame, GM_SKBAR_UI_ACTIONS_SUPPRESSED);
    FrameRegisterMsg(frame, GM_SKBAR_UI_OPEN_DECK_BUILDER);
    GmViewRegisterSkillDialogs(frame);
    for (uint32_t msg : {GM_MSG_ITEM_ICON_REMOVED, GM_MSG_ITEM_ICON_DELETED, GM_MSG_ITEM_ICON_CHANGED,
                         GM_MSG_ITEM_ICON_FILES})
        FrameRegisterMsg(frame, msg);
    // The look buttons and the wheel move the camera.
    FrameSetMouseFlags(frame, FRAME_MOUSE_BUTTON1 | FRAME_MOUSE_BUTTON2 | FRAME_MOUSE_WHEEL, 0);
    // Start-menu items and icons dropped on the world are placed there.
    FrameSetMouseFlags(frame, FRAME_MOUSE_DROP, 0);
    GmViewRegisterKeys(frame);
    if (createParam & 1) {
        // Keeps the scene and the HUD away until the arrival cut-scene starts; EnterCinematic ends
        // the wait. The effects frame made here carries 0x1000 more in its styles than the one in
        // the other branch (4224 against 128).
        s_flags |= GM_FLAG_WAIT_CINEMATIC | GM_FLAG_ARRIVAL;
        GmViewShowAll(frame, GM_SHOW_CINEMATIC, false);
        FrameId effects = FrameCreate(frame, 4224, CODE_CINEMATIC, GmPlaceholderProc, nullptr, nullptr);
        FrameSetLayer(effects, 5);
    } else {
        s_flags &= ~GM_FLAG_ARRIVAL;
        s_flags |= GM_FLAG_MATCH_SHOWN;
        FrameId effects = FrameCreate(frame, 128, CODE_CINEMATIC, GmPlaceholderProc, nullptr, nullptr);
        FrameSetLayer(effects, 5);
    }
    // The cut-scene's effects lie over the whole world and take none of its
    // mouse: the clicks and the pointer go through to the view.
    FrameSetMouseFlags(FrameGetChild(frame, CODE_CINEMATIC), 0, ~0u);
    // The two agent highlights the player left on.
    if (PrefFlag(GM_PREF_HIGHLIGHT_FIRST))
        s_flags |= GM_FLAG_HIGHLIGHT_FIRST;
    if (PrefFlag(GM_PREF_HIGHLIGHT_SECOND))
        s_flags |= GM_FLAG_HIGHLIGHT_SECOND;
    // The HUD (the chat window among it) is up: the held whispers show.
    CALL(chatWhispers, true);
    // A cut-scene begun before the view (its start message went to no
    // view) would otherwise never be moved on nor end.
    if (Ask(s_services->cinePlaying, false))
        EnterCinematic(frame);
}

void GmViewCreateHud(FrameId frame) {
    uint32_t mapKind = Ask(s_services->mapKind, GM_MAP_OUTPOST);
    for (const HudRow& row : HUD) {
        // Rows marked BOTH pass either test.
        if ((row.who == PLAYER && s_observer) || (row.who == OBSERVER && !s_observer))
            continue;
        uint32_t styles = row.styles;
        if (row.code == CODE_SKILL_BAR && mapKind == GM_MAP_OUTPOST)
            styles = SKILL_BAR_OUTPOST_STYLES;
        if (row.code == CODE_WEAPON_BAR && mapKind == GM_MAP_GAME &&
            Ask(s_services->mapCategory, 0u) == WEAPON_BAR_NO_CATEGORY)
            continue;
        // The district control needs an outpost, and a service that says there is a district.
        if (row.code == CODE_DISTRICT &&
            !(mapKind == GM_MAP_OUTPOST && s_services->hasDistrict && s_services->hasDistrict()))
            continue;
        if (row.code == CODE_PERF && !(s_services->commandLineFlag && s_services->commandLineFlag(COMMAND_LINE_PERF)))
            continue;
        CreateHudChild(frame, row, styles);
        if (row.code == CODE_SKILL_BAR)
            SkillBarSetAgent(frame);
        if (row.code == CODE_TRADE) {
            // A hold apart from the show mask. GmViewSetShowMask tests it as well, so customizing
            // the HUD or ending a cut-scene does not bring the button out.
            s_tradeButtonHidden |= 1;
            if (FrameId trade = Existing(frame, CODE_TRADE))
                FrameShow(trade, 0);
        }
    }
}

// The table points into this file's static arrays, so the caller must not change or free what it
// points to. Which set it gets depends on s_observer, which has to be set by then.
void GmViewGetCustomizeTable(FrameId frame, GmCustomizeTable* out) {
    ASSERTMSG(out, "out");
    if (s_observer)
        *out = {frame, 9, OBSERVER_CODES, OBSERVER_ALWAYS, OBSERVER_PREFS, CONTROL_DIRECTLY_MAPPED_TERM + 1};
    else
        *out = {frame, 26, PLAYER_CODES, PLAYER_ALWAYS, PLAYER_PREFS, CONTROL_DIRECTLY_MAPPED_TERM + 1};
}

// Bit 0 of the record's flags is visibility and is left to the caller; bits 1 to 5 are anchors.
// Flags 0xD mean visible, anchored left and top. A result without anchors means no saved position,
// and callers then leave the frame where it is.
FramePosition GmViewWindowToPosition(const GmWindowPref& record) {
    uint32_t anchors = 0;
    if (record.flags & 0x2)
        anchors |= FRAME_ANCHOR_DEFAULT;
    if (record.flags & 0x4)
        anchors |= FRAME_ANCHOR_LEFT;
    if (record.flags & 0x8)
        anchors |= FRAME_ANCHOR_TOP;
    if (record.flags & 0x10)
        anchors |= FRAME_ANCHOR_RIGHT;
    if (record.flags & 0x20)
        anchors |= FRAME_ANCHOR_BOTTOM;
    // The record keeps left, top, right, bottom; a position left, bottom,
    // right, top.
    return {anchors, record.left, record.bottom, record.right, record.top};
}

// The inverse of GmViewWindowToPosition, with the visible bit added: left and top anchors with
// visible true give 0xD again. The two must keep the same bits and the same swap of top and
// bottom.
GmWindowPref GmViewPositionToWindow(const FramePosition& p, bool visible) {
    uint32_t flags = visible ? 1 : 0;
    if (p.anchors & FRAME_ANCHOR_DEFAULT)
        flags |= 0x2;
    if (p.anchors & FRAME_ANCHOR_LEFT)
        flags |= 0x4;
    if (p.anchors & FRAME_ANCHOR_TOP)
        flags |= 0x8;
    if (p.anchors & FRAME_ANCHOR_RIGHT)
        flags |= 0x10;
    if (p.anchors & FRAME_ANCHOR_BOTTOM)
        flags |= 0x20;
    return {flags, p.left, p.top, p.right, p.bottom};
}

// Without a preference service the record stays zero: the position is left alone, and the control
// is hidden unless its table entry marks it as shown regardless.
void GmViewCustomizeHud(FrameId frame, uint32_t customizeIndex) {
    GmCustomizeTable table;
    GmViewGetCustomizeTable(frame, &table);
    ASSERTMSG(customizeIndex < table.codeCount, "customizeIndex < create.codeCount");
    int32_t code = table.codes[customizeIndex];
    GmWindowPref record = {};
    if (s_services->getWindowPref)
        s_services->getWindowPref(table.prefs[customizeIndex], &record);
    if (FrameId child = Existing(frame, code)) {
        FramePosition position = GmViewWindowToPosition(record);
        if (position.anchors)
            FrameSetAnchors(child, &position);
    }
    GmViewSetShowMask(frame, code, table.alwaysShown[customizeIndex] || (record.flags & 1), GM_SHOW_CUSTOMIZE);
}

// Turns one reason for hiding on or off and then shows the child if none is left. A control hidden
// both by the player and by a cut-scene has two bits set, and stays hidden when the cut-scene
// clears its own. The mask is kept even while no child exists.
void GmViewSetShowMask(FrameId frame, int32_t controlCode, bool show, uint32_t showType) {
    ASSERTMSG(controlCode >= 0 && controlCode < CONTROL_DIRECTLY_MAPPED_TERM,
              "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
    ASSERTMSG(showType < SHOW_TYPES, "showType < SHOW_TYPES");
    uint8_t bit = (uint8_t)(1u << showType);
    if (show)
        s_showMask[controlCode] &= (uint8_t)~bit;
    else
        s_showMask[controlCode] |= bit;
    if (FrameId child = Existing(frame, controlCode))
        FrameShow(child, s_showMask[controlCode] == 0 && !(controlCode == CODE_TRADE && (s_tradeButtonHidden & 1)));
}

uint8_t GmViewGetShowMask(int32_t controlCode) {
    // A code out of range reads as 0, the same as a control that nothing hides.
    return controlCode >= 0 && controlCode < CONTROL_DIRECTLY_MAPPED_TERM ? s_showMask[controlCode] : 0;
}

void GmViewShowAll(FrameId frame, uint32_t showType, bool show) {
    int32_t first, last;
    if (showType == GM_SHOW_CINEMATIC) {
        // The two ranges differ at both ends. Perf, code 7, lies below both and so stays visible.
        // Codes in a range that have no child still get their mask bit.
        first = 10;
        last = 133;
    } else if (showType == GM_SHOW_WORLD_MAP) {
        first = 11;
        last = 131;
    } else {
        FATAL("No valid case for switch variable 'showType'");
    }
    for (int32_t code = first; code <= last; ++code)
        GmViewSetShowMask(frame, code, show, showType);
    if (s_observer) {
        // Every extra party window shares the code; each follows the party
        // frame's mask.
        bool party = GmViewGetShowMask(CONTROL_PARTY_MAIN) == 0;
        for (FrameId child = FrameGetRelative(frame, FRAME_RELATION_CHILD_FIRST, 0); child;
             child = FrameGetRelative(frame, FRAME_RELATION_CHILD_NEXT, child))
            if (FrameGetCode(child) == CONTROL_PARTY_SPAWNED)
                FrameShow(child, party);
    }
}

void GmViewGetSize(Coord2f* out) {
    *out = s_size;
}

uint32_t GmViewGetFlags() {
    return s_flags;
}

uint32_t GmViewGetLastNpcAgent() {
    return s_lastNpcAgent;
}

void GmViewSetLastNpcAgent(uint32_t agent) {
    s_lastNpcAgent = agent;
}

uint32_t GmViewGetLastTradePromptTime() {
    return s_lastTradePromptTime;
}

void GmViewNoteTradePrompt() {
    s_lastTradePromptTime = TimeGet();
    s_tradePrompted = true;
}

// The time set at creation is no prompt: a drop just after entering a map
// does not ask about a trade.
bool GmViewTradePromptedWithin(uint32_t ms) {
    // The signed difference survives the clock wrapping: with the prompt at 0xFFFFFFF0 and the
    // clock now at 5, the difference is 21.
    return s_tradePrompted && (int32_t)(TimeGet() - s_lastTradePromptTime) < (int32_t)ms;
}

// The bits of the index choose the corner: bit 0 the side, bit 1 up or down, bit 2 near or far, so
// corner 5 is far, positive side, lower. The near plane is taken as 1/1024 of the far one. An eye
// on its target, or a look along the up axis, divides by a length of 0 and gives values that are
// not finite, which CheckFrustum reports.
void GmViewFrustumCorners(const float eye[3], const float target[3], float fov, float aspect, Coord3f out[8]) {
    auto normalized = [](Coord3f v) {
        float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return Coord3f{v.x / length, v.y / length, v.z / length};
    };
    auto cross = [](const Coord3f& a, const Coord3f& b) {
        return Coord3f{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const Coord3f f = normalized({target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]});
    const Coord3f side = normalized(cross(UP, f));
    const Coord3f up = cross(f, side);
    const float tangent = std::tan(fov / 2);
    for (uint32_t i = 0; i < 8; ++i) {
        float depth = (i & 4) ? GM_FAR_PLANE : GM_FAR_PLANE / 1024.0f;
        // Half the height at a depth is the depth times the tangent of half the angle; the width
        // is that times the aspect.
        float x = ((i & 1) ? 1.0f : -1.0f) * depth * tangent * aspect;
        float y = ((i & 2) ? 1.0f : -1.0f) * depth * tangent;
        out[i] = {eye[0] + f.x * depth + side.x * x + up.x * y, eye[1] + f.y * depth + side.y * x + up.y * y,
                  eye[2] + f.z * depth + side.z * x + up.z * y};
    }
}

Coord2f GmViewGetMouse() {
    return s_mousePos;
}

void GmViewSetMouse(float x, float y, bool over) {
    s_mousePos = {x, y};
    // Sets the moved flag even if the position is the same, so the next hover pick may take a new
    // agent.
    if (over)
        s_flags |= GM_FLAG_MOUSE_OVER | GM_FLAG_MOUSE_MOVED;
    else
        s_flags &= ~GM_FLAG_MOUSE_OVER;
}

void GmViewGetCamera(float eye[3], float target[3]) {
    memcpy(eye, s_eye, sizeof(s_eye));
    memcpy(target, s_target, sizeof(s_target));
}

float GmViewGetFov() {
    return s_fov;
}

bool GmViewIsCinematic() {
    return s_cinematic;
}

void GmViewChangeFlags(uint32_t set, uint32_t clear) {
    // Clears first and sets afterwards, so a bit given in both ends up set.
    s_flags = (s_flags & ~clear) | set;
}

bool GmViewIsObserver() {
    return s_observer;
}

uint32_t GmViewGetClickCounter() {
    // The fraction is cut off: a count drained to 2.7 reads as 2.
    return (uint32_t)s_clickCounter;
}

bool GmViewDestroyChild(FrameId frame, int32_t code) {
    FrameId child = Existing(frame, code);
    if (child)
        FrameDestroy(child);
    return child != 0;
}

void GmViewDestroyChildren(FrameId frame, int32_t code) {
    // Ends because Existing passes over a child already being destroyed, so each round finds
    // another child with the code or none.
    while (GmViewDestroyChild(frame, code)) {
    }
}

void GmViewApplyWindowPref(FrameId frame, bool keepWidth, bool keepHeight, uint32_t pref) {
    GmWindowPref record = {};
    if (s_services->getWindowPref)
        s_services->getWindowPref(pref, &record);
    Coord2f formSize = {0, 0};
    // The size is read before the anchors are set, since the saved anchors can change it. A false
    // keepWidth or keepHeight then puts the form's own measure back, so just the place is taken
    // from the record.
    FrameGetLayout(frame, nullptr, &formSize, nullptr, nullptr);
    FramePosition position = GmViewWindowToPosition(record);
    if (!position.anchors)
        return;
    FrameSetAnchors(frame, &position);
    if (!keepWidth && formSize.x > 0)
        FrameSetWidth(frame, formSize.x);
    if (!keepHeight && formSize.y > 0)
        FrameSetHeight(frame, formSize.y);
}

void GmViewSaveWindowPref(FrameId frame, uint32_t pref) {
    FramePosition position = {};
    FrameGetPosition(frame, &position);
    // The window is saved as visible, whatever its state.
    GmWindowPref record = GmViewPositionToWindow(position, true);
    CALL(setWindowPref, pref, &record);
}

// Maps an agent to a child code in its range: a range beginning at 200 puts agent 7 at 207. The
// bound keeps a large id from running into the codes of the next range, and 0 tells the caller
// that there is no code.
int32_t GmViewAgentCode(int32_t rangeBegin, uint32_t agent) {
    if (agent >= GM_RANGE_SIZE) {
        LogMsg(LOG_WARNING, "Game view: agent %u beyond the child range, dropped", agent);
        return 0;
    }
    return rangeBegin + (int32_t)agent;
}

void GmViewOnAgentAction(FrameId frame, uint32_t action, uint32_t rowType, uint32_t rowFlags) {
    // Counts only action 0 on row types 7 and 11 without the flag 0x40000.
    if (action != 0 || (rowType != 7 && rowType != 11) || (rowFlags & 0x40000))
        return;
    s_clickCounter += 1;
    if (s_clickCounter < GM_OUTPOST_CLICKS)
        return;
    // Starts over, so the next hint needs a full run of clicks again.
    s_clickCounter = 0;
    if (GmViewGetShowMask(CODE_HINT) & (1u << GM_SHOW_CUSTOMIZE))
        return;
    struct Hint {
        uint32_t kind, text, unused, ms, icon;
    } hint = {0x10000000, 2243, 0, 15000, 18};
    (void)frame;
    FrameBroadcastMsg(GM_MSG_HINT, (uintptr_t)&hint, 0);
}

// Opening and closing both begin by reading the map's state from its user data, so repeated calls
// are harmless. A map that is still fading out is used again and not created a second time.
void GmViewShowWorldMap(FrameId frame, bool open) {
    FrameId map = Existing(frame, GM_CODE_WORLD_MAP);
    uint32_t state = map ? FrameGetUserData(map) : WORLD_MAP_CLOSING;
    if (open) {
        if (map && state != WORLD_MAP_CLOSING)
            return;
        bool created = !map;
        // Until the world map is built, a stand-in over the whole view would
        // only black the scene out while it hides the HUD: the view stays.
        if (created && !s_services->worldMapProc) {
            LogMsg(LOG_NOTE, "Game view: the world map (F12) is not built yet; the view stays as it is");
            return;
        }
        if (created) {
            map = FrameCreate(frame, 160, GM_CODE_WORLD_MAP, s_services->worldMapProc, nullptr, nullptr);
            if (!map)
                return;
            FrameSetOpacity(map, 0);
            // Honors a mask set while the map did not exist.
            if (s_showMask[GM_CODE_WORLD_MAP])
                FrameShow(map, 0);
        }
        FrameSetUserData(map, WORLD_MAP_OPENING);
        FrameFadeOpacity(map, 0, 1, GM_WORLD_MAP_FADE, 0);
        // Runs as long as the fade. The HUD is hidden and the open flag set when it fires, so the
        // scene stays in place until the map covers it.
        FrameSetTimer(frame, TIMER_WORLD_MAP, GM_WORLD_MAP_FADE);
        FrameSendMsg(map, 70, 1, 0);
        return;
    }
    if (!map || state == WORLD_MAP_CLOSING)
        return;
    // A timer left running would mark the closing map as open and hide the HUD with nothing to
    // bring it back.
    if (state == WORLD_MAP_OPENING)
        FrameKillTimer(frame, TIMER_WORLD_MAP);
    // The HUD was hidden only if the map got as far as open, so only then is it shown again.
    if (state == WORLD_MAP_OPEN) {
        s_flags &= ~GM_FLAG_WORLD_MAP_OPEN;
        GmViewShowAll(frame, GM_SHOW_WORLD_MAP, true);
    }
    FrameSendMsg(map, 70, 0, 0);
    FrameSetUserData(map, WORLD_MAP_CLOSING);
    // The fade destroys the frame at its end, so nothing here does so later.
    FrameFadeOpacity(map, 1, 0, GM_WORLD_MAP_FADE, FRAME_FADE_DESTROY);
}

void GmViewToggleWorldMap(FrameId frame) {
    FrameId map = Existing(frame, GM_CODE_WORLD_MAP);
    uint32_t state = map ? FrameGetUserData(map) : WORLD_MAP_CLOSING;
    // Closes a map that is opening or open, and opens one that is closing or absent.
    GmViewShowWorldMap(frame, state == WORLD_MAP_CLOSING);
}

// A branch that returns 0 ends the message here, and one that breaks goes on to FrameDefProc.
// Creation, destruction, layout and render begin do their work and then take the default handling
// too.
int32_t GmViewProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_QUERY: {
            const auto* query = reinterpret_cast<const FrameClassQuery*>(first);
            if (query && query->styles)
                *query->styles |= 0x40;
            return 0;
        }
        case FRAME_MSG_CREATE:
            // The argument points to a slot with the create parameter, and the number is stored in
            // the pointer itself.
            OnCreate(id, first ? (uint32_t)(uintptr_t)*reinterpret_cast<void* const*>(first) : 0);
            break;
        case FRAME_MSG_DESTROY: OnDestroy(); break;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (m)
                OnSize(id, m->width, m->height);
            break;
        }
        case FRAME_MSG_RENDER_BEGIN: OnUpdate(id, reinterpret_cast<const FrameRenderBeginMsg*>(first)); break;
        case FRAME_MSG_RENDER:
            OnRender(id, first ? *reinterpret_cast<const float*>(first) : 0.0f);
            return 0;
        case FRAME_MSG_CUSTOM_RENDER: OnCustomRender(id); return 0;
        case FRAME_MSG_UPDATE: OnFrameTime(reinterpret_cast<const FrameUpdateMsg*>(first)); return 0;
        case UI_MSG_DLG_MOVED: {
            const auto* moved = reinterpret_cast<const UiDlgMoved*>(first);
            if (moved)
                GmViewOnDialogMoved(id, moved->frameId);
            return 0;
        }
        case FRAME_MSG_TIMER: {
            const auto* timer = reinterpret_cast<const FrameTimerMsg*>(first);
            if (timer && timer->key == TIMER_WORLD_MAP) {
                FrameId map = Existing(id, GM_CODE_WORLD_MAP);
                // Closing an opening map stops this timer, so the map is expected to exist when it
                // fires.
                ASSERTMSG(map, "worldMapFrameId");
                FrameSetUserData(map, WORLD_MAP_OPEN);
                s_flags |= GM_FLAG_WORLD_MAP_OPEN;
                GmViewShowAll(id, GM_SHOW_WORLD_MAP, false);
            }
            return 0;
        }
        case GM_MSG_VENDOR_WINDOW: GmViewOnVendorWindow(id, reinterpret_cast<const uintptr_t*>(first)); return 0;
        case GM_MSG_SCREEN_EFFECT: OnScreenEffect(reinterpret_cast<const uint32_t*>(first)); return 0;
        case GM_MSG_CINEMATIC_START:
            // Stopped first, so the character does not run on while the cut-scene hides the
            // controls.
            GmWalkStopAutoRun();
            EnterCinematic(id);
            return 0;
        case GM_MSG_CINEMATIC_END: LeaveCinematic(id); return 0;
        case GM_MSG_CAMERA_QUERY: OnCameraQuery(reinterpret_cast<const GmCameraQuery*>(first)); return 0;
        case GM_MSG_FOCUS_AGENT: CALL(camSetAgent, (uint32_t)first); return 0;
        case GM_MSG_AGENT_REMOVED: CALL(camOnAgentRemoved, (uint32_t)first); return 0;
        case FRAME_MSG_MOUSE_DOWN: OnMouseDown(id, reinterpret_cast<const FrameMouseMsg*>(first)); return 0;
        case FRAME_MSG_MOUSE_UP: OnMouseUp(reinterpret_cast<const FrameMouseMsg*>(first)); return 0;
        case FRAME_MSG_MOUSE_MOVE: OnMouseMove(reinterpret_cast<const FrameMouseMsg*>(first)); return 0;
        case GM_MSG_ANALOG: OnAnalog(reinterpret_cast<const float*>(first)); return 0;
        case GM_MSG_CONTROLLED_PLAYER:
            // An observer controls no one, so the walking input and the skill bar stay as they
            // are.
            if (!s_observer) {
                CALL(walkSetPlayer, (uint32_t)first);
                SkillBarSetAgent(id);
            }
            return 0;
        case GM_SKBAR_UI_ACTIONS_SUPPRESSED:
            // A question asked by message: the argument is where the answer goes.
            if (first)
                *reinterpret_cast<uint32_t*>(first) = (s_flags & GM_FLAG_SUPPRESS_ACTIONS) ? 1 : 0;
            return 0;
        case GM_SKBAR_UI_OPEN_DECK_BUILDER: {
            const uint32_t agent = (uint32_t)first;
            GmViewToggleDialog(id, GM_DIALOG_DECK_BUILDER, &agent);
            return 0;
        }
        case GM_MSG_CUSTOMIZE_TABLE:
            if (first)
                GmViewGetCustomizeTable(id, reinterpret_cast<GmCustomizeTable*>(first));
            return 0;
        case GM_MSG_WINDOW_PREF_CHANGED: {
            if (!first)
                return 0;
            const uint32_t pref = *reinterpret_cast<const uint32_t*>(first);
            GmCustomizeTable table;
            GmViewGetCustomizeTable(id, &table);
            for (uint32_t i = table.codeCount; i-- > 0;) {
                // The preference numbers within a table differ, so at most one control matches,
                // and the search ends there. A preference of the other view or of a dialog matches
                // none.
                if (table.prefs[i] == pref) {
                    GmViewCustomizeHud(id, i);
                    break;
                }
            }
            return 0;
        }
        case GM_MSG_PREF_FLAG_CHANGED: {
            const auto* notice = reinterpret_cast<const GmPrefFlagNotice*>(first);
            if (notice && notice->flag == GM_PREF_DOUBLE_TAP)
                CALL(walkSetDoubleTap, notice->value != 0);
            return 0;
        }
        case GM_MSG_PATH_STOPPED:
            if (!s_observer)
                GmWalkStopKeys();
            return 0;
        case GM_MSG_GAME_SELECT: OnGameSelect(reinterpret_cast<const GmGameSelect*>(first)); return 0;
        case GM_MSG_OPEN_STORAGE:
            // Reopened with the new record, as the keeper sends it.
            if (first)
                GmViewShowDialog(id, GM_DIALOG_ACCOUNT, true, reinterpret_cast<const void*>(first));
            return 0;
        case GM_MSG_OPEN_DYE:
            // A new pair replaces a dialog already open.
            if (first)
                GmViewShowDialog(id, GM_DIALOG_DYE, true, reinterpret_cast<const void*>(first));
            return 0;
        case GM_MSG_GAME_MASTER_CHANGED: GmViewOnGameMasterChanged(id); return 0;
        case SKILL_LIST_CONTEXT_UI_ATTRIBUTE_REMOVED:
        case SKILL_LIST_CONTEXT_UI_ATTRIBUTE_CHANGED:
        case SKILL_LIST_CONTEXT_UI_HERO_JOINED: SkillListContextOnUiMessage(hdr->msgId, first); return 0;
        case FRAME_MSG_KEY_REMAP_CHANGED: GmViewRefreshDialogTitles(id); return 0;
        case FRAME_MSG_NOTIFY_PARENT:
            // The handlers are tried in turn, and the first that claims the notice ends it.
            if (GmViewStartMenuNotify(id, reinterpret_cast<const FrameNotifyRec*>(first)) ||
                GmViewDropNotify(id, reinterpret_cast<const FrameNotifyRec*>(first)))
                return 0;
            if (GmViewInventoryNotify(id, reinterpret_cast<const FrameNotifyRec*>(first)))
                return 0;
            break;
        case FRAME_MSG_DRAG_OVER: GmViewDragOver(reinterpret_cast<const FrameDragTargetMsg*>(first)); return 0;
        case FRAME_MSG_DROP: GmViewDrop(id, reinterpret_cast<const FrameDragTargetMsg*>(first)); return 0;
        case INV_MSG_EQUIP:
        case INV_MSG_MOVE: GmViewOnInventoryRequest(id, hdr->msgId, reinterpret_cast<const uint32_t*>(first)); return 0;
        case FRAME_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const FrameKeyMsg*>(first);
            // A key the view does not use goes on to the default handling.
            if (key && GmViewKeyDown(id, *key))
                return 0;
            break;
        }
        case FRAME_MSG_KEY_UP: {
            if (const auto* key = reinterpret_cast<const FrameKeyUpMsg*>(first))
                GmViewKeyUp(id, *key);
            return 0;
        }
        case FRAME_MSG_MOUSE_MOTION: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            if (m && !MouseShut())
                CALL(camRotate, m->buttonState, m->x, m->y);
            return 0;
        }
        case FRAME_MSG_MOUSE_WHEEL: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            // The button field carries the wheel's delta here. The signed cast keeps its
            // direction: 120 gives 1 and -120, stored unsigned, gives -1.
            if (m && !MouseShut())
                CALL(camZoom, (float)(int32_t)m->button / 120.0f);
            return 0;
        }
        case GM_MSG_ITEM_ICON_REMOVED:
            // This message has the item in its second word, while the three below have it in the
            // first.
            if (const auto* words = reinterpret_cast<const uint32_t*>(first))
                CALL(iconsFreeItem, words[1]);
            return 0;
        case GM_MSG_ITEM_ICON_DELETED:
        case GM_MSG_ITEM_ICON_CHANGED:
        case GM_MSG_ITEM_ICON_FILES:
            if (const auto* words = reinterpret_cast<const uint32_t*>(first))
                CALL(iconsFreeItem, words[0]);
            return 0;
        default:
            // Messages not handled above get a last try with the skill dialogs before the default
            // handling.
            if (GmViewOnSkillDialogMsg(id, hdr->msgId, first))
                return 0;
            break;
    }
    return FrameDefProc(hdr, first, second);
}
