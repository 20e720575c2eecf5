/*
 * Shows the user a crash report and mails it if they agree. CrashDialogShow builds the dialog and
 * runs its event loop, handing button presses and timer ticks to helpers that share one
 * CrashDialogState. CrashDialogSend starts an attempt at the next endpoint, and the first attempt
 * also starts the timer. From then on OnTimer drives the countdown, notices when an attempt ends
 * or overruns, and moves on to the next endpoint. A successful send closes the dialog, while
 * running out of endpoints leaves it open for the user to close.
 */
#include "base/os/exe/errdump/edcrashdlg.h"

#include <time.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/os/exe/errdump/edmail.h"
#include "base/os/exe/errdump/ederror.h"
#include "base/os/oswindow.h"
#include "platform/window/api/platwindowapi.h"

namespace {

enum {
    ID_SEND = 1,
    ID_DONT_SEND = 2,
    ID_TEXT = 1000,
    ID_TEXT2 = 1001,
    ID_NOTES_LABEL = 1002,
    ID_REPORT = 1003,
    ID_NOTES = 1004,
    ID_REPLY = 1005,
    ID_DETAILS = 1006,
};

constexpr unsigned TIMER_MS = 50;
constexpr unsigned NOTES_CHARS = 512;
constexpr unsigned NOTES_BYTES = 1536;

// Each row gives an id, a kind, then x, y, width and height. The report starts at 121, at the very
// bottom of a dialog created 122 high, so it needs the extra height that OnDetails adds.
const PlatDialogControl s_controls[] = {
    {ID_TEXT, PLAT_CONTROL_STATIC, 10, 3, 399, 24},
    {ID_TEXT2, PLAT_CONTROL_STATIC, 10, 30, 399, 16},
    {ID_DETAILS, PLAT_CONTROL_BUTTON, 10, 49, 66, 14},
    {ID_SEND, PLAT_CONTROL_DEFAULT_BUTTON, 212, 49, 120, 14},
    {ID_DONT_SEND, PLAT_CONTROL_BUTTON, 339, 49, 70, 14},
    {ID_REPLY, PLAT_CONTROL_CHECKBOX, 212, 64, 185, 10},
    {ID_NOTES_LABEL, PLAT_CONTROL_STATIC, 10, 73, 399, 8},
    {ID_NOTES, PLAT_CONTROL_EDIT, 10, 84, 399, 33},
    {ID_REPORT, PLAT_CONTROL_EDIT_READONLY, 10, 121, 399, 126},
};

struct CrashDialogState {
    // Counts the attempts started, and so is also the index of the next endpoint. Zero means that
    // the user has not yet pressed Send.
    unsigned attempts = 0;
    // Zero while no attempt is running.
    ErrMailThread mail = 0;
    uint64_t deadline = 0;
    // The number on the button now; -1 matches no real value and forces the next update.
    int lastSeconds = -1;
    // The strings and the report belong to the caller of CrashDialogShow, and the state does not
    // outlive that call.
    const char* kind;
    const char* file;
    int line;
    uint32_t capacity;
    char* report;
    const char* program;
    const PlatWindowApi* api = nullptr;
    PlatDialog* dialog = nullptr;
    bool closed = false;
};

uint64_t NowMs() {
    timespec ts;
    // The monotonic clock keeps a change of the system time from moving a deadline.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

// The countdown format comes from the language's texts: it may hold one
// unsigned number and "%%", nothing else, or the default is used.
const char* CountdownFormat() {
    // The text becomes an snprintf format with one argument, so a second number or a conversion
    // such as %s would read an argument that was not passed. "%%" is skipped as a pair, so "%%u"
    // holds no number, while "%02u" or a lone % at the end brings the default.
    const char* f = ErrDumpGetText(8);
    unsigned numbers = 0;
    for (const char* p = f; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
        } else if (p[1] == 'u' || p[1] == 'd' || p[1] == 'i') {
            ++numbers;
            ++p;
        } else {
            return "Cancel send:%u";
        }
    }
    return numbers <= 1 ? f : "Cancel send:%u";
}

void ShowCountdown(CrashDialogState* state) {
    uint64_t now = NowMs();
    // The comparison comes first because the unsigned difference would wrap once the deadline has
    // passed. Seconds round down: 1,999 ms left show as 1.
    int s = state->deadline > now ? (int)((state->deadline - now) / 1000) : 0;
    if (s == state->lastSeconds)
        return;
    state->lastSeconds = s;
    char text[64];
    snprintf(text, sizeof(text), CountdownFormat(), (unsigned)s);
    state->api->dialogSetText(state->dialog, ID_SEND, text);
}

bool CrashDialogSend(CrashDialogState* state) {
    // False tells OnTimer that the endpoints are used up.
    if (state->attempts >= ERRMAIL_ATTEMPTS)
        return false;
    ErrMailKill(state->mail);
    state->mail = 0;
    const ErrMailEndpoint& endpoint = s_errMailEndpoints[state->attempts];
    // The timer is set once and serves the later attempts too. The count goes up after the
    // endpoint is picked, so the next call takes the following one.
    if (state->attempts++ == 0)
        state->api->dialogSetTimer(state->dialog, TIMER_MS);
    state->api->dialogShowControl(state->dialog, ID_REPLY, false);
    state->api->dialogShowControl(state->dialog, ID_DONT_SEND, false);
    bool includeReply = state->api->dialogGetCheck(state->dialog, ID_REPLY);
    state->api->dialogEnableControl(state->dialog, ID_REPLY, false);
    // The notes are UTF-8 already; keep at most 512 characters of them.
    char notes[NOTES_BYTES];
    state->api->dialogGetText(state->dialog, ID_NOTES, notes, sizeof(notes));
    unsigned chars = 0;
    for (size_t i = 0; notes[i]; ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The cut falls
        // on the first byte of character 513, so no character is split.
        if (((unsigned char)notes[i] & 0xC0) != 0x80 && ++chars > NOTES_CHARS) {
            notes[i] = 0;
            break;
        }
    }
    state->api->dialogEnableControl(state->dialog, ID_NOTES, false);
    state->mail = ErrMailSend(state->program, endpoint.endpoint, state->kind, state->file, state->line, notes,
                              state->capacity, state->report, false, includeReply);
    state->deadline = NowMs() + endpoint.timeLimitMs;
    // Makes the button change at once, even if the new attempt starts at the second last shown.
    state->lastSeconds = -1;
    ShowCountdown(state);
    return true;
}

void OnTimer(CrashDialogState* state) {
    ShowCountdown(state);
    // Starts as a failure, so that only a reported 0 counts as sent.
    int code = 1;
    bool done = ErrMailIsDone(state->mail, &code);
    bool late = !done && NowMs() >= state->deadline;
    // A finished attempt must not be killed later, so its handle is dropped before the next send
    // or the end of the dialog.
    if (done)
        state->mail = 0;
    if (done && code == 0) {
        // The timer stops first, so no further tick is handled for an attempt that is over.
        state->api->dialogKillTimer(state->dialog);
        state->api->dialogShowControl(state->dialog, ID_SEND, false);
        state->api->messageBox(state->program, ErrDumpGetText(6));
        state->closed = true;
        return;
    }
    if (done || late) {
        // A hanging attempt ends at its deadline.
        if (late) {
            ErrMailKill(state->mail);
            state->mail = 0;
        }
        // A failed attempt moves on at once, without waiting for its deadline.
        if (!CrashDialogSend(state)) {
            state->api->dialogKillTimer(state->dialog);
            state->api->dialogShowControl(state->dialog, ID_SEND, false);
            state->api->messageBox(state->program, ErrDumpGetText(7));
        }
    }
}

void OnDetails(CrashDialogState* state) {
    int rx, ry, rw, rh, nx, ny, nw, nh;
    state->api->dialogControlRect(state->dialog, ID_REPORT, &rx, &ry, &rw, &rh);
    state->api->dialogControlRect(state->dialog, ID_NOTES, &nx, &ny, &nw, &nh);
    // The distance from the bottom of the notes to the bottom of the report, in the layout's units
    // (121 + 126) - (84 + 33) = 130.
    int d = (ry + rh) - (ny + nh);
    int x, y, w, h;
    state->api->dialogGetRect(state->dialog, &x, &y, &w, &h);
    // The window moves up by half of d and grows by twice that half, so its centre stays in place
    // even when d is odd: 131 gives 65 up and 130 more height.
    state->api->dialogSetRect(state->dialog, x, y - d / 2, w, h + d / 2 + d / 2);
    // Without its button the dialog cannot be enlarged a second time.
    state->api->dialogShowControl(state->dialog, ID_DETAILS, false);
    state->api->dialogShowControl(state->dialog, ID_REPORT, true);
}

}  // namespace

