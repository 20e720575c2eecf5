// A stand-in of the agent view's per-frame calls until the agent view
// lands: each call is counted with its last arguments (the program calls
// them every frame, so nothing grows), and the pick answers what the test
// set. Callers use the real module's names.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gr/grmodel.h"

struct AvViewFake {
    uint32_t steps = 0;
    float stepSeconds = 0;
    uint32_t renders = 0;
    float renderSeconds = 0;
    uint32_t cameras = 0;
    float eye[3] = {}, target[3] = {};
    uint32_t picks = 0;
    uint32_t pickMask = 0;
    float pickPoint[2] = {};
    // What AvPickAgent answers.
    uint32_t pickAnswer = 0;
    // Appended by AvRender to the draw list, as if views had drawn them.
    std::vector<HGrModel> renderModels;
    uint32_t shadowQuality = 0;
};
AvViewFake& AvViewFakeGet();
void AvViewFakeReset();

// The simulation step: nothing for 0 seconds.
void AvStep(float seconds);
// The draw pass into the draw list; the first view model's index and the
// count the views added. True when streaks added models (never here).
bool AvRender(float seconds, std::vector<HGrModel>* drawList, uint32_t* firstViewModel, uint32_t* viewModelCount);
// The game view's camera, for picking and drawing.
void AvSetCamera(const float eye[3], const float target[3]);
// The agent the camera and the HUD follow: here the controlled agent of the
// character presentations' stand-in, 0 when none.
uint32_t AvGetFocusAgent();
// The agent under the screen point that matches the mask, 0 when none.
uint32_t AvPickAgent(uint32_t mask, const float point[2]);

// The agent views' shadow quality (0 to 4; more is taken as 4). The first
// argument is the view set, 0 for all.
void AvPrefSetShadow(uint32_t views, uint32_t quality);
uint32_t AvPrefGetShadow();
