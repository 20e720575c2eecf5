// Debug materials: overdraw (modes 2 and 3), wireframe over shading (4) and
// material classes (5), each material once culled and once two-sided.
#include "engine/gr/grdebugint.h"

#include "engine/gr/ddi.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grcmdint.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grtexint.h"

namespace {

// Builds the materials of the diagnostic views and puts their draw information in place of a
// submodel's own. IGrDebugCreate picks layers by mode and calls MakeEntry, which creates a
// material and caches its draw information in an entry; OverrideDrawInfo later chooses an entry by
// flags and copies it out. Entries come in pairs, culled at the even index and two-sided at the
// odd one, and both creation and lookup depend on that order. The object holds its materials until
// it is destroyed.
constexpr uint32_t DEBUG_MATERIAL_FLAGS = 0x100;
constexpr uint32_t CLASS_FLAGS = 0xe0000;
constexpr uint32_t OVERLAY_COMMAND_BYTES = 12;
constexpr uint32_t CLEAR_COLOR_TARGET = 0x1;
constexpr uint32_t DEBUG_CLEAR_COLOR = 0x00000080;

// A 4 x 4 "DXT1" texture of one opaque colour, one level given.
CIGrTexture* SolidTexture(uint32_t color) {
    uint8_t block[16];
    uint32_t format;
    GrSolidColorBlock(color, &format, block);
    const void* const levels[1] = {block};
    const Coord2u dims = {4, 4};
    return IGrTextureCreate(levels, format, &dims, 1, 0);
}

struct Layer {
    uint32_t color, op, flags;
};

// Entry `index` gets the layers; an odd entry is the two-sided one.
void MakeEntry(CIGrDebug* debug, uint32_t index, const Layer* layers, uint32_t count) {
    CIGrTexture* textures[2];
    uint32_t ops[2], flags[2];
    const int32_t texArray[2] = {-1, -1};
    for (uint32_t i = 0; i < count; ++i) {
        // Layers of one colour share the texture.
        textures[i] = i && layers[i].color == layers[0].color ? textures[0] : SolidTexture(layers[i].color);
        ops[i] = layers[i].op;
        flags[i] = layers[i].flags;
    }
    const uint32_t materialFlags = DEBUG_MATERIAL_FLAGS | (index & 1 ? GR_MATERIAL_DISABLE_CULLING : 0);
    CIGrMaterial* material =
        IGrMaterialCreateLayered(count, textures, ops, flags, texArray, nullptr, materialFlags, 0);
    ASSERTMSG(material, "material");
    CIGrDebug::Entry& entry = debug->m_entries[index];
    entry.material = material;
    uint32_t sortOrder;
    IGrMaterialGetDrawInfo(material, &entry.shaderId, &entry.shaderFlags, &entry.collageId, &entry.materialFlags,
                           &sortOrder);
    // Drops the creation reference once per distinct texture. Both overdraw layers hold the same
    // one, so a plain loop would release it twice.
    for (uint32_t i = 0; i < count; ++i) {
        if (!i || textures[i] != textures[0])
            textures[i]->Release();
    }
}

}  // namespace

CIGrDebug::~CIGrDebug() {
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        ASSERTMSG(m_entries[i].material, "m_material");
        m_entries[i].material->Release();
    }
}

void CIGrDebug::OverrideDrawInfo(uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* collageId,
                                 uint32_t* materialFlags) {
    uint32_t index = (*materialFlags & GR_MATERIAL_DISABLE_CULLING) ? 1 : 0;
    if (m_mode == 5) {
        // The class flags win over translucency. A two-sided submodel with a class flag gets 1 + 2
        // * 2, entry 5.
        uint32_t kind = (*materialFlags & CLASS_FLAGS) ? 2 : ((*shaderFlags & DDI_MATFLAG_TRANSLUCENT) ? 1 : 0);
        index += 2 * kind;
    }
    // The entry is settled before the writes below, because the same pointers bring in the flags
    // that choose it.
    const Entry& entry = m_entries[index];
    ASSERTMSG(entry.material, "m_material");
    *shaderId = entry.shaderId;
    *shaderFlags = entry.shaderFlags;
    *collageId = entry.collageId;
    *materialFlags = entry.materialFlags;
}

CIGrIdObject* IGrDebugCreate(uint32_t deviceId, uint32_t mode) {
    CIGrDebug* debug = nullptr;
    if (mode >= 2 && mode <= 5) {
        debug = new CIGrDebug;
        debug->m_mode = mode;
        static const Layer OVERDRAW[2] = {{0xff202020, 3, 0}, {0xff202020, 3, GR_TEXFLAG_SEPARATE_PASS}};
        static const Layer WIREFRAME[2] = {
            {0xffe0e0ff, 0, GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE},
            {0xff303040, 0, GR_TEXFLAG_SEPARATE_PASS}};
        // Indexed like the entries, in pairs by kind; only kind 0 has a different colour for its
        // two-sided entry.
        static const uint32_t CLASS_COLORS[6] = {0xffe0e0e0, 0xff00a0ff, 0xffff0000,
                                                 0xffff0000, 0xffe000e0, 0xffe000e0};
        switch (mode) {
        case 2:
        case 3:
            debug->m_entryCount = 2;
            // Mode 2 takes the first layer alone, mode 3 both, the second in its own pass.
            for (uint32_t e = 0; e < 2; ++e)
                MakeEntry(debug, e, OVERDRAW, mode == 2 ? 1 : 2);
            debug->m_changeClear = true;
            break;
        case 4:
            debug->m_entryCount = 2;
            for (uint32_t e = 0; e < 2; ++e)
                MakeEntry(debug, e, WIREFRAME, 2);
            break;
        // Reached by mode 5 alone, given the range check above: three kinds, each culled and
        // two-sided.
        default:
            debug->m_entryCount = 6;
            for (uint32_t e = 0; e < 6; ++e) {
                const Layer shaded = {CLASS_COLORS[e], 0, GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE};
                MakeEntry(debug, e, &shaded, 1);
            }
        }
    }
    // Sent for every mode, so that leaving mode 1 also turns the overlay off.
    IGrCmdWriter(IGrDeviceAllocCommand(deviceId, GR_QUEUE_RESIDENCY, OVERLAY_COMMAND_BYTES), OVERLAY_COMMAND_BYTES,
                 DDI_CMD_PERF_OVERLAY)
        .U32(mode == 1 ? 1 : 0);
    // This is the reference handed to the caller, who has to release it.
    if (debug)
        debug->AddRef();
    return debug;
}

void IGrDebugAdjustClear(CIGrIdObject* debugObject, uint32_t* flags, uint32_t* color) {
    auto* debug = static_cast<CIGrDebug*>(debugObject);
    // Without a debug object, or in modes 4 and 5, the caller's clear stays as it was.
    if (!debug || !debug->m_changeClear)
        return;
    *flags |= CLEAR_COLOR_TARGET;
    *color = DEBUG_CLEAR_COLOR;
}
