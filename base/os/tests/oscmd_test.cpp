#include <gtest/gtest.h>

#include "base/os/oscmd.h"
#include "base/rtl/str.h"

namespace {

TEST(OsCmd, QuotesArgumentsThatNeedIt) {
    struct Case {
        std::vector<const char*> args;
        const char16_t* line;
    } cases[] = {
        {{"Tq", "-windowed"}, u"Tq -windowed"},
        {{"/opt/tq/Tq", "-email", "a b@c"}, u"/opt/tq/Tq -email \"a b@c\""},
        {{"Tq", ""}, u"Tq \"\""},
        {{"Tq", "say \"hi\""}, u"Tq \"say \\\"hi\\\"\""},
        {{"Tq", "dir with\\"}, u"Tq \"dir with\\\\\""},
        {{"Tq", "a\\\"b c"}, u"Tq \"a\\\\\\\"b c\""},
        {{"Tq", "C:\\x\\y"}, u"Tq C:\\x\\y"},
    };
    for (const Case& c : cases) {
        OsSetCommandLine((int)c.args.size(), c.args.data());
        EXPECT_EQ(StrCmp(OsGetCommandLine(), c.line), 0) << c.args.back();
    }
}

}  // namespace
