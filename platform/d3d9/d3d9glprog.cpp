// Programs of the OpenGL device's fixed-function drawing: the screen-space
// vertex program of pre-transformed vertices, and a fragment program
// generated for each chain of texture stages from the state words that
// describe it (ops, arguments, coordinates, texture kinds, alpha test, fog).
#include <cstdio>

#include "platform/d3d9/d3d9glint.h"

namespace {

// Words per stage in a key.
constexpr uint32_t STAGE_WORDS = 9;

// These values are stored in a stage's eighth key word, so they are part of the program's
// identity.
enum : uint32_t { KIND_NONE, KIND_2D, KIND_CUBE };

// Builds the GLSL text of one stage argument, a float for alpha and a vec3 for colour. At stage 1,
// a texture argument with both modifiers becomes "(vec4(1.0) - vec4(t1.a)).rgb". Selectors past
// the table read as white.
std::string Arg(uint32_t arg, uint32_t stage, bool alpha) {
    static const char* const s_names[] = {"tq_diffuse", "cur", "t", "tq_tfactor", "tq_specular", "tmp"};
    uint32_t select = arg & D3DTA_SELECTMASK;
    std::string base = select < 6 ? s_names[select] : "vec4(1.0)";
    // The table's "t" is only a placeholder; the texel variable carries the number of the stage.
    if (select == D3DTA_TEXTURE)
        base = "t" + std::to_string(stage);
    std::string value = base;
    // Replication comes before the complement, so with both flags the result is one minus alpha in
    // all channels.
    if (arg & D3DTA_ALPHAREPLICATE)
        value = "vec4(" + base + ".a)";
    if (arg & D3DTA_COMPLEMENT)
        value = "(vec4(1.0) - " + value + ")";
    return value + (alpha ? ".a" : ".rgb");
}

// The result of an op on its arguments; a1 and a2 are the arguments' own
// channels, a1a the first argument's alpha.
std::string Op(uint32_t op, const std::string& a1, const std::string& a2, const std::string& a1a, uint32_t stage,
               bool alpha) {
    // Alpha of this stage's own texel, for the ops that blend by texture, whatever the arguments
    // select.
    std::string t = "t" + std::to_string(stage) + ".a";
    std::string one = alpha ? "1.0" : "vec3(1.0)";
    // The arguments are single names or bracketed expressions with a swizzle, so they can be
    // joined without further brackets. The result itself has none and must be used where
    // precedence cannot matter, as in the vec4 constructor of GlFragmentSource.
    switch (op) {
    case D3DTOP_SELECTARG1:
        return a1;
    case D3DTOP_SELECTARG2:
        return a2;
    case D3DTOP_MODULATE:
        return a1 + " * " + a2;
    case D3DTOP_MODULATE2X:
        return "2.0 * " + a1 + " * " + a2;
    case D3DTOP_MODULATE4X:
        return "4.0 * " + a1 + " * " + a2;
    case D3DTOP_ADD:
        return a1 + " + " + a2;
    // Half is the neutral value: 0.5 in the second argument leaves the first unchanged.
    case D3DTOP_ADDSIGNED:
        return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X:
        return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
    case D3DTOP_SUBTRACT:
        return a1 + " - " + a2;
    // Equals a1 + a2 - a1 * a2, which cannot pass 1 for inputs in range: 0.5 and 0.5 give 0.75.
    case D3DTOP_ADDSMOOTH:
        return a1 + " + " + a2 + " * (" + one + " - " + a1 + ")";
    // mix takes the value for factor 0 first, hence a2 before a1: a diffuse alpha of 0.25 gives a
    // quarter of a1 and three quarters of a2. The other blend ops keep this order.
    case D3DTOP_BLENDDIFFUSEALPHA:
        return "mix(" + a2 + ", " + a1 + ", tq_diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA:
        return "mix(" + a2 + ", " + a1 + ", " + t + ")";
    case D3DTOP_BLENDFACTORALPHA:
        return "mix(" + a2 + ", " + a1 + ", tq_tfactor.a)";
    // The first argument is taken as already multiplied by its alpha, so only the second is
    // scaled.
    case D3DTOP_BLENDTEXTUREALPHAPM:
        return a1 + " + " + a2 + " * (1.0 - " + t + ")";
    case D3DTOP_BLENDCURRENTALPHA:
        return "mix(" + a2 + ", " + a1 + ", cur.a)";
    // a1a is a single float even in a colour op, so it scales or offsets all three channels alike.
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
        return a1 + " + " + a1a + " * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA:
        return a1 + " * " + a2 + " + " + a1a;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
        return "(1.0 - " + a1a + ") * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
        return "(" + one + " - " + a1 + ") * " + a2 + " + " + a1a;
    case D3DTOP_DOTPRODUCT3:
        // Maps both arguments from 0..1 to -1..1 before the product, so 0.5 stands for zero; the
        // scalar result is spread over the colour.
        return alpha ? "clamp(dot(" + a1 + " * 2.0 - 1.0, " + a2 + " * 2.0 - 1.0), 0.0, 1.0)"
                     : "vec3(clamp(dot(" + a1 + " * 2.0 - 1.0, " + a2 + " * 2.0 - 1.0), 0.0, 1.0))";
    default:  // the bump ops and those without an equivalent keep the current value
        return alpha ? "cur.a" : "cur.rgb";
    }
}

// Indexed by Direct3D compare function, 1 (never) to 8 (always). The caller asks only for 2 to 7,
// as the ends need no comparison.
const char* Compare(uint32_t func) {
    static const char* const s_compare[] = {"false", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
    return func < 9 ? s_compare[func] : "true";
}

}  // namespace

// Multiplying x, y and z by w cancels GL's later division, leaving the position in place while
// interpolation uses w. On a target 640 wide, x = 0 becomes 0.5 / 640 * 2 - 1, the centre of the
// first pixel. y is not flipped: row 0 of the target is the picture's top until the present. Depth
// is 0 to 1 as given, or stretched to -1 to 1 without TQ_CLIP_CONTROL. A w of zero or less counts
// as 1.
const char* const g_glScreenVertexSource = R"(#version 330 core
// Pre-transformed vertices: pixel positions of the target with Direct3D's
// pixel centres, depth, and the reciprocal of w for perspective-correct
// interpolation.
layout(location = 0) in vec4 tq_position;
layout(location = 1) in vec4 tq_diffuseIn;
layout(location = 2) in vec4 tq_specularIn;
layout(location = 3) in vec4 tq_tex0In;
layout(location = 4) in vec4 tq_tex1In;
layout(location = 5) in vec4 tq_tex2In;
layout(location = 6) in vec4 tq_tex3In;
layout(location = 7) in vec4 tq_tex4In;
layout(location = 8) in vec4 tq_tex5In;
layout(location = 9) in vec4 tq_tex6In;
layout(location = 10) in vec4 tq_tex7In;
uniform vec2 tq_targetSize;
out vec4 tq_diffuse;
out vec4 tq_specular;
out vec4 tq_tex[8];
out float tq_fog;
void main() {
    float w = tq_position.w > 0.0 ? 1.0 / tq_position.w : 1.0;
    vec2 ndc = (tq_position.xy + 0.5) / tq_targetSize * 2.0 - 1.0;
#ifdef TQ_CLIP_CONTROL
    float z = tq_position.z;
#else
    float z = tq_position.z * 2.0 - 1.0;
#endif
    gl_Position = vec4(ndc * w, z * w, w);
    tq_diffuse = tq_diffuseIn;
    tq_specular = tq_specularIn;
    tq_fog = tq_specularIn.a;
    tq_tex[0] = tq_tex0In;
    tq_tex[1] = tq_tex1In;
    tq_tex[2] = tq_tex2In;
    tq_tex[3] = tq_tex3In;
    tq_tex[4] = tq_tex4In;
    tq_tex[5] = tq_tex5In;
    tq_tex[6] = tq_tex6In;
    tq_tex[7] = tq_tex7In;
}
)";

