// The service tables the program installs, read back after MainInstallServices:
// an empty entry is a neighbour the program never reaches, unless the waiting
// table names the window it waits for; a listed entry that is wired is a
// table that no longer tells the truth.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "agentview/avcharequip.h"
#include "base/os/ospath.h"
#include "agentview/avcharsource.h"
#include "agentview/avgadget.h"
#include "agentview/avitem.h"
#include "agentview/avmap.h"
#include "agentview/avselect.h"
#include "base/rtl/prop.h"
#include "const/constgame.h"
#include "engine/text/textapi.h"
#include "guild/guildcli.h"
#include "guild/guildint.h"
#include "main/mainservices.h"
#include "mission/cli/mscliapi.h"
#include "mission/cli/mscliint.h"
#include "pref/prconst.h"
#include "ui/account/uiaccount.h"
#include "ui/char/uichmodel.h"
#include "ui/char/uichselect.h"
#include "ui/game/gmcoreaction.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/gmskbar.h"
#include "ui/game/gmdeckbuilder.h"
#include "ui/game/gmskdlg.h"
#include "ui/game/gmskill.h"
#include "ui/game/gmstartmenu.h"
#include "ui/game/gmchat.h"
#include "ui/game/gmview.h"
#include "ui/game/default/gmmapdefault.h"
#include "ui/game/map/gmmapservice.h"
#include "ui/game/uigameservices.h"
#include "ui/loading/ldframe.h"
#include "ui/pregame/uipregameservices.h"
#include "ui/uicharkind.h"
#include "ui/controls/uictlplace.h"
#include "ui/uiapi.h"
#include "ui/uioptions.h"
#include "engine/frame/frint.h"
#include "engine/frame/frrect.h"
#include "ui/uistartservices.h"
#include "ui/game/controls/gmctlsklistctx.h"
#include "ui/game/default/gmctlsklistdefault.h"
#include "ui/game/gmcontext.h"

