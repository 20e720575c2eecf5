// Handlers of the chat, speech, hint and game-view messages.
#include <bit>
#include <iterator>

#include "base/rtl/byteio.h"
#include "char/charchat.h"
#include "char/charmsg.h"
#include "char/charmsgint.h"
#include "char/charsayint.h"

namespace {

// Decodes the chat, speech, hint and game-view records and passes their fields to the matching
// CharCli operations. CharChatMsgHandle gives the handler table to the shared runner, along with
// the id and the record. A handler reads its fields in record order, tests the reader once after
// the last read, and only then acts, so a record that fails to read changes nothing. Decoded texts
// are locals of the handler, so an operation that needs one later must copy it.
constexpr uint32_t PIECE_UNITS = 122;
constexpr uint32_t PREF_DATA_BYTES = 256;

// Takes the word's bits as a float without converting the number: 0x3f800000 becomes 1.0, not
// 1065353216.0.
float F32(ByteReader* r) {
    return std::bit_cast<float>(r->U32());
}

void GameViewText(ByteReader* r) {
    const CharMsgText<64> text(r);
    if (r->Ok())
        CharCliGameViewText(text.Get());
}

void PartyPlayerSetAgent(ByteReader* r) {
    // Fields are read into locals one statement at a time, here and in the other handlers. C++
    // does not fix the order in which call arguments are evaluated, so reads placed inside the
    // call could swap fields.
    const uint32_t player = r->U32();
    const uint32_t agent = r->U32();
    if (r->Ok())
        CharCliPartyPlayerSetAgent(player, agent);
}

void GameMessage(ByteReader* r) {
    const CharMsgText<8> sender(r);
    const CharMsgText<128> text(r);
    const uint32_t kind = r->U32();
    const uint32_t value = r->U32();
    // The single test covers all four reads above; the values must not be used before it passes.
    if (r->Ok())
        CharCliGameMessage(sender.Get(), text.Get(), kind, value);
}

void GameViewValues(ByteReader* r) {
    const float a = F32(r);
    const float b = F32(r);
    if (r->Ok())
        CharCliGameViewValues(a, b);
}

void GameViewAgentValues(ByteReader* r) {
    const float a = F32(r);
    const float b = F32(r);
    const uint32_t agent = r->U32();
    if (r->Ok())
        CharCliGameViewAgentValues(a, b, agent);
}

void GameViewPointValues(ByteReader* r) {
    const float a = F32(r);
    const float b = F32(r);
    float position[2];
    // The two coordinates are separate reads in sequence, and they sit between the value pair and
    // the plane in the record.
    position[0] = F32(r);
    position[1] = F32(r);
    const uint32_t plane = r->U32();
    if (r->Ok())
        CharCliGameViewPointValues(a, b, position, plane);
}

void ChatTextAppend(ByteReader* r) {
    // Each piece is only one part of a text. Nothing is shown until one of the chat messages below
    // closes it.
    const CharMsgText<PIECE_UNITS> piece(r);
    if (r->Ok())
        CharCliChatTextAppend(piece.Get());
}

void ChatPlayer(ByteReader* r) {
    // Carries no text of its own: the line is whatever the earlier append messages collected.
    const uint32_t player = r->U32();
    const uint32_t channel = r->U32();
    if (r->Ok())
        CharCliChatPlayer(player, channel);
}

void ChatAgent(ByteReader* r) {
    const uint32_t agent = r->U32();
    const uint32_t channel = r->U32();
    // The tag comes last in the record but is the middle argument of the operation.
    const CharMsgText<8> tag(r);
    if (r->Ok())
        CharCliChatAgent(agent, tag.Get(), channel);
}

void ChatNamed(ByteReader* r) {
    // Here the channel leads the record, unlike in the player and agent variants, where the id
    // comes first.
    const uint32_t channel = r->U32();
    const CharMsgText<32> name(r);
    const CharMsgText<6> tag(r);
    if (r->Ok())
        CharCliChatNamed(name.Get(), tag.Get(), channel);
}

void ChatPlayerLocal(ByteReader* r) {
    const uint32_t player = r->U32();
    const uint32_t channel = r->U32();
    if (r->Ok())
        CharCliChatPlayerLocal(player, channel);
}

void GameViewFraction(ByteReader* r) {
    const uint32_t value = r->U32();
    const uint32_t value2 = r->U32();
    if (r->Ok())
        CharCliGameViewFraction(value, value2);
}

void Hint(ByteReader* r) {
    const uint32_t hint = r->U32();
    // The tag sits between the words of the record, so it has to be read before the seconds.
    const CharMsgText<8> tag(r);
    const uint32_t seconds = r->U32();
    const uint32_t value1 = r->U32();
    const uint32_t value2 = r->U32();
    if (r->Ok())
        CharCliHintShow(hint, tag.Get(), seconds, value1, value2);
}

void HintRemove(ByteReader* r) {
    const uint32_t hint = r->U32();
    if (r->Ok())
        CharCliHintRemove(hint);
}

void SetContextValueB(ByteReader* r) {
    const uint32_t value = r->U32();
    if (r->Ok())
        CharCliSetContextValueB(value);
}

void SetUnusedValue(ByteReader* r) {
    // Reads the field and discards it, so the message has a handler but no effect.
    r->U32();
}

void NpcMessage(ByteReader* r) {
    const uint32_t kind = r->U32();
    const CharMsgText<128> text(r);
    const uint32_t value1 = r->U32();
    const uint32_t value2 = r->U32();
    if (r->Ok())
        CharCliNpcMessage(kind, text.Get(), value1, value2);
}

void SpeechAppend(ByteReader* r) {
    // Feeds the speech buffer, which is separate from the chat buffer, so the two kinds of text
    // can be collected side by side.
    const CharMsgText<PIECE_UNITS> piece(r);
    if (r->Ok())
        CharCliSpeechAppend(piece.Get());
}

void Speech(ByteReader* r) {
    // Closes the collected speech. It takes effect even when no piece came before it.
    const uint32_t agent = r->U32();
    if (r->Ok())
        CharCliSpeech(agent);
}

void SkillOwnedNotify(ByteReader* r) {
    const uint32_t agent = r->U32();
    const uint32_t skill = r->U32();
    if (r->Ok())
        CharCliSkillOwnedNotify(agent, skill);
}

void GameViewEvent(ByteReader* r) {
    const uint32_t agent = r->U32();
    const uint32_t kind = r->U32();
    const uint32_t value = r->U32();
    if (r->Ok())
        CharCliGameViewEvent(agent, kind, value);
}

void AgentSpeech(ByteReader* r) {
    const uint32_t agent = r->U32();
    const CharMsgText<32> name(r);
    // The channel precedes the text in the record but follows it in the call.
    const uint32_t channel = r->U32();
    const CharMsgText<PIECE_UNITS> text(r);
    if (r->Ok())
        CharCliAgentSpeech(agent, name.Get(), text.Get(), channel);
}

void AgentSay(ByteReader* r) {
    const uint32_t agent = r->U32();
    const CharMsgText<PIECE_UNITS> text(r);
    if (r->Ok())
        CharCliAgentSay(agent, text.Get());
}

void PrefData(ByteReader* r) {
    const uint32_t count = r->U32();
    uint8_t data[PREF_DATA_BYTES];
    // The record holds the full 256 bytes whatever the count says, so all of them are read. With a
    // count of 40, only the first 40 are passed on.
    r->Bytes(data, sizeof(data));
    if (!r->Ok())
        return;
    // Tested after the reader check, since a count from a failed read means nothing. 256 is
    // accepted; 257 is logged and dropped, because the receiver would read past the buffer.
    if (count > PREF_DATA_BYTES) {
        LogCount(CHAR_MSG_PREF_DATA, count, PREF_DATA_BYTES);
        return;
    }
    CharCliPrefData(count, data);
}

void NoticeAdd(ByteReader* r) {
    const CharMsgText<128> text(r);
    const uint32_t value = r->U32();
    if (r->Ok())
        CharCliNoticeAdd(text.Get(), value);
}

// The message has no fields, so the reader is left unused.
void NoticeEnd(ByteReader*) {
    CharCliNoticeEnd();
}

void DialogBox(ByteReader* r) {
    // All three words come before both texts in the record, while the operation takes them
    // interleaved; keep the reads in this order.
    const uint32_t value1 = r->U32();
    const uint32_t value2 = r->U32();
    const uint32_t value3 = r->U32();
    const CharMsgText<128> text1(r);
    const CharMsgText<128> text2(r);
    if (r->Ok())
        CharCliDialogBox(value1, text1.Get(), value2, text2.Get(), value3);
}

void NamedNotice(ByteReader* r) {
    const CharMsgText<32> name(r);
    const uint32_t value = r->U32();
    if (r->Ok())
        CharCliNamedNotice(name.Get(), value);
}

// Ties each message id to its decoder. A new handler does nothing until it has a row here; the row
// count passed on below follows from the array itself.
const CharMsgHandler s_handlers[] = {
    {CHAR_MSG_GAME_VIEW_TEXT, GameViewText},
    {CHAR_MSG_PARTY_PLAYER_SET_AGENT, PartyPlayerSetAgent},
    {CHAR_MSG_GAME_MESSAGE, GameMessage},
    {CHAR_MSG_GAME_VIEW_VALUES, GameViewValues},
    {CHAR_MSG_GAME_VIEW_AGENT_VALUES, GameViewAgentValues},
    {CHAR_MSG_GAME_VIEW_POINT_VALUES, GameViewPointValues},
    {CHAR_MSG_CHAT_TEXT_APPEND, ChatTextAppend},
    {CHAR_MSG_CHAT_PLAYER, ChatPlayer},
    {CHAR_MSG_CHAT_AGENT, ChatAgent},
    {CHAR_MSG_CHAT_NAMED, ChatNamed},
    {CHAR_MSG_CHAT_PLAYER_LOCAL, ChatPlayerLocal},
    {CHAR_MSG_GAME_VIEW_FRACTION, GameViewFraction},
    {CHAR_MSG_HINT, Hint},
    {CHAR_MSG_HINT_REMOVE, HintRemove},
    {CHAR_MSG_SET_CONTEXT_VALUE_B, SetContextValueB},
    {CHAR_MSG_SET_UNUSED_VALUE, SetUnusedValue},
    {CHAR_MSG_NPC_MESSAGE, NpcMessage},
    {CHAR_MSG_SPEECH_APPEND, SpeechAppend},
    {CHAR_MSG_SPEECH, Speech},
    {CHAR_MSG_SKILL_OWNED_NOTIFY, SkillOwnedNotify},
    {CHAR_MSG_GAME_VIEW_EVENT, GameViewEvent},
    {CHAR_MSG_AGENT_SPEECH, AgentSpeech},
    {CHAR_MSG_AGENT_SAY, AgentSay},
    {CHAR_MSG_PREF_DATA, PrefData},
    {CHAR_MSG_NOTICE_ADD, NoticeAdd},
    {CHAR_MSG_NOTICE_END, NoticeEnd},
    {CHAR_MSG_DIALOG_BOX, DialogBox},
    {CHAR_MSG_NAMED_NOTICE, NamedNotice},
};

}  // namespace

// The module's only entry point outside the anonymous namespace; the result is the shared runner's
// own.
bool CharChatMsgHandle(uint32_t id, const uint8_t* record, uint32_t bytes) {
    return CharMsgRunHandler(s_handlers, std::size(s_handlers), id, record, bytes);
}
