/*
 * Runs a skill bar: one bar frame that lays out GM_SKBAR_SLOTS slot frames, each with an image
 * child that draws the skill. The bar passes its agent and mode to the slots; a slot then reads
 * its skill from the service table and pushes the state to its image. UI messages keep that state
 * current afterwards. Clicks and drops do not change a slot's record but ask the services to use,
 * set or move a skill, and the record follows with GM_SKBAR_UI_SLOTS. Every service function may
 * be absent, so each use has a fallback.
 */
#include "ui/game/gmskbar.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "ui/game/controls/gmctlskcard.h"
#include "ui/game/controls/gmctlskimage.h"
#include "ui/game/gmskill.h"
#include "ui/game/gmtipskill.h"

namespace {

// A table without functions stands in until one is set, so s_services can be read without a null
// test.
const GmSkBarServices s_none = {};
const GmSkBarServices* s_services = &s_none;

constexpr uint32_t ART_TEX_OP = 7;
constexpr uint32_t ART_FLAGS = 26;
constexpr uint32_t SLOT_IMAGE_STYLES = 0x2080;
constexpr uint32_t DARKENER_STYLES = 0x80;
constexpr int32_t DARKENER_LAYER = 2;
constexpr uint32_t MIRROR_X = 1;
constexpr uint32_t MIRROR_Y = 2;
// The bar's own: the mode is its record's, reached from GmSkBarSetMode.
constexpr uint32_t BAR_MSG_SET_MODE = 172;

// The archive's panel art stands for the locked bar, the dialog body's for
// the bar that may be edited; one piece serves both directions.
const GmSkBarModeRow MODES[MODE_TYPES][MODE_EDGES] = {
    {
        {GM_SKBAR_ART_LOCKED, {16, 11, 16, 7}, 0, 10, 3, {0, 18}},
        {GM_SKBAR_ART_LOCKED, {11, 16, 7, 16}, 0, 12, 10, {18, 0}},
        {GM_SKBAR_ART_LOCKED, {7, 16, 11, 16}, MIRROR_X, 10, 12, {-18, 0}},
        {GM_SKBAR_ART_LOCKED, {16, 7, 16, 11}, MIRROR_Y, 3, 10, {0, -18}},
    },
    {
        {GM_SKBAR_ART_UNLOCKED, {16, 11, 16, 7}, 0, 10, 3, {0, 18}},
        {GM_SKBAR_ART_UNLOCKED, {11, 16, 7, 16}, 0, 12, 10, {18, 0}},
        {GM_SKBAR_ART_UNLOCKED, {7, 16, 11, 16}, MIRROR_X, 10, 12, {-18, 0}},
        {GM_SKBAR_ART_UNLOCKED, {16, 7, 16, 11}, MIRROR_Y, 3, 10, {0, -18}},
    },
};

// State of one bar frame, made at create and freed at destroy.
struct SkBar {
    FrameId frame;
    uint32_t agent;
    // Starts at MODE_EDGES, and the type below at MODE_TYPES. Both are out of range and mean "not
    // set", so the first mode sent counts as a change, and painting waits for it.
    uint32_t modeEdge;
    uint32_t modeType;
};

// State of one slot frame. The skill and copy are a local copy of what the services report,
// renewed when the agent changes or the bar's slots do.
struct SkSlot {
    FrameId frame;
    uint32_t agent;
    uint32_t hotkey;
    // True while the slot is meant to have its darkener child, so that the child is made and
    // destroyed only when this changes.
    bool darkened;
    uint32_t skill;
    // Tells equal skills on one bar apart. Pending, active and recharge messages name a skill and
    // its copy rather than a slot.
    uint32_t copy;
    uint32_t modeEdge;
    uint32_t modeType;
};

const GmSkBarServices& S() {
    return *s_services;
}

// Calls a service function if the table has it and gives the fallback otherwise. The fallback also
// fixes the result type, hence the unsigned zeros at the calls.
template <typename R, typename... A, typename... P>
R Ask(R (*fn)(A...), R otherwise, P... args) {
    return fn ? fn(args...) : otherwise;
}

// True for map kind 1 only; without a map service the answer is false.
bool GameMap() {
    return Ask(S().mapKind, 0u) == 1;
}

// Empties the row before the lookup, so skill 0 or a missing service does not leave an earlier
// skill's values behind.
bool Row(uint32_t skill, GmSkBarRow* out) {
    *out = {};
    return skill && S().row && S().row(skill, out);
}

FrameId Image(const SkSlot& slot) {
    return FrameGetChild(slot.frame, GM_SKBAR_SLOT_CHILD_IMAGE);
}

// Does nothing when the image child is missing. Several callers pass the address of a local
// variable, so the image must read it during the call.
void ToImage(const SkSlot& slot, uint32_t msg, uintptr_t first) {
    if (const FrameId image = Image(slot))
        FrameSendMsg(image, msg, first, 0);
}

// The character client's skill and copy of the slot; 0, 0 without one.
void ReadSlot(const SkSlot& slot, uint32_t* skill, uint32_t* copy) {
    *skill = *copy = 0;
    // Clears both again when the lookup fails, in case the service has written one of them by
    // then.
    if (!slot.agent || !S().barSkill || !S().barSkill(slot.agent, slot.hotkey, skill, copy))
        *skill = *copy = 0;
}

// Places the tip according to the bar's mode. It does nothing while the mode is unset, which is
// the case when SlotCreate first calls it.
void SlotUpdateTipPos(const SkSlot& slot) {
    if (slot.modeEdge >= MODE_EDGES || slot.modeType >= MODE_TYPES)
        return;
    const GmSkBarModeRow& row = MODES[slot.modeType][slot.modeEdge];
    const Coord2f offset = {row.tipOffset[0], row.tipOffset[1]};
    FrameSetTipPos(slot.frame, row.tipAnchor, row.tipAlign, &offset);
}

// Sets the skill tip, or removes it for an empty slot, a slot without an agent or a user who has
// turned tips off. SKILL_SLOT_STYLE_ALWAYS_TIP overrides the preference but not the other two.
void SlotUpdateTip(const SkSlot& slot, uint32_t styles) {
    if (!slot.skill || !slot.agent ||
        (!(styles & SKILL_SLOT_STYLE_ALWAYS_TIP) && Ask(S().prefFlag, false, GM_SKBAR_PREF_NO_TIPS))) {
        if (S().setTip)
            S().setTip(slot.frame, nullptr);
        return;
    }
    // Heroes alone get a hint line, and which one depends on whether the skill is disabled for
    // them.
    uint32_t flags = 0;
    if (Ask(S().isHero, false, slot.agent))
        flags = Ask(S().isDisabled, false, slot.agent, slot.hotkey) ? TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT
                                                                    : TipSkillMsgCreate::FLAG_SHOW_HERO_HINT;
    const TipSkillMsgCreate create = {slot.skill, flags, GM_TIP_SKILL_POWER_AGENT, slot.agent, 0};
    if (S().setTip)
        S().setTip(slot.frame, &create);
}

// Sends the agent's adrenaline and the amount the skill needs, taken from the low 16 bits of the
// row's field. Outside a game map, or without a skill, it sends null instead of a pair.
void SlotUpdateAdrenaline(const SkSlot& slot) {
    GmSkBarRow row;
    if (slot.skill && slot.agent && GameMap() && Row(slot.skill, &row)) {
        const uint32_t pair[2] = {Ask(S().adrenaline, 0u, slot.agent, slot.hotkey), row.adrenaline & 0xFFFF};
        ToImage(slot, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, (uintptr_t)pair);
    } else {
        ToImage(slot, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, 0);
    }
}

// Fills in the remaining and the total recharge in seconds; two zeros mean ready. With 2500 ms
// left and a row recharge of 10 the pair is 2.5 and 10.
void SlotRecharge(const SkSlot& slot, float pair[2]) {
    pair[0] = pair[1] = 0;
    if (!slot.skill || !slot.agent)
        return;
    const uint32_t ms = Ask(S().rechargeMs, 0u, slot.agent, slot.hotkey);
    if (!ms)
        return;
    // The special value has to be caught before the division, which would turn it into an ordinary
    // long time.
    if (ms == GM_SKBAR_RECHARGE_NEVER) {
        pair[0] = pair[1] = INFINITY;
        return;
    }
    pair[0] = pair[1] = (float)ms / 1000.0f;
    GmSkBarRow row;
    // The total is never less than what remains: 2.5 seconds left with a row recharge of 2 gives
    // 2.5 for both. Without a usable row the total equals the remaining time.
    if (Row(slot.skill, &row) && row.recharge != GM_SKBAR_RECHARGE_NEVER)
        pair[1] = std::max(pair[0], (float)row.recharge);
}

// Sends the image the slot's complete state, so nothing of the previous skill or agent stays
// visible. It reads the slot's record, which the caller must have updated first.
void SlotRefresh(const SkSlot& slot, uint32_t styles) {
    const bool held = slot.skill && slot.agent;
    ToImage(slot, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, slot.skill);
    SlotUpdateAdrenaline(slot);
    // An empty slot or one without an agent turns these overlays off without asking the services.
    auto state = [&](bool (*fn)(uint32_t, uint32_t)) { return held && Ask(fn, false, slot.agent, slot.hotkey); };
    ToImage(slot, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_0, state(S().isDisabled));
    ToImage(slot, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_9, state(S().isPending));
    ToImage(slot, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_10, state(S().isToggled));
    float pair[2];
    SlotRecharge(slot, pair);
    ToImage(slot, GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK, (uintptr_t)pair);
    ToImage(slot, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_4, !GmSkillIsAvailable(slot.skill));
    ToImage(slot, GM_CTL_SKILL_IMAGE_MSG_SET_IDLE, (styles & SKILL_SLOT_STYLE_USABLE) && slot.skill && GameMap());
    SlotUpdateTip(slot, styles);
}

// Labels a usable slot of the controlled agent with its key, and clears the label in any other
// slot.
void SlotUpdateKeyLabel(const SkSlot& slot, uint32_t styles) {
    uint32_t key = SKILL_IMAGE_KEY_NONE;
    if ((styles & SKILL_SLOT_STYLE_USABLE) && slot.agent && slot.agent == Ask(S().controlledAgent, 0u)) {
        uint32_t table[FRAME_KEYS];
        FrameGetKeyRemapTable(FRAME_KEYS, table);
        // The table maps a key to its action, so it has to be searched backwards. For hotkey 2
        // that is the entry equal to GM_SKBAR_KEY_ACTION_FIRST + 2, and the lowest key wins if
        // several have it.
        for (uint32_t i = 0; i < FRAME_KEYS; ++i) {
            if (table[i] == GM_SKBAR_KEY_ACTION_FIRST + slot.hotkey) {
                key = i;
                break;
            }
        }
    }
    ToImage(slot, GM_CTL_SKILL_IMAGE_MSG_SET_KEY, key);
}

// Paints one solid rectangle over the slot, and only in the pass for the lowest layer bit.
int32_t DarkenerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_PAINT) {
        const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
        if (paint && (paint->layers & 1))
            FrameAddContentSolid(hdr->frameId, &paint->client, GM_SKBAR_DARKENER_COLOR, 0, 0, nullptr);
    }
    return FrameDefProc(hdr, first, second);
}

