// What the chat window decides without its frames: the tab and channel
// tables, the outgoing line, the client's chat commands and the rewriting
// of a shown line's quoted text.
#include <algorithm>
#include <cstring>

#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/services/url.h"
#include "chat/ctchatedit.h"
#include "chat/ctfilter.h"
#include "engine/frame/frkey.h"
#include "ui/game/gmchat.h"

namespace {

// Every callback in this value-initialized table is null. s_services points here until
// GmChatSetServices supplies a table, so code may dereference s_services unchecked but must test
// each callback before calling it.
GmChatServices s_none{};
const GmChatServices* s_services = &s_none;

struct ChannelColors {
    uint32_t text, link;
};
// Indexed by channel number, so the order of the entries is fixed: channel 9, for example, gets
// text 0xffe0e0e0 and links 0xff00ff60. GmChatGetTextColor and GmChatGetLinkColor check the range
// before indexing.
constexpr ChannelColors CHANNEL_COLORS[GM_CHAT_CHANNELS] = {
    {0xffe0e0e0, 0xffffc060}, {0xffe0e0e0, 0xff60a0ff}, {0xffc0d0ff, 0xffc0d0ff}, {0xffffffff, 0xffffff80},
    {0xffb0b0b0, 0xffcccccc}, {0xff50ffdf, 0xff50ffdf}, {0xffffffff, 0xffffffff}, {0xffcccccc, 0xffcccccc},
    {0xff50ffdf, 0xffcccccc}, {0xffe0e0e0, 0xff00ff60}, {0xff80ff80, 0xff80ff80}, {0xffe0e0e0, 0xff80c0ff},
    {0xffffc4c0, 0xffffc0c4}, {0xffff9020, 0xffff9020}, {0xffe0e0e0, 0xff80c0ff},
};

constexpr size_t COMMAND_WORD_CHARS = 122;
constexpr unsigned URL_CHARS = 256;
constexpr uint32_t URL_ID_WIKI = 20;

// Codes 9 to 13 are the ASCII controls from tab to carriage return. The terminator is not a blank,
// so loops that skip blanks stop at the end of the text.
bool IsBlank(char16_t c) {
    return c == u' ' || (c >= 9 && c <= 13);
}

// An absent callback counts as "no".
bool Ask(bool (*fn)()) {
    return fn && fn();
}

// These are the six tab designators of GM_CHAT_TAB_ROWS plus "/". A typed line that already starts
// with one of them is sent without another in front.
bool IsDesignator(char16_t c) {
    return c == u'!' || c == u'"' || c == u'#' || c == u'$' || c == u'%' || c == u'/' || c == u'@';
}

// The first word after the "/" (double quotes group blanks into it) and the
// rest after the blanks that follow it.
void SplitCommand(const char16_t* text, std::u16string* word, std::u16string* argument) {
    // The "/" is skipped unchecked, so the text must have at least one character. For /"a b" c the
    // word is "a b" and the argument is "c"; a quote that is never closed takes the whole rest
    // into the word and leaves the argument empty.
    const char16_t* p = text + 1;
    bool quoted = false;
    for (; *p && (quoted || !IsBlank(*p)); ++p) {
        if (*p == u'"') {
            quoted = !quoted;
            continue;
        }
        // Characters beyond the limit are still consumed, just not stored, so the argument starts
        // at the right place after an overlong word.
        if (word->size() < COMMAND_WORD_CHARS)
            word->push_back(*p);
    }
    while (IsBlank(*p))
        ++p;
    argument->assign(p);
}

bool WordIs(const std::u16string& word, const char16_t* name) {
    return !StrCmpI(word.c_str(), name);
}

constexpr const char16_t* HELP_WORDS[] = {u"help",  u"도움",  u"도움말", u"aide",    u"hilfe", u"aiuto",
                                          u"ayuda", u"幫助", u"帮助",   u"ヘルプ", u"pomoc"};

// True means the command was taken and nothing goes out as chat. On false, GmChatSendMessage tries
// the slash commands next, and then sends the line.
bool RunDotCommand(const std::u16string& word, const std::u16string& argument) {
    const GmChatServices& s = *s_services;
    if (WordIs(word, u".examine")) {
        // With an argument, or without a manual agent, the word is not taken and ends up sent as
        // an ordinary line.
        if (!argument.empty() || !s.manualAgent || !s.manualAgent())
            return false;
        FrameBroadcastMsg(GM_CHAT_UI_EXAMINE, 0, 0);
        return true;
    }
    if (WordIs(word, u".toggleexamine")) {
        FrameBroadcastMsg(GM_CHAT_UI_TOGGLE_EXAMINE, 0, 0);
        return true;
    }
    if (WordIs(word, u".chatDump")) {
        if (s.chatDump)
            s.chatDump();
        return true;
    }
    return false;
}

// The tab and the name matter to "report" alone. The result has the same meaning as in
// RunDotCommand.
bool RunSlashCommand(uint32_t tab, const std::u16string& word, const std::u16string& argument,
                     const char16_t* name) {
    const GmChatServices& s = *s_services;
    if (WordIs(word, u"wiki")) {
        char address[URL_CHARS];
        // "/wiki" alone opens the default page, while "/wiki some words" searches for the whole
        // argument, blanks included.
        if (argument.empty())
            UrlBuildDefault(URL_ID_WIKI, sizeof(address), address);
        else
            UrlBuildSearch(argument.c_str(), sizeof(address), address);
        if (s.launchUrl)
            s.launchUrl(address);
        return true;
    }
    if (WordIs(word, u"report")) {
        // A report needs the whisper tab and the name of the other player, as it has no argument
        // to name one.
        if (tab != GM_CHAT_TAB_WHISPER || !argument.empty() || !name || !name[0])
            return false;
        // The record and the name it points to belong to this call and its caller, so a receiver
        // that wants the name later must copy it.
        const uintptr_t record[2] = {0, (uintptr_t)name};
        FrameBroadcastMsg(GM_CHAT_UI_REPORT, (uintptr_t)record, 0);
        return true;
    }
    for (const char16_t* help : HELP_WORDS) {
        if (WordIs(word, help)) {
            FrameBroadcastMsg(GM_CHAT_UI_HELP, 0, 0);
            return true;
        }
    }
    return false;
}

// The count makes exactly that many following characters text, so tags among them have no effect:
// "hi" becomes <quote=2>hi, and an empty text becomes <quote=0>.
void AppendQuote(std::u16string* out, const std::u16string& text) {
    char16_t head[32];
    StrPrintf(head, 32, u"<quote=%d>", (int)text.size());
    *out += head;
    *out += text;
}

// The filter works in place and may cut or empty the text.
void Filter(std::u16string* text, uint32_t level) {
    // The string keeps its old size while the filter shortens the characters in it. Without the
    // resize, a count made from size() by AppendQuote would include what lies behind the new
    // terminator.
    ChatFilterText(text->data(), level);
    text->resize(StrLen(text->c_str()));
}

const std::u16string QUOTE = u"<quote>";
const std::u16string QUOTE_COUNTED = u"<quote=";

// The open quote that starts a line's quoted text: the first "<quote>" that
// is a tag, not one of the characters a counted quote makes text.
size_t FindOpenQuote(const std::u16string& text) {
    // In <quote=7><quote><quote>x the counted tag is 9 characters long and covers the next 7, so
    // the search resumes at 16 and returns the second <quote>.
    for (size_t at = 0; at < text.size();) {
        const size_t tag = text.find(u"<quote", at);
        if (tag == std::u16string::npos)
            return std::u16string::npos;
        if (text.compare(tag, QUOTE.size(), QUOTE) == 0)
            return tag;
        // A "<quote" that turns out to be neither form is stepped over by one character, which
        // also guarantees that the loop advances.
        at = tag + 1;
        if (text.compare(tag, QUOTE_COUNTED.size(), QUOTE_COUNTED) != 0)
            continue;
        size_t p = tag + QUOTE_COUNTED.size();
        uint64_t count = 0;
        // Reading stops once the count exceeds the length of the text, so a long run of digits
        // cannot overflow it.
        while (p < text.size() && text[p] >= u'0' && text[p] <= u'9' && count <= text.size())
            count = count * 10 + (text[p++] - u'0');
        // A count larger than what is left is cut to the end of the text, which ends the search.
        if (p < text.size() && text[p] == u'>')
            at = p + 1 + (size_t)std::min<uint64_t>(count, text.size() - p - 1);
    }
    return std::u16string::npos;
}

}  // namespace

