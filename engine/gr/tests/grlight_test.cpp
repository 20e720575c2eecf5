// Lights and light zones: slot binding and the records it sends, placing in
// zone lists and partitions, gathering against a brute-force overlap test,
// zone rules and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "engine/gr/grlightint.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grperfint.h"
#include "engine/gr/tests/grtest.h"

namespace {

// Drives lights through the public handle calls and checks the internal objects and the commands
// that a recorder captures. A gather takes zones and a bound, binds the lights it finds to slots
// and reports those slots as bit masks; binding queues a LIGHT record when the device does not yet
// have the light's current values there, and a flush makes the record readable. The fixture closes
// the handles it collected. The default and the current global zone outlast a single call, so a
// test that changes them must put them back or close what it made current.
const uint8_t kWhite[3] = {255, 255, 255};

// The sphere must reach the box's corners, hence the factor of root three: a half side of 1 gives
// a radius of about 1.732.
GrBound Box(float x, float y, float z, float half) {
    GrBound b;
    b.center = {x, y, z};
    b.m_boxExtent = {half, half, half};
    b.m_sphereRadius = half * std::sqrt(3.0f);
    return b;
}

class GrLight : public GrTest {
protected:
    SimTime time;
    HGrDevice device = nullptr;
    // Gathers and bindings are keyed by this id, so it must be read again whenever device is
    // replaced.
    uint32_t deviceId = 0;
    std::vector<HGrLight> lights;
    std::vector<HGrLightZone> zones;

    void SetUp() override {
        GrTest::SetUp();
        device = Create();
        deviceId = Id(device);
    }
    // Lights close before their zones, and the default zone must be gone once the last light in it
    // is. A test that closes a collected handle itself has to take it out of its vector, or it is
    // closed twice here.
    void TearDown() override {
        for (HGrLight light : lights)
            HandleClose(light);
        for (HGrLightZone zone : zones)
            HandleClose(zone);
        GrDeviceEndSubFrame(device);
        HandleClose(device);
        EXPECT_EQ(IGrLightZoneGetDefault(), nullptr) << "the default zone outlived its lights";
        GrTest::TearDown();
    }
    // A null zone puts the light in the default zone. The 0 passed with the position means it is
    // taken as given; with 1 it goes through the world transform, as a later test shows.
    HGrLight Omni(HGrLightZone zone, Coord3f position, float nearRange, float farRange) {
        HGrLight light = zone ? GrLightCreateInZone(zone, GR_LIGHT_OMNI, kWhite, 1.0f)
                              : GrLightCreate(GR_LIGHT_OMNI, kWhite, 1.0f);
        GrLightSetPosition(light, &position, 0);
        GrLightSetRange(light, nearRange, farRange);
        lights.push_back(light);
        return light;
    }
    HGrLight Directional(HGrLightZone zone) {
        HGrLight light = zone ? GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, kWhite, 1.0f)
                              : GrLightCreate(GR_LIGHT_DIRECTIONAL, kWhite, 1.0f);
        lights.push_back(light);
        return light;
    }
    HGrLightZone Zone(uint32_t flags) {
        zones.push_back(GrLightZoneCreate(flags));
        return zones.back();
    }
    // The lights of a gather, from the slots' occupants.
    std::set<CIGrLight*> Gather(CIGrLightZone* zone, const GrBound& bound, uint32_t* result = nullptr) {
        // Both masks start empty, so a gather made here counts as a new batch and may take over
        // slots that earlier gathers filled.
        uint32_t set = 0, batch = 0;
        uint32_t r = IGrLightGather(deviceId, zone, nullptr, &bound, 1, &set, &batch);
        if (result)
            *result = r;
        // A slot used by this bound must also be marked as used by the batch, or a later bind
        // could take it away before the batch is drawn.
        EXPECT_EQ(set & ~batch, 0u);
        std::set<CIGrLight*> out;
        // Turns bits back into lights. The std::set drops their order, so tests of order walk the
        // zone's list instead.
        for (uint32_t slot = 0; slot < GR_LIGHT_SLOTS; ++slot)
            if (set & (1u << slot))
                out.insert(IGrLightSlotHolder(slot));
        return out;
    }
    // The LIGHT records sent since the last look, after a flush.
    std::vector<RecRecord> Sent() {
        // Commands sit in the device until they are flushed, so without this the recorder would
        // miss the newest ones.
        GrDeviceFlushCommands(device);
        std::vector<RecRecord> out;
        for (const RecRecord& r : rec.Records())
            if (r.type == DDI_CMD_LIGHT)
                out.push_back(r);
        // Clearing makes the next call count just what was sent after this one.
        rec.Clear();
        return out;
    }
};

