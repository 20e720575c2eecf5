// Shared pieces of the graphics core's tests: a fixture with the recording
// back end whose buffers are checked by the independent decoder at the end
// of every test, and small stand-ins for textures and models.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"

// A small texture for tests that only need one to exist: a render target,
// which holds no pixels.
inline HGrTexture TestTextureCreate() {
    const Coord2u dims = {4, 4};
    return GrTextureCreateRenderTarget(&dims, 1);
}

inline CIGrTexture* TextureObject(HGrTexture texture) {
    return IGrTextureFromHandle(texture);
}

// Runs "grref.py <command> in out" on little-endian input and answers the
// output bytes.
std::vector<uint8_t> RunOracle(const std::string& command, const std::vector<uint8_t>& input);

// Little-endian fields for the oracle.
struct OracleInput {
    std::vector<uint8_t> bytes;
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)(v >> (8 * i)));
    }
    void Raw(const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};

class FakeModel : public CIGrModelBase {
public:
    std::vector<std::vector<GrMatrix>> submodels;

    uint32_t GetSubmodelTransforms(uint32_t submodel, const GrMatrix** transforms) const override {
        EXPECT_LT(submodel, submodels.size());
        *transforms = submodels[submodel].data();
        return (uint32_t)submodels[submodel].size();
    }
};

// Time that moves only when told, in a context of its own.
struct SimTime {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    SimTime() {
        PropContextSet(context);
        TimeModeContext();
        uint64_t start = TimeSecondsToFile(1000);
        TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 5000);
    }
    ~SimTime() {
        TimeModeReal();
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
    SimTime(const SimTime&) = delete;
    SimTime& operator=(const SimTime&) = delete;
    void Advance(uint32_t ms) { TimeAdvance(ms); }
};

class GrTest : public testing::Test {
protected:
    RecBackend rec;

    void SetUp() override { GrTransformStacksInit(); }
    void TearDown() override {
        EXPECT_EQ(IGrDeviceGetCount(), 0u) << "a test left a device behind";
        rec.CheckWithDecoder();
    }

    // A device on the recording back end, its create record already seen.
    HGrDevice Create(HGrDevice templateDevice = nullptr) {
        HGrDevice device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, templateDevice);
        EXPECT_TRUE(device);
        rec.Clear();
        return device;
    }
    static uint32_t Id(HGrDevice device) { return IGrDeviceFromHandle(device)->m_id; }
    const DdiUpcalls* Up(HGrDevice device) { return rec.Upcalls(Id(device)); }
    // The back end reports a mode, as it does when its context starts.
    void ReportMode(HGrDevice device, uint32_t mode = GR_MODE_WINDOWED) {
        Up(device)->deviceSetMode(Id(device), mode, 0);
    }
};
