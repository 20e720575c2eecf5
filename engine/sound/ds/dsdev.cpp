// The DirectSound-shaped device: streaming and positional buffers go to
// hardware where the 3D mode allows, hardware voices are counted by probing,
// the EAX level is found through property sets, and the default playback
// device is described in the crash report.
#include "engine/sound/ds/dsdev.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/sound/ds/dsguid.h"
#include "engine/sound/sndapi.h"
#include "engine/sound/sndreport.h"

namespace {

// Wraps DirectSound behind one static device object, with its state in file-level statics shared
// by the methods and the helper functions. Initialize runs Open, which loads the library, makes
// the primary buffer and listener, counts voices, picks the reverb level and writes the report,
// each step using what earlier ones found. Callers then get opaque buffer handles from CreateSound
// or DuplicateSound, fill them through Lock and Unlock, start them with Play and give them back
// with Release. Positions set along the way are deferred and take hold when UpdateListener commits
// them. Shutdown undoes Open.
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = PLATDSBCAPS_PRIMARYBUFFER;
constexpr uint32_t DSBCAPS_LOCHARDWARE = PLATDSBCAPS_LOCHARDWARE;
constexpr uint32_t DSBCAPS_LOCSOFTWARE = PLATDSBCAPS_LOCSOFTWARE;
constexpr uint32_t DSBCAPS_CTRL3D = PLATDSBCAPS_CTRL3D;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = PLATDSBCAPS_CTRLFREQUENCY;
constexpr uint32_t DSBCAPS_CTRLPAN = PLATDSBCAPS_CTRLPAN;
constexpr uint32_t DSBCAPS_CTRLVOLUME = PLATDSBCAPS_CTRLVOLUME;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = PLATDSBCAPS_GLOBALFOCUS;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = PLATDSBCAPS_GETCURRENTPOSITION2;
constexpr uint32_t DSBCAPS_MUTE3DATMAXDISTANCE = PLATDSBCAPS_MUTE3DATMAXDISTANCE;
constexpr int32_t DSERR_BUFFERLOST = PLATDSERR_BUFFERLOST;
constexpr int32_t DSERR_NODRIVER = PLATDSERR_NODRIVER;
constexpr int32_t DSBVOLUME_MAX = 0;

const PlatDsLibrary* s_library;
PlatDs* s_ds;
PlatDsBuffer* s_primary;
PlatDsListener* s_listener;
// Kept alive for as long as s_propertySet is in use, because the property set was obtained from
// this buffer.
PlatDsBuffer* s_eaxProbe;
PlatDsPropertySet* s_propertySet;
// Size put into new descriptors. Open resets it to the full form, and CreateWithFallback lowers it
// once the short form has proved to be the one accepted.
uint32_t s_descSize = PLATDS_DESC_FULL;
// Counts buffers created by explicit request in hardware. CreateSound and DuplicateSound raise it,
// Release lowers it, and DuplicateSound compares it with s_maxHardwareBuffers.
std::atomic<int32_t> s_hardwareBuffers;
// Set to 1 when the driver is reported gone or listener commits keep throwing. It stays set until
// ClearError, and while it is set Play leaves out its 3D setup.
std::atomic<int32_t> s_error;
int32_t s_2dChannels;
int32_t s_3dChannels;
int32_t s_detectedEax;
// The level whose record layout is written, as opposed to s_detectedEax, the level found. Zero
// switches off both SetReverb and SetEaxSourceProperties.
int32_t s_eaxInUse;
int32_t s_speakerSetup;
char s_name[48] = "Unknown Device";
char s_vendor[48] = "Unknown Vendor";
int32_t s_enumerated;
bool s_described;
// Total over the life of the process: a successful commit does not reset it.
int32_t s_listenerExceptions;
bool s_optimizeStereo;
int32_t s_maxEax = 5;
int32_t s_maxHardwareBuffers = 256;
float s_rolloff = 1.0f;
float s_minScale = 0.15f;
float s_maxScale = 15.0f;
float s_defaultDistance = 600.0f;

// Handles must have come from this device's CreateSound or DuplicateSound, as the cast checks
// nothing.
PlatDsBuffer* Cast(DeviceBuffer buffer) {
    return static_cast<PlatDsBuffer*>(buffer);
}

// Takes the pointer by reference so the static itself becomes null, which makes a second call on
// it do nothing.
template <typename T>
void ReleaseAndNull(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Mono 16-bit PCM: 44100 samples of 2 bytes give 88200 bytes a second. One channel is needed
// because DirectSound's 3D control works on mono buffers.
const PlatDsFormat PROBE_FORMAT = {1, 1, 44100, 88200, 2, 16, 0};

// Value-initialises the descriptor first, so fields without a parameter, such as algorithm, start
// at zero. Only the format's address is stored, so the format must outlive the create call.
PlatDsBufferDesc Desc(uint32_t size, uint32_t flags, uint32_t bytes, const PlatDsFormat* format) {
    PlatDsBufferDesc desc{};
    desc.size = size;
    desc.flags = flags;
    desc.bytes = bytes;
    desc.format = format;
    return desc;
}

PlatDsFormat ToFormat(const WAVEFORMATEX* f) {
    return PlatDsFormat{f->wFormatTag, f->nChannels,    f->nSamplesPerSec, f->nAvgBytesPerSec,
                        f->nBlockAlign, f->wBitsPerSample, f->cbSize};
}

// Create with the current descriptor; a refused 36-byte form falls back to
// the 20-byte form for good.
int32_t CreateWithFallback(PlatDsBufferDesc* desc, PlatDsBuffer** out) {
    int32_t hr = s_ds->CreateSoundBuffer(desc, out);
    if (hr == PLATDS_OK)
        return hr;
    // Changes the caller's descriptor too: after a failure its size is left at the short form, and
    // a caller that tries again must set it anew.
    desc->size = PLATDS_DESC_SHORT;
    hr = s_ds->CreateSoundBuffer(desc, out);
    if (hr == PLATDS_OK)
        s_descSize = PLATDS_DESC_SHORT;
    return hr;
}

// Counts voices by creating small buffers until the driver refuses one. All of them are held until
// the end, since releasing each at once would free its voice for the next and the count would
// never run out. Either output pointer may be null.
void ProbeHardware(bool check3D, bool check2D, int32_t* count3d, int32_t* count2d) {
    ASSERTMSG(check3D || check2D, "check3D || check2D");
    std::vector<PlatDsBuffer*> made;
    int32_t n3 = 0, n2 = 0;
    bool more3 = check3D, more2 = check2D;
    // Makes one buffer of the given kind. Any failure ends the count for that kind alone, so the
    // other can go on.
    auto one = [&](uint32_t flags, bool* more, int32_t* n) {
        PlatDsBufferDesc desc = Desc(s_descSize, flags, 16, &PROBE_FORMAT);
        PlatDsBuffer* first = nullptr;
        if (s_ds->CreateSoundBuffer(&desc, &first) != PLATDS_OK || !first) {
            *more = false;
            return;
        }
        PlatDsBuffer* b8 = nullptr;
        int32_t hr = first->QueryBuffer8(&b8);
        // Only the queried interface is kept. Dropping the first one here, before the result is
        // tested, covers the failing path as well.
        first->Release();
        if (hr != PLATDS_OK || !b8) {
            *more = false;
            return;
        }
        made.push_back(b8);
        // Ends the loop for a driver that never refuses: the 256th success still counts, so a
        // result of 256 means at least that many.
        if (++*n >= 256)
            *more = false;
    };
    // When both kinds are asked for they take turns, so they compete for the same voices one at a
    // time instead of the first kind using them all up.
    while (more3 || more2) {
        if (more3)
            one(0x100b4, &more3, &n3);
        if (more2)
            one(0x100e4, &more2, &n2);
    }
    for (PlatDsBuffer* b : made)
        b->Release();
    if (count3d)
        *count3d = n3;
    if (count2d)
        *count2d = n2;
}

// Both low bits must be set: a support value of 1 or 2 fails, 3 passes. Needs a non-null
// s_propertySet, which DetectEax checks before calling.
bool Usable(const PlatDsGuid& set, uint32_t id) {
    uint32_t support = 0;
    return s_propertySet->QuerySupport(set, id, &support) == PLATDS_OK && (support & 3) == 3;
}

// The context, all four slots and the source must each be usable; one missing slot rejects the
// whole level.
bool UsableSets(const PlatDsGuid& context, const PlatDsGuid* slots, const PlatDsGuid& source) {
    if (!Usable(context, 1))
        return false;
    for (int i = 0; i < 4; ++i) {
        if (!Usable(slots[i], 0x10001))
            return false;
    }
    return Usable(source, 1);
}

// Tries the highest level first and stops at the first that fits, never looking above s_maxEax.
// With a maximum of 3, a card able to do 5 is asked only about 3 and then 2. The result stays 0
// when nothing fits or no property set was obtained.
void DetectEax() {
    s_detectedEax = 0;
    if (!s_ds || !s_propertySet)
        return;
    if (s_maxEax >= 5 && UsableSets(EAX50_CONTEXT, EAX50_SLOTS, EAX50_SOURCE))
        s_detectedEax = 5;
    else if (s_maxEax >= 4 && UsableSets(EAX40_CONTEXT, EAX40_SLOTS, EAX40_SOURCE))
        s_detectedEax = 4;
    else if (s_maxEax >= 3 && Usable(EAX30_LISTENER, 1) && Usable(EAX30_BUFFER, 1))
        s_detectedEax = 3;
    else if (s_maxEax >= 2 && Usable(EAX20_LISTENER, 1) && Usable(EAX20_BUFFER, 1))
        s_detectedEax = 2;
}

// Makes a 3D hardware buffer purely to reach its property set. Success leaves both statics set;
// failure leaves both null, which DetectEax and SetReverb read as no reverb support.
void CreateEaxProbe() {
    PlatDsBufferDesc desc = Desc(PLATDS_DESC_FULL, DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE, 16, &PROBE_FORMAT);
    PlatDsBuffer* first = nullptr;
    if (s_ds->CreateSoundBuffer(&desc, &first) != PLATDS_OK || !first)
        return;
    first->QueryBuffer8(&s_eaxProbe);
    first->Release();
    if (!s_eaxProbe)
        return;
    if (s_eaxProbe->QueryPropertySet(&s_propertySet) != PLATDS_OK)
        s_propertySet = nullptr;
    if (!s_propertySet)
        ReleaseAndNull(s_eaxProbe);
}

// Passed through enumerate's untyped context pointer to EnumDevice. The text belongs to Describe
// and is only borrowed here.
struct EnumContext {
    std::string* text;
    PlatDsGuid defaultId;
    bool haveDefault;
};

// The destination must hold 48 bytes, the size of s_name and s_vendor. Longer text is cut to 47
// characters plus the terminator.
void CopyName(char* dest, const char* text) {
    size_t n = strnlen(text, 47);
    std::memcpy(dest, text, n);
    dest[n] = 0;
}

// Called once for each device; returning true keeps the enumeration going, so the count covers the
// devices after the default one too.
bool EnumDevice(const PlatDsGuid* id, const char* description, const char* module, void* context) {
    auto* ctx = static_cast<EnumContext*>(context);
    // DirectSound lists its primary driver entry with a null id. Skipping it keeps that alias out
    // of the device count.
    if (!id || !description || !module || !ctx)
        return true;
    ++s_enumerated;
    if (!ctx->haveDefault || !DsGuidEqual(*id, ctx->defaultId))
        return true;
    uint32_t ms = 0, ls = 0;
    char company[128] = {};
    // Without version details nothing is written for the device, and the names stay at their
    // unknown defaults.
    if (!s_library->getFileVersion || !s_library->getFileVersion(module, &ms, &ls, company, sizeof(company)))
        return true;
    char line[512];
    snprintf(line, sizeof(line),
             "Description  = %s\r\nModule       = %s\r\nVersion (MS) = 0x%08x\r\nVersion (LS) = 0x%08x\r\n",
             description, module, ms, ls);
    *ctx->text += line;
    CopyName(s_name, description);
    if (company[0]) {
        // Guarantees a terminator before the text is formatted with %s, whatever getFileVersion
        // wrote.
        company[sizeof(company) - 1] = 0;
        snprintf(line, sizeof(line), "Company      = %s\r\n", company);
        *ctx->text += line;
        CopyName(s_vendor, company);
    }
    return true;
}

void Describe() {
    if (s_described)
        return;
    // Set before any step that can fail, so the report is attempted once per process: neither a
    // failure here nor a later reopen runs it again.
    s_described = true;
    if (!s_library->enumerate)
        return;
    CopyName(s_name, "Unknown Device");
    CopyName(s_vendor, "Unknown Vendor");
    std::string text;
    text.reserve(65536);
    EnumContext ctx{&text, {}, false};
    // If the default device can't be identified, haveDefault stays false. EnumDevice then only
    // counts, and the report holds just the totals.
    if (s_library->getDeviceId)
        ctx.haveDefault = s_library->getDeviceId(&PLATDS_DEVID_DEFAULT_PLAYBACK, &ctx.defaultId) == PLATDS_OK;
    if (s_library->enumerate(EnumDevice, &ctx) != PLATDS_OK)
        return;
    char line[256];
    // Uses the channel counts and EAX level as they stand, so Open must finish its probes before
    // calling Describe.
    snprintf(line, sizeof(line), "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
             s_3dChannels, s_2dChannels, SndEaxName(s_detectedEax), s_enumerated);
    text += line;
    SndReportDevice(text.c_str());
}

// Returns false when there is no window, library, device or primary buffer. Missing 3D or EAX
// support is not a failure: the matching pointer stays null and later calls skip that work.
bool Open() {
    s_hardwareBuffers = 0;
    uintptr_t window = SndGetWindow();
    if (!window)
        return false;
    s_library = PlatDsLoad();
    if (!s_library || !s_library->create || s_library->create(&s_ds) != PLATDS_OK || !s_ds) {
        s_ds = nullptr;
        return false;
    }
    s_descSize = PLATDS_DESC_FULL;
    s_ds->GetCaps();
    uint32_t config = 0;
    s_ds->GetSpeakerConfig(&config);
    // DirectSound keeps the speaker arrangement in the low byte and geometry in higher bits, so
    // the rest is masked off. A config of 0x00140006 gives 6 and so setup 3.
    switch (config & 0xff) {
    case 3:
        s_speakerSetup = 1;
        break;
    case 5:
        s_speakerSetup = 2;
        break;
    case 6:
        s_speakerSetup = 3;
        break;
    case 7:
        s_speakerSetup = 4;
        break;
    default:
        s_speakerSetup = 0;
        break;
    }
    // Done after the configuration was read, so s_speakerSetup still reports the user's own
    // arrangement and not the forced stereo.
    if (s_optimizeStereo)
        s_ds->SetSpeakerConfig(PLATDSSPEAKER_STEREO);
    // DirectSound wants a cooperative level before buffers are played. Priority is tried first
    // because setting the primary format depends on it; otherwise the normal level will do.
    bool priority = s_ds->SetCooperativeLevel(window, PLATDSSCL_PRIORITY) == PLATDS_OK;
    if (!priority)
        s_ds->SetCooperativeLevel(window, PLATDSSCL_NORMAL);

    // A primary buffer is described with zero bytes and no format, as DirectSound requires. The 3D
    // flag is asked for first because the listener comes from a 3D primary buffer.
    PlatDsBufferDesc desc = Desc(s_descSize, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, nullptr);
    if (CreateWithFallback(&desc, &s_primary) != PLATDS_OK) {
        desc.flags = DSBCAPS_PRIMARYBUFFER;
        // The failed attempt left the size at the short form. Restoring it lets the plain primary
        // buffer be tried in both sizes as well.
        desc.size = s_descSize;
        if (CreateWithFallback(&desc, &s_primary) != PLATDS_OK) {
            s_primary = nullptr;
            return false;
        }
    }
    uint32_t caps = 0;
    s_primary->GetCaps(&caps, nullptr);
    // Asks the buffer what it has, since the fallback may have dropped 3D. With no listener,
    // CreateSound stops requesting 3D control and the positional methods return early.
    if (caps & DSBCAPS_CTRL3D) {
        if (s_primary->QueryListener(&s_listener) != PLATDS_OK)
            s_listener = nullptr;
        if (s_listener) {
            // The factor is metres per unit, so 39.37 units make a metre and the default distance
            // of 600 is about 15.2 metres. Deferred, so it applies at the next commit in
            // UpdateListener.
            s_listener->SetDistanceFactor(1.0f / 39.37f, PLATDS3D_DEFERRED);
            s_listener->SetRolloffFactor(s_rolloff, PLATDS3D_DEFERRED);
        }
    }
    if (priority) {
        // Stereo 16-bit: 4 bytes a frame at 44100 frames gives 176400 bytes a second.
        PlatDsFormat format = {1, 2, 44100, 176400, 4, 16, 0};
        s_primary->SetFormat(&format);
    }
    // Keeps the mixer running when no sound is playing, which avoids the cost of restarting it for
    // every sound. DirectSound requires the looping flag on a primary buffer.
    s_primary->Play(0, 0, PLATDSBPLAY_LOOPING);
    // The two kinds are counted in separate passes, so each may use every voice. Both come before
    // CreateEaxProbe, whose hardware buffer stays open and could take a voice from the counts.
    ProbeHardware(true, false, &s_3dChannels, nullptr);
    ProbeHardware(false, true, nullptr, &s_2dChannels);
    CreateEaxProbe();
    DetectEax();
    Describe();
    int32_t inUse = s_detectedEax < s_maxEax ? s_detectedEax : s_maxEax;
    // Record layouts are written here for levels 2 and 3 only, so a higher level is driven as 3:
    // detected 5 with a maximum of 5 gives 3.
    s_eaxInUse = inUse < 3 ? inUse : 3;
    return true;
}

// A failed write turns reverb off until the next open.
void EaxWrite(const PlatDsGuid& set, const std::vector<uint8_t>& record) {
    if (s_propertySet->Set(set, 1, nullptr, 0, record.data(), (uint32_t)record.size()) == PLATDS_OK)
        return;
    // Clearing the set and the level makes later SetReverb and SetEaxSourceProperties calls return
    // at once instead of repeating the failing write.
    ReleaseAndNull(s_propertySet);
    ReleaseAndNull(s_eaxProbe);
    s_eaxInUse = 0;
}

// Appends four bytes, lowest first: -10000 is 0xFFFFD8F0 and goes out as F0 D8 FF FF. The unsigned
// copy keeps sign bits out of the shifts.
void PutI(std::vector<uint8_t>* out, int32_t v) {
    auto u = (uint32_t)v;
    for (int i = 0; i < 4; ++i)
        out->push_back((uint8_t)(u >> (8 * i)));
}

// Sends the float's bit pattern, not its rounded value: 1.0f becomes 0x3F800000, written 00 00 80
// 3F. Copying with memcpy avoids an aliasing cast.
void PutF(std::vector<uint8_t>* out, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutI(out, (int32_t)u);
}

// Has no fields of its own; its methods work on the file's statics, so a second instance would
// drive the same device.
class CDsDevice final : public CSndNullDevice {
public:
    void AddRef(DeviceBuffer buffer) override {
        ASSERTMSG(buffer, "dsb");
        Cast(buffer)->AddRef();
    }

    // Builds the capability flags from the sound's flags, creates the buffer and, if data is
    // given, fills it. Returns null on failure. Controls not requested here can't be used later,
    // so Play must get flags that match. Volume control is always on because Play sets the volume
    // of every sound.
    DeviceBuffer CreateSound(uint32_t flags, const WAVEFORMATEX* format, uint32_t bytes, const void* data) override {
        PlatDsFormat f = ToFormat(format);
        PlatDsBufferDesc desc = Desc(s_descSize, DSBCAPS_CTRLVOLUME, bytes, &f);
        bool hardware = false;
        if (flags & SND_FLAG_STREAMING) {
            // The first flag gives a more accurate play cursor, which a stream needs to know where
            // it may refill. Global focus keeps the sound audible when the window loses focus.
            desc.flags |= DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
            if (SndGet3dMode() == 0) {
                desc.flags |= DSBCAPS_LOCHARDWARE;
                desc.algorithm = DS3DALG_HARDWARE;
                hardware = true;
            } else {
                desc.flags |= DSBCAPS_LOCSOFTWARE;
            }
        } else {
            desc.flags |= DSBCAPS_GLOBALFOCUS | DSBCAPS_LOCSOFTWARE;
        }
        if (flags & SND_FLAG_PITCH)
            desc.flags |= DSBCAPS_CTRLFREQUENCY;
        // 3D is tested before pan because DirectSound does not accept both controls on one buffer.
        // A 3D sound that also has the pan flag gets pan only when there is no listener.
        if ((flags & SND_FLAG_3D) && s_listener) {
            desc.flags |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
            if (!hardware)
                desc.algorithm = SndGetQuality() <= 2 ? DS3DALG_NO_VIRTUALIZATION : DS3DALG_HARDWARE;
        } else if (flags & SND_FLAG_PAN) {
            desc.flags |= DSBCAPS_CTRLPAN;
        }
        if (!s_ds)
            return nullptr;
        PlatDsBuffer* first = nullptr;
        PlatDsBuffer* buffer = nullptr;
        int32_t hr = s_ds->CreateSoundBuffer(&desc, &first);
        if (hr == PLATDS_OK && first) {
            hr = first->QueryBuffer8(&buffer);
            first->Release();
        }
        if (hr != PLATDS_OK || !buffer) {
            if (hr == DSERR_NODRIVER)
                s_error = 1;
            LogMsg(LOG_ERROR, "DsDevice::CreateSound() failed %#x", (unsigned)hr);
            return nullptr;
        }
        if (data) {
            void *p1 = nullptr, *p2 = nullptr;
            uint32_t n1 = 0, n2 = 0;
            hr = buffer->Lock(0, bytes, &p1, &n1, &p2, &n2, 0);
            if (hr != PLATDS_OK) {
                LogMsg(LOG_ERROR, "DsDev::CreateSound() lock failed %#x", (unsigned)hr);
                buffer->Release();
                return nullptr;
            }
            // Locking the whole buffer from offset 0 does not wrap, so the first part holds
            // everything. The smaller length keeps the copy within both the locked part and the
            // caller's data.
            std::memcpy(p1, data, n1 < bytes ? n1 : bytes);
            hr = buffer->Unlock(p1, n1, p2, n2);
            if (hr != PLATDS_OK)
                LogMsg(LOG_NOTE, "DsDev::CreateSound() unlock failed %#x", (unsigned)hr);
        }
        // Counted only once the buffer is certain to be returned, so the failing paths above need
        // not take it back.
        if (hardware)
            ++s_hardwareBuffers;
        return buffer;
    }

    // Releases what was obtained from the device before the device itself, and frees the library
    // last because the objects' code lives in it. Nulls are skipped, so it also suits a partly
    // finished Open or a repeated call. Buffers handed to callers are not tracked here.
    void Shutdown() override {
        ReleaseAndNull(s_eaxProbe);
        ReleaseAndNull(s_propertySet);
        ReleaseAndNull(s_listener);
        ReleaseAndNull(s_primary);
        ReleaseAndNull(s_ds);
        if (s_library)
            PlatDsFree(s_library);
        s_library = nullptr;
    }

    // First tries a full copy in hardware, then falls back to DirectSound's own duplicate, which
    // shares the source's sample memory. Mode 0 takes no fallback and returns null.
    DeviceBuffer DuplicateSound(DeviceBuffer source) override {
        ASSERTMSG(source, "old_dsb");
        PlatDsBuffer* src = Cast(source);
        uint32_t caps = 0, bytes = 0;
        src->GetCaps(&caps, &bytes);
        int32_t mode = SndGet3dMode();
        // Mode 2 rules hardware out, mode 1 allows it for 3D sounds only, and mode 0 for any
        // sound; in each case the count must still be below the limit. With 256 buffers and a
        // limit of 256, no attempt is made.
        bool tryHardware = !(mode == 2 || (mode == 1 && !(caps & DSBCAPS_CTRL3D)) ||
                             s_hardwareBuffers.load() >= s_maxHardwareBuffers);
        if (tryHardware) {
            PlatDsFormat format{};
            src->GetFormat(&format);
            // Keeps the source's controls and swaps just the location, because the software and
            // hardware flags exclude each other.
            PlatDsBufferDesc desc =
                Desc(s_descSize, (caps & ~DSBCAPS_LOCSOFTWARE) | DSBCAPS_LOCHARDWARE, bytes, &format);
            PlatDsBuffer* first = nullptr;
            PlatDsBuffer* copy = nullptr;
            if (s_ds->CreateSoundBuffer(&desc, &first) == PLATDS_OK && first) {
                first->QueryBuffer8(&copy);
                first->Release();
            }
            if (copy) {
                void *c1 = nullptr, *c2 = nullptr, *s1 = nullptr, *s2 = nullptr;
                uint32_t cn1 = 0, cn2 = 0, sn1 = 0, sn2 = 0;
                int32_t hr = copy->Lock(0, bytes, &c1, &cn1, &c2, &cn2, 0);
                if (hr == PLATDS_OK) {
                    int32_t hs = src->Lock(0, bytes, &s1, &sn1, &s2, &sn2, 0);
                    if (hs == PLATDS_OK) {
                        std::memcpy(c1, s1, cn1 < sn1 ? cn1 : sn1);
                        if ((hs = src->Unlock(s1, sn1, s2, sn2)) != PLATDS_OK)
                            LogMsg(LOG_NOTE, "DsUnlock failed %#x", (unsigned)hs);
                        if ((hs = copy->Unlock(c1, cn1, c2, cn2)) != PLATDS_OK)
                            LogMsg(LOG_NOTE, "DsUnlock failed %#x", (unsigned)hs);
                        ++s_hardwareBuffers;
                        return copy;
                    }
                    // The source could not be locked, so the copy's lock is undone before it is
                    // released, and the source's error is the one logged.
                    copy->Unlock(c1, cn1, c2, cn2);
                    hr = hs;
                }
                LogMsg(LOG_NOTE, "DsDev::DsLock() failed %#x", (unsigned)hr);
                copy->Release();
            }
        }
        if (mode == 0)
            return nullptr;
        PlatDsBuffer* dup = nullptr;
        PlatDsBuffer* dup8 = nullptr;
        int32_t hr = s_ds->DuplicateSoundBuffer(src, &dup);
        if (hr == PLATDS_OK && dup) {
            hr = dup->QueryBuffer8(&dup8);
            dup->Release();
        }
        if (hr == DSERR_NODRIVER)
            s_error = 1;
        return hr == PLATDS_OK ? dup8 : nullptr;
    }

    int32_t GetError() override { return s_error.load(); }
    int32_t GetHardwareBufferCount() override { return s_hardwareBuffers.load(); }
    // Points at a static array that Describe rewrites in place, so a caller wanting a lasting copy
    // must take one.
    const char* GetName() override { return s_name; }
    int32_t GetEaxLevel() override { return s_detectedEax; }
    int32_t Get2dChannels() override { return s_2dChannels; }
    int32_t Get3dChannels() override { return s_3dChannels; }
    int32_t GetSpeakerSetup() override { return s_speakerSetup; }
    const char* GetVendor() override { return s_vendor; }

    bool GetPlayPosition(DeviceBuffer buffer, uint32_t* position) override {
        ASSERTMSG(buffer, "dsb");
        return Cast(buffer)->GetCurrentPosition(position, nullptr) == PLATDS_OK;
    }

    // Turns an exception from Open into false. When Open itself returns false, for example for
    // want of a primary buffer, the device and library stay in the statics until Shutdown.
    bool Initialize() override {
        try {
            return Open();
        } catch (...) {
            LogMsg(LOG_ERROR, "DirectSound initialization exception caught");
            // What threw may be half made: forget it rather than release it.
            s_ds = nullptr;
            s_library = nullptr;
            s_primary = nullptr;
            s_listener = nullptr;
            s_eaxProbe = nullptr;
            s_propertySet = nullptr;
            return false;
        }
    }

    // A range that runs past the end comes back in two parts: 200 bytes from offset 900 of a
    // 1000-byte buffer give 100 at the end and 100 at the start. Callers must fill both and pass
    // them to Unlock.
    bool Lock(DeviceBuffer buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
              uint32_t* bytes2) override {
        ASSERTMSG(buffer, "dsb");
        PlatDsBuffer* b = Cast(buffer);
        int32_t hr = b->Lock(offset, bytes, part1, bytes1, part2, bytes2, 0);
        // A lost buffer has had its memory taken away. Restore gets memory back but not the old
        // contents, and the single retry also shows whether it worked.
        if (hr == DSERR_BUFFERLOST) {
            b->Restore();
            hr = b->Lock(offset, bytes, part1, bytes1, part2, bytes2, 0);
        }
        return hr == PLATDS_OK;
    }

    // Sets volume, pan, pitch and distances before starting, so the sound does not begin with
    // settings left from an earlier use.
    void Play(const SndInfo* params, const WAVEFORMATEX* format, DeviceBuffer buffer) override {
        SetVolume(buffer, params->finalVolume);
        ASSERTMSG(buffer, "dsb");
        PlatDsBuffer* b = Cast(buffer);
        if (params->flags & SND_FLAG_PAN)
            SetPan(buffer, params->pan);
        // The frequency parameter is a ratio to the format's own rate: 22050 Hz at 1.5 plays at
        // 33075 Hz.
        if (params->flags & SND_FLAG_PITCH)
            b->SetFrequency((uint32_t)((double)format->nSamplesPerSec * params->frequency));
        if (!s_error.load() && (params->flags & SND_FLAG_3D) && s_listener) {
            PlatDs3dBuffer* b3 = nullptr;
            if (b->Query3d(&b3) == PLATDS_OK && b3) {
                // With the default settings, 600 gives a minimum of 600 * 0.15 = 90 and a maximum
                // of 600 * 15 = 9000. Beyond the maximum the sound is silent, as CreateSound asks
                // for muting there.
                float d = (params->flags & SND_FLAG_RANGE) ? params->rangeFactor : s_defaultDistance;
                b3->SetMinDistance(d * s_minScale, PLATDS3D_DEFERRED);
                b3->SetMaxDistance(d * s_maxScale, PLATDS3D_DEFERRED);
                b3->SetPosition(params->position[0], params->position[1], params->position[2], PLATDS3D_DEFERRED);
                b3->Release();
            }
        }
        uint32_t loop = (params->flags & SND_DEVICE_LOOP_FLAGS) ? PLATDSBPLAY_LOOPING : 0;
        if (b->Play(0, 0, loop) == DSERR_NODRIVER)
            s_error = 1;
    }

    bool IsPlaying(DeviceBuffer buffer) override {
        ASSERTMSG(buffer, "dsb");
        uint32_t status = 0;
        int32_t hr = Cast(buffer)->GetStatus(&status);
        if (hr == DSERR_NODRIVER) {
            s_error = 1;
            return false;
        }
        return hr == PLATDS_OK && (status & PLATDSBSTATUS_PLAYING);
    }

    void Release(DeviceBuffer buffer) override {
        ASSERTMSG(buffer, "dsb");
        PlatDsBuffer* b = Cast(buffer);
        uint32_t caps = 0;
        // Read before the release, since the buffer may no longer exist afterwards. The count
        // drops only with the last reference, so extra ones taken through AddRef don't disturb it.
        b->GetCaps(&caps, nullptr);
        if (b->Release() == 0 && (caps & DSBCAPS_LOCHARDWARE))
            --s_hardwareBuffers;
    }

    // Only stored: it is read while opening, so a change takes effect at the next Initialize.
    void SetMaxEaxLevel(int32_t level) override { s_maxEax = level; }
    // Checked in DuplicateSound alone; lowering it stops new hardware copies but leaves existing
    // buffers where they are.
    void SetMaxHardwareBuffers(int32_t count) override { s_maxHardwareBuffers = count; }
    void SetOptimizeStereo(bool optimize) override { s_optimizeStereo = optimize; }

    void Set3dSettings(float rolloff, float minScale, float maxScale, float defaultDistance) override {
        s_rolloff = rolloff;
        s_minScale = minScale;
        s_maxScale = maxScale;
        s_defaultDistance = defaultDistance;
        // An open listener gets the new rolloff at once; before that, Open picks up the stored
        // value. The distance settings reach a sound the next time it is played.
        if (s_listener)
            s_listener->SetRolloffFactor(rolloff, PLATDS3D_IMMEDIATE);
    }

    void ClearError() override { s_error = 0; }

    // Playing again without the looping flag lets a running buffer go on from where it is and stop
    // at its end, rather than cutting it off.
    void StopLooping(DeviceBuffer buffer) override {
        ASSERTMSG(buffer, "dsb");
        Cast(buffer)->Play(0, 0, 0);
    }

    void SetFrequency(DeviceBuffer buffer, uint32_t hz) override {
        ASSERTMSG(buffer, "dsb");
        Cast(buffer)->SetFrequency(hz);
    }

    // Must be called regularly: its commit is what applies the deferred positions and distances
    // from Play and SetPosition along with the listener's own.
    void UpdateListener(const float position[3], const float front[3]) override {
        if (!s_listener)
            return;
        s_listener->SetPosition(position[0], position[1], position[2], PLATDS3D_DEFERRED);
        s_listener->SetOrientation(front[0], front[1], front[2], 0.0f, 0.0f, -1.0f, PLATDS3D_DEFERRED);
        try {
            s_listener->CommitDeferredSettings();
        } catch (...) {
            LogMsg(LOG_ERROR, "DirectSound initialization exception caught");
            // One exception is tolerated; from the second on, the device is marked as failed
            // through s_error.
            if (++s_listenerExceptions >= 2) {
                s_error = 1;
                LogMsg(LOG_ERROR, "DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings().");
            }
        }
    }

    // Packs the settings into a byte record laid out as the EAX listener property expects. The
    // order of the Put calls is the layout, so moving, adding or dropping one shifts every later
    // field.
    void SetReverb(const SndReverb* r) override {
        if (!s_listener || !s_propertySet || !s_eaxInUse)
            return;
        std::vector<uint8_t> rec;
        // Level 2 takes 14 four-byte values, 56 bytes. It has no place for the low-frequency, pan,
        // echo and modulation settings, and the rolloff comes third rather than near the end.
        if (s_eaxInUse == 2) {
            PutI(&rec, r->room);
            PutI(&rec, r->roomHF);
            PutF(&rec, r->roomRolloffFactor);
            PutF(&rec, r->decayTime);
            PutF(&rec, r->decayHFRatio);
            PutI(&rec, r->reflections);
            PutF(&rec, r->reflectionsDelay);
            PutI(&rec, r->reverb);
            PutF(&rec, r->reverbDelay);
            PutI(&rec, 0);
            PutF(&rec, 7.5f);
            PutF(&rec, r->environmentDiffusion);
            PutF(&rec, r->airAbsorptionHF);
            PutI(&rec, 0x20);
            EaxWrite(EAX20_LISTENER, rec);
            return;
        }
        PutI(&rec, 0);
        PutF(&rec, 7.5f);
        PutF(&rec, r->environmentDiffusion);
        PutI(&rec, r->room);
        PutI(&rec, r->roomHF);
        PutI(&rec, r->roomLF);
        PutF(&rec, r->decayTime);
        PutF(&rec, r->decayHFRatio);
        PutF(&rec, r->decayLFRatio);
        PutI(&rec, r->reflections);
        PutF(&rec, r->reflectionsDelay);
        for (float v : r->reflectionsPan)
            PutF(&rec, v);
        PutI(&rec, r->reverb);
        PutF(&rec, r->reverbDelay);
        for (float v : r->reverbPan)
            PutF(&rec, v);
        PutF(&rec, r->echoTime);
        PutF(&rec, r->echoDepth);
        PutF(&rec, r->modulationTime);
        PutF(&rec, r->modulationDepth);
        PutF(&rec, r->airAbsorptionHF);
        PutF(&rec, 5000.0f);
        PutF(&rec, 250.0f);
        PutF(&rec, r->roomRolloffFactor);
        PutI(&rec, 0x20);
        EaxWrite(EAX30_LISTENER, rec);
    }

    // Scales to DirectSound's range of -10000 to 10000: -1 is fully left and 0.5 gives 5000. The
    // caller must keep pan between -1 and 1.
    void SetPan(DeviceBuffer buffer, float pan) override {
        ASSERTMSG(buffer, "dsb");
        Cast(buffer)->SetPan((int32_t)(pan * 20000.0f * 0.5f));
    }

    void SetPosition(DeviceBuffer buffer, const float position[3]) override {
        if (!s_listener)
            return;
        ASSERTMSG(buffer, "dsb");
        PlatDs3dBuffer* b3 = nullptr;
        if (Cast(buffer)->Query3d(&b3) == PLATDS_OK && b3) {
            // Deferred, so many sounds can be moved in a frame and all take effect together at the
            // next commit.
            b3->SetPosition(position[0], position[1], position[2], PLATDS3D_DEFERRED);
            b3->Release();
        }
    }

    // Writes one buffer's own EAX settings through its own property set, not the probe's. As in
    // SetReverb, the order of the Put calls is the record layout.
    void SetEaxSourceProperties(DeviceBuffer buffer, const SndEaxSource* s) override {
        if (!buffer || !s_eaxInUse)
            return;
        PlatDsBuffer* b = Cast(buffer);
        uint32_t caps = 0;
        b->GetCaps(&caps, nullptr);
        // Both flags are needed, so a software 3D buffer or a hardware buffer without 3D is passed
        // over silently.
        if ((caps & (DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE)) != (DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE))
            return;
        PlatDsPropertySet* set = nullptr;
        if (b->QueryPropertySet(&set) != PLATDS_OK || !set)
            return;
        std::vector<uint8_t> rec;
        // Level 2 takes 13 values, 52 bytes; the other branch writes 18 values, 72 bytes, adding
        // exclusion and placing the rolloff factors later.
        if (s_eaxInUse == 2) {
            PutI(&rec, s->direct);
            PutI(&rec, s->directHF);
            PutI(&rec, s->room);
            PutI(&rec, s->roomHF);
            PutF(&rec, s->roomRolloffFactor);
            PutI(&rec, s->obstruction);
            PutF(&rec, s->obstructionLFRatio);
            PutI(&rec, s->occlusion);
            PutF(&rec, s->occlusionLFRatio);
            PutF(&rec, 0.5f);
            PutF(&rec, 0.0f);
            PutF(&rec, 0.0f);
            PutI(&rec, 7);
            set->Set(EAX20_BUFFER, 1, nullptr, 0, rec.data(), (uint32_t)rec.size());
        } else {
            PutI(&rec, s->direct);
            PutI(&rec, s->directHF);
            PutI(&rec, s->room);
            PutI(&rec, s->roomHF);
            PutI(&rec, s->obstruction);
            PutF(&rec, s->obstructionLFRatio);
            PutI(&rec, s->occlusion);
            PutF(&rec, s->occlusionLFRatio);
            PutF(&rec, 1.5f);
            PutF(&rec, 1.0f);
            PutI(&rec, s->exclusion);
            PutF(&rec, s->exclusionLFRatio);
            PutI(&rec, 0);
            PutF(&rec, 0.0f);
            PutF(&rec, 0.0f);
            PutF(&rec, 0.0f);
            PutF(&rec, 1.0f);
            PutI(&rec, 7);
            set->Set(EAX30_BUFFER, 1, nullptr, 0, rec.data(), (uint32_t)rec.size());
        }
        set->Release();
    }

    // Volume is in hundredths of a decibel, where 0 is full and -10000 is silence. Lower values
    // are clamped, so -12000 becomes -10000.
    void SetVolume(DeviceBuffer buffer, int32_t volume) override {
        ASSERTMSG(buffer, "dsb");
        // Final volumes are held at or below full where they are made; above
        // it is the caller's fault.
        ASSERTMSG(volume <= DSBVOLUME_MAX, "volume <= DSBVOLUME_MAX");
        Cast(buffer)->SetVolume(volume < -10000 ? -10000 : volume);
    }

    // Must receive the same pointers and sizes that Lock returned, both parts included.
    void Unlock(DeviceBuffer buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) override {
        ASSERTMSG(buffer, "dsb");
        Cast(buffer)->Unlock(part1, bytes1, part2, bytes2);
    }
};

CDsDevice s_device;

}  // namespace

// Returns the same static object each time, so it must not be deleted. Nothing is opened until
// Initialize is called.
ISndDevice* DsDevice() {
    return &s_device;
}
