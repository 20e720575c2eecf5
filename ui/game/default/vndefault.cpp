// The vendor pages' neighbours as the program has them: the item client's
// gold, items and texts, the character client's transactions and the
// interface's sounds; the marketplace confirmation's item descriptions.
#include "ui/game/default/vndefault.h"

#include "char/charattribapi.h"
#include "char/charclinames.h"
#include "char/charquery.h"
#include "comm/commcli.h"
#include "const/constgame.h"
#include "engine/text/textapi.h"
#include "guild/guildcli.h"
#include "mission/cli/mscliapi.h"
#include "item/cli/itemcli.h"
#include "pref/prapi.h"
#include "ui/game/gmitemimage.h"
#include "ui/game/gmtipitem.h"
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
    // The player inventory of the pages that take items.
    s.inventory = [] { return ItemCliHasInventory() ? ItemCliGetInventory() : 0u; };
    s.bagItem = [](uint32_t bagSlot) { return ItemCliHasInventory() ? ItemCliGetBagId((int32_t)bagSlot) : 0u; };
    s.bagItems = [](uint32_t bagSlot, std::vector<uint32_t>* out) {
        if (ItemCliHasInventory())
            ItemCliEnumBagItems(bagSlot, out);
    };
    s.equipItem = [](uint32_t equipSlot) {
        uint32_t visible = 0;
        return ItemCliHasInventory() ? ItemCliGetEquipSlotItem(ItemCliGetInventory(), equipSlot, &visible) : 0u;
    };
    s.itemType = [](uint32_t item) { return ItemCliValidate(item) ? (uint32_t)ItemCliGetData(item)->type : 0u; };
    s.bagSlotOf = [](uint32_t item, uint32_t* bagSlot) {
        if (!ItemCliValidate(item))
            return false;
        *bagSlot = ItemCliGetContainerSlot(item);
        return *bagSlot < ITEM_BAG_SLOTS;
    };
    s.displayName = [](uint32_t item, uint32_t flags) -> const char16_t* {
        return ItemCliValidate(item) && ItemCliIsDetailed(item) ? ItemCliGetDisplayName(item, flags, 0) : nullptr;
    };
    s.prefFlag = PrefGetFlag;
    s.setPrefFlag = PrefSetFlag;
    // Items known only in outline have no details to ask about.
    s.isCustomized = [](uint32_t item) {
        return ItemCliValidate(item) && ItemCliIsDetailed(item) ? ItemCliIsCustomized(item) : 0u;
    };
    s.equipSlot = [](uint32_t item) { return ItemCliValidate(item) ? ItemCliGetSlot(item) : ITEM_EQUIP_SLOTS; };
    // The item client answers ITEM_COLORS for an undyed item; the pages
    // read 0 as undyed.
    s.dyeColor = [](uint32_t item) {
        const uint32_t dye = ItemCliValidate(item) && ItemCliIsDetailed(item) ? ItemCliGetDyeColor(item) : ITEM_COLORS;
        return dye == ITEM_COLORS ? 0u : dye;
    };
    // The traders' quotes and filters; the item client answers no
    // profession or target item type yet (the entries stay empty: 0).
    s.quoteRequest = CharCliQuoteRequest;
    s.quoteCancel = CharCliQuoteCancel;
    s.primaryProfession = [] {
        const uint32_t agent = CharCliAgentGetControlled();
        return agent ? CharCliGetPrimaryProfession(agent) : 0u;
    };
    s.components = [](uint32_t item) {
        uint32_t raw = 0;
        return ItemCliValidate(item) ? (int32_t)ItemCliGetComponents(item, &raw) : 0;
    };
    // The crafter. The constant formulas hold gold and skill points (words
    // 1 and 2) but no element cost records yet: they cost no pieces.
    s.itemFormula = [](uint32_t item, uint32_t* factor) {
        *factor = 0;
        if (!ItemCliValidate(item))
            return ITEM_FORMULAS;
        *factor = ItemCliGetFormulaByte(item);
        return ItemCliGetFormula(item);
    };
    s.formula = [](uint32_t index, VnFormula* out) {
        if (index >= ITEM_FORMULAS)
            return false;
        const uint32_t* row = ConstItemGetFormula(index);
        *out = {};
        out->gold = row[1];
        out->skillPoints = row[2];
        return true;
    };
    s.materialElement = [](uint32_t item) {
        return ItemCliValidate(item) && ItemCliIsDetailed(item) ? ItemCliGetElement(item) : ITEM_ELEMENTS;
    };
    s.elementName = [](uint32_t element) -> const char16_t* {
        return element < ITEM_ELEMENTS ? TextMakeCoded(ConstItemGetElement(element)[0]) : nullptr;
    };
    s.listBagItems = [](uint32_t max, uint32_t* ids) {
        return ItemCliHasInventory() ? ItemCliEnumItems(ItemCliGetInventory(), max, ids) : 0u;
    };
    // The collector: a loot trophy's key is its flagged value, any other
    // item's its plain one.
    s.trophyKey = [](uint32_t item, bool loot, uint32_t* key) {
        return loot ? ItemCliGetFlaggedValue(item, key) : ItemCliGetValue(item, key);
    };
    s.canCustomize = [](uint32_t item) { return ItemCliValidate(item) ? ItemCliCanCustomize(item) : 0u; };
    // The client keeps no marketplace listings: no action asks first.
    s.onMarket = [](uint32_t) { return 0u; };
    // The item windows' picture and tooltip.
    s.itemImage = GmCtlItemImageProc;
    s.itemTip = GmTipItemBasicProc;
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
