// The vertex shader cache on the recording device: keys found again, the
// simplification of keys the device refuses, and material blobs shared by
// content under ids with reference counts.
#include <string>
#include <utility>

#include "engine/gr/dx9/tests/dx9test.h"
#include "platform/d3d9/d3d9ps.h"
#include "platform/d3d9/d3d9shader.h"
#include "tests/support/testlog.h"

namespace {

// Drives a shader cache over the recording device and judges it by what comes back: shader
// pointers, binding lists, entry and reference counts, the device's call log and captured log
// text. Most tests first call Make, which builds a context and a cache of its own. They then look
// vertex shaders up by key through Find, or add material blobs and use the ids they get. A blob is
// added by pointer alone, so its size is checked separately with DxShaderBlobCheck. Refusals are
// planned on the device before the lookup that should meet them.
const char* const FAILED = "2:Failed to create vertex shader, reducing complexity.\n";

// The shortest streams the blob check takes: a version token followed at once by the end token.
const std::vector<uint32_t> s_vertexTokens = {D3D9_VS_VERSION_11, D3D9_SHADER_END};
const std::vector<uint32_t> s_pixelTokens = {0xFFFF0101, D3D9_SHADER_END};

class Dx9ShaderCache : public Dx9Test {
protected:
    // Both stay null until Make runs, and TearDown skips whichever was not made.
    DxContext* context = nullptr;
    DxShaderCache* cache = nullptr;

    // The cache under test is separate from the context's own shaderCache, so its entry counts
    // cover only what the test looked up.
    void Make() {
        context = CreateShown();
        cache = DxShaderCacheCreate(context->device, core.Upcalls());
        // Drops the calls made while the context was set up, so that Creates counts the test's
        // own.
        D3d9RecClearLog();
    }
    void TearDown() override {
        // The cache was made on the context's device, so it goes while that device still exists.
        if (cache)
            DxShaderCacheDestroy(cache);
        if (context)
            DestroyContext();
        Dx9Test::TearDown();
    }
    // With vertexShaderId at -1 the shader is generated from key, format and entries; an id from
    // DxShaderCacheAddShader selects that material's shader instead. The whole vector is passed as
    // the entry count, so a test that needs a shorter count calls DxShaderCacheFind directly.
    D3d9Shader* Find(uint32_t key, uint32_t fvf, const std::vector<uint32_t>& entries = {},
                     const TArray<uint32_t>** bindings = nullptr, int32_t vertexShaderId = -1) {
        const TArray<uint32_t>* list = nullptr;
        D3d9Shader* shader = DxShaderCacheFind(cache, &list, vertexShaderId, key, fvf, (uint32_t)entries.size(),
                                               entries.data(), 20);
        // A list must come back even when the shader is null; a refused key gives an empty list,
        // not a missing one.
        EXPECT_TRUE(list);
        if (bindings)
            *bindings = list;
        return shader;
    }
    // Counts attempts since the log was last cleared, refused ones included: one refusal followed
    // by a success counts 2.
    static int Creates() { return (int)D3d9RecLogFiltered({"CreateVertexShader"}).size(); }
};

// The light counts and haze a binding list reveals.
struct Lights {
    uint32_t omni, directional;
    bool haze;
    bool operator==(const Lights&) const = default;
};

// The list holds pairs, a constant index and then its registers, so only every second word is
// looked at. Each index from 15 to 22 counts one directional light, each from 31 to 38 one omni
// light, and 52 means haze. Indices 15, 31, 32 and 52 give one directional light, two omni lights
// and haze.
Lights Revealed(const TArray<uint32_t>& bindings) {
    Lights lights = {0, 0, false};
    for (uint32_t i = 0; i < bindings.Count(); i += 2) {
        uint32_t index = bindings[i];
        lights.directional += index >= 15 && index <= 22;
        lights.omni += index >= 31 && index <= 38;
        lights.haze = lights.haze || index == 52;
    }
    return lights;
}

TEST_F(Dx9ShaderCache, AKeyIsGeneratedOnceAndFoundAgain) {
    Make();
    const TArray<uint32_t>* first = nullptr;
    const TArray<uint32_t>* second = nullptr;
    D3d9Shader* a = Find(0x101, 0x12, {0}, &first);
    D3d9Shader* b = Find(0x101, 0x12, {0}, &second);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Creates(), 1);
    // Entries past the count are no part of the key.
    const uint32_t one[2] = {0, 5}, other[2] = {0, 7};
    const TArray<uint32_t>* list = nullptr;
    // Only the first entry counts here, and it is 0 in both arrays; the differing 5 and 7 must not
    // split the key.
    EXPECT_EQ(DxShaderCacheFind(cache, &list, -1, 0x80, 0x102, 1, one, 20),
              DxShaderCacheFind(cache, &list, -1, 0x80, 0x102, 1, other, 20));
    // Another format, another count, or another entry is another key.
    EXPECT_NE(Find(0x101, 0x112, {0}), a);
    EXPECT_NE(Find(0x101, 0x12, {0, 0}), a);
    EXPECT_NE(Find(0x101, 0x12, {1}), a);
    // One entry for 0x101 with format 0x12, one for the 0x80 pair above, and three for the
    // variants.
    EXPECT_EQ(IDxShaderCacheEntryCount(cache), 5u);
}

