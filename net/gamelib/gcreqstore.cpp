// Store requests: open, catalog, address, card payment, phone payment,
// cart, and the short requests of the store pages.
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "net/gamelib/credential.h"
#include "net/gamelib/gcint.h"
#include "net/gamelib/gctransint.h"

namespace {

enum : uint32_t {
    AUTH_CLI_STORE_OPEN = 29,
    AUTH_CLI_STORE_ADDRESS = 31,
    AUTH_CLI_STORE_CATALOG = 39,
    AUTH_CLI_STORE_CART = 43,
    AUTH_CLI_STORE_36 = 45,
    AUTH_CLI_STORE_CATALOG_ALT = 48,
    AUTH_CLI_SHORT_CODE = 50,
    AUTH_CLI_PHONE_START = 51,
    AUTH_CLI_PHONE_QUERY = 52,
    AUTH_CLI_KIND_37 = 53,
    AUTH_CLI_STORE_PAY = 54,
};

constexpr uint32_t STORE_OPTIONS = 16;

// Catalog record offsets.
enum : uint32_t {
    // The catalog is stored by column, not by item: one array of values, then twelve arrays of
    // prices, each with GC_STORE_ITEMS entries of 4 bytes.
    CATALOG_CURRENCY = 4,
    CATALOG_DISCOUNT = 8,
    CATALOG_COUNT = 12,
    CATALOG_VALUES = 16,
    CATALOG_PRICES = 528,
    CATALOG_TEXT = 6800,
};
constexpr uint32_t CATALOG_TEXT_UNITS = 16;

// Size limits in units, matched to the address texts by position; reordering the texts means
// reordering this table.
const uint32_t s_addressUnits[GC_STORE_ADDRESS_TEXTS] = {64, 16, 256, 32, 28, 28, 32, 32,
                                                         28, 4,  32,  4,  28, 12, 20, 64};
const uint32_t s_payUnits[GC_STORE_PAY_TEXTS] = {64, 64, 28, 4, 4, 32, 12, 8, 32, 28, 64, 64, 10, 6};
// The pay texts by position: the ninth argument is texts[0].
constexpr uint32_t PAY_SECRET_FIRST = 5;   // the fourteenth argument
constexpr uint32_t PAY_SECRET_SECOND = 13; // the last
constexpr uint32_t PAY_DATE = 7;           // the sixteenth
constexpr uint32_t TAIL_UNITS = 2;

GcTransMsg* Simple(uint32_t kind, uint32_t resultMsg, uint32_t bytes, uint32_t msgId) {
    return new GcTransMsg(GC_TRANS_AUTH | kind, resultMsg, bytes, msgId);
}

// The last two units of the text; empty when it is shorter.
std::u16string PlainTail(const std::u16string& text) {
    return text.size() < TAIL_UNITS ? std::u16string() : text.substr(text.size() - TAIL_UNITS);
}

// Keeps its own copies of the products, quantities and texts, because the message is put together
// in Send, when the caller's arrays may be gone.
class GcTransPay : public GcTrans {
public:
    GcTransPay(uint32_t count, const uint32_t* productIds, const uint32_t* quantities, const uint32_t values[5],
               const char16_t* const texts[GC_STORE_PAY_TEXTS])
        : GcTrans(GC_TRANS_AUTH | GC_KIND_STORE_PAY, GC_UI_MSG_STORE_PAY, GC_PRICE_BYTES),
          m_ids(productIds, productIds + count),
          m_quantities(quantities, quantities + count) {
        MemCopy(m_values, values, sizeof(m_values));
        for (uint32_t i = 0; i < GC_STORE_PAY_TEXTS; ++i) {
            // A null text counts as empty, so callers may leave out fields they do not use.
            const char16_t* text = texts[i] ? texts[i] : u"";
            // A one-digit first part gets a leading zero: "5/2030" becomes "05/2030", which with
            // its end mark exactly fills the eight units.
            if (i == PAY_DATE && text[0] && text[1] == u'/') {
                char16_t padded[8];
                StrPrintf(padded, 8, u"0%s", text);
                m_texts[i] = GcFieldText(padded, s_payUnits[i]);
            } else {
                m_texts[i] = GcFieldText(text, s_payUnits[i]);
            }
        }
    }
    // The texts are wiped here, before the strings release their memory, so a request that is
    // never sent is covered too.
    ~GcTransPay() override {
        for (std::u16string& text : m_texts)
            MemWipe(text.data(), text.size() * sizeof(char16_t));
    }
    void Send() override {
        // Clears the whole record first, so that what it later reports comes from replies to this
        // send.
        MemZero(m_event.data(), m_event.size());
        uint8_t block[CREDENTIAL_BLOCK_BYTES];
        // The two secret texts travel together in this encrypted block. The first also gives its
        // last two units as plain text: "1234" gives "34".
        CredentialEncrypt(sizeof(block), block, m_texts[PAY_SECRET_FIRST].c_str(),
                          m_texts[PAY_SECRET_SECOND].c_str());
        std::u16string tail = PlainTail(m_texts[PAY_SECRET_FIRST]);
        const uint32_t count = (uint32_t)m_ids.size();
        const uint32_t none = 0;
        std::vector<MsgArg> args = {AUTH_CLI_STORE_PAY, m_serial};
        for (uint32_t value : m_values)
            args.push_back(value);
        args.push_back((MsgArg)block);
        args.push_back((MsgArg)tail.c_str());
        // The loop stops before the last text and skips the first secret, so neither secret
        // appears among the plain arguments. Twelve of the fourteen texts remain, in their
        // original order.
        for (uint32_t i = 0; i < GC_STORE_PAY_TEXTS - 1; ++i) {
            if (i != PAY_SECRET_FIRST)
                args.push_back((MsgArg)m_texts[i].c_str());
        }
        args.push_back(count);
        // An empty list passes the address of a local zero, since the data pointer of an empty
        // vector may be null.
        args.push_back((MsgArg)(count ? (const void*)m_ids.data() : &none));
        args.push_back(count);
        args.push_back((MsgArg)(count ? (const void*)m_quantities.data() : &none));
        GcAuthSendMsg(args.data(), (uint32_t)args.size());
        // The block and the tail live outside the object, so the destructor does not reach them;
        // they are wiped once the message has been handed over.
        MemWipe(block, sizeof(block));
        MemWipe(tail.data(), tail.size() * sizeof(char16_t));
    }

private:
    std::vector<uint32_t> m_ids;
    std::vector<uint32_t> m_quantities;
    uint32_t m_values[5];
    std::u16string m_texts[GC_STORE_PAY_TEXTS];
};

// Checks only that the request is waiting, not its kind; callers that accept several kinds test
// that themselves.
GcTrans* WaitingStore(uint32_t serial) {
    GcTrans* t = GcTransFind(serial);
    return t && t->IsWaiting() ? t : nullptr;
}

}  // namespace

