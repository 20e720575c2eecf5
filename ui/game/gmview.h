// The game view "GmView": the game frame's child 6 and the root of all the
// player sees while in a map - the HUD frames, the floating dialogs, the
// party frame and the agent-bound texts. It keeps the show masks that hide
// HUD frames for a reason (the player, a cinematic, the full-screen world
// map, the HUD customisation) and the table of floating dialogs.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmodel.h"

constexpr int32_t CONTROL_DIRECTLY_MAPPED_TERM = 134;
constexpr int32_t CONTROL_PARTY_MAIN = 89;
constexpr int32_t CONTROL_PARTY_SPAWNED = 134;
constexpr int32_t CONTROL_DIALOG_FIRST = 18;
constexpr uint32_t SHOW_TYPES = 4;
enum GmShowType : uint32_t {
    GM_SHOW_PLAYER = 0,
    GM_SHOW_CINEMATIC = 1,
    GM_SHOW_WORLD_MAP = 2,
    GM_SHOW_CUSTOMIZE = 3,
};

// Agent-bound child ranges: range start + agent, agents below 0x1000000.
constexpr int32_t GM_RANGE_AGENT_TEXT = 0x1000000;
constexpr int32_t GM_RANGE_MONOLOGUE = 0x2000000;
constexpr int32_t GM_RANGE_AGENT_FRAME = 0x3000000;
constexpr int32_t GM_RANGE_PARTY_TEXT = 0x4000000;
constexpr uint32_t GM_RANGE_SIZE = 0x1000000;

// View flags (s_flags).
constexpr uint32_t GM_FLAG_MOUSE_MOVED = 0x1;
constexpr uint32_t GM_FLAG_UI_HOVER = 0x2;
constexpr uint32_t GM_FLAG_MATCH_SHOWN = 0x10;
constexpr uint32_t GM_FLAG_ARRIVAL = 0x20;
constexpr uint32_t GM_FLAG_NO_LABELS = 0x40;
constexpr uint32_t GM_FLAG_NO_SINGLE_CLICK = 0x80;
constexpr uint32_t GM_FLAG_MOUSE_OVER = 0x100;
constexpr uint32_t GM_FLAG_DRAG_OVER = 0x200;
constexpr uint32_t GM_FLAG_PREF23_OFF = 0x400;
constexpr uint32_t GM_FLAG_REFLECT_PICKED = 0x800;
constexpr uint32_t GM_FLAG_POSTPROC_INPUT = 0x1000;
constexpr uint32_t GM_FLAG_HIGHLIGHT_FIRST = 0x4000;
constexpr uint32_t GM_FLAG_HIGHLIGHT_SECOND = 0x8000;
constexpr uint32_t GM_FLAG_WAIT_CINEMATIC = 0x40000;
// Preference flags of the two highlights.
constexpr uint32_t GM_PREF_HIGHLIGHT_FIRST = 89;
constexpr uint32_t GM_PREF_HIGHLIGHT_SECOND = 90;

// Broadcasts the view takes.
constexpr uint32_t GM_MSG_SCREEN_EFFECT = 0x10000034;
constexpr uint32_t GM_MSG_HINT = 0x100000DF;
constexpr uint32_t GM_MSG_CINEMATIC_START = 0x10000075;
constexpr uint32_t GM_MSG_CINEMATIC_END = 0x10000079;
// The character client: a character became the one the player controls
// (first: its player id); the controlled character's movement was cleared.
constexpr uint32_t GM_MSG_CONTROLLED_PLAYER = 0x10000021;
constexpr uint32_t GM_MSG_PATH_STOPPED = 0x1000004f;
// The analog sticks (first: four floats): the movement stick's x and y
// (+y the camera's forward), then the camera stick's.
constexpr uint32_t GM_MSG_ANALOG = FRAME_MSG_ANALOG;
// A preference flag changed (first: {flag, value}); the walking input's
// double tap follows flag 66.
constexpr uint32_t GM_MSG_PREF_FLAG_CHANGED = 0x1000013F;
struct GmPrefFlagNotice {
    uint32_t flag;
    uint32_t value;
};
constexpr uint32_t GM_PREF_DOUBLE_TAP = 66;
// The agent view's broadcasts: an agent removed, the focus agent changed
// (first: the agent).
constexpr uint32_t GM_MSG_AGENT_REMOVED = 0x10000008;
constexpr uint32_t GM_MSG_FOCUS_AGENT = 0x10000022;
// A cut-scene asks for the view's camera: the view writes its eye, target
// and field of view where the record points.
constexpr uint32_t GM_MSG_CAMERA_QUERY = 0x1000006e;
struct GmCameraQuery {
    float* position;
    float* target;
    float* fov;
};
// The game camera's mode that a cut-scene holds.
constexpr uint32_t GM_CAM_MODE_CINEMATIC = 0;
// ... and the one a held look button sets.
constexpr uint32_t GM_CAM_MODE_MOUSE_LOOK = 5;
// cineUpdate's result: the cut-scene ended in this call.
constexpr uint32_t GM_CINE_ENDED = 0x1;

