// The vertex shader generator: a state key (lights, haze, lighting flags,
// vertex format and texture coordinate entries) becomes a vs_1_1 token
// stream and the list of built-in constants it reads. Derived values (world
// and view positions and normals, eye, half-angle and light vectors) live
// in slots and are computed once; literals are gathered and written as def
// registers after the built-in constants when the program is finished.
#include <initializer_list>

#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9int.h"
#include "platform/d3d9/d3d9shader.h"

namespace {

// Writes a vertex shader in one pass and patches it at the end. DxShaderGenerate builds one
// DxShaderGen, whose Generate runs declarations, object frame, position, lighting, texture
// coordinates and haze in that order, then Finish. The steps share the slot registers, the
// constant numbering, the mask of used temporaries and the literals, so a later step reuses what
// an earlier one computed, and their order decides which register gets what. Finish has to come
// last, because literals get real registers only when no further constant can be asked for. A
// false result means that the constants did not fit, and the cache then tries a simpler key.
constexpr uint32_t SHADER_MAX_VS_CONST = 53;  // the bone palette starts here
constexpr uint32_t CONST_FLOAT_OFFSET = 512;  // literal k is written as c(512 + k) until the end
// Marks a slot without a register and a constant that is not bound yet.
constexpr uint32_t NONE = 0xFFFFFFFF;
constexpr uint32_t MASK_X = 1, MASK_Y = 2, MASK_Z = 4, MASK_W = 8, MASK_XY = 3, MASK_XYZ = 7, MASK_ZW = 12,
                   MASK_ALL = 15;

// Built-in constants by index.
enum : uint32_t {
    // Per-light and per-entry constants are reached by adding an index to the base, so the bases
    // must stay eight apart: CONST_LIGHT_DIR_DIFFUSE0 + 7 is 14, and the directions begin at 15.
    CONST_VIEW = 1,
    CONST_VIEW_PROJ = 2,
    CONST_WORLD = 3,
    CONST_WORLD_VIEW = 4,
    CONST_WORLD_VIEW_PROJ = 5,
    CONST_LIGHT_AMBIENT = 6,
    CONST_LIGHT_DIR_DIFFUSE0 = 7,
    CONST_LIGHT_DIR_DIR0 = 15,
    CONST_LIGHT_PT_DIFFUSE0 = 23,
    CONST_LIGHT_PT_POS0 = 31,
    CONST_TEX_TRANS0 = 39,
    CONST_CAMERA_POSITION = 47,
    CONST_HAZE_HEIGHT = 51,
    CONST_HAZE_PARAMS = 52,
    // ObjectRows uses this value as a register number too, so it must stay equal to
    // SHADER_MAX_VS_CONST.
    CONST_BONES = 53,
};

// Input registers.
constexpr uint32_t IN_POSITION = 0, IN_BLEND = 1, IN_NORMAL = 2, IN_TANGENT = 3, IN_BINORMAL = 4, IN_COLOR = 5,
                   IN_TEXCOORD0 = 7;

// A slot names a register, not a value: the object frame may name input registers, while the other
// slots name temporaries or NONE.
enum Slot : uint32_t {
    TANGENT_OBJECT,
    BINORMAL_OBJECT,
    NORMAL_OBJECT,
    POS_WORLD,
    POS_VIEW,
    OPOS,
    NORMAL_WORLD,
    NORMAL_VIEW,
    NORMAL_TANGENT,
    EYE_DIR_WORLD,
    EYE_DIR_VIEW,
    EYE_DIR_TANGENT,
    HALF_ANGLE_WORLD,
    HALF_ANGLE_VIEW,
    HALF_ANGLE_TANGENT,
    LIGHT_DIR_WORLD,
    LIGHT_DIR_OBJECT,
    LIGHT_DIR_TANGENT,
    VIEW_DOT_NORMAL,
    LIGHT_ACCUM,
    LIGHT_ACCUM_DUAL,
    SLOTS,
};

// A register as the tokens name it (type and number, and the relative
// addressing bit for the bone palette); parameters add a mask or a swizzle.
using Reg = uint32_t;

constexpr Reg Temp(uint32_t n) {
    return D3d9TokenRegister(D3DSPR_TEMP, n);
}
constexpr Reg Input(uint32_t n) {
    return D3d9TokenRegister(D3DSPR_INPUT, n);
}
constexpr Reg Const(uint32_t n) {
    return D3d9TokenRegister(D3DSPR_CONST, n);
}
constexpr Reg OPOS_REG = D3d9TokenRegister(D3DSPR_RASTOUT, D3DSRO_POSITION);
constexpr Reg OFOG_REG = D3d9TokenRegister(D3DSPR_RASTOUT, D3DSRO_FOG);
constexpr Reg Color(uint32_t n) {
    return D3d9TokenRegister(D3DSPR_ATTROUT, n);
}
constexpr Reg TexCoord(uint32_t n) {
    return D3d9TokenRegister(D3DSPR_TEXCRDOUT, n);
}
constexpr Reg ADDRESS = D3d9TokenRegister(D3DSPR_ADDR, 0);

// The write mask sits in bits 16 to 19, where a source token has its swizzle, so a Dst token
// cannot stand in for a Src one. Components outside the mask keep their old value.
constexpr uint32_t Dst(Reg r, uint32_t mask = MASK_ALL) {
    return r | mask << 16;
}
constexpr uint32_t Src(Reg r, uint32_t swizzle = D3D9_SWIZZLE_IDENTITY, bool negate = false) {
    return r | swizzle << 16 | (negate ? D3DSPSM_NEG << 24 : 0u);
}
constexpr uint32_t Neg(Reg r) {
    return Src(r, D3D9_SWIZZLE_IDENTITY, true);
}
// Spreads one component over all four. rsq and rcp need such a source in vs_1_1, as they take a
// scalar.
constexpr uint32_t Rep(Reg r, uint32_t component, bool negate = false) {
    return Src(r, D3d9SwizzleReplicate(component), negate);
}
constexpr uint32_t X = 0, Y = 1, Z = 2, W = 3;

// One object makes one shader: the constant numbers, the literals and the refusal are never reset,
// so each attempt needs a new one.
class DxShaderGen {
public:
    DxShaderGen(TArray<uint32_t>* tokens, TArray<uint32_t>* bindings, uint32_t key, uint32_t fvf,
                uint32_t boneCount)
        : m_tokens(tokens), m_bindings(bindings), m_key(key), m_fvf(fvf), m_boneCount(boneCount) {
        // One blend value per vertex in the format selects the bone path in the steps below.
        m_skinned = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1;
        for (Reg& slot : m_temp)
            slot = NONE;
        for (uint32_t& reg : m_constRegs)
            reg = NONE;
    }
    bool Generate(uint32_t texGenCount, const uint32_t* texGen);

private:
    // Arguments are evaluated before the opcode is added, so a Constant or Literal call inside the
    // list is done before this instruction starts. Parameters must come in token order, the
    // destination first where there is one.
    void Emit(uint32_t opcode, std::initializer_list<uint32_t> params) {
        m_tokens->Add(D3d9TokenInstruction(opcode));
        for (uint32_t p : params)
            m_tokens->Add(p);
    }
    Reg Constant(uint32_t index, uint32_t count);
    Reg Literal(float value);
    Reg Temporary();
    void Release(Reg r);
    Reg Get(Slot slot);
    void Compute(Slot slot);
    void Normalise(Reg r);
    // The rows that take object-space vectors to world space, for bringing
    // world vectors back.
    Reg ObjectRows() { return m_skinned ? Const(CONST_BONES) | D3D9_TOKEN_RELATIVE : Constant(CONST_WORLD, 3); }
    void ToObject(Reg d, Reg v, bool negate);
    uint32_t HazeMode() const { return m_key >> 6 & 3; }

