// 2D texture data: pixels and their levels, ownership and copy on write, the
// placeholder, change tracking towards the back end and the blit up-calls.
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grtexfileint.h"
#include "engine/gr/grtexmodint.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"

// Holds the pixels of 2D textures and decides what the back end sees of them. SetBits, SetEmpty
// and CopyFrom install content and call MarkAllDirty, which makes the devices drop their version;
// the back end then asks again through GetInfo and GetFormat and fetches levels with the
// DdiTextureBlt functions. Smaller changes gather in one rectangle per texture until
// GrTextureFlushDirtyRects reports them. Data may lack pixels because it is empty, still loading,
// discarded or a render target, and m_ready, m_valid and m_flags tell these cases apart.
const uint8_t GR_TEXTURE_PLACEHOLDER[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

namespace {

constexpr uint32_t CURSOR_SIDE = 32;
constexpr Coord2u PLACEHOLDER_DIMS = {4, 4};

uint32_t s_textureCount = 0;

using DirtyList = TListDeclare<CIGrTexture2dData, &CIGrTexture2dData::m_dirtyLink>;

DirtyList& Dirty() {
    // Allocated at first use and not deleted here, so the list does not depend on the order in
    // which static objects are built or destroyed.
    static DirtyList* s_dirty = new DirtyList;
    return *s_dirty;
}

// Both arrays need at least `levels` valid pointers. The sizes follow from the level 0 dimensions,
// so source and destination must share format and dimensions.
void CopyLevels(uint8_t* const* dest, const void* const* source, uint32_t format, Coord2u dims, uint32_t levels) {
    for (uint32_t level = 0; level < levels; ++level)
        MemCopy(dest[level], source[level], (size_t)ImgCalcLevelSize(format, dims, level));
}

CIGrTexture2dData* Data2d(CIGrTextureData* data) {
    ASSERTMSG(data->GetType() == DDI_TEXTURE_2D, "data.GetType() == DDI_TEXTURE_2D");
    return static_cast<CIGrTexture2dData*>(data);
}

void CheckCreateArgs(const void* bits, uint32_t format, const Coord2u* dims, uint32_t levels) {
    ASSERT(bits);
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(!CIGrTexture2dData::CheckDimsError(dims));
    ASSERT(levels);
}

CIGrTexture* Create(const void* const* bits, uint32_t format, const Coord2u* dims, uint32_t levels,
                    uint32_t flags) {
    CheckCreateArgs(bits, format, dims, levels);
    auto* data = new CIGrTexture2dData(flags);
    uint32_t rejected = 0;
    data->SetBits(bits, format, dims, levels, flags & GR_TEXTURE_TRANSFER_OWNERSHIP, &rejected);
    // A rejected transfer is no error: the pixels were copied.
    return IGrTextureCreateRef(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
}

HGrTexture MakeHandle(CIGrTexture* reference) {
    ASSERT(PropIsInteractive());
    return (HGrTexture)HandleCreate(reference, "HGrTexture", GR_KEY_TEXTURE, nullptr, nullptr);
}

HGrTexture CreateWithoutBits(uint32_t format, const Coord2u* dims, uint32_t levels, uint32_t flags) {
    auto* data = new CIGrTexture2dData(flags);
    data->SetEmpty(format, dims, levels);
    return MakeHandle(IGrTextureCreateRef(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION)));
}

}  // namespace

// ---------------------------------------------------------------------------
// The data

uint32_t IGrTextureNormaliseFlags(uint32_t flags) {
    // Ownership transfer concerns a single SetBits call, so it is not kept; Create passes it from
    // the caller's raw flags instead.
    flags &= ~GR_TEXTURE_TRANSFER_OWNERSHIP;
    // The tests run in the order of implication, each seeing what the one before added.
    // GR_TEXTURE_CURSOR, 0x4, becomes 0x24 here and 0x34 after the next test.
    if (flags & (GR_TEXTURE_CURSOR | DDI_TEXTURE_RENDER_TARGET))
        flags |= GR_TEXTURE_NO_MIPS;
    if (flags & GR_TEXTURE_NO_MIPS)
        flags |= GR_TEXTURE_FULL_DETAIL;
    if (flags & GR_TEXTURE_ENABLE_MODIFICATION)
        flags |= GR_TEXTURE_BLIT_SOURCE;
    return flags;
}

CIGrTexture2dData::CIGrTexture2dData(uint32_t flags) : m_flags(IGrTextureNormaliseFlags(flags)) {
    ++s_textureCount;
}

CIGrTexture2dData::~CIGrTexture2dData() {
    // Queued modifications refer to this data, so they go before its file and pixels do.
    IGrTextureDropModifications(this);
    if (m_file)
        IGrTextureFileDestroy(m_file);
    MemFree(m_bits);
    ASSERT(s_textureCount);
    --s_textureCount;
}

bool CIGrTexture2dData::CheckDimsError(const Coord2u* dims) {
    // A side must be a power of two and at least 4. For 64, 64 & 63 is 0 and passes; for 48, 48 &
    // 47 is 32 and fails. The sides may differ, and there is no upper limit here.
    auto bad = [](uint32_t side) { return side < 4 || (side & (side - 1)); };
    return bad(dims->x) || bad(dims->y);
}

uint32_t CIGrTexture2dData::LevelCount(uint32_t levels) const {
    uint32_t chain = ImgCalcLevelCount(m_dims);
    // A forced count wins over GR_TEXTURE_NO_MIPS but cannot exceed the full chain: with a chain
    // of 7, a count of 3 gives 3 and a count of 9 gives 7. Zero means no count was given, and
    // without the force flag the count is ignored.
    if (levels && (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS))
        return levels < chain ? levels : chain;
    if (m_flags & GR_TEXTURE_NO_MIPS)
        return 1;
    return chain;
}

void CIGrTexture2dData::GenerateLevels(uint32_t from) {
    // Levels are made from those before them, so at least level 0 must be filled; from 0 does
    // nothing.
    if (!m_bits || !from || from >= m_levels)
        return;
    if (!ImgMipIsSupported(m_format)) {
        // The levels past `from` have no content and cannot be made for this format, so the chain
        // is cut to those that are filled.
        m_levels = from;
        return;
    }
    ImgMipGenerate(m_bits, m_format, m_dims, nullptr, from, m_levels);
}

void CIGrTexture2dData::SetBits(const void* const* bits, uint32_t format, const Coord2u* dims,
                                uint32_t levelsProvided, uint32_t transfer, uint32_t* rejected) {
    // Existing pixels are not freed here; a caller that replaces them must free them and clear
    // m_bits first, as InstallPlaceholder does.
    ASSERT(!m_bits);
    *rejected = 0;
    auto* block = reinterpret_cast<uint8_t**>(const_cast<void**>(bits));
    // Leaves before anything is stored, so format, dimensions and ready state stay as they were.
    if ((m_flags & GR_TEXTURE_CURSOR) && (dims->x != CURSOR_SIDE || dims->y != CURSOR_SIDE)) {
        LogMsg(LOG_ERROR, "Cursor dimensions must be %ux%u", CURSOR_SIDE, CURSOR_SIDE);
        // A handed-over block is ours even when it goes unused.
        if (transfer)
            MemFree(block);
        return;
    }
    // Adoption needs room for the full chain, because GenerateLevels later writes the levels that
    // were not provided into the same block.
    bool adoptable = bits && transfer && ImgMemValidate(block, format, *dims, 0, false);
    *rejected = transfer && !adoptable;
    m_format = format;
    m_dims = *dims;
    m_levels = LevelCount(levelsProvided);
    if (adoptable) {
        m_bits = block;
    } else if (bits && !(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        m_bits = ImgMemAlloc(format, m_dims, m_levels, nullptr);
        // Copies no more than both sides hold: 3 levels given for a chain of 7 copies 3, while 7
        // given for a one-level texture copies 1.
        CopyLevels(m_bits, bits, format, m_dims, levelsProvided < m_levels ? levelsProvided : m_levels);
    }
    // Only now, because a rejected block was the source of the copy above.
    if (*rejected)
        MemFree(block);
    if (levelsProvided && levelsProvided < m_levels)
        GenerateLevels(levelsProvided);
    m_ready = 1;
    MarkAllDirty();
    // Modifications that were queued while the pixels were missing can be applied now that the
    // data is ready.
    if (m_modHead)
        IGrTextureProcessModifications(this, false);
}

void CIGrTexture2dData::SetEmpty(uint32_t format, const Coord2u* dims, uint32_t levels) {
    ASSERT(!m_bits);
    if ((m_flags & GR_TEXTURE_CURSOR) && (dims->x != CURSOR_SIDE || dims->y != CURSOR_SIDE)) {
        LogMsg(LOG_ERROR, "Cursor dimensions must be %ux%u", CURSOR_SIDE, CURSOR_SIDE);
        return;
    }
    m_format = format;
    m_dims = *dims;
    m_levels = LevelCount(levels);
    // Ready although there are no pixels: nothing is on its way. GetInfo and GetFormat go on
    // reporting the placeholder, except for a render target.
    m_ready = 1;
    MarkAllDirty();
}

void CIGrTexture2dData::MarkAllDirty() {
    // The devices have already been told and the back end has not asked since. GetInfo clears the
    // mark, after which the next change releases the texture again.
    if (m_dirtyAll)
        return;
    m_dirtyAll = 1;
    // Sending the whole texture covers any waiting rectangle.
    ListUnlink(&m_dirtyLink);
    IGrIdReleaseOnDevices(GR_ID_TEXTURE, m_id);
}

void CIGrTexture2dData::MarkRectDirty(const uint32_t rect[4]) {
    if (m_dirtyAll)
        return;
    // m_dirtyRect means something only while the texture is in the list, so the first rectangle is
    // copied rather than merged with an old one.
    if (!m_dirtyLink.IsLinked()) {
        MemCopy(m_dirtyRect, rect, sizeof(m_dirtyRect));
        Dirty().LinkTail(this);
        return;
    }
    // Entries 0 and 1 are the low corner, 2 and 3 the high one. The result is the bounding box:
    // {0, 0, 8, 8} and {16, 4, 32, 12} become {0, 0, 32, 12}, including the area between them.
    for (int i = 0; i < 2; ++i) {
        if (rect[i] < m_dirtyRect[i])
            m_dirtyRect[i] = rect[i];
        if (rect[i + 2] > m_dirtyRect[i + 2])
            m_dirtyRect[i + 2] = rect[i + 2];
    }
}

void CIGrTexture2dData::GetLevel(uint32_t level, uint8_t** bits, uint32_t* format, Coord2u* dims) const {
    ASSERT(!(m_flags & DDI_TEXTURE_RENDER_TARGET));
    // Null bits with GR_FORMATS tell the caller that there are no pixels; DdiTextureBlt then puts
    // in the placeholder block itself.
    if (!m_bits) {
        *bits = nullptr;
        *format = GR_FORMATS;
        *dims = ImgCalcLevelDims(PLACEHOLDER_DIMS, level);
        return;
    }
    ASSERT(level < m_levels);
    *bits = m_bits[level];
    *format = m_format;
    *dims = ImgCalcLevelDims(m_dims, level);
}

void CIGrTexture2dData::CopyFrom(const CIGrTexture2dData& source) {
    MemFree(m_bits);
    m_bits = nullptr;
    m_format = source.m_format;
    m_dims = source.m_dims;
    // The level count follows this texture's own flags, not the source's. From a source with 3
    // levels and a chain of 7, 3 are copied and GenerateLevels makes the other 4.
    m_levels = (m_flags & GR_TEXTURE_NO_MIPS) ? 1 : ImgCalcLevelCount(m_dims);
    m_valid = source.m_valid;
    if (source.m_bits) {
        m_bits = ImgMemAlloc(m_format, m_dims, m_levels, nullptr);
        uint32_t copied = m_levels < source.m_levels ? m_levels : source.m_levels;
        CopyLevels(m_bits, (const void* const*)source.m_bits, m_format, m_dims, copied);
        GenerateLevels(copied);
    }
    m_ready = 1;
    MarkAllDirty();
}

// ---------------------------------------------------------------------------
// Ownership

void CIGrTexture2dData::AddOwner(CIGrTexture* reference, uint32_t readOnly) {
    // Without modification there is no copy on write, so a second owner is not allowed.
    if (!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION))
        ASSERT(!m_ownerCount);
    AddRef();
    ++m_ownerCount;
    if (readOnly) {
        ASSERT(!m_readOnlyTexture);
        m_readOnlyTexture = reference;
    }
}

void CIGrTexture2dData::ReleaseOwner(CIGrTexture* reference) {
    if (reference == m_readOnlyTexture)
        m_readOnlyTexture = nullptr;
    ASSERT(m_ownerCount);
    --m_ownerCount;
    // Pairs with the AddRef in AddOwner. It comes last because it may destroy this object.
    Release();
}

// False changes nothing and tells IGrTextureMakeUnique to clone instead.
bool CIGrTexture2dData::MakeExclusive() {
    if (m_ownerCount > 1)
        return false;
    // Changes must reach no later reader of the file.
    if (m_file)
        m_file = IGrTextureFileLeaveCache(m_file);
    return true;
}

void CIGrTexture2dData::InstallPlaceholder() {
    // With m_valid at 0, GetInfo and AddFlags do not take missing pixels for discarded ones and
    // ask the file for them again.
    m_valid = 0;
    MemFree(m_bits);
    m_bits = nullptr;
    const void* const levels[1] = {GR_TEXTURE_PLACEHOLDER};
    uint32_t rejected = 0;
    SetBits(levels, GR_FMT_DXT1, &PLACEHOLDER_DIMS, 1, 0, &rejected);
}

void CIGrTexture2dData::AddFlags(uint32_t flags) {
    if ((m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && (flags & (GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION))) {
        // From now on the pixels must stay.
        if (m_valid && !m_bits) {
            ASSERT(m_file);
            m_ready = 0;
            IGrTextureFilePend(m_file);
        }
        m_flags &= ~DDI_TEXTURE_TRANSFER_DEVICE;
    }
    m_flags |= flags;
}

void CIGrTexture2dData::Reload(uint32_t block) {
    ASSERT(m_file);
    // Not ready until the file delivers its pixels again. With block set and the file open, the
    // load is run at once instead of being left to the pending queue.
    m_ready = 0;
    IGrTextureFilePend(m_file);
    if (block && IGrTextureFileIsOpen(m_file))
        IGrTextureFileLoad(m_file, true, nullptr);
    char name[512];
    IGrTextureFileDisplayName(m_file, name, sizeof(name));
    LogMsg(LOG_NOTE, "CIGrTexture2dData::Reload() Forcing reload of texture data from file '%s'", name);
}

CIGrTextureData* CIGrTexture2dData::Clone(uint32_t flags) {
    // Data with this flag may have discarded its pixels, leaving nothing to copy. AddFlags clears
    // the flag when a texture becomes modifiable or a blit source.
    ASSERT(!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE));
    auto* clone = new CIGrTexture2dData(flags);
    clone->m_valid = m_valid;
    if (!IsReady()) {
        // The copy waits for this data; until then the new data shows the
        // placeholder.
        IGrTextureQueueCopy(clone, this);
    } else {
        clone->CopyFrom(*this);
    }
    return clone;
}

void CIGrTexture2dData::DiscardBits() {
    // The pixels may go only if the file can supply them again and nothing else needs them: no
    // queued modification, no blit source, no modifiable texture. m_ready and m_valid stay set,
    // and that is how GetInfo recognises discarded pixels.
    ASSERT(!m_modHead);
    ASSERT(m_flags & DDI_TEXTURE_TRANSFER_DEVICE);
    ASSERT(!(m_flags & GR_TEXTURE_BLIT_SOURCE));
    ASSERT(!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION));
    ASSERT(m_file);
    MemFree(m_bits);
    m_bits = nullptr;
}

