/*
 * Builds coded strings, word by word, in a temporary buffer or in an array of the caller. A
 * building call starts a segment, which turns an earlier terminator into a separator, writes the
 * id and parameters or copies a finished string, adds the terminator and checks the result
 * strictly. Temporary buffers pass from the context's free list to its list in use, where they
 * stay until they are released together. The checks for outside strings at the end use the same
 * parser but report failure instead of asserting.
 */
#include <cstdarg>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/text/textint.h"

namespace {

// The strict check every building call makes of the string it returns.
const char16_t* Checked(TArray<char16_t>* buffer) {
    // Validate returns where it stopped, so equality with Term means that the whole array,
    // terminator included, was accepted.
    ASSERTMSG(CParser::Validate(buffer->Ptr(), buffer->Term(), true) == buffer->Term(),
              "CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term()");
    return buffer->Ptr();
}

// An array that is about to receive another segment must hold a valid string.
void CheckArray(TArray<char16_t>* buffer) {
    ASSERT(buffer);
    ASSERTMSG(!buffer->Count() || (CParser::Validate(buffer->Ptr(), buffer->Term(), true) == buffer->Term()),
              "!buffer->Count() || (CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term())");
}

// A temporary buffer holding a copy of an existing coded string (nothing for
// an empty one).
TArray<char16_t>* BufferWithExisting(const char16_t* existing) {
    ASSERTMSG(existing, "existing");
    // Buffers in use are not on the free list, so this is never the buffer that existing may
    // itself lie in.
    TArray<char16_t>* buffer = &TextBufferGet()->m_words;
    if (existing[0]) {
        // One past the terminator. The terminator is copied along because BeginSegment expects to
        // find and replace it.
        const char16_t* existingTerm = existing + StrLen(existing) + 1;
        ASSERTMSG(!existing[0] || (CParser::Validate(existing, existingTerm, true) == existingTerm),
                  "!existing[0] || (CParser::Validate(existing, existingTerm, true ) == existingTerm)");
        buffer->Assign(existing, (uint32_t)(existingTerm - existing));
    }
    return buffer;
}

// A coded string that is to be appended whole.
void CheckAppended(const char16_t* codedString) {
    ASSERTMSG(codedString, "codedString");
    ASSERTMSG(codedString[0], "codedString[0]");
    ASSERTMSG(CParser::Validate(codedString, codedString + StrLen(codedString) + 1, true) ==
                  codedString + StrLen(codedString) + 1,
              "CParser::Validate(codedString, codedString + StrLen(codedString) + 1, true )");
}

// Words already in the buffer are kept as earlier segments, so a caller that wants a new string
// must clear it first. The list goes by pointer, and the caller keeps its va_start and va_end.
const char16_t* MakeInBuffer(TArray<char16_t>* buffer, uint32_t id, va_list* params) {
    CEncoder encoder(buffer);
    encoder.EncodeString(id, params);
    encoder.Finish();
    return Checked(buffer);
}

}  // namespace

// ---------------------------------------------------------------------------
// The encoder

void CEncoder::BeginSegment() {
    if (m_buffer->Count()) {
        ASSERTMSG(m_buffer->Top() == TERM_FINAL, "*buffer->Top() == TERM_FINAL");
        // Appending id 6 to 0x0105 0x0000 gives 0x0105 0x0002 0x0106 before Finish. In an empty
        // buffer a segment needs no separator.
        m_buffer->Top() = CONCAT_CODED;
    }
}

// Writes the digits from the highest to the lowest, so a reader can build the value as it goes.
// 0x20000 is 4 x 0x7F00 + 0x400 and becomes 0x8104 0x0500; zero becomes the single word 0x0100.
void CEncoder::EncodeNumber(uint64_t value) {
    if (value > WORD_DIGIT_MAX) {
        uint64_t power = WORD_DIGIT_BASE;
        // Finds the power of the highest digit. Dividing instead of multiplying the limit avoids
        // overflow: the largest 64-bit value stops at the fourth power, which still fits.
        while (value / power > WORD_DIGIT_MAX)
            power *= WORD_DIGIT_BASE;
        for (; power >= WORD_DIGIT_BASE; power /= WORD_DIGIT_BASE)
            m_buffer->Add((char16_t)((value / power) % WORD_DIGIT_BASE + (WORD_BIT_MORE | WORD_VALUE_BASE)));
    }
    // The last digit goes without WORD_BIT_MORE, which is what ends the number.
    m_buffer->Add((char16_t)(value % WORD_DIGIT_BASE + WORD_VALUE_BASE));
}

