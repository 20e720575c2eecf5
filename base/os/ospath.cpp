/*
 * Translates 16-bit program paths to host names and back, and builds the path arithmetic,
 * directory and search operations on top. Text handling such as splitting, joining and relative
 * paths works on the characters alone. Operations that touch the disk pass their path through
 * OsPathToNative just before the system call, and names coming from the host return through
 * OsPathFromNative or OsStrToWide. DriveLength decides where the root ends, and the trimming,
 * splitting and resolving code relies on it so that a root is not eaten. The file keeps no
 * variables of its own, but relative paths depend on the process's current directory, which
 * PathSetCurrentToProgramDir changes.
 */
#include "base/os/ospath.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/os/osstr.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"

namespace {

// One 16-bit unit needs at most three bytes of UTF-8, so four per unit holds a path of MAX_PATH
// characters with its terminator.
constexpr unsigned NATIVE_BYTES = MAX_PATH * 4;

// A null out means the caller does not want this part. A longer part is cut to 255 characters, and
// the result is terminated in either case.
void CopyPart(char16_t* out, const char16_t* begin, const char16_t* end) {
    if (!out)
        return;
    size_t n = (size_t)(end - begin);
    if (n > PATH_PART_CHARS - 1)
        n = PATH_PART_CHARS - 1;
    for (size_t i = 0; i < n; ++i)
        out[i] = begin[i];
    out[n] = 0;
}

// Length of the drive: "X:" or a network prefix "\\server\share".
size_t DriveLength(const char16_t* path) {
    // For "\\srv\share\a" the result is 11, the index of the separator after the share. Without a
    // share the count simply stops at the end of the text: "\\srv" gives 5.
    if (PathIsSlash(path[0]) && PathIsSlash(path[1])) {
        const char16_t* p = path + 2;
        while (*p && !PathIsSlash(*p))
            ++p;
        if (*p) {
            ++p;
            while (*p && !PathIsSlash(*p))
                ++p;
        }
        return (size_t)(p - path);
    }
    // The test of path[0] comes first so that path[1] is not read beyond the end of an empty
    // string. The character before the colon may be anything but a separator, not just a letter.
    if (path[0] && !PathIsSlash(path[0]) && path[1] == ':')
        return 2;
    return 0;
}

// "\\server\share" with neither part empty.
bool HasShare(const char16_t* path) {
    // The caller must already have seen two leading separators; they are skipped here unchecked.
    const char16_t* p = path + 2;
    const char16_t* server = p;
    while (*p && !PathIsSlash(*p))
        ++p;
    if (p == server || !*p)
        return false;
    ++p;
    return *p && !PathIsSlash(*p);
}

// Folds A to Z alone; accented and other letters compare exactly.
char16_t FoldLower(char16_t c) {
    return (c >= 'A' && c <= 'Z') ? (char16_t)(c + 32) : c;
}

// By default links are followed and the target is described; with link set, the link itself is.
// False covers a path that does not fit as well as a failed system call.
bool NativeStat(const char16_t* path, struct stat* st, bool link = false) {
    char native[NATIVE_BYTES];
    if (!OsPathToNative(path, native, sizeof(native)))
        return false;
    return (link ? lstat(native, st) : stat(native, st)) == 0;
}

// False when the directory does not fit: a cut one names another.
bool GetCurrentDir(char16_t* dest, unsigned chars) {
    char native[NATIVE_BYTES];
    if (!getcwd(native, sizeof(native)))
        return false;
    OsPathFromNative(native, dest, chars);
    // A text that fills the buffer looks the same as one that was cut, so it is refused too: with
    // 520 characters of room, the longest accepted directory has 518.
    return StrLen(dest) + 1 < chars;
}

// Directory part of a full path, without its trailing separator unless it is
// the root.
void DirectoryOf(const char16_t* path, char16_t* dest, unsigned chars) {
    StrCopy(dest, path, chars);
    // Cutting at the name turns "C:\dir\file" into "C:\dir\", and the loop below then drops the
    // last separator. "C:\file" becomes "C:\" and stays so, because its length 3 is not above
    // drive + 1. A path that already ends in a separator has an empty name and loses just that
    // separator.
    char16_t* name = const_cast<char16_t*>(PathFindFileName(dest));
    *name = 0;
    size_t drive = DriveLength(dest);
    size_t n = StrLen(dest);
    while (n > drive + 1 && PathIsSlash(dest[n - 1]))
        dest[--n] = 0;
}

// Keeps the root's own separator: "\" and "C:\" come back unchanged, while "C:\a\\" becomes
// "C:\a".
void StripTrailingSeparators(char16_t* path) {
    size_t drive = DriveLength(path);
    size_t n = StrLen(path);
    while (n > drive + 1 && PathIsSlash(path[n - 1]))
        path[--n] = 0;
}

uint64_t FileTimeFromStat(const struct stat& st) {
    // 11644473600 is the number of seconds from 1601-01-01 to 1970-01-01, so a time of 0 gives
    // 116444736000000000. The unsigned sum also comes out right for times before 1970, whose
    // negative seconds wrap back. Nanoseconds below a full 100 are dropped.
    return ((uint64_t)st.st_mtim.tv_sec + 11644473600ull) * 10000000ull + (uint64_t)st.st_mtim.tv_nsec / 100;
}

// Wildcards "*" and "?", ASCII case folded as the system's names compare.
bool WildMatch(const char16_t* pattern, const char16_t* name) {
    // These two remember where to go on after a mismatch: the pattern just after the latest "*",
    // and the place in the name where that star's run currently ends. An earlier star need not be
    // revisited, which keeps the match free of recursion.
    const char16_t* star = nullptr;
    const char16_t* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            while (*pattern == '*')
                ++pattern;
            if (!*pattern)
                return true;
            star = pattern;
            resume = name;
        } else if (*pattern == '?' || (*pattern && FoldLower(*pattern) == FoldLower(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            // The star takes one more character and the rest is tried again. With "*ab" and "aab",
            // "b" fails against the second "a", so the match restarts at index 1 and succeeds.
            pattern = star;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; remaining stars can match nothing, but any other pattern character
    // means failure.
    while (*pattern == '*')
        ++pattern;
    return !*pattern;
}

bool NameMatches(const char16_t* pattern, const char16_t* name) {
    if (WildMatch(pattern, name))
        return true;
    // "*.*" and "name.*" also match names without an extension.
    if (!StrChr(name, '.')) {
        // Room for the 255 characters a name can have, the added dot and the terminator.
        char16_t dotted[PATH_PART_CHARS + 1];
        StrPrintf(dotted, PATH_PART_CHARS + 1, u"%s.", name);
        return WildMatch(pattern, dotted);
    }
    return false;
}

// Appends the matching entries of one directory to files, then descends into its subdirectories if
// asked. Entries already in the list are kept.
void FindIn(TArray<PathFindEntry>* files, const char16_t* dir, const char16_t* namePattern, uint32_t flags) {
    char native[NATIVE_BYTES];
    char16_t dirPath[MAX_PATH];
    // An empty folder is opened as ".", but the entries are still joined to the empty dir, so they
    // come out as bare names without a leading ".\".
    StrCopy(dirPath, *dir ? dir : u".", MAX_PATH);
    if (!OsPathToNative(dirPath, native, sizeof(native)))
        return;
    DIR* d = opendir(native);
    if (!d) {
        // A folder that is not there simply yields no entries; other failures are logged.
        if (errno != ENOENT && errno != ENOTDIR) {
            LogMsg(LOG_ERROR, "PathFindFiles(%S) failed %#x", dirPath, (unsigned)errno);
        }
        return;
    }
    TArray<char16_t*> subdirs;
    while (dirent* entry = readdir(d)) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, ".."))
            continue;
        char16_t name[PATH_PART_CHARS];
        OsStrToWide(name, entry->d_name, PATH_PART_CHARS);
        char16_t full[MAX_PATH];
        PathMake(full, MAX_PATH, nullptr, dir, name, nullptr);
        struct stat st;
        // This follows links, so a link to a directory counts as a directory, and a link whose
        // target is gone is skipped.
        if (!NativeStat(full, &st))
            continue;
        bool isDir = S_ISDIR(st.st_mode);
        bool hidden = entry->d_name[0] == '.';
        // Tested before the directory is queued: without PATH_FIND_HIDDEN a search does not
        // descend into hidden directories either.
        if (hidden && !(flags & PATH_FIND_HIDDEN))
            continue;
        // Queued before the pattern is applied, since a directory whose own name does not match
        // may still hold files that do. The copy belongs to subdirs until the loop below frees it.
        if (isDir && (flags & PATH_FIND_RECURSE))
            subdirs.Add(StrDup(full));
        if (!(flags & (isDir ? PATH_FIND_DIRS : PATH_FIND_FILES)))
            continue;
        if (!NameMatches(namePattern, name))
            continue;
        PathFindEntry& found = files->Add();
        found.m_flags = (isDir ? PATH_FIND_DIRS : PATH_FIND_FILES) | (hidden ? PATH_FIND_HIDDEN : 0);
        found.m_size = isDir ? 0 : (uint64_t)st.st_size;
        found.m_writeTime = FileTimeFromStat(st);
        StrCopy(found.m_path, full, MAX_PATH);
    }
    // Closed before descending, so the recursion holds one directory open at a time, however deep
    // the tree is.
    closedir(d);
    for (char16_t* sub : subdirs) {
        FindIn(files, sub, namePattern, flags);
        MemFree(sub);
    }
}

}  // namespace

