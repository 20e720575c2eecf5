// Target cycling over the views that accept a filter mask: the nearest
// target, the next and previous one in the order they were visited, and the
// next one to the right or left on screen. Candidates are scored from the
// focus view's position and facing; without a focus view nothing is found.
#pragma once

#include <cstdint>
#include <vector>

#include "agentview/avview.h"

// Scores above this are no candidates.
constexpr float TARGET_CYCLE_MAX_SCORE = 4500.0f;

// Where the cycle scores from: the focus view's ground position and facing.
struct TargetCycleReference {
    float x, y;
    float angle;  // 0..2 pi
};

// The view's score from the reference: the facing's turn to it (10 units a
// half turn), its ground distance and 750 per weight of its kind. False
// when the view does not accept the mask or scores above the limit.
bool TargetCycleScore(AvView* view, uint32_t mask, const TargetCycleReference& reference, float* score);

AvView* TargetCycleNearest(uint32_t mask);
AvView* TargetCycleNext(uint32_t mask);
AvView* TargetCyclePrev(uint32_t mask);
AvView* TargetCycleScreenStep(uint32_t mask, bool right);
void TargetCycleReset();
// A view that goes; it must be among the visited ones.
void TargetCycleUnlink(AgentId agent);
bool TargetCycleIsVisited(AgentId agent);
// The current target (0 none) and the visited ones in their order.
AgentId TargetCycleCurrent();
const std::vector<AgentId>& TargetCycleVisited();

// The facade's rows: each sets the manual selection to what the cycle
// found (none clears it) and answers its agent, 0 when none.
AgentId AvSelectNearestTarget(uint32_t mask);
AgentId AvSelectNextTarget(uint32_t mask);
AgentId AvSelectPrevTarget(uint32_t mask);
AgentId AvSelectScreenRight(uint32_t mask);
AgentId AvSelectScreenLeft(uint32_t mask);
// No cycle, no manual selection, no agent under the cursor.
void AvSelectClear();

// Every view's agent that accepts the mask, in AgentId order; those in the
// ground rectangle only, through the views' partition. A null list is
// refused.
void AvEnumAgents(uint32_t mask, std::vector<AgentId>* out);
void AvEnumAgentsInRect(const MathRect& rect, uint32_t mask, std::vector<AgentId>* out);
