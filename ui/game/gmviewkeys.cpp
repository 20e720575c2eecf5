/*
 * Routes the game view's key events. GmViewKeyDown offers a key to a chain of handlers in a fixed
 * order, debug keys first and targeting last, and the first to take it ends the chain; GmViewKeyUp
 * ends what held keys began. Highlights, action suppression and the concise toggle live in the
 * view flags, while two file statics remember the screen effect and the start point between
 * presses. The registered set depends on observer state, game-master rights and the free camera,
 * so a change of rights or camera mode clears and registers everything again.
 */
#include "ui/game/gmviewkeys.h"

#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "ui/game/gmcamera.h"
#include "ui/game/gmskill.h"
#include "ui/game/gmstartmenu.h"
#include "ui/game/gmtargetkeys.h"
#include "ui/game/gmview.h"
#include "ui/game/gmviewdrop.h"
#include "ui/game/gmwalk.h"

namespace {

// Not all of these have a case in GmViewDebugKey; 65, for one, has none, so its press goes on to
// the later steps of GmViewKeyDown.
constexpr uint32_t kDebugKeys[] = {65, 68, 69, 70, 75, 76, 79, 80, 82, 83, 84, 86, 90,
                                   33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 26, 27};
// The world map key is listed for its registration only: GmViewKeyDown toggles the map on the
// press, and HeldKeyUp has no case for it.
constexpr uint32_t kHeldKeys[] = {GM_KEY_HIGHLIGHT_FIRST, GM_KEY_WORLD_MAP, GM_KEY_LOOK_BACK,
                                  GM_KEY_HIGHLIGHT_SECOND, GM_KEY_FREE_LOOK, GM_KEY_SUPPRESS_ACTIONS,
                                  GM_KEY_HIGHLIGHT_BOTH};
// The start menu's items by their key actions, in item order.
constexpr uint32_t kStartMenuKeys[] = {184, 138, 143, 135, 185, 186, 228, 139, 140,
                                       182, 194, 194, 141, 191, 191, 142, 189};

const GmViewServices& S() {
    return GmViewGetServices();
}

bool IsGameMaster() {
    return S().isGameMaster && S().isGameMaster();
}

bool FreeCamera() {
    return S().camGetMode && S().camGetMode(GM_CAM_MODE_FREE) != 0;
}

bool Pref(uint32_t flag) {
    return S().prefFlag && S().prefFlag(flag);
}

// A key bound to start-menu items does nothing while none of them may run
// here. Without the start menu's answers nothing is held back.
bool StartMenuHolds(uint32_t key) {
    if (!S().startMenuItemEnabled)
        return false;
    bool bound = false;
    // The array index is the item number. A key may appear twice, as 194 does for items 10 and 11,
    // and is then held back only when both items are disabled.
    for (uint32_t item = 0; item < sizeof(kStartMenuKeys) / sizeof(kStartMenuKeys[0]); ++item) {
        if (kStartMenuKeys[item] != key)
            continue;
        if (S().startMenuItemEnabled(item))
            return false;
        bound = true;
    }
    // Still false for a key that is not in the table, so unrelated keys are not held back.
    return bound;
}

// Each highlight on against its preference while the key is down.
void Highlight(uint32_t flag, uint32_t pref) {
    // GmViewChangeFlags takes the bits to set, then the bits to clear. With the preference on, the
    // key therefore clears the flag; with it off, it sets it.
    if (Pref(pref))
        GmViewChangeFlags(0, flag);
    else
        GmViewChangeFlags(flag, 0);
}

// The key-up half of Highlight. It reads the preference again instead of remembering the old flag,
// so a preference changed while the key was down decides the state that stays.
void Restore(uint32_t flag, uint32_t pref) {
    if (Pref(pref))
        GmViewChangeFlags(flag, 0);
    else
        GmViewChangeFlags(0, flag);
}

// A held key counts as taken even when its camera service is missing; false lets GmViewKeyDown go
// on to the target keys.
bool HeldKeyDown(uint32_t key) {
    const GmViewServices& s = S();
    switch (key) {
        case GM_KEY_HIGHLIGHT_FIRST: Highlight(GM_FLAG_HIGHLIGHT_FIRST, GM_PREF_HIGHLIGHT_FIRST); return true;
        case GM_KEY_HIGHLIGHT_SECOND: Highlight(GM_FLAG_HIGHLIGHT_SECOND, GM_PREF_HIGHLIGHT_SECOND); return true;
        case GM_KEY_HIGHLIGHT_BOTH: GmViewChangeFlags(GM_FLAG_HIGHLIGHT_FIRST | GM_FLAG_HIGHLIGHT_SECOND, 0); return true;
        case GM_KEY_LOOK_BACK:
            if (s.camSetLookBack)
                s.camSetLookBack(true);
            return true;
        case GM_KEY_FREE_LOOK:
            if (s.camSetFreeLook)
                s.camSetFreeLook(true);
            return true;
        case GM_KEY_SUPPRESS_ACTIONS: GmViewChangeFlags(GM_FLAG_SUPPRESS_ACTIONS, 0); return true;
        default: return false;
    }
}

// This also runs for keys whose key-down was swallowed earlier in the chain, so each case sets the
// resting state outright and does not toggle.
void HeldKeyUp(uint32_t key) {
    const GmViewServices& s = S();
    switch (key) {
        case GM_KEY_HIGHLIGHT_FIRST: Restore(GM_FLAG_HIGHLIGHT_FIRST, GM_PREF_HIGHLIGHT_FIRST); break;
        case GM_KEY_HIGHLIGHT_SECOND: Restore(GM_FLAG_HIGHLIGHT_SECOND, GM_PREF_HIGHLIGHT_SECOND); break;
        case GM_KEY_HIGHLIGHT_BOTH:
            // The key-down set both flags, so only a highlight whose preference is off has to be
            // cleared.
            if (!Pref(GM_PREF_HIGHLIGHT_FIRST))
                GmViewChangeFlags(0, GM_FLAG_HIGHLIGHT_FIRST);
            if (!Pref(GM_PREF_HIGHLIGHT_SECOND))
                GmViewChangeFlags(0, GM_FLAG_HIGHLIGHT_SECOND);
            break;
        case GM_KEY_LOOK_BACK:
            if (s.camSetLookBack)
                s.camSetLookBack(false);
            break;
        case GM_KEY_FREE_LOOK:
            if (s.camSetFreeLook)
                s.camSetFreeLook(false);
            break;
        case GM_KEY_SUPPRESS_ACTIONS: GmViewChangeFlags(0, GM_FLAG_SUPPRESS_ACTIONS); break;
        default: break;
    }
}

void ConciseEngage(FrameId frame) {
    // A repeated key-down while the toggle is engaged must not flip the preference a second time.
    if (GmViewGetFlags() & GM_FLAG_CONCISE_TOGGLE)
        return;
    LogMsg(LOG_NOTE, "Engaging quick-toggle of concise skill descriptions.");
    if (S().prefSetFlag)
        S().prefSetFlag(GM_PREF_CONCISE, Pref(GM_PREF_CONCISE) ? 0 : 1);
    GmViewChangeFlags(GM_FLAG_CONCISE_TOGGLE, 0);
    // Trades the debug registration for the held one. ConciseRelease makes the reverse swap, so
    // both must name the same key and flags.
    FrameUnregisterKey(frame, GM_DEBUG_KEY_CONCISE, GM_DEBUG_KEY_FLAGS);
    FrameRegisterKey(frame, GM_DEBUG_KEY_CONCISE, GM_DEBUG_KEY_HELD_FLAGS);
}

// The preference is stored: it goes back whenever the toggle ends, also
// when its key-up never comes (the view goes, the rights go).
void ConciseRestore() {
    // The old preference is not saved but flipped back, so this flag is what pairs each restore
    // with one engage: off, engaged to on, restored to off.
    if (!(GmViewGetFlags() & GM_FLAG_CONCISE_TOGGLE))
        return;
    LogMsg(LOG_NOTE, "Disengaging quick-toggle of concise skill descriptions.");
    if (S().prefSetFlag)
        S().prefSetFlag(GM_PREF_CONCISE, Pref(GM_PREF_CONCISE) ? 0 : 1);
    GmViewChangeFlags(0, GM_FLAG_CONCISE_TOGGLE);
}

void ConciseRelease(FrameId frame) {
    ConciseRestore();
    FrameUnregisterKey(frame, GM_DEBUG_KEY_CONCISE, GM_DEBUG_KEY_HELD_FLAGS);
    FrameRegisterKey(frame, GM_DEBUG_KEY_CONCISE, GM_DEBUG_KEY_FLAGS);
}

// The screen effects in turn: each preset at full strength, then none.
uint32_t s_screenEffectPreset;

void NextScreenEffect(FrameId frame) {
    // The step equal to GM_SCREEN_EFFECT_KINDS means off. Since the static starts at 0, the first
    // press picks preset 1; with 4 kinds the presses would give 1, 2, 3, off, 0, and then 1 again.
    s_screenEffectPreset = (s_screenEffectPreset + 1) % (GM_SCREEN_EFFECT_KINDS + 1);
    const bool off = s_screenEffectPreset == GM_SCREEN_EFFECT_KINDS;
    const float intensity = off ? 0.0f : 1.0f;
    uint32_t words[2] = {off ? 0 : s_screenEffectPreset, 0};
    // The intensity travels as the float's bit pattern in a 32-bit word, not as a converted
    // integer, so the receiver has to read it back the same way.
    memcpy(&words[1], &intensity, sizeof(intensity));
    FrameSendMsg(frame, GM_MSG_SCREEN_EFFECT, (uintptr_t)words, 0);
}

// A skill-bar slot of the controlled character (a player's only).
bool SkillKey(uint32_t key) {
    // The slot is the distance from GM_KEY_SKILL_FIRST: key 166 is slot 2. The lower bound also
    // keeps the unsigned subtraction below from wrapping.
    if (key < GM_KEY_SKILL_FIRST || key >= GM_KEY_SKILL_FIRST + GM_SKILL_HOTKEYS)
        return false;
    const GmSkillServices& skills = GmSkillGetServices();
    const uint32_t controlled = skills.controlledAgent ? skills.controlledAgent() : 0;
    if (!GmViewIsObserver() && controlled)
        GmSkillUseHotkey(controlled, key - GM_KEY_SKILL_FIRST);
    // Taken even when an observer or a missing character means nothing was used, so a slot key
    // does not reach the later handlers.
    return true;
}

// The start point the page keys last walked to, stepped round the map's.
uint32_t s_startIndex;

void StepStart(bool up) {
    const GmViewServices& s = S();
    const uint32_t count = s.mapStartCount ? s.mapStartCount() : 0;
    if (!count)
        return;
    s_startIndex = s_startIndex >= count ? 0 : s_startIndex;
    // Adding count before taking 1 away keeps the unsigned value from wrapping below zero: with 5
    // points, down from 0 gives (0 + 4) % 5 = 4, and up from 4 gives 0.
    s_startIndex = up ? (s_startIndex + 1) % count : (s_startIndex + count - 1) % count;
    if (!GmViewIsObserver() && s.walkGmMoveToStart)
        s.walkGmMoveToStart(s_startIndex);
}

void Call(void (*fn)()) {
    if (fn)
        fn();
}

}  // namespace

