// The chat window's frames: the chat frame with its state, tabs, filters
// and edit lines.
#include <cstring>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "chat/ctapi.h"
#include "chat/ctchatedit.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctleditauto.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "net/gamelib/gmchattext.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictllook.h"
#include "ui/game/gmchat.h"

namespace {

constexpr uint32_t NOTIFY_ACCEPT = 6;
// Sent by an edit line while it draws. An unhandled notification or a colour of 0 leaves the
// drawing to the control.
constexpr uint32_t NOTIFY_COLOR = 12;  // param: uint32_t* colour
// Carries the key record; a non-zero answer means the chat took the key and the edit line must not
// see it.
constexpr uint32_t NOTIFY_KEY = 13;
constexpr uint32_t TEXT_CHAT = 845;
constexpr uint32_t TEXT_NAME_HINT = 730;
constexpr uint32_t TEXT_HINT_MESSAGE = 728;
constexpr uint32_t TEXT_HINT_WHISPER = 729;
constexpr uint32_t KEY_ESCAPE = 9;
// The sanitizer's flag 4: a script the channel's rules leave out.
constexpr uint32_t GM_CHAT_TEXT_SCRIPT = 0x4;
constexpr uint32_t KEY_ENTER = 20;
constexpr uint32_t KEY_ENTER_PAD = 105;
constexpr uint32_t KEY_TAB = 22;
constexpr uint32_t KEY_DOWN = 28;
constexpr uint32_t KEY_UP = 31;
constexpr uint32_t KEY_HOT_FLAGS = FRAME_KEY_SHIFT;
// Room for a full line and its terminator.
constexpr uint32_t LINE_UNITS = GM_CHAT_LINE_CHARS + 1;

// The services are optional function pointers. Each use here tests its pointer first and falls
// back to a plain answer, such as not observing or preference value 0.
const GmChatServices& S() {
    return GmChatGetServices();
}

bool Observing() {
    return S().isObserver && S().isObserver();
}

bool PrefFlag(uint32_t flag) {
    return S().prefFlag && S().prefFlag(flag);
}

// The buffer starts zeroed, so a missing edit line reads as an empty string.
std::u16string EditText(FrameId edit) {
    char16_t text[LINE_UNITS] = {};
    if (edit)
        CtlEditGetText(edit, text, LINE_UNITS);
    return text;
}

// State of one chat window, owned by the slot of its frame. Children are looked up by code each
// time instead of being stored, so the tab row can be destroyed and rebuilt without leaving an old
// id behind.
struct Chat {
    FrameId frame = 0;
    bool tabSaved = false;
    // The two start values match no real state or tab, so the first SetState does not take its
    // early return and sets up the whole window.
    uint32_t state = GM_CHAT_STATE_UNSET;
    uint32_t tab = GM_CHAT_TAB_NONE;
    // Result of the last UpdateSanitize. While it is not 0, Enter does not send, and the text
    // colour depends on it too.
    uint32_t sanitizeFlags = 0;
    // Assumed true until a guild message says otherwise; it decides which tabs are disabled.
    bool inGuild = true;
    // Class slot on the chat frame where SetState swaps the hit-test procedure.
    uint32_t slot = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(frame, code); }
    FrameId Message() const { return Child(GM_CHAT_EDIT_MESSAGE); }
    FrameId Name() const { return Child(GM_CHAT_EDIT_NAME); }

    void Create();
    void SetState(uint32_t newState, uint32_t newTab);
    void BuildTabs();
    uint32_t ChooseTab(uint32_t wanted) const { return GmChatChooseTab(wanted, Observing(), inGuild); }
    // For keys and whispers, which ignore a page that cannot be used. ChooseTab serves the places
    // where some tab has to be picked.
    bool PageUsable(uint32_t page) const {
        return page < CHAT_TABS && !GmChatTabDisabled(page, Observing(), inGuild);
    }
    void LimitMessage();
    void UpdateSanitize(uint32_t forTab);
    void Send();
    void ClearAndClose();
    void StartWhisper(const char16_t* name);
    void SelectTabByKey(uint32_t page);
    bool OnEditKey(int32_t code, const FrameKeyMsg* key);
    void OnNotify(FrameNotifyRec* rec);
    void Insert(const char16_t* text);
    // The recent whisper names offered by the name line.
    void SetNames(const TArray<char16_t>& names) {
        const CtlEditAutoCompleteSet set = {names.Ptr(), 0, names.Count()};
        FrameSendMsg(Name(), CTL_EDIT_AUTOCOMPLETE_MSG_SET, (uintptr_t)&set, 0);
    }
};

// Null before the create message and after the destroy message, so callers have to test it.
Chat* ChatOf(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<Chat*>(*hdr->param) : nullptr;
}

// Clicks on the chat's own area reach the game while it only shows lines.
int32_t PassThroughProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_PAINT)
        return 0;
    if (hdr->msgId == FRAME_MSG_HIT_TEST_CLIENT || hdr->msgId == FRAME_MSG_HIT_TEST_WINDOW) {
        // A result of 0 reports that nothing was hit.
        if (auto* msg = reinterpret_cast<FrameHitTestMsg*>(first); msg && msg->result)
            *msg->result = 0;
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

// Changes nothing by itself. It takes the place of PassThroughProc in the class slot, which gives
// the chat's area its normal hit tests back.
int32_t InteractiveProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return FrameDefProc(hdr, first, second);
}

// The warning beside the message line: a tip-look text, at most 400 wide,
// to the right of the line when it sits in the screen's left half, below it
// in the upper half.
constexpr int32_t WARNING_CHILD = 0x1000000;
constexpr uint32_t WARNING_STYLES = 0x120;
constexpr float WARNING_WIDTH = 400;

