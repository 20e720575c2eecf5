// Sub-record walks in each stage, Dependencies lists and the Header over
// any bytes. The first byte picks the stage.
#include <cstddef>
#include <cstdint>

#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/map/mschunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 0xFFFFFFFFu)
        return 0;
    // The remainder keeps the stage below MAP_STAGES for any first byte.
    uint32_t stage = data[0] % MAP_STAGES;
    const uint8_t* cursor = data + 1;
    const uint8_t* end = data + size;
    bool skip = false;
    while (cursor < end) {
        const uint8_t* before = cursor;
        // Outside the Stripped stage the walk alternates: the first record is skipped whole, the
        // second read and stepped over by its length, and so on.
        skip = !skip;
        uint32_t tag = 0, bytes = 0;
        if (stage == MAP_STAGE_STRIP) {
            if (!MsChunkReadAny(stage, &cursor, end, &tag, nullptr))
                break;
            // Stripped records carry no length to step over, so the walk goes on from wherever
            // these two reads leave the cursor.
            MsChunkRead(stage, &cursor, end, tag, nullptr);
        } else if (skip) {
            if (!MsChunkSkip(stage, &cursor, end))
                break;
        } else {
            if (!MsChunkReadAny(stage, &cursor, end, &tag, &bytes))
                break;
            cursor += bytes;
        }
        // Each pass must move forward and stay within the input; a pass that stood still would
        // loop for ever.
        if (cursor <= before || cursor > end)
            __builtin_trap();
    }
    TArray<char16_t> names;
    if (MapPath((uint32_t)size - 1, data + 1, &names)) {
        // The added zero closes the list for MapPathWrite and is why the list read back must be
        // one shorter.
        names.Add(0);
        TArray<uint8_t> out;
        MapPathWrite(names.Ptr(), names.Count(), &out);
        TArray<char16_t> again;
        if (!MapPath(out.Count(), out.Ptr(), &again) || again.Count() + 1 != names.Count())
            __builtin_trap();
    } else if (names.Count()) {
        // A refused list must leave no names behind.
        __builtin_trap();
    }
    MapHeaderImport((uint32_t)size, data);
    return 0;
}
