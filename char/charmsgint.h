// The character module's message tables and the connection its senders use.
#pragma once

#include <cstdint>

struct MsgConn;

struct CharMsgDef {
    const uint32_t* codes;
    uint32_t count;  // words, the id included
    const char* name;
};

extern const CharMsgDef g_charSendDefs[];
extern const CharMsgDef g_charRecvDefs[];

// Drives the character client's operation of a server message; nothing for
// ids it does not handle yet, or without a character context.
void CharMsgHandle(uint32_t id, const uint8_t* record, uint32_t bytes);

class ByteReader;

// A server message's operation, reading its record after the id.
struct CharMsgHandler {
    uint32_t id;
    void (*run)(ByteReader* reader);
};
// Runs the table's handler of `id` on the record, logging one shorter than
// the handler reads; false when the table has none.
bool CharMsgRunHandler(const CharMsgHandler* table, uint32_t count, uint32_t id, const uint8_t* record,
                       uint32_t bytes);

// The hero messages' handlers; false for other ids.
bool CharHeroMsgHandle(uint32_t id, ByteReader* reader);
// The equipment messages' handlers; false for other ids.
bool CharEquipMsgHandle(uint32_t id, ByteReader* reader);
// Attributes, professions and buffs; false for other ids.
bool CharAttribMsgHandle(uint32_t id, ByteReader* reader);
// The skill bar and skill inventory messages' handlers; false for other ids.
bool CharSkillMsgHandle(uint32_t id, const uint8_t* record, uint32_t bytes);
// The handlers of morale, the observer, pets and the score history, run
// after those of the records for the same id; false for other ids.
bool CharMsgHandleStore(uint32_t id, const uint8_t* record, uint32_t bytes);

// Quests, objectives, markers, the explored map, mission bits, prefetched
// files and the hireable list; false for other ids.
bool CharQuestMsgHandle(uint32_t id, const uint8_t* record, uint32_t bytes);

// Forgets the records kept of the server messages.
void CharMsgForgetRecords();

// Sends a record on the game connection; nothing goes out without one.
void CharMsgSend(uint32_t bytes, const void* record);
// Tests send on a connection of their own instead of the game connection
// (null: the game connection again).
void CharMsgSetConnection(MsgConn* conn);
// Tests of other modules see each record sent instead (null: off).
using CharMsgSendObserver = void (*)(uint32_t bytes, const void* record);
void CharMsgSetSendObserver(CharMsgSendObserver observer);
