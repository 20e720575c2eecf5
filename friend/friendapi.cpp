// The friend list's operations and its handler of the posted results.
#include "friend/friendapi.h"

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "comm/commcli.h"
#include "engine/event/evtapi.h"
#include "engine/frame/frapi.h"
#include "engine/text/textapi.h"
#include "net/gamelib/gctrans.h"

namespace {

enum : uint32_t {
    POSTED_FRIEND_ADD = 38,
    POSTED_FRIEND_LOOKUP = 39,
    POSTED_MAP_NOTICE = 40,
    POSTED_STATUS_NOTICE = 44,
};
// Sizes of the records as they arrive, two bytes per name unit. They are the least a record may
// hold, so each must cover what its handler reads.
constexpr uint32_t NAME_BYTES = 2 * FRIEND_NAME_UNITS;
constexpr uint32_t FRIEND_ADD_BYTES = 8 + FRIEND_GUID_BYTES + 2 * NAME_BYTES;
constexpr uint32_t FRIEND_LOOKUP_BYTES = 4 + FRIEND_GUID_BYTES + NAME_BYTES;
// The handler reads only the first four of the 16 bytes after the name.
constexpr uint32_t MAP_NOTICE_BYTES = NAME_BYTES + 16;
constexpr uint32_t STATUS_NOTICE_BYTES = FRIEND_GUID_BYTES + 2 * NAME_BYTES + 4;
constexpr uint32_t TEXT_PARAM_LITERAL_NAME = 7;

const FriendCliRequests s_network = {GcFriendAddByName, GcFriendAddById, GcFriendLookup, GcSendStatus};
// Never null: FriendCliSetRequests puts s_network back when given null. Only the pointer is kept,
// so a replacement table must outlive its use.
const FriendCliRequests* s_requests = &s_network;

FriendTable& Table() {
    return FriendTableGetGlobal();
}

// Categories as the server requests carry them.
uint32_t RequestValue(uint32_t category) {
    // 0 to 2 pass unchanged; 4, 9 or any other value goes out as 3.
    return category <= FRIEND_CATEGORY_IGNORED ? category : FRIEND_CATEGORY_LOCAL_A;
}

bool IsLocal(uint32_t category) {
    return category == FRIEND_CATEGORY_LOCAL_A || category == FRIEND_CATEGORY_LOCAL_B;
}

// The entry already holds the new values, so callers must save the old category and status before
// they touch the table. The payload lives on this stack frame and is valid only until the function
// returns.
void Changed(const FriendRecord* entry, uint32_t category, uint32_t status) {
    const FriendUiChanged payload = {entry, category, status};
    FrameBroadcastMsg(FRIEND_UI_CHANGED, (uintptr_t)&payload, 0);
}

// A name field of a posted record, terminated whatever the server filled.
struct Name {
    explicit Name(ByteReader* reader) {
        // The whole fixed width is read even when the name ends early, which leaves the reader at
        // the next field.
        for (uint32_t i = 0; i < FRIEND_NAME_UNITS; ++i)
            units[i] = (char16_t)reader->U16();
        units[FRIEND_NAME_UNITS - 1] = 0;
    }
    char16_t units[FRIEND_NAME_UNITS];
};

// True for text without units below STRING_CHAR_FIRST, the empty text included.
bool IsLiteral(const char16_t* text) {
    for (; *text; ++text) {
        if (*text < STRING_CHAR_FIRST)
            return false;
    }
    return true;
}

FriendGuid ReadGuid(ByteReader* reader) {
    FriendGuid guid;
    reader->Bytes(guid.bytes, FRIEND_GUID_BYTES);
    return guid;
}

// Handles the server's answer to an add, a category change or a removal, since all three requests
// come back in this form. The table is matched by friend name. The reads below follow the record's
// layout and must keep their order.
void OnFriendAdd(ByteReader* r) {
    const uint32_t error = r->U32();
    const uint32_t value = r->U32();
    const FriendGuid guid = ReadGuid(r);
    const Name characterName(r);
    const Name friendName(r);
    if (error) {
        // The name is the server's: one holding the coded form's own marks
        // would make no coded text, so it makes no line.
        if (IsLiteral(friendName.units)) {
            CommCliDisplayText(FRIEND_CHAT_CHANNEL, TextMakeCodedV(CommCliTextForError(error), TEXT_PARAM_LITERAL_NAME,
                                                                   friendName.units, TEXT_PARAM_END));
        } else {
            LogMsg(LOG_ERROR, "Friend: error text of %u for an invalid name dropped", error);
        }
        // A failure leaves the table as it was; the frames hear of it even when the text line was
        // dropped.
        FrameBroadcastMsg(FRIEND_UI_FAILED, 0, 0);
        return;
    }
    // Only 0 to 2 name a category the server keeps.
    const bool known = value <= FRIEND_CATEGORY_IGNORED;
    FriendRecord* entry = Table().FindByName(friendName.units);
    if (!entry) {
        if (known && value != FRIEND_CATEGORY_NONE) {
            // The answer carries no status, so a new entry starts with none until a status notice
            // sets it.
            entry = Table().Add(value, FRIEND_STATUS_NONE, guid, friendName.units, characterName.units);
            FrameBroadcastMsg(FRIEND_UI_ADDED, (uintptr_t)entry, 0);
        } else if (!known) {
            LogMsg(LOG_ERROR, "Friend: reply of category %u for an unknown name dropped", value);
        }
        return;
    }
    // Saved before the setters run, because the change broadcast reports the previous values.
    const uint32_t category = entry->category;
    const uint32_t status = entry->status;
    Table().SetCharacterName(entry->friendId, characterName.units);
    // SetGuid asserts a guid that is not zero, so an answer without one keeps the guid already
    // stored.
    if (!guid.IsZero())
        Table().SetGuid(entry->friendId, guid);
    if (known && value == FRIEND_CATEGORY_NONE) {
        // Remove deletes the record, so the id is copied first for the broadcast.
        const uint32_t id = entry->friendId;
        Table().Remove(id);
        FrameBroadcastMsg(FRIEND_UI_REMOVED, id, 0);
        return;
    }
    // A category out of range still refreshes the name and guid above but leaves the entry's
    // category alone.
    if (known)
        Table().SetCategory(entry->friendId, value);
    Changed(entry, category, status);
}

// Handles the answer to a rename. The entry is found by guid, since its stored name is the one
// about to be replaced.
void OnFriendLookup(ByteReader* r) {
    const uint32_t error = r->U32();
    const FriendGuid guid = ReadGuid(r);
    const Name name(r);
    if (!error && !guid.IsZero()) {
        if (FriendRecord* entry = Table().FindByGuid(guid)) {
            const uint32_t category = entry->category;
            const uint32_t status = entry->status;
            Table().SetName(entry->friendId, name.units);
            Changed(entry, category, status);
        }
    }
    // Sent on error and for an unknown guid too, so whoever asked gets an answer. The name points
    // into this function's local copy and must not be kept after the broadcast.
    const FriendUiRenamed payload = {name.units, error};
    FrameBroadcastMsg(FRIEND_UI_RENAMED, (uintptr_t)&payload, 0);
}

void OnMapNotice(ByteReader* r) {
    const Name name(r);
    const uint32_t mapId = r->U32();
    // A notice about a name not in the list is ignored without a log line.
    FriendRecord* entry = Table().FindByName(name.units);
    if (!entry)
        return;
    const uint32_t category = entry->category;
    const uint32_t status = entry->status;
    Table().SetMap(entry->friendId, mapId);
    Changed(entry, category, status);
}

// Here the friend name comes before the character name, the reverse of the add record.
void OnStatusNotice(ByteReader* r) {
    const FriendGuid guid = ReadGuid(r);
    const Name friendName(r);
    const Name characterName(r);
    const uint32_t status = r->U32();
    FriendRecord* entry = Table().FindByName(friendName.units);
    if (!entry)
        return;
    const uint32_t oldCategory = entry->category;
    const uint32_t oldStatus = entry->status;
    // The status comes from the network, so a value outside the known range is stored as none.
    Table().SetStatus(entry->friendId, status < FRIEND_STATUSES ? status : FRIEND_STATUS_NONE);
    Table().SetCharacterName(entry->friendId, characterName.units);
    if (!guid.IsZero())
        Table().SetGuid(entry->friendId, guid);
    Changed(entry, oldCategory, oldStatus);
}

void OnPosted(const EventInfo* info, const void* payload) {
    // This check comes first because it keeps the subtraction below from wrapping around.
    if (info->bytes < sizeof(EvtPostData))
        return;
    const uint8_t* post = static_cast<const uint8_t*>(payload);
    // The post states its own record length. A length beyond what the event really carries would
    // read past the payload, so such a post is dropped.
    const uint32_t bytes = ByteLoadU32(post + 8);
    if (bytes > info->bytes - sizeof(EvtPostData))
        return;
    FriendCliOnPostedMessage(ByteLoadU32(post), post + sizeof(EvtPostData), bytes);
}

}  // namespace

