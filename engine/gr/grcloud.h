// Particle clouds: emitters on points, lines, discs, rectangles, spheres or
// a model's vertices release particles that move under force, acceleration
// and drag, meet obstacle planes, follow colour and size ramps and die at
// the end of their lifetimes.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"

DECLARE_HANDLE(HGrCloud);

enum : uint32_t {
    GR_CLOUD_QUAD_GEOMETRY = 1,
    GR_CLOUD_FLAT = 2,
};

enum : uint32_t {
    GR_CLOUD_EMITTER_DISC = 0,
    GR_CLOUD_EMITTER_LINE = 1,
    GR_CLOUD_EMITTER_MODEL = 2,
    GR_CLOUD_EMITTER_RECT = 3,
    GR_CLOUD_EMITTER_SPHERE = 4,
};

enum : uint32_t {
    GR_CLOUD_OBSTACLE_BOUNCE = 0,
    GR_CLOUD_OBSTACLE_DAMP = 1,
    GR_CLOUD_OBSTACLE_STOP = 2,
    GR_CLOUD_OBSTACLE_KILL = 3,
};

// Ranges are {min, max}. Model-file values are checked: a lifetime that is
// not finite with min > 0 refuses the cloud (null, logged).
HGrCloud GrCloudCreate(uint32_t transformIndex, float particleSize, const Coord3f* force,
                       const Coord3f* acceleration, float drag, const float lifetime[2], float rebirthProbability,
                       HGrCloud rebirthCloud, uint32_t flags);
// The emitter's index, or (uint32_t)-1 for a bad shape, period or range
// (logged).
uint32_t GrCloudAddEmitter(HGrCloud cloud, uint32_t shape, float period, const float offset[2],
                           const Coord3f* direction, const float inherit[2], const float speed[2],
                           const float scatter[2], const float particleMass[2]);
// The top of the world transform stack places the emitter.
void GrCloudSetEmitterTransform(HGrCloud cloud, uint32_t emitter);
void GrCloudSetEmitterModel(HGrCloud cloud, uint32_t emitter, HGrModel model, uint32_t submodelCount,
                            const uint32_t* submodels);
void GrCloudSetColorRamp(HGrCloud cloud, uint32_t keyCount, const float* times, const uint32_t* colors);
void GrCloudSetScaleRamp(HGrCloud cloud, uint32_t keyCount, const float* times, const float* scales);
void GrCloudSetTextureAnimation(HGrCloud cloud, uint32_t columns, uint32_t rows, uint32_t firstCell,
                                uint32_t cellCount, float rate);
// planes: four floats an obstacle (normal, distance).
void GrCloudSetObstacles(HGrCloud cloud, uint32_t count, const float* planes, const uint32_t* types,
                         const float* factors);
// True while particles live. Emitter i releases particles only while
// switches[i] is not 0.
bool GrCloudUpdate(HGrCloud cloud, float seconds, const Coord3f* wind, uint32_t emitterCount,
                   const uint32_t* emitterSwitches);
// Removes the emitters; answers how long the particles left still live.
float GrCloudStop(HGrCloud cloud);
