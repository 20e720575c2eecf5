// The context, its reset, and the handlers of the server's messages.
#include <cstring>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "const/constgame.h"
#include "engine/agent/agent.h"
#include "engine/map/map.h"
#include "engine/map/envlater.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/sound/sndapi.h"
#include "item/cli/itemcliint.h"
#include "mission/tests/mstest.h"

namespace {

using MissionMsgTest = MissionTest;

// Builds the 419 message that describes an entered map. The parameters are the fields the tests
// vary; the rest are fixed values, and the name fills a field of 20 units.
Rec MapEntered(uint32_t player, uint32_t map, uint32_t kind, uint32_t observing, uint32_t mapFile,
               const std::u16string& name = u"Wren") {
    Rec rec(419);
    rec.U32(player).U32(map).U32(kind).U32(4).U32(2).U32(observing).U32(mapFile).F32(10).F32(20).U32(1).U32(255)
        .U32(7).Str(name, 20).Zero(8);
    return rec;
}

TEST_F(MissionMsgTest, InitialValuesAndTheResetKeepsTheLoginValues) {
    In([] {
        // MISSION_MAPS and MISSIONS, each one past the last valid value, stand for no map kind and
        // no map id.
        EXPECT_EQ(MissionCliGetMap(), MISSION_MAPS);
        EXPECT_EQ(MissionCliGetMapId(), MISSIONS);
        EXPECT_EQ(MissionCliGetDistrict(), -1);
        EXPECT_EQ(MissionCliGetDistrictLanguage(), 18u);
        // Without a map the row accessors answer 0 instead of asserting.
        EXPECT_EQ(MissionCliGetMapRegionType(), 0u);
        EXPECT_EQ(MissionCliGetMapFlags(), 0u);
        EXPECT_EQ(MissionCliIsMapClass5(), 0u);
        const uint8_t id[16] = {1, 2, 3};
        MissionCliSetCharId(id);
        MissionCliSetAccountName(u"reader@example.org");
        MissionCliSetCharName(u"Wren");
    });
    const uint32_t map = MapOfRegion(5);
    // Guards the rest of the test: without a map of this region in the tables, the id would be no
    // valid row.
    ASSERT_LT(map, MISSIONS);
    // The four words are the login's access masks. The first and third together make up the
    // unlocked chapters, 1 | 4, as checked after the reset.
    Deliver(Rec(379).U32(1).U32(2).U32(4).U32(8));
    EnterMap(map, MISSION_MAP_GAME, 42);
    Deliver(Rec(431).U32(6));
    In([&] {
        EXPECT_EQ(MissionCliGetMapId(), map);
        EXPECT_EQ(MissionCliGetDistrict(), 6);
        EXPECT_EQ(MissionCliGetMapRegionType(), 5u);
        EXPECT_EQ(MissionCliIsConnected(), 1u);
        // The reset divides the state in two: what belongs to the current map and connection
        // returns to its initial value, while the login's identity and masks stay. The character
        // name is on the first side although the character id is on the second.
        MissionCliReset();
        EXPECT_EQ(MissionCliGetMap(), MISSION_MAPS);
        EXPECT_EQ(MissionCliGetMapId(), MISSIONS);
        EXPECT_EQ(MissionCliGetDistrict(), -1);
        EXPECT_EQ(MissionCliIsConnected(), 0u);
        EXPECT_EQ(MissionCliGetCharName()[0], 0);
        // Login values remain.
        EXPECT_EQ(MissionCliGetPlayerId(), 42u);
        EXPECT_EQ(MissionCliGetPlayerMapId(), map);
        EXPECT_EQ(MissionCliGetCharId()[2], 3);
        EXPECT_EQ(std::u16string(MissionCliGetAccountName()), u"reader@example.org");
        EXPECT_EQ(MissionCliGetAccessMaskA(), 1u);
        EXPECT_EQ(MissionCliGetAccessMaskB(), 2u);
        EXPECT_EQ(MissionCliGetUnlockedChapters(), 1u | 4u);
        MissionCliResetAccessMasks();
        // Recomputed from the login's masks (none here).
        EXPECT_EQ(MissionCliGetUnlockedChapters(), 0u);
        EXPECT_NE(Ctx()->maskD, MISSION_MASKS_UNSET);
    });
    EXPECT_EQ(m_ui->Count(MISSION_UI_MASKS), 1u);
    ASSERT_EQ(m_ui->Count(MISSION_UI_DISTRICT), 1u);
    EXPECT_EQ(m_ui->Of(MISSION_UI_DISTRICT)[0].first, 6u);
}


// The current map's words through the mission client's accessors are the
// row's: on the local world's harbour and shoals, a class-5 map and a map
// with flags.
TEST_F(MissionMsgTest, TheMapAccessorsReadTheCurrentMapsRow) {
    // Both searches stop at the last mission, so the row lookup stays in range. The assertion
    // after them tells a real class-5 map from a search that ran out.
    uint32_t class5 = 0, flagged = 0;
    while (class5 < MISSIONS - 1 && ConstMissionGetClass(ConstMissionGetClientData(class5)) != 5)
        ++class5;
    while (flagged < MISSIONS - 1 && !ConstMissionGetFlags(ConstMissionGetClientData(flagged)))
        ++flagged;
    ASSERT_EQ(ConstMissionGetClass(ConstMissionGetClientData(class5)), 5u);
    using Accessor = uint32_t (*)();
    using Word = uint32_t (*)(const uint32_t*);
    // Pairs each accessor with the function that reads the same word straight from a row. Class 5
    // has no such reader, so a lambda turns the class into the 1 or 0 that the accessor answers.
    const struct {
        const char* name;
        Accessor get;
        Word word;
    } accessors[] = {
        {"flags", MissionCliGetMapFlags, ConstMissionGetFlags},
        {"region type", MissionCliGetMapRegionType, ConstMissionGetRegionType},
        {"category", MissionCliGetMapCategory, ConstMissionGetCategory},
        {"class 5", MissionCliIsMapClass5,
         [](const uint32_t* row) { return ConstMissionGetClass(row) == 5 ? 1u : 0u; }},
    };
    for (const uint32_t map : {12u, 13u, class5, flagged}) {
        EnterMap(map, MISSION_MAP_GAME, 42);
        In([&] {
            // Checked first, since the accessors read the current map's row: if the map had not
            // been taken, the comparisons below would be against the wrong row.
            ASSERT_EQ(MissionCliGetMapId(), map);
            for (const auto& a : accessors)
                EXPECT_EQ(a.get(), a.word(ConstMissionGetClientData(map))) << map << " " << a.name;
        });
    }
}
TEST_F(MissionMsgTest, PlayerFlagsReplaceThreeBitsAndReportPathData) {
    // Sets two bits that message 365 does not own, to show that it leaves them alone.
    In([] { Ctx()->playerFlags = PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER; });
    Deliver(Rec(365).U32(0x07));
    // The message's three bits join the two set above, which makes five: 0x1f.
    In([] { EXPECT_EQ(Ctx()->playerFlags, 0x1fu); });
    In([] { EXPECT_EQ(AgentGetPathDataMismatch(), 0u); });
    // A map whose path data is out of step with the server's.
    In([] {
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        // The mismatch is set up before the 365 that follows, because the handler looks at the
        // path data when the message arrives.
        PathTestMapSetOutOfSync(1);
        PathTestMapInstall();
    });
    // With 0x02 the other two of the three bits are cleared again, so the game master query below
    // answers 0.
    Deliver(Rec(365).U32(0x02));
    In([] { EXPECT_EQ(AgentGetPathDataMismatch(), 1u); });
    In([] { MapUnload(); });
    In([] {
        EXPECT_EQ(Ctx()->playerFlags, PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER | PLAYER_FLAG_2);
        EXPECT_EQ(MissionCliGetPlayerFlag2(), 1u);
        EXPECT_EQ(MissionCliIsGameMaster(), 0u);
    });
    // Two messages arrived, but the first came before the mismatched map was in place, so one line
    // is logged.
    EXPECT_EQ(LoggedContaining("Client pathing data out of sync with server."), 1);
    // The UI hears of both messages, with or without a mismatch.
    EXPECT_EQ(m_ui->Count(MISSION_UI_PLAYER_FLAGS), 2u);
}

TEST_F(MissionMsgTest, CollectedTextJoinsAndIsCapped) {
    std::u16string seen;
    uint32_t colour = 0;
    // The decoder copies the text while the broadcast is running. The pointer leads to data of the
    // sender, and the text buffer is already empty when the test looks at it afterwards.
    m_ui->SetDecoder([&](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
        if (msg == MISSION_UI_NOTICE) {
            const GameNoticeRecord* notice = (const GameNoticeRecord*)first;
            seen = notice->text;
            colour = notice->colour;
            EXPECT_EQ(notice->secondText, nullptr);
        } else if (msg == MISSION_UI_TEXT) {
            seen = (const char16_t*)first;
        }
    });
    // 430 brings pieces that are joined in order of arrival. 377 ends the text and shows it as a
    // notice, 378 as plain text.
    Deliver(Rec(430).Str(u"Hold the ", 122));
    Deliver(Rec(430).Str(u"gate.", 122));
    Deliver(Rec(377).U32(0));
    EXPECT_EQ(seen, u"Hold the gate.");
    // Colours are ARGB: value 0 of message 377 gives opaque red, value 1 opaque green.
    EXPECT_EQ(colour, 0xFFFF0000u);
    // The buffer must be emptied after showing, or the next text would begin with this one.
    In([] { EXPECT_TRUE(Ctx()->textBuffer.empty()); });
    Deliver(Rec(430).Str(u"Won", 122));
    Deliver(Rec(377).U32(1));
    EXPECT_EQ(colour, 0xFF00FF00u);
    Deliver(Rec(430).Str(u"Plain", 122));
    Deliver(Rec(378));
    EXPECT_EQ(seen, u"Plain");

    // A server that never ends its text: collected up to 64 KiB.
    const std::u16string piece(121, u'x');
    // 600 pieces of 121 units are 72,600 units, or 145,200 bytes, well past the cap.
    for (int i = 0; i < 600; ++i)
        Deliver(Rec(430).Str(piece, 122));
    In([] { EXPECT_LE(Ctx()->textBuffer.size(), MISSION_TEXT_MAX_UNITS); });
    EXPECT_GT(LoggedContaining("Mission text beyond"), 0);
}

// Map and player ids the client cannot hold, and map kinds it does not
// know, leave everything as it was.
TEST_F(MissionMsgTest, MapMessagesWithIdsOutOfRangeAreDropped) {
    const uint32_t map = MapOfRegion(5);
    struct Case {
        uint32_t player, map, kind;
    };
    // The ids are the first past the missions and 0xFFFF; the player ids go beyond 16 bits.
    // 0x30000005 would turn into the valid player 5 if its upper half were cut off. Kinds 0 and 1
    // are the known ones.
    const Case cases[] = {
        {5, MISSIONS, 0}, {5, 0xFFFF, 1}, {65536, map, 0}, {0x30000005, map, 0}, {5, map, 2}, {5, map, 200},
    };
    for (const Case& c : cases) {
        Deliver(Rec(408).U32(c.player).U32(c.map).U32(c.kind).U32(1).U32(0).U32(0));
        // A dropped 419 is answered with 1, the same as one that is taken in MapTakenOrNot.
        EXPECT_EQ(Deliver(MapEntered(c.player, c.map, c.kind, 0, 1234)), 1);
        In([] {
            EXPECT_EQ(MissionCliGetMapId(), MISSIONS);
            EXPECT_EQ(MissionCliGetMap(), MISSION_MAPS);
            EXPECT_EQ(MissionCliGetPlayerId(), 0u);
            // No flag may be set by a dropped message; otherwise the ready message could go out
            // for a map that was never accepted.
            EXPECT_EQ(Ctx()->flags, 0u);
        });
    }
    EXPECT_EQ(m_ui->Count(MISSION_UI_MAP_LOAD), 0u);
    EXPECT_TRUE(s_sent.empty());
    // Both 408 and 419 are dropped in each case, and each leaves one line.
    EXPECT_EQ(LoggedContaining("dropped"), 2 * (int)std::size(cases));
}

TEST_F(MissionMsgTest, ObservingKeepsThePlayerMap) {
    const uint32_t first = MapOfRegion(5);
    const uint32_t second = MapOfRegion(7);
    Deliver(Rec(408).U32(5).U32(first).U32(0).U32(1).U32(0).U32(0));
    // The last word says that the player observes. The current map, its kind and the language
    // follow this message, while the player's own map stays the one from the message before.
    Deliver(Rec(408).U32(5).U32(second).U32(1).U32(2).U32(3).U32(1));
    In([&] {
        EXPECT_EQ(MissionCliGetMapId(), second);
        EXPECT_EQ(MissionCliGetPlayerMapId(), first);
        EXPECT_EQ(Ctx()->playerMap, MISSION_MAP_OUTPOST);
        EXPECT_EQ(MissionCliIsObserver(), 1u);
        EXPECT_EQ(MissionCliGetDistrictLanguage(), 3u);
    });
}

// The ready message goes out once both the connection and the map
// description are in, whichever comes first, in the form the mode asks.
TEST_F(MissionMsgTest, ReadyAfterBothFlagsInEitherOrder) {
    const uint32_t map = MapOfRegion(5);
    s_prefText = 3;
    s_prefData = 4;
    Deliver(Rec(408).U32(5).U32(map).U32(0).U32(1).U32(0).U32(0));
    // The map description alone is not enough; the connection is still missing.
    EXPECT_TRUE(s_sent.empty());
    PostEvent(30, ConnectResult(0));
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{143});
    // Message id, text language and data language, four bytes each, so the languages start at
    // bytes 4 and 8.
    ASSERT_EQ(s_sent[0].size(), 12u);
    EXPECT_EQ(s_sent[0][4], 3);
    EXPECT_EQ(s_sent[0][8], 4);
    // The map described again: one answer per connection.
    Deliver(Rec(408).U32(5).U32(map).U32(0).U32(1).U32(0).U32(0));
    // The second description sends nothing more. Both conditions still hold, so it takes a record
    // of the answer already given to prevent a repeat.
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{143});
    EXPECT_EQ(LoggedContaining("Mission ready already sent"), 1);

    // Text language 7, and a data language that shows no texts, go as 0.
    SetUpContextAgain();
    s_prefText = 7;
    s_prefData = 9;
    // The connection comes first this time, and the map description completes the pair.
    PostEvent(30, ConnectResult(0));
    Deliver(Rec(408).U32(5).U32(map).U32(0).U32(1).U32(0).U32(0));
    ASSERT_EQ(SentIds(), std::vector<uint32_t>{143});
    EXPECT_EQ(s_sent[0][4], 0);
    EXPECT_EQ(s_sent[0][8], 0);

    SetUpContextAgain();
    // Connected, but without a map description: no 143 goes out, and a 392 from the server is
    // answered with 135 instead.
    PostEvent(30, ConnectResult(0));
    EXPECT_TRUE(s_sent.empty());
    Deliver(Rec(392));
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{135});
}