void CIGrTexture2dData::Update() {
    // The file comes before the modifications, which work on the pixels it supplies.
    if (!m_ready && m_file && IGrTextureFileIsOpen(m_file))
        IGrTextureFileLoad(m_file, true, nullptr);
    if (m_modHead)
        IGrTextureProcessModifications(this, true);
}

void CIGrTexture2dData::GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    // Brings back pixels dropped by DiscardBits, since the back end is about to read them.
    if (!m_bits && m_valid && m_ready && (m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && m_file)
        Reload(1);
    if (!IsReady())
        Update();
    // Cleared after the loading above, so a mark set on the way counts as answered by this call.
    // The next MarkAllDirty then reaches the devices again.
    m_dirtyAll = 0;
    if (!m_bits && !(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        *dims = PLACEHOLDER_DIMS;
        *levels = 1;
    } else {
        *dims = m_dims;
        *levels = m_levels;
    }
    *flags = m_flags;
}

uint32_t CIGrTexture2dData::GetFormat() {
    // The same condition as in GetInfo, so that the reported format and dimensions always describe
    // the same image.
    if (!m_bits && !(m_flags & DDI_TEXTURE_RENDER_TARGET))
        return GR_FMT_DXT1;
    return m_format;
}

// ---------------------------------------------------------------------------
// Creation

CIGrTexture* IGrTextureCreate(const void* const* bits, uint32_t format, const Coord2u* dims, uint32_t levels,
                              uint32_t flags) {
    CIGrTexture* reference = Create(bits, format, dims, levels, flags);
    // No handle holds this reference, so the caller gets a count of its own and must release it.
    reference->AddRef();
    return reference;
}

HGrTexture GrTextureCreate(const void* const* bits, uint32_t format, const Coord2u* dims, uint32_t levels,
                           uint32_t flags) {
    return MakeHandle(Create(bits, format, dims, levels, flags));
}

HGrTexture GrTextureCreateEmpty(uint32_t format, const Coord2u* dims, uint32_t levels, uint32_t flags) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(!CIGrTexture2dData::CheckDimsError(dims));
    // LevelCount ignores a count without GR_TEXTURE_FORCE_MIP_LEVELS, so passing one is treated as
    // a caller's mistake.
    ASSERT(!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS));
    return CreateWithoutBits(format, dims, levels, flags | GR_TEXTURE_ENABLE_MODIFICATION);
}

