// The chat filter: the player's lists in "ChatFilter.ini", their reloading
// by the file's stamp, and the matching rules.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/rtl/time.h"
#include "chat/ctfilter.h"
#include "chat/tests/chattest.h"
#include "net/gamelib/gcint.h"
#include "tests/support/testlogsink.h"

namespace {

// Checks how the chat filter censors and suppresses text, first on lists packed by hand and then
// on lists read from ini files. List packs entries into the form the matcher walks: a kind unit,
// the word and a zero per entry, then one more zero that closes the list. Match runs the matcher
// on a copy, as it edits the text in place. The fixture tests move the test clock because
// ChatFilterText looks at the file again only after a second. The last test takes server data
// through the client's piecewise reader, ChatFilterLoadFile and the matcher.
TArray<char16_t> List(std::initializer_list<std::pair<char16_t, const char16_t*>> entries) {
    TArray<char16_t> list;
    for (const auto& [kind, word] : entries) {
        list.Add(kind);
        for (const char16_t* c = word; *c; ++c)
            list.Add(*c);
        list.Add(0);
    }
    list.Add(0);
    return list;
}

std::u16string Match(const std::u16string& text, const TArray<char16_t>& list, ChatFilterAction action,
                     bool* suppressed = nullptr) {
    std::u16string out = text;
    const bool s = ChatFilterMatch(out.data(), list, action);
    if (suppressed)
        *suppressed = s;
    // The copy ends at the first zero, so a suppressed text reads as empty although its buffer
    // keeps its length.
    return out.c_str();
}

TEST(ChatFilterMatch, WholeWordsAndAnywhere) {
    const auto word = List({{CHAT_FILTER_WORD, u"bad"}});
    const auto anywhere = List({{CHAT_FILTER_ANYWHERE, u"bad"}});
    // A censored word becomes as many dashes as it has letters, so the text can be changed in
    // place. Letter case does not matter, and a quote, comma, full stop or the end of the text
    // counts as a word edge.
    const struct {
        const TArray<char16_t>* list;
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {&word, u"a bad day", u"a --- day"},
        {&word, u"bad.", u"---."},
        {&word, u"BAD", u"---"},
        {&word, u"\"bad\"", u"\"---\""},
        {&word, u"badge", u"badge"},
        // Every occurrence, also after one that is not a whole word.
        {&word, u"badge bad", u"badge ---"},
        {&word, u"bad badge, bad", u"--- badge, ---"},
        {&anywhere, u"bad bad", u"--- ---"},
        {&anywhere, u"BaDbAd", u"------"},
        {&anywhere, u"badge", u"---ge"},
        {&anywhere, u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Match(c.in, *c.list, CHAT_FILTER_CENSOR), c.out) << (&c - cases);

    bool suppressed = false;
    EXPECT_EQ(Match(u"so bad", word, CHAT_FILTER_SUPPRESS, &suppressed), u"");
    EXPECT_TRUE(suppressed);
    EXPECT_EQ(Match(u"so good", word, CHAT_FILTER_SUPPRESS, &suppressed), u"so good");
    EXPECT_FALSE(suppressed);
    // The first "bad" lies inside "badge" and does not count; the search has to go on to the
    // second one to suppress the text.
    EXPECT_EQ(Match(u"badge bad", word, CHAT_FILTER_SUPPRESS, &suppressed), u"");
    EXPECT_TRUE(suppressed);
    // Every entry in order, each on what the earlier ones left.
    const auto two = List({{CHAT_FILTER_ANYWHERE, u"ab"}, {CHAT_FILTER_WORD, u"cd"}});
    EXPECT_EQ(Match(u"xaby cd", two, CHAT_FILTER_CENSOR), u"x--y --");
    // An empty word matches nothing.
    const auto empty = List({{CHAT_FILTER_ANYWHERE, u""}, {CHAT_FILTER_ANYWHERE, u"x"}});
    // The empty entry stands first, so this also shows that it does not end the walk: the "x"
    // after it is still found.
    EXPECT_EQ(Match(u"axa", empty, CHAT_FILTER_SUPPRESS, &suppressed), u"");
    EXPECT_EQ(Match(u"aya", empty, CHAT_FILTER_SUPPRESS, &suppressed), u"aya");
}

TEST_F(ChatTest, UserListsComeFromTheFileAndFollowItsStamp) {
    // No file yet: nothing but the built-in table (level 0: nothing at all).
    std::u16string text = u"a bad day";
    ChatFilterText(text.data(), 0);
    EXPECT_EQ(text, u"a bad day");

    // The four values cover the forms a player may write: a whole word, a bare action (which
    // matches anywhere), an action the filter does not act on, and no value, which censors
    // anywhere, so "oddly" becomes "---ly".
    WriteUserFile("ChatFilter.ini", u"[ChatFilter]\r\nbad=Censor,Word\r\nugly=suppress\r\nmeh=Ignore\r\n"
                                    u"odd=\r\n");
    // Nor is a file looked for again within the second.
    ChatFilterText(text.data(), 0);
    EXPECT_EQ(text, u"a bad day");
    // A full second since the failed look for the file, so the next call looks again and reads it.
    TimeAdvance(1000);
    const struct {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"a bad day", u"a --- day"},
        {u"badge", u"badge"},
        {u"so UGLY here", u""},
        {u"meh", u"meh"},
        {u"oddly", u"---ly"},
    };
    for (const auto& c : cases) {
        std::u16string t = c.in;
        ChatFilterText(t.data(), 0);
        EXPECT_EQ(std::u16string(t.c_str()), c.out) << "level 0 keeps the user's lists";
    }

    // A rewrite within the second is not looked at; after it, with a later
    // stamp, it is.
    std::filesystem::last_write_time(UserData() + "/ChatFilter.ini", std::filesystem::file_time_type::clock::now() -
                                                                         std::chrono::hours(1));
    WriteUserFile("ChatFilter.ini", u"[ChatFilter]\r\nday=Censor\r\n");
    TimeAdvance(500);
    text = u"a bad day";
    ChatFilterText(text.data(), 0);
    EXPECT_EQ(text, u"a --- day");
    // That makes 1100 ms since the file was last looked at. The call at 500 ms must not have
    // restarted the wait, or these 600 ms would be too few.
    TimeAdvance(600);
    text = u"a bad day";
    ChatFilterText(text.data(), 0);
    // The new list replaces the old one instead of adding to it: "bad" is let through again.
    EXPECT_EQ(text, u"a bad ---");

    // The file gone: the lists last read stay.
    std::filesystem::remove(UserData() + "/ChatFilter.ini");
    TimeAdvance(1000);
    text = u"a bad day";
    ChatFilterText(text.data(), 0);
    EXPECT_EQ(text, u"a bad ---");
}

TEST_F(ChatTest, FilterCutsLongTextsAndWaitsForTheServerData) {
    // Longer than a chat text may be, so the filter has to end it at CHAT_TEXT_MAX_UNITS.
    std::u16string text(6000, u'x');
    ChatFilterText(text.data(), 1);
    EXPECT_EQ(std::u16string(text.c_str()).size(), CHAT_TEXT_MAX_UNITS);
    // Before the server data file arrived the game's lists are not read.
    LogCaptureAllClear();
    // From here to LogCaptureAllRemove the log is captured; a load that was tried and failed would
    // show up there, which the unchanged text alone could not tell.
    ASSERT_TRUE(LogCaptureAllInstall());
    text = u"hello";
    ChatFilterText(text.data(), 2);
    EXPECT_EQ(text, u"hello");
    EXPECT_EQ(LogCaptureAllContaining("Failed to load"), 0);
    LogCaptureAllRemove();
}

TEST_F(ChatTest, LoadFileSortsWordsAndLogsOnlyWhenAsked) {
    WriteUserFile("words.ini", u"[Other]\r\nnope=Censor\r\n[ChatFilter]\r\nOne=Censor,Word\r\ntwo\r\n"
                               u"three=SUPPRESS,word\r\nfour=Suppress,any\r\n");
    const std::string folder = UserData();
    // Widened byte by byte, which gives the right path only while the folder's name is plain
    // ASCII.
    const std::u16string path = std::u16string(folder.begin(), folder.end()) + u"/words.ini";
    TArray<char16_t> censor, suppress;
    EXPECT_TRUE(ChatFilterLoadFile(path.c_str(), &censor, &suppress, true));
    // The length is passed because the packed words hold zeros: two entries of a kind unit, three
    // letters and a zero make 10. "nope" is missing as its section is another one, and "two"
    // without a value is censored anywhere.
    EXPECT_EQ(std::u16string(censor.Ptr(), censor.Count()), std::u16string(u"wOne\0atwo\0", 10));
    EXPECT_EQ(std::u16string(suppress.Ptr(), suppress.Count()), std::u16string(u"wthree\0afour\0", 13));

    LogCaptureAllClear();
    ASSERT_TRUE(LogCaptureAllInstall());
    TArray<char16_t> c2, s2;
    // The last argument decides whether a failure is logged; the result is false either way.
    EXPECT_FALSE(ChatFilterLoadFile(u"/nonexistent/ChatFilter.ini", &c2, &s2, false));
    EXPECT_EQ(LogCaptureAllContaining("Failed to load message of the day file."), 0);
    EXPECT_FALSE(ChatFilterLoadFile(u"/nonexistent/ChatFilter.ini", &c2, &s2, true));
    EXPECT_EQ(LogCaptureAllContaining("Failed to load message of the day file."), 1);
    LogCaptureAllRemove();
    EXPECT_EQ(c2.Count(), 0u);
}

TEST(ChatFilterDeathTest, AnUnendedListIsFatal) {
    // Even a list without entries needs its closing zero, so a count of 0 trips the check.
    TArray<char16_t> none;
    char16_t text[] = u"x";
    EXPECT_DEATH(ChatFilterMatch(text, none, CHAT_FILTER_CENSOR), "matches.Count\\(\\) != 0");
    EXPECT_DEATH(ChatFilterText(nullptr, 1), "text");
}

}  // namespace