void CrashDialogShow(const char* program, const char* kind, const char* file, int line, uint32_t capacity,
                     char* report) {
    // Only an interactive program asks the user; a crash before the user
    // interface started, or in a process that never has one, goes on as if
    // the user chose not to send.
    const PlatWindowApi* api = OsWindowApiGet();
    if (!OsHasAppName() || !api)
        return;
    CrashDialogState state;
    state.kind = kind;
    state.file = file;
    state.line = line;
    state.capacity = capacity;
    state.report = report;
    state.program = program;
    state.api = api;
    state.dialog = api->dialogCreate(program, 420, 122, s_controls, (unsigned)std::size(s_controls));
    if (!state.dialog)
        return;
    // Over the game's window, even a full-screen one, with a pointer.
    if (api->dialogOwnDeviceWindow)
        api->dialogOwnDeviceWindow(state.dialog);
    api->dialogSetText(state.dialog, ID_REPORT, report);
    api->dialogSetLimit(state.dialog, ID_NOTES, NOTES_CHARS);
    const struct {
        int id;
        unsigned text;
    } texts[] = {{ID_SEND, 0},        {ID_DONT_SEND, 1}, {ID_TEXT, 2},   {ID_TEXT2, 3},
                 {ID_NOTES_LABEL, 4}, {ID_REPLY, 5},     {ID_DETAILS, 9}};
    for (const auto& t : texts)
        api->dialogSetText(state.dialog, t.id, ErrDumpGetText(t.text));
    api->dialogShowControl(state.dialog, ID_REPORT, false);
    api->dialogSetCheck(state.dialog, ID_REPLY, true);
    api->dialogSetFocus(state.dialog, ID_NOTES);

    PlatDialogEvent e;
    while (!state.closed && api->dialogNextEvent(state.dialog, &e, -1)) {
        switch (e.type) {
            case PLAT_DIALOG_COMMAND:
                // The same button sends at first and cancels once an attempt has started, when its
                // label is the countdown.
                if (e.id == ID_SEND) {
                    if (state.attempts == 0)
                        CrashDialogSend(&state);
                    else
                        state.closed = true;
                } else if (e.id == ID_DONT_SEND) {
                    state.closed = true;
                } else if (e.id == ID_DETAILS) {
                    OnDetails(&state);
                }
                break;
            case PLAT_DIALOG_TIMER:
                OnTimer(&state);
                break;
            case PLAT_DIALOG_CLOSE:
                state.closed = true;
                break;
            default:
                break;
        }
    }
    // The user may leave during an attempt, which was given the caller's report and strings, so it
    // is ended before this function returns.
    ErrMailKill(state.mail);
    api->dialogDestroy(state.dialog);
}
