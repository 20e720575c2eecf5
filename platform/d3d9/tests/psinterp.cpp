// The reference pixel shader interpreter.
#include "platform/d3d9/tests/psinterp.h"

#include <algorithm>
#include <cmath>

namespace {

// State of one pixel's run. Run takes each instruction in order, Value computes its four
// components and Store applies the destination's shift, saturation, range and write mask. The
// program and the inputs are held by reference, so both must outlive the machine.
struct PsMachine {
    const D3d9PsProgram& p;
    const PsInputs& in;
    // The low word of the token, major version in the high byte: 0x104 is 1.4 and 0x200 is 2.0, so
    // versions compare as plain numbers.
    uint32_t version;
    // Everything starts at zero, so a component read before it is written gives 0.
    PsVec r[12] = {};
    PsVec t[8] = {};  // before 1.4: the texture registers
    PsVec oC[4] = {};
    // Constants from DEF instructions. Where defined[index] is set, Register reads them in place
    // of the caller's constant of the same index.
    PsVec defs[32] = {};
    bool defined[32] = {};
    // Rows of a texture matrix, carried from the pad instructions to the one that finishes the
    // matrix; pad is the next row to fill.
    float rows[3] = {};
    uint32_t pad = 0;
    PsResult result;

    PsMachine(const D3d9PsProgram& program, const PsInputs& inputs)
        : p(program), in(inputs), version(program.version & 0xFFFF) {}

    bool Before14() const { return version < 0x104; }

    // A range of zero or less means no limit. With a range of 8, 9.5 becomes 8 and -9.5 becomes
    // -8.
    float Clamp(float x) const {
        if (p.range <= 0)
            return x;
        return std::min(std::max(x, -p.range), p.range);
    }

    PsVec Register(uint32_t type, uint32_t index) const {
        switch (type) {
        case D3DSPR_TEMP:
            return r[index];
        case D3DSPR_TEXTURE:
            // Before 1.4 this is what an earlier instruction stored in the register; from 1.4 on
            // it is the interpolated coordinate itself, unclamped.
            return Before14() ? t[index] : in.texCoord[index];
        case D3DSPR_INPUT:
            return in.color[index];
        case D3DSPR_CONST: {
            // Constants of every 1.x version read within -1 to 1, whatever
            // range its temporaries have.
            PsVec v = defined[index] ? defs[index] : in.c[index];
            if (p.range > 0) {
                for (float& x : v)
                    x = std::clamp(x, -1.0f, 1.0f);
            }
            return v;
        }
        case D3DSPR_COLOROUT:
            return oC[index];
        default:
            return {};
        }
    }

    // Swizzles first, then applies the modifier, so the divisor of DZ or DW is the third or fourth
    // component after the swizzle. The row offset lets Matrix step through consecutive registers.
    PsVec Source(const D3d9PsSource& s, uint32_t row = 0) const {
        PsVec raw = Register(s.type, s.index + row), v;
        for (uint32_t c = 0; c < 4; ++c)
            v[c] = raw[s.Component(c)];
        switch (s.modifier) {
        // These two mix components, so they return before the per-component loop below. The last
        // two components become 1, and a zero divisor is not caught.
        case D3DSPSM_DZ:
            return {v[0] / v[2], v[1] / v[2], 1, 1};
        case D3DSPSM_DW:
            return {v[0] / v[3], v[1] / v[3], 1, 1};
        default:
            break;
        }
        // For x = 0.75, BIAS gives 0.25, SIGN 0.5, COMP 0.25 and X2 1.5; BIASNEG, SIGNNEG and
        // X2NEG give the negated results.
        for (float& x : v) {
            switch (s.modifier) {
            case D3DSPSM_NEG:
                x = -x;
                break;
            case D3DSPSM_BIAS:
                x = x - 0.5f;
                break;
            case D3DSPSM_BIASNEG:
                x = 0.5f - x;
                break;
            case D3DSPSM_SIGN:
                x = 2 * x - 1;
                break;
            case D3DSPSM_SIGNNEG:
                x = 1 - 2 * x;
                break;
            case D3DSPSM_COMP:
                x = 1 - x;
                break;
            case D3DSPSM_X2:
                x = 2 * x;
                break;
            case D3DSPSM_X2NEG:
                x = -2 * x;
                break;
            default:
                break;
            }
        }
        return v;
    }

