// A value of an open file that grows whenever the file is rewritten: its
// modification time in 100-ns units since 1601.
#pragma once

#include <cstdint>

#include "base/rtl/file.h"

inline uint64_t FileGetStamp(HFile file) {
    return FileGetTime(file);
}
