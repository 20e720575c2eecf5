// Data files the server asks the client to fetch ahead (message 105): each
// file id is queued once a map, at most CHAR_PREFETCH_MAX of them.
#pragma once

#include <cstdint>

constexpr uint32_t CHAR_PREFETCH_MAX = 4096;

void CharCliFilePrefetch(uint32_t fileId);

// Tests see the queued downloads instead (null: the download layer again).
using CharPrefetchQueue = void (*)(uint32_t count, const uint32_t* baseIds, uint32_t flags);
void CharPrefetchSetQueue(CharPrefetchQueue queue);
