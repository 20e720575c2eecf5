// Downloaded model files expand for real into their archive streams: the
// full and collision forms at once, the user interface's images of a
// container of type 5 in a second step; a damaged one fails the download.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "download/dnbloat.h"
#include "tests/support/testarchive.h"

namespace {

using Bytes = std::vector<uint8_t>;

void U32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b->push_back((uint8_t)(v >> (8 * i)));
}

// A packed model container: a texture name list (version word first), and
// for type 5 the model's image (its data offset 16).
Bytes PackedModel(uint8_t type, uint32_t listVersion = 1) {
    Bytes b = {'f', 'f', 'v', 'k', type};
    Bytes list;
    U32(&list, listVersion);
    U32(&list, 1);
    for (char c : std::string("bark.dds"))
        list.insert(list.end(), {(uint8_t)c, 0});
    list.insert(list.end(), {0, 0});
    U32(&b, 3003);
    U32(&b, (uint32_t)list.size());
    b.insert(b.end(), list.begin(), list.end());
    if (type == 5) {
        Bytes image;
        for (uint32_t v : {1u, 0u, 1u, 16u})
            U32(&image, v);
        image.push_back(0x5a);
        U32(&b, 4003);
        U32(&b, (uint32_t)image.size());
        b.insert(b.end(), image.begin(), image.end());
        U32(&b, 4010);
        U32(&b, 3);
        b.insert(b.end(), {9, 8, 7});
    }
    return b;
}

class DnBloatModel : public testing::Test {
protected:
    void SetUp() override {
        FileSetArchiveApi(&s_memoryApi);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        // Closing the default archive leaves none.
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
    }
    bool Has(uint32_t id, uint8_t stream) {
        Bytes bytes;
        return TestArchiveRead(m_archive, id, stream, &bytes);
    }
    // Whether stream 2 of the id is a container holding the texture list.
    bool HasFullForm(uint32_t id) {
        Bytes bytes;
        if (!TestArchiveRead(m_archive, id, 2, &bytes))
            return false;
        HRiff riff = RiffOpenMemory(RIFF_OPEN_IN_PLACE, (uint32_t)bytes.size(), bytes.data());
        if (!riff)
            return false;
        uint32_t size = 0;
        const void* list = RiffChunkLock(riff, 4005, &size);
        if (list)
            RiffChunkUnlock(riff, 4005);
        HandleClose(riff);
        return list && size == 4 + 18;
    }

    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    HArchive m_archive = nullptr;
};

TEST_F(DnBloatModel, ModelsExpandIntoTheirStreamsInAsManyStepsAsTheirTypeNeeds) {
    struct Case {
        const char* name;
        Bytes data;
        bool stepwise;
        uint32_t steps;
        uint32_t failed;
        bool full, images;
    };
    // A geometry chunk too short for its header.
    Bytes damaged = PackedModel(2);
    U32(&damaged, 3000);
    U32(&damaged, 10);
    damaged.insert(damaged.end(), 10, 0xee);
    const Case cases[] = {
        {"model at once", PackedModel(2), false, 1, 0, true, false},
        {"model stepwise", PackedModel(2), true, 1, 0, true, false},
        {"model with images at once", PackedModel(5), false, 1, 0, true, true},
        {"model with images stepwise", PackedModel(5), true, 2, 0, true, true},
        {"broken name list", PackedModel(2, 2), true, 1, 1, false, false},
        {"broken name list with images", PackedModel(5, 2), true, 2, 1, false, true},
        {"damaged geometry", damaged, false, 1, 1, false, false},
    };
    uint32_t fileId = 0x5000;
    for (const Case& c : cases) {
        ++fileId;
        TArray<uint8_t> output;
        uint32_t state = 0, calls = 0, failed = 7;
        do {
            DnBloat(fileId, (uint32_t)c.data.size(), c.data.data(), &failed, &output, c.stepwise ? &state : nullptr);
            ++calls;
            if (state) {
                EXPECT_EQ(failed, 0u) << c.name << " in step " << calls;
                // The first step wrote the full and collision forms only.
                EXPECT_EQ(HasFullForm(fileId), c.full) << c.name;
                EXPECT_FALSE(Has(fileId, 1)) << c.name;
            }
        } while (state && calls < 10);
        EXPECT_EQ(calls, c.steps) << c.name;
        EXPECT_EQ(failed, c.failed) << c.name;
        // The stored file stays the packed one: nothing to output.
        EXPECT_EQ(output.Count(), 0u) << c.name;
        EXPECT_EQ(HasFullForm(fileId), c.full) << c.name;
        EXPECT_EQ(Has(fileId, 11), c.full) << c.name;
        EXPECT_EQ(Has(fileId, 1), c.images) << c.name;
        EXPECT_EQ(Has(fileId, 12), c.images) << c.name;
    }
}

}  // namespace
