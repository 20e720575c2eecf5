// The graphics page's advanced frame: each quality setting on its own,
// applied to the device, the map, the agent views and the preferences as it
// changes, and the recommended settings on request.
#include <algorithm>
#include <cmath>

#include "base/rtl/log.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctllayout.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtimer.h"
#include "engine/gr/grdev.h"
#include "engine/text/textapi.h"
#include "param/param.h"
#include "pref/prapi.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/uiapi.h"
#include "ui/uioptgraphicsint.h"
#include "ui/uioptions.h"

namespace uioptadv {

// Builds drop lists, check boxes and a gamma slider, and writes what they show to the graphics
// device, the start services' hooks and the preference store. Creation puts an AdvancedFrame in
// the frame's parameter slot; its Build makes the controls, fills them through Read and lays them
// out. A player's change arrives in OnNotify, which marks dirty bits and calls Apply, while
// AutoDetect sets the controls itself and then runs the same Apply. Both Read and AutoDetect hold
// the reading flag meanwhile, so their own selections do not loop back into Apply.
constexpr uint32_t LABEL_STYLES = 0x300;
constexpr uint32_t CHECK_STYLES = CTL_BTN_STYLE_CHECKBOX;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
constexpr int32_t HEADING = 0;
constexpr uint32_t TEXT_HEADING = 1366, TEXT_AUTO_DETECT = 1367;
// One bit for each setting that Apply writes only when its own control changed; the other settings
// are written on every Apply.
constexpr uint32_t DIRTY_GAMMA = 0x1, DIRTY_SHADER = 0x2, DIRTY_TEXTURE = 0x4, DIRTY_VSYNC = 0x8, DIRTY_ALL = 0xF;
// The slider covers gamma 0.5 to 3.5 in 1000 steps, so gamma 1.0 lies at (1.0 - 0.5) / 3 * 1000 =
// 166.67, rounded down to 166.
constexpr int32_t GAMMA_MAX = 1000, GAMMA_AT_ONE = 166;
constexpr uint32_t RELAYOUT_TIMER = 0;
constexpr uint32_t FRAME_NOTIFY_LAYOUT_CHANGED = 4;
constexpr float MARGIN = 5.0f, LABEL_SPACE = 25.0f, LABEL_MAX = 300.0f;

// The value is what goes to the device and the preferences, not the row's index: the texture list
// runs 2, 1, 0 from top to bottom.
struct Item {
    uint32_t textId, value;
};
// One label and its drop list. The shadow row already fills all five items, so a longer list needs
// a larger array, and count must match the items given.
struct ListRow {
    int32_t label;
    const char16_t* labelName;
    uint32_t labelText;
    int32_t list;
    const char16_t* listName;
    Item items[5];
    uint32_t count;
};
// The label codes 1 to 6 are child codes of the same frame as the lists and boxes, so they must
// stay clear of the gamma label's 7 and the boxes from 8 up.
const ListRow LISTS[] = {
    {1, u"TxtTerrainQlty", 1388, UI_OPTADV_CHILD_TERRAIN, u"CboTerrainQlty", {{1389, 1}, {1390, 2}, {1391, 3}}, 3},
    {2, u"TxtReflectQlty", 1383, UI_OPTADV_CHILD_REFLECTIONS, u"CboReflectQlty",
     {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}}, 4},
    {3, u"TxtTextureQlty", 1406, UI_OPTADV_CHILD_TEXTURE, u"CboTextureQlty", {{1407, 2}, {1408, 1}, {1409, 0}}, 3},
    {4, u"TxtShadowQlty", 1400, UI_OPTADV_CHILD_SHADOWS, u"CboShadowQlty",
     {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}, {100274, 4}}, 5},
    {5, u"TxtShaderQlty", 44168, UI_OPTADV_CHILD_SHADER, u"CboShaderQlty", {{44169, 1}, {44170, 2}, {44171, 3}}, 3},
    {6, u"TxtFps", 78865, UI_OPTADV_CHILD_FPS, u"CboFpsLimit", {{1360, 0}, {78866, 1}, {78867, 2}, {78868, 3}}, 4},
};
constexpr int32_t GAMMA_LABEL = 7;

