// The server blobs: loading blobs of every version that an independent
// writer made (damaged ones too), the blobs the client writes as an
// independent reader sees them, the window places surviving a save and a
// load, and the writer's encodings byte by byte.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "char/charpref.h"
#include "pref/prdata.h"
#include "pref/prdataint.h"
#include "pref/tests/prtest.h"
#include "tests/support/testcommand.h"

namespace {

constexpr uint32_t A = PREF_LOCATION_ACCT, C = PREF_LOCATION_CHAR;

using Bytes = std::vector<uint8_t>;

// What a location holds, in the forms a blob keeps.
struct State {
    uint32_t flags[PREF_FLAGS];
    uint32_t values[PREF_VALUES];
    std::u16string strings[PREF_STRINGS];
    PrefWindow windows[PREF_WINDOWS];
    uint32_t keys[KEYS];
};

State Snapshot() {
    State state;
    for (uint32_t i = 0; i < PREF_FLAGS; ++i)
        state.flags[i] = PrefGetFlag(i) ? 1 : 0;
    for (uint32_t i = 0; i < PREF_VALUES; ++i)
        state.values[i] = PrefGetValueStored(i);
    for (uint32_t i = 0; i < PREF_STRINGS; ++i)
        state.strings[i] = PrefGetString(i);
    for (uint32_t i = 0; i < PREF_WINDOWS; ++i)
        PrefGetWindow(i, &state.windows[i]);
    memcpy(state.keys, PrefGetKeys(), sizeof(state.keys));
    return state;
}

std::u16string Units(const std::string& hex) {
    std::u16string text;
    if (hex == "-")
        return text;
    for (size_t i = 0; i + 3 < hex.size(); i += 4)
        text.push_back((char16_t)std::stoul(hex.substr(i, 4), nullptr, 16));
    return text;
}

PrefWindow ParseWindow(const std::string& text) {
    PrefWindow record{};
    int32_t l, t, r, b;
    sscanf(text.c_str(), "%u,%d,%d,%d,%d", &record.flags, &l, &t, &r, &b);
    record.left = (float)l;
    record.top = (float)t;
    record.right = (float)r;
    record.bottom = (float)b;
    return record;
}

// Applies "F3=1"-style tokens to a state.
void Apply(State* state, const std::vector<std::string>& tokens) {
    for (const std::string& token : tokens) {
        size_t eq = token.find('=');
        ASSERT_NE(eq, std::string::npos) << token;
        uint32_t id = std::stoul(token.substr(1, eq - 1));
        std::string value = token.substr(eq + 1);
        switch (token[0]) {
            case 'F':
                state->flags[id] = std::stoul(value);
                break;
            case 'V':
                state->values[id] = std::stoul(value);
                break;
            case 'S':
                state->strings[id] = Units(value);
                break;
            case 'W':
                state->windows[id] = ParseWindow(value);
                break;
            case 'K':
                state->keys[id] = std::stoul(value);
                break;
            default:
                ADD_FAILURE() << token;
        }
    }
}

std::string Show(const PrefWindow& w) {
    return std::to_string(w.flags) + "," + std::to_string(w.left) + "," + std::to_string(w.top) + "," +
           std::to_string(w.right) + "," + std::to_string(w.bottom);
}

// Every preference of every location; a mismatch names it.
void ExpectSame(const State& want, const State& got, const std::string& name) {
    for (uint32_t i = 0; i < PREF_FLAGS; ++i)
        EXPECT_EQ(got.flags[i], want.flags[i]) << name << " flag " << i;
    for (uint32_t i = 0; i < PREF_VALUES; ++i)
        EXPECT_EQ(got.values[i], want.values[i]) << name << " value " << i;
    for (uint32_t i = 0; i < PREF_STRINGS; ++i)
        EXPECT_TRUE(got.strings[i] == want.strings[i]) << name << " string " << i;
    for (uint32_t i = 0; i < PREF_WINDOWS; ++i)
        EXPECT_TRUE(PrefWindowEquals(got.windows[i], want.windows[i]))
            << name << " window " << i << ": " << Show(got.windows[i]) << " want " << Show(want.windows[i]);
    for (uint32_t i = 0; i < KEYS; ++i)
        EXPECT_EQ(got.keys[i], want.keys[i]) << name << " key " << i;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

class PrefBlob : public PrefTest {
protected:
    static Bytes Build(uint32_t location) {
        TArray<uint8_t> blob;
        In([&] { PrefDataBuild(location, &blob); });
        return Bytes(blob.begin(), blob.end());
    }
    static void Load(uint32_t location, const Bytes& blob) {
        In([&] {
            if (location == A)
                PrefLoadAccountData((uint32_t)blob.size(), blob.empty() ? nullptr : blob.data());
            else
                PrefLoadCharacterData((uint32_t)blob.size(), blob.empty() ? nullptr : blob.data());
        });
    }
    static State Now() {
        State state;
        In([&] { state = Snapshot(); });
        return state;
    }
    static uint32_t Dirty() {
        uint32_t dirty = 0;
        In([&] { dirty = PrefTestDirtyFlags(); });
        return dirty;
    }
    // The oracle's answer, one line a blob.
    static std::vector<std::string> Decode(uint32_t location, const std::vector<Bytes>& blobs) {
        std::string command = PrefTestPython() + " " + TQ_PREF_ORACLE + (location == A ? " decode acct" : " decode char");
        for (const Bytes& blob : blobs)
            command += " " + PrefTestHex(blob.data(), blob.size());
        std::string out;
        EXPECT_TRUE(TestCommandOutput(command, &out));
        return Lines(out);
    }
    void SetUp() override {
        PrefTest::SetUp();
        // The build requires Python; a missing one must not pass unnoticed.
        ASSERT_FALSE(PrefTestPython().empty()) << "no Python to run the oracle";
    }
};

// Blobs of every version and their damaged forms, written by the oracle:
// loading each gives the store the oracle says, and writes nothing back.
TEST_F(PrefBlob, OracleBlobsLoadToTheExpectedStore) {
    std::string out;
    ASSERT_TRUE(TestCommandOutput(PrefTestPython() + " " + TQ_PREF_ORACLE + " cases 19 5", &out));
    std::vector<std::string> lines = Lines(out);
    ASSERT_GT(lines.size(), 300u);
    std::map<std::string, int> versions;
    for (const std::string& line : lines) {
        std::vector<std::string> words = Words(line);
        ASSERT_GE(words.size(), 3u) << line;
        const std::string& name = words[0];
        uint32_t location = words[1] == "acct" ? A : C;
        Bytes blob = PrefTestUnhex(words[2]);
        In(PrefResetServerPrefs);
        State want = Now();
        Apply(&want, std::vector<std::string>(words.begin() + 3, words.end()));
        Load(location, blob);
        ExpectSame(want, Now(), name);
        ++versions[name.substr(0, 5)];
        if (HasFailure())
            break;
    }
    EXPECT_EQ(Dirty(), 0u);
    for (const char* version : {"acct1", "acct2", "acct3", "acct4", "acct5", "acct6", "acct7", "acct8", "char2",
                                "char3", "char4", "char5"})
        EXPECT_GT(versions[version], 5) << version;
}

// A store of random content: its blobs, read by the oracle, give back
// every preference of their location; windows left out are the defaults.
TEST_F(PrefBlob, ClientBlobsDecodeInPython) {
    std::mt19937 rng(35);
    auto random = [&](uint32_t below) { return (uint32_t)(rng() % below); };
    std::vector<State> states;
    std::vector<Bytes> account, character;
    for (int round = 0; round < 12; ++round) {
        In([&] {
            PrefResetServerPrefs();
            for (uint32_t pref = 0; pref < PREF_FLAGS; ++pref) {
                if (random(2))
                    PrefSetFlag(pref, random(3));
            }
            const uint32_t widths[] = {0, 7, 8, 127, 128, 32767, 32768, 0xFFFFFFFF};
            for (uint32_t pref : {3u, 4u, 5u, 6u, 29u})
                PrefSetValue(pref, random(2) ? widths[random(8)] : rng());
            PrefSetValue(40, random(3));
            PrefSetValue(0, random(3));
            PrefSetValue(16, 5 + random(2));
            PrefSetValue(17, random(2));
            PrefSetValue(18, 2 + random(3));
            std::u16string text;
            for (uint32_t n = random(4) == 0 ? 255 : random(30); n; --n)
                text.push_back(u"aZ \u4e2d,\xD83D\xDE00"[random(7)]);
            PrefSetString(PREF_STRING_SLOT_ORDER, text.c_str());
            for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref) {
                if (random(3) == 0)
                    continue;
                // Margins that the format keeps exactly: from a pair (p, q).
                PrefWindow record{random(64), 0, 0, 0, 0};
                bool near[2] = {bool(record.flags & PREF_WINDOW_ANCHOR_LEFT), bool(record.flags & PREF_WINDOW_ANCHOR_TOP)};
                bool far[2] = {bool(record.flags & PREF_WINDOW_ANCHOR_RIGHT),
                               bool(record.flags & PREF_WINDOW_ANCHOR_BOTTOM)};
                float* margins[2][2] = {{&record.left, &record.right}, {&record.top, &record.bottom}};
                for (int axis = 0; axis < 2; ++axis) {
                    bool small = random(2);
                    int32_t p = small ? (int32_t)random(257) - 128 : (int32_t)random(6000) - 1000;
                    int32_t q = small ? (int32_t)random(257) : (int32_t)random(20000);
                    int32_t nearMargin = p, farMargin = q - p;
                    if (near[axis])
                        farMargin = p + q;
                    else if (far[axis])
                        farMargin = p, nearMargin = p + q;
                    *margins[axis][0] = (float)nearMargin + (random(2) ? 0.3f : -0.4f);
                    *margins[axis][1] = (float)farMargin;
                }
                PrefSetWindow(pref, &record);
            }
            uint32_t keys[KEYS];
            memcpy(keys, PrefGetKeys(), sizeof(keys));
            // Actions, the key itself, or anything 16 bits hold: what names
            // no action must come back unbound, not as some other action.
            for (uint32_t n = random(8); n; --n) {
                const uint32_t key = random(KEYS);
                const uint32_t kind = random(4);
                keys[key] = kind == 0   ? key
                            : kind == 1 ? random(0x10000)
                                        : CONST_KEY_FIRST + random(CONST_KEY_TERM - CONST_KEY_FIRST);
            }
            PrefSetKeys(KEYS, keys);
            states.push_back(Snapshot());
        });
        account.push_back(Build(A));
        character.push_back(Build(C));
        EXPECT_LE(account.back().size(), PREF_DATA_MAX_BYTES_ACCT);
        EXPECT_LE(character.back().size(), PREF_DATA_MAX_BYTES_CHAR);
    }
    std::vector<std::string> accountLines = Decode(A, account), characterLines = Decode(C, character);
    ASSERT_EQ(accountLines.size(), states.size());
    ASSERT_EQ(characterLines.size(), states.size());
    for (size_t round = 0; round < states.size(); ++round) {
        for (uint32_t location : {A, C}) {
            const std::string& line = (location == A ? accountLines : characterLines)[round];
            ASSERT_EQ(line.find("ERROR"), std::string::npos) << line;
            // The oracle's reading, over a store of defaults.
            In(PrefResetServerPrefs);
            State want = Now();
            std::vector<std::string> tokens = Words(line);
            if (tokens.size() == 1 && tokens[0] == "-")
                tokens.clear();
            Apply(&want, tokens);
            // What the store held, for this location.
            State held = want;
            const State& stored = states[round];
            for (uint32_t i = 0; i < PREF_FLAGS; ++i) {
                if (PrefFlagInfo(i)->location == location)
                    held.flags[i] = stored.flags[i];
            }
            for (uint32_t i = 0; i < PREF_VALUES; ++i) {
                if (PrefValueInfo(i)->location == location)
                    held.values[i] = stored.values[i];
            }
            if (location == A) {
                std::u16string text = stored.strings[PREF_STRING_SLOT_ORDER];
                held.strings[PREF_STRING_SLOT_ORDER] = text.substr(0, 254);  // what a count byte holds
                memcpy(held.keys, stored.keys, sizeof(held.keys));
                for (uint32_t k = 0; k < KEYS; ++k) {
                    if (held.keys[k] != k && (held.keys[k] < CONST_KEY_FIRST || held.keys[k] >= CONST_KEY_TERM))
                        held.keys[k] = k;
                }
            }
            for (uint32_t i = 0; i < PREF_WINDOWS; ++i) {
                if (PrefWindowInfo(i)->location == location)
                    held.windows[i] = stored.windows[i];
            }
            ExpectSame(held, want, (location == A ? "account " : "character ") + std::to_string(round));
        }
    }
}

// Windows placed by default keep that placement through a save and a load,
// whether they are shown or hidden; so do the places of moved windows.
TEST_F(PrefBlob, HiddenDefaultWindowsSurviveSaveAndLoad) {
    // The default store: nothing to write.
    Bytes blob = Build(A);
    In(PrefResetServerPrefs);
    Load(A, blob);
    Load(C, Build(C));
    In([] {
        for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref)
            EXPECT_TRUE(PrefIsWindowDefault(pref)) << pref;
    });
    // Shown and hidden, by default or moved, each kind in both halves.
    In([] {
        for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref) {
            if (pref == 70)
                continue;  // the local window: not in a blob
            switch (pref % 4) {
                case 1:
                    PrefSetWindowVisible(pref, !PrefIsWindowVisible(pref));  // still placed by default
                    break;
                case 2: {
                    FramePosition position{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, 12, 40, 300, 8};
                    PrefWindow record;
                    PrefWindowFromPosition(pref, &position, &record);
                    PrefSetWindow(pref, &record);
                    break;
                }
                case 3: {
                    FramePosition position{FRAME_ANCHOR_DEFAULT, 3, 0, 90, 0};  // default, with margins
                    PrefWindow record;
                    PrefWindowFromPosition(pref, &position, &record);
                    PrefSetWindow(pref, &record);
                    break;
                }
                default:
                    break;
            }
        }
    });
    State before = Now();
    bool wasDefault[PREF_WINDOWS];
    In([&] {
        for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref)
            wasDefault[pref] = PrefIsWindowDefault(pref);
    });
    Bytes account = Build(A), character = Build(C);
    In(PrefResetServerPrefs);
    Load(A, account);
    Load(C, character);
    State after = Now();
    In([&] {
        for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref) {
            if (pref == 70)
                continue;
            EXPECT_EQ(PrefIsWindowDefault(pref), wasDefault[pref]) << pref;
            EXPECT_TRUE(PrefWindowEquals(after.windows[pref], before.windows[pref]))
                << pref << ": " << Show(after.windows[pref]) << " was " << Show(before.windows[pref]);
        }
    });
    // A reader that knows nothing of the default bit still reads the blobs.
    for (uint32_t location : {A, C}) {
        std::vector<std::string> lines = Decode(location, {location == A ? account : character});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].find("ERROR"), std::string::npos) << lines[0];
    }
}

