/*
 * Feeds hand-built SDL events to PlatInputTranslateEvent and checks the window messages that come
 * back for text, keys, mouse, window changes and controller sticks. Small builders zero an event
 * and fill in the fields a case needs; Translate passes it on, and the tests take message, wParam
 * and lParam apart. The translator remembers held buttons, stick positions and the controller in
 * use from one call to the next, so the order of events within a test matters. A separate test
 * walks PlatInputScanCode over SDL's scan codes.
 */
#include "platform/window/platinput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One event may give no message, one or several, so the result is cut to the count returned. That
// count must not pass 32, or the copy would read beyond the array.
std::vector<PlatWndMsg> Translate(const SDL_Event& e) {
    PlatWndMsg out[32];
    unsigned n = PlatInputTranslateEvent(&e, out, 32);
    return std::vector<PlatWndMsg>(out, out + n);
}

SDL_Event Text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event starts zeroed and the last byte is never written, so even text too long for the
    // field stays terminated.
    strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
    return e;
}

// A character beyond U+FFFF takes two messages: U+1F600 less 0x10000 is 0xF600, whose upper ten
// bits give 0xD83D and lower ten 0xDE00. U+10FFFF is the last code point and so the upper limit of
// both halves.
TEST(PlatInput, TextGivesOneCharacterMessagePerUtf16Unit) {
    struct Case {
        const char* utf8;
        std::vector<uint64_t> units;
    } cases[] = {
        {"a", {'a'}},
        {"\xC3\xA9\xE4\xB8\xAD", {0xE9, 0x4E2D}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"\xFFz\xC3", {'z'}},  // stray and cut-off bytes are skipped
    };
    for (const Case& c : cases) {
        std::vector<PlatWndMsg> msgs = Translate(Text(c.utf8));
        std::vector<uint64_t> units;
        for (const PlatWndMsg& m : msgs) {
            EXPECT_EQ(0x0102u, m.message);
            units.push_back(m.wParam);
        }
        EXPECT_EQ(c.units, units) << c.utf8;
    }
}

// A key-up leaves repeat at 0; the tests set it to 1 for a key-down that comes again while the key
// is held.
SDL_Event Key(Uint32 type, SDL_Scancode scancode, Uint16 mod, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

// Up and keypad 8 share scan code 0x48 and differ just in the extended flag. Alt turns 0x100 into
// 0x104 and 0x101 into 0x105, but Alt with Ctrl stays 0x100. The previous flag is set on a repeat
// and on a release, since the key was already down.
TEST(PlatInput, KeysCarryScanCodesAndTheirFlags) {
    struct Case {
        SDL_Event event;
        uint32_t message;
        uint64_t wParam;
        uint32_t scan;
        bool extended, previous;
    } cases[] = {
        {Key(SDL_KEYDOWN, SDL_SCANCODE_Q, 0), 0x100, 0, 0x10, false, false},
        {Key(SDL_KEYDOWN, SDL_SCANCODE_Q, 0, 1), 0x100, 0, 0x10, false, true},
        {Key(SDL_KEYUP, SDL_SCANCODE_Q, 0), 0x101, 0, 0x10, false, true},
        {Key(SDL_KEYDOWN, SDL_SCANCODE_UP, 0), 0x100, 0, 0x48, true, false},
        {Key(SDL_KEYDOWN, SDL_SCANCODE_KP_8, 0), 0x100, 0, 0x48, false, false},
        {Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT), 0x104, 0, 0x1C, false, false},
        {Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT | KMOD_LCTRL), 0x100, 0, 0x1C, false, false},
        {Key(SDL_KEYDOWN, SDL_SCANCODE_LALT, 0), 0x104, 0, 0x38, false, false},
        {Key(SDL_KEYUP, SDL_SCANCODE_F4, KMOD_RALT), 0x105, 0, 0x3E, false, true},
        {Key(SDL_KEYDOWN, SDL_SCANCODE_PRINTSCREEN, 0), 0x100, 0x2C, 0x37, true, false},
        {Key(SDL_KEYDOWN, SDL_SCANCODE_NUMLOCKCLEAR, 0), 0x100, 0, 0x45, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event.key.keysym.scancode);
        std::vector<PlatWndMsg> msgs = Translate(c.event);
        // Stops here on a wrong count, since the checks below read the first message.
        ASSERT_EQ(1u, msgs.size());
        EXPECT_EQ(c.message, msgs[0].message);
        EXPECT_EQ(c.wParam, msgs[0].wParam);
        // lParam holds the scan code in bits 16 to 23, the extended flag in bit 24 and the key's
        // previous state in bit 30.
        EXPECT_EQ(c.scan, (uint32_t)(msgs[0].lParam >> 16) & 0xFF);
        EXPECT_EQ(c.extended, (msgs[0].lParam >> 24 & 1) != 0);
        EXPECT_EQ(c.previous, (msgs[0].lParam >> 30 & 1) != 0);
    }
}

