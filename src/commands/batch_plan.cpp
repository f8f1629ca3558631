/*
 * Decides which blocks of which sources are exported, and under which names. planBatchExport
 * gathers and inflates the sources, hashes them and settles their byte order in parallel, then
 * lists them one after another and passes the trees to planBatch. There each source gets a folder
 * and a Planner walks its tree, adding the blocks to plan.blocks and the indices of those to run
 * to plan.jobs. One Claims object serves the whole plan, so the order of sources and blocks
 * decides which of two clashing names stays plain and which is numbered.
 */
#include "commands/batch_plan.h"

#include <algorithm>
#include <functional>
#include <filesystem>
#include <map>

#include "commands/batch_sources.h"
#include "commands/name_text.h"
#include "commands/parallel.h"
#include "commands/safe_names.h"
#include "commands/tree_readers.h"
#include "commands/verify.h"
#include "formats/sha256.h"

namespace tavox {

namespace {

// What the export makes of each kind of block.
constexpr BatchRow kRows[] = {
    {BlockKind::File, BatchAction::None, "folder"},
    {BlockKind::Emb, BatchAction::None, "folder"},
    {BlockKind::Emo, BatchAction::Model, "model"},
    {BlockKind::Emg, BatchAction::Mesh, "mesh"},
    {BlockKind::Ema, BatchAction::Animation, "animation"},
    {BlockKind::Dds, BatchAction::Texture, "texture"},
    {BlockKind::Emm, BatchAction::Materials, "materials"},
    {BlockKind::Bcm, BatchAction::MoveTables, "move tables"},
    {BlockKind::Shader, BatchAction::Shader, "shader"},
    {BlockKind::Material, BatchAction::Bytes, "bytes"},
    {BlockKind::MaterialValue, BatchAction::Bytes, "bytes"},
    {BlockKind::Unknown, BatchAction::Bytes, "bytes"},
};

// A dot counts as the start of an extension when it is neither first nor last: "a.tex" stays,
// while "a", ".tex" and "a." become "a.bin", ".tex.bin" and "a..bin".
std::string bytesName(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && dot + 1 < name.size() ? name : name + ".bin";
}

// The extension is matched in any case and replaced, so "Skin.DDS" gives "Skin.png". The size test
// keeps a bare ".dds" from losing its whole name; it gives ".dds.png".
std::string pngName(const std::string& name) {
    if (name.size() > 4 && endsWith(lowerAscii(name), ".dds")) return name.substr(0, name.size() - 4) + ".png";
    return name + ".png";
}

// The names a block's files take in its folder: the first component of each.
std::vector<std::string> claimedNames(const std::vector<FormId>& forms, const std::string& name) {
    // A form that writes a folder claims the folder: "walk_smd/skeleton.smd" claims "walk_smd".
    // Without a slash, find gives npos and substr keeps the whole name.
    std::vector<std::string> names;
    for (FormId f : forms)
        for (const std::string& o : batchOutputs(f, name)) names.push_back(o.substr(0, o.find('/')));
    return names;
}

// The claims of every output folder, and the folders chosen for the sources' folders.
struct Claims {
    // Keyed by the folder's path relative to the output folder; the empty key is the output folder
    // itself.
    std::map<std::string, NameClaims> byFolder;
    std::map<std::string, std::string> sourceFolders;  // "input\0relative dir" -> output folder
};

// A safe name for `original` in `folder` whose files (each `files(name)`)
// are all free there; claims them. `owner` lets folders be claimed again.
template <typename FilesOf>
std::string claimName(Claims& claims, const std::string& folder, const std::string& safe, FilesOf filesOf,
                      const std::string& owner = {}) {
    NameClaims& c = claims.byFolder[folder];
    // All files of a candidate are tested before one is claimed, so a rejected candidate leaves no
    // claims behind. If a glTF export of "a" finds "a.gltf" free but "a.bin" taken, both files
    // move on to the next number together.
    for (unsigned n = 1;; ++n) {
        const std::string name = n == 1 ? safe : numberedName(safe, n);
        const std::vector<std::string> files = filesOf(name);
        bool free = true;
        for (const std::string& f : files) free = free && c.isFree(f, owner);
        if (!free) continue;
        for (const std::string& f : files) c.claim(f, owner);
        return name;
    }
}

std::vector<std::string> single(const std::string& s) { return {s}; }

// The output folder of a source: its components made safe, clashes
// numbered; folders of one named folder are shared by its files.
std::string sourceFolder(Claims& claims, const BatchSource& s) {
    std::string folder;
    // The key starts with the input's index, so equally named folders of two inputs stay apart.
    // The zero character before each part keeps "a", "bc" distinct from "ab", "c".
    std::string key = std::to_string(s.input);
    for (size_t i = 0; i < s.relative.size(); ++i) {
        const std::string safe = safeNameOr(s.relative[i], 0);
        key += '\0';
        key += s.relative[i];
        // The last component is the source's own folder. It is claimed without an owner and not
        // remembered, unlike the folders above it, which later sources look up again.
        if (i + 1 == s.relative.size()) return joinPath(folder, claimName(claims, folder, safe, single));
        auto it = claims.sourceFolders.find(key);
        // The first source in a folder picks its output name, with the key as owner; later ones
        // reuse that choice, number included, instead of claiming a second name.
        if (it == claims.sourceFolders.end())
            it = claims.sourceFolders.emplace(key, joinPath(folder, claimName(claims, folder, safe, single, key))).first;
        folder = it->second;
    }
    // Reached only when the source has no relative components; its folder is then the output
    // folder itself.
    return folder;
}

// Without filters every block is selected; otherwise one filter matching the tree path or the type
// tag is enough.
bool selected(const std::vector<std::string>& filters, const PlannedBlock& p) {
    if (filters.empty()) return true;
    for (const std::string& f : filters)
        if (globMatch(f, p.treePath) || globMatch(f, p.block->typeTag)) return true;
    return false;
}

// Planning state for one source. planBatch makes a new Planner per source, so numbers start again
// at 0, while the plan and the claims are shared by reference.
struct Planner {
    BatchPlan& plan;
    const BatchOptions& options;
    Claims& claims;
    uint32_t source = 0;
    uint32_t number = 0;

