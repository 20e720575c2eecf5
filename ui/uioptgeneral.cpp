// The options window's general page: chat filter, clock, floating-text
// scale, camera, and the yes/no preferences, each stored as it changes.
#include <algorithm>
#include <string>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctllayout.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frtimer.h"
#include "engine/text/textapi.h"
#include "lang/langapi.h"
#include "pref/prapi.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uierrordlg.h"
#include "ui/game/gmapi.h"
#include "ui/uilang.h"
#include "ui/uioptions.h"
#include "ui/uiterritory.h"

namespace {

// Shows general preferences as check boxes, drop lists and sliders, and writes each one back when
// its control reports a change. Constant tables tie child codes to text ids and preferences;
// building the page walks them to create and preset the controls, and the notify handler uses the
// same tables to store what the user picks. The two language lists take longer: they stay disabled
// until the languages' own names have arrived by message, and a refused choice puts the old
// selection back. Label size changes are gathered by a timer into one new layout.
constexpr uint32_t CHECK_STYLES = CTL_BTN_STYLE_CHECKBOX;
// Labels tell the page when their decoded text changes their size.
constexpr uint32_t LABEL_STYLES = 0x300;
constexpr uint32_t LIST_LABEL_STYLES = 0x20000 | LABEL_STYLES;
constexpr uint32_t TEXT_HEADING = 38702;
constexpr float GAP = 3.0f, LABEL_SPACE = 10.0f;
constexpr uint32_t RELAYOUT_TIMER = 0;
// The last child whose size change moves the others.
constexpr int32_t LAST_SIZED_CHILD = 28;
constexpr uint32_t FRAME_NOTIFY_LAYOUT_CHANGED = 4;

constexpr int32_t TERRITORY_RATINGS = 1;

// The two language lists: the text language and the spoken one, whose
// first item makes it follow the text language.
constexpr int32_t LANG_LABEL = 0, AUDIO_LABEL = 1;
// Above the last sized child, so size changes of the dialog do not cause a relayout.
constexpr int32_t ERROR_DIALOG = 40;
constexpr uint32_t TEXT_LANGUAGES = 1377, TEXT_AUDIO_LANGUAGES = 56290, TEXT_AUDIO_FOLLOWS = 56291,
                   TEXT_NAME_AND_NATIVE = 71289, TEXT_REFUSED_TERRITORY = 1382, TEXT_REFUSED_STORE = 40930;
// Item data of the first entry in the spoken language list. It must differ from every language id,
// since the other items carry their language there.
constexpr uint32_t AUDIO_FOLLOWS_TEXT = 0xFFFF;
// While set, choosing a text language changes the spoken language along with it.
constexpr uint32_t PREF_FLAG_AUDIO_MATCH_TEXT = 19;
// Languages whose own name the page asks for: 0 to 10.
constexpr uint32_t NATIVE_NAMES = 11;
constexpr int32_t TERRITORY_NO_FILTER_A = 5, TERRITORY_NO_FILTER_B = 6;

// A check box and the flag preference it edits; inverted boxes are checked
// while the flag is clear.
struct CheckRow {
    int32_t child;
    const char16_t* name;
    uint32_t textId;
    uint32_t flag;
    bool inverted;
};
// Child codes here share one number space with the labels, 0 to 4 and 26 to 28, and must not
// repeat. A new row also needs its code in the order list below, or the box is created but never
// placed.
const CheckRow CHECKS[] = {
    {5, u"CheckCompassLock", 78871, 92, false},
    {6, u"CheckMouseDisableAction", 1392, 21, true},
    {7, u"CheckMouseDisableWalk", 1393, 23, true},
    {8, u"CheckMouseInvertVertical", 1394, 22, false},
    {9, u"CheckShowKoreanRatings", 73953, 18, false},
    {10, u"CheckSkillDescriptionUseConciseText", 76863, 50, false},
    {11, u"CheckIgnoreNonFriendWhispers", 100269, 85, false},
    {12, u"CheckChatTimestamps", 100271, 86, false},
    {13, u"CheckSkillEffectDisableTip", 55297, 51, false},
    {14, u"CheckSkillHotkeyDisableTip", 55110, 52, false},
    {15, u"CheckInventoryCollapseBags", 100286, 87, false},
    {16, u"CheckInventoryShowRarity", 100287, 88, false},
    {17, u"CheckNameplatesShowOther", 1476, 89, false},
    {18, u"CheckNameplatesShowTargets", 1478, 90, false},
    {19, u"CheckTargetEnableAutoForCombat", 73529, 57, false},
    {20, u"CheckTargetEnableAutoForNonCombat", 73530, 58, false},
    {21, u"CheckTargetHighlight", 1405, 59, false},
    {22, u"CheckTargetTagDistanceFadeEnable", 78225, 60, true},
    {23, u"CheckWalkDoubleTap", 1415, 66, false},
    {24, u"CheckWindowDisableClose", 55111, 69, false},
    {25, u"CheckFloaterSkillShowText", 56289, 17, false},
};
// The order on screen, which differs from the order of creation above.
constexpr int32_t CHECK_ORDER[] = {5, 7, 8, 23, 6, 21, 24, 14, 13, 25, 19, 20, 22, 10, 11, 12, 15, 16, 17, 18, 9};

// A label with a drop list of three fixed choices.
struct ListRow {
    int32_t label;
    const char16_t* labelName;
    uint32_t textId;
    int32_t list;
    const char16_t* listName;
    // The position is the value stored: picking the second item stores 1.
    uint32_t items[3];
};
constexpr int32_t FILTER_LABEL = 2, CLOCK_LABEL = 3;
const ListRow FILTER = {FILTER_LABEL, u"FilterText", 1378, UI_OPTGEN_CHILD_FILTER_LIST, u"FilterDropList",
                        {1379, 1380, 1381}};
const ListRow CLOCK = {CLOCK_LABEL, u"ClockText", 78873, UI_OPTGEN_CHILD_CLOCK_LIST, u"ClockDropList",
                       {78874, 78875, 78876}};

// A label with a slider and the numeric preference behind it.
struct SliderRow {
    int32_t label;
    const char16_t* labelName;
    uint32_t textId;
    int32_t slider;
    const char16_t* sliderName;
    uint32_t pref;
    // Both ends are included. They set the slider's range and also bound the value before it is
    // stored.
    int32_t min, max;
};
// The relayout names these three rows by index, so a further row has to be added there as well.
const SliderRow SLIDERS[] = {
    {26, u"FloaterScaleLabel", 31686, UI_OPTGEN_CHILD_FLOATER_SLIDER, u"FloaterScaleSlider",
     UI_PREF_VALUE_FLOATER_SCALE, 0, 100},
    {27, u"CameraFovLabel", 100272, UI_OPTGEN_CHILD_FOV_SLIDER, u"CameraFovSlider", UI_PREF_VALUE_CAMERA_FOV, 50, 100},
    {28, u"CameraRotateLabel", 100273, UI_OPTGEN_CHILD_ROTATE_SLIDER, u"CameraRotateSlider",
     UI_PREF_VALUE_CAMERA_ROTATION, 25, 175},
};

// Null tells the notify handler that the child is no check box and that it should look further.
const CheckRow* FindCheck(int32_t child) {
    for (const CheckRow& c : CHECKS) {
        if (c.child == child)
            return &c;
    }
    return nullptr;
}

FrameId MakeLabel(FrameId page, int32_t code, const char16_t* name, uint32_t textId, uint32_t styles) {
    CtlTextCreateParam param = {TextMakeCoded(textId)};
    return FrameCreate(page, styles, code, CtlTextProc, &param, name);
}

// One object per page frame. Its methods find the controls by child code and keep no frame ids
// apart from the page's own.
class GeneralPage : public UiControlInstance {
public:
    Ui::CLayout layout;
    // Set from the first size notice until the timer fires; notices in between ask for nothing
    // more.
    bool relayoutPending = false;
    // Indexed by language id. An empty string means the name has not arrived, and one empty entry
    // is enough to keep both language lists disabled.
    std::u16string nativeNames[NATIVE_NAMES];

