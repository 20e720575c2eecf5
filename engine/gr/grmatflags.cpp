// The vocabulary's two pure rules: material flags to DDI material flags, and
// the consistency of texture flags.
#include "engine/gr/grmatint.h"

namespace {

// Translates material flags into device flags and answers questions about texture operations and
// texture flags. The functions keep no state and depend only on their arguments. The reversal
// table also serves the alpha test, which looks at what an operation turns into when reversed. The
// flag check changes nothing and only asserts.
constexpr uint8_t REVERSED[16] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, GR_TEXOPS};

uint32_t CountBits(uint32_t v) {
    return (uint32_t)__builtin_popcount(v);
}

}  // namespace

uint32_t GrMaterialGetDdiFlags(uint32_t materialFlags, uint32_t sortOrder) {
    uint32_t m = materialFlags;
    uint32_t d;
    // Exactly one culling mode is chosen, and disabling culling wins over reversing it. The
    // reverse flag is tested again in the sort chain below, so both flags together give no culling
    // plus DDI_MATFLAG_SORT_13, unless GR_MATERIAL_SORT_12 is set.
    if (m & GR_MATERIAL_DISABLE_CULLING)
        d = DDI_MATFLAG_CULL_NONE;
    else if (m & GR_MATERIAL_REVERSE_CULLING)
        d = DDI_MATFLAG_CULL_CW;
    else
        d = DDI_MATFLAG_CULL_CCW;
    if (m & GR_MATERIAL_FLAG_0001)
        d |= DDI_MATFLAG_0002;
    if (m & GR_MATERIAL_FLAG_0008)
        d |= DDI_MATFLAG_0020;
    if (m & GR_MATERIAL_FLAG_0010)
        d |= DDI_MATFLAG_0040;
    if (m & GR_MATERIAL_FLAG_0040)
        d |= DDI_MATFLAG_0100;
    if (m & GR_MATERIAL_FLAG_0020)
        d |= DDI_MATFLAG_0080;
    // Only the first of these four that is set adds its bit.
    if (m & GR_MATERIAL_SORT_12)
        d |= DDI_MATFLAG_SORT_12;
    else if (m & GR_MATERIAL_REVERSE_CULLING)
        d |= DDI_MATFLAG_SORT_13;
    else if (m & GR_MATERIAL_SORT_14)
        d |= DDI_MATFLAG_SORT_14;
    else if (m & GR_MATERIAL_FLAG_10000)
        d |= DDI_MATFLAG_10000;
    if (m & GR_MATERIAL_USES_DIFFUSE)
        d |= DDI_MATFLAG_USES_DIFFUSE;
    if (m & GR_MATERIAL_USES_CONSTANT)
        d |= DDI_MATFLAG_USES_CONSTANT;
    if (m & GR_MATERIAL_FLAG_0400)
        d |= DDI_MATFLAG_0800;
    if (m & GR_MATERIAL_FLAG_8000)
        d |= DDI_MATFLAG_8000;
    // Either of the two flags also brings in this shared bit, on top of its own bit added above.
    if (m & (GR_MATERIAL_FLAG_0400 | GR_MATERIAL_FLAG_8000))
        d |= DDI_MATFLAG_20000000;
    if (sortOrder == 1)
        d |= DDI_MATFLAG_SORT_1;
    return d;
}

// Some operations reverse within the low range, such as 9 and 10, which swap, while 3 and 6 map to
// themselves. Others leave it: 1 becomes 18.
uint32_t GrTexOpReverse(uint32_t op) {
    ASSERT(op < GR_TEXOP_FIRST_EFFECT);
    return REVERSED[op];
}

bool GrTexOpNeedsAlpha(uint32_t op) {
    // This test must come first, because GrTexOpReverse asserts that its operation is below the
    // first effect.
    if (op >= GR_TEXOP_FIRST_EFFECT)
        return true;
    return GrTexOpReverse(op) >= GR_TEXOP_FIRST_EFFECT || op == GR_TEXOP_BLEND_PREMULTIPLIED ||
           op == GR_TEXOP_BLEND_PREMULTIPLIED_INVERSE;
}

bool CheckLoadOp(uint32_t op) {
    return op <= GR_TEXOP_LOAD_TESTED_2;
}

// The first match in this order wins, and GR_TEXOPS stands for no argument operation.
uint32_t GrTexFlagsArgOp(uint32_t texFlags) {
    if (texFlags & GR_TEXFLAG_ADD_ARG)
        return GR_TEXOP_ADD;
    if (texFlags & GR_TEXFLAG_DXTL)
        return GR_TEXOP_BLEND;
    if (texFlags & GR_TEXFLAG_MODULATE_ARG)
        return GR_TEXOP_MODULATE;
    if (texFlags & GR_TEXFLAG_MODULATE_2X_ARG)
        return GR_TEXOP_MODULATE_2X;
    return GR_TEXOPS;
}

void IGrMaterialCheckTexFlags(uint32_t layerCount, const uint32_t* texFlags) {
    if (!texFlags)
        return;
    // These gather over the whole list because the last rule spans layers: a DXTL flag on one
    // layer conflicts with a constant argument on another.
    bool anyDxtl = false, anyConstant = false;
    for (uint32_t layer = 0; layer < layerCount; ++layer) {
        uint32_t flags = texFlags[layer];
        uint32_t opArg = flags & GR_TEXFLAG_OP_ARG_MASK;
        uint32_t arg = flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK);
        if (flags & GR_TEXFLAG_TEXTURE_IDENTITY)
            ASSERTMSG(opArg, "!(texFlags & GR_TEXFLAG_TEXTURE_IDENTITY) || (texFlags & GR_TEXFLAG_OP_ARG_MASK)");
        // An operation and its argument come together or not at all; either one alone fails.
        ASSERTMSG(!opArg == !arg, "!(texFlags & GR_TEXFLAG_OP_ARG_MASK) == !(texFlags & GR_TEXFLAG_ARG_MASK)");
        ASSERTMSG(CountBits(opArg) <= 1, "at most one of GR_TEXFLAG_OP_ARG_MASK");
        ASSERTMSG(CountBits(flags & GR_TEXFLAG_ARG_COLOR_MASK) <= 1, "at most one of GR_TEXFLAG_ARG_COLOR_MASK");
        ASSERTMSG(CountBits(flags & GR_TEXFLAG_ARG_ALPHA_MASK) <= 1, "at most one of GR_TEXFLAG_ARG_ALPHA_MASK");
        if (flags & GR_TEXFLAG_DXTL)
            ASSERTMSG(!opArg, "!(texFlags & GR_TEXFLAG_DXTL) || !(texFlags & GR_TEXFLAG_OP_ARG_MASK)");
        anyDxtl |= (flags & GR_TEXFLAG_DXTL) != 0;
        anyConstant |= (flags & (GR_TEXFLAG_ARG_COLOR_CONSTANT | GR_TEXFLAG_ARG_ALPHA_CONSTANT)) != 0;
    }
    ASSERT(!anyDxtl || !anyConstant);
}
