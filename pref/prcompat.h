// Names other parts of the program use for operations of the store.
#pragma once

#include "pref/prapi.h"

// This getter, PrefGetLoadState and PrefGetFilterLevel forward to the same call, so the three
// names answer one number, the chat filter level.
inline uint32_t PrefGetChatFilterLevel() {
    return PrefGetChatFilter();
}

inline uint32_t PrefGetLoadState() {
    return PrefGetChatFilter();
}

inline uint32_t PrefGetFilterLevel() {
    return PrefGetChatFilter();
}

inline void PrefSetFilterLevel(uint32_t level) {
    PrefSetChatFilter(level);
}

// Goes to the character's loader, while PrefLoadServerBlob hands its bytes to the account's; the
// two must not be swapped.
inline void PrefSetServerData(uint32_t bytes, const void* data) {
    PrefLoadCharacterData(bytes, data);
}

inline void PrefLoadServerBlob(uint32_t bytes, const void* data) {
    PrefLoadAccountData(bytes, data);
}

inline void PrefResetSessionFlags() {
    PrefResetServerPrefs();
}

inline void PrefSetWindowFlags(uint32_t pref, const FramePosition* position, PrefWindow* record) {
    PrefWindowFromPosition(pref, position, record);
}

inline void PrefWindowToAnchors(const PrefWindow* record, FramePosition* position) {
    PrefWindowToPosition(record, position);
}
