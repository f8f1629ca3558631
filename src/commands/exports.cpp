/*
 * Writes blocks out as files, reads files back into blocks and looks up a material value,
 * reporting every outcome as a CommandResult. Single-file exports pass a body to writeFileWith,
 * which creates the output, runs the body and commits it, while exportAnimationSmds drives a
 * Placement of its own so that a folder's files are committed together. The imports change the
 * block's own file and name that file in their result. Failures reach this code as false returns
 * or as SMD::Exception and Edition::Exception, and are turned into results here.
 */
#include "commands/exports.h"

#include <filesystem>
#include <vector>

#include "anim/animation.h"
#include "anim/smd.h"
#include "assets/edits.h"
#include "assets/input_stream.h"
#include "assets/placement.h"
#include "commands/listings_json.h"
#include "commands/repack.h"
#include "commands/safe_names.h"
#include "commands/smd_animation.h"
#include "formats/bcm.h"
#include "formats/block_bytes.h"
#include "formats/shader_disasm.h"
#include "model/emg.h"
#include "model/emm.h"
#include "model/obj_export.h"
#include "model/obj_import.h"

namespace tavox {

// The body runs between create and commit, before this function returns, so it may capture the
// caller's locals by reference. A false return or an exception from the body leaves the function
// before commit, and the Placement is then destroyed uncommitted.
CommandResult writeFileWith(const std::string& path, const std::function<bool(OutputFile&)>& body) {
    Placement placement;
    OutputFile* out = placement.create(path);
    if (!out) return CommandResult::failed(kUnableToCreate, path);
    if (!body(*out)) return CommandResult::failed(kUnableToWrite, path);
    if (!placement.commit()) return CommandResult::failed(placement.error().message, path);
    return CommandResult::done({path});
}

namespace {

CommandResult writeText(const std::string& path, const std::string& text) {
    return writeFileWith(path, [&](OutputFile& out) { return out.write(text); });
}

}  // namespace

CommandResult exportBytes(const ExportContext& ctx, const AssetBlock& block, const std::string& path) {
    if (ctx.wholeBlocksOnly) {
        // This route loads the block into memory before any output is created, so a block that
        // cannot be read whole is refused with no file begun. The route further down streams from
        // the open file instead.
        std::vector<uint8_t> bytes;
        if (readBlock(ctx.mode, block.path, block.offset, block.size, bytes) != BlockRead::Ok)
            return CommandResult::failed(kUnableToOpen, block.path);
        return writeFileWith(path, [&](OutputFile& out) { return out.write(bytes.data(), bytes.size()); });
    }
    InputStream in;
    if (!in.open(block.path)) return CommandResult::failed(kUnableToOpen, block.path);
    // Must come before writeFileWith: a failed seek then ends the export before an output file has
    // been created.
    if (!in.seek(block.offset)) return CommandResult::nothing();
    return writeFileWith(path, [&](OutputFile& out) {
        return copyBlock(ctx.mode, in, block.offset, block.size, out, ctx.progress);
    });
}

CommandResult exportOffsetsListing(const ExportContext&, const AssetBlock& block, const std::string& path) {
    return writeText(path, offsetsListing(block));
}

CommandResult exportObj(const ExportContext& ctx, const AssetBlock& block, const std::string& path) {
    // An Emo block goes to the model writer; any other kind is taken to be a single mesh starting
    // at the block's offset.
    if (block.kind() == BlockKind::Emo)
        return writeFileWith(path, [&](OutputFile& out) { return writeModelObj(ctx.mode, block, out); });
    EmgMesh mesh;
    if (!mesh.readEmg(ctx.mode, block.path, block.offset, false)) return CommandResult::failed(kUnableToOpen, block.path);
    return writeFileWith(path, [&](OutputFile& out) { return writeObjVertices(out, mesh) && writeObjFaces(out, mesh); });
}

CommandResult exportSmd(const ExportContext& ctx, const AssetBlock& block, const std::string& path) {
    try {
        // The body's verdict is out.ok(), asked after writeSmd has finished. An SMD::Exception
        // passes straight through writeFileWith, skipping its commit, and the catch below keeps
        // the message and path the exception carries.
        return writeFileWith(path, [&](OutputFile& out) {
            writeSmd(ctx.mode, out, block);
            return out.ok();
        });
    } catch (const SMD::Exception& e) {
        return CommandResult::failed(e.what(), e.path());
    }
}

CommandResult exportAnimationSmds(const ExportContext& ctx, const AssetBlock& block, const std::string& path) {
    AnimationSet set;
    // Read before the folder is made, so an unreadable block leaves no empty folder behind.
    if (!readAnimationSet(ctx.mode, block.path, block.offset, set)) return CommandResult::failed(kUnableToOpen, block.path);
    std::error_code ec;
    // With an error code this does not throw, and a folder that already exists is accepted. It
    // makes the last level of the path only, so the parent must be there already.
    std::filesystem::create_directory(path, ec);
    // One Placement covers the whole set. Each early return below comes before commit, so a
    // failure on a late animation also keeps the earlier files from taking their names.
    Placement placement;
    // The body is called before add returns, which is why the lambdas below may hold references to
    // the loop's locals.
    const auto add = [&](const std::string& name, const std::function<bool(OutputFile&)>& body) {
        OutputFile* out = placement.create(path + "/" + name);
        if (out) body(*out);
        return out != nullptr;
    };
    if (!add("skeleton.smd", [&](OutputFile& out) { return writeAnimationSkeletonSmd(set, out); }))
        return CommandResult::failed(placement.error().message, placement.error().path);
    NameClaims names;
    // Claimed before the loop, so an animation named "skeleton" is numbered instead of asking for
    // the same file.
    names.claim("skeleton.smd");
    for (size_t i = 0; i < set.animations.size(); ++i) {
        const Animation& a = set.animations[i];
        // The index goes along as the fallback for a name that yields nothing usable.
        const std::string safe = safeNameOr(a.name.str(), static_cast<uint32_t>(i)) + ".smd";
        std::string name = safe;
        // Each try numbers the original safe name, not the previous try, so suffixes do not pile
        // up. If two animations both give "walk.smd", the first keeps it and the second starts
        // with numberedName("walk.smd", 2), then 3, until a name is free.
        for (unsigned n = 2; !names.isFree(name); ++n) name = numberedName(safe, n);
        names.claim(name);
        if (!add(name, [&](OutputFile& out) { return writeAnimationSmd(set, a, out); }))
            return CommandResult::failed(placement.error().message, placement.error().path);
    }
    if (!placement.commit()) return CommandResult::failed(placement.error().message, placement.error().path);
    return CommandResult::done(placement.placed());
}

CommandResult exportMaterialsJson(const ExportContext& ctx, const AssetBlock& block, const std::string& path) {
    std::string json;
    // The JSON is complete in memory before an output file is created, so a failure here concerns
    // the block's file and not `path`.
    if (!materialsJson(ctx.mode, block, json)) return CommandResult::failed(kUnableToOpen, block.path);
    return writeText(path, json);
}

namespace {

constexpr const char* kBcmUnreadable = "The BCM header cannot be read";

}  // namespace

CommandResult exportMoveListsText(const ExportContext& ctx, const AssetBlock& block, const std::string& path) {
    BCMTables tables;
    if (!readBcmTables(ctx.mode, block.path, block.offset, tables)) return CommandResult::failed(kBcmUnreadable, block.path);
    std::string text;
    for (int t = 0; t < 3; ++t) text += bcmListing(tables, t);
    return writeText(path, text);
}

CommandResult exportMoveListsJson(const ExportContext& ctx, const AssetBlock& block, const std::string& path) {
    BCMTables tables;
    if (!readBcmTables(ctx.mode, block.path, block.offset, tables)) return CommandResult::failed(kBcmUnreadable, block.path);
    return writeText(path, bcmJson(block, tables));
}

CommandResult exportShaderText(const ExportContext& ctx, const AssetBlock& block, const std::string& path) {
    std::vector<uint8_t> bytes;
    // The whole block is required here whatever ctx.wholeBlocksOnly says.
    if (readBlock(ctx.mode, block.path, block.offset, block.size, bytes) != BlockRead::Ok)
        return CommandResult::failed(kUnableToOpen, block.path);
    return writeText(path, shaderListing(bytes.data(), bytes.size()));
}

CommandResult importObjPositions(const ImportContext& ctx, const AssetBlock& block, const std::string& path) {
    try {
        // A false return means nothing was done and gives no message; real failures arrive as
        // Edition::Exception.
        if (!injectObjIntoEmg(ctx.mode, block, path)) return CommandResult::nothing();
    } catch (const Edition::Exception& e) {
        return CommandResult::failed(e.what(), e.path());
    }
    return CommandResult::done({block.path});
}

CommandResult importSameSize(const ImportContext& ctx, const AssetBlock& block, const std::string& path) {
    InputStream source;
    if (!source.open(path)) return CommandResult::failed(kUnableToOpen, path);
    if (source.size() != block.size) {
        // Resizing needs both the permission and the listed file, which tells the rewrite which
        // containers surround the block. For a block of 4096 bytes, a 4096-byte file skips this
        // branch and goes to replaceBlock; a 5000-byte one is refused unless both are given. The
        // refusal sets offerResize so that the caller can try again with resize on.
        if (!ctx.resize || !ctx.file) {
            CommandResult refused = CommandResult::failed(kSizeRefusal, path);
            refused.offerResize = true;
            return refused;
        }
        Segments bytes(1);
        bytes[0].bytes.resize(static_cast<size_t>(source.size()));
        bytes[0].size = source.size();
        // A short read returns before rewriteWithBlock is reached, so the block's file has not
        // been touched.
        if (source.read(bytes[0].bytes.data(), bytes[0].bytes.size()) != bytes[0].bytes.size())
            return CommandResult::failed(kUnableToOpen, path);
        return rewriteWithBlock(ctx.mode, *ctx.file, block, std::move(bytes), ctx.progress);
    }
    try {
        replaceBlock(ctx.mode, block, source, ctx.progress);
    } catch (const Edition::Exception& e) {
        return CommandResult::failed(e.what(), e.path());
    }
    return CommandResult::done({block.path});
}

CommandResult showMaterialValue(EndianMode mode, const AssetBlock& block) {
    std::string name, text;
    if (!readMaterialValue(mode, block, name, text)) return CommandResult::nothing();
    return CommandResult::information(text, name);
}

}  // namespace tavox
