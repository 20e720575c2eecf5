// Where the character views read the player, the characters' data, the
// party and the preferences: apart from the views, so the program sets it
// beside those clients' own headers.
#pragma once

#include <cstdint>

#include "engine/agent/agent.h"

// What the views ask of the mission, character and party clients, which
// link the views rather than the other way round.
struct CharViewSource {
    uint32_t (*localPlayerId)();
    uint32_t (*allegiance)(AgentId agent);
    // The definition's default level and flags.
    uint32_t (*defaultLevel)(uint32_t definition);
    uint32_t (*defFlags)(uint32_t definition);
    // The appearance word a player's composite is made from.
    uint32_t (*appearance)(AgentId agent);
    // In the own party (game maps); elsewhere players and heroes count.
    bool (*inOwnParty)(AgentId agent, uint32_t definition, uint32_t player);
    // The store's enum preferences (the shadow range reads enum 4).
    int32_t (*prefEnum)(uint32_t pref);
    // The current map's water kind (0..3; 0 without one).
    uint32_t (*waterKind)();
    // The account's home territory takes the effects' alternative models.
    bool (*asianTerritory)();
    // The definition's own profession (0 without one).
    uint32_t (*defProfession)(uint32_t definition);
    // The store's flag preferences (flag 82: others' composites in detail
    // outside games too).
    uint32_t (*prefFlag)(uint32_t pref);
    // The appearance record the character client holds for the agent (any
    // agent): false without one.
    bool (*appearanceRecord)(AgentId agent, uint32_t* appearance);
    // Its visible equipment entries 0..4: the packed word and the value.
    uint32_t (*appearanceParams)(AgentId agent, uint32_t entry);
    uint32_t (*appearanceValue)(AgentId agent, uint32_t entry);
    // The character's coded name (none when unknown).
    const char16_t* (*name)(AgentId agent);
    // While non-zero the own character's name goes without its guild's tag.
    uint32_t (*ownNameFlag)();
    // Of a guild index: its tag (plain text, none without one); whether the
    // guild is flagged and its member value, which with the guild value
    // choose how an outpost shows a member's name.
    const char16_t* (*guildTag)(uint32_t guild);
    uint32_t (*guildValue)();
    bool (*guildFlagged)(uint32_t guild);
    uint32_t (*guildMemberValue)(uint32_t guild);
    // The coded line under a member's name in outposts: the guild's name
    // with its tag, in the appearance's variant (slot 6 of its summary).
    const char16_t* (*guildLine)(uint32_t guild, uint32_t variant);
    // The name colour's inputs: a player's linked record value (players of
    // 0 and 1 show alike in outposts) and the game's party value (above 1,
    // enemies without a team colour show grey).
    uint32_t (*playerLinkedValue)(uint32_t player);
    uint32_t (*partyValue)();
};
void CharViewSetSource(const CharViewSource& source);
const CharViewSource& CharViewGetSource();