bool OsPathToNative(const char16_t* path, char* dest, unsigned bytes) {
    // A cut name would name another file: refuse it.
    if (OsStrNarrowBytes(path) + 1 > bytes) {
        if (bytes)
            *dest = 0;
        return false;
    }
    unsigned n = OsStrToNarrow(dest, path, bytes);
    // Replacing byte by byte cannot damage other characters, because in UTF-8 each byte of a
    // multi-byte character is 0x80 or above.
    for (unsigned i = 0; i < n; ++i) {
        if (dest[i] == '\\')
            dest[i] = '/';
    }
    return true;
}

void OsPathFromNative(const char* native, char16_t* dest, unsigned chars) {
    OsStrToWide(dest, native, chars);
    for (char16_t* p = dest; *p; ++p) {
        if (*p == '/')
            *p = '\\';
    }
}

// Cuts a path into four parts that give the original again when put end to end, as long as none
// exceeds 255 characters. "C:\a\b.tar.gz" gives "C:", "\a\", "b.tar" and ".gz". An output may be
// null, but none may be the input, which is still being read while the parts are written.
void PathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext) {
    ASSERT(path);
    ASSERT(path != drive);
    ASSERT(path != dir);
    ASSERT(path != fname);
    ASSERT(path != ext);
    size_t driveLen = DriveLength(path);
    CopyPart(drive, path, path + driveLen);
    const char16_t* rest = path + driveLen;
    const char16_t* lastSlash = nullptr;
    const char16_t* end = rest;
    for (; *end; ++end) {
        if (PathIsSlash(*end))
            lastSlash = end;
    }
    const char16_t* nameStart = lastSlash ? lastSlash + 1 : rest;
    CopyPart(dir, rest, nameStart);
    const char16_t* dot = nullptr;
    // The search starts at the name, so a dot in a directory is not taken for an extension. The
    // last dot wins, and ".profile" is all extension with an empty name.
    for (const char16_t* p = nameStart; p < end; ++p) {
        if (*p == '.')
            dot = p;
    }
    const char16_t* nameEnd = dot ? dot : end;
    CopyPart(fname, nameStart, nameEnd);
    CopyPart(ext, nameEnd, end);
}

