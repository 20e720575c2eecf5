// What the skeleton's curves drive in a model's materials each frame: the
// colour of every submodel whose material names a scalar curve, and the
// shader constants of the binary materials.
#include <cstring>
#include <vector>

#include "base/rtl/log.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdlanimint.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlload.h"

namespace {

// Material flag byte bits as the loader maps them: bit 0 (0x80) keeps an
// effect part's colour off the curve, bit 2 (0x80000) binds the curve to
// the sequence.
constexpr uint32_t MTL_NO_EFFECT_CURVE = 0x80;
constexpr uint32_t MTL_CURVE_BOUND = 0x80000;

// CONST_BOUND picks the clock. The other two bits are read together as one choice out of four, so
// neither has a meaning on its own.
constexpr uint32_t CONST_BOUND = 0x1;
constexpr uint32_t CONST_BYTE = 0x2;
constexpr uint32_t CONST_COLOR = 0x4;

constexpr uint32_t DISPLAY_COMPLEXITY = 2;

// x mod n for a clock that may have passed the top of its range.
int32_t ClockModulo(int32_t clock, int64_t length) {
    // A curve with a single key spans no time, and a remainder by zero is undefined, so such a
    // curve stays at time 0.
    if (length <= 0)
        return 0;
    int64_t t = (int64_t)clock % length;
    // The remainder takes the sign of the clock, so a clock that wrapped below zero needs one
    // length added. With a length of 1000, a clock of -300 gives -300 and then 700.
    return (int32_t)(t < 0 ? t + length : t);
}

// A bound curve follows the playing sequence. A free one loops over its own span, last key minus
// first, on the running clock.
int32_t TrackTime(const ModelCurve& c, bool bound, int32_t sequenceTime, int32_t clock) {
    if (bound)
        return sequenceTime;
    return c.times.empty() ? 0 : ClockModulo(clock, (int64_t)c.times.back() - c.times.front());
}

float F32(const uint8_t* p) {
    float f;
    memcpy(&f, p, 4);
    return f;
}

// The curve's bytes of key k, or null when the curve holds fewer values
// than keys (a composed skeleton's curves come from other files).
const uint8_t* KeyValue(const ModelCurve& c, size_t k, size_t size) {
    // Key k ends at byte (k + 1) * size, so key 2 of a curve with 4-byte keys needs 12 bytes of
    // values.
    return (k + 1) * size <= c.values.size() ? &c.values[k * size] : nullptr;
}

// The four colour bytes at the time, each a whole byte.
bool ColorAt(const ModelCurve& c, int32_t time, uint8_t out[4]) {
    // The curve must have at least one key; both callers test for that first. On false, out is
    // untouched.
    const uint32_t n = (uint32_t)c.times.size();
    ModelKeyPos k = MdlKeyFind(c.times.data(), n, time);
    const uint8_t* a = KeyValue(c, k.index, 4);
    // A curve with one key has no next key. Using the same key for both ends makes the fraction
    // drop out.
    const uint8_t* b = n < 2 ? a : KeyValue(c, k.index + 1, 4);
    if (!a || !b)
        return false;
    for (int i = 0; i < 4; ++i)
        out[i] = (uint8_t)((float)a[i] + k.fraction * ((float)b[i] - (float)a[i]));
    return true;
}

// count floats of size-byte keys (a 5-byte key holds one byte), linear.
bool ValuesAt(const ModelCurve& c, int32_t time, size_t size, uint32_t count, float out[4]) {
    const uint32_t n = (uint32_t)c.times.size();
    ModelKeyPos k = MdlKeyFind(c.times.data(), n, time);
    const uint8_t* a = KeyValue(c, k.index, size);
    const uint8_t* b = n < 2 ? a : KeyValue(c, k.index + 1, size);
    if (!a || !b)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Only a size of 1 is read as a byte; other sizes hold packed floats, value i at 4 * i.
        // The value bytes carry no float alignment, so F32 copies them out.
        const float va = size == 1 ? (float)a[i] : F32(a + 4 * i), vb = size == 1 ? (float)b[i] : F32(b + 4 * i);
        out[i] = va + k.fraction * (vb - va);
    }
    return true;
}

std::u16string Shown(const ModelInst* inst) {
    return MdlDisplayName(inst->m_skelData->m_name.c_str());
}

}  // namespace

// Packs the curve's colour with byte 0 lowest and alpha on top. An empty curve, or one with too
// few values, counts as opaque white, so the part still fades with the instance.
uint32_t MdlInstCurveColor(const ModelInst* inst, const ModelCurve& c, bool bound) {
    uint8_t rgba[4] = {255, 255, 255, 255};
    if (!c.times.empty() && !ColorAt(c, TrackTime(c, bound, inst->current.time, ModelClockTicks()), rgba))
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 255;
    // The curve's alpha is scaled by the instance's: 128 under a current alpha of 128 gives 16384
    // / 255, which is 64.
    const uint32_t alpha = rgba[3] * inst->currentAlpha / 255;
    return (uint32_t)rgba[0] | (uint32_t)rgba[1] << 8 | (uint32_t)rgba[2] << 16 | (alpha & 0xFF) << 24;
}

