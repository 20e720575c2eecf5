// The options window's key page: the actions, the keys bound to the chosen
// one, and a field that captures the next key pressed. Every change is
// stored at once and reaches the frames' key remapping with it.
#include <algorithm>
#include <cstring>

#include "base/rtl/rtlassert.h"
#include "const/constkey.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctllayout.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/textapi.h"
#include "pref/prapi.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/uioptions.h"

namespace uioptkeys {

constexpr uint32_t LABEL_STYLES = 0x300;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
// These codes share one number space with the UI_OPTKEYS_CHILD_ codes, because Child() finds a
// frame by code alone. A new label needs a number that neither set uses.
constexpr int32_t HEADING = 0, LABEL_ACTIONS = 1, DESCRIPTION = 3, LABEL_BOUND = 4, LABEL_CAPTURE = 6,
                  BINDING_TEXT = 7;
constexpr uint32_t TEXT_HEADING = 38703, TEXT_ACTIONS = 167, TEXT_BOUND = 169, TEXT_CAPTURE = 168,
                   TEXT_BOUND_TO = 164, TEXT_UNBOUND = 165, TEXT_EMPTY = 1;
constexpr uint32_t ROW_FLAGS = 48;
constexpr float COLUMN_MIN = 162.0f, BUTTON_WIDTH = 130.0f;

// Build makes a button from each row of the table. A new row also needs a case in OnNotify's
// second switch and a place in Lay.
struct ButtonRow {
    int32_t child;
    const char16_t* name;
    uint32_t textId, styles;
};
const ButtonRow BUTTONS[] = {
    {UI_OPTKEYS_CHILD_ASSIGN, u"BtnAssign", 20, 0x224102},
    {UI_OPTKEYS_CHILD_REMOVE, u"BtnRemove", 21, 0x220102},
    {UI_OPTKEYS_CHILD_DEFAULTS, u"BtnDefaults", 41930, 0x220100},
    {UI_OPTKEYS_CHILD_UNDO, u"BtnUndo", 41982, 0x220100},
};

// One key page at a time: the table being edited, as it was at opening,
// and the key in the capture field.
int32_t s_instance;
// Indexed by key. An entry holds the action bound to that key, or the key's own number when it is
// unbound: s_keys[40] == 40 means key 40 does nothing. A key thus has one action at most, while an
// action may have several keys.
uint32_t s_keys[KEYS];
// Copied after Build has cleaned the table, so undo goes back to the page's opening and not by one
// step.
uint32_t s_undo[KEYS];
// -1 stands for no key. Test the range before using it as an index.
int32_t s_currKey = -1;

// Works because Build inserts the actions in code order without gaps: row 0 is CONST_KEY_FIRST,
// row 5 is CONST_KEY_FIRST + 5. Sorting or filtering that list would break it. The caller checks
// the range.
uint32_t ActionOfRow(uint32_t row) {
    return CONST_KEY_FIRST + row;
}

// Build loads the table and makes the controls; after that the page is driven by OnNotify, which
// edits s_keys and ends in Store. The instance holds just the layout and the chosen action. The
// tables are statics, so two pages open together would edit the same one.
class KeyPage : public UiControlInstance {
public:
    Ui::CLayout layout;
    uint32_t action = CONST_KEY_FIRST;

    void Build();
    void Lay();
    void OnNotify(const FrameNotifyRec* n);

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void FillBound();
    void AddBoundRow(uint32_t key);
    void Update(int32_t key, bool refresh);
    void Store();
};

FrameId MakeText(FrameId page, int32_t code, const char16_t* name, uint32_t textId, bool colored) {
    CtlTextCreateParam param = {TextMakeCoded(textId)};
    const FrameId text = FrameCreate(page, LABEL_STYLES, code, CtlTextProc, &param, name);
    // The message takes the address of the color, not its value, so the constant has to be an
    // object in memory.
    if (colored)
        FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&LABEL_COLOR, 0);
    return text;
}

// The user value travels with the row. For bound keys it is the key number, which the remove
// button reads back to find the entry to clear.
void AddRow(FrameId list, const char16_t* coded, uint32_t user) {
    CtlListItem item = {};
    item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_USER | CtlListItem::FIELD_STYLE;
    item.style = ROW_FLAGS;
    item.userValue = user;
    item.text = const_cast<char16_t*>(coded);
    FrameSendMsg(list, CTL_LIST_MSG_INSERT, (uintptr_t)&item, 0);
}

