// Small skeletons made in memory for the animation tests.
#pragma once

#include <initializer_list>
#include <vector>

#include "engine/model/mdlanim.h"

// One key of a track. The values are joined into one flat list without their lengths, so all keys
// of a list need the same number of floats.
struct TestKey {
    int32_t time;
    std::vector<float> value;
};

// Pivot values that are not given stay zero; there must be no more of them than the pivot array
// holds.
inline ModelTrack TestTrack(std::initializer_list<float> pivot, uint32_t boneFlags, std::vector<TestKey> translations,
                            std::vector<TestKey> rotations = {}, std::vector<TestKey> scales = {}) {
    ModelTrack t{};
    int k = 0;
    for (float p : pivot)
        t.pivot[k++] = p;
    t.boneFlags = boneFlags;
    // Splits keys into parallel lists: {0, {0, 0, 0}} and {100000, {100, 0, 0}} become times 0,
    // 100000 and values 0, 0, 0, 100, 0, 0, so the value of key k starts at 3 * k.
    auto fill = [](const std::vector<TestKey>& keys, std::vector<int32_t>* times, std::vector<float>* values) {
        for (const TestKey& key : keys) {
            times->push_back(key.time);
            values->insert(values->end(), key.value.begin(), key.value.end());
        }
    };
    fill(translations, &t.translationTimes, &t.translations);
    fill(rotations, &t.rotationTimes, &t.rotations);
    fill(scales, &t.scaleTimes, &t.scales);
    return t;
}

// A sequence {owner 0, id, start, end, loop offset}.
inline ModelSequence TestSequence(uint32_t id, uint32_t start, uint32_t end, uint32_t loop = 0) {
    ModelSequence q{};
    q.animId = id;
    q.start = start;
    q.end = end;
    q.loopOffset = loop;
    q.value = 1.5f;
    return q;
}

// One bone (translation keys along x over 0..100000) and three sequences:
// ids 0x10 (0..100000), 0x20 (100000..200000), 0x30 (0..50000).
inline ModelSkelData* TestSkeleton(ModelSkelData* d) {
    ModelSkelClear(&d->m_skel);
    d->m_name = u"test-skeleton";
    ModelSkel& s = d->m_skel;
    s.skeletonFlags = MODEL_SKELETON_FLAG_ANIMATED;
    // The last key lies at 200000, the end of 0x20. Between keys x moves by 100 in the first
    // stretch and by 200 in the second, so a mix-up of 0x10 and 0x20 changes the result.
    s.tracks.push_back(TestTrack({0, 0, 0}, 0, {{0, {0, 0, 0}}, {100000, {100, 0, 0}}, {200000, {300, 0, 0}}}));
    s.sequences = {TestSequence(0x10, 0, 100000), TestSequence(0x20, 100000, 200000), TestSequence(0x30, 0, 50000)};
    return d;
}
