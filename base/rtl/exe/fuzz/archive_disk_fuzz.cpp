// The archive through the file engine, over a model of the disk behind the
// operation table's file slots, as the input drives it: writes (some through
// handles kept open), deletes, links, batches, handles held open for reading
// across changes and locked later, steps of the disk with completions in
// the workers' order, failed reads, writes and flushes, power cuts, kills and
// reopens.
//
// Each process ends with a power cut, a kill (the system keeps what it was
// given) or a clean close; everything it held is then released and its disk
// drained, and its host file must be closed and out of the open-files hash,
// or the next process would reach the dead one's object. Whatever a lock
// gives back is empty or a whole version once written of that stream, and
// empty only where an injected failure can explain it. Until the first
// failure, cut, kill or copy, every reopen holds exactly what was written,
// deleted and linked.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/exe/tests/archivecontent.h"
#include "base/rtl/exe/tests/modeldisk.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"

namespace {

constexpr const char16_t* PATH = u"\\fuzz\\Tq.dat";
constexpr const char16_t* SOURCE_PATH = u"\\fuzz\\source\\Tq.dat";
constexpr uint32_t FILES = 6;
constexpr uint32_t STREAMS = 3;

void Quiet(int, const char16_t*) {}

// A source archive for copies: files FILES - 1 to FILES + 1, the last one
// also linked as FILES + 2. Made once, with no other model disks in place.
const std::vector<uint8_t>& SourceImage() {
    static const std::vector<uint8_t> image = [] {
        ModelDiskTable table;
        ModelDisk disk;
        table.disks[SOURCE_PATH] = &disk;
        int error = 0;
        CIoObject* archive = ArchiveIoOpen(SOURCE_PATH, FILE_OPEN_WRITE, &error, nullptr);
        for (uint32_t id = FILES - 1; id <= FILES + 1; ++id) {
            std::vector<uint8_t> data = Content(id, 0, 1000 + id, 300 * id);
            uint32_t opened = 0;
            ArchiveFileWrite(archive, id, 0, data.data(), (uint32_t)data.size(), id % 2, &opened);
            ArchiveFileClose(archive, id, 0, &opened);
        }
        ArchiveFileLink(archive, FILES + 2, FILES + 1);
        ArchiveIoRelease(archive);
        disk.Drain();
        return disk.View();
    }();
    return image;
}

struct Handle {
    uint32_t fileId;
    uint8_t stream;
    uint32_t opened;
};

enum class End { CUT, KILL, CLOSE };

class DiskRun {
public:
    explicit DiskRun(FuzzedDataProvider* input) : m_in(input) {
        m_source.platter = SourceImage();
        m_table.disks[SOURCE_PATH] = &m_source;
        for (uint32_t id = FILES - 1; id <= FILES + 1; ++id)
            m_written.insert({id, 0, 1000 + id});
    }

    void Go() {
        // Half the inputs run without failures, cuts, kills or copies, so
        // that every reopen is checked exactly.
        m_faults = m_in->ConsumeBool();
        NewDisk({}, {});
        Open();
        while (m_in->remaining_bytes())
            Operation();
        Finish(End::CLOSE);
        Open();
        CheckAll();
        Finish(End::CLOSE);
    }

private:
    FuzzedDataProvider* m_in;
    ModelDiskTable m_table;
    ModelDisk m_source;
    std::deque<ModelDisk> m_disks;  // every process's disk, kept to the end
    ModelDisk* m_disk = nullptr;
    CIoObject* m_archive = nullptr;
    std::vector<CIoObject*> m_shares;  // more opens of the same archive
    bool m_writable = false;
    std::vector<Handle> m_handles;
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> m_written;  // file id, stream, generation
    uint32_t m_generation = 0;
    bool m_faults = false;  // failures, cuts, kills and copies may come
    bool m_failed = false;  // a failure was injected at some time
    // What the archive holds while m_exact: each file id names a group (linked
    // ids share one), each group's streams their last version {writer, generation}.
    bool m_exact = true;
    std::map<uint32_t, uint32_t> m_groupOf;
    std::map<std::pair<uint32_t, uint8_t>, std::pair<uint32_t, uint32_t>> m_versions;
    uint32_t m_groups = 0;

