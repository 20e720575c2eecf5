/*
 * Holds settings as sections of keys with value lists, and turns them into text and back. Callers
 * pass handles; ProfileLookup resolves one and first has any queued files parsed, so getters,
 * setters, enumerators and the writer work on the merged contents. The parser runs a state machine
 * over the characters and adds to the same section and key objects that the setters use, so a
 * later text overrides single values and removes nothing. The writer quotes what the parser would
 * otherwise read differently, which ties the two together: a change to one side's syntax needs the
 * matching change on the other.
 */
#include "base/services/profile.h"

#include <cstring>

#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/strconv.h"
#include "base/services/profileint.h"

namespace {

constexpr char16_t BYTE_ORDER_MARK = 0xFEFF;

bool IsBlank(char16_t ch) {
    return ch == ' ' || ch == '\t';
}

bool IsLineEnd(char16_t ch) {
    return ch == '\r' || ch == '\n';
}

bool IsWhite(char16_t ch) {
    return IsBlank(ch) || IsLineEnd(ch);
}

// The characters that may follow a converted number.
bool IsTrailingSpace(char16_t ch) {
    // The range 9 to 13 takes in vertical tab and form feed as well, which IsWhite does not count
    // as white space.
    return ch == ' ' || (ch >= 9 && ch <= 13);
}

}  // namespace

ProfKey::~ProfKey() {
    for (char16_t* value : m_values)
        MemFree(value);
    MemFree(m_name);
}

// Stores a private, zero-terminated copy. The source needs no terminator of its own, which lets
// the parser pass its buffer with a count. An index of 0xFFFFFFFF is excluded because index + 1
// would wrap to 0.
void ProfKey::SetValue(unsigned index, const char16_t* value, size_t chars) {
    ASSERT(index < 0xFFFFFFFF);
    if (index >= m_values.Count()) {
        uint32_t old = m_values.Count();
        m_values.SetCount(index + 1);
        // Setting index 3 on a key with one value leaves 1 and 2 null, which readers take as
        // missing.
        for (uint32_t i = old; i <= index; ++i)
            m_values[i] = nullptr;
    }
    char16_t* copy = (char16_t*)MEMALLOC((chars + 1) * sizeof(char16_t), 0);
    memcpy(copy, value, chars * sizeof(char16_t));
    copy[chars] = 0;
    // Freed only after the copy is made, so the new value may point into the string it replaces.
    MemFree(m_values[index]);
    m_values[index] = copy;
}

ProfSection::~ProfSection() {
    // Each key is unlinked before it is deleted, so that the table never points at freed memory
    // and Head moves on to the next one.
    while (ProfKey* key = m_keys.Head()) {
        m_keys.Remove(key);
        delete key;
    }
    MemFree(m_name);
}

ProfKey* ProfSection::FindKey(const char16_t* name) const {
    return HashFindStrI(&m_keys, name);
}

ProfKey* ProfSection::AddKey(const char16_t* name) {
    // A name that differs only in the case of its letters finds the existing key, so the spelling
    // used first is the one that is kept and saved.
    if (ProfKey* key = FindKey(name))
        return key;
    ProfKey* key = new ProfKey;
    key->m_name = StrDup(name);
    // The hash must fold case just as the lookup in FindKey does, or the key would be filed where
    // it cannot be found.
    m_keys.Add(key, StrHashI(name));
    return key;
}

CProfile::~CProfile() {
    // Deleting a section deletes its keys and their values too, so name and value pointers handed
    // out earlier end with the profile.
    DropPendingFiles();
    while (ProfSection* section = m_sections.Head()) {
        m_sections.Remove(section);
        delete section;
    }
}

ProfSection* CProfile::FindSection(const char16_t* name) const {
    return HashFindStrI(&m_sections, name);
}

ProfSection* CProfile::AddSection(const char16_t* name) {
    if (ProfSection* section = FindSection(name))
        return section;
    ProfSection* section = new ProfSection;
    section->m_name = StrDup(name);
    m_sections.Add(section, StrHashI(name));
    return section;
}