TEST_F(GrLight, CreationValuesAndTheRecordSent) {
    const uint8_t rgb[3] = {255, 128, 0};
    HGrLight light = GrLightCreate(GR_LIGHT_OMNI, rgb, 1.0f);
    lights.push_back(light);
    CIGrLight* ptr = IGrLightFromHandle(light);
    EXPECT_EQ(ptr->m_diffuse[0], 1.0f);
    // The expected value is divided in double and then rounded to float, since the comparison is
    // exact.
    EXPECT_EQ(ptr->m_diffuse[1], (float)(128.0 / 255.0));
    EXPECT_EQ(ptr->m_diffuse[2], 0.0f);
    EXPECT_EQ(ptr->m_ambient[0], 0.0f);
    EXPECT_EQ(ptr->m_nearRange, UNATTENUATING_NEAR_DIST);
    EXPECT_TRUE(std::isinf(ptr->m_farRange));
    EXPECT_EQ(ptr->m_enabled, 1u);
    EXPECT_EQ(IGrLightZoneGetGlobal(), IGrLightZoneGetDefault());
    EXPECT_EQ(ptr->m_zone, IGrLightZoneGetDefault());
    // At intensity 0.5 these become 51 / 255 x 0.5 = 0.1, then 0, then 0.5, the ambient values in
    // the record below.
    const uint8_t amb[3] = {51, 0, 255};
    GrLightSetAmbient(light, amb, 0.5f);
    const Coord3f at = {1, 2, 3};
    GrLightSetPosition(light, &at, 0);

    Gather(nullptr, Box(0, 0, 0, 1));
    std::vector<RecRecord> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size, DDI_LIGHT_BYTES);
    EXPECT_EQ(sent[0].Field("slot"), ptr->m_slot);
    EXPECT_EQ(sent[0].Field("lightType"), 1u);
    // The text is compared from the type onward, which leaves out the slot number checked above.
    EXPECT_EQ(sent[0].text.substr(sent[0].text.find(" lightType")),
              " lightType=1 diffuse=1,0.501960814,0 ambient=0.100000001,0,0.5 position=1,2,3 near=inf far=inf");
}

// Sent once a sub-frame; a change of colour resends even when the value is
// the same, a position or range that stays does not.
TEST_F(GrLight, SlotRecordsFollowChanges) {
    HGrLight light = Omni(nullptr, {0, 0, 0}, 5, 10);
    const GrBound near = Box(0, 0, 0, 1);
    // The steps build on each other: "same position" relies on the light still being at the
    // origin, and "new position" moves it. With a far range of 10 it reaches the box throughout,
    // so each gather finds it.
    struct Step {
        const char* what;
        void (*change)(HGrLight);
        size_t records;
    } steps[] = {
        {"first use", [](HGrLight) {}, 1},
        {"second use", [](HGrLight) {}, 0},
        {"same diffuse", [](HGrLight l) { GrLightSetDiffuse(l, kWhite, 1.0f); }, 1},
        {"same ambient", [](HGrLight l) { GrLightSetAmbient(l, kWhite, 0.0f); }, 1},
        {"same position", [](HGrLight l) { const Coord3f p = {0, 0, 0}; GrLightSetPosition(l, &p, 0); }, 0},
        {"same range", [](HGrLight l) { GrLightSetRange(l, 5, 10); }, 0},
        {"new position", [](HGrLight l) { const Coord3f p = {1, 0, 0}; GrLightSetPosition(l, &p, 0); }, 1},
        {"new range", [](HGrLight l) { GrLightSetRange(l, 5, 11); }, 1},
        {"disable and enable", [](HGrLight l) { GrLightDisable(l); GrLightEnable(l); }, 1},
    };
    for (const Step& step : steps) {
        step.change(light);
        EXPECT_EQ(Gather(nullptr, near).size(), 1u) << step.what;
        EXPECT_EQ(Sent().size(), step.records) << step.what;
    }
    // The light itself has not changed since the last step; ending the sub-frame alone must cause
    // the resend.
    GrDeviceEndSubFrame(device);
    rec.Clear();
    Gather(nullptr, near);
    EXPECT_EQ(Sent().size(), 1u) << "a new sub-frame sends again";
}

