// Chat, speech, hints and game-view notices.
#include "char/charchat.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "char/charcontext.h"
#include "char/chardata.h"
#include "char/charevent.h"
#include "char/charquery.h"
#include "char/charskill.h"
#include "comm/commcli.h"
#include "engine/frame/frapi.h"
#include "engine/text/textapi.h"
#include "friend/friendapi.h"
#include "party/cli/partycli.h"

namespace {

// Turns character messages that are already decoded into UI broadcasts, holding in the client
// context whatever must outlast one message. Chat and speech text grows in two pending buffers
// through the append calls, and a later closing call consumes one buffer and empties it, so the
// pieces must come before their closing message. Notices collect as rows that can be enumerated
// until the end notice or a reset. Payloads are mostly locals passed by address, so a receiver
// must copy what it wants to keep after the broadcast returns.
constexpr uint32_t TEXT_SEX_FEMALE = 10;
constexpr uint32_t TEXT_SEX_MALE = 11;
constexpr uint32_t PLAYER_TAG_FIRST = 13;
constexpr uint32_t PLAYER_TAG_LAST = 15;

// Null until CharCliSetServerDataOp stores a callback; preference data that arrives before then is
// discarded, not queued.
CharServerDataOp s_serverData;

CharCliContext* Ctx() {
    CharCliContext* context = CharCliContextGet();
    ASSERT(context);
    return context;
}

// Pieces grow one terminated text. A text past the cap is emptied and its
// message dropped: half a coded string is not one.
void Append(TArray<char16_t>* text, bool* dropped, const char16_t* piece, const char* what) {
    // Once one piece has overflowed, the later pieces of the same message are ignored too.
    // Otherwise the tail would start a fresh text and pass for a whole message.
    if (*dropped)
        return;
    const uint32_t units = StrLen(piece);
    // The stored count includes the terminator, so the text itself is one unit shorter; an empty
    // array holds 0.
    const uint32_t held = text->Count() ? text->Count() - 1 : 0;
    // The extra 1 is the terminator. With 4000 units held, a piece of 95 gives 4096 and fits,
    // while one of 96 gives 4097 and drops the message.
    if (held + units + 1 > CHAR_PENDING_TEXT_MAX) {
        LogMsg(LOG_ERROR, "Char: %s text beyond %u units dropped", what, CHAR_PENDING_TEXT_MAX);
        text->Clear();
        *dropped = true;
        return;
    }
    // Cuts the old terminator so that the text does not end at the seam. With "ab" held the count
    // is 3 and is cut to 2; appending "cd" with its own terminator makes it 5.
    if (text->Count())
        text->SetCount(held);
    text->Append(piece, units + 1);
}

// Takes the collected chat text: none when there is none, or when it was
// dropped or is not a valid coded string (logged). Empty afterwards either way.
class PendingChat {
public:
    // Keeps a pointer into the context's buffer, not a copy, so nothing may be appended while this
    // object lives. On failure the pointer stays null and the caller must give up the message.
    explicit PendingChat(CharCliContext* context) : m_context(context) {
        const TArray<char16_t>& text = context->pendingChatText;
        if (context->pendingChatDropped || !text.Count() || !TextValidateCoded(text.Ptr()))
            LogMsg(LOG_ERROR, "Invalid coded string received from server");
        else
            m_text = text.Ptr();
    }
    // Runs on each way out of the caller, early returns included, so a line that is refused cannot
    // run into the next message. It also runs after the broadcast, which still needs the text.
    ~PendingChat() {
        m_context->pendingChatText.Clear();
        m_context->pendingChatDropped = false;
    }
    const char16_t* Get() const { return m_text; }
    // Hands the text on without a null check; callers test Get first.
    const char16_t* Rewritten() const {
        return TextRewriteCoded(m_text, PLAYER_TAG_FIRST, PLAYER_TAG_LAST, CharCliGetPlayerName);
    }

private:
    CharCliContext* m_context;
    const char16_t* m_text = nullptr;
};

// A player's line is dropped when the player is ignored by name; an id with
// class bits names no player.
bool PlayerLineDropped(CharCliContext* context, uint32_t player) {
    // Player 0 has no name to look up, so the line is kept.
    if (!player)
        return false;
    // Must come before the range check below, which would otherwise let a large id with class bits
    // through as a merely unknown player.
    if (player & CHAR_CLASS_BASE_MASK) {
        LogMsg(LOG_ERROR, "Char: chat line of player %#x dropped", player);
        return true;
    }
    // A player beyond the array has no known name to compare, so the line is kept. A missing or
    // empty name below has the same result.
    if (player >= context->playerArray.Count())
        return false;
    const char16_t* name = CharCliTextGet(context->playerArray[player].name);
    return name && *name && FriendCliIsIgnored(name);
}

// Folds an empty text into null, so that receivers have a single "no text" case to test.
const char16_t* NoneWhenEmpty(const char16_t* text) {
    return text && *text ? text : nullptr;
}

}  // namespace

