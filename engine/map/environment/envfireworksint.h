// The show's particles and emitters.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/gr/grdyn.h"
#include "engine/gr/grlight.h"
#include "engine/map/environment/envfireworks.h"
#include "engine/sound/sndapi.h"

constexpr uint32_t FIREWORKS_LAYERS = 4;
constexpr uint32_t FIREWORKS_SPAWNERS = 3;
// Counted over all shows in the process.
constexpr uint32_t FIREWORKS_MAX_EMITTERS = 19;
// Four vertices a particle stay within 16-bit indices.
constexpr uint32_t FIREWORKS_MAX_PARTICLES = 16384;
constexpr float FIREWORKS_SKY_RADIUS = 14036.0f;
constexpr float FIREWORKS_RISE_TIME = 1.0f;

// Built by position in envfireworks.cpp, so reordering the fields changes what each value means.
struct FireworksParticle {
    Coord3f position;
    Coord3f velocity;
    Coord3f acceleration;
    // In seconds; the particle is removed once this exceeds lifetime.
    float age;
    float lifetime;
    // Full edge lengths of the quad, blended linearly over the lifetime.
    float sizeStart, sizeEnd;
    uint32_t color;
    uint32_t carriesLight;
    // Shares of the lifetime, not seconds: 0.1 of a 2 second life is 0.2 seconds.
    float fadeIn;
    float hold;
};

class FireworksEmitter {
public:
    virtual ~FireworksEmitter();
    // false when the emitter is done.
    virtual bool Update(EnvFireworks* show, float seconds) = 0;

protected:
    FireworksEmitter();
};

struct EnvFireworks {
    HGrDynaset dynasets[FIREWORKS_LAYERS] = {};
    std::vector<std::unique_ptr<FireworksEmitter>> emitters;
    HGrLight light = nullptr;
    // Nonzero while some particle has carriesLight set; the two must change together.
    uint32_t lightOn = 0;
    HGrModel model = nullptr;
    float spawnTimer[FIREWORKS_SPAWNERS] = {0, 0, 0};
    std::vector<FireworksParticle> particles[FIREWORKS_LAYERS];
    HSound sound = nullptr;
    uint32_t type = 0;
    std::u16string textures[FIREWORKS_LAYERS];
    // Set at the first update even when no device exists, so the handles may still be null.
    uint32_t graphicsMade = 0;
};

// The star colours of a show type.
const uint32_t* EnvFireworksColors(uint32_t type);
