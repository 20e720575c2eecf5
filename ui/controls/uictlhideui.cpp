// The hide-UI check box. Mouse and key input reach it through the event
// handlers it registers while armed, whatever frame the input is for.
#include <cmath>
#include <string>

#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/event/evtapi.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/controls/uictlsmall.h"

namespace {

// Attach and detach walk this same list, so an event added here is both registered and removed.
constexpr uint32_t INPUT_EVENTS[] = {EVENT_MOUSE_MOVE, EVENT_MOUSE_DOWN, EVENT_KEY_DOWN};

// State of the one live box. Arming starts a delay timer; when it fires, the countdown runs on
// update messages, and at its end the cursor is hidden. Input at any point while armed starts the
// sequence over from the delay.
struct HideUi {
    FrameId frame;
    float countdown;  // seconds, negative while counting
    bool armed;
    // True exactly while the frame is registered for update messages, so registering and
    // unregistering stay paired.
    bool counting;
    // Set while this box owes the frame system a FrameShowCursor(1) for its own hide.
    bool hidCursor;
    // The whole second the caption last showed, kept to tell when it needs new text.
    int32_t shownSeconds;
};
// The input handler is given no frame, so it finds the box through this pointer. It is null while
// no box exists.
HideUi* s_instance;

void OnInput(const EventInfo*, const void*);

const UiHideUiInput s_eventInput = {
    [](EvtHandler handler) {
        for (uint32_t event : INPUT_EVENTS)
            EvtRegisterHandler(event, handler, 0);
    },
    [](EvtHandler handler) {
        for (uint32_t event : INPUT_EVENTS)
            EvtUnregisterHandler(event, handler);
    },
};
// Where Arm and Disarm attach and detach the handler: the event system unless UiCtlHideUiSetInput
// names another source.
const UiHideUiInput* s_input = &s_eventInput;

void SetCaption(FrameId id, float secondsLeft) {
    std::u16string coded = TextMakeCoded(UI_HIDE_UI_TEXT);
    // Zero gives the bare caption. A positive time adds a space and the count, placed between the
    // two coded-text marks.
    if (secondsLeft > 0) {
        char16_t count[8];
        UiCtlHideUiCountdownText(secondsLeft, count);
        coded += CONCAT_LITERAL;
        coded += u' ';
        coded += count;
        coded += TERM_INTERMEDIATE;
    }
    CtlBtnSetCodedText(id, coded.c_str());
}

// Can be called repeatedly: the flag lets each hide be undone once, and a cursor this box did not
// hide is left alone.
void ShowCursor(HideUi* h) {
    if (!h->hidCursor)
        return;
    h->hidCursor = false;
    FrameShowCursor(1);
}

void StopCounting(HideUi* h) {
    if (h->counting)
        FrameUnregisterMsg(h->frame, FRAME_MSG_UPDATE);
    h->counting = false;
}

// Input undoes what the idle time brought about: the countdown stops, the caption loses its count
// and the cursor returns. Killing the timer before setting it makes the delay run again in full.
void OnInput(const EventInfo*, const void*) {
    HideUi* h = s_instance;
    if (!h || !h->armed)
        return;
    StopCounting(h);
    SetCaption(h->frame, 0);
    ShowCursor(h);
    FrameKillTimer(h->frame, UI_HIDE_UI_TIMER_DELAY);
    FrameSetTimer(h->frame, UI_HIDE_UI_TIMER_DELAY, UI_HIDE_UI_DELAY);
}

void Arm(HideUi* h) {
    // The handler is attached only on the first call. Arming an armed box just restarts the delay.
    if (!h->armed)
        s_input->attach(OnInput);
    h->armed = true;
    FrameKillTimer(h->frame, UI_HIDE_UI_TIMER_DELAY);
    FrameSetTimer(h->frame, UI_HIDE_UI_TIMER_DELAY, UI_HIDE_UI_DELAY);
}

// A hidden cursor comes back: the key that unchecks the box reaches the box
// before the box's own input handler, which unchecking removes, and no
// later input would show it again.
void Disarm(HideUi* h) {
    StopCounting(h);
    SetCaption(h->frame, 0);
    ShowCursor(h);
    if (h->armed)
        s_input->detach(OnInput);
    h->armed = false;
}

// The countdown rises from a negative value towards zero and is shown rounded up: -2.5 shows 3 and
// -1.9 shows 2.
void Advance(HideUi* h, float seconds) {
    h->countdown += seconds;
    if (h->countdown >= 0) {
        // At zero the updates stop and the cursor is hidden once. The box stays armed, so the next
        // input can still reach OnInput and bring the cursor back.
        StopCounting(h);
        SetCaption(h->frame, 0);
        if (!h->hidCursor) {
            h->hidCursor = true;
            FrameShowCursor(0);
        }
        return;
    }
    const int32_t whole = (int32_t)std::ceil(-h->countdown);
    // Updates come more often than the seconds change, so the caption is rebuilt only for a new
    // whole second.
    if (whole != h->shownSeconds) {
        h->shownSeconds = whole;
        SetCaption(h->frame, -h->countdown);
    }
}

}  // namespace

