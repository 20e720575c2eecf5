/*
 * Implements the three panels inside the dialog: the skills panel with its mode button, bar and
 * skill list, the panel that describes the skills on the bar, and the attribute panel. Each proc
 * keeps a record in its frame's param slot, learns its agent from GM_DECK_MSG_SET_AGENT and
 * refreshes on the UI messages it registered for. Clicks that change a view only write a
 * preference; the view follows when GM_DECK_UI_PREF_FLAG arrives. The skills panel passes the
 * agent on to its children and rebuilds its list from GmDeckBuilderListSkills. The selected skill
 * is kept per agent slot in the game context, so it outlives both refills and the panel.
 */
#include <algorithm>
#include <string>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictlgroupheader.h"
#include "ui/controls/uictllook.h"
#include "ui/game/controls/gmctlskimage.h"
#include "ui/game/controls/gmctlsklist.h"
#include "ui/game/gmcontext.h"
#include "ui/game/gmdeckbuilderint.h"
#include "ui/game/gmskbar.h"
#include "ui/game/gmskill.h"

using namespace deckbuilder;

namespace {

constexpr uint32_t PANEL_CHILD_STYLES = 0x100;
constexpr uint32_t BAR_STYLES = 0x11100;
constexpr uint32_t LIST_STYLES = 0x1100;
constexpr uint32_t NOTE_STYLES = 0x24100;
constexpr uint32_t MODE_STYLES = PANEL_CHILD_STYLES | CTL_BTN_STYLE_CHECKBOX;
constexpr uint32_t DESC_CHILD_STYLES = 0x300;
constexpr int32_t NOTE_LAYER = 1;
constexpr float MODE_WIDTH = 64, MODE_HEIGHT = 12;
constexpr float DESC_TEXT_HEIGHT = 14;

const uint32_t* Words(uintptr_t first) {
    return reinterpret_cast<const uint32_t*>(first);
}

// ---------------------------------------------------------------------------
// The skills panel.

struct Skills {
    FrameId frame;
    uint32_t agent;
    GmDeckSealedView sealed;
    // While the list fills, its own first selection is not the player's.
    bool filling;
};

// Finds where the agent's selected skill is remembered. The result is null without a context, for
// agent 0 and for an agent that is neither the controlled one nor a hero.
uint32_t* ContextSlot(uint32_t agent) {
    const uint32_t slot = GmDeckBuilderListSlot(agent);
    GmContext* context = GmContextGet();
    return context && slot < GM_DECK_BUILDER_AGENTS ? &context->deckBuilderSelection[slot] : nullptr;
}

// Remembers the list's selected skill for the current agent. It does nothing during a fill,
// because clearing the list or its first automatic selection would overwrite the very value that
// FillSkillList is about to restore.
void SaveListState(const Skills& skills) {
    if (skills.filling)
        return;
    const FrameId list = Child(skills.frame, GM_DECK_SKILLS_CHILD_LIST);
    uint32_t* slot = ContextSlot(skills.agent);
    if (!list || !slot)
        return;
    // Starts as 0, which FillSkillList reads as nothing to select.
    SkillListEntry selection = {0, 0};
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_SELECTION, 0, (uintptr_t)&selection);
    *slot = selection.skillId;
}

// Switches between the description on one side and the bar, list and notes on the other. Children
// that do not exist are passed over, so it can run at any point of the panel's creation.
void UpdateMode(const Skills& skills) {
    const bool edit = PrefFlag(GM_DECK_PREF_EDIT_MODE);
    const FrameId hint = Child(skills.frame, GM_DECK_SKILLS_CHILD_EMPTY_HINT);
    auto show = [&](int32_t code, bool on) {
        if (const FrameId child = Child(skills.frame, code))
            FrameShow(child, on);
    };
    show(GM_DECK_SKILLS_CHILD_DESC, !edit);
    show(GM_DECK_SKILLS_CHILD_OUTPOST_NOTE, edit);
    show(GM_DECK_SKILLS_CHILD_BAR, edit);
    show(GM_DECK_SKILLS_CHILD_EMPTY_HINT, edit);
    // The hint and the list share one rectangle, so the list gives way while the hint exists.
    show(GM_DECK_SKILLS_CHILD_LIST, edit && !hint);
    show(GM_DECK_SKILLS_CHILD_MODE, true);
}

