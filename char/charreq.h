// The senders of the character messages: each packs its arguments into the
// message's record and sends it on the game connection. Arrays go as a count
// and a pointer; texts are cut to their fields. Senders hold no state and
// rely on their callers for the ranges of ids.
#pragma once

#include <cstdint>

// Most items a vendor or trader transaction gives or receives.
constexpr uint32_t CHAR_MAX_TRANSACT_ITEM_COUNT = 16;
constexpr uint32_t CHAR_MAX_ATTRIB_LOAD = 16;
constexpr uint32_t CHAR_SKILL_HOTKEYS = 8;
constexpr uint32_t CHAR_MAX_MINIMAP_KNOTS = 16;
constexpr uint32_t CHAR_CAPE_WORDS = 7;

// A map point {x, y}.
struct CharMsgPoint {
    float x;
    float y;
};

// A knot of a compass drawing; it travels as y << 16 | (x & 0xffff).
struct CharMinimapKnot {
    int32_t x;
    int32_t y;
};

// Both lists take the same count; more than 16 are cut to 16.
void CharReqAttribLoad(uint32_t agent, uint32_t count, const uint32_t* attribs, const uint32_t* levels);
// At most 16 knots.
void CharReqMinimapDraw(uint32_t value, uint32_t knotCount, const CharMinimapKnot* knots);
// The seven words of the cape record.
void CharReqGuildTabard(uint32_t vendor, const uint32_t cape[CHAR_CAPE_WORDS]);
// Lists of at most 16 items each. With a give-count or a receive-count list
// it sends the counted form (message 75; a missing count list counts 1 for
// each item, and each count travels as its low byte); with neither, the
// form without counts (message 72).
void CharReqVendorTransact(uint32_t kind, uint32_t giveValue, uint32_t giveItemCount, const uint32_t* giveItems,
                           const uint32_t* giveCounts, uint32_t recvValue, uint32_t recvItemCount,
                           const uint32_t* recvItems, const uint32_t* recvCounts);
// Lists of at most 16 items each.
void CharReqTraderQuote(uint32_t kind, bool flag, uint32_t giveValue, uint32_t giveItemCount, const uint32_t* giveItems,
                        uint32_t recvValue, uint32_t recvItemCount, const uint32_t* recvItems);
// More than 8 skills are cut to 8.
void CharReqSkillbarLoad(uint32_t agent, uint32_t count, const uint32_t* skills);

