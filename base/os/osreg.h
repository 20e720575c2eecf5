// Registry keys and values for the program's settings and installation
// records, over the registry stand-in (platform/registry).
#pragma once

#include <cstdint>

constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// An open key: the hive, the key's path and the access it was opened with.
struct RegKeyRec;
using RegKey = RegKeyRec*;

// The two roots; never closed.
extern RegKey const REG_ROOT_LOCAL_MACHINE;
extern RegKey const REG_ROOT_CURRENT_USER;

RegKey RegKeyOpen(RegKey key, const char16_t* keyName, uint32_t access);
RegKey RegKeyCreate(RegKey key, const char16_t* keyName, uint32_t access);
void RegKeyClose(RegKey key);
uint32_t RegKeyDelete(RegKey key, const char16_t* keyName);
void RegValueDelete(RegKey key, const char16_t* value);
void RegValueReadString(RegKey key, const char16_t* value, unsigned chars, char16_t* string);
bool RegValueReadDword(RegKey key, const char16_t* value, uint32_t* result);
void RegValueWriteString(RegKey key, const char16_t* value, const char16_t* string);
void RegValueWriteDword(RegKey key, const char16_t* value, uint32_t data);
void RegReadProgramString(const char16_t* programName, const char16_t* valueName, char16_t* dest, unsigned chars);
// The same read for a key below "Software" that is not the program's own.
void RegReadSoftwareString(const char16_t* keyName, const char16_t* valueName, char16_t* dest, unsigned chars);
// From now on REG_ROOT_LOCAL_MACHINE is the hive that the program at this path
// reads as its own: an installer records into the installed program's.
void RegUseMachineHiveOf(const char16_t* programPath);
// Removes that hive, as the program's folder is removed.
void RegDeleteMachineHiveOf(const char16_t* programPath);
// Whether that hive is there already (an earlier installation's).
bool RegMachineHiveOfExists(const char16_t* programPath);
