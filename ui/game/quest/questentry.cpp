// The entries of a group: one per quest and one for the mission's
// objectives. The two subclasses answer what only they know (tag, name,
// guide); everything else is the shared entry's.
#include <string>

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/quest/questlog.h"
#include "ui/game/quest/questservice.h"

namespace {

constexpr uint32_t TEXTML_MSG_SET_COLOR = 78;
constexpr uint32_t TEXTML_MSG_SET_STYLE = 80;
constexpr uint32_t TEXTML_STYLE_SINGLE = 8192;
// Set on the name at creation and cleared by UpdateName once there is a text to show.
constexpr uint32_t TEXTML_STYLE_WAITING = 64;

// One message handler serves all three kinds; the exported procedure that received the message
// picks the kind, and creation stores it in the entry.
enum class Kind { BASE, CHALLENGE, MISSION };

// Allocated on the create message, owned through the frame's parameter slot and freed on destroy.
struct Entry {
    Kind kind;
    QuestTag tag;
};

// The create message's first argument points to a slot that holds the tag pointer, hence the
// double indirection. A null at either level gives QUEST_TAG_NONE, which then fails the type
// checks in EntryMsg.
QuestTag TagOf(uintptr_t first) {
    const QuestTag* tag = first ? *reinterpret_cast<const QuestTag* const*>(first) : nullptr;
    return tag ? *tag : QUEST_TAG_NONE;
}

// What only a subclass answers; the base alone cannot.
bool SubclassName(const Entry& e, std::u16string* out) {
    // The string behind out is written only when the result is true, so callers can leave their
    // own value standing on failure.
    switch (e.kind) {
        case Kind::MISSION: *out = TextMakeCoded(QUEST_TEXT_MISSION_ENTRY); return true;
        case Kind::CHALLENGE: {
            GmQuestInfo info = {};
            if (!GmQuestGetServices().questInfo(e.tag.challengeCode, &info) || !info.name || !info.name[0])
                return false;
            // Kept in a local because its characters are handed to TextMakeCodedV by pointer and
            // must live through that call.
            const std::u16string name = QuestNestable(info.name, "name", e.tag.challengeCode);
            *out = (info.flags & QUEST_FLAG_MAP_POSITION)
                       ? TextMakeCodedV(QUEST_TEXT_NAME_WITH_MARKER, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_END)
                       : name;
            return true;
        }
        case Kind::BASE: break;
    }
    ASSERTMSG(false, "Must be handled by a subclass.");
    return false;
}

// Asks the quest service anew each time, so the answer follows the quest's current flags. A quest
// the service doesn't know counts as no guide.
bool SubclassGuide(const Entry& e) {
    switch (e.kind) {
        case Kind::MISSION: return false;
        case Kind::CHALLENGE: {
            GmQuestInfo info = {};
            return GmQuestGetServices().questInfo(e.tag.challengeCode, &info) && (info.flags & QUEST_FLAG_GUIDE);
        }
        case Kind::BASE: break;
    }
    ASSERTMSG(false, "Must be handled by a subclass.");
    return false;
}

QuestTag SubclassTag(const Entry& e) {
    ASSERTMSG(e.kind != Kind::BASE, "Must be handled by a subclass.");
    return e.tag;
}

// The colour travels by address to a local, so it is valid only while the message is being sent.
void SetNameColor(FrameId id, uint32_t color) {
    if (const FrameId name = FrameGetChild(id, QUEST_ENTRY_CHILD_NAME))
        FrameSendMsg(name, TEXTML_MSG_SET_COLOR, (uintptr_t)&color, 0);
}

// A quest the client no longer holds keeps the name it showed.
void UpdateName(FrameId id, const Entry& e) {
    std::u16string coded;
    if (!SubclassName(e, &coded)) {
        // Returning before the child is touched keeps the old text. On a first call it also leaves
        // the waiting style in place.
        LogMsg(LOG_WARNING, "Quest log: quest %u has no name to show", e.tag.challengeCode);
        return;
    }
    if (const FrameId name = FrameGetChild(id, QUEST_ENTRY_CHILD_NAME)) {
        // The text goes in first and the waiting style is dropped after it; style 0 clears all the
        // style bits set through this message.
        CtlTextMlSetCodedText(name, coded.c_str());
        FrameSendMsg(name, TEXTML_MSG_SET_STYLE, 0, 0);
    }
}

// Builds the children before the form is applied and before any name is set, since UpdateName
// finds the name by its child id.
void EntryCreate(FrameId id, const Entry& e) {
    const FrameId selection = FrameCreate(id, 0, QUEST_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, nullptr, nullptr);
    FrameSetLayer(selection, -1);
    const char16_t* none = nullptr;
    // The text control takes a pointer to a string pointer; here that string is null, so the name
    // starts without text.
    const FrameId name = FrameCreate(id, TEXTML_STYLE_SINGLE, QUEST_ENTRY_CHILD_NAME, CtlTextMlProc, &none, nullptr);
    FrameSetMouseFlags(name, 0, 0xFFFFFFFF);
    FrameApplyForm(id, u"GmQuestLog-Entry");
    FrameSendMsg(name, TEXTML_MSG_SET_STYLE, TEXTML_STYLE_WAITING, 0);
    SetNameColor(id, QUEST_COLOR_NORMAL);
    // The base kind has no name of its own, and asking for one would trip the assertion in
    // SubclassName.
    if (e.kind != Kind::BASE)
        UpdateName(id, e);
}

// Serves both measuring and placing. With measured set it only reports a size and moves nothing.
void EntryLayout(FrameId id, float width, float height, Coord2f* measured) {
    const FrameId selection = FrameGetChild(id, QUEST_ENTRY_CHILD_SELECTION);
    const FrameId name = FrameGetChild(id, QUEST_ENTRY_CHILD_NAME);
    if (measured) {
        Coord2f size = {0, 0};
        const Coord2f max = {width, 0};
        if (name)
            FrameMeasure(&size, name, &max);
        *measured = {width, size.y};
        return;
    }
    for (FrameId f : {selection, name}) {
        // Made afresh for each child so that both fill the whole entry, the highlight lying over
        // the same area as the name.
        FrameRect margins = {0, 0, width, height};
        if (f)
            FramePlaceInMargins(f, FRAME_MARGINS_FILL_X | FRAME_MARGINS_FILL_Y, &margins, nullptr);
    }
}

int32_t EntryMsg(Kind kind, const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // A reference to the frame's own slot, so assigning to it stores or clears the entry for later
    // messages. It is null before creation and after destruction.
    auto*& e = *reinterpret_cast<Entry**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!e, "!*hdr.param");
        // A mission entry stores the fixed mission tag, yet the tag passed in must still be of the
        // mission type, as checked below.
        QuestTag tag = kind == Kind::MISSION ? QUEST_TAG_MISSION : TagOf(first);
        if (kind == Kind::CHALLENGE) {
            ASSERTMSG(QUEST_TYPE_CHALLENGE == TagOf(first).questType, "QUEST_TYPE_CHALLENGE == questTag.questType");
            // Only a challenge's name depends on the map position flag, so the other kinds don't
            // register for marker changes.
            FrameRegisterMsg(id, QUEST_UI_MARKER);
        } else if (kind == Kind::MISSION) {
            ASSERTMSG(QUEST_TYPE_MISSION == TagOf(first).questType, "QUEST_TYPE_MISSION == questTag.questType");
        }
        // Stored before the children are made, so a message they send during creation already
        // finds the entry.
        e = new Entry{kind, tag};
        EntryCreate(id, *e);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // Default handling comes first because messages may still arrive during it and need the
        // entry; only then is it freed.
        const int32_t result = FrameDefProc(hdr, first, second);
        delete e;
        e = nullptr;
        return result;
    }
    if (!e)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case QUEST_ENTRY_MSG_UNSELECT:
        case QUEST_ENTRY_MSG_SELECT: {
            const bool on = hdr->msgId == QUEST_ENTRY_MSG_SELECT;
            if (const FrameId selection = FrameGetChild(id, QUEST_ENTRY_CHILD_SELECTION))
                FrameSendMsg(selection, GM_CTL_SELECTION_MSG_SELECT, on ? 1 : 0, 0);
            SetNameColor(id, on ? QUEST_COLOR_SELECTED : QUEST_COLOR_NORMAL);
            return 0;
        }
        case QUEST_ENTRY_MSG_IS_GUIDE:
        case QUEST_ENTRY_MSG_GET_GUIDE:
            if (second)
                *reinterpret_cast<uint32_t*>(second) = SubclassGuide(*e) ? 1 : 0;
            return 0;
        case QUEST_ENTRY_MSG_GET_NAME:
            // Answers with the text as shown, not with the service's name, so it can be empty
            // until decoding is done. The caller's array is left alone when there is no name
            // child.
            if (second)
                if (const FrameId name = FrameGetChild(id, QUEST_ENTRY_CHILD_NAME))
                    CtlTextMlGetDecodedText(name, reinterpret_cast<TArray<char16_t>*>(second));
            return 0;
        case QUEST_ENTRY_MSG_GET_TAG:
            if (second)
                *reinterpret_cast<QuestTag*>(second) = SubclassTag(*e);
            return 0;
        case QUEST_ENTRY_MSG_REFRESH_NAME: UpdateName(id, *e); return 0;
        case QUEST_ENTRY_MSG_GET_CODED_NAME: {
            std::u16string name;
            const bool known = SubclassName(*e, &name);
            // An unknown quest leaves the caller's string unchanged, so it should start out empty.
            if (second && known)
                *reinterpret_cast<std::u16string*>(second) = name;
            return 0;
        }
        case QUEST_UI_MARKER:
            // Each registered challenge entry gets the message, and first points to the quest code
            // concerned; entries for other quests ignore it. The match rebuilds its name with or
            // without the marker.
            if (e->kind == Kind::CHALLENGE && first && *reinterpret_cast<const uint32_t*>(first) == e->tag.challengeCode)
                UpdateName(id, *e);
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            // The entry doesn't select itself: it asks the list, which sends back the select
            // message. A press with a modifier held goes to default handling.
            if (m && !m->modifiers) {
                FrameNotify(id, QUEST_ENTRY_NOTIFY_SELECT_ME, 0, 0);
                return 0;
            }
            break;
        }
        case FRAME_MSG_HOVER:
            if (const FrameId selection = FrameGetChild(id, QUEST_ENTRY_CHILD_SELECTION))
                FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HOVER, first, 0);
            // Leaves the switch rather than returning, so default hover handling runs as well.
            break;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // The parent test makes sure the notice comes from this entry's own name, not from a
            // deeper frame with the same control id.
            if (n && n->controlId == QUEST_ENTRY_CHILD_NAME && n->notifyId == CTLTEXTML_NOTIFY_DECODED &&
                FrameGetParent(n->frameId) == id) {
                // The decoded name arrives after creation, so the list may have sorted the entry
                // without it; this lets the group put it in its place.
                FrameNotify(id, QUEST_ENTRY_NOTIFY_NAME_CHANGED, 0, 0);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            EntryLayout(id, m->width, m->height, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            EntryLayout(id, m->width, m->height, m->size);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

}  // namespace

// Gives the child code under which a group's list holds the entry, so adding, finding and removing
// must all go through it. An unknown type is fatal.
int32_t QuestEntryKey(QuestTag tag) {
    switch (tag.questType) {
        case QUEST_TYPE_MISSION: return 0;
        case QUEST_TYPE_CHALLENGE:
            ASSERTMSG(tag.challengeCode < QUEST_ENTRY_ID_END,
                      "questTag.challengeCode < (ITEM_CODE_CHALLENGE_TERM - ITEM_CODE_CHALLENGE_FIRST)");
            // Flipping the top bit keeps challenges apart from the mission's 0: code 5 becomes
            // 0x80000005, or -2147483643. Only code 0x80000000 itself would yield 0.
            return (int32_t)(tag.challengeCode ^ 0x80000000u);
        default: ASSERTMSG(false, "No valid case for switch variable 'questTag.questType'"); return 0;
    }
}

// Gives the shared behaviour alone: asking such an entry for its tag, name or guide state trips an
// assertion.
int32_t QuestEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return EntryMsg(Kind::BASE, hdr, first, second);
}

// Needs a challenge tag as its create parameter; any other type is fatal.
int32_t QuestChallengeEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return EntryMsg(Kind::CHALLENGE, hdr, first, second);
}

// Needs a mission tag as its create parameter, though the entry keeps the constant one.
int32_t QuestMissionEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return EntryMsg(Kind::MISSION, hdr, first, second);
}
