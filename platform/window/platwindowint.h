// What the window stand-in's files share of its windows.
#pragma once

#include <SDL.h>

struct PlatWindow;

SDL_Window* PlatWindowSdl(PlatWindow* window);
PlatWindow* PlatWindowFromSdlId(Uint32 id);
