#include "ui/game/default/uigamedefault.h"
#include "ui/game/inventory/invaggregate.h"
#include "ui/game/inventory/invaccount.h"
#include "ui/game/gmdye.h"
#include "ui/uictldistrict.h"
#include "engine/controls/ctldroplist.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "agentview/avcharcreate.h"
#include "agentview/avfacade.h"
#include "agentview/avselect.h"
#include "agentview/fake/avcharfake.h"
#include "agentview/fake/avcinefake.h"
#include "agentview/avview.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "char/charcontext.h"
#include "char/charstat.h"
#include "char/charstore.h"
#include "chat/ctapi.h"
#include "chat/ctchatedit.h"
#include "cinematic/cinecli.h"
#include "const/constgame.h"
#include "engine/agent/agentint.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/frame/tests/frscript.h"
#include "engine/event/evtapi.h"
#include "engine/controls/ctlpage.h"
#include "engine/text/textapi.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frmouse.h"
#include "base/rtl/str.h"
#include "friend/friendapi.h"
#include "guild/guildcli.h"
#include "mission/cli/mscliapi.h"
#include "mission/cli/mscliint.h"
#include "mission/cli/msclisummary.h"
#include "ui/char/uichsummary.h"
#include "net/gamelib/gctrans.h"
#include "net/msg/msgchannel.h"
#include "base/rtl/byteio.h"
#include "party/cli/partycli.h"
#include "mission/cli/msclidisplay.h"
#include "tests/support/testevent.h"
#include "ui/game/controls/gmctlskimage.h"
#include "ui/game/gmcamera.h"
#include "ui/game/default/gmskilldefault.h"
#include "ui/game/default/gmskbardefault.h"
#include "ui/game/default/gmdeckbuilderdefault.h"
#include "ui/game/gmcontext.h"
#include "engine/controls/ctldroplist.h"
#include "const/constgame.h"
#include "ui/game/gmskbar.h"
#include "char/charskill.h"
#include "char/charskillapi.h"
#include "ui/game/default/gmskimagedefault.h"
#include "ui/game/default/gmctlskilldefault.h"
#include "ui/game/controls/gmctlskcard.h"
#include "ui/game/controls/gmctlskstat.h"
#include "engine/frame/frtip.h"
#include "ui/uiicon.h"
#include "ui/game/default/gmitemdefault.h"
#include "ui/game/default/gmmapdefault.h"
#include "ui/game/default/gmquestdefault.h"
#include "ui/game/map/gmmapquery.h"
#include "ui/game/map/gmmapservice.h"
#include "ui/game/quest/questlog.h"
#include "ui/game/quest/questservice.h"
#include "char/charmap.h"
#include "char/charquest.h"
#include "ui/game/default/vndefault.h"
#include "ui/game/vendor/vnframe.h"
#include "ui/game/vendor/vnsell.h"
#include "ui/game/vendor/vnservice.h"
#include "ui/game/default/gmviewdefault.h"
#include "item/cli/itemcli.h"
#include "ui/game/gmapi.h"
#include "ui/game/gmgold.h"
#include "ui/game/gmitemsplit.h"
#include "ui/game/gmviewdrop.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "ui/game/gmstartmenu.h"
#include "tests/support/testrecord.h"
#include "ui/game/uigameframe.h"

namespace {

void NoNotes(const AgentNotification*) {}

void PlainFactory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*, uint32_t*) {
    *func = NoNotes;
    *param = 0;
}

class UiGameDefaultTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        MissionContextRegister();
        PartyContextRegister();
        CineContextRegister();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        UiGameServicesInstallDefault();
    }
    void TearDown() override {
        UiGameSetServices(nullptr);
        FrameScriptTest::TearDown();
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // The game frame on services that reach no mission or friend server.
    static FrameId CreateOfflineGame() {
        static UiGameServices services;
        services = UiGameServicesDefault();
        services.missionReconnectMatchesDistrict = [] { return false; };
        services.friendStart = nullptr;
        services.friendStop = nullptr;
        UiGameSetServices(&services);
        return FrameCreate(0, 0, 2, UiGameFrameProc, nullptr, u"Game");
    }
    // The game server's map loaded, a name no file has (the default map
    // stands in); the loader's result.
    static uint32_t LoadMap() {
        uint32_t result = 7;
        UiMapLoaded loaded = {u"(null)", 12, 0, 0, 0, 10.0f, 0, &result};
        FrameBroadcastMsg(UI_MSG_MAP_LOADED, (uintptr_t)&loaded, 0);
        return result;
    }
    // The offline game frame over a loaded map whose characters are plainly
    // made; (x, y) the map's middle.
    static void EnterMap(FrameId* game, float* x, float* y) {
        *game = CreateOfflineGame();
        ASSERT_TRUE(*game);
        AgentSetDefFactory(1, PlainFactory);
        ASSERT_EQ(LoadMap(), 1u);
        MapRect map;
        MapGetRect(&map);
        *x = (map.x0 + map.x1) / 2;
        *y = (map.y0 + map.y1) / 2;
    }
};

// Region types come from the mission rows; a map past the last one has
// none rather than a read past the table.
// The start menu's score chart runs once the character client holds a
// match's score history.
TEST_F(UiGameDefaultTest, TheStartMenuSeesTheMatchsScores) {
    // The character client's context with the game's.
    CharContextRegister();
    PropContext* game = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(game);
    GmViewServicesInstallDefault();
    const GmStartMenuServices& menu = GmStartMenuGetServices();
    ASSERT_TRUE(menu.hasScoreData);
    EXPECT_FALSE(menu.hasScoreData());
    const uint32_t words[3] = {4, 5, 6};
    CharCliWordListAppend(3, words);
    CharCliScoreHistory(1, 0x2);
    EXPECT_TRUE(menu.hasScoreData());
    // A history of no slices leaves every team without samples.
    CharCliScoreHistory(0, 0x2);
    EXPECT_FALSE(menu.hasScoreData());
    PropContextSet(m_property);
    PropContextDestroy(game);
}

TEST_F(UiGameDefaultTest, RegionTypeOfAMap) {
    const UiGameServices& s = UiGameGetServices();
    ASSERT_EQ(&s, &UiGameServicesDefault());
    EXPECT_EQ(s.missionGetRegionType(0), ConstMissionGetClientData(0)[MISSION_WORD_REGION_TYPE]);
    EXPECT_EQ(s.missionGetRegionType(876), ConstMissionGetClientData(876)[MISSION_WORD_REGION_TYPE]);
    EXPECT_EQ(s.missionGetRegionType(MISSIONS), 0u);
    EXPECT_EQ(s.missionGetRegionType(0xFFFFFFFF), 0u);
}

// Region type 1 maps bar elite skills unless their row's upper number is
// 20; other maps, and no map, never do.
TEST_F(UiGameDefaultTest, TheMapsRowBarsEliteSkills) {
    auto find = [](bool typeOne, bool open) {
        for (uint32_t map = 0; map < MISSIONS; ++map) {
            const uint32_t* row = ConstMissionGetClientData(map);
            if ((ConstMissionGetRegionType(row) == 1) == typeOne && (row[MISSION_WORD_PARTY_HIGH] == 20) == open)
                return map;
        }
        ADD_FAILURE() << "no such map";
        return 0u;
    };
    const struct {
        uint32_t map;
        bool barred;
    } cases[] = {
        {find(true, false), true}, {find(true, true), false}, {find(false, false), false}, {12, false}, {MISSIONS, false},
    };
    const GmSkillServices& s = GmSkillServicesDefault();
    ASSERT_TRUE(s.mapBarsElites);
    for (const auto& c : cases) {
        MissionCliGetContext()->mapId = c.map;
        EXPECT_EQ(s.mapBarsElites(), c.barred) << c.map;
    }
}

// The chosen character's summary gives the travel its last map and
// district key, its profession and worn items; bytes that are no whole
// summary parse to nothing, so the travel takes its default.
TEST_F(UiGameDefaultTest, SummaryGivesTheTravelItsLastMap) {
    CharSummary packed = {};
    packed.word0 = 3u << 20 | 1;
    packed.nibble = 1;
    packed.id[0] = 0x11;
    packed.id[3] = 0x44;
    packed.count = 2;
    packed.itemIds[0] = 501;
    packed.itemIds[1] = 502;
    packed.fiveBit = 20;
    packed.value16 = 12;
    TArray<uint8_t> bytes;
    MissionCliPackCharSummary(packed, &bytes);
    const UiGameServices& s = UiGameServicesDefault();
    ASSERT_TRUE(s.summaryParse);
    UiGameCharSummary out = {};
    ASSERT_TRUE(s.summaryParse(0, bytes.Ptr(), bytes.Count(), &out));
    EXPECT_EQ(out.lastMap, 12u);
    EXPECT_EQ(out.lastKey[0], 0x11u);
    EXPECT_EQ(out.lastKey[3], 0x44u);
    EXPECT_EQ(out.profession, 3u);
    ASSERT_EQ(out.itemCount, 2u);
    EXPECT_EQ(out.items[0], 501u);
    EXPECT_EQ(out.items[1], 502u);

    // The account record's whole field: the summary and zeros after it, as
    // the character select reads it.
    std::vector<uint8_t> field(bytes.Ptr(), bytes.Ptr() + bytes.Count());
    field.resize(UI_CHAR_SUMMARY_MAX_BYTES);
    UiGameCharSummary whole = {};
    ASSERT_TRUE(s.summaryParse(0, field.data(), (uint32_t)field.size(), &whole));
    EXPECT_EQ(whole.lastMap, 12u);
    EXPECT_EQ(whole.itemCount, 2u);

    // An old account's short form: the appearance word alone, no location.
    uint8_t shortForm[8] = {};
    ByteStoreU32(shortForm, 5u << 20);
    UiGameCharSummary appearanceOnly = {};
    appearanceOnly.lastMap = 99;
    ASSERT_TRUE(s.summaryParse(0, shortForm, sizeof(shortForm), &appearanceOnly));
    EXPECT_EQ(appearanceOnly.profession, 5u);
    EXPECT_EQ(appearanceOnly.lastMap, 0u);
    EXPECT_EQ(appearanceOnly.lastKey[0], 0u);
    EXPECT_EQ(appearanceOnly.itemCount, 0u);

    std::vector<uint8_t> longer = field;
    longer.resize(UI_CHAR_SUMMARY_MAX_BYTES + 1);
    const struct {
        const char* what;
        const uint8_t* blob;
        uint32_t bytes;
    } refused[] = {
        {"cut short", bytes.Ptr(), bytes.Count() - 1},
        {"no bytes", nullptr, 0},
        {"past the longest summary", longer.data(), (uint32_t)longer.size()},
    };
    for (const auto& c : refused) {
        UiGameCharSummary none = {};
        EXPECT_FALSE(s.summaryParse(0, c.blob, c.bytes, &none)) << c.what;
    }
}

