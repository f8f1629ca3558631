/*
 * Takes a texture block through reading, DDS parsing, decoding of level 0 and PNG encoding, all in
 * memory. The output file is opened only after the last of these has succeeded, so a texture that
 * fails on the way leaves an existing file at the path untouched.
 */
#include "commands/texture_export.h"

#include <vector>

#include "assets/edits.h"
#include "commands/exports.h"
#include "formats/block_bytes.h"
#include "formats/dds_image.h"
#include "formats/png_writer.h"

namespace tavox {

CommandResult exportPng(const ExportContext& ctx, const AssetBlock& block, const std::string& path) {
    std::vector<uint8_t> bytes;
    switch (readBlock(ctx.mode, block.path, block.offset, block.size, bytes)) {
        case BlockRead::Ok:
            break;
        case BlockRead::CannotOpen:
            return CommandResult::failed(kUnableToOpen, block.path);
        case BlockRead::OutsideFile:
            return CommandResult::failed(
                std::string(kUnableToDecodeTexture) + ": the block runs past the end of the file", block.path);
    }
    dds::DdsInfo info;
    std::string why;
    std::vector<uint8_t> rgba;
    if (!dds::parseDds(bytes.data(), bytes.size(), info, &why))
        return CommandResult::failed(std::string(kUnableToDecodeTexture) + ": " + why, block.path);
    if (!dds::decodeLevel(bytes.data(), bytes.size(), info, 0, rgba))
        return CommandResult::failed(std::string(kUnableToDecodeTexture) + ": the top level cannot be decoded", block.path);
    // The decoded pixels no longer depend on the block's bytes, so these are released before
    // encoding, when pixels and PNG are both held in memory.
    bytes.clear();
    bytes.shrink_to_fit();
    const std::vector<uint8_t> png = encodePng(info.levels[0].width, info.levels[0].height, rgba.data(), rgba.size());
    // An empty result is the encoder's sign of failure and must be caught here, or an empty file
    // would be written.
    if (png.empty())
        return CommandResult::failed(std::string(kUnableToDecodeTexture) + ": the picture is too large for PNG", block.path);
    return writeFileWith(path, [&](OutputFile& out) { return out.write(png.data(), png.size()); });
}

}  // namespace tavox
