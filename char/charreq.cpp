/*
 * Turns client requests into packed records and passes them to CharMsgSend. Each request function
 * starts a CharRecord with its message id, appends its arguments in the slot order of that
 * message, and calls Send last. Texts and arrays occupy their full room however little they hold,
 * so a given message has one size and its later slots sit at fixed offsets. The record lives on
 * the stack for one call; no state is shared between requests and no result comes back to the
 * caller.
 */
#include "char/charreq.h"

#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "char/charmsg.h"
#include "char/charmsgint.h"

namespace {

// A record built slot by slot, packed as the message layer reads it.
class CharRecord {
public:
    // The message id is always the first slot, in bytes 0 to 3, so arguments start at offset 4.
    explicit CharRecord(uint32_t id) { U32(id); }
    // Every slot follows the same steps: check the room, write at m_bytes, then advance. The store
    // goes through a byte helper because a slot behind a byte array need not be aligned.
    void U32(uint32_t value) {
        Room(4);
        ByteStoreU32(m_data + m_bytes, value);
        m_bytes += 4;
    }
    // Sends the bit pattern, not a converted number: 1.0f goes out as 0x3f800000. Copying with
    // memcpy avoids reading a float through an integer pointer.
    void F32(float value) {
        uint32_t bits;
        memcpy(&bits, &value, 4);
        U32(bits);
    }
    // Takes eight bytes, x before y.
    void Point(CharMsgPoint point) {
        F32(point.x);
        F32(point.y);
    }
    // A text slot of `units` units: the text cut to units - 1 characters
    // and terminated, the rest zero.
    void Text(const char16_t* text, uint32_t units) {
        Room(units * 2);
        uint32_t length = 0;
        // With 6 units, a five-character text fits whole and leaves one zero; a six-character text
        // stops at length 5 and loses its last character. A null text gives length 0 and an
        // all-zero slot.
        while (text && length + 1 < units && text[length])
            ++length;
        for (uint32_t i = 0; i < units; ++i)
            ByteStoreU16(m_data + m_bytes + 2 * i, i < length ? (uint16_t)text[i] : 0);
        m_bytes += units * 2;
    }
    // A count slot and its array slot of room for `maxCount` elements of
    // `elementBytes` (1 or 4) bytes.
    void Count(uint32_t count, const void* elements, uint32_t maxCount, uint32_t elementBytes) {
        // Callers must clip or check their count beforehand. A null array is accepted just for a
        // count of zero.
        ASSERT(count <= maxCount);
        ASSERT(elements || !count);
        U32(count);
        // The room depends on maxCount, not count: 3 elements of 4 bytes with room for 8 take 4 +
        // 32 bytes, of which the last 20 are zero.
        Room(maxCount * elementBytes);
        // The buffer starts uninitialized, so without this the unused elements would send whatever
        // was on the stack.
        memset(m_data + m_bytes, 0, maxCount * elementBytes);
        for (uint32_t i = 0; i < count; ++i) {
            // The element size also picks how the source is read: as uint32_t values for 4, as
            // single bytes for 1. The caller's array must really be of that type.
            if (elementBytes == 4)
                ByteStoreU32(m_data + m_bytes + 4 * i, ((const uint32_t*)elements)[i]);
            else
                m_data[m_bytes + i] = ((const uint8_t*)elements)[i];
        }
        m_bytes += maxCount * elementBytes;
    }
    // Sends just the bytes appended so far, so it has to come after the last slot.
    void Send() { CharMsgSend(m_bytes, m_data); }

private:
    // Called before the write it covers. A record may fill the buffer to exactly 1024 bytes.
    void Room(uint32_t bytes) { ASSERT(m_bytes + bytes <= sizeof(m_data)); }

    // Left uninitialized, so an append must write every byte it claims; Text and Count do this by
    // zero filling. A message with larger arrays may need this size raised.
    uint8_t m_data[1024];
    // Serves both as the offset of the next slot and as the length handed to CharMsgSend.
    uint32_t m_bytes = 0;
};

}  // namespace

