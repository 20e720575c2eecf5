/*
 * Drives a character view through status words and checks what each change does to its animation,
 * textures, links, equipment, flags and broadcasts. A word reaches the view in two ways:
 * StatusChange applies it directly, while AvCharSetStatusA and AvCharSetStatusB change the record
 * first and the view shows it on a later frame. Death takes two steps, first marked as due and
 * then shown by the next Frame(), so the checks before and after a frame differ on purpose. The
 * fixture's s_links and s_broadcasts collect across calls, so tests clear them just before the
 * change they measure. Animation 62 is the fall, 61 lying dead and 34 the rise.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "agentview/avchardata.h"
#include "agentview/avcharfx.h"
#include "agentview/avmap.h"
#include "agentview/tests/avcharequiptest.h"
#include "const/constgame.h"
#include "tests/support/testlog.h"

namespace {

using namespace avequip;

constexpr uint32_t kDead = CHAR_STATUS_DEAD;

// The second value holds the reported bits now set, the third the reported bits that changed,
// whatever the parameter's name suggests.
Broadcast Status(AgentId agent, uint32_t status, uint32_t reported) {
    return {AV_MSG_CHAR_STATUS, {agent, status, reported}};
}

TEST_F(AvCharEquipTest, EachStatusBitShowsOnTheView) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    // One view runs through the whole table, so a row's expectation depends on the row before it
    // and rows cannot be reordered alone. For "0x80 on, 0x2 off" the word goes from 0x8000002A to
    // 0x80000080: the difference is 0xAA, and masked with 0x80008892 it leaves 0x82 as the changed
    // bits told.
    const struct {
        const char* what;
        uint32_t status;
        uint32_t animation;  // AV_ANIM_NONE: unchanged
        bool marked;         // texture 3
        std::vector<LinkCall> links;
        std::vector<Broadcast> told;
    } steps[] = {
        {"marked", 0x4, AV_ANIM_NONE, true, {}, {}},
        {"unmarked", 0x0, AV_ANIM_NONE, false, {}, {}},
        {"pose", 0x1000, 14, false, {}, {}},
        {"pose off", 0x0, 16, false, {}, {}},
        {"kneel", 0x2000, 10, false, {}, {}},
        {"kneel off", 0x0, 11, false, {}, {}},
        {"low", 0x4000, 8, false, {}, {}},
        {"low off", 0x0, 9, false, {}, {}},
        {"status model", 0x200, AV_ANIM_NONE, false, {{1, 6, 195371, true}}, {}},
        {"status model off", 0x0, AV_ANIM_NONE, false, {{1, 6, 0, false}}, {}},
        // Reported bits (0x80008892) are told, with those that changed.
        {"moving row", 0x8, AV_ANIM_NONE, false, {}, {}},
        {"0x20 is not reported", 0x28, AV_ANIM_NONE, false, {}, {}},
        {"reported", 0x80000002 | 0x28, AV_ANIM_NONE, false, {}, {Status(1, 0x80000002, 0x80000002)}},
        {"the same again", 0x80000002 | 0x28, AV_ANIM_NONE, false, {}, {}},
        {"0x80 on, 0x2 off", 0x80000080, AV_ANIM_NONE, false, {}, {Status(1, 0x80000080, 0x82)}},
        {"sheathed", 0x80008080, AV_ANIM_NONE, false, {}, {Status(1, 0x80008080, 0x8000)}},
        {"cleared", 0x0, AV_ANIM_NONE, false, {}, {Status(1, 0, 0x80008080)}},
    };
    for (const auto& s : steps) {
        s_links.clear();
        s_broadcasts.clear();
        // Taken before the change, so a row with AV_ANIM_NONE proves that the running animation
        // was left alone.
        const uint32_t before = v->m_animation;
        v->StatusChange(s.status);
        EXPECT_EQ(v->Data().m_dataVisible.status, s.status) << s.what;
        EXPECT_EQ(v->m_animation, s.animation == AV_ANIM_NONE ? before : s.animation) << s.what;
        EXPECT_EQ(HasTexture(v, 3), s.marked) << s.what;
        // Only links of kind 6 are compared, so a link of another kind does not fail a row.
        std::vector<LinkCall> status;
        for (const LinkCall& l : s_links)
            if (l.kind == 6)
                status.push_back(l);
        EXPECT_EQ(status, s.links) << s.what;
        EXPECT_EQ(s_broadcasts, s.told) << s.what;
        // The frame comes after the checks, which therefore require StatusChange to act at once.
        // Whatever the frame itself records is cleared at the top of the next round.
        Frame();
    }
}

// Dying: the stats fall to nothing, links but the auras fade, a non-player
// drops its weapons from view, and the next frame shows the death.
TEST_F(AvCharEquipTest, DyingDropsTheWeaponsKeepsTheAurasAndPlaysTheDeath) {
    // The two views get the same equipment, combat state and queued emote, and differ in the
    // second argument that makes agent 2 a player, so differing results come from that alone.
    AvCharView* npc = Create(1);
    AvCharView* player = Create(2, 500);
    ASSERT_NE(npc, nullptr);
    ASSERT_NE(player, nullptr);
    for (AvCharView* v : {npc, player}) {
        v->EquipItem(0, kSword);
        v->EquipItem(1, kShield);
        v->Actions().EnterCombat();
        v->Actions().Queue(5);  // an emote still to show
    }
    // Drops what equipping recorded, so that the removals counted below come from the deaths.
    s_links.clear();
    s_broadcasts.clear();
    for (AvCharView* v : {npc, player})
        v->StatusChange(kDead);
    for (AvCharView* v : {npc, player}) {
        const AgentId a = v->m_agent;
        std::vector<uint32_t> removed;
        // Collapses a run of removals of the same kind into one entry. A kind may still appear
        // twice if another came between, which is why the checks ask for zero or non-zero and not
        // for an exact count.
        for (const LinkCall& l : s_links)
            if (l.agent == a && !l.add && (removed.empty() || removed.back() != l.kind))
                removed.push_back(l.kind);
        EXPECT_EQ(std::count(removed.begin(), removed.end(), AV_LINK_AURA), 0) << a;
        // Kind 4 is missing from the list, so nothing is asserted about it.
        for (uint32_t kind : {0u, 2u, 3u, 5u, 6u, 7u, 8u, 9u, 10u})
            EXPECT_NE(std::count(removed.begin(), removed.end(), kind), 0) << a << " kind " << kind;
        for (const CharStat& st : v->Data().m_dataVisible.stat) {
            EXPECT_EQ(st.shown, 0.0f);
            EXPECT_EQ(st.shownRate, 0.0f);
        }
        EXPECT_TRUE(v->CharFlags() & CHAR_VIEW_DEATH_DUE);
        EXPECT_FALSE(v->CharFlags() & CHAR_VIEW_DEAD) << "dead with the next frame";
    }
    EXPECT_EQ(npc->m_weaponItem, 0u);
    EXPECT_EQ(npc->m_offhandItem, 0u);
    EXPECT_EQ(npc->m_slotItem[0], 0u);
    EXPECT_EQ(npc->m_slotItem[1], 0u);
    EXPECT_EQ(npc->m_stance, 0u);
    EXPECT_EQ(player->m_weaponItem, kSword) << "players keep theirs";
    EXPECT_EQ(player->m_slotItem[0], kSword);
    EXPECT_EQ(s_broadcasts, (std::vector<Broadcast>{Status(1, kDead, kDead), Status(2, kDead, kDead)}));
    Frame();
    for (AvCharView* v : {npc, player}) {
        EXPECT_TRUE(v->CharFlags() & CHAR_VIEW_DEAD);
        // Fails if either bit is still set: the due mark must be used up and combat left in the
        // same frame.
        EXPECT_FALSE(v->CharFlags() & (CHAR_VIEW_DEATH_DUE | CHAR_VIEW_COMBAT));
        EXPECT_EQ(v->m_animation, 62u);
        EXPECT_EQ(v->Actions().QueueHead(), nullptr) << "the queue drained";
        EXPECT_TRUE(v->m_flags & AV_VIEW_GROUND_ALIGNED);
    }
    // The end of the death is told for the focus only, with value 0.
    AvSetFocusAgent(2);
    s_broadcasts.clear();
    // The end of the animation is reported by hand, so the test does not depend on how long a
    // model's sequence lasts. Agent 1 is not the focus and must stay silent.
    npc->AnimationEnded(62);
    EXPECT_TRUE(s_broadcasts.empty());
    player->AnimationEnded(62);
    EXPECT_EQ(s_broadcasts, (std::vector<Broadcast>{{AV_MSG_CHAR_DIED, {0}}}));
}

// Dying with the effects' own links: all but the auras fade out over their
// models' time, through the frame that shows the death, and then go.
TEST_F(AvCharEquipTest, DyingFadesTheLinksOutButTheAuras) {
    // With no hooks set, links go to the effects object, whose m_links can then show which ones
    // are ending.
    CharViewSetHooks({});
    AvCharEffects* fx = AvCharEffectsGet();
    // The effects object is shared between tests and a failed ASSERT leaves the function early, so
    // a destructor takes the two stubs out again.
    struct Restore {
        AvCharEffects* fx;
        ~Restore() { fx->m_loaded = nullptr, fx->m_fadeOut = nullptr; }
    } restore{fx};
    fx->m_loaded = [](uint32_t) { return true; };
    // The frames below add up to 100, 300 and 400 ms. At 300 the 0.35 s fade still runs and three
    // links remain; at 400 it is over and the aura alone is left.
    fx->m_fadeOut = [](HModel) { return 0.35f; };
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(fx->LinkAdd(1, AV_LINK_AURA, 4, 9190, 1, 0));
    ASSERT_TRUE(fx->LinkAdd(1, AV_LINK_PROP, 7, 9190, 1, 0x1));
    ASSERT_TRUE(fx->LinkAdd(1, AV_LINK_STATUS, AV_LINK_STATUS, 9190, 1, 0x3));
    const auto ending = [&] {
        std::vector<std::pair<uint32_t, bool>> out;
        for (const AvLinkObject& l : fx->m_links)
            out.emplace_back(l.kind, l.ending);
        return out;
    };
    using Links = std::vector<std::pair<uint32_t, bool>>;
    v->StatusChange(kDead);
    EXPECT_EQ(ending(), (Links{{AV_LINK_AURA, false}, {AV_LINK_PROP, true}, {AV_LINK_STATUS, true}}));
    Frame(100);
    ASSERT_EQ(v->m_animation, 62u);
    EXPECT_EQ(ending(), (Links{{AV_LINK_AURA, false}, {AV_LINK_PROP, true}, {AV_LINK_STATUS, true}}))
        << "the death's drain leaves them fading";
    Frame(200);
    EXPECT_EQ(ending().size(), 3u);
    Frame(100);
    EXPECT_EQ(ending(), (Links{{AV_LINK_AURA, false}}));
}

// Actions that came while the death played are let go when it ends, shown
// or not, and the queue waits for nothing after.
TEST_F(AvCharEquipTest, TheDeathsEndFreesWhatCameWhileItFell) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    v->StatusChange(kDead);
    Frame();
    ASSERT_EQ(v->m_animation, 62u);
    v->Actions().Queue(1);  // parks on its hit
    // Moves the action from the queue to the sideline, so that the emote queued next stays behind
    // it. Both lists then hold something for the death's end to empty.
    v->Actions().ProcessActions();
    ASSERT_NE(v->Actions().SidelineHead(), nullptr);
    v->Actions().Queue(5);
    ASSERT_NE(v->Actions().QueueHead(), nullptr);
    v->AnimationEnded(62);
    EXPECT_EQ(v->Actions().QueueHead(), nullptr);
    EXPECT_EQ(v->Actions().SidelineHead(), nullptr);
    EXPECT_FALSE(v->AnimFlags() & AV_ANIM_WAITING);
    // The released emote must not replace the fallen pose.
    EXPECT_EQ(v->m_animation, 62u);
}

// A player keeps its weapon through death; a sheathed one stays in its
// sheath while it lies and when it rises.
TEST_F(AvCharEquipTest, ASheathedWeaponStaysSheathedThroughDeathAndRising) {
    AvCharView* v = Create(2, 500);
    ASSERT_NE(v, nullptr);
    v->EquipItem(0, kSword);
    v->StatusChange(CHAR_STATUS_SHEATHED);
    // Sheathing empties the slot but not m_weaponItem, and the weapon's model stays linked under
    // the main hand's kind. The loop checks these same three facts after the fall and after the
    // rise.
    ASSERT_EQ(v->m_slotItem[0], 0u);
    ASSERT_EQ(Held(2, CHAR_VIEW_LINK_MAIN_HAND), std::vector<uint32_t>{153621});
    // The first word adds the dead bit and the second takes it away, with the sheathed bit set
    // throughout.
    for (uint32_t status : {kDead | CHAR_STATUS_SHEATHED, CHAR_STATUS_SHEATHED}) {
        v->StatusChange(status);
        Frame();
        EXPECT_EQ(v->m_weaponItem, kSword) << status;
        EXPECT_EQ(v->m_slotItem[0], 0u) << status;
        EXPECT_EQ(Held(2, CHAR_VIEW_LINK_MAIN_HAND), std::vector<uint32_t>{153621}) << status;
    }
}

TEST_F(AvCharEquipTest, RisingAgainReequipsAndPlaysTheResurrection) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    v->EquipItem(0, kSword);
    AvCharSetStatusA(1, kDead);
    Frame();
    // The sword has to be gone first, or the bow found after the rise would not prove that the
    // hands were read anew.
    ASSERT_EQ(v->m_weaponItem, 0u);
    // The character client's hands: a bow and an item it does not know.
    s_held = {{0, kBow}, {1, kUnknown}};
    AvSetFocusAgent(1);
    s_broadcasts.clear();
    // The capture lasts to the end of the test, so the check that no health was logged must come
    // before the second rise, which does log it.
    LogCapture log;
    v->StatusChange(0);
    EXPECT_FALSE(log.Has("1:(AgentId=1) Health non-zero on resurrect")) << "the dead show none";
    EXPECT_TRUE(log.Has("2:(AgentId=1) equipped unreported item #999"));
    EXPECT_EQ(v->m_weaponItem, kBow);
    EXPECT_EQ(v->m_slotItem[0], kBow);
    // The unknown item is logged and leaves the off hand empty, without stopping the bow from
    // being equipped.
    EXPECT_EQ(v->m_offhandItem, 0u);
    EXPECT_FALSE(v->CharFlags() & (CHAR_VIEW_DEAD | CHAR_VIEW_DEATH_DUE));
    EXPECT_FALSE(v->m_flags & AV_VIEW_GROUND_ALIGNED);
    EXPECT_EQ(v->m_animation, 34u);
    EXPECT_EQ(s_broadcasts, (std::vector<Broadcast>{{AV_MSG_CHAR_RESURRECTED, {0}}, Status(1, 0, kDead)}));
    // Health still shown on rising is logged; the rise happens all the same.
    v->StatusChange(kDead);
    Frame();
    // Dying set the shown health to zero, so it is put back by hand to bring about the logged
    // case.
    v->Data().m_dataVisible.stat[AV_CHAR_STAT_HEALTH].value = 0.5f;
    v->Data().m_dataVisible.stat[AV_CHAR_STAT_HEALTH].shown = 0.5f;
    AvSetFocusAgent(0);
    s_broadcasts.clear();
    v->StatusChange(0);
    EXPECT_TRUE(log.Has("1:(AgentId=1) Health non-zero on resurrect"));
    EXPECT_EQ(v->m_animation, 34u);
    EXPECT_EQ(s_broadcasts, (std::vector<Broadcast>{Status(1, 0, kDead)})) << "only the focus is told it rose";
}

// Kept outside the test so that the map source's lambda, which captures nothing, can return it.
uint32_t s_risingMap = 0;

// A player rising on a map of type 3 or 19 wears the map's decoration again:
// the view is no longer dead when it is linked (a dead view takes no links).
TEST_F(AvCharEquipTest, APlayerRisingOnADecoratedMapWearsItAgain) {
    // MISSIONS stands for "none found": the loop stops at the first match, and the assertion after
    // it fails if no map has either type.
    s_risingMap = MISSIONS;
    for (uint32_t id = 0; id < MISSIONS && s_risingMap == MISSIONS; ++id) {
        const uint32_t type = ConstMissionGetClientData(id)[MISSION_WORD_REGION];
        if (type == 3 || type == 19)
            s_risingMap = id;
    }
    ASSERT_LT(s_risingMap, MISSIONS);
    CharViewSetHooks({});
    AvCharEffects* fx = AvCharEffectsGet();
    struct Restore {
        AvCharEffects* fx;
        ~Restore() {
            fx->m_loaded = nullptr;
            fx->m_fadeOut = nullptr;
            AvMapSetSource({});
        }
    } restore{fx};
    fx->m_loaded = [](uint32_t) { return true; };
    // Without a fade-out time a removed link goes at once, so no fading leftover can be counted as
    // a decoration after the death.
    fx->m_fadeOut = [](HModel) { return 0.0f; };
    // The source is set before the map part is restarted and before the view is made, so both meet
    // the decorated map.
    AvMapSetSource({[] { return 1u; }, [] { return s_risingMap; }});
    AvMapShutdown();
    AvMapStartup();
    AvCharView* v = Create(1, 500);
    ASSERT_NE(v, nullptr);
    const auto decorations = [&] {
        std::vector<uint32_t> files;
        for (const AvLinkObject& l : fx->m_links)
            if (l.agent == 1 && l.kind == CHAR_VIEW_LINK_MAP_DECORATION)
                files.push_back(l.fileId);
        return files;
    };
    v->StatusChange(kDead);
    Frame();
    ASSERT_TRUE(v->CharFlags() & CHAR_VIEW_DEAD);
    EXPECT_TRUE(decorations().empty());
    v->StatusChange(0);
    EXPECT_EQ(decorations(), std::vector<uint32_t>{CHAR_VIEW_MAP_DECORATION_FILE});
    EXPECT_FALSE(v->CharFlags() & CHAR_VIEW_DEAD);
    EXPECT_EQ(v->m_animation, 34u);
}

// The server's status reaches the view as effects 17 and 18, in order with
// the other effects; without a view only the record changes and is told.
TEST_F(AvCharEquipTest, TheServersStatusComesThroughTheEffects) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    s_broadcasts.clear();
    AvCharSetStatusA(1, kDead | 0x2);
    // The record and the dead flag change at once, but the visible status waits for the frame,
    // which also sends the broadcast. The death animation takes one frame more.
    EXPECT_EQ(v->Data().m_dataVisible.status, 0u) << "shown with the effects";
    EXPECT_TRUE(v->CharFlags() & CHAR_VIEW_DEAD);
    EXPECT_TRUE(v->m_flags & AV_VIEW_GROUND_ALIGNED) << "with the dead bit at once";
    Frame();
    EXPECT_EQ(v->Data().m_dataVisible.status, kDead | 0x2);
    EXPECT_EQ(s_broadcasts, (std::vector<Broadcast>{Status(1, kDead | 0x2, kDead | 0x2)}));
    Frame();
    EXPECT_EQ(v->m_animation, 62u);
    s_broadcasts.clear();
    AvCharSetStatusB(1, 0x2);
    Frame();
    EXPECT_EQ(v->m_animation, 34u);
    EXPECT_EQ(s_broadcasts, (std::vector<Broadcast>{Status(1, 0x2, kDead)}));
    // Without a view.
    s_broadcasts.clear();
    // The first write for agent 5 tells the whole reported mask as changed, with value 0 because
    // 0x20 is not a reported bit. Going from 0x20 to 0x22 then tells 0x2 alone, and repeating 0x22
    // tells nothing.
    AvCharSetStatusA(5, 0x20);
    AvCharSetStatusB(5, 0x22);
    AvCharSetStatusB(5, 0x22);
    EXPECT_EQ(CharDataGetStatus(5), 0x22u);
    EXPECT_EQ(s_broadcasts, (std::vector<Broadcast>{Status(5, 0, CHAR_STATUS_REPORTED), Status(5, 0x2, 0x2)}));
    LogCapture log;
    AvCharSetStatusA(0, kDead);
    AvCharSetStatusB(0, kDead);
    // Agent 0 is turned away by both setters, with one log line each.
    EXPECT_EQ(s_logged.size(), 2u);
}

TEST_F(AvCharEquipTest, ACharacterMadeDeadLiesWithoutDying) {
    // The status is in the cache before the view exists, so the view starts out lying (61) instead
    // of falling (62).
    CharCacheSetStatus(1, kDead, false);
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_animation, 61u);
    // Repeats a status already held. Two frames follow because a real death would need the first
    // to apply the status and the second to show the fall.
    AvCharSetStatusA(1, kDead);
    Frame();
    Frame();
    EXPECT_EQ(v->m_animation, 61u);
    EXPECT_FALSE(v->CharFlags() & CHAR_VIEW_DEATH_DUE);
}

using AvCharStatusDeathTest = AvCharEquipTest;

// Only a changed dead bit comes to DeathChange: the status change compares
// first, so no server value reaches the check.
TEST_F(AvCharStatusDeathTest, ADeathThatChangesNothingIsTheProgramsFault) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    // The view is alive and the word has no dead bit, so nothing changes and the check ends the
    // process. EXPECT_DEATH runs the call in a child process and matches the text against its
    // error output.
    EXPECT_DEATH(v->DeathChange(0), "status & CHAR_STATUS_DEAD");
}

}  // namespace
