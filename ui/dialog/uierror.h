// The texts of the error dialogs: a failed request's result record, or a
// bare error code, becomes the coded text that explains it. Results are in
// the text system's temporary buffers (valid until TextBuffersRelease).
// Result records come from the login layer and are read within their size:
// a field that does not fit counts as zero or empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/os/exe/exeaddr.h"

// Request kinds whose result records carry fields of their own.
enum UiErrorKind : uint32_t {
    UI_ERROR_KIND_LOGIN_SERVER = 13,
    UI_ERROR_KIND_LOGIN = 14,
    UI_ERROR_KIND_CHARACTER = 16,
    UI_ERROR_KIND_CHAR_NAME = 18,
    UI_ERROR_KIND_SERVER = 22,
    UI_ERROR_KIND_GAME = 29,
    UI_ERROR_KIND_GAME_SERVER = 30,
    UI_ERROR_KIND_REQUEST_DONE = 31,
    UI_ERROR_KIND_DISTRICT = 35,
    UI_ERROR_KIND_CHAR_RENAME = 37,
    UI_ERROR_KIND_STORE_A = 55,
    UI_ERROR_KIND_STORE_B = 59,
    UI_ERROR_KIND_STORE_C = 60,
    UI_ERROR_KIND_CHAR_DELETE = 203,
};

// The size of a kind-29 record as the game frame builds it.
constexpr size_t UI_ERROR_GAME_RECORD_BYTES = 80;
constexpr size_t UI_ERROR_GAME_FLAGS_OFFSET = 12;
constexpr size_t UI_ERROR_GAME_ADDRESS_OFFSET = 56;

constexpr uint32_t UI_ERROR_ADDRESS_BYTES = 24;
// The text every unknown code gets.
constexpr uint32_t UI_ERROR_TEXT_UNKNOWN = 1272;

const char16_t* UiErrorGetCodeText(uint32_t code);
// *errorCode: the code the dialog shows (store errors with a known sub-code
// report code x 10000 + sub-code).
const char16_t* UiErrorFormat(uint32_t kind, const void* record, size_t size, uint32_t* errorCode);
const char16_t* UiErrorGetBanText(uint32_t minutes, uint32_t reason);
// *named: the text already names the address.
const char16_t* UiErrorGetTerritoryText(int32_t territory, const NetAddress* address, bool* named);

// Where the account territory and the stored reconnection record's server
// come from (the login layer and the mission client by default; tests).
struct UiErrorSources {
    int32_t (*accountTerritory)();
    // Fills 24 bytes; all zero when none is stored.
    void (*reconnectServer)(uint8_t out[UI_ERROR_ADDRESS_BYTES]);
};
void UiErrorSetSources(const UiErrorSources* sources);  // null: the defaults