// The local world's server data file, from the world's own writer (Python,
// apart from the client's codecs): the client's reader of the wire form takes
// it, and the game's lists it holds censor the world's two words, whole
// words only.
TEST_F(ChatTest, TheWorldsServerDataCensorsItsTwoWords) {
    const std::string wire = UserData() + "/serverdata.bin";
    const std::string command = "/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" TQ_SOURCE_DIR
                                "/tools'); from worldlib import serverdata; "
                                "open(sys.argv[1], 'wb').write(serverdata.world_server_data())\" '" +
                                wire + "'";
    // The writer runs as a process of its own; a Python error gives a nonzero status and ends the
    // test before an absent or partial file is read.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(wire, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), GC_SERVER_DATA_HEADER_BYTES);

    // In two pieces, then the empty piece that ends the file.
    GcServerData data;
    TArray<uint8_t> file;
    uint32_t crc = 0;
    // The second piece takes what is left after the first, so an odd size loses no byte.
    const uint32_t half = (uint32_t)bytes.size() / 2;
    EXPECT_EQ(GcServerDataPiece(&data, bytes.data(), half, &file, &crc), GC_SERVER_DATA_MORE);
    EXPECT_EQ(GcServerDataPiece(&data, bytes.data() + half, (uint32_t)bytes.size() - half, &file, &crc),
              GC_SERVER_DATA_MORE);
    // The reader's state, the file bytes and the checksum are carried from call to call; this call
    // brings no bytes and only marks the end.
    ASSERT_EQ(GcServerDataPiece(&data, nullptr, 0, &file, &crc), GC_SERVER_DATA_STORE);

    const std::string stored = UserData() + "/serverdata.ini";
    // The stream is a temporary and closes at the end of this statement, so the bytes are on disk
    // before the loader opens the file.
    std::ofstream(stored, std::ios::binary).write((const char*)file.Ptr(), file.Count());
    const std::u16string path(stored.begin(), stored.end());
    TArray<char16_t> censor, suppress;
    ASSERT_TRUE(ChatFilterLoadFile(path.c_str(), &censor, &suppress, true));
    // The loader leaves off the closing zero that ChatFilterMatch insists on. With it, a list that
    // stayed empty is a valid list without entries.
    censor.Add(0);
    suppress.Add(0);
    const struct {
        std::u16string in, out;
    } cases[] = {
        {u"you grumbleweed", u"you -----------"},
        {u"SnarkWhistle: hi", u"------------: hi"},
        // "!" is not among the word edges.
        {u"snarkwhistle!", u"snarkwhistle!"},
        {u"a grumbleweed, a snarkwhistle.", u"a -----------, a ------------."},
        {u"grumbleweeds grow", u"grumbleweeds grow"},
        {u"hello there", u"hello there"},
    };
    for (const auto& c : cases) {
        std::u16string text = c.in;
        EXPECT_FALSE(ChatFilterMatch(text.data(), suppress, CHAT_FILTER_SUPPRESS));
        ChatFilterMatch(text.data(), censor, CHAT_FILTER_CENSOR);
        // Compared at full length: 11 letters of "grumbleweed" give 11 dashes, and no zero was
        // written into the text.
        EXPECT_EQ(text, c.out);
    }
}