// The order matters: the table is loaded and cleaned, then copied for undo, then the controls are
// made, and last they are filled and measured.
void KeyPage::Build() {
    // The static outlives the page, so a key captured in an earlier page would otherwise still
    // count as chosen.
    s_currKey = -1;
    if (const uint32_t* stored = PrefGetKeys())
        memcpy(s_keys, stored, sizeof(s_keys));
    else
        memcpy(s_keys, ConstKeyGetDefaultBindings(), sizeof(s_keys));
    // Stored tables come from files and servers: an entry that names no
    // action leaves its key unbound.
    for (uint32_t k = 0; k < KEYS; ++k) {
        // Two kinds of entry pass: the key's own number, and an action from CONST_KEY_FIRST up to
        // but not including CONST_KEY_TERM. Later code hands entries to ConstKeyGetCommandText
        // without testing them again.
        if (s_keys[k] != k && (s_keys[k] < CONST_KEY_FIRST || s_keys[k] >= CONST_KEY_TERM))
            s_keys[k] = k;
    }
    memcpy(s_undo, s_keys, sizeof(s_keys));

    const FrameId page = m_frameId;
    MakeText(page, HEADING, u"TxtHeader", TEXT_HEADING, false);
    MakeText(page, LABEL_ACTIONS, u"TxtActions", TEXT_ACTIONS, true);
    CtlListCreate oneColumn = {1, nullptr, nullptr};
    const FrameId actions =
        FrameCreate(page, 0, UI_OPTKEYS_CHILD_ACTIONS, UiCtlListProc, &oneColumn, u"ListActions");
    // ActionOfRow depends on this order. OnNotify works from the row number and does not read the
    // user value given here.
    for (uint32_t a = CONST_KEY_FIRST; a < CONST_KEY_TERM; ++a)
        AddRow(actions, ConstKeyGetCommandText(a), a);
    MakeText(page, DESCRIPTION, u"TxtDescription", TEXT_EMPTY, false);
    MakeText(page, LABEL_BOUND, u"TxtBound", TEXT_BOUND, true);
    FrameCreate(page, 0, UI_OPTKEYS_CHILD_BOUND, UiCtlListProc, &oneColumn, u"ListBound");
    MakeText(page, LABEL_CAPTURE, u"TxtCapture", TEXT_CAPTURE, true);
    MakeText(page, BINDING_TEXT, u"TxtBinding", TEXT_EMPTY, true);
    FrameCreate(page, 0, UI_OPTKEYS_CHILD_CAPTURE, UiKeyEditProc, nullptr, u"EditKey");
    for (const ButtonRow& b : BUTTONS) {
        CtlBtnCreateParam label = {TextMakeCoded(b.textId)};
        FrameCreate(page, b.styles, b.child, UiCtlBtnProc, &label, b.name);
    }
    // Nothing differs from s_undo yet.
    FrameEnable(Child(UI_OPTKEYS_CHILD_UNDO), 0);
    // The lines below set the action, its description and its keys directly, so the first view
    // does not depend on the list reporting this selection.
    FrameSendMsg(actions, CTL_LIST_MSG_SELECT, 0, 0);
    action = CONST_KEY_FIRST;
    CtlTextSetCodedText(Child(DESCRIPTION), ConstKeyGetCommandText(action));
    FillBound();
    // No refresh is needed: the undo button was set above and the defaults button is set next.
    Update(-1, false);
    FrameEnable(Child(UI_OPTKEYS_CHILD_DEFAULTS),
                memcmp(s_keys, ConstKeyGetDefaultBindings(), sizeof(s_keys)) ? 1 : 0);
    Lay();
}

void KeyPage::AddBoundRow(uint32_t key) {
    AddRow(Child(UI_OPTKEYS_CHILD_BOUND), ConstKeyGetText(key), key);
}

// Rebuilds the list from s_keys by scanning the whole table, so the keys are added in rising
// order. Clearing takes the selected row away, hence the remove button goes off first. An action
// without keys leaves the list empty.
void KeyPage::FillBound() {
    FrameEnable(Child(UI_OPTKEYS_CHILD_REMOVE), 0);
    FrameSendMsg(Child(UI_OPTKEYS_CHILD_BOUND), CTL_LIST_MSG_CLEAR, 0, 0);
    for (uint32_t k = 0; k < KEYS; ++k) {
        if (s_keys[k] == action)
            AddBoundRow(k);
    }
}

