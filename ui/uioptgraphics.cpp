// The options window's graphics page: the display mode (resolution, refresh
// rate, multisampling), the interface scale and the quality preset. Display
// changes apply at once; a full-screen change is undone after 15 seconds
// unless the player confirms it, and a change the device cannot take is
// undone at once.
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "base/rtl/log.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctllayout.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/event/evtapi.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtimer.h"
#include "engine/gr/grdev.h"
#include "engine/text/textapi.h"
#include "pref/prapi.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/uioptgraphicsint.h"
#include "ui/uioptions.h"

namespace uioptgr {

constexpr uint32_t LABEL_STYLES = 0x300;
constexpr float GAP = 3.0f, FIRST_COLUMN = 300.0f;
// The page uses one timer, and this is its key. OnNotify arms it with a zero delay and the timer
// message in UiOptGraphicsProcImpl kills it.
constexpr uint32_t RELAYOUT_TIMER = 0;
constexpr uint32_t FRAME_NOTIFY_LAYOUT_CHANGED = 4;
// OnNotify compares a child's code with this. The heading's code, 10, lies above it, so a size
// change of the heading asks for no new layout.
constexpr int32_t LAST_SIZED_CHILD = 7;

// These codes share one number space with the UI_OPTGR_CHILD codes: both kinds are children of the
// page, and Relayout hands both to the layout by code. A new label needs a code that no control
// uses.
constexpr int32_t HEADING = 10, TXT_RESOLUTION = 1, TXT_REFRESH = 2, TXT_MULTISAMPLE = 3, TXT_QUALITY = 4,
                  TXT_LOW = 5, TXT_HIGH = 6, TXT_SCALE = 7;
constexpr uint32_t TEXT_HEADING = 1349, TEXT_WINDOWED[] = {1351, 78864, 100267}, TEXT_SIZE = 1352,
                   TEXT_RATE = 1354, TEXT_RATE_DEFAULT = 1355, TEXT_UNUSABLE = 1356, TEXT_KEEP = 1373,
                   TEXT_YES = 1374, TEXT_NO = 30, TEXT_OK = 23;
constexpr uint32_t ERROR_STYLES = 0x88020, TIMEOUT_STYLES = 0x20;
// ApplyDisplay may return both bits together. AfterApply tests the unusable bit first, so a mode
// that failed is undone without asking the player to keep it.
constexpr uint32_t APPLY_UNUSABLE = 0x1, APPLY_CONFIRM = 0x2;

struct MultisampleRow {
    uint32_t value, caps, textId;
};
// A row's value has to equal its position here: Build fills multisampleIndex by row, while
// SelectCurrent reads it by sample value. A row with caps 0 is offered on every device.
const MultisampleRow MULTISAMPLE[] = {{0, 0, 1360}, {1, 1024, 1361}, {2, 2048, 1362}, {3, 4096, 1363}, {4, 8192, 100268}};
constexpr uint32_t MULTISAMPLES = sizeof(MULTISAMPLE) / sizeof(MULTISAMPLE[0]);

struct ScaleRow {
    uint32_t textId;
    int32_t scale;
};
// The list shows these in this order, and OnNotify takes the selected list index straight as an
// index into this table. Adding a row also means changing the literal 4 in Build and in OnNotify.
const ScaleRow SCALES[] = {{1397, -1}, {1396, 0}, {1398, 1}, {1399, 2}};

struct QualityPreset {
    uint32_t terrain, reflections, shader, filtering, shadows, textureLevel, postProcess;
};
// The index is the slider position. UiOptGraphicsQualityPosition works back from stored settings
// to a position and relies on these numbers: terrain less one gives positions 0 to 2, and
// reflections 3 with shadows 4 marks position 3. Change a row and that function has to follow.
const QualityPreset PRESETS[] = {
    {1, 0, 1, 0, 1, 1, 0},
    {2, 1, 2, 0, 2, 0, 0},
    {3, 2, 3, 0, 3, 0, 1},
    {3, 3, 3, 1, 4, 0, 1},
};

// The code identifies the label among the page's children; coded is the text it displays, while
// name is passed on as the frame's name.
FrameId MakeLabel(FrameId page, int32_t code, const char16_t* name, const char16_t* coded, uint32_t styles) {
    CtlTextCreateParam param = {coded};
    return FrameCreate(page, styles, code, CtlTextProc, &param, name);
}

// One instance belongs to one page frame. The selections in the lists are the working state:
// ApplyDisplay reads them and writes differences to the device and the preferences, AfterApply
// decides from its flags whether to undo, ask or accept, and Undo puts old selections back and
// applies again. The undo point therefore holds list indices, which stay meaningful because
// resolutions and refresh are filled once, in Build.
class GraphicsPage : public UiControlInstance {
public:
    Ui::CLayout layout;
    // True from the first size change until the timer fires, so that several changes in a row cost
    // one Relayout.
    bool relayoutPending = false;
    // Maps a sample value to its index in the list, which skips what the device lacks. Unsupported
    // values map to 0, the first item.
    uint32_t multisampleIndex[MULTISAMPLES] = {};
    // Runs parallel to the resolution list: item i of the list is entry i here.
    std::vector<UiResolution> resolutions;
    // One pool of rates for the whole page; an entry of resolutions owns the stretch of
    // refreshCount values starting at refreshFirst.
    std::vector<uint32_t> refresh;
    // The undo point: the selections last confirmed.
    uint32_t undoResolution = 0, undoRefresh = 0, undoMultisample = 0;
    // A count-down is open and has not been answered.
    bool awaiting = false;

