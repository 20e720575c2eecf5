// The chat log, the posted results (whispers and notices), the whisper rules
// and chat dumps.
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/time.h"
#include "chat/ctapi.h"
#include "chat/ctchatedit.h"
#include "chat/tests/chattest.h"
#include "char/charcli.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "comm/commcli.h"
#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gcaccountint.h"
#include "engine/sound/fake/sndfake.h"
#include "engine/text/textapi.h"
#include "friend/friendapi.h"
#include "tests/support/testarchive.h"
#include "tests/support/testrecord.h"
#include "trade/tradecli.h"

namespace {

// Feeds the chat hand-built posted records and checks the lines, sounds, names and dump files that
// come of them. Posted gathers a record's fields and hands them to ChatOnPostedMessage, and
// Whisper does so for number 45. A whisper passes the friends-only rule and the filter, waits
// while whispers are held, and is then shown; Take returns the lines shown since it was last
// called. Sounds counts over a whole test, so the tests compare running totals. The dump tests
// follow the visible log into numbered files in the user folder.
class Posted : public TestRecordOf<Posted> {
public:
    // Whatever the base constructor put in is dropped, so the record begins with its first field;
    // the number goes to Post as an argument instead.
    Posted() : TestRecordOf(0) { m_bytes.clear(); }
    void Post(uint32_t id) const { ChatOnPostedMessage(id, m_bytes.data(), (uint32_t)m_bytes.size()); }
};

// The text field is one unit longer than the text, which leaves room for its closing zero.
void Whisper(const std::u16string& name, const std::u16string& text) {
    Posted rec;
    rec.U(7).Str(name, 20).Str(text, (uint32_t)text.size() + 1);
    rec.Post(45);
}

// The count covers the plays recorded so far and takes in just those with the whisper flags, so
// other sounds do not disturb it.
uint32_t Sounds() {
    uint32_t n = 0;
    for (const SndFakePlay& play : SndFakePlays())
        n += play.kind == SndFakePlay::PLAY && play.flags == CHAT_WHISPER_SOUND_FLAGS;
    return n;
}

// Copied into a string at once, so a test can compare or keep several coded lines.
std::u16string Line(uint32_t n) {
    return TextMakeCodedV(1, TEXT_PARAM_NUM1, n, TEXT_PARAM_END);
}

TEST_F(ChatTest, LogKeepsTheLast512LinesOldestFirst) {
    for (uint32_t n = 1; n <= 600; ++n)
        ChatLogAdd(Line(n).c_str(), n == 300 ? CHAT_CHANNEL_SYSTEM : 0);
    // ChatLogGetEntry moves the index on by itself, so a walk starts at 0 and passes the same
    // variable until it gets null.
    uint32_t index = 0, channel = 0, count = 0;
    uint64_t time = 0;
    const char16_t* first = ChatLogGetEntry(&index, &channel, &time);
    ASSERT_TRUE(first);
    // Channel 7 was never logged, so one more old line stayed.
    EXPECT_EQ(std::u16string(first), Line(88));
    EXPECT_EQ(time, TimeGetFileTime());
    const char16_t* last = first;
    for (count = 1; const char16_t* text = ChatLogGetEntry(&index, &channel, &time); ++count)
        last = text;
    EXPECT_EQ(std::u16string(last), Line(600));
    EXPECT_EQ(count, 512u);
    // The call that finds no more lines also clears the channel and the time, so no values of the
    // last line are left behind.
    EXPECT_EQ(channel, CHAT_CHANNEL_NONE);
    EXPECT_EQ(time, 0u);
}

// A logout's close leaves nothing of the last account's lines; lines after
// it are kept from the oldest again.
TEST_F(ChatTest, ClosedLogStartsEmpty) {
    // 520 lines are 8 more than the log holds, so its oldest line is no longer in the first place.
    // The close has to put that position back too, not just the count.
    for (uint32_t n = 1; n <= 520; ++n)
        ChatLogAdd(Line(n).c_str(), 0);
    ChatLogClose();
    uint32_t index = 0, channel = 0;
    uint64_t time = 0;
    EXPECT_FALSE(ChatLogGetEntry(&index, &channel, &time));
    ChatLogAdd(Line(1000).c_str(), 0);
    ChatLogAdd(Line(1001).c_str(), 0);
    index = 0;
    const char16_t* first = ChatLogGetEntry(&index, &channel, &time);
    ASSERT_TRUE(first);
    EXPECT_EQ(std::u16string(first), Line(1000));
    const char16_t* second = ChatLogGetEntry(&index, &channel, &time);
    ASSERT_TRUE(second);
    EXPECT_EQ(std::u16string(second), Line(1001));
    EXPECT_FALSE(ChatLogGetEntry(&index, &channel, &time));
}

// Another account on the same client sees nothing of the last one's chat:
// whispers still held, the whisperers (their sound plays again at once),
// the names whispered to, sent lines and the unsent texts.
TEST_F(ChatTest, ALogoutLeavesNoWhispersOrNamesOfTheLastAccount) {
    // Without this the whisper names would not be stored, and the check after the close would pass
    // for the wrong reason.
    ChatEditEnableNames();
    ChatLogResumeWhispers();
    Whisper(u"Ann", u"shown");
    ChatLogHoldWhispers();
    Whisper(u"Bob", u"held");
    ChatEditAddWhisperName(u"Cid");
    ChatEditHistoryAdd(u"a sent line");
    ChatEditSetMessageFragment(u"unsent", 1);
    ChatEditSetWhisperNameFragment(u"Dee", 1);
    // Only Ann's whisper has sounded: a held whisper makes its sound when it is shown, not when it
    // arrives.
    ASSERT_EQ(Sounds(), 1u);
    Take();

    ChatLogClose();
    // Would show Bob's whisper now if the close had kept it.
    ChatLogResumeWhispers();
    EXPECT_TRUE(Take().empty()) << "the held whisper is not shown to the next account";
    EXPECT_EQ(ChatEditGetLastWhisperName(), nullptr);
    EXPECT_EQ(ChatEditHistoryOlder(), nullptr);
    TArray<char16_t> text;
    uint32_t hadFocus = 1;
    ChatEditGetMessageFragment(&text, &hadFocus);
    EXPECT_EQ(std::u16string(text.Count() ? text.Ptr() : u""), u"");
    EXPECT_EQ(hadFocus, 0u);
    ChatEditGetWhisperNameFragment(&text, &hadFocus);
    EXPECT_EQ(std::u16string(text.Count() ? text.Ptr() : u""), u"");
    TArray<char16_t> names;
    ChatEditGetNameSet(&names);
    // Both an array without units and one holding a lone zero count as an empty set.
    EXPECT_EQ(names.Count() ? StrLen(names.Ptr()) : 0u, 0u);
    // Ann whispers again at once: a new whisperer to this account.
    Whisper(u"Ann", u"again");
    // No time has passed since Ann's first whisper, so if she were still remembered this one would
    // be silent.
    EXPECT_EQ(Sounds(), 2u);
}

TEST_F(ChatTest, HideFlagsOfTheChannels) {
    // Indexed by channel. Channels may share a flag: 1 and 11 both go by 9, and several go by 93.
    const uint32_t flags[COMM_TYPES] = {4, 9, 93, 8, 93, 93, 6, 93, 93, 7, 93, 9, 10, 93, 93};
    for (uint32_t channel = 0; channel < COMM_TYPES; ++channel) {
        EXPECT_EQ(ChatChannelGetHideFlag(channel), flags[channel]) << channel;
        EXPECT_EQ(ChatIsChannelNotSystem(channel), channel != 7) << channel;
    }
    // Flag 4 belongs to channel 0; channel 2 goes by flag 93, which is not set, so it stays
    // visible.
    s_flags[4] = 1;
    EXPECT_TRUE(ChatChannelIsHidden(0));
    EXPECT_FALSE(ChatChannelIsHidden(2));
    // The dump leaves hidden channels out.
    ChatLogAdd(Line(1).c_str(), 0);
    ChatLogAdd(Line(2).c_str(), 2);
    ChatLogAdd(Line(3).c_str(), CHAT_CHANNEL_SYSTEM);
    TArray<char16_t> coded;
    ChatLogBuildDump(&coded);
    TArray<char16_t> expected;
    TextConcatCodedInArray(&expected, Line(2).c_str());
    TextAppendCodedInArray(&expected, CHAT_TEXT_LINE_BREAK);
    TextAppendCodedInArray(&expected, CHAT_TEXT_LINE_BREAK);
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(expected.Ptr()));
    
}