    void Declarations(uint32_t texCoordSets);
    void Position(bool holdPosition);
    void Lighting();
    void TexCoords(uint32_t texGenCount, const uint32_t* texGen);
    void Haze();
    void Finish();

    TArray<uint32_t>* m_tokens;
    TArray<uint32_t>* m_bindings;
    // Bits 0-2 count directional lights, bits 3-5 point lights, bits 6-7 give the haze mode, and
    // 0x100 to 0x1000 are the flags read in Lighting. 0x113 means three directional lights, two
    // point lights, haze mode 0 and diffuse.
    uint32_t m_key;
    uint32_t m_fvf;
    uint32_t m_boneCount;
    bool m_skinned = false;
    // Once set it stays set. Generation still runs to its end, and Generate reports the refusal.
    bool m_refused = false;
    Reg m_temp[SLOTS];
    // First register of each built-in, by index, or NONE.
    uint32_t m_constRegs[SHADER_CONST_BUILTIN];
    // Next free constant register; after the last step it is where the literals begin.
    uint32_t m_constRegIndex = 0;
    // Bit n is set while temporary n is in use.
    uint32_t m_tempRegisters = 0;
    TArray<float> m_literals;
};

// The first request takes the next registers and adds the binding pair; later ones return the same
// register and ignore count, so each caller must ask for an index with the same count. An
// unskinned key asks for the world-view-projection first and gets c0 to c3, bound as index 5 and
// word 0x40000. The bone palette does not advance the numbering.
Reg DxShaderGen::Constant(uint32_t index, uint32_t count) {
    ASSERT(index < SHADER_CONST_BUILTIN);
    if (m_constRegs[index] != NONE)
        return Const(m_constRegs[index]);
    uint32_t reg;
    if (index == CONST_BONES) {
        reg = SHADER_MAX_VS_CONST;
    } else {
        reg = m_constRegIndex;
        m_constRegIndex += count;
        // The bone palette starts at c53: a key whose constants would reach
        // it is refused like a shader the device refuses, and made simpler.
        if (reg + count > SHADER_MAX_VS_CONST)
            m_refused = true;
    }
    m_bindings->Add(index);
    m_bindings->Add(reg | count << 16);
    m_constRegs[index] = reg;
    return Const(reg);
}

// Returns a provisional register whose token Finish rebuilds, so a swizzle or a negation given to
// a literal is lost: a negative value needs a literal of its own. Equal values share one place.
// The fifth distinct value has k = 4, is written as c516 and ends as the x of the second def.
Reg DxShaderGen::Literal(float value) {
    uint32_t k = 0;
    while (k < m_literals.Count() && !(m_literals[k] == value))
        ++k;
    if (k == m_literals.Count())
        m_literals.Add(value);
    return Const(CONST_FLOAT_OFFSET + k);
}

Reg DxShaderGen::Temporary() {
    ASSERTMSG(m_tempRegisters != (unsigned)-1, "m_tempRegisters != (unsigned)-1");
    // Takes the lowest free number: with r0 and r2 in use the result is r1. The assertion above
    // matters because __builtin_ctz is undefined for zero, the case of all 32 bits taken.
    uint32_t n = (uint32_t)__builtin_ctz(~m_tempRegisters);
    m_tempRegisters |= 1u << n;
    return Temp(n);
}

// Looks only at the register number, so it must be given a temporary: v1 has the same number as r1
// and would free that one.
void DxShaderGen::Release(Reg r) {
    uint32_t bit = 1u << (r & 0x7FF);
    ASSERTMSG(bit & m_tempRegisters, "bit & m_tempRegisters");
    m_tempRegisters &= ~bit;
}

// Works in place with w as scratch. For (3, 0, 4) w becomes 25, then 0.2, and xyz becomes (0.6, 0,
// 0.8). Afterwards w holds one over the old length, so it must not be read as 1.
void DxShaderGen::Normalise(Reg r) {
    Emit(D3DSIO_DP3, {Dst(r, MASK_W), Src(r), Src(r)});
    Emit(D3DSIO_RSQ, {Dst(r, MASK_W), Rep(r, W)});
    Emit(D3DSIO_MUL, {Dst(r, MASK_XYZ), Src(r), Rep(r, W)});
}

// Sums the rows weighted by v's components, which multiplies by the transposed matrix. That undoes
// a rotation, while a scale stays in the length. d must not be v, because the first instruction
// overwrites d while v's y and z are still needed.
void DxShaderGen::ToObject(Reg d, Reg v, bool negate) {
    Reg rows = ObjectRows();
    Emit(D3DSIO_MUL, {Dst(d), Rep(v, X, negate), Src(rows)});
    Emit(D3DSIO_MAD, {Dst(d), Rep(v, Y, negate), Src(rows + 1), Src(d)});
    Emit(D3DSIO_MAD, {Dst(d), Rep(v, Z, negate), Src(rows + 2), Src(d)});
}

// The register belongs to the slot: callers must neither write nor release it, since later steps
// read it again. The code has no branches, so a value computed once holds for the rest of the
// shader.
Reg DxShaderGen::Get(Slot slot) {
    if (m_temp[slot] == NONE)
        Compute(slot);
    return m_temp[slot];
}

// Inputs that are slots themselves are fetched through Get, which emits their instructions first.
// The object frame is read from m_temp directly, so Generate has to set it before any step runs.
void DxShaderGen::Compute(Slot slot) {
    switch (slot) {
    case POS_WORLD: {
        // A skinned position sets posWorld itself.
        ASSERT(!m_skinned);
        Reg p = m_temp[POS_WORLD] = Temporary();
        Emit(D3DSIO_M4x3, {Dst(p, MASK_XYZ), Src(Input(IN_POSITION)), Src(Constant(CONST_WORLD, 3))});
        // m4x3 writes xyz alone. Later products with the view rows read w, which has to be 1 for
        // their translation to count.
        Emit(D3DSIO_MOV, {Dst(p, MASK_W), Src(Literal(1.0f))});
        break;
    }
    case POS_VIEW: {
        Reg p = m_temp[POS_VIEW] = Temporary();
        // A skinned vertex has no joined world-view matrix, so it goes through the world position
        // that Position has left in its slot.
        if (m_skinned) {
            Reg world = Get(POS_WORLD);
            Emit(D3DSIO_M4x3, {Dst(p, MASK_XYZ), Src(world), Src(Constant(CONST_VIEW, 3))});
        } else {
            Emit(D3DSIO_M4x3, {Dst(p, MASK_XYZ), Src(Input(IN_POSITION)), Src(Constant(CONST_WORLD_VIEW, 3))});
        }
        Emit(D3DSIO_MOV, {Dst(p, MASK_W), Src(Literal(1.0f))});
        break;
    }
    case NORMAL_WORLD: {
        Reg n = m_temp[NORMAL_WORLD] = Temporary();
        // m3x3 leaves the translation out. Normalise then takes away any scale in the rows.
        Emit(D3DSIO_M3x3, {Dst(n, MASK_XYZ), Src(m_temp[NORMAL_OBJECT]), Src(ObjectRows())});
        Normalise(n);
        break;
    }
    case NORMAL_VIEW: {
        Reg n = m_temp[NORMAL_VIEW] = Temporary();
        if (m_skinned) {
            Reg world = Get(NORMAL_WORLD);
            Emit(D3DSIO_M3x3, {Dst(n, MASK_XYZ), Src(world), Src(Constant(CONST_VIEW, 3))});
        } else {
            Emit(D3DSIO_M3x3,
                 {Dst(n, MASK_XYZ), Src(m_temp[NORMAL_OBJECT]), Src(Constant(CONST_WORLD_VIEW, 3))});
        }
        Normalise(n);
        break;
    }
    case NORMAL_TANGENT: {
        Reg n = m_temp[NORMAL_TANGENT] = Temporary();
        // In its own tangent frame the normal is the z axis, so (0, 0, 1, 1) needs no vertex data.
        Emit(D3DSIO_MOV, {Dst(n, MASK_XY), Src(Literal(0.0f))});
        Emit(D3DSIO_MOV, {Dst(n, MASK_ZW), Src(Literal(1.0f))});
        break;
    }
    case EYE_DIR_WORLD: {
        Reg world = Get(POS_WORLD);
        Reg e = m_temp[EYE_DIR_WORLD] = Temporary();
        // Points from the vertex to the camera.
        Emit(D3DSIO_ADD, {Dst(e, MASK_XYZ), Src(Constant(CONST_CAMERA_POSITION, 1)), Neg(world)});
        Normalise(e);
        break;
    }
    case EYE_DIR_VIEW: {
        Reg view = Get(POS_VIEW);
        Reg e = m_temp[EYE_DIR_VIEW] = Temporary();
        // In view space the camera is the origin, so the direction is the negated position.
        // Normalise is not used, as it works in place and POS_VIEW must keep its value; the length
        // goes to the w of e instead.
        Emit(D3DSIO_DP3, {Dst(e, MASK_W), Src(view), Src(view)});
        Emit(D3DSIO_RSQ, {Dst(e, MASK_W), Rep(e, W)});
        Emit(D3DSIO_MUL, {Dst(e, MASK_XYZ), Neg(view), Rep(e, W)});
        break;
    }
    case EYE_DIR_TANGENT: {
        Reg eye = Get(EYE_DIR_WORLD);
        Reg t = Temporary();
        Reg e = m_temp[EYE_DIR_TANGENT] = Temporary();
        ToObject(t, eye, false);
        Emit(D3DSIO_DP3, {Dst(e, MASK_X), Src(m_temp[TANGENT_OBJECT]), Neg(t)});
        Emit(D3DSIO_DP3, {Dst(e, MASK_Y), Src(m_temp[BINORMAL_OBJECT]), Neg(t)});
        Emit(D3DSIO_DP3, {Dst(e, MASK_Z), Src(m_temp[NORMAL_OBJECT]), Neg(t)});
        Release(t);
        Normalise(e);
        break;
    }
    case HALF_ANGLE_WORLD: {
        Reg eye = Get(EYE_DIR_WORLD);
        ASSERTMSG(m_temp[EYE_DIR_WORLD] != (unsigned)-1, "m_temp.eyeDirWorld != (unsigned)-1");
        Reg h = m_temp[HALF_ANGLE_WORLD] = Temporary();
        // The light constant is negated so that it points towards the light like the eye vector,
        // and the normalised sum lies halfway between. Only the first directional light is used.
        Emit(D3DSIO_ADD, {Dst(h, MASK_XYZ), Src(eye), Neg(Constant(CONST_LIGHT_DIR_DIR0, 1))});
        Normalise(h);
        break;
    }
    case HALF_ANGLE_VIEW: {
        Reg half = Get(HALF_ANGLE_WORLD);
        ASSERTMSG(m_temp[HALF_ANGLE_WORLD] != (unsigned)-1, "m_temp.halfAngleWorld != (unsigned)-1");
        Reg h = m_temp[HALF_ANGLE_VIEW] = Temporary();
        Reg view = Constant(CONST_VIEW, 3);
        // No Normalise follows, so the result has unit length only as far as the view rows are a
        // pure rotation.
        Emit(D3DSIO_DP3, {Dst(h, MASK_X), Src(half), Src(view)});
        Emit(D3DSIO_DP3, {Dst(h, MASK_Y), Src(half), Src(view + 1)});
        Emit(D3DSIO_DP3, {Dst(h, MASK_Z), Src(half), Src(view + 2)});
        break;
    }
    case HALF_ANGLE_TANGENT: {
        Reg half = Get(HALF_ANGLE_WORLD);
        Reg t = Temporary();
        Reg h = m_temp[HALF_ANGLE_TANGENT] = Temporary();
        ToObject(t, half, false);
        // Three dot products with the frame's axes bring the object-space vector into tangent
        // space.
        Emit(D3DSIO_DP3, {Dst(h, MASK_X), Src(m_temp[TANGENT_OBJECT]), Src(t)});
        Emit(D3DSIO_DP3, {Dst(h, MASK_Y), Src(m_temp[BINORMAL_OBJECT]), Src(t)});
        Emit(D3DSIO_DP3, {Dst(h, MASK_Z), Src(m_temp[NORMAL_OBJECT]), Src(t)});
        Release(t);
        Normalise(h);
        break;
    }
    case LIGHT_DIR_WORLD: {
        Reg l = m_temp[LIGHT_DIR_WORLD] = Temporary();
        Emit(D3DSIO_MOV, {Dst(l), Src(Constant(CONST_LIGHT_DIR_DIR0, 1))});
        Emit(D3DSIO_MOV, {Dst(l), Neg(l)});
        break;
    }
    case LIGHT_DIR_OBJECT: {
        Reg l = m_temp[LIGHT_DIR_OBJECT] = Temporary();
        Reg t = Temporary();
        // Copied to a temporary first, because ToObject multiplies by matrix rows and a vs_1_1
        // instruction can read only one constant register.
        Emit(D3DSIO_MOV, {Dst(t), Src(Constant(CONST_LIGHT_DIR_DIR0, 1))});
        ToObject(l, t, true);
        Release(t);
        break;
    }
    case LIGHT_DIR_TANGENT: {
        Reg l = m_temp[LIGHT_DIR_TANGENT] = Temporary();
        // l first carries the copied direction and then receives the result. This works because
        // ToObject has put all it needs into t before l is written.
        Emit(D3DSIO_MOV, {Dst(l), Src(Constant(CONST_LIGHT_DIR_DIR0, 1))});
        Reg t = Temporary();
        ToObject(t, l, true);
        Emit(D3DSIO_DP3, {Dst(l, MASK_X), Src(m_temp[TANGENT_OBJECT]), Src(t)});
        Emit(D3DSIO_DP3, {Dst(l, MASK_Y), Src(m_temp[BINORMAL_OBJECT]), Src(t)});
        Emit(D3DSIO_DP3, {Dst(l, MASK_Z), Src(m_temp[NORMAL_OBJECT]), Src(t)});
        Release(t);
        Normalise(l);
        break;
    }
    case VIEW_DOT_NORMAL: {
        Reg normal = Get(NORMAL_WORLD);
        Reg eye = Get(EYE_DIR_WORLD);
        Reg v = m_temp[VIEW_DOT_NORMAL] = Temporary();
        // Only x is written, so readers must replicate that component.
        Emit(D3DSIO_DP3, {Dst(v, MASK_X), Src(eye), Src(normal)});
        break;
    }
    default:
        // The frame, the held position and the accumulators are set by the
        // steps that own them.
        FATAL("No valid case for switch variable 'slot'");
    }
}

// Input numbers are fixed and not packed: a vertex without normals still has its first texture set
// in v7. A tangent frame brings tangent, binormal and normal along even when their own format bits
// are clear.
void DxShaderGen::Declarations(uint32_t texCoordSets) {
    auto dcl = [&](uint32_t usage, uint32_t usageIndex, uint32_t reg) {
        Emit(D3DSIO_DCL, {D3d9TokenUsage(usage, usageIndex), D3d9TokenDest(D3DSPR_INPUT, reg)});
    };
    dcl(D3DDECLUSAGE_POSITION, 0, IN_POSITION);
    if (m_skinned)
        dcl(D3DDECLUSAGE_BLENDINDICES, 0, IN_BLEND);
    if (m_fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT_FRAME))
        dcl(D3DDECLUSAGE_NORMAL, 0, IN_NORMAL);
    if (m_fvf & (D3DFVF_TANGENT | D3DFVF_TANGENT_FRAME))
        dcl(D3DDECLUSAGE_TANGENT, 0, IN_TANGENT);
    if (m_fvf & (D3DFVF_BITANGENT | D3DFVF_TANGENT_FRAME))
        dcl(D3DDECLUSAGE_BINORMAL, 0, IN_BINORMAL);
    if (m_fvf & D3DFVF_DIFFUSE)
        dcl(D3DDECLUSAGE_COLOR, 0, IN_COLOR);
    for (uint32_t i = 0; i < texCoordSets; ++i)
        dcl(D3DDECLUSAGE_TEXCOORD, i, IN_TEXCOORD0 + i);
}