void CharCliGameViewText(const char16_t* text) {
    FrameBroadcastMsg(CHAR_UI_GAME_VIEW_TEXT, (uintptr_t)text, 0);
}

void CharCliPartyPlayerSetAgent(uint32_t player, uint32_t agent) {
    PartyCliSetPlayerAssist(player, agent);
}

void CharCliGameMessage(const char16_t* sender, const char16_t* text, uint32_t kind, uint32_t value) {
    const CharUiGameMessage payload = {NoneWhenEmpty(sender), NoneWhenEmpty(text), kind, -1.0f, value};
    FrameBroadcastMsg(CHAR_UI_GAME_MESSAGE, (uintptr_t)&payload, 0);
}

void CharCliGameViewValues(float a, float b) {
    // The agent field is 0 because this payload type is shared with the per-agent variant below.
    const CharUiValues payload = {a, b, 0};
    FrameBroadcastMsg(CHAR_UI_GAME_VIEW_VALUES, (uintptr_t)&payload, 0);
}

void CharCliGameViewAgentValues(float a, float b, uint32_t agent) {
    const CharUiValues payload = {a, b, agent};
    FrameBroadcastMsg(CHAR_UI_GAME_VIEW_AGENT_VALUES, (uintptr_t)&payload, 0);
}

void CharCliGameViewPointValues(float a, float b, const float position[2], uint32_t plane) {
    const CharUiPointValues payload = {a, b, position[0], position[1], plane, 0};
    FrameBroadcastMsg(CHAR_UI_GAME_VIEW_POINT_VALUES, (uintptr_t)&payload, 0);
}

void CharCliChatTextAppend(const char16_t* piece) {
    CharCliContext* context = Ctx();
    Append(&context->pendingChatText, &context->pendingChatDropped, piece, "chat");
}

void CharCliSpeechAppend(const char16_t* piece) {
    CharCliContext* context = Ctx();
    Append(&context->pendingSpeechText, &context->pendingSpeechDropped, piece, "speech");
}

void CharCliChatPlayer(uint32_t player, uint32_t channel) {
    CharCliContext* context = Ctx();
    // Built before the checks on purpose: the pending text is used up even when the line is then
    // dropped.
    const PendingChat pending(context);
    if (!pending.Get() || PlayerLineDropped(context, player))
        return;
    const char16_t* text = pending.Rewritten();
    // Player 0 means the controlled player here, but only for choosing the speaker; the ignore
    // check above still saw 0.
    const uint32_t speaker = player ? player : context->controlledPlayerId;
    // Without a known speaker the text goes out with no sex code appended.
    if (speaker && speaker < context->playerArray.Count()) {
        const uint32_t appearance = context->playerArray[speaker].charData.appearance;
        // Any nonzero value in the sex slot counts as female.
        const bool female = CharDataAppearanceGet(CHAR_APPEARANCE_SLOT_SEX, appearance) != 0;
        text = TextAppendCoded(text, female ? TEXT_SEX_FEMALE : TEXT_SEX_MALE);
    }
    const CommUiText payload = {channel, text};
    FrameBroadcastMsg(CHAR_UI_CHAT_PLAYER, (uintptr_t)&payload, 0);
}

void CharCliChatPlayerLocal(uint32_t player, uint32_t channel) {
    CharCliContext* context = Ctx();
    const PendingChat pending(context);
    if (!pending.Get() || PlayerLineDropped(context, player))
        return;
    // Unlike CharCliChatPlayer, this passes the player id on as received, 0 included, and appends
    // no sex code.
    const uintptr_t payload[3] = {channel, (uintptr_t)pending.Rewritten(), player};
    FrameBroadcastMsg(CHAR_UI_CHAT_PLAYER_LOCAL, (uintptr_t)payload, 0);
}

