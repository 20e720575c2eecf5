// Random bytes fed as a recording to an event context (EvtContextFeedStream)
// and replayed through the frame system over the graphics stand-in: the
// frames paint content in random layers, fade, blink a caret, darken behind
// a modal popup, draw themselves in custom renders and destroy and re-create
// one another from their handlers. The context is a playback context made
// by hand, so that recorded completions are awaited and posted here.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "engine/event/evtint.h"
#include "engine/event/evtos.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

// Completions are numbered by the program from 1 up; the bits of posted
// ones are kept, so a wild number would cost its whole bit array.
constexpr uint32_t MAX_POSTED_COMPLETION = 0x10000;

uint32_t s_clock = 1000;
EvtContext* s_context;
HGrDevice s_device;

FrameId Make(FrameId parent, uint32_t styles, float x, float y, float w, float h, uint32_t value);

// Behaviour by the frame's user value: bits 0-9 the layers it paints, 10
// invalidates its text layer while painting, 11 destroys its next sibling in
// a custom render, 12 fades out and goes on a key, 13 opens a modal popup on
// a click, 14 re-arms a timer that toggles its opacity, 15 shows or hides
// its next sibling and makes a frame in a custom render.
int32_t Proc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !FrameIsValid(hdr->frameId))
        return 0;
    FrameId id = hdr->frameId;
    uint32_t value = FrameGetUserData(id);
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            auto* m = reinterpret_cast<const FramePaintMsg*>(first);
            for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
                if (value & m->layers & (1u << layer))
                    FrameAddContentSolid(id, &m->client, 0x80FFFFFFu | layer, 0, layer, nullptr);
            }
            if (value & 0x400)
                FrameInvalidateContentLayers(id, 0x40);
            break;
        }
        case FRAME_MSG_CUSTOM_RENDER:
            if (value & 0x800) {
                FrameId next = FrameGetRelative(FrameGetParent(id), FRAME_RELATION_CHILD_NEXT, id);
                if (next)
                    FrameDestroy(next);
            }
            if (value & 0x8000) {
                FrameId next = FrameGetRelative(FrameGetParent(id), FRAME_RELATION_CHILD_NEXT, id);
                if (next)
                    FrameShow(next, !FrameIsShown(next));
                Make(FrameGetParent(id), 0, 5, 5, 20, 20, 0x41);
            }
            break;
        case FRAME_MSG_KEY_DOWN:
            if (value & 0x1000)
                FrameFadeOpacity(id, 1, 0, 0.1f, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (value & 0x2000)
                Make(0, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP, 0, 0, 200, 100, 0x1081);
            FrameSetFocus(id);
            break;
        case FRAME_MSG_TIMER:
            if (value & 0x4000) {
                FrameSetOpacity(id, FrameGetOpacity(id) > 0.5f ? 0.25f : 1.0f);
                FrameSetTimer(id, 1, 0.1f);
            }
            break;
        case FRAME_MSG_MEASURE:
            *reinterpret_cast<FrameMeasureMsg*>(first)->size = {40, 20};
            break;
        default:
            break;
    }
    (void)second;
    return 0;
}

FrameId Make(FrameId parent, uint32_t styles, float x, float y, float w, float h, uint32_t value) {
    if (parent && !FrameIsValid(parent))
        parent = 0;
    FrameId id = FrameCreate(parent, styles, 0, Proc, nullptr, nullptr);
    if (!id)
        return 0;
    FrameSetUserData(id, value);
    Coord2f at = {x, y}, size = {w, h};
    FrameSetPosition(id, &at, &size);
    return id;
}

void Build() {
    FrameId window = Make(0, 0, 100, 100, 400, 300, 0x2000 | 0x0F);
    FrameId edit = Make(window, 0, 10, 10, 200, 30, 0x1000 | 0x80 | 0x40);
    FrameSetFocus(edit);
    FrameRegisterAllKeys(edit, 0);
    Make(window, FRAME_STYLE_CLIP_SELF, 220, 10, 100, 100, 0x800 | 0x210);
    Make(window, 0, 230, 20, 100, 100, 0x4000 | 0x3);
    FrameSetTimer(FrameGetRelative(window, FRAME_RELATION_CHILD_LAST, 0), 1, 0.1f);
    Make(window, FRAME_STYLE_CLIP_SELF, 240, 30, 100, 100, 0x8000 | 0x11);
    Make(window, 0, 250, 40, 100, 100, 0x3);
    Make(0, FRAME_STYLE_OVERLAY, 600, 500, 100, 100, 0x400 | 0x200);
    Make(0, FRAME_STYLE_POPUP, 700, 100, 150, 150, 0x1F);
}

void OnCreate(const EventInfo*, const void*) {
    s_context = EventContextGetActive();
    FrameInitialize(s_device);
}

void Start() {
    IoApi api = *IoApiGet();
    api.initialize = [] {};
    api.requestShutdown = [] {};
    api.sleep = [](uint32_t) {};
    IoApiSet(api);
    ExeTimeSetSource([] { return s_clock; });
    EvtSetFrameRate(0);
    s_device = GrFakeDeviceCreate();
    EvtContextCreate(OnCreate, 0, nullptr, nullptr);
    EvtSchedule(s_clock, 1);
    // Played back: completions are awaited, pacing is off, and the end of
    // the stream does not end the context.
    s_context->flags |= EVT_FLAG_PLAYBACK | EVT_FLAG_NO_PACING;
}

uint32_t Run() {
    s_clock += 16;
    return EvtContextRun(s_context, s_clock);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!s_context)
        Start();
    GrFakeTransformLog().clear();
    GrFakeRenderLog().clear();
    GrFakeCursorLog().clear();
    GrFakeDeviceLog().clear();
    PropContextSet(s_context->property);
    Build();
    uint32_t bytes = (uint32_t)(size > 0xFFFFFFFF ? 0xFFFFFFFF : size);
    uint8_t empty = 0;
    EvtContextFeedStream(s_context, size ? data : &empty, &bytes);
    for (int run = 0; run < 256 && !EvtQueueIsEmpty(&s_context->streamQueue); ++run) {
        if (!Run())
            __builtin_trap();  // the context may not end: nothing quits it
        // A completion the stream waits for arrives, if it is one the
        // program could have numbered; a wild one keeps the stream waiting.
        uint32_t awaited = s_context->awaitedCompletion;
        if (awaited && awaited < MAX_POSTED_COMPLETION)
            EvtPostCompletion(s_context, awaited);
    }
    // What is left of a long stream is not the next input's.
    EvtQueueReader reader;
    EvtQueueTake(&s_context->streamQueue, &reader);
    uint32_t id, n;
    bool source;
    const void* payload;
    while (EvtQueueRead(&s_context->streamQueue, &reader, &id, &n, &source, &payload)) {
    }
    EvtQueueEndRead(&s_context->streamQueue, &reader);
    s_context->awaitedCompletion = 0;
    // Two live frames: the repaints, fades and destructions settle.
    Run();
    Run();
    PropContextSet(s_context->property);
    FrameDestroyChildren(1);
    FrameFreeReleasedIds();
    // Keys and buttons held at the end are not the next input's.
    FrameKeyReset();
    FrameMouseReset();
    FrameNonclientReset();
    EvtOsReset();
    PropContextSet(nullptr);
    return 0;
}
