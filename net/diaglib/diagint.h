// The pieces of the diagnostics run, for the run itself and its tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/os/exe/exeaddr.h"
#include "base/os/exe/exeevent.h"

// A growing narrow text that several threads append to.
class DiagText {
public:
    void Append(const char* text, size_t bytes);
    void Append(const char* text);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    std::string Take();
    std::string Copy();

private:
    std::mutex m_lock;
    std::string m_text;
};

// The hosts that the tests reach.
enum EDiagTarget : unsigned {
    DIAG_TARGET_DIAG,    // answers the web request and trace probes
    DIAG_TARGET_FILE,
    DIAG_TARGET_AUTH,
    DIAG_TARGET_PORTAL,
    DIAG_TARGETS
};
const char16_t* DiagTargetHost(unsigned target);

constexpr unsigned DIAG_TESTS = 6;
const char* DiagTestLabel(unsigned test);

// Operating-system class: 0 Windows 9x, 1 NT 4 and older, 2 NT 5.0, 3 the
// rest (this one).
constexpr unsigned DIAG_OS_CLASS = 3;
// The trace commands of a class, null-terminated.
unsigned DiagTraceCommands(unsigned osClass, const char** commands, unsigned max);

// Runs the command line (words split at blanks, no shell) with its output
// and errors appended to out; a set cancel event (may be null) kills it.
void DiagRunCommand(const char* commandLine, DiagText* out, ExeEvent* cancel);

// The text between "<body>" and "</body>" of a reply followed by two line
// ends, or "Invalid http response\n".
std::string DiagBodyText(const std::string& reply);
// The log as written: every "\n" becomes "\r\n"; "\r" and NUL are dropped.
std::string DiagLogFileBytes(const std::string& text);

// The run's shared state and its waits.
struct DiagRun {
    ExeEvent* cancelEvent;  // manual reset
    ExeEvent* testEvent;    // auto reset
    std::atomic<bool> canceled;
    DiagText log;
    uint16_t ports[2];
};
// Waits for the test event or the cancel event, at most 10000 ms; after a
// time-out or a cancel, calls cancelProc and waits for the test event in
// steps of 1000 ms. False when the wait was cut short.
bool DiagWait(DiagRun* run, void (*cancelProc)(void* param), void* param);
// Looks the host up; the addresses found (at most max) with the port.
unsigned DiagLookup(DiagRun* run, const char16_t* host, unsigned port, NetAddress* addresses, unsigned max);

// The six tests.
void DiagTestCommand(DiagRun* run, const char* command);
void DiagTestExternalAddress(DiagRun* run);
void DiagTestConnectivity(DiagRun* run);
void DiagTestTrace(DiagRun* run);
void DiagTestSystemReport(DiagRun* run);
// The whole run: header, tests, result, the file. Posts to the window
// through post (message, wparam).
void DiagRunAll(DiagRun* run, const char16_t* logPath, void (*post)(uint32_t message, uint32_t wparam, uint32_t lparam));

// Window messages of the run.
constexpr uint32_t DIAG_MSG_END = 0x8000;
constexpr uint32_t DIAG_MSG_ROW = 0x8001;
constexpr uint32_t DIAG_MSG_STATE = 0x8002;

constexpr uint32_t DIAG_STATE_RUNNING = 0;
constexpr uint32_t DIAG_STATE_CANCELING = 1;
constexpr uint32_t DIAG_STATE_DONE = 2;

// Tests: called on the window's thread after the window has taken each
// message of the run (DIAG_MSG_ROW with row and 0 testing or 1 complete,
// DIAG_MSG_STATE, DIAG_MSG_END); null removes it.
void DiagSetWindowHook(void (*hook)(uint32_t message, uint32_t wparam, uint32_t lparam));
// Whether the window is on a display, and its button's text (the window's
// thread).
bool DiagWindowShown();
const char* DiagButtonText();
// Presses the window's button, or closes the window with its close box, as
// the user would (the window's thread).
void DiagPressButton();
void DiagCloseWindow();
// The window's state and its rows' status texts (the window's thread).
uint32_t DiagWindowState();
const char* DiagRowStatus(unsigned row);
