/*
 * Runs a decoded Direct3D 9 vertex shader on the CPU for one set of inputs and returns the
 * registers it wrote. VsRun makes two passes over the instruction list: the first stores the
 * constants the shader defines for itself, the second executes from index 0 with a program counter
 * that branches, loops and calls move about. Machine holds the registers between instructions.
 * Each arithmetic instruction reads its sources through Machine::Read, computes a full
 * four-component value, then writes the masked components through Machine::Dest or into the
 * address register.
 */
#include "engine/gr/dx9/tests/vsinterp.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The program and inputs are held by reference, so both must outlive the machine. Temporaries,
// address and loop registers, and the integer and bool constants start at zero or false.
struct Machine {
    const D3d9ShaderProgram& program;
    const VsInputs& in;
    VsVec r[D3D9_VS_TEMPS] = {};
    int a0[4] = {};
    int aL = 0;
    int32_t integers[16][4] = {};
    bool bools[16] = {};
    // Marks the float constants the shader defines itself; these take precedence over the caller's
    // values in `in.c`.
    bool defined[256] = {};
    VsVec defs[256] = {};
    VsOutputs out;

    Machine(const D3d9ShaderProgram& p, const VsInputs& i) : program(p), in(i) {}

    // An index outside 0 to 255, which relative addressing can produce in either direction, reads
    // as zeros instead of running off the arrays.
    VsVec Constant(int index) const {
        if (index < 0 || index >= 256)
            return {0, 0, 0, 0};
        return defined[index] ? defs[index] : in.c[index];
    }
    // `row` steps to the following registers, which is how the matrix instructions fetch their
    // later rows.
    VsVec Register(const D3d9ShaderSource& s, uint32_t row) const {
        switch (s.type) {
        case D3DSPR_TEMP:
            return r[s.index + row];
        case D3DSPR_INPUT:
            return in.v[s.index + row];
        default:
            // The sum is signed, so a negative offset reaches Constant as a negative index: c2
            // with a0 at -3 asks for -1 and reads zeros. Without relative addressing the offset is
            // 0.
            return Constant((s.relative ? s.relativeLoop ? aL : a0[s.relativeComponent] : 0) + (int)(s.index + row));
        }
    }
    // The swizzle picks the component first and negation applies to what it picked. Negation is
    // the one modifier handled here; with another, the value is read as it stands.
    VsVec Read(const D3d9ShaderSource& s, uint32_t row = 0) const {
        VsVec base = Register(s, row), v;
        for (uint32_t c = 0; c < 4; ++c)
            v[c] = s.modifier == D3DSPSM_NEG ? -base[s.Component(c)] : base[s.Component(c)];
        return v;
    }
    // Address register writes don't come through here, since VsRun converts them to integers
    // itself.
    VsVec* Dest(const D3d9ShaderDest& d) {
        switch (d.type) {
        case D3DSPR_TEMP:
            return &r[d.index];
        case D3DSPR_RASTOUT:
            return d.index == 0 ? &out.position : d.index == 1 ? &out.fog : &out.pointSize;
        case D3DSPR_ATTROUT:
            return &out.color[d.index];
        default:
            return &out.texCoord[d.index];
        }
    }
};

float Dot3(const VsVec& a, const VsVec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
float Dot4(const VsVec& a, const VsVec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}
VsVec Splat(float v) {
    return {v, v, v, v};
}

}  // namespace