// Darkens a deck builder slot while some agent's deck is open, whichever agent that is. It acts on
// a change only; otherwise a repeated message would make a second darkener or destroy one that is
// not there, as the assertions check.
void SlotUpdateDarkener(SkSlot* slot, uint32_t styles, uint32_t deckAgent) {
    const bool on = (styles & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON) && deckAgent;
    if (on == slot->darkened)
        return;
    slot->darkened = on;
    ToImage(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, on);
    const FrameId darkener = FrameGetChild(slot->frame, GM_SKBAR_SLOT_CHILD_DARKENER);
    if (on) {
        ASSERTMSG(!darkener, "!darkenerFrameId");
        const FrameId made =
            FrameCreate(slot->frame, DARKENER_STYLES, GM_SKBAR_SLOT_CHILD_DARKENER, DarkenerProc, nullptr, nullptr);
        if (made) {
            // With all its mouse flags cleared the darkener does not take the mouse from the slot
            // beneath it.
            FrameSetMouseFlags(made, 0, ~0u);
            FrameSetLayer(made, DARKENER_LAYER);
        }
    } else {
        ASSERTMSG(darkener, "darkenerFrameId");
        FrameDestroy(darkener);
    }
}

// A listener writes its agent through the address sent with the broadcast. The result stays 0 if
// none answers.
uint32_t DeckBuilderAgent() {
    uint32_t agent = 0;
    FrameBroadcastMsg(GM_SKBAR_UI_DECK_AGENT_QUERY, (uintptr_t)&agent, 0);
    return agent;
}

