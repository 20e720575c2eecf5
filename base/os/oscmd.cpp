#include "base/os/oscmd.h"

#include "base/os/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/str.h"

namespace {

TArray<char16_t> s_commandLine;

void AppendArgument(TArray<char>* line, const char* arg) {
    bool quote = !*arg;
    for (const char* p = arg; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '"')
            quote = true;
    }
    if (!quote) {
        line->Append(arg, StrLenA(arg));
        return;
    }
    line->Add('"');
    unsigned slashes = 0;
    for (const char* p = arg; *p; ++p) {
        if (*p == '\\') {
            ++slashes;
        } else if (*p == '"') {
            // Backslashes before a quote are doubled, and the quote escaped.
            for (unsigned i = 0; i < slashes + 1; ++i)
                line->Add('\\');
            slashes = 0;
        } else {
            slashes = 0;
        }
        line->Add(*p);
    }
    for (unsigned i = 0; i < slashes; ++i)
        line->Add('\\');
    line->Add('"');
}

}  // namespace

void OsSetCommandLine(int argc, const char* const* argv) {
    TArray<char> line;
    for (int i = 0; i < argc; ++i) {
        if (i)
            line.Add(' ');
        AppendArgument(&line, argv[i]);
    }
    line.Add(0);
    s_commandLine.SetCount(line.Count());
    OsStrToWide(s_commandLine.Ptr(), line.Ptr(), line.Count());
}

const char16_t* OsGetCommandLine() {
    return s_commandLine.Count() ? s_commandLine.Ptr() : u"";
}
