// Steps that the device runs on behalf of graphics objects that are not here
// yet (models, lights, textures, materials, fonts, debug materials). Each is
// empty until the code of those objects lands and takes the step over.
#pragma once

#include <cstdint>

class CIGrIdObject;

// Models rendered for the device since its last flush are let go.
void IGrModelsReleaseRendered(uint32_t deviceId);
// The lights give back the slots they took for the sub-frame.
void IGrLightEndSubFrame(uint32_t deviceId);
// Textures post their changed regions before a flush.
void GrTextureFlushDirtyRects();
// The debug-material object of a debug mode (none for modes 0 and 1), and
// its say on how a frame is cleared (grdebugint.h).
CIGrIdObject* IGrDebugCreate(uint32_t deviceId, uint32_t mode);
void IGrDebugAdjustClear(CIGrIdObject* debugObject, uint32_t* flags, uint32_t* color);

// End-of-frame steps, in the order the device runs them around the
// performance frame record.
void GrFontEndFrame();
void IGrLightEndFrame();
void GrTextureResetModifyBudget();
void IGrMaterialFilesPoll();
void GrTextureEndFrame();
// The second half of the texture pass: queued modifications.
void IGrTextureModificationsEndFrame();
void GrTextureCubeEndFrame();
