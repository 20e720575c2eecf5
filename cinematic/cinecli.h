// The cinematic client: the cut-scene the game server stages on the current
// map. It collects a script in blocks, binds its characters, begins it
// (taking camera, sound types and background downloads), moves it by steps
// and hands everything back at its end. One state per property context
// (slot 12).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/agent/agent.h"

struct CineScript;

// UI messages of the client (the statements' are in cinescript.h).
constexpr uint32_t CINE_UI_SKIP_COUNT = 0x10000074;  // {u32 a, u32 b}
constexpr uint32_t CINE_UI_BEGIN = 0x10000075;  // the value itself: 0 by 256, 1 by 258
constexpr uint32_t CINE_UI_END = 0x10000079;
constexpr uint32_t CINE_UI_NO_SKIP = 0x1000007a;

// The skip request.
constexpr uint32_t CINE_MSG_SKIP = 97;
// Blocks of script data a message holds at most.
constexpr uint32_t CINE_SCRIPT_BLOCK_BYTES = 1024;
// The agent definition of the cut-scene's own agent.
constexpr uint32_t CINE_AGENT_DEF = 5;

// CineCliUpdate's flags.
constexpr uint32_t CINE_UPDATE_ENDED = 1;
constexpr uint32_t CINE_UPDATE_LOOKAT_MOVING = 2;

struct CineCliContext {
    uint32_t agentId = 0;
    CineScript* script = nullptr;
    // Blocks of message 259 until the script is built.
    std::vector<uint8_t> received;
    // The blocks grew past the cap: the rest is dropped until the script is
    // built (empty).
    bool overflow = false;
};

void CineContextRegister();
CineCliContext* CineCliContextCreate();
void CineCliContextDestroy(CineCliContext* context);
// This property context's state.
CineCliContext* CineCliGetContext();

// Once at start-up, before the first game connection.
void CineCliRegisterMessages();

// The server's messages, with their unpacked fields.
void CineCliOnStop();
void CineCliOnSkipCount(uint32_t a, uint32_t b);
void CineCliOnStep(uint32_t step);
void CineCliOnBeginEmpty(uint32_t noSkip);
void CineCliOnToken(uint32_t key, uint32_t agentId, const char16_t* name);
void CineCliOnBegin();
void CineCliOnScriptData(uint32_t count, const uint8_t* bytes);
void CineCliOnFinish();

uint32_t CineCliIsRunning();
// The game view's camera while in its cinematic mode. Without a script the
// cinematic has already ended: the flags say so and the outputs stay.
void CineCliUpdate(float seconds, float position[3], float lookAt[3], float* fov, uint32_t* flags);
void CineCliRequestSkip();
void CineCliOnGameDisconnect();

void CineCliAgentFactory(AgentId agent, uint32_t data, uint32_t serverData, AgentNotifyFunc* func, uintptr_t* param,
                         float visibilityRadius[3], uint32_t visibilityDefMask[3]);
void CineCliAgentEvent(const AgentNotification* notification);

// Tests see the records sent instead of a connection.
using CineSendObserver = void (*)(uint32_t bytes, const void* record);
void CineCliSetSendObserver(CineSendObserver observer);
