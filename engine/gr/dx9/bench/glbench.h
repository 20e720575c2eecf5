// What the benchmarks beside plain OpenGL share: the display, entry points
// of the current context, an SDL2 window of its own with an OpenGL 3.3
// core context, and programs of two sources.
#pragma once

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"

// The display in DISPLAY or a private Xvfb; else the benchmark is skipped.
inline bool DisplayUp(benchmark::State& state) {
    if (EnsureDisplay() && PlatWindowAvailable())
        return true;
    state.SkipWithError("no display");
    return false;
}

template <class F>
F Gl(const char* name) {
    return reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

// Double-buffered, made current, swapping without waiting for the retrace;
// without a context the benchmark is skipped. depthBits and stencilBits 0
// leave the depth and stencil buffers at SDL's defaults.
struct SdlGlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;

    SdlGlWindow(benchmark::State& state, uint32_t width, uint32_t height, int depthBits = 0, int stencilBits = 0) {
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        if (depthBits)
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);
        if (stencilBits)
            SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencilBits);
        window = SDL_CreateWindow("bench", 0, 0, (int)width, (int)height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        context = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!context) {
            state.SkipWithError("no context");
            return;
        }
        SDL_GL_SetSwapInterval(0);
    }
    ~SdlGlWindow() {
        if (context)
            SDL_GL_DeleteContext(context);
        if (window)
            SDL_DestroyWindow(window);
    }
    SdlGlWindow(const SdlGlWindow&) = delete;
    SdlGlWindow& operator=(const SdlGlWindow&) = delete;
};

// A linked program of a vertex and a fragment source, in the current context.
inline GLuint GlProgram(const char* vertex, const char* fragment) {
    auto createShader = Gl<PFNGLCREATESHADERPROC>("glCreateShader");
    auto shaderSource = Gl<PFNGLSHADERSOURCEPROC>("glShaderSource");
    auto compileShader = Gl<PFNGLCOMPILESHADERPROC>("glCompileShader");
    auto createProgram = Gl<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
    auto attachShader = Gl<PFNGLATTACHSHADERPROC>("glAttachShader");
    auto linkProgram = Gl<PFNGLLINKPROGRAMPROC>("glLinkProgram");
    GLuint program = createProgram();
    for (auto [kind, source] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertex},
                                std::pair<GLenum, const char*>{GL_FRAGMENT_SHADER, fragment}}) {
        GLuint shader = createShader(kind);
        shaderSource(shader, 1, &source, nullptr);
        compileShader(shader);
        attachShader(program, shader);
    }
    linkProgram(program);
    return program;
}