void PathMake(char16_t* dest, unsigned chars, const char16_t* drive, const char16_t* dir, const char16_t* fname,
              const char16_t* ext) {
    ASSERT(dest);
    ASSERT(chars);
    ASSERT(dest != drive && dest != dir && dest != fname && dest != ext);
    unsigned n = 0;
    auto put = [&](char16_t c) {
        // One place is kept back for the terminator, so text that does not fit is dropped silently
        // and the final write stays inside the buffer.
        if (n + 1 < chars)
            dest[n++] = c;
    };
    if (drive && *drive) {
        const char16_t* p = drive;
        for (; *p; ++p)
            put(*p == '/' ? '\\' : *p);
        // The caller's drive, not what the buffer kept of it.
        ASSERTMSG(!PathIsSlash(p[-1]), "!IsSlash(path[-1])");
    }
    if (dir && *dir) {
        for (const char16_t* p = dir; *p; ++p)
            put(*p == '/' ? '\\' : *p);
        // Supplies the separator that dir may lack; a dir ending in one does not get a second.
        if (n && !PathIsSlash(dest[n - 1]))
            put('\\');
    }
    if (fname && *fname) {
        const char16_t* p = fname;
        // One leading separator is skipped, as dir has already provided it.
        if (PathIsSlash(*p))
            ++p;
        for (; *p; ++p)
            put(*p);
    }
    if (ext && *ext) {
        // Lets the caller pass "txt" or ".txt" with the same result.
        if (*ext != '.')
            put('.');
        for (const char16_t* p = ext; *p; ++p)
            put(*p);
    }
    dest[n] = 0;
}

