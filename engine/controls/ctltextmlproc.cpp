/*
 * Keeps a text control that has coded text decoded and then lays out, measures and paints the
 * decoded markup. One record per frame holds both forms of the text, the image materials, the
 * starting text state and the data behind the link buttons. Setting a text asks for a decode, and
 * until the answer arrives as a message there is nothing to lay out or paint. The answer is
 * stored, optionally passed through a filter by notification, and followed by a relayout. Layout,
 * measuring, painting and link collection each walk the markup again with a run procedure of their
 * own: layout turns links and images into child frames, and painting draws the text outside links.
 * The public functions at the end work by sending messages to the frame.
 */
#include "engine/controls/ctltextmlproc.h"

#include <algorithm>

#include "base/rtl/handle.h"
#include "base/rtl/pool.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlimg.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"

using CtlTextMl::AnchorParam;
using CtlTextMl::TextState;

namespace {

// Shared by the records of all these controls: LayoutRun allocates from it and FreeLinkParams
// gives the blocks back.
CBlockPool s_anchorPool;

struct MlRecord {
    // The coded text with its terminator, then the decoded text with its own. For coded "ab" the
    // decoded part starts at index 3, which decodedStart then holds; -1 means there is no decoded
    // part.
    TArray<char16_t> text{128};
    int32_t decodedStart = -1;
    // Nonzero makes Decoded() offer the text to the notification receiver for editing before it is
    // laid out.
    uint32_t decodeFilter = 0;
    // The key of the latest decode asked for: an older request's answer
    // (another key, so not cancelled by the newer) is stale.
    uint32_t decodeKey = 0;
    FrameId frameId = 0;
    // The state each pass starts from, before any tag changes it; the setter messages write here.
    TextState base{};
    // Filled by CollectRun. The entries own their text arrays, so they go through FreeAnchors
    // rather than a bare Clear.
    TArray<CtlTextMlAnchor> anchors{32};
    TArray<AnchorParam*> linkParams{64};
    // Per link button: the first character its line consumed but does not
    // show (the space or line feed it broke at), 0 for none.
    TArray<char16_t> linkBreaks{64};
    // Open material handles in the order of the file names given; closed when a new text is set or
    // the frame is destroyed.
    TArray<HGrMaterial> images{64};

