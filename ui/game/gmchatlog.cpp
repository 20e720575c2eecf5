// The chat log: a scrolling view of up to 512 line frames in a frame list,
// newest at the bottom, the oldest reused for the next line once all exist.
// Lines fade while the chat is closed; hidden channels' lines are not shown.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "chat/ctapi.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frtimer.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/gmchat.h"

namespace {

// Together with the fade, a line on a closed log is gone 21 seconds after it arrives.
constexpr float LINE_SECONDS = 18.5f;
constexpr float FADE_SECONDS = 2.5f;
constexpr uint32_t TEMPLATE_TYPES = 2;
constexpr uint32_t TEXT_NONE = 1;
constexpr uint32_t TEXT_LOG_LITERAL = 8;
constexpr uint32_t TEXT_STAMP = 100270;
constexpr uint32_t TEXT_ALERT = 57736;
constexpr uint32_t TEXT_SAYS = 1643;
constexpr uint32_t TEXT_SAYS_OBSERVED = 1644;
constexpr uint32_t TEXT_SAYS_PARTY = 36304;
constexpr uint32_t TEXT_NAME_SUFFIX = 2067;
constexpr uint32_t TEXT_DISCLAIMER[TEMPLATE_TYPES] = {75648, 75647};
constexpr uint32_t STAMP_COLOR = 0xc8ffffff;
constexpr uint32_t LINK_HOVER = 0xffff0000;
// The anchor id of the speaker's name. GmChatLineBuildLinks numbers its links from 2, so the two
// kinds cannot collide in Activate.
constexpr uint32_t NAME_LINK = 1;
// The next three go from a line to the log, which receives them in Log::OnItemNotify.
// NOTIFY_LOG_WHISPER is the log's own notice to its parent.
constexpr uint32_t NOTIFY_WHISPER = 47;
constexpr uint32_t NOTIFY_HIDE = 48;
constexpr uint32_t NOTIFY_SHOW = 49;
constexpr uint32_t NOTIFY_LOG_WHISPER = 6;
constexpr uint32_t MSG_LINE_REDECODE = 70;
constexpr uint32_t MSG_LINE_FADED = 71;
constexpr uint32_t MSG_LINE_SET_FADED = 72;
constexpr uint32_t MSG_LINE_SET = 73;
constexpr uint32_t MSG_LINE_NOT_EMPTY = 74;
// The same number as MSG_LINE_REDECODE, but sent to the log frame instead of a line frame. What a
// number means depends on the procedure that receives it.
constexpr uint32_t MSG_LOG_OPEN = 70;
constexpr uint32_t MSG_TEXT_SCALE = 64;

const GmChatServices& Services() {
    return GmChatGetServices();
}

// An opacity set at once ends a fade under way, which would otherwise go on
// from it: a line shown again must not fade out while the chat is open.
void SetOpacityNow(FrameId item, float opacity) {
    FrameFadeOpacity(item, opacity, opacity, 0, FRAME_FADE_FROM_SOURCE);
}

// Without the service the filter runs at level 1, not unfiltered.
uint32_t FilterLevel() {
    return Services().filterLevel ? Services().filterLevel() : 1;
}

// What MSG_LINE_SET carries. Senders build it on the stack, so SetLine uses it during the call and
// keeps only the channel.
struct LineSet {
    const char16_t* coded;
    uint32_t channel;
    uint64_t fileTime;
};

// The state behind one line frame, which serves many messages in turn. "faded" records that the
// line's time has run out, even if the log is open and still shows it; "empty" records that the
// last rewrite left no text. The links belong to the current text and are replaced by each
// Rewrite.
struct Line {
    FrameId frame = 0;
    uint32_t channel = 0;
    bool faded = false;
    bool empty = false;
    std::vector<GmChatLink> links;
};

// The disclaimers are the process's: one log exists at a time.
std::u16string s_disclaimers[TEMPLATE_TYPES];

// Handed to GmChatLineBuildLinks as its callback. The texts are empty until their decoded form
// arrives in FRAME_MSG_TEXT_TAG, which then has all lines decoded again.
const std::u16string& Disclaimer(uint32_t type) {
    ASSERTMSG(type < TEMPLATE_TYPES, "templateType < arrsize(m_decodedTemplateDisclaimers)");
    return s_disclaimers[type];
}

// The coded text is put together in front of the message: time stamp and blank if wanted, then the
// alert text on the alert channel. The links and the filter are not applied here but in Rewrite,
// once the markup control has decoded the text.
void SetLine(Line* line, const LineSet* set) {
    // A reused frame must not carry over the flag of its previous line, or Log::Candidate would
    // keep the new one hidden.
    line->empty = false;
    line->channel = set->channel;
    const char16_t* prefix;
    // Both services are needed for a stamp, as the preference alone gives no clock text.
    if (Services().prefFlag && Services().prefFlag(GM_CHAT_PREF_TIMES) && Services().clockText) {
        char16_t color[16];
        StrPrintf(color, 16, u"%u", STAMP_COLOR);
        const char16_t* clock = Services().clockText(set->fileTime);
        const char16_t* stamp = TextMakeCodedV(TEXT_STAMP, TEXT_PARAM_STR1, color, TEXT_PARAM_CODED1 + 1,
                                               clock ? clock : TextMakeCoded(TEXT_NONE), TEXT_PARAM_END);
        prefix = TextConcatCoded(stamp, TextMakeCodedV(TEXT_LOG_LITERAL, TEXT_PARAM_STR1, u" ", TEXT_PARAM_END));
    } else {
        prefix = TextMakeCoded(TEXT_NONE);
    }
    if (set->channel == CHAT_CHANNEL_ALERT)
        prefix = TextConcatCoded(prefix, TextMakeCoded(TEXT_ALERT));
    const char16_t* text = TextConcatCoded(prefix, set->coded);
    FrameId markup = FrameGetChild(line->frame, 0);
    const uint32_t color = GmChatGetTextColor(set->channel), link = GmChatGetLinkColor(set->channel);
    FrameSendMsg(markup, 78, (uintptr_t)&color, 0);
    FrameSendMsg(markup, 75, (uintptr_t)&link, 0);
    CtlTextMlSetCodedText(markup, text);
}

// Runs on the decoded text before the markup control shows it and changes the array in place. It
// runs again on each re-decoding, so the filter level and disclaimers of that moment apply.
void Rewrite(Line* line, TArray<char16_t>* decoded) {
    std::u16string text = decoded->Count() ? decoded->Ptr() : u"";
    // This must come first: GmChatLineBuildLinks turns the open quote into counted ones, after
    // which no paragraph could be split. It then finds the open quote at the last paragraph, so on
    // channel 11 only that one is searched for links.
    if (line->channel == 11)
        GmChatLineSplitParagraphs(&text);
    // The links come back filtered, the whole text with them.
    GmChatLineBuildLinks(&text, line->channel, FilterLevel(), Disclaimer, &line->links);
    decoded->Clear();
    for (char16_t c : text)
        decoded->Add(c);
    // The array is read as a terminated string, so the terminator is an element of its own, even
    // for an empty text.
    decoded->Add(0);
    // A line re-decoded with a text shows again where the log shows it.
    const bool wasEmpty = line->empty;
    line->empty = text.empty();
    // Hiding is reported each time the text is empty, showing only on the change from empty to
    // text. The log decides whether the line really appears.
    if (line->empty)
        FrameNotify(line->frame, NOTIFY_HIDE, (uint32_t)FrameGetCode(line->frame), 0);
    else if (wasEmpty)
        FrameNotify(line->frame, NOTIFY_SHOW, (uint32_t)FrameGetCode(line->frame), 0);
}

// A click on the name starts a whisper, or with the modifier selects the agent of that name. Any
// other anchor is looked up among the links of the current text; an unknown id does nothing.
void Activate(Line* line, uint32_t anchor, uint32_t modifier) {
    if (anchor == NAME_LINK) {
        char16_t name[256] = {};
        CtlTextMlGetAnchorText(FrameGetChild(line->frame, 0), anchor, name, 256);
        if (modifier) {
            // A name of GM_CHAT_NAME_CHARS characters and its terminator.
            char16_t copied[GM_CHAT_NAME_CHARS + 1];
            ChatCopyText(copied, name, GM_CHAT_NAME_CHARS + 1);
            const uint32_t agent = Services().agentByName ? Services().agentByName(copied) : 0;
            if (agent && Services().selectAgent) {
                // Focus is given up only when an agent was found, so a click on the name of
                // someone absent leaves it alone.
                FrameSetFocus(0);
                Services().selectAgent(agent);
            }
        } else {
            // The name is in a local buffer, and the log passes the same pointer on to its parent.
            // Whoever keeps it must copy it.
            FrameNotify(line->frame, NOTIFY_WHISPER, 0, (uintptr_t)name);
        }
        return;
    }
    for (const GmChatLink& link : line->links) {
        if (link.id != anchor)
            continue;
        ASSERTMSG(link.type < TEMPLATE_TYPES, "ptr->templateType < ACCOUNT_TEMPLATE_TYPES");
        // The strings belong to the line's link and last only until the next Rewrite replaces the
        // list.
        const uintptr_t record[4] = {0, link.type, (uintptr_t)link.code.c_str(), (uintptr_t)link.name.c_str()};
        FrameBroadcastMsg(GM_CHAT_UI_TEMPLATE, (uintptr_t)record, 0);
    }
}

}  // namespace

