// The district selector's rules and frame.
#include "ui/uictldistrict.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctldroplist.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtimer.h"
#include "engine/text/textapi.h"
#include "lang/langapi.h"
#include "mission/cli/mscliapi.h"
#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gmrules.h"
#include "pref/prapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictllook.h"
#include "ui/uidistrict.h"
#include "ui/uilang.h"
#include "ui/uiterritory.h"

namespace {

constexpr uint32_t TEXT_ITEM = 68159;
constexpr uint32_t TEXT_ANY = 68155;
constexpr uint32_t TEXT_NUMBER = 68157;
constexpr uint32_t TEXT_LABEL = 68160;
constexpr uint32_t TEXT_DIALOG_ITEM = 68165;
constexpr uint32_t TEXT_YES = 25;
constexpr uint32_t TEXT_NO = 26;
// Indexed by the region number from UiDistrictRegionOf, so both must keep the same order. Regions
// 1, 2 and 3 share one text.
constexpr uint32_t REGION_TEXTS[UI_DISTRICT_REGIONS] = {68161, 68162, 68162, 68162, 68163, 68164};
constexpr uint32_t REGION_INTERNATIONAL = 5;
// The last non-international district the player visited.
constexpr uint32_t PREF_LAST_LANGUAGE = 5;
constexpr uint32_t PREF_LAST_TERRITORY = 6;
constexpr uint32_t LIST_STYLES = 0x300;
constexpr float LIST_SIZE = 150;
// Territories in the order their items and regions are offered.
constexpr int32_t TERRITORY_ORDER[] = {0, 2, 1, 4, 3, 6, 5, -2};
// Reasons to keep the list off, held as separate bits so that overlapping waits do not end each
// other: counts and travel together make 3, and when the counts come 2 remains, so the list stays
// off.
constexpr uint32_t WAIT_COUNTS = 1u << 0;
constexpr uint32_t WAIT_TRAVEL = 1u << 1;
constexpr uint32_t WAIT_DIALOG = 1u << 2;
constexpr uint32_t WAIT_CONFIRM = 1u << 3;
// Counts that never come (a failed or lost answer) must not keep the list
// off for the rest of the map: after the cache's request interval the list
// comes back with what is known.
constexpr uint32_t TIMER_COUNTS = 1;
constexpr float COUNTS_PATIENCE = 31.0f;

// Initialised by position, so the lambdas must stay in the order of the fields of UiDistrictHost.
const UiDistrictHost s_default = {
    [] { return UiTerritoryGetAccount(); },
    [] { return UiLanguageGet(LANGUAGE_USE_TEXT); },
    [](uint32_t pref) { return PrefGetValue(pref); },
    [](uint32_t mission) {
        // A mission id at or past MISSIONS gets region type 0 without a lookup in the mission
        // data.
        return mission < MISSIONS ? ConstMissionGetRegionType(ConstMissionGetClientData(mission)) : 0u;
    },
    [](UiDistrict* out) {
        *out = {MissionCliGetMapId(), (int32_t)GcGetCurrentTerritory(), MissionCliGetDistrictLanguage(),
                (uint32_t)MissionCliGetDistrict()};
    },
};
const UiDistrictHost* s_host = nullptr;

// Asked anew at each use, so a host set later applies from the next query on.
const UiDistrictHost& Host() {
    return s_host ? *s_host : s_default;
}

bool Same(const UiDistrict& a, const UiDistrict& b) {
    return a.mission == b.mission && a.territory == b.territory && a.language == b.language &&
           a.instance == b.instance;
}

// True for every state but not-asked, so counts that are no longer fresh still serve until new
// ones come.
bool HasCounts(uint32_t mission, int32_t territory) {
    return DistrictCountsGetState(mission, (uint32_t)territory) != DISTRICT_COUNTS_NOT_ASKED;
}

}  // namespace

const UiDistrictHost* UiDistrictHostDefault() {
    return &s_default;
}

// Keeps the pointer, so the host must stay alive while it is set. Null goes back to the default
// host.
void UiDistrictSetHost(const UiDistrictHost* host) {
    s_host = host;
}

void UiDistrictGetCurrent(UiDistrict* out) {
    Host().current(out);
}

bool UiDistrictReachable(int32_t account, int32_t t) {
    return GmTerritoriesCompatible(account, t);
}

// For an unknown territory the result is UI_DISTRICT_REGIONS, which is out of range for
// REGION_TEXTS; callers use that as the test for "no district" and must make it before indexing.
// Territories 1, 3 and 4 fold into region 3, so the way back in TerritoryOf also needs the
// language.
uint32_t UiDistrictRegionOf(int32_t territory) {
    switch (territory) {
        case 0: return 0;
        case 6: return 1;
        case 5: return 2;
        case 1:
        case 3:
        case 4: return 3;
        case 2: return 4;
        case UI_TERRITORY_INTERNATIONAL: return REGION_INTERNATIONAL;
        default: return UI_DISTRICT_REGIONS;
    }
}

// Some territories are shown with one set language whatever is passed in: territory 3 with
// language 0 gives 6. The others return the argument. TerritoryOf tells the territories of region
// 3 apart by the values 1, 6 and 8, so the two functions must change together.
uint32_t UiDistrictFixedLanguage(int32_t territory, uint32_t language) {
    switch (territory) {
        case 1: return 1;
        case 3: return 6;
        case 4: return 8;
        case 5:
        case 6: return 7;
        default: return language;
    }
}

// Gives at least 1, so district 1 is offered even when the counts are unknown, the count is 0 or
// the language is out of range. A count of 5 gives 5.
uint32_t UiDistrictCount(uint32_t mission, int32_t territory, uint32_t language) {
    if (language >= DISTRICT_COUNT_LANGUAGES || !HasCounts(mission, territory))
        return 1;
    uint32_t n = DistrictCountsGet(mission, (uint32_t)territory, language);
    // An item holds 12 bits of number: more districts than that cannot be
    // offered, and would wrap around to others.
    if (n > UI_DISTRICT_NUMBER_MAX)
        n = UI_DISTRICT_NUMBER_MAX;
    return n ? n : 1;
}

