/*
 * Keeps lights in zones and binds those that reach a draw to the device's 32 numbered slots. A
 * zone holds its enabled lights either in a plain list or, for omni lights of finite range in a
 * partitioned zone, in the partition's cells. Gathering walks both for up to three zones, tests
 * each light against the draw's bound and binds it, which writes a light command only if the light
 * does not already hold its slot. Changing a light gives up its slot, and that is what makes the
 * next bind send the new values. The slot table, the usage order and the current and default zones
 * are static state shared by all of this.
 */
#include <cstddef>
#include <cmath>
#include <new>
#include <vector>

#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grcmdint.h"
#include "engine/gr/grlightint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grperfint.h"
#include "engine/gr/grtransform.h"

namespace {

// Also serves as the "no slot" result, one past the last valid slot.
constexpr uint32_t BIT_COUNT = GR_LIGHT_SLOTS;

// The slot table: the occupant of each slot, and the slots from least to most
// recently used.
CIGrLight* s_holder[GR_LIGHT_SLOTS];
// Always a permutation of 0 to 31. Binding moves a slot to the tail and releasing moves it to the
// head, so the occupied slots form one run at the tail; IGrLightEndSubFrame depends on that.
uint8_t s_usage[GR_LIGHT_SLOTS] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                   16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// Plain pointers without a reference; the zone destructor resets them.
CIGrLightZone* s_defaultZone;
CIGrLightZone* s_currentZone;
// The largest number of lights a single zone has given to one draw this frame, not a sum.
uint32_t s_frameLightCount;
uint32_t s_batchAmbient;
// Marks the lights already visited by the running partition query, see ForEachInRect.
uint32_t s_queryStamp;

void CheckBit(uint32_t bit) {
    ASSERT(bit < BIT_COUNT);
}

// From the tail: a light bound for every item of a frame sits at or near it.
uint32_t UsagePosition(uint32_t slot) {
    for (uint32_t i = GR_LIGHT_SLOTS; i-- > 0;)
        if (s_usage[i] == slot)
            return i;
    ASSERT(!"slot in the usage list");
    return 0;
}

// Closes the gap and appends the slot: from the initial order, moving 5 gives 0 to 4, 6 to 31,
// then 5.
void MoveToTail(uint32_t slot) {
    if (s_usage[GR_LIGHT_SLOTS - 1] == slot)
        return;
    for (uint32_t i = UsagePosition(slot); i + 1 < GR_LIGHT_SLOTS; ++i)
        s_usage[i] = s_usage[i + 1];
    s_usage[GR_LIGHT_SLOTS - 1] = (uint8_t)slot;
}

void MoveToHead(uint32_t slot) {
    for (uint32_t i = UsagePosition(slot); i > 0; --i)
        s_usage[i] = s_usage[i - 1];
    s_usage[0] = (uint8_t)slot;
}

// Frees the slot if the light still holds it. The setters use this to mark a light as changed,
// since a light without its slot is sent again on its next bind.
void ReleaseSlot(CIGrLight* light) {
    CheckBit(light->m_slot);
    // m_slot can be stale: another light may have taken the slot since, and a copied light starts
    // with its source's number.
    if (s_holder[light->m_slot] != light)
        return;
    s_holder[light->m_slot] = nullptr;
    MoveToHead(light->m_slot);
}

// Scales bytes to floats without clamping: 255 at intensity 1 gives 1.0, and 255 at intensity 2
// gives 2.0.
void StoreColor(float out[3], const uint8_t rgb[3], float intensity) {
    for (int i = 0; i < 3; ++i)
        out[i] = (float)((double)rgb[i] * (double)intensity / 255.0);
}

// The light is not standard-layout (it has a virtual destructor), but with one
// non-virtual base both compilers place members at a fixed offset; reading it
// through a pointer to raw bytes was undefined.
uintptr_t EntryOffset() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return offsetof(CIGrLight, m_partitionEntry);
#pragma GCC diagnostic pop
}

// Tells whether the light is of the kind the partition takes, not whether it is linked there now:
// disabled lights and those of infinite range pass as well.
bool InPartition(const CIGrLight* light) {
    return light->IsOmni() && light->m_zone->m_partition;
}

