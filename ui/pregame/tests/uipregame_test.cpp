// The pregame frame: creation, states, child screens, character slots, the
// deferred equipment and the ambient sound, over recorded neighbours.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "ui/game/uigameframe.h"
#include "ui/pregame/tests/pregametest.h"

namespace {

using Lines = std::vector<std::string>;

size_t IndexOf(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

TEST_F(PregameTest, CreationInItsOrder) {
    fake->anchorPositions = {{10, 20, 5}};
    fake->anchorDirections = {{0, 3, 4}};
    Open(true);
    const Lines& c = fake->calls;
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c[0], "modelSetMaterialDetail 1");
    EXPECT_EQ(c[1], "sndStopAll 500");
    EXPECT_EQ(c[2], "modelViewSet (0, 0, 0) (0, 1, 0)");
    const uint32_t files[] = {301007, 301072, 300852, 300851, 229360, 164377, 301069, 301016, 301026};
    ASSERT_EQ(fake->stage.size(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(fake->stage[i].fileId, files[i]);
        EXPECT_EQ(fake->stage[i].flags, i == 6 ? 0xA2u : 0x22u);
    }
    // The set is posed before its attach points are read; the plate stands
    // on the anchor facing along the ground.
    const size_t posed = IndexOf(c, "modelAnimate 301007 0");
    const size_t read = IndexOf(c, "modelFindAttachPoints 301007 key 36543");
    EXPECT_LT(IndexOf(c, "postProcSetBase 0.5 1"), posed);
    EXPECT_LT(posed, read);
    EXPECT_LT(read, IndexOf(c, "modelSetPositionForward 164377 (10, 20, 5) (0, 1, 0)"));
    EXPECT_LT(read, IndexOf(c, "deviceSetHaze 0xFF111523 1190 13503"));
    EXPECT_LT(IndexOf(c, "deviceSetHaze 0xFF111523 1190 13503"), IndexOf(c, "deviceSetHazeHeight 4999 5000"));
    EXPECT_LT(IndexOf(c, "deviceSetHazeHeight 4999 5000"), IndexOf(c, "downloadQueueFiles 1 flags 17: 134812"));
    EXPECT_LT(IndexOf(c, "downloadQueueFiles 1 flags 17: 134812"), IndexOf(c, "sndPlay 96693 0x41"));
    EXPECT_LT(IndexOf(c, "sndPlay 96693 0x41"), c.size());
    // Lights: the main one, then the character zone with its two.
    EXPECT_EQ(fake->Calls("lightCreate"),
              (Lines{"lightCreate zone 0 type 0 (70, 73, 80) 0.8", "lightCreate zone 1 type 0 (87, 146, 183) 0.553554",
                     "lightCreate zone 1 type 0 (70, 73, 80) 0.618218"}));
    EXPECT_EQ(fake->Count("lightZoneCreate 1"), 1u);
    EXPECT_EQ(Scene()->anchorPos.x, 10.0f);
    EXPECT_FLOAT_EQ(Scene()->anchorDir.y, 1.0f);
    EXPECT_EQ(Scene()->anchorDir.z, 0.0f);
    EXPECT_EQ(State(), 1u);
    EXPECT_TRUE(Child(PREGAME_CHILD_LOGIN));
    EXPECT_TRUE(Child(PREGAME_CHILD_STATUS));
    EXPECT_EQ(FrameGetLayer(FrameFromId(Child(PREGAME_CHILD_STATUS))), 1);
    EXPECT_EQ(FrameGetMouseFlags(pregame) & 0x26u, 0x26u);
    // It draws its own scene (drawing turns, normalised mouse points).
    EXPECT_TRUE(FrameTestStyles(pregame, FRAME_STYLE_CLIP_SELF));
}

// The network status indicator is the program's own control, not a
// placeholder: the child 3 named "DnStat" runs the procedure the services
// hand over and sees its creation.
uint32_t s_statusCreates;
int32_t RecordStatus(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        ++s_statusCreates;
    return 0;
}

TEST_F(PregameTest, TheStatusIndicatorIsChildThreeWithTheServicesProcedure) {
    s_statusCreates = 0;
    fake->services.statusProc = RecordStatus;
    Open(false);
    const FrameId status = Child(PREGAME_CHILD_STATUS);
    ASSERT_TRUE(status);
    EXPECT_EQ(PREGAME_CHILD_STATUS, 3);
    EXPECT_TRUE(FrameHasClass(status, RecordStatus));
    EXPECT_EQ(FrameFindChildByName(FrameFromId(pregame), u"DnStat"), FrameFromId(status));
    EXPECT_EQ(FrameGetLayer(FrameFromId(status)), 1);
    EXPECT_EQ(s_statusCreates, 1u);
}

// Without attach points the anchor is the zero vector, direction too
// (normalising nothing gives nothing, not a NaN).
TEST_F(PregameTest, NoAnchorAttachPointLeavesZeros) {
    fake->anchorDirections = {{0, 0, 7}};  // straight down flattens to zero
    Open(false);
    const Coord3f& d = Scene()->anchorDir;
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_EQ(d.z, 0.0f);
    EXPECT_EQ(Scene()->anchorPos.x, 0.0f);
    // Without a login record the select screen comes at once.
    EXPECT_EQ(State(), 2u);
    EXPECT_EQ(Scene()->cameraMode, 3u);
}

TEST_F(PregameTest, TeardownReleasesStageAndSlots) {
    Open(false);
    AddCharacter(u"Alda");
    AddCharacter(u"Brin");
    fake->calls.clear();
    FrameDestroy(pregame);
    EXPECT_FALSE(UiPregameGetScene());
    EXPECT_EQ(fake->calls.front(), "modelSetMaterialDetail 0");
    EXPECT_EQ(fake->Count("modelRelease"), 9u);
    EXPECT_EQ(fake->Count("lightRelease"), 3u);
    EXPECT_EQ(fake->Count("lightZoneRelease"), 1u);
    EXPECT_EQ(fake->Count("charModelRelease"), 2u);
    EXPECT_EQ(std::count(fake->models.begin(), fake->models.end(), nullptr), 2);
}

// The ambient sound waits for its file, checking once a second.
TEST_F(PregameTest, AmbientSoundRetriesUntilTheFileArrives) {
    Open(true);
    FrameTimerAdvance(0.0f);
    EXPECT_EQ(fake->Count("sndPlay 134812"), 0u);
    EXPECT_EQ(FrameTimerCount(pregame), 1u);
    FrameTimerAdvance(0.9f);
    fake->archive.insert(134812);
    EXPECT_EQ(fake->Count("sndPlay 134812"), 0u);
    FrameTimerAdvance(0.2f);
    EXPECT_EQ(fake->Calls("sndPlay 134812"), Lines{"sndPlay 134812 0x43"});
    EXPECT_EQ(FrameTimerCount(pregame), 0u);
}

TEST_F(PregameTest, StatesFollowTheChildren) {
    Open(true);
    EXPECT_EQ(State(), 1u);
    FrameSendMsg(pregame, PREGAME_MSG_ENTER_CHAR_SELECT, 0, 0);
    EXPECT_EQ(State(), 2u);
    // The login screen fades out, disabled, while select takes over.
    EXPECT_FALSE(FrameIsEnabled(Child(PREGAME_CHILD_LOGIN)));
    AddCharacter(u"Alda");
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_CREATE, 0);
    EXPECT_EQ(State(), 3u);
    EXPECT_FALSE(FrameIsShown(Child(PREGAME_CHILD_SELECT)));
    Notify(PREGAME_CHILD_KIND, 6, 0);
    EXPECT_EQ(State(), 2u);
    EXPECT_FALSE(Child(PREGAME_CHILD_KIND));
    EXPECT_TRUE(FrameIsShown(Child(PREGAME_CHILD_SELECT)));
    uint32_t state = 0;
    UiPregameGetState(&state);
    EXPECT_EQ(state, 2u);
}

TEST_F(PregameTest, ChildNotificationsGoToTheParent) {
    Open(true);
    int value = 0;
    const uintptr_t v = (uintptr_t)&value;
    Notify(PREGAME_CHILD_LOGIN, 6, v);
    Notify(PREGAME_CHILD_LOGIN, 7, v);
    Notify(PREGAME_CHILD_LOGIN, 8, v);
    Notify(PREGAME_CHILD_LOGIN, 9, v);  // not one of login's
    FrameSendMsg(pregame, PREGAME_MSG_ENTER_CHAR_SELECT, 0, 0);
    for (uint32_t id : {6u, 12u, 14u, 16u})
        Notify(PREGAME_CHILD_SELECT, id, v);
    Notify(PREGAME_CHILD_SELECT, 8, 0);  // no slot 0 yet: refused
    AddCharacter(u"Alda");
    Notify(PREGAME_CHILD_SELECT, 8, 0);
    Notify(PREGAME_CHILD_KIND, 7, v);
    struct Want {
        uint32_t id;
        uintptr_t value;
    } want[] = {{11, v}, {6, v}, {9, 0}, {7, 0}, {10, v}, {12, v}, {13, v}, {14, v}};
    ASSERT_EQ(s_notices.size(), std::size(want));
    for (size_t i = 0; i < s_notices.size(); ++i) {
        EXPECT_EQ(s_notices[i].id, want[i].id) << i;
        EXPECT_EQ(s_notices[i].value, want[i].value) << i;
    }
}

TEST_F(PregameTest, SlotsFollowTheSelectScreen) {
    Open(false);
    AddCharacter(u"Alda");
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_ADD, 0);  // a null record keeps indices aligned
    CharModel* brin = AddCharacter(u"Brin");
    UiPregameScene* s = Scene();
    ASSERT_EQ(s->m_charSlots.Count(), 3u);
    EXPECT_FALSE(s->m_charSlots[1].model);
    EXPECT_EQ(std::u16string(s->m_charSlots[2].name), u"Brin");
    EXPECT_EQ(brin->refs, 1);
    EXPECT_EQ(fake->Count("charModelSetSequence #2 list 1 count 1 0x8985FC38"), 1u);

