/*
 * Shows a sum of money as gold and platinum numbers beside coin icons. Registering the class loads
 * the coin images that all its frames share, so it has to come before a frame is created. On
 * CREATE a GoldShow is stored in the frame's word and CreateGold builds the texts and coins, then
 * shows a first amount. Later amounts arrive by message or from changes to the player's gold; Show
 * rewrites the texts and asks for a new layout, which measures the visible texts again. The
 * frame's styles are read on each use, not cached.
 */
#include "ui/game/gmgold.h"

#include <algorithm>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlimglist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "ui/game/gmitemhelpers.h"

namespace {

constexpr uint32_t GOLD_TEXT_STYLES = 0xa8300;
constexpr uint32_t GOLD_TEXT_FONT = 16;
// Coins are square, with the frame's height as their side, capped at 32.
constexpr float GOLD_COIN_SIDE = 32, GOLD_PAIR_GAP = 4;

// Owned by the class, not by a frame: made when the class registers, closed when it unregisters.
HFrameImageList s_goldCoins;

const GmItemServices& GoldItems() {
    return GmItemGetServices();
}

// words[0] names the inventory whose gold changed and words[1] is the new amount. With no local
// inventory nothing matches.
bool IsLocal(const uint32_t* words) {
    const uint32_t local = GoldItems().localInventory ? GoldItems().localInventory() : 0;
    return words && local && words[0] == local;
}

struct GoldShow {
    FrameId frame = 0;
    uint32_t amount = 0;

    bool Has(uint32_t style) const { return FrameTestStyles(frame, style) != 0; }
    FrameId Child(int32_t code) const { return FrameGetChild(frame, code); }
    // 999 gold hides the platinum pair and 1000 shows it. GM_GOLD_STYLE_GOLD_ONLY wins over
    // GM_GOLD_STYLE_ALWAYS_PLATINUM.
    bool PlatinumShown() const {
        return !Has(GM_GOLD_STYLE_GOLD_ONLY) &&
               (amount / GM_GOLD_PER_PLATINUM || Has(GM_GOLD_STYLE_ALWAYS_PLATINUM));
    }
    // An amount equal to the gold available is affordable. The sum is kept in 64 bits so that
    // adding the stored gold cannot wrap. A missing gold service counts as 0, and children that
    // were not created are skipped.
    void Colour() const {
        const bool withStorage = Has(GM_GOLD_STYLE_AFFORD_WITH_STORAGE);
        ASSERTMSG(Has(GM_GOLD_STYLE_AFFORD) || withStorage, "showAffordability || showAffordabilityWithAccount");
        uint64_t available = GoldItems().gold ? GoldItems().gold() : 0;
        if (withStorage && GoldItems().storageGold)
            available += GoldItems().storageGold();
        const uint32_t colour = available < amount ? GM_GOLD_COLOR_UNAFFORDABLE : GM_GOLD_COLOR_AMOUNT;
        for (int32_t code : {GM_GOLD_AMOUNT_GOLD, GM_GOLD_AMOUNT_PLATINUM, GM_GOLD_EXTRA})
            if (const FrameId text = Child(code))
                FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&colour, 0);
    }
    // 12345 appears as 12 platinum and 345 gold, or as 12345 gold with the gold-only style.
    // Visibility is set before the layout update because Width counts a hidden text as 0.
    void Show(uint32_t value) {
        amount = value;
        const bool goldOnly = Has(GM_GOLD_STYLE_GOLD_ONLY);
        const bool platinum = PlatinumShown();
        FrameShow(Child(GM_GOLD_AMOUNT_PLATINUM), platinum);
        FrameShow(Child(GM_GOLD_COIN_PLATINUM), platinum);
        const uint32_t gold = goldOnly ? amount : amount % GM_GOLD_PER_PLATINUM;
        CtlTextSetCodedText(Child(GM_GOLD_AMOUNT_GOLD),
                            TextMakeCodedV(GM_GOLD_TEXT_AMOUNT, TEXT_PARAM_NUM1, gold, TEXT_PARAM_END));
        if (platinum)
            CtlTextSetCodedText(Child(GM_GOLD_AMOUNT_PLATINUM),
                                TextMakeCodedV(GM_GOLD_TEXT_AMOUNT, TEXT_PARAM_NUM1, amount / GM_GOLD_PER_PLATINUM,
                                               TEXT_PARAM_END));
        if (Has(GM_GOLD_STYLE_AFFORD | GM_GOLD_STYLE_AFFORD_WITH_STORAGE))
            Colour();
        FrameUpdateLayout(frame);
    }
    // Natural width of a text within the given height; the limit of 1e6 leaves the width
    // practically free. Missing or hidden children take no room.
    float Width(int32_t code, float height) const {
        const FrameId child = Child(code);
        if (!child || !FrameIsShown(child))
            return 0;
        const Coord2f limit = {1e6f, height};
        Coord2f size = {0, 0};
        FrameMeasure(&size, child, &limit);
        return std::max(0.0f, size.x);
    }
    // Must add up the same parts that Layout places. At height 20, with texts 30 (gold) and 10
    // (platinum) and no extra, the width is 20 + 30 + 20 + 4 + 10 = 84.
    Coord2f Measure(float height) const {
        const float c = std::min(height, GOLD_COIN_SIDE);
        float width = c + Width(GM_GOLD_AMOUNT_GOLD, c) + Width(GM_GOLD_EXTRA, c);
        if (PlatinumShown())
            width += c + GOLD_PAIR_GAP + Width(GM_GOLD_AMOUNT_PLATINUM, c);
        return {width, c};
    }
    void Layout(float width, float height) const {
        const float c = std::min(height, GOLD_COIN_SIDE);
        const bool platinum = PlatinumShown();
        const float extra = Width(GM_GOLD_EXTRA, c), gold = Width(GM_GOLD_AMOUNT_GOLD, c),
                    plat = Width(GM_GOLD_AMOUNT_PLATINUM, c);
        // Left to right: platinum text, coin, gap, gold text, coin, extra.
        float x = 0;
        // Right-aligned unless the left style is set. Width 100 with coins of 20, gold text 30 and
        // platinum text 10 starts at 100 - 20 - 30 - 34 = 16; the gold coin then runs from 80 to
        // 100, flush with the edge.
        if (!Has(GM_GOLD_STYLE_LEFT))
            x = width - extra - c - gold - (platinum ? GOLD_PAIR_GAP + c + plat : 0);
        auto place = [this](int32_t code, float at, float w, float y, float h) {
            if (const FrameId child = Child(code)) {
                const Coord2f point = {at, y}, size = {w, h};
                FrameSetPosition(child, &point, &size);
            }
        };
        if (platinum) {
            place(GM_GOLD_AMOUNT_PLATINUM, x, plat, -1, c);
            x += plat;
            place(GM_GOLD_COIN_PLATINUM, x, c, 0, c);
            x += c + GOLD_PAIR_GAP;
        }
        place(GM_GOLD_AMOUNT_GOLD, x, gold, -1, c);
        x += gold;
        place(GM_GOLD_COIN_GOLD, x, c, 0, c);
        x += c;
        place(GM_GOLD_EXTRA, x, extra, -1, c);
    }
};

