/*
 * Runs a frame that lists skills in titled groups, with drop menus, a caption and, unless a style
 * forbids it, a card for the selected skill. GmCtlSkListProc hands messages to helpers, which ask
 * SkillListGroupOf for a skill's group code and then talk to the group frame that carries that
 * code. That code follows from the sort method, the skill and sometimes the agent, so a change
 * that moves skills between groups has to go through LstRegroup. Picks in the sort and view menus
 * are only written to the preferences; the list itself changes when the preference message arrives
 * in LstOnUiMessage. Game data comes from one service table shared by the lists, which has to be
 * set before a list is created if its stored preferences are to be read.
 */
#include "ui/game/controls/gmctlsklist.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/controls/gmctlskcard.h"
#include "ui/game/controls/gmctlskill.h"
#include "ui/game/controls/gmctlsklistctx.h"
#include "ui/game/controls/gmctlsklistgroup.h"
#include "ui/game/controls/gmctlsklistmenu.h"

namespace {

// Stands in while no services are set, so s_services is never null. Its members are null, which is
// why each service is tested before it is called.
const GmCtlSkListServices s_none = {};
const GmCtlSkListServices* s_services = &s_none;

constexpr uint32_t GROUP_LIST_STYLES = 0x20000;
constexpr int32_t SCROLL_STEP = 64;
constexpr uint32_t CAPTION_STYLES = 0x80100;
constexpr uint32_t MENU_STYLES = 0x100;
// A new list starts with all bits set and so answers both kinds of refresh until
// GM_CTL_SKILL_LIST_MSG_SET_REFRESH narrows the mask.
constexpr uint32_t REFRESH_ALL = ~0u;
constexpr uint32_t REFRESH_ATTRIBUTES = 0x1;
constexpr uint32_t REFRESH_RARITY = 0x2;
// Attributes at or above this count as no attribute. The number is also the code of the group for
// skills with neither attribute nor title.
constexpr uint32_t ATTRIBUTE_GROUPS = 51;
constexpr uint32_t TITLES = 48;
constexpr uint32_t TEXT_NO_ATTRIBUTE = 886, TEXT_CHAPTER_NONE = 888, TEXT_COST_NONE = 892;
constexpr uint32_t TEXT_ENERGY = 58916, TEXT_ADRENALINE = 58915;
constexpr uint32_t TEXT_ELITE = 59869, TEXT_NOT_ELITE = 59870;
constexpr uint32_t TEXT_RECHARGE_NONE = 58917, TEXT_RECHARGE_ENDLESS = 58918, TEXT_RECHARGE = 58919;
constexpr uint32_t TEXT_ACTIVATION_NONE = 58920, TEXT_ACTIVATION = 58921;
// Indexed by the state that LstGroupByProfession works out, so the order of the entries must match
// the states 0 to 4 there.
constexpr uint32_t TEXT_PROFESSION[] = {57818, 57820, 57822, 57819, 57821};
constexpr uint32_t CHAPTER_GROUPING_CHAPTER_TERM = 6;
constexpr uint32_t ADRENALINE_STRIKE = 25;
// The card gives way when less than CARD_MIN_ROOM would be left for the groups.
constexpr float CARD_HEIGHT = 145, CARD_MIN_ROOM = 60;
// Sorts last in the two groupings that use it: the other keys are at most 2 by attribute and at
// most 5 by chapter.
constexpr uint32_t UNPLACED_KEY = 255;

// State of one list, allocated when its frame is created and freed when the frame is destroyed.
// The frame's own slot holds the pointer.
struct LstSkList {
    FrameId frame;
    uint32_t agent;
    uint32_t refresh;
    // GM_CTL_SKILL_LIST_PREF_TYPES itself is a valid value and means no owner kind; group states
    // are then neither read from nor written to the context.
    uint32_t prefType;
    // This and viewMode start one past their last valid value, so that the first real value is not
    // mistaken for no change.
    uint32_t sortMethod;
    uint32_t viewMode;
};

// The page of the groups' view; none while the view is being made or taken
// down.
FrameId LstGroups(FrameId list) {
    const FrameId view = FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_GROUPS);
    const FrameId container = view ? FrameGetChild(view, CTL_VIEW_CHILD_CONTAINER) : 0;
    return container ? FrameGetChild(container, 0) : 0;
}

// Gathers the frames before the caller sends them anything, so the walk along the siblings is over
// before a message can alter them. A parent of 0 gives an empty vector.
std::vector<FrameId> LstChildren(FrameId parent) {
    std::vector<FrameId> items;
    if (!parent)
        return items;
    for (FrameId f = FrameGetRelative(parent, FRAME_RELATION_CHILD_FIRST, 0); f;
         f = FrameGetRelative(parent, FRAME_RELATION_CHILD_NEXT, f))
        items.push_back(f);
    return items;
}

const char16_t* LstCoded(uint32_t text) { return TextMakeCoded(text); }

// Nonzero when a belongs after b.
int SkillListCompareGroups(FrameId a, FrameId b) {
    // The defaults stand when a group leaves a message unanswered: it then sorts with key 0 and an
    // empty title.
    uint32_t ka = 0, kb = 0;
    const char16_t *ta = u"", *tb = u"";
    FrameSendMsg(a, GM_CTL_SKILL_LIST_GROUP_MSG_GET_SORT, 0, (uintptr_t)&ka);
    FrameSendMsg(b, GM_CTL_SKILL_LIST_GROUP_MSG_GET_SORT, 0, (uintptr_t)&kb);
    // The title only decides between equal keys. By attribute, for instance, all attribute groups
    // share key 0 and so come in the order of their names.
    if (ka != kb)
        return ka > kb;
    FrameSendMsg(a, GM_CTL_SKILL_LIST_GROUP_MSG_GET_TITLE, 0, (uintptr_t)&ta);
    FrameSendMsg(b, GM_CTL_SKILL_LIST_GROUP_MSG_GET_TITLE, 0, (uintptr_t)&tb);
    return StrCmp(ta ? ta : u"", tb ? tb : u"") > 0;
}

