// What the material shader drawing tests share: bytes from the local
// world's material writer, and colours as the pixel shader interpreter
// takes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