namespace {

struct Table {
    const char* name;
    const void* data;
    size_t bytes;
};

template <typename T>
Table Of(const char* name, const T& table) {
    // Every entry is one pointer: the scan below reads them as words.
    static_assert(sizeof(T) % sizeof(void*) == 0);
    return {name, &table, sizeof(T)};
}

std::vector<Table> InstalledTables() {
    MainInstallServices();
    // Character creation's kind page without an access table of the
    // program's own keeps every kind closed.
    static const UiCharKindAccess s_none = {};
    const UiCharKindAccess* kinds = UiCharKindGetAccess();
    return {
        Of("UiGameServices", UiGameGetServices()),
        Of("UiPregameServices", UiPregameGetServices()),
        Of("UiAccountServices", UiAccountGetServices()),
        Of("UiCharSelectServices", UiCharSelectGetServices()),
        Of("UiChModelServices", UiChModelGetServices()),
        Of("UiCharKindAccess", kinds ? *kinds : s_none),
        // What the agent views ask of the clients that link them.
        Of("CharViewSource", CharViewGetSource()),
        Of("CharViewEquipSource", CharViewGetEquipSource()),
        Of("SelectSource", SelectGetSource()),
        Of("GadgetViewSource", GadgetViewGetSource()),
        Of("ItemViewSource", ItemViewGetSource()),
        Of("AvMapSource", AvMapGetSource()),
        Of("LdServices", LdGetServices()),
        Of("GmViewServices", GmViewGetServices()),
        Of("GmSkillServices", GmSkillGetServices()),
        Of("GmSkBarServices", GmSkBarGetServices()),
        Of("GmDeckBuilderServices", GmDeckBuilderGetServices()),
        Of("GmSkDlgServices", GmSkDlgGetServices()),
        Of("GmItemServices", GmItemGetServices()),
        Of("GmCoreActionServices", GmCoreActionGetServices()),
        Of("GmStartMenuServices", GmStartMenuGetServices()),
        Of("GmChatServices", GmChatGetServices()),
        Of("GmMapServices", GmMapGetServices()),
        Of("UiStartServices", UiGetStartServices()),
    };
}

const MainWaitingEntry* Waiting(const char* table, size_t offset) {
    for (const MainWaitingEntry& entry : MainWaitingEntries())
        if (!std::strcmp(entry.table, table) && entry.offset == offset)
            return &entry;
    return nullptr;
}

TEST(MainServices, EveryEntryIsWiredOrWaitsForItsWindow) {
    for (const Table& table : InstalledTables()) {
        for (size_t offset = 0; offset < table.bytes; offset += sizeof(void*)) {
            uintptr_t word = 0;
            std::memcpy(&word, static_cast<const uint8_t*>(table.data) + offset, sizeof(word));
            const MainWaitingEntry* waiting = Waiting(table.name, offset);
            if (!word)
                EXPECT_TRUE(waiting) << table.name << ": the entry at byte " << offset
                                     << " is empty and not in the waiting table";
            else
                EXPECT_FALSE(waiting) << table.name << "." << waiting->entry << " is wired: it no longer waits for "
                                      << waiting->waitsFor;
        }
    }
}

// The world map's table answers without a program until one is installed:
// Tq installs its own.
TEST(MainServices, TheWorldMapGetsTheProgramsTable) {
    MainInstallServices();
    const GmMapServices& installed = GmMapGetServices();
    const GmMapServices& program = GmMapServicesDefault();
    EXPECT_EQ(std::memcmp(&installed, &program, sizeof(GmMapServices)), 0);
}

// Each listed entry is a place in a table the program installs, once, with
// the window it waits for.
TEST(MainServices, WaitingTableNamesEntriesOfTheTables) {
    const std::vector<Table> tables = InstalledTables();
    std::set<std::pair<std::string, size_t>> seen;
    for (const MainWaitingEntry& entry : MainWaitingEntries()) {
        const Table* table = nullptr;
        for (const Table& t : tables)
            if (!std::strcmp(t.name, entry.table))
                table = &t;
        ASSERT_TRUE(table) << entry.table << " is no table the program installs";
        EXPECT_LT(entry.offset, table->bytes) << entry.entry;
        EXPECT_EQ(entry.offset % sizeof(void*), 0u) << entry.entry;
        EXPECT_TRUE(entry.waitsFor && entry.waitsFor[0]) << entry.entry;
        EXPECT_TRUE(seen.insert({entry.table, entry.offset}).second) << entry.entry << " is listed twice";
    }
}

// The skill lists reach the skill table, the character client and the
// preferences through the program's table.
TEST(MainServices, SkillListsGetTheProgramsTable) {
    MainInstallServices();
    EXPECT_EQ(&GmCtlSkListGetServices(), &GmCtlSkListServicesDefault());
    // A reset of the game interface's context forgets the group states.
    static GmCtlSkListServices list;
    list = GmCtlSkListServicesDefault();
    list.controlledAgent = [] { return 40u; };
    GmCtlSkListSetServices(&list);
    SkillListContextToggleGroupState(40, 2, 0, 3);
    EXPECT_EQ(SkillListContextRecordCount(0), 1u);
    GmContextCreate();
    GmContextReset();
    GmContextDestroy();
    EXPECT_EQ(SkillListContextRecordCount(0), 0u);
    GmCtlSkListServicesInstallDefault();
}

// The store asks the interface for the pairs of every mapped value: the
// skill list's settings get the game interface's, the others at least one.
TEST(MainServices, MappedPreferencesGetTheGameTables) {
    MainInstallServices();
    const struct {
        uint32_t pref, value, stored, pairs;
    } cases[] = {
        {17, 3, 7, 8}, {17, 4, 3, 8}, {16, 2, 2, 3}, {18, 1, 1, 3}, {0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        const PrefValueMapping* table = nullptr;
        uint32_t count = 0;
        UiPrefGetDefaults(c.pref, &table, &count);
        ASSERT_NE(table, nullptr) << c.pref;
        EXPECT_EQ(count, c.pairs) << c.pref;
        uint32_t stored = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < count; ++i)
            if (table[i].clientValue == c.value)
                stored = table[i].storedValue;
        EXPECT_EQ(stored, c.stored) << c.pref << " " << c.value;
    }
}

// The customize page's handles come from the program's maker: a placement
// frame (style 1) beside the window on the game view, over the window it
// names and keeping the window preference it names.
std::vector<uint32_t> s_placeAsked;

TEST(MainServices, TheCustomizePageGetsPlacementHandles) {
    MainInstallServices();
    const UiCustomizeHandleMaker make = UiOptCustomizeGetHandleMaker();
    ASSERT_TRUE(make);
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    static const UiPlaceStore s_store = {
        [](uint32_t pref, PrefWindow* record) {
            s_placeAsked.push_back(pref);
            *record = {};
        },
        [](uint32_t, const PrefWindow*) { return false; },
        [](uint32_t, const FramePosition*, PrefWindow* record) { *record = {}; },
        [](uint32_t) { return true; },
    };
    UiCtlPlaceSetStore(&s_store);
    s_placeAsked.clear();
    Frame* root = FrameRootOrNull() ? FrameRootOrNull() : FrameCreateRoot();
    const FrameId view = FrameCreate(FrameGetId(root), 0, 6, GmPlaceholderProc, nullptr, nullptr);
    const FrameId window = FrameCreate(view, 0, 12, GmPlaceholderProc, nullptr, nullptr);
    const Coord2f at = {30, 40}, size = {200, 100};
    FrameSetPosition(window, &at, &size);
    FrameLayoutRun();

    const FrameId handle = make(view, 140, 12, 7);
    ASSERT_TRUE(handle);
    FrameLayoutRun();
    EXPECT_EQ(FrameGetChild(view, 140), handle);
    EXPECT_TRUE(FrameHasClass(handle, UiCtlPlaceProc));
    EXPECT_EQ(FrameGetStyles(FrameFromId(handle)) & 1u, 1u);
    EXPECT_EQ(s_placeAsked, std::vector<uint32_t>{7});
    Coord2f handleAt = {}, handleSize = {};
    FrameGetLayout(handle, &handleAt, &handleSize, nullptr, nullptr);
    EXPECT_EQ(handleAt.x, at.x);
    EXPECT_EQ(handleAt.y, at.y);
    EXPECT_EQ(handleSize.x, size.x);
    EXPECT_EQ(handleSize.y, size.y);

    FrameDestroy(view);
    FrameFreeReleasedIds();
    UiCtlPlaceSetStore(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

// "-map" is typed by the user: only a decimal map id below the map count
// names a map, however long the digits run.
TEST(MainServices, StartMapOfTheCommandLine) {
    const struct {
        const char16_t* text;
        uint32_t map;
    } cases[] = {
        {nullptr, MISSIONS}, {u"", MISSIONS},        {u"0", 0},           {u"12", 12},
        {u"876", 876},       {u"877", MISSIONS},     {u"0012", 12},       {u"12a", MISSIONS},
        {u"-1", MISSIONS},   {u" 12", MISSIONS},     {u"99999999999999999999", MISSIONS},
        {u"4294967308", MISSIONS},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainStartMapOf(c.text), c.map) << (c.text ? std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) : "null");
}


// A character's name colour is asked on every map: outside a game (before
// the first map, in an outpost) the party value is none rather than the
// mission client's fatal question about a game's parties.
TEST(MainServices, NameColourPartyValueOutsideAGameIsNone) {
    MainInstallServices();
    ASSERT_NE(CharViewGetSource().partyValue, nullptr);
    MissionContextRegister();
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    for (const uint32_t map : {MISSION_MAPS, MISSION_MAP_OUTPOST}) {
        SCOPED_TRACE(map);
        MissionCliGetContext()->map = map;
        EXPECT_EQ(CharViewGetSource().partyValue(), 0u);
    }
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

// How an outpost shows a guild member's name: the own guild and an allied
// guild of the alliance apart, and a line of the guild's name with its tag
// under the name. The server's name and tag reach a literal only when they
// fit one; a guild the client does not hold has no line.
TEST(MainServices, GuildNameInputsComeFromTheGuildClient) {
    MainInstallServices();
    const CharViewSource& source = CharViewGetSource();
    ASSERT_NE(source.guildLine, nullptr);
    ASSERT_NE(source.guildValue, nullptr);
    ASSERT_NE(source.guildMemberValue, nullptr);
    ASSERT_NE(source.ownNameFlag, nullptr);
    GuildContextRegister();
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    GuildCliContext* guilds = GuildCliGetContext();
    const struct {
        const char16_t* name;
        const char16_t* tag;
    } held[] = {{u"", u""}, {u"Lantern Keepers", u"LK"}, {u"Tidewardens", u""}, {u"Bad\x01Name", u"BN"},
                {u"Fenwatch", u"F\x02"}};
    for (uint32_t i = 0; i < std::size(held); ++i) {
        auto guild = std::make_unique<GuildClient::Guild>();
        guild->index = i;
        std::memcpy(guild->name, held[i].name, (std::char_traits<char16_t>::length(held[i].name) + 1) * 2);
        std::memcpy(guild->tag, held[i].tag, (std::char_traits<char16_t>::length(held[i].tag) + 1) * 2);
        guilds->guilds.push_back(i ? std::move(guild) : nullptr);
    }
    guilds->ownGuild = 2;
    EXPECT_EQ(source.guildValue(), 2u);
    EXPECT_EQ(source.ownNameFlag(), 0u);
    // The member value is the guild's standing in the own alliance: the
    // leader 3, a member 2, a guild not yet counted 1, any other none.
    const struct {
        uint32_t guild, state;
    } allies[] = {{1, GUILD_ALLIANCE_STATE_MEMBER}, {4, 1}, {5, GUILD_ALLIANCE_STATE_LEADER}};
    for (const auto& ally : allies) {
        auto entry = std::make_unique<GuildCliAllianceEntry>();
        entry->guildIndex = ally.guild;
        entry->state = ally.state;
        guilds->alliance.list.push_back(std::move(entry));
    }
    for (const auto& ally : allies)
        EXPECT_EQ(source.guildMemberValue(ally.guild), ally.state) << ally.guild;
    EXPECT_EQ(source.guildMemberValue(3), 0u);
    EXPECT_EQ(source.guildMemberValue(400), 0u);

    auto units = [](const char16_t* text) { return std::u16string(text ? text : u""); };
    const std::u16string tagged = units(source.guildLine(1, 0));
    EXPECT_TRUE(TextValidateCoded(tagged.c_str()));
    EXPECT_NE(tagged.find(u"Lantern Keepers"), std::u16string::npos);
    EXPECT_NE(tagged.find(u"LK"), std::u16string::npos);
    const std::u16string plain = units(source.guildLine(2, 1));
    EXPECT_TRUE(TextValidateCoded(plain.c_str()));
    EXPECT_NE(plain.find(u"Tidewardens"), std::u16string::npos);
    EXPECT_LT(plain.size(), tagged.size());
    for (const uint32_t none : {0u, 3u, 4u, 5u, 400u}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(source.guildLine(none, 0), nullptr);
    }
    TextBuffersRelease();
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

// The diagnostics' log path is the user data folder's, the folder made when
// missing; a folder too long for the whole path gets no log (and no run)
// rather than a cut name.
TEST(MainServices, DiagnosticsLogPathFitsOrIsRefused) {
    const std::string root = "/tmp/tq_diag_" + std::to_string(getpid());
    const std::u16string name = u"NetworkDiag.log";
    for (const int spare : {1, 0, -1}) {
        SCOPED_TRACE(spare);
        // Parts of at most 100 characters until the whole path (folder,
        // separator, name) leaves `spare` of the 260 units unused, the
        // terminator among them.
        std::string native = root;
        const size_t length = MAX_PATH - spare - 1 - name.size() - 1;
        while (native.size() < length)
            native += "/" + std::string(std::min<size_t>(100, length - native.size() - 1), 'd');
        ASSERT_EQ(native.size(), length);
        char16_t folder[MAX_PATH];
        OsPathFromNative(native.c_str(), folder, MAX_PATH);
        char16_t log[MAX_PATH] = {u'x', 0};
        const bool made = MainDiagLogPath(folder, log, MAX_PATH);
        EXPECT_TRUE(std::filesystem::is_directory(native)) << "the folder is made";
        if (spare >= 0) {
            ASSERT_TRUE(made);
            EXPECT_EQ(std::u16string(log), std::u16string(folder) + u"\\" + name);
        } else {
            EXPECT_FALSE(made);
        }
        std::filesystem::remove_all(root);
    }
}

}  // namespace
