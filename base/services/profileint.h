// The profile's records, shared by the model, the text form and the file
// code.
#pragma once

#include <cstddef>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/services/profile.h"

struct ProfKey {
    char16_t* m_name = nullptr;
    TArray<char16_t*> m_values;  // an entry may be null
    THashLink m_link;

    ProfKey() = default;
    ProfKey(const ProfKey&) = delete;
    ProfKey& operator=(const ProfKey&) = delete;
    ~ProfKey();

    const char16_t* HashKeyName() const { return m_name; }
    // Stores a copy of `chars` characters, growing the list with null entries.
    void SetValue(unsigned index, const char16_t* value, size_t chars);
};

struct ProfSection {
    char16_t* m_name = nullptr;
    THashTableDeclare<ProfKey, &ProfKey::m_link> m_keys;
    THashLink m_link;

    ProfSection() = default;
    ProfSection(const ProfSection&) = delete;
    ProfSection& operator=(const ProfSection&) = delete;
    ~ProfSection();

    const char16_t* HashKeyName() const { return m_name; }
    ProfKey* FindKey(const char16_t* name) const;
    ProfKey* AddKey(const char16_t* name);
};

class CProfile : public HandleObject {
public:
    THashTableDeclare<ProfSection, &ProfSection::m_link> m_sections;
    TArray<HFile> m_pendingFiles;  // opened by ProfileLoad, parsed at the next access

    ~CProfile() override;

    ProfSection* FindSection(const char16_t* name) const;
    ProfSection* AddSection(const char16_t* name);
    ProfKey* FindKey(const char16_t* sectionStr, const char16_t* keyStr) const;

    void ParsePendingFiles();
    void DropPendingFiles();
};

// The profile of a handle; a bad handle is fatal. ProfileLookup parses the
// pending files first.
CProfile* ProfileFromHandle(HProfile profile);
CProfile* ProfileLookup(HProfile profile);
void ProfileParseInto(CProfile* profile, const char16_t* text, size_t chars);
void ProfileWriteInto(CProfile* profile, TArray<char16_t>* text);
