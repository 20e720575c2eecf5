// The decoder and disassembler of vertex shader token streams.
#include "platform/d3d9/d3d9shader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/d3d9tokens.h"

namespace {

// One row of the arithmetic table. Run reads a destination and then this many sources for an
// opcode; an op with no sources, which is nop, reads no parameters at all.
struct OpInfo {
    uint32_t opcode;
    const char* name;
    uint8_t sources;
    // Added to the program's total, which Run holds to 128 slots for vs_1_1 and 256 for vs_2_0.
    uint8_t slots;
    // Zero for the ops that are not matrix ops. Source widens its range check and register marking
    // to this many registers, for the second source alone.
    uint8_t rows;  // matrix ops: registers the second source spans
    // Such an op is refused in a vs_1_1 stream, so pow decodes under vs_2_0 and fails under
    // vs_1_1.
    bool since20;
};

// Instruction slots follow the versions' counting of their macros.
constexpr OpInfo s_ops[] = {
    {D3DSIO_NOP, "nop", 0, 1, 0, false},     {D3DSIO_MOV, "mov", 1, 1, 0, false},
    {D3DSIO_ADD, "add", 2, 1, 0, false},     {D3DSIO_SUB, "sub", 2, 1, 0, false},
    {D3DSIO_MAD, "mad", 3, 1, 0, false},     {D3DSIO_MUL, "mul", 2, 1, 0, false},
    {D3DSIO_RCP, "rcp", 1, 1, 0, false},     {D3DSIO_RSQ, "rsq", 1, 1, 0, false},
    {D3DSIO_DP3, "dp3", 2, 1, 0, false},     {D3DSIO_DP4, "dp4", 2, 1, 0, false},
    {D3DSIO_MIN, "min", 2, 1, 0, false},     {D3DSIO_MAX, "max", 2, 1, 0, false},
    {D3DSIO_SLT, "slt", 2, 1, 0, false},     {D3DSIO_SGE, "sge", 2, 1, 0, false},
    {D3DSIO_EXP, "exp", 1, 10, 0, false},    {D3DSIO_LOG, "log", 1, 10, 0, false},
    {D3DSIO_LIT, "lit", 1, 3, 0, false},     {D3DSIO_DST, "dst", 2, 1, 0, false},
    {D3DSIO_LRP, "lrp", 3, 2, 0, true},      {D3DSIO_FRC, "frc", 1, 3, 0, false},
    {D3DSIO_M4x4, "m4x4", 2, 4, 4, false},   {D3DSIO_M4x3, "m4x3", 2, 3, 3, false},
    {D3DSIO_M3x4, "m3x4", 2, 4, 4, false},   {D3DSIO_M3x3, "m3x3", 2, 3, 3, false},
    {D3DSIO_M3x2, "m3x2", 2, 2, 2, false},   {D3DSIO_POW, "pow", 2, 3, 0, true},
    {D3DSIO_CRS, "crs", 2, 2, 0, true},      {D3DSIO_SGN, "sgn", 3, 3, 0, true},
    {D3DSIO_ABS, "abs", 1, 1, 0, true},      {D3DSIO_NRM, "nrm", 1, 3, 0, true},
    {D3DSIO_SINCOS, "sincos", 3, 8, 0, true}, {D3DSIO_MOVA, "mova", 1, 1, 0, true},
    {D3DSIO_EXPP, "expp", 1, 1, 0, false},   {D3DSIO_LOGP, "logp", 1, 1, 0, false},
};

// vs_2_0's flow control: the parameters each takes (register types in
// order) and its slots.
struct FlowInfo {
    uint32_t opcode;
    const char* name;
    uint8_t count;
    // Only the first count entries are compared; the zeros in the table are filler.
    uint8_t types[2];
    uint8_t slots;
};

// Run looks here before it looks in s_ops, and the slots of both tables go into the same total. A
// label costs nothing, since it only marks a place.
constexpr FlowInfo s_flow[] = {
    {D3DSIO_CALL, "call", 1, {D3DSPR_LABEL, 0}, 2},
    {D3DSIO_CALLNZ, "callnz", 2, {D3DSPR_LABEL, D3DSPR_CONSTBOOL}, 3},
    {D3DSIO_LOOP, "loop", 2, {D3DSPR_LOOP, D3DSPR_CONSTINT}, 3},
    {D3DSIO_ENDLOOP, "endloop", 0, {0, 0}, 2},
    {D3DSIO_REP, "rep", 1, {D3DSPR_CONSTINT, 0}, 3},
    {D3DSIO_ENDREP, "endrep", 0, {0, 0}, 2},
    {D3DSIO_IF, "if", 1, {D3DSPR_CONSTBOOL, 0}, 3},
    {D3DSIO_ELSE, "else", 0, {0, 0}, 1},
    {D3DSIO_ENDIF, "endif", 0, {0, 0}, 1},
    {D3DSIO_LABEL, "label", 1, {D3DSPR_LABEL, 0}, 0},
    {D3DSIO_RET, "ret", 0, {0, 0}, 1},
};

// Null is an ordinary answer here: it tells Run and the disassembler that the opcode takes
// ordinary operands instead of flow parameters.
const FlowInfo* FindFlow(uint32_t opcode) {
    for (const FlowInfo& op : s_flow) {
        if (op.opcode == opcode)
            return &op;
    }
    return nullptr;
}

const OpInfo* FindOp(uint32_t opcode) {
    for (const OpInfo& op : s_ops) {
        if (op.opcode == opcode)
            return &op;
    }
    return nullptr;
}

// Indexed by the usage number of a dcl token, so the order is fixed. The token's five bits can
// hold 0 to 31, but there are 14 names, and Declaration refuses 14 and above.
const char* const s_usageNames[] = {"position", "blendweight", "blendindices", "normal",   "psize",
                                    "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                    "color",    "fog",         "depth",        "sample"};
constexpr uint32_t USAGES = sizeof(s_usageNames) / sizeof(s_usageNames[0]);

// Reads the stream in a single pass. Run takes an instruction token and hands it to the reader for
// its kind, which consumes the parameter tokens and moves m_at on; a false return from a reader
// ends the decode. The block and label state is set up at construction and not by Run, so one
// Decoder serves one stream.
class Decoder : D3d9TokenCursor {
public:
    Decoder(const uint32_t* tokens, size_t available, D3d9ShaderProgram* program, std::string* why)
        : D3d9TokenCursor(tokens, available, why), m_program(program) {}

    // Empties the program first and fills it while reading, so after a false return it can hold a
    // partial result. D3d9ShaderDecode clears it then.
    bool Run();

private:
    bool Dest(uint32_t opcode, D3d9ShaderDest* dest);
    bool Source(uint32_t opcode, uint32_t position, uint32_t rows, D3d9ShaderSource* source);
    bool Declaration(D3d9ShaderInstruction* instruction);
    bool Definition(D3d9ShaderInstruction* instruction);
    bool IntegerDefinition(D3d9ShaderInstruction* instruction);
    bool Flow(const FlowInfo& op, D3d9ShaderInstruction* instruction);
    // Searches the whole stack and not just its top, because an if inside a loop is still in the
    // loop: with m_blocks at "li" this answers true.
    bool InLoop() const { return m_blocks.find_first_of("lr") != std::string::npos; }

    // Borrowed from the caller, who keeps it alive while the decoder runs.
    D3d9ShaderProgram* m_program;
    // Set from the version token before any instruction is read; the readers choose their rules by
    // it.
    bool m_v20 = false;
    // Open blocks, innermost last: 'i' if, 'e' if after its else, 'l'
    // loop, 'r' rep.
    std::string m_blocks;
    bool m_mainEnded = false;  // the main program's ret was seen
    bool m_inSubroutine = false;
    uint32_t m_label = 0;  // of the subroutine being read
    // Bit n stands for label ln. A call comes before the label it names, so the two masks can be
    // compared only at the end of the stream.
    uint32_t m_labels = 0, m_called = 0;
    // Subroutines holding a loop or rep, and those called inside one: a
    // subroutine of the first kind called in a loop would nest loops.
    uint32_t m_looping = 0, m_calledInLoop = 0;
};

// Reads the parameters of one flow instruction, then updates the block stack and the subroutine
// state. The order matters: the cases below use the label index that the parameter loop has
// checked.
bool Decoder::Flow(const FlowInfo& op, D3d9ShaderInstruction* instruction) {
    if (!m_v20)
        return Fail("opcode %u is not a vs_1 instruction", op.opcode);
    instruction->sourceCount = op.count;
    for (uint32_t i = 0; i < op.count; ++i) {
        uint32_t token;
        if (!Param(&token))
            return false;
        D3d9ShaderSource& source = instruction->source[i];
        source.type = D3d9TokenRegisterType(token);
        source.index = token & 0x7FF;
        source.swizzle = token >> 16 & 0xFF;
        source.modifier = token >> 24 & 0xF;
        // A flow parameter must be a plain register of the type the table gives. Relative
        // addressing and any source modifier are refused, so callnz and if cannot take a negated
        // bool.
        if (source.type != op.types[i] || (token & D3D9_TOKEN_RELATIVE) || source.modifier)
            return Fail("opcode %u takes register type %u, not token 0x%08x", op.opcode, op.types[i], token);
        // There is one loop register, aL, while labels, integers and bools number 0 to 15. The
        // limit also keeps the label shifts below within 32 bits.
        uint32_t limit = source.type == D3DSPR_LOOP ? 1 : 16;
        if (source.index >= limit)
            return Fail("register %u of type %u out of range", source.index, source.type);
    }
    m_program->flow = true;
    // Past the main program's ret only subroutines stand.
    if (m_mainEnded && !m_inSubroutine && op.opcode != D3DSIO_LABEL)
        return Fail("instruction at %u stands outside the main program and its subroutines", instruction->offset);
    switch (op.opcode) {
    case D3DSIO_CALL:
    case D3DSIO_CALLNZ:
        // Keeping calls one deep means that a loop can reach another loop only through a direct
        // call, which is what the m_looping and m_calledInLoop masks record.
        if (m_inSubroutine)
            return Fail("a subroutine calls l%u; calls nest one deep", instruction->source[0].index);
        m_called |= 1u << instruction->source[0].index;
        if (InLoop())
            m_calledInLoop |= 1u << instruction->source[0].index;
        break;
    case D3DSIO_IF:
        // An if that has reached its else is still open, so both letters count, while loops do
        // not. The test runs before the push, so exactly D3D9_VS_IF_DEPTH open ifs are allowed.
        if (std::count_if(m_blocks.begin(), m_blocks.end(), [](char c) { return c == 'i' || c == 'e'; }) >=
            (long)D3D9_VS_IF_DEPTH)
            return Fail("if nested deeper than %u", D3D9_VS_IF_DEPTH);
        m_blocks += 'i';
        break;
    case D3DSIO_ELSE:
        if (m_blocks.empty() || m_blocks.back() != 'i')
            return Fail("else at %u without its if", instruction->offset);
        // Rewriting the letter in place keeps the block open for its endif but makes a second else
        // fail, since else demands an 'i' on top.
        m_blocks.back() = 'e';
        break;
    case D3DSIO_ENDIF:
        if (m_blocks.empty() || (m_blocks.back() != 'i' && m_blocks.back() != 'e'))
            return Fail("endif at %u without its if", instruction->offset);
        m_blocks.pop_back();
        break;
    case D3DSIO_LOOP:
    case D3DSIO_REP:
        if (InLoop())
            return Fail("loop or rep at %u inside another; they do not nest", instruction->offset);
        m_blocks += op.opcode == D3DSIO_LOOP ? 'l' : 'r';
        // Noted by label, because the loops around a call are known at the call and not here. Run
        // joins the two facts at the end.
        if (m_inSubroutine)
            m_looping |= 1u << m_label;
        break;
    case D3DSIO_ENDLOOP:
    case D3DSIO_ENDREP: {
        // The top letter must match the kind, so endrep cannot close a loop, and an if opened
        // inside the loop must be closed first.
        char kind = op.opcode == D3DSIO_ENDLOOP ? 'l' : 'r';
        if (m_blocks.empty() || m_blocks.back() != kind)
            return Fail("opcode %u at %u without its start", op.opcode, instruction->offset);
        m_blocks.pop_back();
        break;
    }
    case D3DSIO_LABEL: {
        uint32_t label = instruction->source[0].index;
        // A label is legal only straight after a ret, the main program's or that of the previous
        // subroutine. Code therefore cannot fall through into a subroutine.
        if (!m_mainEnded || m_inSubroutine)
            return Fail("label l%u does not follow a ret", label);
        if (m_labels & (1u << label))
            return Fail("label l%u defined twice", label);
        m_labels |= 1u << label;
        m_inSubroutine = true;
        m_label = label;
        break;
    }
    case D3DSIO_RET:
        // A ret ends its program or subroutine and is not an early exit, so no if, loop or rep may
        // be open.
        if (!m_blocks.empty())
            return Fail("ret at %u inside a block", instruction->offset);
        if (!m_mainEnded) {
            m_mainEnded = true;
            // Run appends this instruction after Flow returns, hence the one added. If the ret is
            // the fifth instruction, the list holds four now and mainEnd becomes 5, the index just
            // past the ret.
            m_program->mainEnd = (uint32_t)m_program->instructions.size() + 1;
        } else {
            // This is a subroutine's ret: one outside both the main program and a subroutine was
            // refused above the switch.
            m_inSubroutine = false;
        }
        break;
    default:
        break;
    }
    // Only added here; Run compares the total with the limit once this returns.
    m_program->slots += op.slots;
    return true;
}

// Reads defi, with four integers, or defb, with a single value. Both name their register in a
// destination token, and neither adds to the slot count.
bool Decoder::IntegerDefinition(D3d9ShaderInstruction* instruction) {
    if (!m_v20)
        return Fail("opcode %u is not a vs_1 instruction", instruction->opcode);
    bool integer = instruction->opcode == D3DSIO_DEFI;
    uint32_t token;
    if (!Param(&token))
        return false;
    instruction->hasDest = true;
    D3d9ShaderDest& dest = instruction->dest;
    dest.type = D3d9TokenRegisterType(token);
    dest.index = token & 0x7FF;
    dest.mask = token >> 16 & 0xF;
    // Besides the type and index, the mask 0x0FF02000 refuses the destination modifier bits, 20 to
    // 27, and the relative bit, 13.
    if (dest.type != (integer ? D3DSPR_CONSTINT : D3DSPR_CONSTBOOL) || dest.index >= 16 || (token & 0x0FF02000))
        return Fail(integer ? "defi names i0 to i15 only (0x%08x)" : "defb names b0 to b15 only (0x%08x)", token);
    for (uint32_t i = 0; i < (integer ? 4u : 1u); ++i) {
        uint32_t bits;
        if (!Take(&bits))
            return false;
        // An integer keeps its bits as a signed value, so 0xFFFFFFFF becomes -1. A bool is reduced
        // to 0 or 1, whatever nonzero word the stream holds.
        instruction->integers[i] = integer ? (int32_t)bits : bits != 0;
    }
    return true;
}

// Reads the destination token of an arithmetic op, checks that this op may write the register, and
// records temporaries and outputs in the program's masks.
bool Decoder::Dest(uint32_t opcode, D3d9ShaderDest* dest) {
    uint32_t token;
    if (!Param(&token))
        return false;
    dest->type = D3d9TokenRegisterType(token);
    dest->index = token & 0x7FF;
    dest->mask = token >> 16 & 0xF;
    if (token & 0x0FF00000)
        return Fail("destination modifiers are not offered to vertex shaders (0x%08x)", token);
    if (token & D3D9_TOKEN_RELATIVE)
        return Fail("relative destination (0x%08x)", token);
    // With no component selected the instruction would write nothing, so the stream is refused.
    if (!dest->mask)
        return Fail("empty write mask (0x%08x)", token);
    uint32_t limit = 0;
    switch (dest->type) {
    case D3DSPR_TEMP:
        limit = D3D9_VS_TEMPS;
        // The range check stands after the switch, so the index is still unproven here. An index
        // of 32 or more goes to bit 0 to keep the shift defined, and that check then fails the
        // decode.
        m_program->tempMask |= 1u << (dest->index < 32 ? dest->index : 0);
        break;
    case D3DSPR_ADDR:
        // The version decides which op loads the address register: mova in vs_2_0, mov in vs_1_1.
        // The check after the switch is its counterpart and keeps mova from writing anything else.
        if (opcode != (m_v20 ? D3DSIO_MOVA : D3DSIO_MOV))
            return Fail("opcode %u cannot write the address register", opcode);
        if (!m_v20 && dest->mask != 1)
            return Fail("the address register takes x only (mask %u)", dest->mask);
        limit = 1;
        break;
    case D3DSPR_RASTOUT:
        // Position, fog and point size, in that order, as RegisterName prints them.
        limit = 3;
        break;
    case D3DSPR_ATTROUT:
        limit = 2;
        break;
    case D3DSPR_TEXCRDOUT:
        limit = D3D9_VS_TEXCOORDS;
        break;
    default:
        return Fail("register type %u cannot be written", dest->type);
    }
    if (dest->index >= limit)
        return Fail("register %u of type %u out of range", dest->index, dest->type);
    if (opcode == D3DSIO_MOVA && dest->type != D3DSPR_ADDR)
        return Fail("mova writes the address register only");
    // The output mask has a group for each register type: bits 0 to 2 for oPos, oFog and oPts,
    // from bit 4 the colours, from bit 8 the texture coordinates. A write to oT2 sets bit 10.
    if (dest->type == D3DSPR_RASTOUT)
        m_program->outputMask |= 1u << dest->index;
    else if (dest->type == D3DSPR_ATTROUT)
        m_program->outputMask |= 1u << (4 + dest->index);
    else if (dest->type == D3DSPR_TEXCRDOUT)
        m_program->outputMask |= 1u << (8 + dest->index);
    return true;
}

// Reads one source token, and for a relative constant under vs_2_0 the address token after it. The
// position is the operand's place among the sources, and rows comes from the op table.
bool Decoder::Source(uint32_t opcode, uint32_t position, uint32_t rows, D3d9ShaderSource* source) {
    uint32_t token;
    if (!Param(&token))
        return false;
    source->type = D3d9TokenRegisterType(token);
    source->index = token & 0x7FF;
    source->swizzle = token >> 16 & 0xFF;
    source->modifier = token >> 24 & 0xF;
    source->relative = (token & D3D9_TOKEN_RELATIVE) != 0;
    // No modifier and plain negation are the two that pass.
    if (source->modifier > D3DSPSM_NEG)
        return Fail("source modifier %u is not offered to vertex shaders", source->modifier);
    // The rows of a matrix op are consecutive registers of the source.
    uint32_t span = position == 1 && rows ? rows : 1;
    uint32_t limit = 0;
    switch (source->type) {
    case D3DSPR_TEMP:
        limit = D3D9_VS_TEMPS;
        break;
    case D3DSPR_INPUT:
        limit = D3D9_VS_INPUTS;
        break;
    case D3DSPR_CONST:
        limit = D3D9_VS_CONSTANTS;
        break;
    default:
        return Fail("register type %u cannot be read (opcode %u)", source->type, opcode);
    }
    if (source->relative) {
        if (source->type != D3DSPR_CONST)
            return Fail("only constants are addressed through a0 (type %u)", source->type);
        m_program->relative = true;
        if (m_v20) {
            // vs_2_0 names the address register in a token of its own after the source. vs_1_1 has
            // no such token, and reading one there would swallow the next operand.
            uint32_t address;
            if (!Param(&address))
                return false;
            uint32_t type = D3d9TokenRegisterType(address);
            // Both registers exist with index 0 only, so any index bits make the token invalid.
            if ((type != D3DSPR_ADDR && type != D3DSPR_LOOP) || (address & 0x7FF))
                return Fail("relative address token 0x%08x names neither a0 nor aL", address);
            // aL counts in a loop, or in a subroutine that one calls.
            if (type == D3DSPR_LOOP && !InLoop() && !m_inSubroutine)
                return Fail("aL read outside a loop (0x%08x)", address);
            source->relativeLoop = type == D3DSPR_LOOP;
            // Takes the first component of the token's swizzle: for 0x55, which is yyyy, this
            // gives 1 and the disassembler prints a0.y. aL is a single counter, so its component
            // stays 0.
            source->relativeComponent = source->relativeLoop ? 0 : address >> 16 & 3;
        }
        // The base lies in the file; a0 moves it at run time.
        if (source->index >= limit)
            return Fail("constant %u out of range", source->index);
        return true;
    }
    // All rows must fit. With 256 constants, m4x4 on c252 reaches 256 and passes, while on c253 it
    // reaches 257 and fails, naming register 256.
    if (source->index + span > limit)
        return Fail("register %u of type %u out of range", source->index + span - 1, source->type);
    // Marks or checks each row: m4x4 with r4 as its matrix marks r4 to r7 as used. An input must
    // have been declared already, so dcl has to come before the first read.
    for (uint32_t i = 0; i < span; ++i) {
        uint32_t index = source->index + i;
        if (source->type == D3DSPR_TEMP)
            m_program->tempMask |= 1u << index;
        if (source->type == D3DSPR_INPUT && !(m_program->inputMask & (1u << index)))
            return Fail("input v%u is read without a declaration", index);
    }
    return true;
}

// Reads the two tokens of a dcl, usage first and register second, and enters the input in the
// program's tables that Source consults.
bool Decoder::Declaration(D3d9ShaderInstruction* instruction) {
    uint32_t usage, token;
    if (!Param(&usage) || !Param(&token))
        return false;
    // The usage sits in the low five bits and its index in bits 16 to 19: a token of 0x80010005
    // means usage 5, index 1, or texcoord1.
    instruction->usage = usage & 0x1F;
    instruction->usageIndex = usage >> 16 & 0xF;
    if (instruction->usage >= USAGES)
        return Fail("declaration usage %u unknown", instruction->usage);
    instruction->hasDest = true;
    D3d9ShaderDest& dest = instruction->dest;
    dest.type = D3d9TokenRegisterType(token);
    dest.index = token & 0x7FF;
    dest.mask = token >> 16 & 0xF;
    if (dest.type != D3DSPR_INPUT || dest.index >= D3D9_VS_INPUTS)
        return Fail("a declaration names input registers v0 to v15 only (0x%08x)", token);
    if (!dest.mask || (token & 0x0FF02000))
        return Fail("declaration of v%u with mask %u", dest.index, dest.mask);
    // One register can carry one usage, since a second dcl would overwrite the entries below.
    if (m_program->inputMask & (1u << dest.index))
        return Fail("input v%u declared twice", dest.index);
    m_program->inputMask |= 1u << dest.index;
    // An entry means something only where the register's bit is set in inputMask.
    m_program->inputUsage[dest.index] = instruction->usage;
    m_program->inputUsageIndex[dest.index] = instruction->usageIndex;
    return true;
}

// Reads a def: a constant register and four floats. The values stay with the instruction, and a
// def costs no slots.
bool Decoder::Definition(D3d9ShaderInstruction* instruction) {
    uint32_t token;
    if (!Param(&token))
        return false;
    instruction->hasDest = true;
    D3d9ShaderDest& dest = instruction->dest;
    dest.type = D3d9TokenRegisterType(token);
    dest.index = token & 0x7FF;
    dest.mask = token >> 16 & 0xF;
    if (dest.type != D3DSPR_CONST || dest.index >= D3D9_VS_CONSTANTS || (token & 0x0FF02000))
        return Fail("def names constants c0 to c255 only (0x%08x)", token);
    for (float& value : instruction->values) {
        uint32_t bits;
        if (!Take(&bits))
            return false;
        // Copies the bits without converting them, so 0x3F800000 becomes 1.0. A cast of the
        // integer would change the value, and reading it through a float pointer would break the
        // aliasing rules.
        memcpy(&value, &bits, 4);
    }
    return true;
}

bool Decoder::Run() {
    *m_program = D3d9ShaderProgram();
    uint32_t version;
    // The null test comes first so that a missing stream is not read.
    if (!m_tokens || !Take(&version))
        return Fail("no version token");
    if (version != D3D9_VS_VERSION_11 && version != D3D9_VS_VERSION_20)
        return Fail("version 0x%08x is not vs_1_1 or vs_2_0", version);
    m_v20 = version == D3D9_VS_VERSION_20;
    m_program->version = version;
    const uint32_t slotLimit = m_v20 ? 256 : 128;
    // The end token is the one way out that leads to success; the other exits return false.
    for (;;) {
        uint32_t start = m_at, token;
        if (!Take(&token))
            return false;
        // Bit 31 marks parameter tokens. An instruction followed by more parameters than its
        // reader took is caught here, such as a third one after a mov.
        if (token & 0x80000000u)
            return Fail("token %u is a parameter where an instruction was expected (0x%08x)", start, token);
        uint32_t opcode = token & 0xFFFF;
        if (opcode == D3DSIO_END) {
            if (token != D3D9_SHADER_END)
                return Fail("end token 0x%08x carries other bits", token);
            if (!m_blocks.empty())
                return Fail("the stream ends inside a block");
            if (m_inSubroutine)
                return Fail("a subroutine ends without its ret");
            // Leaves the labels that were called and never defined: with 0x6 called and 0x2
            // defined, bit 2 remains and l2 is missing.
            if (m_called & ~m_labels)
                return Fail("a call names a label that does not exist (labels 0x%x, called 0x%x)", m_labels, m_called);
            // Has to wait for the end, because a call inside a loop is read before the body of the
            // subroutine it names.
            if (m_looping & m_calledInLoop)
                return Fail("a loop calls subroutines 0x%x that loop; loops do not nest", m_looping & m_calledInLoop);
            break;
        }
        if (opcode == D3DSIO_COMMENT) {
            uint32_t length = token >> 16 & 0x7FFF;
            // Compares with the tokens left instead of adding to m_at, so a large length cannot
            // wrap round. Comments are skipped whole and leave no instruction behind.
            if (length > m_available - m_at)
                return Fail("comment of %u tokens runs past the stream", length);
            m_at += length;
            continue;
        }
        // The mask covers bits 16 to 23 and 28 to 30. Bits 24 to 27 are left out because they hold
        // the length that is checked below.
        if (token & 0x70FF0000u)
            return Fail("instruction token 0x%08x carries control bits", token);
        D3d9ShaderInstruction instruction;
        instruction.opcode = opcode;
        instruction.offset = start;
        if (opcode == D3DSIO_DCL) {
            if (!Declaration(&instruction))
                return false;
        } else if (opcode == D3DSIO_DEF) {
            if (!Definition(&instruction))
                return false;
        } else if (opcode == D3DSIO_DEFI || opcode == D3DSIO_DEFB) {
            if (!IntegerDefinition(&instruction))
                return false;
        } else if (const FlowInfo* flow = FindFlow(opcode)) {
            if (!Flow(*flow, &instruction))
                return false;
            if (m_program->slots > slotLimit)
                return Fail("more than %u instruction slots", slotLimit);
        } else {
            if (m_mainEnded && !m_inSubroutine)
                return Fail("instruction at %u stands outside the main program and its subroutines", start);
            const OpInfo* op = FindOp(opcode);
            if (!op || (op->since20 && !m_v20))
                return Fail("opcode %u is not a vs_%u instruction", opcode, m_v20 ? 2 : 1);
            // The destination token stands before the sources in the stream, so it has to be read
            // first.
            if (opcode == D3DSIO_MOVA || op->sources) {
                instruction.hasDest = true;
                if (!Dest(opcode, &instruction.dest))
                    return false;
            }
            instruction.sourceCount = op->sources;
            for (uint32_t i = 0; i < op->sources; ++i) {
                if (!Source(opcode, i, op->rows, &instruction.source[i]))
                    return false;
            }
            m_program->slots += op->slots;
            if (m_program->slots > slotLimit)
                return Fail("more than %u instruction slots", slotLimit);
        }
        // The length counts the parameter tokens without the instruction token. A mad has 4, or 5
        // in vs_2_0 when one source is relative. vs_2_0 must give it exactly, while vs_1_1 may
        // leave it at 0.
        uint32_t length = token >> 24 & 0xF;
        uint32_t used = m_at - start - 1;
        if ((m_v20 || length) && length != used)
            return Fail("instruction at %u gives its length as %u, not %u", start, length, used);
        // Appended only after all its checks have passed. Flow relies on this when it works out
        // mainEnd.
        m_program->instructions.push_back(instruction);
    }
    m_program->tokenCount = m_at;
    // Without a ret there can be no subroutines, so the main program is the whole list.
    if (!m_mainEnded)
        m_program->mainEnd = (uint32_t)m_program->instructions.size();
    return true;
}

const char s_components[] = "xyzw";

// Gives the assembler name of a register. An unknown type is printed with its numbers, as in
// "?9_3", so the disassembler has text for it too.
std::string RegisterName(uint32_t type, uint32_t index) {
    // Room for the longest case, two ten-digit numbers with "?", "_" and the terminator, which is
    // 23 characters.
    char text[24];
    switch (type) {
    case D3DSPR_TEMP:
        snprintf(text, sizeof(text), "r%u", index);
        break;
    case D3DSPR_INPUT:
        snprintf(text, sizeof(text), "v%u", index);
        break;
    case D3DSPR_CONST:
        snprintf(text, sizeof(text), "c%u", index);
        break;
    case D3DSPR_ADDR:
        snprintf(text, sizeof(text), "a%u", index);
        break;
    case D3DSPR_RASTOUT:
        return index == 0 ? "oPos" : index == 1 ? "oFog" : "oPts";
    case D3DSPR_ATTROUT:
        snprintf(text, sizeof(text), "oD%u", index);
        break;
    case D3DSPR_TEXCRDOUT:
        snprintf(text, sizeof(text), "oT%u", index);
        break;
    case D3DSPR_CONSTINT:
        snprintf(text, sizeof(text), "i%u", index);
        break;
    case D3DSPR_CONSTBOOL:
        snprintf(text, sizeof(text), "b%u", index);
        break;
    case D3DSPR_LOOP:
        return "aL";
    case D3DSPR_LABEL:
        snprintf(text, sizeof(text), "l%u", index);
        break;
    default:
        snprintf(text, sizeof(text), "?%u_%u", type, index);
    }
    return text;
}

// A full mask is left out, as assembler text does; 0x5 gives ".xz".
std::string Mask(uint32_t mask) {
    if (mask == D3DSP_WRITEMASK_ALL)
        return "";
    std::string text = ".";
    for (uint32_t c = 0; c < 4; ++c) {
        if (mask & (1u << c))
            text += s_components[c];
    }
    return text;
}

// Each component takes two bits, x lowest. Identity prints nothing, 0x55 repeats one component and
// prints ".y", and 0x1B prints ".wzyx".
std::string Swizzle(uint32_t swizzle) {
    if (swizzle == D3D9_SWIZZLE_IDENTITY)
        return "";
    std::string text = ".";
    if (swizzle == D3d9SwizzleReplicate(swizzle & 3))
        return text + s_components[swizzle & 3];
    for (uint32_t c = 0; c < 4; ++c)
        text += s_components[swizzle >> (2 * c) & 3];
    return text;
}

std::string SourceText(const D3d9ShaderSource& source) {
    std::string text = source.modifier == D3DSPSM_NEG ? "-" : "";
    if (source.relative && source.relativeLoop) {
        char index[40];
        // When the index is 0 the chosen format has no conversion, and snprintf ignores the extra
        // argument.
        snprintf(index, sizeof(index), source.index ? "c[aL + %u]" : "c[aL]", source.index);
        text += index;
    } else if (source.relative) {
        char index[40];
        if (source.index)
            snprintf(index, sizeof(index), "c[a0.%c + %u]", s_components[source.relativeComponent], source.index);
        else
            snprintf(index, sizeof(index), "c[a0.%c]", s_components[source.relativeComponent]);
        text += index;
    } else {
        text += RegisterName(source.type, source.index);
    }
    return text + Swizzle(source.swizzle);
}

}  // namespace

// On failure the program is left empty instead of half filled, and the reason goes to why.
bool D3d9ShaderDecode(const uint32_t* tokens, size_t available, D3d9ShaderProgram* program, std::string* why) {
    Decoder decoder(tokens, available, program, why);
    if (decoder.Run())
        return true;
    *program = D3d9ShaderProgram();
    return false;
}

// Does not return null: an unknown opcode gives "?". The names are string literals, so the caller
// has nothing to free.
const char* D3d9ShaderOpcodeName(uint32_t opcode) {
    if (opcode == D3DSIO_DCL)
        return "dcl";
    if (opcode == D3DSIO_DEF)
        return "def";
    if (opcode == D3DSIO_DEFI)
        return "defi";
    if (opcode == D3DSIO_DEFB)
        return "defb";
    if (const FlowInfo* flow = FindFlow(opcode))
        return flow->name;
    const OpInfo* op = FindOp(opcode);
    return op ? op->name : "?";
}

// Writes the version line and then one line for each instruction. Any version other than vs_2_0 is
// headed vs_1_1, and that includes an empty program.
std::string D3d9ShaderDisassemble(const D3d9ShaderProgram& program) {
    std::string text = program.version == D3D9_VS_VERSION_20 ? "vs_2_0\n" : "vs_1_1\n";
    char line[160];
    for (const D3d9ShaderInstruction& in : program.instructions) {
        std::string dest = in.hasDest ? RegisterName(in.dest.type, in.dest.index) + Mask(in.dest.mask) : "";
        if (in.opcode == D3DSIO_DCL) {
            std::string usage = in.usage < USAGES ? s_usageNames[in.usage] : "?";
            // texcoord carries its number even when it is 0, giving dcl_texcoord0. Other usages
            // show it from 1 up, so dcl_color and dcl_color1.
            if (in.usageIndex || usage == "texcoord")
                usage += std::to_string(in.usageIndex);
            text += "dcl_" + usage + " " + dest + "\n";
            continue;
        }
        if (in.opcode == D3DSIO_DEF) {
            // %g keeps six significant digits, so the text can differ slightly from the stored
            // float.
            snprintf(line, sizeof(line), "def %s, %g, %g, %g, %g\n", dest.c_str(), (double)in.values[0],
                     (double)in.values[1], (double)in.values[2], (double)in.values[3]);
            text += line;
            continue;
        }
        if (in.opcode == D3DSIO_DEFI || in.opcode == D3DSIO_DEFB) {
            if (in.opcode == D3DSIO_DEFI)
                snprintf(line, sizeof(line), "defi %s, %d, %d, %d, %d\n", dest.c_str(), in.integers[0], in.integers[1],
                         in.integers[2], in.integers[3]);
            else
                snprintf(line, sizeof(line), "defb %s, %s\n", dest.c_str(), in.integers[0] ? "true" : "false");
            text += line;
            continue;
        }
        text += D3d9ShaderOpcodeName(in.opcode);
        if (in.hasDest)
            text += " " + dest;
        // The first parameter follows a space when there is no destination, as in "callnz l1, b0".
        // Flow parameters print as bare registers, because their swizzle bits are stored but would
        // only clutter a label or a bool.
        for (uint32_t i = 0; i < in.sourceCount; ++i)
            text += (in.hasDest || i ? ", " : " ") + (FindFlow(in.opcode) ? RegisterName(in.source[i].type, in.source[i].index) : SourceText(in.source[i]));
        text += "\n";
    }
    return text;
}