    // Walks depth first, a parent before its children. `within` is the index in plan.blocks of the
    // exported block around this item, or -1 outside one.
    void add(const TreeItem& item, int depth, const std::string& folder, const std::string& parentPath,
             int64_t within) {
        // The number is taken before the block is looked at. suspectsOf counts the same way, and
        // its results are looked up by this number, so the two walks must stay in step.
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
        // An unnamed block shows its number in the tree path, so the seventh item without a name
        // ends in "/6".
        const std::string label = b->name.empty() ? std::to_string(n) : b->name;
        p.treePath = depth == 0 ? parentPath : joinPath(parentPath, label);
        std::string childFolder = folder;
        int64_t childWithin = within;
        // The place this block will take once it is pushed below; nothing may be added to
        // plan.blocks in between.
        const size_t index = plan.blocks.size();
        if (within >= 0) {
            // The block is covered by the export around it. It gets no forms and no outputs, and
            // so can't become a job.
            p.action = BatchAction::Within;
            p.folder = plan.blocks[static_cast<size_t>(within)].folder;
            p.name = plan.blocks[static_cast<size_t>(within)].name;
        } else {
            p.action = batchRowOf(b->kind()).action;
            p.folder = folder;
            if (depth == 0 || (depth == 1 && p.action == BatchAction::None)) {
                // The file and a container at its start: their blocks go into the source's folder.
            } else if (p.action == BatchAction::None) {
                p.name = claimName(claims, folder, safeNameOr(b->name, n), single);
                childFolder = joinPath(folder, p.name);
            } else {
                // One name is claimed for the files of all forms together, so they differ only in
                // what the form adds to it.
                p.forms = batchForms(p.action, options);
                p.name = claimName(claims, folder, safeNameOr(b->name, n),
                                   [&](const std::string& s) { return claimedNames(p.forms, s); });
                for (FormId f : p.forms)
                    for (std::string& o : batchOutputs(f, p.name)) p.outputs.push_back(std::move(o));
                // From here down the descendants belong to this block's export and are marked
                // Within.
                childWithin = static_cast<int64_t>(index);
            }
        }
        // The filters come after the naming, so a filtered-out block still holds its name. The
        // names of the other blocks thus don't change with the filters.
        if (!p.outputs.empty() && selected(options.filters, p)) {
            plan.jobs.push_back(index);
            // A negative size counts as 0, as it does in the run's count of bytes done, so the two
            // totals agree.
            plan.jobBytes += std::max<int64_t>(p.block->size, 0);
        }
        plan.blocks.push_back(std::move(p));
        // A copy, because the calls below add to plan.blocks, and a reference into it would dangle
        // once the vector grows.
        const std::string path = plan.blocks[index].treePath;
        for (const auto& child : item.children()) add(*child, depth + 1, childFolder, path, childWithin);
    }
};

std::string joinRelative(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts) s = joinPath(s, p);
    return s;
}

}  // namespace

