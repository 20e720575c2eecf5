/*
 * Masks unwanted words in a chat text with dashes or empties the text, working in place.
 * ChatFilterText cuts the text to length, then runs the built-in table, the player's lists and, at
 * a nonzero level, the game's lists over it. The lists live in one static state and are loaded on
 * the way: the player's file is looked at again at intervals, the game's file is read once. A list
 * needs its closing zero word before ChatFilterMatch may walk it.
 */
#include "chat/ctfilter.h"

#include "base/os/install/ininstall.h"
#include "base/os/ospath.h"
#include "base/rtl/filestamp.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/services/profile.h"
#include "net/const/constfilterchat.h"
#include "net/gamelib/gcapi.h"

namespace {

constexpr char16_t SECTION[] = u"ChatFilter";
constexpr char16_t USER_FILE[] = u"ChatFilter.ini";
constexpr uint32_t SERVER_DATA_FILE_ID = 10;
constexpr uint32_t USER_CHECK_MS = 1000;
constexpr uint32_t FILE_OPEN_READ_SHARED = FILE_OPEN_READ | FILE_OPEN_SHARED;

// A list that was never loaded has a count of zero, which ChatFilterMatch asserts against, so
// userLoaded and gameLoaded decide whether the lists may be used.
struct FilterState {
    TArray<char16_t> userCensor;
    TArray<char16_t> userSuppress;
    TArray<char16_t> gameCensor;
    TArray<char16_t> gameSuppress;
    bool userLoaded = false;
    bool userChecked = false;
    uint32_t lastCheck = 0;
    uint64_t userStamp = 0;
    bool gameLoaded = false;
};

FilterState& State() {
    static FilterState state;
    return state;
}

bool IsWordEdge(char16_t ch) {
    switch (ch) {
        case 0:
        case ' ':
        case '"':
        case ',':
        case '-':
        case '.':
        case ':':
        case ';':
        case '<':
        case '>':
            return true;
        default:
            return false;
    }
}

// The zero stands where the next kind would be and stops ChatFilterMatch. It also gives a list
// without words a nonzero count.
void EndList(TArray<char16_t>* list) {
    list->Add(0);
}

void ReadUserLists(FilterState* state) {
    // The unsigned subtraction below stays right when the clock wraps: from 0xFFFFFF00 to 0x100
    // gives 512 ms, still under the limit of 1000.
    const uint32_t now = TimeGet();
    // A missing file is looked for no more often than a present one.
    if (state->userChecked && now - state->lastCheck < USER_CHECK_MS)
        return;
    state->userChecked = true;
    state->lastCheck = now;
    char16_t folder[MAX_PATH];
    char16_t path[MAX_PATH];
    if (!InstallGetUserDataPath(folder, MAX_PATH))
        return;
    OsPathJoin(path, MAX_PATH, folder, USER_FILE);
    int error = 0;
    HFile file = FileOpen(path, FILE_OPEN_READ_SHARED, &error);
    if (!file)
        return;
    const uint64_t stamp = FileGetStamp(file);
    HandleClose(file);
    // After the first load only a newer stamp causes a reload; without one, or when the file
    // cannot be opened, the lists loaded before stay in use.
    if (state->userLoaded && stamp <= state->userStamp)
        return;
    state->userStamp = stamp;
    state->userCensor.Clear();
    state->userSuppress.Clear();
    ChatFilterLoadFile(path, &state->userCensor, &state->userSuppress, false);
    EndList(&state->userCensor);
    EndList(&state->userSuppress);
    state->userLoaded = true;
}

// Once, after the server data file has arrived; a file that does not load
// is not tried again.
bool ReadGameLists(FilterState* state) {
    if (state->gameLoaded)
        return true;
    if (GcGetServerDataState() != 0)
        return false;
    char16_t path[3];
    FileIdToName(SERVER_DATA_FILE_ID, path);
    ChatFilterLoadFile(path, &state->gameCensor, &state->gameSuppress, true);
    EndList(&state->gameCensor);
    EndList(&state->gameSuppress);
    state->gameLoaded = true;
    return true;
}

// Suppression runs first because dashes could hide its words: with "bad" censored and "bad guy"
// suppressed, censoring first would leave "--- guy", which no longer matches.
void Apply(char16_t* text, const TArray<char16_t>& censor, const TArray<char16_t>& suppress) {
    if (!ChatFilterMatch(text, suppress, CHAT_FILTER_SUPPRESS))
        ChatFilterMatch(text, censor, CHAT_FILTER_CENSOR);
}

}  // namespace

