/*
 * Makes 2D textures from image files and fills them over several frames. A request finds or
 * creates the entry for its name and mip choice, hands out a handle and tries the load once;
 * whatever is unfinished waits in the pending list, which the end-of-frame pass revisits within a
 * byte budget. The pending link is the state of a load: it must be linked before a load can
 * advance, and decoding unlinks it. Table, list, frame number and entry count share one Cache. A
 * texture that becomes private takes its entry out of the table, so later requests for the name
 * start afresh.
 */
#include "engine/gr/grtexfileint.h"

#include <cstdio>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/rtl/strconv.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/img/imgfmt.h"

namespace {

constexpr uint32_t FRAME_BYTE_BUDGET = 0x10000;
// Frames between two visits to an entry, so that files still on their way are not polled every
// frame.
constexpr uint32_t REVISIT_FRAMES = 10;

using FileTable = THashTableDeclare<CIGrTextureFile, &CIGrTextureFile::m_hashLink>;
using PendingList = TListDeclare<CIGrTextureFile, &CIGrTextureFile::m_pendingLink>;

struct Cache {
    FileTable table{8, 1024};
    PendingList pending;
    uint32_t frame = 0;
    uint32_t count = 0;
};

Cache& Files() {
    static Cache* s_cache = new Cache;
    return *s_cache;
}

uint32_t KeyHash(const char16_t* name, uint32_t mipKey) {
    return StrHash(name) ^ mipKey;
}

// An id of 0 means a plain disk name, for which a failed open is final.
bool IsArchiveName(const char16_t* name) {
    return ExtractArchiveFileId(name, nullptr) != 0;
}

// Leaves the pending link alone: after a failed open the entry is still linked, and the caller has
// to delete or unlink it.
void Fail(CIGrTextureFile* entry, const char* format) {
    char name[512];
    IGrTextureFileDisplayName(entry, name, sizeof(name));
    LogMsg(LOG_ERROR, format, name);
    entry->m_data->InstallPlaceholder();
}

}  // namespace

// The table link is tested because IGrTextureFileLeaveCache may have removed the entry earlier.
// Such an entry is still counted until it is destroyed here.
CIGrTextureFile::~CIGrTextureFile() {
    if (m_file)
        HandleClose(m_file);
    if (m_hashLink.IsLinked())
        Files().table.Remove(this);
    ListUnlink(&m_pendingLink);
    MemFree(m_name);
    --Files().count;
}

void IGrTextureFileDisplayName(const CIGrTextureFile* entry, char* dest, unsigned bytes) {
    if (uint32_t id = ExtractArchiveFileId(entry->m_name, nullptr)) {
        // The width of 8 includes the prefix: id 0x1A2B is shown as 0x001a2b.
        std::snprintf(dest, bytes, "%#08x", id);
        return;
    }
    Utf8Encode(dest, entry->m_name, bytes);
}

bool IGrTextureFileIsOpen(const CIGrTextureFile* entry) {
    return entry->m_file != nullptr;
}

bool IGrTextureFileIsPending(const CIGrTextureFile* entry) {
    return entry->m_pendingLink.IsLinked();
}

uint32_t IGrTextureFileGetCount() {
    return Files().count;
}

// Opens, polls, then decodes, leaving at whichever step cannot go on yet. True therefore does not
// mean that the pixels are there, only that the entry may be kept.
bool IGrTextureFileLoad(CIGrTextureFile* entry, bool block, uint32_t* bytesRead) {
    Cache& cache = Files();
    if (!entry->m_pendingLink.IsLinked())
        return true;
    if (!entry->m_file) {
        int error = 0;
        entry->m_file = FileOpen(entry->m_name, FILE_OPEN_READ, &error);
        if (!entry->m_file) {
            // An archive file may still arrive; a disk file will not.
            if (IsArchiveName(entry->m_name))
                return true;
            Fail(entry, "Texture '%s' file not found");
            return false;
        }
        cache.pending.LinkTail(entry);
    }
    if (!block && !FileIsReady(entry->m_file))
        return true;
    uint32_t bytes = 0;
    const void* data = FileLock(entry->m_file, &bytes);
    // Counted before decoding, so a file that turns out unusable still uses up the frame's byte
    // budget.
    if (bytesRead)
        *bytesRead += bytes;
    uint8_t** bits = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims = {0, 0};
    uint32_t result = GrImageDecode(data ? bytes : 0, data, &bits, nullptr, &format, &dims, &levels);
    ASSERT(result == (bits != nullptr));
    if (data)
        FileUnlock(entry->m_file, data);
    HandleClose(entry->m_file);
    entry->m_file = nullptr;
    ListUnlink(&entry->m_pendingLink);
    // The sides may differ here: 256 x 64 passes, while 96 x 64 fails because 96 & 95 is 64.
    const char* message = nullptr;
    if (!bits)
        message = "Texture '%s' format unrecognized";
    else if (dims.x <= 3 || dims.y <= 3)
        message = "Texture '%s' dimensions too small";
    else if ((dims.x & (dims.x - 1)) || (dims.y & (dims.y - 1)))
        message = "Texture '%s' dimensions not a power of two";
    if (message) {
        MemFree(bits);
        Fail(entry, message);
        return true;
    }
    uint32_t rejected = 0;
    // With transfer set the decoded block is handed over, so it is freed here only on the refusal
    // path above.
    entry->m_data->SetBits((const void* const*)bits, format, &dims, levels, 1, &rejected);
    ASSERT(!rejected);
    return true;
}

