/*
 * Changes the pixels of 2D textures: colour adjustment, unpacking, flipping, dropping a level,
 * blits and whole copies. A modifying call acts at once when the textures involved are ready and
 * have nothing queued, and, where it checks, budget is left; otherwise it queues a record. A
 * record with a source stands in the queues of both textures and runs only at the head of both,
 * which keeps every texture's changes in call order. Queues are drained by
 * IGrTextureProcessModifications, on demand or from the end-of-frame pass. The list of textures
 * with queued work and the budget live in one ModState.
 */
#include <cmath>

#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grtexfileint.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/grtexmodint.h"
#include "engine/gr/img/imgadj.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgflip.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"
#include "engine/gr/img/imgsample.h"
#include "engine/gr/img/imgunpack.h"

constexpr uint32_t GR_TEXMOD_ADJUST = 1;
constexpr uint32_t GR_TEXMOD_FLIP = 2;
constexpr uint32_t GR_TEXMOD_BLT = 3;
constexpr uint32_t GR_TEXMOD_COPY = 4;
constexpr uint32_t GR_TEXMOD_REMOVE_LEVEL = 7;
constexpr uint32_t GR_TEXMOD_UNPACK = 8;

class CIGrTextureMod;

// A record's place in the queue of one texture; null data means it is in none. The neighbours are
// whole records, which may stand in the same queue through their other link, so LinkOf must choose
// the link to follow.
struct ModLink {
    CIGrTexture2dData* data = nullptr;
    CIGrTextureMod* prev = nullptr;
    CIGrTextureMod* next = nullptr;
};

class CIGrTextureMod {
public:
    // Counted: Queue takes a reference and Delete gives it back, so a source outlives the blits
    // that read it. The record takes no reference on its target.
    CIGrTexture2dData* source = nullptr;
    ModLink m_linkSource;
    ModLink m_linkTarget;
    uint32_t m_modType = 0;
    float adjust[5] = {};
    uint32_t blt[8] = {};  // dest x, y, rect x0, y0, x1, y1, level, flags
    uint32_t value = 0;    // mark flag, unpack half, flip directions
};

