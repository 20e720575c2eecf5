// An in-process stand-in of the external path library: a square mesh with a
// height plane, contacts and paths scripted by the test, and a log of the
// calls the bridge makes.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "engine/map/pebridge/pelibrary.h"

struct PeDouble {
    bool present = true;       // the loader finds the file
    bool hasEntry = true;      // ordinal 1 exists
    bool meshLoads = true;
    int32_t half = 1000;       // the mesh covers [-half, half]^2
    // Replies of the contact query in order; nullopt: the move is free.
    std::deque<std::optional<PeCollisionLine>> contacts;
    std::vector<PePosition> path, smoothed;
    bool smoothFails = false;
    bool noPositions = false;  // a path that counts positions but gives none
    std::vector<std::string> calls;
    std::vector<int32_t> shape;
    int live = 0;              // objects handed out and not destroyed
    void* module = nullptr;
    PeErrorHandler* handler = nullptr;
};

// Installs the double as the bridge's library (the loader is reset on
// destruction).
class PeDoubleScope {
public:
    explicit PeDoubleScope(PeDouble* lib);
    ~PeDoubleScope();
};
