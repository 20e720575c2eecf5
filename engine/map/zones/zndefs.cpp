// Zone definitions: which models grow in a zone, at which level, and when
// they fade.
#include <algorithm>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/zones/zonesint.h"

namespace {

// Keeps the table of zone definitions and works out, for the layers of each, the map level they
// belong to and the distance at which they start to fade. ZoneDefCreate copies the caller's
// description into a definition whose layers point into arrays the definition owns. Releasing a
// reference deletes nothing: an unreferenced definition can still be found until ZoneDefsPurge
// removes it and puts its id up for reuse. Levels and fade distances are worked out at creation,
// from the layer radius and the detail scale stored in the table.
constexpr uint32_t LEVEL_RANGE[ZONE_LEVEL_COUNT] = {1920, 4416, 7296, 12288, 15360};
constexpr uint32_t CLASS_MARGIN[3] = {500, 1000, 2000};

uint32_t s_detailScale = 1;

}  // namespace

void ZonesSetDetailScale(float scale) {
    s_detailScale = scale >= 2.0f ? 2 : 1;
}

uint32_t ZonesGetDetailScale() {
    return s_detailScale;
}

// A level takes radii below a tenth of its cell size: 9.6, 19.2, 38.4 and 76.8 for levels 0 to 3,
// and whatever is larger falls to the last level. A radius of 20 passes 9.6 and 19.2 and gives
// level 2.
uint32_t ZoneLevelForRadius(float radius) {
    for (uint32_t i = 0; i < ZONE_LEVEL_COUNT; ++i) {
        // Two roundings, as the limits have always been computed.
        float limit = (float)((float)((1u << i) * 96u) * 0.1);
        if (radius < limit)
            return i;
    }
    return ZONE_LEVEL_COUNT - 1;
}

// Fading starts a margin short of the level's range, but never before half of it. Level 1 at scale
// 1 with class 1 gives 4416 - 1000 = 3416; level 0 with class 2 has 1920 < 2000 and gives 960. The
// range must be chosen as in ZoneLevelRadius, or the fade no longer fits the populated window.
float ZoneFadeDistance(uint32_t detailScale, uint32_t level, uint32_t fadeClass) {
    uint32_t range = (level == 0 && detailScale >= 2) ? detailScale * 3840u : detailScale * LEVEL_RANGE[level];
    uint32_t margin = fadeClass < 3 ? CLASS_MARGIN[fadeClass] : CLASS_MARGIN[1];
    uint32_t half = range / 2;
    // Unsigned: a range below its margin keeps the half.
    uint32_t less = range > margin ? range - margin : 0;
    return (float)std::max(half, less);
}

