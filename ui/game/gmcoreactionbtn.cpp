// The core action button: a small drop-down that offers what can be done to
// its target, the default action first, and runs the chosen one.
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/gmcoreaction.h"

namespace {

constexpr uint32_t CORE_BTN_MENU_STYLES = 0x80;
constexpr uint32_t CORE_BTN_NAME_MAX = 19;
constexpr uint32_t CORE_TEXT_CALL_OUT = 38888, CORE_TEXT_NONE = 38889;
constexpr uint32_t CORE_TEXT_GO_TO_LIVING = 38890, CORE_TEXT_GO_TO = 38891;
// Indexed by world action, so the order must follow the WORLD_ACTION values. Text handles go to
// before it reaches this table.
constexpr uint32_t CORE_TEXT_WORLD[WORLD_ACTIONS] = {38887, 38890, 38892, 38893, 38894, 38895};
constexpr uint32_t CORE_CHAR_VIEW_TYPE = 219, CORE_DEAD = 0x10;

const GmCoreActionServices& CoreBtnAgents() {
    return GmCoreActionGetServices();
}

// Agent 0 means no target, and without a valid service no agent passes.
bool CoreBtnValid(uint32_t agent) {
    return agent && CoreBtnAgents().valid && CoreBtnAgents().valid(agent);
}

// The state of one button, owned through the frame's param slot from create to destroy. The set
// messages call Clear before storing, so at most one kind of target is held at a time.
struct CoreActionButton {
    FrameId frame = 0;
    uint32_t agent = 0;
    std::u16string name;
    uint32_t values[2] = {};

    FrameId Menu() const { return FrameGetChild(frame, GM_CORE_BTN_CHILD_MENU); }
    // Only empties the menu. The entries are added by Fill once the menu reports that it has
    // opened.
    void Refresh() const {
        if (const FrameId menu = Menu())
            FrameSendMsg(menu, UI_DROP_MENU_MSG_CLEAR, 0, 0);
    }
    void Clear() {
        agent = 0;
        name.clear();
        values[0] = values[1] = 0;
    }
    uint32_t Text(uint32_t code) const {
        if (code == CORE_ACTION_CALL_OUT)
            return CORE_TEXT_CALL_OUT;
        // The subtraction is unsigned, so a code below 24 wraps to a huge number (5 gives
        // 4294967277) and fails the range test below instead of indexing the table.
        const uint32_t action = code - CORE_ACTION_WORLD_FIRST;
        // The wording depends on the target: a living character gets one text, and a corpse,
        // gadget or item the other.
        if (action == WORLD_ACTION_GO_TO) {
            const GmCoreActionServices& s = CoreBtnAgents();
            const bool character = s.viewType && s.viewType(agent) == CORE_CHAR_VIEW_TYPE;
            const bool dead = s.status && (s.status(agent) & CORE_DEAD);
            return character && !dead ? CORE_TEXT_GO_TO_LIVING : CORE_TEXT_GO_TO;
        }
        return action < WORLD_ACTIONS ? CORE_TEXT_WORLD[action] : CORE_TEXT_NONE;
    }
    // Validity is asked again here because the agent may have gone since it was set. The codes
    // then stay empty and the menu shows one disabled entry.
    void Fill() const {
        const FrameId menu = Menu();
        std::vector<uint32_t> codes;
        if (CoreBtnValid(agent))
            GmCoreActionList(agent, &codes);
        for (uint32_t code : codes) {
            UiDropMenuEntryCreate entry = {nullptr, nullptr, TextMakeCoded(Text(code))};
            // Both records are locals that the message refers to by address, so they are good only
            // for the length of the send.
            const UiDropMenuEntryAdd add = {code, UiCtlDropMenuItemProc, &entry};
            FrameSendMsg(menu, UI_DROP_MENU_MSG_ADD, (uintptr_t)&add, 0);
        }
        if (codes.empty()) {
            UiDropMenuEntryCreate entry = {nullptr, nullptr, TextMakeCoded(CORE_TEXT_NONE)};
            // CORE_ACTIONS (31) lies outside the codes GmCoreActionExecute acts on, so this entry
            // could run nothing.
            const UiDropMenuEntryAdd add = {CORE_ACTIONS, UiCtlDropMenuItemProc, &entry};
            FrameSendMsg(menu, UI_DROP_MENU_MSG_ADD_DISABLED, (uintptr_t)&add, 0);
        }
    }
};

}  // namespace