TEST_F(ChatTest, WhispersWaitUntilResumedAndSoundOncePerSender) {
    ChatEditEnableNames();
    Whisper(u"Ann", u"hello");
    Whisper(u"Bob", u"hi");
    // The log starts out holding whispers, so nothing is shown before the first resume.
    EXPECT_TRUE(Take().empty());
    ChatLogResumeWhispers();
    EXPECT_EQ(Take(), (std::vector<ChatLine>{{14, Coded(CHAT_TEXT_WHISPER, u"Ann", u"hello")},
                                              {14, Coded(CHAT_TEXT_WHISPER, u"Bob", u"hi")}}));
    EXPECT_EQ(Sounds(), 2u);
    EXPECT_EQ(std::u16string(ChatEditGetLastWhisperName()), u"Bob");

    TimeAdvance(120000);
    Whisper(u"Ann", u"again");
    EXPECT_EQ(Sounds(), 2u) << "two minutes after";
    // Ann's next whisper comes four minutes after her second and six after her first, past the
    // three-minute limit whichever of them it is counted from.
    TimeAdvance(240000);
    Whisper(u"Ann", u"later");
    EXPECT_EQ(Sounds(), 3u) << "four minutes after";
    // The limit concerns the sound alone; the silent whisper is shown like the other.
    EXPECT_EQ(Take().size(), 2u);
    ASSERT_FALSE(SndFakePlays().empty());
    EXPECT_EQ(SndFakePlays().back().path.size(), 2u) << "an archive file id path";

    ChatLogHoldWhispers();
    Whisper(u"Cid", u"held");
    EXPECT_TRUE(Take().empty());
}

