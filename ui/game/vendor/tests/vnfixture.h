// Frames for the vendor tests: the frame system with a font and the
// vendor's neighbours recording what the pages ask of them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "ui/game/vendor/vnservice.h"

// The state behind the fake services. Tests write the fields directly, the lambdas in
// VN_FAKE_SERVICES read them at the moment of the call, and requests from the pages are appended
// to calls as text. Changing a field tells no page about it; that takes a broadcast.
struct VnFake {
    // Kept in call order, so a test can compare the whole list or look at back() for the latest.
    std::vector<std::string> calls;
    uint32_t gold = 0;
    // item -> {value, flags}
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> items;
    // An item missing here counts as a stack of one.
    std::map<uint32_t, uint32_t> stacks;
    // item -> {name, description} as the item client builds them
    std::map<uint32_t, std::pair<std::u16string, std::u16string>> texts;
    // The player and his guild.
    std::u16string playerName = u"Tamsin Reed";
    // When false, the playerName service answers null, as for a player whose record is not there.
    bool hasName = true;
    // Backs the pointer the playerName service returns; the next call rebuilds it, so an earlier
    // pointer must not be kept.
    std::u16string codedName;
    std::map<uint32_t, uint32_t> stats;
    // The faction services answer 4 for a guild other than the player's, the same value the
    // leaning and guild faction start with.
    uint32_t leaning = 4, guild = 0, guildFaction = 4, guildPoints = 0;
    std::u16string guildName = u"Lamplighters";
    std::vector<uint32_t> cape;  // empty: none
    uint32_t rank = 0;
    // Coded lines the pages showed in the chat.
    std::vector<std::u16string> chat;
    // The player's inventory: bag slot -> {bag item, its items}; equipment
    // slot -> item; item -> type; coded display names; flag preferences.
    uint32_t inventory = 0;
    // Ordered by slot, so bagSlotOf searches the lowest slot first.
    std::map<uint32_t, std::pair<uint32_t, std::vector<uint32_t>>> bags;
    std::map<uint32_t, uint32_t> equipped;
    std::map<uint32_t, uint32_t> types;
    std::map<uint32_t, std::u16string> names;
    std::map<uint32_t, uint32_t> prefs;
    // A missing item reads as 0 in customized and dyes, but as slot 9 in equipSlots.
    std::map<uint32_t, uint32_t> customized, equipSlots, dyes;
    // The traders' filters.
    uint32_t profession = 0;
    std::map<uint32_t, uint32_t> professions, targetTypes;
    std::map<uint32_t, int32_t> components;
    // The crafter: item -> {formula, factor}; formula -> costs; material ->
    // element; the bag items listed; the collector's keys (item -> {loot,
    // key}); what the customizer may take.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> itemFormulas;
    std::map<uint32_t, VnFormula> formulas;
    std::map<uint32_t, uint32_t> elements;
    std::vector<uint32_t> bagList;
    // The bool tells which of the two kinds of key the item has; a request for the other kind
    // fails.
    std::map<uint32_t, std::pair<bool, uint32_t>> trophyKeys;
    std::map<uint32_t, uint32_t> canCustomize;
    std::map<uint32_t, uint32_t> onMarket;
};
// Points at the running test's m_fake from SetUp to TearDown and is null otherwise. The service
// lambdas use it without a check, so they may only be called in between.
inline VnFake* s_vnFake;

// Formats an array for the call log: {20, 21} gives "[20 21]". A null pointer gives "[]" whatever
// the count, so a missing array and an empty one look alike.
inline std::string VnList(uint32_t count, const uint32_t* values) {
    std::string text = "[";
    for (uint32_t i = 0; values && i < count; ++i)
        text += (i ? " " : "") + std::to_string(values[i]);
    return text + "]";
}

