// The cache of cube textures made from DDS cube map files and their loading
// a little per frame, apart from the 2D cache: a cube name never finds a 2D
// texture nor the reverse.
#include <cstdio>

#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/rtl/strconv.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grtexcubeint.h"

// An entry passes through three states: linked in the pending list without a file, linked with an
// open file, and finished, when m_pendingLink is unlinked and m_file is null. It points at its
// texture data but does not delete it.
class CIGrTextureCubeFile {
public:
    ~CIGrTextureCubeFile();

    char16_t* m_name = nullptr;
    uint32_t m_mipKey = 0;
    // Frame of creation or of the last end-of-frame visit. It is compared by unsigned difference,
    // so a wrapped frame counter does no harm.
    uint32_t m_stamp = 0;
    CIGrTextureCubeData* m_data = nullptr;
    HFile m_file = nullptr;
    THashLink m_hashLink;
    TLink m_pendingLink;
};

namespace {

// Tested after each load, so the last file may overshoot: after 40000 bytes another file is still
// read, and at 80000 the pass stops.
constexpr uint32_t FRAME_BYTE_BUDGET = 0x10000;
constexpr uint32_t REVISIT_FRAMES = 10;

using FileTable = THashTableDeclare<CIGrTextureCubeFile, &CIGrTextureCubeFile::m_hashLink>;
using PendingList = TListDeclare<CIGrTextureCubeFile, &CIGrTextureCubeFile::m_pendingLink>;

struct Cache {
    FileTable table{8, 1024};
    PendingList pending;
    uint32_t frame = 0;
    uint32_t count = 0;
};

// Made on first use and not deleted, so an entry destroyed late in shutdown still finds its table
// and count.
Cache& Files() {
    static Cache* s_cache = new Cache;
    return *s_cache;
}

// mipKey is 0 or 1 and changes only the lowest bit. Different keys can still share a hash, so the
// lookup compares both m_mipKey and the name.
uint32_t KeyHash(const char16_t* name, uint32_t mipKey) {
    return StrHash(name) ^ mipKey;
}

void Fail(CIGrTextureCubeFile* entry, const char* format) {
    char name[512];
    if (uint32_t id = ExtractArchiveFileId(entry->m_name, nullptr))
        std::snprintf(name, sizeof(name), "%#08x", id);
    else
        Utf8Encode(name, entry->m_name, sizeof(name));
    LogMsg(LOG_ERROR, format, name);
    entry->m_data->InstallPlaceholder();
}

// Advances the load; bytesRead adds what was read. False only when a disk
// file cannot be opened.
bool Load(CIGrTextureCubeFile* entry, bool block, uint32_t* bytesRead) {
    // An unlinked entry is finished, loaded or failed, and there is nothing left to advance.
    if (!entry->m_pendingLink.IsLinked())
        return true;
    if (!entry->m_file) {
        int error = 0;
        entry->m_file = FileOpen(entry->m_name, FILE_OPEN_READ, &error);
        if (!entry->m_file) {
            // An archive file may still arrive; a disk file will not.
            if (ExtractArchiveFileId(entry->m_name, nullptr))
                return true;
            ListUnlink(&entry->m_pendingLink);
            Fail(entry, "Cube texture '%s' file not found");
            return false;
        }
        Files().pending.LinkTail(entry);
    }
    // A polling call leaves the entry linked and its file open for a later visit; a blocking call
    // goes on to the lock.
    if (!block && !FileIsReady(entry->m_file))
        return true;
    uint32_t bytes = 0;
    const void* data = FileLock(entry->m_file, &bytes);
    if (bytesRead)
        *bytesRead += bytes;
    uint8_t*** faces = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims = {0, 0};
    GrImageDecodeCube(data ? bytes : 0, data, &faces, &format, &dims, &levels);
    if (data)
        FileUnlock(entry->m_file, data);
    // The entry counts as finished before the result is judged, so no outcome below leaves it open
    // or pending.
    HandleClose(entry->m_file);
    entry->m_file = nullptr;
    ListUnlink(&entry->m_pendingLink);
    // The order matters: the size means nothing without faces, and sides of 0 to 3 go before the
    // mask test, which 0 would pass. 256 & 255 is 0 and passes, 96 & 95 is 64 and fails; 256 x 128
    // is refused for its unequal sides.
    const char* message = nullptr;
    if (!faces)
        message = "Cube texture '%s' format unrecognized";
    else if (dims.x <= 3 || dims.y <= 3)
        message = "Cube texture '%s' dimensions too small";
    else if ((dims.x & (dims.x - 1)) || (dims.y & (dims.y - 1)) || dims.x != dims.y)
        message = "Cube texture '%s' dimensions not a power of two";
    if (message) {
        MemFree(faces);
        Fail(entry, message);
        // True keeps the entry in the table, so later requests for this name share the placeholder
        // without decoding the file again.
        return true;
    }
    // A file without the full chain is copied (its block freed) and its
    // other levels generated.
    uint32_t rejected = 0;
    entry->m_data->SetBits((const void* const* const*)faces, format, &dims, levels, 1, &rejected);
    return true;
}

}  // namespace

