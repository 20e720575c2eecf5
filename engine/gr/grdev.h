// Graphics devices: one rendering device of a back-end interface with its
// window, modes and metrics, frames and sub-frames, haze, clip planes,
// viewport, cursor, render target, capture and global shader constants.
// Every operation becomes a command record; the records reach the back end
// when the device flushes. A null HGrDevice means the current device.
#pragma once

#include <cstdint>

#include "engine/gr/grmat.h"
#include "engine/gr/grtypes.h"

enum GrMode : uint32_t {
    GR_MODE_FULLSCREEN = 0,
    GR_MODE_HIDDEN = 1,
    GR_MODE_WINDOWED = 2,
    GR_MODES = 3,
    GR_MODE_NONE = 3,  // until the back end reports a mode
};

// Per-mode values shared by the core, the back end and the options screens.
// The core stores them as numbers; the slots not named here are agreed
// between the back end and the options screens.
enum GrMetric : uint32_t {
    GR_METRIC_COLOR_BITS = 0,
    GR_METRIC_FRAME_LIMIT = 3,
    GR_METRIC_WINDOW_X = 6,
    GR_METRIC_WINDOW_Y = 7,
    GR_METRIC_SHADER_QUALITY = 9,
    GR_METRIC_WIDTH = 10,
    GR_METRIC_HEIGHT = 11,
    GR_METRIC_BORDERLESS = 16,
    GR_METRIC_DEVICE_CAPS = 19,
    GR_METRIC_TEXTURE_MAX_CX = 23,
    GR_METRIC_TEXTURE_MAX_CY = 24,
    GR_METRIC_VIDMEM = 25,
    GR_METRICS = 26,
};

// Changes the back end must apply with the next validation.
enum GrPending : uint32_t {
    GR_PENDING_CLIP_PLANES = 0x2,
    GR_PENDING_HAZE = 0x40,
    GR_PENDING_TITLE = 0x10000,
    GR_PENDING_VIEWPORT = 0x40000,
    GR_PENDING_ALL = 0xFFF7FFFF,  // every bit but 0x80000, which only metric 16 raises
};

enum GrClearFlags : uint32_t {
    GR_CLEAR_TARGET = 1,
    GR_CLEAR_DEPTH = 2,
    GR_CLEAR_STENCIL = 4,
};

constexpr uint32_t GR_DEBUGS = 6;

// Creation, selection and enumeration.
HGrDevice GrDeviceCreate(uint32_t interfaceId, uint32_t adapter, HGrDevice templateDevice);
uint32_t GrDeviceSelectInterface();
uint32_t GrDeviceGetInterface(HGrDevice device);
uint32_t GrDeviceEnumAdapters(uint32_t interfaceId, uint32_t adapter, uint32_t nameChars, char16_t* name,
                              uint32_t* flags, uint32_t* info);
uint32_t GrDeviceEnumModes(uint32_t interfaceId, uint32_t adapter, uint32_t modeIndex, uint32_t* width,
                           uint32_t* height, uint32_t* colorBits, uint32_t* refreshRate);
void GrDeviceSetCurrent(HGrDevice device);
bool GrDeviceExists();

// Modes, metrics, window.
uint32_t GrDeviceGetMode(HGrDevice device);
void GrDeviceSetMode(HGrDevice device, uint32_t mode);
uint32_t GrDeviceGetMetric(HGrDevice device, uint32_t metric);
uint32_t GrDeviceGetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric);
void GrDeviceSetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric, uint32_t value);
void GrDeviceSetTitle(HGrDevice device, const char16_t* title);
void* GrDeviceGetWindow(HGrDevice device);
uint32_t GrDeviceWindowCommand(HGrDevice device, uint32_t command, uint32_t a, uint32_t b);
uint32_t GrDeviceDisableCaps(HGrDevice device, uint32_t caps);

// Validation and reset.
uint32_t GrDeviceValidate(HGrDevice device);
uint32_t GrDeviceReset(HGrDevice device);
uint32_t GrDeviceGetResetCount(HGrDevice device);

// Frames.
void GrDeviceClear(HGrDevice device, uint32_t flags, const uint32_t* color);
uint32_t GrDeviceEndSubFrame(HGrDevice device);
void GrDeviceEndFrame(HGrDevice device);

// Device state.
void GrDeviceSetViewport(HGrDevice device, const float rect[4]);
void GrDeviceSetClipPlanes(HGrDevice device, uint32_t count, const float (*planes)[4]);
void GrDeviceSetHaze(HGrDevice device, const uint32_t* color, float start, float end);
void GrDeviceSetHazeHeight(HGrDevice device, float low, float high);
void GrDevicePushState(HGrDevice device);
void GrDevicePopState(HGrDevice device);
void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const int32_t hotspot[2]);
void GrDeviceSetRenderTargetTexture(HGrDevice device, HGrTexture texture, uint32_t useDepthBuffer);
uint32_t GrDeviceCopyBackBuffer(HGrDevice device, HGrTexture texture);
void GrDeviceCapture(HGrDevice device, uint32_t format, const Coord2u* size, void* bits);
void GrDevicePrefetchTextures(HGrDevice device, uint32_t count, const HGrTexture* textures);
// 1 when the device can draw the material (outside a sub-frame); an invalid
// material gives 0.
uint32_t GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material);
void GrDeviceSetDebugMode(HGrDevice device, uint32_t mode);
uint32_t GrDeviceGetDebugMode(HGrDevice device);
void GrDeviceSetConstant(HGrDevice device, uint32_t index, const float value[4]);

// Queues (the back-end command stream).
uint8_t* GrDeviceAllocCommand(HGrDevice device, uint32_t queue, uint32_t bytes);
uint32_t GrDeviceFlushCommands(HGrDevice device);

// The conversion that capture records name.
void GrDeviceCaptureConvert(void* destBits, uint32_t destFormat, const Coord2u* destSize, const void* srcBits,
                            uint32_t srcFormat, const Coord2u* srcSize, uint32_t srcPitch);
