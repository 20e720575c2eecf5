#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/dnbloat.h"
#include "engine/gr/fake/grbloatfake.h"
#include "engine/map/fake/mapbloatfake.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Make(const std::string& head, uint32_t rest) {
    Bytes out(head.begin(), head.end());
    for (uint32_t i = 0; i < rest; ++i)
        out.push_back((uint8_t)(i * 13 + 1));
    return out;
}

Bytes Riff(uint8_t type) {
    return Make(std::string("ffvk") + (char)type, 20);
}

struct DnBloatTest : testing::Test {
    void SetUp() override {
        GrBloatFakeReset();
        MapBloatFakeReset();
    }
};

TEST_F(DnBloatTest, TheKindFollowsTheFirstBytes) {
    struct Case {
        const char* name;
        Bytes data;
        uint32_t kind;
        uint32_t flags;
    };
    const Case cases[] = {
        {"empty", {}, DNBLOAT_KIND_NONE, 0},
        {"three bytes", Make("ATE", 0), DNBLOAT_KIND_NONE, 0},
        {"plain", Make("DATA", 10), DNBLOAT_KIND_NONE, 0},
        {"image", Make("ATEX", 10), DNBLOAT_KIND_IMAGE, 0},
        {"terrain tile", Make("ATTX", 0), DNBLOAT_KIND_TERRAIN, 0},
        {"server map", Riff(1), DNBLOAT_KIND_SERVER_MAP, 0},
        {"model", Riff(2), DNBLOAT_KIND_MODEL, 0},
        {"map", Riff(3), DNBLOAT_KIND_MAP, DNBLOAT_FLAG_CLIENT_CONTEXT | DNBLOAT_FLAG_DEFER_INCREMENTAL},
        {"container type 4", Riff(4), DNBLOAT_KIND_INVALID, 0},
        {"second model", Riff(5), DNBLOAT_KIND_MODEL_B, 0},
        {"container type 8", Riff(8), DNBLOAT_KIND_PLAIN, 0},
        {"container type 9", Riff(9), DNBLOAT_KIND_INVALID, 0},
        {"container type 0", Riff(0), DNBLOAT_KIND_INVALID, 0},
        {"signature alone", Make("ffvk", 0), DNBLOAT_KIND_INVALID, 0},
    };
    for (const Case& c : cases) {
        uint32_t kind = DnBloatGetKind((uint32_t)c.data.size(), c.data.data());
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(DnBloatGetFlags(kind), c.flags) << c.name;
    }
}

TEST_F(DnBloatTest, EachKindGoesToItsConverterAndRefusedKindsFail) {
    struct Case {
        const char* name;
        Bytes data;
        uint32_t failed;
        size_t output;  // bytes the conversion produced
        uint32_t image, map, tile;
    };
    Bytes plain = Make("DATA", 10);
    const Case cases[] = {
        {"plain", plain, 0, 0, 0, 0, 0},
        {"image", Make("ATEX", 10), 0, 14 + 16, 1, 0, 0},
        {"terrain tile", Make("ATTX", 4), 0, 8 + MAP_FAKE_TILE_BYTES, 0, 0, 1},
        {"map", Riff(3), 0, 0, 0, 1, 0},
        {"container type 8", Riff(8), 0, 0, 0, 0, 0},
        {"server map", Riff(1), 1, 0, 0, 0, 0},
        {"unknown container", Riff(6), 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        TArray<uint8_t> output;
        uint32_t failed = 7;
        DnBloat(0x4e21, (uint32_t)c.data.size(), c.data.data(), &failed, &output, nullptr);
        EXPECT_EQ(failed, c.failed) << c.name;
        EXPECT_EQ(output.Count(), c.output) << c.name;
        EXPECT_EQ(GrBloatFakeCalls(), c.image) << c.name;
        EXPECT_EQ(MapBloatFakeCalls(), c.map) << c.name;
        EXPECT_EQ(MapTileFakeCalls(), c.tile) << c.name;
    }
}

TEST_F(DnBloatTest, AFailureCountsOnlyOnceTheStepwiseConversionHasFinished) {
    struct Case {
        const char* name;
        Bytes data;
        bool succeed;
        uint32_t steps;
    };
    const Case cases[] = {
        {"image in three steps", Make("ATEX", 10), true, 3},
        {"failing image in two steps", Make("ATEX", 10), false, 2},
    };
    for (const Case& c : cases) {
        SetUp();
        GrBloatFakeSet(c.succeed, c.steps, 16);
        TArray<uint8_t> output;
        uint32_t state = 0;
        uint32_t calls = 0;
        uint32_t failed = 0;
        do {
            DnBloat(0x4e21, (uint32_t)c.data.size(), c.data.data(), &failed, &output, &state);
            ++calls;
            if (state) {
                EXPECT_EQ(failed, 0u) << c.name << " in step " << calls;
            }
        } while (state && calls < 10);
        EXPECT_EQ(calls, c.steps) << c.name;
        EXPECT_EQ(failed, c.succeed ? 0u : 1u) << c.name;
    }
}

}  // namespace