// Makes key the captured one and brings the assign button and the binding text in line with it.
// Pass refresh when s_keys has changed: the two table comparisons matter only then.
void KeyPage::Update(int32_t key, bool refresh) {
    s_currKey = key;
    if (refresh) {
        FrameEnable(Child(UI_OPTKEYS_CHILD_DEFAULTS),
                    memcmp(s_keys, ConstKeyGetDefaultBindings(), sizeof(s_keys)) ? 1 : 0);
        FrameEnable(Child(UI_OPTKEYS_CHILD_UNDO), memcmp(s_keys, s_undo, sizeof(s_keys)) ? 1 : 0);
    }
    const bool valid = key >= 0 && key < (int32_t)KEYS;
    // The range test must stay first, since it guards the index. A key that already has the chosen
    // action is refused, which keeps it from getting a second row in the bound list.
    FrameEnable(Child(UI_OPTKEYS_CHILD_ASSIGN),
                valid && key != UI_KEY_UNBINDABLE && s_keys[key] != action ? 1 : 0);
    const FrameId text = Child(BINDING_TEXT);
    if (!valid) {
        CtlTextSetCodedText(text, TextMakeCoded(TEXT_EMPTY));
    } else if (s_keys[key] == (uint32_t)key) {
        CtlTextSetCodedText(text, TextMakeCoded(TEXT_UNBOUND));
    } else {
        CtlTextSetCodedText(text,
                            TextMakeCodedV(TEXT_BOUND_TO, TEXT_PARAM_CODED1, ConstKeyGetCommandText(s_keys[key]),
                                           TEXT_PARAM_END));
    }
}

// Runs after s_keys has been edited. It passes s_currKey back to Update because the edit may have
// changed what the captured key is bound to, then hands over the whole table rather than the one
// entry.
void KeyPage::Store() {
    Update(s_currKey, true);
    PrefSetKeys(KEYS, s_keys);
}

// The first switch deals with the lists and the capture field and returns. Buttons go on to the
// second switch, where a case that changed the table breaks out to Store and one that changed
// nothing returns.
void KeyPage::OnNotify(const FrameNotifyRec* n) {
    switch (n->controlId) {
        case UI_OPTKEYS_CHILD_ACTIONS: {
            if (n->notifyId != CTL_LIST_NOTIFY_SELECTION)
                return;
            const uint32_t row = n->notifyData;
            // The row is unsigned, so a negative index fails this test as well: -1 arrives as
            // 0xFFFFFFFF. Without the test, action could leave its valid range.
            if (row >= CONST_KEY_TERM - CONST_KEY_FIRST)
                return;
            action = ActionOfRow(row);
            CtlTextSetCodedText(Child(DESCRIPTION), ConstKeyGetCommandText(action));
            FillBound();
            // The captured key stays, but the assign button depends on the action too: a key bound
            // to the old action can be assigned to the new one.
            Update(s_currKey, false);
            return;
        }
        case UI_OPTKEYS_CHILD_BOUND:
            if (n->notifyId == CTL_LIST_NOTIFY_SELECTION)
                FrameEnable(Child(UI_OPTKEYS_CHILD_REMOVE), (int32_t)n->notifyData != CTL_LIST_INDEX_NULL ? 1 : 0);
            return;
        case UI_OPTKEYS_CHILD_CAPTURE:
            // A cleared field reports (uint32_t)-1, which the cast turns back into -1, no key.
            if (n->notifyId == UI_KEY_EDIT_NOTIFY_CAPTURED)
                Update((int32_t)n->notifyData, false);
            return;
        default: break;
    }
    if (n->notifyId != CTL_BTN_NOTIFY_CLICKED)
        return;
    switch (n->controlId) {
        case UI_OPTKEYS_CHILD_ASSIGN: {
            // The button is disabled without a key; a click that comes
            // anyway binds nothing.
            if (s_currKey < 0 || s_currKey >= (int32_t)KEYS || s_currKey == (int32_t)UI_KEY_UNBINDABLE)
                return;
            // This also takes the key from the action that had it before. That action's list is
            // not on show, so no row has to go.
            s_keys[s_currKey] = action;
            AddBoundRow((uint32_t)s_currKey);
            // Clearing by message sends no notification back, so s_currKey is reset by hand below.
            FrameSendMsg(Child(UI_OPTKEYS_CHILD_CAPTURE), UI_KEY_EDIT_MSG_CLEAR, 0, 0);
            s_currKey = -1;
            break;
        }
        case UI_OPTKEYS_CHILD_REMOVE: {
            const FrameId list = Child(UI_OPTKEYS_CHILD_BOUND);
            // Preset to no selection, so a list that writes nothing here is read as having none.
            uintptr_t row = (uintptr_t)CTL_LIST_INDEX_NULL;
            FrameSendMsg(list, CTL_LIST_MSG_GET_SELECTION, 0, (uintptr_t)&row);
            if ((int32_t)row == CTL_LIST_INDEX_NULL)
                return;
            CtlListItem item = {};
            // The mask asks for the user value alone, and index says of which row.
            item.fieldMask = CtlListItem::FIELD_USER;
            item.index = (int32_t)row;
            FrameSendMsg(list, CTL_LIST_MSG_GET, (uintptr_t)&item, 0);
            if (item.userValue >= KEYS)
                return;
            // The key's own number marks it as unbound.
            s_keys[item.userValue] = item.userValue;
            FrameSendMsg(list, CTL_LIST_MSG_REMOVE, row, 0);
            // The selected row is gone, so there is nothing to remove until another is selected.
            FrameEnable(Child(UI_OPTKEYS_CHILD_REMOVE), 0);
            break;
        }
        case UI_OPTKEYS_CHILD_DEFAULTS:
            memcpy(s_keys, ConstKeyGetDefaultBindings(), sizeof(s_keys));
            // The whole table was replaced, so the chosen action may have gained or lost several
            // keys.
            FillBound();
            break;
        case UI_OPTKEYS_CHILD_UNDO:
            memcpy(s_keys, s_undo, sizeof(s_keys));
            FillBound();
            break;
        default: return;
    }
    Store();
}

