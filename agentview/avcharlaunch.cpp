// What a character's launches and swings make: the projectile that flies
// from the hand and the streak a swung weapon leaves.
#include <algorithm>
#include <cmath>

#include "agentview/avcharview.h"
#include "agentview/avproj.h"
#include "agentview/avsound.h"
#include "agentview/avstreak.h"
#include "agentview/avtiming.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "const/constgame.h"

namespace {

constexpr uint32_t kThrownType = 36;
constexpr uint32_t kThrownEffect = 143;
constexpr uint32_t kEffectWordFile = 1;
constexpr uint32_t kBowStance = 4;
constexpr float kArrivalHeardAfter = 0.25f;

}  // namespace

uint32_t CharViewProjectileModel(uint32_t weaponType, uint32_t effect, uint32_t weaponModelFile) {
    if (weaponType == kThrownType && effect == kThrownEffect)
        return weaponModelFile;
    // The server's effect id: one beyond the table (2077 is none) flies
    // nothing.
    return effect < EFFECTS ? ConstEffectGet(effect)[kEffectWordFile] : 0;
}

void CharViewLaunchProjectile(const CharViewLaunch& l) {
    if (!l.modelFile)
        return;
    // The flight time is the server's: none, or not a number, flies nothing
    // (its effects show at once); a longer one than the timing takes is
    // shortened to it.
    if (!(l.seconds > 0))
        return;
    const float seconds = std::min(l.seconds, AV_TIMING_MAX_SECONDS);
    char16_t name[3];
    FileIdToName(l.modelFile, name);
    AvProj* p = ProjCreate(name, l.start, l.end, seconds, 0);
    if (!p)
        return;
    LogMsg(LOG_NOTE, "Agent view: character %u launched a projectile (model %u, %.2f s)", l.agent, l.modelFile,
           (double)seconds);
    if (l.streakClass < STREAK_CLASSES)
        ProjSetStreakClass(p, l.streakClass);
    else
        LogMsg(LOG_WARNING, "Character %u: projectile streak class %u dropped", l.agent, l.streakClass);
    if (l.stance == kBowStance && seconds > kArrivalHeardAfter)
        AvSoundPlayProjectileArrival(seconds, l.start, l.end, l.local);
}

void CharViewStartStreak(HModel weapon, uint32_t streakClass, float seconds) {
    if (!weapon || !(seconds > 0))
        return;
    if (streakClass >= STREAK_CLASSES) {
        LogMsg(LOG_WARNING, "Weapon streak class %u dropped", streakClass);
        return;
    }
    StreakCreate(streakClass, weapon, seconds, STREAK_FLAG_NO_HANDLE);
}