    // Null while a decode is pending. The pointer goes into the text array, so it must not be kept
    // across a change to that array.
    const char16_t* Decoded() const {
        return decodedStart >= 0 && (uint32_t)decodedStart < text.Count() ? text.Ptr() + decodedStart : nullptr;
    }
    void FreeAnchors() {
        for (CtlTextMlAnchor& a : anchors)
            delete[] a.text;
        anchors.Clear();
    }
    // The two arrays are parallel and share one index, so they are emptied together. Link buttons
    // refer to entries by place, which is why layout destroys the children first.
    void FreeLinkParams() {
        for (AnchorParam* p : linkParams)
            PoolFree(&s_anchorPool, p);
        linkParams.Clear();
        linkBreaks.Clear();
    }
    void FreeImages() {
        for (HGrMaterial m : images)
            HandleCloseSafe(m);
        images.Clear();
    }
};

// Tells the text calls which fields of FrameTextParams are in use: the bounds, the character count
// and the pen offset. Measure adds the lines when it wants them.
constexpr uint32_t FLOW_KIND = FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_POSITION;

uint32_t Format(FrameId frameId) {
    return FrameTestStyles(frameId, CTLTEXTML_STYLE_SINGLE_LINE) ? FRAME_TEXT_SINGLE_LINE : 0;
}

// With the collect-links style, links are reported to the receiver instead of shown. The run
// procedures then return the full count without moving the pen, so the link is consumed but takes
// up no room.
bool Hidden(FrameId frameId, const TextState* s) {
    return s->inLink && FrameTestStyles(frameId, CTLTEXTML_STYLE_COLLECT_LINKS);
}

// A link's line is drawn by its button in the run's effects with the link's
// on top; it is measured the same, so the text after it starts where it ends.
uint32_t RunFlags(const TextState* s) {
    return s->inLink ? s->flags | s->linkFlags : s->flags;
}

// Lays the run out without drawing: the pen, the bounds and *count are updated through the params,
// while the overall size is not used. Pass lines to get one entry per laid-out line, or null if
// just the pen matters.
uint32_t Measure(FrameId id, const TextState* s, const FrameRect* rect, Coord2f* offset, FrameRect* bounds,
                 uint32_t* count, const char16_t* text, TArray<FrameTextLine>* lines) {
    uint32_t chars = 0;
    FrameTextParams params = {FLOW_KIND | (lines ? FRAME_TEXT_PARAM_LINES : 0u), bounds, &chars, lines, offset};
    Coord2f size;
    FrameMeasureText(&size, id, text, *count, rect, Format(id), s->style, RunFlags(s), &params);
    *count = chars;
    return chars;
}

// Draws plain runs and merely measures link runs, whose text is shown by the buttons LayoutRun
// made. The pen has to move past both kinds alike, or the text after a link would be drawn over
// its button.
uint32_t DrawRun(const TextState* s, const FrameRect* rect, Coord2f* offset, FrameRect* bounds, uint32_t* count,
                 const char16_t* text, void* param) {
    ASSERTMSG(param, "param");
    ASSERTMSG(count, "snippetCharCount");
    ASSERTMSG(offset, "offset");
    ASSERTMSG(bounds, "bounds");
    ASSERTMSG(offset->y <= 0, "offset->y <= 0");
    auto* rec = static_cast<MlRecord*>(param);
    if (Hidden(rec->frameId, s))
        return *count;
    if (s->inLink)
        return Measure(rec->frameId, s, rect, offset, bounds, count, text, nullptr);
    uint32_t chars = 0;
    FrameTextParams params = {FLOW_KIND, bounds, &chars, nullptr, offset};
    FrameDrawText(rec->frameId, text, *count, rect, Format(rec->frameId), s->style, s->flags, s->color, &params,
                  nullptr, FRAME_CONTENT_TEXT_LAYER);
    *count = chars;
    return chars;
}

uint32_t MeasureRun(const TextState* s, const FrameRect* rect, Coord2f* offset, FrameRect* bounds, uint32_t* count,
                    const char16_t* text, void* param) {
    auto* rec = static_cast<MlRecord*>(param);
    if (Hidden(rec->frameId, s))
        return *count;
    return Measure(rec->frameId, s, rect, offset, bounds, count, text, nullptr);
}

// Plain runs are measured just to advance the pen. A link run gets one button per line it covers,
// so a link wrapped over two lines has two buttons with the same anchor id.
uint32_t LayoutRun(const TextState* s, const FrameRect* rect, Coord2f* offset, FrameRect* bounds, uint32_t* count,
                   const char16_t* text, void* param) {
    auto* rec = static_cast<MlRecord*>(param);
    FrameId id = rec->frameId;
    if (Hidden(id, s))
        return *count;
    if (!s->inLink)
        return Measure(id, s, rect, offset, bounds, count, text, nullptr);
    TArray<FrameTextLine> lines;
    uint32_t chars = Measure(id, s, rect, offset, bounds, count, text, &lines);
    uint32_t styles = FrameTestStyles(id, CTLTEXTML_STYLE_LINKS_ON_PRESS) ? CTLTEXTBTN_STYLE_ON_PRESS : 0;
    for (const FrameTextLine& line : lines) {
        // A link whose first word moved whole to the next line leaves an
        // empty line behind: no button there.
        if (!line.drawn && !line.consumed)
            continue;
        FrameId button = FrameCreate(id, styles, CTLTEXTML_CHILD_LINK, CtlTextBtnProc, nullptr, nullptr);
        // The button takes the control's text style; a font tag's goes to it.
        if (s->style != FRAME_TEXT_STYLE_DEFAULT)
            FrameSetTextStyle(button, s->style);
        auto* anchor = static_cast<AnchorParam*>(PoolAlloc(&s_anchorPool, sizeof(AnchorParam), "AnchorParam"));
        anchor->anchorId = (uint32_t)s->anchorId;
        StrCopy(anchor->anchorText, s->anchorText, CtlTextMl::ANCHOR_TEXT_CHARS);
        // Added before the user value is set, so that Count() is this entry's place counted from
        // one. Zero stays free to mean no entry, as LinkParam expects.
        rec->linkParams.Add(anchor);
        // If "red apple" breaks after "red", the first line has 3 characters drawn and 4 consumed,
        // so text[3], the space, is kept for joining the parts again in message 71.
        rec->linkBreaks.Add(line.consumed > line.drawn ? line.text[line.drawn] : u'\0');
        // The frame's user value is 32 bits: it names the record by its place.
        FrameSetUserData(button, rec->linkParams.Count());
        CtlTextBtnSetText(button, line.text, line.drawn);
        CtlMsgSend75Value(button, (uintptr_t)&s->linkColor);
        CtlMsgSend77Value(button, (uintptr_t)&s->linkHoverColor);
        CtlTextBtnSetFont(button, RunFlags(s));
        Coord2f at = {line.box.x0, line.box.y0};
        FrameMoveTo(button, &at);
    }
    return chars;
}

// Places nothing and consumes the whole run at once. A link whose style changes inside it arrives
// as several runs and so gives several entries with the same anchor id.
uint32_t CollectRun(const TextState* s, const FrameRect*, Coord2f*, FrameRect*, uint32_t* count,
                    const char16_t* text, void* param) {
    ASSERTMSG(param, "param");
    auto* rec = static_cast<MlRecord*>(param);
    if (s->inLink) {
        auto* copy = new char16_t[*count + 1];
        std::copy(text, text + *count, copy);
        copy[*count] = 0;
        // The record takes over the copy; FreeAnchors deletes it.
        rec->anchors.Add({(uint32_t)s->anchorId, copy});
    }
    return *count;
}

// The run lines of CtlTextMlGetRunLinesForTest.
constexpr uint32_t MSG_RUN_LINES = 0x7F000001;
struct RunLines {
    MlRecord* rec;
    TArray<CtlTextMlRunLine>* out;
};

// Its param is a RunLines, not the bare record the other run procedures take, so it cannot be run
// through Pass.
uint32_t RecordRun(const TextState* s, const FrameRect* rect, Coord2f* offset, FrameRect* bounds, uint32_t* count,
                   const char16_t* text, void* param) {
    auto* run = static_cast<RunLines*>(param);
    if (Hidden(run->rec->frameId, s))
        return *count;
    TArray<FrameTextLine> lines;
    uint32_t chars = Measure(run->rec->frameId, s, rect, offset, bounds, count, text, &lines);
    for (const FrameTextLine& line : lines)
        run->out->Add({*s, line});
    return chars;
}

// For passes that must not create image frames: painting, measuring and recording run lines.
void NoImage(const TextState*, HGrMaterial, const Coord2f*, const Coord2f*, const Coord2f*, const Coord2f*,
             const Coord2f*, void*) {}

// Makes a child frame for the image. One inside a link gets its own child code, which is how the
// parent notification tells a clickable image from a plain one.
void LayoutImage(const TextState* s, HGrMaterial material, const Coord2f* pos, const Coord2f* size,
                 const Coord2f* artSize, const Coord2f* viewPos, const Coord2f* viewSize, void* param) {
    ASSERTMSG(material, "material");
    ASSERTMSG(param, "param");
    auto* rec = static_cast<MlRecord*>(param);
    int32_t code = s->inLink ? CTLTEXTML_CHILD_LINK_IMAGE : CTLTEXTML_CHILD_IMAGE;
    FrameId image = FrameCreate(rec->frameId, 0, code, CtlImgProc, nullptr, nullptr);
    if (s->inLink) {
        FrameSetMouseFlags(image, 17, 0);
        // Holds the anchor id itself, unlike a text link's button, whose user value is a place in
        // linkParams.
        FrameSetUserData(image, (uint32_t)s->anchorId);
    }
    // The shown part is passed as fractions of the art: a view 32 wide at x 64 in art 128 wide
    // gives a width of 0.25 and a start of 0.5.
    CtlImgImage msg = {material,
                       {viewSize->x / artSize->x, viewSize->y / artSize->y},
                       {viewPos->x / artSize->x, viewPos->y / artSize->y},
                       *size};
    FrameSendMsg(image, CTLIMG_MSG_SET_IMAGE, (uintptr_t)&msg, 0);
    FrameSetPosition(image, pos, size);
}

// Hands the record on as param, so the procedures given here must cast it back to MlRecord.
// Decoded text has to be present, which the callers see to first.
void Pass(MlRecord* rec, const FrameRect* rect, FrameRect* bounds, CtlTextMl::ImageProc image,
          CtlTextMl::RunProc run) {
    CtlTextMl::Markup(&rec->base, FrameGetTextHeight(rec->frameId), rect, bounds, rec->Decoded(),
                      rec->images.Ptr(), rec->images.Count(), image, run, rec);
}

// Colours and flags of links are given to the buttons during layout, so a change of state needs
// the layout rebuilt and not just the content redrawn.
void Relayout(FrameId id) {
    FrameInvalidateLayout(id);
    FrameUpdateLayout(id);
    FrameInvalidateContent(id);
}

// Cuts the array back to the coded text and its terminator, which is what gets decoded again. From
// here until the answer arrives, Decoded() on the record is null and the passes are skipped.
void StartDecoding(MlRecord* rec, uint32_t value) {
    if (rec->decodedStart >= 0) {
        rec->text.SetCount((uint32_t)rec->decodedStart);
        rec->decodedStart = -1;
    }
    // Set before the request, so that an answer matches even if it were delivered during the call.
    rec->decodeKey = value;
    FrameTextCreateTag(rec->frameId, rec->text.Ptr(), value);
}

// Replaces text and images together; without image names the earlier images are just dropped. The
// characters are copied, and coded must come from outside rec->text, which is cleared before the
// copy.
void SetText(MlRecord* rec, const char16_t* coded, uint32_t imageCount, const char16_t* const* filenames) {
    ASSERTMSG(coded, "msg.codedText");
    ASSERTMSG(!(imageCount && !filenames), "!(msg.imageCount && !msg.imageFilenames)");
    rec->FreeImages();
    for (uint32_t i = 0; i < imageCount; ++i) {
        ASSERTMSG(filenames[i], "filename");
        HGrMaterial material = CtlTextMlMakeMaterial(filenames[i], 410);
        ASSERTMSG(material, "material");
        rec->images.Add(material);
    }
    rec->text.Clear();
    for (const char16_t* p = coded; *p; ++p)
        rec->text.Add(*p);
    rec->text.Add(0);
    // The array was rebuilt, so the old split no longer applies. Left in place, it would make
    // StartDecoding cut the new text at the old text's length.
    rec->decodedStart = -1;
    StartDecoding(rec, 0);
}

// Takes the answer to a decode request. The order matters: the text is stored and filtered, then
// laid out, then announced, so that a receiver of the notification finds the new text and its link
// buttons in place.
void Decoded(MlRecord* rec, const FrameTextTagMsg* msg) {
    if (msg->key != rec->decodeKey)
        return;
    FrameId id = rec->frameId;
    // A further answer with the same key replaces the earlier decoded part instead of being
    // appended to it.
    if (rec->decodedStart >= 0)
        rec->text.SetCount((uint32_t)rec->decodedStart);
    rec->decodedStart = (int32_t)rec->text.Count();
    // A null answer counts as an empty text; the terminator added below still makes it a valid
    // decoded part.
    for (const char16_t* p = msg->text; p && *p; ++p)
        rec->text.Add(*p);
    rec->text.Add(0);
    if (rec->decodeFilter) {
        // The receiver edits a separate array, so it may grow or shrink the text without touching
        // the coded part in front of it. The result is copied back up to its first zero or its
        // end, whichever comes first.
        TArray<char16_t> copy(128);
        for (const char16_t* p = rec->Decoded(); *p; ++p)
            copy.Add(*p);
        copy.Add(0);
        FrameNotify(id, CTLTEXTML_NOTIFY_FILTER, 0, (uintptr_t)&copy);
        rec->text.SetCount((uint32_t)rec->decodedStart);
        for (uint32_t i = 0; i < copy.Count() && copy[i]; ++i)
            rec->text.Add(copy[i]);
        rec->text.Add(0);
    }
    Relayout(id);
    FrameNotify(id, CTLTEXTML_NOTIFY_DECODED, msg->key, 0);
    // The receiver of the notification may have destroyed this frame and the record with it, so
    // the checks go by the id and come before rec is used again.
    if (!FrameIsValid(id) || FrameIsDestroying(id) || !FrameTestStyles(id, CTLTEXTML_STYLE_COLLECT_LINKS))
        return;
    rec->FreeAnchors();
    FrameRect rect = {0, 0, 100000, 100000};
    Pass(rec, &rect, nullptr, nullptr, CollectRun);
    // The receiver is lent the record's own array. It lasts until the next collected decode or the
    // destruction of the frame, so texts needed longer must be copied.
    CtlTextMlLinks links = {rec->anchors.Count() ? rec->anchors.Ptr() : nullptr, rec->anchors.Count()};
    FrameNotify(id, CTLTEXTML_NOTIFY_LINKS, 0, (uintptr_t)&links);
}

// Finds the entry behind a link button by its one-based user value: 1 gives linkParams[0]. Zero or
// a value past the end gives null and leaves *lineBreak unwritten.
const AnchorParam* LinkParam(const MlRecord* rec, FrameId child, char16_t* lineBreak = nullptr) {
    uint32_t index = FrameGetUserData(child);
    if (index < 1 || index > rec->linkParams.Count())
        return nullptr;
    if (lineBreak)
        *lineBreak = rec->linkBreaks[index - 1];
    return rec->linkParams[index - 1];
}

// Request of messages 71 and 72; capacity counts characters with the terminator included.
struct AnchorTextMsg {
    uint32_t anchorId;
    uint32_t capacity;
};

// An unchanged value returns early, which spares rebuilding all link buttons. The field must be
// one of this record's, since its frame is the one laid out again.
void SetState(MlRecord* rec, uint32_t* field, uint32_t value) {
    if (*field == value)
        return;
    *field = value;
    Relayout(rec->frameId);
}

// Carries the arguments of message 83, whose two pointers are borrowed for the duration of the
// send.
struct TextImagesMsg {
    const char16_t* codedText;
    uint32_t imageCount;
    const char16_t* const* imageFilenames;
};

}  // namespace

