// A recorder of the frames' broadcast messages (FrameBroadcastMsg): a frame
// under the root that registers for the given ids and keeps, per message,
// its id, both arguments and a copy of the bytes the first one points at
// (as many as Copy gave for that id). A decoder, when set, runs during the
// broadcast (records that hold pointers are valid only then) and may set
// the result word a message asks for. Header-only: the tests that use it
// link the frame module.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/frame/frapi.h"

class BroadcastRecorder {
public:
    struct Seen {
        uint32_t msg;
        uintptr_t first;
        uintptr_t second;
        std::vector<uint8_t> data;
    };
    using Decoder = std::function<void(uint32_t msg, uintptr_t first, uintptr_t second, Seen* seen)>;

    // Needs the root frame (FrameCreateRoot).
    explicit BroadcastRecorder(std::initializer_list<uint32_t> ids) {
        m_frame = FrameObjectCreate(FrameGetRoot(), 0, 1, Proc, this, u"BroadcastRecorder");
        for (uint32_t id : ids)
            FrameRegisterMsg(FrameGetId(m_frame), id);
        s_current = this;
    }
    ~BroadcastRecorder() {
        s_current = nullptr;
        FrameObjectDestroy(m_frame);
        FrameFreeReleasedIds();
    }
    BroadcastRecorder(const BroadcastRecorder&) = delete;
    BroadcastRecorder& operator=(const BroadcastRecorder&) = delete;

    void SetDecoder(Decoder decoder) { m_decoder = std::move(decoder); }
    // Keeps `bytes` of the record that the first argument of `msg` points at.
    void Copy(uint32_t msg, uint32_t bytes) { m_copy.push_back({msg, bytes}); }
    const std::vector<Seen>& All() const { return m_seen; }
    std::vector<Seen> Of(uint32_t msg) const {
        std::vector<Seen> out;
        for (const Seen& seen : m_seen) {
            if (seen.msg == msg)
                out.push_back(seen);
        }
        return out;
    }
    size_t Count(uint32_t msg) const { return Of(msg).size(); }
    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> ids;
        for (const Seen& seen : m_seen)
            ids.push_back(seen.msg);
        return ids;
    }
    void Clear() { m_seen.clear(); }

private:
    static int32_t Proc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
        BroadcastRecorder* self = s_current;
        if (!self || hdr->msgId < FRAME_MSG_EX)
            return 0;
        Seen seen{hdr->msgId, first, second, {}};
        for (const auto& copy : self->m_copy) {
            if (copy.first == hdr->msgId && first) {
                seen.data.resize(copy.second);
                memcpy(seen.data.data(), (const void*)first, copy.second);
            }
        }
        if (self->m_decoder)
            self->m_decoder(hdr->msgId, first, second, &seen);
        self->m_seen.push_back(std::move(seen));
        return 0;
    }

    static inline BroadcastRecorder* s_current = nullptr;
    Frame* m_frame = nullptr;
    std::vector<Seen> m_seen;
    Decoder m_decoder;
    std::vector<std::pair<uint32_t, uint32_t>> m_copy;
};