// The game frame reaches the real mission client: the account name the
// pregame reports is the mission client's, and the frame passes it back to
// the pregame; a notification without a name changes nothing.
TEST_F(UiGameDefaultTest, AccountNameReachesTheMissionClient) {
    // The reconnection record lives in the archive, which this test has not.
    static UiGameServices services;
    services = UiGameServicesDefault();
    services.missionReconnectMatchesDistrict = [] { return false; };
    // The friend list hooks the event context, which this test has not.
    services.friendStart = nullptr;
    services.friendStop = nullptr;
    UiGameSetServices(&services);
    FrameId game = FrameCreate(0, 0, 2, UiGameFrameProc, nullptr, u"Game");
    ASSERT_TRUE(game);
    FrameId pregame = FrameCreate(game, 0, UI_GAME_CHILD_PREGAME, ScriptProc, nullptr, nullptr);
    FrameNotify(pregame, 13, 0, (uintptr_t)u"account.name");
    EXPECT_EQ(std::u16string(MissionCliGetAccountName()), u"account.name");
    FrameNotify(pregame, 13, 0, 0);
    EXPECT_EQ(std::u16string(MissionCliGetAccountName()), u"account.name");
    // Login complete: the name ends at its field's end.
    UiLoginComplete login = {};
    std::fill(std::begin(login.accountName), std::end(login.accountName), u'z');
    login.territory = 2;
    FrameNotify(pregame, 11, 0, (uintptr_t)&login);
    EXPECT_EQ(std::u16string(MissionCliGetAccountName()), std::u16string(MISSION_ACCOUNT_NAME_UNITS - 1, u'z'));
    FrameDestroy(game);
}

// The program's game view advances the mission client's progress bars.
TEST_F(UiGameDefaultTest, TheGameViewTicksTheMissionsProgressBars) {
    MissionCliProgressCreate(5, u"Gate", nullptr, 0, 0.25f, 0, 0, 0);
    ASSERT_TRUE(GmViewServicesDefault().progressTick);
    GmViewServicesDefault().progressTick(2);
    MissionProgressInfo info;
    ASSERT_EQ(MissionCliGetProgressBar(5, &info), 1u);
    EXPECT_FLOAT_EQ(info.value, 0.5f);
}

// The program's game view takes a cut-scene's camera from the cinematic
// client, and its end in the same call; without a cut-scene (the game
// connection ended it untold) the end comes at once and nothing is written.
TEST_F(UiGameDefaultTest, TheGameViewTakesTheCutScenesCamera) {
    const GmViewServices& s = GmViewServicesDefault();
    ASSERT_TRUE(s.cineUpdate);
    ASSERT_TRUE(s.cinePlaying);
    float eye[3] = {1, 2, 3}, target[3] = {4, 5, 6}, fov = 0.5f;
    EXPECT_EQ(s.cineUpdate(0.1f, eye, target, &fov), GM_CINE_ENDED);
    EXPECT_EQ(std::vector<float>(eye, eye + 3), std::vector<float>({1, 2, 3}));
    EXPECT_EQ(fov, 0.5f);
    EXPECT_FALSE(s.cinePlaying());
    // Step 1 at 0 ms: an angle of distance 300, yaw and pitch 0, no blend.
    const uint8_t script[] = {0, 23, 1, 0, 0, 0, 0, 0x2c, 0x01, 0, 0, 0, 0};
    CineCliOnScriptData(sizeof(script), script);
    CineCliOnScriptData(0, nullptr);
    // Loaded is not playing: a view made now waits for the begin.
    EXPECT_FALSE(s.cinePlaying());
    CineCliOnBegin();
    EXPECT_TRUE(s.cinePlaying());
    CineCliOnStep(1);
    EXPECT_EQ(s.cineUpdate(0.1f, eye, target, &fov), 0u);
    const float d[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 300.0f, 0.01f);
    EXPECT_NEAR(fov, 75.0f * 3.14159265f / 180.0f, 1e-5f);
    CineCliOnFinish();
    EXPECT_EQ(s.cineUpdate(0.1f, eye, target, &fov), GM_CINE_ENDED);
    EXPECT_EQ(CineCliIsRunning(), 0u);
    EXPECT_FALSE(s.cinePlaying());
}

// The program's game view turns the chat's names on and off: a whisperer's
// name is kept only while they are on.
TEST_F(UiGameDefaultTest, TheGameViewTurnsTheChatsNamesOnAndOff) {
    // The names offered leave out the player's own, which the guild client
    // knows.
    GuildCliContext* guild = GuildCliContextCreate();
    PropSet(PROP_SLOT_GUILD, guild);
    const GmViewServices& s = GmViewServicesDefault();
    ASSERT_TRUE(s.chatNames);
    ASSERT_TRUE(s.chatWhispers);
    s.chatNames(true);
    ChatEditAddWhisperName(u"Orwen");
    ASSERT_TRUE(ChatEditGetLastWhisperName());
    EXPECT_EQ(std::u16string(ChatEditGetLastWhisperName()), u"Orwen");
    s.chatNames(false);
    ChatEditAddWhisperName(u"Pat");
    EXPECT_EQ(std::u16string(ChatEditGetLastWhisperName()), u"Orwen");
    PropSet(PROP_SLOT_GUILD, nullptr);
    GuildCliContextDestroy(guild);
}

// The map the game server names is the program's map while the frame is
// up; leaving (the frame's end) unloads it rather than keeping it to exit.
TEST_F(UiGameDefaultTest, LoadedMapIsUnloadedWithTheFrame) {
    FrameId game = CreateOfflineGame();
    ASSERT_TRUE(game);
    ASSERT_FALSE(MapIsCreated());
    EXPECT_EQ(LoadMap(), 1u);
    EXPECT_TRUE(MapIsCreated());
    FrameDestroy(game);
    EXPECT_FALSE(MapIsCreated());
}

// The agents' world is the loaded map's rectangle (grown by the agent
// layer's margin): without it every position the server sends lies outside
// an empty world and no agent is ever placed.
TEST_F(UiGameDefaultTest, AgentWorldIsTheLoadedMap) {
    FrameId game = CreateOfflineGame();
    ASSERT_TRUE(game);
    const float* dims = AgentContextGet()->worldDims;
    ASSERT_EQ(dims[2] - dims[0], 0.0f);
    ASSERT_EQ(LoadMap(), 1u);
    MapRect map;
    MapGetRect(&map);
    ASSERT_LT(map.x0, map.x1);
    ASSERT_LT(map.y0, map.y1);
    EXPECT_EQ(dims[0], map.x0 - 1024);
    EXPECT_EQ(dims[1], map.y0 - 1024);
    EXPECT_EQ(dims[2], map.x1 + 1024);
    EXPECT_EQ(dims[3], map.y1 + 1024);
    FrameDestroy(game);
}

// The server's creation of an agent standing at (x, y), as the message
// layer hands it to its handler.
int CreateAgent(AgentId agent, float x, float y) {
    TestRecord r(32);
    r.U(agent).U(7).U(1).U(AGENT_FLAG_SOLID).F(x).F(y).U(0).F(1).F(0).U(1).F(100).F(1);
    r.F(10).U(0).F(5).U(0).U(0).U(0).U(0).F(0).F(0);
    r.F(HUGE_VALF).F(HUGE_VALF).U(0).U(0).F(HUGE_VALF).F(HUGE_VALF).U(0);
    EXPECT_EQ(r.bytes().size(), AgentMsgRecordBytes(32));
    return AgentMsgGetRecvRows()[32 - AGENT_MSG_FIRST_SERVER].dispatch(r.bytes().data(), nullptr);
}

// The agents belong to the map they were created on: the next travel's
// map (here one of the same rectangle, so the world keeps its cells) and
// leaving the world both remove them, and the next server may create the
// same ids again.
TEST_F(UiGameDefaultTest, AgentsOfTheMapBeforeGoWithIt) {
    FrameId game = 0;
    float x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(EnterMap(&game, &x, &y));
    CreateAgent(1, x, y);
    CreateAgent(2, x + 10, y);
    ASSERT_TRUE(AgentIsValid(1));
    ASSERT_TRUE(AgentIsValid(2));
    // Travel: the same map again.
    ASSERT_EQ(LoadMap(), 1u);
    EXPECT_FALSE(AgentIsValid(1));
    EXPECT_FALSE(AgentIsValid(2));
    CreateAgent(1, x, y);
    EXPECT_TRUE(AgentIsValid(1));
    // Leaving the world.
    FrameDestroy(game);
    EXPECT_FALSE(MapIsCreated());
    EXPECT_FALSE(AgentIsValid(1));
    for (const AgentWorld& world : AgentContextGet()->worlds) {
        for (const CAgent* a : world.agentArray)
            EXPECT_EQ(a, nullptr);
    }
}

// What a character's view hands the frame: a handle that counts its
// references and knows when it is gone.
struct FrameModel : HandleObject {
    ~FrameModel() override { *gone = true; }
    bool* gone = nullptr;
};

class HandingView : public AvView {
public:
    HandingView(AgentId agent, void* handle) : AvView(agent, AV_TYPE_CHAR), m_handle(handle) { m_type = AV_TYPE_CHAR; }
    ~HandingView() override { HandleClose(m_handle); }
    bool Animate(bool, float, std::vector<HGrModel>* models) override {
        models->push_back((HGrModel)HandleDuplicate(m_handle));
        return true;
    }
    void* m_handle;
};

FrameModel* s_frameModel;

