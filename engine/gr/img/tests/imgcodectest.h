// Shared pieces of the codec tests: running the independent tools and
// reading their answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/array.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/tests/imgtest.h"

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write((const char*)data, (std::streamsize)size);
}

// A folder of its own for one test, removed with it.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path() /
               ("tqimgcodec-" + std::to_string(std::random_device{}()) + "-" + info->name());
        std::filesystem::create_directories(path);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline int RunShell(const std::string& line) {
    return std::system(line.c_str());
}

inline std::string Oracle() {
    return std::string(TQ_PYTHON3) + " " + TQ_IMGORACLE;
}

// Pixels a tool decoded: u32 width, height, then RGBA.
struct ToolPixels {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Where the oracle puts what `tool` made of `file`.
inline std::string ToolResult(const std::string& tool, const std::string& file, const ScratchDir& dir) {
    return dir / (std::filesystem::path(file).filename().string() + "." + tool);
}

// Has the oracle decode each {tool, file} in one start: a start costs more
// than the small files it reads.
inline bool ToolReadAll(const std::vector<std::pair<std::string, std::string>>& reads, const ScratchDir& dir) {
    std::string list = dir / "reads";
    {
        std::ofstream out(list, std::ios::trunc);
        for (const auto& [tool, file] : reads)
            out << tool << ' ' << file << ' ' << ToolResult(tool, file, dir) << '\n';
    }
    return RunShell(Oracle() + " reads " + list) == 0;
}

// What the oracle wrote for `file` by `tool`.
inline ToolPixels ToolResultRead(const std::string& tool, const std::string& file, const ScratchDir& dir) {
    ToolPixels out;
    std::vector<uint8_t> bytes = ReadBytes(ToolResult(tool, file, dir));
    // A short or missing answer comes back as 0 x 0, which no case expects.
    if (bytes.size() < 8)
        return out;
    uint32_t width = LoadU32(bytes, 0), height = LoadU32(bytes, 1);
    if (bytes.size() - 8 != (uint64_t)width * height * 4) {
        ADD_FAILURE() << tool << " answered " << bytes.size() - 8 << " bytes for " << width << " x " << height
                      << " pixels of " << file;
        return out;
    }
    out.width = width;
    out.height = height;
    out.rgba.assign(bytes.begin() + 8, bytes.end());
    return out;
}

// Level `level` of an image as ARGB 8888 through the library's own blits.
inline std::vector<uint32_t> AsArgb(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims,
                                    uint32_t level) {
    Coord2u d = ImgCalcLevelDims(dims, level);
    std::vector<uint32_t> out((size_t)d.x * d.y);
    uint8_t* dest[1] = {(uint8_t*)out.data()};
    uint8_t* const source[1] = {bits[level]};
    ImgBltImage(dest, nullptr, GR_FMT_ARGB_8888, nullptr, source, palette, format, nullptr, d, 1, 0, nullptr);
    return out;
}

// A channel value at `bits` of precision.
inline uint32_t Quantize(uint32_t v, uint32_t bits) {
    return (v * ((1u << bits) - 1) + 127) / 255;
}

// Compares ARGB pixels with RGBA bytes; counts the pixels that differ by more
// than `tol` after quantizing to `bits`, and reports the first. Tools widen
// 5- and 6-bit channels by their own rounding, so those compare at 8 bits
// with a small tolerance.
inline size_t CountMismatches(const std::vector<uint32_t>& argb, const uint8_t* rgba, uint32_t bits, uint32_t tol,
                              bool alpha, const std::string& what) {
    size_t bad = 0;
    for (size_t i = 0; i < argb.size(); ++i) {
        uint32_t p = argb[i];
        uint32_t mine[4] = {(p >> 16) & 255, (p >> 8) & 255, p & 255, p >> 24};
        // A pixel both sides call fully transparent has no colour to compare.
        if (alpha && !mine[3] && !rgba[4 * i + 3])
            continue;
        bool differs = false;
        for (int c = 0; c < (alpha ? 4 : 3); ++c) {
            int a = (int)Quantize(mine[c], bits), b = (int)Quantize(rgba[4 * i + c], bits);
            differs |= (uint32_t)std::abs(a - b) > tol;
        }
        if (differs && !bad++) {
            ADD_FAILURE() << what << ": pixel " << i << " is " << std::hex << p << ", the tool's " << (int)rgba[4 * i]
                          << "," << (int)rgba[4 * i + 1] << "," << (int)rgba[4 * i + 2] << "," << (int)rgba[4 * i + 3];
        }
    }
    return bad;
}
