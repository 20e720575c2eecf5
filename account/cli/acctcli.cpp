// The account client's record, its feature counters and the account
// messages of the game server.
#include <iterator>

#include "account/cli/acctcliint.h"
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "const/constprog.h"
#include "engine/frame/frapi.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgfield.h"

namespace {

void* ContextCreate() {
    return AccountCliContextCreate();
}

void ContextDestroy(void* context) {
    AccountCliContextDestroy(static_cast<AccountCliContext*>(context));
}

// The first counter whose feature is not below `feature`.
uint32_t LowerBound(const TArray<AccountFeatureCounter>& counters, uint32_t feature) {
    // The counters are sorted by feature. With 2, 5 and 9 stored, 5 gives index 1, 6 gives 2 and
    // 10 gives 3, which is the count, so callers must check the result before indexing.
    uint32_t low = 0, high = counters.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (counters[mid].feature < feature)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// The pointer leads into the sorted array and must not be kept across AccountCliSetFeature, which
// may shift the entries.
const AccountFeatureCounter* Find(uint32_t feature) {
    const TArray<AccountFeatureCounter>& counters = AccountCliGetContext()->features;
    const uint32_t at = LowerBound(counters, feature);
    return at < counters.Count() && counters[at].feature == feature ? &counters[at] : nullptr;
}

// ---------------------------------------------------------------------------
// Messages

#define ROW(name, ...) const uint32_t name[] = {__VA_ARGS__}
// The first number of a row is its message id, which AccountCliRegisterMessages uses as an index;
// the rest are field codes.
ROW(r15, 15, 0x204, 0x204, 0x204);
ROW(r16, 16, 0x104);
ROW(r17, 17, 0x204);
ROW(r18, 18, 0x204);
ROW(r22, 22, 0x7a17);
ROW(r23, 23, 0x104, 0x104, 0x404, 0x404, 0x104);
ROW(r24, 24, 0x82b, 0x6);
ROW(r25, 25, 0x204, 0x104, 0x400c, 0x404);
ROW(r26, 26, 0x204, 0x400c, 0x404);
ROW(r27, 27);
ROW(r28, 28, 0x204, 0x104);
ROW(r29, 29, 0x802b, 0x6);
#undef ROW

// The record sizes bound what the handlers read, and stay 0 until AccountCliRegisterMessages fills
// them.
uint32_t s_textRecordBytes;
uint32_t s_featureRecordBytes;

int OnFeatureCount(const void* record, void*) {
    ByteReader reader(record, s_featureRecordBytes);
    // Skips the message id that leads the record.
    reader.U32();
    const uint32_t feature = reader.U32();
    const uint32_t total = reader.U32();
    const uint32_t used = reader.U32();
    // The game view takes a feature id of the table as given.
    if (!reader.Ok() || feature >= ACCOUNT_FEATURES) {
        LogMsg(LOG_WARNING, "Account message 15: feature %u dropped", feature);
        return 1;
    }
    AccountCliSetFeature(feature, total, used);
    return 1;
}

int OnText(const void* record, void*) {
    ByteReader reader(record, s_textRecordBytes);
    reader.U32();
    char16_t text[ACCOUNT_TEXT_UNITS];
    reader.Utf16(text, ACCOUNT_TEXT_UNITS);
    // Guarantees a terminator even when the text fills the whole buffer.
    text[ACCOUNT_TEXT_UNITS - 1] = 0;
    // The text lives on this stack frame, so a receiver that wants it later must copy it.
    FrameBroadcastMsg(ACCOUNT_UI_TEXT, (uintptr_t)text, 0);
    return 1;
}

// Indexed by message id, with 29 the highest one listed; an unlock message with a higher id needs
// a larger array.
uint32_t s_unlockBytes[30];

int OnUnlock(const void* record, void*) {
    const uint32_t id = ByteLoadU32(record);
    // An id past the table is passed on with 4 bytes, the size of the id itself.
    return AccountUnlockHandle(id, record, id < std::size(s_unlockBytes) ? s_unlockBytes[id] : 4);
}

#define RECV(n, handler) {r##n, (uint32_t)std::size(r##n), handler}
const MsgRecvRow s_recvRows[] = {
    RECV(15, OnFeatureCount), RECV(16, OnUnlock), RECV(17, OnUnlock), RECV(18, OnUnlock),
    RECV(22, OnText),         RECV(23, OnUnlock), RECV(24, OnUnlock), RECV(25, OnUnlock),
    RECV(26, OnUnlock),       RECV(27, OnUnlock), RECV(28, OnUnlock), RECV(29, OnUnlock),
};
#undef RECV

}  // namespace

void AcctContextRegister() {
    PropRegister(PROP_SLOT_ACCOUNT, ContextCreate);
    PropRegisterDestroy(PROP_SLOT_ACCOUNT, ContextDestroy);
}

AccountCliContext* AccountCliContextCreate() {
    return new AccountCliContext;
}

void AccountCliContextDestroy(AccountCliContext* context) {
    if (!context)
        return;
    context->features.Destroy();
    // The template reset works on the context in the slot, so the dying one is put there for the
    // call. Afterwards the previous context returns, or null if it was this same one, so the slot
    // never keeps a deleted pointer.
    AccountCliContext* previous = static_cast<AccountCliContext*>(PropGet(PROP_SLOT_ACCOUNT));
    PropSet(PROP_SLOT_ACCOUNT, context);
    AccountCliTemplateReset(&context->store);
    PropSet(PROP_SLOT_ACCOUNT, previous == context ? nullptr : previous);
    delete context;
}

AccountCliContext* AccountCliGetContext() {
    AccountCliContext* context = static_cast<AccountCliContext*>(PropGet(PROP_SLOT_ACCOUNT));
    ASSERTMSG(context, "AccountCliContext");
    return context;
}

void AccountCliRegisterMessages() {
    const uint32_t recvMax = MsgChannelMaxFieldBytes(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, true);
    s_featureRecordBytes = MsgDefGetRecordBytes(r15, (uint32_t)std::size(r15), recvMax);
    s_textRecordBytes = MsgDefGetRecordBytes(r22, (uint32_t)std::size(r22), recvMax);
    // Sizes are computed before the rows are registered, so no handler can run with a size of 0.
    for (const MsgRecvRow& row : s_recvRows) {
        if (row.dispatch == OnUnlock)
            s_unlockBytes[row.codes[0]] = MsgDefGetRecordBytes(row.codes, row.count, recvMax);
    }
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, nullptr, 0, s_recvRows, (uint32_t)std::size(s_recvRows));
}

