/*
 * Hooks the frame update and post events: each update counts a frame and hands the current send
 * delay to the network layer, and posts are recorded for later queries. Records, delay and count
 * are file-wide and outlast UiRootFakeRemove, until UiRootFakeClear resets them.
 */
#include "ui/fake/uirootfake.h"

#include <cstring>

#include "engine/event/evtapi.h"
#include "net/gamelib/gcapi.h"

namespace {

constexpr uint32_t DEFAULT_FLUSH_MS = 16;

std::vector<UiRootFakePost> s_posts;
uint32_t s_flushMs = DEFAULT_FLUSH_MS;
uint32_t s_frames;

void UiRootFakeUpdate(const EventInfo*, const void*) {
    ++s_frames;
    GcSetSendDelay(s_flushMs);
}

void UiRootFakePosted(const EventInfo* info, const void* payload) {
    EvtPostData post;
    memcpy(&post, payload, sizeof(post));
    const uint8_t* data = (const uint8_t*)payload + sizeof(post);
    if (info->bytes < sizeof(post) + post.bytes)
        return;
    // Copies the bytes that follow the header, so the record does not depend on the event's
    // memory.
    s_posts.push_back({post.code, post.channel, std::vector<uint8_t>(data, data + post.bytes)});
}

}  // namespace

void UiRootFakeInstall() {
    EvtRegisterHandler(EVENT_UPDATE, UiRootFakeUpdate, 0);
    // After the network layer's own handler, which keeps its messages.
    EvtRegisterHandler(EVENT_POST, UiRootFakePosted, -100);
}

void UiRootFakeRemove() {
    EvtUnregisterHandler(EVENT_UPDATE, UiRootFakeUpdate);
    EvtUnregisterHandler(EVENT_POST, UiRootFakePosted);
}

// Reaches the send queue at the next frame update, not here.
void UiRootFakeSetFlushMs(uint32_t ms) {
    s_flushMs = ms;
}

const std::vector<UiRootFakePost>& UiRootFakePosts() {
    return s_posts;
}

uint32_t UiRootFakeCount(uint32_t code) {
    uint32_t n = 0;
    for (const UiRootFakePost& post : s_posts)
        n += post.code == code;
    return n;
}

uint32_t UiRootFakeFrames() {
    return s_frames;
}

// Leaves the handlers registered, so recording goes on from empty.
void UiRootFakeClear() {
    s_posts.clear();
    s_flushMs = DEFAULT_FLUSH_MS;
    s_frames = 0;
}
