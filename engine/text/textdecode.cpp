#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/text/textint.h"

namespace {

// Characters below this may not be shown, line feed apart.
constexpr char16_t TEXT_CHAR_SHOWN_FIRST = 32;

bool HasCharBelow(const char16_t* text, char16_t first, char16_t allowed) {
    for (; *text; ++text) {
        if (*text < first && *text != allowed)
            return true;
    }
    return false;
}

// A string that shows nothing where a text was asked for: its file did not
// hold it, or its record is empty. Logged once per string, so that a screen
// left blank names the ids it lacks.
void TextLogMissing(TextContext* context, LanguageId language, uint32_t index) {
    uint32_t key = (uint32_t)language << 24 | (index & 0xFFFFFF);
    TArray<uint32_t>& logged = context->missingLogged;
    for (uint32_t n = 0; n < logged.Count(); ++n) {
        if (logged[n] == key)
            return;
    }
    if (logged.Count() >= TEXT_MISSING_LOGGED_MAX)
        return;
    logged.Add(key);
    LogMsg(LOG_WARNING, "Text: string %u of language %u has no text", index, language);
}

}  // namespace

void TextLogInvalid(const char16_t* text) {
    LogMsg(LOG_ERROR, "Invalid string:");
    TextLogWords(text, StrLen(text));
}

// ---------------------------------------------------------------------------
// Requests

void TextDecodeRequest::Start(const char16_t* codedString, const char16_t* term) {
    TextContext* context = TextContextGet();
    ASSERTMSG(!m_pendingCount, "!m_pendingCount");
    m_current = 0;
    m_buffer[0].Assign(codedString, (uint32_t)(term - codedString));
    ASSERTMSG(CParser::Validate(m_buffer[0].Ptr(), m_buffer[0].Term(), true) == m_buffer[0].Term(),
              "CParser::Validate(m_buffer[0].Ptr(), m_buffer[0].Term(), true ) == m_buffer[0].Term()");
    m_language = context->language;
    m_gender = context->gender;
    m_failed = false;

    m_pendingCount = 1;
    ASSERTMSG(!context->decodeIdArray.Count(), "!context->decodeIdArray.Count()");
    CParser::CollectIds(m_buffer[0].Ptr(), m_buffer[0].Term(), &context->decodeIdArray);
    ASSERTMSG(context->decodeIdArray.Count(), "context->decodeIdArray.Count()");
    RequestCollected();
    context->cache.Update(0);
    OnPendingDone();
}

// Asks the cache for the strings just collected. An id that no file of the
// language holds (ids may come from servers) ends the request.
void TextDecodeRequest::RequestCollected() {
    TextContext* context = TextContextGet();
    TArray<uint32_t>& ids = context->decodeIdArray;
    for (uint32_t n = 0; n < ids.Count() && !m_failed; ++n) {
        if (!context->cache.HoldsIndex(m_language, ids[n])) {
            LogMsg(LOG_ERROR, "Text: no string file holds string %u of language %u", ids[n], m_language);
            m_failed = true;
            break;
        }
        ++m_pendingCount;
        context->cache.RequestString(m_language, ids[n], this);
    }
    ids.Clear();
}

// The template of a string that arrived; null when it cannot be used.
const char16_t* TextDecodeRequest::DecodeTemplate(uint32_t index, const uint8_t* data) {
    TextContext* context = TextContextGet();
    TArray<char16_t>& source = m_buffer[m_current];
    ASSERTMSG(CParser::Validate(source.Ptr(), source.Term(), true) == source.Term(),
              "CParser::Validate(sourceBuffer.Ptr(), sourceBuffer.Term(), true ) == sourceBuffer.Term()");
    uint64_t key = CParser::FindKey(source.Ptr(), source.Term(), index);
    // With the table of secured ids known, a missing key, or a key for a
    // string that is not enciphered, can only give garbage.
    if (context->securityTable && TextIsSecured(context, index) != (key != 0)) {
        LogMsg(LOG_ERROR, key ? "Text: string %u of language %u takes no key" : "Text: string %u of language %u needs a key",
               index, m_language);
        return nullptr;
    }
    const char16_t* text = TextDecodeRecord(data, key);
    // Below STRING_CHAR_FIRST a template would break the string's structure:
    // such a file (or a wrong key) yields no text.
    if (HasCharBelow(text, STRING_CHAR_FIRST, STRING_CHAR_FIRST)) {
        TextLogInvalid(text);
        return nullptr;
    }
    return text;
}

