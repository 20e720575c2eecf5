// The login through the portal library stand-in against the scripted
// account server, the requests after it with their result records, the
// order and cancelling of queued requests, the portal's failures through
// the scripted library, and the account server's fault scripts.
#include "net/gamelib/tests/gctest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <openssl/sha.h>
#include <unistd.h>

#include "base/rtl/byteio.h"
#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gcaccountint.h"
#include "net/gamelib/gccompat.h"
#include "net/gamelib/gcportal.h"
#include "net/gamelib/gctransint.h"
#include "net/gamelib/netdigest.h"
#include "net/gamelib/tests/gcfreed.h"

namespace {

const char16_t* EMAIL = u"Player.One@example.org";
const char16_t* PASSWORD = u"open sesame";
const std::string ACCOUNT = "account=Player.One@example.org:open sesame";

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string TextAt(const Bytes& data, size_t offset, size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units && offset + 2 * i + 1 < data.size(); ++i) {
        const char16_t c = (char16_t)ByteLoadU16(data.data() + offset + 2 * i);
        if (!c)
            break;
        text.push_back(c);
    }
    return text;
}

// The library beside the test program stands in for the one beside the
// client; the scripted build for the portal's failures.
void UsePortal(const std::string& path) {
    const size_t slash = path.rfind('/');
    GcPortalSetFolder(Wide(path.substr(0, slash)).c_str());
    GcPortalSetFileName(Wide(path.substr(slash + 1)).c_str());
}

class GcLogin : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        UsePortal(TQ_PORTAL_LIBRARY);
    }
    void TearDown() override {
        GcTest::TearDown();
        GcPortalSetFolder(nullptr);
        GcPortalSetFileName(nullptr);
        unsetenv("TQ_PORTAL_SCRIPT");
    }

    // Starts the account server and the layer; true once the session is up.
    bool Connect(std::vector<std::string> options) {
        options.push_back(ACCOUNT);
        StartPeer("auth", options);
        Startup(m_peer.Port());
        return PumpUntil([] { return UiCount(GC_UI_MSG_MOTD) > 0; });
    }

    // A login through the portal; the login status record.
    Bytes Login(const char16_t* character = nullptr) {
        InContext([&] { GcPortalLogin(EMAIL, PASSWORD, character, u"Second"); });
        EXPECT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_LOGIN) > 0; }));
        return UiData(GC_UI_MSG_LOGIN);
    }

    // Runs the request and waits for its result message.
    Bytes Request(uint32_t msg, const std::function<void()>& request) {
        const uint32_t before = UiCount(msg);
        InContext(request);
        EXPECT_TRUE(PumpUntil([&] { return UiCount(msg) > before; })) << "result " << msg;
        return UiData(msg, before);
    }
};

TEST_F(GcLogin, PortalLoginListsTheCharactersAndReportsBack) {
    ASSERT_TRUE(Connect({"chars=Aria,Bren", "status=1", "sysinfo=1", "expect=56"}));
    const Bytes status = Login();
    ASSERT_EQ(status.size(), GC_LOGIN_STATUS_BYTES);
    EXPECT_EQ(LoadU32(status, GC_STATUS_ERROR), 0u);
    // The portal's game account is named by the address before "@".
    EXPECT_EQ(TextAt(status, GC_STATUS_ACCOUNT_NAME, 64), u"Player.One");
    EXPECT_EQ(TextAt(status, GC_STATUS_SECOND_NAME, 20), u"Second");
    EXPECT_EQ(LoadU32(status, GC_STATUS_TERRITORY), 2u);
    EXPECT_EQ(LoadU32(status, GC_STATUS_ACCOUNT_STATE), 3u);
    EXPECT_EQ(LoadU32(status, GC_STATUS_ACCOUNT_KIND), 4u);
    EXPECT_EQ(LoadU32(status, GC_STATUS_VALUE), 7u);
    EXPECT_EQ(LoadU32(status, GC_STATUS_RENAMES), 1u);
    // The account id is the portal user id: SHA-1 of the lower-case address.
    EXPECT_EQ(Hex(Bytes(status.begin() + GC_STATUS_ACCOUNT_ID, status.begin() + GC_STATUS_ACCOUNT_ID + 16)),
              "b768e33b04ad456cb39ff17d08a55e77");
    EXPECT_EQ(UiCount(GC_UI_MSG_ACCOUNT_STATE), 1u);
    InContext([] {
        // Logging in again needs the address typed, not the game account's
        // name the status carries.
        char16_t address[GC_ACCOUNT_NAME_UNITS] = {};
        GcPortalGetLoginEmail(address, GC_ACCOUNT_NAME_UNITS);
        EXPECT_EQ(std::u16string(address), EMAIL);
        char16_t name[GC_ACCOUNT_NAME_UNITS] = {};
        GcGetAccountName(name, GC_ACCOUNT_NAME_UNITS);
        EXPECT_EQ(std::u16string(name), u"Player.One");
    });
    InContext([] {
        GcCharacterSummary summary;
        ASSERT_TRUE(GcGetCharacterSummaryByIndex(0, &summary));
        EXPECT_EQ(std::u16string(summary.name), u"Aria");
        EXPECT_EQ(summary.trailing, 5u);
        ASSERT_TRUE(GcGetCharacterSummaryByIndex(1, &summary));
        EXPECT_EQ(std::u16string(summary.name), u"Bren");
        EXPECT_EQ(summary.dataBytes, 24u);
        EXPECT_FALSE(GcGetCharacterSummaryByIndex(2, &summary));
        EXPECT_EQ(summary.name[0], 0);
        // No character named: the first one is current.
        char16_t name[20];
        GcGetCurrentCharacterName(name, 20);
        EXPECT_EQ(std::u16string(name), u"Aria");
        EXPECT_TRUE(GcIsLoggedIn());
        EXPECT_EQ(GcGetAccountTerritory(), 2u);
        EXPECT_EQ(GcGetAccountFeature(89), 2u);
        EXPECT_EQ(GcGetAccountFeature(12), 40u);
        EXPECT_EQ(GcGetAccountFeature(13), 0u);
        EXPECT_EQ(GcGetAccountAccessMask(), ByteLoadU64("ACCESS01"));
        EXPECT_EQ(GcGetAccountContentMask(), ByteLoadU64("CONTENT1"));
        TArray<uint8_t> data;
        ASSERT_TRUE(GcHasAccountData());
        GcGetAccountData(&data);
        // An account that never stored any brings none.
        EXPECT_EQ(data.Count(), 0u);
    });
    // Logging out keeps only the account name.
    InContext([] {
        GcLogout();
        EXPECT_FALSE(GcIsLoggedIn());
        GcCharacterSummary summary;
        EXPECT_FALSE(GcGetCharacterSummaryByIndex(0, &summary));
        EXPECT_EQ(GcGetAccountFeature(89), 0u);
        char16_t account[64];
        GcGetAccountName(account, 64);
        EXPECT_EQ(std::u16string(account), u"Player.One");
    });
    EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_LOGIN_CHANGED, UiCount(GC_UI_MSG_LOGIN_CHANGED) - 1)), 0u);
    Step();
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcLogin, ALoginKeepsNoMoreCharactersThanAnySlotCountAllows) {
    // The server may name characters without end while the login waits:
    // the cache keeps the first ones, logs once and drops the rest.
    std::string chars = "chars=";
    for (uint32_t i = 0; i < GC_CHARACTER_SUMMARIES_MAX + 40; ++i)
        chars += (i ? "," : "") + std::string("Hero") + std::to_string(i);
    ASSERT_TRUE(Connect({chars, "expect=56"}));
    const Bytes status = Login();
    ASSERT_EQ(status.size(), GC_LOGIN_STATUS_BYTES);
    EXPECT_EQ(LoadU32(status, GC_STATUS_ERROR), 0u);
    InContext([] {
        GcCharacterSummary summary;
        ASSERT_TRUE(GcGetCharacterSummaryByIndex(GC_CHARACTER_SUMMARIES_MAX - 1, &summary));
        EXPECT_EQ(std::u16string(summary.name), u"Hero" + Wide(std::to_string(GC_CHARACTER_SUMMARIES_MAX - 1)));
        EXPECT_FALSE(GcGetCharacterSummaryByIndex(GC_CHARACTER_SUMMARIES_MAX, &summary));
        // A character named again is still found and updated.
        EXPECT_NE(GcFindCharacterSummary(u"Hero0", true), nullptr);
        EXPECT_EQ(GcFindCharacterSummary(u"Newcomer", true), nullptr);
    });
    EXPECT_EQ(LoggedContaining("characters, the rest are dropped"), 1);
    Step();
    EXPECT_EQ(Finish(), 0);
}

