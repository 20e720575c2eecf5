// The chat window of the game view's HUD: the log of chat lines, six channel
// tabs, the filter boxes, the message line and the whisper name line. It
// composes outgoing lines, runs the client's own chat commands and keeps its
// open state and tab in the preferences; the log shows the chat module's
// lines, fades them while the chat is closed and turns quoted template
// codes into links.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frame/frapi.h"

// The chat frame's child code in the game view.
constexpr int32_t GM_HUD_CHAT = 12;
constexpr uint32_t CHAT_TABS = 6;
constexpr uint32_t GM_CHAT_TAB_NONE = 6;
constexpr uint32_t GM_CHAT_TAB_WHISPER = 5;
constexpr uint32_t GM_CHAT_CHANNELS = 15;  // COMM_TYPES
constexpr uint32_t GM_CHAT_LOG_SIZE = 512;
// The composed outgoing line, without its terminator.
constexpr uint32_t GM_CHAT_LINE_CHARS = 122;
constexpr uint32_t GM_CHAT_NAME_CHARS = 20;
constexpr uint32_t GM_CHAT_INSERT_CHARS = 120;

// States.
constexpr uint32_t GM_CHAT_CLOSED = 0;
constexpr uint32_t GM_CHAT_OPEN_FILTERS = 1;
constexpr uint32_t GM_CHAT_OPEN_TYPING = 2;
constexpr uint32_t GM_CHAT_STATE_UNSET = 3;

// Child codes of the chat frame.
constexpr int32_t GM_CHAT_BTN_STATE = 0;
constexpr int32_t GM_CHAT_EDIT_MESSAGE = 1;
constexpr int32_t GM_CHAT_EDIT_NAME = 2;
constexpr int32_t GM_CHAT_FILTERS = 3;
constexpr int32_t GM_CHAT_LOG = 4;
constexpr int32_t GM_CHAT_TABS_CHILD = 5;

// Frame messages other frames send to the chat.
constexpr uint32_t GM_CHAT_MSG_CLOSE = 70;
constexpr uint32_t GM_CHAT_MSG_FOCUS = 71;
constexpr uint32_t GM_CHAT_MSG_IS_CLOSED = 72;    // second: uint32_t*
constexpr uint32_t GM_CHAT_MSG_OPEN_FILTERS = 73;
constexpr uint32_t GM_CHAT_MSG_OPEN_TYPING = 74;
constexpr uint32_t GM_CHAT_MSG_WHISPER = 75;      // first: the name or null

// Key actions the chat takes.
constexpr uint32_t GM_CHAT_KEY_OPEN = 136;
constexpr uint32_t GM_CHAT_KEY_REPLY = 190;
constexpr uint32_t GM_CHAT_KEY_COMMAND = 192;
constexpr uint32_t GM_CHAT_KEY_LINK = 148;

// UI broadcasts.
constexpr uint32_t GM_CHAT_UI_TEXT = 0x1000007e;          // {channel, coded text}
constexpr uint32_t GM_CHAT_UI_AGENT = 0x1000007f;         // {channel, coded message, coded sender}
constexpr uint32_t GM_CHAT_UI_NAMED = 0x10000080;         // {channel, coded message, name, suffix}
constexpr uint32_t GM_CHAT_UI_PLAYER = 0x10000081;        // {channel, coded message, player}
constexpr uint32_t GM_CHAT_UI_NAME_SET = 0x1000007d;       // the packed names (TArray<char16_t>*)
constexpr uint32_t GM_CHAT_UI_GUILD_SET = 0x100000c9;
constexpr uint32_t GM_CHAT_UI_GUILD_CLEARED = 0x100000ca;
constexpr uint32_t GM_CHAT_UI_FILTER_LEVEL = 0x1000013d;
constexpr uint32_t GM_CHAT_UI_PREF_FLAG = 0x1000013f;     // {flag, value}
constexpr uint32_t GM_CHAT_UI_INSERT = 0x10000189;        // the text
constexpr uint32_t GM_CHAT_UI_EXAMINE = 0x10000191;
constexpr uint32_t GM_CHAT_UI_TOGGLE_EXAMINE = 0x10000192;
constexpr uint32_t GM_CHAT_UI_REPORT = 0x1000006d;        // {0, name}
constexpr uint32_t GM_CHAT_UI_HELP = 0x10000196;
constexpr uint32_t GM_CHAT_UI_TEMPLATE = 0x100001b9;      // {0, type, code, name}

