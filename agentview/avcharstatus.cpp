// The character view's status: the poses and models its status bits show,
// its death and resurrection.
#include <algorithm>
#include <limits>
#include <vector>

#include "agentview/avcharequip.h"
#include "agentview/avcharfx.h"
#include "agentview/avcharview.h"
#include "agentview/avitem.h"
#include "agentview/avghost.h"
#include "agentview/avmanager.h"
#include "agentview/avselect.h"
#include "agentview/avseq.h"
#include "agentview/avshadow.h"
#include "agentview/avtrigger.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdlhandle.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kStatusMarked = 0x4, kTextureMarked = 3;
constexpr uint32_t kStatusPose = 0x1000, kStatusKneel = 0x2000, kStatusLow = 0x4000;
constexpr uint32_t kStatusModel = 0x200;
constexpr uint32_t kStatusModelLink = 6, kStatusModelFile = 195371;
constexpr uint32_t kAnimPoseOn = 14, kAnimPoseOff = 16;
constexpr uint32_t kAnimKneelOn = 10, kAnimKneelOff = 11;
constexpr uint32_t kAnimLowOn = 8, kAnimLowOff = 9;
constexpr uint32_t kAnimDeath = 62, kAnimResurrect = 34;
constexpr uint32_t kAnimWaiting = 0x400;
constexpr uint32_t kLinkKeptInDeath = 1;  // auras
constexpr uint32_t kAllegianceOwnSide = 1;
// The status pose's sequence by pose variant 1..5.
constexpr uint32_t kPoseHashes[5] = {0xB0C99972, 0xD5AA4667, 0x592F606E, 0x3597DD74, 0x34EEBC0B};

}  // namespace

