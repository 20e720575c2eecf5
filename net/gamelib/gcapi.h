// The client network layer: at most one authentication session and one game
// connection. It starts and stops with the program, dispatches the messages
// that the connection layer posts on the network layer's event context, and
// posts its results to the user interface's context (event 35).
#pragma once

#include <cstdint>

#include "base/os/exe/exeaddr.h"
#include "lang/langapi.h"

struct MsgConn;

// Results posted to the user interface.
enum GcUiMsg : uint32_t {
    GC_UI_MSG_MOTD = 10,           // u32 message-of-the-day value: the server's territory
    GC_UI_MSG_GAME_LOST = 31,      // u32 error
    GC_UI_MSG_LOGIN_CHANGED = 43,  // u32: 1 when GcIsLoggedIn
    GC_UI_MSG_NOTICE = 46,         // GcNotice
    GC_UI_MSG_SERVER_DATA = 51,    // none: the server data file is current
    GC_UI_MSG_PING = 162,          // none: a round-trip sample arrived
};

constexpr uint32_t GC_NOTICE_TEXT_UNITS = 512;
// Message 46: u32, u32, two texts of 512 units.
constexpr uint32_t GC_NOTICE_BYTES = 8 + 4 * GC_NOTICE_TEXT_UNITS;

// Errors of the game connection.
constexpr uint32_t GC_ERROR_LEFT = 1;
constexpr uint32_t GC_ERROR_GAME_CONNECT = 5;
constexpr uint32_t GC_ERROR_CONNECTION_LOST = 7;

constexpr uint32_t GC_PING_SAMPLES = 10;
constexpr uint32_t GC_MACHINE_ID_BYTES = 16;
constexpr uint32_t GC_GAME_HEADER_BYTES = 64;

// 0 when the portal library needs elevated rights, else 1. The port is the
// file client's server port.
uint32_t GcStartup(uint32_t port);
void GcShutdown();

// 0 with the session's id; -1 while a handshake is pending; otherwise the
// connection layer's error.
int32_t GcAuthGetStatus(uint32_t* id);
bool GcAuthIsLoggedIn();
bool GcIsLoggedIn();
void GcAuthRestart(uint32_t generation);
void GcAuthSendLogout(uint32_t value);
void GcSetLanguage(LanguageId language);
LanguageId GcGetLanguage();
// The authentication status when it is not 0 (value -1); else the stored
// value's state: -1 until a session hello stored one, then 0.
int32_t GcGetMotd(uint32_t* value);
// The authentication server's territory, which its hello's message-of-the-day
// value reports: -1 until it has (the answer is GcGetMotd's).
int32_t GcGetAuthTerritory(int32_t* territory);
int32_t GcGetServerDataState();
void GcGetMachineGuid(uint8_t guid[GC_MACHINE_ID_BYTES]);

MsgConn* GcGetGameConnection();
void GcGameConnect(uint32_t serial, const NetAddress* address, uint32_t bytes, const void* header);
bool GcGameIsConnecting();
uint32_t GcGameGetError();
void GcGameDisconnect();
// Sets the game send queue's delay and flushes it when it is due; the
// frame procedures call it on every frame.
void GcSetSendDelay(uint32_t ms);
void GcGetPing(uint32_t* latest, uint32_t* average);
void GcSetServerPerf(float value, uint32_t count);
void GcGetServerPerf(float* value, uint32_t* count);
