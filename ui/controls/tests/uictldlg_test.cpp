/*
 * Drives the game's dialog class through the frame system and checks its client insets, hit tests,
 * art layers, close key and move notices. Each test builds dialogs with the fixture's helper,
 * which pushes the class over a scripted frame and runs layout and painting, then sends messages
 * or keys and reads back the answers or the fake graphics models. The fake preference and the list
 * of announced moves are file-level state, because plain callback functions use them, and are
 * reset before each test. The property context, flag source and art sizes have to be in place
 * before the first dialog is made.
 */
#include "ui/controls/uictldlg.h"

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/tests/frscript.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "pref/prapi.h"

namespace {

// Changing this value alone does not reach dialogs that are already open; they also need the
// broadcast notice.
uint32_t s_noEscapePref = 0;
uint32_t FakeFlag(uint32_t pref) {
    return pref == UI_PREF_FLAG_NO_ESCAPE_CLOSE ? s_noEscapePref : 0;
}

// Frames named by the move notices, in order of arrival and with repeats kept.
std::vector<FrameId> s_moved;
int32_t MoveListenerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The record is read only for this message, since the first parameter means something else in
    // others.
    if (hdr->frameId && hdr->msgId == UI_MSG_DLG_MOVED)
        s_moved.push_back(reinterpret_cast<const UiDlgMoved*>(first)->frameId);
    return FrameDefProc(hdr, first, second);
}

std::u16string ArtName(uint32_t fileId) {
    // Room for two characters and the terminator that the conversion to a string stops at.
    char16_t name[3];
    FileIdToName(fileId, name);
    return name;
}

class UiCtlDlgTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_noEscapePref = 0;
        s_moved.clear();
        // Installed before any dialog exists, because a dialog made while the preference is on has
        // to find it.
        UiCtlDlgSetFlagSource(FakeFlag);
        for (uint32_t art : {UI_ART_DLG_FRAME, UI_ART_DLG_BODY, UI_ART_DLG_BODY_SIZE, UI_ART_DLG_BODY_SIZE_X,
                             UI_ART_DLG_BODY_SIZE_Y, UI_ART_DLG_BODY_TINTED, UI_ART_DLG_TITLE})
            GrFakeSetFileDims(ArtName(art).c_str(), {128, 128});
        GrFakeSetFileDims(ArtName(UI_ART_DLG_CLOSE).c_str(), {64, 16});
    }
    void TearDown() override {
        FrameScriptTest::TearDown();
        UiCtlDlgSetFlagSource(nullptr);
        // The context is detached before it is destroyed, so the current context never points at a
        // dead one. The base class has torn down by then.
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // Makes a 300 x 200 dialog that is laid out and painted on return, so its content layers can
    // be read at once. The scripted class lies beneath the dialog class.
    static FrameId Dialog(uint32_t flags) {
        FrameId id = FrameCreate(0, 0, 3, ScriptProc, nullptr, nullptr);
        FramePushClass(id, UiCtlDlgProc, flags);
        Coord2f at = {100, 100}, size = {300, 200};
        FrameSetPosition(id, &at, &size);
        FrameLayoutRun();
        FrameContentUpdate(0);
        return id;
    }
    // The art files of a content layer's models, in order.
    static std::vector<std::u16string> Art(FrameId id, uint32_t layer) {
        std::vector<std::u16string> out;
        const TArray<HGrModel>* models = FrameContentLayer(id, layer);
        // A layer may have no model list at all; that reads as an empty result.
        for (uint32_t i = 0; models && i < models->Count(); ++i) {
            GrFakeModel* m = GrFakeModelOf((*models)[i]);
            if (m->material && !m->material->layers.empty() && m->material->layers[0])
                out.push_back(m->material->layers[0]->file);
            else
                out.push_back(u"-");
        }
        return out;
    }
    static int32_t Hit(FrameId id, float x, float y) {
        // Stays -1 when the dialog does not claim the point. Coordinates are relative to the
        // window with y growing upwards, and the size sent matches the one the helper sets.
        int32_t result = -1;
        FrameHitTestMsg m = {x, y, 300, 200, &result};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_HIT_TEST_WINDOW, (uintptr_t)&m, 0);
        return result;
    }
    // Sends the release too, so that the next press is a fresh one.
    static void Key(uint32_t key) {
        FrameKeyDown(key, 0, 0);
        FrameKeyUp(key, 0, 0);
    }
};

