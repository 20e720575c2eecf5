// The view of a character agent: its composed model, animated by stance,
// movement and its queued actions, its shadow, the visible copy of its
// character data and the overhead bar.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agentview/avanimdata.h"
#include "agentview/avcharaction.h"
#include "agentview/avcharanim.h"
#include "agentview/avcharsource.h"
#include "agentview/avcharviewout.h"
#include "agentview/avchardataview.h"
#include "agentview/avshadow.h"
#include "agentview/avtiming.h"
#include "agentview/avview.h"
#include "composite/compositeobj.h"
#include "engine/gr/grdyn.h"
#include "engine/sound/sndapi.h"

// m_charFlags bits.
constexpr uint32_t CHAR_VIEW_COMBAT = AV_CHAR_VIEW_COMBAT;
constexpr uint32_t CHAR_VIEW_OWN = 0x4;
constexpr uint32_t CHAR_VIEW_DEAD = 0x8;
constexpr uint32_t CHAR_VIEW_PROP = 0x40;
constexpr uint32_t CHAR_VIEW_DANCER = 0x80;
constexpr uint32_t CHAR_VIEW_SUMMARY6 = 0x200;
constexpr uint32_t CHAR_VIEW_HIT_FLASH = 0x2000;
constexpr uint32_t CHAR_VIEW_HIT_FLASH_TEXTURE = 8;
constexpr uint32_t CHAR_VIEW_IN_WATER = 0x4000;
constexpr uint32_t CHAR_VIEW_DEEP_WATER = 0x8000;
constexpr uint32_t CHAR_VIEW_ALLY = 0x20000;
constexpr uint32_t CHAR_VIEW_RESTART_SEQ = 0x100000;
constexpr uint32_t CHAR_VIEW_NEW_SEQ = 0x200000;
constexpr uint32_t CHAR_VIEW_LOCAL = 0x400000;
constexpr uint32_t CHAR_VIEW_TINT = 0x400;
constexpr uint32_t CHAR_VIEW_GLOW = 0x800;
constexpr uint32_t CHAR_VIEW_TEAM_COLOR_OFF = 0x1000;
constexpr uint32_t CHAR_VIEW_DEATH_DUE = 0x10000;
// The focus character's death played out; it rose again.
constexpr uint32_t AV_MSG_CHAR_DIED = 0x1000008B;
constexpr uint32_t AV_MSG_CHAR_RESURRECTED = 0x1000008C;

// Trigger types and animations both the attacks and the skills use.
constexpr uint32_t CHAR_VIEW_TRIGGER_DELAYED_ATTACK = 4;
constexpr uint32_t CHAR_VIEW_TRIGGER_SECOND_HIT = 7;
constexpr uint32_t CHAR_VIEW_ANIM_ATTACK_WAIT = 35;
constexpr uint32_t CHAR_VIEW_ANIM_SKILL_SWING = 45;

// The scale a character's model may take; a composite's outside it is
// clamped (and logged) before it reaches the model.
constexpr float CHAR_VIEW_SCALE_MIN = 0.05f;
constexpr float CHAR_VIEW_SCALE_MAX = 20.0f;
float CharViewClampScale(float scale);

constexpr uint32_t CHAR_VIEW_BAR_TEXTURE_FILE = 95099;
constexpr uint32_t CHAR_VIEW_POINTER_TEXTURE_FILE = 104587;
constexpr float CHAR_VIEW_BAR_NEAR = 100.0f;
constexpr float CHAR_VIEW_BAR_FAR = 3000.0f;
constexpr uint32_t CHAR_VIEW_BAR_VERTICES = 16;
// Wake sequences while moving and standing.
constexpr uint32_t CHAR_VIEW_WAKE_MOVING = 0x58EF8DB8;
constexpr uint32_t CHAR_VIEW_WAKE_STILL = 0xC45A93E0;

// One vertex of the overhead bar: x, y, z and two texture coordinate sets.
struct CharBarVertex {
    float x, y, z, u1, v1, u2, v2;
};
// The bar's four quads for a health fraction (0..1).
void CharViewBarBuild(float fraction, bool highlighted, CharBarVertex out[CHAR_VIEW_BAR_VERTICES]);

// The character client's allegiance of the agent; 1 without a source.
uint32_t CharViewAllegiance(AgentId agent);
// The source's word; false without one.
bool CharViewAsianTerritory();

// Builds the character's model; the composite comes back with it (null
// when the builder makes none). The default builds composites.
using CharViewModelBuilder = HComposite (*)(AgentId agent, uint32_t definition, uint32_t player,
                                            const float position[3], HModel* model, float* scale);