    void Build();
    void Relayout();
    void OnNotify(const FrameNotifyRec* n);
    void OnNativeName(const FrameTextTagMsg* msg);
    void FillLanguages();

private:
    bool NamesDecoded() const;
    const char16_t* ItemText(uint32_t language, uint32_t current) const;
    void PickText(uint32_t index);
    void PickAudio(uint32_t index);
    void Refused(uint32_t language, uint32_t reason);
    static int32_t FindItem(FrameId list, uint32_t data);
    void AddList(const ListRow& row, uint32_t selection, bool enabled);
};

// Makes the label and its list. The items carry no data of their own, because their index is what
// gets stored.
void GeneralPage::AddList(const ListRow& row, uint32_t selection, bool enabled) {
    MakeLabel(m_frameId, row.label, row.labelName, row.textId, LIST_LABEL_STYLES);
    FrameId list = FrameCreate(m_frameId, 0, row.list, UiCtlDropListProc, nullptr, row.listName);
    for (uint32_t item : row.items)
        CtlDropListAddItem(list, TextMakeCoded(item), 0);
    // A stored value past the last item selects the last one: 7 selects item 2. The preference
    // itself is not corrected.
    FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, std::min<uint32_t>(selection, 2), 0);
    FrameEnable(list, enabled ? 1 : 0);
}

