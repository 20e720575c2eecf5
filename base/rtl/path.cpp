/*
 * Edits paths by composing the result in a PathBuilder and copying it to the destination as the
 * last step. Inputs are therefore read in full before dst changes, which lets dst be the path
 * being edited. PathFindExtension and PathFindFileName return pointers into the source that mark
 * where to cut.
 */
#include "base/rtl/path.h"

#include "base/rtl/array.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

namespace {

// Collects a result apart from the inputs, so that the destination may be one
// of them, and cuts it to the destination's size.
class PathBuilder {
public:
    // Keeps one character back for the terminator: chars = 8 gives a limit of 7. Zero would wrap
    // to the largest unsigned value, so callers assert a non-zero size before building.
    explicit PathBuilder(unsigned chars) : m_limit(chars - 1) {
        if (chars > LOCAL_CHARS) {
            m_heap.SetCount(chars);
            m_buf = m_heap.Ptr();
        }
    }

    // Characters past the limit are dropped without any sign to the caller that the result was
    // cut.
    void Put(char16_t c) {
        if (m_count < m_limit)
            m_buf[m_count++] = c == '/' ? '\\' : c;
    }
    void Put(const char16_t* begin, const char16_t* end) {
        for (; begin < end; ++begin)
            Put(*begin);
    }
    void Put(const char16_t* s) {
        for (; *s; ++s)
            Put(*s);
    }
    void CopyTo(char16_t* dest) const {
        for (unsigned i = 0; i < m_count; ++i)
            dest[i] = m_buf[i];
        dest[m_count] = 0;
    }

private:
    static constexpr unsigned LOCAL_CHARS = MAX_PATH * 2;
    char16_t m_local[LOCAL_CHARS];
    TArray<char16_t> m_heap;
    // Points into the object itself unless the heap buffer takes over, so a copied builder would
    // write into the original's text.
    char16_t* m_buf = m_local;
    unsigned m_limit;
    unsigned m_count = 0;
};

}  // namespace

void PathJoin(char16_t* dst, const char16_t* dir, const char16_t* name, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dir);
    ASSERT(name);
    ASSERT(dstChars);
    PathBuilder out(dstChars);
    out.Put(dir);
    // Drops just one leading separator; with the test below, "data/" and "/x.txt" give
    // "data\x.txt". An empty dir adds no separator, so "/x.txt" alone gives "x.txt".
    if (PathIsSlash(*name))
        ++name;
    bool dirEndsInSeparator = *dir && PathIsSlash(dir[StrLen(dir) - 1]);
    if (*dir && !dirEndsInSeparator)
        out.Put('\\');
    out.Put(name);
    out.CopyTo(dst);
}

void PathDefaultExt(char16_t* dst, const char16_t* src, const char16_t* ext, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(ext);
    ASSERT(dstChars);
    ASSERT(dst != ext);
    PathBuilder out(dstChars);
    out.Put(src);
    // The extension pointer rests on the terminator when src has none.
    if (!*PathFindExtension(src)) {
        if (*ext != '.')
            out.Put('.');
        out.Put(ext);
    }
    out.CopyTo(dst);
}

void PathSetExt(char16_t* dst, const char16_t* src, const char16_t* ext, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(ext);
    ASSERT(dstChars);
    ASSERT(dst != ext);
    PathBuilder out(dstChars);
    out.Put(src, PathFindExtension(src));
    // An empty ext still gets its dot, turning "a.txt" into "a."; PathRemoveExt drops the dot as
    // well.
    if (*ext != '.')
        out.Put('.');
    out.Put(ext);
    out.CopyTo(dst);
}

namespace {

// Copies the part [begin, end) of a path; dst may be the source itself.
void CopyPart(char16_t* dst, const char16_t* begin, const char16_t* end, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    PathBuilder out(dstChars);
    out.Put(begin, end);
    out.CopyTo(dst);
}

}  // namespace

void PathRemoveExt(char16_t* dst, const char16_t* src, unsigned dstChars) {
    ASSERT(src);
    CopyPart(dst, src, PathFindExtension(src), dstChars);
}

void PathGetDir(char16_t* dst, const char16_t* src, unsigned dstChars) {
    ASSERT(src);
    // A bare file name gives an empty result, as the name then starts at src itself.
    CopyPart(dst, src, PathFindFileName(src), dstChars);
}

void PathGetFileName(char16_t* dst, const char16_t* src, unsigned dstChars) {
    ASSERT(src);
    const char16_t* name = PathFindFileName(src);
    CopyPart(dst, name, name + StrLen(name), dstChars);
}

bool PathGetProgramDir(char16_t* dst, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t file[MAX_PATH];
    if (!PathGetProgramFile(file, MAX_PATH)) {
        *dst = 0;
        return false;
    }
    PathGetDir(dst, file, dstChars);
    return true;
}
