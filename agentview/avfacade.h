// The agent view's frame for the game view: start and stop with every map,
// the simulation step, the draw pass and the camera.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gr/grmodel.h"

// With a map loaded: the views' partition covers its rectangle.
void AvStartup();
void AvShutdown();
// Agents, the view clock and its triggers, then every view; nothing for 0
// seconds.
void AvStep(float seconds);
// Ghosts, then the views, into the draw list; the first view model's index
// and the count the views added; then projectiles and streaks. True when
// streaks added models.
bool AvRender(float seconds, std::vector<HGrModel>* drawList, uint32_t* firstViewModel, uint32_t* viewModelCount);
// The agent under the screen point that accepts the mask, 0 when none.
uint32_t AvPickAgent(uint32_t mask, const float point[2]);
// The game view's camera: the eye point the views fade from.
void AvSetCamera(const float eye[3], const float target[3]);
