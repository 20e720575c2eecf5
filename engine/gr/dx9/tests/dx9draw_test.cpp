// Draw batches on the recording device with the fake core: draw order by
// group and vertex format, passes over runs of one material, lights, depth,
// fog and colour states, transforms and the constants the shaders read.
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/gr/dx9/tests/dx9test.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grperf.h"
#include "platform/d3d9/d3d9shader.h"
#include "tests/support/testlog.h"

namespace {

constexpr uint32_t MAT_LIT = 0x80000;

// One pass of one texture stage that modulates by the diffuse colour (the
// generated shader then writes oD0) or not.
std::vector<GrStageDef> Pass(bool diffuse = true) {
    constexpr uint32_t TEXFLAG_ARG_COLOR_DIFFUSE = 0x20;
    return {FakeStage(GR_STAGEARG_COLOR_TEXTURE | GR_STAGEARG_ALPHA_TEXTURE | (diffuse ? GR_STAGEARG_COLOR2_DIFFUSE : 0),
                      13, 16, diffuse ? TEXFLAG_ARG_COLOR_DIFFUSE : 0),
            FakePassEnd(0)};
}

struct Item {
    uint32_t type = DDI_CMD_BATCH_GEOSET;
    uint32_t model = 1, submodel = 0, geometry = 1, frustum = 1, flags = 0, color = 0xFFFFFFFF, group = 1,
             lights = 0;
    const void* constants = nullptr;
    uint32_t constantCount = 0;
};

Rec MaterialRec(uint32_t id, uint32_t flags = 0) {
    return Rec(DDI_CMD_BATCH_MATERIAL).U32(id).U32(flags);
}
Rec CollageRec(uint32_t id, float depth = 0.0f) {
    return Rec(DDI_CMD_BATCH_COLLAGE).U32(id).F32(depth);
}
Rec DrawRec(const Item& item) {
    return Rec(item.type)
        .U32(item.model)
        .U32(item.submodel)
        .U32(item.geometry)
        .U32(item.frustum)
        .U32(item.flags)
        .U32(item.color)
        .U32(item.group)
        .U32(item.lights)
        .Ptr(item.constants)
        .U32(item.constantCount);
}
Rec LightRec(uint32_t slot, uint32_t type, glm::vec3 diffuse, glm::vec3 ambient, glm::vec3 position,
             float range = 100.0f) {
    return Rec(DDI_CMD_LIGHT)
        .U32(slot)
        .U32(type)
        .F32(diffuse.x).F32(diffuse.y).F32(diffuse.z)
        .F32(ambient.x).F32(ambient.y).F32(ambient.z)
        .F32(position.x).F32(position.y).F32(position.z)
        .F32(0.0f)
        .F32(range);
}

std::vector<uint8_t> Batch(uint32_t ambient, const std::vector<Rec>& records) {
    std::vector<uint8_t> bytes = Rec(DDI_CMD_DRAW_BATCH).U32(ambient).U32(0).Bytes();
    for (const Rec& record : records) {
        std::vector<uint8_t> one = record.Bytes();
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    uint32_t total = (uint32_t)bytes.size();
    memcpy(&bytes[12], &total, 4);
    return bytes;
}

class Dx9Draw : public Dx9Test {
protected:
    DxContext* context = nullptr;

    void SetUp() override {
        Dx9Test::SetUp();
        context = CreateShown();
        core.textures[50].width = core.textures[50].height = 4;
        core.collages[1] = {50};
        Material(1, {Pass(false)});
    }
    void TearDown() override {
        DestroyContext();
        Dx9Test::TearDown();
    }
    // A geoset of `vertices` vertices (its span tells its draws apart).
    void Geoset(uint32_t id, uint32_t vertices, uint32_t fvf = GR_FVF_POSITION) {
        FakeGeoset& set = core.geosets[id];
        set.fvf = fvf;
        set.vertexCount = set.span = vertices;
        std::vector<std::array<float, 3>> positions(vertices, {0, 0, 0});
        set.vertices = FakeVertices(fvf, positions);
        set.indices.resize(vertices);
        for (uint32_t i = 0; i < vertices; ++i)
            set.indices[i] = (uint16_t)i;
    }
    void Material(uint32_t id, std::vector<std::vector<GrStageDef>> passes, uint32_t flags = 0) {
        core.shaders[id].passes = std::move(passes);
        core.shaders[id].materialFlags = flags;
    }
    uint32_t Draw(const std::vector<uint8_t>& batch) { return Run(0, batch); }
    // Geosets 1 to 3 of 3, 6 and 9 vertices and an item of each.
    std::array<Item, 3> ThreeItems() {
        std::array<Item, 3> items;
        for (uint32_t i = 0; i < 3; ++i) {
            Geoset(i + 1, 3 * (i + 1));
            items[i].geometry = i + 1;
        }
        return items;
    }
    // The vertex spans of the draws since the last clear, in order.
    static std::vector<uint32_t> Spans() {
        std::vector<uint32_t> spans;
        for (const std::string& line : D3d9RecLogFiltered({"DrawIndexedPrimitive"})) {
            unsigned type, min, span, start, count;
            int base;
            EXPECT_EQ(sscanf(line.c_str(), "DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", &type, &base, &min, &span,
                             &start, &count),
                      6)
                << line;
            spans.push_back(span);
        }
        return spans;
    }
    const D3d9RecState* State() { return D3d9RecDeviceState(context->device); }
    uint32_t Rs(uint32_t state) {
        auto it = State()->renderStates.find(state);
        return it == State()->renderStates.end() ? 0xDEADu : it->second;
    }
    // The register a built-in constant went to in the last item.
    uint32_t RegisterOf(uint32_t index) {
        uint32_t word = context->selected.registerMap[index];
        EXPECT_NE(word, 0xFFFFFFFFu) << "constant " << index << " is not read";
        return word & 0xFFFF;
    }
    glm::vec4 Constant(uint32_t reg) {
        if (reg >= 256)
            return glm::vec4(NAN);
        return glm::make_vec4(&State()->vertexConstants[4 * reg]);
    }
};

TEST_F(Dx9Draw, ABatchWithoutItemsSetsOnlyTheAmbientColour) {
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0x00203040, {})), DDI_RESULT_OK);
    EXPECT_EQ(D3d9RecLogFiltered({"Set", "Draw"}), (std::vector<std::string>{"SetRenderState(139, 0x203040)"}));
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0x00203040, {Rec(19)})), DDI_RESULT_OK);
    EXPECT_TRUE(D3d9RecLogFiltered({"Set", "Draw"}).empty()) << "the ambient colour is cached";
}

