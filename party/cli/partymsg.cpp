// The party messages of the game channel: the definitions of both
// directions and the handlers of the server's messages 433-473 and 481-484.
#include <algorithm>
#include <iterator>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "char/charquery.h"
#include "agentview/fake/avpartyfake.h"
#include "comm/commcli.h"
#include "engine/frame/frapi.h"
#include "engine/text/textapi.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgfield.h"
#include "party/cli/partyint.h"

namespace {

// The id range of the receive rows; the two ends size s_recordBytes and turn an id into an index,
// so a row outside the range would write past that table.
constexpr uint32_t FIRST_ID = 433;
constexpr uint32_t LAST_ID = 484;
constexpr uint32_t UI_TEXT_NOTICE = 0x100000a8;
// Limits both lists of message 470: the values kept in optionValues and the three-word records
// kept in optionRecords.
constexpr uint32_t OPTIONS_MAX = 16;
// A battle of this type is stored like the others, but its arrival by message 434 is not
// broadcast.
constexpr uint32_t BATTLE_TYPE_SILENT = 6;

// Each row is a named array that starts with the message id. PartyCliRegisterMessages relies on
// this when it takes codes[0] as the id.
#define ROW(name, ...) const uint32_t name[] = {__VA_ARGS__}

// Client to server.
ROW(s150, 150);
ROW(s151, 151);
ROW(s152, 152);
ROW(s153, 153, 0x104);
ROW(s154, 154, 0x204);
ROW(s155, 155, 0x204);
ROW(s156, 156, 0x204);
ROW(s157, 157, 0x204);
ROW(s158, 158, 0x204);
ROW(s159, 159, 0x1417);
ROW(s160, 160);
ROW(s161, 161);
ROW(s162, 162, 0x104, 0x4017);
ROW(s163, 163, 0x104);
ROW(s164, 164, 0x204, 0x404, 0x104);
ROW(s165, 165);
ROW(s166, 166, 0x204);
ROW(s167, 167, 0x204);
ROW(s168, 168, 0x104, 0x2017, 0x204);
ROW(s169, 169);
ROW(s170, 170, 0x204);
ROW(s171, 171, 0x204);
ROW(s172, 172, 0x104);
ROW(s173, 173, 0x104);
ROW(s174, 174, 0x1005, 0x104);
ROW(s175, 175, 0x204, 0x104, 0x204, 0x104, 0x104);
ROW(s176, 176, 0x104);

// std::size works here because the rows are still arrays, so a row's length follows its definition
// and cannot drift from it.
#define SEND(n) {s##n, (uint32_t)std::size(s##n)}
const MsgSendRow s_sendRows[] = {
    SEND(150), SEND(151), SEND(152), SEND(153), SEND(154), SEND(155), SEND(156), SEND(157), SEND(158),
    SEND(159), SEND(160), SEND(161), SEND(162), SEND(163), SEND(164), SEND(165), SEND(166), SEND(167),
    SEND(168), SEND(169), SEND(170), SEND(171), SEND(172), SEND(173), SEND(174), SEND(175), SEND(176)};
#undef SEND

// Server to client.
ROW(r433, 433, 0x204, 0x104);
ROW(r434, 434, 0x104, 0x104, 0x2017, 0x404, 0x104, 0x404);
ROW(r435, 435);
ROW(r436, 436, 0x104, 0x104, 0x2017, 0x404, 0x104, 0x404);
ROW(r437, 437);
ROW(r438, 438, 0x104);
ROW(r439, 439, 0x104);
ROW(r440, 440);
ROW(r441, 441);
ROW(r442, 442, 0x204, 0x104, 0x7a17);
ROW(r443, 443, 0x104);
ROW(r444, 444, 0x404);
ROW(r445, 445, 0x104);
ROW(r446, 446, 0x204, 0x204, 0x1417, 0x104, 0x104);
ROW(r447, 447, 0x204, 0x204);
ROW(r448, 448, 0x204);
ROW(r449, 449, 0x204, 0x204, 0x204, 0x104, 0x104);
ROW(r450, 450, 0x204, 0x204, 0x204);
ROW(r451, 451, 0x204);
ROW(r452, 452, 0x204);
ROW(r453, 453, 0x204);
ROW(r454, 454, 0x204);
ROW(r455, 455, 0x204);
ROW(r456, 456, 0x204);
ROW(r457, 457, 0x104);
ROW(r458, 458, 0x204, 0x204, 0x104);
ROW(r459, 459, 0x204, 0x204);
ROW(r460, 460, 0x204, 0x204);
ROW(r461, 461, 0x204, 0x204);
ROW(r462, 462, 0x204, 0x204);
ROW(r463, 463, 0x204, 0x204);
ROW(r464, 464, 0x204, 0x204, 0x104);
ROW(r465, 465, 0x204);
ROW(r466, 466, 0x204);
ROW(r467, 467, 0x7a17);
ROW(r468, 468);
ROW(r469, 469, 0x104);
ROW(r470, 470, 0x101b, 0x6, 0x100c, 0x404, 0x404, 0x404);
ROW(r471, 471);
ROW(r472, 472, 0x104, 0x104, 0x7a17);
ROW(r473, 473, 0x204, 0x104);
ROW(r474, 474, 0x204, 0x204);
ROW(r475, 475, 0x204, 0x204);
ROW(r476, 476, 0x204, 0x204, 0x104, 0x104, 0x104, 0x104, 0x104, 0x2017, 0x1417, 0x104, 0x104, 0x104, 0x404);
ROW(r477, 477, 0x204);
ROW(r478, 478, 0x204);
ROW(r479, 479, 0x204, 0x104, 0x104);
ROW(r480, 480, 0x204, 0x104, 0x104);
ROW(r481, 481, 0x104);
ROW(r482, 482, 0x7a17);
ROW(r483, 483, 0x104);
ROW(r484, 484, 0x104);
#undef ROW

// Unpacked record size per receive id, at index id - 433: message 446 uses entry 13.
// PartyCliRegisterMessages fills it, and OnRecord passes the size on as the reader's limit.
uint32_t s_recordBytes[LAST_ID - FIRST_ID + 1];

// The callback is given the record but no id argument, so each id gets its own instance with the
// id fixed at compile time. Messages 474-480 go to the party search, the rest to PartyMsgHandle.
template <uint32_t ID>
int OnRecord(const void* record, void*) {
    const uint32_t bytes = s_recordBytes[ID - FIRST_ID];
    return ID >= 474 && ID <= 480 ? PartySearchMsgHandle(ID, record, bytes) : PartyMsgHandle(ID, record, bytes);
}

#define RECV(n) {r##n, (uint32_t)std::size(r##n), OnRecord<n>}
const MsgRecvRow s_recvRows[] = {
    RECV(433), RECV(434), RECV(435), RECV(436), RECV(437), RECV(438), RECV(439), RECV(440), RECV(441),
    RECV(442), RECV(443), RECV(444), RECV(445), RECV(446), RECV(447), RECV(448), RECV(449), RECV(450),
    RECV(451), RECV(452), RECV(453), RECV(454), RECV(455), RECV(456), RECV(457), RECV(458), RECV(459),
    RECV(460), RECV(461), RECV(462), RECV(463), RECV(464), RECV(465), RECV(466), RECV(467), RECV(468),
    RECV(469), RECV(470), RECV(471), RECV(472), RECV(473), RECV(474), RECV(475), RECV(476), RECV(477),
    RECV(478), RECV(479), RECV(480), RECV(481), RECV(482), RECV(483), RECV(484)};
#undef RECV

// Narrow fields hold their own width whatever the slot's other bits: a
// party index, player or agent id reaches no further than 65535.
uint32_t Field16(uint32_t slot) {
    return slot & 0xFFFF;
}
// Used for battle ids and small counts: a slot of 0x105 reads as 5.
uint32_t Field8(uint32_t slot) {
    return slot & 0xFF;
}

// The payload travels as a bare address. Nearly all callers pass a local, so the pointer is dead
// once the caller returns, and a receiver that needs the data later has to copy it.
void Broadcast(uint32_t msg, const void* payload) {
    FrameBroadcastMsg(msg, (uintptr_t)payload, 0);
}

void BroadcastWord(uint32_t msg, uint32_t value) {
    Broadcast(msg, &value);
}

void BroadcastPair(uint32_t msg, uint32_t party, uint32_t value) {
    const PartyUiPair payload = {party, value};
    Broadcast(msg, &payload);
}

// Id 0 stands for no agent and is skipped, so a caller can pass the result of a lookup without
// testing it.
void RefreshAgent(uint32_t agent) {
    if (agent)
        AvUpdatePartyMember(agent);
}

// The target of an addition: the party under construction with that
// index, else the stored party.
PartyRecord* AddTarget(PartyCliContext* context, uint32_t party, bool* building) {
    *building = context->building && context->building->partyId == party;
    // The party under construction wins even when a stored party has the same index, so the
    // entries of a rebuild collect in the new record and leave the stored one untouched until the
    // commit. A true *building also tells the callers to hold back broadcasts and agent refreshes.
    return *building ? context->building.get() : PartyFind(context, party);
}

// Returns the first match. The pointer leads into the players vector, so any later push_back or
// erase on that list can invalidate it.
PartyCliPlayer* FindPlayer(PartyRecord* party, uint32_t playerId) {
    for (PartyCliPlayer& player : party->players) {
        if (player.playerId == playerId)
            return &player;
    }
    return nullptr;
}

// Messages 459-464: the stored party and its player, or null (logged).
PartyCliPlayer* PlayerOf(PartyCliContext* context, uint32_t id, uint32_t party, uint32_t playerId,
                         PartyRecord** record) {
    *record = PartyFind(context, party);
    // *record can be set although the result is null, when the party is known but the player is
    // not. Callers therefore test the player, not the record.
    PartyCliPlayer* player = *record ? FindPlayer(*record, playerId) : nullptr;
    if (!player)
        LogMsg(LOG_WARNING, "Party: message %u for player %u not in party %u, dropped", id, playerId, party);
    return player;
}

// Reads the fields in the order of rows 434 and 436, which are alike. Message 434 announces each
// battle; 436 stores without a word, and 437 then sends a single broadcast for the whole batch.
void StoreBattle(PartyCliContext* context, ByteReader* reader, bool announce) {
    auto battle = std::make_unique<PartyBattle>();
    // The mask limits the id to 255. As the id is also the index into battles, the list never
    // grows beyond 256 slots, and ids not yet sent are null slots.
    battle->battleId = reader->U32() & 0xFF;
    battle->type = reader->U32() & 0xFF;
    PartyReadText(reader, battle->name, PARTY_BATTLE_NAME_UNITS);
    battle->value = reader->U32();
    battle->count = reader->U32() & 0xFF;
    battle->tournamentId = reader->U32();
    // The id and the type are taken out before the move below, which leaves battle null.
    const uint32_t id = battle->battleId;
    const bool silent = battle->type == BATTLE_TYPE_SILENT;
    if (context->battles.size() <= id)
        context->battles.resize(id + 1);
    // A battle already held under this id is freed here, so pointers to it end with this line.
    context->battles[id] = std::move(battle);
    if (announce && !silent)
        FrameBroadcastMsg(PARTY_UI_BATTLES, 0, 0);
}

// Result codes from the server: a chat line and the result message.
void CodeToChat(uint32_t msg, uint32_t code) {
    // One lookup serves both the chat line and the payload. The text is a temporary buffer, so a
    // frame that wants to keep it must copy it.
    const char16_t* text = PartyCliResultText(code);
    CommCliDisplayText(PARTY_CHAT_CHANNEL, text);
    const PartyUiCode payload = {code, text};
    Broadcast(msg, &payload);
}

// Messages 481-483 all end here. 481 brings a server code with its text, while 482 and 483 use
// PARTY_RESULT_ALLOWED, which lies just above the server's range of 0-79. The middle field is 8 in
// each case.
void EntryResult(uint32_t code, const char16_t* text) {
    const PartyUiEntryResult payload = {code, 8, text};
    Broadcast(PARTY_UI_ENTRY_RESULT, &payload);
}

// Makes an already stored party the own one, so the server has to build and commit the party
// before it sends 433. An unknown index changes nothing, not even the pending flags.
void OnOwnParty(PartyCliContext* context, uint32_t party, uint32_t leader) {
    PartyRecord* record = PartyFind(context, party);
    if (!record) {
        LogMsg(LOG_WARNING, "Party: own party %u is not known, dropped", party);
        return;
    }
    context->flags &= ~PARTY_FLAGS_PENDING;
    // The assist order holds player ids of the own party, so it is meaningless once another record
    // takes that place. A repeated 433 for the same record keeps it.
    if (context->own != record)
        context->assistOrder.clear();
    // A plain pointer to a record that context->parties owns. OnCommit updates stored records in
    // place so that this pointer stays good.
    context->own = record;
    context->flags = leader ? context->flags | PARTY_FLAG_LEADER : context->flags & ~PARTY_FLAG_LEADER;
    AvUpdatePartyMembers();
    // Carries the index as sent, while the other party broadcasts name the own party 0 through
    // PartyUiIndex. Frames can learn the real index here.
    BroadcastPair(PARTY_UI_OWN_PARTY, party, leader);
    if (leader)
        FrameBroadcastMsg(PARTY_UI_LEADER, 0, 0);
}

// Adds a henchman to the party under construction or to a stored one. The whole record is read
// before any check, and an unknown party is dropped without a log line.
void OnHenchman(PartyCliContext* context, ByteReader* reader) {
    const uint32_t party = Field16(reader->U32());
    bool building;
    PartyRecord* record = AddTarget(context, party, &building);
    PartyCliHenchman henchman = {};
    henchman.agentId = Field16(reader->U32());
    PartyReadText(reader, henchman.name, PARTY_NAME_UNITS);
    henchman.a = Field8(reader->U32());
    henchman.b = Field8(reader->U32());
    if (!record)
        return;
    // A henchman sent twice is ignored: the held entry stays as it was, and nothing is marked or
    // broadcast.
    for (const PartyCliHenchman& held : record->henchmen) {
        if (held.agentId == henchman.agentId)
            return;
    }
    if (record->henchmen.size() >= PARTY_ENTRIES_MAX) {
        LogMsg(LOG_WARNING, "Party: party %u holds %u henchmen, more dropped", party, PARTY_ENTRIES_MAX);
        return;
    }
    // The handlers change the players, henchmen and heroes and set dirty; they leave the members
    // list and the two index lists alone. A new handler that edits one of the three lists has to
    // set it too.
    record->dirty = true;
    record->henchmen.push_back(henchman);
    // Entries of a party under construction stay quiet, since frames cannot look the party up yet.
    // OnCommit refreshes the agents once for all of them.
    if (building)
        return;
    // The payload points at the stored entry inside the vector, so it holds only until the list
    // next changes.
    const PartyUiHenchman payload = {PartyUiIndex(context, record), &record->henchmen.back()};
    Broadcast(PARTY_UI_HENCHMAN_ADDED, &payload);
    RefreshAgent(henchman.agentId);
}

void OnHero(PartyCliContext* context, ByteReader* reader) {
    const uint32_t party = Field16(reader->U32());
    bool building;
    PartyRecord* record = AddTarget(context, party, &building);
    PartyCliHero hero = {};
    // The owner comes before the agent in message 449, although PartyCliHero declares them the
    // other way round. Swapping these two reads would exchange the ids without any error.
    hero.ownerPlayerId = Field16(reader->U32());
    hero.agentId = Field16(reader->U32());
    hero.a = Field8(reader->U32());
    hero.b = Field8(reader->U32());
    if (!record)
        return;
    if (record->heroes.size() >= PARTY_ENTRIES_MAX) {
        LogMsg(LOG_WARNING, "Party: party %u holds %u heroes, more dropped", party, PARTY_ENTRIES_MAX);
        return;
    }
    record->dirty = true;
    record->heroes.push_back(hero);
    if (building)
        return;
    const PartyUiHero payload = {PartyUiIndex(context, record), &record->heroes.back()};
    Broadcast(PARTY_UI_HERO_ADDED, &payload);
    RefreshAgent(hero.agentId);
}

void OnPlayer(PartyCliContext* context, ByteReader* reader) {
    const uint32_t party = Field16(reader->U32());
    const uint32_t playerId = Field16(reader->U32());
    // Only the two low bits are taken from the server: a value of 7 is stored as 3.
    // PARTY_PLAYER_FLAG2 is set by message 460 alone.
    const uint32_t flags = reader->U32() & (PARTY_PLAYER_PRESENT | PARTY_PLAYER_CHECKED);
    bool building;
    PartyRecord* record = AddTarget(context, party, &building);
    if (!record) {
        LogMsg(LOG_WARNING, "Party: player %u for unknown party %u, dropped", playerId, party);
        return;
    }
    if (record->players.size() >= PARTY_ENTRIES_MAX) {
        LogMsg(LOG_WARNING, "Party: party %u holds %u players, more dropped", party, PARTY_ENTRIES_MAX);
        return;
    }
    record->dirty = true;
    // The order is player id, assist target, flags; a new player starts with no assist target.
    record->players.push_back({playerId, 0, flags});
    if (building)
        return;
    const PartyUiPlayer payload = {PartyUiIndex(context, record), &record->players.back()};
    Broadcast(PARTY_UI_PLAYER_ADDED, &payload);
}

// Serves messages 459-462 and 464, which differ only in the flag they change and the broadcast
// that follows. The player's entry is edited in place and dirty is not set, because the list
// itself stays the same.
void OnPlayerFlag(PartyCliContext* context, uint32_t id, ByteReader* reader) {
    const uint32_t party = Field16(reader->U32());
    const uint32_t playerId = Field16(reader->U32());
    // Only 464 defines a third field. For the other ids this value is not used.
    const uint32_t value = reader->U32();
    // 462 for a party not held is ignored quietly; other misses are logged.
    if (id == 462 && !PartyFind(context, party))
        return;
    PartyRecord* record;
    PartyCliPlayer* player = PlayerOf(context, id, party, playerId, &record);
    if (!player)
        return;
    uint32_t msg = 0;
    switch (id) {
        case 459: player->flags &= ~PARTY_PLAYER_FLAG2; msg = PARTY_UI_PLAYER_FLAG2_CLEARED; break;
        case 460: player->flags |= PARTY_PLAYER_FLAG2; msg = PARTY_UI_PLAYER_FLAG2_SET; break;
        case 461: player->flags |= PARTY_PLAYER_PRESENT; msg = PARTY_UI_PLAYER_PRESENT; break;
        case 462: player->flags &= ~PARTY_PLAYER_PRESENT; msg = PARTY_UI_PLAYER_ABSENT; break;
        default:
            // Message 464 lands here. Only the low byte counts, so 0x100 clears the flag and 0x101
            // sets it.
            player->flags = value & 0xFF ? player->flags | PARTY_PLAYER_CHECKED : player->flags & ~PARTY_PLAYER_CHECKED;
            msg = PARTY_UI_PLAYER_CHECKED;
            break;
    }
    const PartyUiPlayer payload = {PartyUiIndex(context, record), player};
    Broadcast(msg, &payload);
}

void OnPlayerRemoved(PartyCliContext* context, ByteReader* reader) {
    const uint32_t party = Field16(reader->U32());
    const uint32_t playerId = Field16(reader->U32());
    PartyRecord* record;
    PartyCliPlayer* player = PlayerOf(context, 463, party, playerId, &record);
    if (!player)
        return;
    // The pointer's distance from the start of the vector gives the index to erase. After this
    // line player no longer points at the removed entry, so the code below uses playerId.
    record->players.erase(record->players.begin() + (player - record->players.data()));
    record->dirty = true;
    // Has to follow the erase: pruning drops the ids that are no longer among the own party's
    // players.
    if (record == context->own)
        PartyPruneAssists(context);
    RefreshAgent(CharCliPlayerGetAgentId(playerId));
    BroadcastPair(PARTY_UI_PLAYER_REMOVED, PartyUiIndex(context, record), playerId);
}

// Opens the party that the following 446, 449 and 458 messages fill. Only one can be under
// construction, and a second start is dropped even for the same index, so that the entries
// collected so far are not lost.
void OnBuild(PartyCliContext* context, uint32_t party) {
    if (context->building) {
        LogMsg(LOG_WARNING, "Party: party %u started while %u is being built, dropped", party,
               context->building->partyId);
        return;
    }
    context->building = std::make_unique<PartyRecord>();
    context->building->partyId = party;
}

void OnCommit(PartyCliContext* context, uint32_t party) {
    if (!context->building || context->building->partyId != party) {
        LogMsg(LOG_WARNING, "Party: party %u committed without being built, dropped", party);
        return;
    }
    // Takes the record out first, which leaves building null on every path below, so the next 465
    // can start. If the commit is dropped, the built record is freed on return.
    std::unique_ptr<PartyRecord> built = std::move(context->building);
    // For a known party only the three lists are replaced, not the record. The own pointer and the
    // invitation lists refer to its address, and its link, party value and team agents must
    // survive a rebuild.
    if (PartyRecord* stored = PartyFind(context, party)) {
        stored->players = std::move(built->players);
        stored->henchmen = std::move(built->henchmen);
        stored->heroes = std::move(built->heroes);
        stored->dirty = true;
        if (stored == context->own)
            PartyPruneAssists(context);
    } else if (!party) {
        // Index 0 names the own party, which does not exist yet.
        LogMsg(LOG_WARNING, "Party: party 0 committed before the own party is known, dropped");
        return;
    } else {
        // The index passed through Field16, so the list holds at most 65536 slots. Committing
        // party 7 to an empty list makes eight slots, with 0-6 null.
        if (context->parties.size() <= party)
            context->parties.resize(party + 1);
        context->parties[party] = std::move(built);
    }
    AvUpdatePartyMembers();
}

// Messages 451 and 452 add a party to the outgoing or the incoming list; 453-456 take it out
// again. The party's link has to agree with the lists, so a party is in at most one of them and at
// most once.
void OnInvite(PartyCliContext* context, uint32_t id, uint32_t party) {
    PartyRecord* record = PartyFind(context, party);
    const bool link = id == 451 || id == 452;
    // Adding needs a party without a link, ending needs one with a link. A repeated 451 is
    // therefore dropped instead of listing the party twice.
    if (!record || (link ? record->link != PARTY_LINK_NONE : record->link == PARTY_LINK_NONE)) {
        LogMsg(LOG_WARNING, "Party: invitation message %u for party %u in the wrong state, dropped", id, party);
        return;
    }
    const uint32_t index = PartyUiIndex(context, record);
    if (link) {
        const bool outgoing = id == 451;
        record->link = outgoing ? PARTY_LINK_OUTGOING : PARTY_LINK_INCOMING;
        (outgoing ? context->outgoing : context->incoming).push_back(record);
        BroadcastWord(outgoing ? PARTY_UI_INVITE_OUT : PARTY_UI_INVITE_IN, index);
        return;
    }
    const bool outgoing = id == 453 || id == 456;
    // 453 and 456 end outgoing invitations, 454 and 455 incoming ones. A message for the wrong
    // direction must not remove the other kind.
    if (record->link != (outgoing ? PARTY_LINK_OUTGOING : PARTY_LINK_INCOMING)) {
        LogMsg(LOG_WARNING, "Party: invitation message %u for party %u in the other list, dropped", id, party);
        return;
    }
    PartyUnlink(context, record);
    // The codes do not follow the message order: 453 gives 1, 454 gives 0, 455 gives 2 and 456
    // gives 3.
    const uint32_t how = id == 453   ? PARTY_INVITE_OUT_REMOVED
                         : id == 454 ? PARTY_INVITE_IN_REMOVED
                         : id == 455 ? PARTY_INVITE_IN_ENDED
                                     : PARTY_INVITE_OUT_ENDED;
    BroadcastPair(PARTY_UI_INVITE_ENDED, index, how);
}

void OnOptions(PartyCliContext* context, ByteReader* reader) {
    // The count comes from the server and is cut to the 16 values that the record has room for.
    const uint32_t count = std::min(reader->U32(), OPTIONS_MAX);
    context->optionValues.clear();
    // All 16 slots are read whatever the count, because the record has a fixed size. With a count
    // of 3, three values are kept and 13 are skipped; stopping early would make the next read take
    // a leftover value for the record count.
    for (uint32_t i = 0; i < OPTIONS_MAX; ++i) {
        const uint16_t value = reader->U16();
        if (i < count)
            context->optionValues.push_back(value);
    }
    // Each record is three words, so a count of 2 appends six words to optionRecords. Nothing is
    // read after them, so unused records need no skipping.
    const uint32_t records = std::min(reader->U32(), OPTIONS_MAX);
    context->optionRecords.clear();
    for (uint32_t i = 0; i < 3 * records; ++i)
        context->optionRecords.push_back(reader->U32());
    // Set even when the list is empty, which tells an empty list apart from one that has not come
    // yet.
    context->contextFlags |= PARTY_CONTEXT_OPTIONS;
    // Passes the address of the context's own vector, whose contents the next 470 replaces.
    Broadcast(PARTY_UI_OPTIONS, &context->optionValues);
}

// Follows the entry state of message 472. The membership lock is taken when the state leaves 0 and
// given back when it returns to 0, so the sequence 0, 1, 3, 0 takes and releases exactly one
// reference.
void OnEntry(PartyCliContext* context, ByteReader* reader) {
    const uint32_t state = reader->U32() & 0xFF;
    const uint32_t flag = reader->U32() & 0xFF;
    char16_t text[PARTY_STATUS_TEXT_UNITS];
    PartyReadText(reader, text, PARTY_STATUS_TEXT_UNITS);
    // Both branches end the pending cancel and entry requests. The status flag is set only while
    // entering with a non-zero flag, and is cleared otherwise.
    if (state && flag)
        context->flags = (context->flags & ~(PARTY_FLAG_CANCEL_PENDING | PARTY_FLAG_ENTRY_PENDING)) | PARTY_FLAG_STATUS;
    else
        context->flags &= ~(PARTY_FLAG_CANCEL_PENDING | PARTY_FLAG_ENTRY_PENDING | PARTY_FLAG_STATUS);
    // The flags above are updated even when the state repeats, but a repeat sends no broadcast and
    // leaves the lock count alone.
    if (state == context->entryState)
        return;
    if (state && !context->entryState) {
        PartyLockMembership(context);
        BroadcastWord(PARTY_UI_ENTERING, 1);
        if (text[0]) {
            // Message 472 carries no number, so the payload has 0 where message 442 fills one in.
            const PartyUiStatus payload = {text, flag, 0};
            Broadcast(PARTY_UI_STATUS, &payload);
        }
    } else if (!state) {
        BroadcastWord(PARTY_UI_ENTERING, 0);
        // Reached only from a non-zero state, since equal states returned above, so there is
        // always a reference from the way in to give back.
        PartyUnlockMembership(context);
    }
    // The broadcasts above go out while the context still holds the old state; the tournament
    // notice is refreshed with the new one.
    context->entryState = state;
    PartyTournamentRefreshNotice();
}

}  // namespace