// Map kinds.
constexpr uint32_t GM_MAP_OUTPOST = 0;
constexpr uint32_t GM_MAP_GAME = 1;

constexpr uint32_t GM_DEFAULT_FLUSH_MS = 16;
constexpr uint32_t GM_TRADE_PROMPT_DELAY_MS = 7500;
constexpr uint32_t GM_OUTPOST_CLICKS = 5;
constexpr uint32_t GM_SCREEN_EFFECT_KINDS = 9;

// A window preference: flags (bit 0 visible, bits 1-5 anchors) and the
// margins left, top, right, bottom.
struct GmWindowPref {
    uint32_t flags;
    float left, top, right, bottom;
};

// A screen effect preset at an intensity (null to the service: fade out).
struct GmScreenEffect {
    float rangeLow, rangeHigh;
    uint32_t tintRgb;
    float tintFactor;
    float pulse[3];
};
// The effect of preset `kind` (below GM_SCREEN_EFFECT_KINDS) at a non-zero
// intensity.
GmScreenEffect GmViewScreenEffect(uint32_t kind, float intensity);

// What the view asks of the game's modules and of the later HUD, camera and
// walking code; the program installs the real ones (ui/game/default), tests
// the recording fake (ui/game/fake). Null entries are skipped; a null
// procedure stands in with GmPlaceholderProc.
struct GmViewServices {
    uint32_t (*mapId)();
    uint32_t (*mapKind)();
    uint32_t (*mapFlags)();
    uint32_t (*mapCategory)();
    bool (*isObserver)();
    bool (*hasDistrict)();
    bool (*prefFlag)(uint32_t flag);
    void (*prefSetFlag)(uint32_t flag, uint32_t value);
    void (*getWindowPref)(uint32_t pref, GmWindowPref* out);
    void (*setWindowPref)(uint32_t pref, const GmWindowPref* record);
    void (*setWindowVisible)(uint32_t pref, bool visible);
    bool (*startMenuItemEnabled)(uint32_t item);
    bool (*commandLineFlag)(uint32_t flag);
    uint32_t (*configValue)(const char* name, uint32_t defaultValue);
    void (*setSendDelay)(uint32_t ms);
    // Camera and walking input.
    void (*camSetAgent)(uint32_t agent);
    void (*camReset)();
    // The skill icons' overlays, made for the view and freed with it with
    // the screens' cached icons.
    void (*iconsInit)();
    void (*iconsShutdown)();
    // An item changed or went: its cached icon goes.
    void (*iconsFreeItem)(uint32_t item);
    void (*camSetMode)(uint32_t mode, bool on);
    void (*camSetInvertY)(bool invert);
    // Advances the camera by the frame time; outputs untouched without a
    // view.
    void (*camUpdate)(float seconds, float eye[3], float target[3], float* fov);
    // Mouse look: rotate flags (bit 2 rotate, bit 1 drag zoom) with the
    // movement; wheel notches (positive = closer).
    void (*camRotate)(uint32_t flags, float dx, float dy);
    // The camera stick: the camera turns at this rate until it changes.
    void (*camSetRotateVelocity)(float x, float y);
    void (*camZoom)(float notches);
    void (*camOnAgentRemoved)(uint32_t agent);
    // In the cinematic mode the cut-scene moves the camera instead: its
    // camera `seconds` later; GM_CINE_ENDED when it is over.
    uint32_t (*cineUpdate)(float seconds, float eye[3], float target[3], float* fov);
    // Whether a begun cut-scene plays now (one may begin before the view).
    bool (*cinePlaying)();
    // The camera's field of view (degrees) and rotation speed factor.
    void (*camSetFov)(float degrees);
    void (*camSetRotationSpeed)(float speed);
    void (*walkSetPlayer)(uint32_t player);
    void (*walkReset)();
    void (*walkSetDoubleTap)(bool on);
    void (*walkUpdate)(float seconds);
    // A click that walks tells the camera.
    void (*camNoteSelect)();
    // The mission's progress bars advance with the frame time.
    void (*progressTick)(float seconds);
    uint32_t (*focusAgent)();
    uint32_t (*playerId)();
    // Post-processing: whether it is available; a preset's effect.
    bool (*postProcessAvailable)();
    void (*screenEffect)(const struct GmScreenEffect* effect);
    void (*playSound)(uint32_t fileId, uint32_t flags);
    // Whether the device shows the game full screen (the view's form).
    bool (*fullScreen)();
    // The world map frame's procedure (a stand-in when null).
    FrameProc worldMapProc;
    // Procedures of HUD frames by child code and of floating dialogs by row.
    FrameProc (*hudProc)(int32_t code);
    FrameProc (*dialogProc)(uint32_t dialog);
    // Whether there is a party to show (an observer: an observed one).
    bool (*hasParty)();
    // A character's name (coded) for a vendor's title; null when the agent
    // is no character.
    const char16_t* (*npcName)(uint32_t agent);
    // The chat's names offered for completion, on while the view exists; its
    // whispers, shown while the view is up and held otherwise.
    void (*chatNames)(bool on);
    void (*chatWhispers)(bool shown);

