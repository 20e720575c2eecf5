/*
 * Runs the pregame frame. UiPregameProc builds the single scene on the create message, then sends
 * mouse, layout, timer, update and draw messages to the camera and stage code, and the pregame's
 * own message range to PregameMsg. Child screens report back through OnChildNotify, which either
 * changes the scene or passes the news to the parent under another number. Which screen is up is
 * stored nowhere: State works it out from the children that exist, so creating, hiding and
 * destroying them in the right order matters. The outside services come from a replaceable table
 * whose entries may be null.
 */
#include "ui/pregame/uipregame.h"

#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "ui/game/uigameframe.h"
#include "ui/pregame/uipregamescene.h"

namespace {

// A value-initialised table, so its entries are null. Pointing here by default lets
// PregameServices return a reference without testing for a missing table.
const UiPregameServices s_none = {};
const UiPregameServices* s_services = &s_none;
// Set by Create and cleared by Destroy; messages that arrive while it is null are dropped.
UiPregameScene* s_scene = nullptr;

constexpr uint32_t STYLE_SELF_DRAWN = 0x40;
constexpr uint32_t CHILD_STYLES = 0x80;
constexpr uint32_t KEY_FLAGS = 4;
constexpr uint32_t ARROW_KEYS[] = {28, 29, 30, 31};

// Stands in for a child screen that is not built yet.
int32_t EmptyScreenProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return FrameDefProc(hdr, first, second);
}

// Falls back to a default procedure so that the child frame is created even when no screen is
// supplied. State and the show and hide code depend on that child being there.
FrameProc Screen(FrameProc proc) {
    return proc ? proc : EmptyScreenProc;
}

FrameId Child(const UiPregameScene* scene, int32_t code) {
    return FrameGetChild(scene->frame, code);
}

// A child on its way out does not count as the current screen.
bool Live(FrameId child) {
    return child && !FrameIsDestroying(child);
}

// The order of the tests matters because screens overlap. During creation the select screen is
// only hidden, so kind and select both exist and the answer must be 3. While the login screen
// fades out beside a new select screen, the answer must already be 2.
uint32_t State(const UiPregameScene* scene) {
    if (Live(Child(scene, PREGAME_CHILD_KIND)))
        return 3;
    if (Live(Child(scene, PREGAME_CHILD_SELECT)))
        return 2;
    if (Live(Child(scene, PREGAME_CHILD_LOGIN)))
        return 1;
    return 5;
}

void DestroyChild(UiPregameScene* scene, int32_t code) {
    if (FrameId child = Child(scene, code))
        FrameDestroy(child);
}

void RegisterArrows(const UiPregameScene* scene) {
    for (uint32_t key : ARROW_KEYS)
        FrameRegisterKey(scene->frame, key, KEY_FLAGS);
}

// Does not look for an existing select child; a caller that may have one destroys it first, as the
// PREGAME_MSG_ENTER_CHAR_SELECT case does.
void EnterCharSelect(UiPregameScene* scene) {
    FrameBroadcastMsg(PREGAME_MSG_GRAPH_START, 0, 0);
    RegisterArrows(scene);
    FrameCreate(scene->frame, CHILD_STYLES, PREGAME_CHILD_SELECT, Screen(PregameServices().selectProc), nullptr,
                nullptr);
    PregameCameraToSelect(scene);
}

// Undoes BeginCreation: closes the kind screen, then shows and enables the select screen that was
// kept hidden behind it. The selection was cleared on the way in, so it is asked for again from
// the select screen, which still knows it.
void BackToSelect(UiPregameScene* scene) {
    DestroyChild(scene, PREGAME_CHILD_KIND);
    RegisterArrows(scene);
    FrameId select = Child(scene, PREGAME_CHILD_SELECT);
    // Without a select screen there is nothing to restore, so selection and camera stay as they
    // are.
    if (!select)
        return;
    // Stays PREGAME_NONE if the screen does not answer. An index past the current slots is turned
    // into PREGAME_NONE below, since slots may have gone since the screen chose it.
    uint32_t index = PREGAME_NONE;
    FrameSendMsg(select, 70, 0, (uintptr_t)&index);
    scene->selected = index < scene->m_charSlots.Count() ? index : PREGAME_NONE;
    if (CharModel* model = PregameSlotModel(scene, scene->selected))
        PREGAME_CALL(charModelSetActive, model);
    FrameShow(select, 1);
    FrameEnable(select, 1);
    PregameCameraToSelect(scene);
}

