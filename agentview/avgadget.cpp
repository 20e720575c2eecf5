/*
 * Shows gadget agents: plays their model sequences, fires their projectiles, tints them and
 * reveals the items they hold. The free functions look a view up by agent id and pass the call to
 * CGadgetView. Launches and impacts wait in m_actions, pointing at a trigger in m_triggers, and
 * OnTrigger runs and removes them when that trigger fires. A launch then makes a projectile and an
 * impact trigger carrying its key, and an impact ends the world character's action of the same
 * key. Records, names and parties come through s_source, which must be set first, since without
 * its record function AvGadgetCreate makes no view.
 */
#include "agentview/avgadget.h"

#include <algorithm>
#include <cmath>

#include "agentview/avaction.h"
#include "agentview/avcolor.h"
#include "agentview/avcharaction.h"
#include "agentview/avitem.h"
#include "agentview/avmanager.h"
#include "agentview/avproj.h"
#include "agentview/avseq.h"
#include "agentview/avtiming.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "composite/composite.h"
#include "engine/gr/grtex.h"
#include "engine/map/mapquery.h"
#include "engine/model/mdlhandle.h"

using IAgentView::CGadgetView;
using IAgentView::CTrigger;
using IAgentView::GadgetAction;

namespace {

constexpr uint32_t kModelFlags = 2;
constexpr uint32_t kRenderLayer = 3;
constexpr uint32_t kIdlePlayFlags = 7;
constexpr uint32_t kLaunchPlayFlags = 4;
constexpr uint32_t kExecuteKind = 1;
constexpr uint32_t kEffectWordFile = 1;
constexpr uint32_t kBlitTeam = 2, kBlitPlain = 1;

// Its functions are null until GadgetViewSetSource is called, so callers test the pointer they
// need before using it.
GadgetViewSource s_source;

CGadgetView* Find(uint32_t agent, const char* what) {
    auto* v = static_cast<CGadgetView*>(ManagerFindGadgetView(agent));
    // Server messages name the agent: one without a gadget view is dropped.
    if (!v)
        LogMsg(LOG_WARNING, "Agent view: gadget %s for agent %u without a gadget view, dropped", what, agent);
    return v;
}

// Both inputs work by absence: 0x8 clear adds 4, and the caller's bit clear adds 3. With bit 0x2,
// flags 0 gives 7, the same as kIdlePlayFlags; flags 0x2 gives 4; flags 0xA gives 0.
uint32_t PlayFlags(uint32_t flags, uint32_t bit) {
    return (flags & 0x8 ? 0 : 4) | (flags & bit ? 0 : 3);
}

// A time that is not finite stands for a sequence without an execute trigger and becomes 0, so
// what waits on it happens without delay.
float ExecuteTime(HModel model, int32_t index) {
    const float t = AvSeqGetTriggerTime(model, index, kExecuteKind);
    return std::isfinite(t) ? t : 0;
}

// The world character's code-12 action of the key waited on the impact:
// finishing it lets what was queued behind it run.
void CompleteWorldImpact(uint32_t key) {
    // QueueImpact put the key in param[0]. One match is finished per call, and the walk stops
    // there because finishing an action and running callbacks can change the list being walked.
    for (AvActionChar* a = AvActionGlobalHead(); a; a = AvActionGlobalNext(a))
        if (!a->agent && a->code == GADGET_ACTION_IMPACT && a->param[0] == key) {
            AvActionFinish(a);
            RunGlobalCallbacks();
            return;
        }
}

}  // namespace

void GadgetViewSetSource(const GadgetViewSource& source) {
    s_source = source;
}

const GadgetViewSource& GadgetViewGetSource() {
    return s_source;
}

