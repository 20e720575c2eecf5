/*
 * Checks the map kind and the mission row that the map module takes from its source at startup.
 * The tests feed it through two callbacks and compare its answers with the mission table; once
 * stopped, it reports no kind and reading the row ends the process.
 */
#include "agentview/avmap.h"

#include <gtest/gtest.h>

#include "const/constgame.h"

namespace {

// Read by the source's callbacks, so a case must set them before AvMapStartup.
uint32_t s_avMapKind, s_avMapId;

class AvMapTest : public ::testing::Test {
protected:
    // The source outlives a shutdown, so it is emptied for the next test.
    void TearDown() override {
        AvMapShutdown();
        AvMapSetSource({});
    }
};

TEST_F(AvMapTest, KindAndRowFromTheMissionClientWhileStarted) {
    EXPECT_EQ(AvMapGetKind(), AV_MAP_NOT_STARTED);
    // Without a source: a game map of row 0.
    AvMapStartup();
    EXPECT_EQ(AvMapGetKind(), AV_MAP_GAME);
    EXPECT_EQ(AvMapGetRowType(), ConstMissionGetClientData(0)[MISSION_WORD_REGION]);
    AvMapSetSource({[] { return s_avMapKind; }, [] { return s_avMapId; }});
    struct Case {
        uint32_t kind, mapId;
        bool hasRow;
    } cases[] = {{0, 5, true}, {1, 876, true}, {3, 120, true}, {1, MISSIONS, false}, {0, 0xFFFFFFFF, false}};
    // If the two words were equal in all the rows used, mixing them up would go unnoticed.
    bool wordsDiffer = false;
    for (const Case& c : cases) {
        if (c.hasRow) {
            const uint32_t* row = ConstMissionGetClientData(c.mapId);
            wordsDiffer |= row[MISSION_WORD_REGION] != row[MISSION_WORD_FLAGS];
        }
        SCOPED_TRACE(testing::Message() << c.kind << " map " << c.mapId);
        s_avMapKind = c.kind;
        s_avMapId = c.mapId;
        AvMapStartup();
        EXPECT_EQ(AvMapGetKind(), c.kind);
        // The type is the row's third word, the flags its fifth.
        EXPECT_EQ(AvMapGetRowType(), c.hasRow ? ConstMissionGetClientData(c.mapId)[MISSION_WORD_REGION] : 0u);
        EXPECT_EQ(AvMapGetRowFlags(), c.hasRow ? ConstMissionGetClientData(c.mapId)[MISSION_WORD_FLAGS] : 0u);
        AvMapShutdown();
        EXPECT_EQ(AvMapGetKind(), AV_MAP_NOT_STARTED);
    }
    EXPECT_TRUE(wordsDiffer) << "the rows tell the two words apart";
}

TEST_F(AvMapTest, TheRowIsNotReadWhileStopped) {
    EXPECT_DEATH(AvMapGetRowFlags(), "row");
    EXPECT_DEATH(AvMapGetRowType(), "row");
}

}  // namespace
