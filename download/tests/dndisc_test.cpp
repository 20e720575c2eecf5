// Filling the archive from installation discs: fixture discs in the test's
// folder, swapped by the watcher when the install asks for the next one.
#include <filesystem>
#include <fstream>

#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/path.h"
#include "download/tests/dntest.h"

namespace {

// Holds the archive being filled and a disc folder beside it. InsertDisc changes what the drive
// shows, and AnswerWith makes the watcher play the user, recording the prompts and the bar's
// values for the test to check after the install returns.
class DnDisc : public DnTest {
protected:
    // The source folder is the disc's setup folder, which holds the disc archives; the description
    // CDROM.ini lies one level above it.
    void SetUp() override {
        DnTest::SetUp();
        UseTestClock();
        OpenArchive();
        m_setup = Folder() + "/disc/setup";
        std::filesystem::create_directories(m_setup);
        Os().sourceFolder = std::u16string(m_setup.begin(), m_setup.end());
    }

    // The disc in the drive: its description and its archive's files.
    void InsertDisc(uint32_t number, const std::string& description, const std::map<uint32_t, Bytes>& files) {
        // The stream is a temporary, so the description is written out and closed by the end of
        // this statement. It replaces the one before, which is what swaps the disc: archives of
        // other disc numbers stay in the folder.
        std::ofstream(Folder() + "/disc/CDROM.ini") << description;
        // Disc 1 is Tq.dat and disc 2 is Tq2.dat. An older file of that name is removed first, so
        // files of a refused disc do not linger in its successor.
        std::string name = m_setup + (number > 1 ? "/Tq" + std::to_string(number) : "/Tq") + ".dat";
        std::filesystem::remove(name);
        std::u16string wide(name.begin(), name.end());
        int error = 0;
        HArchive archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(archive) << error;
        for (const auto& [fileId, bytes] : files) {
            uint32_t opened = 0;
            ArchiveFileWrite(FileGetIoObject(archive), fileId, 0, bytes.data(), (uint32_t)bytes.size(), false,
                             &opened);
            ArchiveFileClose(FileGetIoObject(archive), fileId, 0, &opened);
        }
        HandleClose(archive);
        // The archive may still be closing after its handle is gone, and the install must find it
        // complete and free to open.
        WaitArchiveClosed(name);
    }

    // An empty argument leaves its line out, which lets a test describe a disc that says nothing
    // on that point. Bytes holds this disc's size and then the series' size; Disc holds its number
    // and then the last one.
    static std::string Description(const std::string& bytes, const std::string& disc, const std::string& chapter) {
        std::string text = "[CDROM]\r\n";
        if (!bytes.empty())
            text += "Bytes=" + bytes + "\r\n";
        if (!disc.empty())
            text += "Disc=" + disc + "\r\n";
        if (!chapter.empty())
            text += "Chapter=" + chapter + "\r\n";
        return text;
    }

    // Answers the prompts with the discs given in turn (OK each time), then
    // leaves: the install is abandoned.
    void AnswerWith(std::vector<std::function<void()>> discs) {
        m_discs = std::move(discs);
        Watch([this](uint32_t point, DnDialog* dialog) {
            if (point == DN_WATCH_DISC) {
                // Not each progress window needs to have the bar; without it no value is recorded.
                if (AlertControl* bar = dialog->FindControl(2))
                    m_percents.push_back(bar->Value());
                return;
            }
            if (point != DN_WATCH_DISC_ASK)
                return;
            for (uint32_t i = 0; i < dialog->ControlCount(); ++i) {
                std::string text = dialog->Control(i)->Text();
                // The prompt is noted before the answer is chosen, so one that the user gives up
                // on is counted too.
                if (text.rfind("Please insert disc", 0) == 0)
                    m_prompts.push_back(text);
            }
            if (m_next == m_discs.size()) {
                Watch(nullptr);  // the user gives up
                return;
            }
            // The disc is changed before OK is pressed, so the install finds the new one when it
            // looks again.
            m_discs[m_next++]();
            Press(dialog, 1);
        });
    }

