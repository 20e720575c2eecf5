// The game masters' 3D sound tuning dialog: the sound system's fall-off and
// distances on sliders, and a table of sound groups whose attenuation is
// only shown, for trying values out by ear.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/sound/sndapi.h"
#include "ui/controls/uictllook.h"
#include "ui/uioptions.h"

namespace uidlgdevsound {

constexpr uint32_t STYLE_ADDED = 0x20;
constexpr uint32_t TEXT_STYLES = 0x300;
constexpr float WIDTH = 404.0f, ROW = 24.0f, EXTRA = 48.0f, LABEL = 100.0f, VALUE = 100.0f;
// Each sound group takes three child codes from FIRST_GROUP on: 14 + 3i for the label, 15 + 3i for
// the slider, 16 + 3i for the value. The codes of the tuning rows must stay below 14, or OnChange
// could take them for a group's.
constexpr int32_t FALLOFF_LABEL = 0, ROLLOFF_TEXT = 11, MIN_TEXT = 12, MAX_TEXT = 13, FIRST_GROUP = 14;

// The tuning kept for the program's run: rolloff in hundredths, distances in
// percent of the unit, the unit in feet.
struct Tuning {
    // With these defaults the minimum distance is 30% of 90 feet, 27 feet, and the maximum is
    // 1200% of it, 1080 feet.
    int32_t rolloff = 100, minimum = 30, maximum = 1200, unit = 90;
};
Tuning s_tuning;

struct Group {
    const char* name;
    uint32_t id;
    int32_t attenuation;
};
// Looked up by position, which equals the id in each entry; keep the two in step when adding a
// group.
Group s_groups[UI_DEVSOUND_GROUPS] = {
    {"default", 0, 0}, {"fires", 1, 0},   {"watfall", 2, 0},  {"shrine", 3, 0},   {"skillb", 4, 0},
    {"skills", 5, 0},  {"skillw", 6, 0},  {"axehit", 7, 0},   {"hamhit", 8, 0},   {"swohit", 9, 0},
    {"arrhit", 10, 0}, {"maghit", 11, 0}, {"woosh", 12, 0},   {"plyvoc", 13, 0},  {"monvoc", 14, 0},
    {"ambloop", 15, 0}, {"ambone", 16, 0}, {"feet", 17, 0},   {"chamhit", 18, 0}, {"caxehit", 19, 0},
    {"cmaghit", 20, 0}, {"carrhit", 21, 0}, {"speech", 22, 0},
};

// Number of open dialogs. The asserts on create and destroy hold it to one, since the tuning and
// the group values are shared by the whole module.
int32_t s_instance;
// Stays callable: UiDlgDevSoundSetSink puts SndSet3dSettings back when it is given null.
void (*s_apply)(float, float, float, float) = SndSet3dSettings;

// The three distance rows and the fall-off: slider, value text, and the
// range and format of each.
struct SliderRow {
    int32_t slider, value, label;
    const char16_t* name;
    int32_t min, max;
    // The Tuning member this row edits, so that one loop in Build and one in OnChange serve every
    // row.
    int32_t Tuning::*field;
};
// The order is both the layout order and an index: ShowTuning takes rows 0, 1 and 2 as minimum,
// maximum and unit. The lower limits are zero or more, which the %u formats there rely on.
const SliderRow ROWS[] = {
    {UI_DEVSOUND_CHILD_MIN, 2, 3, u"MinDist", 0, 100, &Tuning::minimum},
    {UI_DEVSOUND_CHILD_MAX, 5, 6, u"MaxDist", 1, 10000, &Tuning::maximum},
    {UI_DEVSOUND_CHILD_UNIT, 8, 9, u"DefDist", 1, 500, &Tuning::unit},
    {UI_DEVSOUND_CHILD_ROLLOFF, ROLLOFF_TEXT, FALLOFF_LABEL, u"FallOff", 0, 1000, &Tuning::rolloff},
};

FrameId MakeText(FrameId parent, int32_t code, const char16_t* text) {
    const FrameId t = FrameCreate(parent, TEXT_STYLES, code, CtlTextProc, nullptr, nullptr);
    FrameSendMsg(t, CTLTEXT_MSG_SET_TEXT, (uintptr_t)text, 0);
    return t;
}

// format must take exactly one double. The text is widened character by character, which holds for
// the plain ASCII these formats produce; snprintf cuts anything past 63 characters.
void SetText(FrameId parent, int32_t code, const char* format, double value) {
    char narrow[64];
    snprintf(narrow, sizeof(narrow), format, value);
    std::u16string wide(narrow, narrow + strlen(narrow));
    FrameSendMsg(FrameGetChild(parent, code), CTLTEXT_MSG_SET_TEXT, (uintptr_t)wide.c_str(), 0);
}

void SetTextInt(FrameId parent, int32_t code, const char* format, int32_t value) {
    char narrow[64];
    snprintf(narrow, sizeof(narrow), format, value);
    std::u16string wide(narrow, narrow + strlen(narrow));
    FrameSendMsg(FrameGetChild(parent, code), CTLTEXT_MSG_SET_TEXT, (uintptr_t)wide.c_str(), 0);
}

// Rewrites every tuning text and not just the changed one, because the two distances in feet
// depend on the unit as well as on their own percentage. The defaults show DefMinDist: 27.00' and
// DefMaxDist: 1080.00'.
void ShowTuning(FrameId dlg) {
    const Tuning& t = s_tuning;
    SetText(dlg, ROLLOFF_TEXT, "%.2f", t.rolloff / 100.0);
    SetTextInt(dlg, ROWS[0].value, "%u%%", t.minimum);
    SetTextInt(dlg, ROWS[1].value, "%u%%", t.maximum);
    SetTextInt(dlg, ROWS[2].value, "%u'", t.unit);
    SetText(dlg, MIN_TEXT, "DefMinDist: %.2f'", t.unit * t.minimum / 100.0);
    SetText(dlg, MAX_TEXT, "DefMaxDist: %.2f'", t.maximum * t.unit / 100.0);
}

FrameId MakeSlider(FrameId parent, int32_t code, int32_t min, int32_t max, int32_t at) {
    CtlSliderRange range = {min, max};
    const FrameId slider = FrameCreate(parent, 0, code, UiCtlSliderProc, &range, nullptr);
    CtlSliderSetPosition(slider, at);
    return slider;
}

void Place(FrameId child, float x, float y, float w) {
    // Four less than the row pitch leaves a gap between neighbouring rows.
    const Coord2f at = {x, y}, size = {w, ROW - 4.0f};
    FrameSetPosition(child, &at, &size);
}

void Build(FrameId dlg) {
    // The 4 stands for the entries of ROWS and must follow them. With 23 groups the height is 27 *
    // 24 + 48 = 696, and the first row goes at 696 - 24 - 24 = 648.
    const float height = (float)(4 + UI_DEVSOUND_GROUPS) * ROW + EXTRA;
    float top = height - EXTRA / 2 - ROW;
    for (const SliderRow& r : ROWS) {
        const FrameId label = MakeText(dlg, r.label, r.name);
        const FrameId slider = MakeSlider(dlg, r.slider, r.min, r.max, s_tuning.*r.field);
        const FrameId value = MakeText(dlg, r.value, u"");
        Place(label, 0, top, LABEL);
        Place(slider, LABEL, top, WIDTH - LABEL - VALUE);
        Place(value, WIDTH - VALUE, top, VALUE);
        top -= ROW;
    }
    // The four rows have brought top from 648 to 552. This pair goes at 564, the first group at
    // 528 and the last of 23 at 0.
    Place(MakeText(dlg, MIN_TEXT, u""), 0, top + ROW / 2, WIDTH / 2);
    Place(MakeText(dlg, MAX_TEXT, u""), WIDTH / 2, top + ROW / 2, WIDTH / 2);
    for (int32_t i = 0; i < (int32_t)UI_DEVSOUND_GROUPS; ++i) {
        top -= ROW;
        Group& g = s_groups[i];
        // Group values start again at zero each time the dialog is built, matching the slider and
        // the "0" text below; the tuning in s_tuning carries over instead.
        g.attenuation = 0;
        const int32_t code = FIRST_GROUP + 3 * i;
        const std::u16string name(g.name, g.name + strlen(g.name));
        Place(MakeText(dlg, code, name.c_str()), 0, top, LABEL);
        Place(MakeSlider(dlg, code + 1, -4000, 0, 0), LABEL, top, WIDTH - LABEL - VALUE);
        Place(MakeText(dlg, code + 2, u"0"), WIDTH - VALUE, top, VALUE);
    }
    // Fills the value texts created empty above, so it has to wait until all of them exist as
    // children.
    ShowTuning(dlg);
    Coord2f screen = {};
    FrameGetScreenSize(&screen);
    const Coord2f at = {(screen.x - WIDTH) / 2, (screen.y - height) / 2}, size = {WIDTH, height};
    FrameSetPosition(dlg, &at, &size);
    FrameApplyForm(dlg, u"GmView-DlgDevSound");
}

void OnChange(FrameId dlg, int32_t child, int32_t value) {
    // Only the middle code of a group's three is a slider. Child 18 gives 18 - 14 = 4, and 4 % 3 =
    // 1, so it is group 4 / 3 = 1, "fires", with its value text at 19.
    if (child >= FIRST_GROUP && (child - FIRST_GROUP) % 3 == 1) {
        const int32_t i = (child - FIRST_GROUP) / 3;
        if (i >= (int32_t)UI_DEVSOUND_GROUPS)
            return;
        s_groups[i].attenuation = value;
        SetTextInt(dlg, child + 1, "%d", value);
        return;
    }
    for (const SliderRow& r : ROWS) {
        if (r.slider != child)
            continue;
        // Clamped to the row's own range before it is stored, so the texts and the sound system
        // get the same limited value.
        s_tuning.*r.field = value < r.min ? r.min : value > r.max ? r.max : value;
        ShowTuning(dlg);
        const Tuning& t = s_tuning;
        // Percentages and hundredths become factors, and the unit goes from feet to inches: the
        // defaults pass 1.0, 0.3, 12.0 and 1080.
        s_apply(t.rolloff / 100.0f, t.minimum / 100.0f, t.maximum / 100.0f, (float)(t.unit * 12));
    }
}

}  // namespace uidlgdevsound

