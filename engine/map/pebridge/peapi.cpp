// The bridge's life: finding the library, the agent shape, loading a mesh.
#include <new>

#include "base/rtl/log.h"
#include "engine/map/pebridge/pebridge.h"
#include "engine/map/pebridge/pebridgeint.h"

namespace {

// Builds and tears down the bridge to the external path library. The loader yields a module, the
// module a factory, and the factory an engine, which then makes the agent's shape and loads the
// mesh. If a step yields nothing, creation stops there and still returns a bridge, only with fewer
// parts, so the other functions test for each part before using it.
void* LoadNone(const char*) {
    return nullptr;
}
PeFactory EntryNone(void*, uint32_t) {
    return nullptr;
}
void UnloadNone(void*) {}

// The library is not shipped: the default loader finds none.
constexpr PeLoader DEFAULT_LOADER = {LoadNone, EntryNone, UnloadNone};
PeLoader s_loader = DEFAULT_LOADER;

// The agent's footprint: a hexagon 20 units across.
constexpr int32_t SHAPE[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

}  // namespace

// Bit 0 asks for the memory to be freed too, so it may be set only for a handler made with new.
void PeErrorHandler::Destroy(uint32_t flags) {
    if (flags & 1)
        delete this;
}

int32_t PeErrorHandler::Report(const char* type, const char* description, const void*) {
    LogMsg(LOG_ERROR, "Path error (%s): %s", type ? type : "", description ? description : "");
    return 0;
}

void PeBridgeSetLoader(const PeLoader* loader) {
    s_loader = loader ? *loader : DEFAULT_LOADER;
}

PathEngineBridge* PeBridgeCreate() {
    auto* bridge = new PathEngineBridge{};
    // The bridge keeps its own copy, so its module is unloaded by the loader that loaded it even
    // if PeBridgeSetLoader is called in between.
    bridge->loader = s_loader;
    bridge->module = bridge->loader.load("PathEngine.dll");
    if (!bridge->module)
        return bridge;
    bridge->factory = bridge->loader.entry(bridge->module, 1);
    if (!bridge->factory) {
        bridge->loader.unload(bridge->module);
        // Cleared so that PeBridgeDestroy does not unload the module a second time.
        bridge->module = nullptr;
        return bridge;
    }
    bridge->errorHandler = new PeErrorHandler();
    bridge->engine = bridge->factory(bridge->errorHandler);
    if (bridge->engine)
        bridge->shape = bridge->engine->NewShape(6, SHAPE);
    return bridge;
}

namespace {

bool LoadMesh(PathEngineBridge* bridge, uint32_t bytes, const void* data) {
    if (bridge->mesh) {
        bridge->engine->ReleaseAll();
        bridge->mesh = nullptr;
    }
    // Having no data or no engine counts as success and leaves the bridge without a mesh; only a
    // load the engine itself refuses returns false.
    if (bytes == 0 || !data || !bridge->engine)
        return true;
    bridge->mesh = bridge->engine->LoadMesh("tok", data, bytes, nullptr);
    if (!bridge->mesh)
        return false;
    bridge->mesh->PrepareCollision(bridge->shape, nullptr);
    bridge->mesh->PreparePaths(bridge->shape, nullptr);
    return true;
}

}  // namespace

PathEngineBridge* PeBridgeCreateFromMesh(uint32_t bytes, const void* data) {
    PathEngineBridge* bridge = PeBridgeCreate();
    if (!LoadMesh(bridge, bytes, data)) {
        PeBridgeDestroy(bridge);
        return nullptr;
    }
    return bridge;
}

void PeBridgeDestroy(PathEngineBridge* bridge) {
    if (!bridge)
        return;
    // The order matters: the engine's code lives in the module, so it must release its objects
    // before the unload, and while the error handler it was given still exists.
    if (bridge->engine)
        bridge->engine->ReleaseAll();
    if (bridge->errorHandler)
        bridge->errorHandler->Destroy(1);
    if (bridge->module)
        bridge->loader.unload(bridge->module);
    delete bridge;
}
