// Texture references and the accessors and up-calls that work on any kind
// of texture data.
#include "base/rtl/prop.h"
#include "engine/gr/grtexint.h"

namespace {

// Ties each CIGrTexture reference to one CIGrTextureData and passes calls on to that data.
// IGrTextureCreateRef registers the reference as an owner, and the destructor gives that ownership
// up. IGrTextureMakeUnique comes before a change: it keeps data with a single owner and swaps
// shared data for a clone, which this counter records. Handle calls reach the data through the
// reference, while the up-calls go from the DDI id straight to the data object.
uint32_t s_cloneCount = 0;

// The up-calls below use the result without a check, so their id must belong to a live texture;
// GrUpTextureIsValid can ask that first.
CIGrTextureData* DataFromId(uint32_t id) {
    return IGrIdObjectFromIdAs<CIGrTextureData>(GR_ID_TEXTURE, id);
}

// The device formats to offer for a texture of `format`, in rank order.
uint32_t Candidates(uint32_t format, uint32_t out[10]) {
    // No path adds more than ten entries, the size of out. Another candidate format needs a larger
    // array here and in GrUpTextureGetFormat.
    uint32_t n = 0;
    out[n++] = format;
    uint32_t cls = ImgFmtClassify(format);
    // A signed format has no substitutes: the list is the format alone.
    if (cls & IMG_FMT_SIGNED)
        return n;
    bool noAlpha = !(cls & IMG_FMT_ALPHA);
    if (cls & IMG_FMT_PACKED_LUMINANCE)
        out[n++] = GR_FMT_AL_88;
    if (format == GR_FMT_RGB_888)
        out[n++] = GR_FMT_ARGB_8888;
    if (format == GR_FMT_RGB_555)
        out[n++] = GR_FMT_ARGB_1555;
    if (format == GR_FMT_DXTA)
        out[n++] = GR_FMT_DXT5;
    if (format == GR_FMT_DXT1)
        out[n++] = GR_FMT_DXT3;
    if (noAlpha) {
        if (format != GR_FMT_RGB_565)
            out[n++] = GR_FMT_RGB_565;
        if (format != GR_FMT_RGB_555)
            out[n++] = GR_FMT_RGB_555;
    }
    // RGB_555 got ARGB_1555 above and ARGB_1555 already leads its own list, so both are left out
    // here to keep the entry from appearing twice.
    if (!(cls & IMG_FMT_ALPHA_MULTIBIT) && format != GR_FMT_RGB_555 && format != GR_FMT_ARGB_1555)
        out[n++] = GR_FMT_ARGB_1555;
    if (format != GR_FMT_ARGB_4444)
        out[n++] = GR_FMT_ARGB_4444;
    if (noAlpha) {
        // With no alpha and no packed luminance reported, the list for RGB_888 is RGB_888,
        // ARGB_8888, RGB_565, RGB_555, ARGB_1555, ARGB_4444. Going on would add RGB_888 a second
        // time.
        if (format == GR_FMT_RGB_888)
            return n;
        out[n++] = GR_FMT_RGB_888;
        if (format != GR_FMT_XRGB_8888)
            out[n++] = GR_FMT_XRGB_8888;
    }
    if (format != GR_FMT_RGB_888 && format != GR_FMT_ARGB_8888)
        out[n++] = GR_FMT_ARGB_8888;
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// References

CIGrTexture::~CIGrTexture() {
    // Runs before the ownership is given up, so the texture's data still exists during the
    // callback.
    if (m_releaseProc)
        m_releaseProc(this, m_releaseParam);
    m_data->ReleaseOwner(this);
}

CIGrTexture* IGrTextureFromHandle(HGrTexture texture) {
    return static_cast<CIGrTexture*>(HandleLookup(texture, GR_KEY_TEXTURE));
}

CIGrTexture* IGrTextureCreateRef(CIGrTextureData* data, uint32_t readOnly) {
    ASSERT(data);
    auto* reference = new CIGrTexture;
    reference->m_data = data;
    data->AddOwner(reference, readOnly);
    return reference;
}

void IGrTextureMakeUnique(CIGrTexture* reference) {
    CIGrTextureData* data = reference->m_data;
    // For 2D data, false means that there is more than one owner, so releasing this one below
    // cannot free the data that Clone then reads.
    if (data->MakeExclusive())
        return;
    // Other owners keep the data alive and keep seeing the old content.
    data->ReleaseOwner(reference);
    CIGrTextureData* copy = data->Clone(data->GetFlags());
    // The reference object stays the same, so every handle to it moves to the copy at once.
    reference->m_data = copy;
    copy->AddOwner(reference, 0);
    ++s_cloneCount;
}

HGrTexture GrTextureDuplicate(HGrTexture texture) {
    CIGrTexture* texturePtr = IGrTextureFromHandle(texture);
    ASSERT(texturePtr);
    CIGrTexture* reference = texturePtr;
    // Data that cannot be modified accepts only one owner (see AddOwner), so there the new handle
    // shares the existing reference.
    if (texturePtr->m_data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION)
        reference = IGrTextureCreateRef(texturePtr->m_data, 0);
    ASSERT(PropIsInteractive());
    return (HGrTexture)HandleCreate(reference, "HGrTexture", GR_KEY_TEXTURE, nullptr, nullptr);
}

uint32_t GrTextureIsReady(HGrTexture texture) {
    CIGrTexture* texturePtr = IGrTextureFromHandle(texture);
    ASSERT(texturePtr);
    return IGrTextureIsReady(texturePtr);
}

// ---------------------------------------------------------------------------
// Accessors

uint32_t IGrTextureGetType(const CIGrTexture* texture) {
    return texture->m_data->GetType();
}

uint32_t IGrTextureGetId(const CIGrTexture* texture) {
    return texture->m_data->m_id;
}

void IGrTextureUpdate(CIGrTexture* texture) {
    texture->m_data->Update();
}

uint32_t IGrTextureIsReady(const CIGrTexture* texture) {
    return texture->m_data->IsReady();
}

uint32_t IGrTextureGetCloneCount() {
    return s_cloneCount;
}

void IGrTextureSetReleaseProc(CIGrTexture* texture, GrTextureReleaseProc proc, void* param) {
    // There is one slot: a second call replaces the earlier callback, and a null proc turns it
    // off.
    texture->m_releaseProc = proc;
    texture->m_releaseParam = param;
}

// ---------------------------------------------------------------------------
// Up-calls

void GrUpTextureDiscardBits(uint32_t id) {
    DataFromId(id)->DiscardBits();
}

void GrUpTextureGetInfo(uint32_t id, Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    DataFromId(id)->GetInfo(dims, levels, flags);
}

uint32_t GrUpTextureGetFormat(uint32_t id, uint32_t index, uint32_t* format, uint32_t* bitsPerPixel) {
    uint32_t own = DataFromId(id)->GetFormat();
    uint32_t candidates[10];
    uint32_t count = own < GR_FORMATS ? Candidates(own, candidates) : 0;
    // A caller can count index up from 0 until the result is 0. With six candidates, indices 0 to
    // 5 return 1 and index 6 returns 0. Data whose own format is not below GR_FORMATS offers none.
    if (index >= count) {
        *format = GR_FORMATS;
        *bitsPerPixel = 0;
        return 0;
    }
    *format = candidates[index];
    *bitsPerPixel = ImgFmtGetBitCount(candidates[index]);
    return 1;
}

uint32_t GrUpTextureGetType(uint32_t id) {
    return DataFromId(id)->GetType();
}

uint32_t GrUpTextureIsValid(uint32_t id) {
    return IGrIdIsLive(GR_ID_TEXTURE, id);
}
