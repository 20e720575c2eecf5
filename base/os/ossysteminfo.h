// A fixed-size description of the machine, sent to the servers and printed in
// crash reports, and the locale questions the program asks.
#pragma once

#include <cstdint>

constexpr uint8_t OS_SYSTEM_INFO_VERSION = 3;
constexpr uint16_t OS_SYSTEM_INFO_BYTES = 92;

constexpr uint16_t OS_CPU_3DNOW_EXT = 0x0001;
constexpr uint16_t OS_CPU_CMOV = 0x0002;
constexpr uint16_t OS_CPU_SPEED_STEP = 0x0004;
constexpr uint16_t OS_CPU_HYPER_THREADING = 0x0008;
constexpr uint16_t OS_CPU_MMX = 0x0010;
constexpr uint16_t OS_CPU_SERIAL = 0x0020;
constexpr uint16_t OS_CPU_SSE = 0x0040;
constexpr uint16_t OS_CPU_SSE2 = 0x0080;
constexpr uint16_t OS_CPU_SSE3 = 0x0100;
constexpr uint16_t OS_CPU_TSC = 0x0200;

constexpr uint32_t OS_INFO_FLAG_MODEM = 1;
constexpr uint32_t OS_INFO_FLAG_NO_INTERNET_STATE = 2;
constexpr uint32_t OS_INFO_FLAG_DVD = 4;
constexpr uint32_t OS_INFO_FLAG_NO_OPTICAL_DRIVE = 8;

struct OsSystemInfo {
    uint8_t version;
    uint8_t reserved0;
    uint16_t size;
    uint8_t processors;
    uint8_t reserved1;
    uint16_t cpuFeatures;
    uint16_t cpuMhz;
    uint16_t cpuSignature;
    char cpuVendor[12];
    uint8_t osMajor;
    uint8_t osMinor;
    uint16_t memoryMb;
    uint32_t flags;
    uint32_t videoDeviceId;
    uint32_t videoDriverBuild;
    uint32_t videoVendorId;
    uint16_t videoMemoryMb;
    uint16_t directXLevel;
    char soundName[24];
    char soundDesc[16];
    uint32_t soundNumbers;
};

struct OsMemoryStatus {
    uint32_t totalPhysMb;
    uint32_t availPhysMb;
    uint32_t totalPageFileMb;
    uint32_t availPageFileMb;
    uint32_t totalVirtualMb;
    uint32_t availVirtualMb;
    uint32_t memoryLoad;  // percent
};

void OsGetSystemInfo(OsSystemInfo* info);
// The same record without the processor clock (0), whose measure takes a
// tenth of a second of the calling thread: for a crash report, which prints
// no clock and should not keep a crashed program busy.
void OsGetSystemInfoUntimed(OsSystemInfo* info);
// The kernel's build (the third number of its release) and a line naming the
// system, its release and version.
void OsGetVersionDetails(unsigned* build, char* text, unsigned bytes);
// The record's wire form: OS_SYSTEM_INFO_BYTES little-endian bytes.
void OsSystemInfoEncode(const OsSystemInfo* info, uint8_t* dest);
void OsSetSoundInfo(const char* name, const char* description, unsigned a, unsigned b, unsigned c);

unsigned OsGetUserLanguage();
unsigned OsGetCodePageLanguage();
int OsGetCountryGroup();
// The telephone country code of the user's locale for the countries the
// program tells apart: 1 US, 2 CA, 82 KR; -1 for any other.
int OsGetUserCountry();
void OsGetMemoryStatus(OsMemoryStatus* status);

// The user's locale for a category ("LC_TIME", "LC_MESSAGES" ...) as the
// environment names it: LC_ALL, then the category, then LANG; "C" when none.
const char* OsUserLocale(const char* category);

// Language and country of a locale name such as "zh_TW.UTF-8"; the three
// questions above ask them of the user's locale.
unsigned OsLocaleLanguage(const char* locale);
unsigned OsLocaleCodePageLanguage(const char* locale);
int OsLocaleCountryGroup(const char* locale);
int OsLocaleUserCountry(const char* locale);