// By name; the copies of a skill in the order they came.
int SkillListCompareEntries(FrameId a, FrameId b) {
    const char16_t *na = u"", *nb = u"";
    FrameSendMsg(a, GM_CTL_SKILL_LIST_ENTRY_MSG_GET_NAME, 0, (uintptr_t)&na);
    FrameSendMsg(b, GM_CTL_SKILL_LIST_ENTRY_MSG_GET_NAME, 0, (uintptr_t)&nb);
    const int order = StrCmp(na ? na : u"", nb ? nb : u"");
    if (order)
        return order > 0;
    // Compared unsigned, so a code with the top bit set counts as large and not as negative.
    return (uint32_t)FrameGetCode(a) > (uint32_t)FrameGetCode(b);
}

// Clears the result first, so a failed lookup leaves zeros and no stale numbers.
bool LstStats(uint32_t skill, GmCtlSkillStats* st) {
    const GmCtlSkillServices& s = GmCtlSkillGetServices();
    *st = {};
    return s.stats && s.stats(skill, st);
}

// A skill the grouping cannot place still keeps its entry: it goes to a
// last group without a title, so that no regrouping loses it.
void LstUnplaced(SkillListGroupInfo* out) {
    out->code = SKILL_LIST_GROUP_UNPLACED;
    out->sortKey = UNPLACED_KEY;
    out->title = nullptr;
}

bool LstGroupByAttribute(uint32_t skill, const GmCtlSkillStats& st, SkillListGroupInfo* out) {
    const GmCtlSkListServices& s = *s_services;
    const bool attribute = st.attribute < ATTRIBUTE_GROUPS, title = st.title < TITLES;
    // The table gives a skill one of the two.
    if (attribute && title) {
        LogMsg(LOG_WARNING, "Skill list: skill %u has both an attribute and a title", skill);
        LstUnplaced(out);
        return true;
    }
    out->code = SkillListAttributeGroupCode(attribute ? st.attribute : SKILL_LIST_NO_ATTRIBUTE,
                                            title ? st.title : SKILL_LIST_NO_TITLE);
    if (attribute) {
        // Keys 0, 1 and 2 put attribute groups first, title groups next and the group without
        // either last.
        out->sortKey = 0;
        out->title = s.attributeText ? s.attributeText(skill) : nullptr;
    } else if (title) {
        out->sortKey = 1;
        // A text id of 0 means there is no text, so the title stays null instead of being coded
        // from 0.
        const uint32_t text = s.titleText ? s.titleText(st.title) : 0;
        out->title = text ? LstCoded(text) : nullptr;
    } else {
        out->sortKey = 2;
        out->title = LstCoded(TEXT_NO_ATTRIBUTE);
    }
    return true;
}

bool LstGroupByProfession(const GmCtlSkListSkillInfo& info, uint32_t agent, SkillListGroupInfo* out) {
    const GmCtlSkListServices& s = *s_services;
    // The code is the profession itself, while key and title depend on how it relates to the
    // agent. A group gets both when it is created, so a change of the agent's professions needs a
    // regroup even though the codes stay the same.
    out->code = info.profession;
    uint32_t state = 0;
    uint32_t primary = 0, secondary = 0;
    // With primary 3 and secondary 5, a skill of profession 5 gets code 5 and key 2, and one of
    // profession 7 gets code 7 and key 3. State 4 is for a missing agent or professions that
    // cannot be read; the primary is tested before the secondary.
    if (!info.profession)
        state = 0;
    else if (!agent || !s.professions || !s.professions(agent, &primary, &secondary))
        state = 4;
    else if (info.profession == primary)
        state = 1;
    else if (info.profession == secondary)
        state = 2;
    else
        state = 3;
    out->sortKey = state;
    const uint32_t name = s.professionName ? s.professionName(info.profession) : 0;
    out->title = TextMakeCodedV(TEXT_PROFESSION[state], TEXT_PARAM_CODED1, LstCoded(name), TEXT_PARAM_END);
    return true;
}

uint32_t LstTypeCode(const GmCtlSkListSkillInfo& info, uint32_t flags) {
    // Type 16 is folded into 10, so both share a group.
    uint32_t type = info.type == 16 ? 10 : info.type;
    // Defaults for types that need no finer split. Type 10 gives (10 + 0x400000) << 8, plus 11,
    // which is 0x40000A0B.
    uint32_t b = 11, c = 4, d = 0;
    // One bit of the flags splits type 6 into two groups, 0x4000060B and 0x4001060B.
    if (info.type == 6)
        d = (flags >> 23) & 1;
    else if (info.type == 14) {
        // Type 14 is split by combo and by the low 16 bits of the weapon requirement.
        c = info.combo;
        d = info.weaponReq & 0xFFFF;
    } else if (info.type == 22) {
        // Type 22 gets a group for each profession.
        b = info.profession;
    }
    return ((type + (c << 20) + d * 256) << 8) + b;
}

// An empty entry is passed on as skill 0, which is how a cleared selection reaches the card. Lists
// without a card do nothing here.
void LstShowOnCard(FrameId list, const SkillListEntry& entry) {
    const FrameId card = FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_CARD);
    if (!card)
        return;
    FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, entry.skillId, 0);
    // Only the lowest three bits of the entry's flags are passed to the card.
    FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_FLAGS, entry.flags & 7, 0);
}

