// File names at the system boundary. Paths are 16-bit text of at most
// MAX_PATH characters; "/" and "\" are both separators and "\" is written.
// Only the functions here turn them into host (POSIX, "/") names.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr unsigned MAX_PATH = 260;
constexpr unsigned PATH_PART_CHARS = 256;  // each split part: 255 characters and the terminator

constexpr uint32_t PATH_FIND_FILES = 1;
constexpr uint32_t PATH_FIND_DIRS = 2;
constexpr uint32_t PATH_FIND_HIDDEN = 4;
constexpr uint32_t PATH_FIND_SYSTEM = 8;
constexpr uint32_t PATH_FIND_RECURSE = 0x10;

constexpr uint32_t PATH_CREATE_ALL = 1;         // every missing directory along the path
constexpr uint32_t PATH_CREATE_EXIST_ERROR = 2; // an existing directory is an error
constexpr uint32_t PATH_CREATE_SYSTEM_ERROR = 4;// return the system's error number
constexpr uint32_t PATH_CREATE_FILE_PATH = 8;   // the path names a file: create its directory

constexpr uint32_t PATH_CREATE_OK = 0;
constexpr uint32_t PATH_CREATE_FAILED = 1;
constexpr uint32_t PATH_CREATE_ACCESS_DENIED = 2;
constexpr uint32_t PATH_CREATE_NOT_DIRECTORY = 3;
constexpr uint32_t PATH_CREATE_EXISTS = 4;

constexpr uint32_t PATH_REMOVE_PARENTS = 1;
constexpr uint32_t PATH_REMOVE_FILE_PATH = 8;

constexpr uint32_t PATH_RELATIVE_DIR = 2;

struct PathFindEntry {
    uint32_t m_flags;      // PATH_FIND_FILES, PATH_FIND_DIRS, PATH_FIND_HIDDEN, PATH_FIND_SYSTEM
    uint64_t m_size;
    uint64_t m_writeTime;  // 100-ns units since 1601-01-01
    char16_t m_path[MAX_PATH];
};

void PathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext);
void PathMake(char16_t* dest, unsigned chars, const char16_t* drive, const char16_t* dir, const char16_t* fname,
              const char16_t* ext);
bool PathFromString(char16_t* dest, const char16_t* src, unsigned chars);
bool PathFromStringInDir(char16_t* dest, const char16_t* path, unsigned chars, const char16_t* baseDir);
bool PathGetModuleFullPath(const void* module, char16_t* dest, unsigned chars);
bool PathGetProgramFile(char16_t* dest, unsigned chars);
bool PathGetModuleFile(char16_t* dest, unsigned chars);
bool PathSetCurrentToProgramDir();
unsigned GetPersonalDir(char16_t* dest, unsigned chars);
void PathGetTempDir(char16_t* dest, unsigned chars);
bool PathIsRelative(const char16_t* path);
const char16_t* PathFindFileName(const char16_t* path);
const char16_t* PathFindExtension(const char16_t* path);
bool PathIsFile(const char16_t* path);
bool PathIsDirectory(const char16_t* path);
bool PathDeleteFile(const char16_t* path);
uint32_t PathCreateDirectory(const char16_t* path, uint32_t flags);
bool PathRemoveDirectory(const char16_t* path, uint32_t flags);
void PathFindFiles(TArray<PathFindEntry>* files, const char16_t* pattern, uint32_t flags);
bool PathMakeRelative(char16_t* dest, uint32_t fromFlags, const char16_t* from, uint32_t toFlags,
                      const char16_t* to, unsigned chars);

inline bool PathIsSlash(char16_t c) {
    return c == '\\' || c == '/';
}

// The folder, a separator unless it ends in one, and the name, cut to the
// destination as StrCat cuts; the name's own separators stay as given.
void OsPathJoin(char16_t* dest, unsigned chars, const char16_t* folder, const char16_t* name);

// The host's name for a path: UTF-8 with "/" separators. False when it does
// not fit.
bool OsPathToNative(const char16_t* path, char* dest, unsigned bytes);
// A host name in the program's form ("\" separators).
void OsPathFromNative(const char* native, char16_t* dest, unsigned chars);

// Free bytes on the disk holding the path, as the caller may use them; 0 when
// unknown.
uint64_t OsGetDiskFreeSpace(const char16_t* path);