void CharViewSetModelBuilder(CharViewModelBuilder builder);
// Builds the character's own look through the builder set.
HComposite CharViewBuildModel(AgentId agent, uint32_t definition, uint32_t player, const float position[3],
                              HModel* model, float* scale);
// A replacement model's composite (through a builder set: its id, player 0).
HComposite CharViewBuildReplacementModel(AgentId agent, uint32_t modelId, const float position[3], HModel* model,
                                         float* scale);
// A link object of a kind added or those of the kind removed, through the
// hooks or the outlet.
void CharViewLink(AgentId agent, uint32_t kind, uint32_t fileId, bool add);
// The links of a kind, or of every kind but the one kept, fade out (the
// hooks take them as removed).
void CharViewLinkFade(AgentId agent, uint32_t kind);
void CharViewLinkFadeAllBut(AgentId agent, uint32_t keptKind);
// The target pointer's bob: 8 radians a second of the view clock.
float CharViewPointerPhase();

// The dance: its own sequence and the one every character can play.
constexpr uint32_t CHAR_VIEW_DANCE = 0x43394F1D;
constexpr uint32_t CHAR_VIEW_DANCE_GENERIC = 0x31939CBB;
// The dancer that dances beside a character (its ghost; null for none).
struct AvGhost;
AvGhost* CharViewDancer(AgentId agent);
// Every dancer stops (before the ghosts go).
void CharViewStopDancers();

// Skills, projectiles, hit reactions and status poses (avcharviewskill.cpp).
constexpr uint32_t CHAR_VIEW_STATUS_POSE = 0x40000;
// What the view needs of a skill's row.
struct CharViewSkill {
    float activation;
    uint32_t type, flags;
    uint32_t hash[2];  // its own sequences, 0 for none
    uint32_t streakClass;
    // Its effect, shown at the character as it is used: 1..2076, any other
    // none.
    uint32_t effect;
};
// A projectile leaves the hand at its release; the projectile objects fly
// it.
struct CharViewLaunch {
    AgentId agent;
    uint32_t key, effect;
    float start[3], end[3];
    float seconds;
    uint32_t streakClass;
    // The model that flies (a file id, 0 none), the launcher's stance and
    // whether it is the focus character (its arrival sounds near).
    uint32_t modelFile;
    uint32_t stance;
    bool local;
};
// The projectile's model: a thrown main-hand item (type 36, effect 143)
// flies itself, anything else the effect row's model; 0 for an effect the
// table lacks or a thrown item whose model is not known.
uint32_t CharViewProjectileModel(uint32_t weaponType, uint32_t effect, uint32_t weaponModelFile);
// The default launch: a projectile of the model over the ground between the
// points, trailing the streak class when one is set and known; the arrival
// heard for a bow's flights over a quarter second.
void CharViewLaunchProjectile(const CharViewLaunch& launch);
// A weapon streak on the model for the seconds; a class beyond the table
// (from the server's data) is logged and dropped.
void CharViewStartStreak(HModel weapon, uint32_t streakClass, float seconds);
struct CharViewHooks {
    // The skill's row; false for a skill the table lacks.
    bool (*skill)(uint32_t skill, CharViewSkill* out);
    void (*launch)(const CharViewLaunch& launch);
    // A link object of a kind added (file) or removed.
    void (*link)(AgentId agent, uint32_t kind, uint32_t fileId, bool add);
    bool (*lastDamage)(AgentId attacker, CharViewDamage* out);
};
// Null members keep their defaults: skills from the constant table,
// projectiles through CharViewLaunchProjectile, link objects and the last
// damage through the outlet (avcharviewout.h).
void CharViewSetHooks(const CharViewHooks& hooks);
// The constant table's row of a skill; false for an id beyond the table.
bool CharViewSkillFromTable(uint32_t skill, CharViewSkill* out);
// A skill use begins: the record's address goes with the message.
constexpr uint32_t AV_MSG_SKILL_TIMING = 0x10000027;
struct CharViewSkillTiming {
    AgentId agent;
    uint32_t skill;
    float shown;       // seconds until the skill's moment is shown
    float activation;  // the activation's seconds
};
// A skill use was done (actions 17 and 22 at their hit) or interrupted
// (actions 19 and 23): the record's address goes with the message.
constexpr uint32_t AV_MSG_SKILL_DONE = 0x10000024;
constexpr uint32_t AV_MSG_SKILL_INTERRUPTED = 0x10000026;
struct CharViewSkillEnd {
    AgentId agent;
    uint32_t skill;
};