namespace {

// A full path being resolved one component at a time, so that ".." needs only
// the result so far, never the whole input, to be held.
class FullPathWork {
public:
    // False when the drive does not fit.
    bool Root(const char16_t* path) {
        // Must come first, on a fresh object, since it fills m_out from m_n = 0. "C:\a" leaves
        // "C:\" with m_root 3; a path without a drive leaves "\" with m_root 1.
        size_t drive = DriveLength(path);
        if (drive + 1 >= CHARS)
            return false;
        for (; m_n < drive; ++m_n)
            m_out[m_n] = path[m_n] == '/' ? '\\' : path[m_n];
        m_out[m_n++] = '\\';
        m_root = m_n;
        return true;
    }
    // Adds the components of p; false when one does not fit.
    bool Add(const char16_t* p) {
        // Between components m_out ends in a separator; the step back for ".." and CopyTo both
        // rely on this.
        while (*p) {
            while (PathIsSlash(*p))
                ++p;
            const char16_t* start = p;
            while (*p && !PathIsSlash(*p))
                ++p;
            size_t len = (size_t)(p - start);
            // Set anew for each component, so the last one decides: "a\b" leaves it false, "a\"
            // leaves it true.
            m_trailing = len == 0 || *p != 0;
            if (len == 0 || (len == 1 && start[0] == '.'))
                continue;
            if (len == 2 && start[0] == '.' && start[1] == '.') {
                // Back over the last component, never past the root.
                if (m_n > m_root) {
                    // With "C:\a\b\" m_n is 7; stepping over the separator and the "b" leaves 5,
                    // which is "C:\a\".
                    --m_n;
                    while (m_n > m_root && m_out[m_n - 1] != '\\')
                        --m_n;
                }
                continue;
            }
            // Counts the component and its separator, and is tested before anything is written.
            if (m_n + len + 1 >= CHARS)
                return false;
            for (size_t i = 0; i < len; ++i)
                m_out[m_n++] = start[i];
            m_out[m_n++] = '\\';
        }
        return true;
    }
    // A path relative to a full directory; an empty one names the directory
    // with its separator.
    bool RootAt(const char16_t* dir, const char16_t* relative) {
        if (!Root(dir) || !Add(dir + DriveLength(dir)))
            return false;
        // Add does not enter its loop for an empty relative path, so this value stands and the
        // directory keeps its separator.
        m_trailing = true;
        return Add(relative);
    }
    // The result, its separator kept only where the input ended in one.
    bool CopyTo(char16_t* dest, unsigned chars) {
        size_t n = m_n;
        // The root's separator is part of the root and stays even when the input had none: "C:"
        // gives "C:\".
        if (n > m_root && !m_trailing)
            --n;
        if (n + 1 > chars)
            return false;
        for (size_t i = 0; i < n; ++i)
            dest[i] = m_out[i];
        dest[n] = 0;
        return true;
    }

private:
    // Twice MAX_PATH, so that a path may grow beyond the limit on the way and be shortened again
    // by a later "..".
    static constexpr size_t CHARS = MAX_PATH * 2;
    char16_t m_out[CHARS];
    // Characters used in m_out, which has no terminator; CopyTo adds it to the copy.
    size_t m_n = 0;
    // Length of the drive with its separator; ".." does not bring m_n below it.
    size_t m_root = 0;
    bool m_trailing = false;
};

}  // namespace

