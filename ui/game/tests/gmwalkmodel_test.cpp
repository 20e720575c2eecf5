// The walking input against a model written apart from it
// (gmwalkmodel.py): for random keys, buttons, sticks, positions, views and
// clocks both give the same requests in the same order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ui/game/tests/gmwalkfake.h"

namespace {

using Lines = std::vector<std::string>;

struct Coord2 {
    float x, y;
};

// Both sides read the script as text, so what is rounded here is rounded alike for both: a
// position of 1.23456 reaches client and model as 1.235.
std::string Num(float v) {
    char text[32];
    snprintf(text, sizeof(text), "%.3f", (double)v);
    return text;
}

// One random script: mostly frames and movement keys, the rest of the
// events now and then.
Lines RandomScript(uint32_t seed) {
    // The generator is seeded from the argument alone, so within one build the seed printed in a
    // failure brings the same script back.
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return (uint32_t)(rng() % n); };
    // Draws one of 10001 evenly spaced values with both ends possible: real(-40, 40) with a draw
    // of 5000 gives 0.
    auto real = [&](float lo, float hi) { return lo + (hi - lo) * (float)(rng() % 10001) / 10000.0f; };
    const uint32_t actions[] = {173, 172, 145, 146, 162, 163, 183, 177, 175};
    Lines script;
    // One script in four starts its clock at most 2999 ms below the largest 32-bit value. Its
    // frames of 1 to 120 ms then usually carry the time past that end, where time differences have
    // to survive the wrap.
    if (pick(4) == 0)
        script.push_back("clock " + std::to_string(0xFFFFFFFFu - pick(3000)));
    if (pick(2))
        script.push_back("doubletap 1");
    float x = 0, y = 0;
    for (uint32_t i = 0; i < 300; ++i) {
        // The bounds below are running totals, so the gap between two neighbours is the chance in
        // percent: 35 for a frame, 50 - 35 = 15 for a key press, 63 - 50 = 13 for a release. A new
        // event must take its share from the others.
        const uint32_t kind = pick(100);
        if (kind < 35) {
            script.push_back("frame " + std::to_string(1 + pick(120)));
        } else if (kind < 50) {
            script.push_back("down " + std::to_string(actions[pick(9)]));
        } else if (kind < 63) {
            script.push_back("up " + std::to_string(actions[pick(9)]));
        } else if (kind < 70) {
            x += real(-40, 40);
            y += real(-40, 40);
            script.push_back("pos " + Num(x) + " " + Num(y));
        } else if (kind < 73) {
            // Only the ground part of the direction has length 1; the height is drawn apart from
            // it, so the whole vector is slightly longer.
            const float a = real(-3.14f, 3.14f);
            script.push_back("view " + Num(std::cos(a)) + " " + Num(std::sin(a)) + " " + Num(real(-0.5f, 0.5f)));
        } else if (kind < 76) {
            script.push_back("click " + Num(real(-1.2f, 1.2f)) + " " + Num(real(-1.2f, 1.2f)));
        } else if (kind < 79) {
            script.push_back("mouse " + Num(real(-1, 1)) + " " + Num(real(-1, 1)));
        } else if (kind < 82) {
            script.push_back("buttons " + std::to_string(pick(8)) + " " + std::to_string(pick(2)));
        } else if (kind < 84) {
            script.push_back("primaryup");
        } else if (kind < 85) {
            script.push_back("elsewhere");
        } else if (kind < 88) {
            // At rest, or leaning where no key walks (the model computes in
            // doubles: a stick along a key's direction would meet the key's
            // last request exactly there and not in the client's floats).
            const Coord2 sticks[] = {{0, 0}, {0, 0}, {0.37f, -0.81f}, {-0.81f, 0.37f}, {0.62f, 0.29f}, {-0.29f, -0.62f}};
            const Coord2& stick = sticks[pick(6)];
            script.push_back("steer " + Num(stick.x) + " " + Num(stick.y));
        } else if (kind < 90) {
            script.push_back(std::string(pick(2) ? "still " : "busy ") + std::to_string(pick(2)));
        } else if (kind < 91) {
            script.push_back("free " + std::to_string(pick(2)));
        } else if (kind < 94) {
            script.push_back("tap " + std::to_string(1 + pick(2)));
        } else if (kind < 95) {
            script.push_back("doubletap " + std::to_string(pick(2)));
        } else if (kind < 96) {
            script.push_back("stopkeys");
        } else if (kind < 97) {
            // A reset comes once in 400 events, so that most scripts keep long stretches of
            // unbroken state.
            script.push_back(pick(4) ? "stopauto" : "reset");
        } else {
            // The targets reach 1000 units past the map's edge at 5000 on each side.
            script.push_back("moveto " + Num(real(-6000, 6000)) + " " + Num(real(-6000, 6000)) + " " +
                             std::to_string(pick(2)));
        }
    }
    return script;
}