// The procedure of one line frame. It wraps a single markup child, which draws the text and
// reports back through FRAME_MSG_NOTIFY_PARENT. The Line is created and deleted with the frame and
// kept in its param; the handlers that use it check for null, as it exists only between those two
// messages.
int32_t GmChatLineProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    Line* line = hdr->param ? static_cast<Line*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            if (!hdr->param)
                break;
            line = new Line;
            line->frame = hdr->frameId;
            *hdr->param = line;
            const void* none = nullptr;
            // The markup must remain child 0, as SetLine, Activate, layout and measuring all fetch
            // it by that code.
            FrameId markup = FrameCreate(hdr->frameId, 0x8200, 0, CtlTextMlProc, &none, nullptr);
            FrameSetMouseFlags(markup, 0, ~0u);
            FrameSendMsg(markup, 79, 1, 0);
            FrameSendMsg(markup, 80, 24, 0);
            FrameSendMsg(markup, 76, 24, 0);
            FrameSendMsg(markup, 77, (uintptr_t)&LINK_HOVER, 0);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete line;
            // Clearing the param keeps a later message from reaching the deleted object.
            if (hdr->param)
                *hdr->param = nullptr;
            break;
        // The spacing between lines is an inset at the top of each one, so it is part of the
        // line's height and depends on the language.
        case FRAME_MSG_CLIENT_INSETS:
            if (auto* insets = reinterpret_cast<FrameInsets*>(second))
                insets->top = GmChatGetLineSpacing(Services().language ? Services().language() : 0);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* msg = reinterpret_cast<const FrameLayoutMsg*>(first);
            const Coord2f point = {0, 0}, size = {msg->width, msg->height};
            FrameSetPosition(FrameGetChild(hdr->frameId, 0), &point, &size);
            break;
        }
        case FRAME_MSG_MEASURE: {
            // The size comes from the markup child for the given limits, so a wrapped text makes
            // the line taller.
            auto* msg = reinterpret_cast<FrameMeasureMsg*>(first);
            const Coord2f max = {msg->width, msg->height};
            FrameMeasure(msg->size, FrameGetChild(hdr->frameId, 0), &max);
            return 0;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            auto* rec = reinterpret_cast<FrameNotifyRec*>(first);
            if (!line || !rec)
                break;
            // notifyParam is the decoded character array itself. Returning 1 tells the control
            // that the notice was handled.
            if (rec->notifyId == CTLTEXTML_NOTIFY_FILTER && rec->notifyParam) {
                Rewrite(line, reinterpret_cast<TArray<char16_t>*>(rec->notifyParam));
                return 1;
            }
            if (rec->notifyId == CTLTEXTML_NOTIFY_ACTIVATED) {
                Activate(line, rec->notifyData, rec->notifyParam != 0);
                return 1;
            }
            // The new text may have another height, so the parent has to arrange its lines again.
            if (rec->notifyId == CTLTEXTML_NOTIFY_DECODED)
                FrameInvalidateLayout(FrameGetParent(hdr->frameId));
            break;
        }
        // Passed on to the markup, whose filter notice then leads back to Rewrite.
        case MSG_LINE_REDECODE:
            FrameSendMsg(FrameGetChild(hdr->frameId, 0), 70, 0, 0);
            return 0;
        case MSG_LINE_FADED: return line && line->faded;
        case MSG_LINE_SET_FADED:
            if (line)
                line->faded = first != 0;
            return 0;
        case MSG_LINE_SET:
            if (line && first)
                SetLine(line, reinterpret_cast<const LineSet*>(first));
            return 0;
        case MSG_LINE_NOT_EMPTY: return line && !line->empty;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

