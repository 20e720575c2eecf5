// The input-method layer's own rules, apart from any input method: the
// mirror of the focused text field that compositions edit, the Japanese
// clause structure, the candidate pages, the processed keys, the languages
// of keyboard layouts, the simplified-Chinese character filter, and the
// blocks of the composition, candidate and reading records.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

enum ImeLang : uint32_t {
    IME_LANG_NONE = 0,
    IME_LANG_KOR = 1,
    IME_LANG_CHT = 2,
    IME_LANG_CHS = 3,
    IME_LANG_JPN = 4,
};

constexpr uint32_t IME_MAX_STRING = 255;
constexpr uint32_t IME_MAX_CLAUSES = 256;
constexpr uint32_t IME_CANDIDATE_BLOCK = 5152;
constexpr uint32_t IME_MAX_PAGE = 10;
constexpr uint32_t IME_CMODE_NATIVE = 1;

// Clause attributes: 0 input, 1 target converted, 2 converted, 3 target not
// converted, 4 input error, 5 fixed converted; anything else is 6.
struct ImeClause {
    uint32_t start, end, attribute;
};

// The composition mirror: the focused field's whole text with the
// composition in place (always zero-terminated, the zero counted).
struct ImeComposition {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t caret = 0;
    uint32_t composing = 0;
    uint32_t korean = 0;
    uint32_t clauseCount = 0;
    TArray<char16_t> text{256};
    ImeClause clauses[IME_MAX_CLAUSES] = {};
};

// Empty text (a lone zero), every field 0.
void ImeMirrorInit(ImeComposition* mirror);
// The field's text: `count` characters, its zero counted; a missing zero is
// added.
void ImeMirrorSetText(ImeComposition* mirror, const char16_t* text, uint32_t count);
// Stored as given; a splice orders and clamps them first.
void ImeMirrorSetSelection(ImeComposition* mirror, uint32_t caret, uint32_t start, uint32_t end);
// A result replaces start..end; start and end move behind it, composing
// ends, the caret stays.
void ImeMirrorResult(ImeComposition* mirror, const char16_t* result, uint32_t count);
// A composition replaces start..end; end follows it, the caret is `cursor`
// characters into it.
void ImeMirrorComposition(ImeComposition* mirror, const char16_t* composition, uint32_t count, uint32_t cursor,
                          bool korean);
// The end of a composition: start = end; caret, composing, korean and the
// clause count 0.
void ImeMirrorEndComposition(ImeComposition* mirror);
// Japanese clauses from the attributes (one per character) and the clause
// offsets of a composition of `length` characters at `compStart`: into
// mirror->clauses; their count.
uint32_t ImeMirrorBuildClauses(ImeComposition* mirror, const uint8_t* attributes, uint32_t attributeCount,
                               const uint32_t* offsets, uint32_t offsetCount, uint32_t length, uint32_t compStart);

// The composition record as a block the consumer frees: six words of the
// mirror, the text bytes (count with the zero x 2), the clause bytes, the
// text with its zero, the clauses.
void* ImeCompositionRecord(const ImeComposition* mirror);

// A page of candidates: its first candidate, how many it holds, the page
// size the record carries.
struct ImeCandidatePage {
    uint32_t first, count, pageSize;
};
// Simplified Chinese: pages packed from the first candidate, a page ending
// before its strings would pass 9 characters; the page holding the
// selection.
ImeCandidatePage ImeCandidatePagePacked(const uint32_t* lengths, uint32_t total, uint32_t selection);
// The input method's own page (at most 10); for Japanese the page that holds
// the selection.
ImeCandidatePage ImeCandidatePageOwn(uint32_t total, uint32_t imePageSize, uint32_t pageStart, uint32_t selection,
                                     bool japanese);
// The candidate record in a zero-filled block of 5152 bytes; each string is
// cut before its first character of code 32 or below and after 255.
void* ImeCandidateRecord(uint32_t listStyle, uint32_t total, uint32_t firstLabel, int32_t selection,
                         const ImeCandidatePage& page, const char16_t* const* strings);
// The reading record: horizontal flag, count, error position, count x 4,
// then each character as {u16 character, u16 0}.
void* ImeReadingRecord(uint32_t horizontal, const char16_t* text, uint32_t count, int32_t errorPosition);

// Whether an input method that processed a key (virtual key 229) eats the
// real key with this Control and Shift state.
bool ImeIsProcessedKey(bool ctrl, bool shift, uint32_t virtualKey);

// The IME language of a keyboard layout (language id in its low word), and
// what a change to it does to the candidate list style and first label.
struct ImeLayoutLang {
    uint32_t lang;
    int32_t listStyle;  // -1: unchanged
    uint32_t firstLabel;
};
ImeLayoutLang ImeLangFromLayout(uint32_t layout, bool imeIdentified);
// The sub-mode of the open value: for traditional Chinese from the layout's
// device id, for simplified Chinese from the identification's variant.
uint32_t ImeSubMode(uint32_t lang, uint32_t layout, uint32_t variant);
// The open value of an input-method state record: 0 when closed, else
// 1 + (sub-mode << 16). Korean and Chinese count as closed without the
// native conversion bit.
uint32_t ImeOpenValue(uint32_t lang, bool open, uint32_t conversion, uint32_t subMode);
// The variant an input method file name gives (first five characters,
// ASCII case ignored), else `variant`.
uint32_t ImeVariantFromFileName(const char* fileName, uint32_t variant);

// What the simplified-Chinese character filter looks at.
struct ImeChsCharState {
    uint32_t layout;
    bool identified;  // the input method was identified
    uint32_t variant;
    bool shift;
    bool capsLock;
    bool (*keyDown)(uint32_t virtualKey);  // null: none held
    bool context;  // the window has an input context
    bool open;
    uint32_t conversion;
};
// Whether a character typed through an unidentified simplified-Chinese
// input method is also queued as an input-method character.
bool ImeChsCharFilter(char16_t c, const ImeChsCharState& state);
