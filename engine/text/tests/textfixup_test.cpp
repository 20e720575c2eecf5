/*
 * Runs marked-up strings through CFixup::Run and compares the finished text with the expected one,
 * language by language. The language tests hand their cases to RunCases, which sends each through
 * Fix, where the terminator and the shared text context are checked after the run. The Korean and
 * Italian classifiers, which sort characters by sound for particles and articles, are also called
 * directly. Two further tests pin the log lines for bad tags and the assertion on a stray control
 * word.
 */
#include "engine/text/tests/texttest.h"
#include "engine/text/tests/hangulfinals.inc"
#include "tests/support/testlog.h"

namespace {

using TextFixup = TextContextTest;

// Names whose hashes are those of the two gender overrides.
#define MASCULINE u"[5LCE86]"
#define FEMININE u"[9Q!SBG]"

// The result is copied up to its first zero, so dest must end in one. The checks are EXPECT
// because a gtest ASSERT cannot stand in a function that returns a value.
std::u16string Fix(const char16_t* text, LanguageId language, uint32_t gender = 0) {
    TArray<char16_t> dest;
    CFixup::Run(&dest, text, language, gender);
    EXPECT_EQ(dest.Top(), 0);
    EXPECT_FALSE(TextContextGet()->m_spanArray.Count());
    return std::u16string(dest.Ptr());
}

// gender 1 asks for the feminine text, but an override in the string beats it: MASCULINE with
// gender 1 still gives "actor", and FEMININE with gender 0 gives "actress".
struct Case {
    const char16_t* text;
    const char16_t* fixed;
    uint32_t gender = 0;
};

// Compares as UTF-8 so that a failure is readable, and adds the input because all cases fail on
// the same source line.
void RunCases(LanguageId language, std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(Fix(c.text, language, c.gender)), Utf8(c.fixed)) << Utf8(c.text);
}

// [b] cuts the search between a tag and the marker it depends on, in both directions: "2[plur]
// [b]sword[s]" stays "2 sword", and "[the] [b][proper]Tarn" keeps its article. An article that
// comes out empty takes the blank after it along.
TEST_F(TextFixup, English) {
    // The control word case is split into two literals because the e of "end" is a hex digit and
    // would be read as part of \x0003.
    RunCases(LANGUAGE_ENGLISH, {
        {u"1[sep]234[sep]567[plur]", u"1,234,567"},
        {u"[nosep]1[sep]234", u"1234"},
        // A blank ends the look back for the marker.
        {u"[nosep] 1[sep]234", u" 1,234"},
        {u"[nosep][b]1[sep]234", u"1,234"},
        {u"a\\[b\\] c", u"a[b] c"},
        {u"a\\\\b", u"a\\b"},
        {u"[lbracket]x[rbracket]", u"[x]"},
        {u"2[plur] sword[s]", u"2 swords"},
        {u"1[sing] sword[s]", u"1 sword"},
        {u"sword[s]", u"sword"},
        {u"[p]sword[s]", u"swords"},
        {u"2[plur] [b]sword[s]", u"2 sword"},
        {u"3[plur] mouse[\"mice\"]", u"3 mice"},
        {u"1[sing] mouse[\"mice\"]", u"1 mouse"},
        {u"2[plur] mouse[pl:\"mice\"] run", u"2 mice run"},
        {u"[an] apple", u"an apple"},
        {u"[an] pear", u"a pear"},
        {u"[an] 8", u"an 8"},
        {u"[an] Egg", u"an Egg"},
        {u"[an]", u"a(n)"},
        {u"[an] <c=#f00>owl</c>", u"an <c=#f00>owl</c>"},
        {u"[the] [proper]Tarn", u"Tarn"},
        {u"[an] [u]Gold", u"Gold"},
        {u"[the] sword", u"the sword"},
        {u"[the] [b][proper]Tarn", u"the Tarn"},
        {u"x[null]y", u"xy"},
        {u"\x0003the \x0001\x0003" u"end\x0001", u"the end"},
        {u"line\nnext", u"line\nnext"},
        {u"actor[f:\"actress\"]", u"actor"},
        {u"actor[f:\"actress\"]", u"actress", 1},
        {MASCULINE u"actor[f:\"actress\"]", u"actor", 1},
        {FEMININE u"actor[f:\"actress\"]", u"actress"},
        {u"actor[f:\"actress\"] " FEMININE MASCULINE, u"actress "},
    });
}

