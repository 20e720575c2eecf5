/*
 * Turns queued character effects into linked models, ghosts, floating numbers, stat changes,
 * sounds and broadcasts. An effect may wait for an action: a static map pairs that action with the
 * data views holding such effects, and the action's moment or its end releases them. RunEffect
 * then dispatches on the effect code. Ghost requests pass through PendingGhostQueue, which keeps
 * those whose file is not loaded until PendingGhostRetry shows them. Models worn by kind live in
 * m_links; after ModelChanged has taken them off an old model, HangLinks puts them on the new one.
 */
#include "agentview/avcharfx.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "agentview/avanimdata.h"
#include "agentview/avcharaction.h"
#include "agentview/avcharview.h"
#include "agentview/avghost.h"
#include "agentview/avmanager.h"
#include "agentview/avmap.h"
#include "agentview/avmusic.h"
#include "agentview/avselect.h"
#include "agentview/avsound.h"
#include "agentview/avworldfx.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "const/constgame.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlpreload.h"
#include "engine/text/textapi.h"

namespace {

// InTable checks indices against these counts before a row is read, so a count must not exceed the
// rows its table really has.
constexpr uint32_t kAuras = 44, kMarkers = 8, kGlows = 11;
constexpr uint32_t kEffectFile = 1, kEffectAltFile = 2, kAuraFile = 1;
constexpr uint32_t kAttachOwn = 0x8EBF;
constexpr uint32_t kAttachHand0 = 0x932B878, kAttachHand1 = 0x5F19EA9B;
constexpr uint32_t kAttachBothHands = 0x1D0CF4FE;
constexpr uint32_t kFileFlagBeam = 0x200;
constexpr uint32_t kMapNoWaterSteps = 677;
constexpr uint32_t kCharFlagMarker = 0x2;

// The caller owns the returned handle and closes it, also when a link or a ghost has taken the
// model. The result may be null and must be tested.
HModel CreateFileModel(uint32_t fileId, uint32_t flags) {
    char16_t name[3];
    FileIdToName(fileId, name);
    const float origin[3] = {0, 0, 0};
    return ModelCreate(name, origin, flags, nullptr);
}

// Stand-in character views of tests and fuzzers are not this class.
IAgentView::CCharView* CharView(AgentId agent) {
    return dynamic_cast<IAgentView::CCharView*>(ManagerFindCharView(agent));
}

// Indices come from the server: one beyond the table is logged, not looked up.
bool InTable(uint32_t index, uint32_t rows, const char* what) {
    if (index < rows)
        return true;
    LogMsg(2, "Effect: no %s %u", what, index);
    return false;
}

// The data views whose queues hold effects waiting for an action.
std::unordered_multimap<const AvActionChar*, AvCharDataView*>& Paired() {
    // A multimap, because one action can hold back effects in several views, and AvCharFxPair adds
    // an entry for each effect, so the same pair may occur more than once.
    static std::unordered_multimap<const AvActionChar*, AvCharDataView*> paired;
    return paired;
}

// Each view comes back once, however many of its effects wait for the action. The result is a
// copy, so callers may change the pairings while they walk it.
std::vector<AvCharDataView*> PairedViews(const AvActionChar* action) {
    std::vector<AvCharDataView*> views;
    auto [from, to] = Paired().equal_range(action);
    for (auto it = from; it != to; ++it)
        if (std::find(views.begin(), views.end(), it->second) == views.end())
            views.push_back(it->second);
    return views;
}

constexpr uint32_t kTextGain = 1149, kTextCoded = 1150;
constexpr uint32_t kColorGain = 0xFF00FF00, kColorOutcome = 0xFFFFFF00;
// AvFxStatChangeColor returns this same value for a loss and ShowStatChange compares against it,
// so the two must change together.
constexpr uint32_t kColorLoss = 0xFFFF8080;
constexpr uint32_t kArmorBare = 0x1;
constexpr float kSplashLead = 0.06f;

// Effect words are raw 32-bit values and floats travel in them bit for bit: 0x3F800000 reads as
// 1.0.
float F(uint32_t w) {
    return std::bit_cast<float>(w);
}

// Where a link's model hangs; a point the character's model lacks falls
// back to its own. Linked and unlinked at the same point: the model's file
// and the view's animation data stay while the link lives.
uint32_t LinkPoint(const IAgentView::CCharView& view, uint32_t kind, HModel model, uint32_t hand) {
    // No filter is passed here, since the check that follows uses the view's own animation data. A
    // view without that data takes the point as it is.
    const uint32_t point = AvFxLinkAttachPoint(kind, ModelGetAttachId(model), hand, nullptr);
    if (view.m_animData && !AnimHasAttachPoint(view.m_animData, (int32_t)point))
        return kAttachOwn;
    return point;
}

bool PreloadLoaded(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    return ModelPreload(name) != 0;
}

}  // namespace

// The alternate file counts only when the territory flag is set and the row has one; otherwise the
// row's main file is used. An index beyond the table returns false before file is written, and a
// row without a file returns false with file set to 0.
bool AvFxEffectFile(uint32_t effect, bool asianTerritory, uint32_t* file) {
    if (!InTable(effect, EFFECTS, "effect"))
        return false;
    const uint32_t* row = ConstEffectGet(effect);
    *file = asianTerritory && row[kEffectAltFile] ? row[kEffectAltFile] : row[kEffectFile];
    return *file != 0;
}

bool AvFxAuraFile(uint32_t aura, uint32_t* file) {
    if (!InTable(aura, kAuras, "aura"))
        return false;
    *file = ConstAuraGet(aura)[kAuraFile];
    return *file != 0;
}

// Bit 0x40 wins over 0x80: flags 0xC0 pick column 2, 0x80 alone picks column 0, and neither bit
// picks column 1.
bool AvFxMarkerFile(uint32_t marker, uint32_t defFlags, uint32_t* file) {
    if (!InTable(marker, kMarkers, "NPC marker"))
        return false;
    const uint32_t* row = ConstNpcBangGet(marker);
    *file = (defFlags & 0x40) ? row[2] : (defFlags & 0x80) ? row[0] : row[1];
    return *file != 0;
}

bool AvFxGlowRow(uint32_t glow, const uint32_t** row) {
    if (!InTable(glow, kGlows, "glow"))
        return false;
    *row = ConstGlowGet(glow);
    return true;
}

// Losses are negative, so a positive amount is believed only with the healing flag. NaN becomes 0
// whatever the flags say.
float AvFxDamageAmount(AgentId agent, float amount, uint32_t flags) {
    if (std::isnan(amount) || (amount > 0 && !(flags & AV_DAMAGE_HEALING))) {
        LogMsg(2, "Damage: agent %u: amount %g without the healing flag taken as 0", agent, (double)amount);
        return 0;
    }
    return amount;
}