void GmViewRegisterDebugKeys(FrameId frame) {
    for (uint32_t key : kDebugKeys)
        FrameRegisterKey(frame, key, GM_DEBUG_KEY_FLAGS);
}

// Earlier registrations are not cleared here; a caller that registers anew calls FrameClearKeys
// first.
void GmViewRegisterKeys(FrameId frame) {
    GmViewRegisterTargetKeys(frame, GmViewIsObserver());
    // Observers get neither the cancel key nor the walk keys, in line with the checks in
    // GmViewKeyDown. The skill keys are registered for them too, but SkillKey takes those without
    // effect.
    if (!GmViewIsObserver()) {
        FrameRegisterKey(frame, GM_KEY_CANCEL, FRAME_KEY_ANY_MODIFIERS);
        GmWalkRegisterKeys(frame);
    }
    for (uint32_t key : kHeldKeys)
        FrameRegisterKey(frame, key, FRAME_KEY_ANY_MODIFIERS);
    for (uint32_t n = 0; n < GM_SKILL_HOTKEYS; ++n)
        FrameRegisterKey(frame, GM_KEY_SKILL_FIRST + n, 0);
    FrameRegisterKey(frame, GM_KEY_INVENTORY, 0);
    GmViewRegisterStartMenuKeys(frame);
    if (IsGameMaster()) {
        GmViewRegisterDebugKeys(frame);
        if (FreeCamera())
            GmCamRegisterFreeKeys(frame);
    }
}

