// Devices, their frames and their state. Drawing never waits for the back
// end: state changes are recorded and sent at fixed points (the start and
// end of a sub-frame, queries, window operations, the end of a frame).
#include <type_traits>

#include "base/os/osstr.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grfrustumint.h"
#include "engine/gr/grid.h"
#include "engine/gr/grimgint.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grperfint.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Turns device calls into command records for a back end and keeps the state behind them. Setters
// queue a record and, outside a frame, raise a bit in m_pending; SendPending later turns the bits
// into one validation. BeginSubFrame sends what is pending and opens frame and sub-frame,
// EndSubFrame flushes and closes the sub-frame, and GrDeviceEndFrame adds the present and the
// per-frame upkeep. A null handle stands for s_current. Through the up-calls at the end the back
// end reads and reports modes, metrics, title and constants by device id.
CIGrDevice* s_current = nullptr;
// Live devices; the destructor of the last one shuts down what they share.
uint32_t s_count = 0;
uint32_t s_interfaceId = 0;
// Frame-time smoothing, shared by all devices.
float s_smoothTime = 0.03f;
// Real frame time not yet shown by the smoothed values, in seconds; it may be negative.
float s_smoothError = 0;

// The pending-validation bit that a stored metric of the current mode raises.
constexpr uint32_t METRIC_PENDING[GR_METRICS] = {
    0x1,    0x4,    0x8,    0x10,   0x20,    0x100,   0x400, 0x400, 0x800, 0x1000, 0x2000, 0x2000, 0x4000,
    0x8000, 0x20000, 0x800, 0x82400, 0,      0,       0,     0,     0,     0,      0,      0,      0,
};

constexpr uint32_t ADAPTER_FLAG_UNUSABLE = 0x40000;

IGrCmdWriter Queue(CIGrDevice* device, uint32_t type, uint32_t bytes) {
    return IGrCmdWriter(IGrDeviceAlloc(device, GR_QUEUE_DEFAULT, bytes), bytes, type);
}

// Sends the pending changes as one validation; they stay pending when the
// back end fails to apply them, so the next occasion retries.
uint32_t SendPending(CIGrDevice* device) {
    if (!device->m_pending)
        return 1;
    Queue(device, DDI_CMD_VALIDATE, DDI_VALIDATE_BYTES).U32(device->m_pending);
    uint32_t result = IGrDeviceFlush(device);
    if (result)
        device->m_pending = 0;
    return result;
}

// An open sub-frame is left alone, so callers need not check first. The frame flag is raised
// before the validation and the sub-frame flag after it, and a failed validation does not stop the
// sub-frame from opening.
void BeginSubFrame(CIGrDevice* device) {
    if (!device->InFrame())
        device->m_inFrame = 1;
    if (!device->InSubFrame()) {
        SendPending(device);
        device->m_inSubFrame = 1;
    }
}

uint32_t EndSubFrame(CIGrDevice* device) {
    // The flush goes first, so the sub-frame's records are out before the rendered models are
    // released. The frame stays open; GrDeviceEndFrame closes it.
    uint32_t result = IGrDeviceFlush(device);
    IGrModelsReleaseRendered(device->m_id);
    IGrLightEndSubFrame(device->m_id);
    device->m_inSubFrame = 0;
    return result;
}

}  // namespace

void IGrDeviceBeginSubFrame(CIGrDevice* device) {
    BeginSubFrame(device);
}

