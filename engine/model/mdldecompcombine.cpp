/*
 * Walks a full skeleton chunk, gathers the animation files a packed model names, and merges their
 * sequences and events with the model's own. The walk fills one info per skeleton from raw bytes;
 * the combiner opens each named file, walks its skeleton, compares it with the info at index 0 and
 * follows that file's own list recursively. Accepted files go into the shared lists of infos,
 * names and resolved paths, so later files are checked against what earlier ones added. The merge
 * runs on the finished infos, and an info's place in that list decides who wins a shared animation
 * id.
 */
#include "engine/model/mdldecompcombine.h"

#include <algorithm>

#include "base/os/ospath.h"
#include "base/rtl/file.h"
#include "base/rtl/filedisplay.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/model/mdlfile.h"
#include "engine/model/mdlreadint.h"

namespace {

constexpr uint32_t MAX_SKELETONS = 255;  // owners are single bytes
constexpr uint32_t MAX_SEQUENCES = 65535;

}  // namespace

// The name comes back in a buffer that MemFree must release, so it is copied into a string before
// it is freed.
std::u16string MdlDisplayName(const char16_t* path) {
    char16_t* name = FileGetDisplayName(path);
    std::u16string copy(name);
    MemFree(name);
    return copy;
}

// Steps through the sections in file order, as a section's position is known only after all before
// it have been measured. Just the header, events and sequences are kept; the rest is skipped with
// its size checked. On false, info may be partly filled and should be dropped.
bool MdlSkelWalk(const void* data, size_t size, MdlSkelInfo* info) {
    ByteReader r(data, size);
    if (!MdlFits(r, 1, MODEL_SKEL_HEADER_BYTES))
        return false;
    r.Bytes(info->header, MODEL_SKEL_HEADER_BYTES);
    const uint8_t* h = info->header;
    uint32_t seqCount = ByteLoadU32(h + 24), trackCount = ByteLoadU32(h + 44);
    uint32_t eventCount = ByteLoadU16(h + 60);
    // Tests the size before moving. Count and size are 64-bit, so the product of two 32-bit
    // factors cannot wrap to a small number.
    auto skip = [&](uint64_t count, uint64_t size) { return MdlFits(r, count, size) && r.Skip(count * size); };
    // Walks n records, each a 4-byte value, a key count and then that many keys of key bytes. With
    // key 8 and a count of 3 a record takes 8 + 24 = 32 bytes.
    auto curves = [&](uint32_t n, uint32_t key) {
        for (uint32_t i = 0; i < n; ++i) {
            if (!MdlFits(r, 1, 8))
                return false;
            r.U32();
            if (!skip(r.U32(), key))
                return false;
        }
        return true;
    };
    if (!skip(ByteLoadU32(h + 20), 16) || !skip(ByteLoadU32(h + 52), 24) || !skip(trackCount, 16))
        return false;
    // The fixed 16-byte track entries come first as one table, then one variable block per track:
    // three 16-bit counts and their keys. Counts of 2, 1 and 1 give 32 + 20 + 16 = 68 bytes after
    // the counts.
    for (uint32_t i = 0; i < trackCount; ++i) {
        if (!MdlFits(r, 1, 6))
            return false;
        uint64_t a = r.U16(), b = r.U16(), c = r.U16();
        if (!skip(1, 16 * a + 20 * b + 16 * c))
            return false;
    }
    for (uint32_t i = 0, n = ByteLoadU32(h + 56); i < n; ++i) {
        if (!MdlFits(r, 1, 12))
            return false;
        r.U32();
        uint32_t k = r.U32();
        r.U32();
        // A count above 16 bits gets its own log line; the other malformed sizes here fail
        // silently and leave the message to the caller.
        if (k > 65535) {
            LogMsg(LOG_ERROR, "PartialSkeleton decomp error");
            return false;
        }
        if (!skip(k, 4))
            return false;
    }
    // Events are stored as two arrays, all 4-byte times and then all 1-byte kinds, hence 5 bytes
    // each in the check. Checking before the resize keeps a bad count from sizing the vectors.
    if (!MdlFits(r, eventCount, 5))
        return false;
    info->eventTimes.resize(eventCount);
    for (int32_t& t : info->eventTimes)
        t = r.I32();
    info->eventKinds.resize(eventCount);
    r.Bytes(info->eventKinds.data(), info->eventKinds.size());
    if (!MdlFits(r, seqCount, 23))
        return false;
    // Read field by field because the file record is packed to 23 bytes (1 + 4 + 4 + 4 + 1 + 1 + 4
    // + 4), while MdlSeq is padded and holds wider event indexes.
    info->sequences.resize(seqCount);
    for (MdlSeq& s : info->sequences) {
        s.owner = r.U8();
        s.animId = r.U32();
        s.start = r.U32();
        s.end = r.U32();
        s.firstEvent = r.U8();
        s.endEvent = r.U8();
        s.loopOffset = r.U32();
        s.value = r.U32();
    }
    for (uint32_t i = 0, n = ByteLoadU16(h + 82); i < n; ++i) {
        if (!MdlFits(r, 1, 16))
            return false;
        r.Skip(12);
        if (!skip(r.U32(), 4))
            return false;
    }
    if (!skip(ByteLoadU32(h + 64), 22) || !skip(ByteLoadU32(h + 68), 12))
        return false;
    uint32_t texAnims = ByteLoadU32(h + 72);
    if (!skip(texAnims, 20))
        return false;
    for (uint32_t i = 0; i < texAnims; ++i) {
        if (!MdlFits(r, 1, 4))
            return false;
        uint64_t a = r.U16(), b = r.U16();
        if (!skip(1, 16 * a + 16 * b))
            return false;
    }
    if (!curves(ByteLoadU16(h + 80), 8) || !curves(h[84], 8) || !curves(h[85], 8) || !curves(h[86], 5) ||
        !curves(h[87], 20))
        return false;
    if (!skip(ByteLoadU16(h + 62), 12))
        return false;
    // The sections must use up the chunk exactly; leftover bytes mean that some count did not
    // match the data.
    return r.AtEnd();
}