// Adds the owner's district first, then the shown one if it is not yet listed, then further
// languages of the same territory, and last the ways to other territories with the dialog item.
// The item data must match what ItemOf produces, because Rebuild finds its selection by comparing
// data.
void UiDistrictBuildItems(const UiDistrict& owner, const UiDistrict& shown, std::vector<uint32_t>* items) {
    const UiDistrictHost& host = Host();
    items->clear();
    auto plain = [](int32_t t, uint32_t l) { return UiDistrictItem(t, l, UI_DISTRICT_KIND_PLAIN, 0); };
    auto numbered = [](int32_t t, uint32_t l, uint32_t n) { return UiDistrictItem(t, l, UI_DISTRICT_KIND_NUMBER, n); };
    items->push_back(plain(owner.territory, owner.language));
    const uint32_t n = UiDistrictCount(owner.mission, owner.territory, owner.language);
    for (uint32_t i = 1; i <= n; ++i)
        items->push_back(numbered(owner.territory, owner.language, i));
    // The owner may be in a district above the known count: with n = 3 and instance 7 the list
    // holds 1, 2, 3 and 7. Without this item Rebuild could not find the owner's district.
    if (owner.instance > n && owner.instance <= UI_DISTRICT_NUMBER_MAX)
        items->push_back(numbered(owner.territory, owner.language, owner.instance));
    // With the owner's territory and language and n = 3, a shown district 2 is already listed and
    // adds nothing. District 5 gets its own item, unless the owner is in 5 too, in which case it
    // was added just above.
    const bool shownOther = shown.territory != owner.territory || shown.language != owner.language ||
                            (shown.instance > n && shown.instance != owner.instance);
    if (shownOther && shown.mission != UI_DISTRICT_NO_MISSION) {
        // Chooses between numbered and plain by the same test as ItemOf, so the shown district can
        // be found again by its data.
        if (shown.instance && shown.instance <= UI_DISTRICT_NUMBER_MAX)
            items->push_back(numbered(shown.territory, shown.language, shown.instance));
        else
            items->push_back(plain(shown.territory, shown.language));
    }
    const uint32_t interfaceLanguage = host.interfaceLanguage();
    uint32_t count = 0;
    const uint32_t* languages = GmTerritoryGetLanguages(owner.territory, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t l = languages[i];
        // Of the territory's other languages just 0 and the interface language are offered. With
        // languages 0, 2 and 3, an owner in 0 and an interface in 3, the one item added is 3.
        if (l != owner.language && (l == 0 || l == interfaceLanguage))
            items->push_back(plain(owner.territory, l));
    }
    const int32_t account = host.accountTerritory();
    const bool internationalReachable = UiDistrictReachable(account, UI_TERRITORY_INTERNATIONAL);
    // For a mission of this region type the list ends here if the international territory can be
    // reached: no item leads to another territory, and the dialog item is left out as well.
    if (host.regionType(owner.mission) == UI_REGION_TYPE_OWN_DISTRICTS && internationalReachable)
        return;
    // Becomes true at the first reachable pair of territory and language that differs from the
    // owner's. If there is none, the dialog would have nothing more to offer, so its item is not
    // added.
    bool other = false;
    for (int32_t t : TERRITORY_ORDER) {
        if (!UiDistrictReachable(account, t))
            continue;
        const uint32_t* offered = GmTerritoryGetLanguages(t, &count);
        for (uint32_t i = 0; i < count && !other; ++i)
            other = t != owner.territory || offered[i] != owner.language;
        if (other)
            break;
    }
    if (!other)
        return;
    // From the international territory the way back is the pair saved in the preferences, provided
    // it still holds: in range, reachable, and a language the territory returns unchanged. A
    // stored 0xFFFFFFFF becomes -1 in the cast and fails t >= 0. Otherwise the account's own
    // territory is offered, with the language it gives for the interface language.
    if (owner.territory == UI_TERRITORY_INTERNATIONAL) {
        const int32_t t = (int32_t)host.prefValue(PREF_LAST_TERRITORY);
        const uint32_t l = host.prefValue(PREF_LAST_LANGUAGE);
        if (t >= 0 && t <= 6 && l <= 10 && UiDistrictReachable(account, t) && GmTerritoryGetLanguage(t, l) == l)
            items->push_back(plain(t, l));
        else
            items->push_back(plain(account, GmTerritoryGetLanguage(account, interfaceLanguage)));
    } else if (internationalReachable) {
        items->push_back(plain(UI_TERRITORY_INTERNATIONAL, 0));
    }
    items->push_back(UI_DISTRICT_ITEM_DIALOG);
}

// Builds the text from the inside out: the region's text, wrapped with the language name unless
// the region is international, then joined with a number or the "any" text. Territory 3, language
// 0, number 4 gives the text of region 3, the name of language 6 and the number 4.
const char16_t* UiDistrictItemText(uint32_t data) {
    const uint32_t kind = UiDistrictItemKind(data);
    if (kind == UI_DISTRICT_KIND_DIALOG)
        return TextMakeCoded(TEXT_DIALOG_ITEM);
    const int32_t territory = UiDistrictItemTerritory(data);
    const uint32_t region = UiDistrictRegionOf(territory);
    // Leaves before REGION_TEXTS would be read past its end; an item with an unknown territory
    // still gets a text.
    if (region >= UI_DISTRICT_REGIONS) {
        ASSERTMSG(region < UI_DISTRICT_REGIONS, "No valid case for switch variable");
        return TextMakeCoded(TEXT_ANY);
    }
    const char16_t* label = TextMakeCoded(REGION_TEXTS[region]);
    if (region != REGION_INTERNATIONAL) {
        const uint32_t language = UiDistrictFixedLanguage(territory, UiDistrictItemLanguage(data));
        label = TextMakeCodedV(TEXT_LABEL, TEXT_PARAM_CODED1, label, TEXT_PARAM_CODED1 + 1,
                               TextMakeCoded(LangGetNameTextId((LanguageId)language)), TEXT_PARAM_END);
    }
    const char16_t* suffix = kind == UI_DISTRICT_KIND_NUMBER
                                 ? TextMakeCodedV(TEXT_NUMBER, TEXT_PARAM_NUM1, UiDistrictItemNumber(data),
                                                  TEXT_PARAM_END)
                                 : TextMakeCoded(TEXT_ANY);
    return TextMakeCodedV(TEXT_ITEM, TEXT_PARAM_CODED1, label, TEXT_PARAM_CODED1 + 1, suffix, TEXT_PARAM_END);
}