namespace {

// A state queued outside a frame waits for the next validation.
uint32_t InFrameOrPending(CIGrDevice* device, uint32_t pendingBit) {
    // Callers queue their record in both cases and write the result into it; 1 marks a state set
    // within a frame.
    if (device->InFrame())
        return 1;
    device->m_pending |= pendingBit;
    return 0;
}

void QueueHaze(CIGrDevice* device) {
    const GrHazeState& top = device->m_hazeStack.Top();
    uint32_t inFrame = InFrameOrPending(device, GR_PENDING_HAZE);
    Queue(device, DDI_CMD_HAZE, DDI_HAZE_BYTES).U32(top.color).F32(top.start).F32(top.end).U32(inFrame);
}

// Shares its pending bit with QueueHaze, so one validation covers both records.
void QueueHazeHeight(CIGrDevice* device) {
    const GrHazeState& top = device->m_hazeStack.Top();
    uint32_t inFrame = InFrameOrPending(device, GR_PENDING_HAZE);
    Queue(device, DDI_CMD_HAZE_HEIGHT, DDI_HAZE_HEIGHT_BYTES).F32(top.heightLow).F32(top.heightHigh).U32(inFrame);
}

CIGrTexture* TextureFromHandle(HGrTexture texture) {
    CIGrTexture* texturePtr = IGrTextureFromHandle(texture);
    ASSERT(texturePtr);
    return texturePtr;
}

// Holds `object` (or none) in `slot`, letting the previous one go.
template <class T>
void HoldObject(T** slot, std::type_identity_t<T>* object) {
    // The new reference is taken before the old one goes, so putting the same object back cannot
    // destroy it. The second parameter takes no part in deduction, which lets callers pass
    // nullptr.
    if (object)
        object->AddRef();
    if (*slot)
        (*slot)->Release();
    *slot = object;
}

void SmoothFrameTime(CIGrDevice* device) {
    uint64_t now = TimeGetFileTime();
    // File time counts units of 100 ns: 160000 of them are 16 ms.
    float ms = (float)(now - device->m_lastFrameTime) / 10000.0f;
    float s = ms / 1000.0f;
    float out;
    if (s < 0.25f) {
        // Moves an eighth of the way to the new time and adds an eighth of the error. From 0.03
        // with no error, a frame of 0.014 gives 0.028, and the error becomes -0.014.
        s_smoothTime += (s - s_smoothTime) * 0.125f;
        out = s_smoothTime + 0.125f * s_smoothError;
        // Summing real minus shown time pulls later values back, so the shown times follow the
        // real total.
        s_smoothError += s - out;
    } else {
        // A hitch (and the first frame) does not drag the average along.
        out = s + s_smoothError;
        // The value above has just paid back the whole error.
        s_smoothError = 0;
    }
    device->m_lastFrameTime = now;
    float values[2] = {ms, out * 1000.0f};
    // The values go to the current device; a device that ends its frame
    // after the current one is gone takes them itself.
    IGrPerfGraphSetValues(device->m_frameGraph, values, s_current ? s_current->m_id : device->m_id);
}

}  // namespace

// ---------------------------------------------------------------------------
// The object

CIGrDevice::CIGrDevice() : CIGrIdObject(GR_ID_DEVICE) {
    // A bottom entry lets the haze setters use Top() without a push first.
    m_hazeStack.Add(GrHazeState{});
    // Quality 3 is marked as set for every mode, so it reads back before anyone stores one.
    for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
        m_metrics[mode][GR_METRIC_SHADER_QUALITY] = 3;
        m_metricSet[mode] |= 1u << GR_METRIC_SHADER_QUALITY;
    }
    static const char16_t* const s_series[2] = {u"Time", u"Smooth time"};
    static const uint32_t s_colors[2] = {0xFF4040FF, 0xFFFFFF00};
    static const float s_range[2] = {0.0f, 100.0f};
    m_frameGraph = IGrPerfGraphCreate(u"Frame Time (ms)", 2, s_series, s_colors, s_range, 0, nullptr);
    ++s_count;
}

CIGrDevice::~CIGrDevice() {
    // Its sub-frame ends with it: the next device must be sent its lights.
    IGrModelsReleaseRendered(m_id);
    IGrLightEndSubFrame(m_id);
    GrFontEndFrame();
    // The destroy record is flushed while the id is still valid; the id, the held textures and the
    // debug object go after that.
    Queue(this, DDI_CMD_DESTROY_DEVICE, DDI_DESTROY_DEVICE_BYTES);
    IGrDeviceFlush(this);
    IGrIdFreeDevice(m_id);
    HoldObject(&m_debugObject, nullptr);
    HoldObject(&m_cursorTexture, nullptr);
    HoldObject(&m_renderTarget, nullptr);
    MemFree(m_title);
    m_frameGraph->Release();
    // No other device takes over: until GrDeviceSetCurrent or the next creation, a null handle has
    // no device to stand for.
    if (s_current == this)
        s_current = nullptr;
    if (!--s_count) {
        GrFrustumShutdown();
        IGrFntRampCacheAge(1);
    }
}