void LstNotify(FrameId list, uint32_t id, uint32_t data, uintptr_t param) { FrameNotify(list, id, data, param); }

// Works the group out anew from the current sort method and agent instead of searching the
// entries. It therefore finds a skill only while the groups on screen were built with those same
// values. A group that is found need not hold the skill: it only has the code the skill would go
// to.
FrameId LstGroupOfSkill(const LstSkList& l, uint32_t skill) {
    SkillListGroupInfo info;
    if (!skill || skill >= SKILL_LIST_CODE_LIMIT || !SkillListGroupOf(l.sortMethod, skill, l.agent, &info))
        return 0;
    const FrameId groups = LstGroups(l.frame);
    return groups ? FrameGetChild(groups, (int32_t)info.code) : 0;
}

void LstSendGroupState(const LstSkList& l, FrameId group) {
    const uint32_t code = (uint32_t)FrameGetCode(group);
    // Without an owner kind nothing is stored, and state 1 is sent, which keeps the group open.
    const uint32_t state = l.prefType < GM_CTL_SKILL_LIST_PREF_TYPES
                               ? SkillListContextGetGroupState(l.agent, l.prefType, l.sortMethod, code)
                               : 1;
    FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SET_STATE, state, 0);
}

// Entries come from the server's lists: an id the table does not hold, or
// one past the codes a group can give, is logged and dropped.
void LstAddEntry(LstSkList* l, const SkillListEntry* entry) {
    if (!entry || !entry->skillId || entry->skillId >= SKILL_LIST_CODE_LIMIT) {
        LogMsg(LOG_WARNING, "Skill list: no skill %u to add", entry ? entry->skillId : 0);
        return;
    }
    SkillListGroupInfo info;
    if (!SkillListGroupOf(l->sortMethod, entry->skillId, l->agent, &info)) {
        LogMsg(LOG_WARNING, "Skill list: skill %u has no group", entry->skillId);
        return;
    }
    const FrameId groups = LstGroups(l->frame);
    if (!groups)
        return;
    // Has to be read before a group is added, as the new group would already make the list count
    // as filled.
    const bool wasEmpty = CtlFrameListIsEmpty(groups);
    FrameId group = FrameGetChild(groups, (int32_t)info.code);
    if (!group) {
        // Groups are made on demand, when the first skill with their code arrives.
        SkillListGroupCreate create = {info.sortKey, info.title, SkillListCompareEntries};
        group = CtlFrameListAddItem(groups, FrameTestStyles(l->frame, GM_CTL_SKILL_LIST_STYLE_NO_CARD),
                                    (int32_t)info.code, GmCtlSkListGroupProc, &create);
        if (!group)
            return;
        // A new group gets its agent, view and state before its first entry, so no entry lands in
        // a group that is not set up. Changes after that come from LstSetAgent, LstSetViewMode and
        // the state message.
        FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SET_AGENT, l->agent, 0);
        FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SET_VIEW, l->viewMode, 0);
        LstSendGroupState(*l, group);
    }
    // The group is handed the address of a local, so it must take what it needs before the message
    // returns.
    SkillListEntry copy = *entry;
    FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_ADD, (uintptr_t)&copy, 0);
    // The first entry in an empty list selects its group, unless handling the entry did away with
    // the group or the group is hidden.
    if (wasEmpty && FrameIsValid(group) && FrameIsShown(group))
        CtlFrameListSelectItem(groups, (int32_t)info.code);
}

void LstRemoveEntry(LstSkList* l, uint32_t skill) {
    const FrameId group = LstGroupOfSkill(*l, skill);
    if (!group) {
        LogMsg(LOG_WARNING, "Skill list: skill %u is not listed", skill);
        return;
    }
    // Read before the removal, because the frame may no longer be valid afterwards.
    const int32_t code = FrameGetCode(group);
    FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_REMOVE, skill, 0);
    // Stays 0 when the group did not survive the removal, so nothing more is asked of the frame
    // list for it.
    uint32_t empty = 0;
    if (FrameIsValid(group))
        FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_IS_EMPTY, 0, (uintptr_t)&empty);
    if (empty)
        if (const FrameId groups = LstGroups(l->frame))
            FrameSendMsg(groups, 72, (uintptr_t)code, 0);
}

// Selection is kept on two levels: the frame list knows the selected group, and that group knows
// its entry. If either is missing, the result has skillId 0.
SkillListEntry LstSelection(const LstSkList& l) {
    SkillListEntry entry = {};
    const FrameId groups = LstGroups(l.frame);
    const CtlFrameListSelection sel = groups ? CtlFrameListTryGetSelection(groups) : CtlFrameListSelection{};
    if (const FrameId group = sel.hasSelection ? FrameGetChild(groups, sel.selectedCode) : 0)
        FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_GET_SELECTION, 0, (uintptr_t)&entry);
    return entry;
}

// A skill whose group is not on screen is passed over silently, unlike in LstRemoveEntry, which
// logs it.
void LstSelectSkill(const LstSkList& l, uint32_t skill) {
    if (const FrameId group = LstGroupOfSkill(l, skill))
        FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SELECT_SKILL, skill, 0);
}

// Copies the entries out, empties the list and adds each entry again. The new sort method or agent
// must already be stored in l, since LstAddEntry places the entries by it.
void LstRegroup(LstSkList* l) {
    const FrameId id = l->frame;
    const FrameId groups = LstGroups(id);
    if (!groups)
        return;
    // Taken before the groups are emptied, as the selection goes with them.
    const SkillListEntry selected = LstSelection(*l);
    std::vector<SkillListEntry> entries;
    for (FrameId group : LstChildren(groups))
        FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_GET_ENTRIES, 0, (uintptr_t)&entries);
    // Message 70 empties the frame list, as in GM_CTL_SKILL_LIST_MSG_CLEAR, so the entries must
    // have been gathered by now.
    FrameSendMsg(groups, 70, 0, 0);
    for (const SkillListEntry& entry : entries)
        LstAddEntry(l, &entry);
    // The new groups may not take the selection up again. In that case the card is given the old
    // entry, so it goes on showing the skill that was chosen.
    if (selected.skillId && FrameIsValid(id)) {
        LstSelectSkill(*l, selected.skillId);
        LstShowOnCard(id, LstSelection(*l).skillId ? LstSelection(*l) : selected);
    }
}

