// The skill bar under the character client's notices with records of any
// content, clicks, drags ending with any result and drops of skill payloads
// of any content, while the bar's contents, the map and the copies owned
// change. What must hold: no crash, and every request the bar makes names
// a slot of the bar and a skill the table holds; the character client is
// never asked about a slot past the bar.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/rtl/prop.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frint.h"
#include "engine/frame/frmouse.h"
#include "engine/text/textapi.h"
#include "ui/game/controls/gmctlskcard.h"
#include "ui/game/gmskbar.h"
#include "ui/game/gmskill.h"

namespace {

// Skill ids 0 to 63 exist; the row services refuse anything from 64 up.
constexpr uint32_t TABLE = 64;
// Agents 1 to 3 have a bar in s_bar, so agent 3 is one that is neither the player nor the hero.
constexpr uint32_t PLAYER = 1, HERO = 2;

// Aborting makes a broken rule show up as a crash, which is what the fuzzer detects.
void Check(bool ok) {
    if (!ok)
        abort();
}

struct Slot {
    uint32_t skill, copy;
};
// Indexed by agent id minus one. Each skill here stays below TABLE, which the conflicts check
// further down relies on.
Slot s_bar[3][8];
// Raw input bytes behind most of the services' answers, replaced in the middle of a run by step
// kind 6.
uint8_t s_answers[4];

// The slot is checked before the agent, so a slot past the bar aborts even for an agent without
// one. When the result is false the outputs are left untouched.
bool BarSkill(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy) {
    Check(slot < 8);
    if (agent < 1 || agent > 3)
        return false;
    *skill = s_bar[agent - 1][slot].skill;
    *copy = s_bar[agent - 1][slot].copy;
    return true;
}

const GmSkBarServices SERVICES = [] {
    GmSkBarServices s = {};
    s.mapKind = [] { return (uint32_t)(s_answers[0] % 3); };
    s.mapId = [] { return (uint32_t)s_answers[1]; };
    s.controlledAgent = [] { return PLAYER; };
    s.isHero = [](uint32_t agent) { return agent == HERO; };
    // Everything is computed from the id, so a skill has the same row for the whole run. The
    // multiplication scatters the three flags over the ids. Skill 10 names skill 70 % 68 = 2 in
    // the second member, while skill 7 names none; ids divisible by 3 get GM_SKBAR_RECHARGE_NEVER.
    s.row = [](uint32_t skill, GmSkBarRow* out) {
        if (skill >= TABLE)
            return false;
        *out = {(skill * 0x9E3779B9u) & (GM_SKBAR_FLAG_ELITE | GM_SKBAR_FLAG_THREE_PER_BAR | GM_SKBAR_FLAG_LINKED),
                skill % 5 ? GM_SKBAR_NO_SKILL : (skill * 7) % (TABLE + 4),
                skill % 11,
                skill,
                skill % 3 ? skill : GM_SKBAR_RECHARGE_NEVER,
                1000 + skill};
        return true;
    };
    s.prefFlag = [](uint32_t flag) { return ((s_answers[2] >> (flag % 8)) & 1) != 0; };
    s.prefValue = [](uint32_t) { return (uint32_t)s_answers[3]; };
    s.chatLinkKeyDown = [] { return (s_answers[3] & 0x80) != 0; };
    s.selectedAgent = [] { return (uint32_t)s_answers[2]; };
    s.barSkill = BarSkill;
    // Four bytes serve eight slots, so slots 1 and 5 answer alike.
    s.adrenaline = [](uint32_t, uint32_t slot) {
        Check(slot < 8);
        return (uint32_t)s_answers[slot % 4] * 7;
    };
    // This and the next two services answer false for a slot past the bar instead of aborting;
    // each byte holds one bit per slot.
    s.isDisabled = [](uint32_t, uint32_t slot) { return slot < 8 && (s_answers[1] >> slot & 1); };
    s.isPending = [](uint32_t, uint32_t slot) { return slot < 8 && (s_answers[2] >> slot & 1); };
    s.isToggled = [](uint32_t, uint32_t slot) { return slot < 8 && (s_answers[3] >> slot & 1); };
    // One bit of the first byte selects the never case; otherwise the time is 0 to 255 seconds,
    // the same for all slots.
    s.rechargeMs = [](uint32_t, uint32_t slot) {
        Check(slot < 8);
        return s_answers[0] & 0x40 ? GM_SKBAR_RECHARGE_NEVER : (uint32_t)s_answers[1] * 1000u;
    };
    s.useSkill = [](uint32_t, uint32_t slot) { Check(slot < 8); };
    s.toggleSkill = [](uint32_t, uint32_t slot) { Check(slot < 8); };
    s.useOnTarget = [](uint32_t, uint32_t slot, uint32_t) { Check(slot < 8); };
    // Unlike the plain use requests, a change of the bar must also name an agent and a skill of
    // the table.
    s.setSkill = [](uint32_t agent, uint32_t slot, uint32_t skill, uint32_t) {
        Check(agent != 0);
        Check(slot < 8 && skill < TABLE);
    };
    s.moveSkill = [](uint32_t, uint32_t from, uint32_t to) { Check(from < 8 && to < 8); };
    s.skillCopies = [](uint32_t skill) { return (uint32_t)(s_answers[skill % 4] % 4); };
    s.heroUnlocked = [](uint32_t skill) { return (skill & 1) != 0; };
    s.variantMapA = [](uint32_t map) { return (map & 1) != 0; };
    s.variantMapB = [](uint32_t map) { return (map & 2) != 0; };
    s.sealedDeckHas = [](uint32_t skill, uint32_t, uint32_t, bool) { return (skill & 2) != 0; };
    // The caller must pass eight entries, all of them table skills. The answer is arbitrary bits,
    // so the bar has to cope with any combination.
    s.conflicts = [](uint32_t skill, uint32_t slot, const uint32_t* bar) {
        Check(skill < TABLE && slot < 8);
        for (uint32_t i = 0; i < 8; ++i)
            Check(bar[i] < TABLE);
        return (uint32_t)(s_answers[0] ^ s_answers[2]);
    };
    s.chatText = [](uint32_t, const char16_t* text) { Check(text != nullptr); };
    s.setTip = [](FrameId, const struct TipSkillMsgCreate*) {};
    return s;
}();

// Shares BarSkill with the table above, so both modules see the same bar.
const GmSkillServices SKILLS = [] {
    GmSkillServices s = {};
    s.row = [](uint32_t skill, GmSkillRow* out) {
        *out = {};
        out->campaign = skill % 4;
        return skill < TABLE;
    };
    s.controlledAgent = [] { return PLAYER; };
    s.unlockedChapters = [] { return (uint32_t)s_answers[1]; };
    s.barSkill = BarSkill;
    // Use through this service is accepted for the player's own bar alone.
    s.useChecked = [](uint32_t agent, uint32_t slot, uint32_t, uint32_t) {
        Check(agent == PLAYER && slot < 8);
        return 0u;
    };
    return s;
}();

const uint32_t NOTICES[] = {GM_SKBAR_UI_ADRENALINE_GAIN, GM_SKBAR_UI_ADRENALINE, GM_SKBAR_UI_DISABLED,
                            GM_SKBAR_UI_PENDING,         GM_SKBAR_UI_ACTIVE,     GM_SKBAR_UI_RECHARGE,
                            GM_SKBAR_UI_SLOTS,           GM_SKBAR_UI_PREF_FLAG,  GM_SKBAR_UI_DECK_AGENT,
                            GM_SKBAR_UI_HINT_TARGET};

// Past the end of the input it yields zeros, so a step begun on the last bytes still completes.
struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t Byte() {
        if (!size)
            return 0;
        --size;
        return *data++;
    }
    // Lowest byte first: 01 02 00 00 gives 513.
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= (uint32_t)Byte() << (8 * i);
        return w;
    }
};

