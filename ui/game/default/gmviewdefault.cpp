/*
 * Connects the game view to the running program: the view calls through tables of function
 * entries, and the ones built here forward to the map, camera, agent view, mission, preference and
 * item clients. Build fills the view's table and hands it to BuildWorld for the drawing, targeting
 * and camera part. Building stores entries without calling into the clients, so many entries check
 * for the map, device or inventory at the moment of the call. State passes between frames through
 * the agent model list, which avRender refills after closing the previous frame's references. Both
 * public service functions construct the camera before they hand out or install anything.
 */
#include "ui/game/default/gmviewdefault.h"

#include <cmath>
#include <vector>

#include "agentview/avfacade.h"
#include "agentview/avmanager.h"
#include "agentview/avselect.h"
#include "agentview/avtarget.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "char/charbase.h"
#include "char/charmap.h"
#include "char/charcmd.h"
#include "char/charquery.h"
#include "char/charstore.h"
#include "chat/ctapi.h"
#include "chat/ctchatedit.h"
#include "cinematic/cinecli.h"
#include "cinematic/cinescript.h"
#include "download/download.h"
#include "engine/agent/agent.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmodel.h"
#include "engine/map/map.h"
#include "engine/model/mdlanim.h"
#include "engine/services/postproc/postproc.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "mission/cli/mscliapi.h"
#include "mission/cli/msclidisplay.h"
#include "net/gamelib/gcapi.h"
#include "param/param.h"
#include "party/cli/partycli.h"
#include "pref/prapi.h"
#include "ui/game/default/gmcamground.h"
#include "ui/game/gmdeckbuilder.h"
#include "ui/game/default/gmdistricthud.h"
#include "ui/game/default/gmcamworld.h"
#include "ui/game/default/gmwalkworld.h"
#include "ui/game/default/gmchatdefault.h"
#include "ui/game/gmapi.h"
#include "ui/game/default/gmmapdefault.h"
#include "ui/game/default/gmquestdefault.h"
#include "ui/game/default/vndefault.h"
#include "ui/game/vendor/vnframe.h"
#include "ui/game/gmcamera.h"
#include "ui/game/gmviewdrop.h"
#include "ui/game/gmwalk.h"
#include "ui/game/gmskbar.h"
#include "ui/game/gmskdlg.h"
#include "ui/game/gmstartmenu.h"
#include "ui/game/inventory/inv.h"
#include "ui/game/gmdye.h"
#include "ui/game/inventory/invaccount.h"
#include "ui/game/inventory/invaggregate.h"
#include "ui/game/quest/questlog.h"
#include "ui/uiicon.h"
#include "const/constkey.h"
#include "engine/frame/frkey.h"