void LstSetSortMethod(LstSkList* l, uint32_t method) {
    // The method comes from the stored preferences.
    if (method >= SKILL_LIST_SORT_METHODS) {
        LogMsg(LOG_WARNING, "Skill list: no grouping %u", method);
        return;
    }
    // A repeated value costs nothing, which matters because a regroup rebuilds every group.
    if (method == l->sortMethod)
        return;
    l->sortMethod = method;
    // The menu is told as well, since the change may come from the preferences and not from a pick
    // in this menu.
    if (const FrameId menu = FrameGetChild(l->frame, GM_CTL_SKILL_LIST_CHILD_MENU_SORT))
        FrameSendMsg(menu, SKILL_LIST_MENU_MSG_SET_SORT, method, 0);
    LstRegroup(l);
}

// The view mode has no part in the group codes, so the groups stay and are only told the new mode.
// Groups made later get it from l->viewMode in LstAddEntry.
void LstSetViewMode(LstSkList* l, uint32_t mode) {
    if (mode >= SKILL_LIST_VIEW_MODES) {
        LogMsg(LOG_WARNING, "Skill list: no view mode %u", mode);
        return;
    }
    if (mode == l->viewMode)
        return;
    l->viewMode = mode;
    if (const FrameId menu = FrameGetChild(l->frame, GM_CTL_SKILL_LIST_CHILD_MENU_VIEW))
        FrameSendMsg(menu, SKILL_LIST_MENU_MSG_SET_VIEW, mode, 0);
    for (FrameId group : LstChildren(LstGroups(l->frame)))
        FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SET_VIEW, mode, 0);
}

void LstRefresh(const LstSkList& l) {
    std::vector<SkillListEntry> entries;
    for (FrameId group : LstChildren(LstGroups(l.frame)))
        FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_GET_ENTRIES, 0, (uintptr_t)&entries);
    for (const SkillListEntry& entry : entries)
        if (!entry.skillId)
            LogMsg(LOG_WARNING, "Skill list: an entry lost its skill");
}

void LstCreate(LstSkList* l) {
    const FrameId id = l->frame;
    const GmCtlSkListServices& s = *s_services;
    UiScrollFrameCreate page = {GROUP_LIST_STYLES, CtlFrameListProc, nullptr};
    // The view must exist before LstGroups can find the frame list inside it.
    const FrameId view = FrameCreate(id, 0, GM_CTL_SKILL_LIST_CHILD_GROUPS, UiScrollFrameProc, &page, u"LstGroups");
    CtlViewSetScrollStep(view, SCROLL_STEP);
    if (const FrameId groups = LstGroups(id)) {
        FramePushClass(groups, CtlFrameListSelProc, 0);
        // Set while the list is still empty, so that even the first groups are placed by it.
        CtlFrameListSetSortHandler(groups, SkillListCompareGroups);
    }
    // Asked once, at creation. LstLayout looks the menu up and skips it when it was not made.
    if (s.mapIsSealed && s.mapIsSealed()) {
        uint32_t mode = SKILL_LIST_MENU_SEALED_VIEW;
        const FrameId menu =
            FrameCreate(id, MENU_STYLES, GM_CTL_SKILL_LIST_CHILD_MENU_SEALED, SkillListMenuProc, &mode, nullptr);
        FrameSendMsg(menu, SKILL_LIST_MENU_MSG_SET_SEALED, 0, 0);
    }
    // The mode tells the shared menu procedure which of the menus it is to be.
    uint32_t sortMode = SKILL_LIST_MENU_SORT, viewMode = SKILL_LIST_MENU_VIEW;
    FrameCreate(id, MENU_STYLES, GM_CTL_SKILL_LIST_CHILD_MENU_SORT, SkillListMenuProc, &sortMode, nullptr);
    FrameCreate(id, MENU_STYLES, GM_CTL_SKILL_LIST_CHILD_MENU_VIEW, SkillListMenuProc, &viewMode, nullptr);
    if (!FrameTestStyles(id, GM_CTL_SKILL_LIST_STYLE_NO_CARD))
        FrameCreate(id, 0, GM_CTL_SKILL_LIST_CHILD_CARD, GmCtlSkCardProc, nullptr, nullptr);
    FrameCreate(id, CAPTION_STYLES, GM_CTL_SKILL_LIST_CHILD_CAPTION, UiCtlDropMenuLabelProc, nullptr, nullptr);
    // The menus exist by now, so the setters can pass them the first choice. A stored value out of
    // range is replaced here, because the setter would refuse it and leave the start value, which
    // SkillListGroupOf asserts against.
    const uint32_t sort = s.prefValue ? s.prefValue(SKILL_LIST_PREF_SORT) : SKILL_LIST_SORT_ATTRIBUTE;
    LstSetSortMethod(l, sort < SKILL_LIST_SORT_METHODS ? sort : SKILL_LIST_SORT_ATTRIBUTE);
    const uint32_t view3 = s.prefValue ? s.prefValue(SKILL_LIST_PREF_VIEW) : SKILL_LIST_VIEW_LARGE;
    LstSetViewMode(l, view3 < SKILL_LIST_VIEW_MODES ? view3 : SKILL_LIST_VIEW_LARGE);
    // These are the messages that LstOnUiMessage handles. A case added there has to be registered
    // here too.
    for (uint32_t msg : {GM_CTL_SKILL_LIST_UI_ATTRIBUTE, GM_CTL_SKILL_LIST_UI_PREF_FLAG, GM_CTL_SKILL_LIST_UI_PROFESSION,
                         GM_CTL_SKILL_LIST_UI_PREF_VALUE, GM_CTL_SKILL_LIST_UI_GROUP_STATE})
        FrameRegisterMsg(id, msg);
}

