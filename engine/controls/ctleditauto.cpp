// The auto-complete edit over the edit control: the candidate set, the
// list under the field and the completion while the player types.
#include "engine/controls/ctleditauto.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextsel.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"

namespace {

constexpr uint32_t AUTO_KEY_DOWN = 28;
constexpr uint32_t AUTO_KEY_UP = 31;
constexpr uint32_t AUTO_LIST_STYLES = 0x20128;
constexpr uint32_t AUTO_ITEM_STYLES = 0xE001;
// Only the starting value of maxHeight: Query puts it in the record, and whoever answers the
// message may change it.
constexpr float AUTO_MAX_HEIGHT = 100;

// The code is the child code of the candidate's item in the frame list, so an entry of the set and
// its item find each other by it. The generation flag tells Replace which entries the newest set
// still holds.
struct Candidate {
    std::u16string text;
    int32_t code;
    bool generation;
};

// Ties three things together: the field's text, the candidate set, and the list view, which exists
// only while open. The set outlives the view, so each opening fills a new list from it. A change
// notice from the field leads to OnChanged, which opens or filters the list and completes the
// text; arrow keys lead to OnKey. Both write the field under the writing flag and keep in last
// what the player typed, not what was put in.
struct AutoComplete {
    FrameId frame = 0;
    std::u16string last;
    // The next item code. It only grows, so a new candidate cannot take the code of a removed one.
    int32_t added = 0;
    // By the text's lower-case form (the set compares without case).
    std::unordered_map<std::u16string, Candidate> set;
    bool generation = false;
    // Set while the control writes the field itself.
    bool writing = false;

