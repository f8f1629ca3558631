/*
 * Turns a DDS block's bytes into an OpenGL texture. `load` and `setBytes` drop the old GPU
 * texture, replace the bytes and clear `parsed_`; `create` then parses the bytes and calls
 * `upload`. `release` frees only the GPU texture, so a later `create` can rebuild it from the
 * bytes and the parse that were kept. For each format `uploadOf` decides whether the levels go up
 * unchanged or are decoded to RGBA first.
 */
#include "render/dds_texture.h"

#include <QOpenGLFunctions_3_3_Core>

#include "assets/block_kind.h"
#include "formats/block_bytes.h"

namespace tavox {

namespace {

// The defaults describe 8-bit pixels in memory order R, G, B, A with no channel remapping, so each
// case of `uploadOf` sets only what differs.
struct Upload {
    bool compressed = false;
    GLenum internalFormat = GL_RGBA8;
    GLenum format = GL_RGBA;
    GLenum type = GL_UNSIGNED_BYTE;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

void setSwizzle(Upload& u, GLint r, GLint g, GLint b, GLint a) {
    u.swizzle[0] = r;
    u.swizzle[1] = g;
    u.swizzle[2] = b;
    u.swizzle[3] = a;
}

// How a format goes to the GPU as it is; false when it must be decoded.
bool uploadOf(dds::Format f, bool s3tc, Upload& u) {
    using dds::Format;
    // Formats without a case fall through to false and are decoded. When `s3tc` is false the BC1
    // to BC3 cases still fill `u`, but the caller then ignores it.
    switch (f) {
        // S3TC is an extension (see GLDevice::hasS3tc), RGTC core.
        case Format::BC1: u.compressed = true; u.internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT; return s3tc;
        case Format::BC2: u.compressed = true; u.internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT; return s3tc;
        case Format::BC3: u.compressed = true; u.internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT; return s3tc;
        // One channel reads as red, two as red and green (as the decoder gives them).
        case Format::BC4: u.compressed = true; u.internalFormat = GL_COMPRESSED_RED_RGTC1; return true;
        case Format::BC5: u.compressed = true; u.internalFormat = GL_COMPRESSED_RG_RGTC2; return true;
        // Memory order B, G, R, A.
        case Format::A8R8G8B8: u.format = GL_BGRA; return true;
        // The swizzle forces alpha to one, so the picture is opaque whatever the fourth byte
        // holds.
        case Format::X8R8G8B8:
            u.format = GL_BGRA;
            setSwizzle(u, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
            return true;
        // Memory order R, G, B, A.
        case Format::A8B8G8R8: return true;
        case Format::R5G6B5:
            u.internalFormat = GL_RGB8;
            u.format = GL_RGB;
            u.type = GL_UNSIGNED_SHORT_5_6_5;
            return true;
        // With GL_BGRA the _REV type puts blue in the low bits and alpha in the top bit: 0xFC00 is
        // alpha 1, red 31, green 0, blue 0, an opaque red.
        case Format::A1R5G5B5:
            u.format = GL_BGRA;
            u.type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
            return true;
        // Blue lies in the lowest four bits and alpha in the highest: 0xF00F is an opaque blue.
        case Format::A4R4G4B4:
            u.format = GL_BGRA;
            u.type = GL_UNSIGNED_SHORT_4_4_4_4_REV;
            return true;
        // The single channel is repeated into red, green and blue, so a byte of 255 reads as
        // opaque white and not as red.
        case Format::L8:
            u.internalFormat = GL_R8;
            u.format = GL_RED;
            setSwizzle(u, GL_RED, GL_RED, GL_RED, GL_ONE);
            return true;
        // The first byte is the grey level and the second the alpha, which the swizzle fetches
        // from the green channel.
        case Format::A8L8:
            u.internalFormat = GL_RG8;
            u.format = GL_RG;
            setSwizzle(u, GL_RED, GL_RED, GL_RED, GL_GREEN);
            return true;
        case Format::A8:
            u.internalFormat = GL_R8;
            u.format = GL_RED;
            setSwizzle(u, GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
            return true;
    }
    return false;
}

}  // namespace

bool DDSTexture::load(EndianMode mode, const std::string& path, const std::string& typeTag, int64_t offset,
                      int64_t size) {
    // Tested before anything is released, so a wrong tag leaves the current texture and bytes as
    // they were; a failed read further down does not.
    if (kindOf(typeTag) != BlockKind::Dds) return false;
    release();
    parsed_ = false;
    // A block that does not lie whole inside the file (a damaged container,
    // or a file cut short) gives no texture; nothing is allocated for it.
    if (!loadDdsBytes(mode, path, typeTag, offset, size, bytes_)) {
        bytes_.clear();
        return false;
    }
    create();
    return true;
}

void DDSTexture::setBytes(std::vector<uint8_t> bytes) {
    release();
    bytes_ = std::move(bytes);
    // `info_` holds offsets into the old bytes, so it must be parsed again before the next upload.
    parsed_ = false;
    create();
}

void DDSTexture::create() {
    if (bytes_.empty()) return;
    if (!parsed_) parsed_ = dds::parseDds(bytes_.data(), bytes_.size(), info_);
    if (!parsed_) return;
    // An upload can fail after the texture object exists and some levels are filled; releasing it
    // leaves handle 0 instead of a half-filled texture.
    if (!upload()) texture_.release();
}

bool DDSTexture::upload() {
    QOpenGLFunctions_3_3_Core* gl = device ? device->gl() : nullptr;
    if (!gl || info_.levels.empty()) return false;
    const int maxSize = device->maxTextureSize();
    if (info_.width == 0 || info_.height == 0 || info_.width > static_cast<uint32_t>(maxSize) ||
        info_.height > static_cast<uint32_t>(maxSize))
        return false;

    Upload u;
    const bool asItIs = uploadOf(info_.format, device->hasS3tc(), u);
    // Clears errors left by earlier GL calls, so that the check at the end reports this upload
    // alone. The limit of 16 keeps the loop finite if glGetError goes on returning errors.
    for (int i = 0; i < 16 && gl->glGetError() != GL_NO_ERROR; ++i) {
    }
    // The calls below act on whatever is bound to GL_TEXTURE_2D, so they rely on `generate`
    // leaving the new texture bound.
    if (!texture_.generate()) return false;
    // Rows are packed without padding. With GL's default alignment of 4, an L8 row 5 pixels wide
    // would be read as 8 bytes and the picture would shear.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::vector<uint8_t> rgba;
    const GLsizei levelCount = static_cast<GLsizei>(info_.levels.size());
    for (GLsizei i = 0; i < levelCount; ++i) {
        const dds::Level& level = info_.levels[static_cast<size_t>(i)];
        const auto w = static_cast<GLsizei>(level.width), h = static_cast<GLsizei>(level.height);
        if (asItIs && u.compressed) {
            gl->glCompressedTexImage2D(GL_TEXTURE_2D, i, u.internalFormat, w, h, 0, static_cast<GLsizei>(level.size),
                                       bytes_.data() + level.offset);
        } else if (asItIs) {
            gl->glTexImage2D(GL_TEXTURE_2D, i, static_cast<GLint>(u.internalFormat), w, h, 0, u.format, u.type,
                             bytes_.data() + level.offset);
        } else {
            // No compressed upload for this format here: decode to RGBA.
            if (!dds::decodeLevel(bytes_.data(), bytes_.size(), info_, static_cast<size_t>(i), rgba)) return false;
            gl->glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        }
    }
    // Decoded levels are already in RGBA order and need no remapping.
    if (asItIs) gl->glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, u.swizzle);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Names the last level uploaded, 8 for a texture of 9 levels, so GL does not expect a chain
    // that runs down to 1×1.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levelCount - 1);
    // GL_LINEAR samples the base level alone; DDSView picks the mip level it shows by moving that
    // base level.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return gl->glGetError() == GL_NO_ERROR;
}

void DDSTexture::release() { texture_.release(); }

void DDSTexture::render() { texture_.bind(stage); }

}  // namespace tavox