// The others copy their arguments; counted lists at most their field's
// limit (fatal beyond it).
void CharReqAttribDecrease(uint32_t agent, uint32_t sequence, uint32_t attrib);
void CharReqAttribIncrease(uint32_t agent, uint32_t sequence, uint32_t attrib);
void CharReqQuestAbandon(uint32_t quest);
void CharReqQuestDescription(uint32_t quest);
void CharReqQuestClearActive();
void CharReqQuestSetActive(uint32_t quest, uint32_t noMarker);
void CharReqHeroSetAiMode(uint32_t agent, uint32_t mode);
void CharReqHeroLockTarget(uint32_t agent, uint32_t target);
void CharReqHeroUnlockTarget(uint32_t agent);
void CharReqDef22(uint32_t value);
void CharReqSkillbarUse(uint32_t agent, uint32_t hotKey);
void CharReqHeroFlag(uint32_t agent, CharMsgPoint point, uint32_t plane);
void CharReqHeroFlagAll(CharMsgPoint point, uint32_t plane);
void CharReqHeroSkillUse(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t target);
void CharReqHeroSkillToggle(uint32_t agent, uint32_t skill, uint32_t copy);
void CharReqPartyAddHero(uint32_t hero);
void CharReqPartyKickHero(uint32_t hero);
void CharReqSetAiMode(uint32_t mode);
void CharReqEffectNotify(uint32_t agent, uint32_t value);
void CharReqEffectNotifySkill(uint32_t agent, uint32_t skill);
void CharReqCallAgent(uint32_t kind, uint32_t agent);
void CharReqSkillMonitorNotify(uint32_t agent, uint32_t skill);
void CharReqWeaponSetUse(uint32_t set, uint32_t item1, uint32_t item2);
void CharReqWorldAction0(uint32_t agent, uint32_t call);
void CharReqSkillUseType14(uint32_t skill, uint32_t copy, uint32_t target, uint32_t flag);
void CharReqGameViewCommand();
void CharReqBuffDrop(uint32_t buffId);
void CharReqDef40(uint32_t value);
void CharReqGameViewMark(uint32_t value, uint32_t flag);
void CharReqInteractCancel();
void CharReqGameViewValue(uint32_t value);
void CharReqItemEquip(uint32_t item);
void CharReqItemEquipOn(uint32_t agent, uint32_t item);
void CharReqWeaponSetSelect(uint32_t slotIndex);
void CharReqWorldAction1(uint32_t agent);
void CharReqGuildAddService(uint32_t selection, uint32_t value, uint32_t valuesCount, const uint32_t* values);
void CharReqGuildAdjustFaction(uint32_t value1, uint32_t value2, uint32_t value3);
void CharReqGuildRegister(uint32_t vendor, const char16_t* name, const char16_t* tag);
void CharReqDef53(uint32_t value, uint32_t valuesCount, const uint32_t* values);
void CharReqWorldAction2(uint32_t agent, uint32_t call);
void CharReqDef56(uint32_t value, uint32_t valuesCount, const uint32_t* values);
void CharReqInteract(uint32_t agent);
void CharReqSkillPlace(uint32_t value);
void CharReqMoveDirection(CharMsgPoint point, uint32_t plane, CharMsgPoint direction, uint32_t value);
void CharReqMoveToPointKey(CharMsgPoint point, uint32_t plane);
void CharReqWorldAction3(uint32_t agent, uint32_t call);
void CharReqSetFacing(uint32_t value1, uint32_t value2);
void CharReqSetSecondaryProfession(uint32_t agent, uint32_t profession);
void CharReqGameViewAgent(uint32_t agent);
void CharReqMapSelect(uint32_t value);
void CharReqGameViewValue2(uint32_t value);
void CharReqPrefData(uint32_t bytes, const void* data);
void CharReqSkillUse(uint32_t skill, uint32_t copy, uint32_t target, uint32_t flag);
void CharReqMoveToPosition(CharMsgPoint point, uint32_t plane);
void CharReqMoveToPoint(CharMsgPoint point, uint32_t plane);
void CharReqGameViewItem(uint32_t item);
void CharReqTraderCancel(uint32_t kind);
void CharReqAccountNameSet(uint32_t kind, const char16_t* name);
void CharReqItemUnequip(uint32_t slot, uint32_t bag, uint32_t index);
void CharReqItemUnequipOn(uint32_t agent, uint32_t slot, uint32_t bag, uint32_t index);
void CharReqWorldAction5(uint32_t agent, uint32_t call);
void CharReqGameViewAgentValue(uint32_t agent, uint32_t value);
void CharReqNpcDialogChoice(uint32_t choice);
void CharReqDef82(uint32_t value1, uint32_t value2, uint32_t byte1, uint32_t byte2, uint32_t byte3, uint32_t byte4, uint32_t byte5);
void CharReqHairStyleSet(uint32_t value);
void CharReqMercenarySet(uint32_t hero, uint32_t value);
void CharReqAttribTip(uint32_t value1, uint32_t value2);
void CharReqTitleDisplay(uint32_t title);
void CharReqTitleHide();
void CharReqSkillCaptureCancel();
void CharReqSkillCapture(uint32_t value);
void CharReqSkillbarSet(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy);
void CharReqSkillbarSwap(uint32_t agent, uint32_t skill1, uint32_t copy1, uint32_t skill2, uint32_t copy2);
void CharReqSkillbarMove(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t hotKey);
void CharReqCharCreateChoice(uint32_t value1, uint32_t value2);
void CharReqDef95(const char16_t* name);
void CharReqDef96(const char16_t* name, uint32_t value);
void CharReqVote(const char16_t* name, uint32_t vote);
void CharReqSelectAgent(uint32_t agent, uint32_t target);
