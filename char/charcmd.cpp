// Player commands.
#include "char/charcmd.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "char/charbase.h"
#include "char/charcontext.h"
#include "char/charequip.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "item/cli/itemcli.h"
#include "mission/cli/mscliapi.h"

namespace {

constexpr uint32_t GAME_MAP = 1;
// The flag CharCliGameViewMark sends for callers that name none; CharCliGameViewMarkFlag sends the
// caller's own.
constexpr uint32_t MARK_FLAG = 1;

// Null both when there is no context and when the context controls nobody, so callers need a
// single test. CharCliContextReset clears the pointer on a map change, so each command asks again
// instead of keeping a copy.
CharBase* Controlled() {
    const CharCliContext* context = CharCliContextGet();
    return context ? context->playerControlledChar : nullptr;
}

// A dead character reads the same as none, so one null test in a command covers no context, no
// controlled character and a dead one.
CharBase* Living() {
    CharBase* character = Controlled();
    return character && !character->IsDead() ? character : nullptr;
}

// Living and not held by its record's flag 0x10: the one the player may
// move and turn.
CharBase* Steerable() {
    CharBase* character = Living();
    return character && !(character->m_flags & CHAR_BASE_FLAG_NPC_20) ? character : nullptr;
}

// Living, with its path dropped ahead of the request.
bool LivingStopped() {
    // The result tells the caller whether to send. A dead character returns false and its path is
    // left alone.
    CharBase* character = Living();
    if (character)
        character->StopPath();
    return character != nullptr;
}

bool OnGameMap() {
    return MissionCliGetMap() == GAME_MAP;
}

// Without a map no point is inside, and the rectangle is not asked for. The bounds are half open:
// with x0 = 0 and x1 = 100, an x of 0 or 99.5 passes and 100 does not. A NaN coordinate fails the
// comparisons and so counts as outside.
bool InsideMap(const AgentPoint& point) {
    if (!MapIsCreated())
        return false;
    MapRect rect;
    MapGetRect(&rect);
    return point.x >= rect.x0 && point.x < rect.x1 && point.y >= rect.y0 && point.y < rect.y1;
}

// No path: the path goes, and a character off the walkable map takes the
// server's word for where everyone is.
void Recover(CharBase* character) {
    // The path goes in either case; only the resync depends on the position test, and it covers
    // all agents, not just this one.
    character->StopPath();
    AgentPoint p;
    AgentGetPosition(&p, character->m_agent);
    if (MapIsCreated() && !MapIsPositionValid(MapPos{p.x, p.y, p.plane, p.reserved}))
        AgentResyncAll();
}

// Leaves out the plane, which the movement requests take as an argument of their own.
CharMsgPoint Xy(const AgentPoint& p) {
    return {p.x, p.y};
}

// Whether every count is its item's whole quantity.
bool WholeQuantities(uint32_t count, const uint32_t* items, const uint32_t* counts) {
    // Stops at the first mismatch: counts of 5 and 3 against held quantities of 5 and 4 fail at
    // the second item. An empty list is whole. The item slot and the item's validity are tested
    // before its quantity is asked for.
    for (uint32_t i = 0; i < count; ++i) {
        // A stack the item client no longer holds has no quantity to match.
        if (!PropGet(PROP_SLOT_ITEM) || !ItemCliValidate(items[i]) || counts[i] != ItemCliGetQuantity(items[i]))
            return false;
    }
    return true;
}

}  // namespace

void CharCliEffectNotify(uint32_t agent, uint32_t value) {
    CharReqEffectNotify(agent, value);
}

void CharCliEffectNotifySkill(uint32_t agent, uint32_t skill) {
    CharReqEffectNotifySkill(agent, skill);
}

void CharCliCallAgent(uint32_t kind, uint32_t agent) {
    CharReqCallAgent(kind, agent);
}

void CharCliSkillMonitorNotify(uint32_t agent, uint32_t skill) {
    CharReqSkillMonitorNotify(agent, skill);
}

void CharCliWeaponSetUse(uint32_t set, uint32_t item1, uint32_t item2) {
    CharReqWeaponSetUse(set, item1, item2);
}

void CharCliMinimapDrawSend(uint32_t value, uint32_t count, const CharMinimapKnot* knots) {
    CharReqMinimapDraw(value, count, knots);
}

// Sends the same request as CharCliDropGold, but takes the value as it comes, with no map or gold
// test.
void CharCliGameViewValue(uint32_t value) {
    CharReqGameViewValue(value);
}

