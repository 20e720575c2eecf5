// The game modules' property slots: every context gets its own state of
// every module, and destroying one leaves the others' alone.
#include <gtest/gtest.h>

#include "base/rtl/prop.h"
#include "cinematic/cinecli.h"
#include "gadget/gadgetcli.h"
#include "main/startup/stint.h"
#include "mission/cli/msclidisplay.h"

namespace {

constexpr unsigned MODULE_SLOTS[] = {PROP_SLOT_ACCOUNT, PROP_SLOT_CHAR,    PROP_SLOT_CINEMATIC, PROP_SLOT_GADGET,
                                     PROP_SLOT_GUILD,   PROP_SLOT_ITEM,    PROP_SLOT_MISSION,   PROP_SLOT_PARTY,
                                     PROP_SLOT_TRADE};

TEST(StartupContexts, EveryPropertyContextHoldsItsOwnModuleStates) {
    StartupRegisterContexts();
    PropContext* first = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContext* second = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    for (unsigned slot : MODULE_SLOTS) {
        EXPECT_TRUE(first->slots[slot]) << slot;
        EXPECT_TRUE(second->slots[slot]) << slot;
        EXPECT_NE(first->slots[slot], second->slots[slot]) << slot;
    }

    // State written in one context is not seen in the other.
    PropContextSet(first);
    GadgetDefSet(40, 1, 0, 0, u"Door");
    const char16_t* subs[1] = {u"sub"};
    MissionCliFeatAdd(1, 0, 2, 0, 5, u"Feat", 1, subs);
    const uint8_t block[3] = {1, 2, 3};
    CineCliOnScriptData(sizeof(block), block);
    PropContextSet(second);
    EXPECT_EQ(GadgetCliGetDefCount(), 0u);
    EXPECT_TRUE(CineCliGetContext()->received.empty());
    EXPECT_EQ(MissionCliGetFeat(1, 2, 0), nullptr);
    GadgetDefSet(3, 1, 0, 0, u"Chest");

    // Destroying one leaves the other's intact.
    PropContextSet(nullptr);
    PropContextDestroy(second);
    PropContextSet(first);
    EXPECT_EQ(GadgetCliGetDefCount(), 48u);
    EXPECT_EQ(GadgetCliGetDef(3)->name, nullptr);
    ASSERT_TRUE(MissionCliGetFeat(1, 2, 0));
    EXPECT_EQ(std::u16string(MissionCliGetFeat(1, 2, 0)->subTexts[0]), u"sub");
    EXPECT_EQ(CineCliGetContext()->received.size(), sizeof(block));
    PropContextSet(nullptr);
    PropContextDestroy(first);
}

}  // namespace
