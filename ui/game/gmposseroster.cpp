/*
 * Shows the player and the player's own heroes as a row of agent dolls, fills the free places with
 * empty ones and lets a click choose one. A child's code tells what it is: agent dolls have
 * CHILD_DOLL_AGENT_FIRST plus the agent id, and placeholders have their place number. Each open
 * roster has a Roster record, and all of them share one selection. A choice is notified by the
 * roster where it was made and then broadcast, so that the other rosters follow it.
 */
#include <algorithm>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "ui/game/gmagentdoll.h"
#include "ui/game/gmitemhelpers.h"

namespace {

constexpr uint32_t ROSTER_DOLL_STYLES = 0x7300;
constexpr uint32_t ROSTER_PLACEHOLDER_STYLES = 0x3300;
constexpr uint32_t ROSTER_LEFT_BUTTON = 0;

// Shared by every roster open.
uint32_t s_rosterCount = 0;
// The selection that a newly opened roster starts with. Select writes it before the broadcast,
// because the other rosters read it from here.
uint32_t s_rosterSelected = 0;

const GmAgentDollServices& RosterSvc() {
    return GmAgentDollGetServices();
}

// The lower bound keeps placeholders out, whose codes are small place numbers.
bool IsAgentCode(int32_t code) {
    return code >= CHILD_DOLL_AGENT_FIRST && code < CHILD_DOLL_AGENT_TERM;
}

// The words live only for the length of the call, so a receiver has to read them while it handles
// the message.
void SendWords(FrameId frame, uint32_t msg, std::initializer_list<uint32_t> words) {
    const std::vector<uint32_t> w(words);
    FrameSendMsg(frame, msg, (uintptr_t)w.data(), 0);
}

// State of one open roster. It lives from the frame's create message to its destroy message, and
// its dolls are found through the frame's children rather than kept in a list.
struct Roster {
    FrameId frame = 0;
    uint32_t selected = 0;

