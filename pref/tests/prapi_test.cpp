// The store's operations: getting and setting each kind, the notices, the
// mapped values, window records, key bindings, the chat filter, the resets
// and the recommended graphics settings.
#include <cstdio>
#include <cstring>
#include <string>

#include "char/charpref.h"
#include "engine/frame/frkey.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "net/gamelib/gcaccountint.h"
#include "pref/prcompat.h"
#include "pref/prdataint.h"
#include "pref/tests/prtest.h"
#include "tests/support/testlog.h"

namespace {

constexpr uint32_t A = PREF_LOCATION_ACCT, C = PREF_LOCATION_CHAR, L = PREF_LOCATION_LOCAL;

class PrefStore : public PrefTest {
protected:
    static uint32_t Dirty() {
        uint32_t dirty = 0;
        In([&] { dirty = PrefTestDirtyFlags(); });
        return dirty;
    }
    std::vector<std::pair<uint32_t, uint32_t>> Seen(uint32_t msgId) {
        std::vector<std::pair<uint32_t, uint32_t>> seen;
        for (const PrefNoticeSeen& notice : Notices()) {
            if (notice.msgId == msgId)
                seen.push_back({notice.pref, notice.value});
        }
        return seen;
    }
};

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(PrefStore, EnumSelectsTheFirstOptionWithTheValue) {
    const struct {
        uint32_t pref;
        int32_t set;
        int32_t value;
        uint32_t index;
        bool notice;
    } cases[] = {
        {PREF_ENUM_UI_SCALE, 0, 0, 1, false},   // held already
        {PREF_ENUM_UI_SCALE, -1, -1, 0, true},
        {PREF_ENUM_UI_SCALE, 2, 2, 3, true},
        {PREF_ENUM_UI_SCALE, 7, -1, 0, true},   // no such option: the first
        {PREF_ENUM_UI_SCALE, 9, -1, 0, false},  // the first again: no change
        {PREF_ENUM_MULTI_SAMPLE, 4, 4, 4, true},
        {PREF_ENUM_CHAR_SORT_ORDER, 3, 0, 0, false},
    };
    for (const auto& c : cases) {
        Notices().clear();
        int32_t value = 0;
        uint32_t index = 0;
        In([&] {
            PrefSetEnum(c.pref, c.set);
            value = PrefGetEnum(c.pref);
            index = PrefGetEnumIndex(c.pref);
        });
        EXPECT_EQ(value, c.value) << c.pref << " " << c.set;
        EXPECT_EQ(index, c.index) << c.pref << " " << c.set;
        EXPECT_EQ(Seen(PREF_MSG_ENUM_CHANGED), (c.notice ? Pairs{{c.pref, c.index}} : Pairs{})) << c.set;
    }
    EXPECT_EQ(Dirty(), 1u << L);
}

TEST_F(PrefStore, FlagsChangeOnlyBetweenZeroAndNonZero) {
    // Flag 45 (local) holds 1, flag 11 (character) holds 1, flag 0 (account) 0.
    const struct {
        uint32_t pref, set, held;
        bool notice;
    } cases[] = {{45, 5, 1, false}, {45, 0, 0, true}, {45, 7, 7, true}, {11, 1, 1, false}, {11, 0, 0, true},
                 {0, 0, 0, false},  {0, 3, 3, true}};
    for (const auto& c : cases) {
        Notices().clear();
        uint32_t held = 0;
        In([&] {
            PrefSetFlag(c.pref, c.set);
            held = PrefGetFlag(c.pref);
        });
        EXPECT_EQ(held, c.held) << c.pref << " " << c.set;
        EXPECT_EQ(Seen(PREF_MSG_FLAG_CHANGED), (c.notice ? Pairs{{c.pref, c.set}} : Pairs{})) << c.pref;
    }
    EXPECT_EQ(Dirty(), (1u << A) | (1u << C) | (1u << L));
}

TEST_F(PrefStore, FlagFiveOverOneMarksNothing) {
    In([] { PrefSetFlag(45, 5); });
    EXPECT_EQ(Dirty(), 0u);
    EXPECT_TRUE(Notices().empty());
}

TEST_F(PrefStore, StringsCompareByTheRowsCase) {
    const struct {
        uint32_t pref;
        const char16_t* before;
        const char16_t* set;
        const char16_t* held;  // afterwards
    } cases[] = {
        {0, u"", u"Player@Example.Test", u"Player@Example.Test"},
        {0, u"Player@Example.Test", u"player@EXAMPLE.test", u"Player@Example.Test"},  // Email ignores ASCII case
        {0, u"pl\u00c4yer", u"pl\u00e4yer", u"pl\u00e4yer"},                          // and only ASCII
        {1, u"abc", u"ABC", u"ABC"},                                                    // SlotOrder keeps case
        {1, u"ABC", u"ABC", u"ABC"},
        {2, u"", u"", u""},
    };
    for (const auto& c : cases) {
        bool changed = std::u16string(c.before) != c.held;
        In([&] {
            PrefTestReset();
            PrefInitialize();
            PrefSetStringInternal(c.pref, c.before, false);
            PrefTest::s_notices.clear();
            PrefSetString(c.pref, c.set);
            EXPECT_EQ(std::u16string(PrefGetString(c.pref)), std::u16string(c.held));
        });
        EXPECT_EQ(Dirty(), changed ? 1u << PrefStringInfo(c.pref)->location : 0u) << c.pref;
    }
    EXPECT_TRUE(Notices().empty());
    // At most 255 characters are kept.
    std::u16string longText(300, u'x');
    In([&] {
        PrefSetString(2, longText.c_str());
        EXPECT_EQ(std::u16string(PrefGetString(2)), std::u16string(255, u'x'));
    });
}

TEST_F(PrefStore, SetValueAlwaysNotifiesWithTheValueHeld) {
    In([] {
        PrefSetValue(36, 120);  // CameraFov: out of range gives the minimum
        PrefSetValue(36, 50);   // unchanged, still announced
        PrefSetValue(2, 9);
    });
    EXPECT_EQ(Seen(PREF_MSG_VALUE_CHANGED), (Pairs{{36, 50}, {36, 50}, {2, 9}}));
    EXPECT_EQ(Dirty(), 1u << L);
}

// The mapped-value array holds an entry exactly for the values whose stored
// form differs from their client value.
TEST_F(PrefStore, MappedValuesKeepTheirStoredForm) {
    const struct {
        uint32_t pref, client, stored;
    } cases[] = {
        {0, 1, 1}, {0, 2, 7}, {0, 0, 3}, {16, 6, 1}, {16, 5, 0}, {17, 1, 9}, {17, 0, 0}, {18, 4, 300}, {18, 3, 30},
    };
    // The first pair's value is the default; its stored form counts from the
    // start.
    In([] {
        EXPECT_EQ(PrefGetValue(0), 0u);
        EXPECT_EQ(PrefGetValueStored(0), 3u);
        EXPECT_EQ(PrefGetValue(16), 5u);
        EXPECT_EQ(PrefGetValueStored(16), 0u);
    });
    for (const auto& c : cases) {
        In([&] {
            PrefSetValue(c.pref, c.client);
            EXPECT_EQ(PrefGetValue(c.pref), c.client);
            EXPECT_EQ(PrefGetValueStored(c.pref), c.stored) << c.pref << " " << c.client;
        });
    }
    // Loading goes the other way: an unknown stored value gives the first pair.
    const struct {
        uint32_t pref, stored, client;
    } loads[] = {{18, 300, 4}, {18, 2, 2}, {18, 31, 2}, {0, 7, 2}, {0, 0, 0}, {17, 9, 1}, {29, 12345, 12345}};
    for (const auto& c : loads) {
        In([&] {
            PrefSetValueStored(c.pref, c.stored, false);
            EXPECT_EQ(PrefGetValue(c.pref), c.client) << c.pref << " " << c.stored;
        });
    }
    EXPECT_EQ(Dirty(), 1u << A);
}

TEST_F(PrefStore, WindowsCompareAfterRounding) {
    const uint32_t pref = 10;
    PrefWindow moved{PREF_WINDOW_VISIBLE | PREF_WINDOW_ANCHOR_LEFT | PREF_WINDOW_ANCHOR_TOP, 10.2f, 20.0f, 300.0f,
                     400.0f};
    In([&] { EXPECT_FALSE(PrefSetWindow(pref, &moved)); });
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0].msgId, PREF_MSG_WINDOW_CHANGED);
    EXPECT_EQ(Notices()[0].pref, pref);
    EXPECT_EQ(Notices()[0].record.left, 10.2f);
    EXPECT_EQ(Dirty(), 1u << A);
    uint32_t armed = 0;
    In([&] { armed = PrefTestFlushDelay(A); });
    EXPECT_EQ(armed, 30000u);
    Notices().clear();
    // Less than half a unit apart: the same place.
    const PrefWindow near[] = {
        {moved.flags, 9.8f, 20.4f, 299.6f, 400.49f},
        {moved.flags, 10.4f, 19.6f, 300.3f, 399.5f},
    };
    for (const PrefWindow& record : near) {
        In([&] { EXPECT_TRUE(PrefSetWindow(pref, &record)); });
    }
    EXPECT_TRUE(Notices().empty());
    PrefWindow held;
    In([&] { PrefGetWindow(pref, &held); });
    EXPECT_EQ(held.left, 10.2f);  // the stored record stays as it was
    // Flags compare exactly.
    PrefWindow hidden = moved;
    hidden.flags &= ~PREF_WINDOW_VISIBLE;
    In([&] {
        EXPECT_FALSE(PrefSetWindow(pref, &hidden));
        EXPECT_FALSE(PrefIsWindowVisible(pref));
        EXPECT_FALSE(PrefIsWindowDefault(pref));
        PrefSetWindowVisible(pref, true);
        PrefSetWindowVisible(pref, true);
        EXPECT_TRUE(PrefIsWindowVisible(pref));
        PrefResetWindow(pref);
        EXPECT_TRUE(PrefIsWindowDefault(pref));
        PrefResetWindow(pref);
    });
    // Hidden, shown, reset: three notices.
    EXPECT_EQ(Notices().size(), 3u);
}

