/*
 * Runs the path functions on UTF-16 literals and compares the narrowed result with the exact text
 * expected. Inputs mix both kinds of slash while the expected strings hold only backslashes, so
 * the comparisons also check that separators are converted. Tables cover the ordinary cases;
 * separate tests cover a buffer that is both input and output, a result too long for its buffer,
 * and the running program's own location.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "tests/support/testtext.h"

namespace {

TEST(Path, JoinAddsOneSeparator) {
    struct Case {
        const char16_t* dir;
        const char16_t* name;
        const char* expected;
    } cases[] = {
        {u"a\\", u"b", "a\\b"},       {u"a", u"\\b", "a\\b"},        {u"a", u"b", "a\\b"},
        {u"a/", u"/b", "a\\b"},       {u"", u"b", "b"},             {u"", u"\\b", "b"},
        {u"c:\\x/y", u"z/w.txt", "c:\\x\\y\\z\\w.txt"}, {u"a\\", u"", "a\\"},
    };
    // An empty directory adds no separator and even drops the one the name starts with, so "" with
    // "\b" gives "b". An empty name leaves the directory's own separator in place.
    for (const Case& c : cases) {
        char16_t out[MAX_PATH];
        PathJoin(out, c.dir, c.name, MAX_PATH);
        EXPECT_EQ(Narrow(out), c.expected) << Narrow(c.dir) << " + " << Narrow(c.name);
    }
}

TEST(Path, JoinIntoEitherInput) {
    char16_t dir[MAX_PATH] = u"base";
    PathJoin(dir, dir, u"file", MAX_PATH);
    EXPECT_EQ(Narrow(dir), "base\\file");
    char16_t name[MAX_PATH] = u"file";
    PathJoin(name, u"base\\", name, MAX_PATH);
    EXPECT_EQ(Narrow(name), "base\\file");
}

TEST(Path, ResultsAreCutToTheBuffer) {
    char16_t out[6];
    out[5] = 'x';
    // The size counts the terminator: with 5, "abc\def" keeps four characters, "abc\". The array
    // is one element longer, so the 'x' at index 5 would show a write past the stated size.
    PathJoin(out, u"abc", u"def", 5);
    EXPECT_EQ(Narrow(out), "abc\\");
    EXPECT_EQ(out[5], 'x');
    PathSetExt(out, u"name", u"bmp", 5);
    EXPECT_EQ(Narrow(out), "name");
    PathGetFileName(out, u"dir\\longname", 1);
    EXPECT_EQ(out[0], 0);
}

TEST(Path, Extensions) {
    struct Case {
        const char16_t* path;
        const char16_t* ext;
        const char* set;
        const char* def;
        const char* removed;
    } cases[] = {
        {u"dir\\name.txt", u"bmp", "dir\\name.bmp", "dir\\name.txt", "dir\\name"},
        {u"dir\\name.txt", u".bmp", "dir\\name.bmp", "dir\\name.txt", "dir\\name"},
        {u"dir\\name", u".bmp", "dir\\name.bmp", "dir\\name.bmp", "dir\\name"},
        {u"dir.d/name", u"x", "dir.d\\name.x", "dir.d\\name.x", "dir.d\\name"},
        {u"a.b.c", u"d", "a.b.d", "a.b.c", "a.b"},
        {u"name.", u"x", "name.x", "name.", "name"},
    };
    // The extension starts at the last dot after the last separator: "a.b.c" loses only ".c", and
    // the dot in "dir.d" does not count. A lone final dot does count, so the default leaves
    // "name." alone.
    for (const Case& c : cases) {
        char16_t out[MAX_PATH];
        PathSetExt(out, c.path, c.ext, MAX_PATH);
        EXPECT_EQ(Narrow(out), c.set) << Narrow(c.path);
        PathDefaultExt(out, c.path, c.ext, MAX_PATH);
        EXPECT_EQ(Narrow(out), c.def) << Narrow(c.path);
        PathRemoveExt(out, c.path, MAX_PATH);
        EXPECT_EQ(Narrow(out), c.removed) << Narrow(c.path);
    }
    char16_t inPlace[MAX_PATH] = u"dir\\name.txt";
    PathSetExt(inPlace, inPlace, u"bmp", MAX_PATH);
    EXPECT_EQ(Narrow(inPlace), "dir\\name.bmp");
}

TEST(Path, DirectoryAndFileName) {
    struct Case {
        const char16_t* path;
        const char* dir;
        const char* name;
    } cases[] = {
        {u"c:\\games\\tq\\Tq.exe", "c:\\games\\tq\\", "Tq.exe"},
        {u"c:Tq.exe", "c:", "Tq.exe"},
        {u"/usr/lib/file.dat", "\\usr\\lib\\", "file.dat"},
        {u"\\\\server\\share\\dir\\f.txt", "\\\\server\\share\\dir\\", "f.txt"},
        {u"\\\\server\\share", "\\\\server\\share", ""},
        {u"plain", "", "plain"},
        {u"dir\\", "dir\\", ""},
    };
    // The two results split the path without loss: the directory keeps its final separator or
    // drive colon. A bare "\\server\share" is all directory, so "share" is not taken for a file
    // name.
    for (const Case& c : cases) {
        char16_t out[MAX_PATH];
        PathGetDir(out, c.path, MAX_PATH);
        EXPECT_EQ(Narrow(out), c.dir) << Narrow(c.path);
        PathGetFileName(out, c.path, MAX_PATH);
        EXPECT_EQ(Narrow(out), c.name) << Narrow(c.path);
    }
}

TEST(Path, ProgramDirHoldsTheProgram) {
    char16_t dir[MAX_PATH], file[MAX_PATH], name[MAX_PATH], joined[MAX_PATH];
    ASSERT_TRUE(PathGetProgramDir(dir, MAX_PATH));
    ASSERT_TRUE(PathGetProgramFile(file, MAX_PATH));
    ASSERT_GT(StrLen(dir), 0u);
    EXPECT_EQ(dir[StrLen(dir) - 1], '\\');
    PathGetFileName(name, file, MAX_PATH);
    // This is the test program's own file name, so renaming the build target means changing it
    // here.
    EXPECT_EQ(Narrow(name), "rtl_tests");
    PathJoin(joined, dir, name, MAX_PATH);
    EXPECT_EQ(Narrow(joined), Narrow(file));
    EXPECT_TRUE(PathIsDirectory(dir));
}

TEST(PathDeathTest, ExtensionMayNotBeTheDestination) {
    char16_t buf[MAX_PATH] = u"bmp";
    EXPECT_DEATH(PathSetExt(buf, u"a.txt", buf, MAX_PATH), "dst != ext");
    EXPECT_DEATH(PathDefaultExt(buf, u"a", buf, MAX_PATH), "dst != ext");
}

}  // namespace
