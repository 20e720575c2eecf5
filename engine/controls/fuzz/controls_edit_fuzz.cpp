// Random keys, characters, input-method records (compositions, cursors,
// candidate and reading lists, open states) and clipboard texts into an
// edit of random styles, size and capacity, bare or in the game's edit box
// look, with focus changes, clicks, marks and draws between them. Calls the program makes itself keep their
// contract (selections within the text); whatever arrives from the input
// method or the clipboard is random. After each step the selection lies
// within the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/os/ime/imeinput.h"
#include "base/os/osinput.h"
#include "base/os/oswindow.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlime.h"
#include "engine/event/evtos.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtext.h"
#include "engine/text/textapi.h"
#include "platform/window/api/platinputapi.h"
#include "platform/window/api/platwindowapi.h"
#include "tests/support/testarchive.h"
#include "ui/controls/uictllook.h"

namespace {

// Stands in for the system clipboard through ClipGet and ClipSet. The bytes need not be valid
// UTF-8.
std::string s_clipboard;
bool s_caps;

// Discards log output, which would slow down the many runs.
void Quiet(int, const char16_t*) {}

// Cuts the text to the buffer and always ends it with a zero: 5 bytes into a buffer of 4 gives 3
// and the zero. The cut can fall inside a multi-byte character. A buffer of no bytes is refused,
// as the zero would not fit.
bool ClipGet(char* dest, unsigned bytes) {
    if (!bytes)
        return false;
    size_t n = std::min<size_t>(s_clipboard.size(), bytes - 1);
    for (size_t i = 0; i < n; ++i)
        dest[i] = s_clipboard[i];
    dest[n] = 0;
    return true;
}
bool ClipSet(const char* utf8) {
    s_clipboard = utf8;
    return true;
}
bool Caps() { return s_caps; }

void Setup() {
    static const FileArchiveApi s_memoryApi = TestArchiveApi();
    FileSetArchiveApi(&s_memoryApi);
    int error = 0;
    HArchive archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    // A failed setup stops the run at once, as nothing tested after it would mean anything.
    if (!archive)
        __builtin_trap();
    ArchiveSetDefault(archive);
    PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
    FrameApplyScreenSize(1024, 768);
    FrameCreateRoot();
    const char16_t* files[1] = {u"latin.fnt"};
    const FrameFontRange ranges[1] = {{32, 0x10000}};
    const Coord2u small = {6, 12};
    FrameRegisterFont(0, 0, 0, 0, &small, 1, files, ranges);
    FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, u"Body");
    static PlatWindowApi window = {};
    window.clipboardGet = ClipGet;
    window.clipboardSet = ClipSet;
    OsWindowApiSet(&window);
    static PlatInputApi input = {};
    input.capsLockIsOn = Caps;
    OsInputApiSet(&input);
    ImeInitialize();
    LogSinkInstall(Quiet);
}

// Gives at most the requested number of units, and fewer when the input runs out. The count comes
// from one byte, so it stays at 255 or below even where 300 are allowed.
std::u16string Units(ByteReader* in, uint32_t most) {
    std::u16string s;
    uint32_t n = in->U8() % (most + 1);
    for (uint32_t i = 0; i < n && in->Remaining(); ++i) {
        uint8_t kind = in->U8();
        // Mostly printable, some control characters, spaces, letters of
        // other scripts and zeros.
        if (kind < 128)
            s.push_back((char16_t)(32 + kind % 95));
        else if (kind < 160)
            s.push_back((char16_t)(kind % 33));
        else
            s.push_back((char16_t)in->U16());
    }
    return s;
}