    // Picking by name selects without telling the select screen.
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_PICK, (uintptr_t)u"Brin");
    EXPECT_EQ(s->selected, 2u);
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_PICK, (uintptr_t)u"Bri");  // whole names only
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_PICK, 0);
    EXPECT_EQ(s->selected, 2u);

    // Renaming, then removing: the slot stays, empty.
    char16_t names[2 * PREGAME_NAME_CHARS] = u"Brin";
    std::u16string renamed = u"Brinwen";
    std::copy(renamed.begin(), renamed.end(), names + PREGAME_NAME_CHARS);
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_RENAME, (uintptr_t)names);
    EXPECT_EQ(std::u16string(s->m_charSlots[2].name), u"Brinwen");
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_REMOVE, (uintptr_t)u"Brinwen");
    EXPECT_EQ(s->selected, PREGAME_NONE);
    EXPECT_EQ(s->m_charSlots.Count(), 3u);
    EXPECT_FALSE(s->m_charSlots[2].model);
    EXPECT_EQ(s->m_charSlots[2].name[0], 0);
    EXPECT_FALSE(fake->models[1]);  // freed with its last reference

    // Clearing leaves no index naming a slot that is gone.
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_PICK, (uintptr_t)u"Alda");
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_CREATE, 0);
    FrameSendMsg(pregame, PREGAME_MSG_CREATE_MODEL, 0, 0);
    FrameSendMsg(pregame, PREGAME_MSG_FOCUS_MODEL, 1, 0);
    EXPECT_EQ(s->selected, 1u);
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_CLEAR, 0);
    EXPECT_EQ(s->m_charSlots.Count(), 0u);
    EXPECT_FALSE(fake->models[0]);
    EXPECT_EQ(s->selected, PREGAME_NONE);
    EXPECT_EQ(s->m_charCreation, PREGAME_NONE);
    EXPECT_EQ(s->m_createSlot, PREGAME_NONE);
    const uint32_t part[2] = {1, 2};
    FrameSendMsg(pregame, PREGAME_MSG_SET_MODEL_PART, (uintptr_t)part, 0);
    FrameSendMsg(pregame, PREGAME_MSG_CANCEL_CREATION, 0, 0);
    EXPECT_EQ(fake->Count("charModelSetAppearance"), 0u);
}