// Amounts are negative fractions: -0.6 gives 4, -0.3 gives 3 and -0.1 gives 2. The bounds belong
// to the heavier side, so -0.5 gives 4 and -0.25 gives 3.
uint32_t AvFxPainSoundIndex(float amount) {
    if (amount <= -0.5f)
        return 4;
    return amount > -0.25f ? 2 : 3;
}

// Bit 0x2 decides before anything else. Without it, an observer gets the loss colour for every
// target, while a player gets 0xFFFFFF00 for targets of allegiance 3 and the loss colour for the
// others.
uint32_t AvFxStatChangeColor(uint32_t flags, bool observing, uint32_t allegiance) {
    if (flags & 0x2)
        return 0xFF00FFFF;
    return observing || allegiance != 3 ? 0xFFFF8080 : 0xFFFFFF00;
}

// Outcomes 0 to 4 index the table; every higher value shares text 480.
uint32_t AvFxOutcomeText(uint32_t outcome) {
    static constexpr uint32_t kTexts[5] = {471, 473, 475, 476, 478};
    return outcome < 5 ? kTexts[outcome] : 480;
}

uint32_t AvFxCodedTextColor(uint32_t kind) {
    static constexpr uint32_t kColors[4] = {0xFF0000FF, 0xFFFF0000, 0xFFFADC46, 0xFF7D6E96};
    return kind < 4 ? kColors[kind] : 0xFFFFFFFF;
}

// Some kinds have a fixed point, kinds 5 and 7 choose by hand, and the rest use the point the
// model file names. A point of 0, or one that `listed` rejects, becomes kAttachOwn. A null
// `listed` accepts any point.
uint32_t AvFxLinkAttachPoint(uint32_t kind, uint32_t fileAttach, uint32_t hand, bool (*listed)(uint32_t key)) {
    uint32_t point;
    switch (kind) {
    case 0:
    case 9: point = kAttachHand1; break;
    case 2: point = 0x9A20; break;
    case 3: point = kAttachOwn; break;
    case 5:
    case 7: point = hand ? kAttachHand1 : kAttachHand0; break;
    case 8: point = kAttachHand0; break;
    case 10: point = 0x2AE38F; break;
    default: point = fileAttach; break;
    }
    if (!point || (listed && !listed(point)))
        return kAttachOwn;
    return point;
}

// Water replaces the ground's surface with 32, or 36 when deep, except on map 677, where the given
// surface is kept. Without inWater, deep has no effect.
uint32_t AvFxFootstepSurface(bool inWater, bool deep, uint32_t mapId, uint32_t surface) {
    if (inWater && mapId != kMapNoWaterSteps)
        return deep ? 36 : 32;
    return surface;
}

// A result of 0 means no splash, and Footstep then queues no ghost.
uint32_t AvFxSplashFile(uint32_t surface) {
    switch (surface) {
    case 4: return 9167;
    case 44: return 51367;
    case 24: return 74041;
    case 48: return 153614;
    default: return 0;
    }
}

// Surface codes are divided by four to give the tile, so 36 becomes 9. Surface 0 is replaced
// first: by 4 on plane 0 (tile 1) and by 12 on any other plane (tile 3).
uint32_t AvFxStepTile(uint32_t surface, uint32_t plane) {
    if (!surface)
        surface = plane ? 12 : 4;
    return surface / 4;
}

// Flag 0x200 selects kinds 0 and 1, its absence kinds 2 and 3; a nonzero foot takes the odd one of
// the pair.
uint32_t AvFxPrintKind(uint32_t charFlags, uint32_t foot) {
    if (charFlags & 0x200)
        return foot ? 1 : 0;
    return foot ? 3 : 2;
}

bool AvFxIsDeath(const AvCharEffect& e) {
    return (e.code == AV_EFFECT_STATUS || e.code == AV_EFFECT_STATUS_CHANGED) && (e.word[0] & CHAR_STATUS_DEAD);
}

// Makes the effect wait for the newest action that the last acting agent has queued under the last
// action's code. The effect stays free to run at once when there is no last action, when its agent
// has no view or when no such action is queued.
void AvCharFxPair(AvCharDataView* view, AvCharEffect* e) {
    const AvCharLastAction last = AvCharGetLastAction();
    if (!last.agent || !ManagerFindCharView(last.agent))
        return;
    AvCharActions* q = AvCharActionsFind(last.agent);
    AvActionChar* action = q ? q->Newest(last.code) : nullptr;
    if (!action)
        return;
    e->wait = action;
    // Agent, code and parameter are copied because the effect may run after the action has
    // finished. Damage and Outcome read these copies and never follow the wait pointer.
    e->actionAgent = last.agent;
    e->actionCode = action->code;
    e->actionParam = action->param[1];
    Paired().emplace(action, view);
}

// An action may finish while effects still wait for it, and they would then block their queue for
// good. Clearing the wait mark frees them; they are not run here but by the next RunEffects on
// that queue.
void AvCharFxActionFinished(const AvActionChar* action) {
    AvWorldFxActionMoment(action);
    if (Paired().empty())
        return;
    for (AvCharDataView* view : PairedViews(action))
        for (AvCharEffect& e : view->m_effects)
            if (e.wait == action)
                e.wait = nullptr;
    // Entries left behind could match a later action that happens to be allocated at the same
    // address.
    Paired().erase(action);
}

// Has to run before a data view is destroyed: the map holds bare pointers, and the next action to
// finish would follow them into the view's effects.
void AvCharFxForget(const AvCharDataView* view) {
    std::erase_if(Paired(), [view](const auto& p) { return p.second == view; });
}

bool AvCharEffects::Loaded(uint32_t fileId) const {
    // m_loaded, when set, answers in place of the preload query.
    return (m_loaded ? m_loaded : PreloadLoaded)(fileId);
}

// Once 4096 entries are held, the oldest 2048 go in a single erase, so the vector is shifted once
// in 2048 notes and not on each call.
void AvCharEffects::Note(AgentId agent, uint32_t code, uint32_t fileId, float value, uint32_t color) {
    // A log of the last frames' effects: it must not grow for the whole game.
    if (m_shown.size() >= 4096)
        m_shown.erase(m_shown.begin(), m_shown.begin() + 2048);
    m_shown.push_back({agent, code, fileId, value, color});
}

