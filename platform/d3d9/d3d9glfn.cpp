// The OpenGL entry points, looked up by name through the window system.
#include "platform/d3d9/d3d9glint.h"
#include "platform/window/platgl.h"

bool GlLoadFunctions(GlFns* fns) {
    bool all = true;
#define TQ_GL_LOAD(type, name)                                                   \
    fns->name = reinterpret_cast<type>(PlatGlGetProcAddress("gl" #name));        \
    all = all && fns->name;
    TQ_GL_FUNCTIONS(TQ_GL_LOAD)
#undef TQ_GL_LOAD
    return all;
}