TEST_F(PrefStore, WindowRecordsFromAndToFramePositions) {
    const struct {
        uint32_t anchors;
        uint32_t flags;  // besides the visibility kept from the stored record
    } cases[] = {
        {0, 0},
        {FRAME_ANCHOR_DEFAULT, PREF_WINDOW_DEFAULT},
        {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, PREF_WINDOW_ANCHOR_LEFT | PREF_WINDOW_ANCHOR_TOP},
        {FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM, PREF_WINDOW_ANCHOR_RIGHT | PREF_WINDOW_ANCHOR_BOTTOM},
        {0x1F, 0x3E},
    };
    for (uint32_t pref : {0u, 60u}) {  // visible by default, hidden by default
        for (const auto& c : cases) {
            FramePosition position{c.anchors, 1.5f, -2.0f, 3.25f, 4.0f};
            PrefWindow record;
            FramePosition back;
            In([&] {
                PrefWindowFromPosition(pref, &position, &record);
                PrefWindowToPosition(&record, &back);
            });
            EXPECT_EQ(record.flags, c.flags | (pref == 0 ? PREF_WINDOW_VISIBLE : 0u)) << c.anchors;
            EXPECT_EQ(record.left, 1.5f);
            EXPECT_EQ(record.bottom, -2.0f);
            EXPECT_EQ(record.right, 3.25f);
            EXPECT_EQ(record.top, 4.0f);
            EXPECT_EQ(back.anchors, c.anchors);
            EXPECT_EQ(memcmp(&back.left, &position.left, 4 * sizeof(float)), 0);
        }
    }
    EXPECT_TRUE(Notices().empty());  // neither stores anything
    EXPECT_EQ(Dirty(), 0u);
}

