/*
 * Takes the parts of a model or mesh block, rebuilds them from a glTF document and rewrites the
 * file around them. importGltf has the glTF read on a second thread while it reads the parts
 * itself, pairs parts with glTF meshes by name, then rebuilds the paired ones in parallel. Each
 * Part carries its bytes, mesh, pairing and outcome through these steps, and the text builders
 * read that same list. A dry run ends after the pairing. A refused part, or a changed size when
 * resizing is not allowed, ends the import before the rewrite begins.
 */
#include "commands/gltf_import.h"

#include <filesystem>
#include <future>
#include <limits>
#include <memory>

#include "anim/skeleton.h"
#include "assets/container_viewer.h"
#include "assets/edits.h"
#include "assets/input_stream.h"
#include "assets/relayout.h"
#include "commands/parallel.h"
#include "commands/repack.h"
#include "commands/tree_readers.h"
#include "gltf/document.h"
#include "gltf/import.h"
#include "gltf/rebuild.h"
#include "model/emg.h"

namespace tavox {

namespace {

constexpr size_t kWhole = std::numeric_limits<size_t>::max();

// The buffer is sized from the stream and a short read counts as a failure, so true means that
// bytes holds the entire file. After false it may be partly filled.
bool readWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    InputStream in;
    if (!in.open(path)) return false;
    bytes.resize(static_cast<size_t>(in.size()));
    return in.read(bytes.data(), bytes.size()) == bytes.size();
}

// A .gltf's buffers beside it: only names inside its folder (no absolute
// path, no "..").
gltf::ResourceReader resourcesBeside(const std::string& path) {
    // Copied into the lambda below, so the reader still works once this function has returned and
    // path is gone.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return [folder](const std::string& uri, std::vector<uint8_t>& bytes) {
        // Checked on the raw text, before the path is parsed: on Windows a backslash is a
        // separator too, and "C:x.bin" names a drive although is_absolute() says no.
        if (uri.empty() || uri.find('\\') != std::string::npos || uri.find(':') != std::string::npos) return false;
        const std::filesystem::path relative(uri);
        if (relative.is_absolute()) return false;
        // Components are compared whole: "a..b/x.bin" passes, "tex/../x.bin" does not.
        for (const auto& part : relative)
            if (part == "..") return false;
        return readWhole((folder / relative).string(), bytes);
    };
}

// One part of the block: its mesh, its bytes and where they lie.
struct Part {
    const AssetBlock* block = nullptr;
    int64_t offset = 0, size = 0;  // its true bytes (the model's layout says where they end)
    EmgMesh mesh;
    std::vector<uint8_t> bytes;
    std::string name;
    // A part with no glTF mesh is skipped by the rebuild, so the summary reports the default fate
    // for it.
    gltf::PartRebuild outcome;
    // Index into the model's meshes. Negative means that no glTF mesh goes into this part, so test
    // it before casting to size_t.
    int gltfMesh = -1;
};

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Gives text like "120 -> 118 vertices, 200 -> 196 triangles, 2 -> 2 submeshes, 14 bones used";
// for bones just the count after the rebuild is shown.
std::string countsText(const gltf::PartCounts& a, const gltf::PartCounts& b) {
    const auto pair = [](size_t x, size_t y, const char* what) {
        return std::to_string(x) + " -> " + std::to_string(y) + " " + what;
    };
    return pair(a.vertices, b.vertices, "vertices") + ", " + pair(a.triangles, b.triangles, "triangles") + ", " +
           pair(a.submeshes, b.submeshes, "submeshes") + ", " + std::to_string(b.bones) + " bones used";
}

// Works from names alone, without rebuilding anything, which is why the dry run can call it. Each
// line ends with a newline, and the caller removes the last one.
std::string matchingText(const std::vector<Part>& parts, const gltf::InModel& model, const gltf::Matching& m) {
    std::string text;
    for (size_t p = 0; p < parts.size(); ++p) {
        const Part& part = parts[p];
        text += "part " + std::to_string(p + 1) + " " + quoted(part.name) + ": ";
        if (part.gltfMesh < 0) {
            text += "no glTF mesh, kept as it is\n";
            continue;
        }
        const gltf::InMesh& mesh = model.meshes[static_cast<size_t>(part.gltfMesh)];
        text += "glTF mesh " + quoted(mesh.name) + "\n";
        for (const gltf::InPrimitive& prim : mesh.primitives) {
            std::string submesh;
            // The first pass compares the full material name with all submeshes, and the second,
            // with the copy number taken off, runs only if that found nothing. In a single pass an
            // earlier submesh could win by the shortened name over a later one that matches
            // exactly.
            for (int pass = 0; pass < 2 && submesh.empty(); ++pass)
                for (size_t s = 0; s < part.mesh.submeshes.size(); ++s)
                    if (gltf::submeshName(part.mesh, s) ==
                        (pass == 0 ? prim.material : gltf::withoutCopyNumber(prim.material))) {
                        submesh = "submesh " + std::to_string(s + 1) + " " + quoted(gltf::submeshName(part.mesh, s));
                        break;
                    }
            // The triangle list holds three indices for each triangle, so 36 entries print as 12.
            text += "  material " + quoted(prim.material) + " (" + std::to_string(prim.vertexCount()) + " vertices, " +
                    std::to_string(prim.triangles.size() / 3) + " triangles): " +
                    (submesh.empty() ? std::string("a new submesh") : submesh) + "\n";
        }
    }
    for (size_t i : m.leftOut) text += "glTF mesh " + quoted(model.meshes[i].name) + ": matches no part, left out\n";
    return text;
}

