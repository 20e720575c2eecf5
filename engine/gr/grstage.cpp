// Layers into texture stages: as few passes as the back end's stage limit
// allows, reordering layers where their ops permit and carrying the rest
// into further passes blended onto the frame.
#include "engine/gr/grmatint.h"

namespace {

// The range test comes first because shifting by 32 or more is undefined; such ops belong to no
// mask.
bool InOps(uint32_t mask, uint32_t op) {
    return op < 32 && (mask & (1u << op));
}

// The mask must not be zero, as the builtin has no defined result for it; callers test their bits
// first.
uint32_t Lowest(uint32_t mask) {
    return (uint32_t)__builtin_ctz(mask);
}

// The layers of the current group still due, as bits of their positions in
// the group.
struct LayerStageBits {
    uint32_t texture = 0;
    uint32_t identity = 0;
    uint32_t color = 0;
    // A subset of color with at most one bit per group: an argument that cannot trade places with
    // the others and so has to sit in the first stage of a pass.
    uint32_t nonCommutativeColor = 0;

    bool Empty() const { return !(texture | identity | color | nonCommutativeColor); }
    uint32_t Open() const { return color | texture; }
};

struct LayerStageState {
    uint32_t pass = 0;
    uint32_t currentPass = 0;
    uint32_t currentStage = 0;
    uint32_t layer = 0;
    uint32_t loadOp = 0;
    // LOAD unless stage a moved a later layer in front of the loading one; then it holds the
    // reversed op that the loading layer must use.
    uint32_t loadReversedOp = 0;
    uint32_t stickyPass = 0;
    uint32_t stickySeparate = 0;
};

struct Builder {
    uint32_t layerCount;
    const uint32_t* ops;
    const uint32_t* texFlags;
    uint32_t* stageCount;
    GrStageDef* stages;
    LayerStageState state;

    uint32_t Limit() const { return stageCount[state.currentPass]; }
    // Asks for two free slots, one for the layer and one for the pass end. With a limit of 3,
    // stages 0 and 1 may take layers and stage 2 is kept for the end.
    bool Room() const { return state.currentStage + 2 <= Limit(); }
    uint32_t Flags(uint32_t layer) const { return texFlags ? texFlags[layer] : 0; }