// Groups keep their command order; within a group the items of one format
// follow each other, formats in the order they first appear, the fourth
// and later formats sharing the last bucket.
TEST_F(Dx9Draw, ItemsAreOrderedByGroupThenByFormat) {
    const uint32_t formats[] = {GR_FVF_POSITION, GR_FVF_POSITION | GR_FVF_NORMAL, GR_FVF_POSITION | GR_FVF_DIFFUSE,
                                GR_FVF_POSITION | GR_FVF_TEXCOORD0, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0};
    // Items: span, format, group.
    const struct {
        uint32_t span, format, group;
    } items[] = {
        {3, 0, 1}, {6, 1, 2}, {9, 0, 1},                                        // groups A, B, A
        {12, 0, 3}, {15, 1, 3}, {18, 0, 3}, {21, 2, 3}, {24, 3, 3}, {27, 4, 3},  // F1 F2 F1 F3 F4 F5
        {30, 3, 3},
    };
    std::vector<Rec> records = {MaterialRec(1), CollageRec(1)};
    uint32_t id = 1;
    for (const auto& item : items) {
        Geoset(id, item.span, formats[item.format]);
        Item draw;
        draw.geometry = id++;
        draw.group = item.group;
        records.push_back(DrawRec(draw));
    }
    std::vector<uint8_t> batch = Rec(DDI_CMD_DRAW_BATCH).U32(0).U32(0).Bytes();
    for (const Rec& r : records) {
        std::vector<uint8_t> one = r.Bytes();
        batch.insert(batch.end(), one.begin(), one.end());
    }
    uint32_t total = (uint32_t)batch.size();
    memcpy(&batch[12], &total, 4);
    D3d9RecClearLog();
    EXPECT_EQ(Draw(batch), DDI_RESULT_OK);
    EXPECT_EQ(Spans(), (std::vector<uint32_t>{3, 6, 9, 12, 18, 15, 21, 24, 27, 30}));
    EXPECT_EQ(core.counters[GR_COUNTER_DRAW_CALLS], 10u);
}

TEST_F(Dx9Draw, MultiplePassesRunOverTheItemsOfOneMaterial) {
    Material(2, {Pass(false), Pass(false)});
    auto [x, y, z] = ThreeItems();
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(2), CollageRec(1), DrawRec(x), DrawRec(y), MaterialRec(1), DrawRec(z)})),
              DDI_RESULT_OK);
    EXPECT_EQ(Spans(), (std::vector<uint32_t>{3, 6, 3, 6, 9}));
    EXPECT_EQ(core.counters[GR_COUNTER_MATERIALS], 2u) << "texture set-ups of first passes";
    EXPECT_EQ(core.counters[GR_COUNTER_MATERIAL_PASSES], 3u);
}

TEST_F(Dx9Draw, ItemsOfAMaterialWithoutPassesAreSkipped) {
    core.shaders[3].fail = true;
    auto [a, b, c] = ThreeItems();
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(3), CollageRec(1), DrawRec(a), DrawRec(b), MaterialRec(1), DrawRec(c)})),
              DDI_RESULT_OK);
    EXPECT_EQ(Spans(), (std::vector<uint32_t>{9}));
}

// Lights are visited from the highest bit down; seven of each kind are
// taken (the shaders count three bits), every visited one adds its ambient.
TEST_F(Dx9Draw, LightsAreTakenFromTheHighestBitDown) {
    Material(1, {Pass(true)});
    Geoset(1, 3);
    std::vector<Rec> lights;
    for (uint32_t i = 0; i < 10; ++i)
        ASSERT_EQ(Run(0, {LightRec(i, GR_LIGHT_DIRECTIONAL, {0.1f * (float)i, 0, 0}, {0.01f, 0.02f, 0.03f},
                                   {0, 0, -(float)i})}),
                  DDI_RESULT_OK);
    for (uint32_t i = 10; i < 19; ++i)
        ASSERT_EQ(Run(0, {LightRec(i, GR_LIGHT_OMNI, {0, 0.1f * (float)i, 0}, {0.1f, 0, 0}, {(float)i, 0, 0}, 64.0f)}),
                  DDI_RESULT_OK);
    Item item;
    item.lights = 0x3FF;
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(1, MAT_LIT), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
    EXPECT_EQ(context->selected.directionalCount, 7u);
    for (uint32_t k = 0; k < 7; ++k) {
        EXPECT_EQ(context->selected.directional[k], (int32_t)(9 - k));
        EXPECT_EQ(Constant(RegisterOf(15 + k)), glm::vec4(0, 0, -(float)(9 - k), 0)) << k;
        EXPECT_EQ(Constant(RegisterOf(7 + k)), glm::vec4(0.1f * (float)(9 - k), 0, 0, 0)) << k;
    }
    glm::vec4 ambient = Constant(RegisterOf(6));
    EXPECT_FLOAT_EQ(ambient.x, 0.1f);
    EXPECT_FLOAT_EQ(ambient.y, 0.2f);
    EXPECT_FLOAT_EQ(ambient.z, 0.3f);
    EXPECT_EQ(ambient.w, 0.0f);

    // Omni lights: position and range / 32, colour and range; an item
    // without directional lights takes none and sets the first to zero.
    item.lights = 0x7FC00;
    item.flags = 0x1000;
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(1, MAT_LIT), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
    EXPECT_EQ(context->selected.omniCount, 7u);
    EXPECT_EQ(context->selected.directionalCount, 0u);
    for (uint32_t k = 0; k < 7; ++k) {
        float i = (float)(18 - k);
        EXPECT_EQ(Constant(RegisterOf(31 + k)), glm::vec4(i, 0, 0, 2.0f)) << k;
        EXPECT_EQ(Constant(RegisterOf(23 + k)), glm::vec4(0, 0.1f * i, 0, 64.0f)) << k;
    }
    EXPECT_EQ(context->selected.registerMap[15], 0xFFFFFFFFu) << "no directional light, none read";
    ambient = Constant(RegisterOf(6));
    EXPECT_FLOAT_EQ(ambient.x, 0.9f) << "all nine omni lights add their ambient";
}

// An omni light at its unlimited range: the shader multiplies by range / 32,
// so an infinite factor would make 0 x infinity of every unlit vertex and
// NaN of the colour; the factor is the one of the limited range instead.
TEST_F(Dx9Draw, AnOmniLightOfUnlimitedRangeGivesFiniteConstants) {
    Material(1, {Pass(true)});
    Geoset(1, 3);
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float range, scale, stored;
    } cases[] = {
        {inf, 1e19f / 32.0f, 1e19f},
        {2e19f, 1e19f / 32.0f, 1e19f},
        {64.0f, 2.0f, 64.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        ASSERT_EQ(Run(0, {LightRec(0, GR_LIGHT_OMNI, {1, 1, 1}, {0, 0, 0}, {1, 2, 3}, c.range)}), DDI_RESULT_OK);
        Item item;
        item.lights = 1;
        EXPECT_EQ(Draw(Batch(0, {MaterialRec(1, MAT_LIT), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
        ASSERT_EQ(context->selected.omniCount, 1u);
        glm::vec4 position = Constant(RegisterOf(31)), color = Constant(RegisterOf(23));
        EXPECT_TRUE(std::isfinite(position.w));
        EXPECT_FLOAT_EQ(position.w, c.scale);
        EXPECT_EQ(color.w, c.stored);
    }
}

TEST_F(Dx9Draw, FogFollowsTheItemsWhileHazeIsOn) {
    Geoset(1, 3);
    Item fogged, clear;
    clear.flags = 0x100;
    auto fogStates = [] {
        std::vector<std::string> lines = D3d9RecLogFiltered({"SetRenderState(28,"});
        return lines;
    };
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(1), CollageRec(1), DrawRec(fogged), DrawRec(clear)})), DDI_RESULT_OK);
    EXPECT_TRUE(fogStates().empty()) << "while haze is off fog stays off, whatever the items ask";
    ASSERT_EQ(Run(0, {HazeRec(0xFF808080, 10.0f, 100.0f)}), DDI_RESULT_OK);
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(1), CollageRec(1), DrawRec(fogged), DrawRec(clear), DrawRec(fogged)})),
              DDI_RESULT_OK);
    EXPECT_EQ(fogStates(), (std::vector<std::string>{"SetRenderState(28, 0x1)", "SetRenderState(28, 0x0)",
                                                     "SetRenderState(28, 0x1)"}));
}

