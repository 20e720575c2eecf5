// The up-call table handed to back ends with every create-device record.
// Slots of operations not here yet stay empty until their code lands.
#include "engine/gr/grdevint.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grfrustumint.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmatfileint.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grperfint.h"
#include "engine/gr/grtexcubeint.h"
#include "engine/gr/grtexint.h"

namespace {

// Fills one constant table with pointers to core functions, which a back end calls through the
// pointer that IGrGetUpcalls returns. The initialiser is positional: an entry's place, not its
// name, decides which member of DdiUpcalls receives it, so the order here must follow the struct's
// declaration. The numbers beside the entries count from 0, which makes the last one 44. Inserting
// or dropping an entry shifts those after it, and the compiler objects only where the function
// types differ.
const DdiUpcalls s_upcalls = {
    GrUpCollageGetIds,             // 0
    DdiDevicePresented,            // 1
    DdiDeviceGetConstants,         // 2
    DdiDeviceGetMetric,            // 3
    DdiDeviceGetMode,              // 4
    DdiDeviceGetParentWindow,      // 5
    DdiDeviceGetTitle,             // 6
    DdiDeviceSetMetric,            // 7
    DdiDeviceSetMode,              // 8
    DdiDeviceNotifyReset,          // 9
    IGrDynamicGetVertexFvf,        // 10
    IGrDynamicGetIndexCount,       // 11
    IGrDynamicGetVertexCount,      // 12
    IGrDynamicFillBuffers,         // 13
    GrFvfComputePlaneDistances,    // 14
    GrFvfConvertVertices,          // 15
    IGrGeosetGetIndexData,         // 16
    IGrGeosetGetVertexData,        // 17
    IGrIdSetHeld,                  // 18
    GrModelGetTagById,             // 19
    GrPerfAddCounter,              // 20
    DdiPerfGraphGetDesc,           // 21
    DdiPerfGraphSetToggles,        // 22
    GrUpShaderGetStages,           // 23
    IGrMatConstRegister,           // 24
    IGrMatConstGetName,            // 25
    GrUpShaderFindChunk,           // 26
    GrUpPixelProgramGetInfo,       // 27
    GrUpVertexProgramGetInfo,      // 28
    GrUpShaderIsBinary,            // 29
    GrUpTextureDiscardBits,        // 30
    DdiTextureBlt,                 // 31
    DdiTextureBltLevels,           // 32
    DdiTextureCubeBlt,             // 33
    GrUpTextureGetInfo,            // 34
    GrUpTextureGetFormat,          // 35
    GrUpTextureGetType,            // 36
    GrUpTextureIsValid,            // 37
    DdiTransformGetView,           // 38
    DdiTransformGetSortPlanes,     // 39
    DdiModelGetSkinPalette,        // 40
    DdiModelGetTransformMatrices,  // 41
    DdiModelGetPerturbMatrices,    // 42
    DdiModelGetTexCoordMatrices,   // 43
    DdiModelGetBonePalette,
};

}  // namespace

// Hands out the address of the one table rather than a copy. The table has static storage, so the
// pointer stays valid for the life of the program, is the same on repeated calls and must not be
// freed.
const DdiUpcalls* IGrGetUpcalls() {
    return &s_upcalls;
}
