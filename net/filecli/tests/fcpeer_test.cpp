// End to end: the file client against the Python file server on the twelve
// loopback addresses, over real sockets, into an archive file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/filecli/fcsrvint.h"
#include "net/filecli/tests/fctest.h"

namespace {

constexpr uint32_t FIRST_CONTENT_BASE = 10001;

class FilePeerTest : public PeerTest {
protected:
    std::vector<uint32_t> ContentBases() {
        std::vector<uint32_t> bases;
        for (const auto& [fileId, baseId] : PeerTable()) {
            if (baseId >= FIRST_CONTENT_BASE)
                bases.push_back(baseId);
        }
        return bases;
    }
    uint32_t TableFileId() {
        for (const auto& [fileId, baseId] : PeerTable()) {
            if (baseId == FILECLI_BASE_DEPENDENCIES)
                return fileId;
        }
        return 0;
    }
    // Every content file of the peer's table reads back identical under its
    // base id, which names its file id.
    void ExpectAllStored() {
        std::map<uint32_t, Bytes> files = PeerFiles();
        for (const auto& [fileId, baseId] : PeerTable()) {
            if (baseId < FIRST_CONTENT_BASE)
                continue;
            Bytes stored;
            ASSERT_TRUE(Get(baseId, &stored)) << baseId;
            EXPECT_TRUE(stored == files[fileId]) << baseId << " differs";
            EXPECT_EQ(Links(baseId), std::make_pair(baseId, fileId));
        }
    }
    int PeerLines(const std::string& prefix) {
        int n = 0;
        for (const std::string& line : PeerLog())
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
};

TEST_F(FilePeerTest, AFreshArchiveFillsWithTheTableAndEveryFileIdentical) {
    StartPeer({"files=10"});
    Start();
    uint32_t sequence = Request(ContentBases(), 1 | FILECLI_REQ_NOTIFY);
    ASSERT_TRUE(WaitTask(sequence));
    EXPECT_EQ(NotifyPosts(), std::vector<uint32_t>{sequence});
    uint32_t table = TableFileId();
    Bytes stored;
    ASSERT_TRUE(Get(FILECLI_BASE_DEPENDENCIES, &stored));
    EXPECT_TRUE(stored == PeerFiles()[table]);
    EXPECT_EQ(Links(FILECLI_BASE_DEPENDENCIES), std::make_pair(FILECLI_BASE_DEPENDENCIES, table));
    ExpectAllStored();
    EXPECT_EQ(PeerLines("violation"), 0);
    FileCliProgress progress{};
    EXPECT_EQ(FileCliGetProgress(&progress), (uint32_t)FILECLI_STATE_COMPLETE);
    EXPECT_EQ(progress.downloadIndex, progress.totalFileCount);
    EXPECT_EQ(progress.totalFileCount, 11u);  // ten files and the table
}

}  // namespace