// The selector's frame.
namespace {

// State of one selector frame, reached through the frame's param slot from create to destroy.
// `owner` is the district set from outside; `shown` is what the list displays, and the two differ
// while a choice is being made or travelled to.
struct Selector {
    bool inGame = false;
    uint32_t waits = 0;
    // This territory belongs to no region, which keeps Rebuild and BeforeOpen idle until SetOwner
    // has accepted a district.
    UiDistrict owner = {UI_DISTRICT_NO_MISSION, UI_DISTRICT_NO_TERRITORY, UI_DISTRICT_NO_LANGUAGE,
                        UI_DISTRICT_NO_INSTANCE};
    // Copied from `owner`, which must therefore stay declared before it.
    UiDistrict shown = owner;
};

Selector* Of(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<Selector*>(*hdr->param) : nullptr;
}

FrameId List(FrameId id) {
    return FrameGetChild(id, UI_DISTRICT_CHILD_LIST);
}

// The list works only while the selector itself is enabled and no wait bit is set, so this has to
// run after a change of either: SetWait and FRAME_MSG_ENABLE both call it.
void UpdateEnabled(FrameId id, const Selector& s) {
    if (FrameId list = List(id))
        FrameEnable(list, FrameIsEnabled(id) && !s.waits ? 1 : 0);
}

void SetWait(FrameId id, Selector* s, uint32_t bit, bool on) {
    s->waits = on ? s->waits | bit : s->waits & ~bit;
    UpdateEnabled(id, *s);
}

// Instance 0 and numbers too large for an item both become the plain "any" item, as in
// UiDistrictBuildItems.
uint32_t ItemOf(const UiDistrict& d) {
    return d.instance && d.instance <= UI_DISTRICT_NUMBER_MAX
               ? UiDistrictItem(d.territory, d.language, UI_DISTRICT_KIND_NUMBER, d.instance)
               : UiDistrictItem(d.territory, d.language, UI_DISTRICT_KIND_PLAIN, 0);
}

// Rebuilds the items and selects the shown district's, else the one
// selected before, else the owner's.
void Rebuild(FrameId id, const Selector& s) {
    FrameId list = List(id);
    // Before its first district the selector has nothing to offer.
    if (!list || UiDistrictRegionOf(s.owner.territory) >= UI_DISTRICT_REGIONS)
        return;
    // The old selection is kept as item data, not as an index, because the same district can land
    // at another place in the new list. It has to be read before the clear.
    const uint32_t selected = CtlDropListGetSelection(list);
    const bool had = selected != CTL_DROPLIST_INDEX_NULL;
    const uint32_t before = had ? CtlDropListGetItemData(list, selected) : 0;
    std::vector<uint32_t> items;
    UiDistrictBuildItems(s.owner, s.shown, &items);
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, 0, 0);
    for (uint32_t data : items)
        CtlDropListAddItem(list, UiDistrictItemText(data), data);
    uint32_t found = CTL_DROPLIST_INDEX_NULL;
    // Does nothing once `found` is set, so the order of the three calls below is their order of
    // preference.
    auto find = [&](uint32_t wanted) {
        for (uint32_t i = 0; i < items.size() && found == CTL_DROPLIST_INDEX_NULL; ++i)
            if (items[i] == wanted)
                found = i;
    };
    // `shown` has no mission yet when the first owner arrived while the list was disabled; the
    // search then goes on to the items below.
    if (s.shown.mission != UI_DISTRICT_NO_MISSION)
        find(ItemOf(s.shown));
    if (had)
        find(before);
    find(ItemOf(s.owner));
    ASSERTMSG(found != CTL_DROPLIST_INDEX_NULL, "entryWasFound");
    FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, found, 0);
}

// An unchanged district leaves the list alone, so repeated change notices from the dialog cost no
// rebuild.
void Show(FrameId id, Selector* s, const UiDistrict& district) {
    if (Same(s->shown, district))
        return;
    s->shown = district;
    Rebuild(id, *s);
}

// Unlike Show this rebuilds even when `shown` already equals the owner, which also puts the list's
// selection back on the owner.
void ShowOwner(FrameId id, Selector* s) {
    s->shown = s->owner;
    Rebuild(id, *s);
}

// The district as sent on: "any" when the cache knows the territory's
// counts and they give none for the language.
UiDistrict Outgoing(UiDistrict d) {
    // UiDistrictCount offers number 1 even for a count of 0; here that 1 is turned into 0, "any",
    // before it leaves the selector. While the counts have not been asked for, the number goes out
    // as chosen.
    if (HasCounts(d.mission, d.territory) && d.language < DISTRICT_COUNT_LANGUAGES &&
        DistrictCountsGet(d.mission, (uint32_t)d.territory, d.language) == 0)
        d.instance = 0;
    return d;
}

void Travel(FrameId id, Selector* s, const UiDistrict& d) {
    const UiDistrict out = Outgoing(d);
    LogMsg(LOG_NOTE, "District: travel to map %u territory %d language %u district %u", out.mission, out.territory,
           out.language, out.instance);
    // Set before the broadcast, so that an answer arriving during it clears the bit instead of
    // being overwritten by it. The message points to a local, so receivers have to copy the
    // district while they handle it.
    SetWait(id, s, WAIT_TRAVEL, true);
    FrameBroadcastMsg(UI_MSG_TRAVEL_DISTRICT, (uintptr_t)&out, 0);
}

void OpenDialog(FrameId id, Selector* s, const UiDistrict& d) {
    ASSERTMSG(!FrameGetChild(id, UI_DISTRICT_CHILD_DIALOG), "!FrameGetChild(m_frameId, CHILD_SELECTION_DIALOG)");
    if (FrameGetChild(id, UI_DISTRICT_CHILD_DIALOG))
        return;
    // The in-game value adds the bit DLG_STYLE_TRAVEL, 0x1000, by which the dialog picks the text
    // of its OK button.
    const uint32_t styles = s->inGame ? 0x1010 : 0x10;
    FrameId dialog = FrameCreate(id, styles, UI_DISTRICT_CHILD_DIALOG, UiCtlDistrictDlgProc, nullptr, nullptr);
    if (!dialog)
        return;
    // Set only once the frame exists: after a failed create no notification would come to clear
    // the bit, and the list would stay off.
    SetWait(id, s, WAIT_DIALOG, true);
    FrameSendMsg(dialog, UI_DISTRICT_DLG_MSG_INIT, (uintptr_t)&d, 0);
}