namespace IAgentView {

class CCharView : public CAgentView, public AvCharActionHost {
public:
    CCharView(AgentId agent, uint32_t definition, uint32_t allegiance, uint32_t player);
    ~CCharView() override;

    void GetNameColor(bool highlight, uint32_t out[2]) override;
    void GetNameText(uintptr_t name[5], uintptr_t subtitle[5]) override;
    void Update(float seconds) override;
    void Flush() override;
    uint32_t Intersect(const float origin[3], const float direction[3], float* distance) override;
    uint32_t MatchesFilter(uint32_t mask, float* preference) override;
    void OnTrigger(CTrigger* trigger) override;
    bool Animate(bool hidden, float seconds, std::vector<HGrModel>* models) override;
    void ModelChanged(HModel old) override;

    // The action queue's host.
    void Perform(AvActionChar* action) override;
    void Complete(uint32_t triggerType, AvActionChar* action) override;
    void Fired(uint32_t type, uintptr_t a, uint32_t b) override;
    void CombatChanged(bool on) override;
    void ClearSkill() override;
    // The party changed: the ally bit is decided again, and a character in
    // combat moves in or out of the combat tally with it.
    void RecountAlly();

    void PlayAnimation(uint32_t animation, uint32_t key, int32_t index, float duration);
    void PlayAnimationById(uint32_t animation);
    void PlayAnimationTimed(uint32_t animation, float duration);
    void AnimationEnded(uint32_t animation);
    // The footfall's print, at the foot when the model shows where it is.
    void Footprint(uint32_t foot);
    uint32_t StandAnimation();
    uint32_t MovementAnimation();
    uint32_t MovementOrStand();
    void SetFade(float target, uint32_t milliseconds);
    // avcharviewskill.cpp
    void SkillUse(const AvActionChar& action);
    void SkillActivate(const AvActionChar& action);
    void DelayedSkill(uintptr_t key, uint32_t b);
    void LaunchProjectile(const AvActionChar& action);
    void HitPrepare();
    void HitReaction(AgentId target, uint32_t flags, uint32_t value);
    void HitSpark(AgentId attacker, uint32_t kind);
    void SwingSound();
    void ArrowInHand();
    void Channel(float duration);
    void ChannelEnd(float duration);
    // avcharstatus.cpp
    void StatusChange(uint32_t status);
    void DeathChange(uint32_t status);
    // The death the status brought, shown in place of the frame's actions.
    void DeathDue();
    void EnterStatusPose();
    // avcharequip.cpp
    void EquipItem(uint32_t slot, uint32_t item);
    void UnequipItem(uint32_t slot);
    void SetCompositeItem(uint32_t slot, uint32_t item);
    void SetHeldItems(uint32_t main, uint32_t offhand);
    void ShowHeldObject();
    void ShowSheathed();
    void RebuildModelKeepItems();
    void ReplaceModel(uint32_t modelId);
    void RestoreModel();
    void ApplyTeamColor();
    void SetGlow(uint32_t glow);
    void SetTeamColorShown(bool shown);
    // A separate model (and composite, null for none) of the character's
    // look; false when none can be made.
    bool GetPreviewModel(HModel* model, HComposite* composite);
    uint32_t ArmorSoundFlags(uint32_t slot);
    // The replacement's model, composite and data go (the view ends).
    void ReleaseReplacement();
    // A model that takes over from another gets the marks and tint the
    // view had put on the one before.
    void DressModel();
    // The view's composite becomes the controlled player's, when it is a
    // player's.
    void TakeControl();
    // A player on a map of type 3 or 19 wears the map's decoration (link
    // kind 2); from creation on once the manager holds the view.
    void Decorate();
    // The links a new model takes the place of.
    void DropLinksOfModel();
    uint32_t m_weaponItem = 0, m_offhandItem = 0;
    uint8_t m_offhandType = 46;
    uint32_t m_overrideModelId = 0;
    // The dance prop linked (kind 1, the auras' kind too), so that only it goes.
    uint32_t m_danceProp = 0;
    HComposite m_overrideComposite = nullptr;
    // The own model and animation data while a replacement shows.
    HModel m_ownModel = nullptr;
    AvCharAnimData* m_ownAnimData = nullptr;
    float m_ownScale = 1;
    // What the view put into each composite slot.
    uint32_t m_slotItem[COMPOSITE_EQUIP_SLOTS] = {};
    float m_tint[4] = {1, 1, 1, 1};
    uint8_t m_weaponSoundClass = 0;
    void SetStance(uint32_t stance) { m_stance = (uint8_t)stance; }
    bool BarShown() const { return m_barShown; }
    HGrModel BarModel() const { return m_barModel; }
    HGrModel PointerModel() const { return m_pointerModel; }
    float BarFraction() const { return m_barFraction; }
    uint32_t AnimFlags() const { return m_actions.m_animFlags; }
    uint32_t CharFlags() const { return m_actions.m_charFlags; }
    AvCharActions& Actions() { return m_actions; }
    AvCharDataView& Data() { return m_data; }
    uint32_t DefFlags() const { return m_defFlags; }
    // The visible primary profession; for 0 the definition's own where its
    // flags say it has one (any of 0x2030).
    uint8_t PrimaryProfession() const;
    // The name's colour (ARGB), plain or light.
    uint32_t NameColor(bool light) const;
    // The name text and the guild line (coded; empty for none), made anew
    // from the clients' answers.
    void BuildNameText();
    const std::u16string& NameText() const { return m_name; }
    const std::u16string& GuildLine() const { return m_guildLine; }

