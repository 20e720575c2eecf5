/*
 * Checks and writes two small chunk formats. The header is a magic and a version, eight bytes in
 * all; a Dependencies chunk is a five-byte head followed by zero-terminated names in 16-bit units.
 * The readers return 0 on bad input, and the writers append to whatever the buffer already holds.
 */
#include "engine/map/mapfile.h"

#include "base/rtl/byteio.h"
#include "base/rtl/filedisplay.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"

uint32_t MapHeaderImport(uint32_t bytes, const void* data) {
    ByteReader in(data, bytes);
    uint32_t magic = in.U32();
    uint32_t version = in.U32();
    // A short chunk or a wrong magic fails without a message; only a version mismatch is logged.
    if (in.Failed() || magic != MAP_HEADER_MAGIC)
        return 0;
    if (version != MAP_HEADER_VERSION) {
        LogMsg(LOG_ERROR, "Map incorrect header version (found %u, expected %u)", version, MAP_HEADER_VERSION);
        return 0;
    }
    return 1;
}

void MapHeaderExport(TArray<uint8_t>* buffer) {
    uint8_t bytes[MAP_HEADER_BYTES];
    ByteStoreU32(bytes, MAP_HEADER_MAGIC);
    ByteStoreU32(bytes + 4, MAP_HEADER_VERSION);
    buffer->Append(bytes, MAP_HEADER_BYTES);
}

bool MapPathCheckName(const char16_t* name, uint32_t* chars) {
    uint32_t n = 0;
    // The bound is tested first, so at most 260 characters are read. A 259-character name gives
    // 259 and passes; a 300-character one stops at 260 and fails.
    while (n <= MAP_PATH_MAX_CHARS && name[n])
        ++n;
    if (chars)
        *chars = n;
    return n >= 1 && n <= MAP_PATH_MAX_CHARS;
}

namespace {

void LogBadName(const char16_t* name, uint32_t chars) {
    // The characters gathered by MapPath carry no terminator, so a copy gets one before it is
    // shown.
    TArray<char16_t> copy;
    copy.Append(name, chars);
    copy.Add(0);
    char16_t* shown = FileGetDisplayName(copy.Ptr());
    LogMsgW(LOG_ERROR, u"MapPath: Invalid filename '%s'", shown);
    MemFree(shown);
}

}  // namespace

uint32_t MapPath(uint32_t bytes, const void* data, TArray<char16_t>* names) {
    ASSERT(names);
    ByteReader in(data, bytes);
    // Four signature bytes and one version byte; a chunk of just these five is a valid empty list.
    if (bytes < 5) {
        LogMsg(LOG_ERROR, "MapPath: Invalid size");
        return 0;
    }
    uint32_t signature = in.U32();
    uint8_t version = in.U8();
    if (signature != MAP_PATH_SIGNATURE && signature != MAP_PATH_SIGNATURE_OLD) {
        LogMsg(LOG_ERROR, "MapPath: Invalid signature (expected %x, found %x)", MAP_PATH_SIGNATURE, signature);
        return 0;
    }
    if (version != MAP_PATH_VERSION) {
        LogMsg(LOG_ERROR, "MapPath: Invalid version (found %u, expected %u)", version, MAP_PATH_VERSION);
        return 0;
    }
    // Marks where this chunk's names begin, so that a bad name also takes back the good ones
    // before it.
    uint32_t former = names->Count();
    TArray<char16_t> name;
    while (in.Has(2)) {
        char16_t c = (char16_t)in.U16();
        if (c) {
            name.Add(c);
            continue;
        }
        // Two zeros in a row make an empty name and fail the chunk, so the list has no closing
        // zero.
        if (name.Count() < 1 || name.Count() > MAP_PATH_MAX_CHARS) {
            LogBadName(name.Ptr() ? name.Ptr() : u"", name.Count());
            names->SetCount(former);
            return 0;
        }
        names->Append(name.Ptr(), name.Count());
        names->Add(0);
        name.Clear();
    }
    // What follows the last terminator is not a name.
    return 1;
}

void MapPathWrite(const char16_t* names, uint32_t chars, TArray<uint8_t>* buffer) {
    ASSERT(buffer);
    uint8_t head[5];
    ByteStoreU32(head, MAP_PATH_SIGNATURE);
    head[4] = MAP_PATH_VERSION;
    buffer->Append(head, 5);
    uint32_t pos = 0;
    while (names && pos < chars && names[pos]) {
        uint32_t n = 0;
        bool pathValid = MapPathCheckName(names + pos, &n);
        ASSERT(pathValid);
        ASSERT(pos + n < chars);
        // Runs to n inclusive so that the terminator is written too.
        for (uint32_t i = 0; i <= n; ++i) {
            uint8_t unit[2];
            ByteStoreU16(unit, names[pos + i]);
            buffer->Append(unit, 2);
        }
        // With "ab" and "c" in five characters, pos goes 0, 3, 5 and the loop ends at the array's
        // end.
        pos += n + 1;
    }
}
