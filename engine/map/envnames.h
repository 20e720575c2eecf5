// The environments' name pool: every texture name and label an environment
// holds is a reference to one pooled copy per name (letter case aside), so
// names compare by pointer. Shared by every map; not locked.
#pragma once

#include <cstdint>

struct EnvValues;

// The pooled copy of a name with a reference taken; null stays null.
const char16_t* EnvNameIntern(const char16_t* name);
// Drops a reference taken by EnvNameIntern; releasing what the pool does not
// hold is fatal.
void EnvNameRelease(const char16_t* name);
// References held to a pooled name; 0 when the pool does not hold it.
uint32_t EnvNameRefCount(const char16_t* name);
// Names the pool holds, for tests that look for leaks.
uint32_t EnvNamePoolCount();

// The eight names of an environment: cloudTexture, label, skyTexture 0 to 2,
// sunTexture, waterTexture1 and waterTexture2.
void EnvNamesIntern(EnvValues* env);
void EnvNamesRelease(EnvValues* env);
