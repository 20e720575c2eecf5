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
// The loaded map's rectangle {x0, y0, x1, y1}: until maps are read, every
// map is the stand-in's square (MAP_FAKE_RECT), or what the test set.
void MapGetRect(float rect[4]);
constexpr float MAP_FAKE_RECT[4] = {-8192.0f, -8192.0f, 8192.0f, 8192.0f};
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
    float rect[4] = {MAP_FAKE_RECT[0], MAP_FAKE_RECT[1], MAP_FAKE_RECT[2], MAP_FAKE_RECT[3]};
};
MapEnvFakeRecord& MapEnvFakeGet();
void MapEnvFakeReset();
