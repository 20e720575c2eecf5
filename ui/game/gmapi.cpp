#include "ui/game/gmapi.h"

#include "ui/game/gmview.h"

void GmApiSetCameraFov(float degrees) {
    if (const auto set = GmViewGetServices().camSetFov)
        set(degrees);
}

void GmApiSetCameraRotationSpeed(float speed) {
    if (const auto set = GmViewGetServices().camSetRotationSpeed)
        set(speed);
}
