#pragma once
// Compiled Direct3D 9 shaders (pixel and vertex shaders of models 1 to 3) as
// assembly text in the syntax of the shader assembler: the version line
// ("ps_3_0"), then one line per declaration, constant and instruction, with
// their modifiers, swizzles, write masks, relative addressing and
// predicates. Tokens are little-endian 32-bit words.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavox {

// The token stream in `data` as assembly, one line each ending in '\n'.
// Blocks of if, loop and rep are indented two blanks per level. Comment
// blocks become "//" lines: a constant table lists its constants (type,
// name, first register, register count), any other block is summarised.
// Any bytes are accepted. An instruction the syntax cannot express (an
// unknown opcode or register, operands that do not fit it) shows as a "//"
// line with its tokens, and reading goes on. Where the stream cannot be
// followed (no version token, a parameter token where an instruction
// should be, an instruction that runs past the end of the bytes, no end
// token) a last line "// Stopped: " says why in checkPixelShader's words,
// after everything read before it. The end token has no line of its own.
std::string disassembleShader(const uint8_t* data, size_t size);

// What `tavox shader` prints: the description of the stream
// (describeShader), a blank line, then the disassembly.
std::string shaderListing(const uint8_t* data, size_t size);

}  // namespace tavox