// The model's requests for each script, in one run.
std::vector<Lines> Model(const std::vector<Lines>& scripts) {
    // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/gmwalkmodel-XXXXXX";
    const int fd = mkstemp(path);
    // An ASSERT needs a function returning void. The empty result returned below fails the size
    // check in the test instead.
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return {};
    {
        std::string text;
        for (size_t i = 0; i < scripts.size(); ++i) {
            for (const std::string& line : scripts[i])
                text += line + "\n";
            // The mark stands between scripts only: 40 scripts carry 39 marks. The reader below
            // starts with one list and adds one per mark, which makes 40 again.
            if (i + 1 < scripts.size())
                text += "---\n";
        }
        // fdopen takes over the descriptor, so fclose closes both. It also flushes the text, which
        // has to be in the file before the shell opens it.
        FILE* f = fdopen(fd, "w");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    const std::string command =
        std::string(TQ_PYTHON) + " " + TQ_SOURCE_DIR + "/ui/game/tests/gmwalkmodel.py < " + path;
    std::vector<Lines> result(1);
    FILE* out = popen(command.c_str(), "r");
    EXPECT_NE(out, nullptr);
    if (out) {
        std::string text;
        char buffer[4096];
        size_t n;
        // Reads to the end before pclose, so the model never waits on a full pipe while this side
        // waits for it to exit.
        while ((n = fread(buffer, 1, sizeof(buffer), out)) > 0)
            text.append(buffer, n);
        EXPECT_EQ(pclose(out), 0) << command;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) {
            if (line == "---")
                result.emplace_back();
            else
                result.back().push_back(line);
        }
    }
    remove(path);
    return result;
}

// Word by word; numbers within 0.002 (the model computes in doubles).
bool Same(const std::string& a, const std::string& b) {
    std::istringstream sa(a), sb(b);
    std::string wa, wb;
    while (true) {
        // Both streams advance on every pass, with no short cut between them; otherwise a line
        // with an extra word at its end could pass for equal.
        const bool ha = (bool)(sa >> wa), hb = (bool)(sb >> wb);
        if (ha != hb)
            return false;
        if (!ha)
            return true;
        if (wa == wb)
            continue;
        char* ea = nullptr;
        char* eb = nullptr;
        const double da = strtod(wa.c_str(), &ea), db = strtod(wb.c_str(), &eb);
        // Text left after the number means the word is no number, and then differing words do not
        // match. The negated comparison also turns a NaN away. So 1.234 matches 1.235 but not
        // 1.237.
        if (*ea || *eb || !(std::fabs(da - db) <= 0.002))
            return false;
    }
}

TEST(GmWalkModel, RandomScriptsGiveTheModelsRequests) {
    std::vector<Lines> scripts;
    for (uint32_t seed = 1; seed <= 40; ++seed)
        scripts.push_back(RandomScript(seed));
    const std::vector<Lines> expected = Model(scripts);
    // The loop indexes expected by script, so a wrong count has to end the test here.
    ASSERT_EQ(expected.size(), scripts.size());
    size_t requests = 0;
    for (size_t i = 0; i < scripts.size(); ++i) {
        const Lines got = GmWalkRunScript(scripts[i]);
        requests += got.size();
        bool same = got.size() == expected[i].size();
        for (size_t j = 0; same && j < got.size(); ++j)
            same = Same(got[j], expected[i][j]);
        if (same)
            continue;
        // Every line is listed, differing ones marked with "!". Where one side has run out, an
        // empty string takes its place and counts as a difference.
        std::string diff;
        for (size_t j = 0; j < std::max(got.size(), expected[i].size()); ++j) {
            const std::string g = j < got.size() ? got[j] : "", e = j < expected[i].size() ? expected[i][j] : "";
            diff += (Same(g, e) ? "  " : "! ") + g + "  |  " + e + "\n";
        }
        std::string script;
        for (const std::string& line : scripts[i])
            script += line + "\n";
        ADD_FAILURE() << "seed " << i + 1 << ": client | model\n" << diff << "script:\n" << script;
        // One failing seed prints its whole script, so the rest are left out.
        break;
    }
    // The scripts reach the requests: a model that answers nothing proves
    // nothing.
    EXPECT_GT(requests, 40u * 20u);
}

}  // namespace
