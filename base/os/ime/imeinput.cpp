// The input-method layer over the input-method services of platform/ime.
#include "base/os/ime/imeinput.h"

#include "base/os/ime/ctf.h"
#include "base/os/ime/imecore.h"
#include "base/os/osinput.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "platform/ime/api/platimeapi.h"

namespace {

// Follows the system's input method through window messages and keeps one mirror of the focused
// field in step with it. ImeMessageHook sees a message before it is queued, edits the mirror and
// may attach a payload; ImeTranslate later turns the queued message into an input record, reading
// the mirror as it stands then. The language and layout change during translation, so the hook
// works with the old language until a context or language message has been translated. The
// controls act through ImeCommand, which calls the service table and queues messages that take the
// same path.
constexpr uint32_t MSG_CHAR = 0x0102;
constexpr uint32_t MSG_IME_CHAR = 0x8003;

// Held by pointer, so the table must outlive its use here. The table and each entry used may be
// null, so both are tested before a call.
const PlatImeApi* s_api;
PlatWindow* s_window;
ImeComposition* s_mirror;
uint32_t s_imeCurLang;
uint32_t s_layout;
// Kept apart from s_layout so that the first layout is taken even when it equals the stored value.
// ImeInitialize clears this flag and leaves s_layout alone.
bool s_layoutKnown;
// Survives a layout change whose list style is -1.
uint32_t s_listStyle;
uint32_t s_firstLabel = 1;
bool s_candidateOpen;
bool s_enabled;
bool s_tsfAvailable;

// Input methods are not identified here: no file of theirs can be read, so
// the identification always fails and the variant is the layout's device id.
uint32_t Variant() {
    // Drops the language id in the low word and the top three bits: 0xE0050804 gives 0xE005 &
    // 0x1FFF = 5.
    return (s_layout >> 16) & 0x1FFF;
}

// Returns a character count and promises no terminating zero, so callers must pass the count
// along. `out` needs room for IME_MAX_STRING characters.
uint32_t ReadString(uint32_t kind, char16_t* out) {
    if (!s_api || !s_api->compositionString)
        return 0;
    uint32_t n = s_api->compositionString(kind, out, IME_MAX_STRING);
    // A service may report more than it was allowed to write; the clamp keeps later reads inside
    // the caller's buffer.
    return n > IME_MAX_STRING ? IME_MAX_STRING : n;
}

void Composition(const OsInputMsg* msg) {
    if (!s_mirror)
        return;
    char16_t text[IME_MAX_STRING + 1];
    // The result goes first: it leaves start and end behind the committed text, and a composition
    // in the same message is then inserted there rather than over it.
    if (msg->lParam & IME_GCS_RESULTSTR) {
        uint32_t n = ReadString(PLAT_IME_RESULT, text);
        ImeMirrorResult(s_mirror, text, n);
    }
    if (msg->lParam & IME_GCS_COMPSTR) {
        uint32_t n = ReadString(PLAT_IME_COMPOSITION, text);
        if (s_imeCurLang == IME_LANG_CHT) {
            // An unidentified traditional-Chinese input method composes the
            // reading: it goes out as a reading record.
            OsInputMsg reading = {msg->window, 0x8002, 0, 0, ImeReadingRecord(1, text, n, -1)};
            // Queued from within the hook, so the reading record comes out ahead of the
            // composition message being handled. That message still yields a composition record,
            // of a mirror the reading did not touch.
            OsInputQueueAddRaw(&reading);
            return;
        }
        // Without a cursor service the caret goes to the end of the composition.
        uint32_t cursor = s_api && s_api->compositionCursor ? s_api->compositionCursor() : n;
        ImeMirrorComposition(s_mirror, text, n, cursor, s_imeCurLang == IME_LANG_KOR);
        // No clause attributes are read here, so the count is zeroed to keep earlier clauses out
        // of the record.
        s_mirror->clauseCount = 0;
    }
}

// The candidate record of the input method's first list; none without one.
void* CandidateRecord() {
    PlatImeCandidates list{};
    if (!s_api || !s_api->candidates || !s_api->candidates(&list) || !list.strings)
        return nullptr;
    ImeCandidatePage page;
    // This variant packs pages by string length, so the page comes from measuring the strings and
    // the list's own page start and size are ignored.
    if (s_imeCurLang == IME_LANG_CHS && Variant() == 4) {
        TArray<uint32_t> lengths;
        for (uint32_t i = 0; i < list.total; ++i) {
            uint32_t n = 0;
            // Measures by the rule ImeCandidateRecord cuts by, so "two words" counts 3. A null
            // string counts 0 but keeps its place, as lengths are indexed like candidates.
            while (list.strings[i] && list.strings[i][n] > 32 && n < IME_MAX_STRING)
                ++n;
            lengths.Add(n);
        }
        page = ImeCandidatePagePacked(lengths.Ptr(), list.total, list.selection);
    } else {
        page = ImeCandidatePageOwn(list.total, list.pageSize, list.pageStart, list.selection,
                                   s_imeCurLang == IME_LANG_JPN);
    }
    // Korean and Chinese lists go out with no selection (-1); other languages keep the list's
    // index.
    int32_t selection = (s_imeCurLang == IME_LANG_KOR || s_imeCurLang == IME_LANG_CHT || s_imeCurLang == IME_LANG_CHS)
                            ? -1
                            : (int32_t)list.selection;
    // A page that begins beyond the list becomes empty, and the string pointer is offset for a
    // non-empty page alone.
    if (page.first > list.total)
        page.count = 0;
    return ImeCandidateRecord(s_listStyle, list.total, s_firstLabel, selection, page,
                              page.count ? list.strings + page.first : nullptr);
}

// Record 8 from the input context (the language as it stands).
void StateRecord(OsInputRecord* record, bool haveContext, uint32_t open, uint32_t conversion) {
    *record = OsInputRecord{};
    record->type = OS_INPUT_IME_STATE;
    // Without a context the record still goes out, with open value and language both 0, whatever
    // language is current.
    if (!haveContext)
        return;
    uint32_t sub = ImeSubMode(s_imeCurLang, s_layout, Variant());
    record->a = ImeOpenValue(s_imeCurLang, open != 0, conversion, sub);
    record->b = s_imeCurLang;
}

// Adopts the layout if it is new, then reports the state. The order matters: StateRecord uses the
// language and layout set here.
void LanguageStep(uint32_t layout, OsInputRecord* record) {
    uint32_t open = 0, conversion = 0;
    bool context = s_api && s_api->inputContext && s_api->inputContext(&open, &conversion);
    // Without a context the old language stays, and the layout is not marked as known, so a later
    // step with a context still picks it up.
    if (context && (!s_layoutKnown || layout != s_layout)) {
        s_layout = layout;
        s_layoutKnown = true;
        ImeLayoutLang lang = ImeLangFromLayout(layout, false);
        s_imeCurLang = lang.lang;
        s_firstLabel = lang.firstLabel;
        if (lang.listStyle >= 0)
            s_listStyle = (uint32_t)lang.listStyle;
    }
    StateRecord(record, context, open, conversion);
}

// A missing service reads as key up. Also handed to the character filter as its keyDown callback.
bool IsKeyDown(uint32_t vk) {
    return s_api && s_api->keyIsDown && s_api->keyIsDown(vk);
}

// Switching the input method or cancelling or completing drops the
// composition in progress, and no editing event follows: the game hears it
// end, emptied (whatever the input method commits arrives as characters).
void DropComposition() {
    // The composing flag stays set until the queued end message is translated, so an idle input
    // method queues nothing here.
    if (!s_mirror || !s_mirror->composing || !s_window)
        return;
    // Replaces start..end with nothing: a field "a" plus a two-character composition at 1..3
    // becomes "a" with start and end 1.
    ImeMirrorComposition(s_mirror, u"", 0, 0, s_mirror->korean != 0);
    // The zero lParam stops the hook from reading a string back from the input method, so the
    // emptied mirror stands. The end message must follow, since its translation clears composing.
    OsInputQueueAdd(s_window, IME_MSG_COMPOSITION, 0, 0);
    OsInputQueueAdd(s_window, IME_MSG_ENDCOMPOSITION, 0, 0);
}

// Hands the payload pointer to the record, whose consumer then frees it. Without a payload no
// record results.
bool PayloadRecord(const OsInputMsg* msg, uint32_t type, OsInputRecord* record) {
    if (!msg->extra)
        return false;
    record->type = type;
    record->data = msg->extra;
    return true;
}

}  // namespace