void TextDecodeRequest::OnString(uint32_t index, const uint8_t* data) {
    const char16_t* text = data && !m_failed ? DecodeTemplate(index, data) : nullptr;
    if (!m_failed && (!data || (text && !*text)))
        TextLogMissing(TextContextGet(), m_language, index);
    if (!text) {
        m_failed = true;
    } else {
        TextContext* context = TextContextGet();
        TArray<char16_t>& source = m_buffer[m_current];
        m_current ^= 1;
        TArray<char16_t>& dest = m_buffer[m_current];
        dest.Clear();
        ASSERTMSG(!context->decodeIdArray.Count(), "!context->decodeIdArray.Count()");
        CParser::Substitute(source.Ptr(), source.Term(), index, text, &dest, &context->decodeIdArray);
        ASSERTMSG(CParser::Validate(dest.Ptr(), dest.Term(), true) == dest.Term(),
                  "CParser::Validate(destBuffer.Ptr(), destBuffer.Term(), true ) == destBuffer.Term()");
        RequestCollected();
    }
    OnPendingDone();
}

void TextDecodeRequest::OnPendingDone() {
    ASSERTMSG(m_pendingCount, "m_pendingCount");
    if (--m_pendingCount)
        return;
    TextContext* context = TextContextGet();
    const char16_t* text = u"";
    if (m_resultFunc && !m_failed) {
        TArray<char16_t>& source = m_buffer[m_current];
        m_current ^= 1;
        TArray<char16_t>* dest = &m_buffer[m_current];
        dest->Clear();
        CFixup::Run(dest, source.Ptr(), m_language, m_gender);
        ASSERTMSG(dest->Count(), "dest->Count()");
        ASSERTMSG(!dest->Top(), "!*dest->Top()");
        text = dest->Ptr();
        if (HasCharBelow(text, TEXT_CHAR_SHOWN_FIRST, u'\n')) {
            TextLogInvalid(text);
            text = u"";
        }
    }
    // Out of the table before the call: the result function may cancel or
    // start requests, but not this one, whose text it is reading.
    FTextDecodeResult resultFunc = m_resultFunc;
    void* param = m_param;
    if (m_hashLink.IsLinked())
        context->decoder.m_table.Remove(this);
    m_resultFunc = nullptr;
    m_param = nullptr;
    if (resultFunc)
        resultFunc(param, text);
    context->decoder.Release(this);
}

// ---------------------------------------------------------------------------
// The decoder

TextDecoder::~TextDecoder() {
    uint32_t waiting = 0;
    while (TextDecodeRequest* request = m_active.Head()) {
        ++waiting;
        delete request;
    }
    while (TextDecodeRequest* request = m_reusable.Head())
        delete request;
    // Requests whose strings never arrived end with the context, uncalled.
    if (waiting)
        LogMsg(LOG_WARNING, "Text: %u decode requests still waiting", waiting);
}

uint32_t TextDecoder::Hash(FTextDecodeResult resultFunc, void* param) {
    uintptr_t value = (uintptr_t)resultFunc ^ (uintptr_t)param;
    return (uint32_t)value ^ (uint32_t)((uint64_t)value >> 32);
}

TextDecodeRequest* TextDecoder::NewRequest(FTextDecodeResult resultFunc, void* param) {
    TextDecodeRequest* request = m_reusable.Head();
    if (!request)
        request = new TextDecodeRequest;
    m_active.LinkTail(request);
    request->m_resultFunc = resultFunc;
    request->m_param = param;
    m_table.Add(request, Hash(resultFunc, param));
    return request;
}

void TextDecoder::Release(TextDecodeRequest* request) {
    if (request->m_hashLink.IsLinked())
        m_table.Remove(request);
    m_reusable.LinkTail(request);
}

// ---------------------------------------------------------------------------

void TextDecode(const char16_t* codedString, FTextDecodeResult resultFunc, void* param) {
    ASSERT(codedString);
    ASSERT(resultFunc);
    if (!codedString || !resultFunc)
        return;
    ASSERTMSG((codedString[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE,
              "(codedString[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
    const char16_t* codedStringTerm = codedString + StrLen(codedString) + 1;
    ASSERTMSG(CParser::Validate(codedString, codedStringTerm, true) == codedStringTerm,
              "CParser::Validate(codedString, codedStringTerm, true ) == codedStringTerm");
    TextContext* context = TextContextGet();
    context->decoder.NewRequest(resultFunc, param)->Start(codedString, codedStringTerm);
}

void TextDecodeCancel(FTextDecodeResult resultFunc, void* param) {
    TextDecoder& decoder = TextContextGet()->decoder;
    uint32_t hash = TextDecoder::Hash(resultFunc, param);
    while (TextDecodeRequest* request = decoder.m_table.Find(hash, [&](const TextDecodeRequest* candidate) {
               return candidate->m_resultFunc == resultFunc && candidate->m_param == param;
           })) {
        decoder.m_table.Remove(request);
        ASSERTMSG(!request->m_hashLink.IsLinked(), "!m_hashLink.IsLinked()");
        request->m_resultFunc = nullptr;
        request->m_param = nullptr;
        if (!request->m_pendingCount)
            decoder.Release(request);
    }
}