struct CheckRow {
    int32_t child;
    const char16_t* name;
    uint32_t textId;
};
// A new box needs more than a row here: Relayout names the boxes it places, OnNotify accepts a
// range of codes, and Read and Apply handle each box by itself.
const CheckRow CHECKS[] = {
    {UI_OPTADV_CHILD_VSYNC, u"ChkVsync", 1369},
    {UI_OPTADV_CHILD_POST_PROCESS, u"ChkPostProcess", 1365},
    {UI_OPTADV_CHILD_FORCE_FILTERING, u"ChkForceFiltering", 73189},
    {UI_OPTADV_CHILD_NO_LOD, u"ChkNoLod", 78869},
    {UI_OPTADV_CHILD_PLAYER_RESOLUTION, u"ChkPlayerResolution", 94122},
};

// Without a device the answer is 0, which callers cannot tell from a metric that is really 0.
uint32_t ModeMetric(uint32_t mode, uint32_t metric) {
    return GrDeviceExists() ? GrDeviceGetModeMetric(nullptr, mode, metric) : 0;
}

// Windowed and full-screen modes get the same value, so a setting survives a switch between them
// and Read can take most metrics from the windowed mode alone.
void SetBoth(uint32_t metric, uint32_t value) {
    if (!GrDeviceExists())
        return;
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, metric, value);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, metric, value);
}

class AdvancedFrame : public UiControlInstance {
public:
    Ui::CLayout layout;
    // When false, Build makes no post-processing box and Apply leaves its preference untouched.
    bool postProcessAvailable = true;
    // True from the first layout notification until the timer fires, so a burst of them leads to
    // one Relayout.
    bool relayoutPending = false;
    // Set while the frame selects and checks its controls: their reports
    // change nothing.
    bool reading = false;
    uint32_t dirty = 0;

    void Build();
    void Read();
    void Relayout();
    void OnNotify(const FrameNotifyRec* n);

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void Select(int32_t list, uint32_t value);
    uint32_t Selected(int32_t list, uint32_t fallback) const;
    void Check(int32_t box, bool on);
    bool Checked(int32_t box) const;
    void Apply();
    void AutoDetect();
};

// Finds the row by its stored value. If no row carries it, the selection stays as it was: shader
// quality 0, read when there is no device, matches none of 1 to 3.
void AdvancedFrame::Select(int32_t list, uint32_t value) {
    const FrameId id = Child(list);
    const uint32_t count = CtlDropListGetCount(id);
    for (uint32_t i = 0; i < count; ++i) {
        if (CtlDropListGetItemData(id, i) == value) {
            FrameSendMsg(id, CTL_DROPLIST_MSG_SELECT, i, 0);
            return;
        }
    }
}

// An index beyond the rows, as in an empty list, gives the fallback instead of reading item data
// that is not there.
uint32_t AdvancedFrame::Selected(int32_t list, uint32_t fallback) const {
    const FrameId id = Child(list);
    const uint32_t index = CtlDropListGetSelection(id);
    return index < CtlDropListGetCount(id) ? CtlDropListGetItemData(id, index) : fallback;
}

// A box that was not created is passed over, so callers need not ask whether post-processing is
// available.
void AdvancedFrame::Check(int32_t box, bool on) {
    if (FrameId id = Child(box))
        FrameSendMsg(id, CTL_BTN_MSG_SET_CHECKED, on ? 1 : 0, 0);
}

// The button writes its state through the pointer in the second argument; a missing box leaves the
// initial 0 and counts as unchecked.
bool AdvancedFrame::Checked(int32_t box) const {
    uintptr_t checked = 0;
    if (FrameId id = Child(box))
        FrameSendMsg(id, CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&checked);
    return checked != 0;
}

