// The cinematic client under the server's messages 253 to 260 (fields from
// the input, as the channel unpacks them) and the frame's and the player's
// calls, after a valid scene has been collected and begun. Each input byte
// picks (mod 12) a message, a frame update, a skip request, the end of the
// game connection or the cinematic agent's factory and events; the bytes
// after it fill the fields. The update must agree with whether a cinematic
// runs.
#include <algorithm>
#include <cmath>
#include <vector>

#include "agentview/fake/avcharfake.h"
#include "agentview/fake/avcinefake.h"
#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "cinematic/cinecli.h"
#include "cinematic/cinescript.h"
#include "cinematic/tests/cinestandin.h"
#include "engine/frame/frapi.h"
#include "engine/services/postproc/fake/postproctimedfake.h"
#include "engine/sound/fake/sndfake.h"
#include "engine/sound/fake/sndfakevolume.h"
#include "engine/text/textapi.h"
#include "net/msg/msgchannel.h"

namespace {

// Gives the same camera for each capture. Without this answer the values would stay at their
// +infinity presets and the script would have no usable start camera.
int32_t AnswerCapture(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
    if (hdr->msgId != CINE_UI_CAMERA_CAPTURE)
        return 0;
    const auto* capture = (const CineCameraCaptureMsg*)first;
    const float position[3] = {300, 200, -150}, look[3] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) {
        capture->position[i] = position[i];
        capture->lookAt[i] = look[i];
    }
    *capture->fov = 1;
    return 0;
}

// Sends a record through the row that the channel holds for its id, so the client's registration
// is exercised too; an id without a row traps. The record is a copy, padded with zeros to the size
// the channel reports, so short records can be passed in.
void Deliver(std::vector<uint8_t> record) {
    uint32_t largest = 0;
    MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
    const MsgRecvRow* row = MsgChannelGetRecvMsg(channel, ByteLoadU32(record.data()));
    if (!row)
        __builtin_trap();
    record.resize(std::max<size_t>(record.size(), largest));
    row->dispatch(record.data(), nullptr);
    MsgChannelRelease(channel);
}

void Word(std::vector<uint8_t>* record, uint32_t value) {
    uint8_t b[4];
    ByteStoreU32(b, value);
    record->insert(record->end(), b, b + 4);
}

// A scene: camera moves, a subtitle, a sound, fades and a repeat.
std::vector<uint8_t> Scene() {
    std::vector<uint8_t> s = {1};
    // Each statement opens with its code, a byte 1, its step and a 32-bit time; its arguments
    // follow.
    const auto head = [&s](uint8_t code, uint8_t step, uint32_t ms) {
        s.insert(s.end(), {code, 1, step});
        Word(&s, ms);
    };
    head(23, 1, 0);
    s.insert(s.end(), {0x2c, 1, 30, 0, 20, 0});
    head(23, 1, 2000);
    s.insert(s.end(), {0xc8, 0, 0x9c, 0xff, 10, 9});
    head(34, 1, 500);
    s.insert(s.end(), {0x05, 0x01, 0, 0, 3});
    head(14, 1, 800);
    // The file id, then the volume: 80 is below 100, so the played sound is scaled to 0.8.
    Word(&s, 0x10203);
    s.push_back(80);
    head(10, 1, 0);
    // Low byte first, 0x03e8 is 1000, which statement 10 turns into a fade of one second.
    s.insert(s.end(), {0xe8, 0x03});
    head(90, 2, 1000);
    s.push_back(2);
    head(11, 2, 3000);
    s.insert(s.end(), {0xe8, 0x03});
    return s;
}