    // Gathers the ids first, so that a caller may destroy the dolls without disturbing the walk
    // through the siblings.
    std::vector<FrameId> Dolls() const {
        std::vector<FrameId> out;
        for (FrameId c = FrameGetRelative(frame, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(frame, FRAME_RELATION_CHILD_NEXT, c))
            if (IsAgentCode(FrameGetCode(c)))
                out.push_back(c);
        return out;
    }
    // Gives 0 for agent 0 and for ids too large to have a code, so callers can pass an id that
    // came from a message without checking it.
    FrameId DollOf(uint32_t agent) const {
        return agent && agent < (uint32_t)CHILD_DOLL_AGENT_FIRST
                   ? FrameGetChild(frame, CHILD_DOLL_AGENT_FIRST + (int32_t)agent)
                   : 0;
    }
    void Add(uint32_t agent) {
        // Agents come from the network: codes hold only those below the
        // first code.
        if (!agent || agent >= (uint32_t)CHILD_DOLL_AGENT_FIRST) {
            LogMsg(LOG_WARNING, "Posse roster: agent %u has no place, not shown", agent);
            return;
        }
        // An agent gets one doll at most, so a repeated notice for the same hero changes nothing.
        if (DollOf(agent))
            return;
        const FrameId doll = FrameCreate(frame, ROSTER_DOLL_STYLES, CHILD_DOLL_AGENT_FIRST + (int32_t)agent,
                                         GmAgentDollProc, nullptr, nullptr);
        if (!doll)
            return;
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, agent, 0);
        SendWords(doll, AGENT_DOLL_MSG_SET_INTERACTION, {0, 0, DOLL_FRAMINGS});
        SendWords(doll, AGENT_DOLL_MSG_SET_FRAMING, {DOLL_FRAMING_FOLLOW, 1});
        SendWords(doll, AGENT_DOLL_MSG_SET_BACKGROUND_COLOR, {POSSE_ROSTER_BACKGROUND, 1});
        // A doll made for the agent already chosen must be marked here, because Select returns
        // early when the agent does not change.
        if (agent == selected) {
            SendWords(doll, AGENT_DOLL_MSG_SET_BACKGROUND_COLOR, {POSSE_ROSTER_BACKGROUND_SELECTED, 0});
            FrameSendMsg(doll, AGENT_DOLL_MSG_SET_SELECTED, 1, 0);
        }
    }
    // Makes dolls and placeholders together fill POSSE_ROSTER_PLACES. If there were 8 places, 3
    // dolls would keep placeholders 0 to 4 and drop 5 to 7. With as many dolls as places or more,
    // no placeholder stays. It has to run after each change in the number of dolls.
    void Pad() {
        const uint32_t dolls = (uint32_t)Dolls().size();
        const uint32_t wanted = dolls < POSSE_ROSTER_PLACES ? POSSE_ROSTER_PLACES - dolls : 0;
        for (uint32_t i = 0; i < POSSE_ROSTER_PLACES; ++i) {
            FrameId place = FrameGetChild(frame, (int32_t)i);
            if (i >= wanted) {
                if (place)
                    FrameDestroy(place);
                continue;
            }
            if (!place) {
                place = FrameCreate(frame, ROSTER_PLACEHOLDER_STYLES, (int32_t)i, GmAgentDollProc, nullptr, nullptr);
                SendWords(place, AGENT_DOLL_MSG_SET_INTERACTION, {0, 0, DOLL_FRAMINGS});
                SendWords(place, AGENT_DOLL_MSG_SET_BACKGROUND_COLOR, {POSSE_ROSTER_BACKGROUND_EMPTY, 1});
            }
            // Placeholders from an earlier pass are ordered again as well, since dolls may have
            // been added after them.
            FrameSetSiblingOrder(place, 1, 0);
        }
        FrameInvalidateLayout(frame);
    }
    uint32_t PlayerAgent() const { return RosterSvc().playerAgent ? RosterSvc().playerAgent() : 0; }
    // Moves the selection in this order: the record, the old doll's look, the notice to the owner,
    // the new doll's look, and last the shared value with its broadcast. The record is changed
    // first, so a call that comes back with the same agent ends at the test above.
    void Select(uint32_t agent) {
        if (agent == selected)
            return;
        const uint32_t old = selected;
        selected = agent;
        if (const FrameId was = DollOf(old)) {
            SendWords(was, AGENT_DOLL_MSG_SET_BACKGROUND_COLOR, {POSSE_ROSTER_BACKGROUND, 0});
            FrameSendMsg(was, AGENT_DOLL_MSG_SET_SELECTED, 0, 0);
        }
        // The owner may close the roster while it handles the notice. The id is copied beforehand,
        // and no member is touched again until the frame is known to be valid.
        const FrameId self = frame;
        // With no earlier selection the owner gets no notice, so the first choice of a roster that
        // began with none goes unannounced.
        if (old)
            FrameNotify(self, POSSE_ROSTER_NOTIFY_SELECTED, agent, 0);
        if (!FrameIsValid(self))
            return;
        if (const FrameId now = DollOf(agent)) {
            SendWords(now, AGENT_DOLL_MSG_SET_BACKGROUND_COLOR, {POSSE_ROSTER_BACKGROUND_SELECTED, 0});
            FrameSendMsg(now, AGENT_DOLL_MSG_SET_SELECTED, 1, 0);
        }
        // The comparison ends the round of broadcasts: a roster that follows the shared value
        // finds it already equal and sends nothing more.
        if (agent != s_rosterSelected) {
            s_rosterSelected = agent;
            FrameBroadcastMsg(POSSE_ROSTER_UI_SELECTED, 0, 0);
        }
    }
    // Destroys the agent dolls and makes them again, the player's first and then the heroes in the
    // order of the party service. If the chosen agent no longer has a doll, the player's agent is
    // chosen instead.
    void Rebuild() {
        for (FrameId doll : Dolls())
            FrameDestroy(doll);
        Add(PlayerAgent());
        const GmAgentDollServices& s = RosterSvc();
        const uint32_t local = s.localPlayer ? s.localPlayer() : 0;
        uint32_t agent, owner;
        // The party list also holds other players' heroes, and the owner test leaves those out.
        // The list ends at the first index for which the service returns false.
        for (uint32_t i = 0; s.partyHero && s.partyHero(i, &agent, &owner); ++i)
            if (owner == local)
                Add(agent);
        // Before the player's agent is known the selection stays.
        if (!DollOf(selected) && PlayerAgent())
            Select(PlayerAgent());
        Pad();
    }
};

}  // namespace

