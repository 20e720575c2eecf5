/*
 * Hands out one static device that leaves CSndNullDevice's behaviour unchanged.
 */
#include "engine/sound/snddevice.h"

namespace {

class CNullDevice final : public CSndNullDevice {};

CNullDevice s_device;

}  // namespace

ISndDevice* NullDevice() {
    return &s_device;
}