// Only puts the question. The journey starts in OnNotify, which travels to s->shown, so Choose has
// to call Show before this.
void Confirm(FrameId id, Selector* s) {
    if (FrameId old = FrameGetChild(id, UI_DISTRICT_CHILD_CONFIRM))
        FrameDestroy(old);
    DlgMsgCreate create = {TextMakeCoded(UI_DISTRICT_TEXT_CONFIRM)};
    FrameId dialog =
        FrameCreate(id, UI_DISTRICT_CONFIRM_STYLES, UI_DISTRICT_CHILD_CONFIRM, UiCtlDlgMsgProc, &create, nullptr);
    if (!dialog)
        return;
    FramePushClass(dialog, UiCtlDlgProc, 0);
    FrameSendMsg(dialog, DLG_MSG_MSG_YES_LABEL, (uintptr_t)TextMakeCoded(TEXT_YES), 0);
    FrameSendMsg(dialog, DLG_MSG_MSG_NO_LABEL, (uintptr_t)TextMakeCoded(TEXT_NO), 0);
    SetWait(id, s, WAIT_CONFIRM, true);
}

// Turns the picked item back into a district. Items hold no mission, so the owner's is used.
// Outside a game the result goes straight to the parent; in game it needs a yes first, unless the
// player is already there.
void Choose(FrameId id, Selector* s, uint32_t index) {
    FrameId list = List(id);
    if (!list || index >= CtlDropListGetCount(list))
        return;
    const uint32_t data = CtlDropListGetItemData(list, index);
    UiDistrict d = {s->owner.mission, UiDistrictItemTerritory(data), UiDistrictItemLanguage(data), 0};
    bool dialog = false;
    switch (UiDistrictItemKind(data)) {
        case UI_DISTRICT_KIND_PLAIN: break;
        case UI_DISTRICT_KIND_CHOOSE: dialog = true; break;
        case UI_DISTRICT_KIND_DIALOG:
            // The dialog item stands for no district of its own, so the dialog starts from the
            // owner's territory and language with "any" as number.
            d = s->owner;
            d.instance = 0;
            dialog = true;
            break;
        case UI_DISTRICT_KIND_NUMBER: d.instance = UiDistrictItemNumber(data); break;
        default: ASSERTMSG(false, "No valid case for switch variable"); return;
    }
    Show(id, s, d);
    if (dialog) {
        OpenDialog(id, s, d);
        return;
    }
    if (!s->inGame) {
        const UiDistrict out = Outgoing(d);
        FrameNotify(id, UI_DISTRICT_NOTIFY_CHOSEN, 0, (uintptr_t)&out);
        return;
    }
    // Compared with where the player is now, not with the owner. The number counts too: picking
    // "any" while in district 3 compares 0 with 3 and still asks.
    UiDistrict current = {};
    Host().current(&current);
    if (Same(current, d))
        return;
    Confirm(id, s);
}

// Runs when the list reports that it has opened. It is closed at once, because its items may be
// out of date, and opened again after a rebuild. When the counts are not fresh the reopening is
// left to UI_MSG_DISTRICT_COUNTS, with the timer to end the wait if no answer comes.
void BeforeOpen(FrameId id, Selector* s) {
    FrameId list = List(id);
    if (!list)
        return;
    CtlDropListClose(list);
    if (UiDistrictRegionOf(s->owner.territory) >= UI_DISTRICT_REGIONS)
        return;
    const uint32_t state = DistrictCountsGetState(s->owner.mission, (uint32_t)s->owner.territory);
    if (state != DISTRICT_COUNTS_FRESH) {
        LogMsg(LOG_NOTE, "District: counts of map %u territory %d asked", s->owner.mission, s->owner.territory);
        DistrictCountsRequest(s->owner.mission, (uint32_t)s->owner.territory);
        SetWait(id, s, WAIT_COUNTS, true);
        FrameSetTimer(id, TIMER_COUNTS, COUNTS_PATIENCE);
        return;
    }
    Rebuild(id, *s);
    CtlDropListOpen(list);
}

void OnNotify(FrameId id, Selector* s, const FrameNotifyRec* n) {
    const auto* d = reinterpret_cast<const UiDistrict*>(n->notifyParam);
    switch (n->controlId) {
        case UI_DISTRICT_CHILD_LIST:
            if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                Choose(id, s, n->notifyData);
            else if (n->notifyId == CTL_DROPLIST_NOTIFY_OPENED)
                BeforeOpen(id, s);
            break;
        case UI_DISTRICT_CHILD_DIALOG:
            if (n->notifyId == UI_DISTRICT_DLG_NOTIFY_CHOSEN && d) {
                // The dialog's bit goes before Travel sets its own, so that the end of the journey
                // finds no other wait left from this choice and can turn the list on again.
                SetWait(id, s, WAIT_DIALOG, false);
                Show(id, s, *d);
                if (s->inGame) {
                    Travel(id, s, *d);
                } else {
                    const UiDistrict out = Outgoing(*d);
                    FrameNotify(id, UI_DISTRICT_NOTIFY_CHOSEN, 0, (uintptr_t)&out);
                }
            } else if (n->notifyId == UI_DISTRICT_DLG_NOTIFY_CANCELLED) {
                SetWait(id, s, WAIT_DIALOG, false);
                // Change notices from the dialog have already moved `shown`; a cancel has to undo
                // that preview.
                ShowOwner(id, s);
            } else if (n->notifyId == UI_DISTRICT_DLG_NOTIFY_CHANGED && d) {
                Show(id, s, *d);
            }
            break;
        // Yes (Enter) travels; No (Escape) or closing keeps the district.
        case UI_DISTRICT_CHILD_CONFIRM:
            if (n->notifyId == DLG_MSG_NOTIFY_YES) {
                // Cleared before the travel so that, if the message dialog is destroyed
                // afterwards, the condition below no longer sees the bit and does not take the
                // destruction for a refusal, which would show the owner again.
                SetWait(id, s, WAIT_CONFIRM, false);
                Travel(id, s, s->shown);
            } else if (n->notifyId == DLG_MSG_NOTIFY_NO || n->notifyId == DLG_MSG_NOTIFY_CANCEL ||
                       (n->notifyId == FRAME_NOTIFY_DESTROYED && (s->waits & WAIT_CONFIRM))) {
                SetWait(id, s, WAIT_CONFIRM, false);
                ShowOwner(id, s);
            }
            break;
        default: break;
    }
}

