// The input-method layer: keeps the input method's own windows away from the
// game, reads what it does (the composition and its clauses, candidates,
// reading string, open state) and hands it to the event layer as input
// records; the user interface's controls steer it with seven commands. It
// lives with the game window: attached when the window is made, shut down
// when it goes. The system's input method is reached through the table of
// platform/ime/api.
#pragma once

#include <cstdint>

struct PlatWindow;
struct PlatImeApi;
struct OsInputMsg;
struct OsInputRecord;

// Window messages of an input method.
constexpr uint32_t IME_MSG_INPUTLANGCHANGE = 0x0051;
constexpr uint32_t IME_MSG_STARTCOMPOSITION = 0x010D;
constexpr uint32_t IME_MSG_ENDCOMPOSITION = 0x010E;
constexpr uint32_t IME_MSG_COMPOSITION = 0x010F;
constexpr uint32_t IME_MSG_SETCONTEXT = 0x0281;
constexpr uint32_t IME_MSG_NOTIFY = 0x0282;
// lParam bits of IME_MSG_COMPOSITION.
constexpr uint32_t IME_GCS_COMPSTR = 0x8;
constexpr uint32_t IME_GCS_CURSORPOS = 0x80;
constexpr uint32_t IME_GCS_RESULTSTR = 0x800;
// wParam of IME_MSG_NOTIFY.
constexpr uint32_t IME_IMN_CHANGECANDIDATE = 3;
constexpr uint32_t IME_IMN_CLOSECANDIDATE = 4;
constexpr uint32_t IME_IMN_OPENCANDIDATE = 5;
constexpr uint32_t IME_IMN_SETCONVERSIONMODE = 6;
constexpr uint32_t IME_IMN_SETOPENSTATUS = 8;
constexpr uint32_t IME_IMN_PRIVATE = 14;

// Input records of the layer.
constexpr uint32_t OS_INPUT_IME_CANDIDATE_CHANGE = 4;
constexpr uint32_t OS_INPUT_IME_CANDIDATE_OPEN = 5;
constexpr uint32_t OS_INPUT_IME_CANDIDATE_CLOSE = 6;
constexpr uint32_t OS_INPUT_IME_STATE = 8;
constexpr uint32_t OS_INPUT_IME_READING = 9;
constexpr uint32_t OS_INPUT_IME_READING_CLOSE = 10;
constexpr uint32_t OS_INPUT_IME_SELECTION = 11;
constexpr uint32_t OS_INPUT_IME_COMPOSITION = 12;

// The commands of the controls.
enum ImeCommandId : uint32_t {
    IME_COMMAND_OFF = 0,
    IME_COMMAND_ON = 1,
    IME_COMMAND_CLOSE_CANDIDATES = 2,
    IME_COMMAND_SELECT_CANDIDATE = 3,
    IME_COMMAND_SELECT_AND_PAGE = 4,
    IME_COMMAND_CANCEL = 5,
    IME_COMMAND_COMPLETE = 6,
};

// The input-method services in use; none at start. Null removes them.
void ImeApiSet(const PlatImeApi* api);

void ImeInitialize();
void ImeAttachWindow(PlatWindow* window);
void ImeShutdown(PlatWindow* window);
// Every window message passes here before it is queued: 1 when the layer
// takes it; may attach a payload (msg->extra) that the queue then owns.
int ImeMessageHook(OsInputMsg* msg);
// The record of a queued input-method message; 0 when none results.
int ImeTranslate(const OsInputMsg* msg, OsInputRecord* record);
// The next window message (removed), and whether the input method ate it;
// 0 when none is waiting.
int ImeGetMessage(OsInputMsg* msg, int* drop);
// Whether a message is waiting (nothing removed).
int ImePeekMessage(OsInputMsg* msg);
// Whether the input method ate this key message (a processed key).
bool ImeKeyEaten(const OsInputMsg* msg);
void ImeSetFocus(PlatWindow* window);
void ImeKillFocus(PlatWindow* window);
// The focused field's text, `count` characters with the zero.
void ImeSetText(const char16_t* text, uint32_t count);
void ImeSetSelection(uint32_t caret, uint32_t start, uint32_t end);
// The field's extents in the window's client coordinates.
void ImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
void ImeCommand(uint32_t command, uint32_t arg1, uint32_t arg2);
void ImeCandidatePageDown();
void ImeCandidatePageUp();

// The layer's state, for tests.
struct ImeComposition;
const ImeComposition* ImeGetMirror();
uint32_t ImeGetLanguage();
bool ImeIsEnabled();
