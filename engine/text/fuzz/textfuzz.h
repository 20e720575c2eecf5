// The property context the text fuzz targets run in.
#pragma once

#include "base/os/exe/exeheap.h"
#include "base/rtl/prop.h"
#include "engine/text/textint.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

inline void TextFuzzEnter() {
    static PropContext* s_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(s_context);
}

// A text as the decoder may hand it on: terminated, with no character of
// the stored ones below STRING_CHAR_FIRST but the structure words 1 and 3.
inline bool TextFuzzShowable(const char16_t* text) {
    for (; *text; ++text) {
        if (*text < STRING_CHAR_FIRST && *text != TERM_INTERMEDIATE && *text != CONCAT_LITERAL)
            return false;
    }
    return true;
}