// One table shared by all tests, built once at start-up. The lambdas capture nothing and reach the
// state through s_vnFake, so the same table serves whichever test is running.
inline const VnServices VN_FAKE_SERVICES = [] {
    VnServices s = {};
    s.gold = [] { return s_vnFake->gold; };
    // For an unknown item it returns false and leaves both outputs untouched.
    s.itemData = [](uint32_t item, uint32_t* value, uint32_t* flags) {
        auto it = s_vnFake->items.find(item);
        if (it == s_vnFake->items.end())
            return false;
        *value = it->second.first;
        *flags = it->second.second;
        return true;
    };
    s.stackCount = [](uint32_t item) {
        auto it = s_vnFake->stacks.find(item);
        return it == s_vnFake->stacks.end() ? 1u : it->second;
    };
    s.transact = [](uint32_t service, uint32_t giveGold, uint32_t giveCount, const uint32_t* giveItems,
                    const uint32_t* giveCounts, uint32_t recvGold, uint32_t recvCount, const uint32_t* recvItems,
                    const uint32_t* recvCounts) {
        // Items and counts print as two lists side by side. Three of item 21 for 50 gold would
        // read "give 50 [21][3]", and without a counts array "give 50 [21][]".
        s_vnFake->calls.push_back("transact " + std::to_string(service) + " give " + std::to_string(giveGold) + " " +
                                  VnList(giveCount, giveItems) + VnList(giveCounts ? giveCount : 0, giveCounts) +
                                  " receive " + std::to_string(recvGold) + " " + VnList(recvCount, recvItems) +
                                  VnList(recvCounts ? recvCount : 0, recvCounts));
    };
    s.playSound = [](uint32_t file) { s_vnFake->calls.push_back("sound " + std::to_string(file)); };
    // An item without a text leaves both pointers as the caller set them, so the caller has to
    // initialize them.
    s.itemText = [](uint32_t item, uint32_t, uint32_t, const char16_t** name, const char16_t** description) {
        auto it = s_vnFake->texts.find(item);
        if (it == s_vnFake->texts.end())
            return;
        *name = it->second.first.c_str();
        *description = it->second.second.c_str();
    };
    s.guildAddService = [](uint32_t service, uint32_t gold) {
        s_vnFake->calls.push_back("guild service " + std::to_string(service) + " for " + std::to_string(gold));
    };
    s.displayText = [](uint32_t channel, const char16_t* coded) {
        s_vnFake->calls.push_back("chat " + std::to_string(channel));
        s_vnFake->chat.emplace_back(coded);
    };
    // As the character client keeps it: string 2729 around the name.
    s.playerName = []() -> const char16_t* {
        if (!s_vnFake->hasName)
            return nullptr;
        // Coded text carries numbers offset by 0x100, so string 2729 becomes the character 2985.
        // The parameter marker follows, then the name itself, and the character 1 closes the
        // parameter.
        s_vnFake->codedName = {char16_t(0x100 + 2729), char16_t(0x100 + TEXT_PARAM_STR1)};
        s_vnFake->codedName += s_vnFake->playerName + u'\x0001';
        return s_vnFake->codedName.c_str();
    };
    s.stat = [](uint32_t stat) {
        auto it = s_vnFake->stats.find(stat);
        return it == s_vnFake->stats.end() ? 0u : it->second;
    };
    s.factionLeaning = [] { return s_vnFake->leaning; };
    s.ownGuild = [] { return s_vnFake->guild; };
    // Both outputs are written for any guild; one that is not the player's gets faction 4 and 0
    // points.
    s.guildFaction = [](uint32_t guild, uint32_t* faction, uint32_t* points) {
        *faction = guild == s_vnFake->guild ? s_vnFake->guildFaction : 4;
        *points = guild == s_vnFake->guild ? s_vnFake->guildPoints : 0;
    };
    s.guildName = [](uint32_t guild) -> const char16_t* {
        return guild == s_vnFake->guild ? s_vnFake->guildName.c_str() : nullptr;
    };
    s.guildDonateFaction = [](uint32_t faction, uint32_t amount) {
        s_vnFake->calls.push_back("donate " + std::to_string(faction) + " " + std::to_string(amount));
    };
    // An empty cape means null, which lets a test tell a guild without a cape from one whose
    // values are zero.
    s.guildCape = [](uint32_t guild) -> const uint32_t* {
        return guild == s_vnFake->guild && !s_vnFake->cape.empty() ? s_vnFake->cape.data() : nullptr;
    };
    s.guildRank = [] { return s_vnFake->rank; };
    // Reads exactly seven values, so the caller's tabard array must hold at least that many.
    s.guildSetTabard = [](uint32_t gold, const uint32_t* tabard) {
        s_vnFake->calls.push_back("tabard " + std::to_string(gold) + " " + VnList(7, tabard));
    };
    s.guildRegister = [](uint32_t gold, const char16_t* name, const char16_t* tag) {
        std::string text = "register " + std::to_string(gold) + " ";
        // The cast narrows each character to one byte, so the logged name is readable for plain
        // ASCII names only.
        for (const char16_t* c = name; *c; ++c)
            text += (char)*c;
        text += " [";
        for (const char16_t* c = tag; *c; ++c)
            text += (char)*c;
        s_vnFake->calls.push_back(text + "]");
    };
    s.inventory = [] { return s_vnFake->inventory; };
    s.bagItem = [](uint32_t slot) {
        auto it = s_vnFake->bags.find(slot);
        return it == s_vnFake->bags.end() ? 0u : it->second.first;
    };
    // An absent bag leaves the output vector as it was rather than clearing it.
    s.bagItems = [](uint32_t slot, std::vector<uint32_t>* out) {
        auto it = s_vnFake->bags.find(slot);
        if (it != s_vnFake->bags.end())
            *out = it->second.second;
    };
    s.equipItem = [](uint32_t slot) {
        auto it = s_vnFake->equipped.find(slot);
        return it == s_vnFake->equipped.end() ? 0u : it->second;
    };
    s.itemType = [](uint32_t item) {
        auto it = s_vnFake->types.find(item);
        return it == s_vnFake->types.end() ? 0u : it->second;
    };
    // Returns the first bag holding the item, and does not touch the slot when none does.
    s.bagSlotOf = [](uint32_t item, uint32_t* slot) {
        for (const auto& [bagSlot, bag] : s_vnFake->bags)
            for (uint32_t held : bag.second)
                if (held == item) {
                    *slot = bagSlot;
                    return true;
                }
        return false;
    };
    s.displayName = [](uint32_t item, uint32_t) -> const char16_t* {
        auto it = s_vnFake->names.find(item);
        return it == s_vnFake->names.end() ? nullptr : it->second.c_str();
    };
    // The subscript adds a missing key with the value 0, so an unset preference reads as off.
    s.prefFlag = [](uint32_t pref) { return s_vnFake->prefs[pref]; };
    s.setPrefFlag = [](uint32_t pref, uint32_t value) {
        s_vnFake->prefs[pref] = value;
        s_vnFake->calls.push_back("pref " + std::to_string(pref) + " " + std::to_string(value));
    };
    s.isCustomized = [](uint32_t item) { return s_vnFake->customized[item]; };
    s.equipSlot = [](uint32_t item) {
        auto it = s_vnFake->equipSlots.find(item);
        return it == s_vnFake->equipSlots.end() ? 9u : it->second;
    };
    s.dyeColor = [](uint32_t item) { return s_vnFake->dyes[item]; };
    s.quoteRequest = [](uint32_t service, bool priceCheck, uint32_t giveGold, uint32_t giveCount,
                        const uint32_t* giveItems, uint32_t recvGold, uint32_t recvCount, const uint32_t* recvItems) {
        // The word "check" is logged only for a price check, which keeps the two kinds of quote
        // apart in the list.
        s_vnFake->calls.push_back("quote " + std::to_string(service) + (priceCheck ? " check" : "") + " give " +
                                  std::to_string(giveGold) + " " + VnList(giveCount, giveItems) + " receive " +
                                  std::to_string(recvGold) + " " + VnList(recvCount, recvItems));
    };
    s.quoteCancel = [](uint32_t service) { s_vnFake->calls.push_back("cancel " + std::to_string(service)); };
    s.primaryProfession = [] { return s_vnFake->profession; };
    s.itemProfession = [](uint32_t item) { return s_vnFake->professions[item]; };
    s.components = [](uint32_t item) { return s_vnFake->components[item]; };
    s.targetItemType = [](uint32_t item) { return s_vnFake->targetTypes[item]; };
    // The factor is always written: an item without a formula gets 0 together with
    // VN_FORMULA_NONE.
    s.itemFormula = [](uint32_t item, uint32_t* factor) {
        auto it = s_vnFake->itemFormulas.find(item);
        *factor = it == s_vnFake->itemFormulas.end() ? 0 : it->second.second;
        return it == s_vnFake->itemFormulas.end() ? VN_FORMULA_NONE : it->second.first;
    };
    s.formula = [](uint32_t formula, VnFormula* out) {
        auto it = s_vnFake->formulas.find(formula);
        if (it == s_vnFake->formulas.end())
            return false;
        *out = it->second;
        return true;
    };
    // An item that is no material answers VN_ELEMENTS instead of an element.
    s.materialElement = [](uint32_t item) {
        auto it = s_vnFake->elements.find(item);
        return it == s_vnFake->elements.end() ? VN_ELEMENTS : it->second;
    };
    s.elementName = [](uint32_t) -> const char16_t* { return nullptr; };
    // Fills at most max ids and returns how many were written. With five items listed and a max of
    // three, the first three are copied and the result is 3.
    s.listBagItems = [](uint32_t max, uint32_t* ids) {
        uint32_t n = 0;
        for (uint32_t item : s_vnFake->bagList)
            if (n < max)
                ids[n++] = item;
        return n;
    };
    // Succeeds only if the item has a key of the kind asked for; an item stored with true is
    // refused when loot is false.
    s.trophyKey = [](uint32_t item, bool loot, uint32_t* key) {
        auto it = s_vnFake->trophyKeys.find(item);
        if (it == s_vnFake->trophyKeys.end() || it->second.first != loot)
            return false;
        *key = it->second.second;
        return true;
    };
    // Not derived from the item's flags or its customized state; a test has to keep the three
    // consistent itself.
    s.canCustomize = [](uint32_t item) { return s_vnFake->canCustomize[item]; };
    s.onMarket = [](uint32_t item) { return s_vnFake->onMarket[item]; };
    return s;
}();