ProfKey* CProfile::FindKey(const char16_t* sectionStr, const char16_t* keyStr) const {
    ProfSection* section = FindSection(sectionStr);
    return section ? section->FindKey(keyStr) : nullptr;
}

// ---------------------------------------------------------------------------
// Handles

namespace {

// The reference taken here keeps the sections alive even when the profile's own handle is closed
// before the enumerator's.
class CProfSectionEnum : public HandleObject {
public:
    CProfile* m_profile;
    ProfSection* m_next;

    CProfSectionEnum(CProfile* profile, ProfSection* first) : m_profile(profile), m_next(first) {
        m_profile->AddRef();
    }
    ~CProfSectionEnum() override { m_profile->Release(); }
};

class CProfKeyEnum : public HandleObject {
public:
    CProfile* m_profile;
    ProfSection* m_section;
    ProfKey* m_next;

    // An unknown section gives a null m_next, so ProfileKeyEnumNext returns before it would use
    // the null m_section.
    CProfKeyEnum(CProfile* profile, ProfSection* section)
        : m_profile(profile), m_section(section), m_next(section ? section->m_keys.Head() : nullptr) {
        m_profile->AddRef();
    }
    ~CProfKeyEnum() override { m_profile->Release(); }
};

// Every profile handle type shares access key 0, so the object's class is
// what tells a profile from an enumerator.
template <class T>
T* LookupAs(const void* handle) {
    HandleObject* object = HandleLookup(handle, 0);
    // A failed lookup and an object of another class both come out as null; the assertion fires
    // only for the second.
    T* typed = dynamic_cast<T*>(object);
    ASSERTMSG(typed || !object, "handle of another type");
    return typed;
}

}  // namespace

// Leaves queued files unparsed; use ProfileLookup where the contents matter.
CProfile* ProfileFromHandle(HProfile profile) {
    CProfile* object = LookupAs<CProfile>(profile);
    ASSERT(object);
    return object;
}

// Setters need the parsing as much as getters do: if a queued file were parsed after a value was
// set, it would overwrite the newer value.
CProfile* ProfileLookup(HProfile profile) {
    CProfile* object = ProfileFromHandle(profile);
    if (object)
        object->ParsePendingFiles();
    return object;
}

HProfile ProfileCreate() {
    return (HProfile)HandleCreate(new CProfile, "HProfile", 0, nullptr, nullptr);
}

HProfSectionEnum ProfileSectionEnumCreate(HProfile profile) {
    CProfile* object = ProfileLookup(profile);
    if (!object)
        return nullptr;
    auto* sectionEnum = new CProfSectionEnum(object, object->m_sections.Head());
    return (HProfSectionEnum)HandleCreate(sectionEnum, "HProfSectionEnum", 0, nullptr, nullptr);
}

const char16_t* ProfileSectionEnumNext(HProfSectionEnum sectionEnum) {
    auto* object = LookupAs<CProfSectionEnum>(sectionEnum);
    ASSERT(object);
    if (!object || !object->m_next)
        return nullptr;
    ProfSection* section = object->m_next;
    // The successor is fetched before the name is returned. Once the last name has been given out
    // m_next is null and stays so, and sections added after that are not seen by this enumerator.
    object->m_next = object->m_profile->m_sections.Next(section);
    return section->m_name;
}

HProfKeyEnum ProfileKeyEnumCreate(HProfile profile, const char16_t* sectionStr) {
    ASSERT(sectionStr);
    CProfile* object = ProfileLookup(profile);
    if (!object || !sectionStr)
        return nullptr;
    auto* keyEnum = new CProfKeyEnum(object, object->FindSection(sectionStr));
    return (HProfKeyEnum)HandleCreate(keyEnum, "HProfKeyEnum", 0, nullptr, nullptr);
}

