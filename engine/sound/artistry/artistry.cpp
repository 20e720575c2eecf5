/*
 * Loads the music plug-in at run time and lets callers play one piece of music through it, named
 * by an id. A load binds the entry points, a start hands out the id, and format, data and volume
 * calls work only while that id is the running one; an unload clears it all. The lock covers each
 * use of the shared state, so a stop waits for a read in progress. Unload before loading again, as
 * a load overwrites the handle.
 */
#include "engine/sound/artistry/artistry.h"

#include <cstring>

#include "base/os/oslock.h"
#include "base/os/ospath.h"
#include "base/os/osreg.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/rtlassert.h"
#include "engine/sound/artistry/artistryplugin.h"
#include "platform/portal/portalload.h"

const char16_t ARTISTRY_LIBRARY_NAME[] = u"ds_Tarnhollow.so";

namespace {

constexpr unsigned MUSIC_PATH_CHARS = 512;

// Entry points of the loaded library; all are null while none is loaded, which is how a start
// finds out.
struct Library {
    ArtistryInitializeProc initialize;
    ArtistryDestroyProc destroy;
    ArtistrySetLoggingProc setLogging;
    ArtistryStartProc start;
    ArtistryStopProc stop;
    ArtistryGetFormatProc getFormat;
    ArtistryGetDataProc getData;
    ArtistryGetVolumeProc getVolume;
};

PlatLibrary* s_library;
Library s_instance;
// Id of the running instance, 0 for none.
uint32_t s_running;
// Ids count up while the library stays loaded, so a stale one never matches.
uint32_t s_lastId;
int32_t s_status;
bool s_initialized;

// The decode thread reads and the game thread stops the one instance: both
// hold this while they look at the id and call the library.
CritSect s_lock;

template <typename Proc>
bool Find(Proc* proc, const char* name) {
    *proc = reinterpret_cast<Proc>(PlatLibraryFind(s_library, name));
    return *proc != nullptr;
}

// Each entry point is required: the first one missing ends the search and fails the load. Those
// found before it stay set until ArtistryUnload clears them.
bool FindAll() {
    return Find(&s_instance.initialize, "ArtistryInitialize") && Find(&s_instance.destroy, "ArtistryDestroy") &&
           Find(&s_instance.setLogging, "ArtistrySetLogging") && Find(&s_instance.start, "ArtistryStart") &&
           Find(&s_instance.stop, "ArtistryStop") && Find(&s_instance.getFormat, "ArtistryGetFormat") &&
           Find(&s_instance.getData, "ArtistryGetData") && Find(&s_instance.getVolume, "ArtistryGetVolume");
}

// The sizes must follow from the other fields: 44100 Hz stereo needs a block of 4 bytes and 176400
// bytes a second.
bool PlayableFormat(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.wBitsPerSample == 16 && f.nChannels >= 1 && f.nChannels <= 2 &&
           f.nSamplesPerSec >= 8000 && f.nSamplesPerSec <= 48000 && f.nBlockAlign == f.nChannels * 2 &&
           f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

}  // namespace

bool ArtistryLoad() {
    CritSectScope scope(&s_lock);
    s_status = ARTISTRY_STATUS_ABSENT;
    char16_t folder[MUSIC_PATH_CHARS];
    RegReadSoftwareString(u"Artistry", u"MusicPath", folder, MUSIC_PATH_CHARS);
    if (!folder[0])
        return false;
    s_status = ARTISTRY_STATUS_UNUSABLE;

    char16_t path[MUSIC_PATH_CHARS];
    PathJoin(path, folder, ARTISTRY_LIBRARY_NAME, MUSIC_PATH_CHARS);
    char native[MUSIC_PATH_CHARS * 4];
    char error[256];
    if (OsPathToNative(path, native, sizeof(native)))
        s_library = PlatLibraryLoad(native, error, sizeof(error));
    // The order matters: nothing in the library is called until each entry point is found.
    if (s_library && FindAll() && s_instance.initialize()) {
        s_initialized = true;
        s_status = ARTISTRY_STATUS_READY;
        return true;
    }
    // A library whose start failed, or was never made, is not destroyed.
    ArtistryUnload();
    s_status = ARTISTRY_STATUS_UNUSABLE;
    return false;
}

void ArtistryUnload() {
    CritSectScope scope(&s_lock);
    // The library's own cleanup runs first, while its code is still mapped; the pointers are
    // cleared before the library is freed.
    if (s_initialized && s_instance.destroy)
        s_instance.destroy();
    s_initialized = false;
    s_instance = Library{};
    s_running = 0;
    s_lastId = 0;
    if (s_library) {
        char error[256];
        if (!PlatLibraryFree(s_library, error, sizeof(error)))
            LogMsg(LOG_WARNING, "Music library: %s", error);
        s_library = nullptr;
    }
    // Keeps the result of a failed load; after a working library the status goes back to absent.
    s_status = s_status == ARTISTRY_STATUS_UNUSABLE ? ARTISTRY_STATUS_UNUSABLE : ARTISTRY_STATUS_ABSENT;
}

int32_t ArtistryGetStatus() {
    CritSectScope scope(&s_lock);
    return s_status;
}

uint32_t ArtistryStartInstance(const int32_t* params) {
    ASSERT(params);
    CritSectScope scope(&s_lock);
    if (!s_instance.start || !s_instance.start(params))
        return 0;
    // 0 means no instance, so a counter that wraps from 0xFFFFFFFF skips it and gives 1.
    if (!++s_lastId)
        ++s_lastId;
    s_running = s_lastId;
    s_status = ARTISTRY_STATUS_PLAYING;
    return s_running;
}

void ArtistryStopInstance(uint32_t instance) {
    CritSectScope scope(&s_lock);
    // A late stop for instance 1 must not end instance 2 that has replaced it.
    if (!instance || instance != s_running)
        return;
    ASSERTMSG(s_instance.stop, "s_instance.stop");
    s_instance.stop();
    s_running = 0;
    s_status = ARTISTRY_STATUS_READY;
}

bool ArtistryGetFormatOf(uint32_t instance, WAVEFORMATEX* format) {
    ASSERT(format);
    CritSectScope scope(&s_lock);
    if (!instance || instance != s_running)
        return false;
    ASSERTMSG(s_instance.getFormat, "s_instance.getFormat");
    // The library fills a local record, so the caller's stays untouched unless the format is
    // accepted.
    WAVEFORMATEX given{};
    if (!s_instance.getFormat(&given))
        return false;
    if (!PlayableFormat(given)) {
        LogMsg(LOG_WARNING, "Music library gave an unplayable format (tag %u, %u channels, %u Hz, %u bits)",
               (unsigned)given.wFormatTag, (unsigned)given.nChannels, (unsigned)given.nSamplesPerSec,
               (unsigned)given.wBitsPerSample);
        return false;
    }
    given.cbSize = 0;
    *format = given;
    return true;
}

uint32_t ArtistryRead(uint32_t instance, void* buffer, uint32_t bytes) {
    ASSERT(buffer || !bytes);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    {
        CritSectScope scope(&s_lock);
        // A stale id skips the library, and the whole buffer becomes silence with 0 returned.
        if (instance && instance == s_running) {
            ASSERTMSG(s_instance.getData, "s_instance.getData");
            while (done < bytes) {
                uint32_t got = s_instance.getData(out + done, bytes - done);
                if (!got)
                    break;
                // Keeps done within bytes, so the caller is never told of more than it asked for.
                if (got > bytes - done) {
                    LogMsg(LOG_WARNING, "Music library wrote %u bytes into %u", got, bytes - done);
                    got = bytes - done;
                }
                done += got;
            }
        }
    }
    // If 4096 bytes are asked for and the library gives 3000 and then 0, the last 1096 are zeroed
    // and 3000 is returned.
    if (done < bytes)
        memset(out + done, 0, bytes - done);
    return done;
}

int32_t ArtistryGetVolumeOf(uint32_t instance) {
    CritSectScope scope(&s_lock);
    if (!instance || instance != s_running)
        return 0;
    ASSERTMSG(s_instance.getVolume, "s_instance.getVolume");
    // The id passed on is the count kept here; the library's start did not supply it.
    return s_instance.getVolume(instance);
}
