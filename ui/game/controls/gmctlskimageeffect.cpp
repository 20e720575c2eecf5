/*
 * Draws the overlays that sit on a skill icon, with one frame procedure for each kind. Art lists
 * are statics shared by the frames of a class, made when the class is registered and closed when
 * it is unregistered, so those messages are handled before a frame's own record is looked up. An
 * overlay with state keeps its record in the slot behind hdr->param. Set, update and timer
 * messages change that state and invalidate content, and a later paint message reads it to add
 * images, quads or models. The progress overlay has no record and drives a child bar instead.
 */
#include "ui/game/controls/gmctlskimageeffect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlprogress.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/grtransform.h"
#include "ui/controls/uictlprogress.h"
#include "ui/game/controls/gmclock.h"
#include "ui/game/controls/gmctlskimage.h"

namespace {

// With LOOP_IMAGES at 16, a full loop takes 16 * 0.0625 = 1 second.
constexpr float LOOP_STEP = 0.0625f;  // 16 images a second
constexpr uint32_t LOOP_IMAGES = 16;
// The bar counts in whole numbers, so a fraction is scaled to this: a quarter full is 2500.
constexpr uint32_t PROGRESS_MAX = 10000;

// What CreateList needs to cut one art file into images: image is the size of a single image, art
// the size of the whole file. The count may be less than the art has room for: a 128x128 art fits
// 5 by 5 images of 24x24, while the key list takes 22.
struct ListArt {
    uint32_t format, texOp, materialFlags;
    Coord2u image, art;
    uint32_t file, count;
};

HFrameImageList CreateList(const ListArt& desc) {
    char16_t name[3];
    FileIdToName(desc.file, name);
    return FrameImageListCreate(desc.format, desc.texOp, desc.materialFlags, &desc.image, &desc.art, name,
                                desc.count);
}

// The null matters as much as the close: registration asserts that the list is null, and DrawImage
// skips a null list.
void CloseList(HFrameImageList* list) {
    HandleCloseSafe(*list);
    *list = nullptr;
}

// The shared art of one overlay class, made when its procedure is first
// pushed and closed with the frame system.
int32_t ClassList(const FrameMsgHdr* hdr, HFrameImageList* list, const ListArt& desc) {
    // Returns 1 when the message was one of the two class messages, and callers then return
    // without the default handler. A 0 means the message is still theirs to handle.
    if (hdr->msgId == FRAME_MSG_CLASS_REGISTERED) {
        ASSERTMSG(!*list, "!sm_imageList");
        *list = CreateList(desc);
        return 1;
    }
    if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTERED) {
        CloseList(list);
        return 1;
    }
    return 0;
}

// One generator for the overlays here, seeded with a constant on first use, so a run that makes
// the same calls gets the same sequence.
RandGen& Rand() {
    static RandGen gen = [] {
        RandGen g;
        RandInit(&g, 0x51C1A5E5);
        return g;
    }();
    return gen;
}

// A random first image keeps several looping overlays on screen from showing the same image in
// step.
uint32_t RandomImage() {
    return RandRange(&Rand(), 0, LOOP_IMAGES - 1);
}

// Fills part of the first step in advance, so overlays created in the same frame also change image
// at different moments.
float RandomPhase() {
    return RandFloat(&Rand()) * LOOP_STEP;
}

// hdr->param is the address of the slot that holds the record's pointer. The reference lets
// Lifetime store into that slot. T must be the type the same procedure created, as nothing checks
// it.
template <class T>
T*& Record(const FrameMsgHdr* hdr) {
    return *reinterpret_cast<T**>(hdr->param);
}

// The record of an overlay that keeps one, made on creation and freed on
// destruction; null when the handler has none (a message after the end).
template <class T>
T* Lifetime(const FrameMsgHdr* hdr) {
    // Without a frame or a slot there is nowhere to keep a record, so callers pass such messages
    // to FrameDefProc.
    if (!hdr->frameId || !hdr->param)
        return nullptr;
    T*& record = Record<T>(hdr);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!record, "!record");
        // The braces apply the member defaults, which the create handlers then build on.
        record = new T{};
    } else if (hdr->msgId == FRAME_MSG_DESTROY) {
        delete record;
        // Returns null for the destroy message itself, so the caller goes straight to FrameDefProc
        // and does not touch freed memory. What a record owns must be released before Lifetime is
        // called, as the clock and capture procedures do.
        record = nullptr;
    }
    return record;
}

// Gives the paint message only if the wanted layer is being redrawn. The bit is 1 shifted by the
// layer number: 0x1 goes with content added at layer 0, 0x10 with layer 4 and 0x20 with layer 5.
const FramePaintMsg* Paint(const FrameMsgHdr* hdr, uintptr_t first, uint32_t layerBit) {
    if (hdr->msgId != FRAME_MSG_PAINT || !first)
        return nullptr;
    const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
    return (paint->layers & layerBit) ? paint : nullptr;
}

