// The vendor frame under hostile descriptors and answers: descriptors of
// any service, factor and item list, the transaction answers and the other
// vendor broadcasts with payloads of any content, gold and item changes,
// tab choices, clicks on every page's buttons and entries, the player's
// guild coming and going with any cape and rank; the player's inventory
// broadcasts (records of 32-bit words) into the pages that show it. What
// must hold: no crash, no purchase gives more gold than the player holds or
// asks for no item or a count of 0, no sale gives more than its stack, no
// quote request names more than 16 items, and the guild pages send only
// services, factions and tabards in range.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlpage.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "ui/game/vendor/vnbuy.h"
#include "ui/game/vendor/vnframe.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vninventory.h"
#include "ui/game/vendor/vnitem.h"
#include "ui/game/vendor/vnservice.h"
#include "ui/game/vendor/vntabard.h"

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

uint32_t s_gold;
uint8_t s_values[16];
uint32_t s_guild, s_rank;
uint32_t s_cape[VN_TABARD_WORDS];
bool s_hasCape;
const std::u16string s_playerName = {char16_t(0x100 + 2729), char16_t(0x100 + TEXT_PARAM_STR1), u'A', u'b', 1};

const VnServices SERVICES = [] {
    VnServices s = {};
    s.gold = [] { return s_gold; };
    s.itemData = [](uint32_t item, uint32_t* value, uint32_t* flags) {
        if (item % 7 == 6)
            return false;
        *value = (uint32_t)s_values[item % 16] * (item % 5 == 4 ? 0x1000000u : 1u);
        *flags = (item & 1) ? 0x80000u : 0u;
        return true;
    };
    s.stackCount = [](uint32_t item) { return item % 9; };
    s.transact = [](uint32_t service, uint32_t giveGold, uint32_t giveCount, const uint32_t* giveItems,
                    const uint32_t* giveCounts, uint32_t, uint32_t recvCount, const uint32_t* recvItems,
                    const uint32_t* recvCounts) {
        if (service == CHAR_TRANSACTION_BUY) {
            Check(giveGold <= s_gold);
            Check(recvCount == 1 && recvItems && recvItems[0] && recvCounts && recvCounts[0]);
        } else if (service == CHAR_TRANSACTION_SELL) {
            Check(giveCount == 1 && giveItems && giveCounts && giveCounts[0] &&
                  giveCounts[0] <= giveItems[0] % 9);
        } else if (service == CHAR_TRANSACTION_CRAFT || service == CHAR_TRANSACTION_COLLECT) {
            Check(giveGold <= s_gold && giveCount <= 16 && recvCount == 1 && recvItems && recvItems[0]);
            for (uint32_t i = 0; giveCounts && i < giveCount; ++i)
                Check(giveCounts[i] && giveCounts[i] <= giveItems[i] % 9);
        } else if (service == CHAR_TRANSACTION_CUSTOMIZE) {
            Check(giveGold <= s_gold && giveCount == 1 && giveItems && giveItems[0]);
        }
    };
    s.playSound = [](uint32_t) {};
    s.guildAddService = [](uint32_t service, uint32_t gold) {
        Check(service >= 1 && service <= 14 && gold <= s_gold);
    };
    s.guildDonateFaction = [](uint32_t faction, uint32_t) { Check(faction < 2 && s_guild); };
    s.guildSetTabard = [](uint32_t gold, const uint32_t* tabard) {
        Check(gold <= s_gold && s_guild && VnTabardCapeIsValid(tabard));
    };
    s.guildRegister = [](uint32_t gold, const char16_t* name, const char16_t* tag) {
        Check(gold <= s_gold && !s_guild && name && tag);
    };
    s.ownGuild = [] { return s_guild; };
    s.guildCape = [](uint32_t) -> const uint32_t* { return s_hasCape ? s_cape : nullptr; };
    s.guildRank = [] { return s_rank; };
    s.guildFaction = [](uint32_t, uint32_t* faction, uint32_t* points) {
        *faction = s_values[0] % 5;
        *points = s_values[1];
    };
    s.guildName = [](uint32_t) -> const char16_t* { return u"Harbour Guild"; };
    s.stat = [](uint32_t stat) { return (uint32_t)s_values[stat % 16] * 100; };
    s.factionLeaning = [] { return (uint32_t)s_values[2] % 5; };
    s.playerName = [] { return s_playerName.c_str(); };
    s.inventory = [] { return 3u; };
    s.bagItem = [](uint32_t slot) { return slot < 3 ? 500 + slot : 0u; };
    s.bagItems = [](uint32_t slot, std::vector<uint32_t>* out) {
        for (uint32_t i = 0; slot < 3 && i < 6; ++i)
            out->push_back(10 + slot * 6 + i);
    };
    s.equipItem = [](uint32_t slot) { return slot < 2 ? 40 + slot : 0u; };
    s.itemType = [](uint32_t item) { return item % 17; };
    s.bagSlotOf = [](uint32_t item, uint32_t* slot) {
        *slot = (item - 10) / 6;
        return item >= 10 && item < 28;
    };
    s.prefFlag = [](uint32_t pref) { return pref % 2; };
    s.setPrefFlag = [](uint32_t, uint32_t) {};
    s.dyeColor = [](uint32_t item) { return item % 3; };
    s.quoteRequest = [](uint32_t, bool, uint32_t, uint32_t giveCount, const uint32_t*, uint32_t, uint32_t recvCount,
                        const uint32_t*) { Check(giveCount <= 16 && recvCount <= 16); };
    // Crafting and collecting: formulas of any gold, points and costs
    // (elements past the table among them), materials of any element.
    s.itemFormula = [](uint32_t item, uint32_t* factor) {
        *factor = s_values[(item + 3) % 16] % 4;
        return item % 4 == 3 ? 1498u : item % 6;
    };
    s.formula = [](uint32_t formula, VnFormula* out) {
        *out = {};
        out->gold = s_values[formula] % 8;
        out->skillPoints = s_values[formula + 1] % 3;
        out->costCount = s_values[formula + 2] % 6;
        for (uint32_t i = 0; i < VN_FORMULA_COSTS; ++i)
            out->costs[i] = {s_values[formula + i + 3] % 44u, s_values[formula + i + 4] % 5u};
        return formula != 5;
    };
    s.materialElement = [](uint32_t item) { return item % 43; };
    s.listBagItems = [](uint32_t max, uint32_t* ids) {
        uint32_t n = 0;
        for (uint32_t item = 10; item < 28 && n < max; ++item)
            ids[n++] = item;
        return n;
    };
    s.trophyKey = [](uint32_t item, bool loot, uint32_t* key) {
        *key = item % 3;
        return loot == ((item & 2) != 0) && item % 5 != 4;
    };
    s.canCustomize = [](uint32_t item) { return item % 2; };
    return s;
}();