// The partition is flat and sees only x and y; height is left to the box test in TakeLight.
void LinkCircle(CIGrLightZone* zone, CIGrLight* light) {
    PartitionSetCircle(zone->m_partition, light, Coord2f{light->m_position.x, light->m_position.y},
                       light->m_farRange);
}

void Unlist(CIGrLightZone* zone, CIGrLight* light) {
    if (light->m_link.IsLinked())
        zone->m_lights.Unlink(light);
}

// Puts a light where its present state belongs: an enabled one in the partition or in the zone's
// list, a disabled one in neither. Must run again after any change of enabled state, position or
// range, or gathering will look for the light in the wrong place.
void Place(CIGrLight* light) {
    CIGrLightZone* zone = light->m_zone;
    // An infinite range has no circle to link, so such a light goes to the list and is looked at
    // for every draw that includes omni lights.
    if (light->m_enabled && InPartition(light) && std::isfinite(light->m_farRange)) {
        LinkCircle(zone, light);
        Unlist(zone, light);
        return;
    }
    if (InPartition(light))
        PartitionRemove(zone->m_partition, light);
    Unlist(zone, light);
    if (!light->m_enabled)
        return;
    // Directional lights go in front, so they get slots before the omni lights when slots are
    // short.
    if (light->IsOmni())
        zone->m_lights.LinkTail(light);
    else
        zone->m_lights.LinkHead(light);
}

// A light owned by its zone (a copy) holds no reference back, which would
// keep both alive for ever.
CIGrLight* NewLight(CIGrLightZone* zone, uint32_t type, bool ownedByZone = false) {
    auto* light = new CIGrLight;
    light->m_zone = zone;
    light->m_ownedByZone = ownedByZone;
    if (ownedByZone) {
        zone->m_owned.Add(light);
        // This reference belongs to m_owned and is dropped by the zone's destructor.
        light->AddRef();
    } else {
        zone->AddRef();
    }
    light->m_type = type;
    return light;
}

HGrLight CreateIn(CIGrLightZone* zone, uint32_t type, const uint8_t rgb[3], float intensity) {
    CIGrLight* light = NewLight(zone, type);
    StoreColor(light->m_diffuse, rgb, intensity);
    // Place reads the light's type and zone, so both have to be set by now.
    Place(light);
    return (HGrLight)HandleCreate(light, "HGrLight", GR_KEY_LIGHT, nullptr, nullptr);
}

// The rectangle and tile count are kept in the zone because copying and repartitioning need them
// later.
void BuildPartition(CIGrLightZone* zone, const float rect[4], uint32_t tiles) {
    zone->m_partition = new IPartition;
    // Partition calls take a pointer to the light; the offset leads from there to its partition
    // entry.
    zone->m_partition->m_entryOffset = EntryOffset();
    zone->m_tiles = tiles;
    for (int i = 0; i < 4; ++i)
        zone->m_rect[i] = rect[i];
    PartitionCreate(zone->m_partition, MathRect{rect[0], rect[1], rect[2], rect[3]}, tiles);
}

void FreePartition(CIGrLightZone* zone) {
    if (!zone->m_partition)
        return;
    // Takes the lights out of the cells before these are deleted. The lights land in no list, so a
    // caller that still needs them must collect them first.
    PartitionUnlinkAll(zone->m_partition);
    delete zone->m_partition;
    zone->m_partition = nullptr;
}

// Visits each light linked into the cells of the rectangle once.
template <class Fn>
bool ForEachInRect(IPartition* partition, const MathRect& rect, Fn fn) {
    // The result list belongs to the partition and the cells are walked live, so fn must neither
    // query this partition nor link or unlink its lights. An fn that returns false ends the walk,
    // and the function then returns false too.
    PartitionCellRect cells = PartitionRectToCells(partition, rect);
    partition->m_result.Clear();
    if (!cells.IsEmpty())
        PartitionQueryRect(partition, cells);
    uint32_t stamp = ++s_queryStamp;
    if (stamp == 0xFFFFFFFF)  // what an unlinked light holds
        stamp = s_queryStamp = 0;
    for (IPartition::Cell* cell : partition->m_result) {
        for (IPartition::Tag* tag = cell->m_tags.Head(); tag; tag = cell->m_tags.Next(tag)) {
            auto* light = static_cast<CIGrLight*>(tag->m_object);
            // A light whose circle covers four cells has a tag in each; the stamp lets only the
            // first one through.
            if (light->m_partitionEntry.m_ownerData[0] == stamp)
                continue;
            light->m_partitionEntry.m_ownerData[0] = stamp;
            if (!fn(light))
                return false;
        }
    }
    return true;
}

