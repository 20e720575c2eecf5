// The composite data file: the files of every composite id (geometry and
// textures per sex, or one whole model) and the ids a character of a race,
// profession and type may use. Read once at start-up into flat tables.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t COMPOSITE_DATA_FILE_ID = 13290;
constexpr uint32_t COMPOSITE_TYPES = 20;
constexpr uint32_t COMPOSITE_PROFESSIONS = 11;
constexpr uint32_t COMPOSITE_FILES = 11;
// Types from here on are items.
constexpr uint32_t COMPOSITE_TYPE_FIRST_ITEM = 14;

// Record header bits.
constexpr uint32_t COMPOSITE_HDR_FILE_MASK = 0x7FF;
constexpr uint32_t COMPOSITE_HDR_SKIN_COLOR = 0x800;
constexpr uint32_t COMPOSITE_HDR_OVERLAY = 0x4000;
constexpr uint32_t COMPOSITE_HDR_DEV = 0x20000;
constexpr uint32_t COMPOSITE_HDR_PROFESSION_SHIFT = 18;
constexpr uint32_t COMPOSITE_HDR_PROFESSION_MASK = 0xF;
constexpr uint32_t COMPOSITE_HDR_TYPE_SHIFT = 22;

// File slots of a record.
constexpr uint32_t COMPOSITE_FILE_GEOMETRY_SEX0 = 0;
constexpr uint32_t COMPOSITE_FILE_GEOMETRY_SEX1 = 5;
constexpr uint32_t COMPOSITE_FILE_MODEL = 10;

// Archive file ids never carry this bit; the texture cache uses it for its
// half-resolution keys.
constexpr uint32_t FILE_ID_RESERVED_BIT = 0x80000000;
constexpr size_t FILE_ID_MAX_PATH = 4;

struct CompositeRecord {
    uint32_t header;
    uint32_t file[COMPOSITE_FILES];
};

inline uint32_t CompositeRecordProfession(const CompositeRecord& r) {
    return (r.header >> COMPOSITE_HDR_PROFESSION_SHIFT) & COMPOSITE_HDR_PROFESSION_MASK;
}
inline uint32_t CompositeRecordType(const CompositeRecord& r) {
    return r.header >> COMPOSITE_HDR_TYPE_SHIFT;
}

// Reads the archive's data file into the tables. An unopenable or empty file
// is fatal; a corrupt one is deleted from the archive (so the next start
// fetches it again) and then the program stops.
void CompositeDataLoad(uint32_t fileId);
// Replaces the tables with the parse of the bytes; false (tables emptied)
// when they are corrupt: truncated lists or records, a type or profession out
// of range, a file id the archive cannot name, or a list naming a record
// that is not there.
bool CompositeDataParse(const void* data, size_t bytes);
// Empties the tables.
void CompositeDataClear();

// Composite id non-zero and below the record count (fatal otherwise).
const CompositeRecord& CompositeDataGetRecord(uint32_t id);
const CompositeRecord* CompositeDataGetRecords(uint32_t* count);
// The ids of the list, or null with count 0. An empty list falls back to the
// race of the profession's chapter.
const uint16_t* CompositeDataGetTypeIds(uint32_t type, uint32_t race, uint32_t profession, uint32_t* count);
// Whether a file slot's file has a low-resolution twin at file id + 1.
bool CompositeDataHasLowResTwin(uint32_t slot);
void CompositeDataFileIdToName(uint32_t fileId, char16_t* path, size_t capacity);