// Creates the hint when the list has run empty and destroys it when the list has entries again.
// UpdateMode has to follow, since the hint's existence decides whether the list is shown.
void UpdateEmptyHint(const Skills& skills) {
    const FrameId list = Child(skills.frame, GM_DECK_SKILLS_CHILD_LIST);
    // Assumes empty until the list answers, so a missing list also brings up the hint.
    uint32_t empty = 1;
    if (list)
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_IS_EMPTY, 0, (uintptr_t)&empty);
    const FrameId hint = Child(skills.frame, GM_DECK_SKILLS_CHILD_EMPTY_HINT);
    if (empty && !hint) {
        CtlTextCreateParam param = {TextMakeCoded(GM_DECK_TEXT_EMPTY_HINT)};
        if (const FrameId text = FrameCreate(skills.frame, NOTE_STYLES, GM_DECK_SKILLS_CHILD_EMPTY_HINT, CtlTextProc,
                                             &param, u"EmptyHint"))
            FrameSetLayer(text, NOTE_LAYER);
    } else if (!empty && hint) {
        FrameDestroy(hint);
    }
    UpdateMode(skills);
}

void AddSkill(FrameId list, uint32_t skill) {
    const SkillListEntry entry = {skill, 0};
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_ADD, (uintptr_t)&entry, 0);
}

// Rebuilds the list for the current agent and then puts the remembered selection back. The filling
// flag has to cover everything from the clear to the restored selection, or SaveListState would
// store what happens in between.
void FillSkillList(Skills* skills) {
    const FrameId list = Child(skills->frame, GM_DECK_SKILLS_CHILD_LIST);
    if (!list)
        return;
    skills->filling = true;
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_CLEAR, 0, 0);
    TArray<uint32_t> listed;
    GmDeckBuilderListSkills(skills->agent, skills->sealed, &listed);
    for (uint32_t i = 0; i < listed.Count(); ++i)
        AddSkill(list, listed[i]);
    UpdateEmptyHint(*skills);
    // The selection comes after the entries, since the skill must be in the list before it can be
    // selected. A stored 0 means that nothing was remembered.
    if (const uint32_t* slot = ContextSlot(skills->agent))
        if (*slot)
            FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT, *slot, 0);
    skills->filling = false;
}

// A skill learned, unlocked or lost: the list's entries of it become what
// a refill would list. The servers repeat these notices, and a notice for a
// skill the list does not offer (another profession's, one outside a sealed
// deck or a category-5 bar) changes nothing.
void MatchListed(Skills* skills, FrameId list, uint32_t skill) {
    // The list holds skills as they are shown, so the notice's skill is translated before it is
    // counted.
    const uint32_t shown = GmDeckBuilderShownSkill(skill);
    TArray<uint32_t> listed;
    GmDeckBuilderListSkills(skills->agent, skills->sealed, &listed);
    uint32_t wanted = 0, held = 0;
    for (uint32_t i = 0; i < listed.Count(); ++i)
        wanted += listed[i] == shown;
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_COUNT, shown, (uintptr_t)&held);
    // Only the difference is applied, so a repeated notice finds both counts equal and does
    // nothing. With 3 wanted and 2 held one entry is added; with 1 wanted and 3 held two are
    // removed.
    for (; held < wanted; ++held)
        AddSkill(list, shown);
    for (; held > wanted; --held)
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_REMOVE, shown, 0);
    UpdateEmptyHint(*skills);
}

void SetAgent(Skills* skills, uint32_t agent) {
    if (agent == skills->agent)
        return;
    // Must come before the new agent is stored, or the old agent's selection would land in the new
    // agent's slot.
    SaveListState(*skills);
    skills->agent = agent;
    if (const FrameId desc = Child(skills->frame, GM_DECK_SKILLS_CHILD_DESC))
        FrameSendMsg(desc, GM_DECK_MSG_SET_AGENT, agent, 0);
    if (const FrameId bar = Child(skills->frame, GM_DECK_SKILLS_CHILD_BAR))
        FrameSendMsg(bar, GM_SKBAR_MSG_SET_AGENT, agent, 0);
    if (const FrameId list = Child(skills->frame, GM_DECK_SKILLS_CHILD_LIST)) {
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_AGENT, agent, 0);
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_CAPTION, (uintptr_t)AgentNameText(agent, GM_DECK_TEXT_LIST_CAPTION),
                     0);
    }
    // Runs for agent 0 as well: the list is then empty and the hint appears.
    FillSkillList(skills);
}

