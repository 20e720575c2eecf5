/*
 * Fills, dresses, renames, selects and empties the character slots of the pregame scene. Adding a
 * character takes a reference on its model, poses it at the scene's anchor and dresses it from its
 * parsed summary. If item files are missing, the summary joins a deferred list, the model wears a
 * default outfit, and a timer looks again until the files have arrived. Slots are addressed by
 * index from the selection, the creation slot and the deferred entries, so removing one character
 * empties its slot but leaves the array's length alone.
 */
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frtimer.h"
#include "ui/pregame/uipregamescene.h"

namespace {

constexpr uint32_t ITEM_TYPE_HIDDEN_A = 17;
constexpr uint32_t ITEM_TYPE_HIDDEN_B = 19;
constexpr uint32_t DEFAULT_OUTFIT_KIND = 14;
// Indexes the summary's leading words directly, while the constant below is an argument to
// charSummaryGetSlot.
constexpr uint32_t SUMMARY_SLOT_PROFESSION = 3;
constexpr uint32_t SUMMARY_SLOT_CAMPAIGN = 4;

void Release(CharModel* model) {
    if (model)
        PREGAME_CALL(charModelRelease, model);
}

// The anchor position and direction must already be set in the scene, since they are read here
// once and passed on.
void PlaceOnStage(const UiPregameScene* scene, CharModel* model) {
    PREGAME_CALL(charModelPlace, model, &scene->anchorPos, &scene->anchorDir);
    const uint32_t idle = PREGAME_IDLE_ANIMATION;
    PREGAME_CALL(charModelSetSequence, model, 1u, 1u, &idle);
    PREGAME_CALL(charModelRestartAnimation, model);
}

// Non-zero summary flags let all item types through; otherwise types 17 and 19 are left off.
// Without a type lookup the type counts as 0, so the item is worn.
bool Worn(const UiPregameSummary& summary, uint32_t item) {
    if (summary.flags)
        return true;
    const uint32_t type = PregameServices().compositeItemType ? PregameServices().compositeItemType(item) : 0;
    return type != ITEM_TYPE_HIDDEN_A && type != ITEM_TYPE_HIDDEN_B;
}

bool IsItem(uint32_t id) {
    return PregameServices().compositeIsItem && PregameServices().compositeIsItem(id);
}

// The files the summary's item composites need, and whether the archive
// holds all of them.
bool FilesPresent(const UiPregameSummary& summary, bool queue) {
    TArray<uint32_t> ids;
    for (const UiPregameItem& entry : summary.equipment) {
        if (IsItem(entry.item))
            ids.Add(entry.item);
    }
    TArray<uint32_t> files;
    if (ids.Count())
        PREGAME_CALL(compositeGetManifest, ids.Count(), ids.Ptr(), &files);
    // The whole list is queued before the check below, which stops at the first missing file.
    if (queue && files.Count())
        PREGAME_CALL(downloadQueueFiles, files.Count(), files.Ptr(), 16u);
    for (uint32_t file : files) {
        // With no archive lookup a file counts as missing.
        if (!PregameServices().archiveHasFile || !PregameServices().archiveHasFile(file))
            return false;
    }
    // An empty file list also ends here, so a summary without item composites never waits.
    return true;
}

void PutOnItems(CharModel* model, const UiPregameSummary& summary) {
    for (const UiPregameItem& entry : summary.equipment) {
        if (IsItem(entry.item))
            PREGAME_CALL(charModelSetItem, model, entry.item, entry.dye, entry.flags);
    }
}

// Dresses the slot's model at once when the files are there, otherwise queues them and defers. The
// slot must already hold its model.
void EquipSlot(UiPregameScene* scene, uint32_t slot, UiPregameSummary* summary) {
    CharModel* model = PregameSlotModel(scene, slot);
    ASSERTMSG(model, "charModel");
    if (!model)
        return;
    const uint32_t profession = summary->leading[SUMMARY_SLOT_PROFESSION];
    if (FilesPresent(*summary, true)) {
        for (const UiPregameItem& entry : summary->equipment) {
            if (!Worn(*summary, entry.item))
                continue;
            if (IsItem(entry.item)) {
                PREGAME_CALL(charModelSetItem, model, entry.item, entry.dye, entry.flags);
            } else if (PregameServices().compositeItemHasModelFile &&
                       PregameServices().compositeItemHasModelFile(entry.item, profession)) {
                PREGAME_CALL(charModelLinkModelFile, model, entry.item);
            }
        }
        return;
    }
    // Tested before the node is linked: a list that already has entries has its timer running, so
    // only the first entry starts it.
    if (scene->m_listDeferred.IsEmpty())
        FrameSetTimer(scene->frame, PREGAME_TIMER_DEFERRED, 1.0f);
    // The node needs its own copy because the caller's summary is a local that is gone before the
    // timer fires.
    UiPregameDeferredLoad* node = new UiPregameDeferredLoad;
    node->slot = slot;
    memcpy(node->summary.leading, summary->leading, sizeof(summary->leading));
    memcpy(node->summary.trailing, summary->trailing, sizeof(summary->trailing));
    node->summary.flags = summary->flags;
    node->summary.equipment = summary->equipment;
    scene->m_listDeferred.LinkTail(node);
    // The outfit falls back in steps: word 1 of the summary, then the profession's chapter, then
    // 1. With word 1 at 0 and a chapter of 2, the model gets outfit 2.
    uint32_t outfit = summary->leading[1];
    if (!outfit)
        outfit = PregameServices().professionChapter ? PregameServices().professionChapter(profession) : 0;
    if (!outfit)
        outfit = 1;
    PREGAME_CALL(charModelDressDefault, model, outfit, DEFAULT_OUTFIT_KIND);
}

// Copies at most PREGAME_NAME_CHARS - 1 characters and zeroes the rest, so the result is
// terminated and no part of a longer earlier name remains.
void CopyName(char16_t* to, const char16_t* from) {
    uint32_t i = 0;
    for (; i < PREGAME_NAME_CHARS - 1 && from[i]; ++i)
        to[i] = from[i];
    memset(to + i, 0, (PREGAME_NAME_CHARS - i) * sizeof(char16_t));
}

// Names are compared within their field.
bool SameName(const char16_t* a, const char16_t* b) {
    for (uint32_t i = 0; i < PREGAME_NAME_CHARS; ++i) {
        if (a[i] != b[i])
            return false;
        // Stopping at the shared terminator keeps leftover characters behind it out of the
        // comparison.
        if (!a[i])
            return true;
    }
    return true;
}

// Drops the slot's reference, name and deferred loads but keeps the array entry, so the indices of
// later slots still hold.
void EmptySlot(UiPregameScene* scene, uint32_t index) {
    UiPregameCharSlot& slot = scene->m_charSlots[index];
    Release(slot.model);
    slot.model = nullptr;
    memset(slot.name, 0, sizeof(slot.name));
    PregameRemoveDeferred(scene, index);
}

}  // namespace

