// The posted results the chat handles (whispers, notices, counts), as the
// network layer would post them: byte 0 picks the number (45 to 50), byte 1
// holds or resumes the whispers, the rest is the record.
#include <cstddef>
#include <cstdint>

#include "base/os/exe/exeio.h"
#include "base/rtl/prop.h"
#include "char/charcontext.h"
#include "chat/ctapi.h"
#include "chat/ctchatedit.h"
#include "chat/ctlogint.h"
#include "engine/frame/frapi.h"
#include "engine/text/textapi.h"
#include "guild/guildcli.h"
#include "mission/cli/mscliapi.h"
#include "party/cli/partycli.h"
#include "trade/tradecli.h"

namespace {

uint32_t NoFlag(uint32_t) {
    return 0;
}
uint32_t Level() {
    return 1;
}
const ChatPrefs s_fuzzPrefs = {NoFlag, Level};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        ExeInitialize();
        FrameCreateRoot();
        CharContextRegister();
        // The name set and the friends-only rule read these clients' slots.
        MissionContextRegister();
        PartyContextRegister();
        GuildContextRegister();
        TradeContextRegister();
        PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
        ChatSetPrefs(&s_fuzzPrefs);
        ChatStartupState();
        ChatEditEnableNames();
        return true;
    }();
    if (!ready || size < 2)
        return 0;
    if (data[1] & 1)
        ChatLogResumeWhispers();
    else
        ChatLogHoldWhispers();
    ChatOnPostedMessage(45 + data[0] % 6, data + 2, (uint32_t)(size - 2));
    // The held whispers would grow without end across runs, and the coded
    // texts' buffers live until the interface's update releases them.
    ChatLogResumeWhispers();
    TextBuffersRelease();
    return 0;
}