std::unique_ptr<AvView> MakeHandingView(AgentId agent, uint32_t, uint32_t) {
    void* handle = HandleCreate(s_frameModel, "FrameModel", 0, nullptr, nullptr);
    return std::make_unique<HandingView>(agent, handle);
}

// The agent view runs with the map: its views come with the character
// client's creations, and what they hand each frame is let go at the next
// frame's draw (the view's own reference, the manager's of the last draw
// and the game view's of the last frame stay), all of it with the travel.
TEST_F(UiGameDefaultTest, TheAgentViewsFrameModelsAreLetGoFrameByFrameAndWithTheMap) {
    FrameId game = 0;
    float x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(EnterMap(&game, &x, &y));
    CreateAgent(5, x, y);
    bool gone = false;
    s_frameModel = new FrameModel;
    s_frameModel->gone = &gone;
    AvCharSetViewMaker(MakeHandingView);
    AvCharCreate(5, 0x20000065, 0);
    AvCharSetViewMaker(nullptr);
    // The observer's choice, as the character client makes it, reaches the
    // selection the agent view keeps (not the stand-in's record).
    AvSelectSetAgent(5);
    EXPECT_EQ(AvSelectGetManualAgent(), 5u);
    // A cut-scene finds the character by its view.
    EXPECT_EQ(AvValidate(5), 1u);
    const GmViewServices& view = GmViewServicesDefault();
    const float eye[3] = {x, y - 600, -200}, target[3] = {x, y, 0};
    view.avSetCamera(eye, target);
    std::vector<HGrModel> picked;
    // Without a device: the frame's own device fake has no back buffer the
    // views' draw would return to.
    struct NoDevice {
        NoDevice() { GrFakeSetDeviceExists(false); }
        ~NoDevice() { GrFakeSetDeviceExists(true); }
    } noDevice;
    for (int frame = 0; frame < 4; ++frame) {
        picked.clear();
        view.avRender(0.05f, &picked);
        ASSERT_EQ(picked.size(), 1u) << frame;
        EXPECT_EQ(s_frameModel->GetRefCount(), 3u) << frame;
    }
    // Travel: the same map again; the views and their models go.
    EXPECT_EQ(LoadMap(), 1u);
    EXPECT_TRUE(gone);
    FrameDestroy(game);
}

// A party member who is not the leader sends the party's travel messages.
TEST_F(UiGameDefaultTest, FollowersTravelThroughTheParty) {
    static UiGameServices services;
    services = UiGameServicesDefault();
    services.missionInParty = [] { return true; };
    services.missionIsPartyLeader = [] { return false; };
    UiGameSetServices(&services);
    static std::vector<std::vector<uint32_t>> sent;
    sent.clear();
    PartyCliSetSendObserver([](uint32_t bytes, const void* record) {
        ByteReader reader(record, bytes);
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < bytes / 4; ++i)
            words.push_back(reader.U32());
        sent.push_back(words);
    });
    const uint32_t key[4] = {7, 0, 0, 0};
    UiGameTravel(UiTravelByKey(key), true);
    UiGameTravel(UiTravelByMapIn(30, 2, 4, 3), false);
    UiTravelRecord home = UiTravelNone();
    home.kind = UI_TRAVEL_DEFAULT;
    UiGameTravel(home, true);
    PartyCliSetSendObserver(nullptr);
    EXPECT_EQ(sent, (std::vector<std::vector<uint32_t>>{{174, 7, 0, 0, 0, 1}, {175, 30, 2, 3, 4, 0}, {176, 1}}));
}

// The friend list lives with the game frame in the program's event
// context: the network layer's posted results reach it while the frame is
// up; after the frame is gone the list is empty and deaf to them.
constexpr uint32_t POSTED_FRIEND_ADD = 38;
constexpr uint32_t POST_DESTROY_FRAME = 900;
constexpr uint32_t POST_CHECK = 901;
FrameId s_friendGame;
bool s_heardWhileUp;
bool s_emptiedOnDestroy;
bool s_deafAfter;

void PostFriendAdded(const char16_t* name) {
    std::vector<uint8_t> record(8 + FRIEND_GUID_BYTES + 4 * FRIEND_NAME_UNITS, 0);
    record[4] = 1;  // friends
    record[8] = 7;  // guid
    for (uint32_t i = 0; name[i]; ++i)
        record[8 + FRIEND_GUID_BYTES + 2 * FRIEND_NAME_UNITS + 2 * i] = (uint8_t)name[i];
    EvtPost(EventContextGetActive(), 0, POSTED_FRIEND_ADD, record.data(), (uint32_t)record.size());
}

void OnFriendTestPost(const EventInfo*, const void* payload) {
    const auto* post = static_cast<const EvtPostData*>(payload);
    if (post->code == POST_DESTROY_FRAME) {
        s_heardWhileUp = FriendCliFindByName(u"Pal") != nullptr;
        FrameDestroy(s_friendGame);
        s_emptiedOnDestroy = !FriendCliFindByName(u"Pal");
        PostFriendAdded(u"Late");
        EvtPost(EventContextGetActive(), 0, POST_CHECK, nullptr, 0);
    } else if (post->code == POST_CHECK) {
        s_deafAfter = !FriendCliFindByName(u"Late");
    }
}

void OnFriendTestCreate(const EventInfo*, const void*) {
    EvtRegisterHandler(EVENT_POST, OnFriendTestPost, 0);
    s_friendGame = FrameCreate(0, 0, 2, UiGameFrameProc, nullptr, u"Game");
    PostFriendAdded(u"Pal");
    EvtPost(EventContextGetActive(), 0, POST_DESTROY_FRAME, nullptr, 0);
}

