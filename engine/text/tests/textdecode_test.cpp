/*
 * Runs the text decoder against a real archive in a temporary file, from packed string records to
 * finished texts. A decode asks the cache for its strings; the cache has missing files downloaded,
 * opens them and stores their records, and the decoder then fills in parameters and calls the
 * result function. Downloads and ArchiveSpy stand at the two points where this can wait, so a test
 * decides when a file arrives and when its content is ready. If nothing has to wait, the result
 * comes before TextDecode returns; otherwise TextUpdate moves it on, and its argument is the only
 * clock, in milliseconds. The control flags and counters are static, so SetUp resets them for each
 * test.
 */
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/text/tests/texttest.h"
#include "tests/support/testlog.h"

namespace {

// ---------------------------------------------------------------------------
// The archive layer as the cache sees it: the real archive, with the reads
// of each file id counted and its "content in memory" answer in the test's
// hands (a content lock waits for the read either way).

struct ArchiveSpy {
    // The replacement functions are lambdas without captures, as plain function pointers need, so
    // their state has to be static.
    static inline FileArchiveApi s_api;
    static inline std::map<uint32_t, int> s_reads;
    static inline bool s_ready = true;

    static void Install() {
        s_reads.clear();
        s_ready = true;
        // Starts from a copy of the real table, so functions that are not replaced below go
        // straight to the archive.
        s_api = *ArchiveIoGetApi();
        s_api.fileOpen = [](CIoObject* archive, uint32_t fileId, uint8_t stream, uint32_t flags, uint32_t* opened) {
            // Counts opens for reading only; the write open in Downloads::Store leaves the
            // counters alone, so a count of 1 means a single read open by the cache.
            if (flags == FILE_OPEN_READ)
                ++s_reads[fileId];
            return ArchiveIoGetApi()->fileOpen(archive, fileId, stream, flags, opened);
        };
        s_api.fileIsReady = [](CIoObject*, uint32_t, uint8_t, uint32_t) { return s_ready; };
        FileSetArchiveApi(&s_api);
    }
};

// The download layer: files arrive in the archive at once, or when the test
// delivers them.
struct Downloads {
    static inline bool s_late = false;
    static inline std::vector<uint32_t> s_requested;
    static inline std::vector<uint32_t> s_queued;

    static void Store(uint32_t fileId) {
        const FixtureFile& fixture = FixtureById(fileId);
        // Stays -1 unless FileOpenId sets it, so the assertion's message can tell an error that
        // was reported from none.
        int error = -1;
        HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, fixture.bytes.data(), (uint32_t)fixture.bytes.size());
        HandleClose(file);
    }
    static void Request(uint32_t fileId) {
        // Noted whether or not the file is held back, so tests can check both the order of the
        // requests and that none is repeated.
        s_requested.push_back(fileId);
        if (s_late)
            s_queued.push_back(fileId);
        else
            Store(fileId);
    }
    static void Deliver() {
        for (uint32_t fileId : s_queued)
            Store(fileId);
        // Emptied so that a later Deliver stores only files asked for since; s_requested keeps the
        // full history.
        s_queued.clear();
    }
};

using Texts = std::vector<std::u16string>;

void OnText(void* param, const char16_t* text) {
    // Copies the text, so the list stays valid whatever becomes of the decoder's buffer after the
    // call.
    static_cast<Texts*>(param)->push_back(text);
}

std::vector<std::string> Utf8s(const Texts& texts) {
    std::vector<std::string> out;
    for (const std::u16string& text : texts)
        out.push_back(Utf8(text));
    return out;
}

class TextDecodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the archive is opened, so that opening, use and closing of files run
        // through one table.
        ArchiveSpy::Install();
        Downloads::s_late = false;
        Downloads::s_requested.clear();
        Downloads::s_queued.clear();
        // Test processes run side by side: each archive has a name of its own.
        std::random_device random;
        m_path = ::testing::TempDir() + "tq_text_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                 "_" + std::to_string(random()) + ".dat";
        std::remove(m_path.c_str());
        std::u16string wide(m_path.begin(), m_path.end());
        int error = -1;
        m_archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        // FileOpenId takes no archive argument, so Downloads::Store depends on this default being
        // set.
        ArchiveSetDefault(m_archive);

        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        // 16 is the number of strings per file: string 33 is looked up in file 33 / 16 = 2 of its
        // language, at place 33 % 16 = 1.
        TextSetDownloadFunc(Downloads::Request, 16);
        std::map<LanguageId, std::vector<std::u16string>> names;
        for (const FixtureFile& file : Fixtures()) {
            char16_t name[3];
            FileIdToName(file.id, name);
            // A file's place in its language's list decides its ids, so the fixtures must come in
            // id order without gaps: the third file of a language has to start at string 32.
            EXPECT_EQ(file.first, names[file.language].size() * 16);
            names[file.language].push_back(name);
        }
        // The pointers are taken only once the lists are complete, because a growing vector moves
        // its strings and would leave earlier pointers dangling.
        for (auto& [language, list] : names) {
            std::vector<const char16_t*> pointers;
            for (const std::u16string& name : list)
                pointers.push_back(name.c_str());
            TextSetLanguageFiles(language, (uint32_t)pointers.size(), pointers.data());
        }
    }
    void TearDown() override {
        // The context goes first, since its cache may still hold files of this archive open. The
        // archive is then closed while the spy's table is still in place, and only after that is
        // the real table put back.
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
        std::remove(m_path.c_str());
    }

    static TextCache& Cache() { return TextContextGet()->cache; }
    static uint32_t CachedCount() {
        uint32_t n = 0;
        // Counts only entries that hold a record. An entry may be in the table without data, so
        // the table's length would not do.
        for (TextCacheString* s = Cache().m_table.Head(); s; s = Cache().m_table.Next(s))
            n += s->m_data != nullptr;
        return n;
    }
    // The text of a coded string whose files arrive at once.
    static std::string Decoded(const char16_t* coded) {
        // The list is local, so the result has to come before TextDecode returns; a later call
        // would write into a dead vector. Use this only when the strings are cached or their files
        // can be read at once, not while a download is held back.
        Texts texts;
        TextDecode(coded, OnText, &texts);
        EXPECT_EQ(texts.size(), 1u);
        return texts.empty() ? "<none>" : Utf8(texts[0]);
    }

    std::string m_path;
    HArchive m_archive = nullptr;
    PropContext* m_property = nullptr;
};

TEST_F(TextDecodeTest, RecordsReadBackAsTheWriterPackedThem) {
    uint32_t checked = 0;
    for (const FixtureFile& file : Fixtures()) {
        std::vector<const uint8_t*> records;
        uint32_t valid = TextStringFileWalk(file.bytes.data(), (uint32_t)file.bytes.size(),
                                            (uint32_t)file.records.size(),
                                            [&](uint32_t n, const uint8_t* record) {
                                                // Records must be handed over in order from 0
                                                // without a gap, as their place in the file is what
                                                // gives them their id.
                                                EXPECT_EQ(n, records.size());
                                                records.push_back(record);
                                            });
        uint32_t firstBad = 0;
        // The walk finds a record by the sizes of those before it, so it ends at the first bad
        // one. With records good, bad, good it must report 1, not 2.
        while (firstBad < file.records.size() && file.records[firstBad].ok)
            ++firstBad;
        EXPECT_EQ(valid, firstBad) << file.id;
        for (uint32_t n = 0; n < valid; ++n) {
            const FixtureRecord& expected = file.records[n];
            EXPECT_EQ(Utf8(TextDecodeRecord(records[n], expected.key)), Utf8(expected.text)) << expected.index;
            ++checked;
        }
    }
    EXPECT_GT(checked, 200u);
    // The packing example: 5 bits, codes 1, 2, 3, then 0.
    const uint8_t example[] = {8, 0, 0, 0, 5, 0, 0x41, 0x0c};
    EXPECT_EQ(Utf8(TextDecodeRecord(example, 0)), "012");
    // At 16 bits the characters are stored as they are. The size of 12 is the 6 header bytes plus
    // three characters of 2 bytes, with no terminator stored.
    const uint8_t three[] = {12, 0, 0, 0, 16, 0, 'a', 0, 'b', 0, 'c', 0};
    EXPECT_EQ(Utf8(TextDecodeRecord(three, 0)), "abc");
}

TEST_F(TextDecodeTest, CachedStringsArriveBeforeDecodeReturns) {
    EXPECT_EQ(Decoded(TextMakeCodedV(1, 1, 1500, 0)), "You have 1,500 gold.");
    EXPECT_EQ(Downloads::s_requested, std::vector<uint32_t>{5001});
    // One open is enough although the file was missing at first: it is stored during the download
    // request, before the cache opens it.
    EXPECT_EQ(ArchiveSpy::s_reads[5001], 1);
    // String 5 lies in the same file as string 1, and reading a file stores its other strings too,
    // so neither count moves.
    EXPECT_EQ(Decoded(TextMakeCoded(5)), "apple");
    EXPECT_EQ(ArchiveSpy::s_reads[5001], 1);
    EXPECT_EQ(Downloads::s_requested.size(), 1u);
}

