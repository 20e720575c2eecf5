// Material files: the table of files by name, the bytes of each file or
// in-memory material, and what the graphics core reads of them.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "engine/gr/grmatint.h"

constexpr uint32_t AMAT_SIGNATURE = 0x54414D41;  // "AMAT"
constexpr uint32_t AMAT_CHUNK_GRMT = 0x544D5247;
constexpr uint32_t AMAT_CHUNK_GRSN = 0x4E535247;
constexpr uint32_t AMAT_CHUNK_DX9S = 0x53395844;
constexpr uint32_t AMAT_DATA_CHUNK_TECHNIQUE = 0x48434554;  // "TECH"
constexpr uint32_t AMAT_DATA_CHUNK_PASS = 0x53534150;       // "PASS"

class CIGrMaterialFileData;

// One per file name; owned by its file data.
class CIGrMaterialFile {
public:
    ~CIGrMaterialFile();

    char16_t* m_name = nullptr;
    HFile m_file = nullptr;  // open while a load is pending
    CIGrMaterialFileData* m_data = nullptr;
    THashLink m_link;
    TLink m_pendingLink;
};

// The bytes of one file or in-memory material.
class CIGrMaterialFileData : public HandleObject {
public:
    ~CIGrMaterialFileData() override;

    TArray<uint8_t> m_bytes;
    CIGrMaterialFile* m_file = nullptr;  // none for in-memory materials
    uint32_t m_masks[4] = {};            // per quality level, from the check
    THashLink m_link;
};

// The layers of a "GRSN" chunk in texture-op terms.
struct IGrMaterialLayers {
    uint32_t count = 0;
    TArray<uint32_t> op;
    TArray<int32_t> texArray;
    TArray<uint32_t> transform;  // index into the caller's list, 0xFFFFFFFF none
    TArray<uint32_t> texFlags;
    TArray<uint32_t> slot;
};

// 1 on success; 0 only when a disk file cannot be opened.
uint32_t GrMaterialLoadFile(CIGrMaterialFile* entry, uint32_t blocking);
// The chunk (its id, then size and data, all within the bytes) or null.
const uint8_t* IGrMaterialFileFindChunk(CIGrMaterialFileData* data, uint32_t chunkId);
// False when there is no "GRSN" chunk or an array lies outside it.
bool IGrMaterialFileReadLayers(CIGrMaterialFileData* data, IGrMaterialLayers* layers);
// Up-call 26.
const uint8_t* GrUpShaderFindChunk(uint32_t shaderId, uint32_t chunkId, uint32_t* shaderFlags,
                                   uint32_t* transformCount, const uint32_t** transforms);
// The table's entry of a name, or null.
CIGrMaterialFile* IGrMaterialFileFind(const char16_t* filename);