    uint32_t m_animation = AV_ANIM_NONE;
    float m_animScale = 1;
    AvCharAnimData* m_animData = nullptr;
    uint32_t m_defId;
    HComposite m_composite = nullptr;
    float m_alpha = 1, m_alphaRate = 0, m_alphaTarget = 1;
    uint32_t m_playerId;
    float m_seqLength = 1;
    uint32_t m_seqHash = 0;
    int32_t m_seqIndex = -1;
    HShadow m_shadow = nullptr;
    // Set together by the facade; from the server, so any value arrives.
    float m_attackInterval = 0, m_attackModifier = 1;
    uint8_t m_weaponType = 46;
    uint8_t m_allegiance;
    uint8_t m_stance = 0;
    uint16_t m_skillId = 0;
    uint8_t m_streakClass = 0;
    // avcharsound.cpp: a sound from the character (none while the last
    // still plays; flag 0x10000 moves the mouth with it), the mouth that
    // follows a sound's loudness, and what the frame does with both.
    void PlayCharSound(const char16_t* name, uint32_t flags);
    void LipSyncStart(HSound sound);
    void LipSyncStop();
    void SoundStep();
    void LipSyncStep();
    void ReleaseSounds();
    HSound m_lastSound = nullptr;
    HSound m_lipSyncSound = nullptr;
    float m_lipSyncWeight = 0;

private:
    void SetCharFlag(uint32_t bit, bool on);
    void Attack(const AvActionChar& action);
    // An attack's timing input from the sequence at index (-1: none).
    AvAttackInput AttackInput(int32_t index, float interval, bool mark) const;
    // The skill's own sequence, else the animation's; -1 where neither is held.
    int32_t SkillSequence(const CharViewSkill& row, uint32_t animation, uint32_t* key) const;
    // The effects a skill's use shows at the character, its activation t.
    void SkillEffects(const CharViewSkill& row, float t);
    void Emote(const AvActionChar& action);
    // The dance's sequence by the emote's flags; the dancer or the prop it
    // brings starts here.
    uint32_t Dance(uint32_t flags);
    void StartDancer();
    void EndDancer();
    uint32_t DefProfession() const;
    void PickUp();
    void Fidget();
    void DelayedAttack(uintptr_t key, uint32_t b);
    void Streak(uint32_t streakClass, float seconds);
    // The held weapon's model: the character's own when it holds none.
    // The caller closes it.
    HModel WeaponModel() const;
    // The arrow in hand (link kind 0) is let go.
    void DropHeld();
    void Water();
    void MoveAnimation();
    void ApplySequence();
    void ShadowAndModel(bool hidden, float seconds, float scale, std::vector<HGrModel>* models);
    void UpdateBar();
    void BuildBar();
    void DrawBar(std::vector<HGrModel>* models);
    float HealthShown() const;
    bool CountsAsAlly() const;

    AvCharActions m_actions;
    AvCharDataView m_data;
    uint32_t m_defFlags = 0;
    float m_barFraction = 1;
    bool m_barHighlighted = false;
    bool m_barShown = false;
    bool m_drawn = false;
    CharBarVertex m_bar[CHAR_VIEW_BAR_VERTICES];
    HGrDynaset m_barSet = nullptr;
    HGrModel m_barModel = nullptr;
    HGrModel m_pointerModel = nullptr;
    // The records handed to the interface point into these.
    std::u16string m_name, m_guildLine;
};

}  // namespace IAgentView

using AvCharView = IAgentView::CCharView;
