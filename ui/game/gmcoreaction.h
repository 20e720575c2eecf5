// What the player can do to an agent in the world: the default action of a
// click, the runner that sends its request, and the ordered list of actions
// the core action button offers for a target.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/frame/frapi.h"

enum : uint32_t {
    WORLD_ACTION_ATTACK = 0,
    WORLD_ACTION_GO_TO = 1,
    WORLD_ACTION_TALK = 2,
    WORLD_ACTION_PICK_UP = 3,
    WORLD_ACTION_TRADE = 4,
    WORLD_ACTION_USE = 5,
    WORLD_ACTIONS = 6,  // also "none"
};

constexpr uint32_t CORE_ACTION_CALL_OUT = 3;
constexpr uint32_t CORE_ACTION_WORLD_FIRST = 24;
constexpr uint32_t CORE_ACTIONS = 31;

// The game view offers a trade to the player in the payload's first word.
constexpr uint32_t GM_MSG_OFFER_TRADE = 0x100001a0;
// An equipped weapon whose data flags carry this bit can attack.
constexpr uint32_t GM_ITEM_FLAG_CAN_ATTACK = 0x2000000;

// What the actions ask of the agents, the character client and the item
// client; the program installs the real ones (ui/game/default), tests their
// own. A null query answers 0 (false) and a null request sends nothing.
struct GmCoreActionServices {
    bool (*valid)(uint32_t agent);
    uint32_t (*viewType)(uint32_t agent);  // 219 character, 512 gadget, 1024 item
    uint32_t (*allegiance)(uint32_t agent);
    uint32_t (*status)(uint32_t agent);  // bit 0x10: dead
    bool (*known)(uint32_t agent);
    bool (*defFlag)(uint32_t agent);
    uint32_t (*playerId)(uint32_t agent);
    bool (*onGameMap)();
    bool (*isObserver)();
    uint32_t (*controlledAgent)();
    // The data flags of what the controlled agent wields in equip slot 0
    // (0 without), and the bundle it carries (0 without).
    uint32_t (*weaponFlags)();
    uint32_t (*bundle)();
    bool (*linkKeyDown)();
    uint32_t (*autoSelection)();
    void (*selectAgent)(uint32_t agent);
    // Requests, by world action.
    void (*attack)(uint32_t agent, uint32_t callOut);
    void (*follow)(uint32_t agent);
    void (*walkTo)(uint32_t agent);  // to where the agent stands
    void (*talk)(uint32_t agent, uint32_t callOut);
    void (*pickUp)(uint32_t agent, uint32_t callOut);
    void (*use)(uint32_t agent, uint32_t callOut);
    void (*callOut)(uint32_t kind, uint32_t agent);
    void (*broadcast)(uint32_t msg, uint32_t agent);
};

// Null restores the empty table.
void GmCoreActionSetServices(const GmCoreActionServices* services);
const GmCoreActionServices& GmCoreActionGetServices();

uint32_t GmCoreActionGetDefault(uint32_t agent);
bool GmCoreActionCanAttack();
// Runs world action 0..5 on a valid target (both fatal otherwise); the
// chat-link key adds a call-out unless suppressed. A target gone since the
// click is the caller's to check (AvValidate).
void GmCoreActionRun(uint32_t action, uint32_t agent, uint32_t suppressCallOut);
// A core action code of the button: 3 calls out, 24..29 run world action
// code - 24 with the call-out from the chat-link key; other codes do nothing.
void GmCoreActionExecute(uint32_t code, uint32_t agent);
// The codes the core action button offers for a target, the default first
// and the call-out last; empty for an invalid target or while observing.
void GmCoreActionList(uint32_t agent, std::vector<uint32_t>* out);

// The core action button (inside an agent's status control): child 0 the
// drop-down menu; 70 sets the target agent (0: none), 71 a target name
// (const char16_t*), 72 and 73 the other kinds of target; each clears the
// others. A gone agent makes no target.
constexpr int32_t GM_CORE_BTN_CHILD_MENU = 0;
constexpr uint32_t GM_CORE_BTN_MSG_SET_AGENT = 70;
constexpr uint32_t GM_CORE_BTN_MSG_SET_NAME = 71;
constexpr uint32_t GM_CORE_BTN_MSG_SET_VALUE_A = 72;
constexpr uint32_t GM_CORE_BTN_MSG_SET_VALUE_B = 73;
int32_t GmCoreActionBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
