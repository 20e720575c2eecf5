/*
 * Launches projectiles, flies them and ends them. ProjCreate checks the launch, computes its arc
 * and puts it in the active list; ProjStepAll then advances each one, places and animates its
 * model and retires it on arrival. Retired records wait in the finished list for the next launch.
 * A streak class has to be set before the first step that moves the projectile, as the streak is
 * made there.
 */
#include "agentview/avproj.h"

#include <algorithm>
#include <list>

#include "agentview/avsound.h"
#include "agentview/avstreak.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlpreload.h"

namespace {

constexpr uint32_t kModelFlags = 2;
constexpr uint32_t kFlightPlayFlags = 6;
constexpr float kSilentOvershoot = 1.0f;

struct ProjState {
    std::list<AvProj*> active, finished;
    // The last launch's terrain profile, reused by every launch.
    std::vector<Coord3f> profile;
};

ProjState& S() {
    static ProjState state;
    return state;
}

// A reused record still holds the values of its last flight, so the caller has to reset it.
AvProj* Take() {
    ProjState& s = S();
    if (s.finished.empty())
        return new AvProj;
    AvProj* p = s.finished.front();
    s.finished.pop_front();
    return p;
}

// The record is not deleted but may serve a later launch, so a pointer kept from ProjCreate is no
// longer valid for its caller after arrival.
void Finish(AvProj* p) {
    HandleCloseSafe(p->model);
    p->model = nullptr;
    S().finished.push_back(p);
}

bool Trajectory(AvProjArc* arc) {
    ProjState& s = S();
    s.profile.clear();
    if (!MapIsCreated() || !MapQueryTerrainLine(arc->start, arc->end, &s.profile) || s.profile.empty())
        return false;
    return AvProjTrajectory(arc, s.profile.data(), (uint32_t)s.profile.size());
}

void Place(AvProj* p) {
    const Coord3f pos = AvProjPosition(p->arc, p->elapsed);
    Coord3f f, a, b;
    AvProjFrame(p->arc, p->elapsed, p->flags & PROJ_FLAG_BACKWARDS, &f, &a, &b);
    const float position[3] = {pos.x, pos.y, pos.z}, forward[3] = {f.x, f.y, f.z}, up[3] = {a.x, a.y, a.z};
    ModelSetPosition(p->model, position, forward, up);
}

}  // namespace

AvProj* ProjCreate(const char16_t* modelFile, const float start[3], const float end[3], float T, uint32_t flags) {
    AvProjArc arc;
    // All the checks that can refuse a launch come before the record is taken and the model
    // created, so a refusal has neither to release.
    if (!AvProjAim({start[0], start[1], start[2]}, {end[0], end[1], end[2]}, T, &arc))
        return nullptr;
    if (!ModelPreload(modelFile))
        return nullptr;
    if (!Trajectory(&arc))
        return nullptr;
    AvProj* p = Take();
    *p = AvProj{};
    p->model = ModelCreate(modelFile, start, kModelFlags, nullptr);
    p->arc = arc;
    p->flags = flags;
    ModelPlayAnim(p->model, PROJ_FLIGHT_ANIM, kFlightPlayFlags);
    S().active.push_back(p);
    return p;
}

void ProjSetStreakClass(AvProj* proj, uint32_t streakClass) {
    ASSERT(proj);
    ASSERTMSG(streakClass < STREAK_CLASSES, "streakClass < STREAK_CLASSES");
    proj->streakClass = streakClass;
}

void ProjStepAll(float seconds, std::vector<HGrModel>* drawList) {
    auto& active = S().active;
    for (auto it = active.begin(); it != active.end();) {
        AvProj* p = *it;
        const float old = p->elapsed;
        p->elapsed += seconds;
        if (p->arc.T < p->elapsed) {
            // The sound is placed at the arc's end, not where the overshoot would lead. With T =
            // 2, a step to 2.3 sounds the impact; a step to 3.2, after a long frame, ends the
            // flight silently.
            if (p->elapsed - p->arc.T < kSilentOvershoot) {
                const Coord3f at = AvProjPosition(p->arc, p->arc.T);
                const float position[3] = {at.x, at.y, at.z};
                HandleCloseSafe(AvSoundPlayModelSound(p->model, PROJ_IMPACT_SOUND, position, false));
            }
            // The erase gives the next element, so the loop goes on from there without the
            // increment below.
            it = active.erase(it);
            Finish(p);
            continue;
        }
        Place(p);
        ModelAnimate(p->model, seconds, drawList, 0);
        // The first step that moves it: a frame of no time before it does
        // not start a second streak.
        if (old == 0 && p->elapsed > 0 && p->streakClass)
            StreakCreate(p->streakClass, p->model, std::max(0.0f, p->arc.T - p->elapsed), STREAK_FLAG_NO_HANDLE);
        ++it;
    }
}

void ProjShutdown() {
    ProjState& s = S();
    for (AvProj* p : s.active) {
        HandleCloseSafe(p->model);
        delete p;
    }
    // Finish has already closed the models of these, so only the records are left to free.
    for (AvProj* p : s.finished)
        delete p;
    s.active.clear();
    s.finished.clear();
    s.profile = {};
}

uint32_t ProjActiveCount() {
    return (uint32_t)S().active.size();
}
