// Cube texture data: six faces installed once, the placeholder while there
// are none, and the up-call that hands the back end one face's level.
#include "engine/gr/grtexcubeint.h"

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "engine/gr/grperf.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"

namespace {

// Keeps the six faces of a cube texture and reports them to the back end. GrTextureCubeCreate
// installs the faces through SetBits and wraps the data in a read-only reference; file-backed data
// is loaded when GetInfo finds its file open. SetBits and InstallPlaceholder mark the data dirty
// and release it on the devices, and GetInfo clears that mark when the back end asks again. Until
// there are pixels, GetInfo, GetFormat and DdiTextureCubeBlt agree on a 4 x 4 DXT1 image, except
// that a render target reports its own values.
constexpr Coord2u PLACEHOLDER_DIMS = {4, 4};

uint32_t s_textureCubeCount = 0;

}  // namespace

CIGrTextureCubeData::CIGrTextureCubeData(uint32_t flags) : m_flags(IGrTextureNormaliseFlags(flags)) {
    ++s_textureCubeCount;
}

CIGrTextureCubeData::~CIGrTextureCubeData() {
    MemFree(m_bits);
    if (m_file)
        IGrTextureCubeFileDestroy(m_file);
    ASSERT(s_textureCubeCount);
    --s_textureCubeCount;
}

void CIGrTextureCubeData::AddOwner(CIGrTexture* reference, uint32_t readOnly) {
    // GrTextureCubeCreate refuses GR_TEXTURE_ENABLE_MODIFICATION, so its data has exactly one
    // owner, and duplicated handles share that reference.
    if (!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION))
        ASSERT(!m_ownerCount);
    AddRef();
    ++m_ownerCount;
    if (readOnly) {
        ASSERT(!m_readOnlyTexture);
        m_readOnlyTexture = reference;
    }
}

void CIGrTextureCubeData::ReleaseOwner(CIGrTexture* reference) {
    if (reference == m_readOnlyTexture)
        m_readOnlyTexture = nullptr;
    ASSERT(m_ownerCount);
    --m_ownerCount;
    // Last, because dropping the owner's reference may destroy this object.
    Release();
}

CIGrTextureData* CIGrTextureCubeData::Clone(uint32_t) {
    // Cube textures never change, so nothing asks for a private copy.
    ASSERTMSG(0, "0");
    return nullptr;
}

void CIGrTextureCubeData::GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    // Data that is not ready is loaded here if its file is already open; otherwise the back end
    // gets the placeholder and is not held up.
    if (!m_ready && m_file && IGrTextureCubeFileIsOpen(m_file))
        IGrTextureCubeFileLoad(m_file, true);
    // Cleared after the load, whose content this call reports. The next SetBits can then release
    // the texture on the devices again.
    m_dirty = 0;
    if (m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        *dims = m_dims;
        *levels = m_levels;
    } else {
        *dims = PLACEHOLDER_DIMS;
        *levels = 1;
    }
    *flags = m_flags;
}

uint32_t CIGrTextureCubeData::GetFormat() {
    // Must test the same condition as GetInfo, or the back end would pair one image's dimensions
    // with another's format.
    return m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET) ? m_format : (uint32_t)GR_FMT_DXT1;
}

void CIGrTextureCubeData::SetBits(const void* const* const* faces, uint32_t format, const Coord2u* dims,
                                  uint32_t levelsProvided, uint32_t transfer, uint32_t* rejected) {
    // Faces are installed once: pixels already present are neither freed nor replaced.
    ASSERT(!m_bits);
    auto* block = reinterpret_cast<uint8_t***>(const_cast<void***>(faces));
    // A handed-over block is adopted only with the full chain's layout, which leaves room for the
    // levels generated below.
    bool adoptable = faces && transfer && ImgMemValidateCube(block, format, *dims, 0);
    *rejected = transfer && !adoptable;
    m_format = format;
    m_dims = *dims;
    uint32_t chain = ImgCalcLevelCount(m_dims);
    // The same rule as CIGrTexture2dData::LevelCount: a forced count, limited to the chain, wins
    // over GR_TEXTURE_NO_MIPS.
    if (levelsProvided && (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS))
        m_levels = levelsProvided < chain ? levelsProvided : chain;
    else
        m_levels = (m_flags & GR_TEXTURE_NO_MIPS) ? 1 : chain;
    if (adoptable) {
        m_bits = block;
    } else if (faces) {
        m_bits = ImgMemAllocCube(format, m_dims, m_levels);
        // Bounded by both sides: 2 levels given for a chain of 5 copies 2 per face, and 5 given
        // for a single level copies 1.
        uint32_t copied = levelsProvided < m_levels ? levelsProvided : m_levels;
        for (size_t face = 0; face < IMG_CUBE_FACES; ++face) {
            for (uint32_t level = 0; level < copied; ++level)
                MemCopy(m_bits[face][level], faces[face][level], (size_t)ImgCalcLevelSize(format, m_dims, level));
        }
    }
    // The rejected block was the source of the copy above, so it can be freed only here.
    if (*rejected)
        MemFree(block);
    if (m_bits && levelsProvided && levelsProvided < m_levels) {
        if (ImgMipIsSupported(m_format)) {
            // Each face gets its missing levels from its own pixels, not from its neighbours.
            for (size_t face = 0; face < IMG_CUBE_FACES; ++face)
                ImgMipGenerate(m_bits[face], m_format, m_dims, nullptr, levelsProvided, m_levels);
        } else {
            // Levels that cannot be generated have no content, so all six faces end at the last
            // level provided.
            m_levels = levelsProvided;
        }
    }
    m_ready = 1;
    // One release is enough until the back end asks again through GetInfo.
    if (!m_dirty) {
        m_dirty = 1;
        IGrIdReleaseOnDevices(GR_ID_TEXTURE, m_id);
    }
}