// The expected values follow from a few steps: a caption adds 20 to the top, and a close box
// without one raises the top to at least 16. So thin with close goes from 3 to 16, while thin with
// both has 3 + 20 = 23 and stays there.
TEST_F(UiCtlDlgTest, ClientBordersFollowTheFlags) {
    struct Case {
        uint32_t flags;
        FrameInsets insets;
    } cases[] = {
        {0, {14, 16, 14, 10}},
        {UI_DLG_FLAG_THIN, {9, 10, 9, 3}},
        {UI_DLG_FLAG_CAPTION, {14, 16, 14, 30}},
        {UI_DLG_FLAG_SIZE_X, {14, 16, 14, 30}},  // a grip brings the caption
        {UI_DLG_FLAG_CLOSE, {14, 16, 14, 16}},
        {UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_THIN, {9, 10, 9, 16}},
        {UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_CAPTION | UI_DLG_FLAG_THIN, {9, 10, 9, 23}},
    };
    for (const Case& c : cases) {
        FrameId id = Dialog(c.flags);
        // Starts from values no case expects, so an unanswered query fails.
        FrameInsets b = {-1, -1, -1, -1};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_CLIENT_INSETS, 0, (uintptr_t)&b);
        EXPECT_EQ((std::vector<float>{b.left, b.bottom, b.right, b.top}),
                  (std::vector<float>{c.insets.left, c.insets.bottom, c.insets.right, c.insets.top}))
            << std::hex << c.flags;
        FrameDestroy(id);
    }
}

// The points sit on both sides of each edge. With a caption the 16-unit close box spans x 276 to
// 292 and y 182 to 198, its right and top edges excluded: 291.9 hits it, 292 is caption. Without
// one it spans 274 to 290 and 186 to 202, reaching above the window's top at 200.
TEST_F(UiCtlDlgTest, HitTestsFindGripCloseBoxAndCaption) {
    struct Case {
        uint32_t flags;
        float x, y;
        int32_t result;
    } cases[] = {
        {UI_DLG_FLAG_SIZE_X, 290, 5, UI_DLG_HIT_GRIP_X},
        {UI_DLG_FLAG_SIZE_Y, 272, 23, UI_DLG_HIT_GRIP_Y},
        {UI_DLG_FLAG_SIZE_X | UI_DLG_FLAG_SIZE_Y, 299, 0, UI_DLG_HIT_GRIP},
        {UI_DLG_FLAG_SIZE_X, 271, 5, -1},   // left of the grip square
        {UI_DLG_FLAG_SIZE_X, 290, 24, -1},  // above it
        {0, 290, 5, -1},
        // Caption: the box ends 8 in from the right, 2 below the top.
        {UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_CAPTION, 276, 182, UI_DLG_HIT_CLOSE},
        {UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_CAPTION, 291.9f, 197.9f, UI_DLG_HIT_CLOSE},
        {UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_CAPTION, 292, 190, UI_DLG_HIT_CAPTION},
        {UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_CAPTION, 100, 180, UI_DLG_HIT_CAPTION},
        {UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_CAPTION, 100, 179, -1},
        // No caption: 10 in from the right, 2 above the top.
        {UI_DLG_FLAG_CLOSE, 274, 186, UI_DLG_HIT_CLOSE},
        {UI_DLG_FLAG_CLOSE, 289.9f, 201.9f, UI_DLG_HIT_CLOSE},
        {UI_DLG_FLAG_CLOSE, 290, 190, -1},
        {UI_DLG_FLAG_CLOSE, 100, 190, -1},
        {0, 280, 190, -1},
    };
    for (const Case& c : cases) {
        FrameId id = Dialog(c.flags);
        EXPECT_EQ(Hit(id, c.x, c.y), c.result) << std::hex << c.flags << std::dec << " at " << c.x << "," << c.y;
        FrameDestroy(id);
    }
}

