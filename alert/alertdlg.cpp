/*
 * Runs a dialog as a list of controls whose flags hold focus, hover, press and default look. Input
 * passes each window record to a handler, which changes flags and sets m_dirty; a press only marks
 * a control, and its release sends the control's code to Command. Idle turns m_dirty into one
 * redraw request, and Paint draws the controls in the order added. The dialog owns its controls
 * and its window, and Destroy, which the destructor also calls, releases both.
 */
#include "alert/alertdlg.h"

#include <cstdarg>
#include <cstring>

#include "base/os/osinput.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/strconv.h"

namespace {

constexpr int FONT_HEIGHTS[3] = {15, 18, 22};
constexpr uint32_t KEY_ESCAPE = 9;
constexpr uint32_t KEY_TAB = 22;
constexpr uint32_t KEY_DOWN = 28;
constexpr uint32_t KEY_LEFT = 29;
constexpr uint32_t KEY_UP = 31;

}  // namespace

// ---------------------------------------------------------------------------
// Controls

AlertControl::AlertControl(uint32_t flags, uint32_t code, const OsRect& rect, uint32_t color1, uint32_t color2,
                           uint32_t format)
    : m_flags(flags),
      m_code(code),
      m_rect(rect),
      m_width(rect.right - rect.left),
      m_height(rect.bottom - rect.top),
      m_color1(color1),
      m_color2(color2),
      m_format(format) {}

// Replaces the earlier contents. The dialog's m_dirty is not touched, so a new value alone does
// not cause a redraw.
void AlertControl::SetData(const void* data, uint32_t bytes) {
    ASSERT(data || !bytes);
    m_data.Assign(static_cast<const uint8_t*>(data), bytes);
}

void AlertControl::SetText(const char* text) {
    if (!text)
        text = "";
    // The terminator is stored too, because Text looks for it.
    SetData(text, (uint32_t)strlen(text) + 1);
}

const char* AlertControl::Text() const {
    // Data that does not end in a zero byte, such as a number set through SetData, reads as empty
    // text instead of running past its end.
    if (!m_data.Count() || m_data[m_data.Count() - 1])
        return "";
    return reinterpret_cast<const char*>(m_data.Ptr());
}

uint32_t AlertControl::Value() const {
    uint32_t value = 0;
    // With fewer than four bytes the rest of the value stays zero.
    memcpy(&value, m_data.Ptr(), m_data.Count() < 4 ? m_data.Count() : 4);
    return value;
}

// Left and top belong to the control, right and bottom do not, so neighbours that share an edge
// never both match.
bool AlertControl::Contains(int x, int y) const {
    return x >= m_rect.left && x < m_rect.right && y >= m_rect.top && y < m_rect.bottom;
}

// ---------------------------------------------------------------------------
// The dialog

AlertDialog::AlertDialog() = default;

AlertDialog::~AlertDialog() {
    Destroy();
}

void AlertDialog::Create(const char* title, unsigned width, unsigned height, bool closeBox) {
    ASSERT(!m_window);
    // Both sides are rounded up to a multiple of 4: 601 becomes 604, 600 stays.
    m_width = (width + 3) & ~3u;
    m_height = (height + 3) & ~3u;
    char16_t wide[256];
    Utf8Decode(wide, title ? title : "", 256);
    m_window = OsWindowCreate(this, wide, m_width, m_height, closeBox);
    // m_everShown stays false here, so WasClosed does not take a window that never opened for one
    // the user closed.
    if (!m_window)
        return;
    m_everShown = true;
    // Each height has three slots, at size x 3 plus the variant: slot 7 is the font of height 22
    // with the first switch on.
    for (unsigned size = 0; size < 3; ++size) {
        m_fonts[size * 3 + 0] = OsWindowAddFont(m_window, FONT_HEIGHTS[size], false, false);
        m_fonts[size * 3 + 1] = OsWindowAddFont(m_window, FONT_HEIGHTS[size], true, false);
        m_fonts[size * 3 + 2] = OsWindowAddFont(m_window, FONT_HEIGHTS[size], false, true);
    }
    OsWindowCenter(m_window);
    m_dirty = true;
}

void AlertDialog::Destroy() {
    RemoveControls();
    if (m_window) {
        OsWindowDestroy(m_window);
        // Cleared so that a second Destroy, as from the destructor, and the later null tests find
        // no window.
        m_window = nullptr;
    }
}

bool AlertDialog::IsShown() const {
    return OsWindowExists(m_window);
}

bool AlertDialog::WasClosed() const {
    return m_everShown && !IsShown();
}

void AlertDialog::CloseWindow() {
    // m_window stays set, since Destroy still has to release it.
    if (m_window)
        OsWindowClose(m_window);
}

// Takes ownership: the control must come from new and be added only once, as RemoveControls
// deletes each entry. The place in the list is also the drawing order.
void AlertDialog::AddControl(AlertControl* control) {
    ASSERT(control);
    m_controls.Add(control);
    m_dirty = true;
}