TEST_F(ChatTest, FriendsOnlyDropsStrangers) {
    ChatLogResumeWhispers();
    s_flags[CHAT_PREF_FRIENDS_ONLY_WHISPERS] = 1;
    // The two categories are treated differently: Pal, in the first, may whisper, while Tom, in
    // the second, is a stranger until he is the trade partner.
    FriendCliAdd(u"Pal", u"PalF", FRIEND_CATEGORY_LOCAL_A);
    FriendCliAdd(u"Tom", u"TomF", FRIEND_CATEGORY_LOCAL_B);
    Whisper(u"Stranger", u"psst");
    Whisper(u"Tom", u"deal?");
    // Whispers are not on hold here, so an empty result means that both were dropped, not queued.
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Sounds(), 0u);
    Whisper(u"Pal", u"hey");
    TradeCliSetPartnerName(u"Tom");
    Whisper(u"Tom", u"deal!");
    EXPECT_EQ(Take(), (std::vector<ChatLine>{{14, Coded(CHAT_TEXT_WHISPER, u"Pal", u"hey")},
                                              {14, Coded(CHAT_TEXT_WHISPER, u"Tom", u"deal!")}}));
}

// The players of the own party pass the friends-only rule; those of another
// party do not.
TEST_F(ChatTest, FriendsOnlyLetsTheOwnPartyThrough) {
    CharCliPlayerAdd(4, 0, {}, u"Pip");
    CharCliPlayerAdd(5, 0, {}, u"Dov");
    CharCliPlayerAdd(6, 0, {}, u"Odd");
    // Dov is absent from the party but still passes the rule. This differs from the completion
    // names, which take in only the present players.
    PartyOf(2, {{4, true}, {5, false}}, true);
    PartyOf(7, {{6, true}}, false);
    ChatLogResumeWhispers();
    s_flags[CHAT_PREF_FRIENDS_ONLY_WHISPERS] = 1;
    Whisper(u"Odd", u"no");
    Whisper(u"Pip", u"yes");
    Whisper(u"Dov", u"away");
    Whisper(u"Eve", u"who");
    EXPECT_EQ(Take(), (std::vector<ChatLine>{{14, Coded(CHAT_TEXT_WHISPER, u"Pip", u"yes")},
                                              {14, Coded(CHAT_TEXT_WHISPER, u"Dov", u"away")}}));
    // Once the party is left its players are strangers again.
    PartyOf(9, {{6, true}}, true);
    // Pip is still known to the character client; it is the change of the own party that shuts him
    // out.
    Whisper(u"Pip", u"still?");
    EXPECT_TRUE(Take().empty());
}