namespace {

// HUD code that hudProc below answers with the district frame.
constexpr int32_t GM_HUD_DISTRICT = 76;

// World z grows downward, so up is negative z; mapUpdate passes this to the map along with the eye
// and target.
constexpr Coord3f UP = {0.0f, 0.0f, -1.0f};

// The agent view hands the frame's models over with a reference each: held
// while the frame's passes read the list, let go at the next frame's draw.
std::vector<HGrModel> s_agentModels;

Coord3f Point(const float v[3]) {
    return {v[0], v[1], v[2]};
}

void Out(const Coord3f& p, float v[3]) {
    v[0] = p.x;
    v[1] = p.y;
    v[2] = p.z;
}

// The world's part of the view's services: the map, the model clock and
// views, the agent view and the post-processing.
void BuildWorld(GmViewServices& s) {
    s.downloadPoll = [] { DownloadUpdate(); };
    s.textAdvance = [](uint32_t ms) {
        TextUpdate(ms);
        TextBuffersRelease();
    };
    s.camSetAgent = GmCamSetAgent;
    s.camReset = GmCamReset;
    s.iconsInit = UiIconInitSkillOverlays;
    s.iconsShutdown = UiIconShutdown;
    s.iconsFreeItem = UiIconFreeCached;
    s.camSetMode = [](uint32_t mode, bool on) {
        GmCamSetMode(mode, on ? 1u : 0u);
        // When the player took and where the player left the camera, for a
        // look at the log.
        if (mode == GM_CAM_MODE_MOUSE_LOOK && on) {
            LogMsg(LOG_NOTE, "Camera: look held");
        } else if (mode == GM_CAM_MODE_MOUSE_LOOK) {
            // The goal values are where the camera is heading; the current yaw and pitch are kept
            // apart from them and may still be catching up when the button is let go.
            const GmCamParams* p = GmCamGetParams();
            LogMsg(LOG_NOTE, "Camera: look released, yaw %.4f, pitch %.4f, distance %.1f", (double)p->goalYaw,
                   (double)p->goalPitch, (double)p->goalDistance);
        }
    };
    s.camSetInvertY = GmCamSetInvertY;
    s.camNoteSelect = GmCamNoteSelect;
    s.walkSetPlayer = GmWalkSetPlayer;
    s.walkReset = GmWalkReset;
    s.walkSetDoubleTap = GmWalkSetDoubleTap;
    s.walkUpdate = GmWalkUpdate;
    // Eye and target go both ways: the caller's values are copied in before the update and written
    // back after it, so a component the camera leaves alone returns unchanged.
    s.camUpdate = [](float seconds, float eye[3], float target[3], float* fov) {
        Coord3f e = Point(eye), t = Point(target);
        GmCamUpdate(seconds, &e, &t, fov);
        Out(e, eye);
        Out(t, target);
    };
    s.camRotate = GmCamRotate;
    s.camSetRotateVelocity = GmCamSetRotateVelocity;
    s.camZoom = GmCamZoom;
    s.camOnAgentRemoved = GmCamOnAgentRemoved;
    s.cineUpdate = [](float seconds, float eye[3], float target[3], float* fov) {
        // Starts at zero so that an update that reports nothing reads as not ended. The cinematic
        // client's flag is translated into the view's own GM_CINE_ENDED, and its other bits are
        // dropped here.
        uint32_t flags = 0;
        CineCliUpdate(seconds, eye, target, fov, &flags);
        return flags & CINE_UPDATE_ENDED ? GM_CINE_ENDED : 0u;
    };
    // A script that is loaded but has not begun does not count as playing, and neither does a
    // missing context or script.
    s.cinePlaying = [] {
        const CineCliContext* context = CineCliGetContext();
        return context && context->script && (CineScriptGetFlags(context->script) & CINE_SCRIPT_BEGUN) != 0;
    };
    s.camSetFov = GmCamSetFov;
    s.camSetRotationSpeed = GmCamSetRotationSpeed;
    s.focusAgent = AvGetFocusAgent;
    s.avSetCamera = AvSetCamera;
    s.avStep = AvStep;
    s.modelAdvanceTime = ModelAdvanceTime;
    // The map's update and passes cull against the device's frustum.
    s.mapUpdate = [](float seconds, const float eye[3], const float target[3]) {
        if (MapIsCreated() && GrDeviceExists())
            MapUpdate(seconds, Point(eye), Point(target), UP, nullptr);
    };
    s.modelViewSet = [](const float eye[3], const float target[3]) {
        // The model view wants a unit direction, not a target point. With the eye at (0, 0, 0) and
        // the target at (3, 4, 0) the length is 5 and the direction passed is (0.6, 0.8, 0).
        float d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
        float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Eye and target at the same point give no direction, and the division below would produce
        // NaN. Written as a negation, the test also turns away a length that is already NaN; the
        // model view set earlier then stays.
        if (!(length > 0))
            return;
        ModelViewSet(eye[0], eye[1], eye[2], d[0] / length, d[1] / length, d[2] / length);
    };
    // The references taken last frame are closed first, because the assign below overwrites the
    // list and would lose the handles without closing them.
    s.avRender = [](float seconds, std::vector<HGrModel>* picked) {
        GmViewDefaultReleaseAgentModels();
        // The caller's list may already hold models whose references are not ours to close. With 2
        // entries on arrival and 3 appended by AvRender, first is 2 and entries 2 to 4 are
        // remembered for release.
        const size_t first = picked->size();
        AvRender(seconds, picked, nullptr, nullptr);
        s_agentModels.assign(picked->begin() + (std::ptrdiff_t)first, picked->end());
    };
    s.setGlobalLightZone = GrModelsSetGlobalLightZone;
    s.avPickAgent = [](uint32_t filter, float x, float y) {
        const float point[2] = {x, y};
        return AvPickAgent(filter, point);
    };
    s.setHoverAgent = SelectSetHover;
    s.selectAgent = AvSelectSetAgent;
    s.modelViewPush = ModelViewPush;
    s.modelViewPop = ModelViewPop;
    s.mapRenderReflection = [](float seconds, uint32_t count, const HGrModel* models) {
        if (MapIsCreated() && GrDeviceExists())
            MapRenderReflection(seconds, count, models);
    };
    s.mapRender = [](float seconds, std::vector<HGrModel>* models, std::vector<HGrModel>* picked,
                     uint32_t* clearColor) {
        // On false the two lists and the clear colour are left as the caller had them, so the
        // result must be checked before the colour is used.
        if (!MapIsCreated() || !GrDeviceExists())
            return false;
        // Set by MapRender when the map itself asks for a clear; while it stays 0 the haze colour
        // below replaces whatever was put in clearColor.
        uint32_t clear = 0;
        MapRender(seconds, models, picked, &clear, clearColor);
        // The map clears only over water, where the sky would not cover the
        // frame; without a sky the frame clears to the haze it fades into.
        if (!clear)
            *clearColor = MapGetHazeColor();
        return true;
    };
    s.endSubFrame = [] {
        if (GrDeviceExists())
            GrDeviceEndSubFrame(nullptr);
    };
    s.postProcRender = [](uint32_t count, const HGrModel* models, uint32_t pickedCount, const HGrModel* picked,
                          bool clear, uint32_t clearColor) {
        if (!GrDeviceExists())
            return;
        // Kept between frames: the frame's scene costs no allocation.
        static std::vector<HGrModel> scene;
        // Assign drops last frame's handles but keeps the vector's capacity. The map's models come
        // first and the picked ones follow. The handles are plain copies: no reference is taken
        // for them or closed here, so the caller's must last through PostProcRender.
        scene.assign(models, models + count);
        scene.insert(scene.end(), picked, picked + pickedCount);
        PostProcRender((uint32_t)scene.size(), scene.data(), 0, nullptr, clear, clearColor);
    };
    s.avSelectNearest = AvSelectNearestTarget;
    s.avSelectNext = AvSelectNextTarget;
    s.avSelectPrev = AvSelectPrevTarget;
    s.avSelectScreenRight = AvSelectScreenRight;
    s.avSelectScreenLeft = AvSelectScreenLeft;
    s.avSelectClear = AvSelectClear;
    s.camGetMode = GmCamGetMode;
    s.camFreeKeyDown = GmCamFreeKeyDown;
    s.camFreeKeyUp = GmCamFreeKeyUp;
    s.camSetLookAtAgent = GmCamSetLookAtAgent;
    s.camSetLookBack = GmCamSetLookBack;
    s.camSetFreeLook = GmCamSetFreeLook;
    s.avManualTarget = AvSelectGetManualAgent;
    // An agent the manager does not know matches no filter. MatchesFilter also writes a
    // preference, which is needed as an argument but is not passed on.
    s.avMatchesFilter = [](uint32_t agent, uint32_t filter) {
        AvView* view = ManagerFindAgent(agent);
        float preference = 0;
        return view && view->MatchesFilter(filter, &preference) != 0;
    };
    s.avValid = [](uint32_t agent) { return ManagerFindAgent(agent) != nullptr; };
    // The newest target a member of the own party called.
    s.calledTarget = [] {
        // Without a caller the answer is 0, which stands for no target.
        const PartyCliPlayer* caller = PartyCliGetAssistPlayer(0);
        return caller ? caller->assistTarget : 0u;
    };
    s.agentResyncAll = AgentResyncAll;
    s.mapTogglePathTiles = [] {
        if (MapIsCreated())
            MapTogglePathTileOverlay();
    };
    s.mapToggleOccluders = [] {
        // A stored 1 becomes 0 and any other value becomes 1, so 0 and 2 both switch on. The
        // preference is written before MapShowOccluders, which takes no argument, so the new value
        // is in place when it runs.
        MapPrefSet(0, MapPrefGet(0) != 1 ? 1u : 0u);
        MapShowOccluders();
    };
    // The terrain's chunk borders.
    s.mapToggleTerrainEdges = [] {
        if (MapIsCreated())
            MapTerrainToggleDebug();
    };
    s.walkGmMoveToCursor = [](float x, float y) { GmWalkGmMoveToCursor({x, y}); };
    s.walkGmMoveToStart = GmWalkGmMoveToStart;
    // Counts the same start type that the walking world's startPoint entry looks up, so the count
    // and the index passed there refer to the same kind of start.
    s.mapStartCount = [] { return MapMissionGetStartCount(GM_WALK_START_TYPE); };
}

}  // namespace

