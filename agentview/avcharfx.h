// Character effects: the effect models shown at a character once their
// files are loaded, the models linked to the character's attach points
// (auras, the NPC marker, props) and the rules by which the effect queue
// shows damage and stat changes. Server values pick table rows here: a row
// that does not exist is logged and ignored.
#pragma once

#include <cstdint>
#include <vector>

#include "agentview/avcharviewout.h"
#include "engine/agent/agent.h"
#include "engine/model/mdlinst.h"

namespace IAgentView {
class CCharView;
}

// Effect codes of the queue besides those the data view queues.
constexpr uint32_t AV_EFFECT_AURA = 0;
constexpr uint32_t AV_EFFECT_ALERT = 1;
constexpr uint32_t AV_EFFECT_GAIN_TEXT = 4;
constexpr uint32_t AV_EFFECT_TEXT = 5;
constexpr uint32_t AV_EFFECT_OUTCOME = 7;
constexpr uint32_t AV_EFFECT_ALLEGIANCE = 8;
constexpr uint32_t AV_EFFECT_TARGETED = 9;
constexpr uint32_t AV_EFFECT_AT_POINT = 10;
constexpr uint32_t AV_EFFECT_NUMBER = 13;
constexpr uint32_t AV_EFFECT_CHANNEL = 19;

// What the interface hears of effects: {16.0f, 0.25f, agent} for effect 1;
// {-n, skill} for a loss shown; {colour, 1} for one of an unseen character.
constexpr uint32_t AV_MSG_CHAR_ALERT = 0x10000072;
constexpr uint32_t AV_MSG_CHAR_LOSS = 0x1000000B;
constexpr uint32_t AV_MSG_CHAR_UNSEEN_LOSS = 0x1000001F;

// Pending effect model kinds.
constexpr uint32_t AV_GHOST_KIND_ATTACH = 0x1;
constexpr uint32_t AV_GHOST_KIND_SCALE = 0x2;
constexpr uint32_t AV_GHOST_KIND_FOLLOW = 0x4;
constexpr uint32_t AV_GHOST_KIND_POINT = 0x8;

// Link kinds.
constexpr uint32_t AV_LINK_ARROW = 0;
constexpr uint32_t AV_LINK_AURA = 1;
constexpr uint32_t AV_LINK_DECORATION = 2;
constexpr uint32_t AV_LINK_MARKER = 3;
constexpr uint32_t AV_LINK_PROP = 5;
constexpr uint32_t AV_LINK_STATUS = 6;

// Damage flags.
constexpr uint32_t AV_DAMAGE_HEALING = 0x2;
constexpr uint32_t AV_DAMAGE_FATAL = 0x10000;
// The attacker's hit preparation has shown the reaction.
constexpr uint32_t AV_DAMAGE_REACTED = 0x20000;
constexpr uint32_t AV_FX_HIT_FLASH_TRIGGER = 13;
constexpr float AV_FX_HIT_FLASH_SECONDS = 0.15f;
// A link fading out goes when its view's trigger of this type fires.
constexpr uint32_t AV_FX_LINK_END_TRIGGER = 21;

constexpr uint32_t AV_FX_LEVEL_UP_FILE = 9190;
constexpr uint32_t AV_FX_HEAL_FILE = 9185;
constexpr uint32_t AV_FX_HURT_FILE = 9182;
constexpr float AV_FX_RADIUS_SCALE = 0.071428575f;

// Table rows by the server's ids; false (logged) when the id has no row or
// the row no model.
bool AvFxEffectFile(uint32_t effect, bool asianTerritory, uint32_t* file);
bool AvFxAuraFile(uint32_t aura, uint32_t* file);
// The marker's first file with definition flag 0x80, its third with 0x40,
// else its second.
bool AvFxMarkerFile(uint32_t marker, uint32_t defFlags, uint32_t* file);
bool AvFxGlowRow(uint32_t glow, const uint32_t** row);

