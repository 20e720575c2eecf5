// What the interface's start and stop, and screenshots, ask of the map, the
// agent views and the models: the program installs the real modules, tests
// recording stand-ins; without a table those steps are skipped.
#pragma once

#include <cstdint>

struct UiStartServices {
    // The map's preferences by id (1 reflections, 2 terrain texture
    // quality, 3 the no-level-of-detail flag), then applied to the terrain.
    void (*mapPrefSet)(uint32_t pref, uint32_t value);
    void (*mapApplyPrefs)();
    // The agent views' shadow quality (0 to 4).
    void (*agentShadowSet)(uint32_t quality);
    // Impostors: their sheets are render targets of the device.
    void (*impostorsInitialize)(bool renderTargets);
    void (*impostorsShutdown)();
    // What a screenshot raises for its one frame and puts back: the map's
    // preferences and the shadow quality as they stand, the models' full
    // detail (nested, on and off), and the agent views held out of the
    // picture with the cursor (nested, suspend and resume).
    uint32_t (*mapPrefGet)(uint32_t pref);
    uint32_t (*agentShadowGet)();
    void (*modelForceFullDetail)(bool on);
    void (*agentViewsSuspend)(bool suspend);
};
void UiSetStartServices(const UiStartServices* services);
const UiStartServices& UiGetStartServices();

constexpr uint32_t UI_MAP_PREF_REFLECTIONS = 1;
constexpr uint32_t UI_MAP_PREF_TEX_QUALITY = 2;
constexpr uint32_t UI_MAP_PREF_NO_LOD = 3;
// Device capability (metric 19) that impostor sheets need.
constexpr uint32_t UI_CAP_RENDER_TARGETS = 0x100000;