TEST_F(TextFixup, UnknownFixupsAreLoggedAndShown) {
    LogCapture log;
    // The blank puts [s] at position 1, while its rule fits only after a word. A bad tag logs two
    // lines, first the tag and then the whole string.
    EXPECT_EQ(Utf8(Fix(u"2[plur] sword [s]", LANGUAGE_ENGLISH)), "2 sword [s]");
    ASSERT_EQ(s_logged.size(), 2u);
    EXPECT_EQ(s_logged[0], "2:Invalid text fixup [s] hash 866511554 language 0 position 1");
    EXPECT_EQ(s_logged[1], "2:in text string \"2[plur] sword [s]\"");
    s_logged.clear();
    // The log cuts the long name to 14 letters, while the output keeps it whole.
    EXPECT_EQ(Utf8(Fix(u"[averyveryverylongname] []", LANGUAGE_GERMAN)), "[averyveryverylongname] []");
    ASSERT_EQ(s_logged.size(), 4u);
    EXPECT_EQ(s_logged[0].substr(0, 41), "2:Invalid text fixup [averyveryveryl hash");
    EXPECT_EQ(s_logged[2], "2:Invalid text fixup [] hash 0 language 3 position 1");
    // Korean particles belong to Korean; an unterminated fix-up is shown.
    s_logged.clear();
    EXPECT_EQ(Utf8(Fix(u"x[을를] [s", LANGUAGE_FRENCH)), Utf8(u"x[을를] [s"));
    EXPECT_EQ(s_logged.size(), 4u);
}

// The rule falls back, not the number format: French text finds the English [the], but [sep] still
// gives the French "."
TEST_F(TextFixup, DefinitionsFallBackToEnglish) {
    RunCases(LANGUAGE_FRENCH, {
        {u"[the] épée", u"the épée"},
        {u"1[sep]000", u"1.000"},
    });
    RunCases(LANGUAGE_CHINESE_SIMPLIFIED, {{u"1[sep]000 [an] egg", u"1,000 an egg"}});
}

// The character before the tag picks the form: 책 ends in a consonant and takes 을, 사과 ends in a
// vowel and takes 를. Tags in between are skipped, so "2[plur][을를]" looks at the 2. If nothing
// decides, both forms are shown.
TEST_F(TextFixup, Korean) {
    RunCases(LANGUAGE_KOREAN, {
        {u"사과[을를]", u"사과를"},
        {u"책[을를]", u"책을"},
        {u"3[을를]", u"3을"},
        {u"2[plur][을를]", u"2를"},
        {u"Tarn[이가]", u"Tarn이(가)"},
        {u"[은는]", u"은(는)"},
        {u"검[이가] 칼[은는] 활[과와] 성[으로로]", u"검이 칼은 활과 성으로"},
        {u"나무[이가] 바다[은는] 사과[과와] 소[으로로]", u"나무가 바다는 사과와 소로"},
        {u"x[이가] ?[은는]", u"x이(가) ?은(는)"},
    });
}

TEST_F(TextFixup, KoreanFinalClassAgreesWithUnicodeData) {
    constexpr uint32_t syllables = 0xD7A3 - 0xAC00 + 1;
    // One digit for each of the 11172 syllables, plus the terminating zero of the literal.
    static_assert(sizeof(s_hangulFinalClass) == syllables + 1);
    // Counted, so that a shifted table gives one failure instead of thousands.
    uint32_t mismatches = 0;
    for (uint32_t n = 0; n < syllables; ++n) {
        uint32_t expected = (uint32_t)(s_hangulFinalClass[n] - '0');
        mismatches += CFixup::KoreanFinalClass((char16_t)(HANGUL_TABLE_FIRST + n)) != expected;
    }
    EXPECT_EQ(mismatches, 0u);
    // Digits by their Korean readings; everything else is undecided.
    const char* digits = "0010110001";
    // Class 0 is a final consonant and 1 is none: 3 takes 을 and 2 takes 를.
    for (char16_t d = u'0'; d <= u'9'; ++d)
        EXPECT_EQ(CFixup::KoreanFinalClass(d), (uint32_t)(digits[d - u'0'] - '0')) << (char)d;
    // U+ABFF and U+D7A4 lie just outside the syllables and catch an off-by-one in the bounds.
    for (char16_t c : {u'\0', u'a', u'Z', u'\u3131', u'\uABFF', u'\uD7A4'})
        EXPECT_EQ(CFixup::KoreanFinalClass(c), 3u) << (int)c;
}

