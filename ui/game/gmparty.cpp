/*
 * Shows, hides and toggles the party window of the game view. A player's toggle creates, raises or
 * destroys the frame, while an observer's toggle flips a bit in the window's show mask, stores the
 * choice as a preference and creates the frame if it is missing. A nonzero mask hides the window,
 * whichever bit is set.
 */
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "ui/game/gmview.h"

namespace {

constexpr uint32_t PARTY_STYLES = 0x20;
constexpr uint32_t PARTY_MSG_SELECTING_MISSION = 73;

// A child that is being destroyed counts as missing, so that a new one can be made in its place.
FrameId Existing(FrameId frame, int32_t code) {
    FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

bool Observer() {
    const GmViewServices& s = GmViewGetServices();
    return s.isObserver && s.isObserver();
}

// Walks all the children, since more than one may carry this code.
void ShowSpawned(FrameId frame, bool show) {
    for (FrameId child = FrameGetRelative(frame, FRAME_RELATION_CHILD_FIRST, 0); child;
         child = FrameGetRelative(frame, FRAME_RELATION_CHILD_NEXT, child))
        if (FrameGetCode(child) == CONTROL_PARTY_SPAWNED)
            FrameShow(child, show);
}

}  // namespace

FrameId GmViewShowPartyFrame(FrameId frame, bool show) {
    FrameId existing = Existing(frame, CONTROL_PARTY_MAIN);
    if (!show) {
        if (existing)
            FrameDestroy(existing);
        return 0;
    }
    const GmViewServices& s = GmViewGetServices();
    // Without a party nothing is created or raised, and the caller gets 0.
    if (!s.hasParty || !s.hasParty())
        return 0;
    if (existing) {
        FrameActivate(existing);
        return existing;
    }
    FrameProc proc = s.hudProc ? s.hudProc(CONTROL_PARTY_MAIN) : nullptr;
    FrameId party = FrameCreate(frame, PARTY_STYLES, CONTROL_PARTY_MAIN, proc ? proc : GmPlaceholderProc, nullptr,
                                u"Party");
    if (!party)
        return 0;
    if (GmViewGetShowMask(CONTROL_PARTY_MAIN))
        FrameShow(party, 0);
    // A party window made while the mission dialog is open has missed its opening, so it is told
    // now.
    if (DialogGetFrame(frame, DLG_SELECT_MISSION))
        FrameSendMsg(party, PARTY_MSG_SELECTING_MISSION, 1, 0);
    FrameApplyForm(frame, u"GmView-Party");
    GmViewApplyWindowPref(party, false, false, GM_PREF_PARTY);
    return party;
}

void GmViewTogglePartyFrame(FrameId frame) {
    if (!Observer()) {
        const GmViewServices& s = GmViewGetServices();
        // Without a map service the place counts as an outpost.
        bool outpost = (s.mapKind ? s.mapKind() : GM_MAP_OUTPOST) == GM_MAP_OUTPOST;
        // In an outpost the party frame stays; the key only raises it.
        GmViewShowPartyFrame(frame, outpost || !Existing(frame, CONTROL_PARTY_MAIN));
        return;
    }
    // A set bit means hidden by the player, so the new state is "show" exactly when the bit was
    // set.
    bool show = (GmViewGetShowMask(CONTROL_PARTY_MAIN) & (1u << GM_SHOW_PLAYER)) != 0;
    GmViewSetShowMask(frame, CONTROL_PARTY_MAIN, show, GM_SHOW_PLAYER);
    const GmViewServices& s = GmViewGetServices();
    if (s.prefSetFlag)
        s.prefSetFlag(GM_PREF_FLAG_PARTY_SHOWN, show ? 1 : 0);
    // Other bits may still hide the window after the player's bit is cleared, and the mask is read
    // again for that reason.
    ShowSpawned(frame, show && GmViewGetShowMask(CONTROL_PARTY_MAIN) == 0);
    if (show && !Existing(frame, CONTROL_PARTY_MAIN))
        GmViewShowPartyFrame(frame, true);
}
