// Ghosts: stand-alone effect models that play one sequence at a point,
// may follow an agent's view, face a target or sit on the water, and
// remove themselves when their sequence and fade-out are over.
#pragma once

#include <cstdint>
#include <vector>

#include "agentview/avtrigger.h"
#include "engine/agent/agent.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdlinst.h"

constexpr uint32_t GHOST_FLAG_CENTER_ON_BODY = 0x1;
constexpr uint32_t GHOST_FLAG_NO_PRELOAD = 0x2;
constexpr uint32_t GHOST_FLAG_MODEL_ALT = 0x4;
constexpr uint32_t GHOST_FLAG_WATER_EFFECT = 0x8;
constexpr uint32_t GHOST_FLAG_FADING = 0x10;
constexpr uint32_t GHOST_FLAG_BEAM = 0x20;
constexpr uint32_t GHOST_FLAG_DIRTY = 0x40;
constexpr uint32_t GHOST_FLAG_FOLLOW_AGENT = 0x80;
constexpr uint32_t GHOST_FLAG_FACE_TARGET = 0x100;

struct AvGhost;
using GhostDestroyCallback = void (*)(AvGhost* ghost);

struct AvGhost {
    AgentId followedAgent = 0;
    uint32_t attachPoint = 0;
    GhostDestroyCallback destroyCallback = nullptr;
    float direction[2] = {1, 0};
    uint32_t flags = 0;
    HModel model = nullptr;
    AgentId targetAgent = 0;
    float position[3] = {0, 0, 0};
    IAgentView::CTriggerList triggers;
};

// Duration in seconds: 0 plays the sequence once, +infinity until destroyed.
AvGhost* GhostCreate(const char16_t* modelFile, uint32_t hash, float duration, const float point[3], uint32_t flags);
AvGhost* GhostCreateFromModel(HModel model, uint32_t hash, float duration, const float point[3], uint32_t flags);
AvGhost* GhostCreateAtAgent(HModel model, uint32_t hash, float duration, AgentId agent, uint32_t flags);
void GhostDestroy(AvGhost* ghost);
void GhostFadeOut(AvGhost* ghost, float delay);
void GhostFollowAgent(AvGhost* ghost, AgentId agent);
void GhostSetBeamTarget(AvGhost* ghost, AgentId agent);
// A trigger of the ghost due after the delay: the sequence-change actions
// queued behind it (m_actions, code 28) play on the ghost's model in order.
AvTrigger* GhostQueueSequenceChange(AvGhost* ghost, float delay);
void GhostSetFaceTarget(AvGhost* ghost, AgentId agent);
void GhostSetDirection(AvGhost* ghost, const float direction[2]);
void GhostSetScale(AvGhost* ghost, float scale);
// Tints the model's texture 0 (a copy of its own) by a colour table entry,
// 1 to 7; another id is logged and leaves it as it is.
void GhostSetColor(AvGhost* ghost, uint32_t color);
void GhostPlaySequence(AvGhost* ghost, uint32_t hash);
AvGhost* GhostFindWater(AgentId agent);
// Steps every active ghost; true when the draw list grew.
bool GhostStepAll(float seconds, std::vector<HGrModel>* drawList);
void GhostShutdown();
// Ghosts playing or fading (tests, diagnostics).
uint32_t GhostActiveCount();