// A device closed inside a sub-frame takes its slot bindings with it: the
// next device is sent the light at its first use.
TEST_F(GrLight, ClosedDeviceLeavesNoBindings) {
    Directional(nullptr);
    const GrBound bound = Box(0, 0, 0, 1);
    Gather(nullptr, bound);
    EXPECT_EQ(Sent().size(), 1u);
    // Closed on purpose without ending the sub-frame, while the light is still bound to a slot.
    HandleClose(device);
    device = Create();
    // The helper passes deviceId to the gather, so the old id would ask for a device that is gone.
    deviceId = Id(device);
    Gather(nullptr, bound);
    EXPECT_EQ(Sent().size(), 1u) << "the new device never heard of the light";
}

TEST_F(GrLight, ThirtyThreeLightsSplitAndBatchSlotsAreKept) {
    for (int i = 0; i < 33; ++i)
        Directional(nullptr);
    uint32_t set = 0, batch = 0;
    const GrBound bound = Box(0, 0, 0, 1);
    // A result of 0 means that not every light found a slot. The 32 already bound stay in both
    // masks and have been sent; the 33rd adds no record.
    EXPECT_EQ(IGrLightGather(deviceId, nullptr, nullptr, &bound, 1, &set, &batch), 0u);
    EXPECT_EQ(set, 0xFFFFFFFFu);
    EXPECT_EQ(batch, 0xFFFFFFFFu);
    EXPECT_EQ(Sent().size(), 32u);
}

// After 32 lights are bound in list order, a 33rd takes the slot of the one
// bound first, unless the batch uses that slot: then the next.
TEST_F(GrLight, LeastRecentlyUsedSlotIsTaken) {
    for (int i = 0; i < 32; ++i)
        Directional(nullptr);
    uint32_t set = 0, batch = 0;
    const GrBound bound = Box(0, 0, 0, 1);
    // Exactly 32 lights fit, so the result is 1, and the list order becomes the order of last use.
    ASSERT_EQ(IGrLightGather(deviceId, nullptr, nullptr, &bound, 1, &set, &batch), 1u);
    CIGrLightZone* zone = IGrLightZoneGetDefault();
    CIGrLight* first = zone->m_lights.Head();
    CIGrLight* second = zone->m_lights.Next(first);
    CIGrLight* extra = IGrLightFromHandle(Directional(nullptr));
    extra->m_slot = second->m_slot;  // remembers a slot another light holds
    // Read before any rebinding, because a bind can change the slot a light remembers.
    const uint32_t firstSlot = first->m_slot, secondSlot = second->m_slot;
    // Throws away the 32 records of the gather, so the counts below cover single binds.
    Sent();
    // The mask shields the oldest slot, so the second oldest is taken. The slot extra remembers is
    // not proof of holding it: the holder has to be compared, or extra would be drawn with another
    // light's values.
    EXPECT_EQ(IGrLightBindSlot(extra, deviceId, 1u << firstSlot), secondSlot);
    EXPECT_EQ(IGrLightSlotHolder(secondSlot), extra);
    EXPECT_EQ(IGrLightSlotHolder(firstSlot), first);
    EXPECT_EQ(Sent().size(), 1u);
    // The light that lost its slot takes the least recently used one back.
    EXPECT_EQ(IGrLightBindSlot(second, deviceId, 0), firstSlot);
    EXPECT_EQ(IGrLightBindSlot(extra, deviceId, 0), secondSlot) << "still held: nothing sent";
    // Two binds, one record: second had to be sent again, while extra still held its slot.
    EXPECT_EQ(Sent().size(), 1u);
    // The batch uses them all.
    EXPECT_EQ(IGrLightBindSlot(first, deviceId, 0xFFFFFFFF), GR_LIGHT_SLOTS);
}

