// The own guild's alliance and the holders of contested locations.
#include <algorithm>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/frame/frapi.h"
#include "guild/guildint.h"

namespace {

using EntryList = std::list<std::unique_ptr<GuildCliAllianceEntry>>;

// Keeps the own guild's alliance and the location holders current from messages 277, 278, 281 and
// 282, and answers queries on both. Alliance entries sit in an ordered list beside a key index of
// list iterators, so the two change together. The own guild has a separate entry that stands in
// while the list has no leader. The key identifies an entry; its guild index is a link, zeroed at
// a disconnect and restored by GuildAllianceLinkRecord. Holders collect in a vector until a commit
// sorts them, and the next holder starts a new list.
bool SameKey(const uint8_t* a, const uint8_t* b) {
    return !memcmp(a, b, GUILD_KEY_BYTES);
}

// The list's entry of the key, through the key index.
EntryList::iterator FindKey(GuildCliAlliance& alliance, const uint8_t* key) {
    const auto found = alliance.byKey.find(GuildKeyOf(key));
    return found == alliance.byKey.end() ? alliance.list.end() : found->second;
}

// For callers that change an entry but not its place. The own entry is not in the index, so its
// key is compared separately.
GuildCliAllianceEntry* EntryOfKey(const GuildCliAlliance& alliance, const uint8_t* key) {
    const auto found = alliance.byKey.find(GuildKeyOf(key));
    return found == alliance.byKey.end() ? nullptr : found->second->get();
}

// The index goes with the list, since its iterators would otherwise point at freed nodes. The own
// entry stays.
void ClearList(GuildCliAlliance& alliance) {
    alliance.list.clear();
    alliance.byKey.clear();
}

// Unlinks a list entry with its broadcasts; the own entry shows again when
// the leading entry goes.
void RemoveEntry(GuildCliAlliance& alliance, EntryList::iterator it) {
    // Takes ownership first: the erase below ends the iterator, but the key and guild index are
    // still needed for the key index and the broadcast. The entry is freed on return.
    std::unique_ptr<GuildCliAllianceEntry> entry = std::move(*it);
    alliance.list.erase(it);
    alliance.byKey.erase(GuildKeyOf(entry->key));
    GuildBroadcast(GUILD_UI_ALLIANCE_REMOVED, {entry->guildIndex});
    if (entry->state == GUILD_ALLIANCE_STATE_LEADER && alliance.own)
        GuildBroadcast(GUILD_UI_ALLIANCE_ADDED, {(uintptr_t)alliance.own.get()});
}

void OnSet(GuildCliContext* context, ByteReader* reader) {
    const uint32_t index = reader->U32();
    uint8_t key[GUILD_KEY_BYTES] = {};
    reader->Bytes(key, GUILD_KEY_BYTES);
    const uint32_t state = reader->U32();
    const uint32_t value = reader->U32();
    // GuildFind reads 0 as the own guild, so an index of 0 is turned away before the lookup.
    GuildClient::Guild* guild = index ? GuildFind(context, index) : nullptr;
    if (!guild) {
        LogMsg(LOG_WARNING, "Guild: %d Rank: %d", (int)index, (int)state);
        return;
    }
    GuildCliAlliance& alliance = context->alliance;
    // A key already in the list passes the size limit below, because its entry is replaced and the
    // list does not grow.
    auto it = FindKey(alliance, key);
    // Keys are the server's: one that names a new guild each time would
    // grow the list without end.
    if (it == alliance.list.end() && alliance.list.size() >= GUILD_LIST_MAX) {
        LogMsg(LOG_WARNING, "Guild message 277: more than %u allies, dropped", GUILD_LIST_MAX);
        return;
    }
    if (state == GUILD_ALLIANCE_STATE_MEMBER)
        GuildInvitationsRemoveKind(context, GUILD_INVITE_KIND_ALLIANCE, true);
    // An update is a removal and a new insertion, so a changed state also moves the entry to its
    // proper place. When a leader record replaces one of the same key, the own entry is announced
    // here and withdrawn again below.
    if (it != alliance.list.end())
        RemoveEntry(alliance, it);
    auto entry = std::make_unique<GuildCliAllianceEntry>();
    entry->guildIndex = index;
    entry->value = value;
    entry->state = state;
    memcpy(entry->key, key, GUILD_KEY_BYTES);
    GuildCliAllianceEntry* added = entry.get();
    // A leader goes to the front, where the leader and faction queries look for it, and takes the
    // own entry's place in the UI. Other states go to the back in order of arrival.
    if (state == GUILD_ALLIANCE_STATE_LEADER) {
        if (alliance.own)
            GuildBroadcast(GUILD_UI_ALLIANCE_REMOVED, {alliance.own->guildIndex});
        alliance.byKey[GuildKeyOf(key)] = alliance.list.insert(alliance.list.begin(), std::move(entry));
    } else {
        alliance.byKey[GuildKeyOf(key)] = alliance.list.insert(alliance.list.end(), std::move(entry));
    }
    GuildBroadcast(GUILD_UI_ALLIANCE_ADDED, {(uintptr_t)added});
    guild->flags |= GUILD_FLAG_ALLIED;
}

void OnRemove(GuildCliContext* context, ByteReader* reader) {
    uint8_t key[GUILD_KEY_BYTES] = {};
    reader->Bytes(key, GUILD_KEY_BYTES);
    auto record = context->guildsByKey.find(GuildKeyOf(key));
    if (record != context->guildsByKey.end())
        record->second->flags &= ~GUILD_FLAG_ALLIED;
    GuildCliAlliance& alliance = context->alliance;
    auto it = FindKey(alliance, key);
    uint32_t index;
    if (it != alliance.list.end())
        index = (*it)->guildIndex;
    else if (alliance.own && SameKey(alliance.own->key, key))
        index = alliance.own->guildIndex;
    else
        return;
    // Between a disconnect and the records that follow, the own guild and
    // the entries are all index 0: the own guild is then known by its key.
    const bool ownLeft = index ? index == context->ownGuild : alliance.own && SameKey(alliance.own->key, key);
    // The whole list goes at once with a single cleared message, so the own entry has to be
    // announced again afterwards.
    if (ownLeft) {
        // The own guild left the alliance.
        ClearList(alliance);
        FrameBroadcastMsg(GUILD_UI_ALLIANCE_CLEARED, 0, 0);
        if (alliance.own)
            GuildBroadcast(GUILD_UI_ALLIANCE_ADDED, {(uintptr_t)alliance.own.get()});
        return;
    }
    if (it != alliance.list.end())
        RemoveEntry(alliance, it);
}

void OnHolder(GuildCliContext* context, ByteReader* reader) {
    GuildCliLocationHolder holder = {};
    holder.location = reader->U32();
    holder.value = reader->U32();
    holder.side = reader->U32();
    holder.value2 = reader->U32();
    GuildReadText<GUILD_NAME_CHARS>(reader, holder.guildName, GUILD_NAME_CHARS);
    GuildReadText<6>(reader, holder.tag, GUILD_TAG_CHARS);
    for (uint32_t& cape : holder.cape)
        cape = reader->U32();
    // The side indexes the two counters of perSide, so 0 and 1 are the values that may pass.
    if (holder.side > 1) {
        LogMsg(LOG_WARNING, "Guild message 281: side %u dropped", holder.side);
        return;
    }
    GuildCliLocations& locations = context->locations;
    // A list never committed would grow without end.
    if (!locations.committed && locations.entries.size() >= GUILD_LOCATION_HOLDERS_MAX) {
        LogMsg(LOG_WARNING, "Guild message 281: more than %u holders, dropped", GUILD_LOCATION_HOLDERS_MAX);
        return;
    }
    // A committed list stays readable until the first holder of the next one arrives. Five
    // committed holders followed by one new holder message leave one entry.
    if (locations.committed) {
        locations.entries.clear();
        locations.perSide[0] = locations.perSide[1] = 0;
        locations.committed = 0;
    }
    locations.entries.push_back(holder);
    ++locations.perSide[holder.side];
}

void OnCommit(GuildCliContext* context, ByteReader* reader) {
    GuildCliLocations& locations = context->locations;
    locations.commitValue2 = reader->U32();
    locations.commitValue = reader->U32();
    locations.committed = 1;
    // Sorting allows the binary search in GuildCliFindLocationHolder. The stable sort keeps
    // arrival order among equal locations, so the first one received is found both before and
    // after the commit.
    std::stable_sort(locations.entries.begin(), locations.entries.end(),
                     [](const GuildCliLocationHolder& a, const GuildCliLocationHolder& b) {
                         return a.location < b.location;
                     });
    FrameBroadcastMsg(GUILD_UI_LOCATIONS, 0, 0);
}

// The list is searched before the own entry, so an own guild listed with state 2 reports 2, not
// the leader state its separate entry carries.
const GuildCliAllianceEntry* FindIndex(const GuildCliAlliance& alliance, uint32_t guildIndex) {
    // Index 0 is no guild: after a disconnect every entry carries it until
    // its record comes again.
    if (!guildIndex)
        return nullptr;
    for (const auto& entry : alliance.list) {
        if (entry->guildIndex == guildIndex)
            return entry.get();
    }
    if (alliance.own && alliance.own->guildIndex == guildIndex)
        return alliance.own.get();
    return nullptr;
}

}  // namespace

