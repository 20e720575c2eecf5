// Command texts and their ring, the chat window's texts and error texts.
#include "comm/commcli.h"

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "char/charquery.h"
#include "engine/frame/frapi.h"
#include "engine/text/textapi.h"
#include "net/gamelib/gcapi.h"
#include "net/gamelib/gctrans.h"
#include "net/msg/msgconn.h"

namespace {

constexpr uint32_t COMM_MSG_SEND_TEXT = 98;
constexpr uint32_t PLAYER_TAG_FIRST = 13;
constexpr uint32_t PLAYER_TAG_LAST = 15;

char16_t* s_texts[COMM_TEXT_RING];
// The slot the next text goes into, always below COMM_TEXT_RING. Once all slots are in use it is
// also the slot of the oldest text.
uint32_t s_ringIndex;
const CommCliSenders* s_senders;

// Installed senders take the record in place of the connection. With neither senders nor a game
// connection the record is dropped silently, though CommCliSendText has already kept its text for
// a resend.
void SendStruct(uint32_t bytes, const void* record) {
    if (s_senders) {
        s_senders->sendStruct(bytes, record);
        return;
    }
    if (MsgConn* conn = GcGetGameConnection())
        MsgConnSendStruct(conn, bytes, record);
}

void SendLongText(const char16_t* text) {
    if (s_senders)
        s_senders->sendLongText(text);
    else
        GcSendLongText(text);
}

struct ErrorText {
    uint32_t error;
    uint32_t stringId;
};

constexpr ErrorText ERROR_TEXTS[] = {
    {2, 1646},   {23, 501},   {28, 715},   {31, 1275},  {36, 499},   {37, 500},
    {44, 1268},  {52, 1922},  {53, 1920},  {54, 1921},  {55, 1918},  {65, 1924},
    {91, 502},   {117, 1919}, {118, 1646}, {123, 1294}, {231, 83574},
};

}  // namespace

void CommCliSendText(const char16_t* text, uint32_t agent) {
    ASSERT(text);
    // A slot is reused after 16 texts: the 17th lands in slot 0 and frees the first. The old text
    // must go before the pointer is overwritten, or it would leak.
    MemFree(s_texts[s_ringIndex]);
    s_texts[s_ringIndex] = StrDup(text);
    s_ringIndex = s_ringIndex + 1 == COMM_TEXT_RING ? 0 : s_ringIndex + 1;

    uint8_t record[COMM_SEND_RECORD_BYTES];
    ByteWriter writer(record, sizeof(record));
    writer.U32(COMM_MSG_SEND_TEXT);
    writer.U32(agent);
    char16_t field[COMM_SEND_TEXT_UNITS];
    StrCopy(field, text, COMM_SEND_TEXT_UNITS);
    // The loop writes all 138 units, zeros after the text, because the record has a fixed size of
    // 8 + 2 * 138 = 284 bytes. For "ab", units is 2, so 136 zeros follow. Reading field past its
    // terminator would send uninitialised stack data.
    const uint32_t units = StrLen(field);
    for (uint32_t i = 0; i < COMM_SEND_TEXT_UNITS; ++i)
        writer.U16(i < units ? (uint16_t)field[i] : 0);
    SendStruct(sizeof(record), record);
}

void CommCliResendText(uint32_t index) {
    if (index >= COMM_TEXT_RING || !s_texts[index])
        return;
    SendLongText(s_texts[index]);
}

void CommCliFreeTexts() {
    for (char16_t*& text : s_texts) {
        MemFree(text);
        // Null marks the slot empty: CommCliResendText skips it, and the next CommCliSendText does
        // not free the same pointer twice.
        text = nullptr;
    }
}

void CommCliReset() {
    LogMsg(LOG_NOTE, "Comm client: reset");
    CommCliFreeTexts();
    s_ringIndex = 0;
}

void CommCliDisplayText(uint32_t channel, const char16_t* codedText) {
    ASSERTMSG(TextValidateCoded(codedText), "TextValidateCoded(codedText)");
    const char16_t* text = TextRewriteCoded(codedText, PLAYER_TAG_FIRST, PLAYER_TAG_LAST, CharCliGetPlayerName);
    const CommUiText payload = {channel, text};
    FrameBroadcastMsg(COMM_UI_DISPLAY_TEXT, (uintptr_t)&payload, 0);
}

uint32_t CommCliTextForError(uint32_t error) {
    for (const ErrorText& row : ERROR_TEXTS) {
        if (row.error == error)
            return row.stringId;
    }
    return 0;
}

void CommCliSetSenders(const CommCliSenders* senders) {
    s_senders = senders;
}
