// Generated vertex shaders run by the reference interpreter on random
// vertices and constants, against the transform, lighting, haze and texture
// coordinates computed here with glm from their formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/gr/dx9/dx9int.h"
#include "engine/gr/dx9/tests/vsinterp.h"

namespace {

using glm::mat3;
using glm::mat4;
using glm::vec3;
using glm::vec4;

// A random scene: column-vector matrices, lights, haze, texture transforms.
struct Scene {
    mat4 world, view, projection;
    // A skinned vertex picks one of these in place of world.
    mat4 bones[4];
    vec3 camera;
    vec3 ambient;
    vec3 dir[7], dirColor[7];
    vec3 omni[7], omniColor[7];
    // Beyond this distance an omni light gives nothing.
    float range[7];
    // Both hold ready-made line coefficients. Haze is start, end, 1 / (end - start) and end / (end
    // - start); height is low, half the inverse span, the inverse span and high over the span.
    vec4 haze, height;
    mat4 texTransform[7];
};

// The fixed seed makes a failure repeatable. One generator serves the whole test, so adding a case
// changes the scenes of the cases after it.
struct Rng {
    std::mt19937 gen{20240611};
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    // Braced initialisers are evaluated left to right, so x, y and z are drawn in that order.
    vec3 Vec(float lo, float hi) { return {Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)}; }
    vec3 Unit() {
        vec3 v;
        // Very short vectors are drawn again, since normalising them would divide by almost
        // nothing.
        do
            v = Vec(-1, 1);
        while (glm::length(v) < 0.2f);
        return glm::normalize(v);
    }
    // Rotation first, then translation, without scale, so the transpose of the upper 3 x 3 part is
    // its inverse.
    mat4 Rigid(float move) {
        mat4 m = glm::rotate(mat4(1.0f), Uniform(0, 6.28f), Unit());
        return glm::translate(mat4(1.0f), Vec(-move, move)) * m;
    }
};

Scene MakeScene(Rng& rng) {
    Scene s;
    // The scale is the same on all axes. Normals can therefore go through the world matrix itself
    // and be normalised, without an inverse transpose.
    s.world = rng.Rigid(3.0f) * glm::scale(mat4(1.0f), vec3(rng.Uniform(0.5f, 2.0f)));
    s.view = rng.Rigid(5.0f);
    s.projection = glm::perspective(1.0f, 1.3f, 0.5f, 200.0f);
    for (mat4& bone : s.bones)
        bone = rng.Rigid(2.0f);
    s.camera = rng.Vec(-10, 10);
    s.ambient = rng.Vec(0, 0.3f);
    for (int i = 0; i < 7; ++i) {
        s.dir[i] = rng.Unit();
        s.dirColor[i] = rng.Vec(0, 1);
        s.omni[i] = rng.Vec(-6, 6);
        s.omniColor[i] = rng.Vec(0, 1);
        s.range[i] = rng.Uniform(2.0f, 12.0f);
        s.texTransform[i] = mat4(1.0f);
        // Fills rows 0 to 2 of each column and leaves the last row at 0, 0, 0, 1.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r)
                s.texTransform[i][c][r] = rng.Uniform(-2, 2);
    }
    // The end lies at least 5 beyond the start, so the divisions below are well defined. With
    // start 5 and end 15, the slope is 0.1 and the offset 1.5.
    float start = rng.Uniform(1, 10), end = start + rng.Uniform(5, 50);
    s.haze = {start, end, 1.0f / (end - start), end / (end - start)};
    float low = rng.Uniform(-5, 0), high = low + rng.Uniform(2, 8);
    s.height = {low, 1.0f / (2.0f * (high - low)), 1.0f / (high - low), high / (high - low)};
    return s;
}

// Register k of a matrix constant is the row that gives component k.
void Rows(VsInputs& in, uint32_t reg, uint32_t count, const mat4& m) {
    // glm indexes the column first, so m[c][k] over c gathers row k. A count below 4 writes just
    // the leading rows, as for bones with three registers each.
    for (uint32_t k = 0; k < count && k < 4; ++k)
        in.c[reg + k] = {m[0][k], m[1][k], m[2][k], m[3][k]};
}

