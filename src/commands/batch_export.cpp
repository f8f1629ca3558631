/*
 * Turns named files and folders into a plan of output files, then carries it out. Planning gathers
 * the sources, inflates the compressed ones in parallel, and lists their blocks one source at a
 * time, settling output names before anything is written. Running hands the jobs to worker
 * threads, which write in private folders and rename finished files into the output folder. The
 * plan is constant during the run, so workers read it without a lock, while counters and observer
 * calls share one mutex. Outcomes are indexed like the plan's blocks, and the manifest needs both
 * together.
 */
#include "commands/batch_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "anim/animation.h"
#include "anim/smd.h"
#include "assets/container_viewer.h"
#include "assets/edits.h"
#include "assets/files.h"
#include "assets/input_stream.h"
#include "assets/output_file.h"
#include "commands/gltf_export.h"
#include "commands/listings_json.h"
#include "commands/name_text.h"
#include "commands/safe_names.h"
#include "commands/smd_animation.h"
#include "commands/texture_export.h"
#include "commands/tree_readers.h"
#include "formats/bcm.h"
#include "formats/block_bytes.h"
#include "formats/json_writer.h"
#include "formats/shader_disasm.h"
#include "model/emg.h"
#include "model/obj_export.h"

namespace tavox {

namespace fs = std::filesystem;

namespace {

// An empty side adds no slash, so "" can stand for the output root: joining "" and "a" gives "a",
// not "/a".
std::string joinPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "/" + b;
}

// This program's own leftovers beside the files it edits.
bool isLeftover(const std::string& name) {
    // A backup counts only with digits up to the end of the name: "x.emo.bak2" is a leftover,
    // while "x.bak" and "x.bak2.emo" are exported like other files.
    if (endsWith(name, ".compressed") || endsWith(name, ".inflating")) return true;
    const size_t bak = name.rfind(".bak");
    if (bak == std::string::npos || bak + 4 == name.size()) return false;
    for (size_t i = bak + 4; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// A file that cannot be opened counts as uncompressed here. It stays in the plan and gets its
// message when the tree tries to open it.
bool isEmz(EndianMode mode, const std::string& path) {
    InputStream in;
    if (!in.open(path)) return false;
    // The zeroed buffer and strnlen keep the comparison within four bytes, as the magic has no
    // terminator of its own.
    char magic[4] = {0, 0, 0, 0};
    readBytes(mode, in, magic, 4);
    return std::string(magic, strnlen(magic, 4)) == "#EMZ";
}

// A found file: its path and its path relative to the output folder's root.
struct Found {
    std::string path;
    std::vector<std::string> relative;  // components: the named folder's name, then the path under it
    // Index into the inputs. It keeps two named folders apart when both have the same last
    // component.
    size_t input = 0;
};

// Depth-first walk. `prefix` works as a stack shared by the recursion: each level pushes its name
// before descending and pops it afterwards, so it is unchanged on return.
void walkFolder(const fs::path& dir, std::vector<std::string>& prefix, size_t input, const fs::path& outputDir,
                std::vector<Found>& found) {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory order is up to the file system. Sorting makes the source order, and with it the
    // numbering of clashing names, repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const fs::path p = dir / name;
        // symlink_status looks at the entry itself, so links are skipped rather than followed and
        // a link back to a parent cannot make the walk endless.
        const fs::file_status st = fs::symlink_status(p, ec);
        if (ec || fs::is_symlink(st)) continue;
        if (fs::is_directory(st)) {
            // An output folder lying inside an input folder is passed over, or the results of an
            // earlier run would be exported again. When it does not exist yet, equivalent()
            // returns false and the walk goes on.
            if (fs::equivalent(p, outputDir, ec)) continue;
            prefix.push_back(name);
            walkFolder(p, prefix, input, outputDir, found);
            prefix.pop_back();
        } else if (fs::is_regular_file(st) && !isLeftover(name)) {
            Found f{p.string(), prefix, input};
            f.relative.push_back(name);
            found.push_back(std::move(f));
        }
    }
}

// Anything that is not a directory is taken as a file without a check, so a missing path becomes a
// source that fails later with a message. The leftover filter applies only to files found by
// walking, not to those named directly.
std::vector<Found> gatherSources(const std::vector<std::string>& inputs, const std::string& outputDir) {
    std::vector<Found> found;
    std::error_code ec;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const fs::path p(inputs[i]);
        if (fs::is_directory(p, ec)) {
            std::string name = p.filename().string();
            // "data/", "." and ".." give no usable last component, so the real folder name is
            // looked up. The file system root still has none after that and becomes "root".
            if (name.empty() || name == "." || name == "..") name = fs::weakly_canonical(p, ec).filename().string();
            if (name.empty()) name = "root";
            std::vector<std::string> prefix{name};
            walkFolder(p, prefix, i, fs::path(outputDir), found);
        } else {
            found.push_back({inputs[i], {p.filename().string()}, i});
        }
    }
    return found;
}

// The claims of every output folder, and the names chosen for the source folders.
struct Claims {
    // Keyed by folder path relative to the output folder, with "" for its root.
    std::map<std::string, NameClaims> byFolder;
    std::map<std::string, std::string> sourceFolders;  // "input\0relative dir" -> output folder
};

// A safe name for `original` in `folder` whose files (each `files(name)`)
// are all free there; claims them. `owner` lets folders be claimed again.
template <typename FilesOf>
std::string claimName(Claims& claims, const std::string& folder, const std::string& safe, FilesOf filesOf,
                      const std::string& owner = {}) {
    // Tries the plain name first, then numbered ones from 2 up, until the whole set of files is
    // free. A texture "a" written as both "a.png" and "a.bin" moves to the next number when either
    // is taken, so its files keep a common stem.
    NameClaims& c = claims.byFolder[folder];
    for (unsigned n = 1;; ++n) {
        const std::string name = n == 1 ? safe : numberedName(safe, n);
        const std::vector<std::string> files = filesOf(name);
        bool free = true;
        for (const std::string& f : files) free = free && c.isFree(f, owner);
        if (!free) continue;
        // Claiming waits until every file has passed, so a rejected candidate leaves no claims
        // behind.
        for (const std::string& f : files) c.claim(f, owner);
        return name;
    }
}

// The number stands in when the name is empty once made safe, so the result is not empty.
std::string safeOrNumber(const std::string& name, uint32_t number) {
    std::string safe = safeFileName(name);
    return safe.empty() ? std::to_string(number) : safe;
}

// Keeps a name that already has an extension: "a.dds" stays, while "a", ".a" and "a." each get
// ".bin" appended.
std::string bytesName(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && dot + 1 < name.size() ? name : name + ".bin";
}

// Replaces a .dds ending in any letter case, so "Wall.DDS" becomes "Wall.png". Other names, and a
// bare ".dds", have ".png" appended.
std::string pngName(const std::string& name) {
    if (name.size() > 4 && endsWith(lowerAscii(name), ".dds")) return name.substr(0, name.size() - 4) + ".png";
    return name + ".png";
}

std::string smdFolderName(const std::string& name) { return name + "_smd"; }

// The files an action writes for a block named `name`, relative to its folder.
std::vector<std::string> outputsOf(BatchAction action, const std::string& name, const BatchOptions& o) {
    // These names must match the ones exportBlock writes, because the claims rest on this list; a
    // form added in one place has to be added in the other. Animations use this extension for Obj
    // too, so they come out as .glb there.
    const std::string gltfExt = o.models == ModelForm::Gltf ? ".gltf" : ".glb";
    std::vector<std::string> files;
    switch (action) {
        case BatchAction::None:
        case BatchAction::Within: break;
        case BatchAction::Model:
            if (o.models == ModelForm::Obj) {
                files.push_back(name + ".obj");
            } else {
                files.push_back(name + gltfExt);
                if (o.models == ModelForm::Gltf) files.push_back(name + ".bin");
            }
            if (o.smd) files.push_back(name + ".smd");
            break;
        case BatchAction::Mesh: files.push_back(name + ".obj"); break;
        case BatchAction::Animation:
            files.push_back(name + gltfExt);
            if (o.models == ModelForm::Gltf) files.push_back(name + ".bin");
            // This entry is a folder, and it has to stay last: the planner extends the last entry
            // to name the skeleton file inside it.
            if (o.smd) files.push_back(smdFolderName(name));
            break;
        case BatchAction::Texture:
            if (o.textures != TextureForm::Dds) files.push_back(pngName(name));
            if (o.textures != TextureForm::Png) files.push_back(bytesName(name));
            break;
        case BatchAction::Materials: files.push_back(name + ".json"); break;
        case BatchAction::MoveTables:
            files.push_back(name + ".txt");
            files.push_back(name + ".json");
            break;
        case BatchAction::Shader:
            files.push_back(bytesName(name));
            files.push_back(name + ".txt");
            break;
        case BatchAction::Bytes: files.push_back(bytesName(name)); break;
    }
    return files;
}

// Containers give None, which makes them folders for their children. Kinds without a converter
// fall back to their raw bytes.
BatchAction actionOf(BlockKind kind) {
    switch (kind) {
        case BlockKind::File:
        case BlockKind::Emb: return BatchAction::None;
        case BlockKind::Emo: return BatchAction::Model;
        case BlockKind::Emg: return BatchAction::Mesh;
        case BlockKind::Ema: return BatchAction::Animation;
        case BlockKind::Dds: return BatchAction::Texture;
        case BlockKind::Emm: return BatchAction::Materials;
        case BlockKind::Bcm: return BatchAction::MoveTables;
        case BlockKind::Shader: return BatchAction::Shader;
        case BlockKind::Material:
        case BlockKind::MaterialValue:
        case BlockKind::Unknown: return BatchAction::Bytes;
    }
    // Reached only by a value outside the enumerators, since the switch handles each kind it lists
    // by returning.
    return BatchAction::Bytes;
}

// One matching filter is enough, against either the tree path or the type tag. An empty list
// selects everything.
bool selected(const std::vector<std::string>& filters, const PlannedBlock& p) {
    if (filters.empty()) return true;
    for (const std::string& f : filters)
        if (globMatch(f, p.treePath) || globMatch(f, p.block->typeTag)) return true;
    return false;
}

// Walks one source's tree in preorder and appends its blocks to the plan. `claims` is shared
// between sources, while `number` starts at zero for each because every source gets a new Planner.
struct Planner {
    BatchPlan& plan;
    const BatchOptions& options;
    Claims& claims;
    uint32_t source = 0;
    uint32_t number = 0;

