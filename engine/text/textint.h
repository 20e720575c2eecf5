// The text module's own types: the per-context state, the coded-string
// encoder and parser, the string cache, the decoder and the fix-up pass.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "engine/text/textapi.h"
#include "engine/text/textfixuprule.h"

struct TextContext;
struct TextDecodeRequest;

// Nesting deeper than this is refused by the checks: the walkers recurse
// once per nested string, and strings from servers must not run the stack
// out.
constexpr uint32_t TEXT_NESTING_MAX = 64;
// Free temporary buffers kept after a release.
constexpr uint32_t TEXT_FREE_BUFFERS_MAX = 16;
// Strings without a text are logged once each, up to this many (ids may
// come from servers).
constexpr uint32_t TEXT_MISSING_LOGGED_MAX = 1024;

// ---------------------------------------------------------------------------
// Temporary buffers

struct TextBuffer {
    TArray<char16_t> m_words{128};
    TLink m_link;
};

// A buffer from the calling context's pool, in use until TextBuffersRelease.
TextBuffer* TextBufferGet();

// ---------------------------------------------------------------------------
// Building

class CEncoder {
public:
    explicit CEncoder(TArray<char16_t>* buffer) : m_buffer(buffer) {}
    void EncodeString(uint32_t id, va_list* params);
    void EncodeConcat(const char16_t* codedString);
    void EncodeTemplate(const char16_t* prefix, va_list* params);
    void EncodeNumber(uint64_t value);
    void Finish();

private:
    void BeginSegment();
    void EncodeParams(va_list* params);

    TArray<char16_t>* m_buffer;
};

// ---------------------------------------------------------------------------
// Parsing. Every function takes the words [data, term), term one past the
// string's TERM_FINAL. All but Validate expect a string that has passed it.

class CParser {
public:
    // The position after the string's terminator (term for a valid string);
    // strict: a fault is fatal after the debug dump; else null at the first.
    static const char16_t* Validate(const char16_t* data, const char16_t* term, bool strict);
    // Appends the ids of the segments whose nested parameters hold no coded
    // segment, once per occurrence, in document order.
    static void CollectIds(const char16_t* data, const char16_t* term, TArray<uint32_t>* ids);
    // The key of the last segment with the id (0 when it carries none).
    static uint64_t FindKey(const char16_t* data, const char16_t* term, uint32_t id);
    // One pass of the decoder: every ready segment of the id becomes a
    // literal segment of the filled-in template; ids of the segments that
    // became ready are appended to nextIds.
    static const char16_t* Substitute(const char16_t* data, const char16_t* term, uint32_t id,
                                      const char16_t* templateText, TArray<char16_t>* output,
                                      TArray<uint32_t>* nextIds);
    // Writes the template with the segment's parameters (starting at
    // params); returns the position of the word that ends the segment.
    static const char16_t* FormatTemplate(const char16_t* params, const char16_t* term,
                                          const char16_t* templateText, TArray<char16_t>* output);
    static void Rewrite(const char16_t* data, uint32_t lowestTag, uint32_t highestTag, FTextRewrite callback,
                        TArray<char16_t>* output);
    static uint32_t ParseNumber(const char16_t** data);
    static uint64_t ParseKey(const char16_t** data);
    static void DumpDebugData();

private:
    static void SetDebugData(const char16_t* data, const char16_t* term);
    static void ClearDebugData();
};

// Logs words as "%04x " groups, eight to a line.
void TextLogWords(const char16_t* words, uint32_t count);

// ---------------------------------------------------------------------------
// String files

constexpr uint32_t STRING_HEADER_BYTES = 6;  // u16 bytes, u16 base, u8 bits, u8 reserved
constexpr uint32_t STRING_BITS_MAX = 16;

// Walks `count` records from the start of a string file's content, calling
// store(n, record) for each valid one; answers how many were valid before
// the first invalid record (count when all are).
template <class Store>
uint32_t TextStringFileWalk(const void* data, uint32_t bytes, uint32_t count, Store store) {
    ByteReader reader(data, bytes);
    for (uint32_t n = 0; n < count; ++n) {
        const uint8_t* record = reader.Take(STRING_HEADER_BYTES);
        if (!record)
            return n;
        uint32_t size = ByteLoadU16(record);
        uint32_t bits = record[4];
        if (size < STRING_HEADER_BYTES || bits < 1 || bits > STRING_BITS_MAX ||
            !reader.Skip(size - STRING_HEADER_BYTES))
            return n;
        store(n, record);
    }
    return count;
}

// The text of a record that passed the walk, deciphered with the key when it
// is not 0; valid until the next record is decoded.
const char16_t* TextDecodeRecord(const uint8_t* record, uint64_t key);

