// The chat log: up to 512 line frames, newest at the bottom, the oldest
// reused for the next line once all exist. Lines fade while the chat is
// closed; hidden channels' lines are not shown.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "chat/ctapi.h"
#include "chat/ctfilter.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frtimer.h"
#include "engine/text/textapi.h"
#include "ui/game/gmchat.h"

namespace {

constexpr float LINE_SECONDS = 18.5f;
constexpr float FADE_SECONDS = 2.5f;
constexpr float WHEEL_STEP = 36.0f;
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
constexpr uint32_t NAME_LINK = 1;
constexpr uint32_t NOTIFY_WHISPER = 47;
constexpr uint32_t NOTIFY_HIDE = 48;
constexpr uint32_t NOTIFY_SHOW = 49;
constexpr uint32_t NOTIFY_LOG_WHISPER = 6;
constexpr uint32_t MSG_LINE_REDECODE = 70;
constexpr uint32_t MSG_LINE_FADED = 71;
constexpr uint32_t MSG_LINE_SET_FADED = 72;
constexpr uint32_t MSG_LINE_SET = 73;
constexpr uint32_t MSG_LINE_NOT_EMPTY = 74;
constexpr uint32_t MSG_LOG_OPEN = 70;
constexpr uint32_t MSG_TEXT_SCALE = 64;

const GmChatServices& Services() {
    return GmChatGetServices();
}

uint32_t FilterLevel() {
    return Services().filterLevel ? Services().filterLevel() : 1;
}

struct LineSet {
    const char16_t* coded;
    uint32_t channel;
    uint64_t fileTime;
};

struct Line {
    FrameId frame = 0;
    uint32_t channel = 0;
    bool faded = false;
    bool empty = false;
    std::vector<GmChatLink> links;
};

// The disclaimers are the process's: one log exists at a time.
std::u16string s_disclaimers[TEMPLATE_TYPES];

const std::u16string& Disclaimer(uint32_t type) {
    ASSERTMSG(type < TEMPLATE_TYPES, "templateType < arrsize(m_decodedTemplateDisclaimers)");
    return s_disclaimers[type];
}

void SetLine(Line* line, const LineSet* set) {
    line->empty = false;
    line->channel = set->channel;
    const char16_t* prefix;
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

void Rewrite(Line* line, TArray<char16_t>* decoded) {
    std::u16string text = decoded->Count() ? decoded->Ptr() : u"";
    if (line->channel == 11)
        GmChatLineSplitParagraphs(&text);
    const uint32_t level = FilterLevel();
    GmChatLineBuildLinks(&text, line->channel, level, Disclaimer, &line->links);
    ChatFilterText(text.data(), level);
    text.resize(StrLen(text.c_str()));
    decoded->Clear();
    for (char16_t c : text)
        decoded->Add(c);
    decoded->Add(0);
    // A line re-decoded with a text shows again where the log shows it.
    const bool wasEmpty = line->empty;
    line->empty = text.empty();
    if (line->empty)
        FrameNotify(line->frame, NOTIFY_HIDE, (uint32_t)FrameGetCode(line->frame), 0);
    else if (wasEmpty)
        FrameNotify(line->frame, NOTIFY_SHOW, (uint32_t)FrameGetCode(line->frame), 0);
}

void Activate(Line* line, uint32_t anchor, uint32_t modifier) {
    if (anchor == NAME_LINK) {
        char16_t name[256] = {};
        CtlTextMlGetAnchorText(FrameGetChild(line->frame, 0), anchor, name, 256);
        if (modifier) {
            char16_t copied[GM_CHAT_NAME_CHARS];
            ChatCopyText(copied, name, GM_CHAT_NAME_CHARS);
            const uint32_t agent = Services().agentByName ? Services().agentByName(copied) : 0;
            if (agent && Services().selectAgent) {
                FrameSetFocus(0);
                Services().selectAgent(agent);
            }
        } else {
            FrameNotify(line->frame, NOTIFY_WHISPER, 0, (uintptr_t)name);
        }
        return;
    }
    for (const GmChatLink& link : line->links) {
        if (link.id != anchor)
            continue;
        ASSERTMSG(link.type < TEMPLATE_TYPES, "ptr->templateType < ACCOUNT_TEMPLATE_TYPES");
        const uintptr_t record[4] = {0, link.type, (uintptr_t)link.code.c_str(), (uintptr_t)link.name.c_str()};
        FrameBroadcastMsg(GM_CHAT_UI_TEMPLATE, (uintptr_t)record, 0);
    }
}

}  // namespace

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
            if (hdr->param)
                *hdr->param = nullptr;
            break;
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
            auto* msg = reinterpret_cast<FrameMeasureMsg*>(first);
            const Coord2f max = {msg->width, msg->height};
            FrameMeasure(msg->size, FrameGetChild(hdr->frameId, 0), &max);
            return 0;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            auto* rec = reinterpret_cast<FrameNotifyRec*>(first);
            if (!line || !rec)
                break;
            if (rec->notifyId == CTLTEXTML_NOTIFY_FILTER && rec->notifyParam) {
                Rewrite(line, reinterpret_cast<TArray<char16_t>*>(rec->notifyParam));
                return 1;
            }
            if (rec->notifyId == CTLTEXTML_NOTIFY_ACTIVATED) {
                Activate(line, rec->notifyData, rec->notifyParam != 0);
                return 1;
            }
            if (rec->notifyId == CTLTEXTML_NOTIFY_DECODED)
                FrameInvalidateLayout(FrameGetParent(hdr->frameId));
            break;
        }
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