const char16_t* ProfileKeyEnumNext(HProfKeyEnum keyEnum) {
    auto* object = LookupAs<CProfKeyEnum>(keyEnum);
    ASSERT(object);
    if (!object || !object->m_next)
        return nullptr;
    ProfKey* key = object->m_next;
    object->m_next = object->m_section->m_keys.Next(key);
    return key->m_name;
}

// ---------------------------------------------------------------------------
// Values

namespace {

// Null stands for a missing profile, section, key or index and for a gap in the list. Otherwise
// the pointer is the key's own string, which a later SetValue at the same index frees.
const char16_t* FindValue(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, unsigned index) {
    ASSERT(sectionStr);
    ASSERT(keyStr);
    CProfile* object = ProfileLookup(profile);
    if (!object || !sectionStr || !keyStr)
        return nullptr;
    ProfKey* key = object->FindKey(sectionStr, keyStr);
    if (!key || index >= key->m_values.Count())
        return nullptr;
    return key->m_values[index];
}

// False when the value is missing (the caller keeps its default quietly) or
// is not a number (logged); text after the number is logged but the number
// stands.
template <class T, class Convert>
bool ReadNumber(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, unsigned index,
                const char16_t* kind, Convert convert, T* result) {
    const char16_t* value = FindValue(profile, sectionStr, keyStr, index);
    if (!value)
        return false;
    // Starting end at the value lets an end that has not moved mean that no number was found. The
    // result is written only on success, so the caller's default survives a failure.
    const char16_t* end = value;
    T number = convert(value, &end);
    if (end == value) {
        LogMsgW(LOG_ERROR, u"The profile string [%s]:%s:'%s' is not a valid %s.", sectionStr, keyStr, value, kind);
        return false;
    }
    // For "12 px" the conversion stops at the blank, the loop skips it, and the "p" brings the
    // warning while 12 is still returned; "12 " passes quietly.
    while (IsTrailingSpace(*end))
        ++end;
    if (*end)
        LogMsgW(LOG_WARNING, u"The profile string [%s]:%s:'%s' contains trailing non-whitespace characters.",
                sectionStr, keyStr, value);
    *result = number;
    return true;
}

}  // namespace

const char16_t* ProfileGetString(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr,
                                 const char16_t* defaultStr, unsigned index) {
    const char16_t* value = FindValue(profile, sectionStr, keyStr, index);
    // A stored empty string counts as missing here, so an empty value cannot be used to override a
    // default that is not empty.
    return value && *value ? value : defaultStr;
}

int32_t ProfileGetInt(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, int32_t defaultValue,
                      unsigned index) {
    int32_t result = defaultValue;
    // Base 0 lets the prefix decide: "10" gives 10, "0x10" gives 16 and "010" gives 8.
    ReadNumber(
        profile, sectionStr, keyStr, index, u"integer",
        [](const char16_t* text, const char16_t** end) { return StrToInt(text, end, 0); }, &result);
    return result;
}

uint32_t ProfileGetUnsigned(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr,
                            uint32_t defaultValue, unsigned index) {
    uint32_t result = defaultValue;
    ReadNumber(
        profile, sectionStr, keyStr, index, u"unsigned integer",
        [](const char16_t* text, const char16_t** end) { return StrToUnsigned(text, end, 0); }, &result);
    return result;
}

float ProfileGetFloat(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, float defaultValue,
                      unsigned index) {
    float result = defaultValue;
    ReadNumber(
        profile, sectionStr, keyStr, index, u"float",
        [](const char16_t* text, const char16_t** end) { return StrToFloat(text, end); }, &result);
    return result;
}

void ProfileSetString(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr,
                      const char16_t* valuestr, unsigned index) {
    ASSERT(sectionStr);
    ASSERT(keyStr);
    ASSERT(valuestr);
    CProfile* object = ProfileLookup(profile);
    if (!object || !sectionStr || !keyStr || !valuestr)
        return;
    // Missing sections and keys are made on the way, and the value is copied, so the caller keeps
    // ownership of its strings.
    object->AddSection(sectionStr)->AddKey(keyStr)->SetValue(index, valuestr, StrLen(valuestr));
}

