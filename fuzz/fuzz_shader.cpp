// Checks arbitrary bytes as a compiled pixel shader and describes them as
// the shader view does.
#include <cstddef>
#include <cstdint>

#include "formats/shader_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const tavox::ShaderStreamInfo info = tavox::checkPixelShader(data, size);
    (void)tavox::describeShader(info, size);
    return 0;
}
