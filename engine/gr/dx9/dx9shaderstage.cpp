// Fixed-function stage shaders: a material without a shader of its own is
// asked for its stage records pass by pass and each pass is compiled into
// packed stage, sampler and render state blocks with the lists a draw needs.
// A pass that does not fit the device is asked for again with one texture
// stage fewer. A program material's pass sets its own pixel (and vertex)
// program, which the shader cache holds, in place of the stages' colour ops.
#include <cstring>

#include "base/rtl/byteio.h"

#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9int.h"

namespace {

constexpr uint32_t COMPAT_NO_BUMP_ENV = 0x400;
constexpr uint32_t GR_TEXOPS = 24;
// As an alpha op, this passes the previous stage's alpha on: StageBlock records the op alone and
// leaves both alpha arguments at their defaults.
constexpr uint32_t GR_TEXOP_KEEP = 16;
constexpr uint32_t GR_TEXOP_BUMP_ENV = 23;

// Argument bits of a stage record.
constexpr uint32_t ARG_COLOR_TEXTURE = 0x1, ARG_ALPHA_TEXTURE = 0x2, ARG_COLOR_CONSTANT = 0x4,
                   ARG_ALPHA_CONSTANT = 0x8, ARG_COLOR_DIFFUSE = 0x10, ARG_ALPHA_DIFFUSE = 0x20,
                   ARG_COLOR_INVERT = 0x40, ARG_ALPHA_INVERT = 0x80, ARG_COLOR2_CONSTANT = 0x100,
                   ARG_ALPHA2_CONSTANT = 0x200, ARG_COLOR2_DIFFUSE = 0x400, ARG_ALPHA2_DIFFUSE = 0x800,
                   ARG_COLOR2_INVERT = 0x1000, ARG_ALPHA2_INVERT = 0x2000;

// Texture flags read here.
constexpr uint32_t TEXFLAG_ARG_COLOR_DIFFUSE = 0x20, TEXFLAG_ARG_ALPHA_DIFFUSE = 0x40, TEXFLAG_CLAMP_U = 0x80,
                   TEXFLAG_CLAMP_V = 0x100, TEXFLAG_PROJECTED = 0x1000, TEXFLAG_ANISOTROPIC = 0x2000,
                   TEXFLAG_LOD_BIAS_UP = 0x4000, TEXFLAG_LOD_BIAS_DOWN = 0x8000, TEXFLAG_MIP_POINT = 0x10000,
                   TEXFLAG_MIP_LINEAR = 0x20000, TEXFLAG_KEEP_OPAQUE = 0x40000, TEXFLAG_PASS_STICKY = 0x80000,
                   TEXFLAG_WIREFRAME = 0x400000, TEXFLAG_BUMP_ENV = 0x800000;

// Material flags read here.
constexpr uint32_t MAT_NO_COLOR_WRITES = 0x1800020, MAT_ALPHA_WRITES = 0x40, MAT_CULL_CCW = 0x4, MAT_CULL_CW = 0x8,
                   MAT_STENCIL_INCR = 0x800000, MAT_STENCIL_DECR = 0x1000000, MAT_STENCIL_LESS = 0x2000000,
                   MAT_KEEP_LESSEQUAL = 0x44000000;

// Pass flags.
constexpr uint32_t PASS_NO_COLOR_WRITES = 0x4, PASS_ALPHA_WRITES = 0x8, PASS_KEEP_LESSEQUAL = 0x10,
                   PASS_BUMP_TRANSFORM = 0x400, PASS_TRANSFORM = 0x800;

constexpr uint32_t DX_METRIC_ANISOTROPIC = 12;

// Built-in constants that take more than one register, and the constant
// files a program's constants must fit.
constexpr uint32_t C_WORLD_VIEW_PROJ_INDEX = 5, C_TEX_TRANS_FIRST = 39, C_BONES_INDEX = 53;
constexpr uint32_t PS_PROGRAM_CONSTANTS = 32, VS_PROGRAM_CONSTANTS = 256;

// A row whose d3d is D3DTOP_DISABLE marks an op with no stage equivalent here, and StageBlock
// refuses a record whose colour op has such a row.
struct OpRow {
    uint32_t d3d;
    bool swap;
    bool complement;
};

// Indexed directly by a record's colorOp or alphaOp, so the order of the rows is part of the data
// format. GR_TEXOP_KEEP and GR_TEXOP_BUMP_ENV name rows 16 and 23 and must move with them.
constexpr OpRow s_ops[GR_TEXOPS] = {
    {D3DTOP_SELECTARG1, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_ADD, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_MODULATEALPHA_ADDCOLOR, false, false},
    {D3DTOP_ADDSMOOTH, false, false},
    {D3DTOP_BLENDTEXTUREALPHA, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_BLENDTEXTUREALPHAPM, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_MODULATE, false, false},
    {D3DTOP_MODULATE2X, false, false},
    {D3DTOP_MODULATE, false, true},
    {D3DTOP_SELECTARG2, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_MODULATEALPHA_ADDCOLOR, true, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_BLENDCURRENTALPHA, false, false},
    {D3DTOP_BLENDCURRENTALPHA, true, false},
    {D3DTOP_BUMPENVMAP, false, false},
};

// The fog colour a blend mode needs so that a fully fogged pixel leaves the target as it was:
// black for additive modes, white for multiplying ones. Grey serves DESTCOLOR/SRCCOLOR, which
// yields 2 * source * target, so a source of about one half gives the target back. HAZE takes the
// context's own colour.
enum class Fog : uint8_t { HAZE, BLACK, WHITE, GREY };

// Blend factors of a mode, whether it also tests alpha, and the fog colour that suits it.
// RenderBlock uses the first three at compile time; BeginPass looks up the fog at draw time
// because the haze can change between draws.
struct BlendRow {
    uint32_t source;
    uint32_t dest;
    bool alphaTest;
    Fog fog;
};

constexpr uint32_t DX_BLEND_MODES = 24;
// Indexed by the pass end's colorOp. Row 0 is a placeholder: RenderBlock skips mode 0, so blending
// and alpha test stay at their defaults, and BeginPass takes just its fog.
constexpr BlendRow s_blends[DX_BLEND_MODES] = {
    {0, 0, false, Fog::HAZE},
    {D3DBLEND_ONE, D3DBLEND_ZERO, true, Fog::HAZE},
    {D3DBLEND_ONE, D3DBLEND_ZERO, true, Fog::HAZE},
    {D3DBLEND_ONE, D3DBLEND_ONE, false, Fog::BLACK},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, Fog::BLACK},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, true, Fog::BLACK},
    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR, false, Fog::BLACK},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, Fog::HAZE},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, true, Fog::HAZE},
    {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, false, Fog::BLACK},
    {D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCCOLOR, false, Fog::WHITE},
    {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, false, Fog::BLACK},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, true, Fog::BLACK},
    {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, false, Fog::WHITE},
    {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, false, Fog::GREY},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, false, Fog::BLACK},
    {D3DBLEND_ZERO, D3DBLEND_ONE, false, Fog::HAZE},
    {D3DBLEND_ONE, D3DBLEND_ZERO, true, Fog::HAZE},
    {D3DBLEND_ONE, D3DBLEND_ZERO, true, Fog::HAZE},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, Fog::BLACK},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, true, Fog::BLACK},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, Fog::HAZE},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, true, Fog::HAZE},
    {D3DBLEND_ZERO, D3DBLEND_ZERO, false, Fog::HAZE},
};