// A null handle stands for the current device, and the assertion catches the case where there is
// none.
CIGrDevice* IGrDeviceFromHandle(HGrDevice device) {
    CIGrDevice* ptr = device ? static_cast<CIGrDevice*>(IGrIdObjectFromHandle(device, GR_KEY_DEVICE, GR_ID_DEVICE))
                             : s_current;
    ASSERT(ptr);
    return ptr;
}

CIGrDevice* IGrDeviceFromId(uint32_t deviceIndex) {
    return IGrIdObjectFromIdAs<CIGrDevice>(GR_ID_DEVICE, deviceIndex);
}

uint32_t IGrDeviceGetCount() {
    return s_count;
}

uint32_t IGrDeviceGetCurrentId() {
    return s_current ? s_current->m_id : DDI_INVALID_ID;
}

// ---------------------------------------------------------------------------
// Creation, selection and enumeration

uint32_t GrDeviceSelectInterface() {
    if (s_interfaceId)
        return s_interfaceId;
    // The answer if neither candidate passes.
    s_interfaceId = DDI_INTERFACE_D3D9;
    // The stub is asked first and wins if its adapter 0 is reported without the unusable flag. The
    // choice is then kept for later calls.
    for (uint32_t candidate : {DDI_INTERFACE_STUB, DDI_INTERFACE_D3D9}) {
        uint32_t flags = 0;
        if (GrDeviceEnumAdapters(candidate, 0, 0, nullptr, &flags, nullptr) && !(flags & ADAPTER_FLAG_UNUSABLE)) {
            s_interfaceId = candidate;
            break;
        }
    }
    return s_interfaceId;
}

