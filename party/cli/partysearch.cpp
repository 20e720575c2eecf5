// The party search listings, the own listing and the requests between
// listings (messages 168-172 out, 474-480 in).
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/frame/frapi.h"
#include "party/cli/partyint.h"

namespace {

enum : uint32_t {
    MSG_POST = 168,
    MSG_END = 169,
    MSG_REQUEST = 170,
    MSG_CANCEL_REQUEST = 171,
    MSG_SET_MODE = 172,
};

PartySearchState& Search() {
    return PartyCliGetContext()->search;
}

// Bit n sits in word n / 32 at position n % 32, so id 70 is bit 6 of word 2. Ids past the last
// word read as false, which lets a cleared vector stand for "no requests".
bool BitGet(const std::vector<uint32_t>& bits, uint32_t n) {
    return n / 32 < bits.size() && (bits[n / 32] >> (n % 32) & 1);
}

// Grows only as far as the word that n needs; new words start at zero. Callers pass ids masked to
// 16 bits, which bounds the vector at 2048 words.
void BitSet(std::vector<uint32_t>* bits, uint32_t n) {
    if (bits->size() <= n / 32)
        bits->resize(n / 32 + 1);
    (*bits)[n / 32] |= 1u << (n % 32);
}

// Never grows the vector: a bit past its end already reads as clear.
void BitClear(std::vector<uint32_t>* bits, uint32_t n) {
    if (n / 32 < bits->size())
        (*bits)[n / 32] &= ~(1u << (n % 32));
}

// Null for an id past the end and for an empty slot alike, so one test covers both. The record
// stays owned by its slot.
PartySearchEntry* Entry(PartySearchState& search, uint32_t id) {
    return id < search.listings.size() ? search.listings[id].get() : nullptr;
}

void Broadcast(uint32_t msg, const void* payload) {
    FrameBroadcastMsg(msg, (uintptr_t)payload, 0);
}

// The payload is the address of this function's own parameter, so a receiver must copy the value
// during the broadcast and not keep the pointer.
void BroadcastWord(uint32_t msg, uint32_t value) {
    Broadcast(msg, &value);
}

void BroadcastChange(const PartySearchEntry* entry, uint32_t mask) {
    const PartyUiSearchChange payload = {entry, mask};
    Broadcast(PARTY_UI_SEARCH_CHANGED, &payload);
}

// Only pairs that involve the own listing leave a mark, stored under the other side's id. With own
// id 4, message 474 from 4 to 9 sets bit 9 of requestsSent, and from 9 to 4 sets bit 9 of
// requestsReceived; 475 clears the same bits.
void OnRequest(PartySearchState& search, uint32_t id, ByteReader* reader) {
    const uint32_t from = reader->U32() & 0xFFFF;
    const uint32_t to = reader->U32() & 0xFFFF;
    // Both listings must be held, so a request bit is never set for an id without a record.
    if (!Entry(search, from) || !Entry(search, to))
        return;
    const bool set = id == 474;
    // Own id 0 is no listing: a listing 0 is never the own one.
    if (!search.ownId)
        return;
    if (from == search.ownId) {
        set ? BitSet(&search.requestsSent, to) : BitClear(&search.requestsSent, to);
        BroadcastWord(set ? PARTY_UI_SEARCH_REQUESTED : PARTY_UI_SEARCH_REQUEST_ENDED, to);
    } else if (to == search.ownId) {
        set ? BitSet(&search.requestsReceived, from) : BitClear(&search.requestsReceived, from);
        BroadcastWord(set ? PARTY_UI_SEARCH_REQUESTED_BY : PARTY_UI_SEARCH_REQUEST_ENDED, from);
    }
}

// Each read advances the reader, so the order of these statements is the field order of the
// message and must not be rearranged.
void OnListing(PartySearchState& search, ByteReader* reader) {
    const uint32_t id = reader->U32() & 0xFFFF;
    PartySearchEntry fields = {};
    fields.searchId = id;
    fields.district = reader->U32() & 0xFFFF;
    fields.language = reader->U32() & 0xFF;
    fields.count1 = reader->U32() & 0xFF;
    fields.count2 = reader->U32() & 0xFF;
    fields.mode = reader->U32() & 0xFF;
    fields.second = reader->U32() & 0xFF;
    PartyReadText(reader, fields.description, PARTY_SEARCH_TEXT_UNITS);
    PartyReadText(reader, fields.leaderName, PARTY_SEARCH_NAME_UNITS);
    fields.primary = reader->U32() & 0xFF;
    fields.secondary = reader->U32() & 0xFF;
    fields.level = reader->U32() & 0xFF;
    fields.value = reader->U32();
    // Growing moves the owning pointers but not the records, so entry pointers already handed out
    // stay valid. The 16-bit id keeps the size at 65536 or less.
    if (search.listings.size() <= id)
        search.listings.resize(id + 1);
    std::unique_ptr<PartySearchEntry>& slot = search.listings[id];
    // Taken before the slot is filled, as it later decides between an added and a changed
    // broadcast. A replaced record is announced with mask 0, which names no particular field.
    const bool isNew = !slot;
    if (isNew)
        slot = std::make_unique<PartySearchEntry>();
    // Overwritten in place: the windows hold pointers to the record.
    *slot = fields;
    if (isNew)
        Broadcast(PARTY_UI_SEARCH_ADDED, slot.get());
    else
        BroadcastChange(slot.get(), 0);
}

void OnRemoved(PartySearchState& search, uint32_t id) {
    if (!Entry(search, id)) {
        LogMsg(LOG_WARNING, "Party search: listing %u removed while not held, dropped", id);
        return;
    }
    // Ends the requests while the record is still held, so the windows hear of that before the
    // removal. One broadcast covers both directions.
    if (BitGet(search.requestsSent, id) || BitGet(search.requestsReceived, id)) {
        BitClear(&search.requestsSent, id);
        BitClear(&search.requestsReceived, id);
        BroadcastWord(PARTY_UI_SEARCH_REQUEST_ENDED, id);
    }
    // The record is freed before the broadcast, which therefore carries the id and not a pointer;
    // a lookup from a receiver already yields null.
    search.listings[id].reset();
    BroadcastWord(PARTY_UI_SEARCH_REMOVED, id);
}

// Messages 479 and 480 share one layout, an id and two bytes, and differ in what the bytes mean:
// the counts for 479, mode and second for 480.
void OnChange(PartySearchState& search, uint32_t id, ByteReader* reader) {
    const uint32_t id16 = reader->U32() & 0xFFFF;
    const uint32_t first = reader->U32() & 0xFF;
    const uint32_t second = reader->U32() & 0xFF;
    if (id16 >= search.listings.size()) {
        LogMsg(LOG_WARNING, "Party search: message %u for listing %u beyond the listings, dropped", id, id16);
        return;
    }
    PartySearchEntry* entry = search.listings[id16].get();
    if (!entry)
        return;
    // Counts are announced even when they are unchanged, unlike the fields of message 480 below.
    if (id == 479) {
        entry->count1 = first;
        entry->count2 = second;
        BroadcastChange(entry, PARTY_SEARCH_CHANGED_COUNTS);
        return;
    }
    // Collects only real differences: a new mode alone gives 4, both fields give 6, and a repeat
    // of the held values broadcasts nothing.
    uint32_t mask = 0;
    if (entry->mode != first) {
        entry->mode = first;
        mask |= PARTY_SEARCH_CHANGED_MODE;
    }
    if (entry->second != second) {
        entry->second = second;
        mask |= PARTY_SEARCH_CHANGED_SECOND;
    }
    if (mask)
        BroadcastChange(entry, mask);
}

}  // namespace