// A damage is a loss: above 0 it counts only with the healing flag, else it
// is taken as 0 (logged).
float AvFxDamageAmount(AgentId agent, float amount, uint32_t flags);
// The model sound's index of the pain sound.
uint32_t AvFxPainSoundIndex(float amount);
// The floating number's colour of a stat change.
uint32_t AvFxStatChangeColor(uint32_t flags, bool observing, uint32_t allegiance);
// The coded text of an attack outcome, and effect 5's colours.
uint32_t AvFxOutcomeText(uint32_t outcome);
uint32_t AvFxCodedTextColor(uint32_t kind);
// The attach point of a link model: `fileAttach` is the model file's own,
// `listed` whether the character's animation data lists the result.
uint32_t AvFxLinkAttachPoint(uint32_t kind, uint32_t fileAttach, uint32_t hand, bool (*listed)(uint32_t key));
// Footsteps: the surface class (water first), the splash or dust model of a
// surface for the focus character (0 none), and the print kind.
uint32_t AvFxFootstepSurface(bool inWater, bool deep, uint32_t mapId, uint32_t surface);
uint32_t AvFxSplashFile(uint32_t surface);
uint32_t AvFxStepTile(uint32_t surface, uint32_t plane);
uint32_t AvFxPrintKind(uint32_t charFlags, uint32_t foot);

// An effect queued now waits for the last queued action when that action's
// agent has a character view and still holds an action of its code.
void AvCharFxPair(AvCharDataView* view, AvCharEffect* effect);
// The action is done: the effects that waited for it are free to run.
void AvCharFxActionFinished(const AvActionChar* action);
// The data view goes: no action's end reaches its queue after.
void AvCharFxForget(const AvCharDataView* view);
// A death among the effects: a status effect (17 or 18) with the dead bit.
bool AvFxIsDeath(const AvCharEffect& effect);

struct AvPendingGhost {
    AgentId owner = 0;
    float duration = 0;
    uint32_t fileId = 0;
    uint32_t kind = AV_GHOST_KIND_ATTACH;
    uint32_t hash = 0;
    uint32_t color = 0;
    uint32_t ghostFlags = 0;
    uint32_t modelFlags = 0;
    float point[3] = {0, 0, 0};
    AgentId target = 0;
};

struct AvLinkObject {
    AgentId agent;
    uint32_t kind;
    uint32_t key;
    uint32_t fileId;
    bool ending;
    HModel models[2];
    // While ending: the number its end trigger carries.
    uint32_t fade;
    // The character's model the link was hung on (none yet), and at which
    // point each model hangs (none: it could not be linked there).
    HModel parent = nullptr;
    uint32_t points[2] = {kLinkNowhere, kLinkNowhere};
    static constexpr uint32_t kLinkNowhere = 0xFFFFFFFF;
};

// What an effect did, for the frame's log and the tests.
struct AvFxShown {
    AgentId agent;
    uint32_t code;
    uint32_t fileId;
    float value;
    uint32_t color;
};

// The effect objects of every character view. Also a character view outlet:
// the views' effect calls come here; the trail, footprint and water calls go
// on to the outlet given.
class AvCharEffects : public AvCharViewOutlet {
public:
    // The links' models go with their views (RemoveEffects) or at the
    // shutdown, never at the program's exit.
    explicit AvCharEffects(AvCharViewOutlet* rest) : m_rest(rest) {}