    void add(const TreeItem& item, int depth, const std::string& folder, const std::string& parentPath,
             int64_t within) {
        // Taken before the test for a removed block, so a gap in the tree does not shift the
        // numbers of the blocks after it.
        const uint32_t n = number++;
        const std::shared_ptr<AssetBlock>& b = item.block();
        if (!b) {  // a removed block: nothing to export, but its items keep their numbers
            for (const auto& child : item.children()) add(*child, depth + 1, folder, parentPath, within);
            return;
        }
        PlannedBlock p;
        p.source = source;
        p.number = n;
        p.block = b;
        p.within = within;
        const std::string label = b->name.empty() ? std::to_string(n) : b->name;
        // At depth 0 the parent path is already the source's own path, so the top block's label is
        // not added to it.
        p.treePath = depth == 0 ? parentPath : joinPath(parentPath, label);
        std::string childFolder = folder;
        int64_t childWithin = within;
        // The position this block will have. It holds because the block is appended before its
        // children are visited.
        const size_t index = plan.blocks.size();
        // A block inside an exported one copies its folder and name and gets no outputs, so it
        // does not become a job. `within` is passed down unchanged, so deeper descendants also
        // point to the outermost exported block.
        if (within >= 0) {
            p.action = BatchAction::Within;
            p.folder = plan.blocks[static_cast<size_t>(within)].folder;
            p.name = plan.blocks[static_cast<size_t>(within)].name;
        } else {
            p.action = actionOf(b->kind());
            p.folder = folder;
            // Example: in a file with a container at depth 1, blocks of that container go straight
            // into the source's folder. A second container at depth 2 claims a folder of its own,
            // and its blocks go in there.
            if (depth == 0 || (depth == 1 && p.action == BatchAction::None)) {
                // The file and a container at its start: their blocks go into the source's folder.
            } else if (p.action == BatchAction::None) {
                // A container claims just its folder name, in the same set as the files beside it,
                // so a folder and a file cannot end up with one name.
                p.name = claimName(claims, folder, safeOrNumber(b->name, n),
                                   [](const std::string& s) { return std::vector<std::string>{s}; });
                childFolder = joinPath(folder, p.name);
            } else {
                const BatchAction action = p.action;
                p.name = claimName(claims, folder, safeOrNumber(b->name, n),
                                   [&](const std::string& s) { return outputsOf(action, s, options); });
                p.outputs = outputsOf(p.action, p.name, options);
                // The claim covered the folder name; the recorded output names the skeleton, the
                // one file in that folder known before the animations are read.
                if (p.action == BatchAction::Animation && options.smd) p.outputs.back() += "/skeleton.smd";
                // Set whether or not the filters select this block. A child of a filtered-out
                // model therefore stays part of the model and is not exported by itself.
                childWithin = static_cast<int64_t>(index);
            }
        }
        // Filtering comes after naming, so unselected blocks still hold their claims and a block
        // has the same output name with or without filters.
        if (!p.outputs.empty() && selected(options.filters, p)) {
            plan.jobs.push_back(index);
            // A negative size counts as zero, as it does in the running total, so the two sums can
            // be compared for progress.
            plan.jobBytes += std::max<int64_t>(p.block->size, 0);
        }
        plan.blocks.push_back(std::move(p));
        // A copy, because the calls below append to plan.blocks and may reallocate it, which would
        // leave a reference dangling.
        const std::string path = plan.blocks[index].treePath;
        for (const auto& child : item.children()) add(*child, depth + 1, childFolder, path, childWithin);
    }
};

// The output folder of a found file: its components made safe, clashes
// numbered; folders of one named folder are shared by its files.
std::string sourceFolder(Claims& claims, const Found& f) {
    std::string folder;
    // The key starts with the input index and separates components with a null byte, which no file
    // name can contain. Inputs "a/x" and "b/x" thus have different keys for "x", and the second
    // folder gets a number instead of being merged into the first.
    std::string key = std::to_string(f.input);
    const auto single = [](const std::string& s) { return std::vector<std::string>{s}; };
    for (size_t i = 0; i < f.relative.size(); ++i) {
        const std::string safe = safeOrNumber(f.relative[i], 0);
        key += '\0';
        key += f.relative[i];
        // The last component is the file itself, which becomes a folder. It is claimed without an
        // owner, so naming the same file twice gives two folders.
        if (i + 1 == f.relative.size()) return joinPath(folder, claimName(claims, folder, safe, single));
        auto it = claims.sourceFolders.find(key);
        // The first file below a folder settles that folder's output name; later files find it
        // under the key and share it.
        if (it == claims.sourceFolders.end())
            it = claims.sourceFolders.emplace(key, joinPath(folder, claimName(claims, folder, safe, single, key))).first;
        folder = it->second;
    }
    // Reached only when there are no components at all.
    return folder;
}

std::string joinRelative(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts) s = joinPath(s, p);
    return s;
}