void CharCliItemEquip(uint32_t item) {
    CharReqItemEquip(item);
}

void CharCliItemEquipOn(uint32_t agent, uint32_t item) {
    CharReqItemEquipOn(agent, item);
}

void CharCliWeaponSetSelect(uint32_t slotIndex) {
    CharReqWeaponSetSelect(slotIndex);
}

void CharCliGameViewAgent(uint32_t agent) {
    CharReqGameViewAgent(agent);
}

void CharCliMapSelect(uint32_t value) {
    CharReqMapSelect(value);
}

void CharCliGameViewValue2(uint32_t value) {
    CharReqGameViewValue2(value);
}

void CharCliItemUnequip(uint32_t slot, uint32_t bag, uint32_t index) {
    CharReqItemUnequip(slot, bag, index);
}

void CharCliItemUnequipOn(uint32_t agent, uint32_t slot, uint32_t bag, uint32_t index) {
    CharReqItemUnequipOn(agent, slot, bag, index);
}

void CharCliHairStyleSet(uint32_t value) {
    CharReqHairStyleSet(value);
}

void CharCliAttribTip(uint32_t value1, uint32_t value2) {
    CharReqAttribTip(value1, value2);
}

void CharCliTitleDisplay(uint32_t title) {
    CharReqTitleDisplay(title);
}

void CharCliTitleHide() {
    CharReqTitleHide();
}

void CharCliSkillCaptureCancel() {
    CharReqSkillCaptureCancel();
}

void CharCliSkillCapture(uint32_t value) {
    CharReqSkillCapture(value);
}

void CharCliCharCreateChoice(uint32_t value1, uint32_t value2) {
    CharReqCharCreateChoice(value1, value2);
}

void CharCliVote(const char16_t* name, uint32_t vote) {
    // Votes 0 to 5 pass; 6 and up stop here, before a request is made.
    ASSERTMSG(vote < CHAR_VOTES, "vote < CHAR_VOTES");
    CharReqVote(name, vote);
}

void CharCliSelectAgent(uint32_t agent, uint32_t target) {
    CharReqSelectAgent(agent, target);
}

void CharCliGameViewMark(uint32_t value) {
    if (OnGameMap())
        CharReqGameViewMark(value, MARK_FLAG);
}

// The request is the one CharCliDropItem sends, where the item and the count take the places of
// value and flag.
void CharCliGameViewMarkFlag(uint32_t value, uint32_t flag) {
    if (OnGameMap())
        CharReqGameViewMark(value, flag);
}

void CharCliDropGold(uint32_t amount) {
    if (!OnGameMap())
        return;
    // Without an item client or an inventory this is 0, so the next test refuses every amount.
    const uint32_t carried = PropGet(PROP_SLOT_ITEM) && ItemCliHasInventory() ? ItemCliGetGold() : 0;
    // With 100 carried, amounts 1 to 100 are sent, while 0 and 101 are logged and dropped.
    if (amount == 0 || amount > carried) {
        LogMsg(LOG_WARNING, "Char: a drop of %u gold with %u carried, not sent", amount, carried);
        return;
    }
    CharReqGameViewValue(amount);
}

void CharCliDropItem(uint32_t item, uint32_t count) {
    if (!OnGameMap())
        return;
    const bool held = PropGet(PROP_SLOT_ITEM) && ItemCliValidate(item);
    // An item that is no stack counts as one.
    const uint32_t quantity = held ? std::max(ItemCliGetQuantity(item), 1u) : 0;
    // An item no longer held has quantity 0, so every count fails. The byte limit applies on its
    // own: from a stack of 300, a count of 255 goes out and 256 does not, though that many are
    // held.
    if (count == 0 || count > quantity || count > UINT8_MAX) {
        LogMsg(LOG_WARNING, "Char: a drop of %u of item %u with %u held, not sent", count, item, quantity);
        return;
    }
    CharReqGameViewMark(item, count);
}

void CharCliWorldAction0(uint32_t agent, uint32_t call) {
    CharBase* character = Controlled();
    // Both tests come before StopPath, so a refused action leaves the path as it was. The test is
    // Controlled and not Living, so a dead character passes here, unlike in actions 1, 2, 3 and 5.
    if (!OnGameMap() || !character)
        return;
    character->StopPath();
    CharReqWorldAction0(agent, call);
}

void CharCliBuffDrop(uint32_t buffId) {
    if (Controlled())
        CharReqBuffDrop(buffId);
}

