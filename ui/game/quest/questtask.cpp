// One objective: a bullet (unless the style leaves it out) and its text,
// greyed when done.
#include <algorithm>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frrect.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/quest/questlog.h"

namespace {

constexpr float TASK_BULLET_SIZE = 16;
constexpr uint32_t TASK_TEXTML_SET_COLOR = 78;
constexpr uint32_t TASK_TEXTML_SET_STYLE = 80;
constexpr uint32_t TASK_TEXTML_STYLE_DONE = 128;

struct Task {
    // Kept as exactly 0 or 1, since QUEST_TASK_MSG_IS_DONE hands it out and the bullet is sent it
    // unchanged.
    uint32_t done;
};

// Brings the stored flag, the text's colour and style, and the bullet into step. Children are
// looked up on each call, so a task without a bullet skips that part.
void TaskSetDone(FrameId id, Task* t, uint32_t done) {
    t->done = done ? 1 : 0;
    if (const FrameId text = FrameGetChild(id, QUEST_TASK_CHILD_TEXT)) {
        const uint32_t color = t->done ? QUEST_COLOR_DONE : QUEST_COLOR_NORMAL;
        FrameSendMsg(text, TASK_TEXTML_SET_COLOR, (uintptr_t)&color, 0);
        FrameSendMsg(text, TASK_TEXTML_SET_STYLE, t->done ? TASK_TEXTML_STYLE_DONE : 0, 0);
    }
    if (const FrameId bullet = FrameGetChild(id, QUEST_TASK_CHILD_BULLET))
        FrameSendMsg(bullet, UI_BULLET_MSG_SET, t->done, 0);
}

// Measuring and placing must take the same indent, or the text would wrap at another width than it
// was measured for. At width 200 with a bullet the text gets 200 - 16 = 184; a text 12 high makes
// the task 16 high, one of 40 makes it 40.
void TaskLayout(FrameId id, float width, float height, Coord2f* measured) {
    const FrameId bullet = FrameGetChild(id, QUEST_TASK_CHILD_BULLET);
    const FrameId text = FrameGetChild(id, QUEST_TASK_CHILD_TEXT);
    const float indent = bullet ? TASK_BULLET_SIZE : 0;
    if (measured) {
        Coord2f size = {0, 0};
        // A frame narrower than the bullet would give a negative width, so it stops at 0.
        const Coord2f max = {std::max(0.0f, width - indent), 0};
        if (text)
            FrameMeasure(&size, text, &max);
        *measured = {width, std::max(size.y, bullet ? TASK_BULLET_SIZE : 0.0f)};
        return;
    }
    FrameRect margins = {0, 0, width, height};
    if (bullet) {
        FrameMarginsParams p = {FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT,
                                TASK_BULLET_SIZE, TASK_BULLET_SIZE, 0, 0, 0, 0};
        // Consuming X takes the bullet's width off the margins, so the text below fills just what
        // remains beside it.
        FramePlaceInMargins(bullet, FRAME_MARGINS_X0 | FRAME_MARGINS_Y1 | FRAME_MARGINS_CONSUME_X, &margins, &p);
    }
    if (text)
        FramePlaceInMargins(text, FRAME_MARGINS_FILL_X | FRAME_MARGINS_FILL_Y, &margins, nullptr);
}

}  // namespace

// The creation data is a pointer to a QuestTaskCreate whose text must not be empty; callers check
// server text before they get here. The frame's parameter slot owns the Task from creation to
// destruction.
int32_t QuestTaskCtlProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& t = *reinterpret_cast<Task**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!t, "!*hdr.param");
        const auto* create = first ? *reinterpret_cast<const QuestTaskCreate* const*>(first) : nullptr;
        ASSERTMSG(create && create->codedText && create->codedText[0], "codedText && codedText[0]");
        t = new Task{0};
        if (!FrameTestStyles(id, QUEST_TASK_STYLE_NO_BULLET))
            FrameCreate(id, 0, QUEST_TASK_CHILD_BULLET, UiCtlBulletProc, nullptr, nullptr);
        const char16_t* text = create->codedText;
        FrameCreate(id, 0, QUEST_TASK_CHILD_TEXT, CtlTextMlProc, &text, nullptr);
        // Comes after both children are made, because TaskSetDone finds them by code and would
        // otherwise colour and mark nothing.
        TaskSetDone(id, t, create->done);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // The state outlives the default handling and is freed only afterwards.
        const int32_t result = FrameDefProc(hdr, first, second);
        delete t;
        t = nullptr;
        return result;
    }
    if (!t)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case QUEST_TASK_MSG_SET_DONE: TaskSetDone(id, t, (uint32_t)first); return 0;
        case QUEST_TASK_MSG_SET_TEXT: {
            const auto* coded = reinterpret_cast<const char16_t*>(first);
            ASSERTMSG(coded && coded[0], "codedText && codedText[0]");
            // Just the text is replaced; the done state with its colour and style is not sent
            // again.
            if (const FrameId text = FrameGetChild(id, QUEST_TASK_CHILD_TEXT))
                CtlTextMlSetCodedText(text, coded);
            return 0;
        }
        case QUEST_TASK_MSG_IS_DONE:
            if (second)
                *reinterpret_cast<uint32_t*>(second) = t->done;
            return 0;
        case FRAME_MSG_CLIENT_INSETS:
            if (second)
                *reinterpret_cast<FrameInsets*>(second) = {0, 1, 0, 1};
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            TaskLayout(id, m->width, m->height, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            TaskLayout(id, m->width, m->height, m->size);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
