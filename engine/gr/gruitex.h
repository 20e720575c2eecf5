// The user interface's picture of a model file, and its mask.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"

// Either output may be null; what cannot be had stays null. An archive file
// id takes the picture from stream 1 (unpacked from the model first when it
// is missing) and the mask from stream 12; any other file is read as a model
// file whose image chunk holds the picture (no mask). A picture that does not
// decode is the model's missing-texture texture.
void UiTextureLoad(const char16_t* name, HGrTexture* texture, uint32_t textureFlags, HGrTexture* mask,
                   uint32_t maskFlags);