// A summary that does not parse only writes its line; the character still
// stands on the stage.
TEST_F(PregameTest, InvalidSummaryStillGetsASlot) {
    Open(false);
    fake->parseFails = true;
    fake->campaign = 3;
    AddCharacter(u"Alda");
    EXPECT_EQ(Scene()->m_charSlots.Count(), 1u);
    EXPECT_EQ(fake->Calls("charModelSetSummary"), Lines{"charModelSetSummary #1 none"});
    fake->parseFails = false;
    fake->campaign = 2;
    AddCharacter(u"Brin");
    EXPECT_EQ(fake->Calls("charModelSetSummary #2"), Lines{"charModelSetSummary #2 blob"});
}

TEST_F(PregameTest, EquipmentWaitsForItsFiles) {
    Open(false);
    fake->itemTypes = {{501, 3}, {502, 17}, {503, 5}};
    fake->itemFiles = {{501, {9001}}, {502, {9002}}, {503, {9003}}};
    fake->itemsWithModelFile = {600};
    fake->archive = {9001, 9002, 134812};
    FrameTimerAdvance(0.0f);  // the ambient sound starts
    fake->parsed.equipment.Add({501, 7, 1});
    fake->parsed.equipment.Add({502, 8, 2});
    fake->parsed.equipment.Add({503, 0, 0});
    fake->parsed.equipment.Add({600, 0, 0});
    fake->parsed.leading[3] = 4;
    fake->chapter = 2;
    AddCharacter(u"Alda");
    // Files missing: the default outfit of the profession's chapter, a timer.
    EXPECT_EQ(fake->Calls("downloadQueueFiles 3"), Lines{"downloadQueueFiles 3 flags 16: 9001 9002 9003"});
    EXPECT_EQ(fake->Calls("charModelDressDefault"), Lines{"charModelDressDefault #1 outfit 2 kind 14"});
    EXPECT_EQ(fake->Count("charModelSetItem"), 0u);
    EXPECT_EQ(FrameTimerCount(pregame), 1u);

    fake->calls.clear();
    FrameTimerAdvance(1.0f);
    EXPECT_EQ(fake->Count("charModelResetItems"), 0u);
    EXPECT_EQ(fake->Count("downloadQueueFiles"), 0u);  // not queued again
    fake->archive.insert(9003);
    FrameTimerAdvance(1.0f);
    // Every item composite goes on, hidden types too, after a reset.
    EXPECT_EQ(fake->Calls("charModel"),
              (Lines{"charModelResetItems #1", "charModelSetItem #1 item 501 dye 7 flags 1",
                     "charModelSetItem #1 item 502 dye 8 flags 2", "charModelSetItem #1 item 503 dye 0 flags 0"}));
    EXPECT_EQ(FrameTimerCount(pregame), 0u);

    // With every file there at once: worn at once, type 17 left out, the
    // model file linked.
    fake->calls.clear();
    AddCharacter(u"Brin");
    EXPECT_EQ(fake->Calls("charModelSetItem #2"),
              (Lines{"charModelSetItem #2 item 501 dye 7 flags 1", "charModelSetItem #2 item 503 dye 0 flags 0"}));
    EXPECT_EQ(fake->Calls("charModelLinkModelFile"), Lines{"charModelLinkModelFile #2 item 600"});
    EXPECT_EQ(fake->Count("charModelDressDefault"), 0u);
    // The flag word wears the hidden types too.
    fake->parsed.flags = 1;
    AddCharacter(u"Cai");
    EXPECT_EQ(fake->Count("charModelSetItem #3"), 3u);
}