// Tears the select state down before the new login screen is made. The timer is stopped before the
// deferred work it serves is freed, so it cannot fire on freed entries.
void BackToLogin(UiPregameScene* scene) {
    FrameKillTimer(scene->frame, PREGAME_TIMER_DEFERRED);
    PregameFreeDeferred(scene);
    FrameUnregisterAllKeys(scene->frame);
    DestroyChild(scene, PREGAME_CHILD_SELECT);
    // The reframe may still measure the creation character's model, so it has to run before the
    // slots are released. Both slot indices are cleared by then, and none is left pointing at a
    // released slot.
    if (scene->selected != PREGAME_NONE) {
        scene->selected = PREGAME_NONE;
        PregameReframe(scene, false);
    }
    scene->m_charCreation = PREGAME_NONE;
    PregameReleaseSlots(scene);
    PREGAME_CALL(chatLogClose);
    PREGAME_CALL(gcLogout);
    // A login screen still fading out would stand beside the new one.
    DestroyChild(scene, PREGAME_CHILD_LOGIN);
    FrameCreate(scene->frame, CHILD_STYLES, PREGAME_CHILD_LOGIN, Screen(PregameServices().loginProc), nullptr,
                nullptr);
    PregameCameraToLogin(scene);
    // Counterpart of the PREGAME_MSG_GRAPH_START broadcast in EnterCharSelect.
    FrameBroadcastMsg(PREGAME_MSG_GRAPH_STOP, 0, 0);
}

// Opens the kind screen for one empty or existing slot index. The select screen is disabled and
// hidden rather than destroyed, because BackToSelect needs it to recover the selection.
void BeginCreation(UiPregameScene* scene, uintptr_t slot) {
    // Compared at full pointer width before the cast to 32 bits, so a large value cannot wrap into
    // range. With 4 slots, 0 to 3 pass and 4 is refused; with no slots every value is refused.
    if (slot >= scene->m_charSlots.Count()) {
        LogMsg(LOG_WARNING, "Pregame: creation asked for slot %llu of %u", (unsigned long long)slot,
               scene->m_charSlots.Count());
        return;
    }
    FrameId select = Child(scene, PREGAME_CHILD_SELECT);
    if (select)
        FrameEnable(select, 0);
    // Stored before the kind screen is created, because PREGAME_MSG_CREATE_MODEL does nothing
    // while this is PREGAME_NONE and the new screen may send it at once.
    scene->m_createSlot = (uint32_t)slot;
    if (select)
        FrameShow(select, 0);
    FrameCreate(scene->frame, CHILD_STYLES, PREGAME_CHILD_KIND, Screen(PregameServices().kindProc), nullptr,
                nullptr);
    PregameCameraToLogin(scene);
    scene->selected = PREGAME_NONE;
}

// Builds the scene, the stage, the first screen and the status child, in that order. A createParam
// opens the login screen and is handed on to it; without one the pregame starts directly at
// character select.
void Create(FrameId frame, void* createParam) {
    ASSERTMSG(!s_scene, "!s_scene");
    UiPregameScene* scene = new UiPregameScene;
    // Published together with its frame id before any child exists: a child may message this frame
    // while it is being created, and UiPregameProc drops messages it cannot match to a scene.
    s_scene = scene;
    scene->frame = frame;
    PREGAME_CALL(modelSetMaterialDetail, 1u);
    PREGAME_CALL(sndStopAll, 500u);
    FrameSetHideWithInterface(frame, 0);
    FrameRegisterMsg(frame, FRAME_MSG_RENDER);
    FrameSetMouseFlags(frame, 0x26, 0);
    // Has to come before the first screen, since EnterCharSelect aims the camera at the anchor
    // point that this call reads from the stage.
    PregameStageCreate(scene);
    if (createParam)
        FrameCreate(frame, CHILD_STYLES, PREGAME_CHILD_LOGIN, Screen(PregameServices().loginProc), createParam,
                    nullptr);
    else
        EnterCharSelect(scene);
    if (FrameId status =
            FrameCreate(frame, 0, PREGAME_CHILD_STATUS, Screen(PregameServices().statusProc), nullptr, u"DnStat"))
        FrameSetLayer(status, 1);
    FrameApplyForm(frame, u"UiPregame");
    const uint32_t ambient = PREGAME_AMBIENT_FILE;
    PREGAME_CALL(downloadQueueFiles, 1u, &ambient, 17u);
    PREGAME_CALL(sndPlay, PREGAME_MUSIC_FILE, 0x41u);
    // The first check comes without delay; after that the timer handler sets it again at 1.0 until
    // the ambient file is there.
    FrameSetTimer(frame, PREGAME_TIMER_AMBIENT, 0.0f);
    FrameRegisterMsg(frame, PREGAME_MSG_LOGOUT);
    FrameRegisterMsg(frame, PREGAME_MSG_RETURN_TO_LOGIN);
}