void CharCliChatAgent(uint32_t agent, const char16_t* tag, uint32_t channel) {
    // No ignore check applies to agent lines; only a missing or invalid text stops them.
    const PendingChat pending(Ctx());
    if (!pending.Get())
        return;
    const uintptr_t payload[5] = {channel, (uintptr_t)pending.Rewritten(), (uintptr_t)tag, agent, 0};
    FrameBroadcastMsg(CHAR_UI_CHAT_AGENT, (uintptr_t)payload, 0);
}

void CharCliChatNamed(const char16_t* name, const char16_t* tag, uint32_t channel) {
    const PendingChat pending(Ctx());
    if (!pending.Get() || FriendCliIsIgnored(name))
        return;
    const uintptr_t payload[4] = {channel, (uintptr_t)pending.Rewritten(), (uintptr_t)name, (uintptr_t)tag};
    FrameBroadcastMsg(CHAR_UI_CHAT_NAMED, (uintptr_t)payload, 0);
}

void CharCliGameViewFraction(uint32_t value, uint32_t value2) {
    // The first value counts fifths and is not clamped: 3 becomes 0.6, and 10 would become 2.0.
    // The second value leads in the payload.
    const CharUiFraction payload = {value2, (float)value / 5.0f};
    FrameBroadcastMsg(CHAR_UI_GAME_VIEW_FRACTION, (uintptr_t)&payload, 0);
}

void CharCliHintShow(uint32_t hint, const char16_t* tag, uint32_t seconds, uint32_t value1, uint32_t value2) {
    if (hint & CHAR_HINT_ID_BIT_CLIENT) {
        LogMsg(LOG_ERROR, "Char: hint %#x of the client's own ids dropped", hint);
        return;
    }
    // Seconds become milliseconds with half a second added: 3 gives 3500, and 0 still gives 500.
    const uintptr_t payload[5] = {hint, (uintptr_t)tag, value1, (uint32_t)(seconds * 1000u + 500u), value2};
    FrameBroadcastMsg(CHAR_UI_HINT, (uintptr_t)payload, 0);
}

void CharCliHintRemove(uint32_t hint) {
    const uintptr_t payload[1] = {hint};
    FrameBroadcastMsg(CHAR_UI_HINT_REMOVE, (uintptr_t)payload, 0);
}

void CharCliSetContextValueB(uint32_t value) {
    Ctx()->contextValueB = value;
}

void CharCliNpcMessage(uint32_t kind, const char16_t* text, uint32_t value1, uint32_t value2) {
    const uintptr_t payload[4] = {kind, (uintptr_t)text, value1, value2};
    FrameBroadcastMsg(CHAR_UI_NPC_MESSAGE, (uintptr_t)payload, 0);
}

void CharCliSpeech(uint32_t agent) {
    CharCliContext* context = Ctx();
    // Turning to the speaker needs a controlled character; without one the speech is still shown.
    if (context->playerControlledChar)
        CharCliFaceAgent(context->playerControlledChar, agent);
    const TArray<char16_t>& text = context->pendingSpeechText;
    // Where chat gives up on a missing or dropped text, speech is still broadcast, with a null
    // text.
    const char16_t* speech = !context->pendingSpeechDropped && text.Count() ? text.Ptr() : nullptr;
    const uintptr_t payload[3] = {1, agent, (uintptr_t)speech};
    FrameBroadcastMsg(CHAR_UI_SPEECH, (uintptr_t)payload, 0);
    // Has to follow the broadcast, because the payload points into this buffer.
    context->pendingSpeechText.Clear();
    context->pendingSpeechDropped = false;
}

void CharCliSkillOwnedNotify(uint32_t agent, uint32_t skill) {
    const CharCliContext* context = Ctx();
    uint32_t owned = 0;
    if (context->skills) {
        const TArray<uint32_t>& bits = context->skills->ownedBits;
        // One bit per skill in 32-bit words: skill 70 is bit 6 of word 2. A skill beyond the
        // array, like a context without skill data, reports 0.
        owned = skill / 32 < bits.Count() && (bits[skill / 32] >> (skill % 32) & 1) ? 1 : 0;
    }
    const uintptr_t payload[3] = {skill, agent, owned};
    FrameBroadcastMsg(CHAR_UI_SKILL_OWNED, (uintptr_t)payload, 0);
}

