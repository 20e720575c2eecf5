/*
 * Decides how a list of layers becomes a material of the graphics core. The plan functions only
 * describe a form, or leave it unset when the layers do not suit it, and ModelMtlMake then creates
 * what the plan describes. A plan refers to layers by index, so ModelMtlMake must get the same
 * layers the plan was made from. ModelMtlCreateBasic works without a plan and serves as the plain
 * layered form.
 */
#include "engine/model/mdlmtlform.h"

#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"

namespace {

constexpr uint32_t STAGE_STICKY = 0x80000;
// Material flags the graphics core takes only on layered and stage
// materials, never on a material file (the impostors' 0x10 among them).
constexpr uint32_t FILE_REFUSED_FLAGS = 0x718418;

// An opaque first pass at sort order 2 uses blend 0; a fade uses 7 whatever its order.
uint32_t FirstBlend(uint32_t sortOrder, bool fade) {
    return sortOrder == 2 && !fade ? 0 : 7;
}

// One layer must hold all the bits by itself: for 0x22, a layer with 0x20 beside another with 0x02
// does not count.
bool AnyHolds(const ModelMtlLayers& layers, uint32_t bits) {
    for (uint32_t i = 0; i < layers.count; ++i)
        if ((layers.texFlags[i] & bits) == bits)
            return true;
    return false;
}

}  // namespace

// Order 11 or one of the listed first ops gives 15, the rest 11. Order 2 thus becomes 11 with
// first op 0 and 15 with first op 1.
uint32_t ModelMtlSortOrder(uint32_t sortOrder, uint32_t firstOp) {
    bool alpha = firstOp == 1 || firstOp == 2 || firstOp == 7 || firstOp == 8;
    return sortOrder == 11 || alpha ? 15 : 11;
}

// The passes follow from the layer count: two layers give one pass, three give two, and four or
// more give three. Below two there is no form. Layer 0 gets no stage in any of them.
ModelMtlPlan ModelMtlPlanMultiPass(uint32_t detail, const ModelMtlLayers& layers, uint32_t materialFlags,
                                   uint32_t sortOrder, uint32_t effectFlags, bool fade) {
    ModelMtlPlan plan;
    const uint32_t n = layers.count;
    if (n < 2)
        return plan;
    plan.form = MODEL_MTL_FORM_PASSES;
    plan.materialFlags = materialFlags;
    plan.sortOrder = sortOrder;
    const uint32_t d = detail ? 14 : 13;
    // With the colour effect this is the first argument of the last pass and also raises that
    // pass's control from 3 to 0x303. The two-layer form does not use it.
    const uint32_t e = (effectFlags & 1) ? 13 : 0;
    // A layer's op serves as the blend of its pass, except that op 3 becomes blend 4.
    auto blend = [&](uint32_t k) { return layers.ops[k] == 3 ? 4u : layers.ops[k]; };
    auto argB = [&](uint32_t k) { return layers.ops[k] == 7 ? 21u : 16u; };
    auto stage = [&](uint32_t k, uint32_t control, uint32_t a, uint32_t b, bool sticky) {
        return ModelMtlStage{k, control, a, b, layers.texFlags[k] | (sticky ? STAGE_STICKY : 0)};
    };
    const uint32_t first = FirstBlend(sortOrder, fade);
    if (n == 2) {
        plan.passes.push_back({first, {stage(1, 0x603, 14, 14, false)}});
        return plan;
    }
    plan.passes.push_back({first, {stage(1, 0xc03, d, 14, false)}});
    if (n == 3) {
        plan.passes.push_back(
            {blend(2), {stage(2, e == 13 ? 0x303 : 3, e, argB(2), true), stage(1, 2, 16, 14, true)}});
        return plan;
    }
    // The middle pass keeps argument 0 even with the colour effect, which is applied in the last
    // pass alone.
    plan.passes.push_back({blend(2), {stage(2, 3, 0, argB(2), true), stage(1, 2, 16, 14, true)}});
    plan.passes.push_back(
        {blend(3), {stage(3, e == 13 ? 0x303 : 3, e, argB(3), true), stage(1, 2, 16, 14, true)}});
    return plan;
}

// With program and glow support, two layers take the glow program. With programs but no glow, two
// layers take a built-in file, as do three whose last op is 14 when detail is on. The rest goes to
// stage passes, including three layers on a device with glow.
ModelMtlPlan ModelMtlPlanProgram(uint32_t caps, uint32_t detail, const ModelMtlLayers& layers,
                                 uint32_t materialFlags, uint32_t sortOrder, uint32_t effectFlags, bool fade) {
    const uint32_t n = layers.count;
    if (caps & MODEL_CAPS_PROGRAMS) {
        ModelMtlPlan plan;
        plan.materialFlags = materialFlags;
        plan.sortOrder = sortOrder;
        if ((caps & MODEL_CAPS_GLOW) && n == 2) {
            plan.form = MODEL_MTL_FORM_GLOW;
            plan.blend = FirstBlend(sortOrder, fade);
            plan.materialFlags |= 0x1800000;
            return plan;
        }
        if (!(caps & MODEL_CAPS_GLOW)) {
            plan.fullDetail = detail != 0;
            if (n == 2) {
                plan.form = MODEL_MTL_FORM_BUILTIN;
                plan.builtin = sortOrder == 2 && !fade ? MODEL_MTL_BUILTIN_TWO_SORT2 : MODEL_MTL_BUILTIN_TWO;
                return plan;
            }
            if (n == 3 && layers.ops[2] == 14 && detail) {
                plan.form = MODEL_MTL_FORM_BUILTIN;
                plan.builtin = MODEL_MTL_BUILTIN_THREE;
                return plan;
            }
        }
    }
    return ModelMtlPlanMultiPass(detail, layers, materialFlags, sortOrder, effectFlags, fade);
}

