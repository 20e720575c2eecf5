// File names as log messages show them.
#pragma once

// A new string: "%#08x" of the archive file id for an archive path, else a
// copy of the path with what no line can show put as "?"
// (StrMakePrintable). The caller frees it with MemFree.
char16_t* FileGetDisplayName(const char16_t* path);