// Frees the records, so entry pointers obtained earlier must not be used after this.
void PartySearchReset(PartySearchState* search) {
    search->listings.clear();
}

// Start with the cursor at 0 and pass it back unchanged. With listings 2 and 5 held, the calls
// return 2 (cursor 3), then 5 (cursor 6), then null. Empty slots are skipped.
const PartySearchEntry* PartyCliSearchNext(uint32_t* cursor) {
    PartySearchState& search = Search();
    for (uint32_t i = *cursor; i < search.listings.size(); ++i) {
        if (search.listings[i]) {
            *cursor = i + 1;
            return search.listings[i].get();
        }
    }
    *cursor = (uint32_t)search.listings.size();
    return nullptr;
}

// Returns the live record, or null when it is not held: a later message 476 rewrites it in place
// and 478 frees it.
const PartySearchEntry* PartyCliGetSearchEntry(uint32_t searchId) {
    return Entry(Search(), searchId);
}

uint32_t PartyCliSearchGetOwnId() {
    return Search().ownId;
}

bool PartyCliSearchIsRequested(uint32_t searchId) {
    return BitGet(Search().requestsSent, searchId);
}

bool PartyCliSearchIsRequestedBy(uint32_t searchId) {
    return BitGet(Search().requestsReceived, searchId);
}

// Does nothing unless the local player leads the party. A searchId without a held listing is sent
// as 0. No local state changes here.
void PartyCliSearchPost(uint32_t mode, const char16_t* description, uint32_t searchId) {
    if (!PartyCliIsLeader())
        return;
    PartyOut(MSG_POST)
        .U(mode & 0xFF)
        .Str(description, PARTY_SEARCH_TEXT_UNITS)
        .U(Entry(Search(), searchId) ? searchId & 0xFFFF : 0)
        .Send();
}

void PartyCliSearchEnd() {
    if (PartyCliIsLeader())
        PartyOut(MSG_END).Send();
}

// Only sends. The requestsSent bit is set when message 474 comes back, so
// PartyCliSearchIsRequested does not change at once.
void PartyCliSearchRequest(uint32_t searchId) {
    if (Entry(Search(), searchId))
        PartyOut(MSG_REQUEST).U(searchId).Send();
}

void PartyCliSearchCancelRequest(uint32_t searchId) {
    if (Entry(Search(), searchId))
        PartyOut(MSG_CANCEL_REQUEST).U(searchId).Send();
}

// Depends on having an own listing, not on being the leader as posting and ending do.
void PartyCliSearchSetMode(uint32_t mode) {
    if (!Search().ownId)
        return;
    PartyOut(MSG_SET_MODE).U(mode & 0xFF).Send();
}

int PartySearchMsgHandle(uint32_t id, const void* record, uint32_t bytes) {
    ByteReader reader(record, bytes);
    // Steps over the leading word of the record, the message id already passed in, so the handlers
    // start at the first field.
    reader.U32();
    PartySearchState& search = Search();
    switch (id) {
        case 474:
        case 475:
            OnRequest(search, id, &reader);
            break;
        case 476:
            OnListing(search, &reader);
            break;
        case 477:
            search.ownId = reader.U32() & 0xFFFF;
            // Both sets are relative to the own listing, so a new own id voids them. No separate
            // request-ended broadcasts follow; receivers must take the own-id broadcast as
            // covering that.
            search.requestsSent.clear();
            search.requestsReceived.clear();
            BroadcastWord(PARTY_UI_SEARCH_OWN, search.ownId);
            break;
        case 478:
            OnRemoved(search, reader.U32() & 0xFFFF);
            break;
        case 479:
        case 480:
            OnChange(search, id, &reader);
            break;
        default:
            LogMsg(LOG_WARNING, "Party search: message %u has no handler", id);
            break;
    }
    return 1;
}