// The steps share the translator's state: the button pressed first is never released, and the
// focus loss that follows depends on it.
TEST(PlatInput, ButtonsWheelAndWindowEvents) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_X2;
    e.button.clicks = 2;
    e.button.x = -5;
    e.button.y = 40;
    std::vector<PlatWndMsg> msgs = Translate(e);
    ASSERT_EQ(1u, msgs.size());
    EXPECT_EQ(0x020Du, msgs[0].message);
    // The high word of wParam tells which extra button it was, 2 for X2.
    EXPECT_EQ(2u, msgs[0].wParam >> 16);
    // Coordinates are signed 16-bit halves of lParam, x low and y high. Without the cast, -5 would
    // read as 65531.
    EXPECT_EQ((int16_t)-5, (int16_t)(msgs[0].lParam & 0xFFFF));
    EXPECT_EQ(40, (int16_t)(msgs[0].lParam >> 16));

    // Focus lost with a button held: the capture goes first.
    SDL_Event w{};
    w.type = SDL_WINDOWEVENT;
    w.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    msgs = Translate(w);
    std::vector<uint32_t> ids;
    for (const PlatWndMsg& m : msgs)
        ids.push_back(m.message);
    EXPECT_EQ((std::vector<uint32_t>{0x215, 0x6, 0x8, 0x1C}), ids);
    // The first loss already gave up the capture, so the same event now yields three messages,
    // without 0x215.
    msgs = Translate(w);
    EXPECT_EQ(3u, msgs.size());

    w.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    w.window.data1 = 1280;
    w.window.data2 = 720;
    msgs = Translate(w);
    ASSERT_EQ(1u, msgs.size());
    EXPECT_EQ(0x5u, msgs[0].message);
    // Width goes in the low word and height in the high one; the shift binds before the or, giving
    // 0x02D00500.
    EXPECT_EQ((1280 | 720 << 16), msgs[0].lParam);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    msgs = Translate(wheel);
    ASSERT_EQ(1u, msgs.size());
    EXPECT_EQ(0x20Au, msgs[0].message);
    // A wheel step counts 120, so -2 becomes -240 in the high word of wParam. A flipped direction
    // turns the sign round.
    EXPECT_EQ(-240, (int16_t)(msgs[0].wParam >> 16));
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    msgs = Translate(wheel);
    EXPECT_EQ(240, (int16_t)(msgs[0].wParam >> 16));
}

TEST(PlatInput, EveryScanCodeHasOnePosition) {
    // Indexed by scan code, with -1 for a position no key has claimed yet. Extended keys lie 0x100
    // higher, as right Ctrl at 0x11D, hence the 0x200 entries.
    std::vector<int> seen(0x200, -1);
    for (int sdl = 0; sdl < SDL_NUM_SCANCODES; ++sdl) {
        uint32_t scan = PlatInputScanCode(sdl);
        // Zero means the key has no position. SDL_SCANCODE_NONUSHASH is left out, so it may share
        // a position with another key.
        if (!scan || sdl == SDL_SCANCODE_NONUSHASH)
            continue;
        EXPECT_EQ(-1, seen[scan]) << "scan 0x" << std::hex << scan << " twice";
        seen[scan] = sdl;
    }
    EXPECT_EQ(SDL_SCANCODE_A, seen[0x1E]);
    EXPECT_EQ(SDL_SCANCODE_RCTRL, seen[0x11D]);
}

}  // namespace

SDL_Event Axis(SDL_JoystickID which, SDL_GameControllerAxis axis, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = (Uint8)axis;
    e.caxis.value = value;
    return e;
}

SDL_Event FocusLost() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    return e;
}

// SDL names a removed controller by its instance id, the same number its axis events carry, so the
// two can be matched.
SDL_Event Removed(SDL_JoystickID which) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERDEVICEREMOVED;
    e.cdevice.type = SDL_CONTROLLERDEVICEREMOVED;
    e.cdevice.which = which;
    return e;
}

// A stick message taken apart: which stick, then its signed position. The defaulted comparison
// lets whole vectors be checked at once, order included.
struct Stick {
    uint64_t stick;
    int x, y;
    bool operator==(const Stick&) const = default;
};

// The stick messages among the window's.
std::vector<Stick> Sticks(const std::vector<PlatWndMsg>& msgs) {
    std::vector<Stick> out;
    for (const PlatWndMsg& m : msgs) {
        // Other messages are dropped, so an event such as a focus loss can give window messages
        // and still count as no stick report.
        if (m.message == PLAT_MSG_ANALOG)
            out.push_back({m.wParam, (int16_t)(m.lParam & 0xFFFF), (int16_t)((m.lParam >> 16) & 0xFFFF)});
    }
    return out;
}

// GoogleTest finds this through the type of its argument, so it has to stay in the same namespace
// as Stick.
void PrintTo(const Stick& s, std::ostream* os) {
    *os << "{" << s.stick << ", " << s.x << ", " << s.y << "}";
}

