/*
 * Keeps what the chat's input fields need between uses: recent whisper names, sent lines with a
 * place in them, unsent texts, and a packed set of coded names to offer. One process-wide state
 * holds it. Changes to the whisper names, roster messages and posted friend events lead to
 * RebuildNameSet, which gathers the names anew and broadcasts the set if its bytes differ. Roster
 * messages go through a stale flag and a timer, while the other sources rebuild directly.
 * ChatEditStartupState has to run, or a text be set, before the fragment getters are called, since
 * they assert on a fragment that was never filled.
 */
#include "chat/ctchatedit.h"
#include "chat/ctlogint.h"

#include <deque>
#include <string>
#include <vector>

#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "char/charquery.h"
#include "engine/event/evtapi.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frtimer.h"
#include "engine/text/textapi.h"
#include "friend/friendapi.h"
#include "guild/guildcli.h"
#include "mission/cli/mscliapi.h"
#include "party/cli/partycli.h"

namespace {

// Names that agree in their first 20 characters count as the same whisperer.
constexpr uint32_t WHISPER_NAME_COMPARE = 20;
constexpr uint32_t POSTED_FRIEND_ADD = 38;
constexpr uint32_t POSTED_FRIEND_NOTICE = 44;
constexpr size_t NONE = (size_t)-1;

struct EditState {
    bool namesActive = false;
    std::vector<std::u16string> whisperNames;  // most recent first
    std::deque<std::u16string> history;        // oldest first
    size_t cursor = NONE;                      // lines before the cursor; NONE when out of the list
    // Index of the line last sent, whether new or repeated from the list; a walk that begins with
    // no cursor starts there.
    size_t anchor = NONE;
    TArray<char16_t> messageFragment;
    TArray<char16_t> whisperNameFragment;
    uint32_t messageHadFocus = 0;
    uint32_t whisperNameHadFocus = 0;
    // Coded names back to back, each ended by a zero, so Count() is 0 when there are no names.
    TArray<char16_t> nameSet;
    // A roster change came since the last rebuild.
    bool namesStale = false;
};

EditState& State() {
    static EditState state;
    return state;
}

#define s_fragmentMessage (State().messageFragment)
#define s_fragmentWhisperName (State().whisperNameFragment)

bool IsBlank(char16_t c) {
    return (c >= 9 && c <= 13) || c == ' ';
}

// A name from the network may hold characters a coded literal cannot.
bool IsLiteral(const char16_t* text) {
    for (; *text; ++text) {
        if (*text < STRING_CHAR_FIRST)
            return false;
    }
    return true;
}

// Skips an empty name itself, because IsLiteral accepts one.
void AddName(TArray<char16_t>* set, const char16_t* name) {
    if (!*name || !IsLiteral(name))
        return;
    const char16_t* coded = TextMakeCodedV(CHAT_NAME_TEXT, TEXT_PARAM_STR1, name, TEXT_PARAM_END);
    for (const char16_t* c = coded; *c; ++c)
        set->Add(*c);
    set->Add(0);
}

// Does nothing while names are inactive: the old set and the stale flag then stay as they are
// until ChatEditEnableNames rebuilds. Sources are appended in a fixed order and not merged, so a
// whisperer who is also a friend appears twice.
void RebuildNameSet() {
    EditState& state = State();
    if (!state.namesActive)
        return;
    state.namesStale = false;
    TArray<char16_t> old = std::move(state.nameSet);
    state.nameSet = TArray<char16_t>();
    TArray<char16_t>& set = state.nameSet;
    const char16_t* own = GuildCliGetOwnMemberName();
    if (!own)
        own = u"";

    for (const std::u16string& name : state.whisperNames) {
        if (StrCmp(name.c_str(), own))
            AddName(&set, name.c_str());
    }
    const uint32_t players = PartyCliGetPartySize(0);
    // The player is recognised by id here, but by name in the other three sources.
    const uint32_t self = players ? MissionCliGetPlayerId() : 0;
    for (uint32_t i = 0; i < players; ++i) {
        const PartyCliPlayer* member = PartyCliGetPartyPlayer(0, i);
        ASSERT(member);
        if (!(member->flags & PARTY_PLAYER_PRESENT) || member->playerId == self)
            continue;
        const char16_t* plain = CharCliGetPlayerPlainName(member->playerId);
        if (!plain)
            continue;
        // The copy is never longer than the plain name, so this buffer always has room for it and
        // its terminator.
        std::vector<char16_t> name(StrLen(plain) + 1);
        ChatCopyText(name.data(), plain, (uint32_t)name.size());
        AddName(&set, name.data());
    }
    uint32_t index = 0;
    while (const FriendRecord* entry = FriendCliEnum(&index)) {
        if (entry->status && StrCmp(entry->characterName, own))
            AddName(&set, entry->characterName);
    }
    uint32_t slot = 0;
    while (const GuildCliMember* member = GuildCliMemberEnum(&slot)) {
        if (member->status && StrCmp(member->charName, own))
            AddName(&set, member->charName);
    }

    if (!old.Count() && !set.Count())
        return;
    // Counts are compared first, so the byte comparison stays inside both arrays. The same names
    // in another order also count as a change.
    if (old.Count() != set.Count() || MemCompare(old.Ptr(), set.Ptr(), set.Bytes()))
        FrameBroadcastMsg(CHAT_UI_NAME_SET, (uintptr_t)&set, 0);
}

// The terminator is stored too, so an empty text has a count of 1 and differs from a cleared
// fragment with 0.
void SetFragment(TArray<char16_t>* fragment, const char16_t* text) {
    ASSERT(text);
    fragment->Assign(text, StrLen(text) + 1);
}

void GetFragment(const TArray<char16_t>& fragment, uint32_t focus, TArray<char16_t>* text, uint32_t* hadFocus) {
    text->Assign(fragment.Ptr(), fragment.Count());
    *hadFocus = focus;
}

void OnPosted(const EventInfo* info, const void* payload) {
    if (info->bytes < sizeof(EvtPostData))
        return;
    EvtPostData post;
    MemCopy(&post, payload, sizeof(post));
    ChatEditOnPostedMessage(post.code);
}

// Leaves the name set, the active and stale flags and the focus values alone; callers rebuild or
// reset those they need.
void Empty() {
    EditState& state = State();
    state.whisperNames.clear();
    state.cursor = NONE;
    state.history.clear();
    state.anchor = NONE;
    state.messageFragment.Clear();
    state.whisperNameFragment.Clear();
}

}  // namespace