void ProfileSetUnsigned(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, uint32_t value,
                        unsigned index) {
    // Enough for the largest value, 4294967295, which takes ten digits and the terminator.
    char16_t text[16];
    StrPrintf(text, 16, u"%u", value);
    ProfileSetString(profile, sectionStr, keyStr, text, index);
}

// ---------------------------------------------------------------------------
// Reading text

namespace {

// PARSE_START lasts for one character and is never entered again. PARSE_LINE_START also follows a
// closing "]", so a key may stand on the same line as its section header.
enum ParseState {
    PARSE_START,
    PARSE_LINE_START,
    PARSE_COMMENT,
    PARSE_SECTION,
    PARSE_KEY,
    PARSE_VALUE,
};

// Reads one text. Characters of the current name or value gather in m_buffer, and the End methods
// hand them to the profile and pick the next state, so the buffer must be empty again whenever a
// new item starts.
class ProfileParser {
public:
    explicit ProfileParser(CProfile* profile) : m_profile(profile) {}

    void Parse(const char16_t* text, size_t chars) {
        char16_t prev = 0;
        for (size_t i = 0; i < chars && text[i]; ++i) {
            char16_t ch = text[i];
            // A ";" opens a comment only after white space or the mark.
            bool comment = ch == ';' && (IsWhite(prev) || prev == BYTE_ORDER_MARK);
            // In "k=a;b" the character before ";" is a letter and the value is "a;b"; in "k=a ;b"
            // it is a blank and the value is "a". A refusal returns without Finish, which would
            // log it a second time.
            if (!Step(ch, comment))
                return;
            prev = ch;
        }
        Finish();
    }

private:
    CProfile* m_profile;
    ProfSection* m_section = nullptr;  // null: the empty-named one, made on first use
    ProfKey* m_key = nullptr;
    ParseState m_state = PARSE_START;
    TArray<char16_t> m_buffer{64};
    uint32_t m_kept = 0;  // characters of the value that trimming may not drop
    unsigned m_index = 0;
    bool m_quoted = false;
    bool m_started = false;  // the value has a character or a quote

    ProfSection* Section() {
        // Made late so that a text whose keys all follow a header gains no empty-named section,
        // which saving would write as "[]".
        if (!m_section)
            m_section = m_profile->AddSection(u"");
        return m_section;
    }

    // The zero becomes part of the buffer, so callers must empty it before they collect anything
    // else.
    const char16_t* Terminated() {
        m_buffer.Add(0);
        return m_buffer.Ptr();
    }

    void TrimBlanks(uint32_t keep) {
        while (m_buffer.Count() > keep && IsBlank(m_buffer.Top()))
            m_buffer.Pop();
    }

    void EndSection() {
        // A header seen before reopens its section, and later keys join the ones already there.
        // Blanks inside the brackets belong to the name.
        m_section = m_profile->AddSection(Terminated());
        m_buffer.SetCount(0);
        m_state = PARSE_LINE_START;
    }

    void EndKey(bool trim, ParseState next) {
        if (trim)
            TrimBlanks(0);
        // A repeated key keeps its old values; the ones that follow replace them from index 0 on.
        // "a,b" followed by "x" leaves "x,b".
        m_key = Section()->AddKey(Terminated());
        m_buffer.SetCount(0);
        m_state = next;
    }

    void StartValue() {
        m_buffer.SetCount(0);
        m_kept = 0;
        m_quoted = false;
        m_started = false;
    }

    void StoreValue() {
        m_key->SetValue(m_index, m_buffer.Ptr(), m_buffer.Count());
    }

    // The last value of a line is kept only when it holds something.
    void EndLine(bool trim, ParseState next) {
        if (trim)
            TrimBlanks(m_kept);
        // In "k=a," the comma has already stored index 0 and nothing is left, so index 1 is not
        // created. An empty last value, quoted or not, likewise leaves an older value at its index
        // in place.
        if (m_buffer.Count())
            StoreValue();
        m_buffer.SetCount(0);
        m_state = next;
    }

