// Camera controllers: each kind sets the camera's goals frame by frame and
// ends with the shared solve. Created and deleted only by the camera.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/game/gmcamsolve.h"

class GmCamController {
public:
    virtual ~GmCamController() = default;
    // Non-zero when a view was produced.
    virtual int Update(GmCamParams* params, float dt, uint32_t subject) = 0;
    virtual void OnBuffAdded(uint32_t) {}
    // Undoes the kind's parameter changes just before deletion.
    virtual void Detach(GmCamParams*) {}
    virtual void Rotate(GmCamParams* params, uint32_t flags, float dx, float dy);
    virtual void Zoom(GmCamParams* params, float notches);
    virtual void OnBuffRemoved(uint32_t) {}
};

// The controller of a kind after its parameter setup.
std::unique_ptr<GmCamController> GmCamCreateController(uint32_t kind, GmCamParams* params, uint32_t subject,
                                                       uint32_t lookAt, uint32_t marker);
// Whether a kind takes the buff table at creation.
bool GmCamControllerTakesBuffs(uint32_t kind);
