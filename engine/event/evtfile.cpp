// Playback: the file player that hands a recorded file to its context, the
// stream of recorded records, and the replay of that stream through the
// context's dispatch.
#include <new>

#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/product.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/event/evtint.h"
#include "engine/event/evtos.h"

namespace {

// Plays a recorded file back through a context. The player opens and checks the file when it is
// attached, then hands its records through EvtContextFeedStream to the context's stream queue.
// EvtReplay, run once per scheduler step, takes records from that queue up to a render or a wait,
// and then asks the player for more. A player with nothing more to give is destroyed, and once the
// stream is empty too, EvtContextRun quits the context. From m_curr to m_term lies the unread part
// of the file, which stays locked until the player's destruction.
struct FilePlayer : EvtPlayer {
    EvtContext* m_context = nullptr;
    const uint8_t* m_curr = nullptr;
    const uint8_t* m_data = nullptr;
    const void* m_locked = nullptr;  // the file's content, null when empty
    HFile m_file = nullptr;
    char16_t m_name[260] = {};
    const uint8_t* m_term = nullptr;
};

// A playback file the player cannot use is the user's file, not the
// program's fault: it is logged and the playback ends with nothing replayed.
void Refuse(FilePlayer* player, const char* format, uint32_t found = 0) {
    char text[256];
    // Each format gets the name, the number found and the running build in this order; one that
    // uses only the name leaves the rest unread.
    StrPrintfA(text, sizeof(text), format, player->m_name, found, ProductGetBuild());
    LogMsg(LOG_ERROR, "%s", text);
    // With nothing left unread, the next PlayerFeed returns 0 and EvtReplay destroys the player.
    player->m_term = player->m_curr;
}

void PlayerDestroy(EvtPlayer* base) {
    auto* player = static_cast<FilePlayer*>(base);
    // The file is null if it could not be opened, and the lock null if it was empty. The content
    // is unlocked while the handle is still open.
    if (player->m_file) {
        if (player->m_locked)
            FileUnlock(player->m_file, player->m_locked);
        HandleClose(player->m_file);
    }
    player->~FilePlayer();
    MemFree(player);
}

// Called from EvtContextCreateWith, once the context's flags are set and while it is the thread's
// active context.
void PlayerAttach(EvtPlayer* base, EvtContext* context) {
    auto* player = static_cast<FilePlayer*>(base);
    ASSERTMSG(!player->m_context, "!m_context");
    ASSERTMSG(!player->m_file, "!m_file");
    player->m_context = context;
    int error = 0;
    player->m_file = FileOpen(player->m_name, FILE_OPEN_READ, &error);
    if (!player->m_file) {
        static const uint8_t s_none = 0;
        player->m_curr = player->m_term = &s_none;
        Refuse(player, "Failed to open playback file '%S'");
        return;
    }
    uint32_t bytes = 0;
    player->m_locked = FileLock(player->m_file, &bytes);
    ASSERTMSG(player->m_locked || !bytes, "m_data");
    static const uint8_t s_empty = 0;
    player->m_data = player->m_locked ? static_cast<const uint8_t*>(player->m_locked) : &s_empty;
    player->m_curr = player->m_data;
    player->m_term = player->m_data + bytes;
    // This reader looks only at the first four bytes and leaves m_curr alone, so a file of another
    // kind, or one too short, is told apart from a recording of another build.
    ByteReader reader(player->m_data, bytes);
    uint32_t magic = reader.U32();
    if (reader.Failed() || magic != EVT_REC_MAGIC) {
        Refuse(player, "Invalid playback file '%S'");
        return;
    }
    uint32_t build = 0;
    if (!EvtRecCheckHeader(&player->m_curr, player->m_term, &build)) {
        Refuse(player, "Incorrect build id for playback file '%S': found %u, expected %u", build);
        return;
    }
    // Acts on the active context, the one being created. EvtReplay then no longer holds updates
    // back until their recorded time.
    EvtDisablePacing();
}

// Offers the whole unread rest at once, whatever is still pending. If 1000 bytes end in 10 of a
// cut record, the first call takes 990 and returns 1; the next takes none and returns 0, which
// ends the player.
uint32_t PlayerFeed(EvtPlayer* base, uint32_t) {
    auto* player = static_cast<FilePlayer*>(base);
    ASSERTMSG(player->m_context, "m_context");
    uint32_t bytes = (uint32_t)(player->m_term - player->m_curr);
    if (!bytes)
        return 0;
    uint32_t fed = EvtContextFeedStream(player->m_context, player->m_curr, &bytes);
    player->m_curr += bytes;
    ASSERTMSG(player->m_curr <= player->m_term, "m_curr <= m_term");
    // A bad record ends the feeding: the file is not read past it again.
    if (!fed)
        player->m_term = player->m_curr;
    // Records taken before a bad one count as progress, so the player lasts until the following
    // call finds nothing unread.
    return bytes != 0;
}

const EvtPlayerOps s_filePlayerOps = {PlayerDestroy, PlayerAttach, PlayerFeed};

// A recorded event applied and handed to its handlers as a replayed one.
void Replay(EvtContext* context, uint32_t id, uint32_t bytes, const void* payload, bool source) {
    // Keeps the order of EvtDeliver, but the mode tells handlers that the event is replayed, and
    // source is the flag the record was saved with.
    EvtUpdateInputState(id, payload, bytes);
    EvtApplyEffect(context, id, payload, bytes);
    EvtRecordEvent(context, id, bytes, payload, source);
    if (id < EVENTS) {
        EvtDispatchHandlers(context, EVENT_MODE_REPLAYED | (source ? EVENT_MODE_SOURCE : 0), id, bytes, payload,
                            id == EVENT_RENDER ? context->renderResult : nullptr);
    }
}

// Whether the completion has reached the context; it is awaited until then.
bool CompletionArrived(EvtContext* context, uint32_t n) {
    CritSectScope scope(&context->completionLock);
    // Noted before the test and under the lock of EvtPostCompletion, so a completion posted right
    // after a failed test finds the number and wakes the context.
    context->awaitedCompletion = n;
    if (!BitArrayTest(&context->completionBits, n))
        return false;
    // The bit itself stays set, so a later record of the same number passes at once.
    context->awaitedCompletion = 0;
    return true;
}

}  // namespace

