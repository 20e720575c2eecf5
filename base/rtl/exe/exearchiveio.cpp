#include "base/rtl/file.h"

// The archive side's table of operations for the file layer; none yet.
const FileArchiveApi* ArchiveIoGetApi() {
    return nullptr;
}
