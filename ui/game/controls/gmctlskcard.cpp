/*
 * Shows one skill as a card of child frames and lets the skill be dragged off it. The window
 * procedure keeps an SkCard in the frame's object slot and turns messages into changes of its
 * skill, agent and flags. A new skill rebuilds the statistic children and then refreshes the
 * texts, whereas a change of agent, tag or rank refreshes the texts alone. Skill data comes from
 * the installed skill services, any of whose entries may be null.
 */
#include "ui/game/controls/gmctlskcard.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/controls/gmctlskill.h"
#include "ui/game/controls/gmctlskimage.h"
#include "ui/game/controls/gmctlskstat.h"

const char16_t GM_CTL_SKILL_CARD_FORM_TAG[] = u"GmCtlSkList-Description-Tag";
const char16_t GM_CTL_SKILL_CARD_FORM_NO_TAG[] = u"GmCtlSkList-Description-NoTag";

namespace {

constexpr uint32_t DESCRIPTION_VIEW_STYLES = 0;
constexpr uint32_t DESCRIPTION_STYLES = 0x20000;
constexpr uint32_t NAME_STYLES = 0x80000;
constexpr int32_t NAME_TEXT_STYLE = 8;
constexpr uint32_t TAG_STYLES = 0x88000;
constexpr int32_t TAG_TEXT_STYLE = 2;
constexpr uint32_t CARD_FLAGS = 0x7;

// The card's state, owned by the frame's object slot from create to destroy. Skill 0 means none;
// flags hold the three low bits accepted by the set-flags message.
struct SkCard {
    FrameId frame;
    uint32_t skill;
    uint32_t flags;
    uint32_t agent;
};

// Indexed by child code minus the code of STAT2, so the order follows the codes and not the names:
// code 1 gives SkillStat2 and code 4 gives SkillStat1.
const char16_t* STAT_NAMES[] = {u"SkillStat2", u"SkillStat3", u"SkillStat4", u"SkillStat1"};

// The description child is a scrolling view, and the text control is the page inside it. Gives 0
// while the view does not exist.
FrameId DescriptionText(FrameId card) {
    const FrameId view = FrameGetChild(card, GM_CTL_SKILL_CARD_CHILD_DESCRIPTION);
    return view ? CtlViewGetPage(view) : 0;
}

// Rewrites description, name and tag from the card's current state, so it can be called again
// after any change. Skill 0, a missing stats service or an unknown id shows the placeholder text
// for both name and description. Children are looked up on each call and skipped when absent.
void SkillCardUpdateText(const SkCard& card) {
    const GmCtlSkillServices& s = GmCtlSkillGetServices();
    GmCtlSkillStats st = {};
    const bool known = card.skill && s.stats && s.stats(card.skill, &st);
    const char16_t* description = nullptr;
    // The service returns its text in a temporary buffer, so the pointer is passed on within this
    // call and not kept.
    if (known && s.description)
        description = s.description(card.skill, card.agent);
    if (!description)
        description = TextMakeCoded(GM_CTL_SKILL_CARD_TEXT_NONE);
    if (const FrameId text = DescriptionText(card.frame))
        CtlTextMlSetCodedText(text, description);
    if (const FrameId name = FrameGetChild(card.frame, GM_CTL_SKILL_CARD_CHILD_NAME))
        FrameSendMsg(name, CTLTEXT_MSG_SET_CODED,
                     (uintptr_t)TextMakeCoded(known ? st.nameText : GM_CTL_SKILL_CARD_TEXT_NONE), 0);
    uint32_t tag = 0;
    // Tag A wins when both tag flags are set. With neither, the tag stays 0, which hides the tag
    // child and selects the form without a tag.
    if (card.flags & GM_CTL_SKILL_CARD_FLAG_TAG_A)
        tag = GM_CTL_SKILL_CARD_TEXT_TAG_A;
    else if (card.flags & GM_CTL_SKILL_CARD_FLAG_TAG_B)
        tag = GM_CTL_SKILL_CARD_TEXT_TAG_B;
    const FrameId tagFrame = FrameGetChild(card.frame, GM_CTL_SKILL_CARD_CHILD_TAG);
    if (tagFrame) {
        if (tag)
            FrameSendMsg(tagFrame, CTLTEXT_MSG_SET_CODED, (uintptr_t)TextMakeCoded(tag), 0);
        FrameShow(tagFrame, tag != 0);
    }
    FrameApplyForm(card.frame, tag ? GM_CTL_SKILL_CARD_FORM_TAG : GM_CTL_SKILL_CARD_FORM_NO_TAG);
}

void MakeStat(FrameId card, int32_t code, uint32_t skill, uint32_t type) {
    GmCtlSkStatCreate create = {skill, type};
    FrameCreate(card, 0, code, GmCtlSkStatProc, &create, STAT_NAMES[code - GM_CTL_SKILL_CARD_CHILD_STAT2]);
}

// Switches the card to another skill; the same skill again is a no-op. The new id is stored before
// the texts are refreshed, because SkillCardUpdateText reads it from the card.
void SkillCardSetSkill(SkCard* card, uint32_t skill) {
    if (skill == card->skill)
        return;
    const GmCtlSkillServices& s = GmCtlSkillGetServices();
    GmCtlSkillStats st = {};
    // Ids reach the card from the wire (a hero's skills, an offer): one the
    // table does not hold shows as none.
    if (skill && (!s.stats || !s.stats(skill, &st))) {
        // An unknown id turns into 0. If the card already shows none there is nothing to redo;
        // otherwise the code below clears the old skill's icon, statistics and texts.
        LogMsg(LOG_WARNING, "Skill card: no skill %u", skill);
        skill = 0;
        if (!card->skill)
            return;
    }
    card->skill = skill;
    const FrameId id = card->frame;
    if (const FrameId icon = FrameGetChild(id, GM_CTL_SKILL_CARD_CHILD_ICON)) {
        FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill, 0);
        // No skill and a missing availability service both count as available, so the icon's cover
        // appears just for a skill that the service refuses.
        const bool available = !skill || !s.isAvailable || s.isAvailable(skill);
        FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_4, available ? 0 : 1, 0);
    }
    // Which statistics exist differs from skill to skill, so the old children are destroyed first.
    // Without this a place the new skill does not use would keep the old value, and a used one
    // would get a second child with the same code.
    for (int32_t code : {GM_CTL_SKILL_CARD_CHILD_STAT1, GM_CTL_SKILL_CARD_CHILD_STAT4, GM_CTL_SKILL_CARD_CHILD_STAT3,
                         GM_CTL_SKILL_CARD_CHILD_STAT2})
        if (const FrameId stat = FrameGetChild(id, code))
            FrameDestroy(stat);
    // st was filled by the lookup above, which ran for any nonzero id; for skill 0 it is still
    // zeroed and this block is skipped.
    if (skill) {
        // The table may give a skill both costs: the card has one place for
        // them and shows the energy.
        const auto shown = [&st](uint32_t type) { return GmCtlSkStatShown(st, type); };
        if (shown(GM_CTL_SKILL_STAT_ENERGY) && shown(GM_CTL_SKILL_STAT_ADRENALINE))
            LogMsg(LOG_WARNING, "Skill card: skill %u costs both energy and adrenaline", skill);
        if (shown(GM_CTL_SKILL_STAT_ENERGY))
            MakeStat(id, GM_CTL_SKILL_CARD_CHILD_STAT2, skill, GM_CTL_SKILL_STAT_ENERGY);
        else if (shown(GM_CTL_SKILL_STAT_ADRENALINE))
            MakeStat(id, GM_CTL_SKILL_CARD_CHILD_STAT2, skill, GM_CTL_SKILL_STAT_ADRENALINE);
        if (shown(GM_CTL_SKILL_STAT_ACTIVATION))
            MakeStat(id, GM_CTL_SKILL_CARD_CHILD_STAT3, skill, GM_CTL_SKILL_STAT_ACTIVATION);
        if (shown(GM_CTL_SKILL_STAT_RECHARGE))
            MakeStat(id, GM_CTL_SKILL_CARD_CHILD_STAT4, skill, GM_CTL_SKILL_STAT_RECHARGE);
        // One place for the last: the upkeep, else the sacrifice, else
        // statistic 9.
        if (shown(GM_CTL_SKILL_STAT_UPKEEP)) {
            ASSERTMSG(!shown(GM_CTL_SKILL_STAT_SACRIFICE), "!healthSacrifice");
            MakeStat(id, GM_CTL_SKILL_CARD_CHILD_STAT1, skill, GM_CTL_SKILL_STAT_UPKEEP);
        } else if (shown(GM_CTL_SKILL_STAT_SACRIFICE)) {
            MakeStat(id, GM_CTL_SKILL_CARD_CHILD_STAT1, skill, GM_CTL_SKILL_STAT_SACRIFICE);
        } else if (shown(GM_CTL_SKILL_STAT_9)) {
            MakeStat(id, GM_CTL_SKILL_CARD_CHILD_STAT1, skill, GM_CTL_SKILL_STAT_9);
        }
    }
    SkillCardUpdateText(*card);
    // A long description may have been scrolled down; the new one starts at its top.
    if (const FrameId view = FrameGetChild(id, GM_CTL_SKILL_CARD_CHILD_DESCRIPTION))
        CtlViewSetVertScrollPos(view, 0);
}