void GcStoreOpen(uint32_t value) {
    GcTransMsg* t = Simple(GC_KIND_STORE_OPEN, GC_UI_MSG_STORE, 4, AUTH_CLI_STORE_OPEN);
    t->ArgValue(value);
    GcTransQueue(t);
}

void GcStoreGetCatalog() {
    GcTransQueue(Simple(GC_KIND_STORE_CATALOG, GC_UI_MSG_STORE_CATALOG, GC_CATALOG_BYTES, AUTH_CLI_STORE_CATALOG));
}

// Differs from GcStoreGetCatalog in the message id alone. The kind and record are the same, so the
// same reply functions fill both.
void GcStoreGetCatalogAlt() {
    GcTransQueue(
        Simple(GC_KIND_STORE_CATALOG, GC_UI_MSG_STORE_CATALOG, GC_CATALOG_BYTES, AUTH_CLI_STORE_CATALOG_ALT));
}

// The texts are not kept in the record, whose 8 bytes hold just the error and the value
// GcStoreSetValue writes.
void GcStoreSubmitAddress(const uint32_t values[5], const char16_t* const texts[GC_STORE_ADDRESS_TEXTS]) {
    GcTransMsg* t = Simple(GC_KIND_STORE_ADDRESS, GC_UI_MSG_STORE, 8, AUTH_CLI_STORE_ADDRESS);
    for (uint32_t i = 0; i < 5; ++i)
        t->ArgValue(values[i]);
    for (uint32_t i = 0; i < GC_STORE_ADDRESS_TEXTS; ++i)
        t->ArgText(texts[i], s_addressUnits[i]);
    GcTransQueue(t);
}