// Builds the tree of rows and columns: the heading on top, below it the actions on the left and
// the keys on the right. Each Begin call needs its End, four of each here. The children must exist
// already, as they are measured.
void KeyPage::Lay() {
    const FrameId page = m_frameId;
    // The right column takes the widest of the three texts but at least COLUMN_MIN: a widest text
    // of 190 gives 190, one of 140 gives 162. Build calls this while the binding text is empty, so
    // later bindings do not widen it.
    float column = COLUMN_MIN;
    for (int32_t code : {LABEL_BOUND, LABEL_CAPTURE, BINDING_TEXT}) {
        Coord2f size = {};
        column = std::max(column, FrameGetNaturalSize(&size, Child(code))->x);
    }
    const float line = FrameGetTextHeight(page);
    layout.Clear();
    layout.SetFrame(page);
    layout.BeginColumn(3, 3, true);
    layout.AddFrame(HEADING, 0, 0, true);
    layout.AddSpace(line, 0, 0);
    layout.BeginRow(3, 3, true);
    layout.BeginColumn(3, 3, true);
    layout.AddFrame(LABEL_ACTIONS, 0, 0, true);
    // A fixed height keeps the list below in place when the description changes. With a text
    // height of 16 it is 72.
    layout.AddFrame(DESCRIPTION, 3, 0, true)->SetDims({0.0f, line * 4.5f}, Ui::CLayout::DIMS_FIXED);
    layout.AddFrame(UI_OPTKEYS_CHILD_ACTIONS, 3, 3, true);
    layout.End();
    layout.BeginColumn(2, 3, true)->SetDims({column, 0.0f}, Ui::CLayout::DIMS_FIXED);
    layout.AddFrame(LABEL_BOUND, 0, 0, true);
    layout.AddFrame(UI_OPTKEYS_CHILD_BOUND, 3, 3, true);
    layout.AddFrame(LABEL_CAPTURE, 0, 0, true);
    layout.AddFrame(UI_OPTKEYS_CHILD_CAPTURE, 3, 0, true);
    layout.AddFrame(BINDING_TEXT, 3, 0, true)->SetDims({0.0f, line * 2.5f}, Ui::CLayout::DIMS_FIXED);
    layout.AddFrame(UI_OPTKEYS_CHILD_ASSIGN, 3, 0, true);
    layout.AddFrame(UI_OPTKEYS_CHILD_REMOVE, 3, 0, true);
    layout.AddSpace(line / 2.0f, 0, 0);
    for (int32_t code : {UI_OPTKEYS_CHILD_DEFAULTS, UI_OPTKEYS_CHILD_UNDO})
        layout.AddFrame(code, 0, 0, true)->SetDims({BUTTON_WIDTH, 0.0f}, Ui::CLayout::DIMS_FIXED);
    layout.End();
    layout.End();
    layout.End();
    FrameInvalidateLayout(page);
}

// The slot holds a UiControlInstance pointer, so the cast goes back through that type before it
// goes down to KeyPage. Null before creation and after destruction.
KeyPage* Self(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<KeyPage*>(static_cast<UiControlInstance*>(*hdr->param)) : nullptr;
}

