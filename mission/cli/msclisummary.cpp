/*
 * Packs a character summary into a compact byte record and reads such records back, including
 * those of versions 3 to 5. Packing writes the current version and treats bad values as program
 * errors, while unpacking treats its input as foreign and answers false. An older record first
 * passes through a chain of steps, each of which checks its input and rewrites it one version
 * higher, so that a single reader for the newest layout is enough. A change of layout therefore
 * needs a new step and a new version as well as changes to the packer and the reader.
 */
#include "mission/cli/msclisummary.h"

#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "base/services/dataupgrade.h"

namespace {

// In version 3 the id starts at 16 and the items follow the count directly. From version 4 on the
// id starts at 12, the bit fields take 28 to 31, and four bytes lie between the count and the
// items at 37.
constexpr uint32_t V3_ID_OFFSET = 16;
constexpr uint32_t V3_COUNT_OFFSET = 32;
constexpr uint32_t V3_ITEMS_OFFSET = 33;
constexpr uint32_t COUNT_OFFSET = 32;
constexpr uint32_t BITS_OFFSET = 28;
constexpr uint32_t OLD_ITEM_BYTES = 4;
constexpr uint32_t BIT_B = 1u << 14;

// Versions 4 and 5 share one layout of 4-byte items. Their counts come from
// the record and are checked here, not only after the last step.
bool OldLayoutHolds(uint32_t size, const uint8_t* data, uint32_t version) {
    // The size is tested first, so that the version and the count are read inside the buffer. Five
    // items need 37 + 20 = 57 bytes.
    if (size < CHAR_SUMMARY_HEADER_BYTES || ByteLoadU16(data) != version)
        return false;
    const uint32_t count = data[COUNT_OFFSET];
    return count <= CHAR_SUMMARY_MAX_ITEMS && size >= CHAR_SUMMARY_HEADER_BYTES + OLD_ITEM_BYTES * count;
}

// Of the three steps only this one sets the flag behind context, and only after its checks have
// passed; the other two ignore it.
bool Upgrade3To4(uint32_t size, const void* data, void* context, TArray<uint8_t>* target) {
    const uint8_t* in = (const uint8_t*)data;
    if (size < CHAR_SUMMARY_HEADER_BYTES || ByteLoadU16(in) != 3)
        return false;
    const uint32_t count = in[V3_COUNT_OFFSET];
    if (count > CHAR_SUMMARY_MAX_ITEMS || size < V3_ITEMS_OFFSET + OLD_ITEM_BYTES * count)
        return false;
    *(bool*)context = true;
    const uint32_t word0 = ByteLoadU32(in + 8);
    // Bits 20 to 23 of word0 decide the new nibble below: 0x00712345 gives kind 7 and so 2,
    // 0x00312345 gives kind 3 and so 1.
    const uint32_t kind = (word0 >> 20) & 0xf;
    target->SetCount(CHAR_SUMMARY_HEADER_BYTES + OLD_ITEM_BYTES * count);
    uint8_t* out = target->Ptr();
    ByteStoreU16(out, 4);
    std::memcpy(out + 2, in + 2, 10);  // value16, value32, word0
    // The id moves down by four bytes; bytes 12 to 15 of the old record are not carried over.
    std::memcpy(out + 12, in + V3_ID_OFFSET, 16);
    ByteStoreU32(out + BITS_OFFSET, (kind == 7 || kind == 8) ? 2 : 1);
    out[COUNT_OFFSET] = (uint8_t)count;
    std::memset(out + 33, 0, 4);
    std::memcpy(out + CHAR_SUMMARY_HEADER_BYTES, in + V3_ITEMS_OFFSET, OLD_ITEM_BYTES * count);
    return true;
}

bool Upgrade4To5(uint32_t size, const void* data, void*, TArray<uint8_t>* target) {
    const uint8_t* in = (const uint8_t*)data;
    if (!OldLayoutHolds(size, in, 4))
        return false;
    // The length comes from the count, so bytes after the last item are cut off.
    const uint32_t bytes = CHAR_SUMMARY_HEADER_BYTES + OLD_ITEM_BYTES * in[COUNT_OFFSET];
    target->Assign(in, bytes);
    uint8_t* out = target->Ptr();
    ByteStoreU16(out, 5);
    // Keeps the fields in bits 0 to 13, clears the rest and sets bit 14: 0x8002 becomes 0x4002.
    ByteStoreU32(out + BITS_OFFSET, (ByteLoadU32(in + BITS_OFFSET) & 0x3fff) | BIT_B);
    return true;
}

bool Upgrade5To6(uint32_t size, const void* data, void*, TArray<uint8_t>* target) {
    const uint8_t* in = (const uint8_t*)data;
    if (!OldLayoutHolds(size, in, 5))
        return false;
    const uint32_t count = in[COUNT_OFFSET];
    target->Assign(in, CHAR_SUMMARY_HEADER_BYTES);
    ByteStoreU16(target->Ptr(), 6);
    // Each item grows from 4 to 5 bytes, the new last byte being 0, so the items cannot be copied
    // as one block. Two items take the record from 45 to 47 bytes.
    for (uint32_t i = 0; i < count; ++i) {
        target->Append(in + CHAR_SUMMARY_HEADER_BYTES + OLD_ITEM_BYTES * i, OLD_ITEM_BYTES);
        target->Add(0);
    }
    return true;
}

// Indexed by the version a step starts from; 0 to 2 cannot be read.
const DataUpgradeStep s_steps[CHAR_SUMMARY_VERSION] = {nullptr, nullptr, nullptr, Upgrade3To4, Upgrade4To5,
                                                       Upgrade5To6};

}  // namespace

