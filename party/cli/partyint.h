// The party client's record, its sender and its handlers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/rtl/byteio.h"
#include "party/cli/partycli.h"
#include "party/cli/partysearch.h"

// Entries a party holds at most of each kind: a server that never removes
// them would otherwise grow them without end.
constexpr uint32_t PARTY_ENTRIES_MAX = 1024;

enum PartyLink : uint32_t { PARTY_LINK_NONE, PARTY_LINK_INCOMING, PARTY_LINK_OUTGOING };

struct PartyIndexEntry {
    uint32_t key;
    uint32_t position;
};

struct PartyRecord {
    uint32_t partyId = 0;
    std::vector<PartyCliPlayer> players;
    std::vector<PartyCliHenchman> henchmen;
    std::vector<PartyCliHero> heroes;
    std::vector<uint32_t> teamAgents;
    std::vector<PartyCliMember> members;
    std::vector<PartyIndexEntry> agentIndex;
    std::vector<PartyIndexEntry> playerIndex;
    uint32_t partyValue = 0;
    bool dirty = false;
    PartyLink link = PARTY_LINK_NONE;
};

struct PartySearchState {
    uint32_t ownId = 0;
    std::vector<uint32_t> requestsSent;
    std::vector<uint32_t> requestsReceived;
    std::vector<std::unique_ptr<PartySearchEntry>> listings;
};

struct PartyCliContext {
    uint32_t contextFlags = 0;  // bit 0: the option list came
    std::vector<std::unique_ptr<PartyBattle>> battles;
    uint32_t flags = 0;
    uint32_t optionWord = 0;
    // Invitation lists in the order they were added.
    std::vector<PartyRecord*> incoming;
    std::vector<PartyRecord*> outgoing;
    uint32_t membershipLockRefCount = 0;
    std::vector<std::unique_ptr<PartyRecord>> parties;
    std::unique_ptr<PartyRecord> building;
    PartyRecord* own = nullptr;
    uint32_t entryState = 0;
    // Player ids of the own party, oldest assist first: ids, not slots, so
    // a removed or rebuilt player is never read through a stale slot.
    std::vector<uint32_t> assistOrder;
    std::vector<uint32_t> optionValues;
    std::vector<uint32_t> optionRecords;  // three words a record
    PartySearchState search;
};

constexpr uint32_t PARTY_CONTEXT_OPTIONS = 1u << 0;

PartyCliContext* PartyCliGetContext();
// The stored party of an index (0: the own party) or null.
PartyRecord* PartyFind(PartyCliContext* context, uint32_t party);
// The index a broadcast names: 0 for the own party.
uint32_t PartyUiIndex(const PartyCliContext* context, const PartyRecord* party);
void PartyRebuildMembers(PartyRecord* party);
void PartyUnlink(PartyCliContext* context, PartyRecord* party);
void PartyLockMembership(PartyCliContext* context);
void PartyUnlockMembership(PartyCliContext* context);
void PartySearchReset(PartySearchState* search);
// Drops assist entries whose player left the own party or has no target.
void PartyPruneAssists(PartyCliContext* context);

void PartyCliSend(uint32_t bytes, const void* record);

// A record as the message layer packs it: the id, then one 32-bit slot
// per number and the units of each text inline.
class PartyOut {
public:
    explicit PartyOut(uint32_t id) { U(id); }
    PartyOut& U(uint32_t v) {
        uint8_t b[4];
        ByteStoreU32(b, v);
        m_bytes.insert(m_bytes.end(), b, b + 4);
        return *this;
    }
    PartyOut& Str(const char16_t* text, uint32_t units) {
        bool ended = !text;
        for (uint32_t i = 0; i < units; ++i) {
            const char16_t c = ended || i + 1 == units ? 0 : text[i];
            ended = ended || !c;
            m_bytes.push_back((uint8_t)c);
            m_bytes.push_back((uint8_t)(c >> 8));
        }
        return *this;
    }
    PartyOut& Raw(const uint8_t* bytes, uint32_t n) {
        m_bytes.insert(m_bytes.end(), bytes, bytes + n);
        return *this;
    }
    void Send() const;

private:
    std::vector<uint8_t> m_bytes;
};

// A text field of `units` units: always terminated, whatever the bytes.
inline void PartyReadText(ByteReader* reader, char16_t* text, uint32_t units) {
    reader->Utf16(text, units);
    text[units - 1] = 0;
}


// The mission client's tournaments as the battle listing and the entry
// state see them: whether a tournament is known and its entry value, and
// the refresh of the tournament notice. Tests put their own in place (null:
// the mission client's again).
struct PartyTournamentHooks {
    bool (*entryValue)(uint32_t tournamentId, uint32_t* entryValue);
    void (*refreshNotice)();
};
void PartySetTournamentHooks(const PartyTournamentHooks* hooks);
bool PartyTournamentEntryValue(uint32_t tournamentId, uint32_t* entryValue);
void PartyTournamentRefreshNotice();

// Server-to-client handlers: the unpacked record (id first), its size.
int PartyMsgHandle(uint32_t id, const void* record, uint32_t bytes);
int PartySearchMsgHandle(uint32_t id, const void* record, uint32_t bytes);