    uint32_t Pick(uint32_t below) { return m_in->ConsumeIntegralInRange<uint32_t>(0, below - 1); }
    uint32_t FileId() { return 1 + Pick(FILES); }
    uint8_t Stream() { return (uint8_t)Pick(STREAMS); }
    // Packing is the compressor's business and slow under the sanitizers:
    // one write in eight tries it.
    bool StoreRaw() { return Pick(8) != 1; }

    void NewDisk(std::vector<uint8_t> platter, std::vector<ModelDisk::Cached> cache) {
        m_disks.emplace_back();
        m_disk = &m_disks.back();
        m_disk->platter = std::move(platter);
        m_disk->cache = std::move(cache);
        m_table.disks[PATH] = m_disk;
    }

    // Fails the I/Os from `first` on: the first of this disk is 1.
    void FailFrom(uint64_t first) {
        for (uint32_t count = 1 + Pick(3); count; --count)
            m_disk->failIos.insert(first++);
        m_failed = true;
        m_exact = false;
    }

    void Open() {
        m_disk->workerOrder = m_in->ConsumeBool();
        m_disk->random.seed(m_in->ConsumeIntegral<uint8_t>());
        m_writable = Pick(8) != 0;
        if (m_faults && !Pick(4))
            FailFrom(1 + Pick(4));
        int error = 0;
        m_archive = ArchiveIoOpen(PATH, m_writable ? FILE_OPEN_WRITE : FILE_OPEN_READ, &error, nullptr);
        // Only a read-only open of no archive, or a failure, is refused.
        ASSERT(m_archive || (!m_writable && error == FILE_ERROR_NOT_ARCHIVE) || !m_disk->failIos.empty());
        ASSERT(m_archive || error);
        if (m_archive && m_exact)
            CheckExact();
    }

    // The process ends; the next one starts on what the disk keeps.
    void Finish(End how) {
        std::vector<uint8_t> platter;
        std::vector<ModelDisk::Cached> cache;
        if (how == End::CUT) {
            platter = m_disk->Cut(m_in->ConsumeIntegral<uint32_t>());
            m_exact = false;
        } else if (how == End::KILL) {
            platter = m_disk->platter;
            cache = m_disk->cache;
            m_disk->dead = true;
            m_exact = false;
        } else if (m_archive && m_writable) {
            // A clean close saves what a batch left unsaved.
            ArchiveAutoFlush(m_archive, true);
        }
        for (Handle& handle : m_handles)
            ArchiveFileClose(m_archive, handle.fileId, handle.stream, &handle.opened);
        m_handles.clear();
        for (CIoObject* share : m_shares)
            ArchiveIoRelease(share);
        m_shares.clear();
        ArchiveIoRelease(m_archive);
        m_archive = nullptr;
        m_disk->Drain();
        // Nothing of the process may outlive it.
        ASSERT(!m_disk->open);
        {
            FileLayerScope lock;
            ASSERT(!IoObjectFind(PATH));
        }
        if (how == End::CLOSE) {
            platter = m_disk->platter;
            cache = m_disk->cache;
        }
        NewDisk(std::move(platter), std::move(cache));
    }

    // Generation m_generation of a stream was written under `fileId`.
    void Written(uint32_t fileId, uint8_t stream) {
        m_written.insert({fileId, stream, m_generation});
        auto group = m_groupOf.emplace(fileId, m_groups + 1).first;
        if (group->second > m_groups)
            m_groups = group->second;
        m_versions[{group->second, stream}] = {fileId, m_generation};
    }