// Works in the edit line's own coordinates. It has to run again whenever the line moves or the
// warning's text changes, as both the side and the size may differ.
void PlaceWarning(FrameId edit) {
    FrameId warning = FrameGetChild(edit, WARNING_CHILD);
    if (!warning)
        return;
    Coord2f position, size, parent, screen;
    FrameGetLayout(edit, &position, &size, &parent, nullptr);
    FrameGetScreenSize(&screen);
    Coord2f measured = {0, 0};
    const Coord2f max = {WARNING_WIDTH, screen.y};
    FrameMeasure(&measured, warning, &max);
    const Coord2f centre = {size.x / 2, size.y / 2};
    Coord2f onScreen;
    FrameMapPoint(&onScreen, edit, &centre, 0);
    const float x = onScreen.x < screen.x / 2 ? size.x : -measured.x;
    // y grows upwards: the upper half is above the middle.
    const float y = onScreen.y > screen.y / 2 ? -measured.y : size.y;
    const Coord2f at = {x, y};
    FrameSetPosition(warning, &at, &measured);
}

// The warning frame exists only while there is something to say: made on the first warning, reused
// when the text changes and destroyed for GM_CHAT_TEXT_NO_WARNING.
void SetWarning(FrameId edit, uint32_t textId) {
    FrameId warning = FrameGetChild(edit, WARNING_CHILD);
    if (textId == GM_CHAT_TEXT_NO_WARNING) {
        if (warning)
            FrameDestroy(warning);
        return;
    }
    if (!warning) {
        const void* none = nullptr;
        warning = FrameCreate(edit, WARNING_STYLES, WARNING_CHILD, CtlTextMlProc, &none, nullptr);
        if (!warning)
            return;
        FramePushClass(warning, UiCtlTipProc, 0);
    }
    CtlTextMlSetCodedText(warning, TextMakeCoded(textId));
    // Placed after the text is set, because the measured size depends on it.
    PlaceWarning(edit);
}

// Both edit lines tell the chat about their keys first, and draw their
// text in the colour the chat gives (the tab's, white for commands and
// refused text).
int32_t EditProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_KEY_DOWN && first) {
        // The chat decides before the control does. Up on the message line is taken for the
        // history, while on the name line the chat declines and the key goes on to the name list.
        const int32_t handled = FrameNotify(hdr->frameId, NOTIFY_KEY, 0, first);
        if (handled)
            return 1;
    }
    if (hdr->msgId == GM_CHAT_EDIT_MSG_WARNING) {
        SetWarning(hdr->frameId, (uint32_t)first);
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_LAYOUT) {
        // The default layout goes first, since the warning is placed from the line's layout.
        const int32_t result = FrameDefProc(hdr, first, second);
        PlaceWarning(hdr->frameId);
        return result;
    }
    if (hdr->msgId == CTL_EDIT_MSG_DRAW_TEXT && first) {
        uint32_t color = 0;
        // The chat answers for the message line alone, so the name line falls through to the
        // control's own drawing.
        if (FrameNotify(hdr->frameId, NOTIFY_COLOR, 0, (uintptr_t)&color) && color) {
            const auto* draw = reinterpret_cast<const FrameDrawTextRecord*>(first);
            // Repeats the control's drawing request with its own record and replaces only the
            // colour.
            FrameDrawText(hdr->frameId, draw->text, draw->length, &draw->rect, draw->layoutFlags, -1,
                          draw->effectFlags, color, draw->params, draw->models, FRAME_CONTENT_TEXT_LAYER);
            return 0;
        }
    }
    return FrameDefProc(hdr, first, second);
}

// One check box per tab row, with the row index as its code. The boxes say what is shown while the
// preferences say what is hidden, so the value is inverted both when it is read and when it is
// written.
int32_t FiltersProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            for (uint32_t i = 0; i < CHAT_TABS; ++i) {
                const GmChatTabRow& box = GM_CHAT_TAB_ROWS[i];
                CtlBtnCreateParam param = {TextMakeCoded(Observing() ? box.filterObservingLabel : box.filterLabel)};
                FrameId check = FrameCreate(hdr->frameId, CTL_BTN_STYLE_CHECKBOX, (int32_t)i, UiCtlBtnProc, &param, nullptr);
                FrameSendMsg(check, CTL_BTN_MSG_SET_CHECKED, ChatChannelIsHidden(box.filterChannel) ? 0 : 1, 0);
            }
            break;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            auto* rec = reinterpret_cast<FrameNotifyRec*>(first);
            // The code indexes GM_CHAT_TAB_ROWS below, so anything outside the rows is refused
            // first.
            if (!rec || rec->controlId < 0 || rec->controlId >= (int32_t)CHAT_TABS)
                break;
            if (rec->notifyId != CTL_BTN_NOTIFY_CHECKED && rec->notifyId != CTL_BTN_NOTIFY_UNCHECKED)
                break;
            const uint32_t pref = ChatChannelGetHideFlag(GM_CHAT_TAB_ROWS[rec->controlId].filterChannel);
            ASSERTMSG(pref != GM_CHAT_PREF_NONE, "PREF_FLAGS != prefFilterFlag");
            // Checking a box writes 0 to the hide flag, unchecking it writes 1.
            if (S().prefSetFlag)
                S().prefSetFlag(pref, rec->notifyId == CTL_BTN_NOTIFY_CHECKED ? 0 : 1);
            return 1;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* msg = reinterpret_cast<const FrameLayoutMsg*>(first);
            // Equal columns: box i starts at i times this width and takes the full height.
            const float width = msg->width / CHAT_TABS;
            for (uint32_t i = 0; i < CHAT_TABS; ++i) {
                const Coord2f point = {width * i, 0}, size = {width, msg->height};
                FrameSetPosition(FrameGetChild(hdr->frameId, (int32_t)i), &point, &size);
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// The tab row: a paged control of empty pages, one per tab in display
// order, whose page codes are the tabs' pages; its tabs wear the chat's art.
constexpr float TAB_SPACING = 6;
constexpr uint32_t TAB_LABEL_CHECKED = 0xFFFFFFFF, TAB_LABEL = 0xFFDCDCDC, TAB_LABEL_DISABLED = 0xFFA0A0A0;

int32_t TabsProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = UiCtlPageProc;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == CTL_PAGE_MSG_METRICS && second) {
        // The base fills in the metrics first; only the three fields below are replaced and the
        // others keep its values.
        const int32_t result = FrameDefProc(hdr, first, second);
        auto* metrics = reinterpret_cast<CtlPageMetrics*>(second);
        // Pages have no content of their own, as the log and the edit lines are children of the
        // chat frame.
        metrics->pageProc = nullptr;
        metrics->buttonProc = GmChatTabBtnProc;
        // The tabs' margins are none: a gap keeps their labels apart.
        metrics->spacing = TAB_SPACING;
        return result;
    }
    return FrameDefProc(hdr, first, second);
}

