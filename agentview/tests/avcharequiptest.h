// Character views over a written model for the equipment and status tests:
// items by a small table, the held items the character client reports, the
// link objects and broadcasts recorded.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "agentview/avcharanim.h"
#include "agentview/avcharequip.h"
#include "agentview/avcharview.h"
#include "agentview/avfacade.h"
#include "agentview/avmanager.h"
#include "agentview/avseq.h"
#include "agentview/avshadow.h"
#include "agentview/tests/avtestagents.h"
#include "agentview/tests/avtestdevice.h"
#include "agentview/tests/avtestscript.h"
#include "base/rtl/handle.h"
#include "engine/agent/agentint.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlmtlkey.h"
#include "engine/model/model.h"

namespace avequip {

// Items: a sword (type 2), a bow (5), a shield (24), a torch carried in
// hand (6), a staff (22) whose sound type is 3.
constexpr uint32_t kSword = 101, kBow = 102, kShield = 103, kTorch = 104, kStaff = 105, kUnknown = 999;
// The character's own definition, and two replacement model ids: one whose
// model has the transformation, one whose model lacks it.
constexpr uint32_t kDefinition = 5, kBeast = 0x20000010, kPlainBeast = 0x20000011;
// A definition whose model file wears armour: class flag bit 4 (and 0x40,
// which no armour sound reads).
constexpr uint32_t kArmoured = 6;

// Calls are recorded whole and compared field by field through the defaulted operator, so a test
// can match a link's agent, kind, file and direction in one expectation.
struct LinkCall {
    AgentId agent;
    uint32_t kind, file;
    bool add;
    bool operator==(const LinkCall&) const = default;
};
// The length of words depends on the message: three for AV_MSG_CHAR_STATUS, one for the
// resurrected and died messages.
struct Broadcast {
    uint32_t msg;
    std::vector<uint32_t> words;
    bool operator==(const Broadcast&) const = default;
};

// Inline variables give every test source that includes this header the same single copy. The
// paths are set once per suite; SetUp resets the scale, the held items and both records before
// each test.
inline std::string s_walker, s_beast, s_plain, s_armoured;
inline float s_replacementScale = 1;
// Build overwrites this on each call and SetUp leaves it alone, so it tells something only after a
// build in the same test.
inline uint32_t s_lastBuilt = 0;
inline std::map<uint32_t, uint32_t> s_held;  // hand -> item
inline std::vector<LinkCall> s_links;
inline std::vector<Broadcast> s_broadcasts;

// The model files are written with the same keys the views' animation table yields, for stance 0.
// A sequence stored under another key would not match this one.
inline uint32_t Key(uint32_t animation) {
    return AvSeqKey(AvCharAnimGetRow(animation).hash[0], AvSeqStanceLetter(0));
}

// Stands in for the model builder and picks the file by definition; a definition that is none of
// the three special ones gets the walker. Only the two replacement models take s_replacementScale,
// so changing it leaves a character's own model at scale 1. The path is widened character by
// character, which holds for ASCII paths.
inline HComposite Build(AgentId, uint32_t definition, uint32_t, const float position[3], HModel* model,
                        float* scale) {
    s_lastBuilt = definition;
    const std::string& path = definition == kBeast        ? s_beast
                              : definition == kPlainBeast ? s_plain
                              : definition == kArmoured   ? s_armoured
                                                          : s_walker;
    *model = ModelCreate(std::u16string(path.begin(), path.end()).c_str(), position, 0, nullptr);
    *scale = definition == kBeast || definition == kPlainBeast ? s_replacementScale : 1;
    return nullptr;
}

// The values are type, sound type and whether it is carried in hand. An id outside the table, such
// as kUnknown, returns false and leaves out untouched.
inline bool Item(uint32_t item, CharViewItemInfo* out) {
    switch (item) {
    case kSword: *out = {2, 0, 0}; return true;
    case kBow: *out = {5, 0, 0}; return true;
    case kShield: *out = {24, 0, 0}; return true;
    case kTorch: *out = {6, 0, 1}; return true;
    case kStaff: *out = {22, 3, 0}; return true;
    default: return false;
    }
}

class AvCharEquipTest : public AvDeviceTest {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes that run side by side from writing or removing each
        // other's models.
        s_folder = testing::TempDir() + "avcharequip-" + std::to_string(getpid());
        s_walker = s_folder + "/walker.mdl";
        s_beast = s_folder + "/beast.mdl";
        s_plain = s_folder + "/plain.mdl";
        s_armoured = s_folder + "/armoured.mdl";
        // Stand (2), its fidget (6), combat idle (3), dead (61), death (62),
        // resurrection (34), the poses (8..11, 14, 16) and the walk.
        std::string walker = AvTestScript("avcharviewmodel.py", s_walker);
        std::string beast = AvTestScript("avcharviewmodel.py", s_beast);
        // The flags are hexadecimal: 50 is 0x10, which is bit 4, plus 0x40.
        std::string armoured = AvTestScript("avcharviewmodel.py", s_armoured) + " flags:50";
        char arg[64];
        for (uint32_t a : {2u, 3u, 6u, 8u, 9u, 10u, 11u, 14u, 16u, 17u, 34u, 61u, 62u}) {
            // The key is written in hex and the number after it in decimal. The longest result is
            // 16 characters, a space, 8 digits, a colon, 50000 and a colon, so it fits arg.
            std::snprintf(arg, sizeof arg, " %x:%u:", Key(a), 50000u);
            walker += arg;
            beast += arg;
            armoured += arg;
        }
        // Only the beast gets this sequence; the walker and the armoured model lack it as well as
        // the plain one.
        std::snprintf(arg, sizeof arg, " %x:%u:", Key(CHAR_VIEW_ANIM_TRANSFORM), 50000u);
        beast += arg;
        // Only standing and lying: neither the transformation nor the pose it
        // falls back to.
        std::string plain = AvTestScript("avcharviewmodel.py", s_plain);
        for (uint32_t a : {2u, 6u, 61u}) {
            std::snprintf(arg, sizeof arg, " %x:%u:", Key(a), 50000u);
            plain += arg;
        }
        ASSERT_EQ(std::system(plain.c_str()), 0) << plain;
        ASSERT_EQ(std::system(walker.c_str()), 0) << walker;
        ASSERT_EQ(std::system(beast.c_str()), 0) << beast;
        ASSERT_EQ(std::system(armoured.c_str()), 0) << armoured;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