    // Looked up on each call instead of stored, so a destroyed view reads as 0 and no stale id is
    // kept.
    FrameId View() const { return FrameGetChild(frame, CTL_EDIT_AUTOCOMPLETE_CHILD_LIST); }
    FrameId List() const {
        FrameId view = View();
        return view ? CtlViewGetPage(view) : 0;
    }
    // Sent to the frame itself with the defaults filled in; if no class changes them, they stand.
    // It is asked again for each item and each placement, so the answer must not depend on being
    // asked once.
    CtlEditAutoCompleteList Query() const {
        CtlEditAutoCompleteList list = {CtlTextSelectableProc, CtlViewProc, 0, 0, 0, 0, AUTO_MAX_HEIGHT};
        FrameSendMsg(frame, CTL_EDIT_AUTOCOMPLETE_MSG_LIST, 0, (uintptr_t)&list);
        return list;
    }
    // The extra character is room for the terminator, which CtlEditGetText counts in the size; the
    // resize then cuts it off again.
    std::u16string Text() const {
        std::u16string text(CtlEditGetTextLength(frame) + 1, u'\0');
        CtlEditGetText(frame, text.data(), (uint32_t)text.size());
        text.resize(StrLen(text.c_str()));
        return text;
    }
    // Does nothing while the list is closed: the candidate waits in the set until Open adds it.
    void Add(const Candidate& c) {
        FrameId list = List();
        if (list)
            CtlFrameListAddItem(list, AUTO_ITEM_STYLES, c.code, Query().itemProc, (void*)c.text.c_str());
    }
    void Replace(const CtlEditAutoCompleteSet* in);
    void Open();
    void Close() {
        if (FrameId view = View())
            FrameDestroy(view);
    }
    bool Matches(FrameId item, const std::u16string& typed) const;
    void Filter();
    void OnChanged();
    bool OnKey(uint32_t key);
    void Place();
};

std::u16string CandidateKey(const std::u16string& text) {
    std::u16string key = text;
    StrLower(key.data(), (unsigned)key.size() + 1);
    return key;
}

// Reads the item's own text, not the candidate's coded string. It is empty until the item has
// text, and Matches then refuses the item.
std::u16string ItemText(FrameId item) {
    TArray<char16_t> text;
    CtlTextSelectableGetText(item, &text);
    return text.Count() && text.Ptr() ? std::u16string(text.Ptr()) : std::u16string();
}

// Marks and sweeps with one flag. Say Ann (code 0) and Bob (code 1) carry true and the new set is
// Bob, Cid: the flag turns false, Bob is marked false, Cid is added with code 2, and Ann, still
// true, is removed. A null set removes every candidate. Of strings that differ only in case the
// first stays, with its code.
void AutoComplete::Replace(const CtlEditAutoCompleteSet* in) {
    generation = !generation;
    if (in && in->strings) {
        for (uint32_t at = 0; at < in->chars;) {
            const char16_t* s = in->strings + at;
            const uint32_t length = StrLen(s);
            // Steps over the zero too, so an empty string moves on by one: for "ab", "" and "c" (6
            // characters) at goes 0, 3, 4, 6. The last string needs its zero as well, since StrLen
            // does not look at chars.
            at += length + 1;
            if (!length)
                continue;
            const std::u16string text(s, length);
            auto it = set.find(CandidateKey(text));
            if (it != set.end()) {
                it->second.generation = generation;
                continue;
            }
            Candidate c{text, added++, generation};
            set.emplace(CandidateKey(text), c);
            Add(c);
        }
    }
    for (auto it = set.begin(); it != set.end();) {
        if (it->second.generation == generation) {
            ++it;
            continue;
        }
        // The item goes before the entry, because the entry holds the code that finds it.
        if (FrameId list = List()) {
            if (FrameId item = FrameGetChild(list, it->second.code))
                FrameDestroy(item);
        }
        it = set.erase(it);
    }
}

// Needs the list closed. The set gives its entries in no fixed order, so the order shown has to
// come from the sort handler. Place runs last because it measures the view with its items in it.
void AutoComplete::Open() {
    ASSERTMSG(!View(), "!FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST)");
    const CtlEditAutoCompleteList query = Query();
    CtlViewPage page = {0, CtlFrameListProc, nullptr};
    FrameId view = FrameCreate(frame, AUTO_LIST_STYLES, CTL_EDIT_AUTOCOMPLETE_CHILD_LIST, query.viewProc, &page, nullptr);
    if (!view)
        return;
    FrameSetLayer(view, -1);
    for (const auto& entry : set)
        Add(entry.second);
    if (FrameId list = List()) {
        // Up and Down walk a selection.
        FramePushClass(list, CtlFrameListSelProc, 0);
        CtlFrameListSetSortHandler(list, CtlTextSelectableSortProc);
    }
    Place();
}

bool AutoComplete::Matches(FrameId item, const std::u16string& typed) const {
    const std::u16string text = ItemText(item);
    return !text.empty() && text.size() >= typed.size() &&
           !StrCmpI(text.c_str(), typed.c_str(), (unsigned)typed.size());
}

// Sets each item shown or hidden anew, so items hidden by a longer text come back when the player
// deletes characters.
void AutoComplete::Filter() {
    FrameId list = List();
    if (!list)
        return;
    const std::u16string typed = Text();
    for (const auto& entry : set) {
        if (FrameId item = FrameGetChild(list, entry.second.code))
            CtlFrameListShowItem(list, entry.second.code, Matches(item, typed));
    }
}

void AutoComplete::OnChanged() {
    // Without this, a change notice caused by the control's own CtlEditSetText would count as
    // typing and start another completion.
    if (writing)
        return;
    const std::u16string typed = Text();
    if (typed.empty() && !FrameTestStyles(frame, CTL_EDIT_AUTOCOMPLETE_STYLE_SHOW_ALL)) {
        Close();
        last = typed;
        return;
    }
    if (FrameIsFocused(frame)) {
        if (View())
            Filter();
        else
            Open();
    }
    FrameId list = List();
    // Completes only when the text grew. After "B", typing "o" with "Bob" shown first puts in
    // "Bob" with the cursor at 2 and the selection's other end at 3, so the next character
    // replaces the tail. last becomes "Bo"; if the tail is then deleted, the lengths are equal and
    // nothing is completed again.
    if (typed.size() > last.size() && list) {
        FrameId first = 0;
        int32_t code = 0;
        CtlFrameListGetShownItem(list, CTLFRAMELIST_FIRST, 0, &first, &code);
        const std::u16string text = first ? ItemText(first) : std::u16string();
        if (first && text.size() >= typed.size()) {
            writing = true;
            CtlEditSetText(frame, text.c_str());
            CtlEditSetSelection(frame, (uint32_t)typed.size(), (uint32_t)text.size());
            writing = false;
        }
    } else if (typed.size() < last.size() && list) {
        CtlFrameListClearSelection(list);
    }
    last = typed;
}

// Takes Up and Down even while the list is closed, so the edit does not see them. With no
// selection Down starts at the first shown item and Up at the last. Where no further item is
// found, the selection is cleared and the typed text returns: after "Bo", Down puts in "Bob", and
// Up from that first item restores "Bo".
bool AutoComplete::OnKey(uint32_t key) {
    if (key != AUTO_KEY_DOWN && key != AUTO_KEY_UP)
        return false;
    FrameId list = List();
    if (!list)
        return true;
    const CtlFrameListSelection selection = CtlFrameListTryGetSelection(list);
    FrameId item = 0;
    int32_t code = 0;
    if (selection.hasSelection)
        CtlFrameListGetShownItem(list, key == AUTO_KEY_DOWN ? CTLFRAMELIST_AFTER : CTLFRAMELIST_BEFORE,
                                 selection.selectedCode, &item, &code);
    else
        CtlFrameListGetShownItem(list, key == AUTO_KEY_DOWN ? CTLFRAMELIST_FIRST : CTLFRAMELIST_LAST, 0, &item, &code);
    // The text put in is not typed: the last typed text stays.
    const std::u16string typed = last;
    writing = true;
    if (item) {
        CtlFrameListSelectItem(list, code);
        CtlEditSetText(frame, ItemText(item).c_str());
        const FrameRect rect = CtlFrameListGetItemRect(list, code);
        CtlViewEnsureVisible(View(), &rect);
    } else {
        CtlFrameListClearSelection(list);
        CtlEditSetText(frame, typed.c_str());
    }
    writing = false;
    last = typed;
    return true;
}

// y grows upward, with the screen's lower edge at 0. For a field 20 high whose lower edge is at
// 40, a list 60 high with zero gaps would start at -60 from the field, which is -20 on screen, so
// it goes above, at 20.
void AutoComplete::Place() {
    FrameId view = View();
    if (!view)
        return;
    const CtlEditAutoCompleteList query = Query();
    Coord2f position, size, parent;
    FrameGetLayout(frame, &position, &size, &parent, nullptr);
    float width = size.x - query.left + query.widen;
    if (width < 0)
        width = 0;
    Coord2f measured = {0, 0};
    const Coord2f max = {width, query.maxHeight};
    FrameMeasure(&measured, view, &max);
    const float height = measured.y < query.maxHeight ? measured.y : query.maxHeight;
    // Under the field unless that passes the screen's lower edge.
    Coord2f below = {query.left, -height - query.below};
    Coord2f onScreen;
    FrameMapPoint(&onScreen, frame, &below, 0);
    if (onScreen.y < 0)
        below = {query.left, size.y + query.above};
    const Coord2f placed = {width, height};
    FrameSetPosition(view, &below, &placed);
}

// Null before creation and after destruction, so callers test the result.
AutoComplete* AutoOf(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<AutoComplete*>(*hdr->param) : nullptr;
}

}  // namespace

