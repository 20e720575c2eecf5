// Token streams of any content through the decoder that checks them and
// the OpenGL device's translation of what it takes: nothing is read past
// the stream, a taken stream ends exactly at its end token, and its program
// names only registers the decoder accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9glint.h"
#include "platform/d3d9/d3d9shader.h"

namespace {

// The decoder is a leaf: the fuzzer's own abort reports a broken promise.
void Check(bool ok) {
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> tokens(size / 4);
    if (!tokens.empty())
        memcpy(tokens.data(), data, tokens.size() * 4);
    D3d9ShaderProgram program;
    std::string why;
    if (!D3d9ShaderDecode(tokens.data(), tokens.size(), &program, &why)) {
        Check(!why.empty() && program.instructions.empty() && !program.version);
        return 0;
    }
    Check(program.tokenCount >= 2 && program.tokenCount <= tokens.size());
    Check(tokens[program.tokenCount - 1] == D3D9_SHADER_END);
    Check(program.tempMask < (1u << D3D9_VS_TEMPS));
    Check(program.slots <= (program.version == D3D9_VS_VERSION_20 ? 256u : 128u));
    // The same stream cut before its end token is refused; taken again
    // whole it gives the same program.
    D3d9ShaderProgram again;
    Check(!D3d9ShaderDecode(tokens.data(), program.tokenCount - 1, &again, &why));
    Check(D3d9ShaderDecode(tokens.data(), program.tokenCount, &again, &why));
    Check(again.instructions.size() == program.instructions.size() && again.inputMask == program.inputMask);
    for (const D3d9ShaderInstruction& in : program.instructions) {
        for (uint32_t i = 0; i < in.sourceCount; ++i) {
            const D3d9ShaderSource& s = in.source[i];
            if (s.type == D3DSPR_INPUT)
                Check(program.inputMask & (1u << s.index));
            Check(s.relative ? s.type == D3DSPR_CONST : true);
        }
    }
    std::string text = D3d9ShaderDisassemble(program);
    Check(!text.empty());
    for (bool clipControl : {false, true}) {
        std::string source = GlVertexSource(program, clipControl);
        Check(source.rfind("#version 330 core\n", 0) == 0);
        Check(source.find("gl_Position = p;") != std::string::npos);
    }
    return 0;
}
