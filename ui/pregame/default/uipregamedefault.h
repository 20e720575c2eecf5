// The pregame's neighbours that the program has today: sound, download,
// the archive, the portal's login and logout, the interface state, and the
// stage's models, lights, haze and post-processing. Composites and character
// models stay empty until they land: the stage shows no characters.
#pragma once

void UiPregameServicesInstallDefault();