// Later passes test EQUAL unless the pass or the item keeps LESSEQUAL; with
// material flag 0x40000000 they are biased towards the eye.
TEST_F(Dx9Draw, LaterPassesTestEqualWithTheirDepthBias) {
    const uint32_t bias = [] {
        float value = -1.0f / 65535.0f;
        uint32_t bits;
        memcpy(&bits, &value, 4);
        return bits;
    }();
    const struct {
        const char* name;
        uint32_t shaderFlags, itemFlags, secondFunc;
    } cases[] = {
        {"equal", 0, 0, D3DCMP_EQUAL},
        {"the pass keeps LESSEQUAL", 0x4000000, 0, D3DCMP_LESSEQUAL},
        {"the item keeps LESSEQUAL", 0, 0x40, D3DCMP_LESSEQUAL},
        {"equal again", 0, 0, D3DCMP_EQUAL},
    };
    Geoset(1, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Material(2, {Pass(false), Pass(false)}, c.shaderFlags);
        DxShaderRelease(context, 2);
        Item item;
        item.flags = c.itemFlags;
        // The device holds what the cache says; the log tells the changes.
        uint32_t func = context->selected.depthFunc, depthBias = context->selected.depthBias;
        D3d9RecClearLog();
        EXPECT_EQ(Draw(Batch(0, {MaterialRec(2, 0x40000000), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
        std::vector<std::pair<uint32_t, uint32_t>> seen;  // function and bias at each draw
        for (const std::string& line : D3d9RecLog()) {
            unsigned state, value;
            if (sscanf(line.c_str(), "SetRenderState(%u, 0x%x)", &state, &value) == 2) {
                if (state == D3DRS_ZFUNC)
                    func = value;
                else if (state == D3DRS_DEPTHBIAS)
                    depthBias = value;
            } else if (line.rfind("DrawIndexedPrimitive", 0) == 0) {
                seen.push_back({func, depthBias});
            }
        }
        EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{D3DCMP_LESSEQUAL, 0}, {c.secondFunc, bias}}));
    }
}

// Depth write and test as the material and item flags rule them, and the
// function ALWAYS with no depth write on a target without a depth buffer.
TEST_F(Dx9Draw, DepthWritesAndTestsFollowTheMaterialAndItem) {
    const struct {
        const char* name;
        uint32_t materialFlags, itemFlags;
        bool depthDisabled;
        uint32_t func, write, test;
    } cases[] = {
        {"plain", 0, 0, false, D3DCMP_LESSEQUAL, 1, 1},
        {"a write-off flag", 0x1000000, 0, false, D3DCMP_LESSEQUAL, 0, 1},
        {"the write rule without its allowance", 0x4000000, 0, false, D3DCMP_LESSEQUAL, 0, 1},
        {"the write rule with its allowance", 0x4400000, 0, false, D3DCMP_LESSEQUAL, 1, 1},
        {"an item blocking the allowance", 0x4400000, 0x40000, false, D3DCMP_LESSEQUAL, 0, 1},
        {"the allowance alone changes nothing", 0x400000, 0x40000, false, D3DCMP_LESSEQUAL, 1, 1},
        {"a write-off flag beats the allowance", 0x4C00000, 0, false, D3DCMP_LESSEQUAL, 0, 1},
        {"no depth write", 0x100, 0, false, D3DCMP_LESSEQUAL, 0, 1},
        {"no depth test", 0x80, 0, false, D3DCMP_LESSEQUAL, 1, 0},
        {"an item asking for EQUAL", 0, 0x4, false, D3DCMP_EQUAL, 1, 1},
        {"no depth buffer", 0, 0, true, D3DCMP_ALWAYS, 0, 1},
        {"no depth buffer, an item asking for EQUAL", 0x80, 0x4, true, D3DCMP_EQUAL, 0, 0},
        {"plain again", 0, 0, false, D3DCMP_LESSEQUAL, 1, 1},
    };
    Geoset(1, 3);
    core.planes = {{0, 0, 1, 0}};  // items with the blocking flags sort their triangles
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context->depthDisabled = c.depthDisabled;
        Item item;
        item.flags = c.itemFlags;
        EXPECT_EQ(Draw(Batch(0, {MaterialRec(1, c.materialFlags), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
        EXPECT_EQ(Spans().size(), 1u);
        // The device holds what the cache holds, whether or not this item
        // had to change it.
        EXPECT_EQ(context->selected.depthFunc, c.func);
        EXPECT_EQ(context->selected.depthWrite, c.write);
        EXPECT_EQ(context->selected.depthTest, c.test);
        auto device = [&](uint32_t state, uint32_t initial) {
            auto it = State()->renderStates.find(state);
            return it == State()->renderStates.end() ? initial : it->second;
        };
        EXPECT_EQ(device(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), c.func);
        EXPECT_EQ(device(D3DRS_ZWRITEENABLE, 1), c.write);
        EXPECT_EQ(device(D3DRS_ZENABLE, 1), c.test);
        D3d9RecClearLog();
    }
    context->depthDisabled = 0;
}

// Multisampling follows item flag 0x200, and only on a multisampled back
// buffer.
TEST_F(Dx9Draw, MultisamplingFollowsTheItemsOnAMultisampledBuffer) {
    Geoset(1, 3);
    Item plain, single;
    single.flags = 0x200;
    auto states = [] { return D3d9RecLogFiltered({"SetRenderState(161,"}); };
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(1), CollageRec(1), DrawRec(plain), DrawRec(single)})), DDI_RESULT_OK);
    EXPECT_TRUE(states().empty()) << "a back buffer without multisampling has nothing to switch";
    context->multiSampleType = 4;
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(1), CollageRec(1), DrawRec(plain), DrawRec(single), DrawRec(single)})),
              DDI_RESULT_OK);
    EXPECT_EQ(states(), (std::vector<std::string>{"SetRenderState(161, 0x1)", "SetRenderState(161, 0x0)"}))
        << "the cache held the first batch's last item, which asked for none";
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(1), CollageRec(1), DrawRec(single), DrawRec(plain)})), DDI_RESULT_OK);
    EXPECT_EQ(states(), (std::vector<std::string>{"SetRenderState(161, 0x1)"}));
    context->multiSampleType = 0;
}

