// A stand-in of the agent view's queue of calls behind its presentation
// events, until the agent view lands. Callers use the real module's name.
// Tests hold presentation events to see a call wait behind them.
#pragma once

#include <cstdint>

using AvQueueCallback = void (*)();

// Runs the callback at once when no presentation events are queued, else
// after them.
void AvQueueCall(AvQueueCallback callback);

// Tests: while held, events count as queued and calls wait; playing them
// runs the waiting calls in order. The reset drops them.
void AvQueueFakeHold(bool held);
void AvQueueFakePlay();
uint32_t AvQueueFakeWaiting();
void AvQueueFakeReset();