const BatchRow& batchRowOf(BlockKind kind) {
    for (const BatchRow& r : kRows)
        if (r.kind == kind) return r;
    // A kind without a row is exported as raw bytes by the last row, so the Unknown row has to
    // stay last.
    return kRows[std::size(kRows) - 1];
}

const char* batchActionName(BatchAction action) {
    // Within has no row, since it comes from a block's place in the tree and not from its kind.
    // Rows that share an action must share its name too, as the first match is returned.
    if (action == BatchAction::Within) return "within";
    for (const BatchRow& r : kRows)
        if (r.action == action) return r.actionName;
    return "";
}

std::vector<FormId> batchForms(BatchAction action, const BatchOptions& o) {
    switch (action) {
        case BatchAction::None:
        case BatchAction::Within: return {};
        case BatchAction::Model:
            if (o.smd) return {o.models, FormId::Smd};
            return {o.models};
        case BatchAction::Mesh: return {FormId::Obj};
        case BatchAction::Animation: {
            // Animations have just the two glTF forms, so every model form other than Gltf gives
            // Glb here.
            const FormId gltf = o.models == FormId::Gltf ? FormId::Gltf : FormId::Glb;
            if (o.smd) return {gltf, FormId::AnimationSmds};
            return {gltf};
        }
        case BatchAction::Texture:
            switch (o.textures) {
                case TextureForm::Png: return {FormId::Png};
                case TextureForm::Dds: return {FormId::Dds};
                case TextureForm::Both: return {FormId::Png, FormId::Dds};
            }
            return {};
        case BatchAction::Materials: return {FormId::MaterialsJson};
        case BatchAction::MoveTables: return {FormId::MoveListsText, FormId::MoveListsJson};
        case BatchAction::Shader: return {FormId::Bytes, FormId::ShaderText};
        case BatchAction::Bytes: return {FormId::Bytes};
    }
    return {};
}

std::vector<std::string> batchOutputs(FormId form, const std::string& name) {
    switch (form) {
        // The second file is written beside the first. It is listed so that its name is claimed
        // too, though batchTarget names only the ".gltf".
        case FormId::Gltf: return {name + ".gltf", name + ".bin"};
        case FormId::AnimationSmds: return {name + "_smd/skeleton.smd"};
        case FormId::Png: return {pngName(name)};
        case FormId::Dds:
        case FormId::Bytes: return {bytesName(name)};
        default: return {name + std::string(formOf(form).extension)};
    }
}

// For "walk", the animation SMD form gives the folder "walk_smd" and glTF gives "walk.gltf".
// front() is valid because each branch of batchOutputs returns at least one name.
std::string batchTarget(FormId form, const std::string& name) {
    const std::string first = batchOutputs(form, name).front();
    return first.substr(0, first.find('/'));
}

namespace {

// The order a source is read in, and with it the problems of the file in
// that order (the structure check of verify, without the re-layouts).
void decideByteOrder(BatchSource& s, const BatchOptions& options, std::vector<VerifyProblem>& problems) {
    s.mode = options.mode;
    bool sound = false;
    if (options.autoByteOrder) {
        const ByteOrderVerdict verdict = checkByteOrder(s.readPath);
        s.orderChecked = true;
        s.found = verdict.found;
        s.mode = orderToRead(verdict, options.mode);
        s.undecided = verdict.undecidedReason();
        // When the check has already shown that the file holds in the chosen order, the structure
        // check is skipped. Without the automatic choice `sound` stays false and the check runs.
        sound = verdict.holdsIn(s.mode);
    }
    if (!sound) checkStructure(s.mode, s.readPath, [&](const VerifyProblem& p) {
        problems.push_back(p);
        return true;
    });
}

// Each block's problem, or that of the nearest block around it that has
// one (or of the whole file), by the blocks' numbers in the tree.
std::map<uint32_t, std::string> suspectsOf(const TreeItem& top, const std::vector<VerifyProblem>& problems) {
    std::map<uint32_t, std::string> suspects;
    if (problems.empty()) return suspects;
    std::map<int, const VerifyProblem*> own;
    std::string wholeFile;
    for (const VerifyProblem& p : problems) {
        // A negative number marks a problem of the whole file; the first one is passed down from
        // the top. try_emplace likewise keeps the first problem of each block.
        if (p.number < 0 && wholeFile.empty()) wholeFile = p.what;
        own.try_emplace(p.number, &p);
    }
    uint32_t number = 0;
    const std::function<void(const TreeItem&, const std::string&)> walk = [&](const TreeItem& item,
                                                                              const std::string& around) {
        const uint32_t n = number++;
        const auto o = own.find(static_cast<int>(n));
        if (o != own.end())
            suspects[n] = o->second->what + (around.empty() ? "" : "; " + around);
        else if (!around.empty())
            suspects[n] = around;
        // Inside a block with a problem, the problem is the block's.
        const std::string inside =
            o == own.end() ? around : "block " + std::to_string(n) + " (" + o->second->treePath + "): " + o->second->what;
        // Only the nearest problem is handed down. If block 3 has one, a sound child gets "block 3
        // (path): ..." as its suspicion, and a child with a problem of its own gets that first,
        // then "; " and block 3's.
        for (const auto& child : item.children()) walk(*child, inside);
    };
    walk(top, wholeFile);
    return suspects;
}

}  // namespace

