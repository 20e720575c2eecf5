/*
 * Checks the sealed deck builder against an outside model and against itself. The model test
 * writes its cases to a temporary file, runs the model once over all of them and compares the
 * decks by position. The other tests check deck sizes, that one profession's deck is a slice of
 * the whole deck, and that the membership query agrees with a built deck. Decks are compared in
 * order, so a changed order of picks fails too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "const/constgame.h"
#include "const/constsealed.h"

namespace {

struct FastDeathTests {
    std::string saved = GTEST_FLAG_GET(death_test_style);
    FastDeathTests() { GTEST_FLAG_SET(death_test_style, "fast"); }
    ~FastDeathTests() { GTEST_FLAG_SET(death_test_style, saved); }
};

// One set of builder arguments, and also one line of the model's input. With noElite set the deck
// holds its main part alone.
struct DeckCase {
    uint32_t seed, size, profession;
    bool noElite;
};

// Copies the deck into a vector, which gtest can compare and print.
std::vector<uint32_t> Build(const DeckCase& c) {
    TArray<uint32_t> deck;
    ConstSealedDeckBuild(&deck, c.seed, c.size, c.profession, c.noElite);
    return std::vector<uint32_t>(deck.begin(), deck.end());
}

// The model's decks for the cases, in one run of it.
std::vector<std::vector<uint32_t>> ModelDecks(const std::vector<DeckCase>& cases) {
    // mkstemp writes the real name over the X characters, so this has to be a writable array. The
    // command and the final remove use the changed name.
    char input[] = "/tmp/tq-sealed-XXXXXX";
    const int fd = mkstemp(input);
    EXPECT_GE(fd, 0);
    FILE* in = fdopen(fd, "w");
    for (const DeckCase& c : cases)
        fprintf(in, "%u %u %u %u\n", c.seed, c.size, c.profession, c.noElite ? 1u : 0u);
    // Closing flushes the buffered lines, so it must happen before the model starts reading. It
    // also closes fd, which the stream took over.
    fclose(in);
    const std::string command = std::string(TQ_PYTHON) + " " + TQ_SEALED_MODEL + " " + TQ_CONST_JSON + " < " + input;
    FILE* out = popen(command.c_str(), "r");
    EXPECT_NE(out, nullptr);
    std::vector<std::vector<uint32_t>> decks;
    std::string line;
    // A failed popen skips the loop. ch is an int so that EOF stays distinct from any character.
    for (int ch; out && (ch = fgetc(out)) != EOF;) {
        if (ch != '\n') {
            line.push_back((char)ch);
            continue;
        }
        // An empty line becomes an empty deck and is still added, which keeps each deck at the
        // index of its case.
        std::istringstream words(line);
        std::vector<uint32_t> deck;
        for (uint32_t skill; words >> skill;)
            deck.push_back(skill);
        decks.push_back(deck);
        line.clear();
    }
    // A model that exits with an error fails the test even if its output looks complete.
    EXPECT_EQ(out ? pclose(out) : -1, 0);
    remove(input);
    return decks;
}

TEST(ConstSealedDeck, EveryProfessionMatchesTheModel) {
    std::vector<DeckCase> cases;
    for (uint32_t seed : {1u, 7u, 0x12345u, 0xFFFFFFFFu, 2026u}) {
        for (uint32_t size : {20u, 24u}) {
            for (uint32_t profession = 0; profession <= SEALED_DECK_ALL_PROFESSIONS; ++profession) {
                cases.push_back({seed, size, profession, false});
                cases.push_back({seed, size, profession, true});
            }
        }
    }
    // Small decks: fewer picks than the forced ones.
    for (uint32_t size : {0u, 1u, 2u, 3u})
        cases.push_back({99, size, SEALED_DECK_ALL_PROFESSIONS, false});
    const std::vector<std::vector<uint32_t>> want = ModelDecks(cases);
    // Must be an ASSERT, as the loop below indexes both lists with i.
    ASSERT_EQ(want.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const DeckCase& c = cases[i];
        EXPECT_EQ(Build(c), want[i]) << "seed " << c.seed << " size " << c.size << " profession " << c.profession
                                     << " noElite " << c.noElite;
    }
}

TEST(ConstSealedDeck, SharesAndParts) {
    // Seed 0 gives an empty deck for all professions, and profession 0 has just the skills 0 and
    // 2.
    EXPECT_TRUE(Build({0, 20, SEALED_DECK_ALL_PROFESSIONS, false}).empty());
    EXPECT_EQ(Build({5, 20, 0, false}), (std::vector<uint32_t>{0, 2}));
    // Deck sizes for size 20, indexed by profession. Slot 0 is a filler because the loop starts at
    // 1.
    const uint32_t want20[] = {0, 20, 23, 20, 25, 25, 25, 20, 20, 20, 20};
    for (uint32_t profession = 1; profession <= 10; ++profession) {
        const std::vector<uint32_t> deck = Build({5, 20, profession, false});
        EXPECT_EQ(deck.size(), want20[profession]) << profession;
        // A set drops repeats, so equal sizes mean that no skill was dealt twice.
        EXPECT_EQ(std::set<uint32_t>(deck.begin(), deck.end()).size(), deck.size()) << profession;
        EXPECT_EQ(Build({5, 24, profession, false}).size(), 24u)
            << profession;
        EXPECT_EQ(ConstSealedDeckGetMainCount(24, profession), 18u);
        EXPECT_EQ(ConstSealedDeckGetEliteCount(24, profession), 6u);
    }
    // Profession 4 built alone equals its part of the whole deck.
    const std::vector<uint32_t> all = Build({77, 20, SEALED_DECK_ALL_PROFESSIONS, false});
    const std::vector<uint32_t> four = Build({77, 20, 4, false});
    // The whole deck puts professions 7 and 5 ahead of 4, so their joined length is the offset
    // where 4's part begins.
    const std::vector<uint32_t> before = [] {
        std::vector<uint32_t> deck;
        for (uint32_t p : {7u, 5u})
            for (uint32_t s : Build({77, 20, p, false}))
                deck.push_back(s);
        return deck;
    }();
    // Guards the iterator arithmetic below, which would run past the end of a shorter deck.
    ASSERT_GE(all.size(), before.size() + four.size());
    EXPECT_EQ(std::vector<uint32_t>(all.begin() + before.size(), all.begin() + before.size() + four.size()), four);
    EXPECT_EQ(std::vector<uint32_t>(all.end() - 2, all.end()), (std::vector<uint32_t>{0, 2}));
    // Profession 7's main part: its fixed skill, one of each extra list and
    // 14 random picks (17 in all), then 3 elite skills.
    EXPECT_EQ(Build({77, 20, 7, true}).size(), 17u);
    EXPECT_EQ(Build({77, 20, 7, true})[0], 814u);
}

// Over 1,000 seeds, HasSkill agrees with the built deck for every skill a
// profession could receive and for skills it could not.
TEST(ConstSealedDeck, HasSkillAgreesWithBuild) {
    // The fixed seed makes a failure repeat on the next run.
    std::mt19937 random(1000);
    for (int n = 0; n < 1000; ++n) {
        // The low bit keeps the seed from being 0, for which the deck is empty and yet HasSkill
        // answers true, as checked below.
        const uint32_t seed = random() | 1;
        const uint32_t profession = 1 + n % 10;
        TArray<uint32_t> mainPart, whole;
        ConstSealedDeckBuild(&mainPart, seed, 20, profession, true);
        ConstSealedDeckBuild(&whole, seed, 20, profession, false);
        const std::set<uint32_t> main(mainPart.begin(), mainPart.end());
        // The whole deck starts with the main part, so the elite skills begin at the main part's
        // length.
        const std::set<uint32_t> elite(whole.begin() + mainPart.Count(), whole.end());
        // The profession's own skills and a few others.
        std::set<uint32_t> probe(main.begin(), main.end());
        probe.insert(elite.begin(), elite.end());
        for (int k = 0; k < 20; ++k)
            probe.insert(random() % SKILLS);
        for (uint32_t skill = 0; skill < SKILLS; ++skill) {
            if (ConstSkillGetProfession(ConstSkillGetData(skill)) == profession && n % 50 == 0)
                probe.insert(skill);
        }
        for (uint32_t skill : probe) {
            // The last argument chooses the part that is asked about: false for main, true for
            // elite.
            ASSERT_EQ(ConstSealedDeckHasSkill(skill, seed, profession, false), main.count(skill) == 1)
                << "seed " << seed << " profession " << profession << " skill " << skill;
            ASSERT_EQ(ConstSealedDeckHasSkill(skill, seed, profession, true), elite.count(skill) == 1)
                << "seed " << seed << " profession " << profession << " skill " << skill;
        }
    }
    EXPECT_TRUE(ConstSealedDeckHasSkill(1234, 0, 3, false));
    EXPECT_TRUE(ConstSealedDeckHasSkill(2, 9, 0, false));
    EXPECT_FALSE(ConstSealedDeckHasSkill(1, 9, 0, false));
}

TEST(ConstSealedDeckDeathTest, ProfessionsOutsideTheTables) {
    FastDeathTests fast;
    EXPECT_DEATH(ConstSealedDeckHasSkill(1, 9, 11, false), "profession < CHAR_PROFESSIONS");
    // HasSkill accepts profession 0, but the counts do not: they fail on a condition of their own.
    EXPECT_DEATH(ConstSealedDeckGetMainCount(20, 0), "profession != CHAR_PROFESSION_NONE");
    EXPECT_DEATH(ConstSealedDeckGetEliteCount(20, 11), "profession < CHAR_PROFESSIONS");
}

}  // namespace
