// The multi-line edit: the text wraps into lines inside the content, a
// vertical scroll bar (child 0) shows and moves the window of displayed
// lines, and the line keys, the wheel and the bar move through them. The
// lines are laid out again whenever they are needed, so a key pressed
// before the next build still sees the text as it is.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/controls/ctleditint.h"

namespace CtlEditDetail {

namespace {

// The line and page keys handled here; keys not named in KeyDown go to the base class.
constexpr uint32_t KEY_PAGE_DOWN = 26, KEY_PAGE_UP = 27, KEY_DOWN = 28, KEY_UP = 31;
constexpr char16_t LINE_FEED = 10;
// Characters measured at once while wrapping.
constexpr uint32_t WRAP_WINDOW_MIN = 16, WRAP_WINDOW_MAX = 4096;
// The bar is docked at the right edge; Build takes its width out of the wrapping width.
constexpr uint32_t SCROLL_LAYOUT = FRAME_LAYOUT_REGION | FRAME_LAYOUT_RIGHT;

// Character positions in the displayed text: min is the start of the first line, max the visible
// end of the last, so a closing line feed or break space lies outside.
struct CharRange {
    uint32_t min, max;
};

// A laid-out line: its first character, where its visible text ends and
// where the next line starts (past the line feed or the space it broke at).
struct Line {
    uint32_t start, end, next;
};

// Nothing about the lines is kept between calls. What persists is the character range last shown,
// a line asked for by the bar, the column for Up and Down, and the rectangle the last Build laid
// out.
class CtlEditMultiline : public CtlEdit {
public:
    CtlEditMultiline(FrameId id, uint32_t styles) : CtlEdit(id, styles) {}

    bool HitTest(float x, float y) override;
    void SetText(const char16_t* text) override {
        CtlEdit::SetText(text);
        // The old range and column belong to the old text, so the display goes back to the top.
        Reset();
    }
    void Build(const FramePaintMsg* paint) override;
    void Created() override;
    void KeyDown(const FrameKeyMsg* key) override;
    void Wheel(const FrameMouseMsg* mouse) override;
    void ChildNotify(const FrameNotifyRec* n) override;
    void Typed() override { Follow(true); }

private:
    // The lines and the window on them as the text and layout stand now.
    struct Geometry {
        // The indices in lines point into this string, so both have to come from the same Lay.
        std::u16string display;
        std::vector<Line> lines;
        uint32_t fit = 1;     // lines the height holds
        uint32_t first = 0;   // the first displayed line
        uint32_t last = 0;    // the last displayed line
        uint32_t cursor = 0;  // the line holding the cursor
        bool allFit = true;
        // The highest first line that still fills the window; stays 0 when all lines fit.
        uint32_t lastFirst = 0;
    };

    void Reset() {
        m_displayed = {0, 0};
        m_requestedFirst = -1;
        m_preferredX = 0;
        m_updatePreferredX = false;
    }
    float LineHeight() const { return FrameGetTextHeight(m_frame); }
    // The distance from one line top to the next: the text height and a gap of two pixel units.
    float Advance() const { return LineHeight() + 2 * FrameGetPixelUnit(); }
    float Width(const std::u16string& s, uint32_t from, uint32_t to) const;
    std::vector<Line> Wrap(const std::u16string& display, float width) const;
    Geometry Lay() const;
    static uint32_t LineOf(const std::vector<Line>& lines, uint32_t index);
    CharRange Span(const Geometry& g, uint32_t a, uint32_t b) const {
        return {g.lines[a].start, g.lines[b].end};
    }
    CharRange Displayed(const Geometry& g) const { return Span(g, g.first, g.last); }
    CharRange LineUp(const Geometry& g) const;
    CharRange LineDown(const Geometry& g) const;
    bool PageUp(const Geometry& g, CharRange* out) const;
    bool PageDown(const Geometry& g, CharRange* out) const;
    CharRange CursorRange(const Geometry& g) const;
    uint32_t AtX(const Geometry& g, uint32_t line, float x) const;
    // y grows upward, so later lines have smaller tops. The subtraction is unsigned: line must not
    // lie before g.first, or the result wraps around to a huge offset.
    float LineTop(const Geometry& g, uint32_t line) const { return m_layout.y1 - (line - g.first) * Advance(); }
    // column: the cursor's column becomes the one Up and Down keep.
    void Follow(bool column);
    // Drops a pending request from the bar, since Lay would prefer it to the range set here.
    void Show(CharRange range) {
        bool changed = range.min != m_displayed.min || range.max != m_displayed.max;
        m_displayed = range;
        m_requestedFirst = -1;
        if (changed)
            Redraw();
    }
    void DrawLineRuns(const Geometry& g, const std::vector<uint32_t>& parts);