// Puts the scene's values where the generator said its shader reads them. Bindings come in pairs:
// the constant's index, then a word with the register in the low half and the register count in
// the high half, so 0x00040010 means four registers from 16.
void FillConstants(VsInputs& in, const Scene& s, const std::vector<uint32_t>& bindings) {
    for (size_t i = 0; i + 1 < bindings.size(); i += 2) {
        uint32_t index = bindings[i], reg = bindings[i + 1] & 0xFFFF, count = bindings[i + 1] >> 16;
        auto v3 = [&](vec3 v, float w) { in.c[reg] = {v.x, v.y, v.z, w}; };
        // Each light or texture family has seven consecutive indices, so 24 is the colour of omni
        // light 1. Indices between families, such as 14 or 22, end in the failure branch. An omni
        // colour carries the range in w, and its position carries the range divided by 32.
        if (index == 0)
            Rows(in, reg, count, s.projection);
        else if (index == 1)
            Rows(in, reg, count, s.view);
        else if (index == 2)
            Rows(in, reg, count, s.projection * s.view);
        else if (index == 3)
            Rows(in, reg, count, s.world);
        else if (index == 4)
            Rows(in, reg, count, s.view * s.world);
        else if (index == 5)
            Rows(in, reg, count, s.projection * s.view * s.world);
        else if (index == 6)
            v3(s.ambient, 0);
        else if (index >= 7 && index < 14)
            v3(s.dirColor[index - 7], 0);
        else if (index >= 15 && index < 22)
            v3(s.dir[index - 15], 0);
        else if (index >= 23 && index < 30)
            v3(s.omniColor[index - 23], s.range[index - 23]);
        else if (index >= 31 && index < 38)
            v3(s.omni[index - 31], s.range[index - 31] / 32.0f);
        else if (index >= 39 && index < 46)
            Rows(in, reg, count, s.texTransform[index - 39]);
        else if (index == 47)
            v3(s.camera, 1);
        else if (index == 51)
            in.c[reg] = {s.height.x, s.height.y, s.height.z, s.height.w};
        else if (index == 52)
            in.c[reg] = {s.haze.x, s.haze.y, s.haze.z, s.haze.w};
        else if (index == 53)
            for (uint32_t b = 0; b < count / 3; ++b)
                Rows(in, reg + 3 * b, 3, s.bones[b]);
        else
            ADD_FAILURE() << "the generator asked for constant " << index;
    }
}

// One vertex: position, bone, normal, tangent frame, colour, sets.
struct Vertex {
    vec3 position, normal, tangent, binormal;
    uint32_t bone = 0;
    vec4 color;
    glm::vec2 sets[2];
};

Vertex MakeVertex(Rng& rng) {
    Vertex v;
    v.position = rng.Vec(-2, 2);
    v.normal = rng.Unit();
    v.tangent = rng.Unit();
    // The tangent is random and not yet perpendicular to the normal. The binormal is perpendicular
    // to both, and crossing it with the normal then gives a tangent that completes an orthonormal
    // frame.
    v.binormal = glm::normalize(glm::cross(v.normal, v.tangent));
    v.tangent = glm::cross(v.binormal, v.normal);
    // Truncation turns 0 to 3.99 into 0 to 3, the valid bone indices.
    v.bone = (uint32_t)rng.Uniform(0, 3.99f);
    v.color = vec4(rng.Vec(0, 1), rng.Uniform(0, 1));
    v.sets[0] = {rng.Uniform(-1, 1), rng.Uniform(-1, 1)};
    v.sets[1] = {rng.Uniform(-1, 1), rng.Uniform(-1, 1)};
    return v;
}

