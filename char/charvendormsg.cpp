// Handlers of the value list and vendor window messages.
#include <bit>
#include <iterator>

#include "base/rtl/byteio.h"
#include "char/charmsg.h"
#include "char/charmsgint.h"
#include "char/charsayint.h"
#include "char/charvendor.h"

namespace {

// The shared body of the append messages whose record holds nothing but values. MAX is the limit
// given to the value reader, and APPEND picks the list that receives them.
template <uint32_t MAX, void (*APPEND)(uint32_t, const uint32_t*)>
void ListAppendOf(ByteReader* r, uint32_t id) {
    const CharMsgValues<MAX> values(r, id);
    // Checked once the reader has taken its fields, so a record that ends early adds nothing to
    // the list.
    if (r->Ok())
        APPEND(values.Count(), values.Values());
}

void ListAppend(ByteReader* r) {
    ListAppendOf<16, CharCliListAppend>(r, CHAR_MSG_LIST_APPEND);
}
// Feeds the same list as ListAppend, with a limit of 8 in place of 16.
void ListAppendShort(ByteReader* r) {
    ListAppendOf<8, CharCliListAppend>(r, CHAR_MSG_LIST_APPEND_SHORT);
}
// The same pattern for the second list, with a limit of 4 here and 16 in the long form.
void List2Append(ByteReader* r) {
    ListAppendOf<4, CharCliList2Append>(r, CHAR_MSG_LIST2_APPEND);
}
void List2AppendLong(ByteReader* r) {
    ListAppendOf<16, CharCliList2Append>(r, CHAR_MSG_LIST2_APPEND_LONG);
}

// The selector stands before the values in the record, so it is read first and ListAppendOf does
// not fit.
void ListAppendSel(ByteReader* r) {
    const uint32_t which = r->U32();
    const CharMsgValues<16> values(r, CHAR_MSG_LIST_APPEND_SEL);
    if (r->Ok())
        CharCliListAppendSel(which, values.Count(), values.Values());
}

// Messages of a kind and up to three values.
template <uint32_t N>
bool Words(ByteReader* r, uint32_t (&words)[N]) {
    // N comes from the caller's array, so the array size alone sets how many words are taken from
    // the record. The handlers below must declare exactly as many as their message has, in record
    // order.
    for (uint32_t& word : words)
        word = r->U32();
    // On false the words are not to be used, and the callers drop the message.
    return r->Ok();
}

void VendorAgent(ByteReader* r) {
    uint32_t w[1];
    if (Words(r, w))
        CharCliVendorSetAgent(w[0]);
}

void VendorOpen(ByteReader* r) {
    uint32_t w[2];
    if (Words(r, w))
        CharCliVendorOpen(w[0], w[1]);
}

void VendorText(ByteReader* r) {
    const uint32_t kind = r->U32();
    const CharMsgText<122> text(r);
    if (r->Ok())
        CharCliVendorText(kind, text.Get());
}

void VendorResult(ByteReader* r) {
    uint32_t w[2];
    if (Words(r, w))
        CharCliVendorResult(w[0], w[1]);
}

void VendorValues(ByteReader* r) {
    const uint32_t kind = r->U32();
    const uint32_t value = r->U32();
    // The limit is the same constant that CharCliVendorValues cuts to, so change both through it.
    const CharMsgValues<CHAR_VENDOR_VALUES_MAX> values(r, CHAR_MSG_VENDOR_VALUES);
    if (r->Ok())
        CharCliVendorValues(kind, value, values.Count(), values.Values());
}

void VendorOpen2(ByteReader* r) {
    uint32_t w[3];
    if (Words(r, w))
        CharCliVendorOpen2(w[0], w[1], w[2]);
}

void VendorOpen8(ByteReader* r) {
    uint32_t w[2];
    if (Words(r, w))
        CharCliVendorOpen8(w[0], w[1]);
}

void VendorItems(ByteReader* r) {
    uint32_t w[2];
    // The second word holds the bits of a float: 0x3f800000 arrives as 1.0.
    if (Words(r, w))
        CharCliVendorItems(w[0], std::bit_cast<float>(w[1]));
}

void VendorPairs(ByteReader* r) {
    uint32_t w[1];
    if (Words(r, w))
        CharCliVendorPairs(w[0]);
}

void VendorClose(ByteReader* r) {
    uint32_t w[1];
    if (Words(r, w))
        CharCliVendorClose(w[0]);
}

void VendorCustom(ByteReader* r) {
    // Three values are read whatever the kind; CharCliVendorCustom then decides how many of them
    // to use.
    uint32_t w[4];
    if (Words(r, w))
        CharCliVendorCustom(w[0], w[1], w[2], w[3]);
}

void VendorUnlockItem(ByteReader* r) {
    uint32_t w[2];
    if (Words(r, w))
        CharCliVendorUnlockItem(w[0], w[1]);
}

void VendorHeroList(ByteReader* r) {
    const uint32_t kind = r->U32();
    uint32_t count = r->U32();
    CharVendorHeroIn heroes[CHAR_VENDOR_HEROES_MAX];
    // The record carries 32 rows whatever the count says, so the loop reads the full array and the
    // count tells how many of them matter.
    for (CharVendorHeroIn& hero : heroes) {
        hero.hero = r->U32();
        hero.level = r->U32();
        hero.value1 = r->U32();
        hero.value2 = r->U32();
        hero.flags = r->U32();
    }
    if (!r->Ok())
        return;
    // A count of 33 is logged and the message refused. CharCliVendorHeroList would cut it to 32,
    // so this test has to come before the call.
    if (count > CHAR_VENDOR_HEROES_MAX) {
        LogCount(CHAR_MSG_VENDOR_HERO_LIST, count, CHAR_VENDOR_HEROES_MAX);
        return;
    }
    CharCliVendorHeroList(kind, count, heroes);
}

void VendorItemList(ByteReader* r) {
    uint32_t w[1];
    if (Words(r, w))
        CharCliVendorItemList(w[0]);
}

void VendorQuoteList(ByteReader* r) {
    uint32_t w[1];
    if (Words(r, w))
        CharCliVendorQuoteList(w[0]);
}

void VendorSkillList(ByteReader* r) {
    uint32_t w[1];
    if (Words(r, w))
        CharCliVendorSkillList(w[0]);
}

void VendorTraderQuote(ByteReader* r) {
    uint32_t w[2];
    if (Words(r, w))
        CharCliVendorTraderQuote(w[0], w[1]);
}

// The message has no fields of its own to read; what it shows was put in the two lists by earlier
// append messages.
void SkillCaptureList(ByteReader*) {
    CharCliSkillCaptureList();
}

void SkillCaptureDone(ByteReader*) {
    CharCliSkillCaptureDone();
}

// Ties each message id to its handler. A new message needs a row here as well as a handler, or
// CharVendorMsgHandle has nothing to run for it.
const CharMsgHandler s_handlers[] = {
    {CHAR_MSG_LIST_APPEND, ListAppend},
    {CHAR_MSG_LIST_APPEND_SHORT, ListAppendShort},
    {CHAR_MSG_LIST2_APPEND, List2Append},
    {CHAR_MSG_LIST2_APPEND_LONG, List2AppendLong},
    {CHAR_MSG_LIST_APPEND_SEL, ListAppendSel},
    {CHAR_MSG_VENDOR_AGENT, VendorAgent},
    {CHAR_MSG_VENDOR_OPEN, VendorOpen},
    {CHAR_MSG_VENDOR_TEXT, VendorText},
    {CHAR_MSG_VENDOR_RESULT, VendorResult},
    {CHAR_MSG_VENDOR_VALUES, VendorValues},
    {CHAR_MSG_VENDOR_OPEN2, VendorOpen2},
    {CHAR_MSG_VENDOR_OPEN8, VendorOpen8},
    {CHAR_MSG_VENDOR_ITEMS, VendorItems},
    {CHAR_MSG_VENDOR_PAIRS, VendorPairs},
    {CHAR_MSG_VENDOR_CLOSE, VendorClose},
    {CHAR_MSG_VENDOR_CUSTOM, VendorCustom},
    {CHAR_MSG_VENDOR_UNLOCK_ITEM, VendorUnlockItem},
    {CHAR_MSG_VENDOR_HERO_LIST, VendorHeroList},
    {CHAR_MSG_VENDOR_ITEM_LIST, VendorItemList},
    {CHAR_MSG_VENDOR_QUOTE_LIST, VendorQuoteList},
    {CHAR_MSG_VENDOR_SKILL_LIST, VendorSkillList},
    {CHAR_MSG_VENDOR_TRADER_QUOTE, VendorTraderQuote},
    {CHAR_MSG_SKILL_CAPTURE_LIST, SkillCaptureList},
    {CHAR_MSG_SKILL_CAPTURE_DONE, SkillCaptureDone},
};

}  // namespace

// Gives the record to the table's handler for the id and returns the runner's answer unchanged.
bool CharVendorMsgHandle(uint32_t id, const uint8_t* record, uint32_t bytes) {
    return CharMsgRunHandler(s_handlers, std::size(s_handlers), id, record, bytes);
}
