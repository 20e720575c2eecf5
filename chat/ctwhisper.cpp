// Whispers: the friends-only rule and one sound per new whisperer.
#include "base/rtl/file.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/time.h"
#include "char/charquery.h"
#include "chat/ctapi.h"
#include "chat/ctchatedit.h"
#include "chat/ctlogint.h"
#include "engine/sound/sndapi.h"
#include "friend/friendapi.h"
#include "party/cli/partycli.h"
#include "pref/prapi.h"
#include "trade/tradecli.h"

namespace {

bool PassesFriendsOnly(const char16_t* name) {
    // Party members pass by name, listed friends by category; one category passes only while the
    // name is that of the trade partner. A name found nowhere is refused.
    if (!s_prefs->getFlag(CHAT_PREF_FRIENDS_ONLY_WHISPERS))
        return true;
    const uint32_t player = CharCliFindPlayerByName(name);
    uint32_t slot = 0;
    if (player && PartyCliFindPlayer(0, player, &slot))
        return true;
    const FriendRecord* entry = FriendCliFindByCharacterName(name);
    if (!entry)
        return false;
    switch (entry->category) {
        case FRIEND_CATEGORY_FRIEND:
        case FRIEND_CATEGORY_LOCAL_A:
            return true;
        case FRIEND_CATEGORY_LOCAL_B:
            return TradeCliIsPartnerName(name);
        default:
            return false;
    }
}

void ForgetOldSenders(uint32_t now) {
    auto& senders = s_log->senders;
    // Each shown whisper moves its sender to the back, so the list is ordered by lastTime and the
    // loop may stop at the first recent one. The signed difference holds when the clock wraps.
    while (!senders.empty() && (int32_t)(senders.front().lastTime + CHAT_WHISPER_SENDER_MS - now) <= 0) {
        // The map entry goes first, since its key is read from the node that pop_front destroys.
        s_log->sendersByName.erase(senders.front().name);
        senders.pop_front();
    }
}

void PlayWhisperSound() {
    char16_t path[3];
    FileIdToName(CHAT_WHISPER_SOUND_FILE, path);
    SndPlay(path, CHAT_WHISPER_SOUND_FLAGS);
}

}  // namespace

void ChatShowWhisper(const ChatWhisper& whisper) {
    ASSERT(s_log);
    const char16_t* name = whisper.name.c_str();
    // A refused whisper leaves no trace: no sender, no sound, no name to answer.
    if (!PassesFriendsOnly(name))
        return;
    const uint32_t now = TimeGet();
    ForgetOldSenders(now);
    auto found = s_log->sendersByName.find(whisper.name);
    if (found == s_log->sendersByName.end()) {
        // A flood of new names forgets the oldest sender early; its next
        // whisper only sounds again.
        if (s_log->senders.size() >= CHAT_WHISPER_SENDERS_MAX) {
            s_log->sendersByName.erase(s_log->senders.front().name);
            s_log->senders.pop_front();
        }
        s_log->senders.push_back({whisper.name, now});
        found = s_log->sendersByName.emplace(whisper.name, std::prev(s_log->senders.end())).first;
        PlayWhisperSound();
    }
    // Each whisper renews the time, so a sender who keeps writing stays silent after the first
    // sound. Splicing keeps the iterator held in the map valid.
    found->second->lastTime = now;
    s_log->senders.splice(s_log->senders.end(), s_log->senders, found->second);
    ChatEditAddWhisperName(name);
    ChatShowText(CHAT_CHANNEL_WHISPER, CHAT_TEXT_WHISPER, name, whisper.message.c_str());
}