    // Needs m_frameId set beforehand, since the children are created under that frame and later
    // looked up through it.
    void Build();
    void Relayout();
    void SelectCurrent();
    void OnNotify(const FrameNotifyRec* n);

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void FillRefresh(uint32_t entry);
    uint32_t ApplyDisplay();
    void AfterApply(uint32_t flags);
    void StoreUndoPoint();
    void Undo();
};

// Creates the children first, then fills the lists, and then selects what the device uses now. The
// undo point is read from the lists, so it can be stored only after that selection.
void GraphicsPage::Build() {
    const FrameId page = m_frameId;
    MakeLabel(page, HEADING, u"TxtHeader", TextMakeCoded(TEXT_HEADING), LABEL_STYLES);
    const struct {
        int32_t code;
        const char16_t* name;
        uint32_t textId;
        uint32_t styles;
    } labels[] = {{TXT_RESOLUTION, u"TxtResolution", 1350, LABEL_STYLES},
                  {TXT_REFRESH, u"TxtRefresh", 1353, LABEL_STYLES},
                  {TXT_MULTISAMPLE, u"TxtMultiSample", 1364, LABEL_STYLES},
                  {TXT_SCALE, u"TxtScale", 1395, LABEL_STYLES},
                  {TXT_QUALITY, u"TxtQualityLabel", 1357, LABEL_STYLES},
                  {TXT_LOW, u"TxtQualityLow", 1358, LABEL_STYLES},
                  {TXT_HIGH, u"TxtQualityHigh", 1359, LABEL_STYLES | 0x8000}};
    for (const auto& l : labels)
        MakeLabel(page, l.code, l.name, TextMakeCoded(l.textId), l.styles);
    const FrameId resolution = FrameCreate(page, 0, UI_OPTGR_CHILD_RESOLUTION, UiCtlDropListProc, nullptr,
                                           u"DropResolution");
    FrameCreate(page, 0, UI_OPTGR_CHILD_REFRESH, UiCtlDropListProc, nullptr, u"DropRefresh");
    const FrameId multisample =
        FrameCreate(page, 0, UI_OPTGR_CHILD_MULTISAMPLE, UiCtlDropListProc, nullptr, u"DropMultiSample");
    const FrameId scale = FrameCreate(page, 0, UI_OPTGR_CHILD_SCALE, UiCtlDropListProc, nullptr, u"DropScale");
    CtlSliderRange range = {0, 3};
    FrameCreate(page, 0, UI_OPTGR_CHILD_QUALITY, UiCtlSliderProc, &range, u"SliderQuality");
    FrameCreate(page, 0, UI_OPTGR_CHILD_ADVANCED, UiOptAdvancedGraphicsProc, nullptr, u"Advanced");

    // Without a device caps is 0, which leaves the multisample list with its first row alone.
    const uint32_t caps = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS) : 0;
    uint32_t added = 0;
    for (uint32_t i = 0; i < MULTISAMPLES; ++i) {
        multisampleIndex[i] = 0;
        // A row needs all of its capability bits. With caps 5120, which is 1024 + 4096, rows 0, 1
        // and 3 are added and multisampleIndex becomes 0, 1, 0, 2, 0.
        if (MULTISAMPLE[i].caps && (caps & MULTISAMPLE[i].caps) != MULTISAMPLE[i].caps)
            continue;
        // The sample value travels as item data, because the list index differs from it once a row
        // is skipped; ApplyDisplay reads it back from there.
        CtlDropListAddItem(multisample, TextMakeCoded(MULTISAMPLE[i].textId), MULTISAMPLE[i].value);
        multisampleIndex[i] = added++;
    }

    for (const ScaleRow& s : SCALES)
        CtlDropListAddItem(scale, TextMakeCoded(s.textId), (uint32_t)s.scale);
    for (uint32_t i = 0; i < 4; ++i) {
        if (SCALES[i].scale == FrameGetUiScale())
            FrameSendMsg(scale, CTL_DROPLIST_MSG_SELECT, i, 0);
    }
    Coord2f screen = {};
    FrameGetScreenSize(&screen);
    // The scale can be changed only if the screen exceeds 800 in width and 600 in height; at
    // exactly 800 x 600 the list is disabled.
    FrameEnable(scale, screen.x > 800.0f && screen.y > 600.0f ? 1 : 0);