// Sampler states are passed as 32-bit words, so a float goes in by its bit pattern: -0.5f becomes
// 0xBF000000. A plain cast would convert the value instead.
uint32_t FloatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// States of a block before packing: set ones only.
template <uint32_t N>
struct Pending {
    // Entries are meaningful where the matching set flag is true; a zero here without the flag
    // does not mean that the state is to be zero.
    uint32_t value[N] = {};
    bool set[N] = {};
    void Set(uint32_t state, uint32_t v) {
        value[state] = v;
        set[state] = true;
    }
};

// One material's compiled form. Compile fills m_states once, and after that BeginPass and
// VertexInputs hand out pointers into it, so the array must not grow or move while the shader is
// in use. The object holds shader cache ids for its program passes and gives them back in the
// destructor.
class DxStageShader final : public DxShader {
public:
    DxStageShader(DxContext* context, uint32_t shaderId) {
        m_context = context;
        m_shaderId = shaderId;
        // The ids must be invalid before Compile runs, since ReleasePrograms takes any other value
        // for a program to give back.
        for (uint32_t pass = 0; pass < SHADER_MAX_PASSES; ++pass)
            m_pixelProgram[pass] = m_vertexProgram[pass] = DDI_INVALID_ID;
    }
    // The shader must still occupy its own slot in shaderArray. All passes are released, not just
    // m_passCount of them, because a compile that stopped at a later pass leaves the count at 0
    // while earlier passes still hold programs.
    ~DxStageShader() override {
        ASSERTMSG(m_shaderId < m_context->shaderArray.Count() && m_context->shaderArray[m_shaderId] == this,
                  "m_context->shaderArray[m_shaderId] == this");
        for (uint32_t pass = 0; pass < SHADER_MAX_PASSES; ++pass)
            ReleasePrograms(pass);
        m_context->shaderArray[m_shaderId] = nullptr;
        m_context->shaderList.Unlink(this);
    }

    void Compile();
    bool BeginPass(uint32_t pass, DxPassInfo* info) override;
    uint32_t PassCount() const override { return m_passCount; }
    void VertexInputs(uint32_t pass, uint32_t* vertexShaderId, uint32_t* vertexFlags, uint32_t* texCoordCount,
                      const uint32_t** sources) const override {
        // The last record of a pass is its pass end, so three records mean two texture coordinate
        // sets. The sources start after the three header words.
        ASSERT(pass < m_passCount);
        const uint32_t* at = m_states.Ptr() + m_stateOffset[pass];
        *vertexShaderId = m_vertexProgram[pass];
        *vertexFlags = at[2];
        *texCoordCount = m_stageCount[pass] - 1;
        *sources = at + 3;
    }
    // The count is set when the last pass has been accepted, so a material with any refused pass
    // is invalid as a whole.
    bool IsValid() const override { return m_passCount > 0; }

private:
    bool CompilePrograms(uint32_t pass, const GrStageDef& end);
    void ReleasePrograms(uint32_t pass);
    bool CompilePass(uint32_t pass, const GrStageDef* stages, uint32_t count, uint32_t materialFlags);
    bool StageBlock(uint32_t stage, const GrStageDef& def, bool* alphaRef);
    void RenderBlock(const GrStageDef& end, uint32_t materialFlags, bool alphaRef);
    template <uint32_t N>
    void Pack(const Pending<N>& pending, uint32_t words, uint32_t (*byDefault)(uint32_t, uint32_t), uint32_t stage);