// One art for every chat: the closed image above the open one.
HFrameImageList s_stateImages;
// Two images of 32 units stacked fill the 64 of the art's height; of its width, 40 of the 64 units
// are used.
constexpr Coord2u STATE_IMAGE = {40, 32}, STATE_ART = {64, 64};
constexpr uint32_t STATE_IMAGES = 2;
constexpr uint32_t STATE_LAYER = 5;

// The button keeps the state it shows in its class slot.
constexpr uint32_t BTN_MSG_GET_STATE = GM_CHAT_BTN_MSG_STATE + 1;  // first: uint32_t*

// The slot holds the number itself, not a pointer to memory, so there is nothing to free when the
// button goes.
uint32_t ButtonState(const FrameMsgHdr* hdr) {
    return (uint32_t)reinterpret_cast<uintptr_t>(*hdr->param);
}

void SetButtonState(const FrameMsgHdr* hdr, uint32_t state) {
    *hdr->param = reinterpret_cast<void*>((uintptr_t)state);
}

// Builds the children, restores unfinished text, then picks the first state and tab. The order
// matters: the name line must be filled before the whisper tab is judged, and the tab row and the
// class slot must exist before SetState uses them.
void Chat::Create() {
    CtlBtnCreateParam state = {TextMakeCoded(TEXT_CHAT)};
    FrameCreate(frame, 0x10000, GM_CHAT_BTN_STATE, GmChatBtnProc, &state, u"BtnStateSwitch");
    FrameId message = FrameCreate(frame, CTL_EDIT_STYLE_KEEP_SELECTION | CTL_EDIT_STYLE_ENABLE_IME, GM_CHAT_EDIT_MESSAGE, UiCtlEditProc, nullptr, u"EditMessage");
    // EditProc is pushed over the control's class so that it sees keys and drawing before the
    // control.
    FramePushClass(message, EditProc, 0);
    FrameId name = FrameCreate(frame, CTL_EDIT_AUTOCOMPLETE_STYLE_SHOW_ALL | CTL_EDIT_STYLE_ENABLE_IME,
                               GM_CHAT_EDIT_NAME, UiCtlEditAutoCompleteProc, nullptr, u"EditName");
    FramePushClass(name, EditProc, 0);
    CtlEditSetMaxChars(name, GM_CHAT_NAME_CHARS + 1);
    CtlEditSetHint(name, TextMakeCoded(TEXT_NAME_HINT));
    FrameCreate(frame, 0, GM_CHAT_FILTERS, FiltersProc, nullptr, u"Filters");
    FrameId log = FrameCreate(frame, 0, GM_CHAT_LOG, GmChatLogProc, nullptr, u"Log");
    FrameSetLayer(log, -1);
    // Hidden until SetState shows it with the rest of the window.
    FrameShow(log, 0);
    FrameApplyForm(frame, u"GmChat");

    TArray<char16_t> fragment;
    uint32_t hadFocus = 0;
    // The destroy message saved these texts, so a line half typed survives the window being closed
    // and made again.
    ChatEditGetMessageFragment(&fragment, &hadFocus);
    if (fragment.Count() && fragment[0]) {
        CtlEditSetText(message, fragment.Ptr());
        if (hadFocus) {
            FrameSetFocus(message);
            // Puts the caret behind the restored text with nothing selected.
            const uint32_t end = CtlEditGetTextLength(message);
            CtlEditSetSelection(message, end, end);
        }
    }
    // Both variables are reused for the name, so the message's values must not linger.
    fragment.Clear();
    hadFocus = 0;
    ChatEditGetWhisperNameFragment(&fragment, &hadFocus);
    // A saved name wins over the last whispered one. With neither, the line stays empty and shows
    // its hint.
    if (fragment.Count() && fragment[0]) {
        CtlEditSetText(name, fragment.Ptr());
        if (hadFocus)
            FrameSetFocus(name);
    } else if (const char16_t* last = ChatEditGetLastWhisperName()) {
        CtlEditSetText(name, last);
    }

    // The state is still unset here, so BuildTabs makes the row without calling SetState.
    BuildTabs();
    // The slot must be known before SetState, which replaces the procedure in it.
    slot = FramePushClass(frame, PassThroughProc, 0);

    uint32_t first = S().prefValue ? S().prefValue(GM_CHAT_PREF_STATE, 0) : 0;
    // A stored number that is not a real state opens the chat closed.
    if (first >= GM_CHAT_STATE_UNSET)
        first = GM_CHAT_CLOSED;
    uint32_t firstTab = S().prefValue ? S().prefValue(GM_CHAT_PREF_TAB, 0) : 0;
    // A whisper tab with nobody to whisper to is not a useful start, so tab 0 is tried instead.
    // ChooseTab then has the last word for observers and players without a guild.
    if (firstTab == GM_CHAT_TAB_WHISPER && !CtlEditGetTextLength(name))
        firstTab = 0;
    firstTab = ChooseTab(firstTab);
    // With the hint preference on and map kind 0, a chat stored as closed starts in the typing
    // state, where SetState can show the hint.
    if (first == GM_CHAT_CLOSED && S().mapKind && S().mapKind() == 0 && PrefFlag(GM_CHAT_PREF_HINT))
        first = GM_CHAT_OPEN_TYPING;
    SetState(first, firstTab);

    for (const GmChatTabRow& row : GM_CHAT_TAB_ROWS)
        FrameRegisterKey(frame, row.hotKey, KEY_HOT_FLAGS);
    FrameRegisterKey(frame, GM_CHAT_KEY_COMMAND, FRAME_KEY_ANY_MODIFIERS);
    FrameRegisterKey(frame, GM_CHAT_KEY_OPEN, FRAME_KEY_ANY_MODIFIERS);
    FrameRegisterKey(frame, GM_CHAT_KEY_REPLY, FRAME_KEY_ANY_MODIFIERS);
    TArray<char16_t> names;
    // Fills the name list once; later changes arrive as GM_CHAT_UI_NAME_SET.
    ChatEditGetNameSet(&names);
    SetNames(names);
    // These arrive in GmChatProc; a message added there for the chat to hear needs an entry here
    // too.
    for (uint32_t msg : {GM_CHAT_UI_NAME_SET, GM_CHAT_UI_GUILD_SET, GM_CHAT_UI_GUILD_CLEARED, GM_CHAT_UI_PREF_FLAG,
                         GM_CHAT_UI_INSERT})
        FrameRegisterMsg(frame, msg);
}