    bool Step(char16_t ch, bool comment) {
        switch (m_state) {
            case PARSE_START:
                if (ch != BYTE_ORDER_MARK) {
                    Refuse();
                    return false;
                }
                m_state = PARSE_LINE_START;
                break;

            case PARSE_LINE_START:
                if (IsWhite(ch))
                    break;
                if (comment) {
                    m_state = PARSE_COMMENT;
                } else if (ch == '[') {
                    m_buffer.SetCount(0);
                    m_state = PARSE_SECTION;
                } else {
                    // The first character joins the name unchecked, which is how a ";" right after
                    // "]" or a leading "=" becomes part of a key.
                    m_buffer.SetCount(0);
                    m_buffer.Add(ch);
                    m_state = PARSE_KEY;
                }
                break;

            case PARSE_COMMENT:
                if (IsLineEnd(ch))
                    m_state = PARSE_LINE_START;
                break;

            case PARSE_SECTION:
                // A line end closes an unfinished header, so a missing "]" cannot swallow the
                // lines after it.
                if (ch == ']' || IsLineEnd(ch))
                    EndSection();
                else
                    m_buffer.Add(ch);
                break;

            case PARSE_KEY:
                if (ch == '=') {
                    EndKey(true, PARSE_VALUE);
                    m_index = 0;
                    StartValue();
                } else if (IsLineEnd(ch)) {
                    // A line without "=" still creates its key, with no values.
                    EndKey(true, PARSE_LINE_START);
                } else if (comment) {
                    EndKey(true, PARSE_COMMENT);
                } else {
                    m_buffer.Add(ch);
                }
                break;

            case PARSE_VALUE:
                // Quotes may open and close anywhere in a value and are not stored themselves.
                // Between them commas, semicolons, blanks and line feeds are plain text, so this
                // test has to come before the others.
                if (m_quoted) {
                    if (ch == '"') {
                        m_quoted = false;
                    } else if (ch != '\r') {
                        m_buffer.Add(ch);
                    }
                    // Protects quoted blanks from trimming. For "a " in quotes followed by a
                    // blank, b and another blank, m_kept is 2; trimming drops only the last blank
                    // and leaves a, two blanks and b.
                    m_kept = m_buffer.Count();
                } else if (ch == '"') {
                    m_quoted = true;
                    m_started = true;
                } else if (ch == ',') {
                    TrimBlanks(m_kept);
                    // Stored even when empty, unlike the last value of a line, so that positions
                    // hold: "a,,c" puts an empty string at 1 and "c" at 2.
                    StoreValue();
                    ++m_index;
                    StartValue();
                } else if (IsLineEnd(ch)) {
                    EndLine(true, PARSE_LINE_START);
                } else if (comment) {
                    EndLine(true, PARSE_COMMENT);
                } else if (IsBlank(ch) && !m_started) {
                    // blanks before a value
                } else {
                    m_buffer.Add(ch);
                    m_started = true;
                }
                break;
        }
        return true;
    }

    void Refuse() { LogMsg(LOG_ERROR, "Profile: Invalid unicode file"); }

    // Whatever the end of the text cuts off is kept as it stands.
    void Finish() {
        // Blanks are not trimmed here, so a text ending in "k=a " stores the blank too. The
        // default covers line starts and comments, where nothing is pending, while an empty text
        // is still in PARSE_START and is refused.
        switch (m_state) {
            case PARSE_START:
                Refuse();
                break;
            case PARSE_SECTION:
                EndSection();
                break;
            case PARSE_KEY:
                EndKey(false, PARSE_LINE_START);
                break;
            case PARSE_VALUE:
                EndLine(false, PARSE_LINE_START);
                break;
            default:
                break;
        }
    }
};

}  // namespace

