/*
 * Writes the articles, plural endings and particles of the languages other than English, called
 * from Write for tags whose definition belongs to one of them. A handler asks the scans for
 * number, gender or the neighbouring word, picks a form from a table or a chain of tests, and
 * appends it to the output. For articles the order of the tests matters: NoArticleFollows comes
 * first, and an indefinite article turns definite where ProperFollows holds. Some endings also
 * edit the tail of the output, so they rely on their word having just been written.
 */
#include "base/rtl/str.h"
#include "base/rtl/unicode.h"
#include "engine/text/textint.h"

namespace {

constexpr char16_t HANGUL_FIRST = 0xAC00;
constexpr char16_t HANGUL_LAST = 0xD7A3;
constexpr uint32_t HANGUL_FINALS = 28;  // syllables per initial and medial

// The first three values are row numbers in the Italian tables and must keep their order.
// SOUND_NONE has no row and has to be caught before the lookup.
enum ItalianSound : uint32_t {
    SOUND_CONSONANT = 0,
    SOUND_VOWEL = 1,
    SOUND_SPECIAL = 2,  // gn, pn, ps, s + consonant, x, z, i + vowel
    SOUND_NONE = 3,
};

// Rows by fix-up, columns by the final class 0, 1 and 3.
struct KoreanParticle {
    uint32_t fixup;
    const char16_t* forms[3];
};
// The first form follows a final consonant, the second a vowel; the third shows both for an ending
// whose sound is unknown.
const KoreanParticle s_koreanParticles[] = {
    {FIXUP_HASH_KO_I_GA, {u"이", u"가", u"이(가)"}},
    {FIXUP_HASH_KO_EUN_NEUN, {u"은", u"는", u"은(는)"}},
    {FIXUP_HASH_KO_EUL_REUL, {u"을", u"를", u"을(를)"}},
    {FIXUP_HASH_KO_GWA_WA, {u"과", u"와", u"과(와)"}},
    {FIXUP_HASH_KO_EURO_RO, {u"으로", u"로", u"(으)로"}},
};

// German articles: the definite row and, for the indefinite article, the
// definite row it takes before a proper name. Columns: plural, m, f, n.
struct GermanArticle {
    uint32_t fixup;
    // A definite row names itself, which is how WriteGerman tells the two kinds apart. The value
    // needs a row of its own, because WriteGermanDefinite reads the row found for it.
    uint32_t definite;  // the row's definite article
    const char16_t* forms[4];
};
// The null plurals are never read: WriteGerman drops an indefinite article in the plural before it
// gets to the forms.
const GermanArticle s_germanArticles[] = {
    {FIXUP_HASH_DER, FIXUP_HASH_DER, {u"die", u"der", u"die", u"das"}},
    {FIXUP_HASH_DEN, FIXUP_HASH_DEN, {u"die", u"den", u"die", u"das"}},
    {FIXUP_HASH_DEM, FIXUP_HASH_DEM, {u"den", u"dem", u"der", u"dem"}},
    {FIXUP_HASH_DES, FIXUP_HASH_DES, {u"der", u"des", u"der", u"des"}},
    {FIXUP_HASH_EIN, FIXUP_HASH_DER, {nullptr, u"ein", u"eine", u"ein"}},
    {FIXUP_HASH_EINEN, FIXUP_HASH_DEN, {nullptr, u"einen", u"eine", u"ein"}},
    {FIXUP_HASH_EINEM, FIXUP_HASH_DEM, {nullptr, u"einem", u"einer", u"einem"}},
    {FIXUP_HASH_EINES, FIXUP_HASH_DES, {nullptr, u"eines", u"einer", u"eines"}},
};

const GermanArticle* GermanRow(uint32_t fixup) {
    for (const GermanArticle& row : s_germanArticles) {
        if (row.fixup == fixup)
            return &row;
    }
    return nullptr;
}

// Italian articles by sound class (0 to 2) and noun code; a form that ends
// in an apostrophe takes the following blank away.
struct ItalianForms {
    const char16_t* pm;
    const char16_t* f;
    const char16_t* pf;
    const char16_t* other;  // m, n, pn
};
const ItalianForms s_italianIndefinite[3] = {
    {u"dei", u"una", u"delle", u"un"},
    {u"degli", u"un'", u"delle", u"un"},
    {u"degli", u"una", u"delle", u"uno"},
};
const ItalianForms s_italianDefinite[3] = {
    {u"i", u"la", u"le", u"il"},
    {u"gli", u"l'", u"le", u"l'"},
    {u"gli", u"la", u"le", u"lo"},
};

}  // namespace

bool CFixup::IsVowel(char16_t c) {
    switch (CharToLower(c)) {
    case u'a':
    case u'e':
    case u'i':
    case u'o':
    case u'u':
    case 224:  // à
    case 228:  // ä
    case 232:  // è
    case 235:  // ë
    case 236:  // ì
    case 239:  // ï
    case 242:  // ò
    case 246:  // ö
    case 249:  // ù
    case 252:  // ü
        return true;
    default:
        return false;
    }
}