void SetOwner(FrameId id, Selector* s, const UiDistrict& d) {
    if (Same(s->owner, d))
        return;
    // The district comes from the server: one outside the territories and
    // languages has no items to show.
    if (UiDistrictRegionOf(d.territory) >= UI_DISTRICT_REGIONS || d.language >= UI_DISTRICT_NO_LANGUAGE) {
        LogMsg(LOG_WARNING, "District: territory %d language %u is no district, not shown", d.territory, d.language);
        return;
    }
    s->owner = d;
    // An open list would be showing items that the rebuild below is about to replace.
    if (FrameId list = List(id))
        CtlDropListClose(list);
    // A disabled list means the selector is off or a wait is running, and `shown` may then hold a
    // choice under way. It is kept: during a journey the list goes on showing the destination,
    // although the owner has changed, until the travel messages call ShowOwner.
    if (FrameId list = List(id); list && FrameIsEnabled(list))
        s->shown = d;
    Rebuild(id, *s);
}

}  // namespace

// Frame procedure of the selector. Creation only makes the empty list; the items come with the
// first UI_DISTRICT_MSG_SET. Choices reach OnNotify as child notifications, and the registered
// broadcasts end the waits that those choices began.
int32_t UiCtlDistrictProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        Selector* s = new Selector;
        s->inGame = (hdr->styles & UI_DISTRICT_STYLE_IN_GAME) != 0;
        *hdr->param = s;
        FrameSetMouseFlags(id, 0, ~0u);
        FrameId list = FrameCreate(id, LIST_STYLES, UI_DISTRICT_CHILD_LIST, UiCtlDropListProc, nullptr, nullptr);
        if (list)
            CtlDropListSetListSize(list, LIST_SIZE);
        // The switch below handles these broadcasts. Three of them are the only places that clear
        // WAIT_TRAVEL, so without them a journey would leave the list off.
        for (uint32_t msg : {UI_MSG_DISTRICT_COUNTS, UI_MSG_DISTRICT_TRAVEL_DONE, UI_MSG_DISTRICT_TRAVEL_CANCELLED,
                             UI_MSG_DISTRICT_PARTY_TRAVEL})
            FrameRegisterMsg(id, msg);
        return FrameDefProc(hdr, first, second);
    }
    // Null once destroy has cleared the slot; late messages then get the default handling alone.
    Selector* s = Of(hdr);
    if (!s)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        // Leaves the switch for the default handling, so nothing after the switch may use `s`.
        case FRAME_MSG_DESTROY:
            delete s;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_ENABLE: {
            // The default handling goes first because UpdateEnabled asks FrameIsEnabled and needs
            // the new state.
            const int32_t result = FrameDefProc(hdr, first, second);
            UpdateEnabled(id, *s);
            return result;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (FrameId list = List(id)) {
                Coord2f size = {0, 0};
                const Coord2f most = {m->width, m->height};
                FrameMeasure(&size, list, &most);
                // Stretches the width only; the height stays as the list measured it.
                if (hdr->styles & UI_DISTRICT_STYLE_FULL_WIDTH)
                    size.x = m->width;
                const Coord2f at = {0, 0};
                FrameSetPosition(list, &at, &size);
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            const Coord2f most = {m->width, m->height};
            if (FrameId list = List(id))
                FrameMeasure(m->size, list, &most);
            return 0;
        }
        case FRAME_MSG_NOTIFY_PARENT:
            OnNotify(id, s, reinterpret_cast<const FrameNotifyRec*>(first));
            return 0;
        case UI_DISTRICT_MSG_SET:
            if (first)
                SetOwner(id, s, *reinterpret_cast<const UiDistrict*>(first));
            return 0;
        case UI_MSG_DISTRICT_COUNTS: {
            const auto* key = reinterpret_cast<const DistrictCountsKey*>(first);
            if (key)
                LogMsg(LOG_NOTE, "District: counts of map %u territory %d came", key->map, (int32_t)key->key);
            // The broadcast can concern any map, so both parts of the key must match the owner. If
            // the owner changed during the wait, the answer for the old one is passed over and the
            // wait runs on until the timer.
            if ((s->waits & WAIT_COUNTS) && key && key->map == s->owner.mission &&
                key->key == (uint32_t)s->owner.territory) {
                FrameKillTimer(id, TIMER_COUNTS);
                SetWait(id, s, WAIT_COUNTS, false);
                Rebuild(id, *s);
                // Finishes the opening that BeforeOpen broke off when it asked for the counts.
                if (FrameId list = List(id))
                    CtlDropListOpen(list);
            }
            return 0;
        }
        case FRAME_MSG_TIMER: {
            const auto* t = reinterpret_cast<const FrameTimerMsg*>(first);
            // The bit is tested again so that a timer arriving after the answer does nothing.
            // Unlike an answer, this brings the items back without opening the list.
            if (t && t->key == TIMER_COUNTS && (s->waits & WAIT_COUNTS)) {
                LogMsg(LOG_WARNING, "District: counts of map %u territory %d never came", s->owner.mission,
                       s->owner.territory);
                SetWait(id, s, WAIT_COUNTS, false);
                Rebuild(id, *s);
            }
            return 0;
        }
        case UI_MSG_DISTRICT_PARTY_TRAVEL:
            // Only a message that points to 0 ends the wait, in the same way as the two cases
            // below. A null pointer or another value leaves the journey pending.
            if (!first || *reinterpret_cast<const uint32_t*>(first) != 0)
                return 0;
            [[fallthrough]];
        case UI_MSG_DISTRICT_TRAVEL_DONE:
        case UI_MSG_DISTRICT_TRAVEL_CANCELLED:
            SetWait(id, s, WAIT_TRAVEL, false);
            // Goes back to the owner after a finished journey as well as after a cancelled one.
            // The new district itself comes through UI_DISTRICT_MSG_SET, not from here.
            ShowOwner(id, s);
            return 0;
        default:
            // Ids from FRAME_MSG_EX up to 0x0FFFFFFF that have no case above end here with 0 and
            // do not reach the default handling.
            if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < 0x10000000)
                return 0;
            break;
    }
    return FrameDefProc(hdr, first, second);
}

