/*
 * Parses the command line once into static tables of flags, strings and values, which the rest of
 * the program reads and may overwrite by option id. ParamInitialize fills the tables from the
 * parser, and until it has run they read as zero or empty. Each table is indexed by the id less
 * the first id of its kind, and each access asserts that range. Parse errors do not stop the
 * filling; they make the result false and leave the first message for ParamGetError. The tables
 * have no lock.
 */
#include "param/param.h"

#include <iterator>

#include "base/rtl/cmd.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

namespace {

uint32_t s_flags[39];
char16_t s_strings[12][PARAM_STRING_CHARS];
uint32_t s_values[4];
bool s_parsed;
bool s_clean;
char16_t s_error[256];

// The first message is the one shown; every one is logged.
void OnError(const char16_t* message, unsigned, const char16_t*, const char16_t*, void*) {
    LogMsgW(LOG_ERROR, u"Command line: %s", message);
    s_clean = false;
    if (!s_error[0])
        StrCopy(s_error, message, std::size(s_error));
}

constexpr uint32_t OPT_FLAG = CMD_TYPE_FLAG;
constexpr uint32_t OPT_STRING = CMD_TYPE_STRING;
constexpr uint32_t OPT_VALUE = CMD_TYPE_UNSIGNED;

// An id must lie in the range of its option's kind, or ParamInitialize asserts while copying. The
// position in this table is the index that ParamGetOption takes.
const CmdArgDef s_options[] = {
    {OPT_STRING, u"authsrv", 40},
    {OPT_FLAG, u"bmp", 1},
    {OPT_STRING, u"character", 41},
    {OPT_FLAG, u"diag", 3},
    {OPT_FLAG, u"dsound", 4},
    {OPT_FLAG, u"dx8", 6},
    {OPT_STRING, u"email", 42},
    {OPT_FLAG, u"exit", 38},
    {OPT_VALUE, u"fps", 53},
    {OPT_FLAG, u"fqdn", 9},
    {OPT_FLAG, u"lodfull", 12},
    {OPT_FLAG, u"image", 5},
    {OPT_STRING, u"map", 43},
    {OPT_FLAG, u"mce", 25},
    {OPT_FLAG, u"mute", 15},
    {OPT_FLAG, u"newauth", 35},
    {OPT_FLAG, u"oldauth", 23},
    {OPT_FLAG, u"oldfov", 21},
    {OPT_STRING, u"password", 45},
    {OPT_FLAG, u"perf", 22},
    {OPT_VALUE, u"port", 51},
    {OPT_STRING, u"portal", 49},
    {OPT_STRING, u"portaldll", 48},
    {OPT_FLAG, u"repair", 26},
    {OPT_FLAG, u"resetmap", 27},
    {OPT_FLAG, u"nofqdn", 8},
    {OPT_FLAG, u"noshaders", 18},
    {OPT_FLAG, u"nosound", 19},
    {OPT_FLAG, u"noui", 20},
    {OPT_FLAG, u"sndasio", 28},
    {OPT_FLAG, u"sndfastbuf", 29},
    {OPT_FLAG, u"sndwinmm", 30},
    {OPT_FLAG, u"uninstall", 33},
    {OPT_FLAG, u"update", 34},
    {OPT_FLAG, u"windowed", 36},
    {OPT_FLAG, u"prefresetlocal", 37},
};
static_assert(std::size(s_options) == 36);

}  // namespace