// File 0 means there is nothing to show. The attach kind asks Show to link the model to the
// owner's; if the file has no attach point or is a beam, it becomes a ghost at the owner instead.
void AvCharEffects::AddEffectModel(AgentId agent, uint32_t fileId) {
    if (!fileId)
        return;
    AvPendingGhost g;
    g.owner = agent;
    g.fileId = fileId;
    g.kind = AV_GHOST_KIND_ATTACH;
    g.modelFlags = ManagerGetFocusAgent() == agent ? 8 : 0;
    PendingGhostQueue(g);
}

void AvCharEffects::EffectModel(AgentId agent, uint32_t effect, AgentId target) {
    uint32_t file;
    if (!AvFxEffectFile(effect, CharViewAsianTerritory(), &file))
        return;
    AvPendingGhost g;
    g.owner = agent;
    g.fileId = file;
    // The target may be 0 or may leave before the file is loaded; Show looks it up again before
    // using it.
    g.target = target;
    g.modelFlags = ManagerGetFocusAgent() == agent ? 8 : 0;
    PendingGhostQueue(g);
    LogMsg(LOG_NOTE, "Agent view: character %u shows effect %u (file %u, toward %u)", agent, effect, file, target);
}

// A waiting request names its owner and target by agent id, not by pointer, so it can outlive
// both.
void AvCharEffects::PendingGhostQueue(const AvPendingGhost& ghost) {
    if (!Loaded(ghost.fileId)) {
        m_waiting.push_back(ghost);
        return;
    }
    Show(ghost);
}

// The partition moves requests still waiting to the front and ready ones to the tail. It is
// stable, so both groups keep the order they were queued in. The ready ones leave m_waiting before
// the first is shown.
void AvCharEffects::PendingGhostRetry() {
    std::vector<AvPendingGhost> ready;
    auto it = std::stable_partition(m_waiting.begin(), m_waiting.end(),
                                    [this](const AvPendingGhost& g) { return !Loaded(g.fileId); });
    ready.assign(it, m_waiting.end());
    m_waiting.erase(it, m_waiting.end());
    for (const AvPendingGhost& g : ready)
        Show(g);
}

// An attach request is linked to the owner's model if there is one and the file has an attach
// point and is no beam. Everything else becomes a ghost, at the request's point or at the owner.
void AvCharEffects::Show(const AvPendingGhost& g) {
    IAgentView::CCharView* owner = CharView(g.owner);
    // The owner may have gone while the file loaded.
    if (g.owner && !owner)
        return;
    // Ghost flag 0x4 adds model flag 0x8 to the usual 0x2. Requests that put 0x8 in modelFlags
    // themselves reach the same result.
    const uint32_t modelFlags = g.modelFlags | ((g.ghostFlags & 0x4) ? 0xA : 0x2);
    HModel model = CreateFileModel(g.fileId, modelFlags);
    if (!model) {
        LogMsg(2, "Effect: file %u gives no model", g.fileId);
        return;
    }
    ModelSetLayer(model, 2);
    Note(g.owner, 0x100, g.fileId, g.duration, g.color);
    const uint32_t attach = ModelGetAttachId(model);
    const uint32_t fileFlags = ModelGetFileFlags(model);
    if ((g.kind & AV_GHOST_KIND_ATTACH) && owner && owner->m_model && attach && !(fileFlags & kFileFlagBeam)) {
        // A linked effect lives with the owner's model: the link holds it.
        auto link = [&](uint32_t point, HModel m) {
            if (!ModelLink(owner->m_model, point, m, 3))
                LogMsg(LOG_WARNING, "Effect: file %u not linked at point %x of character %u", g.fileId, point,
                       g.owner);
        };
        // This one id stands for two points, and each hand needs a model of its own. If the second
        // cannot be made, hand 0 still gets the first.
        if (attach == kAttachBothHands) {
            HModel second = CreateFileModel(g.fileId, modelFlags);
            if (second) {
                link(kAttachHand1, second);
                HandleClose(second);
            }
            link(kAttachHand0, model);
        } else {
            link(attach, model);
        }
        // Closed whether or not the link took: a linked model is held by its parent, and one that
        // failed to link has no further use.
        HandleClose(model);
        return;
    }
    const uint32_t flags = g.ghostFlags | GHOST_FLAG_NO_PRELOAD;
    // A point request uses its point even when it has an owner. A request without an owner is
    // placed the same way, as there is no agent to put it at.
    AvGhost* ghost = (g.kind & AV_GHOST_KIND_POINT) || !owner
                         ? GhostCreateFromModel(model, g.hash, g.duration, g.point, flags)
                         : GhostCreateAtAgent(model, g.hash, g.duration, g.owner, flags);
    // The ghost keeps a reference of its own; the model goes with it.
    HandleClose(model);
    if (!ghost) {
        LogMsg(2, "Effect: file %u gives no ghost", g.fileId);
        return;
    }
    if (!(g.kind & AV_GHOST_KIND_POINT) && owner) {
        // A beam follows its owner even when the request does not ask for it; other files need the
        // follow kind or one of the two flags.
        if ((g.kind & AV_GHOST_KIND_FOLLOW) || (modelFlags & 0x10) || (g.ghostFlags & 0x8) || (fileFlags & kFileFlagBeam))
            GhostFollowAgent(ghost, g.owner);
        // The target is looked up now because it may have left while the file was loading. It has
        // an effect only for a beam or with model flag 0x20.
        if (g.target && ManagerFindAgent(g.target)) {
            if (fileFlags & kFileFlagBeam)
                GhostSetBeamTarget(ghost, g.target);
            else if (modelFlags & 0x20)
                GhostSetFaceTarget(ghost, g.target);
        }
    }
    if (g.color)
        GhostSetColor(ghost, g.color);
    if ((g.kind & AV_GHOST_KIND_SCALE) && owner)
        GhostSetScale(ghost, owner->m_size[1][0] * AV_FX_RADIUS_SCALE);
}