// Deferred loads of a slot go with its character; the timer stops with the
// last of them.
TEST_F(PregameTest, DeferredLoadsGoWithTheirSlot) {
    Open(false);
    fake->archive = {134812};
    FrameTimerAdvance(0.0f);
    fake->itemTypes = {{501, 3}};
    fake->itemFiles = {{501, {9001}}};
    fake->parsed.equipment.Add({501, 0, 0});
    fake->parsed.leading[1] = 5;
    AddCharacter(u"Alda");
    AddCharacter(u"Brin");
    EXPECT_EQ(fake->Count("charModelDressDefault #1 outfit 5"), 1u);
    EXPECT_EQ(FrameTimerCount(pregame), 1u);
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_REMOVE, (uintptr_t)u"Alda");
    EXPECT_EQ(FrameTimerCount(pregame), 1u);
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_REMOVE, (uintptr_t)u"Brin");
    EXPECT_EQ(FrameTimerCount(pregame), 0u);
    fake->archive.insert(9001);
    FrameTimerAdvance(1.0f);
    EXPECT_EQ(fake->Count("charModelResetItems"), 0u);
}

TEST_F(PregameTest, CreationModelLifecycle) {
    Open(false);
    CharModel* alda = AddCharacter(u"Alda");
    AddCharacter(u"Brin");
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_REMOVE, (uintptr_t)u"Brin");
    UiPregameScene* s = Scene();
    // Slot 0 holds Alda: the creation takes the first empty slot instead.
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_CREATE, 0);
    EXPECT_EQ(s->m_createSlot, 0u);
    EXPECT_EQ(State(), 3u);
    EXPECT_EQ(Scene()->cameraMode, 0u);
    float height = -1;
    FrameSendMsg(pregame, PREGAME_MSG_GET_MODEL_HEIGHT, 0, (uintptr_t)&height);
    EXPECT_EQ(height, 0.0f);
    FrameSendMsg(pregame, PREGAME_MSG_CREATE_MODEL, 0, 0);
    EXPECT_FALSE(FrameIsShown(Child(PREGAME_CHILD_KIND)));
    uint32_t slot = 0;
    FrameSendMsg(pregame, PREGAME_MSG_GET_CREATION_SLOT, 0, (uintptr_t)&slot);
    EXPECT_EQ(slot, 1u);
    ASSERT_TRUE(s->m_charSlots[1].model);
    CharModel* made = s->m_charSlots[1].model;
    EXPECT_EQ(made->refs, 1);
    EXPECT_EQ(alda->refs, 1);
    EXPECT_EQ(fake->Count("charModelSetActive #3"), 1u);
    // Not built yet: no height.
    FrameSendMsg(pregame, PREGAME_MSG_GET_MODEL_HEIGHT, 0, (uintptr_t)&height);
    EXPECT_EQ(height, 0.0f);
    made->refHeights[0] = 50;
    made->refHeights[1] = 65;
    made->height = 64;
    FrameSendMsg(pregame, PREGAME_MSG_GET_MODEL_HEIGHT, 0, (uintptr_t)&height);
    EXPECT_EQ(height, 64.0f);
    // A second message 71 does nothing more.
    FrameSendMsg(pregame, PREGAME_MSG_CREATE_MODEL, 0, 0);
    EXPECT_EQ(fake->Count("charModelCreate"), 1u);

    const uint32_t part[2] = {12, 3};
    FrameSendMsg(pregame, PREGAME_MSG_SET_MODEL_PART, (uintptr_t)part, 0);
    EXPECT_EQ(fake->Count("charModelSetAppearance #3 12 3"), 1u);
    made->scale = 1.25f;
    UiPregameBlob blob = {nullptr, 0};
    fake->calls.clear();
    FrameSendMsg(pregame, PREGAME_MSG_SET_MODEL_SUMMARY, (uintptr_t)&blob, 0);
    EXPECT_EQ(fake->calls[0], "charModelSetSummary #3 blob");
    EXPECT_EQ(fake->calls[1], "compositeProcessPending 0");
    EXPECT_EQ(fake->calls[2], "charModelAnimate #3 0");
    EXPECT_EQ(fake->calls.back(), "modelSetScale 164377 1.25");
    EXPECT_EQ(s->renderList.Count(), 0u);

    FrameSendMsg(pregame, PREGAME_MSG_FOCUS_MODEL, 1, 0);
    EXPECT_EQ(s->selected, 1u);
    FrameSendMsg(pregame, PREGAME_MSG_FOCUS_MODEL, 0, 0);
    EXPECT_EQ(s->selected, PREGAME_NONE);

    // Cancelling shows the kind choice again and drops the creation model.
    FrameSendMsg(pregame, PREGAME_MSG_CANCEL_CREATION, 0, 0);
    EXPECT_TRUE(FrameIsShown(Child(PREGAME_CHILD_KIND)));
    EXPECT_EQ(s->m_charCreation, PREGAME_NONE);
    EXPECT_FALSE(s->m_charSlots[1].model);
    EXPECT_FALSE(fake->models[2]);
    // Without the kind choice it goes back to select.
    Notify(PREGAME_CHILD_KIND, 6, 0);
    FrameSendMsg(pregame, PREGAME_MSG_CANCEL_CREATION, 0, 0);
    EXPECT_EQ(State(), 2u);
}