// Binds the light for the draw when it reaches the bound; false when the
// slots ran out.
bool TakeLight(CIGrLight* light, uint32_t deviceIndex, const GrBound* bound, uint32_t* lightSet,
               uint32_t* batchSlots, uint32_t* count) {
    // A light with this near range reaches everywhere and skips the test. Others are tested by the
    // box around their range: at (10, 0, 0) with far range 5 it spans 5 to 15 in x and -5 to 5 in
    // y and z. A miss still returns true, as only a lack of slots stops the gathering.
    if (light->m_nearRange != UNATTENUATING_NEAR_DIST) {
        const Coord3f& p = light->m_position;
        float r = light->m_farRange;
        const Coord3f lo = {p.x - r, p.y - r, p.z - r};
        const Coord3f hi = {p.x + r, p.y + r, p.z + r};
        if (!GrBoundIntersectsBox(bound, &lo, &hi))
            return true;
    }
    // Passing the batch's slots keeps lights bound for earlier draws of the batch from being
    // evicted.
    uint32_t slot = IGrLightBindSlot(light, deviceIndex, *batchSlots);
    if (slot >= BIT_COUNT)
        return false;
    *lightSet |= 1u << slot;
    *batchSlots |= 1u << slot;
    ++*count;
    return true;
}

// Returns 0 as soon as the slots run out; the bits of lights taken before that stay set in both
// masks.
uint32_t GatherZone(CIGrLightZone* zone, uint32_t deviceIndex, const GrBound* bound, uint32_t includeOmni,
                    uint32_t* lightSet, uint32_t* batchSlots) {
    uint32_t count = 0;
    for (CIGrLight* light = zone->m_lights.Head(); light; light = zone->m_lights.Next(light)) {
        if (zone->m_partition)
            ASSERT(!light->IsOmni() || light->GetFarDist() == UNATTENUATING_NEAR_DIST);
        if (light->IsOmni() && !includeOmni)
            continue;
        if (!TakeLight(light, deviceIndex, bound, lightSet, batchSlots, &count))
            return 0;
    }
    // Only omni lights are ever linked into the partition, so without them the query can be
    // skipped.
    if (zone->m_partition && includeOmni) {
        // The square around the bound's sphere selects the cells; TakeLight then does the finer
        // test.
        const Coord3f& c = bound->center;
        float r = bound->m_sphereRadius;
        bool taken = ForEachInRect(zone->m_partition, MathRect{c.x - r, c.y - r, c.x + r, c.y + r},
                                   [&](CIGrLight* light) {
                                       return TakeLight(light, deviceIndex, bound, lightSet, batchSlots, &count);
                                   });
        if (!taken)
            return 0;
    }
    if (count > s_frameLightCount)
        s_frameLightCount = count;
    return 1;
}

// Makes a light owned by the destination zone, with no handle. Place comes last because it depends
// on the copied range, position and enabled state.
void CopyLight(CIGrLightZone* dest, const CIGrLight* src) {
    CIGrLight* light = NewLight(dest, src->m_type, true);
    for (int i = 0; i < 3; ++i) {
        light->m_diffuse[i] = src->m_diffuse[i];
        light->m_ambient[i] = src->m_ambient[i];
    }
    light->m_position = src->m_position;
    light->m_nearRange = src->m_nearRange;
    light->m_farRange = src->m_farRange;
    light->m_enabled = src->m_enabled;
    // Only a preferred slot: s_holder still names the source, so the copy has to bind for itself.
    light->m_slot = src->m_slot;
    Place(light);
}

}  // namespace

// ---------------------------------------------------------------------------
// Objects

CIGrLight::~CIGrLight() {
    // Clears the holder entry, which would otherwise point at a deleted light.
    ReleaseSlot(this);
    CIGrLightZone* zone = m_zone;
    if (InPartition(this))
        PartitionRemove(zone->m_partition, this);
    Unlist(zone, this);
    // Must come last, since this may be the zone's final reference and the steps above still use
    // its partition and list.
    if (!m_ownedByZone)
        zone->Release();
}

