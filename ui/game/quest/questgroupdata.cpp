// Which group an entry lands in, and the groups' expanded flags that
// outlive the dialog.
#include <list>
#include <string>
#include <unordered_map>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/text/textapi.h"
#include "ui/game/quest/questservice.h"
#include "ui/game/quest/questtag.h"

namespace {

// Titles in the order they were first shown; the map finds them.
struct StaticData {
    // Each pair is a title and whether its group is expanded. A std::list is needed because the
    // iterators in byTitle must stay valid while other titles come and go.
    std::list<std::pair<std::u16string, bool>> order;
    // Every title in order has one entry here that points at its node, so the two containers must
    // change together.
    std::unordered_map<std::u16string, std::list<std::pair<std::u16string, bool>>::iterator> byTitle;
};
StaticData s_static;

std::u16string Coded(uint32_t text, const char16_t* param) {
    return param ? TextMakeCodedV(text, TEXT_PARAM_CODED1, param, TEXT_PARAM_END) : TextMakeCoded(text);
}

std::u16string AreaTitle() {
    const uint32_t name = GmQuestGetServices().currentMapName();
    if (!name)
        return TextMakeCoded(QUEST_TEXT_GROUP_AREA);
    // The name is copied before Coded makes the next coded text, so the parameter does not depend
    // on the returned buffer staying unchanged.
    std::u16string map = TextMakeCoded(name);
    return Coded(QUEST_TEXT_GROUP_AREA, map.c_str());
}

// A server can name ever new groups: the oldest open title is forgotten
// first (it comes back open anyway), a closed one only when none is open.
void MakeRoom() {
    // This runs before each insertion, so the list never grows past QUEST_GROUP_TITLES_MAX.
    if (s_static.order.size() < QUEST_GROUP_TITLES_MAX)
        return;
    auto victim = s_static.order.begin();
    for (auto it = s_static.order.begin(); it != s_static.order.end(); ++it)
        if (it->second) {
            // With A closed, B open and C open, oldest first, B is the one to go.
            victim = it;
            break;
        }
    // The map entry goes first because its key is read from the list node that the next line
    // destroys.
    s_static.byTitle.erase(victim->first);
    s_static.order.erase(victim);
}

}  // namespace

std::u16string QuestNestable(const char16_t* coded, const char* what, uint32_t id) {
    if (coded && coded[0] && TextValidateCoded(coded))
        return coded;
    if (coded && coded[0])
        LogMsg(LOG_WARNING, "Quest log: %s of %u is no coded text", what, id);
    return TextMakeCoded(QUEST_TEXT_EMPTY);
}

// A false return leaves out untouched, so callers must not read it then.
bool QuestGroupOf(QuestTag tag, QuestGroupInfo* out) {
    switch (tag.questType) {
        case QUEST_TYPE_MISSION: *out = {0, 0, AreaTitle()}; return true;
        case QUEST_TYPE_CHALLENGE: break;
        case QUEST_TYPE_NONE: return false;
        default: ASSERTMSG(false, "No valid case for switch variable 'questTag.questType'"); return false;
    }
    GmQuestInfo info = {};
    if (!GmQuestGetServices().questInfo(tag.challengeCode, &info)) {
        LogMsg(LOG_WARNING, "Quest log: no quest %u to group", tag.challengeCode);
        return false;
    }
    const std::u16string text = QuestNestable(info.group, "group", tag.challengeCode);
    const char16_t* group = text.c_str();
    // The order of these tests decides when several flags are set: a current area quest that also
    // has QUEST_FLAG_GROUP_1 lands under key 0, beside the mission entry.
    if (info.flags & QUEST_FLAG_CURRENT_AREA)
        *out = {0, 0, AreaTitle()};
    else if (info.flags & QUEST_FLAG_GROUP_1)
        *out = {1, 1, TextMakeCoded(QUEST_TEXT_GROUP_1)};
    else if (info.flags & QUEST_FLAG_GROUP_2)
        *out = {StrHash(group), 2, Coded(QUEST_TEXT_GROUP_2, group)};
    else
        *out = {StrHash(group), 3, Coded(QUEST_TEXT_GROUP_OTHER, group)};
    return true;
}

// Asking is not a pure read: an unknown title is stored as open, which may push out another. A
// null title counts as the empty one.
bool QuestGroupIsExpanded(const char16_t* codedTitle) {
    auto it = s_static.byTitle.find(codedTitle ? codedTitle : u"");
    if (it != s_static.byTitle.end())
        return it->second->second;
    MakeRoom();
    s_static.order.emplace_back(codedTitle ? codedTitle : u"", true);
    s_static.byTitle[s_static.order.back().first] = std::prev(s_static.order.end());
    return true;
}

void QuestGroupSetExpanded(const char16_t* codedTitle, bool expanded) {
    // Called for its side effect: it makes sure the title is stored, so the lookup below finds a
    // real iterator instead of adding an unset one.
    QuestGroupIsExpanded(codedTitle);
    s_static.byTitle[codedTitle ? codedTitle : u""]->second = expanded;
}

uint32_t QuestGroupStaticCount() {
    return (uint32_t)s_static.order.size();
}

void QuestGroupStaticReset() {
    s_static = {};
}
