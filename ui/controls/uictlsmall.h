// Small controls every window may place: the toggle box, the separator
// line, and the drop menu's entries and label.
#pragma once

#include <cstdint>

#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"

struct EventInfo;

// The toggle box. Its look comes from the frame's top class, asked with
// frame message 1 for these parts (content layers 0, 1 and 2): the box on
// or off (not with style 0x1000), the value drawn on or off (the message's
// value word), and the hover while off.
constexpr uint32_t UI_TOGGLE_PART_ON = 1;
constexpr uint32_t UI_TOGGLE_PART_OFF = 2;
constexpr uint32_t UI_TOGGLE_PART_HOVER = 3;
constexpr uint32_t UI_TOGGLE_PART_VALUE_ON = 4;
constexpr uint32_t UI_TOGGLE_PART_VALUE_OFF = 5;
// Style 0x1000: the box takes no mouse and draws no box part.
constexpr uint32_t UI_TOGGLE_STYLE_NO_MOUSE = 0x1000;
// first: bool; none of them notifies.
constexpr uint32_t UI_TOGGLE_MSG_SET_HOVERED = 70;
constexpr uint32_t UI_TOGGLE_MSG_SET_VALUE = 71;  // first: the value
constexpr uint32_t UI_TOGGLE_MSG_SET_ON = 72;
// A click: 7 now on, 6 now off.
constexpr uint32_t UI_TOGGLE_NOTIFY_OFF = 6;
constexpr uint32_t UI_TOGGLE_NOTIFY_ON = 7;
// The create parameter is the value.
int32_t UiCtlToggleProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// A thin line in content layer 0: style 0x2000 the framed strip, 0x1000 the
// second art, 0x4000 a vertical line. It takes no mouse.
constexpr uint32_t UI_SEPARATOR_STYLE_ALT = 0x1000;
constexpr uint32_t UI_SEPARATOR_STYLE_STRIP = 0x2000;
constexpr uint32_t UI_SEPARATOR_STYLE_VERTICAL = 0x4000;
constexpr uint32_t UI_ART_SEPARATOR_STRIP = 294789;  // 32 x 16, ends of 5
constexpr uint32_t UI_ART_SEPARATOR_ALT = 329728;    // 32 x 4
constexpr uint32_t UI_ART_SEPARATOR = 143760;        // 32 x 4
int32_t UiCtlSeparatorProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The divider line of the windows is the separator.
inline int32_t UiCtlDividerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return UiCtlSeparatorProc(hdr, first, second);
}

// A drop menu entry: an icon (when a procedure is given; it gets message 70
// with 1 while the entry is hovered and enabled, else 0) and a text (when
// given), with the shared highlight under the mouse. A click notifies 6.
struct UiDropMenuEntryCreate {
    FrameProc iconProc;
    void* iconParam;
    const char16_t* codedText;
};
constexpr int32_t UI_DROP_ENTRY_CHILD_ICON = 0;
constexpr int32_t UI_DROP_ENTRY_CHILD_TEXT = 1;
constexpr uint32_t UI_DROP_ENTRY_ICON_MSG_HOVER = 70;
constexpr uint32_t UI_DROP_ENTRY_NOTIFY_CLICKED = 6;
constexpr uint32_t UI_DROP_ENTRY_COLOR = 0xFFF0F0F0;
constexpr uint32_t UI_DROP_ENTRY_COLOR_HOVER = 0xFFFFEAB8;
constexpr uint32_t UI_DROP_ENTRY_COLOR_DISABLED = 0xFFA0A0A0;
int32_t UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The menu item the skill list's icons are built on is the entry.
inline int32_t UiCtlDropMenuItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return UiCtlDropMenuEntryProc(hdr, first, second);
}
// A text in the entries' colour; message 76 sets its coded text.
int32_t UiCtlDropMenuLabelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The drop menu: a toggle-box button (child 0) that opens a pop-up list of
// entries (child 1) while on. The owner fills the list when the menu
// notifies 6 (opened or cleared); the menu notifies 7 with the chosen
// entry's id and closes the list.
struct UiDropMenuCreate {
    FrameProc buttonProc;  // UiCtlToggleProc or a class based on it
    void* buttonParam;
};
struct UiDropMenuEntryAdd {
    uint32_t id;
    FrameProc proc;  // null: UiCtlDropMenuEntryProc
    void* param;
};
constexpr int32_t UI_DROP_MENU_CHILD_BUTTON = 0;
constexpr int32_t UI_DROP_MENU_CHILD_LIST = 1;
constexpr uint32_t UI_DROP_MENU_MSG_ADD = 70;           // first: const UiDropMenuEntryAdd*
constexpr uint32_t UI_DROP_MENU_MSG_ADD_DISABLED = 71;  // first: const UiDropMenuEntryAdd*
constexpr uint32_t UI_DROP_MENU_MSG_ADD_SEPARATOR = 72; // second: the separator's procedure or 0
constexpr uint32_t UI_DROP_MENU_MSG_GET_BUTTON = 73;    // second: FrameId*
constexpr uint32_t UI_DROP_MENU_MSG_CLEAR = 74;
constexpr uint32_t UI_DROP_MENU_MSG_SET_VALUE = 75;     // first: the button's value
constexpr uint32_t UI_DROP_MENU_NOTIFY_OPENED = 6;
constexpr uint32_t UI_DROP_MENU_NOTIFY_CHOSEN = 7;      // data: the entry's id
int32_t UiCtlDropMenuProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The hide-UI check box: while checked, a second without mouse or key input
// starts a visible ten-second countdown on its caption, after which the
// cursor hides until the next input; any input shows it again and starts
// the second anew. One exists at a time: a new one replaces the old.
constexpr uint32_t UI_HIDE_UI_TEXT = 50513;
constexpr uint32_t UI_HIDE_UI_TIMER_DELAY = 1;
constexpr float UI_HIDE_UI_DELAY = 1.0f;
constexpr float UI_HIDE_UI_COUNTDOWN = 10.0f;
// first: as checking (nonzero) or unchecking (0) does, the box's checked
// state left as it is.
constexpr uint32_t UI_HIDE_UI_MSG_ARM = 71;
int32_t UiCtlHideUiProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// Where the box hears the input: the event system's handlers of mouse
// moves, mouse buttons and keys unless another source is set (null: the
// event system again).
struct UiHideUiInput {
    void (*attach)(void (*handler)(const EventInfo* info, const void* payload));
    void (*detach)(void (*handler)(const EventInfo* info, const void* payload));
};
void UiCtlHideUiSetInput(const UiHideUiInput* input);
// The caption's countdown: whole seconds left as "mm:ss".
void UiCtlHideUiCountdownText(float secondsLeft, char16_t text[8]);

