// Seeded workloads on an archive over the model disk: writes, links, deletes,
// batches and copies through the archive I/O, with the model stepped between
// them; a power cut at a chosen item, then a reopen that checks every file
// against what its last completed save held. Shared by the durability tests
// and the longer sweep.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/exe/tests/archivecontent.h"
#include "base/rtl/exe/tests/modeldisk.h"

struct ArchiveModelPlan {
    uint32_t seed = 1;
    uint32_t ops = 24;
    uint64_t cutAt = UINT64_MAX;  // items carried out before the cut; past the end: cut after all
    uint32_t failWrite = 0;       // 1-based write or flush to fail; 0: none
    uint32_t failFlush = 0;
    bool workerOrder = false;
    bool releaseEarly = false;  // release the archive with its transfers still queued
    uint64_t killAt = 0;        // kill the process after this many items, then run again and cut there
};

struct ArchiveModelResult {
    uint64_t items = 0;  // items the disk carried out
    uint32_t writes = 0, flushes = 0;
    uint32_t saves = 0;  // saves that completed
    uint64_t failedAt = 0;  // items carried out when the write or flush failed
    std::vector<std::string> faults;
};

class ArchiveModelRun {
public:
    static constexpr uint32_t FILES = 8;
    static constexpr uint32_t STREAMS = 2;

    explicit ArchiveModelRun(const ArchiveModelPlan& plan) : m_plan(plan), m_random(plan.seed) {}

    ArchiveModelResult Run() {
        {
            // What an earlier run left behind would be reached through the
            // open-files hash, on a disk that is gone.
            FileLayerScope lock;
            if (IoObjectFind(PATH) || IoObjectFind(SECOND_PATH)) {
                m_result.faults.push_back("an earlier run left its archive open");
                return m_result;
            }
        }
        ModelDiskTable table;
        ModelDisk source;
        table.disks[SOURCE_PATH] = &source;
        MakeSource(&source);
        ModelDisk first, second;
        table.disks[PATH] = &first;
        first.failWrite = m_plan.failWrite;
        first.failFlush = m_plan.failFlush;
        if (!m_plan.killAt) {
            Phase(&first, PATH, m_plan.cutAt, false);
            m_result.items = first.run;
            m_result.writes = first.writes;
            m_result.flushes = first.flushes;
            m_result.failedAt = first.failedAt;
        } else {
            // The process dies; what the system holds stays for the next run.
            Phase(&first, PATH, m_plan.killAt, true);
            second.platter = m_killPlatter;
            second.cache = m_killCache;
            table.disks[SECOND_PATH] = &second;
            Phase(&second, SECOND_PATH, m_plan.cutAt, false);
            m_result.items = second.run;
        }
        // Nothing of a run may outlive it: a later run would reach it.
        {
            FileLayerScope lock;
            if (first.open || second.open || IoObjectFind(PATH) || IoObjectFind(SECOND_PATH))
                m_result.faults.push_back("a host file stays open after release and drain");
        }
        m_result.saves = m_savedCount;
        if (m_result.faults.empty())
            Check(&table, m_left);
        return m_result;
    }

private:
    static constexpr const char16_t* PATH = u"\\model\\Tq.dat";
    static constexpr const char16_t* SOURCE_PATH = u"\\model\\source\\Tq.dat";
    static constexpr const char16_t* REOPEN_PATH = u"\\model\\after\\Tq.dat";
    static constexpr const char16_t* SECOND_PATH = u"\\model\\second\\Tq.dat";

