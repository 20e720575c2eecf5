// The district counts cache.
#include "ui/uidistrict.h"

#include "base/rtl/byteio.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/time.h"
#include "engine/frame/frapi.h"
#include "mission/cli/mscliapi.h"
#include "net/gamelib/gcapi.h"
#include "net/gamelib/gcportal.h"
#include "net/gamelib/gctrans.h"

namespace DistrictCounts {

// One record per map and key pair. answered and pending are independent: while an old answer is
// being refreshed both are set, and the previous counts stay readable until the new ones overwrite
// them.
struct QueryRecord {
    TLink link;
    uint32_t map;
    uint32_t key;
    uint32_t districtCounts[DISTRICT_COUNT_LANGUAGES];
    uint32_t answered;
    uint32_t pending;
    // Clock value of the last stored answer. It means something only once answered is set, so test
    // answered before calling Age.
    uint32_t time;
};

using QueryList = TListDeclare<QueryRecord, &QueryRecord::link>;
// Null outside the span from DistrictCountsCreate to DistrictCountsDestroy; lookups, pruning and
// clearing then do nothing, while a request asserts.
QueryList* s_context = nullptr;

}  // namespace DistrictCounts

namespace {

using DistrictCounts::QueryRecord;
using DistrictCounts::s_context;

constexpr uint32_t REQUEST_INTERVAL_MS = 31000;
constexpr uint32_t KEEP_MS = 300999;
constexpr uint32_t NOT_ANSWERED = 0xFFFFFFFF;

const DistrictCountsHost s_default = {
    [] { return GcIsLoggedIn(); },
    [] { GcPortalLogin(nullptr, nullptr, nullptr, nullptr); },
    [](uint32_t map) { return MissionCliGetGameType(map, 0); },
    [](uint32_t gameType, uint32_t map, uint32_t key) { GcRequestDistrictCounts(gameType, map, key); },
};
// The pointer is kept, not a copy of the table, so a host that is set must outlive its use here.
const DistrictCountsHost* s_host = nullptr;

const DistrictCountsHost& Host() {
    return s_host ? *s_host : s_default;
}

QueryRecord* Find(uint32_t map, uint32_t key) {
    if (!s_context)
        return nullptr;
    for (QueryRecord* node = s_context->Head(); node; node = s_context->Next(node)) {
        if (node->map == map && node->key == key)
            return node;
    }
    return nullptr;
}

uint32_t Age(const QueryRecord* node) {
    // Unsigned subtraction stays right when the clock wraps: a time of 0xFFFFFFF0 read at 0x10
    // gives an age of 0x20.
    return TimeGet() - node->time;
}

void Remove(QueryRecord* node) {
    s_context->Unlink(node);
    delete node;
}

}  // namespace

const DistrictCountsHost* DistrictCountsHostDefault() {
    return &s_default;
}

void DistrictCountsSetHost(const DistrictCountsHost* host) {
    s_host = host;
}

void DistrictCountsCreate() {
    ASSERTMSG(!s_context, "!s_context");
    s_context = new DistrictCounts::QueryList;
}

void DistrictCountsDestroy() {
    if (!s_context)
        return;
    DistrictCountsClear();
    delete s_context;
    s_context = nullptr;
}

void DistrictCountsRequest(uint32_t map, uint32_t key) {
    ASSERTMSG(s_context, "s_context");
    QueryRecord* node = Find(map, key);
    if (!node) {
        node = new QueryRecord{};
        node->map = map;
        node->key = key;
        node->time = NOT_ANSWERED;
        s_context->LinkTail(node);
    }
    // An open request blocks another for the same pair. Otherwise an answer aged 30999 ms still
    // counts and one aged 31000 ms is asked for again.
    if (node->pending || (node->answered && Age(node) < REQUEST_INTERVAL_MS))
        return;
    const DistrictCountsHost& host = Host();
    if (!host.loggedIn())
        host.login();
    host.request(host.gameType(map), map, key);
    node->pending = 1;
}

uint32_t DistrictCountsGetState(uint32_t map, uint32_t key) {
    const QueryRecord* node = Find(map, key);
    if (!node)
        return DISTRICT_COUNTS_NOT_ASKED;
    // Tested first, so a stale record whose refresh is under way reports fresh, and so does a
    // first request whose counts are still zero.
    if (node->pending)
        return DISTRICT_COUNTS_FRESH;
    if (!node->answered)
        return DISTRICT_COUNTS_NOT_ASKED;
    return Age(node) < REQUEST_INTERVAL_MS ? DISTRICT_COUNTS_FRESH : DISTRICT_COUNTS_STALE;
}

uint32_t DistrictCountsGet(uint32_t map, uint32_t key, uint32_t language) {
    const QueryRecord* queryRecord = Find(map, key);
    ASSERTMSG(queryRecord, "queryRecord");
    ASSERTMSG(language < DISTRICT_COUNT_LANGUAGES, "language < marrsize(DistrictCounts::QueryRecord, districtCounts)");
    return queryRecord->districtCounts[language];
}

void DistrictCountsPrune() {
    if (!s_context)
        return;
    const uint32_t now = TimeGet();
    QueryRecord* node = s_context->Head();
    while (node) {
        // Taken before Remove deletes the node it is read from.
        QueryRecord* next = s_context->Next(node);
        // An unanswered record goes whatever its age, even a request just sent; an answer that
        // comes later finds no record and is ignored.
        if (!node->answered || now - node->time > KEEP_MS)
            Remove(node);
        node = next;
    }
}

void DistrictCountsClear() {
    if (!s_context)
        return;
    while (QueryRecord* node = s_context->Head())
        Remove(node);
}

void DistrictCountsOnAnswer(const void* record, uint32_t bytes) {
    ByteReader in(record, bytes);
    const uint32_t status = in.U32();
    in.Seek(DISTRICT_ANSWER_MAP);
    const uint32_t map = in.U32();
    const uint32_t key = in.U32();
    in.Seek(DISTRICT_ANSWER_COUNTS);
    uint32_t counts[DISTRICT_COUNT_LANGUAGES];
    for (uint32_t& count : counts)
        count = in.U32();
    // One check covers all the reads above, and no value is used before it. The last count ends at
    // byte 20 + 4 * 11 = 64.
    if (!in.Ok()) {
        LogMsg(2, "District counts: an answer of %u bytes is too short, dropped", bytes);
        return;
    }
    QueryRecord* node = Find(map, key);
    if (status != 0 || !node)
        return;
    for (uint32_t language = 0; language < DISTRICT_COUNT_LANGUAGES; ++language) {
        if (counts[language] > DISTRICT_COUNT_MAX) {
            LogMsg(2, "District counts: map %u key %u language %u has %u districts, taken as %u", map, key,
                   language, counts[language], DISTRICT_COUNT_MAX);
            counts[language] = DISTRICT_COUNT_MAX;
        }
        node->districtCounts[language] = counts[language];
    }
    node->answered = 1;
    node->pending = 0;
    node->time = TimeGet();
    // The record is complete before the broadcast, so a receiver that calls DistrictCountsGet sees
    // the new counts. changed is a local: a receiver must copy it to keep it.
    const DistrictCountsKey changed = {map, key};
    FrameBroadcastMsg(UI_MSG_DISTRICT_COUNTS, (uintptr_t)&changed, 0);
}