void AccountCliSetFeature(uint32_t feature, uint32_t total, uint32_t used) {
    ASSERT(feature < ACCOUNT_FEATURES);
    TArray<AccountFeatureCounter>& counters = AccountCliGetContext()->features;
    const uint32_t at = LowerBound(counters, feature);
    if (at == counters.Count() || counters[at].feature != feature) {
        counters.Add();
        // Opens a gap at the insertion point. Inserting at 1 among 3 entries makes the count 4 and
        // moves 4 - 1 - 1 = 2 entries up; inserting at the end moves none.
        counters.Move(at + 1, at, counters.Count() - 1 - at);
        counters[at].feature = feature;
    }
    counters[at].total = total;
    counters[at].used = used;
    const uint32_t values[3] = {feature, total, used};
    FrameBroadcastMsg(ACCOUNT_UI_FEATURE, (uintptr_t)values, 0);
}

uint32_t AcctCliGetFreeCount(uint32_t feature) {
    const AccountFeatureCounter* counter = Find(feature);
    // An unknown feature has nothing free, and neither has one used beyond its total: 5 used of 3
    // gives 0 where the unsigned subtraction would wrap.
    return counter && counter->used < counter->total ? counter->total - counter->used : 0;
}

uint32_t AccountCliGetFeatureTotal(uint32_t feature) {
    const AccountFeatureCounter* counter = Find(feature);
    return counter ? counter->total : 0;
}

void AccountCliOnGameConnect() {}

// Needs the context still in its slot, because AccountCliGetContext asserts on an empty one. The
// counters belong to one connection, so feature queries return 0 until new messages arrive.
void AccountCliOnGameDisconnect() {
    AccountCliGetContext()->features.Destroy();
    AccountUnlockDisconnect(&AccountCliGetContext()->unlocks);
    LogMsg(LOG_NOTE, "Account client: game closed, feature counters cleared");
}