namespace IAgentView {

CGadgetView::CGadgetView(AgentId agent, uint32_t gadgetId, const GadgetViewRecord& record)
    : CAgentView(agent, AV_TYPE_GADGET), m_gadgetId(gadgetId), m_gadgetFlags(record.flags) {
    m_type = AV_TYPE_GADGET;
    m_flags &= ~(GADGET_VIEW_OPEN | 0x10000u);
    // The record is the server's: a file id that names no file shows nothing.
    HModel model = nullptr;
    // Id 0 and ids above the named range are turned away before FileIdToName. The view is still
    // made, only without a model, which is why the methods below test m_model before using it.
    if (record.modelFile && record.modelFile <= FILE_ID_MAX_NAMED) {
        char16_t name[3];
        FileIdToName(record.modelFile, name);
        const float at[3] = {m_position.x, m_position.y, m_position.z};
        model = ModelCreate(name, at, kModelFlags, nullptr);
    } else {
        LogMsg(LOG_WARNING, "Gadget %u: model file %u names no file, no model", agent, record.modelFile);
    }
    SetModel(model);
    if (!model)
        return;
    ModelSetLayer(model, kRenderLayer);
    // The record holds percent: 150 becomes a scale of 1.5, and 100 needs no call.
    if (record.scalePercent != 100)
        SetScale(record.scalePercent * 0.01f, true);
    ModelPlayAnim(model, GADGET_SEQ_IDLE, kIdlePlayFlags);
}

// The manager flushes a view before it goes, which ends the impacts.
CGadgetView::~CGadgetView() {
    // Actions hold plain pointers to the triggers, so they go first. Nothing is run here: triggers
    // still waiting are released unfired.
    m_actions.clear();
    while (!m_triggers.empty())
        TriggerRelease(m_triggers.front());
}

void CGadgetView::GetNameColor(bool highlight, uint32_t out[2]) {
    out[0] = highlight ? 0xFF00FF00 : 0x6000FF00;
    out[1] = 1;
}

// The text is copied into m_name because name[0] hands out a bare pointer to it. That pointer
// holds until the next call or the end of the view. Without a name, what the base class wrote
// stays as it is.
void CGadgetView::GetNameText(uintptr_t name[5], uintptr_t subtitle[5]) {
    CAgentView::GetNameText(name, subtitle);
    const char16_t* text = s_source.name ? s_source.name(m_agent) : nullptr;
    m_name = text ? text : u"";
    if (!name || m_name.empty())
        return;
    name[0] = (uintptr_t)m_name.c_str();
    name[2] = 0xFFFFFF00;
    // Keeps the yellow of name[2] and replaces the top byte by 192, giving 0xC0FFFF00.
    name[3] = (0xFFFFFF00 & 0x00FFFFFF) | 192u << 24;
}

// Ends the waiting early: triggers whose type AvCharTriggerFlushFires accepts are fired now, and
// the rest are released with their actions dropped.
void CGadgetView::Flush() {
    // Walks a copy, since OnTrigger can add triggers to m_triggers or lead to others being
    // removed. The search in the live list comes before t is read, because a trigger no longer
    // listed may already be freed.
    for (CTrigger* t : CTriggerList(m_triggers)) {
        if (std::find(m_triggers.begin(), m_triggers.end(), t) == m_triggers.end() || t->m_fired)
            continue;
        if (!AvCharTriggerFlushFires(t->m_type))
            continue;
        // Marked before OnTrigger runs, so that Pending and PendingImpact do not hand this trigger
        // to a new action just before it is deleted.
        t->m_fired = 1;
        OnTrigger(t);
        TriggerRemove(t);
        delete t;
    }
    // An impact trigger that a launch made during the loop above is not in the copy, so it is
    // released here rather than fired.
    m_actions.clear();
    while (!m_triggers.empty())
        TriggerRelease(m_triggers.front());
}

// One of the two selectable record bits is enough. The preference is 0 whether or not the gadget
// matches, so this gives no gadget precedence over another.
uint32_t CGadgetView::MatchesFilter(uint32_t mask, float* preference) {
    *preference = 0;
    return (mask & AV_TYPE_GADGET) && (m_gadgetFlags & GADGET_RECORD_SELECTABLE) && !(m_flags & GADGET_VIEW_DISABLED)
               ? 1
               : 0;
}

// Returns true when the model was animated. A hidden, fully faded or model-less gadget returns
// before ModelAnimate, so its animation does not advance in that frame.
bool CGadgetView::Animate(bool hidden, float seconds, std::vector<HGrModel>* models) {
    if (hidden)
        return false;
    FadeByDistance(AvGetEyeDistance(m_position), ManagerTestFlags(MANAGER_FLAG_CINEMATIC));
    if (!m_opacity || !m_model)
        return false;
    // Entries already in the list are not this gadget's and must not be duplicated again. With 5
    // models before and 7 after, only indices 5 and 6 are replaced.
    const size_t start = models->size();
    ModelAnimate(m_model, seconds, models, 0);
    // The manager owns what the views hand it.
    for (size_t i = start; i < models->size(); ++i)
        (*models)[i] = (HGrModel)HandleDuplicate((*models)[i]);
    return true;
}

// Reuses an unfired trigger of the type, in which case `delay` is ignored; it counts only for a
// newly made one. Several launches can share one trigger this way and all go off when it fires.
CTrigger* CGadgetView::Pending(uint32_t type, float delay) {
    for (CTrigger* t : m_triggers)
        if (!t->m_fired && t->m_type == type)
            return t;
    return TriggerCreateForAgent(type, delay, 0, this, m_agent, &m_triggers);
}

// Each flight's arrival carries its key: an impact waits for its own
// projectile, not for whichever of a volley lands first.
CTrigger* CGadgetView::PendingImpact(uint32_t key) {
    // Launch stores the action's key as the impact trigger's value, which is what is compared
    // here.
    for (CTrigger* t : m_triggers)
        if (!t->m_fired && t->m_type == GADGET_TRIGGER_IMPACT && t->m_value == key)
            return t;
    return Pending(GADGET_TRIGGER_IMPACT, 0);
}

// The items are revealed when the sequence reaches its execute time, not when the message arrives.
// Without a model or an open sequence the time stays 0, so the trigger is still made and the items
// still appear.
void CGadgetView::Open(uint32_t flags) {
    float t = 0;
    const int32_t index = m_model ? AvSeqGetIndex(m_model, GADGET_SEQ_OPEN, 0) : -1;
    if (index >= 0) {
        ModelPlaySequence(m_model, (uint32_t)index, PlayFlags(flags, 0x2));
        t = ExecuteTime(m_model, index);
    }
    // The value must be GADGET_SEQ_OPEN, since OnTrigger reveals the held items only for that
    // value.
    TriggerCreateForAgent(GADGET_TRIGGER_OPENED, t, GADGET_SEQ_OPEN, this, m_agent, &m_triggers);
    SetFlags(GADGET_VIEW_OPEN, true);
    LogMsg(LOG_NOTE, "Agent view: gadget %u opens (%s)", m_agent, index >= 0 ? "open sequence" : "no open sequence");
}

// Goes back to the idle sequence, or to the one found for hash 0 when the model has no idle. The
// triggers are left alone, so a reveal still pending from Open takes place even after closing.
void CGadgetView::Close(uint32_t flags) {
    int32_t index = m_model ? AvSeqGetIndex(m_model, GADGET_SEQ_IDLE, 0) : -1;
    if (index < 0 && m_model)
        index = AvSeqGetIndex(m_model, 0, 0);
    if (index >= 0)
        ModelPlaySequence(m_model, (uint32_t)index, PlayFlags(flags, 0x4));
    SetFlags(GADGET_VIEW_OPEN, false);
}

// Starts the launch sequence and makes the trigger that queued launches wait for. Call it before
// QueueLaunch: a launch queued first gets its own trigger without delay and does not wait for the
// animation.
void CGadgetView::PlayLaunch() {
    int32_t index = m_model ? AvSeqGetIndex(m_model, GADGET_SEQ_LAUNCH, 0) : -1;
    float t = 0;
    if (index < 0) {
        LogMsg(LOG_ERROR, "Gadget lacks launch animation");
        index = 0;
    }
    if (m_model) {
        ModelPlaySequence(m_model, (uint32_t)index, kLaunchPlayFlags);
        // Does not go through ExecuteTime, which would turn a missing trigger into 0 before it
        // could be logged.
        t = AvSeqGetTriggerTime(m_model, index, kExecuteKind);
    }
    if (!std::isfinite(t)) {
        LogMsg(LOG_ERROR, "Gadget launch animation lacks execute trigger");
        t = 0;
    }
    // Made even when the model or animation is missing, so that launches queued next still find a
    // trigger to wait on.
    TriggerCreateForAgent(GADGET_TRIGGER_LAUNCH, t, 0, this, m_agent, &m_triggers);
}

// Stores only the ground position and plane; the height is looked up in Launch, once the trigger
// fires. The key travels along to mark the arrival.
void CGadgetView::QueueLaunch(const AgentPoint& target, float seconds, uint32_t effect, uint32_t key) {
    auto a = std::make_unique<GadgetAction>();
    *a = {GADGET_ACTION_LAUNCH, key, seconds, effect, {target.x, target.y}, target.plane, 0,
          Pending(GADGET_TRIGGER_LAUNCH, 0)};
    m_actions.push_back(std::move(a));
}

// Queues two halves of one wait: the gadget's own action, tied to a trigger, and an action in the
// world character's queue. When the first is run, EndImpact finishes the second.
void CGadgetView::QueueImpact(uint32_t key, uint32_t value) {
    auto a = std::make_unique<GadgetAction>();
    *a = {GADGET_ACTION_IMPACT, key, 0, 0, {0, 0}, 0, value, PendingImpact(key)};
    m_actions.push_back(std::move(a));
    AvActionChar* world = AvActionQueue(GADGET_ACTION_IMPACT, 0);
    // Must be the same key as in the gadget's action, because CompleteWorldImpact finds the entry
    // by it.
    world->param[0] = key;
    world->param[1] = value;
    AvCharSetLastAction(GADGET_ACTION_IMPACT, 0);
}

void CGadgetView::EndImpact(const GadgetAction& a) {
    CompleteWorldImpact(a.key);
}

void CGadgetView::Launch(const GadgetAction& a) {
    // The effect number is checked before the table is read; one past the end counts as having no
    // file and ends the launch without a projectile or an impact trigger.
    const uint32_t file = a.effect < EFFECTS ? ConstEffectGet(a.effect)[kEffectWordFile] : 0;
    if (!file) {
        LogMsg(LOG_WARNING, "Gadget %u: effect %u has no model, no projectile", m_agent, a.effect);
        return;
    }
    Coord3f from;
    // Without the attach point the projectile starts at mid-height. z grows downwards, so half the
    // height is subtracted: a gadget at z 0 and 100 high launches from -50.
    if (!m_model || !AvGetAttachPoint(m_model, GADGET_LAUNCH_ATTACH, &from))
        from = {m_position.x, m_position.y, m_position.z - m_size[1][1] / 2};
    const float start[3] = {from.x, from.y, from.z};
    const float end[3] = {a.target[0], a.target[1], MapGetAltitude({a.target[0], a.target[1], a.plane, 0}, 0)};
    // Flight and impact trigger use the same limited time, so the impact fires when the projectile
    // is due to arrive.
    const float seconds = std::min(a.seconds, AV_TIMING_MAX_SECONDS);
    char16_t name[3];
    FileIdToName(file, name);
    if (!ProjCreate(name, start, end, seconds, 0))
        LogMsg(LOG_WARNING, "Gadget %u: projectile of effect %u not made", m_agent, a.effect);
    // Also made when the projectile could not be, so the impact of this key still has a trigger
    // that will fire.
    TriggerCreateForAgent(GADGET_TRIGGER_IMPACT, seconds, a.key, this, m_agent, &m_triggers);
}

// The type decides the work: an opening reveals the items held by this agent, while a launch or
// impact trigger runs the actions tied to it. Other types do nothing.
void CGadgetView::OnTrigger(CTrigger* trigger) {
    switch (trigger->m_type) {
    case GADGET_TRIGGER_OPENED:
        if (trigger->m_value == GADGET_SEQ_OPEN)
            ItemRevealHeldBy(m_agent);
        return;
    case GADGET_TRIGGER_LAUNCH:
    case GADGET_TRIGGER_IMPACT:
        break;
    default:
        return;
    }
    // Every action that waited on this trigger: one left behind would wait
    // on a trigger that is gone.
    for (size_t i = 0; i < m_actions.size();) {
        if (m_actions[i]->trigger != trigger) {
            ++i;
            continue;
        }
        // Taken out of the vector before it runs, because EndImpact runs global callbacks and
        // these may queue further actions and move the elements. The index stays, as the next
        // action has slid into this place.
        const std::unique_ptr<GadgetAction> a = std::move(m_actions[i]);
        m_actions.erase(m_actions.begin() + (ptrdiff_t)i);
        if (a->code == GADGET_ACTION_LAUNCH)
            Launch(*a);
        else
            EndImpact(*a);
    }
}

// Looks for the team texture first and the plain one second; blitId tells the caller which to
// restore. Without a model blitId is not written, so callers give it a value beforehand.
HGrTexture CGadgetView::ColorTexture(uint32_t* blitId) const {
    HGrTexture blit = nullptr, source = nullptr;
    if (!m_model)
        return nullptr;
    *blitId = kBlitTeam;
    ModelGetTexture(m_model, kBlitTeam, &blit, &source);
    if (!blit) {
        *blitId = kBlitPlain;
        ModelGetTexture(m_model, kBlitPlain, &blit, &source);
    }
    return blit;
}

void CGadgetView::SetColor(uint32_t colour) {
    uint32_t blitId = 0;
    HGrTexture texture = ColorTexture(&blitId);
    if (!texture)
        return;
    // Restoring first keeps tints from adding up when the colour changes again, and makes colour 0
    // a plain reset.
    ModelRestoreBlitTexture(m_model, blitId);
    if (!colour)
        return;
    // The colour is the server's byte: one the table lacks leaves the
    // texture as made.
    float f[5];
    if (!AvColorAdjustment(colour, f)) {
        LogMsg(LOG_WARNING, "Gadget %u: colour %u has no record", m_agent, colour);
        return;
    }
    GrTextureAdjust(texture, f[0], f[1], f[2], f[3], f[4]);
}

// The emblem needs both a guild record and a team texture on the model. If either is missing, the
// party shows by its colour alone.
void CGadgetView::SetParty(uint32_t colour, const uint32_t* guild) {
    HGrTexture blit = nullptr, source = nullptr;
    if (m_model)
        ModelGetTexture(m_model, kBlitTeam, &blit, &source);
    if (!blit || !guild) {
        SetColor(colour);
        return;
    }
    ModelRestoreBlitTexture(m_model, kBlitTeam);
    CompositeBuildTeamTexture(blit, 0, guild, colour);
}

// MatchesFilter reads the flag, so the gadget can no longer be picked. Selection and targeting
// already in place are dropped as well; switching back does not bring them back.
void CGadgetView::SetUnselectable(bool on) {
    SetFlags(GADGET_VIEW_DISABLED, on);
    if (on) {
        SetSelected(false);
        SetTargeted(false);
    }
}

}  // namespace IAgentView