// Makes the tab row from scratch, because labels and disabled tabs depend on observing and on the
// guild. An existing row passes on its page and whether it was shown.
void Chat::BuildTabs() {
    uint32_t page = GM_CHAT_TAB_NONE;
    bool shown = true;
    if (FrameId old = Child(GM_CHAT_TABS_CHILD)) {
        page = tab;
        shown = FrameIsShown(old) != 0;
        FrameDestroy(old);
    }
    FrameId tabs = FrameCreate(frame, 0, GM_CHAT_TABS_CHILD, TabsProc, nullptr, u"Tabs");
    FrameSetMouseFlags(tabs, 0, ~0u);
    FrameSetLayer(tabs, -1);
    // The new row is a fresh child, so the form is applied again after it is made.
    FrameApplyForm(frame, u"GmChat");
    for (const GmChatTabRow& row : GM_CHAT_TAB_ROWS) {
        CtlBtnCreateParam label = {TextMakeCoded(Observing() ? row.observingLabel : row.label)};
        const CtlPageAdd add = {&label, 0, (int32_t)row.page, nullptr, nullptr};
        CtlPageAddPage(tabs, &add);
        // An unusable tab is still added and then disabled, so the row keeps its full set of
        // pages.
        if (GmChatTabDisabled(row.page, Observing(), inGuild))
            FrameSendMsg(tabs, CTL_PAGE_MSG_DISABLE, row.page, 0);
    }
    // The old page may have just been disabled; then it is not shown and ChooseTab below picks the
    // replacement.
    if (page < CHAT_TABS && CtlPageIsPageEnabled(tabs, (int32_t)page))
        CtlPageShowPage(tabs, (int32_t)page);
    FrameShow(tabs, shown);
    // Skipped on the call from Create. Later, if the tab is still usable, SetState finds nothing
    // changed and returns.
    if (state != GM_CHAT_STATE_UNSET)
        SetState(state, ChooseTab(tab));
}

// Sets how much can be typed. On the whisper tab the name shares the room: a name of 5 leaves
// GM_CHAT_INSERT_CHARS - 5. It must run again whenever the tab or the name changes.
void Chat::LimitMessage() {
    uint32_t limit = GM_CHAT_LINE_CHARS - 1;
    if (tab == GM_CHAT_TAB_WHISPER) {
        const uint32_t name = CtlEditGetTextLength(Name());
        // The comparison keeps the unsigned subtraction from wrapping when the name alone fills
        // the room.
        limit = name < GM_CHAT_INSERT_CHARS ? GM_CHAT_INSERT_CHARS - name : 0;
    }
    CtlEditSetMaxChars(Message(), limit + 1);
}

// The one place that changes state or tab. It works out what the pair shows, applies it to the
// children, then updates the limit, the marks, the tab row and the preferences. The members are
// assigned midway and at the end because later steps still compare against the old values.
void Chat::SetState(uint32_t newState, uint32_t newTab) {
    // Callers may pass the current pair freely; nothing is laid out or saved again.
    if (newState == state && newTab == tab)
        return;
    FrameProc hitTest = nullptr;
    bool filters = false, tabsShown = false;
    switch (newState) {
        // Closed and typing let clicks through to the game; only the filter state takes the mouse.
        case GM_CHAT_CLOSED: hitTest = PassThroughProc; break;
        case GM_CHAT_OPEN_FILTERS: hitTest = InteractiveProc, filters = true, tabsShown = true; break;
        case GM_CHAT_OPEN_TYPING: hitTest = PassThroughProc, tabsShown = true; break;
        default: ASSERTMSG(false, "No valid case for switch variable 'state'");
    }
    bool message = false, name = false;
    const char16_t* form = u"";
    const char16_t* hint = nullptr;
    // A closed chat leaves both edit lines hidden and the form empty, so the last layout stays in
    // place.
    if (newState != GM_CHAT_CLOSED) {
        // The tabs numbered below the whisper tab need only the message line.
        if (newTab < GM_CHAT_TAB_WHISPER) {
            message = true;
            form = u"GmChat-MessageOnly";
            if (S().mapKind && S().mapKind() == 0 && PrefFlag(GM_CHAT_PREF_HINT))
                hint = TextMakeCoded(TEXT_HINT_MESSAGE);
        } else if (newTab == GM_CHAT_TAB_WHISPER) {
            message = name = true;
            form = u"GmChat-NameAndMessage";
            hint = TextMakeCoded(TEXT_HINT_WHISPER);
        } else {
            ASSERTMSG(false, "No valid case for switch variable 'tab'");
        }
    }
    FrameShow(Child(GM_CHAT_FILTERS), filters);
    FrameShow(Message(), message);
    FrameShow(Name(), name);
    FrameShow(Child(GM_CHAT_TABS_CHILD), tabsShown);
    FrameShow(Child(GM_CHAT_BTN_STATE), 1);
    FrameId log = Child(GM_CHAT_LOG);
    FrameShow(log, 1);
    // Tells the log whether the filters are open.
    FrameSendMsg(log, 70, filters ? 1 : 0, 0);
    if (form[0])
        FrameApplyForm(frame, form);
    // Replaces the procedure in the slot instead of pushing another, so the class stack does not
    // grow with each change.
    FrameSetClass(frame, slot, hitTest, 0);
    FrameInvalidateLayout(frame);
    FrameSendMsg(Child(GM_CHAT_BTN_STATE), GM_CHAT_BTN_MSG_STATE, newState, 0);
    CtlEditSetHint(Message(), hint);

    const uint32_t oldTab = tab;
    // Set before the calls below, as LimitMessage reads it. If showing the page brings an accept
    // notification back, the nested SetState sees the new tab with the old state and returns at
    // its first test.
    tab = newTab;
    LimitMessage();
    UpdateSanitize(newTab);
    if (newTab != oldTab)
        CtlPageShowPage(Child(GM_CHAT_TABS_CHILD), (int32_t)newTab);
    if (newState != GM_CHAT_STATE_UNSET && newState != state && S().prefSetValue)
        S().prefSetValue(GM_CHAT_PREF_STATE, newState);
    // The first call comes from an unset tab and is not saved, so a fallback chosen at start does
    // not overwrite the stored tab.
    if (oldTab != GM_CHAT_TAB_NONE && newTab != oldTab && S().prefSetValue)
        S().prefSetValue(GM_CHAT_PREF_TAB, newTab);
    // Assigned last because the preference test above compares with the old state.
    state = newState;
}