struct Log {
    FrameId frame = 0;
    bool open = false;
    // Slots from the oldest line to the newest.
    std::vector<uint32_t> order;
    float scroll = 0;  // how far the lines are moved up, the newest below the bottom
    // A line that came while scrolled: the lines above it keep their places.
    int32_t keepFor = -1;

    FrameId Item(uint32_t slot) const { return FrameGetChild(frame, (int32_t)slot); }
    uint32_t Channel(uint32_t slot) const { return FrameGetUserData(Item(slot)); }
    bool Candidate(uint32_t slot) const {
        FrameId item = Item(slot);
        return FrameSendMsg(item, MSG_LINE_NOT_EMPTY, 0, 0) && !ChatChannelIsHidden(Channel(slot));
    }
    void ShowAll(bool atFull);
    void Layout(const FrameLayoutMsg* msg);
};

// The log's object, asked of its frame.
constexpr uint32_t MSG_LOG_OBJECT = FRAME_MSG_EX + 99;

Log* LogOf(FrameId frame) {
    Log* log = nullptr;
    if (frame)
        FrameSendMsg(frame, MSG_LOG_OBJECT, 0, (uintptr_t)&log);
    return log;
}

void Log::ShowAll(bool atFull) {
    for (uint32_t slot : order) {
        FrameId item = Item(slot);
        const bool faded = FrameSendMsg(item, MSG_LINE_FADED, 0, 0) != 0;
        if (atFull || open)
            FrameSetOpacity(item, 1.0f);
        const bool candidate = atFull || open || !faded;
        FrameShow(item, candidate && Candidate(slot));
    }
}

// Newest line at the bottom, older ones above it, each at its measured
// height; lines above the top are left where they fall, clipped.
void Log::Layout(const FrameLayoutMsg* msg) {
    std::vector<float> heights(order.size(), 0.0f);
    float content = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        FrameId item = Item(order[i]);
        if (!FrameIsShown(item))
            continue;
        Coord2f size = {0, 0};
        const Coord2f max = {msg->width, 100000.0f};
        FrameMeasure(&size, item, &max);
        heights[i] = size.y;
        content += size.y;
        if ((int32_t)order[i] == keepFor && scroll > 0)
            scroll += size.y;
    }
    keepFor = -1;
    const float most = content > msg->height ? content - msg->height : 0;
    scroll = scroll < 0 ? 0 : scroll > most ? most : scroll;
    float y = -scroll;
    for (size_t i = order.size(); i-- > 0;) {
        if (!heights[i])
            continue;
        const Coord2f point = {0, y}, placed = {msg->width, heights[i]};
        FrameSetPosition(Item(order[i]), &point, &placed);
        y += heights[i];
    }
}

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

void Replay(Log* log) {
    uint32_t index = 0, channel = 0;
    uint64_t time = 0;
    while (const char16_t* text = ChatLogGetEntry(&index, &channel, &time))
        GmChatLogAddLine(log->frame, channel, text, time, true);
}