// Closes the one reference held for each remembered model, then empties the list so that a second
// call closes nothing twice. It runs at the start of avRender, and must also run once after the
// last frame, since no later draw will let that frame's models go.
void GmViewDefaultReleaseAgentModels() {
    for (HGrModel h : s_agentModels)
        HandleClose(h);
    s_agentModels.clear();
}

namespace {

// The table starts zeroed, so an entry that neither this function nor BuildWorld assigns stays
// empty.
GmViewServices Build() {
    GmViewServices s = {};
    s.mapId = MissionCliGetMapId;
    s.mapKind = MissionCliGetMap;
    s.mapFlags = MissionCliGetMapFlags;
    s.mapCategory = MissionCliGetMapCategory;
    s.isObserver = [] { return MissionCliIsObserver() != 0; };
    s.isGameMaster = [] { return MissionCliIsGameMaster() != 0; };
    s.hasDistrict = [] { return MissionCliGetDistrict() > 0; };
    s.prefFlag = [](uint32_t flag) { return PrefGetFlag(flag) != 0; };
    s.prefSetFlag = PrefSetFlag;
    s.getWindowPref = [](uint32_t pref, GmWindowPref* out) {
        // Zeroed first so that a field the preference store does not fill reads as 0. The copy
        // below is by position, so the order flags, left, top, right, bottom has to match
        // GmWindowPref; setWindowPref relies on the same order in reverse.
        PrefWindow w = {};
        PrefGetWindow(pref, &w);
        *out = {w.flags, w.left, w.top, w.right, w.bottom};
    };
    s.setWindowPref = [](uint32_t pref, const GmWindowPref* r) {
        PrefWindow w = {r->flags, r->left, r->top, r->right, r->bottom};
        PrefSetWindow(pref, &w);
    };
    s.setWindowVisible = PrefSetWindowVisible;
    s.commandLineFlag = [](uint32_t flag) { return ParamGetFlag(flag) != 0; };
    s.configValue = MissionCliGetConfigValue;
    s.setSendDelay = GcSetSendDelay;
    s.playerId = MissionCliGetPlayerId;
    s.progressTick = MissionCliProgressTick;
    // Without a device this is false; with one, any mode other than windowed counts as full
    // screen.
    s.fullScreen = [] { return GrDeviceExists() && GrDeviceGetMode(nullptr) != GR_MODE_WINDOWED; };
    s.chatNames = [](bool on) { on ? ChatEditEnableNames() : ChatEditDisableNames(); };
    s.chatWhispers = [](bool shown) { shown ? ChatLogResumeWhispers() : ChatLogHoldWhispers(); };
    s.hasParty = [] { return PartyCliGetPartySize(0) > 0; };
    // The character is looked up first, so an agent without one gives null instead of a name
    // request.
    s.npcName = [](uint32_t agent) -> const char16_t* {
        return CharBaseFind(agent) ? CharCliGetAgentName(agent) : nullptr;
    };
    s.startMenuItemEnabled = GmStartMenuIsItemEnabled;
    // Gives 0 while the item client or its inventory is absent, which a caller cannot tell from
    // carrying no gold.
    s.goldCarried = [] { return PropGet(PROP_SLOT_ITEM) && ItemCliHasInventory() ? ItemCliGetGold() : 0u; };
    s.heldItem = [](uint32_t item, uint32_t* quantity, uint32_t* flags) {
        // The property slot is tested before the item client is asked about the item. On false,
        // quantity and flags are not written.
        if (!PropGet(PROP_SLOT_ITEM) || !ItemCliValidate(item))
            return false;
        *quantity = ItemCliGetQuantity(item);
        *flags = ItemCliGetData(item)->flags;
        return true;
    };
    s.itemName = [](uint32_t item) -> const char16_t* {
        return PropGet(PROP_SLOT_ITEM) && ItemCliValidate(item) ? ItemCliGetDisplayName(item, 0, 1) : nullptr;
    };
    s.dropGold = CharCliDropGold;
    s.dropItem = CharCliDropItem;
    s.controlledAgent = CharCliAgentGetControlled;
    s.hudProc = [](int32_t code) -> FrameProc {
        // A code not listed here has no frame procedure and gives null, so a new HUD frame needs
        // its own case.
        switch (code) {
            case GM_HUD_CHAT: return GmChatProc;
            case GM_CODE_START_MENU_BAR: return GmStartMenuBarProc;
            case GM_CODE_GOLD_DROP: return GmViewGoldDropProc;
            case GM_CODE_DROP_SPLIT: return GmViewDropSplitProc;
            case GM_HUD_DISTRICT: return GmDistrictHudProc;
            case GM_HUD_SKILL_BAR: return GmSkBarProc;
            default: return nullptr;
        }
    };
    s.dialogProc = [](uint32_t dialog) -> FrameProc {
        // The skill dialogs are asked first, and a dialog they claim does not reach the
        // comparisons below.
        if (FrameProc skill = GmSkDlgProcOf(dialog))
            return skill;
        if (dialog == GM_DIALOG_INVENTORY)
            return InventoryProc;
        if (dialog == GM_DIALOG_DECK_BUILDER)
            return GmDeckBuilderProc;
        if (dialog == GM_DIALOG_ACCOUNT)
            return InvAccountProc;
        if (dialog == GM_DIALOG_AGGREGATE)
            return InvAggregateProc;
        if (dialog == GM_DIALOG_QUEST)
            return QuestLogProc;
        if (dialog == GM_DIALOG_DYE)
            return GmDyeProc;
        // The vendor and the NPC interaction share one frame procedure; a dialog not matched by
        // now gives null.
        return dialog == DLG_VENDOR || dialog == DLG_NPC_INTERACT ? VnFrameProc : nullptr;
    };
    BuildWorld(s);
    return s;
}

// Static storage, because GmViewServicesInstallDefault hands out this table's address and it has
// to stay valid afterwards.
const GmViewServices s_default = Build();

// The start menu's view of the mission and party clients and the key map.
GmStartMenuServices BuildStartMenu() {
    GmStartMenuServices s = {};
    s.playerFlag2 = [] { return MissionCliGetPlayerFlag2() != 0; };
    s.isGameMaster = [] { return MissionCliIsGameMaster() != 0; };
    s.mapKind = MissionCliGetMap;
    s.mapFlags = MissionCliGetMapFlags;
    s.mapRegionType = MissionCliGetMapRegionType;
    s.mapCategory = MissionCliGetMapCategory;
    s.isObserver = [] { return MissionCliIsObserver() != 0; };
    s.inParty = [] { return PartyCliGetPartySize(0) > 0; };
    // A match's score history has arrived for some team.
    s.hasScoreData = [] {
        // One step of the enumeration from 0 is enough: finding a first team already answers the
        // question, and the team itself is not used.
        uint32_t iterator = 0, team = 0;
        return CharCliScoreEnumTeams(&iterator, &team) != 0;
    };
    s.broadcast = [](uint32_t msg) { FrameBroadcastMsg(msg, 0, 0); };
    return s;
}

const GmStartMenuServices s_startMenu = BuildStartMenu();

// The character client keeps no map unlock table yet: every unlock-gated
// mission without a hard-mode state shows as locked.
const GmMissionTables s_missionTables = {
    CharCliGetMissionsDoneTable,
    CharCliGetMissionsHardTable,
    CharCliGetMissionHardBitState,
    nullptr,
};

// The camera lives for the whole process; the view resets it per map.
void ConstructCamera() {
    // The static's initialiser runs once for the process, so both public functions can call this
    // freely. Ground and world are set before GmCamConstruct so that they are in place when the
    // camera is constructed; the walking world follows.
    static const bool constructed = [] {
        GmCamSetGround(GmCamMapGround());
        GmCamSetWorld(GmCamProgramWorld());
        GmCamConstruct();
        GmWalkSetWorld(GmWalkProgramWorld());
        return true;
    }();
    (void)constructed;
}

}  // namespace

// Fetching the table also constructs the camera, so a caller that uses the entries without
// installing them still has one.
const GmViewServices& GmViewServicesDefault() {
    ConstructCamera();
    return s_default;
}

// Installs the view's table and those of its neighbours: chat, vendor, map, quest, start menu and
// mission tables. The camera comes first, as the view's camera entries depend on it.
void GmViewServicesInstallDefault() {
    ConstructCamera();
    GmChatServicesInstallDefault();
    GmViewSetServices(&s_default);
    VnServicesInstallDefault();
    GmMapServicesInstallDefault();
    GmQuestServicesInstallDefault();
    GmStartMenuSetServices(&s_startMenu);
    GmApiSetMissionTables(&s_missionTables);
}
