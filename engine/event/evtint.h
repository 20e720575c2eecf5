// The event context record, shared by the event module's own files.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/os/oslock.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/list.h"
#include "base/rtl/priq.h"
#include "base/rtl/prop.h"
#include "engine/event/evtapi.h"
#include "engine/event/evtqueue.h"
#include "engine/event/evtrec.h"

constexpr uint32_t EVT_FLAG_INTERACTIVE = 0x1;
constexpr uint32_t EVT_FLAG_PLAYBACK = 0x4;
constexpr uint32_t EVT_FLAG_QUIT_AT_END = 0x10;
constexpr uint32_t EVT_FLAG_STARTED = 0x40;
constexpr uint32_t EVT_FLAG_QUITTING = 0x80;
constexpr uint32_t EVT_FLAG_NO_PACING = 0x1000;

struct EvtHandlerNode {
    TLink link;
    uint32_t marker;  // 1: the cursor of a dispatch in progress
    EvtHandler proc;
    int32_t priority;
};
using EvtHandlerList = TListDeclare<EvtHandlerNode, &EvtHandlerNode::link>;

struct EvtTimer {
    CPriorityTime due;  // by due time; equal times in no set order
    EvtHandler handler;
    uint32_t param;
    uint32_t setTime;
};
using EvtTimerQueue = TPriQueueDeclare<EvtTimer, CPriorityTime, &EvtTimer::due>;

struct EvtContext;

// A playback source: feeds recorded records to its context's stream queue.
struct EvtPlayer;
struct EvtPlayerOps {
    void (*destroy)(EvtPlayer* player);
    void (*attach)(EvtPlayer* player, EvtContext* context);
    // 0 when nothing more was handed over: the player is then destroyed.
    uint32_t (*feed)(EvtPlayer* player, uint32_t pendingBytes);
};
struct EvtPlayer {
    const EvtPlayerOps* ops;
};

struct EvtContext {
    // Written by the context's thread, read by posters on any thread.
    std::atomic<uint32_t> flags;
    PropContext* property;
    EvtHandlerList handlers[EVENTS];
    EvtQueue queue;
    EvtQueue streamQueue;
    EvtTimerQueue timers;
    CPriorityTimeSeq schedule;  // due time and sequence in the schedule queue
    uint8_t renderResult[8];
    uint32_t now;
    uint32_t begin;
    uint32_t time;
    uint32_t startTime;
    uint64_t frameStamp;
    uint32_t mapId;
    EvtPlayer* player;
    CritSect completionLock;
    CBitArray completionBits;
    uint32_t awaitedCompletion;
    uint32_t worker;
    EvtRecorder recorder;
    char16_t recordFile[260];
    // The creation data as the recording takes it, until it has; null when
    // the recording takes the data itself.
    void* recordedData;
    uint32_t recordedBytes;
};

// Handlers, dispatch and timers (evtdispatch.cpp).
void EvtDispatchHandlers(EvtContext* context, uint32_t mode, uint32_t id, uint32_t bytes, const void* payload,
                         void* extra);
void EvtDeliver(EvtContext* context, uint32_t id, const void* data, uint32_t bytes, bool source);
void EvtDispatchQueue(EvtContext* context);
void EvtFireTimers(EvtContext* context);
void EvtDestroyHandlersAndTimers(EvtContext* context);
EvtContext* EvtActiveContext();
// The id's effect on the context itself, whatever way the event arrived.
void EvtApplyEffect(EvtContext* context, uint32_t id, const void* data, uint32_t bytes);
// Kept in the recording while the context records; a recording that cannot
// take it is dropped and nothing is saved.
void EvtRecordEvent(EvtContext* context, uint32_t id, uint32_t bytes, const void* payload, bool source);

// Playback (evtfile.cpp): a run of a context with recorded records or a
// player.
void EvtReplay(EvtContext* context, uint32_t now);
void EvtPlayerDestroy(EvtContext* context);
// The common step of both ways of making a context.
void EvtContextCreateWith(uint32_t flags, EvtHandler createHandler, uint32_t dataBytes, const void* data,
                          const char16_t* recordFile, EvtPlayer* player, const void* recordedData = nullptr);
// Wipes and frees the recording's copy of the creation data.
void EvtDropRecordedData(EvtContext* context);