CIGrLightZone::~CIGrLightZone() {
    // The owned lights go while the partition and the list still exist, because their destructors
    // unlink from both.
    for (CIGrLight* light : m_owned)
        light->Release();
    m_owned.Clear();
    FreePartition(this);
    // The default is cleared first, so that when this zone is both default and current, the
    // current zone becomes null as well.
    if (s_defaultZone == this)
        s_defaultZone = nullptr;
    if (s_currentZone == this)
        s_currentZone = s_defaultZone;
}

CIGrLight* IGrLightFromHandle(HGrLight light) {
    auto* ptr = static_cast<CIGrLight*>(HandleLookup(light, GR_KEY_LIGHT));
    ASSERT(ptr);
    return ptr;
}

CIGrLightZone* IGrLightZoneFromHandle(HGrLightZone zone) {
    auto* ptr = static_cast<CIGrLightZone*>(HandleLookup(zone, GR_KEY_LIGHT_ZONE));
    ASSERT(ptr);
    return ptr;
}

// ---------------------------------------------------------------------------
// Public operations

HGrLight GrLightCreate(uint32_t type, const uint8_t rgb[3], float intensity) {
    ASSERT(PropIsInteractive());
    ASSERT(type < GR_LIGHTTYPES);
    // No reference is taken for the default zone itself; its lights hold it. Once it is destroyed,
    // the next call here makes a new one.
    if (!s_defaultZone) {
        s_defaultZone = new CIGrLightZone;
        // A zone already chosen with GrLightZoneSetGlobal stays current.
        if (!s_currentZone)
            s_currentZone = s_defaultZone;
    }
    return CreateIn(s_defaultZone, type, rgb, intensity);
}

HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const uint8_t rgb[3], float intensity) {
    ASSERT(PropIsInteractive());
    ASSERT(type < GR_LIGHTTYPES);
    auto* zonePtr = static_cast<CIGrLightZone*>(HandleLookup(zone, GR_KEY_LIGHT_ZONE));
    ASSERT(zonePtr);
    return CreateIn(zonePtr, type, rgb, intensity);
}

HGrLightZone GrLightZoneCreate(uint32_t flags) {
    ASSERT(PropIsInteractive());
    auto* zone = new CIGrLightZone;
    zone->m_flags = flags;
    return (HGrLightZone)HandleCreate(zone, "HGrLightZone", GR_KEY_LIGHT_ZONE, nullptr, nullptr);
}

// Gives up the slot in both directions, so a disabled light does not occupy one.
static void SetEnabled(HGrLight handle, uint32_t enabled) {
    CIGrLight* light = IGrLightFromHandle(handle);
    if (light->m_enabled == enabled)
        return;
    light->m_enabled = enabled;
    Place(light);
    ReleaseSlot(light);
}

void GrLightEnable(HGrLight light) {
    SetEnabled(light, 1);
}

void GrLightDisable(HGrLight light) {
    SetEnabled(light, 0);
}

// Colour has no influence on where a light is linked, so no Place is needed.
void GrLightSetDiffuse(HGrLight handle, const uint8_t rgb[3], float intensity) {
    CIGrLight* light = IGrLightFromHandle(handle);
    StoreColor(light->m_diffuse, rgb, intensity);
    ReleaseSlot(light);
}

void GrLightSetAmbient(HGrLight handle, const uint8_t rgb[3], float intensity) {
    CIGrLight* light = IGrLightFromHandle(handle);
    StoreColor(light->m_ambient, rgb, intensity);
    ReleaseSlot(light);
}

// The unit direction is stored in m_position, which directional lights do not need for a place:
// (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). The length is a divisor, so the direction must
// not be zero.
void GrLightSetDirection(HGrLight handle, const Coord3f* direction, uint32_t useWorld) {
    CIGrLight* light = IGrLightFromHandle(handle);
    ASSERT(light->m_type == GR_LIGHT_DIRECTIONAL);
    Coord3f d = *direction;
    if (useWorld)
        d = GrMatrixApplyVector(GrTransformGetTop(GR_TRANSFORM_WORLD), direction);
    float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    light->m_position = Coord3f{d.x / length, d.y / length, d.z / length};
    ReleaseSlot(light);
}

