// Requests to the authentication server, and the request that connects to a
// game server: queued transactions that run one at a time. A request
// function queues and returns; its result arrives as one posted message
// (event 35 on the user interface's context) whose record begins with the
// u32 error.
#pragma once

#include <cstdint>

#include "base/os/exe/exeaddr.h"

// Bits of a transaction's id; bits 0-15 are its kind.
constexpr uint32_t GC_TRANS_AUTH = 0x80000000;
constexpr uint32_t GC_TRANS_WORLD = 0x40000000;
constexpr uint32_t GC_TRANS_GAME_LEAVE = 0x20000000;  // in a cancel mask: leave the game server too
constexpr uint32_t GC_TRANS_LOGIN_CHANGED = 0x10000000;
constexpr uint32_t GC_TRANS_KIND_MASK = 0xFFFF;

enum GcTransKind : uint32_t {
    GC_KIND_CREATE_ACCOUNT = 0,
    GC_KIND_LOGIN = 1,
    GC_KIND_CHANGE_ACCOUNT_NAME = 2,
    GC_KIND_3 = 3,
    GC_KIND_ACCOUNT_NAME = 4,
    GC_KIND_CHANGE_PASSWORD = 5,
    GC_KIND_ACCOUNT_DATA = 7,
    GC_KIND_ACCOUNT_CONTENT = 11,
    GC_KIND_DELETE_CHARACTER = 12,
    GC_KIND_DISTRICT_COUNTS = 14,
    GC_KIND_TRAVEL = 15,
    GC_KIND_GAME_CONNECT = 16,
    GC_KIND_SELECT_CHARACTER = 17,
    GC_KIND_CREATE_CHARACTER = 18,
    GC_KIND_RENAME_CHARACTER = 19,
    GC_KIND_FRIEND_ADD = 22,
    GC_KIND_FRIEND_LOOKUP = 24,
    GC_KIND_STORE_OPEN = 28,
    GC_KIND_STORE_CATALOG = 29,
    GC_KIND_STORE_ADDRESS = 30,
    GC_KIND_STORE_PAY = 32,
    GC_KIND_STORE_PHONE_START = 33,
    GC_KIND_STORE_PHONE_QUERY = 34,
    GC_KIND_STORE_CART = 35,
    GC_KIND_STORE_36 = 36,
    GC_KIND_37 = 37,
    GC_KIND_SHORT_CODE = 38,
};

// Errors in result records; other values are the servers' own codes.
constexpr uint32_t GC_ERROR_CANCELLED = 1;
constexpr uint32_t GC_ERROR_TOO_MANY_ITEMS = 10;

// Result messages posted to the user interface, with their record sizes.
enum GcResultMsg : uint32_t {
    GC_UI_MSG_CREATE_ACCOUNT = 13,       // 184
    GC_UI_MSG_LOGIN = 14,                // 344, the login status
    GC_UI_MSG_ACCOUNT_STATE = 15,        // u32
    GC_UI_MSG_CHANGE_ACCOUNT_NAME = 16,  // 260
    GC_UI_MSG_KIND_3 = 17,               // 4
    GC_UI_MSG_ACCOUNT_NAME = 18,         // 132
    GC_UI_MSG_CHANGE_PASSWORD = 19,      // 132
    GC_UI_MSG_ACCOUNT_DATA = 21,         // 4
    GC_UI_MSG_ACCOUNT_CONTENT = 25,      // 76
    GC_UI_MSG_FEATURES = 26,             // none
    GC_UI_MSG_DISTRICT_COUNTS = 27,      // 64
    GC_UI_MSG_TRAVEL = 29,               // 84
    GC_UI_MSG_GAME_CONNECT = 30,         // 48
    GC_UI_MSG_DELETE_CHARACTER = 33,     // 44
    GC_UI_MSG_SELECT_CHARACTER = 35,     // 88
    GC_UI_MSG_CREATE_CHARACTER = 36,     // 112
    GC_UI_MSG_RENAME_CHARACTER = 37,     // 84
    GC_UI_MSG_FRIEND_ADD = 38,           // 104
    GC_UI_MSG_FRIEND_LOOKUP = 39,        // 60
    GC_UI_MSG_PRESENCE = 40,             // 56
    GC_UI_MSG_PRESENCE_2 = 41,           // 56
    GC_UI_MSG_FRIEND_NOTICE = 44,        // 100
    GC_UI_MSG_WHISPER = 45,              // u32, name, text
    GC_UI_MSG_MESSAGE_RECORD = 48,       // 16-byte id
    GC_UI_MSG_MESSAGE_COUNT = 50,        // u32
    GC_UI_MSG_STORE = 55,                // 4 (open) or 8 (address)
    GC_UI_MSG_STORE_CATALOG = 56,        // 10768
    GC_UI_MSG_STORE_PAY = 59,            // 36
    GC_UI_MSG_STORE_CART = 60,           // 168
    GC_UI_MSG_STORE_36 = 62,             // 4
    GC_UI_MSG_STORE_PHONE_QUERY = 190,   // 92
    GC_UI_MSG_SHORT_CODE = 191,          // 4
    GC_UI_MSG_KIND_37 = 193,             // 8
    GC_UI_MSG_STORE_PHONE_START = 201,   // 36
    GC_UI_MSG_PAID_RENAME = 203,         // 84
    GC_UI_MSG_SECONDARY_AUTH = 205,      // u32
    GC_UI_MSG_CHOOSE_ACCOUNT = 206,      // u32 count: the portal named several game accounts
};

