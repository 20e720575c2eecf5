/*
 * Opens, closes, toggles, reopens and titles the floating dialogs of a view, with the differences
 * between them held in the rows of s_floatingDialogs. No list of open dialogs is kept: a dialog
 * counts as open when the view has a living child frame with its code. GmViewShowDialog creates
 * dialogs and closes single ones, and toggling and reopening end there. Saved visibility and
 * placement are keyed by the row's windowPref.
 */
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "const/constkey.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frnonclient.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/gmview.h"

namespace {

// N, H, M and P mark a row's title, hotkey, menu item or preference as absent, while R is a flag
// bit in the flags column.
constexpr uint32_t N = GM_DIALOG_NO_TITLE;
constexpr uint32_t H = GM_DIALOG_NO_HOTKEY;
constexpr uint32_t M = GM_DIALOG_NO_MENU;
constexpr uint32_t P = GM_DIALOG_NO_PREF;
constexpr uint32_t R = GM_DIALOG_REMEMBER;
// The empty text.
constexpr uint32_t TEXT_ID_EMPTY = 1;

// One row per floating dialog; dialog d is the view's child d + 18.
const GmFloatingDialogInfo s_floatingDialogs[GM_DIALOGS] = {
    {u"AgentCommander0", 0x63, 0x20, R, N, 220, M, 51},
    {u"AgentCommander1", 0x63, 0x20, R, N, 221, M, 52},
    {u"AgentCommander2", 0x63, 0x20, R, N, 222, M, 53},
    {u"AgentCommander3", 0x63, 0x20, R, N, 294, M, 94},
    {u"AgentCommander4", 0x63, 0x20, R, N, 295, M, 95},
    {u"AgentCommander5", 0x63, 0x20, R, N, 296, M, 96},
    {u"AgentCommander6", 0x63, 0x20, R, N, 297, M, 97},
    {u"Announcement", 0x59, 0x20, 0, 823, H, M, P},
    {u"Attributes", 0x59, 0x20, R, 706, 138, 1, 54},
    {u"AutoTourn", 0x59, 0x20, 0, N, H, M, 55},
    {u"DeckBuilder", 0x59, 0x20, R, N, 143, 2, 56},
    {u"Dye", 0x59, 0x20, 0, 56399, H, M, 57},
    {u"FeatBoard", 0x59, 0x20, 0, N, H, M, P},
    {u"Friends", 0x59, 0x20, R, 1343, 185, 4, 58},
    {u"Guild", 0x59, 0x20, R, 1344, 186, 5, 59},
    {u"HairStyle", 0x41, 0x20, 0, 84433, H, M, 60},
    {u"HelpGuide", 0x59, 0x20, R, 69097, 228, 6, 61},
    {u"Inventory", 0x41, 0x20, R, N, 139, 7, 62},
    {u"InvAccount", 0x41, 0x20, 0, 795, H, M, 63},
    {u"InvAggregate", 0x59, 0x20, R, 843, 184, 0, 64},
    {u"InvAuxiliary", 0x41, 0, 0, 802, H, M, 65},
    {u"InvEquipSet", 0x41, 0x20, 0, 1161, H, M, P},
    {u"InvUpgrade", 0x41, 0x30, 0, 39909, H, M, 91},
    {u"MapWindow", 0x59, 0x20, R, N, 182, 9, 66},
    {u"MercenaryRoster", 0x41, 0x20, 0, 93655, H, M, P},
    {u"NPCInteract", 0x1, 0x20, 0, N, H, M, P},
    {u"ObserveSelect", 0x59, 0x20, R, 827, 194, 10, 68},
    {u"PartyBattle", 0x59, 0x20, 0, N, H, M, 71},
    {u"PartyMinions", 0x59, 0x20, R | GM_DIALOG_REOPEN, 88052, 253, M, 93},
    {u"PartySearch", 0x59, 0x20, R, 52266, 191, 14, 73},
    {u"PetCommanderPlayer", 0x63, 0x20, 0, N, 223, M, 74},
    {u"PetCommanderHero0", 0x63, 0x20, 0, N, 224, M, 75},
    {u"PetCommanderHero1", 0x63, 0x20, 0, N, 225, M, 76},
    {u"PetCommanderHero2", 0x63, 0x20, 0, N, 226, M, 77},
    {u"PetCommanderHero3", 0x63, 0x20, 0, N, 254, M, 98},
    {u"PetCommanderHero4", 0x63, 0x20, 0, N, 255, M, 99},
    {u"PetCommanderHero5", 0x63, 0x20, 0, N, 256, M, 100},
    {u"PetCommanderHero6", 0x63, 0x20, 0, N, 257, M, 101},
    {u"PvpItemCreate", 0x59, 0x20, 0, 50515, 218, M, 78},
    {u"Quest", 0x59, 0x20, R, 1116, 142, 15, 79},
    {u"Salvage", 0x41, 0x30, 0, 38526, H, M, 80},
    {u"ScoreChart", 0x59, 0x20, R, 1151, 189, 16, 81},
    {u"SelectMission", 0x59, 0x20, 0, 836, H, M, 83},
    {u"DlgSkillCapture", 0x59, 0x20, 0, 860, H, M, P},
    {u"DlgSkillPlace", 0x1, 0x20, 0, N, H, M, P},
    {u"SkillTome", 0x59, 0x20, 0, N, H, M, 84},
    {u"TempltCodeEquip", 0x41, 0x20, 0, 50525, 209, M, P},
    {u"TempltCodeSkill", 0x41, 0x20, 0, 50526, 210, M, P},
    {u"TempltLoadEquip", 0x59, 0x20, 0, 50525, 209, M, 85},
    {u"TempltLoadSkill", 0x59, 0x20, 0, 50526, 210, M, 85},
    {u"TempltManage", 0x59, 0x20, 0, 54203, 211, M, 87},
    {u"TempltSaveEquip", 0x59, 0x20, 0, 50530, 212, M, 88},
    {u"TempltSaveSkill", 0x59, 0x20, 0, 50531, 213, M, 89},
    {u"DlgTrade", 0x41, 0x20, 0, N, H, M, 90},
    {u"Vendor", 0x59, 0x20, 0, N, H, M, P},
    {u"NPCInteract", 0x41, 0x20, 0, N, H, M, P},
    {u"Vote", 0, 0x30, 0, N, H, M, P},
};

// Row numbers in s_floatingDialogs, from 46 (TempltCodeEquip) to 52 (TempltSaveSkill); inserting a
// row above them means renumbering here.
const uint32_t templateToDialogMap[] = {46, 47, 48, 49, 50, 51, 52};
// The two rows that use the NPCInteract form, also held as plain row numbers.
constexpr uint32_t NPC_DIALOGS[] = {25, 55};

// A child that is being destroyed counts as absent, so a replacement can be created under the same
// code while the old one goes away.
FrameId Existing(FrameId frame, int32_t code) {
    FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

// A row without a title or hotkey leaves that part of the dialog as it is, so a title set
// elsewhere survives a refresh.
void SetTitle(FrameId dialog, const GmFloatingDialogInfo& row) {
    if (row.title != GM_DIALOG_NO_TITLE)
        FrameSetTitle(dialog, TextMakeCoded(row.title));
    if (row.hotkey == GM_DIALOG_NO_HOTKEY)
        return;
    // A key unbound by a remap leaves no stale name on the title bar.
    const char16_t* key = GmViewHotkeyText(row.hotkey);
    FrameSetHotkey(dialog, key ? key : TextMakeCoded(TEXT_ID_EMPTY));
}

}  // namespace

// The reference points into the static table and stays valid; dialog must be below GM_DIALOGS.
const GmFloatingDialogInfo& GmViewDialogInfo(uint32_t dialog) {
    ASSERTMSG(dialog < GM_DIALOGS, "dialog < arrsize(s_floatingDialogs)");
    return s_floatingDialogs[dialog];
}

// Makes one enumeration call starting from index 0, so an action with several keys yields one
// name; null means no key was found.
const char16_t* GmViewHotkeyText(uint32_t keyAction) {
    uint32_t index = 0, osKey = 0;
    if (!FrameEnumKeyMap(keyAction, &index, &osKey))
        return nullptr;
    return ConstKeyGetText(osKey);
}

// The child code is the row number plus the offset, so dialog 17 (Inventory) is child 35.
FrameId DialogGetFrame(FrameId frame, uint32_t dialog) {
    return Existing(frame, (int32_t)dialog + CONTROL_DIALOG_FIRST);
}

// Kind 0 gives dialog 46 and kind 6 gives 52; a larger kind breaks the precondition.
uint32_t GmViewTemplateDialog(uint32_t kind) {
    ASSERTMSG(kind < sizeof(templateToDialogMap) / sizeof(templateToDialogMap[0]),
              "templatesDialog < arrsize(templateToDialogMap)");
    return templateToDialogMap[kind];
}

// Returns the dialog's frame, or 0 after hiding it or when creation fails.
FrameId GmViewShowDialog(FrameId frame, uint32_t dialog, bool show, const void* param) {
    const GmFloatingDialogInfo& row = GmViewDialogInfo(dialog);
    const GmViewServices& s = GmViewGetServices();
    // The wish is recorded before the frame is looked up, so it is stored even if the dialog is
    // already in that state.
    if ((row.flags & GM_DIALOG_REMEMBER) && s.setWindowVisible)
        s.setWindowVisible(row.windowPref, show);
    FrameId existing = DialogGetFrame(frame, dialog);
    if (!show) {
        if (existing)
            FrameDestroy(existing);
        return 0;
    }
    if (existing) {
        // A param reaches a dialog through FrameCreate, so an open dialog is kept and activated
        // without one, but destroyed and built anew with one.
        if (!param) {
            FrameActivate(existing);
            return existing;
        }
        FrameDestroy(existing);
    }
    int32_t code = (int32_t)dialog + CONTROL_DIALOG_FIRST;
    FrameProc proc = s.dialogProc ? s.dialogProc(dialog) : nullptr;
    FrameId created = FrameCreate(frame, row.styles, code, proc ? proc : GmPlaceholderProc,
                                  const_cast<void*>(param), row.formKey);
    if (!created)
        return 0;
    // A nonzero mask hides the new frame but setup goes on; the dialog exists from then on, so a
    // toggle would close it.
    if (GmViewGetShowMask(code))
        FrameShow(created, 0);
    FramePushClass(created, UiCtlDlgProc, row.classFlags);
    SetTitle(created, row);
    FrameApplyForm(frame, u"GmView-Dialog");
    // The saved placement comes after the form layout, so it has the last word; the two size bits
    // tell which axes the dialog may resize along.
    if (row.windowPref != GM_DIALOG_NO_PREF)
        GmViewApplyWindowPref(created, row.classFlags & UI_DLG_FLAG_SIZE_X, row.classFlags & UI_DLG_FLAG_SIZE_Y,
                              row.windowPref);
    return created;
}

// An open dialog is closed and param is then ignored; one already being destroyed counts as closed
// and is created again.
FrameId GmViewToggleDialog(FrameId frame, uint32_t dialog, const void* param) {
    return GmViewShowDialog(frame, dialog, !DialogGetFrame(frame, dialog), param);
}

void GmViewReopenDialogs(FrameId frame) {
    const GmViewServices& s = GmViewGetServices();
    for (uint32_t d = 0; d < GM_DIALOGS; ++d) {
        const GmFloatingDialogInfo& row = s_floatingDialogs[d];
        if (!(row.flags & GM_DIALOG_REMEMBER) || !s.getWindowPref)
            continue;
        // Starts zeroed, so a service that fills in nothing reads as a dialog that was closed.
        GmWindowPref record = {};
        s.getWindowPref(row.windowPref, &record);
        if (!(record.flags & 1))
            continue;
        // A row with a menu item follows that item's enabled state, so Inventory asks about item
        // 7. A row without one needs GM_DIALOG_REOPEN: PartyMinions comes back, while the
        // AgentCommander rows do not.
        bool open = row.startMenuItem == GM_DIALOG_NO_MENU
                        ? (row.flags & GM_DIALOG_REOPEN) != 0
                        : s.startMenuItemEnabled && s.startMenuItemEnabled(row.startMenuItem);
        if (open)
            GmViewShowDialog(frame, d, true, nullptr);
    }
}

// Saves the placement of a direct child of the view; frames deeper down or elsewhere are ignored.
void GmViewOnDialogMoved(FrameId frame, FrameId moved) {
    if (!moved || FrameGetParent(moved) != frame)
        return;
    int32_t code = FrameGetCode(moved);
    if (code == CONTROL_PARTY_MAIN) {
        GmViewSaveWindowPref(moved, GM_PREF_PARTY);
        return;
    }
    // The range is checked while the code is still signed, because a smaller code would wrap to a
    // huge row number after the subtraction.
    if (code < CONTROL_DIALOG_FIRST || code >= CONTROL_DIALOG_FIRST + (int32_t)GM_DIALOGS)
        return;
    uint32_t dialog = (uint32_t)(code - CONTROL_DIALOG_FIRST);
    uint32_t pref = s_floatingDialogs[dialog].windowPref;
    // The vendor row carries no preference, so its id is supplied here; other rows without one are
    // not saved.
    if (pref == GM_DIALOG_NO_PREF && dialog == DLG_VENDOR)
        pref = GM_PREF_VENDOR;
    if (pref != GM_DIALOG_NO_PREF)
        GmViewSaveWindowPref(moved, pref);
}

// Safe to call with neither open, and these rows lack GM_DIALOG_REMEMBER, so no visibility is
// written.
void GmViewCloseNpcDialogs(FrameId frame) {
    for (uint32_t d : NPC_DIALOGS)
        GmViewShowDialog(frame, d, false, nullptr);
}

// Uses FrameClose instead of GmViewShowDialog, so this loop itself does not mark the dialogs as
// hidden in the preferences; the trade dialog is left open.
void GmViewCloseAllDialogs(FrameId frame) {
    for (uint32_t d = 0; d < GM_DIALOGS; ++d) {
        if (d == DLG_TRADE)
            continue;
        if (FrameId dialog = DialogGetFrame(frame, d))
            FrameClose(dialog);
    }
    if (FrameId chat = Existing(frame, 12))
        FrameSendMsg(chat, 70, 0, 0);
}

// Reads the key map afresh for each open dialog, so calling it after a remap brings the shown
// hotkeys up to date.
void GmViewRefreshDialogTitles(FrameId frame) {
    for (uint32_t d = 0; d < GM_DIALOGS; ++d)
        if (FrameId dialog = DialogGetFrame(frame, d))
            SetTitle(dialog, s_floatingDialogs[d]);
}
