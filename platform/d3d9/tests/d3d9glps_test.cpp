// Pixel shaders on the OpenGL device, in a window of a private Xvfb: every
// pixel of a 64 x 32 target is one point with random colours and texture
// coordinates over random textures, drawn through a pixel shader and read
// back; each pixel matches what the reference interpreter computes for it,
// within one step of 255. Every opcode, source modifier, result shift,
// saturation, co-issued pair, texm3x chain and 1.4 phase runs so. Streams
// the device refuses are refused by the checker with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ps.h"
#include "platform/d3d9/tests/d3d9gltest.h"
#include "platform/d3d9/tests/psinterp.h"

// A namespace of its own: the program's sources share batches.
namespace glps {

// A draw covers WIDTH * HEIGHT = 2048 pixels with one vertex each. TEXELS is the side of every
// texture and cube face, and also the factor that turns a coordinate into texel units.
constexpr uint32_t WIDTH = 64, HEIGHT = 32, TEXELS = 16, TEXTURES = 6;
// Where a texture read puts its result depends on the version: 1.1 to 1.3 write it to the TX
// register of the stage, while 1.4 and 2.0 write it to a temporary, TT.
constexpr uint32_t TT = D3DSPR_TEMP, TX = D3DSPR_TEXTURE, TC = D3DSPR_CONST, TV = D3DSPR_INPUT,
                   TS = D3DSPR_SAMPLER, TO = D3DSPR_COLOROUT;
// The replicated swizzles copy one component to all four. Scalar instructions such as rcp need one
// as their source; the checker refuses them with the identity.
const uint32_t ID = D3D9_SWIZZLE_IDENTITY, RX = D3d9SwizzleReplicate(0), RY = D3d9SwizzleReplicate(1),
               RZ = D3d9SwizzleReplicate(2), RW = D3d9SwizzleReplicate(3);

// The mask has a bit for each component written, from 1 for red to 8 for alpha. The shift is a
// power of two applied to the result: 1 doubles it, 3 multiplies by 8 and -1 halves it.
uint32_t Dst(uint32_t type, uint32_t index, uint32_t mask = 0xF, bool saturate = false, int shift = 0) {
    return D3d9TokenPsDest(type, index, mask, saturate, shift);
}
uint32_t Src(uint32_t type, uint32_t index, uint32_t swizzle = D3D9_SWIZZLE_IDENTITY, uint32_t modifier = 0) {
    return D3d9TokenSource(type, index, swizzle, modifier);
}
// Shader constants in a token stream and the bump values of texture stages travel as the raw bits
// of a float. Copying the bytes keeps to the aliasing rules, which a pointer cast would break.
uint32_t Bits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// A token stream built an instruction at a time.
struct Asm {
    // The major number sits above the minor, so versions compare as plain integers: 1.4 is 0x104
    // and 2.0 is 0x200.
    uint32_t version;
    std::vector<uint32_t> tokens;
    Asm(uint32_t major, uint32_t minor) : version(major << 8 | minor) {
        tokens.push_back(D3d9PsVersionToken(major, minor));
    }
    Asm& Op(uint32_t opcode, std::vector<uint32_t> params, bool coIssue = false, uint32_t control = 0) {
        // The opcode fills the low 16 bits. The control value, such as the projection or bias of a
        // texld, starts at bit 16, and the co-issue flag is added to the same word.
        uint32_t token = opcode | control << 16 | (coIssue ? D3DSI_COISSUE : 0u);
        // From version 2.0 on an instruction carries the number of its parameter tokens from bit
        // 24 up: a mov with a destination and one source adds 2 << 24. The 1.x versions leave
        // these bits clear.
        if (version >= 0x200)
            token |= (uint32_t)params.size() << 24;
        tokens.push_back(token);
        tokens.insert(tokens.end(), params.begin(), params.end());
        return *this;
    }
    // Marks the instruction as the second half of a pair with the one before it. The pair has to
    // split colour and alpha, so one half writes mask 0x7 and the other 0x8.
    Asm& Co(uint32_t opcode, std::vector<uint32_t> params) { return Op(opcode, std::move(params), true); }
    // Takes five parameters: the constant register as a destination, then the four values as float
    // bits.
    Asm& Def(uint32_t index, float a, float b, float c, float d) {
        return Op(D3DSIO_DEF, {Dst(TC, index), Bits(a), Bits(b), Bits(c), Bits(d)});
    }
    // A bare token without parameters. It splits a 1.4 program in two, and a register computed
    // before it can serve as a texture coordinate after it.
    Asm& Phase() {
        tokens.push_back(D3DSIO_PHASE);
        return *this;
    }
    // Returns a copy with the end token added and leaves the builder as it was. Programs are
    // mostly built on a temporary Asm, so the result must not refer to its tokens.
    std::vector<uint32_t> End() const {
        std::vector<uint32_t> t = tokens;
        t.push_back(D3D9_SHADER_END);
        return t;
    }
};

// Handed to the device as raw memory, so the order of the fields has to follow the order that FVF
// implies: position, diffuse, specular, then the coordinate sets.
struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float tex[8][4];
};
// The top 16 bits hold two bits for each of the eight coordinate sets. The pattern 10 in every
// pair asks for four floats, which matches tex[8][4].
constexpr uint32_t FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | 8u << D3DFVF_TEXCOUNT_SHIFT | 0xAAAA0000u;
// 16 bytes of position, 8 of colours and 8 * 16 = 128 of coordinates. Padding would shift the
// fields the device reads at fixed offsets.
static_assert(sizeof(Vertex) == 152);

// What a pixel still holds when its point was killed; Check compares killed pixels with exactly
// this value.
constexpr uint32_t CLEAR = 0x12345678;

// Keeps each input twice: once on the device and once in memory, where the interpreter reads it.
// Check draws and compares, Read fetches the target, and Texel and CubeTexel stand in for the
// device's samplers. A state set on one side only makes the two disagree.
class D3d9GlPixel : public D3d9GlTest {
protected:
    D3d9Surface* target = nullptr;
    D3d9Texture* textures[TEXTURES] = {};
    // The same texels as the device's textures, row by row from the top, kept so that Texel can
    // answer the interpreter without a read-back.
    uint8_t texels[TEXTURES][TEXELS * TEXELS][4] = {};  // r, g, b, a
    // The fixed seed gives each test the same textures and inputs on every run. All random values
    // come from this one sequence, so an extra draw anywhere changes the values that follow it.
    std::mt19937 rng{1234};
    // A cube texture's faces (+x, -x, +y, -y, +z, -z) and the sampler that
    // reads them, -1 for none.
    int cubeSampler = -1;
    uint8_t cubeTexels[6][TEXELS * TEXELS][4] = {};

