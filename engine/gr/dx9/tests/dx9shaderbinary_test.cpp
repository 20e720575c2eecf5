// Material files' own shaders on the recording device: the technique chosen
// per device and detail setting, passes as blocks, malformed chunks falling
// back to the stage shader with the message.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/gr/dx9/tests/dx9test.h"

namespace {

std::vector<std::u16string> s_logged;

void Capture(int, const char16_t* text) {
    s_logged.emplace_back(text);
}

bool Logged(const std::u16string& part) {
    for (const auto& line : s_logged) {
        if (line.find(part) != std::u16string::npos)
            return true;
    }
    return false;
}

struct Tech {
    std::string name;
    uint16_t ps, vs;
};

// A "DX9S" chunk: one sampler state block, one ps_2_0 shader, techniques of
// one pass each. Offsets are written from the position of their own field.
struct ChunkBuilder {
    std::vector<uint8_t> b;
    uint32_t texGen = 0;
    uint32_t blockMask = 1u << D3DSAMP_MAGFILTER;
    uint32_t samplerCount = 1;
    uint32_t passFlags = 0x1;
    std::vector<uint32_t> renderBlock;  // of every pass; none when empty
    uint32_t techAt = 0, passAt = 0;  // of the last technique

    uint32_t Put(uint32_t v) {
        uint32_t at = (uint32_t)b.size();
        for (int i = 0; i < 4; ++i)
            b.push_back((uint8_t)(v >> (8 * i)));
        return at;
    }
    void Set(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = (uint8_t)(v >> (8 * i));
    }
    void Point(uint32_t field, uint32_t target) { Set(field, target - field); }

