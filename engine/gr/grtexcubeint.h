// Cube texture data behind a texture reference.
#pragma once

#include <cstdint>

#include "engine/gr/grtexcube.h"
#include "engine/gr/grtexint.h"

class CIGrTextureCubeFile;

class CIGrTextureCubeData : public CIGrTextureData {
public:
    explicit CIGrTextureCubeData(uint32_t flags);
    ~CIGrTextureCubeData() override;

    void AddOwner(CIGrTexture* reference, uint32_t readOnly) override;
    void ReleaseOwner(CIGrTexture* reference) override;
    void DiscardBits() override {}
    CIGrTextureData* Clone(uint32_t flags) override;
    void Update() override {}
    void GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) override;
    uint32_t GetFlags() const override { return m_flags; }
    uint32_t GetFormat() override;
    uint32_t GetType() const override { return DDI_TEXTURE_CUBE; }
    uint32_t IsReady() const override { return m_ready; }
    bool MakeExclusive() override { return false; }

    // Installs the six faces, adopted or copied, and generates the levels
    // not given; *rejected as for 2D textures.
    void SetBits(const void* const* const* faces, uint32_t format, const Coord2u* dims, uint32_t levelsProvided,
                 uint32_t transfer, uint32_t* rejected);

    // A failed file load: the transparent placeholder on every face.
    void InstallPlaceholder();

    uint8_t*** m_bits = nullptr;
    Coord2u m_dims = {0, 0};
    CIGrTextureCubeFile* m_file = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_format = GR_FORMATS;
    uint32_t m_levels = 0;
    uint32_t m_ownerCount = 0;
    CIGrTexture* m_readOnlyTexture = nullptr;
    uint32_t m_ready = 0;
    uint32_t m_dirty = 0;
    uint32_t m_valid = 1;
};

// Up-call 33: one level of one face in the device's format.
void DdiTextureCubeBlt(uint32_t id, uint32_t face, void* dest, uint32_t destFormat, uint32_t destPitch,
                       uint32_t level);
// The cube file cache (grtexcubefile): advances or completes an entry's load
// (block waits for its content); destroys an entry.
void IGrTextureCubeFileLoad(CIGrTextureCubeFile* entry, bool block);
bool IGrTextureCubeFileIsOpen(const CIGrTextureCubeFile* entry);
void IGrTextureCubeFileDestroy(CIGrTextureCubeFile* entry);
// Live cube file entries.
uint32_t IGrTextureCubeFileGetCount();
// Live cube texture data.
uint32_t IGrTextureCubeGetDataCount();
