// Texture data and the references behind texture handles. A CIGrTexture is
// one owner of its data; the data is the id object the back end names and
// reads through the up-calls. Data is shared by its owners until one of
// them modifies it (copy on write, IGrTextureMakeUnique).
#pragma once

#include <cstdint>

#include "base/rtl/list.h"
#include "engine/gr/gridint.h"
#include "engine/gr/grtex.h"

class CIGrTexture;
class CIGrTextureFile;

// What every kind of texture data answers (2D here, cube textures later).
class CIGrTextureData : public CIGrIdObject {
public:
    CIGrTextureData() : CIGrIdObject(GR_ID_TEXTURE) {}

    // One reference and one owner more; readOnly records the owner that
    // read-only users share.
    virtual void AddOwner(CIGrTexture* reference, uint32_t readOnly) = 0;
    // One owner and one reference less.
    virtual void ReleaseOwner(CIGrTexture* reference) = 0;
    virtual void DiscardBits() = 0;
    // New data with the same content, no owner and no reference.
    virtual CIGrTextureData* Clone(uint32_t flags) = 0;
    // Completes a load in flight and applies queued modifications.
    virtual void Update() = 0;
    virtual void GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) = 0;
    virtual uint32_t GetFlags() const = 0;
    virtual uint32_t GetFormat() = 0;
    virtual uint32_t GetType() const = 0;
    virtual uint32_t IsReady() const = 0;
    // True when the data has at most one owner (it then leaves the file
    // cache, so that changes reach no later reader of the file).
    virtual bool MakeExclusive() = 0;
};

class CIGrTexture2dData : public CIGrTextureData {
public:
    explicit CIGrTexture2dData(uint32_t flags);
    ~CIGrTexture2dData() override;

    void AddOwner(CIGrTexture* reference, uint32_t readOnly) override;
    void ReleaseOwner(CIGrTexture* reference) override;
    void DiscardBits() override;
    CIGrTextureData* Clone(uint32_t flags) override;
    void Update() override;
    void GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) override;
    uint32_t GetFlags() const override { return m_flags; }
    uint32_t GetFormat() override;
    uint32_t GetType() const override { return DDI_TEXTURE_2D; }
    uint32_t IsReady() const override { return m_ready && !m_modHead; }
    bool MakeExclusive() override;

    // Installs pixels: adopted, copied or (for render targets and empty
    // textures) none; generates the levels not given. *rejected is set when
    // a handed-over block could not be adopted (it is then freed).
    void SetBits(const void* const* bits, uint32_t format, const Coord2u* dims, uint32_t levelsProvided,
                 uint32_t transfer, uint32_t* rejected);
    // Describes the texture without pixels.
    void SetEmpty(uint32_t format, const Coord2u* dims, uint32_t levels);
    // The whole texture goes to the back end again.
    void MarkAllDirty();
    // A region goes to the back end with the next flush.
    void MarkRectDirty(const uint32_t rect[4]);
    // One level for a blit: its pixels (none without), format and size.
    void GetLevel(uint32_t level, uint8_t** bits, uint32_t* format, Coord2u* dims) const;
    // Makes this (new, unshared) data a copy of source.
    void CopyFrom(const CIGrTexture2dData& source);

    // The 4 x 4 transparent image of a texture whose file failed; the
    // texture is no longer valid.
    void InstallPlaceholder();
    // A later request for a cached texture adds its flags.
    void AddFlags(uint32_t flags);
    // Reads the file again for pixels given up after the device took them.
    void Reload(uint32_t block);

    // Either side below 4 or not a power of two.
    static bool CheckDimsError(const Coord2u* dims);

    uint8_t** m_bits = nullptr;
    Coord2u m_dims = {0, 0};
    uint32_t m_dirtyRect[4] = {};
    CIGrTextureFile* m_file = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_format = GR_FORMATS;
    uint32_t m_levels = 0;
    uint32_t m_ownerCount = 0;
    CIGrTexture* m_readOnlyTexture = nullptr;
    uint32_t m_ready = 0;
    uint32_t m_dirtyAll = 0;
    uint32_t m_valid = 1;
    void* m_modHead = nullptr;
    void* m_modTail = nullptr;
    TLink m_pendingLink;
    TLink m_dirtyLink;

private:
    uint32_t LevelCount(uint32_t levels) const;
    // Fills the levels from `from` on, or keeps the level count there when
    // the format has no generator.
    void GenerateLevels(uint32_t from);
};

using GrTextureReleaseProc = void (*)(CIGrTexture* reference, void* param);

class CIGrTexture : public HandleObject {
public:
    CIGrTexture() = default;
    ~CIGrTexture() override;

    CIGrTextureData* m_data = nullptr;
    GrTextureReleaseProc m_releaseProc = nullptr;
    void* m_releaseParam = nullptr;
};

// The implied flags added, the creation-only ones removed.
uint32_t IGrTextureNormaliseFlags(uint32_t flags);

// The reference of a texture handle; null for a null handle.
CIGrTexture* IGrTextureFromHandle(HGrTexture texture);
// As GrTextureCreate, without a handle; the caller holds one reference.
CIGrTexture* IGrTextureCreate(const void* const* bits, uint32_t format, const Coord2u* dims, uint32_t levels,
                              uint32_t flags);
// A new reference owning data (no reference taken for the caller).
CIGrTexture* IGrTextureCreateRef(CIGrTextureData* data, uint32_t readOnly);
// Gives the reference its own copy of its data unless it is the only owner.
void IGrTextureMakeUnique(CIGrTexture* reference);

uint32_t IGrTextureGetType(const CIGrTexture* texture);
uint32_t IGrTextureGetId(const CIGrTexture* texture);
void IGrTextureUpdate(CIGrTexture* texture);
uint32_t IGrTextureIsReady(const CIGrTexture* texture);
// Counts the copies made for writers: ids read from references are stale
// once it changes.
uint32_t IGrTextureGetCloneCount();
void IGrTextureSetReleaseProc(CIGrTexture* texture, GrTextureReleaseProc proc, void* param);
// Live texture data.
uint32_t IGrTextureGetDataCount();

// The 4 x 4 transparent DXT1 image shown for textures without pixels.
extern const uint8_t GR_TEXTURE_PLACEHOLDER[8];

// Up-calls 30 to 32 and 34 to 37.
void GrUpTextureDiscardBits(uint32_t id);
void DdiTextureBlt(uint32_t id, void* dest, uint32_t destFormat, uint32_t destPitch, uint32_t level);
void DdiTextureBltLevels(uint32_t id, void* const* destLevels, uint32_t destFormat, const Coord2u* destPos,
                         const Coord2u* destDims, const uint32_t* destPitches, const GrRect* sourceRect,
                         uint32_t levels);
void GrUpTextureGetInfo(uint32_t id, Coord2u* dims, uint32_t* levels, uint32_t* flags);
uint32_t GrUpTextureGetFormat(uint32_t id, uint32_t index, uint32_t* format, uint32_t* bitsPerPixel);
uint32_t GrUpTextureGetType(uint32_t id);
uint32_t GrUpTextureIsValid(uint32_t id);
