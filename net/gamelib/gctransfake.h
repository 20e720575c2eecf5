// A recording fake of the request queue and the account cache, standing in
// until the request transactions land: it holds no requests, so the pump has
// nothing to run and a reply completes only a serial marked as waiting (a
// game connect started without a request); and no character can be current.
#pragma once

#include <cstdint>
#include <vector>

void GcTransPump();
// True when the serial was waiting and the error is 0; the serial is then
// no longer waiting.
bool GcTransComplete(uint32_t serial, uint32_t error);
void GcTransDestroyAll();
bool GcAccountHasCurrentCharacter();

// The fake's own controls and record.
struct GcTransFakeCompletion {
    uint32_t serial;
    uint32_t error;
};
void GcTransFakeWait(uint32_t serial);
const std::vector<GcTransFakeCompletion>& GcTransFakeCompletions();
uint32_t GcTransFakePumps();
void GcTransFakeReset();
