// The validating decoder of pixel shader token streams.
#include "platform/d3d9/d3d9ps.h"

#include <cstdio>
#include <cstring>

#include "platform/d3d9/d3d9tokens.h"

namespace {

// Turns a pixel shader token stream into a list of instructions while checking it against the
// rules of its version. One pass runs from the version token to the end token: each instruction is
// unpacked, held against the opcode table and against the state its predecessors left
// (declarations, phase, texm3x chain, counts), and only then appended. Some rules depend on what
// comes later, such as a phase marker, and are settled at the marker or after the end token. The
// first failure ends the pass, and the caller then gets an empty program.
enum Kind : uint8_t { ARITH, TEX };

struct PsOp {
    uint32_t opcode;
    uint8_t sources;  // as of 2.0 and, for arithmetic, every version
    Kind kind;
    uint16_t from, to;  // versions offering it, as major << 8 | minor
    uint8_t slots;      // ps_2_0's count
};

// Major in the high byte and minor in the low one make versions ordered as plain numbers, which
// tests such as m_version < V14 rely on.
constexpr uint16_t V11 = 0x101, V12 = 0x102, V13 = 0x103, V14 = 0x104, V20 = 0x200;

// def, dcl, phase, comment and end are missing here because Run handles them itself. An opcode has
// one row with one unbroken range of versions, both ends included, and FindOp returns the first
// match.
constexpr PsOp s_ops[] = {
    {D3DSIO_NOP, 0, ARITH, V11, V20, 1},       {D3DSIO_MOV, 1, ARITH, V11, V20, 1},
    {D3DSIO_ADD, 2, ARITH, V11, V20, 1},       {D3DSIO_SUB, 2, ARITH, V11, V20, 1},
    {D3DSIO_MAD, 3, ARITH, V11, V20, 1},       {D3DSIO_MUL, 2, ARITH, V11, V20, 1},
    {D3DSIO_LRP, 3, ARITH, V11, V20, 2},       {D3DSIO_DP3, 2, ARITH, V11, V20, 1},
    {D3DSIO_DP4, 2, ARITH, V12, V20, 1},       {D3DSIO_CND, 3, ARITH, V11, V14, 1},
    {D3DSIO_CMP, 3, ARITH, V12, V20, 1},       {D3DSIO_BEM, 2, ARITH, V14, V14, 1},
    {D3DSIO_RCP, 1, ARITH, V20, V20, 1},       {D3DSIO_RSQ, 1, ARITH, V20, V20, 1},
    {D3DSIO_MIN, 2, ARITH, V20, V20, 1},       {D3DSIO_MAX, 2, ARITH, V20, V20, 1},
    {D3DSIO_EXP, 1, ARITH, V20, V20, 1},       {D3DSIO_LOG, 1, ARITH, V20, V20, 1},
    {D3DSIO_FRC, 1, ARITH, V20, V20, 1},       {D3DSIO_M4x4, 2, ARITH, V20, V20, 4},
    {D3DSIO_M4x3, 2, ARITH, V20, V20, 3},      {D3DSIO_M3x4, 2, ARITH, V20, V20, 4},
    {D3DSIO_M3x3, 2, ARITH, V20, V20, 3},      {D3DSIO_M3x2, 2, ARITH, V20, V20, 2},
    {D3DSIO_POW, 2, ARITH, V20, V20, 3},       {D3DSIO_CRS, 2, ARITH, V20, V20, 2},
    {D3DSIO_ABS, 1, ARITH, V20, V20, 1},       {D3DSIO_NRM, 1, ARITH, V20, V20, 3},
    {D3DSIO_SINCOS, 3, ARITH, V20, V20, 8},    {D3DSIO_DP2ADD, 3, ARITH, V20, V20, 2},
    {D3DSIO_TEX, 2, TEX, V11, V20, 1},         {D3DSIO_TEXKILL, 0, TEX, V11, V20, 1},
    {D3DSIO_TEXCOORD, 1, TEX, V11, V14, 1},    {D3DSIO_TEXBEM, 1, TEX, V11, V13, 1},
    {D3DSIO_TEXBEML, 1, TEX, V11, V13, 1},     {D3DSIO_TEXREG2AR, 1, TEX, V11, V13, 1},
    {D3DSIO_TEXREG2GB, 1, TEX, V11, V13, 1},   {D3DSIO_TEXM3x2PAD, 1, TEX, V11, V13, 1},
    {D3DSIO_TEXM3x2TEX, 1, TEX, V11, V13, 1},  {D3DSIO_TEXM3x3PAD, 1, TEX, V11, V13, 1},
    {D3DSIO_TEXM3x3TEX, 1, TEX, V11, V13, 1},  {D3DSIO_TEXM3x3SPEC, 2, TEX, V11, V13, 1},
    {D3DSIO_TEXM3x3VSPEC, 1, TEX, V11, V13, 1}, {D3DSIO_TEXREG2RGB, 1, TEX, V12, V13, 1},
    {D3DSIO_TEXDP3TEX, 1, TEX, V12, V13, 1},   {D3DSIO_TEXDP3, 1, TEX, V12, V13, 1},
    {D3DSIO_TEXM3x3, 1, TEX, V12, V13, 1},     {D3DSIO_TEXM3x2DEPTH, 1, TEX, V13, V13, 1},
    {D3DSIO_TEXDEPTH, 0, TEX, V14, V14, 1},
};

const PsOp* FindOp(uint32_t opcode) {
    for (const PsOp& op : s_ops) {
        if (op.opcode == opcode)
            return &op;
    }
    return nullptr;
}

// The four bits are a two's complement number: 1 stays 1 (times two), while 15 becomes 15 - 16 =
// -1 (halved).
int Shift(uint32_t bits) {
    return bits & 8 ? (int)bits - 16 : (int)bits;
}

// Spreads the first component's two bits over all four places and compares: 0xFF (.wwww) passes,
// 0xE4 (.xyzw) does not.
bool IsReplicate(uint32_t swizzle) {
    return swizzle == D3d9SwizzleReplicate(swizzle & 3);
}

// Serves one stream: the counters, masks and chain state start from their initial values and Run
// does not reset them, so a second stream needs a new Decoder.
class Decoder : D3d9TokenCursor {
public:
    Decoder(const uint32_t* tokens, size_t available, D3d9PsProgram* program, std::string* why)
        : D3d9TokenCursor(tokens, available, why), m_program(program) {}