TEST_F(GrLight, ExclusiveZonesLeaveTheDefaultZoneOut) {
    HGrLight global = Directional(nullptr);
    HGrLightZone plain = Zone(0), exclusive = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLight inPlain = Directional(plain), inExclusive = Directional(exclusive);
    const GrBound bound = Box(0, 0, 0, 1);
    auto P = [](HGrLight l) { return IGrLightFromHandle(l); };
    // A zone that is not exclusive adds the default zone's lights to its own.
    EXPECT_EQ(Gather(IGrLightZoneFromHandle(plain), bound), (std::set<CIGrLight*>{P(inPlain), P(global)}));
    EXPECT_EQ(Gather(IGrLightZoneFromHandle(exclusive), bound), (std::set<CIGrLight*>{P(inExclusive)}));
    EXPECT_EQ(Gather(nullptr, bound), (std::set<CIGrLight*>{P(global)}));
    // The current global zone stands in for a model without a zone.
    GrLightZoneSetGlobal(exclusive);
    // A null zone resolves to the current one, and its exclusive flag holds there too, so the
    // default zone's light drops out.
    EXPECT_EQ(Gather(nullptr, bound), (std::set<CIGrLight*>{P(inExclusive)}));
    GrLightZoneSetGlobal(plain);
    EXPECT_EQ(Gather(nullptr, bound), (std::set<CIGrLight*>{P(inPlain), P(global)}));
    // A second zone adds its lights first.
    uint32_t set = 0, batch = 0;
    // Three lights exist and two are found: with the exclusive zone passed first, the default zone
    // stays out although the second zone is not exclusive.
    EXPECT_EQ(IGrLightGather(deviceId, IGrLightZoneFromHandle(exclusive), IGrLightZoneFromHandle(plain), &bound, 1,
                             &set, &batch),
              1u);
    EXPECT_EQ(__builtin_popcount(set), 2);
    // The current zone is shared state, so it is put back before the fixture closes the zones.
    IGrLightZoneResetGlobal();
    EXPECT_EQ(IGrLightZoneGetGlobal(), IGrLightZoneGetDefault());
}

TEST_F(GrLight, ZoneOrderAndDisabling) {
    HGrLightZone zone = Zone(0);
    HGrLight omni = Omni(zone, {0, 0, 0}, UNATTENUATING_NEAR_DIST, INFINITY);
    HGrLight dir = Directional(zone);
    CIGrLightZone* z = IGrLightZoneFromHandle(zone);
    auto Order = [&] {
        std::vector<CIGrLight*> out;
        for (CIGrLight* l = z->m_lights.Head(); l; l = z->m_lights.Next(l))
            out.push_back(l);
        return out;
    };
    CIGrLight* o = IGrLightFromHandle(omni);
    CIGrLight* d = IGrLightFromHandle(dir);
    // The directional light was created last and still comes first in the list.
    EXPECT_EQ(Order(), (std::vector<CIGrLight*>{d, o}));
    GrLightDisable(dir);
    EXPECT_EQ(Order(), (std::vector<CIGrLight*>{o}));
    EXPECT_EQ(Gather(z, Box(0, 0, 0, 1)), (std::set<CIGrLight*>{o}));
    HGrLight omni2 = Omni(zone, {0, 0, 0}, UNATTENUATING_NEAR_DIST, INFINITY);
    GrLightEnable(dir);
    // Enabling puts the directional light back at the head, while a new omni light goes behind the
    // one already there.
    EXPECT_EQ(Order(), (std::vector<CIGrLight*>{d, o, IGrLightFromHandle(omni2)}));
}