    // Kept as characters, not line numbers: when the width changes and the text wraps anew, Lay
    // finds the line that now holds min and the same text stays in view.
    CharRange m_displayed = {0, 0};
    // A line number from the scroll bar, or -1 for none. It lasts until the next Build or Show.
    int32_t m_requestedFirst = -1;
    // The column Up and Down aim for, measured from the left edge of the layout.
    float m_preferredX = 0;
    // Set when the cursor moved by something other than Up or Down; Build then takes the column
    // from where it draws the cursor.
    bool m_updatePreferredX = false;
    // Set by Build and read by Lay, hit testing and the keys; empty before the first Build, which
    // gives a window of one line.
    FrameRect m_layout = {0, 0, 0, 0};
};

float CtlEditMultiline::Width(const std::u16string& s, uint32_t from, uint32_t to) const {
    // Clamping first keeps the pointer and count passed on within the string; an empty or reversed
    // range is 0 wide.
    to = std::min<uint32_t>(to, (uint32_t)s.size());
    if (from >= to)
        return 0;
    Coord2f size = {0, 0};
    // The box is far wider than a field, so the measured width is not limited by it.
    FrameRect box = {0, 0, 1e6f, 1e6f};
    FrameMeasureText(&size, m_frame, s.c_str() + from, to - from, &box, FRAME_TEXT_SINGLE_LINE, -1, 0, nullptr);
    return size.x;
}

// Paragraphs end at line feeds; each wraps at word breaks within the width.
// A text that ends with a line feed has an empty last line for the cursor.
std::vector<Line> CtlEditMultiline::Wrap(const std::u16string& display, float width) const {
    std::vector<Line> lines;
    const uint32_t len = (uint32_t)display.size();
    uint32_t start = 0;
    // One pass per paragraph. "ab", line feed, "cd" gives {0,2,3} and {3,5,5}. An empty text still
    // gives the line {0,0,0}, and callers rely on there being at least one line when they compute
    // n - 1.
    for (;;) {
        uint32_t end = start;
        while (end < len && display[end] != LINE_FEED)
            ++end;
        uint32_t at = start;
        // Each measure takes a window of the text, never the whole rest: a
        // field too narrow for its characters stalls at every one of them,
        // and a pasted text must not cost its length squared per key. The
        // window grows while whole lines fill it and shrinks while they do
        // not; a cut line at its end is measured again from its start.
        uint32_t window = WRAP_WINDOW_MIN;
        while (at < end) {
            const uint32_t count = std::min(end - at, window);
            // The window ends inside the paragraph, so its last line may go on beyond what was
            // measured.
            const bool cut = at + count < end;
            TArray<FrameTextLine> data{16};
            FrameTextParams params = {FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &data, nullptr};
            Coord2f size = {0, 0};
            // Room for a line per character of the window and no more: a
            // character too wide for the field ends every line empty. The
            // lines lie below y = 0, where their rounding stays exact.
            FrameRect box = {0, -(float)window * (LineHeight() + 2), std::max(width, 0.0f), 0};
            FrameMeasureText(&size, m_frame, display.c_str() + at, count, &box, 0, -1, 0, &params);
            std::vector<Line> got;
            uint32_t next = at;
            for (uint32_t i = 0; i < data.Count() && next < at + count; ++i) {
                const FrameTextLine& t = data[i];
                uint32_t first = (uint32_t)(t.text - display.c_str());
                // Lines are taken only while each starts where the one before ended and uses up at
                // least one character. That keeps the result without gaps and the loop moving.
                if (first != next || !t.consumed)
                    break;
                // With next at 0, 5 characters drawn and 6 consumed, the line is {0,5,6}: the
                // sixth belongs to the line but lies past its visible end.
                uint32_t after = std::min(next + t.consumed, at + count);
                got.push_back({next, std::min(next + t.drawn, after), after});
                next = after;
            }
            // The line holding the window's end may be cut short.
            if (cut && !got.empty() && got.back().next == at + count) {
                // A single line filled the whole window, so its true end is unknown: measure again
                // from the same start with twice the room. At the largest window the line is
                // accepted as it is, which bounds the cost.
                if (got.size() == 1 && window < WRAP_WINDOW_MAX) {
                    window *= 2;
                    continue;
                }
                // The lines before it are complete; dropping the last one makes the next round
                // start at its first character.
                if (got.size() > 1)
                    got.pop_back();
            }
            if (got.empty()) {
                // Nothing fits the width: one character a line, never a stall.
                lines.push_back({at, at + 1, at + 1});
                ++at;
                window = WRAP_WINDOW_MIN;
                continue;
            }
            const uint32_t taken = got.back().next - at;
            lines.insert(lines.end(), got.begin(), got.end());
            at += taken;
            // With a window of 16, taking 10 characters doubles it to 32, while taking 5 would
            // halve it but stops at the minimum of 16. With 64, taking 10 gives 32.
            window = taken * 2 >= count ? std::min(window * 2, WRAP_WINDOW_MAX) : std::max(window / 2, WRAP_WINDOW_MIN);
        }
        // The loop above did not run, so the paragraph is empty; it still needs a line for the
        // cursor.
        if (at == start)
            lines.push_back({start, start, end});
        // The last piece of a paragraph reaches its end (the spaces kept).
        lines.back().end = end;
        lines.back().next = end;
        if (end >= len)
            break;
        // The line feed belongs to the line it ends, though not to its visible part.
        lines.back().next = end + 1;
        start = end + 1;
        // The text ended with a line feed: "ab" and a line feed gives {0,2,3} and {3,3,3}.
        if (start == len) {
            lines.push_back({len, len, len});
            break;
        }
    }
    return lines;
}

uint32_t CtlEditMultiline::LineOf(const std::vector<Line>& lines, uint32_t index) {
    uint32_t line = 0;
    while (line + 1 < lines.size() && lines[line + 1].start <= index)
        ++line;
    return line;
}

// Computes lines and window from the text, m_layout, m_cursor, m_displayed and m_requestedFirst
// without changing them. Callers that move the cursor or the range need a new Geometry afterwards,
// as Follow does.
CtlEditMultiline::Geometry CtlEditMultiline::Lay() const {
    Geometry g;
    g.display = Display();
    g.lines = Wrap(g.display, m_layout.x1 - m_layout.x0);
    const uint32_t n = (uint32_t)g.lines.size();
    float height = m_layout.y1 - m_layout.y0, fh = LineHeight();
    // The last line needs no gap below it. With a height of 50, text 14 high and an advance of 16,
    // 36 / 16 gives 2, plus 1 is 3 lines, which take 46. A field lower than one line still counts
    // as holding one.
    g.fit = height >= fh ? (uint32_t)std::floor((height - fh) / Advance()) + 1 : 1;
    // While the hint shows, the display holds the hint and not the text, so m_cursor is no index
    // into it.
    g.cursor = ShowingHint() ? 0 : LineOf(g.lines, m_cursor);
    g.allFit = n <= g.fit;
    if (g.allFit) {
        g.first = 0;
        g.last = n - 1;
        return g;
    }
    g.lastFirst = n - g.fit;
    // A request from the bar wins over the range last shown.
    uint32_t first = m_requestedFirst >= 0 ? std::min<uint32_t>((uint32_t)m_requestedFirst, n)
                                           : LineOf(g.lines, m_displayed.min);
    g.first = std::min(first, g.lastFirst);
    g.last = g.first + g.fit - 1;
    return g;
}

// At the top the present range comes back, so Show finds nothing to do; LineDown does the same at
// the bottom.
CharRange CtlEditMultiline::LineUp(const Geometry& g) const {
    if (g.allFit || g.first == 0)
        return Displayed(g);
    return Span(g, g.first - 1, g.last - 1);
}

CharRange CtlEditMultiline::LineDown(const Geometry& g) const {
    if (g.allFit || g.last + 1 >= g.lines.size())
        return Displayed(g);
    return Span(g, g.first + 1, g.last + 1);
}

// Unlike LineUp this reports failure, so the page keys can send the cursor to the start or end of
// the text instead.
bool CtlEditMultiline::PageUp(const Geometry& g, CharRange* out) const {
    if (g.allFit || g.first == 0)
        return false;
    // The comparison keeps the unsigned subtraction from wrapping. Near the top the range is
    // shorter than a window, which does no harm as Lay uses its start and fills the rest.
    uint32_t a = g.first > g.fit ? g.first - g.fit : 0;
    *out = Span(g, a, g.first - 1);
    return true;
}

bool CtlEditMultiline::PageDown(const Geometry& g, CharRange* out) const {
    const uint32_t n = (uint32_t)g.lines.size();
    if (g.allFit || g.last + 1 >= n)
        return false;
    *out = Span(g, g.last + 1, std::min(g.last + g.fit, n - 1));
    return true;
}

CharRange CtlEditMultiline::CursorRange(const Geometry& g) const {
    const uint32_t n = (uint32_t)g.lines.size();
    uint32_t a = g.cursor, b = g.cursor;
    while (b - a + 1 < g.fit) {
        bool grew = false;
        if (a > 0) {
            --a;
            grew = true;
        }
        if (b - a + 1 < g.fit && b + 1 < n) {
            ++b;
            grew = true;
        }
        if (!grew)
            break;
    }
    return Span(g, a, b);
}

// The boundary of the line nearest to x (layout coordinates).
uint32_t CtlEditMultiline::AtX(const Geometry& g, uint32_t line, float x) const {
    const Line& l = g.lines[line];
    // Positions in the hint mean nothing in the text, which has only position 0 then.
    if (ShowingHint())
        return 0;
    uint32_t i = l.start;
    float left = 0;
    while (i < l.end) {
        // Measured from the start of the line each time, so left and right are the same prefix
        // widths Build uses to place the cursor.
        float right = Width(g.display, l.start, i + 1);
        if (right > x) {
            // For a character from 20 to 30, x at 24 gives the boundary before it and 27 the one
            // after; the exact middle, 25, stays before. An x past the last character gives the
            // line's end.
            if (x - left > right - x)
                ++i;
            break;
        }
        left = right;
        ++i;
    }
    return std::min(i, Length());
}

// The display follows a cursor that has left it: one line down when that
// shows it, else the lines around it.
void CtlEditMultiline::Follow(bool column) {
    if (column)
        m_updatePreferredX = true;
    Geometry g = Lay();
    if (g.cursor >= g.first && g.cursor <= g.last)
        return;
    CharRange down = LineDown(g);
    // Repeats the conditions of LineDown, which would otherwise hand back the unmoved range.
    bool inDown = !g.allFit && g.last + 1 < g.lines.size() && g.cursor == g.last + 1;
    Show(inDown ? down : CursorRange(g));
}

bool CtlEditMultiline::HitTest(float x, float y) {
    uint32_t old = m_cursor;
    Geometry g = Lay();
    uint32_t line = g.first;
    // Each line owns the gap below it. With the top at 50 and an advance of 16, the first line
    // reaches down to 34, and y at 30 is on the second. Points above or below the window go to its
    // first or last line.
    while (line < g.last && y < LineTop(g, line) - Advance())
        ++line;
    m_cursor = AtX(g, line, x - m_layout.x0);
    m_updatePreferredX = true;
    return m_cursor != old;
}

void CtlEditMultiline::KeyDown(const FrameKeyMsg* key) {
    if (key->modifiers & MOD_ALT)
        return;
    bool ctrl = key->modifiers & MOD_CTRL, shift = key->modifiers & MOD_SHIFT;
    switch (key->key) {
        case KEY_ENTER:
        case KEY_PAD_ENTER: {
            // Typed as a character of its own, filtered like any other.
            FrameId id = m_frame;
            Char(LINE_FEED);
            if (!FrameIsValid(id))
                return;
            Typed();
            if (!Notify(CTL_EDIT_NOTIFY_ENTER))
                return;
            Redraw();
            return;
        }
        case KEY_END: {
            // Up and Down then aim for the right edge, whatever the length of this line.
            m_preferredX = m_layout.x1 - m_layout.x0;
            Geometry g = Lay();
            MoveCursor(ctrl ? Length() : g.lines[g.cursor].end, shift);
            break;
        }
        case KEY_HOME: {
            m_preferredX = 0;
            Geometry g = Lay();
            MoveCursor(ctrl ? 0 : g.lines[g.cursor].start, shift);
            break;
        }
        case KEY_PAGE_DOWN: {
            Geometry g = Lay();
            CharRange range;
            if (PageDown(g, &range)) {
                // Shown before the cursor moves: Follow then finds the cursor inside the new
                // window and does not scroll again.
                Show(range);
                MoveCursor(range.min, shift);
            } else {
                // No further page: the cursor goes to the end of the text.
                MoveCursor(Length(), shift);
            }
            break;
        }
        case KEY_PAGE_UP: {
            if (m_cursor == 0)
                return;
            Geometry g = Lay();
            CharRange range;
            if (PageUp(g, &range)) {
                Show(range);
                MoveCursor(range.min, shift);
            } else {
                MoveCursor(0, shift);
            }
            break;
        }
        case KEY_DOWN:
        case KEY_UP: {
            Geometry g = Lay();
            uint32_t line = g.cursor;
            if (key->key == KEY_DOWN && line + 1 < g.lines.size())
                ++line;
            else if (key->key == KEY_UP && line > 0)
                --line;
            // The column is read and not updated, so passing over a short line does not lose it.
            // On the first or last line the cursor moves within that line.
            MoveCursor(AtX(g, line, m_preferredX), shift);
            Follow(false);
            return;
        }
        default: {
            FrameId id = m_frame;
            uint32_t before = m_cursor;
            CtlEdit::KeyDown(key);
            // A notice may have destroyed the field; a key that left the
            // cursor alone keeps the column.
            if (!FrameIsValid(id) || m_cursor == before)
                return;
            break;
        }
    }
    // Home and End set the column themselves.
    Follow(key->key != KEY_END && key->key != KEY_HOME);
}

void CtlEditMultiline::Wheel(const FrameMouseMsg* mouse) {
    Geometry g = Lay();
    // The wheel step arrives in the button field as a signed value; negative moves toward the end
    // of the text.
    Show((int32_t)mouse->button < 0 ? LineDown(g) : LineUp(g));
}

void CtlEditMultiline::ChildNotify(const FrameNotifyRec* n) {
    FrameId bar = FrameGetChild(m_frame, CTL_EDIT_CHILD_SCROLL);
    if (!bar || n->frameId != bar)
        return;
    Geometry g = Lay();
    CharRange range;
    switch (n->notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_FORWARD: Show(LineDown(g)); break;
        case CTL_SCROLL_NOTIFY_LINE_BACK: Show(LineUp(g)); break;
        case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
            if (PageDown(g, &range))
                Show(range);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_BACK:
            if (PageUp(g, &range))
                Show(range);
            break;
        case CTL_SCROLL_NOTIFY_POSITION:
            ASSERTMSG(0 <= (int32_t)n->notifyData, "0<=(int)msg.notifyData");
            // A negative number must not be stored, as -1 stands for no request.
            if ((int32_t)n->notifyData < 0)
                return;
            // Stored without clamping: Lay limits it against the lines as they are at the next
            // Build, which also updates m_displayed.
            m_requestedFirst = (int32_t)n->notifyData;
            Redraw();
            break;
        default: break;
    }
}

void CtlEditMultiline::Created() {
    CtlEdit::Created();
    // The message receives the address of these defaults, so a handler can put in procs of its
    // own; a scroll proc left null falls back to the standard one.
    CtlEditImeProcs procs = {CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
    FrameSendMsg(m_frame, CTL_EDIT_MSG_IME_PROCS, 0, (uintptr_t)&procs);
    FrameId bar = FrameCreate(m_frame, 0, CTL_EDIT_CHILD_SCROLL, procs.scroll ? procs.scroll : CtlScrollProc,
                              nullptr, nullptr);
    // The bar exists even when hidden. Build checks whether it is shown before giving it any
    // width.
    if (bar && Style(CTL_EDIT_STYLE_NO_SCROLLBAR))
        FrameShow(bar, 0);
    FrameAddLayoutRule(m_frame, CTL_EDIT_CHILD_SCROLL, SCROLL_LAYOUT, -1);
    FrameSetMouseFlags(m_frame, FRAME_MOUSE_WHEEL, 0);
}

void CtlEditMultiline::DrawLineRuns(const Geometry& g, const std::vector<uint32_t>& parts) {
    float fh = LineHeight();
    for (uint32_t line = g.first; line <= g.last; ++line) {
        const Line& l = g.lines[line];
        // parts holds one value per displayed character; neighbours with the same value are drawn
        // as one rectangle, and a run that crosses a line break gets one on each line. Values 0,
        // 0, 5, 5, 0 give a single rectangle over characters 2 and 3.
        uint32_t end = std::min<uint32_t>(l.end, (uint32_t)parts.size());
        uint32_t i = l.start;
        while (i < end) {
            uint32_t j = i;
            while (j < end && parts[j] == parts[i])
                ++j;
            uint32_t part = parts[i];
            // Values outside 3 to 13, among them the 0 of an unmarked character, draw nothing.
            if (part >= 3 && part <= 13) {
                float top = LineTop(g, line);
                FrameRect r = {m_layout.x0 + Width(g.display, l.start, i), top - fh,
                               m_layout.x0 + Width(g.display, l.start, j), top};
                DrawPart(part, r, CTL_EDIT_LAYER_MARKS);
            }
            i = j;
        }
    }
}

void CtlEditMultiline::Build(const FramePaintMsg* paint) {
    float w = paint->width, h = paint->height;
    m_width = w;
    float fh = LineHeight(), pixel = FrameGetPixelUnit();
    // Room at the left for the input method indicator, so opening it can wrap the text anew.
    float reserve = m_imeOpen ? 1.2f * fh : 0;
    m_layout = {std::min(reserve, w), 0, w, h};
    FrameId bar = FrameGetChild(m_frame, CTL_EDIT_CHILD_SCROLL);
    if (bar && FrameIsShown(bar)) {
        Coord2f size = {0, 0}, unbounded = {0, 0};
        FrameMeasure(&size, bar, &unbounded);
        // A field narrower than its bar gets a width of zero, not a negative one.
        m_layout.x1 = std::max(m_layout.x0, w - size.x - fh / 4);
    }
    // Needs m_layout complete, as the wrapping width and the number of fitting lines come from it.
    Geometry g = Lay();
    const uint32_t n = (uint32_t)g.lines.size();
    if (bar) {
        // When the lines overflow, the bar's values are first lines: 10 lines with 3 fitting give
        // 0 to 7.
        CtlScrollRange range = {0, (int32_t)(g.allFit ? n - 1 : g.lastFirst)};
        CtlMsgSend77Value(bar, g.allFit ? n : 1);
        CtlMsgSend79Value(bar, (uintptr_t)&range);
        if (!g.allFit)
            CtlMsgSend78Value(bar, g.first);
    }
    // Lay has used the request; from here the range shown carries the position.
    m_requestedFirst = -1;
    m_displayed = Displayed(g);

    // Visual indices, as on one line.
    bool hint = ShowingHint(), focused = s_focused == this, blink = false;
    uint32_t cursor = m_cursor, selA = m_cursor, selB = m_term;
    if (hint) {
        cursor = 0;
        // A focused hint is drawn selected as a whole, yet keeps its caret at the start.
        selA = focused ? (uint32_t)g.display.size() : 0;
        selB = 0;
    } else if (m_composing && m_cursorInTarget) {
        // The target is drawn as a block in the caret layer in place of the thin caret.
        std::swap(selA, selB);
        cursor = selA;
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
        // The selection spans from the first clause with attribute 1 or 3 to the last. With none
        // of them, the cursor and selection stay as set above.
        if (firstTarget) {
            cursor = selA = firstTarget->min;
            selB = lastTarget->max;
        }
    }
    bool caret = !m_readOnly && !blink && (hint ? focused : selA == selB);
    // Not g.cursor: composing may have moved the local cursor away from m_cursor.
    uint32_t cursorLine = hint ? 0 : LineOf(g.lines, cursor);
    float cursorX = m_layout.x0 + Width(g.display, g.lines[cursorLine].start, cursor);

    if (paint->layers & (1u << FRAME_CONTENT_TEXT_LAYER)) {
        for (uint32_t line = g.first; line <= g.last; ++line) {
            const Line& l = g.lines[line];
            if (l.end == l.start)
                continue;
            float top = LineTop(g, line);
            FrameDrawTextRecord draw = {g.display.c_str() + l.start,
                                        l.end - l.start,
                                        {m_layout.x0, top - fh, std::max(m_layout.x1, w), top},
                                        FRAME_TEXT_SINGLE_LINE,
                                        0,
                                        nullptr,
                                        nullptr};
            // Whoever handles the draw message may destroy the field, so the id is copied before
            // and nothing of the object is used once it is invalid.
            FrameId id = m_frame;
            FrameSendMsg(id, CTL_EDIT_MSG_DRAW_TEXT, (uintptr_t)&draw, 0);
            if (!FrameIsValid(id))
                return;
        }
    }
    uint32_t selLayer = blink ? CTL_EDIT_LAYER_CARET : CTL_EDIT_LAYER_SELECTION;
    if (selA != selB && paint->layers & (1u << selLayer)) {
        uint32_t a = std::min(selA, selB), b = std::max(selA, selB);
        for (uint32_t line = g.first; line <= g.last; ++line) {
            const Line& l = g.lines[line];
            if (b < l.start || a > l.next || (a == l.next && line + 1 < n))
                continue;
            uint32_t from = std::max(a, l.start), to = std::min(b, l.end);
            float top = LineTop(g, line);
            float x0 = m_layout.x0 + Width(g.display, l.start, from);
            // A selection that goes on past the line reaches its end.
            float x1 = b > l.end ? m_layout.x1 : m_layout.x0 + Width(g.display, l.start, to);
            if (x1 > x0)
                DrawPart(CTL_EDIT_PART_SELECTION, {x0, top - fh, x1, top}, selLayer);
        }
    }
    // The test against g.first also guards LineTop, which cannot take an earlier line.
    if (caret && cursorLine >= g.first && cursorLine <= g.last && paint->layers & (1u << CTL_EDIT_LAYER_CARET)) {
        float top = LineTop(g, cursorLine);
        DrawPart(CTL_EDIT_PART_CARET, {cursorX - pixel, top - fh, cursorX + pixel, top}, CTL_EDIT_LAYER_CARET);
    }
    if (m_imeOpen) {
        float top = LineTop(g, g.first);
        if (paint->layers & (1u << CTL_EDIT_LAYER_INDICATOR)) {
            float side = std::max(16 * pixel, fh);
            DrawPart(CTL_EDIT_PART_IME_INDICATOR, {0, top - side, side, top}, CTL_EDIT_LAYER_INDICATOR);
        }
        // With the cursor scrolled out of view, the input method windows are placed by the first
        // displayed line.
        float caretTop = cursorLine >= g.first && cursorLine <= g.last ? LineTop(g, cursorLine) : top;
        m_imePos = {cursorX, caretTop - fh};
        PlaceImeWindows();
    }
    if (m_updatePreferredX) {
        m_preferredX = cursorX - m_layout.x0;
        m_updatePreferredX = false;
    }
    if (!(paint->layers & (1u << CTL_EDIT_LAYER_MARKS)) || hint)
        return;
    if (!m_marks.empty()) {
        std::vector<uint32_t> parts(g.display.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            // Characters beyond the stored marks count as mark 2; mark 0 draws nothing.
            uint32_t mark = i < m_marks.size() ? m_marks[i] : 2;
            parts[i] = mark ? mark + CTL_EDIT_PART_MARK_BASE : 0;
        }
        DrawLineRuns(g, parts);
    }
    if (m_composing && !m_clauses.empty()) {
        std::vector<uint32_t> parts(g.display.size(), 0);
        for (const Clause& c : m_clauses)
            for (uint32_t i = c.min; i < c.max && i < parts.size(); ++i)
                parts[i] = c.attribute <= 5 ? c.attribute + CTL_EDIT_PART_CLAUSE_BASE : 0;
        DrawLineRuns(g, parts);
    }
}

}  // namespace

// The class is private to this file, so the rest of the control gets one through this function and
// sees it as a CtlEdit.
CtlEdit* CtlEditCreateMultiline(FrameId id, uint32_t styles) {
    return new CtlEditMultiline(id, styles);
}

}  // namespace CtlEditDetail