void CEncoder::EncodeParams(va_list* params) {
    for (;;) {
        // The list is read blindly: a missing end tag, or a value whose type does not suit its
        // tag, makes va_arg read something else.
        uint32_t tag = va_arg(*params, unsigned);
        if (tag == TEXT_PARAM_END)
            break;
        ASSERT(tag < TEXT_PARAM_TAGS);
        m_buffer->Add((char16_t)(WORD_VALUE_BASE + tag));
        if (IsParamLiteral(tag)) {
            const char16_t* string = va_arg(*params, const char16_t*);
            ASSERT(string);
            for (; string && *string; ++string) {
                // Brackets enclose marks such as [plur] in the finished text, so those in a
                // parameter are escaped: a[b] is stored as a\[b\].
                if (*string == u'[' || *string == u'\\' || *string == u']')
                    m_buffer->Add(u'\\');
                m_buffer->Add(*string);
            }
            m_buffer->Add(TERM_INTERMEDIATE);
        } else if (IsParamSegment(tag)) {
            const char16_t* nested = va_arg(*params, const char16_t*);
            ASSERTMSG(nested, "codedString");
            if (nested)
                m_buffer->Append(nested, StrLen(nested));
            m_buffer->Add(TERM_INTERMEDIATE);
        } else {
            // Player tags 13 to 15 come here too and are stored as plain numbers until a rewrite
            // replaces them.
            EncodeNumber(va_arg(*params, unsigned));
        }
    }
}

void CEncoder::EncodeString(uint32_t id, va_list* params) {
    BeginSegment();
    TextContext* context = TextContextGet();
    if (TextIsSecured(context, id)) {
        LogMsg(LOG_ERROR, "Text: Encoding encrypted string (%u). Check this string's security field.", id);
        // The segment is still written, with id 0 in place of the secured one and the given
        // parameters behind it.
        id = 0;
    }
    EncodeNumber(id);
    EncodeParams(params);
}

void CEncoder::EncodeConcat(const char16_t* codedString) {
    BeginSegment();
    // The terminator is left out; Finish adds the one for the whole string.
    m_buffer->Append(codedString, StrLen(codedString));
}

