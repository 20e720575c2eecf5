// The own guild's roster with its pending member update, the invitations
// and the history.
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "engine/frame/frapi.h"
#include "guild/guildint.h"

namespace {

// Applies the server's roster, invitation and history messages to the context and answers queries
// about them. Members and invitations live in numbered slots, and the counters, and for members
// the name map, must change together with them. A member is changed in two phases: messages 296
// and 298 to 300 gather fields into one pending update, and 297 names the member and applies it.
// Pointers given out by broadcasts and queries refer to the stored records and end with them.
void RemoveMember(GuildCliContext* context, const char16_t* name) {
    GuildCliRoster& roster = context->roster;
    auto it = roster.byName.find(name);
    if (it == roster.byName.end())
        return;
    // Taken before the erase and the Free, which invalidate the iterator and destroy the member.
    // The broadcast carries the slot number because the record is gone by then.
    const uint32_t slot = it->second->slot;
    --roster.perRank[it->second->rank];
    --roster.count;
    roster.byName.erase(it);
    roster.members.Free(slot);
    GuildBroadcast(GUILD_UI_MEMBER_REMOVED, {slot});
}

void OnMember(GuildCliContext* context, ByteReader* reader) {
    auto member = std::make_unique<GuildCliMember>();
    memset(member.get(), 0, sizeof(GuildCliMember));
    GuildReadText<GUILD_MEMBER_CHARS>(reader, member->name, GUILD_MEMBER_CHARS);
    GuildReadText<GUILD_MEMBER_CHARS>(reader, member->charName, GUILD_MEMBER_CHARS);
    GuildReadText<GUILD_MEMBER_CHARS>(reader, member->otherName, GUILD_MEMBER_CHARS);
    GuildReadText<GUILD_TEXT_CHARS>(reader, member->text, GUILD_TEXT_CHARS);
    // This field is not kept, but it must be read so that the next ones line up with row 294.
    reader->U32();
    member->valueA = reader->U32();
    member->valueB = reader->U32();
    member->status = reader->U32();
    member->rank = reader->U32();
    // The rank indexes perRank, so it is checked before the roster is touched. A bad record leaves
    // an existing member of that name in place.
    if (member->rank >= GUILD_RANKS) {
        LogMsg(LOG_WARNING, "Guild message 294: rank %u dropped", member->rank);
        return;
    }
    // A record for a known name replaces the old one, and listeners see a removal and then an
    // addition. Removing first also lets a full roster accept it: 4096 members become 4095 before
    // the limit is checked. The slot just freed is the next one Take hands out, so the member
    // normally keeps its number.
    RemoveMember(context, member->name);
    if (context->roster.count >= GUILD_LIST_MAX) {
        LogMsg(LOG_WARNING, "Guild message 294: more than %u members, dropped", GUILD_LIST_MAX);
        return;
    }
    if (!member->charName[0])
        StrCopy(member->charName, member->name, GUILD_MEMBER_CHARS);
    member->time = TimeGet();
    GuildCliRoster& roster = context->roster;
    member->slot = roster.members.Take();
    // Kept as a plain pointer because the move below empties member.
    GuildCliMember* added = member.get();
    roster.members.slots[added->slot] = std::move(member);
    // The key is the name, which no update changes; message 296 writes charName. The pointer stays
    // good when the slot table grows, since the table owns members through pointers.
    roster.byName[added->name] = added;
    ++roster.count;
    ++roster.perRank[added->rank];
    GuildBroadcast(GUILD_UI_MEMBER_ADDED, {(uintptr_t)added});
}

// Creates the update on first use. It carries no member name, so everything gathered until the
// next accepted 297 goes to the member named there.
GuildCliMemberUpdate* Pending(GuildCliContext* context) {
    if (!context->memberUpdate)
        context->memberUpdate = std::make_unique<GuildCliMemberUpdate>();
    return context->memberUpdate.get();
}

void OnCommit(GuildCliContext* context, ByteReader* reader) {
    char16_t name[GUILD_MEMBER_CHARS];
    GuildReadText<GUILD_MEMBER_CHARS>(reader, name, GUILD_MEMBER_CHARS);
    GuildCliRoster& roster = context->roster;
    auto it = roster.byName.find(name);
    // The update waits for a member of the roster.
    if (it == roster.byName.end())
        return;
    if (!context->memberUpdate) {
        LogMsg(LOG_WARNING, "Guild message 297: no update gathered, dropped");
        return;
    }
    GuildCliMember* member = it->second;
    const GuildCliMemberUpdate& update = *context->memberUpdate;
    // The old time and status are saved before the update overwrites them, so that listeners can
    // compare them with the new ones.
    const uint32_t previousTime = member->time;
    const uint32_t previousStatus = member->status;
    // Only flagged fields are copied; the others hold defaults that would wipe good data. Flags 9,
    // for example, is 1 + 8: the character name and the rank change, while text and values stay.
    if (update.flags & GUILD_UPDATE_CHAR_NAME)
        StrCopy(member->charName, update.charName, GUILD_MEMBER_CHARS);
    if (update.flags & GUILD_UPDATE_TEXT)
        StrCopy(member->text, update.text, GUILD_TEXT_CHARS);
    if (update.flags & GUILD_UPDATE_VALUES) {
        member->valueA = update.valueA;
        member->status = update.status;
        member->time = TimeGet();
    }
    if (update.flags & GUILD_UPDATE_RANK) {
        // Moves the member between rank counters: from rank 5 to 3, perRank[5] loses one and
        // perRank[3] gains one, while count stays. The new rank was checked when message 300 came
        // in.
        --roster.perRank[member->rank];
        member->rank = update.rank;
        ++roster.perRank[member->rank];
    }
    GuildBroadcast(GUILD_UI_MEMBER_UPDATED, {(uintptr_t)member, previousTime, previousStatus});
    // Reset last, because update refers into this object. The next gathering message then starts
    // with no flags set.
    context->memberUpdate.reset();
}

void OnInvitation(GuildCliContext* context, ByteReader* reader) {
    auto invitation = std::make_unique<GuildCliInvitation>();
    memset(invitation.get(), 0, sizeof(GuildCliInvitation));
    reader->Bytes(invitation->key, GUILD_KEY_BYTES);
    GuildReadText<GUILD_NAME_CHARS>(reader, invitation->guildName, GUILD_NAME_CHARS);
    GuildReadText<6>(reader, invitation->tag, GUILD_TAG_CHARS);
    GuildReadText<GUILD_MEMBER_CHARS>(reader, invitation->inviter, GUILD_NAME_CHARS);
    invitation->firstValue = reader->U32();
    invitation->secondValue = reader->U32();
    invitation->kind = reader->U32();
    if (invitation->kind >= GUILD_INVITE_KINDS) {
        LogMsg(LOG_WARNING, "Guild message 290: kind %u dropped", invitation->kind);
        return;
    }
    GuildCliInvitations& invitations = context->invitations;
    // Counts invitations held rather than slots, since freed slots stay in the table.
    const uint32_t held = invitations.perKind[0] + invitations.perKind[1] + invitations.perKind[2];
    if (held >= GUILD_LIST_MAX) {
        LogMsg(LOG_WARNING, "Guild message 290: more than %u invitations, dropped", GUILD_LIST_MAX);
        return;
    }
    invitation->time = TimeGet();
    invitation->slot = invitations.invitations.Take();
    GuildCliInvitation* added = invitation.get();
    invitations.invitations.slots[added->slot] = std::move(invitation);
    ++invitations.perKind[added->kind];
    GuildBroadcast(GUILD_UI_INVITATION_ADDED, {(uintptr_t)added});
}

// The slot must be occupied, as Get's result is used unchecked. The kind is read before Free
// destroys the invitation.
void RemoveInvitation(GuildCliContext* context, uint32_t slot) {
    GuildCliInvitations& invitations = context->invitations;
    --invitations.perKind[invitations.invitations.Get(slot)->kind];
    invitations.invitations.Free(slot);
    GuildBroadcast(GUILD_UI_INVITATION_REMOVED, {slot});
}

void OnInvitationRemove(GuildCliContext* context, ByteReader* reader) {
    uint8_t key[GUILD_KEY_BYTES] = {};
    reader->Bytes(key, GUILD_KEY_BYTES);
    const uint32_t kind = reader->U32();
    if (kind >= GUILD_INVITE_KINDS) {
        LogMsg(LOG_WARNING, "Guild message 291: kind %u dropped", kind);
        return;
    }
    const auto& slots = context->invitations.invitations.slots;
    // Starts at 1 because slot 0 is never given out. At most one invitation is removed: if several
    // share key and kind, the one in the lowest slot goes.
    for (uint32_t slot = 1; slot < slots.size(); ++slot) {
        if (slots[slot] && slots[slot]->kind == kind && !memcmp(slots[slot]->key, key, GUILD_KEY_BYTES)) {
            RemoveInvitation(context, slot);
            return;
        }
    }
}

void OnEvent(GuildCliContext* context, ByteReader* reader) {
    // When the history is full, the new event is dropped and the old ones stay.
    if (context->history.size() >= GUILD_LIST_MAX) {
        LogMsg(LOG_WARNING, "Guild message 286: more than %u events, dropped", GUILD_LIST_MAX);
        return;
    }
    auto event = std::make_unique<GuildCliEvent>();
    event->value = reader->U32();
    GuildReadText<GUILD_TEXT_CHARS>(reader, event->text, GUILD_TEXT_CHARS);
    // The index equals the position in the vector, which is what GuildCliGetEvent looks up. This
    // holds because events are only appended, or all cleared at once.
    event->index = (uint32_t)context->history.size();
    context->history.push_back(std::move(event));
    GuildBroadcast(GUILD_UI_EVENT, {(uintptr_t)context->history.back().get()});
}

}  // namespace

