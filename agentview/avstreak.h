// Streaks: the fading ribbon a swung weapon or a flying projectile leaves
// between its model's two streak attach points, drawn as one graphics model
// over a dynamic vertex set.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdlinst.h"

DECLARE_HANDLE(HStreak);

constexpr uint32_t STREAK_CLASSES = 12;
constexpr uint32_t STREAK_ATTACH_KEY = 0x5D820664;
// The caller keeps no handle: the streak lives on its own until it ends.
constexpr uint32_t STREAK_FLAG_NO_HANDLE = 0x1;
constexpr uint32_t STREAK_VERTEX_FVF = 0x109;

// A streak of the class along the model's attach points for `duration`
// seconds. None for no model, a duration that is not above 0, or a model
// without both attach points. Durations of a minute or more (server attack
// times) are shortened below it. The class is the program's own (fatal
// beyond the table).
HStreak StreakCreate(uint32_t streakClass, HModel model, float duration, uint32_t flags);
// Steps every streak in creation order: finished ones are released, the
// others' models appended to the draw list. True when models were appended.
bool StreakStepAll(float seconds, std::vector<HGrModel>* drawList);
void StreakShutdown();

// Tests and diagnostics: live streaks, and a streak's vertex set and model.
uint32_t StreakActiveCount();
HGrDynaset StreakGetVertexSet(HStreak streak);
HGrModel StreakGetModel(HStreak streak);
// The model the index-th live streak (in creation order) follows and the
// seconds it grows over; false beyond the live ones.
bool StreakGetActive(uint32_t index, HModel* source, float* duration);
