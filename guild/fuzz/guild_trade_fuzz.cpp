// The account's unlock messages (16-18, 23-29), the guild messages
// (277-307) and the trade messages (0-9) through MsgConnReceive in
// encrypted mode, after a script that unlocks, joins a guild with a roster,
// a message of the day, an alliance and location holders, and opens a
// trade. Input: a first byte that sets the size of the received blocks,
// then steps: a byte below 17 calls one guild, trade or unlock request with
// the next two bytes as its arguments; any other byte is followed by a
// length byte and that many bytes of the game server. At the end the state
// the windows read is checked and everything is reset.
#include <algorithm>
#include <vector>

#include "account/cli/acctcliint.h"
#include "base/rtl/prop.h"
#include "char/charcontext.h"
#include "const/constgame.h"
#include "engine/frame/frapi.h"
#include "engine/text/textapi.h"
#include "guild/guildint.h"
#include "mission/cli/mscliapi.h"
#include "party/cli/partycli.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "trade/tradeint.h"

// Traps instead of asserting, so a failed check stops the fuzzer in a build without asserts too.
#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

// The handshake record: its type, its whole length, then the key bytes. The bytes from offset 2
// also start the cipher that encrypts the input, so both ends run the same key stream.
const uint8_t KEY_RECORD[2 + MSG_HANDSHAKE_KEY_BYTES] = {
    MSG_HANDSHAKE_SERVER_KEY, 2 + MSG_HANDSHAKE_KEY_BYTES, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20};

PropContext* s_property;

// Runs once per process. The registrations serve every input, while the state they describe lives
// in a property context made anew for each one.
void Setup() {
    FrameCreateRoot();
    MissionContextRegister();
    PartyContextRegister();
    CharContextRegister();
    AcctContextRegister();
    GuildContextRegister();
    TradeContextRegister();
    AccountCliRegisterMessages();
    GuildCliRegisterMessages();
    TradeCliRegisterMessages();
    GuildCliSetSendObserver([](uint32_t, const void*) {});
    TradeCliSetSendObserver([](uint32_t, const void*) {});
}

// Builds messages as they travel: fields packed without padding, low byte first. Each call returns
// the object so that a message reads as one chain.
struct Wire {
    std::vector<uint8_t> bytes;
    Wire& U8(uint32_t v) {
        bytes.push_back((uint8_t)v);
        return *this;
    }
    // U8 keeps the low byte of its argument, so 300 (0x12C) is written as 2C 01.
    Wire& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Wire& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    // Sixteen bytes of which just the first varies, enough to make keys differ.
    Wire& Key(uint8_t n) {
        U8(n);
        for (int i = 1; i < 16; ++i)
            U8(0);
        return *this;
    }
    // A 16-bit count of units, then the units without a terminator: "HK" becomes 02 00 48 00 4B
    // 00.
    Wire& Str(const char16_t* text) {
        uint32_t n = 0;
        while (text[n])
            ++n;
        U16(n);
        for (uint32_t i = 0; i < n; ++i)
            U16(text[i]);
        return *this;
    }
    // Eight bytes: five single ones, 600 as 58 02, and a last one. Messages 287 and 281 both carry
    // this run.
    Wire& Cape() { return U8(1).U8(2).U8(3).U8(4).U8(5).U16(600).U8(7); }
};

}  // namespace

// Unlocks, a guild with its roster and alliance, and an open trade, as the
// world's game server sends them.
std::vector<uint8_t> GuildFuzzScript() {
    // Order matters: the 287 records introduce guilds 1 and 2 under keys 0x11 and 0x22 before 279
    // and 277 refer to them by the same index and key.
    Wire w;
    w.U16(23).U8(4).U8(1).U32(2).U32(3).U8(0);
    w.U16(28).U16(300).U8(0);
    w.U16(26).U16(12).U8(2).U32(7).U32(8);
    w.U16(26).U16(3).U8(1).U32(9);
    w.U16(27);
    w.U16(25).U16(40).U8(1).U8(1).U32(5);
    w.U16(287).U16(1).Key(0x11).Str(u"Harrow Keep").Str(u"HK").U8(45).Cape().U8(1).U32(100).U8(1);
    w.U16(287).U16(2).Key(0x22).Str(u"Salt Road").Str(u"SR").U8(10).Cape().U8(1).U32(50).U8(0);
    w.U16(279).U16(1).Key(0x11).U8(5);
    w.U16(294).Str(u"Wren").Str(u"").Str(u"").Str(u"").U32(0).U32(1).U32(2).U32(1).U8(5);
    w.U16(294).Str(u"Kel").Str(u"Kel Char").Str(u"").Str(u"hi").U32(0).U32(1).U32(2).U32(0).U8(3);
    w.U16(290).Key(0x33).Str(u"Third").Str(u"TH").Str(u"Ria").U32(1).U32(2).U8(1);
    w.U16(286).U32(1).Str(u"founded");
    w.U16(302).Str(u"Muster at dusk").Str(u"Wren");
    w.U16(277).U16(2).Key(0x22).U8(3).U32(0);
    w.U16(281).U16(30).U8(1).U8(0).U32(2).Str(u"Salt Road").Str(u"SR").Cape();
    w.U16(282).U32(1).U8(1);
    w.U16(5).U32(77);
    w.U16(4).U32(900).U8(2);
    return w.bytes;
}

