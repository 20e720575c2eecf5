// The DirectSound-shaped device.
#pragma once

#include "engine/sound/snddevice.h"

ISndDevice* DsDevice();