    std::vector<UiDisplayMode> modes;
    if (GrDeviceExists()) {
        const uint32_t interfaceId = GrDeviceGetInterface(nullptr);
        UiDisplayMode m = {};
        // Indices run upward from 0 until the device reports no further mode. If there is no
        // device, modes stays empty and the list still gets its windowed entries.
        for (uint32_t i = 0; GrDeviceEnumModes(interfaceId, 0, i, &m.width, &m.height, &m.colorBits, &m.refresh); ++i)
            modes.push_back(m);
    }
    UiOptGraphicsListResolutions(modes.data(), (uint32_t)modes.size(), &resolutions, &refresh);
    for (const UiResolution& e : resolutions) {
        const char16_t* text =
            e.mode == GR_MODE_WINDOWED
                ? TextMakeCoded(TEXT_WINDOWED[std::min<uint32_t>(e.choice, 2)])
                : TextMakeCodedV(TEXT_SIZE, TEXT_PARAM_NUM1, e.width, TEXT_PARAM_NUM1 + 1, e.height, TEXT_PARAM_END);
        // The items carry no data of their own, so they must be added in the order of resolutions:
        // the selected index is what finds the entry again.
        CtlDropListAddItem(resolution, text, 0);
    }
    SelectCurrent();
    StoreUndoPoint();
    Relayout();
}

// Rebuilds the rate list for one resolution entry and selects its first rate, which is the lowest
// since the rates are sorted. An entry out of range leaves the list empty. Callers wanting another
// rate must select it after this call.
void GraphicsPage::FillRefresh(uint32_t entry) {
    const FrameId list = Child(UI_OPTGR_CHILD_REFRESH);
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, 0, 0);
    if (entry >= resolutions.size())
        return;
    const UiResolution& e = resolutions[entry];
    for (uint32_t i = 0; i < e.refreshCount; ++i) {
        // A rate of 0 stands for the default rate and gets its own text. The windowed entries hold
        // that single value.
        const uint32_t rate = refresh[e.refreshFirst + i];
        CtlDropListAddItem(list,
                           rate ? TextMakeCodedV(TEXT_RATE, TEXT_PARAM_NUM1, rate, TEXT_PARAM_END)
                                : TextMakeCoded(TEXT_RATE_DEFAULT),
                           rate);
    }
    FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, 0, 0);
    // A rate can be chosen only in full screen; for a windowed entry the list shows its one item,
    // disabled.
    FrameEnable(list, e.mode == GR_MODE_FULLSCREEN ? 1 : 0);
}

// Brings the lists and the quality slider into line with the device. It runs at build time and
// again when the advanced settings report a change. Without a device it selects nothing and leaves
// the slider alone too.
void GraphicsPage::SelectCurrent() {
    if (!GrDeviceExists() || resolutions.empty())
        return;
    const uint32_t mode = GrDeviceGetMode(nullptr);
    const uint32_t choice = GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS);
    const uint32_t width = GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH);
    const uint32_t height = GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT);
    // If nothing matches, for example a full-screen size the list does not offer, entry 0, the
    // first windowed choice, is shown.
    uint32_t found = 0;
    for (uint32_t i = 0; i < resolutions.size(); ++i) {
        const UiResolution& e = resolutions[i];
        // A stored choice no entry offers is the framed window, as applying
        // counts it.
        const bool match = e.mode == mode && (e.mode == GR_MODE_WINDOWED ? e.choice == (choice <= 2 ? choice : 0)
                                                                          : e.width == width && e.height == height);
        if (match) {
            found = i;
            break;
        }
    }
    FrameSendMsg(Child(UI_OPTGR_CHILD_RESOLUTION), CTL_DROPLIST_MSG_SELECT, found, 0);
    // Has to precede the search for the current rate, because it empties the list and selects item
    // 0. If the current rate is not offered, that item stays selected.
    FillRefresh(found);
    const FrameId rates = Child(UI_OPTGR_CHILD_REFRESH);
    const uint32_t current = GrDeviceGetModeMetric(nullptr, resolutions[found].mode, UI_METRIC_REFRESH);
    for (uint32_t i = 0; i < resolutions[found].refreshCount; ++i) {
        if (refresh[resolutions[found].refreshFirst + i] == current) {
            FrameSendMsg(rates, CTL_DROPLIST_MSG_SELECT, i, 0);
            break;
        }
    }
    const uint32_t samples = mode < GR_MODES ? GrDeviceGetModeMetric(nullptr, mode, UI_METRIC_ANTIALIAS) : 0;
    const FrameId multisample = Child(UI_OPTGR_CHILD_MULTISAMPLE);
    // The bound guards the array: a sample count of 5 or more from the device falls back to the
    // first item.
    FrameSendMsg(multisample, CTL_DROPLIST_MSG_SELECT, samples < MULTISAMPLES ? multisampleIndex[samples] : 0, 0);
    FrameEnable(multisample, UiOptGraphicsMultisampleEnabled() ? 1 : 0);
    CtlSliderSetPosition(Child(UI_OPTGR_CHILD_QUALITY), UiOptGraphicsQualityPosition());
}