std::vector<uint32_t> GlFragmentKey(const GlDevice* device) {
    std::vector<uint32_t> key;
    GlFragmentKeyAppend(device, &key);
    return key;
}

// Appends the stage count, STAGE_WORDS words for each active stage, the alpha function and the fog
// flag; two stages make 1 + 18 + 2 = 21 words. Anything that changes the generated text must be in
// here, or two different states would share a program.
void GlFragmentKeyAppend(const GlDevice* device, std::vector<uint32_t>* out) {
    const GlStates& states = device->states;
    std::vector<uint32_t>& key = *out;
    // The place of the count is kept as an index, since the vector may move as it grows; the count
    // is filled in after the loop.
    size_t at = key.size();
    key.push_back(0);
    uint32_t n = 0;
    for (; n < GL_STAGES; ++n) {
        // The first stage without a colour op ends the chain, and stages after it are ignored
        // whatever they hold.
        const auto& stage = states.stage[n];
        if (stage[D3DTSS_COLOROP] == D3DTOP_DISABLE || !stage[D3DTSS_COLOROP])
            break;
        const GlTexture* texture = states.textures[n];
        // A dead texture counts as none, so no sampler is declared for it.
        uint32_t kind = !texture || texture->dead ? KIND_NONE : texture->cube ? KIND_CUBE : KIND_2D;
        // GlFragmentSource reads these words by position, w[0] to w[8], so the order here and
        // there must change together. The mask on the coordinate index drops higher flag bits and
        // keeps it inside tq_tex[8].
        key.insert(key.end(), {stage[D3DTSS_COLOROP], stage[D3DTSS_COLORARG1], stage[D3DTSS_COLORARG2], stage[D3DTSS_ALPHAOP],
                               stage[D3DTSS_ALPHAARG1], stage[D3DTSS_ALPHAARG2], stage[D3DTSS_TEXCOORDINDEX] & 7, kind,
                               (stage[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) ? 1u : 0u});
    }
    key[at] = n;
    // With the test off the function is keyed as 0, so a leftover function makes no extra program.
    // The reference is a uniform and stays out of the key.
    key.push_back(states.render[D3DRS_ALPHATESTENABLE] ? states.render[D3DRS_ALPHAFUNC] : 0);
    key.push_back(states.render[D3DRS_FOGENABLE] ? 1 : 0);
}

// Depends on the key alone, which must start with the stage count and hold all the words that
// count implies.
std::string GlFragmentSource(const std::vector<uint32_t>& key) {
    uint32_t n = key[0];
    std::string s = "#version 330 core\n"
                    "in vec4 tq_diffuse;\nin vec4 tq_specular;\nin vec4 tq_tex[8];\nin float tq_fog;\n"
                    "uniform vec4 tq_tfactor;\nuniform float tq_alphaRef;\nuniform vec4 tq_fogColor;\n"
                    "uniform vec4 tq_bump[8];\n"
                    "out vec4 tq_colour;\n";
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t kind = key[1 + i * STAGE_WORDS + 7];
        if (kind != KIND_NONE)
            s += std::string("uniform ") + (kind == KIND_CUBE ? "samplerCube" : "sampler2D") + " tq_s" +
                 std::to_string(i) + ";\n";
    }
    // The first stage finds the diffuse colour in cur; with no stages at all, that is also the
    // output.
    s += "void main() {\n    vec4 cur = tq_diffuse;\n    vec4 tmp = vec4(0.0);\n    vec2 bump = vec2(0.0);\n";
    bool bumped = false;
    for (uint32_t i = 0; i < n; ++i) {
        // Skips the count and the earlier stages: stage 1 begins at word 10.
        const uint32_t* w = &key[1 + i * STAGE_WORDS];
        std::string si = std::to_string(i);
        std::string coords = "tq_tex[" + std::to_string(w[6]) + "]";
        std::string uv = w[8] ? coords + ".xy / " + coords + ".w" : coords + ".xy";
        // Offsets are added after the projective division, and only in the stage right after a
        // bump stage, as bumped is cleared once used.
        if (bumped)
            uv = "(" + uv + ") + bump";
        if (w[7] == KIND_2D)
            s += "    vec4 t" + si + " = texture(tq_s" + si + ", " + uv + ");\n";
        else if (w[7] == KIND_CUBE)
            s += "    vec4 t" + si + " = texture(tq_s" + si + ", " + coords + ".xyz);\n";
        else
            s += "    vec4 t" + si + " = vec4(1.0);\n";
        bumped = false;
        if (w[0] == D3DTOP_BUMPENVMAP || w[0] == D3DTOP_BUMPENVMAPLUMINANCE) {
            // Each next coordinate moves by the matrix times the sampled offsets.
            s += "    bump = vec2(dot(tq_bump[" + si + "].xz, t" + si + ".rg), dot(tq_bump[" + si + "].yw, t" + si +
                 ".rg));\n";
            bumped = true;
            continue;
        }
        std::string c1 = Arg(w[1], i, false), c2 = Arg(w[2], i, false);
        std::string a1 = Arg(w[4], i, true), a2 = Arg(w[5], i, true);
        // A colour op also gets the alpha of its first colour argument, for the ops that mix alpha
        // into colour.
        std::string colour = Op(w[0], c1, c2, Arg(w[1], i, true), i, false);
        // Without an alpha op the previous alpha passes through. Colour and alpha land in one
        // assignment, so both read the cur of the stage before.
        std::string alpha = w[3] == D3DTOP_DISABLE || !w[3] ? "cur.a" : Op(w[3], a1, a2, a1, i, true);
        s += "    cur = clamp(vec4(" + colour + ", " + alpha + "), 0.0, 1.0);\n";
    }
    // The two words after the stages: with two stages, word 19 is the alpha function and word 20
    // the fog flag.
    uint32_t alphaFunc = key[1 + n * STAGE_WORDS];
    bool fog = key[2 + n * STAGE_WORDS] != 0;
    // Functions 0 and 8 write no test. For the others alpha is rounded to 8 bits first, 0.5
    // becoming 128, so tq_alphaRef must be on the 0 to 255 scale.
    if (alphaFunc == 1)
        s += "    discard;\n";
    else if (alphaFunc >= 2 && alphaFunc <= 7)
        s += std::string("    if (!(floor(cur.a * 255.0 + 0.5) ") + Compare(alphaFunc) + " tq_alphaRef)) discard;\n";
    // Fog follows the alpha test and leaves alpha alone. A factor of 1 means no fog, 0 the fog
    // colour only.
    if (fog)
        s += "    cur.rgb = mix(tq_fogColor.rgb, cur.rgb, clamp(tq_fog, 0.0, 1.0));\n";
    s += "    tq_colour = cur;\n}\n";
    return s;
}