// Notifications a frame's children send it: "code notify value".
inline std::vector<std::string> s_vnNotices;
// The root frame's procedure. It records what its direct children report and then passes the
// message on to FrameDefProc, so the normal handling still takes place.
inline int32_t VnParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        // Notifications with ids below FRAME_NOTIFY_EX are left out, so tests compare the list
        // without them.
        if (rec->notifyId >= FRAME_NOTIFY_EX)
            s_vnNotices.push_back(std::to_string(rec->controlId) + " " + std::to_string(rec->notifyId) + " " +
                                  std::to_string(rec->notifyData));
    }
    return FrameDefProc(hdr, first, second);
}

// Base of the vendor page tests. SetUp brings up the frame system, the property context, a font
// and a text style before it creates the parent frame, and installs the fake services before any
// page can call them. A derived class must call this SetUp first and creates its page under
// m_parent.
class VnTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    // GoogleTest constructs a new fixture for each test, so the fake starts from its defaults
    // every time.
    VnFake m_fake;
    FrameId m_parent = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        s_vnFake = &m_fake;
        // The list is global and would otherwise carry over notices from the test before.
        s_vnNotices.clear();
        VnSetServices(&VN_FAKE_SERVICES);
        m_parent = FrameCreate(0, 0, 1, VnParentProc, nullptr, nullptr);
    }
    void TearDown() override {
        // The frames go first, while the services and the fake are still in place for pages that
        // call them as they close.
        FrameDestroy(m_parent);
        VnSetServices(nullptr);
        s_vnFake = nullptr;
        FrameScriptTest::TearDown();
        // The context stays current until the frame system has shut down; it is unset before it is
        // destroyed so that no stale pointer remains current.
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
};
