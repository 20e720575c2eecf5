// District counts: per map and territory, how many districts there are for
// each district language, asked of the login server at most every 31 s per
// key and forgotten five minutes after the answer.
#pragma once

#include <cstdint>

constexpr uint32_t DISTRICT_COUNT_LANGUAGES = 11;
// No server sends more; a larger count is taken as this many, logged.
constexpr uint32_t DISTRICT_COUNT_MAX = 4095;
// Broadcast when an answer is stored; first: const DistrictCountsKey*.
constexpr uint32_t UI_MSG_DISTRICT_COUNTS = 0x1000016E;
// The answer record the login layer posts (message type 27), by byte offset.
constexpr uint32_t DISTRICT_ANSWER_STATUS = 0;
constexpr uint32_t DISTRICT_ANSWER_MAP = 8;
constexpr uint32_t DISTRICT_ANSWER_KEY = 12;
constexpr uint32_t DISTRICT_ANSWER_COUNTS = 20;
constexpr uint32_t DISTRICT_ANSWER_BYTES = DISTRICT_ANSWER_COUNTS + 4 * DISTRICT_COUNT_LANGUAGES;

enum DistrictCountsState : uint32_t {
    DISTRICT_COUNTS_NOT_ASKED = 0,
    DISTRICT_COUNTS_FRESH = 1,  // asked and waiting, or answered within 31 s
    DISTRICT_COUNTS_STALE = 2,
};

struct DistrictCountsKey {
    uint32_t map;
    uint32_t key;
};

// Whom a request goes through; the default host is the login layer.
struct DistrictCountsHost {
    bool (*loggedIn)();
    void (*login)();
    uint32_t (*gameType)(uint32_t map);
    void (*request)(uint32_t gameType, uint32_t map, uint32_t key);
};
const DistrictCountsHost* DistrictCountsHostDefault();
// Null returns to the default host.
void DistrictCountsSetHost(const DistrictCountsHost* host);

// With the interface's context: the cache lives from its creation to its
// destruction.
void DistrictCountsCreate();
void DistrictCountsDestroy();

void DistrictCountsRequest(uint32_t map, uint32_t key);
uint32_t DistrictCountsGetState(uint32_t map, uint32_t key);
uint32_t DistrictCountsGet(uint32_t map, uint32_t key, uint32_t language);
// Drops answers older than 301 s and requests never answered.
void DistrictCountsPrune();
void DistrictCountsClear();
// The login layer's answer (message type 27), as posted.
void DistrictCountsOnAnswer(const void* record, uint32_t bytes);