// Runs the sanitizer on a copy and compares it with what was typed. The text itself is left alone:
// differing characters are marked, a warning is shown and the flags are kept for sending and
// colouring.
void Chat::UpdateSanitize(uint32_t forTab) {
    if (forTab >= CHAT_TABS)
        return;
    const std::u16string text = EditText(Message());
    // Territory rules count only on regional channels, for a player who is not observing, and
    // where the territory is not open.
    const bool rules = GmChatChannelIsRegional(GmChatTabGetChannel(forTab)) && !Observing() &&
                       !(S().territoryOpen && S().territoryOpen());
    char16_t copy[LINE_UNITS] = {};
    uint32_t flags = 0;
    GmChatTextSanitize(copy, text.c_str(), LINE_UNITS, S().territory ? S().territory() : 0, !rules, &flags);
    uint32_t marks[LINE_UNITS] = {};
    bool differs = false;
    const size_t copied = StrLen(copy);
    for (size_t i = 0; i < text.size() && i < LINE_UNITS; ++i) {
        // Characters beyond the end of the copy count as changed. Typed "abc" against "a*c" gives
        // marks 0, 1, 0; against "ab" it gives 0, 0, 1.
        marks[i] = i >= copied || copy[i] != text[i];
        differs = differs || marks[i];
    }
    // With no difference, a count of 0 and no marks clear those of the previous text.
    CtlEditSetMarks(Message(), differs ? (uint32_t)text.size() : 0, differs ? marks : nullptr);
    // The warning is touched only when the flags change, not on each key stroke.
    if (flags != sanitizeFlags) {
        // One warning is shown at a time: an invalid character comes before a script, and a script
        // before a forbidden character.
        const uint32_t warning = (flags & GM_CHAT_TEXT_INVALID_CHAR)     ? GM_CHAT_TEXT_WARN_INVALID
                                 : (flags & GM_CHAT_TEXT_SCRIPT)         ? GM_CHAT_TEXT_WARN_SCRIPT
                                 : (flags & GM_CHAT_TEXT_FORBIDDEN_CHAR) ? GM_CHAT_TEXT_WARN_FORBIDDEN
                                                                         : GM_CHAT_TEXT_NO_WARNING;
        FrameSendMsg(Message(), GM_CHAT_EDIT_MSG_WARNING, warning, 0);
    }
    sanitizeFlags = flags;
}

// The end of a message, sent or dropped. It closes the chat only from the typing state; with the
// filters open the window stays and just loses the focus.
void Chat::ClearAndClose() {
    CtlEditSetText(Message(), u"");
    ChatEditHistoryReset();
    FrameSetFocus(0);
    if (state == GM_CHAT_OPEN_TYPING)
        SetState(GM_CHAT_CLOSED, tab);
}

void Chat::Send() {
    // Both texts are copied out before ClearAndClose empties the message line.
    const std::u16string text = EditText(Message());
    const std::u16string name = EditText(Name());
    GmChatSendMessage(tab, text.c_str(), name.c_str(), &tabSaved);
    // With the hint preference off, the message hint that SetState may have set is removed; the
    // whisper tab keeps its own.
    if (!PrefFlag(GM_CHAT_PREF_HINT))
        CtlEditSetHint(Message(), tab == GM_CHAT_TAB_WHISPER ? TextMakeCoded(TEXT_HINT_WHISPER) : nullptr);
    ClearAndClose();
}

// Opens the whisper tab with an empty message. A given name replaces the one on the line; without
// one, the name already there is kept, then the last whispered name is tried. The caret goes to
// the message, or to the name line when no name is found.
void Chat::StartWhisper(const char16_t* whisperName) {
    if (!PageUsable(GM_CHAT_TAB_WHISPER))
        return;
    // A closed chat opens for typing; an open one keeps its state, so the filters stay visible.
    // This comes first so that both lines are shown before one gets the focus.
    SetState(state != GM_CHAT_CLOSED ? state : GM_CHAT_OPEN_TYPING, GM_CHAT_TAB_WHISPER);
    CtlEditSetText(Message(), u"");
    if (whisperName) {
        char16_t copied[GM_CHAT_NAME_CHARS + 1];
        // The copy is bounded to the length the name line accepts.
        ChatCopyText(copied, whisperName, GM_CHAT_NAME_CHARS + 1);
        CtlEditSetText(Name(), copied);
        // The name's length has changed, so the room for the message has too.
        LimitMessage();
        FrameSetFocus(Message());
        return;
    }
    if (!CtlEditGetTextLength(Name())) {
        if (const char16_t* last = ChatEditGetLastWhisperName()) {
            CtlEditSetText(Name(), last);
            LimitMessage();
        } else {
            FrameSetFocus(Name());
            return;
        }
    }
    FrameSetFocus(Message());
}

