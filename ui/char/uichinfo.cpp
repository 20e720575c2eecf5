/*
 * Shows one character's summary as a column of texts and answers questions about it. Creation and
 * the show message both lead to the same routine, which looks the name up on the account, decodes
 * the record, fills or hides each text and caches chapter, professions and flags. The query
 * messages read only that cache, so they describe the character shown last. Layout then stacks
 * whichever texts are shown. A separate procedure paints the art behind the panel and keeps no
 * state.
 */
#include <algorithm>
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/char/uichcards.h"
#include "ui/char/uichint.h"
#include "ui/char/uichselect.h"
#include "ui/char/uichsummary.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictlinstance.h"

namespace {

constexpr uint32_t TEXT_NAME = 8;
constexpr uint32_t TEXT_MALE = 10;
constexpr uint32_t TEXT_FEMALE = 11;
constexpr uint32_t TEXT_NO_PROFESSION = 3;
constexpr uint32_t TEXT_LOCATION = 455;
constexpr uint32_t TEXT_ROLEPLAYING = 456;
constexpr uint32_t TEXT_PVP = 457;
constexpr uint32_t TEXT_LEVEL = 458;
constexpr uint32_t TEXT_UNREADABLE = 460;
constexpr uint32_t TEXT_INSTANCE = 511;
constexpr uint32_t TEXT_PROFESSIONS = 767;
// Map ids are looked up only below this bound and above 0, so 876 is the last one that can name a
// location.
constexpr uint32_t MISSIONS = 877;
// FLAG_PVP is bit 0, so masking with it already gives the 0 or 1 that the PvP query returns;
// FLAG_VALID is 2 and has to be converted.
constexpr uint32_t FLAG_PVP = 1, FLAG_VALID = 2, FLAG_STATS = 4;
constexpr uint32_t NAME_UNITS = GC_CHARACTER_NAME_UNITS;
constexpr float INFO_MARGIN = 15;
// Against the top and the left edge, taking the height it uses.
constexpr uint32_t INFO_PLACEMENT = FRAME_MARGINS_Y1 | FRAME_MARGINS_X0 | FRAME_MARGINS_CONSUME_Y;

// Creation order is the top-to-bottom order.
constexpr int32_t CHILDREN[7] = {UI_CHINFO_NAME,     UI_CHINFO_PROFESSIONS, UI_CHINFO_KIND, UI_CHINFO_CAMPAIGN,
                                 UI_CHINFO_LEVEL,    UI_CHINFO_LOCATION,    UI_CHINFO_ERROR};

class CharInfo : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnLayout(uintptr_t input) override;
    int32_t Message(uint32_t msg, uintptr_t first, uintptr_t second);

private:
    void Show(const char16_t* name);
    void Set(int32_t child, const char16_t* text, bool shown);

    char16_t m_name[NAME_UNITS] = {};
    // The values from here on are the cached answers to the query messages. Without a usable
    // summary they are -1, 0 and UI_CHAR_PROFESSION_NONE.
    int32_t m_chapter = -1;
    uint32_t m_flags = 0;
    uint32_t m_primary = UI_CHAR_PROFESSION_NONE;
    uint32_t m_secondary = UI_CHAR_PROFESSION_NONE;
};

void CharInfo::OnCreate(uintptr_t input) {
    // All seven texts are created empty and stay for the panel's life; Show only changes their
    // content and visibility.
    for (int32_t code : CHILDREN) {
        CtlTextCreateParam param = {nullptr};
        FrameId child = FrameCreate(m_frameId, code == UI_CHINFO_ERROR ? 0 : 0x300, code, CtlTextProc, &param, nullptr);
        if (code == UI_CHINFO_NAME)
            FrameSetTextStyle(child, 8);
    }
    // The create message carries the address of the create parameter.
    Show(input ? *reinterpret_cast<const char16_t* const*>(input) : nullptr);
}

// A null text empties the control, so nothing of the previous character remains. Visibility is
// separate: a text can be empty and still shown. A child that does not exist is skipped.
void CharInfo::Set(int32_t child, const char16_t* text, bool shown) {
    FrameId id = FrameGetChild(m_frameId, child);
    if (!id)
        return;
    if (text)
        CtlTextSetCodedText(id, text);
    else
        CtlTextSetText(id, u"");
    FrameShow(id, shown);
}

