// Waitable events for the operating-system layer: manual- or auto-reset, with
// a wait for the first of several.
#pragma once

#include <cstdint>

constexpr uint32_t EXE_INFINITE = 0xFFFFFFFF;

struct ExeEvent;

ExeEvent* ExeEventCreate(bool manualReset, bool initialState);
void ExeEventClose(ExeEvent* event);
void ExeEventSet(ExeEvent* event);
void ExeEventReset(ExeEvent* event);
// True when the event was signalled within the time; an auto-reset event is
// cleared by the wait that sees it.
bool ExeEventWait(ExeEvent* event, uint32_t timeoutMs);
// True when the event was signalled before the performance counter
// (ExePerfCounterValue) reached the value: a wait to an instant, to the
// timer's precision rather than whole milliseconds.
bool ExeEventWaitUntil(ExeEvent* event, uint64_t counter);
// Index of the first signalled event (in array order), or -1 after the time.
int ExeEventWaitAny(ExeEvent* const* events, unsigned count, uint32_t timeoutMs);
