/*
 * Keeps the text of an edit field and turns keys, mouse, clipboard and input method messages into
 * changes of that text, its cursor and its selection. CtlEditProc creates the object, stores it in
 * the frame's parameter and hands it the messages; the free functions at the end wrap the
 * control's own messages. m_cursor and m_term are the two ends of the selection, in either order,
 * and equal when nothing is selected. A typed or pasted change is filtered, cut to the limit,
 * passed to the input method and redrawn before the parent is told, since the parent may destroy
 * the field in its notice. Scrolling is not part of an edit: Build works out m_origin when
 * painting.
 */
#include "engine/controls/ctledit.h"

#include "engine/controls/ctleditint.h"

namespace CtlEditDetail {

// Runs the whole text through CtlEditFilterChar again, because a character's verdict can depend on
// its neighbours. Each dropped character that stood before an index pulls that index back by one.
// With the multi-word and letter styles, "ab", two spaces and "cd" with the cursor at 4 loses the
// first space, as another white character follows it; the text becomes "ab cd" and the cursor 3,
// still before the "c".
void CtlEdit::Refilter() {
    // A composition is left alone: m_clauses holds positions in this text, and they would no
    // longer fit once characters were dropped.
    if (m_composing)
        return;
    EditText out;
    out.reserve(m_text.size());
    uint32_t cursor = m_cursor, term = m_term;
    for (uint32_t i = 0; i < m_text.size(); ++i) {
        // The left neighbour is the last character kept, not the one in the old text, so a dropped
        // character cannot influence the next verdict. The right neighbour has not been judged yet
        // and comes from the old text.
        char16_t p = out.empty() ? 0 : out.back();
        char16_t n = i + 1 < m_text.size() ? m_text[i + 1] : 0;
        char16_t c;
        if (CtlEditFilterChar(m_styles, p, m_text[i], n, &c)) {
            out.push_back(c);
            continue;
        }
        if (i < m_cursor)
            --cursor;
        if (i < m_term)
            --term;
    }
    m_text.swap(out);
    // After the swap this holds the old text, which may be a password, so it goes through WipeText
    // before its memory is released.
    WipeText(&out);
    m_cursor = cursor;
    m_term = term;
    ClampIndices();
}

// The limit is one more than the characters that may stay: a limit of 10 leaves 9. While
// composing, the selected characters are not counted, so the text may run past the limit until the
// composition ends. The indices are clamped after a cut because they may point behind the new end.
void CtlEdit::ClampLength() {
    uint64_t count = Count() - (m_composing ? SelectionLength() : 0);
    if (count > m_maxChars) {
        m_text.resize(m_maxChars - 1);
        ClampIndices();
    }
}

// The common tail of typing, deleting and cutting; the caller sends the notice itself. Filtering
// again matters only where joining two places changes a verdict: with both case styles, deleting
// the space in "Ab Cd" gives "AbCd", which must become "Abcd". It comes before the length check so
// that dropped characters do not use up the limit.
void CtlEdit::AfterEdit() {
    if (Style(CTL_EDIT_STYLE_MULTIWORD | CASE_BITS))
        Refilter();
    ClampLength();
    ImeText();
    Redraw();
}

// Called before other code edits the text or makes it read-only; does nothing without a
// composition. It leaves the selection empty, so a DeleteSelection that follows, as in Char and
// Paste, removes none of the composed characters.
void CtlEdit::CompleteComposition() {
    if (!m_composing)
        return;
    ImeCommand(IME_COMMAND_COMPLETE, 0, 0);
    // The composed characters stay as typed text, the cursor behind them.
    m_composing = false;
    m_cursorInTarget = false;
    m_clauses.clear();
    m_cursor = m_term = std::max(m_cursor, m_term);
    // The input method drops its composition from its copy of the text and
    // sends that copy back as the composition's end: it must hold what stays.
    ImeText();
}

// With an empty selection this erases nothing, so callers need not test first. Both indices must
// lie within the text.
void CtlEdit::DeleteSelection() {
    uint32_t a = std::min(m_cursor, m_term), b = std::max(m_cursor, m_term);
    m_text.erase(a, b - a);
    m_cursor = m_term = a;
}

// Puts the characters in at the cursor and leaves an empty selection behind them. It neither
// replaces the selection nor checks room or filter: callers run DeleteSelection first and see to
// the rest.
void CtlEdit::Insert(const char16_t* chars, uint32_t count) {
    m_text.insert(m_cursor, chars, count);
    m_cursor += count;
    m_term = m_cursor;
}

// Replaces the text from outside; a null pointer leaves it as it was. Unlike AfterEdit it filters
// under every style, since none of the new characters has been judged yet. The indices are set
// before filtering because the old ones belong to the old text, and again afterwards to stand at
// the final end. No CHANGED notice is sent here.
void CtlEdit::SetText(const char16_t* text) {
    ASSERTMSG(text, "text");
    if (!text)
        return;
    CompleteComposition();
    m_text = text;
    m_cursor = m_term = Length();
    Refilter();
    ClampLength();
    m_cursor = m_term = Length();
    ImeText();
    Redraw();
}

// Room and filter are checked before anything is altered, so a refused character leaves the
// selection and a running composition as they were. The filter may also change the character, for
// example its case, and the changed one is inserted.
void CtlEdit::Char(char16_t c) {
    if (m_readOnly)
        return;
    if (Style(CTL_EDIT_STYLE_PASSWORD))
        WarningFadeOut();
    if (Room() <= 0)
        return;
    char16_t p = m_cursor > 0 ? m_text[m_cursor - 1] : 0;
    char16_t n = m_cursor < Length() ? m_text[m_cursor] : 0;
    if (!CtlEditFilterChar(m_styles, p, c, n, &c))
        return;
    CompleteComposition();
    DeleteSelection();
    Insert(&c, 1);
    AfterEdit();
    Notify(CTL_EDIT_NOTIFY_CHANGED);
}

// Skips the rest of the word at i, then the white space behind it. In "ab cd" both 0 and 2 give 3,
// and 3 gives 5, the end of the text.
uint32_t CtlEdit::NextWordStart(uint32_t i) const {
    uint32_t len = Length();
    while (i < len && !IsWhite(m_text[i]))
        ++i;
    while (i < len && IsWhite(m_text[i]))
        ++i;
    return std::min(i, len);
}

// Steps left over white space, then to the start of the word found there. Ctrl+Left passes the
// cursor less one, so that a cursor already at a word start goes on to the previous word: in "ab
// cd" a cursor at 3 passes 2, the space, and lands on 0. The test for 0 keeps the unsigned index
// from wrapping when the text begins with white space.
uint32_t CtlEdit::PrevWordStart(uint32_t i) const {
    i = std::min(i, Length());
    while (i < Length() && IsWhite(m_text[i])) {
        if (i == 0)
            return 0;
        --i;
    }
    while (i > 0 && !IsWhite(m_text[i - 1]))
        --i;
    return i;
}

// Returns whether something was put on the clipboard; Ctrl+X deletes the selection only then. A
// password is never copied, and a shown hint is copied whole whatever the selection.
bool CtlEdit::Copy() {
    if (Style(CTL_EDIT_STYLE_PASSWORD))
        return false;
    if (ShowingHint()) {
        OsClipboardSetText(HintText());
        return true;
    }
    if (m_cursor == m_term)
        return false;
    uint32_t a = std::min(m_cursor, m_term), b = std::max(m_cursor, m_term);
    // The clipboard call takes a zero-terminated string, and a selection inside the text has no
    // zero at its end, hence the copy.
    const std::u16string part(m_text.data() + a, b - a);
    OsClipboardSetText(part.c_str());
    return true;
}

// The clipboard text is cut to the room first and filtered only after insertion, where Refilter
// also moves the cursor back for what it drops. In a digits-only field with room for 4, pasting
// "12ab34" inserts "12ab" and leaves "12". The selection is deleted only once there is something
// to insert, so an empty clipboard does not cost the user the selected text.
void CtlEdit::Paste() {
    if (m_readOnly || Style(CTL_EDIT_STYLE_NO_PASTE))
        return;
    CompleteComposition();
    int64_t room = Room();
    if (room <= 0)
        return;
    TArray<char16_t> clip{64};
    const char16_t* text = OsClipboardGetText((unsigned)std::min<int64_t>(room + 1, 0x10000), &clip);
    uint32_t count = (uint32_t)std::char_traits<char16_t>::length(text);
    count = (uint32_t)std::min<int64_t>(count, room);
    if (!count)
        return;
    DeleteSelection();
    Insert(text, count);
    Refilter();
    ClampLength();
    ImeText();
    Redraw();
    Notify(CTL_EDIT_NOTIFY_CHANGED);
}

void CtlEdit::KeyDown(const FrameKeyMsg* key) {
    if (key->modifiers & MOD_ALT)
        return;
    bool ctrl = key->modifiers & MOD_CTRL, shift = key->modifiers & MOD_SHIFT;
    switch (key->key) {
        case KEY_CAPS:
            CapsFollow();
            Redraw();
            break;
        case KEY_ESCAPE: Notify(CTL_EDIT_NOTIFY_ESCAPE); break;
        case KEY_BACK:
        case KEY_DELETE:
            if (m_readOnly)
                break;
            if (m_cursor != m_term) {
                DeleteSelection();
            } else if (key->key == KEY_BACK && m_cursor > 0) {
                // Without a selection, both delete keys make one of a single character and delete
                // that: with the cursor at 3, Backspace takes 2 to 3 and Delete takes 3 to 4. At
                // the start or the end of the text respectively there is nothing to take.
                --m_cursor;
                DeleteSelection();
                m_term = m_cursor;
            } else if (key->key == KEY_DELETE && m_cursor < Length()) {
                m_term = m_cursor + 1;
                DeleteSelection();
            }
            // Reached even when there was nothing to delete, so the parent can get CHANGED with
            // the text unaltered.
            AfterEdit();
            Notify(CTL_EDIT_NOTIFY_CHANGED);
            break;
        case KEY_ENTER:
        case KEY_PAD_ENTER: Notify(CTL_EDIT_NOTIFY_ENTER); break;
        case KEY_TAB: Notify(CTL_EDIT_NOTIFY_TAB); break;
        case KEY_END: MoveCursor(Length(), shift); break;
        case KEY_HOME: MoveCursor(0, shift); break;
        case KEY_LEFT:
            if (ctrl) {
                if (m_cursor > 0)
                    MoveCursor(PrevWordStart(m_cursor - 1), shift);
            } else if (m_cursor != m_term && !shift) {
                // A plain arrow key with a selection drops it and goes to the end on that side
                // instead of moving by one: from 2 to 5 selected, Left gives 2 and Right gives 5.
                MoveCursor(std::min(m_cursor, m_term), false);
            } else {
                MoveCursor(m_cursor ? m_cursor - 1 : 0, shift);
            }
            break;
        case KEY_RIGHT:
            if (ctrl) {
                if (m_cursor < Length())
                    MoveCursor(NextWordStart(m_cursor + 1), shift);
            } else if (m_cursor != m_term && !shift) {
                MoveCursor(std::max(m_cursor, m_term), false);
            } else {
                MoveCursor(m_cursor + 1, shift);
            }
            break;
        case KEY_A:
            if (ctrl) {
                // The cursor takes the far end and the selection starts at 0. Build scrolls to the
                // cursor, so in a long text the end comes into view.
                m_cursor = Length();
                m_term = 0;
                Redraw();
                ImeSelection();
            }
            break;
        case KEY_C:
            if (ctrl)
                Copy();
            break;
        case KEY_V:
            if (ctrl)
                Paste();
            break;
        case KEY_X:
            if (ctrl && !m_readOnly) {
                if (Copy()) {
                    DeleteSelection();
                    AfterEdit();
                }
                Notify(CTL_EDIT_NOTIFY_CHANGED);
            }
            break;
        default: break;
    }
}

// The text as drawn. A password gives one star for each character, so an index into m_text is also
// an index into the drawn string, which X and HitTest rely on. A hint has no such match, and
// HitTest and Build treat it separately.
std::u16string CtlEdit::Display() const {
    if (Style(CTL_EDIT_STYLE_PASSWORD) && !m_text.empty())
        return std::u16string(m_text.size(), u'*');
    if (ShowingHint())
        return HintText();
    return std::u16string(m_text.data(), m_text.size());
}

// The distance from the start of the drawn text to the character at the index, found by measuring
// everything before it in a box too large to limit it. Scrolling is not included: callers add
// m_origin. Indices past the end count as the end.
float CtlEdit::X(const std::u16string& display, uint32_t index) const {
    index = std::min<uint32_t>(index, (uint32_t)display.size());
    if (!index)
        return 0;
    Coord2f size = {0, 0};
    FrameRect box = {0, 0, 1e6f, 1e6f};
    FrameMeasureText(&size, m_frame, display.c_str(), index, &box, FRAME_TEXT_SINGLE_LINE, -1, 0, nullptr);
    return size.x;
}

// Moves the cursor to the gap nearest to the point and returns whether it changed. It leaves
// m_term alone, so the caller decides between starting a new selection and extending the old one.
bool CtlEdit::HitTest(float x, float) {
    uint32_t old = m_cursor;
    std::u16string display = Display();
    // m_origin goes below zero as the text scrolls left, so this counts from the true start of the
    // text, hidden part included.
    float rel = x - m_origin;
    if (ShowingHint() || rel <= 0) {
        m_cursor = 0;
    } else if (x > m_width) {
        m_cursor = Length();
    } else {
        uint32_t i = 0;
        float left = 0;
        while (i < display.size()) {
            float right = X(display, i + 1);
            if (right > rel) {
                // The nearer edge wins, and a tie goes to the left one. For a character from 10 to
                // 20, a point at 14 or 15 puts the cursor before it and one at 16 behind it.
                if (rel - left > right - rel)
                    ++i;
                break;
            }
            left = right;
            ++i;
        }
        m_cursor = std::min(i, Length());
    }
    return m_cursor != old;
}

void CtlEdit::MouseDown(const FrameMouseMsg* mouse) {
    // While composing, a press of any button only ends the composition; it does not move the
    // cursor.
    if (m_composing) {
        CompleteComposition();
        Redraw();
        return;
    }
    if (mouse->button != 0)
        return;
    m_click = {mouse->x, mouse->y};
    if (mouse->doubleClick & 1) {
        // The word is looked up at the cursor as it stands, without another hit test. The
        // selection runs to the next word's start and so takes the white space along: in "ab cd"
        // with the cursor at 1 it is 0 to 3.
        uint32_t at = m_cursor;
        m_term = PrevWordStart(at);
        m_cursor = NextWordStart(at);
    } else {
        HitTest(mouse->x, mouse->y);
        if (!(mouse->modifiers & MOD_SHIFT))
            m_term = m_cursor;
    }
    Redraw();
    ImeSelection();
}

void CtlEdit::MouseMove(const FrameMouseMsg* mouse) {
    if (!(mouse->buttonState & 1))
        return;
    float dx = mouse->x - m_click.x, dy = mouse->y - m_click.y;
    // A move message can come without real movement. After a double click, a hit test at the same
    // point would pull the cursor from the end of the word back under the mouse and shrink the
    // selection.
    if (dx * dx + dy * dy <= 1.1920929e-7f)
        return;
    if (HitTest(mouse->x, mouse->y)) {
        Redraw();
        ImeSelection();
    }
}

// Shows or fades the warning of a password field to match the Caps Lock state. Called on gaining
// focus and on the Caps Lock key; an existing warning is not created twice.
void CtlEdit::CapsFollow() {
    if (!Style(CTL_EDIT_STYLE_PASSWORD))
        return;
    if (!FrameIsKeyToggled(KEY_CAPS)) {
        WarningFadeOut();
        return;
    }
    if (FrameGetChild(m_frame, CTL_EDIT_CHILD_CAPS_WARNING))
        return;
    // The field asks itself what to show. CtlEditProc leaves the record empty, so a warning
    // appears only if another handler fills in createParam; proc is optional.
    CtlEditCapsWarning answer = {nullptr, nullptr};
    FrameSendMsg(m_frame, CTL_EDIT_MSG_CAPS_WARNING, 0, (uintptr_t)&answer);
    if (!answer.createParam)
        return;
    FrameId warning = FrameCreate(m_frame, 0x120, CTL_EDIT_CHILD_CAPS_WARNING, CtlTextProc, answer.createParam,
                                  nullptr);
    if (!warning)
        return;
    if (answer.proc)
        FramePushClass(warning, answer.proc, 0);
    // Made fully transparent first, so that the warning does not show at full strength before the
    // fade begins.
    FrameSetOpacity(warning, 0);
    FrameFadeOpacity(warning, 0, 1, WARNING_FADE, 0);
}

void CtlEdit::WarningFadeOut() {
    if (FrameId warning = FrameGetChild(m_frame, CTL_EDIT_CHILD_CAPS_WARNING))
        FrameFadeOpacity(warning, 1, 0, WARNING_FADE, FRAME_FADE_DESTROY);
}

void CtlEdit::Focus(bool gained) {
    if (gained) {
        s_focused = this;
        CapsFollow();
        // Gaining focus selects the whole text, so that typing replaces it, unless the field is
        // read-only or its style keeps the selection.
        if (!m_readOnly && !Style(CTL_EDIT_STYLE_KEEP_SELECTION)) {
            m_cursor = Length();
            m_term = 0;
        }
        Redraw();
        if (!Notify(CTL_EDIT_NOTIFY_FOCUS))
            return;
        if (Style(CTL_EDIT_STYLE_ENABLE_IME)) {
            if (!m_imeEnabled) {
                m_imeEnabled = true;
                ImeCommand(IME_COMMAND_ON, 0, 0);
                EvtImeStateData state = {0, m_conversion, IME_STATE_FOCUSED};
                EvtSetImeState(&state);
            }
            ImeText();
        }
        return;
    }
    // Another field may have taken the focus already; its pointer must not be cleared.
    if (s_focused == this)
        s_focused = nullptr;
    if (Style(CTL_EDIT_STYLE_PASSWORD))
        WarningFadeOut();
    // EndIme may notify the parent, which may destroy this object. The id is copied so that it can
    // be checked without reading a member.
    FrameId id = m_frame;
    EndIme(true);
    if (!FrameIsValid(id))
        return;
    if (!Style(CTL_EDIT_STYLE_KEEP_SELECTION))
        m_term = m_cursor;
    Redraw();
    Notify(CTL_EDIT_NOTIFY_BLUR);
}

// Undoes what Focus switched on, and returns at once if that was not done or is already undone. A
// running composition is cancelled, not completed, though its characters stay in m_text. During
// destruction the children, the redraw and the notice are left out, and only the input method's
// own state is reset.
void CtlEdit::EndIme(bool notify, bool destroying) {
    if (!m_imeEnabled)
        return;
    m_imeEnabled = false;
    m_clauses.clear();
    if (m_composing) {
        m_composing = false;
        m_cursorInTarget = false;
        ImeCommand(IME_COMMAND_CANCEL, 0, 0);
    }
    if (!destroying)
        CloseChild(CTL_EDIT_CHILD_CANDIDATES);
    ImeCommand(IME_COMMAND_CLOSE_CANDIDATES, 0, 0);
    if (!destroying)
        CloseChild(CTL_EDIT_CHILD_READING);
    ImeCommand(IME_COMMAND_OFF, 0, 0);
    EvtImeStateData state = {0, m_conversion, 0};
    EvtSetImeState(&state);
    m_imeOpen = false;
    if (destroying)
        return;
    Redraw();
    if (notify)
        Notify(CTL_EDIT_NOTIFY_CHANGED);
}

void CtlEdit::CloseChild(int32_t code) {
    if (FrameId child = FrameGetChild(m_frame, code))
        FrameDestroy(child);
}

// The record carries the field's whole text, not just the composed part, so it replaces m_text
// outright. Refilter is not run here, but the length limit is applied.
void CtlEdit::Composition(const FrameImeCompositionMsg* msg) {
    if (m_readOnly || !m_imeOpen)
        return;
    // The record's text ends at its count or its first zero, whichever
    // comes first; indices and clauses are held to it.
    uint32_t count = msg->text ? msg->textChars : 0;
    uint32_t len = 0;
    while (len < count && msg->text[len])
        ++len;
    m_text.assign(msg->text ? msg->text : u"", len);
    m_cursor = std::min(msg->start, len);
    m_term = std::min(msg->end, len);
    m_composing = msg->composing != 0;
    m_cursorInTarget = msg->korean != 0;
    m_clauses.clear();
    uint32_t clauses = msg->clauses ? std::min(msg->clauseCount, MAX_CLAUSES) : 0;
    if (clauses < (msg->clauses ? msg->clauseCount : 0))
        LogMsg(LOG_WARNING, "Edit: composition of %u clauses cut to %u", msg->clauseCount, clauses);
    for (uint32_t i = 0; i < clauses; ++i) {
        uint32_t words[3];
        // Each clause is three 32-bit words: two positions and an attribute. They are copied out
        // because the untyped source need not be aligned. With 5 characters of text, the positions
        // 7 and 2 become 5 and 2, and are then swapped to 2 and 5.
        std::memcpy(words, static_cast<const uint8_t*>(msg->clauses) + i * 12, sizeof(words));
        Clause c = {std::min(words[0], len), std::min(words[1], len), words[2]};
        if (c.min > c.max)
            std::swap(c.min, c.max);
        m_clauses.push_back(c);
    }
    ClampLength();
    Redraw();
    Notify(CTL_EDIT_NOTIFY_CHANGED);
}

// The caret is one end of the range and m_term takes the other: for 2 to 6, a caret at 6 gives 2
// and a caret at 2 gives 6. The position comes from the input method, so it is not reported back
// to it.
void CtlEdit::CompositionCursor(const FrameImeSelectionMsg* msg) {
    m_cursor = std::min(msg->caret, Length());
    m_term = std::min(msg->end == msg->caret ? msg->start : msg->end, Length());
    Redraw();
}

void CtlEdit::InputState(const FrameInputStateMsg* msg) {
    bool open = msg->value != 0;
    if (open == m_imeOpen && msg->value == m_conversion)
        return;
    m_imeOpen = open;
    m_conversion = msg->value;
    Redraw();
}

// An open message creates the window if needed; a change message only updates one that already
// exists. The windows are placed again afterwards, as new contents can change their size.
void CtlEdit::CandidateOpen(const FrameImeCandidateMsg* msg, bool open) {
    FrameId child = FrameGetChild(m_frame, CTL_EDIT_CHILD_CANDIDATES);
    if (!child && open) {
        // The record is filled with the defaults before it is sent, so a handler need only replace
        // the procedures it cares about. A procedure set to null falls back to the default.
        CtlEditImeProcs procs = {CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
        FrameSendMsg(m_frame, CTL_EDIT_MSG_IME_PROCS, 0, (uintptr_t)&procs);
        child = FrameCreate(m_frame, 0x120, CTL_EDIT_CHILD_CANDIDATES, procs.candidates ? procs.candidates : CtlImeCandProc,
                            nullptr, nullptr);
    }
    if (!child)
        return;
    CtlImeCandidates record;
    std::memcpy(record.header, msg->header, sizeof(record.header));
    record.strings = msg->strings;
    record.bytes = msg->header[7];
    FrameSendMsg(child, CTL_IME_MSG_SHOW, (uintptr_t)&record, 0);
    PlaceImeWindows();
}

void CtlEdit::ReadingOpen(const FrameImeReadingMsg* msg) {
    FrameId child = FrameGetChild(m_frame, CTL_EDIT_CHILD_READING);
    if (!child) {
        CtlEditImeProcs procs = {CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
        FrameSendMsg(m_frame, CTL_EDIT_MSG_IME_PROCS, 0, (uintptr_t)&procs);
        child = FrameCreate(m_frame, 0x120, CTL_EDIT_CHILD_READING, procs.reading ? procs.reading : CtlImeReadingProc,
                            nullptr, nullptr);
    }
    if (!child)
        return;
    CtlImeReading record;
    std::memcpy(record.header, msg->header, sizeof(record.header));
    record.strings = msg->chars;
    record.bytes = msg->header[3];
    FrameSendMsg(child, CTL_IME_MSG_SHOW, (uintptr_t)&record, 0);
    PlaceImeWindows();
}

// Puts the reading window at m_imePos and the candidate window to its right, both kept inside the
// field's width. With m_imePos.x at 50, a field 200 wide and windows 30 and 100 wide, they start
// at 50 and 80. A window wider than the field starts at 0.
void CtlEdit::PlaceImeWindows() {
    float px = m_imePos.x, py = m_imePos.y;
    for (int32_t code : {CTL_EDIT_CHILD_READING, CTL_EDIT_CHILD_CANDIDATES}) {
        FrameId child = FrameGetChild(m_frame, code);
        if (!child)
            continue;
        Coord2f size = {0, 0}, unbounded = {0, 0};
        FrameMeasure(&size, child, &unbounded);
        Coord2f at = {std::max(0.0f, std::min(px, m_width - size.x)), py - size.y};
        FrameSetPosition(child, &at, &size);
        px += size.x;
    }
    // The text rectangle given to the system is shared, so only the focused field may set it.
    // Frame units are divided by the pixel unit, and y is subtracted from the screen height
    // because it runs the other way there: height 600, y 100 and unit 1 give 500.
    if (!ImeFocused())
        return;
    FrameId root = FrameGetId(FrameGetRoot());
    Coord2f a = {m_imePos.x, m_imePos.y}, b = {m_width, m_imePos.y}, ra, rb;
    FrameMapPoint(&ra, m_frame, &a, root);
    FrameMapPoint(&rb, m_frame, &b, root);
    float unit = FrameGetPixelUnit(), sw = 0, sh = 0;
    FrameGetVirtualScreen(&sw, &sh);
    if (unit <= 0)
        return;
    ImeSetTextRect((int32_t)(ra.x / unit), (int32_t)((sh - ra.y) / unit), (int32_t)(rb.x / unit),
                   (int32_t)((sh - rb.y) / unit + 0.5f));
}

// Joins neighbouring characters of the same part into one rectangle. Parts outside 3 to 13 draw
// nothing and just leave a gap: 3, 3, 0, 4 gives one rectangle over characters 0 and 1 and another
// over character 3.
void CtlEdit::DrawRuns(const std::u16string& display, float h, const std::vector<uint32_t>& parts) {
    uint32_t len = (uint32_t)std::min(parts.size(), display.size());
    uint32_t i = 0;
    while (i < len) {
        uint32_t j = i;
        while (j < len && parts[j] == parts[i])
            ++j;
        uint32_t part = parts[i];
        if (part >= 3 && part <= 13) {
            FrameRect r = {m_origin + X(display, i), 0, m_origin + X(display, j), h};
            DrawPart(part, r, CTL_EDIT_LAYER_MARKS);
        }
        i = j;
    }
}

// Settles the indices to show, then the scroll position, then draws the requested layers. The
// order matters, as every rectangle depends on m_origin. The local indices may differ from
// m_cursor and m_term, which are not changed here.
void CtlEdit::Build(const FramePaintMsg* paint) {
    float w = paint->width, h = paint->height;
    m_width = w;
    std::u16string display = Display();
    bool hint = ShowingHint();
    bool focused = s_focused == this;
    // Visual indices.
    uint32_t cursor = m_cursor, term = m_cursor, selA = m_cursor, selB = m_term;
    bool blink = false;
    // The caret stands before the hint, and with focus the whole hint is drawn as selected.
    if (hint) {
        cursor = term = 0;
        selA = focused ? (uint32_t)display.size() : 0;
        selB = 0;
    } else if (m_composing && m_cursorInTarget) {
        // The range itself stands in for the caret: it is drawn on the caret's layer and no
        // separate caret appears.
        std::swap(selA, selB);
        cursor = selA;
        term = selB;
        blink = true;
    } else if (m_composing) {
        const Clause* firstTarget = nullptr;
        const Clause* lastTarget = nullptr;
        for (const Clause& c : m_clauses) {
            if (c.attribute == 1 || c.attribute == 3) {
                if (!firstTarget)
                    firstTarget = &c;
                lastTarget = &c;
            }
        }
        // The selection spans from the first target clause to the last: with targets at 2 to 4 and
        // 4 to 6 it is 2 to 6. Without a target the field's own indices stay in use.
        if (firstTarget) {
            cursor = selA = firstTarget->min;
            term = selB = lastTarget->max;
        }
    }
    bool caret = !m_readOnly && !blink && (hint ? focused : selA == selB);
    // Space kept free at the left for the input method's indicator while the method is open.
    float reserve = m_imeOpen ? 1.2f * FrameGetTextHeight(m_frame) : 0;
    float textWidth = X(display, (uint32_t)display.size());
    if (textWidth >= w - reserve) {
        // Scrolls in whole steps, so that the text does not creep with each character: an index
        // just past the right edge moves it by a full step. Rounding up on the left brings the
        // index fully into view, while rounding down may leave it up to a step short.
        auto follow = [&](uint32_t index, bool roundUpBoth) {
            float x = m_origin + X(display, index);
            if (x > w)
                m_origin -= std::ceil((x - w) / SCROLL_STEP) * SCROLL_STEP;
            else if (x < reserve)
                m_origin += (roundUpBoth ? std::ceil((reserve - x) / SCROLL_STEP)
                                         : std::floor((reserve - x) / SCROLL_STEP)) *
                            SCROLL_STEP;
        };
        // The cursor goes last so that it wins when both ends do not fit.
        follow(term, false);
        follow(cursor, true);
        // Holds the origin so that no gap opens behind the text's end or before its start. With a
        // width of 100, a text of 150 and no reserve it stays between -50 and 0. The condition
        // above ensures that the lower bound does not exceed the upper one.
        m_origin = std::max(m_origin, w - textWidth);
        m_origin = std::min(m_origin, reserve);
    } else {
        m_origin = reserve;
    }
    if (paint->layers & (1u << FRAME_CONTENT_TEXT_LAYER) && !display.empty()) {
        FrameDrawTextRecord draw = {display.c_str(),
                                    (uint32_t)display.size(),
                                    {m_origin, 0, m_origin + std::max(textWidth + 1, w - m_origin), h},
                                    FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_VCENTER,
                                    0,
                                    nullptr,
                                    nullptr};
        // Drawing goes through a message so that another handler can draw the text its own way;
        // CtlEditProc draws it plainly.
        FrameSendMsg(m_frame, CTL_EDIT_MSG_DRAW_TEXT, (uintptr_t)&draw, 0);
        if (!FrameIsValid(m_frame))
            return;
    }
    uint32_t selLayer = blink ? CTL_EDIT_LAYER_CARET : CTL_EDIT_LAYER_SELECTION;
    if (selA != selB && paint->layers & (1u << selLayer)) {
        float l = m_origin + X(display, std::min(selA, selB)), r = m_origin + X(display, std::max(selA, selB));
        FrameRect band = {std::max(0.0f, l), 0, std::min(w, r), h};
        DrawPart(CTL_EDIT_PART_SELECTION, band, selLayer);
    }
    float pixel = FrameGetPixelUnit();
    if (caret && paint->layers & (1u << CTL_EDIT_LAYER_CARET)) {
        float x = m_origin + X(display, cursor);
        // The caret is two pixels wide, centred on the gap. At either edge of the field it is
        // shifted by one pixel, or half of it would lie outside: at 0, the range -1 to 1 becomes 0
        // to 2.
        FrameRect r = {x - pixel, 0, x + pixel, h};
        if (r.x0 < 0) {
            r.x0 += pixel;
            r.x1 += pixel;
        } else if (r.x1 > w) {
            r.x0 -= pixel;
            r.x1 -= pixel;
        }
        DrawPart(CTL_EDIT_PART_CARET, r, CTL_EDIT_LAYER_CARET);
    }
    if (m_imeOpen) {
        if (paint->layers & (1u << CTL_EDIT_LAYER_INDICATOR)) {
            float side = std::max(16 * pixel, FrameGetTextHeight(m_frame));
            float y0 = (h - side) / 2;
            FrameRect r = {paint->window.x0 + 1, y0, paint->window.x0 + 1 + side, y0 + side};
            DrawPart(CTL_EDIT_PART_IME_INDICATOR, r, CTL_EDIT_LAYER_INDICATOR);
        }
        // The windows follow the cursor, and its place on screen is known only after scrolling, so
        // they are placed on each paint while the input method is open.
        m_imePos = {m_origin + X(display, cursor), 0};
        PlaceImeWindows();
    }
    // Marks and clauses are positions in m_text and mean nothing for a hint.
    if (!(paint->layers & (1u << CTL_EDIT_LAYER_MARKS)) || hint)
        return;
    if (!m_marks.empty()) {
        std::vector<uint32_t> parts(display.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            // Characters past the end of the marks count as mark 2, and mark 0 draws nothing.
            uint32_t mark = i < m_marks.size() ? m_marks[i] : 2;
            parts[i] = mark ? mark + CTL_EDIT_PART_MARK_BASE : 0;
        }
        DrawRuns(display, h, parts);
    }
    if (m_composing && !m_clauses.empty()) {
        std::vector<uint32_t> parts(display.size(), 0);
        // Clauses may reach past a text that ClampLength has cut since, hence the second bound.
        // Where clauses overlap, the later one decides.
        for (const Clause& c : m_clauses)
            for (uint32_t i = c.min; i < c.max && i < parts.size(); ++i)
                parts[i] = c.attribute <= 5 ? c.attribute + CTL_EDIT_PART_CLAUSE_BASE : 0;
        DrawRuns(display, h, parts);
    }
}

// Places the warning, at most 200 wide, to the left of the field with a gap of 16. It is measured
// each time because its contents decide its size.
void CtlEdit::Layout(const FrameLayoutMsg* msg) {
    m_width = msg->width;
    PlaceImeWindows();
    if (FrameId warning = FrameGetChild(m_frame, CTL_EDIT_CHILD_CAPS_WARNING)) {
        Coord2f size = {0, 0}, max = {200, 0};
        FrameMeasure(&size, warning, &max);
        Coord2f at = {msg->x0 - size.x - 16, msg->y0 - size.y};
        FrameSetPosition(warning, &at, &size);
    }
}

void CtlEdit::Measure(const FrameMeasureMsg* msg) {
    std::u16string display = Display();
    float th = FrameGetTextHeight(m_frame);
    // An empty field still asks for a square of one text height, so that it does not shrink to
    // nothing.
    if (display.empty()) {
        *msg->size = {th, th};
        return;
    }
    Coord2f size = {0, 0};
    FrameRect box = {0, 0, msg->width > 0 ? msg->width : 1e6f, msg->height > 0 ? msg->height : 1e6f};
    FrameMeasureText(&size, m_frame, display.c_str(), (uint32_t)display.size(), &box, FRAME_TEXT_SINGLE_LINE, -1, 0,
                     nullptr);
    *msg->size = size;
}

void CtlEdit::Part(const FrameContentMsg* msg) {
    ASSERTMSG(msg->kind != 2, "part != 2");
    // The bound protects the colour table's index. Part 2 is not drawn through here: it asserts
    // and is otherwise ignored.
    if (msg->kind > 13 || msg->kind == 2)
        return;
    uint32_t color = PART_COLORS[msg->kind];
    FrameRect r = msg->rect;
    if (msg->kind == CTL_EDIT_PART_BORDER) {
        color = FrameIsFocused(m_frame) && !m_readOnly ? 0xff555555 : 0xff464646;
        r = {r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1};
    }
    if (color && r.x0 < r.x1 && r.y0 < r.y1)
        FrameAddContentSolid(m_frame, &r, color, 0, msg->layer, msg->model);
}

// m_hint holds the coded text, a zero, then the decoded text, and m_hintDecoded is where the
// latter begins: 4 for a coded text of three characters. Cutting back to the zero first removes an
// earlier decoding. An answer that comes after the hint was cleared is ignored.
void CtlEdit::TextArrived(const FrameTextTagMsg* msg) {
    if (msg->key != 0 || m_hint.empty())
        return;
    m_hint.resize(std::char_traits<char16_t>::length(m_hint.c_str()) + 1);
    m_hintDecoded = (int32_t)m_hint.size();
    m_hint += msg->text ? msg->text : u"";
    Redraw();
}

// The coded text is kept in m_hint for this: after a language change the old decoding is dropped
// and a new one requested, and TextArrived redraws when it comes.
void CtlEdit::Language() {
    if (m_hint.empty())
        return;
    m_hint.resize(std::char_traits<char16_t>::length(m_hint.c_str()) + 1);
    m_hintDecoded = -1;
    FrameTextCreateTag(m_frame, m_hint.c_str(), 0);
}

// The size is in characters and includes the closing zero: a size of 4 yields at most 3
// characters. A size of 0 writes nothing.
void CtlEdit::GetText(uint32_t size, char16_t* out) const {
    ASSERTMSG(out, "text");
    if (!out || !size)
        return;
    uint32_t n = std::min<uint32_t>(size - 1, Length());
    std::memcpy(out, m_text.data(), n * sizeof(char16_t));
    out[n] = 0;
    // While words are being typed the text may end in a space; callers get it without that. The
    // filter allows no two white characters in a row, so removing one is enough. TextLength must
    // apply the same rule, or the two would disagree.
    if (Style(CTL_EDIT_STYLE_MULTIWORD) && n && IsWhite(out[n - 1]))
        out[n - 1] = 0;
}

uint32_t CtlEdit::TextLength() const {
    uint32_t n = Length();
    if (Style(CTL_EDIT_STYLE_MULTIWORD) && n && IsWhite(m_text[n - 1]))
        --n;
    return n;
}

// The values are copied, so the caller's array may go away after the call. Null or a zero count
// clears the marks, and an equal set causes no redraw.
void CtlEdit::SetMarks(const CtlEditMarks* marks) {
    std::vector<uint32_t> values;
    if (marks && marks->count && marks->values)
        values.assign(marks->values, marks->values + marks->count);
    if (values == m_marks)
        return;
    m_marks.swap(values);
    Redraw();
}

// At least 1 is required, as the cut subtracts one and would otherwise wrap to a huge size.
// Shortening the text here sends no CHANGED notice.
void CtlEdit::SetMaxChars(uint32_t count) {
    ASSERTMSG(count >= 1, "charCount >= 1");
    if (count < 1)
        return;
    m_maxChars = count;
    if (Count() > m_maxChars) {
        m_text.resize(m_maxChars - 1);
        ClampIndices();
        ImeText();
        Redraw();
    }
}

void CtlEdit::SetReadOnly(bool readOnly) {
    // Has to come before the flag is set: Composition ignores its messages in a read-only field,
    // so the end of the composition would be lost.
    if (s_focused == this && m_composing)
        CompleteComposition();
    m_readOnly = readOnly;
    Redraw();
}

void CtlEdit::SetHint(const char16_t* coded) {
    if (!coded || !*coded) {
        if (!m_hint.empty())
            FrameUnregisterMsg(m_frame, FRAME_MSG_LANGUAGE);
        m_hint.clear();
        m_hintDecoded = -1;
        Redraw();
        return;
    }
    // An empty m_hint means that the field is not registered for language changes. Testing it
    // before the assignment registers once, however often the hint is replaced.
    if (m_hint.empty())
        FrameRegisterMsg(m_frame, FRAME_MSG_LANGUAGE);
    m_hint = coded;
    m_hint.push_back(0);
    m_hintDecoded = -1;
    FrameTextCreateTag(m_frame, m_hint.c_str(), 0);
    Redraw();
}

// Indices past the end assert and are then held to the text's length. Two equal indices just place
// the cursor.
void CtlEdit::SetSelection(const CtlEditSelection* sel) {
    ASSERTMSG(sel->cursor < Count(), "selection.cursorIndex < m_text.Count()");
    ASSERTMSG(sel->selectionTerm < Count(), "selection.selectionTermIndex < m_text.Count()");
    m_cursor = std::min(sel->cursor, Length());
    m_term = std::min(sel->selectionTerm, Length());
    Redraw();
    ImeSelection();
}

}  // namespace CtlEditDetail

using CtlEditDetail::CtlEdit;
using CtlEditDetail::CtlEditCreateMultiline;
using CtlEditDetail::IsWhite;

// Decides whether c may stand between p and n, where 0 means no neighbour, and writes the
// character to use instead. The output is written even for a refused character, so callers must go
// by the result. Changes come first and refusals after: a tab turns into a space and is then
// judged as one.
bool CtlEditFilterChar(uint32_t styles, char16_t p, char16_t c, char16_t n, char16_t* out) {
    if ((c < 32 || c == 127) && !(c == 10 && (styles & CTL_EDIT_STYLE_MULTILINE)))
        c = 32;
    bool lower = styles & CTL_EDIT_STYLE_LOWERCASE, upper = styles & CTL_EDIT_STYLE_UPPERCASE;
    // Both case styles together capitalise words: "hELLO wORLD" becomes "Hello World".
    if (lower && upper)
        c = p == 0 || IsWhite(p) ? UnicodeToUpperAscii(c) : UnicodeToLowerAscii(c);
    else if (lower)
        c = UnicodeToLowerAscii(c);
    else if (upper)
        c = UnicodeToUpperAscii(c);
    *out = c;
    constexpr uint32_t judged = CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC | CTL_EDIT_STYLE_MULTIWORD |
                                CTL_EDIT_STYLE_NO_NEWLINE | CTL_EDIT_STYLE_NO_WHITESPACE;
    if (!(styles & judged))
        return true;
    if ((styles & CTL_EDIT_STYLE_NO_NEWLINE) && c == 10)
        return false;
    if ((styles & CTL_EDIT_STYLE_NO_WHITESPACE) && IsWhite(c))
        return false;
    if ((styles & CTL_EDIT_STYLE_MULTIWORD) && IsWhite(c)) {
        // Refuses white space at the start or beside other white space, but lets it stand at the
        // end, or no second word could be typed. It is accepted before the letter and digit tests,
        // which would refuse it.
        if (p == 0 || IsWhite(p) || IsWhite(n))
            return false;
        *out = 32;
        return true;
    }
    if (!(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
        return true;
    if ((styles & CTL_EDIT_STYLE_NUMERIC) && c >= '0' && c <= '9')
        return true;
    return (styles & CTL_EDIT_STYLE_ALPHA) && UnicodeIsLetter(c);
}

int32_t CtlEditProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // This query comes before there is an object, so it is answered ahead of the checks below. It
    // also rejects, by assertion, styles that contradict each other.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto* query = reinterpret_cast<FrameClassQuery*>(first);
        uint32_t styles = *query->styles;
        ASSERTMSG(!((styles & CTL_EDIT_STYLE_ENABLE_IME) && (styles & CTL_EDIT_STYLE_PASSWORD)),
                  "!( (*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & CTL_EDIT_STYLE_PASSWORD) )");
        ASSERTMSG(!((styles & CTL_EDIT_STYLE_MULTIWORD) && !(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC))),
                  "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && !(*msg.styles & (CTL_EDIT_STYLE_ALPHA | "
                  "CTL_EDIT_STYLE_NUMERIC)) )");
        ASSERTMSG(!((styles & CTL_EDIT_STYLE_MULTIWORD) && (styles & CTL_EDIT_STYLE_NO_WHITESPACE)),
                  "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & CTL_EDIT_STYLE_NO_WHITESPACE) )");
        *query->styles |= CTL_STYLE_TAB_STOP;
        *query->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    auto* edit = static_cast<CtlEdit*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!edit, "!obj");
        if (!edit) {
            uint32_t styles = FrameGetStyles(FrameFromId(id));
            *hdr->param = styles & CTL_EDIT_STYLE_MULTILINE ? CtlEditCreateMultiline(id, styles)
                                                            : new CtlEdit(id, styles);
        }
        return FrameDefProc(hdr, first, second);
    }
    if (!edit)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The input method is switched off while the object still exists, as EndIme uses its
            // members.
            edit->EndIme(false, true);
            delete edit;
            *hdr->param = nullptr;
            return FrameDefProc(hdr, first, second);
        case FRAME_MSG_CONTENT: edit->Part(reinterpret_cast<const FrameContentMsg*>(first)); return 0;
        case FRAME_MSG_CHAR:
            edit->Char(reinterpret_cast<const FrameCharMsg*>(first)->character);
            // The parent may have destroyed the field in its notice.
            if (FrameIsValid(id))
                edit->Typed();
            break;
        case FRAME_MSG_PAINT: edit->Build(reinterpret_cast<const FramePaintMsg*>(first)); break;
        case FRAME_MSG_CREATED: edit->Created(); break;
        case FRAME_MSG_CLIENT_INSETS: *reinterpret_cast<FrameInsets*>(second) = {4, 4, 4, 4}; return 0;
        case FRAME_MSG_IME_CANDIDATE_CHANGE:
            edit->CandidateOpen(reinterpret_cast<const FrameImeCandidateMsg*>(first), false);
            break;
        case FRAME_MSG_IME_CANDIDATE_CLOSE: edit->CloseChild(CTL_EDIT_CHILD_CANDIDATES); break;
        case FRAME_MSG_IME_CANDIDATE_OPEN:
            edit->CandidateOpen(reinterpret_cast<const FrameImeCandidateMsg*>(first), true);
            break;
        case FRAME_MSG_INPUT_STATE: edit->InputState(reinterpret_cast<const FrameInputStateMsg*>(first)); break;
        case FRAME_MSG_IME_READING_CLOSE: edit->CloseChild(CTL_EDIT_CHILD_READING); break;
        case FRAME_MSG_IME_READING: edit->ReadingOpen(reinterpret_cast<const FrameImeReadingMsg*>(first)); break;
        case FRAME_MSG_IME_SELECTION:
            edit->CompositionCursor(reinterpret_cast<const FrameImeSelectionMsg*>(first));
            break;
        case FRAME_MSG_IME_COMPOSITION:
            edit->Composition(reinterpret_cast<const FrameImeCompositionMsg*>(first));
            break;
        case FRAME_MSG_KEY_DOWN: edit->KeyDown(reinterpret_cast<const FrameKeyMsg*>(first)); break;
        case FRAME_MSG_FOCUS: edit->Focus(first != 0); break;
        case FRAME_MSG_MOUSE_DOWN: edit->MouseDown(reinterpret_cast<const FrameMouseMsg*>(first)); break;
        case FRAME_MSG_MOUSE_MOVE: edit->MouseMove(reinterpret_cast<const FrameMouseMsg*>(first)); break;
        case FRAME_MSG_MOUSE_WHEEL: edit->Wheel(reinterpret_cast<const FrameMouseMsg*>(first)); break;
        case FRAME_MSG_NOTIFY_PARENT: edit->ChildNotify(reinterpret_cast<const FrameNotifyRec*>(first)); break;
        case FRAME_MSG_LAYOUT: edit->Layout(reinterpret_cast<const FrameLayoutMsg*>(first)); break;
        case FRAME_MSG_MEASURE: edit->Measure(reinterpret_cast<const FrameMeasureMsg*>(first)); return 0;
        // A new text style changes both the drawing and the measured size, so the layout is redone
        // too.
        case FRAME_MSG_TEXT_STYLE:
            FrameInvalidateContent(id);
            FrameUpdateLayout(id);
            break;
        case FRAME_MSG_TEXT_TAG: edit->TextArrived(reinterpret_cast<const FrameTextTagMsg*>(first)); break;
        case FRAME_MSG_LANGUAGE: edit->Language(); break;
        case CTL_EDIT_MSG_IS_READ_ONLY: *reinterpret_cast<uint32_t*>(second) = edit->ReadOnly(); return 0;
        case CTL_EDIT_MSG_GET_TEXT: edit->GetText((uint32_t)first, reinterpret_cast<char16_t*>(second)); return 0;
        case CTL_EDIT_MSG_GET_TEXT_LENGTH: *reinterpret_cast<uint32_t*>(second) = edit->TextLength(); return 0;
        case CTL_EDIT_MSG_SET_MARKS: edit->SetMarks(reinterpret_cast<const CtlEditMarks*>(first)); return 0;
        case CTL_EDIT_MSG_SET_MAX_CHARS: edit->SetMaxChars((uint32_t)first); return 0;
        case CTL_EDIT_MSG_SET_READ_ONLY: edit->SetReadOnly(first != 0); return 0;
        case CTL_EDIT_MSG_SET_HINT: edit->SetHint(reinterpret_cast<const char16_t*>(first)); return 0;
        case CTL_EDIT_MSG_SET_SELECTION: edit->SetSelection(reinterpret_cast<const CtlEditSelection*>(first)); return 0;
        case CTL_EDIT_MSG_SET_TEXT: edit->SetText(reinterpret_cast<const char16_t*>(first)); return 0;
        case CTL_EDIT_MSG_DRAW_TEXT: {
            const auto* draw = reinterpret_cast<const FrameDrawTextRecord*>(first);
            FrameDrawText(id, draw->text, draw->length, &draw->rect, draw->layoutFlags, -1, draw->effectFlags, 0,
                          draw->params, draw->models, FRAME_CONTENT_TEXT_LAYER);
            return 0;
        }
        // The sender's record stays as it was filled: no caps warning, and the default input
        // method windows.
        case CTL_EDIT_MSG_CAPS_WARNING:
        case CTL_EDIT_MSG_IME_PROCS: return 0;
        case CTL_EDIT_MSG_GET_SELECTION: *reinterpret_cast<CtlEditSelection*>(second) = edit->Selection(); return 0;
        default: break;
    }
    // Nothing from here on uses the object, which the parent may have destroyed during one of the
    // calls above.
    return FrameDefProc(hdr, first, second);
}

