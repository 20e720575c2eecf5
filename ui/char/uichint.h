// What the character select's files share.
#pragma once

#include "engine/frame/frapi.h"
#include "net/gamelib/gcaccount.h"

// Notifies the pregame to play the character (its game frame's record; kept
// apart because the game frame names its own summary record alike).
void UiCharSelectNotifyPlay(FrameId frame, uint32_t notifyId, const GcCharacterSummary& info, uint32_t status);

struct UiCharSelectServices;
const UiCharSelectServices& UiCharSelectGetServices();
#define UICH_CALL(fn, ...)                                                                            \
    (UiCharSelectGetServices().fn ? UiCharSelectGetServices().fn(__VA_ARGS__)                         \
                                  : decltype(UiCharSelectGetServices().fn(__VA_ARGS__))())