CIGrTextureCubeFile::~CIGrTextureCubeFile() {
    if (m_file)
        HandleClose(m_file);
    if (m_hashLink.IsLinked())
        Files().table.Remove(this);
    ListUnlink(&m_pendingLink);
    MemFree(m_name);
    --Files().count;
}

// The result can be dropped because a failed open has already installed the placeholder. Even with
// block set, an archive file that cannot be opened yet stays pending, so the caller must not count
// on content afterwards.
void IGrTextureCubeFileLoad(CIGrTextureCubeFile* entry, bool block) {
    Load(entry, block, nullptr);
}

bool IGrTextureCubeFileIsOpen(const CIGrTextureCubeFile* entry) {
    return entry->m_file != nullptr;
}

void IGrTextureCubeFileDestroy(CIGrTextureCubeFile* entry) {
    delete entry;
}

uint32_t IGrTextureCubeFileGetCount() {
    return Files().count;
}

HGrTextureCube GrTextureCubeCreateFromFile(const char16_t* fileName, uint32_t flags) {
    ASSERTMSG(fileName, "filename");
    ASSERT(!(flags & GR_TEXTURE_CURSOR));
    ASSERT(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP));
    ASSERT(!(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    Cache& cache = Files();
    const uint32_t mipKey = (flags & GR_TEXTURE_NO_MIPS) ? 0 : 1;
    const uint32_t hash = KeyHash(fileName, mipKey);
    CIGrTextureCubeFile* entry = cache.table.Find(
        hash, [&](const CIGrTextureCubeFile* e) { return e->m_mipKey == mipKey && !StrCmpI(e->m_name, fileName); });
    CIGrTextureCubeData* data;
    const bool created = !entry;
    if (entry) {
        data = entry->m_data;
        // The mip choice is part of the key and so agrees already; the other flags of all requests
        // add up on the shared data.
        data->m_flags |= flags;
    } else {
        data = new CIGrTextureCubeData(flags);
        entry = new CIGrTextureCubeFile;
        ++cache.count;
        entry->m_name = StrDup(fileName);
        entry->m_mipKey = mipKey;
        entry->m_stamp = cache.frame;
        entry->m_data = data;
        cache.table.Add(entry, hash);
        // Must precede the first Load, which takes an unlinked entry for a finished one.
        cache.pending.LinkTail(entry);
    }
    CIGrTexture* reference = data->m_readOnlyTexture ? data->m_readOnlyTexture : IGrTextureCreateRef(data, 1);
    ASSERT(PropIsInteractive());
    auto cube = (HGrTextureCube)HandleCreate(reference, "HGrTextureCube", GR_KEY_TEXTURE, nullptr, nullptr);
    if (created) {
        if (Load(entry, false, nullptr)) {
            // Set only after a successful first attempt, so the data never points at the entry
            // deleted below.
            data->m_file = entry;
        } else {
            // The placeholder stays; a later request tries the file again.
            delete entry;
        }
    }
    return cube;
}

void GrTextureCubeEndFrame() {
    Cache& cache = Files();
    ++cache.frame;
    uint32_t total = 0;
    while (CIGrTextureCubeFile* entry = cache.pending.Head()) {
        // An entry stamped at frame 100 is left alone at 109 and visited at 110. A visited entry
        // gets the current stamp, so one call visits it at most once.
        if (cache.frame - entry->m_stamp < REVISIT_FRAMES)
            break;
        // Restamp and move before loading: Load unlinks a finished entry, and linking it
        // afterwards would queue it again.
        entry->m_stamp = cache.frame;
        cache.pending.LinkTail(entry);
        // A disk file is open from its first request on, so only archive
        // files come here unopened, and they wait without failing.
        Load(entry, false, &total);
        if (total >= FRAME_BYTE_BUDGET)
            break;
    }
}