void CharCliSetAutoFace(uint32_t on) {
    // Acts on the character object directly; this command makes no request of its own.
    if (CharBase* character = Controlled())
        character->SetAutoFace(on);
}

void CharCliInteractCancel() {
    const CharBase* character = Controlled();
    // Its own agent's object: the one the agent layer holds for it.
    const CharBase* held = character ? CharBaseFind(character->m_agent) : nullptr;
    // All three conditions are needed: the hand-carried kind with an empty first equip entry sends
    // nothing, and neither does an agent whose object is not found.
    if (held && held->m_weaponKind == ITEM_TYPE_HAND_CARRIED && held->m_equip[0])
        CharReqInteractCancel();
}

void CharCliGameViewCommand() {
    if (Living())
        CharReqGameViewCommand();
}

void CharCliGuildAddService(uint32_t selection, uint32_t value, uint32_t count, const uint32_t* values) {
    if (Living())
        CharReqGuildAddService(selection, value, count, values);
}

void CharCliGuildAdjustFaction(uint32_t value1, uint32_t value2, uint32_t value3) {
    if (Living())
        CharReqGuildAdjustFaction(value1, value2, value3);
}

void CharCliGuildRegister(uint32_t vendor, const char16_t* name, const char16_t* tag) {
    if (Living())
        CharReqGuildRegister(vendor, name, tag);
}

void CharCliGuildTabard(uint32_t vendor, const uint32_t cape[CHAR_CAPE_WORDS]) {
    if (Living())
        CharReqGuildTabard(vendor, cape);
}

void CharCliInteractAgent(uint32_t agent) {
    if (Living())
        CharReqInteract(agent);
}

void CharCliSkillPlace(uint32_t value) {
    if (Living())
        CharReqSkillPlace(value);
}

void CharCliTraderCancel(uint32_t kind) {
    if (Living())
        CharReqTraderCancel(kind);
}

void CharCliTraderQuote(uint32_t kind, bool flag, uint32_t giveValue, uint32_t giveCount, const uint32_t* giveItems,
                        uint32_t recvValue, uint32_t recvCount, const uint32_t* recvItems) {
    if (Living())
        CharReqTraderQuote(kind, flag, giveValue, giveCount, giveItems, recvValue, recvCount, recvItems);
}

void CharCliAccountNameSet(uint32_t kind, const char16_t* name) {
    if (Living())
        CharReqAccountNameSet(kind, name);
}

void CharCliNpcDialogChoice(uint32_t choice) {
    if (Living())
        CharReqNpcDialogChoice(choice);
}

void CharCliSetFaceDir(const float direction[2]) {
    // Asks only for a living character, so one held by its record's flag can still be faced this
    // way, while CharCliSetLookDirection ignores it.
    if (CharBase* character = Living())
        character->SetFaceDir(direction);
}

void CharCliVendorTransact(uint32_t kind, uint32_t giveValue, uint32_t giveCount, const uint32_t* giveItems,
                           const uint32_t* giveCounts, uint32_t recvValue, uint32_t recvCount,
                           const uint32_t* recvItems, const uint32_t* recvCounts) {
    if (!Living())
        return;
    // Quantities are compared at the moment of sending. For stacks of 5 and 3, counts of 5 and 3
    // become none, while 5 and 2 are passed on as a list. Only the local pointer is cleared, so
    // the caller's array stays as it was; the receive counts are never reduced this way.
    if (giveCounts && WholeQuantities(giveCount, giveItems, giveCounts))
        giveCounts = nullptr;
    CharReqVendorTransact(kind, giveValue, giveCount, giveItems, giveCounts, recvValue, recvCount, recvItems,
                          recvCounts);
}

void CharCliTurn(float rotation) {
    // Both ends are allowed. A NaN fails the comparisons and is caught here too.
    ASSERTMSG(rotation >= -1.0f && rotation <= 1.0f, "(rotation >= -1.0f) && (rotation <= 1.0f)");
    if (CharBase* character = Steerable())
        character->Turn(rotation);
}

void CharCliWorldAction1(uint32_t agent) {
    // The condition also does work: LivingStopped drops the path as it tests, so replacing it with
    // Living would send the action while the character keeps walking its path.
    if (LivingStopped())
        CharReqWorldAction1(agent);
}

void CharCliWorldAction2(uint32_t agent, uint32_t call) {
    if (LivingStopped())
        CharReqWorldAction2(agent, call);
}

void CharCliWorldAction3(uint32_t agent, uint32_t call) {
    if (LivingStopped())
        CharReqWorldAction3(agent, call);
}