namespace {

constexpr uint32_t VIEW_STYLES = 0x92080;
constexpr float ITEM_LEFT_MARGIN = 12;

// The last position of a scroll range: its end.
int32_t EndOf(const CtlViewScroll& s) {
    return CtlScrollClamp(INT32_MAX, s.pageSize, s.min, s.max);
}

// The state of one log frame. The view scrolls the page, and the page is a frame list with the
// line frames as children. Its order is the order of the lines, so First and Next walk from the
// oldest on and Last and Prev from the newest back.
struct Log {
    FrameId frame = 0;
    FrameId view = 0;
    FrameId page = 0;  // the frame list of the lines, the oldest first
    // Grows to GM_CHAT_LOG_SIZE and then stays, as frames are reused from there on and none is
    // removed.
    uint32_t itemCount = 0;
    bool open = false;
    // The vertical range when the page last changed its size.
    CtlViewScroll range = {};
    // False until the first size report, which makes OnPageSized start at the end.
    bool sized = false;

    // The slot is the frame's code, not its place among the lines. Once frames are reused the two
    // differ, so the order has to be walked with First and Next.
    FrameId Item(uint32_t slot) const { return page ? FrameGetChild(page, (int32_t)slot) : 0; }
    FrameId First() const { return FrameGetRelative(page, FRAME_RELATION_CHILD_FIRST, 0); }
    FrameId Last() const { return FrameGetRelative(page, FRAME_RELATION_CHILD_LAST, 0); }
    FrameId Next(FrameId item) const { return FrameGetRelative(page, FRAME_RELATION_CHILD_NEXT, item); }
    FrameId Prev(FrameId item) const { return FrameGetRelative(page, FRAME_RELATION_CHILD_PREV, item); }
    // Whether a line may be shown at all, whatever its age. The channel is read from the frame's
    // user data, which must therefore be set whenever a frame gets a new line.
    bool Candidate(FrameId item) const {
        return FrameSendMsg(item, MSG_LINE_NOT_EMPTY, 0, 0) && !ChatChannelIsHidden(FrameGetUserData(item));
    }
    bool AtEnd() const {
        const CtlViewScroll s = CtlViewGetVertScroll(view);
        return s.position >= EndOf(s);
    }
    void ScrollToEnd() const { CtlViewSetVertScrollPos(view, EndOf(CtlViewGetVertScroll(view))); }
    void ShowAll(bool atFull);
    void SetOpen(bool isOpen);
    void OnPageSized();
    void OnItemNotify(const FrameNotifyRec* rec);
};

// The log's object, asked of its frame.
constexpr uint32_t MSG_LOG_OBJECT = FRAME_MSG_EX + 99;

// The Log sits in its frame's param, so outside callers reach it by asking the frame. The result
// is null for frame 0 or when the frame does not answer.
Log* LogOf(FrameId frame) {
    Log* log = nullptr;
    if (frame)
        FrameSendMsg(frame, MSG_LOG_OBJECT, 0, (uintptr_t)&log);
    return log;
}

// Decides again for each line whether it shows. Open, or with atFull, age does not matter and the
// opacity goes to full; otherwise lines already marked as faded are hidden and the rest keep their
// opacity.
void Log::ShowAll(bool atFull) {
    for (FrameId item = First(); item; item = Next(item)) {
        const bool faded = FrameSendMsg(item, MSG_LINE_FADED, 0, 0) != 0;
        if (atFull || open)
            SetOpacityNow(item, 1.0f);
        const bool candidate = atFull || open || !faded;
        FrameShow(item, candidate && Candidate(item));
    }
    FrameInvalidateLayout(page);
}

void Log::SetOpen(bool isOpen) {
    // Must be set before ShowAll, which reads it to decide about faded lines.
    open = isOpen;
    // Open, the log takes the mouse; closed, clicks pass through to the game.
    for (FrameId f : {view, page}) {
        if (open)
            FrameSetMouseFlags(f, 0x11, 0x28);
        else
            FrameSetMouseFlags(f, 0, ~0u);
    }
    CtlViewShowScrollBars(view, open ? 1 : 0);
    ShowAll(false);
    // Closed, the log shows its newest lines.
    if (!open)
        ScrollToEnd();
}

// A view that showed its end keeps showing it as lines come and go; one
// scrolled up stays where it is.
void Log::OnPageSized() {
    const CtlViewScroll now = CtlViewGetVertScroll(view);
    // The position is compared with the end of the old range, as the new one has already moved. If
    // the old end was 200 and the new one is 216, a view at 200 was at its end and goes to 216,
    // while one at 150 stays.
    const bool wasAtEnd = !sized || now.position >= EndOf(range);
    range = now;
    sized = true;
    // When there is nothing to scroll, the end equals the minimum and the position is put there in
    // any case.
    if (EndOf(now) == now.min || wasAtEnd)
        CtlViewSetVertScrollPos(view, EndOf(now));
}

void Log::OnItemNotify(const FrameNotifyRec* rec) {
    // The notice names its line by code, which is the slot.
    FrameId item = Item((uint32_t)rec->controlId);
    if (!item)
        return;
    switch (rec->notifyId) {
        case NOTIFY_HIDE:
            FrameShow(item, 0);
            FrameInvalidateLayout(page);
            break;
        case NOTIFY_SHOW: {
            const bool faded = FrameSendMsg(item, MSG_LINE_FADED, 0, 0) != 0;
            // Having text again is not enough: on a closed log a faded line stays hidden, and so
            // does one of a hidden channel.
            FrameShow(item, (open || !faded) && Candidate(item));
            FrameInvalidateLayout(page);
            break;
        }
        case NOTIFY_WHISPER: FrameNotify(frame, NOTIFY_LOG_WHISPER, 0, rec->notifyParam); break;
        default: break;
    }
}

}  // namespace

