/*
 * Checks the rules that decide which text and audio languages may be used, and who is told when
 * one changes. The rules reach the program only through a host table; here its readers return
 * fields of s_world and its other entries append a word to s_world.told. A test sets the world,
 * starts the languages with UiLanguageStartup, makes a call and compares the words told, so both
 * the set of listeners and their order are checked. Overrides lie over the current language:
 * UiLanguageGet ignores them and UiLanguageGetEffective reports them.
 */
#include "ui/uilang.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/tests/uitestdeath.h"

namespace {

// The world the rules see, and what they told whom.
struct World {
    // State 8 leaves the decision to the account's territory; 1 and 10 ask the installation's
    // instead, and 6 has the store's own rules.
    uint32_t state = 8;
    int32_t install = 0;
    int32_t account = 0;
    bool gm = false;
    uint32_t os = 0;
    std::string told;
};
// The host's lambdas capture nothing, so the world they read has to live at namespace scope.
World s_world;

void Tell(const std::string& what) {
    s_world.told += (s_world.told.empty() ? "" : " ") + what;
}

// The entries are matched to the host's fields by position. Several share one signature, so two of
// them swapped would still compile and only the told words would show it.
const UiLanguageHost s_languageHost = {
    [] { return s_world.state; },
    [] { return s_world.install; },
    [] { return s_world.account; },
    [] { return s_world.gm; },
    [] { return s_world.os; },
    [](uint32_t pref, uint32_t value) { Tell("pref" + std::to_string(pref) + "=" + std::to_string(value)); },
    [](uint32_t l) { Tell("text" + std::to_string(l)); },
    [](uint32_t l) { Tell("login" + std::to_string(l)); },
    [](uint32_t l) { Tell("url" + std::to_string(l)); },
    [](uint32_t l) { Tell("msnText" + std::to_string(l)); },
    [](uint32_t l) { Tell("msnAudio" + std::to_string(l)); },
    [](uint32_t l, uint32_t flags) { Tell("frame" + std::to_string(l) + "/" + std::to_string(flags)); },
};

// The world is reset and the host set before UiLanguageStartup, so each test begins with text and
// audio both 0 and nothing told. Taking the host away afterwards keeps this fake from serving
// other tests.
class UiLanguageTest : public testing::Test {
protected:
    void SetUp() override {
        s_world = World{};
        UiLanguageSetHost(&s_languageHost);
        UiLanguageStartup(0, 0);
    }
    void TearDown() override { UiLanguageSetHost(nullptr); }
    // Hands over the words and clears them, so each check sees only what was told since the one
    // before.
    static std::string Told() {
        std::string out = s_world.told;
        s_world.told.clear();
        return out;
    }
};

// The reason is 0 for an allowed language, but also for a refusal at login or with no state, so
// result and reason must be read together. The others are 1 for audio 7 outside its territories, 2
// for an id that does not exist for that use, 3 for the store and 4 for the account's territory.
struct CanUseCase {
    const char* what;
    uint32_t state;
    int32_t install, account;
    bool gm;
    uint32_t language, use, result, reason;
};

constexpr uint32_t T = LANGUAGE_USE_TEXT, A = LANGUAGE_USE_AUDIO;

// The rows also pin the order of the rules. A missing id is refused even to a game master, and the
// installation's territory binds one too, as in the row with install 6 and text 17. Only after
// those does being a game master lift the store's and the account's limits.
const CanUseCase s_canUse[] = {
    // Which ids exist: texts 0-10 and 17 except 7; audio 0-5 and 7.
    {"text 3", 8, 0, 0, false, 3, T, 1, 0},
    {"text 10", 8, 0, 0, false, 10, T, 1, 0},
    {"text 17", 8, 0, 0, false, 17, T, 1, 0},
    {"text 7 has no texts", 8, 0, 0, false, 7, T, 0, 2},
    {"text 11 has no string files", 8, 0, 0, false, 11, T, 0, 2},
    {"text 16", 8, 0, 0, false, 16, T, 0, 2},
    {"text 18", 8, 0, 0, false, 18, T, 0, 2},
    {"text huge", 8, 0, 0, false, 0x80000000u, T, 0, 2},
    {"audio 5", 8, 0, 0, false, 5, A, 1, 0},
    {"audio 6", 8, 0, 0, false, 6, A, 0, 2},
    {"audio 8", 8, 0, 0, false, 8, A, 0, 2},
    {"audio 17", 8, 0, 0, false, 17, A, 0, 2},
    // Login and no state: the installation's territory decides.
    {"login, install 0", 1, 0, 5, false, 4, T, 1, 0},
    {"none, install 4", 10, 4, 5, false, 9, T, 1, 0},
    {"login, install 5 refuses every text", 1, 5, 0, false, 0, T, 0, 0},
    {"login, install 6 refuses text 3", 1, 6, 0, false, 3, T, 0, 0},
    {"none, install 6 refuses text 17", 10, 6, 0, true, 17, T, 0, 0},
    {"login, install 5 audio 7", 1, 5, 0, false, 7, A, 1, 0},
    {"login, install 5 audio 0", 1, 5, 0, false, 0, A, 1, 0},
    {"login, install 6 audio 3", 1, 6, 0, false, 3, A, 0, 0},
    // A game master may use any language there is.
    {"gm, account 5", 8, 0, 5, true, 3, T, 1, 0},
    {"gm in the store", 6, 0, 0, true, 6, T, 1, 0},
    {"gm still needs an id", 8, 0, 0, true, 7, T, 0, 2},
    // The store has no texts in 6 or past 10.
    {"store text 6", 6, 0, 0, false, 6, T, 0, 3},
    {"store text 17", 6, 0, 0, false, 17, T, 0, 3},
    {"store text 10", 6, 0, 0, false, 10, T, 1, 0},
    {"store audio 6 is no audio language", 6, 0, 0, false, 6, A, 0, 2},
    {"store audio 7 outside its territories", 6, 0, 0, false, 7, A, 0, 1},
    // The account's territory.
    {"account 0 audio 7", 8, 0, 0, false, 7, A, 0, 1},
    {"account none text 4", 2, 0, -1, false, 4, T, 1, 0},
    {"account international text 2", 8, 0, -2, false, 2, T, 1, 0},
    {"account 5 audio 7", 8, 0, 5, false, 7, A, 1, 0},
    {"account 6 audio 0", 8, 0, 6, false, 0, A, 1, 0},
    {"account 5 text 0", 8, 0, 5, false, 0, T, 0, 4},
    {"account 6 audio 3", 4, 0, 6, false, 3, A, 0, 4},
};

TEST_F(UiLanguageTest, WhichLanguagesMayBeUsed) {
    for (const CanUseCase& c : s_canUse) {
        s_world.state = c.state;
        s_world.install = c.install;
        s_world.account = c.account;
        s_world.gm = c.gm;
        // Starting from 99 proves that the reason is written even when the language is allowed.
        uint32_t reason = 99;
        EXPECT_EQ(UiLanguageCanUse(c.language, c.use, &reason), c.result) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
        EXPECT_EQ(UiLanguageCanUse(c.language, c.use, nullptr), c.result) << c.what;
        EXPECT_EQ(UiLanguageTrySet(c.language, c.use), c.result) << c.what;
        // A refused TrySet leaves the 0 from startup in place, which is why every row ends by
        // starting again.
        EXPECT_EQ(UiLanguageGet(c.use), c.result ? c.language : 0) << c.what;
        UiLanguageStartup(0, 0);
    }
    EXPECT_TRUE(UiLanguageIsRestricted(7));
    EXPECT_FALSE(UiLanguageIsRestricted(6));
}

TEST_F(UiLanguageTest, SettingALanguageTellsEveryoneOnceAndClearsItsOverride) {
    struct Case {
        uint32_t language, use;
        const char* told;
    } cases[] = {
        {3, T, "pref10=3 text3 login3 url3 msnText3 frame3/0"},
        {3, T, ""},
        // The login server and the web addresses know ids up to 10.
        {17, T, "pref10=17 text17 url0 msnText17 frame17/0"},
        {10, T, "pref10=10 text10 login10 url10 msnText10 frame10/0"},
        {4, A, "msnAudio4 pref11=4"},
        {4, A, ""},
        {7, A, "msnAudio7 pref11=7"},
    };
    // The rows build on one another: a repeated language is silent only because the row before has
    // just set it. For 17 the login server hears nothing, while the web addresses fall back to 0.
    for (const Case& c : cases) {
        UiLanguageSet(c.language, c.use);
        EXPECT_EQ(Told(), c.told) << c.language;
        EXPECT_EQ(UiLanguageGet(c.use), c.language);
        EXPECT_EQ(UiLanguageGetEffective(c.use), c.language);
    }
    // The audio language is 7 by now, so the primary 0 is not the one in use and is taken.
    UiLanguageSetOverride(0, 2, A);
    EXPECT_EQ(UiLanguageGetEffective(A), 0u);
    UiLanguageSet(1, A);
    EXPECT_EQ(UiLanguageGetEffective(A), 1u) << "a new language drops the override";
}

// The best language is the user's own if the rules accept it as text, else the first accepted id,
// else the user's own after all. That last case can return an id that is no text language, such as
// 7 or 40, so a caller must still check the result.
TEST_F(UiLanguageTest, TheBestLanguageAndRevalidation) {
    struct Case {
        uint32_t state;
        int32_t account;
        uint32_t os, best;
    } cases[] = {
        {8, 0, 3, 3},
        {8, 0, 7, 0},    // the user's 7 is no text language: the first that is
        {6, 0, 6, 0},    // the store refuses 6
        {6, 2, 10, 10},
        {8, 5, 7, 7},    // nothing is acceptable: the user's own
        {8, 5, 40, 40},
    };
    for (const auto& c : cases) {
        s_world.state = c.state;
        s_world.account = c.account;
        s_world.os = c.os;
        EXPECT_EQ(UiLanguageGetBest(), c.best) << c.os;
    }
    // The audio language follows the text when it can, else the user's.
    s_world = World{};
    s_world.os = 8;
    UiLanguageStartup(3, 3);
    // Text 3 was still allowed, yet the text moves to the user's 8. There is no audio 8, so the
    // audio ends at 0; the user's 2 below exists for both and moves both.
    UiLanguageRevalidate();
    EXPECT_EQ(Told(), "pref10=8 text8 login8 url8 msnText8 frame8/0 msnAudio0 pref11=0");
    s_world.os = 2;
    UiLanguageRevalidate();
    EXPECT_EQ(Told(), "pref10=2 text2 login2 url2 msnText2 frame2/0 msnAudio2 pref11=2");
    UiLanguageRevalidate();
    EXPECT_EQ(Told(), "");
    // An unknown user language is never applied to the text.
    s_world.account = 5;
    s_world.os = 40;
    // The best is now 40, which has no texts, so text 2 stays although account 5 would refuse it.
    UiLanguageRevalidate();
    EXPECT_EQ(Told(), "");
    EXPECT_EQ(UiLanguageGet(T), 2u);
}

// What the game frame asks once the account is known: whether the text
// language shown may stay, and why not.
TEST_F(UiLanguageTest, WhetherTheTextLanguageMayStayOnceTheAccountIsKnown) {
    struct Case {
        const char* what;
        uint32_t state;
        int32_t install, account;
        uint32_t text, reason;
    } cases[] = {
        {"allowed", 2, 0, 0, 3, 0},
        {"7 is no text language", 2, 0, 0, 7, 2},
        {"the home territories keep their own", 2, 0, 5, 3, 4},
        {"the store has no texts in it", 6, 0, 0, 6, 3},
        // The rules give no reason at login in the home territories: still
        // refused.
        {"login in a home territory", 1, 5, 0, 3, 2},
    };
    for (const Case& c : cases) {
        s_world.state = c.state;
        s_world.install = c.install;
        s_world.account = c.account;
        // Startup takes the language without asking the rules, which lets a row begin with one
        // they refuse.
        UiLanguageStartup(c.text, 0);
        uint32_t language = 99;
        EXPECT_EQ(UiLanguageTextRefused(&language), c.reason) << c.what;
        EXPECT_EQ(language, c.text) << c.what;
    }
}

TEST_F(UiLanguageTest, TheAlternateKeySwitchesAndReleasingItReturns) {
    s_world.os = 3;
    UiLanguageStartup(0, 0);
    // English shown: the key shows the best other language.
    UiLanguageUseAlternate();
    EXPECT_EQ(Told(), "text3 frame3/2");
    EXPECT_EQ(UiLanguageGetEffective(T), 3u);
    EXPECT_EQ(UiLanguageGet(T), 0u);
    UiLanguageRevertAlternate();
    EXPECT_EQ(Told(), "text0 frame0/2");
    EXPECT_EQ(UiLanguageGetEffective(T), 0u);
    // Another language shown: the key shows English, keeping the fonts.
    UiLanguageStartup(4, 1);
    UiLanguageUseAlternate();
    EXPECT_EQ(Told(), "text0 frame0/3");
    UiLanguageRevertAlternate();
    EXPECT_EQ(Told(), "text4 frame4/2");
    UiLanguageRevertAlternate();
    EXPECT_EQ(Told(), "") << "nothing to return from";
    // English shown and English the best: nothing to switch to.
    s_world.os = 0;
    UiLanguageStartup(0, 0);
    UiLanguageUseAlternate();
    EXPECT_EQ(Told(), "");
    // A current language no longer acceptable keeps the override.
    s_world.os = 3;
    UiLanguageStartup(6, 0);
    UiLanguageUseAlternate();
    EXPECT_EQ(Told(), "text0 frame0/3");
    // The store refuses 6, so releasing the key cannot return to it and English stays.
    s_world.state = UI_LANGUAGE_STATE_STORE;
    UiLanguageRevertAlternate();
    EXPECT_EQ(Told(), "");
    EXPECT_EQ(UiLanguageGetEffective(T), 0u);
}

TEST_F(UiLanguageTest, OverridesTakeThePrimaryUnlessItIsShown) {
    UiLanguageStartup(3, 2);
    UiLanguageSetOverride(4, 5, T);
    EXPECT_EQ(Told(), "text4 frame4/2");
    // 4 is already shown through the first override, so this time the alternate 0 is taken.
    UiLanguageSetOverride(4, 0, T);
    EXPECT_EQ(Told(), "text0 frame0/3");
    UiLanguageSetOverride(7, 7, T);
    EXPECT_EQ(Told(), "") << "7 is no text language";
    EXPECT_EQ(UiLanguageGetEffective(T), 0u);
    // Audio overrides tell no one.
    UiLanguageSetOverride(1, 3, A);
    EXPECT_EQ(Told(), "");
    EXPECT_EQ(UiLanguageGetEffective(A), 1u);
    // One call ends both overrides, though only the text's return is told.
    UiLanguageRevertAlternate();
    EXPECT_EQ(Told(), "text3 frame3/2");
    EXPECT_EQ(UiLanguageGetEffective(A), 2u);
    // The store's toggle: the best language unless it is already shown.
    s_world.os = 5;
    UiLanguageToggleBest();
    EXPECT_EQ(Told(), "text5 frame5/2");
    UiLanguageToggleBest();
    EXPECT_EQ(Told(), "");
}

TEST_F(UiLanguageTest, TheProgramsOwnBadCallsAreFatal) {
    UiFastDeathTests fast;
    // 18 is one past the last text id. UiLanguageCanUse merely refuses such an id with reason 2,
    // while setting it stops the program.
    EXPECT_DEATH(UiLanguageSet(18, T), "ValidateLanguage\\(language\\)");
    EXPECT_DEATH(UiLanguageGet(LANGUAGE_USES), "\\(unsigned\\)use < LANGUAGE_USES");
    EXPECT_DEATH(UiLanguageCanUse(0, 2, nullptr), "\\(unsigned\\)use < LANGUAGE_USES");
    EXPECT_DEATH(UiLanguageSetOverride(18, 0, T), "ValidateLanguage\\(primaryLanguage\\)");
    EXPECT_DEATH(UiLanguageSetOverride(0, 99, T), "ValidateLanguage\\(alternateLanguage\\)");
}

}  // namespace