TEST_F(ChatTest, WhispersPassTheFilter) {
    WriteUserFile("ChatFilter.ini", u"[ChatFilter]\r\nrude=Censor\r\nspam=Suppress\r\nNasty=Censor\r\n");
    ChatLogResumeWhispers();
    // The sender's name is itself on the censor list but is shown unchanged, as the filter works
    // on the message alone.
    Whisper(u"Nasty", u"so rude");
    // The suppressed whisper leaves no line at all, not an empty one.
    Whisper(u"Ann", u"buy spam");
    Whisper(u"Ann", std::u16string(u"bell\u0007"));
    // Control characters cannot stand in a coded literal.
    EXPECT_EQ(Take(), (std::vector<ChatLine>{{14, Coded(CHAT_TEXT_WHISPER, u"Nasty", u"so ----")},
                                              {14, Coded(CHAT_TEXT_WHISPER, u"Ann", u"bell?")}}));
    // A whisper longer than a chat text is cut.
    Whisper(u"Ann", std::u16string(5000, u'z'));
    const auto lines = Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].coded, Coded(CHAT_TEXT_WHISPER, u"Ann", std::u16string(CHAT_TEXT_MAX_UNITS, u'z').c_str()));
}

TEST_F(ChatTest, NoticesByPostedMessage) {
    ChatEditEnableNames();
    const uint32_t offline = CommCliTextForError(118);
    const uint32_t delivered = CommCliTextForError(2);
    // Guards the checks below: with a code of 0 there would be no error text to compare.
    ASSERT_NE(offline, 0u);
    ASSERT_NE(delivered, 0u);
    // One record gives two lines, the offline notice with the name and then the error's own text
    // with the number and both strings.
    Posted().U(118).U(5).Str(u"Zed", 512).Str(u"b", 512).Post(46);
    Posted().U(2).U(6).Str(u"Yul", 512).Str(u"", 512).Post(46);
    Posted().U(1).Post(47);
    Posted().U(0).Post(47);
    // A count of 31 brings the count line and, after it, the notice that the box is full.
    Posted().U(31).Post(50);
    const auto lines = Take();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], (ChatLine{10, Coded(CHAT_TEXT_WHISPER_OFFLINE, u"Zed")}));
    EXPECT_EQ(lines[1].coded, std::u16string(TextMakeCodedV(offline, TEXT_PARAM_NUM1, 5, TEXT_PARAM_STR1, u"Zed",
                                                            TEXT_PARAM_STR1 + 1, u"b", TEXT_PARAM_END)));
    EXPECT_EQ(lines[2].channel, 10u);
    EXPECT_EQ(lines[3], (ChatLine{13, Coded(CHAT_TEXT_ALERT)}));
    EXPECT_EQ(lines[4].coded, std::u16string(TextMakeCodedV(CHAT_TEXT_MESSAGE_COUNT, TEXT_PARAM_NUM1, 31,
                                                            TEXT_PARAM_END)));
    EXPECT_EQ(lines[5], (ChatLine{10, Coded(CHAT_TEXT_MESSAGE_FULL)}));
    // The name in the record of code 2 becomes the last whisper name, as if it had been added by
    // hand.
    EXPECT_EQ(std::u16string(ChatEditGetLastWhisperName()), u"Yul");

    // Code 123 asks the portal for a new login instead of showing its text
    // (without a portal the login reports its failure; the chat shows nothing).
    ASSERT_NE(CommCliTextForError(123), 0u);
    // Both strings are present, the second one empty, so the record is complete and not dropped
    // for being short.
    Posted().U(123).U(0).Str(u"Zed", 512).Str(u"", 512).Post(46);
    EXPECT_TRUE(Take().empty());

    // Short records are dropped; unknown numbers do nothing.
    Posted().U(118).Post(46);
    Posted().U(1).Post(45);
    Posted().Post(50);
    Posted().U(1).Post(99);
    // A length without data must be turned away before a field is read.
    ChatOnPostedMessage(45, nullptr, 100);
    EXPECT_TRUE(Take().empty());
}