// True means that the id belongs here, even if the record was dropped for a bad value. False is
// returned with the reader untouched, so the next handler can read the fields.
bool GuildRosterHandle(GuildCliContext* context, uint32_t id, ByteReader* reader) {
    switch (id) {
        case 286:
            OnEvent(context, reader);
            return true;
        case 290:
            OnInvitation(context, reader);
            return true;
        case 291:
            OnInvitationRemove(context, reader);
            return true;
        case 294:
            OnMember(context, reader);
            return true;
        case 295: {
            char16_t name[GUILD_MEMBER_CHARS];
            GuildReadText<GUILD_MEMBER_CHARS>(reader, name, GUILD_MEMBER_CHARS);
            RemoveMember(context, name);
            return true;
        }
        case 296: {
            GuildCliMemberUpdate* update = Pending(context);
            GuildReadText<GUILD_MEMBER_CHARS>(reader, update->charName, GUILD_MEMBER_CHARS);
            update->flags |= GUILD_UPDATE_CHAR_NAME;
            return true;
        }
        case 298: {
            reader->U32();
            GuildCliMemberUpdate* update = Pending(context);
            GuildReadText<GUILD_TEXT_CHARS>(reader, update->text, GUILD_TEXT_CHARS);
            update->flags |= GUILD_UPDATE_TEXT;
            return true;
        }
        case 299: {
            GuildCliMemberUpdate* update = Pending(context);
            update->valueA = reader->U32();
            update->status = reader->U32();
            update->flags |= GUILD_UPDATE_VALUES;
            return true;
        }
        case 300: {
            const uint32_t rank = reader->U32();
            // Checked before Pending, so a bad rank neither starts an update nor alters what has
            // been gathered.
            if (rank >= GUILD_RANKS) {
                LogMsg(LOG_WARNING, "Guild message 300: rank %u dropped", rank);
                return true;
            }
            GuildCliMemberUpdate* update = Pending(context);
            update->rank = rank;
            update->flags |= GUILD_UPDATE_RANK;
            return true;
        }
        case 297:
            OnCommit(context, reader);
            return true;
        default:
            return false;
    }
}