void FillInputs(VsInputs& in, const Vertex& v) {
    in.v[0] = {v.position.x, v.position.y, v.position.z, 1};
    // Blend indices are a colour: byte 0 (blue) is the bone, read as z.
    in.v[1] = {0, 0, (float)v.bone / 255.0f, 0};
    in.v[2] = {v.normal.x, v.normal.y, v.normal.z, 1};
    in.v[3] = {v.tangent.x, v.tangent.y, v.tangent.z, 1};
    in.v[4] = {v.binormal.x, v.binormal.y, v.binormal.z, 1};
    in.v[5] = {v.color.x, v.color.y, v.color.z, v.color.w};
    in.v[7] = {v.sets[0].x, v.sets[0].y, 0, 1};
    in.v[8] = {v.sets[1].x, v.sets[1].y, 0, 1};
}

// What a vertex should give, from the formulas.
struct Expected {
    vec4 position;
    bool color0 = false, color1 = false;
    vec4 color[2];
    bool fog = false;
    float fogValue = 0;
    // Entries written as colours are absent here, so positions in this list can be lower than the
    // entry's index.
    std::vector<std::pair<vec4, uint32_t>> texCoords;  // value, components compared
};

struct Derived {
    mat4 world;  // the vertex's own world (a bone when skinned)
    vec4 posWorld, posView;
    vec3 normalWorld, eyeWorld;
};

Derived Derive(const Scene& s, const Vertex& v, bool skinned) {
    Derived d;
    // The bone replaces the world matrix entirely; the two are not multiplied.
    d.world = skinned ? s.bones[v.bone] : s.world;
    d.posWorld = d.world * vec4(v.position, 1);
    d.posView = s.view * d.posWorld;
    d.normalWorld = glm::normalize(glm::mat3(d.world) * v.normal);
    // Points from the vertex towards the camera.
    d.eyeWorld = glm::normalize(s.camera - vec3(d.posWorld));
    return d;
}

// Sums the directional lights from first up to directional, then the omni lights and ambient if
// asked. The w result gathers each omni light's factor times its range and stays 0 without omni
// lights.
vec3 Lighting(const Scene& s, const Derived& d, uint32_t key, uint32_t first, uint32_t directional,
              bool omniToo, bool ambient, float* w) {
    const bool viewWeighting = key & 0x400, wrap = key & 0x800;
    const float viewDotNormal = glm::dot(d.eyeWorld, d.normalWorld);
    vec3 c = ambient ? s.ambient : vec3(0);
    *w = 0;
    for (uint32_t i = first; i < directional; ++i) {
        float t = glm::dot(d.normalWorld, -s.dir[i]);
        // Wrap applies to directional lights alone and is (t / 2 + 1 / 2) squared: facing away
        // gives 0, edge-on 0.25 and facing the light 1.
        if (wrap)
            t = (0.5f * t + 0.5f) * (0.5f * t + 0.5f);
        // View weighting replaces the clamp at 0, so its terms may be negative and can take light
        // away from the sum.
        t = viewWeighting ? t * viewDotNormal : std::max(t, 0.0f);
        c += t * s.dirColor[i];
    }
    if (omniToo) {
        for (uint32_t i = 0; i < (key >> 3 & 7); ++i) {
            vec3 l = s.omni[i] - vec3(d.posWorld);
            float distance = glm::length(l);
            float t = glm::dot(d.normalWorld, l / distance);
            t = viewWeighting ? t * viewDotNormal : std::max(t, 0.0f);
            // With t at 1, range 8 and distance 4, the factor is 1 / 4 * 8 / 32 = 0.0625. At the
            // range and beyond it is cut to 0 without a fade.
            t = t / distance * (s.range[i] / 32.0f) * (distance < s.range[i] ? 1.0f : 0.0f);
            c += t * s.omniColor[i];
            *w += t * s.range[i];
        }
    }
    return c;
}

vec4 Saturate(vec4 v) {
    return glm::clamp(v, vec4(0), vec4(1));
}

