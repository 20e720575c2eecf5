/*
 * Shows one text in a frame, given either ready to display or in a coded form that must be decoded
 * first. CtlTextProc handles the frame's messages and keeps a TextRecord in the frame's parameter
 * from create to destroy; the functions at the end wrap its messages. A coded text is sent off for
 * decoding and becomes displayable when the answer comes back as a message, while a plain text is
 * displayable at once. Painting and cleanup go through a table of operations picked at creation,
 * so drawn text and text kept as models share everything else.
 */
#include "engine/controls/ctltext.h"

#include <string>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grmodel.h"

namespace {

struct TextRecord;

// The variant's operations, in this order.
struct TextOps {
    void (*destroy)(TextRecord* rec);
    void (*build)(FrameId id, TextRecord* rec, const FramePaintMsg* paint);
};

// hasText, coded and textStart together give the state: no text yet, coded and waiting (textStart
// -1), coded and decoded (textStart just behind the coded text's terminator) or plain (textStart
// 0).
struct TextRecord {
    const TextOps* ops = nullptr;
    // The coded text with its terminator and the decoded one behind it, or
    // a plain text alone.
    std::u16string text;
    int32_t textStart = 0;  // -1 while not decoded
    bool coded = false;
    bool hasText = false;
    uint32_t color = 0;
    uint32_t textFlags = 0;
    // The model variant's.
    TArray<HGrModel> models;
    uint32_t modelColor = 0xFFFFFFFF;
};

// Null tells the callers that there is nothing to draw or measure: no text was set, or its
// decoding is pending. The pointer leads into rec->text and is good until that changes.
const char16_t* Displayable(const TextRecord* rec) {
    if (!rec->hasText || rec->textStart < 0)
        return nullptr;
    return rec->text.c_str() + rec->textStart;
}

// The format, style and text flags must match those of the measure case, or the text would not fit
// the size that was asked for it.
void DrawInto(FrameId id, TextRecord* rec, const FramePaintMsg* paint, TArray<HGrModel>* models) {
    FrameRect r = {0, 0, paint->width, paint->height};
    FrameDrawText(id, Displayable(rec), 0xFFFFFFFF, &r, CtlTextFormat(id), FRAME_TEXT_STYLE_DEFAULT,
                  rec->textFlags, rec->color, nullptr, models, FRAME_CONTENT_TEXT_LAYER);
}

void PlainDestroy(TextRecord* rec) {
    rec->text.clear();
}

void PlainBuild(FrameId id, TextRecord* rec, const FramePaintMsg* paint) {
    // Bit 0x40 is the layer that Relayout and a colour change invalidate; a paint of other layers
    // leaves the text alone.
    if ((paint->layers & 0x40) && Displayable(rec))
        DrawInto(id, rec, paint, nullptr);
}

// The record owns these handles, so each is closed before the array forgets it.
void ReleaseModels(TextRecord* rec) {
    for (uint32_t i = 0; i < rec->models.Count(); ++i)
        HandleCloseSafe(rec->models[i]);
    rec->models.Clear();
}

// Colours the existing models in place, so a new model colour needs no new build.
void Recolor(TextRecord* rec) {
    for (uint32_t i = 0; i < rec->models.Count(); ++i)
        GrModelSetColor(rec->models[i], &rec->modelColor);
}

void ModelDestroy(TextRecord* rec) {
    ReleaseModels(rec);
    rec->text.clear();
}

void ModelBuild(FrameId id, TextRecord* rec, const FramePaintMsg* paint) {
    if (!(paint->layers & 0x40) || !Displayable(rec))
        return;
    // The handles of the last build are closed before the array is filled again. Recolor has to
    // follow DrawInto, which hands over rec->color and not the model colour.
    ReleaseModels(rec);
    DrawInto(id, rec, paint, &rec->models);
    Recolor(rec);
}

constexpr TextOps kPlainOps = {PlainDestroy, PlainBuild};
constexpr TextOps kModelOps = {ModelDestroy, ModelBuild};

// The terminator is stored as a character of its own so that the decoded text can be appended
// behind it: "ab" takes three characters, and its decoded text will start at 3. The fields are set
// before the tag is created, so the record is already waiting when an answer comes.
void SetCoded(FrameId id, TextRecord* rec, const char16_t* coded, uint32_t decodeValue) {
    rec->text.assign(coded);
    rec->text.push_back(u'\0');
    rec->textStart = -1;
    rec->coded = true;
    rec->hasText = true;
    FrameTextCreateTag(id, rec->text.c_str(), decodeValue);
}

void Relayout(FrameId id) {
    FrameInvalidateContentLayers(id, 0x40);
    FrameUpdateLayout(id);
}

// A null or empty text gives just the terminator, so the result can be read as a string in either
// case.
void CopyOut(TArray<char16_t>* out, const char16_t* text) {
    out->Clear();
    for (const char16_t* p = text; p && *p; ++p)
        out->Add(*p);
    out->Add(0);
}

}  // namespace