    bool Run();

private:
    bool DestToken(D3d9PsDest* dest);
    bool SourceToken(D3d9PsSource* source);
    bool Declaration(D3d9PsInstruction* in);
    bool Definition(D3d9PsInstruction* in);
    bool Instruction(const PsOp& op, D3d9PsInstruction* in);
    bool CheckDest(const PsOp& op, const D3d9PsInstruction& in);
    bool CheckSource(const PsOp& op, const D3d9PsInstruction& in, uint32_t position);
    bool CheckTexture(D3d9PsInstruction* in);
    bool Count(const PsOp& op, const D3d9PsInstruction& in);

    // These three give counts, so the highest valid index is one less.
    uint32_t Temps() const { return m_version == V20 ? 12 : m_version == V14 ? 6 : 2; }
    uint32_t TexCoords() const { return m_version == V20 ? 8 : m_version == V14 ? 6 : 4; }
    uint32_t Constants() const { return m_version == V20 ? 32 : 8; }

    D3d9PsProgram* m_program;
    // Only the low half of the version token, such as 0x104; the program keeps the whole token.
    uint32_t m_version = 0;
    bool m_arithmetic = false;  // an arithmetic instruction stood in this phase
    uint32_t m_phase = 1;
    bool m_phaseMarker = false;
    // Neither is an error when it is seen. Without a phase marker a ps_1_4 program counts as
    // second phase, where colour reads are fine, so they are refused only if a marker follows; bem
    // is the reverse and is refused only if none does.
    bool m_colourInPhase1 = false, m_bem = false;
    uint32_t m_texCount = 0, m_arithCount = 0;
    uint32_t m_texWritten = 0;  // before 1.4: t registers a texture instruction wrote
    uint32_t m_declared = 0;    // 2.0: bit n t#n, 8 + n v#n
    uint32_t m_samplers = 0;    // 2.0: samplers declared
    // The texm3x chain under way: the opcode and register that must follow.
    uint32_t m_chainStep = 0, m_chainNext = 0, m_chainKind = 0;
    // A copy, because a pointer into the instruction list would dangle once push_back moves the
    // elements.
    D3d9PsInstruction m_previous;
    bool m_hasPrevious = false;
    bool m_previousArith = false;
};

// Unpacks a destination and refuses what no opcode of this version may have; what depends on the
// opcode is left to CheckDest. dcl and def read their destinations through here as well, so an
// empty mask fails for them too.
bool Decoder::DestToken(D3d9PsDest* dest) {
    uint32_t token;
    if (!Param(&token))
        return false;
    dest->type = D3d9TokenRegisterType(token);
    dest->index = token & 0x7FF;
    dest->mask = token >> 16 & 0xF;
    uint32_t result = token >> 20 & 0xF;
    dest->saturate = result & D3DSPDM_SATURATE;
    dest->shift = Shift(token >> 24 & 0xF);
    if (token & D3D9_TOKEN_RELATIVE)
        return Fail("relative destination (0x%08x)", token);
    if (!dest->mask)
        return Fail("empty write mask (0x%08x)", token);
    // Partial precision is accepted from ps_2_0 but not recorded in the instruction.
    if (result & ~(D3DSPDM_SATURATE | (m_version == V20 ? D3DSPDM_PARTIALPRECISION : 0u)))
        return Fail("result modifier %u not offered (0x%08x)", result, token);
    if (dest->shift && m_version == V20)
        return Fail("ps_2_0 offers no result shift (0x%08x)", token);
    // ps_1_4 takes shifts from -3 to 3, earlier versions from -1 to 2. ps_2_0 can only arrive here
    // with 0.
    if (dest->shift > 3 || dest->shift < -3 || ((dest->shift == 3 || dest->shift < -1) && m_version < V14))
        return Fail("result shift %d not offered by this version", (uint32_t)dest->shift);
    return true;
}

// Only unpacks: whether the register, swizzle and modifier are allowed depends on the opcode and
// the operand's position, which CheckSource looks at once all operands are read.
bool Decoder::SourceToken(D3d9PsSource* source) {
    uint32_t token;
    if (!Param(&token))
        return false;
    source->type = D3d9TokenRegisterType(token);
    source->index = token & 0x7FF;
    source->swizzle = token >> 16 & 0xFF;
    source->modifier = token >> 24 & 0xF;
    if (token & D3D9_TOKEN_RELATIVE)
        return Fail("relative addressing is not offered to pixel shaders (0x%08x)", token);
    return true;
}

bool Decoder::Declaration(D3d9PsInstruction* in) {
    uint32_t first;
    if (!Param(&first) || !DestToken(&in->dest))
        return false;
    in->hasDest = true;
    const D3d9PsDest& d = in->dest;
    if (m_version != V20)
        return Fail("dcl is a ps_2_0 instruction");
    // Instructions are checked against the declarations gathered so far, so these must all come
    // first. A def in between does no harm, as it touches neither counter.
    if (m_arithmetic || m_texCount)
        return Fail("dcl after the program's instructions");
    if (d.shift || d.saturate)
        return Fail("declaration with a result modifier");
    if (d.type == D3DSPR_SAMPLER) {
        in->textureType = first >> 27 & 0xF;
        // The mask keeps every bit but the four of the type, so only bit 31 may be set besides
        // them: 0x90000000 passes it and gives type 2.
        if ((first & 0x87FFFFFF) != 0x80000000u ||
            (in->textureType != D3DSTT_2D && in->textureType != D3DSTT_CUBE && in->textureType != D3DSTT_VOLUME))
            return Fail("sampler declaration 0x%08x names no texture type", first);
        if (d.index >= D3D9_PS_SAMPLERS)
            return Fail("sampler s%u out of range", d.index);
        if (m_samplers & (1u << d.index))
            return Fail("sampler s%u declared twice", d.index);
        m_samplers |= 1u << d.index;
        m_program->samplerType[d.index] = in->textureType;
        return true;
    }
    if (first != D3D9_TOKEN_PS_INPUT)
        return Fail("input declaration 0x%08x carries a usage", first);
    // t0 to t7 take bits 0 to 7 and v0 and v1 bits 8 and 9, so v1 sets 0x200. CheckSource tests
    // the same bits.
    uint32_t bit;
    if (d.type == D3DSPR_TEXTURE && d.index < 8)
        bit = d.index;
    else if (d.type == D3DSPR_INPUT && d.index < 2)
        bit = 8 + d.index;
    else
        return Fail("declaration of register %u of type %u", d.index, d.type);
    if (m_declared & (1u << bit))
        return Fail("register %u of type %u declared twice", d.index, d.type);
    m_declared |= 1u << bit;
    return true;
}

bool Decoder::Definition(D3d9PsInstruction* in) {
    if (!DestToken(&in->dest))
        return false;
    in->hasDest = true;
    const D3d9PsDest& d = in->dest;
    if (d.type != D3DSPR_CONST || d.index >= Constants() || d.mask != D3DSP_WRITEMASK_ALL || d.shift ||
        d.saturate)
        return Fail("def names constants c0 to c%u only", Constants() - 1);
    // These words are raw float bits, where bit 31 is a sign and not the mark of a parameter
    // token. memcpy keeps the pattern exactly.
    for (float& value : in->values) {
        uint32_t bits;
        if (!Take(&bits))
            return false;
        memcpy(&value, &bits, 4);
    }
    return true;
}

// Finds how many registers of the destination's type this opcode may write, then judges the mask.
// The limit starts at 0, so a type the switch does not name, such as a constant, is refused
// whatever its index.
bool Decoder::CheckDest(const PsOp& op, const D3d9PsInstruction& in) {
    const D3d9PsDest& d = in.dest;
    bool tex = op.kind == TEX;
    if (tex && (d.shift || (d.saturate && m_version != V20)))
        return Fail("texture instruction %u with a result modifier", op.opcode);
    uint32_t limit = 0;
    switch (d.type) {
    case D3DSPR_TEMP:
        limit = Temps();
        // Before 1.4 texture instructions deliver into t registers, and temporaries belong to
        // arithmetic.
        if (m_version < V14 && tex)
            limit = 0;
        break;
    case D3DSPR_TEXTURE:
        // From 1.4 on t registers are read-only. texkill is the exception because its token has
        // the form of a destination, though it only tests the register.
        if (m_version < V14 || op.opcode == D3DSIO_TEXKILL)
            limit = TexCoords();
        break;
    case D3DSPR_COLOROUT:
        limit = m_version == V20 && !tex ? 4 : 0;
        break;
    case D3DSPR_DEPTHOUT:
        // Depth is written by a plain mov alone, and there is one such register.
        limit = m_version == V20 && op.opcode == D3DSIO_MOV ? 1 : 0;
        break;
    default:
        break;
    }
    if (d.index >= limit)
        return Fail("opcode %u cannot write register %u of type %u", op.opcode, d.index, d.type);
    if (d.type == D3DSPR_DEPTHOUT)
        m_program->writesDepth = true;
    uint32_t m = d.mask;
    // Colour and alpha are the units here: 0x7 is .rgb, 0x8 is .a and 0xF both. A mask like .rg
    // (0x3) needs 1.4.
    if (m_version < V14 && !tex && m != 0xF && m != 0x7 && m != 0x8)
        return Fail("write mask %u is not .rgba, .rgb or .a", m);
    if (tex && m != 0xF && op.opcode != D3DSIO_TEXCOORD && op.opcode != D3DSIO_TEXKILL)
        return Fail("texture instruction %u writes all four components", op.opcode);
    if (op.opcode == D3DSIO_TEXCOORD && m_version == V14 && m != 0xF && m != 0x7 && m != 0x3)
        return Fail("texcrd writes .rgb or .rg (mask %u)", m);
    if (op.opcode == D3DSIO_TEXCOORD && m_version < V14 && m != 0xF)
        return Fail("texcoord writes all four components");
    if (op.opcode == D3DSIO_BEM && m != 0x3)
        return Fail("bem writes .rg (mask %u)", m);
    // Refuses any bit above the lowest two, so .x, .y and .xy pass.
    if (op.opcode == D3DSIO_SINCOS && (m & ~3u))
        return Fail("sincos writes .x and .y only (mask %u)", m);
    if (op.opcode == D3DSIO_TEXDEPTH && (d.type != D3DSPR_TEMP || d.index != 5))
        return Fail("texdepth names r5");
    return true;
}

// Works like CheckDest with a limit per register type, then checks the swizzle and modifier. It
// needs the operand's position, since some operands of an opcode have rules of their own.
bool Decoder::CheckSource(const PsOp& op, const D3d9PsInstruction& in, uint32_t position) {
    const D3d9PsSource& s = in.source[position];
    bool tex = op.kind == TEX;
    uint32_t limit = 0;
    switch (s.type) {
    case D3DSPR_TEMP:
        limit = Temps();
        if (tex && m_version < V14)
            limit = 0;
        // A lookup whose coordinates were computed is possible only in the second phase, when the
        // first has filled the temporaries.
        if (tex && m_version == V14 && m_phase < 2)
            return Fail("a texture read from r%u before the phase marker", s.index);
        break;
    case D3DSPR_CONST:
        limit = Constants();
        // The one constant a texture instruction reads is the second source of texm3x3spec.
        if (tex && !(op.opcode == D3DSIO_TEXM3x3SPEC && position == 1))
            limit = 0;
        break;
    case D3DSPR_TEXTURE:
        limit = TexCoords();
        // ps_1_4 arithmetic reaches texture coordinates only through temporaries that texcrd or
        // texld filled.
        if (m_version == V14 && !tex)
            limit = 0;
        // The index can be as large as 2047, so it is bounded before the shift; a larger one falls
        // through to the limit test below. The v and sampler cases are guarded in the same way.
        if (m_version == V20 && s.index < 8 && !(m_declared & (1u << s.index)))
            return Fail("t%u is read without a declaration", s.index);
        break;
    case D3DSPR_INPUT:
        limit = tex ? 0 : 2;
        if (m_version == V20 && s.index < 2 && !(m_declared & (1u << (8 + s.index))))
            return Fail("v%u is read without a declaration", s.index);
        if (m_version == V14 && m_phase < 2)
            m_colourInPhase1 = true;
        break;
    case D3DSPR_SAMPLER:
        limit = m_version == V20 && op.opcode == D3DSIO_TEX && position == 1 ? D3D9_PS_SAMPLERS : 0;
        if (limit && s.index < limit && !(m_samplers & (1u << s.index)))
            return Fail("sampler s%u is read without a declaration", s.index);
        break;
    default:
        break;
    }
    // The rows of a matrix op are consecutive registers of its second source.
    uint32_t span = 1;
    if (position == 1) {
        if (op.opcode == D3DSIO_M4x4 || op.opcode == D3DSIO_M3x4)
            span = 4;
        else if (op.opcode == D3DSIO_M4x3 || op.opcode == D3DSIO_M3x3)
            span = 3;
        else if (op.opcode == D3DSIO_M3x2)
            span = 2;
    }
    // All rows must fit, not just the first: in ps_2_0 m4x4 can start at c28 (28 + 4 = 32) but not
    // at c29. The message names the last row.
    if (s.index + span > limit)
        return Fail("opcode %u cannot read register %u of type %u", op.opcode, s.index + span - 1, s.type);
    // Scalar operands name one component.
    bool scalar = op.opcode == D3DSIO_RCP || op.opcode == D3DSIO_RSQ || op.opcode == D3DSIO_EXP ||
                  op.opcode == D3DSIO_LOG || op.opcode == D3DSIO_POW || (op.opcode == D3DSIO_SINCOS && !position) ||
                  (op.opcode == D3DSIO_DP2ADD && position == 2);
    if (scalar && !IsReplicate(s.swizzle))
        return Fail("opcode %u reads one component (swizzle 0x%02x)", op.opcode, s.swizzle);
    // Modifiers and swizzles as each version offers them.
    uint32_t m = s.modifier;
    // The comparisons rely on the numeric order of the modifiers. ps_2_0 takes none or negate,
    // with any swizzle; arithmetic goes up to COMP before 1.4 and up to X2NEG in 1.4, which keeps
    // the dividing modifiers DZ and DW for texture instructions. Those in turn read .xyz or .xyw
    // in 1.4, and DW is not given to a texld from a temporary.
    bool ok;
    if (s.type == D3DSPR_SAMPLER)
        ok = m == D3DSPSM_NONE && s.swizzle == D3D9_SWIZZLE_IDENTITY;
    else if (m_version == V20)
        ok = m <= D3DSPSM_NEG;
    else if (tex && m_version == V14)
        ok = (m == D3DSPSM_NONE || m == D3DSPSM_DZ || m == D3DSPSM_DW) &&
             (s.swizzle == D3D9_SWIZZLE_IDENTITY || s.swizzle == D3d9Swizzle(0, 1, 2, 2) ||
              s.swizzle == D3d9Swizzle(0, 1, 3, 3)) &&
             !(m == D3DSPSM_DW && op.opcode == D3DSIO_TEX && s.type == D3DSPR_TEMP);
    else if (tex)
        ok = (m == D3DSPSM_NONE || m == D3DSPSM_SIGN) && s.swizzle == D3D9_SWIZZLE_IDENTITY &&
             !(s.type == D3DSPR_CONST && m);
    else
        ok = m <= (m_version == V14 ? (uint32_t)D3DSPSM_X2NEG : (uint32_t)D3DSPSM_COMP) &&
             (s.swizzle == D3D9_SWIZZLE_IDENTITY || IsReplicate(s.swizzle));
    if (!ok)
        return Fail("source modifier %u or swizzle 0x%02x not offered to opcode %u", m, s.swizzle, op.opcode);
    return true;
}

// The rules of texture instructions before 2.0: each t register is written
// once, a source is one written before, and the texm3x chains run whole.
bool Decoder::CheckTexture(D3d9PsInstruction* in) {
    uint32_t op = in->opcode, n = in->dest.index;
    // A chain's last instruction reads the rows its pads computed.
    bool ends = op == D3DSIO_TEXM3x2TEX || op == D3DSIO_TEXM3x2DEPTH || op == D3DSIO_TEXM3x3TEX ||
                op == D3DSIO_TEXM3x3SPEC || op == D3DSIO_TEXM3x3VSPEC || op == D3DSIO_TEXM3x3;
    if (ends && !m_chainStep)
        return Fail("opcode %u without the texm3x pads before it", op);
    // Traced for pads on t1 and t2 and texm3x3tex on t3: the first pad sets kind 3, step 1 and
    // next 2; the second must name t2 and makes it step 2 and next 3; the last must name t3 and
    // sets the step back to 0. Anything else in between fails, texkill included.
    if (m_chainStep) {
        bool fits = in->dest.type == D3DSPR_TEXTURE && n == m_chainNext;
        if (m_chainKind == 2)
            fits = fits && (op == D3DSIO_TEXM3x2TEX || op == D3DSIO_TEXM3x2DEPTH);
        else if (m_chainStep == 1)
            fits = fits && op == D3DSIO_TEXM3x3PAD;
        else
            fits = fits && (op == D3DSIO_TEXM3x3TEX || op == D3DSIO_TEXM3x3SPEC || op == D3DSIO_TEXM3x3VSPEC ||
                            op == D3DSIO_TEXM3x3);
        if (!fits)
            return Fail("texm3x%u chain broken at token %u", m_chainKind, in->offset);
    }
    if (op == D3DSIO_TEXM3x2PAD) {
        m_chainKind = 2;
        m_chainStep = 1;
        m_chainNext = n + 1;
    } else if (op == D3DSIO_TEXM3x3PAD) {
        if (m_chainStep == 0)
            m_chainKind = 3;
        m_chainStep++;
        m_chainNext = n + 1;
    } else {
        m_chainStep = 0;
    }
    // texkill writes nothing, so it may name a register already written and does not mark it.
    if (op == D3DSIO_TEXKILL)
        return true;
    // CheckDest has already held n below 4, so the shift is in range.
    if (m_texWritten & (1u << n))
        return Fail("t%u written by two texture instructions", n);
    m_texWritten |= 1u << n;
    if (in->sourceCount && in->source[0].type == D3DSPR_TEXTURE) {
        uint32_t m = in->source[0].index;
        // The instruction's own bit was set just above, so the order test is what refuses reading
        // its own destination. t2 may read t1 if that was written, but not t2 or t3.
        if (m >= n || !(m_texWritten & (1u << m)))
            return Fail("texture instruction reads t%u before a texture instruction wrote it", m);
    }
    return true;
}

bool Decoder::Count(const PsOp& op, const D3d9PsInstruction& in) {
    // A co-issued instruction shares the slot of the one before it, and nop is free. Only ps_2_0
    // uses the table's slot counts: eight sincos at 8 each fill its 64 slots exactly. Before that
    // lrp counts as one like the rest.
    if (op.kind == TEX)
        ++m_texCount;
    else if (!in.coIssue && op.opcode != D3DSIO_NOP)
        m_arithCount += m_version == V20 ? op.slots : 1;
    uint32_t texLimit = m_version == V20 ? 32 : m_version == V14 ? 6 : 4;
    uint32_t arithLimit = m_version == V20 ? 64 : 8;
    if (m_texCount > texLimit)
        return Fail("more than %u texture instructions", texLimit);
    if (m_arithCount > arithLimit)
        return Fail("more than %u arithmetic instruction slots", arithLimit);
    return true;
}

// Reads every operand before checking any, then applies the rules that tie operands, phase and
// neighbours together. The sampler and the counts come last, when the register indices are known
// to be in range.
bool Decoder::Instruction(const PsOp& op, D3d9PsInstruction* in) {
    uint32_t opcode = op.opcode;
    // Operands: texkill and texdepth name a register as a destination; the
    // texture reads of 1.x take fewer sources than ps_2_0's texld.
    uint32_t sources = op.sources;
    if (opcode == D3DSIO_TEX)
        sources = m_version == V20 ? 2 : m_version == V14 ? 1 : 0;
    if (opcode == D3DSIO_TEXCOORD && m_version < V14)
        sources = 0;
    in->hasDest = opcode != D3DSIO_NOP;
    if (in->hasDest && !DestToken(&in->dest))
        return false;
    in->sourceCount = sources;
    for (uint32_t i = 0; i < sources; ++i) {
        if (!SourceToken(&in->source[i]))
            return false;
    }
    if (in->hasDest && !CheckDest(op, *in))
        return false;
    for (uint32_t i = 0; i < sources; ++i) {
        if (!CheckSource(op, *in, i))
            return false;
    }
    bool tex = op.kind == TEX;
    // Versions 1.1 to 1.3 have one fixed condition, r0.a without a modifier; ps_1_4 takes the
    // general source rules.
    if (m_version < V14 && opcode == D3DSIO_CND &&
        !(in->source[0].type == D3DSPR_TEMP && in->source[0].index == 0 &&
          in->source[0].swizzle == D3d9SwizzleReplicate(3) && in->source[0].modifier == D3DSPSM_NONE))
        return Fail("cnd reads its condition from r0.a");
    // Phase 1 is also what a stream without a marker shows at this point, so m_bem lets Run ask at
    // the end whether a marker came.
    if (opcode == D3DSIO_BEM) {
        if (m_phase != 1 || in->source[1].type != D3DSPR_TEMP ||
            (in->source[0].type != D3DSPR_TEMP && in->source[0].type != D3DSPR_CONST))
            return Fail("bem stands before the phase marker and reads temporaries");
        m_bem = true;
    }
    if (opcode == D3DSIO_TEXDEPTH && m_phase != 2)
        return Fail("texdepth stands after the phase marker");
    if (m_version == V14 && opcode == D3DSIO_TEXCOORD && in->source[0].type != D3DSPR_TEXTURE)
        return Fail("texcrd reads texture coordinates");
    if (m_version == V14 && opcode == D3DSIO_TEX && in->source[0].type == D3DSPR_TEMP &&
        in->source[0].index >= Temps())
        return Fail("texld from r%u", in->source[0].index);
    if (m_version == V14 && opcode == D3DSIO_TEXCOORD && in->source[0].modifier == D3DSPSM_DW && in->dest.mask != 3)
        return Fail("texcrd _dw writes .rg");
    // The field chooses a plain, projected or biased lookup; larger values have no meaning here.
    if (m_version == V20 && opcode == D3DSIO_TEX && in->control > D3DSI_TEXLD_BIAS)
        return Fail("texld control %u unknown", in->control);
    if (m_version == V20 && opcode == D3DSIO_TEX && in->source[0].type != D3DSPR_TEMP &&
        in->source[0].type != D3DSPR_TEXTURE)
        return Fail("texld takes its coordinates from r or t registers");
    if (m_version == V20 && opcode == D3DSIO_TEXKILL && in->dest.type != D3DSPR_TEMP &&
        in->dest.type != D3DSPR_TEXTURE)
        return Fail("texkill tests r or t registers");
    // These two write depth without naming a depth register, so CheckDest does not notice it.
    if (opcode == D3DSIO_TEXM3x2DEPTH || opcode == D3DSIO_TEXDEPTH)
        m_program->writesDepth = true;
    if (tex && m_version < V14 && !CheckTexture(in))
        return false;
    // CheckTexture sees only texture instructions, so an arithmetic one inside a chain has to be
    // caught here.
    if (!tex && m_chainStep)
        return Fail("texm3x chain broken at token %u", in->offset);
    // Co-issue: an arithmetic instruction beside the arithmetic one before
    // it, one writing colour, the other alpha.
    if (in->coIssue) {
        // A pair has exactly two members, hence the test that the previous instruction was not
        // itself co-issued. A def, phase marker or texture instruction in between also parts them.
        if (tex || !m_previousArith || !m_hasPrevious || m_previous.coIssue || opcode == D3DSIO_NOP ||
            m_previous.opcode == D3DSIO_NOP)
            return Fail("co-issue of opcode %u without an arithmetic instruction before it", opcode);
        uint32_t a = m_previous.dest.mask, b = in->dest.mask;
        // The masks must be disjoint and exactly one must be alpha alone: 7 with 8 passes, 15 with
        // 8 overlaps, and 1 with 2 fails because neither is alpha.
        if ((a & b) || !((a == 8) ^ (b == 8)))
            return Fail("co-issued instructions write colour and alpha apart (masks %u and %u)", a, b);
    }
    // Before 2.0 the texture instructions of a phase precede its arithmetic. Run clears the flag
    // at the phase marker, so the second phase can begin with lookups again.
    if (tex && m_arithmetic && m_version < V20)
        return Fail("texture instruction %u after arithmetic", opcode);
    if (!tex)
        m_arithmetic = true;
    int sampler = D3d9PixelShaderSampler(*m_program, *in);
    if (sampler >= 0)
        m_program->samplerMask |= 1u << sampler;
    return Count(op, *in);
}

bool Decoder::Run() {
    *m_program = D3d9PsProgram();
    uint32_t version;
    if (!m_tokens || !Take(&version))
        return Fail("no version token");
    m_version = version & 0xFFFF;
    // A high half of 0xFFFF marks a pixel shader: 0xFFFF0104 is ps_1_4.
    if ((version >> 16) != 0xFFFF || !(m_version == V20 || (m_version >= V11 && m_version <= V14)))
        return Fail("version 0x%08x is not ps_1_1 to ps_1_4 or ps_2_0", version);
    // Must be set before the first instruction, as D3d9PixelShaderSampler reads the version from
    // the program.
    m_program->version = version;
    m_program->major = m_version >> 8;
    m_program->minor = m_version & 0xFF;
    m_program->range = m_version == V20 ? 0.0f : m_version == V14 ? 8.0f : 1.0f;
    std::vector<D3d9PsInstruction>& list = m_program->instructions;
    for (;;) {
        uint32_t start = m_at, token;
        if (!Take(&token))
            return false;
        // Bit 31 tells parameters from instructions, so an operand too many is found here even in
        // a 1.x stream that gives no lengths.
        if (token & 0x80000000u)
            return Fail("token %u is a parameter where an instruction was expected (0x%08x)", start, token);
        uint32_t opcode = token & 0xFFFF;
        if (opcode == D3DSIO_END) {
            if (token != D3D9_SHADER_END)
                return Fail("end token 0x%08x carries other bits", token);
            break;
        }
        if (opcode == D3DSIO_COMMENT) {
            uint32_t length = token >> 16 & 0x7FFF;
            // The words of a comment can look like any token and are skipped unread. Testing
            // against what is left keeps m_at within the stream.
            if (length > m_available - m_at)
                return Fail("comment of %u tokens runs past the stream", length);
            m_at += length;
            continue;
        }
        D3d9PsInstruction in;
        in.opcode = opcode;
        in.offset = start;
        in.coIssue = (token & D3DSI_COISSUE) != 0;
        in.control = token >> 16 & 0xFF;
        if (token & 0x30000000u || (in.coIssue && m_version == V20))
            return Fail("instruction token 0x%08x carries control bits", token);
        if (in.control && !(opcode == D3DSIO_TEX && m_version == V20))
            return Fail("instruction token 0x%08x carries control bits", token);
        if (in.coIssue && (opcode == D3DSIO_DEF || opcode == D3DSIO_DCL || opcode == D3DSIO_PHASE))
            return Fail("co-issue of opcode %u", opcode);
        const PsOp* op = nullptr;
        if (opcode == D3DSIO_PHASE) {
            if (m_version != V14 || m_phaseMarker)
                return Fail("phase marker in a stream that takes none");
            if (m_chainStep)
                return Fail("texm3x chain broken by the phase marker");
            if (m_colourInPhase1)
                return Fail("colour registers are read before the phase marker");
            m_phaseMarker = true;
            m_phase = 2;
            m_arithmetic = false;
            // The limits hold per phase, so a ps_1_4 program with a marker gets 6 texture and 8
            // arithmetic instructions twice.
            m_texCount = m_arithCount = 0;
        } else if (opcode == D3DSIO_DEF) {
            if (!Definition(&in))
                return false;
        } else if (opcode == D3DSIO_DCL) {
            if (!Declaration(&in))
                return false;
        } else {
            op = FindOp(opcode);
            if (!op || m_version < op->from || m_version > op->to)
                return Fail("opcode %u is not a ps_%u_%u instruction", opcode, m_version >> 8, m_version & 0xFF);
            in.phase = m_phase;
            if (!Instruction(*op, &in))
                return false;
        }
        uint32_t length = token >> 24 & 0xF;
        uint32_t used = m_at - start - 1;
        // The length counts the parameter tokens only: mad has a destination and three sources, so
        // 4. ps_2_0 must state it; 1.x may leave it 0, and a value other than 0 has to be right.
        if ((m_version == V20 || length) && length != used)
            return Fail("instruction at %u gives its length as %u, not %u", start, length, used);
        list.push_back(in);
        m_previous = in;
        m_hasPrevious = true;
        // op stays null for def, dcl and phase, so nothing can be co-issued with them.
        m_previousArith = op && op->kind == ARITH;
    }
    if (m_chainStep)
        return Fail("texm3x chain left unfinished");
    if (m_bem && !m_phaseMarker)
        return Fail("bem in a stream without a phase marker");
    if (m_version == V14) {
        // While decoding, the phase was taken as 1, since a marker could still come. With none,
        // the whole program is the second phase, and the instructions are relabelled.
        for (D3d9PsInstruction& in : list) {
            if (!m_phaseMarker)
                in.phase = 2;
        }
    }
    // Includes the version and end tokens and any comments.
    m_program->tokenCount = m_at;
    return true;
}

}  // namespace