// Builds the panel while its agent is still 0; the dialog sends the real one afterwards with
// GM_DECK_MSG_SET_AGENT. The bar, description and list are created first because the fill and the
// mode switch work on them.
void SkillsCreate(Skills* skills) {
    const FrameId id = skills->frame;
    CtlBtnCreateParam mode = {nullptr};
    if (const FrameId button = FrameCreate(id, MODE_STYLES, GM_DECK_SKILLS_CHILD_MODE, UiCtlBtnProc, &mode, u"Mode")) {
        FrameSetLayer(button, NOTE_LAYER);
        // The box is checked while the descriptions are shown, the reverse of the edit preference.
        FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, !PrefFlag(GM_DECK_PREF_EDIT_MODE), 0);
    }
    FrameCreate(id, PANEL_CHILD_STYLES, GM_DECK_SKILLS_CHILD_DESC, GmDeckBuilderDescProc, nullptr, u"Description");
    FrameCreate(id, BAR_STYLES, GM_DECK_SKILLS_CHILD_BAR, GmSkBarProc, nullptr, u"SkillBar");
    if (const FrameId list = FrameCreate(id, LIST_STYLES, GM_DECK_SKILLS_CHILD_LIST, GmCtlSkListProc, nullptr,
                                         u"SkillList"))
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, GM_CTL_SKILL_LIST_PREF_DECK, 0);
    // Away from a sealed map the seed stays 0, and the player's list then comes from the learned
    // skills. On a sealed map the stored preferences supply the seed, size and campaigns, while
    // showAll starts at 0.
    skills->sealed = {};
    if (Ask(S().sealedMap, false, Ask(S().mapId, 0u))) {
        skills->sealed.seed = Ask(S().prefValue, 0u, GM_DECK_PREF_SEALED_SEED);
        skills->sealed.size = Ask(S().prefValue, 0u, GM_DECK_PREF_SEALED_SIZE);
        for (uint32_t c = 0; c < GM_DECK_SEALED_CAMPAIGNS; ++c)
            skills->sealed.campaigns[c] = PrefFlag(GM_DECK_PREF_SEALED_CAMPAIGN_FIRST + c);
    }
    if (skills->sealed.seed && S().chatText)
        S().chatText(GM_DECK_CHAT_CHANNEL, TextMakeCoded(GM_DECK_TEXT_SEALED));
    // With agent 0 this lists nothing, but it creates the empty hint, so the panel is complete
    // before an agent arrives.
    FillSkillList(skills);
    // The note is made only when the map kind is 1. Without a map service GameMap is false and
    // there is no note.
    if (GameMap()) {
        CtlTextCreateParam note = {
            TextMakeCoded(Category5() ? GM_DECK_TEXT_OUTPOST_NOTE_CATEGORY5 : GM_DECK_TEXT_OUTPOST_NOTE)};
        if (const FrameId text = FrameCreate(id, NOTE_STYLES, GM_DECK_SKILLS_CHILD_OUTPOST_NOTE, CtlTextProc, &note,
                                             u"OutpostNote"))
            FrameSetLayer(text, NOTE_LAYER);
    }
    // Needed although FillSkillList already ran it: the outpost note did not exist then and would
    // stay visible in description mode.
    UpdateMode(*skills);
    for (uint32_t msg : {GM_DECK_UI_PROFESSION, GM_DECK_UI_SKILL_LEARNED, GM_DECK_UI_BAR, GM_DECK_UI_SKILLS,
                         GM_DECK_UI_SKILL_LOST, GM_DECK_UI_SKILL_UNLOCKED, GM_DECK_UI_UNLOCKS, GM_DECK_UI_PREF_FLAG,
                         GM_DECK_UI_SEALED_SEED, GM_DECK_UI_SEALED_VIEW})
        FrameRegisterMsg(id, msg);
}