// Random lights in a zone without a partition, with one set before and with
// one set after the lights: each gather finds exactly the lights a plain
// box-overlap test over all of them finds. (In a partition a light is found
// through the cells, so there an unlimited near range with a limited far one
// reaches only the bounds near it; those lights are left to the plain zone.)
TEST_F(GrLight, GatherEqualsBruteForce) {
    // A fixed seed repeats the same lights and bounds, so the pass and trial numbers printed on
    // failure are enough to find the case again.
    std::mt19937 rng(33);
    std::uniform_real_distribution<float> pos(0, 1900), range(20, 300), half(1, 100);
    // Pass 0 has no partition, pass 1 sets it before the lights exist, and pass 2 sets it
    // afterwards, so the lights must be moved into cells.
    for (int partitioned = 0; partitioned < 3; ++partitioned) {
        // Exclusive, so that lights of the default zone cannot enter the result.
        HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
        if (partitioned == 1) {
            const float rect[4] = {0, 0, 1920, 1920};
            GrLightZoneSetPartition(zone, rect, 2);
        }
        std::vector<HGrLight> mine;
        // 28 lights stay under the 32 slots. With more, a gather could run out of slots and return
        // 0, and the comparison would fail for a reason other than overlap.
        for (int i = 0; i < 28; ++i) {
            switch (i % 7) {
            case 0:
                mine.push_back(Directional(zone));
                break;
            case 1:  // unlimited
                mine.push_back(Omni(zone, {pos(rng), pos(rng), 0}, UNATTENUATING_NEAR_DIST, INFINITY));
                break;
            case 2:  // near unlimited, far limited: reaches everything
                if (!partitioned) {
                    mine.push_back(Omni(zone, {pos(rng), pos(rng), 0}, UNATTENUATING_NEAR_DIST, range(rng)));
                    break;
                }
                // With a partition these lights get a near range of 1 and a random far range like
                // the default case.
                [[fallthrough]];
            default:
                mine.push_back(Omni(zone, {pos(rng), pos(rng), pos(rng) / 10}, 1.0f, range(rng)));
                break;
            }
        }
        if (partitioned == 2) {  // placed after the lights: they move in
            const float rect[4] = {0, 0, 1920, 1920};
            GrLightZoneSetPartition(zone, rect, 4);
        }
        // Index 5 falls in the default case, so this is a light with a limited range. It leaves
        // the gather but keeps its place in mine, and the expected set skips it by its flag.
        GrLightDisable(mine[5]);
        for (int trial = 0; trial < 200; ++trial) {
            // Heights are a tenth of the other coordinates, 0 to 190, so x and y decide most
            // overlaps.
            const GrBound bound = Box(pos(rng), pos(rng), pos(rng) / 10, half(rng));
            std::set<CIGrLight*> expected;
            for (HGrLight h : mine) {
                CIGrLight* l = IGrLightFromHandle(h);
                if (!l->m_enabled)
                    continue;
                // Directional lights, and omni lights with an unlimited near range, skip the test
                // and are expected for every bound.
                if (l->IsOmni() && l->m_nearRange != UNATTENUATING_NEAR_DIST) {
                    bool overlap = true;
                    const float* c = &bound.center.x;
                    const float* e = &bound.m_boxExtent.x;
                    const float* p = &l->m_position.x;
                    // The light counts as a box reaching m_farRange along each axis, and touching
                    // is not overlap: with an extent of 50 and a range of 100, a distance of 150
                    // misses and 149 hits.
                    for (int a = 0; a < 3; ++a)
                        overlap = overlap && std::fabs(c[a] - p[a]) < e[a] + l->m_farRange;
                    if (!overlap)
                        continue;
                }
                expected.insert(l);
            }
            uint32_t result = 0;
            EXPECT_EQ(Gather(IGrLightZoneFromHandle(zone), bound, &result), expected) << partitioned << " " << trial;
            EXPECT_EQ(result, 1u);
        }
        // Ends the sub-frame so the next pass starts with its slot records to be sent anew.
        GrDeviceEndSubFrame(device);
    }
}

