// The pregame's character models as the program has them: the scene model
// of the character screens over the real composites and models, and the
// pregame's character-model calls forwarded to it.
#pragma once

struct UiPregameServices;

// Installs the scene model's services and the pregame's forwarders.
void UiPregameCharModelInstall(UiPregameServices* services);
// Takes the scene model's services away again (no models are made after).
void UiPregameCharModelUninstall();