// Returns whether the id belongs here, not whether the message was applied: a dropped record still
// gives true.
bool GuildAllianceHandle(GuildCliContext* context, uint32_t id, ByteReader* reader) {
    switch (id) {
        case 277:
            OnSet(context, reader);
            return true;
        case 278:
            OnRemove(context, reader);
            return true;
        case 281:
            OnHolder(context, reader);
            return true;
        case 282:
            OnCommit(context, reader);
            return true;
        default:
            return false;
    }
}

void GuildAllianceClear(GuildCliContext* context) {
    ClearList(context->alliance);
    context->alliance.own.reset();
    FrameBroadcastMsg(GUILD_UI_ALLIANCE_CLEARED, 0, 0);
}

// Rebuilds the own entry from ownGuild and its record, so both have to be in place first;
// otherwise no own entry remains. Its leader state makes a guild without allies its own leader.
void GuildAllianceSetOwn(GuildCliContext* context) {
    GuildCliAlliance& alliance = context->alliance;
    alliance.own.reset();
    const GuildClient::Guild* guild = GuildFind(context, context->ownGuild);
    if (!context->ownGuild || !guild)
        return;
    alliance.own = std::make_unique<GuildCliAllianceEntry>();
    alliance.own->guildIndex = context->ownGuild;
    alliance.own->value = 0;
    alliance.own->state = GUILD_ALLIANCE_STATE_LEADER;
    memcpy(alliance.own->key, guild->key, GUILD_KEY_BYTES);
}