void EvtContextCreatePlayback(EvtHandler createHandler, const char16_t* recordFilename) {
    ASSERTMSG(!PropContextGet(), "PropIsDefault()");
    ASSERTMSG(createHandler, "createHandler");
    ASSERTMSG(recordFilename, "recordFilename");
    if (PropContextGet() || !createHandler || !recordFilename)
        return;
    auto* player = new (MEMALLOC(sizeof(FilePlayer), MEM_FLAG_ZERO)) FilePlayer;
    player->ops = &s_filePlayerOps;
    StrCopy(player->m_name, recordFilename, 260);
    // The context owns the player from here and frees it through EvtPlayerDestroy. No creation
    // data is given: the create handler is called when the recorded creation is replayed.
    EvtContextCreateWith(EVT_FLAG_INTERACTIVE | EVT_FLAG_PLAYBACK | EVT_FLAG_QUIT_AT_END, createHandler, 0, nullptr,
                         nullptr, player);
}

uint32_t EvtContextFeedStream(EvtContext* context, const void* data, uint32_t* bytes) {
    ASSERTMSG(context, "context");
    ASSERTMSG(data, "streamData");
    ASSERTMSG(bytes, "streamBytes");
    if (!context || !data || !bytes)
        return 0;
    const uint8_t* start = static_cast<const uint8_t*>(data);
    const uint8_t* at = start;
    const uint8_t* end = start + *bytes;
    uint32_t result = 1;
    {
        // Held over the whole batch, so that the records of two feeders cannot mix.
        CritSectScope scope(&context->streamQueue.lock);
        for (;;) {
            uint32_t id, size;
            bool source;
            const void* payload;
            // The read moves a copy; at follows only once the record is queued or skipped. So
            // *bytes ends on a record boundary: records of 20 and 30 bytes followed by 7 bytes of
            // a third give 50.
            const uint8_t* next = at;
            EvtRecReadResult read = EvtRecReadChecked(&next, end, &id, &size, &source, &payload);
            if (read != EVT_REC_OK) {
                // A record that is merely incomplete is no failure: the caller may offer its bytes
                // again with the rest.
                result = read == EVT_REC_INVALID ? 0 : 1;
                break;
            }
            // A recorded quit is not replayed, and in the stream it would
            // close the queue to every later record.
            if (id == EVENT_QUIT) {
                at = next;
                continue;
            }
            if (!EvtQueueAppend(&context->streamQueue, id, payload, size, nullptr, 0, source)) {
                result = 0;
                break;
            }
            at = next;
        }
    }
    *bytes = (uint32_t)(at - start);
    // Called after the stream's lock is released. When the feed comes from EvtReplay the context
    // is out of the schedule while it runs, and the wake returns without effect.
    EvtContextWake(context);
    return result;
}

