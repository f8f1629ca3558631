/*
 * Supplies the texture tests with inputs and with measures for the results. testPictures gathers
 * the installed pictures that can be found and read, crops them, then adds generated ones, so its
 * list is never empty even where no package is installed. decodedLevel and referenceEncoded both
 * end in plain RGBA pictures, which psnr can compare over the channels that measuredChannels
 * picks. writePngWithLibpng stands apart: it packs the samples into rows itself and lets libpng
 * write the file into memory. Failure is reported through return values, such as an empty string,
 * an empty optional or -1.
 */
#include "support/test_pictures.h"

#include <png.h>
#include <squish.h>

#include <cmath>
#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <map>

#include "formats/png_reader.h"

namespace tavox::test {

namespace fs = std::filesystem;

namespace {

// The Go sources' folder, whatever Go's version ("/usr/share/go-1.19").
std::string goSources() {
    // With the error_code overload an unreadable /usr/share gives an empty loop instead of an
    // exception. Directory order is unspecified, so when several go- folders hold the test data,
    // whichever is listed first wins.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/share", ec))
        if (e.path().filename().string().rfind("go-", 0) == 0 && fs::exists(e.path() / "src/image/testdata", ec))
            return e.path().string();
    return {};
}

}  // namespace

// Without Go's sources the Go entries hold empty strings, which the loop below skips. An unknown
// name gives the same empty result as a missing file.
std::string debianPicture(const std::string& name) {
    const std::string go = goSources();
    const std::map<std::string, std::vector<std::string>> candidates = {
        {"photo", {go.empty() ? "" : go + "/src/image/testdata/video-001.png"}},
        {"photo-grey", {go.empty() ? "" : go + "/src/image/testdata/video-005.gray.png"}},
        {"artwork", {"/usr/share/desktop-base/softwaves-theme/grub/grub-4x3.png"}},
        {"logo", {"/usr/share/plymouth/themes/spacefun/earth0.png"}},
        {"pngsuite", {go.empty() ? "" : go + "/src/image/png/testdata/pngsuite"}},
    };
    const auto it = candidates.find(name);
    if (it == candidates.end()) return {};
    std::error_code ec;
    for (const std::string& path : it->second)
        if (!path.empty() && fs::exists(path, ec)) return path;
    return {};
}

// The empty path that debianPicture returns for a missing picture stops here, so the two calls can
// be chained. A file that cannot be opened reads as zero bytes and is left to readPng.
std::optional<Picture> loadPng(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    Picture p;
    if (!readPng(bytes.data(), bytes.size(), p)) return std::nullopt;
    return p;
}

// Nothing is clamped: x + w and y + h must not pass the edges of p, since each row is copied as
// one run of w * 4 bytes.
Picture crop(const Picture& p, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    Picture out(w, h);
    for (uint32_t row = 0; row < h; ++row) std::copy_n(p.at(x, y + row), size_t{w} * 4, out.at(0, row));
    return out;
}

Picture gradientPicture(uint32_t width, uint32_t height) {
    return makePicture(width, height, [&](uint32_t x, uint32_t y) {
        // Sampling at pixel centres keeps u and v strictly between 0 and 1, whatever the size. A 1
        // x 1 picture gets u = v = 0.5 and the colour 0x6F7F7F7F.
        const double u = (x + 0.5) / width, v = (y + 0.5) / height;
        const auto r = static_cast<uint32_t>(255 * u);
        // The wave runs from 0.5 to 254.5, so it fits a byte without clamping.
        const auto g = static_cast<uint32_t>(127.5 + 127 * std::sin(6.28318 * (u + 2 * v)));
        const auto b = static_cast<uint32_t>(255 * v);
        // Alpha stays between 64 and 254: no pixel is fully clear or fully opaque.
        const auto a = static_cast<uint32_t>(64 + 191 * u * v);
        return a << 24 | r << 16 | g << 8 | b;
    });
}

Picture cutOutPicture(uint32_t width, uint32_t height) {
    return makePicture(width, height, [&](uint32_t x, uint32_t y) {
        // Both coordinates run from -1 to 1 with the middle of the picture at 0, so the shape
        // stretches with the picture.
        const double u = (x + 0.5) / width * 2 - 1, v = (y + 0.5) / height * 2 - 1;
        // An ellipse, flattened by the factor 1.8, whose limit swings between 0.65 and 0.95 seven
        // times around the centre, which gives the edge its lobes.
        const bool inside = u * u + v * v * 1.8 < 0.8 + 0.15 * std::sin(7 * std::atan2(v, u));
        // Only red changes down the picture, from 32 to at most 32 + 199 = 231, so the sum never
        // carries into the alpha byte.
        const uint32_t green = 0x208030u + (static_cast<uint32_t>(100 * (v + 1)) << 16);
        return inside ? 0xFF000000u | green : 0x00FFFFFFu;  // white where clear
    });
}

Picture bumpsPicture(uint32_t width, uint32_t height) {
    return makePicture(width, height, [&](uint32_t x, uint32_t y) {
        // Three whole waves across and two down, so the pattern continues smoothly when the
        // picture is tiled.
        const double u = 6.28318 * 3 * x / width, v = 6.28318 * 2 * y / height;
        double n[3] = {0.6 * std::cos(u) * std::sin(v), 0.6 * std::sin(u) * std::cos(v), 1.0};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        uint32_t c = 0xFF000000u;
        // Maps each component from -1..1 to 0..255 and places it at bit 16, 8 or 0. At (0, 0) the
        // normal is (0, 0, 1), which rounds to 128, 128, 255 and gives 0xFF8080FF.
        for (int i = 0; i < 3; ++i) c |= static_cast<uint32_t>(std::lround((n[i] / len + 1) * 127.5)) << (16 - 8 * i);
        return c;
    });
}

std::vector<NamedPicture> testPictures(uint32_t side) {
    std::vector<NamedPicture> list;
    for (const char* name : {"photo", "photo-grey", "artwork", "logo"}) {
        std::optional<Picture> p = loadPng(debianPicture(name));
        if (!p) continue;
        // A picture smaller than side keeps its whole width or height, and the offsets below then
        // become 0. A 640 x 480 artwork with side 256 is cut from x = 640 - 256 - 48 = 336 and y =
        // 112.
        const uint32_t w = std::min(side, p->width), h = std::min(side, p->height);
        // The artwork's swirl and waves lie right of its middle.
        const uint32_t x = std::string(name) == "artwork" ? p->width - w - (p->width - w) / 8 : (p->width - w) / 2;
        list.push_back({name, crop(*p, x, (p->height - h) / 2, w, h)});
    }
    list.push_back({"gradient", gradientPicture(64, 64)});
    // 61 x 47 and 3 x 5 are not multiples of four, so block formats have to deal with partly
    // filled blocks at the right and bottom edges.
    list.push_back({"cut-out", cutOutPicture(61, 47)});
    list.push_back({"tiny", gradientPicture(3, 5)});
    list.push_back({"single pixel", gradientPicture(1, 1)});
    return list;
}

double psnr(const Picture& a, const Picture& b, const std::vector<int>& channels) {
    // -1 cannot be mistaken for a good match, so a test that asks for a minimum PSNR fails on a
    // size mismatch.
    if (a.width != b.width || a.height != b.height || channels.empty()) return -1;
    double sum = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4)
        for (int c : channels) {
            const double d = static_cast<double>(a.rgba[i + c]) - b.rgba[i + c];
            sum += d * d;
        }
    // The mean is taken over pixels times measured channels. If every measured sample is off by 1,
    // it is 1 and the result is about 48.1 dB.
    const double mse = sum / (static_cast<double>(a.rgba.size() / 4) * channels.size());
    // Equal pictures would divide by zero, so 99 stands for an infinite PSNR.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The numbers are byte offsets within an RGBA pixel. Luminance is read from red alone, and the
// default leaves alpha out, so the alpha of BC2 and BC3 does not count in this measure.
std::vector<int> measuredChannels(dds::Format format) {
    switch (format) {
        case dds::Format::BC4: return {0};
        case dds::Format::BC5: return {0, 1};
        case dds::Format::A8: return {3};
        case dds::Format::L8: return {0};
        case dds::Format::A8L8: return {0, 3};
        default: return {0, 1, 2};
    }
}

Picture decodedLevel(const std::vector<uint8_t>& dds, size_t level) {
    dds::DdsInfo info;
    Picture p;
    if (!dds::parseDds(dds.data(), dds.size(), info) || level >= info.levels.size()) return p;
    // The picture gets its size first because decodeLevel fills p.rgba. If decoding fails, a fresh
    // Picture is returned, so a half-filled one never reaches the caller.
    p = Picture(info.levels[level].width, info.levels[level].height);
    if (!dds::decodeLevel(dds.data(), dds.size(), info, level, p.rgba)) return Picture{};
    return p;
}

Picture referenceEncoded(const Picture& level, dds::Format format, bool oneBitAlpha) {
    int flags = 0;
    switch (format) {
        case dds::Format::BC1: flags = squish::kDxt1; break;
        case dds::Format::BC2: flags = squish::kDxt3; break;
        case dds::Format::BC3: flags = squish::kDxt5; break;
        case dds::Format::BC4: flags = squish::kBc4; break;
        case dds::Format::BC5: flags = squish::kBc5; break;
        // Formats without a squish flag here come back unchanged, so they compare as a perfect
        // reference.
        default: return level;
    }
    Picture input = level;
    // For BC1, libsquish makes pixels with alpha below 128 transparent. Raising alpha to 255 keeps
    // them as colours when one-bit alpha is not wanted.
    if (format == dds::Format::BC1 && !oneBitAlpha)
        for (size_t i = 3; i < input.rgba.size(); i += 4) input.rgba[i] = 255;
    // Equal weights match psnr, which counts each measured channel alike.
    float uniform[3] = {1, 1, 1};
    std::vector<uint8_t> blocks(static_cast<size_t>(squish::GetStorageRequirements(
        static_cast<int>(level.width), static_cast<int>(level.height), flags)));
    squish::CompressImage(input.rgba.data(), static_cast<int>(level.width), static_cast<int>(level.height), blocks.data(),
                          flags | squish::kColourClusterFit, uniform);
    Picture out(level.width, level.height);
    // Rounds up so that a partial block at the right edge counts: a width of 61 gives 16 columns.
    const uint32_t columns = (level.width + 3) / 4;
    const size_t step = dds::blockBytes(format);
    uint8_t px[16][4];
    for (uint32_t by = 0; by * 4 < level.height; ++by)
        for (uint32_t bx = 0; bx < columns; ++bx) {
            // Blocks lie row by row, so block (bx, by) starts at (by * columns + bx) * step.
            dds::decodeCompressedBlock(format, blocks.data() + (size_t{by} * columns + bx) * step, px);
            // The limits drop the padding of edge blocks: at width 61 the last block covers x = 60
            // to 63 and only x = 60 is copied.
            for (uint32_t y = 0; y < 4 && by * 4 + y < level.height; ++y)
                for (uint32_t x = 0; x < 4 && bx * 4 + x < level.width; ++x)
                    std::copy_n(px[y * 4 + x], 4, out.at(bx * 4 + x, by * 4 + y));
        }
    return out;
}

namespace {

// libpng hands over the file in pieces; the io pointer is the vector given to png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Must be passed even though it does nothing: given a null flush function, libpng falls back to
// one that treats the io pointer as a FILE.
void flushNothing(png_structp) {}

}  // namespace

std::vector<uint8_t> writePngWithLibpng(const Picture& picture, const PngLayout& layout) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Rows and palette are made before writing starts: nothing below the
    // setjmp owns memory of its own.
    const int depth = layout.bitDepth;
    const int type = layout.colourType;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    std::map<uint32_t, int> index;
    // Colours get their palette index in order of first appearance. Alpha is part of the key, so
    // one RGB value with two alphas takes two entries, and alphas stays parallel to palette.
    if (type == PNG_COLOR_TYPE_PALETTE)
        for (size_t i = 0; i < picture.rgba.size(); i += 4) {
            const uint8_t* p = &picture.rgba[i];
            const uint32_t key = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
            if (index.emplace(key, static_cast<int>(palette.size())).second) {
                palette.push_back({p[0], p[1], p[2]});
                alphas.push_back(p[3]);
            }
        }
    const volatile bool translucent = std::any_of(alphas.begin(), alphas.end(), [](png_byte a) { return a != 255; });
    const int samples = type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_PALETTE ? 1
                        : type == PNG_COLOR_TYPE_GRAY_ALPHA                           ? 2
                        : type == PNG_COLOR_TYPE_RGB                                  ? 3
                                                                                      : 4;
    // Rows are padded to whole bytes: three grey pixels at 2 bits need 6 bits, so (6 + 7) / 8 = 1
    // byte.
    const size_t rowBytes = (size_t{picture.width} * samples * depth + 7) / 8;
    // The rows must start as zeros because samples narrower than a byte are ORed into place.
    std::vector<std::vector<png_byte>> rows(picture.height, std::vector<png_byte>(rowBytes, 0));
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.at(x, y);
            uint32_t values[4];
            int n = 0;
            switch (type) {
                case PNG_COLOR_TYPE_GRAY: values[n++] = p[0]; break;
                case PNG_COLOR_TYPE_GRAY_ALPHA: values[n++] = p[0], values[n++] = p[3]; break;
                case PNG_COLOR_TYPE_RGB: values[n++] = p[0], values[n++] = p[1], values[n++] = p[2]; break;
                case PNG_COLOR_TYPE_PALETTE:
                    values[n++] = static_cast<uint32_t>(
                        index.at(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]));
                    break;
                default: values[n++] = p[0], values[n++] = p[1], values[n++] = p[2], values[n++] = p[3]; break;
            }
            for (int s = 0; s < n; ++s) {
                uint32_t v = values[s];
                // Palette indices are stored as they are; scaling them would select other colours.
                // Other samples are fitted to the depth: at 16 bits 0xAB becomes 0xABAB, at 2 bits
                // 200 becomes 200 * 3 / 255 = 2.
                if (type != PNG_COLOR_TYPE_PALETTE) {
                    if (depth == 16) v *= 257;
                    else if (depth < 8) v = v * ((1u << depth) - 1) / 255;
                }
                const size_t bit = (size_t{x} * samples + s) * depth;
                if (depth == 16) {
                    rows[y][bit / 8] = static_cast<png_byte>(v >> 8);
                    rows[y][bit / 8 + 1] = static_cast<png_byte>(v);
                } else {
                    // PNG puts the leftmost sample in the highest bits. At 2 bits the pixel x = 1
                    // starts at bit 2 and is shifted left by 8 - 2 - 2 = 4; at 8 bits the shift is
                    // 0.
                    rows[y][bit / 8] |= static_cast<png_byte>(v << (8 - depth - bit % 8));
                }
            }
        }
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    // An error in the libpng calls below jumps back here with a nonzero value; the structures are
    // freed and the caller gets an empty vector, not a partial file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, picture.width, picture.height, depth, type,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette and its alphas have to be set before png_write_info, which writes the chunks
    // that precede the image data. An opaque palette gets no tRNS chunk.
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        if (translucent) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    png_write_info(png, info);
    if (layout.interlaced) png_set_interlace_handling(png);
    // Takes full rows even when interlaced: libpng goes over them once for each Adam7 pass and
    // picks the pixels itself.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace tavox::test
