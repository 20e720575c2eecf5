/*
 * Exercises the path functions: splitting and joining, normalising to full paths, relative paths,
 * creating and removing directories, file search, well-known folders and the conversion to host
 * names. Text-only behaviour is checked by tables of inputs and expected results, while disk
 * behaviour runs inside a TempDir that deletes itself. Setup calls the host directly with "/"
 * paths, and the functions under test get the same location in "\" form through Prog, so the two
 * views must name the same place. Some tests change the current directory or environment
 * variables, which belong to the whole process, so they cannot share it with tests running in
 * parallel.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/rtl/str.h"

namespace {

// The capacity is in bytes, which for char equals the element count; W passes a bare 1024 because
// sizeof there would give 2048 for the same number of char16_t units.
std::string U8(const char16_t* s) {
    char out[1024];
    OsStrToNarrow(out, s, sizeof(out));
    return out;
}

std::u16string W(const std::string& s) {
    char16_t out[1024];
    OsStrToWide(out, s.c_str(), 1024);
    return out;
}

// The program's form of a host path ("\" separators).
std::u16string Prog(const std::string& native) {
    std::u16string w = W(native);
    // Each "/" is replaced, so "/tmp/a" becomes "\tmp\a"; expected values built this way match the
    // functions' output separator.
    std::replace(w.begin(), w.end(), u'/', u'\\');
    return w;
}

class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // array; the string member then copies the result before the array goes out of scope.
        char pattern[] = "/tmp/tqpathXXXXXX";
        m_native = mkdtemp(pattern);
    }
    ~TempDir() {
        // The name holds only the fixed prefix and the characters mkdtemp chose, so single quotes
        // are enough for the shell. A status of 0 means rm removed the whole tree.
        std::string cmd = "rm -rf '" + m_native + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    const std::string& Native() const { return m_native; }
    // An empty rel gives the directory itself without a trailing separator, so callers that need
    // one add it.
    std::u16string Path(const std::string& rel = "") const { return Prog(rel.empty() ? m_native : m_native + "/" + rel); }
    // A failed ASSERT here returns from this helper only; the calling test goes on and fails later
    // for lack of the file.
    void Write(const std::string& rel, const std::string& text = "x") const {
        FILE* f = fopen((m_native + "/" + rel).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }
    // Makes a single level, so callers create "sub" before "sub/deeper".
    void Mkdir(const std::string& rel) const { ASSERT_EQ(mkdir((m_native + "/" + rel).c_str(), 0777), 0); }

private:
    std::string m_native;
};

// In each row the four parts put end to end give the path back exactly, with its separators as
// written. The last dot starts the extension, but only after the last separator: "dir.v2\name" has
// none, and ".profile" is all extension. For a network path the drive part is the whole
// "\\server\share".
TEST(PathSplit, SplitsIntoDriveDirNameExt) {
    struct Case {
        const char16_t* path;
        const char16_t *drive, *dir, *name, *ext;
    } cases[] = {
        {u"C:\\dir\\name.ext", u"C:", u"\\dir\\", u"name", u".ext"},
        {u"name", u"", u"", u"name", u""},
        {u"dir.v2\\name", u"", u"dir.v2\\", u"name", u""},
        {u"/home/user/file.tar.gz", u"", u"/home/user/", u"file.tar", u".gz"},
        {u"\\\\server\\share\\dir\\a.b", u"\\\\server\\share", u"\\dir\\", u"a", u".b"},
        {u"C:name", u"C:", u"", u"name", u""},
        {u"dir\\", u"", u"dir\\", u"", u""},
        {u".profile", u"", u"", u"", u".profile"},
    };
    for (const Case& c : cases) {
        // Four separate arrays, because PathSplit treats an output that is also its input as a
        // fatal error.
        char16_t drive[PATH_PART_CHARS], dir[PATH_PART_CHARS], name[PATH_PART_CHARS], ext[PATH_PART_CHARS];
        PathSplit(c.path, drive, dir, name, ext);
        EXPECT_EQ(StrCmp(drive, c.drive), 0) << U8(c.path);
        EXPECT_EQ(StrCmp(dir, c.dir), 0) << U8(c.path);
        EXPECT_EQ(StrCmp(name, c.name), 0) << U8(c.path);
        EXPECT_EQ(StrCmp(ext, c.ext), 0) << U8(c.path);
    }
    // Outputs may be absent; parts are cut to 255 characters.
    std::u16string longName(300, u'n');
    char16_t name[PATH_PART_CHARS];
    // With no separator, colon or dot, all 300 characters belong to the name, which comes back
    // shortened and still terminated.
    PathSplit(longName.c_str(), nullptr, nullptr, name, nullptr);
    EXPECT_EQ(StrLen(name), 255u);
}

// A separator goes between dir and name only where neither brings one, and an extension without a
// dot gets one: "dir", "x", "txt" give "dir\x.txt". Forward slashes come out as "\", and null
// parts are left out.
TEST(PathMake, JoinsParts) {
    struct Case {
        const char16_t *drive, *dir, *name, *ext;
        // Size of the output in char16_t units, terminator included. With 6, "abc\def" keeps five
        // characters, "abc\d"; with 4, just "abc" fits.
        unsigned chars;
        const char16_t* expected;
    } cases[] = {
        {nullptr, u"dir", u"\\x", nullptr, MAX_PATH, u"dir\\x"},
        {nullptr, u"dir", u"x", u"txt", MAX_PATH, u"dir\\x.txt"},
        {u"C:", u"/a/b/", u"n", u".e", MAX_PATH, u"C:\\a\\b\\n.e"},
        {nullptr, nullptr, u"n", nullptr, MAX_PATH, u"n"},
        {nullptr, u"abc", u"def", nullptr, 6, u"abc\\d"},
        {nullptr, u"abc", u"def", nullptr, 4, u"abc"},
        // A drive cut by the buffer: nothing before the buffer is read, and a
        // cut that ends on a separator is no caller's mistake.
        {u"C:", u"dir", u"n", nullptr, 1, u""},
        {u"\\\\srv\\share", u"dir", nullptr, nullptr, 3, u"\\\\"},
    };
    for (const Case& c : cases) {
        // Heap-held so that a read before the buffer is caught.
        std::vector<char16_t> out(c.chars);
        // vector::data() points at the exact start of an allocation of c.chars units, so a memory
        // checker can see a step outside on either side.
        PathMake(out.data(), c.chars, c.drive, c.dir, c.name, c.ext);
        EXPECT_EQ(StrCmp(out.data(), c.expected), 0) << U8(c.expected) << " got " << U8(out.data());
    }
}

TEST(PathMakeDeathTest, DriveEndingInSeparator) {
    char16_t out[MAX_PATH];
    // A drive passed in with its own trailing separator breaks the caller's contract and stops the
    // program, unlike the cut drive in the table above. The check runs in a child process, and the
    // pattern is matched against its error output.
    EXPECT_DEATH(PathMake(out, MAX_PATH, u"C:\\", u"dir", nullptr, nullptr), "IsSlash");
}

// The file name includes its extension, and a missing part is an empty string. A network root has
// no file name, so "share" is not returned for "\\srv\share". A drive letter is enough to make a
// path not relative, even in "C:f.e", while the empty path counts as relative.
TEST(PathNames, FileNameExtensionRelative) {
    struct Case {
        const char16_t* path;
        const char16_t* name;
        const char16_t* ext;
        bool relative;
    } cases[] = {
        {u"C:\\a\\b.txt", u"b.txt", u".txt", false}, {u"a/b/c", u"c", u"", true},
        {u"\\x.y\\z", u"z", u"", false},             {u"C:f.e", u"f.e", u".e", false},
        {u"", u"", u"", true},                       {u"\\\\srv\\share", u"", u"", false},
        {u"name.tar.gz", u"name.tar.gz", u".gz", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrCmp(PathFindFileName(c.path), c.name), 0) << U8(c.path);
        EXPECT_EQ(StrCmp(PathFindExtension(c.path), c.ext), 0) << U8(c.path);
        EXPECT_EQ(PathIsRelative(c.path), c.relative) << U8(c.path);
    }
}

TEST(PathFromString, NormalisesToFullPaths) {
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // Relative input is completed from the current directory, so that row's expected value has to
    // be built at run time.
    std::u16string here = Prog(cwd);
    // Repeated separators and "." vanish, and ".." removes the part before it but stops at the
    // root, so "/.." is "\". A trailing separator survives in "\a\b\", yet "/a/b/.." ends without
    // one, as "\a".
    struct Case {
        std::u16string input, expected;
    } cases[] = {
        {u"/a/b/../c/./d", u"\\a\\c\\d"},
        {u"\\a\\\\b\\", u"\\a\\b\\"},
        {u"/..", u"\\"},
        {u"/a/b/..", u"\\a"},
        {u"x/y", here + u"\\x\\y"},
        {u"C:\\a\\..\\b", u"C:\\b"},
    };
    for (const Case& c : cases) {
        char16_t out[MAX_PATH];
        EXPECT_TRUE(PathFromString(out, c.input.c_str(), MAX_PATH)) << U8(c.input.c_str());
        EXPECT_EQ(StrCmp(out, c.expected.c_str()), 0) << U8(c.input.c_str()) << " got " << U8(out);
    }
    // In place, and failing on a result that does not fit.
    char16_t buf[MAX_PATH] = u"/p/q/../r";
    // Input and output are one buffer here, so the result must not depend on input text that has
    // already been overwritten.
    EXPECT_TRUE(PathFromString(buf, buf, MAX_PATH));
    EXPECT_EQ(StrCmp(buf, u"\\p\\r"), 0);
    char16_t small[4];
    EXPECT_FALSE(PathFromString(small, u"/abcdef", 4));
    // "\abcdef" needs 8 units with its terminator and only 4 exist; the failure leaves an empty
    // string, not "\ab".
    EXPECT_EQ(small[0], 0);
}

// A normalised path normalises to itself (the file layer asserts on it), and a
// path whose root the host cannot name is refused rather than reshaped.
TEST(PathFromString, IsIdempotentAndRefusesIncompleteShares) {
    // Two leading separators announce a network root, which needs a server name and a share name,
    // neither empty. "//server//share" is refused because nothing stands between the second pair
    // of separators.
    const char16_t* refused[] = {u"//x", u"\\\\tmp", u"//", u"\\\\.", u"\\\\server\\",
                                 u"//server//share", u"///a"};
    for (const char16_t* path : refused) {
        // Starts non-empty so that the check for an empty result proves the function cleared it.
        char16_t out[MAX_PATH] = u"junk";
        EXPECT_FALSE(PathFromString(out, path, MAX_PATH)) << U8(path) << " got " << U8(out);
        EXPECT_EQ(out[0], 0) << U8(path);
    }
    // No particular result is expected for these; they only feed the check below that an accepted
    // path stays unchanged when normalised again.
    std::vector<std::u16string> inputs = {
        u"\\\\server\\share", u"//server/share/", u"//server/share/a/../..", u"C:", u"C:..\\x",
        u"/a/b/", u"/", u"x:/", u"/:", u"..", u".", u"a/./b/../../..", u"\\\\s\\h\\..\\..\\y",
        std::u16string(300, u'a'), u"/" + std::u16string(250, u'b') + u"/" + std::u16string(200, u'c'),
    };
    // Random strings over the characters that matter to the parser.
    const char16_t alphabet[] = u"/\\.:ab";
    // A fixed seed gives the same 20000 strings on each run, so a failure can be repeated.
    // Unsigned arithmetic wraps by definition, which the generator relies on.
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        std::u16string s;
        seed = seed * 1103515245u + 12345u;
        // Takes the upper bits, since the low bits of such a generator repeat after short periods.
        // Lengths run from 0 to 11, so the empty string occurs too.
        unsigned len = (seed >> 16) % 12;
        for (unsigned j = 0; j < len; ++j) {
            seed = seed * 1103515245u + 12345u;
            // The modulus 6 covers the six characters and leaves out the array's terminating zero.
            s += alphabet[(seed >> 16) % 6];
        }
        inputs.push_back(s);
    }
    for (const std::u16string& input : inputs) {
        char16_t once[MAX_PATH];
        char16_t twice[MAX_PATH];
        // Refusal is a valid answer for an arbitrary string; only accepted results have to be
        // stable.
        if (!PathFromString(once, input.c_str(), MAX_PATH))
            continue;
        // Fatal assertions, so the first unstable input ends the test instead of thousands of
        // similar messages.
        ASSERT_TRUE(PathFromString(twice, once, MAX_PATH)) << U8(input.c_str()) << " -> " << U8(once);
        ASSERT_EQ(StrCmp(once, twice), 0) << U8(input.c_str()) << " -> " << U8(once) << " -> " << U8(twice);
    }
}

// A component that does not fit is not dropped: the whole path is refused.
TEST(PathFromString, RefusesRatherThanDroppingParts) {
    std::u16string longPart = u"/" + std::u16string(200, u'a') + u"/" + std::u16string(400, u'b');
    char16_t out[MAX_PATH];
    // Dropping the second part would leave a 201-character path that looks valid but names a
    // different place, hence the demand for failure.
    EXPECT_FALSE(PathFromString(out, longPart.c_str(), MAX_PATH)) << U8(out);
    // A network root that fills the working space.
    std::u16string longRoot = u"\\\\" + std::u16string(300, u'a') + u"\\" + std::u16string(216, u'b');
    EXPECT_FALSE(PathFromString(out, longRoot.c_str(), MAX_PATH));
    // Too long to hold before ".." takes it back: refused or whole, never cut.
    std::u16string longInput = u"/x/" + std::u16string(300, u'c') + u"/../" + std::u16string(250, u'd');
    // Both outcomes are accepted because the limit on working space is not part of the contract.
    // On success the text must be all 253 characters: "\x\" and the 250 letters.
    if (PathFromString(out, longInput.c_str(), MAX_PATH)) {
        EXPECT_EQ(StrCmp(out, (u"\\x\\" + std::u16string(250, u'd')).c_str()), 0) << U8(out);
    }
}

TEST(PathFromString, LongInputs) {
    // Steps back that leave a short result, however long the input.
    std::u16string input = u"/d";
    // Each round adds five characters that cancel out, so the input reaches 607 characters while
    // the result "\d\file" has seven.
    for (int i = 0; i < 120; ++i)
        input += u"/a/..";
    input += u"/file";
    char16_t out[MAX_PATH];
    EXPECT_TRUE(PathFromString(out, input.c_str(), MAX_PATH));
    EXPECT_EQ(StrCmp(out, u"\\d\\file"), 0) << U8(out);
    // Relative to the current directory too.
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    std::u16string rel = u"x";
    // The same with 1003 characters of relative input, now with the current directory in front.
    for (int i = 0; i < 200; ++i)
        rel += u"/y/..";
    rel += u"/z";
    EXPECT_TRUE(PathFromString(out, rel.c_str(), MAX_PATH));
    EXPECT_EQ(out, Prog(cwd) + u"\\x\\z");
    // A current directory longer than a path: its end is never cut off.
    {
        TempDir temp;
        // Two names of 150 characters push the current directory beyond 300, although each one
        // alone is acceptable to the host.
        std::string a(150, 'a'), b(150, 'b');
        temp.Mkdir(a);
        temp.Mkdir(a + "/" + b);
        temp.Mkdir(a + "/" + b + "/c");
        ASSERT_EQ(chdir((temp.Native() + "/" + a + "/" + b + "/c").c_str()), 0);
        char16_t up[MAX_PATH];
        // Going up two levels gives a path of 170 characters, which fits. Going up one leaves 321,
        // which must fail rather than lose its end.
        bool resolved = PathFromString(out, u"../../f", MAX_PATH);
        bool tooLong = PathFromString(up, u"../f", MAX_PATH);
        // The old directory is restored before the results are judged, so a failed expectation
        // cannot leave later tests elsewhere, and temp is not deleted from under the process.
        ASSERT_EQ(chdir(cwd), 0);
        EXPECT_TRUE(resolved);
        EXPECT_EQ(out, temp.Path(a + "/f"));
        EXPECT_FALSE(tooLong) << U8(up);
    }
    // Work that cannot be held fails whole instead of giving a shorter path.
    struct Case {
        std::u16string input;
    } cases[] = {
        {u"/" + std::u16string(600, u'n') + u"/..\\f"},
        {u"/d" + std::u16string(300, u'/') + u"/" + std::u16string(300, u'n') + u"/" + std::u16string(300, u'm') + u"/../.."},
        {u"\\\\" + std::u16string(600, u's') + u"\\share\\f"},
    };
    // Fully worked out, the first input would shrink to "\f" and the second to "\d"; a short final
    // answer does not excuse text that could not be held on the way.
    for (const Case& c : cases) {
        out[0] = u'?';
        EXPECT_FALSE(PathFromString(out, c.input.c_str(), MAX_PATH)) << U8(out);
        EXPECT_EQ(out[0], 0);
    }
}

TEST(PathFromStringInDir, ResolvesAgainstBase) {
    TempDir temp;
    char16_t out[MAX_PATH];
    // "sub" was never created, so this passes only if ".." is resolved on the text without looking
    // at the disk.
    ASSERT_TRUE(PathFromStringInDir(out, u"sub\\..\\f.txt", MAX_PATH, temp.Path().c_str()));
    EXPECT_EQ(StrCmp(out, temp.Path("f.txt").c_str()), 0);
    // The base directory, unlike the target, has to exist.
    EXPECT_FALSE(PathFromStringInDir(out, u"f", MAX_PATH, temp.Path("missing").c_str()));
    EXPECT_EQ(out[0], 0);
    // A long relative path is resolved whole, never cut.
    std::u16string longRel = u"x";
    // 603 characters of input come down to "x\z" below the base.
    for (int i = 0; i < 120; ++i)
        longRel += u"\\y\\..";
    longRel += u"\\z";
    EXPECT_TRUE(PathFromStringInDir(out, longRel.c_str(), MAX_PATH, temp.Path().c_str()));
    EXPECT_EQ(out, temp.Path() + u"\\x\\z");
}

// Common parts are compared whole and without regard to case: "C:\ab" and "C:\a\c" share only the
// drive, while "C:\A\B\C" and "c:\a\d" share "C:\A", so two steps up give "..\..\d". Without
// PATH_RELATIVE_DIR the last part of from is a file name and does not count as a level. Targets at
// or below the start begin with ".", and different drives have no answer.
TEST(PathMakeRelative, RelativePaths) {
    struct Case {
        uint32_t fromFlags;
        const char16_t* from;
        const char16_t* to;
        bool ok;
        const char16_t* expected;
    } cases[] = {
        {PATH_RELATIVE_DIR, u"C:\\a\\b", u"C:\\a\\c\\d", true, u"..\\c\\d"},
        {PATH_RELATIVE_DIR, u"C:\\a", u"C:\\a\\c", true, u".\\c"},
        {PATH_RELATIVE_DIR, u"C:\\a", u"D:\\a", false, u""},
        {0, u"C:\\a\\file.txt", u"C:\\a\\c", true, u".\\c"},
        {PATH_RELATIVE_DIR, u"C:\\x", u"C:\\y", true, u"..\\y"},
        {PATH_RELATIVE_DIR, u"C:\\A\\B\\C", u"c:\\a\\d", true, u"..\\..\\d"},
        {PATH_RELATIVE_DIR, u"C:\\ab", u"C:\\a\\c", true, u"..\\a\\c"},
        {PATH_RELATIVE_DIR, u"\\home\\u\\a", u"\\home\\u\\b\\f", true, u"..\\b\\f"},
        {PATH_RELATIVE_DIR, u"C:\\a", u"C:\\a", true, u"."},
    };
    for (const Case& c : cases) {
        char16_t out[MAX_PATH];
        EXPECT_EQ(PathMakeRelative(out, c.fromFlags, c.from, 0, c.to, MAX_PATH), c.ok) << U8(c.from);
        // Checked on failure too: the output must then be empty.
        EXPECT_EQ(StrCmp(out, c.expected), 0) << U8(c.from) << " -> " << U8(c.to) << " got " << U8(out);
    }
}

TEST(PathCreateDirectory, ResultCodes) {
    TempDir temp;
    temp.Mkdir("exists");
    temp.Write("file");
    // Rows run in order on one tree: "a/b/c" must fail without PATH_CREATE_ALL before the next row
    // creates it. PATH_CREATE_SYSTEM_ERROR turns failures into errno values, but success stays
    // PATH_CREATE_OK.
    struct Case {
        std::string rel;
        uint32_t flags;
        uint32_t expected;
    } cases[] = {
        {"exists", 0, PATH_CREATE_OK},
        {"exists", PATH_CREATE_EXIST_ERROR, PATH_CREATE_EXISTS},
        {"file", 0, PATH_CREATE_NOT_DIRECTORY},
        {"a/b/c", 0, PATH_CREATE_FAILED},
        {"a/b/c", PATH_CREATE_ALL, PATH_CREATE_OK},
        {"x/y/file.txt", PATH_CREATE_ALL | PATH_CREATE_FILE_PATH, PATH_CREATE_OK},
        {"exists", PATH_CREATE_SYSTEM_ERROR, PATH_CREATE_OK},
        {"exists", PATH_CREATE_SYSTEM_ERROR | PATH_CREATE_EXIST_ERROR, (uint32_t)EEXIST},
        {"q/r", PATH_CREATE_SYSTEM_ERROR, (uint32_t)ENOENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathCreateDirectory(temp.Path(c.rel).c_str(), c.flags), c.expected) << c.rel << " " << c.flags;
    EXPECT_TRUE(PathIsDirectory(temp.Path("a/b/c").c_str()));
    EXPECT_TRUE(PathIsDirectory(temp.Path("x/y").c_str()));
    // With PATH_CREATE_FILE_PATH the last part is taken as a file name, so only "x/y" is made.
    EXPECT_FALSE(PathIsDirectory(temp.Path("x/y/file.txt").c_str()));
}

TEST(PathCreateDirectory, AccessDenied) {
    // The permission bits do not stop root, so the expected refusal would not occur.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere";
    TempDir temp;
    temp.Mkdir("locked");
    // Mode 0500 allows listing and entering but not adding entries, which makes the host refuse
    // the new directory.
    chmod((temp.Native() + "/locked").c_str(), 0500);
    EXPECT_EQ(PathCreateDirectory(temp.Path("locked/sub").c_str(), 0), PATH_CREATE_ACCESS_DENIED);
    // Gives write permission back so that the cleanup could remove "sub" if it had been created
    // after all.
    chmod((temp.Native() + "/locked").c_str(), 0700);
}

TEST(PathRemoveDirectory, RemovesEmptyParentsButNotLinks) {
    TempDir temp;
    ASSERT_EQ(PathCreateDirectory(temp.Path("keep/a/b/c").c_str(), PATH_CREATE_ALL), PATH_CREATE_OK);
    // This file keeps "keep" from being empty, and so marks where the removal of parents must
    // stop.
    temp.Write("keep/marker");
    // f.txt does not exist; the flag just strips it from the path. Then c, b and a go in turn, and
    // stopping at a parent that is not empty still counts as success.
    EXPECT_TRUE(PathRemoveDirectory(temp.Path("keep/a/b/c/f.txt").c_str(), PATH_REMOVE_PARENTS | PATH_REMOVE_FILE_PATH));
    EXPECT_FALSE(PathIsDirectory(temp.Path("keep/a").c_str()));
    EXPECT_TRUE(PathIsDirectory(temp.Path("keep").c_str()));
    temp.Mkdir("target");
    ASSERT_EQ(symlink((temp.Native() + "/target").c_str(), (temp.Native() + "/link").c_str()), 0);
    // The link leads to an empty directory, yet it must not be removed through this call.
    EXPECT_FALSE(PathRemoveDirectory(temp.Path("link").c_str(), 0));
    EXPECT_FALSE(PathRemoveDirectory(temp.Path("missing").c_str(), 0));
}

// Cuts the temporary folder off each path and sorts, because the order of a directory listing is
// not defined. A path outside the folder stays whole and so shows up in the failure message.
// Expected lists must be in byte order.
std::vector<std::string> Found(const TArray<PathFindEntry>& files, const TempDir& temp) {
    std::vector<std::string> names;
    std::string prefix = U8(temp.Path().c_str()) + "\\";
    for (const PathFindEntry& e : files) {
        std::string p = U8(e.m_path);
        names.push_back(p.substr(0, prefix.size()) == prefix ? p.substr(prefix.size()) : p);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PathFindFiles, PatternsKindsAndRecursion) {
    TempDir temp;
    temp.Write("a.txt", "12345");
    temp.Write("b.TXT");
    temp.Write("c.dat");
    temp.Write(".hidden.txt");
    temp.Mkdir("sub");
    temp.Write("sub/d.txt");
    temp.Mkdir("sub/deeper");
    temp.Write("sub/deeper/e.bin");
    // Matching ignores case, and names with a leading dot need PATH_FIND_HIDDEN. "**" descends by
    // itself, whereas "*.txt" reaches "sub\d.txt" only with PATH_FIND_RECURSE, which applies the
    // last part of the pattern at each level. A folder that does not exist gives an empty list.
    struct Case {
        std::string pattern;
        uint32_t flags;
        std::vector<std::string> expected;
    } cases[] = {
        {"*.txt", PATH_FIND_FILES, {"a.txt", "b.TXT"}},
        {"*.txt", PATH_FIND_FILES | PATH_FIND_HIDDEN, {".hidden.txt", "a.txt", "b.TXT"}},
        {"*", PATH_FIND_DIRS, {"sub"}},
        {"?.dat", PATH_FIND_FILES, {"c.dat"}},
        {"**", PATH_FIND_FILES, {"a.txt", "b.TXT", "c.dat", "sub\\d.txt", "sub\\deeper\\e.bin"}},
        {"*.txt", PATH_FIND_FILES | PATH_FIND_RECURSE, {"a.txt", "b.TXT", "sub\\d.txt"}},
        {"*", PATH_FIND_DIRS | PATH_FIND_RECURSE, {"sub", "sub\\deeper"}},
        {"missing/*", PATH_FIND_FILES, {}},
    };
    for (const Case& c : cases) {
        TArray<PathFindEntry> files;
        PathFindFiles(&files, temp.Path(c.pattern).c_str(), c.flags);
        EXPECT_EQ(Found(files, temp), c.expected) << c.pattern;
        // Holds for the search without matches as well.
        EXPECT_GE(files.m_chunkSize, 64u);
    }
    TArray<PathFindEntry> one;
    // A pattern without wildcards finds just the file it names.
    PathFindFiles(&one, temp.Path("a.txt").c_str(), PATH_FIND_FILES);
    ASSERT_EQ(one.Count(), 1u);
    EXPECT_EQ(one[0].m_size, 5u);
    EXPECT_EQ(one[0].m_flags, (uint32_t)PATH_FIND_FILES);
    // 100-ns units since 1601: a file written now lies after 2020.
    EXPECT_GT(one[0].m_writeTime, 132223104000000000ull);
}

TEST(PathFolders, TempPersonalProgramAndFreeSpace) {
    TempDir temp;
    // Copied at once, since the pointer from getenv may not outlive the setenv calls below. Unset
    // and empty both become "".
    std::string oldTmp = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    std::string oldData = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    setenv("TMPDIR", temp.Native().c_str(), 1);
    setenv("XDG_DATA_HOME", (temp.Native() + "/data/share").c_str(), 1);
    char16_t out[MAX_PATH];
    PathGetTempDir(out, MAX_PATH);
    // The temporary folder ends with a separator; the personal folder below does not.
    EXPECT_EQ(StrCmp(out, (temp.Path() + u"\\").c_str()), 0);
    unsigned length = GetPersonalDir(out, MAX_PATH);
    EXPECT_EQ(length, StrLen(out));
    EXPECT_EQ(StrCmp(out, temp.Path("data/share").c_str()), 0);
    // Nothing above created "data/share", so GetPersonalDir has to make it, missing parent
    // included.
    EXPECT_TRUE(PathIsDirectory(out));
    // An empty variable counts as unset, and the folder then comes from HOME.
    setenv("XDG_DATA_HOME", "", 1);
    setenv("HOME", temp.Native().c_str(), 1);
    GetPersonalDir(out, MAX_PATH);
    EXPECT_EQ(StrCmp(out, temp.Path(".local/share").c_str()), 0);
    oldTmp.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", oldTmp.c_str(), 1);
    oldData.empty() ? unsetenv("XDG_DATA_HOME") : setenv("XDG_DATA_HOME", oldData.c_str(), 1);

    EXPECT_TRUE(PathGetProgramFile(out, MAX_PATH));
    // Ties the test to the name of its executable: renaming the test program means changing this
    // line.
    EXPECT_EQ(StrCmp(PathFindFileName(out), u"os_tests"), 0);
    EXPECT_TRUE(PathIsFile(out));
    // None of these three folders exists, and free space must still be reported for the place
    // where they would be.
    EXPECT_GT(OsGetDiskFreeSpace(temp.Path("not/yet/there").c_str()), 0u);
}

TEST(PathNative, RefusesNamesThatDoNotFit) {
    char native[8];
    EXPECT_TRUE(OsPathToNative(u"\\a\\b", native, sizeof(native)));
    EXPECT_STREQ(native, "/a/b");
    // "/abcdefgh" needs 10 bytes with its terminator and there are 8, while "/a/b" above needs
    // only 5.
    EXPECT_FALSE(OsPathToNative(u"\\abcdefgh", native, sizeof(native)));
    char16_t back[16];
    OsPathFromNative("/x/y", back, 16);
    EXPECT_EQ(StrCmp(back, u"\\x\\y"), 0);
}

using PathDeathTest = testing::Test;

TEST(PathDeathTest, AliasedOutputsAreFatal) {
    char16_t path[32] = u"a\\b.c";
    char16_t part[PATH_PART_CHARS];
    // These checks end the child with exit code 1, so EXPECT_EXIT can test the code as well as the
    // message.
    EXPECT_EXIT(PathSplit(path, part, path, part, part), testing::ExitedWithCode(1), "path != dir");
    // A buffer below MAX_PATH is refused outright, whatever the length of the actual folder.
    EXPECT_EXIT(GetPersonalDir(part, 10), testing::ExitedWithCode(1), "chars>=MAX_PATH");
}

}  // namespace