    // One process's run on the disk of `path`, ended by a power cut or a
    // kill at `stopAt` items (or after everything). The run after a kill
    // opens what the kill left, even when that is nothing at all.
    void Phase(ModelDisk* disk, const char16_t* path, uint64_t stopAt, bool kill) {
        bool second = path == SECOND_PATH;
        // The second run's cut counts from its first operation.
        disk->cutAt = second ? UINT64_MAX : stopAt;
        disk->cutSeed = m_plan.seed * 31 + (uint32_t)stopAt;
        disk->workerOrder = m_plan.workerOrder;
        disk->random.seed(m_plan.seed + (kill ? 0 : 7));
        disk->onCut = [this, disk, kill] {
            Observe();
            if (kill) {
                m_killPlatter = disk->platter;
                m_killCache = disk->cache;
            }
            m_cutSaved = m_saved;
            m_cut = true;
        };
        int error = 0;
        m_archive = ArchiveIoOpen(path, FILE_OPEN_WRITE, &error, nullptr);
        m_cut = false;
        if (!m_archive) {
            m_result.faults.push_back("archive did not open");
            return;
        }
        if (second) {
            // What this run loaded is no save of its own; it must hold what
            // the killed run saved, and is what this run starts from.
            m_sequence = ArchiveIoManager(m_archive)->m_descriptor.sequence;
            m_loadedSaved = ArchiveIoManager(m_archive)->m_savedSequence;
            CheckFiles(m_archive, "after the kill: ");
            Resync(false);
            disk->cutAt = stopAt == UINT64_MAX ? stopAt : disk->run + stopAt;
        }
        Observe();
        for (uint32_t op = 0; op < m_plan.ops && !m_cut; ++op) {
            Operation();
            Observe();
            for (uint32_t steps = m_random() % 5; steps && disk->Step(); --steps)
                Observe();
        }
        if (m_plan.releaseEarly) {
            ArchiveIoRelease(m_archive);
            m_archive = nullptr;
        }
        while (disk->Step())
            Observe();
        if (!disk->dead) {
            disk->cutAt = 0;
            disk->CutIfDue();
        }
        m_left = disk->left;
        if (m_archive)
            ArchiveIoRelease(m_archive);
        m_archive = nullptr;
        disk->Drain();
    }

    struct Version {
        uint32_t source = 0;  // the id whose write made it; 0: absent
        int64_t generation = -1;
        bool operator<(const Version& o) const {
            return source != o.source ? source < o.source : generation < o.generation;
        }
    };
    struct Event {
        uint64_t time;
        Version version;
    };

    ArchiveModelPlan m_plan;
    std::mt19937 m_random;
    ArchiveModelResult m_result;
    CIoObject* m_archive = nullptr;
    uint64_t m_clock = 0;
    uint32_t m_generation = 0;
    std::map<uint32_t, std::vector<Event>> m_history;  // id << 8 | stream
    std::map<uint32_t, uint32_t> m_groupOf;            // id -> the ids sharing its content
    std::map<uint32_t, std::set<uint32_t>> m_groups;  // a new file's content gets a group of its own
    uint32_t m_groupCount = 0;
    std::map<uint32_t, uint64_t> m_saveTime;  // sequence -> the clock when its save began
    uint32_t m_sequence = 0;
    uint32_t m_saved = 0;  // sequence of the last completed save
    uint32_t m_loadedSaved = UINT32_MAX;
    std::vector<uint8_t> m_killPlatter, m_left;
    std::vector<ModelDisk::Cached> m_killCache;
    uint32_t m_savedCount = 0;
    uint32_t m_cutSaved = 0;
    bool m_cut = false;
    std::map<uint32_t, Version> m_sourceFiles;

    void Observe() {
        if (!m_archive || m_cut)
            return;
        const ArchiveMgr* mgr = ArchiveIoManager(m_archive);
        if (mgr->m_descriptor.sequence != m_sequence) {
            m_sequence = mgr->m_descriptor.sequence;
            m_saveTime[m_sequence] = m_clock;
        }
        if (mgr->m_savedSequence != m_saved && mgr->m_savedSequence != m_loadedSaved) {
            m_saved = mgr->m_savedSequence;
            ++m_savedCount;
        }
    }

    Version Current(uint32_t id, uint32_t stream) {
        auto& events = m_history[id << 8 | stream];
        return events.empty() ? Version{} : events.back().version;
    }