// Runs once, from the create message. Read comes after the lists are filled because Select
// searches their rows, and Relayout comes last because it measures the labels.
void AdvancedFrame::Build() {
    const FrameId frame = m_frameId;
    CtlTextCreateParam heading = {TextMakeCoded(TEXT_HEADING)};
    FrameCreate(frame, LABEL_STYLES, HEADING, CtlTextProc, &heading, u"TxtHeading");
    for (const ListRow& row : LISTS) {
        CtlTextCreateParam label = {TextMakeCoded(row.labelText)};
        const FrameId text = FrameCreate(frame, LABEL_STYLES, row.label, CtlTextProc, &label, row.labelName);
        // The colour is sent by address, which works because the constant has static storage.
        FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&LABEL_COLOR, 0);
        const FrameId list = FrameCreate(frame, 0, row.list, UiCtlDropListProc, nullptr, row.listName);
        for (uint32_t i = 0; i < row.count; ++i)
            CtlDropListAddItem(list, TextMakeCoded(row.items[i].textId), row.items[i].value);
    }
    // A frame limit given on the command line wins over the list.
    if (ParamGetValue(UI_PARAM_FPS))
        FrameEnable(Child(UI_OPTADV_CHILD_FPS), 0);
    CtlTextCreateParam gammaLabel = {TextMakeCoded(1368)};
    const FrameId gammaText = FrameCreate(frame, LABEL_STYLES, GAMMA_LABEL, CtlTextProc, &gammaLabel, u"TxtGamma");
    FrameSendMsg(gammaText, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&LABEL_COLOR, 0);
    CtlSliderRange range = {0, GAMMA_MAX};
    FrameCreate(frame, 0, UI_OPTADV_CHILD_GAMMA, UiCtlSliderProc, &range, u"SliderGamma");
    for (const CheckRow& c : CHECKS) {
        if (c.child == UI_OPTADV_CHILD_POST_PROCESS && !postProcessAvailable)
            continue;
        CtlBtnCreateParam label = {TextMakeCoded(c.textId)};
        FrameCreate(frame, CHECK_STYLES, c.child, UiCtlBtnProc, &label, c.name);
    }
    CtlBtnCreateParam detect = {TextMakeCoded(TEXT_AUTO_DETECT)};
    FrameCreate(frame, 0, UI_OPTADV_CHILD_AUTO_DETECT, UiCtlBtnProc, &detect, u"BtnAutoDetect");
    Read();
    Relayout();
}

// Shows the current settings without changing them. Live values from the device and the hooks are
// preferred, with the preference standing in where a hook is not installed.
void AdvancedFrame::Read() {
    reading = true;
    const UiStartServices& s = UiGetStartServices();
    // The unsigned cast comes before the limit, so a stored 7 and a stored -1 both end up as 3,
    // the last row.
    Select(UI_OPTADV_CHILD_FPS, std::min<uint32_t>((uint32_t)PrefGetEnum(UI_PREF_ENUM_FPS_LIMIT), 3));
    Select(UI_OPTADV_CHILD_SHADER, ModeMetric(GR_MODE_WINDOWED, GR_METRIC_SHADER_QUALITY));
    Select(UI_OPTADV_CHILD_SHADOWS, s.agentShadowGet ? s.agentShadowGet() : (uint32_t)PrefGetEnum(UI_PREF_ENUM_SHADOWS));
    Select(UI_OPTADV_CHILD_TERRAIN, UiOptGraphicsTerrainQuality());
    Select(UI_OPTADV_CHILD_REFLECTIONS,
           s.mapPrefGet ? s.mapPrefGet(UI_MAP_PREF_REFLECTIONS) : (uint32_t)PrefGetEnum(UI_PREF_ENUM_REFLECTIONS));
    Select(UI_OPTADV_CHILD_TEXTURE, ModeMetric(GR_MODE_WINDOWED, UI_METRIC_TEXTURE_DETAIL));
    Check(UI_OPTADV_CHILD_FORCE_FILTERING, ModeMetric(GR_MODE_WINDOWED, UI_OPTGR_METRIC_FILTERING) != 0);
    Check(UI_OPTADV_CHILD_POST_PROCESS, postProcessAvailable && PrefGetFlag(UI_PREF_FLAG_POST_PROCESS));
    Check(UI_OPTADV_CHILD_PLAYER_RESOLUTION, PrefGetFlag(UI_PREF_FLAG_PLAYER_RESOLUTION) != 0);
    Check(UI_OPTADV_CHILD_VSYNC, ModeMetric(GR_MODE_WINDOWED, UI_METRIC_VSYNC) != 0);
    Check(UI_OPTADV_CHILD_NO_LOD, PrefGetFlag(UI_PREF_FLAG_NO_LOD) != 0);
    const uint32_t fixed = ModeMetric(GR_MODE_FULLSCREEN, UI_METRIC_GAMMA);
    // The metric is 16.16 fixed point: 65536 is 1.0. Zero is taken as not set and shown as 1.0.
    const double gamma = fixed ? fixed / 65536.0 : 1.0;
    // The inverse of the formula in Apply: 131072 is gamma 2.0 and gives (2.0 - 0.5) / 3 * 1000 =
    // 500. Values outside 0.5 to 3.5 stop at the slider's ends.
    CtlSliderSetPosition(Child(UI_OPTADV_CHILD_GAMMA),
                         std::clamp((int32_t)std::floor((gamma - 0.5) / 3.0 * GAMMA_MAX), 0, GAMMA_MAX));
    reading = false;
}

