/*
 * Feeds the item client hand-built message records and captures what it sends back. The script
 * pieces (Inventory, CreateLow, Create, Bag, Place) each build a record and pass it to Deliver,
 * which finds the handler on the game channel and calls it at once. Calls the client makes to its
 * network and download layers land in static vectors, which SetUp empties for each test. The root
 * frame, the message registration and the channel are made by the first SetUp and kept for later
 * tests; the property context, the map and the item context are rebuilt each time.
 */
#include "item/tests/itemtest.h"

#include <sstream>

#include "engine/frame/frapi.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "net/msg/msgchannel.h"
#include "tests/support/testlogsink.h"

// Static because the recorders below are plain function pointers and have no fixture object to
// write to.
std::vector<ItemTest::Sent> ItemTest::s_sent;
std::vector<std::pair<Words, uint32_t>> ItemTest::s_queued;
std::vector<void (*)()> ItemTest::s_whenDone;
uint32_t ItemTest::s_removed;

namespace {

MsgChannel* s_channel;

// The channel outlives the single tests, so its release hangs on the global environment, whose
// TearDown googletest runs after the last test.
class ChannelEnvironment : public testing::Environment {
public:
    void TearDown() override {
        if (s_channel)
            MsgChannelRelease(s_channel);
        s_channel = nullptr;
    }
};
// Registered during static initialisation, before the tests run. Googletest takes ownership of the
// object, so nothing here deletes it.
testing::Environment* const s_environment = testing::AddGlobalTestEnvironment(new ChannelEnvironment);

// Bytes and ids are copied into vectors, so a test can still read them after the caller's buffer
// is gone. The queued functions are stored and not run; a test calls them itself.
const ItemNetOps s_recorders = {
    [](uint32_t bytes, const void* record) {
        ItemTest::s_sent.push_back({std::vector<uint8_t>((const uint8_t*)record, (const uint8_t*)record + bytes)});
    },
    [](uint32_t count, const uint32_t* ids, uint32_t flags) {
        ItemTest::s_queued.push_back({Words(ids, ids + count), flags});
    },
    [](void (*function)(), uint32_t) { ItemTest::s_whenDone.push_back(function); },
    [](void (*)()) { ++ItemTest::s_removed; },
};

}  // namespace

std::vector<uint32_t> ItemUiIds() {
    std::vector<uint32_t> ids;
    // Both ends are included, which makes 42 ids.
    for (uint32_t id = 0x100000e1; id <= 0x1000010a; ++id)
        ids.push_back(id);
    return ids;
}

void ItemTest::SetUp() {
    static bool once = false;
    // Set before the work is done, so a failed acquire is not tried again: each later test then
    // stops at the assertion on s_channel.
    if (!once) {
        once = true;
        FrameCreateRoot();
        ItemCliRegisterMessages();
        uint32_t largest = 0;
        s_channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
    }
    ASSERT_TRUE(s_channel);
    LogCaptureAllClear();
    ASSERT_TRUE(LogCaptureAllInstall());
    s_sent.clear();
    s_queued.clear();
    s_whenDone.clear();
    s_removed = 0;
    AvItemFakeReset();
    // PropSet and PropGet take no context argument, so this one must be current before the item
    // slot is filled below.
    m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_property);
    // 36864 on each side, so the 16384 square given to the path map and the agents lies within the
    // map's size.
    const float mapDims[2] = {12 * 3072, 12 * 3072};
    MapLoadDefaultSized(mapDims);
    PathTestMapReset();
    PathTestMapSetArea({0, 0, 16384, 16384});
    PathTestMapInstall();
    const float rect[4] = {0, 0, 16384, 16384};
    ASSERT_TRUE(AgentSetWorldDims(rect));
    // Set before the item context is created, so calls made from its creation onwards reach the
    // recorders.
    ItemCliSetNet(&s_recorders);
    PropSet(PROP_SLOT_ITEM, ItemCliContextCreate());
    // A subset of ItemUiIds: 0x100000e6, 0x100000f4, 0x100000fa, 0x10000100, 0x10000102 and
    // 0x10000103 are left out here, while Copy below is called for all 42.
    m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
        0x100000e1, 0x100000e2, 0x100000e3, 0x100000e4, 0x100000e5, 0x100000e7, 0x100000e8, 0x100000e9,
        0x100000ea, 0x100000eb, 0x100000ec, 0x100000ed, 0x100000ee, 0x100000ef, 0x100000f0, 0x100000f1,
        0x100000f2, 0x100000f3, 0x100000f5, 0x100000f6, 0x100000f7, 0x100000f8, 0x100000f9, 0x100000fb,
        0x100000fc, 0x100000fd, 0x100000fe, 0x100000ff, 0x10000101, 0x10000104, 0x10000105, 0x10000106,
        0x10000107, 0x10000108, 0x10000109, 0x1000010a});
    for (uint32_t id : ItemUiIds())
        m_ui->Copy(id, 20);
}

void ItemTest::TearDown() {
    // Goes first, while the property context is still current and the recorders are still set. The
    // slot is cleared next, so it does not keep a pointer to the destroyed context.
    ItemCliContextDestroy(static_cast<ItemCliContext*>(PropGet(PROP_SLOT_ITEM)));
    PropSet(PROP_SLOT_ITEM, nullptr);
    AgentRemoveAll(1);
    m_ui.reset();
    ItemCliSetNet(nullptr);
    MapUnload();
    PathTestMapReset();
    PropContextSet(nullptr);
    PropContextDestroy(m_property);
    LogCaptureAllRemove();
}