int32_t PageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->frameId && hdr->param) {
        ASSERTMSG(!s_instance++, "!s_instance++");
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        auto* self = new KeyPage;
        // The frame id and the slot are both set before Build: Build creates children under
        // m_frameId, and a notification sent meanwhile finds its page through the slot.
        self->m_frameId = hdr->frameId;
        *hdr->param = static_cast<UiControlInstance*>(self);
        self->Build();
        return FrameDefProc(hdr, first, second);
    }
    KeyPage* self = hdr->frameId ? Self(hdr) : nullptr;
    if (!self)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            ASSERTMSG(!--s_instance, "!--s_instance");
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY_PARENT: self->OnNotify(reinterpret_cast<const FrameNotifyRec*>(first)); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* msg = reinterpret_cast<const FrameLayoutMsg*>(first);
            self->layout.Apply({0.0f, 0.0f, msg->width, msg->height});
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// The capture field's own state: whether it shows a key.
struct KeyEdit {
    // The key itself is not kept here; the page holds it in s_currKey. This flag decides whether
    // the clearing and editing keys are captured or do their usual work.
    bool showing = false;
};

// The name is not put into the field here. It goes out as a text tag, and EditProc sets the text
// that FRAME_MSG_TEXT_TAG brings. A second capture simply replaces the first.
void Capture(FrameId id, KeyEdit* edit, uint32_t key) {
    edit->showing = true;
    FrameTextCreateTag(id, ConstKeyGetText(key), key);
    FrameNotify(id, UI_KEY_EDIT_NOTIFY_CAPTURED, key, 0);
}

// Sends no notification. A caller whose page does not know yet must send one, as the key branch of
// EditProc does.
void Clear(FrameId id, KeyEdit* edit) {
    edit->showing = false;
    FrameSendMsg(id, CTL_EDIT_MSG_SET_TEXT, (uintptr_t)u"", 0);
}

// Builds on the edit control, named as the base in the class query. A case that returns 0 keeps
// the message from the base; one that breaks passes it on to FrameDefProc.
int32_t EditProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto* q = reinterpret_cast<FrameClassQuery*>(first);
        *q->baseProc = UiCtlEditProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    auto* edit = static_cast<KeyEdit*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            *hdr->param = new KeyEdit;
            break;
        case FRAME_MSG_DESTROY:
            delete edit;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_CHAR: return 0;  // typing puts nothing in
        case UI_KEY_EDIT_MSG_CLEAR:
            if (edit)
                Clear(id, edit);
            return 0;
        case FRAME_MSG_KEY_DOWN: {
            const auto* msg = reinterpret_cast<const FrameKeyMsg*>(first);
            // A key beyond the table could not be stored in s_keys, so it gets its usual handling.
            if (!edit || !msg || msg->key >= KEYS)
                break;
            const uint32_t key = msg->key;
            if (key == UI_KEY_UNBINDABLE)
                return 0;
            // In an empty field this key is captured like others, so it can still be bound;
            // pressed while a key shows, it clears the field.
            if (key == UI_KEY_EDIT_CLEAR && edit->showing) {
                Clear(id, edit);
                FrameNotify(id, UI_KEY_EDIT_NOTIFY_CAPTURED, (uint32_t)-1, 0);
                return 0;
            }
            // Tab and the editing keys keep their use while a key shows.
            if ((key == 9 || key == 20 || key == 22) && edit->showing)
                break;
            Capture(id, edit, key);
            return 0;
        }
        case FRAME_MSG_FOCUS:
            // Keys 9 and 32 to 43 are claimed just while the field has the focus. The release
            // below must repeat the same keys and flags, or a key would stay claimed.
            if (first) {
                FrameRegisterKey(id, 9, FRAME_KEY_PRIORITY);
                for (uint32_t k = 32; k <= 43; ++k)
                    FrameRegisterKey(id, k, FRAME_KEY_ANY_MODIFIERS);
            } else {
                FrameUnregisterKey(id, 9, FRAME_KEY_PRIORITY);
                for (uint32_t k = 32; k <= 43; ++k)
                    FrameUnregisterKey(id, k, FRAME_KEY_ANY_MODIFIERS);
            }
            break;
        case FRAME_MSG_TEXT_TAG: {
            const auto* msg = reinterpret_cast<const FrameTextTagMsg*>(first);
            if (msg && msg->text)
                FrameSendMsg(id, CTL_EDIT_MSG_SET_TEXT, (uintptr_t)msg->text, 0);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

}  // namespace uioptkeys

int32_t UiOptKeysProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return uioptkeys::PageProc(hdr, first, second);
}

int32_t UiKeyEditProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return uioptkeys::EditProc(hdr, first, second);
}

// Returns the live table, not a copy: its contents change with each edit. It is all zeros until a
// page has been built, and keeps its last contents after the page closes.
const uint32_t* UiOptKeysGetTable() {
    return uioptkeys::s_keys;
}
