// The vendor pages' neighbours as the program has them: the item client's
// gold, items and texts, the character client's transactions and the
// interface's sounds; the marketplace confirmation's item descriptions.
#include "ui/game/default/vndefault.h"

#include "char/charclinames.h"
#include "char/charquery.h"
#include "comm/commcli.h"
#include "guild/guildcli.h"
#include "mission/cli/mscliapi.h"
#include "item/cli/itemcli.h"
#include "ui/game/marketplace/marpconfirm.h"
#include "ui/game/vendor/vnservice.h"
#include "ui/uiapi.h"

namespace {

VnServices BuildVendor() {
    VnServices s = {};
    s.gold = [] { return ItemCliHasInventory() ? ItemCliGetGold() : 0u; };
    // Items a server names may be ones the client was never sent.
    s.itemData = [](uint32_t item, uint32_t* value, uint32_t* flags) {
        if (!ItemCliValidate(item))
            return false;
        const ItemData* data = ItemCliGetData(item);
        *value = data->u32;
        *flags = data->flags;
        return true;
    };
    s.stackCount = [](uint32_t item) {
        return ItemCliValidate(item) ? ItemCliGetQuantity(item) : 0u;
    };
    s.transact = CharCliTransact;
    s.playSound = [](uint32_t fileId) { UiPlaySound(fileId); };
    s.itemText = [](uint32_t item, uint32_t flags, uint32_t descParam, const char16_t** name,
                    const char16_t** description) {
        if (!ItemCliValidate(item))
            return;
        *description = ItemCliGetDescriptionDefault(item, flags, descParam, name, nullptr);
    };
    // The guild pages.
    s.guildAddService = [](uint32_t service, uint32_t gold) { CharCliGuildAddService(service, gold, 0, nullptr); };
    s.displayText = CommCliDisplayText;
    s.playerName = [] { return CharCliGetPlayerName(MissionCliGetPlayerId()); };
    s.stat = CharCliGetStat;
    s.factionLeaning = CharCliGetFactionLeaning;
    s.ownGuild = GuildCliGetOwnGuild;
    s.guildFaction = GuildCliGetFaction;
    s.guildName = GuildCliGetGuildName;
    s.guildDonateFaction = [](uint32_t faction, uint32_t amount) { CharCliGuildDonateFaction(0, faction, amount); };
    s.guildCape = GuildCliGetGuildCape;
    s.guildRank = GuildCliGetRank;
    s.guildSetTabard = [](uint32_t gold, const uint32_t* tabard) { CharCliGuildSetTabard(gold, tabard); };
    s.guildRegister = CharCliGuildRegister;
    return s;
}

const VnServices s_vendor = BuildVendor();

}  // namespace

void VnServicesInstallDefault() {
    VnSetServices(&s_vendor);
    MarpSetDescribe([](uint32_t item) -> const char16_t* {
        if (!ItemCliValidate(item))
            return nullptr;
        const char16_t* name = nullptr;
        return ItemCliGetDescription(item, 247, 0, 0, &name, nullptr);
    });
}