TEST_F(MissionMsgTest, MapTakenOrNot) {
    const uint32_t map = MapOfRegion(5);
    const uint32_t mapFile = 0x1234;
    // The stored copy is there so that its removal can be seen; three bytes are enough for that.
    PutFile(mapFile, {1, 2, 3});
    // No frame takes the map: its stored copy goes and 138 asks again.
    EXPECT_EQ(Deliver(MapEntered(5, map, 0, 0, mapFile)), 1);
    ASSERT_EQ(m_ui->Count(MISSION_UI_MAP_LOAD), 1u);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{138});
    EXPECT_FALSE(HasFile(mapFile));
    // The map id and the name are taken from the message even though no frame loaded the map.
    In([&] {
        EXPECT_EQ(MissionCliGetMapId(), map);
        EXPECT_EQ(std::u16string(MissionCliGetCharName()), u"Wren");
    });

    // A frame takes it: 419 reports nothing, 404 reports 142 with the id.
    s_sent.clear();
    float angle = 0;
    std::u16string name;
    // Plays the frame that takes the map. It has to write its answer through the record's result
    // pointer during the broadcast, because the handler reads it as soon as the broadcast returns.
    m_ui->SetDecoder([&](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
        if (msg != MISSION_UI_MAP_LOAD)
            return;
        MapLoadRecord* load = (MapLoadRecord*)first;
        angle = load->angle;
        name = load->mapFileName;
        *load->result = 1;
    });
    // The first pass removed the file, so it is stored again to show that a map that is taken
    // keeps its copy.
    PutFile(mapFile, {1, 2, 3});
    Deliver(MapEntered(5, map, 0, 0, mapFile));
    EXPECT_TRUE(s_sent.empty());
    EXPECT_TRUE(HasFile(mapFile));
    EXPECT_NEAR(angle, 2 * 3.1415927f, 1e-5);
    char16_t expected[3];
    // The name of an archive file is two units and a terminator.
    FileIdToName(mapFile, expected);
    EXPECT_EQ(name, std::u16string(expected));
    // Neither 419 so far has reset the characters; the 404 below does so once.
    EXPECT_EQ(LoggedContaining("Character client: reset"), 0);
    Deliver(Rec(404).U32(mapFile).F32(1).F32(2).U32(0).U32(0).U32(0).Zero(8));
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{142});
    EXPECT_EQ(s_sent[0].size(), 20u);
    EXPECT_EQ(LoggedContaining("Character client: reset"), 1) << "a map change on the connection resets the characters";

    // A map file without an archive name is dropped.
    for (uint32_t bad : {0u, FILE_ID_MAX_NAMED + 1, 0xFFFFFFFFu}) {
        Deliver(Rec(404).U32(bad).F32(1).F32(2).U32(0).U32(0).U32(0).Zero(8));
        Deliver(MapEntered(5, map, 0, 0, bad));
    }
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{142});
    // The two good 419 messages and the one good 404 make three broadcasts; the bad ids add none.
    EXPECT_EQ(m_ui->Count(MISSION_UI_MAP_LOAD), 3u);
    // Three bad ids in two messages each.
    EXPECT_EQ(LoggedContaining("map file"), 6);
}