// Creates children from the tables with their stored values, then asks for the language names. The
// language lists must exist before they are filled, and the labels before the relayout measures
// them.
void GeneralPage::Build() {
    const FrameId page = m_frameId;
    const int32_t territory = UiTerritoryGetAccount();
    MakeLabel(page, UI_OPTGEN_CHILD_HEADER, u"HeaderText", TEXT_HEADING, LABEL_STYLES);
    for (const CheckRow& c : CHECKS) {
        // The ratings box exists in one territory only; the relayout therefore checks that a box
        // is there before placing it.
        if (c.child == UI_OPTGEN_CHILD_RATINGS && territory != TERRITORY_RATINGS)
            continue;
        CtlBtnCreateParam label = {TextMakeCoded(c.textId)};
        FrameId box = FrameCreate(page, CHECK_STYLES, c.child, UiCtlBtnProc, &label, c.name);
        const bool set = PrefGetFlag(c.flag) != 0;
        // Being unequal acts as an exclusive or: a set flag checks a normal box and clears an
        // inverted one, and a clear flag does the reverse.
        FrameSendMsg(box, CTL_BTN_MSG_SET_CHECKED, set != c.inverted ? 1 : 0, 0);
    }
    // Both language lists start empty and disabled; they are filled further down.
    for (const auto& row : {std::pair{LANG_LABEL, UI_OPTGEN_CHILD_LANGUAGE_LIST},
                            std::pair{AUDIO_LABEL, UI_OPTGEN_CHILD_AUDIO_LIST}}) {
        MakeLabel(page, row.first, row.first == LANG_LABEL ? u"LanguagesText" : u"LanguagesAudioText",
                  row.first == LANG_LABEL ? TEXT_LANGUAGES : TEXT_AUDIO_LANGUAGES, LIST_LABEL_STYLES);
        const FrameId list = FrameCreate(page, 0, row.second, UiCtlDropListProc, nullptr,
                                         row.first == LANG_LABEL ? u"LanguagesDropList" : u"LanguagesAudioDropList");
        FrameEnable(list, 0);
    }
    // In two territories the filter list is still shown with its stored level but cannot be
    // changed.
    const bool filterAllowed = territory != TERRITORY_NO_FILTER_A && territory != TERRITORY_NO_FILTER_B;
    AddList(FILTER, PrefGetChatFilter(), filterAllowed);
    AddList(CLOCK, PrefGetValue(UI_PREF_VALUE_CLOCK_MODE), true);
    for (const SliderRow& s : SLIDERS) {
        MakeLabel(page, s.label, s.labelName, s.textId, LABEL_STYLES);
        const CtlSliderRange range = {s.min, s.max};
        FrameId slider = FrameCreate(page, 0, s.slider, UiCtlSliderProc, const_cast<CtlSliderRange*>(&range),
                                     s.sliderName);
        // The preference is unsigned and the slider signed: without the limit 0xFFFFFFFF would
        // turn into -1 and land at the wrong end.
        CtlSliderSetPosition(slider, (int32_t)std::min<uint32_t>(PrefGetValue(s.pref), (uint32_t)INT32_MAX));
    }
    // Each language's own name, decoded in that language.
    const LanguageId current = TextGetLanguage();
    // Goes from 10 down to 0, testing before the decrement so that the unsigned counter does not
    // wrap.
    for (uint32_t n = NATIVE_NAMES; n-- > 0;) {
        // Switched before the request, so that the name is decoded in language n and not in the
        // one in use.
        TextSetLanguage(n);
        // The key comes back with the decoded text and is its index in the name array.
        FrameTextCreateTag(page, TextMakeCoded(LangGetNameTextId(n)), n);
    }
    // Has to come before any further text is made, or the page would go on in the last language
    // asked for.
    TextSetLanguage(current);
    // Fills the lists with what is known so far; the last name to arrive fills them again and
    // enables them.
    FillLanguages();
    // The lists show translated names and the labels change width, so both must follow a change of
    // language.
    FrameRegisterMsg(page, FRAME_MSG_LANGUAGE);
    Relayout();
}