// Folds one to four layers into a single pass. The first op must be 0, 1, 2, 7 or 8 and the later
// ones 13 or 14; otherwise the plan stays without a form and the caller tries another.
ModelMtlPlan ModelMtlPlanSinglePass(uint32_t detail, const ModelMtlLayers& layers, uint32_t materialFlags,
                                    uint32_t sortOrder) {
    ModelMtlPlan plan;
    const uint32_t n = layers.count;
    if (n == 0 || n > 4)
        return plan;
    const uint32_t op0 = layers.ops[0];
    if (!(op0 == 0 || op0 == 1 || op0 == 2 || op0 == 7 || op0 == 8))
        return plan;
    for (uint32_t i = 1; i < n; ++i)
        if (layers.ops[i] != 13 && layers.ops[i] != 14)
            return plan;
    constexpr uint32_t DROP = 0x4007b;
    // First op 1 with a layer that holds both bits of 0x22 gives control 0x603; first op 0 without
    // such a layer gives 0x221.
    uint32_t control = AnyHolds(layers, 0x22) ? 0x601 : 0x201;
    control |= op0 != 0 ? 0x2 : 0x20;
    const uint32_t a = AnyHolds(layers, 0x22) ? (detail ? 14 : 13) : 0;
    ModelMtlPass pass{7, {{0, control, a, 13, layers.texFlags[0] & ~DROP}}};
    // A later layer with all bits of 0x200022 gets no stage, but it has already counted in the
    // control and first argument above.
    for (uint32_t i = 1; i < n; ++i)
        if ((layers.texFlags[i] & 0x200022) != 0x200022)
            pass.stages.push_back({i, 1, layers.ops[i], 16, layers.texFlags[i] & ~DROP});
    plan.form = MODEL_MTL_FORM_PASSES;
    plan.passes.push_back(pass);
    plan.materialFlags = materialFlags;
    plan.sortOrder = ModelMtlSortOrder(sortOrder, op0);
    return plan;
}

// Fits a single shape: op 0 followed by op 5, with both bits of 0x22 on the second layer. The
// stages run in reverse, layer 1 before layer 0.
ModelMtlPlan ModelMtlPlanSeparateAlpha(uint32_t detail, const ModelMtlLayers& layers, uint32_t materialFlags,
                                       uint32_t sortOrder) {
    ModelMtlPlan plan;
    if (layers.count != 2 || layers.ops[0] != 0 || layers.ops[1] != 5 || (layers.texFlags[1] & 0x22) != 0x22)
        return plan;
    constexpr uint32_t DROP = 0x7b;
    plan.form = MODEL_MTL_FORM_PASSES;
    plan.passes.push_back({7,
                           {{1, 0xc03, detail ? 14u : 13u, 0, layers.texFlags[1] & ~DROP},
                            {0, 9, 19, 0, layers.texFlags[0] & ~DROP}}});
    plan.materialFlags = materialFlags;
    plan.sortOrder = sortOrder == 11 ? 15 : 11;
    return plan;
}

// Fits only when the layers all have op 3 and none of the three low flag bits. Each becomes op 4
// with 0x12 added, and since op 3 is no alpha op, the sort order is 15 for order 11 and 11
// otherwise.
ModelMtlPlan ModelMtlPlanAllModulate(const ModelMtlLayers& layers, uint32_t materialFlags, uint32_t sortOrder) {
    ModelMtlPlan plan;
    if (!layers.count)
        return plan;
    for (uint32_t i = 0; i < layers.count; ++i)
        if (layers.ops[i] != 3 || (layers.texFlags[i] & 0x7))
            return plan;
    plan.form = MODEL_MTL_FORM_LAYERED;
    for (uint32_t i = 0; i < layers.count; ++i) {
        plan.ops.push_back(4);
        plan.texFlags.push_back(layers.texFlags[i] | 0x12);
    }
    plan.materialFlags = materialFlags;
    plan.sortOrder = ModelMtlSortOrder(sortOrder, layers.ops[0]);
    return plan;
}