// Returns 0 for a final consonant, 1 for none and 3 for unknown, which takes in Latin letters and
// the 0 that means no word came before.
uint32_t CFixup::KoreanFinalClass(char16_t c) {
    // Syllables come in blocks of 28 that begin with the one lacking a final consonant: U+AC00
    // leaves remainder 0 and gives 1, U+AC01 leaves 1 and gives 0.
    if (c >= HANGUL_FIRST && c <= HANGUL_LAST)
        return (c - HANGUL_FIRST) % HANGUL_FINALS ? 0 : 1;
    // Digits go by their Korean reading: 3 is "sam" and ends in a consonant, 2 is "i" and ends in
    // a vowel.
    switch (c) {
    case u'0':
    case u'1':
    case u'3':
    case u'6':
    case u'7':
    case u'8':
        return 0;
    case u'2':
    case u'4':
    case u'5':
    case u'9':
        return 1;
    default:
        return 3;
    }
}

// The choice of article hangs on the first two letters of the next word, compared in lower case so
// that a capital changes nothing.
uint32_t CFixup::ItalianSoundClass(char16_t c1, char16_t c2) {
    c1 = CharToLower(c1);
    c2 = CharToLower(c2);
    if (!c1)
        return SOUND_NONE;
    // An i before another vowel is spoken like a consonant: "ia" is special, "is" a plain vowel. h
    // and y are put with the vowels.
    if (IsVowel(c1) || c1 == u'h' || c1 == u'y')
        return ((c1 == u'i' || c1 == 236 || c1 == 239) && IsVowel(c2)) ? SOUND_SPECIAL : SOUND_VOWEL;
    // "sp" is special and "sa" is not. A word of the single letter s is special too, as its second
    // character is 0 and no vowel.
    if ((c1 == u'g' && c2 == u'n') || (c1 == u'p' && (c2 == u'n' || c2 == u's')) || (c1 == u's' && !IsVowel(c2)) ||
        c1 == u'x' || c1 == u'z')
        return SOUND_SPECIAL;
    return SOUND_CONSONANT;
}

// ---------------------------------------------------------------------------

void CFixup::WriteKorean(uint32_t i) {
    // Class 3 is folded into column 2, since the table has no fourth column.
    uint32_t finalClass = KoreanFinalClass(PrevWordLastChar(i));
    uint32_t column = finalClass == 3 ? 2 : finalClass;
    for (const KoreanParticle& particle : s_koreanParticles) {
        if (particle.fixup == (*m_spans)[i].fixupData->fixup)
            WriteText(particle.forms[column]);
    }
}

// The plural is tested first because "les" is the same before a vowel. Elision comes next, as "l'"
// serves both genders, and the gender matters only after that.
void CFixup::WriteFrenchDefinite(uint32_t i) {
    if (IsArticlePlural(i)) {
        WriteText(u"les");
        return;
    }
    char16_t c = CharToLower(FindNextWord(i));
    if (c && StrChr(u"aeiouy", c)) {
        WriteText(u"l'");
        // The apostrophe joins the article to its word: "l'" and " arc" become "l'arc".
        EatFollowingSpace(i);
        return;
    }
    uint32_t gender = ArticleGender(i);
    WriteText(gender == NOUN_M ? u"le" : gender == NOUN_F ? u"la" : u"le(la)");
}

void CFixup::WriteFrench(uint32_t i) {
    switch ((*m_spans)[i].fixupData->fixup) {
    case FIXUP_HASH_S:
        if (IsPlural(i))
            WriteText(u"s");
        break;
    case FIXUP_HASH_X:
        if (IsPlural(i))
            WriteText(u"x");
        break;
    case FIXUP_HASH_AL:
        // cheval, chevaux
        if (IsPlural(i) && m_dest->Count() > m_start && m_dest->Top() == u'l') {
            // The l gives way to the ending, so the output goes from "cheva" to "chevaux". A word
            // that does not end in l stays as it is.
            m_dest->Pop();
            WriteText(u"ux");
        }
        break;
    case FIXUP_HASH_UN:
        if (NoArticleFollows(i)) {
            DropArticle(i);
        } else if (ProperFollows(i)) {
            WriteFrenchDefinite(i);
        } else if (IsArticlePlural(i)) {
            WriteText(u"des");
        } else {
            uint32_t gender = ArticleGender(i);
            WriteText(gender == NOUN_M ? u"un" : gender == NOUN_F ? u"une" : u"un(e)");
        }
        break;
    case FIXUP_HASH_LE:
        if (NoArticleFollows(i))
            DropArticle(i);
        else
            WriteFrenchDefinite(i);
        break;
    default:
        break;
    }
}

// Column 0 is the plural, and the gender codes 0 to 2 follow it: a feminine noun reads forms[2],
// which is "der" in the row of FIXUP_HASH_DEM.
void CFixup::WriteGermanDefinite(uint32_t i, uint32_t row) {
    const GermanArticle* article = GermanRow(row);
    if (IsArticlePlural(i))
        WriteText(article->forms[0]);
    else
        WriteText(article->forms[1 + ArticleGender(i)]);
}