    void Record(uint32_t id, uint32_t stream, Version version) {
        m_history[id << 8 | stream].push_back({++m_clock, version});
    }

    void Forget(uint32_t id) {
        auto found = m_groupOf.find(id);
        if (found == m_groupOf.end())
            return;
        m_groups[found->second].erase(id);
        m_groupOf.erase(found);
        for (uint32_t stream = 0; stream < STREAMS; ++stream)
            Record(id, stream, {});
    }

    void Join(uint32_t id, uint32_t group) {
        m_groupOf[id] = group;
        m_groups[group].insert(id);
    }

    void Write(uint32_t id, uint32_t stream) {
        std::vector<uint8_t> data = Content(id, stream, ++m_generation, m_random() % 1500);
        uint32_t opened = 0;
        ArchiveFileWrite(m_archive, id, (uint8_t)stream, data.data(), (uint32_t)data.size(), m_random() % 2,
                         &opened);
        ArchiveFileClose(m_archive, id, (uint8_t)stream, &opened);
        if (!m_groupOf.count(id))
            Join(id, ++m_groupCount);
        for (uint32_t member : std::set<uint32_t>(m_groups[m_groupOf[id]]))
            Record(member, stream, {id, m_generation});
    }

    void Link(uint32_t link, uint32_t existing) {
        bool linked = ArchiveFileLink(m_archive, link, existing);
        if (!linked || link == existing)
            return;
        Forget(link);
        Join(link, m_groupOf[existing]);
        for (uint32_t stream = 0; stream < STREAMS; ++stream)
            Record(link, stream, Current(existing, stream));
    }

    void Operation() {
        uint32_t kind = m_random() % 16;
        uint32_t id = 1 + m_random() % FILES;
        if (kind < 9) {
            Write(id, m_random() % STREAMS);
        } else if (kind < 11) {
            ArchiveFileDelete(m_archive, id);
            Forget(id);
        } else if (kind < 13) {
            Link(id, 1 + m_random() % FILES);
        } else if (kind < 15) {
            ArchiveAutoFlush(m_archive, false);
            for (uint32_t n = 1 + m_random() % 4; n; --n)
                Write(1 + m_random() % FILES, m_random() % STREAMS);
            ArchiveAutoFlush(m_archive, true);
        } else {
            Copy();
        }
    }

    // A source archive of a few files, some of them linked.
    void MakeSource(ModelDisk* disk) {
        int error = 0;
        CIoObject* source = ArchiveIoOpen(SOURCE_PATH, FILE_OPEN_WRITE, &error, nullptr);
        for (uint32_t id = FILES - 2; id <= FILES + 1; ++id) {
            std::vector<uint8_t> data = Content(id, 0, 1000 + id, 200 + id * 50);
            uint32_t opened = 0;
            ArchiveFileWrite(source, id, 0, data.data(), (uint32_t)data.size(), false, &opened);
            ArchiveFileClose(source, id, 0, &opened);
            m_sourceFiles[id] = {id, 1000 + id};
        }
        ArchiveFileLink(source, FILES + 2, FILES + 1);
        ArchiveIoRelease(source);
        disk->Drain();
        disk->failWrite = disk->failFlush = 0;
    }

    // Copies what the archive lacks of the source's files; ids the archive
    // holds keep their content.
    void Copy() {
        int error = 0;
        CIoObject* source = ArchiveIoOpen(SOURCE_PATH, FILE_OPEN_READ, &error, nullptr);
        if (!source)
            return;
        TArray<ArchiveListEntry> list;
        ArchiveListFiles(source, &list);
        uint32_t canceled = 0;
        ArchiveCopyFiles(source, m_archive, &list, nullptr, nullptr, &canceled);
        ArchiveIoRelease(source);
        Resync(true);
    }