TEST(GcAccountCache, MessageRecordsKeepTheNewestUntilCleared) {
    // A notice names the record it brings: past the bound the newest must
    // still be found, the oldest making room.
    GcAccountReset();
    GcClearAccountState();
    auto record = [](uint32_t n) {
        GcMessageRecord r{};
        r.value = n;
        ByteStoreU32(r.id, n + 1);
        return r;
    };
    const uint32_t total = GC_MESSAGE_RECORDS_MAX + 5;
    for (uint32_t i = 0; i < total; ++i)
        GcAccountAddMessage(record(i));
    EXPECT_EQ(GcAccountMessageCount(), GC_MESSAGE_RECORDS_MAX);
    GcMessageRecord found;
    for (uint32_t i : {0u, 4u, 5u, total - 1}) {
        const bool kept = i >= total - GC_MESSAGE_RECORDS_MAX;
        ASSERT_EQ(GcGetMessageRecord(record(i).id, &found), kept) << i;
        if (kept) {
            EXPECT_EQ(found.value, i);
        }
    }
    GcClearAccountState();
    EXPECT_EQ(GcAccountMessageCount(), 0u);
    // A cleared account has no blob until the next login brings one.
    EXPECT_FALSE(GcHasAccountData());
    GcAccountAddMessage(record(0));
    EXPECT_TRUE(GcGetMessageRecord(record(0).id, &found));
    GcAccountReset();
    GcClearAccountState();
}

struct RequestCase {
    const char* name;
    uint32_t msg;
    uint32_t bytes;
    std::function<void()> request;
    uint32_t error;
};

