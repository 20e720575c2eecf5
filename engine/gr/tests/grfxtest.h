// Shared pieces of the effect tests: scenes written as JSON for the numpy
// model (grfxref.py), the random numbers it replays, and the comparison of
// an effect's buffers with the model's.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/random.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grfx.h"

// A JSON text built field by field; floats keep every bit of a float.
class FxJson {
public:
    // Sep puts the comma in front of the key, and m_afterKey then keeps the value's own Sep from
    // adding another. Open('{').Key("a").Int(1).Key("b").Int(2).Close('}') gives {"a":1,"b":2}.
    FxJson& Key(const char* key) {
        Sep();
        m_text << '"' << key << "\":";
        m_first = true;
        m_afterKey = true;
        return *this;
    }
    // Nine significant digits are enough to tell any two floats apart, so 0.1f goes out as
    // 0.100000001 and reads back as the same float. The value has to be finite, since printf's inf
    // and nan are not JSON numbers.
    FxJson& Num(double value) {
        Sep();
        char buf[40];
        snprintf(buf, sizeof(buf), "%.9g", value);
        m_text << buf;
        return *this;
    }
    FxJson& Int(uint64_t value) {
        Sep();
        m_text << value;
        return *this;
    }
    // The text goes out without escaping, so it must hold no quotes, backslashes or control
    // characters.
    FxJson& Str(const char* value) {
        Sep();
        m_text << '"' << value << '"';
        return *this;
    }
    FxJson& Vec(const Coord3f& v) { return Open('[').Num(v.x).Num(v.y).Num(v.z).Close(']'); }
    FxJson& Pair(const float* v) { return Open('[').Num(v[0]).Num(v[1]).Close(']'); }
    FxJson& Matrix(const GrMatrix& m) {
        Open('[');
        for (const auto& row : m.m)
            for (float x : row)
                Num(x);
        return Close(']');
    }
    // Sep runs first because the bracket is itself a value of the enclosing list; m_first then
    // drops the comma before its first element.
    FxJson& Open(char c) {
        Sep();
        m_text << c;
        m_first = true;
        return *this;
    }
    // Clearing m_first gives the next sibling its comma even after an empty list:
    // Open('[').Close(']').Int(1) inside an array writes [],1.
    FxJson& Close(char c) {
        m_text << c;
        m_first = false;
        return *this;
    }
    std::string Text() const { return m_text.str(); }

private:
    // Has to run before each key, value or opening bracket. A pending key takes precedence over
    // m_first; either one suppresses a single comma.
    void Sep() {
        if (m_afterKey)
            m_afterKey = false;
        else if (!m_first)
            m_text << ',';
        m_first = false;
    }
    std::ostringstream m_text;
    bool m_first = true;
    bool m_afterKey = false;
};

// The numbers the effects' generator gives after IGrFxRandomSeed(seed).
inline std::vector<uint32_t> FxRandoms(uint32_t seed, size_t count) {
    RandGen gen;
    RandInit(&gen, seed);
    std::vector<uint32_t> out(count);
    // The mask leaves 15 bits, 0 to 32767; the model replays these numbers in this order.
    for (uint32_t& r : out)
        r = RandNext(&gen) & 0x7FFF;
    return out;
}

// 24 bytes without padding. The model's file is copied straight into it and FillBuffers writes it
// as raw memory, so the field order is a binary format.
struct FxVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

// lo and hi come from the model alone; FillOf leaves them zero.
struct FxBuffers {
    float lo[3] = {}, hi[3] = {};
    std::vector<FxVertex> vertices;
    std::vector<uint16_t> indices;
};