void CharInfo::Show(const char16_t* name) {
    // Cleared first, so a short name leaves no tail of a longer one; the copy stops one unit early
    // to keep the ending zero.
    std::memset(m_name, 0, sizeof(m_name));
    for (uint32_t i = 0; name && name[i] && i + 1 < NAME_UNITS; ++i)
        m_name[i] = name[i];
    GcCharacterSummary info = {};
    // A name gone from the account (deleted or renamed by another client)
    // shows as a character that cannot be read.
    const bool found = m_name[0] && UICH_CALL(summary, m_name, &info) && !StrCmp(m_name, info.name, NAME_UNITS);
    // An empty name is not logged, but it takes the same path as an unreadable character below.
    if (m_name[0] && !found)
        LogMsg(LOG_WARNING, "Character select: the info panel's character is not on the account");
    UiCharSummary s;
    bool converted = false;
    // Decode runs only for a character that was found; otherwise s keeps its initial values. The
    // length is cut to the size of the data array, so a larger dataBytes cannot make Decode read
    // past it.
    const bool decoded =
        found && s.Decode(std::min<uint32_t>(info.dataBytes, GC_CHARACTER_DATA_BYTES), info.data, &converted);
    // The marker follows the sex bit and is appended to the texts passed through marked; the name
    // goes without it. A null text stays null, so Set can still clear the control.
    const uint32_t marker = s.GetSex() ? TEXT_MALE : TEXT_FEMALE;
    auto marked = [marker](const char16_t* text) { return text ? TextAppendCoded(text, marker) : nullptr; };
    Set(UI_CHINFO_NAME, TextMakeCodedV(TEXT_NAME, TEXT_PARAM_STR1, m_name, TEXT_PARAM_END), true);

    // A record that decoded but had to be converted counts as unreadable here too.
    const bool usable = decoded && !converted;
    if (!usable) {
        // The cache is reset along with the texts, or the queries would go on answering for the
        // previous character.
        m_chapter = -1;
        m_primary = m_secondary = UI_CHAR_PROFESSION_NONE;
        m_flags = 0;
        Set(UI_CHINFO_ERROR, marked(TextMakeCoded(TEXT_UNREADABLE)), true);
        for (int32_t code : {UI_CHINFO_CAMPAIGN, UI_CHINFO_LEVEL, UI_CHINFO_LOCATION, UI_CHINFO_PROFESSIONS,
                             UI_CHINFO_KIND})
            Set(code, nullptr, false);
        return;
    }
    Set(UI_CHINFO_ERROR, nullptr, false);
    m_chapter = (int32_t)s.campaign;
    m_primary = s.GetPrimaryProfession();
    m_secondary = s.secondaryProfession;
    m_flags = (s.pvp ? FLAG_PVP : 0) | FLAG_VALID | (s.statsFlag ? FLAG_STATS : 0);

    // An instance takes precedence over the map. With neither, or when the map has no text, the
    // location is emptied but stays shown.
    const char16_t* where = nullptr;
    uint32_t mapText = 0, region = 0;
    if (s.HasInstance())
        where = TextMakeCoded(TEXT_INSTANCE);
    else if (s.map && s.map < MISSIONS && UICH_CALL(mapInfo, s.map, &mapText, &region) && mapText)
        where = TextMakeCoded(mapText);
    Set(UI_CHINFO_LOCATION, where ? marked(TextMakeCodedV(TEXT_LOCATION, TEXT_PARAM_CODED1, where, TEXT_PARAM_END))
                                  : nullptr,
        true);

    // A chapter is named only for a roleplaying character of campaigns 1 to 5 whose label is
    // known; in every other case the line is hidden.
    const char16_t* chapter = nullptr;
    if (!s.pvp && s.campaign >= 1 && s.campaign <= 5)
        if (const uint32_t label = UICH_CALL(chapterLabelText, s.campaign))
            chapter = marked(TextMakeCoded(label));
    Set(UI_CHINFO_KIND, marked(TextMakeCoded(s.pvp ? TEXT_PVP : TEXT_ROLEPLAYING)), true);
    Set(UI_CHINFO_CAMPAIGN, chapter, chapter != nullptr);
    Set(UI_CHINFO_LEVEL, marked(TextMakeCodedV(TEXT_LEVEL, TEXT_PARAM_NUM1, s.level, TEXT_PARAM_END)), true);

    // Values from UI_CHAR_PROFESSION_NONE up count as no secondary profession for the text, while
    // m_secondary keeps the raw value.
    const uint32_t secondary = s.secondaryProfession >= UI_CHAR_PROFESSION_NONE ? 0 : s.secondaryProfession;
    const uint32_t primaryText = m_primary ? UICH_CALL(professionText, m_primary) : 0;
    const char16_t* professions;
    // The pair is shown only when the primary has a text. If it has none, the secondary is left
    // out as well and TEXT_NO_PROFESSION is used.
    if (secondary && primaryText) {
        const char16_t* first = TextMakeCoded(primaryText);
        const char16_t* second = TextMakeCoded(UICH_CALL(professionText, secondary));
        professions = TextMakeCodedV(TEXT_PROFESSIONS, TEXT_PARAM_CODED1, first, TEXT_PARAM_CODED1 + 1, second,
                                     TEXT_PARAM_END);
    } else {
        professions = TextMakeCoded(primaryText ? primaryText : TEXT_NO_PROFESSION);
    }
    Set(UI_CHINFO_PROFESSIONS, marked(professions), true);
}

