// The world map's neighbours as the tests set them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "const/constgame.h"
#include "ui/game/map/gmmapservice.h"

// Stands in for the game state the world map asks about, so a test decides the answers by setting
// plain fields. The fixture points a shared pointer at its own instance and installs a service
// table whose functions read through that pointer at each call. A field changed in mid-test
// therefore shows in the next query. Test classes that override the fixture's set-up or tear-down
// must still call it.
struct GmMapFake {
    uint32_t observer = 0, mapKind = 1, mapId = MISSIONS, mapFlags = 0;
    uint32_t chapters = 0, flag11 = 0;
    bool hasQuest = false;
    uint32_t questMission = MISSIONS;
    uint32_t dims[2] = {0, 0};
    std::set<std::pair<uint32_t, uint32_t>> explored;
    std::set<uint32_t> travel;
    MathRect rect = {};
    uint32_t guildValue = 0;
    uint32_t footprintDims[2] = {0, 0};
    std::vector<uint16_t> footprints;
};
// Null outside a running fixture, and the table's functions dereference it unchecked.
inline GmMapFake* s_gmMapFake;

inline const GmMapServices GM_MAP_FAKE_SERVICES = [] {
    GmMapServices s = {};
    s.isObserver = [] { return s_gmMapFake->observer; };
    s.mapKind = [] { return s_gmMapFake->mapKind; };
    s.mapId = [] { return s_gmMapFake->mapId; };
    s.mapFlags = [] { return s_gmMapFake->mapFlags; };
    s.unlockedChapters = [] { return s_gmMapFake->chapters; };
    s.localPlayerFlag11 = [] { return s_gmMapFake->flag11; };
    s.activeQuest = [](uint32_t* mission) {
        *mission = s_gmMapFake->questMission;
        return s_gmMapFake->hasQuest;
    };
    s.exploredDims = [](uint32_t* x, uint32_t* y) {
        *x = s_gmMapFake->dims[0];
        *y = s_gmMapFake->dims[1];
    };
    s.exploredCell = [](uint32_t x, uint32_t y) {
        // The size limits the set: with the default 0 x 0, even a cell listed as explored reads as
        // unexplored.
        return x < s_gmMapFake->dims[0] && y < s_gmMapFake->dims[1] && s_gmMapFake->explored.count({x, y}) != 0;
    };
    s.travelBit = [](uint32_t mission) { return s_gmMapFake->travel.count(mission) != 0; };
    s.mapRect = [](MathRect* rect) { *rect = s_gmMapFake->rect; };
    s.guildLocationValue = [] { return s_gmMapFake->guildValue; };
    s.footprintGrid = [](uint32_t* w, uint32_t* h) -> const uint16_t* {
        *w = s_gmMapFake->footprintDims[0];
        *h = s_gmMapFake->footprintDims[1];
        // The sizes are written even when the grid is null; a returned pointer lasts only until
        // the vector reallocates.
        return s_gmMapFake->footprints.empty() ? nullptr : s_gmMapFake->footprints.data();
    };
    return s;
}();

class GmMapTest : public ::testing::Test {
protected:
    GmMapFake m_fake;
    void SetUp() override {
        s_gmMapFake = &m_fake;
        GmMapSetServices(&GM_MAP_FAKE_SERVICES);
    }
    void TearDown() override {
        GmMapSetServices(nullptr);
        s_gmMapFake = nullptr;
    }
    // The first mission of the table whose row passes; MISSIONS when none.
    static uint32_t FindMission(const std::function<bool(uint32_t, const uint32_t*)>& pass) {
        for (uint32_t m = 0; m < MISSIONS; ++m)
            if (pass(m, ConstMissionGetClientData(m)))
                return m;
        // One past the last valid id, so callers must compare before using it as a row.
        return MISSIONS;
    }
};