// The record and the agent are checked before the old view is touched, so a refused message leaves
// an existing view in place.
void AvGadgetCreate(uint32_t agent, uint32_t defIndex) {
    GadgetViewRecord record{};
    if (!s_source.record || !s_source.record(defIndex, &record)) {
        LogMsg(LOG_WARNING, "Agent view: gadget %u of unknown gadget id %u has no view", agent, defIndex);
        return;
    }
    if (!AgentIsValid(agent)) {
        LogMsg(LOG_WARNING, "Agent view: gadget for agent %u that is not held, no view", agent);
        return;
    }
    // An item view kept for its pick-up can outlive its agent, whose id the
    // server then gives a gadget: the gadget takes the id over.
    if (AvView* old = ManagerFindAgent(agent)) {
        LogMsg(LOG_ERROR, "Agentview type %d replaced by gadget", (int)old->m_type);
        ManagerRemoveAgent(agent);
    }
    ManagerAddAgent(std::make_unique<CGadgetView>(agent, defIndex, record));
}

void AvGadgetDestroy(uint32_t agent) {
    if (Find(agent, "destruction"))
        ManagerRemoveAgent(agent);
}

void AvGadgetOpen(uint32_t agent, uint32_t flags) {
    if (CGadgetView* v = Find(agent, "opening"))
        v->Open(flags);
}