void GraphicsPage::StoreUndoPoint() {
    undoResolution = CtlDropListGetSelection(Child(UI_OPTGR_CHILD_RESOLUTION));
    undoRefresh = CtlDropListGetSelection(Child(UI_OPTGR_CHILD_REFRESH));
    undoMultisample = CtlDropListGetSelection(Child(UI_OPTGR_CHILD_MULTISAMPLE));
}

// Writes what differs between the selections and the device, together with the matching
// preferences, and returns APPLY flags. Values that already agree are not written and raise no
// confirmation, so applying an unchanged page asks nothing. Without a device, or with no valid
// resolution selected, it does nothing and returns 0.
uint32_t GraphicsPage::ApplyDisplay() {
    if (!GrDeviceExists())
        return 0;
    const uint32_t entry = CtlDropListGetSelection(Child(UI_OPTGR_CHILD_RESOLUTION));
    if (entry >= resolutions.size())
        return 0;
    const UiResolution& e = resolutions[entry];
    uint32_t flags = 0;
    if (e.mode == GR_MODE_WINDOWED) {
        // The same rule as in SelectCurrent: a choice above 2 counts as 0.
        const uint32_t choice = e.choice <= 2 ? e.choice : 0;
        if (choice != GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS)) {
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, choice);
            PrefSetValue(UI_PREF_VALUE_BORDERLESS, choice);
        }
    } else {
        if (GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH) != e.width ||
            GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT) != e.height) {
            GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, e.width);
            GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, e.height);
            // Changes of size, rate or a switch to full screen ask for confirmation. Windowed
            // choices and multisampling do not set this flag.
            flags |= APPLY_CONFIRM;
        }
        const uint32_t item = CtlDropListGetSelection(Child(UI_OPTGR_CHILD_REFRESH));
        // If no item of this entry is selected, the default rate 0 is used; the check also keeps
        // the index inside the entry's own stretch of the pool.
        const uint32_t rate = item < e.refreshCount ? refresh[e.refreshFirst + item] : 0;
        if (rate != GrDeviceGetModeMetric(nullptr, e.mode, UI_METRIC_REFRESH)) {
            GrDeviceSetModeMetric(nullptr, e.mode, UI_METRIC_REFRESH, rate);
            PrefSetValue(UI_PREF_VALUE_REFRESH, rate);
            flags |= APPLY_CONFIRM;
        }
    }
    // The size and rate of the target mode have been written by now. Leaving full screen raises no
    // confirmation.
    if (GrDeviceGetMode(nullptr) != e.mode) {
        GrDeviceSetMode(nullptr, e.mode);
        PrefSetFlag(UI_PREF_FLAG_WINDOWED, e.mode == GR_MODE_WINDOWED ? 1 : 0);
        if (e.mode == GR_MODE_FULLSCREEN)
            flags |= APPLY_CONFIRM;
    }
    const FrameId multisample = Child(UI_OPTGR_CHILD_MULTISAMPLE);
    const uint32_t item = CtlDropListGetSelection(multisample);
    // With nothing selected in the list there is no item data to read, and multisampling stays as
    // it is.
    if (item != CTL_DROPLIST_INDEX_NULL) {
        const uint32_t samples = CtlDropListGetItemData(multisample, item);
        if (samples != GrDeviceGetModeMetric(nullptr, e.mode, UI_METRIC_ANTIALIAS)) {
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, UI_METRIC_ANTIALIAS, samples);
            // While the dialog-box metric is set for full screen, that mode keeps its own sample
            // setting and the new value goes to the windowed mode alone.
            // UiOptGraphicsMultisampleEnabled disables the list by the same metric.
            if (!GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, UI_OPTGR_METRIC_DIALOG_BOX))
                GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, UI_METRIC_ANTIALIAS, samples);
            PrefSetEnum(UI_PREF_ENUM_MULTISAMPLE, (int32_t)samples);
        }
    }
    // Checked last, so that the verdict covers the size, rate, mode and sampling together.
    if (!GrDeviceValidate(nullptr))
        flags |= APPLY_UNUSABLE;
    return flags;
}

