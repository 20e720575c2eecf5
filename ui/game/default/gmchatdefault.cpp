// The chat window's neighbours as the program has them: the mission client,
// the preference store, the comm client, the character client and the agent
// selection.
#include "ui/game/default/gmchatdefault.h"

#include "account/acctmplcode.h"
#include "agentview/avselect.h"
#include "base/os/ostime.h"
#include "base/rtl/time.h"
#include "char/charquery.h"
#include "chat/ctapi.h"
#include "comm/commcli.h"
#include "const/constprog.h"
#include "engine/frame/frapi.h"
#include "engine/text/textapi.h"
#include "mission/cli/mscliapi.h"
#include "net/gamelib/gcaccount.h"
#include "pref/prapi.h"
#include "pref/prcompat.h"
#include "ui/uiapi.h"

namespace {

// Fills the chat's table of calls. Functions whose signature already fits are stored directly; the
// lambdas adapt the others, turning integers into bools, narrowing types or dropping arguments. No
// client is called while the table is built, so it can be made before any of them has started.
GmChatServices BuildChat() {
    GmChatServices s = {};
    s.isObserver = [] { return MissionCliIsObserver() != 0; };
    s.isGameMaster = [] { return MissionCliIsGameMaster() != 0; };
    s.mapKind = MissionCliGetMap;
    s.territoryOpen = [] { return MissionCliIsTerritoryOpen() != 0; };
    s.territory = [] { return (int)GcGetCurrentTerritory(); };
    s.prefFlag = [](uint32_t flag) { return PrefGetFlag(flag) != 0; };
    s.prefSetFlag = PrefSetFlag;
    // The second argument is ignored: the answer is whatever the preference store holds.
    s.prefValue = [](uint32_t pref, uint32_t) { return PrefGetValue(pref); };
    s.prefSetValue = PrefSetValue;
    s.filterLevel = PrefGetChatFilterLevel;
    s.sendText = CommCliSendText;
    s.displayText = CommCliDisplayText;
    // The address travels as a bare pointer inside the message, so the string must stay alive
    // while the receivers handle it.
    s.launchUrl = [](const char* address) { FrameBroadcastMsg(UI_MSG_LAUNCH_URL, (uintptr_t)address, 0); };
    s.manualAgent = [] { return (uint32_t)AvSelectGetManualAgent(); };
    s.chatDump = ChatLogDump;
    s.templateType = AccountTemplateGetCodeType;
    // The format flags are read on each call, so a changed system setting shows in the next time
    // stamp.
    s.clockText = [](uint64_t fileTime) { return ConstTimeFormatClock(fileTime, OsGetTimeFormatFlags()); };
    s.fileTime = TimeGetFileTime;
    s.language = [] { return (uint32_t)TextGetLanguage(); };
    s.playerName = CharCliGetPlayerName;
    s.agentByName = [](const char16_t* name) {
        // The name leads to a player id first and then to that player's agent; 0 means that no
        // player was found.
        const uint32_t player = CharCliFindPlayerByName(name);
        return player ? CharCliPlayerGetAgentId(player) : 0u;
    };
    s.selectAgent = [](uint32_t agent) { AvSelectSetAgent(agent); };
    return s;
}

const GmChatServices s_chatDefault = BuildChat();

}  // namespace

void GmChatServicesInstallDefault() {
    GmChatSetServices(&s_chatDefault);
}