// Runs `work(i, worker)` for i in [0, n) on `threads` threads (worker 0 to
// threads - 1), taking indices in order.
template <typename Work>
void parallelFor(size_t n, unsigned threads, const std::atomic<bool>* stop, Work work) {
    // The shared counter hands each index to exactly one thread. An index is taken only when a
    // thread is free, so a long item does not hold up the rest.
    std::atomic<size_t> next{0};
    const auto loop = [&](unsigned worker) {
        for (;;) {
            // Tested before an index is taken, so a stop lets started items finish and leaves the
            // others untouched.
            if (stop && stop->load()) return;
            const size_t i = next.fetch_add(1);
            if (i >= n) return;
            work(i, worker);
        }
    };
    // Never more threads than items and at least one: 8 threads for 3 items gives 3, and for 0
    // items gives 1, whose loop returns at once.
    const unsigned count = static_cast<unsigned>(std::min<size_t>(std::max(threads, 1u), std::max<size_t>(n, 1)));
    std::vector<std::thread> pool;
    // An exception that leaves `work` on one of these threads ends the process, so callbacks have
    // to deal with their own.
    for (unsigned t = 1; t < count; ++t) pool.emplace_back(loop, t);
    // The calling thread is worker 0, which is why the pool starts at 1 and a count of one creates
    // no thread.
    loop(0);
    for (std::thread& t : pool) t.join();
}

