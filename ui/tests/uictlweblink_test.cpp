// The link controls: the wiki pages and addresses of each link type (a
// guild's name escaped, and bounded), the tooltip's short address, the URL
// button's rows, and the web link's click, availability and tooltip on the
// real frame system.
#include "ui/uictlweblink.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "base/services/url.h"
#include "const/constgame.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frtip.h"
#include "engine/frame/tests/frinput.h"
#include "ui/uiapi.h"

namespace {

// The first map whose client row has (or has not) the explorable region.
uint32_t LinkMapWithRegion(bool explorable) {
    for (uint32_t map = 1; map < MISSIONS; ++map)
        if ((ConstMissionGetClientData(map)[MISSION_WORD_REGION] == UI_LINK_REGION_EXPLORABLE) == explorable)
            return map;
    return MISSIONS;
}

std::string Page(uint32_t type, uint32_t id, uint32_t map = 0, const char16_t* guild = nullptr) {
    char page[UI_LINK_PAGE_CHARS];
    if (!UiWebLinkPageName(type, id, map, guild, page, sizeof(page)))
        return "(none)";
    return page;
}

TEST(UiWebLinkPages, EachTypeNamesItsWikiPage) {
    const uint32_t explorable = LinkMapWithRegion(true), other = LinkMapWithRegion(false);
    ASSERT_LT(explorable, MISSIONS);
    ASSERT_LT(other, MISSIONS);
    struct Case {
        const char* what;
        uint32_t type, id, map;
        const char16_t* guild;
        std::string page;
    };
    const Case cases[] = {
        {"a challenge", UI_LINK_CHALLENGE, 1439, 0, nullptr, "Game_link:Quest_1439"},
        {"a challenge past the last", UI_LINK_CHALLENGE, 1440, 0, nullptr, "(none)"},
        {"a skill", UI_LINK_SKILL, 3432, 0, nullptr, "Game_link:Skill_3432"},
        {"a skill past the last", UI_LINK_SKILL, 3433, 0, nullptr, "(none)"},
        {"a profession", UI_LINK_PROFESSION, 10, 0, nullptr, "Game_link:Skills_for_profession_10"},
        {"a profession past the last", UI_LINK_PROFESSION, 11, 0, nullptr, "(none)"},
        {"an outpost", UI_LINK_MISSION, other, 0, nullptr, "Game_link:Outpost_" + std::to_string(other)},
        {"an explorable map", UI_LINK_MISSION, explorable, 1, nullptr,
         "Game_link:Explorable_" + std::to_string(explorable)},
        {"another map", UI_LINK_MISSION, other, 1, nullptr, "Game_link:Mission_" + std::to_string(other)},
        {"a map's third map", UI_LINK_MISSION, other, 2, nullptr, "(none)"},
        {"a map past the last", UI_LINK_MISSION, MISSIONS, 0, nullptr, "(none)"},
        {"a guild, spaces as underscores", UI_LINK_GUILD, 0, 0, u"Iron Fist of Tarn", "Guild:Iron_Fist_of_Tarn"},
        {"a guild's other characters escaped as UTF-8", UI_LINK_GUILD, 0, 0, u"K\u00f6nig & Co/2",
         "Guild:K%C3%B6nig_%26_Co%2F2"},
        {"no guild name", UI_LINK_GUILD, 0, 0, u"", "(none)"},
        {"a product page has no wiki page", UI_LINK_URL, 4, 0, nullptr, ""},
        {"no URL", UI_LINK_URL, URL_ID_NONE, 0, nullptr, "(none)"},
        {"a URL past the last", UI_LINK_URL, URL_IDS, 0, nullptr, "(none)"},
        {"a type past the last", UI_LINK_TYPES, 1, 0, nullptr, "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Page(c.type, c.id, c.map, c.guild), c.page) << c.what;
}

// A guild name from the network whose escaped page would not fit has no
// page at all: a cut one would name another guild.
TEST(UiWebLinkPages, AGuildNameTooLongForThePageHasNone) {
    // 83 escaped characters of three bytes each: 6 + 249 = 255 fits with the
    // terminator; one more does not.
    std::u16string fits(83, u'&');
    EXPECT_EQ(Page(UI_LINK_GUILD, 0, 0, fits.c_str()).size(), 255u);
    fits += u'&';
    EXPECT_EQ(Page(UI_LINK_GUILD, 0, 0, fits.c_str()), "(none)");
    // Nor a page into a buffer too small for it.
    char small[8];
    EXPECT_FALSE(UiWebLinkPageName(UI_LINK_GUILD, 0, 0, u"Iron Fist", small, sizeof(small)));

    // A page that fits whose address does not has no link either: the cut
    // address would end inside the name or inside one of its escapes.
    char prefix[UI_LINK_PAGE_CHARS];
    UrlBuild(UI_LINK_WIKI_URL, "Guild:", sizeof(prefix), prefix);
    const size_t room = UI_LINK_PAGE_CHARS - 1 - strlen(prefix);
    std::u16string name((room / 3), u'&');
    name += std::u16string(room % 3, u'a');
    char address[UI_LINK_PAGE_CHARS];
    ASSERT_TRUE(UiWebLinkAddress(UI_LINK_GUILD, 0, 0, name.c_str(), address, sizeof(address)));
    EXPECT_EQ(strlen(address), UI_LINK_PAGE_CHARS - 1u);
    EXPECT_EQ(std::string(address), std::string(prefix) + Page(UI_LINK_GUILD, 0, 0, name.c_str()).substr(6));
    for (const char16_t* more : {u"a", u"&"}) {
        const std::u16string longer = name + more;
        EXPECT_NE(Page(UI_LINK_GUILD, 0, 0, longer.c_str()), "(none)");
        EXPECT_FALSE(UiWebLinkAddress(UI_LINK_GUILD, 0, 0, longer.c_str(), address, sizeof(address)));
        EXPECT_STREQ(address, "");
    }
}

TEST(UiWebLinkPages, AddressesAreTheWikisAndTheTipShowsTheirHost) {
    char address[UI_LINK_PAGE_CHARS];
    ASSERT_TRUE(UiWebLinkAddress(UI_LINK_SKILL, 5, 0, nullptr, address, sizeof(address)));
    char wiki[UI_LINK_PAGE_CHARS];
    UrlBuild(UI_LINK_WIKI_URL, "Game_link:Skill_5", sizeof(wiki), wiki);
    EXPECT_STREQ(address, wiki);
    EXPECT_TRUE(UiIsWikiUrl(address));
    EXPECT_FALSE(UiWebLinkAddress(UI_LINK_SKILL, SKILLS, 0, nullptr, address, sizeof(address)));
    EXPECT_STREQ(address, "");
    struct Case {
        const char* address;
        std::string tip;
    } cases[] = {
        {"http://wiki.example.org/wiki/Game_link:Skill_5", "wiki.example.org"},
        {"HTTP://Wiki.example.org/wiki/Page", "Wiki.example.org/wiki/Page"},  // "wiki." is matched as written
        {"http://www.example.org/news", "www.example.org/news"},
        {"https://account.example.org/", "account.example.org/"},
        {"https://wiki.example.org/wiki/Page", "wiki.example.org"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiWebLinkTipText(c.address), c.tip) << c.address;
}

class UiLinkControlTest : public FrameInputTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_parent = 0;
    std::vector<std::string> m_launched;
    std::vector<std::pair<uint32_t, uint32_t>> m_notes;

    void SetUp() override {
        FrameInputTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        // Product pages are named in the text language.
        UrlSetLanguage(0);
        m_parent = Make("P", 0, 0, 0, 400, 300);
        FrameRegisterMsg(m_parent, UI_MSG_LAUNCH_URL);
        Of(m_parent).hook = [this](uint32_t msg, uintptr_t first) {
            if (msg == UI_MSG_LAUNCH_URL)
                m_launched.push_back(reinterpret_cast<const char*>(first));
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            if (msg == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6)
                m_notes.push_back({n->notifyId, n->notifyData});
        };
    }
    void TearDown() override {
        FrameInputTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    FrameId Control(FrameProc proc, uint32_t styles, void* param = nullptr) {
        FrameId id = FrameCreate(m_parent, styles, 1, proc, param, nullptr);
        const Coord2f at = {100, 100}, size = {120, 40};
        FrameSetPosition(id, &at, &size);
        FrameLayoutRun();
        return id;
    }
    uint32_t Available(FrameId link) {
        uint32_t available = 7;
        FrameSendMsg(link, UI_WEB_LINK_MSG_GET_AVAILABLE, 0, (uintptr_t)&available);
        return available;
    }
    // The data of the notifications that a link has a page again.
    std::vector<uint32_t> AvailableNotes() const {
        std::vector<uint32_t> out;
        for (const auto& [id, data] : m_notes)
            if (id == UI_WEB_LINK_NOTIFY_AVAILABLE)
                out.push_back(data);
        return out;
    }
    void ClickLink(FrameId link) { FrameNotify(FrameGetChild(link, UI_WEB_LINK_CHILD_BUTTON), 6, 0, 0); }
};

// A URL button opens its row's URL id; another row is set by message 81.
TEST_F(UiLinkControlTest, AUrlButtonOpensItsRowsAddress) {
    FrameId button = Control(UiCtlUrlProc, 0, (void*)(uintptr_t)25);
    FrameNotify(button, CTLTEXTBTN_NOTIFY_ACTIVATED, 0, 0);
    ASSERT_EQ(m_launched.size(), 1u);
    EXPECT_NE(m_launched[0].find("id=51"), std::string::npos) << m_launched[0];
    FrameSendMsg(button, UI_URL_MSG_SET_ROW, 12, 0);
    FrameNotify(button, CTLTEXTBTN_NOTIFY_ACTIVATED, 0, 0);
    ASSERT_EQ(m_launched.size(), 2u);
    EXPECT_NE(m_launched[1].find("id=8"), std::string::npos) << m_launched[1];
}

// The link opens its page; a link without one (a guild name too long)
// opens nothing and shows no tip; the next link with a page says so.
TEST_F(UiLinkControlTest, AWebLinkOpensItsPageOnlyWhenItHasOne) {
    FrameId link = Control(UiCtlWebLinkProc, 0);
    FrameId button = FrameGetChild(link, UI_WEB_LINK_CHILD_BUTTON);
    ASSERT_TRUE(button);
    EXPECT_EQ(Available(link), 1u);
    FrameSendMsg(link, UI_WEB_LINK_MSG_GUILD, (uintptr_t)u"Iron Fist", 0);
    ClickLink(link);
    char expected[UI_LINK_PAGE_CHARS];
    UrlBuild(UI_LINK_WIKI_URL, "Guild:Iron_Fist", sizeof(expected), expected);
    EXPECT_EQ(m_launched, std::vector<std::string>{expected});
    EXPECT_TRUE(AvailableNotes().empty());

    const std::u16string tooLong(200, u'#');
    FrameSendMsg(link, UI_WEB_LINK_MSG_GUILD, (uintptr_t)tooLong.c_str(), 0);
    EXPECT_EQ(Available(link), 0u);
    ClickLink(link);
    EXPECT_EQ(m_launched.size(), 1u) << "no link, nothing opened";
    const uint32_t mission[2] = {LinkMapWithRegion(false), 0};
    FrameSendMsg(link, UI_WEB_LINK_MSG_MISSION, (uintptr_t)mission, 0);
    EXPECT_EQ(Available(link), 1u);
    EXPECT_EQ(AvailableNotes(), std::vector<uint32_t>{1});
    ClickLink(link);
    ASSERT_EQ(m_launched.size(), 2u);
    EXPECT_NE(m_launched[1].find("Game_link:Outpost_"), std::string::npos);

    // The product page of a URL id is its own address.
    FrameSendMsg(link, UI_WEB_LINK_MSG_URL, 17, 0);
    ClickLink(link);
    char product[UI_LINK_PAGE_CHARS];
    UrlBuildDefault(17, sizeof(product), product);
    ASSERT_EQ(m_launched.size(), 3u);
    EXPECT_EQ(m_launched[2], product);
}

TEST_F(UiLinkControlTest, TheLinkFillsItsFrameAndTheTallStyleAddsEight) {
    FrameId plain = Control(UiCtlWebLinkProc, 0);
    FrameId tall = Control(UiCtlWebLinkProc, UI_WEB_LINK_STYLE_TALL);
    const FrameRect outer = FrameFromId(plain)->rect.m_client;
    const FrameRect inner = FrameFromId(FrameGetChild(plain, UI_WEB_LINK_CHILD_BUTTON))->rect.m_window;
    EXPECT_FLOAT_EQ(inner.x1 - inner.x0, outer.x1 - outer.x0);
    EXPECT_FLOAT_EQ(inner.y1 - inner.y0, outer.y1 - outer.y0);
    auto measure = [](FrameId id) {
        Coord2f size = {0, 0};
        const FrameMeasureMsg m = {400, 100, &size};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MEASURE, (uintptr_t)&m, 0);
        return size;
    };
    EXPECT_FLOAT_EQ(measure(tall).y, measure(plain).y + 8);
    EXPECT_FLOAT_EQ(measure(tall).x, measure(plain).x);
}

}  // namespace