TEST_F(GrLight, FrameCountAndWorldTransforms) {
    // Lights are counted as they are used and handed to the counter at the end of a frame, so
    // leftovers must be handed over before the counters are reset.
    IGrLightEndFrame();  // what earlier tests left
    IGrPerfReset();
    Directional(nullptr);
    Directional(nullptr);
    Gather(nullptr, Box(0, 0, 0, 1));
    IGrLightEndFrame();
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_LIGHTS, 1), 2u);
    // Nothing was gathered since the last call, so the counter must stay at 2; a count that was
    // not cleared would add the same two lights again.
    IGrLightEndFrame();
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_LIGHTS, 1), 2u) << "reset after each end of frame";

    // A quarter turn about z with a scale of 2 and a move by (10, 20, 30). The point (1, 1, 1)
    // goes to -2 + 10 = 8, 2 + 20 = 22 and 2 + 30 = 32.
    GrMatrix m = {{{0, -2, 0, 10}, {2, 0, 0, 20}, {0, 0, 2, 30}}, GR_MATRIX_ROTATION | GR_MATRIX_SCALE};
    GrTransformLoad(GR_TRANSFORM_WORLD, &m);
    const Coord3f v = {3, 0, 0};
    GrLightSetDirection(lights[0], &v, 1);
    CIGrLight* d = IGrLightFromHandle(lights[0]);
    // A directional light keeps its direction in m_position. The vector (3, 0, 0) turns into (0,
    // 6, 0), without the move, and is normalised to (0, 1, 0).
    EXPECT_FLOAT_EQ(d->m_position.x, 0);
    EXPECT_FLOAT_EQ(d->m_position.y, 1);
    HGrLight omni = Omni(nullptr, {0, 0, 0}, 1, 2);
    const Coord3f p = {1, 1, 1};
    GrLightSetPosition(omni, &p, 1);
    CIGrLight* o = IGrLightFromHandle(omni);
    EXPECT_EQ(o->m_position.x, 8);
    EXPECT_EQ(o->m_position.y, 22);
    EXPECT_EQ(o->m_position.z, 32);
    // Resets the transform stacks, or the world matrix loaded above would still be on top for
    // later tests.
    GrTransformStacksInit();
}

TEST_F(GrLight, CopiedZonesOwnTheirLights) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    const float rect[4] = {0, 0, 960, 960};
    GrLightZoneSetPartition(zone, rect, 2);
    Directional(zone);
    Omni(zone, {100, 100, 0}, 1, 50);
    Omni(zone, {800, 800, 0}, 1, 500);  // covers many cells, copied once
    CIGrLightZone* copy = IGrLightZoneCopy(IGrLightZoneFromHandle(zone));
    EXPECT_EQ(copy->m_flags, GR_LIGHT_ZONE_EXCLUSIVE);
    ASSERT_TRUE(copy->m_partition);
    // The wide light sits in several cells; a copy made cell by cell without checking for repeats
    // would own more than three lights.
    EXPECT_EQ(copy->m_owned.Count(), 3u);
    // The directional light and the near one. The wide light is 700 away on x and reaches 500,
    // plus 1 for the box.
    EXPECT_EQ(Gather(copy, Box(100, 100, 0, 1)).size(), 2u);
    EXPECT_EQ(Gather(copy, Box(800, 800, 0, 1)).size(), 2u);
    // The copy is not among the fixture's zones, so it has to be released here.
    copy->Release();  // the lights go with it (a leak shows under the sanitizer)
}

TEST_F(GrLight, PartitionedAnewKeepsItsLights) {
    // The default zone is partitioned again over each map that loads; lights
    // that outlive a map (an effect's) must still light what they reach.
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    // The second rectangle contains the first and extends past it on every side, so the cells
    // change in both place and extent.
    const float first[4] = {0, 0, 960, 960}, second[4] = {-960, -960, 1920, 1920};
    GrLightZoneSetPartition(zone, first, 2);
    HGrLight dir = Directional(zone);
    HGrLight near = Omni(zone, {100, 100, 0}, 1, 50);
    HGrLight wide = Omni(zone, {800, 800, 0}, 1, 500);
    CIGrLightZone* z = IGrLightZoneFromHandle(zone);
    const struct {
        const float* rect;
        uint32_t tiles;
    } steps[] = {{second, 4}, {first, 2}, {first, 2}};
    // Goes to the larger rectangle, back to the first, and then to the same one again, since
    // repeating a partition must not lose or double a light either.
    for (const auto& step : steps) {
        GrLightZoneSetPartition(zone, step.rect, step.tiles);
        EXPECT_EQ(Gather(z, Box(100, 100, 0, 1)),
                  (std::set<CIGrLight*>{IGrLightFromHandle(dir), IGrLightFromHandle(near)}));
        EXPECT_EQ(Gather(z, Box(800, 800, 0, 1)),
                  (std::set<CIGrLight*>{IGrLightFromHandle(dir), IGrLightFromHandle(wide)}));
    }
    // A light closed after the move leaves the zone cleanly.
    HandleClose(near);
    // Taken out of the fixture's list because the handle is already closed.
    lights.erase(std::find(lights.begin(), lights.end(), near));
    EXPECT_EQ(Gather(z, Box(100, 100, 0, 1)), (std::set<CIGrLight*>{IGrLightFromHandle(dir)}));
    EXPECT_EQ(Gather(z, Box(800, 800, 0, 1)),
              (std::set<CIGrLight*>{IGrLightFromHandle(dir), IGrLightFromHandle(wide)}));
}