// The record lives from the create message to the destroy message, in the frame's param slot.
// Messages that find the slot empty are ignored.
int32_t CtlTextMlProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return 0;
    FrameId id = hdr->frameId;
    auto* rec = static_cast<MlRecord*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        rec = new MlRecord;
        *hdr->param = rec;
        // Must be set before SetText below, which starts a decode on behalf of this frame.
        rec->frameId = id;
        rec->base.linkColor = 0xff64beeb;
        rec->base.linkFlags = 0x100;
        rec->base.linkHoverColor = 0xff78d2ff;
        rec->base.style = -1;
        FrameRegisterMsg(id, FRAME_MSG_LANGUAGE);
        // The creation argument is optional at each level: without it, or with a null text pointer
        // in it, the control starts empty.
        const auto* create = first ? *reinterpret_cast<const char16_t* const* const*>(first) : nullptr;
        if (create && *create)
            SetText(rec, *create, 0, nullptr);
        return 0;
    }
    if (!rec)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            rec->FreeLinkParams();
            rec->FreeImages();
            rec->FreeAnchors();
            delete rec;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if (rec->Decoded() && (paint->layers & 0x40)) {
                // The full frame size, as in layout, so that plain text wraps at the same places
                // and lines up with the link buttons created there.
                FrameRect rect = {0, 0, paint->width, paint->height};
                Pass(rec, &rect, nullptr, NoImage, DrawRun);
            }
            break;
        }
        // Turns presses on link children into one notification that carries the anchor id. Images
        // supply the id directly, while text buttons need the lookup through LinkParam.
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            if (n->controlId == CTLTEXTML_CHILD_LINK_IMAGE && n->notifyId == CTLIMG_NOTIFY_PRESSED) {
                FrameNotify(id, CTLTEXTML_NOTIFY_ACTIVATED, FrameGetUserData(n->frameId), n->notifyData);
            } else if (n->controlId == CTLTEXTML_CHILD_LINK && n->notifyId == CTLTEXTBTN_NOTIFY_ACTIVATED) {
                if (const AnchorParam* p = LinkParam(rec, n->frameId))
                    FrameNotify(id, CTLTEXTML_NOTIFY_ACTIVATED, p->anchorId, n->notifyData);
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameLayoutMsg*>(first);
            // The old buttons go before the entries they refer to, and both go before the pass
            // makes new ones. This happens without decoded text too, so no links of an earlier
            // text remain.
            FrameDestroyChildren(id);
            rec->FreeLinkParams();
            if (rec->Decoded()) {
                FrameRect rect = {0, 0, layout->width, layout->height};
                Pass(rec, &rect, nullptr, LayoutImage, LayoutRun);
            }
            break;
        }
        // The size stays zero without decoded text or when nothing with an area was placed. Since
        // y grows upwards, a height of 100 and bounds from y 70 to 95 give a height of 30; bounds
        // from x 10 to 60 give a width of 60.
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            *m->size = {0, 0};
            if (rec->Decoded()) {
                FrameRect rect = {0, 0, m->width, m->height}, bounds;
                Pass(rec, &rect, &bounds, NoImage, MeasureRun);
                ASSERTMSG(bounds.x1 >= bounds.x0 && bounds.y1 >= bounds.y0, "MathRectIsValid(rect)");
                // The text is laid out from the rectangle's top left, so the
                // size reaches from there: an indent or empty lines before
                // the first thing placed take their room too.
                if (bounds.x1 > bounds.x0 && bounds.y1 > bounds.y0)
                    *m->size = {bounds.x1 - rect.x0, rect.y1 - bounds.y0};
            }
            break;
        }
        case 53:
            FrameInvalidateContent(id);
            FrameInvalidateLayout(id);
            FrameUpdateLayout(id);
            break;
        case MSG_RUN_LINES: {
            auto* out = reinterpret_cast<TArray<CtlTextMlRunLine>*>(first);
            out->Clear();
            if (rec->Decoded()) {
                Coord2f size;
                FrameGetLayout(id, nullptr, &size, nullptr, nullptr);
                FrameRect rect = {0, 0, size.x, size.y};
                // Calls Markup itself because RecordRun needs the output array as well as the
                // record.
                RunLines run = {rec, out};
                CtlTextMl::Markup(&rec->base, FrameGetTextHeight(id), &rect, nullptr, rec->Decoded(),
                                  rec->images.Ptr(), rec->images.Count(), NoImage, RecordRun, &run);
            }
            break;
        }
        case FRAME_MSG_TEXT_TAG: Decoded(rec, reinterpret_cast<const FrameTextTagMsg*>(first)); break;
        // The coded text is kept for this: a change of language decodes it afresh, with the
        // message's flag as the key the answer must carry.
        case FRAME_MSG_LANGUAGE:
            if (rec->text.Count())
                StartDecoding(rec, reinterpret_cast<const FrameLanguageMsg*>(first)->flag);
            break;
        // Runs the filter again. The unfiltered text is not kept, so it has to be decoded anew.
        case 70:
            if (rec->decodeFilter && rec->Decoded())
                StartDecoding(rec, 0);
            break;
        // Message 71 joins the visible text of the link's buttons, and 72 copies the anchor text
        // stored with the first matching button. With zero capacity the buffer is not touched;
        // otherwise it ends up terminated, and empty if no button matches.
        case 71:
        case 72: {
            const auto* in = reinterpret_cast<const AnchorTextMsg*>(first);
            auto* out = reinterpret_cast<char16_t*>(second);
            if (!in->capacity)
                break;
            out[0] = 0;
            uint32_t used = 0;
            // Parts of a link broken over lines are joined by the character
            // they broke at, as the link reads in the text.
            char16_t pending = 0;
            // The walk takes the children in sibling order, so the parts of a wrapped link are
            // expected there in reading order.
            for (FrameId child = FrameGetRelative(id, FRAME_RELATION_CHILD_FIRST, 0); child;
                 child = FrameGetRelative(id, FRAME_RELATION_CHILD_NEXT, child)) {
                if (FrameGetCode(child) != CTLTEXTML_CHILD_LINK)
                    continue;
                char16_t lineBreak = 0;
                const AnchorParam* p = LinkParam(rec, child, &lineBreak);
                if (!p || p->anchorId != in->anchorId)
                    continue;
                if (hdr->msgId == 72) {
                    StrCopy(out, p->anchorText, in->capacity);
                    break;
                }
                if (pending) {
                    // Needs room for the joining character and a terminator. With "red" copied and
                    // a capacity of 5, 3 + 2 just fits, and the result is "red " with no room left
                    // for the next part.
                    if (used + 2 > in->capacity)
                        break;
                    out[used++] = pending;
                    out[used] = 0;
                }
                // Held back until another part of the same link turns up, so the character after
                // the last part is not appended.
                pending = lineBreak;
                uint32_t remaining = in->capacity - used;
                CtlTextBtnGetText(child, out + used, remaining);
                uint32_t copied = StrLen(out + used);
                used += copied;
                // The part filled what was left, perhaps cut short, so nothing further could fit.
                if (copied + 1 >= remaining)
                    break;
            }
            break;
        }
        // The output holds at least a terminator, even while a decode is pending.
        case 73: {
            auto* out = reinterpret_cast<TArray<char16_t>*>(second);
            out->Clear();
            for (const char16_t* p = rec->Decoded(); p && *p; ++p)
                out->Add(*p);
            out->Add(0);
            break;
        }
        case 74: {
            auto* out = reinterpret_cast<TArray<char16_t>*>(second);
            out->Clear();
            // The coded part ends where the decoded one starts, or at the end of the array if
            // there is none. Its terminator is copied along; a control that never had a text
            // yields a lone terminator instead.
            uint32_t end = rec->decodedStart >= 0 ? (uint32_t)rec->decodedStart : rec->text.Count();
            for (uint32_t i = 0; i < end; ++i)
                out->Add(rec->text[i]);
            if (!out->Count())
                out->Add(0);
            break;
        }
        // Colours arrive as a pointer to the value, flags in the argument itself; the setters
        // below follow the same split.
        case 75: SetState(rec, &rec->base.linkColor, *reinterpret_cast<const uint32_t*>(first)); break;
        case 76: SetState(rec, &rec->base.linkFlags, (uint32_t)first); break;
        case 77: SetState(rec, &rec->base.linkHoverColor, *reinterpret_cast<const uint32_t*>(first)); break;
        case 78: SetState(rec, &rec->base.color, *reinterpret_cast<const uint32_t*>(first)); break;
        // Does not touch the current text: the setting counts from the next decode on.
        case 79: rec->decodeFilter = (uint32_t)first; break;
        case 80: SetState(rec, &rec->base.flags, (uint32_t)first); break;
        case 82: SetText(rec, reinterpret_cast<const char16_t*>(first), 0, nullptr); break;
        case 83: {
            const auto* msg = reinterpret_cast<const TextImagesMsg*>(first);
            SetText(rec, msg->codedText, msg->imageCount, msg->imageFilenames);
            break;
        }
        default: break;
    }
    return 0;
}