bool GeneralPage::NamesDecoded() const {
    return std::all_of(std::begin(nativeNames), std::end(nativeNames),
                       [](const std::u16string& name) { return !name.empty(); });
}

void GeneralPage::OnNativeName(const FrameTextTagMsg* msg) {
    // Only the page's own requests carry these keys.
    if (!msg || msg->key >= NATIVE_NAMES)
        return;
    // A null text is stored as empty and so counts as a name that has not arrived.
    nativeNames[msg->key] = msg->text ? msg->text : u"";
    // Waits until the set is complete, so the lists are not rebuilt for each single name.
    if (NamesDecoded())
        FillLanguages();
}

// Gives the language's name in the text language, followed by its own name where that helps the
// reader.
const char16_t* GeneralPage::ItemText(uint32_t language, uint32_t current) const {
    const char16_t* name = TextMakeCoded(LangGetNameTextId(language));
    // For the current text language the two names would be the same. Ids from 11 up have no entry
    // in the array, and a name not yet there is left out.
    if (language == current || language >= NATIVE_NAMES || nativeNames[language].empty())
        return name;
    return TextMakeCodedV(TEXT_NAME_AND_NATIVE, TEXT_PARAM_CODED1, name, TEXT_PARAM_STR1 + 1,
                          nativeNames[language].c_str(), TEXT_PARAM_END);
}

// Searches by item data, since skipped languages make an item's index differ from its language id.
// Gives -1 when no item matches.
int32_t GeneralPage::FindItem(FrameId list, uint32_t data) {
    const uint32_t count = CtlDropListGetCount(list);
    for (uint32_t i = 0; i < count; ++i) {
        if (CtlDropListGetItemData(list, i) == data)
            return (int32_t)i;
    }
    return -1;
}

// Rebuilds both lists from nothing, so it can be called again after a name arrives or the language
// changes.
void GeneralPage::FillLanguages() {
    const FrameId text = FrameGetChild(m_frameId, UI_OPTGEN_CHILD_LANGUAGE_LIST);
    const FrameId audio = FrameGetChild(m_frameId, UI_OPTGEN_CHILD_AUDIO_LIST);
    if (!text || !audio)
        return;
    const uint32_t current = UiLanguageGet(LANGUAGE_USE_TEXT);
    FrameSendMsg(text, CTL_DROPLIST_MSG_CLEAR, 0, 0);
    FrameSendMsg(audio, CTL_DROPLIST_MSG_CLEAR, 0, 0);
    // Must be the first item added: the selection below and the audio handler both rely on index 0
    // meaning that speech follows the text.
    CtlDropListAddItem(audio, TextMakeCoded(TEXT_AUDIO_FOLLOWS), AUDIO_FOLLOWS_TEXT);
    for (uint32_t i = 0; i < LangGetCount(); ++i) {
        const LanguageId language = LangGetEnum(i);
        // Left out of both lists, whatever the usage checks would say.
        if (language == LANGUAGE_CHINESE_SIMPLIFIED)
            continue;
        // The two uses are checked separately, so a language can be in one list and missing from
        // the other.
        if (UiLanguageCanUse(language, LANGUAGE_USE_TEXT, nullptr))
            CtlDropListAddItem(text, ItemText(language, current), language);
        if (LangIsValid(language) && UiLanguageCanUse(language, LANGUAGE_USE_AUDIO, nullptr))
            CtlDropListAddItem(audio, ItemText(language, current), language);
    }
    const int32_t textItem = FindItem(text, current);
    // A current language that was not offered has no item, and the list is then left without a
    // selection from here.
    if (textItem >= 0)
        FrameSendMsg(text, CTL_DROPLIST_MSG_SELECT, (uintptr_t)textItem, 0);
    // With the flag set, the follow item is shown even though the spoken language has an item of
    // its own.
    const int32_t audioItem =
        PrefGetFlag(PREF_FLAG_AUDIO_MATCH_TEXT) ? 0 : FindItem(audio, UiLanguageGet(LANGUAGE_USE_AUDIO));
    if (audioItem >= 0)
        FrameSendMsg(audio, CTL_DROPLIST_MSG_SELECT, (uintptr_t)audioItem, 0);
    // Checked on each fill, so the lists become usable in the same call that gives the items their
    // full names.
    const bool ready = NamesDecoded();
    FrameEnable(text, ready ? 1 : 0);
    FrameEnable(audio, ready ? 1 : 0);
}