void AlertDialog::RemoveControls() {
    // Pointers to controls that callers still hold are invalid after this.
    while (m_controls.Count())
        delete m_controls.Pop();
    m_dirty = true;
}

AlertControl* AlertDialog::FindControl(uint32_t code) const {
    // If several controls share a code, the first one added is found.
    for (AlertControl* c : m_controls) {
        if (c->m_code == code)
            return c;
    }
    return nullptr;
}

// Keeps the default look on one control at most: a focused button takes it, otherwise it returns
// to the default control. A null control just clears the focus.
void AlertDialog::SetFocus(AlertControl* control, AlertControl* defaultControl) {
    for (AlertControl* c : m_controls)
        c->m_flags &= ~(ALERT_CTL_FOCUSED | ALERT_CTL_DEFAULT_LOOK);
    if (control)
        control->m_flags |= ALERT_CTL_FOCUSED;
    if (control && (control->m_flags & ALERT_CTL_BUTTON))
        control->m_flags |= ALERT_CTL_DEFAULT_LOOK;
    else if (defaultControl)
        defaultControl->m_flags |= ALERT_CTL_DEFAULT_LOOK;
    m_dirty = true;
}

// One pass finds the tab stops on either side of the focus. With A, B and C as tab stops and B
// focused, before is A and after is C; with C focused, after stays null and moving forward wraps
// to A. Without move the focus stays, or goes to the first tab stop if there is none, and the
// default look is set again.
void AlertDialog::FocusNext(bool move, bool backward) {
    AlertControl* defaultControl = nullptr;
    AlertControl* first = nullptr;
    AlertControl* last = nullptr;
    AlertControl* focused = nullptr;
    AlertControl* before = nullptr;
    AlertControl* after = nullptr;
    for (AlertControl* c : m_controls) {
        bool tab = (c->m_flags & ALERT_CTL_TABSTOP) != 0;
        if ((c->m_flags & ALERT_CTL_DEFAULT) && !defaultControl)
            defaultControl = c;
        if ((c->m_flags & ALERT_CTL_FOCUSED) && !focused) {
            focused = c;
            // Read before c itself becomes last, so it is the tab stop preceding the focus.
            before = last;
        } else if (focused && tab && !after) {
            after = c;
        }
        if (tab) {
            if (!first)
                first = c;
            last = c;
        }
    }
    AlertControl* next;
    if (!move)
        next = focused ? focused : first;
    else if (backward)
        next = focused && before ? before : last;
    else
        next = focused && after ? after : first;
    SetFocus(next, defaultControl);
}

AlertControl* AlertDialog::Pressed() const {
    for (AlertControl* c : m_controls) {
        if (c->m_flags & ALERT_CTL_PRESSED)
            return c;
    }
    return nullptr;
}

AlertControl* AlertDialog::TopmostAt(int x, int y, uint32_t flags) const {
    // Goes backward because controls added later are drawn on top. With flags 0 each control
    // qualifies, panels and labels included.
    for (uint32_t i = m_controls.Count(); i--;) {
        AlertControl* c = m_controls[i];
        if ((c->m_flags & flags) == flags && c->Contains(x, y))
            return c;
    }
    return nullptr;
}

void AlertDialog::Press(AlertControl* control) {
    if (!control)
        return;
    control->m_flags |= ALERT_CTL_PRESSED;
    m_dirty = true;
}

// A command needs press and release on the same control: pressing A and releasing over B finds no
// pressed flag on B, so nothing is sent and A is merely cleared. Code 0 sends nothing either. The
// control must not be used after Command, which may have deleted it.
void AlertDialog::Activate(AlertControl* control) {
    if (control && (control->m_flags & ALERT_CTL_PRESSED) && control->m_code)
        Command(control->m_code);
    // The command may have rebuilt the controls: clear what is there now.
    for (AlertControl* c : m_controls)
        c->m_flags &= ~ALERT_CTL_PRESSED;
    m_dirty = true;
}

void AlertDialog::KillTimer() {
    if (m_window)
        OsWindowKillTimer(m_window);
}

void AlertDialog::KeyDown(uint32_t key) {
    AlertControl* focused = nullptr;
    AlertControl* defaultLook = nullptr;
    for (AlertControl* c : m_controls) {
        if ((c->m_flags & ALERT_CTL_FOCUSED) && !focused)
            focused = c;
        if ((c->m_flags & (ALERT_CTL_BUTTON | ALERT_CTL_DEFAULT_LOOK)) ==
                (ALERT_CTL_BUTTON | ALERT_CTL_DEFAULT_LOOK) && !defaultLook)
            defaultLook = c;
    }
    // A focused link does not count here: Enter then presses the button with the default look, and
    // Space does nothing.
    if (focused && !(focused->m_flags & ALERT_CTL_BUTTON))
        focused = nullptr;
    switch (key) {
        case KEY_ENTER:
            KillTimer();
            // Only marks the button; the command follows when the key is released.
            Press(focused ? focused : defaultLook);
            return;
        case KEY_SPACE:
            KillTimer();
            Press(focused);
            return;
        case KEY_ESCAPE:
            // As the window's close button.
            KillTimer();
            CloseWindow();
            return;
        case KEY_TAB:
        case KEY_LEFT:
        case KEY_UP:
        case KEY_DOWN:
        case KEY_RIGHT: {
            KillTimer();
            // The focus stays put while a control is held down.
            if (Pressed())
                return;
            // Shift as the window's own key messages tell it, which keep their
            // order with the Tab, or as the system reports it now.
            bool backward = key == KEY_TAB ? m_shift || OsKeyIsDown(KEY_SHIFT) : key == KEY_LEFT || key == KEY_UP;
            FocusNext(true, backward);
            return;
        }
        default:
            return;
    }
}

