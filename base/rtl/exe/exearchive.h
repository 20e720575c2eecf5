// The data archive: one large file holding every content file of the game by
// 32-bit file id, each file with up to 256 streams. This module owns the
// byte layout (header, master file table, directory, content trailer) and
// the tables an open archive keeps in memory; the archive file I/O drives
// it through six callbacks and never touches the tables itself.
//
// Everything read from an archive is untrusted: the loaders validate, log
// and refuse. Assertions guard only the tables' own invariants against the
// program's own calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/btree.h"
#include "base/rtl/hash.h"

// ---------------------------------------------------------------------------
// File layout. All numbers little-endian; offsets 64-bit, extents 32-bit.

constexpr uint32_t ARCHIVE_MAGIC_BASE = 0x1A566B32;  // "2kV" 0x1A, plus the product number
constexpr uint32_t ARCHIVE_HEADER_BYTES = 32;
constexpr uint32_t ARCHIVE_HEADER_TAIL_OFFSET = 16;
constexpr uint32_t ARCHIVE_HEADER_TAIL_BYTES = 16;
constexpr uint32_t ARCHIVE_BLOCK_SIZE = 512;
constexpr uint32_t ARCHIVE_MAX_BLOCK_SIZE = 65536;

constexpr uint32_t ARCHIVE_FLAG_MODIFYING = 1;  // a modification is in progress
constexpr uint32_t ARCHIVE_FLAG_REPAIR = 2;     // repair at the next open

struct ArchiveHeader {
    uint32_t magic;
    uint32_t headerSize;
    uint32_t blockSize;
    uint32_t headerCrc;
    uint64_t mftOffset;
    uint32_t mftSize;
    uint32_t flags;

    bool IsModificationInProgress() const { return (flags & ARCHIVE_FLAG_MODIFYING) != 0; }
};

void ArchiveHeaderRead(const uint8_t bytes[ARCHIVE_HEADER_BYTES], ArchiveHeader* header);
void ArchiveHeaderWrite(const ArchiveHeader& header, uint8_t bytes[ARCHIVE_HEADER_BYTES]);
// Bytes 16-31: MFT offset, MFT size and flags.
void ArchiveHeaderWriteTail(const ArchiveHeader& header, uint8_t bytes[ARCHIVE_HEADER_TAIL_BYTES]);
// Crc32 from 0 over bytes 0-11 of the written header.
uint32_t ArchiveHeaderCrc(const ArchiveHeader& header);
// Magic of this product, size at least 32, block size a power of two up to
// 64 KiB and a matching CRC.
bool ArchiveHeaderIsValid(const ArchiveHeader& header);
// A header for a new archive: flags ARCHIVE_FLAG_MODIFYING, no MFT yet.
ArchiveHeader ArchiveHeaderNew();

constexpr uint32_t MFT_ENTRY_BYTES = 24;
constexpr uint32_t MFT_DIRECTORY_SLOT_BYTES = 8;

// One entry of the master file table.
struct MftEntry {
    static constexpr uint8_t FLAG_ENTRY_USED = 1;
    static constexpr uint8_t FLAG_FIRST_STREAM = 2;

    uint64_t offset;  // 0 when size is 0
    uint32_t size;    // bytes of the extent, trailer included
    uint16_t extraBytes;
    uint8_t flags;
    uint8_t stream;
    uint32_t nextStream;  // MFT index; 0 ends the chain
    uint32_t crc;

    bool IsUsed() const { return (flags & FLAG_ENTRY_USED) != 0; }
    bool IsFirstStream() const { return (flags & FLAG_FIRST_STREAM) != 0; }
};

// Entry 0, laid out differently from the others.
struct MftDescriptor {
    static constexpr uint32_t SIGNATURE = 0x1A74664D;  // "Mft" 0x1A

    uint32_t signature;
    uint32_t sequence;  // counts saves; never 0 once saved
    uint32_t count;     // entries in the MFT
};

void MftEntryRead(const uint8_t bytes[MFT_ENTRY_BYTES], MftEntry* entry);
void MftEntryWrite(const MftEntry& entry, uint8_t bytes[MFT_ENTRY_BYTES]);
// False unless the signature and the zero word at byte 8 hold.
bool MftDescriptorRead(const uint8_t bytes[MFT_ENTRY_BYTES], MftDescriptor* descriptor);
void MftDescriptorWrite(const MftDescriptor& descriptor, uint8_t bytes[MFT_ENTRY_BYTES]);

constexpr uint32_t INDEX_DESCRIPTOR = 0;
constexpr uint32_t INDEX_HEADER = 1;
constexpr uint32_t INDEX_DIRECTORY = 2;
constexpr uint32_t INDEX_MFT = 3;
constexpr uint32_t INDEX_FIRST_FILE = 16;

inline bool IsFixedLocation(uint32_t index) {
    return index >= INDEX_HEADER && index <= INDEX_MFT;
}

// One directory slot: file id 0 marks an empty slot.
struct DirSlot {
    uint32_t fileId;
    uint32_t mftIndex;
};

