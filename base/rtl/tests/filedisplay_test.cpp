/*
 * Checks that FileGetDisplayName turns an archive id path into hex of at least six digits and
 * leaves other paths alone, except that the characters 0x01 and 0x7F become question marks.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/file.h"
#include "base/rtl/filedisplay.h"
#include "base/rtl/mem.h"

namespace {

std::u16string Display(const char16_t* path) {
    char16_t* name = FileGetDisplayName(path);
    // The caller owns the returned name, so it is copied before it is freed.
    std::u16string copy(name);
    MemFree(name);
    return copy;
}

TEST(FileDisplayName, ArchiveIdsAsHexAndPathsAsTheyAre) {
    char16_t archive[3];
    FileIdToName(0x1234, archive);
    EXPECT_EQ(Display(archive), u"0x001234");
    FileIdToName(0xABCDEF12, archive);
    EXPECT_EQ(Display(archive), u"0xabcdef12");
    EXPECT_EQ(Display(u"models/tree.mdl"), u"models/tree.mdl");
    EXPECT_EQ(Display(u""), u"");
    EXPECT_EQ(Display(u"models/\x01tree\x7f.mdl"), u"models/?tree?.mdl");
}

}  // namespace