// Builds the children, then the form and the first texts. The text refresh is needed here because
// the card starts with skill 0, and setting skill 0 later returns early without writing any text.
// The three UI messages are registered last, when the children they refresh exist.
void SkillCardCreate(SkCard* card) {
    const FrameId id = card->frame;
    const FrameId icon = FrameCreate(id, 0, GM_CTL_SKILL_CARD_CHILD_ICON, GmCtlSkImageProc, nullptr, u"ImgIcon");
    FrameSetMouseFlags(icon, 0, ~0u);
    UiScrollFrameCreate page = {DESCRIPTION_STYLES, CtlTextMlProc, nullptr};
    FrameCreate(id, DESCRIPTION_VIEW_STYLES, GM_CTL_SKILL_CARD_CHILD_DESCRIPTION, UiScrollFrameProc, &page, u"TxtDesc");
    CtlTextCreateParam none = {nullptr};
    const FrameId name = FrameCreate(id, NAME_STYLES, GM_CTL_SKILL_CARD_CHILD_NAME, CtlTextProc, &none, u"TxtName");
    FrameSetTextStyle(name, NAME_TEXT_STYLE);
    const FrameId tag = FrameCreate(id, TAG_STYLES, GM_CTL_SKILL_CARD_CHILD_TAG, CtlTextProc, &none, u"TxtTag");
    FrameSetTextStyle(tag, TAG_TEXT_STYLE);
    FrameShow(tag, 0);
    FrameApplyForm(id, GM_CTL_SKILL_CARD_FORM_NO_TAG);
    SkillCardUpdateText(*card);
    FrameRegisterMsg(id, GM_CTL_SKILL_CARD_UI_ATTRIBUTE);
    FrameRegisterMsg(id, GM_CTL_SKILL_CARD_UI_TITLE);
    FrameRegisterMsg(id, GM_CTL_SKILL_CARD_UI_PREF_FLAG);
}

