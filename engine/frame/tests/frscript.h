// Frames whose procedure answers the layout's questions as a test scripts
// them and logs every message it is sent, with the payloads that the
// layout, text and font parts send.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/frame/frfont.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/frame/tests/frametest.h"

// One logged message. The payload is flattened to floats in the order ScriptProc fills them,
// because the payload structures belong to the sender.
struct SentMsg {
    FrameId id;
    uint32_t msg;
    std::vector<float> values;
    std::u16string text;
};

// What a frame replies, looked up by its id. A frame without an entry gets these defaults: no
// insets, zero size and hit results left alone.
struct FrameAnswers {
    FrameInsets insets = {};
    Coord2f measure = {0, 0};
    int32_t hitWindow = -1;  // -1: leave the result alone
    int32_t hitClient = -1;
    // Runs after the message is logged; may destroy frames.
    std::function<void(uint32_t msg)> hook;
};

// Inline, so all test files that include this share one table and one log.
inline std::map<FrameId, FrameAnswers> s_answers;
inline std::vector<SentMsg> s_sent;

inline int32_t ScriptProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return 0;
    // Creates a default entry on first use. The reference stays good if a hook sends messages to
    // further frames, since inserting into a map does not move its entries.
    FrameAnswers& a = s_answers[hdr->frameId];
    SentMsg sent = {hdr->frameId, hdr->msgId, {}, {}};
    switch (hdr->msgId) {
        // The reply goes through the second argument here, while the other payloads arrive in the
        // first.
        case FRAME_MSG_CLIENT_INSETS:
            *reinterpret_cast<FrameInsets*>(second) = a.insets;
            break;
        case FRAME_MSG_HIT_TEST_CLIENT:
        case FRAME_MSG_HIT_TEST_WINDOW: {
            auto* m = reinterpret_cast<FrameHitTestMsg*>(first);
            // The result is logged before it is overwritten, so a test sees the value the sender
            // proposed.
            sent.values = {m->x, m->y, m->width, m->height, (float)*m->result};
            int32_t answer = hdr->msgId == FRAME_MSG_HIT_TEST_CLIENT ? a.hitClient : a.hitWindow;
            if (answer >= 0)
                *m->result = answer;
            break;
        }
        case FRAME_MSG_PLACED: {
            auto* m = reinterpret_cast<FramePlacedMsg*>(first);
            sent.values = {m->x, m->y, m->width, m->height, m->parentWidth, m->parentHeight};
            break;
        }
        case FRAME_MSG_LAYOUT: {
            auto* m = reinterpret_cast<FrameLayoutMsg*>(first);
            sent.values = {m->width, m->height, m->x0, m->y0, m->x1, m->y1};
            break;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasureMsg*>(first);
            sent.values = {m->width, m->height};
            *m->size = a.measure;
            break;
        }
        case FRAME_MSG_NOTIFY_PARENT:
        case FRAME_MSG_NOTIFY_SELF: {
            auto* rec = reinterpret_cast<FrameNotifyRec*>(first);
            // Ids are stored as floats, which is exact up to 2^24.
            sent.values = {(float)rec->frameId, (float)rec->notifyId};
            break;
        }
        case FRAME_MSG_TEXT_TAG: {
            auto* m = reinterpret_cast<FrameTextTagMsg*>(first);
            sent.values = {(float)m->key};
            sent.text = m->text;
            break;
        }
        case FRAME_MSG_LANGUAGE: {
            auto* m = reinterpret_cast<FrameLanguageMsg*>(first);
            sent.values = {(float)m->language, (float)m->flag};
            break;
        }
        default:
            break;
    }
    // Logged before the hook runs, so messages caused by the hook follow the one that triggered
    // it.
    s_sent.push_back(sent);
    if (a.hook)
        a.hook(hdr->msgId);
    return 0;
}

class FrameScriptTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        s_answers.clear();
        s_sent.clear();
        FrameLayoutRun();  // the root
    }
    void TearDown() override {
        // Drops the hooks before the base cleans up, since they may refer to locals of the
        // finished test.
        s_answers.clear();
        FrameTest::TearDown();
    }

    // A parent of 0 stands for the root, and 0 comes back when no frame was created. The id is
    // known only on return, so messages sent during creation normally meet the default answers.
    static FrameId Make(FrameId parent, uint32_t styles = 0, int32_t code = 0, const char16_t* name = nullptr) {
        Frame* p = parent ? FrameFromId(parent) : FrameGetRoot();
        Frame* f = FrameObjectCreate(p, styles, code, ScriptProc, nullptr, name);
        return f ? FrameGetId(f) : 0;
    }
    // A frame anchored left and bottom at (x, y) in its parent.
    static FrameId MakeAt(FrameId parent, float x, float y, float w, float h, uint32_t styles = 0, int32_t code = 0) {
        FrameId id = Make(parent, styles, code);
        Coord2f p = {x, y}, s = {w, h};
        FrameSetPosition(id, &p, &s);
        return id;
    }
    // These return copies, so a rectangle can be kept and compared after the frame has moved or
    // gone. The id must still be valid at the call.
    static FrameRect Window(FrameId id) { return FrameFromId(id)->rect.m_window; }
    static FrameRect Client(FrameId id) { return FrameFromId(id)->rect.m_client; }
    static FrameRect Clip(FrameId id) { return FrameFromId(id)->rect.m_clip; }
    // The messages of a frame, in order, from the given ones.
    static std::vector<uint32_t> Sent(FrameId id, std::vector<uint32_t> which) {
        std::vector<uint32_t> out;
        for (const SentMsg& m : s_sent) {
            if (m.id == id && std::find(which.begin(), which.end(), m.msg) != which.end())
                out.push_back(m.msg);
        }
        return out;
    }
    // Searches backwards for the newest match and returns null if there is none. The pointer leads
    // into s_sent, so it is good only until the next message is logged.
    static const SentMsg* Last(FrameId id, uint32_t msg) {
        // The test decrements before the body runs: with two entries i is 1, then 0, and an empty
        // log skips the loop without wrapping the unsigned index.
        for (size_t i = s_sent.size(); i-- > 0;) {
            if (s_sent[i].id == id && s_sent[i].msg == msg)
                return &s_sent[i];
        }
        return nullptr;
    }
};

// Compares with the few-ulps tolerance of EXPECT_FLOAT_EQ, edge by edge, so one failure report
// names each edge that is off.
inline void ExpectRect(const FrameRect& expected, const FrameRect& actual, const std::string& what) {
    EXPECT_FLOAT_EQ(expected.x0, actual.x0) << what;
    EXPECT_FLOAT_EQ(expected.y0, actual.y0) << what;
    EXPECT_FLOAT_EQ(expected.x1, actual.x1) << what;
    EXPECT_FLOAT_EQ(expected.y1, actual.y1) << what;
}
