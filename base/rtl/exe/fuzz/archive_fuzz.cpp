// Opens arbitrary bytes as a data archive. The header, MFT and directory
// CRCs are patched to match first, so that the checks behind them are
// reached. Whatever opens is read (trailers parsed, content unpacked), takes
// a few changes, is copied into an empty archive, saves, and opens again.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/compress/cmpapi.h"
#include "base/rtl/crc.h"
#include "base/rtl/exe/exearchivecopy.h"
#include "base/rtl/exe/exearchive.h"
#include "base/rtl/exe/tests/archivefake.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"

namespace {

void Quiet(int, const char16_t*) {}

// Patches in place from the outside in: header, then descriptor and directory entry, then the
// MFT's entry for itself. That last entry's CRC covers the table, so any write to the table after
// it would make the CRC stale. An image too short for a header is left as it is.
void PatchChecks(std::vector<uint8_t>* image) {
    std::vector<uint8_t>& bytes = *image;
    if (bytes.size() < ARCHIVE_HEADER_BYTES)
        return;
    ArchiveHeader header;
    ArchiveHeaderRead(bytes.data(), &header);
    header.magic = ARCHIVE_MAGIC_BASE + 1;
    // Computed only after the magic is replaced, so that the CRC is taken over the header as it is
    // written back.
    header.headerCrc = ArchiveHeaderCrc(header);
    ArchiveHeaderWrite(header, bytes.data());
    uint64_t size = header.mftSize;
    // The table must be whole entries, at least 16 of them, and lie inside the image. The offset
    // is tested before it is subtracted, so the unsigned difference cannot wrap.
    if (size < 16 * MFT_ENTRY_BYTES || size % MFT_ENTRY_BYTES || header.mftOffset > bytes.size() ||
        size > bytes.size() - header.mftOffset)
        return;
    uint8_t* mft = bytes.data() + header.mftOffset;
    MftDescriptor descriptor;
    MftDescriptorRead(mft, &descriptor);
    descriptor.signature = MftDescriptor::SIGNATURE;
    descriptor.count = (uint32_t)(size / MFT_ENTRY_BYTES);
    MftDescriptorWrite(descriptor, mft);
    MftEntry dir, self;
    MftEntryRead(mft + INDEX_DIRECTORY * MFT_ENTRY_BYTES, &dir);
    // An entry that reaches past the image keeps its CRC: with 100 bytes, offset 90 and size 20,
    // only 10 bytes remain and nothing is summed.
    if (dir.offset <= bytes.size() && dir.size <= bytes.size() - dir.offset) {
        dir.crc = Crc32(0, bytes.data() + dir.offset, dir.size);
        MftEntryWrite(dir, mft + INDEX_DIRECTORY * MFT_ENTRY_BYTES);
    }
    MftEntryRead(mft + INDEX_MFT * MFT_ENTRY_BYTES, &self);
    self.offset = header.mftOffset;
    self.size = (uint32_t)size;
    // The MFT's own entry is left out of the sum, since it holds the result. The CRC of the
    // entries before it seeds the CRC of those after it.
    uint32_t crc = Crc32(0, mft, INDEX_MFT * MFT_ENTRY_BYTES);
    self.crc = Crc32(crc, mft + (INDEX_MFT + 1) * MFT_ENTRY_BYTES, size - (INDEX_MFT + 1) * MFT_ENTRY_BYTES);
    MftEntryWrite(self, mft + INDEX_MFT * MFT_ENTRY_BYTES);
}

// Reads a stream as a lock does: CRC, trailer, then the unpacked content.
void ReadAndUnpack(ArchiveMgr* mgr, uint32_t fileId, uint32_t stream) {
    uint32_t id, bytes, extra;
    if (!ArchiveMgrGetStream(mgr, fileId, stream, &id, &bytes, &extra))
        return;
    std::vector<uint8_t> buffer(bytes);
    uint32_t crc;
    ArchiveMgrReadStream(mgr, id, buffer.data(), &crc);
    // A CRC of zero means there is nothing to compare, so such content goes on to the trailer.
    if (crc && Crc32(0, buffer.data(), bytes) != crc)
        return;
    uint32_t unpacked;
    // The unpacked size comes from the input, so a claim of zero or above 4 MB (1 << 22) ends
    // here, before anything is allocated for it.
    if (!ArchiveTrailerParse(buffer.data(), bytes, extra, &unpacked) || !unpacked || unpacked > (1u << 22))
        return;
    std::vector<uint8_t> out(unpacked);
    // The trailer's bytes are not part of the packed data. The result is ignored, because
    // arbitrary content may fail to unpack.
    CmpDecompress(out.data(), unpacked, buffer.data(), bytes - extra, nullptr, 0);
}

// The context behind every copy callback; it owns neither archive.
struct CopyPair {
    FakeArchiveFile* source;
    FakeArchiveFile* dest;
};

// Moves the stored bytes as they are, still packed and with their trailer size. A stream that is
// absent, empty or fails its CRC is skipped without a report, so the destination simply lacks it.
void CopyStream(void* context, uint32_t sourceId, uint32_t destId, uint32_t stream) {
    CopyPair* pair = static_cast<CopyPair*>(context);
    uint32_t id, bytes, extra, crc;
    if (!ArchiveMgrGetStream(pair->source->mgr, sourceId, stream, &id, &bytes, &extra) || !bytes)
        return;
    std::vector<uint8_t> buffer(bytes);
    ArchiveMgrReadStream(pair->source->mgr, id, buffer.data(), &crc);
    if (crc && Crc32(0, buffer.data(), bytes) != crc)
        return;
    ArchiveMgrWriteStream(pair->dest->mgr, destId, stream, &id, buffer.data(), bytes, extra);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = LogSinkInstall(Quiet);
    (void)quiet;
    if (size > 1 << 20)
        return 0;
    FakeArchiveFile file;
    file.bytes.assign(data, data + size);
    PatchChecks(&file.bytes);
    ArchiveMgr* mgr = file.Open(true);
    // Any input must give a manager, even one too short for its header to be patched.
    ASSERT(mgr);
    file.Run();

    TArray<ArchiveListEntry> list;
    ArchiveMgrListFiles(mgr, &list);
    // The first four bytes, low byte first, steer the later changes. 05 01 00 00 gives 0x105: link
    // id 0x105, written file id 0x107, stream 5, stored raw because bit 0x100 is set.
    uint32_t probe = size >= 4 ? (uint32_t)data[0] | (data[1] << 8) | (data[2] << 16) | ((uint32_t)data[3] << 24) : 1;
    for (const ArchiveListEntry& entry : list) {
        uint32_t id, bytes, extra;
        if (ArchiveMgrGetStream(mgr, entry.highFileId, entry.stream, &id, &bytes, &extra)) {
            (void)bytes;
            (void)extra;
            ReadAndUnpack(mgr, entry.highFileId, entry.stream);
        }
    }
    // Everything that opened copies into an empty archive.
    FakeArchiveFile copy;
    ASSERT(copy.Open(true));
    copy.Run();
    TArray<ArchiveListEntry> destList;
    // Marking works on a copy, since the list as read is needed again for the delete and link
    // below.
    TArray<ArchiveListEntry> sourceList(list);
    uint64_t total = ArchiveCopyMark(&sourceList, &destList);
    CopyPair pair = {&file, &copy};
    ArchiveCopyOps ops = {};
    ops.copyStream = CopyStream;
    ops.getFileIdRange = [](void* c, uint32_t id, uint32_t* low, uint32_t* high) {
        return ArchiveMgrGetFileIdRange(static_cast<CopyPair*>(c)->dest->mgr, id, low, high);
    };
    ops.deleteFile = [](void* c, uint32_t id) { return ArchiveMgrDeleteFile(static_cast<CopyPair*>(c)->dest->mgr, id); };
    ops.linkFile = [](void* c, uint32_t link, uint32_t existing) {
        return ArchiveMgrLinkFile(static_cast<CopyPair*>(c)->dest->mgr, link, existing);
    };
    ops.context = &pair;
    uint32_t canceled;
    // Automatic flushing is off for the whole copy and back on before the run and close, ahead of
    // the reopen that checks the result.
    ArchiveMgrSetAutoFlush(copy.mgr, false);
    ArchiveCopyRun(sourceList, total, ops, nullptr, nullptr, &canceled);
    ArchiveMgrSetAutoFlush(copy.mgr, true);
    copy.Run();
    copy.Close();
    ASSERT(copy.Open(false));
    copy.Close();

    if (list.Count()) {
        ArchiveMgrDeleteFile(mgr, list[0].lowFileId);
        // The list predates the delete, so this may name a file that is already gone, as when one
        // entry has equal low and high ids. Either outcome is accepted.
        ArchiveMgrLinkFile(mgr, probe | 1, list[list.Count() - 1].highFileId);
    }
    uint32_t id, extra;
    uint32_t writeBytes = (uint32_t)(size < 3000 ? size : 3000);
    std::vector<uint8_t> packed(writeBytes);
    uint32_t stored = ArchiveContentPack(data, writeBytes, probe & 0x100, packed.data(), &extra);
    ArchiveMgrWriteStream(mgr, probe | 2, probe & 0xFF, &id, packed.data(), stored, extra);
    file.Run();
    ReadAndUnpack(mgr, probe | 2, probe & 0xFF);
    // Listed after the changes have run and before the close, as the state the reopened archive is
    // held to; only the number of entries is compared.
    TArray<ArchiveListEntry> saved;
    ArchiveMgrListFiles(mgr, &saved);
    file.Close();

    // What this program saved opens again as it was.
    ArchiveMgr* again = file.Open(false);
    ASSERT(again);
    TArray<ArchiveListEntry> reloaded;
    ArchiveMgrListFiles(again, &reloaded);
    ASSERT(reloaded.Count() == saved.Count());
    file.Close();
    return 0;
}