// Ties entries to a guild record by key. Stale links go first: if index 7 held key A and its
// record now has key B, entry A drops to 0 and entry B then takes 7.
void GuildAllianceLinkRecord(GuildCliContext* context, GuildClient::Guild* record) {
    GuildCliAlliance& alliance = context->alliance;
    // An index whose record now carries another key no longer names the
    // entries of the old key: they wait for their own record again.
    for (auto& entry : alliance.list) {
        if (entry->guildIndex == record->index && !SameKey(entry->key, record->key))
            entry->guildIndex = 0;
    }
    if (alliance.own && alliance.own->guildIndex == record->index && !SameKey(alliance.own->key, record->key))
        alliance.own->guildIndex = 0;
    bool matched = false;
    if (GuildCliAllianceEntry* entry = EntryOfKey(alliance, record->key)) {
        entry->guildIndex = record->index;
        matched = true;
    }
    if (alliance.own && SameKey(alliance.own->key, record->key)) {
        alliance.own->guildIndex = record->index;
        matched = true;
    }
    if (matched)
        record->flags |= GUILD_FLAG_ALLIED;
}

// Zeroes the links but keeps entries and keys, so the alliance can be linked again when records
// return. An old index could name another guild by then.
void GuildAllianceDisconnect(GuildCliContext* context) {
    for (auto& entry : context->alliance.list)
        entry->guildIndex = 0;
    if (context->alliance.own)
        context->alliance.own->guildIndex = 0;
}

