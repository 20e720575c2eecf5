// Character definitions over the NPC rows the server sends, and the
// variation word the composites read.
#include <cstring>

#include "char/chardef.h"
#include "char/charquery.h"
#include "char/tests/charclitest.h"
#include "composite/composite.h"
#include "tests/support/testlog.h"

namespace {

using CharDefs = CharCliTest;

// Message 85 with the two words the client passes on: model and skin.
void NpcWithModel(uint32_t npc, uint32_t model, uint32_t skin, uint32_t flags, uint32_t profession,
                  uint32_t level) {
    CharCliTest::Deliver(
        CRec(85).U(npc).U(model).U(skin).U(0).U(0).U(flags).U(profession).U(level).Str(u"n", 8));
}

TEST_F(CharDefs, IdsFromTheMonsterBaseIndexTheNpcRows) {
    NpcWithModel(2, 13520, 13522, 0x8210, 4, 7);
    NpcWithModel(3, 13521, 0, 0x10000, 10, 300);
    struct Case {
        uint32_t definition;
        bool known;
        CharCliCharDef want;
    } cases[] = {
        {0x20000002, true, {13520, 13522, 0x8210, 4, 7}},
        // A level beyond a byte reads as the highest.
        {0x20000003, true, {13521, 0, 0x10000, 10, 255}},
        // Rows below the highest sent are there, zeroed.
        {0x20000000, true, {}},
        {0x20000001, true, {}},
        // Beyond the rows, below the NPC definitions, players' class ids.
        {0x20000004, false, {}},
        {0x2000FFFF, false, {}},
        {0x1FFFFFFF, false, {}},
        {0, false, {}},
        {0x00000002, false, {}},
        {0x30000002, false, {}},
        {0xFFFFFFFF, false, {}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        CharCliCharDef def;
        std::memset(&def, 0xAB, sizeof def);
        EXPECT_EQ(CharCliGetCharDef(c.definition, &def), c.known) << std::hex << c.definition;
        EXPECT_EQ(def.modelFile, c.want.modelFile) << std::hex << c.definition;
        EXPECT_EQ(def.skinFile, c.want.skinFile) << std::hex << c.definition;
        EXPECT_EQ(def.flags, c.want.flags) << std::hex << c.definition;
        EXPECT_EQ(def.profession, c.want.profession) << std::hex << c.definition;
        EXPECT_EQ(def.level, c.want.level) << std::hex << c.definition;
        EXPECT_EQ(s_logged.size(), c.known ? 0u : 1u) << std::hex << c.definition;
        if (!c.known && !s_logged.empty()) {
            EXPECT_NE(s_logged[0].find("Char: character definition"), std::string::npos) << s_logged[0];
        }
    }
    EXPECT_EQ(Ctx()->npcDefArray.Count(), 4u) << "looking up never grows the rows";
}

TEST_F(CharDefs, TheCompositesReadModelSkinAndVariationFromTheCharacter) {
    EnterMap(4, 0);
    NpcWithModel(5, 13520, 13522, 0, 1, 3);
    // Word 2 of the data, the composite word, is the variation word.
    Deliver(CRec(85).U(6).U(13521).U(0).U(0x5A030201).U(0).U(0).U(1).U(3).Str(u"m", 8));
    Spawn(40, 0x20000005);
    Spawn(41, 0x20000006);
    const CompositeCharacterSource* source = CharCliGetCompositeSource();
    ASSERT_TRUE(source && source->definition && source->variation);

    uint32_t model = 1, skin = 1;
    EXPECT_TRUE(source->definition(0x20000005, &model, &skin));
    EXPECT_EQ(model, 13520u);
    EXPECT_EQ(skin, 13522u);
    {
        LogCapture log;
        model = skin = 1;
        EXPECT_FALSE(source->definition(0x20000009, &model, &skin));
        EXPECT_EQ(model | skin, 0u) << "an unknown class names no files";
        EXPECT_EQ(s_logged.size(), 1u);
    }

    EXPECT_EQ(source->variation(40), 0u);
    EXPECT_EQ(source->variation(41), 0x5A030201u);
    EXPECT_EQ(CharCliCharacterGetVariation(41), 0x5A030201u);
    // The agent's own word counts once its scale byte is set.
    Deliver(CRec(153).U(40).U(0x00000010));
    EXPECT_EQ(source->variation(40), 0u);
    Deliver(CRec(153).U(40).U(0x78000010));
    EXPECT_EQ(source->variation(40), 0x78000010u);
    // An agent that is no character the client knows varies nothing.
    EXPECT_EQ(source->variation(99), 0u);
    EXPECT_EQ(source->variation(0), 0u);
}

}  // namespace
