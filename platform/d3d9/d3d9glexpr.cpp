// The arithmetic both shader translations to GLSL share.
#include "platform/d3d9/d3d9glexpr.h"

#include "platform/d3d9/d3d9shader.h"

namespace {

// Rows of a matrix op: dot products of the first source with consecutive
// registers of the second, zero past the rows.
std::string Matrix(const D3d9GlSourceText& source, uint32_t rows, bool four) {
    // For three rows the result is three dot products and a final 0.0, so the expression is a vec4
    // for each matrix size.
    std::string text = "vec4(";
    for (uint32_t k = 0; k < 4; ++k) {
        if (k)
            text += ", ";
        if (k >= rows) {
            text += "0.0";
            continue;
        }
        // The first digit of the opcode's name picks the width of the dot product, the second the
        // rows: M4x3 takes three four-component dots, M3x4 four three-component ones.
        text += four ? "dot(" + source(0, 0) + ", " + source(1, k) + ")"
                     : "dot(" + source(0, 0) + ".xyz, " + source(1, k) + ".xyz)";
    }
    return text + ")";
}

}  // namespace

// Builds GLSL text, not a value. Sums and products come back without outer brackets, so a caller
// that computes further must add them. The scalar suffix picks the component for one-value
// operations, whose result is spread over a vec4.
std::string D3d9GlSharedValue(uint32_t opcode, const D3d9GlSourceText& source, const char* scalar) {
    auto s = [&](uint32_t i) { return source(i, 0); };
    auto one = [&](uint32_t i) { return s(i) + scalar; };
    switch (opcode) {
    case D3DSIO_MOV:
        return s(0);
    case D3DSIO_ADD:
        return s(0) + " + " + s(1);
    case D3DSIO_SUB:
        return s(0) + " - " + s(1);
    case D3DSIO_MUL:
        return s(0) + " * " + s(1);
    case D3DSIO_MAD:
        return s(0) + " * " + s(1) + " + " + s(2);
    // With 0.25, 8 and 4 this gives 0.25 * (8 - 4) + 4 = 5.
    case D3DSIO_LRP:
        return s(0) + " * (" + s(1) + " - " + s(2) + ") + " + s(2);
    case D3DSIO_DP3:
        return "vec4(dot(" + s(0) + ".xyz, " + s(1) + ".xyz))";
    case D3DSIO_DP4:
        return "vec4(dot(" + s(0) + ", " + s(1) + "))";
    case D3DSIO_RCP:
        return "vec4(1.0 / " + one(0) + ")";
    case D3DSIO_RSQ:
        return "vec4(inversesqrt(abs(" + one(0) + ")))";
    case D3DSIO_MIN:
        return "min(" + s(0) + ", " + s(1) + ")";
    case D3DSIO_MAX:
        return "max(" + s(0) + ", " + s(1) + ")";
    case D3DSIO_EXP:
        return "vec4(exp2(" + one(0) + "))";
    case D3DSIO_LOG:
        return "vec4(log2(abs(" + one(0) + ")))";
    // Subtracting the floor keeps the result non-negative: -1.25 gives 0.75.
    case D3DSIO_FRC:
        return s(0) + " - floor(" + s(0) + ")";
    case D3DSIO_M4x4:
        return Matrix(source, 4, true);
    case D3DSIO_M4x3:
        return Matrix(source, 3, true);
    case D3DSIO_M3x4:
        return Matrix(source, 4, false);
    case D3DSIO_M3x3:
        return Matrix(source, 3, false);
    case D3DSIO_M3x2:
        return Matrix(source, 2, false);
    // GLSL leaves pow undefined for a negative base, hence the abs.
    case D3DSIO_POW:
        return "vec4(pow(abs(" + one(0) + "), " + one(1) + "))";
    case D3DSIO_CRS:
        return "vec4(cross(" + s(0) + ".xyz, " + s(1) + ".xyz), 0.0)";
    case D3DSIO_ABS:
        return "abs(" + s(0) + ")";
    // The xyz length scales w too: 3, 0, 4, 10 becomes 0.6, 0, 0.8, 2.
    case D3DSIO_NRM:
        return s(0) + " * inversesqrt(dot(" + s(0) + ".xyz, " + s(0) + ".xyz))";
    case D3DSIO_SINCOS:
        return "vec4(cos(" + one(0) + "), sin(" + one(0) + "), 0.0, 0.0)";
    // Empty text tells the caller that the opcode is not shared.
    default:
        return "";
    }
}
