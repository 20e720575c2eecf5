/*
 * Scans the arguments for a help or version request and, if there is one, prints the answer to
 * standard output and tells the caller to stop. The usage list walks the parser's option table and
 * looks up each description by name in a local table, so the two are joined only by spelling. The
 * exit status is 0 when the output was flushed without a stream error, otherwise 1.
 */
#include "main/mainhelp.h"

#include <cstdio>
#include <cstring>

#include "base/os/osstr.h"
#include "base/rtl/product.h"
#include "param/param.h"

namespace {

struct Described {
    const char* name;
    const char* text;
};

// What each option does in this program; the table itself is the
// parser's.
const Described s_texts[] = {
    {"authsrv", "the authentication server's host name"},
    {"bmp", "screen captures as BMP files"},
    {"character", "the character to play"},
    {"diag", "run the network diagnostics only"},
    {"dsound", "sound through the second sound device"},
    {"email", "the account's e-mail address"},
    {"exit", "end at once, touching nothing"},
    {"fps", "the highest frame rate"},
    {"fqdn", "name servers by their full host names"},
    {"lodfull", "models at their full detail"},
    {"image", "fill the archive with every file of the file servers"},
    {"mute", "start with the sound muted"},
    {"oldfov", "the older field of view"},
    {"password", "the account's password"},
    {"perf", "show performance figures"},
    {"port", "the file servers' port (and the authentication server's)"},
    {"portal", "the login portal's host name"},
    {"repair", "check and repair the data archive"},
    {"resetmap", "forget the map's state"},
    {"nofqdn", "name servers by their short host names"},
    {"noshaders", "draw without shaders"},
    {"nosound", "no sound"},
    {"noui", "no user interface"},
    {"uninstall", "remove the installation"},
    {"update", "check for a new program and files only"},
    {"windowed", "in a window, not full screen"},
    {"prefresetlocal", "start from the default local settings"},
    {"sndasio", "a sound output option"},
    {"sndfastbuf", "a sound output option"},
    {"sndwinmm", "a sound output option"},
};

const char* TextOf(const char* name) {
    for (const Described& d : s_texts)
        if (!strcmp(d.name, name))
            return d.text;
    // Reached for an option the parser knows but s_texts does not, so a new parser option still
    // appears in the help.
    return "(accepted, no effect here)";
}

void WriteUsage(const char* product, const char* program) {
    printf("Usage: %s [-option | -option=value | -option value ...]\n", program);
    printf("The %s game client. Options start with \"-\" or \"/\":\n\n", product);
    const char16_t* wide = nullptr;
    unsigned kind = 0;
    // The parser's table sets the order and the end of the list; an s_texts entry whose name it
    // lacks is not printed.
    for (unsigned i = 0; ParamGetOption(i, &wide, &kind); ++i) {
        char name[64];
        OsStrToNarrow(name, wide, sizeof(name));
        // Room for the longest result: dash, 63 characters of name, "=TEXT" and the terminator
        // make 70 bytes.
        char left[96];
        snprintf(left, sizeof(left), "-%s%s", name,
                 kind == PARAM_KIND_STRING ? "=TEXT" : kind == PARAM_KIND_VALUE ? "=N" : "");
        printf("  %-22s %s\n", left, TextOf(name));
    }
    printf("\n  %-22s %s\n  %-22s %s\n", "-h, --help", "show this text", "--version", "show the version");
}

}  // namespace

bool MainAnswerHelp(int argc, char** argv, int* status) {
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        help = help || !strcmp(argv[i], "--help") || !strcmp(argv[i], "-h");
        version = version || !strcmp(argv[i], "--version");
    }
    // *status stays unwritten here, so the caller may read it only after true.
    if (!help && !version)
        return false;
    char product[64];
    OsStrToNarrow(product, ProductGetName(), sizeof(product));
    // Help wins when both were asked for.
    if (help) {
        // Shows the bare program name: "/usr/bin/Tq" becomes "Tq", a name without a slash stays
        // whole, and an empty argument list falls back to "Tq".
        const char* slash = argc > 0 ? strrchr(argv[0], '/') : nullptr;
        WriteUsage(product, slash ? slash + 1 : argc > 0 ? argv[0] : "Tq");
    } else {
        printf("%s build %u\n", product, (unsigned)ProductGetBuild());
    }
    *status = fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
    return true;
}