    // After a copy, which replaces files that lack streams of the source's
    // (and every id naming them), or a reload, the groups and versions follow
    // what the archive now shows.
    void Resync(bool afterCopy) {
        const ArchiveMgr* mgr = ArchiveIoManager(m_archive);
        std::map<uint32_t, uint32_t> groupOfIndex;
        for (uint32_t id = 1; id <= FILES; ++id) {
            auto found = m_groupOf.find(id);
            if (found != m_groupOf.end())
                m_groups[found->second].erase(id);
        }
        m_groupOf.clear();
        for (const DirSlot& slot : mgr->m_slots) {
            if (!slot.fileId || slot.fileId > FILES)
                continue;
            uint32_t group = groupOfIndex.emplace(slot.mftIndex, m_groupCount + 1).first->second;
            m_groupCount = std::max(m_groupCount, group);
            Join(slot.fileId, group);
        }
        for (uint32_t id = 1; id <= FILES; ++id) {
            for (uint32_t stream = 0; stream < STREAMS; ++stream) {
                Version now = Read(m_archive, id, (uint8_t)stream);
                Version was = Current(id, stream);
                if (!(now < was || was < now))
                    continue;
                // A copy leaves a stream as it was, or makes it the source's or
                // absent. Not told: after a cut the disk shows nothing new, and
                // content whose write failed reads torn until written again.
                Version copied = stream == 0 && m_sourceFiles.count(id) ? m_sourceFiles[id] : Version{};
                bool told = afterCopy && !m_cut && !m_plan.failWrite && !m_plan.failFlush;
                if (told && (now < copied || copied < now) && now.generation >= 0)
                    m_result.faults.push_back("after a copy: file " + std::to_string(id) + ":" +
                                              std::to_string(stream) + " holds " + Describe(now));
                Record(id, stream, now);
            }
        }
    }

    // Every stream holds a version no older than the last completed save's.
    void Check(ModelDiskTable* table, const std::vector<uint8_t>& left) {
        ModelDisk after;
        after.platter = left;
        table->disks[REOPEN_PATH] = &after;
        int error = 0;
        CIoObject* archive = ArchiveIoOpen(REOPEN_PATH, FILE_OPEN_WRITE, &error, nullptr);
        if (!archive) {
            m_result.faults.push_back("archive did not open after the cut");
            return;
        }
        CheckFiles(archive, "");
        ArchiveIoRelease(archive);
        after.Drain();
    }

    void CheckFiles(CIoObject* archive, const std::string& when) {
        uint64_t time = m_saveTime.count(m_cutSaved) ? m_saveTime[m_cutSaved] : 0;
        for (uint32_t id = 1; id <= FILES; ++id) {
            for (uint32_t stream = 0; stream < STREAMS; ++stream) {
                std::set<Version> allowed;
                Version atSave;
                for (const Event& event : m_history[id << 8 | stream]) {
                    if (event.time <= time)
                        atSave = event.version;
                    else
                        allowed.insert(event.version);
                }
                allowed.insert(atSave);
                Version found = Read(archive, id, (uint8_t)stream);
                if (!allowed.count(found)) {
                    m_result.faults.push_back(when + "file " + std::to_string(id) + ":" + std::to_string(stream) +
                                              " holds " + Describe(found) + ", saved " + Describe(atSave) +
                                              " (save " + std::to_string(m_cutSaved) + ")");
                }
            }
        }
    }

    static std::string Describe(const Version& v) {
        if (!v.source)
            return v.generation < 0 ? "nothing" : "torn content";
        return std::to_string(v.source) + "/" + std::to_string(v.generation);
    }

    static Version Read(CIoObject* archive, uint32_t id, uint8_t stream) {
        uint32_t opened = 0;
        if (!ArchiveFileOpen(archive, id, stream, FILE_OPEN_READ, &opened) || !opened)
            return {};
        uint32_t bytes = 0;
        const uint8_t* p = (const uint8_t*)ArchiveFileLock(archive, id, stream, opened, &bytes);
        std::vector<uint8_t> data(p, p + bytes);
        FileBufferUnlock(p);
        ArchiveFileClose(archive, id, stream, &opened);
        Version version;
        version.generation = 0;  // torn unless it names itself
        if (data.size() >= 4) {
            uint32_t source = data[0] | data[1] << 8 | data[2] << 16 | (uint32_t)data[3] << 24;
            int64_t generation = GenerationOf(data, source, stream);
            if (generation >= 0)
                version = {source, generation};
        }
        return version;
    }
};

