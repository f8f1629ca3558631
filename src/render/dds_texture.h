#pragma once
// A texture made from a DDS block's bytes. The whole block, header
// included, is kept in memory; `create` reads it with our DDS reader and
// uploads every mip level (the first face of a cube map): DXT1/3/5 and
// BC4/BC5 go to the GPU compressed as they are, the other formats with the
// matching pixel layout. Bytes that the reader rejects give no texture.

#include <cstdint>
#include <string>
#include <vector>

#include "assets/byte_order.h"
#include "formats/dds_image.h"
#include "render/gl_device.h"
#include "render/gl_objects.h"

namespace tavox {

class DDSTexture : public GLResource {
public:
    explicit DDSTexture(GLDevice* device) : GLResource(device), texture_(device) {}

    // Reads the block's bytes and creates the texture. False (and no bytes)
    // when the tag is not "DDS", the file cannot be read, or the block does
    // not lie whole inside the file.
    bool load(EndianMode mode, const std::string& path, const std::string& typeTag, int64_t offset, int64_t size);
    // Takes bytes already in memory (textures of a container read elsewhere).
    void setBytes(std::vector<uint8_t> bytes);

    void create() override;
    void release() override;
    // Binds the texture (or none) to `stage`.
    void render() override;

    unsigned int stage = 0;  // texture unit that render binds to

    GLhandle handle() const { return texture_.handle(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // The reader's view of the bytes; valid when `parsed()`.
    bool parsed() const { return parsed_; }
    const dds::DdsInfo& info() const { return info_; }

private:
    bool upload();

    GLTexture texture_;
    std::vector<uint8_t> bytes_;
    dds::DdsInfo info_;
    bool parsed_ = false;
};

}  // namespace tavox