BatchPlan planBatch(std::vector<BatchSource> sources, const std::vector<const TreeItem*>& trees,
                    const BatchOptions& options) {
    BatchPlan plan;
    Claims claims;
    // Claimed before any other name, so that a source called like the manifest is the one to be
    // numbered.
    claims.byFolder[""].claim(kManifestName);
    // Every source gets its folder before any block is named, so a block can't take a name that a
    // later source needs for its folder.
    for (BatchSource& s : sources) {
        s.folder = sourceFolder(claims, s);
        if (!options.autoByteOrder) s.mode = options.mode;
    }
    plan.sources = std::move(sources);
    for (uint32_t i = 0; i < plan.sources.size(); ++i) {
        // A source without a tree keeps its entry and folder in the plan but adds no blocks.
        const TreeItem* top = i < trees.size() ? trees[i] : nullptr;
        if (!top) continue;
        const BatchSource& s = plan.sources[i];
        plan.files[s.path] = top->block();
        // Files are kept apart by byte order, big-endian in slot 1 and the rest in slot 0.
        // exportBlock picks its slot by the same rule, so the two must change together.
        plan.filesInOrder[s.mode == EndianMode::Big ? 1 : 0][s.path] = top->block();
        Planner planner{plan, options, claims, i};
        // Tree paths start with the source's path as found, not its safe form.
        planner.add(*top, 0, s.folder, joinRelative(s.relative), -1);
    }
    return plan;
}

namespace fs = std::filesystem;

BatchPlan planBatchExport(const std::vector<std::string>& inputs, const std::string& outputDir,
                          const BatchOptions& options, const WorkFolder& work, const std::atomic<bool>* stop,
                          BatchObserver* observer, bool& interrupted) {
    std::vector<BatchSource> sources = gatherBatchSources(inputs, outputDir, options.mode);
    interrupted = !inflateBatchSources(sources, work, options.jobs, stop, observer);
    std::vector<std::vector<VerifyProblem>> problems(sources.size());
    if (!interrupted) {
        // Each call touches only its own source and its own slot in `problems`, so no lock is
        // needed.
        parallelFor(sources.size(), options.jobs, stop, [&](size_t i, unsigned) {
            BatchSource& s = sources[i];
            std::error_code ec;
            const fs::path absolute = fs::absolute(s.path, ec);
            s.absolutePath = (ec ? fs::path(s.path) : absolute).lexically_normal().string();
            // The hash is of the file as found, while the byte order is checked on readPath, which
            // can be another file. An unreadable file leaves the hash empty.
            s.sha256 = sha256OfFile(s.path).value_or(std::string());
            if (s.message.empty()) decideByteOrder(s, options, problems[i]);
        });
        interrupted = stop && stop->load();
    }
    // `trees` holds plain pointers to this viewer's items, so the viewer has to live until
    // planBatch has returned.
    ContainerViewer tree(formatTreeReaders());
    std::vector<const TreeItem*> trees(sources.size(), nullptr);
    if (!interrupted) {
        for (size_t i = 0; i < sources.size(); ++i) {
            BatchSource& s = sources[i];
            if (!s.message.empty()) continue;
            if (!tree.openFileIntoTree(s.mode, s.readPath)) {
                s.message = "Unable to open";
                continue;
            }
            s.listed = true;
            s.truncated = tree.lastListingTruncated();
            // The file just opened is the last top-level item.
            trees[i] = tree.topLevelItems().back().get();
            s.suspects = suspectsOf(*trees[i], problems[i]);
        }
    }
    // After an interruption the trees are all null, so the plan has its sources but no blocks, and
    // the observer isn't told of it.
    BatchPlan plan = planBatch(std::move(sources), trees, options);
    if (!interrupted && observer) observer->planned(plan);
    return plan;
}

}  // namespace tavox