// The character blob of the default store, byte by byte; then one window.
TEST_F(PrefBlob, CharacterBlobBytes) {
    const Bytes defaults = {5,    0,    'f',  17,   0, 8, 0xC0, 0x3C, 0, 0, 0x10, 0, 0, 0x04, 0x40, 0x3C,
                            0,    0,    0x10, 0,    0, 4, 's',  0,    0, 'v', 1,   0, 0, 'w',  1,    0,
                            0};
    EXPECT_EQ(Build(C), defaults);
    const struct {
        PrefWindow record;
        Bytes entry;
    } cases[] = {
        // Anchored left at 10 to 60: short, p 10 and q 50.
        {{PREF_WINDOW_VISIBLE | PREF_WINDOW_ANCHOR_LEFT, 10, 0, 60, 0}, {0x63, 10, 50, 0, 0}},
        // At 200 the pair is long; so is a q of 255.
        {{PREF_WINDOW_VISIBLE | PREF_WINDOW_ANCHOR_LEFT, 200, 0, 250, 0}, {0x43, 200, 0, 50, 0, 0, 0}},
        {{PREF_WINDOW_ANCHOR_LEFT, 5, 0, 260, 0}, {0x42, 5, 0, 255, 0, 0, 0}},
        {{PREF_WINDOW_ANCHOR_LEFT, 5, 0, 259, 0}, {0x62, 5, 254, 0, 0}},
        {{PREF_WINDOW_ANCHOR_LEFT, 126, 0, 126, 0}, {0x62, 126, 0, 0, 0}},
        {{PREF_WINDOW_ANCHOR_LEFT, 127, 0, 127, 0}, {0x42, 127, 0, 0, 0, 0, 0}},
        // Anchored right: p is the right margin; a negative q counts as 0.
        {{PREF_WINDOW_ANCHOR_RIGHT | PREF_WINDOW_ANCHOR_BOTTOM, 30, 5, 20, 7}, {0x78, 20, 10, 7, 0}},
        {{PREF_WINDOW_ANCHOR_RIGHT, 10, -126, 20.6f, 126}, {0x68, 21, 0, 0x82, 0}},
        // Neither edge: p the near margin, q the sum; -127 is long.
        {{PREF_WINDOW_ANCHOR_TOP, -127, 1, 300, 2}, {0x44, 0x81, 0xFF, 0xAD, 0x00, 1, 1}},
        // Placed by default and shown, where the default hides it: written
        // with the default bit.
        {{PREF_WINDOW_DEFAULT | PREF_WINDOW_VISIBLE, 0, 0, 0, 0}, {0xE1, 0, 0, 0, 0}},
        // Margins beyond 32 bits count as the nearest 32-bit ones; the
        // differences and sums wrap to 16 bits like any other.
        {{PREF_WINDOW_ANCHOR_LEFT, -3e9f, 0, 3e9f, 0}, {0x62, 0, 0, 0, 0}},
        {{PREF_WINDOW_ANCHOR_RIGHT, -INFINITY, 0, INFINITY, 0}, {0x68, 0xFF, 1, 0, 0}},
        {{0, 3e9f, 0, 3e9f, 0}, {0x60, 0xFF, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        In([&] { PrefSetWindow(PREF_WINDOW_CHARACTER, &c.record); });
        Bytes blob = Build(C);
        Bytes section = {'w', (uint8_t)(13 + c.entry.size()), 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40};
        section.insert(section.end(), c.entry.begin(), c.entry.end());
        ASSERT_GE(blob.size(), section.size());
        EXPECT_EQ(Bytes(blob.end() - section.size(), blob.end()), section) << Show(c.record);
    }
}

// The account blob's values of the default store: each key's width code and
// value, low bits first; zero takes code 0 and four bits.
TEST_F(PrefBlob, AccountValueSection) {
    Bytes blob = Build(A);
    const Bytes section = {'v',  18,   0,    8,    0,    0,    0, 0xEF, 0x03, 0x01, 0, 0,
                           0x00, 0x80, 0x30, 0x49, 0x70, 0x49, 0x70, 0x00, 0x00};
    EXPECT_NE(std::search(blob.begin(), blob.end(), section.begin(), section.end()), blob.end());
}

// A SlotOrder of 255 characters loses its last one: a count byte holds 255
// units with the terminator. A blob's text without a terminator is cut and
// terminated.
TEST_F(PrefBlob, LongStrings) {
    std::u16string text(255, u'q');
    In([&] { PrefSetString(PREF_STRING_SLOT_ORDER, text.c_str()); });
    Bytes blob = Build(A);
    In(PrefResetServerPrefs);
    Load(A, blob);
    In([] { EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), std::u16string(254, u'q')); });
    Bytes unterminated = {8, 0, 's', 0, 2, 255};
    for (int i = 0; i < 255; ++i) {
        unterminated.push_back('r');
        unterminated.push_back(0);
    }
    unterminated[3] = (uint8_t)((unterminated.size() - 5) & 0xFF);
    unterminated[4] = (uint8_t)((unterminated.size() - 5) >> 8);
    Load(A, unterminated);
    In([] { EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), std::u16string(255, u'r')); });
}

