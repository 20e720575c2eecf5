// A recording fake of the user interface root, standing in until the user
// interface lands. Installed on the current event context it does what the
// network layer relies on: on every frame update it sets the game send
// queue's delay from the named value "MsgQueueFlushMs" (16 when none is
// set), as the root's frame procedure does, and it keeps the results that
// the network layer posts (event 35) in arrival order.
#pragma once

#include <cstdint>
#include <vector>

struct UiRootFakePost {
    uint32_t code;
    uint32_t target;
    std::vector<uint8_t> data;
};

void UiRootFakeInstall();
void UiRootFakeRemove();
void UiRootFakeSetFlushMs(uint32_t ms);
const std::vector<UiRootFakePost>& UiRootFakePosts();
uint32_t UiRootFakeCount(uint32_t code);
uint32_t UiRootFakeFrames();
void UiRootFakeClear();
