/*
 * Turns the bytes of a sight chunk into a SightInstance that can be queried, or into nothing when
 * they do not hold together. After the prefix, the tree, placement and model records are taken in
 * that fixed order, and an end record closes them. SightDataValidate then follows the offsets from
 * placements into the models and from node to node through the tree; the line query reads those
 * offsets without bounds tests and relies on this pass. Keyed placements enter the key table after
 * it, and the stamps and states are sized last.
 */
#include <cstring>
#include <new>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/sight/sightint.h"

namespace {

// A sub-record header {u8 tag, u32 length} of the expected tag whose data
// fits in what is left; the data is handed back.
bool ReadRecord(ByteReader& in, uint32_t tag, const uint8_t** data, uint32_t* bytes) {
    const uint8_t found = in.U8();
    const uint32_t length = in.U32();
    if (!in.Ok() || found != tag)
        return false;
    *data = in.Take(length);
    *bytes = length;
    // A null pointer is a failure only when the record claims to hold data; an empty record is
    // valid.
    return *data != nullptr || length == 0;
}

bool ReadPrefix(ByteReader& in) {
    const uint32_t magic = in.U32();
    const uint32_t version = in.U32();
    return in.Ok() && magic == SIGHT_CHUNK_MAGIC && version == SIGHT_CHUNK_VERSION;
}

bool ReadData(ByteReader& in, SightData* data) {
    const uint8_t* block = nullptr;
    uint32_t bytes = 0;
    if (!ReadRecord(in, SIGHT_TAG_TREE, &block, &bytes))
        return false;
    data->m_tree.Assign(block, bytes);

    if (!ReadRecord(in, SIGHT_TAG_PLACEMENTS, &block, &bytes))
        return false;
    // A remainder would mean a cut-off record, and the division below would silently drop it.
    if (bytes % SIGHT_PLACEMENT_BYTES) {
        LogMsg(2, "Sight: placement block of %u bytes is no multiple of %u", bytes, SIGHT_PLACEMENT_BYTES);
        return false;
    }
    const uint32_t count = bytes / SIGHT_PLACEMENT_BYTES;
    data->m_placements.SetCount(count);
    ByteReader placements(block, bytes);
    for (StPlacement& p : data->m_placements) {
        p.model = placements.U32();
        for (float& m : p.m)
            m = placements.F32();
        p.key = placements.U32();
    }

    if (!ReadRecord(in, SIGHT_TAG_MODELS, &block, &bytes))
        return false;
    data->m_models.Assign(block, bytes);

    // This needs all three blocks, because placements point into the models and tree nodes list
    // placements by number.
    if (!SightDataValidate(data))
        return false;

    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t key = data->m_placements[i].key;
        if (key == SIGHT_NO_KEY)
            continue;
        // The table only points at the entries; m_keyEntries owns them, and the destructor deletes
        // them through it.
        auto* entry = new SightKeyEntry{key, i, {}};
        data->m_keyEntries.Add(entry);
        data->m_keys.Add(entry, HashKey32(key));
    }
    return true;
}

// Only the tag and a length that fits are required; the record's content is not looked at.
bool ReadEnd(ByteReader& in) {
    const uint8_t* block = nullptr;
    uint32_t bytes = 0;
    return ReadRecord(in, SIGHT_TAG_END, &block, &bytes);
}

// Offsets and counts are widened to 64 bits before they are added.
bool FitsIn(uint64_t offset, uint64_t bytes, uint64_t size) {
    // The first test keeps the subtraction from wrapping, and no sum is formed: with offset 10, 4
    // bytes and size 12, 4 <= 2 fails.
    return offset <= size && bytes <= size - offset;
}

