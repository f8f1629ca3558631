#include "formats/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace tavox {

namespace {

// Deflate cannot expand data more than 1032 times (a 258-byte match in
// under two bits): a file whose pixel rows would need more than that many
// times its own size cannot hold them, whatever its header says.
constexpr uint64_t kDeflateMaxRatio = 1032;

// What the libpng callbacks work on. It lives in the caller's frame, so
// nothing here is an automatic variable of the frame that calls setjmp.
struct Source {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    std::string error;
    Picture* picture = nullptr;
    std::vector<png_bytep> rows;
};

void readBytes(png_structp png, png_bytep out, size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    if (n > s->size - s->at) png_error(png, "the file ends early");
    std::memcpy(out, s->data + s->at, n);
    s->at += n;
}

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    auto* s = static_cast<Source*>(png_get_error_ptr(png));
    s->error = message ? message : "damaged file";
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

bool decode(Source& s) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, onError, onWarning);
    if (!png) {
        s.error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        s.error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &s, readBytes);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    const uint64_t channels = png_get_channels(png, info);
    const uint64_t rowBytes = (uint64_t{width} * channels * static_cast<uint64_t>(depth) + 7) / 8;
    if (rowBytes * height > kDeflateMaxRatio * s.size) png_error(png, "the file is too short for the size it claims");

    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparency) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_scale_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !transparency) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t{width} * 4) png_error(png, "unexpected pixel layout");

    Picture& picture = *s.picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(size_t{width} * height * 4, 0);
    s.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) s.rows[y] = picture.rgba.data() + size_t{y} * width * 4;
    png_read_image(png, s.rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

bool readPng(const uint8_t* data, size_t size, Picture& picture, std::string* why) {
    picture = Picture{};
    Source s;
    s.data = data;
    s.size = data ? size : 0;
    s.picture = &picture;
    if (s.size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        if (why) *why = "not a PNG file";
        return false;
    }
    // libpng sets memory aside for a chunk as long as its length says
    // before it reads it: every chunk must lie inside the file.
    for (size_t at = 8; s.size - at >= 8;) {
        const uint32_t length =
            uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
        if (uint64_t{length} + 12 > s.size - at) {
            if (why) *why = "the file ends early";
            return false;
        }
        const bool last = std::memcmp(data + at + 4, "IEND", 4) == 0;
        at += size_t{length} + 12;
        if (last) break;
    }
    if (decode(s)) return true;
    picture = Picture{};
    if (why) *why = s.error;
    return false;
}

}  // namespace tavox
