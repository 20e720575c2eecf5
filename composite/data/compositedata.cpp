#include "composite/data/compositedata.h"

#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "const/constprog.h"

namespace {

// Per race: the count of every list, then its start in the id pool.
struct RaceLists {
    uint16_t count[COMPOSITE_PROFESSIONS][COMPOSITE_TYPES];
    uint16_t start[COMPOSITE_PROFESSIONS][COMPOSITE_TYPES];
};

std::vector<CompositeRecord> s_items;
std::vector<uint16_t> s_pool;
std::vector<RaceLists> s_type;

// Texture slots (armour, armour mask, skin, skin mask of either sex).
constexpr bool s_fileFlags[COMPOSITE_FILES] = {false, true, true, true, true, false,
                                               true,  true, true, true, false};

bool Parse(ByteReader& in) {
    uint32_t races = in.U8();
    if (in.Failed())
        return false;
    s_type.assign(races, RaceLists{});
    for (RaceLists& race : s_type) {
        for (uint32_t prof = 0; prof < COMPOSITE_PROFESSIONS; ++prof) {
            for (uint32_t type = 0; type < COMPOSITE_TYPES; ++type) {
                uint16_t n = in.U16();
                if (in.Failed() || in.Remaining() < 2u * n)
                    return false;
                // Starts are u16: a pool past that cannot be indexed.
                if (s_pool.size() + n > 0xFFFF)
                    return false;
                race.count[prof][type] = n;
                race.start[prof][type] = (uint16_t)s_pool.size();
                for (uint16_t i = 0; i < n; ++i)
                    s_pool.push_back(in.U16());
            }
        }
    }
    while (in.Remaining() >= 4) {
        CompositeRecord record{};
        record.header = in.U32();
        if (CompositeRecordType(record) >= COMPOSITE_TYPES ||
            CompositeRecordProfession(record) >= COMPOSITE_PROFESSIONS)
            return false;
        for (uint32_t bit = 0; bit < COMPOSITE_FILES; ++bit) {
            if (!(record.header & (1u << bit)))
                continue;
            record.file[bit] = in.U32();
            // Every file, and a texture's low-resolution twin after it,
            // must be nameable in the archive; the cache keys its
            // half-resolution entries with the reserved bit.
            const uint32_t file = record.file[bit];
            if (in.Failed() || !file || file >= FILE_ID_MAX_NAMED || (file & FILE_ID_RESERVED_BIT))
                return false;
        }
        s_items.push_back(record);
    }
    // Id 0 means none and record 0 is never used.
    for (uint16_t id : s_pool) {
        if (id == 0 || id >= s_items.size())
            return false;
    }
    return true;
}

}  // namespace

void CompositeDataClear() {
    s_items.clear();
    s_pool.clear();
    s_type.clear();
}

bool CompositeDataParse(const void* data, size_t bytes) {
    CompositeDataClear();
    ByteReader in(data, bytes);
    if (Parse(in))
        return true;
    CompositeDataClear();
    return false;
}

void CompositeDataLoad(uint32_t fileId) {
    CompositeDataClear();
    HFile file = FileOpenId(fileId, FILE_OPEN_READ, nullptr);
    if (!file)
        FATAL("Failed to open composite data file");
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    if (!data || !bytes)
        FATAL("Failed to open composite data file");
    bool parsed = CompositeDataParse(data, bytes);
    FileUnlock(file, data);
    HandleClose(file);
    if (!parsed) {
        // Gone from the archive, the next start downloads it again.
        ArchiveDeleteFile(nullptr, fileId);
        ArchiveSetAutoFlush(nullptr, true);
        FATAL("Failed to parse composite data file (corrupt)");
    }
}

const CompositeRecord& CompositeDataGetRecord(uint32_t id) {
    ASSERT(id != 0);
    ASSERT(id < s_items.size());
    return s_items[id];
}

const CompositeRecord* CompositeDataGetRecords(uint32_t* count) {
    *count = (uint32_t)s_items.size();
    return s_items.data();
}

const uint16_t* CompositeDataGetTypeIds(uint32_t type, uint32_t race, uint32_t profession, uint32_t* count) {
    *count = 0;
    // Race, profession and type come from appearance words of the network.
    if (race >= s_type.size() || profession >= COMPOSITE_PROFESSIONS || type >= COMPOSITE_TYPES)
        return nullptr;
    uint32_t n = s_type[race].count[profession][type];
    if (!n) {
        uint32_t chapter = ConstCharGetProfessionChapter(profession);
        race = chapter ? chapter - 1 : 0;
        if (race >= s_type.size())
            race = 0;
        n = s_type[race].count[profession][type];
    }
    if (!n)
        return nullptr;
    *count = n;
    return s_pool.data() + s_type[race].start[profession][type];
}

bool CompositeDataHasLowResTwin(uint32_t slot) {
    ASSERT(slot < COMPOSITE_FILES);
    return s_fileFlags[slot];
}

void CompositeDataFileIdToName(uint32_t fileId, char16_t* path, size_t capacity) {
    ASSERT(capacity >= FILE_ID_MAX_PATH);
    ASSERT(!(fileId & FILE_ID_RESERVED_BIT));
    FileIdToName(fileId, path);
}