void GcStorePayByCard(uint32_t count, const uint32_t* productIds, const uint32_t* quantities,
                      const uint32_t values[5], const char16_t* const texts[GC_STORE_PAY_TEXTS]) {
    ASSERTMSG(count <= GC_STORE_ITEMS, "itemCount <= arrsize(trans->m_productIds)");
    GcTransQueue(new GcTransPay(count, productIds, quantities, values, texts));
}

// Uses the same record size as a card payment, and GcStoreSetPrice fills both.
void GcStorePhoneStart(uint32_t a, uint32_t b, uint32_t c, const char16_t* text) {
    GcTransMsg* t = Simple(GC_KIND_STORE_PHONE_START, GC_UI_MSG_STORE_PHONE_START, GC_PRICE_BYTES,
                           AUTH_CLI_PHONE_START);
    t->ArgValue(a);
    t->ArgValue(b);
    t->ArgValue(c);
    t->ArgText(text, 18);
    GcTransQueue(t);
}

void GcStorePhoneQuery(uint32_t a, uint32_t b) {
    GcTransMsg* t = Simple(GC_KIND_STORE_PHONE_QUERY, GC_UI_MSG_STORE_PHONE_QUERY, 92, AUTH_CLI_PHONE_QUERY);
    t->ArgValue(a);
    t->ArgValue(b);
    GcTransQueue(t);
}

// The 168 bytes are the error, eight price words up to 36, the option count, and two arrays of
// sixteen words at 40 and 104.
void GcStoreCart(uint32_t count, const uint32_t* productIds, const uint32_t* quantities) {
    ASSERTMSG(count <= GC_STORE_ITEMS, "itemCount <= arrsize(trans->m_productIds)");
    GcTransMsg* t = Simple(GC_KIND_STORE_CART, GC_UI_MSG_STORE_CART, 168, AUTH_CLI_STORE_CART);
    t->ArgArray(count, productIds, 4);
    t->ArgArray(count, quantities, 4);
    GcTransQueue(t);
}

void GcStoreRequest36() {
    GcTransQueue(Simple(GC_KIND_STORE_36, GC_UI_MSG_STORE_36, 4, AUTH_CLI_STORE_36));
}

void GcRequestKind37() {
    GcTransQueue(Simple(GC_KIND_37, GC_UI_MSG_KIND_37, 8, AUTH_CLI_KIND_37));
}

void GcSendShortCode(const char16_t* text) {
    GcTransMsg* t = Simple(GC_KIND_SHORT_CODE, GC_UI_MSG_SHORT_CODE, 4, AUTH_CLI_SHORT_CODE);
    t->ArgText(text, 10);
    GcTransQueue(t);
}

// ------------------------------------------------------------ replies

void GcStoreSetValue(uint32_t serial, uint32_t value) {
    GcTrans* t = WaitingStore(serial);
    if (t && (t->Kind() == GC_KIND_STORE_ADDRESS || t->Kind() == GC_KIND_STORE_PAY))
        t->PutU32(4, value);
}

// The arguments arrive in the opposite order to the record: b goes to 4 and a to 8. This function
// gives the successful reply for a catalog; GcCatalogAddItem replies only on an error.
void GcCatalogSetHeader(uint32_t serial, uint32_t a, uint32_t b) {
    GcTrans* t = GcTransFindWaiting(serial, GC_KIND_STORE_CATALOG);
    if (!t)
        return;
    t->PutU32(CATALOG_CURRENCY, b);
    t->PutU32(CATALOG_DISCOUNT, a);
    t->Reply(0);
}