void Reset(Log* log) {
    uint32_t index = 0, channel = 0, running = 0;
    uint64_t time = 0;
    while (const char16_t* text = ChatLogGetEntry(&index, &channel, &time)) {
        FrameId item = log->Item(running++ % GM_CHAT_LOG_SIZE);
        if (!item)
            continue;
        const LineSet set = {text, channel, time};
        FrameSendMsg(item, MSG_LINE_SET, (uintptr_t)&set, 0);
    }
}

void DecodeDisclaimers(FrameId frame) {
    for (uint32_t type = 0; type < TEMPLATE_TYPES; ++type)
        FrameTextCreateTag(frame, TextMakeCoded(TEXT_DISCLAIMER[type]), type);
}

}  // namespace

int32_t GmChatLogProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    Log* log = hdr->param ? static_cast<Log*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (!hdr->param)
                break;
            log = new Log;
            log->frame = hdr->frameId;
            *hdr->param = log;
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            Replay(log);
            DecodeDisclaimers(hdr->frameId);
            for (uint32_t msg : {MSG_TEXT_SCALE, GM_CHAT_UI_TEXT, GM_CHAT_UI_AGENT, GM_CHAT_UI_NAMED, GM_CHAT_UI_PLAYER,
                                 GM_CHAT_UI_FILTER_LEVEL, GM_CHAT_UI_PREF_FLAG})
                FrameRegisterMsg(hdr->frameId, msg);
            return 0;
        case FRAME_MSG_DESTROY:
            delete log;
            if (hdr->param)
                *hdr->param = nullptr;
            break;
        case FRAME_MSG_LAYOUT:
            if (log && first)
                log->Layout(reinterpret_cast<const FrameLayoutMsg*>(first));
            break;
        case FRAME_MSG_MEASURE:
            if (auto* msg = reinterpret_cast<FrameMeasureMsg*>(first); msg && msg->size) {
                *msg->size = {msg->width, msg->height};
                return 0;
            }
            break;
        case MSG_LOG_OBJECT:
            if (second)
                *reinterpret_cast<Log**>(second) = log;
            return 0;
        case FRAME_MSG_TEXT_TAG:
            if (const auto* text = reinterpret_cast<const FrameTextTagMsg*>(first); log && text) {
                if (text->key < TEMPLATE_TYPES) {
                    s_disclaimers[text->key] = text->text ? text->text : u"";
                    for (uint32_t slot : log->order)
                        FrameSendMsg(log->Item(slot), MSG_LINE_REDECODE, 0, 0);
                }
            }
            break;
        case FRAME_MSG_TIMER:
            if (const auto* timer = reinterpret_cast<const FrameTimerMsg*>(first); log && timer) {
                FrameKillTimer(hdr->frameId, timer->key);
                FrameId item = log->Item(timer->key);
                if (!item)
                    break;
                FrameSendMsg(item, MSG_LINE_SET_FADED, 1, 0);
                if (!log->open)
                    FrameFadeOpacity(item, 1.0f, 0.0f, FADE_SECONDS, 0);
            }
            return 0;
        case FRAME_MSG_NOTIFY_PARENT:
            if (auto* rec = reinterpret_cast<FrameNotifyRec*>(first); log && rec) {
                if (rec->notifyId == NOTIFY_HIDE) {
                    FrameShow(log->Item(rec->notifyData), 0);
                    return 1;
                }
                if (rec->notifyId == NOTIFY_SHOW) {
                    const uint32_t slot = rec->notifyData;
                    const bool faded = FrameSendMsg(log->Item(slot), MSG_LINE_FADED, 0, 0) != 0;
                    FrameShow(log->Item(slot), (log->open || !faded) && log->Candidate(slot));
                    return 1;
                }
                if (rec->notifyId == NOTIFY_WHISPER) {
                    FrameNotify(hdr->frameId, NOTIFY_LOG_WHISPER, 0, rec->notifyParam);
                    return 1;
                }
            }
            break;
        case FRAME_MSG_MOUSE_WHEEL:
            // While open the wheel brings older lines down into sight.
            if (const auto* wheel = reinterpret_cast<const FrameMouseMsg*>(first); log && log->open && wheel) {
                log->scroll += (int32_t)wheel->button > 0 ? WHEEL_STEP : -WHEEL_STEP;
                FrameInvalidateLayout(hdr->frameId);
                return 1;
            }
            break;
        case MSG_LOG_OPEN:
            if (log) {
                log->open = first != 0;
                if (log->open) {
                    FrameSetMouseFlags(hdr->frameId, 0x11 | FRAME_MOUSE_WHEEL, 0x08);
                } else {
                    FrameSetMouseFlags(hdr->frameId, 0, ~0u);
                    log->scroll = 0;
                }
                log->ShowAll(false);
                FrameInvalidateLayout(hdr->frameId);
            }
            return 0;
        case MSG_TEXT_SCALE:
            DecodeDisclaimers(hdr->frameId);
            break;
        case GM_CHAT_UI_TEXT:
        case GM_CHAT_UI_AGENT:
        case GM_CHAT_UI_NAMED:
        case GM_CHAT_UI_PLAYER: {
            if (!first)
                return 0;
            const uintptr_t* words = reinterpret_cast<const uintptr_t*>(first);
            const uint32_t channel = (uint32_t)words[0];
            const char16_t* message = reinterpret_cast<const char16_t*>(words[1]);
            if (channel >= GM_CHAT_CHANNELS) {
                LogMsg(LOG_ERROR, "Chat: a line of channel %u dropped", channel);
                return 0;
            }
            if (!message || !ChatIsChannelNotSystem(channel))
                return 0;
            const char16_t* text = LineText(hdr->msgId, words, channel);
            if (!text) {
                LogMsg(LOG_ERROR, "Chat: a line with a damaged text dropped");
                return 0;
            }
            GmChatLogAddLine(hdr->frameId, channel, text, Services().fileTime ? Services().fileTime() : 0, false);
            return 0;
        }
        case GM_CHAT_UI_FILTER_LEVEL:
            if (log)
                for (uint32_t slot : log->order)
                    FrameSendMsg(log->Item(slot), MSG_LINE_REDECODE, 0, 0);
            return 0;
        case GM_CHAT_UI_PREF_FLAG: {
            const uint32_t flag = first ? reinterpret_cast<const uint32_t*>(first)[0] : 0;
            if (!log)
                return 0;
            if (flag >= 4 && flag <= 10) {
                log->ShowAll(true);
                FrameInvalidateLayout(hdr->frameId);
            } else if (flag == GM_CHAT_PREF_TIMES) {
                Reset(log);
            }
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

void GmChatLogAddLine(FrameId logFrame, uint32_t channel, const char16_t* coded, uint64_t fileTime, bool history) {
    ASSERT(coded);
    Log* log = LogOf(logFrame);
    ASSERT(log);
    ASSERTMSG(log->order.size() <= GM_CHAT_LOG_SIZE, "m_itemCount <= CHAT_LOG_SIZE");
    uint32_t slot;
    if (log->order.size() < GM_CHAT_LOG_SIZE) {
        slot = (uint32_t)log->order.size();
        FrameId item = FrameCreate(logFrame, 0, (int32_t)slot, GmChatLineProc, nullptr, nullptr);
        FrameSetMouseFlags(item, 0, ~0u);
        log->order.push_back(slot);
    } else {
        slot = log->order.front();
        ASSERTMSG(log->Item(slot), "itemFrameId");
        log->order.erase(log->order.begin());
        log->order.push_back(slot);
    }
    FrameId item = log->Item(slot);
    FrameShow(item, !ChatChannelIsHidden(channel));
    const LineSet set = {coded, channel, fileTime};
    FrameSetUserData(item, channel);
    FrameSendMsg(item, MSG_LINE_SET, (uintptr_t)&set, 0);
    FrameSendMsg(item, MSG_LINE_SET_FADED, history ? 1 : 0, 0);
    FrameSetOpacity(item, history ? 0.0f : 1.0f);
    if (!log->open)
        log->scroll = 0;
    else
        log->keepFor = (int32_t)slot;
    FrameSetTimer(logFrame, slot, LINE_SECONDS);
    FrameInvalidateLayout(logFrame);
}

uint32_t GmChatLogItemCount(FrameId logFrame) {
    Log* log = LogOf(logFrame);
    return log ? (uint32_t)log->order.size() : 0;
}

FrameId GmChatLogItem(FrameId logFrame, uint32_t slot) {
    return FrameGetChild(logFrame, (int32_t)slot);
}
