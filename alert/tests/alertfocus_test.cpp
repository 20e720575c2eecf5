// Focus, keys, hover and pressing of the dialogs, by input records handed to
// a dialog without a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alert/alertctl.h"
#include "alert/dndialog.h"
#include "alert/tests/alerttest.h"

namespace {

// These are the numbers an input record carries in its a field. They are not Windows virtual-key
// codes, which the input double's keyIsDown takes (0x10 for Shift), so the two must not be mixed.
constexpr uint32_t KEY_TAB = 22;
constexpr uint32_t KEY_DOWN = 28;
constexpr uint32_t KEY_LEFT = 29;
constexpr uint32_t KEY_UP = 31;

// Records what the dialog reports instead of acting on it. Commands are kept in order, so a test
// can tell a missing command from a doubled one.
class CommandDialog : public DnDialog {
public:
    void Command(uint32_t code) override { commands.push_back(code); }
    void DeviceArrival() override { ++arrivals; }
    std::vector<uint32_t> commands;
    int arrivals = 0;
};

// A label, two buttons (the second the default), a label that takes the
// focus, a command text.
struct Fixture : testing::Test {
    // The order of the list is the tab order: one, two, note, three. The members are assigned
    // inside the argument list, and the closing nullptr ends it, so a new control goes before that
    // nullptr.
    void SetUp() override {
        TestInputInstall();
        note = nullptr;
        AlertDialogAddControls(&dialog, new AlertLabel("title", 0, {0, 0, 100, 10}, 0xFF000000, 0),
                               one = new DnButton("One", 11, 0, {0, 20, 40, 40}, 0xFF808080, 0xFF000000),
                               two = new DnButton("Two", 12, ALERT_CTL_DEFAULT, {50, 20, 90, 40}, 0xFF808080,
                                                  0xFF000000),
                               note = new AlertLabel("note", 0, {0, 50, 100, 60}, 0xFF000000, 0),
                               three = new DnCommand("Three", 13, 0, {0, 70, 100, 90}, 0xFF464646, 0xFFE0E0E0, 128),
                               nullptr);
        // Makes the label a tab stop that is not a button, which the tests need to see where Enter
        // and the default look go when no button has the focus.
        note->m_flags |= ALERT_CTL_TABSTOP;
    }
    void TearDown() override { TestInputRemove(); }

    // Reads the flags of every control instead of stopping at the first hit, so a focus that was
    // set without clearing the old one fails the test. Returns null when nothing is focused.
    AlertControl* Focused() {
        AlertControl* found = nullptr;
        for (uint32_t i = 0; i < dialog.ControlCount(); ++i) {
            if (dialog.Control(i)->m_flags & ALERT_CTL_FOCUSED) {
                EXPECT_EQ(found, nullptr) << "two controls focused";
                found = dialog.Control(i);
            }
        }
        return found;
    }
    AlertControl* DefaultLook() {
        for (uint32_t i = 0; i < dialog.ControlCount(); ++i) {
            if (dialog.Control(i)->m_flags & ALERT_CTL_DEFAULT_LOOK)
                return dialog.Control(i);
        }
        return nullptr;
    }
    // Hands over one record only. A full key press takes two calls, down and then up, because the
    // tests check the state in between.
    void Key(uint32_t type, uint32_t key) {
        OsInputRecord r = KeyRecord(type, key);
        dialog.Input(&r);
    }
    void Mouse(uint32_t type, int x, int y) {
        OsInputRecord r = MouseRecord(type, x, y);
        dialog.Input(&r);
    }