// A null list is allowed and draws nothing, which covers art that could not be made and child
// codes without a list.
void DrawImage(FrameId id, const FrameRect& rect, HFrameImageList list, uint32_t index, uint32_t layer) {
    if (list)
        FrameAddContentImage(id, &rect, list, index, layer, nullptr);
}

// The looping animation of the adrenaline and pulse overlays.
bool StepLoop(uint32_t* image, float* accumulated, float dt) {
    *accumulated += dt;
    // At most one image is advanced per call and the excess time is dropped, so a long frame slows
    // the loop and does not skip images. The result tells the caller whether a repaint is needed.
    if (*accumulated < LOOP_STEP)
        return false;
    *image = (*image + 1) % LOOP_IMAGES;
    *accumulated = 0;
    return true;
}

float FrameSeconds(uintptr_t first) {
    return first ? reinterpret_cast<const FrameUpdateMsg*>(first)->smoothed : 0.0f;
}

// ---------------------------------------------------------------------------

HFrameImageList s_markList, s_mark10List;
// Both mark lists are made from this one art. The procedure draws image 1 from one and image 3
// from the other.
const ListArt MARK_LIST_ART = {GR_FMT_ARGB_8888, 7, 410, {32, 32}, {64, 64}, 157942, 4};

HFrameImageList s_adrenalineList;
const ListArt ADRENALINE_LIST_ART = {GR_FMT_DXT1, 13, 394, {64, 64}, {256, 256}, 143772, 16};

HFrameImageList s_coverList;

HFrameImageList s_image5List, s_image8List, s_idleList, s_image14List;
// The order must match the lists array in SkillImageEffectImageProc, which pairs the two by index.
const ListArt IMAGE_LISTS[4] = {
    {GR_FMT_ARGB_4444, 7, 384, {56, 56}, {64, 64}, 265557, 1},
    {GR_FMT_DXTL, 14, 0x100180, {64, 64}, {64, 64}, 144753, 1},
    {GR_FMT_DXTL, 14, 0x100180, {64, 64}, {64, 64}, 143776, 1},
    {GR_FMT_ARGB_4444, 7, 410, {56, 56}, {64, 64}, 265562, 1},
};

HFrameImageList s_keyList;
// The 22 images are those SkillImageKeyImage can return, 0 to 21.
const ListArt KEY_LIST_ART = {GR_FMT_DXT3, 7, 10, {24, 24}, {128, 128}, 143032, 22};

HFrameImageList s_pendingList;
const ListArt PENDING_LIST_ART = {GR_FMT_DXT5, 7, 410, {56, 56}, {64, 64}, 257172, 1};

HFrameImageList s_pulseList;
const ListArt PULSE_LIST_ART = {GR_FMT_DXTL, 14, 0x100180, {64, 64}, {256, 256}, 143774, 16};

HFrameImageList s_providedList, s_requiredList, s_weaponList, s_failedList;
const ListArt PROVIDED_LIST_ART = {GR_FMT_ARGB_8888, 7, 410, {32, 32}, {128, 64}, 164476, 6};
const ListArt REQUIRED_LIST_ART = {GR_FMT_ARGB_8888, 7, 410, {32, 32}, {128, 64}, 164477, 6};
const ListArt WEAPON_LIST_ART = {GR_FMT_DXT5, 7, 410, {21, 64}, {128, 128}, 158160, 9};
const ListArt FAILED_LIST_ART = {GR_FMT_ARGB_8888, 7, 410, {56, 56}, {64, 64}, 158162, 1};

constexpr uint32_t COVER_ART = 122685;

// State of one adrenaline overlay: how full it is, where its image loop stands, and a countdown
// that makes it blink near its end.
struct Adrenaline {
    float progress = 1.0f;
    uint32_t image = 0;
    float accumulated = 0;
    // Infinity means no countdown: subtracting frame time leaves it infinite, so it reaches
    // neither nextBlink nor zero.
    float timer = std::numeric_limits<float>::infinity();
    // The remaining time at which blink next flips. It falls along with timer.
    float nextBlink = 0;
    // While set, the overlay is drawn as if its progress were zero.
    uint32_t blink = 0;
};

struct Pulse {
    uint32_t image = 0;
    float accumulated = 0;
};

struct Key {
    uint32_t key = SKILL_IMAGE_KEY_NONE;
};

// The id of the file being waited for, fixed at creation and polled by the timer.
struct Pending {
    uint32_t m_pendingFileId = 0;
};

// Owns both members. The procedure releases them on destroy, since deleting the record alone would
// not.
struct Clock {
    GmClock* clock = nullptr;
    HGrModel model = nullptr;
};

// The defaults describe an overlay without combo or weapon art but with the failed image showing,
// until the first SKILL_EFFECT_MSG_SET_2.
struct Requirements {
    uint32_t provided = SKILL_IMAGE_COMBO_NONE;
    uint32_t required = SKILL_IMAGE_COMBO_NONE;
    uint32_t weapon = SKILL_IMAGE_WEAPON_NONE;
    uint32_t failed = 1;
};

}  // namespace