// Must come before ImeAttachWindow, or the attach cannot switch the input method off.
void ImeApiSet(const PlatImeApi* api) {
    s_api = api;
}

void ImeInitialize() {
    s_tsfAvailable = ImeTsfStart() != 0;
    // Starting again reuses the mirror and empties it; the service table and window are left as
    // they are.
    if (!s_mirror)
        s_mirror = new ImeComposition;
    ImeMirrorInit(s_mirror);
    s_imeCurLang = IME_LANG_NONE;
    s_layoutKnown = false;
    s_listStyle = 0;
    s_firstLabel = 1;
    s_candidateOpen = false;
    s_enabled = false;
}

void ImeAttachWindow(PlatWindow* window) {
    s_window = window;
    if (s_tsfAvailable)
        ImeTsfAttach(window);
    // Off until the controls turn it on.
    if (s_api && s_api->enable)
        s_api->enable(false);
    s_enabled = false;
}

void ImeShutdown(PlatWindow* window) {
    // Another window's end must not stop the layer. A null window shuts it down regardless.
    if (window && s_window && window != s_window)
        return;
    if (s_tsfAvailable)
        ImeTsfStop();
    s_tsfAvailable = false;
    if (s_api && s_api->enable)
        s_api->enable(false);
    delete s_mirror;
    // Cleared so that later text, selection and composition calls find no mirror and do nothing
    // until ImeInitialize.
    s_mirror = nullptr;
    s_window = nullptr;
    s_enabled = false;
}

