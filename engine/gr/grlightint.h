// The light and zone objects, the light slot table and the gathering of
// lights for the draws of the render queue.
#pragma once

#include <cstdint>
#include <limits>

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "engine/gr/grlight.h"
#include "engine/services/partition.h"

// A near range of this value leaves the light unlimited.
constexpr float UNATTENUATING_NEAR_DIST = std::numeric_limits<float>::infinity();
constexpr uint32_t GR_LIGHT_SLOTS = 32;

class CIGrLightZone;

class CIGrLight : public HandleObject {
public:
    ~CIGrLight() override;

    bool IsOmni() const { return m_type == GR_LIGHT_OMNI; }
    float GetFarDist() const { return m_farRange; }

    CIGrLightZone* m_zone = nullptr;  // one reference held
    uint32_t m_type = GR_LIGHT_DIRECTIONAL;
    float m_diffuse[3] = {};
    float m_ambient[3] = {};
    Coord3f m_position = {0, 0, 0};  // the direction of a directional light
    float m_nearRange = UNATTENUATING_NEAR_DIST;
    float m_farRange = std::numeric_limits<float>::infinity();
    uint32_t m_enabled = 1;
    uint32_t m_slot = 0;
    bool m_ownedByZone = false;
    TLink m_link;
    PartitionEntry m_partitionEntry;  // m_ownerData[0]: the query stamp
};

class CIGrLightZone : public HandleObject {
public:
    ~CIGrLightZone() override;

    // Directional lights towards the head, omni lights towards the tail.
    TListDeclare<CIGrLight, &CIGrLight::m_link> m_lights;
    uint32_t m_flags = 0;
    uint32_t m_tiles = 0;
    IPartition* m_partition = nullptr;
    float m_rect[4] = {};
    TArray<CIGrLight*> m_owned;  // copies made with the zone
};

CIGrLight* IGrLightFromHandle(HGrLight light);
CIGrLightZone* IGrLightZoneFromHandle(HGrLightZone zone);

// Fills *lightSet with the slots of the lights of the zones that reach the
// bound; slots in *batchSlots are the batch's and are not taken. 0 when the
// slots ran out.
uint32_t IGrLightGather(uint32_t deviceIndex, CIGrLightZone* zone, CIGrLightZone* secondZone, const GrBound* bound,
                        uint32_t includeOmni, uint32_t* lightSet, uint32_t* batchSlots);
// The slot of the light, its parameters sent when it takes a new one; 32
// when every slot is in usedSlots.
uint32_t IGrLightBindSlot(CIGrLight* light, uint32_t deviceIndex, uint32_t usedSlots);
uint32_t IGrLightGetAmbient();
CIGrLightZone* IGrLightZoneGetGlobal();
CIGrLightZone* IGrLightZoneGetDefault();
void IGrLightZoneResetGlobal();
// A new zone (one reference for the caller) with copies of every light.
CIGrLightZone* IGrLightZoneCopy(CIGrLightZone* zone);
// The light occupying a slot, or null.
CIGrLight* IGrLightSlotHolder(uint32_t slot);