    // Stores the stage only for the requested pass, yet counts it in earlier ones too, so that
    // those are replayed and split at the same layers. Sticky flags of a stage are added to the
    // later stages of its pass.
    void Write(uint32_t colorOp, uint32_t alphaOp, uint32_t flags, int32_t texLayer) {
        flags |= state.stickyPass | state.stickySeparate;
        if (state.currentPass == state.pass) {
            GrStageDef& s = stages[state.currentStage];
            s = GrStageDef{0, colorOp, alphaOp, flags, texLayer, 0, 0, -1, -1};
        }
        ++state.currentStage;
        state.stickyPass |= flags & GR_TEXFLAG_PASS_STICKY;
        state.stickySeparate |= flags & GR_TEXFLAG_SEPARATE_PASS;
    }
};

// The next group from `first`: layers that one pass can combine in any
// order, joined by their reference op.
struct Group {
    uint32_t first = 0;
    uint32_t count = 0;
    bool endedBySeparate = false;
    LayerStageBits bits;
};

// The first layer is taken whatever its op, so a group is never empty and the caller's loop moves
// on. With no layer flags, LOAD, X, X, Y gives a group of three if X is in GR_STAGE_OPS_REORDER,
// and Y starts the next.
Group FormGroup(const Builder& b, uint32_t first) {
    Group g;
    g.first = first;
    uint32_t firstOp = b.ops[first];
    bool firstIsLoad = CheckLoadOp(firstOp);
    bool hasReference = !firstIsLoad || first + 1 < b.layerCount;
    // A loading first layer has no blend to compare, so the second layer sets the reference.
    // Matching then starts at the third layer, and otherwise at the second.
    uint32_t reference = firstIsLoad ? (first + 1 < b.layerCount ? b.ops[first + 1] : GR_TEXOPS) : firstOp;
    bool haveNonCommutative = false;
    for (uint32_t layer = first; layer < b.layerCount; ++layer) {
        uint32_t k = layer - first;
        uint32_t flags = b.Flags(layer);
        if (k > 0 && (flags & GR_TEXFLAG_SEPARATE_PASS)) {
            g.endedBySeparate = true;
            break;
        }
        if (k >= (firstIsLoad ? 2u : 1u)) {
            if (b.ops[layer] != reference || !InOps(GR_STAGE_OPS_REORDER, reference) ||
                (!firstIsLoad && !InOps(GR_STAGE_OPS_FRAME, reference)))
                break;
        }
        uint32_t argOp = GrTexFlagsArgOp(flags);
        bool nonCommutative = false;
        if (argOp != GR_TEXOPS) {
            bool commutative = hasReference && argOp == reference && InOps(GR_STAGE_OPS_REORDER, argOp);
            if (!commutative) {
                // One such argument per group, since a pass has just one first stage to put it in.
                if (haveNonCommutative)
                    break;
                // Past the first layer, moving the argument to the front swaps the operands of the
                // layer's op, so that op needs a reverse.
                if (k > 0 && (b.ops[layer] >= GR_TEXOP_FIRST_EFFECT || GrTexOpReverse(b.ops[layer]) == GR_TEXOPS))
                    break;
                haveNonCommutative = true;
                nonCommutative = true;
            }
        }
        uint32_t bit = 1u << k;
        if (flags & GR_TEXFLAG_TEXTURE_IDENTITY) {
            uint32_t colorOp = argOp;
            ASSERT(colorOp != GR_TEXOPS);
            g.bits.identity |= bit;
        } else {
            g.bits.texture |= bit;
            if (argOp != GR_TEXOPS)
                g.bits.color |= bit;
            if (nonCommutative)
                g.bits.nonCommutativeColor |= bit;
        }
        ++g.count;
        // A group spans at most 32 layers; the next one goes on.
        if (g.count == 32)
            break;
    }
    return g;
}

}  // namespace

// Loads the diffuse color without a texture, then ends the pass with LOAD. GR_TEXOPS as the alpha
// op goes with an end stage, here as in BuildLayerStages.
void IGrStageWriteDefaultPass(GrStageDef stages[2]) {
    stages[0] = GrStageDef{GR_STAGEARG_COLOR_DIFFUSE, GR_TEXOP_LOAD, GR_TEXOP_KEEP, 0, -1, -1, -1, -1, -1};
    stages[1] = GrStageDef{0, GR_TEXOP_LOAD, GR_TEXOPS, 0, -1, -1, -1, -1, -1};
}