    // Every stream holds exactly its last version; nothing else exists.
    void CheckExact() {
        for (uint32_t fileId = 1; fileId <= FILES; ++fileId) {
            for (uint8_t stream = 0; stream < STREAMS; ++stream) {
                auto group = m_groupOf.find(fileId);
                auto version = group == m_groupOf.end() ? m_versions.end()
                                                        : m_versions.find({group->second, stream});
                uint32_t opened = 0;
                bool found = ArchiveFileOpen(m_archive, fileId, stream, FILE_OPEN_READ, &opened) && opened;
                ASSERT(found == (version != m_versions.end()));
                if (!found)
                    continue;
                uint32_t bytes = 0;
                const uint8_t* data = (const uint8_t*)ArchiveFileLock(m_archive, fileId, stream, opened, &bytes);
                std::vector<uint8_t> content(data, data + bytes);
                FileBufferUnlock(data);
                ArchiveFileClose(m_archive, fileId, stream, &opened);
                ASSERT(GenerationOf(content, version->second.first, stream) == version->second.second);
            }
        }
    }

    void Write(uint32_t* opened) {
        uint32_t fileId = FileId();
        uint8_t stream = Stream();
        uint32_t length = m_in->ConsumeIntegralInRange<uint32_t>(0, 2000);
        std::vector<uint8_t> data = Content(fileId, stream, ++m_generation, length);
        Written(fileId, stream);
        uint32_t own = 0;
        if (!opened)
            opened = &own;
        ArchiveFileWrite(m_archive, fileId, stream, data.data(), (uint32_t)data.size(), StoreRaw(), opened);
        if (opened == &own)
            ArchiveFileClose(m_archive, fileId, stream, &own);
        else
            m_handles.push_back({fileId, stream, *opened});
    }

    // A locked content is a whole version of its stream, or empty.
    void Check(const uint8_t* data, uint32_t bytes, uint8_t stream) {
        if (!bytes) {
            ASSERT(m_failed);
            return;
        }
        std::vector<uint8_t> content(data, data + bytes);
        ASSERT(bytes >= 4);
        uint32_t source = data[0] | data[1] << 8 | data[2] << 16 | (uint32_t)data[3] << 24;
        int64_t generation = GenerationOf(content, source, stream);
        ASSERT(generation >= 0);
        ASSERT(m_written.count({source, stream, (uint32_t)generation}));
    }

    void Lock(uint32_t fileId, uint8_t stream, uint32_t opened) {
        (void)ArchiveFileIsReady(m_archive, fileId, stream, opened);
        uint32_t bytes = 0;
        const uint8_t* data = (const uint8_t*)ArchiveFileLock(m_archive, fileId, stream, opened, &bytes);
        ASSERT(data);
        Check(data, bytes, stream);
        FileBufferUnlock(data);
    }

    void CheckAll() {
        if (!m_archive)
            return;
        for (uint32_t fileId = 1; fileId <= FILES; ++fileId) {
            for (uint8_t stream = 0; stream < STREAMS; ++stream) {
                uint32_t opened = 0;
                if (!ArchiveFileOpen(m_archive, fileId, stream, FILE_OPEN_READ, &opened) || !opened)
                    continue;
                Lock(fileId, stream, opened);
                ArchiveFileClose(m_archive, fileId, stream, &opened);
            }
        }
    }

    // Copies what the archive lacks of the source's files; a copy may be
    // canceled part-way.
    void Copy() {
        int error = 0;
        CIoObject* source = ArchiveIoOpen(SOURCE_PATH, FILE_OPEN_READ, &error, nullptr);
        ASSERT(source);
        TArray<ArchiveListEntry> list;
        ArchiveListFiles(source, &list);
        uint32_t cancelAt = Pick(8);
        auto progress = [](void* context, uint64_t, uint64_t) { return (*static_cast<uint32_t*>(context))-- != 0; };
        uint32_t canceled = 0;
        ArchiveCopyFiles(source, m_archive, &list, cancelAt < 4 ? +progress : nullptr, &cancelAt, &canceled);
        ArchiveIoRelease(source);
        m_source.Drain();
    }