// Takes the flags of ApplyDisplay to one of three ends: undo with an error message, a count-down,
// or acceptance as the new undo point.
void GraphicsPage::AfterApply(uint32_t flags) {
    if (flags & APPLY_UNUSABLE) {
        Undo();
        // The dialog's code must be free before another is created with it, so an error message
        // still open is replaced.
        if (Child(UI_OPTGR_CHILD_ERROR))
            FrameDestroy(Child(UI_OPTGR_CHILD_ERROR));
        DlgMsgCreate create = {TextMakeCoded(TEXT_UNUSABLE)};
        const FrameId dialog =
            FrameCreate(m_frameId, ERROR_STYLES, UI_OPTGR_CHILD_ERROR, UiCtlDlgMsgProc, &create, nullptr);
        FrameSendMsg(dialog, DLG_MSG_MSG_OK_LABEL, (uintptr_t)TextMakeCoded(TEXT_OK), 0);
        return;
    }
    if (flags & APPLY_CONFIRM) {
        // A second change while one waits keeps the first undo point.
        if (Child(UI_OPTGR_CHILD_TIMEOUT))
            return;
        DlgMsgCreate create = {TextMakeCoded(TEXT_KEEP)};
        const FrameId dialog =
            FrameCreate(m_frameId, TIMEOUT_STYLES, UI_OPTGR_CHILD_TIMEOUT, UiDlgTimeoutProc, &create, nullptr);
        // Stays false if the dialog could not be created, so that no answer is waited for.
        awaiting = dialog != 0;
        FrameSendMsg(dialog, DLG_MSG_MSG_NO_LABEL, (uintptr_t)TextMakeCoded(TEXT_NO), 0);
        FrameSendMsg(dialog, DLG_MSG_MSG_YES_LABEL, (uintptr_t)TextMakeCoded(TEXT_YES), 0);
        return;
    }
    // While a count-down is open, even a harmless change such as multisampling is not accepted
    // yet. Yes stores it with the rest, and No takes it back too.
    if (!Child(UI_OPTGR_CHILD_TIMEOUT))
        StoreUndoPoint();
}

// Restores the three selections and applies them like a player's choice. The confirmation flag of
// that apply is dropped, so an undo does not open a count-down of its own.
void GraphicsPage::Undo() {
    FrameSendMsg(Child(UI_OPTGR_CHILD_RESOLUTION), CTL_DROPLIST_MSG_SELECT, undoResolution, 0);
    // Rates are listed per resolution, so the list must be refilled before undoRefresh means the
    // right item.
    FillRefresh(undoResolution);
    FrameSendMsg(Child(UI_OPTGR_CHILD_REFRESH), CTL_DROPLIST_MSG_SELECT, undoRefresh, 0);
    FrameSendMsg(Child(UI_OPTGR_CHILD_MULTISAMPLE), CTL_DROPLIST_MSG_SELECT, undoMultisample, 0);
    // The old mode fails as well, so there is nothing left to fall back on. Calling AfterApply
    // here instead would lead back into Undo.
    if (ApplyDisplay() & APPLY_UNUSABLE) {
        LogMsg(LOG_ERROR, "Graphics options: the device is unusable in the mode it had before; quitting");
        EvtQuit();
    }
}