// Gives the sampler an instruction looks up, or -1 if it samples nothing. ps_2_0 names it as the
// second source; before that the destination's number is also the stage, so a ps_1_4 texld into r3
// samples stage 3 wherever its coordinates come from.
int D3d9PixelShaderSampler(const D3d9PsProgram& program, const D3d9PsInstruction& in) {
    uint32_t version = program.version & 0xFFFF;
    switch (in.opcode) {
    case D3DSIO_TEX:
        if (version == V20)
            return in.sourceCount == 2 ? (int)in.source[1].index : -1;
        return (int)in.dest.index;
    case D3DSIO_TEXBEM:
    case D3DSIO_TEXBEML:
    case D3DSIO_TEXREG2AR:
    case D3DSIO_TEXREG2GB:
    case D3DSIO_TEXREG2RGB:
    case D3DSIO_TEXM3x2TEX:
    case D3DSIO_TEXM3x3TEX:
    case D3DSIO_TEXM3x3SPEC:
    case D3DSIO_TEXM3x3VSPEC:
    case D3DSIO_TEXDP3TEX:
        return (int)in.dest.index;
    default:
        return -1;
    }
}

// On failure the program is emptied, so the instructions, sampler mask and depth flag gathered up
// to the error do not reach the caller.
bool D3d9PixelShaderDecode(const uint32_t* tokens, size_t available, D3d9PsProgram* program, std::string* why) {
    Decoder decoder(tokens, available, program, why);
    if (decoder.Run())
        return true;
    *program = D3d9PsProgram();
    return false;
}
