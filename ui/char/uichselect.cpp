/*
 * Keeps the character selection screen in step with the account: it reads the characters through a
 * replaceable table of services, orders them, and announces each slot to the parent frame and to
 * the selector child. Rebuild does this from scratch, and m_list and m_selected are the state the
 * other methods work on. Delete and select requests disable the frame and put up a waiting child;
 * OnPosted takes their answers only while that child exists. Saved places are matched to
 * characters by name order alone, so a delete or a rename must rewrite them.
 */
#include "ui/char/uichselect.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "ui/char/uichcards.h"
#include "ui/char/uichint.h"
#include "ui/char/uichmodel.h"
#include "ui/char/uichorder.h"
#include "ui/char/uichsummary.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uidlgnetcancel.h"
#include "ui/dialog/uierrordlg.h"
#include "ui/pregame/uipregame.h"

namespace {

const UiCharSelectServices s_none = {};
// Never null: without a table set it points at the empty one, so callers test single functions and
// not the table.
const UiCharSelectServices* s_services = &s_none;

constexpr float INFO_FADE_SECONDS = 0.25f;

// A service that is not set yields the zero value of its return type (false, 0 or null) and its
// arguments are not evaluated. Collect, for example, then finds no characters at all.
#define CHSEL_CALL(fn, ...) (s_services->fn ? s_services->fn(__VA_ARGS__) : decltype(s_services->fn(__VA_ARGS__))())

constexpr uint32_t TEXT_LOGOUT = 450;
constexpr uint32_t TEXT_PLAY = 451;
constexpr uint32_t TEXT_CREATE = 447;
constexpr uint32_t TEXT_DELETE = 448;
constexpr uint32_t TEXT_EDIT_ACCOUNT = 449;
constexpr uint32_t TEXT_PAID_RENAME = 87533;
constexpr uint32_t TEXT_SLOT_COUNT = 41843;
constexpr uint32_t NAME_UNITS = GC_CHARACTER_NAME_UNITS;
constexpr uint32_t MSG_SELECTION_SENT = 0x10000050;
// Statuses run from 0 to 3, as in STATUS_ITEMS; StartPlay asserts that its status is below this.
constexpr uint32_t FRIEND_STATUSES = 4;
constexpr uint32_t TEXT_SORT_LABEL = 36213;
constexpr int32_t SORT_LIST = 0;
constexpr int32_t SORT_LABEL = 1;
// The online statuses to enter with, in the list's order: text, status.
constexpr uint32_t STATUS_ITEMS[4][2] = {{71971, 1}, {71968, 3}, {71969, 2}, {71970, 0}};
// The position here is the sort mode: 0 is the saved order, 1 the name, 2 the kind. It is also
// each item's data, which comes back in the list's notification.
constexpr uint32_t SORT_ITEMS[3] = {33901, 33903, 34767};
// The label centred down against the left edge, the list against the top
// and the left of what is left; each takes the width it uses.
constexpr uint32_t SORT_LABEL_PLACEMENT = FRAME_MARGINS_CONSUME_X | FRAME_MARGINS_X0 | FRAME_MARGINS_CENTER;
constexpr uint32_t SORT_LIST_PLACEMENT = FRAME_MARGINS_CONSUME_X | FRAME_MARGINS_Y1 | FRAME_MARGINS_X0;

// The sort control: its list's choices go up as its own notifications.
int32_t SortProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->frameId) {
        FrameId list = FrameCreate(hdr->frameId, 0x300, SORT_LIST, UiCtlDropListProc, nullptr, nullptr);
        for (uint32_t i = 0; i < 3; ++i)
            CtlDropListAddItem(list, TextMakeCoded(SORT_ITEMS[i]), i);
        CtlTextCreateParam label = {TextMakeCoded(TEXT_SORT_LABEL)};
        FrameSetTextStyle(FrameCreate(hdr->frameId, 0x8300, SORT_LABEL, CtlTextProc, &label, nullptr), 8);
    } else if (hdr->msgId == FRAME_MSG_LAYOUT && hdr->frameId && first) {
        // One row: the label on the left, the list after it half a line on;
        // left to the frame system the label lay over the list.
        const auto* msg = reinterpret_cast<const FrameLayoutMsg*>(first);
        // The rectangle starts as the whole frame and shrinks from the left with each step. A
        // label 50 wide and a text height of 16 leave the list starting at 50 + 8 = 58.
        FrameRect margins = {0.0f, 0.0f, msg->width, msg->height};
        if (FrameId label = FrameGetChild(hdr->frameId, SORT_LABEL))
            FramePlaceInMargins(label, SORT_LABEL_PLACEMENT, &margins, nullptr);
        FrameMarginsShrink(FrameGetTextHeight(hdr->frameId) / 2, FRAME_MARGINS_X0, &margins);
        if (FrameId list = FrameGetChild(hdr->frameId, SORT_LIST))
            FramePlaceInMargins(list, SORT_LIST_PLACEMENT, &margins, nullptr);
        return 0;
    } else if (hdr->msgId == FRAME_MSG_NOTIFY_PARENT && hdr->frameId) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        // Sent again from this frame, so the parent sees the sort control's own id and need not
        // know of the list inside. Lower notifications go to the default procedure.
        if (rec->controlId == SORT_LIST && rec->notifyId >= FRAME_NOTIFY_EX) {
            FrameNotify(hdr->frameId, rec->notifyId, rec->notifyData, rec->notifyParam);
            return 0;
        }
    }
    return FrameDefProc(hdr, first, second);
}

