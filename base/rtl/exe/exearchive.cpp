/*
 * Keeps the tables of an archive file, which lead from file ids through MFT entries to extents,
 * and handles its free space, saving, loading and repair. Changes are made in memory while content
 * goes to newly allocated blocks. ArchiveMgrSave writes a new directory and MFT beside the old
 * ones, and ArchiveMgrOnIoComplete carries the save on as the flushes and the barrier complete, so
 * that the header names new tables only once they are flushed. Loading checks the tables and falls
 * back to Repair, which scans for the newest sound MFT. The byte layouts and the packing of
 * content work without a manager.
 */
#include "base/rtl/exe/exearchive.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/compress/cmpapi.h"
#include "base/rtl/byteio.h"
#include "base/rtl/crc.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/product.h"

namespace {

// The scans read 1 MiB at a time. Repair asserts that this is a multiple of the block size, so
// that block boundaries fall at the same steps in each piece.
constexpr uint32_t REPAIR_PIECE_BYTES = 0x100000;
// Far beyond any archive the program makes; larger tables read from a file
// are refused rather than allocated.
constexpr uint32_t MAX_MFT_ENTRIES = 0x1000000;
constexpr uint32_t MAX_DIRECTORY_SLOTS = 0x1000000;
// The entries below the first file index are reserved, so even an empty archive's MFT has this
// many.
constexpr uint32_t MIN_MFT_ENTRIES = INDEX_FIRST_FILE;
constexpr uint8_t RESERVED_FLAGS = MftEntry::FLAG_ENTRY_USED | MftEntry::FLAG_FIRST_STREAM;
// The MFT's CRC leaves out entry 3, which holds it.
constexpr uint32_t MFT_CRC_HEAD_BYTES = INDEX_MFT * MFT_ENTRY_BYTES;
constexpr uint32_t MFT_CRC_TAIL_START = (INDEX_MFT + 1) * MFT_ENTRY_BYTES;

// Subtracting 1 flips the lowest set bit and those below it: 0x200 & 0x1FF is 0, while 0x300 &
// 0x2FF leaves 0x200. Zero needs its own test, as it would pass the second one.
bool IsPowerOfTwo(uint32_t v) {
    return v && !(v & (v - 1));
}

// An extent's end within the file, without wrapping.
bool EndsWithin(uint64_t offset, uint64_t size, uint64_t fileSize) {
    // The first test keeps the subtraction from going below zero. In a file of 1000 bytes, offset
    // 900 takes a size of 100 and refuses 101.
    return offset <= fileSize && size <= fileSize - offset;
}

// Size first, offset as the tie-breaker: runs of equal size stay distinct keys, and none of them
// sorts before a key with offset 0.
int CompareBySize(const void* a, const void* b, void*) {
    const ArchiveExtent* x = static_cast<const ArchiveExtent*>(a);
    const ArchiveExtent* y = static_cast<const ArchiveExtent*>(b);
    if (x->size != y->size)
        return x->size < y->size ? -1 : 1;
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    return 0;
}

// Offset first, so runs come in file order. A key of size 0 sorts before a free run at the same
// offset, which the neighbour searches in GiveBack rely on.
int CompareByOffset(const void* a, const void* b, void*) {
    const ArchiveExtent* x = static_cast<const ArchiveExtent*>(a);
    const ArchiveExtent* y = static_cast<const ArchiveExtent*>(b);
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    if (x->size != y->size)
        return x->size < y->size ? -1 : 1;
    return 0;
}

// Works only for a power-of-two block size. With 512-byte blocks 1 becomes 512, 512 stays and 513
// becomes 1024. The free lists and m_end count in rounded sizes, while entries keep the exact
// number of bytes.
uint64_t RoundToBlocks(const ArchiveMgr* mgr, uint64_t size) {
    uint64_t mask = (uint64_t)mgr->m_blockSize - 1;
    return (size + mask) & ~mask;
}

uint32_t EntryCount(const ArchiveMgr* mgr) {
    return mgr->m_entryArray.Count();
}

MftEntry& Entry(ArchiveMgr* mgr, uint32_t index) {
    return mgr->m_entryArray[index];
}

// ---------------------------------------------------------------------------
// Free space.

void InsertFree(ArchiveMgr* mgr, const ArchiveExtent& extent) {
    // Both indexes hold the same runs, one for finding a fit and one for finding neighbours, so
    // they must change together.
    mgr->m_freeBySize.Insert(&extent);
    mgr->m_freeByOffset.Insert(&extent);
}

// The extent is a copy of its own, so the second delete does not depend on an element the first
// one removed. Offset and size must match an inserted run exactly.
void RemoveFree(ArchiveMgr* mgr, ArchiveExtent extent) {
    bool bySize = mgr->m_freeBySize.Delete(&extent);
    bool byOffset = mgr->m_freeByOffset.Delete(&extent);
    ASSERT(bySize && byOffset);
}

// Freed space stays unusable until the save after the free has completed, so
// the tables on disk never name blocks that have been written over.
void FreeExtent(ArchiveMgr* mgr, uint64_t offset, uint32_t size) {
    // An empty extent owns no blocks. The size is rounded up because the allocation was: with
    // 512-byte blocks, a 100-byte extent frees 512.
    if (size)
        mgr->m_pendingFrees.Add({offset, RoundToBlocks(mgr, size)});
}

// Makes an extent allocatable again. Inside the archive it is merged with the free runs touching
// it on either side; at the end of the archive m_end moves back instead, and no free run is
// recorded.
void GiveBack(ArchiveMgr* mgr, ArchiveExtent extent) {
    uint64_t end = extent.offset + extent.size;
    ASSERT(end <= mgr->m_end);
    if (end < mgr->m_end) {
        ArchiveExtent merged = extent;
        ArchiveExtent key = {extent.offset, 0};
        // This is the free run starting nearest before the extent. It is a neighbour only if it
        // ends exactly where the extent starts.
        const void* found = mgr->m_freeByOffset.FindLastBelow(&key, CompareByOffset, nullptr);
        if (found) {
            ArchiveExtent left = *static_cast<const ArchiveExtent*>(found);
            if (left.offset + left.size == extent.offset) {
                RemoveFree(mgr, left);
                merged.offset = left.offset;
                merged.size += left.size;
            }
        }
        // The first run at or behind the end joins only if it starts exactly there. With 0 to 512
        // and 1024 to 1536 free, giving back 512 to 1024 leaves one run from 0 to 1536.
        key = {end, 0};
        found = mgr->m_freeByOffset.FindFirstAtLeast(&key, CompareByOffset, nullptr);
        if (found) {
            ArchiveExtent right = *static_cast<const ArchiveExtent*>(found);
            if (right.offset == end) {
                RemoveFree(mgr, right);
                merged.size += right.size;
            }
        }
        InsertFree(mgr, merged);
        return;
    }
    mgr->m_end = extent.offset;
    ArchiveExtent key = {UINT64_MAX, 0};
    // The last free run may now touch the new end and is absorbed as well. One look is enough,
    // because merging leaves no second run touching that one.
    const void* found = mgr->m_freeByOffset.FindLastBelow(&key, CompareByOffset, nullptr);
    if (found) {
        ArchiveExtent last = *static_cast<const ArchiveExtent*>(found);
        if (last.offset + last.size == mgr->m_end) {
            mgr->m_end = last.offset;
            RemoveFree(mgr, last);
        }
    }
}

// Best fit: the smallest free run that holds the blocks, the lowest offset
// among equals; else the end of the archive.
uint64_t AllocateSpace(ArchiveMgr* mgr, uint64_t blocks) {
    ArchiveExtent key = {0, blocks};
    const void* found = mgr->m_freeBySize.FindFirstAtLeast(&key, CompareBySize, nullptr);
    if (!found) {
        // Nothing fits, so the extent is appended, even when smaller free runs would hold it
        // together.
        uint64_t offset = mgr->m_end;
        mgr->m_end += blocks;
        return offset;
    }
    ArchiveExtent best = *static_cast<const ArchiveExtent*>(found);
    RemoveFree(mgr, best);
    // The rest of a larger run stays free behind the part taken: a run of 1536 bytes at 4096 that
    // serves 512 leaves 1024 at 4608.
    if (best.size > blocks)
        InsertFree(mgr, {best.offset + blocks, best.size - blocks});
    return best.offset;
}

// Gives an entry a new extent and releases the one it had. The old blocks go to the pending frees,
// so the new bytes do not land on what the tables on disk still name. Size 0 leaves the entry
// without an extent, at offset 0. The crc must be that of the bytes the caller stores there.
void AllocateExtent(ArchiveMgr* mgr, uint32_t index, uint32_t size, uint32_t extraBytes, uint32_t crc) {
    ASSERT(index < EntryCount(mgr));
    ASSERT(Entry(mgr, index).IsUsed());
    ASSERT(extraBytes <= size && extraBytes <= 0xFFFF);
    ASSERT(index != INDEX_HEADER || !crc);
    MftEntry& entry = Entry(mgr, index);
    FreeExtent(mgr, entry.offset, entry.size);
    uint64_t offset = size ? AllocateSpace(mgr, RoundToBlocks(mgr, size)) : 0;
    // The header's place is fixed at the start of the file, so its extent has to be the first one
    // allocated, while m_end is still 0.
    ASSERT(index != INDEX_HEADER || !offset);
    entry.offset = offset;
    entry.size = size;
    entry.extraBytes = (uint16_t)extraBytes;
    entry.crc = crc;
}

// ---------------------------------------------------------------------------
// MFT entries.

void AppendEntry(ArchiveMgr* mgr) {
    // The two arrays run in parallel: element i of m_mftArray lists the file ids naming entry i.
    // They must grow and shrink together.
    mgr->m_entryArray.Add(MftEntry{});
    mgr->m_mftArray.Add(ArchiveMftRef{nullptr, 0});
}

// Makes an index reusable once no file id names it. The entry is cleared so that it is saved as
// unused. Only the last index shortens the arrays; the others are listed for TakeEntry, and the
// listed ones therefore stay below the count.
void ReleaseIndex(ArchiveMgr* mgr, uint32_t index) {
    ASSERT(index >= INDEX_FIRST_FILE && index < EntryCount(mgr));
    ASSERT(!mgr->m_mftArray[index].refCount);
    Entry(mgr, index) = MftEntry{};
    if (index == EntryCount(mgr) - 1) {
        mgr->m_entryArray.SetCount(index);
        mgr->m_mftArray.SetCount(index);
    } else {
        mgr->m_freeIndexes.Add(index);
    }
}

// Follows the links from a file's first entry and returns the index that holds the stream, or 0.
// Zero can mean both not found and end of chain because file entries start at INDEX_FIRST_FILE.
uint32_t FindInChain(ArchiveMgr* mgr, uint32_t first, uint32_t stream) {
    uint32_t steps = 0;
    for (uint32_t index = first; index; index = Entry(mgr, index).nextStream) {
        ASSERT(index >= INDEX_FIRST_FILE && index < EntryCount(mgr));
        ASSERT(++steps <= EntryCount(mgr));
        if (Entry(mgr, index).stream == stream)
            return index;
    }
    return 0;
}

// Returns an entry for a stream, reusing a freed index before the MFT grows. With first 0 it
// becomes the head of a new file; otherwise it is linked in right behind the head, so the index
// that the directory names stays the same. The stream must not be in the chain yet.
uint32_t TakeEntry(ArchiveMgr* mgr, uint32_t first, uint32_t stream) {
    ASSERT(stream <= 0xFF);
    if (first) {
        ASSERT(first >= INDEX_FIRST_FILE && first < EntryCount(mgr));
        ASSERT(Entry(mgr, first).IsUsed() && Entry(mgr, first).IsFirstStream());
        ASSERT(!FindInChain(mgr, first, stream));
    }
    uint32_t index;
    if (mgr->m_freeIndexes.Count()) {
        index = mgr->m_freeIndexes.Pop();
    } else {
        index = EntryCount(mgr);
        AppendEntry(mgr);
    }
    // The reference is taken only now, since AppendEntry changes the array it points into.
    MftEntry& entry = Entry(mgr, index);
    entry = MftEntry{};
    entry.stream = (uint8_t)stream;
    if (first) {
        entry.flags = MftEntry::FLAG_ENTRY_USED;
        // A chain 20, 22 that gets entry 25 becomes 20, 25, 22. The new entry lacks the
        // first-stream flag, which CheckChains accepts only at the head.
        entry.nextStream = Entry(mgr, first).nextStream;
        Entry(mgr, first).nextStream = index;
    } else {
        entry.flags = RESERVED_FLAGS;
    }
    return index;
}

// Frees a file's entries with their extents. The file ids naming the head must be gone first, as
// ReleaseIndex asserts.
void FreeChain(ArchiveMgr* mgr, uint32_t first) {
    uint32_t steps = 0;
    for (uint32_t index = first; index;) {
        ASSERT(index >= INDEX_FIRST_FILE && index < EntryCount(mgr));
        ASSERT(++steps <= EntryCount(mgr));
        // A copy, because ReleaseIndex clears the entry, or cuts it off the array, before its link
        // is followed.
        MftEntry entry = Entry(mgr, index);
        ASSERT(entry.IsUsed());
        FreeExtent(mgr, entry.offset, entry.size);
        ReleaseIndex(mgr, index);
        index = entry.nextStream;
    }
}

// ---------------------------------------------------------------------------
// Directory.

ArchiveDirNode* FindNode(ArchiveMgr* mgr, uint32_t fileId) {
    return HashTableFindUint32(&mgr->m_dirIndex, fileId);
}

// Builds the in-memory side of a directory slot: a node found by file id and linked with the other
// nodes that name the same MFT entry. refCount is the length of that list, and RemoveFileId frees
// the content when it reaches 0.
void IndexSlot(ArchiveMgr* mgr, uint32_t slot) {
    const DirSlot& stored = mgr->m_slots[slot];
    ASSERT(stored.fileId && stored.mftIndex < EntryCount(mgr));
    ArchiveDirNode* node = new ArchiveDirNode{};
    node->fileId = stored.fileId;
    node->slot = slot;
    node->mftIndex = stored.mftIndex;
    mgr->m_dirIndex.Add(node, HashKey32(stored.fileId));
    ArchiveMftRef& ref = mgr->m_mftArray[stored.mftIndex];
    // The node goes to the front, and its prevSame stays null, by which RemoveNode recognises the
    // head.
    node->nextSame = ref.head;
    if (ref.head)
        ref.head->prevSame = node;
    ref.head = node;
    ++ref.refCount;
}

// Gives a file id to an MFT entry. Id 0 is refused because it marks an empty slot. Holes are
// refilled first, so the saved directory does not grow while there are any.
void AddSlot(ArchiveMgr* mgr, uint32_t fileId, uint32_t mftIndex) {
    ASSERT(fileId);
    ASSERT(!FindNode(mgr, fileId));
    uint32_t slot;
    if (mgr->m_freeSlots.Count()) {
        slot = mgr->m_freeSlots.Pop();
    } else {
        slot = mgr->m_slots.Count();
        mgr->m_slots.Add(DirSlot{});
    }
    mgr->m_slots[slot] = {fileId, mftIndex};
    IndexSlot(mgr, slot);
}

// Drops a file id and gives back the MFT index it named with the count of
// ids still naming it.
uint32_t RemoveNode(ArchiveMgr* mgr, ArchiveDirNode* node, uint32_t* refCount) {
    uint32_t mftIndex = node->mftIndex;
    ArchiveMftRef& ref = mgr->m_mftArray[mftIndex];
    ASSERT(ref.refCount);
    mgr->m_dirIndex.Remove(node);
    if (node->prevSame)
        node->prevSame->nextSame = node->nextSame;
    else
        ref.head = node->nextSame;
    if (node->nextSame)
        node->nextSame->prevSame = node->prevSame;
    --ref.refCount;
    *refCount = ref.refCount;
    // The slot becomes a hole, as moving another one into it would upset the slot number kept in
    // that one's node. Only the last slot is cut off.
    mgr->m_slots[node->slot] = {0, 0};
    if (node->slot == mgr->m_slots.Count() - 1)
        mgr->m_slots.SetCount(node->slot);
    else
        mgr->m_freeSlots.Add(node->slot);
    delete node;
    return mftIndex;
}

// RemoveNode moves head on to the next node, so the loop ends with refCount at 0. The entry and
// its chain stay for the caller to deal with.
void RemoveAllNaming(ArchiveMgr* mgr, uint32_t mftIndex) {
    while (ArchiveDirNode* node = mgr->m_mftArray[mftIndex].head) {
        uint32_t remaining;
        RemoveNode(mgr, node, &remaining);
    }
}

// The nodes are deleted here one by one, also for the destructor. The references are reset with
// them, or m_mftArray would keep pointing at deleted nodes.
void ClearDirectory(ArchiveMgr* mgr) {
    while (ArchiveDirNode* node = mgr->m_dirIndex.Head()) {
        mgr->m_dirIndex.Remove(node);
        delete node;
    }
    for (ArchiveMftRef& ref : mgr->m_mftArray)
        ref = {nullptr, 0};
    mgr->m_slots.Clear();
    mgr->m_freeSlots.Clear();
}

// Drops one name of a file and frees the content with the last one: of two linked ids, removing
// the first keeps the chain and removing the second frees it. Marking the change is left to the
// caller.
bool RemoveFileId(ArchiveMgr* mgr, uint32_t fileId) {
    ArchiveDirNode* node = FindNode(mgr, fileId);
    if (!node)
        return false;
    uint32_t remaining;
    uint32_t mftIndex = RemoveNode(mgr, node, &remaining);
    if (!remaining)
        FreeChain(mgr, mftIndex);
    return true;
}

// Empties the tables in memory so that each attempt at an MFT starts from nothing. ClearDirectory
// goes first because it walks m_mftArray. The header, the block size and the results of a search
// survive, as the repair scan still needs them.
void ResetTables(ArchiveMgr* mgr) {
    ClearDirectory(mgr);
    mgr->m_entryArray.Clear();
    mgr->m_mftArray.Clear();
    mgr->m_freeIndexes.Clear();
    mgr->m_freeBySize.Clear();
    mgr->m_freeByOffset.Clear();
    mgr->m_pendingFrees.Clear();
    mgr->m_committedFrees.Clear();
    mgr->m_heldFrees.Clear();
    mgr->m_loadFlush = 0;
    mgr->m_descriptor = {};
    mgr->m_end = 0;
}

// ---------------------------------------------------------------------------
// Saving.

void WriteHeaderTail(ArchiveMgr* mgr) {
    ASSERT(mgr->m_io.write);
    uint8_t tail[ARCHIVE_HEADER_TAIL_BYTES];
    ArchiveHeaderWriteTail(mgr->m_header, tail);
    mgr->m_io.write(mgr->m_io.context, ARCHIVE_HEADER_TAIL_OFFSET, tail, sizeof(tail));
}

// Starts a save only when none is in flight. A change made during one leaves m_dirty set, and
// ArchiveMgrOnIoComplete then starts the next save.
void SaveIfDue(ArchiveMgr* mgr) {
    if (mgr->m_writeState == ArchiveMgr::STATE_READY && mgr->m_autoFlush && mgr->m_dirty)
        ArchiveMgrSave(mgr);
}

// For changes to the tables alone. The first one flags the file as being modified, and later ones
// join the same save.
void AfterChange(ArchiveMgr* mgr) {
    if (!mgr->m_dirty)
        ArchiveMgrBeginChange(mgr);
    SaveIfDue(mgr);
}

// The descriptor takes the place of entry 0. The MFT's own entry still shows its former extent
// here; ArchiveMgrSave overwrites those bytes once the new one is allocated.
void SerializeMft(ArchiveMgr* mgr, uint8_t* bytes) {
    MftDescriptorWrite(mgr->m_descriptor, bytes);
    for (uint32_t i = 1; i < EntryCount(mgr); ++i)
        MftEntryWrite(Entry(mgr, i), bytes + (size_t)i * MFT_ENTRY_BYTES);
}

// Crc32 carries its running value from the part before the left-out entry straight on to the part
// behind it. The size must cover the reserved entries, or the subtraction would wrap.
uint32_t MftCrc(const uint8_t* bytes, uint32_t size) {
    uint32_t crc = Crc32(0, bytes, MFT_CRC_HEAD_BYTES);
    return Crc32(crc, bytes + MFT_CRC_TAIL_START, size - MFT_CRC_TAIL_START);
}

// ---------------------------------------------------------------------------
// Loading.

bool Reject(const char* why, uint64_t offset) {
    LogMsg(LOG_WARNING, "Archive: MFT at 0x%llx rejected: %s", (unsigned long long)offset, why);
    return false;
}

// A missing callback counts as a failed read. The bytes are used as soon as this returns true.
bool ReadRaw(ArchiveMgr* mgr, uint64_t offset, void* buffer, uint32_t bytes) {
    return mgr->m_io.readRaw && mgr->m_io.readRaw(mgr->m_io.context, offset, buffer, bytes);
}

// Every chain from a first-stream entry must end, own its entries alone,
// hold only used entries, carry the first-stream flag only at its head and
// name each stream once.
bool CheckChains(ArchiveMgr* mgr, uint64_t mftOffset) {
    uint32_t count = EntryCount(mgr);
    // Holds for each entry the head whose chain took it, 0 for none yet. A nonzero value met again
    // means that two chains share the entry or that one runs back into itself.
    TArray<uint32_t> owner;
    owner.SetCount(count);
    owner.ZeroRange(0, count);
    for (uint32_t first = INDEX_FIRST_FILE; first < count; ++first) {
        const MftEntry& head = Entry(mgr, first);
        if (!head.IsUsed() || !head.IsFirstStream())
            continue;
        uint32_t streams[256 / 32] = {};
        for (uint32_t index = first;;) {
            const MftEntry& entry = Entry(mgr, index);
            if (owner[index])
                return Reject("chains share an entry", mftOffset);
            owner[index] = first;
            if (!entry.IsUsed())
                return Reject("chain holds an unused entry", mftOffset);
            if (index != first && entry.IsFirstStream())
                return Reject("first-stream flag inside a chain", mftOffset);
            // One bit for each of the 256 possible streams, in eight words: stream 70 is bit 6 of
            // word 2.
            uint32_t bit = 1u << (entry.stream & 31);
            if (streams[entry.stream >> 5] & bit)
                return Reject("stream repeated in a chain", mftOffset);
            streams[entry.stream >> 5] |= bit;
            uint32_t next = entry.nextStream;
            if (!next)
                break;
            if (next < INDEX_FIRST_FILE || next >= count)
                return Reject("chain leaves the MFT", mftOffset);
            index = next;
        }
    }
    // Used entries no chain reaches are kept as they are, but their links
    // must still end. A walk stops at an entry an earlier walk finished.
    constexpr uint32_t WALK_BASE = 0x80000000;
    for (uint32_t start = INDEX_FIRST_FILE; start < count; ++start) {
        if (owner[start] || !Entry(mgr, start).IsUsed())
            continue;
        // The top bit keeps these marks apart from the chain heads above, as indexes stay far
        // below it. Meeting its own mark means the walk loops; any other mark belongs to links
        // already shown to end.
        uint32_t walk = WALK_BASE | start;
        for (uint32_t index = start; index;) {
            if (owner[index] == walk)
                return Reject("chain loops", mftOffset);
            if (owner[index])
                break;
            owner[index] = walk;
            uint32_t next = Entry(mgr, index).nextStream;
            if (next && (next < INDEX_FIRST_FILE || next >= count))
                return Reject("chain leaves the MFT", mftOffset);
            index = next;
        }
    }
    return true;
}

// No extent, a trailer longer than it (the read finds it corrupt) and a CRC
// that no empty extent has (a repair drops it).
void MarkDamaged(MftEntry* entry) {
    // Flags, stream and link stay as they are, so the chain can still be followed through this
    // entry.
    entry->offset = 0;
    entry->size = 0;
    entry->extraBytes = 1;
    entry->crc = 0xFFFFFFFF;
}

// Free space is what lies between the extents the MFT names. A file entry
// whose extent overlaps the tables' or an earlier file's is damaged alone.
bool RebuildFreeSpace(ArchiveMgr* mgr, uint64_t fileSize, uint64_t mftOffset) {
    TArray<uint32_t> order;
    for (uint32_t i = 1; i < EntryCount(mgr); ++i) {
        if (Entry(mgr, i).size)
            order.Add(i);
    }
    // The tables' own extents first: a file cannot take their place.
    auto overlaps = [mgr](const MftEntry& a, const MftEntry& b) {
        // Compares whole blocks: each extent must start before the other's rounded end. With
        // 512-byte blocks, 600 bytes at 0 overlap 10 bytes at 512, while 100 bytes at 0 do not.
        return a.offset < RoundToBlocks(mgr, b.offset + b.size) && b.offset < RoundToBlocks(mgr, a.offset + a.size);
    };
    // Without this pass, a damaged file entry starting before a table would sort first, the table
    // would look like the intruder, and the whole MFT would be rejected.
    for (uint32_t index : order) {
        if (index < INDEX_FIRST_FILE)
            continue;
        for (uint32_t table = INDEX_HEADER; table <= INDEX_MFT; ++table) {
            if (Entry(mgr, table).size && overlaps(Entry(mgr, index), Entry(mgr, table))) {
                LogMsg(LOG_ERROR, "Archive: entry %u damaged (extents overlap)", index);
                MarkDamaged(&Entry(mgr, index));
                break;
            }
        }
    }
    // At equal offsets the lower index comes first and keeps the place, so each load judges the
    // same way.
    std::sort(order.begin(), order.end(), [mgr](uint32_t a, uint32_t b) {
        const MftEntry& x = Entry(mgr, a);
        const MftEntry& y = Entry(mgr, b);
        return x.offset != y.offset ? x.offset < y.offset : a < b;
    });
    uint64_t end = 0;
    for (uint32_t index : order) {
        const MftEntry& entry = Entry(mgr, index);
        // The pass above may have emptied an entry that is still in the list.
        if (!entry.size)
            continue;
        // The end is that of the last extent kept, rounded up, so an entry starting before it
        // shares blocks with that one. A damaged entry does not move the end.
        if (entry.offset < end) {
            if (index < INDEX_FIRST_FILE)
                return Reject("extents overlap", mftOffset);
            LogMsg(LOG_ERROR, "Archive: entry %u damaged (extents overlap)", index);
            MarkDamaged(&Entry(mgr, index));
            continue;
        }
        if (!EndsWithin(entry.offset, entry.size, fileSize))
            return Reject("extent beyond the file", mftOffset);
        // The gap becomes a free run: extents from 0 to 512 and from 2048 to 2560 leave 1536 free
        // bytes at 512.
        if (entry.offset > end)
            InsertFree(mgr, {end, entry.offset - end});
        end = RoundToBlocks(mgr, entry.offset + entry.size);
    }
    // What lies behind the last extent belongs to no entry, and new extents may be appended from
    // here.
    mgr->m_end = end;
    return true;
}

bool HasFiles(ArchiveMgr* mgr) {
    for (uint32_t i = INDEX_FIRST_FILE; i < EntryCount(mgr); ++i) {
        if (Entry(mgr, i).IsUsed())
            return true;
    }
    return false;
}

// Loads the directory named by the MFT just loaded. An MFT without used file entries needs none,
// so its directory is not even read. Otherwise it must have an extent, carry no extra bytes and
// pass its CRC.
bool LoadDirectoryOfMft(ArchiveMgr* mgr) {
    if (!HasFiles(mgr)) {
        ClearDirectory(mgr);
        return true;
    }
    const MftEntry& dir = Entry(mgr, INDEX_DIRECTORY);
    if (!dir.size || dir.extraBytes)
        return false;
    return ArchiveMgrLoadDirectory(mgr, dir.offset, dir.size, dir.crc);
}

// Takes the CRC of an extent piece by piece, so that a large file needs no more memory than one
// piece. Returns false only for a failed read. An empty extent gives 0, which cannot match the
// nonzero CRC that MarkDamaged leaves, so damaged entries fail their check.
bool CrcOfExtent(ArchiveMgr* mgr, const MftEntry& entry, TArray<uint8_t>* buffer, uint32_t* crc) {
    *crc = 0;
    if (!entry.size || !EndsWithin(entry.offset, entry.size, mgr->m_fileSize))
        return true;
    uint32_t running = 0;
    for (uint32_t done = 0; done < entry.size;) {
        // The buffer holds one piece or the whole file, whichever is smaller, and the extent lies
        // within the file, so each piece fits.
        uint32_t piece = std::min(entry.size - done, REPAIR_PIECE_BYTES);
        if (!ReadRaw(mgr, entry.offset + done, buffer->Ptr(), piece))
            return false;
        running = Crc32(running, buffer->Ptr(), piece);
        done += piece;
    }
    *crc = running;
    return true;
}

// Frees the file whose chain holds `index`, or just the entry when no file's
// chain leads to it.
void DropFileOf(ArchiveMgr* mgr, uint32_t index) {
    // Links lead only forwards, so the head is found by searching the table for the entry that
    // names the present one, step by step. One bad stream costs the whole file and the ids naming
    // it.
    uint32_t first = index;
    uint32_t linkToIndex = 0;
    for (uint32_t steps = 0; !Entry(mgr, first).IsFirstStream(); ++steps) {
        uint32_t previous = 0;
        for (uint32_t i = INDEX_FIRST_FILE; i < EntryCount(mgr); ++i) {
            if (Entry(mgr, i).IsUsed() && Entry(mgr, i).nextStream == first) {
                previous = i;
                break;
            }
        }
        // Kept from the first step only: it is the direct predecessor, whose link must be mended
        // if the entry is dropped alone.
        if (first == index)
            linkToIndex = previous;
        // Without a predecessor no file leads here; the step limit ends a walk through links that
        // loop.
        if (!previous || steps >= EntryCount(mgr)) {
            LogMsg(LOG_ERROR, "Archive: dropping unreachable entry %u", index);
            // Cuts the entry out of the links: 30, 31, 32 without 31 becomes 30, 32.
            if (linkToIndex)
                Entry(mgr, linkToIndex).nextStream = Entry(mgr, index).nextStream;
            MftEntry entry = Entry(mgr, index);
            FreeExtent(mgr, entry.offset, entry.size);
            ReleaseIndex(mgr, index);
            return;
        }
        first = previous;
    }
    RemoveAllNaming(mgr, first);
    FreeChain(mgr, first);
}

// The tables loaded are the newest the system shows, which a killed process
// may have left unflushed: the disk may still hold older ones naming blocks
// the loaded tables call free. Nothing is written there before a flush.
void HoldLoadedFreeSpace(ArchiveMgr* mgr) {
    // A read-only open leaves the space where it is, and without a flush callback no completion
    // would give it back.
    if (!mgr->m_writable || !mgr->m_io.flush)
        return;
    ArchiveExtent key = {0, 0};
    // Moves the lowest run each time until both free indexes are empty. While the runs are held,
    // new extents go to the end of the archive.
    while (const void* found = mgr->m_freeByOffset.FindFirstAtLeast(&key, CompareByOffset, nullptr)) {
        ArchiveExtent extent = *static_cast<const ArchiveExtent*>(found);
        RemoveFree(mgr, extent);
        mgr->m_heldFrees.Add(extent);
    }
    // Set before the flush is asked for, so that its completion is recognised in
    // ArchiveMgrOnIoComplete.
    mgr->m_loadFlush = 1;
    mgr->m_io.flush(mgr->m_io.context);
}

void GiveBackHeld(ArchiveMgr* mgr) {
    // GiveBack merges each run with what has become free around it since, or shortens the archive
    // if the run now lies at its end.
    for (const ArchiveExtent& extent : mgr->m_heldFrees)
        GiveBack(mgr, extent);
    mgr->m_heldFrees.Clear();
}

// A scan of a large file takes long on the opening thread: a quit must not
// wait for its end.
std::atomic<bool> s_repairStop;

// A stop reads as a failed repair to the callers; ArchiveMgrCreate asks for the flag again to tell
// it from an archive beyond repair.
bool Stopped() {
    LogMsg(LOG_WARNING, "Archive: repair stopped");
    return false;
}

// Nothing is written before the scans and checks are done, so a stopped
// repair leaves the file as it found it.
bool Repair(ArchiveMgr* mgr, bool mftLoaded, FArchiveProgress progress) {
    // Works in two phases. Without loaded tables the file is first searched for the newest MFT
    // that loads together with its directory. Then the content of each used entry is checked, and
    // files that fail are dropped. A writable archive is saved at the end; a read-only one keeps
    // the repaired tables in memory.
    LogMsg(LOG_WARNING, "Repairing corrupt archive");
    ASSERT(!(REPAIR_PIECE_BYTES % mgr->m_blockSize));
    uint64_t pieces = (mgr->m_fileSize + REPAIR_PIECE_BYTES - 1) / REPAIR_PIECE_BYTES;
    // The cap keeps the sum of both step counts within 32 bits.
    uint32_t m = pieces > 0x7FFFFFFF ? 0x7FFFFFFF : (uint32_t)pieces;
    uint32_t s = mftLoaded ? 0 : m;
    // The search takes one progress step per piece, and the check takes at least 10. A file of 5
    // MiB without tables has 5 + 10 = 15 steps.
    uint32_t f = std::max(m, 10u);
    uint32_t total = s + f;
    uint32_t done = 0;
    auto report = [&]() {
        if (progress)
            progress(done, total);
    };

    // No piece is larger than the file.
    TArray<uint8_t> buffer;
    buffer.SetCount((uint32_t)std::min<uint64_t>(REPAIR_PIECE_BYTES, mgr->m_fileSize));

    if (!mftLoaded) {
        bool haveBest = false;
        uint32_t bestSequence = 0;
        uint64_t bestOffset = 0, lastTried = 0;
        uint32_t bestSize = 0;
        bool seenAny = false;
        // Both results are left for CreateNew, which can then do without a second scan of the
        // file.
        mgr->m_searchedWhole = 0;
        mgr->m_searchedNewest = 0;
        for (uint64_t position = 0; position < mgr->m_fileSize; position += REPAIR_PIECE_BYTES) {
            if (ArchiveMgrRepairStopped())
                return Stopped();
            report();
            ++done;
            uint32_t piece = (uint32_t)std::min<uint64_t>(REPAIR_PIECE_BYTES, mgr->m_fileSize - position);
            // An unreadable piece is passed over, since sound tables may lie elsewhere.
            if (!ReadRaw(mgr, position, buffer.Ptr(), piece))
                continue;
            // Tables start on block boundaries, so only those are tried, and the descriptor is
            // checked before the cost of a full load.
            for (uint32_t at = 0; at + MFT_ENTRY_BYTES <= piece; at += mgr->m_blockSize) {
                MftDescriptor descriptor;
                if (!MftDescriptorRead(buffer.Ptr() + at, &descriptor))
                    continue;
                // The signed difference keeps the order across the wrap: 1 - 0xFFFFFFFF is 2, so 1
                // counts as newer. Tables that later prove unsound are noted too, as a new archive
                // must start above them as well.
                if (descriptor.sequence &&
                    (!seenAny || (int32_t)(descriptor.sequence - mgr->m_searchedNewest) > 0)) {
                    mgr->m_searchedNewest = descriptor.sequence;
                    seenAny = true;
                }
                if (descriptor.count < MIN_MFT_ENTRIES || descriptor.count > MAX_MFT_ENTRIES)
                    continue;
                uint64_t offset = position + at;
                uint32_t size = descriptor.count * MFT_ENTRY_BYTES;
                uint32_t sequence = 0;
                // Each attempt replaces the tables in memory, even one that fails, so the last
                // place tried tells whether the best tables are still loaded.
                lastTried = offset;
                if (!ArchiveMgrLoadMft(mgr, offset, size, mgr->m_fileSize, &sequence) || !LoadDirectoryOfMft(mgr))
                    continue;
                // A sequence of 0 gives way to any later find. Of tables with equal sequences the
                // first one found stays.
                if (!haveBest || !bestSequence || (int32_t)(sequence - bestSequence) >= 1) {
                    haveBest = true;
                    bestSequence = sequence;
                    bestOffset = offset;
                    bestSize = size;
                }
            }
        }
        // With another block size this scan tried other offsets than NewestSequenceInFile would,
        // so its result cannot stand in for that one.
        mgr->m_searchedWhole = mgr->m_blockSize == ARCHIVE_BLOCK_SIZE;
        if (!haveBest || !bestSequence) {
            LogMsg(LOG_ERROR, "Archive: no valid MFT found");
            return false;
        }
        // A later attempt has overwritten the best tables, so they are loaded once more.
        if (bestOffset != lastTried) {
            uint32_t sequence;
            if (!ArchiveMgrLoadMft(mgr, bestOffset, bestSize, mgr->m_fileSize, &sequence) ||
                !LoadDirectoryOfMft(mgr))
                return false;
        }
        mgr->m_header.mftOffset = bestOffset;
        mgr->m_header.mftSize = bestSize;
    }

    uint32_t count = EntryCount(mgr);
    uint32_t fileSteps = 0;
    // The count is read anew each time, since dropping a file can shorten the table.
    for (uint32_t index = INDEX_FIRST_FILE; index < EntryCount(mgr); ++index) {
        // Spreads the steps evenly over the entries: with 100 entries and 10 steps, step k is due
        // once the index reaches 10 * k. The products are 64-bit so that they do not overflow.
        if ((uint64_t)index * 65536 / count >= (uint64_t)fileSteps * 65536 / f) {
            if (ArchiveMgrRepairStopped())
                return Stopped();
            report();
            ++done;
            ++fileSteps;
        }
        const MftEntry entry = Entry(mgr, index);
        if (!entry.IsUsed())
            continue;
        uint32_t crc;
        // A failed read must not pass as sound, and the inverted CRC can never equal the stored
        // one.
        if (!CrcOfExtent(mgr, entry, &buffer, &crc))
            crc = ~entry.crc;
        if (crc != entry.crc) {
            LogMsg(LOG_ERROR, "Archive: entry %u fails its check", index);
            DropFileOf(mgr, index);
        }
    }
    done = total;
    report();

    if (mgr->m_writable) {
        // The space that the loaded tables call free is held back before the save makes its first
        // allocation. The change must be begun before the save, which asserts the flags this sets.
        HoldLoadedFreeSpace(mgr);
        ArchiveMgrBeginChange(mgr);
        ArchiveMgrSave(mgr);
    }
    return true;
}

// A damaged head (magic, sizes, check) costs the file nothing while its
// tables can be found: the scan looks for them, and the repair's save writes
// a sound head with its tail once its tables are flushed. Until then the head
// stays damaged, so a crash leads to the search again, never to a tail that
// may name older tables than the search found.
bool RepairHead(ArchiveMgr* mgr, FArchiveProgress progress) {
    // With the head unreadable, the search assumes the block size of a new archive. The flags are
    // cleared because ArchiveMgrBeginChange asserts that no modification is marked yet.
    ArchiveHeader header = ArchiveHeaderNew();
    header.flags = 0;
    mgr->m_header = header;
    mgr->m_blockSize = header.blockSize;
    // Tells ArchiveMgrOnIoComplete to write the whole header where it would otherwise write the
    // tail alone.
    mgr->m_headPending = mgr->m_writable;
    if (Repair(mgr, false, progress))
        return true;
    mgr->m_headPending = 0;
    return false;
}

// Tables of an archive that this file held before stay in it until written
// over; a later search must not prefer them to the new archive's, whose
// sequence therefore starts above theirs.
uint32_t NewestSequenceInFile(ArchiveMgr* mgr) {
    // Looks at descriptors only, without loading their tables. It ends early on a stop, which
    // CreateNew checks before it uses the result. Returns 0 when the file holds no numbered
    // descriptor.
    TArray<uint8_t> buffer;
    buffer.SetCount((uint32_t)std::min<uint64_t>(REPAIR_PIECE_BYTES, mgr->m_fileSize));
    bool found = false;
    uint32_t newest = 0;
    for (uint64_t position = 0; position < mgr->m_fileSize && !ArchiveMgrRepairStopped();
         position += REPAIR_PIECE_BYTES) {
        uint32_t piece = (uint32_t)std::min<uint64_t>(REPAIR_PIECE_BYTES, mgr->m_fileSize - position);
        if (!ReadRaw(mgr, position, buffer.Ptr(), piece))
            continue;
        for (uint32_t at = 0; at + MFT_ENTRY_BYTES <= piece; at += ARCHIVE_BLOCK_SIZE) {
            MftDescriptor descriptor;
            if (!MftDescriptorRead(buffer.Ptr() + at, &descriptor) || !descriptor.sequence)
                continue;
            if (!found || (int32_t)(descriptor.sequence - newest) > 0)
                newest = descriptor.sequence;
            found = true;
        }
    }
    return newest;
}

// Starts an empty archive over whatever the file held. The header is written directly and the
// tables by an ordinary save, which raises the sequence by 1 and so puts it above those found.
bool CreateNew(ArchiveMgr* mgr) {
    // A large file that is no archive at all costs one search, not two.
    uint32_t sequence = mgr->m_searchedWhole ? mgr->m_searchedNewest : NewestSequenceInFile(mgr);
    // Asked before the first write, so that a stop leaves the file as it was.
    if (ArchiveMgrRepairStopped())
        return Stopped();
    ResetTables(mgr);
    mgr->m_blockSize = ARCHIVE_BLOCK_SIZE;
    mgr->m_header = ArchiveHeaderNew();
    uint8_t bytes[ARCHIVE_HEADER_BYTES];
    ArchiveHeaderWrite(mgr->m_header, bytes);
    if (!mgr->m_io.writeRaw || !mgr->m_io.writeRaw(mgr->m_io.context, 0, bytes, sizeof(bytes))) {
        LogMsg(LOG_ERROR, "Archive: cannot write a new header");
        return false;
    }
    for (uint32_t i = 0; i < MIN_MFT_ENTRIES; ++i)
        AppendEntry(mgr);
    for (uint32_t i = INDEX_HEADER; i <= INDEX_MFT; ++i)
        Entry(mgr, i).flags = RESERVED_FLAGS;
    mgr->m_descriptor = {MftDescriptor::SIGNATURE, sequence, MIN_MFT_ENTRIES};
    AllocateExtent(mgr, INDEX_HEADER, ARCHIVE_HEADER_BYTES, 0, 0);
    // Set by hand, because the new header already carries the modifying flag: ArchiveMgrSave
    // requires it, while ArchiveMgrBeginChange asserts that it is absent.
    mgr->m_dirty = 1;
    ArchiveMgrSave(mgr);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout.

void ArchiveHeaderRead(const uint8_t bytes[ARCHIVE_HEADER_BYTES], ArchiveHeader* header) {
    ByteReader in(bytes, ARCHIVE_HEADER_BYTES);
    header->magic = in.U32();
    header->headerSize = in.U32();
    header->blockSize = in.U32();
    header->headerCrc = in.U32();
    header->mftOffset = in.U64();
    header->mftSize = in.U32();
    header->flags = in.U32();
}

void ArchiveHeaderWrite(const ArchiveHeader& header, uint8_t bytes[ARCHIVE_HEADER_BYTES]) {
    // Split at the tail, so that the tail has a single writer whether it goes out alone or with
    // the whole header.
    ByteWriter out(bytes, ARCHIVE_HEADER_TAIL_OFFSET);
    out.U32(header.magic);
    out.U32(header.headerSize);
    out.U32(header.blockSize);
    out.U32(header.headerCrc);
    ASSERT(out.Ok());
    ArchiveHeaderWriteTail(header, bytes + ARCHIVE_HEADER_TAIL_OFFSET);
}

void ArchiveHeaderWriteTail(const ArchiveHeader& header, uint8_t bytes[ARCHIVE_HEADER_TAIL_BYTES]) {
    ByteWriter out(bytes, ARCHIVE_HEADER_TAIL_BYTES);
    out.U64(header.mftOffset);
    out.U32(header.mftSize);
    out.U32(header.flags);
    ASSERT(out.Ok());
}

// Covers only the three fields that stay the same for the life of the archive. The MFT's place and
// the flags are left out, so the tail can be rewritten alone without a new CRC.
uint32_t ArchiveHeaderCrc(const ArchiveHeader& header) {
    uint8_t bytes[12];
    ByteWriter out(bytes, sizeof(bytes));
    out.U32(header.magic);
    out.U32(header.headerSize);
    out.U32(header.blockSize);
    return Crc32(0, bytes, sizeof(bytes));
}

// A larger headerSize is accepted. The MFT's place and the flags are not judged here;
// ArchiveMgrLoad does that.
bool ArchiveHeaderIsValid(const ArchiveHeader& header) {
    return header.magic == ARCHIVE_MAGIC_BASE + ProductGetId() && header.headerSize >= ARCHIVE_HEADER_BYTES &&
           IsPowerOfTwo(header.blockSize) && header.blockSize <= ARCHIVE_MAX_BLOCK_SIZE &&
           header.headerCrc == ArchiveHeaderCrc(header);
}

// The header names no MFT and is flagged as being modified until a save completes. Its CRC is
// computed once the fields it covers are set.
ArchiveHeader ArchiveHeaderNew() {
    ArchiveHeader header = {};
    header.magic = ARCHIVE_MAGIC_BASE + ProductGetId();
    header.headerSize = ARCHIVE_HEADER_BYTES;
    header.blockSize = ARCHIVE_BLOCK_SIZE;
    header.headerCrc = ArchiveHeaderCrc(header);
    header.flags = ARCHIVE_FLAG_MODIFYING;
    return header;
}

// The fields take 8 + 4 + 2 + 1 + 1 + 4 + 4 = 24 bytes. The values are taken as they stand;
// ArchiveMgrLoadMft checks them.
void MftEntryRead(const uint8_t bytes[MFT_ENTRY_BYTES], MftEntry* entry) {
    ByteReader in(bytes, MFT_ENTRY_BYTES);
    entry->offset = in.U64();
    entry->size = in.U32();
    entry->extraBytes = in.U16();
    entry->flags = in.U8();
    entry->stream = in.U8();
    entry->nextStream = in.U32();
    entry->crc = in.U32();
}

void MftEntryWrite(const MftEntry& entry, uint8_t bytes[MFT_ENTRY_BYTES]) {
    ByteWriter out(bytes, MFT_ENTRY_BYTES);
    out.U64(entry.offset);
    out.U32(entry.size);
    out.U16(entry.extraBytes);
    out.U8(entry.flags);
    out.U8(entry.stream);
    out.U32(entry.nextStream);
    out.U32(entry.crc);
    ASSERT(out.Ok());
}

// Tells whether an MFT can start here. The count is filled in but not judged, so callers must
// still compare it with their limits or with the size of the MFT.
bool MftDescriptorRead(const uint8_t bytes[MFT_ENTRY_BYTES], MftDescriptor* descriptor) {
    ByteReader in(bytes, MFT_ENTRY_BYTES);
    descriptor->signature = in.U32();
    descriptor->sequence = in.U32();
    uint32_t reserved = in.U32();
    descriptor->count = in.U32();
    return descriptor->signature == MftDescriptor::SIGNATURE && !reserved;
}

void MftDescriptorWrite(const MftDescriptor& descriptor, uint8_t bytes[MFT_ENTRY_BYTES]) {
    ByteWriter out(bytes, MFT_ENTRY_BYTES);
    out.U32(descriptor.signature);
    out.U32(descriptor.sequence);
    out.U32(0);
    out.U32(descriptor.count);
    // The rest of the entry's place is zeroed, as the buffer may hold older bytes that would
    // otherwise be saved with the MFT.
    out.Zeros(out.Remaining());
    ASSERT(out.Ok());
}

void DirSlotRead(const uint8_t bytes[MFT_DIRECTORY_SLOT_BYTES], DirSlot* slot) {
    ByteReader in(bytes, MFT_DIRECTORY_SLOT_BYTES);
    slot->fileId = in.U32();
    slot->mftIndex = in.U32();
}

void DirSlotWrite(const DirSlot& slot, uint8_t bytes[MFT_DIRECTORY_SLOT_BYTES]) {
    ByteWriter out(bytes, MFT_DIRECTORY_SLOT_BYTES);
    out.U32(slot.fileId);
    out.U32(slot.mftIndex);
    ASSERT(out.Ok());
}

// A single record of 2 + 2 + 4 = 8 bytes: its own length, its type and the size of the content
// before packing.
void ArchiveTrailerWrite(uint32_t uncompressedSize, uint8_t bytes[ARCHIVE_TRAILER_BYTES]) {
    ByteWriter out(bytes, ARCHIVE_TRAILER_BYTES);
    out.U16(ARCHIVE_TRAILER_BYTES);
    out.U16(ARCHIVE_TRAILER_UNCOMPRESSED_SIZE);
    out.U32(uncompressedSize);
    ASSERT(out.Ok());
}

// Walks the records in the last extraBytes of the stored content. The size stays 0 when no record
// gives one, as for content stored raw, and also on failure. Unknown record types are skipped,
// unless their top bit is set, which refuses the whole trailer.
bool ArchiveTrailerParse(const void* data, uint32_t totalBytes, uint32_t extraBytes, uint32_t* uncompressedSize) {
    *uncompressedSize = 0;
    // An entry marked as damaged, with size 0 and 1 extra byte, is refused here.
    if (extraBytes > totalBytes || (totalBytes && !data))
        return false;
    ByteReader trailer(static_cast<const uint8_t*>(data) + (totalBytes - extraBytes), extraBytes);
    uint32_t size = 0;
    while (!trailer.AtEnd()) {
        uint32_t recordBytes = trailer.U16();
        uint16_t type = trailer.U16();
        // A record shorter than its own header would never advance.
        if (recordBytes < ARCHIVE_TRAILER_RECORD_HDR_BYTES)
            return false;
        ByteReader record = trailer.Sub(recordBytes - ARCHIVE_TRAILER_RECORD_HDR_BYTES);
        // The record claims more bytes than the trailer has left.
        if (trailer.Failed())
            return false;
        if (type == ARCHIVE_TRAILER_UNCOMPRESSED_SIZE) {
            if (recordBytes != ARCHIVE_TRAILER_BYTES)
                return false;
            size = record.U32();
        } else if (type & 0x8000) {
            return false;
        }
    }
    if (size > ARCHIVE_MAX_CONTENT_BYTES)
        return false;
    *uncompressedSize = size;
    return true;
}

namespace {

// Packing must pay for its trailer too: of 1000 bytes, a stream of 992 is kept and one of 993 is
// not. The stored form is therefore no larger than the content. The first test keeps the
// subtraction from wrapping.
bool PackedSaves(uint32_t packed, uint32_t size) {
    return packed < size && size - packed >= ARCHIVE_TRAILER_BYTES;
}

// No extra bytes means no trailer. The copy is skipped for size 0, when data may be null.
uint32_t StoreRaw(const void* data, uint32_t size, void* out, uint32_t* extraBytes) {
    *extraBytes = 0;
    if (size)
        memcpy(out, data, size);
    return size;
}

// The trailer goes right behind the stream, where ArchiveTrailerParse finds it by counting back
// from the end. After PackedSaves, both together fit into size bytes.
uint32_t EndPacked(uint32_t packed, uint32_t size, void* out, uint32_t* extraBytes) {
    ArchiveTrailerWrite(size, static_cast<uint8_t*>(out) + packed);
    *extraBytes = ARCHIVE_TRAILER_BYTES;
    return packed + ARCHIVE_TRAILER_BYTES;
}

// Large content is judged before the whole of it goes through the
// compressor: noise (sounds, images packed by their own formats) takes the
// compressor's slowest path and is stored raw in the end. With its bytes
// spread flat over all 256 values, content packs only by repeats within the
// compressor's reach; content is judged noise when it is flat and repeats
// (almost) nothing anywhere in it. Anything else is packed whole as before.
constexpr uint32_t TRIAL_MIN_BYTES = 64 * 1024;
// The compressor looks back no further.
constexpr uint32_t TRIAL_WINDOW_BYTES = 32 * 1024;
// Repeats are looked for from anchors: every position whose byte has 0x20
// in its low six bits (spaces in text, one in 64 of flat bytes), chosen by
// the bytes themselves so that a repeat of n bytes repeats about n/64 of
// them wherever it stands; and every 32nd position, for short periods that
// may hold no such byte (a period p repeats there every lcm(32, p) bytes).
// Random bytes repeat an anchor by chance about once per MB; a few, and one
// more per 64 KB, make the content worth a full try.
constexpr uint32_t TRIAL_STRIDE = 32;
// Gives 4096 slots, each remembering the last position of a 4-byte group that hashes to it.
constexpr unsigned TRIAL_SLOT_BITS = 12;
// The fixed part of the repeats needed: content of 1 MiB needs 8 + 16 = 24 of them.
constexpr uint32_t TRIAL_REPEATS = 8;
constexpr unsigned TRIAL_REPEATS_PER_BYTES_SHIFT = 16;
// Flat: the chance that two bytes drawn from the content are equal is at
// most 1/256 by this factor beyond what chance gives n random bytes
// (1 + 255/n): a collision entropy of 7.99 bits or more. Text, code, meshes
// and raw pixels lie far above. Every other 64-byte line is counted.
constexpr double TRIAL_FLAT_COLLISIONS = 1.007;
constexpr uint32_t TRIAL_LINE_BYTES = 64;

// Sums the squares of the counts of the 256 byte values. Perfectly even content of n bytes gives n
// * n / 256, the least possible, and content of a single value gives n * n. The size must not be
// 0, since n is a divisor at the end.
bool BytesSpreadFlat(const uint8_t* bytes, uint32_t size) {
    // Four tables so that runs of one value do not serialise on a counter.
    uint32_t counts[4][256] = {};
    uint32_t counted = 0;
    // Steps over two lines and counts the first. The 64-bit position cannot wrap when the size is
    // near 4 GB.
    for (uint64_t line = 0; line < size; line += 2 * TRIAL_LINE_BYTES) {
        const uint32_t end = (uint32_t)std::min<uint64_t>(line + TRIAL_LINE_BYTES, size);
        uint32_t i = (uint32_t)line;
        for (; i + 4 <= end; i += 4) {
            counts[0][bytes[i]]++;
            counts[1][bytes[i + 1]]++;
            counts[2][bytes[i + 2]]++;
            counts[3][bytes[i + 3]]++;
        }
        for (; i < end; i++)
            counts[0][bytes[i]]++;
        counted += end - (uint32_t)line;
    }
    double squares = 0;
    for (unsigned value = 0; value < 256; value++) {
        double count = (double)counts[0][value] + counts[1][value] + counts[2][value] + counts[3][value];
        squares += count * count;
    }
    // Content of 64 KiB has 32768 counted bytes, so the sum may exceed the even one by a factor of
    // 1.007 + 255 / 32768, about 1.0148.
    const double n = counted;
    return squares * 256 <= n * n * (TRIAL_FLAT_COLLISIONS + 255 / n);
}

// Copied, because a position in the content need not be aligned for a direct read.
uint32_t Load32(const uint8_t* bytes) {
    uint32_t value;
    memcpy(&value, bytes, sizeof(value));
    return value;
}

uint64_t Load64(const uint8_t* bytes) {
    uint64_t value;
    memcpy(&value, bytes, sizeof(value));
    return value;
}

// Counts how often a 4-byte group comes again within reach. Both passes of AnchorsRepeat add to
// the same count, while the remembered positions belong to one pass.
class RepeatCount {
public:
    RepeatCount(const uint8_t* bytes, uint32_t size)
        : m_bytes(bytes), m_enough(TRIAL_REPEATS + (size >> TRIAL_REPEATS_PER_BYTES_SHIFT)) {}

    // Needed before a new pass starts at the front again: a remembered position ahead of the
    // present one would make the distance wrap. The count is kept.
    void Forget() { memset(m_last, 0, sizeof(m_last)); }

    // The 4-byte group at `at` (ascending) seen before within the
    // compressor's reach; true once that makes enough.
    bool Enough(uint32_t at) {
        const uint32_t group = Load32(m_bytes + at);
        // The top 12 bits of the product choose the slot. Different groups can share one, which is
        // why the bytes themselves are compared below.
        const uint32_t slot = (group * 2654435761u) >> (32 - TRIAL_SLOT_BITS);
        const uint32_t seen = m_last[slot];
        // Stored plus 1, so that 0 can mean an empty slot. The newest position replaces the older
        // one, which is the nearer one to later groups.
        m_last[slot] = at + 1;
        // The count rises only when the tests before it all hold: the slot was in use, the
        // position lies at most 32 KiB back and the four bytes are the same.
        return seen && at - (seen - 1) <= TRIAL_WINDOW_BYTES && Load32(m_bytes + seen - 1) == group &&
               ++m_repeats >= m_enough;
    }

private:
    const uint8_t* m_bytes;
    uint32_t m_enough;
    uint32_t m_repeats = 0;
    uint32_t m_last[1u << TRIAL_SLOT_BITS] = {};  // position + 1 by slot
};

// Makes two passes, first over every 32nd position and then over the positions chosen by their
// bytes. It returns as soon as the count is enough, so content with many repeats is settled early.
bool AnchorsRepeat(const uint8_t* bytes, uint32_t size) {
    RepeatCount count(bytes, size);
    // 64-bit steps: content near 4 GB must not wrap the position.
    for (uint64_t at = 0; at + 4 <= size; at += TRIAL_STRIDE) {
        if (count.Enough((uint32_t)at))
            return true;
    }
    count.Forget();
    // Eight bytes at a time: the anchor values turn to 0, and `zeros` has
    // the top bit of exactly the bytes that are 0.
    constexpr uint64_t ONES = 0x0101010101010101ull;
    constexpr uint64_t LOW7 = 0x7F * ONES;
    uint32_t at = 0;
    for (; at + 8 <= size; at += 8) {
        // Keeps the low six bits of each byte and flips 0x20, so that 0x20, 0x60, 0xA0 and 0xE0
        // turn to 0.
        const uint64_t t = (Load64(bytes + at) & (0x3F * ONES)) ^ (0x20 * ONES);
        // Adding 0x7F to the low seven bits reaches the top bit unless they are 0, and cannot
        // carry into the next byte. A byte 0x00 gives 0x7F and inverted 0x80; 0x01 gives 0xFF and
        // inverted 0.
        uint64_t zeros = ~(((t & LOW7) + LOW7) | t | LOW7);
        while (zeros) {
            // The first byte in memory is the lowest of the word on x86-64, so the bit number over
            // 8 is the byte's place: bit 23 belongs to byte 2.
            const uint32_t anchor = at + (uint32_t)(__builtin_ctzll(zeros) >> 3);
            // An anchor in the last three bytes has no whole group behind it.
            if (anchor + 4 <= size && count.Enough(anchor))
                return true;
            // Clears the lowest set bit, which leads on to the next anchor in these eight bytes.
            zeros &= zeros - 1;
        }
    }
    for (; at + 4 <= size; at++) {
        if ((bytes[at] & 0x3F) == 0x20 && count.Enough(at))
            return true;
    }
    return false;
}

// Small content goes straight to the compressor. In larger content, uneven bytes settle the matter
// at once, and only flat content is searched for repeats.
bool WorthPacking(const void* data, uint32_t size) {
    if (size < TRIAL_MIN_BYTES)
        return true;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return !BytesSpreadFlat(bytes, size) || AnchorsRepeat(bytes, size);
}

}  // namespace

// Returns the size of the stream with its trailer, or 0 when the content is not worth packing or
// packing saves too little. In that case out may hold the remains of the attempt.
uint32_t ArchiveContentPackOnly(const void* data, uint32_t size, void* out, uint32_t* extraBytes) {
    *extraBytes = 0;
    // Content no longer than the trailer could not save enough to pay for it.
    if (size > ARCHIVE_TRAILER_BYTES && WorthPacking(data, size)) {
        uint32_t packed = 0;
        CmpCompress(out, &packed, data, size, nullptr, 0, 0);
        if (PackedSaves(packed, size))
            return EndPacked(packed, size, out, extraBytes);
    }
    return 0;
}

// Packs where that is allowed and pays, else copies; the raw copy overwrites what an attempt left
// in out.
uint32_t ArchiveContentPack(const void* data, uint32_t size, bool storeRaw, void* out, uint32_t* extraBytes) {
    if (!storeRaw) {
        if (uint32_t stored = ArchiveContentPackOnly(data, size, out, extraBytes))
            return stored;
    }
    return StoreRaw(data, size, out, extraBytes);
}

// For content the caller has packed already. The stream must unpack to exactly size bytes, as that
// is the number the trailer records.
uint32_t ArchiveContentPackStream(const void* data, uint32_t size, const void* stream, uint32_t streamBytes, void* out,
                                  uint32_t* extraBytes) {
    if (!PackedSaves(streamBytes, size))
        return StoreRaw(data, size, out, extraBytes);
    memcpy(out, stream, streamBytes);
    return EndPacked(streamBytes, size, out, extraBytes);
}

// ---------------------------------------------------------------------------
// The manager.

ArchiveMgr::ArchiveMgr() {
    m_freeBySize.Create(CompareBySize, sizeof(ArchiveExtent));
    m_freeByOffset.Create(CompareByOffset, sizeof(ArchiveExtent));
}

ArchiveMgr::~ArchiveMgr() {
    ClearDirectory(this);
}

// Loads the archive, repairing it where needed, and starts a new one in its place only if that
// fails and writing is allowed. The callbacks are set first, as the load already reads through
// them. Returns null when neither works; otherwise the caller owns the manager and passes it to
// ArchiveMgrDestroy.
ArchiveMgr* ArchiveMgrCreate(uint64_t fileSize, bool writable, FArchiveProgress progress,
                             const ArchiveMgrCallbacks& callbacks) {
    ArchiveMgr* mgr = new ArchiveMgr;
    mgr->m_io = callbacks;
    if (ArchiveMgrLoad(mgr, fileSize, writable, progress))
        return mgr;
    // A stopped repair found nothing wrong enough to start anew.
    if (writable && !ArchiveMgrRepairStopped() && CreateNew(mgr))
        return mgr;
    delete mgr;
    return nullptr;
}

// Reports where the space in use ends, 0 for a null manager. Nothing is saved here, so the caller
// must have finished its saves before.
void ArchiveMgrDestroy(ArchiveMgr* mgr, uint64_t* end) {
    if (!mgr) {
        if (end)
            *end = 0;
        return;
    }
    if (end)
        *end = mgr->m_end;
    delete mgr;
}

// The id handed out is the index of the stream's MFT entry. Overwriting the stream keeps that
// entry and changes only its extent. Gives 0 when the file or the stream does not exist.
bool ArchiveMgrFindStream(ArchiveMgr* mgr, uint32_t fileId, uint32_t stream, uint32_t* uniqueStreamId) {
    *uniqueStreamId = 0;
    ArchiveDirNode* node = FindNode(mgr, fileId);
    if (!node || !node->mftIndex)
        return false;
    uint32_t index = FindInChain(mgr, node->mftIndex, stream);
    *uniqueStreamId = index;
    return index != 0;
}

bool ArchiveMgrGetStream(ArchiveMgr* mgr, uint32_t fileId, uint32_t stream, uint32_t* uniqueStreamId,
                         uint32_t* size, uint32_t* extraBytes) {
    *size = 0;
    *extraBytes = 0;
    if (!ArchiveMgrFindStream(mgr, fileId, stream, uniqueStreamId))
        return false;
    // The size is that of the stored form with its trailer, not of the unpacked content.
    const MftEntry& entry = Entry(mgr, *uniqueStreamId);
    *size = entry.size;
    *extraBytes = entry.extraBytes;
    return true;
}

// Passes the read on to the callback and hands back the CRC for the caller to compare; nothing is
// checked here. The buffer must hold the entry's whole size. An empty stream causes no read.
void ArchiveMgrReadStream(ArchiveMgr* mgr, uint32_t uniqueStreamId, void* buffer, uint32_t* expectedCrc) {
    ASSERT(uniqueStreamId >= INDEX_FIRST_FILE && uniqueStreamId < EntryCount(mgr));
    const MftEntry& entry = Entry(mgr, uniqueStreamId);
    ASSERT(entry.IsUsed());
    ASSERT(mgr->m_io.readActive);
    *expectedCrc = entry.crc;
    if (entry.size)
        mgr->m_io.readActive(mgr->m_io.context, entry.offset, buffer, entry.size);
}

// Creates the file or the stream where needed, or replaces the content within the same entry. The
// new bytes go to newly allocated blocks, so the former content stays whole on disk until a save
// has completed.
void ArchiveMgrWriteStream(ArchiveMgr* mgr, uint32_t fileId, uint32_t stream, uint32_t* uniqueStreamId,
                           const void* data, uint32_t size, uint32_t extraBytes) {
    ASSERT(fileId);
    ASSERT(stream <= 0xFF);
    ASSERT(extraBytes <= size);
    ASSERT(data || !size);
    ASSERT(mgr->m_io.write);
    // Comes first, so that the header is flagged as being modified ahead of the content's write.
    if (!mgr->m_dirty)
        ArchiveMgrBeginChange(mgr);
    ArchiveDirNode* node = FindNode(mgr, fileId);
    uint32_t index;
    if (!node) {
        index = TakeEntry(mgr, 0, stream);
        AddSlot(mgr, fileId, index);
    } else {
        index = FindInChain(mgr, node->mftIndex, stream);
        if (!index)
            index = TakeEntry(mgr, node->mftIndex, stream);
    }
    // The CRC is that of the bytes as stored, trailer included, which is what CrcOfExtent reads
    // back.
    AllocateExtent(mgr, index, size, extraBytes, Crc32(0, data, size));
    if (size)
        mgr->m_io.write(mgr->m_io.context, Entry(mgr, index).offset, data, size);
    // Comes behind the content's write, so that the tables are written and flushed after the bytes
    // they name.
    SaveIfDue(mgr);
    *uniqueStreamId = index;
}

// An unknown id marks no change. Content that linked ids still name survives.
bool ArchiveMgrDeleteFile(ArchiveMgr* mgr, uint32_t fileId) {
    if (!RemoveFileId(mgr, fileId))
        return false;
    AfterChange(mgr);
    return true;
}

// Makes the link id a second name for the existing file and drops what it named before. Both share
// one chain, so a stream written later through either id is seen through both.
bool ArchiveMgrLinkFile(ArchiveMgr* mgr, uint32_t linkFileId, uint32_t existingFileId) {
    ASSERT(linkFileId);
    ArchiveDirNode* existing = FindNode(mgr, existingFileId);
    if (!existing)
        return false;
    if (linkFileId == existingFileId)
        return true;
    uint32_t mftIndex = existing->mftIndex;
    // The existing id holds its content, so removing the link id cannot free it.
    RemoveFileId(mgr, linkFileId);
    AddSlot(mgr, linkFileId, mftIndex);
    AfterChange(mgr);
    return true;
}

// Gives the lowest and highest of the ids that name the same content, by walking the nodes of its
// MFT entry. An id without links gives itself twice.
bool ArchiveMgrGetFileIdRange(ArchiveMgr* mgr, uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
    ArchiveDirNode* node = FindNode(mgr, fileId);
    if (!node) {
        *lowest = *highest = 0;
        return false;
    }
    uint32_t low = fileId, high = fileId;
    for (const ArchiveDirNode* same = mgr->m_mftArray[node->mftIndex].head; same; same = same->nextSame) {
        low = std::min(low, same->fileId);
        high = std::max(high, same->fileId);
    }
    *lowest = low;
    *highest = high;
    return true;
}

// Switching this on saves at once what has gathered. While it is off, changes wait, so that many
// can share one save.
void ArchiveMgrSetAutoFlush(ArchiveMgr* mgr, bool autoFlush) {
    mgr->m_autoFlush = autoFlush ? 1 : 0;
    SaveIfDue(mgr);
}

// Gives one item per stream. Linked ids share their content, so it is listed only at the slot of
// the highest: of ids 5, 9 and 12 on one entry, only 12 yields items, with 5 and 12 as their
// range.
void ArchiveMgrListFiles(ArchiveMgr* mgr, TArray<ArchiveListEntry>* list) {
    for (const DirSlot& slot : mgr->m_slots) {
        // Skips holes and the slots that loading left without a node because their index is 0 or
        // negative.
        if (!slot.fileId || (int32_t)slot.mftIndex <= 0)
            continue;
        uint32_t low, high;
        if (!ArchiveMgrGetFileIdRange(mgr, slot.fileId, &low, &high) || high != slot.fileId)
            continue;
        uint32_t steps = 0;
        for (uint32_t index = slot.mftIndex; index; index = Entry(mgr, index).nextStream) {
            ASSERT(++steps <= EntryCount(mgr));
            const MftEntry& entry = Entry(mgr, index);
            ArchiveListEntry item = {};
            item.offset = entry.offset;
            item.bytes = entry.size;
            item.stream = entry.stream;
            item.lowFileId = low;
            item.highFileId = high;
            list->Add(item);
        }
    }
}

// Marks the tables as changed and, with no save running, flags the file as well. During a save the
// flag is already set, and it stays set because it is cleared only while m_dirty is 0.
void ArchiveMgrBeginChange(ArchiveMgr* mgr) {
    mgr->m_dirty = 1;
    if (mgr->m_writeState != ArchiveMgr::STATE_READY)
        return;
    ASSERTMSG(!mgr->m_header.IsModificationInProgress(), "!header.IsModificationInProgress()");
    mgr->m_header.flags |= ARCHIVE_FLAG_MODIFYING;
    WriteHeaderTail(mgr);
}

// Writes the directory and then the MFT, which records the directory's extent and CRC, to new
// places and asks for a flush. ArchiveMgrOnIoComplete does the rest. A change must have been
// begun, and no other save may be in flight.
void ArchiveMgrSave(ArchiveMgr* mgr) {
    ASSERT(mgr->m_dirty);
    ASSERT(mgr->m_writeState == ArchiveMgr::STATE_READY);
    ASSERT(mgr->m_header.IsModificationInProgress());
    ASSERT(mgr->m_io.write && mgr->m_io.flush);
    // Cleared at the start, so that a change made while the save runs sets it again and calls for
    // another save.
    mgr->m_dirty = 0;

    // What was freed before this save becomes usable when it completes. The old directory and MFT,
    // released further down, fall into the emptied pending list and wait for the next save.
    mgr->m_committedFrees.Append(mgr->m_pendingFrees.Ptr(), mgr->m_pendingFrees.Count());
    mgr->m_pendingFrees.Clear();

    uint32_t slotCount = mgr->m_slots.Count();
    ASSERT(slotCount <= 0xFFFFFFFF / MFT_DIRECTORY_SLOT_BYTES);
    uint32_t dirBytes = slotCount * MFT_DIRECTORY_SLOT_BYTES;
    TArray<uint8_t> bytes;
    bytes.SetCount(dirBytes);
    for (uint32_t i = 0; i < slotCount; ++i)
        DirSlotWrite(mgr->m_slots[i], bytes.Ptr() + (size_t)i * MFT_DIRECTORY_SLOT_BYTES);
    AllocateExtent(mgr, INDEX_DIRECTORY, dirBytes, 0, Crc32(0, bytes.Ptr(), dirBytes));
    if (dirBytes)
        mgr->m_io.write(mgr->m_io.context, Entry(mgr, INDEX_DIRECTORY).offset, bytes.Ptr(), dirBytes);

    ASSERTMSG(mgr->m_descriptor.signature == MftDescriptor::SIGNATURE,
              "descriptor.descriptor.signature == SIGNATURE");
    // The wrap skips 0, which the searches treat as no sequence: 0xFFFFFFFF is followed by 1.
    mgr->m_descriptor.sequence = mgr->m_descriptor.sequence == 0xFFFFFFFF ? 1 : mgr->m_descriptor.sequence + 1;
    uint32_t count = EntryCount(mgr);
    ASSERT(count <= 0xFFFFFFFF / MFT_ENTRY_BYTES);
    mgr->m_descriptor.count = count;
    uint32_t mftBytes = count * MFT_ENTRY_BYTES;
    bytes.SetCount(mftBytes);
    SerializeMft(mgr, bytes.Ptr());
    // The CRC can be taken before the MFT has its place because it leaves out the entry recording
    // that place. The finished entry is then written into the bytes.
    AllocateExtent(mgr, INDEX_MFT, mftBytes, 0, MftCrc(bytes.Ptr(), mftBytes));
    MftEntryWrite(Entry(mgr, INDEX_MFT), bytes.Ptr() + (size_t)INDEX_MFT * MFT_ENTRY_BYTES);
    mgr->m_io.write(mgr->m_io.context, Entry(mgr, INDEX_MFT).offset, bytes.Ptr(), mftBytes);

    // This is in memory only; the file's header follows when the tables are flushed.
    mgr->m_header.mftOffset = Entry(mgr, INDEX_MFT).offset;
    mgr->m_header.mftSize = mftBytes;
    // Set before the flush is asked for, so that its completion finds the state it belongs to.
    mgr->m_writeState = ArchiveMgr::STATE_TABLES_WRITTEN;
    mgr->m_io.flush(mgr->m_io.context);
}

// Carries a save through its states: tables flushed, then the header written and flushed, then the
// barrier reached and the freed space given back. Completions that fit no step are ignored.
void ArchiveMgrOnIoComplete(ArchiveMgr* mgr, uint32_t code, bool failed) {
    if (mgr->m_loadFlush && code == ARCHIVE_NOTIFY_FLUSH) {
        // Failed, the held space waits for a save to complete.
        mgr->m_loadFlush = 0;
        if (!failed)
            GiveBackHeld(mgr);
        return;
    }
    if (mgr->m_writeState == ArchiveMgr::STATE_TABLES_WRITTEN && code == ARCHIVE_NOTIFY_FLUSH) {
        if (failed) {
            // The header keeps naming the previous tables, whose blocks stay
            // out of use until a save completes.
            LogMsg(LOG_ERROR, "Archive: flush failed; tables not saved");
            mgr->m_writeState = ArchiveMgr::STATE_READY;
            // The changes are still unsaved, and the next save writes both tables anew.
            mgr->m_dirty = 1;
            return;
        }
        if (mgr->m_headPending) {
            // Head and tail in one write, after the tables they name.
            uint8_t bytes[ARCHIVE_HEADER_BYTES];
            ArchiveHeaderWrite(mgr->m_header, bytes);
            mgr->m_io.write(mgr->m_io.context, 0, bytes, sizeof(bytes));
            mgr->m_headPending = 0;
        } else {
            WriteHeaderTail(mgr);
        }
        mgr->m_writeState = ArchiveMgr::STATE_HEADER_WRITTEN;
        mgr->m_io.flush(mgr->m_io.context);
        // The save ends with the barrier's completion and not the flush's. A failure of the
        // header's flush must arrive before it to count.
        ASSERT(mgr->m_io.barrier);
        mgr->m_io.barrier(mgr->m_io.context);
        return;
    }
    if (mgr->m_writeState == ArchiveMgr::STATE_HEADER_WRITTEN && code == ARCHIVE_NOTIFY_FLUSH && failed) {
        LogMsg(LOG_ERROR, "Archive: flush failed; header not saved");
        mgr->m_saveFailed = 1;
        return;
    }
    if (mgr->m_writeState != ArchiveMgr::STATE_HEADER_WRITTEN || code != ARCHIVE_NOTIFY_BARRIER)
        return;
    mgr->m_writeState = ArchiveMgr::STATE_READY;
    if (mgr->m_saveFailed) {
        // Either header may be on disk: both sets of tables must survive.
        mgr->m_saveFailed = 0;
        // m_committedFrees is left as it is, so these blocks become usable only with the next save
        // that completes.
        mgr->m_dirty = 1;
        return;
    }
    mgr->m_savedSequence = mgr->m_descriptor.sequence;
    // The header on disk now names tables in which these blocks are free.
    for (const ArchiveExtent& extent : mgr->m_committedFrees)
        GiveBack(mgr, extent);
    mgr->m_committedFrees.Clear();
    // If the flush made at load failed, this save's flushes have done its work. If it is still
    // outstanding, its own completion gives the space back.
    if (!mgr->m_loadFlush)
        GiveBackHeld(mgr);
    // With no change since the save began, the modifying flag is taken off. Otherwise it stays,
    // and the next save starts at once or waits for a caller when auto flush is off.
    if (!mgr->m_dirty) {
        mgr->m_header.flags &= ~ARCHIVE_FLAG_MODIFYING;
        WriteHeaderTail(mgr);
    } else if (mgr->m_autoFlush) {
        ArchiveMgrSave(mgr);
    }
}

// Makes the next load run a repair. While a save is in flight the flag is set in memory only and
// goes out with a later write of the header.
void ArchiveMgrMarkCorrupt(ArchiveMgr* mgr) {
    mgr->m_header.flags |= ARCHIVE_FLAG_REPAIR;
    if (mgr->m_writeState == ArchiveMgr::STATE_READY)
        WriteHeaderTail(mgr);
}

// Tries a sound header with sound tables first, then a repair. False means that the file is too
// short, unreadable or another product's, or that the repair failed or was stopped.
bool ArchiveMgrLoad(ArchiveMgr* mgr, uint64_t fileSize, bool writable, FArchiveProgress progress) {
    ResetTables(mgr);
    mgr->m_searchedWhole = 0;
    mgr->m_fileSize = fileSize;
    mgr->m_writable = writable ? 1 : 0;
    mgr->m_blockSize = ARCHIVE_BLOCK_SIZE;
    if (fileSize < ARCHIVE_HEADER_BYTES)
        return false;
    uint8_t bytes[ARCHIVE_HEADER_BYTES];
    if (!ReadRaw(mgr, 0, bytes, sizeof(bytes)))
        return false;
    ArchiveHeader header;
    ArchiveHeaderRead(bytes, &header);
    if (!ArchiveHeaderIsValid(header)) {
        LogMsg(LOG_WARNING, "Archive: invalid header");
        // A whole header of another product's archive is not ours to take.
        if (header.magic != ARCHIVE_MAGIC_BASE + ProductGetId() && header.headerCrc == ArchiveHeaderCrc(header))
            return false;
        return RepairHead(mgr, progress);
    }
    mgr->m_header = header;
    mgr->m_blockSize = header.blockSize;
    // The flag left by ArchiveMgrMarkCorrupt asks for a repair even when the tables load.
    bool repair = !EndsWithin(header.mftOffset, header.mftSize, fileSize) || (header.flags & ARCHIVE_FLAG_REPAIR);
    // Cleared in memory, as ArchiveMgrBeginChange asserts that no modification is marked. A
    // leftover modifying flag does not by itself cause a repair, since a save flushes its tables
    // before the header names them.
    mgr->m_header.flags &= ~(ARCHIVE_FLAG_MODIFYING | ARCHIVE_FLAG_REPAIR);

    uint32_t sequence;
    // A size of 0 is what CreateNew writes before its first save, so such an archive goes to the
    // search as well.
    if (!header.mftSize || !ArchiveMgrLoadMft(mgr, header.mftOffset, header.mftSize, fileSize, &sequence) ||
        !LoadDirectoryOfMft(mgr))
        return Repair(mgr, false, progress);
    if (repair)
        return Repair(mgr, true, progress);
    mgr->m_savedSequence = sequence;
    HoldLoadedFreeSpace(mgr);
    return true;
}

// Replaces the tables with the MFT at this place. On false they may be partly filled, so a caller
// must load others or give up. The directory is a separate step, as it is checked against the
// entries loaded here.
bool ArchiveMgrLoadMft(ArchiveMgr* mgr, uint64_t offset, uint32_t size, uint64_t fileSize, uint32_t* sequence) {
    ResetTables(mgr);
    *sequence = 0;
    const uint32_t headBytes = MIN_MFT_ENTRIES * MFT_ENTRY_BYTES;
    // These limits also bound the memory taken below, as the size comes from the file.
    if (size % MFT_ENTRY_BYTES || size < headBytes || size / MFT_ENTRY_BYTES > MAX_MFT_ENTRIES)
        return Reject("bad size", offset);
    if (!EndsWithin(offset, size, fileSize))
        return Reject("beyond the file", offset);
    // The reserved entries are read first, so that a wrong place is refused before memory for the
    // whole table is taken.
    TArray<uint8_t> bytes;
    bytes.SetCount(headBytes);
    if (!ReadRaw(mgr, offset, bytes.Ptr(), headBytes))
        return Reject("unreadable", offset);
    MftDescriptor descriptor;
    uint32_t count = size / MFT_ENTRY_BYTES;
    if (!MftDescriptorRead(bytes.Ptr(), &descriptor) || descriptor.count != count)
        return Reject("bad descriptor", offset);
    if (count > MIN_MFT_ENTRIES) {
        bytes.SetCount(size);
        if (!ReadRaw(mgr, offset + headBytes, bytes.Ptr() + headBytes, size - headBytes))
            return Reject("unreadable", offset);
    }

    mgr->m_entryArray.SetCount(count);
    mgr->m_mftArray.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        mgr->m_mftArray[i] = {nullptr, 0};
        MftEntry& entry = Entry(mgr, i);
        entry = MftEntry{};
        if (i)
            MftEntryRead(bytes.Ptr() + (size_t)i * MFT_ENTRY_BYTES, &entry);
    }

    for (uint32_t i = INDEX_HEADER; i <= INDEX_MFT; ++i) {
        const MftEntry& entry = Entry(mgr, i);
        if (entry.extraBytes || entry.flags != RESERVED_FLAGS || entry.stream || entry.nextStream)
            return Reject("bad reserved entry", offset);
    }
    const MftEntry& header = Entry(mgr, INDEX_HEADER);
    if (header.offset || header.size != ARCHIVE_HEADER_BYTES)
        return Reject("bad header entry", offset);
    const MftEntry& self = Entry(mgr, INDEX_MFT);
    // The MFT records its own place, so a copy standing elsewhere in the file is refused.
    if (self.offset != offset || self.size != size)
        return Reject("MFT entry names another place", offset);
    if (MftCrc(bytes.Ptr(), size) != self.crc)
        return Reject("bad CRC", offset);

    for (uint32_t i = INDEX_HEADER; i < count; ++i) {
        MftEntry& entry = Entry(mgr, i);
        // Reserved and unused entries name nothing, whatever they hold.
        if ((i > INDEX_MFT && i < INDEX_FIRST_FILE) || (i >= INDEX_FIRST_FILE && !entry.IsUsed())) {
            entry = MftEntry{};
            continue;
        }
        if (!entry.size) {
            entry.offset = 0;
            continue;
        }
        const char* fault = entry.offset % mgr->m_blockSize             ? "extent off a block boundary"
                            : !EndsWithin(entry.offset, entry.size, fileSize) ? "extent beyond the file"
                            : entry.extraBytes > entry.size                 ? "trailer larger than its extent"
                                                                            : nullptr;
        if (!fault)
            continue;
        if (i < INDEX_FIRST_FILE)
            return Reject(fault, offset);
        // One file's damage costs that file, not the table: it keeps its
        // place in its chain and reads as corrupt, and a repair drops it.
        LogMsg(LOG_ERROR, "Archive: entry %u damaged (%s)", i, fault);
        MarkDamaged(&entry);
    }

    if (!CheckChains(mgr, offset))
        return false;
    // Unused indexes below the count are offered to TakeEntry again.
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i) {
        if (!Entry(mgr, i).IsUsed())
            mgr->m_freeIndexes.Add(i);
    }
    if (!RebuildFreeSpace(mgr, fileSize, offset))
        return false;
    mgr->m_descriptor = descriptor;
    *sequence = descriptor.sequence;
    return true;
}

