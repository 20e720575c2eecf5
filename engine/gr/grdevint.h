// The device object and the device functions that only the core calls.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grcmdint.h"
#include "engine/gr/grdev.h"
#include "engine/gr/gridint.h"

class CIGrPerfGraph;
class CIGrTexture;

struct GrHazeState {
    uint32_t color;
    float start;
    float end;
    float heightHigh;
    float heightLow;
};

struct GrConstantRegister {
    float v[4];
};

class CIGrDevice : public CIGrIdObject {
public:
    CIGrIdObject* m_debugObject = nullptr;
    uint32_t m_debugMode = 0;
    uint32_t m_resetFlag = 0;
    TArray<GrHazeState> m_hazeStack{12};
    uint32_t m_inFrame = 0;
    uint32_t m_inSubFrame = 0;
    uint32_t m_interfaceId = (uint32_t)-1;
    TArray<GrConstantRegister> m_constants{16};
    uint32_t m_metrics[GR_MODES][GR_METRICS] = {};
    uint32_t m_metricSet[GR_MODES] = {};
    uint32_t m_mode = GR_MODE_NONE;
    TArray<uint8_t> m_queue[GR_QUEUES] = {TArray<uint8_t>(65536), TArray<uint8_t>(65536), TArray<uint8_t>(65536)};
    uint32_t m_queueFlushing = GR_QUEUES;
    CIGrTexture* m_cursorTexture = nullptr;
    CIGrTexture* m_renderTarget = nullptr;
    uint32_t m_resetCount = 0;
    char* m_title = nullptr;
    uint32_t m_pending = GR_PENDING_ALL;
    uint64_t m_lastFrameTime = 0;
    CIGrPerfGraph* m_frameGraph = nullptr;
    TArray<float> m_layerTriangles{8};  // triangles queued per model layer

    CIGrDevice();
    ~CIGrDevice() override;

    bool InFrame() const { return m_inFrame != 0; }
    bool InSubFrame() const { return m_inSubFrame != 0; }
};

// The device of a handle; null means the current one, and a missing device
// is fatal.
CIGrDevice* IGrDeviceFromHandle(HGrDevice device);
CIGrDevice* IGrDeviceFromId(uint32_t deviceIndex);

uint32_t IGrDeviceGetCount();
uint32_t IGrDeviceGetCurrentId();
uint32_t IGrDeviceGetShaderQuality(uint32_t deviceId);
void IGrDeviceStoreMetric(CIGrDevice* device, uint32_t mode, uint32_t metric, uint32_t value, uint32_t notify);

// The first drawing call of a frame begins the frame and a sub-frame.
void IGrDeviceBeginSubFrame(CIGrDevice* device);

// Queue work on a device object.
uint8_t* IGrDeviceAlloc(CIGrDevice* device, uint32_t queue, uint32_t bytes);
uint32_t IGrDeviceFlush(CIGrDevice* device);

// The up-calls of the device (slots 1 to 9).
void DdiDevicePresented(uint32_t deviceIndex);
void DdiDeviceGetConstants(uint32_t deviceIndex, uint32_t* count, const float (**registers)[4]);
uint32_t DdiDeviceGetMetric(uint32_t deviceIndex, uint32_t metric, uint32_t* value);
uint32_t DdiDeviceGetMode(uint32_t deviceIndex, uint32_t* mode);
void* DdiDeviceGetParentWindow(uint32_t deviceIndex);
const char* DdiDeviceGetTitle(uint32_t deviceIndex);
void DdiDeviceSetMetric(uint32_t deviceIndex, uint32_t mode, uint32_t metric, uint32_t value, uint32_t notify);
void DdiDeviceSetMode(uint32_t deviceIndex, uint32_t mode, uint32_t notify);
void DdiDeviceNotifyReset(uint32_t deviceIndex);

// The table handed to back ends.
const DdiUpcalls* IGrGetUpcalls();