void LstOnGroupNotify(LstSkList* l, const FrameNotifyRec* n) {
    const FrameId id = l->frame;
    // For a group's own notification the control id is the group code.
    const uint32_t code = (uint32_t)n->controlId;
    switch (n->notifyId) {
        case GM_CTL_SKILL_LIST_GROUP_NOTIFY_CLEARED: {
            LstShowOnCard(id, {});
            // Listeners get a pointer to an empty entry and not null, so they can tell the cleared
            // selection by skillId 0.
            SkillListEntry none = {};
            LstNotify(id, GM_CTL_SKILL_LIST_NOTIFY_SELECTION, 0, (uintptr_t)&none);
            break;
        }
        case GM_CTL_SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE:
            LstNotify(id, GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE, n->notifyData, n->notifyParam);
            break;
        case GM_CTL_SKILL_LIST_GROUP_NOTIFY_MAY_DRAG:
            LstNotify(id, GM_CTL_SKILL_LIST_NOTIFY_MAY_DRAG, n->notifyData, n->notifyParam);
            break;
        // Only the stored state is changed here. The group frame gets its new state in the
        // GM_CTL_SKILL_LIST_UI_GROUP_STATE case of LstOnUiMessage.
        case GM_CTL_SKILL_LIST_GROUP_NOTIFY_TOGGLE:
            // Lists of no owner kind or no character keep every group open.
            if (l->agent && l->prefType < GM_CTL_SKILL_LIST_PREF_TYPES)
                SkillListContextToggleGroupState(l->agent, l->prefType, l->sortMethod, code);
            break;
        // The group is looked up first, so a code that is no longer in the list is not sent on.
        case GM_CTL_SKILL_LIST_GROUP_NOTIFY_RESORT:
            if (const FrameId groups = LstGroups(id))
                if (FrameGetChild(groups, (int32_t)code))
                    FrameSendMsg(groups, 81, (uintptr_t)(int32_t)code, 0);
            break;
        case GM_CTL_SKILL_LIST_GROUP_NOTIFY_SELECTED: {
            const auto* entry = reinterpret_cast<const SkillListEntry*>(n->notifyParam);
            if (!entry || !entry->skillId)
                break;
            // The record belongs to the sender, and showing the card sends messages of its own, so
            // a copy is used for both calls.
            const SkillListEntry copy = *entry;
            LstShowOnCard(id, copy);
            LstNotify(id, GM_CTL_SKILL_LIST_NOTIFY_SELECTION, 0, (uintptr_t)&copy);
            break;
        }
        default: break;
    }
}

void LstBroadcastSealedView(uint32_t choice) {
    const GmCtlSkListServices& s = *s_services;
    auto value = [&](uint32_t id) { return s.prefValue ? s.prefValue(id) : 0u; };
    // Turns any nonzero flag into exactly 1. A missing service reads as 0, here and for the values
    // above.
    auto flag = [&](uint32_t id) { return s.prefFlag && s.prefFlag(id) ? 1u : 0u; };
    // Receivers read these words by position, with the menu's choice last. The array lives only
    // until the broadcast returns.
    const uint32_t words[8] = {value(SKILL_LIST_PREF_SEALED_SEED), value(SKILL_LIST_PREF_SEALED_COUNT),
                               flag(73), flag(74), flag(75), flag(76), flag(77), choice};
    FrameBroadcastMsg(GM_CTL_SKILL_LIST_UI_SEALED_VIEW, (uintptr_t)words, 0);
}

int32_t LstOnNotify(LstSkList* l, const FrameNotifyRec* n) {
    const FrameId id = l->frame;
    const GmCtlSkListServices& s = *s_services;
    switch (n->controlId) {
        case GM_CTL_SKILL_LIST_CHILD_GROUPS:
            // The frame list wraps what a group reports: the outer record names the list, and the
            // inner one in notifyParam names the group.
            if (n->notifyId == CTLFRAMELIST_NOTIFY_ITEM && n->notifyParam)
                LstOnGroupNotify(l, reinterpret_cast<const FrameNotifyRec*>(n->notifyParam));
            return 0;
        case GM_CTL_SKILL_LIST_CHILD_MENU_SEALED:
            // This choice is broadcast and not stored as a preference.
            if (n->notifyId == SKILL_LIST_MENU_NOTIFY_VIEW)
                LstBroadcastSealedView(n->notifyData);
            return 0;
        case GM_CTL_SKILL_LIST_CHILD_MENU_SORT:
            // Storing the value does not touch this list; LstSetSortMethod runs once the
            // preference message arrives. Without the service the pick has no effect.
            if (n->notifyId == SKILL_LIST_MENU_NOTIFY_SORT && s.setPrefValue)
                s.setPrefValue(SKILL_LIST_PREF_SORT, n->notifyData);
            return 0;
        case GM_CTL_SKILL_LIST_CHILD_MENU_VIEW:
            if (n->notifyId == SKILL_LIST_MENU_NOTIFY_VIEW && s.setPrefValue)
                s.setPrefValue(SKILL_LIST_PREF_VIEW, n->notifyData);
            return 0;
        case GM_CTL_SKILL_LIST_CHILD_CARD:
            // The parent's answer goes back to the card, so the owner of the list can decide about
            // the drag.
            if (n->notifyId == GM_CTL_SKILL_CARD_NOTIFY_DRAG_SIZE || n->notifyId == GM_CTL_SKILL_CARD_NOTIFY_MAY_DRAG)
                return FrameNotify(id, n->notifyId, n->notifyData, n->notifyParam);
            return 0;
        default: return 0;
    }
}

