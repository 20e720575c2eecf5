// The archive beside the program: start-up's checks, the retries of the
// open with the error window, the repair window's progress, and the
// references.
#include <filesystem>
#include <fstream>

#include "base/rtl/exe/exefile.h"
#include "base/rtl/path.h"
#include "download/tests/dntest.h"

namespace {

// The texts of a dialog's controls.
std::vector<std::string> Texts(DnDialog* dialog) {
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < dialog->ControlCount(); ++i) {
        const char* text = dialog->Control(i)->Text();
        if (*text)
            texts.push_back(text);
    }
    return texts;
}

bool HasText(DnDialog* dialog, const std::string& part) {
    for (const std::string& text : Texts(dialog)) {
        if (text.find(part) != std::string::npos)
            return true;
    }
    return false;
}

class DnArchive : public DnTest {
protected:
    void SetUp() override {
        DnTest::SetUp();
        UseTestClock();
        // The error window: its text is kept and its OK pressed.
        Watch([this](uint32_t point, DnDialog* dialog) {
            if (point != DN_WATCH_ERROR)
                return;
            m_errors.push_back(Texts(dialog));
            Press(dialog, 1);
        });
    }
    std::string ArchiveFile() const { return Folder() + "/Tq.dat"; }
    void WaitClosed() { WaitArchiveClosed(ArchiveFile()); }
    std::vector<std::vector<std::string>> m_errors;
};

