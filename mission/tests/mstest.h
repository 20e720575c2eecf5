// The mission client's tests: one event context stepped by hand on a test
// clock, an archive in memory, the root frame with a broadcast recorder, and
// recorders in place of the network and download layers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mission/cli/mscliint.h"
#include "tests/support/testbroadcast.h"

using Bytes = std::vector<uint8_t>;

// A message record as the channel unpacks it: 32-bit slots, texts and bytes
// inline.
class Rec {
public:
    explicit Rec(uint32_t id) { U32(id); }
    Rec& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    Rec& F32(float v) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        return U32(bits);
    }
    Rec& Str(const std::u16string& text, uint32_t units) {
        for (uint32_t i = 0; i < units; ++i) {
            const char16_t c = i < text.size() ? text[i] : 0;
            m_bytes.push_back((uint8_t)c);
            m_bytes.push_back((uint8_t)(c >> 8));
        }
        return *this;
    }
    Rec& Raw(const Bytes& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Rec& Zero(uint32_t n) {
        m_bytes.insert(m_bytes.end(), n, 0);
        return *this;
    }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

struct SentRequest {
    uint32_t gameType, map, value, territory, secondValue;
    Bytes extra;
};
struct SentConnect {
    uint32_t gameValue, map, value, guildValue, secondValue;
    Bytes server;
};

class MissionTest : public testing::Test {
public:
    static std::vector<Bytes> s_sent;  // records sent on the game connection
    static std::vector<SentRequest> s_requests;
    static uint32_t s_homeRequests;
    static std::vector<SentConnect> s_connects;
    static std::vector<uint32_t> s_cancels;
    static uint32_t s_disconnects;
    static std::vector<std::pair<std::vector<uint32_t>, uint32_t>> s_queued;
    static std::vector<uint32_t> s_whenDone;
    static uint32_t s_removed;
    static uint32_t s_downloadCancels;
    static uint32_t s_loadingScreen;
    static uint32_t s_prefText;  // preferences 10 and 11
    static uint32_t s_prefData;

    void SetUp() override;
    void TearDown() override;

    static void In(const std::function<void()>& fn);
    static void Step(uint32_t ms);
    // Hands the record to the handler registered for its id; its answer.
    static int Deliver(const Rec& rec);
    // Posts an event-35 result record of that kind and runs the context.
    static void PostEvent(uint32_t kind, const Bytes& data);
    static Bytes TravelResult(uint32_t result, uint32_t gameType, uint32_t map, uint32_t value,
                              const Bytes& server);
    static Bytes ConnectResult(uint32_t result);
    static MissionCliContext* Ctx();
    // A new mission context and empty records, within one test.
    static void SetUpContextAgain();
    // The ids of the records sent, in order.
    static std::vector<uint32_t> SentIds();
    static void PutFile(uint32_t fileId, const Bytes& bytes);
    static bool GetFile(uint32_t fileId, Bytes* bytes);
    static bool HasFile(uint32_t fileId);
    static std::vector<std::string> Logged();
    static int LoggedContaining(const std::string& text);
    // A map id of the generated table whose region type is `regionType`,
    // or MISSIONS when none has it.
    static uint32_t MapOfRegion(uint32_t regionType);
    // Messages 408 and the connect result, so that the client is on a map.
    static void EnterMap(uint32_t map, uint32_t kind, uint32_t player = 5);

protected:
    std::unique_ptr<BroadcastRecorder> m_ui;
};
