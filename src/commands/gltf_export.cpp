/*
 * Exports a model, a mesh or an animation block as glTF, either as one binary file or as JSON with
 * separate files. exportGltf fills a gltf::Source with parts, skeleton, textures and animations,
 * has a document built from it and writes that out. A model's textures and animations come from
 * companion blocks among the open files, so those files must be in the context's map beforehand.
 * listCompanionFiles prepares for that by opening a model's neighbours into the session.
 */
#include "commands/gltf_export.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "anim/animation.h"
#include "anim/skeleton.h"
#include "assets/edits.h"
#include "assets/input_stream.h"
#include "commands/name_text.h"
#include "formats/block_bytes.h"
#include "formats/dds_image.h"
#include "formats/png_writer.h"
#include "gltf/document.h"
#include "gltf/files.h"
#include "model/emg.h"

namespace tavox {

namespace {

// Every "DDS" block under a block, depth-first: the list position is the
// texture number the meshes' texture sets use.
void gatherTextureBlocks(const AssetBlock& block, std::vector<const AssetBlock*>& out) {
    for (const auto& child : block.children) {
        if (!child) continue;
        // A block is added before those beneath it, and null children take no number. Changing
        // this order would attach the wrong pictures to the meshes.
        if (child->kind() == BlockKind::Dds) out.push_back(child.get());
        gatherTextureBlocks(*child, out);
    }
}

// The pictures of the textures that are used; the others (and any that
// cannot be decoded) stay empty and are left out of the export.
std::vector<gltf::TextureImage> decodeTextures(EndianMode mode, const std::vector<const AssetBlock*>& blocks,
                                               const std::vector<bool>& used) {
    // One entry per block, used or not, so that index i here remains texture number i. `used` must
    // have at least as many entries as `blocks`.
    std::vector<gltf::TextureImage> images(blocks.size());
    std::vector<uint8_t> bytes, rgba;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const AssetBlock& b = *blocks[i];
        images[i].name = b.name;
        // `used` is tested first, so textures that no part refers to are not even read from disk.
        if (!used[i] || !readBlockBytes(mode, b.path, b.offset, b.size, bytes)) continue;
        dds::DdsInfo info;
        // Only level 0 is decoded. The size passed to the PNG encoder below has to be that of the
        // same level.
        if (!dds::parseDds(bytes.data(), bytes.size(), info) || !dds::decodeLevel(bytes.data(), bytes.size(), info, 0, rgba))
            continue;
        images[i].png = encodePng(info.levels[0].width, info.levels[0].height, rgba.data(), rgba.size());
    }
    return images;
}

void addTextures(EndianMode mode, gltf::Source& source, const AssetBlock* colour, const AssetBlock* normal) {
    std::vector<const AssetBlock*> colourBlocks, normalBlocks;
    if (colour) gatherTextureBlocks(*colour, colourBlocks);
    if (normal) gatherTextureBlocks(*normal, normalBlocks);
    // Looks at source.parts to see which textures are needed, so the parts must be in place before
    // addTextures is called. A null colour or normal block simply gives an empty list.
    const gltf::TextureUse use = gltf::texturesUsed(source.parts, colourBlocks.size(), normalBlocks.size());
    source.colourTextures = decodeTextures(mode, colourBlocks, use.colour);
    source.normalTextures = decodeTextures(mode, normalBlocks, use.normal);
}

// Whether the mesh at `offset` is hidden (its visibility flag is not 1).
bool isHidden(EndianMode mode, InputStream& in, int64_t offset) {
    // The flag is a 16-bit value six bytes into the mesh. Reading it moves the stream, which does
    // no harm because readEmg is given the offset of the mesh it should read.
    in.seek(offset + 6);
    return readU16(mode, in) != 1;
}

CommandResult failure(std::string message, std::string title) {
    return CommandResult::failed(std::move(message), std::move(title));
}

CommandResult exportGltf(const ExportContext& ctx, const AssetBlock& block, const std::string& outPath,
                         gltf::Form form) {
    // Stands in when the context has no map; being static, it outlives the reference bound to it
    // below.
    static const OpenFilesMap kNoFiles;
    const EndianMode mode = ctx.mode;
    const OpenFilesMap& files = ctx.files ? *ctx.files : kNoFiles;
    const std::filesystem::path out = std::filesystem::path(outPath);
    const std::string stem = out.stem().string();

    gltf::Source source;
    source.name = block.name;
    // The source keeps plain pointers to the skeleton, the animations and the meshes, so these
    // locals must live until buildDocument has returned. Holding each mesh through a unique_ptr
    // keeps its address fixed while the vector grows.
    ModelSkeleton skeleton;
    AnimationSet animations;
    std::vector<std::unique_ptr<EmgMesh>> meshes;

    switch (block.kind()) {
        case BlockKind::Emo: {
            if (!skeleton.readEmoModel(mode, block.path, block.offset)) return failure(kUnableToOpen, block.path);
            InputStream in;
            std::string openPath;
            for (const auto& child : block.children) {
                if (!child || child->kind() != BlockKind::Emg) continue;
                // Parts that follow one another in the same file share one open stream; it is
                // opened again only when the path changes.
                if (openPath != child->path) {
                    openPath = child->path;
                    in.open(openPath);
                }
                auto mesh = std::make_unique<EmgMesh>();
                // A part that cannot be read is left out and the rest of the model is still
                // exported, whereas a lone mesh that cannot be read fails the export.
                if (!in.isOpen() || !mesh->readEmg(mode, in, child->offset, false)) continue;
                // The pointer has to be taken before the move below, which leaves `mesh` null.
                source.parts.push_back({mesh.get(), isHidden(mode, in, child->offset)});
                meshes.push_back(std::move(mesh));
            }
            source.skeleton = &skeleton;
            const ModelCompanions companions = findModelCompanions(block, files);
            // Called after the loop because it needs the finished list of parts.
            addTextures(mode, source, companions.colour, companions.normal);
            // Animations are optional here: with no companion, or one that cannot be read, the
            // model is exported without them.
            if (companions.animation &&
                readAnimationSet(mode, companions.animation->path, companions.animation->offset, animations))
                source.animations = &animations;
            break;
        }
        case BlockKind::Emg: {
            InputStream in;
            auto mesh = std::make_unique<EmgMesh>();
            if (!in.open(block.path) || !mesh->readEmg(mode, in, block.offset, false))
                return failure(kUnableToOpen, block.path);
            source.parts.push_back({mesh.get(), isHidden(mode, in, block.offset)});
            meshes.push_back(std::move(mesh));
            // A lone mesh gets colour textures only, looked up from the path of its file; no
            // normal maps, skeleton or animations are attached.
            addTextures(mode, source, findMeshColourTextures(block.path, files), nullptr);
            break;
        }
        case BlockKind::Ema:
            if (!readAnimationSet(mode, block.path, block.offset, animations)) return failure(kUnableToOpen, block.path);
            source.animations = &animations;
            break;
        default:
            // The form table offers glTF for these three kinds alone, so this answers callers that
            // bypass it.
            return failure("glTF export takes a model, a mesh or an animation block", block.path);
    }

    const gltf::BuildResult built = gltf::buildDocument(source, form, stem);
    if (!built.ok) return failure(built.error, block.path);
    const gltf::WriteResult written = gltf::writeDocument(built.document, form, outPath);
    // The error names the path that writeDocument reports, which need not be outPath when several
    // files are written.
    if (!written.ok) return failure(written.error, written.errorPath);
    return CommandResult::done(written.written);
}

}  // namespace

