/*
 * Defines the map and download functions that cinematic code calls, so the test program needs no
 * real map. Functions with an effect append a line to the one list behind CineMapCalls; queries
 * answer a fixed, computed or settable value and leave no line. List and flag last as long as the
 * process, so tests must clear or restore them.
 */
#include "cinematic/tests/cinestandin.h"

#include <cstdio>

#include "download/download.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"

std::vector<std::string>& CineMapCalls() {
    static std::vector<std::string> calls;
    return calls;
}

namespace {
bool s_created = true;
}

void CineMapSetCreated(bool created) {
    s_created = created;
}

bool MapIsCreated() {
    return s_created;
}

void MapSuspendUpdates() {
    CineMapCalls().push_back("MapSuspendUpdates");
}

void MapResumeUpdates() {
    CineMapCalls().push_back("MapResumeUpdates");
}

void MapEnvFade(uint32_t tagA, uint32_t tagB, float seconds) {
    char line[96];
    snprintf(line, sizeof(line), "MapEnvFade %u %u %g", tagA, tagB, seconds);
    CineMapCalls().push_back(line);
}

void MapTerrainEnableUpdates(uint32_t on) {
    CineMapCalls().push_back("MapTerrainEnableUpdates " + std::to_string(on));
}

float MapGetTerrainAltitude(float x, float y, float) {
    return x / 2 + y;
}

int32_t MapGetId() {
    return 42;
}

void DownloadPause(uint32_t paused) {
    CineMapCalls().push_back("DownloadPause " + std::to_string(paused));
}
