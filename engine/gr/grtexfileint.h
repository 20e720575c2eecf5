// The cache of textures made from image files, their deferred loading and
// the first half of the per-frame pass.
#pragma once

#include <cstdint>

#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"

class CIGrTexture2dData;

class CIGrTextureFile {
public:
    virtual ~CIGrTextureFile();

    char16_t* m_name = nullptr;
    uint32_t m_mipKey = 0;
    uint32_t m_stamp = 0;
    CIGrTexture2dData* m_data = nullptr;
    HFile m_file = nullptr;
    THashLink m_hashLink;
    TLink m_pendingLink;
};

// Advances or completes the entry's load; block waits for the content.
// False only when a disk file cannot be opened (its failure is handled).
bool IGrTextureFileLoad(CIGrTextureFile* entry, bool block, uint32_t* bytesRead);
// The entry will be read again (its texture dropped its pixels or needs them
// back); block completes it at once when its file is open.
void IGrTextureFilePend(CIGrTextureFile* entry);
bool IGrTextureFileIsOpen(const CIGrTextureFile* entry);
bool IGrTextureFileIsPending(const CIGrTextureFile* entry);
// The data becomes private: a finished entry goes, one still loading only
// leaves the table. Answers the entry the data keeps (or null).
CIGrTextureFile* IGrTextureFileLeaveCache(CIGrTextureFile* entry);
void IGrTextureFileDestroy(CIGrTextureFile* entry);
// The display name of messages: "%#08x" of an archive id, else the name.
void IGrTextureFileDisplayName(const CIGrTextureFile* entry, char* dest, unsigned bytes);
// Live entries (tests).
uint32_t IGrTextureFileGetCount();
