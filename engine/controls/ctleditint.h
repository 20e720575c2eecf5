// The edit control's object, shared by its one-line and multi-line
// classes.
#pragma once

#include "engine/controls/ctledit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "base/os/ime/imeinput.h"
#include "base/os/ostime.h"
#include "base/rtl/log.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/unicode.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlime.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/event/evtos.h"
#include "engine/frame/fralias.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"

namespace CtlEditDetail {

// The text of an edit may be a password: every buffer it gives back is
// wiped first, where the compiler cannot leave the wipe out.
template <typename T>
struct WipingAllocator : std::allocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = WipingAllocator<U>;
    };
    WipingAllocator() = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) {}
    void deallocate(T* p, size_t n) {
        MemWipe(p, n * sizeof(T));
        std::allocator<T>::deallocate(p, n);
    }
};
template <typename T, typename U>
inline bool operator==(const WipingAllocator<T>&, const WipingAllocator<U>&) {
    return true;
}
using EditText = std::basic_string<char16_t, std::char_traits<char16_t>, WipingAllocator<char16_t>>;

// Its whole capacity (what a shortened text left past its end), then the
// string's own inline buffer, which no deallocation reaches: a text that
// grew out of it leaves characters there. Leaves the text empty.
inline void WipeText(EditText* text) {
    MemWipe(text->data(), (text->capacity() + 1) * sizeof(char16_t));
    text->clear();
    text->shrink_to_fit();
    MemWipe(text->data(), (text->capacity() + 1) * sizeof(char16_t));
}

constexpr uint32_t KEY_CAPS = 5, KEY_ESCAPE = 9, KEY_BACK = 18, KEY_DELETE = 19, KEY_ENTER = 20, KEY_TAB = 22,
                   KEY_END = 23, KEY_HOME = 24, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_A = 65, KEY_C = 67, KEY_V = 86,
                   KEY_X = 88, KEY_PAD_ENTER = 105;
constexpr uint32_t MOD_ALT = 1, MOD_CTRL = 2, MOD_SHIFT = 4;
constexpr uint32_t CASE_BITS = CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE;
constexpr float SCROLL_STEP = 80;
constexpr float WARNING_FADE = 0.15f;
constexpr uint32_t IME_STATE_FOCUSED = 5;
constexpr uint32_t MAX_CLAUSES = 256;

inline bool IsWhite(char16_t c) { return (c >= 9 && c <= 13) || c == 32; }

// Colours of parts 3 to 13: mark k - 2, clause attribute k - 5.
constexpr uint32_t PART_COLORS[14] = {0, 0xfff0f0f0, 0, 0x80fa3232, 0, 0x80c8c832, 0xff64c864,
                                      0x8064c864, 0xff32c8c8, 0x80fa3232, 0x4032c8c8, 0x40c8c832, 0, 0x60a096dc};

struct Clause {
    uint32_t min, max, attribute;
};

class CtlEdit;
inline CtlEdit* s_focused;

class CtlEdit {
public:
    explicit CtlEdit(FrameId id, uint32_t styles) : m_frame(id), m_styles(styles) {}
    virtual ~CtlEdit() {
        if (s_focused == this)
            s_focused = nullptr;
        WipeText(&m_text);
    }
    virtual bool HitTest(float x, float y);
    virtual void SetText(const char16_t* text);
    virtual void Build(const FramePaintMsg* paint);
    virtual void Created() {
        Coord2f zero = {0, 0};
        FrameSetPixelPos(m_frame, &zero);
    }
    virtual void KeyDown(const FrameKeyMsg* key);
    virtual void MouseDown(const FrameMouseMsg* mouse);
    virtual void Wheel(const FrameMouseMsg*) {}
    virtual void ChildNotify(const FrameNotifyRec*) {}
    // After a typed character: the multi-line field keeps the cursor in view.
    virtual void Typed() {}

    void Char(char16_t c);
    void Focus(bool gained);
    void MouseMove(const FrameMouseMsg* mouse);
    void Composition(const FrameImeCompositionMsg* msg);
    void CompositionCursor(const FrameImeSelectionMsg* msg);
    void InputState(const FrameInputStateMsg* msg);
    void CandidateOpen(const FrameImeCandidateMsg* msg, bool open);
    void ReadingOpen(const FrameImeReadingMsg* msg);
    void CloseChild(int32_t code);
    // notify: on focus loss; destroying: the frame and its children are
    // going, only the input method hears of it.
    void EndIme(bool notify, bool destroying = false);
    void Layout(const FrameLayoutMsg* msg);
    void Measure(const FrameMeasureMsg* msg);
    void Part(const FrameContentMsg* msg);
    void TextArrived(const FrameTextTagMsg* msg);
    void Language();