// The sweeps over one seed's workload, with a tally of runs and faults (the
// first few kept with the plan that led to them).
struct ArchiveModelSweep {
    uint32_t runs = 0, faults = 0, saves = 0;
    std::string first;

    ArchiveModelResult Run(const ArchiveModelPlan& plan) {
        ArchiveModelResult result = ArchiveModelRun(plan).Run();
        ++runs;
        saves += result.saves;
        if (!result.faults.empty() && faults++ < 4)
            first += "seed " + std::to_string(plan.seed) + " cut " + std::to_string(plan.cutAt) + " kill " +
                     std::to_string(plan.killAt) + " write " + std::to_string(plan.failWrite) + " flush " +
                     std::to_string(plan.failFlush) + ": " + result.faults[0] + "\n";
        return result;
    }

    // A power cut at every item.
    void PowerCuts(uint32_t seed, uint32_t ops) {
        ArchiveModelPlan plan;
        plan.seed = seed;
        plan.ops = ops;
        uint64_t items = Run(plan).items;
        for (uint64_t cut = 0; cut <= items; ++cut) {
            plan.cutAt = cut;
            Run(plan);
        }
    }

    // A kill at every item, then a second run cut after each of `cuts` items.
    void KillsThenCuts(uint32_t seed, uint32_t ops, const std::vector<uint64_t>& cuts) {
        ArchiveModelPlan plan;
        plan.seed = seed;
        plan.ops = ops;
        uint64_t items = Run(plan).items;
        for (uint64_t kill = 1; kill <= items; ++kill) {
            plan.killAt = kill;
            for (uint64_t cut : cuts) {
                plan.cutAt = cut;
                Run(plan);
            }
        }
    }

    // A failure at every write and every flush, completions in worker order,
    // the archive released early in every other run and the others run again
    // with a power cut a few items after the failure, before later saves mend
    // what it did. The first write is the new archive's header: failed, the
    // archive does not open, as it must not.
    void Failures(uint32_t seed, uint32_t ops) {
        ArchiveModelPlan plan;
        plan.seed = seed;
        plan.ops = ops;
        plan.workerOrder = true;
        ArchiveModelResult whole = Run(plan);
        for (uint32_t n = 2; n <= whole.writes + whole.flushes; ++n) {
            ArchiveModelPlan failing = plan;
            bool write = n <= whole.writes;
            (write ? failing.failWrite : failing.failFlush) = write ? n : n - whole.writes;
            failing.releaseEarly = n % 2;
            uint64_t failedAt = Run(failing).failedAt;
            if (!failedAt || failing.releaseEarly)
                continue;
            failing.cutAt = failedAt + 1 + n % 5;
            Run(failing);
        }
    }

    // Each of the first `failures` writes (after the new archive's header)
    // and flushes fails, the process is killed at each of the first `kills`
    // items, and a second run starts on what the kill left (nothing at all,
    // where the failed flush dropped everything) and is cut after `cut`.
    void FailuresThenKills(uint32_t seed, uint32_t ops, uint32_t failures, uint64_t kills, uint64_t cut) {
        ArchiveModelPlan plan;
        plan.seed = seed;
        plan.ops = ops;
        plan.workerOrder = true;
        plan.cutAt = cut;
        for (uint32_t n = 1; n <= failures; ++n) {
            for (bool write : {true, false}) {
                ArchiveModelPlan failing = plan;
                (write ? failing.failWrite : failing.failFlush) = write ? n + 1 : n;
                for (uint64_t kill = 1; kill <= kills; ++kill) {
                    failing.killAt = kill;
                    Run(failing);
                }
            }
        }
    }
};
