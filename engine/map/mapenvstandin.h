// What the environment's stand-in was asked, until the environment's code
// joins the module: fades and fireworks as the map forwards them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EnvStandInRecord {
    uint32_t fades = 0;
    uint32_t fadeA = 0;
    uint32_t fadeB = 0;
    float fadeSeconds = 0;
    uint32_t fireworks = 0;
    uint32_t fireworkType = 0;
    // Textures A to D, the sky texture and the sound.
    std::vector<std::u16string> fireworkNames;
    uint32_t fireworkStops = 0;
};
EnvStandInRecord& EnvStandInGet();
void EnvStandInReset();