// When every slot holds a character the chosen slot's character gives way
// to the new one (its reference is dropped, not lost).
TEST_F(PregameTest, CreationInAFullSlotReleasesItsCharacter) {
    Open(false);
    AddCharacter(u"Alda");
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_CREATE, 0);
    FrameSendMsg(pregame, PREGAME_MSG_CREATE_MODEL, 0, 0);
    EXPECT_FALSE(fake->models[0]);
    ASSERT_TRUE(Scene()->m_charSlots[0].model);
    EXPECT_EQ(Scene()->m_charSlots[0].model->refs, 1);
}

TEST_F(PregameTest, HidingSelectKeepsTheHighlight) {
    Open(false);
    AddCharacter(u"Alda");
    AddCharacter(u"Brin");
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_PICK, (uintptr_t)u"Brin");
    FrameSendMsg(pregame, PREGAME_MSG_SHOW_SCREEN, 0, 0);
    EXPECT_FALSE(FrameIsShown(Child(PREGAME_CHILD_SELECT)));
    EXPECT_EQ(Scene()->selected, PREGAME_NONE);
    FrameSendMsg(pregame, PREGAME_MSG_SHOW_SCREEN, 1, 0);
    EXPECT_TRUE(FrameIsShown(Child(PREGAME_CHILD_SELECT)));
    EXPECT_EQ(Scene()->selected, 1u);
    // A second hide (one screen over another) keeps the highlight saved; a
    // show of a shown screen keeps the one picked since.
    FrameSendMsg(pregame, PREGAME_MSG_SHOW_SCREEN, 0, 0);
    FrameSendMsg(pregame, PREGAME_MSG_SHOW_SCREEN, 0, 0);
    FrameSendMsg(pregame, PREGAME_MSG_SHOW_SCREEN, 1, 0);
    EXPECT_EQ(Scene()->selected, 1u);
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_PICK, (uintptr_t)u"Alda");
    FrameSendMsg(pregame, PREGAME_MSG_SHOW_SCREEN, 1, 0);
    EXPECT_EQ(Scene()->selected, 0u);
}

