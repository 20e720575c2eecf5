// The mission client's readers of untrusted bytes that need no connection:
// the reconnect record, the mission bits file and manifest phase data. The
// first byte picks the reader.
#include <vector>

#include "mission/cli/mscliint.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    const uint8_t* body = data + 1;
    const uint32_t bytes = (uint32_t)(size - 1);
    switch (data[0] % 3) {
        case 0: {
            MissionConnect connect;
            uint8_t charId[MISSION_CHAR_ID_BYTES];
            const uint32_t minutes = bytes >= 69 ? body[65] | (body[66] << 8) | (body[67] << 16) | (body[68] << 24) : 0;
            if (MissionCliParseReconnect(body, bytes, minutes + (data[0] >> 4), &connect, charId)) {
                CHECK(bytes == RECONNECT_RECORD_BYTES && connect.map < MISSION_NONE);
                uint8_t again[RECONNECT_RECORD_BYTES];
                MissionCliFormatReconnect(connect, charId, minutes, again);
                for (uint32_t i = 0; i < 65; ++i)
                    CHECK(i < 1 || i >= 5 || again[i] == body[i]);
            }
            break;
        }
        case 1: {
            static MissionBits s_bits;
            if (MissionCliParseBits(body, bytes, &s_bits)) {
                volatile uint32_t sum = 0;
                for (uint32_t v : s_bits.versions)
                    sum = sum + v;
            }
            break;
        }
        default: {
            std::vector<uint32_t> ids;
            MissionCliDecodeIds(body, bytes, &ids);
            // Each id takes at least one byte after the first four.
            CHECK(ids.size() <= (bytes >= 6 ? bytes - 5 : 0));
            break;
        }
    }
    return 0;
}