    void Operation() {
        uint32_t op = Pick(18);
        if (!m_faults && (op == 11 || op == 12 || op == 13 || op == 15))
            op = 9;
        if (!m_archive && (op < 12 || op > 14))
            op = 14;  // nothing to work on: the process ends
        bool writes = m_writable;
        switch (op) {
            case 0:
            case 1:
                if (writes)
                    Write(nullptr);
                break;
            case 2:
                if (writes && !m_handles.empty()) {
                    // Written through a kept handle.
                    Handle& handle = m_handles[Pick((uint32_t)m_handles.size())];
                    std::vector<uint8_t> data = Content(handle.fileId, handle.stream, ++m_generation, Pick(900));
                    Written(handle.fileId, handle.stream);
                    ArchiveFileWrite(m_archive, handle.fileId, handle.stream, data.data(), (uint32_t)data.size(),
                                     StoreRaw(), &handle.opened);
                } else if (writes) {
                    uint32_t opened = 0;
                    Write(&opened);
                }
                break;
            case 3:
                if (writes) {
                    uint32_t fileId = FileId();
                    ASSERT(ArchiveFileDelete(m_archive, fileId) == (m_groupOf.erase(fileId) != 0) || !m_exact);
                }
                break;
            case 4:
                if (writes) {
                    uint32_t link = FileId(), existing = FileId();
                    bool linked = ArchiveFileLink(m_archive, link, existing);
                    auto group = m_groupOf.find(existing);
                    ASSERT(linked == (group != m_groupOf.end()) || !m_exact);
                    if (group != m_groupOf.end())
                        m_groupOf[link] = group->second;
                }
                break;
            case 5:
                if (writes)
                    ArchiveAutoFlush(m_archive, m_in->ConsumeBool());
                break;
            case 6: {
                Handle handle = {FileId(), Stream(), 0};
                if (ArchiveFileOpen(m_archive, handle.fileId, handle.stream, FILE_OPEN_READ, &handle.opened) &&
                    handle.opened)
                    m_handles.push_back(handle);
                break;
            }
            case 7:
                if (!m_handles.empty()) {
                    const Handle& handle = m_handles[Pick((uint32_t)m_handles.size())];
                    Lock(handle.fileId, handle.stream, handle.opened);
                }
                break;
            case 8:
                if (!m_handles.empty()) {
                    uint32_t at = Pick((uint32_t)m_handles.size());
                    ArchiveFileClose(m_archive, m_handles[at].fileId, m_handles[at].stream, &m_handles[at].opened);
                    m_handles.erase(m_handles.begin() + at);
                }
                break;
            case 9:
            case 10:
                for (uint32_t steps = 1 + Pick(8); steps && m_disk->Step(); --steps) {
                }
                break;
            case 11:
                // The next I/Os, or a few after them, fail.
                FailFrom(m_disk->ios + 1 + Pick(4));
                break;
            case 12:
                Finish(End::CUT);
                Open();
                break;
            case 13:
                Finish(End::KILL);
                Open();
                break;
            case 14:
                Finish(End::CLOSE);
                Open();
                break;
            case 15:
                if (writes) {
                    Copy();
                    m_exact = false;
                }
                break;
            case 16: {
                int error = 0;
                if (CIoObject* share =
                        ArchiveIoOpen(PATH, m_writable ? FILE_OPEN_WRITE : FILE_OPEN_READ, &error, nullptr))
                    m_shares.push_back(share);
                break;
            }
            default:
                if (!m_shares.empty()) {
                    ArchiveIoRelease(m_shares.back());
                    m_shares.pop_back();
                }
                break;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = LogSinkInstall(Quiet);
    (void)quiet;
    SourceImage();  // made before the run's own disks go behind the table
    FuzzedDataProvider input(data, size);
    DiskRun(&input).Go();
    return 0;
}
