// Pixel shaders on the OpenGL device: a stream is checked and translated
// when it is made (a program GL will not build is refused), and drawn
// through a fragment program made for the kinds of the textures its
// samplers read, the stages whose coordinates are projected, the alpha test
// and fog, linked with the vertex program of the draw.
#include <cstring>

#include "platform/d3d9/d3d9glint.h"
#include "platform/d3d9/d3d9impint.h"

namespace {

constexpr uint32_t PIXEL_KEY = 0x80000000u;

GlShader* ShaderOf(D3d9Shader* shader) {
    return GlIsLive(shader, GL_KIND_SHADER) ? reinterpret_cast<GlShader*>(shader) : nullptr;
}

float FloatOf(uint32_t bits) {
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

}  // namespace

D3d9Result GlCreatePixelShader(D3d9Device* device, const uint32_t* tokens, D3d9Shader** out) {
    if (out)
        *out = nullptr;
    GlDevice* dev = GlDeviceOf(device);
    if (!dev || !tokens || !out || !GlMakeCurrent(dev))
        return D3DERR_INVALIDCALL;
    auto* shader = new GlShader(dev);
    shader->pixel = true;
    std::string why;
    // The stream's length is its own: it ends with its end token.
    if (!D3d9PixelShaderDecode(tokens, 0x10000, &shader->pixelProgram, &why)) {
        D3d9Message("OpenGL device: pixel shader refused: %s", why.c_str());
        delete shader;
        return D3DERR_INVALIDCALL;
    }
    if (shader->pixelProgram.samplerMask >> GL_STAGES) {
        D3d9Message("OpenGL device: pixel shader reads samplers past %u", GL_STAGES - 1);
        delete shader;
        return D3DERR_INVALIDCALL;
    }
    // The device has no volume textures (its caps say so): a volume sampler
    // could only ever read a 2D or cube texture as what it is not.
    for (uint32_t s = 0; s < D3D9_PS_SAMPLERS; ++s) {
        if (shader->pixelProgram.samplerType[s] == D3DSTT_VOLUME) {
            D3d9Message("OpenGL device: pixel shader declares s%u a volume sampler; volume textures are not offered", s);
            delete shader;
            return D3DERR_INVALIDCALL;
        }
    }
    // What GL would not build is refused now, not at the first draw.
    uint32_t kinds = 0;
    for (uint32_t s = 0; s < GL_STAGES; ++s)
        kinds |= (shader->pixelProgram.samplerType[s] == D3DSTT_CUBE ? 2u : 1u) << (2 * s);
    std::string source = D3d9GlPixelSource(shader->pixelProgram, kinds, 0, 0, false);
    GLuint fragment = GlCompileShader(dev->fn, GL_FRAGMENT_SHADER, source.c_str());
    if (!fragment) {
        D3d9Message("OpenGL device: pixel program of %u tokens not compiled", shader->pixelProgram.tokenCount);
        delete shader;
        return D3DERR_INVALIDCALL;
    }
    dev->fn.DeleteShader(fragment);
    shader->number = ++dev->shaderNumbers;
    GlRegister(shader);
    dev->shaders.insert(shader);
    *out = reinterpret_cast<D3d9Shader*>(shader);
    return D3D_OK;
}

D3d9Result GlSetPixelShader(D3d9Device* device, D3d9Shader* shader) {
    GlDevice* dev = GlDeviceOf(device);
    GlShader* rec = ShaderOf(shader);
    if (!dev || (shader && (!rec || rec->device != dev || !rec->pixel)))
        return D3DERR_INVALIDCALL;
    if (dev->states.pixelShader != rec)
        ++dev->fragmentStates;
    dev->states.pixelShader = rec;
    return D3D_OK;
}

void GlPixelKeyAppend(const GlDevice* device, std::vector<uint32_t>* key) {
    const GlStates& states = device->states;
    const GlShader* shader = states.pixelShader;
    uint32_t kinds = 0, projected = 0;
    for (uint32_t s = 0; s < GL_STAGES; ++s) {
        if (!(shader->pixelProgram.samplerMask & (1u << s)))
            continue;
        const GlTexture* texture = states.textures.at(s);
        uint32_t kind = texture == nullptr || texture->dead ? 0u : texture->cube ? 2u : 1u;
        kinds |= kind << (2 * s);
        if (states.stage[s][D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED)
            projected |= 1u << s;
    }
    const uint32_t words[] = {PIXEL_KEY | shader->number, kinds, projected,
                              states.render[D3DRS_ALPHATESTENABLE] ? states.render[D3DRS_ALPHAFUNC] : 0,
                              states.render[D3DRS_FOGENABLE] ? 1u : 0u};
    key->insert(key->end(), std::begin(words), std::end(words));
}

bool GlIsPixelKey(const std::vector<uint32_t>& key) {
    return !key.empty() && (key[0] & PIXEL_KEY);
}

std::string GlPixelFragmentSource(const GlDevice* device, const std::vector<uint32_t>& key) {
    return D3d9GlPixelSource(device->states.pixelShader->pixelProgram, key[1], key[2], key[3], key[4] != 0);
}

void GlSetPixelUniforms(GlDevice* device, const GlProgram& program) {
    const GlFns& fn = device->fn;
    const GlStates& states = device->states;
    GlSendUniform(fn, program, GL_UNIFORM_PIXEL_CONSTANTS, program.pixelConstants, states.pixelConstants.data(),
                  32 * 4);
    if (program.bumpLuminance >= 0) {
        float luminance[GL_STAGES * 4] = {};
        for (uint32_t stage = 0; stage < GL_STAGES; ++stage) {
            luminance[stage * 4] = FloatOf(states.stage[stage][D3DTSS_BUMPENVLSCALE]);
            luminance[stage * 4 + 1] = FloatOf(states.stage[stage][D3DTSS_BUMPENVLOFFSET]);
        }
        GlSendUniform(fn, program, GL_UNIFORM_BUMP_LUMINANCE, program.bumpLuminance, luminance, GL_STAGES * 4);
    }
}