void GraphicsPage::OnNotify(const FrameNotifyRec* n) {
    const int32_t child = n->controlId;
    if (n->notifyId == FRAME_NOTIFY_LAYOUT_CHANGED && child <= LAST_SIZED_CHILD && child != UI_OPTGR_CHILD_ADVANCED) {
        // The layout is not rebuilt inside the notification but on a zero-delay timer, which
        // gathers the changes of several children into one pass.
        if (!relayoutPending) {
            relayoutPending = true;
            FrameSetTimer(m_frameId, RELAYOUT_TIMER, 0.0f);
        }
        return;
    }
    switch (child) {
        case UI_OPTGR_CHILD_ADVANCED:
            if (n->notifyId == UI_OPTADV_NOTIFY_CHANGED)
                SelectCurrent();
            return;
        case UI_OPTGR_CHILD_RESOLUTION:
            if (n->notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
                return;
            // ApplyDisplay reads the rate from the refresh list, so the list must first hold the
            // new resolution's rates. Picking another size thus applies its lowest rate.
            FillRefresh(CtlDropListGetSelection(Child(UI_OPTGR_CHILD_RESOLUTION)));
            AfterApply(ApplyDisplay());
            return;
        case UI_OPTGR_CHILD_REFRESH:
        case UI_OPTGR_CHILD_MULTISAMPLE:
            if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                AfterApply(ApplyDisplay());
            return;
        case UI_OPTGR_CHILD_SCALE: {
            if (n->notifyId != CTL_DROPLIST_NOTIFY_SELECTION || n->notifyData >= 4)
                return;
            // notifyData is the list index, already checked to be below 4, so it fits the table.
            const int32_t scale = SCALES[n->notifyData].scale;
            FrameSetUiScale(scale);
            PrefSetEnum(UI_PREF_ENUM_UI_SCALE, scale);
            return;
        }
        case UI_OPTGR_CHILD_QUALITY:
            if (n->notifyId != CTLSLIDER_NOTIFY_CHANGED)
                return;
            // The clamp keeps the slider value inside the range that UiOptGraphicsApplyPreset
            // asserts.
            UiOptGraphicsApplyPreset(std::clamp((int32_t)n->notifyData, 0, 3));
            // The preset changes settings behind the advanced panel's back, so the panel is told
            // to read them again.
            FrameSendMsg(Child(UI_OPTGR_CHILD_ADVANCED), UI_OPTADV_MSG_REREAD, 0, 0);
            return;
        case UI_OPTGR_CHILD_TIMEOUT:
            if (n->notifyId == DLG_MSG_NOTIFY_YES) {
                awaiting = false;
                StoreUndoPoint();
            } else if (n->notifyId == DLG_MSG_NOTIFY_NO) {
                // The dialog closes itself after telling us.
                awaiting = false;
                // awaiting is cleared before the undo, so the destruction that follows a No does
                // not undo a second time.
                Undo();
            } else if (n->notifyId == FRAME_NOTIFY_DESTROYED && awaiting) {
                // Gone unanswered, with the page or the window: an unconfirmed
                // mode is not kept, or a screen that shows nothing would stay.
                awaiting = false;
                // Undo works through the lists. If they have already gone with the page, there are
                // no selections left to restore.
                if (Child(UI_OPTGR_CHILD_RESOLUTION))
                    Undo();
            }
            return;
        default: return;
    }
}

// Describes the page as a column: heading, two pairs of label row and control row, then the
// quality slider and the advanced panel. Measure and Apply, called from the frame's messages, work
// on this description, so it has to be rebuilt before the frame is asked to lay out again.
void GraphicsPage::Relayout() {
    layout.Clear();
    layout.SetFrame(m_frameId);
    layout.BeginColumn(3, 0, true);
    layout.AddFrame(HEADING, 0, 0, true);
    // A label row comes just above the row of its controls, and both use the same two columns.
    const int32_t rows[][2] = {{TXT_RESOLUTION, TXT_REFRESH},
                               {UI_OPTGR_CHILD_RESOLUTION, UI_OPTGR_CHILD_REFRESH},
                               {TXT_SCALE, TXT_MULTISAMPLE},
                               {UI_OPTGR_CHILD_SCALE, UI_OPTGR_CHILD_MULTISAMPLE}};
    for (const auto& row : rows) {
        layout.AddSpace(GAP, 0, 0);
        layout.BeginRow(3, 0, true);
        // The fixed width of 300 makes the second column start at the same place in all four rows,
        // whatever the length of the texts.
        layout.AddFrame(row[0], 0, 1, true)->SetDims({FIRST_COLUMN, 0.0f}, Ui::CLayout::DIMS_FIXED);
        layout.AddFrame(row[1], 3, 1, true);
        layout.End();
    }
    layout.AddSpace(GAP, 0, 0);
    layout.AddFrame(TXT_QUALITY, 0, 0, true);
    layout.AddSpace(1.0f, 0, 0);
    layout.BeginRow(3, 0, true);
    layout.AddFrame(TXT_LOW, 0, 1, true);
    layout.AddFrame(TXT_HIGH, 2, 1, true);
    layout.End();
    layout.AddFrame(UI_OPTGR_CHILD_QUALITY, 3, 0, true);
    layout.AddFrame(UI_OPTGR_CHILD_ADVANCED, 0, 0, true);
    layout.End();
    FrameInvalidateLayout(m_frameId);
}

// The stored pointer is the UiControlInstance base, so the cast goes back through that type. It
// returns null before creation and after destruction, and the caller then leaves the message to
// the default handler.
GraphicsPage* Self(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<GraphicsPage*>(static_cast<UiControlInstance*>(*hdr->param))
                                     : nullptr;
}

// Writes both modes, so that a quality setting survives a switch between window and full screen.
// Without a device it does nothing; the callers store the preference separately.
void SetBoth(uint32_t metric, uint32_t value) {
    if (!GrDeviceExists())
        return;
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, metric, value);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, metric, value);
}


}  // namespace uioptgr