// Preferences.
constexpr uint32_t GM_CHAT_PREF_STATE = 1;   // value
constexpr uint32_t GM_CHAT_PREF_TAB = 2;     // value
constexpr uint32_t GM_CHAT_PREF_HINT = 47;   // flag
constexpr uint32_t GM_CHAT_PREF_TIMES = 86;  // flag
constexpr uint32_t GM_CHAT_PREF_NONE = 93;

// Texts.
constexpr uint32_t GM_CHAT_TEXT_TOO_LONG = 63457;
constexpr uint32_t GM_CHAT_TEXT_WARN_SCRIPT = 713;
constexpr uint32_t GM_CHAT_TEXT_WARN_FORBIDDEN = 714;
constexpr uint32_t GM_CHAT_TEXT_WARN_INVALID = 715;
constexpr uint32_t GM_CHAT_TEXT_NO_WARNING = 100298;
// To an edit line: first the warning's text id, or GM_CHAT_TEXT_NO_WARNING.
constexpr uint32_t GM_CHAT_EDIT_MSG_WARNING = 85;

// A tab of the chat and the filter box beside it.
struct GmChatTabRow {
    uint32_t page;
    uint32_t channel;
    char16_t designator;
    uint32_t hotKey;
    uint32_t label;
    uint32_t observingLabel;
    uint32_t disabledWhen;  // GM_CHAT_TAB_*
    uint32_t editColor;     // of the message line
    // The filter box hides this channel's lines.
    uint32_t filterChannel;
    uint32_t filterLabel;
    uint32_t filterObservingLabel;
};
constexpr uint32_t GM_CHAT_TAB_NEVER = 0;
constexpr uint32_t GM_CHAT_TAB_OBSERVING = 1;
constexpr uint32_t GM_CHAT_TAB_NO_GUILD = 2;
// The tabs (and filter boxes) in display order; every table of the tabs
// reads from this one.
extern const GmChatTabRow GM_CHAT_TAB_ROWS[CHAT_TABS];

uint32_t GmChatTabGetChannel(uint32_t page);
uint32_t GmChatTabFromKey(uint32_t key);
bool GmChatChannelIsRegional(uint32_t channel);
// The designator of a channel's lines; 0 for a channel without one.
char16_t GmChatChannelDesignator(uint32_t channel);
uint32_t GmChatGetTextColor(uint32_t channel);
uint32_t GmChatGetLinkColor(uint32_t channel);
uint32_t GmChatEditColor(uint32_t tab, uint32_t sanitizeFlags, const char16_t* text);
float GmChatGetLineSpacing(uint32_t language);
// While a key bound to the chat-link action is held (never while observing)
// clicks on skills, items and agents post them to the chat.
bool GmChatIsLinkKeyDown();
// Whether the page is disabled for the player's situation.
bool GmChatTabDisabled(uint32_t page, bool observing, bool inGuild);
// The given page when it is enabled, else the first enabled one.
uint32_t GmChatChooseTab(uint32_t tab, bool observing, bool inGuild);

// The outgoing line for a tab: the text as typed when it names its own
// channel or a command, else the tab's designator (and on the whisper tab
// the name and a comma) before it; cut to GM_CHAT_LINE_CHARS.
std::u16string GmChatComposeMessage(uint32_t tab, const char16_t* text, const char16_t* name);

