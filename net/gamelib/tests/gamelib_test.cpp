// Expected digests come from Python's hashlib, in the digest form (each
// four-byte group of the standard SHA-1 digest reversed), for example
//   d = sha1(("secret!" + "myname").encode("utf-16-le")).digest()
//   b"".join(d[i:i + 4][::-1] for i in range(0, 20, 4)).hex()
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/gamelib/gmrules.h"
#include "net/gamelib/netdigest.h"
#include "net/gamelib/netrandom.h"
#include "net/gamelib/netrandomint.h"

namespace {

// Two lower-case digits per byte, high half first, with no separators, the form Python's hex()
// gives, so results compare directly with the expected strings.
std::string Hex(const uint8_t* data, size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Reads a copy of the pool, so looking at it does not move it.
std::string PoolHex() {
    uint8_t pool[NET_RANDOM_POOL_BYTES];
    NetRandomPoolGet(pool);
    return Hex(pool, sizeof(pool));
}

// The pool from zero through two fills, against a model written with
// hashlib: a short buffer (mixed and XORed 20 times) and a long one.
TEST(NetRandom, FillsFollowThePoolModel) {
    // The pool is shared by the whole process and keeps whatever earlier tests left in it. The
    // expected values hold only from this all-zero start.
    const uint8_t zero[NET_RANDOM_POOL_BYTES] = {};
    NetRandomPoolSet(zero);
    // The starting bytes count: they are mixed into the pool and are also what the random bytes
    // are XORed over. Other contents here would change both expected strings.
    uint8_t word[4] = {1, 2, 3, 4};
    NetRandomFillWith(sizeof(word), word, {0x12345678, 0x01D9000089ABCDEFull, 0, 0});
    EXPECT_EQ(Hex(word, sizeof(word)), "fe7fe701");
    EXPECT_EQ(PoolHex(), "9b687bbf3104d5427324d11c4cc9ccebfc65cb90");

    // The second fill goes on from the pool the first one left, so the two cannot be swapped or
    // run alone. Its 24 bytes are four more than the pool holds.
    uint8_t longer[24];
    for (uint8_t i = 0; i < sizeof(longer); ++i)
        longer[i] = i;
    NetRandomFillWith(sizeof(longer), longer, {0x12345679, 0x01D9000089ABCDF0ull, 7, 9});
    EXPECT_EQ(Hex(longer, sizeof(longer)), "8243344f223c4e559e2147c204ded06d0bed76569657205b");
    EXPECT_EQ(PoolHex(), "7d686df501389b171ac83d575a171c86f788bdc6");
}

TEST(NetRandom, LiveDrawsDifferAndMoveThePool) {
    // Real clocks feed these draws, so no exact value can be expected. Both buffers start as
    // zeros, which makes the results the bare random bytes: had the pool stood still between the
    // calls with the same inputs, they would be equal.
    uint8_t a[20] = {};
    uint8_t b[20] = {};
    const std::string before = PoolHex();
    NetRandomFill(sizeof(a), a);
    NetRandomFill(sizeof(b), b);
    EXPECT_NE(PoolHex(), before);
    EXPECT_NE(0, memcmp(a, b, sizeof(a)));
    uint32_t w1 = 0, w2 = 0;
    NetRandomFillWord(&w1);
    NetRandomFillWord(&w2);
    EXPECT_NE(w1, w2);
}

TEST(NetDigest, PasswordDigestsMatchHashlib) {
    struct Case {
        std::u16string name, password;
        const char* digest;
    };
    // The first two rows share one digest because the name is lowered before hashing. In the last
    // row the 70 name characters are cut to 63 and the 120 password characters to 100.
    const std::vector<Case> cases = {
        {u"MyName", u"secret!", "a0483f6fa6ef866a5b432ad9fa0755ebdb21529a"},
        {u"myname", u"secret!", "a0483f6fa6ef866a5b432ad9fa0755ebdb21529a"},
        {u"MyName", u"p\u00e4ssw\u00f6rd\u4e2d", "13c13c032133413d271fb638f4817b7a53d5c832"},
        // Only ASCII letters are lowered.
        {u"\u00c9Mile", u"pw", "6cd236c26b7e34595cb33a938e03f4018ca08b18"},
        // 100 password and 63 name characters at most.
        {std::u16string(70, u'N'), std::u16string(120, u'p'), "7d3e0374da5d0389508a2d8f47e0ec7f7c7476d2"},
    };
    for (const Case& c : cases) {
        uint8_t out[NET_DIGEST_BYTES];
        NetPasswordDigest(c.name.c_str(), c.password.c_str(), out);
        EXPECT_EQ(Hex(out, sizeof(out)), c.digest);
    }
}

TEST(NetDigest, LoginProofDigestsMatchHashlib) {
    uint8_t password[NET_DIGEST_BYTES];
    // The proof is built on the password digest, so this one has to be made first; it equals the
    // first row of the test above.
    NetPasswordDigest(u"MyName", u"secret!", password);
    uint8_t out[NET_DIGEST_BYTES];
    NetLoginProofDigest(0xDEADBEEF, 0x01020304, password, out);
    EXPECT_EQ(Hex(out, sizeof(out)), "339f0994bd516528e2492226765c23e4bb91e4a4");
    const uint8_t zero[NET_DIGEST_BYTES] = {};
    NetLoginProofDigest(0, 0, zero, out);
    EXPECT_EQ(Hex(out, sizeof(out)), "6c0cbf406e7a80f2fb977a3c694452d2262b750e");
}

TEST(GmRules, PasswordLength) {
    // The limit lies between six and seven characters: six are refused, seven accepted.
    EXPECT_FALSE(GmPasswordIsLongEnough(u""));
    EXPECT_FALSE(GmPasswordIsLongEnough(u"123456"));
    EXPECT_TRUE(GmPasswordIsLongEnough(u"1234567"));
}

TEST(GmRules, TerritoryCompatibility) {
    struct Case {
        int32_t a, b;
        bool compatible;
    };
    // The order of the pair matters: 0 with -2 is compatible, but -2 with 0 is not. Territories 5
    // and 6 match only themselves here, and 7 and -1 are refused even beside 0.
    const Case cases[] = {
        {3, 0, true},   {0, 4, true},   {4, 4, true},   {5, 5, true},   {6, 6, true},    {5, 6, false},
        {6, 5, false},  {5, 0, false},  {0, 5, false},  {5, -2, false}, {6, -2, false},  {2, -2, true},
        {0, -2, true},  {7, 0, false},  {0, 7, false},  {-2, 0, false}, {-2, -2, false}, {0, -1, false},
        {-1, -1, false}, {4, 6, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmTerritoriesCompatible(c.a, c.b), c.compatible) << c.a << " " << c.b;
}

TEST(GmRules, TerritoryLanguages) {
    // A language the territory has comes back unchanged, and one it lacks becomes 0. Territory 2
    // lists 9 and 10 but not 8, so 8 gives 0.
    EXPECT_EQ(GmTerritoryGetLanguage(2, 9), 9u);
    EXPECT_EQ(GmTerritoryGetLanguage(2, 10), 10u);
    EXPECT_EQ(GmTerritoryGetLanguage(2, 8), 0u);
    EXPECT_EQ(GmTerritoryGetLanguage(1, 1), 0u);
    EXPECT_EQ(GmTerritoryGetLanguage(1, 2), 0u);
    uint32_t count = 0;
    // The call returns the list and sets its length in count, which each later call overwrites.
    // Territories 5 and -2 both give a list holding just language 0.
    const uint32_t* list = GmTerritoryGetLanguages(2, &count);
    EXPECT_EQ(std::vector<uint32_t>(list, list + count), (std::vector<uint32_t>{0, 2, 3, 4, 5, 9, 10}));
    list = GmTerritoryGetLanguages(5, &count);
    EXPECT_EQ(std::vector<uint32_t>(list, list + count), std::vector<uint32_t>{0});
    list = GmTerritoryGetLanguages(-2, &count);
    EXPECT_EQ(std::vector<uint32_t>(list, list + count), std::vector<uint32_t>{0});
}

}  // namespace
