// Chat lines from the network: broadcasts of any channel with coded texts
// of any units reach the log (GmChatLogAddLine through its broadcasts), and
// decoded texts of any content are rewritten by the lines
// (GmChatLineSplitParagraphs, GmChatLineBuildLinks) with any template
// answers. What must hold: no crash; never more than 512 line frames; a
// rewritten text's quote counts name exactly the characters after them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "chat/ctapi.h"
#include "chat/ctchatedit.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frint.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "ui/game/gmchat.h"

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

uint8_t s_answers[2];
FrameId s_log;

const GmChatServices SERVICES = [] {
    GmChatServices s = {};
    s.prefFlag = [](uint32_t flag) { return ((s_answers[0] >> (flag % 8)) & 1) != 0; };
    s.filterLevel = [] { return (uint32_t)(s_answers[1] & 3); };
    s.templateType = [](const char16_t* code) { return (uint32_t)(code[0] % 3); };
    s.isObserver = [] { return (s_answers[1] & 4) != 0; };
    return s;
}();

const ChatPrefs PREFS = {
    [](uint32_t flag) { return (uint32_t)((s_answers[0] >> (flag % 8)) & 1); },
    [] { return (uint32_t)(s_answers[1] & 3); },
};

void Setup() {
    static bool done = false;
    if (done)
        return;
    done = true;
    PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
    TimeModeContext();
    const uint64_t start = TimeSecondsToFile(0);
    TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 0);
    FrameApplyScreenSize(1024, 768);
    FrameCreateRoot();
    GmChatSetServices(&SERVICES);
    ChatSetPrefs(&PREFS);
    s_log = FrameCreate(0, 0, GM_CHAT_LOG, GmChatLogProc, nullptr, u"Log");
    const Coord2f point = {0, 0}, size = {400, 200};
    FrameSetPosition(s_log, &point, &size);
}

// Texts reach the chat as terminated strings: no zero inside.
std::u16string Units(ByteReader* in, uint32_t count) {
    std::u16string text;
    for (uint32_t i = 0; i < count && in->Remaining() >= 2; ++i) {
        const char16_t unit = (char16_t)in->U16();
        if (unit)
            text.push_back(unit);
    }
    return text;
}

const std::u16string QUOTE_COUNTED = u"<quote=";

// Read as the markup reads it, every "<quote=N>" is followed by at least N
// characters, which it takes as they stand.
void CheckQuotes(const std::u16string& text) {
    for (size_t at = text.find(QUOTE_COUNTED); at != std::u16string::npos;) {
        size_t p = at + QUOTE_COUNTED.size();
        uint64_t count = 0;
        while (p < text.size() && text[p] >= u'0' && text[p] <= u'9')
            count = count * 10 + (text[p++] - u'0');
        Check(p < text.size() && text[p] == u'>');
        Check(text.size() - (p + 1) >= count);
        at = text.find(QUOTE_COUNTED, p + 1 + count);
    }
}

const std::u16string& Disclaimer(uint32_t type) {
    static const std::u16string texts[2] = {u"Gear ", u"Skills "};
    return texts[type];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    ByteReader in(data, size);
    in.Bytes(s_answers, sizeof(s_answers));
    for (int steps = 0; steps < 48 && in.Remaining(); ++steps) {
        const uint8_t kind = in.U8();
        switch (kind % 6) {
            case 0: {
                // A line of the chat module: channel and coded units.
                const uint32_t channel = in.U8();
                std::u16string coded = Units(&in, in.U8());
                const uintptr_t payload[4] = {channel, (uintptr_t)coded.c_str(), (uintptr_t)u"Sender",
                                              (uintptr_t)u""};
                static const uint32_t MSGS[] = {GM_CHAT_UI_TEXT, GM_CHAT_UI_AGENT, GM_CHAT_UI_NAMED,
                                                GM_CHAT_UI_PLAYER};
                if (TextValidateCoded(coded.c_str()) || (kind & 0x80))
                    FrameBroadcastMsg(MSGS[(kind >> 3) % 4], (uintptr_t)payload, 0);
                break;
            }
            case 1: {
                // The text system's answer to a line's decode.
                const uint32_t count = GmChatLogItemCount(s_log);
                if (!count)
                    break;
                const FrameId item = GmChatLogItem(s_log, in.U16() % count);
                std::u16string decoded = Units(&in, in.U8());
                const FrameTextTagMsg msg = {0, decoded.c_str()};
                FrameMsgDispatch(FrameFromId(FrameGetChild(item, 0)), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
                break;
            }
            case 2: {
                // The rewriting itself, on any text and channel.
                std::u16string text = Units(&in, in.U8());
                const uint32_t channel = in.U8() % GM_CHAT_CHANNELS;
                // Counts the text brings itself are not the rewriting's.
                const bool ownCounts = text.find(QUOTE_COUNTED) == std::u16string::npos;
                GmChatLineSplitParagraphs(&text);
                std::vector<GmChatLink> links;
                GmChatLineBuildLinks(&text, channel, in.U8() & 3, Disclaimer, &links);
                if (ownCounts)
                    CheckQuotes(text);
                for (const GmChatLink& link : links)
                    Check(link.type < 2 && !link.code.empty());
                break;
            }
            case 3: {
                // The filters, time stamps and the open flag.
                const uint32_t notice[2] = {in.U8() % 96u, in.U8()};
                FrameBroadcastMsg(GM_CHAT_UI_PREF_FLAG, (uintptr_t)notice, 0);
                FrameSendMsg(s_log, 70, in.U8() & 1, 0);
                break;
            }
            case 4: {
                // The lines laid out in the view, and the wheel on it.
                FrameLayoutRun();
                FrameMouseMsg wheel = {(kind & 0x80) ? 120u : (uint32_t)-120, 0, 10, 10, 1, 0, 0};
                FrameMsgDispatch(FrameFromId(GmChatLogView(s_log)), FRAME_MSG_MOUSE_WHEEL, (uintptr_t)&wheel, 0);
                const FrameUpdateMsg time = {(float)in.U8() / 64.0f, 0};
                FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&time, 0);
                break;
            }
            default:
                FrameTimerAdvance((float)in.U8() / 8.0f);
                break;
        }
        Check(GmChatLogItemCount(s_log) <= GM_CHAT_LOG_SIZE);
    }
    return 0;
}