void PregameAddCharacter(UiPregameScene* scene, const UiPregameCharAdd* add) {
    // An incomplete request still adds an empty slot, so characters added later keep their
    // positions.
    if (!add || !add->record || !add->model) {
        scene->m_charSlots.Add();
        return;
    }
    PREGAME_CALL(charModelAddRef, add->model);
    const uint32_t index = scene->m_charSlots.Count();
    UiPregameCharSlot& slot = scene->m_charSlots.Add();
    slot.model = add->model;
    char16_t name[PREGAME_NAME_CHARS];
    memcpy(name, add->record->name, sizeof(name));
    // The record's name may fill its field without a terminator, and both the copy and the log
    // message need one.
    name[PREGAME_NAME_CHARS - 1] = 0;
    CopyName(slot.name, name);
    PlaceOnStage(scene, add->model);

    UiPregameSummary summary;
    const bool parsed =
        PregameServices().charSummaryParse && PregameServices().charSummaryParse(add->record, &summary);
    if (!parsed) {
        LogMsgW(LOG_ERROR,
                u"Character summary invalid for '%s'.  Please log in with this character to correct the problem.",
                name);
        // A blank summary has no equipment, so EquipSlot puts nothing on, yet the character keeps
        // its slot and name.
        summary = UiPregameSummary();
    }
    const UiPregameBlob* blob = &add->record->blob;
    const uint32_t campaign =
        PregameServices().charSummaryGetSlot ? PregameServices().charSummaryGetSlot(blob, SUMMARY_SLOT_CAMPAIGN) : 0;
    PREGAME_CALL(charModelSetSummary, add->model, campaign < 3 ? blob : nullptr);
    EquipSlot(scene, index, &summary);
}