// Picks the handler and its least record size by id. The single size check before the call covers
// every field the handlers read, so a new handler needs a matching size here. Longer records are
// accepted and their tail is left unread.
void FriendCliOnPostedMessage(uint32_t id, const void* record, uint32_t bytes) {
    uint32_t need;
    void (*read)(ByteReader*);
    switch (id) {
        case POSTED_FRIEND_ADD:
            need = FRIEND_ADD_BYTES;
            read = OnFriendAdd;
            break;
        case POSTED_FRIEND_LOOKUP:
            need = FRIEND_LOOKUP_BYTES;
            read = OnFriendLookup;
            break;
        case POSTED_MAP_NOTICE:
            need = MAP_NOTICE_BYTES;
            read = OnMapNotice;
            break;
        case POSTED_STATUS_NOTICE:
            need = STATUS_NOTICE_BYTES;
            read = OnStatusNotice;
            break;
        default:
            return;
    }
    if (!record || bytes < need) {
        LogMsg(LOG_ERROR, "Friend: posted message %u of %u bytes dropped", id, bytes);
        return;
    }
    ByteReader reader(record, bytes);
    read(&reader);
}

void FriendCliAdd(const char16_t* characterName, const char16_t* friendName, uint32_t category) {
    ASSERTMSG(characterName && *characterName, "characterName && *characterName");
    ASSERTMSG(friendName && *friendName, "friendName && *friendName");
    // For a server category nothing is stored yet; the entry appears when OnFriendAdd gets the
    // answer.
    if (!IsLocal(category)) {
        s_requests->addByName(characterName, friendName, RequestValue(category));
        return;
    }
    // The table's Add replaces an entry of the same name. Without this check, a local add would
    // throw out a friend that the server keeps.
    if (Table().FindByName(friendName))
        return;
    // With an empty guid the entry stays out of the guid index, so only the name lookups and the
    // id find it.
    FriendRecord* entry = Table().Add(category, 1, FriendGuid{}, friendName, characterName);
    FrameBroadcastMsg(FRIEND_UI_ADDED, (uintptr_t)entry, 0);
}