int ImeMessageHook(OsInputMsg* msg) {
    switch (msg->message) {
        case MSG_CHAR: {
            if (s_imeCurLang != IME_LANG_CHS)
                return 0;
            ImeChsCharState state{};
            state.layout = s_layout;
            state.identified = false;
            state.variant = Variant();
            state.shift = IsKeyDown(0x10);
            state.capsLock = false;
            state.keyDown = IsKeyDown;
            uint32_t open = 0, conversion = 0;
            state.context = s_api && s_api->inputContext && s_api->inputContext(&open, &conversion);
            state.open = open != 0;
            state.conversion = conversion;
            if (ImeChsCharFilter((char16_t)msg->wParam, state)) {
                OsInputMsg imeChar = {msg->window, MSG_IME_CHAR, msg->wParam, msg->lParam, nullptr};
                // Queued before the hook returns, so it precedes the plain character, which still
                // goes through because the hook returns 0.
                OsInputQueueAddRaw(&imeChar);
            }
            return 0;
        }
        case IME_MSG_COMPOSITION:
            // Messages with neither bit, such as those from DropComposition, leave the mirror
            // alone.
            if (msg->lParam & (IME_GCS_RESULTSTR | IME_GCS_COMPSTR))
                Composition(msg);
            return 1;
        case IME_MSG_INPUTLANGCHANGE:
        case IME_MSG_STARTCOMPOSITION:
        case IME_MSG_ENDCOMPOSITION:
            return 1;
        case IME_MSG_SETCONTEXT:
            // The game window is no popup: the context's windows are the
            // system's to handle.
            return 0;
        case IME_MSG_NOTIFY:
            switch (msg->wParam) {
                case 1:
                case 2:
                case IME_IMN_SETCONVERSIONMODE:
                case IME_IMN_SETOPENSTATUS:
                    // Returning 0 does not discard the notification: ImeTranslate still makes a
                    // state record for the conversion and open changes.
                    return 0;
                case IME_IMN_CHANGECANDIDATE:
                case IME_IMN_OPENCANDIDATE:
                    // Bit 0 stands for the first candidate list, the one CandidateRecord reads.
                    if (msg->lParam != 1)
                        return 0;
                    s_candidateOpen = true;
                    // Freed before the pointer is overwritten, which would otherwise leak the
                    // block.
                    MemFree(msg->extra);
                    msg->extra = CandidateRecord();
                    return msg->extra ? 1 : 0;
                case IME_IMN_CLOSECANDIDATE:
                    if (msg->lParam != 1)
                        return 0;
                    s_candidateOpen = false;
                    return s_imeCurLang == IME_LANG_CHS ? Variant() != 16 : 1;
                case IME_IMN_PRIVATE:
                    // Only identified input methods report their reading.
                    return 0;
                default:
                    return 1;
            }
        default:
            return 0;
    }
}

