// Cinematic scripts: a cut-scene's statements as the game server sends them,
// by steps, with the character and position tokens they name, the script
// time, the orbit camera the script drives and the effects of its timed
// statements. Only the game's event context touches a script.
#pragma once

#include <cstdint>

struct CineScript;

// Script flags.
constexpr uint32_t CINE_SCRIPT_LOOKAT_MOVING = 0x02;
constexpr uint32_t CINE_SCRIPT_VOLUMES = 0x04;
constexpr uint32_t CINE_SCRIPT_BEGUN = 0x08;
constexpr uint32_t CINE_SCRIPT_FINISHED = 0x10;

// Larger script data is refused whole.
constexpr uint32_t CINE_SCRIPT_MAX_BYTES = 1u << 20;
// Statements that repeats may schedule over a script's life.
constexpr uint32_t CINE_REPEAT_NODES_MAX = 65536;
// Character token bindings a script takes; later ones are dropped.
constexpr uint32_t CINE_TOKEN_BINDINGS_MAX = 65536;
// Statements and camera events waiting at once; a step start that would
// pass it is refused.
constexpr uint32_t CINE_QUEUED_MAX = 1u << 20;

// The game view answers the camera capture with its camera:
// {position, look-at point, field of view}, all preset to +infinity.
constexpr uint32_t CINE_UI_CAMERA_CAPTURE = 0x1000006e;
struct CineCameraCaptureMsg {
    float* position;
    float* lookAt;
    float* fov;
};

// UI messages of the statements (payloads below).
constexpr uint32_t CINE_UI_STATEMENT_21 = 0x10000070;  // {float, float}
constexpr uint32_t CINE_UI_STATEMENT_22 = 0x10000071;  // {float, float, float}
constexpr uint32_t CINE_UI_SUBTITLE = 0x10000076;  // CineSubtitleMsg
constexpr uint32_t CINE_UI_TITLE = 0x10000077;  // CineTitleMsg
constexpr uint32_t CINE_UI_FADE_IN = 0x1000007b;  // {float seconds}
constexpr uint32_t CINE_UI_FADE_OUT = 0x1000007c;  // CineFadeMsg
struct CineSubtitleMsg {
    const char16_t* text;
    uint32_t ms;
};
struct CineTitleMsg {
    const char16_t* title;
    const char16_t* text;
    uint32_t ms;
};
struct CineFadeMsg {
    float seconds;
    uint32_t color;  // ARGB
    uint32_t mode;
};

// The sound callback key and sound-script variable that a script holds.
constexpr uint32_t CINE_VOICE_CALLBACK_KEY = 0x9f04894d;
constexpr uint32_t CINE_SOUND_VAR_PLAYING = 0x302fd00d;

// Builds a script from script data (count 0 and no bytes allowed). Invalid
// data is logged; the statements before the fault stay usable.
CineScript* CineScriptCreate(uint32_t count, const uint8_t* bytes);
void CineScriptDestroy(CineScript* script);

void CineScriptBindToken(CineScript* script, uint32_t key, uint32_t agentId, const char16_t* name);
void CineScriptBegin(CineScript* script);
void CineScriptStop(CineScript* script);
// Marks the script finished: it ends once nothing timed is pending.
void CineScriptFinish(CineScript* script);
void CineScriptRestoreVolumes(CineScript* script);
void CineScriptJumpToStep(CineScript* script, uint32_t step);
void CineScriptAdvance(CineScript* script, float seconds);
// The frame's camera; adds bit 1 to *flags while the look-at point moves.
void CineScriptGetCamera(CineScript* script, float position[3], float lookAt[3], float* fov, uint32_t* flags);

uint32_t CineScriptGetFlags(const CineScript* script);
bool CineScriptHasPending(const CineScript* script);

// The voice subtitle's sound callback.
void CineCliVoiceCallback(uintptr_t user);
