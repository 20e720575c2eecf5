/*
 * Gives out object references as pointers to table records: creating a handle takes a reference
 * and fills a record, lookup checks that record and yields its object, and closing drops the
 * reference and gives the record back. One lock guards the free lists, chunks and counts, but not
 * the contents of a record in use. Callers must therefore not close a handle while another thread
 * looks it up or duplicates it.
 */
#include "base/rtl/handle.h"

#include <cstdio>
#include <new>

#include "base/os/oslock.h"
#include "base/rtl/list.h"
#include "base/rtl/mem.h"

namespace {

constexpr uint32_t HANDLE_CHUNK_RECS = 256;

struct HandleChunk {
    HandleRec rec[HANDLE_CHUNK_RECS];
    TLink link;
};

// The record table. Freed records go onto one list while new ones are taken
// from the other, so a closed record is handed out again as late as
// possible. Chunks are never freed: a stale handle must stay readable.
struct HandleTable {
    CritSect lock;
    // The lists swap roles only when the one being taken from is empty. With freeOnto 0, closes
    // push onto list 0 and takes pop list 1; once list 1 runs out, freeOnto becomes 1 and list 0
    // is drained instead.
    HandleRec* freeList[2] = {nullptr, nullptr};
    uint32_t freeOnto = 0;  // records are freed onto freeList[freeOnto]
    TListDeclare<HandleChunk, &HandleChunk::link> chunks;
    uint32_t s_allocCount = 0;
    uint32_t s_chunkCount = 0;

    HandleTable() { CritSectInit(&lock); }
};

// Made on first use and kept past exit, so handles closed by static
// destructors of other modules still find it.
HandleTable& Table() {
    static HandleTable* s_table = new HandleTable;
    return *s_table;
}

HandleRec* TakeRecord() {
    HandleTable& t = Table();
    CritSectScope scope(&t.lock);
    for (int attempt = 0; attempt < 2; ++attempt) {
        HandleRec*& list = t.freeList[t.freeOnto ^ 1];
        if (list) {
            HandleRec* rec = list;
            list = rec->nextFree;
            rec->nextFree = nullptr;
            ++t.s_allocCount;
            ASSERT(t.s_allocCount);
            return rec;
        }
        t.freeOnto ^= 1;
    }
    // Both lists were empty, so each record carved so far must be in use: with 2 chunks the count
    // has to be 512.
    uint32_t s_allocCount = t.s_allocCount, s_chunkCount = t.s_chunkCount;
    ASSERTMSG(s_allocCount == s_chunkCount * HANDLE_CHUNK_RECS, "s_allocCount == s_chunkCount * marrsize(HandleChunk, rec)");

    HandleChunk* chunk = static_cast<HandleChunk*>(MemAlloc(sizeof(HandleChunk), 0, "base\\rtl\\list", 584));
    // The chunk is raw memory, so its link must be constructed before the chunk can join the list.
    new (&chunk->link) TLink();
    t.chunks.LinkTail(chunk);
    ++t.s_chunkCount;
    HandleRec*& list = t.freeList[t.freeOnto ^ 1];
    // Counting down from 255 to 1 leaves rec[1] at the head, so new records go out in address
    // order; rec[0] goes straight to the caller.
    for (uint32_t i = HANDLE_CHUNK_RECS; i-- > 1;) {
        HandleRec& rec = chunk->rec[i];
        rec = HandleRec{nullptr, nullptr, HANDLE_KEY_CLOSED, nullptr, nullptr, list};
        list = &rec;
    }
    HandleRec* rec = &chunk->rec[0];
    *rec = HandleRec{nullptr, nullptr, HANDLE_KEY_CLOSED, nullptr, nullptr, nullptr};
    ++t.s_allocCount;
    ASSERT(t.s_allocCount);
    return rec;
}

void ReturnRecord(HandleRec* rec) {
    HandleTable& t = Table();
    CritSectScope scope(&t.lock);
    rec->nextFree = t.freeList[t.freeOnto];
    t.freeList[t.freeOnto] = rec;
    ASSERT(t.s_allocCount);
    --t.s_allocCount;
}

}  // namespace

HandleObject::~HandleObject() {
    ASSERT(!m_refCount);
}

void HandleObject::Release() {
    uint32_t prevCount = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT(prevCount);
    // fetch_sub gives the count before the drop, so 1 means this was the last reference.
    if (prevCount == 1)
        delete this;
}

void* HandleCreate(HandleObject* object, const char* typeName, uint32_t accessKey, HandleCloseProc closeProc,
                   HandleDuplicateProc duplicateProc) {
    ASSERT(object);
    object->AddRef();
    HandleRec* rec = TakeRecord();
    rec->typeName = typeName;
    rec->accessKey = accessKey;
    rec->closeProc = closeProc;
    rec->duplicateProc = duplicateProc;
    rec->object = object;
    return rec;
}

HandleObject* HandleLookup(const void* handle, uint32_t accessKey) {
    if (!handle)
        return nullptr;
    const HandleRec* rec = static_cast<const HandleRec*>(handle);
    ASSERT(rec->object);
    if (rec->accessKey && rec->accessKey != accessKey) {
        char text[128];
        snprintf(text, sizeof(text), "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%llx)", accessKey,
                 rec->accessKey, (unsigned long long)(uintptr_t)rec->object);
        AssertFail(text, __FILE__, __LINE__);
    }
    return rec->object;
}

void HandleClose(const void* handle) {
    ASSERT(handle);
    HandleRec* rec = static_cast<HandleRec*>(const_cast<void*>(handle));
    ASSERT(rec->object);
    HandleObject* object = rec->object;
    HandleCloseProc closeProc = rec->closeProc;
    // The object may be gone after this, so closeProc gets a record with a null object and the
    // closed key. The record goes back last; otherwise another thread could take it while
    // closeProc still uses it.
    object->Release();
    rec->object = nullptr;
    rec->accessKey = HANDLE_KEY_CLOSED;
    if (closeProc)
        closeProc(rec);
    ReturnRecord(rec);
}

void HandleCloseSafe(const void* handle) {
    if (handle)
        HandleClose(handle);
}

void* HandleDuplicate(const void* handle) {
    ASSERT(handle);
    const HandleRec* rec = static_cast<const HandleRec*>(handle);
    ASSERT(rec->object);
    void* duplicate = HandleCreate(rec->object, rec->typeName, rec->accessKey, rec->closeProc, rec->duplicateProc);
    // Runs once the new handle is complete, so the callback can look up either one.
    if (rec->duplicateProc)
        rec->duplicateProc(const_cast<void*>(handle), duplicate);
    return duplicate;
}
