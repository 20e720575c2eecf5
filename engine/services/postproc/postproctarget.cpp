// The render targets of the passes: created on the first frame that needs
// them, re-created when the back buffer changes size, re-checked after a
// device reset.
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grdev.h"
#include "engine/services/postproc/postprocint.h"

namespace {

// Keeps the textures the passes draw into and remembers which one is bound. PostProcTargetsSetUp
// reuses them while size and reset count match, binds them again after a reset elsewhere, and
// otherwise creates the requested ones anew. Index 0 stands for the back buffer, which is why the
// loops that create and bind start at 1.
constexpr uint32_t METRIC_WIDTH = 10, METRIC_HEIGHT = 11;

bool IsQuarter(uint32_t index) {
    return index == 1 || index == 2;
}

// Binding each target once shows whether the device still holds them.
bool BindEach(PostProcTargets& t) {
    for (uint32_t i = 1; i < POSTPROC_RENDER_TARGETS; ++i) {
        if (!t.texture[i])
            continue;
        GrDeviceSetRenderTargetTexture(nullptr, t.texture[i], 0);
        // These binds bypass PostProcBindTarget, so going back to the back buffer keeps the active
        // index of 0 true.
        GrDeviceSetRenderTargetTexture(nullptr, nullptr, 1);
    }
    return true;
}

struct TargetsOwner {
    PostProcTargets targets;
    ~TargetsOwner() {
        targets.dims = {0, 0};
        for (HGrTexture& t : targets.texture) {
            HandleCloseSafe(t);
            t = nullptr;
        }
    }
};

}  // namespace

Coord2u PostProcTargets::DimsOf(uint32_t index) const {
    // Any index but 1 and 2 gets the full size, the back buffer's 0 included; at 640 by 480 the
    // quarter targets are 160 by 120.
    if (!IsQuarter(index))
        return dims;
    // A back buffer under 4 pixels still gets a target of one.
    return Coord2u{dims.x / 4 ? dims.x / 4 : 1, dims.y / 4 ? dims.y / 4 : 1};
}

PostProcTargets& PostProcRenderTargets() {
    static TargetsOwner s_owner;
    return s_owner.targets;
}

bool PostProcTargetsSetUp() {
    PostProcTargets& t = PostProcRenderTargets();
    ASSERTMSG(!t.active, "!s_activeRenderTarget");
    if (t.failed)
        return false;
    const Coord2u size{GrDeviceGetMetric(nullptr, METRIC_WIDTH), GrDeviceGetMetric(nullptr, METRIC_HEIGHT)};
    const int64_t resets = GrDeviceGetResetCount(nullptr);
    if (size.x == t.dims.x && size.y == t.dims.y && t.resetCount >= 0) {
        if (resets == t.resetCount)
            return true;
        if (BindEach(t)) {
            t.resetCount = resets;
            return true;
        }
    }
    // Stored before the loop, because DimsOf works out each target's size from it.
    t.dims = size;
    t.resetCount = resets;
    if (!size.x || !size.y)
        return false;
    // The pass models refer to the old textures and would keep them alive after their handles are
    // closed.
    PostProcPassesDropModels();
    bool ok = true;
    for (uint32_t i = 1; i < POSTPROC_RENDER_TARGETS; ++i) {
        // Bit i asks for target i, so 0xE would request targets 1, 2 and 3.
        if (!(t.request & (1u << i)))
            continue;
        HandleCloseSafe(t.texture[i]);
        const Coord2u dims = t.DimsOf(i);
        t.texture[i] = GrTextureCreateRenderTarget(&dims, 0);
        ok = ok && t.texture[i];
    }
    if (ok && BindEach(t)) {
        GrDeviceReset(nullptr);
        // Read again after our own reset, or the next frame would take it for one made elsewhere.
        t.resetCount = GrDeviceGetResetCount(nullptr);
        return true;
    }
    t.failed = true;
    PostProcTargetsRelease();
    return false;
}

void PostProcTargetsRelease() {
    PostProcPassesDropModels();
    PostProcTargets& t = PostProcRenderTargets();
    for (HGrTexture& texture : t.texture) {
        HandleCloseSafe(texture);
        texture = nullptr;
    }
    // The next set-up creates them again.
    t.dims = {0, 0};
    // A negative count fails the reuse test in PostProcTargetsSetUp.
    t.resetCount = -1;
}

HGrTexture PostProcGetRenderTarget(uint32_t index) {
    return index < POSTPROC_RENDER_TARGETS ? PostProcRenderTargets().texture[index] : nullptr;
}

void PostProcBindTarget(uint32_t index, bool depth) {
    PostProcTargets& t = PostProcRenderTargets();
    // When the target is already active the depth argument is ignored and the open sub-frame goes
    // on.
    if (index == t.active)
        return;
    GrDeviceEndSubFrame(nullptr);
    GrDeviceSetRenderTargetTexture(nullptr, index ? t.texture[index] : nullptr, depth ? 1 : 0);
    t.active = index;
}
