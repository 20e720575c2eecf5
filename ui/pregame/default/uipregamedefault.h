// The pregame's neighbours that the program has today: sound, download,
// the archive, the portal's login and logout, the interface state. Models, composites, character
// models and the screens stay empty until they land: the stage draws nothing.
#pragma once

void UiPregameServicesInstallDefault();