// Fills offsets 4 to 35 and gives no reply, leaving the request open for whatever follows.
void GcStoreSetPrice(uint32_t serial, const uint32_t values[8]) {
    GcTrans* t = WaitingStore(serial);
    if (!t)
        return;
    const uint32_t kind = t->Kind();
    if (kind != GC_KIND_STORE_PAY && kind != GC_KIND_STORE_PHONE_START && kind != GC_KIND_STORE_CART)
        return;
    // values: value, b, c, x, y, z, u, v.
    t->PutU32(4, values[0]);
    // The second and third values swap places in the record, and a cart gets 0 in place of the
    // second.
    t->PutU32(8, values[2]);
    t->PutU32(12, kind == GC_KIND_STORE_CART ? 0 : values[1]);
    t->PutU32(16, values[3]);
    t->PutU32(20, values[4]);
    // Flips the top bit, which for a 32-bit float reverses the sign: 0x40200000, 2.5, becomes
    // 0xC0200000, -2.5.
    t->PutU32(24, values[5] ^ 0x80000000);
    t->PutU32(28, values[6]);
    t->PutU32(32, values[7]);
}

// More than sixteen options are ignored as a whole, since a seventeenth in b would run into the
// array at 104. Note that b is stored before a.
void GcCartSetOptions(uint32_t serial, uint32_t count, const uint8_t* a, const uint8_t* b) {
    GcTrans* t = GcTransFindWaiting(serial, GC_KIND_STORE_CART);
    if (!t || count > STORE_OPTIONS)
        return;
    t->PutU32(36, count);
    t->PutBytes(40, b, 4 * count);
    t->PutBytes(104, a, 4 * count);
}

// The count in the record is also the next free index, so items land in the order they arrive. One
// item too many ends the request with an error instead of writing past the columns.
void GcCatalogAddItem(uint32_t serial, uint32_t value, const uint8_t prices[48], const char16_t* text) {
    GcTrans* t = GcTransFindWaiting(serial, GC_KIND_STORE_CATALOG);
    if (!t)
        return;
    const uint32_t index = t->GetU32(CATALOG_COUNT);
    if (index >= GC_STORE_ITEMS) {
        LogMsg(LOG_ERROR, "GcStore: catalog item %u beyond %u", index + 1, GC_STORE_ITEMS);
        t->Reply(GC_ERROR_TOO_MANY_ITEMS);
        return;
    }
    t->PutU32(CATALOG_COUNT, index + 1);
    t->PutU32(CATALOG_VALUES + 4 * index, value);
    // Three fields of four floats: column k of field f holds float k of
    // every item.
    for (uint32_t f = 0; f < 3; ++f) {
        for (uint32_t k = 0; k < 4; ++k) {
            // Field 1, float 2 is column 6. For item 3 it is read from prices + 24 and stored at
            // 528 + 24 * GC_STORE_ITEMS + 12.
            const uint32_t column = CATALOG_PRICES + (4 * f + k) * 4 * GC_STORE_ITEMS;
            t->PutU32(column + 4 * index, ByteLoadU32(prices + 16 * f + 4 * k));
        }
    }
    // The record has a single text, so each item replaces the one before and the last stays.
    t->PutText(CATALOG_TEXT, text, CATALOG_TEXT_UNITS);
}

void GcPhoneQuerySet(uint32_t serial, const uint8_t* fields, uint32_t bytes) {
    GcTrans* t = GcTransFindWaiting(serial, GC_KIND_STORE_PHONE_QUERY);
    if (!t)
        return;
    // value, total, currency (4 units), text (20), text (16): the record
    // after its error.
    ASSERT(bytes == 88);
    // The fields are copied as one block: 4 + 4 + 8 + 40 + 32 = 88 bytes, which after the error
    // fill the 92-byte record.
    t->PutBytes(4, fields, bytes);
}

void GcKind37Set(uint32_t serial, uint32_t value) {
    if (GcTrans* t = GcTransFindWaiting(serial, GC_KIND_37))
        t->PutU32(4, value);
}