// The selection dialog.
namespace {

constexpr uint32_t TEXT_OK_TRAVEL = 687;
constexpr uint32_t TEXT_OK = 35;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t TEXT_INTERNATIONAL_LANGUAGE = 3;
constexpr uint32_t DLG_STYLE_TRAVEL = 0x1000;
constexpr uint32_t OK_STYLES = 0x24300;
constexpr uint32_t CANCEL_STYLES = 0x22300;
constexpr uint32_t BUTTON_FLAGS = 2;
constexpr uint32_t BUTTON_NOTIFY_CLICKED = 6;
// Order of the region list. BuildRegions walks this array alone, so a region missing from it could
// not be picked.
constexpr uint32_t REGION_ORDER[] = {0, 4, 3, 1, 2, 5};

// State of one selection dialog. The choice itself is not kept here: Current reads it back from
// the three lists. `waiting` holds from a request for counts until the matching answer.
struct Chooser {
    uint32_t mission = UI_DISTRICT_NO_MISSION;
    bool waiting = false;
    float widths[3] = {};  // district, language, region list
};

FrameId DlgList(FrameId id, int32_t code) {
    return FrameGetChild(id, code);
}

// A missing list and an empty selection give the same result, so `none` should be a value that no
// item carries.
uint32_t Selected(FrameId list, uint32_t none) {
    if (!list)
        return none;
    const uint32_t index = CtlDropListGetSelection(list);
    return index == CTL_DROPLIST_INDEX_NULL ? none : CtlDropListGetItemData(list, index);
}

// Refills a list and selects the item whose data is `keep`, else `fallback`,
// else the first.
void Fill(FrameId list, const std::vector<std::pair<const char16_t*, uint32_t>>& items, uint32_t keep,
          uint32_t fallback) {
    if (!list)
        return;
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, 0, 0);
    // Both candidates are found in one pass, and the first of equal data wins. Items 2, 6 with
    // keep 6 and fallback 2 give second = 0 and found = 1, so index 1 is selected.
    uint32_t found = CTL_DROPLIST_INDEX_NULL, second = CTL_DROPLIST_INDEX_NULL;
    for (uint32_t i = 0; i < items.size(); ++i) {
        CtlDropListAddItem(list, items[i].first, items[i].second);
        if (items[i].second == keep && found == CTL_DROPLIST_INDEX_NULL)
            found = i;
        if (items[i].second == fallback && second == CTL_DROPLIST_INDEX_NULL)
            second = i;
    }
    if (found == CTL_DROPLIST_INDEX_NULL)
        found = second;
    // For an empty list `found` stays at CTL_DROPLIST_INDEX_NULL, and that is what the select
    // message carries.
    if (found == CTL_DROPLIST_INDEX_NULL && !items.empty())
        found = 0;
    FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, found, 0);
}

// The way back from UiDistrictRegionOf. In region 3 the language decides: 1, 6 and 8 lead to
// territories 1, 3 and 4, and another language leads to none, which the OK button then refuses.
int32_t TerritoryOf(uint32_t region, uint32_t language) {
    switch (region) {
        case 0: return 0;
        case 1: return 6;
        case 2: return 5;
        case 3: return language == 1 ? 1 : language == 6 ? 3 : language == 8 ? 4 : UI_DISTRICT_NO_TERRITORY;
        case 4: return 2;
        case REGION_INTERNATIONAL: return UI_TERRITORY_INTERNATIONAL;
        default: return UI_DISTRICT_NO_TERRITORY;
    }
}

// The dialog's current choice.
UiDistrict Current(FrameId id, const Chooser& c) {
    const uint32_t region = Selected(DlgList(id, UI_DISTRICT_DLG_CHILD_REGION), UI_DISTRICT_REGIONS);
    const uint32_t shown = Selected(DlgList(id, UI_DISTRICT_DLG_CHILD_LANGUAGE), UI_DISTRICT_NO_LANGUAGE);
    const int32_t t = TerritoryOf(region, shown);
    // The list holds the language as displayed, which may be the fixed one, so it is mapped here
    // to the one the territory itself gives. Without a territory the lookup is left out.
    const uint32_t language = t == UI_DISTRICT_NO_TERRITORY ? UI_DISTRICT_NO_LANGUAGE : GmTerritoryGetLanguage(t, shown);
    return {c.mission, t, language, Selected(DlgList(id, UI_DISTRICT_DLG_CHILD_NUMBER), UI_DISTRICT_NO_INSTANCE)};
}

// A list with fewer than two entries leaves nothing to choose and is turned off. While counts are
// awaited all three are off, so the player cannot move to another territory before the answer
// comes.
void EnableLists(FrameId id, const Chooser& c) {
    for (int32_t code : {UI_DISTRICT_DLG_CHILD_NUMBER, UI_DISTRICT_DLG_CHILD_LANGUAGE, UI_DISTRICT_DLG_CHILD_REGION})
        if (FrameId list = DlgList(id, code))
            FrameEnable(list, !c.waiting && CtlDropListGetCount(list) >= 2 ? 1 : 0);
}

void BuildRegions(FrameId id, int32_t territory) {
    const int32_t account = Host().accountTerritory();
    std::vector<std::pair<const char16_t*, uint32_t>> items;
    for (uint32_t region : REGION_ORDER) {
        // One reachable territory is enough: region 3 is listed if 1, 3 or 4 can be reached.
        bool reachable = false;
        for (int32_t t : TERRITORY_ORDER)
            reachable = reachable || (UiDistrictRegionOf(t) == region && UiDistrictReachable(account, t));
        if (reachable)
            items.push_back({TextMakeCoded(REGION_TEXTS[region]), region});
    }
    FrameId list = DlgList(id, UI_DISTRICT_DLG_CHILD_REGION);
    // A region already selected in the list wins over the territory passed in. On the first build
    // the list is empty, so the territory decides.
    Fill(list, items, Selected(list, UI_DISTRICT_REGIONS), UiDistrictRegionOf(territory));
}