    // The frame's update: the download poll, the text cache by the frame
    // time (temporary texts released after), the agent view's eye and
    // target, the agent texts' overlap avoidance, the person notifications.
    void (*downloadPoll)();
    void (*textAdvance)(uint32_t ms);
    void (*avSetCamera)(const float eye[3], const float target[3]);
    void (*agentTextStep)();
    void (*personNotifyStep)();
    // The agent view's step by the smoothed frame time.
    void (*avStep)(float seconds);

    // The render, in its order. The picked-model list is what the agent
    // view draws; the map appends its own to the model list.
    void (*modelAdvanceTime)(float seconds);
    void (*mapUpdate)(float seconds, const float eye[3], const float target[3]);
    void (*modelViewSet)(const float eye[3], const float target[3]);
    void (*avRender)(float seconds, std::vector<HGrModel>* picked);
    void (*setGlobalLightZone)(uint32_t count, const HGrModel* models);
    // The agent under a point of the view (-1..1 across, y up) that passes the filter,
    // 0 when none; its view type and allegiance.
    uint32_t (*avPickAgent)(uint32_t filter, float x, float y);
    uint32_t (*agentViewType)(uint32_t agent, uint32_t* allegiance);
    void (*setHoverAgent)(uint32_t agent);
    // The player's choice of target (the agent view's manual selection).
    void (*selectAgent)(uint32_t agent);
    // Whether mouse button 0, 1 or 2 is held.
    bool (*mouseButtonsHeld)();
    // The view's cursor art; 0 resets it.
    void (*setCursor)(uint32_t art);
    void (*modelViewPush)();
    void (*modelViewPop)();
    void (*mapRenderReflection)(float seconds, uint32_t count, const HGrModel* models);
    // True when the map gave the post-processing its input: the pass clears
    // to `clearColor` (ARGB) and draws the lists.
    bool (*mapRender)(float seconds, std::vector<HGrModel>* models, std::vector<HGrModel>* picked,
                      uint32_t* clearColor);
    void (*endSubFrame)();
    // Message 49: the scene (the map's models, then the picked ones).
    void (*postProcRender)(uint32_t count, const HGrModel* models, uint32_t pickedCount, const HGrModel* picked,
                           bool clear, uint32_t clearColor);
    // The agent view's target cycle with a filter (each answers the agent
    // it chose, 0 when none) and its clear.
    uint32_t (*avSelectNearest)(uint32_t filter);
    uint32_t (*avSelectNext)(uint32_t filter);
    uint32_t (*avSelectPrev)(uint32_t filter);
    uint32_t (*avSelectScreenRight)(uint32_t filter);
    uint32_t (*avSelectScreenLeft)(uint32_t filter);
    void (*avSelectClear)();
    // The key steps' neighbours: the game-master rights; the camera's modes,
    // free-flight keys (true when the key was the camera's), look-at, look
    // back and free look; the agent view's manual target and whether an
    // agent's view accepts a filter; the target a party member called last
    // (0 none); the debug switches.
    bool (*isGameMaster)();
    uint32_t (*camGetMode)(uint32_t mode);
    bool (*camFreeKeyDown)(uint32_t key);
    bool (*camFreeKeyUp)(uint32_t key);
    void (*camSetLookAtAgent)(uint32_t agent);
    void (*camSetLookBack)(bool on);
    void (*camSetFreeLook)(bool on);
    uint32_t (*avManualTarget)();
    bool (*avMatchesFilter)(uint32_t agent, uint32_t filter);
    bool (*avValid)(uint32_t agent);
    uint32_t (*calledTarget)();
    void (*agentResyncAll)();
    void (*mapTogglePathTiles)();
    void (*mapToggleOccluders)();
    // The terrain's chunk borders shown or hidden.
    void (*mapToggleTerrainEdges)();
    // A game master's moves: to the ground under a point of the view, to
    // the map's mission start point n (of start-count of them).
    void (*walkGmMoveToCursor)(float x, float y);
    void (*walkGmMoveToStart)(uint32_t n);
    uint32_t (*mapStartCount)();
    // Drops on the world: the gold carried (0 without an inventory); an item
    // the item client still holds (false when gone) with its quantity and
    // flags; whether an equipped item may leave its slot; an item's coded
    // name; the requests, which their owner checks again.
    uint32_t (*goldCarried)();
    bool (*heldItem)(uint32_t item, uint32_t* quantity, uint32_t* flags);
    bool (*equippedDroppable)(uint32_t item);
    const char16_t* (*itemName)(uint32_t item);
    void (*dropGold)(uint32_t amount);
    void (*dropItem)(uint32_t item, uint32_t count);
    // The agent the player controls: the skill bar shows its skills.
    uint32_t (*controlledAgent)();
};
void GmViewSetServices(const GmViewServices* services);
const GmViewServices& GmViewGetServices();

