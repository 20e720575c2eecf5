// A cinematic script from any bytes, then the server's and the frame's calls
// on it: input {u16 script length, script bytes, actions}. Each action byte
// picks (by its value mod 6) a step start (next byte), time passing (next
// byte tenths of a second), a token binding (key, agent), a stop, a finish
// or the frame's camera. The camera must stay finite and its field of view
// within its limits; repeats within their cap.
#include <cmath>

#include "agentview/fake/avcharfake.h"
#include "agentview/fake/avcinefake.h"
#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "cinematic/cinescriptint.h"
#include "cinematic/tests/cinestandin.h"
#include "engine/frame/frapi.h"
#include "engine/services/postproc/fake/postproctimedfake.h"
#include "engine/sound/fake/sndfake.h"
#include "engine/sound/fake/sndfakevolume.h"
#include "engine/text/textapi.h"

namespace {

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

void CheckCamera(CineScript* script) {
    float position[3], look[3], fov;
    uint32_t flags = 0;
    CineScriptGetCamera(script, position, look, &fov, &flags);
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(position[i]) || !std::isfinite(look[i]))
            __builtin_trap();
    }
    if (!(fov >= CINE_FOV_MIN && fov <= CINE_FOV_FRAME_MAX) || (flags & ~2u))
        __builtin_trap();
    if (script->repeatNodes > CINE_REPEAT_NODES_MAX)
        __builtin_trap();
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
    static PropContext* s_context = [] {
        FrameCreateRoot();
        Frame* frame = FrameObjectCreate(FrameGetRoot(), 0, 1, AnswerCapture, nullptr, u"CineCapture");
        FrameRegisterMsg(FrameGetId(frame), CINE_UI_CAMERA_CAPTURE);
        PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        for (uint32_t agent = 1; agent <= 4; ++agent)
            AvCineFakeSetAgent(agent, agent * 10.0f, -5.0f * agent, 2, 60 + agent);
        return context;
    }();
    (void)s_context;
    ResetStandIns();
    ByteReader reader(data, size);
    const size_t length = std::min<size_t>(reader.U16(), reader.Remaining());
    const uint8_t* script = reader.Take(length);
    CineScript* cine = CineScriptCreate(script ? (uint32_t)length : 0, script);
    CineScriptBegin(cine);
    while (reader.Remaining() > 0) {
        const uint8_t op = reader.U8();
        const uint8_t arg = reader.Remaining() ? reader.U8() : 0;
        switch (op % 6) {
        case 0:
            CineScriptJumpToStep(cine, arg);
            break;
        case 1:
            CineScriptAdvance(cine, arg / 10.0f);
            break;
        case 2:
            CineScriptBindToken(cine, arg & 15, arg >> 4, u"\x105");
            break;
        case 3:
            CineScriptStop(cine);
            break;
        case 4:
            CineScriptFinish(cine);
            break;
        default:
            break;
        }
        CheckCamera(cine);
        TextBuffersRelease();
    }
    CineScriptRestoreVolumes(cine);
    CineScriptDestroy(cine);
    return 0;
}
