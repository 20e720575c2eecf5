// Materials with shaders of their own: the "DX9S" chunk of a material file,
// checked whole once, its technique chosen for the device and the detail
// setting, its passes prepared so that beginning one only applies blocks.
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9int.h"

namespace {

// Turns a material's chunk into a list of passes that the renderer can ask for vertex inputs and
// begin by index. Validate walks every record and leaves their positions in Parsed, and the
// loading code after it reads those positions without testing them again, so a new field needs its
// check there first. LoadPass copies what a pass needs into a BinaryPass and takes ids from the
// shader cache, which ReleasePasses gives back. BeginPass then works from those copies and the
// shared context's device state. An object whose Load fails stays registered, with no passes and
// IsValid false.
constexpr uint32_t CHUNK_DX9S = 0x53395844;
// Read low byte first, the ids spell their letters: 0x48434554 is the bytes 54 45 43 48, "TECH".
constexpr uint32_t CHUNK_TECH = 0x48434554;
constexpr uint32_t CHUNK_PASS = 0x53534150;
constexpr uint32_t MAX_STAGES = 7;
constexpr uint32_t METRIC_ANISOTROPY = 12;
// Each size reaches the end of the last field read from its record: a pass's flags at +48 end at
// 52. Reading a further field means raising the size, or the checks no longer cover it.
constexpr uint32_t TECH_BYTES = 28, PASS_BYTES = 52, SHADER_BYTES = 28, BLOCK_BYTES = 12;
// Direct3D's sampler states end at 13; a device refuses any other, and a
// refused state is fatal.
constexpr uint32_t SAMPLER_STATE_MASK = 0x3FFF;
// Constant registers a program may name.
constexpr uint32_t PS_CONSTANTS = 32, VS_CONSTANTS = 256;

uint32_t Popcount(uint32_t v) {
    return (uint32_t)__builtin_popcount(v);
}

// The chunk as positions from its id field; every position handed out lies
// with its extent inside the chunk.
class ChunkView {
public:
    // The size field leaves out the 8-byte header, so a size of 24 gives an end of 32. The sum is
    // made in 64 bits because a size near the 32-bit limit would otherwise wrap to a tiny end.
    ChunkView(const uint8_t* chunk) : m_data(chunk), m_end(8 + (uint64_t)ByteLoadU32(chunk + 4)) {}

