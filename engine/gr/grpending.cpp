#include "engine/gr/grpendingint.h"





void GrTextureCubeEndFrame() {}