// Stands in for HUD frames and dialog contents until their own code lands:
// answers the class query and nothing else.
int32_t GmPlaceholderProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

int32_t GmViewProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
void GmViewCreate(FrameId frame, uint32_t createParam);
void GmViewCreateHud(FrameId frame);

struct GmCustomizeTable {
    FrameId frame;
    uint32_t codeCount;
    const int32_t* codes;
    const uint8_t* alwaysShown;
    const uint32_t* prefs;
    uint32_t term;  // CONTROL_DIRECTLY_MAPPED_TERM + 1
};
void GmViewGetCustomizeTable(FrameId frame, GmCustomizeTable* out);
// Asked by the options' customize page; first: GmCustomizeTable* the view fills.
constexpr uint32_t GM_MSG_CUSTOMIZE_TABLE = 0x10000169;
// A window preference changed; first points to its id first.
constexpr uint32_t GM_MSG_WINDOW_PREF_CHANGED = 0x10000141;
void GmViewCustomizeHud(FrameId frame, uint32_t customizeIndex);
// The anchors a window preference gives.
FramePosition GmViewWindowToPosition(const GmWindowPref& record);
GmWindowPref GmViewPositionToWindow(const FramePosition& position, bool visible);

void GmViewSetShowMask(FrameId frame, int32_t controlCode, bool show, uint32_t showType);
uint8_t GmViewGetShowMask(int32_t controlCode);
void GmViewShowAll(FrameId frame, uint32_t showType, bool show);
void GmViewGetSize(Coord2f* out);
uint32_t GmViewGetFlags();
uint32_t GmViewGetLastTradePromptTime();
// The trade dialog prompted now; whether one did (since the view was made)
// less than `ms` ago.
void GmViewNoteTradePrompt();
bool GmViewTradePromptedWithin(uint32_t ms);
uint32_t GmViewGetClickCounter();
// The world corners of the view's frustum: near plane first (x, then y,
// from -1 to 1), then the far plane at GM_FAR_PLANE.
void GmViewFrustumCorners(const float eye[3], const float target[3], float fov, float aspect, Coord3f out[8]);
// The mouse over the view (-1..1 across, y up), as the input handling reports it; the
// next hover pick looks there.
void GmViewSetMouse(float x, float y, bool over);
// Where the mouse was last seen over the view.
Coord2f GmViewGetMouse();
// The ray through a point of the view (-1..1 across, y up): its points at
// depth 0 and 1; false without a view.
bool GmViewUnproject(float x, float y, Coord3f* nearPoint, Coord3f* farPoint);
// The eye and target of the last update.
void GmViewGetCamera(float eye[3], float target[3]);
// The field of view the view projects with (the camera's last good one).
float GmViewGetFov();
// Whether a cut-scene holds the camera.
bool GmViewIsCinematic();
constexpr float GM_DEFAULT_FOV = 1.308997f;
constexpr float GM_FAR_PLANE = 48000.0f;
// Unprojected frustum corners beyond this are a broken view.
constexpr float GM_FRUSTUM_LIMIT = 1e6f;
// Hover pick filters and cursors.
constexpr uint32_t GM_PICK_FILTER = 0x40026DB;
constexpr uint32_t GM_PICK_FILTER_DRAG = 0x200;
constexpr uint32_t GM_PICK_FILTER_PLAYER = 0x2000000;
// An agent chosen in any window, the world included: {select flags, agent}.
constexpr uint32_t GM_MSG_GAME_SELECT = 0x100000b1;
constexpr uint32_t GM_SELECT_DBL_CLICK = 0x1;
constexpr uint32_t GM_SELECT_DUE_TO_CLICK = 0x2;
constexpr uint32_t GM_SELECT_NO_INTERACT = 0x4;
struct GmGameSelect {
    uint32_t flags;
    uint32_t agent;
};
constexpr uint32_t GM_CURSOR_CHARACTER = 9077;
constexpr uint32_t GM_CURSOR_AGENT = 9075;
constexpr uint32_t GM_VIEW_TYPE_CHARACTER = 219;
constexpr uint32_t GM_ALLEGIANCE_HOSTILE = 3;
bool GmViewDestroyChild(FrameId frame, int32_t code);
void GmViewDestroyChildren(FrameId frame, int32_t code);
void GmViewApplyWindowPref(FrameId frame, bool keepWidth, bool keepHeight, uint32_t pref);
void GmViewSaveWindowPref(FrameId frame, uint32_t pref);
void GmViewCloseNpcDialogs(FrameId frame);
void GmViewCloseAllDialogs(FrameId frame);