// Switches to a tab and starts a new message there, dropping what was on the line. The whisper tab
// goes through StartWhisper because it also needs a name.
void Chat::SelectTabByKey(uint32_t page) {
    if (!PageUsable(page))
        return;
    if (page == GM_CHAT_TAB_WHISPER) {
        StartWhisper(nullptr);
        return;
    }
    SetState(state != GM_CHAT_CLOSED ? state : GM_CHAT_OPEN_TYPING, page);
    CtlEditSetText(Message(), u"");
    FrameSetFocus(Message());
}

// True when the chat took the key.
bool Chat::OnEditKey(int32_t code, const FrameKeyMsg* key) {
    const bool isMessage = code == GM_CHAT_EDIT_MESSAGE;
    switch (key->key) {
        case KEY_ENTER:
        case KEY_ENTER_PAD:
            if (isMessage) {
                // A refused text stays on the line to be corrected, and Enter is still taken so
                // the control does not act on it.
                if (!sanitizeFlags)
                    Send();
            } else if (CtlEditGetTextLength(Name())) {
                // Enter on a filled name line moves on to the message; on an empty one it gives up
                // the focus and leaves the typing state.
                FrameSetFocus(Message());
            } else {
                FrameSetFocus(0);
                if (state == GM_CHAT_OPEN_TYPING)
                    SetState(GM_CHAT_CLOSED, tab);
            }
            return true;
        case KEY_ESCAPE:
            if (isMessage) {
                ClearAndClose();
            } else {
                // Unlike Escape on the message line, this keeps the typed message and the history
                // position.
                FrameSetFocus(0);
                if (state == GM_CHAT_OPEN_TYPING)
                    SetState(GM_CHAT_CLOSED, tab);
            }
            return true;
        case KEY_TAB: FrameSetFocus(isMessage ? Name() : Message()); return true;
        case KEY_DOWN:
        case KEY_UP: {
            // On the name line they walk the offered names.
            if (!isMessage)
                return false;
            // Up walks to older messages and Down to newer ones. A null answer leaves the line as
            // it is, but the key counts as taken.
            const char16_t* text = key->key == KEY_UP ? ChatEditHistoryOlder() : ChatEditHistoryNewer();
            if (text) {
                CtlEditSetText(Message(), text);
                // Checked at once, so that the marks and flags belong to the recalled text before
                // Enter can send it.
                UpdateSanitize(tab);
            }
            return true;
        }
        default: break;
    }
    // Tab keys work from inside an edit line only while it is empty. On an empty line the key
    // switches the tab; after "hi" it is left to the control as typing.
    if (!CtlEditGetTextLength(isMessage ? Message() : Name()) && (key->modifiers & 4)) {
        const uint32_t page = GmChatTabFromKey(key->key);
        if (page != GM_CHAT_TAB_NONE) {
            SelectTabByKey(page);
            return true;
        }
    }
    return false;
}

// Appends text from elsewhere to the message. All of it fits or none is added, and a closed chat
// is opened with its filters first.
void Chat::Insert(const char16_t* text) {
    if (!text)
        return;
    if (state == GM_CHAT_CLOSED)
        SetState(GM_CHAT_OPEN_FILTERS, tab);
    std::u16string current = EditText(Message());
    const size_t length = StrLen(text);
    // An exact fit is accepted; only one character more brings the notice, with the line left
    // unchanged.
    if (current.size() + length > GM_CHAT_INSERT_CHARS) {
        if (S().displayText)
            S().displayText(CHAT_CHANNEL_SYSTEM, TextMakeCoded(GM_CHAT_TEXT_TOO_LONG));
        return;
    }
    current += text;
    // The limit is raised for the insertion and LimitMessage restores it afterwards. On the
    // whisper tab a name of 5 would otherwise lower it by 5 before the text is set.
    CtlEditSetMaxChars(Message(), GM_CHAT_INSERT_CHARS + 1);
    CtlEditSetText(Message(), current.c_str());
    LimitMessage();
    UpdateSanitize(tab);
}

// Handles what the children report. Setting handled makes GmChatProc answer 1, which is how
// EditProc learns that a key was taken or a colour was given.
void Chat::OnNotify(FrameNotifyRec* rec) {
    switch (rec->controlId) {
        case GM_CHAT_BTN_STATE:
            if (rec->notifyId != CTL_BTN_NOTIFY_CLICKED)
                return;
            switch (state) {
                case GM_CHAT_CLOSED: SetState(GM_CHAT_OPEN_FILTERS, tab); break;
                case GM_CHAT_OPEN_FILTERS:
                // The button closes the chat from either open state; it does not step from typing
                // to filters.
                case GM_CHAT_OPEN_TYPING: SetState(GM_CHAT_CLOSED, tab); break;
                default: ASSERTMSG(false, "No valid case for switch variable 'm_state'");
            }
            rec->handled = 1;
            return;
        case GM_CHAT_EDIT_MESSAGE:
        case GM_CHAT_EDIT_NAME:
            // The tab is tested because the line could ask for its colour before SetState has
            // chosen one.
            if (rec->notifyId == NOTIFY_COLOR && rec->controlId == GM_CHAT_EDIT_MESSAGE && tab < CHAT_TABS) {
                *reinterpret_cast<uint32_t*>(rec->notifyParam) =
                    GmChatEditColor(tab, sanitizeFlags, EditText(Message()).c_str());
                rec->handled = 1;
            } else if (rec->notifyId == NOTIFY_KEY) {
                rec->handled = OnEditKey(rec->controlId, reinterpret_cast<const FrameKeyMsg*>(rec->notifyParam));
            } else if (rec->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                // A longer name leaves less room for the message, so its limit follows each change
                // of the name.
                if (rec->controlId == GM_CHAT_EDIT_NAME)
                    LimitMessage();
                UpdateSanitize(tab);
            }
            return;
        case GM_CHAT_LOG:
            // The parameter is a name from the log, and accepting it starts a whisper to that
            // name.
            if (rec->notifyId == NOTIFY_ACCEPT)
                StartWhisper(reinterpret_cast<const char16_t*>(rec->notifyParam));
            return;
        case GM_CHAT_TABS_CHILD:
            if (rec->notifyId != NOTIFY_ACCEPT)
                return;
            ASSERTMSG(rec->notifyData < CHAT_TABS, "pageCode < CHAT_TABS");
            SetState(state, rec->notifyData);
            // A whisper without a name starts on the name line; otherwise typing goes straight to
            // the message.
            FrameSetFocus(rec->notifyData == GM_CHAT_TAB_WHISPER && !CtlEditGetTextLength(Name()) ? Name() : Message());
            rec->handled = 1;
            return;
        default: return;
    }
}

