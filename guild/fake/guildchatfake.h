// The stand-in's own member and the roster that the chat's completion names
// read, until the guild client lands. Tests set them.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t GUILD_NAME_UNITS = 20;

struct GuildCliMember {
    char16_t name[GUILD_NAME_UNITS];
    char16_t characterName[GUILD_NAME_UNITS];
    char16_t otherName[GUILD_NAME_UNITS];
    char16_t text[64];
    uint32_t valueA;
    uint32_t time;
    uint32_t valueB;
    uint32_t rank;
    uint32_t status;  // 0 offline
    uint32_t slot;
};

// The own member's name; none when empty.
const char16_t* GuildCliGetOwnMemberName();
// The member in the first used slot at or after *slot (slot 0 is never
// used), *slot then the one after it; none when no used slot remains.
const GuildCliMember* GuildCliMemberEnum(uint32_t* slot);

void GuildCliFakeSetOwnMemberName(const char16_t* name);
// Members by character name and status, in slots 1, 2, ...
void GuildCliFakeSetMembers(const std::vector<std::pair<const char16_t*, uint32_t>>& members);