void GrLightSetPosition(HGrLight handle, const Coord3f* position, uint32_t useWorld) {
    CIGrLight* light = IGrLightFromHandle(handle);
    ASSERT(light->m_type != GR_LIGHT_DIRECTIONAL);
    Coord3f p = *position;
    if (useWorld)
        p = GrMatrixApplyPoint(GrTransformGetTop(GR_TRANSFORM_WORLD), position);
    const Coord3f& old = light->m_position;
    // An unmoved light keeps its slot, which saves sending it again.
    if (p.x == old.x && p.y == old.y && p.z == old.z)
        return;
    light->m_position = p;
    ReleaseSlot(light);
    Place(light);
}

// A change between finite and infinite range moves the light between partition and list through
// Place.
void GrLightSetRange(HGrLight handle, float nearRange, float farRange) {
    CIGrLight* light = IGrLightFromHandle(handle);
    ASSERT(light->m_type != GR_LIGHT_DIRECTIONAL);
    if (nearRange == light->m_nearRange && farRange == light->m_farRange)
        return;
    light->m_nearRange = nearRange;
    light->m_farRange = farRange;
    ReleaseSlot(light);
    Place(light);
}

void GrLightZoneSetGlobal(HGrLightZone zone) {
    s_currentZone = IGrLightZoneFromHandle(zone);
}

void GrLightZoneResetGlobal() {
    IGrLightZoneResetGlobal();
}

// Replaces any earlier partition of the zone. The old partition's lights return to the list, then
// every listed omni light of finite range is linked into the new one. Disabled lights are in
// neither and join through Place when enabled.
void GrLightZoneSetPartition(HGrLightZone zone, const float worldRect[4], uint32_t tiles) {
    CIGrLightZone* ptr = zone ? static_cast<CIGrLightZone*>(HandleLookup(zone, GR_KEY_LIGHT_ZONE)) : s_defaultZone;
    ASSERT(ptr);
    // Lights of an earlier partition are in no list once it goes: they move
    // over with the others (each map load partitions the default zone anew).
    if (ptr->m_partition) {
        const float* r = ptr->m_rect;
        // Collected first, because removing lights inside the query would change the tag lists it
        // is walking.
        std::vector<CIGrLight*> held;
        ForEachInRect(ptr->m_partition, MathRect{r[0], r[1], r[2], r[3]}, [&](CIGrLight* light) {
            held.push_back(light);
            return true;
        });
        for (CIGrLight* light : held) {
            PartitionRemove(ptr->m_partition, light);
            ptr->m_lights.LinkTail(light);
        }
    }
    FreePartition(ptr);
    BuildPartition(ptr, worldRect, tiles);
    CIGrLight* next;
    for (CIGrLight* light = ptr->m_lights.Head(); light; light = next) {
        // Read before the light is unlinked, which would lose the way onward.
        next = ptr->m_lights.Next(light);
        if (!light->IsOmni())
            continue;
        if (std::isfinite(light->m_farRange)) {
            LinkCircle(ptr, light);
            ptr->m_lights.Unlink(light);
        } else {
            PartitionRemove(ptr->m_partition, light);
        }
    }
}

// ---------------------------------------------------------------------------
// The core's operations

uint32_t IGrLightBindSlot(CIGrLight* light, uint32_t deviceIndex, uint32_t usedSlots) {
    CheckBit(light->m_slot);
    uint32_t slot = light->m_slot;
    // Still bound and unchanged since, so the device has its values and no command is written.
    if (s_holder[slot] == light) {
        MoveToTail(slot);
        return slot;
    }
    if (s_holder[slot]) {
        slot = BIT_COUNT;
        for (uint32_t i = 0; i < GR_LIGHT_SLOTS; ++i) {
            if (!(usedSlots & (1u << s_usage[i]))) {
                slot = s_usage[i];
                break;
            }
        }
        if (slot == BIT_COUNT)
            return BIT_COUNT;
    }
    // The light evicted here is not told; it finds another holder in its slot on its next bind.
    s_holder[slot] = light;
    MoveToTail(slot);
    light->m_slot = slot;
    uint8_t* record = IGrDeviceAllocCommand(deviceIndex, GR_QUEUE_DEFAULT, DDI_LIGHT_BYTES);
    IGrCmdWriter w(record, DDI_LIGHT_BYTES, DDI_CMD_LIGHT);
    // The order of these writes is the record's layout, and DDI_LIGHT_BYTES has to match their
    // total.
    w.U32(slot).U32(light->m_type);
    for (float v : light->m_diffuse)
        w.F32(v);
    for (float v : light->m_ambient)
        w.F32(v);
    w.F32(light->m_position.x).F32(light->m_position.y).F32(light->m_position.z);
    w.F32(light->m_nearRange).F32(light->m_farRange);
    return slot;
}