// Gives up on a missing view, on file 0 and on a dead character. Flag 0x1 refuses a second link
// with the same agent, kind and key, though one that is fading out does not count. Flag 0x2 skips
// the test that the file is loaded.
bool AvCharEffects::LinkAdd(AgentId agent, uint32_t kind, uint32_t key, uint32_t fileId, float scale,
                            uint32_t flags) {
    IAgentView::CCharView* view = CharView(agent);
    if (!view || !fileId || (view->CharFlags() & CHAR_VIEW_DEAD))
        return false;
    if (!(flags & 0x2) && !Loaded(fileId)) {
        LogMsg(LOG_NOTE, "Agent view: character %u link kind %u: file %u not loaded, not shown", agent, kind, fileId);
        return false;
    }
    if (flags & 0x1)
        for (const AvLinkObject& l : m_links)
            if (l.agent == agent && l.kind == kind && l.key == key && !l.ending)
                return false;
    AvLinkObject link{agent, kind, key, fileId, false, {nullptr, nullptr}, 0};
    // Kinds 5 and 7 are the ones whose attach point depends on the hand, so they get two models;
    // the others use slot 0 only.
    const uint32_t count = kind == 5 || kind == 7 ? 2 : 1;
    for (uint32_t hand = 0; hand < count; ++hand) {
        HModel m = CreateFileModel(fileId, 2);
        if (!m)
            continue;
        // The character model's own file scale replaces the caller's unless it is 1 or not
        // positive. With 1.2 asked for, a file scale of 0.8 gives 0.8, and a file scale of 1
        // leaves 1.2.
        if (view->m_model) {
            const float own = ModelGetFileScale(view->m_model);
            if (own != 1.0f && own > 0)
                scale = own;
        }
        // A scale of 0, 1, NaN or infinity leaves the model at the size it was created with.
        if (scale != 0 && scale != 1 && std::isfinite(scale))
            ModelSetScale(m, scale);
        ModelSetLayer(m, 2);
        link.models[hand] = m;
    }
    // Kept even when it hangs nowhere yet: the character's model may come
    // later, and its removal and the character's death still find it.
    Hang(link, view);
    // From here m_links owns the model handles; Free or AvCharEffectsShutdown closes them.
    m_links.push_back(link);
    Note(agent, 0x200 + kind, fileId, scale, key);
    return true;
}

// Does nothing when the character has no model or the link already hangs on it. Otherwise the old
// parent is left first, so a link never hangs on two models.
void AvCharEffects::Hang(AvLinkObject& l, IAgentView::CCharView* view) {
    if (!view->m_model || l.parent == view->m_model)
        return;
    Unhang(l);
    // Set before the linking and kept even if both hands fail, so HangLinks does not try and log
    // the same failure again until the model changes.
    l.parent = view->m_model;
    bool linked = false;
    for (uint32_t hand = 0; hand < 2; ++hand) {
        HModel m = l.models[hand];
        if (!m)
            continue;
        const uint32_t point = LinkPoint(*view, l.kind, m, hand);
        if (ModelLink(view->m_model, point, m, 2)) {
            // A point is recorded only when the link took. Unhang skips hands marked kLinkNowhere
            // and so never unlinks something that was not linked.
            l.points[hand] = point;
            linked = true;
        } else {
            LogMsg(LOG_WARNING, "Agent view: character %u link kind %u: file %u not linked at point %x", l.agent,
                   l.kind, l.fileId, point);
        }
    }
    if (linked)
        LogMsg(LOG_NOTE, "Agent view: character %u wears link kind %u (file %u)", l.agent, l.kind, l.fileId);
}

// Unlinked at the point it hangs on: a model left holding a child goes on
// drawing it.
void AvCharEffects::Unhang(AvLinkObject& l) {
    for (uint32_t hand = 0; hand < 2; ++hand) {
        if (l.models[hand] && l.parent && l.points[hand] != AvLinkObject::kLinkNowhere)
            ModelUnlink(l.parent, l.points[hand], l.models[hand]);
        l.points[hand] = AvLinkObject::kLinkNowhere;
    }
    l.parent = nullptr;
}

// Has to be called while the old model is still valid, because Unhang unlinks from it. The links
// stay in m_links with their models, ready for HangLinks.
void AvCharEffects::ModelChanged(AgentId agent, HModel old) {
    if (!old)
        return;
    for (AvLinkObject& l : m_links)
        if (l.agent == agent && l.parent == old)
            Unhang(l);
}

void AvCharEffects::HangLinks() {
    for (AvLinkObject& l : m_links) {
        // A link that is fading out is not carried over to a new model; its trigger will remove
        // it.
        if (l.ending)
            continue;
        IAgentView::CCharView* view = CharView(l.agent);
        if (view && view->m_model && l.parent != view->m_model)
            Hang(l, view);
    }
}

void AvCharEffects::Free(AvLinkObject& l) {
    // The parent is the view's model while the view lives; without the view
    // it may be gone.
    IAgentView::CCharView* view = CharView(l.agent);
    if (view && view->m_model == l.parent)
        Unhang(l);
    // The handles are closed last, since the unlinking above still needs them.
    for (HModel& m : l.models)
        if (m) {
            HandleClose(m);
            m = nullptr;
        }
}

// pick may change the link it is given, as LinkRemove does, but it must not add to or remove from
// m_links, because erase_if is walking it.
template <class Pick>
void AvCharEffects::FreeLinks(Pick pick) {
    std::erase_if(m_links, [&](AvLinkObject& l) {
        if (!pick(l))
            return false;
        LogMsg(LOG_NOTE, "Agent view: character %u takes off link kind %u (file %u)", l.agent, l.kind, l.fileId);
        Free(l);
        return true;
    });
}

// Stops the models' effects and keeps the link, marked as ending, for the longest fade of its
// models. A link already ending is passed over, so a second call does not restart the fade.
void AvCharEffects::LinkRemove(AgentId agent, uint32_t kind, uint32_t key) {
    IAgentView::CCharView* view = CharView(agent);
    FreeLinks([&](AvLinkObject& l) {
        if (l.agent != agent || l.kind != kind || l.key != key || l.ending)
            return false;
        float t = 0;
        // m_fadeOut, when set, gives the fade time in place of ModelStopEffects.
        for (HModel m : l.models)
            if (m)
                t = std::max(t, m_fadeOut ? m_fadeOut(m) : ModelStopEffects(m, false));
        // Only the view's trigger ends a fading link: without one it goes now.
        if (!(t > 0) || !std::isfinite(t) || !view)
            return true;
        // The trigger ends this fade only: a link of the same kind and key
        // may fade later while it is pending (one taken off at once leaves
        // its trigger behind).
        l.ending = true;
        // If the counter wraps to 0 it is raised once more, so a fade is never numbered 0.
        l.fade = ++m_fades ? m_fades : ++m_fades;
        // The trigger carries the kind and the fade number, which together with the agent are what
        // LinkEnded matches.
        view->Actions().AddTrigger(t, AV_FX_LINK_END_TRIGGER, kind, l.fade);
        return false;
    });
}

// A trigger whose link has already been removed matches nothing and does no harm.
void AvCharEffects::LinkEnded(AgentId agent, uint32_t kind, uint32_t fade) {
    FreeLinks([&](const AvLinkObject& l) { return l.agent == agent && l.kind == kind && l.ending && l.fade == fade; });
}

void AvCharEffects::LinkFade(AgentId agent, uint32_t kind) {
    // The keys are collected first because LinkRemove may erase from m_links, which would
    // invalidate a walk over it.
    std::vector<uint32_t> keys;
    for (const AvLinkObject& l : m_links)
        if (l.agent == agent && l.kind == kind && !l.ending)
            keys.push_back(l.key);
    for (uint32_t key : keys)
        LinkRemove(agent, kind, key);
}