TEST_F(ChatTest, MessageRecordNotices) {
    GcAccountReset();
    GcMessageRecord message;
    // The id is compared over its 16 bytes, so the 15 after the first must be zero to match the
    // posted one.
    MemZero(&message, sizeof(message));
    message.id[0] = 9;
    StrCopy(message.name, u"Sender", GC_CHARACTER_NAME_UNITS);
    GcAccountAddMessage(message);
    std::vector<uint8_t> known(16, 0), unknown(16, 0);
    known[0] = 9;
    unknown[0] = 8;
    ChatOnPostedMessage(48, known.data(), 16);
    // An id without a stored message gives no notice, as there is no sender to name.
    ChatOnPostedMessage(48, unknown.data(), 16);
    // 49: code 0 is the sent notice, other codes their error text, codes
    // without a text nothing.
    Posted().U(0).Str(u"Cy", 20).Str(u"sent", 5).Post(49);
    // The error text takes the record's second string as its parameter; the name "Cy" does not
    // appear in the line.
    Posted().U(23).Str(u"Cy", 20).Str(u"full", 5).Post(49);
    Posted().U(999).Str(u"Cy", 20).Str(u"none", 5).Post(49);
    EXPECT_EQ(Take(), (std::vector<ChatLine>{{10, Coded(CHAT_TEXT_MESSAGE_FROM, u"Sender")},
                                              {10, Coded(CHAT_TEXT_MESSAGE_SENT, u"sent")},
                                              {10, Coded(CommCliTextForError(23), u"full")}}));
    // The stored message lives outside the fixture's log, so it is removed here for the tests that
    // follow.
    GcAccountReset();
}

std::string ReadFile(const std::string& path) {
    // Read as binary so that carriage returns and zeros stay as written. A file that cannot be
    // opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::u16string Path16(const std::string& path) {
    return std::u16string(path.begin(), path.end());
}

// The dump folder as the program names it, with its separator.
#define Dumps16() (UserData16() + (UserData16().back() == u'\\' ? u"" : u"\\") + u"ChatDumps\\")

TEST_F(ChatTest, DumpNamesTakeTheNextFreeNumber) {
    const std::string folder = UserData() + "/ChatDumps";
    char16_t path[1024];
    // The next number is one above the highest present, so 1 and 5 give 6 and not 2. Once 999 is
    // taken the lowest free number is used. Names without exactly three digits are not counted.
    const struct {
        std::vector<std::string> present;
        std::string next;
    } cases[] = {
        {{}, "tq001.txt"},
        {{"tq001.txt", "tq005.txt"}, "tq006.txt"},
        {{"tq001.txt", "tq999.txt"}, "tq002.txt"},
        {{"tq000.txt"}, "tq001.txt"},
        {{"tq00a.txt", "tq7.txt", "tq1234.txt"}, "tq001.txt"},
    };
    for (const auto& c : cases) {
        // The folder is emptied for each case, or the files of the case before would raise the
        // next number.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const std::string& name : c.present)
            std::ofstream(folder + "/" + name) << "x";
        ASSERT_EQ(ChatDumpMakePath(path, 1024), CHAT_DUMP_PATH_OK) << (&c - cases);
        EXPECT_EQ(std::u16string(path), Dumps16() + Path16(c.next)) << (&c - cases);
    }
    // Takes the numbers 1 to 999. Number 0 stays free but is not given out, so no name is left.
    for (int n = 1; n < 1000; ++n) {
        char name[16];
        snprintf(name, sizeof(name), "/tq%03d.txt", n);
        std::ofstream(folder + name) << "x";
    }
    EXPECT_EQ(ChatDumpMakePath(path, 1024), CHAT_DUMP_PATH_NO_NAME);
    std::u16string full = Dumps16();
    // On this result the path holds the folder without its closing separator, and the notice shows
    // it in that form.
    full.pop_back();
    EXPECT_EQ(std::u16string(path), full);
    ChatDumpWrite(nullptr, u"text");
    EXPECT_EQ(Take(), (std::vector<ChatLine>{{10, Coded(CHAT_TEXT_DUMP_NO_NAME, full.c_str())}}));

    // A file where the folder should be: nothing, silently.
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "x";
    // The folder cannot be made while a file has its name. Unlike the lack of a free number, this
    // is not announced.
    EXPECT_EQ(ChatDumpMakePath(path, 1024), CHAT_DUMP_PATH_NO_FOLDER);
    ChatDumpWrite(nullptr, u"text");
    EXPECT_TRUE(Take().empty());
}

