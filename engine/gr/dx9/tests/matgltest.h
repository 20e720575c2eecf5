// What the material shader drawing tests share: bytes from the local
// world's material writer, and colours as the pixel shader interpreter
// takes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gr/grgeo.h"
#include "engine/gr/grtransform.h"
#include "platform/d3d9/tests/psinterp.h"

// The bytes of a Python expression over tools/worldlib's `amatwriter`: a
// bytes value as it stands, a list of words little-endian.
inline std::vector<uint8_t> WorldBytes(const std::string& expression) {
    std::string line = std::string(TQ_GRDX9_PYTHON) + " -c \"import sys, struct; sys.path.insert(0, '" +
                       TQ_GRDX9_TOOLS + "'); from worldlib import amatwriter; from worldlib.amatwriter import *; w = " +
                       expression +
                       "; sys.stdout.buffer.write(w if isinstance(w, bytes) else struct.pack('<%dI' % len(w), *w))\"";
    std::vector<uint8_t> out;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
            out.insert(out.end(), buffer, buffer + n);
        EXPECT_EQ(pclose(pipe), 0) << line;
    }
    return out;
}

inline std::vector<uint32_t> WorldWords(const std::string& expression) {
    std::vector<uint8_t> bytes = WorldBytes(expression);
    std::vector<uint32_t> words(bytes.size() / 4);
    memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

inline PsVec Colour(uint32_t argb) {
    return {(argb >> 16 & 0xFF) / 255.0f, (argb >> 8 & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f, (argb >> 24) / 255.0f};
}

// A square covering a width x height window, texel for pixel (coordinates
// 0 to 1 from the top left), in one colour, under an orthographic projection
// of -1 to 1 and identity view and world.
inline HGrGeoset SquareGeoset(uint32_t width, uint32_t height, uint32_t diffuse) {
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    const float square[4] = {-1, -1, 1, 1};
    GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, square, 1.0f);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    auto x = [&](uint32_t px) { return ((float)px - 0.5f) * 2.0f / (float)width - 1.0f; };
    auto y = [&](uint32_t py) { return 1.0f - ((float)py - 0.5f) * 2.0f / (float)height; };
    struct V {
        float x, y, z;
        uint32_t colour;
        float u, v;
    } vertices[4] = {{x(0), y(0), 0.5f, diffuse, 0, 0},
                     {x(width), y(0), 0.5f, diffuse, 1, 0},
                     {x(width), y(height), 0.5f, diffuse, 1, 1},
                     {x(0), y(height), 0.5f, diffuse, 0, 1}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
}