TEST_F(PrefStore, KeysReplaceTheRemapTable) {
    uint32_t keys[KEYS];
    In([&] { memcpy(keys, PrefGetKeys(), sizeof(keys)); });
    EXPECT_EQ(memcmp(keys, ConstKeyGetDefaultBindings(), sizeof(keys)), 0);
    uint32_t table[FRAME_KEYS];
    FrameGetKeyRemapTable(FRAME_KEYS, table);
    EXPECT_EQ(memcmp(table, keys, sizeof(keys)), 0);
    In([&] { PrefSetKeys(KEYS, keys); });
    EXPECT_EQ(Dirty(), 0u);
    keys[40] = 250;
    keys[0] = 7;
    In([&] { PrefSetKeys(KEYS, keys); });
    EXPECT_EQ(Dirty(), 1u << A);
    FrameGetKeyRemapTable(FRAME_KEYS, table);
    EXPECT_EQ(table[40], 250u);
    EXPECT_EQ(table[0], 7u);
}

TEST_F(PrefStore, ChatFilterLevel) {
    const struct {
        uint32_t territory, strict, off, level;
    } cases[] = {{0, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 0}, {0, 1, 1, 2}, {4, 0, 1, 0},
                 {5, 0, 0, 3}, {6, 0, 1, 3}, {7, 1, 0, 2}, {0xFFFFFFFF, 0, 0, 1}};
    for (const auto& c : cases) {
        GcAccountSetTerritory(c.territory);
        uint32_t level = 9;
        In([&] {
            PrefSetFlag(PREF_FLAG_CHAT_FILTER_STRICT, c.strict);
            PrefSetFlag(PREF_FLAG_CHAT_FILTER_OFF, c.off);
            level = PrefGetChatFilter();
            EXPECT_EQ(PrefGetChatFilterLevel(), level);
        });
        EXPECT_EQ(level, c.level) << c.territory << " " << c.strict << c.off;
    }
    GcAccountSetTerritory(0);
    for (uint32_t level : {0u, 1u, 2u}) {
        Notices().clear();
        In([&] {
            PrefSetChatFilter(level);
            EXPECT_EQ(PrefGetChatFilter(), level);
        });
    }
    // Setting level 1 after 2 clears flag 2 through the flag path.
    Notices().clear();
    In([] { PrefSetChatFilter(1); });
    EXPECT_EQ(Seen(PREF_MSG_FLAG_CHANGED), (Pairs{{PREF_FLAG_CHAT_FILTER_STRICT, 0}}));
}

