/*
 * Plays music requests one after another from a list whose front is the current stream.
 * SndMusicCreate queues a stream and asks the current one to end; SndMusicUpdate steps the front
 * through opening, waiting, playing, ending and finished, and frees it once Step returns 0. Handle
 * and stream point at each other, and whichever goes first clears the other's pointer.
 * SndMusicUpdate has to be called regularly, since opening, envelopes and clean-up happen nowhere
 * else.
 */
#include <list>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/services/riff.h"
#include "engine/sound/artistry/artistry.h"
#include "engine/sound/sndcat.h"
#include "engine/sound/snddecodeint.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sndmusicint.h"

namespace {

constexpr uint32_t HMUSIC_KEY = HandleKey("amus");
constexpr uint8_t SCRIPT_CONTAINER_TYPE = 8;

// SndMusicCurrentState returns these numbers to callers, so renumbering them changes what callers
// see.
enum : int32_t { OPENING = 0, WAITING = 1, PLAYING = 2, ENDING = 3, FINISHED = 4 };

struct Stream;

// m_stream is null when sound was off at creation and again once the stream has been freed, so
// users of the handle test it.
class CMusicHandle : public HandleObject {
public:
    Stream* m_stream = nullptr;
    ~CMusicHandle() override;
};

// Owns its file, the lock on the file's content, its task and one reference to the buffer until
// Free gives them up. The handle is a back pointer and not owned.
struct Stream {
    CMusicHandle* handle = nullptr;
    HDecodeTask task = nullptr;
    SndInfo info{};
    TSndEnvelope<int32_t> volumeEnv;
    DeviceBuffer buffer = nullptr;
    int32_t state = OPENING;
    HFile file = nullptr;
    WAVEFORMATEX wfx{};
    const void* data = nullptr;
    uint32_t bytes = 0;
    uint32_t lastEnvStep = 0;
    uint32_t fadeMs = SND_MUSIC_FADE_MS;
    std::u16string name;
};

// Owns the streams. Whoever takes one off the list also passes it to Free.
std::list<Stream*> s_music;

ISndDevice* Device() {
    return SndGetDevice();
}

void ComputeVolume(Stream* stream) {
    stream->info.finalVolume = SndFinalVolume(3, &stream->info, SndCategoryLookup(SND_MUSIC_CATEGORY));
}

// Before playback there is no buffer: the new volume is just recorded, and Step computes it afresh
// before Play.
void SetVolume(Stream* stream) {
    const int32_t before = stream->info.finalVolume;
    ComputeVolume(stream);
    if (stream->buffer && stream->info.finalVolume != before)
        Device()->SetVolume(stream->buffer, stream->info.finalVolume);
}

void TaskFinished(uintptr_t user) {
    Stream* stream = reinterpret_cast<Stream*>(user);
    // The pointer is compared with the front before it is followed, so a stream that is not
    // current is left alone. The state change is all that happens here; the next SndMusicUpdate
    // does the freeing.
    if (!s_music.empty() && s_music.front() == stream && stream->state == ENDING)
        stream->state = FINISHED;
}

// Starts the end of a stream without freeing it. A second call returns at once, so the buffer is
// not released twice and a running fade is not restarted.
void End(Stream* stream) {
    if (stream->state == ENDING || stream->state == FINISHED)
        return;
    if (stream->buffer) {
        if (Device()->IsPlaying(stream->buffer))
            SndDecodeFadeOut(stream->buffer, stream->fadeMs, stream->info.finalVolume);
        Device()->Release(stream->buffer);
        stream->buffer = nullptr;
    }
    if (stream->task) {
        // Ending first: a task that is gone already calls back at once.
        stream->state = ENDING;
        SndDecodeSetCallback(stream->task, TaskFinished, reinterpret_cast<uintptr_t>(stream));
    } else {
        // With no task there is no callback to wait for. A stream that is still queued or waiting
        // for its file ends here, and Step returns 0 for it.
        stream->state = FINISHED;
    }
}

// Carries the file and its locked content beyond the life of the stream; CloseFile deletes it.
struct KeptFile {
    HFile file;
    const void* data;
};

void CloseFile(uintptr_t user) {
    KeptFile* kept = reinterpret_cast<KeptFile*>(user);
    // The content is null if the file was opened but not yet locked. The unlock comes first
    // because it needs the open file.
    if (kept->data)
        FileUnlock(kept->file, kept->data);
    HandleClose(kept->file);
    delete kept;
}

// Releases what the stream holds at once, with no fade of its own. The list entry is the caller's
// to remove.
void Free(Stream* stream) {
    if (stream->task) {
        // The task may outlive the stream: it must not call back into it,
        // and the decode thread may be reading the file's content still.
        SndDecodeSetCallback(stream->task, nullptr, 0);
        // The task takes over the file. Clearing both fields keeps the code further down from
        // closing it a second time, and the release function has to be set before SndDecodeClose
        // gives the task up.
        if (stream->file) {
            auto* kept = new KeptFile{stream->file, stream->data};
            stream->file = nullptr;
            stream->data = nullptr;
            SndDecodeSetRelease(stream->task, CloseFile, reinterpret_cast<uintptr_t>(kept));
        }
        SndDecodeClose(&stream->task);
    }
    if (stream->buffer)
        Device()->Release(stream->buffer);
    if (stream->file) {
        if (stream->data)
            FileUnlock(stream->file, stream->data);
        HandleClose(stream->file);
    }
    // From here SndMusicIsPlaying answers false, and the handle's destructor finds no stream to
    // end.
    if (stream->handle)
        stream->handle->m_stream = nullptr;
    delete stream;
}

void LogOpenFailure(const Stream* stream, int error) {
    uint8_t part = 0;
    // An id of 0 means that the name is not an archive file's, so the name itself is logged.
    const uint32_t id = ExtractArchiveFileId(stream->name.c_str(), &part);
    if (id)
        LogMsg(LOG_ERROR, "Music '%#08x' failed to open (%d)", id, error);
    else
        LogMsg(LOG_ERROR, "Music '%S' failed to open (%d)", stream->name.c_str(), error);
}

// Makes at most one state change per call. A result of 1 keeps the stream, 0 tells SndMusicUpdate
// to free it, and error paths rely on Free for their clean-up.
int32_t Step(Stream* stream) {
    switch (stream->state) {
    case OPENING: {
        uint32_t instance = 0;
        // SND_FLAG_MUSIC goes straight to the file. Without it the plug-in is asked first, and an
        // instance of 0 falls back to the file as well.
        if (!(stream->info.flags & SND_FLAG_MUSIC))
            instance = ArtistryStartInstance(s_sndMusicParams);
        if (!instance) {
            int error = 0;
            stream->file = FileOpen(stream->name.c_str(), FILE_OPEN_READ, &error);
            if (!stream->file) {
                LogOpenFailure(stream, error);
                return 0;
            }
        } else {
            stream->task = SndDecodeCreatePluginTask(instance);
            // Replaces the offset from the request; a volume envelope replaces it again when
            // playback starts.
            stream->info.volumeOffset = ArtistryGetVolumeOf(instance);
        }
        stream->state = WAITING;
        return 1;
    }
    case WAITING:
        if (stream->task) {
            DeviceBuffer buffer = nullptr;
            uint32_t bytes = 0;
            if (!SndDecodePoll(&stream->task, &buffer, &bytes, &stream->wfx))
                return 1;
            // Polling has finished without a buffer, so there is nothing to play and the stream is
            // dropped.
            if (!buffer)
                return 0;
            stream->buffer = buffer;
            // The envelope's first value, not full volume until its first step.
            if (stream->info.flags & SND_FLAG_VOLUME_ENV)
                stream->info.volumeOffset = stream->volumeEnv.Evaluate(0);
            ComputeVolume(stream);
            Device()->Play(&stream->info, &stream->wfx, buffer);
            // Envelope time counts from the start of playback, not from the request, so a slow
            // load does not use up its keys.
            stream->lastEnvStep = SndGetNow();
            stream->state = PLAYING;
        } else if (FileIsReady(stream->file)) {
            stream->data = FileLock(stream->file, &stream->bytes);
            // The size is tested first, so RiffGetType does not see an empty file. The lock stays
            // in place on this return, and Free undoes it.
            if (!stream->bytes || RiffGetType(stream->bytes, stream->data) == SCRIPT_CONTAINER_TYPE)
                return 0;
            stream->task = SndDecodeCreateTask(static_cast<const uint8_t*>(stream->data), stream->bytes,
                                               stream->info.flags, nullptr);
            ASSERTMSG(stream->task, "m_decodeTask");
        }
        return 1;
    case PLAYING: {
        if (!stream->buffer)
            return 1;
        const uint32_t now = SndGetNow();
        // The unsigned difference stays right when the clock wraps. After a step at 1000 ms, an
        // update at 1030 does nothing and one at 1060 advances the envelope by 60.
        if ((stream->info.flags & SND_FLAG_VOLUME_ENV) && now - stream->lastEnvStep >= SND_MUSIC_ENVELOPE_MS) {
            const int32_t value = stream->volumeEnv.Evaluate(now - stream->lastEnvStep);
            stream->lastEnvStep = now;
            if (value != stream->info.volumeOffset) {
                stream->info.volumeOffset = value;
                SetVolume(stream);
            }
            // The last value has been applied by now and stays in volumeOffset; clearing the flag
            // just stops further steps.
            if (stream->volumeEnv.AtEnd())
                stream->info.flags &= ~SND_FLAG_VOLUME_ENV;
        }
        if (!Device()->IsPlaying(stream->buffer))
            End(stream);
        return 1;
    }
    case ENDING:
        return 1;
    case FINISHED:
        return 0;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'm_state'");
        return 0;
    }
}

// Callers use the result without a null test, so the handle must be a live HMusic.
CMusicHandle* Lookup(HMusic music) {
    return static_cast<CMusicHandle*>(HandleLookup(music, HMUSIC_KEY));
}

}  // namespace