bool CtlEditIsReadOnly(FrameId frameId) {
    uint32_t value = 0;
    FrameSendMsg(frameId, CTL_EDIT_MSG_IS_READ_ONLY, 0, (uintptr_t)&value);
    return value != 0;
}

void CtlEditGetText(FrameId frameId, char16_t* buffer, uint32_t size) {
    ASSERTMSG(buffer, "text");
    if (!buffer || !size)
        return;
    // Leaves an empty string if the frame does not answer the message. The getters around it start
    // from zero for the same reason.
    buffer[0] = 0;
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_TEXT, size, (uintptr_t)buffer);
}

uint32_t CtlEditGetTextLength(FrameId frameId) {
    uint32_t value = 0;
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_TEXT_LENGTH, 0, (uintptr_t)&value);
    return value;
}

void CtlEditSetMarks(FrameId frameId, uint32_t count, const uint32_t* marks) {
    // The record lives only for the duration of the call, which is enough because SetMarks copies
    // the values.
    CtlEditMarks record = {count, marks};
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_MARKS, (uintptr_t)&record, 0);
}

void CtlEditSetMaxChars(FrameId frameId, uint32_t charCount) {
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_MAX_CHARS, charCount, 0);
}

void CtlEditSetReadOnly(FrameId frameId, bool readOnly) {
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_READ_ONLY, readOnly, 0);
}

void CtlEditSetHint(FrameId frameId, const char16_t* coded) {
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_HINT, (uintptr_t)coded, 0);
}

void CtlEditSetSelection(FrameId frameId, uint32_t cursor, uint32_t selectionTerm) {
    CtlEditSelection sel = {cursor, selectionTerm};
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_SELECTION, (uintptr_t)&sel, 0);
}

void CtlEditSetText(FrameId frameId, const char16_t* text) {
    ASSERTMSG(text, "text");
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_TEXT, (uintptr_t)text, 0);
}

CtlEditSelection CtlEditGetSelection(FrameId frameId) {
    CtlEditSelection sel = {0, 0};
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_SELECTION, 0, (uintptr_t)&sel);
    return sel;
}
