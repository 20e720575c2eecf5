/*
 * Converts a character's summary between the packed bytes of the account record and plain fields,
 * and updates those fields from the values of a running game. Decode and Encode go through the
 * mission client's packed form and mirror each other field by field, so a field added to one needs
 * its counterpart in the other. Assign tells whether it changed anything.
 */
#include "ui/char/uichsummary.h"

#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "mission/cli/msclisummary.h"

namespace {

void Unknown(UiCharSummary* s) {
    s->appearance = 0;
    s->campaign = 1;
    s->level = 0;
    s->map = 0;
    s->tag = UI_CHAR_SUMMARY_TAG;
    s->statsFlag = 0;
    std::memset(s->instanceId, 0, sizeof(s->instanceId));
    s->items.Clear();
}

}  // namespace

// Returns false for data it can't read, after setting the fields to the placeholder values of
// Unknown. The converted flag is optional and cleared first, so the early returns leave it false.
bool UiCharSummary::Decode(uint32_t length, const void* data, bool* converted) {
    if (converted)
        *converted = false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes && length) {
        Unknown(this);
        return false;
    }
    // Two short forms carry no more than an appearance: eight bytes, of which the first four are
    // read, or a single zero byte, which gives 0.
    if (length == 8 || (length == 1 && bytes[0] == 0)) {
        appearance = length == 8 ? ByteLoadU32(bytes) : 0;
        map = 0;
        tag = UI_CHAR_SUMMARY_TAG;
        std::memset(instanceId, 0, sizeof(instanceId));
        return true;
    }
    // The account record holds at most 64 bytes; a longer length is not one
    // of its summaries.
    CharSummary s;
    // The length is tested first, so the unpacker is not called for anything longer than the
    // limit.
    if (length > UI_CHAR_SUMMARY_MAX_BYTES || !MissionCliUnpackCharSummary(length, bytes, &s, converted)) {
        Unknown(this);
        return false;
    }
    appearance = s.word0;
    campaign = s.nibble;
    for (uint32_t i = 0; i < 4; ++i)
        ByteStoreU32(instanceId + 4 * i, s.id[i]);
    // The object may be decoded into again, so old items have to go first.
    items.Clear();
    for (uint32_t i = 0; i < s.count; ++i)
        items.Add({s.itemIds[i], s.itemValues[i], s.itemExtras[i]});
    level = s.fiveBit;
    map = s.value16;
    tag = s.value32;
    pvp = s.bitA;
    secondaryProfession = s.fourBit;
    statsFlag = s.bitB;
    return true;
}

// Items past UI_CHAR_SUMMARY_ITEMS are dropped, and the two flags are reduced to 0 or 1 before
// packing.
void UiCharSummary::Encode(TArray<uint8_t>* out) const {
    ASSERT(out);
    CharSummary s = {};
    s.word0 = appearance;
    s.nibble = campaign;
    for (uint32_t i = 0; i < 4; ++i)
        s.id[i] = ByteLoadU32(instanceId + 4 * i);
    s.count = items.Count() < UI_CHAR_SUMMARY_ITEMS ? items.Count() : UI_CHAR_SUMMARY_ITEMS;
    for (uint32_t i = 0; i < s.count; ++i) {
        s.itemIds[i] = items[i].compositeId;
        s.itemValues[i] = items[i].dye;
        s.itemExtras[i] = items[i].flags;
    }
    s.fiveBit = level;
    s.value16 = map;
    s.value32 = tag;
    s.bitA = pvp ? 1 : 0;
    s.fourBit = secondaryProfession;
    s.bitB = statsFlag ? 1 : 0;
    MissionCliPackCharSummary(s, out);
}

// An index past the end gives zeros and false. Only flags may be null.
bool UiCharSummary::GetItem(uint32_t index, uint32_t* compositeId, uint32_t* dye, uint32_t* flags) const {
    ASSERTMSG(compositeId, "compositeId");
    ASSERTMSG(dye, "color");
    const bool held = index < items.Count();
    *compositeId = held ? items[index].compositeId : 0;
    *dye = held ? items[index].dye : 0;
    if (flags)
        *flags = held ? items[index].flags : 0;
    return held;
}

bool UiCharSummary::HasInstance() const {
    for (uint8_t b : instanceId)
        if (b)
            return true;
    return false;
}

// Returns false and leaves the object untouched when the compared values are the same, true once
// new ones are stored. A null instance id counts as sixteen zero bytes.
bool UiCharSummary::Assign(const UiCharSummaryValues& v, uint32_t (*mapFlags)(uint32_t map)) {
    uint8_t instance[16] = {};
    if (v.instanceId)
        std::memcpy(instance, v.instanceId, sizeof(instance));
    // Clamped before the comparison, or a longer list would differ from the stored one each time.
    const uint32_t count = v.itemCount < UI_CHAR_SUMMARY_ITEMS ? v.itemCount : UI_CHAR_SUMMARY_ITEMS;
    ASSERTMSG(!count || (v.compositeIds && v.dyes && v.flags), "items");
    // A PvP character of campaign 1 is kept as campaign 0, and compared so.
    const uint32_t newCampaign = v.pvp && v.campaign == 1 ? 0 : v.campaign;
    bool same = pvp == v.pvp && appearance == v.appearance && level == v.level && campaign == newCampaign &&
                secondaryProfession == v.secondaryProfession && items.Count() == count;
    // Indexing the stored items is in range because same already requires equal counts.
    for (uint32_t i = 0; same && i < count; ++i)
        same = items[i].compositeId == v.compositeIds[i] && items[i].dye == v.dyes[i] && items[i].flags == v.flags[i];
    // A location that would not be taken is no change either.
    const bool takeLocation =
        v.updateLocation && (v.map >= UI_CHAR_MISSIONS || !mapFlags || !(mapFlags(v.map) & UI_CHAR_MAP_NOT_KEPT));
    if (same && takeLocation)
        same = !std::memcmp(instanceId, instance, sizeof(instance)) && map == v.map && tag == v.tag;
    if (same)
        return false;
    // On a map flagged as not kept, a level going from 5 to 6 is stored while the old map, tag and
    // instance id stay; a changed map alone would have returned false above.
    if (takeLocation) {
        std::memcpy(instanceId, instance, sizeof(instance));
        map = v.map;
        tag = v.tag;
    }
    appearance = v.appearance;
    level = v.level;
    secondaryProfession = v.secondaryProfession;
    campaign = newCampaign;
    pvp = v.pvp;
    statsFlag = v.statsFlag;
    items.Clear();
    for (uint32_t i = 0; i < count; ++i)
        items.Add({v.compositeIds[i], v.dyes[i], v.flags[i]});
    return true;
}