void GmViewOnGameMasterChanged(FrameId frame) {
    if (!IsGameMaster()) {
        // ConciseRelease's swap of registrations is not needed, because the whole key set is
        // cleared and rebuilt below.
        ConciseRestore();
        // Without the rights nothing would turn the free camera off again.
        if (FreeCamera() && S().camSetMode)
            S().camSetMode(GM_CAM_MODE_FREE, false);
    }
    FrameClearKeys(frame);
    GmViewRegisterKeys(frame);
    if (!IsGameMaster())
        GmViewChangeFlags(0, GM_FLAG_EXAMINE);
}

void GmViewKeysOnDestroy() {
    ConciseRestore();
    // The next map's start points are its own.
    s_startIndex = 0;
}

bool GmViewDebugKey(FrameId frame, uint32_t key, uint32_t modifiers) {
    ASSERTMSG(IsGameMaster(), "MissionCliIsGameMaster()");
    // The match is exact, so one modifier more or less makes this an ordinary key that goes on
    // through GmViewKeyDown.
    if (modifiers != GM_DEBUG_MODIFIERS)
        return false;
    const GmViewServices& s = S();
    switch (key) {
        case GM_DEBUG_KEY_CONCISE: ConciseEngage(frame); return true;
        case GM_DEBUG_KEY_TAKEN: return true;
        case GM_DEBUG_KEY_FREE_CAMERA: {
            const bool on = !FreeCamera();
            if (s.camSetMode)
                s.camSetMode(GM_CAM_MODE_FREE, on);
            // This must follow the mode change: GmViewRegisterKeys adds the camera's own keys only
            // while FreeCamera() reads true.
            FrameClearKeys(frame);
            GmViewRegisterKeys(frame);
            return true;
        }
        case GM_DEBUG_KEY_PATH_TILES: Call(s.mapTogglePathTiles); return true;
        case GM_DEBUG_KEY_RESYNC: Call(s.agentResyncAll); return true;
        case GM_DEBUG_KEY_OCCLUDERS: Call(s.mapToggleOccluders); return true;
        case GM_DEBUG_KEY_TERRAIN_EDGES: Call(s.mapToggleTerrainEdges); return true;
        case GM_DEBUG_KEY_SCREEN_EFFECT: NextScreenEffect(frame); return true;
        case GM_DEBUG_KEY_MOVE_TO_CURSOR:
            if (!GmViewIsObserver() && s.walkGmMoveToCursor) {
                const Coord2f mouse = GmViewGetMouse();
                s.walkGmMoveToCursor(mouse.x, mouse.y);
            }
            return true;
        case GM_DEBUG_KEY_START_DOWN:
        case GM_DEBUG_KEY_START_UP: StepStart(key == GM_DEBUG_KEY_START_UP); return true;
        default: return false;
    }
}