// The agent is stored first because ReadSlot looks it up, and the skill is read before SlotRefresh
// shows it. The darkener is brought up to date by asking, since a slot set up later may have
// missed the deck message.
void SlotSetAgent(SkSlot* slot, uint32_t styles, uint32_t agent) {
    if (agent == slot->agent)
        return;
    slot->agent = agent;
    ToImage(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, agent);
    ReadSlot(*slot, &slot->skill, &slot->copy);
    SlotRefresh(*slot, styles);
    SlotUpdateKeyLabel(*slot, styles);
    SlotUpdateDarkener(slot, styles, DeckBuilderAgent());
}

// Begins a drag that carries the skill, its agent and the slot it came from, so a drop can tell a
// move within the bar from a skill taken out of a list.
void SlotStartDrag(const SkSlot& slot) {
    if (!slot.skill)
        return;
    const GmSkillDrag drag = {slot.skill, slot.agent, slot.hotkey};
    FrameDragStart(slot.frame, 0, 0, GM_SKILL_DRAG_TYPE, &drag, sizeof(drag));
    Coord2f size = {0, 0};
    FrameGetLayout(Image(slot), nullptr, &size, nullptr, nullptr);
    // The picture is held at its centre: an image of 64 by 64 gives the point 32, 32.
    const Coord2f hot = {size.x * 0.5f, size.y * 0.5f};
    if (const FrameId picture = FrameCreateDragFrame(0, GmCtlSkImageProc, nullptr, &size, &hot))
        FrameSendMsg(picture, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, slot.skill, 0);
}

// Tries the meanings of a click in a fixed order, and the first that fits ends it: a hero's skill
// while actions are suppressed, the chat link key, the deck builder, use of the skill in a game
// map, and last a drag.
void SlotClick(const SkSlot& slot, uint32_t styles) {
    if (Ask(S().isHero, false, slot.agent) && slot.skill) {
        // Listeners set this through its address. It stays 0 when none objects, and the click then
        // goes on to its other meanings.
        uint32_t suppressed = 0;
        FrameBroadcastMsg(GM_SKBAR_UI_ACTIONS_SUPPRESSED, (uintptr_t)&suppressed, 0);
        if (suppressed) {
            if (S().useSkill)
                S().useSkill(slot.agent, slot.hotkey);
            return;
        }
    }
    if (Ask(S().chatLinkKeyDown, false) && Ask(S().mapKind, 0u) == 0) {
        if (S().ping && slot.agent)
            S().ping(GM_SKBAR_PING_KIND, slot.agent);
        return;
    }
    if (styles & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON) {
        FrameBroadcastMsg(GM_SKBAR_UI_OPEN_DECK_BUILDER, slot.agent, 0);
        return;
    }
    // An empty usable slot has nothing to use or to drag.
    if ((styles & SKILL_SLOT_STYLE_USABLE) && !slot.skill)
        return;
    // In a game map a click on a usable slot does not start a drag. Hero skills are toggled off or
    // used on the selected target, the controlled agent's go through its hotkey, and those of any
    // other agent do nothing.
    if ((styles & SKILL_SLOT_STYLE_USABLE) && GameMap()) {
        if (Ask(S().isHero, false, slot.agent)) {
            if (Ask(S().isToggled, false, slot.agent, slot.hotkey)) {
                if (S().toggleSkill)
                    S().toggleSkill(slot.agent, slot.hotkey);
            } else if (S().useOnTarget) {
                S().useOnTarget(slot.agent, slot.hotkey, Ask(S().selectedAgent, 0u));
            }
        } else if (slot.agent && slot.agent == Ask(S().controlledAgent, 0u)) {
            GmSkillUseHotkey(slot.agent, slot.hotkey);
        }
        return;
    }
    SlotStartDrag(slot);
}

// Gives null for a drag of another type or without data, so callers need only this one test.
const GmSkillDrag* SkillPayload(const FrameDragTargetMsg* m) {
    return m && m->type == GM_SKILL_DRAG_TYPE && m->data ? static_cast<const GmSkillDrag*>(m->data) : nullptr;
}