// Collects the lights of one draw: the second zone first, then the given or current zone, then the
// default zone. lightSet starts empty for each draw, while batchSlots keeps growing across calls
// until the caller clears it. A result of 0 means the slots ran out and lightSet is incomplete.
uint32_t IGrLightGather(uint32_t deviceIndex, CIGrLightZone* zone, CIGrLightZone* secondZone, const GrBound* bound,
                        uint32_t includeOmni, uint32_t* lightSet, uint32_t* batchSlots) {
    *lightSet = 0;
    uint32_t result = 1;
    if (secondZone)
        result = GatherZone(secondZone, deviceIndex, bound, includeOmni, lightSet, batchSlots);
    CIGrLightZone* considered = zone ? zone : s_currentZone;
    // Without a current zone there is no default zone either, so nothing is left to gather.
    if (!considered)
        return result;
    if (result)
        result = GatherZone(considered, deviceIndex, bound, includeOmni, lightSet, batchSlots);
    // Only the considered zone's exclusive flag counts here, not that of the second zone.
    if (result && s_defaultZone && considered != s_defaultZone && !(considered->m_flags & GR_LIGHT_ZONE_EXCLUSIVE))
        result = GatherZone(s_defaultZone, deviceIndex, bound, includeOmni, lightSet, batchSlots);
    return result;
}

uint32_t IGrLightGetAmbient() {
    return s_batchAmbient;
}

// Empties all slots, so each light is sent again on its next bind. Walking from the tail, the
// first empty slot ends the occupied run and with it the work.
void IGrLightEndSubFrame(uint32_t) {
    for (uint32_t i = GR_LIGHT_SLOTS; i-- > 0;) {
        uint32_t slot = s_usage[i];
        if (!s_holder[slot])
            break;
        s_holder[slot] = nullptr;
    }
}

void IGrLightEndFrame() {
    IGrPerfAdd(GR_COUNTER_LIGHTS, s_frameLightCount);
    s_frameLightCount = 0;
}

CIGrLightZone* IGrLightZoneGetGlobal() {
    return s_currentZone;
}

CIGrLightZone* IGrLightZoneGetDefault() {
    return s_defaultZone;
}

void IGrLightZoneResetGlobal() {
    s_currentZone = s_defaultZone;
}

// Returns a zone with one reference, which the caller must release. Only enabled lights are
// copied, as disabled ones are in neither the list nor the partition.
CIGrLightZone* IGrLightZoneCopy(CIGrLightZone* zone) {
    auto* copy = new CIGrLightZone;
    copy->AddRef();
    copy->m_flags = zone->m_flags;
    // Built before any light is copied, so that Place can link the copies straight into it.
    if (zone->m_partition)
        BuildPartition(copy, zone->m_rect, zone->m_tiles);
    else {
        copy->m_tiles = zone->m_tiles;
        for (int i = 0; i < 4; ++i)
            copy->m_rect[i] = zone->m_rect[i];
    }
    for (CIGrLight* light = zone->m_lights.Head(); light; light = zone->m_lights.Next(light))
        CopyLight(copy, light);
    if (zone->m_partition) {
        const float* r = zone->m_rect;
        ForEachInRect(zone->m_partition, MathRect{r[0], r[1], r[2], r[3]}, [&](CIGrLight* light) {
            CopyLight(copy, light);
            return true;
        });
    }
    return copy;
}

// Null for an empty slot; the pointer carries no reference.
CIGrLight* IGrLightSlotHolder(uint32_t slot) {
    CheckBit(slot);
    return s_holder[slot];
}