CMusicHandle::~CMusicHandle() {
    if (m_stream) {
        // Cleared before the stream goes on to fade, because Free would otherwise write into this
        // destroyed object later.
        m_stream->handle = nullptr;
        End(m_stream);
    }
}

HMusic SndMusicCreate(const char16_t* name, const SndInfo* info, const TSndEnvelope<int32_t>* volume) {
    ASSERT(name && info);
    ASSERTMSG(!(info->flags & SND_FLAG_NO_HANDLE), "!(info.flags & SND_FLAG_NO_HANDLE)");
    auto* object = new CMusicHandle;
    HMusic handle = (HMusic)HandleCreate(object, "HMusic", HMUSIC_KEY, nullptr, nullptr);
    if (SndIsOff())
        return handle;
    auto* stream = new Stream;
    stream->info = *info;
    stream->info.category = SND_MUSIC_CATEGORY;
    stream->info.flags |= SND_FLAG_STREAMING | SND_FLAG_CATEGORY;
    if (volume)
        stream->volumeEnv = *volume;
    // Evaluate asserts that there are keys, so the flag must not survive without any.
    if (stream->volumeEnv.Empty())
        stream->info.flags &= ~SND_FLAG_VOLUME_ENV;
    stream->name = name;
    stream->handle = object;
    object->m_stream = stream;
    // Done before the push, or a stream added to an empty list would end itself. A front with
    // SND_FLAG_NO_INTERRUPT plays out, and the new stream waits behind it.
    if (!s_music.empty() && !(s_music.front()->info.flags & SND_FLAG_NO_INTERRUPT))
        End(s_music.front());
    s_music.push_back(stream);
    return handle;
}

