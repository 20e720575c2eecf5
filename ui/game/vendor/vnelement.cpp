/*
 * Keeps a shared table of the player's material stacks, one list per element sorted from the
 * smallest stack to the largest, with a running total and a change counter. Pages create and
 * release the table in pairs, and the last release frees it. The first create fills it from the
 * bag; after that it changes only through the add, remove and update calls, so callers must report
 * each stack change.
 */
#include "ui/game/vendor/vnelement.h"

#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "ui/game/vendor/vnservice.h"

namespace {

struct VnElementNode {
    uint32_t item;
    uint32_t count;
    // An index into the node vector rather than a pointer, so links stay valid when the vector
    // reallocates.
    uint32_t next;
};

struct VnElementEntry {
    // The sum of the counts stored in the list's nodes, in 64 bits so that adding several 32-bit
    // stacks does not wrap.
    uint64_t total;
    uint32_t first;
    // Counts the element's changes: every page sharing the cache sees what
    // another page's broadcast already filed.
    uint32_t revision;
};

struct VnElementTable {
    uint32_t users = 0;
    VnElementEntry entries[VN_ELEMENTS] = {};
    // Node 0 is reserved and stays zero: an index of 0 ends a list.
    std::vector<VnElementNode> nodes;
    // Slots of removed nodes, reused by later additions before the vector grows.
    std::vector<uint32_t> freeNodes;
};

VnElementTable* s_elementTable;

bool IsMaterial(uint32_t item) {
    const VnServices& s = VnGetServices();
    return item && s.itemType && s.itemType(item) == VN_ITEM_TYPE_MATERIAL;
}

uint32_t StackOf(uint32_t item) {
    const VnServices& s = VnGetServices();
    return s.stackCount ? s.stackCount(item) : 0;
}

// Links a node into its element's list before the first larger stack.
void Insert(VnElementTable* t, uint32_t element, uint32_t index) {
    VnElementNode& node = t->nodes[index];
    // link points at the index field to be rewritten, either the list head or a node's next, so
    // the front needs no special case. Adding 10 to stacks of 5 and 20 passes 5 and stops at 20;
    // equal counts go behind those already there.
    uint32_t* link = &t->entries[element].first;
    while (*link && t->nodes[*link].count <= node.count)
        link = &t->nodes[*link].next;
    node.next = *link;
    *link = index;
    t->entries[element].total += node.count;
    ++t->entries[element].revision;
}

// Unlinks a node; false when the list does not hold it.
bool Unlink(VnElementTable* t, uint32_t element, uint32_t index) {
    uint32_t* link = &t->entries[element].first;
    while (*link && *link != index)
        link = &t->nodes[*link].next;
    if (!*link)
        return false;
    *link = t->nodes[index].next;
    // Subtracts the count stored in the node, not the live stack size, so the total keeps matching
    // the list.
    t->entries[element].total -= t->nodes[index].count;
    ++t->entries[element].revision;
    t->nodes[index].next = 0;
    return true;
}

// The node holding an item and its element; 0 when none does.
uint32_t Find(const VnElementTable* t, uint32_t item, uint32_t* element) {
    // Searches the lists themselves instead of asking the service for the element, so an item can
    // still be found when the service no longer knows it.
    for (uint32_t e = 0; e < VN_ELEMENTS; ++e)
        for (uint32_t index = t->entries[e].first; index; index = t->nodes[index].next)
            if (t->nodes[index].item == item) {
                *element = e;
                return index;
            }
    return 0;
}

}  // namespace

void VnElementCacheCreate() {
    if (s_elementTable) {
        ++s_elementTable->users;
        return;
    }
    s_elementTable = new VnElementTable;
    s_elementTable->users = 1;
    s_elementTable->nodes.reserve(19);
    // Takes up index 0 before any item is added, so no real node can get the index that ends a
    // list.
    s_elementTable->nodes.push_back({0, 0, 0});
    const VnServices& s = VnGetServices();
    uint32_t ids[VN_BAG_LIST_MAX] = {};
    uint32_t count = s.listBagItems ? s.listBagItems(VN_BAG_LIST_MAX, ids) : 0;
    if (count > VN_BAG_LIST_MAX)
        count = VN_BAG_LIST_MAX;
    // The table must already be set, as the add call works on it. It also drops whatever is not a
    // material.
    for (uint32_t i = 0; i < count; ++i)
        VnElementCacheAddItem(ids[i]);
}

