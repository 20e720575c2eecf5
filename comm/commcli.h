// The comm client: command texts sent to the game server (the last 16 kept
// for the server to ask for again), coded texts shown in the chat window,
// and the chat texts of server error codes. Process-wide state, used only
// from the game's event context.
#pragma once

#include <cstdint>

constexpr uint32_t COMM_TEXT_RING = 16;
constexpr uint32_t COMM_TYPES = 15;
// Units of the text field of message 98, terminator included.
constexpr uint32_t COMM_SEND_TEXT_UNITS = 138;
constexpr uint32_t COMM_SEND_RECORD_BYTES = 8 + 2 * COMM_SEND_TEXT_UNITS;

// Chat window broadcast of a line, its record valid during the broadcast.
constexpr uint32_t COMM_UI_DISPLAY_TEXT = 0x1000007e;
struct CommUiText {
    uint32_t channel;
    const char16_t* text;
};

// Keeps a copy of the whole text and sends message 98 {agent, the text cut
// to 137 units} on the game connection.
void CommCliSendText(const char16_t* text, uint32_t agent);
// Sends the text kept at a ring index to the authentication server; an
// index of 16 or more, or an empty slot, sends nothing.
void CommCliResendText(uint32_t index);
// Frees every kept text; the ring starts again at 0.
void CommCliReset();
// Frees every kept text; the ring index stays.
void CommCliFreeTexts();
// Shows a valid coded text on a chat channel, with its player-id
// parameters (tags 13 to 15) rewritten into names. An invalid text is the
// caller's fault (fatal).
void CommCliDisplayText(uint32_t channel, const char16_t* codedText);
// The string id of a server error code's chat text; 0 when it has none.
uint32_t CommCliTextForError(uint32_t error);

// Once at start-up, before the first game connection: messages 98 and 261
// join the game channel.
void CommCliRegisterMessages();
// Message 261's handler: resends the slot the record names; always 1.
int CommMsgResendText(const void* record, void* param);

// Where the texts go: tests watch them instead (null: the game connection
// and the authentication server again).
struct CommCliSenders {
    void (*sendStruct)(uint32_t bytes, const void* record);
    void (*sendLongText)(const char16_t* text);
};
void CommCliSetSenders(const CommCliSenders* senders);
