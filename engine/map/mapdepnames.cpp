/*
 * Indexes a packed name list by pointers into the caller's memory, which must outlive the result.
 */
#include "engine/map/mapdepnames.h"

std::vector<const char16_t*> MapDepNames(const char16_t* deps) {
    std::vector<const char16_t*> names;
    if (!deps)
        return names;
    for (const char16_t* p = deps; *p;) {
        names.push_back(p);
        while (*p)
            ++p;
        ++p;
    }
    return names;
}
