/*
 * Sorts a downloaded file by its leading tag, and for a container by its type, then runs the
 * matching conversion. DnBloat takes its kind from DnBloatGetKind and afterwards looks at the
 * state cell, the converter's result and the output, in that order, to decide what the caller
 * learns. The map conversion is reached through a shared pointer, which has to be set before the
 * first map arrives.
 */
#include "download/dnbloat.h"

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/services/riff.h"
#include "engine/gr/gralias.h"
#include "engine/map/map.h"
#include "engine/model/model.h"

namespace {

// Read low byte first: 0x41 is 'A', 0x54 'T', 0x45 'E', 0x58 'X'.
constexpr uint32_t TAG_ATEX = 0x58455441;  // "ATEX"
constexpr uint32_t TAG_ATTX = 0x58545441;  // "ATTX"

uint32_t KindOfContainer(uint8_t type) {
    switch (type) {
        case 1: return DNBLOAT_KIND_SERVER_MAP;
        case 2: return DNBLOAT_KIND_MODEL;
        case 3: return DNBLOAT_KIND_MAP;
        case 5: return DNBLOAT_KIND_MODEL_B;
        case 8: return DNBLOAT_KIND_PLAIN;
        default: return DNBLOAT_KIND_INVALID;
    }
}

DnBloatMapProc s_mapProc;

}  // namespace

void DnBloatSetMapProc(DnBloatMapProc proc) {
    s_mapProc = proc;
}

uint32_t DnBloatGetKind(uint32_t bytes, const void* data) {
    // A file too short to hold a tag counts as one without a known tag, so it is stored unchanged.
    if (bytes < 4 || !data)
        return DNBLOAT_KIND_NONE;
    uint32_t tag = ByteLoadU32(data);
    if (tag == RIFF_SIGNATURE)
        return KindOfContainer(RiffGetType(bytes, data));
    if (tag == TAG_ATEX)
        return DNBLOAT_KIND_IMAGE;
    if (tag == TAG_ATTX)
        return DNBLOAT_KIND_TERRAIN;
    return DNBLOAT_KIND_NONE;
}

uint32_t DnBloatGetFlags(uint32_t kind) {
    // A map gets 1 | 2 = 3, the other kinds 0.
    return kind == DNBLOAT_KIND_MAP ? DNBLOAT_FLAG_CLIENT_CONTEXT | DNBLOAT_FLAG_DEFER_INCREMENTAL : 0;
}

void DnBloat(uint32_t fileId, uint32_t bytes, const void* data, uint32_t* failed, TArray<uint8_t>* output,
             uint32_t* state) {
    ASSERT(failed && output);
    *failed = 0;
    uint32_t kind = DnBloatGetKind(bytes, data);
    // Stays 1 for terrain, whose builder reports no result here.
    uint32_t ok = 1;
    switch (kind) {
        case DNBLOAT_KIND_NONE:
        case DNBLOAT_KIND_PLAIN:
            return;
        case DNBLOAT_KIND_SERVER_MAP:
        case DNBLOAT_KIND_INVALID:
            // Neither is content a client can use; the file is refused like
            // any other that fails to convert.
            LogMsg(LOG_ERROR, "DnBloat: file %#x of container type %u refused", fileId, RiffGetType(bytes, data));
            // Cleared so that a refusal does not look like a conversion still under way.
            if (state)
                *state = 0;
            *failed = 1;
            return;
        case DNBLOAT_KIND_IMAGE:
            ok = GrImageBloat(bytes, data, output, state);
            break;
        case DNBLOAT_KIND_MAP:
            if (!s_mapProc) {
                LogMsg(LOG_ERROR, "DnBloat: no map conversion for file %#x", fileId);
                ok = 0;
                break;
            }
            ok = s_mapProc(fileId, bytes, data, nullptr, nullptr, nullptr);
            break;
        case DNBLOAT_KIND_TERRAIN:
            // A tile the builder cannot read is kept as it came (the builder
            // leaves the output empty): the terrain bloats raw tiles itself
            // when it loads them.
            MapBuildTerrainTextureFile(bytes, data, output);
            break;
        case DNBLOAT_KIND_MODEL:
        case DNBLOAT_KIND_MODEL_B:
            ok = MdlDecompressFile(fileId, bytes, data, state);
            break;
        default:
            ASSERT_SWITCH(kind);
    }
    // An unfinished conversion returns before its result is judged, with *failed still 0.
    if (state && *state)
        return;
    if (!ok) {
        *failed = 1;
        return;
    }
    // Output is expected to begin with the file's own bytes. The count is tested first so that the
    // comparison stays inside the output; a mismatch is only logged and does not set *failed.
    if (output->Count() && (output->Count() < bytes || MemCompare(output->Ptr(), data, bytes)))
        LogMsg(LOG_ERROR, "Bloating mismatch %#x type %u", fileId, kind);
}