// Account blobs from versions 4 to 7 put the windows that changed meaning
// back to their defaults; others keep what the blob says.
TEST_F(PrefBlob, OlderAccountVersionsResetMovedWindows) {
    const struct {
        uint16_t version;
        std::vector<uint32_t> reset;
    } cases[] = {{4, {18, 56}}, {5, {7}}, {6, {73}}, {7, {55}}, {8, {}}};
    // Windows 18 (key 57), 56 (39), 7 (0), 73 (16), 55 (17) and 2 (55),
    // each anchored left at 1 to 2.
    const uint32_t windows[][2] = {{18, 57}, {56, 39}, {7, 0}, {73, 16}, {55, 17}, {2, 55}};
    for (const auto& c : cases) {
        Bytes mask(8, 0);
        for (const auto& w : windows)
            mask[w[1] / 8] |= (uint8_t)(1 << (w[1] % 8));
        Bytes payload = {8};
        payload.insert(payload.end(), mask.begin(), mask.end());
        for (size_t i = 0; i < std::size(windows); ++i)
            payload.insert(payload.end(), {0x63, 1, 1, 0, 0});  // one entry a key, in key order
        Bytes blob = {(uint8_t)c.version, 0, 'w', (uint8_t)payload.size(), 0};
        blob.insert(blob.end(), payload.begin(), payload.end());
        In(PrefResetServerPrefs);
        Load(A, blob);
        In([&] {
            for (const auto& w : windows) {
                bool reset = std::find(c.reset.begin(), c.reset.end(), w[0]) != c.reset.end();
                EXPECT_EQ(PrefIsWindowDefault(w[0]), reset) << c.version << " window " << w[0];
            }
        });
    }
}

