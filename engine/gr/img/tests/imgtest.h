// Shared pieces of the image library's tests: images held for a test, random
// bytes, and the numpy reference model run as a script.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/mem.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"

// An image block freed with the test.
struct TestImage {
    uint8_t** bits = nullptr;
    uint32_t* palette = nullptr;
    uint32_t format = 0;
    Coord2u dims = {};
    uint32_t levels = 0;

    // The requested level count l only goes to the allocator. The levels field is read back from
    // the finished block, so loops over it match what was really allocated, also for the default
    // of 0.
    TestImage(uint32_t f, Coord2u d, uint32_t l = 0) : format(f), dims(d) {
        bits = ImgMemAlloc(format, dims, l, &palette);
        levels = ImgMemGetLevelCount(bits);
    }
    // One free of bits ends the whole block. The palette pointer comes from the same allocation
    // call and is not freed on its own.
    ~TestImage() { MemFree(bits); }
    // A copy would hold the same bits pointer, and the second destructor would free it again.
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    size_t Size(uint32_t level) const { return (size_t)ImgCalcLevelSize(format, dims, level); }
    // The generator comes by reference, so images filled one after another get different bytes,
    // while a fixed seed repeats the whole run. The palette is left alone.
    void Fill(std::mt19937& rng) {
        for (uint32_t level = 0; level < levels; ++level) {
            for (size_t i = 0; i < Size(level); ++i)
                bits[level][i] = (uint8_t)rng();
        }
    }
    std::vector<uint8_t> Level(uint32_t level) const { return {bits[level], bits[level] + Size(level)}; }
};

// Little-endian u32 fields and raw bytes for the reference script.
struct RefInput {
    std::vector<uint8_t> bytes;
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)(v >> (8 * i)));
    }
    void Raw(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
};

// Runs "imgref.py <command> in out" and answers the output bytes.
inline std::vector<uint8_t> RunRef(const std::string& command, const RefInput& input) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("tqimgref-" + std::to_string(std::random_device{}()) + "-" + info->name());
    std::filesystem::create_directories(dir);
    std::string in = (dir / "in").string(), out = (dir / "out").string();
    // The stream is a temporary, closed at the end of this statement, so the input is complete on
    // disk before the script starts.
    std::ofstream(in, std::ios::binary).write((const char*)input.bytes.data(), (std::streamsize)input.bytes.size());
    std::string line = std::string(TQ_PYTHON3) + " " + TQ_IMGREF + " " + command + " " + in + " " + out;
    int rc = std::system(line.c_str());
    EXPECT_EQ(rc, 0) << line;
    std::ifstream file(out, std::ios::binary);
    std::vector<uint8_t> result((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    return result;
}

// The index counts 32-bit words, not bytes: index 2 reads bytes 8 to 11.
inline uint32_t LoadU32(const std::vector<uint8_t>& bytes, size_t index) {
    return (uint32_t)bytes[4 * index] | ((uint32_t)bytes[4 * index + 1] << 8) |
           ((uint32_t)bytes[4 * index + 2] << 16) | ((uint32_t)bytes[4 * index + 3] << 24);
}