void GuildRosterClear(GuildCliContext* context) {
    GuildCliRoster& roster = context->roster;
    // The map holds plain pointers to members, so it is emptied before the slots destroy them. No
    // removal is broadcast for each member.
    roster.byName.clear();
    roster.members.Clear();
    roster.count = 0;
    memset(roster.perRank, 0, sizeof(roster.perRank));
}

void GuildInvitationsClear(GuildCliContext* context) {
    context->invitations.invitations.Clear();
    memset(context->invitations.perKind, 0, sizeof(context->invitations.perKind));
}

void GuildInvitationsRemoveKind(GuildCliContext* context, uint32_t kind, bool announce) {
    GuildCliInvitations& invitations = context->invitations;
    auto& slots = invitations.invitations.slots;
    // Freeing a slot empties it but does not shrink the table, so the walk can go on while
    // invitations are removed.
    for (uint32_t slot = 1; slot < slots.size(); ++slot) {
        if (!slots[slot] || slots[slot]->kind != kind)
            continue;
        if (announce)
            RemoveInvitation(context, slot);
        else
            invitations.invitations.Free(slot);
    }
    // Free alone does not touch the counter, so the silent path needs this. The kind must be below
    // GUILD_INVITE_KINDS; it is not checked here.
    invitations.perKind[kind] = 0;
}

void GuildHistoryClear(GuildCliContext* context) {
    context->history.clear();
}

const GuildCliMember* GuildCliGetMember(uint32_t slot) {
    return GuildCliGetContext()->roster.members.Get(slot);
}

// The caller starts with *slot at 0 and passes the same variable back. With members in slots 1 and
// 3, the calls return 1 and leave 2, return 3 and leave 4, then return null.
const GuildCliMember* GuildCliMemberEnum(uint32_t* slot) {
    return GuildCliGetContext()->roster.members.Enum(slot);
}

// Counts ranks 3 to 5 only, unlike roster.count. With two members of rank 2 and 5, 2 and 1 of
// ranks 3, 4 and 5, it gives 8, not 10.
uint32_t GuildCliGetMemberCount() {
    const GuildCliRoster& roster = GuildCliGetContext()->roster;
    return roster.perRank[3] + roster.perRank[4] + roster.perRank[5];
}

const GuildCliInvitation* GuildCliGetInvitation(uint32_t slot) {
    return GuildCliGetContext()->invitations.invitations.Get(slot);
}

const GuildCliInvitation* GuildCliInvitationEnum(uint32_t* slot) {
    return GuildCliGetContext()->invitations.invitations.Enum(slot);
}

uint32_t GuildCliGetInvitationCount(uint32_t kind) {
    return kind < GUILD_INVITE_KINDS ? GuildCliGetContext()->invitations.perKind[kind] : 0;
}

// Null for a free or unknown slot; otherwise the key inside the invitation, valid until that is
// removed.
const uint8_t* GuildCliGetInvitationKey(uint32_t slot) {
    const GuildCliInvitation* invitation = GuildCliGetInvitation(slot);
    return invitation ? invitation->key : nullptr;
}

const GuildCliEvent* GuildCliGetEvent(uint32_t index) {
    const GuildCliContext* context = GuildCliGetContext();
    return index < context->history.size() ? context->history[index].get() : nullptr;
}