// Keys registered on the chat frame, which work without an edit line having the focus. Returns 1
// when the key was used.
int32_t OnKey(Chat* chat, const FrameKeyMsg* key) {
    if (key->key == GM_CHAT_KEY_OPEN) {
        if (chat->state == GM_CHAT_CLOSED)
            chat->SetState(GM_CHAT_OPEN_TYPING, chat->tab);
        FrameSetFocus(chat->Name() && FrameIsShown(chat->Name()) && !CtlEditGetTextLength(chat->Name())
                          ? chat->Name()
                          : chat->Message());
        return 1;
    }
    if (key->key == GM_CHAT_KEY_REPLY) {
        // Opens the chat even when the whisper tab is disabled, in which case StartWhisper returns
        // without doing anything.
        if (chat->state == GM_CHAT_CLOSED)
            chat->SetState(GM_CHAT_OPEN_TYPING, chat->tab);
        chat->StartWhisper(ChatEditGetLastWhisperName());
        return 1;
    }
    if (key->key == GM_CHAT_KEY_COMMAND) {
        chat->SetState(chat->state != GM_CHAT_CLOSED ? chat->state : GM_CHAT_OPEN_TYPING, chat->tab);
        // Starts a command on the current tab, with the caret placed after the slash.
        CtlEditSetText(chat->Message(), u"/");
        FrameSetFocus(chat->Message());
        CtlEditSetSelection(chat->Message(), 1, 1);
        return 1;
    }
    const uint32_t page = GmChatTabFromKey(key->key);
    if (page != GM_CHAT_TAB_NONE) {
        chat->SelectTabByKey(page);
        // Drops all keys and registers the same set as Chat::Create. A key added there must be
        // added here too, or it stops working after the first tab key.
        FrameUnregisterAllKeys(chat->frame);
        for (const GmChatTabRow& row : GM_CHAT_TAB_ROWS)
            FrameRegisterKey(chat->frame, row.hotKey, KEY_HOT_FLAGS);
        FrameRegisterKey(chat->frame, GM_CHAT_KEY_COMMAND, FRAME_KEY_ANY_MODIFIERS);
        FrameRegisterKey(chat->frame, GM_CHAT_KEY_OPEN, FRAME_KEY_ANY_MODIFIERS);
        FrameRegisterKey(chat->frame, GM_CHAT_KEY_REPLY, FRAME_KEY_ANY_MODIFIERS);
        return 1;
    }
    return 0;
}

}  // namespace