// Takes a different skill of the same agent. In a game map the skill must also come from a slot of
// the bar, so skills can be moved there but not added.
bool SlotAccepts(const SkSlot& slot, const GmSkillDrag& drag) {
    return slot.agent && drag.agent == slot.agent && drag.skill != slot.skill &&
           (!GameMap() || drag.hotkey < GM_SKBAR_SLOTS);
}

// How many copies of the skill the agent's bar may hold; 0 refuses it.
uint32_t AllowedCopies(uint32_t agent, uint32_t skill, const GmSkBarRow& row) {
    if (agent == Ask(S().controlledAgent, 0u)) {
        const uint32_t map = Ask(S().mapId, 0u);
        const uint32_t seed = Ask(S().prefValue, 0u, GM_SKILL_PREF_SEALED_SEED);
        const bool elite = row.flags & GM_SKBAR_FLAG_ELITE;
        // A sealed deck holds a skill under its own profession or under profession 0, so both are
        // tried. If neither has it, the tests below still decide.
        if (seed && Ask(S().variantMapA, false, map) &&
            (Ask(S().sealedDeckHas, false, skill, seed, row.profession, elite) ||
             Ask(S().sealedDeckHas, false, skill, seed, 0u, elite)))
            return 1;
        if (Ask(S().variantMapB, false, map))
            return 1;
        // For the player outside the variant maps the limit is the number of copies owned, and it
        // is 0 without the service.
        return Ask(S().skillCopies, 0u, skill);
    }
    // A hero may hold one copy of each unlocked skill.
    if (Ask(S().isHero, false, agent)) {
        if (Ask(S().heroUnlocked, false, skill))
            return 1;
        LogMsg(LOG_WARNING, "Skill bar: skill %u is not unlocked for heroes", skill);
        return 0;
    }
    LogMsg(LOG_WARNING, "Skill bar: agent %u is neither the player nor a hero", agent);
    return 0;
}

// Asks the service for the change; the slots show it once GM_SKBAR_UI_SLOTS arrives. Skill 0
// empties a slot.
void SetSkill(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy) {
    if (S().setSkill)
        S().setSkill(agent, slot, skill, copy);
}

// Puts a skill from outside the bar into this slot. It replaces the skill by the one it stands
// for, checks how many copies are allowed, finds an unused copy number or moves the skill from
// another slot, and clears the slots that conflict.
void SlotPlaceSkill(const SkSlot& slot, uint32_t source) {
    GmSkBarRow row;
    if (!Row(source, &row)) {
        LogMsg(LOG_WARNING, "Skill bar: no skill %u to place", source);
        return;
    }
    // The linked skill takes over together with its row, because the copy check below needs the
    // profession and flags of the skill that is really placed.
    if (row.linked != GM_SKBAR_NO_SKILL && (row.flags & GM_SKBAR_FLAG_LINKED)) {
        GmSkBarRow linked;
        if (!Row(row.linked, &linked)) {
            LogMsg(LOG_WARNING, "Skill bar: skill %u links to no skill %u", source, row.linked);
            return;
        }
        source = row.linked;
        row = linked;
    }
    if (source == GM_SKBAR_SKILL_SHOWN_AS_FROM && Row(GM_SKBAR_SKILL_SHOWN_AS_TO, &row))
        source = GM_SKBAR_SKILL_SHOWN_AS_TO;
    // SlotAccepts compared the id as it was dragged. After the replacements it may turn out to be
    // the skill this slot already has.
    if (source == slot.skill)
        return;
    const uint32_t allowed = AllowedCopies(slot.agent, source, row);
    if (!allowed)
        return;
    uint32_t bar[GM_SKBAR_SLOTS] = {};
    uint32_t placed[GM_SKBAR_SLOTS];
    uint32_t placedCount = 0;
    uint32_t copyZero = GM_SKBAR_SLOTS;
    // Reads the whole bar for the conflict test and notes each copy of the skill. Counting down
    // leaves copyZero at the lowest slot that holds copy 0.
    for (uint32_t i = GM_SKBAR_SLOTS; i-- > 0;) {
        uint32_t copy = 0;
        if (!S().barSkill || !S().barSkill(slot.agent, i, &bar[i], &copy))
            bar[i] = copy = 0;
        if (bar[i] == source) {
            placed[placedCount++] = copy;
            if (!copy)
                copyZero = i;
        }
    }
    // Finds the lowest copy number not on the bar: with copies 0 and 2 placed it is 1. The search
    // ends because the list has at most GM_SKBAR_SLOTS entries.
    uint32_t freeCopy = 0;
    while (std::find(placed, placed + placedCount, freeCopy) != placed + placedCount)
        ++freeCopy;
    // All allowed copies are in use, so copy 0 moves here. With one copy allowed and held in slot
    // 5, the free number is 1, slot 5 is emptied and this slot gets copy 0. As at least one copy
    // is allowed, copy 0 must be on the bar, which the assertion states.
    if (freeCopy >= allowed) {
        ASSERTMSG(copyZero != GM_SKBAR_SLOTS, "CHAR_SKILL_HOTKEYS != hotKeyOfCopyZero");
        SetSkill(slot.agent, copyZero, 0, 0);
        SetSkill(slot.agent, slot.hotkey, source, 0);
        return;
    }
    // Each set bit names a slot that must be emptied before the skill can go in: a mask of 5 means
    // slots 0 and 2.
    const uint32_t mask = Ask(S().conflicts, 0u, source, slot.hotkey, (const uint32_t*)bar);
    for (uint32_t i = 0; i < GM_SKBAR_SLOTS; ++i) {
        if (!(mask & (1u << i)) || !bar[i])
            continue;
        const uint32_t removed = bar[i];
        GmSkBarRow removedRow;
        const bool known = Row(removed, &removedRow);
        SetSkill(slot.agent, i, 0, 0);
        // The user is told only of skills removed under the limit of three per bar; other
        // conflicts are cleared without a message.
        if (known && (removedRow.flags & GM_SKBAR_FLAG_THREE_PER_BAR) && S().chatText) {
            TArray<char16_t> name;
            TextMakeCodedInArray(&name, removedRow.nameText);
            S().chatText(GM_SKBAR_CHAT_CHANNEL,
                         TextMakeCodedV(GM_SKBAR_TEXT_REMOVED, TEXT_PARAM_NUM1, GM_SKBAR_THREE_PER_BAR,
                                        TEXT_PARAM_CODED1, name.Ptr(), TEXT_PARAM_END));
        }
    }
    SetSkill(slot.agent, slot.hotkey, source, freeCopy);
}

