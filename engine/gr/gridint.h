// Id objects: every graphics object that a back end names carries a DDI id
// from its type's id manager. The residency record remembers, per device,
// which ids the back end was told about, so that a release reaches exactly
// those devices, and which textures the next flush should make resident.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "engine/gr/ddi.h"

class CIGrIdObject : public HandleObject {
public:
    uint32_t m_id = DDI_INVALID_ID;
    uint32_t m_type = DDI_IDS;

    // Without an id; IGrIdObjectRegister gives one later.
    CIGrIdObject() = default;
    // Takes an id of the type at once.
    explicit CIGrIdObject(uint32_t type);
    // Gives the id back first (IGrIdObjectRelease).
    ~CIGrIdObject() override;

    uint32_t GetId() const { return m_id; }
    uint32_t GetType() const { return m_type; }
};

void IGrIdObjectRegister(CIGrIdObject* object, uint32_t type);
// Forgets the id on every device that holds it and returns it to its
// manager; nothing for an object without an id.
void IGrIdObjectRelease(CIGrIdObject* object);
// The live object of an id, for up-calls; a missing object or one of another
// type is fatal.
CIGrIdObject* IGrIdObjectFromId(uint32_t type, uint32_t id);
// Whether the id names a live object of the type.
bool IGrIdIsLive(uint32_t type, uint32_t id);
// The object behind a graphics handle, checked against the handle's key and
// the object's id type. A null handle gives null.
CIGrIdObject* IGrIdObjectFromHandle(const void* handle, uint32_t accessKey, uint32_t type);

template <class T>
T* IGrIdObjectFromIdAs(uint32_t type, uint32_t id) {
    return static_cast<T*>(IGrIdObjectFromId(type, id));
}

// Residency.
void IGrIdSetHeld(uint32_t deviceIndex, uint32_t type, uint32_t id);
bool IGrIdIsHeld(uint32_t deviceIndex, uint32_t type, uint32_t id);
void IGrIdReleaseOnDevices(uint32_t type, uint32_t id);
void IGrIdPrefetch(uint32_t deviceIndex, uint32_t count, const uint32_t* ids, uint32_t mask, float depth);
void IGrIdSendPrefetch(uint32_t deviceIndex);
void IGrIdClearPrefetch(uint32_t deviceIndex);
// The number of ids marked for prefetch since the last flush.
uint32_t IGrIdGetPrefetchCount(uint32_t deviceIndex);
void IGrIdTextureUpdated(uint32_t textureId, const uint32_t region[4]);
void IGrIdFreeDevice(uint32_t deviceIndex);

// Shader constants: names to constant slots, for the process's lifetime.
uint32_t IGrMatConstRegister(const char* name, uint32_t registers);
const char* IGrMatConstGetName(uint32_t slot);
// The register count stored for a name, 0 for an unknown name.
uint32_t IGrMatConstGetRegisters(const char* name);