struct TextCacheString {
    uint32_t m_index = 0;
    LanguageId m_language = 0;
    TArray<TextDecodeRequest*> m_pendingArray{64};
    uint8_t* m_data = nullptr;  // the whole record, header included
    uint32_t m_lastUse = 0;
    uint32_t m_notifying = 0;  // requests are being told: not to be dropped
    THashLink m_hashLink;
    TLink m_readyLink;

    void NotifyPending();
};

struct TextCacheFile {
    bool m_downloadRequested = false;
    uint32_t m_elapsed = 0;
    char16_t* m_name = nullptr;
    HFile m_file = nullptr;
    LanguageId m_language = 0;
    uint32_t m_first = 0;
    uint32_t m_end = 0;
    TLink m_pendingLink;
};

class TextCache {
public:
    FTextDownload m_downloadFunc = nullptr;
    TListDeclare<TextCacheString, &TextCacheString::m_readyLink> m_readyList;
    // Keyed by string index; the list of all strings runs from least to most
    // recently used.
    THashTableDeclare<TextCacheString, &TextCacheString::m_hashLink> m_table;
    struct FileArray {
        TextCacheFile* m_data = nullptr;
        uint32_t m_count = 0;
        uint32_t Count() const { return m_count; }
    } m_fileArray[LANGUAGES];
    TListDeclare<TextCacheFile, &TextCacheFile::m_pendingLink> m_pendingList;
    uint32_t m_stringsPerFile = 0;
    uint32_t m_elapsed = 0;  // the sum of all updates, in ms

    TextCache() = default;
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    void SetLanguageFiles(LanguageId language, uint32_t count, const char16_t* const names[]);
    // Whether a file of the language holds the index.
    bool HoldsIndex(LanguageId language, uint32_t index) const;
    void RequestString(LanguageId language, uint32_t index, TextDecodeRequest* request);
    void Update(uint32_t ms);
    TextCacheString* Find(LanguageId language, uint32_t index) const;
    // Forgets the waiting requests without telling them (the context ends).
    void DropPending();

private:
    void Sweep();
    void PollFile(TextCacheFile* file, uint32_t ms);
    void StoreString(LanguageId language, uint32_t index, const uint8_t* record);
    void FailPending(TextCacheString* string);
    TextCacheString* CreateString(LanguageId language, uint32_t index);
    void Touch(TextCacheString* string);
    void DestroyString(TextCacheString* string);
};

// ---------------------------------------------------------------------------
// Decoding

struct TextDecodeRequest {
    FTextDecodeResult m_resultFunc = nullptr;
    void* m_param = nullptr;
    uint32_t m_current = 0;
    TArray<char16_t> m_buffer[2] = {TArray<char16_t>(128), TArray<char16_t>(128)};
    LanguageId m_language = 0;
    uint32_t m_gender = 0;
    uint32_t m_pendingCount = 0;
    bool m_failed = false;  // ends with an empty text
    THashLink m_hashLink;
    TLink m_listLink;

    void Start(const char16_t* codedString, const char16_t* term);
    // A string arrived; null data: its file proved invalid before it.
    void OnString(uint32_t index, const uint8_t* data);
    void OnPendingDone();

private:
    const char16_t* DecodeTemplate(uint32_t index, const uint8_t* data);
    void RequestCollected();
};

class TextDecoder {
public:
    TListDeclare<TextDecodeRequest, &TextDecodeRequest::m_listLink> m_active;
    TListDeclare<TextDecodeRequest, &TextDecodeRequest::m_listLink> m_reusable;
    THashTableDeclare<TextDecodeRequest, &TextDecodeRequest::m_hashLink> m_table;

    TextDecoder() = default;
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    TextDecodeRequest* NewRequest(FTextDecodeResult resultFunc, void* param);
    void Release(TextDecodeRequest* request);
    static uint32_t Hash(FTextDecodeResult resultFunc, void* param);
};

// Logs "Invalid string:" and the characters of a text that may not be shown.
void TextLogInvalid(const char16_t* text);

// ---------------------------------------------------------------------------
// Fix-ups

enum SpanType : uint32_t {
    SPAN_TYPE_FIXUP = 0,
    SPAN_TYPE_MARKUP = 1,
    SPAN_TYPE_WORD = 2,
    SPAN_TYPE_TEXT = 3,
};

struct FixupSpan {
    uint32_t first;  // indexes into the source, both inclusive
    uint32_t last;
    uint32_t spanType;
    const FixupData* fixupData;
};

// Noun codes of the article rules.
enum NounCode : uint32_t { NOUN_M, NOUN_F, NOUN_N, NOUN_PM, NOUN_PF, NOUN_PN };

