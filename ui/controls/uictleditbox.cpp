/*
 * Gives an edit control its look by answering the drawing and set-up messages and passing the
 * others on to the default handler. Class registration creates the caret and selection materials
 * and the indicator images in statics that the edit boxes share, and unregistration closes them.
 * Content messages go through DrawPart, which chooses art by the kind of part and asks
 * IndicatorImage which picture fits the input method's mode. UiCtlEditProc puts the whole control
 * together: the engine's edit as the base, with this look pushed onto the frame at creation.
 */
#include "base/os/ime/imecore.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/event/evtos.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grbuild.h"
#include "engine/text/textapi.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictllook.h"

namespace {

constexpr uint32_t ART_FIELD = 134716;
constexpr uint32_t ART_FIELD_FOCUSED = 134717;
constexpr uint32_t ART_INDICATORS = 8959;
constexpr uint32_t INDICATOR_IMAGES = 24;
constexpr uint32_t CAPS_WARNING_TEXT = 42;

// These are null before the class is registered and again after it is unregistered. The drawing
// code tests them and draws nothing while they are null.
HGrMaterial s_editCaretMaterial = nullptr;
HGrMaterial s_editSelectionMaterial = nullptr;
HFrameImageList s_editImeIndicators = nullptr;

// Covers the part's whole rectangle with one material. With a null material nothing is drawn, yet
// DrawPart still reports the part as done.
void Quad(FrameId id, const FrameContentMsg* m, HGrMaterial material) {
    if (!material)
        return;
    Coord2f pos = {0, 0}, size = {1, 1};
    FrameAddContentQuad(id, &m->rect, material, &pos, &size, m->layer, m->model);
}

// -1: no indicator. A mode number in the high word exists only for the two
// Chinese input methods; any other language with one (or an image past the
// list) is logged and shows nothing rather than stopping the game.
int32_t IndicatorImage(uint32_t language, uint32_t mode) {
    uint32_t image;
    if (mode < 0x10000) {
        // Mode 0 shows image 0 whatever the language is. Any other mode without a high word uses
        // the language number itself as the image, so language 3 with mode 1 gives image 3.
        image = mode ? language : 0;
    } else if (language == IME_LANG_CHT || language == IME_LANG_CHS) {
        // The high word is at least 1 here and counts on from a base for each language: mode
        // 0x20000 gives 2 + 4 = 6 for IME_LANG_CHT and 2 + 15 = 17 for IME_LANG_CHS.
        image = (mode >> 16) + (language == IME_LANG_CHT ? 4 : 15);
    } else {
        LogMsg(LOG_WARNING, "Edit box: conversion mode %#x of input language %u has no indicator", mode, language);
        return -1;
    }
    // Valid images are 0 to 23. For IME_LANG_CHS a high word of 8 still fits (23), while 9 gives
    // 24 and is turned down. The limit also keeps the result from colliding with -1 in the signed
    // return value.
    if (image >= INDICATOR_IMAGES) {
        LogMsg(LOG_WARNING, "Edit box: no indicator image %u (language %u, mode %#x)", image, language, mode);
        return -1;
    }
    return (int32_t)image;
}

// True when the part was drawn (or deliberately left empty) here.
bool DrawPart(FrameId id, const FrameContentMsg* m) {
    switch (m->kind) {
        case CTL_EDIT_PART_BORDER: {
            // A read-only edit keeps the plain field art even while it has the focus.
            bool lit = FrameIsFocused(id) && !CtlEditIsReadOnly(id);
            UiArtThirds(id, &m->rect, lit ? ART_FIELD_FOCUSED : ART_FIELD, 32, 16, m->layer, 0, m->model);
            return true;
        }
        case CTL_EDIT_PART_CARET: Quad(id, m, s_editCaretMaterial); return true;
        case CTL_EDIT_PART_SELECTION: Quad(id, m, s_editSelectionMaterial); return true;
        case CTL_EDIT_PART_IME_INDICATOR: {
            uint32_t state[2];  // conversion mode, language
            EvtGetImeState(state);
            // Here the part is refused, not left empty: false sends the content message on to the
            // default handler.
            if (!FrameIsFocused(id) || state[1] == 0 || state[1] == 5)
                return false;
            int32_t image = IndicatorImage(state[1], state[0]);
            // With no matching image the part stays empty but counts as drawn, so the default
            // handler does not get it.
            if (image >= 0 && s_editImeIndicators)
                FrameAddContentImage(id, &m->rect, s_editImeIndicators, (uint32_t)image, m->layer, m->model);
            return true;
        }
        default: return false;
    }
}

}  // namespace

