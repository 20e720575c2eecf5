// The frame API by id: the tree through ids, show and enable, the close
// query and its vetoes, state flags, the record of a control message, and
// the checks that every entry point makes.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/frame/frcontent.h"
#include "engine/frame/tests/frametest.h"

namespace {

// Shared log in call order: Proc appends and the tests compare the whole vector, so a test clears
// it just before the step it checks.
std::vector<std::string> s_heard;
std::map<FrameId, std::string> s_names;
// Per frame: what it answers to the close query and to a child's close
// request (a veto word set non-zero refuses).
std::map<FrameId, bool> s_vetoClose, s_vetoChildren;
// A shallow copy of the last message 80; its data and out still point into the sender's storage,
// so compare them while that lives.
FrameTextMsg s_textMsg;

int32_t Proc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Without this return, the lookup below would add an entry for id 0.
    if (!hdr->frameId)
        return 0;
    // Messages sent while FrameCreate still runs find no name yet, so operator[] inserts an empty
    // one. The reference stays good when the notify case looks up a second name, because std::map
    // does not move its entries.
    const std::string& name = s_names[hdr->frameId];
    switch (hdr->msgId) {
        case FRAME_MSG_CLOSE_QUERY:
            s_heard.push_back(name + ":close?");
            // Left untouched, the word means consent; a frame with no entry in the map reads as
            // false and so never refuses.
            if (s_vetoClose[hdr->frameId])
                *reinterpret_cast<uint32_t*>(second) = 1;
            break;
        case FRAME_MSG_NOTIFY_PARENT: {
            auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            s_heard.push_back(name + ":notify " + std::to_string(rec->notifyId) + " from " + s_names[rec->frameId]);
            // The param is used as the address of a veto word for the close request only. Other
            // notifications, such as the 3 sent on destruction, must not be written through. The
            // id in hdr is the parent's, the one in rec the child's.
            if (rec->notifyId == FRAME_NOTIFY_CLOSE && s_vetoChildren[hdr->frameId])
                *reinterpret_cast<uint32_t*>(rec->notifyParam) = 1;
            break;
        }
        case FRAME_MSG_SHOW:
        case FRAME_MSG_ENABLE:
            s_heard.push_back(name + ":" + std::to_string(hdr->msgId) + " " + std::to_string(first));
            break;
        case FRAME_MSG_DESTROY: s_heard.push_back(name + ":destroy"); break;
        case 80:
            s_textMsg = *reinterpret_cast<const FrameTextMsg*>(first);
            // Comes back as the result of FrameSendTextMsg, which shows that the handler's answer
            // reaches the sender.
            return 7;
        default: break;
    }
    return 0;
}

class FrameApiTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // Cleared because ids are reset for each test: a name or veto left under an old id would
        // apply to an unrelated new frame.
        s_heard.clear();
        s_names.clear();
        s_vetoClose.clear();
        s_vetoChildren.clear();
    }
    static FrameId Make(FrameId parent, const std::string& name, int32_t code = 0) {
        FrameId id = FrameCreate(parent, 0, code, Proc, nullptr, nullptr);
        s_names[id] = name;
        return id;
    }
};