// m_stamp keeps its old value, so an entry last visited ten or more frames ago is due as soon as
// it reaches the head.
void IGrTextureFilePend(CIGrTextureFile* entry) {
    Files().pending.LinkTail(entry);
}

// An entry still loading has to survive to deliver its pixels, so it only becomes impossible to
// find by name. A finished one is deleted, and the caller must replace its pointer with the
// answer.
CIGrTextureFile* IGrTextureFileLeaveCache(CIGrTextureFile* entry) {
    if (!entry->m_pendingLink.IsLinked()) {
        delete entry;
        return nullptr;
    }
    if (entry->m_hashLink.IsLinked())
        Files().table.Remove(entry);
    return entry;
}

void IGrTextureFileDestroy(CIGrTextureFile* entry) {
    delete entry;
}

HGrTexture GrTextureCreateFromFile(const char16_t* fileName, uint32_t flags) {
    ASSERTMSG(fileName, "filename");
    ASSERT(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP));
    Cache& cache = Files();
    uint32_t mipKey = (flags & GR_TEXTURE_NO_MIPS) ? 0 : 1;
    uint32_t hash = KeyHash(fileName, mipKey);
    CIGrTextureFile* entry = cache.table.Find(
        hash, [&](const CIGrTextureFile* e) { return e->m_mipKey == mipKey && !StrCmpI(e->m_name, fileName); });
    CIGrTexture2dData* data;
    bool created = !entry;
    if (entry) {
        data = entry->m_data;
        data->AddFlags(flags);
    } else {
        data = new CIGrTexture2dData(flags);
        entry = new CIGrTextureFile;
        ++cache.count;
        entry->m_name = StrDup(fileName);
        entry->m_mipKey = mipKey;
        entry->m_stamp = cache.frame;
        entry->m_data = data;
        cache.table.Add(entry, hash);
        cache.pending.LinkTail(entry);
    }
    CIGrTexture* reference;
    // A modifiable request gets a reference of its own, so that a later write can part it from the
    // other owners. Read-only requests share a single reference.
    if ((flags & GR_TEXTURE_ENABLE_MODIFICATION) || !data->m_readOnlyTexture)
        reference = IGrTextureCreateRef(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    else
        reference = data->m_readOnlyTexture;
    ASSERT(PropIsInteractive());
    auto texture = (HGrTexture)HandleCreate(reference, "HGrTexture", GR_KEY_TEXTURE, nullptr, nullptr);
    if (created) {
        if (IGrTextureFileLoad(entry, false, nullptr)) {
            ASSERT(!data->m_file);
            data->m_file = entry;
        } else {
            // The texture keeps the placeholder; a later request tries again.
            delete entry;
        }
    }
    return texture;
}

void GrTextureEndFrame() {
    Cache& cache = Files();
    ++cache.frame;
    uint32_t total = 0;
    while (CIGrTextureFile* entry = cache.pending.Head()) {
        if (cache.frame - entry->m_stamp < REVISIT_FRAMES)
            break;
        entry->m_stamp = cache.frame;
        // Moved before loading, since a completed load unlinks the entry and must have the last
        // word.
        cache.pending.LinkTail(entry);
        if (!IGrTextureFileLoad(entry, false, &total)) {
            // A disk file gone since its first load: the warning and the
            // placeholder stand, and the entry is not tried again.
            ListUnlink(&entry->m_pendingLink);
        }
        if (total >= FRAME_BYTE_BUDGET)
            break;
    }
    // Runs after the loads, so changes waiting for a file completed in this pass can be applied in
    // the same frame.
    IGrTextureModificationsEndFrame();
}