// A longer list is clipped and its tail silently left out, unlike requests that assert on their
// counts. attribs[i] belongs with levels[i], so both arrays need count entries, and the count is
// sent before each of them.
void CharReqAttribLoad(uint32_t agent, uint32_t count, const uint32_t* attribs, const uint32_t* levels) {
    if (count > CHAR_MAX_ATTRIB_LOAD)
        count = CHAR_MAX_ATTRIB_LOAD;
    CharRecord record(CHAR_REQ_ATTRIB_LOAD);
    record.U32(agent);
    record.Count(count, attribs, CHAR_MAX_ATTRIB_LOAD, 4);
    record.Count(count, levels, CHAR_MAX_ATTRIB_LOAD, 4);
    record.Send();
}

void CharReqMinimapDraw(uint32_t value, uint32_t knotCount, const CharMinimapKnot* knots) {
    // Must hold before the loop below, since packed has room for exactly this many knots.
    ASSERTMSG(knotCount <= CHAR_MAX_MINIMAP_KNOTS, "knotCount <= arrsize(message.knotData)");
    uint32_t packed[CHAR_MAX_MINIMAP_KNOTS];
    // Puts y in the upper half and x in the lower: x = 5, y = 3 becomes 0x00030005. The mask keeps
    // higher bits of x, such as the sign bits of a negative value, from spilling into y.
    for (uint32_t i = 0; i < knotCount; ++i)
        packed[i] = (uint32_t)knots[i].y << 16 | ((uint32_t)knots[i].x & 0xffff);
    CharRecord record(CHAR_REQ_MINIMAP_DRAW);
    record.U32(value);
    record.Count(knotCount, packed, CHAR_MAX_MINIMAP_KNOTS, 4);
    record.Send();
}

// The cape is a fixed run of CHAR_CAPE_WORDS words, so it goes without a count slot and the caller
// must supply them all.
void CharReqGuildTabard(uint32_t vendor, const uint32_t cape[CHAR_CAPE_WORDS]) {
    ASSERT(cape);
    CharRecord record(CHAR_REQ_GUILD_TABARD);
    record.U32(vendor);
    for (uint32_t i = 0; i < CHAR_CAPE_WORDS; ++i)
        record.U32(cape[i]);
    record.Send();
}

