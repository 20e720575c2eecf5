// What every material's shader object shares: the built-in shader
// constants, the packed render, sampler and stage state blocks applied
// through the device context's caches (a state a block leaves out goes back
// to its default), and the array of shader objects by material id.
#include <cstring>

#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9int.h"

namespace {

// Sorted by name in byte order, for the bisection.
struct ConstName {
    const char* name;
    uint32_t index;
};

// A name's place here is its constant's index, and other code relies on the order:
// DxShaderConstRow takes 0 to 5 and 39 to 46 as matrices and 47 as the camera position, and
// bindings count user constants from the end of the table. Inserting a name would shift those that
// follow.
const char* const s_constNames[SHADER_CONST_BUILTIN] = {
    "grProjection",       "grView",             "grViewProj",         "grWorld",            "grWorldView",
    "grWorldViewProj",    "grLightAmbient",     "grLightDirDiffuse0", "grLightDirDiffuse1", "grLightDirDiffuse2",
    "grLightDirDiffuse3", "grLightDirDiffuse4", "grLightDirDiffuse5", "grLightDirDiffuse6", "grLightDirDiffuse7",
    "grLightDirDir0",     "grLightDirDir1",     "grLightDirDir2",     "grLightDirDir3",     "grLightDirDir4",
    "grLightDirDir5",     "grLightDirDir6",     "grLightDirDir7",     "grLightPtDiffuse0",  "grLightPtDiffuse1",
    "grLightPtDiffuse2",  "grLightPtDiffuse3",  "grLightPtDiffuse4",  "grLightPtDiffuse5",  "grLightPtDiffuse6",
    "grLightPtDiffuse7",  "grLightPtPos0",      "grLightPtPos1",      "grLightPtPos2",      "grLightPtPos3",
    "grLightPtPos4",      "grLightPtPos5",      "grLightPtPos6",      "grLightPtPos7",      "grTexTrans0",
    "grTexTrans1",        "grTexTrans2",        "grTexTrans3",        "grTexTrans4",        "grTexTrans5",
    "grTexTrans6",        "grTexTrans7",        "grCameraPosition",   "grModelColor",       "grTime",
    "grHazeColor",        "grHazeHeight",       "grHazeParams",       "grBones",
};

struct SortedNames {
    ConstName entries[SHADER_CONST_BUILTIN];
    SortedNames() {
        for (uint32_t i = 0; i < SHADER_CONST_BUILTIN; ++i)
            entries[i] = {s_constNames[i], i};
        // A few dozen names once: insertion sort.
        for (uint32_t i = 1; i < SHADER_CONST_BUILTIN; ++i) {
            ConstName entry = entries[i];
            uint32_t j = i;
            while (j && strcmp(entries[j - 1].name, entry.name) > 0) {
                entries[j] = entries[j - 1];
                --j;
            }
            entries[j] = entry;
        }
    }
};

const SortedNames& Sorted() {
    static const SortedNames s_sorted;
    return s_sorted;
}

// Direct3D's defaults of the states that blocks carry.
struct DefaultRow {
    uint32_t state;
    uint32_t value;
};

// A state that a render block carries needs a row here: when a later block leaves it out,
// DxRenderStateDefault looks up the value to go back to and stops the program if there is none.
constexpr DefaultRow s_renderDefaults[] = {
    {D3DRS_FILLMODE, 3},         {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_SRCBLEND, 2},    {D3DRS_DESTBLEND, 1},
    {D3DRS_CULLMODE, 3},         {D3DRS_ALPHAREF, 0},        {D3DRS_ALPHAFUNC, 8},   {D3DRS_ALPHABLENDENABLE, 0},
    {D3DRS_FOGCOLOR, 0},         {D3DRS_STENCILPASS, 1},     {D3DRS_STENCILFUNC, 8},
};

constexpr DefaultRow s_samplerDefaults[] = {
    {D3DSAMP_ADDRESSU, 1},  {D3DSAMP_ADDRESSV, 1},      {D3DSAMP_MAGFILTER, 1},    {D3DSAMP_MINFILTER, 1},
    {D3DSAMP_MIPFILTER, 0}, {D3DSAMP_MIPMAPLODBIAS, 0}, {D3DSAMP_MAXANISOTROPY, 1},
};

template <size_t N>
uint32_t Lookup(const DefaultRow (&rows)[N], uint32_t state) {
    for (const DefaultRow& row : rows) {
        if (row.state == state)
            return row.value;
    }
    return NODEF;
}

uint32_t BitCount(uint32_t mask) {
    return (uint32_t)__builtin_popcount(mask);
}

// A stage state's default, the texture coordinate index of a stage being
// the stage's own number.
uint32_t StageDefault(uint32_t stage, uint32_t state) {
    // Stage 3, for example, reads coordinate set 3 by default. Stage 0 goes on to DxTssDefault,
    // which answers 0.
    if (state == D3DTSS_TEXCOORDINDEX && stage)
        return stage;
    return DxTssDefault(stage, state);
}

// The walk shared by the sampler and stage blocks of one stage.
void ApplyStageBlock(DxContext* context, uint32_t stage, uint32_t count, const uint32_t* block, uint32_t* setMask,
                     uint32_t* values, bool sampler) {
    // A block is a mask word and then one value for each set bit, lowest bit first. Mask 0x12
    // names states 1 and 4, so count is 3, block[1] is the value of state 1 and block[2] that of
    // state 4.
    ASSERTMSG(count >= 1, "count >= 1");
    uint32_t mask = block[0];
    ASSERTMSG(count == 1 + BitCount(mask), "count == 1 + bits");
    const D3d9Api& api = DxApi();
    auto set = [&](uint32_t state, uint32_t value) {
        if (sampler) {
            ASSERTMSG(state < SHADER_SAMPLER_STATE_COUNT, "index < SHADER_SAMPLER_STATE_COUNT");
            DX_CHECK(api.setSamplerState(context->device, stage, state, value));
        } else {
            ASSERTMSG(state < SHADER_TSS_COUNT, "index < SHADER_TSS_COUNT");
            DX_CHECK(api.setTextureStageState(context->device, stage, state, value));
        }
    };
    // States the last block set and this one omits go back to their defaults first. With 0x7 set
    // before and 0x5 now, gone is 0x2. The step gone &= gone - 1 clears the lowest set bit.
    for (uint32_t gone = *setMask & ~mask; gone; gone &= gone - 1) {
        uint32_t state = (uint32_t)__builtin_ctz(gone);
        set(state, sampler ? DxSamplerStateDefault(state) : StageDefault(stage, state));
    }
    const uint32_t* value = block + 1;
    for (uint32_t bits = mask; bits; bits &= bits - 1, ++value) {
        uint32_t state = (uint32_t)__builtin_ctz(bits);
        // A cached value counts only while its bit is set in the old mask. A state that went back
        // to its default leaves a stale value behind, which may happen to equal the new one.
        if (!(*setMask & (1u << state)) || values[state] != *value) {
            set(state, *value);
            values[state] = *value;
        }
    }
    ASSERTMSG(value == block + count, "state == term");
    *setMask = mask;
}

void GrowShaders(DxContext* context, uint32_t count) {
    uint32_t old = context->shaderArray.Count();
    if (old >= count)
        return;
    context->shaderArray.SetCount(count);
    for (uint32_t i = old; i < count; ++i)
        context->shaderArray[i] = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Constants

uint32_t DxShaderConstIndex(const char* name) {
    // Bisects the sorted copy with strcmp, the same order it was sorted in. An unknown name gives
    // SHADER_CONST_BUILTIN, one past the last valid index, so callers must test for it.
    const ConstName* entries = Sorted().entries;
    uint32_t low = 0, high = SHADER_CONST_BUILTIN;
    while (low < high) {
        uint32_t mid = (low + high) / 2;
        int order = strcmp(entries[mid].name, name);
        if (!order)
            return entries[mid].index;
        if (order < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return SHADER_CONST_BUILTIN;
}

// Splits the name of one matrix row, such as grTexTrans3T1, into the constant's index, 42, and the
// row, 1. When it returns false neither output is written.
bool DxShaderConstRow(const char* name, uint32_t* index, uint32_t* row) {
    if (!strcmp(name, "grCamera")) {
        *index = 47;
        *row = 0;
        return true;
    }
    size_t length = strlen(name);
    if (length < 3 || name[length - 2] != 'T' || name[length - 1] < '0' || name[length - 1] > '3')
        return false;
    char base[32];
    if (length - 2 >= sizeof(base))
        return false;
    memcpy(base, name, length - 2);
    base[length - 2] = 0;
    uint32_t found = DxShaderConstIndex(base);
    // The view, projection and world matrices and the texture transforms.
    if (found > 5 && (found < 39 || found > 46))
        return false;
    *index = found;
    *row = (uint32_t)(name[length - 1] - '0');
    return true;
}

const char* DxShaderConstName(uint32_t index) {
    ASSERT(index < SHADER_CONST_BUILTIN);
    return s_constNames[index];
}

// ---------------------------------------------------------------------------
// Defaults

uint32_t DxRenderStateDefault(uint32_t state) {
    ASSERTMSG(state < SHADER_RS_COUNT, "index < SHADER_RS_COUNT");
    uint32_t result = Lookup(s_renderDefaults, state);
    if (result == NODEF) {
        LogMsg(2, "index %u", state);
        FATAL("result != NODEF");
    }
    return result;
}

uint32_t DxSamplerStateDefault(uint32_t state) {
    ASSERTMSG(state < SHADER_SAMPLER_STATE_COUNT, "index < SHADER_SAMPLER_STATE_COUNT");
    uint32_t result = Lookup(s_samplerDefaults, state);
    ASSERTMSG(result != NODEF, "result != NODEF");
    return result;
}

uint32_t DxTssDefault(uint32_t stage, uint32_t state) {
    ASSERTMSG(state < SHADER_TSS_COUNT, "index < SHADER_TSS_COUNT");
    uint32_t result = NODEF;
    switch (state) {
    case D3DTSS_COLOROP:
        // Stage 0 starts by modulating colour (4) and taking its first argument for alpha (2); the
        // later stages start disabled (1).
        result = stage ? 1 : 4;
        break;
    case D3DTSS_ALPHAOP:
        result = stage ? 1 : 2;
        break;
    case D3DTSS_COLORARG1:
    case D3DTSS_ALPHAARG1:
        result = 2;
        break;
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG2:
        result = 1;
        break;
    case 7:
    case 8:
    case 9:
    case 10:
    case D3DTSS_TEXTURETRANSFORMFLAGS:
        result = 0;
        break;
    case D3DTSS_TEXCOORDINDEX:
        result = stage ? NODEF : 0;
        break;
    default:
        break;
    }
    // The stages' own coordinate indices stand in for their missing default.
    ASSERTMSG(result != NODEF || state == D3DTSS_TEXCOORDINDEX, "result != NODEF");
    return result;
}

// ---------------------------------------------------------------------------
// Blocks

void DxRenderStatesApply(DxContext* context, uint32_t count, const uint32_t* block) {
    // Laid out like the stage blocks but with two mask words, for states 0 to 31 and 32 to 63, and
    // the values after both. D3DRS_ALPHABLENDENABLE, 27, is bit 27 of the first word.
    ASSERTMSG(count >= 2, "count >= 2");
    uint32_t mask[2] = {block[0], block[1]};
    ASSERTMSG(count == 2 + BitCount(mask[0]) + BitCount(mask[1]), "count == 2 + bits");
    const D3d9Api& api = DxApi();
    // Dropped states of both words are restored before new values are set. The masks are stored
    // only at the end, since both passes compare against the old ones.
    for (uint32_t word = 0; word < 2; ++word) {
        for (uint32_t gone = context->renderStateMask[word] & ~mask[word]; gone; gone &= gone - 1) {
            uint32_t state = 32 * word + (uint32_t)__builtin_ctz(gone);
            context->renderStates[state] = DxRenderStateDefault(state);
            DX_CHECK(api.setRenderState(context->device, state, context->renderStates[state]));
        }
    }
    const uint32_t* value = block + 2;
    for (uint32_t word = 0; word < 2; ++word) {
        for (uint32_t bits = mask[word]; bits; bits &= bits - 1, ++value) {
            uint32_t state = 32 * word + (uint32_t)__builtin_ctz(bits);
            if (!(context->renderStateMask[word] & (1u << (state & 31))) || context->renderStates[state] != *value) {
                DX_CHECK(api.setRenderState(context->device, state, *value));
                context->renderStates[state] = *value;
            }
        }
    }
    ASSERTMSG(value == block + count, "state == term");
    context->renderStateMask[0] = mask[0];
    context->renderStateMask[1] = mask[1];
}

// Sampler and stage states keep separate masks in the stage's cache, so applying one kind of block
// does not reset states of the other.
void DxSamplerStatesApply(DxContext* context, uint32_t stage, uint32_t count, const uint32_t* block) {
    ASSERT(stage < SHADER_MAX_STAGES);
    DxStageCache& cache = context->stages[stage];
    ApplyStageBlock(context, stage, count, block, &cache.samplerMask, cache.sampler, true);
}

void DxStageStatesApply(DxContext* context, uint32_t stage, uint32_t count, const uint32_t* block) {
    ASSERT(stage < SHADER_MAX_STAGES);
    DxStageCache& cache = context->stages[stage];
    ApplyStageBlock(context, stage, count, block, &cache.stageMask, cache.stage, false);
}

// Sets one state outside a block. The default value clears the state's mask bit and another value
// sets it: alpha blending 1 sets the bit, 0 clears it again. The next render block that leaves the
// state out undoes the change.
void DxRenderStateSet(DxContext* context, uint32_t state, uint32_t value) {
    ASSERTMSG(state < SHADER_RS_COUNT, "renderState < SHADER_RS_COUNT");
    uint32_t word = state / 32, bit = 1u << (state & 31);
    uint32_t byDefault = Lookup(s_renderDefaults, state);
    bool set = context->renderStateMask[word] & bit;
    uint32_t current = set ? context->renderStates[state] : byDefault;
    // With neither a default nor a cached value, what the device holds is unknown, so the call
    // cannot be skipped.
    if (current == value && (set || byDefault != NODEF))
        return;
    DX_CHECK(DxApi().setRenderState(context->device, state, value));
    if (value == byDefault) {
        context->renderStateMask[word] &= ~bit;
    } else {
        context->renderStateMask[word] |= bit;
        context->renderStates[state] = value;
    }
}

// Brings caches and device into step by sending the defaults without comparing. Afterwards the
// apply functions can skip calls on the strength of the caches, so this must run before the first
// block on a new or reset device.
void DxStatesReset(DxContext* context) {
    const D3d9Api& api = DxApi();
    context->renderStateMask[0] = context->renderStateMask[1] = 0;
    memset(context->renderStates, 0, sizeof(context->renderStates));
    for (uint32_t state = 0; state < SHADER_RS_COUNT; ++state) {
        uint32_t value = Lookup(s_renderDefaults, state);
        if (value != NODEF)
            DX_CHECK(api.setRenderState(context->device, state, value));
    }
    // The caches hold seven stages: an eighth would be set here and never
    // tracked.
    for (uint32_t stage = 0; stage < SHADER_MAX_STAGES; ++stage) {
        DxStageCache& cache = context->stages[stage];
        cache.samplerMask = cache.stageMask = 0;
        for (const DefaultRow& row : s_samplerDefaults)
            DX_CHECK(api.setSamplerState(context->device, stage, row.state, row.value));
        for (uint32_t state = 0; state < SHADER_TSS_COUNT; ++state) {
            // These are the states DxTssDefault has a case for; another one would trip its assert.
            bool hasDefault = state == D3DTSS_TEXCOORDINDEX || state == D3DTSS_COLOROP || state == D3DTSS_ALPHAOP ||
                              (state >= D3DTSS_COLORARG1 && state <= 10) || state == D3DTSS_TEXTURETRANSFORMFLAGS;
            if (hasDefault)
                DX_CHECK(api.setTextureStageState(context->device, stage, state, StageDefault(stage, state)));
        }
    }
    context->pixelShaderSet = 0;
    if (!context->shaderCache)
        context->shaderCache = DxShaderCacheCreate(context->device, &context->upcalls);
    // The device starts without a vertex shader and with the constants the
    // caches hold.
    context->vertexShader = nullptr;
    // The cached constants are sent whole, so the comparison in DxShaderSetVertexShader holds from
    // the first draw.
    DX_CHECK(api.setPixelShaderConstantF(context->device, 0, context->pixelConstants[0], DX_PS_CACHED_CONSTANTS));
    DX_CHECK(api.setVertexShaderConstantF(context->device, 0, context->vertexConstants[0], DX_VS_CACHED_CONSTANTS));
}

void DxPixelShaderClear(DxContext* context) {
    if (context->pixelShaderSet) {
        DX_CHECK(DxApi().setPixelShader(context->device, nullptr));
        context->pixelShaderSet = 0;
    }
}

void DxStatesSetOverlay(DxContext* context) {
    DxPixelShaderClear(context);
    // Source alpha (5), inverse source alpha (6) and blending on (1), in bit order after the two
    // masks. Other render states set by the last block return to their defaults, so the overlay
    // does not depend on the last material.
    const uint32_t render[] = {
        1u << D3DRS_SRCBLEND | 1u << D3DRS_DESTBLEND | 1u << D3DRS_ALPHABLENDENABLE, 0, 5, 6, 1,
    };
    DxRenderStatesApply(context, sizeof(render) / 4, render);
    const uint32_t sampler[] = {1u << D3DSAMP_MAGFILTER | 1u << D3DSAMP_MINFILTER, D3DTEXF_POINT, D3DTEXF_POINT};
    DxSamplerStatesApply(context, 0, sizeof(sampler) / 4, sampler);
    // Modulate (4), texture (2), diffuse (0).
    const uint32_t stage[] = {
        1u << D3DTSS_COLOROP | 1u << D3DTSS_COLORARG1 | 1u << D3DTSS_COLORARG2 | 1u << D3DTSS_ALPHAOP |
            1u << D3DTSS_ALPHAARG1,
        4, 2, 0, 4, 2,
    };
    // The second alpha argument is left out and takes its default, 1 (current), which in stage 0
    // is the vertex colour. Alpha is thus the label's coverage times the vertex alpha.
    DxStageStatesApply(context, 0, sizeof(stage) / 4, stage);
}

// ---------------------------------------------------------------------------
// Shader objects

void DxShaderAdd(DxContext* context, DxShader* shader) {
    // The array finds a shader by id, and the list lets DxShadersRelease walk them all. An earlier
    // shader under the same id must be gone already, as its entry is overwritten without being
    // freed.
    GrowShaders(context, shader->m_shaderId + 1);
    context->shaderArray[shader->m_shaderId] = shader;
    context->shaderList.LinkTail(shader);
}

// Looks the shader up and builds one if the entry is empty. A material file's shader is kept only
// if it has at least one pass; otherwise it is deleted before the stage shader is made for the
// same id.
DxShader* DxShaderGet(DxContext* context, uint32_t shaderId) {
    ASSERT(shaderId != DDI_INVALID_ID);
    GrowShaders(context, shaderId + 1);
    if (DxShader* shader = context->shaderArray[shaderId])
        return shader;
    // A material file's own shaders when they suit the device, else the
    // material's stages.
    if (context->upcalls.shaderIsBinary && context->upcalls.shaderIsBinary(shaderId)) {
        DxShader* binary = DxShaderBinaryCreate(context, shaderId);
        if (binary->PassCount())
            return binary;
        delete binary;
    }
    DxShader* shader = DxStageShaderNew(context, shaderId);
    ASSERTMSG(shader, "shader");
    return shader;
}

// False means the pass cannot be drawn: the shader has no passes, the number is out of range or
// the shader refused. lastPass is written only on success; with 3 passes it is 1 for pass 2 and 0
// for the others.
bool DxShaderBeginPass(DxContext* context, uint32_t shaderId, uint32_t pass, DxPassInfo* info, uint32_t* lastPass) {
    DxShader* shader = DxShaderGet(context, shaderId);
    uint32_t passes = shader->PassCount();
    if (!passes || pass >= passes)
        return false;
    if (!shader->BeginPass(pass, info))
        return false;
    *lastPass = pass + 1 == passes;
    return true;
}

uint32_t DxShaderValidate(DxContext* context, const uint8_t* record) {
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    if (context->devLost)
        return DDI_RESULT_LOST;
    DxShader* shader = DxShaderGet(context, DxCmdU32(record, DDI_VALIDATE_MATERIAL_SHADER));
    return shader->IsValid() ? DDI_RESULT_OK : DDI_RESULT_UNSUPPORTED;
}

void DxShaderRelease(DxContext* context, uint32_t shaderId) {
    // An id the device never saw, or saw released, has nothing to release.
    if (shaderId >= context->shaderArray.Count() || !context->shaderArray[shaderId])
        return;
    // The assert relies on the destructor clearing the array entry; a pointer left there would be
    // handed out again by DxShaderGet.
    delete context->shaderArray[shaderId];
    ASSERTMSG(context->shaderArray[shaderId] == nullptr, "context->shaderArray[shaderId] == NULL");
}

void DxShadersRelease(DxContext* context) {
    // The loop ends only because deleting a shader takes it off the list. The array is cleared
    // afterwards, as the destructors still clear their entries in it.
    while (DxShader* shader = context->shaderList.Head())
        delete shader;
    context->shaderArray.Clear();
    if (context->vertexShader && context->device)
        DxApi().setVertexShader(context->device, nullptr);
    context->vertexShader = nullptr;
    DxShaderCacheDestroy(context->shaderCache);
    context->shaderCache = nullptr;
}

// Searches the given records first and then the device-wide registers, so a record overrides a
// register of the same number. Records must be sorted by number and take 20 bytes each, a number
// and four floats: record 3 starts at byte 60 with its values at 64. When it returns false, value
// is untouched.
bool DxUserConstant(const DxContext* context, uint32_t number, const uint8_t* records, uint32_t count,
                    float value[4]) {
    uint32_t low = 0, high = records ? count : 0;
    while (low < high) {
        uint32_t mid = (low + high) / 2;
        uint32_t at = ByteLoadU32(records + 20 * mid);
        if (at == number) {
            memcpy(value, records + 20 * mid + 4, 16);
            return true;
        }
        if (at < number)
            low = mid + 1;
        else
            high = mid;
    }
    uint32_t deviceCount = 0;
    const float (*registers)[4] = nullptr;
    context->upcalls.deviceGetConstants(context->deviceIndex, &deviceCount, &registers);
    if (number >= deviceCount)
        return false;
    memcpy(value, registers[number], 16);
    return true;
}

// Picks the vertex shader variant for one item and pass, binds it and its vertex format if they
// changed, and uploads user constants. Built-in constants are only reported through registerMap,
// which needs room for SHADER_CONST_BUILTIN entries. The material's shader must already be in the
// array. On false nothing was bound and registerMap was not written.
bool DxShaderSetVertexShader(DxContext* context, uint32_t shaderId, uint32_t itemFlags, uint32_t pass, uint32_t fvf,
                             uint32_t directionalCount, uint32_t omniCount, const uint8_t* constants,
                             uint32_t constantCount, uint32_t* registerMap) {
    ASSERTMSG(shaderId < context->shaderArray.Count(), "shaderId < context->shaderArray.Count()");
    DxShader* shader = context->shaderArray[shaderId];
    ASSERTMSG(shader, "shader");
    uint32_t vertexShaderId = DDI_INVALID_ID, vertexFlags = 0, texCoordCount = 0;
    const uint32_t* sources = nullptr;
    shader->VertexInputs(pass, &vertexShaderId, &vertexFlags, &texCoordCount, &sources);
    if (itemFlags & 0x800)
        vertexFlags |= 8;
    uint32_t hazeMode = !context->hazeOn || (itemFlags & 0x100) ? 2 : context->hazeHeightOn ? 1 : 0;
    // The variant key: bits 0 to 2 hold the directional count, 3 to 5 the omni count, 6 and 7 the
    // haze mode, and the flags lie above. Flags 1, haze 2, one omni and three directional lights
    // give 384 + 8 + 3 = 395. A count above 7 would carry into the next field.
    uint32_t word = (((vertexFlags << 2) + hazeMode) << 6) + (omniCount << 3) + directionalCount;
    const TArray<uint32_t>* bindings = nullptr;
    D3d9Shader* vertexShader =
        DxShaderCacheFind(context->shaderCache, &bindings, (int32_t)vertexShaderId, word, fvf, texCoordCount, sources,
                          context->boneCapacity);
    // Every simplification refused: the item cannot be drawn on this device.
    if (!vertexShader) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "No vertex shader for material %u (key 0x%x, format 0x%x); not drawn",
                   shaderId, word, fvf);
        return false;
    }
    const D3d9Api& api = DxApi();
    // Compared by pointer, so code that binds a vertex shader elsewhere must keep
    // context->vertexShader in step, as DxPerfHudPresent does.
    if (vertexShader != context->vertexShader) {
        DX_CHECK(api.setVertexShader(context->device, vertexShader));
        context->vertexShader = vertexShader;
    }
    if (fvf != context->drawState.fvf) {
        DxSetVertexFormat(context, fvf);
        context->drawState.fvf = fvf;
    }
    // 0xFFFFFFFF marks a built-in constant that this shader has no binding for.
    for (uint32_t i = 0; i < SHADER_CONST_BUILTIN; ++i)
        registerMap[i] = 0xFFFFFFFF;
    // Bindings are pairs of a constant index and a register word. Indices from
    // SHADER_CONST_BUILTIN up are user constants counted from 0 again: with the 54 names above,
    // index 56 is user constant 2.
    for (uint32_t i = 0; i + 1 < bindings->Count(); i += 2) {
        uint32_t index = (*bindings)[i], word2 = (*bindings)[i + 1];
        if (index < SHADER_CONST_BUILTIN) {
            registerMap[index] = word2;
            continue;
        }
        uint32_t reg = word2 & 0xFFFF;
        float value[4];
        if (!DxUserConstant(context, index - SHADER_CONST_BUILTIN, constants, constantCount, value))
            continue;
        // Registers past the cached range are sent each time, as there is no stored value to
        // compare with.
        if (reg < DX_VS_CACHED_CONSTANTS) {
            const float* cached = context->vertexConstants[reg];
            if (cached[0] == value[0] && cached[1] == value[1] && cached[2] == value[2] && cached[3] == value[3])
                continue;
            memcpy(context->vertexConstants[reg], value, sizeof(value));
        }
        api.setVertexShaderConstantF(context->device, reg, value, 1);
    }
    return true;
}
