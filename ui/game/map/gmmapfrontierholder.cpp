// The map view's frontier: its types, the parameters the world map draws
// with, and the control points from the locations' holders.
#include <cmath>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grtex.h"
#include "ui/game/map/gmmapfrontier.h"
#include "ui/game/map/gmmapquery.h"

namespace {

constexpr float TEXTURE_SCALE = 0.5f;
// The reach of a location is 1000 units, which is also the margin around the traced grid.
constexpr float FALLOFF_INPUT = 20.0f, FALLOFF_START = 500.0f, FALLOFF_END = 1000.0f;
constexpr float CELL = 25.0f;
// Strength is the opposing influence on the line. With the falloff above, a lone opposing point
// passes 0.17 at about 98 units and 0.18 at about 91, so the band shows only where the line runs
// close to opposing locations, and it fades in over a few units.
constexpr float ALPHA_START = 0.17f, ALPHA_END = 0.18f;

constexpr uint32_t VERTEX_FORMAT = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
// The vertices are handed over as raw memory, so the struct must match the format: 12 bytes of
// position, 4 of colour and 8 of texture coordinates.
static_assert(sizeof(GmMapFrontierVertex) == 24);

// The band's texture blended over the map by the vertices' alpha, and a
// second stage that clamps it across the band; the plain one-layer material
// where the device cannot draw that.
HGrMaterial MakeMaterial(uint32_t type, HGrDevice device) {
    char16_t name[3];
    FileIdToName(GM_MAP_FRONTIER_TEXTURE[type], name);
    HGrTexture texture = GrTextureCreateFromFile(name, 0);
    if (!texture)
        return nullptr;
    const uint32_t diffuse = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE | GR_TEXFLAG_ARG_ALPHA_DIFFUSE;
    // Both stages read the same texture; the one-layer fallback uses just the first entry of each
    // array.
    const HGrTexture textures[2] = {texture, texture};
    const uint32_t ops[2] = {GR_TEXOP_BLEND, GR_TEXOP_MODULATE};
    const uint32_t flags[2] = {diffuse, GR_TEXFLAG_CLAMP_V};
    HGrMaterial material = nullptr;
    // Without a device nothing can be checked, so the two-stage material is not even made.
    if (device) {
        material = GrMaterialCreate(2, textures, ops, flags, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING,
                                    GR_SORT_DEFAULT);
        if (material && !GrDeviceValidateMaterial(device, material)) {
            HandleClose(material);
            material = nullptr;
        }
    }
    if (!material)
        material = GrMaterialCreate(1, textures, ops, flags, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING,
                                    GR_SORT_DEFAULT);
    // Reached with or without a material, so the local texture reference is released either way.
    HandleClose(texture);
    return material;
}

HGrModel MakeModel(const GmMapFrontierGeometry& geometry, HGrMaterial material) {
    // No band or no material means no model; the callers take null as nothing to draw.
    if (geometry.indices.empty() || !material)
        return nullptr;
    HGrGeoset geoset = GrGeosetCreate((uint32_t)geometry.vertices.size(), VERTEX_FORMAT, geometry.vertices.data(),
                                      (uint32_t)geometry.indices.size(), geometry.indices.data(), 0);
    if (!geoset)
        return nullptr;
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

}  // namespace

void GmMapFrontierCreate(GmMapFrontierHolder* holder, uint32_t world, HGrDevice device) {
    ASSERT(holder);
    ASSERT(!holder->frontier);
    holder->world = world;
    holder->frontier = new CGmMapFrontier();
    CGmMapFrontier* f = holder->frontier;
    // In other worlds the frontier object still exists and takes points, but it has no types, so
    // there is nothing to rebuild.
    if (world == GM_MAP_FACTION_WORLD) {
        for (uint32_t type = 0; type < GM_MAP_FRONTIER_TYPES; ++type) {
            f->AddType(type, TEXTURE_SCALE);
            holder->materials[type] = MakeMaterial(type, device);
        }
    }
    f->SetFalloff(FALLOFF_INPUT, FALLOFF_START, FALLOFF_END, 0.0f);
    f->SetCellSize(CELL);
    f->SetAlphaBand(ALPHA_START, ALPHA_END);
    // Comes last, though the order costs nothing: the setters only mark types dirty, and the first
    // trace waits for GmMapFrontierBuildModels.
    GmMapFrontierUpdatePoints(holder);
}

void GmMapFrontierDestroy(GmMapFrontierHolder* holder) {
    ASSERT(holder);
    for (uint32_t type = 0; type < GM_MAP_FRONTIER_TYPES; ++type) {
        HandleCloseSafe(holder->models[type]);
        HandleCloseSafe(holder->materials[type]);
        // Clearing the handles and the frontier pointer lets the holder go through
        // GmMapFrontierCreate again, which asserts that no frontier is set.
        holder->models[type] = nullptr;
        holder->materials[type] = nullptr;
    }
    delete holder->frontier;
    holder->frontier = nullptr;
}

void GmMapFrontierUpdatePoints(GmMapFrontierHolder* holder) {
    ASSERT(holder && holder->frontier);
    if (holder->world >= GM_MAP_WORLDS_DRAWN)
        return;
    uint32_t count = 0;
    const uint32_t* missions = ConstMissionGetWorldMissions(holder->world, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t mission = missions[i];
        if (mission >= MISSIONS)
            continue;
        const uint32_t* row = ConstMissionGetClientData(mission);
        const uint32_t x = row[MISSION_WORD_MAP_X], y = row[MISSION_WORD_MAP_Y];
        // A zero coordinate means the location has no place on the map; it is left out altogether.
        if (!x || !y)
            continue;
        const uint32_t faction = GmMapGetMissionFaction(mission);
        // A location held by neither faction loses its point. Points that did not change leave the
        // types clean, so calling this often causes no needless trace.
        if (faction >= GM_MAP_FRONTIER_TYPES)
            holder->frontier->RemoveControlPoint(mission);
        else
            holder->frontier->SetControlPoint(mission, faction, (float)x, -(float)y);
    }
}

void GmMapFrontierBuildModels(GmMapFrontierHolder* holder, std::vector<HGrModel>* frontierModels) {
    ASSERTMSG(frontierModels, "frontierModels");
    ASSERTMSG(frontierModels->empty(), "!frontierModels->Count()");
    ASSERT(holder && holder->frontier);
    if (holder->world != GM_MAP_FACTION_WORLD)
        return;
    for (uint32_t type = 0; type < GM_MAP_FRONTIER_TYPES; ++type) {
        GmMapFrontierGeometry geometry;
        if (holder->frontier->Rebuild(type, &geometry)) {
            // Rebuild has already cleared the dirty flag, so the old model must go now, even if
            // the new geometry is empty and MakeModel returns null.
            HandleCloseSafe(holder->models[type]);
            holder->models[type] = MakeModel(geometry, holder->materials[type]);
        }
        // The caller owns the duplicates and must close them, while the holder keeps its own. A
        // type without a band is skipped, so an array position does not tell the type.
        if (holder->models[type])
            frontierModels->push_back(static_cast<HGrModel>(HandleDuplicate(holder->models[type])));
    }
}