int32_t GmCoreActionBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // A reference to the frame's own slot, not a copy: assigning button on create and destroy is
    // what stores or clears the state for later messages.
    auto*& button = *reinterpret_cast<CoreActionButton**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // A repeated create keeps the existing state and does not make a second menu.
        if (!button) {
            button = new CoreActionButton;
            button->frame = id;
            const UiDropMenuCreate menu = {UiCtlToggleProc, nullptr};
            FrameCreate(id, CORE_BTN_MENU_STYLES, GM_CORE_BTN_CHILD_MENU, UiCtlDropMenuProc, (void*)&menu, nullptr);
        }
        return FrameDefProc(hdr, first, second);
    }
    // Before create and after destroy there is no state, so messages get the default handling.
    if (!button)
        return FrameDefProc(hdr, first, second);
    CoreActionButton& b = *button;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            // The default handling runs first, so messages that reach this procedure meanwhile
            // still find the button. The result is kept until the state is freed.
            const int32_t result = FrameDefProc(hdr, first, second);
            delete button;
            button = nullptr;
            return result;
        }
        case GM_CORE_BTN_MSG_SET_AGENT: {
            const uint32_t agent = (uint32_t)first;
            // Cleared before the check, so a gone agent also removes the previous target. The
            // refresh below runs for it too, so the old target's entries do not linger.
            b.Clear();
            // The status control names agents the world may have let go.
            if (agent && !CoreBtnValid(agent))
                LogMsg(LOG_NOTE, "Core action: agent %u is gone, no target", agent);
            else
                b.agent = agent;
            if (agent)
                b.Refresh();
            return 0;
        }
        case GM_CORE_BTN_MSG_SET_NAME: {
            // Copies the caller's text; a null pointer counts as an empty name.
            std::u16string name = first ? reinterpret_cast<const char16_t*>(first) : u"";
            if (name.size() > CORE_BTN_NAME_MAX)
                name.resize(CORE_BTN_NAME_MAX);
            // Compared after the cut to 19 units, so sending the same long name again matches the
            // stored one and leaves the menu alone.
            if (name == b.name)
                return 0;
            b.Clear();
            b.name = name;
            if (!name.empty())
                b.Refresh();
            return 0;
        }
        case GM_CORE_BTN_MSG_SET_VALUE_A:
        case GM_CORE_BTN_MSG_SET_VALUE_B: {
            b.Clear();
            // Message 72 sets values[0] and 73 sets values[1]; Clear has just zeroed both.
            b.values[hdr->msgId - GM_CORE_BTN_MSG_SET_VALUE_A] = (uint32_t)first;
            if (first)
                b.Refresh();
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            // The button takes its size from its menu, within the width and height offered.
            if (m && m->size && b.Menu()) {
                const Coord2f most = {m->width, m->height};
                FrameMeasure(m->size, b.Menu(), &most);
                return 0;
            }
            break;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (!rec || rec->controlId != GM_CORE_BTN_CHILD_MENU)
                break;
            // Filling on opening rather than on setting the target lets the list reflect the
            // agent's state at that moment, such as having died since.
            if (rec->notifyId == UI_DROP_MENU_NOTIFY_OPENED) {
                b.Fill();
                return 0;
            }
            // The notification's data is taken as a core action code, the numbering Fill gives its
            // entries.
            if (rec->notifyId == UI_DROP_MENU_NOTIFY_CHOSEN) {
                // The target may have gone while the list was open.
                if (CoreBtnValid(b.agent))
                    GmCoreActionExecute(rec->notifyData, b.agent);
                else
                    LogMsg(LOG_NOTE, "Core action: target %u gone, action %u not run", b.agent, rec->notifyData);
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
