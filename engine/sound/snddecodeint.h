// The decode thread "DsDecodeThread" and its tasks: whole-file decodes,
// streams from MP3 content or the music plug-in, and fades of released
// voices. Owners poll a task through its handle on the game thread.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "engine/sound/snddevice.h"

class CSndFilter;

DECLARE_HANDLE(HDecodeTask);
using SndDecodeCallback = void (*)(uintptr_t user);

constexpr uint32_t SND_DECODE_STEP_BYTES = 4608;
constexpr uint32_t SND_DECODE_WAIT_MS = 1;
constexpr uint32_t SND_STREAM_WAIT_MS = 166;
constexpr uint32_t SND_STREAM_CHUNKS = 152;
// A stream holds its tail back until the decoder ends; an encoder's tail is
// under two frames, and a file that claims more is held to this many, or
// the stream would decode the whole file before playing any of it.
constexpr uint32_t SND_STREAM_TAIL_CHUNKS = 8;
constexpr uint32_t SND_FADE_WAIT_MS = 50;
constexpr uint32_t SND_SWEEP_MS = 166;
constexpr uint32_t SND_AMP_HEADER_BYTES = 11;
// A looping stream whose whole cycle is no more than this plays it from
// memory after the first time round.
constexpr uint32_t SND_STREAM_REPLAY_BYTES = 1048576;

// False when the thread could not be made (sound then stays off).
bool SndDecodeStartThread();
// Ends the thread, destroys every task and unloads the music plug-in.
void SndDecodeStopThread();
bool SndDecodeThreadRunning();

// With SND_FLAG_STREAMING in the flags a stream over the content, otherwise
// a whole decode. The content stays the caller's and must outlive the task.
HDecodeTask SndDecodeCreateTask(const uint8_t* data, uint32_t bytes, uint32_t flags, CSndFilter* filter);
HDecodeTask SndDecodeCreatePluginTask(uint32_t instance);
// A fade of the voice from startVolume (mB) to silence; the task holds its
// own reference on the buffer.
void SndDecodeFadeOut(DeviceBuffer buffer, uint32_t fadeMs, int32_t startVolume);
// True once the task is done. The buffer comes with a reference of the
// caller's. The handle is closed (set to null) once done, except for a
// stream that produced a buffer, whose handle stays with its owner. Without
// a buffer, `damaged` (optional) tells data that cannot be played from a
// failure that may pass (memory, the device).
bool SndDecodePoll(HDecodeTask* handle, DeviceBuffer* buffer, uint32_t* bytes, WAVEFORMATEX* wfx,
                   bool* damaged = nullptr);
// Called (on the game thread) when the task is destroyed; at once when it is
// gone already. A null function clears it.
void SndDecodeSetCallback(HDecodeTask handle, SndDecodeCallback fn, uintptr_t user);
// Called (on the game thread) once the task is destroyed, also when the
// thread stops; at once when it is gone already. An owner that leaves hands
// the task what the task still reads (the content of its file).
void SndDecodeSetRelease(HDecodeTask handle, SndDecodeCallback fn, uintptr_t user);
// Closes the handle (null is ignored) and sets it to null.
void SndDecodeClose(HDecodeTask* handle);
// Collects finished tasks, at most every SND_SWEEP_MS.
void SndDecodeSweep(uint32_t now);

// Whole-file decodes that exist (the cache's limit).
uint32_t SndDecodeTaskCount();
// Tasks that exist, of every kind.
uint32_t SndDecodeAllTaskCount();
// One pass over the active tasks on the calling thread, as the thread makes
// at each wake-up; returns the time until a task wants to run again.
uint32_t SndDecodeRunActive();

// The trim values of an "AMP" header (lead and tail, in sample frames);
// false when the content has none.
bool SndAmpTrims(const uint8_t* data, uint32_t bytes, uint32_t* lead, uint32_t* tail);