    // Calling an empty std::function throws std::bad_function_call, so a program that samples
    // needs in.sample set.
    PsVec Sample(uint32_t sampler, const PsVec& coord) const { return in.sample(sampler, coord); }

    static float Dot3(const PsVec& a, const PsVec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
    static float Dot4(const PsVec& a, const PsVec& b) { return Dot3(a, b) + a[3] * b[3]; }
    static PsVec All(float x) { return {x, x, x, x}; }

    // Source 1 names the first of `rows` consecutive registers, each read with the same swizzle
    // and modifier. Component k of the result is the dot product with row k; components past the
    // last row stay 0.
    PsVec Matrix(const D3d9PsInstruction& i, uint32_t rows, bool four) const {
        PsVec a = Source(i.source[0]), out = {};
        for (uint32_t k = 0; k < rows; ++k) {
            PsVec b = Source(i.source[1], k);
            out[k] = four ? Dot4(a, b) : Dot3(a, b);
        }
        return out;
    }

    // False for instructions that write no register.
    bool Value(const D3d9PsInstruction& i, PsVec* out) {
        auto s = [&](uint32_t k) { return Source(i.source[k]); };
        uint32_t n = i.dest.index;
        // Before 1.4 the destination index is also the texture stage. A temporary may have an
        // index above 7, and falling back to 0 keeps the reference inside the array.
        const PsVec& tc = in.texCoord[n < 8 ? n : 0];
        // Any opcode but a pad restarts the row count, yet leaves the rows themselves, so
        // TEXM3x2TEX still finds in rows[0] what the pad before it stored.
        if (i.opcode != D3DSIO_TEXM3x2PAD && i.opcode != D3DSIO_TEXM3x3PAD)
            pad = 0;
        PsVec v = {};
        switch (i.opcode) {
        case D3DSIO_MOV:
            v = s(0);
            break;
        case D3DSIO_ADD:
        case D3DSIO_SUB:
        case D3DSIO_MUL:
        case D3DSIO_MIN:
        case D3DSIO_MAX: {
            PsVec a = s(0), b = s(1);
            for (int c = 0; c < 4; ++c) {
                v[c] = i.opcode == D3DSIO_ADD   ? a[c] + b[c]
                       : i.opcode == D3DSIO_SUB ? a[c] - b[c]
                       : i.opcode == D3DSIO_MUL ? a[c] * b[c]
                       : i.opcode == D3DSIO_MIN ? std::min(a[c], b[c])
                                                : std::max(a[c], b[c]);
            }
            break;
        }
        case D3DSIO_MAD:
        case D3DSIO_LRP:
        case D3DSIO_CND:
        case D3DSIO_CMP: {
            PsVec a = s(0), b = s(1), c3 = s(2);
            for (int c = 0; c < 4; ++c) {
                // LRP with a = 0.25, b = 1, c = 0 gives 0.25. The comparisons differ at their
                // limits: CND at exactly 0.5 takes the third operand, while CMP at exactly 0 takes
                // the second. Each component chooses for itself.
                v[c] = i.opcode == D3DSIO_MAD   ? a[c] * b[c] + c3[c]
                       : i.opcode == D3DSIO_LRP ? a[c] * (b[c] - c3[c]) + c3[c]
                       : i.opcode == D3DSIO_CND ? (a[c] > 0.5f ? b[c] : c3[c])
                                                : (a[c] >= 0 ? b[c] : c3[c]);
            }
            break;
        }
        case D3DSIO_DP3:
            // Scalar results go to all four components, so whichever ones the write mask selects
            // receive the value.
            v = All(Dot3(s(0), s(1)));
            break;
        case D3DSIO_DP4:
            v = All(Dot4(s(0), s(1)));
            break;
        case D3DSIO_BEM: {
            PsVec a = s(0), b = s(1);
            const float* m = in.bump[n];
            // The bump matrix is stored 00, 01, 10, 11, so x uses entries 0 and 2 and y uses 1 and
            // 3. With {1, 0, 0, 2}, a = (0.5, 0.5) and b = (0.1, 0.2), the result is (0.6, 0.9).
            v = {a[0] + m[0] * b[0] + m[2] * b[1], a[1] + m[1] * b[0] + m[3] * b[1], 0, 0};
            break;
        }
        case D3DSIO_RCP:
            // The scalar opcodes read the first component after the swizzle. An input of 0 gives
            // infinity here, which Store brings down to the range if the program has one.
            v = All(1.0f / s(0)[0]);
            break;
        case D3DSIO_RSQ:
            // The absolute value keeps the root real: -4 gives 0.5. LOG and POW treat their first
            // operand the same way.
            v = All(1.0f / std::sqrt(std::fabs(s(0)[0])));
            break;
        case D3DSIO_EXP:
            v = All(std::exp2(s(0)[0]));
            break;
        case D3DSIO_LOG:
            v = All(std::log2(std::fabs(s(0)[0])));
            break;
        case D3DSIO_POW:
            v = All(std::pow(std::fabs(s(0)[0]), s(1)[0]));
            break;
        case D3DSIO_FRC: {
            PsVec a = s(0);
            // Rounding down rather than towards zero keeps the result from going negative: -1.25
            // gives -1.25 + 2 = 0.75.
            for (int c = 0; c < 4; ++c)
                v[c] = a[c] - std::floor(a[c]);
            break;
        }
        case D3DSIO_ABS: {
            PsVec a = s(0);
            for (int c = 0; c < 4; ++c)
                v[c] = std::fabs(a[c]);
            break;
        }
        case D3DSIO_NRM: {
            PsVec a = s(0);
            // The length comes from three components but scales all four: (3, 0, 4, 10) has k =
            // 0.2 and gives (0.6, 0, 0.8, 2).
            float k = 1.0f / std::sqrt(Dot3(a, a));
            for (int c = 0; c < 4; ++c)
                v[c] = a[c] * k;
            break;
        }
        case D3DSIO_CRS: {
            PsVec a = s(0), b = s(1);
            v = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0};
            break;
        }
        case D3DSIO_SINCOS: {
            float x = s(0)[0];
            // Cosine goes to x and sine to y, for an angle in radians.
            v = {std::cos(x), std::sin(x), 0, 0};
            break;
        }
        case D3DSIO_DP2ADD: {
            PsVec a = s(0), b = s(1);
            v = All(a[0] * b[0] + a[1] * b[1] + s(2)[0]);
            break;
        }
        case D3DSIO_M4x4:
            v = Matrix(i, 4, true);
            break;
        case D3DSIO_M4x3:
            v = Matrix(i, 3, true);
            break;
        case D3DSIO_M3x4:
            v = Matrix(i, 4, false);
            break;
        case D3DSIO_M3x3:
            v = Matrix(i, 3, false);
            break;
        case D3DSIO_M3x2:
            v = Matrix(i, 2, false);
            break;
        case D3DSIO_TEXCOORD:
            // Before 1.4 the stage's coordinate is read as a colour, hence the limit of 0 to 1.
            // From 1.4 on the source passes unlimited, and Store skips the range for it too.
            if (Before14()) {
                v = {std::clamp(tc[0], 0.0f, 1.0f), std::clamp(tc[1], 0.0f, 1.0f), std::clamp(tc[2], 0.0f, 1.0f), 1};
            } else {
                PsVec a = s(0);
                v = {a[0], a[1], a[2], 1};
            }
            break;
        case D3DSIO_TEX:
            // Sampler and coordinate come from different places by version: 2.0 names both as
            // sources, 1.4 takes the sampler from the destination index, and earlier versions take
            // both from that index, dividing by w if the stage's bit in `projected` is set.
            if (version >= 0x200) {
                PsVec c = s(0);
                if (i.control == D3DSI_TEXLD_PROJECT)
                    c = {c[0] / c[3], c[1] / c[3], c[2] / c[3], 1};
                v = Sample(i.source[1].index, c);
            } else if (!Before14()) {
                v = Sample(n, s(0));
            } else if (in.projected & (1u << n)) {
                v = Sample(n, {tc[0] / tc[3], tc[1] / tc[3], tc[2] / tc[3], 1});
            } else {
                v = Sample(n, tc);
            }
            break;
        case D3DSIO_TEXBEM:
        case D3DSIO_TEXBEML: {
            PsVec a = s(0);
            const float* m = in.bump[n];
            // Offsets the stage's own coordinate by the source's first two components through the
            // bump matrix, laid out as for BEM. Its z and w pass unchanged.
            v = Sample(n, {tc[0] + m[0] * a[0] + m[2] * a[1], tc[1] + m[1] * a[0] + m[3] * a[1], tc[2], tc[3]});
            if (i.opcode == D3DSIO_TEXBEML) {
                // The third component of the source is the luminance. After scale, offset and
                // clamping it multiplies all four components of the texel, alpha included.
                float l = std::clamp(a[2] * in.luminanceScale[n] + in.luminanceOffset[n], 0.0f, 1.0f);
                for (float& x : v)
                    x *= l;
            }
            break;
        }
        case D3DSIO_TEXREG2AR: {
            PsVec a = s(0);
            v = Sample(n, {a[3], a[0], 0, 1});
            break;
        }
        case D3DSIO_TEXREG2GB: {
            PsVec a = s(0);
            v = Sample(n, {a[1], a[2], 0, 1});
            break;
        }
        case D3DSIO_TEXREG2RGB: {
            PsVec a = s(0);
            v = Sample(n, {a[0], a[1], a[2], 1});
            break;
        }
        case D3DSIO_TEXM3x2PAD:
        case D3DSIO_TEXM3x3PAD:
            // The first pad after another opcode fills rows[0] and the next rows[1]. Returning
            // false keeps Run from storing anything in the pad's destination.
            rows[pad++] = Dot3(tc, s(0));
            return false;
        case D3DSIO_TEXM3x2TEX:
            rows[1] = Dot3(tc, s(0));
            v = Sample(n, {rows[0], rows[1], 0, 1});
            break;
        case D3DSIO_TEXM3x2DEPTH:
            rows[1] = Dot3(tc, s(0));
            result.depthWritten = true;
            // Rows of 1 and 4 give a depth of 0.25; a zero divisor gives the far value 1. Run
            // limits the quotient to 0 to 1 at the end.
            result.depth = rows[1] == 0 ? 1.0f : rows[0] / rows[1];
            return false;
        case D3DSIO_TEXM3x3:
        case D3DSIO_TEXM3x3TEX:
        case D3DSIO_TEXM3x3SPEC:
        case D3DSIO_TEXM3x3VSPEC: {
            rows[2] = Dot3(tc, s(0));
            PsVec normal = {rows[0], rows[1], rows[2], 1};
            if (i.opcode == D3DSIO_TEXM3x3) {
                v = normal;
                break;
            }
            if (i.opcode == D3DSIO_TEXM3x3TEX) {
                v = Sample(n, normal);
                break;
            }
            // SPEC takes the eye vector from a constant operand; VSPEC collects it from the w of
            // this stage's coordinate and the two before it, so n must be at least 2.
            PsVec eye = i.opcode == D3DSIO_TEXM3x3SPEC
                            ? s(1)
                            : PsVec{in.texCoord[n - 2][3], in.texCoord[n - 1][3], tc[3], 0};
            // Reflects the eye vector about the normal. Dividing by the normal's squared length
            // spares normalising it: normal (0, 0, 2) and eye (1, 0, 1) give k = 1 and the
            // reflection (-1, 0, 1).
            float k = 2 * Dot3(normal, eye) / Dot3(normal, normal);
            v = Sample(n, {k * normal[0] - eye[0], k * normal[1] - eye[1], k * normal[2] - eye[2], 1});
            break;
        }
        case D3DSIO_TEXDP3:
            v = All(Dot3(tc, s(0)));
            break;
        case D3DSIO_TEXDP3TEX:
            v = Sample(n, {Dot3(tc, s(0)), 0, 0, 1});
            break;
        case D3DSIO_TEXKILL: {
            PsVec reg = Before14() ? tc : Register(i.dest.type, n);
            // Before 2.0 x, y and z are tested whatever the write mask says; 2.0 tests the
            // components in the mask. A component of exactly 0 does not kill, and a killed pixel
            // still runs to the end.
            uint32_t mask = version >= 0x200 ? i.dest.mask : 7;
            for (int c = 0; c < 4; ++c) {
                if ((mask & (1u << c)) && reg[c] < 0)
                    result.killed = true;
            }
            return false;
        }
        case D3DSIO_TEXDEPTH:
            result.depthWritten = true;
            // The operands are fixed: r5.x over r5.y, with 1 for a zero divisor.
            result.depth = r[5][1] == 0 ? 1.0f : r[5][0] / r[5][1];
            return false;
        default:
            return false;
        }
        *out = v;
        return true;
    }