void CIGrTextureCubeData::InstallPlaceholder() {
    ASSERT(!m_bits);
    m_valid = 0;
    // A render target reports m_format and m_dims even without pixels, so these must describe the
    // placeholder. SetBits would copy the faces into memory, which a render target does not need.
    if (m_flags & DDI_TEXTURE_RENDER_TARGET) {
        m_format = GR_FMT_DXT1;
        m_dims = PLACEHOLDER_DIMS;
        m_levels = (m_flags & GR_TEXTURE_NO_MIPS) ? 1 : ImgCalcLevelCount(PLACEHOLDER_DIMS);
        m_ready = 1;
        if (!m_dirty) {
            m_dirty = 1;
            IGrIdReleaseOnDevices(GR_ID_TEXTURE, m_id);
        }
        return;
    }
    const void* const level[1] = {GR_TEXTURE_PLACEHOLDER};
    // All six entries point to the same level array. This is fine because SetBits gets no transfer
    // here and copies the block into each face's own storage.
    const void* const* const faces[IMG_CUBE_FACES] = {level, level, level, level, level, level};
    uint32_t rejected = 0;
    // One level is given. The rest of the chain is generated, or cut off if DXT1 levels cannot be
    // made.
    SetBits(faces, GR_FMT_DXT1, &PLACEHOLDER_DIMS, 1, 0, &rejected);
}

HGrTextureCube GrTextureCubeCreate(const void* const* const* faces, uint32_t format, const Coord2u* dims,
                                   uint32_t levels, uint32_t flags) {
    ASSERTMSG(faces, "bits");
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERTMSG(!CIGrTexture2dData::CheckDimsError(dims), "!CIGrTextureCubeData::CheckDimsError(dims)");
    ASSERT(levels);
    ASSERT(!(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    auto* data = new CIGrTextureCubeData(flags);
    uint32_t rejected = 0;
    data->SetBits(faces, format, dims, levels, flags & GR_TEXTURE_TRANSFER_OWNERSHIP, &rejected);
    // Not a failure: the pixels were copied and the caller's block freed. The note shows that the
    // transfer saved no copy.
    if (rejected) {
        LogMsg(LOG_NOTE, "GrTextureCubeCreate(): Transfer of cube texture ownership rejected (%ux%u, %u levels)",
               dims->x, dims->y, levels);
    }
    // Always read-only, as the modification flag was refused above.
    CIGrTexture* reference = IGrTextureCreateRef(data, 1);
    ASSERT(PropIsInteractive());
    return (HGrTextureCube)HandleCreate(reference, "HGrTextureCube", GR_KEY_TEXTURE, nullptr, nullptr);
}

void DdiTextureCubeBlt(uint32_t id, uint32_t face, void* dest, uint32_t destFormat, uint32_t destPitch,
                       uint32_t level) {
    CIGrTextureData* object = IGrIdObjectFromIdAs<CIGrTextureData>(GR_ID_TEXTURE, id);
    ASSERTMSG(object->GetType() == DDI_TEXTURE_CUBE, "data.GetType() == DDI_TEXTURE_CUBE");
    auto* data = static_cast<CIGrTextureCubeData*>(object);
    ASSERT(!(data->m_flags & DDI_TEXTURE_RENDER_TARGET));
    ASSERT(face < IMG_CUBE_FACES);
    uint8_t* source;
    uint32_t format;
    Coord2u dims;
    // The level is checked only against real pixels, since the placeholder can answer for any
    // level.
    if (data->m_bits) {
        ASSERT(level < data->m_levels);
        source = data->m_bits[face][level];
        format = data->m_format;
        dims = ImgCalcLevelDims(data->m_dims, level);
    } else {
        source = const_cast<uint8_t*>(GR_TEXTURE_PLACEHOLDER);
        format = GR_FMT_DXT1;
        // The placeholder's levels are 4, 2 and 1 texels wide, so level 2 is the smallest and a
        // request for level 5 is given the size of level 2. The same block serves them all.
        dims = ImgCalcLevelDims(PLACEHOLDER_DIMS, level < 2 ? level : 2);
    }
    uint8_t* const destLevels[1] = {static_cast<uint8_t*>(dest)};
    uint8_t* const sourceLevels[1] = {source};
    uint32_t passes = 1;
    ImgBltImage(destLevels, nullptr, destFormat, &destPitch, sourceLevels, nullptr, format, nullptr, dims, 1, 0,
                &passes);
    // More than one pass means that the blit had to convert between formats, so the cost is
    // reported with both formats.
    if (passes > 1)
        GrPerfWarnConversion(__FILE__, __LINE__, "DdiTextureCubeBlt()", destFormat, format, 0);
}

uint32_t IGrTextureCubeGetDataCount() {
    return s_textureCubeCount;
}