// The shown texts stack from the top, half a line apart, 15 in from the
// left; without it every text stood at the panel's origin, over the others.
void CharInfo::OnLayout(uintptr_t input) {
    const auto* msg = reinterpret_cast<const FrameLayoutMsg*>(input);
    if (!msg)
        return;
    // Each placement takes its height off this rectangle, so the next text lands below it.
    FrameRect margins = {0.0f, 0.0f, msg->width, msg->height};
    FrameMarginsShrink(INFO_MARGIN, FRAME_MARGINS_X0, &margins);
    for (int32_t code : CHILDREN) {
        FrameId child = FrameGetChild(m_frameId, code);
        if (!child || !FrameIsShown(child))
            continue;
        // The gap comes before every shown text, the first included. If each text measures and
        // uses 20, the first starts 10 below the top and the second at 40. Hidden texts are
        // skipped before this and leave no gap.
        FrameMarginsShrink(FrameGetTextHeight(child) / 2, FRAME_MARGINS_Y1, &margins);
        FramePlaceInMargins(child, INFO_PLACEMENT, &margins, nullptr);
    }
}

// Queries write one 32-bit value through second, which must not be null; the show message takes
// the name in first, and null there means no character.
int32_t CharInfo::Message(uint32_t msg, uintptr_t first, uintptr_t second) {
    auto* out = reinterpret_cast<uint32_t*>(second);
    switch (msg) {
        case UI_CHINFO_MSG_CHAPTER:
            ASSERTMSG(out, "chapter");
            *reinterpret_cast<int32_t*>(out) = m_chapter;
            return 0;
        case UI_CHINFO_MSG_PVP:
            ASSERTMSG(out, "isPvp");
            *out = m_flags & FLAG_PVP;
            return 0;
        case UI_CHINFO_MSG_PRIMARY:
            ASSERTMSG(out, "profPrimary");
            *out = m_primary;
            return 0;
        case UI_CHINFO_MSG_SECONDARY:
            ASSERTMSG(out, "profSecondary");
            *out = m_secondary;
            return 0;
        case UI_CHINFO_MSG_VALID:
            ASSERTMSG(out, "summaryIsValid");
            *out = (m_flags & FLAG_VALID) ? 1 : 0;
            return 0;
        case UI_CHINFO_MSG_SHOW:
            Show(reinterpret_cast<const char16_t*>(first));
            return 0;
        default:
            return 0;
    }
}

}  // namespace

int32_t UiCharInfoProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // These messages go straight to the object, but only once one is stored in the frame's
    // parameter. Until then they take the normal route below. The range test relies on the six
    // message ids being consecutive.
    if (hdr->msgId >= UI_CHINFO_MSG_CHAPTER && hdr->msgId <= UI_CHINFO_MSG_SHOW && hdr->param && *hdr->param)
        return static_cast<CharInfo*>(static_cast<UiControlInstance*>(*hdr->param))->Message(hdr->msgId, first, second);
    return UiCtlInstanceProc<CharInfo>(hdr, first, second);
}

int32_t UiCharInfoBackgroundProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_PAINT) {
        const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
        // Drawn only when the paint asks for this layer, which is bit 1, value 2, of the mask.
        if (paint && (paint->layers & (1u << UI_CHINFO_BACKGROUND_LAYER))) {
            // Frame coordinates grow upwards: the art reaches above the panel.
            const FrameRect rect = {0, 0, paint->width, paint->height + UI_CHINFO_BACKGROUND_ABOVE};
            UiArtQuad(hdr->frameId, &rect, UI_CHINFO_BACKGROUND_ART, 128, 128, UI_CHINFO_BACKGROUND_LAYER);
        }
    }
    // Every message still reaches the default procedure, paint included.
    return FrameDefProc(hdr, first, second);
}
