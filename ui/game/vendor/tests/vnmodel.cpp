/*
 * Hands the case lines to the Python model as its standard input, by way of a temporary file, and
 * splits what it prints into lines for the caller to compare.
 */
#include "ui/game/vendor/tests/vnmodel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

std::vector<std::string> VnRunModel(const std::vector<std::string>& cases) {
    char path[] = "/tmp/vnmodelXXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return {};
    std::string text;
    for (const std::string& line : cases)
        text += line + "\n";
    FILE* f = fdopen(fd, "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    const std::string command =
        std::string(TQ_PYTHON) + " " + TQ_SOURCE_DIR + "/ui/game/vendor/tests/vnmodel.py < " + path;
    std::vector<std::string> lines;
    FILE* out = popen(command.c_str(), "r");
    EXPECT_NE(out, nullptr);
    if (out) {
        std::string answer;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), out)) > 0)
            answer.append(buffer, n);
        // The output has been read to its end by now. Waiting in pclose any earlier could hang,
        // with the model blocked on a full pipe.
        EXPECT_EQ(pclose(out), 0) << command;
        std::istringstream stream(answer);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
    }
    remove(path);
    return lines;
}
