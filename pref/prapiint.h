// The store's own operations, shared by its files: the setters that take a
// flag saying whether the change is to be written back (resetting and
// loading pass false), the defaults, the local file and the write-back.
#pragma once

#include <cstdint>

#include "base/services/profile.h"
#include "pref/prapi.h"

constexpr unsigned PARAM_FLAG_PREFRESETLOCAL = 37;
constexpr uint32_t PREF_LOCAL_FILE_ID = 3;
constexpr uint32_t PREF_FLUSH_NONE = 0xFFFFFFFF;

void PrefSetFlagInternal(uint32_t pref, uint32_t value, bool markDirty);
uint32_t PrefGetEnumIndex(uint32_t pref);
void PrefSetEnumIndex(uint32_t pref, uint32_t index, bool markDirty);
void PrefSetEnumInternal(uint32_t pref, int32_t optionValue, bool markDirty);
void PrefSetValueInternal(uint32_t pref, uint32_t value, bool markDirty);
void PrefSetValueStored(uint32_t pref, uint32_t stored, bool markDirty);
void PrefResetMappedValue(uint32_t pref, bool markDirty);
void PrefSetStringInternal(uint32_t pref, const char16_t* text, bool markDirty);
void PrefSetKeysInternal(uint32_t count, const uint32_t* bindings, bool markDirty);
// True when the record was already the stored one.
bool PrefSetWindowInternal(uint32_t pref, const PrefWindow* record, bool markDirty);

void PrefDefaultWindowRecord(uint32_t pref, PrefWindow* record);
// A margin as the blobs and the comparisons see it: the nearest integer
// (halves away from zero), held within 32 bits.
int32_t PrefRoundMargin(float margin);
bool PrefWindowEquals(const PrefWindow& a, const PrefWindow& b);

// The default procedures, in the order the store runs them.
void PrefResetWindows();
void PrefResetAccount();
void PrefResetCharacter();
void PrefResetLocal();
// The account values a login keeps get their first values once.
void PrefInitKeptValues();

// The write-back timer's work for one location.
void PrefFlush(uint32_t location);

// The local file: false when it could not be written. The profile it
// writes holds the named local preferences, each in its table order.
bool PrefWriteLocal();
void PrefFillLocal(HProfile profile);
// Applies the "Prefs" section of a loaded profile, without marking dirty.
void PrefReadLocal(HProfile profile);
void PrefLoadLocal();

// For tests and fuzz targets: forgets everything, as before PrefInitialize;
// the dirty bits by location; a location's armed delay.
void PrefTestReset();
uint32_t PrefTestDirtyFlags();
uint32_t PrefTestFlushDelay(uint32_t location);