void AvCharEffects::Link(AgentId agent, uint32_t kind, uint32_t fileId, bool add) {
    if (add) {
        // Auras are keyed by their id: another link of their kind takes its
        // file as key, so that no aura's coming or going meets it.
        LinkAdd(agent, kind, kind == AV_LINK_AURA ? fileId : kind, fileId, 1.0f, 0x3);
        return;
    }
    // A file names the one link to go; without one, the whole kind goes.
    FreeLinks([&](const AvLinkObject& l) {
        return l.agent == agent && l.kind == kind && (!fileId || l.fileId == fileId);
    });
}

void AvCharEffects::MarkerShow(AgentId agent, uint32_t marker, uint32_t defFlags) {
    uint32_t file;
    if (!AvFxMarkerFile(marker, defFlags, &file))
        return;
    // Only markers with another key are taken off. One with the same key stays, and flag 0x1 in
    // the call below keeps it from being added twice.
    FreeLinks([&](const AvLinkObject& l) { return l.agent == agent && l.kind == AV_LINK_MARKER && l.key != marker; });
    LinkAdd(agent, AV_LINK_MARKER, marker, file, 1.0f, 3);
    if (IAgentView::CCharView* v = CharView(agent))
        v->Actions().m_charFlags |= kCharFlagMarker;
}

void AvCharEffects::MarkerHide(AgentId agent) {
    Link(agent, AV_LINK_MARKER, 0, false);
    if (IAgentView::CCharView* v = CharView(agent))
        v->Actions().m_charFlags &= ~kCharFlagMarker;
}

uint32_t AvCharEffects::ArmorFlags(AgentId agent, uint32_t slot) const {
    // m_armorFlags, when set, answers for every agent. Otherwise the view does, and an agent
    // without a view counts as bare.
    if (m_armorFlags)
        return m_armorFlags(agent, slot);
    IAgentView::CCharView* v = CharView(agent);
    return v ? v->ArmorSoundFlags(slot) : kArmorBare;
}

// The flag marks a flash in progress, so further hits during it add neither a second texture nor a
// second trigger.
void AvCharEffects::HitFlash(IAgentView::CCharView* v) {
    if (!ManagerIsActive() || (v->CharFlags() & CHAR_VIEW_HIT_FLASH))
        return;
    v->Actions().m_charFlags |= CHAR_VIEW_HIT_FLASH;
    if (v->m_model)
        ModelAddTextureId(v->m_model, CHAR_VIEW_HIT_FLASH_TEXTURE);
    v->Actions().AddTrigger(AV_FX_HIT_FLASH_SECONDS, AV_FX_HIT_FLASH_TRIGGER, 0, 0);
}

// change is the fraction of maximum health that becomes the number; applied is what the shown
// health moves by. The two are independent, so a number that is not shown still lets the bar move.
void AvCharEffects::ShowStatChange(AgentId target, AgentId source, float change, float applied, uint32_t skill,
                                   uint32_t flags) {
    IAgentView::CCharView* v = CharView(target);
    if (!v)
        return;
    const bool observing = ManagerIsObserving();
    const IAgentView::CCharView* from = source ? CharView(source) : nullptr;
    // The number appears when the target is the player's own, when the target is the local one
    // while observing, or when the source is the player's own.
    const bool shown = (v->CharFlags() & CHAR_VIEW_OWN) || ((v->CharFlags() & CHAR_VIEW_LOCAL) && observing) ||
                       (from && (from->CharFlags() & CHAR_VIEW_OWN));
    if (shown) {
        CharStat& health = v->Data().m_dataVisible.stat[AV_CHAR_STAT_HEALTH];
        // With a maximum of 480, a change of -0.125 gives -60. The value is clamped before the
        // cast because converting a double outside the int range is undefined.
        const double scaled = (double)change * health.maximum;
        // The server's fraction may be anything: the number stays an int.
        const int32_t n = std::isfinite(scaled) ? (int32_t)std::clamp(std::round(scaled), -2e9, 2e9) : 0;
        const uint32_t color = AvFxStatChangeColor(flags, observing, v->m_allegiance);
        // A change that rounds to 0 still counts as a loss, of 0, unless it is flagged as healing.
        if ((observing || color == kColorLoss) && (n < 0 || (n == 0 && !(flags & AV_DAMAGE_HEALING)))) {
            // The loss is sent as a positive number: -60 goes out as 60.
            const uint32_t loss[2] = {(uint32_t)-(int64_t)n, skill};
            AvBroadcast(AV_MSG_CHAR_LOSS, (uintptr_t)loss, 0);
        }
        // A target with base opacity 0 gets no floating number. Outside observing, a loss on it is
        // broadcast as unseen instead.
        if (v->m_baseOpacity) {
            if (skill)
                v->ShowFloatingSkillNumber(skill, n, source, 0);
            else
                v->ShowFloatingNumber(n, source, 0);
            LogMsg(LOG_NOTE, "Agent view: character %u shows %d (from %u)", target, n, source);
        } else if (!observing && color == kColorLoss) {
            const uint32_t unseen[2] = {color, 1};
            AvBroadcast(AV_MSG_CHAR_UNSEEN_LOSS, (uintptr_t)unseen, 0);
        }
        Note(target, 0x300, (uint32_t)skill, (float)n, color);
    }
    // A dead character's shown health is left alone, so a late blow or heal cannot move it.
    if (!(v->CharFlags() & CHAR_VIEW_DEAD) && std::isfinite(applied))
        CharStatAddToShown(&v->Data().m_dataVisible.stat[AV_CHAR_STAT_HEALTH], applied);
}

