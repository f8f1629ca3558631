#include "commands/texture_export.h"

#include <vector>

#include "assets/edits.h"
#include "assets/output_file.h"
#include "formats/block_bytes.h"
#include "formats/dds_image.h"
#include "formats/png_writer.h"

namespace tavox {

bool writeDdsPng(Session& session, const AssetBlock& block, const std::string& chosen) {
    std::vector<uint8_t> bytes;
    switch (readBlock(session.mode(), block.path, block.offset, block.size, bytes)) {
        case BlockRead::Ok:
            break;
        case BlockRead::CannotOpen:
            session.message(kUnableToOpen, block.path);
            return false;
        case BlockRead::OutsideFile:
            session.message(std::string(kUnableToDecodeTexture) + ": the block runs past the end of the file",
                            block.path);
            return false;
    }
    dds::DdsInfo info;
    std::string why;
    std::vector<uint8_t> rgba;
    if (!dds::parseDds(bytes.data(), bytes.size(), info, &why)) {
        session.message(std::string(kUnableToDecodeTexture) + ": " + why, block.path);
        return false;
    }
    if (!dds::decodeLevel(bytes.data(), bytes.size(), info, 0, rgba)) {
        session.message(std::string(kUnableToDecodeTexture) + ": the top level cannot be decoded", block.path);
        return false;
    }
    bytes.clear();
    bytes.shrink_to_fit();
    const std::vector<uint8_t> png = encodePng(info.levels[0].width, info.levels[0].height, rgba.data(), rgba.size());
    if (png.empty()) {
        session.message(std::string(kUnableToDecodeTexture) + ": the picture is too large for PNG", block.path);
        return false;
    }
    OutputFile out;
    if (!out.create(chosen)) {
        session.message(kUnableToCreate, chosen);
        return false;
    }
    bool written = out.write(png.data(), png.size());
    written = out.close() && written;
    if (!written) {
        session.message(kUnableToWrite, chosen);
        return false;
    }
    return true;
}

}  // namespace tavox