    void SetUp() override {
        AvDeviceTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before the world is opened.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(AvTestOpenWorld());
        s_replacementScale = 1;
        s_held.clear();
        s_links.clear();
        s_broadcasts.clear();
        CharViewSetModelBuilder(Build);
        CharViewSource source{};
        source.localPlayerId = [] { return 77u; };
        source.allegiance = [](AgentId) { return 3u; };
        source.prefEnum = [](uint32_t) { return 3; };
        CharViewSetSource(source);
        CharViewEquipSource equip{};
        equip.item = Item;
        // The count test keeps the lookup from inserting an entry for an empty hand, which reports
        // item 0.
        equip.heldItem = [](AgentId, uint32_t hand) { return s_held.count(hand) ? s_held[hand] : 0u; };
        CharViewSetEquipSource(equip);
        CharViewHooks hooks{};
        hooks.link = [](AgentId agent, uint32_t kind, uint32_t file, bool add) {
            s_links.push_back({agent, kind, file, add});
        };
        CharViewSetHooks(hooks);
        // For a status message first is the address of three words, copied here at once; for the
        // other two it is the value itself. Reading it the wrong way would dereference a plain
        // number. Other messages are not recorded.
        AvSetBroadcast([](uint32_t msg, uintptr_t first, uintptr_t) {
            if (msg == AV_MSG_CHAR_STATUS) {
                const auto* w = reinterpret_cast<const uint32_t*>(first);
                s_broadcasts.push_back({msg, {w[0], w[1], w[2]}});
            } else if (msg == AV_MSG_CHAR_RESURRECTED || msg == AV_MSG_CHAR_DIED) {
                s_broadcasts.push_back({msg, {(uint32_t)first}});
            }
        });
        AvStartup();
        const float eye[3] = {1000, 1000, -500}, target[3] = {1000, 1100, 0};
        AvSetCamera(eye, target);
    }
    // GoogleTest runs this even after a fatal failure in SetUp. The views shut down first, while
    // the hooks, sources and builder are still set, and the agents, map and models they use go
    // afterwards.
    void TearDown() override {
        AvShutdown();
        AgentRemoveAll(1);
        AvSetBroadcast(nullptr);
        CharViewSetHooks({});
        CharViewSetEquipSource({});
        CharViewSetModelBuilder(nullptr);
        CharViewSetSource({});
        MapUnload();
        PathTestMapReset();
        ModelShutdown();
        AvDeviceTest::TearDown();
    }
    // The time record and the step carry the same time, 100 ms being sent as 100 and stepped as
    // 0.1 s. The handles AvRender puts in draw are closed here, and m_rec is emptied, so a test
    // cannot read afterwards what this frame recorded.
    void Frame(uint32_t ms = 100) {
        AvTestRecord(30).U(ms).Send();
        AvStep(ms / 1000.0f);
        std::vector<HGrModel> draw;
        AvRender(ms / 1000.0f, &draw, nullptr, nullptr);
        for (HGrModel h : draw)
            HandleClose(h);
        m_rec.Clear();
    }
    // The cast is unchecked; a null result stays null.
    static AvCharView* View(AgentId agent) { return static_cast<AvCharView*>(ManagerFindCharView(agent)); }
    // Character `agent` (a player with `player` not 0) after a first frame.
    AvCharView* Create(AgentId agent, uint32_t player = 0, uint32_t definition = kDefinition) {
        // The agent is created before the character that is built on it. If the character is
        // refused, the result is null and no frame runs; otherwise the view returned has already
        // lived through 100 ms.
        AvTestCreateAgent(agent, 1000, 1000);
        if (!AvCharCreatePlayer(agent, definition, player))
            return nullptr;
        Frame();
        return View(agent);
    }
    // The links of a kind the view holds now, by replaying the record.
    static std::vector<uint32_t> Held(AgentId agent, uint32_t kind) {
        std::vector<uint32_t> files;
        for (const LinkCall& l : s_links) {
            if (l.agent != agent || l.kind != kind)
                continue;
            // A removal empties the whole list whatever file it names: add 7, add 8, remove 7
            // leaves nothing.
            if (l.add)
                files.push_back(l.file);
            else
                files.clear();
        }
        return files;
    }
    static bool HasTexture(AvCharView* v, uint32_t id) {
        // The ids are bytes, so an id above 255 is never found.
        const uint8_t* ids = MdlInstMtlTarget(ModelInstFrom(v->m_model)).mtl->effectIds;
        return std::count(ids, ids + MODEL_MAX_EFFECT_IDS, id) > 0;
    }

    static inline std::string s_folder;
};

}  // namespace avequip
