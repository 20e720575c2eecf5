// The debug object of a device's debug mode: a few fixed materials for the
// diagnostic views and its say on how frames are cleared.
#pragma once

#include <cstdint>

#include "engine/gr/gridint.h"

class CIGrMaterial;

class CIGrDebug : public CIGrIdObject {
public:
    struct Entry {
        CIGrMaterial* material = nullptr;
        uint32_t collageId = 0;
        uint32_t shaderId = 0;
        uint32_t shaderFlags = 0;
        uint32_t materialFlags = 0;
    };

    ~CIGrDebug() override;
    // Replaces a submodel's draw information with the entry its flags choose.
    virtual void OverrideDrawInfo(uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* collageId,
                                  uint32_t* materialFlags);

    uint32_t m_mode = 0;
    bool m_changeClear = false;
    uint32_t m_entryCount = 0;
    Entry m_entries[6];
};

// The debug object of the mode (none for modes 0 and
// 1), one reference for the caller. Every mode tells the device's back end
// whether its performance overlay shows (mode 1).
CIGrIdObject* IGrDebugCreate(uint32_t deviceId, uint32_t mode);
// Modes 2 and 3 clear the colour target to a dark blue.
void IGrDebugAdjustClear(CIGrIdObject* debugObject, uint32_t* flags, uint32_t* color);
