// A model of the disk under the operation table's file slots, for the
// archive's durability tests: every queued item runs in queue order when the
// test steps it; a write reaches the cache, and the platter only at a flush.
// It can fail any Nth write or flush (a failed flush drops the cached writes,
// some of which may have reached the platter, as Linux marks the pages clean
// after a write-back error), deliver a completion after those of the items
// that follow it as the real workers may, and cut the power after any item:
// the platter keeps any subset of the unflushed writes.
#pragma once

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/os/exe/exeio.h"

struct ModelDisk {
    static constexpr int FAILED = 5;  // the file result code of a failed item

    struct Cached {
        uint64_t offset;
        std::vector<uint8_t> data;
    };
    struct Item {
        uint32_t code;
        bool notify;
        IoFileTransfer transfer;
        uint64_t offset;
    };

    std::vector<uint8_t> platter;
    std::vector<Cached> cache;  // unflushed writes, oldest first
    std::deque<Item> queue;
    IoFileNotifyProc proc = nullptr;
    uintptr_t param = 0;
    bool open = false;
    bool dead = false;  // after a cut nothing more reaches the disk
    uint32_t nextId = 0;
    uint64_t run = 0;  // items carried out
    uint32_t reads = 0, writes = 0, flushes = 0;
    uint32_t failRead = 0, failWrite = 0, failFlush = 0;  // 1-based: the read, write or flush that fails
    uint64_t ios = 0;              // reads, writes and flushes so far, queued or at once
    std::set<uint64_t> failIos;    // 1-based: the I/Os that fail, whatever their kind
    uint64_t failedAt = 0;         // items carried out when one failed
    bool workerOrder = false;  // completions may swap with the next item's
    bool barrierFirst = false;  // a barrier's completion always overtakes the flush's before it
    std::mt19937 random{1};
    std::map<uint32_t, bool> delivered;
    uint64_t cutAt = UINT64_MAX;  // items carried out before the power cut
    std::function<void()> onCut;  // called just before the cut
    std::vector<uint8_t> left;    // what the cut left
    uint32_t cutSeed = 0;

    // The bytes the system shows: the platter with the cache over it.
    std::vector<uint8_t> View() const {
        std::vector<uint8_t> bytes = platter;
        for (const Cached& c : cache)
            Apply(&bytes, c.offset, c.data.data(), (uint32_t)c.data.size());
        return bytes;
    }

    static void Apply(std::vector<uint8_t>* bytes, uint64_t offset, const void* data, uint32_t count) {
        if (bytes->size() < offset + count)
            bytes->resize(offset + count);
        memcpy(bytes->data() + offset, data, count);
    }

    // What a power cut leaves: the platter and a subset of the cache.
    std::vector<uint8_t> Cut(uint32_t seed) {
        std::mt19937 pick(seed);
        std::vector<uint8_t> bytes = platter;
        for (const Cached& c : cache)
            if (pick() % 2)
                Apply(&bytes, c.offset, c.data.data(), (uint32_t)c.data.size());
        dead = true;
        return bytes;
    }

    // Counts an I/O; true when it is to fail.
    bool Fails(bool chosen) {
        bool fail = failIos.count(++ios) || chosen;
        if (fail)
            failedAt = run;
        return fail;
    }

    int ReadAt(uint64_t offset, void* buffer, uint32_t count) {
        uint8_t* out = static_cast<uint8_t*>(buffer);
        memset(out, 0, count);
        if (Fails(++reads == failRead))
            return FAILED;
        auto copy = [&](const std::vector<uint8_t>& from, uint64_t at) {
            uint64_t begin = std::max(offset, at), end = std::min(offset + count, at + from.size());
            if (begin < end)
                memcpy(out + (begin - offset), from.data() + (begin - at), end - begin);
        };
        copy(platter, 0);
        for (const Cached& c : cache)
            copy(c.data, c.offset);
        return 0;
    }

    int WriteAt(uint64_t offset, const void* data, uint32_t count) {
        if (Fails(++writes == failWrite))
            return FAILED;
        if (!dead) {
            const uint8_t* p = static_cast<const uint8_t*>(data);
            cache.push_back({offset, {p, p + count}});
        }
        return 0;
    }

    int Flush() {
        bool fail = Fails(++flushes == failFlush);
        if (!dead) {
            for (const Cached& c : cache)
                if (!fail || random() % 2)
                    Apply(&platter, c.offset, c.data.data(), (uint32_t)c.data.size());
        }
        cache.clear();
        return fail ? FAILED : 0;
    }

    uint32_t Queue(uint32_t code, uint32_t notify, uint64_t offset, void* data, uint32_t bytes, void* user) {
        Item item = {};
        item.code = code;
        item.notify = notify != 0;
        item.offset = offset;
        item.transfer.userObject = user;
        item.transfer.itemId = ++nextId;
        item.transfer.offsetLow = (uint32_t)offset;
        item.transfer.offsetHigh = (uint32_t)(offset >> 32);
        item.transfer.data = data;
        item.transfer.bytes = bytes;
        queue.push_back(item);
        return item.transfer.itemId;
    }

    void CutIfDue() {
        if (dead || run < cutAt)
            return;
        if (onCut)
            onCut();
        left = Cut(cutSeed);
    }