// One slot of the screen; without a name it is an empty one. The place has a meaning only while a
// saved order is being applied or rewritten.
struct Entry {
    uint32_t place = 0;
    bool named = false;
    GcCharacterSummary info = {};
    UiPregameCharRecord record = {};
};

bool SameName(const char16_t* a, const char16_t* b) {
    return !StrCmp(a, b, NAME_UNITS);
}

void SortByName(std::vector<Entry>* list) {
    // The sort is stable, so records with equal names stay in the order they were collected.
    std::stable_sort(list->begin(), list->end(),
                     [](const Entry& a, const Entry& b) { return StrCmp(a.info.name, b.info.name, NAME_UNITS) < 0; });
}

// The saved order is kept as a text of one unit per byte.
std::vector<uint8_t> SavedOrderBytes() {
    const char16_t* saved = CHSEL_CALL(savedOrder);
    std::vector<uint8_t> bytes;
    // The first zero unit ends the text. A missing service or a null text gives no bytes, and the
    // caller still passes that on as an order of length zero.
    for (uint32_t i = 0; saved && saved[i]; ++i)
        bytes.push_back((uint8_t)saved[i]);
    return bytes;
}

// A record's name, terminated within its field.
void NameOf(const GcCharacterSummary& info, char16_t* name) {
    // The whole field is copied, so the destination must hold NAME_UNITS units.
    std::memcpy(name, info.name, sizeof(info.name));
    name[NAME_UNITS - 1] = 0;
}

// After Rebuild, m_list holds m_charCount named entries, padded with empty ones up to m_slotCount.
// Characters beyond the slots are kept: 5 characters on 4 slots give 5 entries, and there is no
// room to create.
class CharSelect : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnEnable(uintptr_t input) override { (void)input, Refresh(); }
    void OnChildNotify(uintptr_t input) override;
    void OnPosted(uintptr_t input) override;

    int32_t Message(uint32_t msg, uintptr_t first);

private:
    void Rebuild(int32_t sortMode);
    void Collect(std::vector<Entry>* list);
    // The selector hears of it unless the choice was its own.
    void Select(const char16_t* name, bool notify, bool tellSelector = true);
    void Refresh();
    void Play();
    void StartPlay();
    void Delete(const char16_t* name);
    void Deleted(const char16_t* name);
    void RewriteOrder(const char16_t* name, const char16_t* renamedTo);
    void AccountChanged();
    void ShowCounts();
    void ShowPaidRename();
    // What the log last said of the paid renames left.
    uint32_t m_paidRenamesShown = UINT32_MAX;
    void ShowInfo(const char16_t* name);
    void HideInfo();
    int32_t SelectorSlot();
    void SendSelector(uint32_t msg, uintptr_t first);
    bool Selected() const { return m_selected[0] != 0; }
    // Presses a button from code: the notification comes back through OnChildNotify like a real
    // click, and a disabled button does nothing.
    void Click(int32_t code) {
        if (FrameId button = FrameGetChild(m_frameId, code))
            if (FrameIsEnabled(button))
                FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    }

    uint32_t m_charCount = 0;
    uint32_t m_slotCount = 2;
    // An index into m_list, which is also the card's position in the selector; 0 when nothing
    // better is known.
    uint32_t m_selectedSlot = 0;
    int32_t m_sortMode = 0;
    // The selected name; an empty string means that no character is selected.
    char16_t m_selected[NAME_UNITS] = {};
    // The name of the last delete asked for; Deleted takes no answer that names another.
    char16_t m_deleting[NAME_UNITS] = {};
    std::vector<Entry> m_list;
};

void CreateButton(FrameId parent, int32_t code, uint32_t text, uint32_t styles, const char16_t* name) {
    CtlBtnCreateParam param = {TextMakeCoded(text)};
    FrameCreate(parent, styles, code, UiCtlBtnProc, &param, name);
}