void DirSlotRead(const uint8_t bytes[MFT_DIRECTORY_SLOT_BYTES], DirSlot* slot);
void DirSlotWrite(const DirSlot& slot, uint8_t bytes[MFT_DIRECTORY_SLOT_BYTES]);

// The trailer after a compressed stream: records of {u16 size, u16 type,
// data}. Types below 0x8000 may be skipped; 0x8001 carries the uncompressed
// size.
constexpr uint16_t ARCHIVE_TRAILER_UNCOMPRESSED_SIZE = 0x8001;
constexpr uint32_t ARCHIVE_TRAILER_RECORD_HDR_BYTES = 4;
constexpr uint32_t ARCHIVE_TRAILER_BYTES = 8;
// No content of the program comes near this; a trailer that claims more is
// corrupt rather than a reason to allocate.
constexpr uint32_t ARCHIVE_MAX_CONTENT_BYTES = 0x10000000;

void ArchiveTrailerWrite(uint32_t uncompressedSize, uint8_t bytes[ARCHIVE_TRAILER_BYTES]);
// Reads the trailer in the last `extraBytes` of `totalBytes` stored bytes.
// False when the content is corrupt. `*uncompressedSize` is 0 when the
// trailer holds no size (the content is then the bytes before the trailer).
bool ArchiveTrailerParse(const void* data, uint32_t totalBytes, uint32_t extraBytes, uint32_t* uncompressedSize);

// The stored form of new content, written to `out` (room for `size` bytes):
// compressed and followed by the 8-byte trailer when that saves at least 8
// bytes, a plain copy otherwise (and always with `storeRaw`). Large content
// that a trial finds to be noise (bytes spread flat, no repeats within the
// compressor's reach) is copied without packing the whole.
// Returns the stored size; `*extraBytes` is 8 or 0.
uint32_t ArchiveContentPack(const void* data, uint32_t size, bool storeRaw, void* out, uint32_t* extraBytes);
// The packed form alone: as above where packing pays, else 0 with nothing
// written (the stored form is then the content itself).
uint32_t ArchiveContentPackOnly(const void* data, uint32_t size, void* out, uint32_t* extraBytes);
// The same from a compressed stream of the content already in hand (the
// plain method, no old data): the stream and the trailer when that saves at
// least 8 bytes, a plain copy of `data` otherwise.
uint32_t ArchiveContentPackStream(const void* data, uint32_t size, const void* stream, uint32_t streamBytes, void* out,
                                  uint32_t* extraBytes);

// ---------------------------------------------------------------------------
// The tables of an open archive.

// The operations the archive I/O gives the manager. Absent (null) write,
// flush and barrier procedures make the archive read-only.
struct ArchiveMgrCallbacks {
    // Queues a flush; completion arrives as ArchiveMgrOnIoComplete(0).
    void (*flush)(void* context);
    // Starts reading an extent into the active file's buffer.
    void (*readActive)(void* context, uint64_t offset, void* buffer, uint32_t bytes);
    // Reads synchronously into the caller's memory; false on failure.
    bool (*readRaw)(void* context, uint64_t offset, void* buffer, uint32_t bytes);
    // Queues a barrier; completion arrives as ArchiveMgrOnIoComplete(2).
    void (*barrier)(void* context);
    // Queues a write. Bytes that are not the active file's buffer are copied.
    void (*write)(void* context, uint64_t offset, const void* data, uint32_t bytes);
    // Writes synchronously from the caller's memory; false on failure.
    bool (*writeRaw)(void* context, uint64_t offset, const void* data, uint32_t bytes);
    void* context;
};

// Steps done and steps in all during a repair.
using FArchiveProgress = void (*)(uint32_t done, uint32_t total);

// One entry per stream of every file, for the copy.
struct ArchiveListEntry {
    uint64_t offset;
    uint32_t bytes;  // the extent's size (its trailer is part of it)
    uint8_t stream;
    uint8_t mark;  // 0; the copy uses bits 0 and 1
    uint16_t reserved;
    uint32_t lowFileId;
    uint32_t highFileId;
};

static_assert(sizeof(ArchiveListEntry) == 24, "list entries are 24 bytes");

// Completion codes the I/O passes back.
constexpr uint32_t ARCHIVE_NOTIFY_FLUSH = 0;
constexpr uint32_t ARCHIVE_NOTIFY_BARRIER = 2;

// A run of free blocks.
struct ArchiveExtent {
    uint64_t offset;
    uint64_t size;  // whole blocks
};

// A directory entry of the index: one per non-empty slot.
struct ArchiveDirNode {
    uint32_t fileId;  // first word: the hash key
    uint32_t slot;
    uint32_t mftIndex;
    ArchiveDirNode* prevSame;  // nodes naming the same MFT index
    ArchiveDirNode* nextSame;
    THashLink link;
};

struct ArchiveMftRef {
    ArchiveDirNode* head;
    uint32_t refCount;
};

struct ArchiveMgr {
    static constexpr uint32_t STATE_READY = 0;
    static constexpr uint32_t STATE_TABLES_WRITTEN = 1;
    static constexpr uint32_t STATE_HEADER_WRITTEN = 2;

