// A pregame frame under a parent that logs its notifications, on a fresh
// frame system, with the recording neighbours installed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/frcache.h"
#include "engine/frame/frlayout.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frametest.h"
#include "engine/gr/grtransform.h"
#include "ui/pregame/fake/uipregamefake.h"
#include "ui/pregame/uipregame.h"
#include "ui/pregame/uipregamescene.h"

struct PregameNotice {
    uint32_t id;
    uintptr_t value;
};
// A global, because the parent's procedure is a plain function without access to the fixture.
// SetUp clears it, so each test starts with none.
inline std::vector<PregameNotice> s_notices;

// Takes every parent notification that carries a record, but stores only ids from FRAME_NOTIFY_EX
// upward. Stored values are raw and may point at objects that are gone by the time a test compares
// them.
inline int32_t NoticeParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The frame system's own notifications (created, destroyed) aside.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && first) {
        auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
        if (n->notifyId >= FRAME_NOTIFY_EX)
            s_notices.push_back({n->notifyId, n->notifyParam});
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

// SetUp leaves the pregame closed, so a test can first set what creation reads, such as the anchor
// points, and then call Open.
class PregameTest : public FrameTest {
protected:
    UiPregameFake* fake = nullptr;
    FrameId parent = 0;
    FrameId pregame = 0;
    char16_t account[8] = u"tester";

    void SetUp() override {
        FrameTest::SetUp();
        GrTransformStacksInit();
        s_notices.clear();
        fake = &UiPregameFakeInstall();
        parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 2, NoticeParentProc, nullptr, nullptr);
    }
    void TearDown() override {
        // Destroying the parent also destroys the pregame, which releases its models through the
        // services; the fake has to outlive that.
        if (parent)
            FrameDestroy(parent);
        UiPregameFakeRemove();
        FrameTest::TearDown();
    }
    // With a create parameter the pregame opens on login.
    void Open(bool login) {
        pregame = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 5, UiPregameProc, login ? account : nullptr, nullptr);
        ASSERT_TRUE(pregame);
        FrameLayoutRun();
    }
    UiPregameScene* Scene() { return UiPregameGetScene(); }
    FrameId Child(int32_t code) { return FrameGetChild(pregame, code); }
    uint32_t State() {
        // Stays 0 if the message is not answered.
        uint32_t state = 0;
        FrameSendMsg(pregame, PREGAME_MSG_GET_STATE, 0, (uintptr_t)&state);
        return state;
    }
    void Notify(int32_t code, uint32_t id, uintptr_t value) {
        FrameId child = Child(code);
        // A failed assertion returns from this helper only; the test itself goes on.
        ASSERT_TRUE(child) << code;
        FrameNotify(child, id, 0, value);
    }
    // The frame system's own messages, as it sends them.
    int32_t Dispatch(uint32_t msg, uintptr_t first) { return FrameMsgDispatch(FrameFromId(pregame), msg, first, 0); }
    // Broadcast to the frames, while Draw addresses the pregame alone.
    void Tick(float seconds) { FrameMsgBroadcast(FRAME_MSG_RENDER, (uintptr_t)&seconds, 0); }
    void Draw(float seconds) {
        FrameCustomRenderMsg msg = {0, 0, 1, 1, seconds};
        Dispatch(FRAME_MSG_CUSTOM_RENDER, (uintptr_t)&msg);
    }
    // Adds a character of that name through the select screen.
    CharModel* AddCharacter(const char16_t* name, float height = 70, float ref1 = 60, float ref2 = 70) {
        // Starts with no reference; the slot takes the first one. The returned pointer dangles
        // once that slot drops the character.
        CharModel* model = fake->MakeModel(height, ref1, ref2);
        UiPregameCharRecord record = {};
        for (uint32_t i = 0; name[i] && i < PREGAME_NAME_CHARS; ++i)
            record.name[i] = name[i];
        UiPregameCharAdd add = {&record, model};
        Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_ADD, (uintptr_t)&add);
        return model;
    }
};
