// The character view's skills and channels, projectile launches, the hit
// preparation and reaction and the weapon swing sound.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "agentview/avcharview.h"
#include "agentview/avcharviewout.h"
#include "agentview/avmanager.h"
#include "agentview/avseq.h"
#include "agentview/avsound.h"
#include "agentview/avtiming.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "const/constgame.h"
#include "engine/map/mapquery.h"
#include "engine/model/mdlhandle.h"

namespace {

// Turns a character's skill, launch, hit and channel actions into animations, effect models,
// sounds and timed triggers. A skill handler reads its words from the action, finds the row
// through SkillOf, has a timing function make a plan, then plays the first animation and queues
// the rest on m_actions. DelayedSkill later unpacks the sequence that SkillActivate packed into a
// trigger. SkillUse leaves m_streakClass for a later LaunchProjectile, and SkillActivate uses up
// the pending skill time. Skill rows, damage, launches and links go through s_hooks where a hook
// is set, otherwise to the defaults.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kTriggerDelayedSkill = 5;
constexpr uint32_t kTriggerChannelEnd = 19;
constexpr uint32_t kAnimChannelBegin = 56, kAnimChannelLoop = 57, kAnimChannelEnd = 58;
constexpr uint32_t kAnimHitReaction = 53, kAnimHitReactionLow = 54;
constexpr uint32_t kSkillTypeAttack = 14;
constexpr uint32_t kSkillTypeCallout = 27;
constexpr uint32_t kEffectAttackSkill = 620;
constexpr uint32_t kEffectCalloutQuick = 1587, kEffectCalloutLong = 1588;
constexpr float kCalloutLongFrom = 1.5f;
// Players' heroes and henchmen.
constexpr uint32_t kDefFlagsHeroes = 0x30;
constexpr uint32_t kEffectRowFile = 1;
constexpr uint32_t kSkillFlagSpecial = 0x100;
constexpr uint32_t kStatusLow = 0x4000;
constexpr uint32_t kLinkHeld = 0, kArrowFile = 8502;
constexpr uint32_t kAnimStateChannel = 0x10;
constexpr uint32_t kHitNoSequence = 0x10000, kHitNoSound = 0x40000, kHitItemClass = 0x80000;
// The same bit as kHitNoSequence, so a hit flagged fatal by HitPrepare still sounds and sparks but
// plays no reaction sequence.
constexpr uint32_t kHitFatal = 0x10000;
constexpr uint32_t kAttachLaunch = 0xAFF10225, kAttachLaunchOther = 0x5F19EA9B;
constexpr uint32_t kSwingSoundIndex = 5;
constexpr uint32_t kOwnWeapon = 46;
constexpr uint32_t kSparkFiles[3] = {9172, 284021, 80843};
// The armour struck: one of the target's pieces, the body's likelier.
constexpr uint32_t kArmorSlots[8] = {2, 2, 2, 3, 3, 4, 5, 6};

CharViewHooks s_hooks;

bool SkillOf(uint32_t skill, CharViewSkill* out) {
    return (s_hooks.skill ? s_hooks.skill : CharViewSkillFromTable)(skill, out);
}

void Link(AgentId agent, uint32_t kind, uint32_t file, bool add) {
    CharViewLink(agent, kind, file, add);
}

bool LastDamage(AgentId attacker, CharViewDamage* out) {
    return s_hooks.lastDamage ? s_hooks.lastDamage(attacker, out) : CharViewGetOutlet()->LastDamage(attacker, out);
}

void Launch(const CharViewLaunch& l) {
    (s_hooks.launch ? s_hooks.launch : CharViewLaunchProjectile)(l);
}

// Reinterprets the word rather than converting it: action words carry floats as raw bits, so
// 0x3F800000 is 1.0.
float Bits(uint32_t word) {
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

// The server's seconds: none or negative is at once, any other at most the
// longest the timing takes.
float SaneSeconds(float t) {
    // NaN needs its own test, because std::min would hand it back unchanged; positive infinity
    // comes out as the maximum.
    return std::isnan(t) || t < 0 ? 0 : std::min(t, AV_TIMING_MAX_SECONDS);
}

// The record lives on this stack frame and is passed by address, so a receiver that wants it after
// the broadcast must copy it.
void BroadcastSkillTiming(AgentId agent, uint32_t skill, float shown, float activation) {
    CharViewSkillTiming record{agent, skill, shown, activation};
    AvBroadcast(AV_MSG_SKILL_TIMING, (uintptr_t)&record, 0);
}

// The reverse of Bits: Channel uses it to carry a duration through a trigger's integer argument.
uint32_t Word(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

}  // namespace

void CharViewLink(AgentId agent, uint32_t kind, uint32_t file, bool add) {
    if (s_hooks.link)
        s_hooks.link(agent, kind, file, add);
    else
        CharViewGetOutlet()->Link(agent, kind, file, add);
}

// The link hook has no fade of its own and is told of a plain removal, with file 0.
void CharViewLinkFade(AgentId agent, uint32_t kind) {
    if (s_hooks.link)
        s_hooks.link(agent, kind, 0, false);
    else
        CharViewGetOutlet()->LinkFade(agent, kind);
}

void CharViewLinkFadeAllBut(AgentId agent, uint32_t keptKind) {
    for (uint32_t kind = 0; kind < CHAR_VIEW_LINK_KINDS; ++kind)
        if (kind != keptKind)
            CharViewLinkFade(agent, kind);
}

// Replaces the whole set, so a hook left null in the new one goes back to its default.
void CharViewSetHooks(const CharViewHooks& hooks) {
    s_hooks = hooks;
}

// An id beyond the table returns false and leaves the output untouched. Otherwise the record is
// reset first, and the fields not read here keep their initial values. A stored activation of 1500
// comes out as 1.5.
bool CharViewSkillFromTable(uint32_t skill, CharViewSkill* out) {
    if (skill >= SKILLS)
        return false;
    const uint32_t* row = ConstSkillGetData(skill);
    *out = {};
    // The table keeps the activation in milliseconds.
    out->activation = (float)row[SKILL_WORD_ACTIVATION] / 1000.0f;
    out->type = row[SKILL_WORD_TYPE];
    out->flags = row[SKILL_WORD_FLAGS];
    return true;
}

namespace IAgentView {

// Tries the row's own hashes in their order, then the general animation, and returns -1 if neither
// resolves. Callers set the key to AV_SEQ_NONE beforehand, since the -1 path assigns none here.
int32_t CCharView::SkillSequence(const CharViewSkill& row, uint32_t animation, uint32_t* key) const {
    uint32_t found = 0;
    for (uint32_t hash : row.hash) {
        if (hash && m_animData && AnimFindSequence(m_animData, m_stance, hash, &found)) {
            // The model keeps it under the stance's own key, which the
            // animation data has looked up.
            *key = hash;
            return (int32_t)found;
        }
    }
    if (m_animData && AvCharAnimResolve(m_animData, m_stance, animation, key, &found))
        return (int32_t)found;
    return -1;
}

// One skill can show up to three effects: the callout, the row's own and the attack effect. The
// time serves just to pick the callout: 1.4 seconds gives the quick one, 1.5 already the long one.
void CCharView::SkillEffects(const CharViewSkill& row, float t) {
    auto show = [this](uint32_t effect) {
        // A file of 0 in the effect's row means there is no model to add.
        if (const uint32_t file = ConstEffectGet(effect)[kEffectRowFile])
            CharViewGetOutlet()->AddEffectModel(m_agent, file);
    };
    if (row.type == kSkillTypeCallout && (m_playerId || (m_defFlags & kDefFlagsHeroes)))
        show(t < kCalloutLongFrom ? kEffectCalloutQuick : kEffectCalloutLong);
    // The row's effect id: 0 and 2077 are none, beyond the table nothing.
    if (row.effect >= 1 && row.effect < EFFECTS)
        show(row.effect);
    if (row.type == kSkillTypeAttack)
        show(kEffectAttackSkill);
}

// An attack skill is timed and swung here like a weapon attack. Any other type shows its effects
// and announces its time, and its cast animation is left to SkillActivate.
void CCharView::SkillUse(const AvActionChar& action) {
    // Queued as an attack is: the target first, the skill as its value.
    const AgentId target = action.param[0];
    // The skill is the third word here but the second in SkillActivate.
    const uint32_t skill = action.param[2];
    const bool mark = action.param[3] != 0;
    CharViewSkill row;
    // The server's skill id: one the table lacks shows nothing.
    if (!SkillOf(skill, &row)) {
        LogMsg(LOG_WARNING, "Character %u used unknown skill %u", m_agent, skill);
        return;
    }
    // Set after the look-up, so an unknown id leaves the previous skill in place.
    m_skillId = (uint16_t)skill;
    const float activation = SaneSeconds(row.activation);
    SkillEffects(row, activation);
    if (row.type != kSkillTypeAttack) {
        BroadcastSkillTiming(m_agent, skill, activation, activation);
        return;
    }
    uint32_t key = AV_SEQ_NONE;
    const int32_t index = SkillSequence(row, mark ? 42 : 41, &key);
    // Unlike SaneSeconds, which makes a missing time 0, the swing needs a real length: a row with
    // activation 0 swings over m_attackInterval, while the broadcast below still says 0.
    const float t = std::isfinite(row.activation) && row.activation > 0 ? row.activation : m_attackInterval;
    AvAttackInput in = AttackInput(index, t, mark);
    in.streakClass = row.streakClass & 0x7F;
    // A skill without a streak class uses flag 2 in its place.
    in.flagByte = in.streakClass ? in.streakClass : 2;
    const AvAttackPlan plan = AvAttackTiming(in);
    // The animation sits in the top byte, the streak class below it and the sequence index in the
    // low sixteen bits: class 3 with index 12 fills the lower three bytes as 0x03000C. An index of
    // -1 is cut to 0xFFFF.
    const uint32_t packed = CHAR_VIEW_ANIM_SKILL_SWING << 24 | in.streakClass << 16 | ((uint32_t)index & 0xFFFF);
    // While the attack has to wait, the waiting animation plays, and the swing's key and packed
    // word travel with the delayed attack trigger.
    if (plan.waits) {
        PlayAnimationById(CHAR_VIEW_ANIM_ATTACK_WAIT);
    } else {
        PlayAnimation(CHAR_VIEW_ANIM_SKILL_SWING, key, index, plan.playDuration);
        if (plan.streak)
            Streak(in.streakClass, plan.hitTime);
    }
    for (const AvTimedTrigger& tr : plan.triggers)
        m_actions.AddTrigger(tr.time, tr.type, tr.type == CHAR_VIEW_TRIGGER_DELAYED_ATTACK ? key : 0,
                             tr.type == CHAR_VIEW_TRIGGER_DELAYED_ATTACK ? packed : 0);
    // Kept beyond this call: LaunchProjectile hands it on with the projectile.
    m_streakClass = (uint8_t)(plan.setsActionFlag ? plan.actionFlag : in.flagByte);
    // The target enters combat as soon as the skill is used, not at the hit. A target without a
    // view, or the character itself, is passed over.
    if (AvView* v = ManagerFindCharView(target); v && v != this)
        static_cast<CCharView*>(v)->m_actions.EnterCombat();
    BroadcastSkillTiming(m_agent, skill, activation, activation);
}

// Plays the cast, or a wind-up with the cast to follow by trigger. The pending skill time is read
// and cleared before the look-up, so an unknown skill cannot leave its time to the next
// activation.
void CCharView::SkillActivate(const AvActionChar& action) {
    const AgentId target = action.param[0];
    const uint32_t skill = action.param[1];
    CharViewSkill row;
    float t = AvCharGetNextSkillTime();
    // The server's time was this activation's, shown or not.
    AvCharResetNextSkillTime();
    if (!SkillOf(skill, &row)) {
        LogMsg(LOG_WARNING, "Character %u activated unknown skill %u", m_agent, skill);
        return;
    }
    m_skillId = (uint16_t)skill;
    // An infinite time gives way to the row's own activation; the clamp comes afterwards so that
    // it bounds whichever was taken.
    if (std::isinf(t))
        t = row.activation;
    t = SaneSeconds(t);
    SkillEffects(row, t);
    // The last argument tells a cast at another agent from one without a target or at oneself.
    const AvCastAnimations cast = AvSkillCastAnimations(t, row.flags & kSkillFlagSpecial,
                                                        row.type, target && target != m_agent);
    uint32_t key = AV_SEQ_NONE;
    const int32_t index = SkillSequence(row, cast.cast, &key);
    AvSkillInput in{};
    in.activation = t;
    // Without a model there is no sequence to measure, so the plan is made with a length of 1 and
    // a hit that never comes.
    in.length = m_model ? AvSeqGetLength(m_model, index) : 1;
    in.hit = m_model ? AvSeqGetTriggerTime(m_model, index, 1) : kInf;
    const AvSkillPlan plan = AvSkillTiming(in);
    // An instant skill plays no animation, but its triggers and its broadcast still go out.
    if (!plan.instant) {
        if (plan.windUpFirst)
            PlayAnimationById(cast.windUp);
        else
            PlayAnimation(cast.cast, key, index, plan.playDuration);
    }
    // The layout DelayedSkill reads: animation 60 with index 7 packs as 0x3C0007.
    const uint32_t packed = cast.cast << 16 | ((uint32_t)index & 0xFFFF);
    for (const AvTimedTrigger& tr : plan.triggers)
        m_actions.AddTrigger(tr.time, tr.type, tr.type == kTriggerDelayedSkill ? key : 0,
                             tr.type == kTriggerDelayedSkill ? packed : 0);
    BroadcastSkillTiming(m_agent, skill, plan.shown[0], plan.shown[1]);
}

// Plays the cast that SkillActivate put off. The animation number is checked against the table's
// size before use, and one out of range plays nothing.
void CCharView::DelayedSkill(uintptr_t key, uint32_t b) {
    const uint32_t animation = (b >> 16) & 0xFF;
    if (animation >= AV_CHAR_ANIMATIONS)
        return;
    // Sixteen bits cannot hold -1, which would come back as 65535, so a missing key is what tells
    // that there was no sequence.
    const int32_t index = key && key != AV_SEQ_NONE ? (int32_t)(b & 0xFFFF) : -1;
    PlayAnimation(animation, (uint32_t)key, index, kInf);
}

// Fills the launch record, empties the hand, launches, then times the impact under the same key,
// by which the waiting effects are found.
void CCharView::LaunchProjectile(const AvActionChar& action) {
    CharViewLaunch l{};
    l.agent = m_agent;
    l.key = action.param[0];
    l.seconds = Bits(action.param[1]);
    l.effect = action.param[2];
    l.streakClass = m_streakClass;
    l.stance = m_stance;
    l.local = ManagerGetFocusAgent() == m_agent;
    // No held item is known yet: a thrown one flies no model of its own.
    l.modelFile = CharViewProjectileModel(m_weaponType, l.effect, 0);
    l.start[0] = m_position.x;
    l.start[1] = m_position.y;
    l.start[2] = m_position.z;
    // The character's own position stands as the start unless the model yields an attach point.
    if (m_model) {
        TArray<Coord3f> points, directions;
        const bool own = m_animData && AnimHasAttachPoint(m_animData, (int32_t)kAttachLaunch);
        ModelFindAttachPoints(m_model, own ? kAttachLaunch : kAttachLaunchOther, &points, &directions);
        if (points.Count()) {
            l.start[0] = points[0].x;
            l.start[1] = points[0].y;
            l.start[2] = points[0].z;
        }
    }
    // Up is towards -z: a hand under the ground is lifted just above it.
    const float ground = MapGetAltitude({l.start[0], l.start[1], m_plane, 0}, 0);
    // With the ground at -100, a hand at -90 lies under it and is moved to -101.
    if (l.start[2] > ground)
        l.start[2] = ground - 1;
    DropHeld();
    l.end[0] = Bits(action.param[3]);
    l.end[1] = Bits(action.param[4]);
    // The plane is the server's: only the character's own planes are known.
    const int32_t plane = action.param[5] <= 0xFF ? (int32_t)action.param[5] : m_plane;
    // Subtracting 24 aims above the ground, as up is negative: ground at -100 gives -124. A
    // coordinate that is not finite skips the map query and leaves the height infinite.
    l.end[2] = std::isfinite(l.end[0]) && std::isfinite(l.end[1])
                   ? MapGetAltitude({l.end[0], l.end[1], plane, 0}, 0) - 24
                   : kInf;
    Launch(l);
    // The effects waiting for this projectile show when it would arrive. The
    // action that waits for it queues behind this one and parks only once
    // the queue runs again: an arrival before that would find nobody and
    // leave it waiting for good, so none comes sooner than a catch-up step.
    const float flight = std::isfinite(l.seconds) && l.seconds > 0 ? std::min(l.seconds, AV_TIMING_MAX_SECONDS) : 0;
    m_actions.TimeImpact(l.key, std::max(flight, (float)AV_ACTION_CATCH_UP_AGE));
}

// Plays the reaction to this attacker's latest damage record; with no record, or while the
// character is not drawn, nothing happens.
void CCharView::HitPrepare() {
    if (!m_drawn)
        return;
    CharViewDamage damage{};
    if (!LastDamage(m_agent, &damage))
        return;
    HitReaction(damage.target, damage.flags | (damage.fatal ? kHitFatal : 0), 0);
    // The second hit's target is known from the damage record, so it is filled in here, in the
    // first such trigger that has not fired yet.
    for (CTrigger* t : m_actions.Triggers())
        if (t->m_type == CHAR_VIEW_TRIGGER_SECOND_HIT && !t->m_fired) {
            t->m_value = damage.target;
            break;
        }
}

// Runs on the attacker's view, with t as the one struck: the weapon's sound comes from this
// character, the armour, position and reaction from the target. Sound and spark come before the
// checks that can drop the reaction.
void CCharView::HitReaction(AgentId target, uint32_t flags, uint32_t value) {
    // The target comes from the server: only a character with a view reacts.
    AvView* found = ManagerFindCharView(target);
    if (!found)
        return;
    auto* t = static_cast<CCharView*>(found);
    const AgentId focus = ManagerGetFocusAgent();
    const bool local = focus == m_agent || focus == target;
    const bool critical = flags & 0x1;
    if (!(flags & kHitNoSound) && m_model) {
        // The value is read as an item just when kHitItemClass is set; otherwise the attacker's
        // weapon decides.
        const uint32_t soundClass = (flags & kHitItemClass) ? AvSoundGetItemClass(value) : m_weaponSoundClass;
        const float volume = focus == m_agent && (m_stance == 4 || m_stance == 7 || m_stance == 8) ? 2000.0f : 0;
        const float position[3] = {t->m_position.x, t->m_position.y, t->m_position.z};
        // Of eight equal draws three give slot 2, two give slot 3, and slots 4, 5 and 6 get one
        // each.
        const uint32_t armor = t->ArmorSoundFlags(kArmorSlots[RandomGet() % 8]);
        AvSoundPlayHit(m_model, soundClass, armor, position, volume, critical,
                       t->HealthShown() <= 0, local);
    }
    t->HitSpark(m_agent, critical ? 2 : 0);
    // A target that is channelling or dead keeps its animation undisturbed.
    if ((flags & kHitNoSequence) || (t->AnimFlags() & kAnimStateChannel) || (t->CharFlags() & CHAR_VIEW_DEAD) ||
        !t->m_model || !t->m_animData)
        return;
    const uint32_t animation =
        (t->m_data.m_dataVisible.status & kStatusLow) ? kAnimHitReactionLow : kAnimHitReaction;
    uint32_t key, index;
    if (!AvCharAnimResolve(t->m_animData, t->m_stance, animation, &key, &index))
        return;
    // An overlay: whatever the target does goes on under it.
    if (critical)
        ModelBlendSequence(t->m_model, index, 0, 0.4f, 0.1f, 0.3f, 0.8f);
    else
        ModelBlendSequence(t->m_model, index, 0, 0.25f, 0.05f, 0.2f, 0.5f);
}

// Kinds above 2 share the last spark file, which keeps the index inside the table.
void CCharView::HitSpark(AgentId, uint32_t kind) {
    CharViewGetOutlet()->AddEffectModel(m_agent, kSparkFiles[std::min(kind, 2u)]);
}

void CCharView::SwingSound() {
    if (!m_drawn)
        return;
    HModel weapon = WeaponModel();
    if (!weapon)
        return;
    const float position[3] = {m_position.x, m_position.y, m_position.z};
    // Both handles are this method's to close; closing the sound's here means nobody can steer it
    // afterwards.
    if (HSound h = AvSoundPlayModelSound(weapon, kSwingSoundIndex, position, ManagerGetFocusAgent() == m_agent))
        HandleClose(h);
    HandleClose(weapon);
}

// A handle of the caller's own either way: the composite hands its slot's
// model out duplicated.
HModel CCharView::WeaponModel() const {
    if (m_weaponType == kOwnWeapon || !m_composite)
        return m_model ? (HModel)HandleDuplicate(m_model) : nullptr;
    return CompositeGetSlotModel(m_composite, 0);
}

void CCharView::ArrowInHand() {
    Link(m_agent, kLinkHeld, kArrowFile, true);
}

// Removes by link kind alone, so it takes away whatever file is held, not just the arrow.
void CCharView::DropHeld() {
    Link(m_agent, kLinkHeld, 0, false);
}

// Starts, prolongs or finishes a channel as the plan decides. A current animation of priority 514
// or more refuses it, the same limit ChannelEnd writes as 0x202.
void CCharView::Channel(float duration) {
    if (m_animation != AV_ANIM_NONE && AvCharAnimGetRow(m_animation).priority > 513)
        return;
    uint32_t beginKey = 0, beginIndex = 0, endKey = 0, endIndex = 0;
    AvChannelInput in{};
    in.duration = duration;
    // Without animation data the resolve is skipped, and the key and index stay at their initial
    // 0.
    in.haveBegin = m_animData && AvCharAnimResolve(m_animData, m_stance, kAnimChannelBegin, &beginKey, &beginIndex);
    in.haveEnd = m_animData && AvCharAnimResolve(m_animData, m_stance, kAnimChannelEnd, &endKey, &endIndex);
    in.beginLength = in.haveBegin && m_model ? AvSeqGetLength(m_model, (int32_t)beginIndex) : 0;
    in.endLength = in.haveEnd && m_model ? AvSeqGetLength(m_model, (int32_t)endIndex) : 0;
    // The state bit alone is not enough: the begin or loop animation must also be the current one.
    in.channelling = (AnimFlags() & kAnimStateChannel) &&
                     (m_animation == kAnimChannelBegin || m_animation == kAnimChannelLoop);
    const AvChannelPlan plan = AvChannelTiming(in);
    if (plan.onlyEnd) {
        PlayAnimationTimed(kAnimChannelEnd, plan.endDuration);
        return;
    }
    // Has to come before the new triggers are added, or it could discard one of those instead of
    // the old end.
    if (plan.discardOne)
        m_actions.DiscardOneTrigger(kTriggerChannelEnd);
    if (plan.playsBegin)
        PlayAnimation(kAnimChannelBegin, beginKey, (int32_t)beginIndex, plan.beginDuration);
    // The end's duration rides in each trigger as raw float bits.
    for (const AvTimedTrigger& tr : plan.triggers)
        m_actions.AddTrigger(tr.time, tr.type, Word(plan.endDuration), 0);
}

// Does nothing unless the channel state is on, so a late end cannot break into another animation.
// Without an end sequence the character goes straight to standing.
void CCharView::ChannelEnd(float duration) {
    if (!(AnimFlags() & kAnimStateChannel) ||
        (m_animation != AV_ANIM_NONE && AvCharAnimGetRow(m_animation).priority >= 0x202))
        return;
    uint32_t key, index;
    if (m_animData && AvCharAnimResolve(m_animData, m_stance, kAnimChannelEnd, &key, &index))
        PlayAnimation(kAnimChannelEnd, key, (int32_t)index, duration);
    else
        PlayAnimationById(StandAnimation());
}

}  // namespace IAgentView