int32_t SkillImageEffectMarkProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (ClassList(hdr, &s_markList, MARK_LIST_ART)) {
        // ClassList deals with one list, so the second mark list is made and closed here on the
        // same two messages.
        if (hdr->msgId == FRAME_MSG_CLASS_REGISTERED)
            s_mark10List = CreateList(MARK_LIST_ART);
        else
            CloseList(&s_mark10List);
        return 0;
    }
    if (const FramePaintMsg* paint = hdr->frameId ? Paint(hdr, first, 0x1) : nullptr) {
        if (FrameGetCode(hdr->frameId) == SKILL_IMAGE_CHILD_MARK_10)
            DrawImage(hdr->frameId, paint->client, s_mark10List, 1, 0);
        else
            DrawImage(hdr->frameId, paint->client, s_markList, 3, 0);
    }
    return FrameDefProc(hdr, first, second);
}

int32_t SkillImageEffectAdrenalineProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (ClassList(hdr, &s_adrenalineList, ADRENALINE_LIST_ART))
        return 0;
    Adrenaline* a = Lifetime<Adrenaline>(hdr);
    if (!a)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            a->image = RandomImage();
            a->accumulated = RandomPhase();
            FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            break;
        case FRAME_MSG_UPDATE: {
            const float dt = FrameSeconds(first);
            // The loop runs regardless of the countdown, and its repaints also pick up changes
            // that did not invalidate by themselves.
            if (StepLoop(&a->image, &a->accumulated, dt))
                FrameInvalidateContentLayers(id, 0x1);
            if (a->timer > 0) {
                a->timer -= dt;
                // The countdown ends with blink set. As timer is no longer positive, later updates
                // skip this block and the overlay stays that way until a new timer is set.
                if (a->timer <= 0) {
                    a->blink = 1;
                    FrameInvalidateContentLayers(id, 0x1);
                } else if (a->timer <= a->nextBlink) {
                    a->blink = !a->blink;
                    // The gap between flips is an eighth of the time left, held between 1/16 and
                    // 1/3 second, so blinking speeds up. With 4 seconds left, 0.5 is cut to 0.33;
                    // with 1 second left it is 0.125; with 0.4 left, 0.05 is raised to 0.0625.
                    const float step = std::fmin(std::fmax(a->timer * 0.125f, 0.0625f), 1.0f / 3);
                    a->nextBlink = std::fmax(a->timer - step, 0.0f);
                    FrameInvalidateContentLayers(id, 0x1);
                }
            }
            return 0;
        }
        case SKILL_EFFECT_MSG_SET: {
            // Clamps to 0 to 1. std::fmax returns the other operand when one is NaN, so a NaN ends
            // up as 0, the same as a null pointer.
            const float progress = first ? std::fmin(std::fmax(*reinterpret_cast<const float*>(first), 0.0f), 1.0f)
                                         : 0.0f;
            if (progress != a->progress) {
                a->progress = progress;
                FrameInvalidateContentLayers(id, 0x1);
            }
            return 0;
        }
        case SKILL_EFFECT_MSG_SET_2: {
            const float seconds = first ? *reinterpret_cast<const float*>(first) : 0.0f;
            a->timer = std::fmax(seconds, 0.0f);
            // Blinking is confined to the last 4 seconds. A 10 second timer first flips after
            // about 6; a 3 second one flips on the next update.
            a->nextBlink = std::fmin(a->timer, 4.0f);
            a->blink = 0;
            return 0;
        }
        default: break;
    }
    if (const FramePaintMsg* paint = Paint(hdr, first, 0x1); paint && s_adrenalineList) {
        Coord2f texDims, texPos;
        HGrMaterial material = FrameImageListGetImage(s_adrenalineList, a->image, &texDims, &texPos);
        if (material) {
            const FrameRect& r = paint->client;
            const float h = r.y1 - r.y0;
            // The split height is measured from zero, so the client rectangle is expected to start
            // at y 0. For a height of 64 and progress 0.25 it is 16: the lower quad covers 0 to 16
            // and the upper 16 to 64. During a blink it is 0 and the upper quad covers everything.
            const float b = a->blink ? 0.0f : h * a->progress;
            const FrameRect upper = {r.x0, b, r.x1, r.y1};
            const FrameRect lower = {r.x0, r.y0, r.x1, b};
            // A texture height of zero stretches a single row of the image over the whole upper
            // quad.
            const Coord2f firstRow = {texDims.x, 0.0f};
            // The lower quad takes the same fraction of the texture as of the frame, so the image
            // is revealed as progress grows and not squeezed.
            const Coord2f charged = {texDims.x, a->progress * texDims.y};
            FrameAddContentQuad(id, &upper, material, &texPos, &firstRow, 0, nullptr);
            FrameAddContentQuad(id, &lower, material, &texPos, &charged, 0, nullptr);
            // The material handle is this procedure's to close, once both quads are added.
            HandleClose(material);
        }
    }
    return FrameDefProc(hdr, first, second);
}

