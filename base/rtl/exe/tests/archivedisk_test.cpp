/*
 * Kills a writer process again and again on one archive file and checks what each kill leaves. In
 * each round a forked child writes generations of content until SIGKILL ends it; the parent then
 * reopens the file through DiskArchiveFile and reads every stream back. A stream seen in an
 * earlier round must still be there, be whole and have a generation no lower than before. The file
 * is kept between rounds, so each writer goes on from what the last one left.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/crc.h"
#include "base/rtl/exe/tests/archivecontent.h"
#include "base/rtl/exe/tests/archivedisk.h"

namespace {

// The stored bytes of a stream; false when missing. A failed CRC is a test
// failure: the caller's archive never tears content.
bool ReadStream(ArchiveMgr* mgr, uint32_t fileId, uint32_t stream, std::vector<uint8_t>* data) {
    uint32_t id, size, extra, crc = 0;
    if (!ArchiveMgrGetStream(mgr, fileId, stream, &id, &size, &extra))
        return false;
    data->assign(size, 0);
    ArchiveMgrReadStream(mgr, id, data->data(), &crc);
    EXPECT_EQ(Crc32(0, data->data(), size), crc) << "file " << fileId << " stream " << stream;
    return true;
}

// Removes what an earlier run left, so that the first round starts without a file.
std::string TempPath(const char* name) {
    std::string path = ::testing::TempDir() + name;
    std::remove(path.c_str());
    return path;
}

constexpr uint32_t CRASH_FILES = 24;
constexpr uint32_t CRASH_STREAMS = 3;

// Writes batches and saves them until the process is killed at a random moment.
[[noreturn]] void WriteUntilKilled(const std::string& path, uint32_t seed) {
    std::mt19937 random(seed);
    // From 0 to 11999 microseconds, counted from before the open, so the kill can also land while
    // the archive is opened or read.
    uint32_t delayUs = random() % 12000;
    std::thread killer([delayUs] {
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        std::raise(SIGKILL);
    });
    killer.detach();
    DiskArchiveFile file;
    ArchiveMgr* mgr = file.Open(path, true);
    // An abort ends the child with SIGABRT, which the parent's check for SIGKILL rejects, so a
    // failed open cannot pass as a kill.
    if (!mgr)
        std::abort();
    file.Run();
    // Starts from the highest generation in the file, so every new write outranks what the parent
    // has seen. GenerationOf gives -1 for torn content; it is raised to 0 before the cast, as -1
    // would become 4294967295 and the next increment would wrap to 0.
    uint32_t generation = 0;
    std::vector<uint8_t> data;
    for (uint32_t id = 1; id <= CRASH_FILES; ++id)
        for (uint32_t stream = 0; stream < CRASH_STREAMS; ++stream)
            if (ReadStream(mgr, id, stream, &data))
                generation = std::max<uint32_t>(generation, (uint32_t)std::max<int64_t>(GenerationOf(data, id, stream), 0));
    for (;;) {
        ++generation;
        bool batch = random() % 2;
        if (batch)
            ArchiveMgrSetAutoFlush(mgr, false);
        for (uint32_t n = 1 + random() % 6; n; --n) {
            uint32_t id = 1 + random() % CRASH_FILES, stream = random() % CRASH_STREAMS;
            // Content adds its 12 bytes of header, so sizes run from 12 to 3011. A stream picked
            // twice in one pass gets the same generation, and either version satisfies the parent.
            data = Content(id, stream, generation, random() % 3000);
            uint32_t unique;
            ArchiveMgrWriteStream(mgr, id, stream, &unique, data.data(), (uint32_t)data.size(), 0);
            // Outside a batch the queue is sometimes left to grow over several writes, which
            // varies what is pending when the kill comes.
            if (!batch && random() % 2)
                file.Run();
        }
        if (batch)
            ArchiveMgrSetAutoFlush(mgr, true);
        file.Run();
    }
}

TEST(ArchiveDiskDeathTest, KilledWritersLeaveOldOrNewContent) {
    // The fast style forks without starting the program again, so the child runs the statement
    // with this process's path and seed.
    GTEST_FLAG_SET(death_test_style, "fast");
    std::string path = TempPath("tq_archive_crash.dat");
    std::map<uint32_t, int64_t> seen;  // (id << 8 | stream) -> newest generation opened
    int repaired = 0;
    for (uint32_t round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EXIT(WriteUntilKilled(path, round * 7919 + 1), ::testing::KilledBySignal(SIGKILL), "");

        // The header is read before the manager opens the file, since a writable open may change
        // it. The count is only recorded, not checked.
        std::FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(fp);
        uint8_t bytes[ARCHIVE_HEADER_BYTES] = {};
        size_t got = std::fread(bytes, 1, sizeof(bytes), fp);
        std::fclose(fp);
        ArchiveHeader header;
        ArchiveHeaderRead(bytes, &header);
        if (got == sizeof(bytes) && header.IsModificationInProgress())
            ++repaired;

        DiskArchiveFile file;
        ArchiveMgr* mgr = file.Open(path, true);
        ASSERT_TRUE(mgr);
        file.Run();
        std::vector<uint8_t> data;
        for (uint32_t id = 1; id <= CRASH_FILES; ++id) {
            for (uint32_t stream = 0; stream < CRASH_STREAMS; ++stream) {
                // The stream takes the low 8 bits of the key: file 3, stream 2 gives 3 * 256 + 2 =
                // 770.
                auto known = seen.find(id << 8 | stream);
                if (!ReadStream(mgr, id, stream, &data)) {
                    // A stream may be missing only as long as no round has found it.
                    EXPECT_TRUE(known == seen.end()) << "file " << id << " stream " << stream << " lost";
                    continue;
                }
                int64_t generation = GenerationOf(data, id, stream);
                ASSERT_GE(generation, 0) << "file " << id << " stream " << stream << " torn";
                if (known != seen.end()) {
                    EXPECT_GE(generation, known->second) << "file " << id << " stream " << stream << " went back";
                }
                seen[id << 8 | stream] = generation;
            }
        }
        // Carries out what is still queued and closes the file before the next child opens it.
        file.Close();
    }
    RecordProperty("opened_mid_change", repaired);
    std::remove(path.c_str());
}

}  // namespace