HGrDevice GrDeviceCreate(uint32_t interfaceId, uint32_t adapter, HGrDevice templateDevice) {
    CIGrDevice* source = templateDevice ? IGrDeviceFromHandle(templateDevice) : nullptr;
    auto* device = new CIGrDevice;
    // Set before the create record is flushed, as the interface decides which back end runs it.
    device->m_interfaceId = interfaceId ? interfaceId : GrDeviceSelectInterface();
    // A template passes on metrics, mode and title. Haze, constants and debug mode start afresh.
    if (source) {
        MemCopy(device->m_metrics, source->m_metrics, sizeof(device->m_metrics));
        MemCopy(device->m_metricSet, source->m_metricSet, sizeof(device->m_metricSet));
        device->m_mode = source->m_mode;
        if (source->m_title)
            device->m_title = StrDupA(source->m_title);
    }
    Queue(device, DDI_CMD_CREATE_DEVICE, DDI_CREATE_DEVICE_BYTES).U32(adapter).Address(IGrGetUpcalls());
    if (!IGrDeviceFlush(device)) {
        delete device;
        return nullptr;
    }
    // A device becomes current by itself if there is none; otherwise GrDeviceSetCurrent has to
    // choose it.
    if (!s_current)
        s_current = device;
    ASSERT(PropIsInteractive());
    HGrDevice handle = (HGrDevice)HandleCreate(device, "HGrDevice", GR_KEY_DEVICE, nullptr, nullptr);
    // Programs take zero, half, one and two from this one constant.
    const float zhot[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    GrDeviceSetConstant(handle, GrMatConstGetIndex("grZhot"), zhot);
    return handle;
}

uint32_t GrDeviceGetInterface(HGrDevice device) {
    return IGrDeviceFromHandle(device)->m_interfaceId;
}

uint32_t GrDeviceEnumAdapters(uint32_t interfaceId, uint32_t adapter, uint32_t nameChars, char16_t* name,
                              uint32_t* flags, uint32_t* info) {
    if (nameChars && name)
        name[0] = 0;
    else
        nameChars = 0, name = nullptr;
    if (flags)
        *flags = 0;
    if (info)
        *info = 0;
    // The record lives on the stack and runs at once, without a queue, so enumeration needs no
    // device.
    uint8_t record[DDI_ENUM_ADAPTER_BYTES];
    IGrCmdStoreSize(record, sizeof(record));
    IGrCmdWriter(record, sizeof(record), DDI_CMD_ENUM_ADAPTER)
        .U32(adapter)
        .U32(nameChars)
        .Address(name)
        .Address(flags)
        .Address(info);
    return IGrDdiExecute(interfaceId, 0, sizeof(record), record) == DDI_RESULT_OK;
}

uint32_t GrDeviceEnumModes(uint32_t interfaceId, uint32_t adapter, uint32_t modeIndex, uint32_t* width,
                           uint32_t* height, uint32_t* colorBits, uint32_t* refreshRate) {
    ASSERT(width);
    ASSERT(height);
    ASSERT(refreshRate);
    ASSERT(colorBits);
    *width = *height = *colorBits = *refreshRate = 0;
    uint8_t record[DDI_ENUM_MODE_BYTES];
    IGrCmdStoreSize(record, sizeof(record));
    IGrCmdWriter(record, sizeof(record), DDI_CMD_ENUM_MODE)
        .U32(adapter)
        .U32(modeIndex)
        .Address(width)
        .Address(height)
        .Address(colorBits)
        .Address(refreshRate);
    return IGrDdiExecute(interfaceId, 0, sizeof(record), record) == DDI_RESULT_OK;
}

void GrDeviceSetCurrent(HGrDevice device) {
    ASSERT(device);
    s_current = IGrDeviceFromHandle(device);
}

bool GrDeviceExists() {
    return s_current != nullptr;
}

// ---------------------------------------------------------------------------
// Modes and metrics

uint32_t GrDeviceGetMode(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // Pending changes go out first, since the back end may answer them through DdiDeviceSetMode.
    // Within a frame the stored mode is returned as it is.
    if (!ptr->InFrame())
        SendPending(ptr);
    return ptr->m_mode;
}

void GrDeviceSetMode(HGrDevice device, uint32_t mode) {
    ASSERT(mode < GR_MODES);
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    if (ptr->m_mode == mode)
        return;
    ptr->m_mode = mode;
    // A new mode brings a different row of metrics, so everything has to be validated again.
    ptr->m_pending = GR_PENDING_ALL;
}

namespace {

uint32_t ReadMetric(const CIGrDevice* device, uint32_t mode, uint32_t metric) {
    // Unset metrics read as 0. The shift needs GR_METRICS to be no more than 32.
    return (device->m_metricSet[mode] & (1u << metric)) ? device->m_metrics[mode][metric] : 0;
}

}  // namespace

uint32_t GrDeviceGetMetric(HGrDevice device, uint32_t metric) {
    ASSERT(metric < GR_METRICS);
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    if (!ptr->InFrame())
        SendPending(ptr);
    // No row to read until the back end reports a mode.
    if (ptr->m_mode >= GR_MODES)
        return 0;
    return ReadMetric(ptr, ptr->m_mode, metric);
}

uint32_t GrDeviceGetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric) {
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    if (!ptr->InFrame())
        SendPending(ptr);
    return ReadMetric(ptr, mode, metric);
}

void IGrDeviceStoreMetric(CIGrDevice* device, uint32_t mode, uint32_t metric, uint32_t value, uint32_t notify) {
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    device->m_metrics[mode][metric] = value;
    device->m_metricSet[mode] |= 1u << metric;
    // A metric of another mode can wait, as switching to that mode with GrDeviceSetMode raises all
    // bits. Metric 3 of the current mode raises 0x10, and a metric whose table entry is 0 raises
    // nothing.
    if (notify && mode == device->m_mode)
        device->m_pending |= METRIC_PENDING[metric];
}

void GrDeviceSetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric, uint32_t value) {
    // The two texture limits are not for callers to set; DdiDeviceSetMetric, the back end's way
    // in, has no such check.
    ASSERT(metric != GR_METRIC_TEXTURE_MAX_CX);
    ASSERT(metric != GR_METRIC_TEXTURE_MAX_CY);
    IGrDeviceStoreMetric(IGrDeviceFromHandle(device), mode, metric, value, 1);
}