// Reads the slots, indexes them and then settles them against the MFT, which must be loaded
// already: ids that name no file are dropped, and files that no id names are freed.
bool ArchiveMgrLoadDirectory(ArchiveMgr* mgr, uint64_t offset, uint32_t size, uint32_t expectedCrc) {
    ClearDirectory(mgr);
    if (size % MFT_DIRECTORY_SLOT_BYTES || size / MFT_DIRECTORY_SLOT_BYTES > MAX_DIRECTORY_SLOTS ||
        !EndsWithin(offset, size, mgr->m_fileSize)) {
        LogMsg(LOG_WARNING, "Archive: directory has a bad size");
        return false;
    }
    TArray<uint8_t> bytes;
    bytes.SetCount(size);
    if (size && !ReadRaw(mgr, offset, bytes.Ptr(), size))
        return false;
    if (Crc32(0, bytes.Ptr(), size) != expectedCrc) {
        LogMsg(LOG_WARNING, "Archive: directory fails its CRC");
        return false;
    }
    uint32_t slotCount = size / MFT_DIRECTORY_SLOT_BYTES;
    mgr->m_slots.SetCount(slotCount);
    for (uint32_t i = 0; i < slotCount; ++i)
        DirSlotRead(bytes.Ptr() + (size_t)i * MFT_DIRECTORY_SLOT_BYTES, &mgr->m_slots[i]);

    uint32_t count = EntryCount(mgr);
    for (uint32_t i = 0; i < slotCount; ++i) {
        DirSlot& slot = mgr->m_slots[i];
        if (!slot.fileId) {
            mgr->m_freeSlots.Add(i);
            continue;
        }
        // Such a slot stays as it is, without a node and without being offered for reuse.
        if ((int32_t)slot.mftIndex <= 0)
            continue;
        // An id can name only one entry, and nothing tells which of the two is right, so the whole
        // directory is refused.
        if (FindNode(mgr, slot.fileId)) {
            LogMsg(LOG_WARNING, "Archive: file id 0x%x twice in the directory", slot.fileId);
            ClearDirectory(mgr);
            return false;
        }
        if (slot.mftIndex >= count) {
            LogMsg(LOG_ERROR, "Entry %u exists in directory but not mft", slot.mftIndex);
            slot = {0, 0};
            mgr->m_freeSlots.Add(i);
            continue;
        }
        IndexSlot(mgr, i);
    }

    // Slots naming anything but a file's first entry go first, so that
    // freeing unnamed files below never leaves a slot naming a freed index.
    for (uint32_t i = 1; i < EntryCount(mgr); ++i) {
        const MftEntry& entry = Entry(mgr, i);
        bool isFile = i >= INDEX_FIRST_FILE && entry.IsUsed() && entry.IsFirstStream();
        if (!isFile && mgr->m_mftArray[i].refCount) {
            LogMsg(LOG_ERROR, "Entry %u exists in directory but not mft", i);
            RemoveAllNaming(mgr, i);
        }
    }
    for (uint32_t i = INDEX_FIRST_FILE; i < EntryCount(mgr); ++i) {
        const MftEntry& entry = Entry(mgr, i);
        if (entry.IsUsed() && entry.IsFirstStream() && !mgr->m_mftArray[i].refCount) {
            LogMsg(LOG_ERROR, "Entry %u exists in mft but not directory", i);
            // Changes memory only, without setting m_dirty; the file sees it with the next save.
            FreeChain(mgr, i);
        }
    }
    return true;
}

bool ArchiveMgrRepairStopped() {
    // Relaxed order is enough, as the flag guards no other data and is merely polled between
    // pieces of work.
    return s_repairStop.load(std::memory_order_relaxed);
}

// Another thread may call this while a scan runs. The flag stays set, and stops later scans too,
// until it is cleared by a call with false.
void ArchiveSetRepairStop(bool stop) {
    s_repairStop.store(stop, std::memory_order_relaxed);
}