// Refused shaders are made simpler: omni lights one by one, then
// directional lights, then without haze, and no further.
TEST_F(Dx9ShaderCache, RefusedKeysAreSimplifiedInOrder) {
    Make();
    // Indexed by the number of refusals: row 0 is the key as asked for, and each later row has
    // lost one more thing.
    const Lights expected[] = {
        {3, 2, true}, {2, 2, true}, {1, 2, true}, {0, 2, true}, {0, 1, true}, {0, 0, true}, {0, 0, false},
    };
    for (uint32_t refusals = 0; refusals <= 7; ++refusals) {
        SCOPED_TRACE(refusals);
        // Each round needs an empty cache, because an entry made in an earlier round would answer
        // the lookup without asking the device. After the swap Find uses the new cache, while the
        // one from Make waits in fresh.
        DxShaderCache* fresh = DxShaderCacheCreate(context->device, core.Upcalls());
        std::swap(fresh, cache);
        // A count of 0 does not mean no refusals: the next test passes 0 and has its shader
        // refused. So the round without refusals plans nothing.
        if (refusals)
            D3d9RecFail({"CreateVertexShader", E_FAIL, refusals});
        D3d9RecClearLog();
        LogCapture log;
        const TArray<uint32_t>* bindings = nullptr;
        D3d9Shader* shader = Find(0x11A, 0x12, {}, &bindings);
        EXPECT_EQ(LogCapture::Count(FAILED), (int)refusals);
        // Three refusals take four attempts, the last one succeeding. The key has seven forms in
        // all, so seven refusals also end after seven attempts.
        EXPECT_EQ(Creates(), (int)std::min(refusals + 1, 7u));
        if (refusals < 7) {
            ASSERT_TRUE(shader);
            EXPECT_EQ(Revealed(*bindings), expected[refusals]);
        } else {
            EXPECT_FALSE(shader) << "after haze there is nothing left to drop";
            EXPECT_EQ(bindings->Count(), 0u);
        }
        // The entry keeps the key asked for: the next lookup finds the
        // simpler shader at once.
        D3d9RecClearLog();
        // Holds for the seventh round too, where the stored result is null.
        EXPECT_EQ(Find(0x11A, 0x12), shader);
        EXPECT_EQ(Creates(), 0);
        EXPECT_EQ(LogCapture::Count(FAILED), (int)refusals);
        // Destroys this round's cache and puts back the one from Make, which the next round swaps
        // out again and TearDown finally destroys.
        DxShaderCacheDestroy(cache);
        cache = fresh;
    }
}