constexpr uint32_t GC_CHARACTER_ID_BYTES = 16;
constexpr uint32_t GC_CHARACTER_NAME_UNITS = 20;
constexpr uint32_t GC_ACCOUNT_NAME_UNITS = 64;
constexpr uint32_t GC_CHARACTER_DATA_BYTES = 64;
constexpr uint32_t GC_ACCOUNT_DATA_BYTES = 2048;
constexpr uint32_t GC_STORE_ITEMS = 128;
constexpr uint32_t GC_CATALOG_BYTES = 10768;
constexpr uint32_t GC_PRICE_BYTES = 36;
constexpr uint32_t GC_TERRITORY_CURRENT = (uint32_t)-3;

// Runs the queue: the first transaction moves on while it changes.
void GcTransPump();
// Cancels (error 1) every queued transaction whose id shares a bit of the
// mask's bits 16-31, or whose kind is the mask's bits 0-15; with
// GC_TRANS_GAME_LEAVE it also leaves the game server.
void GcTransCancelByMask(uint32_t mask);
// Cancels by kind (kind 1 also cancels the portal login) and pumps.
void GcCancel(uint32_t kind);
// Destroys every queued transaction without completing it (shut-down).
void GcTransDestroyAll();
uint32_t GcTransCount();

// Account requests.
void GcCreateAccount(const char16_t* name, const char16_t* password);
void GcChangeAccountName(const char16_t* newName, const char16_t* password);
void GcRequestKind3();
void GcSendAccountName(const char16_t* name);
void GcChangePassword(const char16_t* oldPassword, const char16_t* newPassword);
// True without a request when the blob is the cached one; false while no
// login has delivered the blob yet.
bool GcStoreAccountData(uint32_t bytes, const void* data);
void GcListAccountContent();

// Characters and worlds.
void GcDeleteCharacter(const char16_t* name);
void GcRequestDistrictCounts(uint32_t a, uint32_t b, uint32_t c);
void GcTravel(uint32_t map, uint32_t b, uint32_t c, uint32_t territory, const char16_t* characterName,
              const uint8_t characterId[GC_CHARACTER_ID_BYTES], const uint8_t extra[16], uint32_t value);
void GcTravelHome();
void GcGameConnectRequest(uint32_t a, uint32_t b, const NetAddress* address, uint32_t c, uint32_t d, uint32_t e);
void GcSelectCharacter(const char16_t* name);
void GcCreateCharacter(const char16_t* name, const uint8_t id[GC_CHARACTER_ID_BYTES], uint32_t bytes,
                       const void* data);
void GcRenameCharacter(const char16_t* oldName, const char16_t* newName);
void GcPaidRenameCharacter(const char16_t* oldName, const char16_t* newName);

// Friends.
void GcFriendAddByName(const char16_t* characterName, const char16_t* friendName, uint32_t value);
void GcFriendAddById(const uint8_t id[GC_CHARACTER_ID_BYTES], const char16_t* name, uint32_t value);
void GcFriendLookup(const uint8_t id[GC_CHARACTER_ID_BYTES], const char16_t* name);

// The store.
void GcStoreOpen(uint32_t value);
void GcStoreGetCatalog();
void GcStoreGetCatalogAlt();
// Message 31's fields in order: five values, sixteen texts.
constexpr uint32_t GC_STORE_ADDRESS_TEXTS = 16;
void GcStoreSubmitAddress(const uint32_t values[5], const char16_t* const texts[GC_STORE_ADDRESS_TEXTS]);
// The fourteen texts after the values, of 64, 64, 28, 4, 4, 32, 12, 8, 32,
// 28, 64, 64, 10 and 6 units; the ninth (32 units) and the last (6 units)
// go out only enciphered, as "%s:%s".
constexpr uint32_t GC_STORE_PAY_TEXTS = 14;
void GcStorePayByCard(uint32_t count, const uint32_t* productIds, const uint32_t* quantities,
                      const uint32_t values[5], const char16_t* const texts[GC_STORE_PAY_TEXTS]);
void GcStorePhoneStart(uint32_t a, uint32_t b, uint32_t c, const char16_t* text);
void GcStorePhoneQuery(uint32_t a, uint32_t b);
void GcStoreCart(uint32_t count, const uint32_t* productIds, const uint32_t* quantities);
void GcStoreRequest36();
void GcRequestKind37();
void GcSendShortCode(const char16_t* text);

// Messages without a request; nothing goes out unless the session is ready.
void GcSendStatus(uint32_t status);
void GcSendLongText(const char16_t* text);
void GcSendByte(uint8_t value);
int32_t GcGuildNotify();