namespace {

// State shared by the whole recursion. The pointers are borrowed from the caller and must outlive
// Combine; infos must already hold the model's own entry, as Compare reads index 0.
struct Combiner {
    const char16_t* modelName;  // the top-level model's own path
    std::vector<MdlSkelInfo>* infos;
    std::vector<uint8_t>* names;
    std::vector<std::u16string> seen;  // resolved paths taking part
    uint32_t combined = 0;

    void Combine(const char16_t* fileName, HRiff packed);
    bool ReadFull(const char16_t* resolved, uint32_t fileId, MdlSkelInfo* info);
    bool Compare(const MdlSkelInfo& info) const;
};

// A nonzero id opens the given stream of an archive file. A disk path has no such choice, so the
// stream number is ignored and both calls for one file open the same bytes.
HFile OpenStream(const char16_t* path, uint32_t fileId, uint8_t stream) {
    int error = 0;
    return fileId ? FileOpenArchive(nullptr, fileId, stream, FILE_OPEN_READ, &error)
                  : FileOpen(path, FILE_OPEN_READ, &error);
}

void LogMissing(const char16_t* path, uint32_t fileId) {
    if (fileId)
        LogMsg(LOG_ERROR, "MdlBloat: unable to find anim file 0x%x", fileId);
    else
        LogMsg(LOG_ERROR, "MdlBloat: unable to find anim file %S", path);
}

// Reads the full skeleton from stream 2 into info. The container is opened in place over the
// locked bytes, so the chunk is unlocked and the container closed before the file is unlocked. The
// walk copies what it keeps, so info stays valid afterwards.
bool Combiner::ReadFull(const char16_t* resolved, uint32_t fileId, MdlSkelInfo* info) {
    HFile file = OpenStream(resolved, fileId, 2);
    if (!file) {
        LogMissing(resolved, fileId);
        return false;
    }
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    bool ok = false;
    if (!data) {
        LogMsg(LOG_ERROR, "MdlBloat: unable to lock file %x", fileId);
    } else {
        HRiff riff = MdlOpenContainer(data, bytes);
        if (!riff) {
            LogMsg(LOG_ERROR, "failed to create riff");
        } else {
            uint32_t size = 0;
            const void* chunk = RiffChunkLock(riff, MODEL_CHUNK_SKELETON, &size);
            ok = chunk && MdlSkelWalk(chunk, size, info);
            if (chunk)
                RiffChunkUnlock(riff, MODEL_CHUNK_SKELETON);
            if (!ok)
                LogMsg(LOG_ERROR, "MdlBloat: Parse error");
            HandleClose(riff);
        }
        FileUnlock(file, data);
    }
    HandleClose(file);
    return ok;
}

// Accepts a skeleton only if three header words equal the model's own: those at 12 and 16, and the
// track count at 44. The own header is fetched through infos on each call, since appending can
// move the entries.
bool Combiner::Compare(const MdlSkelInfo& info) const {
    const uint8_t* own = (*infos)[0].header;
    if (ByteLoadU32(info.header + 12) != ByteLoadU32(own + 12)) {
        LogMsg(LOG_ERROR, "MdlBloat: Model signatures differ");
        return false;
    }
    if (ByteLoadU32(info.header + 44) != ByteLoadU32(own + 44)) {
        LogMsg(LOG_ERROR, "MdlBloat: Animation counts differ");
        return false;
    }
    if (ByteLoadU32(info.header + 16) != ByteLoadU32(own + 16)) {
        LogMsg(LOG_ERROR, "MdlBloat: Vis signatures differ");
        return false;
    }
    return true;
}

// Handles one file's list depth first: each accepted file is recorded, then its own list is
// followed before the next name here. A rejected name is logged and skipped without ending the
// loop. A list whose version is not 1 adds nothing.
void Combiner::Combine(const char16_t* fileName, HRiff packed) {
    uint32_t size = 0;
    const void* list = RiffChunkLock(packed, MDL_ANIM_LIST_CHUNK, &size);
    if (!list)
        return;
    ByteReader r(list, size);
    uint32_t version = r.U32(), n = r.U32();
    for (uint32_t i = 0; r.Ok() && version == 1 && i < n; ++i) {
        std::u16string name;
        for (char16_t c; r.Has(2) && (c = (char16_t)r.U16()) != 0;)
            name.push_back(c);
        if (!r.Ok())
            break;
        char16_t resolved[MAX_PATH] = {};
        uint32_t fileId = FileIdFromName(name.c_str());
        bool ok = true;
        // An archive name is used as it stands. Any other name must be relative and is joined to
        // the directory of the file that lists it, which therefore needs an absolute path. The 1
        // in the length test is for the separator: with MAX_PATH 260, a directory of 250
        // characters takes a name of 8 but not of 9.
        if (fileId) {
            StrCopy(resolved, name.c_str(), MAX_PATH);
        } else if (!PathIsRelative(name.c_str()) || PathIsRelative(fileName) || name.size() >= MAX_PATH) {
            ok = false;
        } else {
            char16_t dir[MAX_PATH];
            PathGetDir(dir, fileName, MAX_PATH);
            ok = StrLen(dir) + 1 + name.size() < MAX_PATH;
            if (ok)
                PathJoin(resolved, dir, name.c_str(), MAX_PATH);
        }
        if (ok) {
            // Paths are compared without regard to case. The list starts with the model itself and
            // gains each file before its own list is followed, so files naming each other in a
            // circle end here instead of recursing forever.
            bool repeated = false;
            for (const std::u16string& s : seen)
                repeated = repeated || !StrCmpI(s.c_str(), resolved);
            if (repeated) {
                LogMsg(LOG_ERROR, "MdlBloat: anim file %S is already combined", MdlDisplayName(resolved).c_str());
                continue;
            }
            // The model's own entry counts too, so the highest index given out is 254, which fits
            // the owner byte.
            if (infos->size() >= MAX_SKELETONS) {
                LogMsg(LOG_ERROR, "MdlBloat: too many anim files");
                ok = false;
            }
        }
        MdlSkelInfo info;
        ok = ok && ReadFull(resolved, fileId, &info) && Compare(info);
        char16_t stored[MAX_PATH];
        if (ok && !fileId) {
            // The lineage names disk files relative to the top-level model.
            ok = !PathIsRelative(modelName) &&
                 PathMakeRelative(stored, 0, modelName, 0, resolved, MAX_PATH);
        } else if (ok) {
            StrCopy(stored, resolved, MAX_PATH);
        }
        if (!ok) {
            LogMsg(LOG_ERROR, "failed to combine skeleton %S",
                    MdlDisplayName(resolved[0] ? resolved : name.c_str()).c_str());
            continue;
        }
        info.name = name;
        // Taken before the append, so it equals the entry's position in infos: the first accepted
        // file gets 1, as the model itself is 0.
        info.skeletonIndex = (uint32_t)infos->size();
        ++combined;
        // Writes UTF-16 with the low byte first and tests for the end only after writing, so the
        // terminator is stored as well.
        for (const char16_t* c = stored;; ++c) {
            names->push_back((uint8_t)*c);
            names->push_back((uint8_t)(*c >> 8));
            if (!*c)
                break;
        }
        infos->push_back(std::move(info));
        seen.push_back(resolved);

        // The file is already accepted at this point. If stream 0 cannot be opened or locked, just
        // the files it would have named are left out.
        HFile stream = OpenStream(resolved, fileId, 0);
        if (!stream) {
            LogMissing(resolved, fileId);
            continue;
        }
        uint32_t bytes = 0;
        const void* data = FileLock(stream, &bytes);
        if (data) {
            HRiff riff = MdlOpenContainer(data, bytes);
            if (riff) {
                // Recurses with this file's resolved path, so names in its list are relative to
                // its directory, not the model's.
                Combine(resolved, riff);
                HandleClose(riff);
            }
            FileUnlock(stream, data);
        } else {
            LogMsg(LOG_ERROR, "MdlBloat: unable to lock file %x", fileId);
        }
        HandleClose(stream);
    }
    RiffChunkUnlock(packed, MDL_ANIM_LIST_CHUNK);
}

}  // namespace