bool PathFromString(char16_t* dest, const char16_t* src, unsigned chars) {
    ASSERT(dest);
    ASSERT(src);
    ASSERT(chars);
    FullPathWork work;
    bool ok;
    // "C:a" does not count as relative, so it resolves to "C:\a", from the root of the drive. An
    // empty src is relative and gives the current directory with a trailing separator.
    if (PathIsRelative(src)) {
        // As long as the work holds: ".." may bring it back within MAX_PATH.
        char16_t cwd[MAX_PATH * 2];
        ok = GetCurrentDir(cwd, MAX_PATH * 2) && work.RootAt(cwd, src);
    } else {
        // A network root without both its server and share would read back as
        // a different root; the host cannot name it either.
        if (PathIsSlash(src[0]) && PathIsSlash(src[1]) && !HasShare(src)) {
            LogMsg(LOG_ERROR, "Path has no server and share: %S", src);
            *dest = 0;
            return false;
        }
        ok = work.Root(src) && work.Add(src + DriveLength(src));
    }
    if (!ok)
        LogMsg(LOG_ERROR, "Path too long: %S", src);
    // src may be dest: it is read in full before dest is written.
    if (!ok || !work.CopyTo(dest, chars)) {
        *dest = 0;
        return false;
    }
    return true;
}

bool PathFromStringInDir(char16_t* dest, const char16_t* path, unsigned chars, const char16_t* baseDir) {
    ASSERT(baseDir);
    // Resolved against the base directory without changing the process's
    // current directory, which other threads rely on.
    char16_t base[MAX_PATH];
    struct stat st;
    // The base must be an existing directory even when path turns out to be a full one that does
    // not use it.
    if (!PathFromString(base, baseDir, MAX_PATH) || !NativeStat(base, &st) || !S_ISDIR(st.st_mode)) {
        LogMsg(LOG_ERROR, "GetDir() failed %#x", (unsigned)errno);
        *dest = 0;
        return false;
    }
    if (!PathIsRelative(path))
        return PathFromString(dest, path, chars);
    // Resolved step by step like PathFromString: a long path is never cut.
    FullPathWork work;
    if (!work.RootAt(base, path) || !work.CopyTo(dest, chars)) {
        *dest = 0;
        return false;
    }
    return true;
}

bool PathGetModuleFullPath(const void*, char16_t* dest, unsigned chars) {
    char native[NATIVE_BYTES];
    // readlink writes no terminator, so one byte is held back for the one added below. The module
    // argument is ignored: the answer is the running executable.
    ssize_t n = readlink("/proc/self/exe", native, sizeof(native) - 1);
    if (n <= 0) {
        LogMsg(LOG_ERROR, "GetModuleName() failed %#x", (unsigned)errno);
        if (chars)
            *dest = 0;
        return false;
    }
    native[n] = 0;
    OsPathFromNative(native, dest, chars);
    return true;
}

bool PathGetProgramFile(char16_t* dest, unsigned chars) {
    return PathGetModuleFullPath(nullptr, dest, chars);
}

bool PathGetModuleFile(char16_t* dest, unsigned chars) {
    return PathGetModuleFullPath(nullptr, dest, chars);
}

// Changes the directory for the whole process, and with it the meaning of relative paths in all
// threads.
bool PathSetCurrentToProgramDir() {
    char16_t file[MAX_PATH];
    char16_t dir[MAX_PATH];
    if (!PathGetProgramFile(file, MAX_PATH))
        return false;
    DirectoryOf(file, dir, MAX_PATH);
    char native[NATIVE_BYTES];
    return OsPathToNative(dir, native, sizeof(native)) && chdir(native) == 0;
}

