// The quest log dialog: its children, the character client's broadcasts,
// the active quest and abandoning.
#include <algorithm>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictllook.h"
#include "ui/game/quest/questlog.h"
#include "ui/game/quest/questservice.h"

namespace {

constexpr uint32_t CONFIRM_STYLES = 0x89000;  // icon 0, OK and Cancel
constexpr int32_t CAPTION_TEXT_STYLE = 8;
// Share of the height that remains after the list caption and LIST_GAP, not of the whole dialog.
constexpr float LIST_SHARE = 0.4f;
constexpr float LIST_GAP = 4;
constexpr float ROW_GAP = 4;
constexpr float DETAILS_GAP = 5;
constexpr float LIST_INSET = 2;

struct Log {
    // Set when the mission entry is sent to the list. Create reads it to choose which entry to
    // show first.
    bool missionEntry;
};

// Set while the log itself chooses an entry (on opening, or for what the
// character client announces): the list reports that choice like the
// player's, but only the player's own choice sets or clears the active quest.
uint32_t s_ownChoice = 0;

// The view's page, none while it has none (the view's own query asserts).
FrameId ViewPage(FrameId view) {
    // A view keeps its page two levels down, as child 0 of its container. A page being destroyed
    // counts as none, so nobody asks it for a tag or sends it entries.
    const FrameId container = view ? FrameGetChild(view, CTL_VIEW_CHILD_CONTAINER) : 0;
    const FrameId page = container ? FrameGetChild(container, 0) : 0;
    return page && !FrameIsDestroying(page) ? page : 0;
}

FrameId List(FrameId log) {
    return ViewPage(FrameGetChild(log, QUEST_LOG_CHILD_LIST));
}

QuestTag ListSelection(FrameId log) {
    QuestTag tag = QUEST_TAG_NONE;
    if (const FrameId list = List(log))
        FrameSendMsg(list, QUEST_LIST_MSG_GET_SELECTION, 0, (uintptr_t)&tag);
    return tag;
}

// The receiver gets a pointer to this function's own copy of the tag, so it must copy the tag if
// it wants to keep it.
void ListSend(FrameId log, uint32_t msg, QuestTag tag) {
    if (const FrameId list = List(log))
        FrameSendMsg(list, msg, (uintptr_t)&tag, 0);
}

// False when the list holds all it may: the quest is left out.
bool ListAdd(FrameId log, QuestTag tag) {
    // Stays 0 when there is no list page, so only a refusal by the list itself makes this return
    // false.
    uint32_t full = 0;
    if (const FrameId list = List(log))
        FrameSendMsg(list, QUEST_LIST_MSG_ADD, (uintptr_t)&tag, (uintptr_t)&full);
    return !full;
}

// Asks the page rather than remembering the tag, so the answer follows the page: once that is
// destroyed, it is QUEST_TAG_NONE.
QuestTag DetailsTag(FrameId log) {
    QuestTag tag = QUEST_TAG_NONE;
    const FrameId view = FrameGetChild(log, QUEST_LOG_CHILD_DETAILS);
    if (const FrameId page = ViewPage(view))
        FrameSendMsg(page, QUEST_PAGE_MSG_GET_TAG, 0, (uintptr_t)&tag);
    return tag;
}

// Pass null for info when only the yes or no matters; the service then fills a throwaway record.
bool QuestHeld(uint32_t id, GmQuestInfo* info) {
    GmQuestInfo unused = {};
    return GmQuestGetServices().questInfo(id, info ? info : &unused);
}

// Leaves the button in one of three states: hidden when no quest is selected or the quest belongs
// to the current area, shown but disabled with a tip giving the reason, or enabled. It reads the
// list's selection, not the details page, so it must run again whenever that selection, the quest
// or the map changes.
void UpdateAbandon(FrameId log) {
    const FrameId button = FrameGetChild(log, QUEST_LOG_CHILD_ABANDON);
    if (!button)
        return;
    const QuestTag tag = ListSelection(log);
    GmQuestInfo info = {};
    const bool quest = tag.questType == QUEST_TYPE_CHALLENGE && QuestHeld(tag.challengeCode, &info);
    if (!quest || (info.flags & QUEST_FLAG_CURRENT_AREA)) {
        FrameShow(button, 0);
        FrameKillTip(button);
        FrameInvalidateLayout(log);
        return;
    }
    // Doubles as the enable switch: any text here disables the button. A quest that can never be
    // abandoned gets that reason even when the map would also forbid it.
    uint32_t tip = 0;
    if (info.flags & QUEST_FLAG_NO_ABANDON)
        tip = QUEST_TEXT_CANNOT_ABANDON;
    else if (GmQuestGetServices().mapKind() != 0)
        tip = QUEST_TEXT_ABANDON_OUTPOST_ONLY;
    FrameShow(button, 1);
    FrameEnable(button, tip ? 0 : 1);
    const FrameProc tipProc = GmQuestGetServices().tipTextProc;
    if (tip && tipProc) {
        const std::u16string coded = TextMakeCoded(tip);
        // The size is in bytes and includes the terminator: a coded text of 10 units is passed as
        // 22 bytes.
        FrameSetTip(button, 0, tipProc, coded.c_str(), (uint32_t)((coded.size() + 1) * sizeof(char16_t)));
        FrameSetTipPos(button, 4, 2, nullptr);
    } else {
        FrameKillTip(button);
    }
    // Showing or hiding the button changes the width its row leaves for the details caption, so
    // the dialog is laid out again.
    FrameInvalidateLayout(log);
}

// Only asks for confirmation. The tag is stored in the confirmation dialog, so selecting another
// entry while it is open does not change which quest is abandoned.
void Abandon(FrameId log) {
    const QuestTag tag = ListSelection(log);
    // The map may have changed since the button was last updated.
    if (GmQuestGetServices().mapKind() != 0 || tag.questType != QUEST_TYPE_CHALLENGE) {
        LogMsg(LOG_WARNING, "Quest log: abandoning is for a quest chosen in an outpost");
        UpdateAbandon(log);
        return;
    }
    // Both dialogs would use the same child code, so an open confirmation is destroyed before the
    // new one is made.
    if (const FrameId old = FrameGetChild(log, QUEST_LOG_CHILD_CONFIRM))
        FrameDestroy(old);
    DlgMsgCreate create = {nullptr};
    const FrameId dialog =
        FrameCreate(log, CONFIRM_STYLES, QUEST_LOG_CHILD_CONFIRM, UiCtlDlgMsgProc, &create, nullptr);
    if (!dialog)
        return;
    // This class answers the two tag messages, so it has to be pushed before
    // QUEST_CONFIRM_MSG_SET_TAG is sent below.
    FramePushClass(dialog, QuestLogConfirmProc, 0);
    FramePushClass(dialog, UiCtlDlgProc, 0);
    FrameSetTitle(dialog, TextMakeCoded(QUEST_TEXT_ABANDON_TITLE));
    FrameSendMsg(dialog, DLG_MSG_MSG_OK_LABEL, (uintptr_t)TextMakeCoded(QUEST_TEXT_OK), 0);
    FrameSendMsg(dialog, DLG_MSG_MSG_CANCEL_LABEL, (uintptr_t)TextMakeCoded(QUEST_TEXT_CANCEL), 0);
    FrameSendMsg(dialog, QUEST_CONFIRM_MSG_SET_TAG, (uintptr_t)&tag, 0);
}

void Accepted(FrameId dialog) {
    QuestTag tag = QUEST_TAG_NONE;
    FrameSendMsg(dialog, QUEST_CONFIRM_MSG_GET_TAG, 0, (uintptr_t)&tag);
    ASSERTMSG(tag.questType == QUEST_TYPE_CHALLENGE, "QUEST_TYPE_CHALLENGE == questTag.questType");
    // The quest may have been completed or removed while the confirmation was open, so it is
    // looked up again.
    if (!QuestHeld(tag.challengeCode, nullptr)) {
        LogMsg(LOG_WARNING, "Quest log: quest %u is gone, nothing to abandon", tag.challengeCode);
        return;
    }
    // The list is not touched here; the entry is taken out when QUEST_UI_REMOVED arrives.
    GmQuestGetServices().abandonQuest(tag.challengeCode);
}

void OnListSelected(FrameId log, QuestTag tag) {
    // Passes false for select because the list has already made this selection; only the details
    // and the button need to follow.
    QuestLogShow(log, tag, false);
    if (s_ownChoice)
        return;
    const GmQuestServices& s = GmQuestGetServices();
    if (tag.questType == QUEST_TYPE_MISSION) {
        s.clearActiveQuest();
    } else if (tag.questType == QUEST_TYPE_CHALLENGE) {
        uint32_t active = 0;
        // The service is not called for a quest that is already active, nor for one the client no
        // longer holds.
        if (!(s.activeQuest(&active) && active == tag.challengeCode) && QuestHeld(tag.challengeCode, nullptr))
            s.setActiveQuest(tag.challengeCode);
    }
}

void OnNotify(FrameId log, const FrameNotifyRec* n) {
    switch (n->controlId) {
        case QUEST_LOG_CHILD_ABANDON:
            if (n->notifyId == CTL_BTN_NOTIFY_CLICKED)
                Abandon(log);
            return;
        case QUEST_LOG_CHILD_CONFIRM:
            if (n->notifyId == DLG_MSG_NOTIFY_OK)
                Accepted(n->frameId);
            return;
        case QUEST_LOG_CHILD_LIST:
            // Clearing the selection empties the details but leaves the active quest alone.
            if (n->notifyId == QUEST_LIST_NOTIFY_CLEARED)
                QuestLogShow(log, QUEST_TAG_NONE, false);
            else if (n->notifyId == QUEST_LIST_NOTIFY_SELECTED && n->notifyParam)
                OnListSelected(log, *reinterpret_cast<const QuestTag*>(n->notifyParam));
            return;
        default: return;
    }
}

FrameId Caption(FrameId log, int32_t code, uint32_t text) {
    CtlTextCreateParam param = {TextMakeCoded(text)};
    const FrameId caption = FrameCreate(log, 0, code, CtlTextProc, &param, nullptr);
    FrameSetTextStyle(caption, CAPTION_TEXT_STYLE);
    const uint32_t color = QUEST_COLOR_SELECTED;
    FrameSendMsg(caption, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&color, 0);
    return caption;
}

// Builds the children first, since the quests are added to the list page, then fills the list,
// picks the entry to show and registers for the broadcasts. The details view starts without a
// page; QuestLogShow gives it one.
void Create(FrameId log, Log* l) {
    const GmQuestServices& s = GmQuestGetServices();
    CtlBtnCreateParam button = {TextMakeCoded(QUEST_TEXT_ABANDON)};
    FrameCreate(log, 0, QUEST_LOG_CHILD_ABANDON, UiCtlBtnProc, &button, nullptr);
    CtlViewPage page = {0, QuestListProc, nullptr};
    const FrameId view = FrameCreate(log, 0, QUEST_LOG_CHILD_LIST, UiCtlViewProc, &page, nullptr);
    FramePushClass(view, UiCtlPanelProc, 0);
    Caption(log, QUEST_LOG_CHILD_LIST_CAPTION, QUEST_TEXT_LIST_CAPTION);
    Caption(log, QUEST_LOG_CHILD_DETAILS_CAPTION, QUEST_TEXT_DETAILS_CAPTION);
    FrameCreate(log, 0, QUEST_LOG_CHILD_DETAILS, UiCtlViewProc, nullptr, nullptr);

    // A client holding more quests than the list shows is not walked to its end.
    uint32_t iterator = 0;
    for (;;) {
        const uint32_t id = s.questEnum(&iterator);
        if (id == QUEST_ENUM_END)
            break;
        // False means the list is full, and each further quest would be refused too. A quest that
        // cannot be listed for another reason returns true, so the walk goes on.
        if (!ListAdd(log, {QUEST_TYPE_CHALLENGE, id})) {
            LogMsg(LOG_WARNING, "Quest log: more quests than the %u listed; the rest left out", QUEST_LOG_ENTRIES_MAX);
            break;
        }
    }
    uint32_t objectives = 0;
    // One objective is enough: all of them share the single mission entry, so the enumeration is
    // not continued.
    if (s.objectiveEnum(&objectives) != QUEST_ENUM_END) {
        ListSend(log, QUEST_LIST_MSG_ADD, QUEST_TAG_MISSION);
        l->missionEntry = true;
    }
    uint32_t active = 0;
    GmQuestInfo info = {};
    // An active quest is shown first if it has a map position or if there is no mission entry to
    // prefer. So an active quest without a position gives way to the mission entry when the map
    // has objectives.
    if (s.activeQuest(&active) && QuestHeld(active, &info)) {
        if ((info.flags & QUEST_FLAG_MAP_POSITION) || !l->missionEntry)
            QuestLogShow(log, {QUEST_TYPE_CHALLENGE, active}, true);
        else
            QuestLogShow(log, QUEST_TAG_MISSION, true);
    } else if (l->missionEntry) {
        QuestLogShow(log, QUEST_TAG_MISSION, true);
    }
    // Needed even after QuestLogShow, because with neither an active quest nor a mission entry
    // nothing above has set the button's state.
    UpdateAbandon(log);
    for (uint32_t msg : {QUEST_UI_ADDED, QUEST_UI_REMOVED, QUEST_UI_MADE_ACTIVE, QUEST_UI_OBJECTIVE_ADDED})
        FrameRegisterMsg(log, msg);
}

uint32_t QuestOf(uintptr_t payload) {
    return payload ? *reinterpret_cast<const uint32_t*>(payload) : 0;
}

void OnUiMsg(FrameId log, Log* l, uint32_t msg, uintptr_t payload) {
    // The quest notices are useless without their id, while an added objective is handled without
    // reading one.
    if (!payload && msg != QUEST_UI_OBJECTIVE_ADDED)
        return;
    const QuestTag quest = {QUEST_TYPE_CHALLENGE, QuestOf(payload)};
    // Stops the id before it reaches QuestEntryKey, which asserts on it.
    if (msg != QUEST_UI_OBJECTIVE_ADDED && quest.challengeCode >= QUEST_ENTRY_ID_END) {
        LogMsg(LOG_WARNING, "Quest log: notice of quest %u, which no entry can name", quest.challengeCode);
        return;
    }
    switch (msg) {
        case QUEST_UI_ADDED:
            if (!ListAdd(log, quest)) {
                LogMsg(LOG_WARNING, "Quest log: quest %u past the %u listed, left out", quest.challengeCode,
                       QUEST_LOG_ENTRIES_MAX);
                return;
            }
            // The new quest is selected as the log's own choice, so it does not become the active
            // quest through OnListSelected.
            QuestLogShow(log, quest, true);
            return;
        case QUEST_UI_REMOVED: {
            // The entry goes first, so that the steps below, and UpdateAbandon in particular, see
            // the selection as it is without the quest.
            ListSend(log, QUEST_LIST_MSG_REMOVE, quest);
            if (const FrameId confirm = FrameGetChild(log, QUEST_LOG_CHILD_CONFIRM)) {
                QuestTag held = QUEST_TAG_NONE;
                FrameSendMsg(confirm, QUEST_CONFIRM_MSG_GET_TAG, 0, (uintptr_t)&held);
                // Only a confirmation for this very quest is closed; one opened for another quest
                // stays.
                if (held == quest)
                    FrameDestroy(confirm);
            }
            // The details of a quest that is gone would show what the
            // client no longer holds.
            if (DetailsTag(log) == quest)
                QuestLogShow(log, QUEST_TAG_NONE, false);
            UpdateAbandon(log);
            return;
        }
        case QUEST_UI_MADE_ACTIVE: QuestLogShow(log, quest, true); return;
        case QUEST_UI_OBJECTIVE_ADDED:
            ListSend(log, QUEST_LIST_MSG_ADD, QUEST_TAG_MISSION);
            l->missionEntry = true;
            // The mission entry is shown only when nothing is selected, so a new objective does
            // not pull the player away from the entry being read.
            if (ListSelection(log).questType == QUEST_TYPE_NONE)
                QuestLogShow(log, QUEST_TAG_MISSION, true);
            return;
        default: return;
    }
}

// Works from the top down, each row taking its height off margins and the details getting the
// rest. With a height of 500, a list caption of 20 and a button row of 24: 476 remain after
// caption and gap, the list takes 190.4, 281.6 remain after the next gap, and the details get
// 252.6 after the row and its gap.
void Layout(FrameId log, float width, float height) {
    const FrameId caption = FrameGetChild(log, QUEST_LOG_CHILD_LIST_CAPTION);
    const FrameId list = FrameGetChild(log, QUEST_LOG_CHILD_LIST);
    const FrameId button = FrameGetChild(log, QUEST_LOG_CHILD_ABANDON);
    const FrameId details = FrameGetChild(log, QUEST_LOG_CHILD_DETAILS);
    const FrameId detailsCaption = FrameGetChild(log, QUEST_LOG_CHILD_DETAILS_CAPTION);
    FrameRect margins = {0, 0, width, height};
    const Coord2f max = {width, 0};
    Coord2f size = {0, 0};
    // Places f in a row of height h and takes that height off margins even when f is missing. The
    // insets x0 and x1 apply to this row only, as they change a copy.
    auto top = [&](FrameId f, float h, float x0, float x1) {
        FrameRect row = margins;
        row.x0 += x0;
        row.x1 -= x1;
        FrameMarginsParams p = {FrameMarginsParams::INPUT_HEIGHT, 0, h, 0, 0, 0, 0};
        if (f)
            FramePlaceInMargins(f, FRAME_MARGINS_Y1 | FRAME_MARGINS_FILL_X, &row, &p);
        FrameMarginsShrink(h, FRAME_MARGINS_Y1, &margins);
    };
    top(caption, caption ? FrameMeasure(&size, caption, &max)->y : 0, 0, 0);
    FrameMarginsShrink(LIST_GAP, FRAME_MARGINS_Y1, &margins);
    // In a very low dialog the margins may already be used up; the lower limit of 0 keeps the list
    // from getting a negative height.
    top(list, std::max(0.0f, margins.y1 - margins.y0) * LIST_SHARE, LIST_INSET, LIST_INSET);
    FrameMarginsShrink(ROW_GAP, FRAME_MARGINS_Y1, &margins);
    const bool shown = button && FrameIsShown(button);
    const float buttonHeight = shown ? FrameMeasure(&size, button, &max)->y : 0;
    // Reads the size that the measuring in the line above has just filled in, so these two lines
    // must stay in this order and before size is reused for the caption.
    const float buttonWidth = shown ? size.x : 0;
    const float captionHeight = detailsCaption ? FrameMeasure(&size, detailsCaption, &max)->y : 0;
    const float row = std::max(buttonHeight, captionHeight);
    if (shown) {
        // The button is placed in a copy, so it takes nothing off margins. The caption's call to
        // top below uses up the row once for both.
        FrameRect cell = margins;
        FrameMarginsParams p = {FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT, buttonWidth, row,
                                0, 0, 0, 0};
        FramePlaceInMargins(button, FRAME_MARGINS_Y1 | FRAME_MARGINS_X1, &cell, &p);
    }
    // The caption stops where the button begins; with the button hidden buttonWidth is 0 and the
    // caption has the full width.
    top(detailsCaption, row, 0, buttonWidth);
    FrameMarginsShrink(DETAILS_GAP, FRAME_MARGINS_Y1, &margins);
    if (details)
        FramePlaceInMargins(details, FRAME_MARGINS_FILL_X | FRAME_MARGINS_FILL_Y, &margins, nullptr);
}

struct Confirm {
    QuestTag tag;
};

}  // namespace

