// The render list (the frames in drawing order with their depths) and the
// command list built from their content layers.
#include <algorithm>

#include "base/rtl/log.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frint.h"
#include "engine/frame/frmouse.h"

namespace {

TArray<Frame*> s_renderList;
// False makes the next Validate or FrameRender rebuild the list. The old entries stay in place
// until then.
bool s_renderListValid;
uint32_t s_cacheCount;
// The interface counts as shown from 0 upwards, so it starts out shown.
int32_t s_interfaceShowCount;

TArray<FrameRenderCommand> s_commands;
// Each entry holds one reference, taken in Flush and given back in FrameRenderDrop.
TArray<HGrModel> s_commandModels;
TArray<Frame*> s_commandFrames;
// Models waiting for the next Flush, which empties the batches but keeps them for reuse.
TArray<TArray<HGrModel>> s_batches;
// Raised whenever the command list is dropped or a frame record goes: a
// replay that ran a frame's handler stops when its frames or models may
// have gone meanwhile. A new drawing order alone frees nothing, and the
// rest of the list is still drawn.
uint32_t s_cacheSerial;

// For CMD_DRAW, index and count name a run in s_commandModels. For the other types index is a
// place in s_commandFrames and count is 0.
enum : uint32_t {
    CMD_DRAW = 0,
    CMD_CUSTOM_RENDER = 1,
    CMD_VIEWPORT_CLIENT = 2,
    CMD_VIEWPORT_FRAME = 3,
};

// A run of content layers, both ends included, that share one clip rectangle. The command must
// make SetViewport compute the same rectangle as rect does here.
struct Pass {
    uint32_t firstLayer, lastLayer;
    FrameRect (*rect)(const Frame* frame);
    uint32_t command;
};
const Pass s_passes[] = {
    {0, 3, FrameGetVisibleClip, CMD_VIEWPORT_FRAME},
    {4, 8, FrameGetSnappedClip, CMD_VIEWPORT_CLIENT},
    {9, 9, FrameGetVisibleClip, CMD_VIEWPORT_FRAME},
};

// Gives the frame its depth and walks its children, raising *highest to the greatest depth used. A
// hidden, clipped-out or transparent frame is skipped with all below it.
void Visit(Frame* frame, uint32_t depth, uint32_t* highest) {
    if (frame->state & FRAME_STATE_VISIBILITY_MASK)
        return;
    // Only the frame itself is left out here; its children are still visited, at the same depths
    // as otherwise.
    if (s_interfaceShowCount >= 0 || !(frame->state & FRAME_STATE_INTERFACE)) {
        s_renderList.Add(frame);
        frame->renderDepth = depth;
    }
    uint32_t m = depth, c = depth + 1;
    bool first = true;
    int32_t layer = 0;
    const TList<FrameRelationPart>& list = frame->relation.m_depthList;
    for (FrameRelationPart* rel = list.Head(); rel; rel = list.Next(rel)) {
        if (!rel->m_parent)
            continue;  // a marker
        // Children of one layer share depth c, and a new layer starts above all used so far. For a
        // frame at 0, the first layer's children get 1; if one of them has a child at 2, the next
        // layer starts at 3.
        if (!first && rel->m_layer != layer)
            c = m + 1;
        first = false;
        layer = rel->m_layer;
        Frame* child = FrameFromRelation(rel);
        // Rebuild places these above the whole tree, so visiting them here would list them twice.
        if (child->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            continue;
        uint32_t sub = c;
        Visit(child, c, &sub);
        if (sub > m)
            m = sub;
    }
    if (m > *highest)
        *highest = m;
}

void Rebuild() {
    s_renderList.Clear();
    TArray<Frame*> overlays, popups;
    FrameCollectOverlays(&overlays);
    FrameCollectPopups(&popups);
    uint32_t highest = 0;
    Visit(FrameGetRoot(), 0, &highest);
    // Each visit raises highest, so every visible popup lies wholly above the tree and the popups
    // before it. The overlays below carry on from there.
    for (Frame* popup : popups) {
        if (FrameIsVisibleRecord(popup))
            Visit(popup, highest + 1, &highest);
    }
    std::stable_sort(overlays.begin(), overlays.end(),
                     [](const Frame* l, const Frame* r) { return l->relation.m_layer < r->relation.m_layer; });
    for (Frame* overlay : overlays) {
        if (FrameIsVisibleRecord(overlay))
            Visit(overlay, highest + 1, &highest);
    }
    // Stable, so that of equal depths the one visited later counts as drawn
    // later (above): hit tests and key precedence stay deterministic.
    std::stable_sort(s_renderList.begin(), s_renderList.end(),
                     [](const Frame* l, const Frame* r) { return l->renderDepth < r->renderDepth; });
    s_renderListValid = true;
}

void Validate() {
    if (!s_renderListValid) {
        Rebuild();
        // The commands follow the old order, so they go too. The next FrameRender finds none and
        // builds them again.
        FrameRenderDrop();
    }
}

// Turns each waiting batch into one draw command, in batch order, so a frame's lower layers are
// drawn first.
void Flush() {
    for (TArray<HGrModel>& batch : s_batches) {
        if (!batch.Count())
            continue;
        // The index is taken before the models are appended. With 5 models stored and a batch of
        // 3, the command is (5, 3) and 8 are stored afterwards.
        s_commands.Add({CMD_DRAW, s_commandModels.Count(), batch.Count()});
        s_commandModels.Append(batch.Ptr(), batch.Count());
        GrModelsCacheAddRef(batch.Count(), batch.Ptr());
        batch.Clear();
    }
}

bool Differs(const FrameRect& a, const FrameRect& b) {
    return a.x0 != b.x0 || a.y0 != b.y0 || a.x1 != b.x1 || a.y1 != b.y1;
}

void AddFrameCommand(uint32_t type, Frame* frame) {
    s_commands.Add({type, s_commandFrames.Count(), 0});
    s_commandFrames.Add(frame);
}

// The frames of one depth share draw calls: each frame's first non-empty
// layer goes into batch 0, its second into batch 1 and so on; a batch is
// cut only by a viewport change or a change of depth.
void BuildCommands() {
    float screenW, screenH;
    FrameGetVirtualScreen(&screenW, &screenH);
    uint32_t depth = 0;
    FrameRect last = {};
    bool viewportValid = false;
    for (Frame* frame : s_renderList) {
        if (frame->renderDepth != depth) {
            Flush();
            depth = frame->renderDepth;
        }
        // Counts this frame's non-empty layers across all three passes. It isn't reset by a flush,
        // so later layers never go into an earlier batch.
        uint32_t k = 0;
        bool custom = (frame->styles & FRAME_STYLE_CLIP_SELF) != 0;
        bool nextFrame = false;
        for (uint32_t p = 0; p < 3 && !nextFrame; ++p) {
            const Pass& pass = s_passes[p];
            FrameRect r = pass.rect(frame);
            // Neighbours with the same rectangle share one viewport command. A rectangle off the
            // screen is remembered too, but adds no command and its layers are skipped.
            if (Differs(r, last)) {
                last = r;
                viewportValid =
                    std::min(r.x1, screenW) > std::max(r.x0, 0.0f) && std::min(r.y1, screenH) > std::max(r.y0, 0.0f);
                if (viewportValid) {
                    // The waiting models belong to the old viewport and must be written before the
                    // new one is set.
                    Flush();
                    AddFrameCommand(pass.command, frame);
                }
            }
            if (!viewportValid)
                continue;
            if (p == 1 && custom) {
                AddFrameCommand(CMD_CUSTOM_RENDER, frame);
                custom = false;
            }
            for (uint32_t layer = pass.firstLayer; layer <= pass.lastLayer; ++layer) {
                if (s_batches.Count() <= k)
                    s_batches.SetCount(k + 1);
                uint32_t before = s_batches[k].Count();
                if (!FrameContentCollect(&frame->content, layer, &s_batches[k])) {
                    // No more layers are wanted from this frame, but a custom render still due
                    // needs the second pass, so only this pass ends.
                    if (!custom)
                        nextFrame = true;
                    break;
                }
                // An empty layer uses up no batch: with only layers 0 and 5 filled, they go into
                // batches 0 and 1.
                if (s_batches[k].Count() > before)
                    ++k;
            }
        }
    }
    // No change of depth follows the last frames, so their batches are written here.
    Flush();
}

void SetViewport(const Frame* frame, uint32_t type, FrameCustomRenderMsg* current) {
    ASSERTMSG(frame, "frame");
    FrameRect r = type == CMD_VIEWPORT_CLIENT ? FrameGetSnappedClip(frame) : FrameGetVisibleClip(frame);
    float w, h;
    FrameGetVirtualScreen(&w, &h);
    // Fractions of the screen, cut to 0 to 1: on a width of 800, x from 200 to 1000 becomes 0.25
    // to 1. A rectangle turned inside out is logged, and the viewport before it stays in force.
    float v[4] = {std::max(r.x0 / w, 0.0f), std::max(r.y0 / h, 0.0f), std::min(r.x1 / w, 1.0f),
                  std::min(r.y1 / h, 1.0f)};
    if (v[2] >= v[0] && v[3] >= v[1]) {
        GrDeviceSetViewport(nullptr, v);
        *current = {v[0], v[1], v[2], v[3], current->seconds};
        return;
    }
    LogMsg(LOG_WARNING,
           type == CMD_VIEWPORT_CLIENT ? "FrCache: ignored invalid client viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)"
                                       : "FrCache: ignored invalid frame viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)",
           (double)v[0], (double)v[1], (double)v[2], (double)v[3]);
}

void Replay(float seconds) {
    FrameCustomRenderMsg current = {0, 0, 1, 1, seconds};
    uint32_t serial = s_cacheSerial;
    for (uint32_t i = 0; i < s_commands.Count(); ++i) {
        // A copy, as a handler run below may change the command array.
        FrameRenderCommand cmd = s_commands[i];
        switch (cmd.type) {
            case CMD_DRAW:
                GrDeviceRenderModels(nullptr, cmd.count, s_commandModels.Ptr() + cmd.index, GR_RENDER_KEEP_DEPTHS);
                break;
            case CMD_CUSTOM_RENDER: {
                Frame* frame = s_commandFrames[cmd.index];
                if (!(frame->state & FRAME_STATE_NO_CUSTOM_RENDER)) {
                    // The handler gets its own copy, so what it writes there can't alter the
                    // viewport kept for later commands.
                    FrameCustomRenderMsg msg = current;
                    FrameMsgDispatch(frame, FRAME_MSG_CUSTOM_RENDER, (uintptr_t)&msg, 0);
                    // Its handler destroyed frames or released models: the
                    // rest is drawn from a new list next time.
                    if (serial != s_cacheSerial)
                        return;
                }
                break;
            }
            case CMD_VIEWPORT_CLIENT:
            case CMD_VIEWPORT_FRAME: SetViewport(s_commandFrames[cmd.index], cmd.type, &current); break;
            default: ASSERT_SWITCH(cmd.type);
        }
    }
}

}  // namespace

void FrameRenderPartCreate(Frame* frame) {
    ++s_cacheCount;
    frame->renderDepth = 0;
    s_renderListValid = false;
}

void FrameRenderPartDestroy(Frame*) {
    s_renderListValid = false;
    ++s_cacheSerial;
    ASSERTMSG(s_cacheCount, "s_cacheCount");
    if (s_cacheCount && !--s_cacheCount) {
        // The drop must come before the arrays are destroyed, because it releases the models
        // listed in them.
        FrameRenderDrop();
        s_renderList.Destroy();
        s_commands.Destroy();
        s_commandModels.Destroy();
        s_commandFrames.Destroy();
        s_batches.Destroy();
    }
}

// Leaves the commands and the serial alone, so a replay under way runs to its end on the old
// order.
void FrameRenderListInvalidate() {
    s_renderListValid = false;
    FrameMouseRequestTrack();
}

void FrameRenderDrop() {
    ++s_cacheSerial;
    // The references are given back while the list still names the models.
    if (s_commandModels.Count())
        GrModelsCacheRelease(s_commandModels.Count(), s_commandModels.Ptr());
    s_commands.Clear();
    s_commandModels.Clear();
    s_commandFrames.Clear();
}

void FrameRender(float seconds) {
    if (!s_renderListValid) {
        Rebuild();
        FrameRenderDrop();
        BuildCommands();
    } else if (!s_commands.Count()) {
        BuildCommands();
    }
    Replay(seconds);
    static const float s_whole[4] = {0, 0, 1, 1};
    // The replay leaves the last frame's viewport set; later drawing gets the whole screen back.
    GrDeviceSetViewport(nullptr, s_whole);
}

uint32_t FrameRenderCommandCount() {
    return s_commands.Count();
}

const FrameRenderCommand* FrameRenderCommands() {
    return s_commands.Ptr();
}

void FrameRenderStateChanged(uint32_t newState, uint32_t changed) {
    if (FrameVisibilityChanged(newState, changed))
        FrameRenderListInvalidate();
}

// The pointer holds only until the list is next rebuilt or destroyed.
Frame* const* FrameGetRenderList(uint32_t* count) {
    ASSERTMSG(count, "count");
    Validate();
    *count = s_renderList.Count();
    return s_renderList.Ptr();
}

// A frame that the last rebuild left out still answers with its earlier depth.
uint32_t FrameGetDrawDepth(const Frame* frame) {
    Validate();
    return frame->renderDepth;
}

// Calls are counted: after two hides (-2) one show gives -1, still hidden, and a second gives 0,
// shown. The list is dropped only when the count crosses between -1 and 0.
void FrameShowInterface(int show) {
    bool before = s_interfaceShowCount >= 0;
    s_interfaceShowCount += show ? 1 : -1;
    if (before != (s_interfaceShowCount >= 0))
        FrameRenderListInvalidate();
}

int FrameIsInterfaceShown() {
    return s_interfaceShowCount >= 0;
}
