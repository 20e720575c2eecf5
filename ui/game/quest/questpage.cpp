// The details pages: a quest's objectives, location line and description,
// or the current mission's objectives.
#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/quest/questlog.h"
#include "ui/game/quest/questservice.h"

namespace {

// ChallengeFill and the text scale handler ask for a decode under this key, and the
// FRAME_MSG_TEXT_TAG case drops a tag with another key, so both ends must agree on it.
constexpr uint32_t OBJECTIVES_TAG_KEY = 1;
constexpr float PAGE_LINE_HEIGHT = 16;
constexpr uint32_t FRAME_MSG_TEXT_SCALE = 64;
constexpr int32_t MISSION_PAGE_CHILD_VIEW = 0;

// Compares just the token's own length, so more text may follow it. Case does not count: {SC}
// marks a done task as {sc} does.
bool TokenAt(const char16_t* text, const char16_t* token) {
    const uint32_t n = StrLen(token);
    return !StrCmpI(text, token, n);
}

// --- quest details -----------------------------------------------------------

struct ChallengePage {
    uint32_t id;
    // Kept after the fill so that a change of text scale can ask for the decode again without
    // going back to the services. Empty when there are no objectives or they are not coded text.
    std::u16string objectives;  // coded
    bool filled;
};

void RemoveTasks(FrameId list) {
    if (list)
        FrameSendMsg(list, 70, 0, 0);  // the frame list's clear
}

// The segments are already decoded, while the task control takes coded text, so each is wrapped as
// the literal parameter of QUEST_TEXT_TASK. The segment's index becomes the child's code, which is
// why the list is cleared before it is filled again.
void AddTasks(FrameId list, const std::vector<QuestObjectiveSegment>& segments) {
    for (uint32_t i = 0; i < segments.size(); ++i) {
        const std::u16string coded =
            TextMakeCodedV(QUEST_TEXT_TASK, TEXT_PARAM_STR1, segments[i].text.c_str(), TEXT_PARAM_END);
        QuestTaskCreate create = {coded.c_str(), segments[i].done ? 1u : 0u};
        CtlFrameListAddItem(list, 0, (int32_t)i, QuestTaskCtlProc, &create);
    }
}

// Returns false and changes nothing while the client holds no details. ChallengeCreate tries it
// first and the QUEST_UI_DETAILS case again later, so it must also work on a page filled before:
// each part is either set anew or put back to its empty state.
bool ChallengeFill(FrameId id, ChallengePage* p) {
    const GmQuestServices& s = GmQuestGetServices();
    GmQuestDetails d = {};
    if (!s.questDetails(p->id, &d))
        return false;
    p->filled = true;
    // QUEST_NO_MAP is not looked up, and a mission without a name answers 0 as well; either way
    // the map is left out of the line.
    const uint32_t map = d.mapId != QUEST_NO_MAP ? s.missionName(d.mapId) : 0;
    const std::u16string m = map ? TextMakeCoded(map) : u"";
    const bool g = d.giver && d.giver[0];
    // The giver gets nested inside another coded text, so a malformed one has to be replaced by
    // the empty text first.
    const std::u16string giver = g ? QuestNestable(d.giver, "giver", p->id) : u"";
    std::u16string line;
    // With both present the giver is the first nested parameter and the map the second. With
    // neither, line stays empty and the location frame is hidden below.
    if (map && g)
        line = TextMakeCodedV(QUEST_TEXT_LOCATION_BOTH, TEXT_PARAM_CODED1, giver.c_str(), TEXT_PARAM_CODED1 + 1, m.c_str(),
                              TEXT_PARAM_END);
    else if (map)
        line = TextMakeCodedV(QUEST_TEXT_LOCATION_ONE, TEXT_PARAM_CODED1, m.c_str(), TEXT_PARAM_END);
    else if (g)
        line = TextMakeCodedV(QUEST_TEXT_LOCATION_ONE, TEXT_PARAM_CODED1, giver.c_str(), TEXT_PARAM_END);
    if (const FrameId location = FrameGetChild(id, QUEST_PAGE_CHILD_LOCATION)) {
        if (!line.empty())
            CtlTextSetCodedText(location, line.c_str());
        FrameShow(location, line.empty() ? 0 : 1);
    }
    p->objectives = d.objectives ? d.objectives : u"";
    // Text that fails validation counts as no objectives. Clearing the stored copy also keeps it
    // from the decoder when the text scale changes later.
    if (!p->objectives.empty() && !TextValidateCoded(p->objectives.c_str())) {
        LogMsg(LOG_WARNING, "Quest log: objectives of %u are no coded text", p->id);
        p->objectives.clear();
    }
    // No tasks are made here: the tag asks for a decode, and the FRAME_MSG_TEXT_TAG case splits
    // the decoded text into tasks. Without objectives no such message is asked for, so the list is
    // cleared directly, or it would keep the tasks of an earlier fill.
    if (!p->objectives.empty())
        FrameTextCreateTag(id, p->objectives.c_str(), OBJECTIVES_TAG_KEY);
    else
        RemoveTasks(FrameGetChild(id, QUEST_PAGE_CHILD_OBJECTIVES));
    if (const FrameId description = FrameGetChild(id, QUEST_PAGE_CHILD_DESCRIPTION)) {
        if (d.description && d.description[0] && TextValidateCoded(d.description)) {
            CtlTextMlSetCodedText(description, d.description);
        } else {
            CtlTextMlSetCodedText(description, TextMakeCoded(QUEST_TEXT_EMPTY));
            LogMsg(LOG_ERROR, "No description text found for challenge %u", p->id);
        }
    }
    FrameInvalidateLayout(id);
    return true;
}

void ChallengeCreate(FrameId id, ChallengePage* p) {
    // Both messages are registered before the details are requested, so that their announcement
    // finds the page listening.
    FrameRegisterMsg(id, FRAME_MSG_TEXT_SCALE);
    FrameRegisterMsg(id, QUEST_UI_DETAILS);
    // The children must exist before ChallengeFill runs, since it looks them up by code and passes
    // over a location or description it does not find.
    FrameCreate(id, 0, QUEST_PAGE_CHILD_OBJECTIVES, CtlFrameListProc, nullptr, nullptr);
    CtlTextCreateParam text = {nullptr};
    const FrameId location = FrameCreate(id, 0, QUEST_PAGE_CHILD_LOCATION, CtlTextProc, &text, nullptr);
    const uint32_t color = QUEST_COLOR_SELECTED;
    FrameSendMsg(location, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&color, 0);
    // Hidden until a fill has a line for it; PageLayout then leaves out both the location and its
    // gap.
    FrameShow(location, 0);
    const char16_t* none = nullptr;
    FrameCreate(id, 0, QUEST_PAGE_CHILD_DESCRIPTION, CtlTextMlProc, &none, nullptr);
    if (!ChallengeFill(id, p))
        GmQuestGetServices().requestQuestDetails(p->id);
}

// One walk serves both passes: with measured set it just sums the heights, otherwise it places the
// children from the Y1 edge of shrinking margins. A change to the walk thus reaches both. Heights
// of 40, 20 and 60 for objectives, location and description give 40 + 16 + 20 + 16 + 60 = 152, or
// 40 + 16 + 60 = 116 with the location hidden.
void PageLayout(FrameId id, float width, float height, Coord2f* measured) {
    const FrameId objectives = FrameGetChild(id, QUEST_PAGE_CHILD_OBJECTIVES);
    const FrameId location = FrameGetChild(id, QUEST_PAGE_CHILD_LOCATION);
    const FrameId description = FrameGetChild(id, QUEST_PAGE_CHILD_DESCRIPTION);
    const Coord2f max = {width, 0};
    Coord2f size = {0, 0};
    FrameRect margins = {0, 0, width, height};
    float total = 0;
    auto place = [&](FrameId f, float h) {
        total += h;
        if (measured || !f)
            return;
        // Consuming Y takes the child's height off the margins, so the next child starts where
        // this one ends.
        FrameMarginsParams p = {FrameMarginsParams::INPUT_HEIGHT, 0, h, 0, 0, 0, 0};
        FramePlaceInMargins(f, FRAME_MARGINS_Y1 | FRAME_MARGINS_FILL_X | FRAME_MARGINS_CONSUME_Y, &margins, &p);
    };
    auto gap = [&] {
        total += PAGE_LINE_HEIGHT;
        if (!measured)
            FrameMarginsShrink(PAGE_LINE_HEIGHT, FRAME_MARGINS_Y1, &margins);
    };
    if (objectives)
        place(objectives, FrameMeasure(&size, objectives, &max)->y);
    gap();
    if (location && FrameIsShown(location)) {
        place(location, FrameMeasure(&size, location, &max)->y);
        gap();
    }
    if (description)
        place(description, FrameMeasure(&size, description, &max)->y);
    if (measured)
        *measured = {width, total};
}

// --- mission objectives ------------------------------------------------------

struct MissionPage {
    // Tasks added so far, held against QUEST_TASKS_MAX. Nothing on this page takes a single task
    // away, so the count does not go down.
    uint32_t tasks;
};

// The tasks sit two levels down: the page's child is a view, and the view's page is the frame list
// that holds them.
FrameId MissionList(FrameId page) {
    const FrameId view = FrameGetChild(page, MISSION_PAGE_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}

// Used both at creation and for QUEST_UI_OBJECTIVE_ADDED, so it takes ids that may be unknown,
// without valid text, already shown or too many, and leaves the list as it was for each of these.
void MissionAddTask(FrameId page, MissionPage* p, uint32_t objective) {
    const FrameId list = MissionList(page);
    GmQuestObjective o = {};
    if (!list || !GmQuestGetServices().objective(objective, &o)) {
        LogMsg(LOG_WARNING, "Quest log: no mission objective %u", objective);
        return;
    }
    if (!o.text || !o.text[0] || !TextValidateCoded(o.text)) {
        LogMsg(LOG_WARNING, "Quest log: mission objective %u has no coded text", objective);
        return;
    }
    // The objective id is the task's child code, so a repeated announcement is found here. Testing
    // this before the bound lets a repeat pass without a warning even when the list is full.
    if (FrameGetChild(list, (int32_t)objective))
        return;
    if (p->tasks >= QUEST_TASKS_MAX) {
        LogMsg(LOG_WARNING, "Quest log: mission objective %u past the %u shown", objective, QUEST_TASKS_MAX);
        return;
    }
    QuestTaskCreate create = {o.text, (o.flags & QUEST_OBJECTIVE_DONE) ? 1u : 0u};
    // The flag asks for a bullet while the style leaves one out, so the sense is turned round.
    const uint32_t styles = (o.flags & QUEST_OBJECTIVE_BULLET) ? 0 : QUEST_TASK_STYLE_NO_BULLET;
    if (CtlFrameListAddItem(list, styles, (int32_t)objective, QuestTaskCtlProc, &create))
        ++p->tasks;
}

// The payload points to the objective id. Returns 0 for a null payload, a missing list or an
// objective without a task, and only the last is logged.
FrameId MissionTask(FrameId page, uintptr_t payload) {
    const FrameId list = MissionList(page);
    if (!payload || !list)
        return 0;
    const uint32_t objective = *reinterpret_cast<const uint32_t*>(payload);
    const FrameId task = FrameGetChild(list, (int32_t)objective);
    if (!task)
        LogMsg(LOG_WARNING, "Quest log: no task for mission objective %u", objective);
    return task;
}

void MissionCreate(FrameId id, MissionPage* p) {
    CtlViewPage page = {0, CtlFrameListProc, nullptr};
    FrameCreate(id, 0, MISSION_PAGE_CHILD_VIEW, UiCtlViewProc, &page, nullptr);
    const GmQuestServices& s = GmQuestGetServices();
    uint32_t iterator = 0;
    // The bound allows one turn more than the tasks shown, so that an overflow reaches the warning
    // in MissionAddTask once. With 300 valid objectives, 256 are added, the 257th is logged and
    // the other 43 are not asked for.
    for (uint32_t n = 0; n <= QUEST_TASKS_MAX; ++n) {
        const uint32_t objective = s.objectiveEnum(&iterator);
        if (objective == QUEST_ENUM_END)
            break;
        MissionAddTask(id, p, objective);
    }
    for (uint32_t msg : {QUEST_UI_OBJECTIVE_ADDED, QUEST_UI_OBJECTIVE_DONE, QUEST_UI_OBJECTIVE_TEXT})
        FrameRegisterMsg(id, msg);
}

// On creation first points to a slot that holds the caller's tag pointer, hence the two steps.
// Null at either step gives QUEST_TAG_NONE, which the type assertions of both pages reject.
QuestTag PageTagOf(uintptr_t first) {
    const QuestTag* tag = first ? *reinterpret_cast<const QuestTag* const*>(first) : nullptr;
    return tag ? *tag : QUEST_TAG_NONE;
}

}  // namespace

void QuestSplitObjectives(const char16_t* decoded, std::vector<QuestObjectiveSegment>* out) {
    out->clear();
    const uint32_t length = decoded ? StrLen(decoded) : 0;
    uint32_t at = 0;
    while (at < length) {
        bool done = false;
        if (TokenAt(decoded + at, u"{sc}")) {
            done = true;
            at += 4;
        } else if (TokenAt(decoded + at, u"{s}")) {
            at += 3;
        }
        // Starting one character on keeps a brace that opens no mark inside the text and makes
        // each turn advance. In "{s}{x}y{sc}z" the first segment begins at 3, the scan runs from 4
        // to the brace at 7, and the text is "{x}y".
        uint32_t end = at + 1;
        while (end < length && decoded[end] != u'{')
            ++end;
        // When a mark ends the text, end lies one past it: for "{s}" at is 3 and end 4, cut back
        // to 3, which stores an empty segment.
        end = std::min(end, length);
        if (out->size() >= QUEST_TASKS_MAX) {
            LogMsg(LOG_WARNING, "Quest log: objectives past the %u shown dropped", QUEST_TASKS_MAX);
            return;
        }
        out->push_back({std::u16string(decoded + at, decoded + end), done});
        at = end;
    }
}

int32_t QuestChallengePageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // The frame's parameter slot owns the page state: set on creation, freed and cleared on
    // destruction. Binding a reference to it lets both cases write the slot itself.
    auto*& p = *reinterpret_cast<ChallengePage**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!p, "!*hdr.param");
        const QuestTag tag = PageTagOf(first);
        ASSERTMSG(QUEST_TYPE_CHALLENGE == tag.questType, "QUEST_TYPE_CHALLENGE == questTag.questType");
        p = new ChallengePage{tag.challengeCode, {}, false};
        ChallengeCreate(id, p);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // The default handling comes first so that the state still exists for whatever it sets
        // off; with the slot cleared, later messages take the !p branch.
        const int32_t result = FrameDefProc(hdr, first, second);
        delete p;
        p = nullptr;
        return result;
    }
    if (!p)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case QUEST_PAGE_MSG_GET_TAG:
            if (second)
                *reinterpret_cast<QuestTag*>(second) = {QUEST_TYPE_CHALLENGE, p->id};
            return 0;
        case QUEST_UI_DETAILS:
            // The client announces the details it has just stored: a page
            // that still finds none was told of another quest's, or of
            // details the client dropped.
            if (first && *reinterpret_cast<const uint32_t*>(first) == p->id && !ChallengeFill(id, p))
                LogMsg(LOG_WARNING, "Quest log: details of quest %u announced but not held", p->id);
            return 0;
        case FRAME_MSG_TEXT_SCALE:
            // Decoded text depends on the scale, so the tag is asked for again and its answer
            // rebuilds the tasks. The message still goes on to the default handling.
            if (p->filled && !p->objectives.empty())
                FrameTextCreateTag(id, p->objectives.c_str(), OBJECTIVES_TAG_KEY);
            break;
        case FRAME_MSG_TEXT_TAG: {
            const auto* tag = reinterpret_cast<const FrameTextTagMsg*>(first);
            if (!tag || tag->key != OBJECTIVES_TAG_KEY)
                break;
            const FrameId list = FrameGetChild(id, QUEST_PAGE_CHILD_OBJECTIVES);
            std::vector<QuestObjectiveSegment> segments;
            QuestSplitObjectives(tag->text, &segments);
            // Removing before adding makes a second decode replace the tasks rather than add to
            // them.
            RemoveTasks(list);
            if (list)
                AddTasks(list, segments);
            FrameInvalidateLayout(id);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            PageLayout(id, m->width, m->height, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            PageLayout(id, m->width, m->height, m->size);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t QuestMissionPageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& p = *reinterpret_cast<MissionPage**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!p, "!*hdr.param");
        const QuestTag tag = PageTagOf(first);
        ASSERTMSG(QUEST_TYPE_MISSION == tag.questType, "QUEST_TYPE_MISSION == questTag.questType");
        p = new MissionPage{0};
        MissionCreate(id, p);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        const int32_t result = FrameDefProc(hdr, first, second);
        delete p;
        p = nullptr;
        return result;
    }
    if (!p)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case QUEST_PAGE_MSG_GET_TAG:
            if (second)
                *reinterpret_cast<QuestTag*>(second) = QUEST_TAG_MISSION;
            return 0;
        case QUEST_UI_OBJECTIVE_ADDED:
            if (first)
                MissionAddTask(id, p, *reinterpret_cast<const uint32_t*>(first));
            return 0;
        case QUEST_UI_OBJECTIVE_DONE:
            if (const FrameId task = MissionTask(id, first))
                FrameSendMsg(task, QUEST_TASK_MSG_SET_DONE, 1, 0);
            return 0;
        case QUEST_UI_OBJECTIVE_TEXT:
            if (const FrameId task = MissionTask(id, first)) {
                GmQuestObjective o = {};
                const uint32_t objective = *reinterpret_cast<const uint32_t*>(first);
                // The message carries just the id, so the text is read from the services again. It
                // is checked before sending because the task asserts on empty text; on failure the
                // old text stays.
                if (GmQuestGetServices().objective(objective, &o) && o.text && o.text[0] && TextValidateCoded(o.text))
                    FrameSendMsg(task, QUEST_TASK_MSG_SET_TEXT, (uintptr_t)o.text, 0);
                else
                    LogMsg(LOG_WARNING, "Quest log: mission objective %u lost its text", objective);
            }
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            FrameRect margins = {0, 0, m->width, m->height};
            if (const FrameId view = FrameGetChild(id, MISSION_PAGE_CHILD_VIEW))
                FramePlaceInMargins(view, FRAME_MARGINS_FILL_X | FRAME_MARGINS_FILL_Y, &margins, nullptr);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