void ProfileParseInto(CProfile* profile, const char16_t* text, size_t chars) {
    ASSERT(profile);
    ASSERT(text || !chars);
    if (!profile || !text)
        return;
    // Each text gets a new parser, so keys at the top of a second text go to the empty-named
    // section and not to the last one of the text before. Existing contents are not cleared.
    ProfileParser(profile).Parse(text, chars);
}

void ProfileParseText(HProfile profile, const char16_t* text, size_t chars) {
    ProfileParseInto(ProfileLookup(profile), text, chars);
}

// ---------------------------------------------------------------------------
// Writing text

namespace {

// Grown and copied here rather than with TArray::Append, whose overlap check
// measures the source by the destination's size and so refuses a short name
// that happens to lie just below the text's block.
void Append(TArray<char16_t>* text, const char16_t* s) {
    uint32_t chars = StrLen(s);
    uint32_t at = text->Count();
    text->SetCount(at + chars);
    // Ptr is read after SetCount because growing may move the block. The terminator is not copied.
    memcpy(text->Ptr() + at, s, chars * sizeof(char16_t));
}

// Plain text reads back as written unless it has blanks at either end or a
// character the reader gives a meaning; such a value goes in double quotes.
// A double quote or CR cannot be read back at all; in quotes they are left
// out, so that no value can break the line structure.
bool NeedsQuotes(const char16_t* value) {
    unsigned chars = StrLen(value);
    // An empty value reads back as empty without quotes, and the test below needs at least one
    // character.
    if (!chars)
        return false;
    if (IsBlank(value[0]) || IsBlank(value[chars - 1]))
        return true;
    for (unsigned i = 0; i < chars; ++i) {
        char16_t ch = value[i];
        // Any ";" asks for quotes, even in "a;b", which the reader would also take plain.
        if (ch == ',' || ch == ';' || ch == '"' || IsLineEnd(ch))
            return true;
    }
    return false;
}

void AppendValue(TArray<char16_t>* text, const char16_t* value) {
    if (!NeedsQuotes(value)) {
        Append(text, value);
        return;
    }
    text->Add('"');
    for (const char16_t* p = value; *p; ++p) {
        if (*p != '"' && *p != '\r')
            text->Add(*p);
    }
    text->Add('"');
}

}  // namespace

// Adds to whatever text already holds, so the mark comes first only if the array was empty.
// Section s with key k and the values "a", null and "b,c" gives the header line [s], the line
// k=a,,"b,c" and a blank line.
void ProfileWriteInto(CProfile* profile, TArray<char16_t>* text) {
    ASSERT(profile);
    ASSERT(text);
    if (!profile || !text)
        return;
    text->Add(BYTE_ORDER_MARK);
    for (ProfSection* section = profile->m_sections.Head(); section; section = profile->m_sections.Next(section)) {
        text->Add('[');
        Append(text, section->m_name);
        Append(text, u"]\r\n");
        for (ProfKey* key = section->m_keys.Head(); key; key = section->m_keys.Next(key)) {
            // At the start of a line ";" opens a comment; right after the
            // section's header again it begins a key, as in the text it came from.
            if (key->m_name[0] == ';') {
                // For key ";k" in section s the line starts "[s];k=". The reader then sees "]"
                // before the ";", so no comment opens, and the repeated header leads back to the
                // same section.
                text->Add('[');
                Append(text, section->m_name);
                text->Add(']');
            }
            Append(text, key->m_name);
            text->Add('=');
            for (uint32_t i = 0; i < key->m_values.Count(); ++i) {
                // The comma is written for a null value too, which keeps later values at their
                // index; the gap reads back as an empty string.
                if (i)
                    text->Add(',');
                if (key->m_values[i])
                    AppendValue(text, key->m_values[i]);
            }
            Append(text, u"\r\n");
        }
        Append(text, u"\r\n");
    }
}

void ProfileWriteText(HProfile profile, TArray<char16_t>* text) {
    ProfileWriteInto(ProfileLookup(profile), text);
}
