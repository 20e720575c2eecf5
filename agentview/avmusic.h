// The combat music: once a second the enemies near the eye point are
// weighed against the strength of the player's side; a combat flag with
// hysteresis moves the music scripts between their calm state (0) and
// combat (2). Also the mission client's music situations.
#pragma once

#include <cstdint>

// The sound system's callback key and the music scripts' variables.
constexpr uint32_t AV_MUSIC_CALLBACK_KEY = 0x4F262824;
constexpr uint32_t AV_MUSIC_VAR_COMBAT = 0x8F249BB0;
constexpr uint32_t AV_MUSIC_VAR_GLOW = 0xCCBDD8BD;
constexpr uint32_t AV_MUSIC_VAR_DANGER = 0x44F40CE5;
constexpr int32_t AV_MUSIC_STATE_CALM = 0;
constexpr int32_t AV_MUSIC_STATE_COMBAT = 2;

void AvMusicInitialize();
void AvMusicShutdown();
// Every frame, with the frame's seconds.
void AvMusicUpdate(float seconds);
// A blow was exchanged between the player's side and another.
void AvMusicResetCombatTimer();
// Situations 0 to 22; others do nothing.
void AvMusicSetSituation(uint32_t situation);
// The facade's name of the same.
inline void AvSetMusicState(uint32_t situation) {
    AvMusicSetSituation(situation);
}
// The sound system's update calls this (registered at start).
void AvMusicOnEvent(uintptr_t);

// The last evaluated danger and the combat flag.
float AvMusicGetDanger();
bool AvMusicInCombat();