// Word 0 is the source, 1 the amount, 2 the applied change, 3 the skill and 4 the flags. The
// flash, the combat state and the attacker's reaction follow even when healing keeps the number
// away.
void AvCharEffects::Damage(AgentId agent, const AvCharEffect& e) {
    const uint32_t flags = e.word[4];
    const float amount = AvFxDamageAmount(agent, F(e.word[1]), flags);
    Note(agent, AV_EFFECT_DAMAGE, flags, amount, AvFxStatChangeColor(flags & 0x1, false, 0));
    IAgentView::CCharView* view = CharView(agent);
    if (!view)
        return;
    if (!(flags & AV_DAMAGE_HEALING))
        ShowStatChange(agent, e.word[0], amount, F(e.word[2]), e.word[3], flags & 0x1);
    HitFlash(view);
    view->Actions().EnterCombat();
    // The threshold is twice the loss: 0.2 of health gives 0.4, and half the health gives 1. A
    // positive amount makes it negative.
    if (view->m_model && amount != 0 && RandomFloat() < -2 * amount) {
        const float at[3] = {view->m_position.x, view->m_position.y, view->m_position.z};
        HandleCloseSafe(
            AvSoundPlayModelSound(view->m_model, AvFxPainSoundIndex(amount), at, ManagerGetFocusAgent() == agent));
    }
    // The attacker is the agent of the action the damage came with.
    IAgentView::CCharView* attacker = e.actionAgent && e.actionAgent != agent ? CharView(e.actionAgent) : nullptr;
    if (!attacker)
        return;
    attacker->Actions().EnterCombat();
    // A blow between the player's side and another keeps the combat music.
    if (((view->CharFlags() & CHAR_VIEW_ALLY) != 0) != ((attacker->CharFlags() & CHAR_VIEW_ALLY) != 0))
        AvMusicResetCombatTimer();
    // LastDamage sets this flag once it has reported the blow, so the attacker does not react to
    // it a second time.
    if (flags & AV_DAMAGE_REACTED)
        return;
    // The low 24 bits are the same cut that LastDamage reports. Action codes 22 and 12 add a bit
    // of their own, and only 12 also passes on the action's parameter.
    uint32_t hit = flags & 0xFFFFFF, value = 0;
    if (e.actionCode == 22)
        hit |= 0x40000;
    if (e.actionCode == 12) {
        hit |= 0x80000;
        value = e.actionParam;
    }
    attacker->HitReaction(agent, hit, value);
}

// Word 0 is the source, 1 the stat, 2 the change, 3 the applied part, 4 the skill and 5 the flags.
// Flag 0x1 holds back the number and the bar, but the heal or hurt ghost is still shown.
void AvCharEffects::StatChange(AgentId agent, const AvCharEffect& e) {
    const AgentId source = e.word[0];
    const uint32_t stat = e.word[1], flags = e.word[5];
    const float change = F(e.word[2]), applied = F(e.word[3]);
    IAgentView::CCharView* v = CharView(agent);
    uint32_t file = 0, shownFlags = 0;
    const AgentId focus = ManagerGetFocusAgent();
    const bool focused = focus && (focus == agent || focus == source);
    if (stat == AV_CHAR_STAT_ENERGY) {
        if (v && !(flags & 0x1) && std::isfinite(applied))
            CharStatAddToShown(&v->Data().m_dataVisible.stat[AV_CHAR_STAT_ENERGY], applied);
        file = AV_FX_HEAL_FILE;
    } else if (stat == AV_CHAR_STAT_HEALTH) {
        if (change > 0) {
            shownFlags = AV_DAMAGE_HEALING;
            file = AV_FX_HEAL_FILE;
        } else if (change < 0) {
            file = AV_FX_HURT_FILE;
            if (v) {
                v->Actions().EnterCombat();
                HitFlash(v);
            }
        }
        if (!(flags & 0x1))
            ShowStatChange(agent, source, change, applied, e.word[4], shownFlags);
    } else {
        LogMsg(2, "Effect: agent %u: stat change of stat %u", agent, stat);
        return;
    }
    // A health change of exactly 0 leaves the file at 0 and so shows no ghost.
    if (file) {
        AvPendingGhost g;
        g.owner = agent;
        g.fileId = file;
        g.ghostFlags = focused ? 4 : 0;
        PendingGhostQueue(g);
    }
}

void AvCharEffects::Outcome(AgentId agent, const AvCharEffect& e) {
    IAgentView::CCharView* v = CharView(agent);
    if (!v)
        return;
    const AgentId attacker = e.word[0];
    const uint32_t outcome = e.word[1];
    v->Actions().EnterCombat();
    const AgentId focus = ManagerGetFocusAgent();
    if (IAgentView::CCharView* a = e.actionAgent ? CharView(e.actionAgent) : nullptr) {
        a->Actions().EnterCombat();
        static constexpr uint32_t kSlots[8] = {2, 2, 2, 3, 3, 4, 5, 6};
        // The table weights the armour slots: of eight equal shares, slot 2 has three, slot 3 two,
        // and slots 4, 5 and 6 one each. The min keeps the index at 7 should the random number
        // reach 1.
        const uint32_t slot = kSlots[std::min<uint32_t>((uint32_t)(RandomFloat() * 8), 7)];
        const float at[3] = {v->m_position.x, v->m_position.y, v->m_position.z};
        AvSoundPlayScriptedHit(a->m_weaponSoundClass, ArmorFlags(agent, slot), outcome, at,
                               focus && (focus == agent || focus == e.actionAgent));
        if (outcome == 0)
            v->HitSpark(attacker, 1);
    }
    // Only the attacker's own player reads the outcome over the target; outcome 1, for example,
    // floats text 473.
    if (attacker && attacker == focus) {
        const uint32_t color = kColorOutcome;
        v->ShowFloatingText(9, TextMakeCoded(AvFxOutcomeText(outcome)), &color, 0, 2);
    }
    Note(agent, AV_EFFECT_OUTCOME, 0, (float)outcome, AvFxOutcomeText(outcome));
}

void AvCharEffects::VisibleStat(AgentId agent, const AvCharEffect& e) {
    IAgentView::CCharView* v = CharView(agent);
    const uint32_t stat = e.word[0];
    if (!v)
        return;
    // The index is the server's and addresses an array, so it has to be checked before the
    // reference is formed.
    if (stat >= AV_CHAR_STATS) {
        LogMsg(2, "Effect: agent %u: stat index %u is not a stat", agent, stat);
        return;
    }
    CharStat& s = v->Data().m_dataVisible.stat[stat];
    switch (e.code) {
    case AV_EFFECT_STAT_VALUE:
        s.value = F(e.word[1]);
        s.valueRate = F(e.word[2]);
        break;
    case AV_EFFECT_STAT_MAXIMUM:
        // For a dead character the maximum is simply stored; for a living one CharStatRescale
        // takes it in.
        if (v->Data().m_dataVisible.status & CHAR_STATUS_DEAD)
            s.maximum = e.word[1];
        else
            CharStatRescale(&s, e.word[1]);
        // In an outpost the shown bar is set to full after each change of the maximum.
        if (AvMapGetKind() == AV_MAP_OUTPOST)
            s.shown = 1.0f;
        break;
    case AV_EFFECT_STAT_SHOWN_RATE: s.shownRate = F(e.word[1]); break;
    // Of the codes RunEffect sends here, only AV_EFFECT_ENERGY ends in this branch.
    default:
        if (std::isfinite(F(e.word[1])))
            CharStatAddToShown(&s, F(e.word[1]));
        break;
    }
}

