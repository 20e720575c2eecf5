// The views' tests' graphics device: a windowed one on the graphics core's
// recording back end, on fresh transform stacks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "agentview/tests/avtestarchive.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"

// Null when the device could not be made.
inline HGrDevice AvTestCreateDevice(RecBackend& rec) {
    GrTransformStacksInit();
    const HGrDevice device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
    if (device) {
        const uint32_t id = IGrDeviceFromHandle(device)->m_id;
        rec.Upcalls(id)->deviceSetMode(id, GR_MODE_WINDOWED, 0);
    }
    return device;
}

// The views' archive, the device and an interactive property context, made
// in that order and gone in the other.
class AvDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_archive = AvTestOpenArchive();
        ASSERT_TRUE(m_archive);
        m_device = AvTestCreateDevice(m_rec);
        ASSERT_TRUE(m_device);
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        HandleClose(m_device);
        AvTestCloseArchive(m_archive);
    }

    RecBackend m_rec;
    HArchive m_archive = nullptr;
    HGrDevice m_device = nullptr;
    PropContext* m_context = nullptr;
};