    void Execute(Item* item) {
        CutIfDue();
        ++run;

        int result = 0;
        if (item->code == NOTIFY_FILE_READ)
            result = ReadAt(item->offset, item->transfer.data, item->transfer.bytes);
        else if (item->code == NOTIFY_FILE_WRITE)
            result = WriteAt(item->offset, item->transfer.data, item->transfer.bytes);
        else if (item->code == NOTIFY_FILE_FLUSH) {
            result = Flush();
            item->transfer.offsetLow = (uint32_t)result;
            item->transfer.offsetHigh = 0;
        }
        item->transfer.result = result;
    }

    void Deliver(Item* item) {
        delivered[item->transfer.itemId] = true;
        if (item->notify)
            proc(reinterpret_cast<IoFile*>(this), item->code, &item->transfer, &param);
    }

    // Carries out the next item and delivers its completion; with
    // workerOrder, sometimes carries out up to three after it first and
    // delivers theirs before its own, as the other worker does while this
    // one waits for the lock. False when nothing is queued.
    bool Step() {
        if (queue.empty())
            return false;
        Item first = queue.front();
        queue.pop_front();
        Execute(&first);
        uint32_t overtaking = workerOrder && random() % 2 ? 1 + random() % 3 : 0;
        if (barrierFirst && first.code == NOTIFY_FILE_FLUSH && !queue.empty() &&
            queue.front().code == NOTIFY_FILE_BARRIER)
            overtaking = std::max(overtaking, 1u);
        for (; overtaking && !queue.empty(); --overtaking) {
            Item next = queue.front();
            queue.pop_front();
            Execute(&next);
            Deliver(&next);
        }
        Deliver(&first);
        return true;
    }

    void Drain() {
        while (Step()) {
        }
    }
};

// The model disks of the paths the tests open, behind the operation table.
class ModelDiskTable {
public:
    std::map<std::u16string, ModelDisk*> disks;

    ModelDiskTable() {
        s_table = this;
        m_saved = *IoApiGet();
        IoApi api = m_saved;
        api.openFile = Open;
        api.closeFile = Close;
        api.readFile = Read;
        api.writeFile = Write;
        api.flushFile = FlushFile;
        api.barrierFile = Barrier;
        api.waitForItem = Wait;
        api.sleep = Sleep;
        IoApiSet(api);
    }
    ~ModelDiskTable() {
        IoApiSet(m_saved);
        s_table = nullptr;
    }
    ModelDiskTable(const ModelDiskTable&) = delete;
    ModelDiskTable& operator=(const ModelDiskTable&) = delete;

    // Steps every disk once; false when all are idle.
    static bool StepAny() {
        bool any = false;
        for (auto& entry : s_table->disks)
            any = entry.second->Step() || any;
        return any;
    }

private:
    static inline ModelDiskTable* s_table = nullptr;
    IoApi m_saved;

    static ModelDisk* Of(IoFile* file) { return reinterpret_cast<ModelDisk*>(file); }

    static IoFile* Open(const char16_t* fullPath, IoFileNotifyProc proc, int* error, uint32_t, uintptr_t param,
                        uint64_t* size, uint64_t* time) {
        auto found = s_table->disks.find(fullPath);
        if (found == s_table->disks.end()) {
            *error = 2;
            return nullptr;
        }
        ModelDisk* disk = found->second;
        disk->proc = proc;
        disk->param = param;
        disk->open = true;
        *error = 0;
        if (size)
            *size = disk->View().size();
        if (time)
            *time = 0;
        return reinterpret_cast<IoFile*>(disk);
    }

    static void Close(IoFile* file, uint64_t size) {
        ModelDisk* disk = Of(file);
        disk->open = false;
        if (size == IO_FILE_DONT_TRUNCATE || disk->dead)
            return;
        disk->platter.resize(size);
        std::vector<ModelDisk::Cached> kept;
        for (ModelDisk::Cached& c : disk->cache) {
            if (c.offset >= size)
                continue;
            if (c.offset + c.data.size() > size)
                c.data.resize(size - c.offset);
            kept.push_back(std::move(c));
        }
        disk->cache = std::move(kept);
    }

    static uint32_t Read(IoFile* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags, void* user) {
        if (flags & IO_FLAG_SYNC)
            return (uint32_t)Of(file)->ReadAt(offset, buffer, bytes);
        return Of(file)->Queue(NOTIFY_FILE_READ, flags & IO_FLAG_NOTIFY, offset, buffer, bytes, user);
    }

    static uint32_t Write(IoFile* file, uint64_t offset, const void* buffer, uint32_t bytes, uint32_t flags,
                          void* user) {
        if (flags & IO_FLAG_SYNC)
            return (uint32_t)Of(file)->WriteAt(offset, buffer, bytes);
        return Of(file)->Queue(NOTIFY_FILE_WRITE, flags & IO_FLAG_NOTIFY, offset, (void*)buffer, bytes, user);
    }

    static uint32_t FlushFile(IoFile* file, uint64_t size, uint32_t notify, void* user) {
        return Of(file)->Queue(NOTIFY_FILE_FLUSH, notify, size, nullptr, 0, user);
    }

    static uint32_t Barrier(IoFile* file, uint32_t notify, void* user) {
        return Of(file)->Queue(NOTIFY_FILE_BARRIER, notify, 0, nullptr, 0, user);
    }

    static uint32_t Wait(uint32_t id, uint32_t) {
        for (auto& entry : s_table->disks) {
            ModelDisk* disk = entry.second;
            if (id > disk->nextId)
                continue;
            while (!disk->delivered.count(id) && disk->Step()) {
            }
        }
        return 1;
    }

    static void Sleep(uint32_t) { StepAny(); }
};
