/*
 * Replaces a texture block by an encoded PNG picture. Picture and texture are read and encoded in
 * memory first, and the target file is written only if no step refused. A picture of the same
 * dimensions overwrites the block; one of other dimensions either ends in an offer to resize or,
 * when the request allows it, is encoded again at its own size and goes in through a rewrite of
 * the surrounding containers. Encoding and writing share one progress scale, with nine tenths for
 * the encoding.
 */
#include "commands/texture_import.h"

#include <algorithm>
#include <thread>

#include "assets/edits.h"
#include "assets/input_stream.h"
#include "commands/name_text.h"
#include "commands/parallel.h"
#include "commands/repack.h"
#include "commands/texture_export.h"
#include "formats/block_bytes.h"
#include "formats/png_reader.h"
#include "formats/texture_encoder.h"

namespace tavox {

namespace {

// The share of the progress that encoding takes; writing the file the rest.
constexpr int64_t kEncodingShare = 9;
constexpr int64_t kShares = 10;

using Status = texture::Encoded::Status;

CommandResult readPicture(const std::string& path, Picture& picture) {
    std::vector<uint8_t> bytes;
    InputStream in;
    if (!in.open(path)) return CommandResult::failed(kUnableToOpen, path);
    bytes.resize(static_cast<size_t>(in.size()));
    // A short read is reported like a file that does not open, so a partly read picture never
    // reaches the PNG reader.
    if (in.read(bytes.data(), bytes.size()) != bytes.size()) return CommandResult::failed(kUnableToOpen, path);
    std::string why;
    if (!readPng(bytes.data(), bytes.size(), picture, &why))
        return CommandResult::failed(std::string(kUnableToReadPicture) + ": " + why, path);
    return CommandResult::done();
}

CommandResult readTexture(const ImportContext& ctx, const AssetBlock& block, std::vector<uint8_t>& bytes) {
    switch (readBlock(ctx.mode, block.path, block.offset, block.size, bytes)) {
        case BlockRead::Ok: return CommandResult::done();
        case BlockRead::CannotOpen: return CommandResult::failed(kUnableToOpen, block.path);
        case BlockRead::OutsideFile: break;
    }
    return CommandResult::failed(std::string(kUnableToDecodeTexture) + ": the block runs past the end of the file",
                                 block.path);
}

// The encoder's progress, passed on from the calling thread only (the
// application's progress dialog lives there), as the first part of the whole.
WorkProgress encodingProgress(const ProgressFn& progress) {
    // An empty callback stays empty, so the encoder is not handed a wrapper that would call
    // nothing.
    if (!progress) return {};
    const std::thread::id caller = std::this_thread::get_id();
    return [progress, caller](int64_t done, int64_t total) {
        // Reports from other threads are dropped, not queued. Half of the encoding, 50 of 100, is
        // passed on as 450 of 1000, which is 45 percent of the whole.
        if (std::this_thread::get_id() == caller && total > 0) progress(done * kEncodingShare, total * kShares);
    };
}

// Reads both files and encodes; `anySize` makes a texture of the picture's
// dimensions instead of refusing them.
texture::Encoded encode(const ImportContext& ctx, const AssetBlock& block, const std::string& path, bool anySize,
                        CommandResult& refusal) {
    Picture picture;
    std::vector<uint8_t> dds;
    refusal = readPicture(path, picture);
    // The texture is read only if the picture was, so the first failure is the one reported.
    if (refusal.ok) refusal = readTexture(ctx, block, dds);
    if (!refusal.ok) return {};
    const bool normalMap = isNormalMapFile(block.path);
    const RunTasks run = tasksOnThreads(ctx.jobs);
    texture::Encoded e = anySize ? texture::encodeAsTexture(dds.data(), dds.size(), picture, normalMap, run,
                                                            encodingProgress(ctx.progress))
                                 : texture::encodeIntoTexture(dds.data(), dds.size(), picture, normalMap, run,
                                                              encodingProgress(ctx.progress));
    // Refusals name the file at fault: the block's file for a texture that cannot take a picture,
    // the picture's path for wrong dimensions.
    switch (e.status) {
        case Status::Done: break;
        case Status::Unreadable:
            refusal = CommandResult::failed(std::string(kUnableToDecodeTexture) + ": " + e.why, block.path);
            break;
        case Status::CubeMap: refusal = CommandResult::failed(kCubeMapRefusal, block.path); break;
        case Status::Volume: refusal = CommandResult::failed(kVolumeRefusal, block.path); break;
        case Status::OtherSize:
            refusal = CommandResult::failed(otherSizeRefusal(picture.width, picture.height, e.info.width, e.info.height), path);
            break;
    }
    return e;
}

}  // namespace

std::string otherSizeRefusal(uint32_t pictureWidth, uint32_t pictureHeight, uint32_t textureWidth,
                             uint32_t textureHeight) {
    return "The picture is " + std::to_string(pictureWidth) + "x" + std::to_string(pictureHeight) + ", the texture " +
           std::to_string(textureWidth) + "x" + std::to_string(textureHeight);
}

// The dot after "nml" is required: "rock.nml.emb" counts in any letter case, "rock.nml" does not.
bool isNormalMapFile(const std::string& path) { return lowerAscii(fileNameOf(path)).find(".nml.") != std::string::npos; }

RunTasks tasksOnThreads(unsigned jobs) {
    // hardware_concurrency may return 0 when the number is unknown, so at least one thread is
    // asked for. The count is captured by value because the returned function outlives this call.
    const unsigned threads = jobs ? jobs : std::max(1u, std::thread::hardware_concurrency());
    return [threads](size_t count, const Task& task) {
        parallelFor(count, threads, nullptr, [&](size_t i, unsigned) { task(i); });
    };
}

CommandResult importPng(const ImportContext& ctx, const AssetBlock& block, const std::string& path) {
    CommandResult refusal;
    texture::Encoded e = encode(ctx, block, path, false, refusal);
    // Other dimensions are the one refusal that can be overcome, so they are handled before the
    // general check of `refusal` below.
    if (e.status == Status::OtherSize) {
        // A resize needs both the permission and the open file whose containers are rewritten.
        // Without either, the refusal goes back marked so that the caller can offer the resize.
        if (!ctx.resize || !ctx.file) {
            refusal.offerResize = true;
            return refusal;
        }
        // A texture of the picture's dimensions, the containers around it
        // re-laid out to hold it.
        PictureTexture t = textureOfPicture(ctx, block, path);
        if (!t.refusal.ok) return t.refusal;
        Segments bytes;
        // The size is taken before the bytes are moved into the segment, since a vector's size
        // cannot be relied on after a move.
        const auto size = static_cast<int64_t>(t.bytes.size());
        bytes.push_back(Segment{-1, size, std::move(t.bytes)});
        const ProgressFn writing = [&](int64_t done, int64_t total) {
            // Continues where encoding stopped: half of the writing, 50 of 100, is reported as 950
            // of 1000.
            if (ctx.progress && total > 0) ctx.progress(total * kEncodingShare + done, total * kShares);
        };
        return rewriteWithBlock(ctx.mode, *ctx.file, block, std::move(bytes), writing);
    }
    if (!refusal.ok) return refusal;
    InputStream source;
    // The stream reads from the encoded bytes, so `e` has to stay alive and unchanged until
    // replaceBlock returns.
    source.openMemory(e.bytes.data(), e.bytes.size());
    const ProgressFn writing = [&](int64_t done, int64_t total) {
        if (ctx.progress && total > 0) ctx.progress(total * kEncodingShare + done, total * kShares);
    };
    try {
        // replaceBlock reports failure by throwing; the exception's text and path become a failed
        // result here, so callers handle one kind of error.
        replaceBlock(ctx.mode, block, source, writing);
    } catch (const Edition::Exception& err) {
        return CommandResult::failed(err.what(), err.path());
    }
    return CommandResult::done({block.path});
}

PictureTexture textureOfPicture(const ImportContext& ctx, const AssetBlock& block, const std::string& path) {
    PictureTexture t;
    texture::Encoded e = encode(ctx, block, path, true, t.refusal);
    // The bytes are handed over only on success, so a refused result has an empty `bytes`.
    if (t.refusal.ok) t.bytes = std::move(e.bytes);
    return t;
}

}  // namespace tavox