HGrTexture GrTextureCreateRenderTarget(const Coord2u* dims, uint32_t withAlpha) {
    return CreateWithoutBits(withAlpha ? GR_FMT_ARGB_8888 : GR_FMT_XRGB_8888, dims, 1, 0x10110);
}

HGrTexture GrTextureCreateRenderTargetFormat(const Coord2u* dims, uint32_t format, uint32_t preload) {
    ASSERT(format < GR_FORMATS);
    // The values differ by 0x200, GR_TEXTURE_PRELOAD. Both contain 0x100,
    // GR_TEXTURE_FORCE_MIP_LEVELS, so the count of 1 is what LevelCount returns.
    return CreateWithoutBits(format, dims, 1, preload ? 0x10310 : 0x10110);
}

void GrTextureResizeRenderTarget(HGrTexture texture, const Coord2u* dims, uint32_t format) {
    CIGrTexture* texturePtr = IGrTextureFromHandle(texture);
    ASSERT(texturePtr);
    ASSERT(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D);
    auto* data = static_cast<CIGrTexture2dData*>(texturePtr->m_data);
    ASSERT(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET);
    ASSERT(format < GR_FORMATS);
    data->m_dims = *dims;
    data->m_format = format;
    // Called directly because MarkAllDirty does nothing while an earlier mark is still unanswered.
    IGrIdReleaseOnDevices(GR_ID_TEXTURE, data->m_id);
}