// With a caption, layer 1 holds the title and then the body, whose art depends on the grips. A
// visible tint adds one solid quad in layer 0 and, with both grips, swaps the body for the tinted
// art.
TEST_F(UiCtlDlgTest, TheArtFollowsCaptionGripsAndTint) {
    const std::u16string title = ArtName(UI_ART_DLG_TITLE);
    struct Case {
        uint32_t flags, tint;
        std::vector<std::u16string> layer1;
        size_t solidQuads;
    } cases[] = {
        {0, 0, {ArtName(UI_ART_DLG_FRAME)}, 0},
        {UI_DLG_FLAG_CAPTION, 0, {title, ArtName(UI_ART_DLG_BODY)}, 0},
        {UI_DLG_FLAG_SIZE_X, 0, {title, ArtName(UI_ART_DLG_BODY_SIZE_X)}, 0},
        {UI_DLG_FLAG_SIZE_Y, 0, {title, ArtName(UI_ART_DLG_BODY_SIZE_Y)}, 0},
        {UI_DLG_FLAG_SIZE_X | UI_DLG_FLAG_SIZE_Y, 0, {title, ArtName(UI_ART_DLG_BODY_SIZE)}, 0},
        {UI_DLG_FLAG_SIZE_X | UI_DLG_FLAG_SIZE_Y, 0x80102030, {title, ArtName(UI_ART_DLG_BODY_TINTED)}, 1},
        {UI_DLG_FLAG_CAPTION, 0x80102030, {title, ArtName(UI_ART_DLG_BODY)}, 1},
        {UI_DLG_FLAG_CAPTION, 0x00102030, {title, ArtName(UI_ART_DLG_BODY)}, 0},  // alpha 0: no tint
    };
    for (const Case& c : cases) {
        FrameId id = Dialog(c.flags);
        if (c.tint)
            UiCtlDlgSetTint(id, c.tint);
        // The helper has already painted once; this second pass rebuilds the layers that setting
        // the tint made invalid.
        FrameContentUpdate(0);
        EXPECT_EQ(Art(id, 1), c.layer1) << std::hex << c.flags;
        const TArray<HGrModel>* layer0 = FrameContentLayer(id, 0);
        EXPECT_EQ(layer0 ? layer0->Count() : 0u, c.solidQuads) << std::hex << c.flags;
        FrameDestroy(id);
    }
    // Translucent without caption: the frame art is tinted.
    FrameId id = Dialog(UI_DLG_FLAG_TRANSLUCENT);
    // Stops the test here if the layer is empty, since the next line reads its first model.
    ASSERT_EQ(Art(id, 1).size(), 1u);
    // White with alpha 0x50: the art's colours stay and only its opacity drops.
    EXPECT_EQ(GrFakeModelOf((*FrameContentLayer(id, 1))[0])->modelColor, 0x50FFFFFFu);
}

TEST_F(UiCtlDlgTest, TheCloseBoxDrawsItsImageAndTheSameTintTwiceInvalidatesNothing) {
    FrameId id = Dialog(UI_DLG_FLAG_CLOSE);
    const TArray<HGrModel>* layer2 = FrameContentLayer(id, 2);
    EXPECT_EQ(layer2 ? layer2->Count() : 0u, 1u);
    FrameId plain = Dialog(0);
    layer2 = FrameContentLayer(plain, 2);
    EXPECT_EQ(layer2 ? layer2->Count() : 0u, 0u);

    UiCtlDlgSetTint(id, 0x80FF0000);
    EXPECT_NE(FrameContentInvalidLayers(id), 0u);
    // Painting clears the invalid layers, so anything found after the second call could only come
    // from that call.
    FrameContentUpdate(0);
    UiCtlDlgSetTint(id, 0x80FF0000);
    EXPECT_EQ(FrameContentInvalidLayers(id), 0u);
}

