// The options window's sound page: the volumes of the sound types, the
// quality and the device's options, each passed to the sound system and
// stored as it changes, and a reset to the sound system's defaults.
#include <algorithm>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctllayout.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frrect.h"
#include "engine/sound/sndapi.h"
#include "engine/text/textapi.h"
#include "pref/prapi.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/uioptions.h"

namespace {

constexpr uint32_t TEXT_STYLES = 0x300;
constexpr uint32_t CHECK_STYLES = 0x8300;
constexpr uint32_t RESET_STYLES = 0x220300;
constexpr float INDENT = 20.0f;
constexpr int32_t VOLUME_MAX = 100, QUALITY_MAX = 4;

// One volume on the page. The table drives creation, refresh, reset, notifications and layout, so
// a new volume needs just a row with unused child codes, and the row order is the order on screen.
struct VolumeRow {
    int32_t label, slider;
    const char16_t* labelName;
    const char16_t* sliderName;
    uint32_t textId;
    uint32_t soundType;  // UI_SOUND_MASTER: the master scale
    uint32_t pref;
};
// A marker and not a sound type: code that walks the table tests for it before calling
// SndGetVolume or SndSetVolume.
constexpr uint32_t UI_SOUND_MASTER = 0xFFFFFFFF;
// Sound types: 0 background, 1 effects, 2 interface, 3 music, 4 dialog.
const VolumeRow VOLUMES[] = {
    {1, UI_OPTSND_CHILD_MASTER, u"VolMasterLabel", u"VolMasterSlider", 78870, UI_SOUND_MASTER, UI_PREF_VALUE_VOL_MASTER},
    {3, 4, u"VolMusicLabel", u"VolMusicSlider", 1413, 3, UI_PREF_VALUE_VOL_MUSIC},
    {5, 6, u"VolBackgroundLabel", u"VolBackgroundSlider", 1411, 0, UI_PREF_VALUE_VOL_BACKGROUND},
    {7, 8, u"VolEffectLabel", u"VolEffectSlider", 1412, 1, UI_PREF_VALUE_VOL_EFFECT},
    {9, 10, u"VolDialogLabel", u"VolDialogSlider", 38705, 4, UI_PREF_VALUE_VOL_DIALOG},
    {11, 12, u"VolUiLabel", u"VolUiSlider", 38706, 2, UI_PREF_VALUE_VOL_UI},
};

// Shares one number space with the UI_OPTSND_CHILD_ codes and the codes in VOLUMES, since Child()
// looks frames up by code alone.
constexpr int32_t HEADING = 0, TEXT_DEVICE = 14, TEXT_QUALITY_NOTE = 15, QUALITY_LABEL = 16, SPEAKERS = 19;
constexpr uint32_t TEXT_HEADING = 1410, TEXT_FOCUS = 50543, TEXT_DEVICE_ID = 1414, TEXT_QUALITY_NOTE_ID = 50541,
                   TEXT_QUALITY = 50542, TEXT_STEREO = 83476, TEXT_SPEAKERS = 83470, TEXT_HARDWARE = 38707,
                   TEXT_EAX = 38708, TEXT_RESET = 22;
// The texts for speaker classes 1 to 4 follow one another: class 1 is 83472 and class 4 is 83475.
// Other values use 83471.
constexpr uint32_t TEXT_SPEAKERS_OTHER = 83471, TEXT_SPEAKERS_FIRST = 83472;
constexpr int32_t SPEAKER_CLASSES = 4;

// Adding a half rounds to the nearest percent instead of cutting off: 0.347 becomes 34.7, then
// 35.2, then 35. A level of 1.2 gives 120 and is held to 100.
int32_t Percent(float level) {
    return std::clamp((int32_t)(level * 100.0f + 0.5f), 0, VOLUME_MAX);
}


// Keeps no copy of the options. Refresh reads them from the sound system into the controls, and
// OnNotify carries a change the other way, first to the sound system and then to the preferences.
// The master volume is the exception: it is read back from the preferences.
class SoundPage : public UiControlInstance {
public:
    Ui::CLayout layout;
    // Boxes report what the page sets on them, too: those reports change
    // nothing.
    bool setting = false;