    std::string m_setup;
    std::vector<std::function<void()>> m_discs;
    // Index of the next disc to insert. AnswerWith does not reset it, so a test that prompts in
    // several rounds must set it to 0 itself.
    size_t m_next = 0;
    std::vector<std::string> m_prompts;
    std::vector<uint32_t> m_percents;
};

TEST_F(DnDisc, TwoDiscsAndAWrongSecondDiscIsAskedForAgain) {
    InsertDisc(1, Description("1000,3000", "1,2", "3"), {{501, Bytes(700, 1)}, {502, Bytes(5000, 2)}});
    AnswerWith({
        // Another chapter's second disc: refused.
        [&] { InsertDisc(2, Description("2000,3000", "2,2", "4"), {{601, Bytes(10, 9)}}); },
        // The first disc again: refused.
        [&] { InsertDisc(1, Description("1000,3000", "1,2", "3"), {{501, Bytes(700, 1)}}); },
        [&] { InsertDisc(2, Description("2000,3000", "2,2", "3"), {{503, Bytes(100, 3)}, {504, Bytes(9000, 4)}}); },
    });
    // The three prompts are alike because a refused disc, be it of another chapter or of the wrong
    // number, leaves the install waiting for disc 2. The chapter is recorded once, at its value
    // from the accepted discs.
    InContext([] { EXPECT_EQ(DnArchiveInstallFromDiscs(), 1u); });
    EXPECT_EQ(m_prompts, std::vector<std::string>(3, "Please insert disc 2."));
    EXPECT_EQ(Os().chapters, std::vector<unsigned>{3});
    for (auto [fileId, fill, size] : {std::tuple<uint32_t, uint8_t, size_t>{501, 1, 700}, {502, 2, 5000},
                                      {503, 3, 100}, {504, 4, 9000}}) {
        Bytes stored;
        ASSERT_TRUE(Get(fileId, &stored)) << fileId;
        EXPECT_EQ(stored, Bytes(size, fill)) << fileId;
    }
    Bytes other;
    // File 601 was only on the refused disc, so finding it would mean that a disc was copied
    // before it was checked.
    EXPECT_FALSE(Get(601, &other));
    // The first disc is a third of the series.
    ASSERT_FALSE(m_percents.empty());
    // Disc 1 brings 1000 of 3000 bytes, which is 33 percent; disc 2 adds 2000 and reaches 100. The
    // bar may stand still but not run backwards across the change of discs.
    EXPECT_NE(std::find(m_percents.begin(), m_percents.end(), 33u), m_percents.end());
    EXPECT_EQ(m_percents.back(), 100u);
    for (size_t i = 1; i < m_percents.size(); ++i)
        EXPECT_LE(m_percents[i - 1], m_percents[i]);
}

TEST_F(DnDisc, AWrongDiscInTheDriveAtTheStartDoesNotChooseTheSeries) {
    // Another chapter's second disc is still in the drive.
    InsertDisc(2, Description("2000,3000", "2,2", "4"), {{601, Bytes(10, 9)}});
    AnswerWith({
        [&] { InsertDisc(1, Description("1000,3000", "1,2", "3"), {{501, Bytes(700, 1)}}); },
        [&] { InsertDisc(2, Description("2000,3000", "2,2", "3"), {{503, Bytes(100, 3)}}); },
    });
    InContext([] { EXPECT_EQ(DnArchiveInstallFromDiscs(), 1u); });
    // The install asks for disc 1 although a readable disc is in the drive. Chapter 3 then comes
    // from the disc inserted on request, and chapter 4 leaves no trace.
    EXPECT_EQ(m_prompts, (std::vector<std::string>{"Please insert disc 1.", "Please insert disc 2."}));
    EXPECT_EQ(Os().chapters, std::vector<unsigned>{3});
    Bytes stored;
    EXPECT_TRUE(Get(501, &stored));
    EXPECT_TRUE(Get(503, &stored));
    EXPECT_FALSE(Get(601, &stored));
}

// The sizes come from a text file on the disc, so they may be missing, not numeric or at odds with
// each other. 1000 of 3000 ends at 33, while 5000 of 1000 is held at 100. The largest 32-bit
// numbers, which times 100 would not fit in 32 bits, must give 100 too.
TEST_F(DnDisc, ThePercentageNeverTrustsTheSeriesSizeBlindly) {
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t last;  // percentage at the end of the one disc
    } cases[] = {
        {"a third of the series", "1000,3000", 33},
        {"no series size: the disc's own progress", "1000,0", 100},
        {"a series smaller than the disc", "5000,1000", 100},
        {"nothing said at all", "", 100},
        {"the largest numbers", "4294967295,4294967295", 100},
        {"not numbers", "lots,more", 100},
    };
    uint32_t fileId = 700;  // a file the archive has not got yet: the copy has work to show
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_percents.clear();
        InsertDisc(1, Description(c.bytes, "1,1", "2"), {{fileId++, Bytes(400, 5)}});
        // No disc is needed for an answer, since disc 1 of 1 is complete without a prompt; the
        // watcher is there to collect the percentages.
        AnswerWith({});
        InContext([] { EXPECT_EQ(DnArchiveInstallFromDiscs(), 1u); });
        ASSERT_FALSE(m_percents.empty());
        EXPECT_EQ(m_percents.back(), c.last);
    }
}

