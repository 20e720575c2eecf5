/*
 * Checks a chain of numbered states by moving through it. Every state holds a next and a previous
 * link, -1 while unset, and one state at a time is current. The tests set links, move with GoNext,
 * GoBack, SetState or ReplaceState, and then compare the links of all states at once through
 * Links. The last test makes the moves the chain must refuse and matches the assertion that stops
 * each.
 */
#include "ui/uiinterfacestate.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/tests/uitestdeath.h"

namespace {

// The getters read only the current state's links, so this jumps to each state in turn and then
// back to where the chain stood. That leaves the links as they were, since SetState changes none.
// The chain must have a current state: jumping back to -1 would be fatal.
std::vector<CUiInterfaceState::Link> Links(const CUiInterfaceState& s, uint32_t count) {
    std::vector<CUiInterfaceState::Link> out;
    CUiInterfaceState& chain = const_cast<CUiInterfaceState&>(s);
    const int32_t at = chain.GetState();
    for (uint32_t i = 0; i < count; ++i) {
        chain.SetState((int32_t)i);
        out.push_back({chain.GetNextState(), chain.GetPrevState()});
    }
    chain.SetState(at);
    return out;
}

using L = std::vector<CUiInterfaceState::Link>;

TEST(UiInterfaceState, GoingNextRecordsThePathBackAlongIt) {
    CUiInterfaceState chain(5, 0);
    EXPECT_EQ(chain.GetState(), 0);
    EXPECT_EQ(Links(chain, 5), (L{{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}));
    // 0 -> 3 -> 1, back to 3 and forward along the same link.
    chain.SetNextState(3);
    EXPECT_EQ(chain.GoNext(), 3);
    chain.SetNextState(1);
    EXPECT_EQ(chain.GoNext(), 1);
    // GoNext wrote the back links: 3 got 0 and 1 got 3.
    EXPECT_EQ(Links(chain, 5), (L{{3, -1}, {-1, 3}, {-1, -1}, {1, 0}, {-1, -1}}));
    EXPECT_EQ(chain.GoBack(), 3);
    EXPECT_EQ(chain.GoBack(), 0);
    EXPECT_EQ(chain.GoNext(), 3);
    EXPECT_EQ(chain.GoNext(), 1);
    // Another way to 1 changes where back leads.
    chain.SetState(4);
    // State 1 was last entered from 3. Entering it from 4 overwrites that, as a state remembers
    // only its latest way in.
    chain.SetNextOf(4, 1);
    EXPECT_EQ(chain.GoNext(), 1);
    EXPECT_EQ(chain.GetPrevState(), 4);
    // A jump moves no link.
    const L before = Links(chain, 5);
    chain.SetState(2);
    EXPECT_EQ(chain.GetState(), 2);
    EXPECT_EQ(Links(chain, 5), before);
    // State 2 was reached by a jump, so it has no way back until one is set.
    chain.SetPrevOf(2, 0);
    EXPECT_EQ(chain.GoBack(), 0);
    EXPECT_TRUE(chain.ValidateState(4));
    EXPECT_FALSE(chain.ValidateState(5));
    EXPECT_FALSE(chain.ValidateState(-1));
}

TEST(UiInterfaceState, ReplacingAStateKeepsTheBackPathShort) {
    CUiInterfaceState chain(4, 0);
    chain.SetNextState(1);
    chain.GoNext();
    // The same state: nothing.
    EXPECT_FALSE(chain.ReplaceState(1));
    EXPECT_EQ(Links(chain, 4), (L{{1, -1}, {-1, 0}, {-1, -1}, {-1, -1}}));
    // 1 becomes the error page 3: 0 now leads to 3, 3 goes back to 0, 1's
    // own links stay.
    EXPECT_TRUE(chain.ReplaceState(3));
    EXPECT_EQ(chain.GetState(), 3);
    EXPECT_EQ(Links(chain, 4), (L{{3, -1}, {-1, 0}, {-1, -1}, {-1, 0}}));
    EXPECT_EQ(chain.GoBack(), 0);
    EXPECT_EQ(chain.GoNext(), 3);
    // On the first state (no previous) only the new state's link and the
    // current state change.
    CUiInterfaceState first(3, 0);
    EXPECT_TRUE(first.ReplaceState(2));
    EXPECT_EQ(first.GetState(), 2);
    EXPECT_EQ(Links(first, 3), (L{{-1, -1}, {-1, -1}, {-1, -1}}));
}

TEST(UiInterfaceStateDeathTest, BrokenPathsAreFatal) {
    UiFastDeathTests fast;
    EXPECT_DEATH(CUiInterfaceState(3, 3), "ValidateState\\(newState\\)");
    CUiInterfaceState chain(3, 0);
    // A death statement runs in a child process, so this chain still stands at 0 with no links for
    // each check up to SetNextState(1).
    EXPECT_DEATH(chain.GoNext(), "ValidateState\\(newState\\)") << "next never set";
    EXPECT_DEATH(chain.GoBack(), "ValidateState\\(newState\\)") << "the first state has no previous";
    EXPECT_DEATH(chain.SetNextState(0), "fromState != toState");
    EXPECT_DEATH(chain.SetPrevOf(3, 1), "ValidateState\\(fromState\\)");
    EXPECT_DEATH(chain.SetState(-1), "ValidateState\\(newState\\)");
    chain.SetNextState(1);
    chain.GoNext();
    EXPECT_EQ(chain.GoBack(), 0);
    EXPECT_DEATH(chain.GoBack(), "ValidateState\\(newState\\)");
    CUiInterfaceState empty;
    // With no current state, the check on the state being left fails, hence fromState in these
    // messages.
    empty.InitEmpty(4);
    EXPECT_EQ(empty.GetState(), -1);
    EXPECT_DEATH(empty.GetNextState(), "ValidateState\\(fromState\\)");
    EXPECT_DEATH(empty.GoBack(), "ValidateState\\(fromState\\)");
    EXPECT_DEATH(empty.SetNextState(2), "ValidateState\\(fromState\\)");
    EXPECT_DEATH(empty.ReplaceState(2), "ValidateState\\(fromState\\)");
}

}  // namespace