// A coded text and one the text module refuses.
const std::u16string COLLECT_TEXTS[2] = {{char16_t(0x100 + 5000)}, {char16_t(0x100 + 5000), char16_t(0x8000)}};

const uint32_t BROADCASTS[] = {0x100000b4, 0x100000b5, 0x100000b6, 0x100000b7, 0x100000b8,
                               0x100000b9, 0x100000ba, 0x100000bb, GM_MSG_GOLD_CHANGED, VN_MSG_ITEM_CHANGED,
                               0x10000066, 0x10000172, 0x100000c9, 0x100000ca, 0x100000cd, 0x100000d2};
const uint32_t ITEM_BROADCASTS[] = {VN_MSG_BAG_ADDED,   VN_MSG_BAG_REMOVED,   VN_MSG_ITEM_ADDED,
                                    VN_MSG_ITEM_EQUIPPED, VN_MSG_ITEM_REMOVED, VN_MSG_ITEM_UNEQUIPPED,
                                    VN_MSG_ITEM_CHANGED};

FrameId s_frame;

void Setup() {
    static bool done = false;
    if (done)
        return;
    done = true;
    PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
    FrameApplyScreenSize(1024, 768);
    FrameCreateRoot();
    VnSetServices(&SERVICES);
}

FrameId Page(uint8_t pick) {
    if (!FrameIsValid(s_frame))
        return 0;
    FrameId pages = FrameGetChild(s_frame, VN_CTL_PAGE);
    return pages ? CtlPageGetPageFrame(pages, pick % 4) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    ByteReader in(data, size);
    s_gold = in.U32();
    in.Bytes(s_values, sizeof(s_values));
    s_frame = FrameCreate(0, 0, 72, VnFrameProc, nullptr, u"Vendor");
    for (int steps = 0; steps < 48 && in.Remaining(); ++steps) {
        const uint8_t kind = in.U8();
        switch (kind % 8) {
            case 0: {
                // A descriptor: any service, words and list (the list
                // pointer may be missing).
                uint32_t ids[16] = {};
                uint32_t count = in.U8() % 17;
                for (uint32_t i = 0; i < count; ++i)
                    ids[i] = in.U8() ? in.U8() : in.U32();
                // Word 7 is a collector's coded text (the character
                // module's, or none), word 8 its sample trophy.
                const uint8_t textPick = in.U8();
                uintptr_t desc[9] = {(kind & 0x80) ? in.U32() : in.U8() % 18, in.U32(), in.U32(), in.U8(),
                                     in.U32(), (kind & 0x40) ? in.U32() : count,
                                     (kind & 0x20) ? 0 : (uintptr_t)ids,
                                     textPick % 3 == 0 ? 0 : (uintptr_t)COLLECT_TEXTS[textPick % 2].c_str(),
                                     in.U8() < 200 ? in.U8() % 30 : in.U32()};
                if (desc[6] && desc[5] > count)
                    desc[5] = count;
                if (FrameIsValid(s_frame))
                    FrameSendMsg(s_frame, VN_MSG_ADD_SERVICE, (uintptr_t)desc, 0);
                break;
            }
            case 1: {
                // A broadcast with up to 8 words of any content.
                uintptr_t payload[8] = {};
                for (uintptr_t& word : payload)
                    word = in.U8() < 200 ? in.U8() % 18 : in.U32();
                // Words that are pointers elsewhere stay 0 here.
                payload[2] = payload[3] = payload[4] = 0;
                const uint32_t msg = BROADCASTS[in.U8() % (sizeof(BROADCASTS) / sizeof(BROADCASTS[0]))];
                // A character stat comes as its number, not a record.
                FrameBroadcastMsg(msg, msg == 0x10000066 ? payload[0] : (uintptr_t)payload, 0);
                break;
            }
            case 2:
                if (kind & 0x80) {
                    // An item broadcast: a record of 32-bit words, mostly
                    // about the player's inventory and its bags.
                    uint32_t record[4];
                    for (uint32_t& word : record)
                        word = in.U8() < 200 ? in.U8() % 30 : in.U32();
                    if (in.U8() & 1)
                        record[0] = 3;
                    FrameBroadcastMsg(ITEM_BROADCASTS[in.U8() % (sizeof(ITEM_BROADCASTS) / sizeof(ITEM_BROADCASTS[0]))],
                                      (uintptr_t)record, 0);
                    break;
                }
                s_gold = in.U8() < 128 ? in.U8() : in.U32(); FrameBroadcastMsg(GM_MSG_GOLD_CHANGED, 0, 0); break;
            case 3:
                if (FrameIsValid(s_frame))
                    if (FrameId tab = FrameGetChild(FrameGetChild(s_frame, VN_CTL_PAGE), ~(int32_t)(in.U8() % 4)))
                        FrameNotify(tab, CTL_BTN_NOTIFY_CLICKED, 0, 0);
                break;
            case 4:
                // Any page's button (codes 0-21; the exits close the frame).
                if (FrameId page = Page(in.U8()))
                    if (FrameId button = FrameGetChild(page, in.U8() % 22))
                        if (FrameIsEnabled(button))
                            FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
                break;
            case 5:
                // A click or double click on an entry of a page's list.
                if (FrameId page = Page(in.U8())) {
                    FrameId list = FrameGetChild(page, VN_BUY_LIST);
                    FrameId entry = list ? FrameGetChild(list, in.U8()) : 0;
                    if (entry)
                        FrameNotify(entry, in.U8() & 1 ? VN_ITEM_NOTIFY_DOUBLE_CLICK : VN_ITEM_NOTIFY_CLICK, 0, 0);
                }
                break;
            case 6:
                if (in.U8() < 64) {
                    // The guild changes: joined or left, any cape and rank,
                    // then any button of a page clicked.
                    s_guild = in.U8() % 3;
                    s_rank = in.U8() % 8;
                    s_hasCape = in.U8() & 1;
                    for (uint32_t& word : s_cape)
                        word = in.U8() < 200 ? in.U8() : in.U32();
                    if (FrameId page = Page(in.U8()))
                        if (FrameId button = FrameGetChild(page, in.U8() % 11))
                            if (FrameIsEnabled(button))
                                FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
                    break;
                }
                // The quantity the user chose, any number.
                if (FrameId page = Page(in.U8())) {
                    // Only a buy page's detail has it: the other pages'
                    // children under these codes are other controls.
                    FrameId detail = FrameGetChild(page, VN_BUY_DETAIL);
                    Frame* found = detail ? FrameFindChildByName(FrameFromId(detail), u"QuantityEdit") : nullptr;
                    FrameId quantity = found ? FrameGetChild(detail, VN_BUY_ITEM_QUANTITY) : 0;
                    if (quantity) {
                        FrameSendMsg(quantity, 73, in.U32(), 0);
                        FrameNotify(quantity, 6, in.U32(), 0);
                    }
                }
                break;
            default: {
                Coord2f size = {0, 0}, most = {(float)in.U8(), (float)in.U8()};
                if (FrameIsValid(s_frame))
                    FrameMeasure(&size, s_frame, &most);
                break;
            }
        }
    }
    if (FrameIsValid(s_frame))
        FrameDestroy(s_frame);
    s_frame = 0;
    FrameFreeReleasedIds();
    // The key table keeps its registration lists between runs.
    FrameKeyReset();
    // The program lets the frame's temporary texts go every frame.
    TextBuffersRelease();
    return 0;
}
