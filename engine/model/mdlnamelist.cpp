/*
 * Reads a counted list of zero-terminated UTF-16 names from a block of bytes, answering an empty
 * list when the block is cut short, and holds the shared log call for broken file rules.
 */
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/model/mdlfile.h"
#include "engine/model/mdlreadint.h"

void MdlRuleBroken(const char* rule) {
    LogMsg(LOG_ERROR, "Model: malformed file (%s)", rule);
}

void ModelReadNameList(const void* data, size_t size, std::vector<std::u16string>* names) {
    ASSERTMSG(names, "names");
    names->clear();
    ByteReader r(data, size);
    // The count is checked against the bytes left before the reserve, so a damaged count cannot
    // ask for a huge allocation.
    uint32_t count = r.U32();
    // Each name takes at least its terminator.
    if (!r.Ok() || !MdlFits(r, count, 2))
        return;
    names->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string name;
        for (;;) {
            if (!r.Has(2)) {
                names->clear();
                return;
            }
            char16_t c = (char16_t)r.U16();
            if (!c)
                break;
            name.push_back(c);
        }
        names->push_back(std::move(name));
    }
}