void CharCliGameViewEvent(uint32_t agent, uint32_t kind, uint32_t value) {
    switch (kind) {
        case 0: {
            // The second flag arrives as 0 or 2, not 0 or 1: a value of 3 sends 1 and 2.
            const uintptr_t payload[3] = {agent, value & 1, value & 2};
            FrameBroadcastMsg(CHAR_UI_GAME_VIEW_EVENT0, (uintptr_t)payload, 0);
            break;
        }
        case 1: {
            const uintptr_t payload[1] = {agent};
            FrameBroadcastMsg(CHAR_UI_GAME_VIEW_EVENT1, (uintptr_t)payload, 0);
            break;
        }
        case 2: {
            const uintptr_t payload[2] = {agent, value};
            FrameBroadcastMsg(CHAR_UI_GAME_VIEW_EVENT2, (uintptr_t)payload, 0);
            break;
        }
        case 3:
        case 4:
        case 5:
            // Relies on the three message ids being consecutive: kind 5 adds 2 to the EVENT3 id
            // and gives EVENT5.
            FrameBroadcastMsg(CHAR_UI_GAME_VIEW_EVENT3 + (kind - 3), 0, 0);
            break;
        // Other kinds are ignored without a log entry.
        default:
            break;
    }
}

void CharCliAgentSpeech(uint32_t agent, const char16_t* name, const char16_t* text, uint32_t channel) {
    const uintptr_t payload[5] = {agent, (uintptr_t)name, (uintptr_t)text, 0, channel};
    FrameBroadcastMsg(CHAR_UI_AGENT_SPEECH, (uintptr_t)payload, 0);
}

void CharCliAgentSay(uint32_t agent, const char16_t* text) {
    const uintptr_t payload[4] = {agent, (uintptr_t)text, 0, 0};
    FrameBroadcastMsg(CHAR_UI_AGENT_SAY, (uintptr_t)payload, 0);
}

void CharCliPrefData(uint32_t bytes, const void* data) {
    if (s_serverData)
        s_serverData(bytes, data);
}

void CharCliSetServerDataOp(CharServerDataOp op) {
    s_serverData = op;
}

void CharCliNoticeAdd(const char16_t* text, uint32_t value) {
    CharCliNotice& row = Ctx()->noticeRows.Add();
    row.value = value;
    // The length plus one stores the terminator as well, since CharCliNoticeEnum hands the row out
    // as a plain string pointer.
    row.text.Assign(text, StrLen(text) + 1);
    const uintptr_t payload[2] = {(uintptr_t)text, value};
    FrameBroadcastMsg(CHAR_UI_NOTICE_ADDED, (uintptr_t)payload, 0);
}

void CharCliNoticeEnd() {
    // The rows go before the broadcast, so a receiver that enumerates on this message finds none.
    Ctx()->noticeRows.Destroy();
    FrameBroadcastMsg(CHAR_UI_NOTICE_END, 0, 0);
}

uint32_t CharCliNoticeEnum(uint32_t* index, CharCliNoticeRow* row) {
    ASSERT(index && row);
    const TArray<CharCliNotice>& rows = Ctx()->noticeRows;
    if (*index >= rows.Count()) {
        *row = {};
        return 0;
    }
    // Start the index at 0 and call until the result is 0. The returned text points into the
    // stored row, so it must not be used after the rows are changed or destroyed.
    const CharCliNotice& notice = rows[(*index)++];
    *row = {notice.text.Ptr(), notice.value};
    return 1;
}

void CharCliDialogBox(uint32_t value1, const char16_t* text1, uint32_t value2, const char16_t* text2,
                      uint32_t value3) {
    const uintptr_t payload[5] = {value1, (uintptr_t)text1, value2, (uintptr_t)text2, value3};
    FrameBroadcastMsg(CHAR_UI_DIALOG_BOX, (uintptr_t)payload, 0);
}

void CharCliNamedNotice(const char16_t* name, uint32_t value) {
    const uintptr_t payload[2] = {value, (uintptr_t)name};
    FrameBroadcastMsg(CHAR_UI_NAMED_NOTICE, (uintptr_t)payload, 0);
}

void CharCliChatReset(CharCliContext* context) {
    context->pendingChatText.Destroy();
    context->pendingSpeechText.Destroy();
    // The flags must be cleared along with the texts. One left set would make Append ignore the
    // next message's pieces, and that message would be lost.
    context->pendingChatDropped = context->pendingSpeechDropped = false;
    context->noticeRows.Destroy();
}
