// Handlers of the server messages about quests, objectives, markers, the
// explored map, mission bits, prefetched files and the hireable list: each
// reads the record the message layer unpacked (every integer in a 32-bit
// slot, texts as their fixed unit arrays, arrays at their full size after
// their count) and drives one operation.
#include <iterator>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "char/charhireable.h"
#include "char/charmap.h"
#include "char/charmsg.h"
#include "char/charmsgint.h"
#include "char/charprefetch.h"
#include "char/charquest.h"
#include "char/charsayint.h"

namespace {

// Capacities of the fixed arrays in the records. They decide how far the reader advances, so a
// wrong size would shift every field read after the array.
constexpr uint32_t SHORT_TEXT = 8;
constexpr uint32_t LONG_TEXT = 128;
constexpr uint32_t QUEST_BIT_WORDS = 64;
constexpr uint32_t MAP_DATA_WORDS = 64;
constexpr uint32_t TABLE_WORDS = 32;

CharCliPosition Point(ByteReader* r) {
    // The record has three values for a position; the braces leave the remaining field of
    // CharCliPosition at 0.
    CharCliPosition point{};
    point.x = r->F32();
    point.y = r->F32();
    point.plane = r->U32();
    return point;
}

// A count of 32-bit words and the array at its full size; false when the
// count is beyond it.
template <uint32_t WORDS>
bool WordArray(ByteReader* r, const char* what, uint32_t* count, uint8_t (&bytes)[WORDS * 4]) {
    *count = r->U32();
    // The whole array is read whatever the count says: with 3 of 64 words used, all 256 bytes are
    // consumed. The reader then stands at the next field, which MissionBitsSetAll needs for its
    // consecutive tables.
    r->Bytes(bytes, sizeof(bytes));
    if (!r->Ok())
        return false;
    // A count equal to WORDS is still accepted. Callers multiply the count by 4 or loop up to it,
    // so a larger one would take them past the end of the buffer.
    if (*count > WORDS) {
        LogMsg(LOG_ERROR, "Char: %s of %u words, dropped", what, *count);
        return false;
    }
    return true;
}

void QuestAdd(ByteReader* r) {
    // The fields are read in separate statements because C++ does not fix the order in which call
    // arguments are evaluated; reads placed inside the call could take the fields in the wrong
    // order. The other handlers follow the same pattern.
    const uint32_t quest = r->U32();
    const CharCliPosition marker = Point(r);
    const uint32_t mapId = r->U32();
    const uint32_t flags = r->U32();
    CharMsgText<SHORT_TEXT> name(r), text2(r), text3(r);
    const uint32_t value = r->U32();
    // Tested once, after the last read, so a record that is too short changes nothing at all.
    if (r->Ok())
        CharCliQuestAdd(quest, marker, mapId, flags, name.Get(), text2.Get(), text3.Get(), value);
}

void QuestDone(ByteReader* r) {
    const uint32_t quest = r->U32();
    if (r->Ok())
        CharCliQuestDone(quest);
}

void QuestDoneBits(ByteReader* r) {
    uint32_t count = 0;
    uint8_t bytes[QUEST_BIT_WORDS * 4];
    // The operation takes bytes: a count of 3 words is passed as 12. A full array of 64 words
    // covers 2048 quest bits.
    if (WordArray<QUEST_BIT_WORDS>(r, "completed-quest bits", &count, bytes))
        CharCliQuestDoneBits(count * 4, bytes);
}

void QuestSetDescription(ByteReader* r) {
    const uint32_t quest = r->U32();
    CharMsgText<LONG_TEXT> desc1(r), desc2(r);
    if (r->Ok())
        CharCliQuestSetDescription(quest, desc1.Get(), desc2.Get());
}

// 76, 80, 82: a quest, a point and a map.
template <void (*Op)(uint32_t, const CharCliPosition&, uint32_t)>
void QuestPoint(ByteReader* r) {
    // The operation is a template argument, so each instance is a plain function of the handler
    // type and fits into the table below without a wrapper.
    const uint32_t quest = r->U32();
    const CharCliPosition marker = Point(r);
    const uint32_t mapId = r->U32();
    if (r->Ok())
        Op(quest, marker, mapId);
}

// 77, 107, 150's rows: three values.
template <void (*Op)(uint32_t, uint32_t, uint32_t)>
void Three(ByteReader* r) {
    // The values are handed on in record order; any rearranging is left to the operation, such as
    // the swap in CharCliQuestCompleteValue.
    const uint32_t a = r->U32();
    const uint32_t b = r->U32();
    const uint32_t c = r->U32();
    if (r->Ok())
        Op(a, b, c);
}

// This record has no position or map, so the operation stores NO_MARKER and CHAR_QUEST_NO_MAP for
// the quest.
void QuestInfo(ByteReader* r) {
    const uint32_t quest = r->U32();
    const uint32_t flags = r->U32();
    CharMsgText<SHORT_TEXT> name(r), text2(r), text3(r);
    const uint32_t value = r->U32();
    if (r->Ok())
        CharCliQuestInfo(quest, flags, name.Get(), text2.Get(), text3.Get(), value);
}

void QuestDelete(ByteReader* r) {
    const uint32_t quest = r->U32();
    if (r->Ok())
        CharCliQuestDelete(quest);
}

// The text ends up as the second description text, and only if the quest already has a
// description.
void QuestSetObjectives(ByteReader* r) {
    const uint32_t quest = r->U32();
    CharMsgText<LONG_TEXT> text(r);
    if (r->Ok())
        CharCliQuestSetDesc2(quest, text.Get());
}

void QuestCompleteInfo(ByteReader* r) {
    const uint32_t flagsA = r->U32();
    const uint32_t flagsB = r->U32();
    const uint32_t a = r->U32();
    const uint32_t b = r->U32();
    const uint32_t c = r->U32();
    if (r->Ok())
        CharCliQuestCompleteInfo(flagsA, flagsB, a, b, c);
}

void QuestComplete(ByteReader* r) {
    // The value comes before the text in the record, and the operation takes them in that same
    // order. The reward rows must have arrived in earlier messages, since this one makes the
    // operation send and empty them.
    const uint32_t value = r->U32();
    CharMsgText<LONG_TEXT> text(r);
    if (r->Ok())
        CharCliQuestComplete(value, text.Get());
}

void QuestRewardRow(ByteReader* r) {
    const uint32_t a = r->U32();
    const uint32_t b = r->U32();
    const uint32_t c = r->U32();
    const uint32_t d = r->U32();
    if (r->Ok())
        CharCliQuestRewardRowAdd(a, b, c, d);
}

// There is nothing to read, so the reader is neither used nor checked.
void ObjectivesClear(ByteReader*) {
    CharCliObjectivesClear();
}

void ObjectiveAdd(ByteReader* r) {
    const uint32_t objective = r->U32();
    const uint32_t flags = r->U32();
    CharMsgText<LONG_TEXT> text(r);
    if (r->Ok())
        CharCliObjectiveAdd(objective, flags, text.Get());
}

void ObjectiveComplete(ByteReader* r) {
    const uint32_t objective = r->U32();
    if (r->Ok())
        CharCliObjectiveComplete(objective);
}

void ObjectiveSetText(ByteReader* r) {
    const uint32_t objective = r->U32();
    CharMsgText<LONG_TEXT> text(r);
    if (r->Ok())
        CharCliObjectiveSetText(objective, text.Get());
}

void BitsSetAll(ByteReader* r) {
    uint32_t count = 0;
    uint8_t bytes[TABLE_WORDS * 4];
    // At most 32 words, or 1024 bits, can arrive in one table; the count goes on in bytes.
    if (WordArray<TABLE_WORDS>(r, "bit table", &count, bytes))
        CharCliBitsBSetAll(count * 4, bytes);
}

void BitSet(ByteReader* r) {
    const uint32_t bit = r->U32();
    const uint32_t b = r->U32();
    const uint32_t c = r->U32();
    if (r->Ok())
        CharCliBitsBSet(bit, b, c);
}

void HeroFlagAll(ByteReader* r) {
    const CharCliPosition point = Point(r);
    if (r->Ok())
        CharCliHeroFlagAll(point);
}

void MapInitData(ByteReader* r) {
    uint32_t count = 0;
    uint8_t bytes[MAP_DATA_WORDS * 4];
    if (!WordArray<MAP_DATA_WORDS>(r, "explored map data", &count, bytes))
        return;
    // The words are assembled from the byte buffer one at a time, which avoids reading it through
    // a pointer of another type. All 64 are converted, as the whole array was read regardless of
    // the count.
    uint32_t words[MAP_DATA_WORDS];
    for (uint32_t i = 0; i < MAP_DATA_WORDS; ++i)
        words[i] = ByteLoadU32(bytes + 4 * i);
    // The count stays in words here, unlike for the bit tables, where it is turned into bytes.
    CharCliMapInitData(count, words);
}

void MapInitBegin(ByteReader* r) {
    const uint32_t x = r->U32();
    const uint32_t y = r->U32();
    const uint32_t n = r->U32();
    if (r->Ok())
        CharCliMapInitBegin(x, y, n);
}

void MapMark(ByteReader* r) {
    const uint32_t x = r->U32();
    const uint32_t y = r->U32();
    if (r->Ok())
        CharCliMapMark(x, y);
}

void MarkerAdd(ByteReader* r) {
    const uint32_t marker = r->U32();
    const CharCliPosition point = Point(r);
    const uint32_t kind = r->U32();
    const uint32_t value = r->U32();
    const uint32_t value2 = r->U32();
    // The name is the last field and only 8 units long; it is read before the check so that a
    // record cut off inside it is dropped as well.
    CharMsgText<SHORT_TEXT> name(r);
    if (r->Ok())
        CharCliMarkerAdd(marker, point, kind, value, value2, name.Get());
}

void MarkerRemove(ByteReader* r) {
    const uint32_t marker = r->U32();
    if (r->Ok())
        CharCliMarkerRemove(marker);
}

void MarkerSetKind(ByteReader* r) {
    const uint32_t marker = r->U32();
    const uint32_t kind = r->U32();
    if (r->Ok())
        CharCliMarkerSetKind(marker, kind);
}

void MarkerSetValue(ByteReader* r) {
    const uint32_t marker = r->U32();
    const uint32_t value = r->U32();
    if (r->Ok())
        CharCliMarkerSetValue(marker, value);
}

// A word holding x in its low and y in its high half, both signed.
CharCliMinimapKnot Knot(uint32_t word) {
    // The casts restore the sign of each half: 0xfffe0005 gives x = 5 and y = -2.
    return {(int16_t)(word & 0xffff), (int16_t)(word >> 16)};
}

void MinimapDraw(ByteReader* r) {
    const uint32_t agent = r->U32();
    const uint32_t value = r->U32();
    uint32_t count = 0;
    uint8_t bytes[CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT * 4];
    if (!WordArray<CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT>(r, "minimap drawing", &count, bytes))
        return;
    CharCliMinimapKnot knots[CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT];
    // Only the first `count` knots are filled, so the operation must not look beyond them. A count
    // of 0 still calls it, with no knots.
    for (uint32_t i = 0; i < count; ++i)
        knots[i] = Knot(ByteLoadU32(bytes + 4 * i));
    CharCliMinimapDraw(agent, value, count, knots);
}

void MinimapPing(ByteReader* r) {
    // The point comes before the agent in this record; in the drawing record the agent comes
    // first.
    const CharCliMinimapKnot point = Knot(r->U32());
    const uint32_t agent = r->U32();
    if (r->Ok())
        CharCliMinimapPing(point.x, point.y, agent);
}

void MissionBitsSetAll(ByteReader* r) {
    uint32_t counts[CHAR_MISSION_BIT_TABLES];
    // Each table has its own buffer because the operation receives all of them in a single call.
    uint8_t bytes[CHAR_MISSION_BIT_TABLES][TABLE_WORDS * 4];
    const uint8_t* data[CHAR_MISSION_BIT_TABLES];
    for (uint32_t i = 0; i < CHAR_MISSION_BIT_TABLES; ++i) {
        // One bad table drops the whole message, so the mission bits are never updated from only
        // some of the tables.
        if (!WordArray<TABLE_WORDS>(r, "mission bit table", &counts[i], bytes[i]))
            return;
        counts[i] *= 4;
        // These pointers refer to local buffers and are valid only while the operation runs.
        data[i] = bytes[i];
    }
    CharCliMissionBitsSetAll(counts, data);
}

void MissionBitsSet(ByteReader* r) {
    const uint32_t bit = r->U32();
    const uint32_t flags = r->U32();
    if (r->Ok())
        CharCliMissionBitsSet(bit, flags);
}

void MissionBit4Set(ByteReader* r) {
    const uint32_t bit = r->U32();
    const uint32_t value = r->U32();
    if (r->Ok())
        CharCliMissionBit4Set(bit, value);
}

void FilePrefetch(ByteReader* r) {
    const uint32_t file = r->U32();
    if (r->Ok())
        CharCliFilePrefetch(file);
}

void PartyFormationSet(ByteReader* r) {
    const uint32_t value = r->U32();
    if (r->Ok())
        CharCliSetPartyFormation(value);
}

void HenchmanAdd(ByteReader* r) {
    const uint32_t agent = r->U32();
    if (r->Ok())
        CharCliHenchmanAdd(agent);
}

// Connects each message id to the handler that knows its record layout. Messages with the same
// layout share a template and differ only in the operation named here, so a wrong argument would
// compile and still drive the wrong operation.
const CharMsgHandler s_handlers[] = {
    {CHAR_MSG_QUEST_ADD, QuestAdd},
    {CHAR_MSG_QUEST_DONE, QuestDone},
    {CHAR_MSG_QUEST_DONE_BITS, QuestDoneBits},
    {CHAR_MSG_QUEST_SET_DESCRIPTION, QuestSetDescription},
    {CHAR_MSG_QUEST_SET_MARKER, QuestPoint<CharCliQuestSetMarker>},
    {CHAR_MSG_QUEST_COMPLETE_VALUE, Three<CharCliQuestCompleteValue>},
    {CHAR_MSG_QUEST_INFO, QuestInfo},
    {CHAR_MSG_QUEST_SET_TARGET, QuestPoint<CharCliQuestSetTarget>},
    {CHAR_MSG_QUEST_DELETE, QuestDelete},
    {CHAR_MSG_QUEST_SET_LOCATION, QuestPoint<CharCliQuestSetLocation>},
    {CHAR_MSG_QUEST_SET_OBJECTIVES, QuestSetObjectives},
    {CHAR_MSG_HERO_FLAG_ALL, HeroFlagAll},
    {CHAR_MSG_FILE_PREFETCH, FilePrefetch},
    {CHAR_MSG_QUEST_COMPLETE_VALUE2, Three<CharCliQuestCompleteValue2>},
    {CHAR_MSG_PARTY_FORMATION_SET, PartyFormationSet},
    {CHAR_MSG_HENCHMAN_ADD, HenchmanAdd},
    {CHAR_MSG_MAP_INIT_DATA, MapInitData},
    {CHAR_MSG_MAP_INIT_BEGIN, MapInitBegin},
    {CHAR_MSG_MAP_MARK, MapMark},
    {CHAR_MSG_MARKER_ADD, MarkerAdd},
    {CHAR_MSG_MARKER_REMOVE, MarkerRemove},
    {CHAR_MSG_MARKER_SET_KIND, MarkerSetKind},
    {CHAR_MSG_MARKER_SET_VALUE, MarkerSetValue},
    {CHAR_MSG_MINIMAP_DRAW, MinimapDraw},
    {CHAR_MSG_MINIMAP_PING, MinimapPing},
    {CHAR_MSG_MISSION_BITS_SET_ALL, MissionBitsSetAll},
    {CHAR_MSG_MISSION_BITS_SET, MissionBitsSet},
    {CHAR_MSG_QUEST_COMPLETE_INFO, QuestCompleteInfo},
    {CHAR_MSG_QUEST_COMPLETE, QuestComplete},
    {CHAR_MSG_QUEST_REWARD_ROW, QuestRewardRow},
    {CHAR_MSG_MISSION_BIT4_SET, MissionBit4Set},
    {CHAR_MSG_OBJECTIVES_CLEAR, ObjectivesClear},
    {CHAR_MSG_OBJECTIVE_ADD, ObjectiveAdd},
    {CHAR_MSG_OBJECTIVE_COMPLETE, ObjectiveComplete},
    {CHAR_MSG_OBJECTIVE_SET_TEXT, ObjectiveSetText},
    {CHAR_MSG_BITS_SET_ALL, BitsSetAll},
    {CHAR_MSG_BIT_SET, BitSet},
};

}  // namespace

bool CharQuestMsgHandle(uint32_t id, const uint8_t* record, uint32_t bytes) {
    // The row count is taken from the array itself, so a new handler needs only its row in the
    // table.
    return CharMsgRunHandler(s_handlers, std::size(s_handlers), id, record, bytes);
}
