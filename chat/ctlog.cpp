// The chat log, its hide flags and the handler of the posted results.
#include <string>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "chat/ctapi.h"
#include "chat/ctchatedit.h"
#include "chat/ctfilter.h"
#include "chat/ctlogint.h"
#include "comm/commcli.h"
#include "engine/event/evtapi.h"
#include "engine/text/textapi.h"
#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gcapi.h"
#include "net/gamelib/gcportal.h"
#include "net/gamelib/gctrans.h"
#include "pref/prapi.h"

// Null before ChatStartupState and after ChatShutdownState. ChatLogAdd, ChatLogGetEntry and
// ChatLogHoldWhispers allow for that, while ChatOnPostedMessage and ChatLogResumeWhispers assert.
ChatLog* s_log;

namespace {
const ChatPrefs s_storePrefs = {PrefGetFlag, PrefGetChatFilter};
}  // namespace
const ChatPrefs* s_prefs = &s_storePrefs;

void ChatSetPrefs(const ChatPrefs* prefs) {
    // Null brings back the table that reads the stored preferences.
    s_prefs = prefs ? prefs : &s_storePrefs;
}

namespace {

constexpr uint32_t NAME_UNITS = 20;
constexpr uint32_t ERROR_WHISPER_OFFLINE = 118;
constexpr uint32_t ERROR_WHISPER_DELIVERED = 2;
constexpr uint32_t ERROR_PORTAL_LOGIN = 123;
constexpr uint32_t MESSAGE_COUNT_FULL = 30;
constexpr uint32_t POSTED_ALERT = 47;
constexpr uint32_t POSTED_MESSAGE_SENT = 49;

struct HideFlag {
    uint32_t channel;
    uint32_t flag;
};
// Channels 1 and 11 share flag 9; a channel that is not listed cannot be hidden.
constexpr HideFlag HIDE_FLAGS[] = {{0, 4}, {1, 9}, {11, 9}, {3, 8}, {6, 6}, {9, 7}, {12, 10}};

// A text field of a posted record: a fixed field is read whole, a trailing
// one up to its zero; the text ends at the first zero, cut to a chat text.
std::u16string ReadText(ByteReader* r, uint32_t units, bool fixed = true) {
    std::u16string text;
    bool ended = false;
    // A fixed field of 20 units holding "Ann" takes 40 bytes and yields three characters, so the
    // reader then stands at the next field. A trailing field stops at its zero, and an odd last
    // byte is left unread.
    for (uint32_t i = 0; i < units && r->Remaining() >= 2; ++i) {
        const char16_t c = (char16_t)r->U16();
        ended = ended || !c;
        if (ended && !fixed)
            break;
        if (!ended && text.size() < CHAT_TEXT_MAX_UNITS)
            text += c;
    }
    return text;
}

std::u16string Literal(const char16_t* text) {
    std::u16string out;
    for (; text && *text && out.size() < CHAT_TEXT_MAX_UNITS; ++text)
        out += *text < STRING_CHAR_FIRST ? u'?' : *text;
    return out;
}

void OnPosted(const EventInfo* info, const void* payload) {
    // This check comes first because the subtraction below would wrap for a payload shorter than
    // the header, and a far too large byte count could then pass.
    if (info->bytes < sizeof(EvtPostData))
        return;
    const uint8_t* post = static_cast<const uint8_t*>(payload);
    const uint32_t bytes = ByteLoadU32(post + 8);
    if (bytes > info->bytes - sizeof(EvtPostData))
        return;
    ChatOnPostedMessage(ByteLoadU32(post), post + sizeof(EvtPostData), bytes);
}

void OnWhisper(ByteReader* r) {
    ChatWhisper whisper;
    whisper.value = r->U32();
    whisper.name = ReadText(r, NAME_UNITS);
    whisper.message = ReadText(r, UINT32_MAX, false);
    const uint32_t level = s_prefs->getChatFilter();
    // The filter runs on a copy of the name just to learn whether it would be suppressed; if so,
    // the whisper is dropped.
    std::u16string name = whisper.name;
    ChatFilterText(name.data(), level);
    ChatFilterText(whisper.message.data(), level);
    if (!name[0] || !whisper.message[0])
        return;
    // The name stays as sent; only the message keeps its censoring.
    whisper.message.resize(StrLen(whisper.message.c_str()));
    // Held whispers are already filtered, while the friends-only rule is applied when they are
    // shown. At the limit the oldest one makes room and is counted for the log.
    if (!s_log->ready) {
        auto& held = s_log->held;
        if (held.size() >= CHAT_WHISPERS_HELD_MAX) {
            held.erase(held.begin());
            ++s_log->heldDropped;
        }
        held.push_back(std::move(whisper));
        return;
    }
    ChatShowWhisper(whisper);
}

void OnNotice(ByteReader* r) {
    const uint32_t code = r->U32();
    const uint32_t number = r->U32();
    const std::u16string a = ReadText(r, GC_NOTICE_TEXT_UNITS);
    const std::u16string b = ReadText(r, GC_NOTICE_TEXT_UNITS);
    // A code without a text ends here, before the portal login and the whisper names get their
    // turn.
    const uint32_t textId = CommCliTextForError(code);
    if (!textId)
        return;
    if (code == ERROR_PORTAL_LOGIN) {
        GcPortalLogin(nullptr, nullptr, nullptr, nullptr);
        return;
    }
    // Code 118 shows this text and then, below, the code's own text as well.
    if (code == ERROR_WHISPER_OFFLINE)
        ChatShowText(CHAT_CHANNEL_NOTICE, CHAT_TEXT_WHISPER_OFFLINE, a.c_str());
    if (code == ERROR_WHISPER_OFFLINE || code == ERROR_WHISPER_DELIVERED)
        ChatEditAddWhisperName(a.c_str());
    ChatShowText(CHAT_CHANNEL_NOTICE, textId, a.c_str(), b.c_str(), true, number);
}

}  // namespace

