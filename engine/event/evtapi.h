// Event contexts: the program's logic runs as events inside an event context,
// one step per scheduler call on the worker thread the context is bound to.
#pragma once

#include <cstdint>

enum EventId : uint32_t {
    EVENT_ACTIVATE_APP = 0,
    EVENT_UPDATE = 1,
    EVENT_RENDER = 2,
    EVENT_CHAR = 3,
    EVENT_CREATE = 4,
    EVENT_MOUSE_RELATIVE = 5,
    EVENT_QUIT = 6,
    EVENT_RENDER_MISMATCH = 7,
    EVENT_APP_MESSAGE = 8,
    EVENT_APP_MESSAGE2 = 9,
    EVENT_ANALOG_MOVE = 13,    // the walking stick (EvtAnalogData)
    EVENT_ANALOG_CAMERA = 14,  // the camera stick (EvtAnalogData)
    EVENT_IME_CANDIDATE_CHANGE = 15,
    EVENT_IME_CANDIDATE_CLOSE = 16,
    EVENT_IME_CANDIDATE_OPEN = 17,
    EVENT_IME_CHAR = 18,
    EVENT_IME_STATE = 19,
    EVENT_IME_READING = 20,
    EVENT_IME_READING_CLOSE = 21,
    EVENT_IME_SELECTION = 22,
    EVENT_IME_COMPOSITION = 23,
    EVENT_INIT = 24,
    EVENT_KEY_DOWN = 25,
    EVENT_KEY_UP = 26,
    EVENT_DEACTIVATE = 27,
    EVENT_MOUSE_DELTA = 28,
    EVENT_MOUSE_DOWN = 29,
    EVENT_MOUSE_LEAVE = 30,
    EVENT_MOUSE_MOVE = 31,
    EVENT_MOUSE_UP = 32,
    EVENT_MOUSE_WHEEL = 33,
    EVENT_WINDOW_MOVE = 34,
    EVENT_POST = 35,
    EVENT_ACTIVATE = 36,
    EVENT_WINDOW_SIZE = 37,
    EVENT_PLAYBACK_START = 38,
    EVENT_TIMER = 39,
    EVENTS = 40,  // ids with handler lists
    EVENT_COMPLETION = 40,
    EVENT_RENDER_RESULT = 41,
    EVENT_IDS = 42,
};

constexpr uint32_t EVENT_SIZE_VAR = 0xFFFFFFFF;
// Payload bytes per id, EVENT_SIZE_VAR for variable payloads.
extern const uint32_t s_sizeof[EVENT_IDS];

constexpr uint32_t EVENT_MODE_REPLAYED = 1;
constexpr uint32_t EVENT_MODE_SOURCE = 2;

struct EventInfo {
    uint32_t mode;
    uint32_t id;
    uint32_t bytes;
    uint32_t* stop;  // set nonzero to stop the handlers after this one
    void* extra;     // EVENT_RENDER: the context's 8-byte render result
};

using EvtHandler = void (*)(const EventInfo* info, const void* payload);

// Payload headers.
struct EvtCreateData {
    uint64_t fileTime;
    uint32_t ms;
    uint32_t bytes;  // followed by the data
};
struct EvtPostData {
    uint32_t code;
    uint32_t channel;
    uint32_t bytes;  // followed by the data
};
struct EvtTimerData {
    uint32_t param;
    float elapsed;  // seconds
};

struct EvtContext;

// recordFile: where the context's events are saved when it ends (none or
// empty: not recorded). recordedData (dataBytes long, or none: the data
// itself) is what the recording keeps of the creation data, so that a secret
// the context is handed never reaches the file.
void EvtContextCreate(EvtHandler createHandler, uint32_t dataBytes, const void* data, const char16_t* recordFile,
                      const void* recordedData = nullptr);
// A context that replays a recorded file of this build and quits at its end.
void EvtContextCreatePlayback(EvtHandler createHandler, const char16_t* recordFilename);
// Appends the complete records at the start of the data to the context's
// stream of recorded events; *bytes becomes the bytes taken. 0 when a record
// was refused or is invalid (the stream stops before it).
uint32_t EvtContextFeedStream(EvtContext* context, const void* data, uint32_t* bytes);
EvtContext* EventContextGetActive();
bool EvtIsPlayback();
void EvtDisablePacing();
void EvtSetMapId(uint32_t value);
void EvtSetFrameRate(uint32_t fps);
// While nobody can see the frames (no screen, or no window shown): at most
// fps of them a second, whatever the cap; 0 once they are seen again.
void EvtSetUnseenFrameRate(uint32_t fps);
void EvtContextQuit();
void EvtQuit();
// Tests: a quit ends the process's event system for good; once every context
// has ended, this takes it back to where it began for the next test.
void EvtQuitResetForTests();
void EvtContextWake(EvtContext* context);
uint32_t EvtSchedule(uint32_t now, uint32_t worker);
uint32_t EvtContextRun(EvtContext* context, uint32_t now);

void EvtRegisterHandler(uint32_t id, EvtHandler handler, int32_t priority);
void EvtUnregisterHandler(uint32_t id, EvtHandler handler);
// 1 accepted, 0 refused (queue closed, or a payload beyond the 16-bit size).
uint32_t EvtPost(EvtContext* context, uint32_t channel, uint32_t code, const void* data, uint32_t bytes);
void EvtPostCompletion(EvtContext* context, uint32_t n);
void EvtSetTimer(float seconds, EvtHandler handler, uint32_t param);
void EvtKillTimer(EvtHandler handler, uint32_t param);

// The "Game Context" crash-report section for the calling thread's context:
// false when it runs no interactive context.
bool EvtCrashSection(char* text, unsigned chars);

// Called once when an interactive context ends (the graphics binding).
void EvtSetInteractiveEndHook(void (*hook)());
// Pumps operating-system input into the context's queue (the input layer).
void EvtSetInputPump(void (*pump)(EvtContext* context));