// Reads each part's outcome, so it has to run after the parallel rebuild has finished.
std::string summaryText(const std::vector<Part>& parts, const gltf::InModel& model, const gltf::Matching& m) {
    std::string text;
    for (size_t p = 0; p < parts.size(); ++p) {
        const Part& part = parts[p];
        text += "part " + std::to_string(p + 1) + " " + quoted(part.name) + ": ";
        switch (part.outcome.fate) {
            case gltf::PartFate::Kept: text += "not in the glTF, kept"; break;
            case gltf::PartFate::Unchanged: text += "unchanged, its bytes kept"; break;
            case gltf::PartFate::Refused: text += "refused: " + part.outcome.problem; break;
            case gltf::PartFate::Rebuilt:
                text += "rebuilt: " + countsText(part.outcome.before, part.outcome.after);
                for (const std::string& s : part.outcome.newSubmeshes) text += ", new submesh " + quoted(s);
                break;
        }
        text += "\n";
    }
    for (size_t i : m.leftOut) text += "glTF mesh " + quoted(model.meshes[i].name) + ": matches no part, left out\n";
    return text;
}

// The entry span of `container`'s layout that starts at `offset`, or null.
const LayoutSpan* entryAt(const ContainerLayout& layout, int64_t offset) {
    const LayoutSpan* found = nullptr;
    // Several entry spans may start at one offset; the largest wins, so sizes 0 and 4096 give the
    // one of 4096. The result points into layout.spans and is valid no longer than that.
    for (const LayoutSpan& s : layout.spans)
        if (isEntrySpan(s.kind) && s.offset == offset && (!found || s.size > found->size)) found = &s;
    return found;
}

// The mesh is parsed from the copied bytes at offset 0, not from the file, so mesh and bytes
// describe the same span and parsing cannot read into what follows the part.
bool readPart(EndianMode mode, InputStream& in, Part& part) {
    // A block that starts past the end of the file arrives here with a negative size, which the
    // resize below would turn into a huge count.
    if (part.size <= 0 || part.offset + part.size > in.size()) return false;
    part.bytes.resize(static_cast<size_t>(part.size));
    in.seek(part.offset);
    if (in.read(part.bytes.data(), part.bytes.size()) != part.bytes.size()) return false;
    InputStream memory;
    memory.openMemory(part.bytes.data(), part.bytes.size());
    return part.mesh.readEmg(mode, memory, 0, false);
}

}  // namespace

std::string rebuiltSizeRefusal(int64_t rebuilt, int64_t block) {
    return "The rebuilt meshes take " + std::to_string(rebuilt) + " bytes, the block " + std::to_string(block);
}