    ArchiveMgr();
    ~ArchiveMgr();
    ArchiveMgr(const ArchiveMgr&) = delete;
    ArchiveMgr& operator=(const ArchiveMgr&) = delete;

    ArchiveHeader m_header = {};
    uint32_t m_blockSize = ARCHIVE_BLOCK_SIZE;
    uint64_t m_end = 0;
    uint64_t m_fileSize = 0;
    MftDescriptor m_descriptor = {};
    TArray<MftEntry> m_entryArray{10};
    TArray<uint32_t> m_freeIndexes;
    TArray<DirSlot> m_slots{32};
    TArray<uint32_t> m_freeSlots{64};
    THashTableDeclare<ArchiveDirNode, &ArchiveDirNode::link> m_dirIndex{512, 0x1000000};
    TArray<ArchiveMftRef> m_mftArray{32};
    CBTree m_freeBySize;
    CBTree m_freeByOffset;
    TArray<ArchiveExtent> m_pendingFrees;
    TArray<ArchiveExtent> m_committedFrees;
    // Free space found at load, which the tables on the disk may still name
    // until a flush puts the loaded ones there.
    TArray<ArchiveExtent> m_heldFrees;
    ArchiveMgrCallbacks m_io = {};
    uint32_t m_autoFlush = 1;
    uint32_t m_dirty = 0;
    uint32_t m_writeState = STATE_READY;
    uint32_t m_writable = 0;
    uint32_t m_saveFailed = 0;  // a flush of the running save failed
    uint32_t m_savedSequence = 0;  // the tables of the last save that completed
    uint32_t m_loadFlush = 0;      // the flush after loading is outstanding
    // A repair's search read the whole file at the new archive's block size:
    // the newest table sequence it saw, so a new archive need not search again.
    uint32_t m_searchedWhole = 0;
    // The head is damaged on the disk: the next save's header write puts a
    // sound one there with the tail.
    uint32_t m_headPending = 0;
    uint32_t m_searchedNewest = 0;
};

// Loads the archive from its file, repairing it when needed; when that fails
// and the file is writable, makes a new empty archive in it. Null when the
// archive cannot be opened.
ArchiveMgr* ArchiveMgrCreate(uint64_t fileSize, bool writable, FArchiveProgress progress,
                             const ArchiveMgrCallbacks& callbacks);
// Frees the manager; `*end` is where the archive's last block ends.
void ArchiveMgrDestroy(ArchiveMgr* mgr, uint64_t* end);

bool ArchiveMgrFindStream(ArchiveMgr* mgr, uint32_t fileId, uint32_t stream, uint32_t* uniqueStreamId);
bool ArchiveMgrGetStream(ArchiveMgr* mgr, uint32_t fileId, uint32_t stream, uint32_t* uniqueStreamId,
                         uint32_t* size, uint32_t* extraBytes);
// Starts reading the stream's extent into `buffer` (its `size` bytes) and
// gives back the CRC the bytes must have.
void ArchiveMgrReadStream(ArchiveMgr* mgr, uint32_t uniqueStreamId, void* buffer, uint32_t* expectedCrc);
// Stores the bytes as the stream's new extent; the last `extraBytes` are the
// trailer.
void ArchiveMgrWriteStream(ArchiveMgr* mgr, uint32_t fileId, uint32_t stream, uint32_t* uniqueStreamId,
                           const void* data, uint32_t size, uint32_t extraBytes);
bool ArchiveMgrDeleteFile(ArchiveMgr* mgr, uint32_t fileId);
bool ArchiveMgrLinkFile(ArchiveMgr* mgr, uint32_t linkFileId, uint32_t existingFileId);
bool ArchiveMgrGetFileIdRange(ArchiveMgr* mgr, uint32_t fileId, uint32_t* lowest, uint32_t* highest);
void ArchiveMgrSetAutoFlush(ArchiveMgr* mgr, bool autoFlush);
void ArchiveMgrListFiles(ArchiveMgr* mgr, TArray<ArchiveListEntry>* list);

// Saving and its protocol with the I/O.
void ArchiveMgrBeginChange(ArchiveMgr* mgr);
void ArchiveMgrSave(ArchiveMgr* mgr);
// `failed`: the flush did not reach the disk. The save then stops before the
// header names its tables; the archive stays marked as being modified and
// the next change saves again.
void ArchiveMgrOnIoComplete(ArchiveMgr* mgr, uint32_t code, bool failed = false);
void ArchiveMgrMarkCorrupt(ArchiveMgr* mgr);

// Loading. Each returns false, with a log line, for tables that do not hold.
bool ArchiveMgrLoad(ArchiveMgr* mgr, uint64_t fileSize, bool writable, FArchiveProgress progress);
// Whether repairs are to stop (ArchiveSetRepairStop).
bool ArchiveMgrRepairStopped();
bool ArchiveMgrLoadMft(ArchiveMgr* mgr, uint64_t offset, uint32_t size, uint64_t fileSize, uint32_t* sequence);
bool ArchiveMgrLoadDirectory(ArchiveMgr* mgr, uint64_t offset, uint32_t size, uint32_t expectedCrc);
