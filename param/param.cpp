#include "param/param.h"

#include "base/rtl/cmd.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

namespace {

uint32_t s_flags[39];
char16_t s_strings[12][PARAM_STRING_CHARS];
uint32_t s_values[4];
bool s_parsed;

constexpr uint32_t kFlag = CMD_TYPE_FLAG;
constexpr uint32_t kString = CMD_TYPE_STRING;
constexpr uint32_t kValue = CMD_TYPE_UNSIGNED;

const CmdArgDef s_options[] = {
    {kString, u"authsrv", 40},
    {kFlag, u"bmp", 1},
    {kString, u"character", 41},
    {kFlag, u"diag", 3},
    {kFlag, u"dsound", 4},
    {kFlag, u"dx8", 6},
    {kString, u"email", 42},
    {kFlag, u"exit", 38},
    {kValue, u"fps", 53},
    {kFlag, u"fqdn", 9},
    {kFlag, u"lodfull", 12},
    {kFlag, u"image", 5},
    {kString, u"map", 43},
    {kFlag, u"mce", 25},
    {kFlag, u"mute", 15},
    {kFlag, u"newauth", 35},
    {kFlag, u"oldauth", 23},
    {kFlag, u"oldfov", 21},
    {kString, u"password", 45},
    {kFlag, u"perf", 22},
    {kValue, u"port", 51},
    {kString, u"portal", 49},
    {kString, u"portaldll", 48},
    {kFlag, u"repair", 26},
    {kFlag, u"resetmap", 27},
    {kFlag, u"nofqdn", 8},
    {kFlag, u"noshaders", 18},
    {kFlag, u"nosound", 19},
    {kFlag, u"noui", 20},
    {kFlag, u"sndasio", 28},
    {kFlag, u"sndfastbuf", 29},
    {kFlag, u"sndwinmm", 30},
    {kFlag, u"uninstall", 33},
    {kFlag, u"update", 34},
    {kFlag, u"windowed", 36},
    {kFlag, u"prefresetlocal", 37},
};
static_assert(arrsize(s_options) == 36);

}  // namespace

void ParamInitialize() {
    if (s_parsed)
        return;
    s_parsed = true;

    HCmdParser parser = CmdParserCreate(s_options, arrsize(s_options));
    ASSERTMSG(parser, "parser");
    CmdParse(parser, nullptr, nullptr, nullptr, nullptr);

    for (const CmdArgDef* ptr = s_options; ptr != s_options + arrsize(s_options); ++ptr) {
        switch (ptr->flags & CMD_TYPE_MASK) {
            case kFlag:
                ASSERTMSG(ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags),
                          "ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags)");
                s_flags[ptr->id - PARAM_FLAG_FIRST] = CmdGetValue(parser, ptr->id) != 0;
                break;
            case kString:
                ASSERTMSG(ptr->id - PARAM_STRING_FIRST < arrsize(s_strings),
                          "ptr->id - PARAM_STRING_FIRST < arrsize(s_strings)");
                StrCopy(s_strings[ptr->id - PARAM_STRING_FIRST],
                        (const char16_t*)CmdGetValue(parser, ptr->id), PARAM_STRING_CHARS);
                break;
            case kValue:
                ASSERTMSG(ptr->id - PARAM_VALUE_FIRST < arrsize(s_values),
                          "ptr->id - PARAM_VALUE_FIRST < arrsize(s_values)");
                s_values[ptr->id - PARAM_VALUE_FIRST] = (uint32_t)CmdGetValue(parser, ptr->id);
                break;
            default:
                ASSERT_SWITCH(ptr->flags & CMD_TYPE_MASK);
        }
    }
    HandleClose(parser);
}

uint32_t ParamGetFlag(unsigned flag) {
    ASSERTMSG(flag - PARAM_FLAG_FIRST < arrsize(s_flags),
              "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    return s_flags[flag - PARAM_FLAG_FIRST];
}

const char16_t* ParamGetString(unsigned string) {
    ASSERTMSG(string - PARAM_STRING_FIRST < arrsize(s_strings),
              "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
    return s_strings[string - PARAM_STRING_FIRST];
}

uint32_t ParamGetValue(unsigned value) {
    ASSERTMSG(value - PARAM_VALUE_FIRST < arrsize(s_values),
              "value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))");
    return s_values[value - PARAM_VALUE_FIRST];
}

unsigned ParamSetFlag(unsigned flag, uint32_t value) {
    ASSERTMSG(flag - PARAM_FLAG_FIRST < arrsize(s_flags),
              "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    s_flags[flag - PARAM_FLAG_FIRST] = value;
    return 1;
}

unsigned ParamSetString(unsigned string, const char16_t* text) {
    ASSERTMSG(string - PARAM_STRING_FIRST < arrsize(s_strings),
              "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
    StrCopy(s_strings[string - PARAM_STRING_FIRST], text, PARAM_STRING_CHARS);
    return 1;
}
