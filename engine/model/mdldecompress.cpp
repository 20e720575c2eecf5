// The download's form of the expansion. Its state cell is 32 bits wide: it
// holds a handle that names the open state here, never the state's address.
#include <mutex>
#include <unordered_map>

#include "engine/model/mdlbloat.h"
#include "engine/model/model.h"

namespace {

std::mutex s_lock;
std::unordered_map<uint32_t, MdlBloatState*> s_states;
uint32_t s_nextHandle = 1;

MdlBloatState* Take(uint32_t handle) {
    std::lock_guard<std::mutex> scope(s_lock);
    auto it = s_states.find(handle);
    if (!handle || it == s_states.end())
        return nullptr;
    MdlBloatState* s = it->second;
    s_states.erase(it);
    return s;
}

uint32_t Keep(MdlBloatState* s) {
    std::lock_guard<std::mutex> scope(s_lock);
    uint32_t handle;
    do {
        handle = s_nextHandle++;
    } while (!handle || s_states.count(handle));
    s_states[handle] = s;
    return handle;
}

}  // namespace

uint32_t MdlDecompressFile(uint32_t fileId, uint32_t bytes, const void* data, uint32_t* state) {
    if (!state)
        return MdlBloat(fileId, data, bytes, nullptr) ? 1 : 0;
    MdlBloatState* s = Take(*state);
    bool ok = MdlBloat(fileId, data, bytes, &s);
    *state = s ? Keep(s) : 0;
    return ok ? 1 : 0;
}