// Null starts the walk, which gives the own entry alone when the list is empty. The previous entry
// must still exist, because its key is read to find its place.
const GuildCliAllianceEntry* GuildCliAllianceEnum(const GuildCliAllianceEntry* previous) {
    const GuildCliAlliance& alliance = GuildCliGetContext()->alliance;
    if (!previous) {
        if (!alliance.list.empty())
            return alliance.list.front().get();
        return alliance.own.get();
    }
    const auto found = alliance.byKey.find(GuildKeyOf(previous->key));
    if (found == alliance.byKey.end() || found->second->get() != previous)
        return nullptr;
    const auto next = std::next(found->second);
    return next != alliance.list.end() ? next->get() : nullptr;
}

uint32_t GuildCliGetAllianceLeader() {
    const GuildCliAlliance& alliance = GuildCliGetContext()->alliance;
    // The front is enough because OnSet puts leaders there. Without one the own guild counts as
    // the leader.
    if (!alliance.list.empty() && alliance.list.front()->state == GUILD_ALLIANCE_STATE_LEADER)
        return alliance.list.front()->guildIndex;
    return alliance.own ? alliance.own->guildIndex : 0;
}

// The ownGuild test matters after a disconnect: both indexes are then 0 and would compare equal.
bool GuildCliIsAllianceLeader() {
    const GuildCliContext* context = GuildCliGetContext();
    return context->ownGuild && context->rank == GUILD_RANK_LEADER &&
           GuildCliGetAllianceLeader() == context->ownGuild;
}

uint32_t GuildCliGetAllianceState(uint32_t guildIndex) {
    GuildCliContext* context = GuildCliGetContext();
    const GuildCliAllianceEntry* entry = FindIndex(context->alliance, guildIndex ? guildIndex : context->ownGuild);
    return entry ? entry->state : 0;
}

const uint8_t* GuildCliGetAllianceGuildKey(uint32_t guildIndex) {
    GuildCliContext* context = GuildCliGetContext();
    const GuildCliAllianceEntry* entry = FindIndex(context->alliance, guildIndex ? guildIndex : context->ownGuild);
    return entry ? entry->key : nullptr;
}

void GuildCliGetAllianceFaction(uint32_t* faction, uint32_t* points) {
    GuildCliContext* context = GuildCliGetContext();
    const GuildCliAlliance& alliance = context->alliance;
    *faction = GUILD_FACTION_NONE;
    *points = 0;
    if (alliance.list.empty()) {
        const GuildClient::Guild* guild = alliance.own ? GuildFind(context, alliance.own->guildIndex) : nullptr;
        if (alliance.own && alliance.own->guildIndex && guild) {
            *faction = guild->faction;
            *points = guild->factionPoints;
        }
        return;
    }
    // An unlinked front entry has index 0, which GuildFind would take for the own guild.
    const uint32_t first = alliance.list.front()->guildIndex;
    const GuildClient::Guild* leader = first ? GuildFind(context, first) : nullptr;
    if (!leader)
        return;
    *faction = leader->faction;
    // Sums the points of entries with state above 1 that share the front entry's faction. With 100
    // and 50 points in that faction and 70 in another, the result is 150.
    for (const auto& entry : alliance.list) {
        const GuildClient::Guild* guild = entry->guildIndex ? GuildFind(context, entry->guildIndex) : nullptr;
        if (entry->state > 1 && guild && guild->faction == leader->faction)
            *points += guild->factionPoints;
    }
}

// The pointer leads into the vector, so it must not be kept past the next holder message or
// commit.
const GuildCliLocationHolder* GuildCliFindLocationHolder(uint32_t location) {
    const GuildCliLocations& locations = GuildCliGetContext()->locations;
    const std::vector<GuildCliLocationHolder>& entries = locations.entries;
    // A list still arriving is not sorted yet.
    if (!locations.committed) {
        for (const GuildCliLocationHolder& holder : entries) {
            if (holder.location == location)
                return &holder;
        }
        return nullptr;
    }
    // The search stops at the first location not below the one sought, so equality still has to be
    // tested: among 3, 5 and 9, a search for 6 stops at 9 and gives null.
    auto it = std::lower_bound(entries.begin(), entries.end(), location,
                               [](const GuildCliLocationHolder& h, uint32_t l) { return h.location < l; });
    return it != entries.end() && it->location == location ? &*it : nullptr;
}

uint32_t GuildCliGetLocationValue() {
    return GuildCliGetContext()->locations.commitValue;
}