// Pushed onto the frame list's own procedure to give the list a left margin; all other messages
// pass through.
int32_t GmChatLogItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLIENT_INSETS && hdr->frameId) {
        if (auto* insets = reinterpret_cast<FrameInsets*>(second))
            *insets = {ITEM_LEFT_MARGIN, 0, 0, 0};
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

namespace {

// A literal parameter holds only text characters.
bool IsLiteral(const char16_t* text) {
    for (; text && *text; ++text) {
        if (*text < STRING_CHAR_FIRST)
            return false;
    }
    return true;
}

// The coded text a broadcast line shows; null when a part of it is damaged.
const char16_t* LineText(uint32_t msg, const uintptr_t* words, uint32_t channel) {
    const char16_t* message = reinterpret_cast<const char16_t*>(words[1]);
    if (!message || !TextValidateCoded(message))
        return nullptr;
    switch (msg) {
        case GM_CHAT_UI_AGENT: {
            const char16_t* sender = reinterpret_cast<const char16_t*>(words[2]);
            if (!sender || !TextValidateCoded(sender))
                return nullptr;
            return TextMakeCodedV(TEXT_SAYS, TEXT_PARAM_CODED1, sender, TEXT_PARAM_CODED1 + 1, message,
                                  TEXT_PARAM_END);
        }
        case GM_CHAT_UI_NAMED: {
            const char16_t* name = reinterpret_cast<const char16_t*>(words[2]);
            const char16_t* suffix = reinterpret_cast<const char16_t*>(words[3]);
            name = name ? name : u"";
            if (!IsLiteral(name) || !IsLiteral(suffix))
                return nullptr;
            // A plain name has to be wrapped into coded text first, as the sender parameter of
            // TEXT_SAYS takes coded text here.
            const char16_t* sender =
                suffix && suffix[0]
                    ? TextMakeCodedV(TEXT_NAME_SUFFIX, TEXT_PARAM_STR1, name, TEXT_PARAM_STR1 + 1, suffix,
                                     TEXT_PARAM_END)
                    : TextMakeCodedV(TEXT_LOG_LITERAL, TEXT_PARAM_STR1, name, TEXT_PARAM_END);
            return TextMakeCodedV(TEXT_SAYS, TEXT_PARAM_CODED1, sender, TEXT_PARAM_CODED1 + 1, message,
                                  TEXT_PARAM_END);
        }
        case GM_CHAT_UI_PLAYER: {
            const bool observing = Services().isObserver && Services().isObserver();
            // Channel 1 has a wording of its own, and channel 11 has one while observing. These
            // texts take the player's name directly as a literal, so no coded sender is built.
            const uint32_t id = channel == 1                    ? TEXT_SAYS_PARTY
                                : channel == 11 && observing ? TEXT_SAYS_OBSERVED
                                                             : TEXT_SAYS;
            const char16_t* name = Services().playerName ? Services().playerName((uint32_t)words[2]) : nullptr;
            name = name ? name : u"";
            if (!IsLiteral(name))
                return nullptr;
            return TextMakeCodedV(id, TEXT_PARAM_STR1, name, TEXT_PARAM_CODED1 + 1, message, TEXT_PARAM_END);
        }
        default: return message;
    }
}

// Fills a new log from the stored lines. As history they start faded and transparent, so they come
// into sight only when the log is opened.
void Replay(Log* log) {
    uint32_t index = 0, channel = 0;
    uint64_t time = 0;
    while (const char16_t* text = ChatLogGetEntry(&index, &channel, &time))
        GmChatLogAddLine(log->frame, channel, text, time, true);
}

// The chat module's store holds the lines the log shows, its newest last:
// the newest stored line goes to the newest line frame, and so on back.
void Reset(Log* log) {
    struct Stored {
        const char16_t* text;
        uint32_t channel;
        uint64_t time;
    };
    std::vector<Stored> stored;
    uint32_t index = 0, channel = 0;
    uint64_t time = 0;
    // Only the pointers are collected, so the stored texts must stay in place until the loop below
    // has used them.
    while (const char16_t* text = ChatLogGetEntry(&index, &channel, &time))
        stored.push_back({text, channel, time});
    FrameId item = log->Last();
    // Stops when either side runs out: with 3 stored lines and 2 frames, entries 2 and 1 are set
    // and entry 0 is left out.
    for (size_t n = stored.size(); n-- > 0 && item; item = log->Prev(item)) {
        const LineSet set = {stored[n].text, stored[n].channel, stored[n].time};
        FrameSetUserData(item, stored[n].channel);
        FrameSendMsg(item, MSG_LINE_SET, (uintptr_t)&set, 0);
    }
}

// The type serves as the tag's key, and the decoded text comes back under that key in
// FRAME_MSG_TEXT_TAG.
void DecodeDisclaimers(FrameId frame) {
    for (uint32_t type = 0; type < TEMPLATE_TYPES; ++type)
        FrameTextCreateTag(frame, TextMakeCoded(TEXT_DISCLAIMER[type]), type);
}

}  // namespace

// The log frame's procedure. It owns the Log, turns broadcast chat messages into lines, runs their
// timers and takes the notices of the view and, through it, of the lines. Changes of filter level,
// disclaimers or preferences are applied to the lines already there.
int32_t GmChatLogProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    Log* log = hdr->param ? static_cast<Log*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            if (!hdr->param)
                break;
            log = new Log;
            log->frame = hdr->frameId;
            *hdr->param = log;
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            CtlViewPage list = {0, CtlFrameListProc, nullptr};
            log->view = FrameCreate(hdr->frameId, VIEW_STYLES, 0, UiCtlViewProc, &list, nullptr);
            log->page = CtlViewGetPage(log->view);
            FramePushClass(log->page, GmChatLogItemProc, 0);
            // Needs the view and the page, so it follows their creation. Replay in turn finds the
            // Log through the frame's param, which is why that is set before.
            log->SetOpen(false);
            Replay(log);
            DecodeDisclaimers(hdr->frameId);
            // These messages are broadcast rather than sent to the log, so it has to register for
            // each of them.
            for (uint32_t msg : {MSG_TEXT_SCALE, GM_CHAT_UI_TEXT, GM_CHAT_UI_AGENT, GM_CHAT_UI_NAMED, GM_CHAT_UI_PLAYER,
                                 GM_CHAT_UI_FILTER_LEVEL, GM_CHAT_UI_PREF_FLAG})
                FrameRegisterMsg(hdr->frameId, msg);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete log;
            if (hdr->param)
                *hdr->param = nullptr;
            break;
        case FRAME_MSG_LAYOUT:
            if (const auto* msg = reinterpret_cast<const FrameLayoutMsg*>(first); log && msg) {
                const Coord2f point = {0, 0}, size = {msg->width, msg->height};
                FrameSetPosition(log->view, &point, &size);
            }
            break;
        case FRAME_MSG_MEASURE:
            if (auto* msg = reinterpret_cast<FrameMeasureMsg*>(first); log && msg && msg->size) {
                const Coord2f max = {msg->width, msg->height};
                FrameMeasure(msg->size, log->view, &max);
                return 0;
            }
            break;
        case MSG_LOG_OBJECT:
            if (second)
                *reinterpret_cast<Log**>(second) = log;
            return 0;
        case FRAME_MSG_TEXT_TAG:
            if (const auto* text = reinterpret_cast<const FrameTextTagMsg*>(first); log && text) {
                // The key indexes the disclaimers, so others are ignored. Lines rewritten earlier
                // contain the old text and must be decoded again.
                if (text->key < TEMPLATE_TYPES) {
                    s_disclaimers[text->key] = text->text ? text->text : u"";
                    for (FrameId item = log->First(); item; item = log->Next(item))
                        FrameSendMsg(item, MSG_LINE_REDECODE, 0, 0);
                }
            }
            break;
        case FRAME_MSG_TIMER:
            if (const auto* timer = reinterpret_cast<const FrameTimerMsg*>(first); log && timer) {
                // Killing the timer makes it fire once per line. Its key is the slot that
                // GmChatLogAddLine gave it.
                FrameKillTimer(hdr->frameId, timer->key);
                FrameId item = log->Item(timer->key);
                if (!item)
                    break;
                // The mark is set even while the log is open, so that closing it hides the lines
                // whose time ran out meanwhile. Only a closed log starts the visible fade.
                FrameSendMsg(item, MSG_LINE_SET_FADED, 1, 0);
                if (!log->open)
                    FrameFadeOpacity(item, 1.0f, 0.0f, FADE_SECONDS, 0);
            }
            return 0;
        case FRAME_MSG_NOTIFY_PARENT:
            if (auto* rec = reinterpret_cast<FrameNotifyRec*>(first); log && rec && rec->frameId == log->view) {
                if (rec->notifyId == CTL_VIEW_NOTIFY_PAGE_SIZED) {
                    log->OnPageSized();
                    return 1;
                }
                // A line's notice arrives wrapped in one from the view: notifyParam points to the
                // line's own record.
                if (rec->notifyId == CTLFRAMELIST_NOTIFY_ITEM && rec->notifyParam) {
                    log->OnItemNotify(reinterpret_cast<const FrameNotifyRec*>(rec->notifyParam));
                    return 1;
                }
            }
            break;
        case MSG_LOG_OPEN:
            if (log)
                log->SetOpen(first != 0);
            return 0;
        case MSG_TEXT_SCALE:
            DecodeDisclaimers(hdr->frameId);
            break;
        case GM_CHAT_UI_TEXT:
        case GM_CHAT_UI_AGENT:
        case GM_CHAT_UI_NAMED:
        case GM_CHAT_UI_PLAYER: {
            uint32_t channel = 0;
            const char16_t* text = nullptr;
            // A line of a bad channel or with damaged text leaves an entry in the program log,
            // while one that is simply not for the chat log is dropped silently.
            switch (GmChatLogLineOf(hdr->msgId, first, &channel, &text)) {
                case GM_CHAT_LINE_BAD_CHANNEL: LogMsg(LOG_ERROR, "Chat: a line of channel %u dropped", channel); break;
                case GM_CHAT_LINE_DAMAGED: LogMsg(LOG_ERROR, "Chat: a line with a damaged text dropped"); break;
                case GM_CHAT_LINE_OK:
                    GmChatLogAddLine(hdr->frameId, channel, text, Services().fileTime ? Services().fileTime() : 0,
                                     false);
                    break;
                default: break;
            }
            return 0;
        }
        case GM_CHAT_UI_FILTER_LEVEL:
            if (log)
                for (FrameId item = log->First(); item; item = log->Next(item))
                    FrameSendMsg(item, MSG_LINE_REDECODE, 0, 0);
            return 0;
        // Flags 4 to 10 make the log decide again which lines show and bring them up at full
        // opacity, even when closed. The time stamp flag needs the texts themselves rebuilt.
        case GM_CHAT_UI_PREF_FLAG: {
            const uint32_t flag = first ? reinterpret_cast<const uint32_t*>(first)[0] : 0;
            if (!log)
                return 0;
            if (flag >= 4 && flag <= 10)
                log->ShowAll(true);
            else if (flag == GM_CHAT_PREF_TIMES)
                Reset(log);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Both results are cleared first, so they are defined whatever is returned. The channel is stored
// before its range check, so that the caller can report a bad one, and the check comes before any
// other use of it.
GmChatLineOf GmChatLogLineOf(uint32_t msg, uintptr_t payload, uint32_t* channel, const char16_t** coded) {
    ASSERT(channel);
    ASSERT(coded);
    *channel = 0;
    *coded = nullptr;
    if (!payload)
        return GM_CHAT_LINE_NONE;
    const uintptr_t* words = reinterpret_cast<const uintptr_t*>(payload);
    *channel = (uint32_t)words[0];
    if (*channel >= GM_CHAT_CHANNELS)
        return GM_CHAT_LINE_BAD_CHANNEL;
    if (!words[1] || !ChatIsChannelNotSystem(*channel))
        return GM_CHAT_LINE_NONE;
    *coded = LineText(msg, words, *channel);
    return *coded ? GM_CHAT_LINE_OK : GM_CHAT_LINE_DAMAGED;
}

// Adds one line at the bottom, in a new frame until the log is full and in the oldest one after
// that. A history line starts faded and transparent, a live one at full opacity.
void GmChatLogAddLine(FrameId logFrame, uint32_t channel, const char16_t* coded, uint64_t fileTime, bool history) {
    ASSERT(coded);
    Log* log = LogOf(logFrame);
    ASSERT(log);
    ASSERTMSG(log->itemCount <= GM_CHAT_LOG_SIZE, "m_itemCount <= CHAT_LOG_SIZE");
    FrameId item;
    if (log->itemCount < GM_CHAT_LOG_SIZE) {
        item = CtlFrameListAddItem(log->page, 0, (int32_t)log->itemCount, GmChatLineProc, nullptr);
        FrameSetMouseFlags(item, 0, ~0u);
        ++log->itemCount;
    } else {
        // The oldest line's frame becomes the newest; scrolled up, the view
        // moves up with it so that the lines in sight stay put.
        item = log->First();
        ASSERTMSG(item, "itemFrameId");
        // A hidden line takes no visible room, and a view at its end is to follow the newest line,
        // so neither needs correcting.
        if (log->open && FrameIsShown(item) && !log->AtEnd()) {
            Coord2f position, size;
            FrameGetLayout(item, &position, &size, nullptr, nullptr);
            const CtlViewScroll s = CtlViewGetVertScroll(log->view);
            CtlViewSetVertScrollPos(log->view, s.position - (int32_t)std::lround(size.y));
        }
        CtlFrameListMoveItem(log->page, FrameGetCode(item), CTLFRAMELIST_LAST, 0);
    }
    const uint32_t slot = (uint32_t)FrameGetCode(item);
    FrameShow(item, !ChatChannelIsHidden(channel));
    // Set before the text, as an emptied or refilled line makes the log check the channel in the
    // user data.
    FrameSetUserData(item, channel);
    const LineSet set = {coded, channel, fileTime};
    FrameSendMsg(item, MSG_LINE_SET, (uintptr_t)&set, 0);
    FrameSendMsg(item, MSG_LINE_SET_FADED, history ? 1 : 0, 0);
    SetOpacityNow(item, history ? 0.0f : 1.0f);
    // A closed log always follows its newest line. For an open one, OnPageSized decides by where
    // the reader is.
    if (!log->open)
        log->ScrollToEnd();
    // A reused frame's timer is its new line's: the old line's would fade it
    // early, and a flood of lines would pile up timers.
    FrameKillTimer(logFrame, slot);
    // The timer runs on the log frame with the slot as its key, so GmChatLogProc receives it and
    // finds the line again by Log::Item.
    FrameSetTimer(logFrame, slot, LINE_SECONDS);
    FrameInvalidateLayout(log->page);
}

// A frame that is not a chat log counts as an empty one.
uint32_t GmChatLogItemCount(FrameId logFrame) {
    Log* log = LogOf(logFrame);
    return log ? log->itemCount : 0;
}

// Slots run in the order the frames were created, not from oldest to newest line once frames are
// reused.
FrameId GmChatLogItem(FrameId logFrame, uint32_t slot) {
    Log* log = LogOf(logFrame);
    return log ? log->Item(slot) : 0;
}

FrameId GmChatLogView(FrameId logFrame) {
    Log* log = LogOf(logFrame);
    return log ? log->view : 0;
}
