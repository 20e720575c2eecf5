// The account cache's writers, for the requests and the reply handlers.
#pragma once

#include <cstdint>

#include "net/gamelib/gcaccount.h"

constexpr int32_t NET_PENDING = -1;

bool GcAccountHasCurrentCharacter();
void GcAccountSetCurrent(const char16_t* name, const uint8_t id[GC_CHARACTER_ID_BYTES]);
void GcAccountClearCurrent();
bool GcAccountIsCurrent(const char16_t* name);
const char16_t* GcAccountGetName();
void GcAccountSetName(const char16_t* name);
uint32_t GcAccountGetState();
void GcAccountSetState(uint32_t state);
const uint8_t* GcAccountGetId();
const uint8_t* GcAccountGetCharacterId();
void GcAccountSetMasks(const uint8_t access[8], const uint8_t content[8]);
// What the cache keeps of what the server may send without end: the
// characters of more slots than any account holds (later ones are dropped),
// and the newest message records (the oldest make room). The first drop is
// logged.
constexpr uint32_t GC_CHARACTER_SUMMARIES_MAX = 256;
constexpr uint32_t GC_MESSAGE_RECORDS_MAX = 1024;
// Summaries by exact name; null without one unless `add`, and null when a
// new one would be one too many.
GcCharacterSummary* GcFindCharacterSummary(const char16_t* name, bool add);
uint32_t GcAccountSummaryCount();
// Features: u32 elements {u16 id, u16 value}, sorted here.
void GcSetFeatures(const uint32_t* features, uint32_t count);
void GcAccountAddMessage(const GcMessageRecord& record);
uint32_t GcAccountMessageCount();
// The account-data blob and its state: NET_PENDING until a login delivers it.
void GcAccountSetData(const uint8_t* data, uint32_t bytes);
bool GcAccountDataEquals(const uint8_t* data, uint32_t bytes);
int32_t GcAccountGetDataError();
void GcAccountSetDataError(int32_t error);
void GcAccountReset();
// For tests: the territory a login reported.
void GcAccountSetTerritory(uint32_t territory);

// The login request, created by the portal bridge when the token arrives.
void GcLoginRequest(const uint8_t userId[16], const uint8_t token[16], bool noCharacterNamed,
                    const char16_t* accountName, const char16_t* characterName, const char16_t* secondName);
// Filled by auth messages 7, 17, 20, 22, 27 and 34 for a waiting login.
struct GcLoginData {
    uint32_t territory;
    uint32_t unread;
    uint8_t reserved[16];
    uint8_t accountId[16];
    uint8_t characterId[16];
    uint32_t accountKind;
    const uint32_t* features;
    uint32_t featureCount;
    uint32_t value;
    uint32_t renames;
};
void GcLoginSetData(uint32_t serial, const GcLoginData& data);
void GcLoginSetState(uint32_t serial, uint32_t state);
void GcLoginSetValues(uint32_t serial, uint32_t first, uint32_t second, uint32_t error);
void GcLoginSetExtra(uint32_t serial, const uint8_t extra[12]);
bool GcLoginIsWaiting(uint32_t serial);
// A login status with only the error and the portal words, posted at once.
void GcPostLoginFailure(uint32_t error, const uint16_t words[4], const char16_t* accountName);