uint32_t MdlCombineSkeletons(const char16_t* modelName, HRiff packed, std::vector<MdlSkelInfo>* infos,
                             std::vector<uint8_t>* names) {
    // Without an own entry there is nothing to compare signatures with, so nothing is combined.
    if (!packed || infos->empty())
        return 0;
    Combiner c;
    c.modelName = modelName;
    c.infos = infos;
    c.names = names;
    c.seen.push_back(modelName);
    c.Combine(modelName, packed);
    return c.combined;
}

bool MdlMergeSequences(const std::vector<MdlSkelInfo>& infos, std::vector<MdlSeq>* sequences,
                       std::vector<int32_t>* eventTimes, std::vector<uint8_t>* eventKinds) {
    struct Record {
        uint32_t info;
        const MdlSeq* seq;
    };
    // Takes the sequences whose owner is 0, with an event range that lies inside their info's
    // arrays; the copy loop below relies on that check. The records point into infos, which stays
    // unchanged throughout.
    std::vector<Record> records;
    for (uint32_t i = 0; i < infos.size(); ++i)
        for (const MdlSeq& s : infos[i].sequences)
            if (s.owner == 0 && s.firstEvent <= s.endEvent && s.endEvent <= infos[i].eventTimes.size())
                records.push_back({i, &s});
    // Sorting by id and then by info puts the lowest info first within each id. The stable sort
    // keeps several sequences of one id in one info in file order.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return a.seq->animId != b.seq->animId ? a.seq->animId < b.seq->animId : a.info < b.info;
    });
    if (records.size() > MAX_SEQUENCES) {
        LogMsg(LOG_ERROR, "skeleton exceeds maximum sequences after combination");
        // The cut is made on the sorted list before duplicates are dropped, so the records with
        // the highest ids go.
        records.resize(MAX_SEQUENCES);
    }
    std::vector<MdlSeq> merged;
    std::vector<int32_t> times;
    std::vector<uint8_t> kinds;
    uint32_t winner = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& rec = records[i];
        // The first info with this id wins; the records of later ones go.
        if (i == 0 || records[i - 1].seq->animId != rec.seq->animId)
            winner = rec.info;
        // If info 0 has id 5 twice and info 1 has ids 5 and 7, the sorted records are 5, 5, 5, 7;
        // the third is dropped because info 0 won id 5, and 5, 5, 7 remain.
        if (rec.info != winner)
            continue;
        const MdlSkelInfo& info = infos[rec.info];
        MdlSeq s = *rec.seq;
        s.owner = (uint8_t)info.skeletonIndex;
        // Events are copied anew for each kept sequence and its range is renumbered into the
        // merged arrays. The end is exclusive, and events used by two sequences are stored twice.
        s.firstEvent = (uint32_t)times.size();
        for (uint32_t e = rec.seq->firstEvent; e < rec.seq->endEvent; ++e) {
            times.push_back(info.eventTimes[e]);
            kinds.push_back(info.eventKinds[e]);
        }
        s.endEvent = (uint32_t)times.size();
        // The end index must fit a byte: with 250 events merged, a sequence with 5 more ends at
        // 255 and passes, while one with 6 fails. The outputs are assigned only after the loop, so
        // a failure leaves them untouched.
        if (s.endEvent > 255) {
            LogMsg(LOG_ERROR, "MdlBloat: too many events after combination");
            return false;
        }
        merged.push_back(s);
    }
    *sequences = std::move(merged);
    *eventTimes = std::move(times);
    *eventKinds = std::move(kinds);
    return true;
}