// Leaves the world position in its slot for a skinned vertex, and the clip position when
// holdPosition is set. An unskinned vertex goes to clip space in one step, and its world position
// is computed later if something asks for it.
void DxShaderGen::Position(bool holdPosition) {
    if (!m_skinned) {
        Reg wvp = Constant(CONST_WORLD_VIEW_PROJ, 4);
        if (!holdPosition) {
            Emit(D3DSIO_M4x4, {Dst(OPOS_REG), Src(Input(IN_POSITION)), Src(wvp)});
            return;
        }
        // Output registers cannot be read back in vs_1_1, so a held position is built in a
        // temporary and then copied.
        Reg p = m_temp[OPOS] = Temporary();
        Emit(D3DSIO_M4x4, {Dst(p), Src(Input(IN_POSITION)), Src(wvp)});
        Emit(D3DSIO_MOV, {Dst(OPOS_REG), Src(p)});
        return;
    }
    if (holdPosition)
        m_temp[OPOS] = Temporary();
    Reg world = m_temp[POS_WORLD] = Temporary();
    // Three rows per bone: a boneCount of 4 binds 12 registers, c53 to c64. The relative
    // addressing bit adds a0.x, which Generate has loaded before this.
    Reg bones = Constant(CONST_BONES, 3 * m_boneCount);
    Emit(D3DSIO_M4x3, {Dst(world, MASK_XYZ), Src(Input(IN_POSITION)), Src(bones | D3D9_TOKEN_RELATIVE)});
    Emit(D3DSIO_MOV, {Dst(world, MASK_W), Src(Literal(1.0f))});
    Reg viewProj = Constant(CONST_VIEW_PROJ, 4);
    if (!holdPosition) {
        Emit(D3DSIO_M4x4, {Dst(OPOS_REG), Src(world), Src(viewProj)});
        return;
    }
    Emit(D3DSIO_M4x4, {Dst(m_temp[OPOS]), Src(world), Src(viewProj)});
    Emit(D3DSIO_MOV, {Dst(OPOS_REG), Src(m_temp[OPOS])});
}