uint32_t IGrDeviceGetShaderQuality(uint32_t deviceId) {
    CIGrDevice* device = IGrDeviceFromId(deviceId);
    // The mode is tested first because it indexes m_metricSet; 3 is also the constructor's
    // default.
    if (device->m_mode >= GR_MODES || !(device->m_metricSet[device->m_mode] & (1u << GR_METRIC_SHADER_QUALITY)))
        return 3;
    return device->m_metrics[device->m_mode][GR_METRIC_SHADER_QUALITY];
}

// ---------------------------------------------------------------------------
// Window

void GrDeviceSetTitle(HGrDevice device, const char16_t* title) {
    ASSERT(title);
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    MemFree(ptr->m_title);
    unsigned bytes = OsStrNarrowBytes(title) + 1;
    ptr->m_title = static_cast<char*>(MEMALLOC(bytes, 0));
    OsStrToNarrow(ptr->m_title, title, bytes);
    // The text is not queued: the back end fetches it through DdiDeviceGetTitle.
    ptr->m_pending |= GR_PENDING_TITLE;
}

void* GrDeviceGetWindow(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(!ptr->InSubFrame());
    SendPending(ptr);
    // The record carries this local's address, so the flush must come before the return. It stays
    // null if the back end writes nothing.
    void* window = nullptr;
    Queue(ptr, DDI_CMD_GET_WINDOW, DDI_GET_WINDOW_BYTES).Address(&window);
    IGrDeviceFlush(ptr);
    return window;
}

uint32_t GrDeviceWindowCommand(HGrDevice device, uint32_t command, uint32_t a, uint32_t b) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(!ptr->InSubFrame());
    Queue(ptr, DDI_CMD_WINDOW, DDI_WINDOW_BYTES).U32(command).U32(a).U32(b);
    return IGrDeviceFlush(ptr);
}

uint32_t GrDeviceDisableCaps(HGrDevice device, uint32_t caps) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    Queue(ptr, DDI_CMD_DISABLE_CAPS, DDI_DISABLE_CAPS_BYTES).U32(caps);
    return IGrDeviceFlush(ptr);
}

// ---------------------------------------------------------------------------
// Validation and reset

uint32_t GrDeviceValidate(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(!ptr->InSubFrame());
    return SendPending(ptr);
}

uint32_t GrDeviceReset(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    IGrDeviceFlush(ptr);
    uint8_t record[DDI_RESET_BYTES];
    IGrCmdStoreSize(record, sizeof(record));
    // The reset skips the queue so that the back end's own code can be returned; the flush above
    // keeps earlier records ahead of it.
    IGrCmdWriter(record, sizeof(record), DDI_CMD_RESET);
    uint32_t code = IGrDdiExecute(ptr->m_interfaceId, ptr->m_id, sizeof(record), record);
    // Counts the attempt whatever the code says; DdiDeviceNotifyReset counts on its own.
    ++ptr->m_resetCount;
    return code;
}

uint32_t GrDeviceGetResetCount(HGrDevice device) {
    return IGrDeviceFromHandle(device)->m_resetCount;
}

// ---------------------------------------------------------------------------
// Frames

void GrDeviceClear(HGrDevice device, uint32_t flags, const uint32_t* color) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    BeginSubFrame(ptr);
    uint32_t clearColor = color ? *color : 0;
    if (ptr->m_debugObject)
        IGrDebugAdjustClear(ptr->m_debugObject, &flags, &clearColor);
    Queue(ptr, DDI_CMD_CLEAR, DDI_CLEAR_BYTES).U32(flags).U32(clearColor);
}

uint32_t GrDeviceEndSubFrame(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // Opening first means that pending changes go out even if nothing was drawn.
    BeginSubFrame(ptr);
    return EndSubFrame(ptr);
}

void GrDeviceEndFrame(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    BeginSubFrame(ptr);
    ASSERTMSG(ptr->InFrame(), "InFrame()");
    if (ptr->m_frameGraph)
        SmoothFrameTime(ptr);
    // Tells the back end once that a reset was reported since the last present; the flag drops as
    // soon as the record is queued. EndSubFrame below flushes it.
    Queue(ptr, DDI_CMD_PRESENT, DDI_PRESENT_BYTES).U32(ptr->m_resetFlag);
    ptr->m_resetFlag = 0;
    EndSubFrame(ptr);
    ptr->m_inFrame = 0;

    // These calls take no device: with several devices they run at the end of each one's frame.
    GrFontEndFrame();
    IGrLightEndFrame();
    GrPerfEndFrame();
    GrTextureResetModifyBudget();
    IGrMaterialFilesPoll();
    GrTextureEndFrame();
    GrTextureCubeEndFrame();
    IGrFntRampCacheAge(0);
}