// The stand-ins keep every call; each input starts them empty.
void ResetStandIns() {
    AvCharFakeGet().calls.clear();
    SndFakePlaysReset();
    SndFakeVolumeReset();
    SndFakeReset();
    PostProcTimedFakeCalls().clear();
    CineMapCalls().clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs on the first input only: the frame that answers the capture, the message rows and
    // agents 1 to 4 then serve each later input.
    static bool s_ready = [] {
        FrameCreateRoot();
        Frame* frame = FrameObjectCreate(FrameGetRoot(), 0, 1, AnswerCapture, nullptr, u"CineCapture");
        FrameRegisterMsg(FrameGetId(frame), CINE_UI_CAMERA_CAPTURE);
        CineContextRegister();
        CineCliRegisterMessages();
        for (uint32_t agent = 1; agent <= 4; ++agent)
            AvCineFakeSetAgent(agent, agent * 10.0f, -5.0f * agent, 2, 60 + agent);
        return true;
    }();
    (void)s_ready;
    ResetStandIns();
    // Each input gets its own property context, which has to be current before the first message
    // is delivered.
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);

    const std::vector<uint8_t> scene = Scene();
    std::vector<uint8_t> block;
    // The id and the byte count take 8 bytes; the data after them is padded to the full block, as
    // the record has a fixed size.
    Word(&block, 259);
    Word(&block, (uint32_t)scene.size());
    block.insert(block.end(), scene.begin(), scene.end());
    block.resize(8 + CINE_SCRIPT_BLOCK_BYTES);
    Deliver(block);
    // An empty block follows the data, and only then comes 258, so the scene is complete before it
    // is begun.
    block.assign(0, 0);
    Word(&block, 259);
    Word(&block, 0);
    Deliver(block);
    Deliver({2, 1, 0, 0});  // 258

    ByteReader reader(data, size);
    while (reader.Remaining() > 0) {
        // Values 0 to 7 map to messages 253 to 260: an input byte of 18 gives 6, which is message
        // 259.
        const uint8_t op = reader.U8() % 12;
        std::vector<uint8_t> record;
        if (op < 8) {
            const uint32_t id = 253 + op;
            Word(&record, id);
            switch (id) {
            case 254:
                Word(&record, reader.U8());
                Word(&record, reader.U8());
                break;
            case 255:
            case 256:
                Word(&record, reader.U8());
                break;
            case 257: {
                Word(&record, reader.U32());
                Word(&record, reader.U16());
                // At most 79 units come from the input, so the last of the 80 is zero and the text
                // always ends inside its field. Units go in low byte first, and missing input
                // reads as zero.
                const uint32_t units = reader.U8() % 80;
                for (uint32_t i = 0; i < 80; ++i) {
                    const uint16_t unit = i < units && reader.Remaining() >= 2 ? reader.U16() : 0;
                    record.push_back((uint8_t)unit);
                    record.push_back((uint8_t)(unit >> 8));
                }
                break;
            }
            case 259: {
                // The count is limited twice, by the block size and by the input left, so it
                // always matches the bytes that follow: a byte of 50 asks for 200, but with 30
                // bytes left the record says 30.
                const uint32_t count = std::min<uint32_t>(reader.U8() * 4u, CINE_SCRIPT_BLOCK_BYTES);
                const uint32_t held = (uint32_t)std::min<size_t>(count, reader.Remaining());
                Word(&record, held);
                const uint8_t* bytes = reader.Take(held);
                if (bytes)
                    record.insert(record.end(), bytes, bytes + held);
                record.resize(8 + CINE_SCRIPT_BLOCK_BYTES);
                break;
            }
            default:
                break;
            }
            Deliver(record);
        } else if (op == 8) {
            float position[3] = {}, look[3] = {}, fov = 0;
            uint32_t flags = 0;
            // Read before the update, because the update itself may end the cinematic.
            const bool running = CineCliIsRunning();
            // Steps run from 0 to 25.5 seconds, so one update can pass many statements at once.
            CineCliUpdate(reader.U8() / 10.0f, position, look, &fov, &flags);
            // With nothing running, the ended flag must come back alone.
            if (!running && flags != CINE_UPDATE_ENDED)
                __builtin_trap();
            // The flag and the client's state must agree after the update: no ended flag means
            // still running, and the flag means stopped.
            if (running && !(flags & CINE_UPDATE_ENDED) != (CineCliIsRunning() != 0))
                __builtin_trap();
            // The bounds lie just outside the script's limits for a frame, 0.5236 to 2.3562
            // radians. The negated test also catches a field of view that is not a number.
            if (running && (!std::isfinite(position[0]) || !(fov > 0.5f && fov < 2.4f)))
                __builtin_trap();
        } else if (op == 9) {
            CineCliRequestSkip();
        } else if (op == 10) {
            // The end of the connection must stop the cinematic at once, not at the next update.
            CineCliOnGameDisconnect();
            if (CineCliIsRunning())
                __builtin_trap();
        } else {
            AgentNotifyFunc func = nullptr;
            uintptr_t param = 0;
            float radius[3];
            uint32_t mask[3];
            // The factory has to set func for any type byte, as it is called below without a test.
            CineCliAgentFactory(reader.U8(), 0, reader.U8() & 1, &func, &param, radius, mask);
            AgentNotification event{};
            event.kind = reader.U8() % 3;
            // Not one of the four agents set up at the start.
            event.agent = 5;
            func(&event);
        }
        // Releases temporary text after each step, so that a long input does not pile it up.
        TextBuffersRelease();
    }
    // Unset first, so that no destroyed context stays current.
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
