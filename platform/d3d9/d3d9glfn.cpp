// The OpenGL entry points, looked up by name through the window system.
#include <cstring>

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

// The window system hands out an address for any name, so the version or
// the extension list decides.
PFNGLCLIPCONTROLPROC GlLoadClipControl(const GlFns& fn) {
    GLint major = 0, minor = 0;
    fn.GetIntegerv(GL_MAJOR_VERSION, &major);
    fn.GetIntegerv(GL_MINOR_VERSION, &minor);
    bool offered = major > 4 || (major == 4 && minor >= 5);
    auto stringAt = reinterpret_cast<PFNGLGETSTRINGIPROC>(PlatGlGetProcAddress("glGetStringi"));
    GLint count = 0;
    fn.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; !offered && stringAt && i < count; ++i) {
        const auto* name = reinterpret_cast<const char*>(stringAt(GL_EXTENSIONS, (GLuint)i));
        offered = name && !strcmp(name, "GL_ARB_clip_control");
    }
    fn.GetError();
    return offered ? reinterpret_cast<PFNGLCLIPCONTROLPROC>(PlatGlGetProcAddress("glClipControl")) : nullptr;
}