class CFixup {
public:
    // Appends the fixed-up text of the zero-terminated source and a 0.
    static void Run(TArray<char16_t>* dest, const char16_t* source, LanguageId language, uint32_t gender);

    static bool IsSeparatorChar(char16_t c);
    static bool IsWordChar(char16_t c) { return !IsSeparatorChar(c); }
    static bool IsVowel(char16_t c);
    // 0 final consonant, 1 none, 3 undecided.
    static uint32_t KoreanFinalClass(char16_t c);
    // The first two characters of the next word (0 where there is none).
    static uint32_t ItalianSoundClass(char16_t c1, char16_t c2);

private:
    CFixup(TArray<char16_t>* dest, const char16_t* source, LanguageId language, uint32_t gender,
           TArray<FixupSpan>* spans);
    void Tokenize();
    void FindDefinitions();
    void Write();
    void CopyText(const FixupSpan& span);
    void WriteText(const char16_t* text);
    void WriteRange(uint32_t first, uint32_t end);
    void RemoveTrailingWord();
    void WriteSeparator(uint32_t i);
    uint32_t GenderOverride() const;

    // The scans, from span i.
    bool IsMarker(uint32_t j, uint32_t hash) const;
    bool EndsScan(uint32_t j) const;
    bool IsPlural(uint32_t i) const;
    bool IsArticlePlural(uint32_t i) const;
    uint32_t ArticleGender(uint32_t i) const;  // NOUN_M, NOUN_F or NOUN_N
    uint32_t ArticleNounCode(uint32_t i) const;
    bool MarkerFollows(uint32_t i, uint32_t hash) const;
    bool ProperFollows(uint32_t i) const { return MarkerFollows(i, FIXUP_HASH_PROPER); }
    bool NoArticleFollows(uint32_t i) const { return MarkerFollows(i, FIXUP_HASH_U); }
    void EatFollowingSpace(uint32_t i);
    void DropArticle(uint32_t i) { EatFollowingSpace(i); }
    char16_t FindNextWord(uint32_t i, char16_t* second = nullptr) const;
    char16_t PrevWordLastChar(uint32_t i) const;

    // The rules by the language of the definition found.
    void WriteEnglish(uint32_t i);
    void WriteKorean(uint32_t i);
    void WriteFrench(uint32_t i);
    void WriteGerman(uint32_t i);
    void WriteItalian(uint32_t i);
    void WriteSpanish(uint32_t i);
    void WriteFrenchDefinite(uint32_t i);
    void WriteGermanDefinite(uint32_t i, uint32_t row);
    void WriteItalianArticle(uint32_t i, bool definite);
    void WriteSpanishDefinite(uint32_t i);

    TArray<char16_t>* m_dest;
    const char16_t* m_source;
    LanguageId m_language;
    uint32_t m_gender;
    TArray<FixupSpan>* m_spans;
    uint32_t m_start;  // what was in the destination before this run
};

// ---------------------------------------------------------------------------
// The context (property slot 6)

struct TextContext {
    // Temporary buffers.
    TListDeclare<TextBuffer, &TextBuffer::m_link> m_buffersInUse;
    TListDeclare<TextBuffer, &TextBuffer::m_link> m_buffersFree;
    uint32_t m_bufferCount = 0;
    uint32_t m_freeCount = 0;
    uint32_t strCount = 0;
    const uint32_t* securityTable = nullptr;

    // The parser's debug data: the range being parsed and, during a
    // substitution, the string's id and template.
    const char16_t* parserDebugDataStart = nullptr;
    const char16_t* parserDebugDataTerm = nullptr;
    uint32_t parserSubstituteId = 0;
    const char16_t* parserSubstituteText = nullptr;
    TArray<uint32_t> decodeIdArray{64};

    TextCache cache;
    TArray<uint8_t> recordBytes{256};
    TArray<char16_t> decodedChars{128};
    TextDecoder decoder;
    LanguageId language = LANGUAGE_ENGLISH;
    uint32_t gender = 0;

    TArray<FixupSpan> m_spanArray{16};

    // Strings already logged as having no text (language << 24 | index),
    // each logged once; at most TEXT_MISSING_LOGGED_MAX of them.
    TArray<uint32_t> missingLogged{16};

    TextContext();
    ~TextContext();
    TextContext(const TextContext&) = delete;
    TextContext& operator=(const TextContext&) = delete;
};

// The calling thread's text context.
TextContext* TextContextGet();

// Whether the id's string is enciphered: such strings come only from
// servers, each with its key.
inline bool TextIsSecured(const TextContext* context, uint32_t id) {
    return context->securityTable && id < context->strCount && ((context->securityTable[id / 32] >> (id % 32)) & 1);
}