// Each style adds its own bit and excludes no other: centre with single line gives 0x1 | 0x10 =
// 0x11.
uint32_t CtlTextFormat(FrameId frameId) {
    uint32_t format = 0;
    if (FrameTestStyles(frameId, CTLTEXT_STYLE_CENTER))
        format |= 0x1;
    if (FrameTestStyles(frameId, CTLTEXT_STYLE_RIGHT))
        format |= 0x2;
    if (FrameTestStyles(frameId, CTLTEXT_STYLE_VCENTER))
        format |= 0x4;
    if (FrameTestStyles(frameId, CTLTEXT_STYLE_BOTTOM))
        format |= 0x8;
    if (FrameTestStyles(frameId, CTLTEXT_STYLE_SINGLE_LINE))
        format |= 0x10;
    return format;
}

int32_t CtlTextProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Answered before the checks below, since the query needs neither a frame nor a record.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    auto* rec = static_cast<TextRecord*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        rec = new TextRecord;
        *hdr->param = rec;
        // The style is looked at once for this choice; the record keeps the same operations until
        // it is destroyed.
        rec->ops = FrameTestStyles(id, CTLTEXT_STYLE_MODEL) ? &kModelOps : &kPlainOps;
        // first points to the creator's parameter, which is itself a pointer and may be null.
        const auto* param = first ? *reinterpret_cast<const CtlTextCreateParam* const*>(first) : nullptr;
        if (param && param->codedText)
            SetCoded(id, rec, param->codedText, 0);
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        // Registered so that a coded text can be decoded again when the language changes.
        FrameRegisterMsg(id, FRAME_MSG_LANGUAGE);
        return FrameDefProc(hdr, first, second);
    }
    // There is no record before create or after destroy; such messages go to the default procedure
    // alone.
    if (!rec)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: rec->ops->build(id, rec, reinterpret_cast<const FramePaintMsg*>(first)); break;
        case FRAME_MSG_DESTROY:
            rec->ops->destroy(rec);
            delete rec;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            const char16_t* text = Displayable(rec);
            if (!text) {
                // Single-line rows keep their height while their texts decode.
                *m->size = {0, FrameTestStyles(id, CTLTEXT_STYLE_SINGLE_LINE) ? FrameGetTextHeight(id) : 0};
                break;
            }
            FrameRect r = {0, 0, m->width, m->height};
            FrameMeasureText(m->size, id, text, 0xFFFFFFFF, &r, CtlTextFormat(id), FRAME_TEXT_STYLE_DEFAULT,
                             rec->textFlags, nullptr);
            break;
        }
        case 53:
            FrameInvalidateContent(id);
            FrameUpdateLayout(id);
            break;
        case FRAME_MSG_TEXT_TAG: {
            const auto* msg = reinterpret_cast<const FrameTextTagMsg*>(first);
            // Setting a plain text clears coded, so an answer still on its way for the earlier
            // coded text is dropped here.
            if (!rec->coded || !msg->text)
                break;
            // A later answer replaces an earlier one.
            rec->text.resize(rec->text.find(u'\0') + 1);
            rec->textStart = (int32_t)rec->text.size();
            rec->text.append(msg->text);
            Relayout(id);
            FrameNotify(id, CTLTEXT_NOTIFY_DECODED, msg->key, 0);
            // The parent may destroy the frame while it handles the notification. The record is
            // gone then, and the message must not go on to the default procedure.
            if (!FrameIsValid(id))
                return 0;
            break;
        }
        case FRAME_MSG_LANGUAGE:
            if (rec->coded) {
                // Cutting at the first terminator leaves the coded text alone. SetCoded writes to
                // rec->text, so it is given a copy, and nothing is displayable until the new
                // answer comes.
                rec->text.resize(rec->text.find(u'\0'));
                SetCoded(id, rec, std::u16string(rec->text).c_str(),
                         reinterpret_cast<const FrameLanguageMsg*>(first)->flag);
            }
            break;
        case CTLTEXT_MSG_GET_CODED: {
            auto* out = reinterpret_cast<TArray<char16_t>*>(second);
            ASSERTMSG(out, "codedText");
            // The copy ends at the first terminator, which leaves out the decoded text stored
            // behind it.
            CopyOut(out, rec->coded ? rec->text.c_str() : u"");
            break;
        }
        case CTLTEXT_MSG_GET_COLOR: {
            auto* out = reinterpret_cast<uintptr_t*>(second);
            ASSERTMSG(out, "color");
            *out = rec->color;
            break;
        }
        case CTLTEXT_MSG_GET_DECODED: {
            auto* out = reinterpret_cast<TArray<char16_t>*>(second);
            ASSERTMSG(out, "decodedText");
            const char16_t* text = Displayable(rec);
            CopyOut(out, text ? text : u"");
            break;
        }
        case CTLTEXT_MSG_SET_MODEL_COLOR: {
            ASSERTMSG(FrameTestStyles(id, CTLTEXT_STYLE_MODEL), "FrameTestStyles(hdr.frameId, CTLTEXT_STYLE_MODEL)");
            const auto* color = reinterpret_cast<const uint32_t*>(first);
            ASSERTMSG(color, "color");
            if (*color != rec->modelColor) {
                rec->modelColor = *color;
                Recolor(rec);
            }
            break;
        }
        case CTLTEXT_MSG_SET_COLOR: {
            const auto* color = reinterpret_cast<const uint32_t*>(first);
            ASSERTMSG(color, "color");
            if (*color != rec->color) {
                rec->color = *color;
                // A colour does not change the size, so a repaint is enough. The text flags also
                // go into the measuring and need a new layout.
                FrameInvalidateContentLayers(id, 0x40);
            }
            break;
        }
        case CTLTEXT_MSG_SET_FLAGS:
            if ((uint32_t)first != rec->textFlags) {
                rec->textFlags = (uint32_t)first;
                Relayout(id);
            }
            break;
        case CTLTEXT_MSG_SET_CODED: {
            const auto* coded = reinterpret_cast<const char16_t*>(first);
            ASSERTMSG(coded, "codedText");
            SetCoded(id, rec, coded, 0);
            break;
        }
        case CTLTEXT_MSG_SET_TEXT: {
            const auto* text = reinterpret_cast<const char16_t*>(first);
            ASSERTMSG(text, "text");
            rec->text.assign(text);
            // Start 0 makes the text displayable at once, and clearing coded keeps language
            // changes away from it.
            rec->textStart = 0;
            rec->coded = false;
            rec->hasText = true;
            Relayout(id);
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

void CtlTextGetCodedText(FrameId frameId, TArray<char16_t>* codedText) {
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, CTLTEXT_MSG_GET_CODED, 0, (uintptr_t)codedText);
}

void CtlTextGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText) {
    ASSERTMSG(decodedText, "decodedText");
    FrameSendMsg(frameId, CTLTEXT_MSG_GET_DECODED, 0, (uintptr_t)decodedText);
}

void CtlTextSetCodedText(FrameId frameId, const char16_t* codedText) {
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, CTLTEXT_MSG_SET_CODED, (uintptr_t)codedText, 0);
}

void CtlTextSetText(FrameId frameId, const char16_t* text) {
    ASSERTMSG(text, "text");
    FrameSendMsg(frameId, CTLTEXT_MSG_SET_TEXT, (uintptr_t)text, 0);
}
