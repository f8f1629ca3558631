/*
 * Builds EMB archives, EMZ compressed files and uncompressed 32-bit DDS images in memory, and
 * writes finished bytes to disk. writeEmb reserves its tables ahead of the data and patches them
 * as names and entries are placed. writeEmz puts a header before the output of deflateRaw, and
 * writeDdsSolid hands a uniform pixel array to writeDdsArgb.
 */
#include "writers/containers.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace tavox::writers {

bool writeFile(const std::string& path, const Bytes& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose flushes what is still buffered, so its result counts as well. It stands first in the
    // condition so that the file is closed even after a short write.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

Bytes writeEmb(EndianMode mode, const std::vector<EmbEntry>& entries, const EmbOptions& options) {
    ByteWriter w(mode);
    const uint32_t n = static_cast<uint32_t>(entries.size());
    w.magic("#EMB");
    w.u16(0xFFFE);
    w.u16(options.tableOffset);
    w.u16(1);
    w.u16(0);
    w.u32(n);
    w.padTo(options.tableOffset);
    const size_t table = w.size();
    w.pad(8 * entries.size());  // entry table, patched below

    // Counting stops at the first entry without a name: if only the second of three lacks one,
    // named is 1 and the third entry's name is not stored either.
    size_t named = 0;
    while (options.writeNames && named < entries.size() && entries[named].name) ++named;
    size_t nameTable = w.size();
    // Runs either before or after the data. With no names it writes nothing, so the later call
    // needs no check of its own.
    const auto writeNames = [&] {
        for (size_t i = 0; i < named; ++i) {
            w.patchU32(nameTable + 4 * i, static_cast<uint32_t>(w.size()));
            w.cString(*entries[i].name);
        }
    };
    if (named > 0) {
        w.pad(4 * entries.size());  // one slot per entry; 0 ends the table
        if (!options.namesAfterData) writeNames();
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        w.alignTo(options.alignment);
        const size_t slot = table + 8 * i;
        // Data offsets count from the entry's own slot, unlike name offsets, which count from the
        // start of the file. With the table at 32, entry 1 has slot 40, and data at 128 is stored
        // as 88.
        w.patchU32(slot, static_cast<uint32_t>(w.size() - slot));
        w.patchU32(slot + 4, static_cast<uint32_t>(entries[i].data.size()));
        w.bytes(entries[i].data);
    }
    if (options.namesAfterData) writeNames();
    return w.take();
}

Bytes deflateRaw(const Bytes& plain, int level) {
    z_stream z{};
    // Negative window bits make zlib write a raw deflate stream, without its header and checksum.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    // deflateBound gives room for the worst case, so a single Z_FINISH call can complete the
    // stream.
    Bytes out(deflateBound(&z, plain.size()) + 16);
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    // Checked only after deflateEnd, so that zlib's state is released before the throw.
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    return out;
}

Bytes writeEmz(const Bytes& plain, size_t junk, int level) {
    ByteWriter w(EndianMode::Little);
    w.magic("#EMZ");
    w.u32(0x00010000);
    w.u32(static_cast<uint32_t>(plain.size()));
    w.u32(0);
    // Bytes that cannot start a deflate stream (0x07 declares the reserved
    // block type), so that readers must look further on.
    for (size_t i = 0; i < junk; ++i) w.u8(0x07);
    w.bytes(deflateRaw(plain, level));
    return w.take();
}

// Pixels are written in the order given, and their number is not compared with width * height; the
// caller has to match them.
Bytes writeDdsArgb(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
    ByteWriter w(EndianMode::Little);
    w.magic("DDS ");
    w.u32(124);                       // header size
    w.u32(0x1 | 0x2 | 0x4 | 0x1000 | 0x8);  // caps, height, width, pixel format, pitch
    w.u32(height);
    w.u32(width);
    w.u32(width * 4);                 // pitch
    w.u32(0);                         // depth
    w.u32(0);                         // mip levels
    w.pad(44);                        // reserved
    w.u32(32);                        // pixel format size
    w.u32(0x41);                      // RGB | alpha pixels
    w.u32(0);                         // fourCC
    w.u32(32);                        // bits per pixel
    // Masks for red, green, blue and alpha. In little-endian order the pixel 0xFF112233 is stored
    // as 33 22 11 FF.
    w.u32(0x00FF0000);
    w.u32(0x0000FF00);
    w.u32(0x000000FF);
    w.u32(0xFF000000);
    w.u32(0x1000);                    // caps: texture
    w.pad(16);
    for (uint32_t p : argb) w.u32(p);
    return w.take();
}

Bytes writeDdsSolid(uint32_t width, uint32_t height, uint32_t argb) {
    // The cast comes before the product so that it is formed in size_t, not in 32 bits.
    return writeDdsArgb(width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, argb));
}

}  // namespace tavox::writers