// With only "1" in the Disc line the series ends at that disc, so no prompt appears. A missing
// chapter is still recorded, as 0.
TEST_F(DnDisc, ASeriesWithoutALastDiscEndsWithTheFirst) {
    InsertDisc(1, Description("1,1", "1", ""), {{800, Bytes(50, 8)}});
    AnswerWith({});
    InContext([] { EXPECT_EQ(DnArchiveInstallFromDiscs(), 1u); });
    EXPECT_TRUE(m_prompts.empty());
    EXPECT_EQ(Os().chapters, std::vector<unsigned>{0});
}

// Having no source folder counts as success: the answer is 1, as after a complete install, and no
// window may come up.
TEST_F(DnDisc, NoSourceFolderSkipsTheInstall) {
    Os().sourceFolder.clear();
    Watch([](uint32_t, DnDialog*) { ADD_FAILURE() << "no window"; });
    InContext([] { EXPECT_EQ(DnArchiveInstallFromDiscs(), 1u); });
}

TEST_F(DnDisc, GivingUpOnAMissingDiscAbandonsTheInstall) {
    struct Case {
        const char* name;
        bool firstDisc;  // disc 1 is in the drive
    } cases[] = {{"no disc at all", false}, {"no second disc", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases run in one fixture, so what the first one recorded must go before the second.
        // Removing the description empties the drive.
        m_prompts.clear();
        m_next = 0;
        Os().chapters.clear();
        std::filesystem::remove(Folder() + "/disc/CDROM.ini");
        if (c.firstDisc)
            InsertDisc(1, Description("10,20", "1,2", "1"), {{900, Bytes(10, 1)}});
        AnswerWith({});
        InContext([] { EXPECT_EQ(DnArchiveInstallFromDiscs(), 0u); });
        // One unanswered prompt ends the install in either case. With disc 1 accepted there is
        // still no chapter on record, so that step waits for the last disc.
        EXPECT_EQ(m_prompts.size(), 1u);
        EXPECT_TRUE(Os().chapters.empty());
    }
}

// A quit from a terminal during the copy ends the install as closing its
// window would: a one-disc series that is not copied to its end is no
// installation.
TEST_F(DnDisc, AQuitDuringTheCopyAbandonsTheInstall) {
    // A one-disc series needs no prompt and would finish by itself, so an answer of 0 can only
    // come from the stop request. Its size of 5700 is the sum of the two files.
    InsertDisc(1, Description("5700,5700", "1,1", "3"), {{501, Bytes(700, 1)}, {502, Bytes(5000, 2)}});
    int copying = 0;
    // The counter lets only the first progress report ask for the stop, and shows afterwards that
    // the copy had begun.
    Watch([&](uint32_t point, DnDialog*) {
        if (point == DN_WATCH_DISC && !copying++)
            DownloadRequestStop();
    });
    InContext([] { EXPECT_EQ(DnArchiveInstallFromDiscs(), 0u); });
    // The stop request is not tied to this install, so it is cleared here before it can reach
    // another test.
    DnStopClear();
    EXPECT_GE(copying, 1);
    EXPECT_TRUE(Os().chapters.empty());
}

}  // namespace