// Wraps a flashing progress bar, child 0 of this frame, and turns a remaining time and a total
// into a level and a rate at which the bar drains by itself.
int32_t SkillImageEffectProgressProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const FrameId id = hdr->frameId;
    if (!id || hdr->msgId == FRAME_MSG_CLASS_QUERY)
        return FrameDefProc(hdr, first, second);
    FrameId bar = FrameGetChild(id, 0);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The default handler runs before the child is created, and its result is returned, so
            // this case must not fall through and call it again.
            int32_t result = FrameDefProc(hdr, first, second);
            bar = FrameCreate(id, 0x100, 0, UiCtlProgressFlashProc, nullptr, nullptr);
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, PROGRESS_MAX, 0);
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, 0, 0);
            FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            return result;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* size = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (bar && size) {
                const float u = FrameGetPixelUnit();
                Coord2f measured = {0, 0};
                // The bar gets 85% of the width and the height it asks for at that width. The left
                // margin of 7.5% leaves the same on the right.
                FrameMeasureMsg measure = {0.85f * size->width, size->height, &measured};
                FrameSendMsg(bar, FRAME_MSG_MEASURE, (uintptr_t)&measure, 0);
                // The bottom margin is 4% of the height, rounded down to a whole pixel so the
                // bar's edge stays sharp. With height 64 and a unit of 1, 2.56 becomes 2. A unit
                // of zero would divide by zero, so it gives 0.
                const Coord2f at = {0.075f * size->width, u > 0 ? std::floor(0.04f * size->height / u) * u : 0};
                const Coord2f dims = {0.85f * size->width, measured.y};
                FrameSetPosition(bar, &at, &dims);
            }
            break;
        }
        case SKILL_EFFECT_MSG_SET:
            // Here first is the value itself, not a pointer to it, and is passed on as it came.
            if (bar)
                FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_FLASH2, first, 0);
            return 0;
        case SKILL_EFFECT_MSG_SET_2: {
            if (!bar || !first)
                return 0;
            const float value = reinterpret_cast<const float*>(first)[0];
            const float total = reinterpret_cast<const float*>(first)[1];
            float rate = 0;
            uint32_t target = 0;
            // An infinite value means a full bar that does not drain. It is tested before the
            // total, which is then not used.
            const bool full = value == std::numeric_limits<float>::infinity();
            // The server's times: no length, a negative one or no number
            // shows an empty, still bar.
            if (!full && (!(total > 0) || std::isnan(value))) {
                FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, 0, 0);
                FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_RATE, (uintptr_t)&rate, 0);
                return 0;
            }
            if (full) {
                target = PROGRESS_MAX;
            } else {
                // With 3 left of 12 the target is 2500 and the rate -833.3, so the bar reaches
                // zero when the remaining 3 have passed.
                const float f = std::floor(value / total * PROGRESS_MAX);
                // The limits are tested before the cast, because converting a negative or too
                // large float to uint32_t is undefined in C++.
                target = f <= 0 ? 0 : f >= PROGRESS_MAX ? PROGRESS_MAX : (uint32_t)f;
                rate = -(float)PROGRESS_MAX / total;
            }
            // The level is read before it is overwritten. Since the bar drains in between, only a
            // value above where it now stands flashes; a resend of the same running time normally
            // does not.
            uintptr_t current = 0;
            FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURRENT, 0, (uintptr_t)&current);
            if (target > current)
                FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_FLASH, 0, 0);
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, target, 0);
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_RATE, (uintptr_t)&rate, 0);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Unlike the other lists, this one starts empty and receives a whole texture as its single image,
// drawn half transparent.
int32_t SkillImageEffectCoverProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_REGISTERED) {
        ASSERTMSG(!s_coverList, "!sm_imageList");
        const Coord2u image = {56, 56};
        s_coverList = FrameImageListCreateEmpty(GR_FMT_DXT1, 7, 410, &image);
        char16_t name[3];
        FileIdToName(COVER_ART, name);
        HGrTexture art = GrTextureCreateFromFile(name, GR_TEXTURE_FULL_DETAIL);
        if (s_coverList && art) {
            const Coord2u origin = {0, 0};
            // Painting uses index 0, so this must stay the first index allocated from the list.
            FrameImageListSetImage(s_coverList, FrameImageListAllocIndex(s_coverList), art, &origin, 0, 0);
        }
        // The texture handle is closed whether or not the list could be made.
        HandleCloseSafe(art);
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTERED) {
        CloseList(&s_coverList);
        return 0;
    }
    if (const FramePaintMsg* paint = hdr->frameId ? Paint(hdr, first, 0x1) : nullptr; paint && s_coverList) {
        HGrModel model = nullptr;
        FrameAddContentImage(hdr->frameId, &paint->client, s_coverList, 0, 0, &model);
        if (model) {
            // Full white with alpha 0x80, 128 of 255, which fades the art without tinting it.
            const uint32_t half = 0x80FFFFFF;
            GrModelSetColor(model, &half);
        }
    }
    return FrameDefProc(hdr, first, second);
}