int32_t CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlEditProc;
        return 0;
    }
    AutoComplete* ac = AutoOf(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (hdr->param) {
                ac = new AutoComplete;
                ac->frame = hdr->frameId;
                *hdr->param = ac;
            }
            break;
        case FRAME_MSG_DESTROY:
            // The slot is cleared before the message goes on to the edit, so messages that come
            // during the rest of the teardown find no object.
            delete ac;
            if (hdr->param)
                *hdr->param = nullptr;
            break;
        case CTL_EDIT_AUTOCOMPLETE_MSG_SET:
            if (ac)
                ac->Replace(reinterpret_cast<const CtlEditAutoCompleteSet*>(first));
            return 0;
        case FRAME_MSG_NOTIFY_SELF:
            if (const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
                ac && rec && rec->frameId == hdr->frameId && rec->notifyId == CTL_EDIT_NOTIFY_CHANGED)
                ac->OnChanged();
            break;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (!ac || !rec || rec->controlId != CTL_EDIT_AUTOCOMPLETE_CHILD_LIST ||
                rec->notifyId != CTLFRAMELIST_NOTIFY_ITEM || !rec->notifyParam)
                break;
            // The list passes on its item's notice inside its own: notifyParam points to the
            // item's record.
            const auto* item = reinterpret_cast<const FrameNotifyRec*>(rec->notifyParam);
            if (item->notifyId == CTL_TEXTSEL_NOTIFY_CLICKED) {
                // Copied first, because Close destroys the item along with the view. last is set
                // by hand, since OnChanged ignores changes while writing is set.
                const std::u16string text = ItemText(item->frameId);
                ac->writing = true;
                CtlEditSetText(hdr->frameId, text.c_str());
                CtlEditSetSelection(hdr->frameId, 0, (uint32_t)text.size());
                ac->writing = false;
                ac->last = text;
                ac->Close();
                return 1;
            }
            // An item's text can arrive after the item was added, so only now can it be sorted and
            // compared with the typed text.
            if (item->notifyId == CTL_TEXTSEL_NOTIFY_DECODED && item->notifyData == 0) {
                FrameId list = ac->List();
                CtlFrameListSort(list);
                CtlFrameListShowItem(list, item->controlId, ac->Matches(item->frameId, ac->Text()));
                return 1;
            }
            break;
        }
        case FRAME_MSG_KEY_DOWN:
            if (ac && first && ac->OnKey(reinterpret_cast<const FrameKeyMsg*>(first)->key))
                return 1;
            break;
        case FRAME_MSG_FOCUS:
            if (ac) {
                // Losing focus closes the list. Gaining it opens the list only with the show-all
                // style; otherwise it waits for a change of text.
                if (!first)
                    ac->Close();
                else if (!ac->View() && FrameTestStyles(hdr->frameId, CTL_EDIT_AUTOCOMPLETE_STYLE_SHOW_ALL))
                    ac->Open();
            }
            break;
        case FRAME_MSG_LAYOUT:
            if (ac) {
                // The edit lays itself out first; Place then puts the list by the field's size.
                const int32_t result = FrameDefProc(hdr, first, second);
                ac->Place();
                return result;
            }
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

FrameId CtlEditAutoCompleteGetList(FrameId frameId) {
    FrameId view = FrameGetChild(frameId, CTL_EDIT_AUTOCOMPLETE_CHILD_LIST);
    return view ? CtlViewGetPage(view) : 0;
}
