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

// Effect codes of the queue besides those the data view queues.
constexpr uint32_t AV_EFFECT_AURA = 0;
constexpr uint32_t AV_EFFECT_TARGETED = 9;
constexpr uint32_t AV_EFFECT_AT_POINT = 10;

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
    void Footstep(AgentId agent, uint32_t foot) override { m_rest->Footstep(agent, foot); }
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
    bool LastDamage(AgentId attacker, CharViewDamage* out) override { return m_rest->LastDamage(attacker, out); }
    bool RunEffects(AgentId agent, std::vector<AvCharEffect>* effects) override;
    void RemoveEffects(AgentId agent) override;

    // A pending model waits while its file loads, else shows at once.
    void PendingGhostQueue(const AvPendingGhost& ghost);
    // Every frame: the waiting models whose file has come.
    void PendingGhostRetry();
    // False when nothing was linked (dead, not loaded without flag 0x2, or a
    // link of the kind and key already there with flag 0x1).
    bool LinkAdd(AgentId agent, uint32_t kind, uint32_t key, uint32_t fileId, float scale, uint32_t flags);
    void LinkRemove(AgentId agent, uint32_t kind, uint32_t key);
    void MarkerShow(AgentId agent, uint32_t marker, uint32_t defFlags);
    void MarkerHide(AgentId agent);
    void RunEffect(AgentId agent, const AvCharEffect& effect);

    // Whether a model file is in memory; the model preloader by default.
    bool (*m_loaded)(uint32_t fileId) = nullptr;
    bool m_asianTerritory = false;
    std::vector<AvLinkObject> m_links;
    std::vector<AvPendingGhost> m_waiting;
    std::vector<AvFxShown> m_shown;

private:
    bool Loaded(uint32_t fileId) const;
    void Show(const AvPendingGhost& ghost);
    void Note(AgentId agent, uint32_t code, uint32_t fileId, float value, uint32_t color);
    void EffectModel(AgentId agent, uint32_t effect, AgentId target);
    void Damage(AgentId agent, const AvCharEffect& effect);
    void Free(AvLinkObject& link);
    // Frees and drops every link the test picks.
    template <class Pick>
    void FreeLinks(Pick pick);
    AvCharViewOutlet* m_rest;
};

// The program's effects, whose outlet is the character views' default.
AvCharEffects* AvCharEffectsGet();
// Every link and waiting model goes (the views are gone).
void AvCharEffectsShutdown();
