// Loading the rendering service: the setting names the implementation, as
// the presence of the library did.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3d9/d3d9impint.h"

namespace {

// Holds process-wide settings that choose which table D3d9Load hands out, and carries messages to
// a procedure or to stderr. D3d9Load reads the settings afresh at each call, so a change reaches
// later loads and leaves tables already handed out alone.
enum Implementation { IMPL_GL, IMPL_RECORDING, IMPL_UNAVAILABLE };

const struct {
    const char* name;
    Implementation impl;
} s_names[] = {
    {"gl", IMPL_GL},
    {"recording", IMPL_RECORDING},
    {"unavailable", IMPL_UNAVAILABLE},
};

Implementation s_impl = IMPL_GL;
const D3d9Api* s_override = nullptr;
std::string s_displayMemory = "512 MB";
void (*s_messageProc)(const char*) = nullptr;

}  // namespace

bool D3d9SetImplementation(const char* name) {
    // A null or unknown name leaves the former choice in place.
    for (const auto& entry : s_names) {
        if (name && !strcmp(name, entry.name)) {
            s_impl = entry.impl;
            return true;
        }
    }
    return false;
}

const char* D3d9GetImplementation() {
    for (const auto& entry : s_names) {
        if (entry.impl == s_impl)
            return entry.name;
    }
    return "";
}

const D3d9Api* D3d9Load() {
    // The override wins over the named implementation, even over "unavailable", which otherwise
    // gives null.
    if (s_override)
        return s_override;
    switch (s_impl) {
    case IMPL_RECORDING:
        return D3d9RecordingApi();
    case IMPL_GL:
        return D3d9GlApi();
    case IMPL_UNAVAILABLE:
        break;
    }
    return nullptr;
}

void D3d9Unload(const D3d9Api*) {}

void D3d9SetApiOverride(const D3d9Api* api) {
    s_override = api;
}

const char* D3d9GetDisplayMemoryText() {
    return s_displayMemory.c_str();
}

void D3d9SetDisplayMemoryText(const char* text) {
    // Null becomes empty text. Setting new text can invalidate a pointer the getter gave out
    // earlier.
    s_displayMemory = text ? text : "";
}

void D3d9SetMessageProc(void (*proc)(const char* text)) {
    s_messageProc = proc;
}

void D3d9Message(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 511 characters and the terminator.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (s_messageProc)
        s_messageProc(text);
    else
        fprintf(stderr, "%s\n", text);
}