TEST_F(Dx9ShaderCache, AKeyWithNothingToDropGivesUpAtOnceAndStaysWithout) {
    Make();
    D3d9RecFail({"CreateVertexShader", E_FAIL, 0});
    LogCapture log;
    EXPECT_FALSE(Find(0x80, 0x2));
    // The message is logged even though this key has nothing left to reduce.
    EXPECT_EQ(LogCapture::Count(FAILED), 1);
    // The failure is kept as an entry: asking again neither reaches the device nor logs a second
    // line.
    EXPECT_FALSE(Find(0x80, 0x2));
    EXPECT_EQ(LogCapture::Count(FAILED), 1);
    EXPECT_EQ(Creates(), 1);
}

// A skinned key whose literals would reach the bone palette is refused
// before the device sees it, and made simpler like a refused shader.
TEST_F(Dx9ShaderCache, SkinnedKeysReachingTheBonesAreMadeSimpler) {
    Make();
    LogCapture log;
    const TArray<uint32_t>* bindings = nullptr;
    ASSERT_TRUE(Find(0x93F, 0x48106, std::vector<uint32_t>(5, 0x8000), &bindings));
    EXPECT_EQ(LogCapture::Count(FAILED), 1);
    // One message but a single create shows that the first form never reached the device; a
    // refusal by the device would have made this 2.
    EXPECT_EQ(Creates(), 1);
    // Omni lights are dropped first, one per refusal, so a single step leaves six of them and
    // touches neither the directional lights nor the haze.
    EXPECT_EQ(Revealed(*bindings), (Lights{6, 7, true}));
    for (uint32_t i = 0; i < bindings->Count(); i += 2) {
        // The second word of a pair has the first register in its low half and the register count
        // in its high half. Constant 53, the bones, is exempt; the others must end before register
        // 53. Three registers from 50 fit, four would not.
        uint32_t first = (*bindings)[i + 1] & 0xFFFF, count = (*bindings)[i + 1] >> 16;
        if ((*bindings)[i] != 53) {
            EXPECT_LE(first + count, 53u) << "constant " << (*bindings)[i];
        }
    }
}

TEST_F(Dx9ShaderCache, MoreThanTwoColourOutputsAreClampedWithALogLine) {
    Make();
    LogCapture log;
    // The shader is still made, with the third output left out. This is no simplification step, so
    // the failure message must not appear.
    EXPECT_TRUE(Find(0x80, 0x102, {0x20000, 0x20000, 0x20000}));
    EXPECT_EQ(LogCapture::Count("2:Vertex shader key 0x80 asks for 3 colour outputs; the ones past oD1 are left out."), 1);
    EXPECT_EQ(LogCapture::Count(FAILED), 0);
}

