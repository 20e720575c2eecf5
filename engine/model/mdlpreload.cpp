/*
 * Keeps a queue of model files being read ahead and of the instances made from them. ModelPreload
 * adds an entry or moves a known one to the back; TryFinish turns a file that has arrived into an
 * instance. ModelPreloadUpdate has to be called regularly, as it finishes entries nobody asks
 * about again and trims the queue.
 */
#include "engine/model/mdlpreload.h"

#include <list>
#include <unordered_map>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlload.h"

namespace {

// The file handle is held until the entry finishes, the model from then on.
struct Entry {
    uint32_t fileId = 0;
    HFile file = nullptr;
    void* model = nullptr;
    bool finished = false;
};

// Least recently asked first.
std::list<Entry> s_entries;
// List iterators stay valid through splices and the removal of other entries, so they can be kept
// here.
std::unordered_map<uint32_t, std::list<Entry>::iterator> s_byId;
ModelPreloadCreateProc s_create;

void* CreateInstance(const char16_t* fileName) {
    const float origin[3] = {0, 0, 0};
    return ModelCreateDefault(fileName, origin);
}

void TryFinish(Entry& e) {
    if (e.finished || !FileIsReady(e.file))
        return;
    char16_t name[3];
    FileIdToName(e.fileId, name);
    e.model = s_create ? s_create(name) : CreateInstance(name);
    // Set even if no model was made, so a failed creation is not tried again on each update.
    e.finished = true;
    HandleClose(e.file);
    e.file = nullptr;
}

void Destroy(std::list<Entry>::iterator it) {
    HandleCloseSafe(it->file);
    HandleCloseSafe(it->model);
    // The map entry goes first, since its key is read from the list node erased next.
    s_byId.erase(it->fileId);
    s_entries.erase(it);
}

}  // namespace

void ModelPreloadSetCreator(ModelPreloadCreateProc create) {
    s_create = create;
}

uint32_t ModelPreload(const char16_t* fileName) {
    const uint32_t fileId = FileIdFromName(fileName);
    if (!fileId)
        return 1;
    auto found = s_byId.find(fileId);
    if (found != s_byId.end()) {
        TryFinish(*found->second);
        s_entries.splice(s_entries.end(), s_entries, found->second);
        return found->second->finished ? 1 : 0;
    }
    if (ModelDataIsCached(MODEL_DATA_GEOMETRY, fileName) || !ArchiveHasFile(nullptr, fileId, 2))
        return 1;
    int error = 0;
    HFile file = FileOpenArchive(nullptr, fileId, 2, FILE_OPEN_READ, &error);
    if (!file)
        return 1;
    Entry entry;
    entry.fileId = fileId;
    entry.file = file;
    s_entries.push_back(entry);
    auto it = std::prev(s_entries.end());
    s_byId.emplace(fileId, it);
    TryFinish(*it);
    return it->finished ? 1 : 0;
}

void ModelPreloadUpdate() {
    for (Entry& e : s_entries)
        TryFinish(e);
    // Pending entries are skipped, never evicted.
    for (auto it = s_entries.begin(); s_entries.size() > MODEL_PRELOAD_KEEP && it != s_entries.end();) {
        // Taken before Destroy, which ends the current iterator. The limit counts pending entries
        // too: with 40 entries of which 5 are pending, the 8 oldest finished ones go.
        auto next = std::next(it);
        if (it->finished)
            Destroy(it);
        it = next;
    }
}

void ModelPreloadShutdown() {
    while (!s_entries.empty())
        Destroy(s_entries.begin());
}

uint32_t ModelPreloadCount() {
    return (uint32_t)s_entries.size();
}