TEST_F(GcLogin, RequestsCompleteWithTheirRecords) {
    ASSERT_TRUE(Connect({"chars=Aria", "expect=56,9,10,42,55,41,37,11,21,32,39,43,54,7,10,42,55,7",
                         "pay=4111222233334444:123", "--connections=2", "--parallel", "result=0,0"}));
    ASSERT_EQ(LoadU32(Login(u"Aria")), 0u);
    const uint8_t id[16] = {7};
    const uint8_t data[24] = {1, 2, 3};
    const uint8_t extra[16] = {9};
    const uint32_t ids[2] = {501, 502};
    const uint32_t quantities[2] = {1, 3};
    const uint32_t values[5] = {1, 2, 3, 4, 5};
    const char16_t* payTexts[GC_STORE_PAY_TEXTS] = {u"Ann",  u"Lee", u"Street 1", u"NY", u"US", u"4111222233334444",
                                                    u"555", u"1/29", u"Visa",    u"ZIP", u"a",  u"b",
                                                    u"c",   u"123"};
    static const uint8_t blob[600] = {42};
    const RequestCase cases[] = {
        {"create", GC_UI_MSG_CREATE_CHARACTER, 112, [&] { GcCreateCharacter(u"Cato", id, sizeof(data), data); }, 0},
        {"select", GC_UI_MSG_SELECT_CHARACTER, 88, [] { GcSelectCharacter(u"Cato"); }, 0},
        {"rename", GC_UI_MSG_RENAME_CHARACTER, 84, [] { GcRenameCharacter(u"Aria", u"Arya"); }, 0},
        {"paid rename", GC_UI_MSG_PAID_RENAME, 84, [] { GcPaidRenameCharacter(u"Nobody", u"Else"); }, 12},
        {"travel", GC_UI_MSG_TRAVEL, 84, [&] { GcTravel(7, 1, 2, GC_TERRITORY_CURRENT, u"Cato", id, extra, 5); }, 0},
        {"travel extra", GC_UI_MSG_TRAVEL, 84, [&] { GcTravel(34, 1, 2, 3, u"Cato", id, extra, 5); }, 0},
        {"districts", GC_UI_MSG_DISTRICT_COUNTS, 64, [] { GcRequestDistrictCounts(1, 2, 3); }, 0},
        {"content", GC_UI_MSG_ACCOUNT_CONTENT, 76, [] { GcListAccountContent(); }, 0},
        {"account data", GC_UI_MSG_ACCOUNT_DATA, 4, [] { EXPECT_TRUE(GcStoreAccountData(sizeof(blob), blob)); }, 0},
        {"catalog", GC_UI_MSG_STORE_CATALOG, GC_CATALOG_BYTES, [] { GcStoreGetCatalog(); }, 0},
        {"cart", GC_UI_MSG_STORE_CART, 168, [&] { GcStoreCart(2, ids, quantities); }, 0},
        {"pay", GC_UI_MSG_STORE_PAY, GC_PRICE_BYTES,
         [&] { GcStorePayByCard(2, ids, quantities, values, payTexts); }, 0},
        {"delete", GC_UI_MSG_DELETE_CHARACTER, 44, [] { GcDeleteCharacter(u"Cato"); }, 0},
        // The character screens' names for the same requests.
        {"screens' select", GC_UI_MSG_SELECT_CHARACTER, 88, [] { GcCharacterSelect(u"Cato"); }, 0},
        {"screens' rename", GC_UI_MSG_RENAME_CHARACTER, 84, [] { GcCharacterRename(u"Aria", u"Arya"); }, 0},
        {"screens' paid rename", GC_UI_MSG_PAID_RENAME, 84, [] { GcCharacterPaidRename(u"Nobody", u"Else"); }, 12},
        {"screens' delete", GC_UI_MSG_DELETE_CHARACTER, 44, [] { GcCharacterDelete(u"Cato"); }, 0},
    };
    std::vector<Bytes> records;
    for (const RequestCase& c : cases) {
        const Bytes record = Request(c.msg, c.request);
        EXPECT_EQ(record.size(), c.bytes) << c.name;
        EXPECT_EQ(LoadU32(record), c.error) << c.name;
        records.push_back(record);
    }
    // Select: the character id the server named and its game server.
    // (the peer's id of a character: SHA-1 of its UTF-16 name, 16 bytes)
    EXPECT_EQ(Hex(Bytes(records[1].begin() + 44, records[1].begin() + 60)), "d65f7e02ebe7d7a4a1024516c451f2b5");
    EXPECT_EQ(LoadU32(records[1], 84), 9u);
    // The screens' select names the same character and game server.
    const Bytes& screens = records[records.size() - 4];
    EXPECT_EQ(Bytes(screens.begin() + 44, screens.end()), Bytes(records[1].begin() + 44, records[1].end()));
    NetAddress server{};
    ByteReader reader(records[1].data() + 60, 24);
    GcAddressRead(&reader, &server);
    EXPECT_EQ(ExeAddrGetPort(&server), m_peer.Port());
    // Travel: the current territory, the server's map and value.
    EXPECT_EQ(LoadU32(records[4], 16), 2u);
    EXPECT_EQ(LoadU32(records[4], 80), 77u);
    // District counts: index 11 counts only toward the total.
    EXPECT_EQ(LoadU32(records[6], 16), 14u);
    EXPECT_EQ(LoadU32(records[6], 20), 5u);
    EXPECT_EQ(LoadU32(records[6], 20 + 12), 7u);
    // Content: three pairs, the other five zero.
    EXPECT_EQ(LoadU32(records[7], 8), 3u);
    EXPECT_EQ(LoadU32(records[7], 12 + 16), 3u);
    EXPECT_EQ(LoadU32(records[7], 12 + 20), 30u);
    EXPECT_EQ(LoadU32(records[7], 12 + 24), 0u);
    // Catalog: currency, discount, three items in columns.
    EXPECT_EQ(LoadU32(records[9], 4), 840u);
    EXPECT_EQ(LoadU32(records[9], 8), 15u);
    EXPECT_EQ(LoadU32(records[9], 12), 3u);
    EXPECT_EQ(LoadU32(records[9], 16 + 8), 102u);
    float price;
    const uint32_t bits = LoadU32(records[9], 528 + 5 * 512 + 4 * 2);  // field 1, float 1, item 2
    memcpy(&price, &bits, 4);
    EXPECT_EQ(price, 2 * 12 + 5.0f);
    EXPECT_EQ(TextAt(records[9], 6800, 16), u"item2");
    // Cart: the price (b left zero), both arrays, the second first.
    EXPECT_EQ(LoadU32(records[10], 8), 7u);
    EXPECT_EQ(LoadU32(records[10], 12), 0u);
    EXPECT_EQ(LoadU32(records[10], 36), 2u);
    EXPECT_EQ(LoadU32(records[10], 40), 3u);
    EXPECT_EQ(LoadU32(records[10], 104), 1u);
    // Pay: z is stored negated.
    EXPECT_EQ(LoadU32(records[11], 24), 0xBF800000u);
    EXPECT_EQ(LoadU32(records[11], 12), 2u);
    InContext([] {
        GcCharacterSummary summary;
        ASSERT_TRUE(GcGetCharacterSummary(u"Arya", &summary));
        EXPECT_EQ(summary.trailing, 0u);
        ASSERT_TRUE(GcGetCharacterSummary(u"Cato", &summary));
        EXPECT_EQ(summary.value, 3600u);
        EXPECT_EQ(summary.dataBytes, 24u);
        EXPECT_EQ(GcGetCurrentTerritory(), 3u);
    });

    // Game connect to the server the selection named.
    const Bytes game = Request(GC_UI_MSG_GAME_CONNECT, [&] { GcGameConnectRequest(1, 2, &server, 3, 4, 5); });
    EXPECT_EQ(game.size(), 48u);
    EXPECT_EQ(LoadU32(game), 0u);
    InContext([] { GcGameDisconnect(); });
    Step(4000);
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcLogin, CreatingAnAccountFillsItsRecord) {
    ASSERT_TRUE(Connect({"expect=3", "gamepass=pw"}));
    const Bytes made = Request(GC_UI_MSG_CREATE_ACCOUNT, [] { GcCreateAccount(u"Newcomer", u"pw"); });
    ASSERT_EQ(made.size(), 184u);
    EXPECT_EQ(LoadU32(made), 0u);
    EXPECT_EQ(Bytes(made.begin() + 4, made.begin() + 24), Bytes(20, 0));
    EXPECT_EQ(TextAt(made, 24, 64), u"Made");
    NetAddress server{};
    ByteReader reader(made.data() + 152, 24);
    GcAddressRead(&reader, &server);
    EXPECT_EQ(ExeAddrGetPort(&server), m_peer.Port());
    EXPECT_EQ(LoadU32(made, 176), 5u);
    EXPECT_EQ(LoadU32(made, 180), 0u);
    EXPECT_GE(UiCount(GC_UI_MSG_LOGIN_CHANGED), 1u);
    InContext([] { EXPECT_EQ(GcGetAccountAccessMask(), ByteLoadU64("ACCESS02")); });
    EXPECT_EQ(Finish(), 0);
}

