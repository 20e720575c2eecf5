// The friend list: friends, ignored players and two local categories. The
// authentication server owns the list; the client asks it for changes and
// mirrors what its posted results and notices report. Every change is
// broadcast to the frames.
#pragma once

#include <cstdint>

#include "friend/friendtable.h"

enum FriendUiMsg : uint32_t {
    FRIEND_UI_ADDED = 0x10000085,     // FriendRecord*
    FRIEND_UI_FAILED = 0x10000086,    // none
    FRIEND_UI_REMOVED = 0x10000087,   // the friend id as the value
    FRIEND_UI_RENAMED = 0x10000088,   // FriendUiRenamed*
    FRIEND_UI_CHANGED = 0x10000089,   // FriendUiChanged*
};

struct FriendUiRenamed {
    const char16_t* name;
    uint32_t error;
};

struct FriendUiChanged {
    const FriendRecord* entry;
    uint32_t previousCategory;
    uint32_t previousStatus;
};

// Chat channel of the friend list's error texts.
constexpr uint32_t FRIEND_CHAT_CHANNEL = 7;

// Both names must be given. Categories 0 to 2 (and any other than 0 to 4,
// sent as 3) are asked of the server; 3 and 4 are kept here only.
void FriendCliAdd(const char16_t* characterName, const char16_t* friendName, uint32_t category);
void FriendCliSetCategory(uint32_t friendId, uint32_t category);
void FriendCliRemove(uint32_t friendId);
void FriendCliRename(uint32_t friendId, const char16_t* newName);
// Below FRIEND_STATUSES (fatal otherwise); reported to the server.
void FriendCliSetStatus(uint32_t status);
uint32_t FriendCliGetStatus();
bool FriendCliIsIgnored(const char16_t* characterName);
uint32_t FriendCliGetCategoryCount(uint32_t category);
const FriendRecord* FriendCliGet(uint32_t friendId);
const FriendRecord* FriendCliEnum(uint32_t* index);
const FriendRecord* FriendCliFindByName(const char16_t* name);
const FriendRecord* FriendCliFindByCharacterName(const char16_t* name);
const FriendRecord* FriendCliFindByGuid(const FriendGuid& guid);

void FriendCliReset();
// Around the game's interface frame: the posted-message handler of the
// current event context comes and goes with it.
void FriendCliStartup();
void FriendCliShutdown();

// One posted message of the network layer (38, 39, 40 and 44 are read;
// others are left alone). Records come from the network: one shorter than
// its layout is logged and dropped.
void FriendCliOnPostedMessage(uint32_t id, const void* record, uint32_t bytes);

// The server requests the list makes: tests watch them instead (null: the
// network layer's again).
struct FriendCliRequests {
    void (*addByName)(const char16_t* characterName, const char16_t* friendName, uint32_t value);
    void (*addById)(const uint8_t guid[FRIEND_GUID_BYTES], const char16_t* name, uint32_t value);
    void (*lookup)(const uint8_t guid[FRIEND_GUID_BYTES], const char16_t* name);
    void (*sendStatus)(uint32_t status);
};
void FriendCliSetRequests(const FriendCliRequests* requests);
