// Property contexts: per-context module state in 24 slots. Each thread has a
// current context; s_defaultContext answers for threads that have none.
#pragma once

#include <cstdint>

#include "base/os/exe/exeheap.h"

// Fixes the slot numbers, flags and layout through which modules keep state per context. A module
// registers a creator and destroyer for its slot; contexts created later then hold a value that
// PropGet returns untyped, for the module to cast.
constexpr unsigned PROP_SLOTS = 24;

// The numbers are array indices and also the order of creation, so a new one must stay below
// PROP_SLOTS.
enum PropSlot : unsigned {
    PROP_SLOT_RANDOM = 0,
    PROP_SLOT_TIME = 1,
    PROP_SLOT_AGENT = 2,
    PROP_SLOT_EVENT = 3,
    PROP_SLOT_MAP = 5,
    PROP_SLOT_TEXT = 6,
    PROP_SLOT_FILECLI = 8,
    PROP_SLOT_MSG = 9,
    PROP_SLOT_ACCOUNT = 10,
    PROP_SLOT_CHAR = 11,
    PROP_SLOT_CINEMATIC = 12,
    PROP_SLOT_GADGET = 14,
    PROP_SLOT_GUILD = 15,
    PROP_SLOT_ITEM = 16,
    PROP_SLOT_MISSION = 17,
    PROP_SLOT_PARTY = 19,
    PROP_SLOT_TRADE = 22,
};

constexpr uint32_t PROP_CONTEXT_INTERACTIVE = 1;
constexpr uint32_t PROP_CONTEXT_NO_CREATORS = 2;

struct PropContext {
    void* slots[PROP_SLOTS];
    // Stored inverted, so a zeroed context counts as interactive.
    uint32_t nonInteractive;
};

using PropCreator = void* (*)();
using PropDestroyer = void (*)(void* value);

PropContext* PropContextCreate(uint32_t flags);
void PropContextDestroy(PropContext* context);
// Never returns null: a thread without a context gets the default one.
PropContext* GetContextSafe();
bool PropIsDefault();
void* PropGet(unsigned slot);
void PropSet(unsigned slot, void* value);
bool PropIsInteractive();
unsigned PropRegister(unsigned slot, PropCreator creator);
unsigned PropRegisterDestroy(unsigned slot, PropDestroyer destroyer);