// Picks between two messages. With no count array on either side the items go alone in the WHOLE
// form; one count array is enough to choose the longer form, which carries a count for each item
// on both sides.
void CharReqVendorTransact(uint32_t kind, uint32_t giveValue, uint32_t giveItemCount, const uint32_t* giveItems,
                           const uint32_t* giveCounts, uint32_t recvValue, uint32_t recvItemCount,
                           const uint32_t* recvItems, const uint32_t* recvCounts) {
    ASSERTMSG(giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERTMSG(recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    if (!giveCounts && !recvCounts) {
        CharRecord record(CHAR_REQ_VENDOR_TRANSACT_WHOLE);
        record.U32(kind);
        record.U32(giveValue);
        record.Count(giveItemCount, giveItems, CHAR_MAX_TRANSACT_ITEM_COUNT, 4);
        record.U32(recvValue);
        record.Count(recvItemCount, recvItems, CHAR_MAX_TRANSACT_ITEM_COUNT, 4);
        record.Send();
        return;
    }
    // Both arrays are sized to the item limit asserted at the top, and just their first
    // giveItemCount or recvItemCount entries are filled and sent.
    uint8_t give[CHAR_MAX_TRANSACT_ITEM_COUNT];
    uint8_t recv[CHAR_MAX_TRANSACT_ITEM_COUNT];
    // When just the other side has counts, each item here gets 1. Counts travel as single bytes,
    // so they must fit in 0 to 255; 300 would be sent as 44.
    for (uint32_t i = 0; i < giveItemCount; ++i)
        give[i] = giveCounts ? (uint8_t)giveCounts[i] : 1;
    for (uint32_t i = 0; i < recvItemCount; ++i)
        recv[i] = recvCounts ? (uint8_t)recvCounts[i] : 1;
    CharRecord record(CHAR_REQ_VENDOR_TRANSACT);
    record.U32(kind);
    record.U32(giveValue);
    // The items and their counts are separate arrays in the record, each led by the same number,
    // and are matched by position.
    record.Count(giveItemCount, giveItems, CHAR_MAX_TRANSACT_ITEM_COUNT, 4);
    record.Count(giveItemCount, give, CHAR_MAX_TRANSACT_ITEM_COUNT, 1);
    record.U32(recvValue);
    record.Count(recvItemCount, recvItems, CHAR_MAX_TRANSACT_ITEM_COUNT, 4);
    record.Count(recvItemCount, recv, CHAR_MAX_TRANSACT_ITEM_COUNT, 1);
    record.Send();
}

// Lays out the give and receive sides like the WHOLE form of CharReqVendorTransact, with the flag
// slot added after kind. There are no per-item counts in a quote.
void CharReqTraderQuote(uint32_t kind, bool flag, uint32_t giveValue, uint32_t giveItemCount, const uint32_t* giveItems,
                        uint32_t recvValue, uint32_t recvItemCount, const uint32_t* recvItems) {
    ASSERTMSG(giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERTMSG(recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    CharRecord record(CHAR_REQ_TRADER_QUOTE);
    record.U32(kind);
    record.U32(flag ? 1 : 0);
    record.U32(giveValue);
    record.Count(giveItemCount, giveItems, CHAR_MAX_TRANSACT_ITEM_COUNT, 4);
    record.U32(recvValue);
    record.Count(recvItemCount, recvItems, CHAR_MAX_TRANSACT_ITEM_COUNT, 4);
    record.Send();
}

// Skills beyond the number of hotkeys are dropped. For a shorter list the real count is sent and
// the remaining places are zero, so a list of 3 arrives as count 3 with zeros behind it.
void CharReqSkillbarLoad(uint32_t agent, uint32_t count, const uint32_t* skills) {
    if (count > CHAR_SKILL_HOTKEYS)
        count = CHAR_SKILL_HOTKEYS;
    CharRecord record(CHAR_REQ_SKILLBAR_LOAD);
    record.U32(agent);
    record.Count(count, skills, CHAR_SKILL_HOTKEYS, 4);
    record.Send();
}

// Has the same slots as CharReqAttribIncrease, so the message id alone gives the direction of the
// change.
void CharReqAttribDecrease(uint32_t agent, uint32_t sequence, uint32_t attrib) {
    CharRecord record(CHAR_REQ_ATTRIB_DECREASE);
    record.U32(agent);
    record.U32(sequence);
    record.U32(attrib);
    record.Send();
}

void CharReqAttribIncrease(uint32_t agent, uint32_t sequence, uint32_t attrib) {
    CharRecord record(CHAR_REQ_ATTRIB_INCREASE);
    record.U32(agent);
    record.U32(sequence);
    record.U32(attrib);
    record.Send();
}

void CharReqQuestAbandon(uint32_t quest) {
    CharRecord record(CHAR_REQ_QUEST_ABANDON);
    record.U32(quest);
    record.Send();
}

void CharReqQuestDescription(uint32_t quest) {
    CharRecord record(CHAR_REQ_QUEST_DESCRIPTION);
    record.U32(quest);
    record.Send();
}

// Carries no quest: the record is just the 4-byte id.
void CharReqQuestClearActive() {
    CharRecord record(CHAR_REQ_QUEST_CLEAR_ACTIVE);
    record.Send();
}

void CharReqQuestSetActive(uint32_t quest, uint32_t noMarker) {
    CharRecord record(CHAR_REQ_QUEST_SET_ACTIVE);
    record.U32(quest);
    record.U32(noMarker);
    record.Send();
}

void CharReqHeroSetAiMode(uint32_t agent, uint32_t mode) {
    CharRecord record(CHAR_REQ_HERO_SET_AI_MODE);
    record.U32(agent);
    record.U32(mode);
    record.Send();
}

void CharReqHeroLockTarget(uint32_t agent, uint32_t target) {
    CharRecord record(CHAR_REQ_HERO_LOCK_TARGET);
    record.U32(agent);
    record.U32(target);
    record.Send();
}

// Needs no target slot, so it is a message of its own instead of a CharReqHeroLockTarget with a
// special target.
void CharReqHeroUnlockTarget(uint32_t agent) {
    CharRecord record(CHAR_REQ_HERO_UNLOCK_TARGET);
    record.U32(agent);
    record.Send();
}

void CharReqDef22(uint32_t value) {
    CharRecord record(CHAR_REQ_DEF22);
    record.U32(value);
    record.Send();
}

void CharReqSkillbarUse(uint32_t agent, uint32_t hotKey) {
    CharRecord record(CHAR_REQ_SKILLBAR_USE);
    record.U32(agent);
    record.U32(hotKey);
    record.Send();
}

// The plane follows the point it belongs to, which makes 20 bytes with the id and agent.
// CharReqHeroFlagAll leaves out the agent and sends 16.
void CharReqHeroFlag(uint32_t agent, CharMsgPoint point, uint32_t plane) {
    CharRecord record(CHAR_REQ_HERO_FLAG);
    record.U32(agent);
    record.Point(point);
    record.U32(plane);
    record.Send();
}

void CharReqHeroFlagAll(CharMsgPoint point, uint32_t plane) {
    CharRecord record(CHAR_REQ_HERO_FLAG_ALL);
    record.Point(point);
    record.U32(plane);
    record.Send();
}

// Skill and copy go side by side as a pair, as in the other skill requests that take both.
// CharReqHeroSkillToggle uses the same first slots and ends before the target.
void CharReqHeroSkillUse(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t target) {
    CharRecord record(CHAR_REQ_HERO_SKILL_USE);
    record.U32(agent);
    record.U32(skill);
    record.U32(copy);
    record.U32(target);
    record.Send();
}

void CharReqHeroSkillToggle(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharRecord record(CHAR_REQ_HERO_SKILL_TOGGLE);
    record.U32(agent);
    record.U32(skill);
    record.U32(copy);
    record.Send();
}

void CharReqPartyAddHero(uint32_t hero) {
    CharRecord record(CHAR_REQ_PARTY_ADD_HERO);
    record.U32(hero);
    record.Send();
}

void CharReqPartyKickHero(uint32_t hero) {
    CharRecord record(CHAR_REQ_PARTY_KICK_HERO);
    record.U32(hero);
    record.Send();
}

void CharReqSetAiMode(uint32_t mode) {
    CharRecord record(CHAR_REQ_SET_AI_MODE);
    record.U32(mode);
    record.Send();
}

void CharReqEffectNotify(uint32_t agent, uint32_t value) {
    CharRecord record(CHAR_REQ_EFFECT_NOTIFY);
    record.U32(agent);
    record.U32(value);
    record.Send();
}

void CharReqEffectNotifySkill(uint32_t agent, uint32_t skill) {
    CharRecord record(CHAR_REQ_EFFECT_NOTIFY_SKILL);
    record.U32(agent);
    record.U32(skill);
    record.Send();
}

void CharReqCallAgent(uint32_t kind, uint32_t agent) {
    CharRecord record(CHAR_REQ_CALL_AGENT);
    record.U32(kind);
    record.U32(agent);
    record.Send();
}

void CharReqSkillMonitorNotify(uint32_t agent, uint32_t skill) {
    CharRecord record(CHAR_REQ_SKILL_MONITOR_NOTIFY);
    record.U32(agent);
    record.U32(skill);
    record.Send();
}

void CharReqWeaponSetUse(uint32_t set, uint32_t item1, uint32_t item2) {
    CharRecord record(CHAR_REQ_WEAPON_SET_USE);
    record.U32(set);
    record.U32(item1);
    record.U32(item2);
    record.Send();
}

void CharReqWorldAction0(uint32_t agent, uint32_t call) {
    CharRecord record(CHAR_REQ_WORLD_ACTION0);
    record.U32(agent);
    record.U32(call);
    record.Send();
}

// Matches CharReqSkillUse slot for slot; the caller's choice of function decides the message id
// and nothing else.
void CharReqSkillUseType14(uint32_t skill, uint32_t copy, uint32_t target, uint32_t flag) {
    CharRecord record(CHAR_REQ_SKILL_USE_TYPE14);
    record.U32(skill);
    record.U32(copy);
    record.U32(target);
    record.U32(flag);
    record.Send();
}

void CharReqGameViewCommand() {
    CharRecord record(CHAR_REQ_GAME_VIEW_COMMAND);
    record.Send();
}

void CharReqBuffDrop(uint32_t buffId) {
    CharRecord record(CHAR_REQ_BUFF_DROP);
    record.U32(buffId);
    record.Send();
}

void CharReqDef40(uint32_t value) {
    CharRecord record(CHAR_REQ_DEF40);
    record.U32(value);
    record.Send();
}

void CharReqGameViewMark(uint32_t value, uint32_t flag) {
    CharRecord record(CHAR_REQ_GAME_VIEW_MARK);
    record.U32(value);
    record.U32(flag);
    record.Send();
}

void CharReqInteractCancel() {
    CharRecord record(CHAR_REQ_INTERACT_CANCEL);
    record.Send();
}

void CharReqGameViewValue(uint32_t value) {
    CharRecord record(CHAR_REQ_GAME_VIEW_VALUE);
    record.U32(value);
    record.Send();
}

void CharReqItemEquip(uint32_t item) {
    CharRecord record(CHAR_REQ_ITEM_EQUIP);
    record.U32(item);
    record.Send();
}

void CharReqItemEquipOn(uint32_t agent, uint32_t item) {
    CharRecord record(CHAR_REQ_ITEM_EQUIP_ON);
    record.U32(agent);
    record.U32(item);
    record.Send();
}

void CharReqWeaponSetSelect(uint32_t slotIndex) {
    CharRecord record(CHAR_REQ_WEAPON_SET_SELECT);
    record.U32(slotIndex);
    record.Send();
}

// Sends just the agent, while world actions 0, 2, 3 and 5 add a call slot after it.
void CharReqWorldAction1(uint32_t agent) {
    CharRecord record(CHAR_REQ_WORLD_ACTION1);
    record.U32(agent);
    record.Send();
}

// The limit of 4 stands in the assert and in the array room, and both must change together with
// the message layout. The record stays at 32 bytes even with no values.
void CharReqGuildAddService(uint32_t selection, uint32_t value, uint32_t valuesCount, const uint32_t* values) {
    ASSERTMSG(valuesCount <= 4, "valuesCount <= arrsize(message.values)");
    CharRecord record(CHAR_REQ_GUILD_ADD_SERVICE);
    record.U32(selection);
    record.U32(value);
    record.Count(valuesCount, values, 4, 4);
    record.Send();
}

void CharReqGuildAdjustFaction(uint32_t value1, uint32_t value2, uint32_t value3) {
    CharRecord record(CHAR_REQ_GUILD_ADJUST_FACTION);
    record.U32(value1);
    record.U32(value2);
    record.U32(value3);
    record.Send();
}

// The slot sizes include the terminator, so the name keeps at most 31 characters and the tag at
// most 5. Longer texts are cut without notice; a caller that minds has to check first.
void CharReqGuildRegister(uint32_t vendor, const char16_t* name, const char16_t* tag) {
    CharRecord record(CHAR_REQ_GUILD_REGISTER);
    record.U32(vendor);
    record.Text(name, 32);
    record.Text(tag, 6);
    record.Send();
}

void CharReqDef53(uint32_t value, uint32_t valuesCount, const uint32_t* values) {
    ASSERTMSG(valuesCount <= 4, "valuesCount <= arrsize(message.values)");
    CharRecord record(CHAR_REQ_DEF53);
    record.U32(value);
    record.Count(valuesCount, values, 4, 4);
    record.Send();
}

void CharReqWorldAction2(uint32_t agent, uint32_t call) {
    CharRecord record(CHAR_REQ_WORLD_ACTION2);
    record.U32(agent);
    record.U32(call);
    record.Send();
}

// Shares its layout and its limit of 4 values with CharReqDef53, under a different id.
void CharReqDef56(uint32_t value, uint32_t valuesCount, const uint32_t* values) {
    ASSERTMSG(valuesCount <= 4, "valuesCount <= arrsize(message.values)");
    CharRecord record(CHAR_REQ_DEF56);
    record.U32(value);
    record.Count(valuesCount, values, 4, 4);
    record.Send();
}

void CharReqInteract(uint32_t agent) {
    CharRecord record(CHAR_REQ_INTERACT);
    record.U32(agent);
    record.Send();
}

void CharReqSkillPlace(uint32_t value) {
    CharRecord record(CHAR_REQ_SKILL_PLACE);
    record.U32(value);
    record.Send();
}

// The plane stands between the two points and goes with the first. Both points have the same type,
// so swapping them would compile and send a wrong record.
void CharReqMoveDirection(CharMsgPoint point, uint32_t plane, CharMsgPoint direction, uint32_t value) {
    CharRecord record(CHAR_REQ_MOVE_DIRECTION);
    record.Point(point);
    record.U32(plane);
    record.Point(direction);
    record.U32(value);
    record.Send();
}

// CharReqMoveToPosition and CharReqMoveToPoint send the same 16-byte layout; the three differ just
// in their id.
void CharReqMoveToPointKey(CharMsgPoint point, uint32_t plane) {
    CharRecord record(CHAR_REQ_MOVE_TO_POINT_KEY);
    record.Point(point);
    record.U32(plane);
    record.Send();
}

void CharReqWorldAction3(uint32_t agent, uint32_t call) {
    CharRecord record(CHAR_REQ_WORLD_ACTION3);
    record.U32(agent);
    record.U32(call);
    record.Send();
}

void CharReqSetFacing(uint32_t value1, uint32_t value2) {
    CharRecord record(CHAR_REQ_SET_FACING);
    record.U32(value1);
    record.U32(value2);
    record.Send();
}

void CharReqSetSecondaryProfession(uint32_t agent, uint32_t profession) {
    CharRecord record(CHAR_REQ_SET_SECONDARY_PROFESSION);
    record.U32(agent);
    record.U32(profession);
    record.Send();
}

void CharReqGameViewAgent(uint32_t agent) {
    CharRecord record(CHAR_REQ_GAME_VIEW_AGENT);
    record.U32(agent);
    record.Send();
}

void CharReqMapSelect(uint32_t value) {
    CharRecord record(CHAR_REQ_MAP_SELECT);
    record.U32(value);
    record.Send();
}

void CharReqGameViewValue2(uint32_t value) {
    CharRecord record(CHAR_REQ_GAME_VIEW_VALUE2);
    record.U32(value);
    record.Send();
}

// The data goes out as raw bytes behind its length. The record is 264 bytes whatever the length,
// with the unused part zero, and data may be null when bytes is zero.
void CharReqPrefData(uint32_t bytes, const void* data) {
    ASSERTMSG(bytes <= 256, "bytes <= sizeof(message.data)");
    CharRecord record(CHAR_REQ_PREF_DATA);
    record.Count(bytes, data, 256, 1);
    record.Send();
}

void CharReqSkillUse(uint32_t skill, uint32_t copy, uint32_t target, uint32_t flag) {
    CharRecord record(CHAR_REQ_SKILL_USE);
    record.U32(skill);
    record.U32(copy);
    record.U32(target);
    record.U32(flag);
    record.Send();
}

void CharReqMoveToPosition(CharMsgPoint point, uint32_t plane) {
    CharRecord record(CHAR_REQ_MOVE_TO_POSITION);
    record.Point(point);
    record.U32(plane);
    record.Send();
}

void CharReqMoveToPoint(CharMsgPoint point, uint32_t plane) {
    CharRecord record(CHAR_REQ_MOVE_TO_POINT);
    record.Point(point);
    record.U32(plane);
    record.Send();
}

void CharReqGameViewItem(uint32_t item) {
    CharRecord record(CHAR_REQ_GAME_VIEW_ITEM);
    record.U32(item);
    record.Send();
}

void CharReqTraderCancel(uint32_t kind) {
    CharRecord record(CHAR_REQ_TRADER_CANCEL);
    record.U32(kind);
    record.Send();
}

// Room for 122 units means at most 121 characters, and 252 bytes for the whole record.
void CharReqAccountNameSet(uint32_t kind, const char16_t* name) {
    CharRecord record(CHAR_REQ_ACCOUNT_NAME_SET);
    record.U32(kind);
    record.Text(name, 122);
    record.Send();
}

void CharReqItemUnequip(uint32_t slot, uint32_t bag, uint32_t index) {
    CharRecord record(CHAR_REQ_ITEM_UNEQUIP);
    record.U32(slot);
    record.U32(bag);
    record.U32(index);
    record.Send();
}

// The same three slots as CharReqItemUnequip, with the agent placed in front of them.
void CharReqItemUnequipOn(uint32_t agent, uint32_t slot, uint32_t bag, uint32_t index) {
    CharRecord record(CHAR_REQ_ITEM_UNEQUIP_ON);
    record.U32(agent);
    record.U32(slot);
    record.U32(bag);
    record.U32(index);
    record.Send();
}

void CharReqWorldAction5(uint32_t agent, uint32_t call) {
    CharRecord record(CHAR_REQ_WORLD_ACTION5);
    record.U32(agent);
    record.U32(call);
    record.Send();
}

void CharReqGameViewAgentValue(uint32_t agent, uint32_t value) {
    CharRecord record(CHAR_REQ_GAME_VIEW_AGENT_VALUE);
    record.U32(agent);
    record.U32(value);
    record.Send();
}

void CharReqNpcDialogChoice(uint32_t choice) {
    CharRecord record(CHAR_REQ_NPC_DIALOG_CHOICE);
    record.U32(choice);
    record.Send();
}

// Despite their names, the five byte arguments each fill a whole 32-bit slot and are not narrowed
// here.
void CharReqDef82(uint32_t value1, uint32_t value2, uint32_t byte1, uint32_t byte2, uint32_t byte3, uint32_t byte4, uint32_t byte5) {
    CharRecord record(CHAR_REQ_DEF82);
    record.U32(value1);
    record.U32(value2);
    record.U32(byte1);
    record.U32(byte2);
    record.U32(byte3);
    record.U32(byte4);
    record.U32(byte5);
    record.Send();
}

void CharReqHairStyleSet(uint32_t value) {
    CharRecord record(CHAR_REQ_HAIR_STYLE_SET);
    record.U32(value);
    record.Send();
}

void CharReqMercenarySet(uint32_t hero, uint32_t value) {
    CharRecord record(CHAR_REQ_MERCENARY_SET);
    record.U32(hero);
    record.U32(value);
    record.Send();
}

void CharReqAttribTip(uint32_t value1, uint32_t value2) {
    CharRecord record(CHAR_REQ_ATTRIB_TIP);
    record.U32(value1);
    record.U32(value2);
    record.Send();
}

void CharReqTitleDisplay(uint32_t title) {
    CharRecord record(CHAR_REQ_TITLE_DISPLAY);
    record.U32(title);
    record.Send();
}

// Hiding has its own id and no argument, so no title value has to be set aside for it.
void CharReqTitleHide() {
    CharRecord record(CHAR_REQ_TITLE_HIDE);
    record.Send();
}

void CharReqSkillCaptureCancel() {
    CharRecord record(CHAR_REQ_SKILL_CAPTURE_CANCEL);
    record.Send();
}

void CharReqSkillCapture(uint32_t value) {
    CharRecord record(CHAR_REQ_SKILL_CAPTURE);
    record.U32(value);
    record.Send();
}

// Here the hotkey comes before the skill and copy, whereas CharReqSkillbarMove puts it after them.
// All are plain 32-bit values, so the compiler won't catch a mix-up.
void CharReqSkillbarSet(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    CharRecord record(CHAR_REQ_SKILLBAR_SET);
    record.U32(agent);
    record.U32(hotKey);
    record.U32(skill);
    record.U32(copy);
    record.Send();
}

// Names both places by skill and copy, not by hotkey, and each copy must directly follow its own
// skill.
void CharReqSkillbarSwap(uint32_t agent, uint32_t skill1, uint32_t copy1, uint32_t skill2, uint32_t copy2) {
    CharRecord record(CHAR_REQ_SKILLBAR_SWAP);
    record.U32(agent);
    record.U32(skill1);
    record.U32(copy1);
    record.U32(skill2);
    record.U32(copy2);
    record.Send();
}

void CharReqSkillbarMove(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t hotKey) {
    CharRecord record(CHAR_REQ_SKILLBAR_MOVE);
    record.U32(agent);
    record.U32(skill);
    record.U32(copy);
    record.U32(hotKey);
    record.Send();
}

void CharReqCharCreateChoice(uint32_t value1, uint32_t value2) {
    CharRecord record(CHAR_REQ_CHAR_CREATE_CHOICE);
    record.U32(value1);
    record.U32(value2);
    record.Send();
}

void CharReqDef95(const char16_t* name) {
    CharRecord record(CHAR_REQ_DEF95);
    record.Text(name, 32);
    record.Send();
}

// Since the name fills 64 bytes whatever its length, the value always lands at offset 68.
// CharReqVote uses the same layout.
void CharReqDef96(const char16_t* name, uint32_t value) {
    CharRecord record(CHAR_REQ_DEF96);
    record.Text(name, 32);
    record.U32(value);
    record.Send();
}

void CharReqVote(const char16_t* name, uint32_t vote) {
    CharRecord record(CHAR_REQ_VOTE);
    record.Text(name, 32);
    record.U32(vote);
    record.Send();
}

// The agent goes before the target, the same order as in CharReqHeroLockTarget.
void CharReqSelectAgent(uint32_t agent, uint32_t target) {
    CharRecord record(CHAR_REQ_SELECT_AGENT);
    record.U32(agent);
    record.U32(target);
    record.Send();
}