namespace IAgentView {

// Handles the changed bits group by group in a fixed order: texture, death, the three poses, held
// object, sheath, linked model. Each animation call replaces the one before it, so when several
// pose bits change together the last group handled decides what is shown.
void CCharView::StatusChange(uint32_t s) {
    uint32_t& visible = m_data.m_dataVisible.status;
    const uint32_t old = visible;
    if (s == old)
        return;
    // XOR leaves the bits that differ: old 0x1004 and new 0x2004 give 0x3000, so the pose goes
    // off, the kneel goes on, and animation 10 is the one left.
    const uint32_t changed = s ^ old;
    const uint32_t reported = changed & CHAR_STATUS_REPORTED;
    // Each change is taken in with its bits, so what it plays sees them.
    auto store = [&](uint32_t bits) { visible = (visible & ~bits) | (s & bits); };
    if ((changed & kStatusMarked) && m_model) {
        if (s & kStatusMarked)
            ModelAddTextureId(m_model, kTextureMarked);
        else
            ModelRemoveTextureId(m_model, kTextureMarked);
    }
    // DeathChange stores the dead bit itself, so no store call is needed here.
    if (changed & CHAR_STATUS_DEAD)
        DeathChange(s);
    if (changed & kStatusPose) {
        store(kStatusPose);
        if (s & kStatusPose)
            PlayAnimationById(kAnimPoseOn);
        else if (!(CharFlags() & CHAR_VIEW_STATUS_POSE))
            PlayAnimationById(kAnimPoseOff);
        // A view made in the pose leaves it once without the way out shown.
        SetCharFlag(CHAR_VIEW_STATUS_POSE, false);
    }
    if (changed & kStatusKneel) {
        store(kStatusKneel);
        PlayAnimationById(s & kStatusKneel ? kAnimKneelOn : kAnimKneelOff);
    }
    if (changed & kStatusLow) {
        store(kStatusLow);
        PlayAnimationById(s & kStatusLow ? kAnimLowOn : kAnimLowOff);
    }
    if (changed & CHAR_STATUS_HELD_FIELD) {
        store(CHAR_STATUS_HELD_FIELD);
        ShowHeldObject();
        ShowSheathed();
    }
    if (changed & CHAR_STATUS_SHEATHED) {
        store(CHAR_STATUS_SHEATHED);
        ShowSheathed();
    }
    if (changed & kStatusModel)
        CharViewLink(m_agent, kStatusModelLink, s & kStatusModel ? kStatusModelFile : 0, s & kStatusModel);
    // The whole word goes in last, which takes up the bits handled above without a store (0x4 and
    // 0x200) and those that have no branch at all.
    visible = s;
    if (reported) {
        // The record holds the agent, the new values of the reported bits and the mask of those
        // that changed. It lives on this stack frame, so its address is good only until the
        // broadcast returns.
        uint32_t record[3] = {m_agent, s & CHAR_STATUS_REPORTED, reported};
        AvBroadcast(AV_MSG_CHAR_STATUS, (uintptr_t)record, 0);
    }
}

// A death is only prepared here and finished in DeathDue, while a resurrection is completed in one
// go. The held field and the sheathed bit are read from the visible word, so they are the old ones
// when the same change touches them too; StatusChange shows the new ones afterwards.
void CCharView::DeathChange(uint32_t s) {
    uint32_t& visible = m_data.m_dataVisible.status;
    // Only a change of the bit comes here (StatusChange compares).
    ASSERTMSG((s & CHAR_STATUS_DEAD) != (visible & CHAR_STATUS_DEAD),
              "(status & CHAR_STATUS_DEAD) != m_dataVisible.TestStatus(CHAR_STATUS_DEAD)");
    visible = (visible & ~CHAR_STATUS_DEAD) | (s & CHAR_STATUS_DEAD);
    const uint32_t field = visible & CHAR_STATUS_HELD_FIELD;
    const bool sheathed = visible & CHAR_STATUS_SHEATHED;
    if (s & CHAR_STATUS_DEAD) {
        // HealthShown takes the lower of value and shown, so from here on it cannot be above 0.
        for (CharStat& stat : m_data.m_dataVisible.stat)
            stat.shown = stat.shownRate = 0;
        if (m_allegiance != kAllegianceOwnSide)
            SelectOnViewDestroyed(m_agent, false);
        CharViewLinkFadeAllBut(m_agent, kLinkKeptInDeath);
        if (m_model)
            ModelRemoveTextureId(m_model, CHAR_VIEW_TEXTURE_HIT_FLASH);
        SetCharFlag(CHAR_VIEW_HIT_FLASH, false);
        // Players keep what they hold. For others the main hand is emptied first and then the off
        // hand, and each SetHeldItems call passes the other hand's item along so that it stays.
        if (!m_playerId) {
            // The fallen drop their weapons from view.
            if (m_weaponType != CHAR_VIEW_ITEM_NONE)
                SetHeldItems(0, m_offhandItem);
            if (field)
                ShowHeldObject();
            else if (sheathed)
                ShowSheathed();
            if ((!field && !sheathed) || !m_weaponItem)
                SetCompositeItem(0, 0);
            if (m_offhandType != CHAR_VIEW_ITEM_NONE)
                SetHeldItems(m_weaponItem, 0);
            if (field)
                ShowHeldObject();
            if (!field || !m_offhandItem)
                SetCompositeItem(1, 0);
        }
        // What it was picking up goes back; what it carried falls.
        ItemHandBackPickups(m_agent);
        ItemRevealHeldBy(m_agent);
        m_actions.m_animFlags &= ~kAnimWaiting;
        // Update tests this flag and then calls DeathDue in place of running queued actions. A
        // resurrection that comes first clears it again, and the fall is not played.
        SetCharFlag(CHAR_VIEW_DEATH_DUE, true);
        if (AvGhost* wake = GhostFindWater(m_agent))
            GhostFadeOut(wake, 0);
    } else {
        const CharStat& health = m_data.m_dataVisible.stat[AV_CHAR_STAT_HEALTH];
        // Health left over is only logged; the resurrection goes on.
        if (std::min(health.value, health.shown) != 0)
            LogMsg(LOG_WARNING, "(AgentId=%d) Health non-zero on resurrect", (int)m_agent);
        // Alive before what it wears comes back: a dead view takes no links.
        SetCharFlag(CHAR_VIEW_DEAD, false);
        if (!m_playerId) {
            if (const uint32_t main = CharViewHeldItemOf(m_agent, 0))
                EquipItem(0, main);
            // An off-hand item without known data is logged and left out, and the rest still runs.
            // With a held field set the held object is shown again, otherwise the item goes into
            // composite slot 1.
            if (const uint32_t off = CharViewHeldItemOf(m_agent, 1)) {
                CharViewItemInfo info;
                if (!CharViewItemOf(off, &info)) {
                    LogMsg(LOG_ERROR, "(AgentId=%d) equipped unreported item #%d", (int)m_agent, (int)off);
                } else {
                    SetHeldItems(m_weaponItem, off);
                    if (field)
                        ShowHeldObject();
                    else
                        SetCompositeItem(1, off);
                }
            }
        }
        Decorate();
        // Clearing the due flag matters when death and resurrection fall between two updates:
        // DeathDue would otherwise lay a living character down.
        SetCharFlag(CHAR_VIEW_DEAD | CHAR_VIEW_DEATH_DUE, false);
        SetGroundAligned(false);
        ManagerRefreshMarks(this);
        // The colour depends on the dead flag, so the bar and pointer are recoloured only after it
        // is cleared.
        uint32_t colour[2];
        GetNameColor(false, colour);
        for (HGrModel h : {BarModel(), PointerModel()})
            if (h)
                GrModelSetSubmodelColor(h, 0, colour[0]);
        if (m_shadow)
            ShadowFadeOut(m_shadow, 0);
        PlayAnimationById(kAnimResurrect);
        LogMsg(LOG_NOTE, "Agent view: character %u resurrected", m_agent);
        if (ManagerGetFocusAgent() == m_agent)
            AvBroadcast(AV_MSG_CHAR_RESURRECTED, 0, 0);
        RefreshName(m_flags, m_flags, true);
        SelectRefresh(m_agent);
    }
    ShowHeldObject();
    // Without a held object that put the weapon back in hand: a sheathed
    // one goes back to its sheath.
    ShowSheathed();
}

// Second half of a death, called from Update. The death animation is chosen after LeaveCombat and
// the drain, so that no animation those may choose replaces it.
void CCharView::DeathDue() {
    m_actions.m_animFlags &= ~kAnimWaiting;
    SetCharFlag(CHAR_VIEW_DEATH_DUE, false);
    m_actions.LeaveCombat();
    SetCharFlag(CHAR_VIEW_DEAD, true);
    ManagerRefreshMarks(this);
    // The drain would end the links still fading from the dying at once:
    // their ends are kept past it.
    struct Fading {
        double due;
        uintptr_t kind;
        uint32_t fade;
    };
    std::vector<Fading> fading;
    // Link ends that have not fired are copied with their absolute due times before the discard
    // removes them. The fade number travels in the trigger's owner field, hence the casts.
    for (const AvTrigger* t : m_actions.Triggers())
        if (t->m_type == AV_FX_LINK_END_TRIGGER && !t->m_fired)
            fading.push_back({t->m_due, t->m_value, (uint32_t)(uintptr_t)t->m_owner});
    m_actions.DiscardTriggers(AV_FX_LINK_END_TRIGGER);
    m_actions.Drain();
    const double now = TriggerGetClock();
    for (const Fading& f : fading)
        m_actions.AddTrigger((float)std::max(0.0, f.due - now), AV_FX_LINK_END_TRIGGER, f.kind, f.fade);
    SetGroundAligned(true);
    PlayAnimationById(kAnimDeath);
    LogMsg(LOG_NOTE, "Agent view: character %u dies", m_agent);
    RefreshName(m_flags, m_flags, true);
    SelectRefresh(m_agent);
}

// Puts a view that is made in the pose straight into it; the constructor calls this. Variant 2
// takes kPoseHashes[1]. A variant outside 1 to 5, a missing model or a missing sequence falls back
// to the sequence animation 16 has of its own.
void CCharView::EnterStatusPose() {
    SetCharFlag(CHAR_VIEW_STATUS_POSE, true);
    const uint32_t variant = m_data.m_dataVisible.poseVariant;
    const int32_t index =
        variant >= 1 && variant <= 5 && m_model ? AvSeqGetIndex(m_model, kPoseHashes[variant - 1], 0) : -1;
    if (index < 0) {
        PlayAnimationById(kAnimPoseOff);
        return;
    }
    // Animation 16 only carries the pose's sequence here: when it ends, AnimationEnded goes on
    // through MovementOrStand.
    PlayAnimation(kAnimPoseOff, kPoseHashes[variant - 1], index, kInf);
}

}  // namespace IAgentView