void CharSelect::OnCreate(uintptr_t) {
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    // Play and create exist twice, once for a screen with a selection and once without; Refresh
    // shows one of each pair.
    CreateButton(m_frameId, UI_CHSEL_PLAY, TEXT_PLAY, 0x620000, u"Play");
    CreateButton(m_frameId, UI_CHSEL_CREATE, TEXT_CREATE, 0x220000, u"CharCreate");
    CreateButton(m_frameId, UI_CHSEL_PLAY_NO_CHAR, TEXT_PLAY, 0x220000, u"PlayNoChar");
    CreateButton(m_frameId, UI_CHSEL_CREATE_NO_CHAR, TEXT_CREATE, 0x620000, u"CharCreateNoChar");
    CreateButton(m_frameId, UI_CHSEL_DELETE, TEXT_DELETE, 0x220002, u"CharDelete");
    CreateButton(m_frameId, UI_CHSEL_RENAME_BUTTON, TEXT_PAID_RENAME, 0x220002, u"CharRename");
    // This also runs Refresh while later children are still missing, which works because Refresh
    // skips a child it cannot find.
    ShowPaidRename();
    CreateButton(m_frameId, UI_CHSEL_LOGOUT, TEXT_LOGOUT, 0x222000, u"Logout");
    CreateButton(m_frameId, UI_CHSEL_EDIT_ACCOUNT, TEXT_EDIT_ACCOUNT, 0x220000, u"EditAcct");
    FrameId status = FrameCreate(m_frameId, 0, UI_CHSEL_STATUS, UiCtlDropListProc, nullptr, u"StatusOverride");
    for (const auto& item : STATUS_ITEMS)
        CtlDropListAddItem(status, TextMakeCoded(item[0]), item[1]);
    FrameSendMsg(status, CTL_DROPLIST_MSG_SELECT, 0, 0);
    if (FrameId selector = FrameCreate(m_frameId, 0, UI_CHSEL_SELECTOR, UiCharSelectorProc, nullptr, u"Selector"))
        FrameSetLayer(selector, -1);
    FrameId sort = FrameCreate(m_frameId, 0x300, UI_CHSEL_SORT, SortProc, nullptr, u"Sort");
    FrameSetLayer(sort, 2);
    CtlTextCreateParam count = {nullptr};
    FrameSetTextStyle(FrameCreate(m_frameId, 0x4000, UI_CHSEL_SLOT_COUNT, CtlTextProc, &count, u"SlotCount"), 8);
    m_selected[0] = 0;
    const int32_t mode = CHSEL_CALL(sortMode);
    FrameSendMsg(FrameGetChild(sort, SORT_LIST), CTL_DROPLIST_MSG_SELECT, (uintptr_t)(mode >= 0 && mode < 3 ? mode : 0), 0);
    Rebuild(mode);
    // An account without characters goes straight to creation. The notification is handled as a
    // click on the create button, without asking whether that button is enabled.
    if (!m_charCount)
        FrameNotify(FrameGetChild(m_frameId, UI_CHSEL_CREATE), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    // The form is applied once the children exist; ShowInfo applies it again when it adds the info
    // frame later.
    FrameApplyForm(m_frameId, u"UiCharSelect");
    FrameRegisterMsg(m_frameId, UI_CHSEL_MSG_ACCOUNT_CHANGED);
    FrameRegisterMsg(m_frameId, FRAME_MSG_POSTED);
}

void CharSelect::Collect(std::vector<Entry>* list) {
    list->clear();
    GcCharacterSummary info;
    // The saved order holds a byte per place: a longer list is not kept.
    for (uint32_t n = 0; list->size() < UI_CHAR_ORDER_MAX_PLACES && CHSEL_CALL(summaryByIndex, n, &info); ++n) {
        // Records with a nonzero value, and below those without a name, take no slot and no saved
        // place.
        if (info.value != 0)
            continue;
        Entry e;
        e.named = info.name[0] != 0;
        if (!e.named)
            continue;
        e.info = info;
        e.info.name[NAME_UNITS - 1] = 0;
        list->push_back(e);
    }
    // Name order is what ties the saved order to the characters: Rebuild and RewriteOrder both
    // match its places to the entries by position in this list.
    SortByName(list);
}

// The server's count of bought slots plus the two every account has; a
// count near the top of its range must not wrap to none.
uint32_t SlotCount() {
    // With 3 bought slots this gives 5, and without the service 2. A count of 0xFFFFFFFF would
    // become 1 in 32 bits; in 64 bits it stays large and is cut to the maximum.
    const uint64_t slots = (uint64_t)CHSEL_CALL(accountFeature, UI_CHSEL_FEATURE_SLOTS) + 2;
    return (uint32_t)std::min<uint64_t>(slots, UI_CHAR_ORDER_MAX_PLACES);
}

// Reads the account anew, sorts it by the mode, and replaces every card in the parent and the
// selector. The selection survives by name, not by position.
void CharSelect::Rebuild(int32_t sortMode) {
    m_sortMode = sortMode;
    Collect(&m_list);
    m_charCount = (uint32_t)m_list.size();
    m_slotCount = SlotCount();
    ShowCounts();
    // The padding goes behind the characters, so the first m_charCount entries are the named ones
    // until a sort below moves them.
    while (m_list.size() < m_slotCount)
        m_list.push_back(Entry());
    const uint32_t count = (uint32_t)m_list.size();
    // Mode 1 needs no branch: Collect has already sorted by name, with the empty slots last.
    if (sortMode == 0) {
        const std::vector<uint8_t> bytes = SavedOrderBytes();
        std::vector<uint32_t> places(count);
        const bool consistent = UiCharOrderApply(bytes.data(), (uint32_t)bytes.size(), count, places.data());
        // Empty slots get places too and can stand between characters: places 2, 0, 3 for A, B, C
        // and 1 for an empty slot give B, empty, A, C.
        for (uint32_t i = 0; i < count; ++i)
            m_list[i].place = places[i];
        // A saved order that does not fit the list is replaced at once by the places actually
        // used. Only the characters' places are written; those of the empty slots follow them in
        // the array and are left out.
        if (!consistent) {
            TArray<uint8_t> fixed;
            UiCharOrderSave(places.data(), m_charCount, &fixed);
            std::u16string text(fixed.begin(), fixed.end());
            CHSEL_CALL(saveOrder, text.c_str());
        }
        std::stable_sort(m_list.begin(), m_list.end(), [](const Entry& a, const Entry& b) { return a.place < b.place; });
    } else if (sortMode == 2) {
        // The keys point at the names inside m_list, so the list must stay as it is until the
        // order has been computed. That is why the result is built in a second vector and swapped
        // in.
        std::vector<UiCharKindKey> keys(count);
        for (uint32_t i = 0; i < count; ++i) {
            UiCharSummary s;
            // Empty slots are not decoded. A character whose data does not decode still gets a
            // key, marked as such, and keeps its card.
            const bool decodes = m_list[i].named && s.Decode(m_list[i].info.dataBytes, m_list[i].info.data, nullptr);
            keys[i] = {m_list[i].named, decodes, s.pvp != 0, m_list[i].info.name};
        }
        std::vector<uint32_t> order(count);
        UiCharOrderByKind(keys.data(), count, order.data());
        std::vector<Entry> sorted;
        for (uint32_t i : order)
            sorted.push_back(m_list[i]);
        m_list.swap(sorted);
    }
    // Both listeners drop their cards first; the adds below would otherwise come on top of the old
    // ones.
    FrameNotify(m_frameId, UI_CHSEL_NOTIFY_CLEAR, 0, 0);
    SendSelector(UI_CHSELECTOR_MSG_CLEAR, 0);
    // Each entry, empty or not, makes one add for the parent and one for the selector, in list
    // order, so a slot number means the same in all three.
    for (Entry& e : m_list) {
        UiPregameCharAdd add = {nullptr, nullptr};
        UiCharSelectorAdd card = {nullptr, nullptr};
        if (e.named) {
            char16_t shown[NAME_UNITS + 1] = {};
            std::memcpy(shown, e.info.name, sizeof(char16_t) * NAME_UNITS);
            LogMsgW(LOG_NOTE, u"Character select: lists %s", shown);
            std::memcpy(e.record.name, e.info.name, sizeof(e.record.name));
            // The blob refers to the data inside this very entry, so it is set only now that
            // sorting has stopped moving entries. The size is capped at what the field can hold.
            e.record.blob = {e.info.data, std::min<uint32_t>(e.info.dataBytes, GC_CHARACTER_DATA_BYTES)};
            add.record = &e.record;
            card = {&e.info, UiChModelCreateFor(e.record.blob.bytes, e.record.blob.size)};
            // The pregame stands the same model on its stage.
            add.model = reinterpret_cast<CharModel*>(card.model);
            if (!card.model)
                LogMsgW(LOG_WARNING, u"Character select: no model for %s", shown);
        }
        FrameNotify(m_frameId, UI_CHSEL_NOTIFY_ADD, 0, (uintptr_t)&add);
        SendSelector(UI_CHSELECTOR_MSG_ADD, (uintptr_t)&card);
        // The selector keeps its own reference.
        if (card.model)
            card.model->Release();
    }
    // The cards were just replaced, so an existing selection is announced again to both listeners.
    if (Selected()) {
        char16_t name[NAME_UNITS];
        std::memcpy(name, m_selected, sizeof(name));
        Select(name, true);
    } else {
        // With nothing selected, the account's current character is the candidate, which the
        // services return for a null name.
        GcCharacterSummary current = {};
        char16_t name[NAME_UNITS] = {};
        if (CHSEL_CALL(summary, nullptr, &current) && current.value == 0)
            NameOf(current, name);
        // Only a listed character can be the selection.
        bool listed = false;
        // If there is no current character the name is empty and matches no named entry, so the
        // selection is cleared.
        for (const Entry& e : m_list)
            listed |= e.named && SameName(e.info.name, name);
        Select(listed ? name : nullptr, true);
    }
    m_selectedSlot = 0;
    for (uint32_t i = 0; i < m_list.size(); ++i)
        if (Selected() && m_list[i].named && SameName(m_list[i].info.name, m_selected))
            m_selectedSlot = i;
    // The selector's own answer wins over the search by name, since its selected card may also be
    // an empty one.
    const int32_t card = SelectorSlot();
    if (card >= 0)
        m_selectedSlot = (uint32_t)card;
}

void CharSelect::SendSelector(uint32_t msg, uintptr_t first) {
    if (FrameId selector = FrameGetChild(m_frameId, UI_CHSEL_SELECTOR))
        FrameSendMsg(selector, msg, first, 0);
}

// The selector's selected card, -1 for none (or no carousel to ask).
int32_t CharSelect::SelectorSlot() {
    int32_t slot = -1;
    // The selector writes its answer through the pointer, so the initial -1 stands if there is no
    // selector.
    if (FrameId selector = FrameGetChild(m_frameId, UI_CHSEL_SELECTOR))
        FrameSendMsg(selector, UI_CHSELECTOR_MSG_GET_SELECTED, 0, (uintptr_t)&slot);
    return slot;
}

void CharSelect::ShowInfo(const char16_t* name) {
    FrameId info = FrameGetChild(m_frameId, UI_CHSEL_INFO);
    if (info) {
        FrameSendMsg(info, UI_CHINFO_MSG_SHOW, (uintptr_t)name, 0);
    } else {
        // The info frame is created on the first selection and then kept; later selections only
        // send it another name.
        info = FrameCreate(m_frameId, 0, UI_CHSEL_INFO, UiCharInfoProc, (void*)name, u"Info");
        if (!info)
            return;
        FrameApplyForm(m_frameId, u"UiCharSelect");
        FramePushClass(info, UiCharInfoBackgroundProc, 0);
        FrameSetLayer(info, 1);
        // It starts out transparent so that the first showing fades in like the later ones.
        FrameSetOpacity(info, 0);
    }
    FrameShow(info, 1);
    // The fade begins at the present opacity, so a selection made during a fade out turns it round
    // without a jump.
    FrameFadeOpacity(info, FrameGetOpacity(info), 1, INFO_FADE_SECONDS, 0);
}

void CharSelect::HideInfo() {
    // Only the opacity changes; the frame stays for ShowInfo to use again.
    if (FrameId info = FrameGetChild(m_frameId, UI_CHSEL_INFO))
        FrameFadeOpacity(info, FrameGetOpacity(info), 0, INFO_FADE_SECONDS, 0);
}

void CharSelect::ShowCounts() {
    const char16_t* countText =
        TextMakeCodedV(TEXT_SLOT_COUNT, TEXT_PARAM_NUM1, m_slotCount, TEXT_PARAM_NUM1 + 1, m_charCount, TEXT_PARAM_END);
    CtlTextSetCodedText(FrameGetChild(m_frameId, UI_CHSEL_SLOT_COUNT), countText);
}

// The paid rename button stays out of sight while no paid rename is left.
void CharSelect::ShowPaidRename() {
    const uint32_t left = UiCharPaidRenamesLeft();
    // The remembered count starts at UINT32_MAX, so the first count is logged even when it is 0,
    // and after that only changes are.
    if (left != m_paidRenamesShown)
        LogMsg(LOG_NOTE, "Character select: %u paid renames left", left);
    m_paidRenamesShown = left;
    // The button is hidden by opacity because Refresh shows it each time; Refresh also disables it
    // at a count of 0, so the unseen button takes no click.
    if (FrameId button = FrameGetChild(m_frameId, UI_CHSEL_RENAME_BUTTON))
        FrameSetOpacity(button, left ? 1.0f : 0.0f);
    Refresh();
}

// More slots bought: an empty slot for each new one.
void CharSelect::AccountChanged() {
    const uint32_t slots = SlotCount();
    // Slots are only added here, at the end of the list whatever the sort mode. If the count
    // falls, the entries stay and just the number changes.
    for (uint32_t n = m_slotCount; n < slots; ++n) {
        // Characters beyond the old slots already fill some of the new ones: with 5 entries on 4
        // slots and a new count of 6, one entry is added, not two.
        if (m_list.size() >= slots)
            break;
        m_list.push_back(Entry());
        UiPregameCharAdd add = {nullptr, nullptr};
        FrameNotify(m_frameId, UI_CHSEL_NOTIFY_ADD, 0, (uintptr_t)&add);
        // The selector shows the new slot as a card of its own.
        UiCharSelectorAdd card = {nullptr, nullptr};
        SendSelector(UI_CHSELECTOR_MSG_ADD, (uintptr_t)&card);
        LogMsg(LOG_NOTE, "Character select: a slot was added, %u in all", (unsigned)m_list.size());
    }
    // Set after the loop, which starts from the old count, and before ShowCounts and Refresh,
    // which read the new one.
    m_slotCount = slots;
    ShowCounts();
    ShowPaidRename();
    FrameApplyForm(m_frameId, u"UiCharSelect");
}

// The one path that sets a selection and brings the info frame, the buttons and the listeners in
// line with it. A null or empty name clears it, and a longer one is cut to NAME_UNITS - 1 units.
void CharSelect::Select(const char16_t* name, bool notify, bool tellSelector) {
    uint32_t i = 0;
    for (; name && name[i] && i + 1 < NAME_UNITS; ++i)
        m_selected[i] = name[i];
    m_selected[i] = 0;
    if (Selected())
        ShowInfo(m_selected);
    else
        HideInfo();
    Refresh();
    // The parent gets a pointer to the member itself, or 0 for no selection, so the text changes
    // with the next selection.
    if (notify)
        FrameNotify(m_frameId, UI_CHSEL_NOTIFY_SELECTED, 0, Selected() ? (uintptr_t)m_selected : 0);
    if (tellSelector)
        SendSelector(UI_CHSELECTOR_MSG_SELECT, Selected() ? (uintptr_t)m_selected : 0);
}

// Derives the state of every button from the enabled flag, the selection and the counts, so it has
// to run after any of these changes.
void CharSelect::Refresh() {
    const bool e = FrameIsEnabled(m_frameId) != 0;
    const bool s = Selected();
    auto set = [this](int32_t code, bool shown, bool enabled) {
        if (FrameId child = FrameGetChild(m_frameId, code)) {
            FrameShow(child, shown);
            FrameEnable(child, enabled);
        }
    };
    // With 4 slots, a fourth character ends the room and both create buttons are disabled. The
    // play button of the view without a selection is shown only when nothing is selected, and so
    // is disabled whenever it is seen.
    const bool room = m_charCount < m_slotCount;
    set(UI_CHSEL_PLAY, s, e && s);
    set(UI_CHSEL_PLAY_NO_CHAR, !s, e && s);
    set(UI_CHSEL_CREATE, s, e && room);
    set(UI_CHSEL_CREATE_NO_CHAR, !s, e && room);
    set(UI_CHSEL_DELETE, true, e && m_charCount > 0 && s);
    set(UI_CHSEL_RENAME_BUTTON, true, e && m_charCount > 0 && s && UiCharPaidRenamesLeft() > 0);
    set(UI_CHSEL_EDIT_ACCOUNT, true, e);
    set(UI_CHSEL_STATUS, true, e && s);
    set(UI_CHSEL_LOGOUT, true, e);
}

void CharSelect::Play() {
    ASSERTMSG(Selected(), "m_selectedChar[0]");
    GcCharacterSummary info = {};
    // The record is fetched by name and its name compared, so play goes on only with a record that
    // really is the selected character's.
    if (!CHSEL_CALL(summary, m_selected, &info) || !SameName(info.name, m_selected)) {
        LogMsg(LOG_WARNING, "Character select: the selected character is not on the account");
        return;
    }
    // This field decides whether the character may play: the rename value opens the rename dialog,
    // other nonzero values are shown as an error code, and zero goes on.
    if (info.trailing == UI_CHSEL_PLAY_RENAME) {
        if (!FrameGetChild(m_frameId, UI_CHSEL_RENAME_DIALOG)) {
            const char16_t* name = m_selected;
            if (FrameId dialog = FrameCreate(m_frameId, 48, UI_CHSEL_RENAME_DIALOG, UiCharRenameDlgProc, (void*)name,
                                             nullptr))
                FramePushClass(dialog, UiCtlDlgProc, 0);
        }
        return;
    }
    if (info.trailing) {
        UiErrorCreateDialogForCode(m_frameId, UI_CHSEL_ERROR, info.trailing);
        return;
    }
    GcCharacterSummary current = {};
    // A character that is already the account's current one needs no request; otherwise StartPlay
    // follows from OnPosted when the server has answered.
    if (CHSEL_CALL(summary, nullptr, &current) && current.name[0] && SameName(current.name, m_selected))
        return StartPlay();
    // The waiting child is in place before the request is sent, as OnPosted drops a select answer
    // that finds none.
    FrameEnable(m_frameId, 0);
    FrameCreate(m_frameId, 0, UI_CHSEL_NET_SELECT, UiDlgNetCancelProc, nullptr, nullptr);
    const uint32_t sent[2] = {0, 0};
    FrameBroadcastMsg(MSG_SELECTION_SENT, (uintptr_t)sent, 0);
    CHSEL_CALL(selectCharacter, m_selected);
}

void CharSelect::StartPlay() {
    GcCharacterSummary info = {};
    // The record is read again here because a round trip to the server may lie between the click
    // and this call.
    if (!CHSEL_CALL(summary, m_selected, &info) || !SameName(info.name, m_selected)) {
        LogMsg(LOG_WARNING, "Character select: the chosen character is gone");
        return;
    }
    FrameId list = FrameGetChild(m_frameId, UI_CHSEL_STATUS);
    // The status is the item's data, not its position in the list; without the list it is 1.
    const uint32_t status = list ? CtlDropListGetItemData(list, CtlDropListGetSelection(list)) : 1;
    ASSERTMSG(status < FRIEND_STATUSES, "statusOverride < FRIEND_STATUSES");
    UiCharSelectNotifyPlay(m_frameId, UI_CHSEL_NOTIFY_PLAY, info, status);
}

void CharSelect::Delete(const char16_t* name) {
    if (!name || !name[0])
        return;
    FrameEnable(m_frameId, 0);
    FrameCreate(m_frameId, 0, UI_CHSEL_NET_DELETE, UiDlgNetCancelProc, nullptr, nullptr);
    // The name is recorded before the request goes out, because Deleted compares the answer with
    // it.
    std::memset(m_deleting, 0, sizeof(m_deleting));
    for (uint32_t i = 0; name[i] && i + 1 < NAME_UNITS; ++i)
        m_deleting[i] = name[i];
    CHSEL_CALL(deleteCharacter, name);
}

void CharSelect::Deleted(const char16_t* name) {
    // A delete with nothing listed is another client's doing: nothing to
    // take away here.
    if (!m_charCount) {
        LogMsg(LOG_WARNING, "Character select: a delete with no characters listed");
        return;
    }
    // The answer names the character deleted; one this frame did not ask
    // for is not taken (its slot and saved place stay).
    if (!SameName(name, m_deleting)) {
        LogMsg(LOG_WARNING, "Character select: a delete answer for another character; not taken");
        return;
    }
    FrameNotify(m_frameId, UI_CHSEL_NOTIFY_DELETED, 0, (uintptr_t)name);
    SendSelector(UI_CHSELECTOR_MSG_REMOVE, (uintptr_t)name);
    // Cleared before Rebuild, which would otherwise select the deleted name again.
    m_selected[0] = 0;
    HideInfo();
    Refresh();
    // The order must be rewritten before Rebuild: in mode 0 Rebuild reads it, and bytes saved with
    // the old name would fall to the wrong characters.
    RewriteOrder(name, nullptr);
    Rebuild(m_sortMode);
    // When the last character is gone the parent is asked to open creation, in slot 0.
    if (!m_charCount) {
        Select(nullptr, false);
        FrameNotify(m_frameId, UI_CHSEL_NOTIFY_CREATE, 0, 0);
    }
}

// The saved order holds one byte per character in name order: a character
// deleted or renamed moves the others' bytes, so the order is read as it was
// and written again without the deleted name or with the new one. The server
// may or may not have changed the records yet; either way is read alike.
void CharSelect::RewriteOrder(const char16_t* name, const char16_t* renamedTo) {
    std::vector<Entry> list;
    Collect(&list);
    // These two steps restore the set of names the bytes were saved for: a new name that is
    // already listed is taken out, and an old name that is already missing is put back.
    if (renamedTo)
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [renamedTo](const Entry& e) { return SameName(e.info.name, renamedTo); }),
                   list.end());
    bool listed = false;
    for (const Entry& e : list)
        listed |= SameName(e.info.name, name);
    if (!listed && name[0]) {
        Entry old;
        old.named = true;
        // Whole fields are copied from both names, so callers must pass buffers of NAME_UNITS
        // units and not shorter strings.
        std::memcpy(old.info.name, name, sizeof(old.info.name));
        old.info.name[NAME_UNITS - 1] = 0;
        list.push_back(old);
    }
    SortByName(&list);
    const std::vector<uint8_t> bytes = SavedOrderBytes();
    // Rebuild counts the same way, the empty slots included, so the saved bytes are spread over
    // the same number of places as there.
    const uint32_t count = std::max((uint32_t)list.size(), m_slotCount);
    std::vector<uint32_t> places(count);
    UiCharOrderApply(bytes.data(), (uint32_t)bytes.size(), count, places.data());
    std::vector<Entry> kept;
    // With places 2, 0, 1 for A, B, C, deleting B keeps A at 2 and C at 1. Renaming B to D keeps
    // all three, with D at 0.
    for (uint32_t i = 0; i < list.size(); ++i) {
        if (!SameName(list[i].info.name, name)) {
            list[i].place = places[i];
            kept.push_back(list[i]);
        } else if (renamedTo && renamedTo[0]) {
            list[i].place = places[i];
            std::memcpy(list[i].info.name, renamedTo, sizeof(list[i].info.name));
            list[i].info.name[NAME_UNITS - 1] = 0;
            kept.push_back(list[i]);
        }
    }
    // A new name may sort elsewhere, so the places are put in the new name order before saving: in
    // the example A, C, D with 2, 1, 0.
    SortByName(&kept);
    std::vector<uint32_t> keptPlaces;
    for (const Entry& e : kept)
        keptPlaces.push_back(e.place);
    TArray<uint8_t> order;
    UiCharOrderSave(keptPlaces.data(), (uint32_t)keptPlaces.size(), &order);
    std::u16string text(order.begin(), order.end());
    CHSEL_CALL(saveOrder, text.c_str());
}

