// Parses arbitrary UTF-16 text as a profile and reads every value back.
// Saving and reading the saved text again must keep every section, key and
// value that a getter can see.
#include <cstddef>
#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/str.h"
#include "base/services/profile.h"
#include "base/services/profileint.h"

namespace {

HProfile SaveAndParse(HProfile profile) {
    TArray<char16_t> text;
    ProfileWriteText(profile, &text);
    HProfile again = ProfileCreate();
    ProfileParseText(again, text.Ptr(), text.Count());
    return again;
}

void ReadEverything(HProfile profile) {
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
        while (const char16_t* key = ProfileKeyEnumNext(keys)) {
            for (unsigned index = 0; index < 4; ++index) {
                ProfileGetString(profile, section, key, nullptr, index);
                ProfileGetInt(profile, section, key, 0, index);
                ProfileGetUnsigned(profile, section, key, 0, index);
                ProfileGetFloat(profile, section, key, 0.0f, index);
            }
        }
        HandleClose(keys);
    }
    HandleClose(sections);
}

// An empty value reads like a missing one.
const char16_t* ValueAt(const ProfKey* key, uint32_t index) {
    const char16_t* value = index < key->m_values.Count() ? key->m_values.Ptr()[index] : nullptr;
    return value && *value ? value : nullptr;
}

bool SameValues(const ProfKey* a, const ProfKey* b) {
    uint32_t count = a->m_values.Count() > b->m_values.Count() ? a->m_values.Count() : b->m_values.Count();
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t* x = ValueAt(a, i);
        const char16_t* y = ValueAt(b, i);
        if (!x != !y || (x && StrCmp(x, y)))
            return false;
    }
    return true;
}

bool SameProfile(HProfile left, HProfile right) {
    CProfile* a = ProfileLookup(left);
    CProfile* b = ProfileLookup(right);
    ProfSection* s = a->m_sections.Head();
    ProfSection* t = b->m_sections.Head();
    for (; s && t; s = a->m_sections.Next(s), t = b->m_sections.Next(t)) {
        if (StrCmp(s->m_name, t->m_name))
            return false;
        ProfKey* k = s->m_keys.Head();
        ProfKey* l = t->m_keys.Head();
        for (; k && l; k = s->m_keys.Next(k), l = t->m_keys.Next(l)) {
            if (StrCmp(k->m_name, l->m_name) || !SameValues(k, l))
                return false;
        }
        if (k || l)
            return false;
    }
    return !s && !t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Little-endian units; the mark is put in front unless the first byte is
    // odd, so that both the refusal and the parser are reached.
    size_t units = size / 2;
    bool raw = size && (data[0] & 1);
    TArray<char16_t> text;
    if (!raw)
        text.Add(0xFEFF);
    for (size_t i = 0; i < units; ++i)
        text.Add((char16_t)(data[2 * i] | (data[2 * i + 1] << 8)));

    HProfile profile = ProfileCreate();
    ProfileParseText(profile, text.Ptr(), text.Count());
    ReadEverything(profile);

    // The first save may drop blanks that the end of the text left on a key
    // name; from then on nothing may change.
    HProfile again = SaveAndParse(profile);
    HProfile last = SaveAndParse(again);
    if (!SameProfile(again, last))
        __builtin_trap();

    HandleClose(last);
    HandleClose(again);
    HandleClose(profile);
    return 0;
}