// Removes everything inside a folder, leaving the folder.
void emptyFolder(const std::string& dir) {
    std::error_code ec;
    // Paths are collected before the first removal, because deleting entries while iterating over
    // their directory gives unspecified results.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    for (const fs::path& e : entries) fs::remove_all(e, ec);
}

// ---- Writing one block ----

struct JobFailure {
    std::string message;
};

// Ends the current job: runBatchExport and writeManifest catch JobFailure and turn it into a
// message of the form "text: path".
[[noreturn]] void fail(const std::string& text, const std::string& path) { throw JobFailure{text + ": " + path}; }

void writeText(const std::string& path, const std::string& text) {
    OutputFile out;
    if (!out.create(path)) fail(kUnableToCreate, path);
    const bool ok = out.write(text);
    // close() stands first in the test so that it runs even after a failed write, and a failure of
    // either one is reported.
    if (!out.close() || !ok) fail(kUnableToWrite, path);
}

// `bytes` belongs to the caller and still holds the block's content on return. The shader case
// relies on that for its listing.
void writeBytes(EndianMode mode, const AssetBlock& b, const std::string& path, std::vector<uint8_t>& bytes) {
    if (readBlock(mode, b.path, b.offset, b.size, bytes) != BlockRead::Ok) fail(kUnableToOpen, b.path);
    OutputFile out;
    if (!out.create(path)) fail(kUnableToCreate, path);
    const bool ok = out.write(bytes.data(), bytes.size());
    if (!out.close() || !ok) fail(kUnableToWrite, path);
}

// Turns the result style of the command functions into the exception used here, so a failed step
// ends the block like any other.
void check(const CommandResult& r) {
    if (r.ok) return;
    if (r.message) throw JobFailure{r.message->text + ": " + r.message->title};
    throw JobFailure{"Nothing written"};
}

void writeModelSmd(EndianMode mode, const AssetBlock& b, const std::string& path) {
    OutputFile out;
    if (!out.create(path)) fail(kUnableToCreate, path);
    try {
        writeSmd(mode, out, b);
    } catch (const SMD::Exception& e) {
        // The exception type of the SMD writer is translated here, so the message gets the same
        // "text: path" form as other failures.
        out.close();
        throw JobFailure{std::string(e.what()) + ": " + e.path()};
    }
    if (!out.close()) fail(kUnableToWrite, path);
}

void writeAnimationSmds(EndianMode mode, const AssetBlock& b, const std::string& dir) {
    AnimationSet set;
    if (!readAnimationSet(mode, b.path, b.offset, set)) fail(kUnableToOpen, b.path);
    std::error_code ec;
    // The error is not looked at: if the folder is missing afterwards, creating the skeleton file
    // fails and reports it.
    fs::create_directory(dir, ec);
    NameClaims names;
    // Reserved first, so an animation that is itself called "skeleton" gets a number and does not
    // overwrite the skeleton file.
    names.claim("skeleton.smd");
    {
        OutputFile out;
        const std::string path = dir + "/skeleton.smd";
        if (!out.create(path)) fail(kUnableToCreate, path);
        const bool ok = writeAnimationSkeletonSmd(set, out);
        if (!out.close() || !ok) fail(kUnableToWrite, path);
    }
    for (size_t i = 0; i < set.animations.size(); ++i) {
        const Animation& a = set.animations[i];
        const std::string safe = safeOrNumber(a.name.str(), static_cast<uint32_t>(i)) + ".smd";
        std::string name = safe;
        // Two animations named "walk" become "walk.smd" and a numbered name starting from 2.
        // Uniqueness is needed only within this folder, so the claims are local.
        for (unsigned n = 2; !names.isFree(name); ++n) name = numberedName(safe, n);
        names.claim(name);
        OutputFile out;
        const std::string path = dir + "/" + name;
        if (!out.create(path)) fail(kUnableToCreate, path);
        const bool ok = writeAnimationSmd(set, a, out);
        if (!out.close() || !ok) fail(kUnableToWrite, path);
    }
}