// Button clicks are handled first; notifications from the selector, the sort control and the
// dialogs are then told apart by control id.
void CharSelect::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED) {
        switch (rec->controlId) {
            case UI_CHSEL_LOGOUT:
                FrameNotify(m_frameId, UI_CHSEL_NOTIFY_LOGOUT, 0, 0);
                return;
            case UI_CHSEL_PLAY:
            case UI_CHSEL_PLAY_NO_CHAR:
                if (Selected())
                    Play();
                return;
            case UI_CHSEL_CREATE:
            case UI_CHSEL_CREATE_NO_CHAR: {
                // The empty card the player picked, else the list's first
                // free slot.
                const int32_t card = SelectorSlot();
                uint32_t slot = card >= 0 ? (uint32_t)card : m_selectedSlot;
                // With a named card picked in the list named, named, empty, named, the new
                // character goes to slot 2. If no slot is free the number stays as it was.
                if (slot >= m_list.size() || m_list[slot].named)
                    for (uint32_t i = 0; i < m_list.size(); ++i)
                        if (!m_list[i].named) {
                            slot = i;
                            break;
                        }
                FrameNotify(m_frameId, UI_CHSEL_NOTIFY_CREATE, 0, slot);
                // Cleared without Select, so neither the parent nor the selector is told; the next
                // Rebuild then looks for the current character.
                m_selected[0] = 0;
                return;
            }
            case UI_CHSEL_EDIT_ACCOUNT:
                FrameNotify(m_frameId, UI_CHSEL_NOTIFY_EDIT_ACCOUNT, 0, 0);
                return;
            case UI_CHSEL_RENAME_BUTTON:
                if (Selected() && !FrameGetChild(m_frameId, UI_CHSEL_PAID_RENAME_DIALOG)) {
                    const char16_t* name = m_selected;
                    if (FrameId dialog = FrameCreate(m_frameId, 48, UI_CHSEL_PAID_RENAME_DIALOG,
                                                     UiCharPaidRenameDlgProc, (void*)name, nullptr))
                        FramePushClass(dialog, UiCtlDlgProc, 0);
                }
                return;
            case UI_CHSEL_DELETE:
                if (Selected() && !FrameGetChild(m_frameId, UI_CHSEL_DELETE_DIALOG)) {
                    const char16_t* name = m_selected;
                    if (FrameId dialog =
                            FrameCreate(m_frameId, 48, UI_CHSEL_DELETE_DIALOG, UiCharDeleteDlgProc, (void*)name, nullptr))
                        FramePushClass(dialog, UiCtlDlgProc, 0);
                }
                return;
            default:
                break;
        }
    }
    if (rec->controlId == UI_CHSEL_SELECTOR && rec->notifyId == UI_CHSELECTOR_NOTIFY_CHOSEN && rec->notifyParam) {
        const auto* choice = reinterpret_cast<const UiCharSelectorChoice*>(rec->notifyParam);
        // The choice came from the selector, so it is not sent back there; the parent still hears
        // of it.
        Select(choice->name, true, false);
        m_selectedSlot = choice->index < 0 ? 0 : (uint32_t)choice->index;
        // Activating a character's card plays it and activating an empty one creates; going
        // through Click makes this obey the buttons' enabled state.
        if (choice->activate)
            Click(choice->name ? UI_CHSEL_PLAY : UI_CHSEL_CREATE);
        return;
    }
    if (rec->controlId == UI_CHSEL_SORT && rec->notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
        const uint32_t mode = rec->notifyData;
        if (mode < 3) {
            // The choice is stored before the rebuild, and a value outside the three modes changes
            // nothing.
            CHSEL_CALL(setSortMode, (int32_t)mode);
            Rebuild((int32_t)mode);
        }
        return;
    }
    if (rec->controlId == UI_CHSEL_RENAME_DIALOG || rec->controlId == UI_CHSEL_PAID_RENAME_DIALOG) {
        // The frame is disabled for as long as the dialog exists, so nothing beneath it can be
        // pressed.
        if (rec->notifyId == FRAME_NOTIFY_CREATED) {
            FrameEnable(m_frameId, 0);
        } else if (rec->notifyId == FRAME_NOTIFY_DESTROYED) {
            FrameEnable(m_frameId, 1);
        } else if (rec->notifyId == 6 && rec->notifyParam) {
            const auto* record = reinterpret_cast<const UiCharRenameRecord*>(rec->notifyParam);
            // The cards are patched and not rebuilt, so they keep their positions even when sorted
            // by name. The selector learns the new name before Select sends it, so that it can
            // find the card.
            RewriteOrder(record->oldName, record->newName);
            for (Entry& e : m_list)
                if (e.named && SameName(e.info.name, record->oldName))
                    std::memcpy(e.info.name, record->newName, sizeof(e.info.name));
            SendSelector(UI_CHSELECTOR_MSG_RENAME, (uintptr_t)record);
            Select(record->newName, false);
            FrameNotify(m_frameId, UI_CHSEL_NOTIFY_RENAMED, 0, (uintptr_t)record);
        }
        return;
    }
    if (rec->controlId == UI_CHSEL_DELETE_DIALOG) {
        if (rec->notifyId == FRAME_NOTIFY_CREATED)
            FrameEnable(m_frameId, 0);
        else if (rec->notifyId == FRAME_NOTIFY_DESTROYED && !FrameGetChild(m_frameId, UI_CHSEL_NET_DELETE))
            FrameEnable(m_frameId, 1);
        else if (rec->notifyId == 6 && rec->notifyParam) {
            char16_t name[NAME_UNITS];
            // The name is copied before Delete uses it, and a full field is read, so the sender
            // must provide NAME_UNITS units.
            std::memcpy(name, reinterpret_cast<const char16_t*>(rec->notifyParam), sizeof(name));
            name[NAME_UNITS - 1] = 0;
            Delete(name);
        }
        return;
    }
    if ((rec->controlId == UI_CHSEL_NET_DELETE || rec->controlId == UI_CHSEL_NET_SELECT) &&
        rec->notifyId == UI_NET_CANCEL_NOTIFY_CANCEL) {
        // Cancelling only disables the waiting child here; the frame itself is enabled again when
        // OnPosted takes the answer.
        FrameEnable(rec->frameId, 0);
    } else if (rec->controlId == UI_CHSEL_ERROR && rec->notifyId == UI_ERROR_NOTIFY_CLOSED) {
        FrameDestroy(rec->frameId);
    }
}

