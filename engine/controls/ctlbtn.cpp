/*
 * Runs a push button, check box or radio button from the messages its frame receives. The main
 * procedure allocates a record at create, keeps it in the frame's param slot and frees it at
 * destroy; the helpers read and change that record. Mouse, key and message clicks meet in one
 * routine that updates the check, then notifies, and a notice may destroy the frame, so callers
 * test that it is still valid before they go on. A coded label is sent off for decoding and comes
 * back in a later message, where the hotkey is registered and the layout redone. Box metrics and
 * label drawing are messages the button sends to itself.
 */
#include "engine/controls/ctlbtn.h"

#include <algorithm>
#include <string>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/unicode.h"
#include "engine/controls/ctlapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frtimer.h"

namespace {

constexpr uint32_t FLASH_TIMER = 0;
constexpr uint32_t HOTKEY_FLAGS_ALT = 3;

// One record belongs to one button frame, from create to destroy. Code that has just sent a notice
// must not touch it before testing that the frame is still valid.
struct BtnRecord {
    uint32_t state = 0;
    // The coded label with its terminator and the decoded one behind it, or
    // a plain label alone.
    std::u16string label;
    // Index in label where the shown text begins: 0 for a plain label, one past the terminator for
    // a decoded one. A coded part of 5 units gives 6.
    int32_t labelStart = 0;  // -1 while a coded label is not decoded
    // Tells whether label begins with a coded source that can be decoded again. Decoded text that
    // arrives while this is false is dropped.
    bool coded = false;
    bool hasLabel = false;
    // A duplicate owned by the record, closed when another list replaces it and at destroy.
    HFrameImageList imageList = nullptr;
    uint32_t imageIndex = 0;
    // Seconds between two flips of the flash phase. At 0 a timer message still under way is
    // ignored.
    float flashPeriod = 0;
    uint32_t hotkey = 0;  // the registered hotkey, 0 when none
};

// Null means there is no text to draw, measure or search for a hotkey. The pointer leads into the
// label's own buffer, so it must not be kept across a change of the label.
const char16_t* Displayable(const BtnRecord* rec) {
    if (!rec->hasLabel || rec->labelStart < 0)
        return nullptr;
    return rec->label.c_str() + rec->labelStart;
}

bool HasBox(FrameId id) {
    return FrameTestStyles(id, CTL_BTN_STYLE_CHECKBOX | CTL_BTN_STYLE_RADIO) &&
           !FrameTestStyles(id, CTL_BTN_STYLE_NO_BOX);
}

struct BoxMetrics {
    float height, width, gap;
};

// The array is filled in the order of BoxMetrics, height before width.
BoxMetrics Metrics(FrameId id) {
    float m[3] = {0, 0, 0};
    FrameSendMsg(id, CTL_BTN_MSG_BOX_METRICS, 0, (uintptr_t)m);
    return {m[0], m[1], m[2]};
}

// Each hotkey is registered twice, so both registrations go here together. Clearing the field
// makes a second call harmless.
void UnregisterHotkey(FrameId id, BtnRecord* rec) {
    if (!rec->hotkey)
        return;
    FrameUnregisterKey(id, rec->hotkey, 0);
    FrameUnregisterKey(id, rec->hotkey, HOTKEY_FLAGS_ALT);
    rec->hotkey = 0;
}

// The letter or digit after the first "_", as its key.
void RegisterHotkey(FrameId id, BtnRecord* rec) {
    // The old key goes first, even when the new label turns out to have none; otherwise the button
    // would still answer to a letter it no longer shows.
    UnregisterHotkey(id, rec);
    const char16_t* label = Displayable(rec);
    if (!label)
        return;
    std::u16string_view text(label);
    size_t at = text.find(u'_');
    // A "_" at the very end has no letter after it. Only the first "_" counts: "Save _as" gives A,
    // while "_-x_y" gives no key, because "-" is neither letter nor digit.
    if (at == std::u16string_view::npos || at + 1 >= text.size())
        return;
    // Upper case makes "_s" and "_S" the same key, 83.
    char16_t c = UnicodeToUpperAscii(text[at + 1]);
    // Key ids are ASCII codes: a letter outside A-Z has no key.
    bool digit = c >= '0' && c <= '9';
    if (!digit && !(UnicodeIsLetter(c) && c >= 'A' && c <= 'Z'))
        return;
    rec->hotkey = c;
    FrameRegisterKey(id, c, 0);
    FrameRegisterKey(id, c, HOTKEY_FLAGS_ALT);
}

// Stores the source with a terminator of its own, so that the decoded text can later be appended
// behind it, and hides the label until then. The record is complete before the tag is requested,
// so an answer during that call would find it ready. A hotkey from the previous label is the
// caller's to remove first.
void SetCoded(FrameId id, BtnRecord* rec, const char16_t* coded) {
    rec->label.assign(coded);
    rec->label.push_back(u'\0');
    rec->labelStart = -1;
    rec->coded = true;
    rec->hasLabel = true;
    FrameTextCreateTag(id, rec->label.c_str(), 0);
}

// The keys the button answers by its styles, and its hotkey.
bool IsOwnKey(FrameId id, const BtnRecord* rec, uint32_t key) {
    if (key == CTL_BTN_KEY_ESCAPE)
        return FrameTestStyles(id, CTL_BTN_STYLE_ESCAPE);
    if (key == CTL_BTN_KEY_ENTER || key == CTL_BTN_KEY_NUMPAD_ENTER || key == CTL_BTN_KEY_SPACE)
        return FrameTestStyles(id, CTL_BTN_STYLE_DEFAULT | CTL_BTN_STYLE_ENTER_SPACE);
    // Without the test for 0, a key of 0 would match a button that has no hotkey.
    return rec->hotkey && key == rec->hotkey;
}

// Registration follows the styles as they are at create, while IsOwnKey reads them again for each
// key.
void RegisterStyleKeys(FrameId id) {
    if (FrameTestStyles(id, CTL_BTN_STYLE_ESCAPE))
        FrameRegisterKey(id, CTL_BTN_KEY_ESCAPE, 1);
    if (FrameTestStyles(id, CTL_BTN_STYLE_DEFAULT)) {
        FrameRegisterKey(id, CTL_BTN_KEY_ENTER, 1);
        FrameRegisterKey(id, CTL_BTN_KEY_NUMPAD_ENTER, 1);
        FrameRegisterKey(id, CTL_BTN_KEY_SPACE, 0);
    }
    if (FrameTestStyles(id, CTL_BTN_STYLE_ENTER_SPACE)) {
        FrameRegisterKey(id, CTL_BTN_KEY_ENTER, 0);
        FrameRegisterKey(id, CTL_BTN_KEY_NUMPAD_ENTER, 0);
        FrameRegisterKey(id, CTL_BTN_KEY_SPACE, 0);
    }
}

bool IsButton(FrameId id) {
    return FrameHasClass(id, CtlBtnProc);
}

void Invalidate(FrameId id) {
    FrameInvalidateContent(id);
    FrameInvalidateLayout(id);
}

// The other radio buttons of the group lose their check: back to the
// group's first button, forward to the next group or a sibling that is not
// a button.
void ClearGroup(FrameId id) {
    FrameId parent = FrameGetParent(id);
    if (!parent)
        return;
    // A button with the group style begins its group, so nothing before it belongs to it and the
    // backward walk is skipped.
    if (!FrameTestStyles(id, CTL_BTN_STYLE_GROUP)) {
        for (FrameId s = FrameGetRelative(parent, FRAME_RELATION_CHILD_PREV, id); s;
             s = FrameGetRelative(parent, FRAME_RELATION_CHILD_PREV, s)) {
            if (!IsButton(s))
                break;
            // The check is cleared before the group style is tested, because the button that
            // begins the group is still a member. With siblings A (group), B, C, D (group), a
            // click on C clears B and A and stops there.
            if (FrameTestStyles(s, CTL_BTN_STYLE_RADIO))
                CtlMsgSend71Value(s, 0);
            if (FrameTestStyles(s, CTL_BTN_STYLE_GROUP))
                break;
        }
    }
    for (FrameId s = FrameGetRelative(parent, FRAME_RELATION_CHILD_NEXT, id); s;
         s = FrameGetRelative(parent, FRAME_RELATION_CHILD_NEXT, s)) {
        // Going forward, a button with the group style already belongs to the next group, so the
        // walk stops before clearing it: from C above, D stays as it is.
        if (!IsButton(s) || FrameTestStyles(s, CTL_BTN_STYLE_GROUP))
            break;
        if (FrameTestStyles(s, CTL_BTN_STYLE_RADIO))
            CtlMsgSend71Value(s, 0);
    }
}

// A disabled button does nothing. The state changes before the notice goes out, so a parent that
// asks during the notice gets the new value. An unchecked check box goes from 0 to 1, sends the
// checked notice and then the clicked one.
void Click(FrameId id, BtnRecord* rec) {
    if (!FrameIsEnabled(id))
        return;
    if (FrameTestStyles(id, CTL_BTN_STYLE_CHECKBOX)) {
        // The old value has to be read before the flip, since it selects the notice.
        bool was = rec->state & CTL_BTN_STATE_CHECKED;
        rec->state ^= CTL_BTN_STATE_CHECKED;
        Invalidate(id);
        FrameNotify(id, was ? CTL_BTN_NOTIFY_UNCHECKED : CTL_BTN_NOTIFY_CHECKED, 0, 0);
        if (!FrameIsValid(id))
            return;
    } else if (FrameTestStyles(id, CTL_BTN_STYLE_RADIO)) {
        // A radio button that is already checked sends no second checked notice, yet its group is
        // still cleared and the clicked notice still follows.
        if (!(rec->state & CTL_BTN_STATE_CHECKED)) {
            rec->state |= CTL_BTN_STATE_CHECKED;
            Invalidate(id);
            FrameNotify(id, CTL_BTN_NOTIFY_CHECKED, 0, 0);
            if (!FrameIsValid(id))
                return;
        }
        // The group is cleared after the checked notice, so during that notice the former choice
        // may still show its check.
        ClearGroup(id);
        if (!FrameIsValid(id))
            return;
    }
    // This comes last, and nothing here touches the record after it. Callers must test the frame
    // themselves.
    FrameNotify(id, CTL_BTN_NOTIFY_CLICKED, 0, 0);
}

// Does nothing when the state is already right, so a run of mouse moves does not invalidate the
// button each time.
void SetPushed(FrameId id, BtnRecord* rec, bool pushed) {
    if (pushed == ((rec->state & CTL_BTN_STATE_PUSHED) != 0))
        return;
    rec->state ^= CTL_BTN_STATE_PUSHED;
    Invalidate(id);
}

// An image list takes precedence over the box. With neither, the rectangle is empty and the label
// begins at 0. The icon is centred in the height: 16 high in a button of 30 gives 7 to 23.
FrameRect IconRect(FrameId id, const BtnRecord* rec, const BoxMetrics& m, float height) {
    Coord2f size = {0, 0};
    if (rec->imageList)
        size = FrameImageListGetDims(rec->imageList);
    else if (HasBox(id))
        size = {m.width, m.height};
    else
        return {0, 0, 0, 0};
    return {0, (height - size.y) / 2, size.x, (height + size.y) / 2};
}

void Build(FrameId id, BtnRecord* rec, const FramePaintMsg* paint) {
    BoxMetrics m = Metrics(id);
    bool box = HasBox(id);
    FrameRect icon = IconRect(id, rec, m, paint->height);
    // Bit 0x10 is the icon or box layer and 0x40 the label layer. The message handlers invalidate
    // with the same bits, so a change here must be made there too.
    if (paint->layers & 0x10) {
        if (rec->imageList)
            FrameAddContentImage(id, &icon, rec->imageList, rec->imageIndex, 4, nullptr);
        else if (box)
            FrameSendMsgRect(id, 1, 0, &icon, 4, nullptr);
    }
    const char16_t* label = Displayable(rec);
    if ((paint->layers & 0x40) && label) {
        // The gap is added only beside a box. A box 16 wide with a gap of 4 puts the label at 20;
        // a plain image has its label directly at its right edge.
        FrameRect r = {icon.x1 + (box ? m.gap : 0), 0, paint->width, paint->height};
        FrameSendTextMsg(id, CTL_BTN_MSG_DRAW_LABEL, label, 0xFFFFFFFF, &r, box ? 4 : 5, 2,
                         (rec->state & CTL_BTN_STATE_FLASH) ? 1 : 0, nullptr, nullptr);
    }
}

// The button's own answer to the label message from Build. Drawing nothing in one of the two
// phases is what makes the label blink.
void DrawLabel(FrameId id, const FrameTextMsg* msg) {
    if (msg->values[2])
        return;  // the flash phase
    // Disabled is tested first, so a disabled button stays grey under the mouse.
    uint32_t color = !FrameIsEnabled(id) ? 0xff808080 : FrameIsMouseOver(id) ? 0xFFFFFFFF : 0xffdcdcdc;
    FrameRect r = {msg->rect[0], msg->rect[1], msg->rect[2], msg->rect[3]};
    FrameDrawText(id, msg->text, msg->length, &r, msg->values[0], FRAME_TEXT_STYLE_DEFAULT, msg->values[1], color,
                  nullptr, nullptr, FRAME_CONTENT_TEXT_LAYER);
}

Coord2f Measure(FrameId id, const BtnRecord* rec, const FrameMeasureMsg* msg) {
    BoxMetrics m = Metrics(id);
    bool box = HasBox(id);
    float offset = box ? m.width + m.gap : 0;
    Coord2f size;
    if (const char16_t* label = Displayable(rec)) {
        FrameRect r = {offset, 0, msg->width, msg->height};
        FrameMeasureText(&size, id, label, 0xFFFFFFFF, &r, box ? 0 : FRAME_TEXT_SINGLE_LINE,
                         FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    } else if (rec->imageList) {
        size = FrameImageListGetDims(rec->imageList);
    } else {
        // With no text and no image the button is a square of one text height. A coded label still
        // waiting for its text is measured this way too, which is why its arrival asks for a new
        // layout.
        float h = FrameGetTextHeight(id);
        size = {h, h};
    }
    static const float kFactor[] = {1, 3, 4.5f, 6};
    // The two width bits give an index from 0 to 3, which relies on FrameTestStyles returning the
    // matching bits themselves. WIDTH_3 shifts to 1, factor 3, so a text 20 high is at least 60
    // wide; WIDTH_6 sets both bits, index 3, and gives 120. The box is added afterwards and does
    // not count towards this minimum.
    size.x = std::max(size.x, size.y * kFactor[FrameTestStyles(id, CTL_BTN_STYLE_WIDTH_6) >> 20]);
    if (box) {
        size.x += m.width + m.gap;
        size.y = std::max(size.y, m.height);
    }
    return size;
}

}  // namespace

// The class query and create are handled before the record is needed. Most cases then break out to
// FrameDefProc, so the base still hears the message; a return of 0 after a click means the frame
// is gone and hdr->param must be left alone.
int32_t CtlBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    auto* rec = static_cast<BtnRecord*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        rec = new BtnRecord;
        *hdr->param = rec;
        // first points to a pointer to the parameters, and either may be null. The button then
        // starts without a label.
        const auto* param = first ? *reinterpret_cast<const CtlBtnCreateParam* const*>(first) : nullptr;
        if (param && param->codedLabel)
            SetCoded(id, rec, param->codedLabel);
        // Needed for a coded label to be decoded again when the language changes.
        FrameRegisterMsg(id, FRAME_MSG_LANGUAGE);
        RegisterStyleKeys(id);
        return FrameDefProc(hdr, first, second);
    }
    // Also covers messages that arrive after destroy, when the slot has been set to null.
    if (!rec)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const auto* msg = reinterpret_cast<const FrameContentMsg*>(first);
            if (msg->kind != 0)
                break;
            // Dark enough under the white label: checked a deep blue,
            // hovered a lighter grey.
            uint32_t color = (CtlMsgGet72(id) || CtlMsgGet73(id)) ? CTL_BTN_FACE_CHECKED
                             : FrameIsMouseOver(id)                ? CTL_BTN_FACE_HOVER
                                                                   : CTL_BTN_FACE;
            // One pixel is left free on each side: 0 to 100 becomes 1 to 99.
            FrameRect r = {msg->rect.x0 + 1, msg->rect.y0 + 1, msg->rect.x1 - 1, msg->rect.y1 - 1};
            FrameAddContentSolid(id, &r, color, 0, msg->layer, msg->model);
            return 0;
        }
        case FRAME_MSG_PAINT: Build(id, rec, reinterpret_cast<const FramePaintMsg*>(first)); break;
        case FRAME_MSG_DESTROY:
            // The list is closed while the record still holds its handle; the base gets the
            // destroy message afterwards.
            HandleCloseSafe(rec->imageList);
            delete rec;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_FOCUS:
        case FRAME_MSG_HOVER:
        case FRAME_MSG_SHOW: FrameInvalidateContent(id); break;
        case CTL_BTN_MSG_ACTIVATE: {
            const auto* in = reinterpret_cast<const uint32_t*>(first);
            if (in && in[1] == 1) {
                Click(id, rec);
                // If the click destroyed the frame, the answer word is left unwritten and the base
                // is not called.
                if (!FrameIsValid(id))
                    return 0;
                if (second)
                    *reinterpret_cast<uint32_t*>(second) = 1;
            }
            break;
        }
        case FRAME_MSG_KEY_DOWN: {
            // A focused button hears every key; only its own click it.
            if (IsOwnKey(id, rec, reinterpret_cast<const FrameKeyMsg*>(first)->key)) {
                Click(id, rec);
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            // Ignores other mouse buttons, a disabled button and a second press while the first is
            // still held.
            if (mouse->button != 0 || !FrameIsEnabled(id) || (rec->state & CTL_BTN_STATE_PUSHED))
                break;
            SetPushed(id, rec, true);
            // With this style the click happens on the press, while the button is still pushed;
            // the release then only lifts it.
            if (FrameTestStyles(id, CTL_BTN_STYLE_CLICK_ON_PRESS)) {
                Click(id, rec);
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            // While the mouse button is held, the pushed state follows the pointer: leaving lifts
            // the button and coming back pushes it again.
            if (mouse->buttonState & 1)
                SetPushed(id, rec, mouse->over && FrameIsEnabled(id));
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            // A release counts only if the button is still pushed, so dragging off it before
            // letting go cancels the click.
            if (mouse->button != 0 || !(rec->state & CTL_BTN_STATE_PUSHED))
                break;
            // Must come before Click, which may free the record.
            SetPushed(id, rec, false);
            if (mouse->over && !FrameTestStyles(id, CTL_BTN_STYLE_CLICK_ON_PRESS)) {
                Click(id, rec);
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            *m->size = Measure(id, rec, m);
            break;
        }
        case 53:
            // 0x50 is the icon layer and the label layer together.
            FrameInvalidateContentLayers(id, 0x50);
            FrameUpdateLayout(id);
            break;
        case FRAME_MSG_TEXT_TAG: {
            const auto* msg = reinterpret_cast<const FrameTextTagMsg*>(first);
            if (!rec->coded || !msg->text)
                break;
            // A later answer replaces an earlier one.
            rec->label.resize(rec->label.find(u'\0') + 1);
            // The string has just been cut back to the coded part and its terminator. With "ab"
            // coded that leaves 3 units, so the decoded text begins at 3 and runs to the end.
            rec->labelStart = (int32_t)rec->label.size();
            rec->label.append(msg->text);
            FrameInvalidateContentLayers(id, 0x40);
            FrameUpdateLayout(id);
            // Has to follow the append, since the hotkey letter is read from the decoded text.
            RegisterHotkey(id, rec);
            break;
        }
        case FRAME_MSG_TIMER: {
            if (reinterpret_cast<const FrameTimerMsg*>(first)->key != FLASH_TIMER || rec->flashPeriod <= 0)
                break;
            rec->state ^= CTL_BTN_STATE_FLASH;
            // The timer is set again at each flip. A period of 0.5 hides the label for half a
            // second in every second.
            FrameSetTimer(id, FLASH_TIMER, rec->flashPeriod);
            FrameInvalidateContentLayers(id, 0x40);
            break;
        }
        case FRAME_MSG_LANGUAGE:
            if (rec->coded) {
                // The same label may have another letter in the new language, so the key goes now
                // and is registered again when the text arrives.
                UnregisterHotkey(id, rec);
                rec->label.resize(rec->label.find(u'\0'));
                // The copy keeps the source apart from the buffer that SetCoded overwrites.
                SetCoded(id, rec, std::u16string(rec->label).c_str());
            }
            break;
        case CTL_BTN_MSG_CLICK:
            // A click by message is ignored while the mouse holds the button pushed.
            if (!(rec->state & CTL_BTN_STATE_PUSHED)) {
                Click(id, rec);
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        // Unlike Click, this sends no notice and leaves the rest of a radio group alone.
        // ClearGroup can therefore use it without the parent hearing of each cleared button. Any
        // nonzero value counts as checked.
        case CTL_BTN_MSG_SET_CHECKED: {
            uint32_t checked = first ? CTL_BTN_STATE_CHECKED : 0;
            if ((rec->state & CTL_BTN_STATE_CHECKED) != checked) {
                rec->state ^= CTL_BTN_STATE_CHECKED;
                Invalidate(id);
            }
            break;
        }
        case CTL_BTN_MSG_GET_CHECKED: {
            auto* out = reinterpret_cast<uintptr_t*>(second);
            ASSERTMSG(out, "checked");
            *out = (rec->state & CTL_BTN_STATE_CHECKED) ? 1 : 0;
            break;
        }
        case CTL_BTN_MSG_GET_PUSHED: {
            auto* out = reinterpret_cast<uintptr_t*>(second);
            ASSERTMSG(out, "pushed");
            *out = (rec->state & CTL_BTN_STATE_PUSHED) ? 1 : 0;
            break;
        }
        case CTL_BTN_MSG_SET_IMAGE:
            rec->imageIndex = (uint32_t)first;
            // A redraw is enough, because the size comes from the list and not from the index.
            FrameInvalidateContentLayers(id, 0x10);
            break;
        case CTL_BTN_MSG_SET_IMAGE_LIST: {
            auto list = reinterpret_cast<HFrameImageList>(first);
            HandleCloseSafe(rec->imageList);
            // The button keeps its own duplicate, so the caller's handle remains the caller's to
            // close. Null removes the icon.
            rec->imageList = list ? static_cast<HFrameImageList>(HandleDuplicate(list)) : nullptr;
            FrameInvalidateContentLayers(id, 0x10);
            FrameUpdateLayout(id);
            break;
        }
        case CTL_BTN_MSG_SET_CODED: {
            const auto* coded = reinterpret_cast<const char16_t*>(first);
            ASSERTMSG(coded, "codedText");
            UnregisterHotkey(id, rec);
            // No redraw is asked for here; that happens when the decoded text arrives.
            SetCoded(id, rec, coded);
            break;
        }
        case CTL_BTN_MSG_FLASH: {
            const auto* seconds = reinterpret_cast<const float*>(first);
            // Null, zero, a negative number and a NaN all become 0, which stops the flashing.
            rec->flashPeriod = seconds && *seconds > 0 ? *seconds : 0;
            if (rec->flashPeriod > 0) {
                FrameSetTimer(id, FLASH_TIMER, rec->flashPeriod);
            } else {
                FrameKillTimer(id, FLASH_TIMER);
                rec->state &= ~CTL_BTN_STATE_FLASH;  // a stopped flash leaves the label shown
            }
            FrameInvalidateContentLayers(id, 0x40);
            break;
        }
        case CTL_BTN_MSG_SET_TEXT: {
            const auto* text = reinterpret_cast<const char16_t*>(first);
            ASSERTMSG(text, "text");
            UnregisterHotkey(id, rec);
            // The coded source is overwritten, so a later language change leaves this text as it
            // is.
            rec->label.assign(text);
            rec->labelStart = 0;
            rec->coded = false;
            rec->hasLabel = true;
            FrameInvalidateContentLayers(id, 0x40);
            FrameUpdateLayout(id);
            RegisterHotkey(id, rec);
            break;
        }
        case CTL_BTN_MSG_DRAW_LABEL: DrawLabel(id, reinterpret_cast<const FrameTextMsg*>(first)); break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// The handler copies the string into the record, so the button does not hold on to the caller's
// buffer. Any label already shown is hidden until the new one is decoded.
void CtlBtnSetCodedText(FrameId frameId, const char16_t* codedText) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, CTL_BTN_MSG_SET_CODED, (uintptr_t)codedText, 0);
}

// Takes effect at once, with no decoding step, and replaces a coded label for good. "_Open" also
// registers O as the hotkey.
void CtlBtnSetText(FrameId frameId, const char16_t* text) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(text, "text");
    FrameSendMsg(frameId, CTL_BTN_MSG_SET_TEXT, (uintptr_t)text, 0);
}