// Evaluates one shader constant. False means that the curve number lies past its table or that the
// curve holds too few values; the caller must then not use out. Curve 0 and a curve without keys
// are valid and give four zeros.
bool MdlCurveConstant(const ModelSkel& s, uint32_t flags, uint32_t curve, int32_t sequenceTime, int32_t clock,
                      float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!curve)
        return true;
    const bool bound = (flags & CONST_BOUND) != 0;
    const std::vector<ModelCurve>* table;
    // Both bits together select table and key size: both set means 1-byte keys, CONST_BYTE one
    // float, CONST_COLOR four colour bytes, neither four floats. The switch further down must keep
    // the same pairing, or keys are read at the wrong stride.
    switch (flags & (CONST_BYTE | CONST_COLOR)) {
    case CONST_BYTE | CONST_COLOR:
        table = &s.curves5;
        break;
    case CONST_BYTE:
        table = &s.curves8;
        break;
    case CONST_COLOR:
        table = &s.scalarCurves;
        break;
    default:
        table = &s.curves20;
        break;
    }
    // Curve numbers are 1-based, with 0 for none, so a number equal to the table size still names
    // the last curve.
    if (curve > table->size())
        return false;
    const ModelCurve& c = (*table)[curve - 1];
    if (c.times.empty())
        return true;
    const int32_t time = TrackTime(c, bound, sequenceTime, clock);
    switch (flags & (CONST_BYTE | CONST_COLOR)) {
    case CONST_BYTE | CONST_COLOR: {
        float v;
        if (!ValuesAt(c, time, 1, 1, &v))
            return false;
        // One byte feeds all four components, scaled to 0 to 1: a key of 51 gives 0.2 in each.
        out[0] = out[1] = out[2] = out[3] = v / 255.0f;
        return true;
    }
    case CONST_BYTE: {
        float v;
        if (!ValuesAt(c, time, 4, 1, &v))
            return false;
        out[0] = out[1] = out[2] = out[3] = v;
        return true;
    }
    case CONST_COLOR: {
        uint8_t rgba[4];
        if (!ColorAt(c, time, rgba))
            return false;
        for (int i = 0; i < 4; ++i)
            out[i] = (float)rgba[i] / 255.0f;
        return true;
    }
    default:
        return ValuesAt(c, time, 16, 4, out);
    }
}

// Walks the parts in order and gives each a colour from its curve, or the fallback colour when a
// refresh was asked for. Parts with neither keep what they have, so a frame without a refresh
// touches only the curve-driven ones.
void MdlInstCurveColors(ModelInst* inst) {
    if (!(inst->flags & (MODEL_FLAG_FADE_SET | MODEL_FLAG_SCALAR_CURVES)) || !inst->grModel)
        return;
    // The complexity display owns the colours while it is shown; the
    // refresh waits for it to end.
    if (inst->m_mtl.displayMode == DISPLAY_COMPLEXITY)
        return;
    const bool refresh = (inst->flags & MODEL_FLAG_FADE_SET) != 0;
    // The request is good for one pass. It is cleared only after the early returns above, so a
    // refresh asked for while there is no graphics model is not lost.
    inst->flags &= ~MODEL_FLAG_FADE_SET;
    const ModelGeom& g = inst->m_geomData->m_geom;
    const ModelSkel* s = IMdlAnimKeySkel(inst->m_skelData, inst->current.sequence);
    if (!s)
        s = &inst->m_skelData->m_skel;
    const float* param = inst->m_mtl.shaderParams[3];
    // Going through a signed 64-bit integer keeps a negative value defined, which a direct
    // conversion to unsigned would not. The fraction is cut: 0.5 gives 127.
    auto channel = [](float v) { return (uint32_t)(int64_t)(255.0f * v) & 0xFF; };
    // Parameter 2 goes into the lowest byte and parameter 0 into the third, with the instance's
    // alpha on top.
    const uint32_t fallback =
        channel(param[2]) | channel(param[1]) << 8 | channel(param[0]) << 16 | (inst->currentAlpha & 0xFF) << 24;
    const uint32_t clouds = inst->m_fxCounts[0], cloths = inst->m_fxCounts[1], lightnings = inst->m_fxCounts[2];
    // With MODEL_FLAG_COLOR set the effect parts are left alone. Streaks come last in part order
    // and are outside the range in both cases.
    const uint32_t end = (inst->flags & MODEL_FLAG_COLOR) ? inst->m_meshParts
                                                          : inst->m_meshParts + clouds + cloths + lightnings;
    for (uint32_t part = 0; part < end && part < inst->m_partMtls.size(); ++part) {
        const uint32_t mtl = inst->m_partMtls[part];
        // Clouds and lightnings count as effects, while the cloths between them are treated like
        // meshes. With 3 meshes, 2 clouds, 1 cloth and 1 lightning, parts 3, 4 and 6 are effects
        // and part 5 is not.
        const bool effect = part >= inst->m_meshParts && (part < inst->m_meshParts + clouds ||
                                                          part >= inst->m_meshParts + clouds + cloths);
        uint32_t animId = 0, curve = 0, grFlags = 0;
        bool named = false;
        // Material indices run through the layered materials first and then the binary ones. An
        // index past both leaves the part unnamed, so it can only get the fallback.
        if (mtl < g.layeredMtls.size()) {
            const ModelMtl& m = g.layeredMtls[mtl];
            animId = m.animId;
            curve = m.animIndex;
            grFlags = m.grFlags;
            // A layered material with a pixel program colours its part
            // itself.
            named = animId && (effect || !m.pixelShader);
        } else if (mtl - g.layeredMtls.size() < g.binaryMtls.size()) {
            const ModelBinMtl& m = g.binaryMtls[mtl - g.layeredMtls.size()];
            animId = m.animId;
            curve = m.animIndex;
            grFlags = m.grFlags;
            named = animId != 0;
        }
        if (effect && (grFlags & MTL_NO_EFFECT_CURVE))
            named = false;
        uint32_t color;
        if (named) {
            if (s->scalarCurves.empty()) {
                // A skeleton without scalar curves is not an error here: the part is plain white
                // and still follows the instance's alpha.
                color = 0x00FFFFFF | (inst->currentAlpha & 0xFF) << 24;
            } else if (!curve || curve > s->scalarCurves.size()) {
                LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Model %S: material %u names scalar curve %u of %u",
                           Shown(inst).c_str(), mtl, curve, (uint32_t)s->scalarCurves.size());
                continue;
            } else {
                color = MdlInstCurveColor(inst, s->scalarCurves[curve - 1], (grFlags & MTL_CURVE_BOUND) != 0);
            }
        } else if (refresh) {
            color = fallback;
        } else {
            continue;
        }
        GrModelSetSubmodelColor(inst->grModel, part, color);
    }
}