// Frees the deferred work, the stage and the slots while the scene still exists, then the scene
// itself. Once s_scene is null, UiPregameGetState answers 5.
void Destroy(UiPregameScene* scene) {
    PREGAME_CALL(modelSetMaterialDetail, 0u);
    PregameFreeDeferred(scene);
    PregameStageDestroy(scene);
    PregameReleaseSlots(scene);
    delete scene;
    s_scene = nullptr;
}

// The children number their notifications independently, so the control id must be looked at
// first: 6 from login goes to the parent as 11, 6 from select goes up as 7, and 6 from kind
// returns to select. The meaning of the value, whether index, name or record pointer, follows from
// the pair of ids.
void OnChildNotify(UiPregameScene* scene, const FrameNotifyRec* n) {
    const uintptr_t value = n->notifyParam;
    const FrameId frame = scene->frame;
    switch (n->controlId) {
        case PREGAME_CHILD_LOGIN:
            // Renumbered for the parent: 6 becomes 11, 7 becomes 6, and 8 becomes 9 with its value
            // dropped.
            if (n->notifyId == 6)
                FrameNotify(frame, 11, 0, value);
            else if (n->notifyId == 7)
                FrameNotify(frame, 6, 0, value);
            else if (n->notifyId == 8)
                FrameNotify(frame, 9, 0, 0);
            break;
        case PREGAME_CHILD_SELECT:
            switch (n->notifyId) {
                case PREGAME_SELECT_PLAY:
                    FrameNotify(frame, 7, 0, 0);
                    break;
                case PREGAME_SELECT_ADD:
                    PregameAddCharacter(scene, reinterpret_cast<const UiPregameCharAdd*>(value));
                    break;
                case PREGAME_SELECT_CREATE:
                    BeginCreation(scene, value);
                    break;
                case PREGAME_SELECT_CLEAR:
                    PregameClearSlots(scene);
                    break;
                case PREGAME_SELECT_REMOVE:
                    PregameRemoveCharacter(scene, reinterpret_cast<const char16_t*>(value));
                    break;
                case PREGAME_SELECT_BACK:
                    BackToLogin(scene);
                    break;
                case 12:
                    FrameNotify(frame, 10, 0, value);
                    break;
                case PREGAME_SELECT_RENAME:
                    PregameRename(scene, reinterpret_cast<const char16_t*>(value));
                    break;
                case 14:
                    FrameNotify(frame, 12, 0, value);
                    break;
                case PREGAME_SELECT_PICK: {
                    const uint32_t index = PregameFindSlot(scene, reinterpret_cast<const char16_t*>(value));
                    // A name that matches no slot leaves the present selection alone.
                    if (index != PREGAME_NONE)
                        PregameSelectSlot(scene, index, false);
                    break;
                }
                case 16:
                    FrameNotify(frame, 13, 0, value);
                    break;
                default:
                    break;
            }
            break;
        case PREGAME_CHILD_KIND:
            if (n->notifyId == 6)
                BackToSelect(scene);
            else if (n->notifyId == 7)
                FrameNotify(frame, 14, 0, value);
            break;
        default:
            break;
    }
}