TEST_F(Dx9Draw, ADriverInternalErrorStopsTheBatchUntilThePresent) {
    Geoset(1, 3);
    Geoset(2, 6);
    Item a, b;
    a.geometry = 1;
    b.geometry = 2;
    std::vector<uint8_t> batch = Batch(0, {MaterialRec(1), CollageRec(1), DrawRec(a), DrawRec(b)});
    D3d9RecFail({"DrawIndexedPrimitive", D3DERR_DRIVERINTERNALERROR, 1});
    D3d9RecClearLog();
    EXPECT_EQ(DxDrawBatch(context, batch.data()), DDI_RESULT_SKIPPED);
    EXPECT_EQ(Spans().size(), 1u) << "the rest of the batch is not drawn";
    D3d9RecClearLog();
    EXPECT_EQ(DxDrawBatch(context, batch.data()), DDI_RESULT_SKIPPED);
    EXPECT_TRUE(Spans().empty());
    EXPECT_EQ(Run(0, {PresentRec()}), DDI_RESULT_OK);
    D3d9RecClearLog();
    EXPECT_EQ(DxDrawBatch(context, batch.data()), DDI_RESULT_OK);
    EXPECT_EQ(Spans(), (std::vector<uint32_t>{3, 6}));
}

// An item whose every simplification the device refuses is left out with
// a log line; the batch goes on.
TEST_F(Dx9Draw, ItemsWithoutAVertexShaderAreNotDrawn) {
    auto [a, b, c] = ThreeItems();
    (void)c;
    // Unlit and without haze: nothing to drop after the first refusal.
    D3d9RecFail({"CreateVertexShader", E_FAIL, 1});
    LogCapture log;
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(1), CollageRec(1), DrawRec(a), DrawRec(b)})), DDI_RESULT_OK);
    EXPECT_TRUE(Spans().empty());
    int lines = 0;
    for (const std::string& line : s_logged)
        lines += line.find("No vertex shader for material 1") != std::string::npos;
    EXPECT_EQ(lines, 1) << "once for the key";
    EXPECT_EQ(D3d9RecLogFiltered({"CreateVertexShader"}).size(), 1u) << "the second item finds the key";
}

// Matrices go up transposed (register k gives component k): the view and
// projection of the item's transform set, the world of the first bone.
TEST_F(Dx9Draw, TransformsComeFromTheTransformSetAndTheBonePalette) {
    Geoset(1, 3);
    FakeView& view = core.views[7];
    glm::mat4 v = glm::mat4(1.0f), p = glm::mat4(1.0f);
    v[3] = glm::vec4(1, 2, 3, 1);      // a translation, row-vector form in the last row
    p[0][0] = 2.0f;
    p[1][1] = 3.0f;
    p[2][3] = 1.0f;                     // w' = z
    memcpy(view.view.data(), glm::value_ptr(v), 64);
    memcpy(view.projection.data(), glm::value_ptr(p), 64);
    // Row-vector memory: element [row * 4 + col]; the palette's first matrix
    // has rows (1, 0, 0, 5), (0, 1, 0, 6), (0, 0, 1, 7): a translation.
    core.bonePalettes[4] = {{1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7}};
    Item item;
    item.model = 4;
    item.frustum = 7;
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(1), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
    // A point goes through world (translate 5, 6, 7), view (1, 2, 3), then
    // the projection; glm's column-vector form is the transpose.
    glm::mat4 world = glm::transpose(glm::mat4(1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1));
    // Row-vector memory read column by column is the column-vector form.
    glm::mat4 wvp = glm::make_mat4(view.projection.data()) * glm::make_mat4(view.view.data()) * world;
    uint32_t reg = RegisterOf(5);
    glm::vec4 point(0.5f, -1.0f, 2.0f, 1.0f);
    glm::vec4 expected = wvp * point;
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(glm::dot(Constant(reg + k), point), expected[(int)k]) << k;
    EXPECT_EQ(core.viewQueries, (std::vector<uint32_t>{7}));
    // The same transform set is not asked for again within the batch.
    core.viewQueries.clear();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(1), CollageRec(1), DrawRec(item), DrawRec(item)})), DDI_RESULT_OK);
    EXPECT_EQ(core.viewQueries, (std::vector<uint32_t>{7}));
}

// With the clip plane as the projection's near plane, points on the plane
// land at depth 0 and points in front of it at positive depths, also for a
// mirrored view, whose determinant is negative.
TEST_F(Dx9Draw, TheObliqueClipPlaneWorksForMirroredViews) {
    context->adapter.compatFlags |= COMPAT_NO_USER_CLIP_PLANES;
    ASSERT_EQ(Run(0, {Rec(DDI_CMD_CLIP_PLANES).U32(1).U32(1).F32(0).F32(1).F32(0).F32(-2)}), DDI_RESULT_OK);
    Geoset(1, 3);
    for (float mirror : {1.0f, -1.0f}) {
        SCOPED_TRACE(mirror);
        FakeView& view = core.views[3];
        view.view = {mirror, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
        view.projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
        Item item;
        item.frustum = 3;
        EXPECT_EQ(Draw(Batch(0, {MaterialRec(1), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
        glm::vec4 zRow = Constant(RegisterOf(5) + 2), wRow = Constant(RegisterOf(5) + 3);
        for (glm::vec4 onPlane : {glm::vec4(0, 2, 0, 1), glm::vec4(3, 2, -1, 1), glm::vec4(-4, 2, 5, 1)})
            EXPECT_NEAR(glm::dot(zRow, onPlane) / glm::dot(wRow, onPlane), 0.0f, 1e-5f);
        EXPECT_GT(glm::dot(zRow, glm::vec4(1, 5, 2, 1)) * glm::dot(wRow, glm::vec4(1, 5, 2, 1)), 0.0f);
    }
}

// Without the compatibility rule the planes go to the device in clip
// space, once per transform set.
TEST_F(Dx9Draw, UserClipPlanesFollowTheTransformSet) {
    context->adapter.compatFlags &= ~COMPAT_NO_USER_CLIP_PLANES;
    ASSERT_EQ(Run(0, {Rec(DDI_CMD_CLIP_PLANES).U32(1).U32(1).F32(0).F32(1).F32(0).F32(-2)}), DDI_RESULT_OK);
    Geoset(1, 3);
    FakeView& view = core.views[5];
    view.projection = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
    Item item;
    item.frustum = 5;
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(1), CollageRec(1), DrawRec(item), DrawRec(item)})), DDI_RESULT_OK);
    // The clip-space plane c with dot(c, VP x) = dot(plane, x) for every x,
    // computed with glm (row-vector memory read column by column is the
    // column-vector form).
    glm::mat4 vp = glm::make_mat4(view.projection.data());
    glm::vec4 clip = glm::transpose(glm::inverse(vp)) * glm::vec4(0, 1, 0, -2);
    std::vector<std::string> planes = D3d9RecLogFiltered({"SetClipPlane"});
    ASSERT_EQ(planes.size(), 1u);
    float got[4];
    unsigned index;
    ASSERT_EQ(sscanf(planes[0].c_str(), "SetClipPlane(%u, %g, %g, %g, %g)", &index, &got[0], &got[1], &got[2], &got[3]),
              5);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], clip[i], 1e-5f) << i;
}