// Returns with the text copied but not necessarily decoded; completion is announced by the decoded
// notification.
void CtlTextMlSetCodedText(FrameId frameId, const char16_t* codedText) {
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, 82, (uintptr_t)codedText, 0);
}

void CtlTextMlSetCodedTextImages(FrameId frameId, const char16_t* codedText, uint32_t imageCount,
                                 const char16_t* const* imageFilenames) {
    TextImagesMsg msg = {codedText, imageCount, imageFilenames};
    FrameSendMsg(frameId, 83, (uintptr_t)&msg, 0);
}

void CtlTextMlGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText) {
    ASSERTMSG(decodedText, "decodedText");
    FrameSendMsg(frameId, 73, 0, (uintptr_t)decodedText);
}

void CtlTextMlGetCodedText(FrameId frameId, TArray<char16_t>* codedText) {
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, 74, 0, (uintptr_t)codedText);
}

// Reads the buttons of the latest layout, so the result is empty before one has been made and for
// links hidden by the collect-links style.
void CtlTextMlGetAnchorText(FrameId frameId, uint32_t anchorId, char16_t* buffer, uint32_t capacity) {
    AnchorTextMsg msg = {anchorId, capacity};
    FrameSendMsg(frameId, 71, (uintptr_t)&msg, (uintptr_t)buffer);
}

// Gives the text stored in the link's state rather than the words shown for it, cut to the
// capacity if need be.
void CtlTextMlGetAnchorParamText(FrameId frameId, uint32_t anchorId, char16_t* buffer, uint32_t capacity) {
    AnchorTextMsg msg = {anchorId, capacity};
    FrameSendMsg(frameId, 72, (uintptr_t)&msg, (uintptr_t)buffer);
}

void CtlTextMlGetRunLinesForTest(FrameId frameId, TArray<CtlTextMlRunLine>* lines) {
    ASSERTMSG(lines, "lines");
    FrameSendMsg(frameId, MSG_RUN_LINES, (uintptr_t)lines, 0);
}