// Reads the controls afresh rather than being told what changed, so one call can carry any number
// of changes. Hooks that are not installed are skipped, but the preferences are still written.
void AdvancedFrame::Apply() {
    const UiStartServices& s = UiGetStartServices();
    const uint32_t fps = Selected(UI_OPTADV_CHILD_FPS, 0);
    PrefSetEnum(UI_PREF_ENUM_FPS_LIMIT, (int32_t)fps);
    // The chosen limit is not passed here; it has already gone into the preference on the line
    // before.
    UiSetFrameRateLimit(0);
    // Guarded by its bit so that a change elsewhere does not write the fallback 1 when the list
    // has no selection.
    if (dirty & DIRTY_SHADER) {
        const uint32_t shader = Selected(UI_OPTADV_CHILD_SHADER, 1);
        SetBoth(GR_METRIC_SHADER_QUALITY, shader);
        PrefSetEnum(UI_PREF_ENUM_SHADER_QUALITY, (int32_t)shader);
    }
    const uint32_t shadows = Selected(UI_OPTADV_CHILD_SHADOWS, 1);
    if (s.agentShadowSet)
        s.agentShadowSet(shadows);
    PrefSetEnum(UI_PREF_ENUM_SHADOWS, (int32_t)shadows);
    const uint32_t terrain = Selected(UI_OPTADV_CHILD_TERRAIN, 1);
    const uint32_t reflections = Selected(UI_OPTADV_CHILD_REFLECTIONS, 0);
    const bool noLod = Checked(UI_OPTADV_CHILD_NO_LOD);
    if (s.mapPrefSet) {
        s.mapPrefSet(UI_MAP_PREF_TEX_QUALITY, terrain);
        s.mapPrefSet(UI_MAP_PREF_REFLECTIONS, reflections);
        s.mapPrefSet(UI_MAP_PREF_NO_LOD, noLod ? 1 : 0);
    }
    PrefSetEnum(UI_PREF_ENUM_TERRAIN, (int32_t)terrain);
    PrefSetEnum(UI_PREF_ENUM_REFLECTIONS, (int32_t)reflections);
    PrefSetFlag(UI_PREF_FLAG_NO_LOD, noLod ? 1 : 0);
    if (dirty & DIRTY_TEXTURE) {
        const uint32_t texture = Selected(UI_OPTADV_CHILD_TEXTURE, 0);
        SetBoth(UI_METRIC_TEXTURE_DETAIL, texture);
        PrefSetValue(UI_PREF_VALUE_TEXTURE_LOD, texture);
    }
    const uint32_t filtering = Checked(UI_OPTADV_CHILD_FORCE_FILTERING) ? 1 : 0;
    SetBoth(UI_OPTGR_METRIC_FILTERING, filtering);
    PrefSetValue(UI_PREF_VALUE_TEX_FILTER, filtering);
    if (postProcessAvailable)
        PrefSetFlag(UI_PREF_FLAG_POST_PROCESS, Checked(UI_OPTADV_CHILD_POST_PROCESS) ? 1 : 0);
    // Comes after the map settings and the post-processing flag are stored, so a hook that reads
    // them finds the new values.
    if (s.mapApplyPrefs)
        s.mapApplyPrefs();
    if (dirty & DIRTY_VSYNC) {
        const bool vsync = Checked(UI_OPTADV_CHILD_VSYNC);
        SetBoth(UI_METRIC_VSYNC, vsync ? 1 : 0);
        PrefSetFlag(UI_PREF_FLAG_VSYNC, vsync ? 1 : 0);
    }
    // The slider is coarser than the metric, so writing it back unasked would shift the value:
    // gamma 1.0 shows as 166, which converts to 0.998, or 65404 instead of 65536.
    if (dirty & DIRTY_GAMMA) {
        const int32_t v = std::clamp(CtlSliderGetPosition(Child(UI_OPTADV_CHILD_GAMMA)), 0, GAMMA_MAX);
        const auto gamma = (uint32_t)std::floor(((double)v / GAMMA_MAX * 3.0 + 0.5) * 65536.0);
        SetBoth(UI_METRIC_GAMMA, gamma);
        PrefSetValue(UI_PREF_VALUE_GAMMA, gamma);
        // The device keeps the value but shows it only with a gamma ramp.
        if (GrDeviceExists() && !(GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS) & UI_OPTGR_CAP_GAMMA))
            LogMsg(LOG_WARNING, "Graphics options: the device refused gamma %.3f (no gamma ramp)", gamma / 65536.0);
    }
    PrefSetFlag(UI_PREF_FLAG_PLAYER_RESOLUTION, Checked(UI_OPTADV_CHILD_PLAYER_RESOLUTION) ? 1 : 0);
    // Sent after the settings are stored, so a parent that reads them in answer sees the new
    // state.
    FrameNotify(m_frameId, UI_OPTADV_NOTIFY_CHANGED, 0, 0);
    dirty = 0;
}

