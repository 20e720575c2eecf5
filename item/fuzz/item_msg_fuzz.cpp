// The item messages (308-364) through MsgConnReceive in encrypted mode with
// a known key, after a script that gives the player an inventory: bags,
// items of both details, gold, an equipment set, a book page, a market
// list and an assignment. Input: a first byte that sets the size of the
// received blocks, then the game server's bytes; at the end the agents'
// clock runs every timer out and the client is reset.
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/frame/frapi.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcliint.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"

// Traps instead of using assert, so that a failed check stops the fuzzer in builds without
// assertions too.
#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

// The message byte, the length of the whole record, then the key. The fuzz entry sets up its own
// cipher from the same key bytes, so both ends agree.
const uint8_t KEY_RECORD[2 + MSG_HANDSHAKE_KEY_BYTES] = {
    MSG_HANDSHAKE_SERVER_KEY, 2 + MSG_HANDSHAKE_KEY_BYTES, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20};

PropContext* s_property;

// Network operations that do nothing, so whatever the client tries to send during a run goes
// nowhere.
const ItemNetOps s_quiet = {
    [](uint32_t, const void*) {},
    [](uint32_t, const uint32_t*, uint32_t) {},
    [](void (*)(), uint32_t) {},
    [](void (*)()) {},
};

void Setup() {
    FrameCreateRoot();
    ItemCliRegisterMessages();
    ItemCliSetNet(&s_quiet);
    s_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    // The context must be current while the map, the agents' area and the item context are set up.
    // It is deselected at the end, and the fuzz entry selects it again for each input.
    PropContextSet(s_property);
    const float mapDims[2] = {12 * 3072, 12 * 3072};
    MapLoadDefaultSized(mapDims);
    PathTestMapReset();
    PathTestMapSetArea({0, 0, 16384, 16384});
    PathTestMapInstall();
    const float rect[4] = {0, 0, 16384, 16384};
    CHECK(AgentSetWorldDims(rect));
    PropSet(PROP_SLOT_ITEM, ItemCliContextCreate());
    PropContextSet(nullptr);
}

// Builds messages byte by byte, low byte first. Each call returns the object itself, so the fields
// of a message can be chained.
struct Wire {
    std::vector<uint8_t> bytes;
    Wire& U8(uint32_t v) {
        bytes.push_back((uint8_t)v);
        return *this;
    }
    // U8 keeps only the low byte of what it gets, so 0x1234 is stored as 0x34, 0x12.
    Wire& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Wire& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    Wire& Str(const char16_t* text) {
        uint32_t n = 0;
        while (text[n])
            ++n;
        // The text goes as a 16-bit count of units and then the units, without the closing zero;
        // an empty text is just a zero count.
        U16(n);
        for (uint32_t i = 0; i < n; ++i)
            U16(text[i]);
        return *this;
    }
    Wire& Item352(uint32_t id, uint32_t type, uint32_t flags, uint32_t codeCount, const uint32_t* codes) {
        U16(352).U32(id).U32(0x1000 + id).U8(type).U8(0).U16(0).U16(0).U8(0).U32(flags).U32(0);
        U32(5).U32(1).Str(u"\x0100\x8101\x0100");
        // The count goes in one byte ahead of the codes, so a caller may pass at most 255 of them.
        U8(codeCount);
        for (uint32_t i = 0; i < codeCount; ++i)
            U32(codes[i]);
        return *this;
    }
};

}  // namespace

// The player's inventory, as the world's game server sends it.
std::vector<uint8_t> ItemFuzzInventoryScript() {
    Wire w;
    // What is named comes before what names it: items 10 to 14, then bags 100, 200 and 300, then
    // the 317 messages that put items into bags 100 and 200.
    w.U16(323).U16(1).U8(0);
    w.U16(349).U32(10).U32(0x1010).U8(ITEM_TYPE_BAG).U8(0).U16(0).U16(0).U8(0).U32(0).U32(0);
    // Modifier words with the id from bit 20 up: the first is id 587 with 5 in the field at bit 8,
    // the second id 647 with 2 in the low byte.
    const uint32_t codes[] = {(587u << 20) | (5u << 8), (647u << 20) | 2};
    w.Item352(11, 9, 0, 1, codes);
    w.Item352(12, 2, ITEM_FLAG_HIDES_SECOND, 0, nullptr);
    w.Item352(13, 12, 0, 0, nullptr);
    w.Item352(14, ITEM_TYPE_BOOK, 0, 2, codes);
    w.U16(318).U16(1).U8(ITEM_BAG_TYPE_BASIC).U8(0).U16(100).U8(5).U32(10);
    w.U16(318).U16(1).U8(ITEM_BAG_TYPE_EQUIP).U8(0).U16(200).U8(ITEM_EQUIP_SLOTS).U32(0);
    w.U16(318).U16(1).U8(ITEM_BAG_TYPE_STORAGE).U8(8).U16(300).U8(4).U32(0);
    w.U16(317).U16(1).U32(11).U16(100).U8(0);
    w.U16(317).U16(1).U32(14).U16(100).U8(1);
    w.U16(317).U16(1).U32(12).U16(200).U8(0);
    w.U16(317).U16(1).U32(13).U16(200).U8(1);
    // The fuzz entry checks for this 500 after the script, so the two must change together.
    w.U16(319).U16(1).U32(500);
    w.U16(320).U16(1).U32(70);
    w.U16(326).U16(1).U8(1).U32(12).U32(13);
    w.U16(311).U32(2).U8(0).Str(u"\x101").Str(u"\x102").Str(u"").Str(u"");
    w.U16(342).U32(11).U32(1).U32(2).U32(30);
    w.U16(343).U8(0).U8(1);
    w.U16(308).U32(11).U16(4).U32(0x41200000);  // 10 seconds
    return w.bytes;
}

