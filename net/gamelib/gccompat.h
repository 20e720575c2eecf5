// Names other parts of the program use for requests of this layer.
#pragma once

#include "net/gamelib/gcapi.h"
#include "net/gamelib/gctrans.h"

inline void GcRequestGameServer(uint32_t map, uint32_t b, uint32_t c, uint32_t territory,
                                const char16_t* characterName, const uint8_t characterId[GC_CHARACTER_ID_BYTES],
                                const uint8_t extra[16], uint32_t value) {
    GcTravel(map, b, c, territory, characterName, characterId, extra, value);
}

inline void GcRequestDefaultGameServer() {
    GcTravelHome();
}

inline void GcConnectGameServer(uint32_t a, uint32_t b, const NetAddress* address, uint32_t c, uint32_t d,
                                uint32_t e) {
    GcGameConnectRequest(a, b, address, c, d, e);
}

inline void GcDisconnectGame() {
    GcGameDisconnect();
}

inline bool GcUploadAccountPrefs(uint32_t bytes, const void* data) {
    return GcStoreAccountData(bytes, data);
}
