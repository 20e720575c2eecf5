/*
 * Connects the character select to the account's characters, the saved preferences, the constant
 * tables and the card selector. UiPregameCharInstall fills one table of functions, registers it
 * with the select frame's code and gives the frame's procedure to the pregame. The card entries
 * turn plain calls into messages to the selector frame, with the answers written back through a
 * pointer to a local. Where indices or table rows are involved, the adapters check ranges and
 * translate the "nothing selected" value.
 */
#include "ui/pregame/default/uipregamechar.h"

#include <cstring>

#include "base/rtl/handle.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gctrans.h"
#include "pref/prapi.h"
#include "pref/prconst.h"
#include "ui/char/uichselect.h"
#include "ui/uicardselect.h"
#include "ui/uicharkind.h"
#include "ui/pregame/uipregameservices.h"

namespace {

// Kept static because its address is registered with the character select and must stay valid
// after the install returns.
UiCharSelectServices s_select;

// The selector's cards show the shared card art until their portraits are drawn.
constexpr uint32_t CARD_ART = 164398;
// The table passes this on by address, so it has to remain at namespace scope.
const UiCardSelectParams CARD_PARAMS = {0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};
// The whole picture, its first row at the card's top (the rectangle runs
// left, bottom, right, top): the shared art and the portraits stand upright.
constexpr float CARD_TEXRECT[4] = {0.0f, 1.0f, 1.0f, 0.0f};

// The index is ignored, since each card starts with the same shared art. The material handle made
// here is closed once the message has been sent, so a selector that keeps the material needs its
// own reference.
void CardsAdd(FrameId cards, uint32_t) {
    UiCardSelectAddMsg add = {1, UiCardMaterialCreate(CARD_ART, true), {}};
    // The byte count comes from the message's array, which therefore must not grow beyond the four
    // floats of CARD_TEXRECT.
    std::memcpy(add.texRect, CARD_TEXRECT, sizeof(add.texRect));
    FrameSendMsg(cards, CARDSELECT_MSG_ADD, (uintptr_t)&add, 0);
    HandleCloseSafe(add.material);
}

// Puts a card back to the shared art by replacing its material; the handle is created and closed
// around the message as in CardsAdd.
void CardsShowShared(FrameId cards, uint32_t index) {
    UiCardSelectMaterialMsg msg = {index, UiCardMaterialCreate(CARD_ART, true)};
    FrameSendMsg(cards, CARDSELECT_MSG_SET_MATERIAL, (uintptr_t)&msg, 0);
    HandleCloseSafe(msg.material);
}

}  // namespace

void UiPregameCharInstall(UiPregameServices* services) {
    s_select = UiCharSelectServices();
    s_select.summaryByIndex = GcGetCharacterSummaryByIndex;
    s_select.summary = GcGetCharacterSummary;
    s_select.accountFeature = GcGetAccountFeature;
    s_select.selectCharacter = GcSelectCharacter;
    s_select.deleteCharacter = GcDeleteCharacter;
    s_select.renameCharacter = GcRenameCharacter;
    // The preference is read on each call and nothing is cached here, so a mode stored through
    // setSortMode is what the next read asks for.
    s_select.sortMode = [] { return PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER); };
    s_select.setSortMode = [](int32_t mode) { PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, mode); };
    s_select.savedOrder = [] { return PrefGetString(PREF_STRING_SLOT_ORDER); };
    s_select.saveOrder = [](const char16_t* order) { PrefSetString(PREF_STRING_SLOT_ORDER, order); };
    s_select.professionText = [](uint32_t profession) {
        // The profession is used as a table index, so a value outside the range gives text id 0
        // and the table is not consulted.
        return profession < CHAR_PROFESSIONS ? ConstCharGetProfessionText(profession) : 0u;
    };
    s_select.chapterLabelText = ConstChapterGetLabelTextId;
    s_select.mapInfo = [](uint32_t map, uint32_t* nameText, uint32_t* region) {
        // Map ids must be below MISSIONS before the row is fetched. On false neither output is
        // written, so the caller has to check the result.
        if (map >= MISSIONS)
            return false;
        const uint32_t* row = ConstMissionGetClientData(map);
        *nameText = row[MISSION_WORD_NAME];
        *region = row[MISSION_WORD_REGION];
        return true;
    };
    s_select.cardsProc = UiCardSelectProc;
    s_select.cardsParam = &CARD_PARAMS;
    s_select.cardsAdd = CardsAdd;
    s_select.cardsShowShared = CardsShowShared;
    s_select.cardsSelect = [](FrameId cards, int32_t index) {
        // A negative index means no selection and is dropped, leaving the selector as it is. Cast
        // to uintptr_t, -1 would become a huge card index.
        if (index >= 0)
            FrameSendMsg(cards, CARDSELECT_MSG_SET_SELECTED, (uintptr_t)index, 0);
    };
    s_select.cardsSelected = [](FrameId cards) {
        // Preset to "none", so a frame that does not answer the message also reads as no
        // selection. The select screen expects -1 for that case, the same value cardsSelect
        // ignores.
        uint32_t index = CARDSELECT_NONE;
        FrameSendMsg(cards, CARDSELECT_MSG_GET_SELECTED, 0, (uintptr_t)&index);
        return index == CARDSELECT_NONE ? -1 : (int32_t)index;
    };
    s_select.cardsClear = [](FrameId cards) { FrameSendMsg(cards, CARDSELECT_MSG_CLEAR, 0, 0); };
    s_select.cardsNeedsPicture = [](FrameId cards, uint32_t index) {
        uint32_t on = 0;
        FrameSendMsg(cards, CARDSELECT_MSG_IS_ON_PATH, index, (uintptr_t)&on);
        return on != 0;
    };
    s_select.cardsSetMaterial = [](FrameId cards, uint32_t index, HGrMaterial material) {
        // The material belongs to the caller and is not closed here, unlike the one
        // CardsShowShared creates for itself.
        UiCardSelectMaterialMsg msg = {index, material};
        FrameSendMsg(cards, CARDSELECT_MSG_SET_MATERIAL, (uintptr_t)&msg, 0);
    };
    // The portraits set the model module's view as the stage does.
    s_select.modelViewSet = [](const Coord3f* eye, const Coord3f* direction) {
        // Looked up at the time of the call because the default install fills the stage's entries
        // after this function has run. Capturing the pointer during install would store an empty
        // one.
        if (auto set = UiPregameGetServices().modelViewSet)
            set(eye, direction);
    };
    // The login status carries the paid renames the account has used.
    s_select.paidRenamesUsed = GcGetRenameCount;
    s_select.paidRenameCharacter = GcPaidRenameCharacter;
    s_select.countPaidRename = GcAddRename;
    UiCharSelectSetServices(&s_select);
    services->selectProc = UiCharSelectProc;
}
