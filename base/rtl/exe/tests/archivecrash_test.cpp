// Writers on the whole archive I/O (workers, flushes, barriers) killed at
// random moments: every reopen loads, and every file holds a whole version
// no older than the last one seen. The checks read the file through the
// manager alone, so that this process starts no workers and a forked writer
// starts its own. A killed process leaves what it wrote with the system, so
// this cannot tell a save order that a power cut would break; the model disk
// tests (archivedurability_test.cpp) carry that.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/compress/cmpapi.h"
#include "base/os/exe/exeperf.h"
#include "base/os/ospath.h"
#include "base/rtl/crc.h"
#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/exe/tests/archivecontent.h"
#include "base/rtl/exe/tests/archivedisk.h"

namespace {

constexpr uint32_t FILES = 24;
constexpr uint32_t STREAMS = 3;

std::u16string FullPath(const std::string& path) {
    std::u16string wide(path.begin(), path.end());
    char16_t full[MAX_PATH];
    EXPECT_TRUE(PathFromString(full, wide.c_str(), MAX_PATH));
    return full;
}

// The content of a stream; false when it is missing.
bool LockStream(CIoObject* archive, uint32_t fileId, uint8_t stream, std::vector<uint8_t>* data) {
    uint32_t opened = 0;
    if (!ArchiveFileOpen(archive, fileId, stream, FILE_OPEN_READ, &opened) || !opened)
        return false;
    uint32_t bytes;
    const uint8_t* p = (const uint8_t*)ArchiveFileLock(archive, fileId, stream, opened, &bytes);
    data->assign(p, p + bytes);
    FileBufferUnlock(p);
    ArchiveFileClose(archive, fileId, stream, &opened);
    return true;
}

// Writes batches through the archive I/O until killed at a random moment
// after a random number of batches: counted, not timed, so that a busy
// machine still sees every writer write.
[[noreturn]] void WriteUntilKilled(const std::string& path, uint32_t seed) {
    static std::atomic<uint32_t> s_batches{0};
    std::mt19937 random(seed);
    uint32_t target = 1 + random() % 12;
    uint32_t delayUs = random() % 2000;
    std::thread([target, delayUs] {
        while (s_batches.load() < target)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        std::raise(SIGKILL);
    }).detach();
    int error;
    CIoObject* archive = ArchiveIoOpen(FullPath(path).c_str(), FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        std::abort();
    uint32_t generation = 0;
    std::vector<uint8_t> data;
    for (uint32_t id = 1; id <= FILES; ++id)
        for (uint8_t stream = 0; stream < STREAMS; ++stream)
            if (LockStream(archive, id, stream, &data))
                generation = std::max<uint32_t>(generation, (uint32_t)std::max<int64_t>(GenerationOf(data, id, stream), 0));
    for (;;) {
        ++generation;
        bool batch = random() % 2;
        if (batch)
            ArchiveAutoFlush(archive, false);
        for (uint32_t n = 1 + random() % 6; n; --n) {
            uint32_t id = 1 + random() % FILES;
            uint8_t stream = (uint8_t)(random() % STREAMS);
            data = Content(id, stream, generation, random() % 3000);
            uint32_t opened = 0;
            ArchiveFileWrite(archive, id, stream, data.data(), (uint32_t)data.size(), random() % 2, &opened);
            ArchiveFileClose(archive, id, stream, &opened);
        }
        if (batch)
            ArchiveAutoFlush(archive, true);
        s_batches.fetch_add(1);
        if (random() % 4 == 0)
            ExeSleep(1);
    }
}

// The writer in a process of its own when this one already runs workers.
TEST(ArchiveCrashChild, DISABLED_WriteUntilKilled) {
    const char* path = std::getenv("TQ_ARCHIVE_CRASH_PATH");
    const char* seed = std::getenv("TQ_ARCHIVE_CRASH_SEED");
    ASSERT_TRUE(path && seed);
    WriteUntilKilled(path, (uint32_t)std::strtoul(seed, nullptr, 10));
}

// The content as a lock gives it, read by the manager alone.
bool ReadWhole(ArchiveMgr* mgr, uint32_t fileId, uint8_t stream, std::vector<uint8_t>* data) {
    uint32_t id, size, extra, crc = 0;
    if (!ArchiveMgrGetStream(mgr, fileId, stream, &id, &size, &extra))
        return false;
    std::vector<uint8_t> stored(size);
    ArchiveMgrReadStream(mgr, id, stored.data(), &crc);
    EXPECT_EQ(Crc32(0, stored.data(), size), crc) << "file " << fileId << " stream " << (int)stream;
    uint32_t unpacked = 0;
    EXPECT_TRUE(ArchiveTrailerParse(stored.data(), size, extra, &unpacked));
    if (!unpacked) {
        data->assign(stored.begin(), stored.end() - extra);
        return true;
    }
    data->assign(unpacked, 0);
    EXPECT_TRUE(CmpDecompress(data->data(), unpacked, stored.data(), size - extra, nullptr, 0));
    return true;
}

TEST(ArchiveCrash, KilledWritersLeaveOldOrNewContent) {
    // Of this process alone: other test runs on the machine use the same folder.
    std::string path = ::testing::TempDir() + "tq_archive_killed_" + std::to_string(getpid()) + ".dat";
    std::remove(path.c_str());
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // A process without workers forks its writers, which start their own;
    // one that runs them already starts each writer afresh.
    bool fork = ExePerfCounterGet(IOPERF_THREADS_RUNNING) == 0;
    struct StyleScope {
        std::string saved = GTEST_FLAG_GET(death_test_style);
        StyleScope() { GTEST_FLAG_SET(death_test_style, "fast"); }
        ~StyleScope() { GTEST_FLAG_SET(death_test_style, saved); }
    } style;
    std::map<uint32_t, int64_t> seen;  // (id << 8 | stream) -> newest generation opened
    for (uint32_t round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        uint32_t seed = round * 7919 + 3;
        if (fork) {
            EXPECT_EXIT(WriteUntilKilled(path, seed), ::testing::KilledBySignal(SIGKILL), "");
        } else {
            std::string command = "TQ_ARCHIVE_CRASH_PATH='" + path + "' TQ_ARCHIVE_CRASH_SEED=" +
                                  std::to_string(seed) + " '" + self +
                                  "' --gtest_also_run_disabled_tests --gtest_filter=ArchiveCrashChild.* >/dev/null 2>&1";
            int status = std::system(command.c_str());
            // Killed by the signal, as the shell or the wait status tells it.
            ASSERT_TRUE((status & 0x7F) == SIGKILL || (status >> 8) == 128 + SIGKILL) << status;
        }

        // Opened for writing, so that a repair is saved as the program saves it.
        DiskArchiveFile file;
        ArchiveMgr* mgr = file.Open(path, true);
        ASSERT_TRUE(mgr);
        file.Run();
        std::vector<uint8_t> data;
        for (uint32_t id = 1; id <= FILES; ++id) {
            for (uint8_t stream = 0; stream < STREAMS; ++stream) {
                auto known = seen.find(id << 8 | stream);
                if (!ReadWhole(mgr, id, stream, &data)) {
                    EXPECT_TRUE(known == seen.end()) << "file " << id << " stream " << (int)stream << " lost";
                    continue;
                }
                int64_t generation = GenerationOf(data, id, stream);
                EXPECT_GE(generation, 0) << "file " << id << " stream " << (int)stream << " torn";
                if (known != seen.end()) {
                    EXPECT_GE(generation, known->second)
                        << "file " << id << " stream " << (int)stream << " went back";
                }
                seen[id << 8 | stream] = generation;
            }
        }
        file.Close();
    }
    EXPECT_FALSE(seen.empty());
    int64_t newest = 0;
    for (const auto& entry : seen)
        newest = std::max(newest, entry.second);
    RecordProperty("streams_seen", (int)seen.size());
    RecordProperty("newest_generation", (int)newest);
    std::remove(path.c_str());
}

}  // namespace