TEST_F(UiGameDefaultTest, FriendListLivesWithTheGameFrame) {
    static UiGameServices services;
    services = UiGameServicesDefault();
    services.missionReconnectMatchesDistrict = [] { return false; };
    UiGameSetServices(&services);
    auto body = [] {
        EventDriver::ByHand();
        PropContextSet(nullptr);  // the event context brings its own
        EvtContextCreate(OnFriendTestCreate, 0, nullptr, nullptr);
        for (int i = 0; i < 4; ++i)
            EventDriver::Step(16);
        std::exit((s_heardWhileUp ? 0 : 1) | (s_emptiedOnDestroy ? 0 : 2) | (s_deafAfter ? 0 : 4));
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

// A whisper that comes before the game view (the loading screen) waits for
// it; the program's view shows it once up and holds later ones once gone.
constexpr uint32_t POST_VIEW_UP = 902;
constexpr uint32_t POST_VIEW_GONE = 903;
std::u16string s_nameBefore, s_nameUp, s_nameAfter;

std::u16string LastWhisperName() {
    const char16_t* name = ChatEditGetLastWhisperName();
    return name ? name : u"";
}

void PostWhisper(const char16_t* name) {
    std::vector<uint8_t> record(4 + 2 * 20 + 2 * 4, 0);
    for (uint32_t i = 0; name[i]; ++i)
        record[4 + 2 * i] = (uint8_t)name[i];
    const char16_t message[] = u"hi";
    for (uint32_t i = 0; message[i]; ++i)
        record[4 + 40 + 2 * i] = (uint8_t)message[i];
    EvtPost(EventContextGetActive(), 0, GC_UI_MSG_WHISPER, record.data(), (uint32_t)record.size());
}

void OnWhisperTestPost(const EventInfo*, const void* payload) {
    const auto* post = static_cast<const EvtPostData*>(payload);
    const GmViewServices& s = GmViewServicesDefault();
    if (post->code == POST_VIEW_UP) {
        s_nameBefore = LastWhisperName();
        s.chatNames(true);
        s.chatWhispers(true);
        s_nameUp = LastWhisperName();
        s.chatWhispers(false);
        PostWhisper(u"Late");
        EvtPost(EventContextGetActive(), 0, POST_VIEW_GONE, nullptr, 0);
    } else if (post->code == POST_VIEW_GONE) {
        s_nameAfter = LastWhisperName();
        s.chatNames(false);
        ChatShutdown();
    }
}

void OnWhisperTestCreate(const EventInfo*, const void*) {
    PropSet(PROP_SLOT_GUILD, GuildCliContextCreate());
    ChatStartup();
    EvtRegisterHandler(EVENT_POST, OnWhisperTestPost, 0);
    PostWhisper(u"Early");
    EvtPost(EventContextGetActive(), 0, POST_VIEW_UP, nullptr, 0);
}

TEST_F(UiGameDefaultTest, WhispersWaitForTheGameView) {
    auto body = [] {
        EventDriver::ByHand();
        PropContextSet(nullptr);  // the event context brings its own
        // No friends-only rule and no filtering, without the preference store.
        static const ChatPrefs prefs = {[](uint32_t) { return 0u; }, [] { return 0u; }};
        ChatSetPrefs(&prefs);
        EvtContextCreate(OnWhisperTestCreate, 0, nullptr, nullptr);
        for (int i = 0; i < 4; ++i)
            EventDriver::Step(16);
        auto ascii = [](const std::u16string& t) { return std::string(t.begin(), t.end()); };
        fprintf(stderr, "before '%s' up '%s' after '%s'\n", ascii(s_nameBefore).c_str(), ascii(s_nameUp).c_str(),
                ascii(s_nameAfter).c_str());
        std::exit(s_nameBefore.empty() && s_nameUp == u"Early" && s_nameAfter == u"Early" ? 0 : 1);
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

// The game view's camera is the game camera on the program's world: with
// no agent to follow it gives no view and the view keeps its own; the
// program's world knows no agent that the agent layer does not.
TEST_F(UiGameDefaultTest, TheGameViewsCameraFollowsOnlyAgentsTheWorldKnows) {
    const GmViewServices& s = GmViewServicesDefault();
    ASSERT_TRUE(s.camUpdate && s.camSetAgent && s.camReset && s.mapUpdate && s.mapRender);
    const GmCamWorld& world = GmCamGetWorld();
    ASSERT_TRUE(world.validate && world.position && world.facing && world.height);
    Coord3f point{1, 2, 3};
    Coord2f facing{1, 0};
    for (uint32_t agent : {0u, 7u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(world.validate(agent)) << agent;
        EXPECT_FALSE(world.position(agent, &point)) << agent;
        EXPECT_FALSE(world.facing(agent, &facing)) << agent;
    }
    EXPECT_EQ(point.x, 1.0f);
    EXPECT_FLOAT_EQ(0.92f * world.height(7), 59.8f);
    std::vector<HGrModel> models, picked;
    uint32_t colour = 0;
    EXPECT_FALSE(s.mapRender(0.016f, &models, &picked, &colour));

    const float dims[2] = {6144, 3072};
    MapLoadDefaultSized(dims);
    ASSERT_TRUE(MapIsCreated());
    s.camReset();
    s.camSetAgent(7);
    for (float dt : {0.0f, 0.016f, 1.0f}) {
        float eye[3] = {1, 2, 3}, target[3] = {4, 5, 6}, fov = 0.5f;
        s.camUpdate(dt, eye, target, &fov);
        EXPECT_EQ(eye[0], 1.0f);
        EXPECT_EQ(target[2], 6.0f);
        EXPECT_EQ(fov, 0.5f);
    }
    s.camReset();
    MapUnload();
}

// The preferences reach the game camera through the view's services:
// "CameraFov" in degrees, a broken one leaving the last good one, and the
// rotation speed factor kept at 0.001 or more.
TEST_F(UiGameDefaultTest, CameraPreferencesReachTheGameCamera) {
    GmViewSetServices(&GmViewServicesDefault());
    const float dims[2] = {6144, 3072};
    MapLoadDefaultSized(dims);
    ASSERT_TRUE(MapIsCreated());
    struct Row {
        float degrees;
        double expected;  // degrees the camera looks with afterwards
    } rows[] = {{60, 60}, {100, 100}, {0, 100}, {NAN, 100}, {-20, 100}, {50, 50}};
    for (const Row& r : rows) {
        GmApiSetCameraFov(r.degrees);
        EXPECT_NEAR(GmCamGetFovTunable(), r.expected * 3.14159265 / 180, 1e-6) << r.degrees;
    }
    GmApiSetCameraRotationSpeed(1.5f);
    EXPECT_FLOAT_EQ(GmCamGetRotationSpeed(), 1.5f);
    GmApiSetCameraRotationSpeed(0);
    EXPECT_FLOAT_EQ(GmCamGetRotationSpeed(), 0.001f);
    GmApiSetCameraFov(75);
    GmApiSetCameraRotationSpeed(1);
    MapUnload();
    GmViewSetServices(nullptr);
}

}  // namespace

namespace {

// A server record on the game channel, as the connection hands it over.
void DeliverGame(const TestRecord& record) {
    uint32_t largest = 0;
    MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
    ASSERT_TRUE(channel);
    const MsgRecvRow* row = MsgChannelGetRecvMsg(channel, ByteLoadU32(record.bytes().data()));
    ASSERT_TRUE(row);
    std::vector<uint8_t> bytes = record.bytes();
    bytes.resize(largest);
    EXPECT_EQ(row->dispatch(bytes.data(), nullptr), 1);
    MsgChannelRelease(channel);
}

// The target keys' called target is the one a member of the own party
// called last; an agent the agent view has no view of passes no filter.
TEST_F(UiGameDefaultTest, TheCalledTargetIsThePartysNewestCall) {
    static const bool registered = [] {
        PartyCliRegisterMessages();
        return true;
    }();
    (void)registered;
    const GmViewServices& s = GmViewServicesDefault();
    ASSERT_TRUE(s.calledTarget && s.avMatchesFilter && s.avValid && s.avManualTarget);
    EXPECT_EQ(s.calledTarget(), 0u);
    DeliverGame(TestRecord(465).U(5));
    for (uint32_t player : {10u, 11u})
        DeliverGame(TestRecord(458).U(5).U(player).U(0));
    DeliverGame(TestRecord(466).U(5));
    DeliverGame(TestRecord(433).U(5).U(1));
    PartyCliSetPlayerAssist(10, 44);
    PartyCliSetPlayerAssist(11, 45);
    EXPECT_EQ(s.calledTarget(), 45u);
    PartyCliSetPlayerAssist(11, 0);
    EXPECT_EQ(s.calledTarget(), 44u);
    PartyCliSetPlayerAssist(10, 0);
    EXPECT_EQ(s.calledTarget(), 0u);
    EXPECT_FALSE(s.avMatchesFilter(44, ~0u));
    EXPECT_FALSE(s.avValid(44));
}

// The item windows ask of every item they show and every drag over them;
// the server may name items in bags (bags above all) it has described only
// in outline: those answer as neither equippable nor customised, and a
// described item as it is.
// The item module's definitions go on the game channel once a process.
void RegisterItemMessagesOnce() {
    static const bool registered = [] {
        ItemCliRegisterMessages();
        return true;
    }();
    (void)registered;
}

TEST_F(UiGameDefaultTest, ItemQueriesAnswerForItemsKnownOnlyInOutline) {
    RegisterItemMessagesOnce();
    PropSet(PROP_SLOT_ITEM, ItemCliContextCreate());
    constexpr uint32_t OUTLINE = 30, DESCRIBED = 31, WEAPON_TYPE = 2;
    DeliverGame(TestRecord(349).U(OUTLINE).U(0x1000).U(WEAPON_TYPE).U(0).U(0).U(0).U(0).U(0).U(0));
    DeliverGame(TestRecord(352)
                    .U(DESCRIBED).U(0x1000).U(WEAPON_TYPE).U(0).U(0).U(0).U(0).U(0).U(0)
                    .U(0).U(1).Str(u"Sword", 64).Array({}, 64));
    const GmItemServices& s = GmItemServicesDefault();
    ASSERT_TRUE(s.itemValid(OUTLINE) && s.itemValid(DESCRIBED));
    EXPECT_FALSE(s.isEquippable(OUTLINE));
    EXPECT_EQ(s.equipMask(OUTLINE), 0u);
    EXPECT_FALSE(s.isCustomized(OUTLINE));
    EXPECT_TRUE(s.isEquippable(DESCRIBED));
    EXPECT_EQ(s.equipMask(DESCRIBED), ItemCliGetEquipSlotMask(DESCRIBED));
    EXPECT_NE(s.equipMask(DESCRIBED), 0u);
    // Tooltips: nothing to describe for an outline, an item gone or a PvP
    // index past the table.
    const char16_t *name = nullptr, *description = nullptr;
    EXPECT_FALSE(s.describeItem(OUTLINE, 255, 0, 0, &name, &description));
    EXPECT_FALSE(s.describeItem(99, 255, 0, 0, &name, &description));
    EXPECT_EQ(s.displayName(OUTLINE, 255), nullptr);
    EXPECT_FALSE(s.describePvpItem(ITEM_PVP_ITEM_COUNT, 255, &name, &description));
    ASSERT_TRUE(s.describeItem(DESCRIBED, 255, 0, 0, &name, &description));
    ASSERT_NE(name, nullptr);
    EXPECT_NE(s.displayName(DESCRIBED, 255), nullptr);
    // The dye dialog's questions: an outline or a gone item answers "none".
    constexpr uint32_t GONE = 77;
    ASSERT_FALSE(s.itemValid(GONE));
    EXPECT_EQ(s.dyeComponents(OUTLINE), 0u);
    // The material storage's: no element for an outline or a gone item.
    ASSERT_TRUE(s.itemElement);
    EXPECT_EQ(s.itemElement(OUTLINE), ITEM_ELEMENTS);
    EXPECT_EQ(s.itemElement(GONE), ITEM_ELEMENTS);
    EXPECT_EQ(s.itemElement(DESCRIBED), ItemCliGetElement(DESCRIBED));
    for (uint32_t item : {GONE}) {
        EXPECT_EQ(s.dyeComponents(item), 0u);
        EXPECT_EQ(s.itemDye(item), 0u);
        EXPECT_EQ(s.typeEquipSlot(item), ITEM_EQUIP_SLOTS);
    }
    ItemCliContextDestroy(static_cast<ItemCliContext*>(PropGet(PROP_SLOT_ITEM)));
    PropSet(PROP_SLOT_ITEM, nullptr);
}

// The game view of the program opens the item windows with their own
// procedures, not stand-ins.
TEST_F(UiGameDefaultTest, TheItemWindowsAreTheProgramsDialogs) {
    const GmViewServices& s = GmViewServicesDefault();
    ASSERT_TRUE(s.dialogProc);
    EXPECT_EQ(s.dialogProc(GM_DIALOG_DYE), GmDyeProc);
    EXPECT_EQ(s.dialogProc(GM_DIALOG_ACCOUNT), InvAccountProc);
    EXPECT_EQ(s.dialogProc(GM_DIALOG_AGGREGATE), InvAggregateProc);
}

// The vendor's sell question in the program's table: a plain item, in
// outline or described, carries no dye (the item client's "none" is not a
// colour) and no customization, so selling it asks nothing; an outline has
// no name to ask with.
TEST_F(UiGameDefaultTest, VendorSalesOfPlainItemsAskNothing) {
    RegisterItemMessagesOnce();
    PropSet(PROP_SLOT_ITEM, ItemCliContextCreate());
    VnServicesInstallDefault();
    constexpr uint32_t OUTLINE = 30, DESCRIBED = 31, MATERIAL_TYPE = 11;
    DeliverGame(TestRecord(349).U(OUTLINE).U(0x1000).U(MATERIAL_TYPE).U(0).U(0).U(0).U(0).U(0).U(0));
    DeliverGame(TestRecord(352)
                    .U(DESCRIBED).U(0x1000).U(MATERIAL_TYPE).U(0).U(0).U(0).U(0).U(0).U(5)
                    .U(5).U(3).Str(u"Rope", 64).Array({}, 64));
    const VnServices& s = VnGetServices();
    for (uint32_t item : {OUTLINE, DESCRIBED}) {
        EXPECT_EQ(s.dyeColor(item), 0u) << item;
        EXPECT_EQ(s.isCustomized(item), 0u) << item;
        EXPECT_FALSE(VnSellNeedsQuestion(item)) << item;
    }
    EXPECT_EQ(s.displayName(OUTLINE, 255), nullptr);
    EXPECT_NE(s.displayName(DESCRIBED, 255), nullptr);
    VnSetServices(nullptr);
    ItemCliContextDestroy(static_cast<ItemCliContext*>(PropGet(PROP_SLOT_ITEM)));
    PropSet(PROP_SLOT_ITEM, nullptr);
}

// The crafter's, collector's and customizer's questions in the program's
// table: before the inventory arrives and for items never sent they answer
// "none"; the pages open on them without stopping the program; a formula
// answers the constant table's gold and skill points.
TEST_F(UiGameDefaultTest, VendorCraftPagesAskNothingTheServerHasNotSent) {
    RegisterItemMessagesOnce();
    PropSet(PROP_SLOT_ITEM, ItemCliContextCreate());
    VnServicesInstallDefault();
    const VnServices& s = VnGetServices();
    constexpr uint32_t GONE = 77, MATERIAL = 31, MATERIAL_TYPE = 11;
    uint32_t ids[VN_BAG_LIST_MAX] = {};
    EXPECT_EQ(s.listBagItems(VN_BAG_LIST_MAX, ids), 0u);
    uint32_t factor = 9, key = 0;
    EXPECT_EQ(s.itemFormula(GONE, &factor), VN_FORMULA_NONE);
    EXPECT_EQ(factor, 0u);
    EXPECT_EQ(s.materialElement(GONE), VN_ELEMENTS);
    EXPECT_FALSE(s.trophyKey(GONE, false, &key));
    EXPECT_FALSE(s.trophyKey(GONE, true, &key));
    EXPECT_EQ(s.canCustomize(GONE), 0u);
    EXPECT_EQ(s.onMarket(GONE), 0u);
    VnFormula formula = {};
    EXPECT_FALSE(s.formula(VN_FORMULA_NONE, &formula));
    ASSERT_TRUE(s.formula(0, &formula));
    EXPECT_EQ(formula.gold, ConstItemGetFormula(0)[1]);
    EXPECT_EQ(formula.skillPoints, ConstItemGetFormula(0)[2]);
    EXPECT_EQ(formula.costCount, 0u);
    EXPECT_NE(s.elementName(0), nullptr);
    EXPECT_EQ(s.elementName(VN_ELEMENTS), nullptr);
    DeliverGame(TestRecord(352)
                    .U(MATERIAL).U(0x1000).U(MATERIAL_TYPE).U(0).U(0).U(0).U(0).U(0).U(5)
                    .U(5).U(3).Str(u"Rope", 64).Array({}, 64));
    EXPECT_LE(s.materialElement(MATERIAL), VN_ELEMENTS);
    EXPECT_EQ(s.itemFormula(MATERIAL, &factor), ItemCliGetFormula(MATERIAL));
    // The pages, before any inventory: nothing listed, nothing to deal.
    FrameId frame = FrameCreate(0, 0, 72, VnFrameProc, nullptr, u"Vendor");
    const uint32_t offered[1] = {MATERIAL};
    const std::u16string text = TextMakeCoded(5000);
    const uintptr_t collect[9] = {CHAR_TRANSACTION_COLLECT, 1, 0, 0, 0, 1, (uintptr_t)offered,
                                  (uintptr_t)text.c_str(), MATERIAL};
    const uintptr_t craft[7] = {CHAR_TRANSACTION_CRAFT, 1, 0, 0, 0, 1, (uintptr_t)offered};
    const uintptr_t customize[4] = {CHAR_TRANSACTION_CUSTOMIZE, 1, 50, 0};
    for (const uintptr_t* desc : {collect, craft, customize})
        FrameSendMsg(frame, VN_MSG_ADD_SERVICE, (uintptr_t)desc, 0);
    FrameId pages = FrameGetChild(frame, VN_CTL_PAGE);
    for (int32_t code = 0; code < 3; ++code)
        EXPECT_TRUE(CtlPageGetPageFrame(pages, code)) << code;
    FrameDestroy(frame);
    VnSetServices(nullptr);
    ItemCliContextDestroy(static_cast<ItemCliContext*>(PropGet(PROP_SLOT_ITEM)));
    PropSet(PROP_SLOT_ITEM, nullptr);
}

// The crafter's costs follow the free skill points as the character client
// announces them (the stat's number as the value), and no other stat
// reaches them.
TEST_F(UiGameDefaultTest, VendorCrafterHearsTheCharacterStats) {
    CharContextRegister();
    PropContext* game = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(game);
    RegisterItemMessagesOnce();
    PropSet(PROP_SLOT_ITEM, ItemCliContextCreate());
    VnServicesInstallDefault();
    FrameId frame = FrameCreate(0, 0, 72, VnFrameProc, nullptr, u"Vendor");
    const uint32_t offered[1] = {31};
    const uintptr_t craft[7] = {CHAR_TRANSACTION_CRAFT, 1, 0, 0, 0, 1, (uintptr_t)offered};
    FrameSendMsg(frame, VN_MSG_ADD_SERVICE, (uintptr_t)craft, 0);
    uint32_t stats[CHAR_STATS] = {};
    stats[3] = 2;
    stats[VN_STAT_FREE_SKILL_POINTS] = 1;
    CharCliStatsSetAll(stats);
    stats[3] = 9;
    stats[VN_STAT_FREE_SKILL_POINTS] = 4;
    CharCliStatsSetAll(stats);
    EXPECT_TRUE(FrameIsValid(CtlPageGetPageFrame(FrameGetChild(frame, VN_CTL_PAGE), 0)));
    EXPECT_EQ(VnGetServices().stat(VN_STAT_FREE_SKILL_POINTS), 4u);
    FrameDestroy(frame);
    VnSetServices(nullptr);
    ItemCliContextDestroy(static_cast<ItemCliContext*>(PropGet(PROP_SLOT_ITEM)));
    PropSet(PROP_SLOT_ITEM, nullptr);
    PropContextSet(m_property);
    PropContextDestroy(game);
}

}  // namespace

namespace {

// The game view's drop dialogs in the program's table: 105 is the gold
// dialog asking with the view's prompt, 106 the split dialog for the
// view's item, and both answer the amount in the notification's data word,
// as the view reads it.
struct DropAnswer {
    uint32_t notifyId = 0, data = 0;
};
DropAnswer s_dropAnswer;
int32_t DropOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        if (rec->notifyId >= FRAME_NOTIFY_EX)
            s_dropAnswer = {rec->notifyId, rec->notifyData};
    }
    return FrameDefProc(hdr, first, second);
}

// The view's "District" is the selector, showing the district the player
// is in and offering the others.
TEST_F(UiGameDefaultTest, TheGameViewsDistrictSelectorShowsThePlayersDistrict) {
    static const UiDistrictHost host = {
        [] { return (int32_t)0; },
        [] { return 0u; },
        [](uint32_t) { return 0u; },
        [](uint32_t) { return 0u; },
        [](UiDistrict* out) { *out = {12, 0, 0, 3}; },
    };
    UiDistrictSetHost(&host);
    const FrameProc proc = GmViewServicesDefault().hudProc(76);
    ASSERT_TRUE(proc);
    const FrameId selector = FrameCreate(0, UI_DISTRICT_STYLE_IN_GAME, 76, proc, nullptr, nullptr);
    const FrameId list = FrameGetChild(selector, UI_DISTRICT_CHILD_LIST);
    ASSERT_TRUE(list);
    const uint32_t index = CtlDropListGetSelection(list);
    ASSERT_NE(index, CTL_DROPLIST_INDEX_NULL);
    EXPECT_EQ(CtlDropListGetItemData(list, index), UiDistrictItem(0, 0, UI_DISTRICT_KIND_NUMBER, 3));
    EXPECT_GE(CtlDropListGetCount(list), 3u);
    FrameDestroy(selector);
    UiDistrictSetHost(nullptr);
}

TEST_F(UiGameDefaultTest, TheGameViewsDropDialogsAnswerTheAmount) {
    static GmItemServices items;
    items = GmItemServicesDefault();
    items.itemValid = [](uint32_t item) { return item == 8; };
    items.quantity = [](uint32_t) { return 5u; };
    items.gold = [] { return 50u; };
    GmItemSetServices(&items);
    const GmViewServices& s = GmViewServicesDefault();
    ASSERT_TRUE(s.hudProc);
    struct Row {
        int32_t code;
        uint32_t item;
        uint32_t prompt;
        int32_t promptChild, editChild, okChild;
        int32_t box;  // the edit's box, -1: the edit itself
    };
    const Row rows[] = {
        {GM_CODE_GOLD_DROP, 0, GM_TEXT_GOLD_DROP_PROMPT, GM_GOLD_SPLIT_PROMPT, GM_GOLD_SPLIT_EDIT, GM_GOLD_SPLIT_OK,
         GM_GOLD_EDIT_GOLD},
        {GM_CODE_DROP_SPLIT, 8, GM_TEXT_SPLIT_PROMPT, GM_ITEM_SPLIT_PROMPT, GM_ITEM_SPLIT_EDIT, GM_ITEM_SPLIT_OK, -1},
    };
    const FrameId owner = FrameCreate(0, 0, 1, DropOwnerProc, nullptr, nullptr);
    for (const Row& row : rows) {
        const FrameProc proc = s.hudProc(row.code);
        ASSERT_TRUE(proc) << row.code;
        GmDropDialogParam param = {row.item, 5, TextMakeCoded(1), TextMakeCoded(row.prompt)};
        const FrameId dialog = FrameCreate(owner, 0, row.code, proc, &param, nullptr);
        ASSERT_TRUE(dialog && FrameIsValid(dialog)) << row.code;
        FrameSetUserData(dialog, row.item);
        TArray<char16_t> prompt;
        CtlTextGetCodedText(FrameGetChild(dialog, row.promptChild), &prompt);
        prompt.Add(0);
        EXPECT_EQ(std::u16string(prompt.Ptr()), std::u16string(TextMakeCoded(row.prompt))) << row.code;
        FrameId box = FrameGetChild(dialog, row.editChild);
        if (row.box >= 0)
            box = FrameGetChild(box, row.box);
        ASSERT_TRUE(box) << row.code;
        CtlEditSetText(box, u"3");
        FrameNotify(box, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        s_dropAnswer = {};
        FrameNotify(FrameGetChild(dialog, row.okChild), CTL_BTN_NOTIFY_CLICKED, 0, 0);
        EXPECT_EQ(s_dropAnswer.notifyId, GM_NOTIFY_DROP_AMOUNT) << row.code;
        EXPECT_EQ(s_dropAnswer.data, 3u) << row.code;
        EXPECT_FALSE(FrameIsValid(dialog)) << row.code;
    }
    FrameDestroy(owner);
    GmItemSetServices(nullptr);
}

}  // namespace

#include "char/charquery.h"
#include "engine/frame/frcache.h"
#include "ui/game/default/gmdolldefault.h"

namespace {

// The doll on the program's own services with no composite data loaded: the
// look cannot be built, the doll shows nothing and the program goes on;
// items the item client does not hold are refused.
TEST_F(UiGameDefaultTest, TheDollWithoutCompositeDataShowsNothing) {
    GmDollServicesInstallDefault();
    const GmDollServices& s = GmDollGetServices();
    EXPECT_EQ(s.defaultAppearance(), CharCliSummaryMakeSlot(3, 1));
    const FrameId doll = FrameCreate(0, 0, 3, GmDollProc, nullptr, nullptr);
    FrameSendMsg(doll, DOLL_MSG_SET_APPEARANCE, CharCliSummaryMakeSlot(3, 2), 0);
    const uint32_t slot[3] = {1234, 2, 0};
    FrameSendMsg(doll, DOLL_MSG_SET_EQUIP_SLOT, (uintptr_t)slot, 0);
    const float half = 0.5f;
    FrameSendMsg(doll, DOLL_MSG_SET_OPACITY, (uintptr_t)&half, 0);
    FrameCustomRenderMsg draw = {0, 0, 1, 1, 0.016f};
    FrameMsgDispatch(FrameFromId(doll), FRAME_MSG_CUSTOM_RENDER, (uintptr_t)&draw, 0);
    FrameDestroy(doll);
    GmDollSetServices(nullptr);
}

}  // namespace

#include "ui/game/default/gmagentdolldefault.h"

namespace {

// The roster's and agent doll's services on the program's clients: entries
// past the appearance row's five are none; an agent without a look has no
// composite.
TEST_F(UiGameDefaultTest, TheAgentDollsServicesAnswerForAgentsWithoutLooks) {
    CharContextRegister();
    PropContext* game = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(game);
    const GmAgentDollServices& s = GmAgentDollServicesDefault();
    uint32_t item[3] = {};
    EXPECT_FALSE(s.agentCompositeItem(1234, 5, item));
    EXPECT_FALSE(s.agentCompositeItem(1234, 0xFFFFFFFF, item));
    bool alt = true;
    EXPECT_EQ(s.heroComposite(1234, &alt), nullptr);
    // The name is the character client's coded name as it stands (an
    // unknown agent's too), which the tooltip decodes: wrapped again as a
    // literal it would show its codes, or stop the program.
    const char16_t* name = s.agentNameText(1234);
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(TextValidateCoded(name));
    EXPECT_EQ(std::u16string(name), std::u16string(CharCliGetAgentName(1234)));
    PropContextSet(m_property);
    PropContextDestroy(game);
}

}  // namespace

namespace {

// The skill icons a map announces stay in the program's icon cache across
// the game view; once the view is down only the last 100 idle ones remain,
// and the cache goes with the game frame.
TEST_F(UiGameDefaultTest, TheGameFrameKeepsTheSkillIconCache) {
    using Controls::SkillImage;
    ASSERT_FALSE(SkillImage::s_iconTextureCache);
    FrameId game = CreateOfflineGame();
    ASSERT_TRUE(game);
    ASSERT_TRUE(SkillImage::s_iconTextureCache);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 120; ++i)
        ids.push_back(500000 + i);
    // The record as the mission client broadcasts it.
    const UiSkillIconReport report = {120, ids.data()};
    MissionCliBroadcast(MISSION_UI_SKILL_FILES, (uintptr_t)&report);
    EXPECT_EQ(SkillImage::s_iconTextureCache->Count(), 120u);
    FrameBroadcastMsg(UI_MSG_REQUEST_DONE, 1, 0);
    EXPECT_EQ(SkillImage::s_iconTextureCache->Count(), SKILL_IMAGE_CACHE_TRIM_LIMIT);
    EXPECT_EQ(SkillImage::s_iconTextureCache->LeastRecent()->fileId, 500020u);
    FrameDestroy(game);
    EXPECT_FALSE(SkillImage::s_iconTextureCache);
}

// The program's skill cards and statistics read the constant table's costs
// and times; a skill it lists with both energy and adrenaline shows its
// energy on a card instead of stopping the program.
TEST_F(UiGameDefaultTest, SkillCardsAndStatisticsReadTheTablesCosts) {
    const GmCtlSkillServices& s = GmCtlSkillServicesDefault();
    ASSERT_TRUE(s.stats && s.formatSeconds && s.description && s.isAvailable && s.setTextTip && s.setSkillTip);
    GmCtlSkillStats st = {};
    uint32_t both = SKILLS, timed = SKILLS;
    for (uint32_t skill = 0; skill < SKILLS; ++skill) {
        ASSERT_TRUE(s.stats(skill, &st));
        const uint32_t* row = ConstSkillGetData(skill);
        ASSERT_EQ(st.energy, ConstSkillGetEnergy(row[SKILL_WORD_ENERGY])) << skill;
        ASSERT_EQ(st.adrenaline, row[SKILL_WORD_ADRENALINE] & 0xFFFF) << skill;
        ASSERT_FLOAT_EQ(st.activation, row[SKILL_WORD_ACTIVATION] / 1000.0f) << skill;
        ASSERT_EQ(st.recharge, row[SKILL_WORD_RECHARGE]) << skill;
        ASSERT_EQ(st.nameText, row[SKILL_WORD_NAME]) << skill;
        if (both == SKILLS && skill && st.energy > 0 && st.adrenaline)
            both = skill;
        if (timed == SKILLS && skill && st.recharge && st.activation > 0)
            timed = skill;
    }
    EXPECT_FALSE(s.stats(SKILLS, &st));
    EXPECT_FALSE(s.stats(0xFFFFFFFF, &st));
    ASSERT_LT(both, SKILLS) << "the table lists a skill with both costs";
    ASSERT_LT(timed, SKILLS);

    // The skill helpers on the program's table, the preferences aside (the
    // test starts no preference store).
    static GmSkillServices skills;
    skills = GmSkillServicesDefault();
    skills.prefFlag = nullptr;
    skills.prefValue = nullptr;
    GmSkillSetServices(&skills);
    GmCtlSkillServicesInstallDefault();
    EXPECT_EQ(std::u16string(s.formatSeconds(2.5f)), std::u16string(GmSkillFormatSeconds(2.5f)));
    EXPECT_EQ(std::u16string(s.description(timed, 0)), std::u16string(GmSkillGetDescription(timed)));
    // A statistic through the program's table: the recharge and its tip.
    const GmCtlSkStatCreate create = {timed, GM_CTL_SKILL_STAT_RECHARGE};
    const FrameId stat = FrameCreate(0, 0, 3, GmCtlSkStatProc, const_cast<GmCtlSkStatCreate*>(&create), nullptr);
    ASSERT_TRUE(stat);
    TArray<char16_t> value;
    CtlTextGetCodedText(FrameGetChild(stat, GM_CTL_SKILL_STAT_CHILD_VALUE), &value);
    ASSERT_TRUE(value.Ptr());
    EXPECT_EQ(std::u16string(value.Ptr()),
              std::u16string(TextMakeCodedV(4, TEXT_PARAM_NUM1, ConstSkillGetData(timed)[SKILL_WORD_RECHARGE],
                                            TEXT_PARAM_END)));
    EXPECT_TRUE(FrameHasTip(stat));
    FrameDestroy(stat);
    const FrameId icon = FrameCreate(0, 0, 5, FrameDefProc, nullptr, nullptr);
    ASSERT_TRUE(icon);
    s.setSkillTip(icon, timed);
    EXPECT_TRUE(FrameHasTip(icon));
    s.setSkillTip(icon, 0);
    EXPECT_FALSE(FrameHasTip(icon));
    FrameDestroy(icon);

    GmSkImageServicesInstallDefault();
    FrameId card = FrameCreate(0, 0, 4, GmCtlSkCardProc, nullptr, nullptr);
    FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, both, 0);
    EXPECT_TRUE(FrameGetChild(card, GM_CTL_SKILL_CARD_CHILD_STAT2)) << "the energy";
    FrameDestroy(card);
    GmSkImageSetServices(nullptr);
    GmCtlSkillSetServices(nullptr);
    GmSkillSetServices(nullptr);
}

}  // namespace

namespace {

// The program's skill images read the icon of the constant table's row,
// refuse skills past it and, without an inventory or a device, ask for no
// weapon and keep the icons as DXT1 copies.
TEST_F(UiGameDefaultTest, SkillImagesShowTheTablesIcons) {
    using Controls::SkillImage;
    const GmSkImageServices& s = GmSkImageServicesDefault();
    ASSERT_TRUE(s.row && s.iconFileId && s.archiveHasFile && s.deviceCaps && s.weaponItemType);
    GmSkImageRow row;
    for (uint32_t skill : {1u, 7u, SKILLS - 1}) {
        SCOPED_TRACE(skill);
        ASSERT_TRUE(s.row(skill, &row));
        EXPECT_EQ(row.type, ConstSkillGetData(skill)[SKILL_WORD_TYPE]);
        EXPECT_EQ(s.iconFileId(skill), ConstSkillGetData(skill)[SKILL_WORD_ICON]);
    }
    EXPECT_FALSE(s.row(SKILLS, &row));
    EXPECT_EQ(s.iconFileId(SKILLS), 0u);
    // The game view holds the icon overlays of the screens' shared icons.
    EXPECT_EQ(GmViewServicesDefault().iconsInit, &UiIconInitSkillOverlays);
    EXPECT_EQ(GmViewServicesDefault().iconsShutdown, &UiIconShutdown);
    EXPECT_EQ(GmViewServicesDefault().iconsFreeItem, &UiIconFreeCached);
    // The skill tooltip's name comes from the same row.
    GmSkillRow skillRow;
    ASSERT_TRUE(GmSkillServicesDefault().row(7, &skillRow));
    EXPECT_EQ(skillRow.nameText, ConstSkillGetData(7)[SKILL_WORD_NAME]);
    EXPECT_FALSE(s.archiveHasFile(0));
    EXPECT_FALSE(s.archiveHasFile(0xFFFFFFFF)) << "an id that names no file";
    uint32_t type = 0;
    EXPECT_FALSE(s.weaponItemType(0, &type));

    GmSkImageServicesInstallDefault();
    const uint32_t icon = ConstSkillGetData(7)[SKILL_WORD_ICON];
    for (uint32_t art : {SKILL_IMAGE_FRAMES_ART, SKILL_IMAGE_EMPTY_ART, icon}) {
        char16_t name[3];
        FileIdToName(art, name);
        GrFakeSetFileDims(name, {64, 64});
    }
    FrameId image = FrameCreate(0, 0, 1, GmCtlSkImageProc, nullptr, nullptr);
    ASSERT_TRUE(image);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 7, 0);
    ASSERT_TRUE(SkillImage::s_iconTextureCache);
    const Controls::TextureRecord* record = SkillImage::s_iconTextureCache->Find(icon);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->m_referenceCount, 1u);
    // A skill id past the table, as a server may send: the empty slot.
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, SKILLS, 0);
    EXPECT_EQ(record->m_referenceCount, 0u);
    FrameDestroy(image);
    GmSkImageSetServices(nullptr);
}

}  // namespace

