// The render list: the frames in drawing order with their depths.
#include <algorithm>

#include "engine/frame/frcache.h"
#include "engine/frame/frint.h"
#include "engine/frame/frmouse.h"

namespace {

TArray<Frame*> s_renderList;
bool s_renderListValid;
uint32_t s_cacheCount;
int32_t s_interfaceShowCount;

void Visit(Frame* frame, uint32_t depth, uint32_t* highest) {
    if (frame->state & FRAME_STATE_VISIBILITY_MASK)
        return;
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
        if (!first && rel->m_layer != layer)
            c = m + 1;
        first = false;
        layer = rel->m_layer;
        Frame* child = FrameFromRelation(rel);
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
    if (!s_renderListValid)
        Rebuild();
}

}  // namespace

void FrameRenderPartCreate(Frame* frame) {
    ++s_cacheCount;
    frame->renderDepth = 0;
    s_renderListValid = false;
}

void FrameRenderPartDestroy(Frame*) {
    s_renderListValid = false;
    ASSERTMSG(s_cacheCount, "s_cacheCount");
    if (s_cacheCount && !--s_cacheCount)
        s_renderList.Destroy();
}

void FrameRenderListInvalidate() {
    s_renderListValid = false;
    FrameMouseRequestTrack();
}

void FrameRenderStateChanged(uint32_t newState, uint32_t changed) {
    if (FrameVisibilityChanged(newState, changed))
        FrameRenderListInvalidate();
}

Frame* const* FrameGetRenderList(uint32_t* count) {
    ASSERTMSG(count, "count");
    Validate();
    *count = s_renderList.Count();
    return s_renderList.Ptr();
}

uint32_t FrameGetDrawDepth(const Frame* frame) {
    Validate();
    return frame->renderDepth;
}

void FrameShowInterface(int show) {
    bool before = s_interfaceShowCount >= 0;
    s_interfaceShowCount += show ? 1 : -1;
    if (before != (s_interfaceShowCount >= 0))
        FrameRenderListInvalidate();
}

int FrameIsInterfaceShown() {
    return s_interfaceShowCount >= 0;
}
