/*
 * Turns the target keys into calls through the service table of GmViewGetServices, checking each
 * entry for null before it is called. GmViewRegisterTargetKeys binds the keys to a frame; after
 * that the two handlers share them. GmViewTargetKey takes the cycling and clearing keys,
 * GmViewManualTargetKey the called, look-at and cancel keys, and each answers false to a key of
 * the other, so a caller has to offer a key to both. A key counts as taken even when its service
 * is null.
 */
#include "ui/game/gmtargetkeys.h"

#include "engine/frame/frkey.h"
#include "ui/game/gmview.h"

namespace {

// GM_KEY_LOOK_AT_TARGET is left out because it is registered apart, for players only.
constexpr uint32_t kKeys[] = {GM_KEY_SELECT_NEAREST,      GM_KEY_SELECT_NEXT,         GM_KEY_SELECT_PREV,
                              GM_KEY_SELECT_NEAREST_ALT,  GM_KEY_SELECT_NEAREST_ITEM, GM_KEY_SELECT_NEXT_ITEM,
                              GM_KEY_SELECT_PREV_ITEM,    GM_KEY_SELECT_CLEAR,        GM_KEY_SELECT_SCREEN_RIGHT,
                              GM_KEY_SELECT_SCREEN_LEFT,  GM_KEY_TARGET_CALLED,       GM_KEY_TARGET_CANCEL};

// A null service reads as 0, which the callers below treat as no agent.
uint32_t Ask(uint32_t (*fn)()) {
    return fn ? fn() : 0;
}

// Agents come from the server (the called one) or may have left the view
// since they were chosen: only one whose view takes the filter counts.
bool Matches(uint32_t agent, uint32_t filter) {
    const GmViewServices& s = GmViewGetServices();
    return agent && s.avMatchesFilter && s.avMatchesFilter(agent, filter);
}

// Chosen the way every window chooses an agent: the view and the others
// hear of it, and nothing is done to it.
void Choose(uint32_t agent) {
    const GmGameSelect select = {GM_SELECT_NO_INTERACT, agent};
    FrameBroadcastMsg(GM_MSG_GAME_SELECT, (uintptr_t)&select, 0);
}

void Cycle(uint32_t (*step)(uint32_t filter), uint32_t filter) {
    if (step)
        step(filter);
}

// Next or previous, the modifier turning it round.
void Step(bool next, uint32_t modifiers, uint32_t filter) {
    const GmViewServices& s = GmViewGetServices();
    if (modifiers & GM_KEY_MODIFIER_REVERSE)
        next = !next;
    // With modifier 0x4 the previous key arrives as next = false, is turned to true and so calls
    // avSelectNext.
    Cycle(next ? s.avSelectNext : s.avSelectPrev, filter);
}

}  // namespace

void GmViewRegisterTargetKeys(FrameId frame, bool observer) {
    for (uint32_t key : kKeys)
        FrameRegisterKey(frame, key, FRAME_KEY_ANY_MODIFIERS);
    if (!observer)
        FrameRegisterKey(frame, GM_KEY_LOOK_AT_TARGET, FRAME_KEY_ANY_MODIFIERS);
}

bool GmViewTargetKey(uint32_t key, uint32_t modifiers, bool gameMap, bool observer) {
    const GmViewServices& s = GmViewGetServices();
    const uint32_t selection = gameMap ? GM_FILTER_SELECT_GAME : GM_FILTER_SELECT;
    switch (key) {
        case GM_KEY_SELECT_NEAREST: Cycle(s.avSelectNearest, selection); return true;
        case GM_KEY_SELECT_NEXT: Step(true, modifiers, selection); return true;
        case GM_KEY_SELECT_PREV: Step(false, modifiers, selection); return true;
        case GM_KEY_SELECT_NEAREST_ALT: {
            // The map is tested first, so observing makes a difference only on a game map.
            const uint32_t filter =
                !gameMap ? GM_FILTER_NEAREST : observer ? GM_FILTER_NEAREST_OBSERVER : GM_FILTER_NEAREST_GAME;
            Cycle(s.avSelectNearest, filter);
            return true;
        }
        case GM_KEY_SELECT_NEAREST_ITEM: Cycle(s.avSelectNearest, GM_FILTER_ITEMS); return true;
        case GM_KEY_SELECT_NEXT_ITEM: Step(true, modifiers, GM_FILTER_ITEMS); return true;
        case GM_KEY_SELECT_PREV_ITEM: Step(false, modifiers, GM_FILTER_ITEMS); return true;
        case GM_KEY_SELECT_CLEAR:
            if (s.avSelectClear)
                s.avSelectClear();
            return true;
        case GM_KEY_SELECT_SCREEN_RIGHT: Cycle(s.avSelectScreenRight, selection); return true;
        case GM_KEY_SELECT_SCREEN_LEFT: Cycle(s.avSelectScreenLeft, selection); return true;
        default: return false;
    }
}

bool GmViewManualTargetKey(FrameId frame, uint32_t key, bool gameMap) {
    const GmViewServices& s = GmViewGetServices();
    const uint32_t selection = gameMap ? GM_FILTER_SELECT_GAME : GM_FILTER_SELECT;
    switch (key) {
        case GM_KEY_TARGET_CALLED: {
            const uint32_t called = Ask(s.calledTarget);
            // Testing the manual target first lets repeated presses move on: the first chooses the
            // called agent, later ones step from it. With no manual target and a called target of
            // 0, both tests fail and the nearest is taken.
            if (Matches(Ask(s.avManualTarget), selection))
                Cycle(s.avSelectNext, selection);
            else if (Matches(called, selection))
                Choose(called);
            else
                Cycle(s.avSelectNearest, selection);
            return true;
        }
        case GM_KEY_LOOK_AT_TARGET: {
            uint32_t target = Ask(s.avManualTarget);
            if (!target) {
                const uint32_t called = Ask(s.calledTarget);
                // Any agent with a view will do: the camera only looks.
                if (called && s.avValid && s.avValid(called)) {
                    Choose(called);
                    target = called;
                }
            }
            // The target may still be 0 here, when there is neither a manual nor a valid called
            // one; the camera is then given 0.
            if (s.camSetLookAtAgent)
                s.camSetLookAtAgent(target);
            return true;
        }
        case GM_KEY_TARGET_CANCEL:
            // One press does one thing: while a manual target exists the dialogs stay open, and
            // only a press without one closes them.
            if (Ask(s.avManualTarget)) {
                if (s.selectAgent)
                    s.selectAgent(0);
            } else {
                GmViewCloseAllDialogs(frame);
            }
            return true;
        default: return false;
    }
}