namespace {

// The world map's queries in the program's table reach the modules that
// hold the answers: the mission client's map, the character client's
// explored grid, travel unlocks and quest, the guild client's value.
TEST_F(UiGameDefaultTest, TheWorldMapAsksTheProgramsModules) {
    CharContextRegister();
    GuildContextRegister();
    PropContext* game = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(game);
    GmViewServicesInstallDefault();
    const GmMapServices& s = GmMapGetServices();
    ASSERT_EQ(s.mapRect, GmMapServicesDefault().mapRect);
    for (const void* entry : {(const void*)s.isObserver, (const void*)s.mapKind, (const void*)s.mapId,
                              (const void*)s.mapFlags, (const void*)s.unlockedChapters,
                              (const void*)s.localPlayerFlag11, (const void*)s.activeQuest,
                              (const void*)s.exploredDims, (const void*)s.exploredCell, (const void*)s.travelBit,
                              (const void*)s.mapRect, (const void*)s.guildLocationValue})
        EXPECT_NE(entry, nullptr);

    // The mission client's map: a revealed game map with its own image.
    uint32_t revealed = MISSIONS, plain = MISSIONS, contested = MISSIONS;
    for (uint32_t m = 0; m < MISSIONS; ++m) {
        const uint32_t* row = ConstMissionGetClientData(m);
        const uint32_t flags = row[MISSION_WORD_FLAGS];
        if (revealed == MISSIONS && row[MISSION_WORD_IMAGE_FILE] && (flags & GM_MAP_FLAG_REVEALED))
            revealed = m;
        if (plain == MISSIONS && row[MISSION_WORD_REGION_TYPE] == 1 && row[MISSION_WORD_MAP_X] &&
            !(flags & (GM_MAP_FLAG_SUCCESSOR | GM_MAP_FLAG_BLOCKED | GM_MAP_FLAG_NO_TRAVEL_UNLOCK)))
            plain = m;
        if (contested == MISSIONS && row[MISSION_WORD_CATEGORY] == GM_MAP_FACTION_WORLD &&
            row[MISSION_WORD_FACTION] == GM_MAP_FACTION_NONE && row[MISSION_WORD_FACTION_THRESHOLD])
            contested = m;
    }
    ASSERT_LT(revealed, MISSIONS);
    ASSERT_LT(plain, MISSIONS);
    ASSERT_LT(contested, MISSIONS);
    MissionCliGetContext()->mapId = revealed;
    MissionCliGetContext()->map = 1;
    EXPECT_TRUE(GmMapIsFullyRevealed());
    MissionCliGetContext()->map = 0;
    EXPECT_FALSE(GmMapIsFullyRevealed());

    // The explored grid: all of it until the server sends one; then its
    // cells, and nothing past its edge or for an image of another width.
    EXPECT_TRUE(GmMapIsExplored({100, 100}));
    // The map view asks for a world's width of cells: before the grid
    // arrives nothing is explored, and nothing stops.
    EXPECT_FALSE(GmMapIsCellExplored(3, 3, 256));
    // The view draws no footprints until the agent view keeps them.
    EXPECT_EQ(s.footprintGrid, nullptr);
    const uint32_t stream[2] = {0xffff0005u, 0x0004ffffu};  // {5, 255 x 4, 4}: 1024 cells unexplored
    CharCliMapInitBegin(64, 16, 7);
    CharCliMapInitData(2, stream);
    CharCliMapMark(10, 5);
    EXPECT_TRUE(GmMapIsExplored({10 * 32 + 1, 5 * 32 + 1}));
    EXPECT_TRUE(GmMapIsExplored({9 * 32, 4 * 32}));
    EXPECT_FALSE(GmMapIsExplored({30 * 32, 5 * 32}));
    EXPECT_FALSE(GmMapIsExplored({64 * 32 + 1, 5 * 32}));
    EXPECT_TRUE(GmMapIsCellExplored(10, 5, 64));
    EXPECT_FALSE(GmMapIsCellExplored(10, 5, 128));

    // Travel unlocks and the active quest as the server sends them; a quest
    // on a map past the table has no mission.
    bool locked = false;
    EXPECT_EQ(GmMapGetMissionTravelFlags(plain, &locked), 0u);
    EXPECT_TRUE(locked);
    CharCliMissionBit4Set(plain, 1);
    EXPECT_EQ(GmMapGetMissionTravelFlags(plain, &locked), 7u);
    EXPECT_FALSE(locked);
    EXPECT_EQ(GmMapGetActiveQuestMission(), MISSIONS);
    CharCliQuestAdd(5, CharCliPosition{1, 2, 0, 0}, plain, 0, u"", u"", u"", 0);
    EXPECT_EQ(GmMapGetActiveQuestMission(), plain);
    CharCliQuestAdd(6, CharCliPosition{1, 2, 0, 0}, 5000, 0, u"", u"", u"", 0);
    EXPECT_EQ(GmMapGetActiveQuestMission(), MISSIONS);

    // No map loaded: world positions measure from the origin.
    const GmMapPoint p = GmMapWorldToMap({10, 20, 110, 220}, {960, -960});
    EXPECT_FLOAT_EQ(p.x, 20.0f);
    EXPECT_FLOAT_EQ(p.y, 30.0f);
    // A contested location against the guild value the server committed
    // (none yet: 0, below every threshold).
    EXPECT_EQ(GmMapGetMissionFaction(contested), 1u);

    GmMapSetServices(nullptr);
    PropContextSet(m_property);
    PropContextDestroy(game);
}

// The game view opens the real quest log, whose table reaches the character
// and mission clients; questions about quests and objectives the client does
// not hold (before the server sends any, or named by a stray notice) are
// answered empty instead of reaching the client's asserting lookups.
TEST_F(UiGameDefaultTest, TheQuestLogAsksTheProgramsModules) {
    CharContextRegister();
    PropContext* game = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(game);
    GmViewServicesInstallDefault();
    ASSERT_EQ(GmViewGetServices().dialogProc(GM_DIALOG_QUEST), QuestLogProc);
    const GmQuestServices& s = GmQuestGetServices();
    ASSERT_EQ(s.questInfo, GmQuestServicesDefault().questInfo);
    for (const void* entry : {(const void*)s.questEnum, (const void*)s.questInfo, (const void*)s.questDetails,
                              (const void*)s.activeQuest, (const void*)s.abandonQuest,
                              (const void*)s.requestQuestDetails, (const void*)s.setActiveQuest,
                              (const void*)s.clearActiveQuest, (const void*)s.objectiveEnum, (const void*)s.objective,
                              (const void*)s.mapKind, (const void*)s.currentMapName, (const void*)s.missionName,
                              (const void*)s.tipTextProc})
        EXPECT_NE(entry, nullptr);

    // Nothing from the server yet.
    uint32_t iterator = 0, id = 7;
    GmQuestInfo info = {};
    GmQuestDetails details = {};
    GmQuestObjective objective = {};
    EXPECT_EQ(s.questEnum(&iterator), QUEST_ENUM_END);
    EXPECT_FALSE(s.activeQuest(&id));
    EXPECT_FALSE(s.questInfo(3, &info));
    EXPECT_FALSE(s.questDetails(3, &details));
    EXPECT_FALSE(s.objective(3, &objective));
    s.requestQuestDetails(3);
    s.setActiveQuest(3);
    s.abandonQuest(CHAR_QUEST_ID_LIMIT + 5);
    EXPECT_EQ(s.missionName(MISSIONS), 0u);

    // The server's quests: the name in its first text, the group text in
    // its second (a quest without one has none).
    const std::u16string group = TextMakeCodedV(8, TEXT_PARAM_STR1, u"Hills", TEXT_PARAM_END);
    const std::u16string name = TextMakeCodedV(8, TEXT_PARAM_STR1, u"Fetch", TEXT_PARAM_END);
    const std::u16string other = TextMakeCodedV(8, TEXT_PARAM_STR1, u"Carry", TEXT_PARAM_END);
    CharCliQuestInfo(3, 0, name.c_str(), group.c_str(), u"", 12);
    CharCliQuestInfo(4, 0, other.c_str(), group.c_str(), u"", 12);
    CharCliQuestAdd(5, CharCliPosition{1, 2, 0, 0}, 12, 0, other.c_str(), u"", u"", 0);
    ASSERT_TRUE(s.questInfo(3, &info));
    EXPECT_EQ(std::u16string(info.group), group);
    EXPECT_EQ(std::u16string(info.name), name);
    ASSERT_TRUE(s.questInfo(5, &info));
    EXPECT_EQ(std::u16string(info.group), u"");
    EXPECT_EQ(std::u16string(info.name), other);
    CharCliQuestDelete(5);
    EXPECT_FALSE(s.questDetails(3, &details)) << "not filled yet";
    CharCliQuestSetDescription(3, name.c_str(), group.c_str());
    ASSERT_TRUE(s.questDetails(3, &details));
    EXPECT_EQ(std::u16string(details.description), name);
    EXPECT_EQ(std::u16string(details.objectives), group);
    EXPECT_EQ(details.mapId, 12u);
    EXPECT_NE(s.missionName(12), 0u);

    const FrameId log = FrameCreate(0, 0, 57, QuestLogProc, nullptr, nullptr);
    const FrameId container = FrameGetChild(FrameGetChild(log, QUEST_LOG_CHILD_LIST), CTL_VIEW_CHILD_CONTAINER);
    const FrameId groups = FrameGetChild(FrameGetChild(container, 0), QUEST_LIST_CHILD_GROUPS);
    const FrameId hills = FrameGetChild(groups, (int32_t)StrHash(group.c_str()));
    ASSERT_TRUE(hills);
    EXPECT_FALSE(FrameGetChild(groups, (int32_t)StrHash(name.c_str()))) << "a quest's name titles no group";
    const FrameId entries = FrameGetChild(hills, QUEST_GROUP_CHILD_ENTRIES);
    const FrameId fetch = FrameGetChild(entries, QuestEntryKey({QUEST_TYPE_CHALLENGE, 3}));
    ASSERT_TRUE(fetch);
    std::u16string shown;
    FrameSendMsg(fetch, QUEST_ENTRY_MSG_GET_CODED_NAME, 0, (uintptr_t)&shown);
    EXPECT_EQ(shown, name) << "the entry shows the quest's name";
    // A click makes the quest the active one in the client.
    FrameMouseMsg press = {0, 0, 0, 0, 1, 1, 0};
    FrameMsgDispatch(FrameFromId(FrameGetChild(entries, QuestEntryKey({QUEST_TYPE_CHALLENGE, 4}))),
                     FRAME_MSG_MOUSE_DOWN, (uintptr_t)&press, 0);
    ASSERT_TRUE(s.activeQuest(&id));
    EXPECT_EQ(id, 4u);
    // Stray notices of quests the client never held change nothing.
    for (uint32_t msg : {QUEST_UI_ADDED, QUEST_UI_MADE_ACTIVE, QUEST_UI_REMOVED}) {
        const uint32_t stray = 99;
        FrameBroadcastMsg(msg, (uintptr_t)&stray, 0);
    }
    ASSERT_TRUE(s.activeQuest(&id));
    EXPECT_EQ(id, 4u);
    FrameDestroy(log);
    GmQuestSetServices(nullptr);
    PropContextSet(m_property);
    PropContextDestroy(game);
}

}  // namespace