// A server entry is only asked about here and keeps its category until OnFriendAdd brings the
// answer. A local entry is unknown to the server, so it is requested by name and dropped at once.
void FriendCliSetCategory(uint32_t friendId, uint32_t category) {
    FriendRecord* entry = Table().Get(friendId);
    // Takes effect immediately, before any answer and without a change broadcast.
    if (category == FRIEND_CATEGORY_IGNORED)
        Table().SetMap(friendId, 0);
    if (IsLocal(entry->category)) {
        // The request reads the names out of the record, so it must come before Remove deletes it.
        s_requests->addByName(entry->characterName, entry->friendName, RequestValue(category));
        Table().Remove(friendId);
        FrameBroadcastMsg(FRIEND_UI_REMOVED, friendId, 0);
        return;
    }
    s_requests->addById(entry->guid.bytes, entry->friendName, RequestValue(category));
}

// Local entries go at once. For others the server is asked for category none, and OnFriendAdd
// removes the entry when that answer arrives.
void FriendCliRemove(uint32_t friendId) {
    FriendRecord* entry = Table().Get(friendId);
    if (IsLocal(entry->category)) {
        Table().Remove(friendId);
        FrameBroadcastMsg(FRIEND_UI_REMOVED, friendId, 0);
        return;
    }
    s_requests->addById(entry->guid.bytes, entry->friendName, FRIEND_CATEGORY_NONE);
}

// Does nothing for local entries. The stored name changes only when OnFriendLookup receives the
// result.
void FriendCliRename(uint32_t friendId, const char16_t* newName) {
    FriendRecord* entry = Table().Get(friendId);
    if (entry->category == FRIEND_CATEGORY_FRIEND || entry->category == FRIEND_CATEGORY_IGNORED)
        s_requests->lookup(entry->guid.bytes, newName);
}

void FriendCliSetStatus(uint32_t status) {
    ASSERTMSG(status < FRIEND_STATUSES, "status < FRIEND_STATUSES");
    // Stored without waiting for an answer, so FriendCliGetStatus returns the new value right
    // away.
    Table().SetOwnStatus(status);
    s_requests->sendStatus(status);
}

uint32_t FriendCliGetStatus() {
    return Table().OwnStatus();
}

// False for a null or unknown name. An entry added without a character name carries its friend
// name there, so that name matches too.
bool FriendCliIsIgnored(const char16_t* characterName) {
    const FriendRecord* entry = Table().FindByCharacterName(characterName);
    return entry && entry->category == FRIEND_CATEGORY_IGNORED;
}

uint32_t FriendCliGetCategoryCount(uint32_t category) {
    return Table().CategoryCount(category);
}

// The id must be in use; the table asserts it. The record stays owned by the table and the pointer
// dies when the entry is removed.
const FriendRecord* FriendCliGet(uint32_t friendId) {
    return Table().Get(friendId);
}

const FriendRecord* FriendCliEnum(uint32_t* index) {
    return Table().Enum(index);
}

const FriendRecord* FriendCliFindByName(const char16_t* name) {
    return Table().FindByName(name);
}

const FriendRecord* FriendCliFindByCharacterName(const char16_t* name) {
    return Table().FindByCharacterName(name);
}

const FriendRecord* FriendCliFindByGuid(const FriendGuid& guid) {
    return Table().FindByGuid(guid);
}

// Frames get no removal messages for the entries dropped here.
void FriendCliReset() {
    Table().Reset();
}

void FriendCliStartup() {
    Table().Reset();
    // Unregistering first keeps a repeated startup from registering on top of an earlier
    // registration.
    EvtUnregisterHandler(EVENT_POST, OnPosted);
    EvtRegisterHandler(EVENT_POST, OnPosted, 0);
}

void FriendCliShutdown() {
    Table().SetOwnStatus(0);
    s_requests->sendStatus(0);
    // The handler goes before the table is emptied, so no posted result can fill it again
    // afterwards.
    EvtUnregisterHandler(EVENT_POST, OnPosted);
    Table().Reset();
}

void FriendCliSetRequests(const FriendCliRequests* requests) {
    s_requests = requests ? requests : &s_network;
}