    // Neither load checks its position; the caller must have had it from Holds, Rel or Table, or
    // lie within a record they accepted.
    uint32_t U32(uint64_t at) const { return ByteLoadU32(m_data + at); }
    uint16_t U16(uint64_t at) const { return ByteLoadU16(m_data + at); }
    // Negative positions are refused before the cast, which would turn them into huge ones. Zero
    // bytes exactly at the end are held.
    bool Holds(int64_t at, uint64_t bytes) const { return at >= 0 && (uint64_t)at + bytes <= m_end; }
    // The target of the self-relative offset at `field`, when `bytes` from
    // there are held; -1 otherwise.
    int64_t Rel(uint64_t field, uint64_t bytes) const {
        // The offset is signed and counts from the field itself, so a target may lie before it: -8
        // in the field at 40 gives 32. An offset of 0 is the field's own position, not a missing
        // target.
        int64_t at = (int64_t)field + (int32_t)U32(field);
        return Holds(at, bytes) ? at : -1;
    }
    // A zero-terminated name at the self-relative offset at `field`.
    bool Name(uint64_t field) const {
        // Asking for one byte keeps the length given to memchr at 1 or more, and the search stops
        // at the chunk's end.
        int64_t at = Rel(field, 1);
        return at >= 0 && memchr(m_data + at, 0, m_end - (uint64_t)at) != nullptr;
    }
    const uint8_t* At(uint64_t at) const { return m_data + at; }
    uint64_t End() const { return m_end; }

private:
    const uint8_t* m_data;
    uint64_t m_end;
};

// Each table entry is a self-relative offset to a record of `bytes`; the
// records' positions, or false.
bool Table(const ChunkView& c, uint64_t countField, uint64_t listField, uint64_t bytes, TArray<uint64_t>* records) {
    uint32_t count = c.U32(countField);
    // An empty table still needs a list offset that lands inside the chunk. The product is 64-bit,
    // so a huge count fails the check instead of wrapping.
    int64_t list = c.Rel(listField, (uint64_t)count * 4);
    if (list < 0)
        return false;
    // Emptied here because Validate reuses one array for the passes of each technique in turn.
    records->SetCount(0);
    for (uint32_t i = 0; i < count; ++i) {
        // Entries count from their own slot, not from the start of the list.
        int64_t at = c.Rel((uint64_t)list + 4 * i, bytes);
        if (at < 0)
            return false;
        records->Add((uint64_t)at);
    }
    return true;
}

// Positions in table order. Passes name their blocks and shaders by index into these arrays, so
// the order must stay that of the chunk.
struct Parsed {
    TArray<uint64_t> blocks, shaders, techniques;
};

bool CheckShader(const ChunkView& c, uint64_t at) {
    uint32_t tokenCount = c.U32(at + 8);
    // The shader's own size leaves out its 8-byte header as well. A count of zero is refused
    // because the first token is read below.
    if (!tokenCount || !c.Holds((int64_t)at, 8 + (uint64_t)c.U32(at + 4)))
        return false;
    int64_t tokens = c.Rel(at + 12, (uint64_t)tokenCount * 4);
    if (tokens < 0)
        return false;
    // A Direct3D 9 program opens with its version token, whose upper half is 0xFFFF for a pixel
    // shader: 0xFFFF0200 is ps_2_0.
    bool pixel = (c.U32((uint64_t)tokens) >> 16) == 0xFFFF;
    uint32_t constants = c.U32(at + 16);
    if (constants) {
        int64_t regs = c.Rel(at + 20, (uint64_t)constants * 4);
        int64_t names = c.Rel(at + 24, (uint64_t)constants * 4);
        if (regs < 0 || names < 0)
            return false;
        for (uint32_t i = 0; i < constants; ++i) {
            uint32_t word = c.U32((uint64_t)regs + 4 * i);
            // The low half is the first register, the high half how many follow from it. For a
            // pixel shader 0x0004001C covers 28 to 31 and passes, 0x0004001D would reach 33 and
            // fails; anything below 0x10000 covers no register.
            if (word < 0x10000 || (word & 0xFFFF) + (word >> 16) > (pixel ? PS_CONSTANTS : VS_CONSTANTS))
                return false;
            if (!c.Name((uint64_t)names + 4 * i))
                return false;
        }
    }
    // The record as the shader cache reads it.
    return DxShaderBlobCheck(c.At(at), (uint32_t)(c.End() - at));
}

// Only for shaders that CheckShader has accepted: the result of Rel is used without a test for -1.
bool IsPixel(const ChunkView& c, uint64_t shader) {
    int64_t tokens = c.Rel(shader + 12, 4);
    return (c.U32((uint64_t)tokens) >> 16) == 0xFFFF;
}

bool CheckPass(const ChunkView& c, uint64_t p, const Parsed& d) {
    if (c.U32(p) != CHUNK_PASS)
        return false;
    if (uint32_t words = c.U32(p + 8)) {
        int64_t block = c.Rel(p + 12, (uint64_t)words * 4);
        // Two words are the least, since both masks are read next.
        if (block < 0 || words < 2)
            return false;
        uint32_t m0 = c.U32((uint64_t)block), m1 = c.U32((uint64_t)block + 4);
        // Two mask words, then one value for each set bit: three bits in the first and one in the
        // second make 6 words. DxRenderStatesApply is later handed this same layout.
        if (words != 2 + Popcount(m0) + Popcount(m1))
            return false;
    }
    uint32_t samplers = c.U32(p + 16);
    if (samplers > MAX_STAGES)
        return false;
    if (samplers) {
        int64_t list = c.Rel(p + 20, (uint64_t)samplers * 4);
        if (list < 0)
            return false;
        for (uint32_t s = 0; s < samplers; ++s) {
            // LoadPass and BuildSamplerProgram index the blocks with these numbers unchecked.
            if (c.U32((uint64_t)list + 4 * s) >= d.blocks.Count())
                return false;
        }
    }
    uint32_t pixel = c.U32(p + 24), vertex = c.U32(p + 28);
    // A pixel shader is required. A vertex shader is not: an index past the table means none, so
    // it is accepted below and leaves the pass with DDI_INVALID_ID.
    if (pixel >= d.shaders.Count() || !IsPixel(c, d.shaders[pixel]))
        return false;
    if (vertex < d.shaders.Count() && IsPixel(c, d.shaders[vertex]))
        return false;
    uint32_t texGen = c.U32(p + 32);
    if (texGen > MAX_STAGES)
        return false;
    // Two parallel lists, a source and a transform word for each coordinate set.
    if (texGen && (c.Rel(p + 36, (uint64_t)texGen * 4) < 0 || c.Rel(p + 40, (uint64_t)texGen * 4) < 0))
        return false;
    return true;
}

bool Validate(const ChunkView& c, Parsed* d) {
    // The header's 8 bytes and three pairs of count and offset, the last ending at 32.
    if (c.End() < 32)
        return false;
    if (!Table(c, 8, 12, BLOCK_BYTES, &d->blocks) || !Table(c, 16, 20, SHADER_BYTES, &d->shaders) ||
        !Table(c, 24, 28, TECH_BYTES, &d->techniques))
        return false;
    // Blocks and shaders come before the techniques, because CheckPass relies on their counts and
    // on shaders already checked.
    for (uint64_t b : d->blocks) {
        uint32_t words = c.U32(b + 4);
        if (!words)
            continue;
        int64_t data = c.Rel(b + 8, (uint64_t)words * 4);
        // One mask word, then a value for each set bit: mask 0x62 has three bits and needs 4
        // words. A block of no words at all is valid and sets nothing.
        if (data < 0 || words != Popcount(c.U32((uint64_t)data)) + 1 || (c.U32((uint64_t)data) & ~SAMPLER_STATE_MASK))
            return false;
    }
    for (uint64_t s : d->shaders) {
        if (!CheckShader(c, s))
            return false;
    }
    TArray<uint64_t> passes;
    // Techniques the device could not run are checked too, so one bad record refuses the whole
    // material on any device.
    for (uint64_t t : d->techniques) {
        if (c.U32(t) != CHUNK_TECH || !c.Name(t + 8))
            return false;
        if (!Table(c, t + 16, t + 20, PASS_BYTES, &passes))
            return false;
        for (uint64_t p : passes) {
            if (!CheckPass(c, p, *d))
                return false;
        }
    }
    return true;
}

// One pass in the form BeginPass uses, holding copies of the chunk's values. The shader ids are
// references into the context's cache, and deleting the struct does not release them.
struct BinaryPass {
    uint32_t cull = 1;
    uint32_t pixelShaderId = 0;
    uint32_t vertexShaderId = DDI_INVALID_ID;
    uint32_t lighting = 0;
    uint32_t passFlags = 0;
    TArray<int32_t> samplerLayers;
    TArray<uint32_t> texGen;
    TArray<uint32_t> texGenFlags;
    // The sampler count, then for each sampler the index where its block starts, then the blocks,
    // each a mask and its values. With two samplers the first block starts at 3; if it holds two
    // values, the second starts at 6.
    TArray<uint32_t> samplerProgram;
    TArray<uint32_t> renderBlock;
};

class DxShaderBinary final : public DxShader {
public:
    DxShaderBinary(DxContext* context, uint32_t materialId) {
        m_context = context;
        m_shaderId = materialId;
    }
    ~DxShaderBinary() override {
        ASSERTMSG(m_shaderId < m_context->shaderArray.Count() && m_context->shaderArray[m_shaderId] == this,
                  "m_context->shaderArray[m_shaderId] == this");
        m_context->shaderArray[m_shaderId] = nullptr;
        ReleasePasses();
        m_context->shaderList.Unlink(this);
    }
    // Returns the ids LoadPass took, once per pass even where passes share a shader. Emptying the
    // list lets the destructor call this again after Load has given up.
    void ReleasePasses() {
        for (BinaryPass* pass : m_passes) {
            DxShaderCacheReleaseShader(m_context->shaderCache, pass->pixelShaderId);
            if (pass->vertexShaderId != DDI_INVALID_ID)
                DxShaderCacheReleaseShader(m_context->shaderCache, pass->vertexShaderId);
            delete pass;
        }
        m_passes.SetCount(0);
    }