// ---------------------------------------------------------------------------
// Device state

void GrDeviceSetViewport(HGrDevice device, const float rect[4]) {
    struct {
        float x0, y0, x1, y1;
    } viewport = {rect[0], rect[1], rect[2], rect[3]};
    ASSERT(viewport.x0 >= 0);
    ASSERT(viewport.y0 >= 0);
    ASSERT(viewport.x1 >= viewport.x0);
    ASSERT(viewport.y1 >= viewport.y0);
    ASSERT(viewport.x1 <= 1);
    ASSERT(viewport.y1 <= 1);
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    uint32_t inFrame = InFrameOrPending(ptr, GR_PENDING_VIEWPORT);
    Queue(ptr, DDI_CMD_VIEWPORT, DDI_VIEWPORT_BYTES)
        .F32(viewport.x0)
        .F32(viewport.y0)
        .F32(viewport.x1)
        .F32(viewport.y1)
        .U32(inFrame);
}

void GrDeviceSetClipPlanes(HGrDevice device, uint32_t count, const float (*planes)[4]) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    uint32_t inFrame = InFrameOrPending(ptr, GR_PENDING_CLIP_PLANES);
    IGrCmdWriter cmd = Queue(ptr, DDI_CMD_CLIP_PLANES, DdiClipPlanesBytes(count));
    cmd.U32(inFrame).U32(count);
    for (uint32_t i = 0; i < count; ++i)
        cmd.F32(planes[i][0]).F32(planes[i][1]).F32(planes[i][2]).F32(planes[i][3]);
}

void GrDeviceSetHaze(HGrDevice device, const uint32_t* color, float start, float end) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    GrHazeState& top = ptr->m_hazeStack.Top();
    // A null colour becomes 0. The values are kept on the stack so that GrDevicePopState can
    // restore them.
    top.color = color ? *color : 0;
    top.start = start;
    top.end = end;
    QueueHaze(ptr);
}

void GrDeviceSetHazeHeight(HGrDevice device, float low, float high) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    GrHazeState& top = ptr->m_hazeStack.Top();
    top.heightLow = low;
    top.heightHigh = high;
    QueueHazeHeight(ptr);
}

void GrDevicePushState(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // Copied out first, as Add may move the storage that Top() refers to. Nothing is queued, since
    // the new top equals the old one.
    GrHazeState top = ptr->m_hazeStack.Top();
    ptr->m_hazeStack.Add(top);
}

void GrDevicePopState(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // Pushes and pops must match; one pop too many removes the constructor's entry and leaves no
    // top to send.
    ptr->m_hazeStack.Pop();
    // The back end may hold the popped values, so both records go out again with the restored
    // ones.
    QueueHaze(ptr);
    QueueHazeHeight(ptr);
}

void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const int32_t hotspot[2]) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    CIGrTexture* texturePtr = nullptr;
    if (texture) {
        // Removing the cursor is allowed within a sub-frame; setting one is not, as it flushes and
        // updates the texture.
        ASSERT(!ptr->InSubFrame());
        texturePtr = TextureFromHandle(texture);
        SendPending(ptr);
        // SendPending flushes only when something was pending, so the queue is emptied here in
        // either case before the texture is updated.
        IGrDeviceFlush(ptr);
        IGrTextureUpdate(texturePtr);
    }
    HoldObject(&ptr->m_cursorTexture, texturePtr);
    Queue(ptr, DDI_CMD_CURSOR, DDI_CURSOR_BYTES)
        .U32(texturePtr ? IGrTextureGetId(texturePtr) : DDI_INVALID_ID)
        .U32(hotspot ? (uint32_t)hotspot[0] : 0)
        .U32(hotspot ? (uint32_t)hotspot[1] : 0);
}