    void Build();
    void Refresh();
    void OnNotify(const FrameNotifyRec* n);

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void SetChecked(FrameId box, bool checked);
    FrameId AddText(int32_t code, const char16_t* name, const char16_t* codedText);
    FrameId AddCheck(int32_t code, const char16_t* name, uint32_t textId);
    FrameId AddSlider(int32_t code, const char16_t* name, int32_t max);
    void Reset();
    void Lay();
};

// The flag is up just while the message is sent, so it catches reports that the box sends from
// within that call. OnNotify drops them. Set boxes through here, or the page's own update would be
// taken for a user's change.
void SoundPage::SetChecked(FrameId box, bool checked) {
    setting = true;
    FrameSendMsg(box, CTL_BTN_MSG_SET_CHECKED, checked ? 1 : 0, 0);
    setting = false;
}

// Takes finished coded text rather than an id, because the speakers line has a second text inside
// it.
FrameId SoundPage::AddText(int32_t code, const char16_t* name, const char16_t* codedText) {
    CtlTextCreateParam param = {codedText};
    return FrameCreate(m_frameId, TEXT_STYLES, code, CtlTextProc, &param, name);
}

FrameId SoundPage::AddCheck(int32_t code, const char16_t* name, uint32_t textId) {
    CtlBtnCreateParam label = {TextMakeCoded(textId)};
    return FrameCreate(m_frameId, CHECK_STYLES, code, UiCtlBtnProc, &label, name);
}

FrameId SoundPage::AddSlider(int32_t code, const char16_t* name, int32_t max) {
    CtlSliderRange range = {0, max};
    return FrameCreate(m_frameId, 0, code, UiCtlSliderProc, &range, name);
}

// Creates the children, then fills them, then lays them out. Refresh and Lay both look children up
// by code, so they have to come after the last creation.
void SoundPage::Build() {
    AddText(HEADING, u"HeaderText", TextMakeCoded(TEXT_HEADING));
    for (const VolumeRow& v : VOLUMES) {
        AddText(v.label, v.labelName, TextMakeCoded(v.textId));
        AddSlider(v.slider, v.sliderName, VOLUME_MAX);
    }
    AddCheck(UI_OPTSND_CHILD_FOCUS, u"CheckGlobalFocus", TEXT_FOCUS);
    AddText(TEXT_DEVICE, u"DeviceText", TextMakeCoded(TEXT_DEVICE_ID));
    AddText(TEXT_QUALITY_NOTE, u"QualityNoteText", TextMakeCoded(TEXT_QUALITY_NOTE_ID));
    AddText(QUALITY_LABEL, u"QualityLabel", TextMakeCoded(TEXT_QUALITY));
    AddSlider(UI_OPTSND_CHILD_QUALITY, u"QualitySlider", QUALITY_MAX);
    AddCheck(UI_OPTSND_CHILD_STEREO, u"CheckOptimizeStereo", TEXT_STEREO);
    const int32_t speakers = SndGetSpeakerConfig();
    // The range test comes before the subtraction, so an unexpected class cannot select an
    // unrelated text.
    const uint32_t speakerText = speakers >= 1 && speakers <= SPEAKER_CLASSES
                                     ? TEXT_SPEAKERS_FIRST + (uint32_t)(speakers - 1)
                                     : TEXT_SPEAKERS_OTHER;
    AddText(SPEAKERS, u"SpeakersText",
            TextMakeCodedV(TEXT_SPEAKERS, TEXT_PARAM_CODED1, TextMakeCoded(speakerText), TEXT_PARAM_END));
    AddCheck(UI_OPTSND_CHILD_HARDWARE_3D, u"CheckHardware3d", TEXT_HARDWARE);
    AddCheck(UI_OPTSND_CHILD_EAX, u"CheckEax", TEXT_EAX);
    CtlBtnCreateParam reset = {TextMakeCoded(TEXT_RESET)};
    FrameCreate(m_frameId, RESET_STYLES, UI_OPTSND_CHILD_RESET, UiCtlBtnProc, &reset, u"BtnReset");
    FrameCreate(m_frameId, 0, UI_OPTSND_CHILD_ARTISTRY, UiArtistryStatusProc, nullptr, u"ArtistryStatus");
    Refresh();
    Lay();
}

// Can be run again at any time after Build, as Reset does; it creates nothing.
void SoundPage::Refresh() {
    // The stored master volume is not bounded by the store: the slider
    // shows it within its range.
    const uint32_t master = std::min<uint32_t>(PrefGetValue(UI_PREF_VALUE_VOL_MASTER), VOLUME_MAX);
    CtlSliderSetPosition(Child(UI_OPTSND_CHILD_MASTER), (int32_t)master);
    for (const VolumeRow& v : VOLUMES) {
        // The master slider was set above and has no sound type to ask for.
        if (v.soundType != UI_SOUND_MASTER)
            CtlSliderSetPosition(Child(v.slider), Percent(SndGetVolume(v.soundType)));
    }
    // The box means the opposite of the option: it is checked while global focus is off. OnNotify
    // turns it round again.
    SetChecked(Child(UI_OPTSND_CHILD_FOCUS), !SndGetGlobalFocus());
    // Holds a quality outside 0 to 4 to the slider's range; the sound system's own value is left
    // alone.
    CtlSliderSetPosition(Child(UI_OPTSND_CHILD_QUALITY), std::clamp(SndGetQuality(), 0, QUALITY_MAX));
    const bool hardware = SndSupportsHardware3d();
    FrameEnable(Child(UI_OPTSND_CHILD_HARDWARE_3D), hardware ? 1 : 0);
    SetChecked(Child(UI_OPTSND_CHILD_HARDWARE_3D), hardware && SndGetHardware3d());
    // EAX can be chosen only while hardware 3D is both switched on and able to offer it. The check
    // below ignores the support test, so the box can be checked and disabled together.
    const bool eax = SndGetHardware3d() && SndSupportsEax();
    FrameEnable(Child(UI_OPTSND_CHILD_EAX), eax ? 1 : 0);
    SetChecked(Child(UI_OPTSND_CHILD_EAX), SndGetHardware3d() && SndGetEax());
    FrameEnable(Child(UI_OPTSND_CHILD_STEREO), 1);
    SetChecked(Child(UI_OPTSND_CHILD_STEREO), SndGetOptimizeStereo());
}

// Lets the sound system choose the defaults, then reads them back and stores what it reports. The
// master volume is not read back: it is set to full in both places.
void SoundPage::Reset() {
    SndResetOptions();
    PrefSetFlag(UI_PREF_FLAG_SOUND_STEREO, SndGetOptimizeStereo() ? 1 : 0);
    PrefSetFlag(UI_PREF_FLAG_SOUND_HARDWARE_3D, SndGetHardware3d() ? 1 : 0);
    PrefSetFlag(UI_PREF_FLAG_SOUND_EAX, SndGetEax() ? 1 : 0);
    PrefSetFlag(UI_PREF_FLAG_SOUND_GLOBAL_FOCUS, SndGetGlobalFocus() ? 1 : 0);
    // Has to be stored before Refresh runs, because Refresh takes the master slider's position
    // from this preference.
    PrefSetValue(UI_PREF_VALUE_VOL_MASTER, VOLUME_MAX);
    SndSetMasterVolume(1.0f);
    for (const VolumeRow& v : VOLUMES) {
        if (v.soundType != UI_SOUND_MASTER)
            PrefSetValue(v.pref, (uint32_t)Percent(SndGetVolume(v.soundType)));
    }
    PrefSetValue(UI_PREF_VALUE_SOUND_QUALITY, (uint32_t)std::clamp(SndGetQuality(), 0, QUALITY_MAX));
    Refresh();
}

// Sorts by child first: volume sliders, then quality, then reset, and last the boxes. A change is
// applied at once and then stored.
void SoundPage::OnNotify(const FrameNotifyRec* n) {
    if (setting)
        return;
    const int32_t child = n->controlId;
    const bool on = n->notifyId == CTL_BTN_NOTIFY_CHECKED;
    // For the cases below, on being false has to mean unchecked, so other notifications are turned
    // away before the switch.
    const bool box = n->notifyId == CTL_BTN_NOTIFY_CHECKED || n->notifyId == CTL_BTN_NOTIFY_UNCHECKED;
    // A slider's change and a box's check share the notification code: the
    // child tells them apart.
    for (const VolumeRow& v : VOLUMES) {
        if (v.slider != child)
            continue;
        if (n->notifyId == CTLSLIDER_NOTIFY_CHANGED) {
            // The clamped number is used for both: 35 is stored as 35 and sent to the sound system
            // as 0.35.
            const int32_t value = std::clamp((int32_t)n->notifyData, 0, VOLUME_MAX);
            if (v.soundType == UI_SOUND_MASTER)
                SndSetMasterVolume((float)value / 100.0f);
            else
                SndSetVolume(v.soundType, (float)value / 100.0f);
            PrefSetValue(v.pref, (uint32_t)value);
        }
        // Returns even for other notifications, so a slider's message does not reach the code for
        // boxes.
        return;
    }
    if (child == UI_OPTSND_CHILD_QUALITY) {
        if (n->notifyId == CTLSLIDER_NOTIFY_CHANGED) {
            const int32_t quality = std::clamp((int32_t)n->notifyData, 0, QUALITY_MAX);
            SndSetQuality(quality);
            PrefSetValue(UI_PREF_VALUE_SOUND_QUALITY, (uint32_t)quality);
        }
        return;
    }
    if (child == UI_OPTSND_CHILD_RESET && n->notifyId == CTL_BTN_NOTIFY_CLICKED) {
        Reset();
        return;
    }
    // From here on the notification is a check or an uncheck.
    if (!box)
        return;
    switch (child) {
        case UI_OPTSND_CHILD_FOCUS:
            SndSetGlobalFocus(!on);
            // Stores what the sound system now reports rather than what was asked for, so the
            // preference matches the setting in force. The other boxes do the same.
            PrefSetFlag(UI_PREF_FLAG_SOUND_GLOBAL_FOCUS, SndGetGlobalFocus() ? 1 : 0);
            break;
        case UI_OPTSND_CHILD_STEREO:
            SndSetOptimizeStereo(on);
            PrefSetFlag(UI_PREF_FLAG_SOUND_STEREO, SndGetOptimizeStereo() ? 1 : 0);
            break;
        case UI_OPTSND_CHILD_HARDWARE_3D: {
            // Must come before the preference is written, which reads the setting back.
            SndSetHardware3d(on);
            // Without hardware 3D there is no EAX to pick; its own option
            // stays as it was.
            const FrameId eax = Child(UI_OPTSND_CHILD_EAX);
            FrameEnable(eax, on && SndSupportsEax() ? 1 : 0);
            // SetChecked raises the flag, so unchecking the box does not come back as a call to
            // SndSetEax(false). That is what leaves the EAX option untouched.
            if (!on)
                SetChecked(eax, false);
            PrefSetFlag(UI_PREF_FLAG_SOUND_HARDWARE_3D, SndGetHardware3d() ? 1 : 0);
            break;
        }
        case UI_OPTSND_CHILD_EAX:
            SndSetEax(on);
            PrefSetFlag(UI_PREF_FLAG_SOUND_EAX, SndGetEax() ? 1 : 0);
            break;
        default: break;
    }
}

void SoundPage::Lay() {
    // Half a line of the page's text between the groups.
    Coord2f line = {};
    // Measured on the focus box, which must exist by now. A box 18 high gives gaps of 9.
    const float gap = FrameGetNaturalSize(&line, Child(UI_OPTSND_CHILD_FOCUS))->y / 2.0f;
    layout.Clear();
    layout.SetFrame(m_frameId);
    layout.BeginColumn(3, 0, true);
    layout.AddFrame(HEADING, 0, 0, true);
    for (const VolumeRow& v : VOLUMES) {
        layout.AddSpace(gap, 0, 0);
        layout.AddFrame(v.label, 0, 0, true);
        // The slider stretches over the column's width, while its label above keeps its own size.
        layout.AddFrame(v.slider, 3, 0, true);
    }
    layout.AddSpace(gap, 0, 0);
    layout.AddFrame(UI_OPTSND_CHILD_FOCUS, 0, 0, true);
    layout.AddSpace(gap, 0, 0);
    layout.AddFrame(TEXT_DEVICE, 0, 0, true);
    layout.AddFrame(TEXT_QUALITY_NOTE, 0, 0, true);
    layout.AddFrame(QUALITY_LABEL, 0, 0, true);
    layout.AddFrame(UI_OPTSND_CHILD_QUALITY, 3, 0, true);
    layout.AddSpace(gap, 0, 0);
    layout.AddFrame(UI_OPTSND_CHILD_HARDWARE_3D, 0, 0, true);
    // Indented below the hardware box because it depends on that one.
    layout.AddFrame(UI_OPTSND_CHILD_EAX, 0, 0, true)->SetMargins({INDENT, 0.0f, 0.0f, 0.0f});
    layout.AddSpace(gap, 0, 0);
    layout.AddFrame(UI_OPTSND_CHILD_STEREO, 0, 0, true);
    layout.AddSpace(gap, 0, 0);
    layout.AddFrame(SPEAKERS, 0, 0, true);
    layout.AddFrame(UI_OPTSND_CHILD_RESET, 0, 0, true);
    layout.AddFrame(UI_OPTSND_CHILD_ARTISTRY, 0, 0, true);
    layout.End();
    // The calls above only describe the arrangement. Positions are set when FRAME_MSG_LAYOUT
    // arrives and applies it to the frame's size.
    FrameInvalidateLayout(m_frameId);
}

// Goes back through UiControlInstance, the type the pointer had when it was put in the slot. Gives
// null when there is no page.
SoundPage* Self(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<SoundPage*>(static_cast<UiControlInstance*>(*hdr->param))
                                     : nullptr;
}

}  // namespace

// Creation makes the page and fills the slot before Build, so notifications sent during Build find
// it. Messages that arrive without a page go to the default handling.
int32_t UiOptSoundProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->frameId && hdr->param) {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        auto* self = new SoundPage;
        self->m_frameId = hdr->frameId;
        *hdr->param = static_cast<UiControlInstance*>(self);
        ASSERTMSG(UiCtlInstanceFromHdr(hdr) == self, "Ptr(hdr) == ptr");
        self->Build();
        return FrameDefProc(hdr, first, second);
    }
    SoundPage* self = hdr->frameId ? Self(hdr) : nullptr;
    if (!self)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The slot is emptied right after, so a later message finds no page instead of a
            // deleted one.
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY_PARENT: self->OnNotify(reinterpret_cast<const FrameNotifyRec*>(first)); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* msg = reinterpret_cast<const FrameLayoutMsg*>(first);
            self->layout.Apply({0.0f, 0.0f, msg->width, msg->height});
            return 0;
        }
        // Reports the size the layout needs within the width and height offered. The caller may
        // pass no place for the result, and 1 is returned either way.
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