TEST_F(ChatTest, DumpsAreUtf16WithCarriageReturnsAndAnnouncedOnlyWhenWritten) {
    ChatDumpWrite(nullptr, u"one\ntwo \u00e9\n");
    const std::string folder = UserData() + "/ChatDumps";
    const std::string bytes = ReadFile(folder + "/tq001.txt");
    const std::u16string expected = u"one\r\ntwo \u00e9\r\n";
    std::string want;
    // The file is UTF-16 with the low byte first and no byte order mark, and it includes the
    // closing zero: 13 units, so 26 bytes.
    for (char16_t c : expected + std::u16string(1, 0)) {
        want += (char)(c & 0xff);
        want += (char)(c >> 8);
    }
    EXPECT_EQ(bytes, want);
    EXPECT_EQ(Take(), (std::vector<ChatLine>{
                          {10, Coded(CHAT_TEXT_DUMP_WRITTEN, (Dumps16() + u"tq001.txt").c_str())}}));

    // A write that the system cuts short (the file size limit): nothing is
    // announced.
    auto cutShort = [this] {
        // Without this the signal for passing the size limit would end the process; ignored, the
        // write fails with an error that the chat can notice.
        signal(SIGXFSZ, SIG_IGN);
        // The text takes 48 bytes with its closing zero, so a limit of 8 cuts the write short.
        const rlimit limit = {8, 8};
        setrlimit(RLIMIT_FSIZE, &limit);
        ChatDumpWrite(nullptr, u"longer than eight bytes");
        const int code = Take().empty() ? 0 : 1;
        // std::exit skips the fixture's cleanup, so the test folder is removed by hand.
        std::filesystem::remove_all(m_root);
        std::exit(code);
    };
    // The limit would hold for the rest of the process, so the lambda runs in a child; its exit
    // code is 0 when no line was shown.
    EXPECT_EXIT(cutShort(), testing::ExitedWithCode(0), "");
}

// String files reach the archive as soon as the text module asks.
void StoreStrings(uint32_t fileId) {
    std::ifstream in(std::string(CHAT_STRINGS_DIR) + "/strings" + std::to_string(fileId) + ".bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(bytes.empty()) << fileId;
    // Stored under the same id that was asked for, which is where the text module looks for it
    // afterwards.
    HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, bytes.data(), (uint32_t)bytes.size());
    HandleClose(file);
}

// The dump is the visible log decoded: its lines oldest first, each with two
// line breaks, as UTF-16 with carriage returns.
TEST_F(ChatTest, ADumpIsTheVisibleLogDecoded) {
    static const FileArchiveApi s_memory = TestArchiveApi();
    FileSetArchiveApi(&s_memory);
    m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(m_archive);
    // The default archive is the process's, set outside any property context.
    PropContextSet(nullptr);
    ArchiveSetDefault(m_archive);
    // The chat calls below need the fixture's context again, so it is put back as soon as the
    // default is set.
    PropContextSet(m_property);
    TextSetDownloadFunc(StoreStrings, 16);
    // Two units for the file id and one for the closing zero.
    char16_t name[3];
    FileIdToName(6101, name);
    const char16_t* names[1] = {name};
    TextSetLanguageFiles(0, 1, names);

    s_flags[4] = 1;  // channel 0 hidden
    ChatLogAdd(Line(1).c_str(), 0);
    ChatLogAdd(Line(2).c_str(), 2);
    ChatLogAdd(Line(3).c_str(), 2);
    // This may only start the dump: its lines need the string file to decode, and that arrives
    // through StoreStrings while the text module updates.
    ChatLogDump();
    const std::string path = UserData() + "/ChatDumps/tq001.txt";
    // Stops as soon as the file exists. The bound of 100 updates makes a dump that does not come
    // fail in the comparison below instead of hanging.
    for (int n = 0; n < 100 && !std::filesystem::exists(path); ++n)
        TextUpdate(100);
    std::string want;
    for (char16_t c : std::u16string(u"Line 2\r\n\r\nLine 3\r\n\r\n") + std::u16string(1, 0)) {
        want += (char)(c & 0xff);
        want += (char)(c >> 8);
    }
    EXPECT_EQ(ReadFile(path), want);
    EXPECT_EQ(Take(), (std::vector<ChatLine>{
                          {10, Coded(CHAT_TEXT_DUMP_WRITTEN, (Dumps16() + u"tq001.txt").c_str())}}));
}