CommandResult exportGlb(const ExportContext& ctx, const AssetBlock& block, const std::string& outPath) {
    return exportGltf(ctx, block, outPath, gltf::Form::Binary);
}

CommandResult exportGltfFiles(const ExportContext& ctx, const AssetBlock& block, const std::string& outPath) {
    return exportGltf(ctx, block, outPath, gltf::Form::Separate);
}

void listCompanionFiles(Session& session, const std::string& modelPath, const std::vector<std::string>& with) {
    namespace fs = std::filesystem;
    std::vector<std::string> candidates;
    const fs::path model = fs::path(modelPath);
    std::error_code ec;
    fs::path dir = model.parent_path();
    // A bare "body.emo" has an empty parent, so "." is searched, yet names are still built from
    // the empty `dir` and come out as "hair.emb", not "./hair.emb". The error code keeps an
    // unreadable folder from throwing: the loop just ends. After a `continue`, increment sets the
    // code afresh, so one entry that cannot be examined does not stop the search.
    for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string name = lowerAscii(it->path().filename().string());
        if (!endsWith(name, ".emb") && !endsWith(name, ".emo") && !endsWith(name, ".ema") && !endsWith(name, ".emz"))
            continue;
        // Named as the model's own path is, so the file it came from is not listed twice.
        candidates.push_back((dir / it->path().filename()).string());
    }
    // Directory order is unspecified, so sorting makes the order of opening repeatable. The `with`
    // paths are appended afterwards and keep the order the caller gave.
    std::sort(candidates.begin(), candidates.end());
    candidates.insert(candidates.end(), with.begin(), with.end());
    for (const std::string& path : candidates) {
        // Asked anew for each path, so files opened earlier, including by this loop, are passed
        // over.
        if (session.tree().openFilesMap().count(path)) continue;
        session.tree().openFileIntoTree(session.mode(), path);
    }
}

}  // namespace tavox