void VnElementCacheDestroy() {
    if (!s_elementTable || --s_elementTable->users)
        return;
    delete s_elementTable;
    s_elementTable = nullptr;
}

bool VnElementCacheExists() {
    return s_elementTable != nullptr;
}

uint32_t VnElementCacheGetTotal(uint32_t element) {
    ASSERTMSG(element < VN_ELEMENTS, "element < arrsize(m_elementCache)");
    if (!s_elementTable)
        return 0;
    const uint64_t total = s_elementTable->entries[element].total;
    // Larger totals are capped: 4294967300 is returned as 4294967295.
    return total > UINT32_MAX ? UINT32_MAX : (uint32_t)total;
}

// Meant for comparing with a remembered value, not for counting events: an add or remove raises it
// by 1, an update by 2, since it unlinks and inserts.
uint32_t VnElementCacheGetRevision(uint32_t element) {
    ASSERTMSG(element < VN_ELEMENTS, "element < arrsize(m_elementCache)");
    return s_elementTable ? s_elementTable->entries[element].revision : 0;
}

// Start with the iterator at 0 and stop when 0 is returned. For nodes 3 and then 1, the calls
// return the item of node 3 leaving 1, the item of node 1 leaving -1, and then 0. The iterator is
// a bare node index, so the table must not change between calls.
uint32_t VnElementCacheEnum(uint32_t element, int32_t* iterator) {
    ASSERTMSG(element < VN_ELEMENTS, "element < arrsize(m_elementCache)");
    ASSERT(iterator);
    const VnElementTable* t = s_elementTable;
    if (!t || *iterator < 0) {
        *iterator = -1;
        return 0;
    }
    const uint32_t index = *iterator == 0 ? t->entries[element].first : (uint32_t)*iterator;
    if (!index || index >= t->nodes.size()) {
        *iterator = -1;
        return 0;
    }
    const VnElementNode& node = t->nodes[index];
    *iterator = node.next ? (int32_t)node.next : -1;
    return node.item;
}

bool VnElementCacheAddItem(uint32_t item) {
    VnElementTable* t = s_elementTable;
    if (!t || !IsMaterial(item))
        return false;
    const VnServices& s = VnGetServices();
    const uint32_t element = s.materialElement ? s.materialElement(item) : VN_ELEMENTS;
    if (element >= VN_ELEMENTS) {
        LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Vendor: material %u of element %u skipped", item, element);
        return false;
    }
    uint32_t held = 0;
    // An item is held at most once; a second add changes neither total nor revision.
    if (Find(t, item, &held))
        return false;
    uint32_t index;
    if (!t->freeNodes.empty()) {
        index = t->freeNodes.back();
        t->freeNodes.pop_back();
    } else {
        // Grows in small steps: the initial 19 slots, including the reserved one, become 40.
        if (t->nodes.size() == t->nodes.capacity())
            t->nodes.reserve(t->nodes.size() + 21);
        index = (uint32_t)t->nodes.size();
        t->nodes.push_back({0, 0, 0});
    }
    t->nodes[index] = {item, StackOf(item), 0};
    Insert(t, element, index);
    return true;
}

bool VnElementCacheRemoveItem(uint32_t item) {
    VnElementTable* t = s_elementTable;
    uint32_t element = 0;
    const uint32_t index = t && item ? Find(t, item, &element) : 0;
    if (!index)
        return false;
    Unlink(t, element, index);
    t->nodes[index] = {0, 0, 0};
    t->freeNodes.push_back(index);
    return true;
}

bool VnElementCacheUpdateItem(uint32_t item) {
    VnElementTable* t = s_elementTable;
    uint32_t element = 0;
    const uint32_t index = t && item ? Find(t, item, &element) : 0;
    if (!index)
        return false;
    const uint32_t count = StackOf(item);
    // An unchanged count leaves the revision alone, so a repeated broadcast does not look like a
    // change.
    if (count == t->nodes[index].count)
        return false;
    // Unlinked before the count changes, so the old amount leaves the total and the node is sorted
    // in afresh. Going from 10 to 25 takes a total of 40 to 30 and then to 55.
    Unlink(t, element, index);
    t->nodes[index].count = count;
    Insert(t, element, index);
    return true;
}

uint32_t VnElementCacheGetItemElement(uint32_t item) {
    uint32_t element = VN_ELEMENTS;
    // VN_ELEMENTS, one past the last valid element, means the item is not in the table.
    if (!s_elementTable || !item || !Find(s_elementTable, item, &element))
        return VN_ELEMENTS;
    return element;
}