// Returns a new handle, or null when the form cannot be made. The glow and pass forms leave the
// switch to be validated on the device; the other two return at once.
HGrMaterial ModelMtlMake(const ModelMtlPlan& plan, const ModelMtlLayers& layers, HGrMaterialProgram glowProgram,
                         const std::vector<uint8_t>* builtins) {
    HGrMaterial material = nullptr;
    switch (plan.form) {
    case MODEL_MTL_FORM_GLOW: {
        const uint32_t count = layers.count;
        for (uint32_t i = 0; i < count; ++i)
            if (layers.texArrays[i] >= 32)
                return nullptr;
        material = GrMaterialCreateProgram(1, &glowProgram, nullptr, &count, layers.textures, layers.texFlags,
                                           layers.texArrays, layers.values, &plan.blend, plan.materialFlags,
                                           plan.sortOrder);
        break;
    }
    case MODEL_MTL_FORM_BUILTIN: {
        if (!builtins || (plan.materialFlags & FILE_REFUSED_FLAGS))
            return nullptr;
        // The files lie in pairs, the second of each for full detail: built-in 1 with full detail
        // reads entry 3.
        const std::vector<uint8_t>& file = builtins[plan.builtin * 2 + (plan.fullDetail ? 1 : 0)];
        if (file.empty())
            return nullptr;
        return GrMaterialCreateFromMemory((uint32_t)file.size(), file.data(), layers.count, layers.textures, 0,
                                          nullptr, plan.materialFlags);
    }
    case MODEL_MTL_FORM_PASSES: {
        // The graphics core takes stage materials whose coordinate sets run
        // from 0 without a gap; the fallback's stages skip the first layer,
        // so a file can ask for others. Such a form is not made.
        uint64_t sets = 0;
        for (const ModelMtlPass& pass : plan.passes)
            for (const ModelMtlStage& st : pass.stages) {
                const int32_t set = layers.texArrays[st.layer];
                if (set >= 32)
                    return nullptr;
                if (set >= 0)
                    sets |= 1ull << set;
            }
        // Sets used without a gap from 0 form a run of low bits, which adding 1 clears entirely.
        // Sets 0 and 1 give 3 & 4, which is 0; sets 0 and 2 give 5 & 6, which is 4, and are
        // refused. No sets at all pass.
        if (sets & (sets + 1))
            return nullptr;
        // The nested passes are flattened into parallel arrays with one entry per stage, in pass
        // order; counts tells how many stages belong to each pass.
        std::vector<uint32_t> blends, counts, args, colorOps, alphaOps, flags;
        std::vector<HGrTexture> textures;
        std::vector<int32_t> arrays, values;
        for (const ModelMtlPass& pass : plan.passes) {
            blends.push_back(pass.blend);
            counts.push_back((uint32_t)pass.stages.size());
            for (const ModelMtlStage& s : pass.stages) {
                args.push_back(s.control);
                textures.push_back(layers.textures[s.layer]);
                colorOps.push_back(s.argA);
                alphaOps.push_back(s.argB);
                flags.push_back(s.texFlags);
                arrays.push_back(layers.texArrays[s.layer]);
                values.push_back(layers.values[s.layer]);
            }
        }
        material = GrMaterialCreateMultiPass((uint32_t)blends.size(), blends.data(), counts.data(),
                                             (uint32_t)args.size(), args.data(), textures.data(), colorOps.data(),
                                             alphaOps.data(), flags.data(), arrays.data(), values.data(),
                                             plan.materialFlags, plan.sortOrder);
        break;
    }
    case MODEL_MTL_FORM_LAYERED:
        return GrMaterialCreate(layers.count, layers.textures, plan.ops.data(), plan.texFlags.data(),
                                layers.texArrays, layers.values, plan.materialFlags, plan.sortOrder);
    default:
        return nullptr;
    }
    // Without a device (a tool, a fuzz run) there is nothing to check the
    // form against, and nothing draws it.
    if (material && GrDeviceExists() && !GrDeviceValidateMaterial(nullptr, material)) {
        // The handle has not left this function yet, so a refused material must be closed here or
        // it would leak.
        HandleClose(material);
        return nullptr;
    }
    return material;
}

// The flags are copied because the layers are const and callers can try several forms with them.
// The local array holds MDLEXP_MAX_MTL_SHADERS entries, so layers.count must not exceed that.
HGrMaterial ModelMtlCreateBasic(uint32_t detail, const ModelMtlLayers& layers, uint32_t materialFlags,
                                uint32_t sortOrder) {
    uint32_t flags[MDLEXP_MAX_MTL_SHADERS];
    for (uint32_t i = 0; i < layers.count; ++i) {
        flags[i] = layers.texFlags[i];
        // With detail on, a layer that holds both bits of 0x22 trades 0x2 for 0x4, so 0x22 becomes
        // 0x24.
        if (detail && (flags[i] & 0x22) == 0x22)
            flags[i] = (flags[i] & ~0x2u) | 0x4;
    }
    if (detail)
        materialFlags |= 0x2000;
    return GrMaterialCreate(layers.count, layers.textures, layers.ops, flags, layers.texArrays, layers.values,
                            materialFlags, sortOrder);
}