// The game token the portal issued is wiped before the memory that held it
// goes back (the stand-in's token: SHA-1 of the password's SHA-1, the user
// id and the product code).
TEST_F(GcLogin, APortalLoginLeavesNoTokenInFreedMemory) {
    uint8_t key[SHA_DIGEST_LENGTH], user[SHA_DIGEST_LENGTH], token[SHA_DIGEST_LENGTH];
    const std::string password = "open sesame", email = "player.one@example.org";
    SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key);
    SHA1(reinterpret_cast<const unsigned char*>(email.data()), email.size(), user);
    std::string input(reinterpret_cast<const char*>(key), sizeof(key));
    input.append(reinterpret_cast<const char*>(user), 16);
    input += "tq1";
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), token);
    const std::vector<uint8_t> sought(token, token + 16);
    ASSERT_TRUE(Connect({"chars=Aria", "expect=56"}));
    FreedSearchStart(sought);
    const Bytes status = Login();
    EXPECT_EQ(LoadU32(status, GC_STATUS_ERROR), 0u);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(FreedSearchStop(), 0);
}

// The password's digest the request was given is wiped before the memory
// that held it goes back.
TEST_F(GcLogin, CreatingAnAccountLeavesNoDigestInFreedMemory) {
    std::vector<uint8_t> digest(NET_DIGEST_BYTES);
    NetPasswordDigest(u"Newcomer", u"pw", digest.data());
    ASSERT_TRUE(Connect({"expect=3", "gamepass=pw"}));
    FreedSearchStart(digest);
    const Bytes made = Request(GC_UI_MSG_CREATE_ACCOUNT, [] { GcCreateAccount(u"Newcomer", u"pw"); });
    EXPECT_EQ(LoadU32(made), 0u);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(FreedSearchStop(), 0);
}

// The card number of a payment (given as text, kept until the request is
// sent) and its plain tail are wiped before their memory goes back.
TEST_F(GcLogin, APaymentLeavesNoCardNumberInFreedMemory) {
    ASSERT_TRUE(Connect({"chars=Aria", "expect=56,54", "pay=4111222233334444:123"}));
    ASSERT_EQ(LoadU32(Login(u"Aria")), 0u);
    const uint32_t ids[1] = {501};
    const uint32_t quantities[1] = {2};
    const uint32_t values[5] = {1, 2, 3, 4, 5};
    const char16_t* texts[GC_STORE_PAY_TEXTS] = {u"Ann", u"Lee", u"Street 1", u"NY", u"US", u"4111222233334444",
                                                 u"555", u"1/29", u"Visa", u"ZIP", u"a", u"b", u"c", u"123"};
    const std::u16string number = u"4111222233334444";
    const std::vector<uint8_t> sought(reinterpret_cast<const uint8_t*>(number.data()),
                                      reinterpret_cast<const uint8_t*>(number.data() + number.size()));
    FreedSearchStart(sought);
    const Bytes priced = Request(GC_UI_MSG_STORE_PAY, [&] { GcStorePayByCard(1, ids, quantities, values, texts); });
    EXPECT_EQ(LoadU32(priced), 0u);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(FreedSearchStop(), 0);
}

