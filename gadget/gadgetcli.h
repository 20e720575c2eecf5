// The gadget client: gadget definitions and gadget agents in property slot
// 14, the server's changes of gadgets and of map props, and the gadget
// messages of the game channel.
#pragma once

#include <cstdint>

#include "engine/gr/grtex.h"
#include "engine/map/map.h"

// The model sequences of the prop states of message 269.
constexpr uint32_t GADGET_STATES = 26;
// Definitions are indexed by a 16-bit value; the server sends no more.
constexpr uint32_t GADGET_DEFS_MAX = 65536;
// Prop colours are the named colours 1..7; 0 resets.
constexpr uint32_t GADGET_COLOR_MAX = 7;
// The text collected by message 266 stops growing here (64 KiB).
constexpr uint32_t GADGET_TEXT_MAX_UNITS = 32768;

// Definition and gadget flags.
constexpr uint32_t GADGET_FLAG_NO_VIEW = 0x1;
constexpr uint32_t GADGET_FLAG_20 = 0x20;

enum : uint32_t {
    GADGET_UI_TEXT = 0x100000a2,       // {0, value, text}
    GADGET_UI_TEXT_LIST = 0x100000a4,  // {0, value, text or none}
};

struct GadgetDef {
    uint32_t value;
    uint32_t flags;
    uint32_t smallValue;
    char16_t* name;  // owned; none until set
};

// Registers the slot's creator and destroyer (before any property context).
void GadgetContextRegister();
void* GadgetCliCreate();
void GadgetCliDestroy(void* context);

// The program's own lookups: the index below the row count, the agent a
// gadget (fatal otherwise).
const GadgetDef* GadgetCliGetDef(uint32_t defIndex);
uint32_t GadgetCliGetDefCount();
const char16_t* GadgetCliGetName(uint32_t agent);

// The server's changes. Values from the wire are checked here: what lies
// outside the protocol is logged and dropped.
void GadgetDefSet(uint32_t defIndex, uint32_t value, uint32_t flags, uint32_t smallValue, const char16_t* name);
void GadgetDefSetFlag(uint32_t defIndex);
void GadgetShowText(uint32_t value, const char16_t* text);
void GadgetShowTextList(uint32_t value, const char16_t* text);
void GadgetRefresh(uint32_t agent);
void GadgetSetValue(uint32_t agent, uint32_t value);
void GadgetSetName(uint32_t agent, const char16_t* name);
void GadgetSetTeam(uint32_t agent, uint32_t teamToken);
void GadgetSetFlags(uint32_t agent, uint32_t flags);
void PropSetState(uint32_t prop, uint32_t state, uint32_t flags);
void PropSetColor(uint32_t prop, uint32_t color);
void PropSetTeam(uint32_t prop, uint32_t teamToken);
void PropSetStates(uint32_t prop, uint32_t states, uint32_t mask);
// The texture callback of team-coloured props: the tabard of the team's
// guild when wanted and known, else the team colour's adjustment.
void GadgetTeamColorize(HGrTexture texture, uint32_t teamToken, uint32_t tabardWanted);
uint32_t GadgetStateSequence(uint32_t state);

// What the gadget client asks of the map and the graphics core; the tests
// put recorders in its place. Calls are made only while a map is loaded.
struct GadgetPropOps {
    bool (*mapLoaded)();
    void (*setState)(uint32_t prop, uint32_t sequence, uint32_t mode);
    void (*setColor)(uint32_t prop, const float values[PROP_COLOR_ADJUST_VALUES]);
    void (*resetColor)(uint32_t prop, uint32_t layer);
    void (*setTeamColor)(uint32_t prop, uint32_t teamToken, PropTextureCallback callback);
    // on: the prop layer is floor to walk on.
    void (*setPathFlag)(uint32_t prop, uint32_t obstacle, uint32_t on);
    // None: the prop's sight state is left alone.
    void (*setSight)(uint32_t prop, uint32_t state);
    void (*adjustTexture)(HGrTexture texture, const float values[PROP_COLOR_ADJUST_VALUES]);
    void (*buildTeamTexture)(HGrTexture texture, uint32_t resolution, const uint32_t* guildInfo, uint32_t colorValue);
};
const GadgetPropOps& GadgetPropGetOps();
// Null restores the map's.
void GadgetPropSetOps(const GadgetPropOps* ops);

// Once at start-up, before the first game connection.
void GadgetCliRegisterMessages();