// Reads the selected region from its list, so the regions must be filled first. `want` is a
// displayed language; UI_DISTRICT_NO_LANGUAGE asks to keep the current one if the region has it,
// else the first.
void BuildLanguages(FrameId id, uint32_t want) {
    const uint32_t region = Selected(DlgList(id, UI_DISTRICT_DLG_CHILD_REGION), UI_DISTRICT_REGIONS);
    std::vector<std::pair<const char16_t*, uint32_t>> items;
    if (region == REGION_INTERNATIONAL) {
        items.push_back({TextMakeCoded(TEXT_INTERNATIONAL_LANGUAGE),
                         GmTerritoryGetLanguage(UI_TERRITORY_INTERNATIONAL, 0)});
    } else {
        const int32_t account = Host().accountTerritory();
        // Marking by language lists one that several territories share only once, and puts the
        // items in numeric order.
        bool offered[UI_DISTRICT_NO_LANGUAGE] = {};
        for (int32_t t : TERRITORY_ORDER) {
            if (UiDistrictRegionOf(t) != region || !UiDistrictReachable(account, t))
                continue;
            uint32_t count = 0;
            const uint32_t* languages = GmTerritoryGetLanguages(t, &count);
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t l = UiDistrictFixedLanguage(t, languages[i]);
                if (l < UI_DISTRICT_NO_LANGUAGE)
                    offered[l] = true;
            }
        }
        for (uint32_t l = 0; l < UI_DISTRICT_NO_LANGUAGE; ++l)
            if (offered[l])
                items.push_back({TextMakeCoded(LangGetNameTextId((LanguageId)l)), l});
    }
    FrameId list = DlgList(id, UI_DISTRICT_DLG_CHILD_LANGUAGE);
    const uint32_t keep = want != UI_DISTRICT_NO_LANGUAGE ? want : Selected(list, UI_DISTRICT_NO_LANGUAGE);
    Fill(list, items, keep, UI_DISTRICT_NO_LANGUAGE);
    // The international region hides the list but still fills it with one item, because Current
    // reads the language from it.
    if (list)
        FrameShow(list, region != REGION_INTERNATIONAL ? 1 : 0);
}

// Needs the region and language lists filled and selected, since Current takes the territory from
// them. The first item is "any" with data 0, present even when there is no territory.
void BuildNumbers(FrameId id, const Chooser& c, uint32_t number) {
    const UiDistrict d = Current(id, c);
    std::vector<std::pair<const char16_t*, uint32_t>> items = {{TextMakeCoded(TEXT_ANY), 0}};
    if (d.territory != UI_DISTRICT_NO_TERRITORY) {
        const uint32_t n = UiDistrictCount(c.mission, d.territory, d.language);
        for (uint32_t i = 1; i <= n; ++i)
            items.push_back({TextMakeCodedV(TEXT_NUMBER, TEXT_PARAM_NUM1, i, TEXT_PARAM_END), i});
        // A number above the known count is still listed: n = 2 with number 9 gives "any", 1, 2
        // and 9.
        if (number > n && number <= UI_DISTRICT_NUMBER_MAX)
            items.push_back({TextMakeCodedV(TEXT_NUMBER, TEXT_PARAM_NUM1, number, TEXT_PARAM_END), number});
    }
    FrameId list = DlgList(id, UI_DISTRICT_DLG_CHILD_NUMBER);
    Fill(list, items, number, 0);
    // Comes after the fill because it depends on the item counts. BuildRegions and BuildLanguages
    // do not enable their lists themselves and rely on this call.
    EnableLists(id, c);
}

// The notification points to a local, so the parent has to use or copy the district before it
// returns.
void NotifyChanged(FrameId id, const Chooser& c) {
    const UiDistrict d = Current(id, c);
    FrameNotify(id, UI_DISTRICT_DLG_NOTIFY_CHANGED, 0, (uintptr_t)&d);
}

void Init(FrameId id, Chooser* c, const UiDistrict& d) {
    c->mission = d.mission;
    // The order is required, as each step reads the selection made by the one before. The language
    // goes in as its displayed form, since that is what the list holds: territory 4 with language
    // 0 selects 8.
    BuildRegions(id, d.territory);
    BuildLanguages(id, UiDistrictFixedLanguage(d.territory, d.language));
    BuildNumbers(id, *c, d.instance);
}

// Works like BeforeOpen for the number list: closed first, then rebuilt and opened, or left closed
// until UI_MSG_DISTRICT_COUNTS brings the counts.
void BeforeNumbersOpen(FrameId id, Chooser* c) {
    ASSERTMSG(!c->waiting, "!m_waitingForDistrictCountUpdate");
    FrameId list = DlgList(id, UI_DISTRICT_DLG_CHILD_NUMBER);
    if (!list || c->waiting)
        return;
    CtlDropListClose(list);
    const UiDistrict d = Current(id, *c);
    if (d.territory == UI_DISTRICT_NO_TERRITORY)
        return;
    if (DistrictCountsGetState(c->mission, (uint32_t)d.territory) != DISTRICT_COUNTS_FRESH) {
        DistrictCountsRequest(c->mission, (uint32_t)d.territory);
        // Set before EnableLists, which reads it to turn the lists off.
        c->waiting = true;
        EnableLists(id, *c);
        return;
    }
    BuildNumbers(id, *c, 0);
    CtlDropListOpen(list);
}

