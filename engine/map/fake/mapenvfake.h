// A recording stand-in of the map's state and environment calls that the
// mission client makes, until the map module lands: whether a map is loaded
// and its path data in step with the server's (both as the test sets them),
// and the fades and fireworks asked for. Callers use the real module's names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t MAP_FIREWORK_FILES = 6;

bool MapIsCreated();
bool MapIsPathDataValid();
void MapEnvFade(uint32_t a, uint32_t b, float seconds);
// Six archive file names and the kind.
void MapEnvFireworks(const char16_t* const names[MAP_FIREWORK_FILES], uint32_t kind);
void MapEnvFireworksStop();

struct MapEnvFakeRecord {
    bool created = false;
    bool pathDataValid = true;
    uint32_t fades = 0;
    uint32_t fadeA = 0;
    uint32_t fadeB = 0;
    float fadeSeconds = 0;
    uint32_t fireworks = 0;
    uint32_t fireworkKind = 0;
    std::vector<std::u16string> fireworkNames;
    uint32_t fireworkStops = 0;
};
MapEnvFakeRecord& MapEnvFakeGet();
void MapEnvFakeReset();