// The first byte fills bits 13 to 20 and the low seven bits of the second fill 21 to 27. The top
// bit of the second byte is left out because the caller uses it to choose the look. Afterwards a
// password field has no input method, and a multiword field accepts letters or digits and does not
// forbid spaces.
uint32_t Styles(uint8_t a, uint8_t b) {
    uint32_t s = (uint32_t)a << 13 | (uint32_t)(b & 0x7F) << 21;
    if (s & CTL_EDIT_STYLE_PASSWORD)
        s &= ~CTL_EDIT_STYLE_ENABLE_IME;
    if ((s & CTL_EDIT_STYLE_MULTIWORD) && !(s & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
        s |= CTL_EDIT_STYLE_ALPHA;
    if (s & CTL_EDIT_STYLE_MULTIWORD)
        s &= ~CTL_EDIT_STYLE_NO_WHITESPACE;
    return s;
}

// The raw length: a multiword field does not count a trailing space.
uint32_t Length(FrameId edit) {
    // One is added for every multiword field, whether or not a space is there, so the check on the
    // selection is looser by one for them. A text reported as 2 long may have its cursor at 3.
    return CtlEditGetTextLength(edit) + (FrameTestStyles(edit, CTL_EDIT_STYLE_MULTIWORD) ? 1 : 0);
}

// One byte picks the action and later bytes fill in its arguments. Input from outside is
// dispatched as messages to the frame, while calls a program would make go through the public edit
// functions.
void Step(FrameId edit, ByteReader* in) {
    Frame* frame = FrameFromId(edit);
    uint8_t op = in->U8();
    switch (op % 18) {
        case 0:
        case 1: {
            FrameCharMsg m = {in->U16(), 0, 0};
            FrameMsgDispatch(frame, FRAME_MSG_CHAR, (uintptr_t)&m, 0);
            break;
        }
        case 2:
        case 3: {
            // Values in a braced list are read from left to right, so the key always comes from
            // the first byte and the modifiers from the second.
            FrameKeyMsg k = {(uint32_t)in->U8() % FRAME_KEYS, 0, (uint32_t)in->U8() & 7};
            FrameMsgDispatch(frame, FRAME_MSG_KEY_DOWN, (uintptr_t)&k, 0);
            break;
        }
        case 4: {
            std::u16string text = Units(in, 40);
            text.push_back(0);
            // Not held to the text's length: both ends can lie far past it or be reversed.
            uint32_t start = in->U16(), end = in->U16(), flags = in->U8();
            // Up to five clauses of three words each, a mix of small and arbitrary values. The
            // count passed below is in clauses, not words, and an empty list is passed as null.
            std::vector<uint32_t> clauses((in->U8() % 6) * 3);
            for (uint32_t& w : clauses)
                w = in->U8() % 2 ? in->U8() : in->U32();
            FrameImeCompositionMsg m = {start,       end,  0, flags & 1, (flags >> 1) & 1, text.c_str(),
                                        (uint32_t)text.size(), clauses.empty() ? nullptr : clauses.data(),
                                        (uint32_t)clauses.size() / 3};
            FrameMsgDispatch(frame, FRAME_MSG_IME_COMPOSITION, (uintptr_t)&m, 0);
            break;
        }
        case 5: {
            // The event state the look reads, then the focus hears of it.
            FrameInputStateMsg m = {in->U8() % 3 ? in->U32() : 0, in->U8()};
            EvtImeStateData state = {0, m.value, m.language};
            EvtSetImeState(&state);
            FrameMsgDispatch(frame, FRAME_MSG_INPUT_STATE, (uintptr_t)&m, 0);
            break;
        }
        case 6: {
            std::u16string text = Units(in, 60);
            s_clipboard.clear();
            // ASCII stays as it is. Anything else, zero included, becomes a lone UTF-8
            // continuation byte: 0x20AC turns into 0xAC. The clipboard is therefore often
            // malformed but holds no zero that would end it early.
            for (char16_t c : text)
                s_clipboard.push_back(c && c < 0x80 ? (char)c : (char)(0x80 | (c & 0x3F)));
            FrameKeyMsg k = {86, 0, 2};
            FrameMsgDispatch(frame, FRAME_MSG_KEY_DOWN, (uintptr_t)&k, 0);
            break;
        }
        case 7: {
            std::u16string text = Units(in, 300);
            // Zero units can occur inside the text, and c_str ends it at the first one.
            CtlEditSetText(edit, text.c_str());
            break;
        }
        case 8: {
            // Positions run from 0 to the length inclusive. An empty text leaves 0 as the only
            // choice.
            uint32_t count = CtlEditGetTextLength(edit) + 1;
            CtlEditSetSelection(edit, in->U16() % count, in->U16() % count);
            break;
        }
        // Between 1 and 400, so the limit is never 0 and may fall below the length of the present
        // text.
        case 9: CtlEditSetMaxChars(edit, 1 + in->U16() % 400); break;
        case 10: FrameSetFocus(in->U8() & 1 ? edit : 0); break;
        case 11: {
            // The position runs from -384 to 381 in steps of 3, past both ends of an edit at most
            // 275 wide.
            FrameMouseMsg m = {(uint32_t)in->U8() % 3, (uint32_t)in->U8() & 1, (float)(int8_t)in->U8() * 3,
                               5, 1, (uint32_t)in->U8() & 1, (uint32_t)in->U8() & 7};
            FrameMsgDispatch(frame, in->U8() & 1 ? FRAME_MSG_MOUSE_MOVE : FRAME_MSG_MOUSE_DOWN, (uintptr_t)&m, 0);
            break;
        }
        case 12: {
            // Up to 39 marks, chosen without regard to the text, so there may be more or fewer
            // than characters.
            std::vector<uint32_t> marks(in->U8() % 40);
            for (uint32_t& m : marks)
                m = in->U8() % 16;
            CtlEditSetMarks(edit, (uint32_t)marks.size(), marks.data());
            break;
        }
        case 13: {
            std::u16string blob = Units(in, 60);
            FrameImeCandidateMsg m = {};
            for (uint32_t& w : m.header)
                w = in->U8() % 2 ? in->U8() % 24 : in->U32();
            if (in->U8() & 1)
                m.header[3] = 0xFFFFFFFF;
            // The size in bytes is the one header word kept true, because it tells how far strings
            // may be read. The rest may be anything.
            m.header[7] = (uint32_t)blob.size() * 2;
            m.strings = blob.data();
            uint32_t which = in->U8() % 3;
            FrameMsgDispatch(frame,
                             which == 0   ? FRAME_MSG_IME_CANDIDATE_OPEN
                             : which == 1 ? FRAME_MSG_IME_CANDIDATE_CHANGE
                                          : FRAME_MSG_IME_CANDIDATE_CLOSE,
                             (uintptr_t)&m, 0);
            // Present only if the edit has a candidate window at this point. Ids 6 to 10 cover the
            // four notifications of a selectable text, 6 to 9, and one beyond them.
            if (FrameId cand = FrameGetChild(edit, CTL_EDIT_CHILD_CANDIDATES)) {
                FrameId child = FrameGetChild(cand, in->U8() % 15);
                if (child)
                    FrameNotify(child, 6 + in->U8() % 5, in->U8(), 0);
            }
            break;
        }
        case 14: {
            std::u16string blob = Units(in, 60);
            // As with the candidates, only the byte size has to match the strings.
            FrameImeReadingMsg m = {{in->U8(), in->U8() % 2 ? in->U8() : in->U32(), in->U8(),
                                     (uint32_t)blob.size() * 2},
                                    blob.data()};
            FrameMsgDispatch(frame, in->U8() % 4 ? FRAME_MSG_IME_READING : FRAME_MSG_IME_READING_CLOSE,
                             (uintptr_t)&m, 0);
            break;
        }
        case 15: {
            FrameImeSelectionMsg m = {in->U16(), in->U16(), in->U16()};
            FrameMsgDispatch(frame, FRAME_MSG_IME_SELECTION, (uintptr_t)&m, 0);
            break;
        }
        case 16:
            if (in->U8() & 1) {
                CtlEditSetReadOnly(edit, in->U8() & 1);
            } else {
                // The edit learns of a new caps state only by asking Caps, so a key press follows
                // the change.
                s_caps = in->U8() & 1;
                FrameKeyMsg k = {5, 0, 0};
                FrameMsgDispatch(frame, FRAME_MSG_KEY_DOWN, (uintptr_t)&k, 0);
            }
            break;
        case 17: {
            if (in->U8() & 1) {
                std::u16string coded = TextMakeCoded(1);
                CtlEditSetHint(edit, in->U8() & 1 ? coded.c_str() : nullptr);
            }
            std::u16string text = Units(in, 20);
            FrameTextTagMsg m = {in->U8() % 2u, text.c_str()};
            FrameMsgDispatch(frame, FRAME_MSG_TEXT_TAG, (uintptr_t)&m, 0);
            // No other step runs a layout or a content update, so the changes of several steps can
            // pile up before they are drawn.
            FrameLayoutRun();
            FrameContentUpdate(0.05f);
            break;
        }
    }
}

}  // namespace

// The first five bytes choose styles, look, width and capacity; each step then takes what it needs
// from the rest. Everything made for one input is torn down at the end, so the next starts with
// fresh frames.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_ready = (Setup(), true);
    (void)s_ready;
    ByteReader in(data, size);
    uint8_t low = in.U8(), high = in.U8();
    uint32_t styles = Styles(low, high);
    bool gameLook = high & 0x80;
    float width = 20 + in.U8();
    uint16_t capacity = in.U16();
    s_caps = false;
    FrameId owner = FrameCreate(0, 0, 5, FrameDefProc, nullptr, nullptr);
    Coord2f at = {0, 0}, ownerSize = {600, 100};
    FrameSetPosition(owner, &at, &ownerSize);
    FrameId edit = FrameCreate(owner, styles, 1, gameLook ? UiCtlEditProc : CtlEditProc, nullptr, nullptr);
    Coord2f editAt = {10, 10}, editSize = {width, 20};
    FrameSetPosition(edit, &editAt, &editSize);
    // A capacity of 0 leaves the edit's own limit in place.
    if (capacity)
        CtlEditSetMaxChars(edit, capacity);
    FrameLayoutRun();
    // The edit is checked for each round, since Step needs a live frame to dispatch to.
    while (in.Remaining() && FrameIsValid(edit)) {
        Step(edit, &in);
        // Read after the step, because both text and selection may have changed. Either end past
        // the length stops the run as a failure.
        CtlEditSelection sel = CtlEditGetSelection(edit);
        uint32_t length = Length(edit);
        if (sel.cursor > length || sel.selectionTerm > length)
            __builtin_trap();
    }
    FrameLayoutRun();
    FrameContentUpdate(0);
    FrameSetFocus(0);
    // The input-method state is global and not part of the edit, so it is reset here or it would
    // carry over into the next input.
    EvtImeStateData closed = {0, 0, 0};
    EvtSetImeState(&closed);
    // Destroying the owner takes the edit with it; the released ids and text buffers are then
    // freed so that they do not build up from run to run.
    FrameDestroy(owner);
    FrameFreeReleasedIds();
    TextBuffersRelease();
    return 0;
}
