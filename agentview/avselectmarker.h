// The ground rings under hovered and selected agents: three kinds of art
// over two textures loaded with the agent views.
#pragma once

#include <cstdint>

#include "engine/map/mapoverlay.h"

constexpr uint32_t SELECT_ART = 3;
constexpr uint32_t SELECT_TEXTURE_FILE = 9089;
constexpr uint32_t SELECT_TEXTURE_DASHED_FILE = 9091;

void SelectMarkerStartup();
void SelectMarkerShutdown();
// A ring of the size (the view's pick radius); art below SELECT_ART.
HMapOverlay SelectMakeMarker(float size, uint32_t art);
