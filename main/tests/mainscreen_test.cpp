// The placeholders of the game frame's screens that have no window yet: each
// closes at its first frame time, telling the game frame what hands the
// player back, and one the player asked for has the game frame say on
// screen that it is not built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frint.h"
#include "engine/frame/frupdate.h"
#include "main/mainscreen.h"
#include "ui/game/uigameframe.h"

namespace {

std::vector<std::pair<int32_t, uint32_t>> s_heard;
std::vector<std::u16string> s_shown;

// The game frame's part: what its children tell it.
int32_t ParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        // The frame system's own (a child created, destroyed) aside.
        const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
        if (n->notifyId >= FRAME_NOTIFY_EX)
            s_heard.push_back({n->controlId, n->notifyId});
        return 0;
    }
    if (hdr->frameId && hdr->msgId == UI_MSG_SHOW_MESSAGE) {
        s_shown.push_back(first ? reinterpret_cast<const char16_t*>(first) : u"");
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

struct PlaceholderCase {
    int32_t code;
    uint32_t notification;  // 0: none
    const char16_t* says;   // null: nothing shown
};

TEST(MainScreen, PlaceholdersCloseAtTheirFirstFrameWithTheWayBack) {
    // The message's coded text is made in the interface's context.
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    // One root for the program: another test may have made it.
    static const FrameId root = FrameGetId(FrameRootOrNull() ? FrameRootOrNull() : FrameCreateRoot());
    const FrameId game = FrameCreate(root, 0, 2, ParentProc, nullptr, nullptr);
    ASSERT_TRUE(game);
    FrameRegisterMsg(game, UI_MSG_SHOW_MESSAGE);
    const PlaceholderCase cases[] = {
        {UI_GAME_CHILD_ACCOUNT_CREATE, 6, u"Creating an account is not built yet"},
        {UI_GAME_CHILD_ACCOUNT_EDIT, 6, u"Editing the account is not built yet"},
        {UI_GAME_CHILD_CHAR_CREATE, 7, u"Creating a character is not built yet"},
        {UI_GAME_CHILD_OFFER, 0, nullptr},
    };
    for (const PlaceholderCase& c : cases) {
        EXPECT_EQ(MainPlaceholderNotification(c.code), c.notification) << c.code;
        s_heard.clear();
        s_shown.clear();
        const FrameId screen = FrameCreate(game, 0, c.code, MainPlaceholderScreenProc, nullptr, nullptr);
        ASSERT_TRUE(screen);
        // Nothing while the game frame is still creating it.
        EXPECT_TRUE(s_heard.empty()) << c.code;
        FrameUpdateMsg update = {};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&update, 0);
        const FrameId left = FrameGetChild(game, c.code);
        EXPECT_TRUE(!left || FrameIsDestroying(left)) << c.code;
        if (c.notification)
            EXPECT_EQ(s_heard, (std::vector<std::pair<int32_t, uint32_t>>{{c.code, c.notification}})) << c.code;
        else
            EXPECT_TRUE(s_heard.empty()) << c.code;
        // The message names the screen in its literal text.
        if (c.says) {
            ASSERT_EQ(s_shown.size(), 1u) << c.code;
            EXPECT_NE(s_shown[0].find(c.says), std::u16string::npos) << c.code;
        } else {
            EXPECT_TRUE(s_shown.empty()) << c.code;
        }
        FrameFreeReleasedIds();
        // A later frame finds nothing more to do.
        s_heard.clear();
        s_shown.clear();
        FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&update, 0);
        EXPECT_TRUE(s_heard.empty()) << c.code;
        EXPECT_TRUE(s_shown.empty()) << c.code;
    }
    FrameDestroy(game);
    FrameFreeReleasedIds();
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

}  // namespace