// Returns true when the dialog is gone.
bool OnDlgNotify(FrameId id, Chooser* c, const FrameNotifyRec* n) {
    switch (n->controlId) {
        case UI_DISTRICT_DLG_CHILD_OK: {
            if (n->notifyId != BUTTON_NOTIFY_CLICKED)
                return false;
            const UiDistrict d = Current(id, *c);
            // Number 0 means "any" and is a complete choice; only UI_DISTRICT_NO_INSTANCE, a
            // number list without a selection, is refused.
            if (d.mission == UI_DISTRICT_NO_MISSION || d.territory == UI_DISTRICT_NO_TERRITORY ||
                d.language == UI_DISTRICT_NO_LANGUAGE || d.instance == UI_DISTRICT_NO_INSTANCE) {
                LogMsg(LOG_WARNING, "District selection: an incomplete district is no choice");
                return false;
            }
            // The parent is told first, while the dialog still exists. Destroying the frame ends
            // in the delete of `c`, so nothing may use it after that; `d` is a local copy.
            FrameNotify(id, UI_DISTRICT_DLG_NOTIFY_CHOSEN, 0, (uintptr_t)&d);
            FrameDestroy(id);
            return true;
        }
        case UI_DISTRICT_DLG_CHILD_CANCEL:
            if (n->notifyId != BUTTON_NOTIFY_CLICKED)
                return false;
            FrameNotify(id, UI_DISTRICT_DLG_NOTIFY_CANCELLED, 0, 0);
            FrameDestroy(id);
            return true;
        case UI_DISTRICT_DLG_CHILD_REGION:
            if (n->notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
                return false;
            // The current language stays if the new region offers it too. The number goes back to
            // "any", because the counts depend on territory and language.
            BuildLanguages(id, UI_DISTRICT_NO_LANGUAGE);
            BuildNumbers(id, *c, 0);
            NotifyChanged(id, *c);
            return false;
        case UI_DISTRICT_DLG_CHILD_LANGUAGE:
            if (n->notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
                return false;
            BuildNumbers(id, *c, 0);
            NotifyChanged(id, *c);
            return false;
        case UI_DISTRICT_DLG_CHILD_NUMBER:
            if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                NotifyChanged(id, *c);
            else if (n->notifyId == CTL_DROPLIST_NOTIFY_OPENED)
                BeforeNumbersOpen(id, c);
            return false;
        default: return false;
    }
}

void LayoutDlg(FrameId id, Chooser* c, float width) {
    // A height far beyond need, so that only the width limits the measuring.
    const Coord2f most = {width, 1e6f};
    Coord2f ok = {0, 0}, cancel = {0, 0};
    FrameId okId = DlgList(id, UI_DISTRICT_DLG_CHILD_OK), cancelId = DlgList(id, UI_DISTRICT_DLG_CHILD_CANCEL);
    if (okId)
        FrameMeasure(&ok, okId, &most);
    if (cancelId)
        FrameMeasure(&cancel, cancelId, &most);
    // The taller button sets the height of the button row, and the lists are placed at that
    // offset.
    const float buttonHeight = ok.y > cancel.y ? ok.y : cancel.y;
    const Coord2f okAt = {0, 0}, cancelAt = {ok.x, 0};
    if (okId)
        FrameSetPosition(okId, &okAt, &ok);
    if (cancelId)
        FrameSetPosition(cancelId, &cancelAt, &cancel);
    // The number and language lists keep the widest they were; the region
    // list takes the rest.
    float x = width;
    const int32_t codes[3] = {UI_DISTRICT_DLG_CHILD_NUMBER, UI_DISTRICT_DLG_CHILD_LANGUAGE,
                              UI_DISTRICT_DLG_CHILD_REGION};
    for (int i = 0; i < 3; ++i) {
        FrameId list = DlgList(id, codes[i]);
        // A hidden language list takes no room, so its share goes to the region list.
        if (!list || (i == 1 && !FrameIsShown(list)))
            continue;
        Coord2f size = {0, 0};
        FrameMeasure(&size, list, &most);
        if (size.x > c->widths[i])
            c->widths[i] = size.x;
        // Places are taken from the right edge: with width 400 and widths of 100 and 90, the
        // number list starts at 300, the language list at 210, and the region list fills 0 to 210.
        size.x = i == 2 ? x : c->widths[i];
        x -= size.x;
        const Coord2f at = {i == 2 ? 0 : x, buttonHeight};
        FrameSetPosition(list, &at, &size);
    }
}

}  // namespace

int32_t UiCtlDistrictDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Answered before the checks below, as the query needs neither a frame nor state.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = UiCtlDlgProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        *hdr->param = new Chooser;
        CtlBtnCreateParam ok = {TextMakeCoded(hdr->styles & DLG_STYLE_TRAVEL ? TEXT_OK_TRAVEL : TEXT_OK)};
        if (FrameId b = FrameCreate(id, OK_STYLES, UI_DISTRICT_DLG_CHILD_OK, UiCtlBtnProc, &ok, nullptr))
            FrameSetClassFlags(b, UiCtlBtnProc, BUTTON_FLAGS, 0);
        CtlBtnCreateParam cancel = {TextMakeCoded(TEXT_CANCEL)};
        if (FrameId b = FrameCreate(id, CANCEL_STYLES, UI_DISTRICT_DLG_CHILD_CANCEL, UiCtlBtnProc, &cancel, nullptr))
            FrameSetClassFlags(b, UiCtlBtnProc, BUTTON_FLAGS, 0);
        for (int32_t code :
             {UI_DISTRICT_DLG_CHILD_NUMBER, UI_DISTRICT_DLG_CHILD_LANGUAGE, UI_DISTRICT_DLG_CHILD_REGION})
            if (FrameId list = FrameCreate(id, LIST_STYLES, code, UiCtlDropListProc, nullptr, nullptr))
                CtlDropListSetListSize(list, LIST_SIZE);
        FrameRegisterMsg(id, UI_MSG_DISTRICT_COUNTS);
        return FrameDefProc(hdr, first, second);
    }
    auto* c = static_cast<Chooser*>(*hdr->param);
    if (!c)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete c;
            *hdr->param = nullptr;
            break;
        case UI_DISTRICT_DLG_MSG_INIT:
            if (first)
                Init(id, c, *reinterpret_cast<const UiDistrict*>(first));
            return 0;
        case FRAME_MSG_NOTIFY_PARENT:
            // After OK or Cancel the dialog is gone and `c` with it, so this case returns at once
            // without touching either.
            OnDlgNotify(id, c, reinterpret_cast<const FrameNotifyRec*>(first));
            return 0;
        case UI_MSG_DISTRICT_COUNTS: {
            const auto* key = reinterpret_cast<const DistrictCountsKey*>(first);
            const UiDistrict d = Current(id, *c);
            // The territory asked for is not stored but read again from the lists, which the
            // player cannot change while they are off.
            if (c->waiting && key && key->map == c->mission && key->key == (uint32_t)d.territory) {
                // Cleared before BuildNumbers, whose call to EnableLists turns the lists back on.
                c->waiting = false;
                BuildNumbers(id, *c, 0);
                if (FrameId list = DlgList(id, UI_DISTRICT_DLG_CHILD_NUMBER))
                    CtlDropListOpen(list);
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            // The dialog's own layout runs first; the children are placed after it, within the
            // width given in the message.
            const int32_t result = FrameDefProc(hdr, first, second);
            LayoutDlg(id, c, reinterpret_cast<const FrameLayoutMsg*>(first)->width);
            return result;
        }
        default:
            if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < 0x10000000)
                return 0;
            break;
    }
    return FrameDefProc(hdr, first, second);
}