// The view may be missing, so each case tests it for itself. Some, such as the combo broadcast,
// still act without one. A code without a case is ignored.
void AvCharEffects::RunEffect(AgentId agent, const AvCharEffect& e) {
    IAgentView::CCharView* v = CharView(agent);
    switch (e.code) {
    case AV_EFFECT_AURA: {
        // Word 1 is the switch: 0 takes the aura of word 0 off, with its fade.
        if (!e.word[1]) {
            LinkRemove(agent, AV_LINK_AURA, e.word[0]);
            break;
        }
        uint32_t file;
        if (!AvFxAuraFile(e.word[0], &file))
            break;
        // An aura already worn is not worn twice.
        LinkAdd(agent, AV_LINK_AURA, e.word[0], file, v ? v->m_size[1][0] * AV_FX_RADIUS_SCALE : 1.0f, 0x1);
        break;
    }
    case AV_EFFECT_ALERT: {
        // The game view shakes its camera by it: {amplitude, seconds, agent},
        // as the character client's own message of the id.
        struct {
            float amplitude, seconds;
            uint32_t agent;
        } alert = {16.0f, 0.25f, agent};
        // The record lives on this stack frame, so a receiver must copy what it wants to keep.
        AvBroadcast(AV_MSG_CHAR_ALERT, (uintptr_t)&alert, 0);
        break;
    }
    case AV_EFFECT_DAMAGE: Damage(agent, e); break;
    case AV_EFFECT_COMBO: {
        if (v)
            v->Data().m_comboState = e.word[0];
        const uint32_t record[2] = {agent, e.word[0]};
        AvBroadcast(AV_MSG_CHAR_COMBO, (uintptr_t)record, 0);
        break;
    }
    case AV_EFFECT_GAIN_TEXT:
    case AV_EFFECT_TEXT: {
        const bool gain = e.code == AV_EFFECT_GAIN_TEXT;
        const uint32_t color = gain ? kColorGain : AvFxCodedTextColor(e.word[0]);
        if (v)
            v->ShowFloatingText(2,
                                TextMakeCodedV(gain ? kTextGain : kTextCoded, TEXT_PARAM_NUM1,
                                               gain ? e.word[0] : e.word[1], TEXT_PARAM_END),
                                &color, 0, 8);
        Note(agent, e.code, 0, (float)(gain ? e.word[0] : e.word[1]), color);
        break;
    }
    case AV_EFFECT_STATUS:
    case AV_EFFECT_STATUS_CHANGED:
        if (IAgentView::CCharView* v = CharView(agent))
            v->StatusChange(e.word[0]);
        break;
    case AV_EFFECT_LEVEL: {
        if (v) {
            // Cut to 255 because the level is a byte. The broadcast carries the stored value, so
            // 300 goes out as 255.
            v->Data().m_dataVisible.level = (uint8_t)std::min<uint32_t>(e.word[0], 0xFF);
            const uint32_t record[2] = {agent, v->Data().m_dataVisible.level};
            AvBroadcast(AV_MSG_CHAR_LEVEL, (uintptr_t)record, 0);
        }
        AvPendingGhost g;
        g.owner = agent;
        g.fileId = AV_FX_LEVEL_UP_FILE;
        g.ghostFlags = ManagerGetFocusAgent() == agent ? 5 : 1;
        PendingGhostQueue(g);
        break;
    }
    case AV_EFFECT_OUTCOME: Outcome(agent, e); break;
    case AV_EFFECT_ALLEGIANCE: {
        // Allegiances are 1 to 6; another from the server is not stored.
        if (e.word[0] < 1 || e.word[0] > 6) {
            LogMsg(2, "Effect: agent %u: no allegiance %u", agent, e.word[0]);
            break;
        }
        if (!v)
            break;
        // Stored before SelectRefresh and GetNameColor are called, so that both find the new
        // allegiance in the view.
        v->m_allegiance = (uint8_t)e.word[0];
        SelectRefresh(agent);
        uint32_t colour[2];
        v->GetNameColor(false, colour);
        for (HGrModel h : {v->BarModel(), v->PointerModel()})
            if (h)
                GrModelSetSubmodelColor(h, 0, colour[0]);
        break;
    }
    case AV_EFFECT_TARGETED: EffectModel(agent, e.word[1], e.word[0]); break;
    case AV_EFFECT_AT_POINT: {
        uint32_t file;
        if (!AvFxEffectFile(e.word[1], CharViewAsianTerritory(), &file))
            break;
        const float x = F(e.word[2]), y = F(e.word[3]);
        // Tested before the altitude is asked for and the ghost is placed, since neither has a
        // meaningful answer for NaN or infinity.
        if (!std::isfinite(x) || !std::isfinite(y)) {
            LogMsg(2, "Effect: agent %u: point effect off the map", agent);
            break;
        }
        AvPendingGhost g;
        g.owner = agent;
        g.fileId = file;
        g.kind = AV_GHOST_KIND_POINT;
        g.point[0] = x;
        g.point[1] = y;
        g.point[2] = MapGetAltitude({x, y, (int32_t)(e.word[4] & 0xFFFF), 0}, 5);
        // Word 5 packs two bytes: 0x0A05 gives duration 5 and colour 10.
        g.duration = (float)(e.word[5] & 0xFF);
        g.color = (e.word[5] >> 8) & 0xFF;
        PendingGhostQueue(g);
        break;
    }
    case AV_EFFECT_STAT_CHANGE: StatChange(agent, e); break;
    case AV_EFFECT_STAT_VALUE:
    case AV_EFFECT_STAT_MAXIMUM:
    case AV_EFFECT_STAT_SHOWN_RATE: VisibleStat(agent, e); break;
    case AV_EFFECT_ENERGY: VisibleStat(agent, e); break;
    case AV_EFFECT_NUMBER:
        if (v)
            v->ShowFloatingNumber((int32_t)e.word[1], agent, 0);
        Note(agent, e.code, 0, (float)(int32_t)e.word[1], 0);
        break;
    case AV_EFFECT_CHANNEL: {
        const float seconds = F(e.word[0]);
        // Zero seconds is accepted and passed on; negative and non-finite times are dropped.
        if (!std::isfinite(seconds) || seconds < 0) {
            LogMsg(2, "Effect: agent %u: channel of %g seconds", agent, (double)seconds);
            break;
        }
        if (v)
            v->Channel(seconds);
        Note(agent, e.code, 0, seconds, 0);
        break;
    }
    default: break;
    }
}