TEST_F(MissionMsgTest, MusicFadeFireworksAndValues) {
    // A situation's state and the argument the music scripts read.
    Deliver(Rec(410).U32(5));
    EXPECT_EQ(SndGetMusicState(), 4);
    EXPECT_EQ((uint32_t)SndGetVar(SND_VAR_MUSIC_ARG), 0x38971ACCu);
    // Situation 22 is the last entry of the table, so 23 is the first that must change nothing.
    Deliver(Rec(410).U32(22));
    EXPECT_EQ(SndGetMusicState(), 0);
    EXPECT_EQ((uint32_t)SndGetVar(SND_VAR_MUSIC_ARG), 0x3000074Bu);
    Deliver(Rec(410).U32(23));  // beyond the table: nothing
    EXPECT_EQ((uint32_t)SndGetVar(SND_VAR_MUSIC_ARG), 0x3000074Bu);
    // The fade and the fireworks act on the environment of a loaded map.
    In([] { ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr)); });
    Deliver(Rec(398).U32(3).U32(4).U32(1500));
    // The default map's environment has no tags: the fade reaches it and is refused there.
    EXPECT_EQ(LoggedContaining("could not find tagged environment 4"), 1);
    // Three values arrive, but the checks find one start and one stop, so one of the three changes
    // neither count.
    Deliver(Rec(425).U32(1));
    Deliver(Rec(425).U32(2));
    Deliver(Rec(425).U32(3));
    EXPECT_EQ(EnvShowGet().starts, 1u);
    // A start hands over six file names; the first is that of file 158346.
    ASSERT_EQ(EnvShowGet().names.size(), 6u);
    char16_t first[3];
    FileIdToName(158346, first);
    EXPECT_EQ(EnvShowGet().names[0], std::u16string(first));
    EXPECT_EQ(EnvShowGet().stops, 1u);
    In([] { MapUnload(); });
    // Besides storing the summary value, 426 switches on the item client's file notification.
    Deliver(Rec(426).U32(99));
    // The item client's file notification is on from here.
    In([] { EXPECT_EQ(ItemCliGetContext()->files.notify, 1u); });
    In([] { EXPECT_EQ(MissionCliGetSummaryValue(), 99u); });
    Deliver(Rec(393));
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{136});
    // Asks the recorder to keep eight bytes of this message's record, which must be set before the
    // message arrives.
    m_ui->Copy(MISSION_UI_VALUE_403, 8);
    Deliver(Rec(403).U32(2));
    ASSERT_EQ(m_ui->Count(MISSION_UI_VALUE_403), 1u);
    const Bytes pair = m_ui->Of(MISSION_UI_VALUE_403)[0].data;
    // The value 2 reaches the UI as two words, 0 and then 1, low byte first.
    EXPECT_EQ(pair, (Bytes{0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST_F(MissionMsgTest, RedirectAfterAnError) {
    // A region with no game type: the line is logged and nothing requested.
    const uint32_t none = MapOfRegion(3);
    ASSERT_LT(none, MISSIONS);
    Deliver(Rec(400).U32(none));
    EXPECT_EQ(LoggedContaining("OnErrorRedirect: ms" + std::to_string(none) + " mp0"), 1);
    EXPECT_TRUE(s_requests.empty());
    // Ids past the last mission have no row to read a region from, so they lead to no request.
    Deliver(Rec(400).U32(MISSIONS));
    Deliver(Rec(400).U32(0xFFFF));
    EXPECT_TRUE(s_requests.empty());
    // A region that has a game type: the redirect becomes a request for the same map.
    const uint32_t party = MapOfRegion(2);
    Deliver(Rec(400).U32(party));
    ASSERT_EQ(s_requests.size(), 1u);
    EXPECT_EQ(s_requests[0].gameType, 1u);
    EXPECT_EQ(s_requests[0].map, party);
    // The request holds these as unsigned words, so the negative values are compared after a cast.
    EXPECT_EQ(s_requests[0].territory, (uint32_t)-3);
    EXPECT_EQ(s_requests[0].secondValue, (uint32_t)-1);
}

TEST_F(MissionMsgTest, PartiesOfTheGame) {
    EnterMap(MapOfRegion(5), MISSION_MAP_GAME);
    // 428 adds a party: its id, team, flags, two values and name. The flags decide which later
    // message may add to it, 427 for an account party and 429 for a guild party.
    Deliver(Rec(428).U32(1).U32(70).U32(TEAM_PARTY_FLAG_ACCOUNT).U32(2).U32(3).Str(u"North", 20));
    Deliver(Rec(428).U32(4).U32(70).U32(TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_GUILD_INFO).U32(0).U32(5)
                .Str(u"South", 20));
    Deliver(Rec(428).U32(4).U32(71).U32(0).U32(0).U32(0).Str(u"Again", 20));  // in use
    Deliver(Rec(427).U32(1).U32(11).U32(12).Str(u"Acct", 20));
    // Party 4 is a guild party and party 9 does not exist, so neither of these two messages may
    // change anything.
    Deliver(Rec(427).U32(4).U32(11).U32(12).Str(u"Wrong kind", 20));
    Deliver(Rec(427).U32(9).U32(11).U32(12).Str(u"Nobody", 20));
    // After the party id come seven guild words, then the two values that the info getters return,
    // 21 and 22, and last the guild's name and tag.
    Deliver(Rec(429).U32(4).U32(1).U32(2).U32(3).U32(4).U32(5).U32(600).U32(7).U32(21).U32(22).Str(u"Guild", 32)
                .Str(u"TAGS", 6));
    Deliver(Rec(429).U32(1).U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).U32(7).U32(21).U32(22).Str(u"X", 32)
                .Str(u"Y", 6));
    // One line each for the id in use, the two misplaced 427 messages and the 429 for account
    // party 1.
    EXPECT_EQ(LoggedContaining("party"), 4);
    In([] {
        EXPECT_EQ(MissionCliGetPartyCount(), 2u);
        EXPECT_EQ(MissionCliGetPartyValue(1), 2u);
        EXPECT_EQ(MissionCliGetPartyValue(3), 0u);
        EXPECT_EQ(MissionCliGetPartySecondValue(1), 3u);
        // There is no party with id 2, so the argument is a place in the list, counted from 1, and
        // means party 4. Its answer is 7, the last of the seven guild words, and not the 5 from
        // its 428.
        EXPECT_EQ(MissionCliGetPartySecondValue(2), 7u);
        EXPECT_EQ(MissionCliGetPartyAccountInfo(1), 11u);
        EXPECT_EQ(MissionCliGetPartyInfoValue(1), 12u);
        // Here the argument is the party id itself, unlike in the value getters above.
        EXPECT_EQ(MissionCliGetPartyAccountInfo(4), 21u);
        EXPECT_EQ(MissionCliGetPartyInfoValue(4), 22u);
        ASSERT_TRUE(MissionCliGetPartyGuildInfo(4));
        // Index 5 is the sixth guild word; the party id in front of them is not counted.
        EXPECT_EQ(MissionCliGetPartyGuildInfo(4)[5], 600u);
        EXPECT_EQ(MissionCliGetPartyGuildInfo(1), nullptr);
        // The second argument counts the parties of a team from 0, in the order they were added;
        // past the end the answer is 0.
        EXPECT_EQ(MissionCliGetTeamParty(70, 0), 1u);
        EXPECT_EQ(MissionCliGetTeamParty(70, 1), 4u);
        EXPECT_EQ(MissionCliGetTeamParty(70, 2), 0u);
        // Team 71 came only with the refused party, so it must not exist.
        EXPECT_EQ(MissionCliGetTeamParty(71, 0), 0u);
        EXPECT_EQ(MissionCliValidateTeam(70), 1u);
        EXPECT_EQ(MissionCliValidateTeam(71), 0u);
        EXPECT_EQ(std::u16string(Ctx()->teams.Find(4)->guildInfo->tag), u"TAGS");
        TArray<uint32_t> tokens;
        MissionCliFillPartyList(&tokens);
        ASSERT_EQ(tokens.Count(), 2u);
        EXPECT_EQ(tokens[1], 70u);
    });
}

TEST_F(MissionMsgTest, PartyQueriesOutsideAGameAreFatal) {
    // The test enters no map, so the context's map kind is not the game. The call sits inside the
    // death check because the assertion ends the process that runs it.
    EXPECT_DEATH(In([] { MissionCliGetPartyCount(); }), "context->map == MISSION_MAP_GAME");
}

TEST_F(MissionMsgTest, ScoreTimersOnTheTestClock) {
    Deliver(Rec(421).U32(3).U32(SCORE_FLAG_TIME).U32(5000).Str(u"Red", 122).U32(1).Str(u"Blue", 122).U32(2)
                .U32(0).U32(0));
    ASSERT_EQ(m_ui->Count(MISSION_UI_SCORE_SET), 1u);
    Step(2000);
    // 5000 ms less the 2000 ms stepped on the test clock.
    In([] { EXPECT_EQ(MissionCliGetScoreTime(3), 3000u); });
    Deliver(Rec(424).U32(3).U32(1200));
    Step(5000);
    In([] { EXPECT_EQ(MissionCliGetScoreTime(3), 3800u); });
    Deliver(Rec(422).U32(9));  // no timer: nothing
    EXPECT_EQ(m_ui->Count(MISSION_UI_SCORE_REMOVED), 0u);
    Deliver(Rec(422).U32(3));
    EXPECT_EQ(m_ui->Count(MISSION_UI_SCORE_REMOVED), 1u);
    // Asking for a removed timer answers 0 rather than asserting.
    In([] { EXPECT_EQ(MissionCliGetScoreTime(3), 0u); });
}

TEST_F(MissionMsgTest, NamedValues) {
    In([] {
        // The second argument is the default, returned until the server has sent a value under
        // that name.
        EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 16), 16u);
        EXPECT_EQ(MissionCliGetConfigValue("CostumeRefreshFix", 1), 1u);
    });
    // 386 fills a table that this getter does not read, so the same name there leaves the default
    // in force.
    Deliver(Rec(386).Str(u"MsgQueueFlushMs", 128).U32(40));  // another table
    In([] { EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 16), 16u); });
    Deliver(Rec(388).Str(u"MsgQueueFlushMs", 128).U32(40));
    Deliver(Rec(388).Str(u"MsgQueueFlushMs", 128).U32(25));
    Deliver(Rec(387).Str(u"Motto", 128).Str(u"Steady", 256));
    In([] {
        // The second 388 replaced the first under the same name, so 25 is read and not 40.
        EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 16), 25u);
        EXPECT_EQ(Ctx()->configThird.size(), 1u);
        // The name arrives as wide text but serves as a narrow key; the value stays wide.
        EXPECT_EQ(Ctx()->configText.at("Motto"), u"Steady");
    });
}

}  // namespace
