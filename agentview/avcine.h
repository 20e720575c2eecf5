// The agent view through a cut-scene: the views suspended, the selection put
// aside and the shadows at their simplest, all given back at the end.
#pragma once

void AvCinematicBegin();
void AvCinematicEnd();
bool AvIsCinematic();
