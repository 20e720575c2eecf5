// The game modules' property slots: each module registers the creator and
// destroyer of its state, so that every property context holds its own.
#include "account/cli/acctcli.h"
#include "char/charcontext.h"
#include "cinematic/cinecli.h"
#include "gadget/gadgetcli.h"
#include "guild/guildcli.h"
#include "item/cli/itemcli.h"
#include "main/startup/stint.h"
#include "mission/cli/mscliapi.h"
#include "party/cli/partycli.h"
#include "trade/tradecli.h"

void StartupRegisterContexts() {
    AcctContextRegister();
    // The character client's slot belongs to its own subsystem; contexts
    // need it all the same.
    CharContextRegister();
    CineContextRegister();
    GadgetContextRegister();
    GuildContextRegister();
    ItemContextRegister();
    MissionContextRegister();
    PartyContextRegister();
    TradeContextRegister();
}