// One procedure serves four kinds of child. The child's code, read at paint time, picks the list,
// and a code without one draws nothing.
int32_t SkillImageEffectImageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    HFrameImageList* lists[4] = {&s_image5List, &s_image8List, &s_idleList, &s_image14List};
    if (hdr->msgId == FRAME_MSG_CLASS_REGISTERED) {
        for (uint32_t i = 0; i < 4; ++i) {
            ASSERTMSG(!*lists[i], "!sm_imageList");
            *lists[i] = CreateList(IMAGE_LISTS[i]);
        }
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTERED) {
        for (HFrameImageList* list : lists)
            CloseList(list);
        return 0;
    }
    if (const FramePaintMsg* paint = hdr->frameId ? Paint(hdr, first, 0x1) : nullptr) {
        HFrameImageList list = nullptr;
        switch (FrameGetCode(hdr->frameId)) {
            case SKILL_IMAGE_CHILD_IMAGE_5: list = s_image5List; break;
            case SKILL_IMAGE_CHILD_IMAGE_8: list = s_image8List; break;
            case SKILL_IMAGE_CHILD_IDLE: list = s_idleList; break;
            case SKILL_IMAGE_CHILD_IMAGE_14: list = s_image14List; break;
            default: break;
        }
        DrawImage(hdr->frameId, paint->client, list, 0, 0);
    }
    return FrameDefProc(hdr, first, second);
}

// Two index ranges share the first nine images: 53 and 100 both give 4. Likewise 48 and 95 both
// give 9. The range 32 to 43 takes images 10 to 21, so 43 lands on the last one in the list.
uint32_t SkillImageKeyImage(uint32_t key) {
    if (key >= 49 && key <= 57)
        return key - 49;
    if (key >= 96 && key <= 104)
        return key - 96;
    if (key == 48 || key == 95)
        return 9;
    if (key >= 32 && key <= 43)
        return key - 32 + 10;
    return SKILL_IMAGE_KEY_NO_IMAGE;
}

int32_t SkillImageEffectKeyProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (ClassList(hdr, &s_keyList, KEY_LIST_ART))
        return 0;
    Key* k = Lifetime<Key>(hdr);
    if (!k)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_MEASURE: {
            // Asks for the image's own 24x24 size at most. Less room shrinks the label, more room
            // does not enlarge it.
            auto* m = reinterpret_cast<FrameMeasureMsg*>(first);
            if (m && m->size)
                *m->size = {std::fmin(m->width, 24.0f), std::fmin(m->height, 24.0f)};
            return 0;
        }
        case SKILL_EFFECT_MSG_SET:
            ASSERTMSG(first <= SKILL_IMAGE_KEY_NONE, "keyIndex <= 117");
            // Setting the same key again costs no repaint.
            if ((uint32_t)first != k->key) {
                k->key = (uint32_t)first;
                FrameInvalidateContent(hdr->frameId);
            }
            return 0;
        default: break;
    }
    if (const FramePaintMsg* paint = Paint(hdr, first, 0x1)) {
        const uint32_t image = SkillImageKeyImage(k->key);
        if (image != SKILL_IMAGE_KEY_NO_IMAGE)
            DrawImage(hdr->frameId, paint->client, s_keyList, image, 0);
    }
    return FrameDefProc(hdr, first, second);
}

// Shown while an icon's file is still missing. It checks once a second and removes itself after
// the file turns up.
int32_t SkillImageEffectPendingProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (ClassList(hdr, &s_pendingList, PENDING_LIST_ART))
        return 0;
    Pending* p = Lifetime<Pending>(hdr);
    if (!p)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The creation parameter is the file id carried in a pointer-sized value, and first
            // points to where that value is stored. It must not be zero.
            const void* param = first ? *reinterpret_cast<void* const*>(first) : nullptr;
            const auto file = (uint32_t)(uintptr_t)param;
            ASSERTMSG(file, "m_pendingFileId");
            p->m_pendingFileId = file;
            FrameSetTimer(id, 0, 1.0f);
            break;
        }
        case FRAME_MSG_TIMER: {
            const GmSkImageServices& s = GmSkImageGetServices();
            // The service may be unset, in which case the overlay stays and asks again a second
            // later. Once the file is there the timer is not set again, and the fade destroys the
            // frame at its end after 1.5 seconds.
            if (s.archiveHasFile && s.archiveHasFile(p->m_pendingFileId))
                FrameFadeOpacity(id, 1.0f, 0.0f, 1.5f, FRAME_FADE_DESTROY);
            else
                FrameSetTimer(id, 0, 1.0f);
            return 0;
        }
        default: break;
    }
    if (const FramePaintMsg* paint = Paint(hdr, first, 0x1))
        DrawImage(id, paint->client, s_pendingList, 0, 0);
    return FrameDefProc(hdr, first, second);
}