// Picks the parameters by what is given: with hasNumber both strings are passed, empty when null;
// otherwise param8 takes param7 along, which is then empty if null.
void ChatShowText(uint32_t channel, uint32_t textId, const char16_t* param7, const char16_t* param8, bool hasNumber,
                  uint32_t number) {
    const std::u16string a = Literal(param7);
    const std::u16string b = Literal(param8);
    const char16_t* coded;
    if (hasNumber)
        coded = TextMakeCodedV(textId, TEXT_PARAM_NUM1, number, TEXT_PARAM_STR1, a.c_str(), TEXT_PARAM_STR1 + 1,
                               b.c_str(), TEXT_PARAM_END);
    else if (param8)
        coded = TextMakeCodedV(textId, TEXT_PARAM_STR1, a.c_str(), TEXT_PARAM_STR1 + 1, b.c_str(), TEXT_PARAM_END);
    else if (param7)
        coded = TextMakeCodedV(textId, TEXT_PARAM_STR1, a.c_str(), TEXT_PARAM_END);
    else
        coded = TextMakeCoded(textId);
    CommCliDisplayText(channel, coded);
}

void ChatLogAdd(const char16_t* text, uint32_t commType) {
    ASSERT(text);
    if (!s_log || !ChatIsChannelNotSystem(commType))
        return;
    // next is the slot to write and, once the ring is full, also the oldest line, which is freed
    // by this assignment.
    s_log->ring[s_log->next] = std::make_unique<ChatLogEntry>(ChatLogEntry{commType, TimeGetFileTime(), text});
    s_log->next = (s_log->next + 1) % CHAT_LOG_LINES;
}

// index counts from the oldest slot and starts at 0; the call leaves it one past the entry it
// returns. With two lines in a fresh ring, next is 2, so the empty slots from 2 on are passed over
// before slots 0 and 1 come up. The text belongs to the log and lasts until its slot is reused or
// the log is reset.
const char16_t* ChatLogGetEntry(uint32_t* index, uint32_t* commType, uint64_t* fileTime) {
    ASSERT(index);
    ASSERT(commType);
    ASSERT(fileTime);
    for (uint32_t i = *index; s_log && i < CHAT_LOG_LINES; ++i) {
        const ChatLogEntry* entry = s_log->ring[(s_log->next + i) % CHAT_LOG_LINES].get();
        if (entry) {
            *index = i + 1;
            *commType = entry->channel;
            *fileTime = entry->fileTime;
            return entry->text.c_str();
        }
    }
    *commType = CHAT_CHANNEL_NONE;
    *fileTime = 0;
    return nullptr;
}

uint32_t ChatChannelGetHideFlag(uint32_t commType) {
    ASSERT(commType < COMM_TYPES);
    for (const HideFlag& h : HIDE_FLAGS) {
        if (h.channel == commType)
            return h.flag;
    }
    return CHAT_HIDE_FLAG_NONE;
}

bool ChatChannelIsHidden(uint32_t commType) {
    const uint32_t flag = ChatChannelGetHideFlag(commType);
    // The none value must be sorted out first, as it is no preference to ask for.
    return flag != CHAT_HIDE_FLAG_NONE && s_prefs->getFlag(flag) != 0;
}

bool ChatIsChannelNotSystem(uint32_t commType) {
    ASSERT(commType < COMM_TYPES);
    return commType != CHAT_CHANNEL_SYSTEM;
}

void ChatLogHoldWhispers() {
    if (s_log)
        s_log->ready = false;
}