FrameId MakeBar(Reader& r) {
    // Five input bits become style bits 12 to 16, so a byte of 3 gives 0x3000.
    const uint32_t styles = (uint32_t)(r.Byte() & 0x1F) << 12;
    return FrameCreate(0, styles, GM_HUD_SKILL_BAR, GmSkBarProc, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The root frame is created once per process and outlives the inputs, while the context below
    // is made anew for each.
    static bool s_started = [] {
        FrameCreateRoot();
        return true;
    }();
    (void)s_started;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    GmSkBarSetServices(&SERVICES);
    GmSkillSetServices(&SKILLS);
    // Without this the bars of the previous input would carry over and a crash could not be
    // reproduced from its input alone.
    memset(s_bar, 0, sizeof(s_bar));
    Reader r = {data, size};
    for (uint8_t& a : s_answers)
        a = r.Byte();
    FrameId bar = MakeBar(r);
    for (int steps = 0; r.size && steps < 200; ++steps) {
        const uint8_t op = r.Byte();
        // Looked up again in each step because the default case replaces the bar and its children.
        const FrameId slot = FrameGetChild(bar, (int32_t)(r.Byte() % 8));
        switch (op % 9) {
            case 0: {
                uint32_t record[6];
                for (uint32_t& w : record)
                    w = r.Word();
                // As a full random word it would hardly ever hit a small id.
                record[0] = record[0] % 5;
                const uint32_t msg = NOTICES[r.Byte() % std::size(NOTICES)];
                // These two messages carry the value itself, not a pointer to a record.
                const bool value = msg == GM_SKBAR_UI_DECK_AGENT || msg == GM_SKBAR_UI_HINT_TARGET;
                FrameBroadcastMsg(msg, value ? record[1] % 16 : (uintptr_t)record, 0);
                break;
            }
            case 1: {
                FrameMouseMsg press = {(uint32_t)(r.Byte() % 3), 0, 1, 1, 1, 1, 0};
                FrameMsgDispatch(FrameFromId(slot), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&press, 0);
                // The press may have started a drag; it is ended here so it does not leak into
                // later steps.
                if (FrameGetDragSource())
                    FrameDragCancel();
                break;
            }
            case 2: {
                // Braced initialisers are evaluated left to right, so the same input always fills
                // the same members. The two coin flips then choose between raw words and small
                // values; skills up to 67 cover both the table and the first ids past it.
                GmSkillDrag drag = {r.Word(), r.Byte() % 5u, r.Word()};
                if (r.Byte() & 1)
                    drag.hotkey %= 10;
                if (r.Byte() & 1)
                    drag.skill %= TABLE + 4;
                int32_t result = 0;
                FrameDragTargetMsg m = {0, 0, GM_SKILL_DRAG_TYPE, &drag, &result, 0, 0};
                FrameMsgDispatch(FrameFromId(slot), FRAME_MSG_DRAG_OVER, (uintptr_t)&m, 0);
                // The same message goes to both, so the drop starts with whatever result the hover
                // left.
                FrameMsgDispatch(FrameFromId(slot), FRAME_MSG_DROP, (uintptr_t)&m, 0);
                break;
            }
            case 3: {
                GmSkillDrag drag = {r.Word(), r.Word(), r.Word()};
                FrameDragSourceMsg m = {0, 0, GM_SKILL_DRAG_TYPE, &drag, (int32_t)(r.Byte() % 7), 0, 0};
                FrameMsgDispatch(FrameFromId(slot), FRAME_MSG_DRAG_END, (uintptr_t)&m, 0);
                // A move after the end exercises the slot with no drag under way.
                FrameMsgDispatch(FrameFromId(slot), FRAME_MSG_DRAG_MOVE, (uintptr_t)&m, 0);
                break;
            }
            // Includes 0 and 4, agents for which BarSkill answers false.
            case 4: FrameSendMsg(bar, GM_SKBAR_MSG_SET_AGENT, r.Byte() % 5, 0); break;
            case 5: {
                // The character client holds only skills of the table.
                Slot& s = s_bar[r.Byte() % 3][r.Byte() % 8];
                // The modulo keeps s_bar within the table. The bar is not notified, so it can hold
                // a stale view until something makes it read again.
                s.skill = r.Byte() % TABLE;
                s.copy = r.Word();
                break;
            }
            case 6:
                for (uint8_t& a : s_answers)
                    a = r.Byte();
                break;
            case 7: FrameMsgDispatch(FrameFromId(slot), FRAME_MSG_HOVER, r.Byte() & 1, 0); break;
            default:
                // The old bar goes first and its ids are freed before the new one is created, so
                // rebuilding also tests reused ids.
                FrameDestroy(bar);
                FrameFreeReleasedIds();
                bar = MakeBar(r);
                break;
        }
        // Released after each step so that text buffers do not pile up over a run.
        TextBuffersRelease();
    }
    // The bar is destroyed while the services and the context are still set, since its teardown
    // may use them; the context is unset before it is destroyed.
    FrameDestroy(bar);
    FrameFreeReleasedIds();
    GmSkBarSetServices(nullptr);
    GmSkillSetServices(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
