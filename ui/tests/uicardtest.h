// What the carousel's and the small controls' tests run in: an empty
// archive in memory as the default one (art and sounds are named by archive
// file ids) and an interactive property context for the text module. The
// default archive is held by address, so the one archive lives as long as
// the program.
#pragma once

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "tests/support/testarchive.h"

struct UiCardTestContext {
    PropContext* property = nullptr;
    UiCardTestContext() {
        static const FileArchiveApi s_api = TestArchiveApi();
        static HArchive s_archive = [] {
            FileSetArchiveApi(&s_api);
            return ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        }();
        FileSetArchiveApi(&s_api);
        ArchiveSetDefault(s_archive);
        property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(property);
    }
    ~UiCardTestContext() {
        PropContextSet(nullptr);
        PropContextDestroy(property);
    }
};