    void GetText(uint32_t size, char16_t* out) const;
    uint32_t TextLength() const;
    void SetMarks(const CtlEditMarks* marks);
    void SetMaxChars(uint32_t count);
    void SetReadOnly(bool readOnly);
    void SetHint(const char16_t* coded);
    void SetSelection(const CtlEditSelection* sel);

    bool ReadOnly() const { return m_readOnly; }
    CtlEditSelection Selection() const { return {m_cursor, m_term}; }

protected:
    uint32_t Count() const { return (uint32_t)m_text.size() + 1; }
    uint32_t Length() const { return (uint32_t)m_text.size(); }
    uint32_t SelectionLength() const { return m_cursor > m_term ? m_cursor - m_term : m_term - m_cursor; }
    bool Style(uint32_t bits) const { return (m_styles & bits) != 0; }
    bool ImeFocused() const { return s_focused == this && Style(CTL_EDIT_STYLE_ENABLE_IME); }
    bool ShowingHint() const { return m_text.empty() && !m_composing && m_hintDecoded >= 0; }
    const char16_t* HintText() const { return m_hint.c_str() + m_hintDecoded; }
    // Room for characters, as the field's count allows: never wraps.
    int64_t Room() const { return (int64_t)m_maxChars + SelectionLength() - Count(); }

    void Redraw() {
        FrameInvalidateContent(m_frame);
        FrameUpdateLayout(m_frame);
    }
    // The parent may destroy the field, and with it this object.
    bool Notify(uint32_t notice) {
        FrameId id = m_frame;
        FrameNotify(id, notice, 0, 0);
        return FrameIsValid(id) != 0;
    }
    void ImeText() {
        if (!ImeFocused())
            return;
        ImeSetText(m_text.c_str(), Count());
        ImeSelection();
    }
    void ImeSelection() {
        if (ImeFocused())
            ImeSetSelection(m_cursor, m_cursor, m_term);
    }
    void ClampIndices() {
        m_cursor = std::min(m_cursor, Length());
        m_term = std::min(m_term, Length());
    }
    void Refilter();
    void ClampLength();
    void AfterEdit();
    void CompleteComposition();
    void DeleteSelection();
    void Insert(const char16_t* chars, uint32_t count);
    bool Copy();
    void Paste();
    void MoveCursor(uint32_t to, bool shift) {
        m_cursor = std::min(to, Length());
        if (!shift)
            m_term = m_cursor;
        Redraw();
        ImeSelection();
    }
    uint32_t NextWordStart(uint32_t i) const;
    uint32_t PrevWordStart(uint32_t i) const;
    std::u16string Display() const;
    float X(const std::u16string& display, uint32_t index) const;
    void PlaceImeWindows();
    void CapsFollow();
    void WarningFadeOut();
    void DrawPart(uint32_t part, const FrameRect& r, uint32_t layer) {
        FrameSendMsgRect(m_frame, part, 0, &r, layer, nullptr);
    }
    void DrawRuns(const std::u16string& display, float h, const std::vector<uint32_t>& parts);

    FrameId m_frame;
    uint32_t m_styles;
    uint32_t m_cursor = 0;
    uint32_t m_term = 0;
    std::vector<Clause> m_clauses;
    bool m_composing = false;
    bool m_imeEnabled = false;
    bool m_cursorInTarget = false;
    bool m_imeOpen = false;
    uint32_t m_conversion = 0;
    Coord2f m_imePos = {0, 0};
    float m_origin = 0;
    uint32_t m_maxChars = 65535;
    bool m_readOnly = false;
    EditText m_text;
    std::u16string m_hint;  // the coded hint, its zero, then the decoded hint
    int32_t m_hintDecoded = -1;
    std::vector<uint32_t> m_marks;
    Coord2f m_click = {0, 0};
    float m_width = 0;
};

// The multi-line class.
CtlEdit* CtlEditCreateMultiline(FrameId id, uint32_t styles);

}  // namespace CtlEditDetail