// Two cases: with the kind screen still present, creation steps back to it and gives up the model
// built so far; otherwise it goes all the way back to character select.
void CancelCreation(UiPregameScene* scene) {
    if (FrameId kind = Child(scene, PREGAME_CHILD_KIND)) {
        FrameShow(kind, 1);
        FrameEnable(kind, 1);
        if (scene->m_charCreation != PREGAME_NONE) {
            const uint32_t slot = scene->m_charCreation;
            // The index may be older than the slot array, so it is tested again before use.
            if (slot < scene->m_charSlots.Count()) {
                // The slot's deferred work goes first, while the model it may concern is still
                // held.
                PregameRemoveDeferred(scene, slot);
                if (CharModel* model = scene->m_charSlots[slot].model)
                    PREGAME_CALL(charModelRelease, model);
                // The slot stays in the array without a model; PregameUpdate passes over such
                // slots and PregameSlotModel returns null for them.
                scene->m_charSlots[slot].model = nullptr;
            }
            scene->m_charCreation = PREGAME_NONE;
        }
    } else {
        BackToSelect(scene);
    }
    scene->selected = PREGAME_NONE;
}

CharModel* CreationModel(const UiPregameScene* scene) {
    return PregameSlotModel(scene, scene->m_charCreation);
}

// Applies a new look to the character being created and brings everything that depends on it up to
// date: pending composites, the pose, the framing and the scale of the plate under it.
void SetModelSummary(UiPregameScene* scene, const UiPregameBlob* blob) {
    CharModel* model = CreationModel(scene);
    if (!model) {
        LogMsg(LOG_WARNING, "Pregame: a summary without a creation model");
        return;
    }
    PREGAME_CALL(charModelSetSummary, model, blob);
    PREGAME_CALL(compositeProcessPending, 0.0f);
    // A step of zero seconds poses the model without moving time on. The list is only scratch
    // space here and is emptied so that PregameDraw does not start with leftovers in it.
    PREGAME_CALL(charModelAnimate, model, 0.0f, &scene->renderList);
    scene->renderList.Clear();
    // Modes 1 and 2 are not reframed here; PregameUpdate can still do so when the framed
    // character's measured height changes by more than 1.
    if (scene->cameraMode != 1 && scene->cameraMode != 2)
        PregameReframe(scene, false);
    const float scale = PregameServices().charModelGetScale ? PregameServices().charModelGetScale(model) : 1.0f;
    if (scene->models[5])
        PREGAME_CALL(modelSetScale, scene->models[5], scale);
}

// Shows or hides whichever screen State reports as current. For the select screen the selection
// goes with it, so that PregameDraw stops drawing the character and its highlight while the screen
// is hidden.
void ShowScreen(UiPregameScene* scene, bool show) {
    const uint32_t state = State(scene);
    FrameId child = 0;
    if (state == 1)
        child = Child(scene, PREGAME_CHILD_LOGIN);
    else if (state == 2)
        child = Child(scene, PREGAME_CHILD_SELECT);
    else if (state == 3)
        child = Child(scene, PREGAME_CHILD_KIND);
    if (!child)
        return;
    // Only a change of visibility moves the highlight: a second hide would
    // save the cleared one, a second show bring back a stale one.
    if (state == 2 && show != (FrameIsShown(child) != 0)) {
        if (!show) {
            scene->savedSelected = scene->selected;
            scene->selected = PREGAME_NONE;
        } else {
            // The slots may have changed while the screen was hidden, so the saved index is
            // checked against the present count.
            scene->selected = scene->savedSelected < scene->m_charSlots.Count() ? scene->savedSelected : PREGAME_NONE;
        }
    }
    FrameShow(child, show);
}

void LoginInput(UiPregameScene* scene, uintptr_t input) {
    if (State(scene) != 1) {
        LogMsg(LOG_WARNING, "Pregame: login input outside the login screen, dropped");
        return;
    }
    // A forwarding service gets the input as it came, without it being read here.
    if (PregameServices().loginForward) {
        PregameServices().loginForward(Child(scene, PREGAME_CHILD_LOGIN), input);
        return;
    }
    // Until the login screen lands, the input is the command line's account,
    // which logs in at once as that screen's automatic login does.
    const UiAutoLogin* login = reinterpret_cast<const UiAutoLogin*>(input);
    if (!login || !login->accountName)
        return;
    LogMsgW(LOG_NOTE, u"Pregame: logging in as %s", login->accountName);
    PREGAME_CALL(portalLogin, login->accountName, login->password, login->characterName);
}