TEST_F(Dx9ShaderCache, BlobsAreSharedByContentUnderReusedIds) {
    Make();
    std::vector<uint8_t> a = ShaderBlob(s_vertexTokens, {{"grWorld", 3}});
    std::vector<uint8_t> same = ShaderBlob(s_vertexTokens, {{"grWorld", 3}});
    std::vector<uint8_t> otherName = ShaderBlob(s_vertexTokens, {{"grView", 3}});
    std::vector<uint8_t> otherRegister = ShaderBlob(s_vertexTokens, {{"grWorld", 4}});
    for (const auto* blob : {&a, &same, &otherName, &otherRegister})
        ASSERT_TRUE(DxShaderBlobCheck(blob->data(), (uint32_t)blob->size()));
    uint32_t id = DxShaderCacheAddShader(cache, a.data());
    // The same bytes in another buffer give the same id, so sharing goes by content and not by
    // address. The second add takes a second reference.
    EXPECT_EQ(DxShaderCacheAddShader(cache, same.data()), id);
    EXPECT_EQ(IDxShaderCacheRefCount(cache, id), 2u);
    // Constant names and registers are part of the content: blobs with equal tokens but another
    // name or register get ids of their own.
    uint32_t byName = DxShaderCacheAddShader(cache, otherName.data());
    uint32_t byRegister = DxShaderCacheAddShader(cache, otherRegister.data());
    EXPECT_NE(byName, id);
    EXPECT_NE(byRegister, id);
    EXPECT_NE(byRegister, byName);
    DxShaderCacheReleaseShader(cache, id);
    EXPECT_EQ(IDxShaderCacheRefCount(cache, id), 1u) << "one reference keeps the id";
    DxShaderCacheReleaseShader(cache, id);
    EXPECT_EQ(IDxShaderCacheRefCount(cache, id), 0u);
    // The freed id is the next one given, to a blob of any kind.
    std::vector<uint8_t> pixel = ShaderBlob(s_pixelTokens, {});
    // Vertex and pixel blobs draw from one range of ids, so an id kept after its last release may
    // name a shader of the other kind.
    EXPECT_EQ(DxShaderCacheAddShader(cache, pixel.data()), id);
    DxShaderCacheReleaseShader(cache, id);
    DxShaderCacheReleaseShader(cache, byName);
    DxShaderCacheReleaseShader(cache, byRegister);
}

TEST_F(Dx9ShaderCache, TheLastReleaseOfAMaterialShaderDestroysItsEntries) {
    Make();
    std::vector<uint8_t> blob = ShaderBlob(s_vertexTokens, {});
    uint32_t id = DxShaderCacheAddShader(cache, blob.data());
    // A second reference to the same id, so the first release below must leave the material's
    // entry alone.
    DxShaderCacheAddShader(cache, blob.data());
    // A generated entry beside the material's, to show that the release removes only entries of
    // its own id.
    Find(0x80, 0x2);
    // A material key ignores the key word, format and entries.
    D3d9Shader* material = Find(0x101, 0x12, {3}, nullptr, (int32_t)id);
    ASSERT_TRUE(material);
    EXPECT_EQ(Find(0x80, 0x2, {}, nullptr, (int32_t)id), material);
    EXPECT_EQ(IDxShaderCacheEntryCount(cache), 2u);
    DxShaderCacheReleaseShader(cache, id);
    EXPECT_EQ(IDxShaderCacheEntryCount(cache), 2u);
    D3d9RecClearLog();
    DxShaderCacheReleaseShader(cache, id);
    EXPECT_EQ(IDxShaderCacheEntryCount(cache), 1u) << "the generated entry stays";
    EXPECT_EQ(D3d9RecLogFiltered({"Release(vs"}).size(), 1u);
}

TEST_F(Dx9ShaderCache, PixelShadersAreMadeOnFirstUse) {
    Make();
    std::vector<uint8_t> blob = ShaderBlob(s_pixelTokens, {{"grHazeColor", 1}});
    uint32_t id = DxShaderCacheAddShader(cache, blob.data());
    // Adding a blob only stores it; the device is first asked when the pixel shader is fetched.
    EXPECT_TRUE(D3d9RecLogFiltered({"CreatePixelShader"}).empty());
    const TArray<uint32_t>* bindings = nullptr;
    D3d9Shader* shader = DxShaderCacheGetPixelShader(cache, &bindings, id);
    ASSERT_TRUE(shader);
    EXPECT_EQ(D3d9RecLogFiltered({"CreatePixelShader"}).size(), 1u);
    // The second fetch returns the stored shader, and the create count stays at 1.
    EXPECT_EQ(DxShaderCacheGetPixelShader(cache, &bindings, id), shader);
    EXPECT_EQ(D3d9RecLogFiltered({"CreatePixelShader"}).size(), 1u);
    ASSERT_EQ(bindings->Count(), 2u);
    EXPECT_EQ((*bindings)[0], 50u);
    DxShaderCacheReleaseShader(cache, id);
}

