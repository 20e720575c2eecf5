/*
 * Wraps the dynamic loader's open, lookup and close; a PlatLibrary pointer is the dlopen handle
 * itself under another type.
 */
#include "platform/portal/portalload.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

void CopyError(char* error, unsigned errorBytes) {
    if (!error || !errorBytes)
        return;
    // dlerror clears the message as it returns it, so one call's result is kept.
    const char* text = dlerror();
    snprintf(error, errorBytes, "%s", text ? text : "");
}

}  // namespace

PlatLibrary* PlatLibraryLoad(const char* path, char* error, unsigned errorBytes) {
    // RTLD_NOW makes unresolved functions fail here, not at their first call.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        CopyError(error, errorBytes);
    return static_cast<PlatLibrary*>(handle);
}

void* PlatLibraryFind(PlatLibrary* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

bool PlatLibraryFree(PlatLibrary* library, char* error, unsigned errorBytes) {
    if (!library)
        return true;
    if (dlclose(library) == 0)
        return true;
    CopyError(error, errorBytes);
    return false;
}
