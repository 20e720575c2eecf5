// The material a textured chunk draws with, chosen by the display mode, the
// chunk's form and what the device offers, and the light constants every
// lit terrain material reads.
#pragma once

#include <cstdint>

#include "engine/gr/grmat.h"
#include "engine/map/terrain/trn.h"

// Device capability bits (metric 19) the terrain's materials look at.
constexpr uint32_t TRN_CAPS_PROGRAM_PATH = 0x200;
constexpr uint32_t TRN_CAPS_PIXEL_11 = 0x8000;
constexpr uint32_t TRN_CAPS_VERTEX_CONSTANTS = 0x400000;

// Program path states: validate at the next creation, validated.
constexpr uint32_t TRN_PATH_VALIDATE = 0x1;
constexpr uint32_t TRN_PATH_VALIDATED = 0x2;
enum TrnProgramPath : uint32_t { TRN_PATH_NEAR_SINGLE, TRN_PATH_NEAR_MULTI, TRN_PATH_NORMAL_SINGLE, TRN_PATHS };

// The device's capability bits, 0 without a device.
uint32_t TrnTexDeviceCaps();

// Near form: atlas x 3 and the light map. Normal form: the colour texture
// and the light map. One reference for the caller. A chunk that shines
// (trnshiny.h) takes the shiny material in mode 0 and the unlit one in
// mode 2; without a chunk nothing shines.
HGrMaterial TrnNearMaterial(TerrainInstance* terrain, HGrTexture atlas, HGrTexture light, uint32_t sampling,
                            const TerrainChunk* chunk = nullptr);
HGrMaterial TrnNormalMaterial(TerrainInstance* terrain, HGrTexture colour, HGrTexture light, uint32_t sampling,
                              const TerrainChunk* chunk = nullptr);