void SlotDrop(const SkSlot& slot, const GmSkillDrag& drag) {
    // The payload's ids may have come from a server through a list: the
    // checks refuse rather than stop the program.
    if (!slot.agent || !drag.skill || drag.agent != slot.agent || drag.hotkey > GM_SKBAR_SLOTS) {
        LogMsg(LOG_WARNING, "Skill bar: drop of skill %u for agent %u from slot %u refused", drag.skill, drag.agent,
               drag.hotkey);
        return;
    }
    if (!SlotAccepts(slot, drag))
        return;
    // A drag that came from no slot places a new skill; one with a slot number is a move within
    // the bar.
    if (drag.hotkey == GM_SKILL_DRAG_NO_HOTKEY) {
        SlotPlaceSkill(slot, drag.skill);
        return;
    }
    // The source slot is read again, as its skill may have been replaced during the drag. The move
    // is made only if it still holds the dragged skill.
    uint32_t skill = 0, copy = 0;
    if (S().barSkill && S().barSkill(slot.agent, drag.hotkey, &skill, &copy) && skill == drag.skill &&
        S().moveSkill)
        S().moveSkill(slot.agent, drag.hotkey, slot.hotkey);
}

// The UI messages' records start with the agent; only the slot's own
// agent's count.
bool ForSlot(const SkSlot& slot, uintptr_t first) {
    return first && slot.agent && reinterpret_cast<const uint32_t*>(first)[0] == slot.agent;
}

// Makes the image before anything is sent to it, as ToImage drops messages for a missing child.
// There is no agent yet, so the first refresh shows an empty slot.
void SlotCreate(SkSlot* slot, uint32_t styles) {
    const FrameId id = slot->frame;
    const FrameId image = FrameCreate(id, SLOT_IMAGE_STYLES, GM_SKBAR_SLOT_CHILD_IMAGE, GmCtlSkImageProc, nullptr,
                                      nullptr);
    if (image) {
        // Clearing the image's mouse flags leaves clicks, hovering and drops to the slot itself.
        FrameSetMouseFlags(image, 0, ~0u);
        FrameSetLayer(image, 0);
    }
    SlotRefresh(*slot, styles);
    SlotUpdateTipPos(*slot);
    SlotUpdateKeyLabel(*slot, styles);
    FrameSetMouseFlags(id, FRAME_MOUSE_DROP, 0);
    FrameRegisterMsg(id, FRAME_MSG_KEY_REMAP_CHANGED);
    // Registered for this style alone, because the handler asserts that the slot has it.
    if (styles & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON)
        FrameRegisterMsg(id, FRAME_MSG_HOVER_CHANGED);
    for (uint32_t msg : {GM_SKBAR_UI_ADRENALINE_GAIN, GM_SKBAR_UI_ADRENALINE, GM_SKBAR_UI_DISABLED, GM_SKBAR_UI_PENDING,
                         GM_SKBAR_UI_ACTIVE, GM_SKBAR_UI_RECHARGE, GM_SKBAR_UI_SLOTS, GM_SKBAR_UI_PREF_FLAG,
                         GM_SKBAR_UI_DECK_AGENT, GM_SKBAR_UI_HINT_TARGET})
        FrameRegisterMsg(id, msg);
}

// A UI message for a slot; true when handled.
bool SlotUiMsg(SkSlot* slot, uint32_t styles, uint32_t msg, uintptr_t first) {
    // A known message counts as handled even when it concerns another agent, so it does not go on
    // to the default procedure. Null or foreign records are turned away by ForSlot before any word
    // is read.
    const auto* words = reinterpret_cast<const uint32_t*>(first);
    switch (msg) {
        case GM_SKBAR_UI_ADRENALINE_GAIN: {
            struct Gain {
                uint32_t agent;
                float seconds;
            };
            if (ForSlot(*slot, first))
                ToImage(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER,
                        (uintptr_t)&reinterpret_cast<const Gain*>(first)->seconds);
            return true;
        }
        case GM_SKBAR_UI_ADRENALINE:
            if (ForSlot(*slot, first))
                SlotUpdateAdrenaline(*slot);
            return true;
        case GM_SKBAR_UI_DISABLED:
            // This record names the slot by its hotkey, with the new state in the third word. The
            // tip is renewed too, as its hero hint depends on that state.
            if (ForSlot(*slot, first) && words[1] == slot->hotkey) {
                ToImage(*slot, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_0, words[2] != 0);
                SlotUpdateTip(*slot, styles);
            }
            return true;
        case GM_SKBAR_UI_PENDING:
        case GM_SKBAR_UI_ACTIVE:
            // Skill and copy must both match, or two slots with the same skill would light up
            // together.
            if (ForSlot(*slot, first) && slot->skill && words[1] == slot->skill && words[2] == slot->copy)
                ToImage(*slot,
                        msg == GM_SKBAR_UI_PENDING ? GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_9
                                                   : GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_10,
                        words[3] != 0);
            return true;
        case GM_SKBAR_UI_RECHARGE: {
            const auto* notice = reinterpret_cast<const GmSkBarRechargeNotice*>(first);
            if (ForSlot(*slot, first) && slot->skill && notice->skill == slot->skill && notice->copy == slot->copy) {
                const float pair[2] = {notice->remaining, notice->total};
                ToImage(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK, (uintptr_t)pair);
            }
            return true;
        }
        case GM_SKBAR_UI_SLOTS:
            if (ForSlot(*slot, first)) {
                uint32_t skill, copy;
                ReadSlot(*slot, &skill, &copy);
                // Must be tested before the record is overwritten. The effect plays for a new
                // skill in a game map, and not when the slot is emptied or keeps its skill.
                if (skill && skill != slot->skill && GameMap())
                    ToImage(*slot, GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE, 0);
                slot->skill = skill;
                slot->copy = copy;
                SlotRefresh(*slot, styles);
            }
            return true;
        case GM_SKBAR_UI_PREF_FLAG:
            if (words && words[0] == GM_SKBAR_PREF_NO_TIPS)
                SlotUpdateTip(*slot, styles);
            return true;
        // The first argument is the agent itself here, not the address of a record.
        case GM_SKBAR_UI_DECK_AGENT: SlotUpdateDarkener(slot, styles, (uint32_t)first); return true;
        case GM_SKBAR_UI_HINT_TARGET:
            // The first argument is a plain number: GM_SKBAR_HINT_FIRST + 3 means the slot with
            // hotkey 3, and only on the controlled agent's bar.
            if (first == GM_SKBAR_HINT_FIRST + slot->hotkey && slot->agent &&
                slot->agent == Ask(S().controlledAgent, 0u))
                ToImage(*slot, GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE, 0);
            return true;
        default: return false;
    }
}