using namespace uidlgdevsound;

void UiDlgDevSoundSetSink(void (*apply)(float rolloff, float minScale, float maxScale, float distance)) {
    s_apply = apply ? apply : SndSet3dSettings;
}

int32_t UiDlgDevSoundGetAttenuation(uint32_t group) {
    return group < UI_DEVSOUND_GROUPS ? s_groups[group].attenuation : 0;
}

int32_t UiDlgDevSoundProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const FrameId dlg = hdr->frameId;
    if (!dlg)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_QUERY: {
            const auto* query = reinterpret_cast<const FrameClassQuery*>(first);
            // Adds to the styles already there, then leaves the query to the default handling as
            // well.
            if (query && query->styles)
                *query->styles |= STYLE_ADDED;
            break;
        }
        case FRAME_MSG_CREATE:
            ASSERTMSG(!s_instance++, "!s_instance++");
            Build(dlg);
            break;
        case FRAME_MSG_DESTROY: ASSERTMSG(!--s_instance, "!--s_instance"); break;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            if (n->notifyId == CTLSLIDER_NOTIFY_CHANGED)
                OnChange(dlg, n->controlId, (int32_t)n->notifyData);
            // Child notifications end here, whether or not they were slider changes; they do not
            // reach FrameDefProc.
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
