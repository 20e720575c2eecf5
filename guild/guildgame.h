// The names the mission client calls the guild client by.
#pragma once

#include <cstdint>

#include "guild/guildcli.h"

inline uint32_t GuildCliGetConnectValue() {
    return GuildCliGetTransferValue();
}
inline void GuildCliOnGameConnected() {
    GuildCliOnGameConnect();
}
inline void GuildCliResetGame() {
    GuildCliOnGameDisconnect();
}