// The account's friend list comes with the login: each friend found in
// message 38's layout before the login's result, each status as a notice
// (44) after it. A friend found for no waiting request is dropped.
TEST_F(GcLogin, TheFriendListArrivesWithTheLogin) {
    ASSERT_TRUE(Connect({"chars=Aria", "expect=56", "friends=Fen:1:2:Fenwick,Ivo:2:0:Ivo", "fault=serials"}));
    ASSERT_EQ(LoadU32(Login(u"Aria")), 0u);
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_FRIEND_NOTICE) == 2; }));
    ASSERT_EQ(UiCount(GC_UI_MSG_FRIEND_ADD), 2u);
    const Bytes fen = UiData(GC_UI_MSG_FRIEND_ADD, 0);
    ASSERT_EQ(fen.size(), 104u);
    EXPECT_EQ(LoadU32(fen), 0u);
    EXPECT_EQ(LoadU32(fen, 4), 1u);
    EXPECT_EQ(TextAt(fen, 24, 20), u"");
    EXPECT_EQ(TextAt(fen, 64, 20), u"Fen");
    const Bytes ivo = UiData(GC_UI_MSG_FRIEND_ADD, 1);
    EXPECT_EQ(LoadU32(ivo, 4), 2u);
    EXPECT_EQ(TextAt(ivo, 64, 20), u"Ivo");
    const Bytes status = UiData(GC_UI_MSG_FRIEND_NOTICE, 0);
    ASSERT_EQ(status.size(), 100u);
    EXPECT_TRUE(std::equal(status.begin(), status.begin() + 16, fen.begin() + 8)) << "the same id";
    EXPECT_EQ(TextAt(status, 16, 20), u"Fen");
    EXPECT_EQ(TextAt(status, 56, 20), u"Fenwick");
    EXPECT_EQ(LoadU32(status, 96), 2u);
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcLogin, FriendAndPhoneRequestsFillTheirRecords) {
    ASSERT_TRUE(Connect({"chars=Aria", "expect=56,26,27,51,52"}));
    ASSERT_EQ(LoadU32(Login(u"Aria")), 0u);
    // Adding a friend: the friend found first (message 38 in the record's
    // layout), then the result with the server's text as the friend's name.
    InContext([] { GcFriendAddByName(u"Aria", u"Bo", 6); });
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_FRIEND_ADD) == 2; }));
    const Bytes found = UiData(GC_UI_MSG_FRIEND_ADD, 0);
    ASSERT_EQ(found.size(), 104u);
    EXPECT_EQ(LoadU32(found, 4), 9u);
    EXPECT_EQ(found[8], 'F');
    EXPECT_EQ(TextAt(found, 24, 20), u"");
    EXPECT_EQ(TextAt(found, 64, 20), u"Friendly");
    const Bytes added = UiData(GC_UI_MSG_FRIEND_ADD, 1);
    ASSERT_EQ(added.size(), 104u);
    EXPECT_EQ(LoadU32(added), 0u);
    EXPECT_EQ(LoadU32(added, 4), 6u);
    EXPECT_EQ(TextAt(added, 24, 20), u"Aria");
    EXPECT_EQ(TextAt(added, 64, 20), u"Found");

    const uint8_t id[16] = {3};
    const Bytes lookup = Request(GC_UI_MSG_FRIEND_LOOKUP, [&] { GcFriendLookup(id, u"Cy"); });
    ASSERT_EQ(lookup.size(), 60u);
    EXPECT_EQ(lookup[4], 3u);
    EXPECT_EQ(TextAt(lookup, 20, 20), u"Looked");

    // The price record: value, c, b, then the floats with z negated.
    const Bytes price = Request(GC_UI_MSG_STORE_PHONE_START, [] { GcStorePhoneStart(1, 2, 3, u"555"); });
    ASSERT_EQ(price.size(), GC_PRICE_BYTES);
    EXPECT_EQ(LoadU32(price, 4), 11u);
    EXPECT_EQ(LoadU32(price, 8), 13u);
    EXPECT_EQ(LoadU32(price, 12), 12u);
    EXPECT_EQ(LoadU32(price, 16), 0x3F800000u);
    EXPECT_EQ(LoadU32(price, 24), 0xC0000000u);

    const Bytes query = Request(GC_UI_MSG_STORE_PHONE_QUERY, [] { GcStorePhoneQuery(1, 2); });
    ASSERT_EQ(query.size(), 92u);
    EXPECT_EQ(LoadU32(query), 0u);
    EXPECT_EQ(LoadU32(query, 4), 21u);
    EXPECT_EQ(LoadU32(query, 8), 0x40400000u);
    EXPECT_EQ(TextAt(query, 12, 4), u"USD");
    EXPECT_EQ(TextAt(query, 20, 20), u"twenty");
    EXPECT_EQ(TextAt(query, 60, 16), u"sixteen");
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcLogin, RequestsReachTheServerOneAfterTheOther) {
    ASSERT_TRUE(Connect({"chars=Aria", "alone=1", "expect=56,21,11,29"}));
    ASSERT_EQ(LoadU32(Login(u"Aria")), 0u);
    InContext([] {
        GcListAccountContent();
        GcRequestDistrictCounts(1, 2, 3);
        GcStoreOpen(4);
        EXPECT_EQ(GcTransCount(), 3u);
    });
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_STORE) > 0; }));
    EXPECT_EQ(UiCount(GC_UI_MSG_ACCOUNT_CONTENT), 1u);
    EXPECT_EQ(UiCount(GC_UI_MSG_DISTRICT_COUNTS), 1u);
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcLogin, CancelByMaskMarksWhatItNamesAndCompletesInOrder) {
    StartPeer("gc-silent");
    Startup(m_peer.Port());
    ASSERT_TRUE(PumpUntil([] { return SpiedCount(GC_CONN_MSG_CONNECTED) == 1; }));
    InContext([] {
        GcRequestKind3();
        GcRequestDistrictCounts(1, 2, 3);
        GcStoreOpen(1);
        GcTransPump();
        // The world bit: only the district counts, which wait behind the
        // first request; no game server is left.
        GcTransCancelByMask(GC_TRANS_WORLD | GC_TRANS_KIND_MASK);
        GcTransPump();
        EXPECT_EQ(GcTransCount(), 3u);
        EXPECT_EQ(GcGameGetError(), 0u);
    });
    EXPECT_EQ(UiCount(GC_UI_MSG_DISTRICT_COUNTS), 0u);
    InContext([] { GcCancel(GC_KIND_3); });
    EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_KIND_3)), GC_ERROR_CANCELLED);
    EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_DISTRICT_COUNTS)), GC_ERROR_CANCELLED);
    EXPECT_EQ(UiCount(GC_UI_MSG_STORE), 0u);
    InContext([] {
        // Kind 0xFFFF with high bits 0xDFFF: everything, the game server kept.
        GcTransCancelByMask(0xDFFFFFFF);
        GcTransPump();
        EXPECT_EQ(GcTransCount(), 0u);
        EXPECT_EQ(GcGameGetError(), 0u);
        GcStoreOpen(1);
        GcTransCancelByMask(GC_TRANS_GAME_LEAVE | GC_TRANS_KIND_MASK);
        EXPECT_EQ(GcGameGetError(), GC_ERROR_LEFT);
        EXPECT_EQ(GcTransCount(), 1u);
    });
    EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_STORE)), GC_ERROR_CANCELLED);
    InContext([] {
        // The game connect carries the auth bit too: a mask of that bit
        // cancels it while it waits behind the store request.
        NetAddress address;
        ASSERT_TRUE(ExeAddrParse(&address, u"127.0.0.1:9", 1));
        GcGameConnectRequest(1, 2, &address, 3, 4, 5);
        EXPECT_EQ(GcTransCount(), 2u);
        GcTransCancelByMask(GC_TRANS_AUTH | GC_TRANS_KIND_MASK);
        GcTransPump();
        EXPECT_EQ(GcTransCount(), 0u);
    });
    EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_GAME_CONNECT)), GC_ERROR_CANCELLED);
    Shutdown();
}