// Each case runs on from the state the one before left.
TEST(PlatInput, ControllerSticksReportDeadZonedPositionsAndRestWhenRemoved) {
    // The dead zone is 8192 and the rest is stretched to full range: 10650 is 2458 past it, and
    // 2458 / 24575 * 32767 gives 3277. With both axes at 20480 the length is 28963, which scales
    // to 27695, or 19583 an axis. A full corner is held to length 32767, so 23170 each. SDL's y
    // grows downwards and comes out negated.
    struct Case {
        const char* what;
        SDL_Event event;
        // On a takeover, the old controller's held sticks are rested first, except the one the new
        // event reports anyway. Thus when 9 takes over from 10 with its camera stick, just the
        // move stick gets a rest message.
        std::vector<Stick> sticks;
    } cases[] = {
        {"inside the dead zone", Axis(7, SDL_CONTROLLER_AXIS_LEFTX, 8000), {{PLAT_STICK_MOVE, 0, 0}}},
        {"just past it", Axis(7, SDL_CONTROLLER_AXIS_LEFTX, 8192 + 2458), {{PLAT_STICK_MOVE, 3277, 0}}},
        {"full tilt right", Axis(7, SDL_CONTROLLER_AXIS_LEFTX, 32767), {{PLAT_STICK_MOVE, 32767, 0}}},
        {"full tilt left", Axis(7, SDL_CONTROLLER_AXIS_LEFTX, -32768), {{PLAT_STICK_MOVE, -32767, 0}}},
        {"pushed away is +y", Axis(7, SDL_CONTROLLER_AXIS_LEFTX, 0), {{PLAT_STICK_MOVE, 0, 0}}},
        {"", Axis(7, SDL_CONTROLLER_AXIS_LEFTY, -32767), {{PLAT_STICK_MOVE, 0, 32767}}},
        {"a corner stays within full tilt", Axis(7, SDL_CONTROLLER_AXIS_LEFTX, 32767),
         {{PLAT_STICK_MOVE, 23170, 23170}}},
        {"the camera stick is the second", Axis(7, SDL_CONTROLLER_AXIS_RIGHTY, 32767),
         {{PLAT_STICK_CAMERA, 0, -32767}}},
        // Half way from the dead zone to the rim, then the same on both axes: the
        // length is scaled, not each axis.
        {"", Axis(7, SDL_CONTROLLER_AXIS_RIGHTY, 20480), {{PLAT_STICK_CAMERA, 0, -16384}}},
        {"", Axis(7, SDL_CONTROLLER_AXIS_RIGHTX, -20480), {{PLAT_STICK_CAMERA, -19583, -19583}}},
        {"triggers are not sticks", Axis(7, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767), {}},
        {"another's noise in the dead zone leaves the held sticks be", Axis(8, SDL_CONTROLLER_AXIS_LEFTX, 4000), {}},
        {"another controller's removal changes nothing", Removed(8), {}},
        {"removal rests both sticks", Removed(7), {{PLAT_STICK_MOVE, 0, 0}, {PLAT_STICK_CAMERA, 0, 0}}},
        {"a second controller starts from rest", Axis(9, SDL_CONTROLLER_AXIS_LEFTY, 32767),
         {{PLAT_STICK_MOVE, 0, -32767}}},
        {"", Axis(9, SDL_CONTROLLER_AXIS_RIGHTX, 32767), {{PLAT_STICK_CAMERA, 32767, 0}}},
        {"and is rested when it goes", Removed(9), {{PLAT_STICK_MOVE, 0, 0}, {PLAT_STICK_CAMERA, 0, 0}}},
        {"", Axis(9, SDL_CONTROLLER_AXIS_RIGHTX, 32767), {{PLAT_STICK_CAMERA, 32767, 0}}},
        {"one taking over lets the other's held stick go", Axis(10, SDL_CONTROLLER_AXIS_LEFTX, 32767),
         {{PLAT_STICK_CAMERA, 0, 0}, {PLAT_STICK_MOVE, 32767, 0}}},
        {"", Axis(10, SDL_CONTROLLER_AXIS_RIGHTY, 32767), {{PLAT_STICK_CAMERA, 0, -32767}}},
        {"and lets its own go when it is taken over", Axis(9, SDL_CONTROLLER_AXIS_RIGHTY, -32767),
         {{PLAT_STICK_MOVE, 0, 0}, {PLAT_STICK_CAMERA, 0, 32767}}},
        {"", Axis(9, SDL_CONTROLLER_AXIS_LEFTY, -32767), {{PLAT_STICK_MOVE, 0, 32767}}},
        {"the focus lost reports no stick", FocusLost(), {}},
        {"but each axis starts from rest after it", Axis(9, SDL_CONTROLLER_AXIS_LEFTX, 32767),
         {{PLAT_STICK_MOVE, 32767, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.sticks, Sticks(Translate(c.event))) << c.what;
}