// Skinned geometry reads its bones from c53 on, three registers each.
TEST_F(Dx9Draw, BonesGoUpAtTheirRegister) {
    Geoset(1, 3, GR_FVF_POSITION | GR_FVF_GROUP);
    core.bonePalettes[2] = {{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3}, {2, 0, 0, 4, 0, 2, 0, 5, 0, 0, 2, 6}};
    Item item;
    item.model = 2;
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(1), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
    EXPECT_EQ(context->selected.registerMap[53] & 0xFFFF, 53u);
    EXPECT_EQ(Constant(53), glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(Constant(57), glm::vec4(0, 2, 0, 5));
    EXPECT_EQ(D3d9RecLogFiltered({"SetVertexShaderConstantF(53"}),
              (std::vector<std::string>{"SetVertexShaderConstantF(53, 6)"}));
}

// The textures of a pass come from the layer set through the sampler map,
// bound again only when the material, layer set or pass changes.
TEST_F(Dx9Draw, TexturesFollowTheLayerSetAndThePass) {
    for (uint32_t id : {20u, 21u}) {
        core.textures[id].width = 4;
        core.textures[id].height = 4;
    }
    core.collages[5] = {20, 21};
    Material(2, {{FakeStage(0x3, 13, 16, 0, 1), FakePassEnd(0)}});
    Geoset(1, 3);
    Item item;
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(2), CollageRec(5), DrawRec(item), DrawRec(item)})), DDI_RESULT_OK);
    std::vector<std::string> textures = D3d9RecLogFiltered({"SetTexture(0"});
    ASSERT_EQ(textures.size(), 2u) << "bound once, unbound at the end";
    EXPECT_EQ(core.textures.count(21), 1u);
    EXPECT_NE(textures[0], "SetTexture(0, null)");
    EXPECT_EQ(textures[1], "SetTexture(0, null)");
    EXPECT_EQ(core.counters[GR_COUNTER_MATERIALS], 1u);
}

// The texture factor takes the item colour or zero as the material says;
// the colour write mask follows the pass.
TEST_F(Dx9Draw, TextureFactorAndColourWritesFollowTheMaterial) {
    Geoset(1, 3);
    Item item;
    item.color = 0x80402010;
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(1, 0x20000), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
    EXPECT_EQ(Rs(D3DRS_TEXTUREFACTOR), 0x80402010u);
    EXPECT_EQ(Rs(D3DRS_COLORWRITEENABLE), 15u);
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(1, 0x40000), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
    EXPECT_EQ(Rs(D3DRS_TEXTUREFACTOR), 0u);
    Material(3, {Pass(false)}, 0x20);
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(3), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
    EXPECT_EQ(Rs(D3DRS_COLORWRITEENABLE), 0u);
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(3), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
    EXPECT_TRUE(D3d9RecLogFiltered({"SetRenderState(168", "SetRenderState(60"}).empty()) << "cached";
}

// A material shader of one pass: its pixel constants, texture coordinate
// entries with their flags, pass flags and vertex flags.
class OnePassShader final : public DxShader {
public:
    std::vector<uint32_t> pixelConstants, sources, flags;
    uint32_t passFlags = 0, vertexFlags = 0, vertexShaderId = DDI_INVALID_ID;
    OnePassShader(DxContext* context, uint32_t id) {
        m_context = context;
        m_shaderId = id;
        DxShaderAdd(context, this);
    }
    ~OnePassShader() override {
        m_context->shaderArray[m_shaderId] = nullptr;
        m_context->shaderList.Unlink(this);
    }
    bool BeginPass(uint32_t, DxPassInfo* info) override {
        info->pixelConstants = pixelConstants.data();
        info->pixelConstantCount = (uint32_t)pixelConstants.size() / 2;
        info->texCoordCount = (uint32_t)sources.size();
        info->texCoordSources = sources.data();
        info->texCoordFlags = flags.data();
        info->passFlags = passFlags;
        return true;
    }
    uint32_t PassCount() const override { return 1; }
    void VertexInputs(uint32_t, uint32_t* vertexShaderIdOut, uint32_t* flagsOut, uint32_t* count,
                      const uint32_t** list) const override {
        *vertexShaderIdOut = vertexShaderId;
        *flagsOut = vertexFlags;
        *count = (uint32_t)sources.size();
        *list = sources.data();
    }
    bool IsValid() const override { return true; }
};

// The pass's pixel constants: built-in values of the item and its lights,
// user constants of the item or the device, zero for one nobody set.
TEST_F(Dx9Draw, PixelConstantsComeFromTheItemTheLightsAndTheDevice) {
    auto* shader = new OnePassShader(context, 6);
    shader->vertexFlags = 1;
    shader->pixelConstants = {6, 0, 48, 1, 7, 2, 15, 3, SHADER_CONST_BUILTIN + 1, 4, SHADER_CONST_BUILTIN + 9, 5,
                              SHADER_CONST_BUILTIN + 0, 6};
    core.deviceConstants = {{0.5f, 0.25f, 0, 1}};
    ASSERT_EQ(Run(0, {LightRec(3, GR_LIGHT_DIRECTIONAL, {0.2f, 0.4f, 0.6f}, {0.1f, 0.1f, 0.1f}, {0, -1, 0})}),
              DDI_RESULT_OK);
    Geoset(1, 3);
    uint8_t records[20];
    const uint32_t number = 1;
    const float value[4] = {7, 8, 9, 10};
    memcpy(records, &number, 4);
    memcpy(records + 4, value, 16);
    Item item;
    item.lights = 1u << 3;
    item.color = 0xFF336699;
    item.constants = records;
    item.constantCount = 1;
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(6, MAT_LIT), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
    EXPECT_EQ(Spans().size(), 1u);
    auto pixel = [&](uint32_t reg) { return glm::make_vec4(&State()->pixelConstants[4 * reg]); };
    EXPECT_EQ(pixel(0), glm::vec4(0.1f, 0.1f, 0.1f, 0.0f)) << "ambient";
    const float byte = 1.0f / 255.0f;
    EXPECT_EQ(pixel(1), glm::vec4(0x33 * byte, 0x66 * byte, 0x99 * byte, 1.0f)) << "model colour, bytes times 1/255";
    EXPECT_EQ(pixel(2), glm::vec4(0.2f, 0.4f, 0.6f, 0.0f)) << "first directional diffuse";
    EXPECT_EQ(pixel(3), glm::vec4(0, -1, 0, 0)) << "first directional direction";
    EXPECT_EQ(pixel(4), glm::vec4(7, 8, 9, 10)) << "the item's own";
    EXPECT_EQ(pixel(5), glm::vec4(0)) << "nobody's";
    EXPECT_EQ(pixel(6), glm::vec4(0.5f, 0.25f, 0, 1)) << "the device's";
}