TEST_F(GcLogin, RequestWithoutAnAuthAddressFailsOnceTheLookupFindsNone) {
    StartPeer("gc-silent");
    ExeLookupOverride(AuthHostName().c_str(), 0);
    Startup(m_peer.Port(), false);
    ASSERT_TRUE(PumpUntil([] { return SpiedCount(GC_CONN_MSG_LOOKUP_DONE) == 1; }));
    // The request looks the name up again; that answer ends it.
    const Bytes record = Request(GC_UI_MSG_KIND_3, [] { GcRequestKind3(); });
    EXPECT_EQ(LoadU32(record), GC_ERROR_NO_AUTH_ADDRESS);
    EXPECT_EQ(SpiedCount(GC_CONN_MSG_LOOKUP_DONE), 2u);
    Shutdown();
}

TEST_F(GcLogin, AccountRequestsProveThePasswordAndCutTheDataInPieces) {
    ASSERT_TRUE(Connect({"expect=56,5,5,25,32,32,32", "gamepass=pw1", "newpass=pw2", "names=,Player.Two",
                         "pieces=1,2,1"}));
    ASSERT_EQ(LoadU32(Login()), 0u);
    // The same name goes out empty; account state 3 adopts the new name.
    Bytes record = Request(GC_UI_MSG_CHANGE_ACCOUNT_NAME, [] { GcChangeAccountName(u"Player.One", u"pw1"); });
    EXPECT_EQ(record.size(), 260u);
    EXPECT_EQ(LoadU32(record), 0u);
    record = Request(GC_UI_MSG_CHANGE_ACCOUNT_NAME, [] { GcChangeAccountName(u"Player.Two", u"pw1"); });
    EXPECT_EQ(TextAt(record, 4, 64), u"Player.One");
    EXPECT_EQ(TextAt(record, 132, 64), u"Player.Two");
    record = Request(GC_UI_MSG_CHANGE_PASSWORD, [] { GcChangePassword(u"pw1", u"pw2"); });
    EXPECT_EQ(LoadU32(record), 0u);
    EXPECT_EQ(TextAt(record, 4, 64), u"Player.Two");
    // 512 bytes: one piece; 513: two; the cached blob again: no request.
    static const uint8_t blob[513] = {1};
    for (uint32_t bytes : {512u, 513u, 1u})
        EXPECT_EQ(LoadU32(Request(GC_UI_MSG_ACCOUNT_DATA, [&] { EXPECT_TRUE(GcStoreAccountData(bytes, blob)); })), 0u);
    InContext([] {
        EXPECT_TRUE(GcStoreAccountData(1, blob));
        EXPECT_EQ(GcTransCount(), 0u);
    });
    EXPECT_EQ(Finish(), 0);
}

// The world's server keeps what an account stored in its run folder: the
// next server's login hands it back, and an account that stored nothing
// gets none.
TEST_F(GcLogin, AccountDataOutlivesTheServerInItsStoreFile) {
    const std::string store = testing::TempDir() + "gclogin_store_" + std::to_string(getpid()) + ".json";
    std::remove(store.c_str());
    static const uint8_t blob[700] = {3, 1, 4, 1, 5, 9, 2, 6};
    ASSERT_TRUE(Connect({"store=" + store}));
    ASSERT_EQ(LoadU32(Login()), 0u);
    EXPECT_EQ(LoadU32(Request(GC_UI_MSG_ACCOUNT_DATA, [] { EXPECT_TRUE(GcStoreAccountData(sizeof(blob), blob)); })),
              0u);
    EXPECT_EQ(Finish(), 0);

    ClearRecords();
    ASSERT_TRUE(Connect({"store=" + store}));
    ASSERT_EQ(LoadU32(Login()), 0u);
    InContext([] {
        ASSERT_TRUE(GcHasAccountData());
        TArray<uint8_t> data;
        GcGetAccountData(&data);
        EXPECT_EQ(Bytes(data.Ptr(), data.Ptr() + data.Count()), Bytes(blob, blob + sizeof(blob)));
    });
    EXPECT_EQ(Finish(), 0);
    std::remove(store.c_str());
}

