#include "base/os/oscmd.h"

#include <strings.h>

#include "base/os/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/mem.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/str.h"

namespace {

TArray<char16_t> s_commandLine;
TArray<char16_t> s_lostArgument;
int s_argc;
char** s_argv;

// The parser's token separators: a token holding none of them goes as it
// is; any other is quoted, and a quoted token runs to the next double quote
// with every other character (backslashes included) taken as it stands.
bool NeedsQuotes(const char* arg) {
    if (!*arg)
        return true;
    for (const char* p = arg; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\x1A')
            return true;
    }
    return false;
}

void SetWide(TArray<char16_t>* dest, const TArray<char>& narrow) {
    dest->SetCount(narrow.Count());
    OsStrToWide(dest->Ptr(), narrow.Ptr(), narrow.Count());
}

bool Blank(char16_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1A';
}

void Wipe(TArray<char16_t>* array) {
    if (array->Count())
        MemWipe(array->Ptr(), array->Count() * sizeof(char16_t));
}

void Wipe(TArray<char>* array) {
    if (array->Count())
        MemWipe(array->Ptr(), array->Count());
}

// The option whose value is kept out of every log.
constexpr char SECRET_NAME[] = "password";

// The process's own strings: an argument that is the text, or ends in it
// after an option's '=' or ':', loses it.
void WipeArguments(const char16_t* text) {
    if (!s_argv)
        return;
    const unsigned bytes = OsStrNarrowBytes(text);
    TArray<char> narrow;
    narrow.SetCount(bytes + 1);
    OsStrToNarrow(narrow.Ptr(), text, bytes + 1);
    for (int i = 1; i < s_argc; ++i) {
        char* arg = s_argv[i];
        const size_t length = arg ? StrLenA(arg) : 0;
        if (!bytes || length < bytes || MemCompare(arg + length - bytes, narrow.Ptr(), bytes))
            continue;
        if (length == bytes || arg[length - bytes - 1] == '=' || arg[length - bytes - 1] == ':')
            MemWipe(arg + length - bytes, bytes);
    }
    Wipe(&narrow);
}

}  // namespace

void OsSetProcessArguments(int argc, char** argv) {
    s_argc = argc;
    s_argv = argv;
}

std::string OsCmdShownArgument(const char* arg, OsCmdShowState* state) {
    if (*state == OS_CMD_SHOW_VALUE_NEXT) {
        *state = OS_CMD_SHOW_AFTER_VALUE;
        return "*";
    }
    const bool option = arg[0] == '-' || arg[0] == '/';
    if (*state == OS_CMD_SHOW_AFTER_VALUE && !option)
        return "*";
    *state = OS_CMD_SHOW_PLAIN;
    if (!option)
        return arg;
    // Case as the parser matches names: any case; anywhere in the option,
    // as flags run together before it.
    constexpr size_t NAME_LEN = sizeof(SECRET_NAME) - 1;
    for (const char* p = arg + 1; *p; ++p) {
        if (strncasecmp(p, SECRET_NAME, NAME_LEN))
            continue;
        const char* value = p + NAME_LEN;
        if (*value == '=' || *value == ':')
            ++value;
        if (!*value) {
            *state = OS_CMD_SHOW_VALUE_NEXT;
            return arg;
        }
        *state = OS_CMD_SHOW_AFTER_VALUE;
        return std::string(arg, (size_t)(value - arg)) + "*";
    }
    return arg;
}

void OsSetCommandLine(int argc, const char* const* argv) {
    TArray<char> line;
    TArray<char> lost;
    OsCmdShowState show = OS_CMD_SHOW_PLAIN;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        // The parse reports a lost argument: a password is not shown.
        std::string shown = i ? OsCmdShownArgument(arg, &show) : std::string();
        if (StrChrA(arg, '"')) {
            // Left out, an empty token keeping its place; the parse reports
            // it (the program path is only skipped).
            if (i && !lost.Count()) {
                lost.Append(shown.c_str(), (unsigned)shown.size());
                lost.Add(0);
            }
            if (i)
                line.Add(' ');
            line.Append("\"\"", 2);
            continue;
        }
        if (i)
            line.Add(' ');
        bool quote = NeedsQuotes(arg);
        if (quote)
            line.Add('"');
        line.Append(arg, StrLenA(arg));
        if (quote)
            line.Add('"');
    }
    line.Add(0);
    Wipe(&s_commandLine);
    SetWide(&s_commandLine, line);
    Wipe(&s_lostArgument);
    s_lostArgument.SetCount(0);
    if (lost.Count())
        SetWide(&s_lostArgument, lost);
    // The arguments may hold a secret.
    Wipe(&line);
    Wipe(&lost);
}

void OsWipeCommandLineValue(const char16_t* text) {
    const unsigned length = text ? StrLen(text) : 0;
    const unsigned count = s_commandLine.Count();
    if (!length)
        return;
    WipeArguments(text);
    if (!count)
        return;
    const char16_t* line = s_commandLine.Ptr();
    TArray<char16_t> kept;
    for (unsigned i = 0; i < count;) {
        const char16_t before = i ? line[i - 1] : ' ';
        const char16_t after = i + length < count ? line[i + length] : 0;
        const bool starts = Blank(before) || before == '"' || before == '=' || before == ':';
        const bool ends = !after || Blank(after) || after == '"';
        if (i + length <= count && starts && ends && !StrCmp(line + i, text, length)) {
            // A bare argument becomes an empty quoted one; the rest keep
            // their quotes or option around nothing.
            if (Blank(before))
                kept.Append(u"\"\"", 2);
            i += length;
            continue;
        }
        kept.Add(line[i++]);
    }
    Wipe(&s_commandLine);
    s_commandLine.SetCount(kept.Count());
    for (unsigned i = 0; i < kept.Count(); ++i)
        s_commandLine[i] = kept[i];
    Wipe(&kept);
}

const char16_t* OsGetCommandLine() {
    return s_commandLine.Count() ? s_commandLine.Ptr() : u"";
}

const char16_t* OsGetCommandLineLostArgument() {
    return s_lostArgument.Count() ? s_lostArgument.Ptr() : nullptr;
}
