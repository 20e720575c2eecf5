// FcSrvReceive fed the input twice, once as the socket thread would hand it
// over (up to a receive buffer at a time) and once a byte at a time: the
// files, replies and choices it reports, what it sends and whether it closes
// must not depend on how the bytes were split. With the first byte odd the
// server has answered and is current before the input comes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/rtl/byteio.h"
#include "base/rtl/crc.h"
#include "base/rtl/mem.h"
#include "net/filecli/fcarchiveint.h"
#include "net/filecli/fcsrvint.h"

namespace {

std::string s_events;
std::vector<uint8_t> s_sent;

void OnServer(uint32_t programFileId, uint32_t dependencyFileId, uint32_t infoValue) {
    s_events += "server " + std::to_string(programFileId) + " " + std::to_string(dependencyFileId) + " " +
                std::to_string(infoValue) + ";";
}

// Takes odd file ids, as if the client had asked for them.
uint32_t OnFileData(uint32_t fileId, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes, uint8_t* data) {
    s_events += "file " + std::to_string(fileId) + " " + std::to_string(crc) + " " + std::to_string(outputBytes) +
                " " + std::to_string(Crc32(0, data, compressedBytes)) + ";";
    FcDataFree(data);
    return fileId & 1;
}

void OnFlushReply(uint32_t fileId) {
    s_events += "flush " + std::to_string(fileId) + ";";
}

const FcSrvCallbacks s_callbacks = {OnServer, OnFileData, OnFlushReply};

int Send(IoSocket*, const void* data, unsigned bytes) {
    s_sent.insert(s_sent.end(), (const uint8_t*)data, (const uint8_t*)data + bytes);
    return 1;
}
void Shut(IoSocket*, bool) {}
uint32_t FixedTime() {
    return 1000000;
}

void SetUp() {
    static bool s_done = [] {
        IoApi api = *IoApiGet();
        api.send = Send;
        api.shutdownSocket = Shut;
        IoApiSet(api);
        ExeTimeSetSource(FixedTime);
        FcSrvSetCallbacks(&s_callbacks);
        return true;
    }();
    (void)s_done;
}

// One connection's life: the outcome as text.
std::string Run(const uint8_t* data, size_t size, bool bytewise, bool answered) {
    FcSrvReset();
    s_events.clear();
    s_sent.clear();
    NetAddress address{};
    address.family = NET_ADDRESS_FAMILY;
    address.ip = 0x0200007F;
    FcSrvServer* server = FcSrvAddServer(&address, 0);
    server->sock = reinterpret_cast<IoSocket*>(server);
    server->sendSeq = server->recvSeq = FCSRV_FIRST_SEQUENCE;
    server->announcedChunk = server->chunk[0] = FCSRV_CHUNK_DEFAULT;
    server->chunk[1] = FCSRV_CHUNK_MIN;
    std::vector<uint8_t> input;
    if (answered) {
        const uint8_t info[32] = {FCSRV_FIRST_SEQUENCE, FCSRV_MSG_SERVER_INFO, 32, 0, 7, 0, 0, 0, 1, 0x90, 0, 0, 1,
                                  0x30};
        input.assign(info, info + sizeof(info));
    }
    input.insert(input.end(), data, data + size);
    std::vector<uint8_t> held;
    bool open = true;
    size_t pos = 0;
    while (open && pos < input.size()) {
        size_t take = bytewise ? 1 : input.size() - pos;
        held.insert(held.end(), input.begin() + pos, input.begin() + pos + take);
        pos += take;
        // The socket thread offers what it holds, a receive buffer at a time,
        // again while the procedure takes some.
        while (open && !held.empty()) {
            uint32_t offer = (uint32_t)(held.size() < SOCKET_RECEIVE_BUFFER ? held.size() : SOCKET_RECEIVE_BUFFER);
            uint32_t consumed = 0;
            open = FcSrvReceive(server, held.data(), offer, &consumed) != 0;
            if (consumed > offer)
                __builtin_trap();
            held.erase(held.begin(), held.begin() + consumed);
            if (!consumed)
                break;
        }
    }
    FcSrvServer* current = FcSrvGetCurrent();
    // What is left unread counts only while the connection lives: a closed
    // one stops reading where it failed, however the bytes came.
    std::string outcome = s_events + (open ? "open, held " + std::to_string(held.size()) : "closed") +
                          (current ? " current" : "") + " sent " + std::to_string(Crc32(0, s_sent.data(), s_sent.size()));
    server->sock = nullptr;
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    SetUp();
    bool answered = data[0] & 1;
    std::string whole = Run(data + 1, size - 1, false, answered);
    std::string split = Run(data + 1, size - 1, true, answered);
    if (whole != split)
        __builtin_trap();
    FcSrvReset();
    return 0;
}