// The article looks ahead for markers, but only as far as the word: "[un] 2[plur] [m]chevaux"
// gives "des 2 chevaux", while in "[un] [m]cheval et 2[plur]" the plural comes too late. [proper]
// turns [un] into the definite article. [al] replaces the ending, so "cheval" becomes "chevaux".
TEST_F(TextFixup, French) {
    RunCases(LANGUAGE_FRENCH, {
        {u"[le] [f]arme", u"l'arme"},
        {u"[le] [f]lance", u"la lance"},
        {u"[le] [f]épée", u"la épée"},
        {u"[le] [m]Yack", u"l'Yack"},
        {u"[le] [m]chien", u"le chien"},
        {u"[le] chien", u"le(la) chien"},
        {u"[le] [p]chiens", u"les chiens"},
        {u"[le] [u]Tarn", u"Tarn"},
        {u"[un] [p]épée", u"des épée"},
        {u"[un] [m]cheval", u"un cheval"},
        {u"[un] [f]arme", u"une arme"},
        {u"[un] épée", u"un(e) épée"},
        {u"[un] [proper][f]Lune", u"la Lune"},
        {u"[un] [u]Tarn", u"Tarn"},
        {u"[un] 2[plur] [m]chevaux", u"des 2 chevaux"},
        {u"[un] [m]cheval et 2[plur]", u"un cheval et 2"},
        {u"2[plur] cheval[al]", u"2 chevaux"},
        {u"1[sing] cheval[al]", u"1 cheval"},
        {u"2[plur] épée[s] et bijou[x]", u"2 épées et bijoux"},
        {u"1[sep]000[plur]", u"1.000"},
    });
}

// [n] is the neuter marker before a word and a plural ending after one, as in "Kette[n]". [ein]
// has no plural form and vanishes together with its blank.
TEST_F(TextFixup, German) {
    RunCases(LANGUAGE_GERMAN, {
        {u"[dem] [f]Klinge", u"der Klinge"},
        {u"[ein] [p]Schwert", u"Schwert"},
        {u"[ein] [proper][n]Schwert", u"das Schwert"},
        {u"[der] [m]Hund", u"der Hund"},
        {u"[der] [p]Hunde", u"die Hunde"},
        {u"[der] Ding", u"das Ding"},
        {u"[den] [n]Schwert", u"das Schwert"},
        {u"[den] [m]Hund", u"den Hund"},
        {u"[des] [f]Klinge", u"der Klinge"},
        {u"[des] [pm]Hunde", u"der Hunde"},
        {u"[dem] [pf]Klingen", u"den Klingen"},
        {u"[einen] [m]Hund", u"einen Hund"},
        {u"[einem] [f]Klinge", u"einer Klinge"},
        {u"[eines] [n]Schwertes", u"eines Schwertes"},
        {u"[einen] [proper][m]Tarn", u"den Tarn"},
        {u"[ein] [u]Tarn", u"Tarn"},
        {u"[der] [u]Tarn", u"Tarn"},
        {u"2[plur] Schwert[er]", u"2 Schwerter"},
        {u"1[sing] Schwert[er]", u"1 Schwert"},
        {u"2[plur] Hund[e], Frau[en], Kette[n], Auto[s]", u"2 Hunde, Frauen, Ketten, Autos"},
        {u"[n]Schwert", u"Schwert"},
        {u"1[sep]000[plur]", u"1.000"},
    });
}