void CharSelect::OnPosted(uintptr_t input) {
    const auto* post = reinterpret_cast<const FramePostedMsg*>(input);
    if (!post || post->channel != 0)
        return;
    // The account's features changed: the network layer's event carries
    // nothing.
    if (post->code == UI_CHSEL_EVENT_MASKS) {
        AccountChanged();
        return;
    }
    if (!post->data || post->bytes < 4)
        return;
    // The other events begin with a 4-byte result, which is why shorter ones are dropped above.
    const uint32_t result = ByteLoadU32(post->data);
    if (post->code == UI_CHSEL_EVENT_DELETED || post->code == UI_CHSEL_EVENT_SELECTED) {
        const int32_t pending = post->code == UI_CHSEL_EVENT_DELETED ? UI_CHSEL_NET_DELETE : UI_CHSEL_NET_SELECT;
        FrameId dialog = FrameGetChild(m_frameId, pending);
        if (!dialog)
            return;  // not ours
        // The wait is over whatever the result: 1 ends it quietly, other nonzero values open an
        // error dialog, and zero goes on.
        FrameDestroy(dialog);
        FrameEnable(m_frameId, 1);
        Refresh();
        if (result == 1)
            return;
        if (result) {
            UiErrorCreateDialogEvent(m_frameId, UI_CHSEL_ERROR, post->code, post->data, post->bytes);
            return;
        }
        if (post->code == UI_CHSEL_EVENT_SELECTED) {
            // The selection may have been cleared during the wait; there is then nobody to play.
            if (Selected())
                StartPlay();
            return;
        }
        // The deleted name follows the result, within the event's bytes.
        char16_t name[NAME_UNITS] = {};
        // Only whole units within the event are read: 10 bytes hold the result and three units,
        // and a fourth would end at byte 12. The zeroed buffer terminates the name.
        for (uint32_t i = 0; i + 1 < NAME_UNITS && 4 + 2 * i + 2 <= post->bytes; ++i)
            name[i] = ByteLoadU16((const uint8_t*)post->data + 4 + 2 * i);
        Deleted(name);
    } else if (post->code == UI_CHSEL_EVENT_CREATED) {
        // The new character is in the account's records by now, so the whole list is read again in
        // the present mode.
        Rebuild(m_sortMode);
    }
}