// The code of an agent-bound child; an agent beyond the range is refused
// (0, logged): the id came from a server.
int32_t GmViewAgentCode(int32_t rangeBegin, uint32_t agent);
// An action 0 chosen for an agent: counts towards the outpost hint.
void GmViewOnAgentAction(FrameId frame, uint32_t action, uint32_t rowType, uint32_t rowFlags);

// The full-screen world map (code 133): its user value 0 opening, 1
// closing, 2 open.
constexpr int32_t GM_CODE_WORLD_MAP = 133;
constexpr uint32_t GM_FLAG_WORLD_MAP_OPEN = 0x80000;
constexpr float GM_WORLD_MAP_FADE = 0.3f;
void GmViewShowWorldMap(FrameId frame, bool open);
void GmViewToggleWorldMap(FrameId frame);

// Floating dialogs.
constexpr uint32_t GM_DIALOGS = 57;
constexpr uint32_t GM_DIALOG_NO_TITLE = 100298;
constexpr uint32_t GM_DIALOG_NO_HOTKEY = 298;
constexpr uint32_t GM_DIALOG_NO_MENU = 17;
constexpr uint32_t GM_DIALOG_NO_PREF = 102;
constexpr uint32_t GM_DIALOG_REMEMBER = 0x1;
constexpr uint32_t GM_DIALOG_REOPEN = 0x2;
constexpr uint32_t DLG_TEMPLATES_MANAGE = 50;
constexpr uint32_t DLG_TRADE = 53;
constexpr uint32_t GM_DIALOG_INVENTORY = 17;
constexpr uint32_t GM_DIALOG_ACCOUNT = 18;
constexpr uint32_t GM_DIALOG_AGGREGATE = 19;
constexpr uint32_t GM_DIALOG_QUEST = 39;
// The character client asks for the storage window (payload: its record).
constexpr uint32_t GM_MSG_OPEN_STORAGE = 0x10000040;
constexpr uint32_t GM_DIALOG_DYE = 11;
// An item window asks for the dye dialog (payload: {dye, item}).
constexpr uint32_t GM_MSG_OPEN_DYE = 0x10000190;
// The item client's changes that drop an item's cached icon: removed
// (first: {agent, item, ...}), deleted, changed, its files arrived (first:
// {item}).
constexpr uint32_t GM_MSG_ITEM_ICON_REMOVED = 0x100000ef;
constexpr uint32_t GM_MSG_ITEM_ICON_DELETED = 0x100000f7;
constexpr uint32_t GM_MSG_ITEM_ICON_CHANGED = 0x10000104;
constexpr uint32_t GM_MSG_ITEM_ICON_FILES = 0x10000105;
constexpr uint32_t DLG_VENDOR = 54;
constexpr uint32_t DLG_NPC_INTERACT = 55;
constexpr uint32_t DLG_SELECT_MISSION = 42;
constexpr uint32_t GM_PREF_VENDOR = 92;
constexpr uint32_t GM_PREF_PARTY = 72;
constexpr uint32_t GM_PREF_FLAG_PARTY_SHOWN = 36;