    void TrailMark(AgentId agent, float x, float y) override { m_rest->TrailMark(agent, x, y); }
    // The step's sound and, for the focus character, its splash or dust.
    void Footstep(AgentId agent, uint32_t foot) override;
    void Footprint(AgentId agent, const MapPos& ground, const Coord3f& at, const float facing[2], float scale,
                   uint32_t kind) override {
        m_rest->Footprint(agent, ground, at, facing, scale, kind);
    }
    void AddEffectModel(AgentId agent, uint32_t fileId) override;
    void AddWake(AgentId agent, uint32_t fileId, uint32_t sequence) override {
        m_rest->AddWake(agent, fileId, sequence);
    }
    void WakePlay(AgentId agent, uint32_t sequence) override { m_rest->WakePlay(agent, sequence); }
    void WakeEnd(AgentId agent) override { m_rest->WakeEnd(agent); }
    void Link(AgentId agent, uint32_t kind, uint32_t fileId, bool add) override;
    // From the effects waiting for the attacker's parked actions: the last
    // damage is marked fatal when a death comes with it, and as reacted.
    bool LastDamage(AgentId attacker, CharViewDamage* out) override;
    // Runs from the head up to the first effect that waits for an action.
    bool RunEffects(AgentId agent, std::vector<AvCharEffect>* effects) override;
    void RemoveEffects(AgentId agent) override;
    // Each view's queue up to the last effect waiting for the action runs,
    // whatever the rest waits for.
    void RunActionEffects(const AvActionChar* action) override;
    void LinkEnded(AgentId agent, uint32_t kind, uint32_t fade) override;
    void LinkFade(AgentId agent, uint32_t kind) override;
    void ModelChanged(AgentId agent, HModel old) override;
    // Every frame: links whose character has a model they do not hang on
    // yet (it came after them, or replaced the one they hung on) hang on it.
    void HangLinks();

    // A pending model waits while its file loads, else shows at once.
    void PendingGhostQueue(const AvPendingGhost& ghost);
    // Every frame: the waiting models whose file has come.
    void PendingGhostRetry();
    // False when nothing was linked (dead, not loaded without flag 0x2, or a
    // link of the kind and key already there with flag 0x1).
    bool LinkAdd(AgentId agent, uint32_t kind, uint32_t key, uint32_t fileId, float scale, uint32_t flags);
    // A link whose models take time to fade out stays, ending, until its
    // trigger; one that does not goes at once.
    void LinkRemove(AgentId agent, uint32_t kind, uint32_t key);
    void MarkerShow(AgentId agent, uint32_t marker, uint32_t defFlags);
    void MarkerHide(AgentId agent);
    void RunEffect(AgentId agent, const AvCharEffect& effect);
    // A change of the target's health shown as a number where the player
    // is meant to see it; the visible health takes the applied part.
    void ShowStatChange(AgentId target, AgentId source, float change, float applied, uint32_t skill,
                        uint32_t flags);

    // Whether a model file is in memory; the model preloader by default.
    bool (*m_loaded)(uint32_t fileId) = nullptr;
    // Tells a model to fade out and how long it takes; the model's own
    // effects by default.
    float (*m_fadeOut)(HModel model) = nullptr;
    // The armour bits of an equipment slot for the struck sound and the
    // footstep's rustle; the view's own (what its slot or model wears) by
    // default.
    uint32_t (*m_armorFlags)(AgentId agent, uint32_t slot) = nullptr;
    std::vector<AvLinkObject> m_links;
    // The last fade's number (0 is none).
    uint32_t m_fades = 0;
    std::vector<AvPendingGhost> m_waiting;
    std::vector<AvFxShown> m_shown;

private:
    bool Loaded(uint32_t fileId) const;
    void Show(const AvPendingGhost& ghost);
    void Note(AgentId agent, uint32_t code, uint32_t fileId, float value, uint32_t color);
    void EffectModel(AgentId agent, uint32_t effect, AgentId target);
    void Damage(AgentId agent, const AvCharEffect& effect);
    void StatChange(AgentId agent, const AvCharEffect& effect);
    void Outcome(AgentId agent, const AvCharEffect& effect);
    void VisibleStat(AgentId agent, const AvCharEffect& effect);
    void HitFlash(IAgentView::CCharView* view);
    uint32_t ArmorFlags(AgentId agent, uint32_t slot) const;
    void Free(AvLinkObject& link);
    void Hang(AvLinkObject& link, IAgentView::CCharView* view);
    void Unhang(AvLinkObject& link);
    // Frees and drops every link the test picks.
    template <class Pick>
    void FreeLinks(Pick pick);
    AvCharViewOutlet* m_rest;
};

// The program's effects, whose outlet is the character views' default.
AvCharEffects* AvCharEffectsGet();
// Every link and waiting model goes (the views are gone).
void AvCharEffectsShutdown();
