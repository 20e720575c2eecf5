// Profiles: UTF-16 settings files in sections of keys, each key holding a
// list of string values indexed from 0. Section and key names compare with
// ASCII letters folded; keys before any section header belong to the section
// with the empty name. Files given to ProfileLoad are parsed at the next
// access, in the order queued, each overriding earlier values index by index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"

DECLARE_HANDLE(HProfile);
DECLARE_HANDLE(HProfSectionEnum);
DECLARE_HANDLE(HProfKeyEnum);

HProfile ProfileCreate();
// Opens the file for reading and queues it; true when it opened.
bool ProfileLoad(HProfile profile, const char16_t* path);
// Writes the whole profile to the file; true when it opened.
bool ProfileSave(HProfile profile, const char16_t* path);

// The value at `index` when present and not empty, else the default. The
// string belongs to the profile.
const char16_t* ProfileGetString(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr,
                                 const char16_t* defaultStr, unsigned index);
// C integer constants (decimal, 0x hex, leading-0 octal, optional sign) and
// decimal floats. A value that is not a number logs and gives the default.
int32_t ProfileGetInt(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, int32_t defaultValue,
                      unsigned index);
uint32_t ProfileGetUnsigned(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr,
                            uint32_t defaultValue, unsigned index);
float ProfileGetFloat(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, float defaultValue,
                      unsigned index);

// Creates the section and key as needed; indexes below `index` that hold
// nothing stay empty.
void ProfileSetString(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr,
                      const char16_t* valuestr, unsigned index);
void ProfileSetUnsigned(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, uint32_t value,
                        unsigned index);

// Enumerators walk names in order of creation; each holds a reference on its
// profile until closed with HandleClose. The names stay valid while the
// profile lives.
HProfSectionEnum ProfileSectionEnumCreate(HProfile profile);
const char16_t* ProfileSectionEnumNext(HProfSectionEnum sectionEnum);
// At the end at once when the section does not exist.
HProfKeyEnum ProfileKeyEnumCreate(HProfile profile, const char16_t* sectionStr);
const char16_t* ProfileKeyEnumNext(HProfKeyEnum keyEnum);

// The text form behind ProfileLoad and ProfileSave. ProfileParseText reads
// `chars` characters (or up to a zero character) of text that must begin
// with U+FEFF; ProfileWriteText appends the file's characters to `text`.
void ProfileParseText(HProfile profile, const char16_t* text, size_t chars);
void ProfileWriteText(HProfile profile, TArray<char16_t>* text);