TEST_F(TextDecodeTest, CodedStringsDecodeToTheirWords) {
    const char16_t* dawn = TextMakeCodedV(17, 7, u"Dawn", 0);
    // Keyed strings are held in local variables because the cases keep only pointers, and a
    // temporary would be gone before the loop runs. The plain ones lie in text buffers, which last
    // because nothing here calls TextBuffersRelease.
    Words secret = Terminated(KeyedCoded(32, 1234605616436508552ull));
    // The parameter goes after the key: tag 1 (0x0101) with the number 7 (0x0107), shown as "7
    // coins".
    Words coins = Terminated(KeyedCoded(33, 153) + Words{0x0101, 0x0107});
    Words small = Terminated(KeyedCoded(34, 5));
    struct Case {
        const char16_t* coded;
        std::u16string text;
    } cases[] = {
        {TextMakeCoded(0), u""},
        {TextMakeCodedV(2, 10, TextMakeCoded(5), 0), u"an apple"},
        {TextMakeCodedV(6, 1, 2, 10, TextMakeCoded(4), 0), u"2 swords"},
        {TextMakeCodedV(6, 1, 1, 10, TextMakeCoded(4), 0), u"1 sword"},
        {TextMakeCodedV(7, 10, TextMakeCoded(5), 0), u"the apple"},
        {TextMakeCodedV(6, 1, 3, 10, TextMakeCoded(8), 0), u"3 mice"},
        {TextMakeCoded(9), u"100% sure"},
        {TextMakeCoded(11), u" x"},
        {TextMakeCoded(12), u"50"},
        {TextMakeCoded(13), u"line one\nline two"},
        {TextMakeCodedV(10, 7, u"Aria", 8, u"B[r]\\", 12, TextMakeCoded(16), 0), u"Aria, B[r]\\ and 012"},
        {TextMakeCodedV(14, 10, TextMakeCodedV(14, 10, TextMakeCodedV(14, 7, u"deep", 0), 0), 0), u"deep"},
        {TextAppendCoded(TextMakeCoded(5), 12), u"apple50"},
        {dawn, u"Sword of Dawn"},
        {TextMakeCodedV(18, 1, 5, 0), u"Épée à 5"},
        {TextMakeCodedV(19, 1, 1234, 0), u"wide 1,234"},
        {TextMakeCodedV(20, 1, 1, 0), u"1 XYZ"},
        {TextMakeCoded(21), u"000"},
        {TextMakeCoded(22), u"!\""},
        {secret.data(), u"the secret"},
        {coins.data(), u"7 coins"},
        {small.data(), u"small key"},
        {TextMakeCodedV(3, 10, dawn, 11, secret.data(), 1, 12, 0), u"Sword of Dawn hits the secret for 12 damage."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decoded(c.coded), Utf8(c.text)) << Hex(W(c.coded));
}

TEST_F(TextDecodeTest, NestedStringsFinishOnceWhenFilesArriveLate) {
    Downloads::s_late = true;
    Words secret = KeyedCoded(32, 1234605616436508552ull);
    // Strings 17 and 32 lie in the second and third file and the outer string 3 in the first, so
    // the order of the requests shows which strings the decoder asks for first.
    Words coded = Terminated(W(TextMakeCodedV(3, 10, TextMakeCodedV(17, 7, u"Dawn", 0), 11,
                                              Terminated(secret).data(), 1, 12, 0)));
    Texts texts;
    TextDecode(coded.data(), OnText, &texts);
    EXPECT_TRUE(texts.empty());
    // The inner strings first; the outer one's file only once they are in.
    EXPECT_EQ(Downloads::s_requested, (std::vector<uint32_t>{5002, 5003}));
    Downloads::Deliver();
    TextUpdate(10);
    EXPECT_TRUE(texts.empty());
    TextUpdate(10);
    EXPECT_EQ(Downloads::s_requested, (std::vector<uint32_t>{5002, 5003, 5001}));
    EXPECT_TRUE(texts.empty());
    Downloads::Deliver();
    for (int n = 0; n < 10; ++n)
        TextUpdate(10);
    // Ten more updates were run, so a result function called a second time would show up here as
    // an extra text.
    EXPECT_EQ(Utf8s(texts), std::vector<std::string>{"Sword of Dawn hits the secret for 12 damage."});
    EXPECT_TRUE(TextContextGet()->decoder.m_active.IsEmpty());
}

TEST_F(TextDecodeTest, PendingFilesArePolledInGrowingSteps) {
    Downloads::s_late = true;
    Texts texts;
    TextDecode(TextMakeCoded(5), OnText, &texts);
    // Polled at once, and the download asked for once.
    EXPECT_EQ(ArchiveSpy::s_reads[5001], 1);
    std::vector<uint32_t> polls;
    // Small steps of 10 show on which update a poll falls: the first one at or past a multiple of
    // 32 up to 256, and of 128 from there. So 32 is seen at 40, 64 at 70, 256 at 260 and 384 at
    // 390.
    for (uint32_t total = 10; total <= 760; total += 10) {
        int before = ArchiveSpy::s_reads[5001];
        TextUpdate(10);
        if (ArchiveSpy::s_reads[5001] != before)
            polls.push_back(total);
        // Just after the poll at 640, so the file is there but goes unnoticed until the next one,
        // due at 768.
        if (total == 700)
            Downloads::Deliver();
    }
    EXPECT_EQ(polls, (std::vector<uint32_t>{10, 40, 70, 100, 130, 160, 200, 230, 260, 390, 520, 640}));
    EXPECT_EQ(Downloads::s_requested, std::vector<uint32_t>{5001});
    EXPECT_TRUE(texts.empty());
    TextUpdate(10);  // 770 crosses 768
    EXPECT_EQ(Utf8s(texts), std::vector<std::string>{"apple"});
}

TEST_F(TextDecodeTest, FilesNotYetReadStayOpenUntilReady) {
    ArchiveSpy::s_ready = false;
    Texts texts;
    TextDecode(TextMakeCoded(5), OnText, &texts);
    // 800 milliseconds pass, enough for many polls, yet the open count must stay at 1: the cache
    // keeps the handle and asks only whether the content is ready.
    for (int n = 0; n < 20; ++n)
        TextUpdate(40);
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(ArchiveSpy::s_reads[5001], 1);
    ArchiveSpy::s_ready = true;
    // As long as the widest gap between polls, so one is sure to fall within this update.
    TextUpdate(128);
    EXPECT_EQ(Utf8s(texts), std::vector<std::string>{"apple"});
    EXPECT_EQ(ArchiveSpy::s_reads[5001], 1);
}

TEST_F(TextDecodeTest, IdleStringsAreDroppedAfterSixtySeconds) {
    TextUpdate(1000);
    EXPECT_EQ(Decoded(TextMakeCoded(5)), "apple");
    // The file's strings but its two empty ones, which nobody asked for.
    EXPECT_EQ(CachedCount(), 14u);
    // Exactly 60000 milliseconds after the last use the strings are still kept; the limit has to
    // be passed, which the next update does by one.
    TextUpdate(60000);
    // Find does not count as a use, otherwise this check would keep the string alive through the
    // next update.
    EXPECT_TRUE(Cache().Find(LANGUAGE_ENGLISH, 5));
    TextUpdate(1);
    EXPECT_FALSE(Cache().Find(LANGUAGE_ENGLISH, 5));
    EXPECT_EQ(CachedCount(), 0u);
    // Asked for again, the file is read again but not downloaded again.
    EXPECT_EQ(Decoded(TextMakeCoded(5)), "apple");
    // The dropped strings are still in the archive, so only the read is repeated.
    EXPECT_EQ(ArchiveSpy::s_reads[5001], 2);
    EXPECT_EQ(Downloads::s_requested.size(), 1u);
}

TEST_F(TextDecodeTest, SweepStopsAtAStringInUse) {
    Downloads::s_late = true;
    Texts waiting;
    // Asked for first, so it is the least recently used when the sweep begins. It is still waiting
    // for its file, so the sweep stops there and never reaches the older strings behind it.
    TextDecode(TextMakeCoded(16), OnText, &waiting);
    // Decoded needs its file at once; the request for string 16 stays in the queue until Deliver.
    Downloads::s_late = false;
    EXPECT_EQ(Decoded(TextMakeCoded(5)), "apple");
    TextUpdate(60001);
    EXPECT_EQ(CachedCount(), 14u);
    Downloads::Deliver();
    TextUpdate(1000);
    EXPECT_EQ(Utf8s(waiting), std::vector<std::string>{"012"});
    // Now the least recent strings go, but not those of the later file.
    TextUpdate(0);
    EXPECT_FALSE(Cache().Find(LANGUAGE_ENGLISH, 5));
    EXPECT_TRUE(Cache().Find(LANGUAGE_ENGLISH, 16));
}

TEST_F(TextDecodeTest, SweepDropsAtMost128StringsAnUpdate) {
    TextSetLanguage(LANGUAGE_POLISH);
    // One string from each file is enough to store all 16 of it: 10 files give 160 strings.
    for (uint32_t file = 0; file < 10; ++file)
        EXPECT_EQ(Decoded(TextMakeCoded(file * 16 + 3)), "w" + std::to_string(file * 16 + 3));
    EXPECT_EQ(CachedCount(), 160u);
    TextUpdate(60001);
    // 160 - 128 = 32 are left, and the next update takes them although no time passes, as they are
    // already too old.
    EXPECT_EQ(CachedCount(), 32u);
    TextUpdate(0);
    EXPECT_EQ(CachedCount(), 0u);
}

TEST_F(TextDecodeTest, CancelledRequestsAreNotCalled) {
    Downloads::s_late = true;
    Texts a, b;
    TextDecode(TextMakeCoded(5), OnText, &a);
    // Waits on a nested string, so the cancel has to end the inner request together with the outer
    // one.
    TextDecode(TextMakeCodedV(2, 10, TextMakeCoded(5), 0), OnText, &a);
    TextDecode(TextMakeCoded(4), OnText, &b);
    Texts unrelated;
    // Requests are matched by function and parameter together; the same function with another list
    // cancels nothing.
    TextDecodeCancel(OnText, &unrelated);
    TextDecodeCancel(OnText, &a);
    Downloads::Deliver();
    for (int n = 0; n < 5; ++n)
        TextUpdate(40);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(Utf8s(b), std::vector<std::string>{"sword"});
    TextDecoder& decoder = TextContextGet()->decoder;
    EXPECT_TRUE(decoder.m_active.IsEmpty());
    // Also shows that the nested request of the cancelled decode is gone, not just the two outer
    // ones.
    EXPECT_TRUE(decoder.m_table.IsEmpty());
    // The requests are kept for reuse.
    TextDecodeRequest* reused = decoder.m_reusable.Head();
    EXPECT_EQ(Decoded(TextMakeCoded(5)), "apple");
    // A request is taken from the head of the list and put back at its tail, so finding the old
    // head there proves that it was used again.
    EXPECT_EQ(decoder.m_reusable.Tail(), reused);
}

// A result function that cancels its own pair and starts another decode.
struct Reentry {
    Texts texts;
    int starts = 0;
};

void OnTextReenter(void* param, const char16_t* text) {
    auto* reentry = static_cast<Reentry*>(param);
    reentry->texts.push_back(text);
    TextDecodeCancel(OnTextReenter, param);
    // The count goes up before the nested call, which matters because "sword" is cached and its
    // result arrives inside TextDecode. Calls 1 and 2 start another decode and call 3 does not,
    // which makes three texts.
    if (reentry->starts++ < 2)
        TextDecode(TextMakeCoded(4), OnTextReenter, param);
}

TEST_F(TextDecodeTest, ResultFunctionsMayDecodeAndCancel) {
    Reentry reentry;
    TextDecode(TextMakeCoded(5), OnTextReenter, &reentry);
    EXPECT_EQ(Utf8s(reentry.texts), (std::vector<std::string>{"apple", "sword", "sword"}));
    EXPECT_TRUE(TextContextGet()->decoder.m_active.IsEmpty());
}

TEST_F(TextDecodeTest, DamagedFilesGiveEmptyTexts) {
    // Held back so that the requests for one file wait together and are all answered by the same
    // read.
    Downloads::s_late = true;
    // A case gives a string before the bad record, the bad one and one after it; after equals bad
    // where there is none to test. Strings behind a bad record come out empty too, even if well
    // formed, because the walk cannot reach them.
    struct Case {
        uint32_t before, bad, after;
        std::string beforeText;
    } cases[] = {
        {48, 49, 49, std::string(494, 'x')},  // a record larger than the file
        {64, 65, 66, "before"},               // 0 bits per character
        {80, 81, 82, "before"},               // 17 bits per character
        {96, 97, 98, "before"},               // a record shorter than its header
        {112, 113, 113, "before"},            // the file ends inside a header
    };
    for (const Case& c : cases) {
        LogCapture log;
        Texts before, bad, after;
        TextDecode(TextMakeCoded(c.before), OnText, &before);
        TextDecode(TextMakeCoded(c.bad), OnText, &bad);
        if (c.after != c.bad)
            TextDecode(TextMakeCoded(c.after), OnText, &after);
        Downloads::Deliver();
        TextUpdate(10);
        EXPECT_EQ(Utf8s(before), std::vector<std::string>{c.beforeText}) << c.bad;
        EXPECT_EQ(Utf8s(bad), std::vector<std::string>{""}) << c.bad;
        if (c.after != c.bad) {
            EXPECT_EQ(Utf8s(after), std::vector<std::string>{""}) << c.bad;
        }
        // Counted before the file is read again below. A single line names the first bad string,
        // even where two strings came out empty.
        EXPECT_EQ(LogCapture::Count("2:Invalid text string file data at language 0 string " + std::to_string(c.bad)),
                  1);
        // Stored strings stay; the file is read again for the others.
        EXPECT_EQ(Decoded(TextMakeCoded(c.before)), c.beforeText);
        // This result needs a new read and may wait for an update, so it goes to a list that lives
        // that long instead of through Decoded.
        Texts again;
        TextDecode(TextMakeCoded(c.bad), OnText, &again);
        TextUpdate(10);
        EXPECT_EQ(Utf8s(again), std::vector<std::string>{""});
    }
    EXPECT_TRUE(TextContextGet()->decoder.m_active.IsEmpty());
}

// A blank where a text was asked for names its string in the log, once
// however often it is asked for: an empty record, or one its file did not
// hold; strings with a text are not named.
TEST_F(TextDecodeTest, StringsWithoutTextAreLoggedOnce) {
    Downloads::s_late = true;
    LogCapture log;
    Texts empty, damaged, fine;
    // Nine requests wait at once, so strings 0 and 49 are each found empty for three of them, and
    // the log must still name them once.
    for (int n = 0; n < 3; ++n) {
        TextDecode(TextMakeCoded(0), OnText, &empty);
        TextDecode(TextMakeCoded(49), OnText, &damaged);
        TextDecode(TextMakeCodedV(2, 10, TextMakeCoded(5), 0), OnText, &fine);
    }
    Downloads::Deliver();
    TextUpdate(10);
    EXPECT_EQ(Utf8s(empty), std::vector<std::string>(3, ""));
    EXPECT_EQ(Utf8s(damaged), std::vector<std::string>(3, ""));
    EXPECT_EQ(Utf8s(fine), std::vector<std::string>(3, "an apple"));
    // Asked for again inside another string.
    Decoded(TextMakeCodedV(2, 10, TextMakeCoded(0), 0));
    EXPECT_EQ(LogCapture::Count("1:Text: string 0 of language 0 has no text"), 1);
    EXPECT_EQ(LogCapture::Count("1:Text: string 49 of language 0 has no text"), 1);
    for (uint32_t id : {2u, 5u})
        EXPECT_FALSE(LogCapture::Has("1:Text: string " + std::to_string(id) + " of language 0 has no text")) << id;
}

// Ids come from servers too: a flood of distinct strings without a text
// fills the once-set only to its bound, and later ones go unlogged.
TEST_F(TextDecodeTest, StringsWithoutTextLoggedUpToABound) {
    LogCapture log;
    TArray<uint32_t>& logged = TextContextGet()->missingLogged;
    // Fills the list to its bound with made-up entries, which must not match string 0, or its
    // silence below would prove nothing about the bound.
    for (uint32_t n = 0; logged.Count() < TEXT_MISSING_LOGGED_MAX; ++n)
        logged.Add(0xFF000000u | n);
    EXPECT_EQ(Decoded(TextMakeCoded(0)), "");
    EXPECT_EQ(logged.Count(), TEXT_MISSING_LOGGED_MAX);
    EXPECT_FALSE(LogCapture::Has("1:Text: string 0 of language 0 has no text"));
    // With room in the list the same string is logged, so it was the bound that kept it silent
    // before.
    logged.Clear();
    EXPECT_EQ(Decoded(TextMakeCoded(0)), "");
    EXPECT_EQ(LogCapture::Count("1:Text: string 0 of language 0 has no text"), 1);
}

TEST_F(TextDecodeTest, ControlCharactersGiveEmptyTexts) {
    LogCapture log;
    EXPECT_EQ(Decoded(TextMakeCoded(128)), "");
    EXPECT_TRUE(LogCapture::Has("2:Invalid string:"));
    EXPECT_TRUE(LogCapture::Has("2:0054 0061 0062 0009 0068 0065 0072 0065 "));
    // Below the first text character a template would break the string.
    EXPECT_EQ(Decoded(TextMakeCodedV(2, 10, TextMakeCoded(129), 0)), "");
    EXPECT_TRUE(LogCapture::Has("2:0061 0003 0062 "));
    EXPECT_EQ(Decoded(TextMakeCodedV(130, 7, u"p", 0)), "");
    EXPECT_EQ(Decoded(TextMakeCoded(131)), "");
    EXPECT_TRUE(LogCapture::Has("2:0078 001f 0079 "));
    EXPECT_EQ(Decoded(TextMakeCoded(132)), "fine");
    // One line each for strings 128 to 131. String 132 is in the same file and decodes normally,
    // so a bad text does not affect its neighbours.
    EXPECT_EQ(LogCapture::Count("2:Invalid string:"), 4);
}

// A wrong key cannot be told from the right one: what it deciphers is shown
// unless it holds characters that may not be (logged, and an empty text).
// A missing key, or one for a string that is not enciphered, is known by the
// table of secured ids.
TEST_F(TextDecodeTest, WrongKeysNeverShowControlCharacters) {
    static const uint32_t s_security[5] = {0, 7, 0, 0, 0};  // ids 32, 33 and 34
    // 144 ids at 32 to a word need five words of bits. The table must be set, since it is how a
    // missing or needless key is noticed.
    TextSetStringCount(144, s_security);
    // 154 and 0x1122334455667789 are each one above a right key, for strings 33 and 32: even a
    // near miss must not give the text.
    const uint64_t keys[] = {1, 2, 154, 0x1122334455667789ull, 0xffffffffffffffffull, 77777};
    for (uint64_t key : keys) {
        for (uint32_t id : {32u, 33u, 34u}) {
            LogCapture log;
            Words coded = Terminated(KeyedCoded(id, key));
            std::string text = Decoded(coded.data());
            EXPECT_NE(text, "the secret");
            // Taken as unsigned, because bytes of UTF-8 sequences are above 127 and would compare
            // as negative where char is signed.
            for (unsigned char c : text)
                EXPECT_TRUE(c >= 32 || c == '\n') << key << " " << id;
            // Deciphers the cached record again with the same key to learn what the decoder saw.
            // The cache holds the record still enciphered, so one key tried on it does not spoil
            // the next.
            std::u16string deciphered = TextDecodeRecord(Cache().Find(LANGUAGE_ENGLISH, id)->m_data, key);
            bool belowTen = false;
            for (char16_t c : deciphered)
                belowTen |= c < STRING_CHAR_FIRST;
            // Works in one direction only: a text without such characters may still be refused, as
            // 0x001f is in string 131.
            if (belowTen) {
                EXPECT_EQ(text, "") << key << " " << id;
                EXPECT_TRUE(LogCapture::Has("2:Invalid string:")) << key << " " << id;
            }
        }
    }
    LogCapture log;
    // As a server would send it: building it here would write id 0.
    const char16_t bare[] = {0x0103, 0x010a, 0x0120, 0x0001, 0x0000};
    EXPECT_EQ(Decoded(bare), "");
    EXPECT_TRUE(LogCapture::Has("2:Text: string 32 of language 0 needs a key"));
    Words keyed = Terminated(KeyedCoded(5, 99));
    EXPECT_EQ(Decoded(keyed.data()), "");
    EXPECT_TRUE(LogCapture::Has("2:Text: string 5 of language 0 takes no key"));
    Words secret = Terminated(KeyedCoded(32, 1234605616436508552ull));
    // After the failed attempts the right key still works on the same cached record.
    EXPECT_EQ(Decoded(secret.data()), "the secret");
}

TEST_F(TextDecodeTest, LanguageAndStringsOfOtherLanguages) {
    TextSetLanguage(LANGUAGE_KOREAN);
    EXPECT_EQ(TextGetLanguage(), (LanguageId)LANGUAGE_KOREAN);
    // The ending depends on the word filled in: 사과 ends in a vowel and takes 를, while 책 in the
    // next line ends in a consonant and takes 을. After a number it follows how the digit is read,
    // so 3 takes 이.
    EXPECT_EQ(Decoded(TextMakeCodedV(1, 10, TextMakeCoded(2), 0)), Utf8(u"사과를 얻었습니다."));
    EXPECT_EQ(Decoded(TextMakeCodedV(1, 10, TextMakeCoded(3), 0)), Utf8(u"책을 얻었습니다."));
    EXPECT_EQ(Decoded(TextMakeCodedV(4, 1, 3, 0)), Utf8(u"3이 있습니다."));
    EXPECT_EQ(Decoded(TextMakeCodedV(5, 10, TextMakeCoded(2), 0)), Utf8(u"사과와 검"));
    // A request keeps the language it started with.
    TextSetLanguage(LANGUAGE_POLISH);
    Downloads::s_late = true;
    Texts texts;
    TextDecode(TextMakeCoded(40), OnText, &texts);
    // Changed while the file is still missing: English has a different string 40, so "w40" can
    // only come from the language noted at the start.
    TextSetLanguage(LANGUAGE_ENGLISH);
    Downloads::Deliver();
    TextUpdate(40);
    EXPECT_EQ(Utf8s(texts), std::vector<std::string>{"w40"});
}

TEST_F(TextDecodeTest, RequestsKeepTheGenderTheyStartedWith) {
    EXPECT_EQ(Decoded(TextMakeCoded(133)), "actor");
    TextSetGender(1);
    EXPECT_EQ(Decoded(TextMakeCoded(133)), "actress");
    TextUpdate(60001);  // dropped: the file is read again below
    // The file is already in the archive, so holding back downloads would not delay anything; the
    // content is kept unready instead.
    ArchiveSpy::s_ready = false;
    Texts texts;
    TextDecode(TextMakeCoded(133), OnText, &texts);
    EXPECT_TRUE(texts.empty());
    // Changed between the request and its result, so "actor" would mean the gender was read at the
    // end.
    TextSetGender(0);
    ArchiveSpy::s_ready = true;
    TextUpdate(40);
    EXPECT_EQ(Utf8s(texts), std::vector<std::string>{"actress"});
}

TEST_F(TextDecodeTest, IdsNoFileHoldsGiveEmptyTexts) {
    LogCapture log;
    EXPECT_EQ(Decoded(TextMakeCoded(5000)), "");
    EXPECT_TRUE(LogCapture::Has("2:Text: no string file holds string 5000 of language 0"));
    // The largest id, nested in an existing string, empties the whole text instead of leaving a
    // gap in it.
    EXPECT_EQ(Decoded(TextMakeCodedV(2, 10, TextMakeCoded(0xffffffff), 0)), "");
    TextSetLanguage(LANGUAGE_CHINESE_TRADITIONAL);
    EXPECT_EQ(Decoded(TextMakeCoded(1)), "");
    EXPECT_TRUE(LogCapture::Has("2:Text: no string file holds string 1 of language 6"));
    // An id out of range is turned down before any file is looked for, so nothing is downloaded.
    EXPECT_TRUE(Downloads::s_requested.empty());
    // The cache itself treats such an id as a program fault, so callers must check first. With no
    // files for this language the bound is 16 * 0, and even index 0 is outside it.
    EXPECT_DEATH(Cache().RequestString(LANGUAGE_CHINESE_TRADITIONAL, 0, nullptr),
                 "index < m_stringsPerFile \\* m_fileArray\\[language\\].Count\\(\\)");
}

TEST_F(TextDecodeTest, ProgramFaultsAreFatal) {
    // TextDecode dies on malformed words, so a string from outside has to pass TextValidateCoded
    // first.
    const char16_t bad[] = {0x0100, 0x0005, 0x0000};
    EXPECT_DEATH(TextDecode(bad, OnText, nullptr), "Assertion: IsParam");
    // A literal may open a string inside the decoder, but TextDecode wants an id in front.
    EXPECT_DEATH(TextDecode(u"\x0003x\x0001", OnText, nullptr), "WORD_VALUE_BASE");
    EXPECT_DEATH(TextDecode(TextMakeCoded(1), nullptr, nullptr), "Assertion: resultFunc");
}

TEST_F(TextDecodeTest, RequestsStillWaitingEndWithTheContext) {
    Downloads::s_late = true;
    Texts texts;
    TextDecode(TextMakeCoded(5), OnText, &texts);
    // Started before the context is destroyed, because the line about the waiting request is
    // written during that.
    LogCapture log;
    PropContextSet(nullptr);
    PropContextDestroy(m_property);
    // TearDown destroys m_property, so it must point to a live context again.
    m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_property);
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(LogCapture::Has("1:Text: 1 decode requests still waiting"));
}

}  // namespace