// The bullet mark before a line: image 0 of its art for true, 1 for false.
constexpr uint32_t UI_ART_BULLET_MARKS = 108147;  // two 13 x 13 in 32 x 16
constexpr uint32_t UI_BULLET_MSG_SET = 74;        // first: bool
int32_t UiCtlBulletProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The expand button: a check box drawn as a plus or minus, lit under the
// mouse (images 0 closed, 1 closed and hovered, 2 open, 3 open and hovered).
constexpr uint32_t UI_ART_EXPAND = 193142;  // four 16 x 16 in 32 x 32
int32_t UiCtlBtnExpandProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The hint panel's look: class flags 1 a close box (hit element 2), 2 the
// warning look, 4 the third look.
constexpr uint32_t UI_HINT_FLAG_CLOSE = 0x1;
constexpr uint32_t UI_HINT_FLAG_WARNING = 0x2;
constexpr uint32_t UI_HINT_FLAG_THIRD = 0x4;
constexpr uint32_t UI_ART_HINT = 151817, UI_ART_HINT_WARNING = 151819, UI_ART_HINT_THIRD = 344369;  // 32 x 32
constexpr uint32_t UI_ART_HINT_CLOSE = 151818, UI_ART_HINT_CLOSE_WARNING = 151820;  // two 16 x 16 in 32 x 16
constexpr int32_t UI_HINT_HIT_CLOSE = 2;
int32_t UiCtlHintProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// A button on a tip's panel: the button is child 0, with the frame's high
// styles and its create parameter; its notifications are the frame's, and
// control messages go on to it.
constexpr int32_t UI_TIP_BTN_CHILD_BUTTON = 0;
int32_t UiCtlTipBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// An edit with its label at the left. Messages 70 to 81 are the edit's;
// the edit's notifications 6 to 11 are the control's.
struct UiLabelEditCreate {
    uint32_t editStyles;
    const char16_t* codedLabel;
};
constexpr int32_t UI_LABEL_EDIT_CHILD_EDIT = 0;
constexpr int32_t UI_LABEL_EDIT_CHILD_LABEL = 1;
constexpr uint32_t UI_LABEL_EDIT_MSG_GET_LABEL_SIZE = 82;  // second: Coord2f*
constexpr uint32_t UI_LABEL_EDIT_MSG_SET_LABEL = 83;       // first: coded text
int32_t UiCtlLabelEditProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// A text that fades back while the mouse is over a watched sibling (or
// within it) and returns when it leaves.
constexpr uint32_t UI_TEXT_SHY_MSG_WATCH = 78;  // first: the sibling's child code
constexpr float UI_TEXT_SHY_FADED = 0.2f;
constexpr float UI_TEXT_SHY_FADE_OUT = 0.2f, UI_TEXT_SHY_FADE_IN = 0.6f;
int32_t UiCtlTextShyProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The panel that holds the hide-UI box: faint (0.7) until the mouse is over
// it or anything in it, when it fades up to full over 0.2 s, and back when
// the mouse leaves. Its children fill it; it measures as its first child.
constexpr float UI_HIDE_UI_PANEL_FAINT = 0.7f;
constexpr float UI_HIDE_UI_PANEL_FADE = 0.2f;
int32_t UiCtlHideUiPanelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The animated selection: a class pushed on a frame (or a frame of its own)
// that runs two bands of the selection art round the frame's edge in
// content layer 9, the inner band's texture sliding along the edge. Style
// 0x1000 makes it narrower and slower.
constexpr uint32_t UI_ART_ANIM_SELECTION = 164397;
constexpr uint32_t UI_ANIM_SELECTION_STYLE_THIN = 0x1000;
constexpr uint32_t UI_ANIM_SELECTION_LAYER = 9;
constexpr uint32_t UI_ANIM_SELECTION_TIMER = 0;
constexpr float UI_ANIM_SELECTION_TICK = 1.0f / 60;
constexpr float UI_ANIM_SELECTION_SPEED = 0.5f, UI_ANIM_SELECTION_SPEED_THIN = 0.2f;
constexpr float UI_ANIM_SELECTION_BAND = 10.0f / 77, UI_ANIM_SELECTION_BAND_THIN = 4.0f / 77;
int32_t UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// A text in text style 3 (the key dialog's).
int32_t UiCtlTextStyle3Proc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The title text of screens and wizard rows: a text in the title style.
constexpr int32_t UI_TITLE_TEXT_STYLE = 1;
constexpr uint32_t UI_TITLE_COLOR = 0xFFDCDCDC;
int32_t UiCtlTitleProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The game's scroll frame: the game's view whose content child is made from
// a procedure and its create parameter, with the content's styles: the
// engine view's page record.
using UiScrollFrameCreate = CtlViewPage;
int32_t UiScrollFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
