/*
 * Picks the log text of a path by whether it yields an archive file id.
 */
#include "base/rtl/filedisplay.h"

#include "base/rtl/file.h"
#include "base/rtl/str.h"

char16_t* FileGetDisplayName(const char16_t* path) {
    uint32_t fileId = FileIdFromName(path);
    if (!fileId) {
        char16_t* copy = StrDup(path ? path : u"");
        StrMakePrintable(copy);
        return copy;
    }
    // Ten characters at most, as in 0xFE010000, plus the terminator.
    char16_t name[11];
    StrPrintf(name, 11, u"%#08x", fileId);
    return StrDup(name);
}