    CommandDialog dialog;
    AlertControl* one = nullptr;
    AlertControl* two = nullptr;
    AlertControl* three = nullptr;
    AlertControl* note = nullptr;
};

TEST_F(Fixture, TheFirstTabStopStartsWithTheFocusAndButtonsCarryTheDefaultLook) {
    EXPECT_EQ(Focused(), one);
    EXPECT_EQ(DefaultLook(), one);
    EXPECT_TRUE(two->m_flags & ALERT_CTL_DEFAULT);
    // Only the low five bits are compared. At this moment the control also has the focus and the
    // default look, so the equality holds only while those state flags lie outside the mask 0x1F.
    EXPECT_EQ(one->m_flags & 0x1F, ALERT_CTL_BUTTON | ALERT_CTL_TABSTOP);
    EXPECT_EQ(three->m_flags & 0x1F, ALERT_CTL_BUTTON | ALERT_CTL_HOVERABLE | ALERT_CTL_TABSTOP);
}

// The steps run on one dialog, each starting from the focus the step before left. On the label (4)
// the look goes to two, the control made with ALERT_CTL_DEFAULT; on a button it follows the focus.
// Left and Up walk backwards, Down and Right forwards, with the same wrap as Tab: Left from one
// lands on three.
TEST_F(Fixture, TabAndShiftTabWalkTheTabStopsAndWrap) {
    struct Step {
        uint32_t key;
        bool shift;
        int focus;  // 1 one, 2 two, 3 three, 4 the label
        int look;   // who has the default look
    } steps[] = {
        {KEY_TAB, false, 2, 2}, {KEY_TAB, false, 4, 2}, {KEY_TAB, false, 3, 3},
        {KEY_TAB, false, 1, 1},                                                  // wraps to the first
        {KEY_TAB, true, 3, 3},                                                   // wraps to the last
        {KEY_TAB, true, 4, 2},  {KEY_TAB, true, 2, 2},  {KEY_TAB, true, 1, 1},
        {KEY_LEFT, false, 3, 3}, {KEY_UP, false, 4, 2}, {KEY_DOWN, false, 3, 3}, {KEY_RIGHT, false, 1, 1},
    };
    // Indexed by the numbers of the table, so slot 0 is a filler and the label comes last,
    // although it stands before three in the tab order.
    AlertControl* controls[] = {nullptr, one, two, three, note};
    int n = 0;
    for (const Step& s : steps) {
        // The key record has no field set for Shift, so the state must be in place before the key
        // is handed over.
        TestSetShift(s.shift);
        Key(OS_INPUT_KEY_DOWN, s.key);
        EXPECT_EQ(Focused(), controls[s.focus]) << "step " << n;
        EXPECT_EQ(DefaultLook(), controls[s.look]) << "step " << n;
        ++n;
    }
    EXPECT_TRUE(dialog.commands.empty());
}

TEST_F(Fixture, EnterAndSpacePressOnKeyDownAndActivateOnKeyUp) {
    struct Case {
        const char* name;
        int tabs;  // from the first tab stop
        uint32_t key;
        std::vector<uint32_t> commands;
    } cases[] = {
        {"enter on a focused button", 0, KEY_ENTER, {11}},
        {"space on a focused button", 1, KEY_SPACE, {12}},
        {"enter on a label presses the button with the default look", 2, KEY_ENTER, {12}},
        {"space on a label presses nothing", 2, KEY_SPACE, {}},
        {"enter on a command text", 3, KEY_ENTER, {13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.commands.clear();
        TestSetShift(false);
        // The cases share one dialog and the focus stays where the last case left it. The loop
        // below tabs on until the wrap brings it back to one, so that c.tabs counts from a known
        // place.
        dialog.FocusNext(true, false);  // past the last (or any) to start again
        while (Focused() != one)
            Key(OS_INPUT_KEY_DOWN, KEY_TAB);
        for (int i = 0; i < c.tabs; ++i)
            Key(OS_INPUT_KEY_DOWN, KEY_TAB);
        Key(OS_INPUT_KEY_DOWN, c.key);
        EXPECT_TRUE(dialog.commands.empty()) << "nothing before the key is let go";
        // While a control is pressed, Tab does not move the focus.
        AlertControl* before = Focused();
        Key(OS_INPUT_KEY_DOWN, KEY_TAB);
        // Space on the label presses nothing, so there the Tab above does move the focus, from
        // note to three. The key-up that follows must still give no command, as three was never
        // pressed.
        if (!c.commands.empty()) {
            EXPECT_EQ(Focused(), before);
        }
        Key(OS_INPUT_KEY_UP, c.key);
        EXPECT_EQ(dialog.commands, c.commands);
        for (uint32_t i = 0; i < dialog.ControlCount(); ++i)
            EXPECT_FALSE(dialog.Control(i)->m_flags & ALERT_CTL_PRESSED);
    }
}

// A command needs both the press and the release on the same control. The points follow the
// fixture's rectangles: (10,30) is in one, (60,30) in two, (10,5) in the title, and (10,95) is
// below everything. The last case moves 80 pixels but stays within three, so it counts.
TEST_F(Fixture, AMouseReleaseActivatesOnlyThePressedControlUnderIt) {
    struct Case {
        const char* name;
        int downX, downY, upX, upY;
        std::vector<uint32_t> commands;
    } cases[] = {
        {"press and release on a button", 10, 30, 12, 32, {11}},
        {"released outside it", 10, 30, 10, 95, {}},
        {"released on another button", 10, 30, 60, 30, {}},
        {"pressed on a label, released on a button", 10, 5, 10, 30, {}},
        {"the command text", 10, 80, 90, 80, {13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.commands.clear();
        Mouse(OS_INPUT_MOUSE_DOWN, c.downX, c.downY);
        Mouse(OS_INPUT_MOUSE_UP, c.upX, c.upY);
        EXPECT_EQ(dialog.commands, c.commands);
        // The pressed mark must go on each release, also on one that gives no command, or the next
        // case would start with a control still held.
        for (uint32_t i = 0; i < dialog.ControlCount(); ++i)
            EXPECT_FALSE(dialog.Control(i)->m_flags & ALERT_CTL_PRESSED);
    }
}

// The panel spans both buttons' rectangles and is added last, which puts it on top. The mouse must
// stop at it, even though it gives no command itself.
TEST_F(Fixture, TheTopmostControlUnderTheCursorIsPressed) {
    // A panel added over the buttons hides them from the mouse.
    dialog.AddControl(new AlertPanel({0, 20, 100, 40}, 0x80FFFFFF));
    Mouse(OS_INPUT_MOUSE_DOWN, 10, 30);
    EXPECT_FALSE(one->m_flags & ALERT_CTL_PRESSED);
    Mouse(OS_INPUT_MOUSE_UP, 10, 30);
    EXPECT_TRUE(dialog.commands.empty());
}

TEST_F(Fixture, HoverMarksHoverableControlsAndItsTimerMovesTheFocus) {
    // The point lies in three. Hovering alone leaves the focus on one; it takes the timer record
    // to move it.
    Mouse(OS_INPUT_MOUSE_MOVE, 10, 80);
    EXPECT_TRUE(three->m_flags & ALERT_CTL_HOVER);
    EXPECT_EQ(Focused(), one);
    // Buttons other than command texts are not hoverable.
    Mouse(OS_INPUT_MOUSE_MOVE, 60, 30);
    EXPECT_FALSE(three->m_flags & ALERT_CTL_HOVER);
    EXPECT_FALSE(two->m_flags & ALERT_CTL_HOVER);
    // The same record is sent twice, first with nothing hovered and then over three, so the
    // difference in focus comes from the hover mark alone.
    OsInputRecord timer = KeyRecord(OS_INPUT_TIMER, 1);
    dialog.Input(&timer);
    EXPECT_EQ(Focused(), one) << "nothing hovered";
    Mouse(OS_INPUT_MOUSE_MOVE, 50, 85);
    dialog.Input(&timer);
    EXPECT_EQ(Focused(), three);
    EXPECT_EQ(DefaultLook(), three) << "a command text is a button";
}

TEST_F(Fixture, ADeviceArrivalReachesTheDownloadDialog) {
    // 0x8000 is the event code Windows gives for a device arrival.
    OsInputRecord r = KeyRecord(OS_INPUT_DEVICE_CHANGE, 0x8000);
    dialog.Input(&r);
    EXPECT_EQ(dialog.arrivals, 1);
}

TEST_F(Fixture, ControlDataIsReplacedByCode) {
    // Controls are found by their command code, not by position: 13 is three and 12 is two.
    dialog.SetControlText(13, "Another");
    EXPECT_STREQ(three->Text(), "Another");
    dialog.SetControlValue(12, 77);
    EXPECT_EQ(two->Value(), 77u);
    EXPECT_TRUE(dialog.IsDirty());
}

using AlertDeathTest = Fixture;

TEST_F(AlertDeathTest, AMissingCodeOrAnEmptyPatternIsFatal) {
    // No control has the code 99. The statement dies in a child process, and the second argument
    // is a pattern its error output must match, so rewording those messages breaks this test.
    EXPECT_DEATH(dialog.SetControlText(99, "x"), "control");
    // C++ has no arrays of length zero, so the array has one element and the count passed is 0.
    const uint32_t none[1] = {0};
    EXPECT_DEATH(DnPattern({0, 0, 1, 1}, none, 0), "patternCount");
}

// Uses no fixture and so no input double, which is why the focus is moved by a direct call and not
// by a Tab record.
TEST(AlertDialog, WithoutTabStopsNothingIsFocusedAndTheDefaultButtonKeepsItsLook) {
    DnDialog dialog;
    auto* button = new DnButton("OK", 1, ALERT_CTL_DEFAULT, {0, 0, 10, 10}, 0xFF808080, 0xFF000000);
    // The button's constructor sets the tab stop itself, so it is cleared here, before the control
    // is added and could be given the starting focus.
    button->m_flags &= ~ALERT_CTL_TABSTOP;
    AlertDialogAddControls(&dialog, new AlertLabel("x", 0, {0, 0, 10, 10}, 0, 0), button, nullptr);
    EXPECT_FALSE(button->m_flags & ALERT_CTL_FOCUSED);
    EXPECT_TRUE(button->m_flags & ALERT_CTL_DEFAULT_LOOK);
    AlertDialogFocusNext(&dialog, true, true);
    EXPECT_FALSE(button->m_flags & ALERT_CTL_FOCUSED);
}

}  // namespace