// Asks the parent for permission and an image size, then starts the drag. The answer starts at 0,
// so a parent that does not respond refuses.
void SkillCardDrag(const SkCard& card) {
    const FrameId id = card.frame;
    uint32_t allowed = 0;
    FrameNotify(id, GM_CTL_SKILL_CARD_NOTIFY_MAY_DRAG, 0, (uintptr_t)&allowed);
    // The parent may destroy the card while it handles the notification, so the copied frame id is
    // checked before card is read again.
    if (!allowed || !FrameIsValid(id) || FrameIsDestroying(id))
        return;
    Coord2f size = {GM_CTL_SKILL_CARD_DRAG_SIDE, GM_CTL_SKILL_CARD_DRAG_SIDE};
    FrameNotify(id, GM_CTL_SKILL_CARD_NOTIFY_DRAG_SIZE, 0, (uintptr_t)&size);
    const GmSkillDrag drag = {card.skill, card.agent, GM_SKILL_DRAG_NO_HOTKEY};
    FrameDragStart(id, 0, 0, GM_SKILL_DRAG_TYPE, &drag, sizeof(drag));
    // The hot spot is the middle of the picture: 28 by 28 for the default side of 56.
    const Coord2f hot = {size.x * 0.5f, size.y * 0.5f};
    if (const FrameId picture = FrameCreateDragFrame(0, GmCtlSkImageProc, nullptr, &size, &hot))
        FrameSendMsg(picture, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, card.skill, 0);
}

