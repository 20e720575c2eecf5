// The bridge's record.
#pragma once

#include "engine/map/pebridge/pelibrary.h"

struct PathEngineBridge {
    PeEngine* engine;
    PeMesh* mesh;
    PeShape* shape;
    PeErrorHandler* errorHandler;
    void* module;
    PeFactory factory;
    PeLoader loader;  // the one that loaded module, which also frees it
};
