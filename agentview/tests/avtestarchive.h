// The views' tests' default archive: one in memory, behind the file layer's
// archive table.
#pragma once

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "tests/support/testarchive.h"

inline HArchive AvTestOpenArchive() {
    static const FileArchiveApi api = TestArchiveApi();
    FileSetArchiveApi(&api);
    const HArchive archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (archive) {
        ArchiveSetDefault(archive);
    }
    return archive;
}

// Closes what AvTestOpenArchive opened (nothing, when it failed) and clears
// the table.
inline void AvTestCloseArchive(HArchive archive) {
    HandleCloseSafe(archive);
    FileSetArchiveApi(nullptr);
}