// The record's first slot is the message id, which selects the handler. An id without a handler
// fails the test and answers 0; the checks are EXPECTs because ASSERT cannot be used in a function
// that returns a value.
int ItemTest::Deliver(const Rec& rec) {
    std::vector<uint8_t> record = rec.bytes();
    const uint32_t id = ByteLoadU32(record.data());
    const MsgRecvRow* row = MsgChannelGetRecvMsg(s_channel, id);
    EXPECT_TRUE(row && row->dispatch) << id;
    if (!row || !row->dispatch)
        return 0;
    const uint32_t bytes = ItemCliRecordBytes(id);
    EXPECT_LE(record.size(), bytes) << id;
    // Trailing fields a builder leaves off reach the handler as zeros. A record that is too long
    // has already failed the check above and is cut to size.
    record.resize(bytes, 0);
    // A copy of the exact size: a read past the record is an ASan fault.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes]);
    memcpy(exact.get(), record.data(), bytes);
    return row->dispatch(exact.get(), nullptr);
}

std::vector<std::string> ItemTest::Logged() {
    return LogCaptureAllLines();
}

int ItemTest::LoggedContaining(const std::string& text) {
    return LogCaptureAllContaining(text);
}

// The slots follow the message's order, not that of ItemSpec: flags come after four zeros, and
// value precedes quantity.
void ItemTest::Create(const ItemSpec& s, uint32_t id) {
    Rec rec(id);
    rec.U(s.id).U(s.fileId).U(s.type).U(0).U(0).U(0).U(0).U(s.flags).U(0);
    rec.U(s.value).U(s.quantity).Str(s.name, 64).Array(s.codes, 64);
    Deliver(rec);
}

// Sends the same leading slots as Create but stops before value, quantity, name and codes.
void ItemTest::CreateLow(uint32_t item, uint32_t type, uint32_t flags, uint32_t fileId, uint32_t id) {
    Deliver(Rec(id).U(item).U(fileId).U(type).U(0).U(0).U(0).U(0).U(flags).U(0));
}

// The order matters, as later records name what earlier ones made: item 10 comes before the bag
// that has it as bag item, and both bags come before the items placed in them.
void ItemTest::PlayerScript() {
    Inventory(1);
    CreateLow(10, ITEM_TYPE_BAG);
    Create({.id = 11, .type = 9, .value = 7});
    Create({.id = 12, .type = 2});
    Create({.id = 13, .type = 12});
    Bag(1, ITEM_BAG_TYPE_BASIC, 0, 100, 5, 10);
    Bag(1, ITEM_BAG_TYPE_EQUIP, 0, 200, ITEM_EQUIP_SLOTS);
    Place(1, 11, 100, 0);
    Place(1, 12, 200, 0);
    Place(1, 13, 200, 1);
    Deliver(Rec(319).U(1).U(500));
}

// Missing objects print as id 0. Only what is printed here can be compared, so a test that guards
// another field has to check it separately or add it.
std::string ItemTest::Snapshot() {
    std::ostringstream out;
    ItemCliContext* context = Ctx();
    for (const auto& [agent, inv] : context->inventories) {
        out << "inv " << agent << " local " << (context->local == inv.get()) << " gold " << inv->gold << "/"
            << inv->storageGold << " set " << inv->currentSet << " carried "
            << (inv->carriedItem ? inv->carriedItem->id : 0) << " equip " << (inv->equipBag ? inv->equipBag->id : 0)
            << " storage " << inv->storageBagCount << " bags";
        // Empty places are printed too, so a bag that moves to another place changes the text even
        // though the ids stay the same.
        for (const CBag* bag : inv->bags)
            out << " " << (bag ? bag->id : 0);
        out << " sets";
        for (const auto& set : inv->equipSets)
            out << " " << (set[0] ? set[0]->id : 0) << "," << (set[1] ? set[1]->id : 0);
        out << "\n";
    }
    for (const CBag* bag : context->bagArray) {
        if (!bag)
            continue;
        out << "bag " << bag->id << " type " << bag->type << " slot " << bag->bagSlot << " count " << bag->itemCount
            << " inv " << (bag->inventory ? bag->inventory->agent : 0) << " item "
            << (bag->bagItem ? bag->bagItem->id : 0) << " items";
        for (const CItem* item : bag->items)
            out << " " << (item ? item->id : 0);
        out << "\n";
    }
    for (const CItem* item : context->items) {
        if (!item)
            continue;
        out << "item " << item->id << " state " << item->state << " in " << (item->container ? item->container->id : 0)
            << ":" << item->slot << " bag " << (item->bag ? item->bag->id : 0) << " mask " << item->equipSetMask
            << " quantity " << item->quantity << " extra " << item->extra << " class " << item->classByte << "\n";
    }
    for (uint32_t list = 0; list < ITEM_MARKET_LISTS; ++list) {
        if (context->market[list])
            out << "market " << list << " " << context->market[list]->entries.size() << "\n";
    }
    // Only the counts are shown, as with the market lists above: replacing one entry by another
    // leaves the text as it was.
    out << "pending " << context->marketPending.size() << " timers " << context->timers.size() << "\n";
    return out.str();
}