Expected Compute(const Scene& s, const Vertex& v, uint32_t key, uint32_t fvf, const std::vector<uint32_t>& entries) {
    // A masked value of 6 marks a skinned vertex: 0x8016 gives 6, while 0x12 gives 2.
    const bool skinned = (fvf & 0x400E) == 6;
    Derived d = Derive(s, v, skinned);
    Expected e;
    e.position = s.projection * d.posView;
    const bool diffuse = key & 0x100, dual = key & 0x200, half = key & 0x1000;
    // Key 0x113 holds 3 directional lights in its low three bits and 2 omni lights in the next
    // three.
    const uint32_t directional = key & 7, omni = key >> 3 & 7;
    const float scale = half ? 0.5f : 1.0f;
    if (diffuse || dual) {
        e.color0 = diffuse;
        e.color1 = dual;
        if (!dual) {
            float w;
            vec3 c = Lighting(s, d, key, 0, directional, true, true, &w);
            e.color[0] = Saturate(vec4(c * scale, 1));
        } else {
            float wFirst, wRest;
            // Dual lighting splits the sum: the first directional light alone goes to colour 0,
            // and ambient, the other directional lights and the omni lights go to colour 1. Light
            // 0 is left out of colour 1 even when diffuse is off.
            vec3 first = Lighting(s, d, key, 0, diffuse ? std::min(directional, 1u) : 0, false, false, &wFirst);
            vec3 rest = Lighting(s, d, key, 1, directional, true, true, &wRest);
            vec4 accum(first, 0), accumDual(rest, wRest);
            // Only the negative parts of the second sum are carried into the first colour. Alpha
            // starts at 0 and can at most go down, so it saturates to 0.
            if (diffuse)
                e.color[0] = Saturate((directional + omni == 1 ? accum : accum + glm::min(accumDual, vec4(0))) * scale);
            e.color[1] = Saturate(vec4(rest * scale, 1));
        }
    }
    // Modes 0 and 1 write fog and the others do not. Key 0x113 has mode 0, so the lit cases check
    // depth haze too, while 0x80 has mode 2.
    uint32_t hazeMode = key >> 6 & 3;
    float z = d.posView.z;
    if (hazeMode == 0) {
        e.fog = true;
        // With start 5 and end 15, z = 5 gives 1 and z = 15 gives 0. The value is not clamped
        // here.
        e.fogValue = -z * s.haze.z + s.haze.w;
    } else if (hazeMode == 1) {
        e.fog = true;
        float depth = -z * s.haze.z + s.haze.w, height = -d.posWorld.z * s.height.z + s.height.w;
        e.fogValue = std::max(std::min(depth, height), 1.0f - z * s.height.y);
    }
    uint32_t colours = 0;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        uint32_t entry = entries[i], coordIndex = entry & 0xF, space = entry >> 4 & 0xF;
        // An empty entry has all bits set, so it must leave the loop before its bits are read as
        // options. It still takes up a texture coordinate.
        if (entry == 0xFFFFFFFF) {
            e.texCoords.push_back({vec4(0, 0, 0, 1), 2});
            continue;
        }
        vec4 a(0, 0, 0, 1);
        uint32_t width = entry & 0x200 ? 3 : 2;
        // For a world with uniform scale the transpose is the inverse rotation times a factor,
        // which the normalisation of the tangent-space vector removes.
        mat3 toObject = glm::transpose(glm::mat3(d.world));
        if (coordIndex < 2) {
            a = vec4(v.sets[coordIndex], 0, 1);
        } else if (coordIndex == 8 && space == 3) {
            a = vec4(d.eyeWorld, 0);
        } else if (coordIndex == 8 && space == 2) {
            a = vec4(glm::normalize(-vec3(d.posView)), 0);
        } else if (coordIndex == 8 && space == 1) {
            vec3 t = toObject * d.eyeWorld;
            a = vec4(glm::normalize(vec3(glm::dot(v.tangent, -t), glm::dot(v.binormal, -t), glm::dot(v.normal, -t))), 0);
            width = 3;
        } else if (coordIndex == 9 && space == 3) {
            // Light directions point away from the light, so subtracting one adds the vector
            // towards it; normalised, that is the half vector.
            a = vec4(glm::normalize(d.eyeWorld - s.dir[0]), 0);
            width = 3;
        } else if (coordIndex == 10 && space == 3) {
            a = vec4(-s.dir[0], 0);
            width = 3;
        } else if (coordIndex == 11 && space == 2) {
            a = vec4(glm::normalize(glm::mat3(s.view * d.world) * v.normal), 0);
        } else if (coordIndex == 12 && space == 3) {
            a = d.posWorld;
        } else if (coordIndex == 13) {
            a = vec4(e.position.z / e.position.w, 1.0f / e.position.w, 0, 0);
        } else {
            ADD_FAILURE() << "entry 0x" << std::hex << entry << " has no formula here";
        }
        if (entry & 0x2000) {
            vec3 n = space == 3 ? d.normalWorld : space == 2 ? glm::normalize(glm::mat3(s.view * d.world) * v.normal)
                                                             : v.normal;
            vec3 x = vec3(a);
            // Mirrors the vector about the normal: (1, 0, 1) about (0, 0, 1) becomes (-1, 0, 1). w
            // is passed through.
            a = vec4(2.0f * glm::dot(x, n) * n - x, a.w);
        }
        if (entry & 0x400) {
            // Maps -1 to 1 onto 0 to 1 and turns y over, so y = 1 becomes 0.
            a = vec4(0.5f * a.x + 0.5f, 0.5f - 0.5f * a.y, a.z, a.w);
            width = 2;
        }
        if (entry & 0x18000) {
            // Flag 0x8000 feeds 1 as the third input, so the matrix's third column acts as an
            // offset in addition to the fourth.
            vec4 u = entry & 0x8000 ? vec4(a.x, a.y, 1, 1) : vec4(a.x, a.y, a.z, 1);
            // The transform's rows give x, y and then z and w alike.
            const mat4& t = s.texTransform[i];
            vec4 row0(t[0][0], t[1][0], t[2][0], t[3][0]), row1(t[0][1], t[1][1], t[2][1], t[3][1]),
                row2(t[0][2], t[1][2], t[2][2], t[3][2]);
            float z2 = glm::dot(u, row2);
            a = vec4(glm::dot(u, row0), glm::dot(u, row1), z2, z2);
            // Entry 0x8000 ends with two components and 0x10201 keeps its three; 0x8100 gets four
            // from the step below.
            if (!(entry & 0x100) && !(!(entry & 0x8000) && width == 3))
                width = 2;
        }
        if (entry & 0x100)
            width = 4;
        if (entry & 0x20000) {
            if (entry & 0x40000)
                a = vec4(a.w, a.y, a.z, a.x);
            // Vectors sent as colours are packed from -1..1 into 0..1. This comes last, so it sees
            // the result of any mapping or transform.
            e.color[colours] = Saturate(a * 0.5f + 0.5f);
            (colours ? e.color1 : e.color0) = true;
            ++colours;
            continue;
        }
        e.texCoords.push_back({a, width});
    }
    return e;
}

