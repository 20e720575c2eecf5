// The chat state that outlives the chat window: the log of the last 512
// lines, the chat-related results the network layer posts (whispers and
// notices), the friends-only rule for whispers with a sound for a new
// whisperer, and the chat dump files. Process-wide; runs in the user
// interface's event context.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr uint32_t CHAT_LOG_LINES = 512;
constexpr uint32_t CHAT_CHANNEL_NONE = 15;
constexpr uint32_t CHAT_CHANNEL_SYSTEM = 7;
constexpr uint32_t CHAT_CHANNEL_NOTICE = 10;
constexpr uint32_t CHAT_CHANNEL_ALERT = 13;
constexpr uint32_t CHAT_CHANNEL_WHISPER = 14;
constexpr uint32_t CHAT_HIDE_FLAG_NONE = 93;

// Flag preference: whispers only from friends, the party and trade partners.
constexpr uint32_t CHAT_PREF_FRIENDS_ONLY_WHISPERS = 85;
// The whisper sound: archive file and sound flag.
constexpr uint32_t CHAT_WHISPER_SOUND_FILE = 152357;
constexpr uint32_t CHAT_WHISPER_SOUND_FLAGS = 64;
// A sender's sound plays again after this long without a whisper.
constexpr uint32_t CHAT_WHISPER_SENDER_MS = 180000;
// Whispers come from other players through the server: while held, only the
// newest ones are kept, and only so many recent senders are remembered.
constexpr uint32_t CHAT_WHISPERS_HELD_MAX = CHAT_LOG_LINES;
constexpr uint32_t CHAT_WHISPER_SENDERS_MAX = 1024;

// Texts.
constexpr uint32_t CHAT_TEXT_LINE_BREAK = 2;
constexpr uint32_t CHAT_TEXT_WHISPER = 1645;
constexpr uint32_t CHAT_TEXT_MESSAGE_FROM = 1891;
constexpr uint32_t CHAT_TEXT_MESSAGE_SENT = 1890;
constexpr uint32_t CHAT_TEXT_MESSAGE_COUNT = 1892;
constexpr uint32_t CHAT_TEXT_MESSAGE_FULL = 1926;
constexpr uint32_t CHAT_TEXT_WHISPER_OFFLINE = 1917;
constexpr uint32_t CHAT_TEXT_ALERT = 1925;
constexpr uint32_t CHAT_TEXT_DUMP_WRITTEN = 37650;
constexpr uint32_t CHAT_TEXT_DUMP_NO_NAME = 37651;

// ChatDumpMakePath results.
constexpr uint32_t CHAT_DUMP_PATH_OK = 0;
constexpr uint32_t CHAT_DUMP_PATH_NO_FOLDER = 1;
constexpr uint32_t CHAT_DUMP_PATH_NO_NAME = 2;
constexpr uint32_t CHAT_DUMP_NAMES = 1000;

void ChatStartup();
void ChatShutdown();

void ChatLogAdd(const char16_t* text, uint32_t commType);
// At logout: the logged lines, held whispers, whisperers, whisper names,
// sent lines and unsent texts go; the log takes new ones as before.
void ChatLogClose();
// The next logged coded text at or after *index (0 is the oldest), *index
// then past it; none (channel 15, time 0) after the last.
const char16_t* ChatLogGetEntry(uint32_t* index, uint32_t* commType, uint64_t* fileTime);

bool ChatChannelIsHidden(uint32_t commType);
uint32_t ChatChannelGetHideFlag(uint32_t commType);
bool ChatIsChannelNotSystem(uint32_t commType);

void ChatLogHoldWhispers();
void ChatLogResumeWhispers();

// Writes the visible log into a new dump file once it is decoded.
void ChatLogDump();
// The coded text of a dump: every visible line and two line breaks.
void ChatLogBuildDump(TArray<char16_t>* coded);
// The next free "ChatDumps/tq%03u.txt" of the user data folder.
uint32_t ChatDumpMakePath(char16_t* path, uint32_t chars);
// Writes the decoded text as UTF-16 with CR LF line ends and announces it
// once the file holds it.
void ChatDumpWrite(void* param, const char16_t* text);

// Where the chat reads the preferences (flag preferences, the chat filter
// level); tests give their own, none restores the preference store.
struct ChatPrefs {
    uint32_t (*getFlag)(uint32_t pref);
    uint32_t (*getChatFilter)();
};
void ChatSetPrefs(const ChatPrefs* prefs);

// A posted result (event 35) by number, with its record.
void ChatOnPostedMessage(uint32_t id, const void* record, uint32_t bytes);
