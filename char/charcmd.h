// Player commands: what the user interface does to the game through the
// character client. Most check the controlled character first (it exists,
// or it lives) and then send one request; movement also moves the
// character at once, ahead of the server. A command whose check fails does
// nothing and reports nothing.
#pragma once

#include <cstdint>

#include "char/charreq.h"
#include "engine/agent/agent.h"

constexpr uint32_t CHAR_VOTES = 6;

// Sent whatever the state.
void CharCliEffectNotify(uint32_t agent, uint32_t value);
void CharCliEffectNotifySkill(uint32_t agent, uint32_t skill);
void CharCliCallAgent(uint32_t kind, uint32_t agent);
void CharCliSkillMonitorNotify(uint32_t agent, uint32_t skill);
void CharCliWeaponSetUse(uint32_t set, uint32_t item1, uint32_t item2);
void CharCliMinimapDrawSend(uint32_t value, uint32_t count, const CharMinimapKnot* knots);
void CharCliGameViewValue(uint32_t value);
void CharCliItemEquip(uint32_t item);
void CharCliItemEquipOn(uint32_t agent, uint32_t item);
void CharCliWeaponSetSelect(uint32_t slotIndex);
void CharCliGameViewAgent(uint32_t agent);
void CharCliMapSelect(uint32_t value);
void CharCliGameViewValue2(uint32_t value);
void CharCliItemUnequip(uint32_t slot, uint32_t bag, uint32_t index);
void CharCliItemUnequipOn(uint32_t agent, uint32_t slot, uint32_t bag, uint32_t index);
void CharCliHairStyleSet(uint32_t value);
void CharCliAttribTip(uint32_t value1, uint32_t value2);
void CharCliTitleDisplay(uint32_t title);
void CharCliTitleHide();
void CharCliSkillCaptureCancel();
void CharCliSkillCapture(uint32_t value);
void CharCliCharCreateChoice(uint32_t value1, uint32_t value2);
// vote below CHAR_VOTES (fatal otherwise).
void CharCliVote(const char16_t* name, uint32_t vote);
void CharCliSelectAgent(uint32_t agent, uint32_t target);

// On a game map only.
void CharCliGameViewMark(uint32_t value);
void CharCliGameViewMarkFlag(uint32_t value, uint32_t flag);
// Drops on the ground, on a game map only, checked against what the item
// client holds now: a drag began earlier and the server may have taken the
// gold or the item since. Gold up to the amount carried; an item still held,
// a count of 1 up to its quantity (one byte on the wire). Anything else is
// logged and sends nothing.
void CharCliDropGold(uint32_t amount);
void CharCliDropItem(uint32_t item, uint32_t count);
// On a game map with a controlled character, whose path is dropped first.
void CharCliWorldAction0(uint32_t agent, uint32_t call);

// With a controlled character, living or not.
void CharCliBuffDrop(uint32_t buffId);
void CharCliSetAutoFace(uint32_t on);
// Only while the controlled character holds a bundle.
void CharCliInteractCancel();

// With a living controlled character.
void CharCliGameViewCommand();
void CharCliGuildAddService(uint32_t selection, uint32_t value, uint32_t count, const uint32_t* values);
void CharCliGuildAdjustFaction(uint32_t value1, uint32_t value2, uint32_t value3);
void CharCliGuildRegister(uint32_t vendor, const char16_t* name, const char16_t* tag);
void CharCliGuildTabard(uint32_t vendor, const uint32_t cape[CHAR_CAPE_WORDS]);
void CharCliInteractAgent(uint32_t agent);
void CharCliSkillPlace(uint32_t value);
void CharCliTraderCancel(uint32_t kind);
void CharCliTraderQuote(uint32_t kind, bool flag, uint32_t giveValue, uint32_t giveCount, const uint32_t* giveItems,
                        uint32_t recvValue, uint32_t recvCount, const uint32_t* recvItems);
void CharCliAccountNameSet(uint32_t kind, const char16_t* name);
void CharCliNpcDialogChoice(uint32_t choice);
void CharCliSetFaceDir(const float direction[2]);
// A give-count list that names each item's whole quantity is sent as none,
// so that without receive counts the short form goes out.
void CharCliVendorTransact(uint32_t kind, uint32_t giveValue, uint32_t giveCount, const uint32_t* giveItems,
                           const uint32_t* giveCounts, uint32_t recvValue, uint32_t recvCount,
                           const uint32_t* recvItems, const uint32_t* recvCounts);
// Rotation in -1..1 (fatal otherwise), checked before the character.
void CharCliTurn(float rotation);
// The path is dropped before sending.
void CharCliWorldAction1(uint32_t agent);
void CharCliWorldAction2(uint32_t agent, uint32_t call);
void CharCliWorldAction3(uint32_t agent, uint32_t call);
void CharCliWorldAction5(uint32_t agent, uint32_t call);
void CharCliGameViewItem(uint32_t item);
void CharCliGameViewAgentValue(uint32_t agent, uint32_t value);

// Movement. Keys: the character moves by direction x scale now, the kind
// from the signs of the forward and side axes; sent when `send` is not 0.
void CharCliMoveDirection(const float direction[2], float scale, float forward, float side, uint32_t send);
// The key movement kind of the axes' signs.
uint32_t CharCliMoveKind(float forward, float side);
// A click inside the map's rectangle: the character walks there and the
// server is told even when no path was found.
void CharCliMoveToPointKey(const AgentPoint& position);
// The same test; only the server is told.
void CharCliMoveToPoint(const AgentPoint& position);
// Reports the controlled character's position when it moved a unit or
// changed plane since the last report, stopping it there.
void CharCliReportPosition();
// The look direction of a character the player may steer (living, not held
// by its record's flag 0x10); ignored otherwise.
void CharCliSetLookDirection(const float direction[2]);
// The controlled character moved less than 2500 ms ago (agent clock).
constexpr uint32_t CHAR_MOVED_RECENTLY_MS = 2500;
bool CharCliPlayerMovedRecently();
// Drops the controlled character's path; the path-stopped broadcast
// (0x1000004f) follows.
void CharCliClearMove();
