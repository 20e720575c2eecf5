// A recording stand-in of the agent view's gadget presentations, until the
// agent view lands: each call joins the character presentations' record
// (AvCharFakeGet().calls) as {name, agent, arguments}, and created gadgets
// join its set of presentations. Callers use the real module's names.
#pragma once

#include <cstdint>

void AvGadgetCreate(uint32_t agent, uint32_t defIndex);
void AvGadgetDestroy(uint32_t agent);
void AvGadgetRefresh(uint32_t agent);
void AvGadgetSetValue(uint32_t agent, uint32_t value);
void AvGadgetSetTeam(uint32_t agent, uint32_t teamToken);
void AvGadgetSetFlagsOn(uint32_t agent, uint32_t flags);
void AvGadgetSetFlagsOff(uint32_t agent, uint32_t flags);
void AvGadgetSetFlag20(uint32_t agent, uint32_t on);