// Draws the background frame around the slots, and nothing while the mode is unset.
void BarPaint(const SkBar& bar, uint32_t styles, const FramePaintMsg* paint) {
    if (!(styles & SKILL_BAR_STYLE_BACKGROUND) || !paint || !(paint->layers & 1) || bar.modeEdge >= MODE_EDGES ||
        bar.modeType >= MODE_TYPES)
        return;
    const GmSkBarModeRow& row = MODES[bar.modeType][bar.modeEdge];
    // The margins push the rectangle outwards past the client area. For edge 0 a client area from
    // 0, 0 to 400, 50 becomes -16, -11 to 416, 57.
    FrameRect rect = {paint->client.x0 - row.margins[0], paint->client.y0 - row.margins[1],
                      paint->client.x1 + row.margins[2], paint->client.y1 + row.margins[3]};
    // Swapping two opposite sides flips the art, so one piece serves both the left and right or
    // both the top and bottom edges.
    if (row.mirror == MIRROR_X)
        std::swap(rect.x0, rect.x1);
    if (row.mirror == MIRROR_Y)
        std::swap(rect.y0, rect.y1);
    char16_t name[3];
    FileIdToName(row.art, name);
    const Coord2f dims = {GM_SKBAR_ART_SIDE, GM_SKBAR_ART_SIDE};
    FrameAddContentArtFrameThirds(bar.frame, &rect, name, &dims, ART_TEX_OP, ART_FLAGS, 0, nullptr);
}

// Fills rows from the left, with slot 0 in the last row by height and later rows above it. With 4
// columns, a cell of 50 and a height of 100, slot 0 lies at 0, 50 and slot 5 at 50, 0.
void BarArrange(FrameId bar, uint32_t styles, float width, float height) {
    const GmSkBarGrid grid = GmSkBarComputeGrid(width, height, styles);
    const Coord2f size = {grid.cell, grid.cell};
    for (uint32_t i = 0; i < GM_SKBAR_SLOTS; ++i) {
        const FrameId slot = FrameGetChild(bar, (int32_t)i);
        if (!slot)
            continue;
        const Coord2f at = {(float)(i % grid.columns) * grid.cell,
                            height - grid.cell - (float)(i / grid.columns) * grid.cell};
        FrameSetPosition(slot, &at, &size);
    }
}

}  // namespace

// Keeps the address and makes no copy, so the table must outlive its use. Null goes back to the
// empty table.
void GmSkBarSetServices(const GmSkBarServices* services) {
    s_services = services ? services : &s_none;
}

const GmSkBarServices& GmSkBarGetServices() {
    return *s_services;
}

const GmSkBarModeRow& GmSkBarModeInfo(uint32_t modeType, uint32_t modeEdge) {
    ASSERTMSG(modeType < MODE_TYPES, "m_modeType < MODE_TYPES");
    ASSERTMSG(modeEdge < MODE_EDGES, "m_modeEdge < MODE_EDGES");
    return MODES[modeType][modeEdge];
}

// Chooses the columns, rows and square cell size for a given area; layout and measuring both use
// it and so agree. A height that is zero, negative or not a number gives a cell of 0, which also
// keeps the division below from failing.
GmSkBarGrid GmSkBarComputeGrid(float width, float height, uint32_t styles) {
    if (!(height > 0))
        return {GM_SKBAR_SLOTS, 1, 0};
    if (styles & SKILL_BAR_STYLE_SINGLE_ROW)
        return {GM_SKBAR_SLOTS, 1, std::min(height, width / (float)GM_SKBAR_SLOTS)};
    const float aspect = width / height;
    uint32_t best = 1;
    float bestDistance = INFINITY;
    // A grid of square cells has the aspect columns / rows, which equals columns squared / slots.
    // With 8 slots these are 0.125, 0.5, 2 and 8, so an area of 400 by 100, aspect 4, takes 4
    // columns, 2 rows and a cell of 50. On a tie the smaller number of columns stays.
    for (uint32_t columns : {1u, 2u, 4u, 8u}) {
        const float distance = std::fabs((float)(columns * columns) / (float)GM_SKBAR_SLOTS - aspect);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = columns;
        }
    }
    const uint32_t rows = GM_SKBAR_SLOTS / best;
    return {best, rows, std::min(height / (float)rows, width / (float)best)};
}

