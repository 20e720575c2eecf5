// Vendor windows and value lists.
#include "char/charvendor.h"

#include <bit>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "char/charcontext.h"
#include "char/charevent.h"
#include "engine/frame/frapi.h"

namespace {

constexpr uint32_t VENDOR_KIND_PAIRS = 10;
constexpr uint32_t VENDOR_KIND_CUSTOM3 = 12;
constexpr uint32_t VENDOR_KIND_CUSTOM2 = 13;
constexpr uint32_t VENDOR_UNLOCK_KIND = 15;

// Outlive the context and map changes.
uint32_t s_vendorAgent;
// Becomes 1 with CharCliVendorSetAgent and 0 after the next window, so one window carries the
// mark.
uint32_t s_vendorAgentNew;

CharCliContext* Ctx() {
    CharCliContext* context = CharCliContextGet();
    ASSERT(context);
    return context;
}

// The index is not checked here; the callers pass 0 or 1.
TArray<uint32_t>& List(uint32_t which) {
    return Ctx()->accumIntList[which];
}

// Takes the whole batch or none of it: 4090 values held and 6 more fit, while 7 more leave the
// list as it was.
void Append(uint32_t which, uint32_t count, const uint32_t* values) {
    TArray<uint32_t>& list = List(which);
    // The sum is 64 bits wide, since a count near 2^32 would wrap below the limit in 32.
    if (list.Count() + (uint64_t)count > CHAR_VALUE_LIST_MAX) {
        LogMsg(LOG_ERROR, "Char: value list %u beyond %u values dropped", which, CHAR_VALUE_LIST_MAX);
        return;
    }
    list.Append(values, count);
}

// A window of the header and the words after it; the mark of a new agent
// goes with it.
void Window(uint32_t kind, uint32_t value, std::initializer_list<uintptr_t> rest) {
    // These four words keep the order of CharVendorHeader, and the message's own words start at
    // index 4.
    std::vector<uintptr_t> payload = {kind, s_vendorAgent, value, s_vendorAgentNew};
    payload.insert(payload.end(), rest);
    // Two words after the header make 6, so ten zeros follow; a payload that is already long
    // enough is left alone.
    if (payload.size() < CHAR_VENDOR_WINDOW_WORDS)
        payload.resize(CHAR_VENDOR_WINDOW_WORDS, 0);
    // The payload is a local vector, so its address is good for the length of this broadcast and a
    // receiver has to copy what it keeps.
    FrameBroadcastMsg(CHAR_UI_VENDOR_WINDOW, (uintptr_t)payload.data(), 0);
    // Cleared after the broadcast, so a receiver that asks CharCliVendorIsAgentNew meanwhile still
    // gets 1.
    s_vendorAgentNew = 0;
}

// Passes the bit pattern and not the rounded number: 1.0f becomes 0x3f800000.
uintptr_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

}  // namespace

void CharCliListAppend(uint32_t count, const uint32_t* values) {
    Append(0, count, values);
}

void CharCliList2Append(uint32_t count, const uint32_t* values) {
    Append(1, count, values);
}

void CharCliListAppendSel(uint32_t which, uint32_t count, const uint32_t* values) {
    // Any nonzero selector means list 1, which keeps a selector from the server within the two
    // lists.
    Append(which ? 1 : 0, count, values);
}

void CharCliVendorSetAgent(uint32_t agent) {
    CharCliContext* context = Ctx();
    if (context->playerControlledChar)
        CharCliFaceAgent(context->playerControlledChar, agent);
    // The agent is stored even when no controlled character is there to turn towards it.
    s_vendorAgent = agent;
    s_vendorAgentNew = 1;
}

void CharCliVendorOpen(uint32_t kind, uint32_t value) {
    Window(kind, value, {});
}

void CharCliVendorText(uint32_t kind, const char16_t* text) {
    TArray<uint32_t>& list = List(0);
    // The first value has a word of its own in the payload, so an empty list cannot make this
    // window.
    if (!list.Count()) {
        LogMsg(LOG_ERROR, "Char: vendor text of kind %u without values dropped", kind);
        return;
    }
    // Values {7, 8, 9} travel as a count of 2, a pointer to the 8, the text and then the 7. With a
    // single value the count is 0 and the pointer is one past it, not to be read.
    Window(kind, 0, {Bits(1.0f), list.Count() - 1, (uintptr_t)(list.Ptr() + 1), (uintptr_t)text, list[0]});
    // The payload points into the list, so the list is emptied after the window has gone out.
    list.Clear();
}

void CharCliVendorResult(uint32_t kind, uint32_t value) {
    const uintptr_t payload[2] = {kind, value};
    FrameBroadcastMsg(CHAR_UI_VENDOR_RESULT, (uintptr_t)payload, 0);
}

void CharCliVendorValues(uint32_t kind, uint32_t value, uint32_t count, const uint32_t* values) {
    // A larger count is cut to the first 16 values, not refused.
    if (count > CHAR_VENDOR_VALUES_MAX)
        count = CHAR_VENDOR_VALUES_MAX;
    Window(kind, value, {count, (uintptr_t)values});
}

void CharCliVendorOpen2(uint32_t kind, uint32_t value1, uint32_t value2) {
    Window(kind, 0, {value1, value2});
}

void CharCliVendorOpen8(uint32_t kind, uint32_t value) {
    Window(kind, 0, {value});
}

void CharCliVendorItems(uint32_t kind, float value) {
    TArray<uint32_t>& list = List(0);
    Window(kind, 0, {Bits(value), list.Count(), (uintptr_t)list.Ptr()});
    list.Clear();
}