void PartyCliRegisterMessages() {
    // The record sizes are computed before the rows are registered, so that OnRecord has a size
    // for the first message that arrives.
    const uint32_t recvMax = MsgChannelMaxFieldBytes(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, true);
    for (const MsgRecvRow& row : s_recvRows)
        s_recordBytes[row.codes[0] - FIRST_ID] = MsgDefGetRecordBytes(row.codes, row.count, recvMax);
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, s_sendRows, std::size(s_sendRows), s_recvRows,
                       std::size(s_recvRows));
}

// Decodes one record and applies it to the context. The result is 1 in every case, also for
// messages that were dropped or have no handler.
int PartyMsgHandle(uint32_t id, const void* record, uint32_t bytes) {
    ByteReader reader(record, bytes);
    // Skips the id at the front. From here each case has to read its fields in the order of its
    // row.
    reader.U32();
    PartyCliContext* context = PartyCliGetContext();
    switch (id) {
        case 433: {
            // Read into a local first: C++ does not fix the order in which call arguments are
            // evaluated, so two reads inside one call could swap the fields.
            const uint32_t party = Field16(reader.U32());
            OnOwnParty(context, party, reader.U32() & 0xFF);
            break;
        }
        case 434:
        case 436:
            StoreBattle(context, &reader, id == 434);
            break;
        case 435:
            context->battles.clear();
            FrameBroadcastMsg(PARTY_UI_BATTLES, 0, 0);
            break;
        case 437:
            FrameBroadcastMsg(PARTY_UI_BATTLES, 0, 0);
            break;
        case 438: {
            const uint32_t battle = Field8(reader.U32());
            // An id beyond the list is ignored. The slot is emptied rather than erased, because
            // erasing would shift the later battles away from their ids.
            if (battle < context->battles.size())
                context->battles[battle].reset();
            FrameBroadcastMsg(PARTY_UI_BATTLES, 0, 0);
            break;
        }
        case 439:
            context->flags &= ~PARTY_FLAG_GUIDE_PENDING;
            CodeToChat(PARTY_UI_BATTLE_RESULT, reader.U32() & 0xFF);
            break;
        case 440:
            // A second open without a close would take a reference that no
            // close gives back.
            if (!(context->flags & PARTY_FLAG_GUIDE_OPEN))
                PartyLockMembership(context);
            context->flags = (context->flags & ~PARTY_FLAG_GUIDE_PENDING) | PARTY_FLAG_GUIDE_OPEN;
            BroadcastWord(PARTY_UI_BATTLE_GUIDE, 1);
            break;
        case 441: {
            context->battles.clear();
            // Taken before the flag is cleared below. A close without an open must not release a
            // lock reference held for something else, such as a mission entry.
            const bool wasOpen = (context->flags & PARTY_FLAG_GUIDE_OPEN) != 0;
            context->flags &= ~(PARTY_FLAG_GUIDE_PENDING | PARTY_FLAG_GUIDE_OPEN);
            FrameBroadcastMsg(PARTY_UI_BATTLES, 0, 0);
            BroadcastWord(PARTY_UI_BATTLE_GUIDE, 0);
            if (wasOpen)
                PartyUnlockMembership(context);
            break;
        }
        case 442: {
            const uint32_t number = reader.U32() & 0xFFFF;
            const uint32_t flag = reader.U32() & 0xFF;
            char16_t text[PARTY_STATUS_TEXT_UNITS];
            PartyReadText(&reader, text, PARTY_STATUS_TEXT_UNITS);
            context->flags = flag ? context->flags | PARTY_FLAG_STATUS : context->flags & ~PARTY_FLAG_STATUS;
            const PartyUiStatus payload = {text, flag, number};
            Broadcast(PARTY_UI_STATUS, &payload);
            break;
        }
        case 443:
            CodeToChat(PARTY_UI_RESULT, reader.U32() & 0xFF);
            break;
        case 444:
            context->optionWord = reader.U32();
            PartyTournamentRefreshNotice();
            break;
        case 445: {
            const uint32_t mode = reader.U32() & 0xFF;
            context->flags = mode ? context->flags | PARTY_FLAG_MODE : context->flags & ~PARTY_FLAG_MODE;
            // Frames get the mode byte itself, while the context keeps only whether it is
            // non-zero.
            BroadcastWord(PARTY_UI_MODE, mode);
            break;
        }
        case 446:
            OnHenchman(context, &reader);
            break;
        case 447: {
            const uint32_t party = Field16(reader.U32());
            const uint32_t agent = Field16(reader.U32());
            PartyRecord* record = PartyFind(context, party);
            if (!record)
                break;
            auto it = std::find_if(record->henchmen.begin(), record->henchmen.end(),
                                   [agent](const PartyCliHenchman& h) { return h.agentId == agent; });
            const bool removed = it != record->henchmen.end();
            if (removed)
                record->henchmen.erase(it);
            // Marked, and the agent refreshed, even if the henchman was not held; only the
            // broadcast depends on a real removal.
            record->dirty = true;
            RefreshAgent(agent);
            if (removed)
                BroadcastPair(PARTY_UI_HENCHMAN_REMOVED, PartyUiIndex(context, record), agent);
            break;
        }
        case 448: {
            PartyRecord* record = PartyFind(context, Field16(reader.U32()));
            if (!record)
                break;
            record->henchmen.clear();
            record->dirty = true;
            AvUpdatePartyMembers();
            BroadcastWord(PARTY_UI_HENCHMEN_CLEARED, PartyUiIndex(context, record));
            break;
        }
        case 449:
            OnHero(context, &reader);
            break;
        case 450: {
            const uint32_t party = Field16(reader.U32());
            const uint32_t owner = Field16(reader.U32());
            const uint32_t agent = Field16(reader.U32());
            PartyRecord* record = PartyFind(context, party);
            if (!record)
                break;
            auto it = std::find_if(record->heroes.begin(), record->heroes.end(),
                                   [agent](const PartyCliHero& h) { return h.agentId == agent; });
            const bool removed = it != record->heroes.end();
            // The owner is copied before the erase, which invalidates the iterator. The search
            // goes by agent alone, so the owner sent may differ from the one held, and frames are
            // given both.
            const uint32_t held = removed ? it->ownerPlayerId : 0;
            if (removed)
                record->heroes.erase(it);
            record->dirty = true;
            RefreshAgent(agent);
            if (removed) {
                const PartyUiHeroRemoved payload = {PartyUiIndex(context, record), agent, owner, held};
                Broadcast(PARTY_UI_HERO_REMOVED, &payload);
            }
            break;
        }
        case 451: case 452: case 453: case 454: case 455: case 456:
            OnInvite(context, id, Field16(reader.U32()));
            break;
        case 457: {
            const uint32_t leader = reader.U32() & 0xFF;
            context->flags = leader ? context->flags | PARTY_FLAG_LEADER : context->flags & ~PARTY_FLAG_LEADER;
            // Sent on gaining and on losing the lead, unlike 433, which sends it only for a
            // leader. It has no payload, so frames have to query the state.
            FrameBroadcastMsg(PARTY_UI_LEADER, 0, 0);
            break;
        }
        case 458:
            OnPlayer(context, &reader);
            break;
        case 459: case 460: case 461: case 462: case 464:
            OnPlayerFlag(context, id, &reader);
            break;
        case 463:
            OnPlayerRemoved(context, &reader);
            break;
        case 465:
            OnBuild(context, Field16(reader.U32()));
            break;
        case 466:
            OnCommit(context, Field16(reader.U32()));
            break;
        case 467: {
            char16_t text[PARTY_STATUS_TEXT_UNITS];
            PartyReadText(&reader, text, PARTY_STATUS_TEXT_UNITS);
            FrameBroadcastMsg(UI_TEXT_NOTICE, (uintptr_t)text, 0);
            break;
        }
        case 468:
            context->flags |= PARTY_FLAG_ENABLED;
            FrameBroadcastMsg(PARTY_UI_ENABLED, 0, 0);
            break;
        case 469:
            context->flags &= ~PARTY_FLAG_CANCEL_PENDING;
            CodeToChat(PARTY_UI_CANCEL_RESULT, reader.U32() & 0xFF);
            break;
        case 470:
            OnOptions(context, &reader);
            break;
        case 471:
            context->flags |= PARTY_FLAG_REDIRECT;
            FrameBroadcastMsg(PARTY_UI_REDIRECT, 0, 0);
            break;
        case 472:
            OnEntry(context, &reader);
            break;
        case 473: {
            const uint32_t party = Field16(reader.U32());
            const uint32_t value = reader.U32() & 0xFF;
            PartyRecord* stored = PartyFind(context, party);
            if (!stored)
                break;
            stored->partyValue = value;
            BroadcastPair(PARTY_UI_PARTY_VALUE, PartyUiIndex(context, stored), value);
            break;
        }
        case 481: {
            // The flag is cleared before the broadcast, so a frame that reacts to the result does
            // not find the entry still pending.
            context->flags &= ~PARTY_FLAG_ENTRY_PENDING;
            const uint32_t code = reader.U32() & 0xFF;
            EntryResult(code, PartyCliResultText(code));
            break;
        }
        case 482: {
            context->flags &= ~PARTY_FLAG_ENTRY_PENDING;
            char16_t text[PARTY_STATUS_TEXT_UNITS];
            PartyReadText(&reader, text, PARTY_STATUS_TEXT_UNITS);
            EntryResult(PARTY_RESULT_ALLOWED, text);
            break;
        }
        case 483:
            context->flags &= ~PARTY_FLAG_ENTRY_PENDING;
            // The text is null for an index beyond the notice table, so receivers of the entry
            // result have to expect that.
            EntryResult(PARTY_RESULT_ALLOWED, PartyCliNoticeText(reader.U32() & 0xFF));
            break;
        case 484: {
            const uint32_t n = reader.U32() & 0xFF;
            // Uses the same notice table as 483, but leaves the pending entry alone and sends the
            // index along with the text.
            const PartyUiCode payload = {n, PartyCliNoticeText(n)};
            Broadcast(PARTY_UI_NOTICE, &payload);
            break;
        }
        default:
            LogMsg(LOG_WARNING, "Party: message %u has no handler", id);
            break;
    }
    return 1;
}