    void Load();
    bool BeginPass(uint32_t pass, DxPassInfo* info) override;
    uint32_t PassCount() const override { return m_passes.Count(); }
    // The sources point into the pass's own array and last only until the passes are released.
    void VertexInputs(uint32_t pass, uint32_t* vertexShaderId, uint32_t* vertexFlags, uint32_t* texCoordCount,
                      const uint32_t** sources) const override {
        ASSERTMSG(pass < m_passes.Count(), "passIndex < m_passes.Count()");
        ASSERTMSG(m_technique != (uint32_t)-1, "m_technique != (unsigned)-1");
        const BinaryPass* p = m_passes[pass];
        *vertexShaderId = p->vertexShaderId;
        *vertexFlags = p->lighting;
        *texCoordCount = p->texGen.Count();
        *sources = p->texGen.Ptr();
    }
    bool IsValid() const override { return m_technique != (uint32_t)-1; }

private:
    uint32_t ChooseTechnique(const ChunkView& c, const Parsed& d) const;
    void LoadPass(const ChunkView& c, const Parsed& d, uint64_t p, uint32_t flags, uint32_t transformCount,
                  const uint32_t* transforms);
    void BuildSamplerProgram(const ChunkView& c, const Parsed& d, uint64_t p, BinaryPass* pass) const;