void CFixup::WriteGerman(uint32_t i) {
    uint32_t fixup = (*m_spans)[i].fixupData->fixup;
    switch (fixup) {
    case FIXUP_HASH_E:
    case FIXUP_HASH_EN:
    case FIXUP_HASH_ER:
    case FIXUP_HASH_N:
    case FIXUP_HASH_S:
        if (IsPlural(i))
            WriteText(fixup == FIXUP_HASH_E    ? u"e"
                      : fixup == FIXUP_HASH_EN ? u"en"
                      : fixup == FIXUP_HASH_ER ? u"er"
                      : fixup == FIXUP_HASH_N  ? u"n"
                                               : u"s");
        // Endings are done here and must not reach the article lookup below.
        return;
    default:
        break;
    }
    const GermanArticle* article = GermanRow(fixup);
    if (!article)
        return;
    if (NoArticleFollows(i)) {
        DropArticle(i);
    } else if (article->definite == fixup) {
        WriteGermanDefinite(i, fixup);
    } else if (ProperFollows(i)) {
        // A proper name takes the definite article in the same case, so the row of "einem" leads
        // to "dem", "der" or "den".
        WriteGermanDefinite(i, article->definite);
    } else if (IsArticlePlural(i)) {
        // German has no indefinite article in the plural.
        DropArticle(i);
    } else {
        WriteText(article->forms[1 + ArticleGender(i)]);
    }
}

void CFixup::WriteItalianArticle(uint32_t i, bool definite) {
    char16_t second = 0;
    char16_t first = FindNextWord(i, &second);
    uint32_t sound = ItalianSoundClass(first, second);
    // With no word to go by, neither article nor placeholder is written, and the blank after the
    // tag stays.
    if (sound == SOUND_NONE)
        return;
    const ItalianForms& forms = (definite ? s_italianDefinite : s_italianIndefinite)[sound];
    uint32_t code = ArticleNounCode(i);
    const char16_t* form = code == NOUN_PM   ? forms.pm
                           : code == NOUN_F  ? forms.f
                           : code == NOUN_PF ? forms.pf
                                             : forms.other;
    // For a feminine "arma" the vowel row gives "l'", which takes the blank and makes "l'arma"; a
    // feminine "spada" is in the special row and gets "la", with its blank kept.
    WriteText(form);
    if (StrChr(form, u'\''))
        EatFollowingSpace(i);
}

void CFixup::WriteItalian(uint32_t i) {
    uint32_t fixup = (*m_spans)[i].fixupData->fixup;
    switch (fixup) {
    case FIXUP_HASH_A:
    case FIXUP_HASH_E:
    case FIXUP_HASH_UNDERSCORE:
    case FIXUP_HASH_HI:
    case FIXUP_HASH_I:
        // spada, spade
        if (IsPlural(i) && m_dest->Count() > m_start && IsVowel(m_dest->Top())) {
            // The ending replaces the last vowel, so a word that ends in a consonant is left
            // alone. FIXUP_HASH_UNDERSCORE removes the vowel and adds nothing.
            m_dest->Pop();
            WriteText(fixup == FIXUP_HASH_A    ? u"a"
                      : fixup == FIXUP_HASH_E  ? u"e"
                      : fixup == FIXUP_HASH_HI ? u"hi"
                      : fixup == FIXUP_HASH_I  ? u"i"
                                               : u"");
        }
        break;
    case FIXUP_HASH_UN:
        if (NoArticleFollows(i))
            DropArticle(i);
        else
            WriteItalianArticle(i, ProperFollows(i));
        break;
    case FIXUP_HASH_IL:
        if (NoArticleFollows(i))
            DropArticle(i);
        else
            WriteItalianArticle(i, true);
        break;
    default:
        break;
    }
}

// Unlike German, gender and number come as one code from ArticleNounCode. Codes without a form of
// their own, such as NOUN_N when no marker is found, take "el".
void CFixup::WriteSpanishDefinite(uint32_t i) {
    uint32_t code = ArticleNounCode(i);
    WriteText(code == NOUN_F ? u"la" : code == NOUN_PF ? u"las" : code == NOUN_PM ? u"los" : u"el");
}

void CFixup::WriteSpanish(uint32_t i) {
    switch ((*m_spans)[i].fixupData->fixup) {
    case FIXUP_HASH_S:
        if (IsPlural(i))
            WriteText(u"s");
        break;
    case FIXUP_HASH_ES:
        if (IsPlural(i))
            WriteText(u"es");
        break;
    // The plural has forms of its own, "unos" and "unas", so the article is not dropped there as
    // in German.
    case FIXUP_HASH_UN:
        if (NoArticleFollows(i)) {
            DropArticle(i);
        } else if (ProperFollows(i)) {
            WriteSpanishDefinite(i);
        } else {
            uint32_t code = ArticleNounCode(i);
            WriteText(code == NOUN_F ? u"una" : code == NOUN_PF ? u"unas" : code == NOUN_PM ? u"unos" : u"un");
        }
        break;
    case FIXUP_HASH_EL:
        if (NoArticleFollows(i))
            DropArticle(i);
        else
            WriteSpanishDefinite(i);
        break;
    default:
        break;
    }
}
