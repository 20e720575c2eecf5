// Projectiles: a model that flies once along its arc from a start to an end
// point, animated on the way, maybe trailing a streak, sounding its impact
// on arrival and then gone. Only the agent view knows them.
#pragma once

#include <cstdint>
#include <vector>

#include "agentview/avprojarc.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdlinst.h"

// The model faces backwards: its forward axis against the motion.
constexpr uint32_t PROJ_FLAG_BACKWARDS = 0x1;
constexpr uint32_t PROJ_FLIGHT_ANIM = 0xF60D3909;
// Model sound index of the arrival (a model file's choice).
constexpr uint32_t PROJ_IMPACT_SOUND = 0;

struct AvProj {
    HModel model = nullptr;
    AvProjArc arc = {};
    uint32_t flags = 0;
    float elapsed = 0;
    uint32_t streakClass = 0;
};

// A flight of T seconds, or none: no flight time, a model file that cannot
// be preloaded, points that are not finite, ends 12 units or less or over
// 5000 apart, no map or no terrain under the line, or no arc to fly.
AvProj* ProjCreate(const char16_t* modelFile, const float start[3], const float end[3], float T, uint32_t flags);
// The streak the projectile trails from its first step; a class the program
// gives (fatal beyond the table).
void ProjSetStreakClass(AvProj* proj, uint32_t streakClass);
// Flies every projectile; arrivals sound (unless a frame overshot by a second
// or more) and end. Flying models are appended to the draw list.
void ProjStepAll(float seconds, std::vector<HGrModel>* drawList);
void ProjShutdown();
uint32_t ProjActiveCount();