void ExpectNear(vec4 got, vec4 want, uint32_t components, const std::string& what) {
    for (uint32_t c = 0; c < components; ++c) {
        // Relative above 1 and absolute below: a wanted 50 allows 0.01, a wanted 0.1 allows
        // 0.0002.
        float tolerance = 2e-4f * std::max(1.0f, std::fabs(want[(int)c]));
        EXPECT_NEAR(got[(int)c], want[(int)c], tolerance) << what << " component " << c;
    }
}

vec4 Vec(const VsVec& v) {
    return {v[0], v[1], v[2], v[3]};
}

struct OracleCase {
    const char* name;
    uint32_t key, fvf;
    std::vector<uint32_t> entries;
};

TEST(Dx9VsOracle, GeneratedShadersMatchTheirFormulas) {
    const OracleCase cases[] = {
        {"transform", 0x80, 0x2, {}},
        {"depth haze", 0x00, 0x2, {}},
        {"height haze", 0x40, 0x2, {}},
        {"three directional and two omni lights", 0x113, 0x12, {}},
        {"seven of each", 0x13F, 0x12, {}},
        {"half colour", 0x1113, 0x12, {}},
        {"wrap", 0x913, 0x12, {}},
        {"view weighting", 0x513, 0x12, {}},
        {"dual lighting", 0x313, 0x12, {}},
        {"dual lighting with one light", 0x301, 0x12, {}},
        {"dual lighting without diffuse", 0x213, 0x12, {}},
        {"skinned and lit, height haze", 0x152, 0x8016, {}},
        {"sets, screen mapping and transforms", 0x80, 0x212, {0, 0x401, 0x8000, 0x10201, 0x8100, 0xFFFFFFFF}},
        {"generated vectors", 0x81, 0x212, {0x2038, 0x2B, 0x28, 0x39, 0x3A, 0x3C, 0xD}},
        {"tangent space and colours", 0x80, 0x30312, {0x18, 0x20000, 0x60001}},
        {"skinned generated vectors", 0x0, 0x8216, {0x38, 0x2B, 0xD, 0x2038}},
    };
    Rng rng;
    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.name);
        TArray<uint32_t> tokens, bindings;
        ASSERT_TRUE(DxShaderGenerate(&tokens, &bindings, c.key, c.fvf, (uint32_t)c.entries.size(), c.entries.data(), 4));
        D3d9ShaderProgram program;
        std::string why;
        ASSERT_TRUE(D3d9ShaderDecode(tokens.Ptr(), tokens.Count(), &program, &why)) << why;
        std::vector<uint32_t> bindingList(bindings.begin(), bindings.end());
        for (int trial = 0; trial < 8; ++trial) {
            Scene scene = MakeScene(rng);
            VsInputs in;
            // All constants start as noise, so a shader that reads a register missing from its
            // bindings gives wrong results instead of passing on zeros. FillConstants must
            // therefore come after this loop.
            for (VsVec& reg : in.c)
                reg = {rng.Uniform(-9, 9), rng.Uniform(-9, 9), rng.Uniform(-9, 9), rng.Uniform(-9, 9)};
            FillConstants(in, scene, bindingList);
            for (int n = 0; n < 4; ++n) {
                Vertex vertex = MakeVertex(rng);
                FillInputs(in, vertex);
                VsOutputs out = VsRun(program, in);
                Expected e = Compute(scene, vertex, c.key, c.fvf, c.entries);
                ExpectNear(Vec(out.position), e.position, 4, "position");
                for (int k = 0; k < 2; ++k) {
                    // Bits 4 and 5 of the output mask stand for the two colours, bit 1 for fog,
                    // and bits from 8 up for texture coordinates.
                    bool written = program.outputMask & (1u << (4 + k));
                    EXPECT_EQ(written, k ? e.color1 : e.color0) << "colour " << k;
                    if (written)
                        ExpectNear(Vec(out.color[k]), e.color[k], 4, "colour " + std::to_string(k));
                }
                EXPECT_EQ((program.outputMask & 2) != 0, e.fog);
                if (e.fog) {
                    EXPECT_NEAR(out.fog[0], e.fogValue, 2e-4f * std::max(1.0f, std::fabs(e.fogValue)));
                }
                // Coordinates must be written without gaps from 0: three of them need the mask 7.
                // The assertion stops here because the loop below compares outputs by that index.
                ASSERT_EQ(program.outputMask >> 8, (1u << e.texCoords.size()) - 1);
                for (size_t t = 0; t < e.texCoords.size(); ++t)
                    ExpectNear(Vec(out.texCoord[t]), e.texCoords[t].first, e.texCoords[t].second,
                               "texture coordinate " + std::to_string(t));
            }
        }
    }
}

}  // namespace
