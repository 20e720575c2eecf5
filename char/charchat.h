// Chat, speech, hints and game-view notices: character messages whose
// texts and values the client passes on to the windows, with chat and
// speech texts collected from pieces first.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// Collected chat or speech text, in units with its terminator; a longer one
// is logged and its message dropped.
constexpr uint32_t CHAR_PENDING_TEXT_MAX = 4096;
// Hint ids the client keeps for its own hints.
constexpr uint32_t CHAR_HINT_ID_BIT_CLIENT = 0x10000000;

enum CharChatUiMsg : uint32_t {
    CHAR_UI_AGENT_SPEECH = 0x1000000c,     // {agent, name, text, 0, channel}
    CHAR_UI_AGENT_SAY = 0x10000017,        // {agent, text, 0, 0}
    CHAR_UI_GAME_VIEW_TEXT = 0x10000028,   // the text
    CHAR_UI_GAME_MESSAGE = 0x10000029,     // CharUiGameMessage
    CHAR_UI_GAME_VIEW_FRACTION = 0x10000034,  // CharUiFraction
    CHAR_UI_GAME_VIEW_EVENT0 = 0x10000040,    // {agent, value & 1, value & 2}
    CHAR_UI_GAME_VIEW_EVENT1 = 0x10000041,    // {agent}
    CHAR_UI_GAME_VIEW_EVENT2 = 0x10000042,    // {agent, value}
    CHAR_UI_GAME_VIEW_EVENT3 = 0x10000043,    // none
    CHAR_UI_GAME_VIEW_EVENT4 = 0x10000044,
    CHAR_UI_GAME_VIEW_EVENT5 = 0x10000045,
    CHAR_UI_NAMED_NOTICE = 0x1000006d,     // {value, name}
    CHAR_UI_GAME_VIEW_VALUES = 0x10000070,        // CharUiValues
    CHAR_UI_GAME_VIEW_AGENT_VALUES = 0x10000072,  // CharUiValues
    CHAR_UI_GAME_VIEW_POINT_VALUES = 0x10000073,  // CharUiPointValues
    CHAR_UI_CHAT_PLAYER = 0x1000007e,      // CommUiText
    CHAR_UI_CHAT_AGENT = 0x1000007f,       // {channel, text, tag, agent, 0}
    CHAR_UI_CHAT_NAMED = 0x10000080,       // {channel, text, name, tag}
    CHAR_UI_CHAT_PLAYER_LOCAL = 0x10000081,  // {channel, text, player}
    CHAR_UI_NPC_MESSAGE = 0x100000a1,      // {kind, text, value1, value2}
    CHAR_UI_SKILL_OWNED = 0x100000a3,      // {skill, agent, owned}
    CHAR_UI_SPEECH = 0x100000a4,           // {1, agent, text or none}
    CHAR_UI_HINT = 0x100000df,             // {hint, tag, value1, milliseconds, value2}
    CHAR_UI_HINT_REMOVE = 0x100000e0,      // {hint}
    CHAR_UI_NOTICE_ADDED = 0x10000147,     // {text, value}
    CHAR_UI_NOTICE_END = 0x10000148,       // none
    CHAR_UI_DIALOG_BOX = 0x10000158,       // {value1, text1, value2, text2, value3}
};
// Payloads that are not all words or pointers (records of uintptr_t).
struct CharUiGameMessage {
    const char16_t* sender;
    const char16_t* text;
    uint32_t kind;
    float seconds;  // -1: the game view's own
    uint32_t value;
};
struct CharUiFraction {
    uint32_t value2;
    float fraction;
};
struct CharUiValues {
    float a, b;
    uint32_t agent;  // 69 only
};
struct CharUiPointValues {
    float a, b;
    float x, y;
    uint32_t plane, zero;
};

struct CharCliNotice {
    uint32_t value;
    TArray<char16_t> text;
};

// Receive operations.
void CharCliGameViewText(const char16_t* text);
void CharCliPartyPlayerSetAgent(uint32_t player, uint32_t agent);
void CharCliGameMessage(const char16_t* sender, const char16_t* text, uint32_t kind, uint32_t value);
void CharCliGameViewValues(float a, float b);
void CharCliGameViewAgentValues(float a, float b, uint32_t agent);
void CharCliGameViewPointValues(float a, float b, const float position[2], uint32_t plane);
void CharCliChatTextAppend(const char16_t* piece);
void CharCliChatPlayer(uint32_t player, uint32_t channel);
void CharCliChatPlayerLocal(uint32_t player, uint32_t channel);
void CharCliChatAgent(uint32_t agent, const char16_t* tag, uint32_t channel);
void CharCliChatNamed(const char16_t* name, const char16_t* tag, uint32_t channel);
void CharCliGameViewFraction(uint32_t value, uint32_t value2);
void CharCliHintShow(uint32_t hint, const char16_t* tag, uint32_t seconds, uint32_t value1, uint32_t value2);
void CharCliHintRemove(uint32_t hint);
void CharCliSetContextValueB(uint32_t value);
void CharCliNpcMessage(uint32_t kind, const char16_t* text, uint32_t value1, uint32_t value2);
void CharCliSpeechAppend(const char16_t* piece);
void CharCliSpeech(uint32_t agent);
void CharCliSkillOwnedNotify(uint32_t agent, uint32_t skill);
void CharCliGameViewEvent(uint32_t agent, uint32_t kind, uint32_t value);
void CharCliAgentSpeech(uint32_t agent, const char16_t* name, const char16_t* text, uint32_t channel);
void CharCliAgentSay(uint32_t agent, const char16_t* text);
void CharCliPrefData(uint32_t bytes, const void* data);
void CharCliNoticeAdd(const char16_t* text, uint32_t value);
void CharCliNoticeEnd();
void CharCliDialogBox(uint32_t value1, const char16_t* text1, uint32_t value2, const char16_t* text2,
                      uint32_t value3);
void CharCliNamedNotice(const char16_t* name, uint32_t value);

// The notice at the index (advanced): 1; past the end 0 and a zeroed row.
struct CharCliNoticeRow {
    const char16_t* text;
    uint32_t value;
};
uint32_t CharCliNoticeEnum(uint32_t* index, CharCliNoticeRow* row);

// The preference store hands over where the server's preference blob goes
// (message 180); none: nowhere.
using CharServerDataOp = void (*)(uint32_t bytes, const void* data);
void CharCliSetServerDataOp(CharServerDataOp op);

// What the map-change reset empties of these.
void CharCliChatReset(struct CharCliContext* context);
