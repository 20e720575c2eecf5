// Weak stand-ins of the environment until its code joins the module: a
// built-in global environment with no locals, white light from above, no
// water. The environment's own definitions replace these.
#include "engine/map/mapenvcallsint.h"
#include "engine/map/mapenvstandin.h"

// A weak definition gives way at link time to an ordinary one of the same name, so both can be
// present without a duplicate symbol error.
#define ENV_STANDIN __attribute__((weak))

namespace {

constexpr uint8_t HAZE[3] = {0x80, 0x80, 0x80};
// One record serves all environments, since the recording calls below ignore which one they are
// given.
EnvStandInRecord s_record;

}  // namespace

EnvStandInRecord& EnvStandInGet() {
    return s_record;
}

void EnvStandInReset() {
    // Assigns over the same object, so a reference taken earlier from EnvStandInGet stays valid
    // and sees the cleared values.
    s_record = EnvStandInRecord();
}

// The stand-in's environment is an opaque token: the real one defines the
// type.
ENV_STANDIN Environment* EnvCreate(const MapParams&) {
    // Raw storage with nothing constructed in it; it only gives each environment a distinct
    // non-null address, so nothing may read through it.
    return static_cast<Environment*>(::operator new(sizeof(uint32_t)));
}
ENV_STANDIN Environment* EnvImport(const MapParams& params, uint32_t, const void*, const char16_t*, Terrain*,
                                   Water*) {
    // The chunk's bytes are not looked at, so an import cannot fail on bad data here.
    return EnvCreate(params);
}
// Matches the plain operator new in EnvCreate; no destructor runs, and null does nothing.
ENV_STANDIN void EnvDestroy(Environment* env) {
    ::operator delete(env);
}
ENV_STANDIN void EnvUpdate(Environment*, Water*, float, const Coord3f&, const Coord3f&) {}
ENV_STANDIN void EnvRender(Environment*, const Coord3f&, std::vector<HGrModel>*) {}
ENV_STANDIN void EnvSelectLightZone(Environment*, uint32_t) {}
ENV_STANDIN void EnvGetLight(const Environment*, EnvLight* light) {
    *light = {{0x40, 0x40, 0x40, 0xff}, 1.0f, {0xff, 0xff, 0xff, 0xff}, 1.0f, 0.0f};
}
ENV_STANDIN void EnvGetGlobalLight(const Environment* env, EnvLight* light) {
    EnvGetLight(env, light);
}
ENV_STANDIN Coord3f EnvGetLightDirection(const Environment*) {
    return {0.0f, 0.0f, 1.0f};
}
ENV_STANDIN const uint8_t* EnvGetHazeColor(const Environment*) {
    // The array has static storage, so the pointer stays good after the environment is destroyed.
    return HAZE;
}
ENV_STANDIN float EnvGetViewDistance(const Environment*) {
    return 10000.0f;
}
ENV_STANDIN float EnvGetWaterLevel(const Environment*) {
    return 0.0f;
}
ENV_STANDIN uint32_t EnvGetWaterFlags(const Environment*) {
    return 0;
}
ENV_STANDIN uint32_t EnvGetWaterKind(const Environment*) {
    return 0;
}
ENV_STANDIN uint32_t EnvGetWaterReflects(const Environment*) {
    return 0;
}
ENV_STANDIN float EnvGetWindStrength(const Environment*) {
    return 0.0f;
}
ENV_STANDIN void EnvSetHazeScale(float) {}
ENV_STANDIN void EnvFade(Environment*, uint32_t tagA, uint32_t tagB, float seconds) {
    // The counter adds up while the tags and seconds are overwritten: after two fades it reads 2
    // beside the second fade's values.
    ++s_record.fades;
    s_record.fadeA = tagA;
    s_record.fadeB = tagB;
    s_record.fadeSeconds = seconds;
}
ENV_STANDIN void EnvFireworksStart(Environment*, const char16_t* textureA, const char16_t* textureB,
                                   const char16_t* textureC, const char16_t* textureD, const char16_t* skyTexture,
                                   const char16_t* soundName, uint32_t type) {
    ++s_record.fireworks;
    s_record.fireworkType = type;
    // Without this a second start would leave twelve names instead of the latest six.
    s_record.fireworkNames.clear();
    // A null name still takes its place as an empty string, so the sky texture stays at index 4
    // and the sound at 5.
    for (const char16_t* name : {textureA, textureB, textureC, textureD, skyTexture, soundName})
        s_record.fireworkNames.emplace_back(name ? name : u"");
}
ENV_STANDIN void EnvFireworksStop(Environment*) {
    ++s_record.fireworkStops;
}