TEST(ChatLogDeathTest, PostedMessagesNeedTheLog) {
    // This test does not use the fixture, so no log has been started and the first posted record
    // trips the check.
    EXPECT_DEATH(ChatOnPostedMessage(45, nullptr, 0), "s_log");
    EXPECT_DEATH(ChatChannelGetHideFlag(COMM_TYPES), "commType < COMM_TYPES");
}

}  // namespace

// Whispers come from other players: neither the held ones nor the remembered
// senders grow without end.
TEST_F(ChatTest, HeldWhispersAndSendersStayBounded) {
    ChatEditEnableNames();
    const auto U16 = [](uint32_t n) {
        const std::string digits = std::to_string(n);
        return std::u16string(digits.begin(), digits.end());
    };
    const uint32_t extra = 3;
    // The 26 sender names repeat but each message is unlike the others, so the checks can tell
    // which whispers were dropped.
    for (uint32_t i = 0; i < CHAT_WHISPERS_HELD_MAX + extra; ++i)
        Whisper(u"P" + std::u16string(1, (char16_t)(u'A' + i % 26)), u"m" + std::u16string(1, (char16_t)(0x4e00 + i)));
    EXPECT_EQ(s_log->held.size(), CHAT_WHISPERS_HELD_MAX);
    // With three too many, messages 0 to 2 are gone and number 3 is the oldest.
    EXPECT_EQ(s_log->held.front().message, u"m" + std::u16string(1, (char16_t)(0x4e00 + extra))) << "oldest dropped";
    ChatLogResumeWhispers();
    const auto lines = Take();
    ASSERT_EQ(lines.size(), CHAT_WHISPERS_HELD_MAX);
    // The last of 515 whispers came from P + 'A' + 514 % 26.
    EXPECT_EQ(lines.back().coded,
              Coded(CHAT_TEXT_WHISPER, u"PU", (u"m" + std::u16string(1, (char16_t)(0x4e00 + CHAT_WHISPERS_HELD_MAX +
                                                                                        extra - 1))).c_str()));

    // Every new name within three minutes is a new sender.
    for (uint32_t i = 0; i < CHAT_WHISPER_SENDERS_MAX + extra; ++i)
        Whisper(u"S" + U16(i), u"hi");
    // The "P" names shown before were remembered too; they and S0 to S2 have made room, which
    // leaves S3 in front.
    EXPECT_EQ(s_log->senders.size(), CHAT_WHISPER_SENDERS_MAX);
    // The index by name must lose an entry together with the list, or it would grow on and still
    // find forgotten senders.
    EXPECT_EQ(s_log->sendersByName.size(), CHAT_WHISPER_SENDERS_MAX);
    EXPECT_EQ(s_log->senders.front().name, u"S" + U16(extra));
    const uint32_t sounds = Sounds();
    Whisper(u"S" + U16(CHAT_WHISPER_SENDERS_MAX + extra - 1), u"again");
    EXPECT_EQ(Sounds(), sounds) << "a remembered sender";
    // The clock has not moved, so S0 would be silent if it were remembered; the sound shows that
    // the bound, not the time, dropped it.
    Whisper(u"S0", u"again");
    EXPECT_EQ(Sounds(), sounds + 1) << "forgotten early";
}
