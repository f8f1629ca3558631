// Checks arbitrary bytes as a compiled pixel shader, describes and
// disassembles them as the shader view does, and reads them as the data of
// a constant table.
#include <cstddef>
#include <cstdint>

#include "formats/shader_ctab.h"
#include "formats/shader_disasm.h"
#include "formats/shader_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const tavox::ShaderStreamInfo info = tavox::checkPixelShader(data, size);
    (void)tavox::describeShader(info, size);
    (void)tavox::disassembleShader(data, size);
    (void)tavox::readConstantTable(data, size);
    return 0;
}