// Puts the detected defaults into the controls, then applies them in one go. Vertical sync, player
// resolution, level of detail and gamma take fixed values here; the frame limit and shader quality
// keep their present selection.
void AdvancedFrame::AutoDetect() {
    PrefGraphicsDefaults d = {};
    PrefDetectGraphicsDefaults(PREF_GRAPHICS_SOURCE_DEVICE, &d);
    reading = true;
    Select(UI_OPTADV_CHILD_SHADOWS, d.shadows);
    Select(UI_OPTADV_CHILD_TERRAIN, d.terrain);
    Select(UI_OPTADV_CHILD_REFLECTIONS, d.reflections);
    Select(UI_OPTADV_CHILD_TEXTURE, d.textureDetail);
    Check(UI_OPTADV_CHILD_FORCE_FILTERING, d.extra != 0);
    Check(UI_OPTADV_CHILD_POST_PROCESS, d.postProcess != 0);
    Check(UI_OPTADV_CHILD_VSYNC, true);
    Check(UI_OPTADV_CHILD_PLAYER_RESOLUTION, false);
    Check(UI_OPTADV_CHILD_NO_LOD, false);
    CtlSliderSetPosition(Child(UI_OPTADV_CHILD_GAMMA), GAMMA_AT_ONE);
    reading = false;
    // With reading set, OnNotify marked nothing, so the bits are set by hand; otherwise Apply
    // would leave out texture, vertical sync and gamma.
    dirty = DIRTY_ALL;
    Apply();
}

void AdvancedFrame::OnNotify(const FrameNotifyRec* n) {
    const int32_t child = n->controlId;
    // Codes below 15 are the heading, labels, boxes and button; the lists and slider start at 15.
    // This stands before the reading test so that a size change during Read still leads to a new
    // layout.
    if (n->notifyId == FRAME_NOTIFY_LAYOUT_CHANGED && child < 15) {
        if (!relayoutPending) {
            relayoutPending = true;
            FrameSetTimer(m_frameId, RELAYOUT_TIMER, 0.0f);
        }
        return;
    }
    if (reading)
        return;
    if (child == UI_OPTADV_CHILD_AUTO_DETECT) {
        if (n->notifyId == CTL_BTN_NOTIFY_CLICKED)
            AutoDetect();
        return;
    }
    bool change = false;
    if (child == UI_OPTADV_CHILD_GAMMA) {
        change = n->notifyId == CTLSLIDER_NOTIFY_CHANGED;
        dirty |= change ? DIRTY_GAMMA : 0;
    } else if (child >= UI_OPTADV_CHILD_TERRAIN && child <= UI_OPTADV_CHILD_FPS) {
        change = n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION;
        if (change && child == UI_OPTADV_CHILD_TEXTURE)
            dirty |= DIRTY_TEXTURE;
        if (change && child == UI_OPTADV_CHILD_SHADER)
            dirty |= DIRTY_SHADER;
    } else if (child >= UI_OPTADV_CHILD_FORCE_FILTERING && child <= UI_OPTADV_CHILD_NO_LOD) {
        change = n->notifyId == CTL_BTN_NOTIFY_CHECKED || n->notifyId == CTL_BTN_NOTIFY_UNCHECKED;
        if (change && child == UI_OPTADV_CHILD_VSYNC)
            dirty |= DIRTY_VSYNC;
    }
    if (change)
        Apply();
}