void EvtPlayerDestroy(EvtContext* context) {
    if (EvtPlayer* player = context->player) {
        // Cleared first, so the context never points at a player being destroyed and a second call
        // does nothing.
        context->player = nullptr;
        player->ops->destroy(player);
    }
}

// One step replays at most one render, so the scheduler gets its turn between frames. In a file
// playback's first step the stream is still empty, and the step only loads the file.
void EvtReplay(EvtContext* context, uint32_t now) {
    EvtQueue* stream = &context->streamQueue;
    EvtQueueReader reader;
    EvtQueueTake(stream, &reader);
    uint32_t id, bytes;
    bool source;
    const void* payload;
    while (EvtQueueRead(stream, &reader, &id, &bytes, &source, &payload)) {
        bool stop = false;
        // A recording starts with the creation, which sets the time that
        // every later event moves on.
        if (!(context->flags & EVT_FLAG_STARTED) && id != EVENT_CREATE) {
            LogMsg(LOG_ERROR, "Event log file invalid");
            continue;
        }
        switch (id) {
            case EVENT_UPDATE:
                if (!(context->flags & EVT_FLAG_NO_PACING)) {
                    // The recorded time this update leads to, against the real time since the
                    // context began. At 480 ms into the recording an update of 16 gives 496; if
                    // 490 ms have really passed, the update goes back and is tried again in a
                    // later step.
                    uint32_t target = context->time - context->startTime + ByteLoadU32(payload);
                    uint32_t real = now - context->begin;
                    if ((int32_t)(real - target) < 0) {
                        EvtQueuePutBack(&reader, id, source);
                        stop = true;
                        // Leaves only the switch; the stop flag is what ends the loop below.
                        break;
                    }
                }
                Replay(context, id, bytes, payload, source);
                break;
            case EVENT_RENDER:
                // Posts and completions that came meanwhile come first.
                EvtDispatchQueue(context);
                // A handler of those events may have quit the context, and a quitting context is
                // not rendered, as in EvtContextRun.
                if (context->flags & EVT_FLAG_QUITTING) {
                    EvtQueuePutBack(&reader, id, source);
                } else {
                    Replay(context, id, bytes, payload, source);
                }
                stop = true;
                break;
            case EVENT_QUIT:
            case EVENT_INIT:
            case EVENT_PLAYBACK_START:
                break;
            case EVENT_COMPLETION:
                // The replay may not run ahead of work that the recorded run had finished here.
                // The record goes back and stays first until EvtPostCompletion reports the number
                // and wakes the context.
                if (!CompletionArrived(context, ByteLoadU32(payload))) {
                    EvtQueuePutBack(&reader, id, source);
                    stop = true;
                    break;
                }
                EvtApplyEffect(context, id, payload, bytes);
                break;
            case EVENT_CREATE:
                // The context was made once: a second creation in a file is
                // not handed to the create handler again.
                if (context->flags & EVT_FLAG_STARTED) {
                    LogMsg(LOG_ERROR, "Event log file invalid");
                    break;
                }
                Replay(context, id, bytes, payload, source);
                break;
            default:
                Replay(context, id, bytes, payload, source);
                break;
        }
        if (stop || (context->flags & EVT_FLAG_QUITTING))
            break;
    }
    // The reader is given back before the feed, which appends to this same queue and is told how
    // much is pending in it.
    EvtQueueEndRead(stream, &reader);
    if (context->player && !context->player->ops->feed(context->player, EvtQueueBytesPending(stream)))
        EvtPlayerDestroy(context);
}