// The children must exist before the Show calls near the end, which fill in their texts and
// visibility.
void CreateGold(GoldShow& g) {
    const FrameId self = g.frame;
    ASSERTMSG(!(g.Has(GM_GOLD_STYLE_AFFORD) && g.Has(GM_GOLD_STYLE_AFFORD_WITH_STORAGE)),
              "!(showAffordability && showAffordabilityWithAccount)");
    for (int32_t code : {GM_GOLD_AMOUNT_GOLD, GM_GOLD_AMOUNT_PLATINUM}) {
        CtlTextCreateParam none = {nullptr};
        const FrameId text = FrameCreate(self, GOLD_TEXT_STYLES, code, CtlTextProc, &none, nullptr);
        FrameSendMsg(text, CTLTEXT_MSG_SET_FLAGS, GOLD_TEXT_FONT, 0);
        const uint32_t colour = GM_GOLD_COLOR_AMOUNT;
        FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&colour, 0);
    }
    if (g.Has(GM_GOLD_STYLE_GOLD_ONLY)) {
        CtlTextCreateParam extra = {TextMakeCoded(GM_GOLD_TEXT_EXTRA)};
        const FrameId text = FrameCreate(self, GOLD_TEXT_STYLES, GM_GOLD_EXTRA, CtlTextProc, &extra, nullptr);
        FrameSendMsg(text, CTLTEXT_MSG_SET_FLAGS, GOLD_TEXT_FONT, 0);
        const uint32_t colour = GM_GOLD_COLOR_AMOUNT;
        FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&colour, 0);
    }
    const GmItemServices& s = GoldItems();
    // The image order is the reverse of the child codes: gold is code 0 but image 1, platinum code
    // 1 but image 0.
    const struct {
        int32_t code;
        int32_t image;
        uint32_t tip;
    } coins[] = {{GM_GOLD_COIN_GOLD, 1, GM_GOLD_TEXT_GOLD_TIP}, {GM_GOLD_COIN_PLATINUM, 0, GM_GOLD_TEXT_PLATINUM_TIP}};
    for (const auto& coin : coins) {
        CtlImageListImage image = {s_goldCoins, coin.image};
        const FrameId frame = FrameCreate(self, 0, coin.code, CtlImageListProc, &image, nullptr);
        if (s.tipTextProc) {
            FrameSetMouseFlags(frame, FRAME_MOUSE_HOVER, 0);
            const std::u16string tip = TextMakeCoded(coin.tip);
            // The size is in bytes and includes the terminator: 5 characters give 12.
            FrameSetTip(frame, 0, s.tipTextProc, tip.c_str(), (uint32_t)(tip.size() + 1) * sizeof(char16_t));
        }
    }
    FrameSetMouseFlags(self, 0, 0xFFFFFFFF);
    // Reads the current gold at once, since the registered message brings later changes only.
    // Carried wins if both styles are set; with neither, 0 stands until GM_GOLD_MSG_SHOW.
    if (g.Has(GM_GOLD_STYLE_CARRIED)) {
        FrameRegisterMsg(self, ITEM_UI_GOLD);
        g.Show(s.gold ? s.gold() : 0);
    } else if (g.Has(GM_GOLD_STYLE_STORED)) {
        FrameRegisterMsg(self, ITEM_UI_STORAGE_GOLD);
        g.Show(s.storageGold ? s.storageGold() : 0);
    } else {
        g.Show(0);
    }
    if (g.Has(GM_GOLD_STYLE_AFFORD))
        FrameRegisterMsg(self, ITEM_UI_GOLD);
    if (g.Has(GM_GOLD_STYLE_AFFORD_WITH_STORAGE)) {
        // Affordability here rests on the sum of carried and stored gold, so a change of either
        // must recolour the texts.
        FrameRegisterMsg(self, ITEM_UI_GOLD);
        FrameRegisterMsg(self, ITEM_UI_STORAGE_GOLD);
    }
}

}  // namespace

