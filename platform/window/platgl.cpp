// OpenGL contexts on device windows, and the displays' modes, over SDL2.
#include "platform/window/platgl.h"

#include "platform/window/platwindow.h"
#include "platform/window/platwindowint.h"

struct PlatGlContext {
    PlatWindow* window;  // holds a reference: the window outlives the context
    SDL_GLContext context;
};

// SDL reads these attributes when it creates an OpenGL window or a context, so they have to be set
// beforehand; what already exists keeps its format.
void PlatGlSetAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // The device draws into the window with its automatic depth buffer.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

PlatGlContext* PlatGlContextCreate(PlatWindow* window) {
    // Liveness is tested first, so the fields are read from a live window. Without
    // SDL_WINDOW_OPENGL a window cannot carry a context.
    if (!PlatWindowIsLive(window) || !window->proc ||
        !(SDL_GetWindowFlags(window->window) & SDL_WINDOW_OPENGL))
        return nullptr;
    PlatGlSetAttributes();
    SDL_GLContext gl = SDL_GL_CreateContext(window->window);
    if (!gl)
        return nullptr;
    // The reference is taken once the context exists, so the failure returns above leave the count
    // unchanged. PlatGlContextDestroy gives it back.
    ++window->refs;
    return new PlatGlContext{window, gl};
}

void PlatGlContextDestroy(PlatGlContext* context) {
    if (!context)
        return;
    if (SDL_GL_GetCurrentContext() == context->context)
        SDL_GL_MakeCurrent(nullptr, nullptr);
    // The context goes before the reference: this may be the last one, and the context still
    // belongs to that window.
    SDL_GL_DeleteContext(context->context);
    PlatWindowRelease(context->window);
    delete context;
}

bool PlatGlMakeCurrent(PlatGlContext* context) {
    // Both are compared, because SDL can bind one context to different windows. A match saves a
    // call into the driver.
    if (SDL_GL_GetCurrentContext() == context->context && SDL_GL_GetCurrentWindow() == context->window->window)
        return true;
    return SDL_GL_MakeCurrent(context->window->window, context->context) == 0;
}

void* PlatGlGetProcAddress(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

void PlatGlSwap(PlatGlContext* context) {
    if (!context->window->destroyed)
        SDL_GL_SwapWindow(context->window->window);
}

void PlatGlSetSwapInterval(PlatGlContext* context, int interval) {
    // SDL applies the interval to the current context, so this one is made current first and stays
    // so.
    if (PlatGlMakeCurrent(context))
        SDL_GL_SetSwapInterval(interval);
}

void PlatGlDrawableSize(PlatGlContext* context, int* width, int* height) {
    SDL_GL_GetDrawableSize(context->window->window, width, height);
}

// Without a window manager the window system does not give a window its
// place back after full screen: it is put back where it was.
bool PlatGlSetFullScreen(PlatGlContext* context, bool on) {
    PlatWindow* platWindow = context->window;
    SDL_Window* window = platWindow->window;
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit, so this test also
    // recognises the mode set below.
    bool now = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN;
    if (now == on)
        return true;
    if (on) {
        int x, y, w, h;
        SDL_GetWindowPosition(window, &x, &y);
        SDL_GetWindowSize(window, &w, &h);
        // Saved before the switch, while SDL still reports the windowed place. Edges are stored,
        // not sizes: 800x600 at (100, 50) becomes 100, 50, 900, 650, and the way back subtracts
        // them to get 800x600 again.
        platWindow->windowed = {x, y, x + w, y + h};
    }
    if (SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        return false;
    if (!on) {
        const PlatRect& r = platWindow->windowed;
        SDL_SetWindowPosition(window, r.left, r.top);
        SDL_SetWindowSize(window, r.right - r.left, r.bottom - r.top);
    }
    return true;
}

uint32_t PlatDisplayModeCount() {
    if (!PlatWindowAvailable())
        return 0;
    int count = SDL_GetNumDisplayModes(0);
    // SDL answers with a negative number on failure, which the cast would turn into a huge count.
    return count > 0 ? (uint32_t)count : 0;
}

bool PlatDisplayModeGet(uint32_t index, PlatDisplayMode* mode) {
    SDL_DisplayMode m;
    // Indices run from 0 to PlatDisplayModeCount() - 1. SDL refuses others, and then *mode is left
    // as it was.
    if (!PlatWindowAvailable() || SDL_GetDisplayMode(0, (int)index, &m) != 0)
        return false;
    *mode = {(uint32_t)m.w, (uint32_t)m.h, (uint32_t)m.refresh_rate};
    return true;
}

bool PlatDisplayDesktopMode(PlatDisplayMode* mode) {
    SDL_DisplayMode m;
    if (!PlatWindowAvailable() || SDL_GetDesktopDisplayMode(0, &m) != 0)
        return false;
    *mode = {(uint32_t)m.w, (uint32_t)m.h, (uint32_t)m.refresh_rate};
    return true;
}
