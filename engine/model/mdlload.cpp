/*
 * Loads model files into a shared cache of geometry and skeleton data and decides how long each
 * entry lives. ModelLoadFiles finds or creates the entries, opens the file, expanding a packed
 * archive stream if needed, and parses only what is new. It takes no reference: callers pair
 * ModelDataAcquire with ModelDataRelease, and the last release either destroys the data or queues
 * it in s_unused. Skeletons hold references on their lineage and parent, so destroying one can
 * queue others. Queued entries go once their expiry passes, when the last instance is gone, or at
 * shutdown.
 */
#include "engine/model/mdlload.h"
#include "engine/model/mdlpreload.h"

#include <cmath>
#include <deque>
#include <memory>
#include <unordered_map>

#include "base/os/ospath.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/services/riff.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdldecompint.h"

namespace {

std::unordered_map<std::u16string, std::unique_ptr<ModelData>> s_cache;  // key: kind and folded name
// Data whose count fell to zero, oldest release first. m_unused mirrors membership here, so the
// two must change together.
std::deque<ModelData*> s_unused;
bool s_keepUnused = false;
uint32_t (*s_now)() = TimeGet;

// Folds only A to Z: kind 1 with "Ab.MDX" gives "1ab.mdx". Slashes are kept as they are, so two
// spellings of one path make two entries.
std::u16string Key(uint32_t kind, const char16_t* name) {
    std::u16string key(1, (char16_t)('0' + kind));
    for (const char16_t* c = name; *c; ++c)
        key.push_back(*c >= 'A' && *c <= 'Z' ? (char16_t)(*c + 32) : *c);
    return key;
}

void Destroy(ModelData* data);

// Gives back the references before wiping the data. Null members are normal, since a failed read
// leaves the rest of the lineage unfilled.
void ClearSkeleton(ModelSkelData* s) {
    for (ModelSkelData* member : s->m_lineage)
        if (member)
            ModelDataRelease(member, false);
    s->m_lineage.clear();
    if (s->m_parent)
        ModelDataRelease(s->m_parent, false);
    s->m_parent = nullptr;
    ModelSkelClear(&s->m_skel);
}

void Destroy(ModelData* data) {
    if (data->m_kind == MODEL_DATA_SKELETON)
        ClearSkeleton(static_cast<ModelSkelData*>(data));
    if (data->m_private) {
        delete data;
        return;
    }
    // The cache owns the object, so the erase frees it. The key is a separate string built
    // beforehand and doesn't depend on the dying name.
    s_cache.erase(Key(data->m_kind, data->m_name.c_str()));
}

// A new entry is cached before anything is read into it, and the caller must fill it when created
// is true. The pointer stays valid as the map grows because the object is held through a
// unique_ptr.
template <typename T>
T* Find(uint32_t kind, const char16_t* name, bool* created) {
    std::u16string key = Key(kind, name);
    auto it = s_cache.find(key);
    if (it != s_cache.end()) {
        *created = false;
        return static_cast<T*>(it->second.get());
    }
    auto object = std::make_unique<T>();
    object->m_kind = kind;
    object->m_name = name;
    T* raw = object.get();
    s_cache.emplace(key, std::move(object));
    *created = true;
    return raw;
}

// A name without a file id is opened as a plain file. For an archive file stream 2 is tried first;
// if it can't be opened and expand is set, stream 0 is run through MdlBloat and stream 2 is tried
// again.
HFile OpenFull(const char16_t* fileName, bool expand, int* error) {
    uint32_t fileId = FileIdFromName(fileName);
    if (!fileId)
        return FileOpen(fileName, FILE_OPEN_READ, error);
    HFile file = FileOpenArchive(nullptr, fileId, 2, FILE_OPEN_READ, error);
    if (file || !expand)
        return file;
    HFile packed = FileOpenArchive(nullptr, fileId, 0, FILE_OPEN_READ, error);
    if (!packed)
        return nullptr;
    uint32_t bytes = 0;
    const void* data = FileLock(packed, &bytes);
    if (data) {
        MdlBloat(fileId, data, bytes, nullptr);
        FileUnlock(packed, data);
    }
    HandleClose(packed);
    return FileOpenArchive(nullptr, fileId, 2, FILE_OPEN_READ, error);
}

// Expands stream 0 of an archive file once more (a skeleton that failed).
void Rebloat(const char16_t* fileName) {
    uint32_t fileId = FileIdFromName(fileName);
    int error = 0;
    HFile packed = FileOpenArchive(nullptr, fileId, 0, FILE_OPEN_READ, &error);
    if (!packed)
        return;
    uint32_t bytes = 0;
    const void* data = FileLock(packed, &bytes);
    if (data) {
        MdlBloat(fileId, data, bytes, nullptr);
        FileUnlock(packed, data);
    }
    HandleClose(packed);
}

struct Chunk {
    HRiff riff;
    uint32_t id;
    // Must stay declared before data: members initialise in declaration order, and locking the
    // chunk writes the size that this 0 would otherwise overwrite.
    uint32_t size = 0;
    const void* data;
    Chunk(HRiff r, uint32_t chunk) : riff(r), id(chunk), data(r ? RiffChunkLock(r, chunk, &size) : nullptr) {}
    ~Chunk() {
        if (data)
            RiffChunkUnlock(riff, id);
    }
};

void ReadNames(HRiff riff, uint32_t id, std::vector<std::u16string>* names) {
    Chunk c(riff, id);
    ModelReadNameList(c.data, c.size, names);
}

// Returns 0 on success; a bad version, a failed parse or a bad lineage member leaves the skeleton
// cleared. A file with no skeleton chunk is not an error here.
uint32_t ReadSkeleton(ModelSkelData* s, HRiff riff, const char16_t* fileName) {
    ClearSkeleton(s);
    ReadNames(riff, MODEL_CHUNK_SOUND_NAMES, &s->m_skel.soundNames);
    ReadNames(riff, MODEL_CHUNK_LINEAGE, &s->m_skel.lineageNames);
    ReadNames(riff, MODEL_CHUNK_SPAWN_NAMES, &s->m_skel.spawnNames);
    std::u16string display = MdlDisplayName(fileName);
    {
        // The inner block unlocks the chunk before the lineage loads other files.
        Chunk c(riff, MODEL_CHUNK_SKELETON);
        if (c.data) {
            ByteReader r(c.data, c.size);
            uint32_t code = c.size >= 4 && r.U32() == MODEL_FILE_VERSION ? ModelSkelRead(&s->m_skel, c.data, c.size)
                                                                          : (uint32_t)MODEL_READ_VERSION;
            if (code) {
                LogMsg(LOG_ERROR, "Model: load failed on '%S' (%u)", display.c_str(), code);
                ClearSkeleton(s);
                return code;
            }
        }
    }
    s->m_lineage.assign(s->m_skel.lineageNames.size(), nullptr);
    for (size_t i = 0; i < s->m_skel.lineageNames.size(); ++i) {
        const std::u16string& name = s->m_skel.lineageNames[i];
        char16_t path[MAX_PATH];
        bool ok = true;
        if (FileIdFromName(name.c_str())) {
            StrCopy(path, name.c_str(), MAX_PATH);
        } else if (!PathIsRelative(name.c_str())) {
            LogMsg(LOG_ERROR, "Model: malformed file (PathIsRelative(pathName)) '%S'", display.c_str());
            ok = false;
        } else {
            char16_t dir[MAX_PATH];
            PathGetDir(dir, fileName, MAX_PATH);
            // Counts the separator, and >= keeps room for the terminator.
            if (StrLen(dir) + name.size() + 1 >= MAX_PATH)
                ok = false;
            else if (dir[0])
                PathJoin(path, dir, name.c_str(), MAX_PATH);
            else
                StrCopy(path, name.c_str(), MAX_PATH);
        }
        ModelSkelData* member = nullptr;
        // A file naming itself is not loaded, so member stays null and the read fails below.
        // Others load recursively, skeleton only, and are acquired before the check so that
        // ClearSkeleton can release them on failure.
        if (ok && Key(0, path) != Key(0, fileName)) {
            ModelLoadFiles(path, nullptr, &member, nullptr);
            ModelDataAcquire(member);
            s->m_lineage[i] = member;
        }
        if (!member || member->m_skel.sequences.empty()) {
            LogMsg(LOG_ERROR, "Model: load failed on '%S' (%u)", display.c_str(), 2u);
            ClearSkeleton(s);
            return MODEL_READ_TRAILING;
        }
    }
    return MODEL_READ_OK;
}

}  // namespace