// Writes the colour outputs that the flags ask for: diffuse is oD0, dual is oD1. Vertex colours
// win over lights, and a format without normals gives white.
void DxShaderGen::Lighting() {
    const bool diffuse = m_key & 0x100, dual = m_key & 0x200, viewWeighting = m_key & 0x400, wrap = m_key & 0x800,
               half = m_key & 0x1000;
    if (!diffuse && !dual)
        return;
    // The light loops read m_temp[VIEW_DOT_NORMAL] directly, so it must be filled here.
    if (viewWeighting) {
        Get(NORMAL_WORLD);
        Get(EYE_DIR_WORLD);
        Get(VIEW_DOT_NORMAL);
    }
    if (m_fvf & D3DFVF_DIFFUSE) {
        if (diffuse)
            Emit(D3DSIO_MOV, {Dst(Color(0)), Src(Input(IN_COLOR))});
        if (dual)
            Emit(D3DSIO_MOV, {Dst(Color(1)), Src(Input(IN_COLOR))});
        return;
    }
    if (!(m_fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT_FRAME))) {
        if (diffuse)
            Emit(D3DSIO_MOV, {Dst(Color(0)), Src(Literal(1.0f))});
        if (dual)
            Emit(D3DSIO_MOV, {Dst(Color(1)), Src(Literal(1.0f))});
        return;
    }
    ASSERTMSG(diffuse || dual, "diffuse || dualLighting");
    const uint32_t directional = m_key & 7, omni = m_key >> 3 & 7;
    Reg ambient = Constant(CONST_LIGHT_AMBIENT, 1);
    Reg zero = Literal(0.0f);
    Reg accum = diffuse ? (m_temp[LIGHT_ACCUM] = Temporary()) : NONE;
    Reg dualAccum = dual ? (m_temp[LIGHT_ACCUM_DUAL] = Temporary()) : NONE;
    // Ambient light goes into the dual sum if there is one, and the diffuse sum then starts from
    // zero. With both flags, three directional and two point lights, oD0 gathers light 0, while
    // oD1 gathers the ambient term, lights 1 and 2 and both point lights.
    Reg start = dual ? dualAccum : accum;
    if (diffuse && dual)
        Emit(D3DSIO_MOV, {Dst(accum), Src(zero)});
    Emit(D3DSIO_MOV, {Dst(start), Src(ambient)});

    if (directional) {
        Reg normal = Get(NORMAL_WORLD);
        Reg t = Temporary();
        // Light 0 belongs to the diffuse sum, so it is skipped when only the dual output is
        // wanted.
        for (uint32_t i = diffuse ? 0 : 1; i < directional; ++i) {
            Reg dir = Constant(CONST_LIGHT_DIR_DIR0 + i, 1);
            Reg col = Constant(CONST_LIGHT_DIR_DIFFUSE0 + i, 1);
            // The constant holds the direction the light travels in; negating it makes a surface
            // that faces the light positive.
            Emit(D3DSIO_DP3, {Dst(t, MASK_X), Src(normal), Neg(dir)});
            // Halves, shifts and squares the cosine: -1 gives 0, 0 gives 0.25 and 1 gives 1, so
            // light reaches past the edge at 90 degrees.
            if (wrap) {
                Reg h = Literal(0.5f);
                Emit(D3DSIO_MAD, {Dst(t, MASK_X), Rep(t, X), Src(h), Src(h)});
                Emit(D3DSIO_MUL, {Dst(t, MASK_X), Rep(t, X), Rep(t, X)});
            }
            if (viewWeighting)
                Emit(D3DSIO_MUL, {Dst(t, MASK_X), Rep(t, X), Rep(m_temp[VIEW_DOT_NORMAL], X)});
            else
                Emit(D3DSIO_MAX, {Dst(t, MASK_X), Rep(t, X), Src(Literal(0.0f))});
            Reg a = dual && i > 0 ? dualAccum : accum;
            Emit(D3DSIO_MAD, {Dst(a), Rep(t, X), Src(col), Src(a)});
        }
        Release(t);
    }
    if (omni) {
        Reg world = Get(POS_WORLD);
        Reg normal = Get(NORMAL_WORLD);
        // The three temporaries serve all point lights in turn, so more lights take no more of
        // them.
        Reg s = Temporary(), t = Temporary(), d = Temporary();
        for (uint32_t i = 0; i < omni; ++i) {
            Reg pos = Constant(CONST_LIGHT_PT_POS0 + i, 1);
            Reg col = Constant(CONST_LIGHT_PT_DIFFUSE0 + i, 1);
            // d becomes the vector to the light, its w the squared distance, then one over the
            // distance, and xyz is brought to unit length with that.
            Emit(D3DSIO_ADD, {Dst(d), Src(pos), Neg(world)});
            Emit(D3DSIO_DP3, {Dst(d, MASK_W), Src(d), Src(d)});
            Emit(D3DSIO_RSQ, {Dst(d, MASK_W), Rep(d, W)});
            Emit(D3DSIO_MUL, {Dst(d, MASK_XYZ), Src(d), Rep(d, W)});
            Emit(D3DSIO_DP3, {Dst(t), Src(normal), Src(d)});
            if (viewWeighting)
                Emit(D3DSIO_MUL, {Dst(t), Src(t), Rep(m_temp[VIEW_DOT_NORMAL], X)});
            else
                Emit(D3DSIO_MAX, {Dst(t), Src(t), Src(Literal(0.0f))});
            // Attenuation is pos.w divided by the distance, cut to zero from distance col.w on. At
            // distance 5 with pos.w = 2 the factor is 0.4; with col.w = 10 slt yields 1 and keeps
            // it, with col.w = 4 it yields 0. The rcp turns w back into the distance for that
            // comparison.
            Emit(D3DSIO_MUL, {Dst(t), Src(t), Rep(d, W)});
            Emit(D3DSIO_RCP, {Dst(d, MASK_W), Rep(d, W)});
            Emit(D3DSIO_MUL, {Dst(t), Src(t), Rep(pos, W)});
            Emit(D3DSIO_SLT, {Dst(s, MASK_X), Rep(d, W), Rep(col, W)});
            Emit(D3DSIO_MUL, {Dst(t), Src(t), Rep(s, X)});
            Reg a = dual ? dualAccum : accum;
            Emit(D3DSIO_MAD, {Dst(a), Src(t), Src(col), Src(a)});
        }
        Release(s);
        Release(t);
        Release(d);
    }
    if (!dual) {
        ASSERTMSG(accum != NONE, "m_temp.lightAccum != (unsigned)-1");
        if (half)
            Emit(D3DSIO_MUL, {Dst(Color(0), MASK_XYZ), Src(accum), Src(Literal(0.5f))});
        else
            Emit(D3DSIO_MOV, {Dst(Color(0), MASK_XYZ), Src(accum)});
        // The sum's w has gathered the w of the light colours, which for point lights is the
        // cut-off distance, so alpha is written separately.
        Emit(D3DSIO_MOV, {Dst(Color(0), MASK_W), Src(Literal(1.0f))});
    } else {
        ASSERTMSG(dualAccum != NONE, "m_temp.lightAccumDual != (unsigned)-1");
        Reg h = half ? Literal(0.5f) : NONE;
        if (diffuse) {
            ASSERTMSG(accum != NONE, "m_temp.lightAccum != (unsigned)-1");
            if (directional + omni == 1) {
                if (half)
                    Emit(D3DSIO_MUL, {Dst(Color(0)), Src(accum), Src(h)});
                else
                    Emit(D3DSIO_MOV, {Dst(Color(0)), Src(accum)});
            } else {
                Reg m = Temporary();
                // Colour outputs are clamped to 0 to 1, so a negative part of the dual sum would
                // vanish in oD1. It is moved to oD0: a dual value of -0.2 lowers an oD0 of 0.5 to
                // 0.3.
                Emit(D3DSIO_MIN, {Dst(m), Src(dualAccum), Src(Literal(0.0f))});
                if (half) {
                    Emit(D3DSIO_ADD, {Dst(m), Src(accum), Src(m)});
                    Emit(D3DSIO_MUL, {Dst(Color(0)), Src(m), Src(h)});
                } else {
                    Emit(D3DSIO_ADD, {Dst(Color(0)), Src(accum), Src(m)});
                }
                Release(m);
            }
        }
        if (half)
            Emit(D3DSIO_MUL, {Dst(Color(1), MASK_XYZ), Src(dualAccum), Src(h)});
        else
            Emit(D3DSIO_MOV, {Dst(Color(1), MASK_XYZ), Src(dualAccum)});
        Emit(D3DSIO_MOV, {Dst(Color(1), MASK_W), Src(Literal(1.0f))});
    }
    if (accum != NONE)
        Release(accum);
    if (dualAccum != NONE)
        Release(dualAccum);
    // The registers are free for reuse now, so the slots must not name them any longer.
    m_temp[LIGHT_ACCUM] = m_temp[LIGHT_ACCUM_DUAL] = NONE;
}