void ChatLogResumeWhispers() {
    ASSERT(s_log);
    s_log->ready = true;
    if (s_log->heldDropped) {
        LogMsg(LOG_WARNING, "Chat: %u held whispers dropped, only the newest %u kept", s_log->heldDropped,
               CHAT_WHISPERS_HELD_MAX);
        s_log->heldDropped = 0;
    }
    // The whispers are moved out first, so the loop walks a list of its own that nothing arriving
    // meanwhile can change. They are shown oldest first.
    std::vector<ChatWhisper> held = std::move(s_log->held);
    s_log->held.clear();
    for (const ChatWhisper& whisper : held)
        ChatShowWhisper(whisper);
}

void ChatStartupState() {
    // A second start keeps the log it finds.
    if (!s_log)
        s_log = new ChatLog;
    ChatEditStartupState();
}

void ChatLogClose() {
    // The next account on this client sees nothing of this one's: its
    // lines, the whispers still held, who whispered, the names it whispered
    // to, its sent lines and its unsent texts.
    ChatEditStartupState();
    if (!s_log)
        return;
    // Whether whispers are held outlives the account, so it is carried over to the fresh log.
    const bool ready = s_log->ready;
    *s_log = ChatLog();
    s_log->ready = ready;
}

void ChatShutdownState() {
    ChatEditShutdownState();
    if (!s_log)
        return;
    delete s_log;
    // The null lets a second shutdown, or a late ChatLogAdd, return without touching freed memory.
    s_log = nullptr;
}

void ChatStartup() {
    ChatStartupState();
    // Taking the handler out first keeps a repeated start from registering it twice.
    EvtUnregisterHandler(EVENT_POST, OnPosted);
    EvtRegisterHandler(EVENT_POST, OnPosted, 0);
    ChatEditRegister();
}

void ChatShutdown() {
    ChatShutdownState();
    ChatEditUnregister();
    EvtUnregisterHandler(EVENT_POST, OnPosted);
}

// A break leads to the error line at the end; a return means the message was dealt with or is of
// no interest here. A whisper needs at least 4 + 2 * 20 = 44 bytes, the value and the name, and
// its message may be missing as far as this check goes. A null record counts as zero bytes.
void ChatOnPostedMessage(uint32_t id, const void* record, uint32_t bytes) {
    ASSERT(s_log);
    if (!record)
        bytes = 0;
    ByteReader r(record, bytes);
    switch (id) {
        case GC_UI_MSG_WHISPER:
            if (bytes < 4 + 2 * NAME_UNITS)
                break;
            OnWhisper(&r);
            return;
        case GC_UI_MSG_NOTICE:
            if (bytes < GC_NOTICE_BYTES)
                break;
            OnNotice(&r);
            return;
        case POSTED_ALERT:
            if (bytes < 4)
                break;
            if (r.U32())
                ChatShowText(CHAT_CHANNEL_ALERT, CHAT_TEXT_ALERT);
            return;
        case GC_UI_MSG_MESSAGE_RECORD: {
            if (bytes < 16)
                break;
            uint8_t messageId[16];
            r.Bytes(messageId, sizeof(messageId));
            GcMessageRecord message;
            if (GcGetMessageRecord(messageId, &message))
                ChatShowText(CHAT_CHANNEL_NOTICE, CHAT_TEXT_MESSAGE_FROM, message.name);
            return;
        }
        case POSTED_MESSAGE_SENT: {
            if (bytes < 4 + 2 * NAME_UNITS)
                break;
            const uint32_t code = r.U32();
            // The name is not shown, but must be read to reach the text behind it.
            ReadText(&r, NAME_UNITS);
            const std::u16string text = ReadText(&r, UINT32_MAX, false);
            const uint32_t textId = code ? CommCliTextForError(code) : CHAT_TEXT_MESSAGE_SENT;
            if (textId)
                ChatShowText(CHAT_CHANNEL_NOTICE, textId, text.c_str());
            return;
        }
        case GC_UI_MSG_MESSAGE_COUNT: {
            if (bytes < 4)
                break;
            const uint32_t count = r.U32();
            const char16_t* coded = TextMakeCodedV(CHAT_TEXT_MESSAGE_COUNT, TEXT_PARAM_NUM1, count, TEXT_PARAM_END);
            CommCliDisplayText(CHAT_CHANNEL_NOTICE, coded);
            // At 30 or more the second notice follows the count.
            if (count >= MESSAGE_COUNT_FULL)
                ChatShowText(CHAT_CHANNEL_NOTICE, CHAT_TEXT_MESSAGE_FULL);
            return;
        }
        default:
            return;
    }
    LogMsg(LOG_ERROR, "Chat: posted message %u of %u bytes dropped", id, bytes);
}