void AvGadgetClose(uint32_t agent, uint32_t flags) {
    if (CGadgetView* v = Find(agent, "closing"))
        v->Close(flags);
}

// Returns the flags of the gadget's record, asked from the source again rather than taken from
// m_gadgetFlags, or 0 when the view or the record cannot be found.
uint32_t AvGadgetGetValue(uint32_t agent) {
    const CGadgetView* v = Find(agent, "value");
    GadgetViewRecord record{};
    if (!v || !s_source.record || !s_source.record(v->m_gadgetId, &record))
        return 0;
    return record.flags;
}

// A missing view is passed over without a log line here, unlike in the functions that use Find.
void AvGadgetActAtPoint(uint32_t agent, const AgentPoint& point, float seconds, uint32_t effect, uint32_t key) {
    CGadgetView* v = static_cast<CGadgetView*>(ManagerFindGadgetView(agent));
    if (!v)
        return;
    // The limit in Launch does not stop a NaN: std::min returns its first argument when the
    // comparison is false.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(seconds)) {
        LogMsg(LOG_WARNING, "Agent view: gadget %u launch to a point or in a time that is not finite, refused", agent);
        return;
    }
    v->QueueLaunch(point, seconds, effect, key);
}

// Without a view the world character's action is not queued either, so its queue does not wait for
// an impact that no gadget would end.
void AvGadgetAct(uint32_t agent, uint32_t key, uint32_t value) {
    if (auto* v = static_cast<CGadgetView*>(ManagerFindGadgetView(agent)))
        v->QueueImpact(key, value);
}

