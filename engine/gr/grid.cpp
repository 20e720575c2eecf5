/*
 * Hands out per-type ids for graphics objects, tracks for each device which of those ids its back
 * end holds, and gives shader-constant names permanent slots. Registering an object takes an id
 * under its type's lock; releasing it queues a release command to each device whose held bit is
 * set and then frees the id, so a reused number does not start out marked as held. Prefetch marks
 * gather per device until separate calls send and clear them. The locks here cover the id tables
 * alone; the residency records and the constant registry take none.
 */
#include "engine/gr/grid.h"

#include "base/os/oslock.h"
#include "base/rtl/array.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/hash.h"
#include "base/rtl/idmgr.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/grcmdint.h"
#include "engine/gr/gridint.h"

namespace {

constexpr uint32_t ID_CHUNK = 64;

struct IdManager {
    CritSect lock;
    TIdMgr<CIGrIdObject> ids{ID_CHUNK};
    IdManager() { CritSectInit(&lock); }
};

// Kept past exit: objects released by static destructors elsewhere still
// give their ids back.
IdManager* Managers() {
    // Built on the first call, so an object constructed during static initialisation in another
    // file finds its manager ready.
    static IdManager* s_managers = new IdManager[DDI_IDS];
    return s_managers;
}

IdManager& Manager(uint32_t type) {
    ASSERT(type < DDI_IDS);
    return Managers()[type];
}

// What one device was told about.
struct Residency {
    // One bit per id, by type. A set bit means the device must be sent a release before the id
    // goes back to its manager.
    CBitArray held[DDI_IDS];
    // Words stay when the bits are cleared: once a device has prefetched,
    // every flush sends its set.
    TArray<uint32_t> prefetch{ID_CHUNK};
    // Goes up only when a bit turns from 0 to 1, so marking the same id twice counts once.
    uint32_t prefetchCount = 0;
};

// Indexed by device index, with null for a device that has no record.
TArray<Residency*> s_residency;
// Set with the first held id of a type and not reset in these functions. It only saves walking the
// devices; it does not prove that an id is still held.
bool s_typeHeld[DDI_IDS];

Residency* FindResidency(uint32_t deviceIndex) {
    return deviceIndex < s_residency.Count() ? s_residency[deviceIndex] : nullptr;
}

Residency* GetResidency(uint32_t deviceIndex) {
    ASSERT(deviceIndex && deviceIndex != DDI_INVALID_ID);
    if (deviceIndex >= s_residency.Count()) {
        uint32_t old = s_residency.Count();
        s_residency.SetCount(deviceIndex + 1);
        // Lookups take any non-null entry for a live record, so the new ones are nulled by hand.
        // With a count of 2 and device 5, the count becomes 6 and entries 2 to 5 are nulled.
        for (uint32_t i = old; i < s_residency.Count(); ++i)
            s_residency[i] = nullptr;
    }
    if (!s_residency[deviceIndex])
        s_residency[deviceIndex] = new Residency;
    return s_residency[deviceIndex];
}

// Calls `each` with every device, from the highest index down, whose held
// set of the type has the id; nothing when no device ever held the type.
template <class Each>
void ForEachHolder(uint32_t type, uint32_t id, Each each) {
    if (!s_typeHeld[type])
        return;
    // The test also steps down: with a count of 4 the body sees 3, 2 and 1. Index 0 is not a
    // device and is left out.
    for (uint32_t device = s_residency.Count(); device-- > 1;) {
        Residency* residency = s_residency[device];
        if (residency && BitArrayTest(&residency->held[type], id))
            each(device, residency);
    }
}

// Shader constants.
struct ConstEntry {
    THashLink link;
    char* name;
    uint32_t slot;
    uint32_t registers;
};

// Reaches the same entries by name and by slot. An entry's slot is its index in bySlot, so entries
// must not be removed or reordered.
struct ConstRegistry {
    THashTableDeclare<ConstEntry, &ConstEntry::link> table{8, 1024};
    TArray<ConstEntry*> bySlot;
};

ConstRegistry& Registry() {
    static ConstRegistry* s_registry = new ConstRegistry;
    return *s_registry;
}

// The hash narrows the search and the string compare settles collisions.
ConstEntry* FindConst(const char* name) {
    return Registry().table.Find(StrHashA(name), [name](const ConstEntry* e) { return !StrCmpA(e->name, name); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Id objects

CIGrIdObject::CIGrIdObject(uint32_t type) {
    IGrIdObjectRegister(this, type);
}

CIGrIdObject::~CIGrIdObject() {
    IGrIdObjectRelease(this);
}

void IGrIdObjectRegister(CIGrIdObject* object, uint32_t type) {
    ASSERT(type < DDI_IDS);
    ASSERT(object->m_id == DDI_INVALID_ID);
    ASSERT(object->m_type == DDI_IDS);
    IdManager& manager = Manager(type);
    // The type is written before the lock is dropped, so IGrIdObjectFromId, which takes the same
    // lock, cannot find the object with its type still unset.
    CritSectScope scope(&manager.lock);
    object->m_id = manager.ids.New(object);
    object->m_type = type;
}

void IGrIdObjectRelease(CIGrIdObject* object) {
    if (object->m_id == DDI_INVALID_ID)
        return;
    ASSERT(object->m_type < DDI_IDS);
    // The devices are told while the id is still taken. Freed first, the number could go to a new
    // object and the release would then hit that one.
    IGrIdReleaseOnDevices(object->m_type, object->m_id);
    IdManager& manager = Manager(object->m_type);
    {
        CritSectScope scope(&manager.lock);
        manager.ids.Free(object->m_id);
    }
    // Back to the unregistered state: a second release does nothing, and the object may be
    // registered again.
    object->m_id = DDI_INVALID_ID;
    object->m_type = DDI_IDS;
}

CIGrIdObject* IGrIdObjectFromId(uint32_t type, uint32_t id) {
    IdManager& manager = Manager(type);
    CIGrIdObject* ptr;
    {
        // The lock covers the lookup, not the object's life; the caller must keep the object from
        // being destroyed while it uses the pointer.
        CritSectScope scope(&manager.lock);
        ptr = manager.ids.Get(id);
    }
    if (!ptr) {
        LogMsg(LOG_ERROR, "Dereferenced id object of type %u is null.\n", type);
        ASSERT(ptr);
    }
    ASSERT(ptr->m_type == type);
    return ptr;
}

bool IGrIdIsLive(uint32_t type, uint32_t id) {
    IdManager& manager = Manager(type);
    CritSectScope scope(&manager.lock);
    return manager.ids.Validate(id);
}

CIGrIdObject* IGrIdObjectFromHandle(const void* handle, uint32_t accessKey, uint32_t type) {
    if (!handle)
        return nullptr;
    auto* ptr = static_cast<CIGrIdObject*>(HandleLookup(handle, accessKey));
    ASSERT(ptr);
    if (ptr->m_type != type) {
        LogMsg(LOG_ERROR, "Unexpected type on id object.  Expected %u, got %u.\n", type, ptr->m_type);
        ASSERT(ptr->m_type == type);
    }
    return ptr;
}

// ---------------------------------------------------------------------------
// Residency

void IGrIdSetHeld(uint32_t deviceIndex, uint32_t type, uint32_t id) {
    ASSERT(type < DDI_IDS);
    // Creates the device's record if needed. The type flag must be set as well, or ForEachHolder
    // would skip the type and no release would be sent.
    BitArraySet(&GetResidency(deviceIndex)->held[type], id);
    s_typeHeld[type] = true;
}

bool IGrIdIsHeld(uint32_t deviceIndex, uint32_t type, uint32_t id) {
    ASSERT(type < DDI_IDS);
    Residency* residency = FindResidency(deviceIndex);
    return residency && BitArrayTest(&residency->held[type], id);
}

void IGrIdReleaseOnDevices(uint32_t type, uint32_t id) {
    ASSERT(type < DDI_IDS);
    ForEachHolder(type, id, [&](uint32_t device, Residency* residency) {
        BitArrayClearBit(&residency->held[type], id);
        IGrCmdWriter(IGrDeviceAllocCommand(device, GR_QUEUE_RELEASE, DDI_RELEASE_ID_BYTES), DDI_RELEASE_ID_BYTES,
                     DDI_CMD_RELEASE_ID)
            .U32(type)
            .U32(id);
    });
}

void IGrIdPrefetch(uint32_t deviceIndex, uint32_t count, const uint32_t* ids, uint32_t mask, float depth) {
    ASSERT(depth >= 0);
    Residency* residency = GetResidency(deviceIndex);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = ids[i];
        if (id == DDI_INVALID_ID)
            continue;
        // The mask counts only for fewer than 32 ids, which also keeps the shift in range; longer
        // lists are taken whole. With count 3 and mask 5, ids[0] and ids[2] are marked.
        if (count < 32 && !(mask & (1u << i)))
            continue;
        // Id 70 lands in word 2, bit 6.
        uint32_t word = id / 32, bit = 1u << (id % 32);
        if (word >= residency->prefetch.Count()) {
            uint32_t old = residency->prefetch.Count();
            residency->prefetch.SetCount(word + 1);
            // Unzeroed words could read as marks for ids nobody asked for.
            residency->prefetch.ZeroRange(old, word + 1 - old);
        }
        if (!(residency->prefetch[word] & bit)) {
            residency->prefetch[word] |= bit;
            ++residency->prefetchCount;
        }
    }
}

void IGrIdSendPrefetch(uint32_t deviceIndex) {
    Residency* residency = FindResidency(deviceIndex);
    // Tests the word count and not prefetchCount, so a set that was cleared to zeros is still
    // sent.
    if (!residency || !residency->prefetch.Count())
        return;
    uint32_t words = residency->prefetch.Count();
    uint32_t bytes = DdiPrefetchBytes(words);
    IGrCmdWriter cmd(IGrDeviceAllocCommand(deviceIndex, GR_QUEUE_RESIDENCY, bytes), bytes, DDI_CMD_PREFETCH);
    cmd.U32(words);
    for (uint32_t word : residency->prefetch)
        cmd.U32(word);
}

void IGrIdClearPrefetch(uint32_t deviceIndex) {
    Residency* residency = FindResidency(deviceIndex);
    if (!residency)
        return;
    residency->prefetch.ZeroRange(0, residency->prefetch.Count());
    residency->prefetchCount = 0;
}

uint32_t IGrIdGetPrefetchCount(uint32_t deviceIndex) {
    Residency* residency = FindResidency(deviceIndex);
    return residency ? residency->prefetchCount : 0;
}

void IGrIdTextureUpdated(uint32_t textureId, const uint32_t region[4]) {
    ForEachHolder(GR_ID_TEXTURE, textureId, [&](uint32_t device, Residency*) {
        IGrCmdWriter(IGrDeviceAllocCommand(device, GR_QUEUE_RESIDENCY, DDI_TEXTURE_UPDATE_BYTES),
                     DDI_TEXTURE_UPDATE_BYTES, DDI_CMD_TEXTURE_UPDATE)
            .U32(textureId)
            .U32(region[0])
            .U32(region[1])
            .U32(region[2])
            .U32(region[3]);
    });
}

void IGrIdFreeDevice(uint32_t deviceIndex) {
    Residency* residency = FindResidency(deviceIndex);
    if (!residency)
        return;
    // Drops the held bits without queuing releases. If the index is used again, GetResidency gives
    // it a fresh, empty record.
    delete residency;
    s_residency[deviceIndex] = nullptr;
}

// ---------------------------------------------------------------------------
// Shader constants

uint32_t IGrMatConstRegister(const char* name, uint32_t registers) {
    ConstRegistry& registry = Registry();
    if (ConstEntry* entry = FindConst(name)) {
        if (entry->registers != registers) {
            LogMsg(LOG_ERROR, "Constant %s already specified as %u registers not %u.", name, entry->registers,
                   registers);
            // The smaller count wins whatever the order: 4 then 2 stores 2, and 2 then 4 keeps 2.
            // The slot stays the same.
            if (registers < entry->registers)
                entry->registers = registers;
        }
        return entry->slot;
    }
    auto* entry = new ConstEntry;
    entry->name = StrDupA(name);
    // Read before the Add, so it equals the index the entry is about to take; the first name gets
    // 0.
    entry->slot = registry.bySlot.Count();
    entry->registers = registers;
    registry.bySlot.Add(entry);
    registry.table.Add(entry, StrHashA(name));
    return entry->slot;
}

const char* IGrMatConstGetName(uint32_t slot) {
    ConstRegistry& registry = Registry();
    return slot < registry.bySlot.Count() ? registry.bySlot[slot]->name : "";
}

uint32_t IGrMatConstGetRegisters(const char* name) {
    ConstEntry* entry = FindConst(name);
    return entry ? entry->registers : 0;
}

uint32_t GrMatConstGetIndex(const char* name) {
    // Not a pure lookup: an unknown name is registered with one register and gets a slot.
    return IGrMatConstRegister(name, 1);
}