bool SndMusicIsPlaying(HMusic music) {
    // Also true while the stream is queued, loading or fading; it turns false when the stream is
    // freed.
    return Lookup(music)->m_stream != nullptr;
}

void SndMusicSetVolume(HMusic music, float level) {
    ASSERTMSG(level >= SND_MIN_VOLUME && level <= SND_MAX_VOLUME, "level");
    Stream* stream = Lookup(music)->m_stream;
    if (!stream)
        return;
    stream->info.volume = SndVolumeToMb(level);
    SetVolume(stream);
}

void SndMusicRefreshType(uint32_t type) {
    // Queued streams need no refresh, since their volume is computed when they start.
    if (type == 3 && !s_music.empty())
        SetVolume(s_music.front());
}

void SndMusicEndAll() {
    if (s_music.empty())
        return;
    // Queued streams have no sound to fade and are freed at once; the front stays listed until its
    // fade and task are done.
    while (s_music.size() > 1) {
        Stream* queued = s_music.back();
        s_music.pop_back();
        Free(queued);
    }
    End(s_music.front());
}

void SndMusicEndAllFade(uint32_t ms) {
    // Set first, because End reads fadeMs when it starts the fade. A request for 5000 ms is held
    // to 3500, and a stream that is already ending keeps its earlier fade.
    if (!s_music.empty())
        s_music.front()->fadeMs = ms < SND_MUSIC_FADE_MAX_MS ? ms : SND_MUSIC_FADE_MAX_MS;
    SndMusicEndAll();
}

void SndMusicDestroyAll() {
    while (!s_music.empty()) {
        Stream* stream = s_music.front();
        s_music.pop_front();
        Free(stream);
    }
}

void SndMusicUpdate() {
    if (s_music.empty() || Step(s_music.front()))
        return;
    Free(s_music.front());
    s_music.pop_front();
    // Of what queued behind it, only the latest request plays.
    while (s_music.size() > 1) {
        Stream* older = s_music.front();
        s_music.pop_front();
        Free(older);
    }
}

void SndMusicSetScriptParams(int32_t word3, int32_t word4, int32_t word5) {
    // Step passes the record to the plug-in when a stream opens, which may be several updates
    // after SndMusicCreate; words meant for that start must be in place by then.
    s_sndMusicParams[3] = word3;
    s_sndMusicParams[4] = word4;
    s_sndMusicParams[5] = word5;
}

int32_t SndMusicCurrentState() {
    return s_music.empty() ? -1 : s_music.front()->state;
}