VsOutputs VsRun(const D3d9ShaderProgram& program, const VsInputs& inputs) {
    Machine m(program, inputs);
    const bool v20 = program.version == D3D9_VS_VERSION_20;
    const auto& list = program.instructions;
    // Definitions are gathered before anything executes, so they hold wherever they stand in the
    // list and whichever branches are taken.
    for (const D3d9ShaderInstruction& in : list) {
        if (in.opcode == D3DSIO_DEF) {
            m.defined[in.dest.index] = true;
            for (uint32_t c = 0; c < 4; ++c)
                m.defs[in.dest.index][c] = in.values[c];
        } else if (in.opcode == D3DSIO_DEFI) {
            std::copy(in.integers, in.integers + 4, m.integers[in.dest.index]);
        } else if (in.opcode == D3DSIO_DEFB) {
            m.bools[in.dest.index] = in.integers[0] != 0;
        }
    }
    // Flow control as the token documents it, walked with a program counter:
    // the partner of an if, else or loop start is found by nesting.
    auto partner = [&](size_t at, std::initializer_list<uint32_t> ends) {
        // Counts the blocks opened since `at`, so an else or end belonging to an inner block is
        // passed over. With ifs at 2 and 4 and endifs at 6 and 8, the search from 2 goes to depth
        // 1 at 4, back to 0 at 6, and returns 8. With no match it returns the list size, which
        // ends the run.
        int depth = 0;
        for (size_t n = at + 1; n < list.size(); ++n) {
            uint32_t op = list[n].opcode;
            if (op == D3DSIO_IF || op == D3DSIO_LOOP || op == D3DSIO_REP)
                ++depth;
            else if (depth && (op == D3DSIO_ENDIF || op == D3DSIO_ENDLOOP || op == D3DSIO_ENDREP))
                --depth;
            else if (!depth && std::find(ends.begin(), ends.end(), op) != ends.end())
                return n;
        }
        return list.size();
    };
    struct Loop {
        size_t start;
        // Passes still to run, counting the current one.
        int left;
        int step;
    };
    std::vector<Loop> loops;
    std::vector<size_t> returns;
    size_t pc = 0;
    while (pc < list.size()) {
        const D3d9ShaderInstruction& in = list[pc++];
        // The constant register that steers flow control is the last source: the bool of an if or
        // callnz, the integer of a loop or rep.
        const uint32_t k = in.sourceCount ? in.source[in.sourceCount - 1].index : 0;
        switch (in.opcode) {
        case D3DSIO_IF:
            // `pc` has already moved on, hence the -1. Landing one past an else runs the else
            // branch; landing one past an endif skips the whole block.
            if (!m.bools[k])
                pc = partner(pc - 1, {D3DSIO_ELSE, D3DSIO_ENDIF}) + 1;
            continue;
        case D3DSIO_ELSE:
            // An else is reached only by running off the end of the taken branch, so the other
            // branch is skipped.
            pc = partner(pc - 1, {D3DSIO_ENDIF}) + 1;
            continue;
        case D3DSIO_REP:
        case D3DSIO_LOOP: {
            // The integer constant holds count, start and step. Within the clamps, {3, 5, 2} runs
            // the body three times with aL at 5, 7 and 9.
            int count = std::clamp(m.integers[k][0], 0, D3D9_VS_LOOP_MAX);
            if (in.opcode == D3DSIO_LOOP)
                m.aL = std::clamp(m.integers[k][1], 0, D3D9_VS_LOOP_START_MAX);
            // The end instruction tests after the body, so a count of zero has to skip the body
            // here.
            if (!count) {
                pc = partner(pc - 1, {D3DSIO_ENDLOOP, D3DSIO_ENDREP}) + 1;
                continue;
            }
            loops.push_back({pc, count,
                             in.opcode == D3DSIO_LOOP
                                 ? std::clamp(m.integers[k][2], D3D9_VS_LOOP_STEP_MIN, D3D9_VS_LOOP_STEP_MAX)
                                 : 0});
            continue;
        }
        case D3DSIO_ENDLOOP:
        case D3DSIO_ENDREP:
            // A rep was pushed with step 0, so its end leaves aL as it was.
            m.aL += loops.back().step;
            if (--loops.back().left > 0)
                pc = loops.back().start;
            else
                loops.pop_back();
            continue;
        case D3DSIO_CALL:
        case D3DSIO_CALLNZ:
            if (in.opcode == D3DSIO_CALL || m.bools[k]) {
                returns.push_back(pc);
                // Subroutine labels are searched for from the end of the main program on. The
                // label is the first source, while callnz has its bool as the last.
                for (size_t n = program.mainEnd; n < list.size(); ++n) {
                    if (list[n].opcode == D3DSIO_LABEL && list[n].source[0].index == in.source[0].index)
                        pc = n + 1;
                }
            }
            continue;
        case D3DSIO_RET:
            // A return with no call pending ends the program.
            if (returns.empty()) {
                pc = list.size();
            } else {
                pc = returns.back();
                returns.pop_back();
            }
            continue;
        default:
            break;
        }
        if (!in.hasDest || in.opcode == D3DSIO_DCL || in.opcode == D3DSIO_DEF || in.opcode == D3DSIO_DEFI ||
            in.opcode == D3DSIO_DEFB)
            continue;
        // Sources are all copied before anything is written, so an instruction may use one
        // register as both source and destination.
        VsVec s[3];
        for (uint32_t i = 0; i < in.sourceCount; ++i)
            s[i] = m.Read(in.source[i]);
        VsVec value = {};
        switch (in.opcode) {
        case D3DSIO_MOV:
        case D3DSIO_MOVA:
            value = s[0];
            break;
        case D3DSIO_ADD:
            for (int c = 0; c < 4; ++c)
                value[c] = s[0][c] + s[1][c];
            break;
        case D3DSIO_SUB:
            for (int c = 0; c < 4; ++c)
                value[c] = s[0][c] - s[1][c];
            break;
        case D3DSIO_MAD:
            for (int c = 0; c < 4; ++c)
                value[c] = s[0][c] * s[1][c] + s[2][c];
            break;
        case D3DSIO_MUL:
            for (int c = 0; c < 4; ++c)
                value[c] = s[0][c] * s[1][c];
            break;
        case D3DSIO_RCP:
            // Scalar instructions take their operand from the fourth component after the swizzle,
            // which a replicating swizzle fills with the chosen one.
            value = Splat(1.0f / s[0][3]);
            break;
        case D3DSIO_RSQ:
            value = Splat(1.0f / std::sqrt(std::fabs(s[0][3])));
            break;
        case D3DSIO_DP3:
            value = Splat(Dot3(s[0], s[1]));
            break;
        case D3DSIO_DP4:
            value = Splat(Dot4(s[0], s[1]));
            break;
        case D3DSIO_MIN:
            for (int c = 0; c < 4; ++c)
                value[c] = std::min(s[0][c], s[1][c]);
            break;
        case D3DSIO_MAX:
            for (int c = 0; c < 4; ++c)
                value[c] = std::max(s[0][c], s[1][c]);
            break;
        case D3DSIO_SLT:
            for (int c = 0; c < 4; ++c)
                value[c] = s[0][c] < s[1][c] ? 1.0f : 0.0f;
            break;
        case D3DSIO_SGE:
            for (int c = 0; c < 4; ++c)
                value[c] = s[0][c] >= s[1][c] ? 1.0f : 0.0f;
            break;
        case D3DSIO_EXP:
            value = Splat(std::exp2(s[0][3]));
            break;
        case D3DSIO_LOG:
            value = Splat(std::log2(std::fabs(s[0][3])));
            break;
        case D3DSIO_EXPP: {
            float w = s[0][3];
            if (v20) {
                value = Splat(std::exp2(w));
            } else {
                float f = std::floor(w);
                // Before version 2.0 the result comes in parts: for w = 2.5 it is 4, 0.5, about
                // 5.657 and 1.
                value = {std::exp2(f), w - f, std::exp2(w), 1.0f};
            }
            break;
        }
        case D3DSIO_LOGP: {
            float a = std::fabs(s[0][3]);
            if (v20) {
                value = Splat(std::log2(a));
            } else {
                float e = std::floor(std::log2(a));
                // Exponent, mantissa, full logarithm and 1: an input of 10 gives 3, 1.25, about
                // 3.32 and 1.
                value = {e, a / std::exp2(e), std::log2(a), 1.0f};
            }
            break;
        }
        case D3DSIO_LIT:
            value = {1.0f, 0.0f, 0.0f, 1.0f};
            // The specular term needs both the first and second inputs positive. Inputs x = 0.5, y
            // = 0.5, w = 2 give 1, 0.5, 0.25, 1.
            if (s[0][0] > 0.0f) {
                value[1] = s[0][0];
                if (s[0][1] > 0.0f)
                    value[2] = std::pow(s[0][1], std::clamp(s[0][3], -127.9961f, 127.9961f));
            }
            break;
        case D3DSIO_DST:
            // With the usual operands (_, d*d, d*d, _) and (_, 1/d, _, 1/d) this yields 1, d, d*d,
            // 1/d.
            value = {1.0f, s[0][1] * s[1][1], s[0][2], s[1][3]};
            break;
        case D3DSIO_LRP:
            for (int c = 0; c < 4; ++c)
                value[c] = s[0][c] * (s[1][c] - s[2][c]) + s[2][c];
            break;
        case D3DSIO_FRC:
            // Flooring keeps the fraction non-negative: -1.25 gives 0.75.
            for (int c = 0; c < 4; ++c)
                value[c] = s[0][c] - std::floor(s[0][c]);
            break;
        case D3DSIO_M4x4:
        case D3DSIO_M4x3:
        case D3DSIO_M3x4:
        case D3DSIO_M3x3:
        case D3DSIO_M3x2: {
            // In the opcode names the first digit is the width of the dot product and the second
            // the number of rows, so M4x3 is three four-component products. Components past the
            // last row stay 0.
            uint32_t rows = in.opcode == D3DSIO_M4x4 || in.opcode == D3DSIO_M3x4 ? 4
                            : in.opcode == D3DSIO_M3x2                           ? 2
                                                                                 : 3;
            bool four = in.opcode == D3DSIO_M4x4 || in.opcode == D3DSIO_M4x3;
            for (uint32_t k = 0; k < rows; ++k) {
                VsVec row = m.Read(in.source[1], k);
                value[k] = four ? Dot4(s[0], row) : Dot3(s[0], row);
            }
            break;
        }
        case D3DSIO_POW:
            value = Splat(std::pow(std::fabs(s[0][3]), s[1][3]));
            break;
        case D3DSIO_CRS:
            value = {s[0][1] * s[1][2] - s[0][2] * s[1][1], s[0][2] * s[1][0] - s[0][0] * s[1][2],
                     s[0][0] * s[1][1] - s[0][1] * s[1][0], 0.0f};
            break;
        case D3DSIO_SGN:
            for (int c = 0; c < 4; ++c)
                value[c] = s[0][c] > 0.0f ? 1.0f : s[0][c] < 0.0f ? -1.0f : 0.0f;
            break;
        case D3DSIO_ABS:
            for (int c = 0; c < 4; ++c)
                value[c] = std::fabs(s[0][c]);
            break;
        case D3DSIO_NRM: {
            float scale = 1.0f / std::sqrt(Dot3(s[0], s[0]));
            for (int c = 0; c < 4; ++c)
                value[c] = s[0][c] * scale;
            break;
        }
        case D3DSIO_SINCOS:
            value = {std::cos(s[0][3]), std::sin(s[0][3]), 0.0f, 0.0f};
            break;
        default:
            // An opcode without a case here writes nothing.
            continue;
        }
        if (in.dest.type == D3DSPR_ADDR) {
            for (uint32_t c = 0; c < 4; ++c) {
                if (!(in.dest.mask & (1u << c)))
                    continue;
                float x = value[c];
                // MOVA rounds to nearest with halves away from zero, while the other opcodes
                // floor: -1.2 becomes -1 by MOVA but -2 by MOV.
                m.a0[c] = in.opcode == D3DSIO_MOVA ? (int)std::trunc(x + (x > 0 ? 0.5f : x < 0 ? -0.5f : 0.0f))
                                                   : (int)std::floor(x);
            }
            continue;
        }
        VsVec* dest = m.Dest(in.dest);
        for (uint32_t c = 0; c < 4; ++c) {
            // Components outside the mask keep their earlier value.
            if (in.dest.mask & (1u << c))
                (*dest)[c] = value[c];
        }
    }
    // Colours are clamped once at the end; position, fog, point size and texture coordinates are
    // returned as written.
    for (VsVec& color : m.out.color) {
        for (float& c : color)
            c = std::clamp(c, 0.0f, 1.0f);
    }
    return m.out;
}