// True when an attribute change touches what the card displays: same agent, a skill set, and that
// skill governed by the changed attribute.
bool CardShowsAttribute(const SkCard& card, uint32_t agent, const uint32_t* attribute) {
    GmCtlSkillStats st = {};
    const GmCtlSkillServices& s = GmCtlSkillGetServices();
    return card.skill && attribute && agent == card.agent && s.stats && s.stats(card.skill, &st) &&
           *attribute == st.attribute;
}

}  // namespace

// The frame's param is the address of the slot holding the card pointer; without a frame or slot
// the default procedure answers.
int32_t GmCtlSkCardProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& card = *reinterpret_cast<SkCard**>(hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!card, "!obj");
        card = new SkCard{hdr->frameId, 0, 0, 0};
        SkillCardCreate(card);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // Default handling runs before the delete, so a message that arrives during it still finds
        // the card and passes the assertion below.
        const int32_t result = FrameDefProc(hdr, first, second);
        delete card;
        card = nullptr;
        return result;
    }
    ASSERTMSG(card, "ptr");
    switch (hdr->msgId) {
        case GM_CTL_SKILL_CARD_MSG_SET_AGENT:
            if ((uint32_t)first != card->agent) {
                card->agent = (uint32_t)first;
                SkillCardUpdateText(*card);
            }
            return 0;
        case GM_CTL_SKILL_CARD_MSG_SET_FLAGS: {
            const uint32_t flags = (uint32_t)first & CARD_FLAGS;
            // The XOR limits the work to bits that differ: going from 0x1 to 0x3 leaves 0x2, so
            // the texts are refreshed and the icon is not touched.
            const uint32_t changed = flags ^ card->flags;
            if (!changed)
                return 0;
            card->flags = flags;
            if (changed & GM_CTL_SKILL_CARD_FLAG_DESATURATE)
                if (const FrameId icon = FrameGetChild(hdr->frameId, GM_CTL_SKILL_CARD_CHILD_ICON))
                    FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED,
                                 (flags & GM_CTL_SKILL_CARD_FLAG_DESATURATE) ? 1 : 0, 0);
            if (changed & (GM_CTL_SKILL_CARD_FLAG_TAG_A | GM_CTL_SKILL_CARD_FLAG_TAG_B))
                SkillCardUpdateText(*card);
            return 0;
        }
        case GM_CTL_SKILL_CARD_MSG_SET_SKILL: SkillCardSetSkill(card, (uint32_t)first); return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            if (card->skill && m && m->button == 0) {
                // Returns straight after the drag, since the parent may have destroyed the card
                // during it.
                SkillCardDrag(*card);
                return 0;
            }
            break;
        }
        case GM_CTL_SKILL_CARD_UI_ATTRIBUTE: {
            struct Change {
                uint32_t agent;
                const uint32_t* attribute;
            };
            const auto* change = reinterpret_cast<const Change*>(first);
            if (change && CardShowsAttribute(*card, change->agent, change->attribute))
                SkillCardUpdateText(*card);
            break;
        }
        case GM_CTL_SKILL_CARD_UI_TITLE: {
            GmCtlSkillStats st = {};
            const GmCtlSkillServices& s = GmCtlSkillGetServices();
            // Here first is the title value itself, unlike the attribute message, whose first
            // points to a structure.
            if (card->skill && s.stats && s.stats(card->skill, &st) && (uint32_t)first == st.title)
                SkillCardUpdateText(*card);
            break;
        }
        case GM_CTL_SKILL_CARD_UI_PREF_FLAG:
            if (first && *reinterpret_cast<const uint32_t*>(first) == GM_CTL_SKILL_CARD_PREF_CONCISE)
                SkillCardUpdateText(*card);
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