CommandResult importGltf(const ImportContext& ctx, const AssetBlock& block, const std::string& path) {
    const EndianMode mode = ctx.mode;
    if (block.kind() != BlockKind::Emo && block.kind() != BlockKind::Emg)
        return CommandResult::failed("A glTF model goes into a model or a mesh", path);
    // The glTF is read while the model's parts are; what is wrong with it
    // is said first.
    std::future<gltf::ReadResult> reading = std::async(std::launch::async, [&path] {
        // Read into memory that is not cleared first: the file's bytes are
        // the first to touch it.
        InputStream in;
        std::unique_ptr<uint8_t[]> document;
        size_t size = 0;
        if (in.open(path)) {
            size = static_cast<size_t>(in.size());
            // At least one byte is allocated, so an empty file still has a buffer and goes on to
            // readModel. A null document then means just that the file did not open.
            document.reset(new uint8_t[std::max<size_t>(size, 1)]);
        }
        if (!document || in.read(document.get(), size) != size) {
            gltf::ReadResult failed;
            failed.error = kUnableToOpen;
            return failed;
        }
        in.close();
        return gltf::readModel(document.get(), size, resourcesBeside(path));
    });
    // A future gives its result once, so it is kept here for the later calls. The thread uses path
    // by reference; that holds on early returns too, because a future from std::async waits for
    // its task when it is destroyed.
    std::optional<gltf::ReadResult> read;
    const auto gltfRead = [&]() -> bool {
        if (!read) read = reading.get();
        return read->ok;
    };
    // Waits for the glTF before choosing the message: if both the glTF and the block are
    // unreadable, the glTF's error and path are the ones returned.
    const auto failed = [&](const char* why, const std::string& where) {
        return gltfRead() ? CommandResult::failed(why, where) : CommandResult::failed(read->error, path);
    };

    // The file as listed: which containers hold the block.
    ContainerViewer listing(formatTreeReaders());
    const AssetBlock* file = ctx.file;
    // Without a tree from the caller, one is built in listing. It is declared outside this branch
    // because file points into what it opened and is used until the end.
    if (!file) {
        if (!listing.openFileIntoTree(mode, block.path)) return failed(kUnableToOpen, block.path);
        const auto files = listing.openFilesMap();
        const auto found = files.find(block.path);
        if (found == files.end()) return failed(kUnableToOpen, block.path);
        file = found->second.get();
    }
    const std::vector<const AssetBlock*> chain = blockChain(*file, block);
    InputStream in;
    if (!in.open(block.path)) return failed(kUnableToOpen, block.path);

    // The model (the block, or the mesh's) and its parts.
    const AssetBlock* emo = block.kind() == BlockKind::Emo ? &block : nullptr;
    // The block is taken as the last of the chain, so the element before it is the container
    // directly around it. The size check covers a mesh with nothing around it.
    if (!emo && chain.size() >= 2 && chain[chain.size() - 2]->kind() == BlockKind::Emo) emo = chain[chain.size() - 2];
    ModelSkeleton skeleton;
    // A skeleton that cannot be read does not stop the import; the rebuild is then given a null
    // skeleton.
    const bool hasSkeleton = emo && skeleton.readEmoModel(mode, in, emo->offset);
    std::optional<ContainerLayout> emoLayout;
    if (emo) emoLayout = containerLayoutOf(mode, in, BlockKind::Emo, emo->offset, emo->size, kWhole);

    std::vector<Part> parts;
    size_t readable = 0;  // parts read so far: the export numbers unnamed parts by them
    // On false neither parts nor readable has changed. For a model the result is ignored, so an
    // unreadable mesh has no entry and an index into parts need not be an index into the children;
    // for a single mesh it becomes an error.
    const auto addPart = [&](const AssetBlock& b) {
        Part part;
        part.block = &b;
        part.offset = b.offset;
        // A size running past the end of the file is cut: 50 bytes at offset 100 of a 120-byte
        // file become 20. The layout's span, where there is one, then replaces this.
        part.size = std::min<int64_t>(b.size, in.size() - b.offset);
        if (emoLayout && emo != &b)
            if (const LayoutSpan* span = entryAt(*emoLayout, b.offset)) part.size = span->size;
        if (!readPart(mode, in, part)) return false;
        part.name = gltf::partName(part.mesh, readable++);
        parts.push_back(std::move(part));
        return true;
    };
    if (block.kind() == BlockKind::Emo) {
        for (const auto& child : block.children)
            if (child && child->kind() == BlockKind::Emg) addPart(*child);
    } else {
        // A mesh inside a model needs the number it has there, in case it is unnamed. The siblings
        // before it are parsed just to count the readable ones: after three of them it gets number
        // 3.
        if (emo)
            for (const auto& child : emo->children) {
                if (!child || child->kind() != BlockKind::Emg) continue;
                if (child->offset == block.offset) {
                    if (!addPart(*child)) return failed(kUnableToOpen, block.path);
                    break;
                }
                EmgMesh probe;
                if (probe.readEmg(mode, in, child->offset, false)) ++readable;
            }
        // Reached with no parts when the mesh has no model around it, or when the model lists no
        // mesh at its offset.
        if (parts.empty() && !addPart(block)) return failed(kUnableToOpen, block.path);
    }
    // The block's side is ready, so this waits for the reading thread if it is still busy. model
    // refers into read, which lives until the function returns.
    if (!gltfRead()) return CommandResult::failed(read->error, path);
    const gltf::InModel& model = read->model;

    // What goes where. A single mesh taken alone also finds its part by
    // the name a mesh exported on its own has, or by being the only one.
    std::vector<std::string> names;
    for (const Part& p : parts) names.push_back(p.name);
    gltf::Matching matching = gltf::matchParts(names, model);
    // For a mesh block parts has exactly one entry by now, since every failure to read it has
    // returned, so index 0 is valid here and below.
    if (block.kind() == BlockKind::Emg && matching.meshOfPart[0] < 0) {
        const std::string alone = gltf::partName(parts[0].mesh, 0);
        gltf::Matching again = gltf::matchParts({alone}, model);
        // Pairs part 0 with mesh 0 and leaves nothing out, whatever the mesh is called.
        if (again.meshOfPart[0] < 0 && model.meshes.size() == 1) again = {{0}, {}};
        // If the second try finds nothing either, the first matching stays, with its list of
        // meshes left out.
        if (again.meshOfPart[0] >= 0) matching = again;
    }
    for (size_t p = 0; p < parts.size(); ++p) parts[p].gltfMesh = matching.meshOfPart[p];
    if (ctx.dryRun) {
        std::string text = matchingText(parts, model, matching);
        if (!text.empty()) text.pop_back();  // the last line's end: the box (or the command line) ends it
        return CommandResult::information(text, path);
    }

    gltf::RebuildOptions options;
    options.mode = mode;
    options.skeleton = hasSkeleton ? &skeleton : nullptr;
    options.force = ctx.rebuildAll;
    // Parts are rebuilt side by side, each on its own.
    parallelFor(parts.size(), std::max(1u, std::thread::hardware_concurrency()), nullptr, [&](size_t p, unsigned) {
        // Each call touches its own element and the vector is not resized meanwhile, so no lock is
        // needed.
        Part& part = parts[p];
        if (part.gltfMesh < 0) return;
        // An exception becomes this part's refusal, so the other parts still finish and the
        // summary can cover them all.
        try {
            part.outcome = gltf::rebuildPart({part.name, &part.mesh, &part.bytes},
                                             model.meshes[static_cast<size_t>(part.gltfMesh)], options);
        } catch (const std::exception& e) {
            part.outcome = {};
            part.outcome.fate = gltf::PartFate::Refused;
            part.outcome.problem = "Part \"" + part.name + "\" cannot be rebuilt: " + e.what();
        }
    });
    // The first refusal in part order is reported, not the first thread to fail, so the message is
    // the same on each run. One refusal stops the whole import, even if other parts were rebuilt.
    const Part* refusedPart = nullptr;
    bool anyRebuilt = false;
    for (const Part& part : parts) {
        if (part.outcome.fate == gltf::PartFate::Refused && !refusedPart) refusedPart = &part;
        anyRebuilt = anyRebuilt || part.outcome.fate == gltf::PartFate::Rebuilt;
    }
    const std::string summary = summaryText(parts, model, matching);
    const auto withSummary = [&](CommandResult r) {
        r.summary = summary;
        return r;
    };
    if (refusedPart) return withSummary(CommandResult::failed(refusedPart->outcome.problem, path));
    // With each part kept or unchanged there is nothing to write, so the file is not rewritten.
    if (!anyRebuilt) return withSummary(CommandResult::done());

    // The new bytes of the block: the mesh, or the model re-laid out
    // around its new parts.
    Segments bytes;
    int64_t oldSize = 0;
    if (block.kind() == BlockKind::Emg) {
        appendBytes(bytes, std::move(parts[0].outcome.bytes));
        oldSize = parts[0].size;
    } else {
        if (!emoLayout) return CommandResult::failed(kUnableToOpen, block.path);
        std::vector<RelayoutChange> changes;
        for (Part& part : parts) {
            // Parts that were not rebuilt are left out of the changes, which are keyed by the
            // part's old offset in the file.
            if (part.outcome.fate != gltf::PartFate::Rebuilt) continue;
            Segments s;
            appendBytes(s, std::move(part.outcome.bytes));
            changes.push_back({part.offset, std::move(s)});
        }
        Relayout laid = relayoutContainer(mode, in, *emoLayout, std::move(changes));
        if (!laid.ok)
            return withSummary(CommandResult::failed(std::string(kUnableToRelayout) + ": " + laid.problem, block.path));
        bytes = std::move(laid.bytes);
        oldSize = emoLayout->size;
    }
    const int64_t newSize = segmentsSize(bytes);
    // A smaller result needs permission as much as a larger one: 996 bytes for a block of 1000 is
    // refused too. offerResize marks this refusal as one that allowing a resize would lift.
    if (newSize != oldSize && !ctx.resize) {
        CommandResult refused = CommandResult::failed(rebuiltSizeRefusal(newSize, oldSize), path);
        refused.offerResize = true;
        return withSummary(refused);
    }
    // Closed before the same file is rewritten, as on Windows an open handle can keep a file from
    // being replaced.
    in.close();
    CommandResult result = rewriteWithBlock(mode, *file, block, std::move(bytes), ctx.progress);
    return withSummary(result);
}

}  // namespace tavox
