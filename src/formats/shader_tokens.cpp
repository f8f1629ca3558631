/*
 * Walks a compiled pixel shader from token to token until its end token, and puts what was found
 * into readable text. checkPixelShader fills one ShaderStreamInfo and returns at the first thing
 * that does not fit, with the reason in `problem`; reaching the end token is what sets wellFormed.
 * describeShader prints that result beside the block's byte size, which the caller has to pass
 * again.
 */
#include "formats/shader_tokens.h"

#include <cstdio>

#include "formats/shader_isa.h"

namespace tavox {

namespace {

uint32_t tokenAt(const uint8_t* data, size_t index) {
    const uint8_t* p = data + 4 * index;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

std::string hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

}  // namespace

ShaderStreamInfo checkPixelShader(const uint8_t* data, size_t size) {
    ShaderStreamInfo info;
    // Null data counts as no tokens, and one to three bytes left over at the end are ignored: 10
    // bytes make 2 tokens.
    const size_t tokens = data ? size / 4 : 0;
    info.tokenCount = tokens;
    if (tokens == 0) {
        info.problem = "shorter than one token";
        return info;
    }
    // Tokens are little-endian, as the type tag reads the version.
    info.version = tokenAt(data, 0);
    if (info.version != kPixelShader30) {
        info.problem = "the version token is not that of a shader model 3 pixel shader";
        return info;
    }
    // Walk instruction by instruction: each instruction token gives its
    // length in bits 24-27 and a comment its length in bits 16-30, so values
    // inside comments and constants are never taken for the end token.
    size_t i = 1;
    while (i < tokens) {
        const uint32_t token = tokenAt(data, i);
        // Looked for before the length is taken: bits 24-27 of 0x0000FFFF are 0, so as an
        // instruction it would simply be stepped over.
        if (token == kEndToken) {
            info.tokenCount = i + 1;
            info.wellFormed = true;
            return info;
        }
        size_t length;
        if (isComment(token)) {
            length = commentLength(token);
        } else if (token & kParameterBit) {
            info.problem = "token " + std::to_string(i) + " (" + hex32(token) + ") is not an instruction";
            return info;
        } else {
            length = lengthOf(token);
        }
        // i is below tokens here, so the subtraction cannot wrap. With 10 tokens and i at 7, two
        // are left: a length of 2 passes and 3 fails.
        if (length > tokens - i - 1) {
            info.problem = "the instruction at token " + std::to_string(i) + " runs past the end of the block";
            return info;
        }
        i += 1 + length;
    }
    info.problem = "no end token (0x0000FFFF) inside the block";
    return info;
}

std::string describeShader(const ShaderStreamInfo& info, size_t byteSize) {
    std::string text;
    const uint32_t v = info.version;
    const uint32_t kind = versionKind(v);
    if (byteSize < 4) {
        text += "No version token\n";
    } else if (kind == kPixelShaderKind || kind == kVertexShaderKind) {
        text += kind == kPixelShaderKind ? "Pixel shader " : "Vertex shader ";
        text += std::to_string(versionMajor(v)) + "." + std::to_string(versionMinor(v));
        text += " (version token " + hex32(v) + ")\n";
    } else {
        text += "Unknown version token " + hex32(v) + "\n";
    }
    text += "Size: " + std::to_string(info.tokenCount) + (info.tokenCount == 1 ? " token" : " tokens");
    // Differs when bytes follow the end token or the size is no multiple of 4: 10 tokens match 40
    // bytes, not 44.
    if (info.tokenCount * 4 == byteSize)
        text += " (" + std::to_string(byteSize) + " bytes)\n";
    else
        text += " (the block holds " + std::to_string(byteSize) + (byteSize == 1 ? " byte)\n" : " bytes)\n");
    if (info.wellFormed) {
        text += "Well formed\n";
    } else {
        text += "Not well formed: " + info.problem + "\n";
    }
    return text;
}

}  // namespace tavox
