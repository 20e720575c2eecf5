// Registry stand-in: two hives of keys with typed values, each one file.
// The user hive lives under the XDG config folder, the machine hive beside
// the installed program. Every change rewrites the whole file atomically
// (temporary file and rename) under a lock shared by every process.
// Key paths are "\"-separated and compared without regard to letter case.
// Names and texts are UTF-8. A leaf: it answers result codes and reports,
// and the caller (base/os) converts text and writes the log.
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

// What the operations on a hive met since the last call, for the caller's
// log: REGISTRY_REPORT_DAMAGED, lines of the file were skipped as it was
// read; REGISTRY_REPORT_REFUSED, nothing of it was read (not a regular file,
// larger than 1 MiB, unreadable, or no hive: it reads as empty);
// REGISTRY_REPORT_SET_ASIDE, such a file was renamed (RegistryGetAsideFile)
// before a change wrote the hive anew, as a hive not read whole is never
// written over; REGISTRY_REPORT_WRITE_FAILED, the file could not be set
// aside or rewritten (the change answered REGISTRY_ACCESS_DENIED),
// *systemError the system's error number. Taking the report clears it.
constexpr uint32_t REGISTRY_REPORT_DAMAGED = 1;
constexpr uint32_t REGISTRY_REPORT_WRITE_FAILED = 2;
constexpr uint32_t REGISTRY_REPORT_REFUSED = 4;
constexpr uint32_t REGISTRY_REPORT_SET_ASIDE = 8;
uint32_t RegistryTakeReport(RegistryHive hive, int* systemError);
// The name the hive's last unreadable file was kept under (empty: none).
void RegistryGetAsideFile(RegistryHive hive, char* dest, unsigned bytes);

// The file that holds a hive; null restores the default place. Tests point
// the hives into temporary folders.
void RegistrySetHiveFile(RegistryHive hive, const char* nativePath);
// From now on the machine hive is the one the program at this path reads
// (an installer writes the installed program's records).
void RegistryUseMachineHiveOf(const char* programNativePath);
// Removes the machine hive of the program at this path, with the program.
void RegistryDeleteMachineHiveOf(const char* programNativePath);
// Whether the program at this path has a machine hive file already.
bool RegistryMachineHiveOfExists(const char* programNativePath);
// The native file name of a hive (empty when it has no place).
void RegistryGetHiveFile(RegistryHive hive, char* dest, unsigned bytes);

bool RegistryKeyExists(RegistryHive hive, const char* key);
// Creates the key and every missing parent.
uint32_t RegistryKeyCreate(RegistryHive hive, const char* key);
// A key that still has subkeys is not deleted (access denied).
uint32_t RegistryKeyDelete(RegistryHive hive, const char* key);

// The reader's buffer (bytes, terminator included) must hold the whole
// string, or REGISTRY_MORE_DATA.
uint32_t RegistryValueReadString(RegistryHive hive, const char* key, const char* name, char* dest,
                                 unsigned bytes, uint32_t* type);
uint32_t RegistryValueReadDword(RegistryHive hive, const char* key, const char* name, uint32_t* value,
                                uint32_t* type);
uint32_t RegistryValueWriteString(RegistryHive hive, const char* key, const char* name,
                                  const char* value);
uint32_t RegistryValueWriteDword(RegistryHive hive, const char* key, const char* name, uint32_t value);
uint32_t RegistryValueDelete(RegistryHive hive, const char* key, const char* name);
