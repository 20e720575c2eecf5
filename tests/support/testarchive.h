// An archive in memory behind the file layer's archive table: every stream a
// content buffer. The archive object itself is made by the table's open
// function, which a test may replace (to open a host file, for instance).
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"

class TestArchive : public CIoObject {
public:
    std::map<std::pair<uint32_t, uint8_t>, FileBuffer*> m_streams;
    bool m_autoFlush = true;

    ~TestArchive() override;
    FileBuffer* Find(uint32_t fileId, uint8_t stream);
    static TestArchive* Of(CIoObject* archive) { return static_cast<TestArchive*>(archive); }
    static CIoObject* Create();
};

// The table; with no open function the archive is one without a host file.
FileArchiveApi TestArchiveApi(CIoObject* (*ioOpen)(const char16_t* fullPath, uint32_t flags, int* error,
                                                   FArchiveProgress progress) = nullptr);

// The whole content of a stream of an archive's file id; false when it is
// not there.
bool TestArchiveRead(HArchive archive, uint32_t fileId, uint8_t stream, std::vector<uint8_t>* bytes);
