// The URL button and the web link.
#include "ui/uictlweblink.h"

#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/services/url.h"
#include "const/constgame.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "ui/uiapi.h"
#include "ui/uitip.h"

// Links text buttons to web pages through two frame procedures and the functions that build the
// addresses. The URL button holds a row of this table, which gives both its caption and the URL id
// it launches, so callers' row numbers depend on the order of the entries. The web link keeps a
// WebLink object per frame: setter messages pass through SetLink, which stores the target, tests
// whether an address can be built and renews the tooltip. An address is made by naming the page,
// then building the URL from that name or, for product links, from the id. A click builds the
// address afresh before launching it.
const UiUrlRow UI_URL_INFO[UI_URL_ROWS] = {
    {26, 40153}, {27, 13}, {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16}, {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

namespace {

constexpr uint32_t BUTTON_STYLES = 0x300;
// The caption a web link's button gets at creation; UI_WEB_LINK_MSG_SET_CAPTION replaces it.
constexpr uint32_t CAPTION_TEXT = 3;
constexpr uint32_t TIP_STYLES = 0x2000;
constexpr float TALL_EXTRA = 8;

// Appends a zero-terminated UTF-16 text as UTF-8, so that UrlEncode receives bytes. The text must
// not be null; an empty one appends nothing.
void AppendUtf8(std::string* out, const char16_t* text) {
    for (const char16_t* p = text; *p; ++p) {
        uint32_t c = *p;
        // Reading p[1] stays within the text, because *p is not the terminator and so p[1] is at
        // worst the terminator itself. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600, and the extra ++p skips its second half.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form, so the replacement
            // character stands in for it.
            c = 0xFFFD;
        }
        // The length follows the code point: one byte below 0x80, two below 0x800, three below
        // 0x10000, otherwise four. For example, 0xE9 becomes C3 A9.
        if (c < 0x80) {
            *out += (char)c;
        } else if (c < 0x800) {
            *out += (char)(0xC0 | (c >> 6));
            *out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out += (char)(0xE0 | (c >> 12));
            *out += (char)(0x80 | ((c >> 6) & 0x3F));
            *out += (char)(0x80 | (c & 0x3F));
        } else {
            *out += (char)(0xF0 | (c >> 18));
            *out += (char)(0x80 | ((c >> 12) & 0x3F));
            *out += (char)(0x80 | ((c >> 6) & 0x3F));
            *out += (char)(0x80 | (c & 0x3F));
        }
    }
}

// Formats one number into the page and reports success only for a positive result, so an empty or
// failed print counts as having no page.
bool Printed(char* page, uint32_t chars, const char* format, uint32_t value) {
    return StrPrintfA(page, chars, format, value) > 0;
}

}  // namespace

// Checks the id against the range of its type before using it, then writes the page name. The page
// is emptied first, so an id out of range or a refused guild name leaves an empty string. Only the
// guild type reads the guild argument, and only the mission type reads map.
bool UiWebLinkPageName(uint32_t type, uint32_t id, uint32_t map, const char16_t* guild, char* page,
                       uint32_t chars) {
    ASSERT(page);
    ASSERT(chars);
    page[0] = 0;
    switch (type) {
        // A product link has no wiki page name: the page stays empty and true means just that the
        // id is in range. UiWebLinkAddress then builds from the id.
        case UI_LINK_URL: return id != URL_ID_NONE && id < URL_IDS;
        case UI_LINK_CHALLENGE: return id < UI_LINK_CHALLENGES && Printed(page, chars, "Game_link:Quest_%u", id);
        case UI_LINK_SKILL: return id < SKILLS && Printed(page, chars, "Game_link:Skill_%u", id);
        case UI_LINK_PROFESSION:
            return id < CHAR_PROFESSIONS && Printed(page, chars, "Game_link:Skills_for_profession_%u", id);
        case UI_LINK_MISSION: {
            // The id must be tested before ConstMissionGetClientData is called with it below.
            if (id >= MISSIONS || map >= UI_LINK_MISSION_MAPS)
                return false;
            // Map 0 names the outpost whatever the region is. Map 1 names the explorable page when
            // the mission's region word is UI_LINK_REGION_EXPLORABLE, and the mission page
            // otherwise.
            const char* format = map == 0 ? "Game_link:Outpost_%u"
                                 : ConstMissionGetClientData(id)[MISSION_WORD_REGION] == UI_LINK_REGION_EXPLORABLE
                                     ? "Game_link:Explorable_%u"
                                     : "Game_link:Mission_%u";
            return Printed(page, chars, format, id);
        }
        case UI_LINK_GUILD: {
            if (!guild || !guild[0])
                return false;
            std::string name;
            AppendUtf8(&name, guild);
            // Done before escaping, so that a space reaches the page name as an underscore and not
            // as an escape sequence.
            for (char& c : name)
                if (c == ' ')
                    c = '_';
            // Escaped whole, then measured: a name whose page would not fit
            // has no page rather than a cut one naming another guild.
            std::string escaped(3 * name.size() + 1, '\0');
            UrlEncode(escaped.data(), name.c_str(), (unsigned)escaped.size());
            const std::string whole = "Guild:" + std::string(escaped.c_str());
            // Both limits count the terminator. "Guild:" takes 6 characters, so with a
            // 256-character page the escaped name may have at most 249.
            if (whole.size() + 1 > chars || whole.size() + 1 > UI_LINK_PAGE_CHARS)
                return false;
            memcpy(page, whole.c_str(), whole.size() + 1);
            return true;
        }
        default: return false;
    }
}

// Names the page, builds the URL in a larger local buffer and copies it only when it fits
// complete. On failure the address is left as an empty string.
bool UiWebLinkAddress(uint32_t type, uint32_t id, uint32_t map, const char16_t* guild, char* address,
                      uint32_t chars) {
    ASSERT(address);
    ASSERT(chars);
    address[0] = 0;
    char page[UI_LINK_PAGE_CHARS];
    if (!UiWebLinkPageName(type, id, map, guild, page, UI_LINK_PAGE_CHARS))
        return false;
    // Built with room to spare and measured: an address cut to the buffer
    // would open another page (another guild's, or a broken escape).
    char whole[2 * UI_LINK_PAGE_CHARS];
    if (type == UI_LINK_URL)
        UrlBuildDefault(id, sizeof(whole), whole);
    else
        UrlBuild(UI_LINK_WIKI_URL, page, sizeof(whole), whole);
    const size_t length = strlen(whole);
    // A result that fills the local buffer may have been cut, so 511 characters in the 512 bytes
    // are refused as well as an empty result. The caller's limit comes last: with 256 characters,
    // the longest address accepted has 255.
    if (!length || length + 1 >= sizeof(whole) || length + 1 > chars)
        return false;
    memcpy(address, whole, length + 1);
    return true;
}

// Works on its own copy, so the address used for launching keeps its scheme and path. Null gives
// an empty text.
std::string UiWebLinkTipText(const char* address) {
    std::string text = address ? address : "";
    // The scheme goes, either of the two a link may have: cutting a wiki
    // address at its first "/" must leave the host, not "https:".
    for (const char* scheme : {"http://", "https://"}) {
        const size_t length = strlen(scheme);
        if (text.size() >= length && StrCmpIA(text.c_str(), scheme, (unsigned)length) == 0) {
            text.erase(0, length);
            break;
        }
    }
    // The first slash is the end of the host only because the scheme has already been removed.
    // Addresses without "wiki." keep their path.
    if (text.find("wiki.") != std::string::npos) {
        const size_t slash = text.find('/');
        if (slash != std::string::npos)
            text.erase(slash);
    }
    return text;
}

// ---------------------------------------------------------------------------
// The URL button

namespace {

// Compares at full pointer width before narrowing; otherwise a 64-bit value such as 0x100000001
// would pass as row 1. A row out of range falls back to 0, so the result can index the table.
uint32_t CheckedRow(uintptr_t row) {
    ASSERTMSG(row < UI_URL_ROWS, "url < arrsize(s_urlInfo)");
    return row < UI_URL_ROWS ? (uint32_t)row : 0;
}

// Changes the stored row and the caption together, because a click reads the row back from the
// user data to choose the URL.
void ShowRow(FrameId id, uint32_t row) {
    FrameSetUserData(id, row);
    CtlTextBtnSetCodedText(id, TextMakeCoded(UI_URL_INFO[row].textId));
}

}  // namespace

int32_t UiCtlUrlProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Answered ahead of the frame id test below, so the query also works when the header carries
    // no frame.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        // The text button below takes the row's text as its create
        // parameter, not the row.
        auto* query = reinterpret_cast<FrameClassQuery*>(first);
        *query->baseProc = CtlTextBtnProc;
        // Static because the base class receives a pointer into this string after the function has
        // returned. The next query for a URL button overwrites it, so the pointer must not be kept
        // beyond that.
        static std::u16string s_caption;
        s_caption = TextMakeCoded(UI_URL_INFO[CheckedRow((uintptr_t)query->createParam)].textId);
        if (query->baseCreateParam)
            *query->baseCreateParam = (void*)s_caption.c_str();
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Here first points to the create parameter, whose pointer value is itself the row
            // number; a null first means row 0. The message goes on to FrameDefProc, so the text
            // button below is created too.
            FrameSetUserData(id, CheckedRow(first ? (uintptr_t) * reinterpret_cast<void* const*>(first) : 0));
            break;
        case UI_URL_MSG_SET_ROW: ShowRow(id, CheckedRow(first)); return 0;
        case FRAME_MSG_NOTIFY_SELF: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // The remainder keeps the table index in range whatever the user data holds. The
            // notification still continues to FrameDefProc afterwards.
            if (n->notifyId == CTLTEXTBTN_NOTIFY_ACTIVATED)
                UiLaunchUrlId(UI_URL_INFO[FrameGetUserData(id) % UI_URL_ROWS].urlId);
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// ---------------------------------------------------------------------------
// The web link

namespace {

// The state of one web link, held through the frame's param slot: allocated on create and deleted
// on destroy. The guild name is a copy, so the caller's string need not outlive the message that
// set it.
struct WebLink {
    uint32_t type = UI_LINK_URL;
    uint32_t id = UI_LINK_URL_DEFAULT;
    uint32_t map = 0;
    std::u16string guild;
    // Whether the current target has an address. It starts true, so the first link set after
    // creation sends no UI_WEB_LINK_NOTIFY_AVAILABLE.
    bool available = true;
};

WebLink* Link(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<WebLink*>(*hdr->param) : nullptr;
}

// The buffer must hold UI_LINK_PAGE_CHARS characters, since that size is passed on without being
// checked here.
bool Address(const WebLink& link, char* address) {
    return UiWebLinkAddress(link.type, link.id, link.map, link.guild.c_str(), address, UI_LINK_PAGE_CHARS);
}

// Replaces the button's tooltip with the shortened address, or removes it when the link has no
// page, so no tip of an earlier target remains. It reads link.available, which must therefore be
// up to date before the call.
void RenewTip(FrameId id, const WebLink& link) {
    FrameId button = FrameGetChild(id, UI_WEB_LINK_CHILD_BUTTON);
    if (!button)
        return;
    char address[UI_LINK_PAGE_CHARS];
    if (!link.available || !Address(link, address)) {
        FrameKillTip(button);
        return;
    }
    const std::string text = UiWebLinkTipText(address);
    // The address is wrapped as a literal in coded text: an opening code, the characters, then a
    // closing code. Brackets and backslashes get a backslash in front, so "[" is stored as "\[".
    std::u16string coded(1, CONCAT_LITERAL);
    // Unsigned, because a signed byte such as 0xE9 would widen to 0xFFE9.
    for (unsigned char c : text) {
        if (c == '[' || c == '\\' || c == ']')
            coded += u'\\';
        coded += c < STRING_CHAR_FIRST ? u'?' : (char16_t)c;
    }
    coded += TERM_INTERMEDIATE;
    // The size is given in bytes and includes the terminating zero, hence one more than the
    // string's length.
    FrameSetTip(button, TIP_STYLES, UiTipTextProc, coded.c_str(), (uint32_t)(coded.size() + 1) * sizeof(char16_t));
}

// The common path of all the setter messages. A target without a page is still stored, but marked
// unavailable and logged; the tooltip is renewed after that mark is set.
void SetLink(FrameId id, WebLink* link, uint32_t type, uint32_t value, uint32_t map, const char16_t* guild) {
    // Saved before the new target overwrites it, since the notification at the end depends on the
    // state of the previous link.
    const bool wasAvailable = link->available;
    link->type = type;
    link->id = value;
    link->map = map;
    link->guild = guild ? guild : u"";
    char address[UI_LINK_PAGE_CHARS];
    link->available = Address(*link, address);
    if (!link->available)
        LogMsg(LOG_WARNING, "Web link: no page for link type %u (%u, %u)", type, value, map);
    RenewTip(id, *link);
    if (!wasAvailable)
        FrameNotify(id, UI_WEB_LINK_NOTIFY_AVAILABLE, 1, 0);
}

}  // namespace

int32_t UiCtlWebLinkProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The param slot is where the WebLink pointer lives, so without it there is no state to work
    // on.
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    // Handled before the null test below, because the object does not exist until this branch
    // makes it.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!*hdr->param, "!obj");
        *hdr->param = new WebLink;
        FrameId button = FrameCreate(id, BUTTON_STYLES, UI_WEB_LINK_CHILD_BUTTON, CtlTextBtnProc, nullptr, nullptr);
        CtlTextBtnSetCodedText(button, TextMakeCoded(CAPTION_TEXT));
        // Subscribes the frame to language changes, which renew the tooltip further down.
        FrameRegisterMsg(id, FRAME_MSG_LANGUAGE);
        RenewTip(id, *Link(hdr));
        return FrameDefProc(hdr, first, second);
    }
    WebLink* link = Link(hdr);
    if (!link)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            // The default handling runs while the object still exists, so a message reaching this
            // procedure during it finds valid state. Clearing the slot afterwards sends later
            // messages to FrameDefProc.
            const int32_t result = FrameDefProc(hdr, first, second);
            delete link;
            *hdr->param = nullptr;
            return result;
        }
        case UI_WEB_LINK_MSG_URL: SetLink(id, link, UI_LINK_URL, (uint32_t)first, 0, nullptr); return 0;
        case UI_WEB_LINK_MSG_CHALLENGE: SetLink(id, link, UI_LINK_CHALLENGE, (uint32_t)first, 0, nullptr); return 0;
        case UI_WEB_LINK_MSG_GUILD: {
            const auto* name = reinterpret_cast<const char16_t*>(first);
            ASSERTMSG(name, "guildName");
            // A null or empty name is stored as an empty string, which has no page, so the link
            // becomes unavailable. A null mission pointer below leaves the link as it was instead.
            SetLink(id, link, UI_LINK_GUILD, 0, 0, name);
            return 0;
        }
        case UI_WEB_LINK_MSG_MISSION: {
            const auto* words = reinterpret_cast<const uint32_t*>(first);
            ASSERTMSG(words, "mission");
            if (words)
                SetLink(id, link, UI_LINK_MISSION, words[0], words[1], nullptr);
            return 0;
        }
        case UI_WEB_LINK_MSG_SKILL: SetLink(id, link, UI_LINK_SKILL, (uint32_t)first, 0, nullptr); return 0;
        case UI_WEB_LINK_MSG_PROFESSION: SetLink(id, link, UI_LINK_PROFESSION, (uint32_t)first, 0, nullptr); return 0;
        case UI_WEB_LINK_MSG_GET_CAPTION: {
            auto* out = reinterpret_cast<TArray<char16_t>*>(second);
            ASSERTMSG(out, "decodedText");
            if (!out)
                return 0;
            const FrameId button = FrameGetChild(id, UI_WEB_LINK_CHILD_BUTTON);
            // The length excludes the terminator, so the array gets one element more. Without a
            // button the caller receives an empty string and not an untouched array.
            const uint32_t length = button ? CtlTextBtnGetTextLength(button) : 0;
            out->SetCount(length + 1);
            if (button)
                CtlTextBtnGetText(button, out->Ptr(), length + 1);
            else
                (*out)[0] = 0;
            return 0;
        }
        case UI_WEB_LINK_MSG_GET_AVAILABLE:
            ASSERTMSG(second, "pageIsAvailable");
            if (second)
                *reinterpret_cast<uint32_t*>(second) = link->available ? 1 : 0;
            return 0;
        case UI_WEB_LINK_MSG_SET_CAPTION:
            ASSERTMSG(first, "codedText");
            // Changes only what the button shows; the target and its tooltip stay.
            if (FrameId button = FrameGetChild(id, UI_WEB_LINK_CHILD_BUTTON); button && first)
                CtlTextBtnSetCodedText(button, reinterpret_cast<const char16_t*>(first));
            return 0;
        case FRAME_MSG_LANGUAGE: RenewTip(id, *link); break;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // Notifications of other children are left to FrameDefProc.
            if (n->controlId != UI_WEB_LINK_CHILD_BUTTON)
                break;
            if (n->notifyId == CTLTEXTBTN_NOTIFY_ACTIVATED) {
                // A link without a page does nothing when clicked.
                char address[UI_LINK_PAGE_CHARS];
                if (link->available && Address(*link, address))
                    UiLaunchUrl(address);
                return 0;
            }
            if (n->notifyId == CTLTEXTBTN_NOTIFY_DECODED) {
                // Passes the button's data on under the link's own notification id, so the owner
                // need not know about the inner button.
                FrameNotify(id, UI_WEB_LINK_NOTIFY_DECODED, n->notifyData, n->notifyParam);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            // The button fills the whole frame, so the extra height of the tall style goes to the
            // button as well.
            if (FrameId button = FrameGetChild(id, UI_WEB_LINK_CHILD_BUTTON)) {
                const Coord2f at = {0, 0}, size = {m->width, m->height};
                FrameSetPosition(button, &at, &size);
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            const Coord2f most = {m->width, m->height};
            *m->size = {0, 0};
            if (FrameId button = FrameGetChild(id, UI_WEB_LINK_CHILD_BUTTON))
                FrameMeasure(m->size, button, &most);
            // Added after the button has been measured: a button 20 high gives a link 28 high. The
            // sum is not held to the height offered in the message.
            if (FrameTestStyles(id, UI_WEB_LINK_STYLE_TALL))
                m->size->y += TALL_EXTRA;
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
