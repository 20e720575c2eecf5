// Shiny surfaces: ground below the shiny height reflects the environment
// cube of its place in a second pass, fading out over a band around that
// height. The reflection either runs through a bump map (texture quality 3
// and up) or about the ground's own normal.
#pragma once

#include <cstdint>

#include "engine/gr/grmat.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexcube.h"
#include "engine/map/terrain/trn.h"

// Device capability bits the shine needs: pixel and vertex programs 1.1.
constexpr uint32_t TRN_CAPS_VERTEX_11 = 0x800000;
constexpr uint32_t TRN_CAPS_SHINY = 0x8000 | TRN_CAPS_VERTEX_11;

// The shine's constant values as the programs read them.
constexpr float TRN_SHINY_STEP[4] = {-0.472f, 17.857141f, -2.0f, 3.0f};

// Where the environment cube of a world point comes from (the map's; no
// reference is taken). Process-wide; null, or a null answer, leaves the
// ground unshiny.
using TrnCubeSource = HGrTextureCube (*)(const Coord3f& point);
void TrnSetCubeTextureSource(TrnCubeSource source);

// How a shiny chunk is drawn.
enum TrnShinyPath : uint32_t {
    TRN_SHINY_NONE,            // the device cannot: the base material
    TRN_SHINY_BUMP_PROGRAM,    // blend pass, then P3 with V1 through the bump map
    TRN_SHINY_BUMP_FILE,       // the embedded bump material file
    TRN_SHINY_SIMPLE_PROGRAM,  // blend pass, then P4 with V2
    TRN_SHINY_SIMPLE_FILE,     // the embedded simple material file
};
// The path a texture quality and device capabilities ask for first; a bump
// path that fails falls to the simple one.
TrnShinyPath TrnShinyPathFor(uint32_t quality, uint32_t caps);

// Whether a chunk shines: shine enabled and some of it below the height.
bool TrnChunkShines(const TerrainInstance* terrain, const TerrainChunk* chunk);

// The shiny material of a chunk over its base textures (atlas x 3 and the
// light map, or the colour texture and the light map), one reference for
// the caller; null when the device or the map cannot give it.
HGrMaterial TrnShinyMaterial(TerrainInstance* terrain, const TerrainChunk* chunk, bool nearForm,
                             const HGrTexture* base, uint32_t sampling);

// The shine's device constants from the terrain's values.
void TrnShinySetConstants(const TerrainTextureMgr& tex);
// Closes the shiny texture (the loaded one or its solid stand-in).
void TrnShinyClose(TerrainTextureMgr* tex);