TEST_F(DnArchive, OpeningRetriesEveryHalfSecondAndThenShowsTheError) {
    struct Case {
        const char* name;
        unsigned admin;
        int freedAtSleep;  // the blocking folder goes at this sleep; -1 never; 0 none there
        uint32_t result;
        size_t sleeps;
        int adminCalls;
        size_t errors;
    } cases[] = {
        {"opens at once", 1, 0, 1, 0, 0, 0},
        {"opens at the third attempt", 1, 2, 1, 2, 1, 0},
        {"never opens", 1, -1, 0, 9, 1, 1},
        {"no rights to ask for", 0, -1, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sleeps().clear();
        m_errors.clear();
        Os() = DnOsDouble();
        Os().admin = c.admin;
        std::filesystem::remove_all(ArchiveFile());
        if (c.freedAtSleep)
            std::filesystem::create_directories(ArchiveFile());  // in the archive's way
        OnSleep([&](uint32_t) {
            if ((int)Sleeps().size() + 1 == c.freedAtSleep)
                std::filesystem::remove_all(ArchiveFile());
        });
        EXPECT_EQ(DownloadArchiveOpen(1), c.result);
        EXPECT_EQ(Sleeps(), std::vector<uint32_t>(c.sleeps, 500));
        EXPECT_EQ(Os().adminCalls, c.adminCalls);
        ASSERT_EQ(m_errors.size(), c.errors);
        if (c.errors) {
            bool named = false;
            for (const std::string& text : m_errors[0])
                named = named || (text.find("Unable To Open Archive File") == 0 &&
                                  text.find(Folder() + "/Tq.dat") != std::string::npos);
            EXPECT_TRUE(named) << "the error names the archive";
        }
        if (c.result) {
            EXPECT_NE(DownloadArchiveGet(), nullptr);
            ASSERT_EQ(Os().allowed.size(), 1u);
            EXPECT_NE(std::string(Os().allowed[0].begin(), Os().allowed[0].end()).find("Tq.dat"),
                      std::string::npos);
        }
        if (c.result) {
            DownloadArchiveRelease();
            WaitClosed();
            continue;
        }
        // A failed open holds nothing: the next one that opens is closed by
        // its own release.
        std::filesystem::remove_all(ArchiveFile());
        Os() = DnOsDouble();
        ASSERT_EQ(DownloadArchiveOpen(1), 1u);
        DownloadArchiveRelease();
        WaitClosed();
    }
}

TEST_F(DnArchive, StartupEndsForTheSelfPatchAndAnotherCopy) {
    struct Case {
        const char* name;
        unsigned patch;
        unsigned lock;
        bool timedOut;
        uint32_t result;
        size_t errors;
        uint32_t failure;  // why it answered 0: the first three are no failure
    } cases[] = {
        {"all well", 1, 0, false, 1, 0, DOWNLOAD_FAILURE_NONE},
        {"the new program took over", 0, 0, false, 0, 0, DOWNLOAD_FAILURE_NONE},
        {"another copy, whose window came up", 1, 1, false, 0, 0, DOWNLOAD_FAILURE_NONE},
        {"another copy that did not answer", 1, 1, true, 0, 1, DOWNLOAD_FAILURE_RUNNING},
        // A folder in the archive's way and no rights to ask for.
        {"the archive cannot be opened", 1, 0, false, 0, 0, DOWNLOAD_FAILURE_ARCHIVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_errors.clear();
        bool blocked = c.failure == DOWNLOAD_FAILURE_ARCHIVE;
        if (blocked) {
            std::filesystem::remove_all(ArchiveFile());
            std::filesystem::create_directories(ArchiveFile());
        }
        Os().admin = blocked ? 0 : 1;
        Os().patchStartup = c.patch;
        Os().instanceLock = c.lock;
        Os().instanceTimedOut = c.timedOut;
        // Another user's reference, taken before the start-up's.
        ASSERT_EQ(DownloadArchiveOpen(0), 1u);
        EXPECT_EQ(DownloadOpenArchive(), c.result);
        EXPECT_EQ(DownloadGetStartFailure(), c.failure);
        ASSERT_EQ(m_errors.size(), c.errors);
        if (c.errors) {
            EXPECT_EQ(m_errors[0].back(), "OK");
        }
        if (c.errors) {
            EXPECT_EQ(m_errors[0][0].rfind("Already Running", 0), 0u);
        }
        // Every path but the failed open took one reference, which the
        // shut-down lets go of; the other user's stays until its release.
        DownloadShutdown();
        EXPECT_TRUE(DnArchiveHeld());
        DownloadArchiveRelease();
        EXPECT_FALSE(DnArchiveHeld());
        if (c.result)
            WaitClosed();
        if (blocked)
            std::filesystem::remove_all(ArchiveFile());
    }
}

TEST_F(DnArchive, TheRepairWindowShowsTheRepairsProgress) {
    OpenArchive();
    Put(77, Bytes(3000, 7));
    CloseArchive();
    WaitClosed();
    // Ask for a repair at the next open: flag 2 of the header's flags.
    {
        std::fstream f(ArchiveFile(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(28);
        char flags[4] = {2, 0, 0, 0};
        f.write(flags, 4);
    }
    std::vector<uint32_t> bars;
    DnDialog* window = nullptr;
    Watch([&](uint32_t point, DnDialog* dialog) {
        ASSERT_EQ(point, (uint32_t)DN_WATCH_REPAIR);
        window = dialog;
        bars.push_back(dialog->FindControl(1)->Value());
        EXPECT_TRUE(HasText(dialog, "Repairing data archive..."));
    });
    OpenArchive();
    ASSERT_GE(bars.size(), 2u);
    for (size_t i = 1; i < bars.size(); ++i)
        EXPECT_LE(bars[i - 1], bars[i]);
    EXPECT_EQ(bars.back(), DOWNLOAD_PROGRESS_FULL);
    EXPECT_LT(bars.front(), DOWNLOAD_PROGRESS_FULL);
    Bytes stored;
    EXPECT_TRUE(Get(77, &stored));
    EXPECT_EQ(stored, Bytes(3000, 7));
    EXPECT_EQ(LoggedContaining("Repairing corrupt archive"), 1);
}

TEST_F(DnArchive, ARepairThatFindsNoTablesClosesItsWindow) {
    OpenArchive();
    Put(77, Bytes(3000, 7));
    CloseArchive();
    WaitClosed();
    // A valid header naming no tables, and nothing after it that could be
    // tables: the repair gives up and a new archive takes the file's place.
    {
        std::fstream f(ArchiveFile(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(0, std::ios::end);
        const std::streamoff size = f.tellg();
        ASSERT_GT(size, 32);
        f.seekp(24);
        const char noTables[4] = {0, 0, 0, 0};
        f.write(noTables, 4);
        f.seekp(32);
        const std::string zeros((size_t)size - 32, 0);
        f.write(zeros.data(), (std::streamsize)zeros.size());
    }
    std::vector<uint32_t> bars;
    Watch([&](uint32_t point, DnDialog* dialog) {
        if (point == DN_WATCH_REPAIR)
            bars.push_back(dialog->FindControl(1)->Value());
    });
    OpenArchive();
    EXPECT_FALSE(bars.empty()) << "the repair was shown";
    EXPECT_EQ(DnArchiveRepairWindow(), nullptr) << "no repair window outlives the open";
    Bytes stored;
    EXPECT_FALSE(Get(77, &stored));
}

TEST_F(DnArchive, ReferencesKeepTheArchiveOpen) {
    OpenArchive();
    EXPECT_EQ(DownloadArchiveOpen(1), 1u);  // open already
    EXPECT_EQ(DownloadArchiveOpen(0), 1u);
    CIoObject* archive = DownloadArchiveGet();
    DownloadArchiveRelease();
    DownloadArchiveRelease();
    EXPECT_EQ(DownloadArchiveGet(), archive);
    CloseArchive();
    WaitClosed();
}

using DnArchiveDeathTest = DnArchive;

TEST_F(DnArchiveDeathTest, AReleaseTooManyOrAMissingArchiveIsFatal) {
    EXPECT_DEATH(DownloadArchiveRelease(), "s_archiveRefCount");
    EXPECT_DEATH(DownloadArchiveGet(), "s_archiveInterface");
    EXPECT_DEATH(DownloadArchiveSetAutoSave(1), "s_archive");
}

}  // namespace
