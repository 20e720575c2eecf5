#include "ui/game/default/uigamedefault.h"

#include <string>

#include "base/rtl/prop.h"
#include "const/constgame.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "mission/cli/mscliapi.h"
#include "party/fake/partyclifake.h"
#include "ui/game/uigameframe.h"

namespace {

class UiGameDefaultTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        MissionContextRegister();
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
};

// Region types come from the mission rows; a map past the last one has
// none rather than a read past the table.
TEST_F(UiGameDefaultTest, RegionTypeOfAMap) {
    const UiGameServices& s = UiGameGetServices();
    ASSERT_EQ(&s, &UiGameServicesDefault());
    EXPECT_EQ(s.missionGetRegionType(0), ConstMissionGetClientData(0)[3]);
    EXPECT_EQ(s.missionGetRegionType(876), ConstMissionGetClientData(876)[3]);
    EXPECT_EQ(s.missionGetRegionType(MISSIONS), 0u);
    EXPECT_EQ(s.missionGetRegionType(0xFFFFFFFF), 0u);
}

// The game frame reaches the real mission client: the account name the
// pregame reports is the mission client's, and the frame passes it back to
// the pregame; a notification without a name changes nothing.
TEST_F(UiGameDefaultTest, AccountNameReachesTheMissionClient) {
    // The reconnection record lives in the archive, which this test has not.
    static UiGameServices services;
    services = UiGameServicesDefault();
    services.missionReconnectMatchesDistrict = [] { return false; };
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

// A party member who is not the leader sends the party's travel messages.
TEST_F(UiGameDefaultTest, FollowersTravelThroughTheParty) {
    static UiGameServices services;
    services = UiGameServicesDefault();
    services.missionInParty = [] { return true; };
    services.missionIsPartyLeader = [] { return false; };
    UiGameSetServices(&services);
    PartyCliFakeClear();
    const uint32_t key[4] = {7, 0, 0, 0};
    UiGameTravel(UiTravelByKey(key), true);
    UiGameTravel(UiTravelByMapIn(30, 2, 4, 3), false);
    UiTravelRecord home = UiTravelNone();
    home.kind = UI_TRAVEL_DEFAULT;
    UiGameTravel(home, true);
    EXPECT_EQ(PartyCliFakeTravels(), (std::vector<PartyCliFakeTravel>{{174, 7, 0, 0, 0, 0, true},
                                                                      {175, 0, 30, 2, 3, 4, false},
                                                                      {176, 0, 0, 0, 0, 0, true}}));
}

}  // namespace