// Constants come out sorted by index, user constants registered with the
// core under their register counts.
TEST_F(Dx9ShaderCache, MaterialBindingsAreSortedByIndex) {
    Make();
    // The core already knows wind, so the material must find it again and append only ripple.
    core.constantNames = {"wind"};
    std::vector<uint8_t> blob = ShaderBlob(s_vertexTokens, {{"ripple", 2 << 16 | 20},
                                                       {"grBones", 60 << 16 | 53},
                                                       {"wind", 1 << 16 | 19},
                                                       {"grWorldViewProj", 4 << 16 | 0},
                                                       {"grView", 3 << 16 | 4}});
    uint32_t id = DxShaderCacheAddShader(cache, blob.data());
    const TArray<uint32_t>* bindings = nullptr;
    ASSERT_TRUE(Find(0, 0, {}, &bindings, (int32_t)id));
    std::vector<uint32_t> list(bindings->begin(), bindings->end());
    // The blob lists its constants in another order. User constants are numbered from 54 by their
    // place in the core's names: wind is 54 and ripple 55. The register words pass through
    // unchanged, count in the high half.
    EXPECT_EQ(list, (std::vector<uint32_t>{1, 3 << 16 | 4, 5, 4 << 16 | 0, 53, 60 << 16 | 53, 54, 1 << 16 | 19, 55,
                                           2 << 16 | 20}));
    EXPECT_EQ(core.constantNames, (std::vector<std::string>{"wind", "ripple"}));
    DxShaderCacheReleaseShader(cache, id);
}

TEST_F(Dx9ShaderCache, BlobsThatLeaveTheirBytesFailTheCheck) {
    std::vector<uint8_t> good = ShaderBlob(s_vertexTokens, {{"grView", 3}});
    EXPECT_TRUE(DxShaderBlobCheck(good.data(), (uint32_t)good.size()));
    EXPECT_FALSE(DxShaderBlobCheck(good.data(), (uint32_t)good.size() - 1)) << "the size runs past what is held";
    struct Damage {
        const char* name;
        uint32_t at, value;
    } cases[] = {
        {"no tokens", 8, 0},
        {"tokens past the end", 12, 0x7FFFFFF0},
        {"tokens before the start", 12, 0xFFFFFF00},
        {"too many tokens", 8, 0x40000000},
        {"too many constants", 16, 1000},
        {"names past the end", 24, 4000},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> bad = good;
        // Overwrites one 32-bit word of an intact copy, so that each case can only be refused for
        // that word.
        memcpy(&bad[d.at], &d.value, 4);
        EXPECT_FALSE(DxShaderBlobCheck(bad.data(), (uint32_t)bad.size()));
    }
    // A name without its terminating zero.
    std::vector<uint8_t> open = good;
    open.pop_back();
    // The size field leaves out the 8 bytes before the body. Lowering it to match the shortened
    // blob keeps the size valid, so the refusal must come from the unterminated name.
    uint32_t size = (uint32_t)open.size() - 8;
    memcpy(&open[4], &size, 4);
    EXPECT_FALSE(DxShaderBlobCheck(open.data(), (uint32_t)open.size()));
}

