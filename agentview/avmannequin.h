// Mannequins: stand-alone player models for the character creation and
// selection screens, built from an appearance and equipment, drawn with the
// views but with no agent of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "composite/compositeobj.h"
#include "engine/gr/grmodel.h"

constexpr uint32_t AV_MANNEQUINS = 64;
// Mannequins this far from the eye or farther are not drawn.
constexpr float AV_MANNEQUIN_RANGE = 5000.0f;
// Files of the items are asked of the download layer with this flag.
constexpr uint32_t AV_MANNEQUIN_DOWNLOAD_FLAGS = 0x10;

// The index may be the place of a character in the server's list: one of
// AV_MANNEQUINS or more is logged and refused, as are a position or a
// direction that is not finite and a direction of no length.
void AvMannequinCreate(uint32_t index, uint32_t appearance, uint32_t count, const uint32_t* compositeIds,
                       const uint16_t* dyes, const uint8_t* tints);
void AvMannequinRelease(uint32_t index);
// Takes effect at the next AvMannequinCreate of the index.
void AvMannequinSetPlacement(uint32_t index, const float position[3], const float direction[2]);
// From the manager's draw: the mannequins nearer the eye than
// AV_MANNEQUIN_RANGE, into the list, each model with a reference of its own.
void AvMannequinRender(const Coord3f& eye, std::vector<HGrModel>* drawList);
void AvMannequinShutdown();

// The download layer links the views, not the other way round: it gives
// its queue of files (none: nothing is asked).
using AvMannequinFileQueue = void (*)(uint32_t count, const uint32_t* fileIds, uint32_t flags);
void AvMannequinSetFileQueue(AvMannequinFileQueue queue);

// A mannequin's composite and model (null when it has none).
HCompositePlayer AvMannequinGetComposite(uint32_t index);
HModel AvMannequinGetModel(uint32_t index);
