// The friend table and its three indexes.
#include "friend/friendtable.h"

#include <cstring>

#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

namespace {

// FRIEND_NAME_UNITS bounds the copy, terminator included.
void CopyName(char16_t dest[FRIEND_NAME_UNITS], const char16_t* name) {
    StrCopy(dest, name, FRIEND_NAME_UNITS);
}

uint32_t GuidHash(const FriendGuid& guid) {
    return HashBytes32(guid.bytes, FRIEND_GUID_BYTES);
}

}  // namespace

bool FriendGuid::IsZero() const {
    for (uint8_t byte : bytes) {
        if (byte)
            return false;
    }
    return true;
}

bool FriendGuid::operator==(const FriendGuid& other) const {
    return memcmp(bytes, other.bytes, FRIEND_GUID_BYTES) == 0;
}

FriendTable::FriendTable() {
    // Friend ids start at 1.
    m_array.Add(nullptr);
}

// The table must be emptied before it is destroyed. Each slot other than slot 0 must then be on
// the free list: after three adds and three removals the array holds 4 slots, 1 + 3.
FriendTable::~FriendTable() {
    ASSERTMSG(m_array.Count() == 1 + m_freeId.Count(), "m_array.Count() == (1 + m_freeId.Count())");
    ASSERTMSG(!m_characterTable.Head(), "!m_characterTable.Head()");
    ASSERTMSG(!m_friendTable.Head(), "!m_friendTable.Head()");
    ASSERTMSG(!m_friendUserGuidTable.Head(), "!m_friendUserGuidTable.Head()");
    for (uint32_t index = FRIEND_CATEGORIES; index-- > 0;)
        ASSERTMSG(!m_categoryCount[index], "!m_categoryCount[index]");
    m_characterTable.Destroy();
    m_friendTable.Destroy();
    m_friendUserGuidTable.Destroy();
}

// Creates a record that the table owns and links it into the indexes. Friend names are unique
// here: an entry already holding the name is removed first, along with its id.
FriendRecord* FriendTable::Add(uint32_t category, uint32_t status, const FriendGuid& guid,
                               const char16_t* friendName, const char16_t* characterName) {
    ASSERTMSG(category < FRIEND_CATEGORIES, "category < FRIEND_CATEGORIES");
    ASSERT(friendName);
    // The old record is deleted before the names are copied, so neither name argument may point
    // into it.
    if (FriendRecord* old = FindByName(friendName))
        Remove(old->friendId);
    FriendRecord* entry = new FriendRecord{};
    entry->category = category;
    entry->status = status;
    entry->guid = guid;
    CopyName(entry->friendName, friendName);
    // A missing or empty character name falls back to the friend name, so the character index has
    // text to hash for every entry.
    CopyName(entry->characterName, characterName && *characterName ? characterName : friendName);
    uint32_t id;
    // The id freed last is used first: with ids 1 to 3 in use, removing 2 and adding again gives
    // 2. An id kept after a removal may therefore name another friend.
    if (m_freeId.Count()) {
        id = m_freeId.Pop();
    } else {
        id = m_array.Count();
        m_array.Add(nullptr);
    }
    entry->friendId = id;
    m_array[id] = entry;
    ++m_categoryCount[category];
    // Hashes the stored copy, not the argument, because lookups compare against the stored text.
    m_friendTable.Add(entry, StrHash(entry->friendName));
    m_characterTable.Add(entry, StrHash(entry->characterName));
    // Only guids that are not zero are indexed; otherwise all entries without one would match each
    // other.
    if (!guid.IsZero())
        m_friendUserGuidTable.Add(entry, GuidHash(guid));
    return entry;
}

// The record leaves the count and the indexes before it is deleted, since they link to it
// directly. The array keeps the empty slot for reuse.
void FriendTable::Remove(uint32_t friendId) {
    FriendRecord* entry = Get(friendId);
    m_freeId.Add(friendId);
    m_array[friendId] = nullptr;
    --m_categoryCount[entry->category];
    m_friendTable.Remove(entry);
    m_characterTable.Remove(entry);
    // Entries without a guid were never linked there.
    if (entry->guidLink.IsLinked())
        m_friendUserGuidTable.Remove(entry);
    delete entry;
}

FriendRecord* FriendTable::Get(uint32_t friendId) const {
    ASSERTMSG(friendId < m_array.Count(), "friendId < m_array.Count()");
    FriendRecord* data = m_array[friendId];
    ASSERTMSG(data, "data");
    return data;
}