// The agent is stored first, because both the regrouping and the group states below read it.
void LstSetAgent(LstSkList* l, uint32_t agent) {
    if (agent == l->agent)
        return;
    l->agent = agent;
    if (const FrameId card = FrameGetChild(l->frame, GM_CTL_SKILL_LIST_CHILD_CARD))
        FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_AGENT, agent, 0);
    for (FrameId group : LstChildren(LstGroups(l->frame)))
        FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SET_AGENT, agent, 0);
    // Only the grouping by profession looks at the agent; in the others the groups stay as they
    // are.
    if (l->sortMethod == SKILL_LIST_SORT_PROFESSION)
        LstRegroup(l);
    // States are kept for each agent, so they are read again for all groups. The children are
    // fetched afresh because the regroup may have replaced them.
    for (FrameId group : LstChildren(LstGroups(l->frame)))
        LstSendGroupState(*l, group);
}

void LstLayout(const LstSkList& l, float width, float height) {
    // Without an area there is nothing to place, and the earlier placement is kept.
    if (width == 0 || height == 0)
        return;
    const FrameId id = l.frame;
    FrameRect margins = {0, 0, width, height};
    float row = 0;
    // The menus are placed in this order in shared margins, and row ends up as the height of the
    // tallest one. A menu that was not made takes no room.
    for (int32_t code : {GM_CTL_SKILL_LIST_CHILD_MENU_VIEW, GM_CTL_SKILL_LIST_CHILD_MENU_SORT,
                         GM_CTL_SKILL_LIST_CHILD_MENU_SEALED}) {
        const FrameId menu = FrameGetChild(id, code);
        if (!menu)
            continue;
        FrameMarginsParams p = {};
        FramePlaceInMargins(menu, 152, &margins, &p);
        row = std::max(row, p.placedHeight);
    }
    FrameMarginsShrink(4, FRAME_MARGINS_Y1, &margins);
    if (const FrameId caption = FrameGetChild(id, GM_CTL_SKILL_LIST_CHILD_CAPTION))
        FramePlaceInMargins(caption, 20, &margins, nullptr);
    // Placing the menus and the caption used up the margins, so they are set up again with the
    // full width, less the menu row and a gap of 2.
    margins = {0, 0, width, height};
    FrameMarginsShrink(row, FRAME_MARGINS_Y1, &margins);
    FrameMarginsShrink(2, FRAME_MARGINS_Y1, &margins);
    if (const FrameId card = FrameGetChild(id, GM_CTL_SKILL_LIST_CHILD_CARD)) {
        // Kept so that the groups get the card's room back if the card does not fit.
        const FrameRect before = margins;
        // Shown again on each layout, as an earlier and smaller one may have hidden it.
        FrameShow(card, 1);
        FrameMarginsParams p = {FrameMarginsParams::INPUT_HEIGHT, 0, CARD_HEIGHT, 0, 0, 0, 0};
        FramePlaceInMargins(card, 289, &margins, &p);
        FrameMarginsShrink(3, FRAME_MARGINS_Y0, &margins);
        // With a height of 230 and a row of 20, 208 remain; a card that takes 145 and the gap of 3
        // leave 60, and the card stays. At a height of 229 only 59 would be left, so it is hidden
        // and the groups get the whole 207.
        if (margins.y1 - margins.y0 < CARD_MIN_ROOM) {
            margins = before;
            FrameShow(card, 0);
        }
    }
    // Placed last, as the groups take whatever room is left.
    if (const FrameId view = FrameGetChild(id, GM_CTL_SKILL_LIST_CHILD_GROUPS))
        FramePlaceInMargins(view, 96, &margins, nullptr);
}

// What first points to depends on the message, so it is read only inside the matching case. True
// means the message was dealt with, false sends it on to FrameDefProc.
bool LstOnUiMessage(LstSkList* l, uint32_t msg, uintptr_t first) {
    const auto* words = reinterpret_cast<const uint32_t*>(first);
    switch (msg) {
        case GM_CTL_SKILL_LIST_UI_ATTRIBUTE:
            if (l->refresh & REFRESH_ATTRIBUTES)
                LstRefresh(*l);
            return true;
        case GM_CTL_SKILL_LIST_UI_PREF_FLAG:
            if (words && words[0] == SKILL_LIST_PREF_FLAG_REFRESH && (l->refresh & REFRESH_ATTRIBUTES))
                LstRefresh(*l);
            return true;
        case GM_CTL_SKILL_LIST_UI_PROFESSION:
            // Other agents' changes do not concern this list, and professions matter only to the
            // grouping by profession.
            if (words && words[0] == l->agent && l->sortMethod == SKILL_LIST_SORT_PROFESSION)
                LstRegroup(l);
            return true;
        case GM_CTL_SKILL_LIST_UI_PREF_VALUE:
            if (!words)
                return true;
            if (words[0] == SKILL_LIST_PREF_RARITY && (l->refresh & REFRESH_RARITY))
                LstRefresh(*l);
            else if (words[0] == SKILL_LIST_PREF_SORT)
                LstSetSortMethod(l, words[1]);
            else if (words[0] == SKILL_LIST_PREF_VIEW)
                LstSetViewMode(l, words[1]);
            return true;
        case GM_CTL_SKILL_LIST_UI_GROUP_STATE: {
            const auto* m = reinterpret_cast<const SkillListGroupStateMsg*>(first);
            // All three have to match, because the same group code occurs under several sort
            // methods: code 3 is an attribute in one and a chapter in another.
            if (!m || m->agent != l->agent || m->prefType != l->prefType || m->sortMethod != l->sortMethod)
                return true;
            if (const FrameId groups = LstGroups(l->frame))
                if (const FrameId group = FrameGetChild(groups, (int32_t)m->groupCode))
                    FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SET_STATE, m->state, 0);
            return true;
        }
        default: return false;
    }
}

}  // namespace