void CharCliVendorPairs(uint32_t kind) {
    TArray<uint32_t>& list = List(0);
    // Other kinds show no window here, but the list is still emptied below so that its values do
    // not leak into the next message.
    if (kind == VENDOR_KIND_PAIRS) {
        std::vector<uint32_t> pairs;
        pairs.reserve(2 * list.Count());
        for (uint32_t value : list) {
            // The top bit is split off as a second word: 0x80000005 becomes 5, 1 and 5 becomes 5,
            // 0. The count sent is that of pairs, half the words in the array.
            pairs.push_back(value & 0x7fffffff);
            pairs.push_back(value >> 31);
        }
        Window(kind, 0, {list.Count(), (uintptr_t)pairs.data()});
    }
    list.Clear();
}

void CharCliVendorClose(uint32_t kind) {
    const uintptr_t payload[1] = {kind};
    FrameBroadcastMsg(CHAR_UI_VENDOR_CLOSE, (uintptr_t)payload, 0);
}

// The kind decides how many of the values are passed on; a kind other than these two sends
// nothing.
void CharCliVendorCustom(uint32_t kind, uint32_t value1, uint32_t value2, uint32_t value3) {
    if (kind == VENDOR_KIND_CUSTOM3)
        Window(kind, 0, {value1, value2, value3});
    else if (kind == VENDOR_KIND_CUSTOM2)
        Window(kind, 0, {value1, value2});
}

void CharCliVendorUnlockItem(uint32_t value1, uint32_t value2) {
    const uintptr_t payload[3] = {VENDOR_UNLOCK_KIND, value1, value2};
    FrameBroadcastMsg(CHAR_UI_VENDOR_UNLOCK, (uintptr_t)payload, 0);
}

void CharCliVendorHeroList(uint32_t kind, uint32_t count, const CharVendorHeroIn* heroes) {
    if (count > CHAR_VENDOR_HEROES_MAX)
        count = CHAR_VENDOR_HEROES_MAX;
    // The zero fill covers the words of a row that the loop leaves unset, such as 1, 4 and 7.
    std::vector<uint32_t> rows((size_t)count * CHAR_VENDOR_HERO_WORDS, 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t* row = rows.data() + (size_t)i * CHAR_VENDOR_HERO_WORDS;
        row[0] = heroes[i].hero;
        row[2] = 20;
        row[3] = heroes[i].level;
        row[5] = heroes[i].value1;
        row[6] = heroes[i].value2;
        // The flags are reduced to one bit: any nonzero value is sent as 2.
        row[8] = heroes[i].flags ? 2 : 0;
    }
    const uintptr_t payload[3] = {kind, count, (uintptr_t)rows.data()};
    FrameBroadcastMsg(CHAR_UI_VENDOR_HERO_LIST, (uintptr_t)payload, 0);
}

void CharCliVendorItemList(uint32_t kind) {
    TArray<uint32_t>& list = List(0);
    const uintptr_t payload[3] = {kind, list.Count(), (uintptr_t)list.Ptr()};
    FrameBroadcastMsg(CHAR_UI_VENDOR_ITEM_LIST, (uintptr_t)payload, 0);
    list.Clear();
}

void CharCliVendorQuoteList(uint32_t kind) {
    TArray<uint32_t>& list0 = List(0);
    TArray<uint32_t>& list1 = List(1);
    // One count describes both lists, which are read side by side, so unequal lengths are dropped.
    // Both lists are emptied either way.
    if (list0.Count() == list1.Count()) {
        const uintptr_t payload[4] = {kind, list0.Count(), (uintptr_t)list0.Ptr(), (uintptr_t)list1.Ptr()};
        FrameBroadcastMsg(CHAR_UI_VENDOR_QUOTE_LIST, (uintptr_t)payload, 0);
    } else {
        LogMsg(LOG_ERROR, "Char: vendor quote of kind %u with %u and %u values dropped", kind, list0.Count(),
               list1.Count());
    }
    list0.Clear();
    list1.Clear();
}

void CharCliVendorSkillList(uint32_t kind) {
    TArray<uint32_t>& list0 = List(0);
    TArray<uint32_t>& list1 = List(1);
    // Each list has its own count here, so their lengths may differ.
    const uintptr_t payload[5] = {kind, list0.Count(), (uintptr_t)list0.Ptr(), list1.Count(),
                                  (uintptr_t)list1.Ptr()};
    FrameBroadcastMsg(CHAR_UI_VENDOR_SKILL_LIST, (uintptr_t)payload, 0);
    list0.Clear();
    list1.Clear();
}

void CharCliVendorTraderQuote(uint32_t item, uint32_t price) {
    const uintptr_t payload[2] = {item, price};
    FrameBroadcastMsg(CHAR_UI_VENDOR_TRADER_QUOTE, (uintptr_t)payload, 0);
}

void CharCliSkillCaptureList() {
    TArray<uint32_t>& list0 = List(0);
    TArray<uint32_t>& list1 = List(1);
    // List 1 goes before list 0, the reverse of the skill list payload.
    const uintptr_t payload[4] = {list1.Count(), (uintptr_t)list1.Ptr(), list0.Count(), (uintptr_t)list0.Ptr()};
    FrameBroadcastMsg(CHAR_UI_SKILL_CAPTURE_LIST, (uintptr_t)payload, 0);
    list0.Clear();
    list1.Clear();
}

void CharCliSkillCaptureDone() {
    FrameBroadcastMsg(CHAR_UI_SKILL_CAPTURE_DONE, 0, 0);
}

uint32_t CharCliVendorGetAgent() {
    return s_vendorAgent;
}

uint32_t CharCliVendorIsAgentNew() {
    return s_vendorAgentNew;
}
