// Keys pressed on a real X server (a private Xvfb) through XTest, with the
// United States, German and French layouts: the key codes follow the key's
// position, not its label.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/os/osinput.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"

namespace {

struct KeyCase {
    unsigned evdev;  // the kernel's key number; X adds 8
    uint32_t key;
};

// Expected codes written from the key table by hand (position -> US virtual
// key -> code), independently of the translation's own tables.
const KeyCase s_keys[] = {
    {1, 9},    {2, 49},   {3, 50},   {4, 51},   {5, 52},   {6, 53},   {7, 54},   {8, 55},   {9, 56},
    {10, 57},  {11, 48},  {12, 7},   {13, 8},   {14, 18},  {15, 22},  {16, 81},  {17, 87},  {18, 69},
    {19, 82},  {20, 84},  {21, 89},  {22, 85},  {23, 73},  {24, 79},  {25, 80},  {26, 10},  {27, 13},
    {28, 20},  {29, 1},   {30, 65},  {31, 83},  {32, 68},  {33, 70},  {34, 71},  {35, 72},  {36, 74},
    {37, 75},  {38, 76},  {39, 14},  {40, 3},   {41, 17},  {42, 2},   {43, 4},   {44, 90},  {45, 88},
    {46, 67},  {47, 86},  {48, 66},  {49, 78},  {50, 77},  {51, 6},   {52, 12},  {53, 15},  {54, 2},
    {55, 94},  {56, 0},   {57, 21},  {58, 5},   {59, 32},  {60, 33},  {61, 34},  {62, 35},  {63, 36},
    {64, 37},  {65, 38},  {66, 39},  {67, 40},  {68, 41},  {69, 11},  {71, 102}, {72, 103}, {73, 104},
    {74, 106}, {75, 99},  {76, 100}, {77, 101}, {78, 91},  {79, 96},  {80, 97},  {81, 98},  {82, 95},
    {83, 92},  {87, 42},  {88, 43},  {96, 105}, {97, 115}, {98, 93},  {99, 16},  {100, 114}, {102, 24},
    {103, 31}, {104, 27}, {105, 29}, {106, 30}, {107, 23}, {108, 28}, {109, 26}, {110, 25}, {111, 19},
};

bool Have(const char* tool) {
    std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class OsInputX11 : public ::testing::Test {
protected:
    PlatWindow* window = nullptr;

    void SetUp() override {
        if (!EnsureDisplay() || !PlatWindowAvailable() || !Have("xdotool") || !Have("setxkbmap"))
            GTEST_SKIP() << "no X display with xdotool and setxkbmap";
        OsInputReset();
        OsInputApiSet(PlatInputGetApi());
        window = PlatInputWindowCreate("Keys", 320, 200);
        ASSERT_NE(nullptr, window);
        std::string id = std::to_string(PlatWindowNativeId(window));
        ASSERT_TRUE(Shell("xdotool windowmap --sync " + id + " windowfocus --sync " + id));
        Drain(200);
    }
    void TearDown() override {
        if (window)
            PlatWindowDestroy(window);
        OsInputReset();
        OsInputApiSet(nullptr);
        Shell("setxkbmap us");
    }

    // Pumps and reads records until `want` key-down and character records
    // arrived or the time is up.
    std::vector<OsInputRecord> Collect(size_t want, int ms) {
        std::vector<OsInputRecord> out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < want && std::chrono::steady_clock::now() < end) {
            int quit;
            while (OsInputPump(&quit)) {
            }
            OsInputRecord r;
            while (OsInputNext(&r)) {
                if (r.type == OS_INPUT_KEY_DOWN || r.type == OS_INPUT_CHAR)
                    out.push_back(r);
            }
            OsInputQueueTrim(window);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return out;
    }
    void Drain(int ms) { Collect(1000000, ms); }
};

TEST_F(OsInputX11, EveryKeyGivesItsPositionInEachLayout) {
    std::string keys;
    // A number names a key by its X key code, but single digits are keysyms:
    // Escape (key code 9) goes by name.
    for (const KeyCase& k : s_keys)
        keys += k.evdev + 8 < 10 ? std::string(" Escape") : " " + std::to_string(k.evdev + 8);
    for (const char* layout : {"us", "de", "fr"}) {
        SCOPED_TRACE(layout);
        ASSERT_TRUE(Shell(std::string("setxkbmap ") + layout));
        Drain(100);
        ASSERT_TRUE(Shell("xdotool key --delay 2" + keys));
        std::vector<OsInputRecord> records = Collect(std::size(s_keys) + 200, 4000);
        std::vector<uint32_t> got;
        for (const OsInputRecord& r : records) {
            if (r.type == OS_INPUT_KEY_DOWN)
                got.push_back(r.a);
        }
        std::vector<uint32_t> expected;
        for (const KeyCase& k : s_keys)
            expected.push_back(k.key);
        EXPECT_EQ(expected, got);
        // Leave Caps Lock and Num Lock as they were.
        Shell("xdotool key 66 77");
        Drain(100);
    }
}

TEST_F(OsInputX11, AltEnterAndAltF4StayWithTheSystem) {
    ASSERT_TRUE(Shell("xdotool key --delay 2 alt+Return alt+F4 alt+a"));
    std::vector<OsInputRecord> records = Collect(5, 1500);
    std::vector<uint32_t> got;
    for (const OsInputRecord& r : records) {
        if (r.type == OS_INPUT_KEY_DOWN)
            got.push_back(r.a);
    }
    EXPECT_EQ((std::vector<uint32_t>{KEY_ALT, KEY_ALT, KEY_ALT, 65}), got);
}

TEST_F(OsInputX11, CharacterOutsideTheBasicPlaneGivesTwoRecords) {
    // xdotool lends a spare key code to each character and takes it back at
    // once: it runs beside the pump, so that the window system still knows
    // the key when the press is read.
    ASSERT_TRUE(Shell("(xdotool type --delay 300 'x\xE4\xB8\xAD\xF0\x9F\x98\x80' &)"));
    std::vector<OsInputRecord> records = Collect(4, 4000);
    std::vector<uint32_t> chars;
    for (const OsInputRecord& r : records) {
        if (r.type == OS_INPUT_CHAR)
            chars.push_back(r.a);
    }
    EXPECT_EQ((std::vector<uint32_t>{'x', 0x4E2D, 0xD83D, 0xDE00}), chars);
}

}  // namespace