// k counts the texture coordinate outputs and m the colour outputs, each on its own, so an entry
// sent to a colour does not shift the numbering of the texture outputs. An entry picks its source
// with bits 0-3 and the space with bits 4-7; reflection, remapping and matrix follow in that
// order, each working on the result before it.
void DxShaderGen::TexCoords(uint32_t texGenCount, const uint32_t* texGen) {
    const uint32_t sets = (m_fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    uint32_t k = 0, m = 0;
    for (uint32_t i = 0; i < texGenCount; ++i) {
        const uint32_t entry = texGen[i];
        // Tested before anything else, as an empty entry has all flag bits set. It still uses up
        // an output, so the entries after it keep their places.
        if (entry == 0xFFFFFFFF) {
            Emit(D3DSIO_MOV, {Dst(TexCoord(k++), MASK_XY), Src(Literal(0.0f))});
            continue;
        }
        const bool toColor = entry & 0x20000;
        // vs_1_1 has two colour outputs; the cache has said so in the log.
        if (toColor && m >= 2)
            continue;
        const uint32_t coordIndex = entry & 0xF, space = entry >> 4 & 0xF;
        Reg a = NONE;
        bool own = false;  // a is this entry's temporary
        bool wide = entry & 0x200;
        if (coordIndex < 8) {
            // A set that the vertex format does not have is written as zero, since its input
            // register was never declared.
            if (coordIndex >= sets) {
                if (toColor)
                    Emit(D3DSIO_MOV, {Dst(Color(m++)), Src(Literal(0.0f))});
                else
                    Emit(D3DSIO_MOV, {Dst(TexCoord(k++), MASK_XY), Src(Literal(0.0f))});
                continue;
            }
            a = Input(IN_TEXCOORD0 + coordIndex);
        } else if (coordIndex == 13) {
            // Holds because Generate looks for this same index before it runs Position.
            ASSERTMSG(m_temp[OPOS] != (unsigned)-1, "m_temp.oPos != (unsigned)-1");
            Reg p = m_temp[OPOS];
            a = Temporary();
            own = true;
            // y takes one over w and x then takes z over w: z = 3 and w = 4 give y = 0.25 and x =
            // 0.75.
            Emit(D3DSIO_RCP, {Dst(a, MASK_Y), Rep(p, W)});
            Emit(D3DSIO_MUL, {Dst(a, MASK_X), Rep(p, Z), Rep(a, Y)});
        } else {
            // The slot of each vector by space; the flag marks vectors that
            // make the output three components wide.
            struct Rule {
                int slot;
                bool three;
            };
            constexpr int INPUT_V0 = -2, NO_RULE = -1;
            // Rows are the source indices 8 to 12, columns the spaces 0 to 3. Entry 0x39 has index
            // 9 and space 3 and so gets the world-space half-angle, three components wide.
            static const Rule s_rules[5][4] = {
                {{NO_RULE, false}, {EYE_DIR_TANGENT, true}, {EYE_DIR_VIEW, false}, {EYE_DIR_WORLD, false}},
                {{NO_RULE, false}, {HALF_ANGLE_TANGENT, true}, {HALF_ANGLE_VIEW, true}, {HALF_ANGLE_WORLD, true}},
                {{LIGHT_DIR_OBJECT, true}, {LIGHT_DIR_TANGENT, true}, {NO_RULE, false}, {LIGHT_DIR_WORLD, true}},
                {{NORMAL_OBJECT, false}, {NORMAL_TANGENT, false}, {NORMAL_VIEW, false}, {NORMAL_WORLD, false}},
                {{INPUT_V0, false}, {INPUT_V0, false}, {POS_VIEW, false}, {POS_WORLD, false}},
            };
            // Indices 14 and 15 name nothing: like a pair without a rule,
            // they are reported and written as zero.
            Rule rule = coordIndex < 13 && space < 4 ? s_rules[coordIndex - 8][space] : Rule{NO_RULE, false};
            if (rule.slot == NO_RULE) {
                LogMsg(LOG_ERROR, "Unhandled vector / space combination %u, %u.", coordIndex, space);
                a = Literal(0.0f);
            } else {
                a = rule.slot == INPUT_V0 ? Input(IN_POSITION) : Get((Slot)rule.slot);
                wide = wide || rule.three;
            }
        }
        // Mirrors a about the normal: r becomes -2(a.n), and the mad gives 2(a.n)n - a. With a =
        // (1, 0, 1) and n = (0, 0, 1) the result is (-1, 0, 1). The test on space keeps the index
        // inside s_normals.
        if ((entry & 0x2000) && space < 4) {
            Reg r = Temporary();
            static const Slot s_normals[4] = {NORMAL_OBJECT, NORMAL_TANGENT, NORMAL_VIEW, NORMAL_WORLD};
            Reg n = Get(s_normals[space]);
            Emit(D3DSIO_DP3, {Dst(r), Neg(a), Src(n)});
            Emit(D3DSIO_ADD, {Dst(r), Src(r), Src(r)});
            Emit(D3DSIO_MAD, {Dst(r, MASK_XYZ), Neg(r), Src(n), Neg(a)});
            // Only a temporary of this entry may be released; inputs and slot registers are still
            // needed by later entries.
            if (own)
                Release(a);
            a = r;
            own = true;
        }
        // Maps -1 to 1 onto 0 to 1 with y turned over: (-1, 1) becomes (0, 0) and (1, -1) becomes
        // (1, 1). The new register has only x and y, hence wide is cleared.
        if (entry & 0x400) {
            Reg h = Literal(0.5f);
            Reg s = Temporary();
            Emit(D3DSIO_MAD, {Dst(s, MASK_X), Rep(a, X), Src(h), Src(h)});
            Emit(D3DSIO_MAD, {Dst(s, MASK_Y), Rep(a, Y, true), Src(h), Src(h)});
            if (own)
                Release(a);
            a = s;
            own = true;
            wide = false;
        }
        if (entry & 0x18000) {
            // The matrix goes by the entry's place in the list, not by its output number. The
            // cache asserts fewer than eight entries, so the index stays below
            // CONST_CAMERA_POSITION.
            Reg rows = Constant(CONST_TEX_TRANS0 + i, 3);
            Reg one = Literal(1.0f);
            Reg u = Temporary(), o = Temporary();
            const bool two = entry & 0x8000;
            // The vector to transform is (x, y, 1, 1) for two components and (x, y, z, 1) for
            // three.
            if (two) {
                Emit(D3DSIO_MOV, {Dst(u, MASK_XY), Src(a)});
                Emit(D3DSIO_MOV, {Dst(u, MASK_ZW), Src(one)});
            } else {
                Emit(D3DSIO_MOV, {Dst(u, MASK_XYZ), Src(a)});
                Emit(D3DSIO_MOV, {Dst(u, MASK_W), Src(one)});
            }
            Emit(D3DSIO_DP4, {Dst(o, MASK_X), Src(u), Src(rows)});
            Emit(D3DSIO_DP4, {Dst(o, MASK_Y), Src(u), Src(rows + 1)});
            // The third row fills z and w alike, so a four-component output carries it in w as
            // well. Without it only x and y are valid, and the output must be narrow.
            if ((entry & 0x100) || (!two && wide))
                Emit(D3DSIO_DP4, {Dst(o, MASK_ZW), Src(u), Src(rows + 2)});
            else
                wide = false;
            if (own)
                Release(a);
            Release(u);
            a = o;
            own = true;
        }
        if (!toColor) {
            // 0x100 asks for four components and takes precedence over the three of wide;
            // otherwise two are written.
            uint32_t mask = entry & 0x100 ? MASK_ALL : wide ? MASK_XYZ : MASK_XY;
            Emit(D3DSIO_MOV, {Dst(TexCoord(k++), mask), Src(a)});
        } else {
            Reg h = Literal(0.5f);
            // Colour outputs hold 0 to 1, so the vector is packed: -1 becomes 0, 0 becomes 0.5 and
            // 1 stays 1. With 0x40000 x and w trade places, so that x travels in alpha.
            uint32_t swizzle = entry & 0x40000 ? D3d9Swizzle(W, Y, Z, X) : D3D9_SWIZZLE_IDENTITY;
            Emit(D3DSIO_MAD, {Dst(Color(m++)), Src(a, swizzle), Src(h), Src(h)});
        }
        if (own)
            Release(a);
    }
}

void DxShaderGen::Haze() {
    // The register whose z is the view-space depth; a temporary of its own
    // is released by the caller.
    auto viewZ = [&]() -> Reg {
        // Takes the cheapest source at hand: the view position if it exists, else one dp4 with the
        // third row.
        if (m_temp[POS_VIEW] != NONE)
            return m_temp[POS_VIEW];
        Reg z = Temporary();
        // A skinned vertex has its world position by now, so it always comes this way; the raw
        // input with the world-view matrix is right for unskinned vertices only. Both requests
        // name three rows although one is read, to agree with the other users of these constants.
        if (m_temp[POS_WORLD] != NONE)
            Emit(D3DSIO_DP4, {Dst(z, MASK_Z), Src(m_temp[POS_WORLD]), Src(Constant(CONST_VIEW, 3) + 2)});
        else
            Emit(D3DSIO_DP4, {Dst(z, MASK_Z), Src(Input(IN_POSITION)), Src(Constant(CONST_WORLD_VIEW, 3) + 2)});
        return z;
    };
    auto done = [&](Reg z) {
        // The view position's register belongs to its slot and must stay.
        if (z != m_temp[POS_VIEW])
            Release(z);
    };
    switch (HazeMode()) {
    case 0: {
        Reg params = Constant(CONST_HAZE_PARAMS, 1);
        Reg z = viewZ();
        // Fog is linear in the negated view z: with params.z = -0.01 and params.w = 1, a view z of
        // -50 gives 0.5.
        Emit(D3DSIO_MAD, {Dst(OFOG_REG), Rep(z, Z, true), Rep(params, Z), Rep(params, W)});
        done(z);
        break;
    }
    case 1: {
        // Fetched first, so that viewZ finds the world position and does not need another matrix.
        Reg world = Get(POS_WORLD);
        Reg params = Constant(CONST_HAZE_PARAMS, 1);
        Reg height = Constant(CONST_HAZE_HEIGHT, 1);
        Reg one = Literal(1.0f);
        Reg h = Temporary();
        Reg z = viewZ();
        // x is the fog by depth and y the fog by world height z. The smaller of them counts, but
        // never less than h.z, a bound that starts at 1 and changes with depth by height.y.
        Emit(D3DSIO_MAD, {Dst(h, MASK_X), Rep(z, Z, true), Rep(params, Z), Rep(params, W)});
        Emit(D3DSIO_MAD, {Dst(h, MASK_Y), Rep(world, Z, true), Rep(height, Z), Rep(height, W)});
        // The 1 goes through h.w because the mad below reads height already and may not read a
        // second constant register.
        Emit(D3DSIO_MOV, {Dst(h, MASK_W), Src(one)});
        Emit(D3DSIO_MAD, {Dst(h, MASK_Z), Rep(z, Z, true), Rep(height, Y), Rep(h, W)});
        Emit(D3DSIO_MIN, {Dst(h, MASK_X), Rep(h, X), Rep(h, Y)});
        Emit(D3DSIO_MAX, {Dst(OFOG_REG), Rep(h, X), Rep(h, Z)});
        done(z);
        Release(h);
        break;
    }
    // Writes no fog output at all; the cache falls back to this mode last.
    case 2:
        break;
    default:
        FATAL("No valid case for switch variable 'hazeMode'");
    }
}

// Turns the provisional literal registers into real ones and puts their def instructions in front
// of the code. No constant may be asked for after this, or it would get a register that a literal
// holds.
void DxShaderGen::Finish() {
    m_tokens->Add(D3D9_SHADER_END);
    // Four literals share a register, so the last one is filled up with zeros.
    while (m_literals.Count() % 4)
        m_literals.Add(0.0f);
    const uint32_t base = m_constRegIndex, registers = m_literals.Count() / 4;
    m_constRegIndex += registers;
    ASSERTMSG(m_constRegIndex <= CONST_FLOAT_OFFSET, "m_constRegIndex <= CONST_FLOAT_OFFSET");
    // A skinned key's literals must stay below the bone palette.
    if (m_skinned && m_constRegIndex > SHADER_MAX_VS_CONST)
        m_refused = true;
    for (uint32_t& token : *m_tokens) {
        uint32_t number = token & 0x7FF;
        // Finds source tokens by bit 31, which instruction tokens do not have, and by the constant
        // register type. This has to run before the defs are inserted, as raw float bits could
        // look like such a token.
        if ((token & 0x80000000u) && (token >> 28 & 7) == D3DSPR_CONST && !(token & 0x1800) &&
            number >= CONST_FLOAT_OFFSET) {
            uint32_t k = number - CONST_FLOAT_OFFSET;
            // With base 20, literal 6 becomes c21 with z replicated.
            token = D3d9TokenSource(D3DSPR_CONST, base + k / 4, D3d9SwizzleReplicate(k % 4));
        }
    }
    TArray<uint32_t> defs;
    for (uint32_t r = 0; r < registers; ++r) {
        defs.Add(D3d9TokenInstruction(D3DSIO_DEF));
        defs.Add(D3d9TokenDest(D3DSPR_CONST, base + r));
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t bits;
            // Copies the bit pattern, since a def holds its floats raw and a cast would convert
            // the value.
            memcpy(&bits, &m_literals[4 * r + c], 4);
            defs.Add(bits);
        }
    }
    uint32_t count = m_tokens->Count();
    m_tokens->SetCount(count + defs.Count());
    // Opens a gap behind the version token. A def takes six tokens, so two registers move the body
    // from index 1 to index 13; count - 1 leaves out the version token, which stays first.
    m_tokens->Move(1 + defs.Count(), 1, count - 1);
    for (uint32_t j = 0; j < defs.Count(); ++j)
        (*m_tokens)[1 + j] = defs[j];
}