bool GmViewKeyDown(FrameId frame, const FrameKeyMsg& msg) {
    const uint32_t key = msg.key;
    // The rights are tested first because GmViewDebugKey asserts them.
    if (IsGameMaster() && GmViewDebugKey(frame, key, msg.modifiers))
        return true;
    // Only raw keys, those below 128, go to the camera, and they do so ahead of the cinematic and
    // start-menu checks. One it declines continues down the chain.
    if (key < GM_KEY_ACTION_FIRST && FreeCamera() && S().camFreeKeyDown && S().camFreeKeyDown(key))
        return true;
    if (GmViewIsCinematic() || StartMenuHolds(key))
        return true;
    // This comes before the map-open check, so the key still works while the map is open; that
    // check then swallows the other keys that get this far.
    if (key == GM_KEY_WORLD_MAP) {
        GmViewToggleWorldMap(frame);
        return true;
    }
    if (GmViewGetFlags() & GM_FLAG_WORLD_MAP_OPEN)
        return true;
    if (!GmViewIsObserver() && !FreeCamera()) {
        uint32_t consumed = 0;
        // The walk code reports through consumed whether it took the key. Observers and the free
        // camera skip this step, so their keys neither walk nor close the NPC dialogs.
        GmWalkKeyDown(key, &consumed);
        if (consumed) {
            GmViewCloseNpcDialogs(frame);
            return true;
        }
    }
    if (key == GM_KEY_CANCEL && !GmViewIsObserver()) {
        GmWalkStopKeys();
        GmViewCompassMsg(frame, GM_COMPASS_MSG_COMMAND, GM_COMPASS_FLAG_CANCEL);
        return true;
    }
    const bool gameMap = S().mapKind && S().mapKind() == GM_MAP_GAME;
    if (SkillKey(key) || GmViewStartMenuKey(frame, key))
        return true;
    // The inventory's key, unless its start-menu item held it above.
    if (key == GM_KEY_INVENTORY) {
        GmViewToggleDialog(frame, GM_DIALOG_INVENTORY, nullptr);
        return true;
    }
    // The order matters: each handler sees only what the ones before it declined, and false tells
    // the caller that the view did not take the key.
    return HeldKeyDown(key) || GmViewTargetKey(key, msg.modifiers, gameMap, GmViewIsObserver()) ||
           GmViewManualTargetKey(frame, key, gameMap);
}

void GmViewKeyUp(FrameId frame, const FrameKeyUpMsg& msg) {
    const uint32_t key = msg.key;
    // Without the toggle flag this is a plain raw key, and its release goes on to the steps below.
    if (key == GM_DEBUG_KEY_CONCISE && (GmViewGetFlags() & GM_FLAG_CONCISE_TOGGLE) && IsGameMaster()) {
        ConciseRelease(frame);
        return;
    }
    // The gates of GmViewKeyDown are not repeated here, so a key released during a cinematic or
    // with the world map open still ends what its press began.
    HeldKeyUp(key);
    if (key < GM_KEY_ACTION_FIRST && FreeCamera() && S().camFreeKeyUp)
        S().camFreeKeyUp(key);
    if (!GmViewIsObserver())
        GmWalkKeyUp(key, nullptr);
}