// Writes a block's files into `dir` under their final names.
void exportBlock(const BatchPlan& plan, const PlannedBlock& p, const BatchOptions& o, const std::string& dir) {
    const AssetBlock& b = *p.block;
    const EndianMode mode = o.mode;
    // `dir` is the worker's private folder, so the final names can be used while files are still
    // incomplete.
    const auto at = [&](const std::string& name) { return dir + "/" + name; };
    std::vector<uint8_t> bytes;
    const std::string gltfName = p.name + (o.models == ModelForm::Gltf ? ".gltf" : ".glb");
    switch (p.action) {
        case BatchAction::None:
        // Blocks with these actions have no outputs and are not put in the job list; the cases
        // complete the switch.
        case BatchAction::Within: return;
        case BatchAction::Model:
            if (o.models == ModelForm::Obj) {
                const std::string path = at(p.name + ".obj");
                OutputFile out;
                if (!out.create(path)) fail(kUnableToCreate, path);
                const bool ok = writeModelObj(mode, b, out);
                if (!out.close() || !ok) fail(kUnableToWrite, path);
            } else {
                check(exportGltf(mode, b, plan.files, at(gltfName)));
            }
            if (o.smd) writeModelSmd(mode, b, at(p.name + ".smd"));
            return;
        case BatchAction::Mesh: {
            EmgMesh mesh;
            if (!mesh.readEmg(mode, b.path, b.offset, false)) fail(kUnableToOpen, b.path);
            const std::string path = at(p.name + ".obj");
            OutputFile out;
            if (!out.create(path)) fail(kUnableToCreate, path);
            const bool ok = writeObjVertices(out, mesh) && writeObjFaces(out, mesh);
            if (!out.close() || !ok) fail(kUnableToWrite, path);
            return;
        }
        case BatchAction::Animation:
            check(exportGltf(mode, b, plan.files, at(gltfName)));
            if (o.smd) writeAnimationSmds(mode, b, at(smdFolderName(p.name)));
            return;
        case BatchAction::Texture:
            // Two separate tests rather than an either-or: Png runs the first, Dds the second, and
            // the remaining form both.
            if (o.textures != TextureForm::Dds) check(writeDdsPng(mode, b, at(pngName(p.name))));
            if (o.textures != TextureForm::Png) writeBytes(mode, b, at(bytesName(p.name)), bytes);
            return;
        case BatchAction::Materials: {
            std::string json;
            if (!materialsJson(mode, b, json)) fail(kUnableToOpen, b.path);
            writeText(at(p.name + ".json"), json);
            return;
        }
        case BatchAction::MoveTables: {
            BCMTables tables;
            // The tables are read once, and both the text and the JSON come from that one result.
            if (!readBcmTables(mode, b.path, b.offset, tables)) fail("The BCM header cannot be read", b.path);
            std::string text;
            // The listings of tables 0, 1 and 2 are joined in that order into a single text file.
            for (int t = 0; t < 3; ++t) text += bcmListing(tables, t);
            writeText(at(p.name + ".txt"), text);
            writeText(at(p.name + ".json"), bcmJson(b, tables));
            return;
        }
        case BatchAction::Shader:
            // Has to come before the listing, which disassembles the bytes this call leaves in the
            // buffer.
            writeBytes(mode, b, at(bytesName(p.name)), bytes);
            writeText(at(p.name + ".txt"), shaderListing(bytes.data(), bytes.size()));
            return;
        case BatchAction::Bytes: writeBytes(mode, b, at(bytesName(p.name)), bytes); return;
    }
}

// The files under `dir`, relative to it, sorted.
void listFiles(const std::string& dir, const std::string& prefix, std::vector<std::string>& out) {
    // Lists files only; folders appear as part of their files' paths, as in
    // "walk_smd/skeleton.smd". An empty folder leaves no trace and is therefore not recreated in
    // the output.
    std::error_code ec;
    std::vector<std::pair<std::string, bool>> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back({it->path().filename().string(), it->is_directory(ec)});
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, isDir] : entries) {
        if (isDir)
            listFiles(dir + "/" + name, joinPath(prefix, name), out);
        else
            out.push_back(joinPath(prefix, name));
    }
}

// Owns a file descriptor and closes it on destruction; a negative value means none. It can be
// moved but not copied, so a descriptor has one owner.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The source is set to -1, or both objects would close the same number, which may belong to
    // another file by then.
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        // The old descriptor passes to the moved-from object and is closed when that one is
        // destroyed.
        std::swap(fd_, o.fd_);
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

constexpr const char* kSymbolicLink = "A symbolic link is in the way";

// Opens (creating what is missing) the folder `relative` below the open
// folder `base`, without following a symbolic link at any step.
Fd openFolder(const Fd& base, const std::string& relative, const std::string& shown) {
    // Works on a duplicate, so `base` stays open for the next file. With an empty `relative` the
    // duplicate itself is the result.
    Fd current(::dup(base.get()));
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        // Skips the empty parts left by doubled slashes, so "a//b" opens the same folder as "a/b".
        if (part.empty()) continue;
        // An existing folder is no failure: another worker may be creating the same one for its
        // own block at this moment.
        if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) fail(kUnableToCreate, shown);
        // O_NOFOLLOW covers only the last component of a path, so the path is opened one component
        // at a time, each relative to the folder just opened.
        const int fd = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A link met here makes openat fail with ELOOP or ENOTDIR instead of being entered.
        if (fd < 0) fail(errno == ELOOP || errno == ENOTDIR ? kSymbolicLink : kUnableToCreate, shown);
        // The assignment also lets go of the parent, so one descriptor is held at a time however
        // deep the path is.
        current = Fd(fd);
    }
    return current;
}