// Names the refused language in an error dialog. Reasons other than territory and store have no
// text and stay silent.
void GeneralPage::Refused(uint32_t language, uint32_t reason) {
    uint32_t textId = 0;
    if (reason == UI_LANGUAGE_REASON_TERRITORY)
        textId = TEXT_REFUSED_TERRITORY;
    else if (reason == UI_LANGUAGE_REASON_STORE)
        textId = TEXT_REFUSED_STORE;
    if (!textId)
        return;
    // A second refusal while the first dialog is open would need the same child code, so the old
    // dialog goes first.
    if (FrameId old = FrameGetChild(m_frameId, ERROR_DIALOG))
        FrameDestroy(old);
    UiErrorCreateDialogText(m_frameId, ERROR_DIALOG,
                            TextMakeCodedV(textId, TEXT_PARAM_CODED1, TextMakeCoded(LangGetNameTextId(language)),
                                           TEXT_PARAM_END),
                            false, false);
}

// Tries to change the text language and, when that fails, puts the list back before telling the
// user.
void GeneralPage::PickText(uint32_t index) {
    const FrameId list = FrameGetChild(m_frameId, UI_OPTGEN_CHILD_LANGUAGE_LIST);
    // An index at or past the count has no item data to read.
    if (index >= CtlDropListGetCount(list))
        return;
    const uint32_t language = CtlDropListGetItemData(list, index);
    // Picking the language already in use changes nothing and must not take the spoken language
    // along.
    if (language == UiLanguageGet(LANGUAGE_USE_TEXT))
        return;
    uint32_t reason = UI_LANGUAGE_REASON_NONE;
    // The check fills in the reason on a refusal; the language is set only when the check passes.
    if (UiLanguageCanUse(language, LANGUAGE_USE_TEXT, &reason) && UiLanguageTrySet(language, LANGUAGE_USE_TEXT)) {
        if (PrefGetFlag(PREF_FLAG_AUDIO_MATCH_TEXT))
            UiLanguageTrySet(language, LANGUAGE_USE_AUDIO);
        return;
    }
    // The control already shows the user's pick, while the language in use is still the old one.
    const int32_t item = FindItem(list, UiLanguageGet(LANGUAGE_USE_TEXT));
    if (item >= 0)
        FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (uintptr_t)item, 0);
    Refused(language, reason);
}

// One choice can change two things, the follow flag and the spoken language; a refusal must leave
// both as they were.
void GeneralPage::PickAudio(uint32_t index) {
    const FrameId list = FrameGetChild(m_frameId, UI_OPTGEN_CHILD_AUDIO_LIST);
    if (index >= CtlDropListGetCount(list))
        return;
    const uint32_t picked = CtlDropListGetItemData(list, index);
    const bool match = picked == AUDIO_FOLLOWS_TEXT;
    // Kept so that a refused choice can restore the flag.
    const bool wasMatching = PrefGetFlag(PREF_FLAG_AUDIO_MATCH_TEXT) != 0;
    if (wasMatching && match)
        return;
    PrefSetFlag(PREF_FLAG_AUDIO_MATCH_TEXT, match ? 1 : 0);
    // For the follow item the language to set is the text language, not the item's marker value.
    const uint32_t target = match ? UiLanguageGet(LANGUAGE_USE_TEXT) : picked;
    // The flag may still have changed: going from following to an explicit pick of the same
    // language stores just the flag.
    if (target == UiLanguageGet(LANGUAGE_USE_AUDIO))
        return;
    uint32_t reason = UI_LANGUAGE_REASON_NONE;
    if (UiLanguageCanUse(target, LANGUAGE_USE_AUDIO, &reason) && UiLanguageTrySet(target, LANGUAGE_USE_AUDIO))
        return;
    // The choice did not stand: neither does the flag it set, else the list
    // would show one language while the spoken one follows the text.
    PrefSetFlag(PREF_FLAG_AUDIO_MATCH_TEXT, wasMatching ? 1 : 0);
    // Index 0 is the follow item. Otherwise the item of the language still in use has to be
    // searched for.
    if (wasMatching) {
        FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, 0, 0);
    } else {
        const int32_t item = FindItem(list, UiLanguageGet(LANGUAGE_USE_AUDIO));
        if (item < 0)
            return;
        FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (uintptr_t)item, 0);
    }
    Refused(target, reason);
}

