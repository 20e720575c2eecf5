// Scripted input for the frame system: frames with names whose procedure
// answers hit tests as a test sets them and logs the input messages it is
// sent as short texts ("E:d65" key 65 down to E); events handed to the
// frame handlers as the event layer would dispatch them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/event/evtos.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frtip.h"
#include "engine/frame/tests/frametest.h"

struct InputFrame {
    std::string name;
    int32_t element = -1;  // the window hit test's answer (-1: as computed)
    std::function<void(uint32_t msg, uintptr_t first)> hook;
    int32_t dropResult = 0;  // what the frame answers to a drag over
    bool veto = false;       // refuses to close
};

inline std::map<FrameId, InputFrame> s_inputFrames;
inline std::vector<std::string> s_inputLog;
// Element-state messages (41) are logged only where a test looks at them.
inline bool s_logNonclient;

inline std::string InputText(uint32_t msg, uintptr_t first) {
    auto mouse = [&](const char* tag) {
        auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
        return std::string(tag) + std::to_string(m->button) + (m->over ? "+" : "-");
    };
    switch (msg) {
        case FRAME_MSG_CHAR: return "c" + std::to_string(reinterpret_cast<const FrameCharMsg*>(first)->character);
        case FRAME_MSG_KEY_DOWN: {
            auto* k = reinterpret_cast<const FrameKeyMsg*>(first);
            return "d" + std::to_string(k->key) + (k->repeat ? "r" : "");
        }
        case FRAME_MSG_KEY_UP: {
            auto* k = reinterpret_cast<const FrameKeyUpMsg*>(first);
            return "u" + std::to_string(k->key) + (k->repeat || k->modifiers ? "w" : "");
        }
        case FRAME_MSG_FOCUS: return "f" + std::to_string(first);
        case FRAME_MSG_MOUSE_DOWN: return mouse("md");
        case FRAME_MSG_MOUSE_UP: return mouse("mu");
        case FRAME_MSG_MOUSE_MOVE:
            return std::string("mv") + (reinterpret_cast<const FrameMouseMsg*>(first)->over ? "+" : "-");
        case FRAME_MSG_MOUSE_MOTION: return "mo";
        case FRAME_MSG_MOUSE_WHEEL: return "wh" + std::to_string((int32_t)reinterpret_cast<const FrameMouseMsg*>(first)->button);
        case FRAME_MSG_HOVER: return "h" + std::to_string(first);
        case FRAME_MSG_DRAG_TARGET: return "t" + std::to_string(first);
        case FRAME_MSG_DRAG_OVER: return "over";
        case FRAME_MSG_DROP: return "drop";
        case FRAME_MSG_DRAG_MOVE: return "dmove";
        case FRAME_MSG_DRAG_END:
            return "end" + std::to_string(reinterpret_cast<const FrameDragSourceMsg*>(first)->dropResult);
        case FRAME_MSG_NONCLIENT: {
            if (!s_logNonclient)
                return {};
            auto* n = reinterpret_cast<const FrameNonclientMsg*>(first);
            return "nc" + std::to_string(n->click) + "," + std::to_string(n->track);
        }
        case FRAME_MSG_MOVE_START: return "ms";
        case FRAME_MSG_MOVE_END: return "me";
        case FRAME_MSG_RESIZE_START: return "rs";
        case FRAME_MSG_RESIZE_END: return "re";
        case FRAME_MSG_TIMER: {
            auto* t = reinterpret_cast<const FrameTimerMsg*>(first);
            return "tm" + std::to_string(t->key);
        }
        case FRAME_MSG_IME_COMPOSITION: return "ime";
        case FRAME_MSG_CLOSE_QUERY: return "close?";
        default: return {};
    }
}

inline int32_t InputProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return 0;
    auto it = s_inputFrames.find(hdr->frameId);
    if (it == s_inputFrames.end())
        return 0;
    InputFrame& f = it->second;
    if (hdr->msgId == FRAME_MSG_HIT_TEST_WINDOW && f.element >= 0) {
        auto* m = reinterpret_cast<FrameHitTestMsg*>(first);
        if (*m->result)
            *m->result = f.element;
    }
    if (hdr->msgId == FRAME_MSG_DRAG_OVER)
        *reinterpret_cast<const FrameDragTargetMsg*>(first)->dropResult = f.dropResult;
    if (hdr->msgId == FRAME_MSG_CLOSE_QUERY && f.veto)
        *reinterpret_cast<uint32_t*>(second) = 1;
    std::string text = InputText(hdr->msgId, first);
    if (!text.empty())
        s_inputLog.push_back(f.name + ":" + text);
    if (f.hook) {
        auto hook = f.hook;  // the hook may destroy its own frame
        hook(hdr->msgId, first);
    }
    return 0;
}

