#pragma once
// Reading a block's bytes for the texture and shader views: the bytes are
// taken as they are stored, in either byte order, and only when the whole
// block lies inside its file.

#include <cstdint>
#include <string>
#include <vector>

#include "assets/byte_order.h"

namespace tavox {

enum class BlockRead {
    Ok,
    CannotOpen,   // the file cannot be opened
    OutsideFile,  // a negative offset or size, or the block runs past the end of the file
};

// Reads `size` bytes at `offset` of the file into `bytes`. A recorded size
// that the file cannot hold is refused before anything is allocated. On
// failure `bytes` is left empty.
BlockRead readBlock(EndianMode mode, const std::string& path, int64_t offset, int64_t size,
                    std::vector<uint8_t>& bytes);

inline bool readBlockBytes(EndianMode mode, const std::string& path, int64_t offset, int64_t size,
                           std::vector<uint8_t>& bytes) {
    return readBlock(mode, path, offset, size, bytes) == BlockRead::Ok;
}

// The reading rule of the texture view: the type tag must be exactly "DDS";
// false (and no bytes) when it is not or when the block cannot be read whole.
bool loadDdsBytes(EndianMode mode, const std::string& path, const std::string& typeTag, int64_t offset,
                  int64_t size, std::vector<uint8_t>& bytes);

// The reading rule of the shader view: the type tag must be exactly
// "Shader" and the size not 0. Whether the bytes form a token stream is
// checkPixelShader's business (shader_tokens.h).
bool loadShaderBytes(EndianMode mode, const std::string& path, const std::string& typeTag, int64_t offset,
                     int64_t size, std::vector<uint8_t>& bytes);

}  // namespace tavox