// A login resets the server locations: pending writes are forgotten, the
// account and character settings are back to their defaults, the local ones
// and the values a login keeps stay.
TEST_F(PrefStore, ResetServerPrefsForgetsPendingWrites) {
    const PrefWindow placed{PREF_WINDOW_VISIBLE, 5, 5, 50, 50};
    In([&] {
        PrefSetFlag(0, 1);    // account, reset to 0
        PrefSetFlag(17, 1);   // account, kept
        PrefSetFlag(12, 0);   // character
        PrefSetFlag(20, 1);   // local
        PrefSetValue(3, 99);  // kept
        PrefSetValue(40, 2);
        PrefSetValue(17, 1);
        PrefSetString(PREF_STRING_SLOT_ORDER, u"x");
        PrefSetWindow(70, &placed);  // the local window
        PrefSetWindow(5, &placed);
        uint32_t keys[KEYS];
        memcpy(keys, PrefGetKeys(), sizeof(keys));
        keys[3] = 99;
        PrefSetKeys(KEYS, keys);
    });
    EXPECT_EQ(Dirty(), 7u);
    In(PrefResetServerPrefs);
    EXPECT_EQ(Dirty(), 1u << L);
    In([] {
        EXPECT_EQ(PrefGetFlag(0), 0u);
        EXPECT_EQ(PrefGetFlag(17), 1u);
        EXPECT_EQ(PrefGetFlag(12), 1u);
        EXPECT_EQ(PrefGetFlag(20), 1u);
        EXPECT_EQ(PrefGetValue(3), 99u);
        EXPECT_EQ(PrefGetValue(40), 0u);
        EXPECT_EQ(PrefGetValue(17), 0u);
        EXPECT_EQ(PrefGetValueStored(17), 0u);
        EXPECT_EQ(PrefGetString(PREF_STRING_SLOT_ORDER)[0], 0);
        EXPECT_TRUE(PrefIsWindowDefault(5));
        EXPECT_TRUE(PrefIsWindowDefault(70));  // every window
        EXPECT_EQ(memcmp(PrefGetKeys(), ConstKeyGetDefaultBindings(), KEYS * 4), 0);
    });
    // Nothing of the server locations is written after the reset.
    Step(31000);
    EXPECT_TRUE(PrefTestCharacterSends().empty());
    EXPECT_EQ(AccountUploads(), 0u);
}

