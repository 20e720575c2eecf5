// The portal login library's entry points, as the client resolves them by
// name. The library is a separate component loaded at run time; this header
// is the whole contract between the two.
#pragma once

#include <cstdint>

// A notification record: u16 result code, three u16 words, then 24 bytes
// whose meaning depends on the code: u64 value or pointer at 8 and u32
// count at 16, or (code 2) the 16-byte game token at 8.
constexpr uint32_t PORTAL_NOTIFY_BYTES = 32;
constexpr uint32_t PORTAL_NOTIFY_VALUE_OFFSET = 8;
constexpr uint32_t PORTAL_NOTIFY_COUNT_OFFSET = 16;
constexpr uint32_t PORTAL_TOKEN_BYTES = 16;
constexpr uint32_t PORTAL_USER_ID_BYTES = 16;
// Game account names in a code 4 list: one after another, 64 units each.
constexpr uint32_t PORTAL_ACCOUNT_NAME_UNITS = 64;
constexpr uint32_t PORTAL_ADDRESS_BYTES = 24;

enum PortalNotifyCode : uint32_t {
    PORTAL_NOTIFY_LOGIN = 0,
    PORTAL_NOTIFY_SECONDARY_AUTH = 1,
    PORTAL_NOTIFY_GAME_TOKEN = 2,
    PORTAL_NOTIFY_GAME_ACCOUNTS = 4,
    PORTAL_NOTIFY_MIGRATE_ACCOUNT = 5,
    PORTAL_NOTIFY_IGNORED = 6,
};

extern "C" {
using PortalNotifyProc = void (*)(uint32_t code, void* param, const uint8_t* record);

using PortalInitializeFn = int (*)(uint32_t port);
using PortalInitializeWithParamsFn = int (*)(uint32_t product, uint32_t flags, const uint8_t* address, uint32_t port,
                                             const char16_t* productCode);
using PortalStartCleanupFn = void (*)();
using PortalDestroyFn = void (*)();
using PortalRegisterNotifyFn = void (*)(PortalNotifyProc proc, void* param);
using PortalLoginFn = void (*)(const char16_t* email, const char16_t* password, const char* language);
using PortalLoginSecondaryAuthFn = void (*)(uint32_t a, uint32_t b);
using PortalGetUserIdFn = void (*)(uint8_t* userId);
using PortalListGameAccountsFn = void (*)(const char16_t* productCode);
using PortalRequestGameTokenFn = void (*)(const char16_t* productCode);
using PortalCancelLoginFn = void (*)();
// The 8-byte result: u32 count of the last account list, u32 0.
using PortalGetGameAccountListFn = void (*)(uint8_t* result);
}

// Resolution order of the entry points.
constexpr const char* PORTAL_ENTRY_NAMES[] = {
    "PortalInitialize",      "PortalInitializeWithParams", "PortalStartCleanup",       "PortalDestroy",
    "PortalRegisterNotify",  "PortalLogin",                "PortalLoginSecondaryAuth", "PortalGetUserId",
    "PortalListGameAccounts", "PortalRequestGameToken",    "PortalCancelLogin",        "PortalGetGameAccountList",
};
constexpr uint32_t PORTAL_ENTRIES = 12;
