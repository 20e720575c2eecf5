/*
 * Passes a block of bytes to a Python script through temporary files and returns the bytes it
 * writes, as reference results for tests.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "engine/gr/tests/grtest.h"

std::vector<uint8_t> RunOracle(const std::string& command, const std::vector<uint8_t>& input) {
    std::string base = testing::TempDir() + "/grref_" + std::to_string(std::random_device()());
    std::string in = base + ".in", out = base + ".out";
    // The stream is a temporary, so the file is flushed and closed before the script starts.
    std::ofstream(in, std::ios::binary).write((const char*)input.data(), (std::streamsize)input.size());
    std::string line = std::string(TQ_GR_PYTHON) + " " + TQ_GR_REF + " " + command + " " + in + " " + out;
    int rc = std::system(line.c_str());
    EXPECT_EQ(rc, 0) << line << ": python3 with numpy is needed for this test";
    // After a failed run a missing output reads as empty.
    std::ifstream file(out, std::ios::binary);
    std::vector<uint8_t> result((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    remove(in.c_str());
    remove(out.c_str());
    return result;
}