int32_t GmChatTabBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return hdr->msgId == FRAME_MSG_CLASS_QUERY ? 0 : FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: return 0;  // the art and the label are the whole look
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            // The art is drawn only when the first layer is asked for.
            if (paint && (paint->layers & 1))
                UiArtThirds(id, &paint->window, GM_CHAT_ART_TAB, 32, 32, 0);
            break;
        }
        case FRAME_MSG_CLIENT_INSETS: *reinterpret_cast<FrameInsets*>(second) = {0, 0, 0, 0}; return 0;
        case CTL_BTN_MSG_DRAW_LABEL: {
            // The chosen tab's label is white, the others' dimmer.
            const auto* m = reinterpret_cast<const FrameTextMsg*>(first);
            const FrameRect r = {m->rect[0], m->rect[1], m->rect[2], m->rect[3]};
            // Disabled comes first, so a chosen tab that is disabled is still drawn grey.
            const uint32_t color = !FrameIsEffectivelyEnabled(id) ? TAB_LABEL_DISABLED
                                   : CtlMsgGet72(id)             ? TAB_LABEL_CHECKED
                                                                 : TAB_LABEL;
            FrameDrawText(id, m->text, m->length, &r, m->values[0], FRAME_TEXT_STYLE_DEFAULT, m->values[1], color,
                          nullptr, nullptr, FRAME_CONTENT_TEXT_LAYER);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Asks the button by message instead of reading its slot. A frame that does not answer leaves the
// unset value and gives -1, no image; closed gives 0 and both open states give 1.
int32_t GmChatBtnImage(FrameId button) {
    uint32_t state = GM_CHAT_STATE_UNSET;
    FrameSendMsg(button, BTN_MSG_GET_STATE, (uintptr_t)&state, 0);
    return state == GM_CHAT_STATE_UNSET ? -1 : state == GM_CHAT_CLOSED ? 0 : 1;
}

int32_t GmChatBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_QUERY:
            *reinterpret_cast<FrameClassQuery*>(first)->baseProc = UiCtlBtnProc;
            return 0;
        // The images belong to the class and not to a button: made when it is registered, released
        // when it is unregistered, and shared in between.
        case FRAME_MSG_CLASS_REGISTERED: {
            char16_t name[3];
            FileIdToName(GM_CHAT_ART_STATE, name);
            s_stateImages = FrameImageListCreate(0, 0, 0, &STATE_IMAGE, &STATE_ART, name, STATE_IMAGES);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_stateImages);
            s_stateImages = nullptr;
            return 0;
        default: break;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        // The button draws no image until SetState sends it a state.
        case FRAME_MSG_CREATE: SetButtonState(hdr, GM_CHAT_STATE_UNSET); break;
        case GM_CHAT_BTN_MSG_STATE:
            // Redraws only on a real change, as SetState also sends the state when just the tab is
            // new.
            if (ButtonState(hdr) != (uint32_t)first) {
                SetButtonState(hdr, (uint32_t)first);
                FrameInvalidateContent(hdr->frameId);
            }
            return 0;
        case BTN_MSG_GET_STATE:
            if (first)
                *reinterpret_cast<uint32_t*>(first) = ButtonState(hdr);
            return 0;
        // The image is the whole look: no face, no label, no margins.
        case FRAME_MSG_CONTENT:
        case CTL_BTN_MSG_DRAW_LABEL:
        case FRAME_MSG_CLIENT_INSETS: return 0;
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            const int32_t image = GmChatBtnImage(hdr->frameId);
            // The image needs its own layer to be asked for, a known state and loaded art.
            if (paint && (paint->layers & (1u << STATE_LAYER)) && image >= 0 && s_stateImages)
                FrameAddContentImage(hdr->frameId, &paint->window, s_stateImages, (uint32_t)image, STATE_LAYER,
                                     nullptr);
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Entry point of the chat frame. Cases test for the Chat object before using it, since messages
// can arrive when there is none.
int32_t GmChatProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    Chat* chat = ChatOf(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            if (!hdr->param)
                break;
            chat = new Chat;
            // The object is stored before Create runs, because the edit lines may already notify
            // this frame while their texts are being set.
            chat->frame = hdr->frameId;
            *hdr->param = chat;
            chat->Create();
            return 0;
        }
        case FRAME_MSG_DESTROY: {
            if (chat) {
                // The texts and the focus are read while the children still exist; the next
                // Chat::Create puts them back.
                if (FrameId message = chat->Message())
                    ChatEditSetMessageFragment(EditText(message).c_str(), FrameIsFocused(message) ? 1 : 0);
                if (FrameId name = chat->Name())
                    ChatEditSetWhisperNameFragment(EditText(name).c_str(), FrameIsFocused(name) ? 1 : 0);
                delete chat;
                *hdr->param = nullptr;
            }
            break;
        }
        case FRAME_MSG_KEY_DOWN:
            if (chat && first && OnKey(chat, reinterpret_cast<const FrameKeyMsg*>(first)))
                return 1;
            break;
        case FRAME_MSG_NOTIFY_PARENT:
            if (chat && first) {
                auto* rec = reinterpret_cast<FrameNotifyRec*>(first);
                chat->OnNotify(rec);
                if (rec->handled)
                    return 1;
            }
            break;
        case GM_CHAT_MSG_CLOSE:
            if (chat)
                chat->SetState(GM_CHAT_CLOSED, chat->tab);
            return 0;
        case GM_CHAT_MSG_FOCUS:
            if (chat) {
                // A closed chat shows neither line, so the focus stays where it was.
                if (FrameIsShown(chat->Name()) && !CtlEditGetTextLength(chat->Name()))
                    FrameSetFocus(chat->Name());
                else if (FrameIsShown(chat->Message()))
                    FrameSetFocus(chat->Message());
            }
            return 0;
        case GM_CHAT_MSG_IS_CLOSED:
            // The answer goes out both through the pointer, when there is one, and as the return
            // value.
            if (chat && second)
                *reinterpret_cast<uint32_t*>(second) = chat->state == GM_CHAT_CLOSED;
            return chat && chat->state == GM_CHAT_CLOSED;
        case GM_CHAT_MSG_OPEN_FILTERS:
        case GM_CHAT_MSG_OPEN_TYPING:
            // Only a closed chat reacts, so asking for one open state does not replace the other.
            if (chat && chat->state == GM_CHAT_CLOSED)
                chat->SetState(hdr->msgId == GM_CHAT_MSG_OPEN_FILTERS ? GM_CHAT_OPEN_FILTERS : GM_CHAT_OPEN_TYPING,
                               chat->tab);
            return 0;
        case GM_CHAT_MSG_WHISPER:
            if (chat)
                chat->StartWhisper(reinterpret_cast<const char16_t*>(first));
            return 0;
        case GM_CHAT_UI_NAME_SET:
            if (chat && first)
                chat->SetNames(*reinterpret_cast<const TArray<char16_t>*>(first));
            return 0;
        case GM_CHAT_UI_GUILD_SET:
        case GM_CHAT_UI_GUILD_CLEARED:
            if (chat) {
                chat->inGuild = hdr->msgId == GM_CHAT_UI_GUILD_SET;
                // The guild decides which tabs are disabled, and BuildTabs moves to another tab
                // when the current one is no longer usable.
                chat->BuildTabs();
            }
            return 0;
        case GM_CHAT_UI_PREF_FLAG: {
            const uint32_t flag = first ? reinterpret_cast<const uint32_t*>(first)[0] : 0;
            // Only these flags rebuild the tab row; others leave it alone. The message then goes
            // on to the default handling.
            if (chat && (flag == 4 || (flag >= 7 && flag <= 10)))
                chat->BuildTabs();
            break;
        }
        case GM_CHAT_UI_INSERT:
            if (chat)
                chat->Insert(reinterpret_cast<const char16_t*>(first));
            return 0;
        case FRAME_MSG_MEASURE:
            // The chat takes all the room it is offered.
            if (auto* msg = reinterpret_cast<FrameMeasureMsg*>(first); msg && msg->size) {
                *msg->size = {msg->width, msg->height};
                return 0;
            }
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
