/*
 * Checks the adapter that turns frame messages into virtual calls on a C++ object held by a frame
 * class. The fixture pushes the adapter over a scripted frame; an instance type logs a number for
 * each slot called, while the scripted class beneath logs the messages that still reach it.
 * Comparing the two logs shows which slot a message runs and that the message then goes on down. A
 * live count, raised and lowered by the instances' constructors and destructors, shows when the
 * adapter frees them. All the logs are file-level and must be cleared before a frame is made,
 * because pushing the class already calls a slot.
 */
#include "ui/controls/uictlinstance.h"

#include <vector>

#include "engine/frame/frcontent.h"
#include "engine/frame/tests/frscript.h"

namespace {

// Slot numbers in call order; a test clears it just before the step it measures.
std::vector<int> s_slots;
int s_live = 0;
// The frame's id if it was still valid inside the destroy slot, otherwise 0.
FrameId s_childSeenOnDestroy = 0;

// Overrides no slot, so the base class's own defaults are what runs.
class EmptyInstance : public UiControlInstance {
public:
    EmptyInstance() { ++s_live; }
    ~EmptyInstance() override { --s_live; }
};

// Logs the slot of every call, then lets the lower classes see it.
class SlotLog : public UiControlInstance {
public:
    SlotLog() { ++s_live; }
    ~SlotLog() override { --s_live; }
    void OnRenderBegin(uintptr_t) override { s_slots.push_back(0); }
    void OnUpdate(uintptr_t) override { s_slots.push_back(1); }
    void OnPart(uintptr_t) override { s_slots.push_back(2); }
    void OnChar(uintptr_t) override { s_slots.push_back(3); }
    void OnCloseQuery(uintptr_t) override { s_slots.push_back(4); }
    void OnPaint(uintptr_t) override { s_slots.push_back(5); }
    void OnCreate(uintptr_t) override { s_slots.push_back(6); }
    void OnUnused7() override { s_slots.push_back(7); }
    void OnDestroy() override {
        s_slots.push_back(8);
        // Asked inside the slot because afterwards the frame is gone and the answer would be lost.
        s_childSeenOnDestroy = FrameIsValid(m_frameId) ? m_frameId : 0;
    }
    void OnEnable(uintptr_t) override { s_slots.push_back(9); }
    void OnClientBorder(uintptr_t) override { s_slots.push_back(10); }
    void OnUnused11(uintptr_t) override { s_slots.push_back(11); }
    void OnUnused12(uintptr_t) override { s_slots.push_back(12); }
    void OnKey(uintptr_t) override { s_slots.push_back(13); }
    void OnKeyRemap() override { s_slots.push_back(14); }
    void OnTextScale(uintptr_t) override { s_slots.push_back(15); }
    void OnMouseButton(uintptr_t) override { s_slots.push_back(16); }
    void OnHover(uintptr_t) override { s_slots.push_back(17); }
    void OnMouseMove(uintptr_t) override { s_slots.push_back(18); }
    void OnClick(uintptr_t) override { s_slots.push_back(19); }
    void OnPosted(uintptr_t) override { s_slots.push_back(20); }
    void OnChildNotify(uintptr_t) override { s_slots.push_back(21); }
    void OnSelfNotify(uintptr_t, uintptr_t) override { s_slots.push_back(22); }
    void OnSized(uintptr_t) override { s_slots.push_back(23); }
    void OnRender(uintptr_t) override { s_slots.push_back(24); }
    void OnCustomRender(uintptr_t) override { s_slots.push_back(25); }
    void OnShow(uintptr_t) override { s_slots.push_back(26); }
    void OnLayout(uintptr_t) override { s_slots.push_back(27); }
    void OnMeasure(uintptr_t) override { s_slots.push_back(28); }
    void OnText(uintptr_t) override { s_slots.push_back(29); }
    void OnTimer(uintptr_t) override { s_slots.push_back(30); }
};

int32_t FromHdrProc(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    UiCtlInstanceFromHdr(hdr);
    return 0;
}

class UiCtlInstanceTest : public FrameScriptTest {
protected:
    void SetUp() override {
        FrameScriptTest::SetUp();
        s_slots.clear();
        s_live = 0;
        s_childSeenOnDestroy = 0;
    }
    // A scripted frame with the class pushed on top.
    template <class T>
    FrameId Frame() {
        // Only the message log is cleared below. The slot log keeps the entry made by pushing the
        // class, which the create test reads.
        FrameId id = FrameCreate(0, 0, 7, ScriptProc, nullptr, nullptr);
        FramePushClass(id, UiCtlInstanceProc<T>, 0);
        s_sent.clear();
        return id;
    }
    // The messages the scripted lower class saw.
    static std::vector<uint32_t> Seen(FrameId id) {
        std::vector<uint32_t> out;
        for (const SentMsg& m : s_sent)
            if (m.id == id)
                out.push_back(m.msg);
        return out;
    }
};

// Each message id, the slot it calls (-1 none), with plain records: the
// lower class sees every one after the slot ran.
TEST_F(UiCtlInstanceTest, MessagesCallTheirSlotsInTableOrderThenGoOn) {
    FrameId id = Frame<SlotLog>();
    EXPECT_EQ(s_live, 1);
    FrameInsets insets = {};
    // The measure, layout, border and hit-test messages get properly typed records, with real
    // targets where they carry an output pointer. Other messages that need a record share the
    // zeroed words below.
    FrameMeasureMsg measure = {0, 0, nullptr};
    Coord2f size;
    measure.size = &size;
    FrameLayoutMsg layout = {10, 10, 0, 0, 10, 10};
    FrameHitTestMsg hit = {0, 0, 0, 0, nullptr};
    int32_t result = 0;
    hit.result = &result;
    uint32_t words[8] = {};
    struct Case {
        uint32_t msg;
        int slot;
        uintptr_t first, second;
    } cases[] = {
        {60, 0, (uintptr_t)words, 0},  {61, 1, (uintptr_t)words, 0},  {3, 3, (uintptr_t)words, 0},
        {7, 4, 0, (uintptr_t)words},   {12, 9, 1, 0},                 {19, 10, 0, (uintptr_t)&insets},
        {30, 13, (uintptr_t)words, 0}, {63, 14, 0, 0},                {64, 15, (uintptr_t)words, 0},
        {34, 16, (uintptr_t)words, 0}, {35, 17, 1, 0},                {42, 18, (uintptr_t)words, 0},
        {44, 19, (uintptr_t)words, 0}, {66, 20, (uintptr_t)words, 0}, {48, 23, (uintptr_t)words, 0},
        {67, 24, (uintptr_t)words, 0}, {49, 25, (uintptr_t)words, 0}, {50, 26, 1, 0},
        {51, 27, (uintptr_t)&layout, 0}, {52, 28, (uintptr_t)&measure, 0}, {55, 30, (uintptr_t)words, 0},
        {21, -1, (uintptr_t)&hit, 0},  {65, -1, 0, 0},                {70, -1, 0, 0},
    };
    for (const Case& c : cases) {
        s_slots.clear();
        s_sent.clear();
        FrameMsgDispatch(FrameFromId(id), c.msg, c.first, c.second);
        // A slot of -1 expects an empty log: the message calls nothing, yet must still reach the
        // lower class below.
        EXPECT_EQ(s_slots, c.slot < 0 ? std::vector<int>{} : std::vector<int>{c.slot}) << c.msg;
        EXPECT_EQ(Seen(id), std::vector<uint32_t>{c.msg}) << c.msg << " reaches the lower class";
    }
    // Notifications: from a child (21) and to the frame itself (22).
    FrameId child = FrameCreate(id, 0, 1, ScriptProc, nullptr, nullptr);
    s_slots.clear();
    // The child is a plain scripted frame, so the logged slot belongs to its parent's instance.
    FrameNotify(child, 6, 0, 0);
    EXPECT_EQ(s_slots, (std::vector<int>{21}));
    s_slots.clear();
    FrameNotify(id, 6, 0, 0);
    EXPECT_EQ(s_slots, (std::vector<int>{22}));
    // Destroy runs its slot last, while the frame still answers.
    s_slots.clear();
    // Other slots may run while the frame comes down, so only the last entry is compared. The log
    // is checked for being non-empty first, as the last element of an empty vector must not be
    // read.
    FrameDestroy(id);
    ASSERT_FALSE(s_slots.empty());
    EXPECT_EQ(s_slots.back(), 8);
    // Equal ids mean the instance still knew its frame and the frame was still valid during the
    // slot.
    EXPECT_EQ(s_childSeenOnDestroy, id);
    EXPECT_EQ(s_live, 0) << "freed with the frame";
}

TEST_F(UiCtlInstanceTest, AClassWithoutOverridesActsLikeItsLowerClasses) {
    FrameId id = Frame<EmptyInstance>();
    FrameInsets insets = {};
    FrameMsgDispatch(FrameFromId(id), 19, 0, (uintptr_t)&insets);
    // Message 90 has no slot in the table above and still has to pass through in order.
    FrameSendMsg(id, 90, 1, 2);
    FrameMsgDispatch(FrameFromId(id), 50, 0, 0);
    EXPECT_EQ(Seen(id), (std::vector<uint32_t>{19, 90, 50}));
    // Popping the class frees its instance.
    FramePopClass(id, 1);
    // The frame itself still exists here, so it is the pop that frees the instance and not the
    // frame's destruction.
    EXPECT_EQ(s_live, 0);
}

TEST_F(UiCtlInstanceTest, TheCreateSlotRunsWhenTheClassIsPushed) {
    Frame<SlotLog>();
    // FramePushClass sends create with the lower classes already there.
    EXPECT_EQ(s_slots, (std::vector<int>{6}));
    // One instance for one push; the create message does not make a second.
    EXPECT_EQ(s_live, 1);
}

using UiCtlInstanceDeathTest = UiCtlInstanceTest;

TEST_F(UiCtlInstanceDeathTest, AMissingInstanceAsserts) {
    // The header's parameter is a pointer to the place that holds the instance pointer, so there
    // are two levels to be missing. Here the outer one is null; below, the place exists but holds
    // null.
    FrameMsgHdr hdr = {1, 70, nullptr, 0, 0, 0};
    EXPECT_DEATH(UiCtlInstanceFromHdr(&hdr), "hdr.param");
    void* none = nullptr;
    hdr.param = &none;
    EXPECT_DEATH(UiCtlInstanceFromHdr(&hdr), "ptr");
    // A second create for a class that holds an instance.
    FrameId id = Frame<EmptyInstance>();
    (void)FromHdrProc;
    FrameMsgHdr again = {id, FRAME_MSG_CREATE, nullptr, 0, 0, 0};
    // Any non-null value will do as the held instance: the assertion fires before the pointer is
    // used.
    void* held = reinterpret_cast<void*>(1);
    again.param = &held;
    // The pattern is a regular expression, so the star is escaped to match the literal one in the
    // assertion's text.
    EXPECT_DEATH(UiCtlInstanceProc<EmptyInstance>(&again, 0, 0), "!\\*hdr.param");
}

}  // namespace
