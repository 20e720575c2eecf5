// The game notices of message 399: which text, second text and colour each
// type shows to the own team, another team and an observer.
#include "const/constgame.h"
#include "const/constprog.h"
#include "engine/text/textapi.h"
#include "mission/tests/mstest.h"

namespace {

using MissionNoticeTest = MissionTest;

// The tests compare the notice's colour as one 32-bit word with alpha in the top byte, so the
// expected values carry 0xFF there.
constexpr uint32_t RED = 0xFFFF0000;
constexpr uint32_t GREEN = 0xFF00FF00;
constexpr uint32_t WHITE = 0xFFFFFFFF;
// Party 1 is created with token 70 and party 2 with token 71. A notice names its team by token, so
// 99 in the table matches neither.
constexpr uint32_t OWN = 70;
constexpr uint32_t OTHER = 71;
constexpr uint32_t OWN_COLOUR = 2;

// A copy of one notice, so that the checks after Deliver do not lean on the notice's own pointers.
// hasSecond tells a missing second text from an empty one.
struct Shown {
    std::u16string text;
    std::u16string second;
    bool hasSecond = false;
    uint32_t colour = 0;
};

// Builds the expected text with the text calls, as a coded string and not as readable words. With
// colourName 0 the text has no parameter; otherwise the colour's name is coded first and nested as
// CODED1, as in the observer texts 2632 and 54747.
std::u16string Coded(uint32_t id, uint32_t colourName = 0) {
    std::u16string out;
    MissionTest::In([&] {
        const char16_t* text = colourName ? TextMakeCodedV(id, TEXT_PARAM_CODED1, TextMakeCoded(colourName),
                                                           TEXT_PARAM_END)
                                          : TextMakeCoded(id);
        out = text;
    });
    return out;
}

TEST_F(MissionNoticeTest, TextsAndColoursByTypeAndTeam) {
    In([] { TextSetStringCount(TEXT_STRING_IDS, ConstTextGetSecurityTable()); });
    EnterMap(MapOfRegion(5), MISSION_MAP_GAME);
    // The two parties differ in token and in the fourth word: OWN_COLOUR for party 1, 0 for party
    // 2. That 0 is why the table expects MISSION_TEXT_ID_NO_PARTY wherever party 2 is named by
    // colour.
    Deliver(Rec(428).U32(1).U32(OWN).U32(0).U32(OWN_COLOUR).U32(0).Str(u"Ours", 20));
    Deliver(Rec(428).U32(2).U32(OTHER).U32(0).U32(0).U32(0).Str(u"Theirs", 20));
    // This 42 is the number that the second text of type 16 must carry in the last check.
    Deliver(Rec(390).U32(42));
    // The own party is party 1.
    Deliver(Rec(465).U32(1));
    Deliver(Rec(466).U32(1));
    Deliver(Rec(433).U32(1).U32(0));
    std::vector<Shown> shown;
    m_ui->SetDecoder([&](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
        if (msg != MISSION_UI_NOTICE)
            return;
        const GameNoticeRecord* notice = (const GameNoticeRecord*)first;
        Shown s;
        s.text = notice->text;
        // The second text may be null, and a string must not be assigned from null, so the flag is
        // taken first.
        s.hasSecond = notice->secondText != nullptr;
        if (s.hasSecond)
            s.second = notice->secondText;
        s.colour = notice->colour;
        EXPECT_EQ(notice->time, -1.0f);
        shown.push_back(s);
    });
    // Looked up once instead of being written into the table, which uses the value 1 to refer to
    // them.
    uint32_t ownLight = 0;
    uint32_t ownName = 0;
    In([&] {
        ownLight = ConstColorGetArgbLight(OWN_COLOUR);
        ownName = ConstColorGetNameTextId(OWN_COLOUR);
    });

    // In colourName and colour, 1 is a marker for the own party's name id and light colour,
    // replaced in the loop. Other values are compared as they stand.
    struct Case {
        uint32_t type, token;
        bool observer;
        uint32_t text;       // 0: nothing shown
        uint32_t colourName; // a T text's colour name
        uint32_t colour;
        uint32_t second;     // second text id, 0 none
    };
    const Case cases[] = {
        {0, OWN, false, 2628, 0, RED, 0},
        {0, OTHER, false, 0, 0, 0, 0},
        {1, OWN, false, 2629, 0, RED, 0},
        {2, OWN, false, 2630, 0, GREEN, 0},
        {2, OTHER, false, 2631, 0, RED, 0},
        {3, OTHER, false, 54519, 0, RED, 0},
        {4, OTHER, false, 2638, MISSION_TEXT_ID_NO_PARTY, RED, 0},
        {6, OWN, false, 2639, 0, RED, 0},
        {6, OTHER, false, 0, 0, 0, 0},
        {7, OTHER, false, 2641, 0, WHITE, 0},
        {7, 0, false, 2641, 0, WHITE, 0},
        {10, OWN, false, 28139, 0, GREEN, 0},
        {11, OWN, false, 54746, 0, RED, 0},
        {11, OTHER, false, 54745, 0, GREEN, 0},
        {13, OWN, false, 0, 0, 0, 0},
        {16, OWN, false, 2648, 0, GREEN, 2652},
        {16, OTHER, false, 0, 0, 0, 0},
        {18, OWN, false, 0, 0, 0, 0},
        {2, 99, false, 0, 0, 0, 0},  // no party carries the token
        // An observer sees the team by its colour.
        {2, OWN, true, 2632, 1, 1, 0},
        {2, OTHER, true, 2632, MISSION_TEXT_ID_NO_PARTY, GREEN, 0},
        {11, OTHER, true, 54747, MISSION_TEXT_ID_NO_PARTY, WHITE, 0},
        {0, OWN, true, 2628, 0, RED, 0},
    };
    // All cases run in one context, so the observer flag is set or cleared on each turn; otherwise
    // it would carry over into the next case. Clearing shown lets the size check count this case's
    // notices alone.
    for (const Case& c : cases) {
        shown.clear();
        In([&] {
            if (c.observer)
                Ctx()->playerFlags |= PLAYER_FLAG_OBSERVER;
            else
                Ctx()->playerFlags &= ~PLAYER_FLAG_OBSERVER;
        });
        Deliver(Rec(399).U32(c.type).U32(c.token));
        if (!c.text) {
            EXPECT_TRUE(shown.empty()) << c.type << " " << c.token;
            continue;
        }
        // An assertion that ends the test, because the checks below index shown[0].
        ASSERT_EQ(shown.size(), 1u) << c.type << " " << c.token;
        const uint32_t colourName = c.colourName == 1 ? ownName : c.colourName;
        EXPECT_EQ(shown[0].text, Coded(c.text, colourName)) << c.type << " " << c.token;
        EXPECT_EQ(shown[0].colour, c.colour == 1 ? ownLight : c.colour) << c.type << " " << c.token;
        EXPECT_EQ(shown[0].hasSecond, c.second != 0) << c.type << " " << c.token;
        if (c.second) {
            std::u16string second;
            In([&] { second = TextMakeCodedV(c.second, TEXT_PARAM_NUM1, 42u, TEXT_PARAM_END); });
            EXPECT_EQ(shown[0].second, second);
        }
    }
    In([] { TextBuffersRelease(); });
}

}  // namespace
