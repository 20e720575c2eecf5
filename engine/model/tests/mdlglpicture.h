// The model GL tests' pictures: the python models' expected pictures, the
// device's capture of a model from one camera, and the comparison of the two;
// and the composite character's parts given by their paths.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/gr/grdev.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"

// A pixel of a python model's picture; edge where a triangle's edge crosses
// it and rasterisers may differ.
struct ModelGlExpected {
    uint32_t argb;
    bool edge;
};

inline std::vector<ModelGlExpected> ModelGlReadExpected(const std::string& path) {
    std::vector<ModelGlExpected> image;
    std::ifstream in(path);
    std::string argb;
    int edge = 0;
    while (in >> argb >> edge)
        image.push_back({(uint32_t)std::stoul(argb, nullptr, 16), edge != 0});
    return image;
}

// The largest difference in one colour channel.
inline int ModelGlDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
    return worst;
}

// Pixels away from the picture's edges further than the tolerance; the
// first few reported where asked.
inline uint32_t ModelGlWrong(const std::vector<uint32_t>& captured, const std::vector<ModelGlExpected>& expected,
                             uint32_t width, int tolerance, bool report) {
    EXPECT_EQ(captured.size(), expected.size());
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < expected.size() && i < captured.size(); ++i) {
        if (expected[i].edge || ModelGlDistance(captured[i], expected[i].argb) <= tolerance)
            continue;
        if (++wrong <= 8 && report)
            ADD_FAILURE() << "pixel (" << i % width << ", " << i / width << "): 0x" << std::hex << captured[i]
                          << ", the model's 0x" << expected[i].argb;
    }
    return wrong;
}

struct ModelGlCamera {
    uint32_t width, height;
    float fov, depth;
    const float* eye;
    const float* target;
    const float* up;
    uint32_t clear;
};

// The model animated by the seconds and drawn from the camera; the capture.
// queued, where given, gets the number of models the animation queued.
inline std::vector<uint32_t> ModelGlDraw(HGrDevice device, const ModelGlCamera& c, HModel m, float seconds,
                                         size_t* queued = nullptr) {
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, c.fov, c.depth, (float)c.width / (float)c.height,
                              GR_PERSPECTIVE_HORIZONTAL);
    const Coord3f eye = {c.eye[0], c.eye[1], c.eye[2]}, target = {c.target[0], c.target[1], c.target[2]},
                  up = {c.up[0], c.up[1], c.up[2]};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    std::vector<HGrModel> queue;
    ModelAnimate(m, seconds, &queue, 0);
    if (queued)
        *queued = queue.size();
    for (HGrModel q : queue)
        GrModelSetFrustum(q);
    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &c.clear);
    GrDeviceRenderModels(device, (uint32_t)queue.size(), queue.data(), 0);
    std::vector<uint32_t> pixels(c.width * c.height);
    const Coord2u size = {c.width, c.height};
    GrDeviceCapture(device, 0, &size, pixels.data());
    GrDeviceEndFrame(device);
    return pixels;
}

// The composite's geometry files, by their paths.
inline void ModelGlSetParts(HModel m, const std::vector<std::u16string>& paths) {
    std::vector<const char16_t*> list;
    for (const std::u16string& p : paths)
        list.push_back(p.c_str());
    ModelSetGeometryFiles(m, (uint32_t)list.size(), list.data(), nullptr);
}