// Constants set once are not set again; the caches compare bit for bit.
TEST_F(Dx9Draw, ConstantsGoThroughTheCache) {
    const float a[4] = {1, 2, 3, 4};
    D3d9RecClearLog();
    DxSetVertexConstant(context, 10, a);
    DxSetVertexConstant(context, 10, a);
    DxSetVertexConstants(context, 10 | 1 << 16, a);
    const float negativeZero[4] = {1, 2, 3, -0.0f};
    const float zero[4] = {1, 2, 3, 0.0f};
    DxSetVertexConstant(context, 11, zero);
    DxSetVertexConstant(context, 11, negativeZero);
    DxSetVertexConstant(context, 60, a);
    DxSetVertexConstant(context, 60, a);
    EXPECT_EQ(D3d9RecLogFiltered({"SetVertexShaderConstantF"}),
              (std::vector<std::string>{"SetVertexShaderConstantF(10, 1)", "SetVertexShaderConstantF(11, 1)",
                                        "SetVertexShaderConstantF(11, 1)", "SetVertexShaderConstantF(60, 1)",
                                        "SetVertexShaderConstantF(60, 1)"}));
    D3d9RecClearLog();
    DxSetPixelConstant(context, 2, zero);
    DxSetPixelConstant(context, 2, negativeZero);
    const float nan[4] = {NAN, 0, 0, 0};
    DxSetPixelConstant(context, 3, nan);
    DxSetPixelConstant(context, 3, nan);
    EXPECT_EQ(D3d9RecLogFiltered({"SetPixelShaderConstantF"}),
              (std::vector<std::string>{"SetPixelShaderConstantF(2, 1)", "SetPixelShaderConstantF(3, 1)",
                                        "SetPixelShaderConstantF(3, 1)"}))
        << "pixel constants compare as numbers: -0 equals 0 and NaN differs";
}

// Texture coordinate transforms go up transposed at the registers of their
// entries, where the pass asks for them and the coordinate is in use; bump
// matrices go to the stages whose coordinate has flag 0x100.
TEST_F(Dx9Draw, TextureCoordinateTransformsAndBumpMatricesFollowThePass) {
    auto* shader = new OnePassShader(context, 6);
    // Entry 0: set 0 through its transform; entry 1: set 0 as it is; entry
    // 2: set 0, three-dimensional, through its transform.
    shader->sources = {0x8000, 0, 0x10200};
    shader->flags = {0, 0x100, 0xFFFFFFFF};
    shader->passFlags = 0x800 | 0x400;
    Geoset(1, 3, GR_FVF_POSITION | GR_FVF_TEXCOORD0);
    core.texCoordMatrices = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                             {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                             {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15, -16}};
    core.perturbMatrices = {{0.5f, 0, 0, 0.5f}, {0.25f, -0.5f, 0.75f, -1.0f}, {0, 0, 0, 0}};
    Item item;
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(6), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
    ASSERT_EQ(Spans().size(), 1u);
    // Register k holds column k of the row-vector matrix.
    const uint32_t reg = RegisterOf(39);
    EXPECT_EQ(context->selected.registerMap[39] >> 16, 3u);
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(Constant(reg + k), glm::vec4(1 + k, 5 + k, 9 + k, 13 + k)) << k;
    EXPECT_EQ(context->selected.registerMap[40], 0xFFFFFFFFu) << "entry 1 has no transform";
    // Entry 2's transform is read, but its coordinate is not in use.
    const uint32_t unused = RegisterOf(41);
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(Constant(unused + k), glm::vec4(0)) << k;
    auto stage = [&](uint32_t s, uint32_t state) {
        auto it = State()->stageStates.find({s, state});
        return it == State()->stageStates.end() ? 0xDEADu : it->second;
    };
    auto bits = [](float f) {
        uint32_t b;
        memcpy(&b, &f, 4);
        return b;
    };
    EXPECT_EQ(stage(1, D3DTSS_BUMPENVMAT00), bits(0.25f));
    EXPECT_EQ(stage(1, D3DTSS_BUMPENVMAT00 + 1), bits(-0.5f));
    EXPECT_EQ(stage(1, D3DTSS_BUMPENVMAT00 + 2), bits(0.75f));
    EXPECT_EQ(stage(1, D3DTSS_BUMPENVMAT00 + 3), bits(-1.0f));
    EXPECT_NE(stage(0, D3DTSS_BUMPENVMAT00), bits(0.5f)) << "coordinate 0 has no bump flag";

    // Without the pass flags neither is set.
    shader->passFlags = 0;
    core.texCoordMatrices[0][0] = 100;
    core.perturbMatrices[1][0] = 0.125f;
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(6), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
    EXPECT_EQ(Constant(reg), glm::vec4(1, 5, 9, 13));
    EXPECT_EQ(stage(1, D3DTSS_BUMPENVMAT00), bits(0.25f));
}