bool ParamInitialize() {
    // A later call answers the first result without parsing again, so values changed through the
    // setters are kept.
    if (s_parsed)
        return s_clean;
    s_parsed = true;
    s_clean = true;

    HCmdParser parser = CmdParserCreate(s_options, std::size(s_options));
    ASSERTMSG(parser, "parser");
    // A port is 16 bits; a frame rate above a million has no frame period.
    CmdSetRange(parser, 51, 0, 65535);
    CmdSetRange(parser, 53, 0, 1000000);
    // Either a false result here or a call to OnError makes the outcome unclean.
    if (!CmdParse(parser, nullptr, OnError, nullptr, nullptr))
        s_clean = false;

    // Runs after a failed parse too, and over every option, given or not, so each entry takes
    // whatever the parser holds for it.
    for (const CmdArgDef* ptr = s_options; ptr != s_options + std::size(s_options); ++ptr) {
        switch (ptr->flags & CMD_TYPE_MASK) {
            case OPT_FLAG:
                ASSERTMSG(ptr->id - PARAM_FLAG_FIRST < std::size(s_flags),
                          "ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags)");
                // Flags are reduced to 0 or 1 here, while ParamSetFlag stores its value as given.
                s_flags[ptr->id - PARAM_FLAG_FIRST] = CmdGetValue(parser, ptr->id) != 0;
                break;
            case OPT_STRING:
                ASSERTMSG(ptr->id - PARAM_STRING_FIRST < std::size(s_strings),
                          "ptr->id - PARAM_STRING_FIRST < arrsize(s_strings)");
                // For a string option the parser's value is a pointer to the text. The text is
                // copied, so the table does not depend on the parser after it is closed.
                StrCopy(s_strings[ptr->id - PARAM_STRING_FIRST],
                        (const char16_t*)CmdGetValue(parser, ptr->id), PARAM_STRING_CHARS);
                break;
            case OPT_VALUE:
                ASSERTMSG(ptr->id - PARAM_VALUE_FIRST < std::size(s_values),
                          "ptr->id - PARAM_VALUE_FIRST < arrsize(s_values)");
                s_values[ptr->id - PARAM_VALUE_FIRST] = (uint32_t)CmdGetValue(parser, ptr->id);
                break;
            default:
                ASSERT_SWITCH(ptr->flags & CMD_TYPE_MASK);
        }
    }
    // Closed only after the loop, which still asks the parser for values.
    HandleClose(parser);
    return s_clean;
}

// Lets a caller list the options by counting up from 0 until the answer is false. Past the end,
// name and kind are left untouched.
bool ParamGetOption(unsigned index, const char16_t** name, unsigned* kind) {
    if (index >= std::size(s_options))
        return false;
    *name = s_options[index].name;
    switch (s_options[index].flags & CMD_TYPE_MASK) {
        case OPT_STRING: *kind = PARAM_KIND_STRING; break;
        case OPT_VALUE: *kind = PARAM_KIND_VALUE; break;
        default: *kind = PARAM_KIND_FLAG; break;
    }
    return true;
}

// Empty unless OnError has stored a message. The buffer is static, so the pointer stays valid.
const char16_t* ParamGetError() {
    return s_error;
}

uint32_t ParamGetFlag(unsigned flag) {
    // The subtraction is unsigned, so this one comparison checks both ends: an id one below the
    // first wraps to 4294967295 and fails.
    ASSERTMSG(flag - PARAM_FLAG_FIRST < std::size(s_flags),
              "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    return s_flags[flag - PARAM_FLAG_FIRST];
}

// Answers a pointer into the table, not a copy: a later ParamSetString on the same option changes
// the text it points to.
const char16_t* ParamGetString(unsigned string) {
    ASSERTMSG(string - PARAM_STRING_FIRST < std::size(s_strings),
              "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
    return s_strings[string - PARAM_STRING_FIRST];
}

uint32_t ParamGetValue(unsigned value) {
    ASSERTMSG(value - PARAM_VALUE_FIRST < std::size(s_values),
              "value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))");
    return s_values[value - PARAM_VALUE_FIRST];
}

unsigned ParamSetFlag(unsigned flag, uint32_t value) {
    ASSERTMSG(flag - PARAM_FLAG_FIRST < std::size(s_flags),
              "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    s_flags[flag - PARAM_FLAG_FIRST] = value;
    return 1;
}

unsigned ParamSetString(unsigned string, const char16_t* text) {
    ASSERTMSG(string - PARAM_STRING_FIRST < std::size(s_strings),
              "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
    // What the text replaces may be a secret (a password once used): none
    // of it stays behind the new one. Wiped after the copy, as the text may
    // be the option's own.
    char16_t* dest = s_strings[string - PARAM_STRING_FIRST];
    // The extra one counts the terminator. Putting "abc" over "hunter22" gives used = 4, and the
    // "er22" still behind it is wiped. A text that fills the slot leaves nothing to wipe.
    const unsigned used = StrCopyLen(dest, text, PARAM_STRING_CHARS) + 1;
    MemWipe(dest + used, (PARAM_STRING_CHARS - used) * sizeof(char16_t));
    return 1;
}
