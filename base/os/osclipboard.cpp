/*
 * Moves text between the program's UTF-16 strings and the window platform's narrow clipboard
 * calls, through a temporary buffer freed before returning. With no window API, reading gives an
 * empty string and writing leaves the clipboard alone.
 */
#include "base/os/osstr.h"
#include "base/os/ostime.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/os/oswindow.h"
#include "platform/window/api/platwindowapi.h"

const char16_t* OsClipboardGetText(unsigned maxChars, TArray<char16_t>* text) {
    ASSERT(maxChars);
    ASSERT(text);
    ASSERTMSG(!text->Count(), "!text->Count()");
    if (!maxChars || !text)
        return u"";
    // A UTF-16 unit takes at most three UTF-8 bytes.
    size_t bytes = (size_t)maxChars * 3 + 1;
    char* narrow = static_cast<char*>(MEMALLOC(bytes, 0));
    text->SetCount(maxChars);
    // Remains the result when there is no API or clipboardGet fails.
    text->Ptr()[0] = 0;
    const PlatWindowApi* api = OsWindowApiGet();
    if (api && api->clipboardGet(narrow, (unsigned)bytes))
        OsStrToWide(text->Ptr(), narrow, maxChars);
    MemFree(narrow);
    // Drops the unused room: "abc" leaves a count of 4, terminator included.
    text->SetCount(StrLen(text->Ptr()) + 1);
    return text->Ptr();
}

void OsClipboardSetText(const char16_t* text) {
    ASSERT(text);
    if (!text)
        return;
    size_t bytes = (size_t)OsStrNarrowBytes(text) + 1;
    char* narrow = static_cast<char*>(MEMALLOC(bytes, 0));
    OsStrToNarrow(narrow, text, (unsigned)bytes);
    if (const PlatWindowApi* api = OsWindowApiGet())
        api->clipboardSet(narrow);
    MemFree(narrow);
}