void ChatEditEnableNames() {
    State().namesActive = true;
    RebuildNameSet();
}

void ChatEditDisableNames() {
    State().namesActive = false;
}

// Names are not recorded while inactive. A known name moves to the front without a rebuild, as the
// set's members stay the same.
void ChatEditAddWhisperName(const char16_t* name) {
    ASSERT(name);
    EditState& state = State();
    if (!state.namesActive)
        return;
    auto& names = state.whisperNames;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!StrCmp(names[i].c_str(), name, WHISPER_NAME_COMPARE)) {
            std::u16string found = std::move(names[i]);
            names.erase(names.begin() + (ptrdiff_t)i);
            names.insert(names.begin(), std::move(found));
            return;
        }
    }
    if (names.size() == CHAT_WHISPER_NAMES) {
        // The oldest entry is reused where it stands, then moved up.
        names.back() = name;
        // Runs before the move, so the set lists the new name last among the whisper names until
        // the next rebuild.
        RebuildNameSet();
        std::u16string reused = std::move(names.back());
        names.pop_back();
        names.insert(names.begin(), std::move(reused));
        return;
    }
    names.insert(names.begin(), std::u16string(name));
    RebuildNameSet();
}

// The pointer is good only until the whisper names next change; null when there are none.
const char16_t* ChatEditGetLastWhisperName() {
    const auto& names = State().whisperNames;
    return names.empty() ? nullptr : names.front().c_str();
}