// The labels' column is as wide as the widest label, so it is measured again
// whenever a label's size changes (a decoded text, a new text scale).
void GeneralPage::Relayout() {
    const FrameId page = m_frameId;
    float labelWidth = 0.0f;
    // Must hold the labels of all the rows below; one left out could be wider than the column.
    const int32_t labels[] = {LANG_LABEL, AUDIO_LABEL, FILTER.label, CLOCK.label, SLIDERS[0].label, SLIDERS[1].label, SLIDERS[2].label};
    for (int32_t code : labels) {
        Coord2f size = {};
        // Labels not present are skipped. The call returns the address of the size passed in, so
        // the width can be read at once.
        if (FrameId label = FrameGetChild(page, code))
            labelWidth = std::max(labelWidth, FrameGetNaturalSize(&size, label)->x);
    }
    // Space between the widest label and the controls: a widest label of 120 gives a column of
    // 130.
    labelWidth += LABEL_SPACE;
    // Emptied first, as a relayout would otherwise add the same children a second time.
    layout.Clear();
    layout.SetFrame(page);
    layout.BeginColumn(3, 0, true);
    layout.AddFrame(UI_OPTGEN_CHILD_HEADER, 0, 0, true);
    layout.AddSpace(GAP, 0, 0);
    const int32_t rows[][2] = {{LANG_LABEL, UI_OPTGEN_CHILD_LANGUAGE_LIST},
                               {AUDIO_LABEL, UI_OPTGEN_CHILD_AUDIO_LIST},
                               {FILTER.label, FILTER.list},
                               {CLOCK.label, CLOCK.list},
                               {SLIDERS[0].label, SLIDERS[0].slider},
                               {SLIDERS[1].label, SLIDERS[1].slider},
                               {SLIDERS[2].label, SLIDERS[2].slider}};
    for (const auto& row : rows) {
        layout.BeginRow(3, 0, true);
        // Each label gets the same fixed width, which makes the controls of all rows start at one
        // x.
        layout.AddFrame(row[0], 0, 1, true)->SetDims({labelWidth, 0.0f}, Ui::CLayout::DIMS_FIXED);
        layout.AddFrame(row[1], 3, 1, true);
        layout.End();
    }
    for (int32_t code : CHECK_ORDER) {
        // The ratings box may not have been created; its gap is skipped with it.
        if (!FrameGetChild(page, code))
            continue;
        layout.AddSpace(GAP, 0, 0);
        layout.AddFrame(code, 0, 0, true);
    }
    layout.End();
    FrameInvalidateLayout(page);
    // Applies the new layout now rather than leaving it merely marked as out of date.
    FrameUpdateLayout(page);
}