// Places only the children of the current mode. Those of the other mode keep their old positions
// while hidden, which is why a change of mode must invalidate the layout.
void SkillsLayout(const Skills& skills, float width, float height) {
    const FrameId id = skills.frame;
    if (PrefFlag(GM_DECK_PREF_EDIT_MODE)) {
        const float barBottom = height / 2;
        // Makes the slots square unless the upper half is too low for it. With eight slots and a
        // panel of 400 by 300, the bar is 50 high and covers 100 to 150, the mode button follows
        // down to 162, and the list takes 164 to 300.
        const float barHeight = std::min(barBottom, width / GM_SKBAR_SLOTS);
        Place(Child(id, GM_DECK_SKILLS_CHILD_BAR), height, 0, barBottom - barHeight, width, barHeight);
        // The note lies exactly over the bar; its layer was set when it was created.
        Place(Child(id, GM_DECK_SKILLS_CHILD_OUTPOST_NOTE), height, 0, barBottom - barHeight, width, barHeight);
        Place(Child(id, GM_DECK_SKILLS_CHILD_MODE), height, (width - MODE_WIDTH) / 2, barBottom, MODE_WIDTH, MODE_HEIGHT);
        const float top = barBottom + MODE_HEIGHT + 2;
        Place(Child(id, GM_DECK_SKILLS_CHILD_LIST), height, 0, top, width, height - top);
        Place(Child(id, GM_DECK_SKILLS_CHILD_EMPTY_HINT), height, 0, top, width, height - top);
    } else {
        Place(Child(id, GM_DECK_SKILLS_CHILD_MODE), height, (width - MODE_WIDTH) / 2, 0, MODE_WIDTH, MODE_HEIGHT);
        // The descriptions start 16 units down, so a panel 300 high leaves them 284.
        Place(Child(id, GM_DECK_SKILLS_CHILD_DESC), height, 0, MODE_HEIGHT + 4, width, height - MODE_HEIGHT - 4);
    }
}

// Answers the mode button and the skill list. Two of the list's notifications are questions, and
// their answer is written through the pointer in notifyParam.
void SkillsNotify(Skills* skills, const FrameNotifyRec* n) {
    if (!n)
        return;
    if (n->controlId == GM_DECK_SKILLS_CHILD_MODE && n->notifyId == CTL_BTN_NOTIFY_CLICKED) {
        // Only the preference is flipped here. The button's check and the visible children follow
        // in SkillsUiMsg, so a change of the preference from elsewhere takes the same path.
        if (S().setPrefFlag)
            S().setPrefFlag(GM_DECK_PREF_EDIT_MODE, !PrefFlag(GM_DECK_PREF_EDIT_MODE));
        return;
    }
    if (n->controlId != GM_DECK_SKILLS_CHILD_LIST)
        return;
    switch (n->notifyId) {
        case GM_CTL_SKILL_LIST_NOTIFY_SELECTION: SaveListState(*skills); break;
        case GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE:
            // The list's pointer is handed on to the bar, which is asked for its icon size.
            // Without a bar the value stays as the list set it.
            if (auto* size = reinterpret_cast<Coord2f*>(n->notifyParam))
                if (const FrameId bar = Child(skills->frame, GM_DECK_SKILLS_CHILD_BAR))
                    FrameSendMsg(bar, GM_SKBAR_MSG_GET_ICON_SIZE, (uintptr_t)size, 0);
            break;
        case GM_CTL_SKILL_LIST_NOTIFY_MAY_DRAG:
            // Lets skills leave the list only in an outpost, the same condition under which the
            // dialog accepts a skill dragged off the bar.
            if (auto* answer = reinterpret_cast<uint32_t*>(n->notifyParam))
                *answer = InOutpost() ? 1 : 0;
            break;
        default: break;
    }
}