TEST_F(FrameApiTest, TreeThroughIds) {
    FrameId a = Make(0, "A", 5);
    FrameId b = Make(a, "B", 7);
    FrameId c = Make(a, "C", 7);
    // Parent 0 in Make stands for the root, whose id is 1; the root's own parent reads as 0.
    EXPECT_EQ(FrameGetParent(a), 1u);
    EXPECT_EQ(FrameGetParent(FrameId{1}), 0u);
    EXPECT_EQ(FrameGetChild(0, 5), a);
    EXPECT_EQ(FrameGetChild(a, 7), b);  // the earliest of the code
    EXPECT_EQ(FrameGetCode(c), 7);
    EXPECT_EQ(FrameGetRelative(a, FRAME_RELATION_CHILD_LAST, 0), c);
    EXPECT_EQ(FrameGetRelative(a, FRAME_RELATION_CHILD_PREV, c), b);
    EXPECT_TRUE(FrameIsDescendant(a, c));
    // As the ancestor, 0 again means the root, and a frame counts as its own descendant; as the
    // descendant, 0 is under nothing.
    EXPECT_TRUE(FrameIsDescendant(0, c));
    EXPECT_TRUE(FrameIsDescendant(c, c));
    EXPECT_FALSE(FrameIsDescendant(b, c));
    EXPECT_FALSE(FrameIsDescendant(a, 0));
    FrameSetSiblingOrder(c, 0, 0);  // first
    EXPECT_EQ(FrameGetRelative(a, FRAME_RELATION_CHILD_FIRST, 0), c);
    FrameSetUserData(b, 0xBEEF);
    EXPECT_EQ(FrameGetUserData(b), 0xBEEFu);
    s_heard.clear();
    FrameDestroyChildren(a);
    // The last child first: b (c was moved in front).
    EXPECT_EQ(s_heard, (std::vector<std::string>{"A:notify 3 from B", "B:destroy", "A:notify 3 from C", "C:destroy"}));
    EXPECT_FALSE(FrameIsValid(b));
    // A stale id is refused quietly.
    EXPECT_EQ(FrameDestroy(b), 0);
    EXPECT_EQ(FrameDestroy(0), 0);
    EXPECT_EQ(FrameDestroy(a), 1);
    // The id is stale by now, and the call must still return quietly.
    FrameDestroyChildren(a);
}

TEST_F(FrameApiTest, ShowAndEnableSendOnChange) {
    FrameId f = Make(0, "F");
    // A new frame is already shown and enabled, so neither call changes anything and no message
    // goes out.
    FrameShow(f, 1);
    FrameEnable(f, 1);
    EXPECT_TRUE(s_heard.empty());
    FrameShow(f, 0);
    EXPECT_TRUE(FrameGetState(FrameFromId(f)) & FRAME_STATE_HIDDEN);
    EXPECT_FALSE(FrameIsShown(f));
    // A repeated hide is silent, which is why the log below has a single "F:50 0".
    FrameShow(f, 0);
    FrameShow(f, 5);  // any non-zero shows; the value is passed on
    FrameEnable(f, 0);
    EXPECT_FALSE(FrameIsEnabled(f));
    EXPECT_FALSE(FrameIsEffectivelyEnabled(f));
    FrameEnable(f, 1);
    EXPECT_EQ(s_heard, (std::vector<std::string>{"F:50 0", "F:50 5", "F:12 0", "F:12 1"}));
    FrameId child = Make(f, "c");
    FrameShow(f, 0);
    // FrameIsShown reads the child's own flag, while FrameIsVisible also takes account of the
    // hidden parent.
    EXPECT_TRUE(FrameIsShown(child));
    EXPECT_FALSE(FrameIsVisible(child));
}

// The close query: the frame's own veto keeps the parent from hearing of
// it; the parent's veto keeps the frame; with neither the frame goes.
TEST_F(FrameApiTest, CloseAndItsVetoes) {
    FrameId parent = Make(0, "P");
    FrameId f = Make(parent, "F");
    s_heard.clear();
    s_vetoClose[f] = true;
    EXPECT_EQ(FrameClose(f), 0);
    EXPECT_TRUE(FrameIsValid(f));
    EXPECT_EQ(s_heard, (std::vector<std::string>{"F:close?"}));
    s_heard.clear();
    s_vetoClose[f] = false;
    s_vetoChildren[parent] = true;
    EXPECT_EQ(FrameClose(f), 0);
    EXPECT_TRUE(FrameIsValid(f));
    EXPECT_EQ(s_heard, (std::vector<std::string>{"F:close?", "P:notify 1 from F"}));
    s_heard.clear();
    s_vetoChildren[parent] = false;
    EXPECT_EQ(FrameClose(f), 1);
    EXPECT_FALSE(FrameIsValid(f));
    // Once both consent, destruction follows within the same call: the parent hears notify 3
    // before the frame gets its own destroy message.
    EXPECT_EQ(s_heard, (std::vector<std::string>{"F:close?", "P:notify 1 from F", "P:notify 3 from F", "F:destroy"}));
}