    // The order matters: shift, then saturate, then range, then mask. With a shift of 2, 0.4
    // becomes 1.6 and saturates to 1; saturating first would leave 1.6.
    void Store(const D3d9PsInstruction& i, PsVec v) {
        const D3d9PsDest& d = i.dest;
        bool keepRange = i.opcode == D3DSIO_TEXCOORD && !Before14();
        for (float& x : v) {
            x = std::ldexp(x, d.shift);
            if (d.saturate)
                x = std::clamp(x, 0.0f, 1.0f);
            if (!keepRange)
                x = Clamp(x);
        }
        // Depth takes the first component alone, without looking at the write mask.
        if (d.type == D3DSPR_DEPTHOUT) {
            result.depthWritten = true;
            result.depth = v[0];
            return;
        }
        PsVec* reg = d.type == D3DSPR_TEMP       ? &r[d.index]
                     : d.type == D3DSPR_TEXTURE  ? &t[d.index]
                     : d.type == D3DSPR_COLOROUT ? &oC[d.index]
                                                 : nullptr;
        if (!reg)
            return;
        for (uint32_t c = 0; c < 4; ++c) {
            if (d.mask & (1u << c))
                (*reg)[c] = v[c];
        }
    }

    PsResult Run() {
        // Definitions are gathered before anything runs, so a DEF applies wherever it stands in
        // the program.
        for (const D3d9PsInstruction& i : p.instructions) {
            if (i.opcode == D3DSIO_DEF) {
                defined[i.dest.index] = true;
                std::copy(i.values, i.values + 4, defs[i.dest.index].begin());
            }
        }
        const auto& list = p.instructions;
        for (size_t k = 0; k < list.size(); ++k) {
            const D3d9PsInstruction& i = list[k];
            if (i.opcode == D3DSIO_DEF || i.opcode == D3DSIO_DCL || i.opcode == D3DSIO_PHASE)
                continue;
            PsVec a;
            if (!Value(i, &a))
                continue;
            // The flag sits on the second instruction of a pair. Both values are computed before
            // either is stored, so if the first writes 0.9 to r0.b, the second still reads the old
            // r0.b.
            if (k + 1 < list.size() && list[k + 1].coIssue) {
                PsVec b;
                bool second = Value(list[k + 1], &b);
                Store(i, a);
                if (second)
                    Store(list[k + 1], b);
                ++k;
                continue;
            }
            Store(i, a);
        }
        // The colour of a 1.x program is what it leaves in r0; from 2.0 on it is colour output 0.
        PsVec out = version >= 0x200 ? oC[0] : r[0];
        for (int c = 0; c < 4; ++c)
            result.color[c] = std::clamp(out[c], 0.0f, 1.0f);
        if (result.depthWritten)
            result.depth = std::clamp(result.depth, 0.0f, 1.0f);
        return result;
    }
};

}  // namespace

// Each call builds a fresh machine, so nothing carries over from one pixel to the next.
PsResult PsRun(const D3d9PsProgram& program, const PsInputs& inputs) {
    PsMachine machine(program, inputs);
    return machine.Run();
}