// Sorts notices by child code and kind. Each branch returns, so a notice is handled once.
void GeneralPage::OnNotify(const FrameNotifyRec* n) {
    const int32_t child = n->controlId;
    if (n->notifyId == FRAME_NOTIFY_LAYOUT_CHANGED && child <= LAST_SIZED_CHILD) {
        // Several labels can change size in a row, as when their texts are decoded; the first
        // starts the timer and the rest add nothing, giving one relayout for them all.
        if (!relayoutPending) {
            relayoutPending = true;
            FrameSetTimer(m_frameId, RELAYOUT_TIMER, 0.0f);
        }
        return;
    }
    if (const CheckRow* c = FindCheck(child)) {
        if (n->notifyId == CTL_BTN_NOTIFY_CHECKED || n->notifyId == CTL_BTN_NOTIFY_UNCHECKED) {
            const bool checked = n->notifyId == CTL_BTN_NOTIFY_CHECKED;
            // The reverse of the rule used in building: checking an inverted box stores 0,
            // clearing it stores 1.
            PrefSetFlag(c->flag, checked != c->inverted ? 1 : 0);
        }
        // Other notices from a check box end here too and do not reach the list and slider
        // branches.
        return;
    }
    if (child == UI_OPTGEN_CHILD_LANGUAGE_LIST && n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
        PickText(n->notifyData);
        return;
    }
    if (child == UI_OPTGEN_CHILD_AUDIO_LIST && n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
        PickAudio(n->notifyData);
        return;
    }
    if (child == CLOCK.list && n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
        // The item's index is the clock mode itself, 0 to 2.
        PrefSetValue(UI_PREF_VALUE_CLOCK_MODE, n->notifyData);
        return;
    }
    if (child == FILTER.list && n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
        // Copied into a local because the broadcast passes the address of the level and not its
        // value.
        uint32_t level = n->notifyData;
        // Stored before the broadcast, so a listener that reads the preference finds the new
        // level.
        PrefSetChatFilter(level);
        FrameBroadcastMsg(UI_MSG_CHAT_FILTER_CHANGED, (uintptr_t)&level, 0);
        return;
    }
    // Values are taken when the slider is let go; notices during a drag store nothing.
    if (n->notifyId != CTLSLIDER_NOTIFY_RELEASED)
        return;
    for (const SliderRow& s : SLIDERS) {
        if (s.slider != child)
            continue;
        // The slider keeps its own range; the value is checked again here as
        // the camera takes it as it is.
        const auto v = (uint32_t)std::clamp((int32_t)n->notifyData, s.min, s.max);
        PrefSetValue(s.pref, v);
        // The camera is told at once, after the preference is stored. The field of view goes over
        // unchanged, while the rotation is a percentage: 25 to 175 becomes 0.25 to 1.75. The text
        // scale has no call here and is just stored.
        if (child == UI_OPTGEN_CHILD_FOV_SLIDER)
            GmApiSetCameraFov((float)v);
        else if (child == UI_OPTGEN_CHILD_ROTATE_SLIDER)
            GmApiSetCameraRotationSpeed((float)v / 100.0f);
    }
}

// Casts back through the base class, matching how the pointer was stored; null while no object is
// in the slot.
GeneralPage* Self(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<GeneralPage*>(static_cast<UiControlInstance*>(*hdr->param))
                                     : nullptr;
}

}  // namespace

int32_t UiOptGeneralProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->frameId && hdr->param) {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        auto* self = new GeneralPage;
        self->m_frameId = hdr->frameId;
        *hdr->param = static_cast<UiControlInstance*>(self);
        // Checks that the shared helper reads back the same object from the slot as was just
        // stored in it.
        ASSERTMSG(UiCtlInstanceFromHdr(hdr) == self, "Ptr(hdr) == ptr");
        // The frame id and the slot must be set by now, since building uses the id and child
        // messages look up the slot.
        self->Build();
        return FrameDefProc(hdr, first, second);
    }
    GeneralPage* self = hdr->frameId ? Self(hdr) : nullptr;
    if (!self)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY_PARENT: self->OnNotify(reinterpret_cast<const FrameNotifyRec*>(first)); return 0;
        case FRAME_MSG_TEXT_TAG: self->OnNativeName(reinterpret_cast<const FrameTextTagMsg*>(first)); return 0;
        // The own names do not depend on the text language, so they are kept; the items and the
        // label column are made anew. The message then goes on to the default handling.
        case FRAME_MSG_LANGUAGE:
            self->FillLanguages();
            self->Relayout();
            break;
        case FRAME_MSG_TIMER:
            // Cleared before the relayout, so that a size change caused by it can start the timer
            // again.
            self->relayoutPending = false;
            // Stopped here so that one request gives one relayout.
            FrameKillTimer(hdr->frameId, RELAYOUT_TIMER);
            self->Relayout();
            return 0;
        // Places the children from the stored description; it does not measure the labels again.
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
            // The return value tells the sender that the measure message was answered, even if it
            // gave no place for the size.
            return 1;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
