// The options window's customize page: one box per HUD window to show or
// hide it, a placement handle over each window while the page is open, and
// buttons that bring back the default layout or the one the page opened on.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctllayout.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "pref/prapi.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/game/gmview.h"
#include "ui/uioptions.h"

namespace uioptcustomize {

// Runs a page that edits HUD window preferences and the check box list nested in it. On creation
// the page broadcasts for the game view's window table, copies each listed window's preference
// record, then makes its texts, buttons, list and placement handles. After that the buttons and
// boxes write preferences, and the change notices that come back refresh the check marks and the
// buttons' enabled state. Page and list hold no pointer to each other and agree through the
// preferences alone. Each keeps its state object in the frame's parameter slot, made on the create
// message and deleted on destroy.
constexpr int32_t LIST = UI_OPTCUST_CHILD_LIST;
constexpr int32_t TEXT_A = 2, TEXT_B = 3, HEADING = 4;
constexpr uint32_t BUTTON_STYLES = 0x20100, BOX_STYLES = 0x8300, LABEL_STYLES = 0x300;
constexpr float BUTTON_WIDTH = 140.0f, COLUMN = 210.0f;
// More windows than the HUD has is no table of the game view's.
constexpr uint32_t MAX_WINDOWS = 256;

// Null until a maker is set; the page then opens without placement handles.
UiCustomizeHandleMaker s_makeHandle;

// One entry of the table. Its index in the vector also gives the handle's child code, so the order
// must stay as built while the page lives.
struct Window {
    int32_t code;
    uint32_t pref;
    // The record as it stood when the page was built: undo writes it back, and later records are
    // compared with it.
    PrefWindow kept;
};

// Compares member by member, so padding bytes in the record cannot make two equal records look
// different.
bool SameRecord(const PrefWindow& a, const PrefWindow& b) {
    return a.flags == b.flags && a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class CustomizePage : public UiControlInstance {
public:
    // Filled by Lay and kept between messages, since the layout and measure messages both read it.
    Ui::CLayout layout;
    // The frame that answered the table broadcast, on which the handles lie; 0 when nobody
    // answered or the table was refused.
    FrameId answering = 0;
    // Child code of the first handle on the answering frame; the handle of window i has this code
    // plus i.
    int32_t firstHandle = 0;
    std::vector<Window> windows;

    void Build();
    void Lay();
    void OnButton(int32_t child);
    void OnPrefChanged(uint32_t pref);
    void End();

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
};

// The windows must be gathered first: the list, the handles and the first state of the defaults
// button all depend on them.
void CustomizePage::Build() {
    // Zeroed, so that without an answer the frame stays 0 and both the page and its list come up
    // with no windows.
    GmCustomizeTable table = {};
    // The table is read right after this call, so a listener has to fill it before returning.
    FrameBroadcastMsg(GM_MSG_CUSTOMIZE_TABLE, (uintptr_t)&table, 0);
    // 256 entries are accepted and 257 refused. An empty table may have null arrays; any other
    // needs both codes and preferences.
    if (table.frame && table.codeCount <= MAX_WINDOWS && (table.codeCount == 0 || (table.codes && table.prefs))) {
        answering = table.frame;
        firstHandle = table.term;
        for (uint32_t i = 0; i < table.codeCount; ++i) {
            Window w = {table.codes[i], table.prefs[i], {}};
            // Taken before the page offers any control, so the copy holds the state undo has to
            // return to.
            PrefGetWindow(w.pref, &w.kept);
            windows.push_back(w);
        }
    } else if (table.frame) {
        LogMsg(LOG_WARNING, "customize: a window table of %u entries is refused", table.codeCount);
        // The same table goes on to the list below; clearing it keeps the list from reading the
        // refused arrays.
        table = {};
    }

    const FrameId page = m_frameId;
    const struct {
        int32_t code;
        const char16_t* name;
        uint32_t textId;
    } buttons[] = {{UI_OPTCUST_CHILD_DEFAULTS, u"BtnDefaults", 41930}, {UI_OPTCUST_CHILD_UNDO, u"BtnUndo", 41982}};
    for (const auto& b : buttons) {
        CtlBtnCreateParam label = {TextMakeCoded(b.textId)};
        FrameCreate(page, BUTTON_STYLES, b.code, UiCtlBtnProc, &label, b.name);
    }
    // Nothing differs from the copies just taken, so there is nothing to undo yet.
    FrameEnable(Child(UI_OPTCUST_CHILD_UNDO), 0);
    const struct {
        int32_t code;
        const char16_t* name;
        uint32_t textId;
    } texts[] = {{TEXT_A, u"TxtMove", 758}, {TEXT_B, u"TxtShow", 760}, {HEADING, u"TxtHeader", 38704}};
    for (const auto& t : texts) {
        CtlTextCreateParam param = {TextMakeCoded(t.textId)};
        FrameCreate(page, LABEL_STYLES, t.code, CtlTextProc, &param, t.name);
    }
    // The table is a local of this method. The list reads it while handling its create message and
    // keeps no pointer to it.
    CtlViewPage content = {0, UiCustomizeListProc, &table};
    FrameCreate(page, 0, LIST, UiCtlViewProc, &content, u"ListWindows");

    // Handle codes count up from the first: with a first code of 100, three windows get 100, 101
    // and 102. End finds them again by the same sum.
    for (uint32_t i = 0; i < windows.size() && s_makeHandle; ++i)
        s_makeHandle(answering, firstHandle + (int32_t)i, windows[i].code, windows[i].pref);
    // Stays true when there are no windows, which leaves the defaults button disabled.
    bool allDefault = true;
    for (const Window& w : windows)
        allDefault = allDefault && PrefIsWindowDefault(w.pref);
    FrameEnable(Child(UI_OPTCUST_CHILD_DEFAULTS), allDefault ? 0 : 1);
    // Without this the page would not hear of changes made through the boxes or the handles, and
    // its buttons would keep their first state.
    FrameRegisterMsg(page, PREF_MSG_WINDOW_CHANGED);
    Lay();
}

// Both buttons work on the preferences and never on the windows themselves. Other child codes are
// ignored.
void CustomizePage::OnButton(int32_t child) {
    if (child == UI_OPTCUST_CHILD_DEFAULTS) {
        // Runs from the last window to the first. The test comes before the decrement, so three
        // windows give 2, 1, 0 and an empty vector gives no pass, with no unsigned wraparound.
        for (size_t i = windows.size(); i-- > 0;)
            PrefResetWindow(windows[i].pref);
        FrameEnable(Child(UI_OPTCUST_CHILD_DEFAULTS), 0);
    } else if (child == UI_OPTCUST_CHILD_UNDO) {
        // Writes back every copy, including those of windows that have not changed since the page
        // opened.
        for (const Window& w : windows)
            PrefSetWindow(w.pref, &w.kept);
        FrameEnable(Child(UI_OPTCUST_CHILD_UNDO), 0);
    }
}

// Works out both buttons anew from the preferences, so it does not matter whether a box, a handle
// or a button made the change.
void CustomizePage::OnPrefChanged(uint32_t pref) {
    // The notice may concern a window that is not in the table; it cannot affect either button.
    if (std::none_of(windows.begin(), windows.end(), [pref](const Window& w) { return w.pref == pref; }))
        return;
    bool changed = false, moved = false;
    // One notice names one window, but the buttons depend on them all. If two windows were moved
    // and one is put back, the other still keeps undo enabled.
    for (const Window& w : windows) {
        changed = changed || !PrefIsWindowDefault(w.pref);
        PrefWindow now = {};
        PrefGetWindow(w.pref, &now);
        moved = moved || !SameRecord(now, w.kept);
    }
    FrameEnable(Child(UI_OPTCUST_CHILD_DEFAULTS), changed ? 1 : 0);
    FrameEnable(Child(UI_OPTCUST_CHILD_UNDO), moved ? 1 : 0);
}

// The handles lie on the game view, not on the page: they go with the page
// even where nobody hears the broadcast.
void CustomizePage::End() {
    // The answering frame may have been destroyed before the page, and its children with it.
    if (answering && FrameIsValid(answering)) {
        for (uint32_t i = 0; i < windows.size(); ++i) {
            // A handle can be missing, for instance when no maker was set as the page opened.
            if (FrameId handle = FrameGetChild(answering, firstHandle + (int32_t)i))
                FrameDestroy(handle);
        }
    }
    // Others ask with the same message and answer through the second word.
    uint32_t answer = 0;
    // The answer is not used here; the variable gives listeners that write one a valid address.
    FrameBroadcastMsg(UI_MSG_CUSTOMIZE_CLOSED, 0, (uintptr_t)&answer);
}

// The boxes fill the left; the texts and buttons keep a column on the right.
void CustomizePage::Lay() {
    // The layout is described from scratch: a column with the heading, then a row holding the list
    // and the inner column of texts and buttons. The three begin calls need the three end calls
    // below.
    const FrameId page = m_frameId;
    const float line = FrameGetTextHeight(page);
    layout.Clear();
    layout.SetFrame(page);
    layout.BeginColumn(3, 3, true);
    layout.AddFrame(HEADING, 0, 0, true);
    layout.AddSpace(line / 2, 0, 0);
    layout.BeginRow(3, 3, true);
    layout.AddFrame(LIST, 3, 3, true);
    layout.BeginColumn(0, 3, true);
    layout.AddFrame(TEXT_A, 0, 0, true)->SetDims({COLUMN, 0.0f}, Ui::CLayout::DIMS_FIXED);
    layout.AddSpace(line, 0, 0);
    layout.AddFrame(TEXT_B, 0, 0, true)->SetDims({COLUMN, 0.0f}, Ui::CLayout::DIMS_FIXED);
    layout.AddSpace(line, 0, 0);
    layout.AddFrame(UI_OPTCUST_CHILD_DEFAULTS, 0, 0, true)->SetDims({BUTTON_WIDTH, 0.0f}, Ui::CLayout::DIMS_FIXED);
    layout.AddFrame(UI_OPTCUST_CHILD_UNDO, 0, 0, true)->SetDims({BUTTON_WIDTH, 0.0f}, Ui::CLayout::DIMS_FIXED);
    layout.End();
    layout.End();
    layout.End();
    FrameInvalidateLayout(page);
}

// The slot holds a pointer to the base class as an untyped pointer, so the cast goes through that
// base first; a direct cast to the page could give a wrong address. Null before creation and after
// destruction.
CustomizePage* Self(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<CustomizePage*>(static_cast<UiControlInstance*>(*hdr->param))
                                     : nullptr;
}

// The check box list: one box per window the game view has, named by the
// window's title, its child code the window's preference; the boxes stack in
// the table's order.
struct ListState {
    // Child codes of the boxes really made, in table order; windows that were skipped have no
    // entry, so this can be shorter than the table.
    std::vector<int32_t> boxes;
};

void BuildList(FrameId list, ListState* state, const GmCustomizeTable* table) {
    // Without a table the list stays empty and does not register for notices.
    if (!table || !table->frame)
        return;
    for (uint32_t i = 0; i < table->codeCount; ++i) {
        const FrameId window = FrameGetChild(table->frame, table->codes[i]);
        // A window that does not exist right now, or that the table marks as always shown, gets no
        // box. The page still counts it for its handles and buttons.
        if (!window || (table->alwaysShown && table->alwaysShown[i]))
            continue;
        // With the preference as child code, a click leads straight to the preference and a notice
        // straight to the box: preference 7 is child 7.
        const auto code = (int32_t)table->prefs[i];
        // Two table entries with the same preference would claim one child code.
        ASSERTMSG(!FrameGetChild(list, code), "!FrameGetChild(frameId, childCode)");
        CtlBtnCreateParam label = {nullptr};
        const FrameId box = FrameCreate(list, BOX_STYLES, code, UiCtlBtnProc, &label, nullptr);
        // The box is made without a label and takes the window's title here; a window without a
        // title leaves it blank.
        if (const char16_t* title = FrameGetTitle(window))
            FrameSendMsg(box, CTL_BTN_MSG_SET_TEXT, (uintptr_t)title, 0);
        FrameSendMsg(box, CTL_BTN_MSG_SET_CHECKED, PrefIsWindowVisible(table->prefs[i]) ? 1 : 0, 0);
        state->boxes.push_back(code);
    }
    FrameRegisterMsg(list, PREF_MSG_WINDOW_CHANGED);
}

// The first box gets the highest y and later ones go below it. In a height of 100, boxes 20 and 30
// high are placed at y 80 and 50. The height is subtracted before placing, as the position is the
// box's lower edge.
void StackBoxes(FrameId list, const ListState& state, float width, float height) {
    float top = height;
    for (int32_t code : state.boxes) {
        const FrameId box = FrameGetChild(list, code);
        Coord2f size = {};
        FrameGetNaturalSize(&size, box);
        top -= size.y;
        const Coord2f at = {0.0f, top}, boxSize = {width, size.y};
        FrameSetPosition(box, &at, &boxSize);
    }
}

// As wide as the widest box and as high as all together: 90 x 20 and 120 x 30 give 120 x 50. An
// empty list measures 0 x 0.
Coord2f MeasureBoxes(FrameId list, const ListState& state) {
    Coord2f total = {};
    for (int32_t code : state.boxes) {
        Coord2f size = {};
        FrameGetNaturalSize(&size, FrameGetChild(list, code));
        total.x = std::max(total.x, size.x);
        total.y += size.y;
    }
    return total;
}

}  // namespace uioptcustomize

using namespace uioptcustomize;

// Read while a page is being built, so a change takes effect with the next page opened; null means
// no handles.
void UiOptCustomizeSetHandleMaker(UiCustomizeHandleMaker make) {
    s_makeHandle = make;
}

UiCustomizeHandleMaker UiOptCustomizeGetHandleMaker() {
    return s_makeHandle;
}

int32_t UiOptCustomizeProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Creation is handled before the lookup below, because the slot is still empty at this point.
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->frameId && hdr->param) {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        auto* self = new CustomizePage;
        self->m_frameId = hdr->frameId;
        *hdr->param = static_cast<UiControlInstance*>(self);
        // Comes after the slot is filled, so that messages the page receives while its children
        // are created find the object.
        self->Build();
        return FrameDefProc(hdr, first, second);
    }
    CustomizePage* self = hdr->frameId ? Self(hdr) : nullptr;
    if (!self)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // Must run before the delete: it needs the window entries to find the handles.
            self->End();
            delete self;
            *hdr->param = nullptr;
            // Leaves the switch rather than returning, so the default handling sees the destroy
            // message too.
            break;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            if (n->notifyId == CTL_BTN_NOTIFY_CLICKED)
                self->OnButton(n->controlId);
            return 0;
        }
        case PREF_MSG_WINDOW_CHANGED:
            if (const auto* notice = reinterpret_cast<const PrefWindowNotice*>(first))
                self->OnPrefChanged(notice->pref);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* msg = reinterpret_cast<const FrameLayoutMsg*>(first);
            self->layout.Apply({0.0f, 0.0f, msg->width, msg->height});
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* msg = reinterpret_cast<const FrameMeasureMsg*>(first);
            const Coord2f size = self->layout.Measure({msg->width, msg->height});
            // The caller may pass no place for the size.
            if (msg->size)
                *msg->size = size;
            return 1;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Same life cycle as the page's procedure, with a plain state struct in the slot.