struct PortalCase {
    const char* script;
    uint32_t error;
    const char* logged;
};

TEST_F(GcLogin, ScriptedPortalYieldsEachFailureCode) {
    UsePortal(TQ_PORTAL_SCRIPTED);
    StartPeer("gc-silent");
    Startup(m_peer.Port());
    const PortalCase cases[] = {
        {"login=42", GC_ERROR_PORTAL_LOGIN, nullptr},
        {"login=17", 17, nullptr},
        {"notify=3", GC_ERROR_PORTAL_UNKNOWN, "2:Unknown PortalNotify code = PORTAL_NOTIFY_UNKNOWN_CODE"},
        {"notify=9", GC_ERROR_PORTAL_UNKNOWN, "2:Unknown PortalNotify code = PORTAL_NOTIFY_AUTH_PORTAL_ID"},
        {"accounts=0", GC_ERROR_PORTAL_NO_ACCOUNT, "2:No Tq1 account associated with this portal account"},
        {"accounts=0,accountsresult=3", GC_ERROR_PORTAL_NO_ACCOUNT_FAILED, nullptr},
        {"accounts=17", GC_ERROR_PORTAL_TOO_MANY,
         "2:Too many Tq1 accounts associated with this portal account (n=17)"},
        {"token=31", 31, "2:Portal login failure"},
    };
    for (const PortalCase& c : cases) {
        setenv("TQ_PORTAL_SCRIPT", c.script, 1);
        const uint32_t before = UiCount(GC_UI_MSG_LOGIN);
        InContext([] { GcPortalLogin(EMAIL, PASSWORD, nullptr, nullptr); });
        ASSERT_EQ(UiCount(GC_UI_MSG_LOGIN), before + 1) << c.script;
        const Bytes status = UiData(GC_UI_MSG_LOGIN, before);
        EXPECT_EQ(status.size(), GC_LOGIN_STATUS_BYTES);
        EXPECT_EQ(LoadU32(status), c.error) << c.script;
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged)) << c.logged;
        }
    }
    // The portal's result code stands in the status's first portal word.
    EXPECT_EQ(ByteLoadU16(UiData(GC_UI_MSG_LOGIN, 1).data() + GC_STATUS_PORTAL_WORDS), 17u);
    InContext([] { EXPECT_EQ(GcTransCount(), 0u); });
    Shutdown();

    // Without the library: 248.
    GcPortalSetFileName(u"NoSuchLibrary.so");
    Startup(m_peer.Port());
    EXPECT_TRUE(Logged("1:Portal initialize failed = 0"));
    InContext([] { GcPortalLogin(EMAIL, PASSWORD, nullptr, nullptr); });
    EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_LOGIN, UiCount(GC_UI_MSG_LOGIN) - 1)), GC_ERROR_PORTAL_MISSING);
}

TEST_F(GcLogin, SeveralGameAccountsAreOfferedForAChoiceThatACancelEnds) {
    UsePortal(TQ_PORTAL_SCRIPTED);
    StartPeer("gc-silent");
    Startup(m_peer.Port());
    for (const char* script : {"accounts=2", "accounts=16"}) {
        setenv("TQ_PORTAL_SCRIPT", script, 1);
        const uint32_t logins = UiCount(GC_UI_MSG_LOGIN);
        const uint32_t choices = UiCount(GC_UI_MSG_CHOOSE_ACCOUNT);
        InContext([] { GcPortalLogin(EMAIL, PASSWORD, nullptr, nullptr); });
        // No login status yet: the player chooses first.
        EXPECT_EQ(UiCount(GC_UI_MSG_LOGIN), logins) << script;
        ASSERT_EQ(UiCount(GC_UI_MSG_CHOOSE_ACCOUNT), choices + 1) << script;
        const uint32_t count = LoadU32(UiData(GC_UI_MSG_CHOOSE_ACCOUNT, choices));
        InContext([count] {
            char16_t name[GC_ACCOUNT_NAME_UNITS];
            for (uint32_t i = 0; i < count; ++i) {
                ASSERT_TRUE(GcPortalGetGameAccount(i, name, GC_ACCOUNT_NAME_UNITS)) << i;
                // The stand-in names each by the address before "@".
                EXPECT_EQ(std::u16string(name), std::u16string(EMAIL).substr(0, std::u16string(EMAIL).find(u'@')));
            }
            EXPECT_FALSE(GcPortalGetGameAccount(count, name, GC_ACCOUNT_NAME_UNITS));
            // The player gives up: the login ends as cancelled, once.
            GcCancel(1);
            GcCancel(1);
        });
        EXPECT_EQ(count, std::string(script) == "accounts=2" ? 2u : 16u);
        ASSERT_EQ(UiCount(GC_UI_MSG_LOGIN), logins + 1) << script;
        EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_LOGIN, logins)), GC_ERROR_CANCELLED) << script;
    }
    Shutdown();
}