// Returns the length of the user's data directory, created if needed, or 0 with dest emptied.
// Values of the variables that are not absolute are passed over, since they would depend on the
// current directory.
unsigned GetPersonalDir(char16_t* dest, unsigned chars) {
    ASSERTMSG(chars >= MAX_PATH, "chars>=MAX_PATH");
    char native[NATIVE_BYTES];
    const char* data = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    if (data && data[0] == '/')
        StrCopyA(native, data, sizeof(native));
    else if (home && home[0] == '/')
        StrPrintfA(native, sizeof(native), "%s/.local/share", home);
    else
        native[0] = 0;
    char16_t path[MAX_PATH];
    OsPathFromNative(native, path, MAX_PATH);
    if (!*path || PathCreateDirectory(path, PATH_CREATE_ALL) != PATH_CREATE_OK) {
        LogMsg(LOG_ERROR, "GetPersonalDir() failed %#x", (unsigned)errno);
        *dest = 0;
        return 0;
    }
    StrCopy(dest, path, chars);
    return StrLen(dest);
}

void OsPathJoin(char16_t* dest, unsigned chars, const char16_t* folder, const char16_t* name) {
    StrCopy(dest, folder, chars);
    unsigned n = StrLen(dest);
    // An empty folder gets no separator, which would turn a relative name into one from the root.
    if (n && !PathIsSlash(dest[n - 1]))
        StrCat(dest, u"\\", chars);
    StrCat(dest, name, chars);
}

void PathGetTempDir(char16_t* dest, unsigned chars) {
    const char* tmp = getenv("TMPDIR");
    if (!tmp || tmp[0] != '/')
        tmp = "/tmp";
    char16_t path[MAX_PATH];
    OsPathFromNative(tmp, path, MAX_PATH);
    unsigned n = StrLen(path);
    // Needs room for a separator and the terminator. A path that was cut to 259 characters also
    // fails the first test, so the default replaces it instead of a wrong folder.
    if (n + 2 > MAX_PATH || n + 2 > chars) {
        StrCopy(dest, u"\\tmp\\", chars);
        return;
    }
    StrCopy(dest, path, chars);
    if (!PathIsSlash(dest[n - 1]))
        StrCat(dest, u"\\", chars);
}

bool PathIsRelative(const char16_t* path) {
    // path[1] is read only once path[0] is known not to be the terminator. A single leading
    // separator is enough to make a path full.
    return !path[0] || (!PathIsSlash(path[0]) && path[1] != ':');
}

const char16_t* PathFindFileName(const char16_t* path) {
    const char16_t* start = path;
    // Starts behind the share, so "\\srv\share" has an empty name. Otherwise "share" would count
    // as the name and DirectoryOf would cut into the root.
    if (PathIsSlash(path[0]) && PathIsSlash(path[1]))
        start = path + DriveLength(path);
    const char16_t* name = start;
    for (const char16_t* p = start; *p; ++p) {
        if (PathIsSlash(*p) || *p == ':')
            name = p + 1;
    }
    return name;
}

const char16_t* PathFindExtension(const char16_t* path) {
    const char16_t* name = PathFindFileName(path);
    const char16_t* dot = nullptr;
    const char16_t* p = name;
    for (; *p; ++p) {
        if (*p == '.')
            dot = p;
    }
    // Without an extension the result points at the terminator, not null, so a caller can compare
    // or append there directly.
    return dot ? dot : p;
}

bool PathIsFile(const char16_t* path) {
    struct stat st;
    // Anything that exists and is not a directory counts, including devices and sockets.
    return NativeStat(path, &st) && !S_ISDIR(st.st_mode);
}

bool PathIsDirectory(const char16_t* path) {
    struct stat st;
    return NativeStat(path, &st) && S_ISDIR(st.st_mode);
}

bool PathDeleteFile(const char16_t* path) {
    char native[NATIVE_BYTES];
    return OsPathToNative(path, native, sizeof(native)) && unlink(native) == 0;
}

