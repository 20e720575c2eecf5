// The editing side of the chat that outlives one chat window: the history of
// sent lines with its recall cursor, the recent whisper names, the unsent
// texts of the message and whisper-name fields, and the names offered for
// completion.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/frame/frapi.h"

constexpr uint32_t CHAT_WHISPER_NAMES = 8;
constexpr uint32_t CHAT_HISTORY_LINES = 50;
// The completion names: a run of coded strings (text 8 with one name), each
// with its terminating zero.
constexpr uint32_t CHAT_UI_NAME_SET = 0x1000007d;
constexpr uint32_t CHAT_NAME_TEXT = 8;

void ChatEditEnableNames();
void ChatEditDisableNames();
void ChatEditAddWhisperName(const char16_t* name);
// None when no whisper name is kept.
const char16_t* ChatEditGetLastWhisperName();

void ChatEditHistoryAdd(const char16_t* line);
// The recalled line (the stored copy); none when there is nothing to show.
const char16_t* ChatEditHistoryOlder();
const char16_t* ChatEditHistoryNewer();
void ChatEditHistoryReset();

void ChatEditSetMessageFragment(const char16_t* text, uint32_t hadFocus);
void ChatEditSetWhisperNameFragment(const char16_t* text, uint32_t hadFocus);
void ChatEditGetMessageFragment(TArray<char16_t>* text, uint32_t* hadFocus);
void ChatEditGetWhisperNameFragment(TArray<char16_t>* text, uint32_t* hadFocus);

void ChatEditGetNameSet(TArray<char16_t>* packedEncodedTextSet);
void ChatEditRefreshNames();
// The guild roster's and the own party's broadcasts rebuild the names: the
// frame (the interface's root) takes them with this class.
void ChatEditWatchRoster(FrameId frame);
int32_t ChatEditRosterProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// Posted messages 38 and 44 (friend results and notices) rebuild the names.
void ChatEditOnPostedMessage(uint32_t id);

// A name without its trailing tags ("Name (away)", "Name [tag]"): leading
// blanks stay, trailing blanks go; always zero-terminated.
void ChatCopyText(char16_t* dest, const char16_t* source, uint32_t destCharCount);