int32_t UiCustomizeListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const FrameId list = hdr->frameId;
    if (!list || !hdr->param)
        return FrameDefProc(hdr, first, second);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        auto* state = new ListState;
        *hdr->param = state;
        // The create parameter points at the pointer stored in the view's page record, hence the
        // extra dereference. A null parameter gives an empty list.
        BuildList(list, state, first ? *reinterpret_cast<const GmCustomizeTable* const*>(first) : nullptr);
        return FrameDefProc(hdr, first, second);
    }
    auto* state = static_cast<ListState*>(*hdr->param);
    if (!state)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete state;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // The control id is the box's child code and thus the preference. Other notices from
            // the boxes are dropped.
            if (n->notifyId == CTL_BTN_NOTIFY_CHECKED || n->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                PrefSetWindowVisible((uint32_t)n->controlId, n->notifyId == CTL_BTN_NOTIFY_CHECKED);
            return 0;
        }
        case PREF_MSG_WINDOW_CHANGED: {
            const auto* notice = reinterpret_cast<const PrefWindowNotice*>(first);
            // The check mark comes from the notice's record, so one without a record is of no use.
            // Preferences above INT32_MAX cannot be child codes.
            if (!notice || !notice->record || notice->pref > (uint32_t)INT32_MAX)
                return 0;
            // Windows skipped while building have no box, and their notices end here.
            if (FrameId box = FrameGetChild(list, (int32_t)notice->pref))
                FrameSendMsg(box, CTL_BTN_MSG_SET_CHECKED, (notice->record->flags & PREF_WINDOW_VISIBLE) ? 1 : 0, 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* msg = reinterpret_cast<const FrameLayoutMsg*>(first);
            StackBoxes(list, *state, msg->width, msg->height);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* msg = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (msg->size)
                *msg->size = MeasureBoxes(list, *state);
            return 1;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