HFile ModelFileOpen(const char16_t* fileName, uint32_t openFlags) {
    int error = 0;
    bool quiet = (openFlags & MODEL_OPEN_NO_EXPAND) != 0;
    HFile file = OpenFull(fileName, !quiet, &error);
    if (!file && !quiet)
        LogMsg(LOG_ERROR, "Model: file '%S' could not be opened (%u)", MdlDisplayName(fileName).c_str(),
               (uint32_t)error);
    return file;
}

// Either output may be null to skip that kind. If the geometry is cached and the skeleton is not,
// the file is opened but only the skeleton is parsed.
void ModelLoadFiles(const char16_t* fileName, ModelGeomData** geomOut, ModelSkelData** skelOut, HFile* fileOut) {
    if (fileOut)
        *fileOut = nullptr;
    bool geomNew = false, skelNew = false;
    ModelGeomData* geom = geomOut ? Find<ModelGeomData>(MODEL_DATA_GEOMETRY, fileName, &geomNew) : nullptr;
    ModelSkelData* skel = skelOut ? Find<ModelSkelData>(MODEL_DATA_SKELETON, fileName, &skelNew) : nullptr;
    if (geomOut)
        *geomOut = geom;
    if (skelOut) {
        *skelOut = skel;
        if (skelNew)
            ModelSkelClear(&skel->m_skel);
    }
    // A full cache hit opens nothing, so fileOut stays null. Entries left empty by a failed load
    // count as hits too and are not retried while cached.
    if (!geomNew && !skelNew)
        return;
    int error = 0;
    HFile file = OpenFull(fileName, true, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "Model: file '%S' could not be opened (%u)", MdlDisplayName(fileName).c_str(),
               (uint32_t)error);
        return;
    }
    bool archive = FileIdFromName(fileName) != 0;
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    uint8_t type = data ? RiffGetType(bytes, data) : 0;
    if (type != 2 && type != 5) {
        LogMsg(LOG_ERROR, "Model: invalid model file '%S'", MdlDisplayName(fileName).c_str());
    } else {
        HRiff riff = MdlOpenContainer(data, bytes);
        if (skelNew && ReadSkeleton(skel, riff, fileName)) {
            LogMsg(LOG_WARNING, "Model: rebloating '%S'", MdlDisplayName(fileName).c_str());
            // The container was opened over the locked bytes, so it is closed before they are
            // unlocked.
            if (riff)
                HandleClose(riff);
            FileUnlock(file, data);
            data = nullptr;
            if (archive) {
                // The open file may still serve the stream it was opened
                // over; the new expansion is read through a fresh one.
                Rebloat(fileName);
                HFile fresh = FileOpenArchive(nullptr, FileIdFromName(fileName), 2, FILE_OPEN_READ, &error);
                if (fresh) {
                    HandleClose(file);
                    file = fresh;
                }
            }
            data = FileLock(file, &bytes);
            riff = data ? MdlOpenContainer(data, bytes) : nullptr;
            // A second failure is not retried; it leaves the skeleton cleared.
            ReadSkeleton(skel, riff, fileName);
        }
        if (geomNew) {
            ReadNames(riff, MODEL_CHUNK_TEXTURE_NAMES, &geom->m_geom.textureNames);
            ReadNames(riff, MODEL_CHUNK_BINARY_NAMES, &geom->m_geom.binaryNames);
            Chunk c(riff, MODEL_CHUNK_GEOMETRY);
            ByteReader r(c.data, c.size);
            uint32_t code = c.size >= 4 && r.U32() == MODEL_FILE_VERSION ? ModelGeomRead(&geom->m_geom, c.data, c.size)
                                                                          : (uint32_t)MODEL_READ_VERSION;
            if (code) {
                LogMsg(LOG_ERROR, "Model: load failed on '%S' (%u)", MdlDisplayName(fileName).c_str(), code);
                ModelGeomClear(&geom->m_geom);
            }
            if (!archive)
                geom->m_geom.geometryFlags |= MODEL_GEOMETRY_FLAG_DISK_FILE;
        }
        // A simple far model gains nothing from an impostor.
        if (geomNew && skelNew && !geom->m_geom.meshes.empty() &&
            (skel->m_skel.skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR)) {
            const ModelGeom& g = geom->m_geom;
            const ModelCylinder& c0 = skel->m_skel.cylinders[0];
            // One mesh with 299 in indexCount[2] and no effects drops the flag; with 300 it stays,
            // unless cylinder 0 is under 2 units high.
            bool simple = g.meshes.size() == 1 && g.clouds.empty() && g.cloths.empty() && g.lightnings.empty() &&
                          g.streaks.empty() && g.meshes[0].indexCount[2] < 300;
            if (simple || std::fabs(c0.top - c0.bottom) < 2.0f)
                skel->m_skel.skeletonFlags &= ~MODEL_SKELETON_FLAG_IMPOSTOR;
        }
        if (riff)
            HandleClose(riff);
    }
    if (data)
        FileUnlock(file, data);
    // A caller that passes fileOut receives the open file and must close it.
    if (fileOut)
        *fileOut = file;
    else
        HandleClose(file);
}