struct GmFloatingDialogInfo {
    const char16_t* formKey;
    uint32_t classFlags;
    uint32_t styles;
    uint32_t flags;
    uint32_t title;
    uint32_t hotkey;
    uint32_t startMenuItem;
    uint32_t windowPref;
};
const GmFloatingDialogInfo& GmViewDialogInfo(uint32_t dialog);

FrameId GmViewShowDialog(FrameId frame, uint32_t dialog, bool show, const void* param);
FrameId GmViewToggleDialog(FrameId frame, uint32_t dialog, const void* param);
FrameId DialogGetFrame(FrameId frame, uint32_t dialog);
uint32_t GmViewTemplateDialog(uint32_t kind);
void GmViewReopenDialogs(FrameId frame);
// Saves a moved dialog's (or the party frame's) placement.
void GmViewOnDialogMoved(FrameId frame, FrameId moved);
// Titles and hotkey texts again after a key remap.
void GmViewRefreshDialogTitles(FrameId frame);
// The coded name of the first key bound to a key action; null when none.
const char16_t* GmViewHotkeyText(uint32_t keyAction);

// The party frame (code 89): showing needs a party and raises one that
// exists; hiding destroys it. The toggle (the party key) differs for a
// player in an outpost (raise only), elsewhere (create or destroy) and an
// observer (the player's show mask, with the extra party windows).
FrameId GmViewShowPartyFrame(FrameId frame, bool show);
void GmViewTogglePartyFrame(FrameId frame);

// A service descriptor (UI message 0x100000b3: service, agent, value, a new
// vendor's mark, then by service): service 6 goes to the NPC dialog, any
// other to the vendor dialog, each as message 70; services 8 and 9 make the
// dialog large. Services 7 and 17 up have no page and are dropped. Returns
// the dialog that took it.
constexpr uint32_t GM_MSG_VENDOR_WINDOW = 0x100000b3;
constexpr uint32_t GM_VENDOR_SERVICES = 17;
constexpr uint32_t GM_VENDOR_SERVICE_RESERVED = 7;
FrameId GmViewOnVendorWindow(FrameId frame, const uintptr_t* record);
// The inventory windows' requests (UI messages 0x1000019d equip and
// 0x1000019e move); false for other messages. The split dialog's answer
// (the view's child 107); false for other children.
bool GmViewOnInventoryRequest(FrameId frame, uint32_t msg, const uint32_t* words);
bool GmViewInventoryNotify(FrameId frame, const FrameNotifyRec* rec);
// The agent of the last NPC or vendor interaction (cleared at creation).
uint32_t GmViewGetLastNpcAgent();
void GmViewSetLastNpcAgent(uint32_t agent);
// The view's flags the keys set and clear, and whether it is an observer's.
void GmViewChangeFlags(uint32_t set, uint32_t clear);
bool GmViewIsObserver();