void QuestLogShow(FrameId log, QuestTag tag, bool select) {
    // Rejected before anything changes, so the old selection and details stay. The id is tested
    // first because selecting leads to QuestEntryKey.
    if (tag.questType == QUEST_TYPE_CHALLENGE &&
        (tag.challengeCode >= QUEST_ENTRY_ID_END || !QuestHeld(tag.challengeCode, nullptr))) {
        LogMsg(LOG_WARNING, "Quest log: no quest %u to show", tag.challengeCode);
        return;
    }
    if (select) {
        // A counter rather than a flag, so nested calls do not end the outer one's marking early.
        // It covers only the send, so a list report has to arrive within it to count as the log's
        // own choice.
        ++s_ownChoice;
        ListSend(log, QUEST_LIST_MSG_SELECT, tag);
        --s_ownChoice;
    }
    // If the list's report has already brought up this page through OnListSelected, it is not
    // built a second time. The button is still updated, because the selection may have changed.
    if (!FrameIsValid(log) || DetailsTag(log) == tag) {
        UpdateAbandon(log);
        return;
    }
    const FrameId view = FrameGetChild(log, QUEST_LOG_CHILD_DETAILS);
    if (!view)
        return;
    switch (tag.questType) {
        case QUEST_TYPE_CHALLENGE: CtlViewSetPage(view, 0, QuestChallengePageProc, &tag); break;
        case QUEST_TYPE_MISSION: CtlViewSetPage(view, 0, QuestMissionPageProc, &tag); break;
        case QUEST_TYPE_NONE:
            // An empty view is how "nothing chosen" is represented: DetailsTag then answers
            // QUEST_TAG_NONE.
            if (const FrameId page = ViewPage(view))
                FrameDestroy(page);
            break;
        default: ASSERTMSG(false, "No valid case for switch variable 'questTag.questType'"); break;
    }
    UpdateAbandon(log);
}