uint32_t IGrTextureGetDataCount() {
    return s_textureCount;
}

// ---------------------------------------------------------------------------
// Towards the back end

void GrTextureFlushDirtyRects() {
    DirtyList& dirty = Dirty();
    while (CIGrTexture2dData* data = dirty.Head()) {
        // Unlinked before the report, so the loop moves on and a later MarkRectDirty starts a
        // fresh rectangle. Textures are reported in the order in which they first became dirty.
        dirty.Unlink(data);
        IGrIdTextureUpdated(data->m_id, data->m_dirtyRect);
    }
}

void DdiTextureBlt(uint32_t id, void* dest, uint32_t destFormat, uint32_t destPitch, uint32_t level) {
    CIGrTexture2dData* data = Data2d(IGrIdObjectFromIdAs<CIGrTextureData>(GR_ID_TEXTURE, id));
    uint8_t* level0;
    uint32_t format;
    Coord2u dims;
    data->GetLevel(level, &level0, &format, &dims);
    if (!level0) {
        level0 = const_cast<uint8_t*>(GR_TEXTURE_PLACEHOLDER);
        format = GR_FMT_DXT1;
    }
    // The chosen level is passed as a chain of one, with dims already reduced to that level.
    uint8_t* const destLevels[1] = {static_cast<uint8_t*>(dest)};
    uint8_t* const sourceLevels[1] = {level0};
    uint32_t passes = 1;
    ImgBltImage(destLevels, nullptr, destFormat, &destPitch, sourceLevels, nullptr, format, nullptr, dims, 1, 0,
                &passes);
}

void DdiTextureBltLevels(uint32_t id, void* const* destLevels, uint32_t destFormat, const Coord2u* destPos,
                         const Coord2u* destDims, const uint32_t* destPitches, const GrRect* sourceRect,
                         uint32_t levels) {
    // A texture that has gone, or one without pixels, leaves the destination untouched; unlike
    // DdiTextureBlt, no placeholder is written.
    if (!IGrIdIsLive(GR_ID_TEXTURE, id))
        return;
    CIGrTexture2dData* data = Data2d(IGrIdObjectFromIdAs<CIGrTextureData>(GR_ID_TEXTURE, id));
    ASSERT(!(data->m_flags & DDI_TEXTURE_RENDER_TARGET));
    if (!data->m_bits)
        return;
    ASSERT(levels <= data->m_levels);
    const ImgRect rect = {sourceRect->x0, sourceRect->y0, sourceRect->x1, sourceRect->y1};
    uint32_t passes = 1;
    ImgBlt((uint8_t* const*)destLevels, nullptr, destFormat, *destPos, *destDims, destPitches, data->m_bits, nullptr,
           data->m_format, rect, data->m_dims, nullptr, levels, 0, &passes);
}