int32_t GmPosseRosterProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& roster = *reinterpret_cast<Roster**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!roster, "!m_roster");
        roster = new Roster;
        roster->frame = id;
        // The first roster takes the controlled agent as the selection.
        if (s_rosterCount++ == 0)
            s_rosterSelected = GmItemGetServices().controlledAgent ? GmItemGetServices().controlledAgent() : 0;
        // A later roster starts with the selection that the open ones already share.
        roster->selected = s_rosterSelected;
        for (uint32_t msg : {POSSE_ROSTER_UI_REBUILD, POSSE_ROSTER_UI_HERO_ADDED, POSSE_ROSTER_UI_HERO_REMOVED,
                             POSSE_ROSTER_UI_SELECTED})
            FrameRegisterMsg(id, msg);
        roster->Rebuild();
        return FrameDefProc(hdr, first, second);
    }
    if (!roster)
        return FrameDefProc(hdr, first, second);
    Roster& r = *roster;
    const auto* words = reinterpret_cast<const uintptr_t*>(first);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            // The default handling runs while the record still exists, so messages that come
            // during it still find the roster.
            const int32_t result = FrameDefProc(hdr, first, second);
            delete roster;
            roster = nullptr;
            // When the last roster closes the selection is forgotten, and the next one to open
            // begins with the controlled agent again.
            if (--s_rosterCount == 0)
                s_rosterSelected = 0;
            return result;
        }
        case POSSE_ROSTER_MSG_GET_SELECTED:
            ASSERTMSG(second, "out");
            *reinterpret_cast<uint32_t*>(second) = r.selected;
            return 0;
        case POSSE_ROSTER_MSG_SELECT: r.Select((uint32_t)first); return 0;
        case POSSE_ROSTER_UI_REBUILD: r.Rebuild(); return 0;
        case POSSE_ROSTER_UI_HERO_ADDED: {
            // This message carries pointer-sized words, the second being the address of the entry.
            // The removal message below has plain 32-bit words, with the agent second and the
            // owner third.
            const auto* entry = words ? reinterpret_cast<const GmPosseHeroEntry*>(words[1]) : nullptr;
            const uint32_t local = RosterSvc().localPlayer ? RosterSvc().localPlayer() : 0;
            if (entry && entry->owner == local) {
                r.Add(entry->agent);
                r.Pad();
            }
            return 0;
        }
        case POSSE_ROSTER_UI_HERO_REMOVED: {
            const auto* w = reinterpret_cast<const uint32_t*>(first);
            const uint32_t local = RosterSvc().localPlayer ? RosterSvc().localPlayer() : 0;
            if (!w || w[2] != local)
                return 0;
            const FrameId doll = r.DollOf(w[1]);
            if (!doll)
                return 0;
            // The selection moves while the doll still exists, so that Select can reset its look
            // and tell the owner.
            if (r.selected == w[1])
                r.Select(r.PlayerAgent());
            // Select notifies and broadcasts, and either may have closed this roster. The doll is
            // looked up again for the same reason, as the id found earlier may be out of date.
            if (FrameIsValid(id) && roster) {
                FrameDestroy(r.DollOf(w[1]));
                r.Pad();
            }
            return 0;
        }
        case POSSE_ROSTER_UI_SELECTED: r.Select(s_rosterSelected); return 0;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            // Notices from placeholders end here, since their codes are no agents.
            if (!rec || !IsAgentCode(rec->controlId))
                break;
            // Reverses the code that Add gave the doll.
            const uint32_t agent = (uint32_t)(rec->controlId - CHILD_DOLL_AGENT_FIRST);
            if (rec->notifyId == AGENT_DOLL_NOTIFY_BUTTON && rec->notifyData == ROSTER_LEFT_BUTTON)
                r.Select(agent);
            else if (rec->notifyId == AGENT_DOLL_NOTIFY_HOVER)
                FrameSendMsg(r.DollOf(agent), AGENT_DOLL_MSG_SET_HOVER, rec->notifyData, 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (!m)
                break;
            std::vector<FrameId> children;
            for (FrameId c = FrameGetRelative(id, FRAME_RELATION_CHILD_FIRST, 0); c;
                 c = FrameGetRelative(id, FRAME_RELATION_CHILD_NEXT, c))
                children.push_back(c);
            // An empty roster has nothing to place, and the division below needs at least one
            // child.
            if (children.empty())
                break;
            // The children share the width equally, up to the largest doll width, and each is one
            // and a half times as high as it is wide. With 6 children in a width of 300 each is 50
            // wide and 75 high, if the limit allows 50. A negative width counts as 0.
            const float s = std::min(std::max(m->width, 0.0f) / (float)children.size(), POSSE_ROSTER_DOLL_WIDTH);
            float x = 0;
            for (FrameId c : children) {
                const Coord2f at = {x, 0}, size = {s, 1.5f * s};
                FrameSetPosition(c, &at, &size);
                x += s;
            }
            break;
        }
        // Must use the same formula as the layout above, or the roster would ask for a size that
        // its dolls do not fill. Without children it asks for none.
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (!m || !m->size)
                break;
            uint32_t n = 0;
            for (FrameId c = FrameGetRelative(id, FRAME_RELATION_CHILD_FIRST, 0); c;
                 c = FrameGetRelative(id, FRAME_RELATION_CHILD_NEXT, c))
                ++n;
            const float s = n ? std::min(std::max(m->width, 0.0f) / (float)n, POSSE_ROSTER_DOLL_WIDTH) : 0;
            *m->size = {n * s, 1.5f * s};
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