// Works out one pass per call by replaying the split from pass 0. stageCount must hold at least 2
// for each pass up to the requested one, and the entries of earlier passes must be the counts
// their own calls returned, since a replayed pass is asserted to fill its entry exactly. Callers
// ask for passes in order and stop once isLastPass is set; going further trips an assert.
void BuildLayerStages(uint32_t layerCount, const uint32_t* ops, const uint32_t* texFlags, uint32_t pass,
                      uint32_t* stageCount, GrStageDef* stages, uint32_t* isLastPass) {
    ASSERT(layerCount);
    Builder b{layerCount, ops, texFlags, stageCount, stages, {}};
    LayerStageState& state = b.state;
    state.pass = pass;
    *isLastPass = 0;
    for (uint32_t p = 0; p <= pass; ++p)
        ASSERT(stageCount[p] >= 2);

    while (state.layer < layerCount) {
        Group g = FormGroup(b, state.layer);
        LayerStageBits& bits = g.bits;
        bool lastGroup = g.first + g.count >= layerCount;
        if (!state.currentStage)
            state.loadOp = ops[g.first];
        state.loadReversedOp = GR_TEXOP_LOAD;
        uint32_t firstOp = ops[g.first];

        while (!bits.Empty()) {
            uint32_t before = state.currentStage;
            // a. The load stage: a layer's argument combination moved to the
            // front of the pass.
            if (!state.currentStage && (bits.texture & bits.color)) {
                // This single stage takes both the texture and its argument, so both bits are
                // cleared below. A non-commutative layer goes first if there is one, as stages b
                // and c leave it alone.
                uint32_t chosen;
                if (bits.nonCommutativeColor) {
                    ASSERT(!(bits.nonCommutativeColor & (bits.nonCommutativeColor - 1)));
                    ASSERT(bits.nonCommutativeColor & bits.texture);
                    chosen = Lowest(bits.nonCommutativeColor);
                } else {
                    chosen = Lowest(bits.texture & bits.color & ~bits.nonCommutativeColor);
                }
                uint32_t layer = g.first + chosen;
                bool write = true;
                // The loading layer now comes after the chosen one. For LOAD T0, then X T1 with an
                // argument on T1, stage 0 holds T1 with its argument and stage 1 applies T0 with
                // the reverse of X.
                if (chosen && CheckLoadOp(firstOp)) {
                    uint32_t loadReversedOp = GrTexOpReverse(ops[layer]);
                    ASSERT(loadReversedOp != GR_TEXOPS);
                    if (loadReversedOp >= GR_TEXOP_FIRST_EFFECT && b.Limit() < 2)
                        write = false;
                    else
                        state.loadReversedOp = loadReversedOp;
                }
                if (write) {
                    uint32_t colorOp = GrTexFlagsArgOp(b.Flags(layer));
                    uint32_t alphaOp =
                        GrTexOpNeedsAlpha(state.loadReversedOp ? state.loadReversedOp : state.loadOp) ? colorOp
                                                                                                     : GR_TEXOP_KEEP;
                    b.Write(colorOp, alphaOp, b.Flags(layer), (int32_t)layer);
                    uint32_t bit = 1u << chosen;
                    bits.texture &= ~bit;
                    bits.color &= ~bit;
                    bits.nonCommutativeColor &= ~bit;
                }
            }
            // b. A texture stage.
            if (b.Room() && ((bits.texture | bits.identity) & ~bits.nonCommutativeColor)) {
                uint32_t chosen = Lowest((bits.texture | bits.identity) & ~bits.nonCommutativeColor);
                uint32_t layer = g.first + chosen;
                uint32_t bit = 1u << chosen;
                uint32_t colorOp, alphaOp;
                if (!state.currentStage) {
                    colorOp = GR_TEXOP_LOAD;
                    alphaOp = GrTexOpNeedsAlpha(state.loadOp) ? GR_TEXOP_LOAD : GR_TEXOP_KEEP;
                } else {
                    colorOp = ops[layer];
                    ASSERTMSG(CheckLoadOp(colorOp) || state.currentStage != 1 ||
                                  state.loadReversedOp == GR_TEXOP_LOAD,
                              "CheckLoadOp(colorOp) || state->currentStage != 1 || "
                              "state->loadReversedOp == GR_TEXOP_LOAD");
                    // A plain LOAD here would throw away the earlier stages, so the loading layer
                    // applies the reversed op instead.
                    if (colorOp == GR_TEXOP_LOAD)
                        colorOp = state.loadReversedOp;
                    alphaOp = GR_TEXOP_KEEP;
                }
                bool identity = (bits.identity & bit) != 0;
                b.Write(colorOp, alphaOp, b.Flags(layer), identity ? -1 : (int32_t)layer);
                if (identity)
                    bits.identity &= ~bit;
                else
                    bits.texture &= ~bit;
            }
            // c. An argument stage, once the textures of the group are in.
            uint32_t argLayers = bits.color & ~bits.nonCommutativeColor;
            if (b.Room() && !(bits.texture & ~bits.nonCommutativeColor) && argLayers &&
                !(state.loadReversedOp != GR_TEXOP_LOAD && state.currentStage == 1)) {
                uint32_t chosen = Lowest(argLayers);
                uint32_t layer = g.first + chosen;
                uint32_t layerFlags = b.Flags(layer);
                uint32_t argOp = GrTexFlagsArgOp(layerFlags);
                uint32_t colorOp, alphaOp;
                if (!state.currentStage) {
                    colorOp = GR_TEXOP_LOAD;
                    if (argOp == GR_TEXOPS)
                        ASSERT(layerFlags & GR_TEXFLAG_MODULATE_2X_ARG);
                    // The textures are already in the frame, so the argument is blended onto it.
                    // Take a limit of 3 and layers LOAD and X, each with a texture and an X
                    // argument, X being reorderable: pass 0 holds layer 0, the texture of layer 1
                    // and the end, then the argument of layer 1 opens pass 1 and blends by X.
                    state.loadOp = argOp;
                    alphaOp = GrTexOpNeedsAlpha(state.loadOp) ? GR_TEXOP_LOAD : GR_TEXOP_KEEP;
                } else {
                    colorOp = argOp;
                    alphaOp = GR_TEXOP_KEEP;
                }
                b.Write(colorOp, alphaOp, layerFlags, -1);
                uint32_t bit = 1u << chosen;
                bits.identity &= ~bit;
                bits.color &= ~bit;
                bits.nonCommutativeColor &= ~bit;
            }

            // e. The end of the pass.
            uint32_t open = bits.Open();
            bool loadIsLoad = CheckLoadOp(state.loadOp);
            // A pass ends when just the end slot is left, when only the non-commutative layer
            // remains, when its frame blend allows no more stages, when a layer wants a separate
            // pass, or when nothing is open and the next group may not join. A loading pass with
            // room runs on into the next group.
            bool end = state.currentStage + 1 >= b.Limit() ||
                       (bits.nonCommutativeColor && !(open & ~bits.nonCommutativeColor)) ||
                       (!loadIsLoad && !InOps(GR_STAGE_OPS_FRAME, state.loadOp)) || (!loadIsLoad && !open) ||
                       (lastGroup && !open) || (g.endedBySeparate && !open) || state.stickySeparate;
            bool stuck = state.currentStage == before && !end;
            if (stuck && !state.currentStage) {
                // Nothing this pass can take: the rest of the group is
                // dropped rather than looped over.
                bits = LayerStageBits{};
                end = lastGroup;
            } else if (stuck) {
                end = true;
            }
            if (!end)
                continue;
            // The pass end carries the pass's sticky bits.
            b.Write(state.loadOp, GR_TEXOPS, 0, -1);
            bits.identity &= ~1u;
            ASSERT((state.currentPass == state.pass) || (state.currentStage == stageCount[state.currentPass]));
            ASSERT(state.currentStage <= stageCount[state.currentPass]);
            uint32_t finished = state.currentPass;
            if (finished == state.pass)
                stageCount[finished] = state.currentStage;
            *isLastPass = !bits.Open() && lastGroup;
            if (finished == state.pass || *isLastPass) {
                ASSERTMSG(finished == state.pass, "a pass after the last");
                return;
            }
            ++state.currentPass;
            state.currentStage = 0;
            state.loadReversedOp = GR_TEXOP_LOAD;
            state.stickyPass = state.stickySeparate = 0;
            // What is left of the group must blend onto the frame, so it takes the last layer's
            // op; the first may be LOAD, which would overwrite the passes before.
            state.loadOp = ops[g.first + g.count - 1];
        }
        state.layer = g.first + g.count;
    }
    // Every layer was taken without a closing pass end (a group dropped as
    // unusable): close what is open.
    b.Write(state.loadOp, GR_TEXOPS, 0, -1);
    ASSERTMSG(state.currentPass == state.pass, "a pass after the last");
    ASSERT(state.currentStage <= stageCount[state.currentPass]);
    stageCount[state.currentPass] = state.currentStage;
    *isLastPass = 1;
}