// Clears both outputs, then puts the three windowed choices first and the full-screen sizes after
// them. For 1024 x 768 reported at 75 and 60, the fourth entry has refreshFirst 3 and refreshCount
// 2, and refresh holds 0, 0, 0, 60, 75.
void UiOptGraphicsListResolutions(const UiDisplayMode* modes, uint32_t count, std::vector<UiResolution>* entries,
                                  std::vector<uint32_t>* refresh) {
    using namespace uioptgr;
    entries->clear();
    refresh->clear();
    for (uint32_t choice = 0; choice < 3; ++choice) {
    using namespace uioptgr;
        // refreshFirst is the pool's size before the push, so the entry has to be added before its
        // rate.
        entries->push_back({GR_MODE_WINDOWED, choice, 0, 0, (uint32_t)refresh->size(), 1});
        refresh->push_back(0);
    }
    // 800 x 600 is the smallest screen the interface fits; only true-colour
    // modes above it are offered.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> sizes;
    for (uint32_t i = 0; i < count; ++i) {
    using namespace uioptgr;
        const UiDisplayMode& m = modes[i];
        // Both sides must exceed the limit: 1280 x 600 is left out. Modes of equal size gather
        // under one key, so a size makes one entry however many rates it has.
        if (m.colorBits > 23 && m.width > 800 && m.height > 600)
            sizes[{m.width, m.height}].push_back(m.refresh);
    }
    // The map's order is by width, then height.
    for (auto& [size, rates] : sizes) {
    using namespace uioptgr;
        // Sorting puts the lowest rate first, which is the one FillRefresh selects.
        std::stable_sort(rates.begin(), rates.end());
        entries->push_back({GR_MODE_FULLSCREEN, 0, size.first, size.second, (uint32_t)refresh->size(),
                            (uint32_t)rates.size()});
        refresh->insert(refresh->end(), rates.begin(), rates.end());
    }
}

// Returns a value from 1 to 3 whatever is stored. The map's own setting is preferred when the
// service is there; otherwise the saved preference is read.
uint32_t UiOptGraphicsTerrainQuality() {
    using namespace uioptgr;
    const UiStartServices& s = UiGetStartServices();
    uint32_t terrain = s.mapPrefGet ? s.mapPrefGet(UI_MAP_PREF_TEX_QUALITY) : (uint32_t)PrefGetEnum(UI_PREF_ENUM_TERRAIN);
    if (terrain >= 1 && terrain <= 3)
        return terrain;
    // Stored settings come from files and servers: a value no list offers
    // counts as what the device is given by default.
    PrefGraphicsDefaults defaults = {};
    PrefDetectGraphicsDefaults(PREF_GRAPHICS_SOURCE_DEVICE, &defaults);
    LogMsg(LOG_WARNING, "Graphics options: terrain quality %u is none of 1 to 3; %u taken", terrain,
           defaults.terrain);
    // The detected default is clamped too, since callers subtract one and use the result as a
    // slider position.
    return std::clamp<uint32_t>(defaults.terrain, 1, 3);
}

bool UiOptGraphicsMultisampleEnabled() {
    using namespace uioptgr;
    if (!GrDeviceExists())
        return false;
    return !(GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN &&
             GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, UI_OPTGR_METRIC_DIALOG_BOX));
}

// Estimates the slider position from the current settings, which need not match any preset.
// Terrain 1 gives 0, but with post-processing on it gives 2; reflections 3 together with shadows 4
// give 3 regardless of terrain. Without the map and shadow services, 3 cannot be reached.
int32_t UiOptGraphicsQualityPosition() {
    using namespace uioptgr;
    const UiStartServices& s = UiGetStartServices();
    int32_t position = (int32_t)UiOptGraphicsTerrainQuality() - 1;
    if (position < 2 && PrefGetFlag(UI_PREF_FLAG_POST_PROCESS))
        position = 2;
    const uint32_t reflections = s.mapPrefGet ? s.mapPrefGet(UI_MAP_PREF_REFLECTIONS) : 0;
    const uint32_t shadows = s.agentShadowGet ? s.agentShadowGet() : 0;
    if (reflections == 3 && shadows == 4)
        position = 3;
    return position;
}

// Settings go to the running game where a service or device exists and to the preferences in any
// case, so a preset chosen without them is still saved.
void UiOptGraphicsApplyPreset(int32_t quality) {
    using namespace uioptgr;
    ASSERTMSG(quality >= 0 && quality <= 3, "No valid case for switch variable 'quality'");
    if (quality < 0 || quality > 3)
        return;
    const QualityPreset& p = PRESETS[quality];
    const UiStartServices& s = UiGetStartServices();
    if (s.mapPrefSet) {
    using namespace uioptgr;
        s.mapPrefSet(UI_MAP_PREF_TEX_QUALITY, p.terrain);
        s.mapPrefSet(UI_MAP_PREF_REFLECTIONS, p.reflections);
    }
    PrefSetEnum(UI_PREF_ENUM_TERRAIN, (int32_t)p.terrain);
    PrefSetEnum(UI_PREF_ENUM_REFLECTIONS, (int32_t)p.reflections);
    SetBoth(GR_METRIC_SHADER_QUALITY, p.shader);
    PrefSetEnum(UI_PREF_ENUM_SHADER_QUALITY, (int32_t)p.shader);
    SetBoth(UI_OPTGR_METRIC_FILTERING, p.filtering);
    PrefSetValue(UI_PREF_VALUE_TEX_FILTER, p.filtering);
    PrefSetFlag(UI_PREF_FLAG_PLAYER_RESOLUTION, p.filtering);
    if (s.agentShadowSet)
        s.agentShadowSet(p.shadows);
    PrefSetEnum(UI_PREF_ENUM_SHADOWS, (int32_t)p.shadows);
    SetBoth(UI_METRIC_TEXTURE_DETAIL, p.textureLevel);
    PrefSetValue(UI_PREF_VALUE_TEXTURE_LOD, p.textureLevel);
    PrefSetFlag(UI_PREF_FLAG_POST_PROCESS, p.postProcess);
    // Comes last, once the whole preset has been written.
    if (s.mapApplyPrefs)
        s.mapApplyPrefs();
}