    void SetUp() override {
        Open("d3d9glps");
        // Without a window no device is made, and the device member stays null. TearDown and the
        // tests that call the device directly check for that.
        if (!window)
            return;
        D3d9PresentParameters p = {};
        p.backBufferWidth = WIDTH;
        p.backBufferHeight = HEIGHT;
        p.swapEffect = D3DSWAPEFFECT_DISCARD;
        p.windowed = 1;
        p.presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(api->createDevice(d3d, 0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
        // The shaders draw into a target with an alpha channel, because alpha is compared too; the
        // back buffer's format is left to the display.
        ASSERT_EQ(api->createRenderTarget(device, WIDTH, HEIGHT, D3DFMT_A8R8G8B8, 0, 0, 0, &target), D3D_OK);
        ASSERT_EQ(api->setRenderTarget(device, 0, target), D3D_OK);
        for (uint32_t n = 0; n < TEXTURES; ++n) {
            ASSERT_EQ(api->createTexture(device, TEXELS, TEXELS, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[n]),
                      D3D_OK);
            D3d9LockedRect locked = {};
            ASSERT_EQ(api->lockRect(textures[n], 0, 0, &locked, nullptr, 0), D3D_OK);
            for (uint32_t y = 0; y < TEXELS; ++y) {
                for (uint32_t x = 0; x < TEXELS; ++x) {
                    uint8_t* texel = texels[n][y * TEXELS + x];
                    for (int c = 0; c < 4; ++c)
                        texel[c] = (uint8_t)(rng() & 0xFF);
                    // Packs the bytes kept as r, g, b, a into one A8R8G8B8 word: 0x11, 0x22, 0x33,
                    // 0x44 become 0x44112233.
                    uint32_t word = (uint32_t)texel[3] << 24 | (uint32_t)texel[0] << 16 | (uint32_t)texel[1] << 8 |
                                    texel[2];
                    memcpy(static_cast<uint8_t*>(locked.bits) + (size_t)y * locked.pitch + 4 * x, &word, 4);
                }
            }
            ASSERT_EQ(api->unlockRect(textures[n], 0, 0), D3D_OK);
            // Texture n goes to stage n, so a sampler number indexes the device's stages and the
            // texels array alike.
            ASSERT_EQ(api->setTexture(device, n, textures[n]), D3D_OK);
        }
        api->setRenderState(device, D3DRS_ZENABLE, 0);
    }
    void TearDown() override {
        if (device) {
            // The shader and the textures are unbound before any release, so that the counts
            // checked below can fall to 0.
            api->setPixelShader(device, nullptr);
            for (D3d9Texture*& texture : textures) {
                // The loop runs over references, so the distance from the start of the array gives
                // the stage number.
                api->setTexture(device, (uint32_t)(&texture - textures), nullptr);
                if (texture) {
                    EXPECT_EQ(api->releaseTexture(texture), 0u);
                }
            }
        }
        if (target) {
            api->setRenderTarget(device, 0, nullptr);
            api->releaseSurface(target);
        }
        // The base's part comes last, because the releases above still call the device.
        D3d9GlTest::TearDown();
    }

    float Random(float low, float high) { return std::uniform_real_distribution<float>(low, high)(rng); }

    // Point sampling with wrapping; a coordinate on the edge of two texels
    // makes the pixel ambiguous.
    PsVec Texel(uint32_t sampler, const PsVec& coord, bool* ambiguous) const {
        // While the cube test runs, one sampler reads the cube. Its three-component coordinate
        // must not take the two-dimensional path below.
        if ((int)sampler == cubeSampler)
            return CubeTexel(coord, ambiguous);
        int at[2];
        for (int c = 0; c < 2; ++c) {
            float u = coord[c] * TEXELS;
            float f = u - std::floor(u);
            // Near a texel's edge the rounding of the graphics driver may pick the neighbour, so
            // the result cannot be compared. A fraction of exactly 0 is accepted: a coordinate
            // such as 0 or 1 is exact and belongs to the texel that starts there.
            if (!std::isfinite(u) || (f > 0 && f < 1e-3f) || f > 1 - 1e-3f)
                *ambiguous = true;
            // The remainder of a negative number is negative in C++, hence the second step. A
            // coordinate of -0.1 gives u = -1.6, floor -2, remainder -2, and 14 after adding 16. A
            // value that is not finite is replaced by 0, as converting it to int is undefined.
            at[c] = ((int)std::floor(std::isfinite(u) ? u : 0.0f) % (int)TEXELS + (int)TEXELS) % (int)TEXELS;
        }
        // A sampler without a texture reads opaque black.
        if (sampler >= TEXTURES)
            return {0, 0, 0, 1};
        const uint8_t* texel = texels[sampler][at[1] * TEXELS + at[0]];
        return {texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f, texel[3] / 255.0f};
    }

    // The face of the direction's largest component and the texel under it,
    // as the token documents and GL's cube maps lay them out; directions near
    // a face's edge or a texel's are ambiguous.
    PsVec CubeTexel(const PsVec& d, bool* ambiguous) const {
        float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
        // A direction this short, or one that is not finite, has no dependable largest component,
        // and the division by it below would be meaningless.
        if (!std::isfinite(ax + ay + az) || std::fmax(ax, std::fmax(ay, az)) < 1e-3f) {
            *ambiguous = true;
            return {0, 0, 0, 0};
        }
        uint32_t face;
        float sc, tc, ma;
        // Picks the face by the largest component and its sign. For (0.3, -1, 0.2) y wins and is
        // negative: face 3, ma = 1, sc = 0.3 and tc = -0.2.
        if (ax >= ay && ax >= az) {
            face = d[0] >= 0 ? 0 : 1;
            ma = ax;
            sc = d[0] >= 0 ? -d[2] : d[2];
            tc = -d[1];
        } else if (ay >= az) {
            face = d[1] >= 0 ? 2 : 3;
            ma = ay;
            sc = d[0];
            tc = d[1] >= 0 ? d[2] : -d[2];
        } else {
            face = d[2] >= 0 ? 4 : 5;
            ma = az;
            sc = d[2] >= 0 ? d[0] : -d[0];
            tc = -d[1];
        }
        // When the two largest components lie within 0.2 percent of each other, the driver may
        // choose the other face.
        float sorted[3] = {ax, ay, az};
        std::sort(sorted, sorted + 3);
        if (sorted[2] - sorted[1] < 2e-3f * sorted[2])
            *ambiguous = true;
        int at[2];
        // Maps the face's range of -1 to 1 to 0 to 16 texels. With sc = 0.3 and tc = -0.2 this
        // gives 10.4 and 6.4, so column 10 of row 6.
        const float st[2] = {(sc / ma + 1) * 0.5f * TEXELS, (tc / ma + 1) * 0.5f * TEXELS};
        for (int c = 0; c < 2; ++c) {
            // Unlike in Texel, a fraction of exactly 0 is ambiguous as well, since the division by
            // the largest component may round to either side.
            float f = st[c] - std::floor(st[c]);
            if (f < 2e-3f || f > 1 - 2e-3f)
                *ambiguous = true;
            // Cube faces do not wrap. A ratio of exactly 1 gives 16, which is clamped to the last
            // texel, 15.
            at[c] = std::clamp((int)std::floor(st[c]), 0, (int)TEXELS - 1);
        }
        const uint8_t* texel = cubeTexels[face][at[1] * TEXELS + at[0]];
        return {texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f, texel[3] / 255.0f};
    }

    // Draws every pixel through the stream with random inputs and compares
    // each with the interpreter.
    void Check(const std::vector<uint32_t>& tokens, const char* name) {
        SCOPED_TRACE(name);
        D3d9PsProgram program;
        std::string why;
        // Decoding comes first because the interpreter runs the decoded program, while the device
        // gets the raw tokens. A refusal stops the check and shows the checker's reason.
        ASSERT_TRUE(D3d9PixelShaderDecode(tokens.data(), tokens.size(), &program, &why)) << why;
        D3d9Shader* shader = nullptr;
        ASSERT_EQ(api->createPixelShader(device, tokens.data(), &shader), D3D_OK);
        // The 1.x versions limit a constant to -1 to 1 when it is read. Values up to 1.2 either
        // way go past that limit, so the clamping is tested too; 2.0 has no such limit and gets a
        // wider range.
        bool before20 = program.major < 2;
        PsInputs inputs;
        float constants[32 * 4];
        for (uint32_t c = 0; c < 32; ++c) {
            for (int k = 0; k < 4; ++k)
                inputs.c[c][k] = constants[c * 4 + k] = before20 ? Random(-1.2f, 1.2f) : Random(-2.0f, 2.0f);
        }
        // All 32 registers are set whatever the version, so the device and the interpreter start
        // from the same values.
        EXPECT_EQ(api->setPixelShaderConstantF(device, 0, constants, 32), D3D_OK);
        for (uint32_t stage = 0; stage < 8; ++stage) {
            for (int k = 0; k < 4; ++k) {
                inputs.bump[stage][k] = Random(-0.5f, 0.5f);
                // The four matrix states have consecutive numbers, so k steps through them in the
                // order of the interpreter's bump array.
                api->setTextureStageState(device, stage, D3DTSS_BUMPENVMAT00 + k, Bits(inputs.bump[stage][k]));
            }
            inputs.luminanceScale[stage] = Random(0.0f, 2.0f);
            inputs.luminanceOffset[stage] = Random(-0.5f, 0.5f);
            api->setTextureStageState(device, stage, D3DTSS_BUMPENVLSCALE, Bits(inputs.luminanceScale[stage]));
            api->setTextureStageState(device, stage, D3DTSS_BUMPENVLOFFSET, Bits(inputs.luminanceOffset[stage]));
        }
        // Bit 1 tells the interpreter that stage 1 is projected, and the next call tells the
        // device the same. The two have to be changed together.
        inputs.projected = 1u << 1;
        api->setTextureStageState(device, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
        std::vector<Vertex> vertices(WIDTH * HEIGHT);
        // Every pixel starts with a copy of the shared constants and stage values; the loop below
        // adds its own colours and coordinates.
        std::vector<PsInputs> pixels(WIDTH * HEIGHT, inputs);
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
            Vertex& v = vertices[i];
            v = {};
            // The position is already in pixels, and Direct3D 9 puts pixel centres at whole
            // numbers. Vertex 65 lands on x = 1, y = 1, which is also pixel 65 of the read-back,
            // so one index serves vertices, inputs and results.
            v.x = (float)(i % WIDTH);
            v.y = (float)(i / WIDTH);
            v.rhw = 1;
            v.diffuse = rng();
            v.specular = rng();
            PsInputs& in = pixels[i];
            // Turns the packed ARGB word into the r, g, b, a order of the interpreter's registers,
            // scaled to 0 to 1.
            auto colour = [](uint32_t argb) {
                return PsVec{(argb >> 16 & 0xFF) / 255.0f, (argb >> 8 & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                             (argb >> 24) / 255.0f};
            };
            in.color[0] = colour(v.diffuse);
            in.color[1] = colour(v.specular);
            // The fourth component stays between 0.5 and 2, so a projected read never divides by a
            // value near 0. The others run from -0.2 to 1.8, which reaches wrapping on both sides
            // and gives texkill some negative values.
            for (uint32_t t = 0; t < 8; ++t) {
                for (int k = 0; k < 4; ++k)
                    v.tex[t][k] = in.texCoord[t][k] = k == 3 ? Random(0.5f, 2.0f) : Random(-0.2f, 1.8f);
            }
        }
        EXPECT_EQ(api->clear(device, D3DCLEAR_TARGET, CLEAR, 1.0f, 0), D3D_OK);
        EXPECT_EQ(api->beginScene(device), D3D_OK);
        EXPECT_EQ(api->setFvf(device, FVF), D3D_OK);
        EXPECT_EQ(api->setPixelShader(device, shader), D3D_OK);
        // A point covers one pixel with its vertex's own values. Nothing is interpolated between
        // vertices, so the interpreter can be given the same inputs exactly.
        EXPECT_EQ(api->drawPrimitiveUp(device, D3DPT_POINTLIST, WIDTH * HEIGHT, vertices.data(), sizeof(Vertex)),
                  D3D_OK);
        EXPECT_EQ(api->endScene(device), D3D_OK);
        // Unset before the release, so that the shader's count can fall to 0.
        EXPECT_EQ(api->setPixelShader(device, nullptr), D3D_OK);
        EXPECT_EQ(api->releaseShader(shader), 0u);
        std::vector<uint32_t> got = Read();
        ASSERT_EQ(got.size(), (size_t)WIDTH * HEIGHT);
        uint32_t compared = 0, failures = 0;
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
            bool ambiguous = false;
            // The callback writes to this round's flag by reference. It has to be set before
            // PsRun, which makes the texture reads through it.
            pixels[i].sample = [&](uint32_t sampler, const PsVec& coord) { return Texel(sampler, coord, &ambiguous); };
            PsResult want = PsRun(program, pixels[i]);
            // A single doubtful read rules the pixel out, whether it would have been killed or
            // coloured, since a later read or kill may depend on it.
            if (ambiguous)
                continue;
            // Counts the pixels that can be judged. More than 2048 * 9 / 10 = 1843 are required at
            // the end, so a program whose reads are mostly doubtful cannot pass unnoticed.
            ++compared;
            if (want.killed) {
                // The counter rises only on a mismatch, as it stands after the &&. It is shared
                // with the component check below, so a program prints at most eight failures.
                if (got[i] != CLEAR && failures++ < 8)
                    ADD_FAILURE() << "pixel " << i << " was to be killed; it is 0x" << std::hex << got[i];
                continue;
            }
            // The interpreter gives r, g, b, a, while the A8R8G8B8 word has red at bit 16, green
            // at 8, blue at 0 and alpha at 24.
            const int shifts[4] = {16, 8, 0, 24};
            for (int c = 0; c < 4; ++c) {
                float have = (float)(got[i] >> shifts[c] & 0xFF);
                if (std::fabs(have - want.color[c] * 255.0f) > 1.0f && failures++ < 8)
                    ADD_FAILURE() << "pixel " << i << " component " << c << ": " << have << ", interpreter "
                                  << want.color[c] * 255.0f;
            }
        }
        // Ambiguous pixels are rare: the comparison covers the target.
        EXPECT_GT(compared, WIDTH * HEIGHT * 9 / 10);
    }

    // Pixels come back packed in rows from the top left, so index y * WIDTH + x matches the vertex
    // that drew the pixel. Each row is copied on its own because the surface's pitch may exceed
    // 256 bytes.
    std::vector<uint32_t> Read() {
        D3d9Surface* memory = nullptr;
        EXPECT_EQ(api->createOffscreenPlainSurface(device, WIDTH, HEIGHT, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory),
                  D3D_OK);
        if (!memory)
            return {};
        EXPECT_EQ(api->getRenderTargetData(device, target, memory), D3D_OK);
        D3d9LockedRect locked = {};
        EXPECT_EQ(api->lockSurface(memory, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> pixels(WIDTH * HEIGHT);
        for (uint32_t y = 0; y < HEIGHT; ++y)
            memcpy(&pixels[y * WIDTH], static_cast<uint8_t*>(locked.bits) + (size_t)y * locked.pitch, 4 * WIDTH);
        api->unlockSurface(memory);
        api->releaseSurface(memory);
        return pixels;
    }
};

// Each arithmetic instruction of ps_2_0 alone, after a texture read, its
// result scaled into the visible range.
TEST_F(D3d9GlPixel, EveryPs20InstructionGivesWhatTheInterpreterGives) {
    // The swizzle moves every component of t1 to another place, so an instruction that ignored it
    // would give a different colour.
    const uint32_t t1 = Src(TX, 1, D3d9Swizzle(1, 2, 3, 0)), r0 = Src(TT, 0), c0 = Src(TC, 0);
    const struct {
        const char* name;
        uint32_t opcode;
        std::vector<uint32_t> sources;
        // The components the instruction writes. Those left out, such as blue for sub with 0xB,
        // have to keep what r1 held before.
        uint32_t mask;
    } ops[] = {
        {"mov", D3DSIO_MOV, {Src(TX, 1, D3d9Swizzle(1, 2, 3, 0), D3DSPSM_NEG)}, 0xF},
        {"add", D3DSIO_ADD, {t1, Src(TC, 0, D3d9Swizzle(3, 2, 1, 0))}, 0xF},
        {"sub", D3DSIO_SUB, {r0, Src(TV, 1, ID, D3DSPSM_NEG)}, 0xB},
        {"mad", D3DSIO_MAD, {t1, c0, r0}, 0xF},
        {"mul", D3DSIO_MUL, {Src(TV, 0), t1}, 0x7},
        {"rcp", D3DSIO_RCP, {Src(TX, 1, RY)}, 0xF},
        {"rsq", D3DSIO_RSQ, {Src(TX, 1, RZ, D3DSPSM_NEG)}, 0xF},
        {"dp3", D3DSIO_DP3, {t1, c0}, 0xF},
        {"dp4", D3DSIO_DP4, {t1, Src(TV, 1)}, 0x3},
        {"min", D3DSIO_MIN, {t1, c0}, 0xF},
        {"max", D3DSIO_MAX, {t1, Src(TC, 0, ID, D3DSPSM_NEG)}, 0xF},
        {"exp", D3DSIO_EXP, {Src(TX, 1, RX)}, 0xF},
        {"log", D3DSIO_LOG, {Src(TX, 1, RW)}, 0xF},
        {"lrp", D3DSIO_LRP, {r0, t1, c0}, 0xF},
        {"frc", D3DSIO_FRC, {Src(TX, 1, ID, D3DSPSM_NEG)}, 0xF},
        {"m4x4", D3DSIO_M4x4, {t1, Src(TC, 2)}, 0xF},
        {"m4x3", D3DSIO_M4x3, {t1, Src(TC, 2)}, 0x7},
        {"m3x4", D3DSIO_M3x4, {t1, Src(TC, 3)}, 0xF},
        {"m3x3", D3DSIO_M3x3, {t1, Src(TC, 3)}, 0x7},
        {"m3x2", D3DSIO_M3x2, {t1, Src(TC, 4)}, 0x3},
        {"pow", D3DSIO_POW, {Src(TX, 1, RX), Src(TC, 0, RY)}, 0xF},
        {"crs", D3DSIO_CRS, {t1, c0}, 0x7},
        {"abs", D3DSIO_ABS, {Src(TX, 1, ID, D3DSPSM_NEG)}, 0xF},
        {"nrm", D3DSIO_NRM, {t1}, 0xF},
        {"sincos", D3DSIO_SINCOS, {Src(TX, 1, RZ), Src(TC, 8), Src(TC, 9)}, 0x3},
        {"cmp", D3DSIO_CMP, {Src(TX, 1, ID, D3DSPSM_NEG), r0, c0}, 0xF},
        {"dp2add", D3DSIO_DP2ADD, {t1, c0, Src(TC, 1, RW)}, 0xF},
    };
    // Each instruction runs twice, plain and saturated. Matrix instructions read as many
    // consecutive constants as they have rows, from the one named: m4x4 with c2 uses c2 to c5.
    // They stay clear of c10 and c11, which the program defines for itself.
    for (const auto& op : ops) {
        for (bool saturate : {false, true}) {
            Asm a(2, 0);
            // A 2.0 program has to declare the inputs and samplers it reads. For t0 only the two
            // components of a flat texture's coordinate are declared.
            a.Op(D3DSIO_DCL, {D3D9_TOKEN_PS_INPUT, Dst(TX, 0, 3)});
            a.Op(D3DSIO_DCL, {D3D9_TOKEN_PS_INPUT, Dst(TX, 1)});
            a.Op(D3DSIO_DCL, {D3D9_TOKEN_PS_INPUT, Dst(TV, 0)});
            a.Op(D3DSIO_DCL, {D3D9_TOKEN_PS_INPUT, Dst(TV, 1)});
            a.Op(D3DSIO_DCL, {D3d9TokenSamplerType(D3DSTT_2D), Dst(TS, 0)});
            a.Def(10, 0.125f, 0.125f, 0.125f, 0.125f).Def(11, 0.5f, 0.5f, 0.5f, 0.5f);
            a.Op(D3DSIO_TEX, {Dst(TT, 0), Src(TX, 0), Src(TS, 0)});
            // Fills r1 with a known constant first, so that components outside the instruction's
            // mask have a value to compare.
            a.Op(D3DSIO_MOV, {Dst(TT, 1), Src(TC, 7)});
            std::vector<uint32_t> params = {Dst(TT, 1, op.mask, saturate)};
            params.insert(params.end(), op.sources.begin(), op.sources.end());
            a.Op(op.opcode, params);
            // Scales the result by 1/8 and adds 1/2, so -4 to 4 becomes 0 to 1 and negative
            // results stay visible. A result of 2 shows as 0.75.
            a.Op(D3DSIO_MAD, {Dst(TO, 0), Src(TT, 1), Src(TC, 10), Src(TC, 11)});
            Check(a.End(), (std::string(op.name) + (saturate ? "_sat" : "")).c_str());
        }
    }
}

// ps_2_0's texture reads: texld, texldp, texldb from t and r registers,
// and texkill.
TEST_F(D3d9GlPixel, Ps20TextureReadsAndKillsGiveWhatTheInterpreterGives) {
    Asm a(2, 0);
    for (uint32_t t = 0; t < 4; ++t)
        a.Op(D3DSIO_DCL, {D3D9_TOKEN_PS_INPUT, Dst(TX, t)});
    a.Op(D3DSIO_DCL, {D3D9_TOKEN_PS_INPUT, Dst(TV, 0)});
    for (uint32_t s = 0; s < 3; ++s)
        a.Op(D3DSIO_DCL, {D3d9TokenSamplerType(D3DSTT_2D), Dst(TS, s)});
    a.Op(D3DSIO_TEX, {Dst(TT, 0), Src(TX, 0), Src(TS, 0)});
    // Divides t1's coordinates by its fourth component before the read.
    a.Op(D3DSIO_TEX, {Dst(TT, 1), Src(TX, 1), Src(TS, 1)}, false, D3DSI_TEXLD_PROJECT);
    // The bias shifts the choice of mip level. The textures have one level, so the texel read is
    // the same as without it.
    a.Op(D3DSIO_TEX, {Dst(TT, 2), Src(TX, 2), Src(TS, 2)}, false, D3DSI_TEXLD_BIAS);
    // Computes coordinates from the first read, so the next texld depends on an earlier one and
    // reads from an r register.
    a.Op(D3DSIO_MAD, {Dst(TT, 3), Src(TT, 0), Src(TC, 0), Src(TX, 3, D3d9Swizzle(2, 0, 1, 3))});
    a.Op(D3DSIO_TEX, {Dst(TT, 4), Src(TT, 3), Src(TS, 0)});
    // Kills the pixel when any of the three components is negative. They run from -0.2 to 1.8, so
    // each is negative about one time in ten, and both killed and drawn pixels occur.
    a.Op(D3DSIO_TEXKILL, {Dst(TX, 3, 0x7)});
    // The mask limits this test to the first component of r3, so the others may be negative
    // without a kill.
    a.Op(D3DSIO_TEXKILL, {Dst(TT, 3, 0x1)});
    // The sum and the blend below bring all the reads into the output; a wrong texel in one of
    // them then changes the colour.
    a.Op(D3DSIO_ADD, {Dst(TT, 5), Src(TT, 1), Src(TT, 2)});
    a.Op(D3DSIO_LRP, {Dst(TT, 5), Src(TT, 4), Src(TT, 5), Src(TV, 0)});
    a.Op(D3DSIO_MOV, {Dst(TO, 0), Src(TT, 5)});
    Check(a.End(), "texld");
}

// Every source modifier, shift and saturation of the 1.x versions, and the
// range a register holds (-1 to 1, -8 to 8 in 1.4): a value is formed,
// then mapped into the visible range.
TEST_F(D3d9GlPixel, Ps1xModifiersShiftsAndRangesGiveWhatTheInterpreterGives) {
    const struct {
        uint32_t minor, modifier;
        // The power of two applied to the result: -3 divides by 8, 3 multiplies by 8. The larger
        // steps, -2, -3 and 3, appear only with version 1.4.
        int shift;
        bool saturate;
    } cases[] = {
        {1, D3DSPSM_NONE, 0, false},    {1, D3DSPSM_NEG, 0, false},     {1, D3DSPSM_BIAS, 0, false},
        {1, D3DSPSM_BIASNEG, 0, false}, {1, D3DSPSM_SIGN, 0, false},    {1, D3DSPSM_SIGNNEG, 0, false},
        {1, D3DSPSM_COMP, 0, false},    {1, D3DSPSM_SIGN, 1, false},    {1, D3DSPSM_SIGN, 2, false},
        {1, D3DSPSM_NONE, -1, false},   {1, D3DSPSM_SIGN, 1, true},     {4, D3DSPSM_X2, 0, false},
        {4, D3DSPSM_X2NEG, 0, false},   {4, D3DSPSM_SIGN, 3, false},    {4, D3DSPSM_NONE, -2, false},
        {4, D3DSPSM_NONE, -3, false},   {4, D3DSPSM_SIGNNEG, 2, true},  {2, D3DSPSM_COMP, 1, false},
        {3, D3DSPSM_BIAS, 2, false},
    };
    for (const auto& c : cases) {
        Asm a(1, c.minor);
        // The two constants that bring the result into the visible range at the end: c6 = 1/16
        // serves 1.4 and c7 = 1/2 serves all versions.
        a.Def(6, 0.0625f, 0.0625f, 0.0625f, 0.0625f).Def(7, 0.5f, 0.5f, 0.5f, 0.5f);
        if (c.minor == 4) {
            a.Op(D3DSIO_TEX, {Dst(TT, 0), Src(TX, 0)});
            // The modifier is applied to both sources. The shift and the saturation then act on
            // the product.
            a.Op(D3DSIO_MUL, {Dst(TT, 1, 0xF, c.saturate, c.shift), Src(TT, 0, ID, c.modifier), Src(TV, 0, ID, c.modifier)});
            // Adds a constant and multiplies by 8, which drives many values to the ends of the
            // range of 1.4's temporaries.
            a.Op(D3DSIO_ADD, {Dst(TT, 1, 0xF, false, 3), Src(TT, 1), Src(TC, 0)});
            // Maps -8 to 8 onto 0 to 1: -8 / 16 + 0.5 = 0 and 8 / 16 + 0.5 = 1. Both the limits
            // and the sign therefore show in the colour.
            a.Op(D3DSIO_MAD, {Dst(TT, 0), Src(TT, 1), Src(TC, 6), Src(TC, 7)});
        } else {
            a.Op(D3DSIO_TEX, {Dst(TX, 0)});
            a.Op(D3DSIO_ADD, {Dst(TT, 1, 0xF, c.saturate, c.shift), Src(TX, 0, ID, c.modifier), Src(TC, 0, ID, c.modifier)});
            // Maps the narrower range of -1 to 1 onto 0 to 1 by halving it and adding 0.5.
            a.Op(D3DSIO_MAD, {Dst(TT, 0), Src(TT, 1), Src(TC, 7), Src(TC, 7)});
        }
        Check(a.End(), ("ps_1_" + std::to_string(c.minor) + " modifier " + std::to_string(c.modifier) + " shift " +
                        std::to_string(c.shift) + (c.saturate ? " sat" : ""))
                           .c_str());
    }
}

// Constants read within -1 to 1 in every 1.x version, though 1.4's
// temporaries hold -8 to 8: 4 * 0.25 is 0.25, defined or set.
TEST_F(D3d9GlPixel, Ps14ConstantsReadWithinOne) {
    Asm a(1, 4);
    // c1 holds 4 but reads as 1, so the product is 0.25. Without the limit it would be 1, which a
    // colour can show.
    a.Def(1, 4.0f, 4.0f, 4.0f, 4.0f).Def(2, 0.25f, 0.25f, 0.25f, 0.25f);
    a.Op(D3DSIO_MUL, {Dst(TT, 0), Src(TC, 1), Src(TC, 2)});
    // Replaces alpha alone by a product with c0, which is set from outside and not defined in the
    // stream. One program so covers both kinds of constant.
    a.Op(D3DSIO_MUL, {Dst(TT, 0, 0x8), Src(TC, 0), Src(TC, 2)});
    std::vector<uint32_t> tokens = a.End();
    D3d9PsProgram program;
    std::string why;
    ASSERT_TRUE(D3d9PixelShaderDecode(tokens.data(), tokens.size(), &program, &why)) << why;
    // The interpreter is first checked by itself against the known 0.25. Check only compares it
    // with the device, and the two could agree on a wrong value.
    PsInputs in;
    // Past the limit like c1: 3 reads as 1, and 1 * 0.25 gives alpha the same 0.25 as the colour.
    in.c[0] = {3.0f, 3.0f, 3.0f, 3.0f};
    PsVec colour = PsRun(program, in).color;
    for (int c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(colour[c], 0.25f) << c;
    Check(tokens, "ps_1_4 constants past 1");
}

// Programs of the 1.x versions: their texture instructions (texbem,
// texbeml, texcoord, texreg2*, texdp3*, the texm3x chains, texkill),
// arithmetic with co-issued pairs, cnd, cmp, dp4, and 1.4's phases with
// texcrd, _dz and _dw, bem, dependent reads and texdepth.
// ps_1_1's texm3x3 chains that read stage 3 with three coordinates, from
// the rows of t1 to t3 over t0's signed texel.
std::vector<std::pair<const char*, std::vector<uint32_t>>> Texm3x3Programs() {
    // Builds the part the three programs share: t0 is read, t1 and t2 supply two matrix rows, and
    // the last instruction supplies the third and reads stage 3. What that instruction needs
    // beyond its usual source comes in extra.
    auto chain = [](uint32_t last, std::vector<uint32_t> extra) {
        return Asm(1, 1)
            .Op(D3DSIO_TEX, {Dst(TX, 0)})
            .Op(D3DSIO_TEXM3x3PAD, {Dst(TX, 1), Src(TX, 0, ID, D3DSPSM_SIGN)})
            .Op(D3DSIO_TEXM3x3PAD, {Dst(TX, 2), Src(TX, 0, ID, D3DSPSM_SIGN)})
            .Op(last, [&] {
                std::vector<uint32_t> p = {Dst(TX, 3), Src(TX, 0, ID, D3DSPSM_SIGN)};
                p.insert(p.end(), extra.begin(), extra.end());
                return p;
            }())
            .Op(D3DSIO_MOV, {Dst(TT, 0), Src(TX, 3)})
            .End();
    };
    // texm3x3spec takes its eye vector from c0 and so needs one more source. texm3x3vspec takes it
    // from the fourth components of t1 to t3, and texm3x3tex reads with the transformed vector
    // itself.
    return {{"ps_1_1 texm3x3spec", chain(D3DSIO_TEXM3x3SPEC, {Src(TC, 0)})},
            {"ps_1_1 texm3x3tex", chain(D3DSIO_TEXM3x3TEX, {})},
            {"ps_1_1 texm3x3vspec", chain(D3DSIO_TEXM3x3VSPEC, {})}};
}

TEST_F(D3d9GlPixel, Ps1xProgramsGiveWhatTheInterpreterGives) {
    const uint32_t A = RW, B = RZ;
    std::vector<std::pair<const char*, std::vector<uint32_t>>> programs = Texm3x3Programs();
    // The two bump reads move their coordinates by t0 through the stage's random bump matrix, and
    // texbeml also scales its texel by the stage's luminance. Each Co line pairs an alpha write
    // with the colour write before it. The cnd tests r0.a, the only condition that 1.1 accepts.
    programs.emplace_back(
        "ps_1_1 bump and co-issue",
        Asm(1, 1)
            .Def(7, 0.25f, -0.5f, 0.75f, 1.0f)
            .Op(D3DSIO_TEX, {Dst(TX, 0)})
            .Op(D3DSIO_TEXCOORD, {Dst(TX, 1)})
            .Op(D3DSIO_TEXBEM, {Dst(TX, 2), Src(TX, 0)})
            .Op(D3DSIO_TEXBEML, {Dst(TX, 3), Src(TX, 0, ID, D3DSPSM_SIGN)})
            .Op(D3DSIO_ADD, {Dst(TT, 0), Src(TX, 0, ID, D3DSPSM_BIAS), Src(TX, 1)})
            .Op(D3DSIO_SUB, {Dst(TT, 1, 0x7), Src(TX, 2, ID, D3DSPSM_SIGN), Src(TC, 7, ID, D3DSPSM_BIAS)})
            .Co(D3DSIO_MUL, {Dst(TT, 1, 0x8), Src(TX, 3, A, D3DSPSM_COMP), Src(TV, 0, A, D3DSPSM_BIAS)})
            .Op(D3DSIO_MAD, {Dst(TT, 0, 0xF, false, 1), Src(TT, 0), Src(TC, 1, ID, D3DSPSM_NEG),
                             Src(TV, 0, ID, D3DSPSM_SIGN)})
            .Op(D3DSIO_LRP, {Dst(TT, 0, 0x7, true), Src(TV, 1), Src(TT, 0), Src(TT, 1, ID, D3DSPSM_BIAS)})
            .Co(D3DSIO_CND, {Dst(TT, 0, 0x8), Src(TT, 0, A), Src(TC, 2), Src(TX, 1, ID, D3DSPSM_BIASNEG)})
            .Op(D3DSIO_DP3, {Dst(TT, 1, 0x7, false, 2), Src(TT, 0, ID, D3DSPSM_SIGN), Src(TC, 4)})
            .Co(D3DSIO_MOV, {Dst(TT, 1, 0x8, false, -1), Src(TX, 0, ID, D3DSPSM_SIGNNEG)})
            .Op(D3DSIO_MUL, {Dst(TT, 0), Src(TT, 0), Src(TT, 1)})
            .End());
    // The pad on t1 and the read on t2 form the two rows of the matrix. The texel they give
    // supplies the coordinates for t3 from its alpha and red, so an error in the chain carries
    // into a second read.
    programs.emplace_back("ps_1_1 texm3x2 and texreg2ar",
                          Asm(1, 1)
                              .Op(D3DSIO_TEX, {Dst(TX, 0)})
                              .Op(D3DSIO_TEXM3x2PAD, {Dst(TX, 1), Src(TX, 0, ID, D3DSPSM_SIGN)})
                              .Op(D3DSIO_TEXM3x2TEX, {Dst(TX, 2), Src(TX, 0, ID, D3DSPSM_SIGN)})
                              .Op(D3DSIO_TEXREG2AR, {Dst(TX, 3), Src(TX, 2)})
                              .Op(D3DSIO_ADD, {Dst(TT, 0, 0x7), Src(TX, 2), Src(TX, 3, ID, D3DSPSM_NEG)})
                              .Co(D3DSIO_MOV, {Dst(TT, 0, 0x8), Src(TX, 3, B)})
                              .End());
    // Here the rows use t0 without the signed modifier, unlike in the shared chains, so the vector
    // is built from components of 0 to 1.
    programs.emplace_back("ps_1_1 texm3x3vspec, texreg2gb, texkill",
                          Asm(1, 1)
                              .Op(D3DSIO_TEX, {Dst(TX, 0)})
                              .Op(D3DSIO_TEXM3x3PAD, {Dst(TX, 1), Src(TX, 0)})
                              .Op(D3DSIO_TEXM3x3PAD, {Dst(TX, 2), Src(TX, 0)})
                              .Op(D3DSIO_TEXM3x3VSPEC, {Dst(TX, 3), Src(TX, 0)})
                              .Op(D3DSIO_SUB, {Dst(TT, 0), Src(TX, 3), Src(TX, 0)})
                              .End());
    // Stage 1 is read at the green and blue of t0. The texkill tests t2's own coordinates, as no
    // texture is read into t2, so part of the pixels keep the clear colour.
    programs.emplace_back("ps_1_1 texreg2gb, texkill, texm3x3tex",
                          Asm(1, 1)
                              .Op(D3DSIO_TEX, {Dst(TX, 0)})
                              .Op(D3DSIO_TEXREG2GB, {Dst(TX, 1), Src(TX, 0)})
                              .Op(D3DSIO_TEXKILL, {Dst(TX, 2)})
                              .Op(D3DSIO_TEXCOORD, {Dst(TX, 3)})
                              .Op(D3DSIO_MUL, {Dst(TT, 0), Src(TX, 1), Src(TX, 3)})
                              .End());
    // Uses instructions that 1.1 does not have. The bias on the cmp's first source moves its
    // threshold: it compares r0 - 0.5 with 0, so the choice falls at 0.5.
    programs.emplace_back("ps_1_2 texreg2rgb, texdp3tex, texdp3, dp4, cmp",
                          Asm(1, 2)
                              .Op(D3DSIO_TEX, {Dst(TX, 0)})
                              .Op(D3DSIO_TEXREG2RGB, {Dst(TX, 1), Src(TX, 0)})
                              .Op(D3DSIO_TEXDP3TEX, {Dst(TX, 2), Src(TX, 0, ID, D3DSPSM_SIGN)})
                              .Op(D3DSIO_TEXDP3, {Dst(TX, 3), Src(TX, 0)})
                              .Op(D3DSIO_DP4, {Dst(TT, 0), Src(TX, 1), Src(TX, 2, ID, D3DSPSM_SIGN)})
                              .Op(D3DSIO_CMP, {Dst(TT, 1), Src(TT, 0, ID, D3DSPSM_BIAS), Src(TX, 3),
                                               Src(TX, 1, ID, D3DSPSM_NEG)})
                              .Op(D3DSIO_ADD, {Dst(TT, 0), Src(TT, 1), Src(TX, 2)})
                              .End());
    // texm3x3 completes the chain without a texture read. The transformed vector itself is left in
    // t3 and goes into the colour.
    programs.emplace_back("ps_1_2 texm3x3",
                          Asm(1, 2)
                              .Op(D3DSIO_TEX, {Dst(TX, 0)})
                              .Op(D3DSIO_TEXM3x3PAD, {Dst(TX, 1), Src(TX, 0, ID, D3DSPSM_SIGN)})
                              .Op(D3DSIO_TEXM3x3PAD, {Dst(TX, 2), Src(TX, 0, ID, D3DSPSM_SIGN)})
                              .Op(D3DSIO_TEXM3x3, {Dst(TX, 3), Src(TX, 0, ID, D3DSPSM_SIGN)})
                              .Op(D3DSIO_MAD, {Dst(TT, 0), Src(TX, 3), Src(TC, 0), Src(TX, 0)})
                              .End());
    // The last step writes a depth value. The device has no depth buffer and the depth test is
    // off, so the colour must come out as t0 * v1 as if the depth had not been written.
    programs.emplace_back("ps_1_3 texm3x2depth",
                          Asm(1, 3)
                              .Op(D3DSIO_TEX, {Dst(TX, 0)})
                              .Op(D3DSIO_TEXM3x2PAD, {Dst(TX, 1), Src(TX, 0)})
                              .Op(D3DSIO_TEXM3x2DEPTH, {Dst(TX, 2), Src(TX, 0)})
                              .Op(D3DSIO_MUL, {Dst(TT, 0), Src(TX, 0), Src(TV, 1)})
                              .End());
    // The first half prepares coordinates: bem leaves displaced ones in r4. The second half reads
    // a texture with them, which is allowed only after the phase token. Colours v0 and v1 also
    // appear only in the second half, as the checker refuses them before the phase.
    programs.emplace_back(
        "ps_1_4 phases",
        Asm(1, 4)
            .Def(7, 0.5f, -0.25f, 2.0f, -3.0f)
            .Op(D3DSIO_TEX, {Dst(TT, 0), Src(TX, 0)})
            .Op(D3DSIO_TEXCOORD, {Dst(TT, 1, 0x7), Src(TX, 1, D3d9Swizzle(0, 1, 2, 2), D3DSPSM_DZ)})
            .Op(D3DSIO_TEX, {Dst(TT, 2), Src(TX, 2, D3d9Swizzle(0, 1, 3, 3), D3DSPSM_DW)})
            .Op(D3DSIO_TEXCOORD, {Dst(TT, 3, 0x3), Src(TX, 3, D3d9Swizzle(0, 1, 3, 3), D3DSPSM_DW)})
            .Op(D3DSIO_TEXKILL, {Dst(TX, 4)})
            .Op(D3DSIO_BEM, {Dst(TT, 4, 0x3), Src(TT, 0), Src(TT, 2)})
            .Op(D3DSIO_MUL, {Dst(TT, 1, 0x7, false, 3), Src(TT, 1), Src(TC, 0, ID, D3DSPSM_X2)})
            .Co(D3DSIO_ADD, {Dst(TT, 1, 0x8), Src(TT, 0), Src(TC, 7, ID, D3DSPSM_X2NEG)})
            .Phase()
            .Op(D3DSIO_TEX, {Dst(TT, 4), Src(TT, 4)})
            .Op(D3DSIO_TEX, {Dst(TT, 5), Src(TX, 5)})
            .Op(D3DSIO_TEXDEPTH, {Dst(TT, 5)})
            .Op(D3DSIO_CND, {Dst(TT, 0, 0xF, false, -2), Src(TT, 1), Src(TT, 0), Src(TT, 4, ID, D3DSPSM_X2NEG)})
            .Op(D3DSIO_MAD, {Dst(TT, 2, 0xF, false, -3), Src(TV, 0), Src(TT, 3), Src(TV, 1, ID, D3DSPSM_BIAS)})
            .Op(D3DSIO_ADD, {Dst(TT, 0, 0x7, false, 2), Src(TT, 0), Src(TT, 2)})
            .Co(D3DSIO_MOV, {Dst(TT, 0, 0x8, true), Src(TT, 1, B, D3DSPSM_SIGN)})
            .Op(D3DSIO_CMP, {Dst(TT, 0), Src(TT, 0, ID, D3DSPSM_BIAS), Src(TT, 0), Src(TT, 4)})
            .End());
    for (const auto& [name, tokens] : programs)
        Check(tokens, name);
}

// Cube textures read through ps_2_0's texld, texldp and texldb (from t and
// r registers) and through the 1.x instructions that read a stage's texture
// with three coordinates: each texel as the face of the largest component
// gives it. Volume samplers are refused: the device has no volume textures.
TEST_F(D3d9GlPixel, CubeSamplesGiveWhatTheInterpreterGives) {
    // The cube texture is made directly on the device, so the test stops here when SetUp had no
    // window to make one for.
    if (!device)
        return;
    // The shared texm3x3 programs end in a read of stage 3, so a cube bound there lets them run
    // again with three-component coordinates.
    constexpr uint32_t STAGE = 3;
    D3d9Texture* cube = nullptr;
    ASSERT_EQ(api->createCubeTexture(device, TEXELS, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    for (uint32_t face = 0; face < 6; ++face) {
        D3d9LockedRect locked = {};
        ASSERT_EQ(api->lockRect(cube, face, 0, &locked, nullptr, 0), D3D_OK);
        // i runs over the face row by row: i = 35 is row 2, column 3.
        for (uint32_t i = 0; i < TEXELS * TEXELS; ++i) {
            uint8_t* texel = cubeTexels[face][i];
            for (int c = 0; c < 4; ++c)
                texel[c] = (uint8_t)(rng() & 0xFF);
            uint32_t word =
                (uint32_t)texel[3] << 24 | (uint32_t)texel[0] << 16 | (uint32_t)texel[1] << 8 | texel[2];
            memcpy(static_cast<uint8_t*>(locked.bits) + (size_t)(i / TEXELS) * locked.pitch + 4 * (i % TEXELS), &word,
                   4);
        }
        ASSERT_EQ(api->unlockRect(cube, face, 0), D3D_OK);
    }
    ASSERT_EQ(api->setTexture(device, STAGE, cube), D3D_OK);
    // From here Texel answers for stage 3 from cubeTexels. The device's binding and this number
    // have to change together, or the interpreter reads the flat texture.
    cubeSampler = STAGE;

    // The same streams as in the 1.x test; the bound texture alone decides whether they read a
    // flat texture or a cube.
    std::vector<std::pair<const char*, std::vector<uint32_t>>> programs = Texm3x3Programs();
    {
        // Directions of every sign: the coordinates (-0.2 to 1.8) moved by -0.8.
        Asm a(2, 0);
        for (uint32_t t = 0; t < 4; ++t)
            a.Op(D3DSIO_DCL, {D3D9_TOKEN_PS_INPUT, Dst(TX, t)});
        // The type declared for a sampler has to fit the texture bound to it: stage 3 holds the
        // cube and stage 0 a flat texture.
        a.Op(D3DSIO_DCL, {D3d9TokenSamplerType(D3DSTT_CUBE), Dst(TS, STAGE)});
        a.Op(D3DSIO_DCL, {D3d9TokenSamplerType(D3DSTT_2D), Dst(TS, 0)});
        // The fourth component of c10 is 0, so adding it leaves w between 0.5 and 2 for the
        // projected read, while x, y and z move to the range of -1 to 1.
        a.Def(10, -0.8f, -0.8f, -0.8f, 0.0f).Def(11, 0.5f, 0.5f, 0.5f, 0.5f);
        a.Op(D3DSIO_TEX, {Dst(TT, 0), Src(TX, 3), Src(TS, STAGE)});
        a.Op(D3DSIO_ADD, {Dst(TT, 1), Src(TX, 1), Src(TC, 10)});
        // Dividing all three components by a positive w changes the length of the direction but
        // not its face or texel.
        a.Op(D3DSIO_TEX, {Dst(TT, 2), Src(TT, 1), Src(TS, STAGE)}, false, D3DSI_TEXLD_PROJECT);
        // The swizzle sends other coordinates to x, y and z, so this read chooses its faces
        // independently of the one before.
        a.Op(D3DSIO_ADD, {Dst(TT, 3), Src(TX, 2, D3d9Swizzle(2, 0, 1, 3)), Src(TC, 10)});
        a.Op(D3DSIO_TEX, {Dst(TT, 4), Src(TT, 3), Src(TS, STAGE)}, false, D3DSI_TEXLD_BIAS);
        a.Op(D3DSIO_TEX, {Dst(TT, 5), Src(TX, 0), Src(TS, 0)});
        // The three cube reads are joined so that each can change the result. The blend is at most
        // 1 and half of r4 adds at most 0.5; halving that sum keeps the colour at 0.75 or less, so
        // nothing is clipped.
        a.Op(D3DSIO_LRP, {Dst(TT, 1), Src(TT, 5), Src(TT, 0), Src(TT, 2)});
        a.Op(D3DSIO_MAD, {Dst(TT, 1), Src(TT, 4), Src(TC, 11), Src(TT, 1)});
        a.Op(D3DSIO_MUL, {Dst(TO, 0), Src(TT, 1), Src(TC, 11, ID)});
        programs.emplace_back("ps_2_0 texld, texldp, texldb", a.End());
    }
    programs.emplace_back("ps_1_1 tex", Asm(1, 1).Op(D3DSIO_TEX, {Dst(TX, STAGE)}).Op(D3DSIO_MOV, {Dst(TT, 0), Src(TX, STAGE)}).End());
    // In 1.4 the destination's number selects the stage and the source supplies the coordinates.
    // This reads the cube on stage 3 with the coordinates of t2.
    programs.emplace_back("ps_1_4 texld",
                          Asm(1, 4)
                              .Op(D3DSIO_TEX, {Dst(TT, STAGE), Src(TX, 2)})
                              .Op(D3DSIO_MOV, {Dst(TT, 0), Src(TT, STAGE)})
                              .End());
    for (const auto& [name, tokens] : programs)
        Check(tokens, name);

    // The stream itself is valid, so the decoder accepts it. The refusal has to come from the
    // device when it is asked to make the shader, and the missing volume bit in its capabilities
    // says the same.
    Asm volume(2, 0);
    volume.Op(D3DSIO_DCL, {D3D9_TOKEN_PS_INPUT, Dst(TX, 0)});
    volume.Op(D3DSIO_DCL, {D3d9TokenSamplerType(D3DSTT_VOLUME), Dst(TS, 0)});
    volume.Op(D3DSIO_TEX, {Dst(TT, 0), Src(TX, 0), Src(TS, 0)});
    volume.Op(D3DSIO_MOV, {Dst(TO, 0), Src(TT, 0)});
    std::vector<uint32_t> tokens = volume.End();
    D3d9PsProgram program;
    std::string why;
    EXPECT_TRUE(D3d9PixelShaderDecode(tokens.data(), tokens.size(), &program, &why)) << why;
    D3d9Shader* shader = nullptr;
    EXPECT_EQ(api->createPixelShader(device, tokens.data(), &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
    D3d9Caps caps = {};
    ASSERT_EQ(api->getDeviceCaps(d3d, 0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.textureCaps & D3DPTEXTURECAPS_VOLUMEMAP, 0u);

    // Both sides go back to the flat texture. Binding it also takes the cube off the stage, so the
    // release below can reach 0.
    cubeSampler = -1;
    ASSERT_EQ(api->setTexture(device, STAGE, textures[STAGE]), D3D_OK);
    EXPECT_EQ(api->releaseTexture(cube), 0u);
}

// The token words a Python expression over the world's material writer
// prints, little-endian.
std::vector<uint32_t> WorldTokens(const std::string& expression) {
    // The expression stands inside a double-quoted shell argument, so it must not contain double
    // quotes itself. The script packs the words as little-endian 32-bit integers and writes them
    // as raw bytes, without any text around them.
    std::string line = std::string(TQ_PLATD3D9_PYTHON) + " -c \"import sys, struct; sys.path.insert(0, '" +
                       TQ_PLATD3D9_TOOLS + "'); from worldlib import amatwriter; w = " + expression +
                       "; sys.stdout.buffer.write(struct.pack('<%dI' % len(w), *w))\"";
    std::vector<uint8_t> bytes;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        return {};
    char buffer[4096];
    // Reads until the pipe closes. The output may arrive in pieces, and a piece need not end on a
    // word's boundary, so bytes are collected first and turned into words afterwards.
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        bytes.insert(bytes.end(), buffer, buffer + n);
    // A failing script shows in its exit status, and the message then carries the whole command so
    // that it can be run by hand.
    EXPECT_EQ(pclose(pipe), 0) << line;
    std::vector<uint32_t> words(bytes.size() / 4);
    // The data pointer of an empty vector may be null, which memcpy does not allow even for a
    // length of 0.
    if (!words.empty())
        memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// The shaders of the world's material files, high (ps_2_0) and medium
// (ps_1_4), as the material files carry them.
TEST_F(D3d9GlPixel, TheWorldsMaterialShadersGiveWhatTheInterpreterGives) {
    for (const char* writer : {"amatwriter.ps20_modulate()", "amatwriter.ps14_modulate()"}) {
        std::vector<uint32_t> tokens = WorldTokens(writer);
        // An empty stream means that the script gave no output. It is caught here, as the
        // decoder's refusal would hide the real cause.
        ASSERT_FALSE(tokens.empty()) << writer;
        Check(tokens, writer);
    }
}

// The device takes pixel shaders where vertex shaders are set and the other
// way round as wrong calls, refuses streams the checker refuses, and offers
// pixel and vertex shaders 2.0.
TEST_F(D3d9GlPixel, ShadersAreTakenWhereTheyBelongAndCapsOfferVersion20) {
    if (!device)
        return;
    D3d9Caps caps = {};
    ASSERT_EQ(api->getDeviceCaps(d3d, 0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.pixelShaderVersion, D3d9PsVersion(2, 0));
    EXPECT_EQ(caps.vertexShaderVersion, D3d9VsVersion(2, 0));
    std::vector<uint32_t> good = Asm(1, 1).Op(D3DSIO_MOV, {Dst(TT, 0), Src(TV, 0)}).End();
    // The 1.x versions have the constants c0 to c7, so c8 is the first one past the end.
    std::vector<uint32_t> bad = Asm(1, 1).Op(D3DSIO_MOV, {Dst(TT, 0), Src(TC, 8)}).End();
    D3d9Shader* shader = nullptr;
    EXPECT_EQ(api->createPixelShader(device, bad.data(), &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
    ASSERT_EQ(api->createPixelShader(device, good.data(), &shader), D3D_OK);
    // Vertex and pixel shaders share one handle type, so only the device can tell at run time that
    // this one is of the wrong kind.
    EXPECT_EQ(api->setVertexShader(device, shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(api->setPixelShader(device, shader), D3D_OK);
    // A released shader no longer draws.
    EXPECT_EQ(api->releaseShader(shader), 0u);
    Vertex v = {};
    v.rhw = 1;
    v.diffuse = 0xFF00FF00;
    EXPECT_EQ(api->clear(device, D3DCLEAR_TARGET, CLEAR, 1.0f, 0), D3D_OK);
    EXPECT_EQ(api->beginScene(device), D3D_OK);
    EXPECT_EQ(api->setFvf(device, FVF), D3D_OK);
    // Takes away the random texture that SetUp bound to stage 0, so the point's own diffuse green
    // comes out unchanged.
    EXPECT_EQ(api->setTexture(device, 0, nullptr), D3D_OK);
    EXPECT_EQ(api->drawPrimitiveUp(device, D3DPT_POINTLIST, 1, &v, sizeof(Vertex)), D3D_OK);
    EXPECT_EQ(api->endScene(device), D3D_OK);
    EXPECT_EQ(Read()[0], 0xFF00FF00u);
}

// Streams the checker refuses, each with its reason.
TEST(D3d9PixelShaderDecode, RefusesWhatTheVersionDoesNotOffer) {
    // Each row pairs a stream with the words that a failure prints. Most streams come from Asm;
    // those it cannot form, such as one without an end token or with a false length, are written
    // out as words.
    const struct {
        const char* what;
        std::vector<uint32_t> tokens;
    } cases[] = {
        {"vertex version", {D3D9_VS_VERSION_11, D3D9_SHADER_END}},
        {"ps_1_5", {D3d9PsVersionToken(1, 5), D3D9_SHADER_END}},
        {"ps_3_0", {D3d9PsVersionToken(3, 0), D3D9_SHADER_END}},
        {"no end", {D3d9PsVersionToken(1, 1), D3DSIO_MOV, Dst(TT, 0), Src(TV, 0)}},
        {"constant past 1.x's file", Asm(1, 1).Op(D3DSIO_MOV, {Dst(TT, 0), Src(TC, 8)}).End()},
        {"constant past 2.0's file",
         Asm(2, 0).Op(D3DSIO_MOV, {Dst(TO, 0), Src(TC, 32)}).End()},
        {"def past the file", Asm(1, 4).Def(8, 0, 0, 0, 0).End()},
        {"temporary past 1.1's", Asm(1, 1).Op(D3DSIO_MOV, {Dst(TT, 2), Src(TV, 0)}).End()},
        {"temporary past 1.4's", Asm(1, 4).Op(D3DSIO_MOV, {Dst(TT, 6), Src(TV, 0)}).End()},
        {"2.0 op in 1.1", Asm(1, 1).Op(D3DSIO_RCP, {Dst(TT, 0), Src(TV, 0, RX)}).End()},
        {"dp4 in 1.1", Asm(1, 1).Op(D3DSIO_DP4, {Dst(TT, 0), Src(TV, 0), Src(TV, 1)}).End()},
        {"unknown opcode", Asm(1, 1).Op(75, {Dst(TX, 0)}).End()},
        {"texture after arithmetic",
         Asm(1, 1).Op(D3DSIO_MOV, {Dst(TT, 0), Src(TV, 0)}).Op(D3DSIO_TEX, {Dst(TX, 0)}).End()},
        {"texture written twice", Asm(1, 1).Op(D3DSIO_TEX, {Dst(TX, 0)}).Op(D3DSIO_TEX, {Dst(TX, 0)}).End()},
        {"texbem from a later register",
         Asm(1, 1).Op(D3DSIO_TEX, {Dst(TX, 1)}).Op(D3DSIO_TEXBEM, {Dst(TX, 0), Src(TX, 1)}).End()},
        {"texm3x2 chain broken",
         Asm(1, 1)
             .Op(D3DSIO_TEX, {Dst(TX, 0)})
             .Op(D3DSIO_TEXM3x2PAD, {Dst(TX, 1), Src(TX, 0)})
             .Op(D3DSIO_TEX, {Dst(TX, 2)})
             .End()},
        {"texm3x3vspec without its pads",
         Asm(1, 1).Op(D3DSIO_TEX, {Dst(TX, 0)}).Op(D3DSIO_TEXM3x3VSPEC, {Dst(TX, 1), Src(TX, 0)}).End()},
        {"texm3x2tex without its pad",
         Asm(1, 1).Op(D3DSIO_TEX, {Dst(TX, 0)}).Op(D3DSIO_TEXM3x2TEX, {Dst(TX, 1), Src(TX, 0)}).End()},
        {"texm3x3 without its pads",
         Asm(1, 2).Op(D3DSIO_TEX, {Dst(TX, 0)}).Op(D3DSIO_TEXM3x3, {Dst(TX, 1), Src(TX, 0)}).End()},
        {"texm3x3 chain unfinished",
         Asm(1, 1)
             .Op(D3DSIO_TEX, {Dst(TX, 0)})
             .Op(D3DSIO_TEXM3x3PAD, {Dst(TX, 1), Src(TX, 0)})
             .Op(D3DSIO_TEXM3x3PAD, {Dst(TX, 2), Src(TX, 0)})
             .End()},
        {"co-issue of two colour writes",
         Asm(1, 1).Op(D3DSIO_MOV, {Dst(TT, 0, 7), Src(TV, 0)}).Co(D3DSIO_MOV, {Dst(TT, 0, 7), Src(TV, 1)}).End()},
        {"co-issue first", Asm(1, 1).Co(D3DSIO_MOV, {Dst(TT, 0, 8), Src(TV, 1)}).End()},
        {"co-issue in 2.0", Asm(2, 0).Op(D3DSIO_MOV, {Dst(TO, 0, 7), Src(TC, 0)}).Co(D3DSIO_MOV, {Dst(TO, 0, 8), Src(TC, 1)}).End()},
        {"mask .rg in 1.1", Asm(1, 1).Op(D3DSIO_MOV, {Dst(TT, 0, 3), Src(TV, 0)}).End()},
        {"x8 in 1.1", Asm(1, 1).Op(D3DSIO_MOV, {Dst(TT, 0, 0xF, false, 3), Src(TV, 0)}).End()},
        {"shift in 2.0", Asm(2, 0).Op(D3DSIO_MOV, {Dst(TO, 0, 0xF, false, 1), Src(TC, 0)}).End()},
        {"x2 source in 1.1", Asm(1, 1).Op(D3DSIO_MOV, {Dst(TT, 0), Src(TV, 0, ID, D3DSPSM_X2)}).End()},
        {"bias source in 2.0", Asm(2, 0).Op(D3DSIO_MOV, {Dst(TO, 0), Src(TC, 0, ID, D3DSPSM_BIAS)}).End()},
        {"relative source", Asm(2, 0).Op(D3DSIO_MOV, {Dst(TO, 0), Src(TC, 0) | D3D9_TOKEN_RELATIVE}).End()},
        {"cnd not on r0.a in 1.1",
         Asm(1, 1).Op(D3DSIO_CND, {Dst(TT, 0), Src(TV, 0, RW), Src(TV, 0), Src(TV, 1)}).End()},
        {"dependent read before the phase",
         Asm(1, 4).Op(D3DSIO_TEX, {Dst(TT, 0), Src(TT, 1)}).Phase().End()},
        {"colour before the phase",
         Asm(1, 4).Op(D3DSIO_MOV, {Dst(TT, 0), Src(TV, 0)}).Phase().Op(D3DSIO_MOV, {Dst(TT, 0), Src(TT, 0)}).End()},
        {"two phases", Asm(1, 4).Phase().Phase().End()},
        {"phase in 1.3", Asm(1, 3).Phase().End()},
        {"bem without a phase",
         Asm(1, 4).Op(D3DSIO_BEM, {Dst(TT, 0, 3), Src(TT, 1), Src(TT, 2)}).End()},
        {"t read in 1.4 arithmetic", Asm(1, 4).Op(D3DSIO_MOV, {Dst(TT, 0), Src(TX, 0)}).End()},
        {"nine arithmetic slots in 1.1",
         [] {
             // Builds the row's stream in place. Version 1.1 has room for eight arithmetic
             // instructions, so the ninth add is the one too many.
             Asm a(1, 1);
             for (int i = 0; i < 9; ++i)
                 a.Op(D3DSIO_ADD, {Dst(TT, 0), Src(TT, 0), Src(TV, 0)});
             return a.End();
         }()},
        {"undeclared t in 2.0", Asm(2, 0).Op(D3DSIO_MOV, {Dst(TO, 0), Src(TX, 0)}).End()},
        {"undeclared sampler in 2.0",
         Asm(2, 0)
             .Op(D3DSIO_DCL, {D3D9_TOKEN_PS_INPUT, Dst(TX, 0)})
             .Op(D3DSIO_TEX, {Dst(TT, 0), Src(TX, 0), Src(TS, 0)})
             .End()},
        {"sampler type unknown", Asm(2, 0).Op(D3DSIO_DCL, {D3d9TokenSamplerType(7), Dst(TS, 0)}).End()},
        {"sampler past 15", Asm(2, 0).Op(D3DSIO_DCL, {D3d9TokenSamplerType(D3DSTT_2D), Dst(TS, 16)}).End()},
        {"length wrong in 2.0",
         {D3d9PsVersionToken(2, 0), D3DSIO_MOV | 3u << 24, Dst(TO, 0), Src(TC, 0), D3D9_SHADER_END}},
        {"matrix rows past the file", Asm(2, 0).Op(D3DSIO_M4x4, {Dst(TT, 0), Src(TC, 0), Src(TC, 29)}).End()},
        {"scalar op without a replicate swizzle", Asm(2, 0).Op(D3DSIO_RCP, {Dst(TT, 0), Src(TC, 0)}).End()},
        {"oDepth from an add", Asm(2, 0).Op(D3DSIO_ADD, {Dst(D3DSPR_DEPTHOUT, 0), Src(TC, 0), Src(TC, 1)}).End()},
        {"comment past the end", {D3d9PsVersionToken(2, 0), D3DSIO_COMMENT | 5u << 16, 0, D3D9_SHADER_END}},
    };
    // Decoding needs neither a device nor a window, so these cases run outside the fixture.
    for (const auto& c : cases) {
        D3d9PsProgram program;
        std::string why;
        EXPECT_FALSE(D3d9PixelShaderDecode(c.tokens.data(), c.tokens.size(), &program, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        // A refused stream must leave no instructions behind, even when the trouble comes late:
        // the nine adds have eight good ones before the last.
        EXPECT_TRUE(program.instructions.empty()) << c.what;
    }
}

}  // namespace glps
