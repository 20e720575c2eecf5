/*
 * Checks the program's service table for the skill capture, place and tome dialogs against the
 * client modules and constant tables it draws on. The first case reads the default table directly
 * and installs nothing. The second asks the same table its questions while no player data has
 * arrived, then installs it with the skill list and helper tables and opens all three dialogs
 * under one parent. The tables must be in place before a dialog is created, and the fixture clears
 * them again after each case.
 */
#include "ui/game/default/gmskdlgdefault.h"

#include <gtest/gtest.h>

#include <cstring>

#include "account/cli/acctcli.h"
#include "base/rtl/prop.h"
#include "char/charcmd.h"
#include "char/charcontext.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "mission/cli/mscliapi.h"
#include "ui/game/controls/gmctlskill.h"
#include "ui/game/controls/gmctlsklist.h"
#include "ui/game/default/gmctlskilldefault.h"
#include "ui/game/default/gmctlsklistdefault.h"
#include "ui/game/default/gmskilldefault.h"
#include "ui/game/default/gmviewdefault.h"
#include "ui/game/gmskill.h"

namespace gmskdlgdefault_test {
namespace {

// Registers the mission, character and account contexts before it creates the property context,
// then makes that context current for the case.
class SkDlgDefaultTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        MissionContextRegister();
        CharContextRegister();
        AcctContextRegister();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
    }
    // The base teardown runs first, while the service tables and the property context are still
    // set. The context is unset before it is destroyed, so the current one never dangles.
    void TearDown() override {
        FrameScriptTest::TearDown();
        GmSkDlgSetServices(nullptr);
        GmCtlSkListSetServices(nullptr);
        GmCtlSkillSetServices(nullptr);
        GmSkillSetServices(nullptr);
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
};

// Every question of the dialogs reaches a module of the program, and the
// game view opens the three dialogs with them.
TEST_F(SkDlgDefaultTest, TheDialogsStandOnTheProgramsClients) {
    const GmSkDlgServices& s = GmSkDlgServicesDefault();
    // Walks the table one pointer at a time, which works only while it holds nothing but
    // pointer-sized entries. With 8-byte pointers, a failure at byte 16 means the third entry.
    for (size_t at = 0; at < sizeof(s); at += sizeof(void*)) {
        uintptr_t word = 0;
        std::memcpy(&word, reinterpret_cast<const uint8_t*>(&s) + at, sizeof(word));
        EXPECT_TRUE(word) << "entry at byte " << at;
    }
    const GmViewServices& view = GmViewServicesDefault();
    ASSERT_TRUE(view.dialogProc);
    EXPECT_EQ(view.dialogProc(GM_DIALOG_SKILL_CAPTURE), GmSkillCaptureProc);
    EXPECT_EQ(view.dialogProc(GM_DIALOG_SKILL_PLACE), GmSkillPlaceProc);
    EXPECT_EQ(view.dialogProc(GM_DIALOG_SKILL_TOME), GmSkillTomeProc);
    // Compared by address: these entries must be the client functions themselves, not wrappers
    // round them.
    EXPECT_EQ(s.capture, &CharCliSkillCapture);
    EXPECT_EQ(s.captureCancel, &CharCliSkillCaptureCancel);
    EXPECT_EQ(s.useTome, &ItemCliUseTome);
    EXPECT_EQ(s.skillCount(), SKILLS);
    // The table's rows as the dialogs read them; ids past it are none.
    GmSkDlgSkillRow row = {};
    for (uint32_t skill : {1u, 7u, SKILLS - 1}) {
        SCOPED_TRACE(skill);
        ASSERT_TRUE(s.skillRow(skill, &row));
        const uint32_t* data = ConstSkillGetData(skill);
        EXPECT_EQ(row.chapter, data[SKILL_WORD_CAMPAIGN]);
        EXPECT_EQ(row.profession, ConstSkillGetProfession(data));
        EXPECT_EQ(row.elite, ConstSkillIsElite(data));
        EXPECT_EQ(row.nameText, data[SKILL_WORD_NAME]);
    }
    // Id 0 is refused too, so the rows run from 1 to SKILLS - 1.
    EXPECT_FALSE(s.skillRow(0, &row));
    EXPECT_FALSE(s.skillRow(SKILLS, &row));
    EXPECT_EQ(s.chapterName(CHAPTERS), 0u);
    EXPECT_EQ(s.professionName(CHAR_PROFESSIONS), 0u);
    EXPECT_EQ(s.professionName(3), ConstCharGetProfessionText(3));
}

// An offer may come before the server described the player: nothing the
// dialogs ask of the clients stops the program then.
TEST_F(SkDlgDefaultTest, TheDialogsOpenBeforeThePlayerIsKnown) {
    const GmSkDlgServices& s = GmSkDlgServicesDefault();
    EXPECT_EQ(s.controlledAgent(), 0u);
    for (uint32_t slot = 0; slot < GM_SKDLG_BAR_SLOTS; ++slot)
        EXPECT_EQ(s.barSkill(0, slot), 0u);
    EXPECT_EQ(s.barSkill(300, 0), 0u);
    // Both start at 7, so reading 0 afterwards proves that the call wrote them.
    uint32_t primary = 7, secondary = 7;
    s.professions(300, &primary, &secondary);
    EXPECT_EQ(primary, 0u);
    EXPECT_EQ(secondary, 0u);
    EXPECT_FALSE(s.skillUnlocked(7));
    EXPECT_FALSE(s.skillUnlocked(SKILLS));
    EXPECT_EQ(s.skillCopies(7), 0u);
    EXPECT_EQ(s.skillCopies(SKILLS), 0u);
    // Called only to show that it returns; its value is not checked.
    EXPECT_EQ(s.agentName(12345), nullptr);
    (void)s.unlockedChapters();

    GmSkDlgServicesInstallDefault();
    // The preferences' store is not up in this test: the rest is the
    // program's.
    static GmCtlSkListServices list;
    // A changed copy leaves the default table as it is, and static storage keeps the address valid
    // until TearDown passes null.
    list = GmCtlSkListServicesDefault();
    list.prefValue = nullptr;
    list.setPrefValue = nullptr;
    list.prefFlag = nullptr;
    GmCtlSkListSetServices(&list);
    static GmSkillServices helpers;
    helpers = GmSkillServicesDefault();
    helpers.prefFlag = nullptr;
    helpers.prefValue = nullptr;
    GmSkillSetServices(&helpers);
    GmCtlSkillServicesInstallDefault();
    const FrameId parent = FrameCreate(0, 0, 1, ScriptProc, nullptr, nullptr);
    // One boss without a known name, and two skills: 7 has a row, SKILLS is one past the table.
    const uint32_t bosses[] = {12345}, skills[] = {7, SKILLS};
    GmSkillCaptureParam capture = {1, bosses, 2, skills};
    EXPECT_NE(FrameCreate(parent, 0, 61, GmSkillCaptureProc, &capture, nullptr), 0);
    GmSkillPlaceParam place = {7, 0, 1};
    EXPECT_NE(FrameCreate(parent, 0, 62, GmSkillPlaceProc, &place, nullptr), 0);
    GmSkillTomeParam tome = {500, 1, 0};
    const FrameId tomeDlg = FrameCreate(parent, 0, 63, GmSkillTomeProc, &tome, nullptr);
    ASSERT_NE(tomeDlg, 0);
    uint32_t empty = 0;
    // The list answers through the second parameter; empty starts at 0, so a true value must come
    // from the list.
    FrameSendMsg(FrameGetChild(tomeDlg, GM_SKILL_TOME_LIST), GM_CTL_SKILL_LIST_MSG_IS_EMPTY, 0, (uintptr_t)&empty);
    EXPECT_TRUE(empty) << "no unlocks arrived yet";
    // Sent while there are still no unlocks: the open dialogs must get through the notice without
    // stopping the program.
    FrameBroadcastMsg(GM_SKDLG_UI_UNLOCKS_SET, 0, 0);
    FrameDestroy(parent);
}

}  // namespace
}  // namespace gmskdlgdefault_test