namespace {

void Feed(MsgConn* conn, Rc4State* cipher, const uint8_t* data, size_t bytes, size_t piece, bool* alive) {
    std::vector<uint8_t> wire(data, data + bytes);
    // Everything is enciphered before it is cut up, so the piece size does not affect the bytes.
    // The cipher state carries over between calls, which makes the script and the input one
    // stream.
    MsgCipherProcess(cipher, wire.data(), wire.data(), (uint32_t)wire.size());
    // 0 means one single piece. Otherwise 10 bytes with a piece of 4 arrive as 4, 4 and 2.
    if (!piece)
        piece = bytes ? bytes : 1;
    for (size_t pos = 0; *alive && pos < bytes; pos += piece) {
        const size_t n = bytes - pos < piece ? bytes - pos : piece;
        if (!MsgConnReceive(conn, wire.data() + pos, (uint32_t)n, nullptr))
            *alive = false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    // The static makes Setup run once per process, on the first input that is not empty.
    static const bool s_ready = (Setup(), true);
    (void)s_ready;
    PropContextSet(s_property);
    MsgConn* conn = MsgConnCreate(nullptr, MSG_CHANNEL_GAME, nullptr, 0, nullptr, 0, nullptr);
    bool alive = MsgConnReceive(conn, KEY_RECORD, sizeof(KEY_RECORD), nullptr) != 0;
    Rc4State cipher;
    // The key record itself goes in plain; a new cipher for each input matches the new connection.
    MsgCipherInit(&cipher, KEY_RECORD + 2, MSG_HANDSHAKE_KEY_BYTES);
    const std::vector<uint8_t> script = ItemFuzzInventoryScript();
    Feed(conn, &cipher, script.data(), script.size(), 0, &alive);
    // Guards the harness itself: if the script were refused, the input would be tried on a client
    // without an inventory.
    CHECK(alive && ItemCliGetGold() == 500);
    Feed(conn, &cipher, data + 1, size - 1, data[0], &alive);

    // What the user interface reads stays consistent.
    ItemCliContext* context = ItemCliGetContext();
    // The input may have removed the inventory, so it is tested before each bag.
    for (uint32_t slot = 0; slot < ITEM_BAG_SLOTS && context->local; ++slot) {
        std::vector<uint32_t> ids;
        ItemCliEnumBagItems(slot, &ids);
        const CBag* bag = context->local->bags[slot];
        uint32_t held = 0;
        for (uint32_t i = 0; i < ids.size(); ++i) {
            // The position in ids is the slot in the bag, and a zero id is an empty place.
            if (!ids[i])
                continue;
            ++held;
            const CItem* item = ItemFind(context, ids[i]);
            CHECK(item && item->container == bag && item->slot == i);
        }
        CHECK(!bag || held == bag->itemCount);
    }
    // The other direction: an item that names a container must be found there at its own slot.
    for (const CItem* item : context->items) {
        if (item && item->container)
            CHECK(item->container->GetItem(item->slot) == item);
    }
    uint8_t tick[8];
    ByteStoreU32(tick, AGENT_MSG_FIRST_SERVER);
    ByteStoreU32(tick + 4, 0x00400000);
    // The tick is handed straight to the agents' first receive row, so it arrives even when the
    // input made the connection refuse further data.
    AgentMsgGetRecvRows()[0].dispatch(tick, nullptr);
    AgentStep(0);

    MsgConnDestroy(conn, false, 0);
    // The item context made in Setup lives on across inputs, so this run's items must go before
    // the next script builds the inventory again.
    ItemCliReset();
    TextBuffersRelease();
    PropContextSet(nullptr);
    return 0;
}
