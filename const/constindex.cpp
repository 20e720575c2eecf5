// The sorted indexes, built once before the first accessor that needs them:
// the store by category, then the attributes by profession.
#include <algorithm>
#include <iterator>

#include "base/rtl/rtlassert.h"
#include "const/constdataint.h"
#include "const/constgame.h"

namespace {

constexpr uint32_t STORE_ROWS = std::size(s_storeRows);

// The arrays hold pointers into the constant tables, not copies of rows. The category array is
// sized for the worst case, where every store row has its own category, plus the closing empty
// range.
struct Indexes {
    const uint32_t* store[STORE_ROWS];
    // One range per category value that rows have, then {none, none}.
    ConstStoreCategory categories[STORE_ROWS + 1];
    uint32_t categoryCount;
    const uint32_t* attrib[CHAR_ATTRIBS];
};

uint32_t StoreCategory(const uint32_t* row) {
    return row[1] & 0xFF;  // byte 4 of the row
}

// The static initialiser runs the lambda on the first call only, and the language makes concurrent
// first calls wait for it. The struct is itself static because its address outlives the lambda.
const Indexes& TheIndexes() {
    static const Indexes* s_indexes = [] {
        static Indexes indexes;
        for (uint32_t i = 0; i < STORE_ROWS; ++i)
            indexes.store[i] = s_storeRows[i];
        std::sort(std::begin(indexes.store), std::end(indexes.store),
                  [](const uint32_t* a, const uint32_t* b) { return StoreCategory(a) < StoreCategory(b); });
        uint32_t n = 0;
        // Equal categories must already be adjacent here. Both ends of a range are rows, the last
        // one included: sorted categories 0, 0, 2 give two ranges, the first two rows and then the
        // third alone.
        for (uint32_t i = 0; i < STORE_ROWS; ++i) {
            if (i == 0 || StoreCategory(indexes.store[i]) != StoreCategory(indexes.store[i - 1]))
                indexes.categories[n++].first = indexes.store[i];
            indexes.categories[n - 1].last = indexes.store[i];
        }
        indexes.categories[n] = {nullptr, nullptr};
        indexes.categoryCount = n;

        for (uint32_t i = 0; i < CHAR_ATTRIBS; ++i)
            indexes.attrib[i] = s_attribRows[i];
        std::sort(std::begin(indexes.attrib), std::end(indexes.attrib),
                  [](const uint32_t* a, const uint32_t* b) { return a[0] < b[0]; });
        return &indexes;
    }();
    return *s_indexes;
}

const uint32_t* AttribRow(uint32_t attrib) {
    ASSERTMSG(attrib < std::size(s_attribRows), "index < arrsize(s_attrib)");
    return s_attribRows[attrib];
}

}  // namespace

const uint32_t* ConstStoreGet(uint32_t index) {
    ASSERTMSG(index < STORE_ROWS, "index < arrsize(s_store)");
    return s_storeRows[index];
}

uint32_t ConstStoreGetCategoryCount() {
    return TheIndexes().categoryCount;
}

// The argument is a position among the categories that occur, not the category byte. With bytes 0
// and 2 present, position 1 gives the range for 2.
ConstStoreCategory ConstStoreGetCategory(uint32_t category) {
    const Indexes& indexes = TheIndexes();
    ASSERTMSG(category < indexes.categoryCount, "category < s_categories");
    return indexes.categories[category];
}

// The iterator holds a one-based position in the sorted index, leaving 0 free to mean start. If a
// profession's first row is at index 5, the first call reads index 5 and stores 7. Keep passing
// the same profession until CHAR_ATTRIB_NONE comes back.
uint32_t ConstAttribEnumByProfession(uint32_t profession, uint32_t* iterator) {
    ASSERT(iterator);
    const Indexes& indexes = TheIndexes();
    uint32_t at = *iterator;
    if (!at) {
        const uint32_t* const* first =
            std::lower_bound(std::begin(indexes.attrib), std::end(indexes.attrib), profession,
                             [](const uint32_t* row, uint32_t value) { return row[0] < value; });
        at = (uint32_t)(first - indexes.attrib) + 1;
    }
    // The bound test has to come before the read, because the search yields the end of the index
    // when no row has so high a profession. The stored end value, 52, fails this test again, so
    // further calls also return none.
    if (at - 1 >= CHAR_ATTRIBS || indexes.attrib[at - 1][0] != profession) {
        *iterator = CHAR_ATTRIBS + 1;
        return CHAR_ATTRIB_NONE;
    }
    *iterator = at + 1;
    return indexes.attrib[at - 1][1];
}

uint32_t ConstAttribGetProfession(uint32_t attrib) {
    return AttribRow(attrib)[0];
}

bool ConstAttribIsPrimary(uint32_t attrib) {
    return AttribRow(attrib)[4] != 0;
}

uint32_t ConstAttribGetNameTextId(uint32_t attrib) {
    return AttribRow(attrib)[2];
}

uint32_t ConstAttribGetDescTextId(uint32_t attrib) {
    return AttribRow(attrib)[3];
}