// An upright bar gets edge 1 or 2 by the side its centre lies on, and a flat or square bar gets 0
// or 3. A bar of 400 by 50 at y 500 in a parent 600 high has its centre at 525, past 300, and gets
// 3.
uint32_t GmSkBarChooseEdge(float x, float y, float width, float height, float parentWidth, float parentHeight) {
    if (width < height)
        return x + width / 2 <= parentWidth / 2 ? 1 : 2;
    return y + height / 2 <= parentHeight / 2 ? 0 : 3;
}

// The mode is a local variable, so the bar has to copy it while it handles the message, which it
// does.
void GmSkBarSetMode(FrameId barFrame, uint32_t modeEdge, uint32_t modeType) {
    ASSERTMSG(modeEdge < MODE_EDGES, "msg.modeEdge < MODE_EDGES");
    ASSERTMSG(modeType < MODE_TYPES, "msg.modeType < MODE_TYPES");
    const GmSkBarMode mode = {modeEdge, modeType};
    FrameSendMsg(barFrame, BAR_MSG_SET_MODE, (uintptr_t)&mode, 0);
}

int32_t GmSkBarProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& bar = *reinterpret_cast<SkBar**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!bar, "!obj");
        // The record must be in place before the slots are made and the first mode is sent.
        bar = new SkBar{id, 0, MODE_EDGES, MODE_TYPES};
        const int32_t result = FrameDefProc(hdr, first, second);
        // The index serves twice: as the child code, by which the bar finds its slots later, and
        // as the create parameter, from which a slot learns its hotkey.
        for (uint32_t i = 0; i < GM_SKBAR_SLOTS; ++i)
            FrameCreate(id, hdr->styles & SKILL_SLOT_STYLES, (int32_t)i, GmSkBarSlotProc, (void*)(uintptr_t)i,
                        nullptr);
        // Comes after the slots, since the mode message is passed on to the children that exist by
        // then.
        GmSkBarSetMode(id, 0, GameMap() ? MODE_TYPE_LOCKED : MODE_TYPE_UNLOCKED);
        return result;
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        const int32_t result = FrameDefProc(hdr, first, second);
        delete bar;
        bar = nullptr;
        return result;
    }
    ASSERTMSG(bar, "ptr");
    switch (hdr->msgId) {
        case BAR_MSG_SET_MODE: {
            const auto* mode = reinterpret_cast<const GmSkBarMode*>(first);
            // Placement may ask for the same mode again and again; only a real change is sent on
            // and painted.
            if (mode->modeEdge == bar->modeEdge && mode->modeType == bar->modeType)
                return 0;
            bar->modeEdge = mode->modeEdge;
            bar->modeType = mode->modeType;
            for (uint32_t i = 0; i < GM_SKBAR_SLOTS; ++i)
                if (const FrameId slot = FrameGetChild(id, (int32_t)i))
                    FrameSendMsg(slot, GM_SKBAR_SLOT_MSG_SET_MODE, first, 0);
            FrameInvalidateContent(id);
            return 0;
        }
        case FRAME_MSG_PAINT: BarPaint(*bar, hdr->styles, reinterpret_cast<const FramePaintMsg*>(first)); break;
        case FRAME_MSG_PLACED: {
            const auto* m = reinterpret_cast<const FramePlacedMsg*>(first);
            if (m) {
                const uint32_t edge = GmSkBarChooseEdge(m->x, m->y, m->width, m->height, m->parentWidth,
                                                        m->parentHeight);
                // Moving the bar changes its edge and keeps its type. Until a type is set this is
                // skipped, as GmSkBarSetMode asserts a valid one.
                if (edge != bar->modeEdge && bar->modeType < MODE_TYPES)
                    GmSkBarSetMode(id, edge, bar->modeType);
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (m)
                BarArrange(id, hdr->styles, m->width, m->height);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (m && m->size) {
                // Asks for the space the cells really fill, which can be less than offered: 400 by
                // 120 with 4 columns and 2 rows of 50 gives 400 by 100.
                const GmSkBarGrid grid = GmSkBarComputeGrid(m->width, m->height, hdr->styles);
                *m->size = {(float)grid.columns * grid.cell, (float)grid.rows * grid.cell};
                return 0;
            }
            break;
        }
        case GM_SKBAR_MSG_GET_ICON_SIZE: {
            auto* out = reinterpret_cast<Coord2f*>(first);
            ASSERTMSG(out, "iconDims");
            *out = {0, 0};
            // Slot 0 speaks for all of them, because BarArrange gives each the same size.
            FrameGetLayout(FrameGetChild(id, 0), nullptr, out, nullptr, nullptr);
            return 0;
        }
        case GM_SKBAR_MSG_SET_AGENT:
            if ((uint32_t)first != bar->agent) {
                bar->agent = (uint32_t)first;
                LogMsg(LOG_NOTE, "Skill bar: shows agent %u", bar->agent);
                for (uint32_t i = 0; i < GM_SKBAR_SLOTS; ++i)
                    if (const FrameId slot = FrameGetChild(id, (int32_t)i))
                        FrameSendMsg(slot, GM_SKBAR_SLOT_MSG_SET_AGENT, first, 0);
            }
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t GmSkBarSlotProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& slot = *reinterpret_cast<SkSlot**>(hdr->param);
    const FrameId id = hdr->frameId;
    const uint32_t styles = hdr->styles;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!slot, "!obj");
        // The first argument addresses the create parameter, and that pointer's value is the slot
        // index itself. Without an argument the slot takes index 0.
        const uintptr_t hotkey = first ? (uintptr_t) * reinterpret_cast<void* const*>(first) : 0;
        ASSERTMSG(hotkey < GM_SKBAR_SLOTS, "hotKeyIndex < CHAR_SKILL_HOTKEYS");
        slot = new SkSlot{id, 0, (uint32_t)hotkey, false, 0, 0, MODE_EDGES, MODE_TYPES};
        const int32_t result = FrameDefProc(hdr, first, second);
        SlotCreate(slot, styles);
        return result;
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // The record is freed last, so that messages sent during the default handling still find
        // it.
        const int32_t result = FrameDefProc(hdr, first, second);
        delete slot;
        slot = nullptr;
        return result;
    }
    ASSERTMSG(slot, "ptr");
    // UI messages have ids from here up. Those that SlotUiMsg does not know go to the default
    // procedure and skip the switch below.
    if (hdr->msgId >= 0x10000000u) {
        if (SlotUiMsg(slot, styles, hdr->msgId, first))
            return 0;
        return FrameDefProc(hdr, first, second);
    }
    switch (hdr->msgId) {
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            // Only button 0 acts, but every press is consumed.
            if (m && m->button == 0)
                SlotClick(*slot, styles);
            return 0;
        }
        case FRAME_MSG_HOVER:
            // An empty slot does not light up, yet the light can be turned off in any case, as the
            // skill may have gone while the mouse was there. Deck builder slots light as a whole
            // bar through FRAME_MSG_HOVER_CHANGED.
            if (!(styles & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON) && (!first || slot->skill))
                ToImage(*slot, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_8, first != 0);
            break;
        case FRAME_MSG_DRAG_END: {
            const auto* m = reinterpret_cast<const FrameDragSourceMsg*>(first);
            ASSERTMSG(m && m->type == GM_SKILL_DRAG_TYPE, "MOUSE_OP_DRAG_SKILL == msg.code");
            // The slot may have changed while the skill was dragged (the
            // server's bar, a move, another agent): only the dragged skill
            // is taken away.
            const auto* drag = static_cast<const GmSkillDrag*>(m->data);
            if (m->dropResult == GM_SKBAR_DROP_TAKEN && slot->agent && drag && drag->agent == slot->agent &&
                drag->skill == slot->skill)
                SetSkill(slot->agent, slot->hotkey, 0, 0);
            // Cursor and drag picture are put back whether or not the skill was taken away.
            FrameResetCursor(id);
            FrameCloseDragFrame();
            return 0;
        }
        case FRAME_MSG_DRAG_MOVE: {
            const auto* m = reinterpret_cast<const FrameDragSourceMsg*>(first);
            ASSERTMSG(m && m->type == GM_SKILL_DRAG_TYPE, "MOUSE_OP_DRAG_SKILL == msg.code");
            // The drop cursor shows only while the target under the mouse would take the skill.
            if (m->dropResult) {
                char16_t name[3];
                FileIdToName(GM_SKBAR_CURSOR_DROP, name);
                const int32_t hotSpot[2] = {10, 4};
                FrameSetCursorArt(id, name, hotSpot);
            } else {
                FrameResetCursor(id);
            }
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            if (const GmSkillDrag* drag = SkillPayload(m))
                SlotDrop(*slot, *drag);
            // The drop mark is removed after a refused drop or a foreign payload as well.
            ToImage(*slot, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_14, 0);
            return 0;
        }
        case FRAME_MSG_DRAG_TARGET:
            // A first argument of 0 turns the drop mark off; turning it on is left to the
            // drag-over message, which knows the payload.
            if (!first)
                ToImage(*slot, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_14, 0);
            break;
        case FRAME_MSG_DRAG_OVER: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            const GmSkillDrag* drag = SkillPayload(m);
            if (!drag)
                break;
            // Uses the same test as the drop, so the mark and the answer to the source agree with
            // what SlotDrop will accept.
            const bool accept = SlotAccepts(*slot, *drag);
            ToImage(*slot, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_14, accept);
            if (m->dropResult)
                *m->dropResult = accept ? GM_SKBAR_DROP_ACCEPT : 0;
            return 0;
        }
        case FRAME_MSG_KEY_REMAP_CHANGED: SlotUpdateKeyLabel(*slot, styles); return 0;
        case FRAME_MSG_HOVER_CHANGED: {
            ASSERTMSG(styles & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON,
                      "FrameTestStyles(m_frameId, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON)");
            const auto* m = reinterpret_cast<const FrameHoverChangedMsg*>(first);
            const FrameId bar = FrameGetParent(id);
            // The mouse may be on the bar or on anything inside it, so all deck builder slots of a
            // bar light up together.
            const bool over = m && m->hover && bar && (m->hover == bar || FrameIsDescendant(bar, m->hover));
            ToImage(*slot, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_8, over);
            break;
        }
        case GM_SKBAR_SLOT_MSG_SET_AGENT: SlotSetAgent(slot, styles, (uint32_t)first); return 0;
        case GM_SKBAR_SLOT_MSG_SET_MODE: {
            const auto* mode = reinterpret_cast<const GmSkBarMode*>(first);
            ASSERTMSG(mode && mode->modeEdge < MODE_EDGES, "msg.modeEdge < MODE_EDGES");
            ASSERTMSG(mode->modeType < MODE_TYPES, "msg.modeType < MODE_TYPES");
            // Only the tip's place depends on the mode in a slot, so an unchanged mode needs no
            // work.
            if (mode->modeEdge != slot->modeEdge || mode->modeType != slot->modeType) {
                slot->modeEdge = mode->modeEdge;
                slot->modeType = mode->modeType;
                SlotUpdateTipPos(*slot);
            }
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
