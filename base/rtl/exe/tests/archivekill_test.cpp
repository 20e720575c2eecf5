// A writer on the manager and a disk file, killed at random moments, tells
// its parent through a pipe which saves completed: (stream, generation,
// length) for each write a save made durable. A test hook pauses the writer
// between the operations of a save now and then, so that kills land inside
// saves on purpose. After each kill every stream reported saved must hold
// exactly that version or a later one, whole; nothing reported may be lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/os/exe/exeperf.h"
#include "base/rtl/crc.h"
#include "base/rtl/exe/exearchive.h"
#include "base/rtl/exe/tests/archivedisk.h"

namespace {

constexpr uint32_t FILES = 16;
constexpr uint32_t STREAMS = 3;
constexpr uint32_t HEAD_BYTES = 16;

// What the writer reports; each record is written whole (well below the
// size a pipe writes at once).
struct Report {
    enum : uint32_t { SAVE_BEGIN = 1, SAVED = 2, SAVE_END = 3 };
    uint32_t kind;
    uint32_t key;  // file id << 8 | stream
    uint32_t generation;
    uint32_t length;
};

// Content that carries its file id, stream, generation and length, then
// bytes that follow from them.
std::vector<uint8_t> Content(uint32_t key, uint32_t generation, uint32_t length) {
    std::vector<uint8_t> data(length);
    uint32_t words[4] = {key >> 8, key & 0xFF, generation, length};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            data[w * 4 + b] = (uint8_t)(words[w] >> (8 * b));
    uint32_t x = key * 2654435761u ^ generation;
    for (uint32_t i = HEAD_BYTES; i < length; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = (uint8_t)(x >> 24);
    }
    return data;
}

// The generation of a whole version of the stream; -1 when it is torn,
// cut, or another stream's.
int64_t WholeGeneration(const std::vector<uint8_t>& data, uint32_t key) {
    if (data.size() < HEAD_BYTES)
        return -1;
    uint32_t words[4] = {};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            words[w] |= (uint32_t)data[w * 4 + b] << (8 * b);
    if (words[0] != key >> 8 || words[1] != (key & 0xFF) || words[3] != data.size())
        return -1;
    return Content(key, words[2], words[3]) == data ? words[2] : -1;
}

void Send(int fd, const Report& report) {
    if (write(fd, &report, sizeof(report)) != (ssize_t)sizeof(report))
        _exit(3);
}

// Carries out the queued operations; with `pause`, sleeps between them so
// that a kill can land inside the save.
void RunSave(DiskArchiveFile* file, bool pause) {
    while (!file->queue.empty()) {
        DiskArchiveFile::Op op = std::move(file->queue.front());
        file->queue.pop_front();
        if (pause)
            usleep(300);
        if (op.kind == DiskArchiveFile::WRITE) {
            file->Write(op.offset, op.data.data(), (uint32_t)op.data.size());
            continue;
        }
        bool failed = op.kind == DiskArchiveFile::FLUSH && std::fflush(file->fp) != 0;
        ArchiveMgrOnIoComplete(file->mgr,
                               op.kind == DiskArchiveFile::FLUSH ? ARCHIVE_NOTIFY_FLUSH : ARCHIVE_NOTIFY_BARRIER,
                               failed);
    }
}

// Batches of writes, each made durable by one save, reported once it
// completed; runs until killed.
[[noreturn]] void WriteUntilKilled(const std::string& path, uint32_t seed, uint32_t firstGeneration, int fd) {
    std::mt19937 random(seed);
    DiskArchiveFile file;
    if (!file.Open(path, true))
        _exit(2);
    RunSave(&file, false);
    for (uint32_t generation = firstGeneration;; ++generation) {
        std::vector<Report> batch;
        ArchiveMgrSetAutoFlush(file.mgr, false);
        for (uint32_t n = 1 + random() % 5; n; --n) {
            uint32_t key = (1 + random() % FILES) << 8 | random() % STREAMS;
            uint32_t length = HEAD_BYTES + random() % 3000;
            std::vector<uint8_t> data = Content(key, generation, length);
            uint32_t id;
            ArchiveMgrWriteStream(file.mgr, key >> 8, key & 0xFF, &id, data.data(), length, 0);
            batch.push_back({Report::SAVED, key, generation, length});
        }
        Send(fd, {Report::SAVE_BEGIN, 0, generation, 0});
        ArchiveMgrSetAutoFlush(file.mgr, true);
        RunSave(&file, random() % 3 == 0);
        for (const Report& report : batch)
            Send(fd, report);
        Send(fd, {Report::SAVE_END, 0, generation, 0});
    }
}

// The content of a stream as a lock gives it; false when it is missing.
bool ReadStored(ArchiveMgr* mgr, uint32_t key, std::vector<uint8_t>* data) {
    uint32_t id, size, extra, crc = 0;
    if (!ArchiveMgrGetStream(mgr, key >> 8, key & 0xFF, &id, &size, &extra))
        return false;
    data->assign(size, 0);
    ArchiveMgrReadStream(mgr, id, data->data(), &crc);
    if (Crc32(0, data->data(), size) != crc || extra)
        data->clear();  // fails as torn
    return true;
}

TEST(ArchiveKill, NoReportedSaveIsLost) {
    // The writer is forked: this process must run no threads of its own.
    if (ExePerfCounterGet(IOPERF_THREADS_RUNNING) != 0)
        GTEST_SKIP() << "workers are running in this process";
    std::string path = ::testing::TempDir() + "tq_archive_kill_" + std::to_string(getpid()) + ".dat";
    std::remove(path.c_str());
    std::map<uint32_t, uint32_t> reported;  // key -> newest generation reported saved
    std::mt19937 random(4242);
    int insideSave = 0;
    int reports = 0;
    constexpr int ROUNDS = 100;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (!pid) {
            close(fds[0]);
            WriteUntilKilled(path, (uint32_t)round * 7919u + 3u, (uint32_t)(round + 1) << 20, fds[1]);
        }
        close(fds[1]);
        // Read while the writer runs, then kill it at a random moment.
        std::vector<Report> got;
        auto readSome = [&](int timeoutMs) {
            pollfd p = {fds[0], POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                return false;
            Report buffer[256];
            ssize_t n = read(fds[0], buffer, sizeof(buffer));
            if (n <= 0)
                return false;
            EXPECT_EQ(n % (ssize_t)sizeof(Report), 0);
            got.insert(got.end(), buffer, buffer + n / sizeof(Report));
            return true;
        };
        // Kill by the writer's progress, not by the clock alone, so a slow
        // machine still kills inside saves: after a chosen save has begun,
        // at once or after a random pause.
        const int saveToReach = 1 + (int)(random() % 4);
        const bool atOnce = random() % 2 == 0;
        const auto pause = std::chrono::microseconds(random() % 20000);
        auto begunSaves = [&] {
            return (int)std::count_if(got.begin(), got.end(),
                                      [](const Report& r) { return r.kind == Report::SAVE_BEGIN; });
        };
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (begunSaves() < saveToReach && std::chrono::steady_clock::now() < giveUp)
            readSome(1);
        if (!atOnce) {
            const auto deadline = std::chrono::steady_clock::now() + pause;
            while (std::chrono::steady_clock::now() < deadline)
                readSome(1);
        }
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        while (readSome(0)) {
        }
        close(fds[0]);

        bool inSave = false;
        for (const Report& report : got) {
            if (report.kind == Report::SAVE_BEGIN)
                inSave = true;
            else if (report.kind == Report::SAVED) {
                inSave = false;
                ++reports;
                uint32_t& newest = reported[report.key];
                newest = std::max(newest, report.generation);
            } else if (report.kind == Report::SAVE_END) {
                inSave = false;
            }
        }
        insideSave += inSave;

        DiskArchiveFile file;
        ArchiveMgr* mgr = file.Open(path, true);
        ASSERT_TRUE(mgr);
        file.Run();
        std::vector<uint8_t> data;
        for (uint32_t id = 1; id <= FILES; ++id) {
            for (uint32_t stream = 0; stream < STREAMS; ++stream) {
                uint32_t key = id << 8 | stream;
                auto known = reported.find(key);
                if (!ReadStored(mgr, key, &data)) {
                    EXPECT_TRUE(known == reported.end()) << "file " << id << " stream " << stream << " lost";
                    continue;
                }
                int64_t generation = WholeGeneration(data, key);
                EXPECT_GE(generation, 0) << "file " << id << " stream " << stream << " torn";
                if (known != reported.end()) {
                    EXPECT_GE(generation, (int64_t)known->second)
                        << "file " << id << " stream " << stream << " lost its reported save";
                }
            }
        }
        file.Close();
    }
    std::remove(path.c_str());
    printf("ArchiveKill: %d kills, %d inside a save, %d saved writes reported, %zu streams\n", ROUNDS, insideSave,
           reports, reported.size());
    RecordProperty("kills_inside_a_save", insideSave);
    RecordProperty("reported_writes", reports);
    EXPECT_GT(insideSave, 0);
    EXPECT_FALSE(reported.empty());
}

}  // namespace