// Rows are found by their fields, not by position: the fifth row is page 1. Each page from 0 to 5
// has one row, which GmChatEditColor relies on, and no channel or designator occurs twice, so the
// first match is the only one.
const GmChatTabRow GM_CHAT_TAB_ROWS[CHAT_TABS] = {
    {0, 3, u'!', 49, 722, 722, GM_CHAT_TAB_OBSERVING, 0xffffffff, 3, 718, 718},
    {2, 9, u'@', 50, 723, 723, GM_CHAT_TAB_NO_GUILD, 0xff00ff60, 9, 717, 717},
    {3, 11, u'#', 51, 725, 724, GM_CHAT_TAB_NEVER, 0xff80c0ff, 11, 720, 719},
    {4, 12, u'$', 52, 726, 726, GM_CHAT_TAB_OBSERVING, 0xffffc0c4, 12, 721, 721},
    {1, 0, u'%', 53, 16194, 16194, GM_CHAT_TAB_NO_GUILD, 0xffffc060, 0, 27504, 27504},
    {5, 14, u'"', 3, 727, 727, GM_CHAT_TAB_NEVER, 0xffe0e0e0, 6, 716, 716},
};

namespace {

const GmChatTabRow* RowOfPage(uint32_t page) {
    for (const GmChatTabRow& row : GM_CHAT_TAB_ROWS) {
        if (row.page == page)
            return &row;
    }
    return nullptr;
}

}  // namespace

