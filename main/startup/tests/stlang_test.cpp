// The user interface's start hands the text module the string files of every
// language: a text of any of them, decoded in its language, asks the
// download layer for that language's own file, at high priority.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "const/constgame.h"
#include "download/download.h"
#include "download/fake/dnstartupfake.h"
#include "engine/text/textapi.h"
#include "main/startup/stint.h"
#include "main/startup/tests/sttest.h"
#include "ui/fake/uistartupfake.h"

namespace {

void Ignore(void*, const char16_t*) {}

// The first string of a file that the client may code itself.
uint32_t CodableStringOfFile(uint32_t file) {
    const uint32_t* security = ConstTextGetSecurityTable();
    for (uint32_t id = file * 1024; id < (file + 1) * 1024 && id < STARTUP_STRING_COUNT; ++id) {
        if (!(security[id / 32] >> (id % 32) & 1))
            return id;
    }
    return STARTUP_STRING_COUNT;
}

TEST(StartupLanguages, EveryLanguagesTextsComeFromItsOwnStringFiles) {
    // An empty archive: the files asked for are not in it yet.
    const std::string path = StartTempFolder("startlang") + "/Tq.dat";
    int error = 0;
    HArchive archive = ArchiveOpen(StartWide(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    ArchiveSetDefault(archive);
    PropContext* property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(property);
    UiFakeReset();
    DownloadFakeReset();
    TextSetStringCount(STARTUP_STRING_COUNT, ConstTextGetSecurityTable());
    ASSERT_EQ(UiInitialize(nullptr, nullptr), 1u);

    // The last file with strings in it: 1024 strings a file.
    const uint32_t files[] = {0, 41, (STARTUP_STRING_COUNT - 1) / 1024};
    std::set<uint32_t> asked;
    for (LanguageId language : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 17u}) {
        TextSetLanguage(language);
        for (uint32_t file : files) {
            SCOPED_TRACE(testing::Message() << "language " << language << " file " << file);
            const uint32_t id = CodableStringOfFile(file);
            ASSERT_LT(id, STARTUP_STRING_COUNT);
            const size_t before = DownloadFakeGet().queued.size();
            TextDecode(TextMakeCoded(id), Ignore, nullptr);
            TextUpdate(0);
            const DownloadFakeRecord& record = DownloadFakeGet();
            ASSERT_EQ(record.queued.size(), before + 1);
            const uint32_t want = FileIdFromName(ConstTextGetFileId(language)[file]);
            EXPECT_NE(want, 0u);
            EXPECT_EQ(record.queued.back(), want);
            EXPECT_EQ(record.queuedFlags.back(), DOWNLOAD_FLAG_HIGH_PRIORITY);
            asked.insert(record.queued.back());
            TextDecodeCancel(Ignore, nullptr);
        }
    }
    // No two languages share a file.
    EXPECT_EQ(asked.size(), 12 * std::size(files));
    TextBuffersRelease();
    PropContextSet(nullptr);
    PropContextDestroy(property);
    HandleClose(archive);
    UiFakeReset();
    DownloadFakeReset();
}

}  // namespace