void GrDeviceSetRenderTargetTexture(HGrDevice device, HGrTexture texture, uint32_t useDepthBuffer) {
    ASSERT(texture || useDepthBuffer);
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    if (!texture) {
        // Back to the back buffer: the texture's drawing goes out now.
        HoldObject(&ptr->m_renderTarget, nullptr);
        Queue(ptr, DDI_CMD_RENDER_TARGET, DDI_RENDER_TARGET_BYTES).U32(DDI_INVALID_ID).U32(useDepthBuffer);
        // Opens a sub-frame if there is none, so that pending changes go out and EndSubFrame has
        // one to close.
        BeginSubFrame(ptr);
        EndSubFrame(ptr);
        return;
    }
    // Drawing to a texture starts between sub-frames. The sub-frame opened below stays open, so it
    // has to end before another texture is set.
    ASSERT(!ptr->InSubFrame());
    CIGrTexture* texturePtr = TextureFromHandle(texture);
    SendPending(ptr);
    IGrDeviceFlush(ptr);
    HoldObject(&ptr->m_renderTarget, texturePtr);
    Queue(ptr, DDI_CMD_RENDER_TARGET, DDI_RENDER_TARGET_BYTES).U32(IGrTextureGetId(texturePtr)).U32(useDepthBuffer);
    BeginSubFrame(ptr);
}

uint32_t GrDeviceCopyBackBuffer(HGrDevice device, HGrTexture texture) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(!ptr->InSubFrame());
    CIGrTexture* texturePtr = TextureFromHandle(texture);
    Queue(ptr, DDI_CMD_COPY_BACK_BUFFER, DDI_COPY_BACK_BUFFER_BYTES).U32(IGrTextureGetId(texturePtr));
    return IGrDeviceFlush(ptr);
}

void GrDeviceCapture(HGrDevice device, uint32_t format, const Coord2u* size, void* bits) {
    ASSERT(bits);
    uint32_t flags = IGrImgFmtClassify(format);
    // GrDeviceCaptureConvert computes row sizes from bits per pixel, which block-compressed
    // formats do not fit.
    ASSERT(!(flags & IMG_FMT_COMPRESSED));
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // Ends the sub-frame so that the drawing queued so far goes out before the capture; the frame
    // itself stays open.
    if (ptr->InSubFrame())
        EndSubFrame(ptr);
    Queue(ptr, DDI_CMD_CAPTURE, DDI_CAPTURE_BYTES)
        .Address((const void*)&GrDeviceCaptureConvert)
        .U32(format)
        .U32(size->x)
        .U32(size->y)
        .Address(bits);
    // The record points at the caller's size of buffer, so the capture has to run before the
    // return.
    IGrDeviceFlush(ptr);
}

void GrDeviceCaptureConvert(void* destBits, uint32_t destFormat, const Coord2u* destSize, const void* srcBits,
                            uint32_t srcFormat, const Coord2u* srcSize, uint32_t srcPitch) {
    uint32_t bitCount = IGrImgFmtGetBitCount(destFormat);
    if (!srcBits) {
        MemZero(destBits, (size_t)destSize->x * destSize->y * bitCount / 8);
        return;
    }
    // Rows are packed without padding: 100 pixels at 24 bits take 300 bytes.
    uint32_t destPitch = destSize->x * bitCount / 8;
    // Copies the part both images have, without scaling. A 640 x 480 destination and an 800 x 600
    // source give 640 x 480.
    Coord2u dims = {destSize->x < srcSize->x ? destSize->x : srcSize->x,
                    destSize->y < srcSize->y ? destSize->y : srcSize->y};
    void* const dest[1] = {destBits};
    const void* const source[1] = {srcBits};
    IGrImgBltImage(dest, destFormat, &destPitch, source, srcFormat, &srcPitch, &dims);
}

void GrDevicePrefetchTextures(HGrDevice device, uint32_t count, const HGrTexture* textures) {
    if (!count)
        return;
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    TArray<uint32_t> ids;
    ids.SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = IGrTextureGetId(TextureFromHandle(textures[i]));
    IGrIdPrefetch(ptr->m_id, count, ids.Ptr(), 0xFFFFFFFF, 0.0f);
    IGrDeviceFlush(ptr);
}