namespace {

// What the skill bar's slots tell their images, through the program's
// tables: {message, first word or value}.
std::vector<std::pair<uint32_t, float>> s_slotImage;
int32_t SlotImageRecorder(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == GM_CTL_SKILL_IMAGE_MSG_SET_SKILL)
        s_slotImage.push_back({hdr->msgId, (float)first});
    if (hdr->frameId && hdr->msgId == GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK) {
        const auto* pair = reinterpret_cast<const float*>(first);
        s_slotImage.push_back({hdr->msgId, pair[0]});
        s_slotImage.push_back({hdr->msgId, pair[1]});
    }
    return FrameDefProc(hdr, first, second);
}

}  // namespace

// The game view's table makes the real skill bar, and the program's bar
// table answers every question: the character client's slots, its notices
// (the recharge record read field by field as the client sends it) and the
// move of a skill within the bar in an outpost.
TEST_F(UiGameDefaultTest, TheSkillBarStandsOnTheCharacterClient) {
    const GmSkBarServices& bar = GmSkBarServicesDefault();
    for (size_t at = 0; at < sizeof(bar); at += sizeof(void*)) {
        uintptr_t word = 0;
        std::memcpy(&word, reinterpret_cast<const uint8_t*>(&bar) + at, sizeof(word));
        EXPECT_TRUE(word) << "entry at byte " << at;
    }
    ASSERT_TRUE(GmViewServicesDefault().hudProc);
    EXPECT_EQ(GmViewServicesDefault().hudProc(GM_HUD_SKILL_BAR), GmSkBarProc);
    EXPECT_TRUE(GmViewServicesDefault().controlledAgent);

    CharContextRegister();
    PropContext* game = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(game);
    // The preferences' store is not up in this test: the rest is the
    // program's.
    static GmSkBarServices services;
    services = bar;
    services.prefFlag = nullptr;
    services.prefValue = nullptr;
    GmSkBarSetServices(&services);
    static GmSkillServices skills;
    skills = GmSkillServicesDefault();
    skills.prefFlag = nullptr;
    skills.prefValue = nullptr;
    GmSkillSetServices(&skills);

    constexpr uint32_t AGENT = 300;
    const uint32_t held[8] = {5, 6, 0, 0, 0, 0, 0, 0}, copies[8] = {};
    SkillBarServerSetAll(AGENT, 8, held, copies, 1);
    const FrameId frame = FrameCreate(0, 0xe000, GM_HUD_SKILL_BAR, GmSkBarProc, nullptr, nullptr);
    ASSERT_TRUE(frame);
    for (int32_t i = 0; i < 8; ++i)
        FramePushClass(FrameGetChild(FrameGetChild(frame, i), GM_SKBAR_SLOT_CHILD_IMAGE), SlotImageRecorder, 0);
    FrameSendMsg(frame, GM_SKBAR_MSG_SET_AGENT, AGENT, 0);
    EXPECT_EQ(s_slotImage.front(), (std::pair<uint32_t, float>{GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 5.0f}));

    s_slotImage.clear();
    SkillBarRechargeSet(AGENT, 6, 0, 20.0f, 7.5f);
    const std::vector<std::pair<uint32_t, float>> clock = {{GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK, 7.5f},
                                                           {GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK, 20.0f}};
    EXPECT_EQ(s_slotImage, clock) << "remaining, then total";

    // Slot 1's skill dragged onto slot 4 of the same bar in an outpost.
    MissionCliGetContext()->map = 0;
    GmSkillDrag drag = {6, AGENT, 1};
    int32_t result = 0;
    FrameDragTargetMsg drop = {0, 0, GM_SKILL_DRAG_TYPE, &drag, &result, 0, 0};
    FrameMsgDispatch(FrameFromId(FrameGetChild(frame, 4)), FRAME_MSG_DRAG_OVER, (uintptr_t)&drop, 0);
    EXPECT_EQ(result, GM_SKBAR_DROP_ACCEPT);
    s_slotImage.clear();
    FrameMsgDispatch(FrameFromId(FrameGetChild(frame, 4)), FRAME_MSG_DROP, (uintptr_t)&drop, 0);
    uint32_t skill = 0, copy = 0;
    CharCliSkillbarGetSkill(AGENT, 4, &skill, &copy);
    EXPECT_EQ(skill, 6u);
    CharCliSkillbarGetSkill(AGENT, 1, &skill, &copy);
    EXPECT_EQ(skill, 0u);
    EXPECT_NE(std::find(s_slotImage.begin(), s_slotImage.end(),
                        std::pair<uint32_t, float>{GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 6.0f}),
              s_slotImage.end())
        << "the slots follow the client's notice";
    FrameDestroy(frame);
    GmSkBarSetServices(nullptr);
    GmSkillSetServices(nullptr);
    s_slotImage.clear();
    PropContextSet(m_property);
    PropContextDestroy(game);
}

