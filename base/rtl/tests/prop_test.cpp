/*
 * Checks property contexts, which are sets of numbered slots filled by registered creators and
 * emptied by registered destroyers. The callbacks log their slot number, negated on destruction,
 * and return fixed fake pointers, so both order and values can be compared. A thread picks its
 * context with PropContextSet; with none set, slot access goes to a default context.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "base/rtl/time.h"

namespace {

std::vector<int> g_order;
PropContext* g_seenCurrent;
void* CreateA() {
    g_order.push_back(7);
    // Creators run with the new context already current, which is what lets them reach its slots
    // through PropGet.
    g_seenCurrent = PropContextGet();
    return (void*)0x70;
}
void* CreateB() {
    g_order.push_back(20);
    // A creator sees the slots made before it.
    EXPECT_EQ(PropGet(7), (void*)0x70);
    return (void*)0x200;
}
void DestroyA(void* value) {
    EXPECT_EQ(value, (void*)0x70);
    g_order.push_back(-7);
}
void DestroyB(void* value) {
    EXPECT_EQ(value, (void*)0x200);
    EXPECT_EQ(PropGet(7), (void*)0x70);  // lower slots outlive higher ones
    g_order.push_back(-20);
}

TEST(PropContext, CreatorsRunUpwardsAndDestroyersDownwards) {
    PropRegister(7, CreateA);
    PropRegisterDestroy(7, DestroyA);
    PropRegister(20, CreateB);
    PropRegisterDestroy(20, DestroyB);
    PropContext* outer = (PropContext*)PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(nullptr);
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    EXPECT_EQ(g_seenCurrent, context);
    EXPECT_EQ(PropContextGet(), nullptr);  // the previous current context is back
    EXPECT_NE(context->slots[PROP_SLOT_RANDOM], nullptr);
    EXPECT_NE(context->slots[PROP_SLOT_TIME], nullptr);
    EXPECT_EQ(context->nonInteractive, 0u);
    PropContextSet(outer);
    PropContextDestroy(context);
    EXPECT_EQ(PropContextGet(), outer);
    // Both contexts ran the creators, hence 7, 20 twice, but only the inner one has been destroyed
    // so far.
    EXPECT_EQ(g_order, (std::vector<int>{7, 20, 7, 20, -20, -7}));
    PropContextSet(nullptr);
    PropContextDestroy(outer);
}

TEST(PropContext, FlagTwoSkipsTheCreators) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_NO_CREATORS);
    for (void* slot : context->slots)
        EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(context->nonInteractive, 1u);
    PropContextSet(context);
    EXPECT_FALSE(PropIsInteractive());
    EXPECT_FALSE(PropIsDefault());
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

TEST(PropContext, ThreadWithoutContextUsesTheDefault) {
    EXPECT_TRUE(PropIsDefault());
    EXPECT_TRUE(PropIsInteractive());
    PropSet(13, (void*)0x13);
    EXPECT_EQ(PropGet(13), (void*)0x13);
    EXPECT_EQ(GetContextSafe()->slots[13], (void*)0x13);
    // The default context outlives this test, so the slot is cleared for whatever uses it next.
    PropSet(13, nullptr);
}

TEST(PropContextDeathTest, RandomNeedsAContext) {
    EXPECT_DEATH(RandomGet(), "context");
    PropContext* empty = PropContextCreate(PROP_CONTEXT_NO_CREATORS);
    PropContextSet(empty);
    // A current context is not enough: without creators its random slot is null, and that stops
    // the call too.
    EXPECT_DEATH(RandomGet(), "context");
    PropContextSet(nullptr);
    PropContextDestroy(empty);
}

TEST(PropContext, DestroyingTheCurrentContextLeavesNone) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    // Destroying the current context must also clear the thread's pointer, or later slot access
    // would go through freed memory.
    PropContextDestroy(context);
    EXPECT_EQ(PropContextGet(), nullptr);
}

}  // namespace