void GrDeviceSetDebugMode(HGrDevice device, uint32_t mode) {
    uint32_t debugMode = mode;
    ASSERT(debugMode < GR_DEBUGS);
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    HoldObject(&ptr->m_debugObject, nullptr);
    // IGrDebugCreate returns a reference already taken, so it is stored directly; HoldObject would
    // add a second.
    ptr->m_debugObject = IGrDebugCreate(ptr->m_id, debugMode);
    ptr->m_debugMode = debugMode;
}

uint32_t GrDeviceGetDebugMode(HGrDevice device) {
    return IGrDeviceFromHandle(device)->m_debugMode;
}

void GrDeviceSetConstant(HGrDevice device, uint32_t index, const float value[4]) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    TArray<GrConstantRegister>& constants = ptr->m_constants;
    if (index >= constants.Count()) {
        uint32_t old = constants.Count();
        // Setting index 9 in an array of 4 makes it 10 long and zeroes entries 4 to 9, so the gap
        // holds defined values.
        constants.SetCount(index + 1);
        constants.ZeroRange(old, index + 1 - old);
    }
    // Nothing is queued: the back end reads the array through DdiDeviceGetConstants.
    MemCopy(constants[index].v, value, sizeof(constants[index].v));
}

// ---------------------------------------------------------------------------
// Up-calls

void DdiDevicePresented(uint32_t) {}

// The pointer leads into the device's own array and may go stale when GrDeviceSetConstant grows
// it. The cast needs GrConstantRegister to be exactly four floats.
void DdiDeviceGetConstants(uint32_t deviceIndex, uint32_t* count, const float (**registers)[4]) {
    CIGrDevice* device = IGrDeviceFromId(deviceIndex);
    *count = device->m_constants.Count();
    *registers = reinterpret_cast<const float(*)[4]>(device->m_constants.Ptr());
}

uint32_t DdiDeviceGetMetric(uint32_t deviceIndex, uint32_t metric, uint32_t* value) {
    ASSERT(metric < GR_METRICS);
    CIGrDevice* device = IGrDeviceFromId(deviceIndex);
    uint32_t mode = device->m_mode;
    // Unlike GrDeviceGetMetric, this tells an unset metric from a zero one: it returns 0 and
    // leaves the output alone.
    if (mode >= GR_MODES || !(device->m_metricSet[mode] & (1u << metric)))
        return 0;
    *value = device->m_metrics[mode][metric];
    return 1;
}

uint32_t DdiDeviceGetMode(uint32_t deviceIndex, uint32_t* mode) {
    CIGrDevice* device = IGrDeviceFromId(deviceIndex);
    if (device->m_mode >= GR_MODES)
        return 0;
    *mode = device->m_mode;
    return 1;
}

void* DdiDeviceGetParentWindow(uint32_t deviceIndex) {
    IGrDeviceFromId(deviceIndex);
    return nullptr;
}

const char* DdiDeviceGetTitle(uint32_t deviceIndex) {
    CIGrDevice* device = IGrDeviceFromId(deviceIndex);
    // The text stays the device's own; the next GrDeviceSetTitle frees it.
    return device->m_title ? device->m_title : "Untitled";
}

void DdiDeviceSetMetric(uint32_t deviceIndex, uint32_t mode, uint32_t metric, uint32_t value, uint32_t notify) {
    IGrDeviceStoreMetric(IGrDeviceFromId(deviceIndex), mode, metric, value, notify);
}

void DdiDeviceSetMode(uint32_t deviceIndex, uint32_t mode, uint32_t notify) {
    ASSERT(mode < GR_MODES);
    CIGrDevice* device = IGrDeviceFromId(deviceIndex);
    if (device->m_mode == mode)
        return;
    device->m_mode = mode;
    // With notify 0 the mode is recorded and nothing becomes pending, whereas GrDeviceSetMode
    // raises all bits on a change.
    if (notify)
        device->m_pending = GR_PENDING_ALL;
}

void DdiDeviceNotifyReset(uint32_t deviceIndex) {
    CIGrDevice* device = IGrDeviceFromId(deviceIndex);
    // The count lets callers notice that a reset took place; the flag goes out with the next
    // present.
    ++device->m_resetCount;
    device->m_resetFlag = 1;
}
