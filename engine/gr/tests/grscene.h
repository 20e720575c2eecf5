// A small scene for the model and render-queue tests: a device on the
// recording back end, a view looking down +z at the origin, and makers of
// geometry, materials and models that the test closes at its end.
#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/rtl/log.h"

#include "engine/gr/grdyn.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grfrustumint.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/grtest.h"

// Inside a death test: log lines go to stderr, where the test reads them.
inline void LogToStderrForDeath() {
    LogSinkInstall([](int, const char16_t* text) {
        for (; *text; ++text)
            fputc((char)*text, stderr);
    });
}

class GrScene : public GrTest {
protected:
    SimTime time;
    HGrDevice device = nullptr;
    uint32_t deviceId = 0;
    HGrTexture texture = nullptr;
    std::vector<void*> handles;  // closed last first

    void SetUp() override {
        GrTest::SetUp();
        device = Create();
        deviceId = Id(device);
        texture = TestTextureCreate();
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 1000.0f, 1.0f, GR_PERSPECTIVE_HORIZONTAL);
        const Coord3f eye = {0, 0, -100}, target = {0, 0, 0}, up = {0, 1, 0};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    }
    void TearDown() override {
        GrDeviceEndSubFrame(device);
        for (size_t i = handles.size(); i-- > 0;)
            HandleClose(handles[i]);
        HandleClose(texture);
        HandleClose(device);
        GrTest::TearDown();
    }
    template <class H>
    H Keep(H handle) {
        handles.push_back(handle);
        return handle;
    }
    // A triangle around (x, y, z) of the given size.
    HGrGeoset Triangle(float x, float y, float z, float size = 1) {
        const float v[9] = {x - size, y - size, z, x + size, y - size, z, x, y + size, z};
        const uint16_t indices[3] = {0, 1, 2};
        return Keep(GrGeosetCreate(3, GR_FVF_POSITION, v, 3, indices, 0));
    }
    HGrDynaset Dynaset(uint32_t fvf, float x, float y, float z) {
        HGrDynaset d = Keep(GrDynasetCreate(fvf, 0));
        uint32_t stride = GrFvfGetStride(fvf);
        auto* v = static_cast<uint8_t*>(GrDynasetLockVertices(d, 3));
        memset(v, 0, 3 * stride);
        for (int i = 0; i < 3; ++i) {
            const float p[3] = {x + i, y + (i == 2), z};
            memcpy(v + i * stride, p, sizeof(p));
        }
        const Coord3f lo = {x, y, z}, hi = {x + 2, y + 1, z};
        GrDynasetUnlockVertices(d, &lo, &hi);
        return d;
    }
    // Opaque for sort orders 1 to 3 and 12 to 14, translucent (blending)
    // for the others, as materials require.
    // Lit materials take the diffuse colour as an argument.
    HGrMaterial Material(uint32_t sortOrder, uint32_t flags = 0, bool lit = false) {
        bool opaque = (sortOrder >= 1 && sortOrder <= 3) || (sortOrder >= 12 && sortOrder <= 14);
        const uint32_t ops[1] = {opaque ? (uint32_t)GR_TEXOP_LOAD : (uint32_t)GR_TEXOP_BLEND};
        const uint32_t texFlags[1] = {lit ? (uint32_t)(GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE) : 0u};
        return Keep(GrMaterialCreate(1, &texture, ops, texFlags, nullptr, nullptr, flags, sortOrder));
    }
    HGrModel Model(std::vector<HGrGeoset> geometry, std::vector<HGrMaterial> materials) {
        HGrModel m = Keep(GrModelCreate((uint32_t)geometry.size(), geometry.data(), materials.data(), nullptr,
                                        nullptr));
        GrModelSetFrustum(m);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        for (uint32_t w = 0; w < IGrModelFromHandle(m)->m_combine.m_worldToCombined.Count(); ++w)
            GrModelSetTransform(m, w);
        return m;
    }
};