TEST_F(PrefBlob, UnknownSectionsAreSkipped) {
    // An unknown section whose payload looks like a flag section, then the
    // flags: key 5 (flag 22) set.
    const Bytes blob = {8, 0, 'x', 3, 0, 'f', 9, 9, 'f', 9, 0, 4, 0x20, 0, 0, 0, 0x20, 0, 0, 0, 'Q', 0, 0};
    Load(A, blob);
    In([] { EXPECT_EQ(PrefGetFlag(22), 1u); });
}

using PrefBlobDeathTest = PrefBlob;

// The blob code's own misuse: a location without a blob, a flush with
// nothing to write, a binding the writer cannot hold, a character blob over
// the message's size.
TEST_F(PrefBlobDeathTest, MisuseIsFatal) {
    const uint8_t blob[] = {5, 0};
    EXPECT_DEATH(In([] {
                     TArray<uint8_t> built;
                     PrefDataBuild(PREF_LOCATION_LOCAL, &built);
                 }),
                 "location == PREF_LOCATION_ACCT \\|\\| location == PREF_LOCATION_CHAR");
    EXPECT_DEATH(In([&] { PrefDataLoad(PREF_LOCATION_LOCAL, sizeof(blob), blob); }),
                 "No valid case for switch variable 'location'");
    EXPECT_DEATH(In([] { PrefFlush(A); }), "s_dirtyFlags != 0");
    EXPECT_DEATH(In([] {
                     PrefSetFlag(0, 1);
                     PrefFlush(PREF_LOCATION_COUNT);
                 }),
                 "No valid case for switch variable 'location'");
    EXPECT_DEATH(In([] {
                     uint32_t keys[KEYS];
                     memcpy(keys, PrefGetKeys(), sizeof(keys));
                     keys[5] = 0x10000;
                     PrefSetKeys(KEYS, keys);
                     TArray<uint8_t> built;
                     PrefDataBuild(A, &built);
                 }),
                 "\\*keyPtr <= \\(word\\)-1");
    std::vector<uint8_t> big(257);
    EXPECT_DEATH(CharCliSendPrefs((uint32_t)big.size(), big.data()), "bytes <= sizeof\\(message.data\\)");
}

}  // namespace