int32_t GmGoldProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Class messages are handled ahead of the check for a frame and its word, because they concern
    // the class and not one GoldShow.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTERED: {
            char16_t name[3];
            FileIdToName(GM_GOLD_ART_COINS, name);
            // Art of 64 by 32 holds two images of 32 by 32, the indices 0 and 1 used by
            // CreateGold.
            const Coord2u image = {32, 32}, art = {64, 32};
            s_goldCoins = FrameImageListCreate(0, 0, 0, &image, &art, name, 2);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_goldCoins);
            s_goldCoins = nullptr;
            return 0;
        default: break;
    }
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& gold = *reinterpret_cast<GoldShow**>(hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!gold, "!m_gold");
        gold = new GoldShow;
        gold->frame = hdr->frameId;
        CreateGold(*gold);
        return FrameDefProc(hdr, first, second);
    }
    if (!gold)
        return FrameDefProc(hdr, first, second);
    GoldShow& g = *gold;
    // A pointer for the gold messages alone; for GM_GOLD_MSG_SHOW `first` is the amount itself, so
    // it must not be read through there.
    const auto* words = reinterpret_cast<const uint32_t*>(first);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            const int32_t result = FrameDefProc(hdr, first, second);
            delete gold;
            gold = nullptr;
            return result;
        }
        case GM_GOLD_MSG_SHOW: g.Show((uint32_t)first); return 0;
        case ITEM_UI_GOLD:
        case ITEM_UI_STORAGE_GOLD:
            if (!IsLocal(words))
                return 0;
            // A frame that follows this gold takes the new amount, and Show recolours it if
            // needed. Otherwise the amount is a price that stays, and just its colour is checked
            // again.
            if ((hdr->msgId == ITEM_UI_GOLD && g.Has(GM_GOLD_STYLE_CARRIED)) ||
                (hdr->msgId == ITEM_UI_STORAGE_GOLD && g.Has(GM_GOLD_STYLE_STORED)))
                g.Show(words[1]);
            else if (g.Has(GM_GOLD_STYLE_AFFORD | GM_GOLD_STYLE_AFFORD_WITH_STORAGE))
                g.Colour();
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (m && m->size) {
                *m->size = g.Measure(m->height);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            // Places the children, then still lets the default handling run, unlike an answered
            // measure.
            if (m)
                g.Layout(m->width, m->height);
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