    uint32_t m_passCount = 0;
    // Records per pass with the pass end included. Compile also passes this array to
    // shaderGetStages, with the limit in the pass's entry, and reads the actual count back from
    // it.
    uint32_t m_stageCount[SHADER_MAX_PASSES] = {};
    // Offsets in words rather than pointers, because m_states may be reallocated while later
    // passes are added.
    uint32_t m_stateOffset[SHADER_MAX_PASSES] = {};
    // Shader cache ids of a program pass's programs, DDI_INVALID_ID for none.
    uint32_t m_pixelProgram[SHADER_MAX_PASSES];
    uint32_t m_vertexProgram[SHADER_MAX_PASSES];
    // For a pass of n records: blend mode, pass flags, vertex flags, n coordinate words, n texture
    // layers, n transform words, then a stage block and a sampler block for each of n stages, then
    // one render state block. CompilePass writes this order and BeginPass walks it without any
    // markers, so both must change together.
    TArray<uint32_t> m_states;
};

template <uint32_t N>
void DxStageShader::Pack(const Pending<N>& pending, uint32_t words, uint32_t (*byDefault)(uint32_t, uint32_t),
                         uint32_t stage) {
    // Two words allow for at most 64 states. The words argument has to cover N, or values would be
    // stored whose mask bits are not.
    uint32_t masks[2] = {};
    for (uint32_t state = 0; state < N; ++state) {
        // A value equal to the default is dropped, so a clear bit stands for the default when the
        // block is applied.
        if (pending.set[state] && pending.value[state] != byDefault(stage, state))
            masks[state / 32] |= 1u << (state & 31);
    }
    for (uint32_t w = 0; w < words; ++w)
        m_states.Add(masks[w]);
    // Values follow in ascending state order without their numbers. States 1 and 4 give the mask
    // 0x12, then the value of 1, then that of 4. BeginPass finds the end of the block by counting
    // the mask bits.
    for (uint32_t state = 0; state < N; ++state) {
        if (masks[state / 32] & (1u << (state & 31)))
            m_states.Add(pending.value[state]);
    }
}

uint32_t RenderDefaultOf(uint32_t, uint32_t state) {
    return DxRenderStateDefault(state);
}
uint32_t SamplerDefaultOf(uint32_t, uint32_t state) {
    return DxSamplerStateDefault(state);
}
uint32_t StageDefaultOf(uint32_t stage, uint32_t state) {
    // The default coordinate index of a stage is the stage's own number, so stage 2 reads
    // coordinate set 2 unless a block says otherwise.
    return state == D3DTSS_TEXCOORDINDEX && stage ? stage : DxTssDefault(stage, state);
}

// The argument bits of the colour or of the alpha channel.
struct ArgBits {
    uint32_t texture, diffuse, constant, invert, diffuse2, constant2, invert2;
};
// The initialisers are positional and must follow the field order of ArgBits, as must those of the
// alpha table below.
constexpr ArgBits s_colorBits = {ARG_COLOR_TEXTURE,  ARG_COLOR_DIFFUSE,   ARG_COLOR_CONSTANT, ARG_COLOR_INVERT,
                                 ARG_COLOR2_DIFFUSE, ARG_COLOR2_CONSTANT, ARG_COLOR2_INVERT};
constexpr ArgBits s_alphaBits = {ARG_ALPHA_TEXTURE,  ARG_ALPHA_DIFFUSE,   ARG_ALPHA_CONSTANT, ARG_ALPHA_INVERT,
                                 ARG_ALPHA2_DIFFUSE, ARG_ALPHA2_CONSTANT, ARG_ALPHA2_INVERT};

// The two arguments of a channel in the order the op takes them: the first
// complemented where the op's complement and the record's disagree, and
// exchanged for ops that swap. A first argument that names nothing is the
// current value, which the first stage does not have.
void Arguments(uint32_t args, const ArgBits& bits, const OpRow& op, uint32_t stage, uint32_t* arg1, uint32_t* arg2) {
    // When several argument bits are set, texture wins over diffuse and diffuse over constant.
    uint32_t first = args & bits.texture    ? D3DTA_TEXTURE
                     : args & bits.diffuse  ? D3DTA_DIFFUSE
                     : args & bits.constant ? D3DTA_TFACTOR
                                            : D3DTA_CURRENT;
    if (first == D3DTA_CURRENT)
        ASSERTMSG(stage, "stage");
    // For op 15, a modulate with complement, a record without the invert bit gets D3DTA_COMPLEMENT
    // and a record with it does not: the two inversions cancel.
    if (((args & bits.invert) != 0) != op.complement)
        first |= D3DTA_COMPLEMENT;
    uint32_t second = args & bits.diffuse2 ? D3DTA_DIFFUSE : args & bits.constant2 ? D3DTA_TFACTOR : D3DTA_CURRENT;
    if (args & bits.invert2)
        second |= D3DTA_COMPLEMENT;
    *arg1 = op.swap ? second : first;
    *arg2 = op.swap ? first : second;
}

