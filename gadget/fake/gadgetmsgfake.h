// The gadget module's message definitions on the game channel, until
// its client lands: the handlers log each message ("Gadget message N held")
// and keep its record as the channel unpacked it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

// Once at start-up, before the first game connection.
void GadgetCliRegisterMessages();

struct GadgetFakeRecord {
    uint32_t id;
    std::vector<uint8_t> bytes;
};
const std::vector<GadgetFakeRecord>& GadgetFakeRecords();
void GadgetFakeRecordsClear();
