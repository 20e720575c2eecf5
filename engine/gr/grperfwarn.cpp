// Notices of slow pixel conversions.
#include <cstdio>

#include "engine/gr/grperf.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Null means that nobody listens.
GrPerfConversionSink s_sink = nullptr;

// Format names are plain ASCII.
void Narrow(char* dest, size_t size, uint32_t format) {
    // A format number outside the table is shown as "none" instead of being looked up.
    const char16_t* name = format < GR_FORMATS ? ImgFmtGetName(format) : u"none";
    size_t i = 0;
    // One byte is kept for the terminator, so a 32-byte buffer takes at most 31 characters; size
    // must be at least 1.
    for (; name[i] && i + 1 < size; ++i)
        dest[i] = (char)name[i];
    dest[i] = 0;
}

}  // namespace

void GrPerfWarnConversion(const char* file, uint32_t line, const char* operation, uint32_t destinationFormat,
                          uint32_t sourceFormat, uint32_t blitFlags) {
    (void)file;
    (void)line;
    // Without a listener no text is built.
    if (!s_sink)
        return;
    char source[32], dest[32], text[256];
    Narrow(source, sizeof(source), sourceFormat);
    Narrow(dest, sizeof(dest), destinationFormat);
    // The source is printed before the destination, the reverse of the parameter order. Text
    // beyond 255 characters is cut off.
    std::snprintf(text, sizeof(text), "%s: No direct blitter for conversion from %s to %s%s%s%s", operation, source,
                  dest, (blitFlags & 0x1) ? " (blending)" : "", (blitFlags & 0x4) ? " (preserve rgb)" : "",
                  (blitFlags & 0x2) ? " (preserve alpha)" : "");
    // The text lives on this stack frame, so a sink that keeps it must copy it.
    s_sink(text);
}

GrPerfConversionSink GrPerfSetConversionSink(GrPerfConversionSink sink) {
    GrPerfConversionSink previous = s_sink;
    s_sink = sink;
    return previous;
}