// Appends one stage's two blocks to m_states, or returns false before adding anything when the
// device or the tables cannot express the record. alphaRef is raised here and never lowered, so
// one stage is enough to affect the whole pass.
bool DxStageShader::StageBlock(uint32_t stage, const GrStageDef& def, bool* alphaRef) {
    DxContext* context = m_context;
    const uint32_t compat = context->adapter.compatFlags;
    const uint32_t caps = context->adapter.devCaps;
    // Must come before the table lookups below, which index by these values.
    if (def.colorOp >= GR_TEXOPS || def.alphaOp >= GR_TEXOPS)
        return false;
    const OpRow& color = s_ops[def.colorOp];
    const OpRow& alpha = s_ops[def.alphaOp];
    if (color.d3d == D3DTOP_DISABLE || (def.alphaOp != GR_TEXOP_KEEP && alpha.d3d == D3DTOP_DISABLE))
        return false;
    if ((def.colorOp == GR_TEXOP_BUMP_ENV || def.alphaOp == GR_TEXOP_BUMP_ENV) && (compat & COMPAT_NO_BUMP_ENV))
        return false;

    Pending<SHADER_TSS_COUNT> tss;
    uint32_t arg1, arg2;
    Arguments(def.args, s_colorBits, color, stage, &arg1, &arg2);
    tss.Set(D3DTSS_COLOROP, color.d3d);
    tss.Set(D3DTSS_COLORARG1, arg1);
    tss.Set(D3DTSS_COLORARG2, arg2);
    // D3DTOP_SELECTARG2 with an unset second argument falls back on that argument's default, so
    // the record's alpha argument bits are not looked at.
    if (def.alphaOp == GR_TEXOP_KEEP) {
        tss.Set(D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    } else {
        Arguments(def.args, s_alphaBits, alpha, stage, &arg1, &arg2);
        tss.Set(D3DTSS_ALPHAOP, alpha.d3d);
        tss.Set(D3DTSS_ALPHAARG1, arg1);
        tss.Set(D3DTSS_ALPHAARG2, arg2);
    }
    // Makes RenderBlock use an alpha reference of 192 in place of the mode's usual one.
    if (def.texFlags & TEXFLAG_KEEP_OPAQUE)
        *alphaRef = true;

    Pending<SHADER_SAMPLER_STATE_COUNT> sampler;
    uint32_t t = def.texFlags;
    // A metric of 1 turns anisotropic filtering on for textures that do not ask for it; an unset
    // metric counts as 0.
    bool anisotropicMetric = DxMetricOr(context, DX_METRIC_ANISOTROPIC, 0) == 1;
    sampler.Set(D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    bool bump = def.colorOp == GR_TEXOP_BUMP_ENV || def.alphaOp == GR_TEXOP_BUMP_ENV;
    // The four-sample capability is the gate, and the higher ones merely raise the count: a device
    // with the 4 and 8 bits but not the 16 bit gets 8. Bump environment stages keep linear
    // filtering whatever the flags say.
    if (((t & TEXFLAG_ANISOTROPIC) || anisotropicMetric) && (caps & DX_CAPS_ANISOTROPY_4) && !bump) {
        sampler.Set(D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        sampler.Set(D3DSAMP_MAXANISOTROPY, caps & DX_CAPS_ANISOTROPY_16 ? 16 : caps & DX_CAPS_ANISOTROPY_8 ? 8 : 4);
    } else {
        sampler.Set(D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    }
    // Without trilinear filtering in the context, mip levels are point sampled unless the texture
    // asks for linear or the metric is on. In the other cases linear is used, except that
    // TEXFLAG_MIP_POINT still forces point.
    if (!context->trilinear && !(t & TEXFLAG_MIP_LINEAR) && !anisotropicMetric)
        sampler.Set(D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    else
        sampler.Set(D3DSAMP_MIPFILTER, t & TEXFLAG_MIP_POINT ? D3DTEXF_POINT : D3DTEXF_LINEAR);
    // A negative bias selects larger, sharper mip levels. If both flags are set, the downward one
    // wins.
    if (t & TEXFLAG_LOD_BIAS_DOWN)
        sampler.Set(D3DSAMP_MIPMAPLODBIAS, FloatBits(-0.5f));
    else if (t & TEXFLAG_LOD_BIAS_UP)
        sampler.Set(D3DSAMP_MIPMAPLODBIAS, FloatBits(0.5f));
    // A layer of -1 means the stage has no texture, so projection and clamping do not apply. The
    // filter states above are recorded all the same.
    if (def.texLayer != -1) {
        if (t & TEXFLAG_PROJECTED) {
            ASSERTMSG(t & DDI_TEXFLAG_PROCEDURAL_3D, "stageDef.texFlags & DDI_TEXFLAG_PROCEDURAL_3D");
            ASSERTMSG(def.texArray < 0, "stageDef.texArray < 0");
            tss.Set(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
        }
        if (t & TEXFLAG_CLAMP_U)
            sampler.Set(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        if (t & TEXFLAG_CLAMP_V)
            sampler.Set(D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    // Stage block first, sampler block second, one mask word each: BeginPass reads them back in
    // this order.
    Pack(tss, 1, StageDefaultOf, stage);
    Pack(sampler, 1, SamplerDefaultOf, stage);
    return true;
}

void DxStageShader::RenderBlock(const GrStageDef& end, uint32_t materialFlags, bool alphaRef) {
    Pending<SHADER_RS_COUNT> rs;
    uint32_t mode = end.colorOp;
    if (mode > 0 && mode < DX_BLEND_MODES) {
        const BlendRow& row = s_blends[mode];
        rs.Set(D3DRS_SRCBLEND, row.source);
        rs.Set(D3DRS_DESTBLEND, row.dest);
        rs.Set(D3DRS_ALPHABLENDENABLE, 1);
        if (row.alphaTest) {
            rs.Set(D3DRS_ALPHATESTENABLE, 1);
            // Mode 5 adds the source to the target scaled by source alpha, so a pixel with alpha 0
            // still changes the target. A reference of 0 with GREATEREQUAL lets it through.
            if (mode == 5) {
                rs.Set(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
                rs.Set(D3DRS_ALPHAREF, 0);
            } else {
                // Modes 2 and 8 keep the low alphas, so test and reference are mirrored. Mode 1
                // passes alpha of 128 and above and mode 2 passes 127 and below, which splits the
                // range without overlap. With alphaRef set, mode 2 uses 255 - 192 = 63.
                uint32_t r = alphaRef ? 192 : (mode == 1 || mode == 2) ? 128 : 1;
                bool below = mode == 2 || mode == 8;
                rs.Set(D3DRS_ALPHAFUNC, below ? D3DCMP_LESSEQUAL : D3DCMP_GREATEREQUAL);
                rs.Set(D3DRS_ALPHAREF, below ? 255 - r : r);
            }
        }
    }
    // The numbers are Direct3D's cull modes: 3 counter-clockwise, 2 clockwise, 1 none. The
    // counter-clockwise flag wins if both are set.
    rs.Set(D3DRS_CULLMODE, materialFlags & MAT_CULL_CCW ? 3 : materialFlags & MAT_CULL_CW ? 2 : 1);
    // The first matching flag decides. MAT_STENCIL_LESS changes the comparison and leaves the pass
    // operation at its default.
    if (materialFlags & MAT_STENCIL_INCR)
        rs.Set(D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT);
    else if (materialFlags & MAT_STENCIL_DECR)
        rs.Set(D3DRS_STENCILPASS, D3DSTENCILOP_DECRSAT);
    else if (materialFlags & MAT_STENCIL_LESS)
        rs.Set(D3DRS_STENCILFUNC, D3DCMP_LESS);
    else
        rs.Set(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    if (end.texFlags & TEXFLAG_WIREFRAME)
        rs.Set(D3DRS_FILLMODE, 2);
    // Two mask words, because the stencil states have numbers above 31.
    Pack(rs, 2, RenderDefaultOf, 0);
}

// The registers of a program's constants: its names take the constant file
// from c0 in their order, a built-in matrix four registers, the bone
// palette the rest of a vertex program's file, any other one register.
uint32_t ProgramRegisters(bool vertex, const char* name, uint32_t first) {
    uint32_t index = DxShaderConstIndex(name);
    if (!vertex)
        return 1;
    // Indices 0 to 5 and the eight texture transforms from 39 to 46 are matrices.
    if (index <= C_WORLD_VIEW_PROJ_INDEX || (index >= C_TEX_TRANS_FIRST && index < C_TEX_TRANS_FIRST + 8))
        return 4;
    // With 20 registers already taken the palette gets 236. Once the file is full the answer is 1,
    // which makes ProgramBlob's limit check fail instead of letting the subtraction wrap.
    if (index == C_BONES_INDEX)
        return first < VS_PROGRAM_CONSTANTS ? VS_PROGRAM_CONSTANTS - first : 1;
    return 1;
}

// A program as the shader cache's blob: header (4 bytes, size, token count,
// token offset, constant count, register offset, name list offset; offsets
// from their own field), tokens, register words, name offsets, names.
bool ProgramBlob(bool vertex, uint32_t size, const void* bytes, uint32_t constantCount, const char* const* names,
                 TArray<uint8_t>* blob) {
    // A token stream is made of whole 32-bit words and has at least its version word.
    if (!bytes || size < 4 || size % 4)
        return false;
    uint32_t tokenCount = size / 4;
    // For 40 bytes of tokens and two names of 3 and 5 letters, the registers start at 68, the name
    // offsets at 76 and the text at 84. With the terminators the total is 94.
    uint32_t registersAt = 28 + size, namesAt = registersAt + 4 * constantCount;
    uint32_t textAt = namesAt + 4 * constantCount, total = textAt;
    for (uint32_t i = 0; i < constantCount; ++i)
        total += (uint32_t)strlen(names[i]) + 1;
    blob->SetCount(total);
    uint8_t* out = blob->Ptr();
    memset(out, 0, total);
    // The size counts the bytes after this field, so 94 in total is stored as 86.
    ByteStoreU32(out + 4, total - 8);
    ByteStoreU32(out + 8, tokenCount);
    ByteStoreU32(out + 12, 28 - 12);
    memcpy(out + 28, bytes, size);
    ByteStoreU32(out + 16, constantCount);
    ByteStoreU32(out + 20, registersAt - 20);
    ByteStoreU32(out + 24, namesAt - 24);
    uint32_t reg = 0;
    uint32_t limit = vertex ? VS_PROGRAM_CONSTANTS : PS_PROGRAM_CONSTANTS;
    for (uint32_t i = 0; i < constantCount; ++i) {
        uint32_t count = ProgramRegisters(vertex, names[i], reg);
        // Refusing here leaves the blob half filled, so the caller must not use it after a false
        // return.
        if (reg + count > limit)
            return false;
        // First register in the low half, register count in the high half: a matrix at c4 is
        // stored as 0x00040004.
        ByteStoreU32(out + registersAt + 4 * i, reg | count << 16);
        reg += count;
        // The offset is relative to the field that holds it. In the example above, the first name
        // lies at 84 and its field at 76, which stores 8.
        ByteStoreU32(out + namesAt + 4 * i, textAt - (namesAt + 4 * i));
        size_t length = strlen(names[i]) + 1;
        memcpy(out + textAt, names[i], length);
        textAt += (uint32_t)length;
    }
    return true;
}

// Resetting each id makes a second call harmless, so a refused pass can be released at once and
// met again by the destructor.
void DxStageShader::ReleasePrograms(uint32_t pass) {
    for (uint32_t* id : {&m_pixelProgram[pass], &m_vertexProgram[pass]}) {
        if (*id != DDI_INVALID_ID)
            DxShaderCacheReleaseShader(m_context->shaderCache, *id);
        *id = DDI_INVALID_ID;
    }
}

// The pass end's programs into the shader cache; false (logged) for a
// program the device cannot run: a stream that its check refuses, a version
// above the device's, or constants beyond the constant file.
bool DxStageShader::CompilePrograms(uint32_t pass, const GrStageDef& end) {
    DxContext* context = m_context;
    const DdiUpcalls& up = context->upcalls;
    const DxAdapter& adapter = context->adapter;
    const struct {
        int32_t programId;
        bool vertex;
        uint32_t* out;
    } programs[2] = {{end.pixelProgramId, false, &m_pixelProgram[pass]},
                     {end.vertexProgramId, true, &m_vertexProgram[pass]}};
    // A vertex program is optional, but a pass end that has one must name a pixel program too.
    if (end.pixelProgramId == -1) {
        LogMsg(LOG_ERROR, "Program pass %u of %u has no pixel program.", pass, m_shaderId);
        return false;
    }
    TArray<uint8_t> blob;
    for (const auto& program : programs) {
        if (program.programId == -1)
            continue;
        uint32_t size = 0, constantCount = 0;
        const void* bytes = nullptr;
        const char* const* names = nullptr;
        auto getInfo = program.vertex ? up.vertexProgramGetInfo : up.pixelProgramGetInfo;
        getInfo((uint32_t)program.programId, &size, &bytes, &constantCount, &names);
        // The first token carries the kind in its high half, 0xFFFE for vertex and 0xFFFF for
        // pixel, and the version in its low half: 0xFFFF0200 is pixel shader 2.0. A stream too
        // short to hold it yields 0, which fails the kind test.
        uint32_t version = size >= 4 ? ByteLoadU32(static_cast<const uint8_t*>(bytes)) : 0;
        // Without the capability bit the device version counts as 0, so any real program version
        // is above it.
        uint32_t have = program.vertex ? ((adapter.devCaps & DX_CAPS_VERTEX_SHADERS) ? adapter.vertexShaderVersion : 0)
                                       : ((adapter.devCaps & DX_CAPS_PIXEL_SHADER_11) ? adapter.pixelShaderVersion : 0);
        bool kind = (version >> 16) == (program.vertex ? 0xFFFEu : 0xFFFFu);
        // The order matters: ProgramBlob must have built the blob before DxShaderBlobCheck looks
        // at it.
        if (!kind || (version & 0xFFFF) > (have & 0xFFFF) ||
            !ProgramBlob(program.vertex, size, bytes, constantCount, names, &blob) ||
            !DxShaderBlobCheck(blob.Ptr(), blob.Count())) {
            LogMsg(LOG_ERROR, "%s program %u of shader %u cannot run on this device.",
                   program.vertex ? "Vertex" : "Pixel", (uint32_t)program.programId, m_shaderId);
            // Also gives back the pixel program when it is the vertex program, handled second,
            // that fails.
            ReleasePrograms(pass);
            return false;
        }
        *program.out = DxShaderCacheAddShader(context->shaderCache, blob.Ptr());
    }
    // A stream the format allows may still ask for what the device lacks
    // (a volume sampler): the device's refusal refuses the pass.
    const TArray<uint32_t>* bindings = nullptr;
    if (!DxShaderCacheGetPixelShader(context->shaderCache, &bindings, m_pixelProgram[pass])) {
        LogMsg(LOG_ERROR, "Pixel program %u of shader %u refused by the device.", (uint32_t)end.pixelProgramId,
               m_shaderId);
        ReleasePrograms(pass);
        return false;
    }
    return true;
}

bool DxStageShader::CompilePass(uint32_t pass, const GrStageDef* stages, uint32_t n, uint32_t materialFlags) {
    // The last record describes the pass rather than a texture stage: its colorOp is a blend mode,
    // and it carries the program ids.
    const GrStageDef& end = stages[n - 1];
    bool program = end.pixelProgramId != -1 || end.vertexProgramId != -1;
    if (program && !CompilePrograms(pass, end))
        return false;
    // Kept as an index because the Add calls below may move the array.
    uint32_t base = m_states.Count();
    m_states.Add(end.colorOp);
    uint32_t passFlags = 0;
    // The first pass never gets this flag, and a sticky texture in a later pass takes it away
    // again in the loop below.
    if (pass > 0 && (materialFlags & MAT_KEEP_LESSEQUAL))
        passFlags |= PASS_KEEP_LESSEQUAL;
    // The mask includes the stencil increment and decrement flags, so materials with either write
    // no colour, and the alpha flag is then ignored.
    if (materialFlags & MAT_NO_COLOR_WRITES)
        passFlags |= PASS_NO_COLOR_WRITES;
    else if (materialFlags & MAT_ALPHA_WRITES)
        passFlags |= PASS_ALPHA_WRITES;
    m_states.Add(0);  // pass flags, finished below
    m_states.Add(0);  // vertex flags

    uint32_t vertexFlags = 0;
    // The pass end is included, so each of the three lists has n entries and BeginPass can find
    // them by multiples of n.
    for (uint32_t i = 0; i < n; ++i) {
        const GrStageDef& def = stages[i];
        if ((def.texFlags & (TEXFLAG_ARG_COLOR_DIFFUSE | TEXFLAG_ARG_ALPHA_DIFFUSE)) ||
            (def.args & (ARG_COLOR_DIFFUSE | ARG_ALPHA_DIFFUSE)))
            vertexFlags |= 1;
        uint32_t word = DDI_INVALID_ID;
        if (def.texLayer != -1) {
            if (def.texFlags & TEXFLAG_PASS_STICKY)
                passFlags &= ~PASS_KEEP_LESSEQUAL;
            // A negative array selects a fixed code instead of a vertex coordinate array; other
            // values are stored as they are.
            switch (def.texArray) {
            case -1:
                word = 44;
                break;
            case -2:
                word = 43;
                break;
            case -3:
                word = 0x2028;
                break;
            default:
                if (def.texArray < 0)
                    FATAL("No valid case for switch variable 'texArray'");
                word = (uint32_t)def.texArray;
            }
            if (def.texFlags & TEXFLAG_PROJECTED) {
                ASSERTMSG(def.texFlags & DDI_TEXFLAG_PROCEDURAL_3D, "texFlags & DDI_TEXFLAG_PROCEDURAL_3D");
                ASSERTMSG(def.texArray < 0, "texArray < 0");
                word += 0x100;
            }
            // Offsets are added to the code above. Array 1 with a plain transform gives 0x8001;
            // array -1, projected and with a procedural 3D transform, gives 0x2C + 0x100 + 0x10000
            // = 0x1012C.
            if (def.texTransform != -1)
                word += def.texFlags & DDI_TEXFLAG_PROCEDURAL_3D ? 0x10000 : 0x8000;
            else if (def.texArray < 0)
                word += 0x200;
        }
        m_states.Add(word);
    }
    m_states[base + 2] = vertexFlags;
    for (uint32_t i = 0; i < n; ++i)
        m_states.Add((uint32_t)stages[i].texLayer);
    for (uint32_t i = 0; i < n; ++i) {
        // Bit 0x100 marks a transform as present: transform 3 becomes 0x103, while -1 stays all
        // ones.
        uint32_t word = (uint32_t)stages[i].texTransform;
        if (stages[i].texTransform != -1) {
            passFlags |= PASS_TRANSFORM;
            if (stages[i].texFlags & TEXFLAG_BUMP_ENV)
                passFlags |= PASS_BUMP_TRANSFORM;
            word |= 0x100;
        }
        m_states.Add(word);
    }
    ASSERTMSG(n >= 2 || program, "stage");
    bool alphaRef = false;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        if (!StageBlock(i, stages[i], &alphaRef)) {
            // The programs were added before the stages were tried, so they must be given back
            // here. The words already appended are cut off by Compile.
            ReleasePrograms(pass);
            return false;
        }
    }
    // One empty mask for the stage states and one for the sampler states, which makes n pairs of
    // blocks for BeginPass's loop.
    m_states.Add(0);  // the stage after the last: its defaults
    m_states.Add(0);
    RenderBlock(end, materialFlags, alphaRef);
    m_states[base + 1] |= passFlags;
    return true;
}

void DxStageShader::Compile() {
    DxContext* context = m_context;
    const DdiUpcalls& up = context->upcalls;
    // One device stage is set aside for the defaults that follow the last used stage. With 8
    // stages, a pass may use 7 and its pass end.
    uint32_t deviceLimit = context->adapter.textureStages ? context->adapter.textureStages - 1 : 0;
    GrStageDef stages[SHADER_MAX_STAGES + 1];
    for (uint32_t pass = 0;; ++pass) {
        ASSERTMSG(pass < SHADER_MAX_PASSES, "pass < SHADER_MAX_PASSES");
        ASSERTMSG(!m_stateOffset[pass], "!m_stateOffset[pass]");
        uint32_t limit = std::min(deviceLimit + 1, SHADER_MAX_STAGES);
        // Taken before the attempts, so that each failed attempt can be cut back to this point.
        m_stateOffset[pass] = m_states.Count();
        bool accepted = false, last = false;
        // A pass needs a texture stage and its pass end: below two records
        // the material cannot be drawn on this device.
        while (limit >= 2) {
            m_stageCount[pass] = limit;
            uint32_t materialFlags = 0, isLast = 0;
            // No records for this pass at this limit: asking with a lower one is not tried, and
            // the pass counts as refused.
            if (!up.shaderGetStages(m_shaderId, pass, m_stageCount, stages, &materialFlags, &isLast)) {
                m_stageCount[pass] = 0;
                break;
            }
            ASSERTMSG(m_stageCount[pass] <= SHADER_MAX_STAGES, "m_stageCount[pass] <= SHADER_MAX_STAGES");
            uint32_t n = m_stageCount[pass];
            // A program pass may sample nothing: its pass end alone.
            bool programPass = n >= 1 && (stages[n - 1].pixelProgramId != -1 || stages[n - 1].vertexProgramId != -1);
            // The count is checked again because the callee writes it. A refusal by CompilePass
            // leads to another request with a lower limit.
            if ((n >= 2 || programPass) && n - 1 <= deviceLimit && CompilePass(pass, stages, n, materialFlags)) {
                accepted = true;
                last = isLast != 0;
                break;
            }
            uint32_t count = m_stateOffset[pass];
            ASSERTMSG(count <= m_states.Count(), "count <= this->m_count");
            m_states.SetCount(count);
            --limit;
        }
        // m_passCount is still 0 here, so passes accepted earlier are not drawn either.
        if (!accepted)
            break;
        if (last) {
            m_passCount = pass + 1;
            m_states.SetCapacity(m_states.Count(), m_states.Count());
            break;
        }
    }
    // Reached whether or not the material compiled.
    up.idSetHeld(context->deviceIndex, GR_ID_SHADER, m_shaderId);
}

// Applies a compiled pass to the device and fills info with pointers into m_states and the shader
// cache's bindings. info owns none of them, and the layer and coordinate lists last no longer than
// this shader.
bool DxStageShader::BeginPass(uint32_t pass, DxPassInfo* info) {
    ASSERT(pass < m_passCount);
    DxContext* context = m_context;
    const uint32_t* at = m_states.Ptr() + m_stateOffset[pass];
    uint32_t n = m_stageCount[pass];
    uint32_t mode = at[0];
    info->pixelConstants = nullptr;
    info->pixelConstantCount = 0;
    info->samplerCount = info->texCoordCount = n - 1;
    info->passFlags = at[1];
    info->texCoordSources = at + 3;
    // Layers were stored as unsigned words and are read back as signed, so -1 again means no
    // texture.
    info->samplerLayers = reinterpret_cast<const int32_t*>(at + 3 + n);
    info->texCoordFlags = at + 3 + 2 * n;
    if (context->hazeOn) {
        Fog fog = mode < DX_BLEND_MODES ? s_blends[mode].fog : Fog::HAZE;
        uint32_t color = fog == Fog::BLACK   ? 0
                         : fog == Fog::WHITE ? 0xFFFFFFFF
                         : fog == Fog::GREY  ? 0xFF7F7F7F
                                             : context->hazeColorWord;
        // The context's copy of the state saves a device call when the colour is unchanged, and
        // has to be updated along with the device.
        if (context->renderStates[D3DRS_FOGCOLOR] != color) {
            DX_CHECK(DxApi().setRenderState(context->device, D3DRS_FOGCOLOR, color));
            context->renderStates[D3DRS_FOGCOLOR] = color;
        }
    }
    // Three header words and three lists of n: for two records the first block starts at word 9.
    const uint32_t* block = at + 3 + 3 * n;
    // Runs to n, not n - 1, so that the stage after the last is set back to its defaults and does
    // not keep an earlier pass's states.
    for (uint32_t stage = 0; stage < n; ++stage) {
        // The mask word itself plus one word for each bit set in it. A wrong count here would
        // misplace all the blocks that follow.
        uint32_t count = 1 + (uint32_t)__builtin_popcount(block[0]);
        DxStageStatesApply(context, stage, count, block);
        block += count;
        count = 1 + (uint32_t)__builtin_popcount(block[0]);
        DxSamplerStatesApply(context, stage, count, block);
        block += count;
    }
    uint32_t count = 2 + (uint32_t)__builtin_popcount(block[0]) + (uint32_t)__builtin_popcount(block[1]);
    DxRenderStatesApply(context, count, block);
    // A pass without a program needs the pixel shader removed, or an earlier program would
    // override its stage operations.
    if (m_pixelProgram[pass] == DDI_INVALID_ID) {
        DxPixelShaderClear(context);
        return true;
    }
    const TArray<uint32_t>* bindings = nullptr;
    D3d9Shader* shader = DxShaderCacheGetPixelShader(context->shaderCache, &bindings, m_pixelProgram[pass]);
    // The flag is tested along with the pointer, because a remembered shader is not necessarily
    // the one in force.
    if (!context->pixelShaderSet || context->binaryPixelShader != shader) {
        DX_CHECK(DxApi().setPixelShader(context->device, shader));
        context->binaryPixelShader = shader;
        context->pixelShaderSet = 1;
    }
    info->pixelConstants = bindings->Ptr();
    // Each binding takes two words, so the count is half the array's.
    info->pixelConstantCount = bindings->Count() / 2;
    return true;
}

}  // namespace

// The shader is registered with the context before it compiles. It is returned even if a pass was
// refused, so the caller has to ask IsValid before drawing with it.
DxShader* DxStageShaderNew(DxContext* context, uint32_t shaderId) {
    auto* shader = new DxStageShader(context, shaderId);
    DxShaderAdd(context, shader);
    shader->Compile();
    return shader;
}