void MissionCliPackCharSummary(const CharSummary& summary, TArray<uint8_t>* bytes) {
    ASSERT(bytes);
    ASSERT(summary.count <= CHAR_SUMMARY_MAX_ITEMS);
    ASSERT(summary.nibble <= 0xf && summary.fiveBit <= 0x1f && summary.bitA <= 1 && summary.fourBit <= 0xf &&
           summary.bitB <= 1);
    ASSERTMSG(summary.value16 <= 0xffff, "Character summary value invalid");
    // Earlier contents of the array are kept; the record is written after them.
    const uint32_t start = bytes->Count();
    const uint32_t size = CHAR_SUMMARY_HEADER_BYTES + CHAR_SUMMARY_ITEM_BYTES * summary.count;
    bytes->SetCount(start + size);
    ByteWriter out(bytes->Ptr() + start, size);
    out.U16(CHAR_SUMMARY_VERSION);
    out.U16((uint16_t)summary.value16);
    out.U32(summary.value32);
    out.U32(summary.word0);
    for (uint32_t word : summary.id)
        out.U32(word);
    // The range asserts above keep the fields from running into each other. Nibble 2, fiveBit 3,
    // bitA 1, fourBit 5 and bitB 1 give 0x5632.
    out.U32(summary.nibble | summary.fiveBit << 4 | summary.bitA << 9 | summary.fourBit << 10 | summary.bitB << 14);
    out.U8((uint8_t)summary.count);
    out.Zeros(4);
    for (uint32_t i = 0; i < summary.count; ++i) {
        ASSERTMSG(summary.itemIds[i] <= 0xffff && summary.itemValues[i] <= 0xffff && summary.itemExtras[i] <= 0xff,
                  "Character summary item invalid");
        out.U16((uint16_t)summary.itemIds[i]);
        out.U16((uint16_t)summary.itemValues[i]);
        out.U8((uint8_t)summary.itemExtras[i]);
    }
    // Fails when the fields written and the size computed above no longer agree.
    ASSERT(out.Ok() && out.Remaining() == 0);
}

bool MissionCliUnpackCharSummary(uint32_t size, const void* bytes, CharSummary* summary, bool* converted) {
    ASSERT(summary);
    ASSERT(bytes || !size);
    if (converted)
        *converted = false;
    *summary = CharSummary();
    if (size < 2)
        return false;
    const uint32_t version = ByteLoadU16(bytes);
    if (version > CHAR_SUMMARY_VERSION)
        return false;
    // Declared outside the branch because bytes may point into it until the last read.
    TArray<uint8_t> upgraded;
    bool wasConverted = false;
    if (version < CHAR_SUMMARY_VERSION) {
        if (DataUpgradeRun(size, bytes, version, CHAR_SUMMARY_VERSION, s_steps, &wasConverted, &upgraded) !=
            CHAR_SUMMARY_VERSION)
            return false;
        bytes = upgraded.Ptr();
        size = upgraded.Count();
    }

    ByteReader in(bytes, size);
    in.Skip(2);
    // Filled in a local, so that a failure halfway leaves the caller's summary zeroed.
    CharSummary s = {};
    s.value16 = in.U16();
    s.value32 = in.U32();
    s.word0 = in.U32();
    for (uint32_t& word : s.id)
        word = in.U32();
    const uint32_t bits = in.U32();
    s.nibble = bits & 0xf;
    s.fiveBit = (bits >> 4) & 0x1f;
    s.bitA = (bits >> 9) & 1;
    s.fourBit = (bits >> 10) & 0xf;
    s.bitB = (bits >> 14) & 1;
    s.count = in.U8();
    in.Skip(4);
    // The count has to be checked before the loop, since the item arrays hold five elements.
    if (!in.Ok() || s.count > CHAR_SUMMARY_MAX_ITEMS)
        return false;
    for (uint32_t i = 0; i < s.count; ++i) {
        s.itemIds[i] = in.U16();
        s.itemValues[i] = in.U16();
        s.itemExtras[i] = in.U8();
    }
    if (!in.Ok())
        return false;
    *summary = s;
    if (converted)
        *converted = wasConverted;
    return true;
}
