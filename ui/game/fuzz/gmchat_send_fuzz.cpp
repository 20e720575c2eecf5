// Typed text through GmChatSendMessage: any units on any tab, with any
// whisper name, as a player or a game master, with or without a selected
// agent. What must hold: no crash; a sent line is at most 122 units, starts
// with a designator and is the composed line of the text; a command sends
// nothing; an empty text keeps nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "base/services/url.h"
#include "chat/ctchatedit.h"
#include "engine/frame/frapi.h"
#include "ui/game/gmchat.h"

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

uint8_t s_answers;
std::vector<std::u16string> s_sent;
uint32_t s_urls;

const GmChatServices SERVICES = [] {
    GmChatServices s = {};
    s.isGameMaster = [] { return (s_answers & 1) != 0; };
    s.manualAgent = [] { return (uint32_t)(s_answers & 2); };
    s.mapKind = [] { return (uint32_t)((s_answers >> 2) & 1); };
    s.prefFlag = [](uint32_t) { return (s_answers & 8) != 0; };
    s.prefSetFlag = [](uint32_t, uint32_t) {};
    s.prefSetValue = [](uint32_t, uint32_t) {};
    s.sendText = [](const char16_t* line, uint32_t) { s_sent.push_back(line); };
    s.launchUrl = [](const char* address) {
        Check(address && address[0]);
        ++s_urls;
    };
    s.chatDump = [] {};
    return s;
}();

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
    UrlSetLanguage(0);
    GmChatSetServices(&SERVICES);
}

std::u16string Units(ByteReader* in, uint32_t count) {
    std::u16string text;
    for (uint32_t i = 0; i < count && in->Remaining() >= 2; ++i) {
        const char16_t unit = (char16_t)in->U16();
        if (unit)
            text.push_back(unit);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    ByteReader in(data, size);
    s_answers = in.U8();
    for (int steps = 0; steps < 16 && in.Remaining(); ++steps) {
        const uint32_t tab = in.U8() % CHAT_TABS;
        const std::u16string name = Units(&in, in.U8() % (GM_CHAT_NAME_CHARS + 1));
        const std::u16string text = Units(&in, in.U8() % 160);
        s_sent.clear();
        bool first = (in.U8() & 1) != 0;
        const GmChatSent result = GmChatSendMessage(tab, text.c_str(), name.c_str(), &first);
        if (result != GM_CHAT_SENT_LINE) {
            Check(s_sent.empty());
            continue;
        }
        Check(s_sent.size() == 1);
        const std::u16string& line = s_sent[0];
        Check(line.size() <= GM_CHAT_LINE_CHARS && line.size() >= 2);
        Check(line == GmChatComposeMessage(tab, text.c_str(), name.c_str()));
        const char16_t c = line[0];
        Check(c == u'!' || c == u'"' || c == u'#' || c == u'$' || c == u'%' || c == u'/' || c == u'@');
        Check(first);
    }
    ChatEditHistoryReset();
    return 0;
}
