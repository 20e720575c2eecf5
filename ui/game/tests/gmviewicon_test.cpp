// The game view drops an item's cached icon when the item client reports
// the item changed or gone.
#include <gtest/gtest.h>

#include <vector>

#include "ui/game/gmview.h"
#include "ui/game/tests/gmviewfixture.h"

namespace gmviewicon_test {
namespace {

std::vector<uint32_t> s_freed;

const GmViewServices SERVICES = [] {
    GmViewServices s = {};
    s.iconsFreeItem = [](uint32_t item) { s_freed.push_back(item); };
    return s;
}();

class GmViewIconTest : public GmViewFixture {
protected:
    void SetUp() override {
        s_freed.clear();
        SetUpView(&SERVICES);
    }
};

TEST_F(GmViewIconTest, ItemChangesDropTheItemsIcon) {
    struct Case {
        uint32_t msg;
        std::vector<uint32_t> words;
        uint32_t item;
    } cases[] = {
        {GM_MSG_ITEM_ICON_REMOVED, {40, 700, 1, 2}, 700},
        {GM_MSG_ITEM_ICON_DELETED, {701}, 701},
        {GM_MSG_ITEM_ICON_CHANGED, {702}, 702},
        {GM_MSG_ITEM_ICON_FILES, {703}, 703},
    };
    // Before the view exists nobody listens.
    FrameBroadcastMsg(GM_MSG_ITEM_ICON_CHANGED, (uintptr_t)cases[2].words.data(), 0);
    EXPECT_TRUE(s_freed.empty());
    ASSERT_NE(Create(), 0);
    for (const Case& c : cases) {
        s_freed.clear();
        FrameBroadcastMsg(c.msg, (uintptr_t)c.words.data(), 0);
        EXPECT_EQ(s_freed, std::vector<uint32_t>{c.item}) << std::hex << c.msg;
    }
}

}  // namespace
}  // namespace gmviewicon_test