// Takes the id as it stands, without the secured-id test of EncodeString, and ignores the prefix's
// own parameters. From 0x0104 0x8100 0x014d 0x0101 0x0103 it copies the first three words.
void CEncoder::EncodeTemplate(const char16_t* prefix, va_list* params) {
    BeginSegment();
    ASSERTMSG(prefix, "codedString");
    if (!prefix)
        return;
    // The id, then the key when the word after the id announces one.
    for (int number = 0; number < 2; ++number) {
        for (;;) {
            char16_t value = *prefix++;
            ASSERTMSG((value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE, "(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
            m_buffer->Add(value);
            if (!(value & WORD_BIT_MORE))
                break;
        }
        // A parameter tag or the terminator has no WORD_BIT_MORE, so the word after the id tells
        // whether a key follows. Without this test a tag would be copied as a key.
        if (!(*prefix & WORD_BIT_MORE))
            break;
    }
    EncodeParams(params);
}

void CEncoder::Finish() {
    // Something must have been written since the last terminator, and a separator must have its
    // segment; a second Finish in a row fails here.
    ASSERTMSG(m_buffer->Count(), "m_buffer->Count()");
    ASSERTMSG(m_buffer->Top() != TERM_FINAL, "*m_buffer->Top() != TERM_FINAL");
    ASSERTMSG(m_buffer->Top() != CONCAT_CODED, "*m_buffer->Top() != CONCAT_CODED");
    ASSERTMSG(m_buffer->Top() != CONCAT_LITERAL, "*m_buffer->Top() != CONCAT_LITERAL");
    m_buffer->Add(TERM_FINAL);
}

// ---------------------------------------------------------------------------
// Temporary buffers

TextBuffer* TextBufferGet() {
    TextContext* context = TextContextGet();
    TextBuffer* buffer = context->m_buffersFree.Head();
    if (buffer) {
        ASSERTMSG(context->m_freeCount, "m_freeCount");
        --context->m_freeCount;
    } else {
        buffer = new TextBuffer;
    }
    // Linking into this list takes a reused buffer off the free list, so it cannot be handed out
    // twice.
    context->m_buffersInUse.LinkTail(buffer);
    ++context->m_bufferCount;
    // Cleared on reuse, since a released buffer still holds its old words.
    buffer->m_words.Clear();
    return buffer;
}

void TextBuffersRelease() {
    TextContext* context = TextContextGet();
    // Each LinkTail moves the buffer to the free list, so Head changes until none is in use.
    while (TextBuffer* buffer = context->m_buffersInUse.Head())
        context->m_buffersFree.LinkTail(buffer);
    context->m_freeCount += context->m_bufferCount;
    context->m_bufferCount = 0;
    // With no free buffers and 20 in use, 20 become free and 4 are deleted.
    while (context->m_freeCount > TEXT_FREE_BUFFERS_MAX) {
        delete context->m_buffersFree.Head();
        --context->m_freeCount;
    }
}

// ---------------------------------------------------------------------------
// Building

const char16_t* TextMakeCoded(uint32_t id) {
    return TextMakeCodedV(id, TEXT_PARAM_END);
}

const char16_t* TextMakeCodedV(uint32_t id, ...) {
    va_list params;
    va_start(params, id);
    const char16_t* result = MakeInBuffer(&TextBufferGet()->m_words, id, &params);
    va_end(params);
    return result;
}

const char16_t* TextMakeCodedInArray(TArray<char16_t>* array, uint32_t id) {
    return TextMakeCodedInArrayV(array, id, TEXT_PARAM_END);
}

const char16_t* TextMakeCodedInArrayV(TArray<char16_t>* array, uint32_t id, ...) {
    ASSERT(array);
    // Cleared before the parameters are read, so no text or nested string among them may lie in
    // this array.
    array->Clear();
    va_list params;
    va_start(params, id);
    const char16_t* result = MakeInBuffer(array, id, &params);
    va_end(params);
    return result;
}

const char16_t* TextMakeCodedTemplateV(const char16_t* prefix, ...) {
    TArray<char16_t>* buffer = &TextBufferGet()->m_words;
    va_list params;
    va_start(params, prefix);
    CEncoder encoder(buffer);
    encoder.EncodeTemplate(prefix, &params);
    va_end(params);
    encoder.Finish();
    return Checked(buffer);
}

const char16_t* TextAppendCodedInArray(TArray<char16_t>* array, uint32_t id) {
    return TextAppendCodedInArrayV(array, id, TEXT_PARAM_END);
}

const char16_t* TextAppendCodedInArrayV(TArray<char16_t>* array, uint32_t id, ...) {
    // The array must be empty or hold a finished string, because its last word is about to be
    // overwritten.
    CheckArray(array);
    va_list params;
    va_start(params, id);
    const char16_t* result = MakeInBuffer(array, id, &params);
    va_end(params);
    return result;
}

const char16_t* TextConcatCodedInArray(TArray<char16_t>* array, const char16_t* codedString) {
    CheckArray(array);
    // codedString must not lie in the array itself: BeginSegment replaces the terminator before
    // the length of codedString is taken.
    CheckAppended(codedString);
    CEncoder encoder(array);
    encoder.EncodeConcat(codedString);
    encoder.Finish();
    return Checked(array);
}

const char16_t* TextAppendCoded(const char16_t* existing, uint32_t id) {
    return TextAppendCodedV(existing, id, TEXT_PARAM_END);
}

const char16_t* TextAppendCodedV(const char16_t* existing, uint32_t id, ...) {
    // Works on a copy, so existing keeps its words and stays usable.
    TArray<char16_t>* buffer = BufferWithExisting(existing);
    va_list params;
    va_start(params, id);
    const char16_t* result = MakeInBuffer(buffer, id, &params);
    va_end(params);
    return result;
}

const char16_t* TextConcatCoded(const char16_t* existing, const char16_t* codedString) {
    TArray<char16_t>* buffer = BufferWithExisting(existing);
    // Here codedString may come from another temporary buffer, since the target is one of its own.
    CheckAppended(codedString);
    CEncoder encoder(buffer);
    encoder.EncodeConcat(codedString);
    encoder.Finish();
    return Checked(buffer);
}

// ---------------------------------------------------------------------------
// Checks

bool TextValidateCoded(const char16_t* string) {
    // Null is tested before the first word is read. The string must start with a number word, so
    // an empty string, a literal segment and a bare 0x8000 are turned down before the parser runs.
    if (!string || (string[0] & ~WORD_BIT_MORE) < WORD_VALUE_BASE)
        return false;
    const char16_t* term = string + StrLen(string) + 1;
    return CParser::Validate(string, term, false) == term;
}

void TextSetStringCount(uint32_t count, const uint32_t* securityTable) {
    TextContext* context = TextContextGet();
    // A later call may repeat the same count but not change it; the table pointer is replaced each
    // time.
    ASSERTMSG(!context->strCount || (context->strCount == count),
              "!context->strCount || (context->strCount == count)");
    context->strCount = count;
    // Only the pointer is kept, so the table must live as long as the context uses it.
    context->securityTable = securityTable;
}
