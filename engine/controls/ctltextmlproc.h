// The markup text control: keeps a coded text, has it decoded, lays the
// decoded markup out in its frame, draws the plain runs and turns each line
// of link text into a text button and each image into an image control.
// Activating a link reports its anchor id to the parent.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frtext.h"

constexpr uint32_t CTLTEXTML_STYLE_SINGLE_LINE = 0x2000;
constexpr uint32_t CTLTEXTML_STYLE_COLLECT_LINKS = 0x4000;  // links hidden and reported with notification 6
constexpr uint32_t CTLTEXTML_STYLE_LINKS_ON_PRESS = 0x8000;

// Child codes of the frames the control makes.
constexpr int32_t CTLTEXTML_CHILD_IMAGE = 0;
constexpr int32_t CTLTEXTML_CHILD_LINK_IMAGE = 1;
constexpr int32_t CTLTEXTML_CHILD_LINK = 2;

// Notifications.
constexpr uint32_t CTLTEXTML_NOTIFY_LINKS = 6;      // param: const CtlTextMlLinks*
constexpr uint32_t CTLTEXTML_NOTIFY_ACTIVATED = 7;  // value: the anchor id; param: the child's data
constexpr uint32_t CTLTEXTML_NOTIFY_FILTER = 8;     // param: TArray<char16_t>* holding the decoded text
constexpr uint32_t CTLTEXTML_NOTIFY_DECODED = 9;    // value: the decode value

struct CtlTextMlAnchor {
    uint32_t anchorId;
    char16_t* text;
};
struct CtlTextMlLinks {
    const CtlTextMlAnchor* anchors;  // null when none
    uint32_t count;
};

namespace CtlTextMl {
struct AnchorParam {
    uint32_t anchorId;
    char16_t anchorText[ANCHOR_TEXT_CHARS];
};
}  // namespace CtlTextMl

// Create parameter: a pointer to a record whose first word is a coded text
// or null.
int32_t CtlTextMlProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

void CtlTextMlSetCodedText(FrameId frameId, const char16_t* codedText);
void CtlTextMlSetCodedTextImages(FrameId frameId, const char16_t* codedText, uint32_t imageCount,
                                 const char16_t* const* imageFilenames);
void CtlTextMlGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText);
void CtlTextMlGetCodedText(FrameId frameId, TArray<char16_t>* codedText);
// The texts of all link buttons of the anchor, joined, cut to the capacity.
void CtlTextMlGetAnchorText(FrameId frameId, uint32_t anchorId, char16_t* buffer, uint32_t capacity);
// The text= of the first link button of the anchor.
void CtlTextMlGetAnchorParamText(FrameId frameId, uint32_t anchorId, char16_t* buffer, uint32_t capacity);

// For tests: every line of the laid-out runs as the control's paint lays
// them out (links too, where their buttons go; hidden links not), each with
// the state its run is drawn in. The texts point into the control's text.
struct CtlTextMlRunLine {
    CtlTextMl::TextState state;
    FrameTextLine line;
};
void CtlTextMlGetRunLinesForTest(FrameId frameId, TArray<CtlTextMlRunLine>* lines);