void PregameRemoveDeferred(UiPregameScene* scene, uint32_t slot) {
    for (UiPregameDeferredLoad* node = scene->m_listDeferred.Head(); node;) {
        // The successor is read first because the node may be deleted.
        UiPregameDeferredLoad* next = scene->m_listDeferred.Next(node);
        if (node->slot == slot)
            delete node;
        node = next;
    }
    if (scene->m_listDeferred.IsEmpty())
        FrameKillTimer(scene->frame, PREGAME_TIMER_DEFERRED);
}

// The loop ends only because deleting a node takes it off the list. The timer is not stopped here;
// PregameDeferredTimer returns at once on an empty list.
void PregameFreeDeferred(UiPregameScene* scene) {
    while (UiPregameDeferredLoad* node = scene->m_listDeferred.Head())
        delete node;
}

void PregameClearSlots(UiPregameScene* scene) {
    for (uint32_t i = 0; i < scene->m_charSlots.Count(); ++i)
        EmptySlot(scene, i);
    scene->m_charSlots.Clear();
    // Indices into the slots no longer name anything.
    scene->selected = scene->savedSelected = PREGAME_NONE;
    scene->m_charCreation = scene->m_createSlot = PREGAME_NONE;
}

// Unlike PregameClearSlots, this leaves the deferred list and its timer alone; PregameFreeDeferred
// empties the list.
void PregameReleaseSlots(UiPregameScene* scene) {
    for (UiPregameCharSlot& slot : scene->m_charSlots) {
        Release(slot.model);
        slot.model = nullptr;
    }
    scene->m_charSlots.Clear();
    scene->savedSelected = scene->m_createSlot = PREGAME_NONE;
}

uint32_t PregameFindSlot(const UiPregameScene* scene, const char16_t* name) {
    if (!name)
        return PREGAME_NONE;
    for (uint32_t i = 0; i < scene->m_charSlots.Count(); ++i) {
        if (SameName(scene->m_charSlots[i].name, name))
            return i;
    }
    return PREGAME_NONE;
}

void PregameRemoveCharacter(UiPregameScene* scene, const char16_t* name) {
    const uint32_t index = PregameFindSlot(scene, name);
    if (index == PREGAME_NONE)
        return;
    if (index == scene->selected)
        scene->selected = PREGAME_NONE;
    if (index == scene->m_charCreation)
        scene->m_charCreation = PREGAME_NONE;
    EmptySlot(scene, index);
}

// Expects two name fields back to back: the current name first, the new one PREGAME_NAME_CHARS
// characters later.
void PregameRename(UiPregameScene* scene, const char16_t* names) {
    if (!names)
        return;
    const uint32_t index = PregameFindSlot(scene, names);
    if (index == PREGAME_NONE)
        return;
    char16_t name[PREGAME_NAME_CHARS];
    memcpy(name, names + PREGAME_NAME_CHARS, sizeof(name));
    name[PREGAME_NAME_CHARS - 1] = 0;
    CopyName(scene->m_charSlots[index].name, name);
}