// Many placements share a model, so an offset that has passed is marked and not walked again.
// Failures need no mark, since the first one ends the validation. A model without solids passes.
bool ValidateModel(const SightData* data, uint32_t offset, std::vector<uint8_t>* checked) {
    const uint64_t size = data->m_models.Count();
    if (offset < size && (*checked)[offset])
        return true;
    const uint8_t* models = data->m_models.Ptr();
    if (!FitsIn(offset, 4, size))
        return false;
    const uint32_t solids = ByteLoadU32(models + offset);
    // The offset table must fit as a whole before the loop reads from it.
    if (!FitsIn((uint64_t)offset + 4, (uint64_t)solids * 4, size))
        return false;
    for (uint32_t s = 0; s < solids; ++s) {
        const uint32_t solid = ByteLoadU32(models + offset + 4 + 4ull * s);
        if (!FitsIn(solid, 8, size))
            return false;
        const uint32_t planes = ByteLoadU32(models + solid + 4);
        // A solid without planes would be all space.
        if (!planes || !FitsIn((uint64_t)solid + 8, (uint64_t)planes * SIGHT_PLANE_BYTES, size))
            return false;
    }
    (*checked)[offset] = 1;
    return true;
}

}  // namespace

bool SightDataValidate(const SightData* data) {
    std::vector<uint8_t> checked(data->m_models.Count());
    for (uint32_t i = 0; i < data->m_placements.Count(); ++i) {
        if (!ValidateModel(data, data->m_placements[i].model, &checked)) {
            LogMsg(2, "Sight: placement %u refers to a model outside the models block", i);
            return false;
        }
    }
    const uint64_t size = data->m_tree.Count();
    // An empty tree is accepted: a query answers 0 before it reads any node.
    if (!size)
        return true;
    const uint8_t* tree = data->m_tree.Ptr();
    // Children lie after their parent, so the walk ends; one parent each
    // keeps a query's walk to one visit per node.
    std::vector<uint8_t> reached(size);
    std::vector<uint32_t> pending{0};
    reached[0] = 1;
    while (!pending.empty()) {
        const uint32_t node = pending.back();
        pending.pop_back();
        if (!FitsIn(node, SIGHT_NODE_BYTES, size)) {
            LogMsg(2, "Sight: tree node at %u runs past the tree block", node);
            return false;
        }
        const uint32_t count = ByteLoadU32(tree + node + 12);
        if (!FitsIn((uint64_t)node + SIGHT_NODE_BYTES, (uint64_t)count * 4, size)) {
            LogMsg(2, "Sight: tree node at %u lists more placements than its block holds", node);
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            // Placement numbers also index the stamps and states, which SightImport makes as long
            // as the placement list.
            if (ByteLoadU32(tree + node + SIGHT_NODE_BYTES + 4ull * i) >= data->m_placements.Count()) {
                LogMsg(2, "Sight: tree node at %u lists a placement beyond the %u held", node,
                       data->m_placements.Count());
                return false;
            }
        }
        for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t child = ByteLoadU32(tree + node + 4 * c);
            if (!child)
                continue;
            // The size test has to come before reached[child] is read. A child offset at or before
            // its parent could form a loop, and one reached twice would have two parents.
            if (child <= node || child >= size || reached[child]) {
                LogMsg(2, "Sight: tree node at %u has a child at %u that is not a node of its own after it", node,
                       child);
                return false;
            }
            reached[child] = 1;
            pending.push_back(child);
        }
    }
    return true;
}

SightData::SightData() : m_keys(8, 1024) {}

SightData::~SightData() {
    ASSERTMSG(!m_refCount, "!m_refCount");
    // The table goes first, while the entries it points at still exist.
    m_keys.Destroy();
    for (SightKeyEntry* entry : m_keyEntries)
        delete entry;
}

SightInstance* SightImport(const MathRect& rect1, const MathRect& rect2, uint32_t bloatDataLength,
                           const void* bloatData) {
    ASSERTMSG(bloatData || !bloatDataLength, "bloatData || !bloatDataLength");
    SightInstance* sight = SightCreate(rect1, rect2);
    ByteReader in(bloatData, bloatDataLength);
    if (!ReadPrefix(in) || !ReadData(in, sight->data) || !ReadEnd(in)) {
        LogMsg(2, "Sight: the sight chunk cannot be read");
        // Gives back the whole instance, including whatever blocks were read before the failure.
        SightDestroy(sight);
        return nullptr;
    }
    const uint32_t count = sight->data->m_placements.Count();
    sight->stamps.SetCount(count);
    // Stamp 0 means "not tested yet". SightQueryLine raises its counter before use and restarts at
    // 1 after a wrap, so no query runs under number 0.
    sight->stamps.ZeroRange(0, count);
    sight->states.SetCount(count);
    sight->states.ZeroRange(0, count);
    return sight;
}