void AlertDialog::MouseMove(int x, int y) {
    AlertControl* hovered = TopmostAt(x, y, ALERT_CTL_HOVERABLE);
    AlertControl* old = nullptr;
    for (AlertControl* c : m_controls) {
        if (c->m_flags & ALERT_CTL_HOVER)
            old = c;
    }
    // Without this, each small move over the same control would start the timer anew and force a
    // redraw.
    if (hovered == old)
        return;
    if (old)
        old->m_flags &= ~ALERT_CTL_HOVER;
    if (hovered)
        hovered->m_flags |= ALERT_CTL_HOVER;
    // Resting on a control for ALERT_HOVER_MS lets Timer give it the focus; leaving it cancels
    // that.
    if (m_window) {
        if (hovered)
            OsWindowSetTimer(m_window, ALERT_HOVER_MS);
        else
            OsWindowKillTimer(m_window);
    }
    m_dirty = true;
}

void AlertDialog::Timer() {
    AlertControl* defaultControl = nullptr;
    AlertControl* hovered = nullptr;
    for (AlertControl* c : m_controls) {
        if ((c->m_flags & ALERT_CTL_DEFAULT) && !defaultControl)
            defaultControl = c;
        if (c->m_flags & ALERT_CTL_HOVER)
            hovered = c;
    }
    // Skipped when the control already has the focus, which saves a redraw.
    if (hovered && !(hovered->m_flags & ALERT_CTL_FOCUSED))
        SetFocus(hovered, defaultControl);
}

void AlertDialog::Input(const OsInputRecord* record) {
    switch (record->type) {
        case OS_INPUT_KEY_DOWN:
            if (record->a == KEY_SHIFT)
                m_shift = true;
            KeyDown(record->a);
            break;
        case OS_INPUT_KEY_UP:
            if (record->a == KEY_SHIFT)
                m_shift = false;
            // Enter and Space are not told apart here: releasing either one activates whatever
            // control is pressed.
            if (record->a == KEY_ENTER || record->a == KEY_SPACE) {
                if (AlertControl* pressed = Pressed())
                    Activate(pressed);
            }
            break;
        case OS_INPUT_MOUSE_DOWN:
            KillTimer();
            // The topmost control takes the press even if it is a plain panel, whose code 0 then
            // sends no command.
            Press(TopmostAt(record->x, record->y, 0));
            break;
        case OS_INPUT_MOUSE_MOVE:
            MouseMove(record->x, record->y);
            break;
        case OS_INPUT_MOUSE_UP:
            Activate(TopmostAt(record->x, record->y, 0));
            break;
        case OS_INPUT_TIMER:
            Timer();
            break;
        case OS_INPUT_DEVICE_CHANGE:
            DeviceArrival();
            break;
        default:
            break;
    }
}

void AlertDialog::DrawControls(uint8_t* pixels, unsigned width, unsigned height) {
    // The window is null once it is gone, which tells Draw methods such as AlertLink's not to
    // measure text.
    AlertCanvas canvas = {pixels, width, height, IsShown() ? m_window : nullptr, m_fonts};
    for (AlertControl* c : m_controls)
        c->Draw(&canvas);
}

void AlertDialog::Paint(uint8_t* pixels, unsigned width) {
    DrawControls(pixels, width, m_height);
}

void AlertDialog::Redraw() {
    // Cleared before the redraw, so a change made while painting marks the dialog again and is not
    // lost.
    m_dirty = false;
    if (IsShown())
        OsWindowRedraw(m_window);
}

void AlertDialog::Idle() {
    if (m_dirty)
        Redraw();
}

// ---------------------------------------------------------------------------

void AlertDialogAddControls(AlertDialog* dialog, AlertControl* first, ...) {
    va_list args;
    va_start(args, first);
    // The null pointer at the end is required, as the loop has no other way to know where the
    // arguments stop.
    for (AlertControl* c = first; c; c = va_arg(args, AlertControl*))
        dialog->AddControl(c);
    va_end(args);
    // Comes after the last control because it searches the whole list for the first tab stop and
    // the default control.
    dialog->FocusNext(false, false);
}

void AlertDialogFocusNext(AlertDialog* dialog, bool move, bool backward) {
    dialog->FocusNext(move, backward);
}
