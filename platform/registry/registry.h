// Registry stand-in: two hives of keys with typed values, each one file.
// The user hive lives under the XDG config folder, the machine hive beside
// the installed program. Every change rewrites the whole file atomically
// (temporary file and rename) under a lock shared by every process.
// Key paths are "\"-separated and compared without regard to letter case.
#pragma once

#include <cstdint>

enum RegistryHive : uint32_t {
    REGISTRY_HIVE_USER = 0,
    REGISTRY_HIVE_MACHINE = 1,
    REGISTRY_HIVES = 2,
};

constexpr uint32_t REGISTRY_TYPE_SZ = 1;
constexpr uint32_t REGISTRY_TYPE_DWORD = 4;

// Result codes, as the registry reports them.
constexpr uint32_t REGISTRY_OK = 0;
constexpr uint32_t REGISTRY_NOT_FOUND = 2;
constexpr uint32_t REGISTRY_ACCESS_DENIED = 5;
constexpr uint32_t REGISTRY_MORE_DATA = 234;

// The file that holds a hive; null restores the default place. Tests point
// the hives into temporary folders.
void RegistrySetHiveFile(RegistryHive hive, const char* nativePath);
// The native file name of a hive (empty when it has no place).
void RegistryGetHiveFile(RegistryHive hive, char* dest, unsigned bytes);

bool RegistryKeyExists(RegistryHive hive, const char16_t* key);
// Creates the key and every missing parent.
uint32_t RegistryKeyCreate(RegistryHive hive, const char16_t* key);
// A key that still has subkeys is not deleted (access denied).
uint32_t RegistryKeyDelete(RegistryHive hive, const char16_t* key);

// String values are held as 16-bit text; the reader's buffer (chars,
// terminator included) must hold the whole string or REGISTRY_MORE_DATA.
uint32_t RegistryValueReadString(RegistryHive hive, const char16_t* key, const char16_t* name, char16_t* dest,
                                 unsigned chars, uint32_t* type);
uint32_t RegistryValueReadDword(RegistryHive hive, const char16_t* key, const char16_t* name, uint32_t* value,
                                uint32_t* type);
uint32_t RegistryValueWriteString(RegistryHive hive, const char16_t* key, const char16_t* name,
                                  const char16_t* value);
uint32_t RegistryValueWriteDword(RegistryHive hive, const char16_t* key, const char16_t* name, uint32_t value);
uint32_t RegistryValueDelete(RegistryHive hive, const char16_t* key, const char16_t* name);