// What the chat asks of the rest of the game; the program installs its own
// table (ui/game/default), tests theirs. Null entries act as "no" or do
// nothing.
struct GmChatServices {
    bool (*isObserver)();
    bool (*isGameMaster)();
    uint32_t (*mapKind)();  // 0 an outpost
    bool (*territoryOpen)();
    int (*territory)();
    bool (*prefFlag)(uint32_t flag);
    void (*prefSetFlag)(uint32_t flag, uint32_t value);
    uint32_t (*prefValue)(uint32_t pref, uint32_t otherwise);
    void (*prefSetValue)(uint32_t pref, uint32_t value);
    uint32_t (*filterLevel)();
    // Sends a line to the game server, with a target agent or 0.
    void (*sendText)(const char16_t* line, uint32_t agent);
    // Shows a coded text on a channel.
    void (*displayText)(uint32_t channel, const char16_t* coded);
    void (*launchUrl)(const char* address);
    // The agent the player selected by hand; 0 for none.
    uint32_t (*manualAgent)();
    void (*chatDump)();
    // The type of a template code: 0 or 1, 2 when it does not decode.
    uint32_t (*templateType)(const char16_t* code);
    // The coded clock text of a line's time.
    const char16_t* (*clockText)(uint64_t fileTime);
    uint64_t (*fileTime)();
    uint32_t (*language)();
    // The player's name; the agent behind a player name (0 for none); the
    // agent selected.
    const char16_t* (*playerName)(uint32_t player);
    uint32_t (*agentByName)(const char16_t* name);
    void (*selectAgent)(uint32_t agent);
};
void GmChatSetServices(const GmChatServices* services);
const GmChatServices& GmChatGetServices();

// What sending a typed text did.
enum GmChatSent : uint32_t {
    GM_CHAT_SENT_NOTHING,  // empty: nothing sent, nothing kept
    GM_CHAT_SENT_LINE,     // sent to the server
    GM_CHAT_SENT_COMMAND,  // a client command took it
};
// Sends the message text of a tab (with the whisper name): adds it to the
// history, runs the client's commands, else sends the composed line.
// firstLineSent is set the first time, when the tab is stored.
GmChatSent GmChatSendMessage(uint32_t tab, const char16_t* text, const char16_t* name, bool* firstLineSent);

// The decoded text of a line rewritten before it is shown.
struct GmChatLink {
    uint32_t id;
    uint32_t type;
    std::u16string code;
    std::u16string name;
};
// On channel 11 the quoted text's paragraphs become separate quotes.
void GmChatLineSplitParagraphs(std::u16string* text);
// "[name;code]" in the quoted text becomes a link with the disclaimer of
// the code's type (on channels other than 3 and 12). disclaimer(type) gives
// the decoded disclaimer text. The whole text comes back through the chat
// filter at the level, whether it has links or not.
void GmChatLineBuildLinks(std::u16string* text, uint32_t channel, uint32_t filterLevel,
                          const std::u16string& (*disclaimer)(uint32_t type), std::vector<GmChatLink>* links);

// The state button draws the chat's state: a closed image, and an open one
// while it shows its lines for typing or with the filters.
constexpr uint32_t GM_CHAT_ART_STATE = 143014;
constexpr uint32_t GM_CHAT_BTN_MSG_STATE = 81;  // first: the chat's state
// The frame of the chat's tabs.
constexpr uint32_t GM_CHAT_ART_TAB = 134756;
// The image the state button draws; -1 before the chat has a state.
int32_t GmChatBtnImage(FrameId button);

// The frame procedures.
int32_t GmChatProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmChatBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmChatTabBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmChatLogProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmChatLineProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// Pushed on the log's frame list: the lines' left margin.
int32_t GmChatLogItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// What a chat display broadcast (GM_CHAT_UI_TEXT .. GM_CHAT_UI_PLAYER) gives
// the log: its channel and the line's coded text, which lives until the
// frame's text buffers are released.
enum GmChatLineOf : uint32_t {
    GM_CHAT_LINE_OK,
    GM_CHAT_LINE_NONE,         // nothing for the log: no payload or text, or a system line
    GM_CHAT_LINE_BAD_CHANNEL,  // no such channel
    GM_CHAT_LINE_DAMAGED,      // a text or name that is not what its kind holds
};
GmChatLineOf GmChatLogLineOf(uint32_t msg, uintptr_t payload, uint32_t* channel, const char16_t** coded);

// Adds a line to the log frame: new lines show at once, history lines
// (the chat module's store replayed) faded.
void GmChatLogAddLine(FrameId log, uint32_t channel, const char16_t* coded, uint64_t fileTime, bool history);
// How many line frames the log holds; the frame of a slot.
uint32_t GmChatLogItemCount(FrameId log);
FrameId GmChatLogItem(FrameId log, uint32_t slot);
// The log's scrolling view; its page is the frame list of the lines.
FrameId GmChatLogView(FrameId log);
