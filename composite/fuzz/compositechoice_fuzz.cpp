// Appearance words against a composite data file: a byte n, n appearance
// words (u32, the lowest bit of the byte's top half picking the alternative
// skeleton), then the file. Whatever the words and the file, the search
// ends, and what it chooses lies in the tables: records that exist, a
// skeleton with geometry for the chosen sex.
#include <cstddef>
#include <cstdint>

#include "base/rtl/byteio.h"
#include "composite/compositechoice.h"
#include "composite/data/compositedata.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    const uint8_t head = in.U8();
    const uint32_t n = head & 0xF;
    uint32_t words[16];
    for (uint32_t i = 0; i < n; ++i)
        words[i] = in.U32();
    if (in.Failed())
        return 0;
    const size_t used = size - in.Remaining();
    if (!CompositeDataParse(data + used, size - used))
        return 0;
    uint32_t records = 0;
    CompositeDataGetRecords(&records);
    for (uint32_t i = 0; i < n; ++i) {
        CompositeChoice c;
        const uint32_t flags = (head >> 4) & COMPOSITE_PLAYER_ALT_SKELETON;
        if (!CompositeChoose(flags, CompositeAppearanceUnpack(words[i]), &c))
            continue;
        CHECK(c.race < COMPOSITE_PLAYER_RACES && c.sex < 2 && c.profession < 11);
        CHECK(c.skeletonId && c.skeletonId < records && c.skeletonGeometry);
        CHECK(c.faceId && c.faceId < records);
        CHECK(c.hairStyleId && c.hairStyleId < records);
        for (uint32_t id : c.bodyId)
            CHECK(id && id < records);
        CHECK(CompositePlayerScale(c.profession, c.sex, words[i] >> 1) > 0.0f);
    }
    CompositeDataClear();
    return 0;
}