// Serves the numbered requests. Answers are written through second, and a request with a null
// second is simply not answered. The return value is 0 in each case.
int32_t PregameMsg(UiPregameScene* scene, uint32_t msg, uintptr_t first, uintptr_t second) {
    switch (msg) {
        case PREGAME_MSG_CANCEL_CREATION:
            CancelCreation(scene);
            break;
        case PREGAME_MSG_CREATE_MODEL:
            if (scene->m_createSlot != PREGAME_NONE)
                PregameCreateModel(scene);
            break;
        case PREGAME_MSG_GET_MODEL_HEIGHT: {
            float height = 0.0f;
            if (CharModel* model = CreationModel(scene)) {
                // Two zero heights mean the character is not built yet, and the answer then stays
                // 0 whatever was measured.
                float heights[2] = {0, 0}, measured = 0;
                PREGAME_CALL(charModelMeasure, model, heights, &measured);
                if (heights[0] != 0.0f || heights[1] != 0.0f)
                    height = measured;
            }
            if (second)
                *reinterpret_cast<float*>(second) = height;
            break;
        }
        case PREGAME_MSG_GET_MODEL_SCREEN_SPAN: {
            float span[2];
            PregameScreenSpan(scene, span);
            if (second) {
                reinterpret_cast<float*>(second)[0] = span[0];
                reinterpret_cast<float*>(second)[1] = span[1];
            }
            break;
        }
        case PREGAME_MSG_SET_MODEL_SUMMARY:
            SetModelSummary(scene, reinterpret_cast<const UiPregameBlob*>(first));
            break;
        case PREGAME_MSG_SET_MODEL_PART: {
            CharModel* model = CreationModel(scene);
            const uint32_t* part = reinterpret_cast<const uint32_t*>(first);
            if (!model || !part) {
                LogMsg(LOG_WARNING, "Pregame: an appearance change without a creation model");
                break;
            }
            PREGAME_CALL(charModelSetAppearance, model, part[0], part[1]);
            break;
        }
        case PREGAME_MSG_FOCUS_MODEL:
            // Selecting the creation character is what gets it drawn, since PregameDraw collects
            // models for the selected slot alone. With no creation under way both choices come to
            // PREGAME_NONE.
            scene->selected = first ? scene->m_charCreation : PREGAME_NONE;
            break;
        case PREGAME_MSG_GET_CREATION_SLOT:
            if (second)
                *reinterpret_cast<uint32_t*>(second) = scene->m_charCreation;
            break;
        case PREGAME_MSG_GET_STATE:
            if (second)
                UiPregameGetState(reinterpret_cast<uint32_t*>(second));
            break;
        case PREGAME_MSG_LOGIN_INPUT:
            LoginInput(scene, first);
            break;
        case PREGAME_MSG_ENTER_CHAR_SELECT:
            // Removes an old select screen before EnterCharSelect makes one under the same child
            // code.
            DestroyChild(scene, PREGAME_CHILD_SELECT);
            if (FrameId login = Child(scene, PREGAME_CHILD_LOGIN)) {
                // Disabled at once so that the login screen takes no input while it fades.
                FrameEnable(login, 0);
                FrameFadeOpacity(login, 1.0f, 0.0f, 0.25f, 1);
            }
            EnterCharSelect(scene);
            break;
        case PREGAME_MSG_SET_CAMERA_MODE:
            // Tested before the cast to 32 bits, which could otherwise turn a large value into a
            // valid mode.
            if (first >= PREGAME_CAMERA_MODES) {
                LogMsg(LOG_WARNING, "Pregame: camera mode %llu refused", (unsigned long long)first);
                break;
            }
            PregameSetCameraMode(scene, (uint32_t)first);
            break;
        case PREGAME_MSG_REFRESH_SELECT:
            if (FrameId select = Child(scene, PREGAME_CHILD_SELECT))
                FrameSendMsg(select, 73, 0, 0);
            break;
        case PREGAME_MSG_SHOW_SCREEN:
            ShowScreen(scene, first != 0);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace

void UiPregameSetServices(const UiPregameServices* services) {
    // The pointer is kept, not the contents, so the caller's table must live as long as it is in
    // use. Null brings back the empty table.
    s_services = services ? services : &s_none;
}

const UiPregameServices& UiPregameGetServices() {
    return *s_services;
}

const UiPregameServices& PregameServices() {
    return *s_services;
}

UiPregameScene* UiPregameGetScene() {
    return s_scene;
}

void UiPregameGetState(uint32_t* state) {
    ASSERTMSG(state, "state");
    // Still needed where the assertion does not stop the program.
    if (!state)
        return;
    *state = s_scene ? State(s_scene) : 5;
}

// Handles messages in stages: the class query needs no frame, create needs a frame but no scene,
// and the rest need the scene that belongs to this very frame.
int32_t UiPregameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The class query comes before the frame has an id.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto* query = reinterpret_cast<const FrameClassQuery*>(first);
        if (query && query->styles)
            *query->styles |= STYLE_SELF_DRAWN;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // first points to the place that holds the create parameter, so it is read through once; a
        // null first counts as no parameter.
        Create(hdr->frameId, first ? *reinterpret_cast<void* const*>(first) : nullptr);
        return 0;
    }
    UiPregameScene* scene = s_scene;
    if (!scene || scene->frame != hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            Destroy(scene);
            break;
        case FRAME_MSG_ENABLE:
            // Walks the direct children, hidden ones included, so that the screens follow the
            // enabled state of their parent.
            for (FrameId child = FrameGetRelative(scene->frame, FRAME_RELATION_CHILD_FIRST, 0); child;
                 child = FrameGetRelative(scene->frame, FRAME_RELATION_CHILD_NEXT, child))
                FrameEnable(child, (int)first);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (first)
                PregameMouseDown(scene, reinterpret_cast<const void*>(first));
            break;
        case FRAME_MSG_MOUSE_MOTION:
            if (first)
                PregameMouseDrag(scene, reinterpret_cast<const void*>(first));
            break;
        case FRAME_MSG_MOUSE_WHEEL:
            if (first)
                PregameMouseWheel(scene, reinterpret_cast<const void*>(first));
            break;
        case FRAME_MSG_NOTIFY_PARENT:
            if (first)
                OnChildNotify(scene, reinterpret_cast<const FrameNotifyRec*>(first));
            break;
        // Drawing only; time-based movement of camera and characters happens in PregameUpdate on
        // FRAME_MSG_RENDER.
        case FRAME_MSG_CUSTOM_RENDER:
            if (first)
                PregameDraw(scene, reinterpret_cast<const FrameCustomRenderMsg*>(first)->seconds);
            break;
        case FRAME_MSG_LAYOUT:
            // How much of the stage fits in view depends on the frame's projection, so the aim is
            // worked out again after a layout.
            PregameReframe(scene, false);
            break;
        case FRAME_MSG_TIMER: {
            const FrameTimerMsg* timer = reinterpret_cast<const FrameTimerMsg*>(first);
            if (!timer)
                break;
            if (timer->key == PREGAME_TIMER_DEFERRED) {
                PregameDeferredTimer(scene);
            } else if (timer->key == PREGAME_TIMER_AMBIENT) {
                if (PregameServices().archiveHasFile && PregameServices().archiveHasFile(PREGAME_AMBIENT_FILE))
                    PREGAME_CALL(sndPlay, PREGAME_AMBIENT_FILE, 0x43u);
                else
                    FrameSetTimer(scene->frame, PREGAME_TIMER_AMBIENT, 1.0f);
            }
            break;
        }
        case FRAME_MSG_RENDER:
            if (first)
                PregameUpdate(scene, *reinterpret_cast<const float*>(first));
            break;
        case PREGAME_MSG_RETURN_TO_LOGIN:
            // A zero first, as the PREGAME_MSG_LOGOUT case below broadcasts it, leaves the scene
            // where it is.
            if (first) {
                // During creation the kind screen is closed first, as BackToLogin itself removes
                // only the select and login screens.
                if (State(scene) == 3) {
                    DestroyChild(scene, PREGAME_CHILD_SELECT);
                    BackToSelect(scene);
                }
                BackToLogin(scene);
            }
            break;
        case PREGAME_MSG_LOGOUT:
            FrameBroadcastMsg(PREGAME_MSG_RETURN_TO_LOGIN, 0, 0);
            break;
        default:
            // The pregame's own messages are numbered without gaps from CANCEL_CREATION to
            // SHOW_SCREEN. One added after the last needs this bound moved, or it never reaches
            // PregameMsg.
            if (hdr->msgId >= PREGAME_MSG_CANCEL_CREATION && hdr->msgId <= PREGAME_MSG_SHOW_SCREEN)
                return PregameMsg(scene, hdr->msgId, first, second);
            break;
    }
    return 0;
}