TEST_F(PregameTest, ReturnToLogin) {
    Open(false);
    AddCharacter(u"Alda");
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_PICK, (uintptr_t)u"Alda");
    fake->calls.clear();
    // The pregame's own re-broadcast of a logout carries toLogin 0.
    FrameSendMsg(pregame, PREGAME_MSG_LOGOUT, 0, 0);
    EXPECT_TRUE(fake->calls.empty());
    EXPECT_EQ(State(), 2u);
    FrameBroadcastMsg(PREGAME_MSG_RETURN_TO_LOGIN, 1, 1);
    EXPECT_EQ(State(), 1u);
    EXPECT_FALSE(Child(PREGAME_CHILD_SELECT));
    EXPECT_EQ(Scene()->selected, PREGAME_NONE);
    EXPECT_EQ(Scene()->m_charSlots.Count(), 0u);
    EXPECT_FALSE(fake->models[0]);
    EXPECT_LT(IndexOf(fake->calls, "chatLogClose"), IndexOf(fake->calls, "gcLogout"));
    EXPECT_EQ(Scene()->cameraMode, 0u);
    // From creation preparation the select screen goes first.
    FrameSendMsg(pregame, PREGAME_MSG_ENTER_CHAR_SELECT, 0, 0);
    AddCharacter(u"Brin");
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_CREATE, 0);
    FrameBroadcastMsg(PREGAME_MSG_RETURN_TO_LOGIN, 1, 0);
    EXPECT_EQ(State(), 1u);
    EXPECT_FALSE(Child(PREGAME_CHILD_KIND));
}