void AvGadgetLaunch(uint32_t agent) {
    if (auto* v = static_cast<CGadgetView*>(ManagerFindGadgetView(agent)))
        v->PlayLaunch();
}

void AvGadgetSetColor(uint32_t agent, uint32_t colour) {
    if (CGadgetView* v = Find(agent, "colour"))
        v->SetColor(colour);
}

void AvGadgetSetParty(uint32_t agent, uint32_t party) {
    CGadgetView* v = Find(agent, "party");
    if (!v)
        return;
    uint32_t colour = 0;
    const uint32_t* guild = nullptr;
    // A party without a guild is no failure: guild stays null and SetParty falls back to the
    // colour.
    if (!s_source.party || !s_source.party(party, &colour, &guild)) {
        LogMsg(LOG_WARNING, "Agent view: gadget %u of party %u that the game does not have, dropped", agent, party);
        return;
    }
    v->SetParty(colour, guild);
}

void AvGadgetSetUnselectable(uint32_t agent, uint32_t on) {
    if (CGadgetView* v = Find(agent, "selectability"))
        v->SetUnselectable(on != 0);
}

// Plays the launch sequence; no state is reloaded.
void AvGadgetRefresh(uint32_t agent) {
    AvGadgetLaunch(agent);
}

// The value is a colour. It is not what AvGadgetGetValue returns, which is the record's flags.
void AvGadgetSetValue(uint32_t agent, uint32_t value) {
    AvGadgetSetColor(agent, value);
}

void AvGadgetSetTeam(uint32_t agent, uint32_t teamToken) {
    AvGadgetSetParty(agent, teamToken);
}

// No flags are stored from the word: the gadget opens, and 0x2 and 0x8 only alter how the sequence
// is played. For closing, 0x4 takes the place of 0x2.
void AvGadgetSetFlagsOn(uint32_t agent, uint32_t flags) {
    AvGadgetOpen(agent, flags);
}

void AvGadgetSetFlagsOff(uint32_t agent, uint32_t flags) {
    AvGadgetClose(agent, flags);
}

void AvGadgetSetFlag20(uint32_t agent, uint32_t on) {
    AvGadgetSetUnselectable(agent, on);
}

// x is the flight time in seconds, a the effect and b the key.
void AvGadgetActionAtPoint(uint32_t agent, const AgentPoint& position, float x, uint32_t a, uint32_t b) {
    AvGadgetActAtPoint(agent, position, x, a, b);
}

// a is the key of the impact and b the value stored with it.
void AvGadgetSetValues(uint32_t agent, uint32_t a, uint32_t b) {
    AvGadgetAct(agent, a, b);
}
