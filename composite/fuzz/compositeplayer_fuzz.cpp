// Player composites from appearance words and item ids against a composite
// data file: a byte (low half n, bit 4 the alternative skeleton, bit 5 half
// resolution), n words, then the file. Each word builds a composite, which
// then takes the next word as its new appearance, the word's halves as
// composite items, a costume and a tabard, and is updated. Whatever the
// words, the composite's race, sex and profession and every component's id
// lie in the tables.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/rtl/byteio.h"
#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "composite/compositechoice.h"
#include "composite/compositeobj.h"
#include "composite/compositeobjint.h"
#include "composite/data/compositedata.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlinst.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

void Quiet(int, const char16_t*) {}

uint32_t s_words[16];

// Item i shows composite id (word i's low half) as a composite item, with
// the word's high half as its type and dye.
bool Item(uint32_t item, CompositeItemData* data) {
    if (item < 1 || item > 16)
        return false;
    const uint32_t w = s_words[item - 1];
    *data = {w & 0xFFFF, (uint8_t)(w >> 16), (uint8_t)(w >> 24), (uint16_t)(w >> 16), 0,
             (w & 0x80000000u) ? 0 : COMPOSITE_ITEM_FLAG_COMPOSITE | (w & COMPOSITE_ITEM_FLAG_DYE_MIX)};
    return true;
}

void Setup() {
    static bool done = false;
    if (done)
        return;
    done = true;
    LogSinkInstall(Quiet);
    GrTransformStacksInit();
    std::string path = "/tmp/tq-composite-player-fuzz-" + std::to_string(getpid()) + ".dat";
    unlink(path.c_str());
    std::u16string wide(path.begin(), path.end());
    int error = 0;
    HArchive archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    CHECK(archive);
    unlink(path.c_str());
    ArchiveAutoFlush(FileGetIoObject(archive), false);
    ArchiveSetDefault(archive);
    CompositeSetItemSource(&Item);
}

void CheckComponents(const CICompositePlayer* p, uint32_t records) {
    CHECK(p->m_race < COMPOSITE_PLAYER_RACES && p->m_sex < 2 && p->m_profession < 11);
    for (uint32_t k = 0; k < COMPOSITE_PART_COMPONENTS; ++k) {
        if (p->m_placeholder) {
            CHECK(!p->m_componentBase[k].m_id && !p->m_componentItem[k].m_id);
            continue;
        }
        CHECK(p->m_componentBase[k].m_id < records);
        CHECK(p->m_componentItem[k].m_id < records);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    ByteReader in(data, size);
    const uint8_t head = in.U8();
    const uint32_t n = head & 0xF;
    for (uint32_t i = 0; i < n; ++i)
        s_words[i] = in.U32();
    if (in.Failed() || !n)
        return 0;
    const size_t used = size - in.Remaining();
    if (!CompositeDataParse(data + used, size - used))
        return 0;
    uint32_t records = 0;
    CompositeDataGetRecords(&records);
    const uint32_t flags = (head >> 4) & COMPOSITE_CREATE_ALT_SKELETON;
    const uint32_t resolution = (head >> 5) & 1;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t w = s_words[i], next = s_words[(i + 1) % n];
        const float at[3] = {0, 0, 0};
        float scale = 0;
        HCompositePlayer h = CompositePlayerCreate(flags, resolution, w, at, nullptr, &scale);
        CHECK(h && scale > 0.0f);
        auto* p = static_cast<CICompositePlayer*>(CompositeFromHandle(h));
        CheckComponents(p, records);
        CompositeSetAppearance(h, next, &scale);
        CompositeSetItem(h, (w & 0xFFFF) | 1, (uint16_t)(next >> 16), (uint8_t)next);
        for (uint32_t slot = 0; slot < COMPOSITE_EQUIP_SLOTS; ++slot)
            CompositeSetSlotItem((HComposite)h, slot, (next >> (slot * 3)) & 0xF, (uint16_t)w);
        CompositeSetVisibility((HComposite)h, w & 0xFF, (w >> 8) & 0xFF, next & 0xFF, (next >> 8) & 0xFF);
        const CompositeTabard tabard = {w & 0xFFF, next & 0x1FF, w >> 20, next >> 24, w >> 28, next >> 12, w >> 27};
        CompositeSetTabard((HComposite)h, &tabard, next & 0xF);
        CompositeUpdate();
        CheckComponents(p, records);
        for (uint32_t slot = 0; slot < COMPOSITE_EQUIP_SLOTS; ++slot)
            CompositeSetSlotItem((HComposite)h, slot, 0, 0);
        CompositeUpdate();
        HandleClose(h);
    }
    CHECK(CompositeLiveCount() == 0);
    CompositeDataClear();
    return 0;
}
