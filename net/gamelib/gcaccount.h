// The client's copy of the account: the account and current character, the
// territory and kind, the feature list, the characters' summaries, the
// message records and the account-data blob. Written by the login and the
// authentication replies, read through the getters.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "net/gamelib/gctrans.h"

struct GcCharacterSummary {
    uint32_t value;  // 0; 3600 after the character was deleted
    uint32_t dataBytes;
    uint8_t id[GC_CHARACTER_ID_BYTES];
    char16_t name[GC_CHARACTER_NAME_UNITS];
    uint8_t data[GC_CHARACTER_DATA_BYTES];
    uint32_t trailing;  // 0 after a rename
};

constexpr uint32_t GC_MESSAGE_TEXT_UNITS = 256;
struct GcMessageRecord {
    uint8_t id[16];
    uint32_t value;
    char16_t name[GC_CHARACTER_NAME_UNITS];
    char16_t name2[GC_CHARACTER_NAME_UNITS];
    uint64_t fileTime;  // 100-ns units since 1601
    char16_t text[GC_MESSAGE_TEXT_UNITS];
};

// The login status record (message 14), by byte offset.
enum GcLoginStatusOffset : uint32_t {
    GC_STATUS_ERROR = 0,
    GC_STATUS_ACCOUNT_NAME = 4,
    GC_STATUS_CHARACTER_NAME = 132,
    GC_STATUS_SECOND_NAME = 172,
    GC_STATUS_ADDRESS = 212,
    GC_STATUS_TERRITORY = 236,
    GC_STATUS_PORTAL_WORDS = 240,
    GC_STATUS_ACCOUNT_STATE = 248,
    GC_STATUS_UNREAD = 252,
    GC_STATUS_ACCOUNT_KIND = 256,
    GC_STATUS_ACCOUNT_ID = 260,
    GC_STATUS_CHARACTER_ID = 276,
    GC_STATUS_ZERO = 292,
    GC_STATUS_RESERVED = 296,
    GC_STATUS_VALUE = 312,
    GC_STATUS_RENAMES = 316,
    GC_STATUS_FIRST_VALUE = 320,
    GC_STATUS_SECOND_VALUE = 324,
    GC_STATUS_EXTRA_FLAG = 328,
    GC_STATUS_EXTRA = 332,
    GC_LOGIN_STATUS_BYTES = 344,
};

// Errors of the login that the portal bridge reports.
constexpr uint32_t GC_ERROR_PORTAL_LOGIN = 242;
constexpr uint32_t GC_ERROR_PORTAL_UNKNOWN = 243;
constexpr uint32_t GC_ERROR_PORTAL_NO_ACCOUNT = 244;
constexpr uint32_t GC_ERROR_PORTAL_TOO_MANY = 245;
constexpr uint32_t GC_ERROR_PORTAL_MISSING = 248;
constexpr uint32_t GC_ERROR_PORTAL_NO_ACCOUNT_FAILED = 249;

void GcGetAccountName(char16_t* buffer, uint32_t count);
uint32_t GcGetAccountKind();
uint32_t GcGetAccountTerritory();
uint32_t GcGetCurrentTerritory();
uint32_t GcGetRenameCount();
uint32_t GcGetAccountFeature(uint32_t id);
// The reserved 8-byte fields of auth messages 17 and 24.
uint64_t GcGetAccountAccessMask();
uint64_t GcGetAccountContentMask();
bool GcGetCharacterSummaryByIndex(uint32_t index, GcCharacterSummary* summary);
// Null name: the current character. A zeroed copy when there is none.
bool GcGetCharacterSummary(const char16_t* name, GcCharacterSummary* summary);
bool GcGetMessageRecord(const uint8_t id[16], GcMessageRecord* record);
// Fatal before a login delivered the blob.
void GcGetAccountData(TArray<uint8_t>* data);
// Whether a login has brought the account-data blob (GcGetAccountData reads
// it only then).
bool GcHasAccountData();
void GcGetCurrentCharacterName(char16_t* buffer, uint32_t count);
// Copies the current character's 16-byte id.
void GcGetCharId(uint8_t id[GC_CHARACTER_ID_BYTES]);
void GcSetCurrentTerritory(uint32_t territory);
void GcAddRename();
void GcLogout();
void GcClearAccountState();
