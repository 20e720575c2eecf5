// The up-call table handed to back ends with every create-device record.
// Slots of operations not here yet stay empty until their code lands.
#include "engine/gr/grdevint.h"
#include "engine/gr/grfrustumint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grperfint.h"

namespace {

const DdiUpcalls s_upcalls = {
    nullptr,                       // 0 GrUpCollageGetIds
    DdiDevicePresented,            // 1
    DdiDeviceGetConstants,         // 2
    DdiDeviceGetMetric,            // 3
    DdiDeviceGetMode,              // 4
    DdiDeviceGetParentWindow,      // 5
    DdiDeviceGetTitle,             // 6
    DdiDeviceSetMetric,            // 7
    DdiDeviceSetMode,              // 8
    DdiDeviceNotifyReset,          // 9
    nullptr,                       // 10 IGrDynamicGetVertexFvf
    nullptr,                       // 11 IGrDynamicGetIndexCount
    nullptr,                       // 12 IGrDynamicGetVertexCount
    nullptr,                       // 13 IGrDynamicFillBuffers
    nullptr,                       // 14 GrFvfComputePlaneDistances
    nullptr,                       // 15 GrFvfConvertVertices
    nullptr,                       // 16 IGrGeosetGetIndexData
    nullptr,                       // 17 IGrGeosetGetVertexData
    IGrIdSetHeld,                  // 18
    GrModelGetTagById,             // 19
    GrPerfAddCounter,              // 20
    DdiPerfGraphGetDesc,           // 21
    DdiPerfGraphSetToggles,        // 22
    nullptr,                       // 23 GrUpShaderGetStages
    IGrMatConstRegister,           // 24
    IGrMatConstGetName,            // 25
    nullptr,                       // 26 GrUpShaderFindChunk
    nullptr,                       // 27 GrUpPixelProgramGetInfo
    nullptr,                       // 28 GrUpVertexProgramGetInfo
    nullptr,                       // 29 GrUpShaderIsBinary
    nullptr,                       // 30 GrUpTextureDiscardBits
    nullptr,                       // 31 DdiTextureBlt
    nullptr,                       // 32 DdiTextureBltLevels
    nullptr,                       // 33 DdiTextureCubeBlt
    nullptr,                       // 34 GrUpTextureGetInfo
    nullptr,                       // 35 GrUpTextureGetFormat
    nullptr,                       // 36 GrUpTextureGetType
    nullptr,                       // 37 GrUpTextureIsValid
    DdiTransformGetView,           // 38
    DdiTransformGetSortPlanes,     // 39
    DdiModelGetSkinPalette,        // 40
    DdiModelGetTransformMatrices,  // 41
    DdiModelGetPerturbMatrices,    // 42
    DdiModelGetTexCoordMatrices,   // 43
    DdiModelGetBonePalette,
};

}  // namespace

const DdiUpcalls* IGrGetUpcalls() {
    return &s_upcalls;
}
