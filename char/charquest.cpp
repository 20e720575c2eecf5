/*
 * Keeps the local player's quests and mission objectives in two arrays of the character context,
 * both sorted by id, and tells the user interface of changes by broadcast. Receive operations
 * check the id, find or insert the record by binary search, update it and then broadcast, so a
 * receiver that queries back sees the new state. Commands ask the server through the CharReq calls
 * and leave the quest records as they are. Queries hand out pointers into the stored records,
 * which last only until the record or its array changes. Reward rows pile up separately until the
 * completion message consumes them.
 */
#include "char/charquest.h"

#include <limits>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "char/charmap.h"
#include "char/charreq.h"
#include "engine/frame/frapi.h"

namespace {

// Infinity serves as "no coordinate" because it equals itself, so a plain != against NONE works; a
// NaN would compare unequal even to itself.
constexpr float NONE = std::numeric_limits<float>::infinity();
constexpr CharCliPosition NO_MARKER = {NONE, NONE, 0, 0};

CharCliContext* Ctx() {
    CharCliContext* context = CharCliContextGet();
    ASSERT(context);
    return context;
}

// Gives callers a terminated string even when no buffer is held, so the query results need no null
// check. The pointer otherwise refers to the record's own buffer.
const char16_t* OrEmpty(const CharCliText& text) {
    return text.Count() ? text.Ptr() : u"";
}

// The first record whose id is not below `id`.
uint32_t LowerBound(const CharCliContext* context, uint32_t id) {
    // With ids 3, 7, 9 and a search for 7: mid 1 is not below, so hi becomes 1; mid 0 is below, so
    // lo becomes 1 and the answer is 1. A search for 10 answers 3, which equals Count(), so
    // callers must test the bound before they read the row.
    uint32_t lo = 0, hi = context->challengeSortArray.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (context->challengeSortArray[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The pointer goes into the array itself; an insertion or deletion may move the record, so it must
// not be kept across either.
CharCliQuest* Find(CharCliContext* context, uint32_t id) {
    const uint32_t at = LowerBound(context, id);
    if (at < context->challengeSortArray.Count() && context->challengeSortArray[at].id == id)
        return &context->challengeSortArray[at];
    return nullptr;
}

// Finds or inserts at the sorted place; `created` tells which.
CharCliQuest& FindOrCreate(CharCliContext* context, uint32_t id, bool* created) {
    TArray<CharCliQuest>& quests = context->challengeSortArray;
    const uint32_t at = LowerBound(context, id);
    *created = !(at < quests.Count() && quests[at].id == id);
    // Add() makes room at the end, then the tail moves up by one. Inserting at 1 into three rows:
    // the count becomes 4 and 4 - 1 - 1 = 2 rows move from 1 to 2. Skipping the shift would break
    // the order that LowerBound relies on.
    if (*created) {
        quests.Add();
        quests.Move(at + 1, at, quests.Count() - at - 1);
        // The slot is reset before use so that the new quest takes over nothing from the record
        // that stood here before the shift.
        quests[at] = CharCliQuest();
        quests[at].id = id;
    }
    return quests[at];
}

// Accepts 0 to 1048575. The id also becomes a bit index in the completed-quest bits, so the limit
// bounds that array as well as the quest list.
bool IdOk(const char* op, uint32_t id) {
    if (id < CHAR_QUEST_ID_LIMIT)
        return true;
    LogMsg(LOG_ERROR, "Char: %s: quest %u out of range, dropped", op, id);
    return false;
}

// A quest the operation needs; the server naming one the client does not
// hold is logged.
CharCliQuest* Known(CharCliContext* context, const char* op, uint32_t id) {
    if (!IdOk(op, id))
        return nullptr;
    CharCliQuest* quest = Find(context, id);
    if (!quest)
        LogMsg(LOG_ERROR, "Char: %s: unknown quest %u, dropped", op, id);
    return quest;
}

// `flags` is passed apart from the record because an added quest is announced with the flags of
// its message, which may differ from the stored ones. Without a map the payload carries 0, not
// CHAR_QUEST_NO_MAP. The payload is a local, so receivers must copy what they want to keep.
void BroadcastQuest(uint32_t msg, const CharCliQuest& quest, uint32_t flags, bool withMap = true) {
    CharCliQuestPayload payload{quest.id, quest.marker, withMap ? quest.mapId : 0, flags};
    FrameBroadcastMsg(msg, (uintptr_t)&payload, 0);
}

// Null and the empty string are treated alike: both reach CharCliTextSet as null.
void SetText(CharCliText* text, const char16_t* value) {
    // An empty text frees the buffer.
    CharCliTextSet(text, value && *value ? value : nullptr);
}

// Sends a list of at most one row. Values 5, 0, 0 give one row {4, 5, 0, 0}; 0, 0, 0 give a count
// of 0 and a null row pointer, although the row's first word is still 4.
void BroadcastOneRow(uint32_t msg, uint32_t a, uint32_t b, uint32_t c) {
    CharCliRewardListInfo info{};
    info.row.words[0] = 4;
    info.row.words[1] = a;
    info.row.words[2] = b;
    info.row.words[3] = c;
    if (a || b || c) {
        info.list.count = 1;
        // The list points into its own struct, so a plain copy of the struct would still refer to
        // the row of this local.
        info.list.rows = &info.row;
    }
    FrameBroadcastMsg(msg, (uintptr_t)&info, 0);
}

// Objectives: the same sorted scheme over their ids.
uint32_t ObjectiveLowerBound(const CharCliContext* context, uint32_t id) {
    uint32_t lo = 0, hi = context->objectiveArray.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (context->objectiveArray[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

CharCliObjective* FindObjective(CharCliContext* context, uint32_t id) {
    const uint32_t at = ObjectiveLowerBound(context, id);
    if (at < context->objectiveArray.Count() && context->objectiveArray[at].id == id)
        return &context->objectiveArray[at];
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Queries.

uint32_t CharCliQuestEnum(uint32_t* index) {
    // The caller starts with *index at 0 and calls until CHAR_QUEST_NONE. With quests 3 and 7 the
    // answers are 3, 7, none, and the index stops at 2. Deleting a quest during the walk shifts
    // the later ones down, so one would be skipped.
    ASSERT(index);
    const CharCliContext* context = Ctx();
    if (*index >= context->challengeSortArray.Count())
        return CHAR_QUEST_NONE;
    return context->challengeSortArray[(*index)++].id;
}

const CharCliQuest* CharCliQuestFind(uint32_t id) {
    return Find(Ctx(), id);
}

void CharCliGetQuestInfo(uint32_t id, CharCliQuestInfoOut* out) {
    const CharCliQuest* ptr = Find(Ctx(), id);
    ASSERT(ptr);
    out->name = OrEmpty(ptr->name);
    out->text2 = OrEmpty(ptr->text2);
    out->flags = ptr->flags;
}

uint32_t CharCliGetQuestDesc(uint32_t id, CharCliQuestDescOut* out) {
    const CharCliQuest* ptr = Find(Ctx(), id);
    ASSERT(ptr);
    // Until a description has arrived the answer is 0 and `out` stays untouched, so callers must
    // look at the result before reading it.
    if (!(ptr->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED))
        return 0;
    out->desc1 = OrEmpty(ptr->desc1);
    out->desc2 = OrEmpty(ptr->desc2);
    out->text3 = OrEmpty(ptr->text3);
    out->value = ptr->value;
    return 1;
}

// Each output is optional. The answer is also "none" when the active id has no record, as after
// CharCliQuestClearActive; the outputs then become 0, NO_MARKER and CHAR_QUEST_NO_MAP.
uint32_t CharCliGetActiveQuest(uint32_t* id, CharCliPosition* marker, uint32_t* mapId) {
    CharCliContext* context = Ctx();
    // 0 means none even when the server holds a quest 0.
    const CharCliQuest* quest = context->activeQuest ? Find(context, context->activeQuest) : nullptr;
    if (id)
        *id = quest ? quest->id : 0;
    if (marker)
        *marker = quest ? quest->marker : NO_MARKER;
    if (mapId)
        *mapId = quest ? quest->mapId : CHAR_QUEST_NO_MAP;
    return quest ? 1 : 0;
}

const CBitArray* CharCliGetQuestDoneBits() {
    return &Ctx()->questDoneBits;
}

uint32_t CharCliEnumObjectives(uint32_t* index) {
    ASSERT(index);
    const CharCliContext* context = Ctx();
    if (*index >= context->objectiveArray.Count())
        return CHAR_QUEST_NONE;
    return context->objectiveArray[(*index)++].id;
}

void CharCliGetObjective(uint32_t id, CharCliObjectiveOut* out) {
    const CharCliObjective* ptr = FindObjective(Ctx(), id);
    ASSERT(ptr);
    out->text = OrEmpty(ptr->text);
    out->flags = ptr->flags;
}

const CBitArray* CharCliGetBitsB() {
    return &Ctx()->bitArrayB;
}

// ---------------------------------------------------------------------------
// Commands.

void CharCliQuestSetActive(uint32_t id) {
    CharCliContext* context = Ctx();
    const CharCliQuest* ptr = Find(context, id);
    ASSERT(ptr);
    // Set before the request goes out, because CharCliQuestSetTarget announces a new position only
    // for the quest that is active at that time.
    context->activeQuest = id;
    // One finite coordinate is enough to count as a position. Without one nothing is broadcast
    // here and the request carries 1; the interface hears of the active quest when
    // CharCliQuestSetTarget brings a position.
    if (ptr->marker.x != NONE || ptr->marker.y != NONE) {
        BroadcastQuest(CHAR_UI_QUEST_ACTIVE, *ptr, ptr->flags);
        CharReqQuestSetActive(id, 0);
    } else {
        CharReqQuestSetActive(id, 1);
    }
}

void CharCliQuestClearActive() {
    // CHAR_QUEST_NONE lies above the id limit, so it matches no quest record and
    // CharCliGetActiveQuest reports none, just as it does for 0.
    Ctx()->activeQuest = CHAR_QUEST_NONE;
    FrameBroadcastMsg(CHAR_UI_QUEST_ACTIVE_CLEARED, 0, 0);
    CharReqQuestClearActive();
}

void CharCliQuestAbandon(uint32_t id) {
    // The record is only checked, not removed; removal is the work of CharCliQuestDelete. The
    // string literal is always true and merely supplies text for the assertion.
    ASSERT(Find(Ctx(), id) && "context->challengeSortArray.Find(challenge)");
    CharReqQuestAbandon(id);
}

void CharCliQuestRequestDesc(uint32_t id) {
    ASSERT(Find(Ctx(), id) && "context->challengeSortArray.Find(challenge)");
    CharReqQuestDescription(id);
}

// ---------------------------------------------------------------------------
// Receive operations.

void CharCliQuestAdd(uint32_t id, const CharCliPosition& marker, uint32_t mapId, uint32_t flags,
                     const char16_t* name, const char16_t* text2, const char16_t* text3, uint32_t value) {
    if (!IdOk("quest add", id))
        return;
    CharCliContext* context = Ctx();
    bool created = false;
    CharCliQuest& quest = FindOrCreate(context, id, &created);
    // A quest that is already held keeps its stored flags, including the one that marks its
    // description as filled; only the broadcast below carries the new flags.
    if (created)
        quest.flags = flags;
    SetText(&quest.name, name);
    SetText(&quest.text2, text2);
    quest.marker = marker;
    quest.mapId = mapId;
    SetText(&quest.text3, text3);
    quest.value = value;
    // An added quest becomes the active one at once, with no request to the server.
    // CharCliQuestInfo stores much the same data but leaves the active quest alone.
    context->activeQuest = id;
    BroadcastQuest(CHAR_UI_QUEST_ADDED, quest, flags);
}

void CharCliQuestDone(uint32_t id) {
    if (!IdOk("quest done", id))
        return;
    // The bit is set first, so a receiver of the deletion broadcast already finds the quest among
    // the completed ones. The quest need not be held by the client.
    BitArraySet(&Ctx()->questDoneBits, id);
    CharCliQuestDelete(id);
}

void CharCliQuestDoneBits(uint32_t bytes, const uint8_t* data) {
    BitArraySetBytes(&Ctx()->questDoneBits, data, bytes);
}

void CharCliQuestSetDescription(uint32_t id, const char16_t* desc1, const char16_t* desc2) {
    CharCliQuest* quest = Known(Ctx(), "quest description", id);
    if (!quest)
        return;
    // CharCliGetQuestDesc answers only with this flag set, so it has to be there before the
    // broadcast prompts receivers to ask.
    quest->flags |= CHAR_CHALLENGE_FLAG_DESC_FILLED;
    SetText(&quest->desc1, desc1);
    SetText(&quest->desc2, desc2);
    BroadcastQuest(CHAR_UI_QUEST_DESC, *quest, quest->flags, false);
}

// Unlike CharCliQuestSetTarget, this raises the marker flag and broadcasts whether or not the
// quest is active.
void CharCliQuestSetMarker(uint32_t id, const CharCliPosition& marker, uint32_t mapId) {
    CharCliQuest* quest = Known(Ctx(), "quest marker", id);
    if (!quest)
        return;
    quest->flags |= CHAR_CHALLENGE_FLAG_MARKER;
    quest->marker = marker;
    quest->mapId = mapId;
    BroadcastQuest(CHAR_UI_QUEST_MARKER, *quest, quest->flags);
}

void CharCliQuestCompleteValue(uint32_t a, uint32_t b, uint32_t c) {
    // The last two values change places: 1, 2, 3 goes out as the row {4, 1, 3, 2}.
    BroadcastOneRow(CHAR_UI_QUEST_COMPLETE_VALUE, a, c, b);
}

void CharCliQuestCompleteValue2(uint32_t a, uint32_t b, uint32_t c) {
    BroadcastOneRow(CHAR_UI_QUEST_COMPLETE_VALUE2, a, c, b);
}

void CharCliQuestInfo(uint32_t id, uint32_t flags, const char16_t* name, const char16_t* text2,
                      const char16_t* text3, uint32_t value) {
    if (!IdOk("quest info", id))
        return;
    // The description flag belongs to message 75 alone.
    if (flags & CHAR_CHALLENGE_FLAG_DESC_FILLED) {
        LogMsg(LOG_ERROR, "Char: quest info: quest %u with flags %#x, dropped", id, flags);
        return;
    }
    CharCliContext* context = Ctx();
    bool created = false;
    CharCliQuest& quest = FindOrCreate(context, id, &created);
    // Overwrites the flags even for a known quest. As the filled flag was refused above, any
    // earlier description is no longer answered until CharCliQuestSetDescription runs again.
    quest.flags = flags;
    SetText(&quest.name, name);
    SetText(&quest.text2, text2);
    quest.marker = NO_MARKER;
    quest.mapId = CHAR_QUEST_NO_MAP;
    SetText(&quest.text3, text3);
    quest.value = value;
    BroadcastQuest(CHAR_UI_QUEST_ADDED, quest, flags);
}

void CharCliQuestSetTarget(uint32_t id, const CharCliPosition& marker, uint32_t mapId) {
    CharCliContext* context = Ctx();
    CharCliQuest* quest = Known(context, "quest target", id);
    if (!quest)
        return;
    quest->marker = marker;
    quest->mapId = mapId;
    // For a quest that is not active the new position is stored silently; CharCliQuestSetActive
    // announces it later.
    if (id == context->activeQuest)
        BroadcastQuest(CHAR_UI_QUEST_ACTIVE, *quest, quest->flags);
}

void CharCliQuestDelete(uint32_t id) {
    if (!IdOk("quest delete", id))
        return;
    CharCliContext* context = Ctx();
    const uint32_t at = LowerBound(context, id);
    // The ordered delete keeps the rows sorted, which the binary search depends on. A missing
    // quest is no error, and the deletion is broadcast all the same.
    if (at < context->challengeSortArray.Count() && context->challengeSortArray[at].id == id)
        context->challengeSortArray.DeleteOrdered(at);
    if (id == context->activeQuest)
        context->activeQuest = 0;
    uint32_t payload[1] = {id};
    FrameBroadcastMsg(CHAR_UI_QUEST_DELETED, (uintptr_t)payload, 0);
}

void CharCliQuestSetLocation(uint32_t id, const CharCliPosition& marker, uint32_t mapId) {
    CharCliContext* context = Ctx();
    CharCliQuest* quest = Known(context, "quest location", id);
    if (!quest)
        return;
    quest->marker = marker;
    quest->mapId = mapId;
    context->activeQuest = id;
    BroadcastQuest(CHAR_UI_QUEST_LOCATION, *quest, quest->flags);
}

void CharCliQuestSetDesc2(uint32_t id, const char16_t* text) {
    CharCliQuest* quest = Known(Ctx(), "quest objectives", id);
    // Replaces only the second text of a description that is already there. Without the first one
    // the text is dropped, with no log line for a known quest.
    if (!quest || !(quest->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED))
        return;
    SetText(&quest->desc2, text);
    BroadcastQuest(CHAR_UI_QUEST_DESC, *quest, quest->flags, false);
}

void CharCliQuestCompleteInfo(uint32_t flagsA, uint32_t flagsB, uint32_t a, uint32_t b, uint32_t c) {
    CharCliRewardListInfo info{};
    info.flagsB = flagsB & 0x3;
    info.flagsA = flagsA & 0x3;
    info.row.words[0] = 4;
    info.row.words[1] = a;
    info.row.words[2] = c;
    info.row.words[3] = b;
    // Here `b` alone makes no list: 0, 5, 0 sends a count of 0, though the row itself holds the 5.
    if (a || c) {
        info.list.count = 1;
        info.list.rows = &info.row;
    }
    FrameBroadcastMsg(CHAR_UI_QUEST_COMPLETE_INFO, (uintptr_t)&info, 0);
}

void CharCliQuestComplete(uint32_t value, const char16_t* text) {
    CharCliContext* context = Ctx();
    CharCliQuestCompletePayload payload{text, context->questRewardRows.Count(), context->questRewardRows.Ptr(), value};
    FrameBroadcastMsg(CHAR_UI_QUEST_COMPLETE, (uintptr_t)&payload, 0);
    // The payload points at these rows, so they may go only after the broadcast returns; emptying
    // them also keeps them out of the next quest's completion.
    context->questRewardRows.Destroy();
}

void CharCliQuestRewardRowAdd(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    CharCliContext* context = Ctx();
    // The window shows a handful; a server that never completes must not grow
    // the list without end.
    if (context->questRewardRows.Count() >= CHAR_QUEST_REWARD_ROWS_MAX) {
        LogMsg(LOG_ERROR, "Char: more than %u quest reward rows, dropped", CHAR_QUEST_REWARD_ROWS_MAX);
        return;
    }
    CharCliRewardRow row{};
    // Only the low byte is kept: 0x104 is stored as 0x04.
    row.words[0] = a & 0xff;
    row.words[1] = b;
    row.words[2] = c;
    row.words[3] = d;
    context->questRewardRows.Add(row);
}

void CharCliObjectivesClear() {
    CharCliContext* context = Ctx();
    // A new set of objectives starts without the old notices.
    context->noticeRows.Destroy();
    context->objectiveArray.Destroy();
    context->lastReportedPos = NO_MARKER;
    FrameBroadcastMsg(CHAR_UI_OBJECTIVES_CLEARED, 0, 0);
}

void CharCliObjectiveAdd(uint32_t id, uint32_t flags, const char16_t* text) {
    CharCliContext* context = Ctx();
    TArray<CharCliObjective>& rows = context->objectiveArray;
    const uint32_t at = ObjectiveLowerBound(context, id);
    // A repeated id changes neither flags nor text and sends nothing. The test stands before the
    // limit, so a repeat is not logged when the list is full.
    if (at < rows.Count() && rows[at].id == id)
        return;
    if (rows.Count() >= CHAR_OBJECTIVES_MAX) {
        LogMsg(LOG_ERROR, "Char: more than %u objectives, dropped", CHAR_OBJECTIVES_MAX);
        return;
    }
    rows.Add();
    rows.Move(at + 1, at, rows.Count() - at - 1);
    rows[at] = CharCliObjective();
    rows[at].id = id;
    rows[at].flags = flags;
    SetText(&rows[at].text, text);
    // Points at the row's own copy of the text, so it is never null even if `text` was.
    CharCliObjectiveAdded payload{id, flags, OrEmpty(rows[at].text)};
    FrameBroadcastMsg(CHAR_UI_OBJECTIVE_ADDED, (uintptr_t)&payload, 0);
}

// Unknown objectives are ignored without a log line. Completing one twice broadcasts twice.
void CharCliObjectiveComplete(uint32_t id) {
    CharCliObjective* row = FindObjective(Ctx(), id);
    if (!row)
        return;
    row->flags |= CHAR_OBJECTIVE_FLAG_DONE;
    uint32_t payload[1] = {id};
    FrameBroadcastMsg(CHAR_UI_OBJECTIVE_DONE, (uintptr_t)payload, 0);
}

void CharCliObjectiveSetText(uint32_t id, const char16_t* text) {
    CharCliObjective* row = FindObjective(Ctx(), id);
    if (!row)
        return;
    SetText(&row->text, text);
    // Only the id is sent; the new text is to be read with CharCliGetObjective, hence the update
    // comes first.
    uint32_t payload[1] = {id};
    FrameBroadcastMsg(CHAR_UI_OBJECTIVE_TEXT, (uintptr_t)payload, 0);
}

void CharCliBitsBSetAll(uint32_t bytes, const uint8_t* data) {
    BitArraySetBytes(&Ctx()->bitArrayB, data, bytes);
}

void CharCliBitsBSet(uint32_t bit, uint32_t b, uint32_t c) {
    if (bit >= CHAR_TABLE_BIT_LIMIT) {
        LogMsg(LOG_ERROR, "Char: bit %u of bitArrayB out of range, dropped", bit);
        return;
    }
    BitArraySet(&Ctx()->bitArrayB, bit);
    CharCliRewardListInfo info{};
    info.row.words[0] = 4;
    info.row.words[1] = b;
    info.row.words[3] = c;
    // The list has one row even when both values are 0, unlike in BroadcastOneRow. The row's third
    // word stays 0.
    info.list.count = 1;
    info.list.rows = &info.row;
    FrameBroadcastMsg(CHAR_UI_BITS_B_SET, (uintptr_t)&info, 0);
}

// Works on the context it is given and broadcasts nothing. The completed-quest bits, bitArrayB and
// the notices are left as they are.
void CharCliQuestsReset(CharCliContext* context) {
    context->activeQuest = 0;
    context->challengeSortArray.Destroy();
    context->objectiveArray.Destroy();
    context->questRewardRows.Destroy();
}