namespace uioptgr {

// Creates the page object with the frame, deletes it with the frame, and passes the messages
// between to it. Until the object exists, messages take the default path.
int32_t UiOptGraphicsProcImpl(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->frameId && hdr->param) {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        auto* self = new GraphicsPage;
        // Must be set before Build, which creates the children under this frame.
        self->m_frameId = hdr->frameId;
        *hdr->param = static_cast<UiControlInstance*>(self);
        self->Build();
        return FrameDefProc(hdr, first, second);
    }
    GraphicsPage* self = hdr->frameId ? Self(hdr) : nullptr;
    if (!self)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY_PARENT: self->OnNotify(reinterpret_cast<const FrameNotifyRec*>(first)); return 0;
        case FRAME_MSG_TIMER:
            // The flag is cleared and the timer killed before the rebuild. A size change reported
            // during Relayout can then arm a new timer, which would otherwise be ignored or
            // killed.
            self->relayoutPending = false;
            FrameKillTimer(hdr->frameId, RELAYOUT_TIMER);
            self->Relayout();
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* msg = reinterpret_cast<const FrameLayoutMsg*>(first);
            self->layout.Apply({0.0f, 0.0f, msg->width, msg->height});
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* msg = reinterpret_cast<const FrameMeasureMsg*>(first);
            const Coord2f size = self->layout.Measure({msg->width, msg->height});
            if (msg->size)
                *msg->size = size;
            return 1;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// The count-down: the timer's key is the seconds left; each second the text
// shows them, and at none left the parent hears No.
int32_t UiDlgTimeoutProcImpl(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Answered ahead of the check for a frame, because it concerns the class and not one dialog.
    // The count-down builds on the message dialog and adds the Yes and No buttons.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto* q = reinterpret_cast<FrameClassQuery*>(first);
        *q->baseProc = UiCtlDlgMsgProc;
        *q->styles |= DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* create = first ? *reinterpret_cast<const DlgMsgCreate* const*>(first) : nullptr;
            // The dialog keeps its own copy of the message, since the text is composed anew around
            // it at each tick. A missing text becomes an empty one.
            const char16_t* text = create && create->codedText ? create->codedText : u"";
            *hdr->param = new std::u16string(text);
            const int32_t result = FrameDefProc(hdr, first, second);
            // The zero delay makes the first tick come at once, so the seconds appear without
            // waiting for one to pass.
            FrameSetTimer(id, UI_OPTGR_TIMEOUT_SECONDS, 0.0f);
            return result;
        }
        case FRAME_MSG_DESTROY:
            delete static_cast<std::u16string*>(*hdr->param);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_TIMER: {
            const auto* msg = reinterpret_cast<const FrameTimerMsg*>(first);
            const uint32_t left = msg->key;
            // Elapsed time is rounded to whole seconds and capped at what is left, so a late tick
            // skips numbers: with 10 left and 2.6 elapsed, n is 3 and 7 is shown next. The cap
            // keeps left - n from wrapping below zero.
            const auto n = std::min<uint32_t>((uint32_t)(msg->elapsed + 0.5f), left);
            // Killed before the next timer is set: when n is 0, as on a prompt first tick, the new
            // timer has the same key and would be killed in its place.
            FrameKillTimer(id, left);
            if (n >= left) {
                FrameNotify(id, DLG_MSG_NOTIFY_NO, 0, 0);
                // The parent's answer to No may already have destroyed this dialog, so the frame
                // is checked again. Nothing after this point touches the stored text.
                if (FrameIsValid(id))
                    FrameDestroy(id);
                return 0;
            }
            const auto* stored = static_cast<const std::u16string*>(*hdr->param);
            DlgMsgSetCodedText(id, TextMakeCodedV(UI_OPTGR_TEXT_COUNTDOWN, TEXT_PARAM_CODED1, stored->c_str(),
                                                  TEXT_PARAM_NUM1, left - n, TEXT_PARAM_END));
            // The remaining seconds become the new key, which is how the count passes from tick to
            // tick without a field. It is at least 1 here, since reaching none left returns above.
            FrameSetTimer(id, left - n, 1.0f);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

}  // namespace uioptgr

int32_t UiOptGraphicsProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return uioptgr::UiOptGraphicsProcImpl(hdr, first, second);
}

int32_t UiDlgTimeoutProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return uioptgr::UiDlgTimeoutProcImpl(hdr, first, second);
}