// Plural endings replace the final vowel: "arco[hi]" gives "archi", and [_] just removes it.
// "tram[i]" has no final vowel and stays as it is.
TEST_F(TextFixup, Italian) {
    RunCases(LANGUAGE_ITALIAN, {
        {u"[un] [m]amico", u"un amico"},
        {u"[un] [f]amica", u"un'amica"},
        {u"[il] [m]zaino", u"lo zaino"},
        {u"[il] [pm]amici", u"gli amici"},
        {u"2[plur] spada[e]", u"2 spade"},
        {u"1[sing] spada[e]", u"1 spada"},
        {u"2[plur] arco[hi], anello[i], uovo[a], re[_]", u"2 archi, anelli, uova, r"},
        {u"2[plur] tram[i]", u"2 tram"},
        {u"[il] [m]cane", u"il cane"},
        {u"[il] [f]spada", u"la spada"},
        {u"[il] [f]arma", u"l'arma"},
        {u"[il] [pf]spade", u"le spade"},
        {u"[il] [pm]cani", u"i cani"},
        {u"[il] [m]gnomo", u"lo gnomo"},
        {u"[il] [m]psicologo", u"lo psicologo"},
        {u"[il] [m]ieri", u"lo ieri"},
        {u"[il] [m]hotel", u"l'hotel"},
        {u"[il] [m]sole", u"il sole"},
        {u"[il] [m]scudo", u"lo scudo"},
        {u"[il] [m]xilofono", u"lo xilofono"},
        {u"[il] ", u" "},
        {u"[il] [u]Tarn", u"Tarn"},
        {u"[un] [pm]cani", u"dei cani"},
        {u"[un] [pm]amici", u"degli amici"},
        {u"[un] [pm]zaini", u"degli zaini"},
        {u"[un] [pf]spade", u"delle spade"},
        {u"[un] [f]stella", u"una stella"},
        {u"[un] [m]scudo", u"uno scudo"},
        {u"[un] [m]arco", u"un arco"},
        {u"[un] arco", u"un arco"},
        {u"[un] [p][m]archi", u"degli archi"},
        {u"[un] [proper][m]Tarn", u"il Tarn"},
        {u"[un] [u]Tarn", u"Tarn"},
    });
}

TEST_F(TextFixup, ItalianSoundClasses) {
    // c1 and c2 are the first two letters, zero where there is none. Class 0 takes il, 1 takes l',
    // 2 takes lo, and 3 means no letter. The second letter can decide: s is 0 before a but 2
    // before c.
    struct SoundCase {
        char16_t c1, c2;
        uint32_t sound;
    } cases[] = {
        {0, 0, 3},       {u'c', u'a', 0}, {u'a', u'm', 1}, {u'H', u'o', 1},  {u'y', u'o', 1}, {u'i', u'e', 2},
        {0xEC, u'a', 2}, {0xEF, u'o', 2}, {u'i', u'n', 1}, {u'g', u'n', 2},  {u'p', u'n', 2}, {u'p', u's', 2},
        {u's', u'c', 2}, {u's', u'a', 0}, {u's', 0, 2},    {u'S', 0xE0, 0},  {u'x', u'a', 2}, {u'Z', u'a', 2},
        {u'g', u'a', 0}, {0xC8, u'x', 1}, {u'p', u'a', 0}, {0xDA, u'o', 0},
    };
    for (const SoundCase& c : cases)
        EXPECT_EQ(CFixup::ItalianSoundClass(c.c1, c.c2), c.sound) << (int)c.c1 << " " << (int)c.c2;
}

// A missing gender counts as masculine, and [p][f] in separate tags works like [pf].
TEST_F(TextFixup, Spanish) {
    RunCases(LANGUAGE_SPANISH, {
        {u"[el] [pf]espadas", u"las espadas"},
        {u"[un] [pm]escudos", u"unos escudos"},
        {u"[el] [f]espada", u"la espada"},
        {u"[el] [m]escudo", u"el escudo"},
        {u"[el] escudo", u"el escudo"},
        {u"[el] [pm]escudos", u"los escudos"},
        {u"[el] [p][f]espadas", u"las espadas"},
        {u"[un] [f]espada", u"una espada"},
        {u"[un] [pf]espadas", u"unas espadas"},
        {u"[un] espada", u"un espada"},
        {u"[un] [proper][f]Luna", u"la Luna"},
        {u"[el] [u]Tarn", u"Tarn"},
        {u"[un] [u]Tarn", u"Tarn"},
        {u"2[plur] espada[s] y flor[es]", u"2 espadas y flores"},
        {u"1[sing] flor[es]", u"1 flor"},
        {u"1[sep]000[plur]", u"1.000"},
    });
}

TEST_F(TextFixup, ControlWordsBelowTheFirstCharacterAreFatal) {
    // The statement dies in a child process, so the other tests still run. Control words 1 and 3
    // are dropped in the English cases, but 2 must stop at the assertion.
    EXPECT_DEATH(Fix(u"a\x0002", LANGUAGE_ENGLISH), "ch >= STRING_CHAR_FIRST");
}

}  // namespace