// The table is kept by pointer, not copied, so it must outlive its use here. Null restores the
// empty table.
void GmChatSetServices(const GmChatServices* services) {
    s_services = services ? services : &s_none;
}

const GmChatServices& GmChatGetServices() {
    return *s_services;
}

// GM_CHAT_CHANNELS, one past the last channel, stands for "no such page".
uint32_t GmChatTabGetChannel(uint32_t page) {
    const GmChatTabRow* row = RowOfPage(page);
    return row ? row->channel : GM_CHAT_CHANNELS;
}

uint32_t GmChatTabFromKey(uint32_t key) {
    for (const GmChatTabRow& row : GM_CHAT_TAB_ROWS) {
        if (row.hotKey == key)
            return row.page;
    }
    return GM_CHAT_TAB_NONE;
}

bool GmChatChannelIsRegional(uint32_t channel) {
    return channel == 3 || channel == 11 || channel == 12;
}

// Zero means that no tab sends on the channel, as with channel 1.
char16_t GmChatChannelDesignator(uint32_t channel) {
    for (const GmChatTabRow& row : GM_CHAT_TAB_ROWS) {
        if (row.channel == channel)
            return row.designator;
    }
    return 0;
}

uint32_t GmChatGetTextColor(uint32_t channel) {
    return channel < GM_CHAT_CHANNELS ? CHANNEL_COLORS[channel].text : 0xffffffff;
}

uint32_t GmChatGetLinkColor(uint32_t channel) {
    return channel < GM_CHAT_CHANNELS ? CHANNEL_COLORS[channel].link : 0xffffffff;
}

// Sanitize flags or a leading "/" win over the tab's own color, so a command looks the same on
// each tab.
uint32_t GmChatEditColor(uint32_t tab, uint32_t sanitizeFlags, const char16_t* text) {
    ASSERTMSG(tab < CHAT_TABS, "No valid case for switch variable 'm_tab'");
    if (sanitizeFlags || (text && text[0] == u'/'))
        return 0xffffffff;
    return RowOfPage(tab)->editColor;
}

// More than one key may be bound to the action, so the whole key map is walked and one held key is
// enough. An observer gets false whatever is held.
bool GmChatIsLinkKeyDown() {
    if (Ask(s_services->isObserver))
        return false;
    uint32_t index = 0, key = 0;
    while (FrameEnumKeyMap(GM_CHAT_KEY_LINK, &index, &key)) {
        if (FrameIsKeyDown(key))
            return true;
    }
    return false;
}

float GmChatGetLineSpacing(uint32_t language) {
    return language == 1 || language == 6 || language == 7 || language == 8 ? 6.0f : 2.0f;
}