// Keeps the pointer and copies nothing, so the table has to outlive its use here. Null brings back
// the empty table.
void GmCtlSkListSetServices(const GmCtlSkListServices* services) { s_services = services ? services : &s_none; }
const GmCtlSkListServices& GmCtlSkListGetServices() { return *s_services; }

// Puts attributes and titles into one range of codes without overlap. Attribute 7 alone gives 7,
// title 3 alone gives 55, and neither gives 51, which lies between the two ranges. Both together
// give the largest uint32_t, which is no group.
uint32_t SkillListAttributeGroupCode(uint32_t attribute, uint32_t title) {
    const bool hasAttribute = attribute < ATTRIBUTE_GROUPS, hasTitle = title < TITLES;
    if (hasAttribute && !hasTitle)
        return attribute;
    if (hasTitle && !hasAttribute)
        return 52 + title;
    if (!hasAttribute && !hasTitle)
        return ATTRIBUTE_GROUPS;
    return (uint32_t)-1;
}

// Only meaningful for codes made by the attribute grouping, as other groupings use the same small
// numbers. Title groups and the group with neither give false.
bool SkillListIsAttributeGroup(uint32_t code) { return code < ATTRIBUTE_GROUPS; }

// The one place that decides where a skill belongs; adding, finding and regrouping all rely on it
// giving the same code for the same input. Two skills share a group exactly when their codes are
// equal, while sortKey and title only order and label it.
bool SkillListGroupOf(uint32_t sortMethod, uint32_t skill, uint32_t agent, SkillListGroupInfo* out) {
    ASSERTMSG(sortMethod < SKILL_LIST_SORT_METHODS, "sortMethod < SKILL_LIST_SORT_METHODS");
    const GmCtlSkListServices& s = *s_services;
    GmCtlSkillStats st;
    GmCtlSkListSkillInfo info = {};
    // Both the stats and the skill info are required, whatever the grouping. On this failure out
    // is left untouched, so callers must test the result before they read it.
    if (!skill || !LstStats(skill, &st) || !s.skillInfo || !s.skillInfo(skill, &info))
        return false;
    *out = {0, 0, nullptr};
    switch (sortMethod) {
        case SKILL_LIST_SORT_ATTRIBUTE: return LstGroupByAttribute(skill, st, out);
        case SKILL_LIST_SORT_CHAPTER: {
            if (info.chapter >= CHAPTER_GROUPING_CHAPTER_TERM) {
                LogMsg(LOG_WARNING, "Skill list: skill %u names chapter %u", skill, info.chapter);
                LstUnplaced(out);
                return true;
            }
            out->code = out->sortKey = info.chapter;
            const uint32_t label = info.chapter && s.chapterLabel ? s.chapterLabel(info.chapter) : 0;
            out->title = LstCoded(info.chapter ? label : TEXT_CHAPTER_NONE);
            return true;
        }
        case SKILL_LIST_SORT_COST:
            // Energy takes precedence over adrenaline. The high part of the code keeps the two
            // apart and also orders the groups: no cost, then adrenaline, then energy, each by
            // rising amount. An energy cost of 5 gives 0x20005.
            if (st.energy > 0) {
                out->code = 0x20000 + (uint32_t)st.energy;
                out->title = TextMakeCodedV(TEXT_ENERGY, TEXT_PARAM_NUM1, (uint32_t)st.energy, TEXT_PARAM_END);
            } else if (st.adrenaline) {
                // Rounds up to whole strikes: 80 gives 104 / 25 = 4 and so code 0x10004, while 75
                // gives 3.
                const uint32_t strikes = (st.adrenaline + ADRENALINE_STRIKE - 1) / ADRENALINE_STRIKE;
                out->code = 0x10000 + strikes;
                out->title = TextMakeCodedV(TEXT_ADRENALINE, TEXT_PARAM_NUM1, strikes, TEXT_PARAM_END);
            } else {
                out->code = 0;
                out->title = LstCoded(TEXT_COST_NONE);
            }
            out->sortKey = out->code;
            return true;
        case SKILL_LIST_SORT_ELITE:
            // Elite skills get 0 and so come before the others.
            out->code = out->sortKey = info.elite ? 0 : 1;
            out->title = LstCoded(info.elite ? TEXT_ELITE : TEXT_NOT_ELITE);
            return true;
        case SKILL_LIST_SORT_PROFESSION: return LstGroupByProfession(info, agent, out);
        case SKILL_LIST_SORT_RECHARGE:
            // Skills with equal recharge share a group. GM_CTL_SKILL_RECHARGE_NONE is a marker and
            // not a time, so it gets a text without a number.
            out->code = out->sortKey = st.recharge;
            if (st.recharge == 0)
                out->title = LstCoded(TEXT_RECHARGE_NONE);
            else if (st.recharge == GM_CTL_SKILL_RECHARGE_NONE)
                out->title = LstCoded(TEXT_RECHARGE_ENDLESS);
            else
                out->title = TextMakeCodedV(TEXT_RECHARGE, TEXT_PARAM_NUM1, st.recharge, TEXT_PARAM_END);
            return true;
        case SKILL_LIST_SORT_TYPE:
            out->code = LstTypeCode(info, st.flags);
            // With equal keys the groups fall into the order of their type texts.
            out->sortKey = 0;
            out->title = s.typeTextConcise ? s.typeTextConcise(skill) : nullptr;
            return true;
        case SKILL_LIST_SORT_ACTIVATION: {
            // The time from the service is preferred; the activation in the stats serves only when
            // there is no such service.
            const float seconds = s.timeSeconds ? s.timeSeconds(skill) : st.activation;
            // Whole milliseconds serve as the code, so that times differing only by float error
            // fall into one group: 0.75 seconds gives 750.
            const float ms = std::round(seconds * 1000.0f);
            // Zero, negative, infinite and NaN times all give code 0. The cap keeps the conversion
            // to uint32_t within range, as converting a larger float would be undefined.
            out->code = out->sortKey = ms > 0 && std::isfinite(ms) ? (uint32_t)std::min(ms, 4.0e9f) : 0;
            const GmCtlSkillServices& cs = GmCtlSkillGetServices();
            if (out->code && cs.formatSeconds)
                out->title = TextMakeCodedV(TEXT_ACTIVATION, TEXT_PARAM_CODED1, cs.formatSeconds(seconds),
                                            TEXT_PARAM_END);
            else
                out->title = LstCoded(TEXT_ACTIVATION_NONE);
            return true;
        }
        default: return false;
    }
}