// True when the message was the panel's.
bool SkillsUiMsg(Skills* skills, uint32_t msg, uintptr_t first) {
    // Most messages carry a pointer here, but GM_DECK_UI_SEALED_SEED carries the seed itself. The
    // words may therefore be read only in a case whose message brings a pointer.
    const uint32_t* words = Words(first);
    const uint32_t controlled = Ask(S().controlledAgent, 0u);
    const FrameId list = Child(skills->frame, GM_DECK_SKILLS_CHILD_LIST);
    switch (msg) {
        // The player's learned skills are listed whatever their profession, so without a sealed
        // deck his list needs no refill here.
        case GM_DECK_UI_PROFESSION:
            // A sealed deck lists the player's own professions' skills too.
            if (words && words[0] == skills->agent &&
                (IsHero(skills->agent) || (skills->agent == controlled && skills->sealed.seed)))
                FillSkillList(skills);
            return true;
        case GM_DECK_UI_SKILL_LEARNED:
        case GM_DECK_UI_SKILL_UNLOCKED:
        case GM_DECK_UI_SKILL_LOST: {
            // Unlocks belong to the account and concern a hero's list; learned and lost skills
            // belong to the player and concern his own. A notice that does not fit the shown agent
            // is taken and ignored.
            const bool forAgent = msg == GM_DECK_UI_SKILL_UNLOCKED ? IsHero(skills->agent)
                                                                   : skills->agent && skills->agent == controlled;
            if (!words || !list || !forAgent)
                return true;
            GmDeckSkillRow row;
            if (!S().skillRow || !S().skillRow(words[0], &row)) {
                LogMsg(LOG_ERROR, "Deck builder: skill %u is not in the table", words[0]);
                return true;
            }
            MatchListed(skills, list, words[0]);
            return true;
        }
        // Only in category 5 is the list made from the bar; elsewhere a changed bar leaves the
        // list as it is.
        case GM_DECK_UI_BAR:
            if (words && words[0] == skills->agent && Category5())
                FillSkillList(skills);
            return true;
        case GM_DECK_UI_SKILLS:
            if (skills->agent && skills->agent == controlled)
                FillSkillList(skills);
            return true;
        case GM_DECK_UI_UNLOCKS:
            if (IsHero(skills->agent))
                FillSkillList(skills);
            return true;
        case GM_DECK_UI_SEALED_SEED:
            // A bare seed gets the default size of 20, all five campaigns and no show-all. Seed 0
            // ends the sealed deck, and the player's list returns to the learned skills.
            skills->sealed = {(uint32_t)first, GM_DECK_SEALED_SIZE_DEFAULT, {1, 1, 1, 1, 1}, 0};
            FillSkillList(skills);
            return true;
        case GM_DECK_UI_SEALED_VIEW:
            // The eight words are the seed, the size, five campaign flags and showAll, in that
            // order.
            if (words) {
                skills->sealed = {words[0], words[1], {words[2], words[3], words[4], words[5], words[6]}, words[7]};
                FillSkillList(skills);
            }
            return true;
        case GM_DECK_UI_PREF_FLAG:
            if (words && words[0] == GM_DECK_PREF_EDIT_MODE) {
                // The button takes its state from the message, whereas UpdateMode asks the
                // preference again. The preference must therefore already hold the new value when
                // this message is sent.
                if (const FrameId button = Child(skills->frame, GM_DECK_SKILLS_CHILD_MODE))
                    FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, words[1] == 0, 0);
                UpdateMode(*skills);
                // The children that have just become visible were not placed while hidden, so they
                // need a new layout.
                FrameInvalidateLayout(skills->frame);
            }
            return true;
        default: return false;
    }
}

// ---------------------------------------------------------------------------
// The description panel.

struct Desc {
    FrameId frame;
    uint32_t agent;
};

// Composes the text beside one slot: a gray hint for an empty slot, otherwise the skill's name and
// description. The result is null when the skill has no row or no name.
const char16_t* DescText(uint32_t agent, uint32_t skill) {
    if (!skill)
        return Wrap(u"<c=#B0B0B0>",
                    TextMakeCoded(Category5() ? GM_DECK_TEXT_DESC_EMPTY_CATEGORY5 : GM_DECK_TEXT_DESC_EMPTY), u"</c>");
    GmDeckSkillRow row;
    if (!S().skillRow || !S().skillRow(skill, &row) || !row.nameText)
        return nullptr;
    const char16_t* name = Wrap(u"<c=@Label>", TextMakeCoded(row.nameText), u"</c>");
    // The description depends on the agent's rank in the skill's attribute, so the panel has to
    // fill again when an attribute changes.
    const char16_t* description =
        agent ? GmSkillGetDescriptionAtRank(skill, GmSkillGetAttributeRank(skill, agent)) : GmSkillGetDescription(skill);
    // The description goes into a numbered parameter, so a missing one is replaced by the empty
    // text.
    const char16_t* text = TextMakeCodedV(GM_DECK_TEXT_DESC, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1,
                                          description ? description : TextMakeCoded(GM_DECK_TEXT_EMPTY),
                                          TEXT_PARAM_END);
    return Wrap(u"<c=#B0B0B0>", text, u"</c>");
}