void UiCtlHideUiSetInput(const UiHideUiInput* input) {
    // Null restores the event system. Change the source only while no box is armed, since Disarm
    // detaches from whichever source is current, not from the one used to attach.
    s_input = input ? input : &s_eventInput;
}

void UiCtlHideUiCountdownText(float secondsLeft, char16_t text[8]) {
    // Part seconds round up: 61.2 becomes 62 and prints as 01:02. The cap of 5999 prints as 99:59,
    // which keeps the text at five characters and a terminator, within the eight allowed.
    int32_t whole = secondsLeft > 0 ? (int32_t)std::ceil(secondsLeft) : 0;
    if (whole > 99 * 60 + 59)
        whole = 99 * 60 + 59;
    StrPrintf(text, 8, u"%02i:%02i", whole / 60, whole % 60);
}

int32_t UiCtlHideUiProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        // The check box style is added to the bits already there, and the other button styles are
        // kept.
        auto* query = reinterpret_cast<FrameClassQuery*>(first);
        *query->baseProc = UiCtlBtnProc;
        *query->styles |= CTL_BTN_STYLE_CHECKBOX;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // One at a time: the newest replaces the one before.
        if (s_instance && FrameIsValid(s_instance->frame))
            FrameDestroy(s_instance->frame);
        // Destroying the previous box clears s_instance through its own destroy message, and this
        // check relies on that.
        ASSERTMSG(!s_instance, "!s_instance");
        // The record is set before the default handler runs, so messages sent to the frame during
        // creation find it.
        s_instance = new HideUi{id, 0, false, false, false, -1};
        const int32_t result = FrameDefProc(hdr, first, second);
        SetCaption(id, 0);
        return result;
    }
    HideUi* h = s_instance && s_instance->frame == id ? s_instance : nullptr;
    if (!h)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        // Disarm needs the record and its frame, so it comes before the delete. It also detaches
        // the input handler, and the pointer is cleared so that nothing finds the freed record.
        // The default handler still gets the message.
        case FRAME_MSG_DESTROY:
            ShowCursor(h);
            Disarm(h);
            s_instance = nullptr;
            delete h;
            break;
        case FRAME_MSG_NOTIFY_SELF: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            if (n->notifyId == CTL_BTN_NOTIFY_CHECKED)
                Arm(h);
            else if (n->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                Disarm(h);
            break;
        }
        case UI_HIDE_UI_MSG_ARM:
            // Arms or disarms directly; the check mark itself is not changed here.
            first ? Arm(h) : Disarm(h);
            return 0;
        case FRAME_MSG_TIMER: {
            const auto* t = reinterpret_cast<const FrameTimerMsg*>(first);
            ASSERTMSG(t->key == UI_HIDE_UI_TIMER_DELAY, "msg.code == TIMER_COUNTDOWN_DELAY");
            // Disarm leaves the delay timer running, so one that fires after the box was unchecked
            // is dropped here.
            if (t->key != UI_HIDE_UI_TIMER_DELAY || !h->armed)
                return 0;
            h->countdown = -UI_HIDE_UI_COUNTDOWN;
            h->shownSeconds = (int32_t)UI_HIDE_UI_COUNTDOWN;
            SetCaption(id, UI_HIDE_UI_COUNTDOWN);
            // If a countdown is already running, it starts over without a second registration.
            if (!h->counting)
                FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            h->counting = true;
            return 0;
        }
        case FRAME_MSG_UPDATE:
            // An update that arrives after the countdown has stopped is ignored.
            if (h->counting)
                Advance(h, reinterpret_cast<const FrameUpdateMsg*>(first)->raw);
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
