/*
 * Tests a profile, an ini-like store of sections, keys and indexed values, first in memory and
 * then through files. Text goes in through parsing or single sets and comes out through getters,
 * enumerators or the written text; several tests parse that text again and expect the same
 * content. Names match without regard to case and keep the order and spelling of their first use.
 * The helpers turn results into narrow strings and lists, so the checks can compare them directly.
 * Saving finishes on a worker thread, so the file tests poll the disk for a limited time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/os/exe/exeio.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/services/profile.h"
#include "tests/support/testtext.h"
#include "tests/support/testlog.h"

namespace {

// A profile closed at the end of the test.
struct Profile {
    // Each object owns one handle, created here and closed by the destructor. Tests that close the
    // profile halfway use a bare HProfile, so that it isn't closed twice.
    HProfile handle = ProfileCreate();
    ~Profile() { HandleClose(handle); }
    // Lets a Profile be passed straight to the functions that take a handle.
    operator HProfile() const { return handle; }

    void Parse(const std::u16string& body) {
        // ProfileParseText refuses text without the byte-order mark, so it is added here and the
        // tests can give plain text.
        std::u16string text = u"\uFEFF" + body;
        ProfileParseText(handle, text.data(), text.size());
    }
    std::u16string Text() const {
        TArray<char16_t> text;
        ProfileWriteText(handle, &text);
        // Uses the count, so the result doesn't depend on a terminator.
        return std::u16string(text.Ptr(), text.Count());
    }
};

// "<none>" for a value the profile does not hold (or holds empty).
std::string Get(HProfile profile, const char16_t* section, const char16_t* key, unsigned index) {
    // The null default tells a missing value from a real one.
    const char16_t* value = ProfileGetString(profile, section, key, nullptr, index);
    return value ? Narrow(value) : "<none>";
}

std::vector<std::string> Sections(HProfile profile) {
    std::vector<std::string> names;
    HProfSectionEnum e = ProfileSectionEnumCreate(profile);
    // Narrow copies each name, so the list outlives the enumerator closed below.
    while (const char16_t* name = ProfileSectionEnumNext(e))
        names.push_back(Narrow(name));
    HandleClose(e);
    return names;
}

std::vector<std::string> Keys(HProfile profile, const char16_t* section) {
    std::vector<std::string> names;
    HProfKeyEnum e = ProfileKeyEnumCreate(profile, section);
    while (const char16_t* name = ProfileKeyEnumNext(e))
        names.push_back(Narrow(name));
    HandleClose(e);
    return names;
}

struct ValueCase {
    const char16_t* text;
    const char16_t* section;
    const char16_t* key;
    unsigned index;
    const char* expected;
};

TEST(Profile, ParseLines) {
    // Whitespace decides what a semicolon means: "1;x" is one value, while in "1 ;x" a comment
    // starts. Right after a section header a semicolon belongs to the key, but at the start of a
    // line it starts a comment. Quotes keep spaces, commas and line breaks, and a CR LF inside
    // them reads as a single LF.
    const ValueCase cases[] = {
        {u"a=1;x", u"", u"a", 0, "1;x"},
        {u"a=1 ;x", u"", u"a", 0, "1"},
        {u"a=1 ;x", u"", u"a", 1, "<none>"},
        {u"a=1\t;x,2", u"", u"a", 1, "<none>"},
        {u"[Sec] b=2", u"Sec", u"b", 0, "2"},
        {u"[Sec] b=2", u"", u"b", 0, "<none>"},
        {u"a=\"  x, y;z \" , 2", u"", u"a", 0, "  x, y;z "},
        {u"a=\"  x, y;z \" , 2", u"", u"a", 1, "2"},
        {u"a=\"one\r\ntwo\"\r\nb=3", u"", u"a", 0, "one\ntwo"},
        {u"a=\"one\r\ntwo\"\r\nb=3", u"", u"b", 0, "3"},
        {u"a=1,,3", u"", u"a", 0, "1"},
        {u"a=1,,3", u"", u"a", 2, "3"},
        {u"a=  x  y  \r\n", u"", u"a", 0, "x  y"},
        {u"a=x\"q, r\"y", u"", u"a", 0, "xq, ry"},
        {u"  key  name \t= v", u"", u"key  name", 0, "v"},
        {u"=x=1", u"", u"=x", 0, "1"},
        {u"]k=1", u"", u"]k", 0, "1"},
        {u"[Sec];x=5", u"Sec", u";x", 0, "5"},
        {u"[Sec]\r\n;x=5\r\ny=6", u"Sec", u";x", 0, "<none>"},
        {u"[Sec]\r\n;x=5\r\ny=6", u"Sec", u"y", 0, "6"},
        {u"[ Spaced Name ]\nk=1", u" Spaced Name ", u"k", 0, "1"},
        {u"[Open\nk=1", u"Open", u"k", 0, "1"},
        {u"[A][B]k=1", u"B", u"k", 0, "1"},
        {u"k=1 ; comment, with comma\n", u"", u"k", 1, "<none>"},
        {u"k ;c=1\nk=2", u"", u"k", 0, "2"},
        // What the end of the text cuts off stays as it is.
        {u"a=1, x  ", u"", u"a", 1, "x  "},
        {u"a=\"open  ", u"", u"a", 0, "open  "},
    };
    // A new profile for each case keeps the values of one from showing up in the next.
    for (const ValueCase& c : cases) {
        Profile profile;
        profile.Parse(c.text);
        EXPECT_EQ(Get(profile, c.section, c.key, c.index), c.expected)
            << Narrow(c.text) << " [" << Narrow(c.section) << "] " << Narrow(c.key) << ":" << c.index;
    }
}

TEST(Profile, ZeroOrLengthEndsTheText) {
    Profile profile;
    // The length 7 is needed because the constructor without it would stop at the zero. Only "a=1"
    // before the zero may be parsed.
    profile.Parse(std::u16string(u"a=1\0b=2", 7));
    EXPECT_EQ(Keys(profile, u""), std::vector<std::string>{"a"});
    const std::u16string text = u"\uFEFFc=12345";
    // Two characters short of the end leaves the mark and "c=123", which shows that the length
    // counts and not the terminator.
    ProfileParseText(profile, text.data(), text.size() - 2);
    EXPECT_EQ(Get(profile, u"", u"c", 0), "123");
}

TEST(Profile, KeysWithoutValuesAndEmptyValues) {
    Profile profile;
    profile.Parse(u"a=1,,3\r\nb=1,\r\nc=\r\nd\r\ne ;comment\r\n");
    // A key is kept even when it has no value, no equals sign or just a comment after it.
    EXPECT_EQ(Keys(profile, u""), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // The empty value between 1 and 3 is written to keep 3 at index 2, while the one after "b=1,"
    // is dropped. Keys without values get an equals sign, and the empty-named section is written
    // as "[]".
    EXPECT_EQ(profile.Text(), u"\uFEFF[]\r\na=1,,3\r\nb=1\r\nc=\r\nd=\r\ne=\r\n\r\n");
    // Index 1 of a holds the empty string: not a value to the getters.
    EXPECT_EQ(ProfileGetString(profile, u"", u"a", u"dflt", 1), std::u16string(u"dflt"));
}

TEST(Profile, SectionsAndKeysKeepOrderAndFoldCase) {
    Profile profile;
    // The later [zeta] and [ALPHA] reopen the earlier sections, and a=4 replaces A=2 without
    // moving the key or changing its spelling.
    profile.Parse(u"top=0\r\n[Zeta]\r\n[Alpha]\r\nz=1\r\nA=2\r\n[zeta]\r\nm=3\r\n[ALPHA]\r\na=4\r\n");
    EXPECT_EQ(Sections(profile), (std::vector<std::string>{"", "Zeta", "Alpha"}));
    EXPECT_EQ(Keys(profile, u"alpha"), (std::vector<std::string>{"z", "A"}));
    EXPECT_EQ(Keys(profile, u"ZETA"), (std::vector<std::string>{"m"}));
    EXPECT_EQ(Get(profile, u"aLpHa", u"a", 0), "4");
    EXPECT_TRUE(Keys(profile, u"Missing").empty());
}

TEST(Profile, LaterTextOverridesIndexByIndex) {
    Profile profile;
    profile.Parse(u"[S]\r\nk=1,2,3\r\nj=x\r\n");
    // The empty middle value replaces the 2 at index 1. Key j isn't in this text and keeps its
    // value.
    profile.Parse(u"[s]\r\nK=a,,c\r\n");
    EXPECT_EQ(Get(profile, u"S", u"k", 0), "a");
    EXPECT_EQ(Get(profile, u"S", u"k", 1), "<none>");
    EXPECT_EQ(Get(profile, u"S", u"k", 2), "c");
    EXPECT_EQ(Get(profile, u"S", u"j", 0), "x");
    // Each text starts in the empty-named section again.
    profile.Parse(u"j=top\r\n");
    EXPECT_EQ(Get(profile, u"", u"j", 0), "top");
    EXPECT_EQ(Get(profile, u"S", u"j", 0), "x");
}

TEST(Profile, TextWithoutByteOrderMarkIsRefused) {
    LogCapture capture;
    Profile profile;
    const std::u16string text = u"[S]\r\nk=1\r\n";
    ProfileParseText(profile, text.data(), text.size());
    // Refused text leaves no trace, not even the empty-named section.
    EXPECT_TRUE(Sections(profile).empty());
    EXPECT_EQ(s_logged, std::vector<std::string>{"2:Profile: Invalid unicode file"});
    // An empty text has no mark either.
    s_logged.clear();
    ProfileParseText(profile, text.data(), 0);
    EXPECT_EQ(s_logged.size(), 1u);
}

TEST(Profile, WritesSectionsKeysAndNullValues) {
    Profile profile;
    // Sections are written in the order they first appear, whether a set or a parse created them,
    // so "Empty" comes before the empty-named one.
    ProfileSetString(profile, u"Empty", u"k", u"v", 0);
    profile.Parse(u"first=1\r\n[Header]\r\n");
    // Setting index 2 first leaves a gap at 0 and 1. Index 0 is filled next, and index 1 is
    // written as an empty value: a,,c.
    ProfileSetString(profile, u"Prefs", u"list", u"c", 2);
    ProfileSetString(profile, u"Prefs", u"list", u"a", 0);
    // The largest 32-bit value must not be written as a negative number.
    ProfileSetUnsigned(profile, u"Prefs", u"n", 4294967295u, 0);
    // A value of the profile itself may be stored again.
    ProfileSetString(profile, u"Prefs", u"list", ProfileGetString(profile, u"Prefs", u"list", nullptr, 0), 0);
    EXPECT_EQ(profile.Text(),
              u"\uFEFF[Empty]\r\nk=v\r\n\r\n"
              u"[]\r\nfirst=1\r\n\r\n"
              u"[Header]\r\n\r\n"
              u"[Prefs]\r\nlist=a,,c\r\nn=4294967295\r\n\r\n");
}

TEST(Profile, SavedTextReadsBackTheSame) {
    Profile profile;
    // Mixes comments, spaces, quotes, gaps and keys without values. The second line of [A] has x
    // at index 0, the quoted text at 1, nothing at 2 and w at 3.
    profile.Parse(
        u"; leading comment\r\nlone=1\r\n[A]\r\nk = x , \"  y,z  \" ,, w\r\nflag\r\n[Empty]\r\n"
        u"[B] q=\"line\r\nbreak\"\r\n[C];semi=1\r\n;comment\r\nafter=2\r\n");
    const std::u16string saved = profile.Text();

    Profile again;
    ProfileParseText(again, saved.data(), saved.size());
    // Writing what was read back must give the same text, so repeated saves don't change the file.
    EXPECT_EQ(again.Text(), saved);
    EXPECT_EQ(Sections(again), (std::vector<std::string>{"", "A", "Empty", "B", "C"}));
    EXPECT_EQ(Get(again, u"", u"lone", 0), "1");
    EXPECT_EQ(Get(again, u"A", u"k", 1), "  y,z  ");
    EXPECT_EQ(Get(again, u"A", u"k", 3), "w");
    EXPECT_EQ(Keys(again, u"A"), (std::vector<std::string>{"k", "flag"}));
    EXPECT_EQ(Get(again, u"B", u"q", 0), "line\nbreak");
    // The key ";semi" must be written so that it isn't taken for a comment at the start of a line.
    EXPECT_EQ(Keys(again, u"C"), (std::vector<std::string>{";semi", "after"}));
    EXPECT_EQ(Get(again, u"C", u";semi", 0), "1");
}

TEST(Profile, SetValuesThatNeedQuotesReadBack) {
    // The first values would lose spaces, split or turn into comments without quotes. The last two
    // contain special characters that do no harm where they stand.
    const char16_t* const values[] = {
        u" lead", u"trail\t", u"a,b", u"a ;b", u";x", u"two\nlines", u"plain;text", u"=x]",
    };
    Profile profile;
    unsigned index = 0;
    for (const char16_t* value : values)
        ProfileSetString(profile, u"S", u"k", value, index++);
    const std::u16string saved = profile.Text();
    Profile again;
    ProfileParseText(again, saved.data(), saved.size());
    index = 0;
    for (const char16_t* value : values)
        EXPECT_EQ(Get(again, u"S", u"k", index++), Narrow(value));
    EXPECT_EQ(again.Text(), saved);
}

TEST(Profile, UnrepresentableCharactersCannotBreakTheLines) {
    Profile profile;
    // Without quoting, this value would add a section and a key of its own when read back.
    ProfileSetString(profile, u"S", u"k", u"x\r\n[Evil]\r\nk2=\"q\"", 0);
    const std::u16string saved = profile.Text();
    Profile again;
    ProfileParseText(again, saved.data(), saved.size());
    EXPECT_EQ(Sections(again), std::vector<std::string>{"S"});
    // The carriage returns and quotes are lost, but the line feeds survive inside the one value.
    EXPECT_EQ(Get(again, u"S", u"k", 0), "x\n[Evil]\nk2=q");
}

TEST(Profile, LongTextIsNotCut) {
    Profile profile;
    std::u16string name(5000, u'n');
    std::u16string value(9000, u'v');
    // Index 1 leaves an empty value in front, so the long value must also keep its place.
    ProfileSetString(profile, name.c_str(), name.c_str(), value.c_str(), 1);
    const std::u16string saved = profile.Text();
    Profile again;
    ProfileParseText(again, saved.data(), saved.size());
    EXPECT_EQ(ProfileGetString(again, name.c_str(), name.c_str(), nullptr, 1), value);
}

// One value with the result expected from each getter. Where the text is no number, the expected
// result is the default passed in the test: -99, 99 or 9.5.
struct NumberCase {
    const char16_t* value;
    int32_t asInt;
    uint32_t asUnsigned;
    float asFloat;
    int logged;  // -1 none, 1 trailing characters, 2 not a number
};

TEST(Profile, NumberGetters) {
    // -7 read as unsigned wraps to 4294967289, and 4294967295 read as a signed integer is held at
    // 2147483647; neither logs anything. "12abc" gives 12 with a message about the rest.
    const NumberCase cases[] = {
        {u"42", 42, 42, 42.0f, -1},
        {u"-7", -7, (uint32_t)-7, -7.0f, -1},
        {u"  +5 \t", 5, 5, 5.0f, -1},
        {u"12abc", 12, 12, 12.0f, 1},
        {u"x", -99, 99, 9.5f, 2},
        {u"", -99, 99, 9.5f, 2},
        {u"4294967295", 2147483647, 4294967295u, 4294967295.0f, -1},
    };
    for (const NumberCase& c : cases) {
        Profile profile;
        // Stored at index 1, so a getter that ignored its index would not find the number.
        ProfileSetString(profile, u"N", u"v", c.value, 1);
        struct {
            // The kind is also the wording that the "not a valid" message uses.
            const char* kind;
            std::function<bool()> check;
        } kinds[] = {
            {"integer", [&] { return ProfileGetInt(profile, u"N", u"v", -99, 1) == c.asInt; }},
            {"unsigned integer", [&] { return ProfileGetUnsigned(profile, u"N", u"v", 99, 1) == c.asUnsigned; }},
            {"float", [&] { return ProfileGetFloat(profile, u"N", u"v", 9.5f, 1) == c.asFloat; }},
        };
        for (auto& kind : kinds) {
            // Each getter gets its own capture, since the expected list holds at most one message.
            LogCapture capture;
            EXPECT_TRUE(kind.check()) << Narrow(c.value) << " as " << kind.kind;
            std::string value = Narrow(c.value);
            std::vector<std::string> expected;
            if (c.logged == 2)
                expected.push_back("2:The profile string [N]:v:'" + value + "' is not a valid " + kind.kind + ".");
            else if (c.logged == 1)
                expected.push_back("1:The profile string [N]:v:'" + value +
                                   "' contains trailing non-whitespace characters.");
            EXPECT_EQ(s_logged, expected) << Narrow(c.value) << " as " << kind.kind;
        }
    }
}

TEST(Profile, IntegersInEveryBase) {
    Profile profile;
    // A leading 0x means hexadecimal and a leading 0 octal, so 010 is 8. A sign may stand before
    // the prefix, and floats may have a fraction or an exponent.
    profile.Parse(u"n=0x10,010,-0x1F,0xFFFFFFFF,1.5,2e3\r\n");
    EXPECT_EQ(ProfileGetInt(profile, u"", u"n", 0, 0), 16);
    EXPECT_EQ(ProfileGetInt(profile, u"", u"n", 0, 1), 8);
    EXPECT_EQ(ProfileGetInt(profile, u"", u"n", 0, 2), -31);
    EXPECT_EQ(ProfileGetUnsigned(profile, u"", u"n", 0, 3), 0xFFFFFFFFu);
    EXPECT_EQ(ProfileGetFloat(profile, u"", u"n", 0, 4), 1.5f);
    EXPECT_EQ(ProfileGetFloat(profile, u"", u"n", 0, 5), 2000.0f);
}

TEST(Profile, MissingValuesGiveTheDefaultQuietly) {
    LogCapture capture;
    Profile profile;
    profile.Parse(u"[S]\r\nk=1,,3\r\nnone\r\n");
    // The section, the key, the index and all the values of a key are missing in turn; each gives
    // the default without a message.
    EXPECT_EQ(ProfileGetInt(profile, u"T", u"k", 5, 0), 5);
    EXPECT_EQ(ProfileGetInt(profile, u"S", u"j", 5, 0), 5);
    EXPECT_EQ(ProfileGetInt(profile, u"S", u"k", 5, 3), 5);
    EXPECT_EQ(ProfileGetInt(profile, u"S", u"none", 5, 0), 5);
    // The largest index must be treated as missing too, although adding 1 to it would wrap to 0.
    EXPECT_EQ(ProfileGetUnsigned(profile, u"S", u"k", 5, 0xFFFFFFFF), 5u);
    EXPECT_TRUE(s_logged.empty());
    // Index 1 holds the empty string, which is not a number.
    EXPECT_EQ(ProfileGetInt(profile, u"S", u"k", 5, 1), 5);
    EXPECT_EQ(s_logged, std::vector<std::string>{"2:The profile string [S]:k:'' is not a valid integer."});
}

TEST(Profile, EnumeratorsHoldTheProfile) {
    // A bare handle, because the test closes the profile itself while the enumerators are still
    // open.
    HProfile profile = ProfileCreate();
    ProfileSetString(profile, u"One", u"a", u"1", 0);
    ProfileSetString(profile, u"One", u"b", u"2", 0);
    ProfileSetString(profile, u"Two", u"c", u"3", 0);
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    // The section is found although its name differs in case.
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, u"one");
    // Fetched before the profile handle is closed and read afterwards.
    const char16_t* first = ProfileSectionEnumNext(sections);
    HandleClose(profile);
    // The names stay valid while an enumerator holds the profile.
    EXPECT_EQ(Narrow(first), "One");
    EXPECT_EQ(Narrow(ProfileSectionEnumNext(sections)), "Two");
    EXPECT_EQ(ProfileSectionEnumNext(sections), nullptr);
    // Asking again after the end still gives null and doesn't start over.
    EXPECT_EQ(ProfileSectionEnumNext(sections), nullptr);
    HandleClose(sections);
    // The key enumerator holds the profile by itself, even after the section enumerator is closed.
    EXPECT_EQ(Narrow(ProfileKeyEnumNext(keys)), "a");
    EXPECT_EQ(Narrow(ProfileKeyEnumNext(keys)), "b");
    EXPECT_EQ(ProfileKeyEnumNext(keys), nullptr);
    HandleClose(keys);
}

TEST(ProfileDeathTest, ProgramErrorsAreFatal) {
    Profile profile;
    EXPECT_DEATH(ProfileGetString(nullptr, u"S", u"k", nullptr, 0), "object");
    EXPECT_DEATH(ProfileGetInt(profile, nullptr, u"k", 0, 0), "sectionStr");
    EXPECT_DEATH(ProfileSetString(profile, u"S", nullptr, u"v", 0), "keyStr");
    EXPECT_DEATH(ProfileKeyEnumCreate(profile, nullptr), "sectionStr");
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    // The cast gets past the compiler, so the type of the object behind the handle has to be
    // checked at run time.
    EXPECT_DEATH(ProfileGetString((HProfile)sections, u"S", u"k", nullptr, 0), "another type");
    EXPECT_DEATH(ProfileKeyEnumNext((HProfKeyEnum)sections), "another type");
    HandleClose(sections);
    // A closed handle no longer leads to an object, so using it is fatal.
    EXPECT_DEATH(ProfileSectionEnumNext(sections), "rec->object");
}

}  // namespace

// ---------------------------------------------------------------------------
// Through files on disk

namespace {

// Gives each test its own folder, with helpers that write and read raw bytes without going through
// the profile code.
class ProfileFile : public ::testing::Test {
protected:
    std::filesystem::path m_dir;

    void SetUp() override {
        // Runs before any test body, so it comes before the first load or save.
        ExeInitialize();
        // The random number and the test name keep runs at the same time out of each other's
        // files.
        m_dir = std::filesystem::temp_directory_path() /
                ("tqprofile-" + std::to_string(std::random_device()()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::u16string Path(const char* name) const {
        std::string narrow = (m_dir / name).string();
        // Widens byte by byte, which is right only for an ASCII path.
        return std::u16string(narrow.begin(), narrow.end());
    }
    void Put(const char* name, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes are written before
        // the test goes on.
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
    }
    std::string Bytes(const char* name) const {
        std::ifstream in(m_dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Little-endian UTF-16 bytes of ASCII text, after the mark.
std::string Utf16(const std::string& text, bool swapped = false) {
    // The mark comes first and must agree with the byte order of the text after it.
    std::string out = swapped ? "\xFE\xFF" : "\xFF\xFE";
    for (char ch : text) {
        // ASCII has a zero high byte: 'k' becomes 6B 00, or 00 6B when swapped.
        out.push_back(swapped ? 0 : ch);
        out.push_back(swapped ? ch : 0);
    }
    return out;
}

TEST_F(ProfileFile, LoadsEveryTextFormInOrder) {
    Put("le.ini", Utf16("[S]\r\nk=1,2,3\r\nle=yes\r\n"));
    // Uses other letter case than le.ini on purpose: its values must override the same key, and
    // its gap must hide the 2.
    Put("be.ini", Utf16("[s]\r\nK=a,,c\r\n", true));
    Put("narrow.ini", "[S]\r\nnarrow=\xC3\xA9t\xC3\xA9\r\n");
    // The UTF-8 byte-order mark does not hide the first section.
    Put("marked.ini", "\xEF\xBB\xBF[M]\r\nmarked=1\r\n");
    Profile profile;
    // The order matters, since be.ini has to come after le.ini to override it.
    for (const char* name : {"le.ini", "be.ini", "narrow.ini", "marked.ini"})
        EXPECT_TRUE(ProfileLoad(profile, Path(name).c_str())) << name;
    EXPECT_EQ(Get(profile, u"S", u"k", 0), "a");
    EXPECT_EQ(Get(profile, u"S", u"k", 1), "<none>");
    EXPECT_EQ(Get(profile, u"S", u"k", 2), "c");
    EXPECT_EQ(Get(profile, u"S", u"le", 0), "yes");
    // The bytes C3 A9 are the UTF-8 form of U+00E9, so the file must be decoded and not widened
    // byte by byte.
    EXPECT_EQ(ProfileGetString(profile, u"S", u"narrow", nullptr, 0), std::u16string(u"\u00E9t\u00E9"));
    EXPECT_EQ(Get(profile, u"M", u"marked", 0), "1");
}

TEST_F(ProfileFile, MissingFileLoadsNothing) {
    Profile profile;
    ProfileSetString(profile, u"S", u"k", u"kept", 0);
    EXPECT_FALSE(ProfileLoad(profile, Path("absent.ini").c_str()));
    // A failed load leaves the values already held untouched.
    EXPECT_EQ(Get(profile, u"S", u"k", 0), "kept");
    // Saving doesn't create missing folders.
    EXPECT_FALSE(ProfileSave(profile, Path("no/such/folder/x.ini").c_str()));
}

TEST_F(ProfileFile, SavesTheTextAndReadsItBack) {
    Profile profile;
    ProfileSetString(profile, u"Prefs", u"name", u"a, b", 0);
    // Index 1 with nothing at 0 is written as "count=,7".
    ProfileSetUnsigned(profile, u"Prefs", u"count", 7, 1);
    ProfileSetString(profile, u"Empty", u"flag", u"", 0);
    // A longer text first, so that the save must cut the file to the new one.
    Put("out.ini", std::string(4096, 'x'));
    ASSERT_TRUE(ProfileSave(profile, Path("out.ini").c_str()));

    Profile again;
    // Loads right after the save, without waiting for the disk, and must already see the new text.
    ASSERT_TRUE(ProfileLoad(again, Path("out.ini").c_str()));
    EXPECT_EQ(Get(again, u"prefs", u"NAME", 0), "a, b");
    EXPECT_EQ(ProfileGetUnsigned(again, u"Prefs", u"count", 0, 1), 7u);
    EXPECT_EQ(Keys(again, u"Empty"), std::vector<std::string>{"flag"});
    // The write completes on a worker thread.
    const std::string expected =
        Utf16("[Prefs]\r\nname=\"a, b\"\r\ncount=,7\r\n\r\n[Empty]\r\nflag=\r\n\r\n");
    // Waits at most 500 * 10 ms, about 5 seconds; the check after the loop reports a write that
    // never arrived.
    for (int i = 0; i < 500 && Bytes("out.ini") != expected; ++i)
        ExeSleep(10);
    EXPECT_EQ(Bytes("out.ini"), expected);
}

TEST_F(ProfileFile, PendingFilesCloseWithTheProfile) {
    Put("a.ini", Utf16("k=1\r\n"));
    // Closed by hand below, because the test is about what happens after that.
    HProfile profile = ProfileCreate();
    EXPECT_TRUE(ProfileLoad(profile, Path("a.ini").c_str()));
    HandleClose(profile);
    // Nothing holds the file any more: it can be deleted once the worker
    // has finished with the read the open started.
    int error = -1;
    // Deleting may fail while the read is still running, so it is tried for about 5 seconds.
    // Starting error at -1 makes sure the 0 checked below was set by the call.
    for (int i = 0; i < 500 && !FileDelete(Path("a.ini").c_str(), &error); ++i)
        ExeSleep(10);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "a.ini"));
}

TEST_F(ProfileFile, NarrowJunkParsesAsFarAsItGoes) {
    // Not UTF-8 and an unclosed quote: the text ends inside the value.
    Put("junk.ini", "[A]k=\"\xFF,\r\n\x01");
    Profile profile;
    EXPECT_TRUE(ProfileLoad(profile, Path("junk.ini").c_str()));
    // The invalid byte FF becomes U+FFFD, the comma doesn't split the value because the quote is
    // still open, CR LF becomes LF, and the control character is kept.
    EXPECT_EQ(ProfileGetString(profile, u"A", u"k", nullptr, 0), std::u16string(u"\uFFFD,\n\u0001"));
}

}  // namespace