// Also rescues data waiting in the unused list, so a model used again soon is not reread.
void ModelDataAcquire(ModelData* data) {
    if (data->m_unused) {
        for (auto it = s_unused.begin(); it != s_unused.end(); ++it)
            if (*it == data) {
                s_unused.erase(it);
                break;
            }
        data->m_unused = false;
    }
    ++data->m_instanceCount;
}

// Needs a matching acquire. Private data is destroyed at zero whatever destroyNow says, as it is
// never queued.
void ModelDataRelease(ModelData* data, bool destroyNow) {
    ASSERTMSG(!data->m_unused, "!s_unused.IsLinked(this)");
    ASSERT(data->m_instanceCount > 0);
    if (--data->m_instanceCount)
        return;
    if (destroyNow || data->m_private) {
        Destroy(data);
        return;
    }
    data->m_unused = true;
    data->m_expiry = s_now() + MODEL_UNUSED_MS;
    s_unused.push_back(data);
}

void ModelDataExpireUnused() {
    uint32_t now = s_now();
    // Each expiry is release time plus the same span, so the front is due first. The signed
    // difference survives clock wrap: now 0x10 against expiry 0xFFFFFFF0 gives 32, which is past
    // due.
    while (!s_unused.empty() && (int32_t)(now - s_unused.front()->m_expiry) > 0) {
        ModelData* data = s_unused.front();
        s_unused.pop_front();
        data->m_unused = false;
        Destroy(data);
    }
}

