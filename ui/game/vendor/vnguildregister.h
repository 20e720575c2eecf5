// The guild registration page "VnGuildRegister": a player in no guild names
// a new guild and its tag and registers it for the clerk's price; a guild
// member is told the name of his guild.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr int32_t VN_REGISTER_BTN_REGISTER = 0;
constexpr int32_t VN_REGISTER_BTN_CLOSE = 1;
constexpr int32_t VN_REGISTER_ENTRY = 2;
constexpr int32_t VN_REGISTER_TEXT = 3;
constexpr int32_t VN_REGISTER_GOLD = 4;
constexpr int32_t VN_REGISTER_ERROR = 5;

// The name entry: 70 reads the name, 71 the tag (first: size in characters
// with the terminator, second: char16_t*), 72 answers whether both are
// valid; it notifies 6 when either changes.
constexpr int32_t VN_NAME_ENTRY_NAME = 0;
constexpr int32_t VN_NAME_ENTRY_TAG = 1;
constexpr uint32_t VN_NAME_ENTRY_MSG_NAME = 70;
constexpr uint32_t VN_NAME_ENTRY_MSG_TAG = 71;
constexpr uint32_t VN_NAME_ENTRY_MSG_VALID = 72;
constexpr uint32_t VN_GUILD_NAME_CHARS = 32;
constexpr uint32_t VN_GUILD_TAG_CHARS = 5;

int32_t VnGuildRegisterProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t VnGuildNameEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
