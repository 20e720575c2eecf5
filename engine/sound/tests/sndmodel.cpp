/*
 * Runs the Python sound model as a separate process: the input goes to a temporary file that the
 * shell feeds to it, and its output comes back as lines without their line ends.
 */
#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "engine/sound/tests/sndtest.h"

std::vector<std::string> RunModel(const std::string& args, const std::string& input) {
    // One file per process and call: ctest runs the cases side by side.
    static int s_calls;
    std::string inPath = ::testing::TempDir() + "sndmodel_" + std::to_string(getpid()) + "_" +
                         std::to_string(++s_calls) + ".txt";
    {
        std::ofstream in(inPath, std::ios::binary);
        in << input;
    }
    std::string command = std::string("/usr/bin/python3 ") + TQ_SOUND_MODEL + " " + args + " < " + inPath;
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    // The empty result fails the caller's size check.
    if (!pipe)
        return lines;
    char line[4096];
    while (fgets(line, sizeof(line), pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines.push_back(text);
    }
    // Waits for the model to exit, so its input file can go afterwards.
    EXPECT_EQ(pclose(pipe), 0) << command;
    std::remove(inPath.c_str());
    return lines;
}