// The portal stand-in's own roads against the account server: a "code."
// address is asked for a one-time code first (the first four bytes of its
// user id, modulo 1,000,000: 148022 for the one below, by Python's hashlib),
// a "pair." address lists two game accounts for the player to choose.
TEST_F(GcLogin, ThePortalStandInAsksForACodeAndOffersTwoAccounts) {
    const char16_t* codeAddress = u"code.wren@tarnhollow.test";
    StartPeer("auth", {"account=code.wren@tarnhollow.test:quill"});
    Startup(m_peer.Port());
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_MOTD) > 0; }));
    const struct {
        uint32_t code;
        uint32_t result;
    } codes[] = {{148023, GC_ERROR_PORTAL_LOGIN}, {UINT32_MAX, GC_ERROR_PORTAL_LOGIN}, {148022, 0}};
    for (const auto& c : codes) {
        const uint32_t logins = UiCount(GC_UI_MSG_LOGIN);
        const uint32_t asked = UiCount(GC_UI_MSG_SECONDARY_AUTH);
        InContext([&] { GcPortalLogin(codeAddress, u"quill", nullptr, nullptr); });
        ASSERT_TRUE(PumpUntil([&] { return UiCount(GC_UI_MSG_SECONDARY_AUTH) > asked; })) << c.code;
        EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_SECONDARY_AUTH, asked)), 1u);
        EXPECT_EQ(UiCount(GC_UI_MSG_LOGIN), logins) << c.code;
        InContext([&] { GcPortalSecondaryAuth(c.code, 1); });
        ASSERT_TRUE(PumpUntil([&] { return UiCount(GC_UI_MSG_LOGIN) > logins; })) << c.code;
        EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_LOGIN, logins)), c.result) << c.code;
    }
    Shutdown();

    const char16_t* pairAddress = u"pair.ash@tarnhollow.test";
    StartPeer("auth", {"account=pair.ash@tarnhollow.test:quill"});
    Startup(m_peer.Port());
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_MOTD) > 0; }));
    const uint32_t logins = UiCount(GC_UI_MSG_LOGIN);
    InContext([&] { GcPortalLogin(pairAddress, u"quill", nullptr, nullptr); });
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_CHOOSE_ACCOUNT) > 0; }));
    EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_CHOOSE_ACCOUNT)), 2u);
    InContext([] {
        char16_t name[GC_ACCOUNT_NAME_UNITS];
        ASSERT_TRUE(GcPortalGetGameAccount(0, name, GC_ACCOUNT_NAME_UNITS));
        EXPECT_EQ(std::u16string(name), u"pair.ash");
        ASSERT_TRUE(GcPortalGetGameAccount(1, name, GC_ACCOUNT_NAME_UNITS));
        EXPECT_EQ(std::u16string(name), u"pair.ash.second");
        GcPortalSelectAccount(name);
    });
    ASSERT_TRUE(PumpUntil([&] { return UiCount(GC_UI_MSG_LOGIN) > logins; }));
    const Bytes status = UiData(GC_UI_MSG_LOGIN, logins);
    EXPECT_EQ(LoadU32(status), 0u);
    EXPECT_EQ(TextAt(status, GC_STATUS_ACCOUNT_NAME, 64), u"pair.ash.second");
}

struct FaultCase {
    const char* fault;
    uint32_t msg;
    std::function<void()> request;
    uint32_t error;
};

TEST_F(GcLogin, FaultScriptsCompleteTheWaitingRequest) {
    const uint32_t ids[1] = {5};
    const uint32_t values[5] = {};
    const char16_t* texts[GC_STORE_PAY_TEXTS] = {};
    const FaultCase cases[] = {
        {"close", GC_UI_MSG_KIND_3, [] { GcRequestKind3(); }, GC_ERROR_CONNECTION_LOST},
        {"unequal", GC_UI_MSG_STORE_CART, [&] { GcStoreCart(1, ids, ids); }, GC_ERROR_CONNECTION_LOST},
        {"unknown", GC_UI_MSG_STORE_PAY, [&] { GcStorePayByCard(1, ids, ids, values, texts); },
         GC_ERROR_CONNECTION_LOST},
        {"longtext", GC_UI_MSG_STORE_PAY, [&] { GcStorePayByCard(1, ids, ids, values, texts); },
         GC_ERROR_CONNECTION_LOST},
        {"items", GC_UI_MSG_STORE_CATALOG, [] { GcStoreGetCatalog(); }, GC_ERROR_TOO_MANY_ITEMS},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(Connect({"chars=Aria", std::string("fault=") + c.fault}));
        ASSERT_EQ(LoadU32(Login(u"Aria")), 0u);
        const Bytes record = Request(c.msg, c.request);
        EXPECT_EQ(LoadU32(record), c.error);
        if (c.error == GC_ERROR_TOO_MANY_ITEMS) {
            EXPECT_EQ(LoadU32(record, 12), GC_STORE_ITEMS);
        }
        EXPECT_EQ(Finish(), 0);
        ClearRecords();
    }
}

TEST_F(GcLogin, LoginFaults) {
    // Replies for serials nobody waits for change nothing.
    ASSERT_TRUE(Connect({"chars=Aria", "fault=serials"}));
    EXPECT_EQ(LoadU32(Login(u"Aria")), 0u);
    InContext([] {
        GcCharacterSummary summary;
        EXPECT_FALSE(GcGetCharacterSummary(u"Ghost", &summary));
    });
    EXPECT_EQ(Finish(), 0);
    ClearRecords();

    // A token the server does not accept: its error.
    ASSERT_TRUE(Connect({"fault=token"}));
    EXPECT_EQ(LoadU32(Login()), 227u);
    InContext([] { EXPECT_FALSE(GcIsLoggedIn()); });
    EXPECT_EQ(Finish(), 0);
    ClearRecords();

    // Silence: cancelling the login ends it with error 1.
    ASSERT_TRUE(Connect({"fault=silence"}));
    InContext([] { GcPortalLogin(EMAIL, PASSWORD, nullptr, nullptr); });
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_EQ(UiCount(GC_UI_MSG_LOGIN), 0u);
    InContext([] { GcCancel(GC_KIND_LOGIN); });
    ASSERT_EQ(UiCount(GC_UI_MSG_LOGIN), 1u);
    EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_LOGIN)), GC_ERROR_CANCELLED);
    EXPECT_EQ(Finish(), 0);
}

}  // namespace
