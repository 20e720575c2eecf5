/*
 * Holds one own name and one roster in file-level storage: the two setters fill them, and the
 * getter and the slot enumeration read them back. Slots count from 1 while the vector counts from
 * 0.
 */
#include "guild/fake/guildchatfake.h"

#include <utility>

#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

namespace {

char16_t s_ownName[GUILD_NAME_UNITS];
std::vector<GuildCliMember> s_members;

}  // namespace

const char16_t* GuildCliGetOwnMemberName() {
    return s_ownName[0] ? s_ownName : nullptr;
}

const GuildCliMember* GuildCliMemberEnum(uint32_t* slot) {
    ASSERT(slot);
    const uint32_t at = *slot ? *slot : 1;
    if (at > s_members.size()) {
        *slot = at;
        // With two members, slot 0 yields slots 1 and 2, then none, leaving *slot at 3.
        return nullptr;
    }
    *slot = at + 1;
    return &s_members[at - 1];
}

void GuildCliFakeSetOwnMemberName(const char16_t* name) {
    StrCopy(s_ownName, name ? name : u"", GUILD_NAME_UNITS);
}

void GuildCliFakeSetMembers(const std::vector<std::pair<const char16_t*, uint32_t>>& members) {
    s_members.clear();
    for (const auto& [name, status] : members) {
        GuildCliMember member;
        MemZero(&member, sizeof(member));
        StrCopy(member.name, name, GUILD_NAME_UNITS);
        StrCopy(member.characterName, name, GUILD_NAME_UNITS);
        member.status = status;
        // Read before the push, so the first member gets slot 1.
        member.slot = (uint32_t)s_members.size() + 1;
        s_members.push_back(member);
    }
}