namespace {

// Adjust, unpack and flip cost 1, a blended blit 1 or 10, and other work nothing. Six large
// blended blits therefore use up the whole budget.
constexpr uint32_t BUDGET_LIMIT = 60;

using PendingMods = TListDeclare<CIGrTexture2dData, &CIGrTexture2dData::m_pendingLink>;

struct ModState {
    PendingMods pending;
    uint32_t used = 0;
    uint32_t limit = BUDGET_LIMIT;
};

ModState& Mods() {
    static ModState* s_state = new ModState;
    return *s_state;
}

// Asks only whether the limit is reached, not whether the next operation fits: at 59 used, a blit
// costing 10 still runs and leaves 69.
bool BudgetLeft() {
    return Mods().used < Mods().limit;
}

CIGrTextureMod* Head(CIGrTexture2dData* data) {
    return static_cast<CIGrTextureMod*>(data->m_modHead);
}

// Assumes that r is linked to data. The answer is unambiguous only because a record's target and
// source are never the same texture, which Queue asserts.
ModLink* LinkOf(CIGrTextureMod* r, CIGrTexture2dData* data) {
    return r->m_linkTarget.data == data ? &r->m_linkTarget : &r->m_linkSource;
}

void Append(CIGrTexture2dData* data, CIGrTextureMod* r, ModLink* link) {
    link->data = data;
    link->prev = static_cast<CIGrTextureMod*>(data->m_modTail);
    link->next = nullptr;
    if (link->prev)
        LinkOf(link->prev, data)->next = r;
    else
        data->m_modHead = r;
    data->m_modTail = r;
    // Source textures are listed as well as targets, since either side may be the one whose
    // progress frees the record.
    Mods().pending.LinkTail(data);
}

// Resetting the link at the end makes a second call harmless, and lets Delete unlink a record that
// has no source.
void Unlink(ModLink* link) {
    CIGrTexture2dData* data = link->data;
    if (!data)
        return;
    if (link->prev)
        LinkOf(link->prev, data)->next = link->next;
    else
        data->m_modHead = link->next;
    if (link->next)
        LinkOf(link->next, data)->prev = link->prev;
    else
        data->m_modTail = link->prev;
    *link = ModLink();
}

// Both links go before the reference does: the release may be the last one, and unlinking still
// writes to the source's queue ends.
void Delete(CIGrTextureMod* r) {
    Unlink(&r->m_linkTarget);
    Unlink(&r->m_linkSource);
    if (r->source)
        r->source->Release();
    delete r;
}

// Returns the record with its parameters still at their defaults; the caller fills them in before
// anything can process the queue.
CIGrTextureMod* Queue(CIGrTexture2dData* target, CIGrTexture2dData* source, uint32_t type) {
    ASSERT(target);
    ASSERT(target != source);
    ASSERT(!(target->m_flags & DDI_TEXTURE_RENDER_TARGET));
    ASSERT(!source || !(source->m_flags & DDI_TEXTURE_RENDER_TARGET));
    auto* r = new CIGrTextureMod;
    r->m_modType = type;
    Append(target, r, &r->m_linkTarget);
    if (source) {
        source->AddRef();
        r->source = source;
        Append(source, r, &r->m_linkSource);
    }
    target->MarkAllDirty();
    return r;
}

void MarkWhole(CIGrTexture2dData* data) {
    const uint32_t rect[4] = {0, 0, data->m_dims.x, data->m_dims.y};
    data->MarkRectDirty(rect);
}

// Adjusting or unpacking pixels a modifiable texture does not have yet is
// a caller's slip worth a line, not a crash.
bool HasBits(CIGrTexture2dData* data, const char* operation) {
    if (data->m_bits)
        return true;
    LogMsg(LOG_ERROR, "%s: texture has no pixels yet", operation);
    return false;
}

void ProcessAdjust(CIGrTexture2dData* t, const float a[5]) {
    if (!HasBits(t, "ProcessAdjust()"))
        return;
    float m[12];
    ImgAdjMatrixIdentity(m);
    // The neutral values are 0, 1, 0, 1, 1, and a step whose values are all neutral is skipped.
    // Brightness 0, contrast 1 and saturation 0.5 build the matrix from the HSV step alone.
    if (a[0] != 0 || a[1] != 1)
        ImgAdjMatrixBrightness(a[0], a[1], m);
    if (a[2] != 0 || a[3] != 1 || a[4] != 1)
        ImgAdjMatrixHsv(a[2], a[3], a[4], m);
    ImgAdjust(t->m_bits, t->m_format, t->m_dims, t->m_levels, m);
    MarkWhole(t);
    Mods().used += 1;
}

void ProcessUnpack(CIGrTexture2dData* t, uint32_t half) {
    if (!HasBits(t, "ProcessUnpack()"))
        return;
    ImgUnpack(t->m_bits, t->m_format, t->m_dims, t->m_levels, half);
    MarkWhole(t);
    Mods().used += 1;
}

void ProcessFlip(CIGrTexture2dData* t, uint32_t directions) {
    if (!HasBits(t, "ProcessFlip()"))
        return;
    // Normal maps keep a channel in a form no flip kernel serves.
    if (t->m_format == GR_FMT_DXTN) {
        LogMsg(LOG_ERROR, "ProcessFlip(): \"DXTN\" textures cannot be flipped");
        return;
    }
    // Bit 0 and bit 1 of directions are separate switches, so 3 flips both ways.
    ImgFlip(t->m_bits, t->m_format, t->m_dims.x, t->m_dims.y, t->m_levels, directions & 1, (directions >> 1) & 1);
    MarkWhole(t);
    Mods().used += 1;
}

// Drops the largest level, so 256 x 64 with 9 levels becomes 128 x 32 with 8. A texture with one
// level, or with a side already equal to its format's block size, is left as it is.
void ProcessRemoveLevel(CIGrTexture2dData* t, uint32_t mark) {
    Coord2u block;
    ImgFmtGetBlockSize(t->m_format, &block);
    if (t->m_levels <= 1 || t->m_dims.x == block.x || t->m_dims.y == block.y) {
        LogMsg(LOG_ERROR, "ProcessRemoveLevel(): Attempted to remove last level");
        return;
    }
    --t->m_levels;
    t->m_dims = {t->m_dims.x > 1 ? t->m_dims.x / 2 : 1, t->m_dims.y > 1 ? t->m_dims.y / 2 : 1};
    // The size and count are already the reduced ones here, and the returned block replaces the
    // old pointer.
    if (t->m_bits)
        t->m_bits = ImgMemSetLevelCount(t->m_bits, t->m_format, t->m_dims, t->m_levels);
    if (mark)
        t->MarkAllDirty();
}

void ProcessBlt(CIGrTexture2dData* t, CIGrTexture2dData* s, const uint32_t p[8]) {
    uint32_t destX = p[0], destY = p[1], x0 = p[2], y0 = p[3], x1 = p[4], y1 = p[5], level = p[6], flags = p[7];
    ASSERT(t->m_ready);
    bool allocated = false;
    if (!t->m_bits) {
        t->m_bits = ImgMemAlloc(t->m_format, t->m_dims, t->m_levels, nullptr);
        allocated = true;
        // A blit as large as the target will fill it, so only other sizes need clearing first. The
        // comparison uses the rectangle before clipping; the open-ended one from GrTextureCopy
        // never matches and gets cleared memory.
        if (x1 - x0 != t->m_dims.x || y1 - y0 != t->m_dims.y) {
            for (uint32_t l = 0; l < t->m_levels; ++l)
                MemSet(t->m_bits[l], 0, (size_t)ImgCalcLevelSize(t->m_format, t->m_dims, l));
        }
    }
    ASSERT(s->m_bits);
    ASSERT(s->m_ready);
    if (!s->m_valid)
        return;
    if (!t->m_levels || level >= s->m_levels) {
        LogMsg(LOG_ERROR, "ProcessBlt(): Level offset beyond available level data");
        return;
    }
    Coord2u destDims = {t->m_dims.x ? t->m_dims.x : 1, t->m_dims.y ? t->m_dims.y : 1};
    Coord2u srcDims = ImgCalcLevelDims(s->m_dims, level);
    // The destination is clamped first so that the subtraction below cannot wrap. With a target 64
    // wide, destX 48 and source columns 8 to 40, x1 becomes 64 - 48 + 8 = 24 and 16 columns are
    // copied. A destX of 70 becomes 64, x1 is at most x0, and the blit is refused.
    destX = std::min(destX, destDims.x);
    destY = std::min(destY, destDims.y);
    x1 = std::min(x1, srcDims.x);
    y1 = std::min(y1, srcDims.y);
    x1 = std::min(x1, destDims.x - destX + x0);
    y1 = std::min(y1, destDims.y - destY + y0);
    if (x0 >= x1 || y0 >= y1) {
        LogMsg(LOG_ERROR, "ProcessBlt(): Rectangle entirely outside bounds");
        return;
    }
    // Formats come from texture files: a pair the image library cannot join
    // is refused here rather than in its assertion.
    if (!ImgBltSupported(t->m_format, s->m_format, flags)) {
        LogMsg(LOG_ERROR, "ProcessBlt(): No blit from format %u to format %u with flags %u", s->m_format,
               t->m_format, flags);
        return;
    }
    // Levels both sides can supply: a source of 5 levels read from level 1 offers 4, so a target
    // with 7 gets levels 0 to 3 by blit and 4 to 6 by generation, if its format has a generator.
    uint32_t n = std::min(s->m_levels - level, t->m_levels);
    if (n == 1 && t->m_levels > 1)
        LogMsg(LOG_NOTE, "ProcessBlt(): Mip level generation required");
    uint32_t passes = 1;
    // destX and destY need no test: a nonzero one would already have clipped x1 or y1 below the
    // full size.
    if (destDims.x == srcDims.x && destDims.y == srcDims.y && x0 == 0 && y0 == 0 && x1 == srcDims.x &&
        y1 == srcDims.y) {
        ImgBltImage(t->m_bits, nullptr, t->m_format, nullptr, s->m_bits + level, nullptr, s->m_format, nullptr, destDims,
                    n, flags, &passes);
        if (n < t->m_levels && ImgMipIsSupported(t->m_format))
            ImgMipGenerate(t->m_bits, t->m_format, destDims, nullptr, n, t->m_levels);
    } else {
        const ImgRect rect = {x0, y0, x1, y1};
        // Only as many levels as the source holds; the target's smaller
        // ones are made from them.
        ImgBlt(t->m_bits, nullptr, t->m_format, {destX, destY}, destDims, nullptr, s->m_bits + level, nullptr,
               s->m_format, rect, srcDims, nullptr, n, flags, &passes);
        if (n < t->m_levels && ImgMipIsSupported(t->m_format))
            ImgMipGenerate(t->m_bits, t->m_format, destDims, nullptr, n, t->m_levels);
    }
    if (passes > 1)
        GrPerfWarnConversion(__FILE__, __LINE__, "ProcessBlt()", t->m_format, s->m_format, flags);
    // Fresh memory has to reach the back end whole, even where the blit covered only a part.
    // Otherwise a level 0 blit marks just the rectangle written, after clipping.
    if (allocated) {
        t->MarkAllDirty();
    } else if (level == 0) {
        const uint32_t rect[4] = {destX, destY, destX + x1 - x0, destY + y1 - y0};
        t->MarkRectDirty(rect);
    } else {
        MarkWhole(t);
    }
    // Judged by the source's full size, not by the level or rectangle read: any blended blit from
    // a 128 x 32 texture costs 10, one from 64 x 64 costs 1.
    if (flags & GR_BLT_BLEND)
        Mods().used += (s->m_dims.x > 64 || s->m_dims.y > 64) ? 10 : 1;
}

void Apply(CIGrTextureMod* r) {
    CIGrTexture2dData* t = r->m_linkTarget.data;
    // Changes to an invalid texture are skipped here and their records still deleted by the
    // caller. A copy is let through because it replaces the content instead of building on it.
    if (!t->m_valid && r->m_modType != GR_TEXMOD_COPY)
        return;
    ASSERT(t->m_flags & GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT(!(t->m_flags & DDI_TEXTURE_RENDER_TARGET));
    switch (r->m_modType) {
    case GR_TEXMOD_ADJUST:
        ProcessAdjust(t, r->adjust);
        break;
    case GR_TEXMOD_FLIP:
        ProcessFlip(t, r->value);
        break;
    case GR_TEXMOD_BLT:
        ProcessBlt(t, r->source, r->blt);
        break;
    case GR_TEXMOD_COPY:
        t->CopyFrom(*r->source);
        break;
    case GR_TEXMOD_REMOVE_LEVEL:
        ProcessRemoveLevel(t, r->value);
        break;
    case GR_TEXMOD_UNPACK:
        ProcessUnpack(t, r->value);
        break;
    default:
        ASSERT_SWITCH(m_modType);
    }
}

// Being at the head keeps the order, being ready guarantees a described texture. The target of a
// copy is excused from both, as the copy is what gives it its content.
bool Usable(CIGrTextureMod* r, CIGrTexture2dData* t) {
    return (Head(t) == r && t->m_ready) || (r->m_modType == GR_TEXMOD_COPY && r->m_linkTarget.data == t);
}

// The texture a modifying call works on: its own copy of modifiable data.
CIGrTexture2dData* Modifiable(HGrTexture texture, const char* what) {
    CIGrTexture* texturePtr = IGrTextureFromHandle(texture);
    ASSERTMSG(texturePtr, what);
    ASSERTMSG(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D, "IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D");
    // Must come before m_data is read, since it may give the reference a different data object.
    IGrTextureMakeUnique(texturePtr);
    auto* data = static_cast<CIGrTexture2dData*>(texturePtr->m_data);
    ASSERTMSG(data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION, "data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
    return data;
}

}  // namespace

// Applies records from the head until the queue is empty, the budget runs out or the other texture
// of a record cannot take part yet. With force the budget is ignored and an open file of the other
// texture is read to its end.
void IGrTextureProcessModifications(CIGrTexture2dData* data, bool force) {
    if (!Head(data) || !Usable(Head(data), data) || (!force && !BudgetLeft()))
        return;
    // Keeps data alive through the loop: where data is the source of a record, Delete gives up a
    // reference to it.
    data->AddRef();
    while (Head(data) && (force || BudgetLeft())) {
        CIGrTextureMod* r = Head(data);
        // The texture at the far end of the record, whichever side data is on; null for changes
        // without a source.
        CIGrTexture2dData* other = r->m_linkTarget.data != data ? r->m_linkTarget.data : r->source;
        if (other && !Usable(r, other)) {
            if (force && !other->m_ready && other->m_file && IGrTextureFileIsOpen(other->m_file)) {
                // The blocking load closes the file, so the retry does not return here for the
                // same opening.
                IGrTextureFileLoad(other->m_file, true, nullptr);
                continue;
            }
            break;
        }
        if (other)
            other->AddRef();
        ASSERTMSG(r->m_linkTarget.data->m_modHead == r, "m_linkTarget.data->m_modHead == this");
        ASSERTMSG(!r->m_linkSource.data || r->m_linkSource.data->m_modHead == r,
                  "!m_linkSource.data || (m_linkSource.data->m_modHead == this)");
        Apply(r);
        Delete(r);
        if (other) {
            // Removing the record may have brought the other texture's next one to its head, so
            // that queue is tried straight away. The extra reference keeps the texture alive until
            // this is done.
            IGrTextureProcessModifications(other, force);
            other->Release();
        }
    }
    if (!Head(data))
        ListUnlink(&data->m_pendingLink);
    data->Release();
}

void IGrTextureQueueCopy(CIGrTexture2dData* target, CIGrTexture2dData* source) {
    Queue(target, source, GR_TEXMOD_COPY);
}

// Also deletes records that only read from data, so their targets never receive those blits. The
// caller must hold data itself, since each such record gives up a reference to it.
void IGrTextureDropModifications(CIGrTexture2dData* data) {
    while (CIGrTextureMod* r = Head(data))
        Delete(r);
    ListUnlink(&data->m_pendingLink);
}

void GrTextureAdjust(HGrTexture texture, float brightness, float contrast, float hue, float saturation, float value) {
    CIGrTexture2dData* data = Modifiable(texture, "texturePtr");
    const float a[5] = {brightness, contrast, hue, saturation, value};
    // An earlier queued change forces this one to queue too, or it would overtake it. On an
    // invalid texture the call does nothing and queues nothing.
    if (!Head(data) && data->m_ready && BudgetLeft()) {
        if (data->m_valid)
            ProcessAdjust(data, a);
        return;
    }
    CIGrTextureMod* r = Queue(data, nullptr, GR_TEXMOD_ADJUST);
    std::copy(a, a + 5, r->adjust);
}

void GrTextureUnpack(HGrTexture texture, uint32_t half) {
    CIGrTexture2dData* data = Modifiable(texture, "texturePtr");
    if (!Head(data) && data->m_ready && BudgetLeft()) {
        if (data->m_valid)
            ProcessUnpack(data, half);
        return;
    }
    Queue(data, nullptr, GR_TEXMOD_UNPACK)->value = half;
}

void GrTextureFlip(HGrTexture texture, uint32_t directions) {
    CIGrTexture2dData* data = Modifiable(texture, "texturePtr");
    if (!Head(data) && data->m_ready && BudgetLeft()) {
        if (data->m_valid)
            ProcessFlip(data, directions);
        return;
    }
    Queue(data, nullptr, GR_TEXMOD_FLIP)->value = directions;
}

void GrTextureRemoveLevel(HGrTexture texture, uint32_t mark) {
    CIGrTexture2dData* data = Modifiable(texture, "texturePtr");
    // Does not ask for budget, unlike the other direct paths; dropping a level is not charged
    // either.
    if (!Head(data) && data->m_ready) {
        if (data->m_valid)
            ProcessRemoveLevel(data, mark);
        return;
    }
    Queue(data, nullptr, GR_TEXMOD_REMOVE_LEVEL)->value = mark;
}

void GrTextureBlt(HGrTexture dest, const Coord2u* destPos, HGrTexture source, const GrRect* sourceRect,
                  uint32_t level, uint32_t bltFlags) {
    CIGrTexture* sourcePtr = IGrTextureFromHandle(source);
    ASSERTMSG(sourcePtr, "sourcePtr");
    ASSERTMSG(IGrTextureGetType(sourcePtr) == DDI_TEXTURE_2D, "IGrTextureGetType(sourcePtr) == DDI_TEXTURE_2D");
    CIGrTexture2dData* target = Modifiable(dest, "destPtr");
    // Read after Modifiable: two handles that shared one data object have been parted by now, so
    // target and source differ as Queue requires.
    auto* from = static_cast<CIGrTexture2dData*>(sourcePtr->m_data);
    const uint32_t p[8] = {destPos->x, destPos->y, sourceRect->x0, sourceRect->y0, sourceRect->x1, sourceRect->y1,
                           level, bltFlags};
    if (!Head(target) && !Head(from) && target->m_ready && from->m_ready && BudgetLeft()) {
        // Pixels the back end took are read again, and the blit waits for
        // them rather than being lost.
        if (!from->m_bits && from->m_valid && (from->m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && from->m_file)
            from->Reload(1);
        // Tested again because the reload may leave the source unready; the blit then falls
        // through to the queue.
        if (from->m_ready) {
            if (target->m_valid && from->m_bits)
                ProcessBlt(target, from, p);
            return;
        }
    }
    CIGrTextureMod* r = Queue(target, from, GR_TEXMOD_BLT);
    std::copy(p, p + 8, r->blt);
}

void GrTextureCopy(HGrTexture dest, const Coord2u* destPos, HGrTexture source, uint32_t bltFlags) {
    // The far corner lies beyond any texture, and ProcessBlt clips it to the size of the source.
    const GrRect whole = {0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    GrTextureBlt(dest, destPos, source, &whole, 0, bltFlags);
}

uint32_t GrTextureSampleAlpha(HGrTexture texture, const float uv[2], uint32_t level) {
    CIGrTexture* texturePtr = IGrTextureFromHandle(texture);
    ASSERT(texturePtr);
    ASSERTMSG(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D, "IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D");
    auto* data = static_cast<CIGrTexture2dData*>(texturePtr->m_data);
    if (!data->m_bits && data->m_valid && (data->m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && data->m_file)
        data->Reload(1);
    if (data->m_modHead || !data->m_ready) {
        LogMsg(LOG_NOTE, "GrTextureSampleAlpha blocking on texture data.");
        data->Update();
    }
    // Pixels still on their way (a download) read as clear.
    if (!data->m_bits) {
        LogMsg(LOG_ERROR, "GrTextureSampleAlpha: texture has no pixels yet");
        return 0;
    }
    // A level past the end reads the smallest one: level 12 of a texture with 9 levels reads level
    // 8.
    if (level >= data->m_levels)
        level = data->m_levels - 1;
    uint8_t* bits;
    uint32_t format;
    Coord2u dims;
    data->GetLevel(level, &bits, &format, &dims);
    return ImgSampleAlpha(bits, format, dims, uv);
}

void GrTextureSetModifyBudget(uint32_t enable) {
    // Zero does not stop the counting but lifts the limit to the largest 32-bit value.
    Mods().limit = enable ? BUDGET_LIMIT : 0xFFFFFFFF;
}

// The end-of-frame pass below does not clear the count itself, so work stays queued once the
// budget is spent until this is called.
void GrTextureResetModifyBudget() {
    Mods().used = 0;
}

// A texture still at the head after its turn is blocked and is set aside, or the loop would keep
// meeting it. When the budget runs out the current texture keeps its place.
void IGrTextureModificationsEndFrame() {
    ModState& mods = Mods();
    PendingMods side;
    while (CIGrTexture2dData* t = mods.pending.Head()) {
        IGrTextureProcessModifications(t, false);
        if (!BudgetLeft())
            break;
        if (mods.pending.Head() == t)
            side.LinkTail(t);
    }
    // The blocked textures return to the front for the next pass, in reverse order: A and B set
    // aside come back as B, A.
    while (CIGrTexture2dData* t = side.Head())
        mods.pending.LinkHead(t);
}
