// Start-up's own ids of the command-line options and preferences it reads,
// and the state its parts share.
#pragma once

#include <cstdint>

#include "param/param.h"

constexpr unsigned STARTUP_FLAG_DIAG = 3;
constexpr unsigned STARTUP_FLAG_DSOUND = 4;
constexpr unsigned STARTUP_FLAG_IMAGE = 5;
constexpr unsigned STARTUP_FLAG_FQDN = 9;
constexpr unsigned STARTUP_FLAG_LOCAL_SERVERS = 11;
constexpr unsigned STARTUP_FLAG_LODFULL = 12;
constexpr unsigned STARTUP_FLAG_MUTE = 15;
constexpr unsigned STARTUP_FLAG_LOGIN_16 = 16;
constexpr unsigned STARTUP_FLAG_NO_DOWNLOAD = 17;
constexpr unsigned STARTUP_FLAG_NOSOUND = 19;
constexpr unsigned STARTUP_FLAG_LOGIN_24 = 24;
constexpr unsigned STARTUP_FLAG_REPAIR = 26;
constexpr unsigned STARTUP_FLAG_SNDASIO = 28;
constexpr unsigned STARTUP_FLAG_SNDFASTBUF = 29;
constexpr unsigned STARTUP_FLAG_SNDWINMM = 30;
constexpr unsigned STARTUP_FLAG_UNINSTALL = 33;
constexpr unsigned STARTUP_FLAG_UPDATE = 34;
constexpr unsigned STARTUP_FLAG_EXIT = 38;

constexpr unsigned STARTUP_STRING_AUTHSRV = 40;
constexpr unsigned STARTUP_STRING_CHARACTER = 41;
constexpr unsigned STARTUP_STRING_EMAIL = 42;
constexpr unsigned STARTUP_STRING_PASSWORD = 45;
constexpr unsigned STARTUP_STRING_PLAYBACK = 46;
constexpr unsigned STARTUP_STRING_NO_CONTEXT = 47;
constexpr unsigned STARTUP_STRING_PORTAL = 49;
constexpr unsigned STARTUP_STRING_RECORD = 50;

constexpr unsigned STARTUP_VALUE_PORT = 51;

// Sound devices and options.
constexpr uint32_t STARTUP_SND_ENGINE = 1;
constexpr uint32_t STARTUP_SND_DSOUND = 2;
constexpr uint32_t STARTUP_SND_MUTED = 3;
constexpr uint32_t STARTUP_SND_NONE = 4;
constexpr uint32_t STARTUP_SND_VAR_ASIO = 0x30027bea;
constexpr uint32_t STARTUP_SND_VAR_WINMM = 0x30311cd0;
constexpr uint32_t STARTUP_SND_VAR_FASTBUF = 0x636fff0f;

// The sound system's two set-up files.
constexpr uint32_t STARTUP_FILE_SND_CATEGORIES = 175192;
constexpr uint32_t STARTUP_FILE_SND_SETTINGS = 175191;

constexpr uint32_t STARTUP_STRING_COUNT = 100298;
constexpr uint32_t STARTUP_FRAME_RATE = 60;
// Frames a second while no window of the program can be seen (no screen, or
// every window hidden or minimised): enough to keep the connections and the
// world going, few enough that an idle client costs next to nothing.
constexpr uint32_t STARTUP_UNSEEN_FRAME_RATE = 10;
constexpr uint32_t STARTUP_PREF_TERRITORY = 21;
constexpr int32_t STARTUP_TERRITORY_MAX = 6;

void StartupSetInstalledHere(uint32_t installedHere);

// 1 when Alt, Control and Shift are all held now.
uint32_t StartupModifiersHeld();

// Every game module's property slot, in the modules' order (account first);
// before the first game context.
void StartupRegisterContexts();

// The item and character clients as the composites' sources (false: none).
void StartupSetCompositeSources(bool on);