// Runs the same one-second loop as the adrenaline overlay, but always draws the whole image.
int32_t SkillImageEffectPulseProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (ClassList(hdr, &s_pulseList, PULSE_LIST_ART))
        return 0;
    Pulse* p = Lifetime<Pulse>(hdr);
    if (!p)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            p->image = RandomImage();
            p->accumulated = RandomPhase();
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_UPDATE);
            break;
        case FRAME_MSG_UPDATE:
            if (StepLoop(&p->image, &p->accumulated, FrameSeconds(first)))
                FrameInvalidateContentLayers(hdr->frameId, 0x1);
            return 0;
        default: break;
    }
    if (const FramePaintMsg* paint = Paint(hdr, first, 0x1))
        DrawImage(hdr->frameId, paint->client, s_pulseList, p->image, 0);
    return FrameDefProc(hdr, first, second);
}

int32_t SkillImageEffectClockProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // This must come before Lifetime, which deletes the record and would lose both pointers. The
    // model goes first because it follows the clock's time.
    if (hdr->msgId == FRAME_MSG_DESTROY && hdr->frameId && hdr->param) {
        if (Clock* c = Record<Clock>(hdr)) {
            HandleCloseSafe(c->model);
            delete c->clock;
        }
    }
    Clock* c = Lifetime<Clock>(hdr);
    if (!c)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: c->clock = new GmClock(0); break;
        case FRAME_MSG_UPDATE:
            // When the clock has run out, updates stop and the parent is notified, so one run
            // gives one notice. The next SKILL_EFFECT_MSG_SET registers for updates again.
            if (!c->clock->Advance(FrameSeconds(first))) {
                FrameUnregisterMsg(id, FRAME_MSG_UPDATE);
                FrameNotify(id, 6, 0, 0);
            }
            return 0;
        case SKILL_EFFECT_MSG_SET: {
            if (!first)
                return 0;
            const float remaining = reinterpret_cast<const float*>(first)[0];
            const float total = reinterpret_cast<const float*>(first)[1];
            // The message carries time left while the clock counts time passed: 3 left of 10
            // starts it at 7, and 12 left of 10 is held at 0. The total must not be negative,
            // since std::clamp needs its lower bound to be no greater than the upper.
            const float elapsed = std::clamp(total - remaining, 0.0f, total);
            c->clock->SetTime(elapsed, total);
            FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            return 0;
        }
        default: break;
    }
    if (const FramePaintMsg* paint = Paint(hdr, first, 0x1)) {
        // The model follows the clock's time by itself; built when first drawn.
        if (!c->model)
            c->model = c->clock->Render({0, 0, 1, 1});
        // An empty frame is skipped, as it would scale the model to nothing.
        if (c->model && paint->width > 0 && paint->height > 0) {
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            // The clock was rendered into a unit square, so scaling by the frame's size fits it. A
            // resize needs only a new transform, not a new model.
            const Coord3f scale = {paint->width, paint->height, 1}, offset = {0, 0, 0};
            GrTransformScaleOffset(GR_TRANSFORM_WORLD, &scale, &offset);
            GrModelSetTransform(c->model, 0);
            // Pops what was pushed above, so the world transform is left as it was for the code
            // that draws next.
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            FrameSetContentModels(id, 1, &c->model, 0);
        }
    }
    return FrameDefProc(hdr, first, second);
}

int32_t SkillImageEffectRequirementsProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_REGISTERED) {
        ASSERTMSG(!s_providedList, "!sm_providedComboLinkImageList");
        s_providedList = CreateList(PROVIDED_LIST_ART);
        s_requiredList = CreateList(REQUIRED_LIST_ART);
        s_weaponList = CreateList(WEAPON_LIST_ART);
        s_failedList = CreateList(FAILED_LIST_ART);
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTERED) {
        for (HFrameImageList* list : {&s_providedList, &s_requiredList, &s_weaponList, &s_failedList})
            CloseList(list);
        return 0;
    }
    Requirements* r = Lifetime<Requirements>(hdr);
    if (!r)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        // For this overlay the message is a query: it writes the failed flag to second and changes
        // nothing. Values are set through SKILL_EFFECT_MSG_SET_2.
        case SKILL_EFFECT_MSG_SET:
            ASSERTMSG(second, "out");
            *reinterpret_cast<uint32_t*>(second) = r->failed;
            return 0;
        case SKILL_EFFECT_MSG_SET_2: {
            const auto* v = reinterpret_cast<const uint32_t*>(first);
            ASSERTMSG(v, "values");
            ASSERTMSG(v[2] <= SKILL_IMAGE_WEAPON_NONE, "weaponType <= SKILL_STIPULATIONS_WEAPON_TYPES");
            uint32_t changed = 0;
            // Repaints only on a real change and reports that through second, which may be null
            // here but not in the query above.
            if (v[0] != r->provided || v[1] != r->required || v[2] != r->weapon || v[3] != r->failed) {
                r->provided = v[0];
                r->required = v[1];
                r->weapon = v[2];
                r->failed = v[3];
                FrameInvalidateContent(id);
                changed = 1;
            }
            if (second)
                *reinterpret_cast<uint32_t*>(second) = changed;
            return 0;
        }
        default: break;
    }
    // Paint tests a single layer, but this overlay draws on two: the failed image on layer 0 and
    // the small symbols on layer 5, each redrawn only when its own bit is set.
    if (hdr->msgId == FRAME_MSG_PAINT && first) {
        const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
        const FrameRect& rect = paint->client;
        if ((paint->layers & 0x1) && r->failed)
            DrawImage(id, rect, s_failedList, 0, 0);
        if (paint->layers & 0x20) {
            ASSERT(MathRectIsValid(MathRect{rect.x0, rect.y0, rect.x1, rect.y1}));
            const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
            // These tables turn a value into its image's place in the art. For example, provided 0
            // is image 3 and provided 1 is image 0.
            static constexpr uint32_t PROVIDED_IMAGES[6] = {3, 0, 1, 2, 4, 5};
            static constexpr uint32_t WEAPON_IMAGES[9] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
            static constexpr uint32_t REQUIRED_IMAGES[5] = {3, 0, 1, 2, 4};
            // The bound is the table's length, so larger values draw nothing and do not read past
            // it.
            if (r->provided < 6) {
                // Top right corner. In a 56 unit frame, 4/7 is 32, the image's own size.
                const FrameRect at = {rect.x1 - 4 * w / 7, rect.y1 - 4 * h / 7, rect.x1, rect.y1};
                DrawImage(id, at, s_providedList, PROVIDED_IMAGES[r->provided], 5);
            }
            // WEAPON_IMAGES has 9 entries, so SKILL_IMAGE_WEAPON_NONE must not exceed 9. The
            // weapon and the required symbol share the left side, and the weapon wins when both
            // are set.
            if (r->weapon < SKILL_IMAGE_WEAPON_NONE) {
                // In a 56 by 56 frame this is 21 by 64, the image's own size, so it reaches 8
                // units below the frame's bottom edge.
                const FrameRect at = {0, rect.y1 - 8 * h / 7, 0.375f * w, rect.y1};
                DrawImage(id, at, s_weaponList, WEAPON_IMAGES[r->weapon], 5);
            } else if (r->required < 5) {
                const FrameRect at = {0, rect.y1 - 4 * h / 7, 4 * w / 7, rect.y1};
                DrawImage(id, at, s_requiredList, REQUIRED_IMAGES[r->required], 5);
            }
        }
    }
    return FrameDefProc(hdr, first, second);
}

void SkillCaptureGetState(float elapsed, float width, float height, SkillCaptureState* out) {
    // Time as a share of the whole, capped at 1, so a late call gets the final state.
    const float t = std::fmin(elapsed / CAPTURE_SECONDS, 1.0f);
    float brightness = 1.0f;
    // Brightness rises over the first tenth, holds at 1 and falls over the last tenth. At 0.15
    // seconds t is 0.05 and brightness 0.5; at 2.85 seconds it is about 0.5 again.
    if (t <= 0.1f)
        brightness = t / 0.1f;
    else if (t > 0.9f)
        brightness = std::fmax(1.0f - (t - 0.9f) / 0.1f, 0.0f);
    out->brightness = brightness;
    const float base = 0.8f * ((width + height) / 2);
    const float pi = 3.1415927f;
    // All three quads shrink to 0.75 of the base, the first two from 1 and the third from 1.5. In
    // a 100 by 100 frame the base is 80, so the third goes from 120 to 60.
    const float factors[3] = {1 - t / 4, 1 - t / 4, ((1 - t) * 0.5f + 0.5f) * 1.5f};
    // The first two turn in opposite directions. By the end the turns are 180, -108 and 90
    // degrees.
    const float angles[3] = {t * pi, -t * pi * 3 / 5, t * pi / 2};
    for (uint32_t q = 0; q < 3; ++q) {
        out->scale[q] = base * factors[q];
        out->angle[q] = angles[q];
    }
    out->offset[0] = width / 2;
    out->offset[1] = height / 2;
}

