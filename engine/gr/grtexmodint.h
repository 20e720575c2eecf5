// Queued texture modifications: records on the chains of the textures they
// involve, applied in order when both textures are ready.
#pragma once

#include <cstdint>

class CIGrTexture2dData;

// Applies what can be applied of the data's chain (force: all of it,
// completing loads the chain waits for).
void IGrTextureProcessModifications(CIGrTexture2dData* data, bool force);
// Queues a copy of source into target (a clone made before source was ready).
void IGrTextureQueueCopy(CIGrTexture2dData* target, CIGrTexture2dData* source);
// Deletes the records that target the data (its last reference is going).
void IGrTextureDropModifications(CIGrTexture2dData* data);