int32_t QuestLogProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // A reference to the frame's own slot, so assigning l below stores or clears the record there.
    auto*& l = *reinterpret_cast<Log**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!l, "!*hdr.param");
        // Stored before Create runs, because Create writes to the record and the notices its
        // children send meanwhile would otherwise stop at the null check below.
        l = new Log{false};
        Create(id, l);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // The default handling runs while the record still exists; it is freed and the slot
        // cleared only afterwards.
        const int32_t result = FrameDefProc(hdr, first, second);
        delete l;
        l = nullptr;
        return result;
    }
    if (!l)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case QUEST_UI_ADDED:
        case QUEST_UI_REMOVED:
        case QUEST_UI_MADE_ACTIVE:
        case QUEST_UI_OBJECTIVE_ADDED: OnUiMsg(id, l, hdr->msgId, first); return 0;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // Takes only extended notices from direct children; everything else goes to the
            // default handling.
            if (n && n->notifyId >= FRAME_NOTIFY_EX && FrameGetParent(n->frameId) == id) {
                OnNotify(id, n);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            Layout(id, m->width, m->height);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Kept by the class above the message box; its record lives from the first
// stored tag until the dialog goes.
int32_t QuestLogConfirmProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& c = *reinterpret_cast<Confirm**>(hdr->param);
    switch (hdr->msgId) {
        case QUEST_CONFIRM_MSG_SET_TAG:
            ASSERTMSG(first, "param");
            // Made on the first stored tag and reused after that, so storing another tag replaces
            // the old one.
            if (!c)
                c = new Confirm{QUEST_TAG_NONE};
            c->tag = *reinterpret_cast<const QuestTag*>(first);
            return 0;
        // Before any tag was stored the answer is QUEST_TAG_NONE, which OnUiMsg never matches
        // against a removed quest.
        case QUEST_CONFIRM_MSG_GET_TAG:
            ASSERTMSG(second, "data");
            *reinterpret_cast<QuestTag*>(second) = c ? c->tag : QUEST_TAG_NONE;
            return 0;
        case FRAME_MSG_DESTROY: {
            const int32_t result = FrameDefProc(hdr, first, second);
            delete c;
            c = nullptr;
            return result;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