// Describes the whole layout anew; the children are placed later, when the layout message applies
// it.
void AdvancedFrame::Relayout() {
    const FrameId frame = m_frameId;
    float labelWidth = 0.0f;
    for (const ListRow& row : LISTS) {
        Coord2f size = {};
        labelWidth = std::max(labelWidth, FrameGetNaturalSize(&size, Child(row.label))->x);
    }
    Coord2f size = {};
    labelWidth = std::max(labelWidth, FrameGetNaturalSize(&size, Child(GAMMA_LABEL))->x);
    // One width for all labels lines up the controls beside them. A widest label of 120 gives 145,
    // while 290 would give 315 and is held at 300.
    labelWidth = std::min(labelWidth + LABEL_SPACE, LABEL_MAX);
    layout.Clear();
    layout.SetFrame(frame);
    layout.BeginColumn(3, 0, true);
    layout.AddFrame(HEADING, 0, 0, true);
    layout.AddSpace(MARGIN, 0, 0);
    for (const ListRow& row : LISTS) {
        layout.BeginRow(3, 0, true);
        layout.AddFrame(row.label, 0, 1, true)->SetDims({labelWidth, 0.0f}, Ui::CLayout::DIMS_FIXED);
        layout.AddFrame(row.list, 3, 1, true);
        layout.End();
    }
    layout.BeginRow(3, 0, true);
    layout.AddFrame(GAMMA_LABEL, 0, 1, true)->SetDims({labelWidth, 0.0f}, Ui::CLayout::DIMS_FIXED);
    layout.AddFrame(UI_OPTADV_CHILD_GAMMA, 3, 1, true);
    layout.End();
    for (int32_t code : {UI_OPTADV_CHILD_VSYNC, UI_OPTADV_CHILD_POST_PROCESS, UI_OPTADV_CHILD_FORCE_FILTERING,
                         UI_OPTADV_CHILD_NO_LOD, UI_OPTADV_CHILD_PLAYER_RESOLUTION, UI_OPTADV_CHILD_AUTO_DETECT}) {
        // The post-processing box may not exist, so the child is looked up before it is added.
        if (Child(code))
            layout.AddFrame(code, 0, 0, true);
    }
    layout.End();
    FrameInvalidateLayout(frame);
}

// The slot was filled with a UiControlInstance pointer, so the cast goes back through that type.
// Null before creation and after destruction.
AdvancedFrame* Self(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<AdvancedFrame*>(static_cast<UiControlInstance*>(*hdr->param))
                                     : nullptr;
}


int32_t UiOptAdvancedGraphicsProcImpl(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->frameId && hdr->param) {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        auto* self = new AdvancedFrame;
        // Set before Build, because Child looks up every control through this id.
        self->m_frameId = hdr->frameId;
        *hdr->param = static_cast<UiControlInstance*>(self);
        self->Build();
        return FrameDefProc(hdr, first, second);
    }
    AdvancedFrame* self = hdr->frameId ? Self(hdr) : nullptr;
    if (!self)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        // The slot is cleared after the delete, so a later message finds no object and goes to the
        // default handler.
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case UI_OPTADV_MSG_REREAD: self->Read(); return 0;
        case FRAME_MSG_NOTIFY_PARENT: self->OnNotify(reinterpret_cast<const FrameNotifyRec*>(first)); return 0;
        case FRAME_MSG_TIMER:
            // The flag and the timer are cleared before Relayout, so a layout notification raised
            // by it can arm a fresh timer that is not killed here.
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

}  // namespace uioptadv

int32_t UiOptAdvancedGraphicsProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return uioptadv::UiOptAdvancedGraphicsProcImpl(hdr, first, second);
}
