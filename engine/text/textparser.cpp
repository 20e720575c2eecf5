/*
 * Checks, walks and rewrites coded strings: sequences of 16-bit words in which segments carry an
 * id, an optional key and tagged parameters, some of them nested strings. Validate is the
 * bounds-checked pass; the walks that collect ids, find keys, substitute templates and rewrite
 * parameters stop at terminator words and so need a string that has passed it. They share
 * WalkSegments and ForEachParam, whose callbacks consume a piece and answer where reading goes on,
 * and they recurse for nested strings. Decoding goes from the inside out: CollectIds names the
 * segments that can be filled in at once, and each Substitute turns those of one id into literal
 * text and reports the segments this makes ready. Most entry points also record their input in the
 * thread's TextContext, so that a failed check can dump it.
 */
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/text/textint.h"

namespace {

// A fault of the string being checked: fatal after the debug dump in strict
// mode, otherwise the check answers null.
#define PARSER_CHECK_TEXT(expr, text)                  \
    do {                                                \
        if (!(expr)) {                                  \
            if (strict) {                               \
                CParser::DumpDebugData();               \
                AssertFail(text, __FILE__, __LINE__);   \
            }                                           \
            return nullptr;                             \
        }                                               \
    } while (0)
// Uses the condition's own source text as the message. Both macros need a variable named strict in
// scope and a function that returns a pointer.
#define PARSER_CHECK(expr) PARSER_CHECK_TEXT(expr, #expr)

// The subtraction wraps for words below WORD_VALUE_BASE, so callers first rule out the terminators
// and joining words.
uint32_t TagOf(char16_t word) {
    return (uint32_t)word - WORD_VALUE_BASE;
}

// A number is a run of digit words, all but the last with WORD_BIT_MORE set. The length is not
// limited here, only by term.
const char16_t* CheckNumber(const char16_t* data, const char16_t* term, bool strict) {
    for (;;) {
        PARSER_CHECK(data < term);
        // The flag is masked off first; otherwise a word with the flag and a digit below the base
        // could pass as a valid one.
        PARSER_CHECK((*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE);
        if (!(*data++ & WORD_BIT_MORE))
            return data;
    }
}

// Literal characters up to and past the TERM_INTERMEDIATE that ends them.
const char16_t* CheckLiteral(const char16_t* data, const char16_t* term, bool strict) {
    for (;;) {
        PARSER_CHECK(data < term);
        // An empty literal is valid: the terminator may be the very first word.
        PARSER_CHECK((*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST));
        if (*data++ == TERM_INTERMEDIATE)
            return data;
    }
}

// Passes the id and, if there is one, the key. Null from either number check is handed on to the
// caller.
const char16_t* SkipSegmentHead(const char16_t* data, const char16_t* term, bool strict) {
    data = CheckNumber(data, term, strict);
    // A key is told from a parameter word by the more bit on its first word, so it takes at least
    // two words. The id may have ended right at term, hence the bounds test before the read.
    if (data && data < term && (*data & WORD_BIT_MORE))
        data = CheckNumber(data, term, strict);
    if (data)
        PARSER_CHECK(data <= term);
    return data;
}

// The segments of a string or of a nested string; returns the position
// after the word that ends it.
const char16_t* ValidateSegments(const char16_t* data, const char16_t* term, bool strict, uint32_t depth) {
    // The outermost string has depth 0, so depths 0 to 63 pass and a string at depth 64 is
    // refused.
    PARSER_CHECK(depth < TEXT_NESTING_MAX);
    for (;;) {
        PARSER_CHECK(data < term);
        if (*data == TERM_INTERMEDIATE) {
            // A nested string cannot be the end of everything: the enclosing string still needs a
            // word to end it.
            PARSER_CHECK(data + 1 < term);
            return data + 1;
        }
        if (*data == TERM_FINAL) {
            // A nested string that ends this way returns term, and the enclosing parameter loop
            // then fails its data < term check. TERM_FINAL therefore ends only the outermost
            // string.
            PARSER_CHECK(data + 1 == term);
            return data + 1;
        }
        if (*data == CONCAT_LITERAL) {
            data = CheckLiteral(data + 1, term, strict);
            if (!data)
                return nullptr;
            continue;
        }
        // The joining word is optional here, as the first segment or one after a literal may start
        // directly with its id. After a coded segment it is needed, since the parameter loop would
        // take a bare id for another parameter.
        if (*data == CONCAT_CODED)
            ++data;
        data = SkipSegmentHead(data, term, strict);
        if (!data)
            return nullptr;
        for (;;) {
            PARSER_CHECK(data < term);
            if (*data <= CONCAT_LITERAL)
                break;
            // The tag must be known before its value is read, because the tag alone tells whether
            // a nested string, literal characters or a number follows.
            PARSER_CHECK_TEXT(IsParam(*data), "IsParam(data)");
            uint32_t tag = TagOf(*data++);
            if (IsParamSegment(tag)) {
                data = ValidateSegments(data, term, strict, depth + 1);
            } else if (IsParamLiteral(tag)) {
                data = CheckLiteral(data, term, strict);
            } else {
                PARSER_CHECK_TEXT(IsParamNumeric(tag), "IsParamNumeric(data)");
                data = CheckNumber(data, term, strict);
            }
            if (!data)
                return nullptr;
        }
        // 0 and 1 end the string (checked above); 2 and 3 start the next
        // segment.
    }
}

// Reads the digits from the most significant on and leaves *data after the last one. Two words
// with the digits 2 and 5 give 2 * WORD_DIGIT_BASE + 5. The arithmetic is unsigned, so a number
// too large for T wraps.
template <class T>
T ParseValue(const char16_t** data) {
    T value = 0;
    for (;;) {
        char16_t word = *(*data)++;
        ASSERTMSG((word & ~WORD_BIT_MORE) >= WORD_VALUE_BASE, "(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
        if (!(word & WORD_BIT_MORE))
            return value + (T)(word - WORD_VALUE_BASE);
        value = (value + (T)((word & ~WORD_BIT_MORE) - WORD_VALUE_BASE)) * WORD_DIGIT_BASE;
    }
}

// A coded segment met by a walk.
struct Segment {
    const char16_t* start;   // its first word: the CONCAT_CODED that joins it, or its id
    const char16_t* params;  // its first parameter word, or the word that ends it
    uint32_t id;
    // 0 when no key follows the id.
    uint64_t key;
};

// Walks a (valid) string or nested string up to and past the word that ends
// it. Literal segments go to literal(first word, end); each coded segment
// to segment(Segment), which answers the position of the word that ends the
// segment's parameters.
template <class Literal, class CodedSegment>
const char16_t* WalkSegments(const char16_t* data, Literal literal, CodedSegment segment) {
    // There is no bounds check here: a validated string is sure to hold the terminators this loop
    // and StrChr look for.
    for (;;) {
        char16_t word = *data;
        if (word == TERM_FINAL || word == TERM_INTERMEDIATE)
            return data + 1;
        if (word == CONCAT_LITERAL) {
            const char16_t* end = StrChr(data + 1, TERM_INTERMEDIATE) + 1;
            literal(data, end);
            data = end;
            continue;
        }
        Segment found;
        found.start = data;
        if (word == CONCAT_CODED)
            ++data;
        found.id = CParser::ParseNumber(&data);
        // The same test as in SkipSegmentHead; the two must agree, or the walk would split words
        // differently from the check.
        found.key = (*data & WORD_BIT_MORE) ? CParser::ParseKey(&data) : 0;
        found.params = data;
        // The callback has to pass all parameters, even those it ignores, or their words would be
        // read as the next segments.
        data = segment(found);
    }
}

void NoLiteral(const char16_t*, const char16_t*) {}

// Calls param(tag, value) for each parameter from params on; it answers the
// position past the value. Returns the position of the word that ends them.
template <class Param>
const char16_t* ForEachParam(const char16_t* params, Param param) {
    // Words up to CONCAT_LITERAL are the terminators and the joining words, which lie below every
    // parameter word.
    while (*params > CONCAT_LITERAL) {
        uint32_t tag = TagOf(*params);
        params = param(tag, params + 1);
    }
    return params;
}

// Declared ahead because the skipping functions are mutually recursive: SkipParams, SkipParamValue
// and SkipSegments call each other in a ring.
const char16_t* SkipParamValue(const char16_t* data, uint32_t tag);

const char16_t* SkipParams(const char16_t* params) {
    return ForEachParam(params, [](uint32_t tag, const char16_t* value) { return SkipParamValue(value, tag); });
}

// Past the word that ends a (nested) string.
const char16_t* SkipSegments(const char16_t* data) {
    return WalkSegments(data, NoLiteral, [](const Segment& segment) { return SkipParams(segment.params); });
}

// Past the words of a parameter's value.
const char16_t* SkipParamValue(const char16_t* data, uint32_t tag) {
    if (IsParamSegment(tag))
        return SkipSegments(data);
    if (IsParamLiteral(tag))
        return StrChr(data, TERM_INTERMEDIATE) + 1;
    CParser::ParseNumber(&data);
    return data;
}

// Declared ahead for CollectParams, with which it recurses in turn.
const char16_t* CollectLevel(const char16_t* data, TArray<uint32_t>* ids, bool* hasCoded);

// Collects the ready segments of a segment's nested parameters; answers
// whether any of them holds a coded segment.
const char16_t* CollectParams(const char16_t* params, TArray<uint32_t>* ids, bool* nestedCoded) {
    // The flag is only ever set, so one coded segment in any of the parameters marks the whole
    // segment as not ready.
    return ForEachParam(params, [&](uint32_t tag, const char16_t* value) {
        return IsParamSegment(tag) ? CollectLevel(value, ids, nestedCoded) : SkipParamValue(value, tag);
    });
}

// Walks a (nested) string, appending the ids of its ready segments; sets
// *hasCoded when it holds a coded segment at all.
const char16_t* CollectLevel(const char16_t* data, TArray<uint32_t>* ids, bool* hasCoded) {
    return WalkSegments(data, NoLiteral, [&](const Segment& segment) {
        *hasCoded = true;
        // A fresh flag for each segment, as readiness depends on its own parameters and not on its
        // neighbours. If A holds B and C, and C holds D, the ids appended are B and D; C and A
        // have to wait.
        bool nestedCoded = false;
        const char16_t* end = CollectParams(segment.params, ids, &nestedCoded);
        if (!nestedCoded)
            ids->Add(segment.id);
        return end;
    });
}

const char16_t* FindKeyLevel(const char16_t* data, uint32_t id, uint64_t* key) {
    return WalkSegments(data, NoLiteral, [&](const Segment& segment) {
        // Each match overwrites the one before, and a segment is visited before its nested
        // strings, so the last occurrence in reading order decides, even when it carries no key
        // and sets 0.
        if (segment.id == id)
            *key = segment.key;
        return ForEachParam(segment.params, [&](uint32_t tag, const char16_t* value) {
            return IsParamSegment(tag) ? FindKeyLevel(value, id, key) : SkipParamValue(value, tag);
        });
    });
}

// Whether a segment's nested parameters hold no coded segment: the ids they
// would contribute are collected and taken back again.
bool SegmentIsReady(const char16_t* params, TArray<uint32_t>* ids) {
    // The list belongs to the caller and already holds results, so it serves as scratch space only
    // beyond this mark and is cut back to it.
    uint32_t mark = ids->Count();
    bool nestedCoded = false;
    CollectParams(params, ids, &nestedCoded);
    bool ready = ids->Count() == mark;
    ids->SetCount(mark);
    return ready && !nestedCoded;
}

// Describes one level of nesting: what SubstituteLevel found among the segments of that string
// itself, not of strings deeper inside.
struct SubstituteFlags {
    bool allLiteral = true;  // every segment left is literal
    bool substituted = false;
};

// Copies one string to the output, turning the ready segments of the id into literals and
// recursing into the parameters of all others. A segment of the id that is not ready yet is copied
// like any other and has to wait for a later pass.
const char16_t* SubstituteLevel(const char16_t* data, const char16_t* term, uint32_t id,
                                const char16_t* templateText, TArray<char16_t>* output,
                                TArray<uint32_t>* nextIds, SubstituteFlags* flags) {
    auto copy = [output](const char16_t* first, const char16_t* end) {
        output->Append(first, (uint32_t)(end - first));
    };
    const char16_t* end = WalkSegments(data, copy, [&](const Segment& segment) {
        if (segment.id == id && SegmentIsReady(segment.params, nextIds)) {
            // The word that joined the segment becomes the literal one's.
            output->Add(CONCAT_LITERAL);
            const char16_t* paramsEnd = CParser::FormatTemplate(segment.params, term, templateText, output);
            output->Add(TERM_INTERMEDIATE);
            flags->substituted = true;
            return paramsEnd;
        }
        // Copies the joining word, the id and the key unchanged, so that a later FindKey still
        // finds the key.
        copy(segment.start, segment.params);
        // Shared by all parameters of the segment, since every nested string has to be literal
        // before the segment is ready.
        SubstituteFlags nested;
        const char16_t* paramsEnd = ForEachParam(segment.params, [&](uint32_t tag, const char16_t* value) {
            output->Add((char16_t)(WORD_VALUE_BASE + tag));
            if (IsParamSegment(tag))
                return SubstituteLevel(value, term, id, templateText, output, nextIds, &nested);
            const char16_t* valueEnd = SkipParamValue(value, tag);
            copy(value, valueEnd);
            return valueEnd;
        });
        // Both flags are needed: allLiteral alone also holds for a segment that was ready before
        // this pass, which would be reported again. If segment 7 holds 5 and 6, the pass for 5
        // leaves 6 coded and adds nothing; the pass for 6 then adds 7.
        if (nested.allLiteral && nested.substituted)
            nextIds->Add(segment.id);
        flags->allLiteral = false;
        return paramsEnd;
    });
    // WalkSegments steps over the terminator without giving it to a callback, so it is copied
    // here, whichever of the two it is.
    output->Add(end[-1]);
    return end;
}

void WriteText(TArray<char16_t>* output, const char16_t* text) {
    output->Append(text, StrLen(text));
}

// "[sep]" after every digit that a positive multiple of three digits
// follows, then "[sing]" for exactly 1 and "[plur]" otherwise.
void WriteNumber(TArray<char16_t>* output, uint32_t value) {
    // Ten digits hold the largest 32-bit value, 4294967295. They are stored with the lowest digit
    // first.
    char16_t digits[10];
    uint32_t count = 0;
    uint32_t rest = value;
    // Runs at least once, so that 0 gives one digit.
    do {
        digits[count++] = (char16_t)(rest % 10);
        rest /= 10;
    } while (rest);
    for (uint32_t n = count; n-- > 0;) {
        char16_t digit = digits[n];
        ASSERT(digit < 10);
        output->Add((char16_t)(u'0' + digit));
        // n is the number of digits still to come. 1234567 has seven, so separators follow at n =
        // 6 and n = 3: "1[sep]234[sep]567[plur]".
        if (n && !(n % 3))
            WriteText(output, u"[sep]");
    }
    WriteText(output, value == 1 ? u"[sing]" : u"[plur]");
}

// Tags of the placeholders, by the hash of the five characters that follow
// their first '%' ("num1%" ...).
uint32_t PlaceholderTag(uint32_t hash) {
    // The hashes are computed once, on the first call, and then only compared.
    static const struct Placeholders {
        uint32_t hashes[9];
        Placeholders() {
            char16_t name[6] = u"num1%";
            for (uint32_t n = 0; n < 6; ++n) {
                name[3] = (char16_t)(u'1' + n);
                hashes[n] = StrHashI(name, 5);
            }
            StrCopy(name, u"str1%", 6);
            for (uint32_t n = 0; n < 3; ++n) {
                name[3] = (char16_t)(u'1' + n);
                hashes[6 + n] = StrHashI(name, 5);
            }
        }
    } s_placeholders;
    for (uint32_t n = 0; n < 9; ++n) {
        if (s_placeholders.hashes[n] == hash)
            return n < 6 ? TEXT_PARAM_NUM1 + n : TEXT_PARAM_STR1 + (n - 6);
    }
    // FormatTemplate tests the result for zero, so this value must be 0 for an unknown placeholder
    // to be left out of the text.
    return TEXT_PARAM_END;
}

// Writes the first parameter that fills the placeholder's tag; nothing
// when the segment has none.
void WriteParam(const char16_t* params, const char16_t* term, uint32_t placeholder, TArray<char16_t>* output) {
    const char16_t* checkData = params;
    for (;;) {
        ASSERT(checkData < term);
        if (*checkData <= CONCAT_LITERAL)
            return;
        uint32_t tag = TagOf(*checkData++);
        // A string placeholder also takes the nested string three tags higher: TEXT_PARAM_STR1 + 1
        // is filled by itself or by TEXT_PARAM_STR1 + 4. The test for a literal placeholder keeps
        // numbers out of this, or the fourth number would fill the first one's place.
        bool fills = tag == placeholder || (IsParamLiteral(placeholder) && tag == placeholder + 3);
        if (!fills) {
            checkData = SkipParamValue(checkData, tag);
            continue;
        }
        if (IsParamLiteral(placeholder) && IsParamSegment(tag)) {
            // By now only literal segments.
            while (*checkData != TERM_INTERMEDIATE) {
                ASSERTMSG(*checkData == CONCAT_LITERAL, "*data == CONCAT_LITERAL");
                const char16_t* end = StrChr(checkData + 1, TERM_INTERMEDIATE);
                output->Append(checkData + 1, (uint32_t)(end - checkData - 1));
                checkData = end + 1;
            }
        } else if (IsParamLiteral(tag)) {
            const char16_t* end = StrChr(checkData, TERM_INTERMEDIATE);
            output->Append(checkData, (uint32_t)(end - checkData));
        } else {
            ASSERTMSG(IsParamNumeric(tag), "IsParamNumeric(checkData)");
            WriteNumber(output, CParser::ParseNumber(&checkData));
        }
        return;
    }
}

// Copies a (nested) string, replacing the parameters of the tag range;
// returns the position after the word that ends it.
const char16_t* RewriteLevel(const char16_t* data, uint32_t lowestTag, uint32_t highestTag, FTextRewrite callback,
                             TArray<char16_t>* output) {
    // Literal segments pass through this unchanged, as do the heads of coded segments and the
    // values of parameters outside the range.
    auto copy = [output](const char16_t* first, const char16_t* end) {
        output->Append(first, (uint32_t)(end - first));
    };
    const char16_t* end = WalkSegments(data, copy, [&](const Segment& segment) {
        copy(segment.start, segment.params);
        return ForEachParam(segment.params, [&](uint32_t tag, const char16_t* value) {
            if (tag < lowestTag || tag > highestTag) {
                output->Add((char16_t)(WORD_VALUE_BASE + tag));
                if (IsParamSegment(tag))
                    return RewriteLevel(value, lowestTag, highestTag, callback, output);
                const char16_t* valueEnd = SkipParamValue(value, tag);
                copy(value, valueEnd);
                return valueEnd;
            }
            // Parameters in the range must be numeric, which TextRewriteCoded asserts; another
            // kind of value would be misread here.
            uint32_t number = CParser::ParseNumber(&value);
            if (const char16_t* replacement = callback(number)) {
                // The offset in the range is kept: the value of lowestTag + 1 becomes the nested
                // string TEXT_PARAM_CODED1 + 1. The replacement goes in without its terminator and
                // is not walked itself, so its own parameters stay as they are.
                output->Add((char16_t)(WORD_VALUE_BASE + TEXT_PARAM_CODED1 + (tag - lowestTag)));
                output->Append(replacement, StrLen(replacement));
            } else {
                // Without a replacement the parameter becomes an empty literal: the tag, then
                // directly the terminator added below.
                output->Add((char16_t)(WORD_VALUE_BASE + TEXT_PARAM_STR1 + (tag - lowestTag)));
            }
            output->Add(TERM_INTERMEDIATE);
            return value;
        });
    });
    output->Add(end[-1]);
    return end;
}

}  // namespace

// ---------------------------------------------------------------------------

uint32_t CParser::ParseNumber(const char16_t** data) {
    return ParseValue<uint32_t>(data);
}

// Reads 64 bits where ParseNumber reads 32; the word format is the same.
uint64_t CParser::ParseKey(const char16_t** data) {
    return ParseValue<uint64_t>(data);
}

void TextLogWords(const char16_t* words, uint32_t count) {
    // Eight words of four hex digits and a space each, and the terminating zero.
    char line[8 * 5 + 1];
    for (uint32_t n = 0; n < count; n += 8) {
        uint32_t length = 0;
        for (uint32_t k = n; k < count && k < n + 8; ++k)
            length += (uint32_t)StrPrintfA(line + length, sizeof(line) - length, "%04x ", (unsigned)words[k]);
        LogMsg(LOG_ERROR, "%s", line);
    }
}

// Strict checks call this just before AssertFail, while the entry point's data is still recorded.
// Whatever is not recorded is skipped, so it may be called at any time.
void CParser::DumpDebugData() {
    TextContext* context = TextContextGet();
    if (context->parserDebugDataStart) {
        LogMsg(LOG_ERROR, "Text parser data string:");
        TextLogWords(context->parserDebugDataStart,
                     (uint32_t)(context->parserDebugDataTerm - context->parserDebugDataStart));
        LogMsg(LOG_ERROR, "");
    }
    if (context->parserSubstituteText) {
        LogMsg(LOG_ERROR, "Text parser substitute string %u:", context->parserSubstituteId);
        TextLogWords(context->parserSubstituteText, StrLen(context->parserSubstituteText));
        LogMsg(LOG_ERROR, "");
    }
}

void CParser::SetDebugData(const char16_t* data, const char16_t* term) {
    TextContext* context = TextContextGet();
    // The recording has a single slot per context, so the entry points that use it must not be
    // called from within one another.
    ASSERTMSG(!context->parserDebugDataStart, "!context->parserDebugDataStart");
    ASSERTMSG(!context->parserDebugDataTerm, "!context->parserDebugDataTerm");
    ASSERT(data);
    ASSERT(term);
    context->parserDebugDataStart = data;
    context->parserDebugDataTerm = term;
}

// The recorded pointers refer to the caller's memory, so they must be dropped before the entry
// point returns. The substitution fields are reset too, whichever entry point ran.
void CParser::ClearDebugData() {
    TextContext* context = TextContextGet();
    ASSERTMSG(context->parserDebugDataStart, "context->parserDebugDataStart");
    ASSERTMSG(context->parserDebugDataTerm, "context->parserDebugDataTerm");
    context->parserDebugDataStart = nullptr;
    context->parserDebugDataTerm = nullptr;
    context->parserSubstituteId = 0;
    context->parserSubstituteText = nullptr;
}

// In the lenient mode null comes back through here, so the record is cleared after a fault as
// well. A result other than null need not be term: a TERM_INTERMEDIATE at the outermost level ends
// the check early, so callers that need the whole range covered must compare the two.
const char16_t* CParser::Validate(const char16_t* data, const char16_t* term, bool strict) {
    SetDebugData(data, term);
    const char16_t* end = ValidateSegments(data, term, strict, 0);
    ClearDebugData();
    return end;
}

// term goes into the debug record only; the walk itself ends at the terminator.
void CParser::CollectIds(const char16_t* data, const char16_t* term, TArray<uint32_t>* ids) {
    SetDebugData(data, term);
    bool hasCoded = false;
    CollectLevel(data, ids, &hasCoded);
    ClearDebugData();
}

// A result of 0 does not tell an id that is absent from one that carries no key.
uint64_t CParser::FindKey(const char16_t* data, const char16_t* term, uint32_t id) {
    SetDebugData(data, term);
    uint64_t key = 0;
    FindKeyLevel(data, id, &key);
    ClearDebugData();
    return key;
}

// The output must not be the buffer that data lies in, as words are appended while data is still
// being read.
const char16_t* CParser::Substitute(const char16_t* data, const char16_t* term, uint32_t id,
                                    const char16_t* templateText, TArray<char16_t>* output,
                                    TArray<uint32_t>* nextIds) {
    SetDebugData(data, term);
    TextContext* context = TextContextGet();
    context->parserSubstituteId = id;
    context->parserSubstituteText = templateText;
    SubstituteFlags flags;
    const char16_t* end = SubstituteLevel(data, term, id, templateText, output, nextIds, &flags);
    ClearDebugData();
    return end;
}

// With a first number of 5, "%num1% left" becomes "5[plur] left". Every parameter is skipped at
// the end, whether the template used it or not, so the caller can go on after the segment.
const char16_t* CParser::FormatTemplate(const char16_t* params, const char16_t* term,
                                        const char16_t* templateText, TArray<char16_t>* output) {
    const char16_t* text = templateText;
    for (;;) {
        const char16_t* percent = text;
        while (*percent && *percent != u'%')
            ++percent;
        output->Append(text, (uint32_t)(percent - text));
        if (!*percent)
            break;
        uint32_t length = 0;
        // Stops at the end of the template, so a '%' close to it does not make the hash read too
        // far.
        while (length < 5 && percent[1 + length])
            ++length;
        uint32_t hash = StrHashI(percent + 1, length);
        // A doubled '%' stands for one literal '%'.
        if (percent[1] == u'%') {
            output->Add(u'%');
            text = percent + 2;
            continue;
        }
        const char16_t* close = StrChr(percent + 1, u'%');
        // A '%' that is not closed ends the output: it and the rest of the template are dropped.
        if (!close)
            break;
        text = close + 1;
        // The five hashed characters include the closing '%', so a longer name such as "%num12%"
        // does not count as num1; it is left out.
        if (uint32_t tag = PlaceholderTag(hash))
            WriteParam(params, term, tag, output);
    }
    return SkipParams(params);
}

// Records no debug data, so the callback may itself use the entry points that do.
void CParser::Rewrite(const char16_t* data, uint32_t lowestTag, uint32_t highestTag, FTextRewrite callback,
                      TArray<char16_t>* output) {
    RewriteLevel(data, lowestTag, highestTag, callback, output);
}

const char16_t* TextRewriteCoded(const char16_t* string, uint32_t lowestTag, uint32_t highestTag,
                                 FTextRewrite callback) {
    ASSERT(callback);
    // At most three tags, as the replacements go to three consecutive tags from TEXT_PARAM_CODED1
    // or TEXT_PARAM_STR1 on.
    ASSERT(lowestTag <= highestTag && highestTag - lowestTag < 3);
    // A range that crossed TEXT_PARAM_STR1 would include string parameters, whose values are not
    // numbers.
    ASSERT(IsParamNumeric(lowestTag) && IsParamNumeric(highestTag) &&
           (highestTag < TEXT_PARAM_STR1) == (lowestTag < TEXT_PARAM_STR1));
    TArray<char16_t>* output = &TextBufferGet()->m_words;
    // Strings from servers are checked before they are walked.
    if (TextValidateCoded(string)) {
        CParser::Rewrite(string, lowestTag, highestTag, callback, output);
        // The callback's strings went in unchecked, so the result is checked again. The length
        // test makes sure that the first zero word is also the last word written.
        if (TextValidateCoded(output->Ptr()) && output->Ptr() + StrLen(output->Ptr()) + 1 == output->Term())
            return output->Ptr();
    }
    // For a string that fails either check the answer is a minimal one, the id 0 without
    // parameters, so callers get a coded string and not null. A partial result has to be cleared
    // away first.
    output->Clear();
    output->Add(WORD_VALUE_BASE);
    output->Add(TERM_FINAL);
    return output->Ptr();
}