// Refreshes the image and text of each slot from the agent's bar. Without an agent the slots are
// all treated as empty.
void DescFill(const Desc& desc) {
    for (uint32_t n = GM_SKBAR_SLOTS; n-- > 0;) {
        uint32_t skill = 0;
        // Clears the skill again after a failed answer, in case the service wrote to it.
        if (desc.agent && !Ask(S().barSkill, false, desc.agent, n, &skill))
            skill = 0;
        GmDeckSkillRow row;
        // A skill that is not in the table is logged and then shown like an empty slot, so neither
        // the image nor the text receives an unknown id.
        if (skill && (!S().skillRow || !S().skillRow(skill, &row))) {
            LogMsg(LOG_ERROR, "Deck builder: slot %u holds no skill %u", n, skill);
            skill = 0;
        }
        // Child ids follow the slot number: slot 2 has image 2 and text 10.
        if (const FrameId image = Child(desc.frame, (int32_t)n)) {
            FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, desc.agent, 0);
            FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill, 0);
        }
        if (const FrameId text = Child(desc.frame, GM_DECK_DESC_CHILD_TEXT_FIRST + (int32_t)n))
            if (const char16_t* coded = DescText(desc.agent, skill))
                CtlTextMlSetCodedText(text, coded);
    }
}

// Gives each slot a row with a square icon and its text beside it. The icon is 46 units wide and
// rows start every 60, so slot 3 begins at 180. The text begins at 49.5 and takes the rest of the
// width.
void DescLayout(const Desc& desc, float width, float height) {
    const float t = DESC_TEXT_HEIGHT, icon = 3 * t + 4;
    float y = 0;
    for (uint32_t n = 0; n < GM_SKBAR_SLOTS; ++n) {
        Place(Child(desc.frame, (int32_t)n), height, 0, y, icon, icon);
        Place(Child(desc.frame, GM_DECK_DESC_CHILD_TEXT_FIRST + (int32_t)n), height, icon + t / 4, y,
              width - icon - t / 4, icon);
        y += icon + t;
    }
}

// ---------------------------------------------------------------------------
// The attribute panel: the header with the points; the attribute list is
// the attributes window's and lands with it (child 0 is its empty host).

struct Attrib {
    FrameId frame;
    uint32_t agent;
};

// Writes the agent's points and total into the header. With no agent, or before the server has
// sent its attributes, the header is emptied, so the previous agent's numbers do not remain.
void AttribRefresh(const Attrib& attrib) {
    const FrameId header = Child(attrib.frame, GM_DECK_ATTRIB_CHILD_HEADER);
    if (!header)
        return;
    int32_t points = 0, total = 0;
    // Negative values are raised to 0 before the cast, because as an unsigned number -1 would read
    // 4294967295.
    const char16_t* text = attrib.agent && Ask(S().attribPoints, false, attrib.agent, &points, &total)
                               ? TextMakeCodedV(GM_DECK_TEXT_ATTRIB_POINTS, TEXT_PARAM_NUM1, (uint32_t)std::max(points, 0),
                                                TEXT_PARAM_NUM1 + 1, (uint32_t)std::max(total, 0), TEXT_PARAM_END)
                               : TextMakeCoded(GM_DECK_TEXT_EMPTY);
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_TEXT, (uintptr_t)text, 0);
}

