// District counts: requests, answers of any size and content (as the login
// layer would post whatever a server sent), prunes, clears and time, against
// a model of what must hold: one request in flight per key, at most one
// every 31 s, counts within the largest, answers only for waiting keys.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/frame/frapi.h"
#include "ui/uidistrict.h"

namespace {

using Key = std::pair<uint32_t, uint32_t>;

// What the module must hold for one key. A request sets pending; an accepted answer clears it and
// sets answered, time and counts. A repeat request leaves those last three alone, so the old
// counts must still be readable while new ones are awaited.
struct Model {
    bool pending = false;
    bool answered = false;
    uint32_t time = 0;
    uint32_t counts[DISTRICT_COUNT_LANGUAGES] = {};
};

std::map<Key, Model> s_model;
uint32_t s_requests = 0;
uint32_t s_broadcasts = 0;

void Check(bool ok) {
    if (!ok)
        abort();
}

const DistrictCountsHost s_host = {
    [] { return true; },
    [] {},
    [](uint32_t map) { return map; },
    [](uint32_t, uint32_t, uint32_t) { ++s_requests; },
};

// A broadcast runs inside DistrictCountsOnAnswer, before Answer updates the model, so its key must
// already be there from an earlier request.
int32_t ListenerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == UI_MSG_DISTRICT_COUNTS) {
        const auto* key = reinterpret_cast<const DistrictCountsKey*>(first);
        ++s_broadcasts;
        Check(s_model.count({key->map, key->key}) == 1);
    }
    return FrameDefProc(hdr, first, second);
}

// Runs once per process. The clock and the two counters are not set back between inputs, so the
// checks compare differences, not totals.
void Setup() {
    static bool done = false;
    if (done)
        return;
    done = true;
    PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
    TimeModeContext();
    const uint64_t start = TimeSecondsToFile(0);
    TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 0);
    FrameApplyScreenSize(1024, 768);
    FrameCreateRoot();
    FrameRegisterMsg(FrameCreate(0, 0, 1, ListenerProc, nullptr, nullptr), UI_MSG_DISTRICT_COUNTS);
    DistrictCountsSetHost(&s_host);
}

void Answer(ByteReader* in) {
    // A record built from fields, or the raw bytes that follow.
    const uint8_t form = in->U8();
    std::vector<uint8_t> record;
    if (form & 1) {
        record.resize(DISTRICT_ANSWER_BYTES);
        ByteStoreU32(&record[DISTRICT_ANSWER_STATUS], (form & 2) ? in->U8() : 0);
        // The same 4 maps and 3 keys as the requests use, 12 pairs in all, so built answers often
        // meet a requested key.
        ByteStoreU32(&record[DISTRICT_ANSWER_MAP], in->U8() % 4);
        ByteStoreU32(&record[DISTRICT_ANSWER_KEY], in->U8() % 3);
        for (uint32_t i = 0; i < DISTRICT_COUNT_LANGUAGES; ++i)
            ByteStoreU32(&record[DISTRICT_ANSWER_COUNTS + 4 * i], in->U32());
    } else {
        record.resize(in->U8());
        in->Bytes(record.data(), record.size());
    }
    ByteReader fields(record.data(), record.size());
    const uint32_t status = fields.U32();
    fields.Seek(DISTRICT_ANSWER_MAP);
    const Key key = {fields.U32(), fields.U32()};
    const uint32_t before = s_broadcasts;
    DistrictCountsOnAnswer(record.data(), (uint32_t)record.size());
    auto it = s_model.find(key);
    // A known key is enough here: a second answer with no request in flight is stored too and
    // restarts the time. Short records, a status other than 0 and unknown keys must broadcast
    // nothing.
    const bool stored = record.size() >= DISTRICT_ANSWER_BYTES && status == 0 && it != s_model.end();
    Check(s_broadcasts == before + (stored ? 1 : 0));
    if (stored) {
        Model& m = it->second;
        m.pending = false;
        m.answered = true;
        m.time = TimeGet();
        for (uint32_t i = 0; i < DISTRICT_COUNT_LANGUAGES; ++i) {
            const uint32_t sent = ByteLoadU32(&record[DISTRICT_ANSWER_COUNTS + 4 * i]);
            m.counts[i] = sent > DISTRICT_COUNT_MAX ? DISTRICT_COUNT_MAX : sent;
        }
    }
}

void Verify() {
    for (const auto& [key, m] : s_model) {
        const uint32_t state = DistrictCountsGetState(key.first, key.second);
        // In unsigned milliseconds: an answer 30999 old is fresh, one 31000 old is stale. A
        // request in flight counts as fresh whatever the age.
        const bool fresh = m.answered && TimeGet() - m.time < 31000;
        Check(state == (m.pending || fresh ? DISTRICT_COUNTS_FRESH
                        : m.answered       ? DISTRICT_COUNTS_STALE
                                           : DISTRICT_COUNTS_NOT_ASKED));
        for (uint32_t i = 0; i < DISTRICT_COUNT_LANGUAGES; ++i)
            Check(DistrictCountsGet(key.first, key.second, i) == m.counts[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    DistrictCountsCreate();
    s_model.clear();
    ByteReader in(data, size);
    while (in.Has(1)) {
        switch (in.U8() % 6) {
            case 0: {
                const Key key = {in.U8() % 4, in.U8() % 3};
                const uint32_t before = s_requests;
                DistrictCountsRequest(key.first, key.second);
                Model& m = s_model[key];
                // Worked out after the call but from the model as it stood before it. A new entry
                // starts with both flags false and so expects a request.
                const bool ask = !m.pending && !(m.answered && TimeGet() - m.time < 31000);
                Check(s_requests == before + (ask ? 1 : 0));
                if (ask)
                    m.pending = true;
                break;
            }
            // One step covers 0 to 1048560 ms, enough to pass both the 31000 and the 300999 limit
            // at once.
            case 1: TimeAdvance(in.U16() * 16u); break;
            case 2: Answer(&in); break;
            case 3:
                DistrictCountsPrune();
                // An entry never answered goes at once, even with its request in flight; an
                // answered one goes from 301000 ms on. erase returns the next entry, which keeps
                // the walk valid.
                for (auto it = s_model.begin(); it != s_model.end();)
                    it = !it->second.answered || TimeGet() - it->second.time > 300999 ? s_model.erase(it) : ++it;
                break;
            case 4:
                DistrictCountsClear();
                s_model.clear();
                break;
            default: Verify(); break;
        }
    }
    // Checks the end state even when the input chose no Verify step.
    Verify();
    DistrictCountsDestroy();
    return 0;
}
