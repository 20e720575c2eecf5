// A recording stand-in of the agent view's calls that cut-scenes make, until
// the agent view lands: every call is kept in AvCharFake's list of calls
// (agentview/fake/avcharfake.h) as {name, agent, arguments}; the agents a
// cut-scene may look at are set by the test. Callers use the real module's
// names.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"

DECLARE_HANDLE(HSound);

// A cut-scene takes the view over and hands it back.
void AvCinematicBegin();
void AvCinematicEnd();

// Agents with a presentation: 0 when the agent has none.
uint32_t AvValidate(uint32_t agent);
void AvGetPosition(uint32_t agent, float position[3]);
float AvGetHeight(uint32_t agent);

void AvCharFadeAlpha(uint32_t agent, float alpha, uint32_t ms);
void AvCharLipSyncAttach(uint32_t agent, HSound sound);
void AvCharLipSyncStop(uint32_t agent);
void AvCharHideHandItems(uint32_t agent, uint32_t hide);
void AvCharAnimate(uint32_t agent, uint32_t animation, uint32_t loop, uint32_t offset);
void AvCharAnimateLoopEnd(uint32_t agent);
void AvCharSequencePlay(uint32_t agent, uint32_t sequence, uint32_t loop);
void AvCharSequenceStop(uint32_t agent, uint32_t sequence);
void AvCharSequenceSetValue(uint32_t agent, uint32_t sequence, float value);

// The test's agents: a presentation at a position with a height; removing
// makes the agent invalid. The reset removes them all.
void AvCineFakeSetAgent(uint32_t agent, float x, float y, float z, float height);
void AvCineFakeRemoveAgent(uint32_t agent);
void AvCineFakeReset();
