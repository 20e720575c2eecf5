// Composite data file bytes as the archive hands them over, then every type
// list asked for, in range and out of it. A file the parser keeps never
// names a record that is not there, nor a type or profession out of range;
// a refused one leaves the tables empty.
#include <cstddef>
#include <cstdint>

#include "composite/data/compositedata.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool kept = CompositeDataParse(data, size);
    uint32_t records = 0;
    const CompositeRecord* table = CompositeDataGetRecords(&records);
    if (!kept) {
        CHECK(records == 0);
        return 0;
    }
    for (uint32_t id = 1; id < records; ++id) {
        CHECK(CompositeRecordType(table[id]) < COMPOSITE_TYPES);
        CHECK(CompositeRecordProfession(table[id]) < COMPOSITE_PROFESSIONS);
    }
    const uint32_t races = size ? data[0] : 0;
    for (uint32_t race = 0; race <= races; ++race) {
        for (uint32_t prof = 0; prof <= COMPOSITE_PROFESSIONS; ++prof) {
            for (uint32_t type = 0; type <= COMPOSITE_TYPES; ++type) {
                uint32_t n = 0;
                const uint16_t* ids = CompositeDataGetTypeIds(type, race, prof, &n);
                CHECK(!ids == !n);
                for (uint32_t i = 0; i < n; ++i)
                    CHECK(CompositeDataGetRecord(ids[i]).header == table[ids[i]].header);
            }
        }
    }
    return 0;
}