    // Not freed here. Once Load has returned, this and m_technique are either both set or both
    // cleared.
    const uint8_t* m_data = nullptr;
    TArray<BinaryPass*> m_passes;
    uint32_t m_technique = (uint32_t)-1;
};

uint32_t DxShaderBinary::ChooseTechnique(const ChunkView& c, const Parsed& d) const {
    uint32_t level = m_context->shaderLevel;
    // Pixel shaders that the device's rules or the core have taken away
    // count as none: a pass could not set its shader.
    const DxAdapter& adapter = m_context->adapter;
    uint32_t ps = (adapter.devCaps & DX_CAPS_PIXEL_SHADER_11) ? adapter.pixelShaderVersion & 0xFFFF : 0;
    uint32_t vs = adapter.vertexShaderVersion & 0xFFFF;
    uint32_t candidate = (uint32_t)-1;
    // The last technique the device can run is remembered, and the walk stops at the first the
    // level allows, so table order matters. With "high" then "low" at level 2, "high" is
    // remembered and passed over and "low" ends the walk; with "high" alone, it is taken even at
    // level 1.
    for (uint32_t t = 0; t < d.techniques.Count(); ++t) {
        uint64_t at = d.techniques[t];
        if (c.U16(at + 24) > ps || c.U16(at + 26) > vs)
            continue;
        candidate = t;
        int64_t name = c.Rel(at + 8, 1);
        char letter = (char)*c.At((uint64_t)name);
        if ((letter == 'h' && level >= 3) || (letter == 'm' && level >= 2) || (letter == 'l' && level >= 1))
            break;
        // An unknown letter is logged, yet its technique is still the one returned.
        if (letter != 'h' && letter != 'm' && letter != 'l') {
            LogMsg(LOG_ERROR, "Invalid shader technique name for %u.", m_shaderId);
            break;
        }
    }
    return candidate;
}

void DxShaderBinary::BuildSamplerProgram(const ChunkView& c, const Parsed& d, uint64_t p, BinaryPass* pass) const {
    uint32_t anisotropy = 0;
    if (DxMetricOr(m_context, METRIC_ANISOTROPY, 0) == 1) {
        uint32_t caps = DxMetricOr(m_context, DX_METRIC_DEVICE_CAPS, 0);
        // The highest bit wins: caps of 0x6 give 8. With none of the three bits the level is 0 and
        // the blocks stay as the material gives them.
        anisotropy = caps & 0x8 ? 16 : caps & 0x4 ? 8 : caps & 0x2 ? 4 : 0;
    }
    uint32_t count = c.U32(p + 16);
    TArray<uint32_t>& out = pass->samplerProgram;
    // Room for the starts is reserved first and filled in as each block is appended. They are
    // indices, not pointers, so growth of the array cannot spoil them.
    out.Add(count);
    for (uint32_t s = 0; s < count; ++s)
        out.Add(0);
    int64_t list = count ? c.Rel(p + 20, (uint64_t)count * 4) : 0;
    const uint32_t ANISO_BITS = 1u << D3DSAMP_MINFILTER | 1u << D3DSAMP_MIPFILTER | 1u << D3DSAMP_MAXANISOTROPY;
    for (uint32_t s = 0; s < count; ++s) {
        uint64_t block = d.blocks[c.U32((uint64_t)list + 4 * s)];
        uint32_t words = c.U32(block + 4);
        uint32_t mask = 0;
        uint32_t given[32] = {};
        if (words) {
            uint64_t data = (uint64_t)c.Rel(block + 8, (uint64_t)words * 4);
            mask = c.U32(data);
            // Values are packed in rising order of state, after the mask. For mask 0x62, word 1
            // goes to state 1, word 2 to state 5 and word 3 to state 6.
            uint32_t k = 1;
            for (uint32_t state = 0; state < 32; ++state) {
                if (mask & (1u << state))
                    given[state] = c.U32(data + 4 * k++);
            }
        }
        bool aniso = anisotropy != 0;
        // A sampler that asks for point filtering, for no mip filter or for more anisotropy than
        // the level found keeps its own states.
        if (aniso && (((mask >> D3DSAMP_MINFILTER) & 1) && given[D3DSAMP_MINFILTER] == D3DTEXF_POINT))
            aniso = false;
        if (aniso && ((mask >> D3DSAMP_MIPFILTER) & 1) && given[D3DSAMP_MIPFILTER] <= D3DTEXF_POINT)
            aniso = false;
        if (aniso && ((mask >> D3DSAMP_MAXANISOTROPY) & 1) && given[D3DSAMP_MAXANISOTROPY] > anisotropy)
            aniso = false;
        if (aniso) {
            // The bits are added even for states the block did not list, since only masked states
            // are written out below. The magnification filter is left alone.
            mask |= ANISO_BITS;
            given[D3DSAMP_MINFILTER] = D3DTEXF_ANISOTROPIC;
            given[D3DSAMP_MIPFILTER] = D3DTEXF_LINEAR;
            given[D3DSAMP_MAXANISOTROPY] = anisotropy;
        }
        out[1 + s] = out.Count();
        out.Add(mask);
        for (uint32_t state = 0; state < 32; ++state) {
            if (mask & (1u << state))
                out.Add(given[state]);
        }
    }
}

void DxShaderBinary::LoadPass(const ChunkView& c, const Parsed& d, uint64_t p, uint32_t flags,
                              uint32_t transformCount, const uint32_t* transforms) {
    ASSERTMSG(c.U32(p) == CHUNK_PASS, "passData->id == AMAT_DATA_CHUNK_PASS");
    auto* pass = new BinaryPass;
    uint32_t passFlags = c.U32(p + 48);
    // The material's flags outrank the pass's own cull bits, which count only when none of the
    // three is set.
    if (flags & 0x4)
        pass->cull = D3DCULL_CCW;
    else if (flags & 0x8)
        pass->cull = D3DCULL_CW;
    else if (flags & 0x10)
        pass->cull = D3DCULL_NONE;
    else
        pass->cull = passFlags & 1 ? D3DCULL_CCW : passFlags & 2 ? D3DCULL_CW : D3DCULL_NONE;
    pass->passFlags = passFlags;
    uint32_t samplers = c.U32(p + 16);
    if (samplers) {
        uint64_t list = (uint64_t)c.Rel(p + 20, (uint64_t)samplers * 4);
        for (uint32_t s = 0; s < samplers; ++s)
            pass->samplerLayers.Add((int32_t)c.U32(d.blocks[c.U32(list + 4 * s)]));
    }
    uint32_t texGen = c.U32(p + 32);
    if (texGen) {
        uint64_t entries = (uint64_t)c.Rel(p + 36, (uint64_t)texGen * 4);
        uint64_t words = (uint64_t)c.Rel(p + 40, (uint64_t)texGen * 4);
        for (uint32_t i = 0; i < texGen; ++i) {
            pass->texGen.Add(c.U32(entries + 4 * i));
            uint32_t word = c.U32(words + 4 * i);
            uint32_t n = word & 0xFF;
            // The low byte picks one of the material's transforms and bit 0x100 is carried over:
            // 0x102 gives transforms[2] with 0x100 added if there are at least three, otherwise
            // 0xFFFFFFFF for none. The all-ones word is tested first, as its low byte would pass
            // for index 255.
            pass->texGenFlags.Add(word == 0xFFFFFFFF ? 0xFFFFFFFF
                                  : n < transformCount ? transforms[n] | (word & 0x100)
                                                       : 0xFFFFFFFF);
        }
    }
    uint32_t pixel = c.U32(p + 24), vertex = c.U32(p + 28);
    ASSERTMSG(pixel < d.shaders.Count(), "passData->pixelShader < m_data->shaderCount");
    pass->pixelShaderId = DxShaderCacheAddShader(m_context->shaderCache, c.At(d.shaders[pixel]));
    if (vertex < d.shaders.Count())
        pass->vertexShaderId = DxShaderCacheAddShader(m_context->shaderCache, c.At(d.shaders[vertex]));
    pass->lighting = c.U32(p + 44) | (flags & 0x1000 ? 0x10 : 0);
    if (uint32_t words = c.U32(p + 8)) {
        uint64_t block = (uint64_t)c.Rel(p + 12, (uint64_t)words * 4);
        for (uint32_t i = 0; i < words; ++i)
            pass->renderBlock.Add(c.U32(block + 4 * i));
        // The fog colour is the haze's, set as each pass begins: kept in the
        // block, it would win over the haze and, once the next pass no
        // longer lists it, be reset to black behind the haze's back.
        const uint32_t fogBit = 1u << (D3DRS_FOGCOLOR - 32);
        if (pass->renderBlock[1] & fogBit) {
            // Skips both masks and the values of all lower states. With three bits in the first
            // mask and 0x5 in the second, the fog colour is bit 2, so its value is at 2 + 3 + 1 =
            // 6.
            uint32_t value = 2 + Popcount(pass->renderBlock[0]) + Popcount(pass->renderBlock[1] & (fogBit - 1));
            // The later values must keep their order, as a value is matched to its state only by
            // its place.
            pass->renderBlock.DeleteOrdered(value);
            pass->renderBlock[1] &= ~fogBit;
        }
    }
    BuildSamplerProgram(c, d, p, pass);
    m_passes.Add(pass);
}

void DxShaderBinary::Load() {
    const DdiUpcalls& up = m_context->upcalls;
    uint32_t flags = 0, transformCount = 0;
    const uint32_t* transforms = nullptr;
    const uint8_t* chunk =
        up.shaderFindChunk ? up.shaderFindChunk(m_shaderId, CHUNK_DX9S, &flags, &transformCount, &transforms)
                           : nullptr;
    if (!chunk)
        return;
    ChunkView c(chunk);
    Parsed d;
    if (!Validate(c, &d)) {
        LogMsg(LOG_ERROR, "Invalid shader data for %u.", m_shaderId);
        return;
    }
    m_data = chunk;
    if (m_context->shaderLevel && d.techniques.Count()) {
        uint32_t t = ChooseTechnique(c, d);
        if (t != (uint32_t)-1) {
            m_technique = t;
            uint64_t at = d.techniques[t];
            ASSERTMSG(c.U32(at) == CHUNK_TECH, "technique->id == AMAT_DATA_CHUNK_TECHNIQUE");
            TArray<uint64_t> passes;
            // The result can go unchecked: Validate has already read this table with the same
            // arguments.
            Table(c, at + 16, at + 20, PASS_BYTES, &passes);
            for (uint64_t p : passes)
                LoadPass(c, d, p, flags, transformCount, transforms);
        }
    }
    // A pixel shader the device refuses (one that asks for what it lacks,
    // such as a volume sampler) refuses the technique: the stages draw.
    for (BinaryPass* pass : m_passes) {
        const TArray<uint32_t>* bindings = nullptr;
        if (!DxShaderCacheGetPixelShader(m_context->shaderCache, &bindings, pass->pixelShaderId)) {
            LogMsg(LOG_ERROR, "Pixel shader of %u refused by the device.", m_shaderId);
            // This deletes the passes being walked, so the loop must end at once.
            ReleasePasses();
            break;
        }
    }
    // A chosen technique without passes ends here as well and counts as a failure.
    if (m_passes.Count()) {
        up.idSetHeld(m_context->deviceIndex, GR_ID_SHADER, m_shaderId);
    } else {
        m_data = nullptr;
        m_technique = (uint32_t)-1;
    }
}

bool DxShaderBinary::BeginPass(uint32_t index, DxPassInfo* info) {
    ASSERTMSG(m_data, "m_data");
    ASSERTMSG(m_technique != (uint32_t)-1, "m_technique != (unsigned)-1");
    if (index >= m_passes.Count())
        return false;
    DxContext* context = m_context;
    const BinaryPass* pass = m_passes[index];
    // A pass without render states draws with the defaults, not with the
    // blending or depth states the previous pass or material left set.
    static const uint32_t kNoStates[2] = {0, 0};
    if (pass->renderBlock.Count())
        DxRenderStatesApply(context, pass->renderBlock.Count(), pass->renderBlock.Ptr());
    else
        DxRenderStatesApply(context, 2, kNoStates);
    // Set after the block so that the cull mode chosen in LoadPass wins over one the block may
    // list.
    DxRenderStateSet(context, D3DRS_CULLMODE, pass->cull);
    uint32_t samplers = pass->samplerProgram[0];
    for (uint32_t s = 0; s < samplers; ++s) {
        // A pass may have more samplers than coordinate sets. The all-ones source also has bit
        // 0x100 set and must be ruled out before that bit is read as projection.
        if (s < pass->texGen.Count() && pass->texGen[s] != 0xFFFFFFFF && (pass->texGen[s] & 0x100)) {
            const uint32_t projected[2] = {1u << D3DTSS_TEXTURETRANSFORMFLAGS, 0x100};
            DxStageStatesApply(context, s, 2, projected);
        } else {
            const uint32_t none[1] = {0};
            DxStageStatesApply(context, s, 1, none);
        }
    }
    for (uint32_t s = 0; s < samplers; ++s) {
        const uint32_t* block = pass->samplerProgram.Ptr() + pass->samplerProgram[1 + s];
        DxSamplerStatesApply(context, s, 1 + Popcount(block[0]), block);
    }
    const TArray<uint32_t>* bindings = nullptr;
    D3d9Shader* shader = DxShaderCacheGetPixelShader(context->shaderCache, &bindings, pass->pixelShaderId);
    // The shader is set only on a change, but a cleared pixelShaderSet forces the call even when
    // the remembered pointer matches.
    if (!context->pixelShaderSet || context->binaryPixelShader != shader) {
        DX_CHECK(DxApi().setPixelShader(context->device, shader));
        context->binaryPixelShader = shader;
        context->pixelShaderSet = 1;
    }
    if (context->hazeOn) {
        uint32_t f = pass->passFlags;
        // The first matching flag decides: 0x80 gives black, 0x100 mid grey, 0x200 white, and
        // without any the haze's own colour is used.
        uint32_t color = f & 0x80 ? 0 : f & 0x100 ? 0xFF7F7F7F : f & 0x200 ? 0xFFFFFFFF : context->hazeColorWord;
        // The context's copy is compared and updated along with the device; if the two drifted
        // apart, a needed call would be skipped.
        if (context->renderStates[D3DRS_FOGCOLOR] != color) {
            context->renderStates[D3DRS_FOGCOLOR] = color;
            DX_CHECK(DxApi().setRenderState(context->device, D3DRS_FOGCOLOR, color));
        }
    }
    info->samplerCount = samplers;
    // These pointers lead into the pass and the bindings into the shader cache, so info is good
    // only while both keep them.
    info->samplerLayers = pass->samplerLayers.Ptr();
    info->texCoordCount = pass->texGen.Count();
    info->texCoordSources = pass->texGen.Ptr();
    info->texCoordFlags = pass->texGenFlags.Ptr();
    info->passFlags = pass->passFlags;
    info->pixelConstants = bindings ? bindings->Ptr() : nullptr;
    // Each constant takes two words in the bindings.
    info->pixelConstantCount = bindings ? bindings->Count() / 2 : 0;
    return true;
}

}  // namespace

DxShader* DxShaderBinaryCreate(DxContext* context, uint32_t materialId) {
    auto* shader = new DxShaderBinary(context, materialId);
    DxShaderAdd(context, shader);
    // Load reports nothing back, so the caller gets an object even on failure and must ask
    // IsValid.
    shader->Load();
    return shader;
}