int32_t CharSelect::Message(uint32_t msg, uintptr_t first) {
    const auto* name = reinterpret_cast<const char16_t*>(first);
    switch (msg) {
        case UI_CHSEL_MSG_SELECTED_SLOT:
            return (int32_t)m_selectedSlot;
        case UI_CHSEL_MSG_PLAY_NAME:
            Select(name, false);
            // A null or empty name clears the selection, and Play asserts that there is one.
            if (Selected())
                Play();
            return 0;
        case UI_CHSEL_MSG_SELECT_NAME:
            Select(name, false);
            return 0;
        case UI_CHSEL_MSG_DELETE:
            Delete(name);
            return 0;
        case UI_CHSEL_MSG_ACCOUNT_CHANGED:
            AccountChanged();
            return 0;
        default:
            return 0;
    }
}

}  // namespace

void UiCharSelectRename(const char16_t* oldName, const char16_t* newName) {
    // Lets the rename dialog send its request through the services set here without reaching for
    // the table itself.
    CHSEL_CALL(renameCharacter, oldName, newName);
}

const UiCharSelectServices& UiCharSelectGetServices() {
    return *s_services;
}

void UiCharSelectSetServices(const UiCharSelectServices* services) {
    // Only the pointer is kept, so the table must outlive its use; null puts the empty table back.
    s_services = services ? services : &s_none;
}

int32_t UiCharSelectProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // These messages go straight to the instance, whose slot may still be empty before creation;
    // they then take the ordinary path.
    if (((hdr->msgId >= UI_CHSEL_MSG_SELECTED_SLOT && hdr->msgId <= UI_CHSEL_MSG_DELETE) ||
         hdr->msgId == UI_CHSEL_MSG_ACCOUNT_CHANGED) &&
        hdr->param && *hdr->param)
        return static_cast<CharSelect*>(static_cast<UiControlInstance*>(*hdr->param))->Message(hdr->msgId, first);
    return UiCtlInstanceProc<CharSelect>(hdr, first, second);
}
