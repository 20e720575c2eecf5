// The friend table: entries by friend id, with indexes by friend name,
// character name and user guid. One table for the whole process.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"

constexpr uint32_t FRIEND_CATEGORIES = 5;
constexpr uint32_t FRIEND_STATUSES = 4;
constexpr uint32_t FRIEND_GUID_BYTES = 16;
// Units of a name field, terminator included.
constexpr uint32_t FRIEND_NAME_UNITS = 20;

enum FriendCategory : uint32_t {
    FRIEND_CATEGORY_NONE = 0,
    FRIEND_CATEGORY_FRIEND = 1,
    FRIEND_CATEGORY_IGNORED = 2,
    FRIEND_CATEGORY_LOCAL_A = 3,
    FRIEND_CATEGORY_LOCAL_B = 4,
};
// No status yet.
constexpr uint32_t FRIEND_STATUS_NONE = 4;

struct FriendGuid {
    uint8_t bytes[FRIEND_GUID_BYTES];
    bool IsZero() const;
    bool operator==(const FriendGuid& other) const;
};

struct FriendRecord {
    uint32_t category;
    uint32_t status;
    FriendGuid guid;
    char16_t friendName[FRIEND_NAME_UNITS];
    char16_t characterName[FRIEND_NAME_UNITS];
    uint32_t friendId;
    uint32_t mapId;
    THashLink characterLink;
    THashLink friendLink;
    THashLink guidLink;
};

class FriendTable {
public:
    FriendTable();
    // Checks that the table was emptied first.
    ~FriendTable();
    FriendTable(const FriendTable&) = delete;
    FriendTable& operator=(const FriendTable&) = delete;

    FriendRecord* Add(uint32_t category, uint32_t status, const FriendGuid& guid, const char16_t* friendName,
                      const char16_t* characterName);
    void Remove(uint32_t friendId);
    // The id must hold an entry (fatal otherwise).
    FriendRecord* Get(uint32_t friendId) const;
    // From the index on, the first entry; the index moves past it.
    FriendRecord* Enum(uint32_t* index) const;
    FriendRecord* FindByName(const char16_t* name) const;
    FriendRecord* FindByCharacterName(const char16_t* name) const;
    FriendRecord* FindByGuid(const FriendGuid& guid) const;
    void SetCategory(uint32_t friendId, uint32_t category);
    void SetName(uint32_t friendId, const char16_t* name);
    void SetCharacterName(uint32_t friendId, const char16_t* name);
    void SetGuid(uint32_t friendId, const FriendGuid& guid);
    void SetStatus(uint32_t friendId, uint32_t status);
    void SetMap(uint32_t friendId, uint32_t mapId);
    uint32_t CategoryCount(uint32_t category) const;
    void Clear();
    void Reset();

    uint32_t OwnStatus() const { return m_ownStatus; }
    void SetOwnStatus(uint32_t status) { m_ownStatus = status; }
    // Elements of the id array (ids in use and free, and element 0).
    uint32_t IdSlots() const { return m_array.Count(); }

private:
    TArray<FriendRecord*> m_array{64};
    TArray<uint32_t> m_freeId{64};
    uint32_t m_categoryCount[FRIEND_CATEGORIES] = {};
    THashTableDeclare<FriendRecord, &FriendRecord::characterLink> m_characterTable;
    THashTableDeclare<FriendRecord, &FriendRecord::friendLink> m_friendTable;
    THashTableDeclare<FriendRecord, &FriendRecord::guidLink> m_friendUserGuidTable;
    uint32_t m_ownStatus = FRIEND_STATUS_NONE;
};

// The process's table.
FriendTable& FriendTableGetGlobal();