// A recalled line sent unchanged is not stored again; the anchor just moves to it. With A, B, C
// stored and B recalled (cursor 2), sending B sets the anchor to 1 and leaves three lines. An
// edited line is appended as the newest.
void ChatEditHistoryAdd(const char16_t* line) {
    ASSERT(line);
    EditState& state = State();
    if (state.cursor != NONE && state.cursor > 0) {
        state.anchor = state.cursor - 1;
        if (!StrCmp(state.history[state.anchor].c_str(), line))
            return;
    } else {
        state.anchor = NONE;
    }
    state.history.emplace_back(line);
    if (state.history.size() > CHAT_HISTORY_LINES) {
        state.history.pop_front();
        // Dropping the oldest line shifts every index down by one, so the cursor follows to stay
        // on its line.
        if (state.cursor != NONE && state.cursor > 0)
            --state.cursor;
    }
    state.anchor = state.history.size() - 1;
}

// The line shown is the one just before the cursor. With A, B, C and the anchor on C, the first
// call sets the cursor to 3 and gives C, then 2 gives B, then 1 gives A, and further calls repeat
// A. An empty history gives null.
const char16_t* ChatEditHistoryOlder() {
    EditState& state = State();
    if (state.cursor == NONE)
        state.cursor = state.anchor != NONE ? state.anchor + 1 : state.history.size();
    else if (state.cursor >= 2)
        --state.cursor;
    return state.cursor >= 1 ? state.history[state.cursor - 1].c_str() : nullptr;
}

// Returns the line at the cursor and steps past it: after A is shown (cursor 1) it gives B, then
// C, then null with the cursor left at the end.
const char16_t* ChatEditHistoryNewer() {
    EditState& state = State();
    if (state.cursor == NONE)
        state.cursor = state.anchor != NONE ? state.anchor + 1 : state.history.size();
    if (state.cursor < state.history.size())
        return state.history[state.cursor++].c_str();
    return nullptr;
}

// Ends the walk but keeps the anchor, so the next one starts again from the line last sent.
void ChatEditHistoryReset() {
    State().cursor = NONE;
}

void ChatEditSetMessageFragment(const char16_t* text, uint32_t hadFocus) {
    SetFragment(&s_fragmentMessage, text);
    State().messageHadFocus = hadFocus;
}

void ChatEditSetWhisperNameFragment(const char16_t* text, uint32_t hadFocus) {
    SetFragment(&s_fragmentWhisperName, text);
    State().whisperNameHadFocus = hadFocus;
}

void ChatEditGetMessageFragment(TArray<char16_t>* text, uint32_t* hadFocus) {
    ASSERT(text);
    ASSERT(hadFocus);
    ASSERT(s_fragmentMessage.Count());
    GetFragment(s_fragmentMessage, State().messageHadFocus, text, hadFocus);
}

void ChatEditGetWhisperNameFragment(TArray<char16_t>* text, uint32_t* hadFocus) {
    ASSERT(text);
    ASSERT(hadFocus);
    ASSERT(s_fragmentWhisperName.Count());
    GetFragment(s_fragmentWhisperName, State().whisperNameHadFocus, text, hadFocus);
}

void ChatEditGetNameSet(TArray<char16_t>* packedEncodedTextSet) {
    ASSERT(packedEncodedTextSet);
    // A caller need not wait for the roster timer; this rebuild may broadcast the set before the
    // call returns.
    if (State().namesStale)
        RebuildNameSet();
    const TArray<char16_t>& set = State().nameSet;
    packedEncodedTextSet->Assign(set.Ptr(), set.Count());
}

void ChatEditRefreshNames() {
    RebuildNameSet();
}