// Start with *index at 0. With ids 1 and 3 in use, the calls return 1 and set the index to 2,
// return 3 and set it to 4, then return null. The index is already past the returned entry, so
// that entry may be removed during the walk.
FriendRecord* FriendTable::Enum(uint32_t* index) const {
    ASSERT(index);
    for (uint32_t id = *index; id < m_array.Count(); ++id) {
        if (m_array[id]) {
            *index = id + 1;
            return m_array[id];
        }
    }
    *index = m_array.Count();
    return nullptr;
}

FriendRecord* FriendTable::FindByName(const char16_t* name) const {
    if (!name)
        return nullptr;
    // The hash narrows the search and the comparison settles it, as different names can share a
    // hash.
    return m_friendTable.Find(StrHash(name), [name](const FriendRecord* e) { return !StrCmp(e->friendName, name); });
}

FriendRecord* FriendTable::FindByCharacterName(const char16_t* name) const {
    if (!name)
        return nullptr;
    return m_characterTable.Find(StrHash(name),
                                 [name](const FriendRecord* e) { return !StrCmp(e->characterName, name); });
}

FriendRecord* FriendTable::FindByGuid(const FriendGuid& guid) const {
    return m_friendUserGuidTable.Find(GuidHash(guid), [&guid](const FriendRecord* e) { return e->guid == guid; });
}

void FriendTable::SetCategory(uint32_t friendId, uint32_t category) {
    ASSERTMSG(category < FRIEND_CATEGORIES, "category < FRIEND_CATEGORIES");
    FriendRecord* entry = Get(friendId);
    // Both counts move together with the field, so the category must not be written directly on
    // the record.
    --m_categoryCount[entry->category];
    ++m_categoryCount[category];
    entry->category = category;
}

void FriendTable::SetName(uint32_t friendId, const char16_t* name) {
    ASSERTMSG(name, "friendName");
    FriendRecord* entry = Get(friendId);
    if (!StrCmp(entry->friendName, name))
        return;
    // The entry leaves the index before its name changes and returns under the new hash; left in
    // place, it would be filed under the old name.
    m_friendTable.Remove(entry);
    CopyName(entry->friendName, name);
    m_friendTable.Add(entry, StrHash(entry->friendName));
}

void FriendTable::SetCharacterName(uint32_t friendId, const char16_t* name) {
    ASSERTMSG(name, "characterName");
    FriendRecord* entry = Get(friendId);
    // Unlike SetName, an empty name is ignored and the old one stays.
    if (!*name || !StrCmp(entry->characterName, name))
        return;
    m_characterTable.Remove(entry);
    CopyName(entry->characterName, name);
    m_characterTable.Add(entry, StrHash(entry->characterName));
}

void FriendTable::SetGuid(uint32_t friendId, const FriendGuid& guid) {
    ASSERTMSG(!guid.IsZero(), "!guid.IsZero()");
    FriendRecord* entry = Get(friendId);
    if (entry->guid == guid)
        return;
    // The entry may have had no guid until now, in which case there is no link to undo.
    if (entry->guidLink.IsLinked())
        m_friendUserGuidTable.Remove(entry);
    entry->guid = guid;
    m_friendUserGuidTable.Add(entry, GuidHash(guid));
}

void FriendTable::SetStatus(uint32_t friendId, uint32_t status) {
    Get(friendId)->status = status;
}

void FriendTable::SetMap(uint32_t friendId, uint32_t mapId) {
    Get(friendId)->mapId = mapId;
}

uint32_t FriendTable::CategoryCount(uint32_t category) const {
    ASSERTMSG(category < FRIEND_CATEGORIES, "category < FRIEND_CATEGORIES");
    return m_categoryCount[category];
}

// Add links each entry into the friend index, so emptying that index reaches them all. Remove
// unlinks the head each time, which ends the loop.
void FriendTable::Clear() {
    while (FriendRecord* entry = m_friendTable.Head())
        Remove(entry->friendId);
}

void FriendTable::Reset() {
    Clear();
    m_ownStatus = FRIEND_STATUS_NONE;
}

FriendTable& FriendTableGetGlobal() {
    // Never destroyed: the process may end with entries held.
    static FriendTable* s_table = new FriendTable;
    return *s_table;
}
