// What the fake's volume record tells its play record.
#pragma once

#include "engine/sound/sndapi.h"

// A VOLUME line for a sound of the play record (see SndFakeSetPlayHandles).
void SndFakeNoteVolume(HSound sound, float volume);