// Runs the queue up to the first effect that waits for an action. A free effect behind it has to
// wait too, which keeps the order of arrival.
bool AvCharEffects::RunEffects(AgentId agent, std::vector<AvCharEffect>* effects) {
    auto free = std::find_if(effects->begin(), effects->end(), [](const AvCharEffect& e) { return e.wait; });
    // Taken out first: an effect run may queue others.
    std::vector<AvCharEffect> run(effects->begin(), free);
    effects->erase(effects->begin(), free);
    for (const AvCharEffect& e : run)
        RunEffect(agent, e);
    // Effects queued during the run count as well, so false can also mean that new ones have
    // arrived.
    return effects->empty();
}

void AvCharEffects::RunActionEffects(const AvActionChar* action) {
    AvWorldFxActionMoment(action);
    for (AvCharDataView* view : PairedViews(action)) {
        const AgentId agent = view->m_agent;
        std::vector<AvCharEffect>* q = &view->m_effects;
        // Everything up to the last effect waiting for this action runs, including effects in
        // between that wait for others. A queue waiting for A, B, A runs whole at A's moment,
        // while A, B runs only its first.
        size_t end = 0;
        for (size_t i = 0; i < q->size(); ++i)
            if ((*q)[i].wait == action)
                end = i + 1;
        if (!end)
            continue;
        // Copied out before anything runs, because an effect may add to the queue and so move its
        // storage.
        std::vector<AvCharEffect> run(q->begin(), q->begin() + (ptrdiff_t)end);
        q->erase(q->begin(), q->begin() + (ptrdiff_t)end);
        // The blow that kills: the last damage before a death that comes
        // with it.
        AvCharEffect* damage = nullptr;
        // Done ahead of the loop that runs the effects, because Damage reads the flags when it
        // runs. The search stops at the first death, so later damage is not marked.
        for (AvCharEffect& e : run) {
            if (e.code == AV_EFFECT_DAMAGE)
                damage = &e;
            else if (AvFxIsDeath(e) && damage) {
                damage->word[4] |= AV_DAMAGE_FATAL;
                break;
            }
        }
        for (const AvCharEffect& e : run)
            RunEffect(agent, e);
        // What the view has free to run behind them runs too.
        if (RunEffects(agent, q))
            view->RefreshVisible();
    }
    Paired().erase(action);
}

// Walks the attacker's sidelined actions and reports the last damage still waiting for one of
// them, without running it. The pointer into the view's queue stays valid because nothing here
// adds to or removes from a queue.
bool AvCharEffects::LastDamage(AgentId attacker, CharViewDamage* out) {
    AvCharActions* q = AvCharActionsFind(attacker);
    if (!q || Paired().empty())
        return false;
    AvCharEffect* last = nullptr;
    AgentId target = 0;
    bool death = false;
    for (AvActionChar* a = q->SidelineHead(); a; a = q->SidelineNext(a))
        for (AvCharDataView* view : PairedViews(a))
            for (AvCharEffect& e : view->m_effects) {
                if (e.wait != a)
                    continue;
                if (e.code == AV_EFFECT_DAMAGE) {
                    last = &e;
                    target = view->m_agent;
                } else if (AvFxIsDeath(e)) {
                    death = true;
                }
            }
    if (!last)
        return false;
    if (death)
        last->word[4] |= AV_DAMAGE_FATAL;
    *out = {target, last->word[4] & 0xFFFFFF, death};
    // Set after out is filled, so the caller sees the flags as they stood before this mark.
    last->word[4] |= AV_DAMAGE_REACTED;
    return true;
}

void AvCharEffects::Footstep(AgentId agent, uint32_t foot) {
    IAgentView::CCharView* v = CharView(agent);
    if (v) {
        const uint32_t flags = v->CharFlags();
        const MapPos at = {v->m_position.x, v->m_position.y, v->m_plane, 0};
        const bool water = flags & CHAR_VIEW_IN_WATER;
        // In water the ground is not queried and 0 is passed. On map 677 that 0 comes back
        // unchanged, and AvFxStepTile turns it into tile 1 or 3.
        const uint32_t surface = AvFxFootstepSurface(water, flags & CHAR_VIEW_DEEP_WATER, (uint32_t)MapGetId(),
                                                     water ? 0 : MapQuerySurfaceFlags(at));
        const bool local = ManagerGetFocusAgent() == agent;
        if (local)
            if (const uint32_t file = AvFxSplashFile(surface)) {
                AvPendingGhost g;
                g.owner = agent;
                g.fileId = file;
                g.kind = AV_GHOST_KIND_POINT;
                // The splash is placed a little ahead in the direction of travel: at a velocity of
                // 5 it lies 0.3 in front.
                g.point[0] = v->m_position.x + kSplashLead * v->m_velocity[0];
                g.point[1] = v->m_position.y + kSplashLead * v->m_velocity[1];
                g.point[2] = v->m_position.z;
                PendingGhostQueue(g);
            }
        const float position[3] = {v->m_position.x, v->m_position.y, v->m_position.z};
        // An NPC shown without a profession steps as its definition's.
        const uint32_t stepClass = v->PrimaryProfession();
        const uint32_t tile = AvFxStepTile(surface, (uint32_t)v->m_plane);
        if (v->m_model)
            AvSoundPlayFootstep(v->m_model, foot, stepClass, tile, position, local);
        AvSoundPlayArmor(0, ArmorFlags(agent, 3) | ArmorFlags(agent, 2), position, local);
        Note(agent, 0x400 + foot, tile, (float)surface, stepClass);
    }
    // Passed on even when the agent has no view here.
    m_rest->Footstep(agent, foot);
}

// Waiting ghosts and worn links go at once, without a fade. Ghosts already shown are not touched
// by the first two steps.
void AvCharEffects::RemoveEffects(AgentId agent) {
    std::erase_if(m_waiting, [agent](const AvPendingGhost& g) { return g.owner == agent; });
    FreeLinks([&](const AvLinkObject& l) { return l.agent == agent; });
    m_rest->RemoveEffects(agent);
}

AvCharEffects* AvCharEffectsGet() {
    // Built on the first call, and the recorder is asked for only then, so it has to be set before
    // anything uses the effects.
    static AvCharEffects s_effects(CharViewGetRecorder());
    return &s_effects;
}

// Closes the handles directly instead of through Free, so no view is looked up and nothing is
// unlinked. The object itself remains, with empty lists.
void AvCharEffectsShutdown() {
    AvCharEffects* fx = AvCharEffectsGet();
    for (AvLinkObject& l : fx->m_links)
        for (HModel& m : l.models)
            if (m) {
                HandleClose(m);
                m = nullptr;
            }
    fx->m_links.clear();
    fx->m_waiting.clear();
    fx->m_shown.clear();
    Paired().clear();
    AvWorldFxShutdown();
    AvCharClearLastAction();
}