namespace {

// Encrypts a copy of the bytes and hands it over in blocks of piece bytes: 10 bytes with piece 4
// arrive as 4, 4 and 2. The cipher state carries over between calls, so bytes must be fed in the
// order they are encrypted.
void Feed(MsgConn* conn, Rc4State* cipher, const uint8_t* data, size_t bytes, size_t piece, bool* alive) {
    std::vector<uint8_t> wire(data, data + bytes);
    MsgCipherProcess(cipher, wire.data(), wire.data(), (uint32_t)wire.size());
    // Piece 0 means one block; the 1 for empty data keeps the step above zero.
    if (!piece)
        piece = bytes ? bytes : 1;
    for (size_t pos = 0; *alive && pos < bytes; pos += piece) {
        const size_t n = bytes - pos < piece ? bytes - pos : piece;
        // Once the connection refuses a block, the flag ends this loop and the caller's step loop
        // too.
        if (!MsgConnReceive(conn, wire.data() + pos, (uint32_t)n, nullptr))
            *alive = false;
    }
}

// The parity of a picks the name as well as some of the variants, so an odd a goes with "Kel" and
// an even one with an empty name.
void Request(uint32_t op, uint32_t a, uint32_t b) {
    const char16_t* name = (a & 1) ? u"Kel" : u"";
    switch (op) {
        case 0: GuildCliSendNameRequest(177 + (a % 2), b, name); break;
        // An odd a gives 182; of the even ones 6 gives 184 and 8 gives 187.
        case 1: GuildCliSendNameRequest(a % 2 ? 182 : (a % 4 ? 184 : 187), b, name); break;
        case 2: GuildCliInvite(b, name, a % GUILD_INVITE_KINDS); break;
        case 3: GuildCliInviteAccept(b, a); break;
        case 4: GuildCliInviteDecline(b, a); break;
        case 5: GuildCliAllianceGuildRequest(b, a); break;
        case 6: GuildCliLeave(b); break;
        case 7: GuildCliAllianceLeave(b); break;
        case 8: GuildCliSetMotd(b, name); break;
        case 9: GuildCliInviteCancel(b, a % GUILD_INVITE_KINDS, name); break;
        case 10: TradeCliCancel(); break;
        case 11: TradeCliAccept(); break;
        case 12: TradeCliAddItem(a, b); break;
        case 13: TradeCliConfirm(); break;
        case 14: TradeCliRemoveItem(a); break;
        case 15: (a & 1) ? TradeCliRetract() : TradeCliSubmit(b); break;
        default: {
            const char16_t* text = nullptr;
            const char16_t* description = nullptr;
            // Joins both arguments into a 16-bit index, so values past one byte are tried: a 0x2C
            // and b 1 ask for 300.
            AcctCliUnlockQuery(a | (b << 8), 0, &text, &description);
            break;
        }
    }
}

// What the windows read agrees with itself.
void Check() {
    const GuildCliContext* guild = GuildCliGetContext();
    uint32_t members = 0, perRank[GUILD_RANKS] = {};
    for (const auto& member : guild->roster.members.slots) {
        if (!member)
            continue;
        ++members;
        // Comes before the count below, which uses the rank as an array index.
        CHECK(member->rank < GUILD_RANKS);
        ++perRank[member->rank];
        CHECK(guild->roster.byName.at(member->name) == member.get());
    }
    // Each member was found under its own name above, so equal sizes also rule out stale names
    // left in the index.
    CHECK(members == guild->roster.count && members == guild->roster.byName.size());
    CHECK(std::equal(perRank, perRank + GUILD_RANKS, guild->roster.perRank));
    uint32_t perKind[GUILD_INVITE_KINDS] = {};
    for (const auto& invitation : guild->invitations.invitations.slots) {
        if (invitation)
            ++perKind[invitation->kind];
    }
    CHECK(std::equal(perKind, perKind + GUILD_INVITE_KINDS, guild->invitations.perKind));
    CHECK(guild->rank < GUILD_RANKS);
    for (const GuildCliLocationHolder& holder : guild->locations.entries) {
        CHECK(holder.side < 2);
        if (guild->locations.committed)
            CHECK(GuildCliFindLocationHolder(holder.location));
    }
    uint32_t faction, points;
    GuildCliGetAllianceFaction(&faction, &points);
    for (const GuildCliAllianceEntry* entry = GuildCliAllianceEnum(nullptr); entry;
         entry = GuildCliAllianceEnum(entry))
        (void)GuildCliGetAllianceState(entry->guildIndex);

    const AccountCliUnlockState& unlocks = AccountCliGetContext()->unlocks;
    for (uint32_t i = 0; i < unlocks.entries.Count(); ++i) {
        const AccountPvpUnlockEntry& entry = unlocks.entries[i];
        CHECK(entry.unlock < ITEM_PVP_UNLOCK_COUNT);
        // Strictly ascending: 3, 12 passes, while 12, 3 or a repeated 3 traps.
        CHECK(!i || unlocks.entries[i - 1].unlock < entry.unlock);
        // An entry's words are a range in the shared pool and must end within it.
        CHECK(entry.firstWord + entry.wordCount <= unlocks.pool.Count());
        const char16_t* text = nullptr;
        const char16_t* description = nullptr;
        AcctCliUnlockQuery(entry.unlock, 1, &text, &description);
    }
    const uint32_t dead = AccountUnlockDeadWords(unlocks.pool, unlocks.entries);
    // Dead words may not outnumber live ones: a pool of 10 may hold at most 5.
    CHECK(dead <= unlocks.pool.Count() - dead);
    CHECK(!(TradeCliGetFlags() & ~7u));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte is read as the block size, so empty input has nothing to run.
    if (!size)
        return 0;
    static const bool s_ready = (Setup(), true);
    (void)s_ready;
    s_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(s_property);
    // The same name as the first roster member in the script.
    MissionCliSetCharName(u"Wren");
    MsgConn* conn = MsgConnCreate(nullptr, MSG_CHANNEL_GAME, nullptr, 0, nullptr, 0, nullptr);
    // The key record goes in unencrypted; everything after it passes through the cipher.
    bool alive = MsgConnReceive(conn, KEY_RECORD, sizeof(KEY_RECORD), nullptr) != 0;
    Rc4State cipher;
    MsgCipherInit(&cipher, KEY_RECORD + 2, MSG_HANDSHAKE_KEY_BYTES);
    const std::vector<uint8_t> script = GuildFuzzScript();
    Feed(conn, &cipher, script.data(), script.size(), 0, &alive);
    // Stops at once if the script no longer builds the expected state, since the steps would then
    // exercise little more than an empty client.
    CHECK(alive && GuildCliGetOwnGuild() == 1 && GuildCliGetMember(2) && (TradeCliGetFlags() & TRADE_FLAG_OPEN));
    const size_t piece = data[0];
    for (size_t pos = 1; alive && pos < size;) {
        const uint8_t op = data[pos++];
        if (op < 17) {
            // Arguments cut off by the end of the input read as 0; pos may then pass size, which
            // ends the loop.
            const uint32_t a = pos < size ? data[pos] : 0;
            const uint32_t b = pos + 1 < size ? data[pos + 1] : 0;
            pos += 2;
            Request(op, a, b);
            continue;
        }
        // Limits the length to what follows the length byte: at size 10 and pos 6, a length of 200
        // becomes 3.
        const size_t n = std::min<size_t>(pos < size ? data[pos] : 0, size - std::min(size, pos + 1));
        ++pos;
        Feed(conn, &cipher, data + pos, n, piece, &alive);
        pos += n;
    }
    Check();
    GuildCliOnGameDisconnect();
    GuildCliReset();
    TradeCliReset();
    AccountCliOnGameDisconnect();
    Check();

    MsgConnDestroy(conn, false, 0);
    TextBuffersRelease();
    // Detached before it is destroyed, so the current context never points at a destroyed one.
    PropContextSet(nullptr);
    PropContextDestroy(s_property);
    return 0;
}