TEST_F(GrLight, DefaultZoneLivesWithItsLights) {
    // Left out of the fixture's list because it is closed below. It is the default zone's one
    // light, so closing it must end that zone.
    HGrLight a = GrLightCreate(GR_LIGHT_OMNI, kWhite, 1.0f);
    CIGrLightZone* first = IGrLightZoneGetDefault();
    ASSERT_TRUE(first);
    HGrLightZone other = Zone(0);
    GrLightZoneSetGlobal(other);
    HandleClose(a);
    EXPECT_EQ(IGrLightZoneGetDefault(), nullptr);
    EXPECT_EQ(IGrLightZoneGetGlobal(), IGrLightZoneFromHandle(other));
    // Creating a light without a zone brings the default zone back, but must not make it the
    // current one.
    HGrLight b = Directional(nullptr);
    EXPECT_TRUE(IGrLightZoneGetDefault());
    EXPECT_EQ(IGrLightZoneGetGlobal(), IGrLightZoneFromHandle(other)) << "a current zone stays current";
    (void)b;
    // Closing the current zone makes the default one current.
    HandleClose(other);
    // The one zone collected was closed by hand, so TearDown must not see it. The current zone
    // falls back to the default one, which b keeps alive.
    zones.clear();
    EXPECT_EQ(IGrLightZoneGetGlobal(), IGrLightZoneGetDefault());
}

TEST_F(GrLight, MisuseIsFatal) {
    const float rect[4] = {0, 0, 960, 960};
    // Must run before any light is created: a null zone stands for the default one, which exists
    // from the first light on. The death checks run their statement in a child process, so the
    // state here stays usable.
    EXPECT_DEATH(GrLightZoneSetPartition(nullptr, rect, 2), "ptr");  // no default zone yet
    HGrLight omni = Omni(nullptr, {0, 0, 0}, 1, 2);
    HGrLight dir = Directional(nullptr);
    const Coord3f v = {1, 0, 0};
    // The valid types are 0 and 1, so 2 is the first value refused.
    EXPECT_DEATH(GrLightCreate(2, kWhite, 1.0f), "type < GR_LIGHTTYPES");
    EXPECT_DEATH(GrLightSetDirection(omni, &v, 0), "m_type == GR_LIGHT_DIRECTIONAL");
    EXPECT_DEATH(GrLightSetPosition(dir, &v, 0), "m_type != GR_LIGHT_DIRECTIONAL");
    EXPECT_DEATH(GrLightSetRange(dir, 1, 2), "m_type != GR_LIGHT_DIRECTIONAL");
    EXPECT_DEATH(GrLightCreateInZone((HGrLightZone) nullptr, 0, kWhite, 1.0f), "zonePtr");
    // Slots run from 0 to 31, so 32 is the first that has no bit in the mask.
    IGrLightFromHandle(dir)->m_slot = 32;
    EXPECT_DEATH(IGrLightBindSlot(IGrLightFromHandle(dir), deviceId, 0), "bit < BIT_COUNT");
    // Puts back a valid slot, because TearDown still closes this light in the parent process.
    IGrLightFromHandle(dir)->m_slot = 0;
}

}  // namespace