// Runs "grfxref.py command" on the JSON text.
inline FxBuffers RunFxOracle(const std::string& command, const std::string& json) {
    // A random name keeps tests running at the same time from sharing files.
    std::string base = testing::TempDir() + "/grfxref_" + std::to_string(std::random_device()());
    std::string in = base + ".json", out = base + ".out";
    // The temporary stream closes at the end of this statement, so the JSON is complete on disk
    // before the command starts.
    std::ofstream(in) << json;
    std::string line = std::string(TQ_GR_PYTHON) + " " + TQ_GR_FXREF + " " + command + " " + in + " " + out;
    int rc = std::system(line.c_str());
    EXPECT_EQ(rc, 0) << line << ": python3 with numpy is needed for this test";
    std::ifstream file(out, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    remove(in.c_str());
    remove(out.c_str());
    FxBuffers result;
    // The header is 32 bytes: lo in 12, hi in 12, then the vertex and index counts in 8. A command
    // that wrote no file ends here with 0 bytes.
    if (bytes.size() < 32) {
        ADD_FAILURE() << "the model wrote " << bytes.size() << " bytes";
        return result;
    }
    memcpy(result.lo, bytes.data(), 12);
    memcpy(result.hi, bytes.data() + 12, 12);
    uint32_t counts[2];
    memcpy(counts, bytes.data() + 24, 8);
    // Four vertices and six indices need 32 + 96 + 12 = 140 bytes. The exact match is what keeps
    // the copies below within the bytes read.
    size_t need = 32 + (size_t)counts[0] * sizeof(FxVertex) + (size_t)counts[1] * 2;
    if (bytes.size() != need) {
        ADD_FAILURE() << "the model wrote " << bytes.size() << " bytes, not " << need;
        return result;
    }
    result.vertices.resize(counts[0]);
    result.indices.resize(counts[1]);
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (counts[0])
        memcpy(result.vertices.data(), bytes.data() + 32, counts[0] * sizeof(FxVertex));
    if (counts[1])
        memcpy(result.indices.data(), bytes.data() + 32 + counts[0] * sizeof(FxVertex), counts[1] * 2);
    return result;
}

// What the effect writes for a draw: the counts it reports, then the fill.
inline FxBuffers FillOf(CIGrDynamicGeometry* effect, const GrMatrix& g0, const GrMatrix& view, uint32_t drawValue,
                        uint32_t* transformed = nullptr) {
    FxBuffers out;
    out.vertices.resize(effect->GetVertexCount());
    out.indices.resize(effect->GetIndexCount());
    // Starts at a value other than 0 or 1, so that a caller can see whether the effect wrote it.
    uint32_t flag = 7;
    effect->FillBuffers((uint32_t)out.vertices.size(), out.vertices.data(), effect->GetVertexFvf(),
                        (uint32_t)out.indices.size(), out.indices.data(), &g0, &view, &flag, drawValue);
    if (transformed)
        *transformed = flag;
    return out;
}

// Positions and texture coordinates within tol (absolute, or relative to
// the value's size), colours byte by byte within colorTol, indices exact.
inline void ExpectSameBuffers(const FxBuffers& got, const FxBuffers& want, float tol, int colorTol = 0) {
    ASSERT_EQ(got.vertices.size(), want.vertices.size());
    ASSERT_EQ(got.indices.size(), want.indices.size());
    EXPECT_EQ(got.indices, want.indices);
    // With tol 0.001 a wanted 200 allows 0.2, while a wanted 0.5 still allows 0.001. A NaN on
    // either side compares false and fails.
    auto near = [tol](float a, float b) { return std::fabs(a - b) <= tol * std::fmax(1.0f, std::fabs(b)); };
    for (size_t i = 0; i < got.vertices.size(); ++i) {
        const FxVertex &g = got.vertices[i], &w = want.vertices[i];
        EXPECT_TRUE(near(g.x, w.x) && near(g.y, w.y) && near(g.z, w.z))
            << "vertex " << i << ": (" << g.x << ", " << g.y << ", " << g.z << ") against (" << w.x << ", " << w.y
            << ", " << w.z << ")";
        EXPECT_TRUE(near(g.u, w.u) && near(g.v, w.v))
            << "vertex " << i << " uv (" << g.u << ", " << g.v << ") against (" << w.u << ", " << w.v << ")";
        for (int shift = 0; shift < 32; shift += 8) {
            int a = (int)((g.color >> shift) & 0xFF), b = (int)((w.color >> shift) & 0xFF);
            EXPECT_LE(std::abs(a - b), colorTol) << "vertex " << i << " colour " << std::hex << g.color
                                                 << " against " << w.color;
        }
        // One bad vertex is enough output. HasFailure also counts failures from earlier in the
        // test, in which case just the first vertex is compared.
        if (::testing::Test::HasFailure())
            return;
    }
}