    std::vector<uint8_t> Build(const std::vector<Tech>& techs) {
        b.clear();
        Put(0x53395844);
        uint32_t size = Put(0);
        Put(1);
        uint32_t blockList = Put(0);
        Put(1);
        uint32_t shaderList = Put(0);
        Put((uint32_t)techs.size());
        uint32_t techList = Put(0);
        // State block: layer 2, mask and one value.
        uint32_t blockEntry = Put(0);
        Point(blockList, blockEntry);
        Point(blockEntry, (uint32_t)b.size());
        Put(2);
        Put(2);
        uint32_t blockData = Put(0);
        Point(blockData, (uint32_t)b.size());
        Put(blockMask);
        Put(2);
        // Shader record and tokens.
        uint32_t shaderEntry = Put(0);
        Point(shaderList, shaderEntry);
        Point(shaderEntry, (uint32_t)b.size());
        Put(0);
        Put(28);  // the record and its tokens
        Put(2);
        uint32_t tokens = Put(0);
        Put(0);
        Put(0);
        Put(0);
        Point(tokens, (uint32_t)b.size());
        Put(0xFFFF0200);
        Put(0x0000FFFF);
        std::vector<uint32_t> techEntries;
        uint32_t firstEntry = (uint32_t)b.size();
        Point(techList, firstEntry);
        for (size_t i = 0; i < techs.size(); ++i)
            techEntries.push_back(Put(0));
        for (size_t i = 0; i < techs.size(); ++i) {
            Point(techEntries[i], (uint32_t)b.size());
            techAt = Put(0x48434554);
            Put(0);
            uint32_t name = Put(0);
            Put(0);
            Put(1);
            uint32_t passList = Put(0);
            Put((uint32_t)techs[i].ps | ((uint32_t)techs[i].vs << 16));
            Point(name, (uint32_t)b.size());
            for (char ch : techs[i].name)
                b.push_back((uint8_t)ch);
            b.push_back(0);
            uint32_t passEntry = Put(0);
            Point(passList, passEntry);
            Point(passEntry, (uint32_t)b.size());
            passAt = Put(0x53534150);
            Put(0);
            Put((uint32_t)renderBlock.size());
            uint32_t renderAt = Put(0);
            Put(samplerCount);
            uint32_t stageList = Put(0);
            Put(0);  // pixel shader 0
            Put(1);  // no vertex shader of its own
            Put(texGen);
            uint32_t entries = Put(0);
            uint32_t flags = Put(0);
            Put(0x2 | (uint32_t)i << 8);  // the lighting word tells the techniques apart
            Put(passFlags);
            if (!renderBlock.empty()) {
                Point(renderAt, (uint32_t)b.size());
                for (uint32_t v : renderBlock)
                    Put(v);
            }
            Point(stageList, (uint32_t)b.size());
            for (uint32_t s = 0; s < samplerCount; ++s)
                Put(0);
            Point(entries, (uint32_t)b.size());
            for (uint32_t t = 0; t < texGen; ++t)
                Put(t == 0 ? 0x100 : 1);
            Point(flags, (uint32_t)b.size());
            for (uint32_t t = 0; t < texGen; ++t)
                Put(t == 0 ? 0x100 : t == 1 ? 0xFFFFFFFF : 0x101);
        }
        Set(size, (uint32_t)b.size() - 8);
        return b;
    }
};

class Dx9ShaderBinary : public Dx9Test {
protected:
    void SetUp() override {
        Dx9Test::SetUp();
        s_logged.clear();
        LogSinkInstall(Capture);
    }
    void TearDown() override {
        LogSinkRemove(Capture);
        Dx9Test::TearDown();
    }
    const D3d9RecState* State(DxContext* context) { return D3d9RecDeviceState(context->device); }
    uint32_t Ss(DxContext* context, uint32_t stage, uint32_t state) {
        auto it = State(context)->samplerStates.find({stage, state});
        return it == State(context)->samplerStates.end() ? 0xDEADu : it->second;
    }
    uint32_t Rs(DxContext* context, uint32_t state) {
        auto it = State(context)->renderStates.find(state);
        return it == State(context)->renderStates.end() ? 0xDEADu : it->second;
    }
    void Binary(uint32_t id, std::vector<uint8_t> chunk, std::vector<uint32_t> transforms = {}) {
        FakeShader& s = core.shaders[id];
        s.binary = true;
        s.chunk = std::move(chunk);
        s.transforms = std::move(transforms);
        s.passes = {{FakeStage(0x3, 0, 16), FakePassEnd(0)}};
    }
};

TEST_F(Dx9ShaderBinary, TheTechniqueSuitsTheDeviceAndTheDetailSetting) {
    const struct {
        const char* name;
        std::vector<Tech> techs;
        uint32_t level, vs;
        uint32_t chosen;  // -1: the stage shader draws
        bool logged;
    } cases[] = {
        {"high skipped by its version", {{"high", 0x200, 0x200}, {"low", 0x101, 0x101}}, 3, 0x101, 1, false},
        {"neither letter reached: the last that passed", {{"high", 0, 0}, {"medium", 0, 0}}, 1, 0x200, 1, false},
        {"high at level 3", {{"high", 0x200, 0x200}, {"medium", 0, 0}}, 3, 0x200, 0, false},
        {"another letter is taken with the message", {{"xyz", 0, 0}, {"low", 0, 0}}, 3, 0x200, 0, true},
        {"no technique passes", {{"high", 0x300, 0}}, 3, 0x200, (uint32_t)-1, false},
        {"detail level 0", {{"low", 0, 0}}, 0, 0x200, (uint32_t)-1, false},
    };
    for (const auto& c : cases) {
        DxContext* context = CreateShown();
        context->shaderLevel = c.level;
        context->adapter.pixelShaderVersion = 0xFFFF0200;
        context->adapter.vertexShaderVersion = 0xFFFE0000 | c.vs;
        ChunkBuilder builder;
        Binary(5, builder.Build(c.techs));
        s_logged.clear();
        DxShader* shader = DxShaderGet(context, 5);
        EXPECT_EQ(shader->IsValid(), true) << c.name;
        bool stages = c.chosen == (uint32_t)-1;
        EXPECT_EQ(shader->PassCount(), 1u) << c.name;
        // The stage shader has no vertex shader of its own and no pixel
        // constants; the binary one reports the pass's lighting word.
        uint32_t vs = 0, lighting = 0, count = 0;
        const uint32_t* sources = nullptr;
        shader->VertexInputs(0, &vs, &lighting, &count, &sources);
        EXPECT_EQ(lighting, stages ? 0u : 0x2 | c.chosen << 8) << c.name;
        EXPECT_EQ(Logged(u"Invalid shader technique name for 5."), c.logged) << c.name;
        DestroyContext();
    }
}

TEST_F(Dx9ShaderBinary, PassesBeginFromPreparedBlocks) {
    DxContext* context = CreateShown();
    context->shaderLevel = 3;
    context->adapter.pixelShaderVersion = 0xFFFF0200;
    context->adapter.vertexShaderVersion = 0xFFFE0200;
    core.metrics[context->devMode][12] = 1;  // anisotropic filtering on
    core.metrics[context->devMode][19] = 0x4;  // up to level 8
    ChunkBuilder builder;
    builder.texGen = 3;
    Binary(7, builder.Build({{"high", 0x200, 0x200}}), {0x33});
    core.shaders[7].binaryFlags = 0x1000;
    DxPassInfo info;
    uint32_t last = 0;
    ASSERT_TRUE(DxShaderBeginPass(context, 7, 0, &info, &last));
    EXPECT_EQ(last, 1u);
    // The block gave only MAGFILTER: the anisotropic states join it.
    EXPECT_EQ(Ss(context, 0, D3DSAMP_MAGFILTER), 2u);
    EXPECT_EQ(Ss(context, 0, D3DSAMP_MINFILTER), 3u);
    EXPECT_EQ(Ss(context, 0, D3DSAMP_MIPFILTER), 2u);
    EXPECT_EQ(Ss(context, 0, D3DSAMP_MAXANISOTROPY), 8u);
    EXPECT_EQ(Rs(context, D3DRS_CULLMODE), 3u);
    ASSERT_EQ(info.samplerCount, 1u);
    EXPECT_EQ(info.samplerLayers[0], 2);
    ASSERT_EQ(info.texCoordCount, 3u);
    // Flag word 0x100 takes the material's entry 0 with bit 8; -1 stays; an
    // index past the material's list (0x101 below) is none.
    EXPECT_EQ(info.texCoordFlags[0], 0x133u);
    EXPECT_EQ(info.texCoordFlags[1], 0xFFFFFFFFu);
    EXPECT_EQ(info.texCoordFlags[2], 0xFFFFFFFFu);
    // Entry 0 has bit 8: its stage projects; stage 1 is back at its default.
    EXPECT_EQ(State(context)->stageStates.at({0, D3DTSS_TEXTURETRANSFORMFLAGS}), 0x100u);
    uint32_t vs = 0, lighting = 0, count = 0;
    const uint32_t* sources = nullptr;
    context->shaderArray[7]->VertexInputs(0, &vs, &lighting, &count, &sources);
    EXPECT_EQ(vs, DDI_INVALID_ID);
    EXPECT_EQ(lighting, 0x12u);
    EXPECT_EQ(sources[0], 0x100u);
    EXPECT_TRUE(State(context)->pixelShader);
    // The pass holds its pixel shader in the cache until the material goes.
    EXPECT_EQ(IDxShaderCacheRefCount(context->shaderCache, 0), 1u);
    EXPECT_EQ(Run(0, {ReleaseRec(GR_ID_SHADER, 7)}), DDI_RESULT_OK);
    EXPECT_FALSE(context->shaderArray[7]);
    EXPECT_EQ(IDxShaderCacheRefCount(context->shaderCache, 0), 0u);
    DestroyContext();
}

// A pass without a render-state block after a material that left additive
// blending on (the ground cover drawn last into the water's reflection, then
// the terrain's material file first in the frame): the pass draws unblended.
TEST_F(Dx9ShaderBinary, APassWithoutRenderStatesDrawsWithTheDefaults) {
    DxContext* context = CreateShown();
    context->shaderLevel = 3;
    context->adapter.pixelShaderVersion = 0xFFFF0200;
    context->adapter.vertexShaderVersion = 0xFFFE0200;
    ChunkBuilder builder;
    Binary(7, builder.Build({{"high", 0x200, 0x200}}));
    const uint32_t additive[] = {1u << D3DRS_SRCBLEND | 1u << D3DRS_DESTBLEND | 1u << D3DRS_ALPHABLENDENABLE, 0,
                                 D3DBLEND_ONE, D3DBLEND_ONE, 1};
    DxRenderStatesApply(context, sizeof(additive) / 4, additive);
    ASSERT_EQ(Rs(context, D3DRS_ALPHABLENDENABLE), 1u);
    DxPassInfo info;
    uint32_t last = 0;
    ASSERT_TRUE(DxShaderBeginPass(context, 7, 0, &info, &last));
    EXPECT_EQ(Rs(context, D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(Rs(context, D3DRS_SRCBLEND), (uint32_t)D3DBLEND_ONE);
    EXPECT_EQ(Rs(context, D3DRS_DESTBLEND), (uint32_t)D3DBLEND_ZERO);
    // The cache agrees with the device: the same blend set again is sent.
    DxRenderStatesApply(context, sizeof(additive) / 4, additive);
    EXPECT_EQ(Rs(context, D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(Rs(context, D3DRS_DESTBLEND), (uint32_t)D3DBLEND_ONE);
    DestroyContext();
}

// The fog colour belongs to the haze: a material file that lists it in a
// pass's render states (black here) neither blacks the haze's fog nor
// leaves a state behind that the next material's pass resets to black.
TEST_F(Dx9ShaderBinary, AFogColourInTheFileLeavesTheHazesFog) {
    DxContext* context = CreateShown();
    context->shaderLevel = 3;
    context->adapter.pixelShaderVersion = 0xFFFF0200;
    context->adapter.vertexShaderVersion = 0xFFFE0200;
    ASSERT_EQ(Run(0, {HazeRec(0xFF336699, 10.0f, 100.0f)}), DDI_RESULT_OK);
    ChunkBuilder listing;
    listing.renderBlock = {0, 1u << (D3DRS_FOGCOLOR - 32), 0};
    Binary(7, listing.Build({{"high", 0x200, 0x200}}));
    ChunkBuilder plain;
    Binary(8, plain.Build({{"high", 0x200, 0x200}}));
    core.shaders[9].passes = {{FakeStage(0x3, 0, 16), FakePassEnd(7)}};  // the stages, a hazed blend
    const struct {
        uint32_t material;
        const char* name;
    } order[] = {{7, "listing it"}, {8, "a file without it"}, {7, "listing it again"}, {9, "the stages"}};
    for (const auto& step : order) {
        DxPassInfo info;
        uint32_t last = 0;
        ASSERT_TRUE(DxShaderBeginPass(context, step.material, 0, &info, &last)) << step.name;
        EXPECT_EQ(Rs(context, D3DRS_FOGCOLOR), 0xFF336699u) << step.name;
    }
    DestroyContext();
}

TEST_F(Dx9ShaderBinary, MalformedChunksLogAndFallBack) {
    ChunkBuilder good;
    std::vector<uint8_t> base = good.Build({{"high", 0, 0}});
    auto with = [&](auto change) {
        std::vector<uint8_t> b = base;
        change(b);
        return b;
    };
    auto set = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = (uint8_t)(v >> (8 * i));
    };
    ChunkBuilder manyStages;
    manyStages.samplerCount = 8;
    ChunkBuilder wrongWords;
    wrongWords.blockMask = 0x3;  // two states but one value
    ChunkBuilder unknownState;
    unknownState.blockMask = 1u << 20;  // past the last sampler state (13)
    const struct {
        const char* name;
        std::vector<uint8_t> chunk;
    } cases[] = {
        {"size too small for the technique list", with([&](auto& b) { set(b, 4, 28); })},
        {"size past nothing: shader table outside", with([&](auto& b) { set(b, 20, 0x7FFFFFF0); })},
        {"negative offset", with([&](auto& b) { set(b, 28, (uint32_t)-400); })},
        {"state block count beyond its list", with([&](auto& b) { set(b, 8, 0x40000000); })},
        {"eight stages", manyStages.Build({{"high", 0, 0}})},
        {"word count not mask bits + 1", wrongWords.Build({{"high", 0, 0}})},
        {"a sampler state the device does not have", unknownState.Build({{"high", 0, 0}})},
        {"name without its end", with([&](auto& b) {
             b.push_back('x');
             set(b, 4, (uint32_t)b.size() - 8);
             set(b, good.techAt + 8, (uint32_t)(b.size() - 1 - (good.techAt + 8)));
         })},
        {"pixel shader index at the shader count", with([&](auto& b) { set(b, good.passAt + 24, 1); })},
        {"a pixel shader as vertex shader", with([&](auto& b) { set(b, good.passAt + 28, 0); })},
        {"technique id", with([&](auto& b) { set(b, good.techAt, 0x12345678); })},
        {"pass id", with([&](auto& b) { set(b, good.passAt, 0x12345678); })},
        {"stage index beyond the blocks", with([&](auto& b) { set(b, b.size() - 4, 1); })},
    };
    {
        // The unchanged chunk is accepted.
        DxContext* context = CreateShown();
        Binary(4, base);
        DxShaderGet(context, 4);
        EXPECT_TRUE(s_logged.empty());
        uint32_t vs = 0, lighting = 0, count = 0;
        const uint32_t* sources = nullptr;
        context->shaderArray[4]->VertexInputs(0, &vs, &lighting, &count, &sources);
        EXPECT_EQ(lighting, 0x2u);
        DestroyContext();
    }
    for (const auto& c : cases) {
        DxContext* context = CreateShown();
        context->shaderLevel = 3;
        Binary(4, c.chunk);
        s_logged.clear();
        DxShader* shader = DxShaderGet(context, 4);
        EXPECT_TRUE(Logged(u"Invalid shader data for 4.")) << c.name;
        uint32_t vs = 0, lighting = 0, count = 0;
        const uint32_t* sources = nullptr;
        shader->VertexInputs(0, &vs, &lighting, &count, &sources);
        EXPECT_EQ(lighting, 0u) << c.name << ": the stage shader draws";
        DestroyContext();
    }
}

// A pixel shader the checks pass but the device refuses (one asking for
// what the device lacks) refuses its technique: the stage shader draws and
// the cache holds nothing for it.
TEST_F(Dx9ShaderBinary, APixelShaderTheDeviceRefusesFallsBackToTheStages) {
    ChunkBuilder good;
    DxContext* context = CreateShown();
    context->shaderLevel = 3;
    context->adapter.pixelShaderVersion = 0xFFFF0200;
    Binary(4, good.Build({{"high", 0x200, 0}}));
    D3d9RecFailure failure;
    failure.op = "CreatePixelShader";
    failure.result = D3DERR_INVALIDCALL;
    D3d9RecFail(failure);
    s_logged.clear();
    DxShader* shader = DxShaderGet(context, 4);
    EXPECT_TRUE(Logged(u"Pixel shader of 4 refused by the device."));
    uint32_t vs = 0, lighting = 0, count = 0;
    const uint32_t* sources = nullptr;
    shader->VertexInputs(0, &vs, &lighting, &count, &sources);
    EXPECT_EQ(lighting, 0u) << "the stage shader draws";
    EXPECT_EQ(IDxShaderCacheRefCount(context->shaderCache, 0), 0u);
    DestroyContext();
}

// The bytes a Python expression over the world's writers prints.
std::vector<uint8_t> World(const std::string& expression) {
    std::string line = std::string(TQ_GRDX9_PYTHON) + " -c \"import sys; sys.path.insert(0, '" + TQ_GRDX9_TOOLS +
                       "'); from worldlib import amatwriter; sys.stdout.buffer.write(" + expression + ")\"";
    std::vector<uint8_t> out;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out.insert(out.end(), buffer, buffer + n);
    EXPECT_EQ(pclose(pipe), 0) << line;
    return out;
}

// The "DX9S" chunk of a material file.
std::vector<uint8_t> Dx9sOf(const std::vector<uint8_t>& file) {
    for (size_t at = 8; at + 8 <= file.size();) {
        uint32_t size = ByteLoadU32(&file[at + 4]);
        if (ByteLoadU32(&file[at]) == 0x53395844 && at + 8 + size <= file.size())
            return std::vector<uint8_t>(file.begin() + at, file.begin() + at + 8 + size);
        at += 8 + size;
    }
    return {};
}

// High needs ps_2_0, medium ps_1_4; below that the layers draw by stages.
TEST_F(Dx9ShaderBinary, TheWorldsMaterialsPickTheirTechniqueByPixelShaderVersion) {
    std::vector<uint8_t> counts = World("bytes([len(amatwriter.ps20_modulate()), len(amatwriter.ps14_modulate())])");
    ASSERT_EQ(counts.size(), 2u);
    const char* writers[] = {"ground", "water", "skin"};
    const struct {
        uint32_t ps, level;
        int chosen;  // index into counts; -1 for the stage shader
        bool hidden = false;  // the device's pixel shaders are hidden (driver rule, disabled caps)
    } cases[] = {{0x200, 3, 0},  {0x104, 3, 1},  {0x200, 2, 1},        {0x101, 3, -1},
                 {0x200, 1, 1},  {0x104, 1, 1},  {0x100, 3, -1},       {0x200, 3, -1, true},
                 {0x101, 1, -1, true}};
    for (const char* writer : writers) {
        std::vector<uint8_t> chunk = Dx9sOf(World(std::string("amatwriter.") + writer + "()"));
        ASSERT_FALSE(chunk.empty()) << writer;
        for (const auto& c : cases) {
            DxContext* context = CreateShown();
            context->shaderLevel = c.level;
            context->adapter.pixelShaderVersion = 0xFFFF0000 | c.ps;
            if (c.hidden)
                context->adapter.devCaps &= ~DX_CAPS_PIXEL_SHADER_11;
            Binary(3, chunk, {0});
            s_logged.clear();
            D3d9RecClearLog();
            DxPassInfo info;
            uint32_t last = 0;
            ASSERT_TRUE(DxShaderBeginPass(context, 3, 0, &info, &last)) << writer;
            EXPECT_TRUE(s_logged.empty()) << writer;
            std::vector<std::string> made = D3d9RecLogFiltered({"CreatePixelShader"});
            if (c.chosen < 0) {
                EXPECT_TRUE(made.empty()) << writer << " ps " << std::hex << c.ps;
            } else {
                ASSERT_EQ(made.size(), 1u) << writer << " ps " << std::hex << c.ps;
                EXPECT_NE(made[0].find("(" + std::to_string(counts[c.chosen]) + " tokens)"), std::string::npos)
                    << writer << " ps " << std::hex << c.ps << ": " << made[0];
                EXPECT_EQ(info.samplerCount, 1u);
            }
            DestroyContext();
        }
    }
}

}  // namespace