namespace {

constexpr uint32_t CAPTURE_ART = 85012;
// Must describe the Vertex struct in BuildCaptureModel field by field: position, group, then one
// pair of texture coordinates.
constexpr uint32_t CAPTURE_FVF = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0;

struct Capture {
    HGrModel model = nullptr;
    float elapsed = 0;
};

// Builds one model of three quads whose vertices carry a group number, so each quad can be moved
// by its own transform. Returns null if the art or a graphics object cannot be made. The effect
// then draws nothing but still ends on time.
HGrModel BuildCaptureModel() {
    struct Vertex {
        float x, y, z;
        uint32_t group;
        float u, v;
    };
    // Quads 0 and 1 show the ring, quad 2 the flare.
    const float tex[3][4] = {{-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
                             {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
                             {0.390625f, 0.375f, 1.015625f, 1.0f}};
    Vertex vertices[12];
    uint16_t indices[18];
    for (uint32_t q = 0; q < 3; ++q) {
        const float* t = tex[q];
        // Corners run from -1 to 1 around the origin, so a scale is half the quad's side and a
        // turn is about its centre. The lower corners take the larger v, as v grows downward in
        // the texture.
        vertices[q * 4 + 0] = {-1, -1, 0, q, t[0], t[3]};
        vertices[q * 4 + 1] = {1, -1, 0, q, t[2], t[3]};
        vertices[q * 4 + 2] = {-1, 1, 0, q, t[0], t[1]};
        vertices[q * 4 + 3] = {1, 1, 0, q, t[2], t[1]};
        const uint16_t b = (uint16_t)(q * 4);
        // Two triangles sharing the edge between corners 1 and 2. For quad 1 the base is 4 and the
        // indices are 4, 6, 5 and 5, 6, 7.
        const uint16_t quad[6] = {b, (uint16_t)(b + 2), (uint16_t)(b + 1), (uint16_t)(b + 1), (uint16_t)(b + 2),
                                  (uint16_t)(b + 3)};
        for (uint32_t i = 0; i < 6; ++i)
            indices[q * 6 + i] = quad[i];
    }
    // Group q uses transform q, the index PlaceCapture sets.
    const uint32_t transforms[3] = {0, 1, 2};
    HGrGeoset geoset = GrGeosetCreateGrouped(12, CAPTURE_FVF, vertices, 18, indices, 3, nullptr, 3, transforms, 0);
    char16_t name[3];
    FileIdToName(CAPTURE_ART, name);
    HGrTexture texture = GrTextureCreateFromFile(name, 0);
    HGrModel model = nullptr;
    if (geoset && texture) {
        const uint32_t op = GR_TEXOP_ADD_ALPHA, flags = 410;
        const int32_t set = 0, transform = 0;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, &set, &transform, 992, 0);
        HGrGeometry geometry = geoset;
        if (material)
            model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        HandleCloseSafe(material);
    }
    // The local handles are closed on success and failure alike. Only the model is handed to the
    // caller, who must close it.
    HandleCloseSafe(geoset);
    HandleCloseSafe(texture);
    if (model)
        GrModelSetLayer(model, 6);
    return model;
}

// Applies the state for the elapsed time to the model: one colour for the whole, then a transform
// for each quad.
void PlaceCapture(FrameId id, Capture* c) {
    FrameInsets client;
    FrameGetClientRect(&client, id);
    SkillCaptureState state;
    const float width = client.right - client.left, height = client.top - client.bottom;
    if (!c->model || width <= 0 || height <= 0)
        return;  // not laid out yet
    SkillCaptureGetState(c->elapsed, width, height, &state);
    const uint32_t level = (uint32_t)(state.brightness * 255);
    // Copies the level into all four bytes, so alpha fades together with the colours: 0.5 gives
    // 127, or 0x7F7F7F7F.
    const uint32_t color = level * 0x01010101u;
    GrModelSetColor(c->model, &color);
    const Coord3f axis = {0, 0, -1};
    for (uint32_t q = 0; q < 3; ++q) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        const Coord3f scale = {state.scale[q], state.scale[q], state.scale[q]};
        const Coord3f offset = {state.offset[0], state.offset[1], 0};
        GrTransformScaleOffset(GR_TRANSFORM_WORLD, &scale, &offset);
        GrTransformRotate(GR_TRANSFORM_WORLD, state.angle[q], &axis);
        GrModelSetTransform(c->model, q);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
}

}  // namespace

// Plays the flourish once. Render messages add up the time, and the frame destroys itself when
// CAPTURE_SECONDS have passed.
int32_t SkillCaptureEffectProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The model handle is closed while the record still exists, since Lifetime frees the record
    // next.
    if (hdr->msgId == FRAME_MSG_DESTROY && hdr->frameId && hdr->param) {
        if (Capture* c = Record<Capture>(hdr))
            HandleCloseSafe(c->model);
    }
    Capture* c = Lifetime<Capture>(hdr);
    if (!c)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            c->model = BuildCaptureModel();
            FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
            FrameRegisterMsg(id, FRAME_MSG_RENDER);
            break;
        case FRAME_MSG_RENDER: {
            c->elapsed += first ? *reinterpret_cast<const float*>(first) : 0.0f;
            if (c->elapsed > CAPTURE_SECONDS) {
                // Destroying the frame frees the record, so c must not be used after this call.
                FrameDestroy(id);
                return 0;
            }
            PlaceCapture(id, c);
            // Bit 0x10 is layer 4, the layer the paint code below puts the model on.
            FrameInvalidateContentLayers(id, 0x10);
            return 0;
        }
        default: break;
    }
    if (const FramePaintMsg* paint = Paint(hdr, first, 0x10); paint && c->model)
        FrameSetContentModels(id, 1, &c->model, 4);
    return FrameDefProc(hdr, first, second);
}