// For each part, goes through the constants its material has in the shown set and hands the values
// to the graphics model. A constant is evaluated when the first part needs it and reused for the
// others.
void MdlInstBinaryConstants(ModelInst* inst) {
    if (!(inst->flags & MODEL_FLAG_BINARY_MATERIALS) || !inst->grModel)
        return;
    const ModelGeom& g = inst->m_geomData->m_geom;
    const ModelSkel& s = inst->m_skelData->m_skel;
    const ModelMtlSet* set = ModelMtlShownSet(MdlInstMtlTarget(inst), inst->currentAlpha);
    if (!set)
        return;
    const int32_t clock = ModelClockTicks();
    // Each constant once per frame, whatever number of parts show it; the
    // buffers outlive the call so that the frame step allocates nothing.
    static thread_local std::vector<uint32_t> values, slots;
    // Per constant: 0 not evaluated yet, 1 value and slot ready, 2 failed.
    static thread_local std::vector<uint8_t> known;
    // The two resized buffers keep old contents from earlier calls. Only the known marks are
    // reset, so a value or slot may be read only where its mark is 1.
    values.resize(4 * g.binaryConsts.size());
    slots.resize(g.binaryConsts.size());
    known.assign(g.binaryConsts.size(), 0);
    for (uint32_t part = 0; part < inst->m_partMtls.size(); ++part) {
        const uint32_t mtl = inst->m_partMtls[part];
        // A part whose material has no run of constants in this set is passed over.
        if (mtl >= set->constFirst.size() || mtl >= set->constEnd.size())
            continue;
        for (uint32_t j = set->constFirst[mtl]; j < set->constEnd[mtl] && j < set->consts.size(); ++j) {
            const uint32_t index = set->consts[j];
            if (index >= g.binaryConsts.size())
                continue;
            if (!known[index]) {
                const ModelBinConst& c = g.binaryConsts[index];
                float v[4];
                if (!MdlCurveConstant(s, c.flags, c.curveIndex, inst->current.time, clock, v)) {
                    LogMsgOnce(LOG_ERROR, __FILE__, __LINE__,
                               "Model %S: shader constant %u names curve %u past its table", Shown(inst).c_str(),
                               index, c.curveIndex);
                    // Remembering the failure keeps the other parts that use this constant from
                    // evaluating it again in the same call.
                    known[index] = 2;
                    continue;
                }
                memcpy(&values[4 * (size_t)index], v, sizeof v);
                slots[index] = GrMatConstGetIndex(c.name.c_str());
                known[index] = 1;
            }
            if (known[index] == 1)
                GrModelSetSubmodelConstant(inst->grModel, part, slots[index], &values[4 * (size_t)index]);
        }
    }
}
