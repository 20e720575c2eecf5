// The numpy model of shapes, picking and the culling grid, and what the
// tests read back of a geoset.
#pragma once

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/gr/grgeoint.h"

// Runs the Python shape model as a separate process and reads a geoset's stored data back, so that
// tests can compare the two. A test packs its input into a ShapeBytes and gives the bytes to
// RunShapeOracle with a command. It puts the answer into another ShapeBytes and takes the fields
// out in the order the model wrote them. A nonzero exit is recorded as a failure but does not stop
// the test, so the result may then be empty or short.
inline std::vector<uint8_t> RunShapeOracle(const std::string& command, const std::vector<uint8_t>& input) {
    std::string base = testing::TempDir() + "/grshape_" + std::to_string(std::random_device()());
    std::string in = base + ".in", out = base + ".out";
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // command opens it.
    std::ofstream(in, std::ios::binary).write((const char*)input.data(), (std::streamsize)input.size());
    std::string line = std::string(TQ_GR_PYTHON) + " " + TQ_GR_SHAPEREF + " " + command + " " + in + " " + out;
    int rc = std::system(line.c_str());
    EXPECT_EQ(rc, 0) << line << ": python3 with numpy is needed for this test";
    std::ifstream file(out, std::ios::binary);
    std::vector<uint8_t> result((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(in.c_str());
    std::remove(out.c_str());
    return result;
}

// Little-endian fields in and out of the model.
struct ShapeBytes {
    std::vector<uint8_t> bytes;
    // Read position of the Get methods; writing appends to bytes and leaves it alone.
    size_t pos = 0;
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)(v >> (8 * i)));
    }
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    uint32_t GetU32() {
        EXPECT_LE(pos + 4, bytes.size());
        // EXPECT_LE does not leave the function, so this return keeps a short answer from being
        // read past its end.
        if (pos + 4 > bytes.size())
            return 0;
        uint32_t v = bytes[pos] | bytes[pos + 1] << 8 | bytes[pos + 2] << 16 | (uint32_t)bytes[pos + 3] << 24;
        pos += 4;
        return v;
    }
    float GetF32() {
        uint32_t v = GetU32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
};

// The stored vertices (8 floats each for the builders' format) and indices.
inline std::vector<float> GeosetFloats(HGrGeoset geoset) {
    const CIGrGeosetData* data = IGrGeosetFromHandle(geoset)->m_data;
    // The count is in bytes: one vertex of 32 bytes gives 8 floats.
    std::vector<float> out(data->m_vertices.Count() / 4);
    std::memcpy(out.data(), data->m_vertices.Ptr(), out.size() * 4);
    return out;
}

inline std::vector<uint16_t> GeosetIndices(HGrGeoset geoset) {
    const CIGrGeosetData* data = IGrGeosetFromHandle(geoset)->m_data;
    return std::vector<uint16_t>(data->m_indices.Ptr(), data->m_indices.Ptr() + data->m_indices.Count());
}