// Sets the header's state and the list's visibility from the same preference, so the two cannot
// disagree.
void AttribShowList(const Attrib& attrib) {
    const bool show = PrefFlag(GM_DECK_PREF_SHOW_ATTRIBS);
    if (const FrameId header = Child(attrib.frame, GM_DECK_ATTRIB_CHILD_HEADER))
        FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_STATE, show, 0);
    if (const FrameId list = Child(attrib.frame, GM_DECK_ATTRIB_CHILD_LIST))
        FrameShow(list, show);
}

// Shared creation and destruction for records that start as a frame and agent 0. When handled
// comes back true the caller must return the result: after a create the record is ready and
// children may be added, after a destroy it is already null. For other messages handled is false
// and the returned 0 means nothing.
template <typename T>
int32_t Lifecycle(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second, T*& record, bool* handled) {
    *handled = true;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!record, "!obj");
        record = new T{hdr->frameId, 0};
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        const int32_t result = FrameDefProc(hdr, first, second);
        delete record;
        record = nullptr;
        return result;
    }
    *handled = false;
    return 0;
}

}  // namespace

// Does its own create and destroy instead of using Lifecycle, since this record has more fields
// and the selection must be saved before it goes.
int32_t GmDeckBuilderSkillsProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& skills = *reinterpret_cast<Skills**>(hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!skills, "!obj");
        // Stored before the default handling and SkillsCreate, whose new children may already
        // notify this frame.
        skills = new Skills{hdr->frameId, 0, {}, false};
        const int32_t result = FrameDefProc(hdr, first, second);
        SkillsCreate(skills);
        return result;
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // Comes before the default handling and the delete, because it reads the record and asks
        // the list child for its selection.
        if (skills)
            SaveListState(*skills);
        const int32_t result = FrameDefProc(hdr, first, second);
        delete skills;
        skills = nullptr;
        return result;
    }
    ASSERTMSG(skills, "ptr");
    // UI messages are numbered from 0x10000000 up. GM_DECK_MSG_SET_AGENT is 70, so it passes by
    // this test and reaches the switch.
    if (hdr->msgId >= 0x10000000u && SkillsUiMsg(skills, hdr->msgId, first))
        return 0;
    switch (hdr->msgId) {
        case GM_DECK_MSG_SET_AGENT: SetAgent(skills, (uint32_t)first); return 0;
        case FRAME_MSG_NOTIFY_PARENT: SkillsNotify(skills, reinterpret_cast<const FrameNotifyRec*>(first)); return 0;
        case FRAME_MSG_LAYOUT:
            if (const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first))
                SkillsLayout(*skills, m->width, m->height);
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Shows the skills on the agent's bar. Each relevant message leads to a full DescFill, so there is
// no state per slot to keep in step.
int32_t GmDeckBuilderDescProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& desc = *reinterpret_cast<Desc**>(hdr->param);
    bool handled = false;
    const int32_t result = Lifecycle(hdr, first, second, desc, &handled);
    if (handled) {
        // Only a create continues with the record; after a destroy desc is null and nothing but
        // the result may be used.
        if (hdr->msgId == FRAME_MSG_CREATE) {
            for (uint32_t n = 0; n < GM_SKBAR_SLOTS; ++n) {
                FrameCreate(hdr->frameId, DESC_CHILD_STYLES, (int32_t)n, GmCtlSkImageProc, nullptr, nullptr);
                FrameCreate(hdr->frameId, DESC_CHILD_STYLES, GM_DECK_DESC_CHILD_TEXT_FIRST + (int32_t)n, CtlTextMlProc,
                            nullptr, nullptr);
            }
            // The agent is still 0, so the slots start out with the empty text until
            // GM_DECK_MSG_SET_AGENT arrives.
            DescFill(*desc);
            for (uint32_t msg : {GM_DECK_UI_ATTRIBUTE, GM_DECK_UI_BAR, GM_DECK_UI_LANGUAGE, GM_DECK_UI_PREF_FLAG})
                FrameRegisterMsg(hdr->frameId, msg);
        }
        return result;
    }
    ASSERTMSG(desc, "ptr");
    const uint32_t* words = Words(first);
    switch (hdr->msgId) {
        case GM_DECK_MSG_SET_AGENT:
            desc->agent = (uint32_t)first;
            DescFill(*desc);
            return 0;
        case GM_DECK_UI_ATTRIBUTE:
        case GM_DECK_UI_BAR:
            // Messages about other agents are dropped, and so are all of them while no agent is
            // set.
            if (words && desc->agent && words[0] == desc->agent)
                DescFill(*desc);
            return 0;
        case GM_DECK_UI_LANGUAGE: DescFill(*desc); return 0;
        case GM_DECK_UI_PREF_FLAG:
            if (words && words[0] == GM_DECK_PREF_DESC_REFRESH)
                DescFill(*desc);
            return 0;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // Text ids start at 8, so notifications from the slot images are ignored. An
            // activation with data 1 turns on the edit preference, and the skills panel changes
            // its mode when it hears of that.
            if (n && n->controlId >= GM_DECK_DESC_CHILD_TEXT_FIRST && n->notifyId == CTLTEXTML_NOTIFY_ACTIVATED &&
                n->notifyData == 1 && S().setPrefFlag)
                S().setPrefFlag(GM_DECK_PREF_EDIT_MODE, true);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first))
                DescLayout(*desc, m->width, m->height);
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Keeps the header's points current and lets a click on the header show or hide the list below it.
// An agent change touches the header alone.
int32_t GmDeckBuilderAttribProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& attrib = *reinterpret_cast<Attrib**>(hdr->param);
    bool handled = false;
    const int32_t result = Lifecycle(hdr, first, second, attrib, &handled);
    if (handled) {
        if (hdr->msgId == FRAME_MSG_CREATE) {
            FrameCreate(hdr->frameId, 0x1300, GM_DECK_ATTRIB_CHILD_LIST, FrameDefProc, nullptr, u"AttributeList");
            FrameCreate(hdr->frameId, 0x300, GM_DECK_ATTRIB_CHILD_HEADER, UiCtlGroupHeaderProc, nullptr, u"Header");
            // With agent 0 the header starts empty, while the list's visibility already follows
            // the stored preference.
            AttribRefresh(*attrib);
            AttribShowList(*attrib);
            for (uint32_t msg : {GM_DECK_UI_ATTRIB_POINTS, GM_DECK_UI_ATTRIB_POINTS_2, GM_DECK_UI_PREF_FLAG})
                FrameRegisterMsg(hdr->frameId, msg);
        }
        return result;
    }
    ASSERTMSG(attrib, "ptr");
    const uint32_t* words = Words(first);
    switch (hdr->msgId) {
        case GM_DECK_MSG_SET_AGENT:
            attrib->agent = (uint32_t)first;
            AttribRefresh(*attrib);
            return 0;
        case GM_DECK_UI_ATTRIB_POINTS:
        case GM_DECK_UI_ATTRIB_POINTS_2:
            if (words && attrib->agent && words[0] == attrib->agent)
                AttribRefresh(*attrib);
            return 0;
        case GM_DECK_UI_PREF_FLAG:
            // The message's value is not used: AttribShowList asks the preference again, which
            // must already have changed. The new layout then places the list under the header.
            if (words && words[0] == GM_DECK_PREF_SHOW_ATTRIBS) {
                AttribShowList(*attrib);
                FrameInvalidateLayout(hdr->frameId);
            }
            return 0;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // The click carries the header's new state in notifyData. It is only stored as the
            // preference; the list follows when the preference message comes.
            if (n && n->controlId == GM_DECK_ATTRIB_CHILD_HEADER && n->notifyId == UI_GROUP_HEADER_NOTIFY_CLICKED &&
                S().setPrefFlag)
                S().setPrefFlag(GM_DECK_PREF_SHOW_ATTRIBS, n->notifyData != 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first)) {
                // The header keeps its fixed height at the top and the list host gets the rest,
                // down to 0 when the panel is no higher than the header.
                Place(Child(hdr->frameId, GM_DECK_ATTRIB_CHILD_HEADER), m->height, 0, 0, m->width,
                      UI_GROUP_HEADER_HEIGHT);
                Place(Child(hdr->frameId, GM_DECK_ATTRIB_CHILD_LIST), m->height, 0, UI_GROUP_HEADER_HEIGHT, m->width,
                      std::max(m->height - UI_GROUP_HEADER_HEIGHT, 0.0f));
            }
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