// The server's reset of the sealed deck (message 222 in the character
// module, which cannot call the store) reaches the store through the setters
// the store installs when it starts: the seed, a count of 20 and every
// campaign on, to be written with the local settings.
TEST_F(PrefStore, TheServersSealedDeckResetSetsItsPreferences) {
    In([] {
        for (uint32_t flag = 73; flag <= 77; ++flag)
            PrefSetFlag(flag, 0);
    });
    Step(31000);
    Notices().clear();
    In([] { CharCliSkillbarReset(7, 0x5eed); });
    EXPECT_EQ(Seen(PREF_MSG_VALUE_CHANGED), (Pairs{{34, 0x5eed}, {35, 20}}));
    EXPECT_EQ(Seen(PREF_MSG_FLAG_CHANGED), (Pairs{{73, 1}, {74, 1}, {75, 1}, {76, 1}, {77, 1}}));
    In([] {
        EXPECT_EQ(PrefGetValue(34), 0x5eedu);
        EXPECT_EQ(PrefGetValue(35), 20u);
        for (uint32_t flag = 73; flag <= 77; ++flag)
            EXPECT_EQ(PrefGetFlag(flag), 1u) << flag;
    });
    EXPECT_EQ(Dirty(), 1u << L);
}

TEST_F(PrefStore, CharacterLoadHidesTheCharacterWindowFirst) {
    In([] { PrefSetWindowVisible(PREF_WINDOW_CHARACTER, true); });
    Notices().clear();
    In([] { PrefLoadCharacterData(0, nullptr); });
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0].pref, PREF_WINDOW_CHARACTER);
    EXPECT_EQ(Notices()[0].record.flags & PREF_WINDOW_VISIBLE, 0u);
    In([] { EXPECT_FALSE(PrefIsWindowVisible(PREF_WINDOW_CHARACTER)); });
    // The forwarder of the character client's name does the same.
    In([] {
        PrefSetWindowVisible(PREF_WINDOW_CHARACTER, true);
        PrefSetServerData(0, nullptr);
        EXPECT_FALSE(PrefIsWindowVisible(PREF_WINDOW_CHARACTER));
    });
}

TEST_F(PrefStore, NextCharacterStartsFromTheDefaultCharacterWindow) {
    // The writer leaves a window at its default out: a blob without the
    // character window must leave it at the default, not at the place the
    // previous character gave it, and so write back unchanged.
    TArray<uint8_t> second;
    In([&] { PrefDataBuild(C, &second); });
    In([] {
        PrefWindow moved;
        PrefGetWindow(PREF_WINDOW_CHARACTER, &moved);
        moved.flags = PREF_WINDOW_VISIBLE | PREF_WINDOW_ANCHOR_LEFT | PREF_WINDOW_ANCHOR_TOP;
        moved.left = 40;
        moved.top = 25;
        PrefSetWindow(PREF_WINDOW_CHARACTER, &moved);
    });
    Notices().clear();
    In([&] { PrefLoadCharacterData(second.Count(), second.Ptr()); });
    TArray<uint8_t> written;
    In([&] {
        EXPECT_TRUE(PrefIsWindowDefault(PREF_WINDOW_CHARACTER));
        PrefDataBuild(C, &written);
    });
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), std::vector<uint8_t>(second.begin(), second.end()));
    // The frames hear of the window's return.
    ASSERT_FALSE(Notices().empty());
    EXPECT_EQ(Notices().back().pref, PREF_WINDOW_CHARACTER);
    EXPECT_EQ(Notices().back().record.flags, (uint32_t)PREF_WINDOW_DEFAULT);
}

TEST_F(PrefStore, AccountLoadHandsTheBindingsToTheFrames) {
    uint32_t table[FRAME_KEYS];
    for (uint32_t& entry : table)
        entry = 1;
    FrameSetKeyRemapTable(FRAME_KEYS, table);
    // One binding pair: key 9 delivers 290.
    const uint8_t blob[] = {8, 0, 'K', 6, 0, 1, 0, 9, 0, 0x22, 0x01};
    In([&] { PrefLoadAccountData(sizeof(blob), blob); });
    FrameGetKeyRemapTable(FRAME_KEYS, table);
    EXPECT_EQ(table[9], 290u);
    EXPECT_EQ(table[10], ConstKeyGetDefaultBindings()[10]);
    EXPECT_EQ(Dirty(), 0u);  // loading writes nothing back
}