// Returns a PATH_CREATE_ result, or the system's error number with PATH_CREATE_SYSTEM_ERROR; 0 is
// success in both. An existing directory is a success unless PATH_CREATE_EXIST_ERROR is given.
uint32_t PathCreateDirectory(const char16_t* path, uint32_t flags) {
    char16_t full[MAX_PATH];
    if (!PathFromString(full, path, MAX_PATH))
        return (flags & PATH_CREATE_SYSTEM_ERROR) ? (uint32_t)ENAMETOOLONG : (uint32_t)PATH_CREATE_FAILED;
    if (flags & PATH_CREATE_FILE_PATH) {
        char16_t dir[MAX_PATH];
        DirectoryOf(full, dir, MAX_PATH);
        StrCopy(full, dir, MAX_PATH);
    }
    StripTrailingSeparators(full);

    char native[NATIVE_BYTES];
    if (!OsPathToNative(full, native, sizeof(native)))
        return (flags & PATH_CREATE_SYSTEM_ERROR) ? (uint32_t)ENAMETOOLONG : (uint32_t)PATH_CREATE_FAILED;
    if (flags & PATH_CREATE_ALL) {
        size_t start = DriveLength(full) + 1;
        // Cuts the name at each separator in turn: for "/a/b/c" it makes "/a" and "/a/b", and the
        // call after the loop makes "/a/b/c". Results are ignored here because parents usually
        // exist; a parent that could not be made shows up as the failure of the last call.
        for (size_t i = start; native[i]; ++i) {
            if (native[i] == '/') {
                native[i] = 0;
                mkdir(native, 0777);
                native[i] = '/';
            }
        }
    }
    if (mkdir(native, 0777) == 0)
        return PATH_CREATE_OK;
    // Saved at once, because the stat below may overwrite errno.
    int error = errno;
    struct stat st;
    bool exists = error == EEXIST;
    bool statOk = exists && stat(native, &st) == 0;
    bool isDir = statOk && S_ISDIR(st.st_mode);
    if (flags & PATH_CREATE_SYSTEM_ERROR) {
        if (isDir && !(flags & PATH_CREATE_EXIST_ERROR))
            return PATH_CREATE_OK;
        return (uint32_t)error;
    }
    if (error == EACCES || error == EPERM)
        return PATH_CREATE_ACCESS_DENIED;
    // The name can exist while stat fails, as with a link whose target is gone.
    if (!exists || !statOk)
        return PATH_CREATE_FAILED;
    if (!isDir)
        return PATH_CREATE_NOT_DIRECTORY;
    return (flags & PATH_CREATE_EXIST_ERROR) ? PATH_CREATE_EXISTS : PATH_CREATE_OK;
}

bool PathRemoveDirectory(const char16_t* path, uint32_t flags) {
    char16_t full[MAX_PATH];
    if (!PathFromString(full, path, MAX_PATH))
        return false;
    if (flags & PATH_REMOVE_FILE_PATH) {
        char16_t dir[MAX_PATH];
        DirectoryOf(full, dir, MAX_PATH);
        StrCopy(full, dir, MAX_PATH);
    }
    StripTrailingSeparators(full);
    bool first = true;
    // Each round removes one directory and moves to its parent. Success means that the first one
    // went; a parent that is not empty just ends the climb, with true.
    for (;;) {
        struct stat st;
        char native[NATIVE_BYTES];
        // Links to directories are never removed.
        if (!NativeStat(full, &st, true) || !S_ISDIR(st.st_mode) || !OsPathToNative(full, native, sizeof(native)) ||
            rmdir(native) != 0)
            return !first;
        first = false;
        if (!(flags & PATH_REMOVE_PARENTS))
            return true;
        char16_t parent[MAX_PATH];
        DirectoryOf(full, parent, MAX_PATH);
        // Stops before the root: from "\a\b" it goes on to "\a", whose parent "\" has length 1 and
        // ends the loop.
        if (!StrCmp(parent, full) || StrLen(parent) <= DriveLength(parent) + 1)
            return true;
        StrCopy(full, parent, MAX_PATH);
    }
}

