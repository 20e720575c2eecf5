// Dialogs drawn by the program: an operating-system window whose controls
// draw themselves into its 24-bit pixel buffer, with keyboard focus, mouse
// hover and pressing, and commands. Texts are UTF-8.
#pragma once

#include <cstdint>

#include "base/os/oswindow.h"
#include "base/rtl/array.h"

class AlertDialog;

// Control flags.
constexpr uint32_t ALERT_CTL_BUTTON = 0x1;
constexpr uint32_t ALERT_CTL_DEFAULT = 0x4;
constexpr uint32_t ALERT_CTL_HOVERABLE = 0x8;
constexpr uint32_t ALERT_CTL_TABSTOP = 0x10;
constexpr uint32_t ALERT_CTL_DEFAULT_LOOK = 0x20;
constexpr uint32_t ALERT_CTL_PRESSED = 0x40;
constexpr uint32_t ALERT_CTL_FOCUSED = 0x80;
constexpr uint32_t ALERT_CTL_HOVER = 0x100;

// Text formats: the first five bits are the window layer's placement and
// wrapping; then the font's style and size.
constexpr uint32_t ALERT_FMT_CENTER = 0x1;
constexpr uint32_t ALERT_FMT_RIGHT = 0x2;
constexpr uint32_t ALERT_FMT_VCENTER = 0x4;
constexpr uint32_t ALERT_FMT_BOTTOM = 0x8;
constexpr uint32_t ALERT_FMT_WRAP = 0x10;
constexpr uint32_t ALERT_FMT_BOLD = 0x20;
constexpr uint32_t ALERT_FMT_UNDERLINE = 0x40;
constexpr uint32_t ALERT_FMT_MEDIUM = 0x80;  // 18-pixel fonts
constexpr uint32_t ALERT_FMT_LARGE = 0x100;  // 22-pixel fonts

constexpr unsigned ALERT_FONTS = 9;
constexpr unsigned ALERT_HOVER_MS = 500;

// What controls draw into: rows top to bottom of 3-byte pixels (blue, green,
// red). Texts need the window's fonts; without a window they are left out.
struct AlertCanvas {
    uint8_t* pixels;
    unsigned width;
    unsigned height;
    OsWindow* window;
    const unsigned* fonts;  // ALERT_FONTS font numbers of the window
};

class AlertControl {
public:
    AlertControl(uint32_t flags, uint32_t code, const OsRect& rect, uint32_t color1, uint32_t color2,
                 uint32_t format);
    virtual ~AlertControl() = default;
    AlertControl(const AlertControl&) = delete;
    AlertControl& operator=(const AlertControl&) = delete;

    virtual void Draw(AlertCanvas* canvas) const = 0;

    // The data: text bytes with their terminating zero, or a value.
    void SetData(const void* data, uint32_t bytes);
    void SetText(const char* text);
    const char* Text() const;
    uint32_t Value() const;
    bool Contains(int x, int y) const;

    TArray<uint8_t> m_data;
    uint32_t m_flags;
    uint32_t m_code;  // the command it sends; 0 for none
    OsRect m_rect;
    int m_width;
    int m_height;
    uint32_t m_color1;  // ARGB
    uint32_t m_color2;
    uint32_t m_format;
};

class AlertDialog : public IOsWindowOwner {
public:
    AlertDialog();
    virtual ~AlertDialog();
    AlertDialog(const AlertDialog&) = delete;
    AlertDialog& operator=(const AlertDialog&) = delete;

    // Opens the window, centred, with the nine fonts. Without a display the
    // dialog still works, unseen (IsShown is false from the start).
    void Create(const char* title, unsigned width, unsigned height, bool closeBox);
    // Destroys the controls, last first, then the window.
    void Destroy();
    // The window is there now.
    bool IsShown() const;
    // It was there and is gone: the user closed it.
    bool WasClosed() const;
    // Closes the window, keeping the controls (the dialog's end).
    void CloseWindow();

    // Appends the controls (the dialog owns them) and sets the focus without
    // moving it.
    void AddControl(AlertControl* control);
    void RemoveControls();
    AlertControl* FindControl(uint32_t code) const;
    uint32_t ControlCount() const { return m_controls.Count(); }
    AlertControl* Control(uint32_t index) const { return m_controls[index]; }

    void FocusNext(bool move, bool backward);
    void SetDirty() { m_dirty = true; }
    bool IsDirty() const { return m_dirty; }
    // Paints at once (nothing without a window).
    void Redraw();
    // Draws every control, in order.
    void DrawControls(uint8_t* pixels, unsigned width, unsigned height);

    // Operation 0: redraw when dirty.
    void Idle() override;
    // Operation 1: a window message.
    void Input(const OsInputRecord* record) override;
    // Operation 2: draw the controls.
    void Paint(uint8_t* pixels, unsigned width) override;
    // Operation 3 of the download dialogs: a device was added.
    virtual void DeviceArrival() {}
    // The command of an activated control.
    virtual void Command(uint32_t code) { (void)code; }

    unsigned Width() const { return m_width; }
    unsigned Height() const { return m_height; }
    OsWindow* Window() const { return m_window; }

    uint32_t m_done = 0;   // the dialog's answer
    uint32_t m_value = 0;  // one extra value (an alert's web address id)

private:
    void SetFocus(AlertControl* control, AlertControl* defaultControl);
    void Press(AlertControl* control);
    void Activate(AlertControl* control);
    AlertControl* Pressed() const;
    AlertControl* TopmostAt(int x, int y, uint32_t flags) const;
    void KeyDown(uint32_t key);
    void MouseMove(int x, int y);
    void Timer();
    void KillTimer();

    OsWindow* m_window = nullptr;
    bool m_everShown = false;
    unsigned m_fonts[ALERT_FONTS] = {};
    TArray<AlertControl*> m_controls{64};
    bool m_dirty = false;
    bool m_shift = false;
    unsigned m_width = 0;
    unsigned m_height = 0;
};

// Appends a null-terminated list of controls and sets the focus.
void AlertDialogAddControls(AlertDialog* dialog, AlertControl* first, ...);
// The next focus as the focus rule moves it.
void AlertDialogFocusNext(AlertDialog* dialog, bool move, bool backward);