// Offers the same choice of image outside this file, with UINT32_MAX in place of -1 for no
// indicator. It logs the same warnings.
uint32_t UiCtlEditBoxIndicatorImage(uint32_t language, uint32_t mode) {
    int32_t image = IndicatorImage(language, mode);
    return image < 0 ? UINT32_MAX : (uint32_t)image;
}

// The messages about the class itself are answered in a first switch, before the frame is tested,
// because they do not depend on one. The second switch needs a valid frame id.
int32_t UiCtlEditBoxProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        // No base is named here. This class is meant to be pushed onto a frame whose own class
        // brings the editing, as UiCtlEditProc does.
        case FRAME_MSG_CLASS_QUERY: return 0;
        case FRAME_MSG_CLASS_REGISTERED: {
            // Registering twice without unregistering in between would overwrite the handles and
            // lose the first set.
            ASSERTMSG(!s_editImeIndicators, "!s_editImeIndicators");
            s_editCaretMaterial = GrMaterialCreateSolid(0xFFF0F0F0, 0x3E0, 0);
            s_editSelectionMaterial = GrMaterialCreateSolid(0x60A096DC, 0x3E0, 0);
            char16_t name[3];
            FileIdToName(ART_INDICATORS, name);
            Coord2u img = {17, 17}, art = {128, 128};
            s_editImeIndicators = FrameImageListCreate(0, 0, 0, &img, &art, name, INDICATOR_IMAGES);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_editCaretMaterial);
            HandleCloseSafe(s_editSelectionMaterial);
            HandleCloseSafe(s_editImeIndicators);
            // Clearing the handles lets a later registration pass its assertion and keeps the
            // drawing code from using closed ones.
            s_editCaretMaterial = s_editSelectionMaterial = nullptr;
            s_editImeIndicators = nullptr;
            return 0;
        default: break;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT:
            if (DrawPart(id, reinterpret_cast<const FrameContentMsg*>(first)))
                return 0;
            break;
        case FRAME_MSG_CLIENT_INSETS: *reinterpret_cast<FrameInsets*>(second) = {6, 3, 6, 3}; return 0;
        // The text colour depends on whether the frame is enabled, so the content has to be drawn
        // again. The message then goes on as usual.
        case FRAME_MSG_ENABLE: FrameInvalidateContent(id); break;
        case CTL_EDIT_MSG_DRAW_TEXT: {
            const auto* r = reinterpret_cast<const FrameDrawTextRecord*>(first);
            // The record is read-only here, so the drawing call gets its own copy of the
            // rectangle.
            FrameRect rect = r->rect;
            FrameDrawText(id, r->text, r->length, &rect, r->layoutFlags, FRAME_TEXT_STYLE_DEFAULT, r->effectFlags,
                          FrameIsEffectivelyEnabled(id) ? 0xFFF0F0F0 : 0xFFA0A0A0, r->params, r->models,
                          FRAME_CONTENT_TEXT_LAYER);
            return 0;
        }
        case CTL_EDIT_MSG_CAPS_WARNING: {
            // The edit creates the warning at once, before the text buffer
            // is released.
            static CtlTextCreateParam s_warning;
            // The edit reads the parameter block through a pointer after this handler has
            // returned, so it is static and not a local. Each request fills the same block again.
            s_warning.codedText = TextMakeCoded(CAPS_WARNING_TEXT);
            *reinterpret_cast<CtlEditCapsWarning*>(second) = {&s_warning, UiCtlTipProc};
            break;
        }
        case CTL_EDIT_MSG_IME_PROCS:
            ASSERTMSG(second, "param");
            if (second)
                *reinterpret_cast<CtlEditImeProcs*>(second) = {UiCtlImeCandProc, UiCtlImeReadingProc,
                                                                UiCtlScrollProc};
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiCtlEditProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlEditProc;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
        // The look joins the frame while it is being created. This branch returns without calling
        // FrameDefProc.
        FramePushClass(hdr->frameId, UiCtlEditBoxProc, 0);
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}
