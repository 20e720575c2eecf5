// An archive in a real file for tests that must survive the process: the
// writes, flushes and barriers are queued and carried out in order by Run,
// which delivers the completions, as the file back end does. A flush hands
// the bytes to the system, so a killed process loses only what was not yet
// flushed, and in queue order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/rtl/exe/exearchive.h"

// Stands between an archive manager and a stdio file: Open builds the callbacks, the write, flush
// and barrier ones fill the queue, and Run empties it. Queued work waits until the caller, a
// readActive call or Close calls Run. The callbacks hold a pointer to this object, so it must stay
// at its address from Open to Close.
struct DiskArchiveFile {
    enum Kind { WRITE, FLUSH, BARRIER };
    struct Op {
        Kind kind;
        uint64_t offset;
        std::vector<uint8_t> data;
    };

    std::FILE* fp = nullptr;
    std::deque<Op> queue;
    ArchiveMgr* mgr = nullptr;

    ArchiveMgr* Open(const std::string& path, bool writable) {
        fp = std::fopen(path.c_str(), writable ? "r+b" : "rb");
        // "r+b" keeps what the file holds but cannot create one; "w+b" creates it, with size 0.
        if (!fp && writable)
            fp = std::fopen(path.c_str(), "w+b");
        if (!fp)
            return nullptr;
        std::fseek(fp, 0, SEEK_END);
        uint64_t size = (uint64_t)std::ftell(fp);
        ArchiveMgrCallbacks io = {};
        io.context = this;
        io.readActive = [](void* self, uint64_t offset, void* buffer, uint32_t count) {
            DiskArchiveFile* file = static_cast<DiskArchiveFile*>(self);
            // Queued writes go first, so that the read sees them; readRaw below skips this and
            // sees only what was already carried out.
            file->Run();
            file->Read(offset, buffer, count);
        };
        io.readRaw = [](void* self, uint64_t offset, void* buffer, uint32_t count) {
            return static_cast<DiskArchiveFile*>(self)->Read(offset, buffer, count);
        };
        if (writable) {
            io.flush = [](void* self) { static_cast<DiskArchiveFile*>(self)->queue.push_back({FLUSH, 0, {}}); };
            io.barrier = [](void* self) { static_cast<DiskArchiveFile*>(self)->queue.push_back({BARRIER, 0, {}}); };
            io.write = [](void* self, uint64_t offset, const void* data, uint32_t count) {
                const uint8_t* p = static_cast<const uint8_t*>(data);
                // The bytes are copied into the queue, so the manager's buffer need not outlive
                // the call.
                static_cast<DiskArchiveFile*>(self)->queue.push_back({WRITE, offset, {p, p + count}});
            };
            io.writeRaw = [](void* self, uint64_t offset, const void* data, uint32_t count) {
                DiskArchiveFile* file = static_cast<DiskArchiveFile*>(self);
                return file->Write(offset, data, count) && std::fflush(file->fp) == 0;
            };
        }
        mgr = ArchiveMgrCreate(size, writable, nullptr, io);
        if (!mgr) {
            std::fclose(fp);
            fp = nullptr;
        }
        return mgr;
    }

    // Needs a successful Open before it. The queue is emptied while the manager still exists to
    // take the completions.
    void Close() {
        Run();
        uint64_t end;
        ArchiveMgrDestroy(mgr, &end);
        mgr = nullptr;
        std::fclose(fp);
        fp = nullptr;
    }

    bool Read(uint64_t offset, void* buffer, uint32_t count) {
        // A read past the end returns false and leaves zeros, not stale bytes, in the part it
        // could not fill.
        memset(buffer, 0, count);
        // C also requires a seek or flush between writing and reading one update stream, so both
        // Read and Write seek every time.
        if (std::fseek(fp, (long)offset, SEEK_SET))
            return false;
        return std::fread(buffer, 1, count, fp) == count;
    }

    bool Write(uint64_t offset, const void* data, uint32_t count) {
        return std::fseek(fp, (long)offset, SEEK_SET) == 0 && std::fwrite(data, 1, count, fp) == count;
    }

    void Run() {
        while (!queue.empty()) {
            // Taken off the queue before it is carried out, so a completion may queue more work,
            // which this loop then reaches too.
            Op op = std::move(queue.front());
            queue.pop_front();
            if (op.kind == WRITE) {
                Write(op.offset, op.data.data(), (uint32_t)op.data.size());
                continue;
            }
            bool failed = op.kind == FLUSH && std::fflush(fp) != 0;
            ArchiveMgrOnIoComplete(mgr, op.kind == FLUSH ? ARCHIVE_NOTIFY_FLUSH : ARCHIVE_NOTIFY_BARRIER, failed);
        }
    }
};