ZoneDef* ZoneDefCreate(ZoneDefs* defs, const ZoneDefDesc& desc) {
    ASSERT(defs);
    uint32_t variants = 0;
    for (uint32_t i = 0; i < desc.layerCount; ++i)
        variants += desc.variantCount[i];
    if (!variants) {
        if (desc.name)
            LogMsgW(LOG_WARNING, u"Zones: Zone definition %s has zero models", desc.name);
        else
            LogMsg(LOG_WARNING, "Zones: Zone id #%d has zero models", (int)desc.id);
    }

    uint32_t id = desc.id;
    if (!id) {
        if (!defs->freeIds.empty())
            id = defs->freeIds.back();
        else
            id = (uint32_t)defs->m_defArray.size();
    }
    if (id >= ZONE_DEF_ID_LIMIT) {
        LogMsg(LOG_ERROR, "Zones: zone definition id %u is out of range", id);
        return nullptr;
    }
    if (id < defs->m_defArray.size() && defs->m_defArray[id]) {
        LogMsg(LOG_ERROR, "Zones: zone definition id %u is defined twice", id);
        return nullptr;
    }
    // The id was only looked at above; it leaves the free list once the checks have passed, so a
    // refused call changes nothing.
    if (!desc.id && !defs->freeIds.empty())
        defs->freeIds.pop_back();

    auto* def = new ZoneDef();
    def->id = id;
    if (desc.name)
        def->name = desc.name;
    def->layerCount = desc.layerCount;
    def->chance.assign(desc.chance, desc.chance + variants);
    def->flags.assign(desc.flags, desc.flags + variants);
    def->nameStore.reserve(variants);
    for (uint32_t i = 0; i < variants; ++i)
        def->nameStore.emplace_back(desc.names ? desc.names[i] : u"");
    // Taken in a second pass, when the store has stopped growing: a short string keeps its text
    // inside the string object, so moving it would leave the pointer dangling.
    for (const auto& n : def->nameStore)
        def->names.push_back(n.c_str());
    // Model 0 marks a variant whose model has not been fetched; FetchModel fills these records
    // when a placement first needs them.
    def->models.assign(variants, ZoneModelRecord{0, 0.0f});
    def->distances.assign(variants, 0.0f);
    ++defs->generation;

    if (id >= defs->m_defArray.size())
        defs->m_defArray.resize(id + 1, nullptr);
    defs->m_defArray[id] = def;

    def->layers.resize(desc.layerCount);
    uint32_t first = 0;
    for (uint32_t i = 0; i < desc.layerCount; ++i) {
        ZoneDefLayer& layer = def->layers[i];
        layer.fadeClass = desc.fadeClass[i];
        layer.radius = desc.radius[i];
        layer.clearance = desc.clearance[i];
        layer.density = desc.density[i];
        layer.scale = desc.scale[i];
        layer.pattern = desc.pattern[i];
        layer.variantCount = desc.variantCount[i];
        layer.level = ZoneLevelForRadius(layer.radius);
        layer.fadeDistance = ZoneFadeDistance(defs->detailScale, layer.level, layer.fadeClass);
        ASSERTMSG(layer.scale >= 0 && layer.scale <= 0.5f, "curr->scale >= 0 && curr->scale <= 0.5f");
        // The layers share the definition's flat arrays, each owning a run of variantCount
        // entries. With 2 and 3 variants the runs start at 0 and 2.
        layer.chance = def->chance.data() + first;
        layer.flags = def->flags.data() + first;
        layer.variantNames = def->names.data() + first;
        layer.variantModels = def->models.data() + first;
        layer.variantDistances = def->distances.data() + first;
        first += layer.variantCount;
    }
    return def;
}

ZoneDef* ZoneDefFind(ZoneDefs* defs, uint32_t id) {
    return id < defs->m_defArray.size() ? defs->m_defArray[id] : nullptr;
}

void ZoneDefAddRef(ZoneDef* def) {
    ++def->refCount;
}

void ZoneDefRelease(ZoneDef* def) {
    ASSERTMSG(def->refCount, "def->refCount");
    --def->refCount;
}

// Id 0 is left out. Freed ids are reused last in, first out: after ids 3 and 7 are purged, the
// next definition created without an id gets 7. Placements hold plain pointers to layers, so a
// definition needs a reference while its placements exist.
void ZoneDefsPurge(ZoneDefs* defs) {
    ASSERTMSG(defs->m_defArray.size(), "m_defArray.Count()");
    for (uint32_t id = 1; id < defs->m_defArray.size(); ++id) {
        ZoneDef* def = defs->m_defArray[id];
        if (def && !def->refCount) {
            delete def;
            defs->m_defArray[id] = nullptr;
            defs->freeIds.push_back(id);
            ++defs->generation;
        }
    }
}

ZoneDefs::~ZoneDefs() {
    ZoneDefsPurge(this);
    for (uint32_t id = 1; id < m_defArray.size(); ++id)
        ASSERTMSG(!m_defArray[id], "!*ptr");
}

// Names differing only in ASCII case count as one, and the first spelling met is kept. The
// pointers lead into the definitions and die with them.
std::vector<const char16_t*> ZoneDefsCollectClusterNames(const ZoneDefs* defs) {
    std::vector<const char16_t*> names;
    auto seen = [&](const char16_t* name) {
        for (const char16_t* other : names) {
            const char16_t *a = name, *b = other;
            auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? (char16_t)(c - u'A' + u'a') : c; };
            while (*a && lower(*a) == lower(*b)) {
                ++a;
                ++b;
            }
            if (!*a && !*b)
                return true;
        }
        return false;
    };
    // Id order, then layers, then variants: the order the chunk lists the
    // cluster models in.
    for (const ZoneDef* def : defs->m_defArray) {
        if (!def || !def->refCount)
            continue;
        for (const ZoneDefLayer& layer : def->layers) {
            if (layer.level != 0)
                continue;
            for (uint32_t v = 0; v < layer.variantCount; ++v)
                if (!seen(layer.variantNames[v]))
                    names.push_back(layer.variantNames[v]);
        }
    }
    return names;
}
