// The login record: what start-up gathers from the command line and the
// preferences for the user interface, which reads its fields by name. It
// travels as the creation data of the game's event context (and so into
// event recordings) in its byte form.
#pragma once

#include <cstdint>

constexpr uint32_t LOGIN_EMAIL_CHARS = 256;
constexpr uint32_t LOGIN_PASSWORD_CHARS = 256;
constexpr uint32_t LOGIN_CHARACTER_CHARS = 20;
// The byte form: every field little-endian, in declaration order.
constexpr uint32_t LOGIN_RECORD_BYTES = 1140;

constexpr uint32_t LOGIN_FLAG_16 = 0x1;  // command-line flag 16
constexpr uint32_t LOGIN_FLAG_24 = 0x2;  // command-line flag 24

struct LoginRecord {
    uint32_t flags;
    uint32_t prefFlag54;
    uint32_t prefFlag78;
    char16_t email[LOGIN_EMAIL_CHARS];
    uint32_t modifiersHeld;  // Alt, Control and Shift all held while filled
    uint32_t prefFlag44;
    uint32_t prefFlag55;
    uint32_t prefFlag56;
    char16_t password[LOGIN_PASSWORD_CHARS];
    char16_t characterName[LOGIN_CHARACTER_CHARS];
    uint32_t prefEnum2;
    uint32_t prefEnum4;
    uint32_t prefEnum5;
    uint32_t prefValue22;
    uint32_t prefFlag84;
    uint32_t prefValue39;
    uint32_t prefValue27;
    uint32_t prefValue24;
    uint32_t prefValue25;
    uint32_t prefValue26;
    uint32_t prefValue28;
    uint32_t prefValue19;
};

void LoginRecordWrite(const LoginRecord* record, uint8_t dest[LOGIN_RECORD_BYTES]);
// False when the bytes are not one whole record (a replayed recording may
// hold anything); each text is then cut at its last character so that it
// ends.
bool LoginRecordRead(const void* data, uint32_t bytes, LoginRecord* record);
