// Link controls: the URL button (a text button naming one of the product's
// web pages) and the web link (a text button linking a page of the wiki:
// a challenge, a guild, a map, a skill, a profession, or a product page).
// Addresses open through the root, which asks the player first and opens
// only web addresses.
#pragma once

#include <cstdint>
#include <string>

#include "base/rtl/array.h"
#include "engine/frame/frapi.h"

struct UiUrlRow {
    uint32_t urlId;
    uint32_t textId;
};
constexpr uint32_t UI_URL_ROWS = 26;
extern const UiUrlRow UI_URL_INFO[UI_URL_ROWS];
// The create parameter is the row (a value, not a pointer to one).
constexpr uint32_t UI_URL_MSG_SET_ROW = 81;  // first: the row
int32_t UiCtlUrlProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

enum UiLinkType : uint32_t {
    UI_LINK_URL = 0,
    UI_LINK_CHALLENGE = 1,
    UI_LINK_GUILD = 2,
    UI_LINK_MISSION = 3,
    UI_LINK_SKILL = 4,
    UI_LINK_PROFESSION = 5,
    UI_LINK_TYPES = 6,
};
constexpr uint32_t UI_LINK_CHALLENGES = 1440;
constexpr uint32_t UI_LINK_MISSION_MAPS = 2;
constexpr uint32_t UI_LINK_REGION_EXPLORABLE = 2;
// A page name and the address built from it hold at most this many
// characters with the terminator.
constexpr uint32_t UI_LINK_PAGE_CHARS = 256;
constexpr uint32_t UI_LINK_URL_DEFAULT = 4;
constexpr uint32_t UI_LINK_WIKI_URL = 20;

// The wiki page of a link, into `page`; false when the link has none (an id
// out of range, an empty guild name, or one whose page would not fit).
bool UiWebLinkPageName(uint32_t type, uint32_t id, uint32_t map, const char16_t* guild, char* page,
                       uint32_t chars);
// The link's address; false as above.
bool UiWebLinkAddress(uint32_t type, uint32_t id, uint32_t map, const char16_t* guild, char* address,
                      uint32_t chars);
// What the link's tooltip shows of an address: without its "http://" or
// "https://", and only the host of a wiki address.
std::string UiWebLinkTipText(const char* address);

constexpr int32_t UI_WEB_LINK_CHILD_BUTTON = 0;
constexpr uint32_t UI_WEB_LINK_STYLE_TALL = 0x1000;  // measured 8 higher
constexpr uint32_t UI_WEB_LINK_MSG_URL = 70;         // first: URL id
constexpr uint32_t UI_WEB_LINK_MSG_CHALLENGE = 71;   // first: challenge id
constexpr uint32_t UI_WEB_LINK_MSG_GUILD = 72;       // first: const char16_t* name
constexpr uint32_t UI_WEB_LINK_MSG_MISSION = 73;     // first: const uint32_t[2] {mission, map}
constexpr uint32_t UI_WEB_LINK_MSG_SKILL = 74;       // first: skill id
constexpr uint32_t UI_WEB_LINK_MSG_PROFESSION = 75;  // first: profession id
constexpr uint32_t UI_WEB_LINK_MSG_GET_CAPTION = 76; // second: TArray<char16_t>* (decoded)
constexpr uint32_t UI_WEB_LINK_MSG_GET_AVAILABLE = 77;  // second: uint32_t*
constexpr uint32_t UI_WEB_LINK_MSG_SET_CAPTION = 78;    // first: coded text
// A set link after one without a page (data 1); the caption decoded (data:
// the button's).
constexpr uint32_t UI_WEB_LINK_NOTIFY_AVAILABLE = 6;
constexpr uint32_t UI_WEB_LINK_NOTIFY_DECODED = 7;
int32_t UiCtlWebLinkProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
