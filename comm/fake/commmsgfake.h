// The comm module's message definitions on the game channel, until
// its client lands: the handlers log each message ("Comm message N held")
// and keep its record as the channel unpacked it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

// Once at start-up, before the first game connection.
void CommCliRegisterMessages();

struct CommFakeRecord {
    uint32_t id;
    std::vector<uint8_t> bytes;
};
const std::vector<CommFakeRecord>& CommFakeRecords();
void CommFakeRecordsClear();
