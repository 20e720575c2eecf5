/*
 * Creates and frees sight instances and turns a Stripped sight chunk into a Bloated one. The
 * conversion checks the prefix, gathers three blocks from SightBuild or makes a lone empty root,
 * then writes them as tagged records behind a fresh magic and version. It needs no instance.
 */
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/sight/sightint.h"

SightInstance* SightCreate(const MathRect& rect1, const MathRect& rect2) {
    auto* sight = new SightInstance();
    sight->data = new SightData();
    sight->data->m_rect1 = rect1;
    sight->data->m_rect2 = rect2;
    return sight;
}

void SightDestroy(SightInstance* sight) {
    if (!sight)
        return;
    // The instance holds its data by raw pointer, so deleting the instance alone would leak it.
    delete sight->data;
    delete sight;
}

namespace {

void PutU32(TArray<uint8_t>* buffer, uint32_t value) {
    uint8_t bytes[4];
    ByteStoreU32(bytes, value);
    buffer->Append(bytes, 4);
}

// A record is a one-byte tag, a u32 byte count and the bytes, so it takes 5 bytes more than its
// data. The end record passes null with a count of 0.
void PutRecord(TArray<uint8_t>* buffer, uint32_t tag, const uint8_t* data, uint32_t bytes) {
    const uint8_t t = (uint8_t)tag;
    buffer->Append(&t, 1);
    PutU32(buffer, bytes);
    if (bytes)
        buffer->Append(data, bytes);
}

}  // namespace

uint32_t SightBloat(MapBloatState*, uint32_t, uint32_t stripDataLength, const void* stripData,
                    const SightBuildInputs* inputs, MsProgress*, TArray<uint8_t>* buffer) {
    ASSERTMSG(stripData || !stripDataLength, "stripData || !stripDataLength");
    ASSERTMSG(buffer, "buffer");
    ByteReader in(stripData, stripDataLength);
    const uint32_t magic = in.U32();
    const uint32_t version = in.U32();
    // Tested before anything is appended, so a short or foreign prefix leaves the buffer as it
    // was.
    if (!in.Ok() || magic != SIGHT_CHUNK_MAGIC || version != SIGHT_CHUNK_VERSION) {
        LogMsg(2, "Sight: the Stripped sight chunk is of another kind");
        return 0;
    }
    TArray<uint8_t> tree, placements, models;
    if (inputs) {
        SightBuild(*inputs, &tree, &placements, &models);
    } else {
        // No props: one empty root.
        uint8_t root[SIGHT_NODE_BYTES] = {};
        tree.Append(root, sizeof root);
    }
    // Appends without clearing what the buffer already holds. With null inputs this adds 44 bytes:
    // 8 of prefix, 21 for the 16-byte root's record and 5 for each of the three empty records.
    PutU32(buffer, SIGHT_CHUNK_MAGIC);
    PutU32(buffer, SIGHT_CHUNK_VERSION);
    PutRecord(buffer, SIGHT_TAG_TREE, tree.Ptr(), tree.Count());
    PutRecord(buffer, SIGHT_TAG_PLACEMENTS, placements.Ptr(), placements.Count());
    PutRecord(buffer, SIGHT_TAG_MODELS, models.Ptr(), models.Count());
    PutRecord(buffer, SIGHT_TAG_END, nullptr, 0);
    // Once per converted map: the program's log shows the tree was made.
    LogMsg(LOG_NOTE, "Sight: tree built, placements: %u", placements.Count() / SIGHT_PLACEMENT_BYTES);
    return 1;
}
