// The pregame stage's neighbours as the program has them: its models through
// the model module, post-processing, and the lights, frustum, metrics and
// haze of the graphics core. Composites and character models are not among
// them.
#pragma once

struct UiPregameServices;

void UiPregameStageInstall(UiPregameServices* services);