int ImeTranslate(const OsInputMsg* msg, OsInputRecord* record) {
    *record = OsInputRecord{};
    switch (msg->message) {
        case IME_MSG_INPUTLANGCHANGE:
            LanguageStep((uint32_t)msg->lParam, record);
            return 1;
        case IME_MSG_SETCONTEXT:
            // A context being deactivated reports nothing.
            if (!msg->wParam)
                return 0;
            // This message carries no layout, unlike the language change, so the service is asked;
            // 0 stands in without one.
            LanguageStep(s_api && s_api->keyboardLayout ? s_api->keyboardLayout() : 0, record);
            return 1;
        case IME_MSG_STARTCOMPOSITION:
            return 0;
        case IME_MSG_ENDCOMPOSITION:
            if (!s_mirror)
                return 0;
            // Done here and not in the hook, so a composition message translated earlier still
            // shows its own caret.
            ImeMirrorEndComposition(s_mirror);
            record->type = OS_INPUT_IME_COMPOSITION;
            record->data = ImeCompositionRecord(s_mirror);
            return 1;
        case IME_MSG_COMPOSITION:
            if (!s_mirror)
                return 0;
            record->type = OS_INPUT_IME_COMPOSITION;
            record->data = ImeCompositionRecord(s_mirror);
            return 1;
        case IME_MSG_NOTIFY:
            switch (msg->wParam) {
                case IME_IMN_CHANGECANDIDATE: return PayloadRecord(msg, OS_INPUT_IME_CANDIDATE_CHANGE, record);
                case IME_IMN_CLOSECANDIDATE: record->type = OS_INPUT_IME_CANDIDATE_CLOSE; return 1;
                case IME_IMN_OPENCANDIDATE: return PayloadRecord(msg, OS_INPUT_IME_CANDIDATE_OPEN, record);
                case IME_IMN_SETCONVERSIONMODE:
                case IME_IMN_SETOPENSTATUS: {
                    uint32_t open = 0, conversion = 0;
                    bool context = s_api && s_api->inputContext && s_api->inputContext(&open, &conversion);
                    StateRecord(record, context, open, conversion);
                    return 1;
                }
                case IME_IMN_PRIVATE: return PayloadRecord(msg, OS_INPUT_IME_READING, record);
                default: return 0;
            }
        // The message Composition queues for a reading.
        case 0x8002: return PayloadRecord(msg, OS_INPUT_IME_READING, record);
        case 0x8005: return PayloadRecord(msg, OS_INPUT_IME_COMPOSITION, record);
        case 0x8006: return PayloadRecord(msg, OS_INPUT_IME_CANDIDATE_OPEN, record);
        case 0x8007: return PayloadRecord(msg, OS_INPUT_IME_CANDIDATE_CHANGE, record);
        case 0x8008: record->type = OS_INPUT_IME_CANDIDATE_CLOSE; return 1;
        case 0x8009: return PayloadRecord(msg, OS_INPUT_IME_READING, record);
        case 0x800A: record->type = OS_INPUT_IME_READING_CLOSE; return 1;
        default: return 0;
    }
}

int ImePeekMessage(OsInputMsg* msg) {
    return OsInputPlatformMessage(msg, false) ? 1 : 0;
}

int ImeGetMessage(OsInputMsg* msg, int* drop) {
    *drop = 0;
    if (!OsInputPlatformMessage(msg, true))
        return 0;
    *drop = ImeKeyEaten(msg);
    return 1;
}

bool ImeKeyEaten(const OsInputMsg* msg) {
    // Key down and system key down with the processed-key code; key-up messages are not eaten.
    if ((msg->message != 0x0100 && msg->message != 0x0104) || msg->wParam != 229)
        return false;
    // The real key behind a processed key: none is reported here.
    return ImeIsProcessedKey(IsKeyDown(0x11), IsKeyDown(0x10), 0);
}

void ImeSetFocus(PlatWindow*) {}

void ImeKillFocus(PlatWindow*) {}

void ImeSetText(const char16_t* text, uint32_t count) {
    if (s_mirror)
        ImeMirrorSetText(s_mirror, text, count);
}

void ImeSetSelection(uint32_t caret, uint32_t start, uint32_t end) {
    if (s_mirror)
        ImeMirrorSetSelection(s_mirror, caret, start, end);
}

void ImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (s_api && s_api->setTextRect && s_window)
        s_api->setTextRect(s_window, left, top, right, bottom);
}

void ImeCommand(uint32_t command, uint32_t arg1, uint32_t) {
    switch (command) {
        case IME_COMMAND_OFF:
        case IME_COMMAND_ON: {
            // Remembered even without a service table, so ImeIsEnabled reports the last command.
            s_enabled = command == IME_COMMAND_ON;
            if (s_api && s_api->enable)
                s_api->enable(s_enabled);
            // Comes before the context message, so the game hears the composition end before the
            // new state.
            DropComposition();
            // A context (dis)associated from the focused window tells it so.
            if (s_window)
                OsInputQueueAdd(s_window, IME_MSG_SETCONTEXT, 1, 0);
            break;
        }
        case IME_COMMAND_CLOSE_CANDIDATES:
        case IME_COMMAND_SELECT_CANDIDATE:
        case IME_COMMAND_SELECT_AND_PAGE:
            // The system's input method draws and pages its own lists.
            LogMsg(LOG_NOTE, "Ime: command %u (%u) left to the input method", command, arg1);
            break;
        case IME_COMMAND_CANCEL:
        case IME_COMMAND_COMPLETE:
            // The input method discards its text first; the mirror is then emptied to match.
            if (s_api && s_api->reset)
                s_api->reset();
            DropComposition();
            break;
        default:
            ASSERT_SWITCH(command);
    }
}

void ImeCandidatePageDown() {}

void ImeCandidatePageUp() {}

// Null before ImeInitialize and after ImeShutdown.
const ImeComposition* ImeGetMirror() {
    return s_mirror;
}

uint32_t ImeGetLanguage() {
    return s_imeCurLang;
}

bool ImeIsEnabled() {
    return s_enabled;
}
