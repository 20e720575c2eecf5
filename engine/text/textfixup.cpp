/*
 * Turns a decoded string with bracketed tags into finished text for one language and gender.
 * Tokenize cuts the source into typed spans, FindDefinitions attaches a definition to the tag
 * spans, and Write walks the spans in order, copying text and letting tags add, replace or drop
 * characters. The passes share the span array borrowed from the text context and must run in that
 * order, because writing and scanning read fixupData of any tag span they meet. Tags that depend
 * on number or gender find out by scanning for marker tags to the left or right of their own
 * position.
 */
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/unicode.h"
#include "engine/text/textint.h"

namespace {

constexpr uint32_t FIXUP_SHOWN_CHARS = 15;  // of an invalid fix-up, in the log

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

// Letters, digits and code units above 0xBF build words, so U+00E9 and Hangul syllables belong to
// a word while a blank, a hyphen or U+00BF separates.
bool CFixup::IsSeparatorChar(char16_t c) {
    return !(IsDigit(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c > 0xBF);
}

CFixup::CFixup(TArray<char16_t>* dest, const char16_t* source, LanguageId language, uint32_t gender,
               TArray<FixupSpan>* spans)
    : m_dest(dest), m_source(source), m_language(language), m_gender(gender), m_spans(spans),
      m_start(dest->Count()) {}

// Appends to dest. m_start keeps the count found at construction and bounds the removals. The
// closing null goes in last, so that during Write the top of dest is the last character written,
// which some endings look at.
void CFixup::Run(TArray<char16_t>* dest, const char16_t* source, LanguageId language, uint32_t gender) {
    TextContext* context = TextContextGet();
    // The array is shared by successive runs: a run must not start inside another, and has to
    // leave the array empty for the next.
    ASSERTMSG(!context->m_spanArray.Count(), "!m_spanArray.Count()");
    CFixup fixup(dest, source, language, gender, &context->m_spanArray);
    fixup.Tokenize();
    fixup.FindDefinitions();
    fixup.Write();
    context->m_spanArray.Clear();
    dest->Add(0);
}

// ---------------------------------------------------------------------------
// Splitting into spans

void CFixup::Tokenize() {
    // A backslash sets this to 2; the next character lowers it to 1 and is plain text whatever it
    // is, and the one after finds 0 again. In \[x the bracket therefore opens no tag.
    uint32_t escape = 0;
    bool inFixup = false;
    bool inMarkup = false;
    for (uint32_t i = 0; m_source[i]; ++i) {
        char16_t c = m_source[i];
        uint32_t type = SPAN_TYPE_TEXT;
        bool opensFixup = false;
        // These two characters leave the escape count and the tag state alone. They become text,
        // which CopyText drops, but one inside a word still cuts it into two word spans.
        if (c != TERM_INTERMEDIATE && c != CONCAT_LITERAL) {
            if (escape)
                --escape;
            if (c == u'\\' && !escape) {
                escape = 2;
            } else if (escape) {
                // the escaped character
            } else if (inFixup || c == u'[') {
                type = SPAN_TYPE_FIXUP;
                opensFixup = !inFixup;
                inFixup = c != u']' || opensFixup;
            } else if (inMarkup || c == u'<') {
                type = SPAN_TYPE_MARKUP;
                inMarkup = c != u'>' || !inMarkup;
            } else if (!IsSeparatorChar(c)) {
                type = SPAN_TYPE_WORD;
            }
        }
        // Neighbours of one type share a span, except that an opening bracket starts a new one:
        // [a][b] gives two tag spans, <a><b> a single markup span.
        if (!m_spans->Count() || m_spans->Top().spanType != type || opensFixup)
            m_spans->Add({i, i, type, nullptr});
        else
            m_spans->Top().last = i;
    }
}

void CFixup::FindDefinitions() {
    // Tags do not change the position, so in sword[a][b] both tags count as after a word. Text or
    // markup in between resets it.
    uint32_t position = FIXUP_POSITION_NOT_AFTER_WORD;
    for (FixupSpan& span : *m_spans) {
        if (span.spanType == SPAN_TYPE_WORD) {
            position = FIXUP_POSITION_AFTER_WORD;
            continue;
        }
        if (span.spanType != SPAN_TYPE_FIXUP) {
            position = FIXUP_POSITION_NOT_AFTER_WORD;
            continue;
        }
        uint32_t length = span.last - span.first + 1;
        uint32_t hash = 0;
        if (length > 2) {
            // A tag that carries a text ends in a quotation mark before ']';
            // its name runs through the first quotation mark.
            const char16_t* name = m_source + span.first + 1;
            // In [ab"xyz"] the length is 9 and this starts as 7; the first quotation mark is at
            // index 2 of the name, so 3 characters, ab", are hashed and the text has no part in
            // the lookup.
            uint32_t nameLength = length - 2;
            if (nameLength > 2 && m_source[span.last - 1] == u'"')
                nameLength = (uint32_t)(StrChr(name, u'"') - name) + 1;
            hash = StrHashI(name, nameLength);
        }
        span.fixupData = TextFixupFind(hash, m_language, position);
        // The language's own definition wins and the English one is the fallback, so a tag's
        // definition may have another language than the string.
        if (!span.fixupData && m_language != LANGUAGE_ENGLISH)
            span.fixupData = TextFixupFind(hash, LANGUAGE_ENGLISH, position);
        if (!span.fixupData) {
            char16_t shown[FIXUP_SHOWN_CHARS + 1];
            StrCopy(shown, m_source + span.first, (length < FIXUP_SHOWN_CHARS ? length : FIXUP_SHOWN_CHARS) + 1);
            LogMsg(LOG_ERROR, "Invalid text fixup %S hash %u language %u position %u", shown, hash, m_language,
                   position);
            LogMsg(LOG_ERROR, "in text string \"%S\"", m_source);
            // As text, the tag is shown with its brackets, and the scans meet no tag span whose
            // fixupData is null.
            span.spanType = SPAN_TYPE_TEXT;
        }
    }
}

// ---------------------------------------------------------------------------
// Writing

void CFixup::WriteText(const char16_t* text) {
    m_dest->Append(text, StrLen(text));
}

void CFixup::WriteRange(uint32_t first, uint32_t end) {
    if (first < end)
        m_dest->Append(m_source + first, end - first);
}

// Makes room for a tag's text that replaces the word before it. It works on the output, so endings
// that earlier tags added to the word go too.
void CFixup::RemoveTrailingWord() {
    while (m_dest->Count() > m_start && IsWordChar(m_dest->Top()))
        m_dest->Pop();
}

void CFixup::CopyText(const FixupSpan& span) {
    bool escaped = false;
    for (uint32_t k = span.first; k <= span.last; ++k) {
        char16_t ch = m_source[k];
        if (ch == TERM_INTERMEDIATE || ch == CONCAT_LITERAL)
            continue;
        ASSERT(ch >= STRING_CHAR_FIRST);
        if (ch == u'\\' && !escaped) {
            escaped = true;
            continue;
        }
        escaped = false;
        m_dest->Add(ch);
    }
}

// Looks back for a NOSEP marker. Words, markup and other tags are passed over, so one marker in
// front of a long number covers all its separator tags; plain text, such as a blank, or a break
// ends its reach.
void CFixup::WriteSeparator(uint32_t i) {
    ASSERT((*m_spans)[i].fixupData->type == FIXUP_TYPE_ESCAPE);
    for (uint32_t j = i; j-- > 0;) {
        const FixupSpan& span = (*m_spans)[j];
        if (span.spanType == SPAN_TYPE_TEXT)
            break;
        if (span.spanType != SPAN_TYPE_FIXUP)
            continue;
        if (span.fixupData->type == FIXUP_TYPE_BREAK)
            break;
        if (IsMarker(j, FIXUP_HASH_NOSEP))
            return;
    }
    // Goes by the language of the string, as the tag's definition may be the English fallback.
    bool dot = m_language == LANGUAGE_FRENCH || m_language == LANGUAGE_GERMAN || m_language == LANGUAGE_ITALIAN ||
               m_language == LANGUAGE_SPANISH;
    m_dest->Add(dot ? u'.' : u',');
}

// Searches the whole string, on both sides of the asking tag, and the first override found wins. 0
// leaves the choice to m_gender.
uint32_t CFixup::GenderOverride() const {
    for (uint32_t j = 0; j < m_spans->Count(); ++j) {
        if (IsMarker(j, FIXUP_HASH_OVERRIDE_MASCULINE))
            return FIXUP_HASH_OVERRIDE_MASCULINE;
        if (IsMarker(j, FIXUP_HASH_OVERRIDE_FEMININE))
            return FIXUP_HASH_OVERRIDE_FEMININE;
    }
    return 0;
}

void CFixup::Write() {
    for (uint32_t i = 0; i < m_spans->Count(); ++i) {
        // Read at its turn and not earlier, since an article just before it may have moved its
        // start past a blank.
        const FixupSpan span = (*m_spans)[i];
        if (span.spanType != SPAN_TYPE_FIXUP) {
            CopyText(span);
            continue;
        }
        // The tags that carry a text: '[', the name through its quotation
        // mark, the text, a quotation mark, ']'.
        switch (span.fixupData->fixup) {
        case FIXUP_HASH_RBRACKET:
            m_dest->Add(u']');
            break;
        case FIXUP_HASH_LBRACKET:
            m_dest->Add(u'[');
            break;
        case FIXUP_HASH_SEP:
            WriteSeparator(i);
            break;
        case FIXUP_HASH_FEMININE_TEXT: {
            uint32_t override = GenderOverride();
            if (override == FIXUP_HASH_OVERRIDE_FEMININE || (!override && m_gender)) {
                RemoveTrailingWord();
                // The offset covers the bracket and a name of three characters, quotation mark
                // included: with first at 10 the text begins at 14. The end is exclusive and
                // leaves out the closing quotation mark. An empty text just removes the word.
                WriteRange(span.first + 4, span.last - 1);
            }
            break;
        }
        case FIXUP_HASH_PLURAL_TEXT:
        case FIXUP_HASH_PLURAL_TEXT_PL:
            if (IsPlural(i)) {
                RemoveTrailingWord();
                WriteRange(span.first + (span.fixupData->fixup == FIXUP_HASH_PLURAL_TEXT ? 2 : 5), span.last - 1);
            }
            break;
        default:
            break;
        }
        // Chosen by the definition's language, not m_language, so an English fallback tag in a
        // French string follows the English rules.
        switch (span.fixupData->language) {
        case LANGUAGE_ENGLISH:
            WriteEnglish(i);
            break;
        case LANGUAGE_KOREAN:
            WriteKorean(i);
            break;
        case LANGUAGE_FRENCH:
            WriteFrench(i);
            break;
        case LANGUAGE_GERMAN:
            WriteGerman(i);
            break;
        case LANGUAGE_ITALIAN:
            WriteItalian(i);
            break;
        case LANGUAGE_SPANISH:
            WriteSpanish(i);
            break;
        default:
            break;
        }
    }
}

void CFixup::WriteEnglish(uint32_t i) {
    switch ((*m_spans)[i].fixupData->fixup) {
    case FIXUP_HASH_AN: {
        if (ProperFollows(i) || NoArticleFollows(i)) {
            // With no article written, the blanks before and after the tag would otherwise both
            // remain.
            EatFollowingSpace(i);
            break;
        }
        // Without a following word the sound is open, hence both forms. 8 is listed with the
        // vowels because it is read "eight".
        char16_t c = CharToLower(FindNextWord(i));
        if (!c)
            WriteText(u"a(n)");
        else
            WriteText(StrChr(u"aeiou8", c) ? u"an" : u"a");
        break;
    }
    case FIXUP_HASH_THE:
        if (ProperFollows(i) || NoArticleFollows(i))
            EatFollowingSpace(i);
        else
            WriteText(u"the");
        break;
    case FIXUP_HASH_S:
        if (IsPlural(i))
            WriteText(u"s");
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Scans

bool CFixup::IsMarker(uint32_t j, uint32_t hash) const {
    // The type is compared too because one hash can serve two purposes: FIXUP_HASH_N is a neuter
    // marker in ArticleGender and a plural ending in WriteGerman.
    const FixupSpan& span = (*m_spans)[j];
    return span.spanType == SPAN_TYPE_FIXUP && span.fixupData->type == FIXUP_TYPE_MARKER &&
           span.fixupData->fixup == hash;
}

// Articles and breaks bound the phrase a marker applies to, so that the number or gender of one
// noun does not reach the article of another.
bool CFixup::EndsScan(uint32_t j) const {
    const FixupSpan& span = (*m_spans)[j];
    return span.spanType == SPAN_TYPE_FIXUP &&
           (span.fixupData->type == FIXUP_TYPE_ARTICLE || span.fixupData->type == FIXUP_TYPE_BREAK);
}

// The nearest deciding marker before the tag wins, so a singular marker placed after a plural one
// cancels it. With none in the phrase the answer is singular.
bool CFixup::IsPlural(uint32_t i) const {
    for (uint32_t j = i; j-- > 0;) {
        if (EndsScan(j) || IsMarker(j, FIXUP_HASH_SING))
            return false;
        if (IsMarker(j, FIXUP_HASH_PN) || IsMarker(j, FIXUP_HASH_PF) || IsMarker(j, FIXUP_HASH_PLUR) ||
            IsMarker(j, FIXUP_HASH_P) || IsMarker(j, FIXUP_HASH_PM))
            return true;
    }
    return false;
}

// Scans forward, as an article stands before the noun whose markers it needs.
bool CFixup::IsArticlePlural(uint32_t i) const {
    bool passedWord = false;
    for (uint32_t j = i + 1; j < m_spans->Count(); ++j) {
        const FixupSpan& span = (*m_spans)[j];
        if (span.spanType == SPAN_TYPE_WORD && !IsDigit(m_source[span.first]))
            passedWord = true;
        if (EndsScan(j) || IsMarker(j, FIXUP_HASH_SING))
            return false;
        if (IsMarker(j, FIXUP_HASH_PN) || IsMarker(j, FIXUP_HASH_PF) || IsMarker(j, FIXUP_HASH_P) ||
            IsMarker(j, FIXUP_HASH_PM))
            return true;
        // Behind the number 5 this marker still makes the article plural; behind a word such as
        // sword it is skipped and the scan goes on.
        if (IsMarker(j, FIXUP_HASH_PLUR) && !passedWord)
            return true;
    }
    return false;
}

// The first gender marker decides. NOUN_N is also the answer when there is none, which French
// shows as both forms, le(la).
uint32_t CFixup::ArticleGender(uint32_t i) const {
    for (uint32_t j = i + 1; j < m_spans->Count(); ++j) {
        if (EndsScan(j))
            break;
        if (IsMarker(j, FIXUP_HASH_F) || IsMarker(j, FIXUP_HASH_PF))
            return NOUN_F;
        if (IsMarker(j, FIXUP_HASH_M) || IsMarker(j, FIXUP_HASH_PM))
            return NOUN_M;
        if (IsMarker(j, FIXUP_HASH_N) || IsMarker(j, FIXUP_HASH_PN))
            return NOUN_N;
    }
    return NOUN_N;
}

uint32_t CFixup::ArticleNounCode(uint32_t i) const {
    // The index found here becomes the noun code, so the order must match the NOUN_ values.
    static const uint32_t s_codes[] = {FIXUP_HASH_M, FIXUP_HASH_F, FIXUP_HASH_N,
                                       FIXUP_HASH_PM, FIXUP_HASH_PF, FIXUP_HASH_PN};
    uint32_t code = NOUN_N;
    bool found = false;
    bool plural = false;
    bool passedWord = false;
    for (uint32_t j = i + 1; j < m_spans->Count() && !EndsScan(j); ++j) {
        const FixupSpan& span = (*m_spans)[j];
        if (span.spanType == SPAN_TYPE_WORD && !IsDigit(m_source[span.first]))
            passedWord = true;
        for (uint32_t n = 0; n < 6 && !found; ++n) {
            if (IsMarker(j, s_codes[n])) {
                code = n;
                found = true;
            }
        }
        if (IsMarker(j, FIXUP_HASH_P) || (IsMarker(j, FIXUP_HASH_PLUR) && !passedWord))
            plural = true;
        if (IsMarker(j, FIXUP_HASH_SING))
            plural = false;
    }
    // Shifts a singular code to the plural of the same gender: a feminine marker with a plural one
    // turns 1 into 4, the place of PF in the table. A code that is already plural stays, as a
    // second shift would leave the range.
    if (plural && code <= NOUN_N)
        code += NOUN_PM - NOUN_M;
    return code;
}

bool CFixup::MarkerFollows(uint32_t i, uint32_t hash) const {
    for (uint32_t j = i + 1; j < m_spans->Count(); ++j) {
        if (EndsScan(j))
            return false;
        if (IsMarker(j, hash))
            return true;
    }
    return false;
}

// Moves the start of the next span, which is still to be written, instead of touching the output.
// At most one blank goes, and only when text directly follows the tag.
void CFixup::EatFollowingSpace(uint32_t i) {
    if (i + 1 >= m_spans->Count())
        return;
    FixupSpan& next = (*m_spans)[i + 1];
    if (next.spanType == SPAN_TYPE_TEXT && next.first <= next.last && m_source[next.first] == u' ')
        ++next.first;
}

// Passes over text, tags and even breaks, unlike the marker scans. second becomes 0 when the word
// has one character or there is no word.
char16_t CFixup::FindNextWord(uint32_t i, char16_t* second) const {
    for (uint32_t j = i + 1; j < m_spans->Count(); ++j) {
        const FixupSpan& span = (*m_spans)[j];
        if (span.spanType != SPAN_TYPE_WORD)
            continue;
        if (second)
            *second = span.first < span.last ? m_source[span.first + 1] : 0;
        return m_source[span.first];
    }
    if (second)
        *second = 0;
    return 0;
}

// Reads the source, not the output, so changes that tags made to the word are not seen here.
char16_t CFixup::PrevWordLastChar(uint32_t i) const {
    for (uint32_t j = i; j-- > 0;) {
        const FixupSpan& span = (*m_spans)[j];
        if (span.spanType == SPAN_TYPE_WORD)
            return m_source[span.last];
    }
    return 0;
}
