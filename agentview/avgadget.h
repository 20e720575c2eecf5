// The view of a gadget agent (chests, doors, levers, siege devices): its
// model with the open, idle and launch sequences, the projectiles it
// launches, its team colour or party emblem, and the items it holds until
// it opens.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "agentview/avtrigger.h"
#include "agentview/avview.h"
#include "engine/agent/agent.h"

// View flags of gadgets (beyond the base's).
constexpr uint32_t GADGET_VIEW_OPEN = 0x8000;
constexpr uint32_t GADGET_VIEW_DISABLED = 0x20000;
// Record flags that make a gadget selectable.
constexpr uint32_t GADGET_RECORD_SELECTABLE = 0x2 | 0x4;

constexpr uint32_t GADGET_SEQ_OPEN = 0x35E6AE29;
constexpr uint32_t GADGET_SEQ_IDLE = 0x36F05E31;
constexpr uint32_t GADGET_SEQ_LAUNCH = 0x6EBF21C4;
constexpr uint32_t GADGET_LAUNCH_ATTACH = 0x884E;
constexpr uint32_t GADGET_TRIGGER_OPENED = 0;
constexpr uint32_t GADGET_TRIGGER_IMPACT = 14;
constexpr uint32_t GADGET_TRIGGER_LAUNCH = 15;
constexpr uint32_t GADGET_ACTION_LAUNCH = 11;
constexpr uint32_t GADGET_ACTION_IMPACT = 12;

// The gadget client's record of a gadget id.
struct GadgetViewRecord {
    uint32_t modelFile;
    uint32_t flags;
    uint8_t scalePercent;  // 100: unscaled
};
// What the views ask of the gadget and mission clients, which link the views
// rather than the other way round; the program sets it.
struct GadgetViewSource {
    // False for an id the gadget client does not hold.
    bool (*record)(uint32_t gadgetId, GadgetViewRecord* out);
    // The gadget's coded name; null for none.
    const char16_t* (*name)(AgentId agent);
    // The party of the current game: its colour value and guild record (null
    // for none); false when the game has no such party.
    bool (*party)(uint32_t party, uint32_t* colour, const uint32_t** guild);
};
void GadgetViewSetSource(const GadgetViewSource& source);
const GadgetViewSource& GadgetViewGetSource();

namespace IAgentView {

// A launch or impact the gadget waits to show.
struct GadgetAction {
    uint32_t code;
    uint32_t key;
    float seconds;
    uint32_t effect;
    float target[2];
    int32_t plane;
    uint32_t value;
    CTrigger* trigger;
};

class CGadgetView : public CAgentView {
public:
    CGadgetView(AgentId agent, uint32_t gadgetId, const GadgetViewRecord& record);
    ~CGadgetView() override;

    void GetNameColor(bool highlight, uint32_t out[2]) override;
    void GetNameText(uintptr_t name[5], uintptr_t subtitle[5]) override;
    void Flush() override;
    uint32_t MatchesFilter(uint32_t mask, float* preference) override;
    void OnTrigger(CTrigger* trigger) override;
    bool Animate(bool hidden, float seconds, std::vector<HGrModel>* models) override;

    void Open(uint32_t flags);
    void Close(uint32_t flags);
    void PlayLaunch();
    void QueueLaunch(const AgentPoint& target, float seconds, uint32_t effect, uint32_t key);
    void QueueImpact(uint32_t key, uint32_t value);
    void SetColor(uint32_t colour);
    void SetParty(uint32_t colour, const uint32_t* guild);
    void SetUnselectable(bool on);

    uint32_t PendingActions() const { return (uint32_t)m_actions.size(); }
    const CTriggerList& Triggers() const { return m_triggers; }

    uint32_t m_gadgetId;
    uint32_t m_gadgetFlags;

private:
    CTrigger* Pending(uint32_t type, float delay);
    CTrigger* PendingImpact(uint32_t key);
    void Launch(const GadgetAction& action);
    // The world character's wait for the impact ends.
    void EndImpact(const GadgetAction& action);
    HGrTexture ColorTexture(uint32_t* blitId) const;

    std::vector<std::unique_ptr<GadgetAction>> m_actions;
    CTriggerList m_triggers;
    std::u16string m_name;
};

}  // namespace IAgentView

using AvGadgetView = IAgentView::CGadgetView;

// The facade's gadget operations. Values reach them from the server: an
// agent without a gadget view is logged and ignored.
void AvGadgetOpen(uint32_t agent, uint32_t flags);
void AvGadgetClose(uint32_t agent, uint32_t flags);
uint32_t AvGadgetGetValue(uint32_t agent);
// A projectile from the gadget to the point, flying the effect's model for
// the seconds; a point or time that is not finite is refused.
void AvGadgetActAtPoint(uint32_t agent, const AgentPoint& point, float seconds, uint32_t effect, uint32_t key);
// The projectile of the key struck: the world character's effects queued
// after it wait for the gadget's impact.
void AvGadgetAct(uint32_t agent, uint32_t key, uint32_t value);
void AvGadgetLaunch(uint32_t agent);
void AvGadgetSetColor(uint32_t agent, uint32_t colour);
void AvGadgetSetParty(uint32_t agent, uint32_t party);
void AvGadgetSetUnselectable(uint32_t agent, uint32_t on);

// The game modules' names (the gadget client's and the character client's
// calls), as their stand-in declares them: create (an unknown gadget id
// makes no view); destroy; launch; team colour; party; open and close by
// the flags word; unselectable by flag 0x20; act at a point and act.
void AvGadgetCreate(uint32_t agent, uint32_t defIndex);
void AvGadgetDestroy(uint32_t agent);
void AvGadgetRefresh(uint32_t agent);
void AvGadgetSetValue(uint32_t agent, uint32_t value);
void AvGadgetSetTeam(uint32_t agent, uint32_t teamToken);
void AvGadgetSetFlagsOn(uint32_t agent, uint32_t flags);
void AvGadgetSetFlagsOff(uint32_t agent, uint32_t flags);
void AvGadgetSetFlag20(uint32_t agent, uint32_t on);
void AvGadgetActionAtPoint(uint32_t agent, const AgentPoint& position, float x, uint32_t a, uint32_t b);
void AvGadgetSetValues(uint32_t agent, uint32_t a, uint32_t b);