int32_t GmCtlSkListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // A reference to the frame's slot, so assigning l below stores or clears the pointer in the
    // frame itself.
    auto*& l = *reinterpret_cast<LstSkList**>(hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!l, "!obj");
        // The slot is filled before LstCreate runs, so messages that reach this procedure while
        // the children are being made already find the state.
        l = new LstSkList{hdr->frameId, 0, REFRESH_ALL, GM_CTL_SKILL_LIST_PREF_TYPES, SKILL_LIST_SORT_METHODS,
                       SKILL_LIST_VIEW_MODES};
        LstCreate(l);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // The default handling comes first, so messages sent during the teardown still find l.
        // Clearing the slot afterwards sends any later message to the default procedure.
        const int32_t result = FrameDefProc(hdr, first, second);
        delete l;
        l = nullptr;
        return result;
    }
    if (!l)
        return FrameDefProc(hdr, first, second);
    // Can be 0 while the view is being made or taken down, so the cases below test it or pass it
    // to LstChildren, which accepts 0.
    const FrameId groups = LstGroups(hdr->frameId);
    switch (hdr->msgId) {
        case GM_CTL_SKILL_LIST_MSG_CLEAR:
            if (groups)
                FrameSendMsg(groups, 70, 0, 0);
            return 0;
        case GM_CTL_SKILL_LIST_MSG_ADD: LstAddEntry(l, reinterpret_cast<const SkillListEntry*>(first)); return 0;
        case GM_CTL_SKILL_LIST_MSG_REMOVE: LstRemoveEntry(l, (uint32_t)first); return 0;
        case GM_CTL_SKILL_LIST_MSG_IS_EMPTY:
            // A list whose groups are not there counts as empty.
            if (second)
                *reinterpret_cast<uint32_t*>(second) = !groups || CtlFrameListIsEmpty(groups);
            return 0;
        case GM_CTL_SKILL_LIST_MSG_GET_SELECTION:
            if (second)
                *reinterpret_cast<SkillListEntry*>(second) = LstSelection(*l);
            return 0;
        case GM_CTL_SKILL_LIST_MSG_GET_COUNT: {
            // Stays 0 for a skill whose group is not on screen.
            uint32_t count = 0;
            if (const FrameId group = LstGroupOfSkill(*l, (uint32_t)first))
                FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_GET_COUNT, first, (uintptr_t)&count);
            if (second)
                *reinterpret_cast<uint32_t*>(second) = count;
            return 0;
        }
        case GM_CTL_SKILL_LIST_MSG_SELECT: LstSelectSkill(*l, (uint32_t)first); return 0;
        case GM_CTL_SKILL_LIST_MSG_SET_AGENT: LstSetAgent(l, (uint32_t)first); return 0;
        case GM_CTL_SKILL_LIST_MSG_SET_REFRESH: l->refresh = (uint32_t)first; return 0;
        case GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE:
            // The limit itself is let through, as it stands for no owner kind.
            if ((uint32_t)first > GM_CTL_SKILL_LIST_PREF_TYPES) {
                LogMsg(LOG_WARNING, "Skill list: no owner kind %u", (uint32_t)first);
                return 0;
            }
            if ((uint32_t)first != l->prefType) {
                l->prefType = (uint32_t)first;
                // The owner kind does not affect the grouping, only which stored states apply, so
                // these are read again and the groups stay.
                for (FrameId group : LstChildren(groups))
                    LstSendGroupState(*l, group);
            }
            return 0;
        case GM_CTL_SKILL_LIST_MSG_SET_CAPTION:
            if (const FrameId caption = FrameGetChild(hdr->frameId, GM_CTL_SKILL_LIST_CHILD_CAPTION))
                FrameSendMsg(caption, 76, first, 0);
            return 0;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // Only extended notifications from direct children are handled here; the rest go to
            // the default procedure.
            if (n && n->notifyId >= FRAME_NOTIFY_EX && FrameGetParent(n->frameId) == hdr->frameId)
                return LstOnNotify(l, n);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            LstLayout(*l, m->width, m->height);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            // The list takes all the room it is offered and does not measure its contents.
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            *m->size = {m->width, m->height};
            return 0;
        }
        default:
            if (LstOnUiMessage(l, hdr->msgId, first))
                return 0;
            break;
    }
    return FrameDefProc(hdr, first, second);
}