namespace {

// A party member's presence counts with the roster's own changes: only
// present members are offered.
constexpr uint32_t ROSTER_MSGS[] = {GUILD_UI_JOINED,         GUILD_UI_RESET,          GUILD_UI_MEMBER_ADDED,
                                    GUILD_UI_MEMBER_REMOVED, GUILD_UI_MEMBER_UPDATED, PARTY_UI_OWN_PARTY,
                                    PARTY_UI_PLAYER_ADDED,   PARTY_UI_PLAYER_PRESENT, PARTY_UI_PLAYER_ABSENT,
                                    PARTY_UI_PLAYER_REMOVED};
// The watcher's timer that rebuilds the names after roster changes.
constexpr uint32_t ROSTER_TIMER = 0x4e616d65;

}  // namespace

void ChatEditWatchRoster(FrameId frame) {
    FramePushClass(frame, ChatEditRosterProc, 0);
    for (uint32_t msg : ROSTER_MSGS)
        FrameRegisterMsg(frame, msg);
}

int32_t ChatEditRosterProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_TIMER) {
        const auto* timer = reinterpret_cast<const FrameTimerMsg*>(first);
        if (timer && timer->key == ROSTER_TIMER) {
            // Killed on its first firing, so one batch of changes gives one rebuild.
            FrameKillTimer(hdr->frameId, ROSTER_TIMER);
            // ChatEditGetNameSet may have rebuilt the names since the timer was set.
            if (State().namesStale)
                RebuildNameSet();
            return 0;
        }
    }
    if (hdr->frameId) {
        for (uint32_t msg : ROSTER_MSGS) {
            // A roster arrives a member at a time: the names are rebuilt
            // once, at the next frame, however many changes came.
            if (hdr->msgId == msg && State().namesActive && !State().namesStale) {
                State().namesStale = true;
                FrameSetTimer(hdr->frameId, ROSTER_TIMER, 0);
                break;
            }
        }
    }
    // Others hear the broadcast too.
    return FrameDefProc(hdr, first, second);
}

void ChatEditOnPostedMessage(uint32_t id) {
    if (id == POSTED_FRIEND_ADD || id == POSTED_FRIEND_NOTICE)
        RebuildNameSet();
}

// Copies word by word, each with the blanks before it, and stops at a word that begins with a
// bracket: "Anna Bell (Guest)" becomes "Anna Bell". A bracket inside a word does not stop it.
// Trailing blanks are dropped unless the room runs out: with destCharCount 6 the result is "Anna"
// and one blank. The result is always terminated.
void ChatCopyText(char16_t* dest, const char16_t* source, uint32_t destCharCount) {
    ASSERT(dest);
    ASSERT(source);
    ASSERT(destCharCount);
    const uint32_t room = destCharCount - 1;
    uint32_t copied = 0;
    const char16_t* at = source;
    while (copied < room) {
        const char16_t* word = at;
        while (IsBlank(*word))
            ++word;
        if (!*word || *word == '(' || *word == '[')
            break;
        const char16_t* end = word;
        while (*end && !IsBlank(*end))
            ++end;
        for (const char16_t* c = at; c < end && copied < room; ++c)
            dest[copied++] = *c;
        at = end;
    }
    dest[copied] = 0;
}

void ChatEditRegister() {
    // Removed first, so registering again does not leave the handler in place twice.
    EvtUnregisterHandler(EVENT_POST, OnPosted);
    EvtRegisterHandler(EVENT_POST, OnPosted, 0);
}

void ChatEditUnregister() {
    EvtUnregisterHandler(EVENT_POST, OnPosted);
}

void ChatEditStartupState() {
    Empty();
    RebuildNameSet();
    // Must follow Empty, which clears both fragments to a count of 0; the getters need at least
    // the terminator.
    SetFragment(&s_fragmentMessage, u"");
    SetFragment(&s_fragmentWhisperName, u"");
    State().messageHadFocus = 0;
    State().whisperNameHadFocus = 0;
}

void ChatEditShutdownState() {
    Empty();
    // With names active, this takes the whisper names out of the set, while party, friend and
    // guild names stay for as long as their sources still report them.
    RebuildNameSet();
}