TEST_F(PregameTest, LoginInputOnlyOnTheLoginScreen) {
    Open(true);
    UiAutoLogin login = {u"a@b", u"pw", u"Alda"};
    FrameSendMsg(pregame, PREGAME_MSG_LOGIN_INPUT, (uintptr_t)&login, 0);
    ASSERT_EQ(fake->logins.size(), 1u);
    EXPECT_EQ(fake->logins[0], u"a@b");
    FrameSendMsg(pregame, PREGAME_MSG_ENTER_CHAR_SELECT, 0, 0);
    FrameSendMsg(pregame, PREGAME_MSG_LOGIN_INPUT, (uintptr_t)&login, 0);
    EXPECT_EQ(fake->logins.size(), 1u);
}

TEST_F(PregameTest, EnableReachesEveryChild) {
    Open(true);
    FrameEnable(pregame, 0);
    EXPECT_FALSE(FrameIsEnabled(Child(PREGAME_CHILD_LOGIN)));
    EXPECT_FALSE(FrameIsEnabled(Child(PREGAME_CHILD_STATUS)));
    FrameEnable(pregame, 1);
    EXPECT_TRUE(FrameIsEnabled(Child(PREGAME_CHILD_STATUS)));
}

TEST_F(PregameTest, RefreshAsksTheSelectScreen) {
    Open(false);
    std::vector<uint32_t> seen;
    static std::vector<uint32_t>* s_seen;
    s_seen = &seen;
    fake->services.selectProc = [](const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) -> int32_t {
        if (hdr->frameId && hdr->msgId >= 70)
            s_seen->push_back(hdr->msgId);
        if (hdr->msgId == 70 && second)
            *reinterpret_cast<uint32_t*>(second) = 0;
        return FrameDefProc(hdr, first, second);
    };
    FrameSendMsg(pregame, PREGAME_MSG_ENTER_CHAR_SELECT, 0, 0);
    AddCharacter(u"Alda");
    FrameSendMsg(pregame, PREGAME_MSG_REFRESH_SELECT, 0, 0);
    EXPECT_EQ(seen, std::vector<uint32_t>{73});
    // Back from creation preparation the select screen names the selection.
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_CREATE, 0);
    Notify(PREGAME_CHILD_KIND, 6, 0);
    EXPECT_EQ(seen, (std::vector<uint32_t>{73, 70}));
    EXPECT_EQ(Scene()->selected, 0u);
    EXPECT_EQ(fake->Count("charModelSetActive #1"), 1u);
}

using PregameDeathTest = PregameTest;

TEST_F(PregameDeathTest, ProgramErrorsStop) {
    // Forked without running the program again.
    GTEST_FLAG_SET(death_test_style, "fast");
    Open(false);
    EXPECT_DEATH(FrameCreate(parent, 0, 6, UiPregameProc, nullptr, nullptr), "!s_scene");
    EXPECT_DEATH(UiPregameGetState(nullptr), "state");
}

}  // namespace