void ModelDataLastInstanceGone() {
    if (s_keepUnused)
        return;
    // Popping before destroying matters, because a dying skeleton may append its lineage to this
    // queue; the loop then drains those as well.
    while (!s_unused.empty()) {
        ModelData* data = s_unused.front();
        s_unused.pop_front();
        data->m_unused = false;
        Destroy(data);
    }
    ModelTexClose();
}

void ModelSetKeepUnused(uint32_t flag) {
    s_keepUnused = flag != 0;
}

// Ignores s_keepUnused. Data still acquired is not in the queue and stays cached.
void ModelShutdown() {
    ModelPreloadShutdown();
    while (!s_unused.empty()) {
        ModelData* data = s_unused.front();
        s_unused.pop_front();
        data->m_unused = false;
        Destroy(data);
    }
    ModelTexShutdown();
}

// Counts kinds separately, so one file with both geometry and skeleton loaded counts as 2, and
// unused entries are included.
uint32_t ModelDataCount() {
    return (uint32_t)s_cache.size();
}

// Null restores TimeGet. Entries already queued keep the expiry taken from the previous clock.
void ModelDataSetClock(uint32_t (*now)()) {
    s_now = now ? now : TimeGet;
}

// A pure lookup: it creates nothing and doesn't extend an expiry.
bool ModelDataIsCached(uint32_t kind, const char16_t* name) {
    return s_cache.count(Key(kind, name)) != 0;
}