TEST_F(UiCtlDlgTest, KeyNineClosesByCloseBoxFlagsAndPreference) {
    struct Case {
        uint32_t flags;
        bool closes;
    } cases[] = {{UI_DLG_FLAG_CLOSE, true}, {UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_NO_ESCAPE, false}, {0, false}};
    for (const Case& c : cases) {
        FrameId id = Dialog(c.flags);
        Key(UI_DLG_KEY_CLOSE);
        EXPECT_EQ(!FrameIsValid(id), c.closes) << std::hex << c.flags;
        FrameDestroy(id);
    }
    // The preference on: open dialogs drop the key; off again: they take it.
    FrameId id = Dialog(UI_DLG_FLAG_CLOSE);
    s_noEscapePref = 1;
    PrefNotice on = {UI_PREF_FLAG_NO_ESCAPE_CLOSE, 1};
    // The dialog already open learns of the change from this notice.
    FrameBroadcastMsg(PREF_MSG_FLAG_CHANGED, (uintptr_t)&on, 0);
    Key(UI_DLG_KEY_CLOSE);
    EXPECT_TRUE(FrameIsValid(id));
    // Made after the broadcast, so it can know the preference only by asking the flag source
    // itself.
    FrameId later = Dialog(UI_DLG_FLAG_CLOSE);
    Key(UI_DLG_KEY_CLOSE);
    EXPECT_TRUE(FrameIsValid(later)) << "made while the preference is on";
    s_noEscapePref = 0;
    // The source already says 0 here, yet the dialogs must go on dropping the key: the notice
    // names a different flag, so they may not take it as their own.
    PrefNotice other = {UI_PREF_FLAG_NO_ESCAPE_CLOSE + 1, 0};
    FrameBroadcastMsg(PREF_MSG_FLAG_CHANGED, (uintptr_t)&other, 0);
    Key(UI_DLG_KEY_CLOSE);
    EXPECT_TRUE(FrameIsValid(id)) << "another flag changes nothing";
    PrefNotice off = {UI_PREF_FLAG_NO_ESCAPE_CLOSE, 0};
    FrameBroadcastMsg(PREF_MSG_FLAG_CHANGED, (uintptr_t)&off, 0);
    // Two dialogs are open, hence two presses before both are expected to be gone.
    Key(UI_DLG_KEY_CLOSE);
    Key(UI_DLG_KEY_CLOSE);
    EXPECT_FALSE(FrameIsValid(id));
    EXPECT_FALSE(FrameIsValid(later));
}

TEST_F(UiCtlDlgTest, MovesAndResizesAreAnnouncedUnlessTheFlagSaysNo) {
    FrameId listener = FrameCreate(0, 0, 9, MoveListenerProc, nullptr, nullptr);
    // The listener has to register for the broadcast before the dialogs are moved.
    FrameRegisterMsg(listener, UI_MSG_DLG_MOVED);
    FrameId loud = Dialog(0);
    FrameId quiet = Dialog(UI_DLG_FLAG_NO_MOVE_NOTIFY);
    for (FrameId id : {loud, quiet})
        for (uint32_t msg : {FRAME_MSG_MOVE_END, FRAME_MSG_RESIZE_END, FRAME_MSG_MOVE_START})
            FrameMsgDispatch(FrameFromId(id), msg, 0, 0);
    // Of the three messages only the two end messages are announced, so the first dialog appears
    // twice. The start message adds nothing, and the quiet dialog is absent.
    EXPECT_EQ(s_moved, (std::vector<FrameId>{loud, loud}));
}

TEST_F(UiCtlDlgTest, GameDialogsAreKnownByTheirClass) {
    FrameId id = Dialog(0);
    EXPECT_TRUE(FrameHasClass(id, UiCtlDlgProc));
    // Shares the scripted lower class with the dialog, so only the pushed class can tell them
    // apart.
    FrameId other = FrameCreate(0, 0, 4, ScriptProc, nullptr, nullptr);
    EXPECT_FALSE(FrameHasClass(other, UiCtlDlgProc));
}

}  // namespace