bool DxShaderGen::Generate(uint32_t texGenCount, const uint32_t* texGen) {
    m_tokens->SetCount(512, 0);
    m_tokens->Add(D3D9_VS_VERSION_11);
    const uint32_t sets = (m_fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    Declarations(sets);
    // Looked up ahead, because Position runs before TexCoords and must know whether the clip
    // position will be read again.
    bool holdPosition = false;
    for (uint32_t i = 0; i < texGenCount; ++i)
        holdPosition = holdPosition || (texGen[i] != 0xFFFFFFFF && (texGen[i] & 0xF) == 13);
    if (m_skinned) {
        Reg t = Temporary();
        Emit(D3DSIO_MUL, {Dst(t, MASK_X), Rep(Input(IN_BLEND), Z), Src(Literal(768.0f))});
        // vs_1_1 lets only mov write the address register, hence the product in a temporary first.
        // It must be loaded before Position reads the first bone row.
        Emit(D3DSIO_MOV, {Dst(ADDRESS, MASK_X), Rep(t, X)});
        Release(t);
    }
    if (m_fvf & D3DFVF_TANGENT_FRAME) {
        // The mad below reads both literals, and a vs_1_1 instruction can read one constant
        // register. They are among the first three literals gathered, so they land in the same
        // def; literals added before them could split the pair.
        Reg two = Literal(2.0f), minusOne = Literal(-1.0f);
        const uint32_t inputs[3] = {IN_TANGENT, IN_BINORMAL, IN_NORMAL};
        const Slot slots[3] = {TANGENT_OBJECT, BINORMAL_OBJECT, NORMAL_OBJECT};
        for (uint32_t j = 0; j < 3; ++j)
            m_temp[slots[j]] = Temporary();
        // Unpacks stored vectors from 0 to 1 into -1 to 1: 0 gives -1, 0.5 gives 0 and 1 gives 1.
        for (uint32_t j = 0; j < 3; ++j)
            Emit(D3DSIO_MAD, {Dst(m_temp[slots[j]], MASK_XYZ), Src(Input(inputs[j])), Src(two), Src(minusOne)});
    } else {
        // Here the slots name input registers, which must never be passed to Release.
        m_temp[TANGENT_OBJECT] = Input(IN_TANGENT);
        m_temp[BINORMAL_OBJECT] = Input(IN_BINORMAL);
        m_temp[NORMAL_OBJECT] = Input(IN_NORMAL);
    }
    Position(holdPosition);
    Lighting();
    if (texGenCount)
        TexCoords(texGenCount, texGen);
    Haze();
    Finish();
    return !m_refused;
}

}  // namespace

// Appends to bindings without emptying it, so the caller clears the list before each try. After a
// false result neither array is fit for use.
bool DxShaderGenerate(TArray<uint32_t>* tokens, TArray<uint32_t>* bindings, uint32_t keyWord, uint32_t fvf,
                      uint32_t texGenCount, const uint32_t* texGen, uint32_t boneCount) {
    DxShaderGen gen(tokens, bindings, keyWord, fvf, boneCount);
    return gen.Generate(texGenCount, texGen);
}

// Counts entries flagged for a colour output and skips empty ones, whose set bits would match the
// flag. The result may exceed two: it tells the cache when to log, while TexCoords leaves the
// extra entries out.
uint32_t DxShaderColorOutputs(uint32_t texGenCount, const uint32_t* texGen) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < texGenCount; ++i)
        count += texGen[i] != 0xFFFFFFFF && (texGen[i] & 0x20000);
    return count;
}
