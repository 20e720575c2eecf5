// Preloading: entries per archive file, finished when the content arrives,
// trimmed to 32 finished ones in the order they were last asked for.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/model.h"
#include "tests/support/testarchive.h"

namespace {

struct Made : HandleObject {
    uint32_t fileId;
    explicit Made(uint32_t id) : fileId(id) {}
    ~Made() override { s_closed.insert(fileId); }
    static inline std::set<uint32_t> s_closed;
};

std::vector<uint32_t> s_made;
std::set<uint32_t> s_notReady;

bool ReadyUnlessHeld(CIoObject*, uint32_t fileId, uint8_t, uint32_t) {
    return !s_notReady.count(fileId);
}

void* Create(const char16_t* fileName) {
    const uint32_t id = FileIdFromName(fileName);
    s_made.push_back(id);
    return HandleCreate(new Made(id), "HModel", 0, nullptr, nullptr);
}

class ModelPreloadTest : public testing::Test {
protected:
    FileArchiveApi api = TestArchiveApi();
    HArchive archive = nullptr;

    void SetUp() override {
        api.fileIsReady = ReadyUnlessHeld;
        FileSetArchiveApi(&api);
        archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(archive);
        ArchiveSetDefault(archive);
        ModelPreloadSetCreator(Create);
        s_made.clear();
        s_notReady.clear();
        Made::s_closed.clear();
    }
    void TearDown() override {
        ModelPreloadShutdown();
        ModelPreloadSetCreator(nullptr);
        HandleClose(archive);
        FileSetArchiveApi(nullptr);
    }
    void Store(uint32_t id, uint8_t stream) {
        int error = 0;
        HFile f = FileOpenArchive(archive, id, stream, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(f);
        const uint8_t byte = 1;
        FileWrite(f, &byte, 1);
        HandleClose(f);
    }
    static std::u16string Name(uint32_t id) {
        char16_t name[3];
        FileIdToName(id, name);
        return name;
    }
};

TEST_F(ModelPreloadTest, WhatIsNotPreloaded) {
    EXPECT_EQ(ModelPreload(u"/disk/model.mdl"), 1u);
    Store(0x500, 0);  // only the packed stream: it still needs its expansion
    EXPECT_EQ(ModelPreload(Name(0x500).c_str()), 1u);
    EXPECT_EQ(ModelPreload(Name(0x501).c_str()), 1u);  // nothing at all
    EXPECT_EQ(ModelPreloadCount(), 0u);
    EXPECT_TRUE(s_made.empty());
}

TEST_F(ModelPreloadTest, AnEntryIsPendingUntilItsContentArrives) {
    Store(0x600, 2);
    s_notReady.insert(0x600);
    EXPECT_EQ(ModelPreload(Name(0x600).c_str()), 0u);
    EXPECT_EQ(ModelPreload(Name(0x600).c_str()), 0u);
    EXPECT_EQ(ModelPreloadCount(), 1u);
    ModelPreloadUpdate();
    EXPECT_TRUE(s_made.empty());
    s_notReady.clear();
    ModelPreloadUpdate();
    EXPECT_EQ(s_made, std::vector<uint32_t>{0x600});
    EXPECT_EQ(ModelPreload(Name(0x600).c_str()), 1u);
    EXPECT_EQ(s_made.size(), 1u);  // one model per entry
}

// The program sets no creator: a finished entry keeps a model instance of
// the file (here a broken one, drawn as the placeholder) until it goes.
TEST_F(ModelPreloadTest, WithoutACreatorAnEntryKeepsAModelInstance) {
    GrTransformStacksInit();
    ModelPreloadSetCreator(nullptr);
    Store(0x680, 2);
    EXPECT_EQ(ModelPreload(Name(0x680).c_str()), 1u);
    EXPECT_EQ(ModelPreloadCount(), 1u);
    EXPECT_EQ(ModelLiveInstanceCount(), 1u);
    ModelPreloadShutdown();
    EXPECT_EQ(ModelLiveInstanceCount(), 0u);
    ModelShutdown();
}

// The model clock's step finishes the entries.
TEST_F(ModelPreloadTest, TheModelTimeStepFinishesEntries) {
    Store(0x690, 2);
    s_notReady.insert(0x690);
    EXPECT_EQ(ModelPreload(Name(0x690).c_str()), 0u);
    s_notReady.clear();
    ModelAdvanceTime(0.01f);
    EXPECT_EQ(s_made, std::vector<uint32_t>{0x690});
}

TEST_F(ModelPreloadTest, FortyFinishedEntriesLoseTheEightLeastRecentlyAsked) {
    for (uint32_t i = 0; i < 40; ++i) {
        Store(0x700 + i, 2);
        EXPECT_EQ(ModelPreload(Name(0x700 + i).c_str()), 1u);
    }
    // Asking again makes 0x700 the most recent.
    EXPECT_EQ(ModelPreload(Name(0x700).c_str()), 1u);
    ModelPreloadUpdate();
    EXPECT_EQ(ModelPreloadCount(), 32u);
    std::set<uint32_t> gone;
    for (uint32_t i = 1; i <= 8; ++i)
        gone.insert(0x700 + i);
    EXPECT_EQ(Made::s_closed, gone);
    // A pending entry counts but is never evicted: the next finished one
    // goes.
    Store(0x7ff, 2);
    s_notReady.insert(0x7ff);
    EXPECT_EQ(ModelPreload(Name(0x7ff).c_str()), 0u);
    ModelPreloadUpdate();
    EXPECT_EQ(ModelPreloadCount(), 32u);
    gone.insert(0x709);
    EXPECT_EQ(Made::s_closed, gone);
}

TEST_F(ModelPreloadTest, ACachedGeometryNeedsNoPreload) {
    Store(0x800, 2);
    ModelGeomData* geom = nullptr;
    ModelLoadFiles(Name(0x800).c_str(), &geom, nullptr, nullptr);  // a bad file, but cached
    EXPECT_EQ(ModelPreload(Name(0x800).c_str()), 1u);
    EXPECT_EQ(ModelPreloadCount(), 0u);
    ModelShutdown();
}

// A finished entry's instance holds the file's geometry and skeleton, so
// that they stay cached past the unused list's expiry until the entry goes.
TEST_F(ModelPreloadTest, WithoutACreatorAnEntryHoldsTheFilesObjects) {
    GrTransformStacksInit();
    ModelPreloadSetCreator(nullptr);
    Store(0x900, 2);
    const uint32_t before = ModelDataCount();
    EXPECT_EQ(ModelPreload(Name(0x900).c_str()), 1u);
    EXPECT_TRUE(ModelDataIsCached(MODEL_DATA_GEOMETRY, Name(0x900).c_str()));
    EXPECT_TRUE(ModelDataIsCached(MODEL_DATA_SKELETON, Name(0x900).c_str()));
    EXPECT_EQ(ModelDataCount(), before + 2);
    static uint32_t s_now;
    s_now = 0;
    ModelDataSetClock([] { return s_now; });
    s_now = 100000;
    ModelDataExpireUnused();
    EXPECT_EQ(ModelDataCount(), before + 2);
    ModelPreloadShutdown();
    s_now += 100000;
    ModelDataExpireUnused();
    EXPECT_EQ(ModelDataCount(), before);
    ModelDataSetClock(nullptr);
}

}  // namespace
