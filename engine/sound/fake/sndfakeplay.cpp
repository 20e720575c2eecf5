// The recording stand-in of the calls that start, steer and stop sounds.
#include <algorithm>
#include <utility>

#include "base/rtl/handle.h"
#include "engine/sound/fake/sndfake.h"
#include "engine/sound/fake/sndfakeint.h"
#include "engine/sound/sndapi.h"

namespace {

constexpr uint32_t FAKE_SOUND_KEY = HandleKey("asnd");

std::vector<SndFakePlay> s_plays;
std::vector<uint32_t> s_ended;
// The last number handed out. Resets leave it alone, so a sound started after a reset does not
// share a number with a handle kept from before.
uint32_t s_started;
uint32_t s_open;
bool s_playHandles;
std::vector<std::u16string> s_failPaths;
std::vector<std::pair<uint32_t, float>> s_levels;

class FakeSound : public HandleObject {
public:
    explicit FakeSound(uint32_t number) : m_number(number) { ++s_open; }
    // The close is recorded by the object's own destruction, not by SndStop. A sound that outlives
    // SndFakePlaysReset therefore writes its CLOSED line into the emptied record.
    ~FakeSound() override {
        --s_open;
        SndFakePlay p{};
        p.kind = SndFakePlay::CLOSED;
        p.sound = m_number;
        s_plays.push_back(p);
    }
    uint32_t m_number;
};

// Gives 0 when the lookup finds no object. Numbers start at 1, so 0 can stand for "no sound". The
// cast relies on FAKE_SOUND_KEY being used for FakeSound objects alone.
uint32_t Number(HSound sound) {
    auto* object = static_cast<FakeSound*>(HandleLookup(sound, FAKE_SOUND_KEY));
    return object ? object->m_number : 0;
}

}  // namespace

HSound SndPlay(const char16_t* path, uint32_t flags) {
    SndFakePlay p{};
    p.kind = SndFakePlay::PLAY;
    p.path = path ? path : u"";
    p.flags = flags;
    const bool failed = std::find(s_failPaths.begin(), s_failPaths.end(), p.path) != s_failPaths.end();
    // A start that gets no handle is still recorded, with sound 0, and uses up no number. The
    // failing path must match the text exactly.
    if (!s_playHandles || (flags & SND_FLAG_NO_HANDLE) || failed) {
        s_plays.push_back(p);
        return nullptr;
    }
    p.sound = ++s_started;
    s_plays.push_back(p);
    return (HSound)HandleCreate(new FakeSound(p.sound), "HSound", FAKE_SOUND_KEY, nullptr, nullptr);
}

void SndFakeNoteVolume(HSound sound, float volume) {
    const uint32_t number = Number(sound);
    // The switch covers the handles of SndPlay3d too: while it is off, their volume changes leave
    // no line here either.
    if (!s_playHandles || !number)
        return;
    SndFakePlay p{};
    p.kind = SndFakePlay::VOLUME;
    p.sound = number;
    p.volume = volume;
    s_plays.push_back(p);
}

void SndFakeSetPlayHandles(bool on) {
    s_playHandles = on;
}

void SndFakeFailPath(const std::u16string& path) {
    s_failPaths.push_back(path);
}

HSound SndPlay3d(const char16_t* path, uint32_t flags, const float position[3], float rangeFactor) {
    SndFakePlay p{};
    p.kind = SndFakePlay::PLAY_3D;
    p.sound = ++s_started;
    p.path = path ? path : u"";
    p.flags = flags;
    std::copy(position, position + 3, p.position);
    p.rangeFactor = rangeFactor;
    s_plays.push_back(p);
    return (HSound)HandleCreate(new FakeSound(p.sound), "HSound", FAKE_SOUND_KEY, nullptr, nullptr);
}

void SndScriptSetVar(HSound sound, uint32_t key, int32_t value) {
    SndFakePlay p{};
    p.kind = SndFakePlay::SCRIPT_VAR;
    p.sound = Number(sound);
    p.key = key;
    p.value = value;
    s_plays.push_back(p);
}

bool SndSetPosition(HSound sound, const float position[3]) {
    SndFakePlay p{};
    p.kind = SndFakePlay::SET_POSITION;
    p.sound = Number(sound);
    std::copy(position, position + 3, p.position);
    s_plays.push_back(p);
    return std::find(s_ended.begin(), s_ended.end(), p.sound) == s_ended.end();
}

bool SndIsActive(HSound sound) {
    const uint32_t number = Number(sound);
    return number && std::find(s_ended.begin(), s_ended.end(), number) == s_ended.end();
}

// Only writes the line, with the fade time in value. The sound still counts as active until
// SndFakeEndSound names it, and as open until its handle is closed.
void SndStop(HSound sound, uint32_t fadeMs) {
    SndFakePlay p{};
    p.kind = SndFakePlay::STOP;
    p.sound = Number(sound);
    p.value = (int32_t)fadeMs;
    s_plays.push_back(p);
}

const std::vector<SndFakePlay>& SndFakePlays() {
    return s_plays;
}

// The started and open counts stay, because FakeSound objects may still be alive and will lower
// the open count when they go.
void SndFakePlaysReset() {
    s_plays.clear();
    s_ended.clear();
    s_playHandles = false;
    s_failPaths.clear();
    s_levels.clear();
}

uint32_t SndFakeOpenSounds() {
    return s_open;
}

void SndFakeEndSound(uint32_t sound) {
    s_ended.push_back(sound);
}

void SndFakeSetLevel(uint32_t sound, float level) {
    // Keeps one entry per sound, so the latest level replaces the earlier one.
    for (auto& l : s_levels)
        if (l.first == sound) {
            l.second = level;
            return;
        }
    s_levels.push_back({sound, level});
}

float SndGetLevel(HSound sound) {
    // Checked first so that a level set before the sound ended is no longer answered.
    if (!SndIsActive(sound))
        return 0.0f;
    const uint32_t number = Number(sound);
    for (const auto& l : s_levels)
        if (l.first == number)
            return l.second;
    return 0.0f;
}