TEST_F(FrameApiTest, StateFlagsAndMessages) {
    FrameId f = FrameCreate(0, FRAME_STYLE_CLIP_SELF | 0x10000, 0, Proc, nullptr, nullptr);
    // The result is the asked bits that the frame has: 0x40 for the clip style plus 0x10000,
    // without the popup bit.
    EXPECT_EQ(FrameTestStyles(f, 0x10040u | FRAME_STYLE_POPUP), 0x10040u);
    FrameSetCustomOpacity(f, 1);
    FrameEnableCustomRender(f, 0);
    FrameSetHideWithInterface(f, 0);
    // The mask 0x5400 covers the three flags. Switching custom render off sets a bit, while
    // switching hide-with-interface off clears one, so the second round leaves the interface bit
    // alone.
    EXPECT_EQ(FrameGetState(FrameFromId(f)) & 0x5400,
              FRAME_STATE_CUSTOM_OPACITY | FRAME_STATE_NO_CUSTOM_RENDER);
    FrameSetCustomOpacity(f, 0);
    FrameEnableCustomRender(f, 1);
    FrameSetHideWithInterface(f, 1);
    EXPECT_EQ(FrameGetState(FrameFromId(f)) & 0x5400, FRAME_STATE_INTERFACE);
    EXPECT_FALSE(FrameIsFocused(f));
    EXPECT_FALSE(FrameIsMouseOver(f));
    EXPECT_FALSE(FrameIsDestroying(f));
    FrameRect r = {1, 2, 3, 4};
    int out = 0;
    // The two sevens are unrelated: the result is Proc's answer, and the argument 7 arrives as
    // values[2]. The same r is passed as the rectangle, checked by content, and as data, checked
    // by address.
    EXPECT_EQ(FrameSendTextMsg(f, 80, u"hi", 2, &r, 5, 6, 7, &r, &out), 7);
    EXPECT_EQ(std::u16string(s_textMsg.text), u"hi");
    EXPECT_EQ(s_textMsg.length, 2u);
    EXPECT_EQ(s_textMsg.rect[3], 4);
    EXPECT_EQ(s_textMsg.values[2], 7u);
    EXPECT_EQ(s_textMsg.data, &r);
    EXPECT_EQ(s_textMsg.out, &out);
}

TEST_F(FrameApiTest, Checks) {
    FrameId f = Make(0, "F");
    FrameId stale = Make(0, "S");
    FrameDestroy(stale);
    FrameRect r = {};
    // Each death test runs its statement in a child process, so a failed check leaves f and stale
    // usable for the next line. The second argument is a regular expression, hence the escaped
    // parentheses.
    EXPECT_DEATH(FrameGetParent(FrameId{0}), "frameId");
    EXPECT_DEATH(FrameShow(0, 1), "frameId");
    EXPECT_DEATH(FrameShow(stale, 1), "Validate\\(id\\)");
    EXPECT_DEATH(FrameSetUserData(stale, 1), "Validate\\(id\\)");
    // 69 lies below the range open to text messages; 80, used elsewhere here, lies within it.
    EXPECT_DEATH(FrameSendTextMsg(f, 69, u"x", 1, &r, 0, 0, 0, nullptr, nullptr), "msgId >= FRAME_MSG_EX");
    EXPECT_DEATH(FrameSendTextMsg(f, 80, nullptr, 1, &r, 0, 0, 0, nullptr, nullptr), "text");
    EXPECT_DEATH(FrameSendMsgRect(f, 0, 0, nullptr, 0, nullptr), "rect");
    EXPECT_DEATH(FrameIsKeyToggled(6), "No valid case for switch variable 'key'");
    EXPECT_DEATH(FrameIsButtonDown(5), "button < BUTTONS");
    EXPECT_DEATH(FrameIsKeyDown(117), "key < KEYS");
    EXPECT_DEATH(FrameSetLayer(FrameId{0}, 1), "frameId");
    // Asking whether a stale id is valid is allowed and answers 0, unlike the calls above. Button
    // 4 is the last one accepted, as 5 already fails.
    EXPECT_EQ(FrameIsValid(stale), 0);
    EXPECT_EQ(FrameIsButtonDown(4), 0);
}

}  // namespace
