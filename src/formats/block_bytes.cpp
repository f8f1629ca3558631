#include "formats/block_bytes.h"

#include "assets/block_kind.h"

namespace tavox {

BlockRead readBlock(EndianMode mode, const std::string& path, int64_t offset, int64_t size,
                    std::vector<uint8_t>& bytes) {
    bytes.clear();
    bytes.shrink_to_fit();
    InputStream in;
    if (!in.open(path)) return BlockRead::CannotOpen;
    // A block shorter than its recorded size (the file ends early) is not
    // read at all, and the recorded size never drives an allocation beyond
    // the bytes that exist.
    if (offset < 0 || size < 0 || offset > in.size() || size > in.size() - offset) return BlockRead::OutsideFile;
    if (!in.seek(offset)) return BlockRead::OutsideFile;
    bytes.resize(static_cast<size_t>(size));
    readBytes(mode, in, bytes.data(), bytes.size());  // the same in both byte orders
    if (in.failed()) {
        bytes.clear();
        bytes.shrink_to_fit();
        return BlockRead::OutsideFile;
    }
    return BlockRead::Ok;
}

bool loadDdsBytes(EndianMode mode, const std::string& path, const std::string& typeTag, int64_t offset,
                  int64_t size, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (kindOf(typeTag) != BlockKind::Dds) return false;
    return readBlockBytes(mode, path, offset, size, bytes);
}

bool loadShaderBytes(EndianMode mode, const std::string& path, const std::string& typeTag, int64_t offset,
                     int64_t size, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (kindOf(typeTag) != BlockKind::Shader || size == 0) return false;
    return readBlockBytes(mode, path, offset, size, bytes);
}

}  // namespace tavox
