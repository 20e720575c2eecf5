// The facade's rows that reach a character's equipment, look and status.
#include "agentview/avcharequip.h"
#include "agentview/avchardata.h"
#include "agentview/avcharview.h"
#include "agentview/avmanager.h"
#include "agentview/avselect.h"
#include "base/rtl/log.h"

namespace {

constexpr uint32_t kActionEquip = 9, kActionUnequip = 27;

// The character view of a server's agent; none is logged.
AvCharView* View(uint32_t agent, const char* what) {
    // Agent 0 is not looked up; it ends in the same logged drop as an agent that has no view.
    AvView* v = agent ? ManagerFindCharView(agent) : nullptr;
    if (!v)
        LogMsg(LOG_WARNING, "Agent view: %s for agent %u, which has no character view, dropped", what, agent);
    return static_cast<AvCharView*>(v);
}

// An equip sends two words, slot and item. Any other code sends the slot alone, so the item
// argument is ignored there and callers pass 0.
void Queue(AvCharView* v, uint32_t code, uint32_t slot, uint32_t item) {
    const uint32_t params[2] = {slot, item};
    v->Actions().Queue(code, params, code == kActionEquip ? 2 : 1);
}

}  // namespace

void AvCharEquip(uint32_t agent, uint32_t slot, uint32_t item) {
    if (AvCharView* v = View(agent, "equip"))
        Queue(v, kActionEquip, slot, item);
}

void AvCharUnequip(uint32_t agent, uint32_t slot) {
    if (AvCharView* v = View(agent, "unequip"))
        Queue(v, kActionUnequip, slot, 0);
}

// Goes through a dynamic_cast, so a missing view or one of another class is passed over without a
// log line. Hiding queues an unequip for hands 0 and 1. Showing asks the equip source what each
// hand holds now, and a hand that answers 0 queues nothing.
void AvCharHideHandItems(uint32_t agent, uint32_t hide) {
    AvCharView* v = agent ? dynamic_cast<AvCharView*>(ManagerFindCharView(agent)) : nullptr;
    if (!v)
        return;
    for (uint32_t hand = 0; hand < 2; ++hand) {
        if (hide) {
            Queue(v, kActionUnequip, hand, 0);
        } else if (const uint32_t item = CharViewHeldItemOf(agent, hand)) {
            Queue(v, kActionEquip, hand, item);
        }
    }
}

void AvCharSetModel(uint32_t agent, uint32_t modelId) {
    if (AvCharView* v = View(agent, "model override"))
        v->ReplaceModel(modelId);
}

void AvCharClearModel(uint32_t agent) {
    if (AvCharView* v = View(agent, "model restore"))
        v->RestoreModel();
}

// The value is ignored and a missing view is dropped silently, unlike the model override above.
void AvCharRefreshLook(uint32_t agent, uint32_t) {
    if (AvView* v = agent ? ManagerFindCharView(agent) : nullptr)
        static_cast<AvCharView*>(v)->RebuildModelKeepItems();
}

void AvCharSetGlow(uint32_t agent, uint32_t glow) {
    if (AvView* v = agent ? ManagerFindCharView(agent) : nullptr)
        static_cast<AvCharView*>(v)->SetGlow(glow);
}

void AvCharSetTeamColorShown(uint32_t agent, bool shown) {
    if (AvView* v = agent ? ManagerFindCharView(agent) : nullptr)
        static_cast<AvCharView*>(v)->SetTeamColorShown(shown);
}

bool AvCharCreateDoll(uint32_t agent, HModel* model, HComposite* composite) {
    *model = nullptr;
    *composite = nullptr;
    AvView* v = agent ? ManagerFindCharView(agent) : nullptr;
    return v && static_cast<AvCharView*>(v)->GetPreviewModel(model, composite);
}

void AvCharSetStatusA(uint32_t agent, uint32_t status) {
    if (!agent) {
        LogMsg(LOG_ERROR, "Agent view: status for agent 0, dropped");
        return;
    }
    AvView* found = ManagerFindCharView(agent);
    if (!found) {
        // Without a view the word goes to the character cache instead of being lost.
        CharCacheSetStatus(agent, status, true);
        return;
    }
    auto* v = static_cast<AvCharView*>(found);
    v->Data().SetStatus(status);
    // The dead bit is copied into the action queue's flags in both directions, so a status without
    // it also clears a flag set earlier.
    auto& flags = v->Actions().m_charFlags;
    flags = status & CHAR_STATUS_DEAD ? flags | CHAR_VIEW_DEAD : flags & ~CHAR_VIEW_DEAD;
    v->SetGroundAligned(status & CHAR_STATUS_DEAD);
}

void AvCharSetStatusB(uint32_t agent, uint32_t status) {
    if (!agent) {
        LogMsg(LOG_ERROR, "Agent view: status for agent 0, dropped");
        return;
    }
    AvView* found = ManagerFindCharView(agent);
    if (!found) {
        CharCacheSetStatusChanged(agent, status, true);
        return;
    }
    // Unlike A, this path writes neither the dead flag nor the ground alignment itself; it only
    // hands the word to the view's data.
    static_cast<AvCharView*>(found)->Data().SetStatusChanged(status);
}
