// The per-frame mixing of the map's sounds at the camera target.
#include <algorithm>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/sound/mapsound.h"
#include "engine/map/sound/mapsoundint.h"

namespace {

void Drop(MapSoundEntry* entry, bool stop, uint32_t fadeMs) {
    if (!entry->sound)
        return;
    if (stop)
        SndStop(entry->sound, fadeMs);
    HandleClose(entry->sound);
    entry->sound = nullptr;
}

// Mixer A's weight of a source at squared distance dSq (at most r2Sq). An
// inner radius equal to the outer one counts as inside, never 0/0.
float LayerWeight(const MapSoundSource& s, float dSq) {
    if (dSq < s.r0Sq || s.r2Sq <= s.r0Sq)
        return 1.0f;
    return (s.r2Sq - dSq) / (s.r2Sq - s.r0Sq);
}

// Whether the source at dSq outranks the best one so far at bestSq for
// mixer B.
bool Outranks(const MapSoundSource& s, float dSq, const MapSoundSource& best, float bestSq) {
    if (bestSq > best.r1Sq)
        return dSq <= s.r1Sq || dSq <= bestSq;
    if (bestSq > best.r0Sq)
        return dSq <= s.r1Sq && (dSq <= s.r0Sq || dSq <= bestSq);
    return dSq <= s.r0Sq && dSq <= bestSq;
}

}  // namespace

void MapSoundMixerAdd(MapSoundMixer* mixer, int32_t key, const char16_t* name, float weight) {
    if (!mixer->enabled)
        return;
    for (MapSoundEntry& entry : mixer->entries)
        if (entry.key == key) {
            if (entry.stamp == mixer->stamp) {
                entry.weight += weight;
            } else {
                entry.stamp = mixer->stamp;
                entry.weight = weight;
            }
            return;
        }
    mixer->entries.push_back({0, mixer->stamp, key, name, nullptr, weight});
}

void MapSoundMixerApply(MapSoundMixer* mixer, uint32_t flags) {
    if (!mixer->enabled || mixer->entries.empty())
        return;
    // Heaviest first among this frame's entries; the key settles ties so
    // the sounds kept do not hang on the order of the entries.
    std::sort(mixer->entries.begin(), mixer->entries.end(), [](const MapSoundEntry& a, const MapSoundEntry& b) {
        if (a.stamp != b.stamp)
            return a.stamp < b.stamp;
        if (a.weight != b.weight)
            return a.weight > b.weight;
        return a.key < b.key;
    });
    // Entries not asked for this frame, and all after the fourth, go; the
    // rest keep their order, so the four heaviest are the ones kept.
    std::vector<MapSoundEntry> kept;
    float total = 0.0f;
    for (MapSoundEntry& entry : mixer->entries) {
        if (entry.stamp != mixer->stamp || kept.size() >= MAP_SOUND_MIXER_SOUNDS) {
            Drop(&entry, true, MAP_SOUND_FADE_DROP_MS);
            continue;
        }
        total += entry.weight;
        if (!entry.sound && !entry.failed) {
            entry.sound = SndPlay(entry.name, flags);
            if (!entry.sound)
                entry.failed = 1;
            // Heard only with a sound device: the log tells what the map asked for.
            LogMsg(LOG_NOTE, "Map sound: starts file %u%s", FileIdFromName(entry.name),
                   entry.sound ? "" : ", refused");
        }
        kept.push_back(entry);
    }
    mixer->entries.swap(kept);
    total = std::max(total, 1.0f);
    for (const MapSoundEntry& entry : mixer->entries)
        if (entry.sound)
            SndSetSoundVolume(entry.sound, entry.weight / total);
}

void MapSoundMixerClear(MapSoundMixer* mixer, bool stop, uint32_t fadeMs) {
    for (MapSoundEntry& entry : mixer->entries)
        Drop(&entry, stop, fadeMs);
    mixer->entries.clear();
}

void MapSoundUpdate(MapSound* sound, const Coord3f& listener) {
    ASSERTMSG(sound, "mapSound");
    ++sound->mixerA.stamp;
    ++sound->mixerB.stamp;
    float sumA = 0.0f;
    int32_t best = -1;
    float bestSq = 0.0f;
    for (size_t i = 0; i < sound->sources.size(); ++i) {
        const MapSoundSource& s = sound->sources[i];
        const float dx = s.x - listener.x;
        const float dy = s.y - listener.y;
        const float dSq = dx * dx + dy * dy;
        // Out of range, or no distance at all (a listener that is no point).
        if (!(dSq <= s.r2Sq))
            continue;
        if (s.nameA) {
            const float w = LayerWeight(s, dSq);
            MapSoundMixerAdd(&sound->mixerA, (int32_t)i, s.nameA, w);
            sumA += w;
        }
        if (s.nameB && (best < 0 || Outranks(s, dSq, sound->sources[best], bestSq))) {
            best = (int32_t)i;
            bestSq = dSq;
        }
    }
    if (sumA < 1.0f && sound->defaultA)
        MapSoundMixerAdd(&sound->mixerA, -1, sound->defaultA, 1.0f - sumA);
    if (best >= 0) {
        const MapSoundSource& b = sound->sources[best];
        if (bestSq > b.r1Sq) {
            if (sound->defaultB)
                MapSoundMixerAdd(&sound->mixerB, -1, sound->defaultB, (bestSq - b.r1Sq) / (b.r2Sq - b.r1Sq));
        } else {
            const float w = bestSq <= b.r0Sq ? 1.0f : (b.r1Sq - bestSq) / (b.r1Sq - b.r0Sq);
            MapSoundMixerAdd(&sound->mixerB, best, b.nameB, w);
        }
    } else if (sound->defaultB) {
        MapSoundMixerAdd(&sound->mixerB, -1, sound->defaultB, 1.0f);
    }
    MapSoundMixerApply(&sound->mixerA, MAP_SOUND_FLAGS_A);
    MapSoundMixerApply(&sound->mixerB, MAP_SOUND_FLAGS_B);
}

void MapSoundSetEnabled(MapSound* sound, uint32_t enableB, uint32_t enableA) {
    ASSERTMSG(sound, "mapSound");
    sound->mixerB.enabled = enableB;
    sound->mixerA.enabled = enableA;
    if (!enableB)
        MapSoundMixerClear(&sound->mixerB, true, MAP_SOUND_FADE_DISABLE_MS);
    if (!enableA)
        MapSoundMixerClear(&sound->mixerA, true, MAP_SOUND_FADE_DISABLE_MS);
}