bool ChatFilterMatch(char16_t* text, const TArray<char16_t>& matches, ChatFilterAction action) {
    ASSERT(text);
    ASSERTMSG(matches.Count() != 0, "matches.Count() != 0");
    const char16_t* entry = matches.Ptr();
    const char16_t* const end = entry + matches.Count();
    while (entry < end && *entry) {
        const char16_t kind = *entry++;
        const char16_t* word = entry;
        while (entry < end && *entry)
            ++entry;
        const size_t length = (size_t)(entry - word);
        ++entry;
        // An empty word would match every text.
        if (!length)
            continue;
        // Every occurrence: a word seen once inside another must not shield
        // its later uses.
        char16_t* from = text;
        while (char16_t* found = const_cast<char16_t*>(StrStrI(from, word))) {
            // In "badge bad" the word "bad" at 0 is followed by "g" and is passed over; the one at
            // 6 stands between a blank and the end of the text and counts. found[-1] is read only
            // when found is past the start of the text.
            if (kind == CHAT_FILTER_WORD && !((found == text || IsWordEdge(found[-1])) && IsWordEdge(found[length]))) {
                from = found + 1;
                continue;
            }
            if (action == CHAT_FILTER_SUPPRESS) {
                text[0] = 0;
                return true;
            }
            for (size_t i = 0; i < length; ++i)
                found[i] = '-';
            // Going on behind the dashes ends the loop even for a word that is itself made of
            // dashes.
            from = found + length;
        }
    }
    return false;
}

bool ChatFilterLoadFile(const char16_t* path, TArray<char16_t>* censor, TArray<char16_t>* suppress,
                        bool logFailure) {
    ASSERT(path);
    ASSERT(censor);
    ASSERT(suppress);
    HProfile profile = ProfileCreate();
    const bool loaded = ProfileLoad(profile, path);
    if (loaded) {
        HProfKeyEnum keys = ProfileKeyEnumCreate(profile, SECTION);
        while (const char16_t* key = ProfileKeyEnumNext(keys)) {
            // The key is the word, the value's first field the action and its second the kind. A
            // key without an action is censored, an unknown action drops the key, and a kind other
            // than "Word" matches anywhere.
            const char16_t* action = ProfileGetString(profile, SECTION, key, u"Censor", 0);
            const char16_t* kind = ProfileGetString(profile, SECTION, key, u"", 1);
            TArray<char16_t>* list = nullptr;
            if (!StrCmpI(action, u"Censor"))
                list = censor;
            else if (!StrCmpI(action, u"Suppress"))
                list = suppress;
            if (!list || !*key)
                continue;
            list->Add(!StrCmpI(kind, u"Word") ? CHAT_FILTER_WORD : CHAT_FILTER_ANYWHERE);
            for (const char16_t* c = key; *c; ++c)
                list->Add(*c);
            list->Add(0);
        }
        HandleClose(keys);
    } else if (logFailure) {
        LogMsgW(LOG_WARNING, u"Failed to load message of the day file.");
    }
    HandleClose(profile);
    return loaded;
}

void ChatFilterText(char16_t* text, uint32_t level) {
    ASSERT(text);
    uint32_t length = 0;
    while (length < CHAT_TEXT_MAX_UNITS && text[length])
        ++length;
    // The zero lands on the old terminator or, in a longer text, on unit 4096, so the write stays
    // within the text's own buffer.
    text[length] = 0;

    ConstFilterChatText(text, level);
    FilterState& state = State();
    ReadUserLists(&state);
    if (state.userLoaded)
        Apply(text, state.userCensor, state.userSuppress);
    if (!level || !ReadGameLists(&state))
        return;
    Apply(text, state.gameCensor, state.gameSuppress);
}

void ChatFilterReset() {
    FilterState& state = State();
    state.userCensor.Clear();
    state.userSuppress.Clear();
    state.gameCensor.Clear();
    state.gameSuppress.Clear();
    state.userLoaded = false;
    // Lets the next text look for the file at once instead of waiting out the interval.
    state.userChecked = false;
    state.gameLoaded = false;
    state.lastCheck = 0;
    state.userStamp = 0;
}