// A stored binding is an action code or the key itself; anything else
// would reach the frames as a key of its own and is unbound.
TEST_F(PrefStore, StoredBindingsThatNameNoActionUnbindTheirKey) {
    const struct {
        uint32_t key, binding, want;
    } cases[] = {
        {9, 127, 9},      {9, 128, 128},   {9, 297, 297}, {9, 298, 9}, {9, 9, 9},
        {9, 10, 9},       {9, 0xFFFF, 9},  {0, 0, 0},     {116, 200, 200}, {116, 5, 116},
    };
    for (const auto& c : cases) {
        const uint8_t blob[] = {8,   0, 'K', 6, 0, 1, 0, (uint8_t)c.key, (uint8_t)(c.key >> 8), (uint8_t)c.binding,
                                (uint8_t)(c.binding >> 8)};
        uint32_t got = 0xDEAD;
        In([&] {
            PrefResetServerPrefs();
            PrefLoadAccountData(sizeof(blob), blob);
            got = PrefGetKeys()[c.key];
        });
        EXPECT_EQ(got, c.want) << "key " << c.key << " bound to " << c.binding;
        uint32_t table[FRAME_KEYS] = {};
        FrameGetKeyRemapTable(FRAME_KEYS, table);
        EXPECT_EQ(table[c.key], c.want) << "the frames' table, key " << c.key;
    }
}

TEST_F(PrefStore, RecommendedGraphicsSettings) {
    const struct {
        uint32_t source, caps;
        uint64_t memory;
        uint32_t c, b;
        PrefGraphicsDefaults want;  // reflections, shadows, terrain, post, extra, texture
    } cases[] = {
        // At start-up from adapter 0: c and b count as 1.
        {PREF_GRAPHICS_SOURCE_ADAPTER, 0, 0, 0, 0, {0, 1, 1, 0, 0, 2}},
        {PREF_GRAPHICS_SOURCE_ADAPTER, 0x808100, 128u << 20, 0, 0, {2, 2, 3, 1, 0, 0}},
        {PREF_GRAPHICS_SOURCE_ADAPTER, 0x100, (32u << 20) - 524288, 0, 0, {2, 1, 2, 0, 0, 0}},  // rounds to 32
        {PREF_GRAPHICS_SOURCE_ADAPTER, 0x100, (32u << 20) - 524289, 0, 0, {0, 1, 2, 0, 0, 0}},  // 31
        {PREF_GRAPHICS_SOURCE_ADAPTER, 0x8100, 16u << 20, 0, 0, {0, 1, 2, 0, 0, 1}},
        {PREF_GRAPHICS_SOURCE_ADAPTER, 0x8100, 8u << 20, 0, 0, {0, 1, 1, 0, 0, 2}},
        {PREF_GRAPHICS_SOURCE_ADAPTER, 0x808000, 64ull << 30, 0, 0, {0, 2, 1, 1, 0, 0}},
        // From the device's metrics.
        {PREF_GRAPHICS_SOURCE_DEVICE, 0x808100, 256u << 20, 2, 2, {3, 2, 3, 1, 1, 0}},
        {PREF_GRAPHICS_SOURCE_DEVICE, 0x808100, 256u << 20, 0, 0, {1, 1, 1, 0, 0, 0}},
        {PREF_GRAPHICS_SOURCE_DEVICE, 0x808100, 256u << 20, 1, 0, {1, 1, 3, 1, 0, 0}},
        {PREF_GRAPHICS_SOURCE_DEVICE, 0x808100, 256u << 20, 0, 0xFFFFFFFF, {1, 1, 3, 0, 0, 0}},  // b of -1
        {PREF_GRAPHICS_SOURCE_DEVICE, 0x100, 33u << 20, 0, 1, {2, 2, 2, 0, 0, 0}},
        {PREF_GRAPHICS_SOURCE_DEVICE, 0x8100, 32u << 20, 1, 1, {2, 1, 2, 0, 0, 0}},
        {PREF_GRAPHICS_SOURCE_DEVICE, 0x808000, 63u << 20, 5, 0, {0, 1, 1, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        if (c.source == PREF_GRAPHICS_SOURCE_ADAPTER) {
            GrFakeSetAdapterFlags(c.caps);
            GrFakeSetAdapterMemory(c.memory);
        } else {
            GrFakeSetMetric(19, c.caps);
            GrFakeSetMetric(25, (uint32_t)c.memory);
            GrFakeSetMetric(20, c.c);
            GrFakeSetMetric(21, c.b);
        }
        PrefGraphicsDefaults got;
        In([&] { PrefDetectGraphicsDefaults(c.source, &got); });
        EXPECT_EQ(memcmp(&got, &c.want, sizeof(got)), 0)
            << c.source << " caps " << c.caps << " memory " << c.memory << " c " << c.c << " b " << c.b << ": "
            << got.reflections << got.shadows << got.terrain << got.postProcess << got.extra << got.textureDetail;
    }
    // Start-up takes its graphics defaults from adapter 0 and stores nothing
    // else of the recommendation.
    GrFakeSetAdapterFlags(0x808100);
    GrFakeSetAdapterMemory(128u << 20);
    In([] {
        PrefTestReset();
        PrefInitialize();
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_REFLECTIONS), 2);
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), 2);
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY), 3);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), 1u);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_TEXTURE_LOD), 0u);
    });
}