// An unknown page counts as disabled, so the result needs no separate range check.
bool GmChatTabDisabled(uint32_t page, bool observing, bool inGuild) {
    const GmChatTabRow* row = RowOfPage(page);
    return !row || (row->disabledWhen == GM_CHAT_TAB_OBSERVING && observing) ||
           (row->disabledWhen == GM_CHAT_TAB_NO_GUILD && !inGuild);
}

// The wanted tab is kept if it can be used, otherwise the lowest usable page is taken. Observing
// without a guild, pages 0, 1 and 2 are disabled and 3 is chosen. Pages 3 and 5 are never
// disabled, so the search always finds one.
uint32_t GmChatChooseTab(uint32_t tab, bool observing, bool inGuild) {
    if (tab < CHAT_TABS && !GmChatTabDisabled(tab, observing, inGuild))
        return tab;
    uint32_t chosen = 0;
    while (chosen < CHAT_TABS && GmChatTabDisabled(chosen, observing, inGuild))
        ++chosen;
    ASSERTMSG(chosen != CHAT_TABS, "chosenTab != CHAT_TABS");
    return chosen;
}

// On page 2 "hi" becomes "@hi", while "/wiki" stays as typed. A whisper puts the name and a comma
// between the designator and the text.
std::u16string GmChatComposeMessage(uint32_t tab, const char16_t* text, const char16_t* name) {
    ASSERTMSG(tab < CHAT_TABS, "tab < CHAT_TABS");
    ASSERT(text);
    std::u16string line;
    if (!IsDesignator(text[0])) {
        const uint32_t channel = GmChatTabGetChannel(tab);
        ASSERTMSG(channel != GM_CHAT_CHANNELS, "COMM_TYPES != commType");
        const char16_t designator = GmChatChannelDesignator(channel);
        ASSERTMSG(designator, "commDesignator");
        line.push_back(designator);
        if (tab == GM_CHAT_TAB_WHISPER) {
            line += name ? name : u"";
            line.push_back(u',');
        }
    }
    line += text;
    // The limit covers the designator and a whisper's name too, so they take room from the text.
    if (line.size() > GM_CHAT_LINE_CHARS)
        line.resize(GM_CHAT_LINE_CHARS);
    return line;
}

GmChatSent GmChatSendMessage(uint32_t tab, const char16_t* text, const char16_t* name, bool* firstLineSent) {
    ASSERT(text);
    const GmChatServices& s = *s_services;
    if (!text[0])
        return GM_CHAT_SENT_NOTHING;
    const std::u16string line = GmChatComposeMessage(tab, text, name);
    // The first character is a designator or "/" and does not count as content. Two blanks typed
    // on page 2 compose to "@  ", which is nothing to send.
    size_t rest = 1;
    while (rest < line.size() && IsBlank(line[rest]))
        ++rest;
    if (rest >= line.size())
        return GM_CHAT_SENT_NOTHING;
    // The history takes the text as typed, without the added designator, and takes commands as
    // well as lines.
    ChatEditHistoryAdd(text);

    bool taken = false;
    if (text[0] == u'/') {
        std::u16string word, argument;
        SplitCommand(text, &word, &argument);
        // Dot commands are tried for game masters alone; for others such a word goes on to the
        // slash commands.
        if (Ask(s.isGameMaster))
            taken = RunDotCommand(word, argument);
        if (!taken)
            taken = RunSlashCommand(tab, word, argument, name);
    }
    if (!taken) {
        const uint32_t manual = s.manualAgent ? s.manualAgent() : 0;
        // A "/" line that no command took goes out with the manual agent as its target.
        const uint32_t target = text[0] == u'/' ? manual : 0;
        // The tab is stored with the first line really sent; a command does not count, and a null
        // flag pointer skips this.
        if (firstLineSent && !*firstLineSent) {
            *firstLineSent = true;
            if (s.prefSetValue)
                s.prefSetValue(GM_CHAT_PREF_TAB, tab);
        }
        if (s.sendText)
            s.sendText(line.c_str(), target);
    }
    // The hint flag is cleared only if set, after a command as well as after a line.
    if (s.mapKind && s.mapKind() == 0 && s.prefFlag && s.prefFlag(GM_CHAT_PREF_HINT) && s.prefSetFlag)
        s.prefSetFlag(GM_CHAT_PREF_HINT, 0);
    return taken ? GM_CHAT_SENT_COMMAND : GM_CHAT_SENT_LINE;
}

