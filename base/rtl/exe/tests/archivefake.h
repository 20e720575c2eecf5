// An archive file in memory for the manager's tests: writes, flushes and
// barriers are queued and carried out in order by Run, which also delivers
// the completions, as the file back end does.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "base/rtl/exe/exearchive.h"

struct FakeArchiveFile {
    enum Kind { WRITE, FLUSH, BARRIER };
    struct Op {
        Kind kind;
        uint64_t offset;
        std::vector<uint8_t> data;
    };

    std::vector<uint8_t> bytes;
    std::deque<Op> queue;
    ArchiveMgr* mgr = nullptr;
    unsigned failFlushes = 0;  // the next flushes report failure
    uint64_t rawBytesRead = 0;  // by the reads outside the queue

    ArchiveMgrCallbacks Callbacks(bool writable) {
        ArchiveMgrCallbacks io = {};
        io.context = this;
        // A queued read runs after everything queued before it.
        io.readActive = [](void* self, uint64_t offset, void* buffer, uint32_t count) {
            static_cast<FakeArchiveFile*>(self)->Run();
            static_cast<FakeArchiveFile*>(self)->Read(offset, buffer, count);
        };
        io.readRaw = [](void* self, uint64_t offset, void* buffer, uint32_t count) {
            static_cast<FakeArchiveFile*>(self)->rawBytesRead += count;
            return static_cast<FakeArchiveFile*>(self)->Read(offset, buffer, count);
        };
        if (writable) {
            io.flush = [](void* self) { static_cast<FakeArchiveFile*>(self)->queue.push_back({FLUSH, 0, {}}); };
            io.barrier = [](void* self) { static_cast<FakeArchiveFile*>(self)->queue.push_back({BARRIER, 0, {}}); };
            io.write = [](void* self, uint64_t offset, const void* data, uint32_t count) {
                const uint8_t* p = static_cast<const uint8_t*>(data);
                static_cast<FakeArchiveFile*>(self)->queue.push_back({WRITE, offset, {p, p + count}});
            };
            io.writeRaw = [](void* self, uint64_t offset, const void* data, uint32_t count) {
                static_cast<FakeArchiveFile*>(self)->Apply(offset, data, count);
                return true;
            };
        }
        return io;
    }

    ArchiveMgr* Open(bool writable, FArchiveProgress progress = nullptr) {
        mgr = ArchiveMgrCreate(bytes.size(), writable, progress, Callbacks(writable));
        return mgr;
    }

    void Close() {
        uint64_t end;
        ArchiveMgrDestroy(mgr, &end);
        mgr = nullptr;
    }

    bool Read(uint64_t offset, void* buffer, uint32_t count) {
        if (offset > bytes.size() || count > bytes.size() - offset)
            return false;
        memcpy(buffer, bytes.data() + offset, count);
        return true;
    }

    void Apply(uint64_t offset, const void* data, uint32_t count) {
        if (bytes.size() < offset + count)
            bytes.resize(offset + count);
        memcpy(bytes.data() + offset, data, count);
    }

    // Carries out at most `limit` queued operations; the rest stay queued.
    void Run(size_t limit = SIZE_MAX) {
        for (; limit && !queue.empty(); --limit) {
            Op op = queue.front();
            queue.pop_front();
            if (op.kind == WRITE)
                Apply(op.offset, op.data.data(), (uint32_t)op.data.size());
            else if (op.kind == FLUSH && failFlushes) {
                --failFlushes;
                if (mgr)
                    ArchiveMgrOnIoComplete(mgr, ARCHIVE_NOTIFY_FLUSH, true);
            } else if (mgr)
                ArchiveMgrOnIoComplete(mgr, op.kind == FLUSH ? ARCHIVE_NOTIFY_FLUSH : ARCHIVE_NOTIFY_BARRIER);
        }
    }

    // A crash: what is queued never reaches the file.
    void Crash() {
        queue.clear();
        Close();
    }
};