using PrefStoreDeathTest = PrefStore;

TEST_F(PrefStoreDeathTest, MisuseIsFatal) {
    EXPECT_DEATH(In([] { PrefGetFlag(PREF_FLAGS); }), "pref < PREF_FLAGS");
    EXPECT_DEATH(In([] { PrefSetEnum(PREF_ENUMS, 0); }), "pref < PREF_ENUMS");
    EXPECT_DEATH(In([] { PrefGetValue(PREF_VALUES); }), "pref < PREF_VALUES");
    EXPECT_DEATH(In([] { PrefGetString(PREF_STRINGS); }), "pref < PREF_STRINGS");
    EXPECT_DEATH(In([] { PrefIsWindowVisible(PREF_WINDOWS); }), "pref < PREF_WINDOWS");
    EXPECT_DEATH(In([] { PrefSetKeys(KEYS - 1, PrefGetKeys()); }), "count == KEYS");
    EXPECT_DEATH(In([] { PrefMarkDirty(PREF_LOCATION_COUNT, 0); }), "location < PREF_LOCATION_COUNT");
    EXPECT_DEATH(In([] { PrefMarkDirty(A, 2); }), "volatility < arrsize\\(s_delay\\)");
    EXPECT_DEATH(In([] { PrefDetectGraphicsDefaults(2, nullptr); }), "result");
    // A mapped value set to a client value no pair has.
    EXPECT_DEATH(In([] { PrefSetValue(16, 9); }), "mappingPtr != mappingTerm");
    EXPECT_DEATH(In(PrefInitialize), "!s_initialized");
    EXPECT_DEATH(In([] {
                     PrefTestReset();
                     PrefGetFlag(0);
                 }),
                 "s_initialized");
}

// A strict value that its clamp would change is the caller's fault: logged,
// then fatal.
void LogToStderr(int, const char16_t* text) {
    fprintf(stderr, "%s\n", Narrow(text).c_str());
}

TEST_F(PrefStoreDeathTest, StrictValueOutOfRange) {
    EXPECT_DEATH(
        {
            LogSinkInstall(LogToStderr);
            In([] { PrefSetValue(27, 101); });
        },
        "Pref: Client value out of range \\(pref: 27, value: 101, clamped: 0\\)(.|\n)*clampedValue == clientValue");
    LogCapture capture;
    In([] { PrefSetValue(27, 100); });
    EXPECT_TRUE(s_logged.empty());
    EXPECT_DEATH(In([] { PrefSetValue(PREF_VALUE_LANGUAGE, 7); }), "clampedValue == clientValue");
}

TEST_F(PrefStoreDeathTest, MappedValueWithoutAProcedure) {
    PrefSetMappingProc(nullptr);
    EXPECT_DEATH(In([] { PrefSetValue(0, 1); }), "info.getMappingProc");
    PrefSetMappingProc([](uint32_t, const PrefValueMapping** table, uint32_t* length) {
        *table = nullptr;
        *length = 0;
    });
    EXPECT_DEATH(In([] { PrefSetValue(0, 1); }), "mappingPtr");
}

}  // namespace
