// The fake device: its calls recorded in order, per-mode metrics, a back
// buffer drawn from the pixel position and the frame number; and the images
// that captures go through, written as BMP files.
#include <cstdio>
#include <cstring>

#include "base/rtl/mem.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/gr/fake/grperffake.h"

// Defined beside the models, where the render log lives; the shared header does not declare it.
void GrFakeNoteRender(uint32_t count, const HGrModel* models);

namespace {

constexpr uint32_t KEY_DEVICE = HandleKey("grdv");

struct Device : HandleObject {};

// GrFakeDeviceReset has to restore the same starting values as these initializers.
uint32_t s_mode = 2;
uint32_t s_modeMetrics[GR_MODES][GR_METRICS];
uint32_t s_validateResult = 1;
bool s_deviceExists = true;
uint32_t s_framesEnded;

std::vector<GrFakeDeviceCall>& DeviceLog() {
    static auto& log = *new std::vector<GrFakeDeviceCall>;
    return log;
}

// A null device is accepted; any other handle must resolve to a device.
void CheckDevice(HGrDevice device) {
    if (device)
        ASSERTMSG(HandleLookup(device, KEY_DEVICE), "ptr");
}

// Appends an entry and returns it for the caller to fill in. The reference holds until the next
// append, which may move the vector's storage, so callers finish with it before another call is
// logged.
GrFakeDeviceCall& Note(const char* op, HGrDevice device) {
    CheckDevice(device);
    DeviceLog().push_back({});
    DeviceLog().back().op = op;
    return DeviceLog().back();
}

uint32_t BytesPerPixel(uint32_t format) {
    switch (format) {
        case GR_FMT_ARGB_8888: return 4;
        case GR_FMT_RGB_888: return 3;
        default: FATAL("format");
    }
}

}  // namespace

// The object has no fields of its own: it exists to give a handle and a reference count, while
// mode, metrics and log are shared by all devices.
HGrDevice GrFakeDeviceCreate() {
    return static_cast<HGrDevice>(HandleCreate(new Device, "HGrDevice", KEY_DEVICE, nullptr, nullptr));
}

uint32_t GrFakeDeviceRefCount(HGrDevice device) {
    HandleObject* object = HandleLookup(device, KEY_DEVICE);
    // A handle that no longer resolves to an object counts as 0.
    return object ? object->GetRefCount() : 0;
}

void GrFakeSetValidateResult(uint32_t result) {
    s_validateResult = result;
}

std::vector<GrFakeDeviceCall>& GrFakeDeviceLog() {
    return DeviceLog();
}

uint32_t GrFakeBackBufferPixel(uint32_t x, uint32_t y, uint32_t frames) {
    return 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | (frames & 0xFF);
}

uint32_t GrFakeFramesEnded() {
    return s_framesEnded;
}

void GrFakeDeviceReset() {
    // Covers this half of the fake; the render, cursor and transform logs kept beside the models
    // hold on to their entries.
    DeviceLog().clear();
    s_mode = 2;
    memset(s_modeMetrics, 0, sizeof(s_modeMetrics));
    s_validateResult = 1;
    s_deviceExists = true;
    s_framesEnded = 0;
    GrPerfFakeReset();
}

void GrDeviceRenderModels(HGrDevice device, uint32_t count, const HGrModel* models, uint32_t flags) {
    GrFakeDeviceCall& call = Note("render", device);
    call.models.assign(models, models + count);
    call.values[0] = flags;
    // Each render is recorded twice: above, in order among the other device calls, and here in a
    // list of renders alone.
    GrFakeNoteRender(count, models);
}

void GrFakeSetDeviceExists(bool exists) {
    s_deviceExists = exists;
}

bool GrDeviceExists() {
    return s_deviceExists;
}

// The map's environment sets the haze; nothing is drawn here.
void GrDeviceSetHaze(HGrDevice device, const uint32_t*, float, float) {
    CheckDevice(device);
}

void GrDeviceSetHazeHeight(HGrDevice device, float, float) {
    CheckDevice(device);
}

uint32_t GrDeviceValidate(HGrDevice device) {
    Note("validate", device);
    return s_validateResult;
}

uint32_t GrDeviceGetMode(HGrDevice device) {
    CheckDevice(device);
    return s_mode;
}

void GrDeviceSetMode(HGrDevice device, uint32_t mode) {
    ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
    // Logged even when the mode does not change, so tests see each request.
    Note("mode", device).values[0] = mode;
    s_mode = mode;
}

uint32_t GrDeviceGetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric) {
    CheckDevice(device);
    ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
    ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
    return s_modeMetrics[mode][metric];
}

void GrDeviceSetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric, uint32_t value) {
    CheckDevice(device);
    ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
    ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
    // These two metrics can be read through GrDeviceGetModeMetric but not set through this call.
    ASSERTMSG(metric != GR_METRIC_TEXTURE_MAX_CX && metric != GR_METRIC_TEXTURE_MAX_CY, "metric");
    s_modeMetrics[mode][metric] = value;
}

void GrDeviceClear(HGrDevice device, uint32_t flags, const uint32_t* color) {
    GrFakeDeviceCall& call = Note("clear", device);
    call.values[0] = flags;
    call.values[1] = color ? *color : 0;
}

void GrDeviceEndFrame(HGrDevice device) {
    Note("endframe", device);
    // A capture made before this call shows the old frame number, and one made after it shows the
    // next.
    ++s_framesEnded;
}

void GrDeviceSetViewport(HGrDevice device, const float rect[4]) {
    // Edges are fractions of the target from 0 to 1. Equal edges pass, so an empty viewport is
    // allowed, while a NaN fails the comparisons.
    ASSERTMSG(0 <= rect[0] && rect[0] <= rect[2] && rect[2] <= 1, "0 <= x0 <= x1 <= 1");
    ASSERTMSG(0 <= rect[1] && rect[1] <= rect[3] && rect[3] <= 1, "0 <= y0 <= y1 <= 1");
    GrFakeDeviceCall& call = Note("viewport", device);
    memcpy(call.rect, rect, sizeof(call.rect));
}

void GrDeviceCapture(HGrDevice device, uint32_t format, const Coord2u* size, void* bits) {
    ASSERTMSG(bits, "bits");
    // Admits just the two formats BytesPerPixel knows; another would end in its FATAL.
    ASSERTMSG(format == GR_FMT_ARGB_8888 || format == GR_FMT_RGB_888, "!(flags & IMG_FMT_COMPRESSED)");
    GrFakeDeviceCall& call = Note("capture", device);
    call.values[0] = format;
    call.values[1] = size->x;
    call.values[2] = size->y;
    // As the real device: the pixels themselves, rows top-down.
    uint8_t* pixels = static_cast<uint8_t*>(bits);
    uint32_t bpp = BytesPerPixel(format);
    for (uint32_t y = 0; y < size->y; ++y) {
        for (uint32_t x = 0; x < size->x; ++x) {
            uint32_t pixel = GrFakeBackBufferPixel(x, y, s_framesEnded);
            // Rows are packed without padding. At a width of 10, pixel (5, 3) is number 35 and
            // starts at byte 140 with 4 bytes per pixel, or 105 with 3. The size_t cast keeps the
            // product from overflowing 32 bits.
            uint8_t* at = pixels + ((size_t)y * size->x + x) * bpp;
            // Writes the lowest byte first. Pixel (5, 3) after one frame is 0xFF050301 and is
            // stored as 01 03 05 FF; the 3-byte format stops before the alpha.
            for (uint32_t i = 0; i < bpp; ++i)
                at[i] = (uint8_t)(pixel >> (8 * i));
        }
    }
}
