#include "base/os/exe/w9x/w9xreceive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

uint8_t StreamByte(uint64_t i) {
    return (uint8_t)(i * 167 + (i >> 8) * 13 + 1);
}

// A host that answers from a script: a positive entry delivers that many
// bytes of the stream (no more than asked for), others are returned as they
// are. Past the script the peer has closed.
struct Host {
    std::deque<int32_t> script;
    uint64_t sent = 0;
    std::vector<uint32_t> asked;  // the space of every call

    static int32_t Receive(void* context, uint8_t* into, uint32_t space) {
        Host* h = static_cast<Host*>(context);
        h->asked.push_back(space);
        if (h->script.empty())
            return 0;
        int32_t n = h->script.front();
        if (n <= 0) {
            h->script.pop_front();
            return n;
        }
        if ((uint32_t)n > space) {
            h->script.front() -= (int32_t)space;
            n = (int32_t)space;
        } else {
            h->script.pop_front();
        }
        for (int32_t i = 0; i < n; ++i)
            into[i] = StreamByte(h->sent + (uint64_t)i);
        h->sent += (uint64_t)n;
        return n;
    }
};

struct Staged {
    W9xReceiveStage stage;
    Host host;
    static int32_t Receive(void* context, uint8_t* into, uint32_t space) {
        Staged* s = static_cast<Staged*>(context);
        return W9xReceiveStaged(&s->stage, Host::Receive, &s->host, into, space);
    }
};

// Takes at most `most` bytes an offer, nothing while `stall` is set.
struct Reader {
    std::vector<uint8_t> taken;
    uint32_t most = UINT32_MAX;
    bool stall = false;
    static bool Offer(void* context, const uint8_t* bytes, uint32_t count, uint32_t* consumed) {
        Reader* r = static_cast<Reader*>(context);
        uint32_t take = r->stall ? 0 : count < r->most ? count : r->most;
        r->taken.insert(r->taken.end(), bytes, bytes + take);
        *consumed = take;
        return true;
    }
};

// Drives one event of the socket thread as W9xReceiveRead does, with the
// reader as its context through a small adapter.
struct Pipe {
    Staged staged;
    Reader reader;
    W9xReceiveBuffer buffer;
    static int32_t Receive(void* context, uint8_t* into, uint32_t space) {
        return Staged::Receive(&static_cast<Pipe*>(context)->staged, into, space);
    }
    static bool Offer(void* context, const uint8_t* bytes, uint32_t count, uint32_t* consumed) {
        return Reader::Offer(&static_cast<Pipe*>(context)->reader, bytes, count, consumed);
    }
    W9xReceiveResult Read() { return W9xReceiveRead(&buffer, Receive, Offer, this); }
};

void ExpectStream(const std::vector<uint8_t>& bytes, uint64_t length) {
    ASSERT_EQ(bytes.size(), length);
    for (uint64_t i = 0; i < length; ++i) {
        if (bytes[i] != StreamByte(i)) {
            ADD_FAILURE() << "byte " << i << " differs";
            return;
        }
    }
}

// What the host says while staged bytes are left is never asked: the bytes
// come first, in order, at most the asked space at a time, and the host is
// asked again only once they are gone.
TEST(W9xReceiveStage, HostIsAskedOnlyWhenTheStageIsEmpty) {
    struct Case {
        const char* name;
        std::vector<int32_t> script;  // the host's answers
        std::vector<uint32_t> spaces;  // the reads, in order
        std::vector<int32_t> results;  // what each read gives
        size_t hostCalls;
    };
    const int32_t WB = W9X_RECEIVE_WOULD_BLOCK;
    const int32_t FAIL = W9X_RECEIVE_FAILED;
    const Case cases[] = {
        {"one host receive feeds several reads", {5000, WB}, {2920, 2920, 2920}, {2920, 2080, WB}, 2},
        {"a close waits behind the staged bytes", {100, 0}, {40, 40, 40, 40}, {40, 40, 20, 0}, 2},
        {"a failure waits behind the staged bytes", {10, FAIL}, {2920, 2920}, {10, FAIL}, 2},
        {"would-block passes through an empty stage", {WB, 7}, {2920, 2920}, {WB, 7}, 2},
        {"the stage's size bounds one host receive", {70000}, {65536, 65536, 1}, {65536, 4464, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Staged s;
        s.host.script.assign(c.script.begin(), c.script.end());
        uint64_t read = 0;
        for (size_t i = 0; i < c.spaces.size(); ++i) {
            std::vector<uint8_t> into(c.spaces[i], 0xEE);
            int32_t n = Staged::Receive(&s, into.data(), c.spaces[i]);
            EXPECT_EQ(n, c.results[i]) << "read " << i;
            for (int32_t j = 0; j < n; ++j) {
                if (into[(size_t)j] != StreamByte(read + (uint64_t)j)) {
                    ADD_FAILURE() << "read " << i << " byte " << j;
                    break;
                }
            }
            if (n > 0)
                read += (uint64_t)n;
        }
        EXPECT_EQ(s.host.asked.size(), c.hostCalls);
        for (uint32_t space : s.host.asked)
            EXPECT_EQ(space, W9X_RECEIVE_STAGE_BYTES);
    }
}

// Through the receive buffer: a reader that takes a little at a time, and
// one that fills the buffer and pauses reading, still sees every byte once,
// in order, while the host is asked once per stage's worth.
TEST(W9xReceiveStage, ReaderSeesTheWholeStreamWithFewHostCalls) {
    const uint64_t length = 3 * W9X_RECEIVE_STAGE_BYTES + 1000;
    Pipe pipe;
    pipe.staged.host.script = {(int32_t)W9X_RECEIVE_STAGE_BYTES, (int32_t)W9X_RECEIVE_STAGE_BYTES,
                               (int32_t)W9X_RECEIVE_STAGE_BYTES, 1000, W9X_RECEIVE_WOULD_BLOCK};
    pipe.reader.most = 1000;
    EXPECT_EQ(pipe.Read(), W9xReceiveResult::WAIT);
    ExpectStream(pipe.reader.taken, length);
    EXPECT_EQ(pipe.staged.host.asked.size(), 5u);

    // A stalled reader fills the buffer: what the stage holds stays there
    // until the reader takes some again, then follows in order.
    Pipe stalled;
    stalled.staged.host.script = {20000};
    stalled.reader.stall = true;
    EXPECT_EQ(stalled.Read(), W9xReceiveResult::FULL);
    EXPECT_EQ(stalled.buffer.held, SOCKET_RECEIVE_BUFFER);
    EXPECT_EQ(stalled.staged.host.asked.size(), 1u);
    stalled.reader.stall = false;
    stalled.reader.most = 333;
    ASSERT_TRUE(W9xReceiveOffer(&stalled.buffer, Pipe::Offer, &stalled));
    EXPECT_EQ(stalled.Read(), W9xReceiveResult::ENDED);
    ExpectStream(stalled.reader.taken, 20000);
    EXPECT_EQ(stalled.staged.host.asked.size(), 2u);
}

TEST(W9xReceiveStageDeathTest, AskingForNothingIsAProgrammingError) {
    Staged s;
    s.host.script = {100};
    uint8_t into[1];
    ASSERT_EQ(Staged::Receive(&s, into, 1), 1);
    EXPECT_DEATH(Staged::Receive(&s, into, 0), "space");
}

}  // namespace
