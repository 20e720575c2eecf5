// Pixel token streams of any content through the checker and the OpenGL
// device's translation of what it takes: nothing is read past the stream, a
// taken stream ends exactly at its end token, every register it names lies
// in its version's files, and its fragment program is whole for any
// sampler kinds, projection, alpha test and fog.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9ps.h"

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

uint32_t Limit(uint32_t version, uint32_t type) {
    bool v20 = version >= 0x200, v14 = version == 0x104;
    switch (type) {
    case D3DSPR_TEMP:
        return v20 ? 12 : v14 ? 6 : 2;
    case D3DSPR_TEXTURE:
        return v20 ? 8 : v14 ? 6 : 4;
    case D3DSPR_CONST:
        return v20 ? 32 : 8;
    case D3DSPR_INPUT:
        return 2;
    case D3DSPR_SAMPLER:
        return 16;
    case D3DSPR_COLOROUT:
        return 4;
    case D3DSPR_DEPTHOUT:
        return 1;
    default:
        return 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first four bytes choose the translation's settings.
    uint32_t settings = 0;
    if (size >= 4) {
        memcpy(&settings, data, 4);
        data += 4;
        size -= 4;
    }
    std::vector<uint32_t> tokens(size / 4);
    if (!tokens.empty())
        memcpy(tokens.data(), data, tokens.size() * 4);
    D3d9PsProgram program;
    std::string why;
    if (!D3d9PixelShaderDecode(tokens.data(), tokens.size(), &program, &why)) {
        Check(!why.empty() && program.instructions.empty() && !program.version);
        return 0;
    }
    Check(program.tokenCount >= 2 && program.tokenCount <= tokens.size());
    Check(tokens[program.tokenCount - 1] == D3D9_SHADER_END);
    D3d9PsProgram again;
    Check(!D3d9PixelShaderDecode(tokens.data(), program.tokenCount - 1, &again, &why));
    Check(D3d9PixelShaderDecode(tokens.data(), program.tokenCount, &again, &why));
    Check(again.instructions.size() == program.instructions.size() && again.samplerMask == program.samplerMask);
    uint32_t version = program.version & 0xFFFF;
    for (const D3d9PsInstruction& in : program.instructions) {
        if (in.hasDest && in.opcode != D3DSIO_DCL)
            Check(in.dest.index < Limit(version, in.dest.type) || in.opcode == D3DSIO_DEF);
        if (in.opcode == D3DSIO_DEF)
            Check(in.dest.type == D3DSPR_CONST && in.dest.index < Limit(version, D3DSPR_CONST));
        for (uint32_t i = 0; i < in.sourceCount; ++i)
            Check(in.source[i].index < Limit(version, in.source[i].type));
        int sampler = D3d9PixelShaderSampler(program, in);
        Check(sampler < 16);
        if (sampler >= 0)
            Check(program.samplerMask & (1u << sampler));
    }
    std::string source =
        D3d9GlPixelSource(program, settings, settings >> 16 & 0xFF, settings >> 24 & 7, (settings >> 27) & 1);
    Check(source.rfind("#version 330 core\n", 0) == 0);
    Check(source.find("    tq_colour = cur;\n}\n") != std::string::npos);
    return 0;
}