// A material's own vertex shader names its registers and counts; a texture
// transform set there takes at most its matrix's four rows.
TEST_F(Dx9Draw, ATextureTransformOfAMaterialShaderSetsAtMostFourRegisters) {
    std::vector<uint8_t> blob = ShaderBlob({D3D9_VS_VERSION_11, D3D9_SHADER_END}, {{"grTexTrans0", 200u << 16 | 10}});
    ASSERT_TRUE(DxShaderBlobCheck(blob.data(), (uint32_t)blob.size()));
    uint32_t id = DxShaderCacheAddShader(context->shaderCache, blob.data());
    auto* shader = new OnePassShader(context, 6);
    shader->vertexShaderId = id;
    shader->sources = {0x8000};
    shader->flags = {0};
    shader->passFlags = 0x800;
    Geoset(1, 3, GR_FVF_POSITION | GR_FVF_TEXCOORD0);
    core.texCoordMatrices = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    Item item;
    D3d9RecClearLog();
    EXPECT_EQ(Draw(Batch(0, {MaterialRec(6), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
    EXPECT_EQ(Spans().size(), 1u);
    EXPECT_EQ(D3d9RecLogFiltered({"SetVertexShaderConstantF(10,"}),
              (std::vector<std::string>{"SetVertexShaderConstantF(10, 4)"}));
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(Constant(10 + k), glm::vec4(1 + k, 5 + k, 9 + k, 13 + k)) << k;
    DxShaderRelease(context, 6);
    DxShaderCacheReleaseShader(context->shaderCache, id);
}

// A program may name the rows of a built-in one by one ("grWorldViewProjT2"
// is the row giving clip z) and the camera as "grCamera": each run of rows
// goes up as those rows of the matrix the draw sets whole.
TEST_F(Dx9Draw, BuiltInsNamedByTheirRowsGoUpAsThoseRows) {
    FakeView& view = core.views[7];
    glm::mat4 v = glm::mat4(1.0f), p = glm::mat4(1.0f);
    v[3] = glm::vec4(1, 2, 3, 1);
    p[0][0] = 2.0f;
    p[1][1] = 3.0f;
    p[2][3] = 1.0f;
    memcpy(view.view.data(), glm::value_ptr(v), 64);
    memcpy(view.projection.data(), glm::value_ptr(p), 64);
    view.eye = {-1, -2, -3};
    core.bonePalettes[4] = {{0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 2, 7}};
    glm::mat4 world = glm::transpose(glm::mat4(0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 2, 7, 0, 0, 0, 1));
    glm::mat4 wvp = glm::make_mat4(view.projection.data()) * glm::make_mat4(view.view.data()) * world;
    const glm::vec4 point(0.5f, -1.0f, 2.0f, 1.0f);
    const glm::vec4 nothing(-99.0f);
    const struct {
        const char* name;
        std::vector<std::pair<std::string, uint32_t>> constants;  // name, register
        std::vector<std::pair<uint32_t, glm::vec4>> want;  // register, value
        int logged;
    } cases[] = {
        {"the shiny programs' order",
         {{"grWorldViewProjT0", 0}, {"grWorldViewProjT1", 1}, {"grWorldViewProjT2", 2}, {"grWorldViewProjT3", 3},
          {"grWorldT0", 4}, {"grWorldT1", 5}, {"grWorldT2", 6}, {"grCamera", 11}},
         {{0, glm::vec4((wvp * point).x)}, {1, glm::vec4((wvp * point).y)},
          {2, glm::vec4((wvp * point).z)}, {3, glm::vec4((wvp * point).w)},
          {4, glm::vec4((world * point).x)}, {5, glm::vec4((world * point).y)},
          {6, glm::vec4((world * point).z)}, {7, nothing}, {11, glm::vec4(-1, -2, -3, 1)}},
         0},
        {"a later row alone, named out of order",
         {{"grWorldT2", 9}, {"grWorldT1", 8}},
         {{8, glm::vec4((world * point).y)}, {9, glm::vec4((world * point).z)}, {10, nothing}},
         0},
        {"rows with a gap: only the first run",
         {{"grWorldT0", 4}, {"grWorldT2", 6}},
         {{4, glm::vec4((world * point).x)}, {5, nothing}, {6, nothing}},
         1},
        {"whole and by rows: whole",
         {{"grWorld", 0}, {"grWorldT1", 6}},
         {{0, glm::vec4((world * point).x)}, {1, glm::vec4((world * point).y)}, {6, nothing}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, uint32_t>> named;
        for (const auto& [name, reg] : c.constants)
            named.push_back({name, (name == "grWorld" ? 4u : 1u) << 16 | reg});
        std::vector<uint8_t> blob = ShaderBlob({D3D9_VS_VERSION_11, D3D9_SHADER_END}, named);
        ASSERT_TRUE(DxShaderBlobCheck(blob.data(), (uint32_t)blob.size()));
        LogCapture log;
        uint32_t id = DxShaderCacheAddShader(context->shaderCache, blob.data());
        auto* shader = new OnePassShader(context, 6);
        shader->vertexShaderId = id;
        Geoset(1, 3);
        std::vector<float> fill(16 * 4, nothing.x);
        DxApi().setVertexShaderConstantF(context->device, 0, fill.data(), 16);
        memset(context->vertexConstants, 0xFF, sizeof(context->vertexConstants));
        Item item;
        item.model = 4;
        item.frustum = 7;
        D3d9RecClearLog();
        EXPECT_EQ(Draw(Batch(0, {MaterialRec(6), CollageRec(1), DrawRec(item)})), DDI_RESULT_OK);
        EXPECT_EQ(Spans().size(), 1u);
        for (const auto& [reg, value] : c.want) {
            glm::vec4 have = Constant(reg);
            glm::vec4 got = value == nothing ? have : glm::vec4(glm::dot(have, point));
            if (reg == 11)
                got = have;
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], value[k], 1e-4f) << "c" << reg << "[" << k << "]";
        }
        EXPECT_EQ((int)s_logged.size(), c.logged);
        DxShaderRelease(context, 6);
        DxShaderCacheReleaseShader(context->shaderCache, id);
    }
}

// The view, projection and their product go up as rows per transform set:
// items of two sets in one batch leave the last item's set in the constants,
// whichever set came first.
TEST_F(Dx9Draw, ViewConstantsFollowEachItemsTransformSetWithinABatch) {
    for (uint32_t id : {7u, 8u}) {
        glm::mat4 v = glm::mat4(1.0f), p = glm::mat4(1.0f);
        float f = (float)id;
        v[3] = glm::vec4(f, -2.0f, 0.5f * f, 1);
        v[0][1] = 0.1f * f;
        p[0][0] = 0.25f * f;
        p[1][1] = 3.0f;
        p[2][3] = 1.0f;
        p[3][2] = -0.1f * f;
        memcpy(core.views[id].view.data(), glm::value_ptr(v), 64);
        memcpy(core.views[id].projection.data(), glm::value_ptr(p), 64);
    }
    std::vector<uint8_t> blob = ShaderBlob({D3D9_VS_VERSION_11, D3D9_SHADER_END},
                                           {{"grView", 4u << 16 | 0}, {"grProjection", 4u << 16 | 4},
                                            {"grViewProj", 4u << 16 | 8}});
    ASSERT_TRUE(DxShaderBlobCheck(blob.data(), (uint32_t)blob.size()));
    uint32_t id = DxShaderCacheAddShader(context->shaderCache, blob.data());
    auto* shader = new OnePassShader(context, 6);
    shader->vertexShaderId = id;
    Geoset(1, 3);
    const glm::vec4 point(0.5f, -1.0f, 2.0f, 1.0f);
    for (const auto& sets : {std::vector<uint32_t>{7, 8}, std::vector<uint32_t>{8, 7}, std::vector<uint32_t>{7, 8, 8}}) {
        std::vector<Rec> records = {MaterialRec(6), CollageRec(1)};
        for (uint32_t set : sets) {
            Item item;
            item.frustum = set;
            records.push_back(DrawRec(item));
        }
        EXPECT_EQ(Draw(Batch(0, records)), DDI_RESULT_OK);
        const FakeView& last = core.views[sets.back()];
        glm::mat4 v = glm::make_mat4(last.view.data()), p = glm::make_mat4(last.projection.data());
        const glm::mat4 want[3] = {v, p, p * v};
        for (uint32_t m = 0; m < 3; ++m) {
            glm::vec4 expected = want[m] * point;
            for (uint32_t k = 0; k < 4; ++k)
                EXPECT_NEAR(glm::dot(Constant(4 * m + k), point), expected[(int)k], 1e-4f)
                    << "sets ending in " << sets.back() << ", matrix " << m << ", row " << k;
        }
    }
    DxShaderRelease(context, 6);
    DxShaderCacheReleaseShader(context->shaderCache, id);
}

// The world and its products with the view are kept from item to item:
// each item's own world and view must reach them, also when only one of
// the two changes, or the world goes back to an earlier one.
TEST_F(Dx9Draw, WorldConstantsFollowEachItemsWorldAndView) {
    for (uint32_t id : {7u, 8u}) {
        glm::mat4 v = glm::mat4(1.0f), p = glm::mat4(1.0f);
        float f = (float)id;
        v[3] = glm::vec4(f, -2.0f, 0.5f * f, 1);
        v[0][1] = 0.1f * f;
        p[0][0] = 0.25f * f;
        p[1][1] = 3.0f;
        p[2][3] = 1.0f;
        p[3][2] = -0.1f * f;
        memcpy(core.views[id].view.data(), glm::value_ptr(v), 64);
        memcpy(core.views[id].projection.data(), glm::value_ptr(p), 64);
    }
    // Models 4 and 5: translations with a shear, rows of the palette's first
    // matrix.
    core.bonePalettes[4] = {{1, 0.5f, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7}};
    core.bonePalettes[5] = {{1, 0, 0, -3, 0.25f, 1, 0, 2, 0, 0, 2, 1}};
    std::vector<uint8_t> blob = ShaderBlob({D3D9_VS_VERSION_11, D3D9_SHADER_END},
                                           {{"grWorld", 4u << 16 | 0}, {"grWorldView", 4u << 16 | 4},
                                            {"grWorldViewProj", 4u << 16 | 8}});
    ASSERT_TRUE(DxShaderBlobCheck(blob.data(), (uint32_t)blob.size()));
    uint32_t id = DxShaderCacheAddShader(context->shaderCache, blob.data());
    auto* shader = new OnePassShader(context, 6);
    shader->vertexShaderId = id;
    Geoset(1, 3);
    const glm::vec4 point(0.5f, -1.0f, 2.0f, 1.0f);
    // (model, transform set) of the items of each batch; the last one's
    // constants are checked.
    const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> batches = {
        {{4, 7}, {4, 8}},          // the view alone changes
        {{4, 8}, {5, 8}},          // the world alone changes
        {{4, 8}, {5, 8}, {4, 8}},  // and goes back
        {{5, 7}, {5, 7}},          // nothing changes
        {{5, 8}},                  // a new batch, the last world kept
    };
    for (const auto& items : batches) {
        std::vector<Rec> records = {MaterialRec(6), CollageRec(1)};
        for (auto [model, set] : items) {
            Item item;
            item.model = model;
            item.frustum = set;
            records.push_back(DrawRec(item));
        }
        EXPECT_EQ(Draw(Batch(0, records)), DDI_RESULT_OK);
        auto [model, set] = items.back();
        const std::array<float, 12>& m = core.bonePalettes[model][0];
        glm::mat4 w = glm::transpose(
            glm::mat4(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], 0, 0, 0, 1));
        const FakeView& view = core.views[set];
        glm::mat4 v = glm::make_mat4(view.view.data()), p = glm::make_mat4(view.projection.data());
        const glm::mat4 want[3] = {w, v * w, p * v * w};
        for (uint32_t k3 = 0; k3 < 3; ++k3) {
            glm::vec4 expected = want[k3] * point;
            for (uint32_t k = 0; k < 4; ++k)
                EXPECT_NEAR(glm::dot(Constant(4 * k3 + k), point), expected[(int)k], 1e-4f)
                    << "model " << model << ", set " << set << ", matrix " << k3 << ", row " << k;
        }
    }
    DxShaderRelease(context, 6);
    DxShaderCacheReleaseShader(context->shaderCache, id);
}

TEST_F(Dx9Draw, UserConstantsComeFromTheItemOrTheDevice) {
    core.constantNames = {"wave", "tint"};
    core.deviceConstants = {{9, 9, 9, 9}, {7, 7, 7, 7}};
    DxShaderCache* cache = context->shaderCache;
    // A material shader blob reading both user constants.
    std::vector<uint8_t> blob(28);
    auto put = [&](uint32_t at, uint32_t value) { memcpy(&blob[at], &value, 4); };
    const uint32_t tokens[] = {D3D9_VS_VERSION_11, D3D9_SHADER_END};
    put(8, 2);
    put(12, 16);
    put(16, 2);
    put(20, 36 - 20);
    put(24, 44 - 24);
    blob.resize(52);
    memcpy(&blob[28], tokens, 8);
    put(36, 1 << 16 | 20);
    put(40, 1 << 16 | 21);
    put(44, 52 - 44);
    put(48, 57 - 48);
    for (const char* name : {"wave", "tint"})
        blob.insert(blob.end(), name, name + strlen(name) + 1);
    put(4, (uint32_t)blob.size() - 8);
    ASSERT_TRUE(DxShaderBlobCheck(blob.data(), (uint32_t)blob.size()));
    uint32_t id = DxShaderCacheAddShader(cache, blob.data());
    struct : DxShader {
        uint32_t vs = 0;
        bool BeginPass(uint32_t, DxPassInfo*) override { return true; }
        uint32_t PassCount() const override { return 1; }
        void VertexInputs(uint32_t, uint32_t* vertexShaderId, uint32_t* flags, uint32_t* count,
                          const uint32_t** sources) const override {
            *vertexShaderId = vs;
            *flags = 0;
            *count = 0;
            *sources = nullptr;
        }
        bool IsValid() const override { return true; }
    } shader;
    shader.vs = id;
    shader.m_context = context;
    shader.m_shaderId = 9;
    context->shaderArray.SetCount(10);
    for (uint32_t i = 0; i < 10; ++i)
        context->shaderArray[i] = i == 9 ? &shader : nullptr;
    // Item records: constant number and four floats, sorted by number.
    uint8_t records[20];
    const uint32_t number = 1;
    const float value[4] = {1, 2, 3, 4};
    memcpy(records, &number, 4);
    memcpy(records + 4, value, 16);
    uint32_t map[SHADER_CONST_BUILTIN];
    ASSERT_TRUE(DxShaderSetVertexShader(context, 9, 0, 0, D3DFVF_XYZ, 0, 0, records, 1, map));
    EXPECT_EQ(Constant(20), glm::vec4(9, 9, 9, 9)) << "wave from the device";
    EXPECT_EQ(Constant(21), glm::vec4(1, 2, 3, 4)) << "tint from the item";
    for (uint32_t entry : map)
        EXPECT_EQ(entry, 0xFFFFFFFFu);
    context->shaderArray[9] = nullptr;
    DxShaderCacheReleaseShader(cache, id);
}

}  // namespace