// a<quote>b<p>c becomes a<quote=1>b<p><quote>c. A text without an open quote, or without a
// paragraph tag after it, stays unchanged.
void GmChatLineSplitParagraphs(std::u16string* text) {
    ASSERT(text);
    const size_t quote = FindOpenQuote(*text);
    if (quote == std::u16string::npos)
        return;
    // An open quote makes all that follows it text, tags too: each
    // paragraph but the last is quoted by its length instead, with a
    // paragraph tag of our own between them, and the last keeps the open
    // quote.
    std::u16string out = text->substr(0, quote);
    size_t from = quote + QUOTE.size();
    for (size_t tag; (tag = text->find(u"<p>", from)) != std::u16string::npos; from = tag + 3) {
        AppendQuote(&out, text->substr(from, tag - from));
        out += u"<p>";
    }
    out += QUOTE;
    out += text->substr(from);
    *text = std::move(out);
}

// Each [name;code] in the quoted text becomes a link that shows a disclaimer and the name, and its
// code goes to the links list. The text around the links is quoted by length, so that the link
// tags between the pieces are read as tags. Without an open quote the text is only filtered, and
// the list ends up empty.
void GmChatLineBuildLinks(std::u16string* text, uint32_t channel, uint32_t filterLevel,
                          const std::u16string& (*disclaimer)(uint32_t type), std::vector<GmChatLink>* links) {
    ASSERT(text && disclaimer && links);
    links->clear();
    const size_t quote = FindOpenQuote(*text);
    if (quote == std::u16string::npos) {
        Filter(text, filterLevel);
        return;
    }
    const std::u16string quoted = text->substr(quote + QUOTE.size());
    std::u16string out = text->substr(0, quote);
    size_t plain = 0;
    // Link id 1 belongs to the speaker's name in the chat log, so these start at 2.
    uint32_t linkId = 2;
    if (channel != 3 && channel != 12) {
        for (;;) {
            const size_t open = quoted.find(u'[', plain);
            if (open == std::u16string::npos)
                break;
            const size_t semi = quoted.find(u';', open + 1);
            // A missing or empty name or code ends the search for good: in "[a;] [b;xx]" the empty
            // first code leaves both brackets as plain text.
            if (semi == std::u16string::npos || semi == open + 1)
                break;
            const size_t close = quoted.find(u']', semi + 1);
            if (close == std::u16string::npos || close == semi + 1)
                break;
            std::u16string code = quoted.substr(semi + 1, close - semi - 1);
            // Types 0 and 1 are links and also select the disclaimer. Without the service the type
            // is 2, so no bracket becomes a link.
            const uint32_t type = s_services->templateType ? s_services->templateType(code.c_str()) : 2;
            if (type > 1)
                break;
            std::u16string name = quoted.substr(open + 1, semi - open - 1);
            // The name must be filtered before AppendQuote counts it, or the count would not match
            // the characters that follow.
            Filter(&name, filterLevel);
            const std::u16string& shown = disclaimer(type);
            AppendQuote(&out, quoted.substr(plain, open - plain));
            char16_t head[64];
            // The opening bracket with the disclaimer, the name and the closing bracket are three
            // anchors with one id, so a click on any of them leads to the same entry of the list.
            StrPrintf(head, 64, u"<a=%u color=@Quest>[", linkId);
            out += head;
            out += shown;
            StrPrintf(head, 64, u"</a><a=%u color=%u>", linkId, GmChatGetTextColor(channel));
            out += head;
            AppendQuote(&out, name);
            StrPrintf(head, 64, u"</a><a=%u color=@Quest>]</a>", linkId);
            out += head;
            // Code and name are moved out here, so this has to come after their last use.
            links->push_back({linkId, type, std::move(code), std::move(name)});
            ++linkId;
            plain = close + 1;
        }
    }
    AppendQuote(&out, quoted.substr(plain));
    Filter(&out, filterLevel);
    *text = std::move(out);
}