void PregameSelectSlot(UiPregameScene* scene, uint32_t index, bool tell) {
    // PREGAME_NONE is let through and clears the selection.
    if (index != PREGAME_NONE && index >= scene->m_charSlots.Count()) {
        LogMsg(LOG_WARNING, "Pregame: no character slot %u to select", index);
        return;
    }
    if (index == scene->selected)
        return;
    // Set before the reframe, which depends on the framed slot, and the selection comes first in
    // that choice.
    scene->selected = index;
    if (CharModel* model = PregameSlotModel(scene, index))
        PregameMoveHighlight(scene, model);
    PregameReframe(scene, false);
    if (tell) {
        if (FrameId select = FrameGetChild(scene->frame, PREGAME_CHILD_SELECT)) {
            // The pointer leads into the slot itself, so it is good only while the slot array
            // stays unchanged; null reports that nothing is selected.
            const char16_t* name = index != PREGAME_NONE ? scene->m_charSlots[index].name : nullptr;
            FrameSendMsg(select, 72, (uintptr_t)name, 0);
        }
    }
}

void PregameCreateModel(UiPregameScene* scene) {
    // Runs ahead of the checks below, so both screens are disabled and hidden even when a creation
    // model already exists.
    for (int32_t code : {PREGAME_CHILD_KIND, PREGAME_CHILD_SELECT}) {
        if (FrameId child = FrameGetChild(scene->frame, code)) {
            FrameEnable(child, 0);
            FrameShow(child, 0);
        }
    }
    if (scene->m_charCreation != PREGAME_NONE)
        return;
    const uint32_t count = scene->m_charSlots.Count();
    // PREGAME_NONE is the largest uint32_t, so an unset creation slot is caught here too.
    if (scene->m_createSlot >= count) {
        LogMsg(LOG_WARNING, "Pregame: creation slot %u past the %u slots", scene->m_createSlot, count);
        return;
    }
    uint32_t index = scene->m_createSlot;
    // An occupied creation slot gives way to the first empty one: with slots 0 to 2 filled, 3
    // empty and m_createSlot 2, index becomes 3. With none empty it stays 2 and that character is
    // replaced.
    if (scene->m_charSlots[index].model) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!scene->m_charSlots[i].model) {
                index = i;
                break;
            }
        }
    }
    // Created before the slot is emptied, so a failure leaves the present character in place.
    CharModel* model = PregameServices().charModelCreate ? PregameServices().charModelCreate() : nullptr;
    if (!model)
        return;
    // A slot that still holds a character gives it up to the new one.
    EmptySlot(scene, index);
    scene->m_charCreation = index;
    // A new model starts without references; this one belongs to the slot.
    PREGAME_CALL(charModelAddRef, model);
    PREGAME_CALL(charModelSetActive, model);
    PlaceOnStage(scene, model);
    scene->m_charSlots[index].model = model;
    scene->selected = PREGAME_NONE;
}

void PregameDeferredTimer(UiPregameScene* scene) {
    if (scene->m_listDeferred.IsEmpty())
        return;
    for (UiPregameDeferredLoad* node = scene->m_listDeferred.Head(); node;) {
        UiPregameDeferredLoad* next = scene->m_listDeferred.Next(node);
        // Passes false because EquipSlot already queued these files.
        if (FilesPresent(node->summary, false)) {
            if (CharModel* model = PregameSlotModel(scene, node->slot)) {
                // Clears the model's items before the real equipment goes on.
                PREGAME_CALL(charModelResetItems, model);
                PutOnItems(model, node->summary);
            }
            delete node;
        }
        node = next;
    }
    // Entries still waiting for files start the timer again; otherwise it is left unset until
    // EquipSlot defers another load.
    if (!scene->m_listDeferred.IsEmpty())
        FrameSetTimer(scene->frame, PREGAME_TIMER_DEFERRED, 1.0f);
}