void CharCliWorldAction5(uint32_t agent, uint32_t call) {
    if (LivingStopped())
        CharReqWorldAction5(agent, call);
}

void CharCliGameViewItem(uint32_t item) {
    if (LivingStopped())
        CharReqGameViewItem(item);
}

void CharCliGameViewAgentValue(uint32_t agent, uint32_t value) {
    if (LivingStopped())
        CharReqGameViewAgentValue(agent, value);
}

// Forward decides the group and side picks within it: (1, -1) gives 2, (-0.5, 0.2) gives 6 and (0,
// 1) gives 8. With both axes at 0 the result is 1, the same as straight ahead.
uint32_t CharCliMoveKind(float forward, float side) {
    if (forward > 0)
        return side < 0 ? 2 : side > 0 ? 3 : 1;
    if (forward < 0)
        return side < 0 ? 5 : side > 0 ? 6 : 4;
    return side < 0 ? 7 : side > 0 ? 8 : 1;
}

void CharCliMoveDirection(const float direction[2], float scale, float forward, float side, uint32_t send) {
    CharBase* character = Steerable();
    if (!character)
        return;
    AgentPoint p;
    // Read once, before the move; the local move and the request both use this reading. It is not
    // read again after Recover.
    AgentGetPosition(&p, character->m_agent);
    // A direction of (0, 1) with a scale of 50 gives a displacement of (0, 50).
    const float displacement[2] = {direction[0] * scale, direction[1] * scale};
    const uint32_t kind = CharCliMoveKind(forward, side);
    // A refused move leads to Recover but does not end the command: whether the request goes out
    // depends on `send` alone.
    if (!character->MoveDirection(p, direction, displacement, kind))
        Recover(character);
    if (send)
        CharReqMoveDirection(Xy(p), (uint32_t)p.plane, {displacement[0], displacement[1]}, kind);
}

void CharCliMoveToPointKey(const AgentPoint& position) {
    CharBase* character = Steerable();
    if (!InsideMap(position) || !character)
        return;
    // The local walk starts before the request is sent. After a failure control falls through, so
    // the request carries the point that was asked for, not where the character stands.
    if (!character->MoveToPoint(position))
        Recover(character);
    CharReqMoveToPointKey(Xy(position), (uint32_t)position.plane);
}

void CharCliMoveToPoint(const AgentPoint& position) {
    // Steerable serves only as a test here; the character object, and any path it is on, is left
    // untouched.
    if (InsideMap(position) && Steerable())
        CharReqMoveToPoint(Xy(position), (uint32_t)position.plane);
}

void CharCliReportPosition() {
    CharBase* character = Steerable();
    if (!character)
        return;
    // Not tested for null, because Steerable has just found the character through this same
    // context.
    CharCliContext* context = CharCliContextGet();
    AgentPoint p;
    AgentGetPosition(&p, character->m_agent);
    const CharCliPosition& last = context->lastReportedPos;
    // Each axis is tested by itself, against the last report and not the last call. From (100,
    // 100), a move to (100.9, 100.9) is not reported, but two steps of 0.6 along x add up to 1.2
    // and are. After a reset the stored x and y are infinite, so the difference is never below 1
    // and the first report goes out.
    if (std::fabs(p.x - last.x) < 1 && std::fabs(p.y - last.y) < 1 && (uint32_t)p.plane == last.plane)
        return;
    // Must follow the test, since `last` refers to this same record. The reserved word is stored
    // but takes no part in the comparison.
    context->lastReportedPos = {p.x, p.y, (uint32_t)p.plane, p.reserved};
    character->Stop();
    CharReqMoveToPosition(Xy(p), (uint32_t)p.plane);
}

void CharCliSetLookDirection(const float direction[2]) {
    if (CharBase* character = Steerable())
        character->SetFaceDir(direction);
}

bool CharCliPlayerMovedRecently() {
    const CharBase* character = Controlled();
    // A last-move time of 0 stands for no move at all, not for a move at clock zero.
    if (!character || !character->m_lastMoveMs)
        return false;
    // The agent clock wraps: the age is the signed difference.
    const int32_t age = (int32_t)(AgentGetSyncTime() - character->m_lastMoveMs);
    // An age of 2499 is recent and 2500 is not. A move stamped slightly ahead of the clock has a
    // negative age and counts as recent.
    return age < (int32_t)CHAR_MOVED_RECENTLY_MS;
}

void CharCliClearMove() {
    // Controlled is enough here, so a dead character's path is dropped as well.
    if (CharBase* character = Controlled())
        character->StopPath();
}