// The game view's table opens the real deck builder, and the program's
// table answers every question; before the server described the character
// (professions, attributes, the account's unlocks) it answers "not yet"
// instead of stopping the program, and the dialog opens all the same.
TEST_F(UiGameDefaultTest, TheDeckBuilderOpensOnTheProgramsTablesBeforeTheCharacterArrives) {
    const GmDeckBuilderServices& deck = GmDeckBuilderServicesDefault();
    for (size_t at = 0; at < sizeof(deck); at += sizeof(void*)) {
        uintptr_t word = 0;
        std::memcpy(&word, reinterpret_cast<const uint8_t*>(&deck) + at, sizeof(word));
        EXPECT_TRUE(word) << "entry at byte " << at;
    }
    ASSERT_TRUE(GmViewServicesDefault().dialogProc);
    EXPECT_EQ(GmViewServicesDefault().dialogProc(GM_DIALOG_DECK_BUILDER), GmDeckBuilderProc);

    CharContextRegister();
    PropContext* game = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(game);
    constexpr uint32_t AGENT = 300;
    uint32_t primary = 0, secondary = 0;
    int32_t points = 0, total = 0;
    EXPECT_FALSE(deck.professions(AGENT, &primary, &secondary));
    EXPECT_FALSE(deck.attribPoints(AGENT, &points, &total));
    TArray<uint32_t> unlocked;
    EXPECT_FALSE(deck.unlockedSkills(&unlocked));
    uint32_t skill = 0;
    EXPECT_FALSE(deck.barSkill(0, 0, &skill));
    EXPECT_FALSE(deck.barSkill(AGENT, 8, &skill));
    GmDeckSkillRow row;
    EXPECT_FALSE(deck.skillRow(SKILLS, &row));
    EXPECT_TRUE(deck.skillRow(1, &row));
    EXPECT_EQ(deck.professionText(GM_DECK_PROFESSIONS), 0u);

    // The preferences' store is not up in this test: the rest is the
    // program's.
    static GmDeckBuilderServices services;
    services = deck;
    services.prefFlag = nullptr;
    services.setPrefFlag = nullptr;
    services.prefValue = nullptr;
    GmDeckBuilderSetServices(&services);
    // The interface's start makes the context the lists' choices live in.
    GmContextCreate();
    const FrameId dialog = FrameCreate(0, 0, 28, GmDeckBuilderProc, const_cast<uint32_t*>(&AGENT), nullptr);
    ASSERT_TRUE(dialog);
    uint32_t shown = 0;
    FrameBroadcastMsg(GM_SKBAR_UI_DECK_AGENT_QUERY, (uintptr_t)&shown, 0);
    EXPECT_EQ(shown, AGENT);
    EXPECT_EQ(CtlDropListGetCount(FrameGetChild(dialog, GM_DECK_CHILD_PROFESSION)), 0u);
    FrameDestroy(dialog);
    GmContextDestroy();
    GmDeckBuilderSetServices(nullptr);
    PropContextSet(m_property);
    PropContextDestroy(game);
}