// Moves the files written in `dir` into outputDir/folder. The files moved
// are added to `moved` (relative to the output folder).
void moveIntoPlace(const std::string& dir, const std::string& outputDir, const std::string& folder,
                   std::vector<std::string>& moved) {
    std::vector<std::string> files;
    listFiles(dir, "", files);
    // Opened without O_NOFOLLOW: the output folder itself may be reached through a symbolic link,
    // and only the steps below it are checked.
    const Fd root(::open(outputDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) fail(kUnableToCreate, outputDir);
    // Every folder first: nothing goes into place when one is refused.
    std::vector<std::pair<Fd, std::string>> targets;
    // The first pass opens each target folder and checks each target name before the second pass
    // moves anything, so a refusal leaves the block's earlier output as it was. Folders created on
    // the way remain.
    for (const std::string& f : files) {
        const size_t slash = f.rfind('/');
        const std::string sub = slash == std::string::npos ? std::string() : f.substr(0, slash);
        const std::string name = slash == std::string::npos ? f : f.substr(slash + 1);
        const std::string shown = joinPath(folder, f);
        Fd target = openFolder(root, joinPath(folder, sub), shown);
        struct stat st;
        // A regular file already there passes and is replaced by the rename. A failed lookup
        // passes too, as it normally means that the name is unused.
        if (::fstatat(target.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
            fail(S_ISLNK(st.st_mode) ? kSymbolicLink : kUnableToCreate, shown);
        targets.emplace_back(std::move(target), name);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string from = dir + "/" + files[i];
        // Uses the descriptors from the first pass, so the target path is not looked up again. A
        // rename works only within one file system, so the work folder has to be on the same one
        // as the output folder.
        if (::renameat(AT_FDCWD, from.c_str(), targets[i].first.get(), targets[i].second.c_str()) != 0)
            fail(kUnableToCreate, joinPath(folder, files[i]));
        // Recorded one by one: when a later rename fails, the files already in place still appear
        // in the outcome and in the manifest.
        moved.push_back(joinPath(folder, files[i]));
    }
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    // An empty pattern matches at every position, so the loop below would not end.
    if (from.empty()) return;
    // The search resumes behind the inserted text. Replacing "a" with "a/b" therefore ends,
    // although the new text contains the pattern.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// These words are the values of "action" in the manifest, so changing one changes the format for
// its readers.
const char* actionName(BatchAction a) {
    switch (a) {
        case BatchAction::None: return "folder";
        case BatchAction::Within: return "within";
        case BatchAction::Model: return "model";
        case BatchAction::Mesh: return "mesh";
        case BatchAction::Animation: return "animation";
        case BatchAction::Texture: return "texture";
        case BatchAction::Materials: return "materials";
        case BatchAction::MoveTables: return "move tables";
        case BatchAction::Shader: return "shader";
        case BatchAction::Bytes: return "bytes";
    }
    return "";
}

}  // namespace

// ---- The work folder ----

WorkFolder::~WorkFolder() { remove(); }

// Holds one folder at a time: a second call deletes the first folder and its content. After a
// failure the path stays empty, so there is nothing to remove.
bool WorkFolder::create(const std::string& parent) {
    remove();
    std::string pattern = joinPath(parent.empty() ? std::string(".") : parent, std::string(kWorkFolderPrefix) + "XXXXXX");
    // mkdtemp writes the chosen letters over the Xs, so it needs a writable, null-terminated copy
    // of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return false;
    path_ = buffer.data();
    return true;
}

// Clearing the path makes another call harmless, so the destructor can follow an explicit removal.
// Errors are ignored, and what could not be deleted stays on disk.
void WorkFolder::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    path_.clear();
}

// Judges by whether a folder exists afterwards, not by the creation's error, so an existing folder
// is accepted. Returns an empty string on success and a message otherwise.
std::string createOutputFolder(const std::string& outputDir) {
    std::error_code ec;
    fs::create_directories(outputDir, ec);
    if (!fs::is_directory(outputDir, ec)) return std::string(kUnableToCreate) + ": " + outputDir;
    return {};
}

// ---- Planning ----

BatchPlan planBatchExport(const std::vector<std::string>& inputs, const std::string& outputDir,
                          const BatchOptions& options, const WorkFolder& work, const std::atomic<bool>* stop,
                          BatchObserver* observer, bool& interrupted) {
    BatchPlan plan;
    interrupted = false;
    Claims claims;
    // Reserved before any source is placed: an input with the manifest's name gets a numbered
    // folder, which leaves room for the manifest in the root.
    claims.byFolder[""].claim(kManifestName);
    const std::vector<Found> found = gatherSources(inputs, outputDir);
    for (const Found& f : found) {
        BatchSource s;
        s.path = f.path;
        s.folder = sourceFolder(claims, f);
        // `path` stays the name shown to the user, while `readPath` moves to the inflated copy for
        // compressed sources.
        s.readPath = f.path;
        s.compressed = isEmz(options.mode, f.path);
        plan.sources.push_back(std::move(s));
    }

    // "#EMZ" files inflate into the work folder, under their own names (the companion rules read them).
    std::vector<size_t> compressed;
    for (size_t i = 0; i < plan.sources.size(); ++i)
        if (plan.sources[i].compressed) compressed.push_back(i);
    std::mutex mutex;
    size_t inflatedCount = 0;
    // Each call changes only its own source, so that part needs no lock. The vector keeps its size
    // during this phase, so the references stay valid.
    parallelFor(compressed.size(), options.jobs, stop, [&](size_t k, unsigned) {
        BatchSource& s = plan.sources[compressed[k]];
        // One folder per source index, because two sources may have the same file name: sources 0
        // and 3 inflate into "in0" and "in3".
        const std::string dir = work.path() + "/in" + std::to_string(compressed[k]);
        std::error_code ec;
        fs::create_directory(dir, ec);
        const std::string target = dir + "/" + fs::path(s.path).filename().string();
        if (inflateEmzTo(s.path, target))
            s.readPath = target;
        else
            s.message = "Unable to inflate";
        // Covers the count and the observer, so its calls come one at a time with a count that
        // rises by one. Failed files are counted as well.
        std::lock_guard<std::mutex> lock(mutex);
        ++inflatedCount;
        if (observer) observer->inflated(s, inflatedCount, compressed.size());
    });
    // An interrupted plan has its sources but no blocks or jobs. The caller has to look at
    // `interrupted`, since such a plan resembles that of an empty input.
    if (stop && stop->load()) {
        interrupted = true;
        return plan;
    }

    ContainerViewer tree(formatTreeReaders());
    for (uint32_t i = 0; i < plan.sources.size(); ++i) {
        BatchSource& s = plan.sources[i];
        // A source that failed to inflate keeps its message and is not listed, and the others go
        // on.
        if (!s.message.empty()) continue;
        if (!tree.openFileIntoTree(options.mode, s.readPath)) {
            s.message = kUnableToOpen;
            continue;
        }
        s.listed = true;
        s.truncated = tree.lastListingTruncated();
        // The item just opened is the last one at the top level, as the viewer also keeps the
        // sources opened before it.
        const TreeItem& top = *tree.topLevelItems().back();
        // Keyed by the path as found, not by the inflated copy's path.
        plan.files[s.path] = top.block();
        Planner planner{plan, options, claims, i};
        // Tree paths start with the source's path as found, not its safe form.
        planner.add(top, 0, s.folder, joinRelative(found[i].relative), -1);
    }
    if (observer) observer->planned(plan);
    return plan;
}

// ---- Running ----

std::vector<BlockOutcome> runBatchExport(const BatchPlan& plan, const std::string& outputDir,
                                         const BatchOptions& options, const WorkFolder& work,
                                         const std::atomic<bool>* stop, BatchObserver* observer) {
    // One entry per planned block, jobs or not. Blocks that are filtered out or not reached keep
    // the default status.
    std::vector<BlockOutcome> outcomes(plan.blocks.size());
    const size_t sourceCount = plan.sources.size();
    std::vector<size_t> jobsLeft(sourceCount, 0), jobsOf(sourceCount, 0), filesOf(sourceCount, 0),
        failedOf(sourceCount, 0);
    for (size_t j : plan.jobs) ++jobsLeft[plan.blocks[j].source];
    // Kept as the total for the reports, because jobsLeft counts down to zero.
    jobsOf = jobsLeft;
    std::mutex mutex;
    size_t jobsDone = 0, nextSource = 0;
    int64_t bytesDone = 0;
    // Reports sources in plan order. If source 1 finishes before source 0, it waits until source 0
    // has no jobs left, and then both are reported together. The caller must hold the mutex.
    const auto reportSources = [&] {
        while (nextSource < sourceCount && jobsLeft[nextSource] == 0) {
            if (observer) observer->sourceDone(plan, nextSource, jobsOf[nextSource], filesOf[nextSource], failedOf[nextSource]);
            ++nextSource;
        }
    };
    {
        // Leading sources without jobs, such as files that could not be opened, are reported now,
        // as no block of theirs will trigger it.
        std::lock_guard<std::mutex> lock(mutex);
        reportSources();
    }
    // Each thread writes in a folder of its own, emptied after every block
    // (a folder per block would cost a creation and a removal each).
    parallelFor(plan.jobs.size(), options.jobs, stop, [&](size_t k, unsigned worker) {
        const size_t index = plan.jobs[k];
        const PlannedBlock& p = plan.blocks[index];
        BlockOutcome outcome;
        const std::string dir = work.path() + "/w" + std::to_string(worker);
        std::error_code ec;
        try {
            // create_directory returns false for an existing folder, which is normal from a
            // worker's second block on, so only a missing folder is a failure.
            if (!fs::create_directory(dir, ec) && !fs::is_directory(dir, ec)) fail(kUnableToCreate, dir);
            exportBlock(plan, p, options, dir);
            // Runs only after the whole block was written, so a failed conversion puts nothing
            // into the output folder.
            moveIntoPlace(dir, outputDir, p.folder, outcome.files);
            outcome.status = BlockOutcome::Status::Ok;
        } catch (const JobFailure& f) {
            outcome.status = BlockOutcome::Status::Failed;
            outcome.message = f.message;
        } catch (const std::exception& e) {
            outcome.status = BlockOutcome::Status::Failed;
            outcome.message = e.what();
        }
        // Also needed after a failure: files left here would be moved into place with the worker's
        // next block, under that block's folder.
        emptyFolder(dir);
        // Messages name the files where they go, never the work folder.
        replaceAll(outcome.message, dir, joinPath(outputDir, p.folder));
        const BatchSource& source = plan.sources[p.source];
        // The inflated copy lies in the work folder as well, but outside `dir`, so its path needs
        // a replacement of its own.
        if (source.readPath != source.path) replaceAll(outcome.message, source.readPath, source.path);
        // Everything before this ran in parallel; the shared counters and the observer calls below
        // need the lock.
        std::lock_guard<std::mutex> lock(mutex);
        ++jobsDone;
        bytesDone += std::max<int64_t>(p.block->size, 0);
        filesOf[p.source] += outcome.files.size();
        if (outcome.status == BlockOutcome::Status::Failed) ++failedOf[p.source];
        // Has to come before reportSources, which takes zero as the sign that a source is
        // finished.
        --jobsLeft[p.source];
        outcomes[index] = std::move(outcome);
        // Comes before the source report, so an observer hears of a source's last block before the
        // source itself.
        if (observer) observer->blockDone(plan, index, outcomes[index], jobsDone, bytesDone);
        reportSources();
    });
    return outcomes;
}

// ---- The manifest ----

bool writeManifestJson(const BatchPlan& plan, const std::vector<BlockOutcome>& outcomes, const BatchOptions& options,
                       bool complete, const TextSink& sink) {
    JsonWriter j(JsonStrings::ByteExact);
    j.beginObject();
    j.member("complete", complete);
    j.key("options");
    j.beginObject();
    j.member("byteOrder", options.mode == EndianMode::Big ? "big" : "little");
    j.member("models", options.models == ModelForm::Glb ? "glb" : options.models == ModelForm::Gltf ? "gltf" : "obj");
    j.member("textures",
             options.textures == TextureForm::Png ? "png" : options.textures == TextureForm::Dds ? "dds" : "both");
    j.member("smd", options.smd);
    j.key("filters");
    j.beginArray();
    for (const std::string& f : options.filters) j.string(f);
    j.endArray();
    j.endObject();

    j.key("sources");
    j.beginArray();
    for (const BatchSource& s : plan.sources) {
        j.beginObject();
        j.member("path", s.path);
        j.member("folder", s.folder);
        j.member("compressed", s.compressed);
        j.member("listed", s.listed);
        j.member("truncated", s.truncated);
        if (!s.message.empty()) j.member("message", s.message + ": " + s.path);
        j.endObject();
    }
    j.endArray();

    // Without this a filtered-out block and one cut off by a stop would look alike, as neither has
    // an outcome.
    std::vector<bool> isJob(plan.blocks.size(), false);
    for (size_t k : plan.jobs) isJob[k] = true;
    j.key("blocks");
    j.beginArray();
    for (size_t i = 0; i < plan.blocks.size(); ++i) {
        const PlannedBlock& p = plan.blocks[i];
        const AssetBlock& b = *p.block;
        j.beginObject();
        j.member("source", plan.sources[p.source].path);
        j.member("number", p.number);
        j.member("treePath", p.treePath);
        j.member("type", b.typeTag);
        j.member("name", b.name);
        j.member("offset", b.offset);
        j.member("size", b.size);
        j.member("action", actionName(p.action));
        // Writes the enclosing block's number within its source, not its index in the plan. The
        // two differ from the second source on, and readers match it with "number".
        if (p.within >= 0) j.member("within", plan.blocks[static_cast<size_t>(p.within)].number);
        // A block within another carries that one's name, so writing it here would suggest a file
        // of its own.
        if (!p.name.empty() && p.action != BatchAction::Within) {
            j.member("outputName", p.name);
            j.member("renamed", p.name != b.name);
        }
        if (!p.outputs.empty()) {
            // Reads the outcome at the block's plan index, so `outcomes` has to have an entry for
            // each block of this plan.
            const BlockOutcome& o = outcomes[i];
            j.key("files");
            j.beginArray();
            for (const std::string& f : o.files) j.string(f);
            j.endArray();
            if (!isJob[i])
                j.member("status", "filtered out");
            else if (o.status == BlockOutcome::Status::Ok)
                j.member("status", "ok");
            else if (o.status == BlockOutcome::Status::Failed)
                j.member("status", "failed");
            else
                j.member("status", "not done");
            if (o.status == BlockOutcome::Status::Failed) j.member("message", o.message);
        }
        j.endObject();
        // The text goes out block by block: its size grows with the number of blocks.
        if (j.text().size() >= (16u << 10) && !sink(j.take())) return false;
    }
    j.endArray();
    j.endObject();
    // Sends what is left since the last piece. The sink may already have received earlier pieces,
    // so a false result means that the text is incomplete.
    std::string text = j.take();
    text += '\n';
    return sink(text);
}

std::string manifestJson(const BatchPlan& plan, const std::vector<BlockOutcome>& outcomes,
                         const BatchOptions& options, bool complete) {
    std::string text;
    // Same writer with a sink that only appends; it returns true each time, so the result needs no
    // check.
    writeManifestJson(plan, outcomes, options, complete, [&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

std::string writeManifest(const std::string& outputDir, const WorkFolder& work, const BatchPlan& plan,
                          const std::vector<BlockOutcome>& outcomes, const BatchOptions& options, bool complete) {
    // Written in the work folder and renamed when complete, so an existing manifest stays whole if
    // writing fails. This too needs both folders on one file system.
    const std::string temporary = work.path() + "/" + kManifestName;
    const std::string target = joinPath(outputDir, kManifestName);
    try {
        {
            // The inner scope ends the file's life before the rename.
            OutputFile out;
            if (!out.create(temporary)) fail(kUnableToCreate, temporary);
            const bool ok = writeManifestJson(plan, outcomes, options, complete,
                                              [&](std::string_view piece) { return out.write(piece.data(), piece.size()); });
            if (!out.close() || !ok) fail(kUnableToWrite, temporary);
        }
        struct stat st;
        // lstat looks at the name itself, so a link is refused instead of being replaced. A
        // regular file from an earlier run is accepted.
        if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            fail(S_ISLNK(st.st_mode) ? kSymbolicLink : kUnableToCreate, target);
        if (::rename(temporary.c_str(), target.c_str()) != 0) fail(kUnableToCreate, target);
    } catch (const JobFailure& f) {
        std::remove(temporary.c_str());
        std::string message = f.message;
        // The message names the manifest's final place, as the temporary one means nothing to the
        // user.
        replaceAll(message, temporary, target);
        return message;
    }
    return {};
}

}  // namespace tavox