void PathFindFiles(TArray<PathFindEntry>* files, const char16_t* pattern, uint32_t flags) {
    if (files->m_chunkSize < 64)
        files->m_chunkSize = 64;
    char16_t drive[PATH_PART_CHARS], dir[PATH_PART_CHARS], name[PATH_PART_CHARS], ext[PATH_PART_CHARS];
    PathSplit(pattern, drive, dir, name, ext);
    char16_t folder[MAX_PATH];
    PathMake(folder, MAX_PATH, drive, dir, nullptr, nullptr);
    char16_t namePattern[MAX_PATH];
    PathMake(namePattern, MAX_PATH, nullptr, nullptr, name, ext);
    // "\src\**.txt" searches "\src\" and everything below it for "**.txt"; WildMatch treats the
    // two stars as one.
    if (StrStr(namePattern, u"**"))
        flags |= PATH_FIND_RECURSE;
    FindIn(files, folder, namePattern, flags);
}

// Compares the two texts as given, without resolving "." or "..", so both should be in the same
// full form. False, with dest empty, when they share no leading component, as with different
// drives.
bool PathMakeRelative(char16_t* dest, uint32_t fromFlags, const char16_t* from, uint32_t, const char16_t* to,
                      unsigned chars) {
    ASSERT(dest);
    ASSERT(chars);
    char16_t fromDir[MAX_PATH];
    if (fromFlags & PATH_RELATIVE_DIR) {
        StrCopy(fromDir, from, MAX_PATH);
    } else {
        StrCopy(fromDir, from, MAX_PATH);
        *const_cast<char16_t*>(PathFindFileName(fromDir)) = 0;
    }
    // Longest leading run of whole components shared by both paths.
    size_t common = (size_t)-1;
    // common moves only where both texts are at a separator or the end, so "ab" and "abc" do not
    // share a component. For "C:\a\b\" and "C:\a\c.txt" it stops at 4.
    for (size_t i = 0;; ++i) {
        char16_t a = fromDir[i], b = to[i];
        bool aEnd = !a || PathIsSlash(a);
        bool bEnd = !b || PathIsSlash(b);
        if (aEnd && bEnd) {
            common = i;
            if (!a || !b)
                break;
            continue;
        }
        if (FoldLower(a) != FoldLower(b))
            break;
    }
    if (common == (size_t)-1) {
        *dest = 0;
        return false;
    }
    unsigned components = 0;
    for (const char16_t* p = fromDir + common; *p;) {
        while (PathIsSlash(*p))
            ++p;
        if (!*p)
            break;
        ++components;
        while (*p && !PathIsSlash(*p))
            ++p;
    }
    *dest = 0;
    if (!components)
        StrCopy(dest, u".", chars);
    // The last ".." has no separator because the rest of the target brings its own: one step up
    // plus "\c.txt" gives "..\c.txt".
    for (unsigned i = 0; i < components; ++i)
        StrCat(dest, i + 1 < components ? u"..\\" : u"..", chars);
    // The rest of the target from its separator; nothing when the two are one.
    if (to[common])
        StrCat(dest, to + common, chars);
    return true;
}

uint64_t OsGetDiskFreeSpace(const char16_t* path) {
    char16_t dir[MAX_PATH];
    if (!PathFromString(dir, path, MAX_PATH))
        return 0;
    char native[NATIVE_BYTES];
    if (!OsPathToNative(dir, native, sizeof(native)))
        return 0;
    // The nearest existing folder stands for the disk.
    struct statvfs vfs;
    // Drops the last component until the call succeeds, so the space can be asked for a folder not
    // yet created: "/data/new" falls back to "/data", and at the end to "/".
    while (statvfs(native, &vfs) != 0) {
        char* slash = strrchr(native, '/');
        if (!slash)
            return 0;
        if (slash == native) {
            native[1] = 0;
            if (statvfs(native, &vfs) != 0)
                return 0;
            break;
        }
        *slash = 0;
    }
    uint64_t available = (uint64_t)vfs.f_bavail;
    uint64_t free = (uint64_t)vfs.f_bfree;
    // Blocks are counted in units of f_frsize. f_bavail leaves out the blocks reserved for
    // privileged users, so it is normally the smaller figure.
    return (available < free ? available : free) * (uint64_t)vfs.f_frsize;
}
