// Whether anyone can see a window of the program: each window counts from
// when it is shown until it is hidden, minimised or destroyed, whichever
// loop pumps its events. A covered window still counts: the display does
// not say so.
#include <SDL.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/window/platwindow.h"
#include "platform/window/platwindowint.h"

namespace {

std::mutex s_lock;
// Window id -> shown.
std::unordered_map<Uint32, bool>* s_windows;
std::atomic<unsigned> s_shown;

void Set(Uint32 id, bool shown) {
    std::lock_guard<std::mutex> hold(s_lock);
    if (!s_windows)
        s_windows = new std::unordered_map<Uint32, bool>;
    bool& state = (*s_windows)[id];
    if (state != shown)
        shown ? ++s_shown : --s_shown;
    state = shown;
}

int Watch(void*, SDL_Event* event) {
    if (event->type != SDL_WINDOWEVENT)
        return 0;
    switch (event->window.event) {
    // Not exposures: one queued before a window was hidden may come after.
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        Set(event->window.windowID, true);
        break;
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
        Set(event->window.windowID, false);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

void PlatWindowSeenWatch() {
    SDL_AddEventWatch(Watch, nullptr);
}

void PlatWindowSeenForget(SDL_Window* window) {
    Uint32 id = window ? SDL_GetWindowID(window) : 0;
    std::lock_guard<std::mutex> hold(s_lock);
    if (!id || !s_windows)
        return;
    auto it = s_windows->find(id);
    if (it == s_windows->end())
        return;
    if (it->second)
        --s_shown;
    s_windows->erase(it);
}

bool PlatWindowAnySeen() {
    return s_shown.load() != 0;
}
