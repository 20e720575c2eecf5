#include "agentview/avcharappearance.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <vector>

#include "agentview/avmap.h"
#include "agentview/tests/avcharequiptest.h"
#include "agentview/tests/avtestscript.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlpreload.h"
#include "composite/compositeobj.h"
#include "composite/compositeobjint.h"

namespace {

using namespace avequip;

TEST(AvCharAppearanceEntry, TheIdTheTintAndTheDye) {
    const struct {
        uint32_t packed, value;
        bool set;
        CharViewAppearanceEntry want;
    } cases[] = {
        {0, 0x1234, false, {}},
        {0x00200000, 0x1234, false, {}},  // a tint without an id
        {0x0005, 0x1234, true, {5, 0x1234, 43}},
        {0x00200007, 0, true, {7, 0, 0x20}},
        {0x00FF0007, 9, true, {7, 9, 0xFF}},
        {0x01000007, 9, true, {7, 9, 0xFF}},  // held at a byte, not wrapped to 0
        {0xFFFF8001, 9, true, {0x8001, 9, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packed);
        CharViewAppearanceEntry e;
        EXPECT_EQ(CharViewAppearanceEntryOf(c.packed, c.value, &e), c.set);
        EXPECT_EQ(e.id, c.want.id);
        EXPECT_EQ(e.dye, c.want.dye);
        EXPECT_EQ(e.tint, c.want.tint);
    }
}

// Agent -> appearance; agent -> the five (packed, value) entries.
std::map<AgentId, uint32_t> s_records;
std::map<AgentId, std::vector<std::pair<uint32_t, uint32_t>>> s_entries;
std::vector<std::tuple<uint32_t, uint16_t, uint8_t>> s_setItems;

uint32_t EntryParams(AgentId agent, uint32_t entry) {
    return s_entries.count(agent) ? s_entries[agent].at(entry).first : 0;
}
uint32_t EntryValue(AgentId agent, uint32_t entry) {
    return s_entries.count(agent) ? s_entries[agent].at(entry).second : 0;
}

// The program's builder: any agent with an appearance record is composed as
// a player from it and wears its entries (entry 2's model file, absent from
// the archive, goes into the composite like the others); a player without a
// record is composed from its summary; anyone else is not a player's
// composite.
TEST_F(AvCharEquipTest, AnAppearanceRecordMakesAPlayersCompositeWithItsEntries) {
    struct Restore {
        ~Restore() {
            CharViewSetAppearanceSetItem(nullptr);
            CompositeSetCharacterSource(nullptr);
            s_records.clear();
            s_entries.clear();
            s_setItems.clear();
        }
    } restore;
    CharViewSetModelBuilder(nullptr);
    CharViewSetAppearanceSetItem([](HCompositePlayer, uint32_t id, uint16_t dye, uint8_t tint) {
        s_setItems.emplace_back(id, dye, tint);
    });
    CharViewSource source{};
    source.localPlayerId = [] { return 77u; };
    source.allegiance = [](AgentId) { return 3u; };
    source.appearance = [](AgentId agent) { return 0x100u + agent; };
    source.appearanceRecord = [](AgentId agent, uint32_t* appearance) {
        if (!s_records.count(agent))
            return false;
        *appearance = s_records[agent];
        return true;
    };
    source.appearanceParams = EntryParams;
    source.appearanceValue = EntryValue;
    CharViewSetSource(source);
    s_records = {{1, 0x2001}, {3, 0x2003}};
    s_entries[1] = {{0, 0x11}, {0x00300021, 0x22}, {0x7FFF0, 0x33}, {0x0024, 0x44}, {0x00050000, 0x55}};
    using Items = std::vector<std::tuple<uint32_t, uint16_t, uint8_t>>;
    const struct {
        AgentId agent;
        uint32_t player;
        bool playerComposite;
        uint32_t appearance;
        Items items;
    } cases[] = {
        {1, 0, true, 0x2001, {{0x21, 0x22, 0x30}, {0xFFF0, 0x33, 0x7}, {0x24, 0x44, 43}}},
        {2, 0, false, 0, {}},
        {3, 500, true, 0x2003, {}},
        {4, 501, true, 0x104, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agent);
        s_setItems.clear();
        AvTestCreateAgent(c.agent, 1000, 1000);
        ASSERT_TRUE(c.player ? AvCharCreatePlayer(c.agent, kDefinition, c.player)
                             : AvCharCreate(c.agent, kDefinition));
        const auto* p = dynamic_cast<const CICompositePlayer*>(CompositeFromHandle(View(c.agent)->m_composite));
        EXPECT_EQ(p != nullptr, c.playerComposite);
        if (p) {
            EXPECT_EQ(p->m_appearance, c.appearance);
        }
        EXPECT_EQ(s_setItems, c.items);
    }

    // A transformation of one with a record shows the replacement model's
    // composite, on the world's view and on its doll, not the record's look.
    s_setItems.clear();
    CompositeCharacterSource characters{};
    characters.definition = [](uint32_t, uint32_t* modelFile, uint32_t* skinFile) {
        *modelFile = 0x4321;
        *skinFile = 0;
        return true;
    };
    CompositeSetCharacterSource(&characters);
    AvCharSetModel(1, 9);
    ASSERT_TRUE(View(1)->m_overrideComposite);
    EXPECT_FALSE(dynamic_cast<const CICompositePlayer*>(CompositeFromHandle(View(1)->m_overrideComposite)));
    HModel model = nullptr;
    HComposite doll = nullptr;
    ASSERT_TRUE(AvCharCreateDoll(1, &model, &doll));
    EXPECT_FALSE(dynamic_cast<const CICompositePlayer*>(CompositeFromHandle(doll)));
    HandleClose(model);
    HandleClose(doll);
    EXPECT_TRUE(s_setItems.empty());
}

// Entry 2 names a model file: once it is in the archive and loaded, it
// hangs on the character's model at its own attach id (the link holds it)
// instead of going into the composite; without the file it goes into the
// composite like the others.
TEST_F(AvCharEquipTest, TheSecondEntrysModelHangsOnTheCharacterOnceLoaded) {
    struct Restore {
        ~Restore() {
            CharViewSetAppearanceSetItem(nullptr);
            s_entries.clear();
            s_setItems.clear();
        }
    } restore;
    CharViewSetAppearanceSetItem([](HCompositePlayer, uint32_t id, uint16_t dye, uint8_t tint) {
        s_setItems.emplace_back(id, dye, tint);
    });
    const std::string parentPath = s_folder + "/holder.mdl", childPath = s_folder + "/worn.mdl";
    ASSERT_EQ(std::system((AvTestScript("avcharviewmodel.py", parentPath) + " 1:50000: attach:0").c_str()), 0);
    ASSERT_EQ(std::system((AvTestScript("avcharviewmodel.py", childPath) + " 1:50000:").c_str()), 0);
    constexpr uint32_t kWorn = 0x6123, kAbsent = 0x6124;
    {
        std::ifstream in(childPath, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(bytes.empty());
        int error = 0;
        HFile f = FileOpenArchive(nullptr, kWorn, 2, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(f);
        FileWrite(f, bytes.data(), (uint32_t)bytes.size());
        HandleClose(f);
    }
    CharViewSource source{};
    source.appearanceParams = EntryParams;
    source.appearanceValue = EntryValue;
    const float at[3] = {1000, 1000, 0};
    using Items = std::vector<std::tuple<uint32_t, uint16_t, uint8_t>>;
    const struct {
        uint32_t file;
        uint32_t links;
        Items items;
    } cases[] = {
        {kWorn, 1, {{0x21, 0x22, 43}}},
        {kAbsent, 0, {{0x21, 0x22, 43}, {kAbsent, 0x33, 43}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        s_setItems.clear();
        s_entries[9] = {{0x21, 0x22}, {0, 0}, {c.file, 0x33}, {0, 0}, {0, 0}};
        char16_t name[3];
        FileIdToName(c.file, name);
        for (int i = 0; i < 100 && !ModelPreload(name); ++i)
            ModelPreloadUpdate();
        const std::u16string path(parentPath.begin(), parentPath.end());
        HModel holder = ModelCreate(path.c_str(), at, 0, nullptr);
        ASSERT_TRUE(holder);
        CharViewDressAppearance(source, 9, (HComposite)holder, holder, at);
        EXPECT_EQ(ModelInstFrom(holder)->m_linkedCount, c.links);
        EXPECT_EQ(s_setItems, c.items);
        // The link alone holds the worn model: it goes with the holder.
        HandleClose(holder);
    }
    ModelPreloadShutdown();
}

}  // namespace