class FrameInputTest : public FrameTest {
public:
    void SetUp() override {
        FrameTest::SetUp();
        s_inputFrames.clear();
        s_inputLog.clear();
        s_logNonclient = false;
        s_inputFrames[FrameGetId(root)].name = "R";
        // The root takes no mouse: outside the test's frames nothing is hit.
        FrameSetMouseFlags(FrameGetId(root), 0, ~0u);
        FrameLayoutRun();
    }
    void TearDown() override {
        // Hooks hold the test's locals: none outlives it.
        for (auto& [id, f] : s_inputFrames)
            f.hook = nullptr;
        FrameTest::TearDown();
        s_inputFrames.clear();
    }

    // A frame at (x, y) of size (w, h) in its parent (0: the root).
    FrameId Make(const std::string& name, FrameId parent, float x, float y, float w, float h, uint32_t styles = 0,
                 int32_t code = 0) {
        Frame* p = parent ? FrameFromId(parent) : root;
        Frame* f = FrameObjectCreate(p, styles, code, InputProc, nullptr, nullptr);
        FrameId id = FrameGetId(f);
        s_inputFrames[id] = InputFrame{};
        s_inputFrames[id].name = name;
        Coord2f at = {x, y}, size = {w, h};
        FrameSetPosition(id, &at, &size);
        FrameLayoutRun();
        return id;
    }
    static InputFrame& Of(FrameId id) { return s_inputFrames[id]; }
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(s_inputLog);
        return out;
    }

    static void Dispatch(EvtHandler handler, uint32_t id, const void* payload, uint32_t bytes) {
        uint32_t stop = 0;
        EventInfo info{EVENT_MODE_SOURCE, id, bytes, &stop, nullptr};
        EvtUpdateInputState(id, payload, bytes);
        handler(&info, payload);
    }
    static void KeyDown(uint32_t key, uint32_t repeat = 0, uint32_t mods = 0) {
        EvtKeyData k{key, repeat, mods};
        Dispatch(FrameKeyOnKeyDown, EVENT_KEY_DOWN, &k, sizeof(k));
    }
    // As the system reports a release: the key's previous state set.
    static void KeyUp(uint32_t key) {
        EvtKeyData k{key, 0x4000, 0};
        Dispatch(FrameKeyOnKeyUp, EVENT_KEY_UP, &k, sizeof(k));
    }
    static void Char(uint16_t c, uint32_t repeat = 0) {
        EvtCharData d{c, 0, repeat, 0};
        Dispatch(FrameKeyOnChar, EVENT_CHAR, &d, sizeof(d));
    }
    // Mouse events at a point of the 1024 x 768 screen (frame units).
    static EvtMouseData At(float x, float y, uint32_t button = EVT_NO_BUTTON, uint32_t buttons = 0) {
        return {button, 0, x / 1024.0f, y / 768.0f, buttons, 0};
    }
    static void Move(float x, float y, uint32_t buttons = 0) {
        EvtMouseData m = At(x, y, EVT_NO_BUTTON, buttons);
        Dispatch(FrameMouseOnMove, EVENT_MOUSE_MOVE, &m, sizeof(m));
    }
    static void Down(float x, float y, uint32_t button, uint32_t buttons) {
        EvtMouseData m = At(x, y, button, buttons);
        Dispatch(FrameMouseOnDown, EVENT_MOUSE_DOWN, &m, sizeof(m));
    }
    static void Up(float x, float y, uint32_t button, uint32_t buttons) {
        EvtMouseData m = At(x, y, button, buttons);
        Dispatch(FrameMouseOnUp, EVENT_MOUSE_UP, &m, sizeof(m));
    }
    static void Click(float x, float y, uint32_t button = 0) {
        Down(x, y, button, 1u << button);
        Up(x, y, button, 0);
    }
};