// A device reads a shader's tokens up to their end token and takes no
// count: a stream must end within its own tokens, and a vertex shader the
// device would refuse is refused here rather than ending the program.
TEST_F(Dx9ShaderCache, TokenStreamsMustEndWithinTheirBlob) {
    const uint32_t mov = D3d9TokenInstruction(D3DSIO_MOV), r0 = D3d9TokenDest(D3DSPR_TEMP, 0),
                   v0 = D3d9TokenSource(D3DSPR_INPUT, 0);
    const uint32_t dclPosition = D3d9TokenUsage(D3DDECLUSAGE_POSITION, 0), inputV0 = D3d9TokenDest(D3DSPR_INPUT, 0);
    // The upper half of a comment token is its length. This one claims four words where only the
    // end token follows, so skipping it leads out of the stream.
    const uint32_t comment = D3DSIO_COMMENT | 4u << 16;
    // The def case ends in a word equal to the end token, but def takes a destination and four
    // values, so that word is data and the stream has no end.
    const struct {
        const char* name;
        std::vector<uint32_t> tokens;
        bool taken;
    } cases[] = {
        {"vertex shader", {D3D9_VS_VERSION_11, D3d9TokenInstruction(D3DSIO_DCL), dclPosition, inputV0, mov, r0, v0,
                           D3D9_SHADER_END}, true},
        {"vertex shader without its end token", {D3D9_VS_VERSION_11, mov, r0, v0}, false},
        {"vertex shader whose end lies past its count", {D3D9_VS_VERSION_11, D3DSIO_NOP}, false},
        {"a comment running past the tokens", {D3D9_VS_VERSION_11, comment, D3D9_SHADER_END}, false},
        {"an opcode no vertex shader has", {D3D9_VS_VERSION_11, 99, D3D9_SHADER_END}, false},
        {"an input read without its declaration", {D3D9_VS_VERSION_11, mov, r0, v0, D3D9_SHADER_END}, false},
        {"pixel shader", {0xFFFF0101, D3D9_SHADER_END}, true},
        {"pixel shader without its end token", {0xFFFF0101, 0x1}, false},
        {"a pixel def whose last value has the end token's bits",
         {0xFFFF0101, D3DSIO_DEF, D3d9TokenPsDest(D3DSPR_CONST, 0), 0, 0, 0, D3D9_SHADER_END}, false},
        {"a pixel comment running past the tokens", {0xFFFF0101, comment, D3D9_SHADER_END}, false},
        {"an opcode no pixel shader has", {0xFFFF0101, 99, D3D9_SHADER_END}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> blob = ShaderBlob(c.tokens, {{"grView", 3}});
        // The bytes after the record hold an end token: a reader that runs
        // past the count would find one there.
        for (uint32_t word : {D3D9_SHADER_END, D3D9_SHADER_END}) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&word);
            blob.insert(blob.end(), bytes, bytes + 4);
        }
        // The size passed covers the appended words as well, so a refused case fails for its
        // tokens and not for bytes that are lacking.
        EXPECT_EQ(DxShaderBlobCheck(blob.data(), (uint32_t)blob.size()), c.taken);
    }
}

using Dx9ShaderCacheDeathTest = Dx9ShaderCache;

// Each death check runs in a child process, so the cache here is unharmed and id still holds its
// one reference for the release at the end.
TEST_F(Dx9ShaderCacheDeathTest, BrokenCallsAreFatal) {
    Make();
    std::vector<uint8_t> vertex = ShaderBlob(s_vertexTokens, {});
    uint32_t id = DxShaderCacheAddShader(cache, vertex.data());
    const TArray<uint32_t>* bindings = nullptr;
    const uint32_t eight[8] = {};
    // Eight entries is the first count refused, since the count must stay below the array size.
    EXPECT_DEATH(DxShaderCacheFind(cache, &bindings, -1, 0x80, 0x2, 8, eight, 0), "texGenCount < arrsize");
    EXPECT_DEATH(DxShaderCacheReleaseShader(cache, id + 1), "ptr");
    // The id is valid but names a vertex shader; the next check uses an id beyond those given out.
    EXPECT_DEATH(DxShaderCacheGetPixelShader(cache, &bindings, id), "ptr->isPixelShader");
    EXPECT_DEATH(DxShaderCacheGetPixelShader(cache, &bindings, id + 1), "pixelShaderId < m_shaderData.Count()");
    EXPECT_DEATH(DxShaderCacheFind(cache, &bindings, (int32_t)id + 1, 0, 0, 0, eight, 0), "data");
    DxShaderCacheReleaseShader(cache, id);
}

}  // namespace
