/*
 * Puts the edited files of an export folder back into the game files they came from. The manifest
 * text is parsed into sources and blocks, files whose SHA-256 differs from the recorded one become
 * changes grouped by game file, and each game file is then located, compared with its recorded
 * hash and listed as a tree to confirm its blocks. Only then are the changes applied to a working
 * copy, which replaces the game file once all of them have gone in. A target's message is the
 * shared state between these stages: as soon as it is set, the later ones pass that target by.
 * Blocks are found by depth-first number plus type tag, so the numbering here has to agree with
 * the one the manifest was written with.
 */
#include "commands/batch_import.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "assets/container_viewer.h"
#include "assets/edits.h"
#include "assets/input_stream.h"
#include "commands/batch_plan.h"
#include "commands/exports.h"
#include "commands/material_values.h"
#include "commands/tree_readers.h"
#include "formats/json_reader.h"
#include "formats/sha256.h"

namespace tavox {

namespace fs = std::filesystem;

namespace {

// ---- The manifest, read strictly ------------------------------------------

struct Damaged {
    // The reason alone, without a lead; parseImportManifest catches it and puts "The manifest is
    // damaged: " in front.
    std::string why;
};

// Being noreturn lets callers such as byteOrderOf end on this call without a return value, and
// lets member dereference its pointer after the check.
[[noreturn]] void damaged(std::string why) { throw Damaged{std::move(why)}; }

// Absent and wrongly typed members are refused alike. The reference points into the parsed JSON,
// so it is good only while that tree lives; `where` names the enclosing object in the message.
const JsonValue& member(const JsonValue& object, std::string_view name, JsonValue::Type type, const std::string& where) {
    const JsonValue* v = object.find(name);
    if (!v || v->type != type) damaged(where + " has no \"" + std::string(name) + "\" of the right type");
    return *v;
}
const std::string& text(const JsonValue& object, std::string_view name, const std::string& where) {
    return member(object, name, JsonValue::Type::String, where).text;
}
bool flag(const JsonValue& object, std::string_view name, const std::string& where) {
    return member(object, name, JsonValue::Type::Bool, where).boolean;
}
// Accepts whole numbers from 0 to `max` inclusive. A fraction, a negative number or one above
// `max` is damage, so callers can narrow the result to the type whose maximum they passed.
int64_t integer(const JsonValue& object, std::string_view name, const std::string& where, int64_t max) {
    const JsonValue& v = member(object, name, JsonValue::Type::Number, where);
    if (!v.integral || v.integer < 0 || v.integer > max) damaged(where + ": \"" + std::string(name) + "\" out of range");
    return v.integer;
}

// Thrown instead of Damaged when the hash members are absent altogether, so that the user is told
// to export again rather than that the file is broken.
struct OlderManifest {};

// Only the exact words "little" and "big" pass.
EndianMode byteOrderOf(const std::string& s, const std::string& where) {
    if (s == "little") return EndianMode::Little;
    if (s == "big") return EndianMode::Big;
    damaged(where + ": byte order \"" + s + "\"");
}

// Exactly 64 lowercase hex digits. Uppercase is refused because the hashes are later compared as
// plain strings, where "AB" and "ab" would count as a difference.
bool isSha256(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Fills `m` step by step and throws at the first fault, so `m` may be half filled then; the caller
// clears it. Sources are read before blocks because each block names its source by path and is
// stored with that source's index.
void readManifest(const JsonValue& root, ImportManifest& m) {
    if (!root.isObject()) damaged("not a JSON object");
    const JsonValue& options = member(root, "options", JsonValue::Type::Object, "the manifest");
    m.options.mode = byteOrderOf(text(options, "byteOrder", "the options"), "the options");
    // The name may belong to an export form that isn't a model form, hence the second test on the
    // id.
    const Form* models = formNamed(text(options, "models", "the options"), FormDirection::Export);
    if (!models || (models->id != FormId::Glb && models->id != FormId::Gltf && models->id != FormId::Obj))
        damaged("the options: unknown \"models\"");
    m.options.models = models->id;
    const std::string& textures = text(options, "textures", "the options");
    if (textures == "png") m.options.textures = TextureForm::Png;
    else if (textures == "dds") m.options.textures = TextureForm::Dds;
    else if (textures == "both") m.options.textures = TextureForm::Both;
    else damaged("the options: unknown \"textures\"");
    m.options.smd = flag(options, "smd", "the options");

    // Maps a source's path to its index in m.sources; blocks are resolved through it.
    std::map<std::string, size_t> sourceIndex;
    const JsonValue& sources = member(root, "sources", JsonValue::Type::Array, "the manifest");
    for (size_t i = 0; i < sources.items.size(); ++i) {
        const JsonValue& s = sources.items[i];
        const std::string where = "source " + std::to_string(i);
        if (!s.isObject()) damaged(where + " is not an object");
        ManifestSource source;
        source.path = text(s, "path", where);
        if (source.path.empty() || source.path.find('\0') != std::string::npos) damaged(where + ": a bad path");
        source.compressed = flag(s, "compressed", where);
        source.listed = flag(s, "listed", where);
        const JsonValue* order = s.find("byteOrder");
        // A source without a byte order string takes the one of the options. A string that is
        // present but unknown is still damage.
        source.mode = order && order->isString() ? byteOrderOf(order->text, where) : m.options.mode;
        // Presence is tested before the typed reads below: those would report a missing member as
        // damage and hide that the manifest is merely of the older kind.
        if (!s.find("sha256") || !s.find("absolutePath")) throw OlderManifest{};
        source.absolutePath = text(s, "absolutePath", where);
        source.sha256 = text(s, "sha256", where);
        if (source.absolutePath.find('\0') != std::string::npos) damaged(where + ": a bad path");
        // The hash must be well formed only for a listed source; for others any string is
        // accepted.
        if (source.listed && !isSha256(source.sha256)) damaged(where + ": a bad SHA-256");
        // Paths are the keys that blocks use, so a second source with the same path would make
        // them ambiguous. The index `i` matches the position in m.sources, since each turn either
        // pushes one source or throws.
        if (!sourceIndex.emplace(source.path, i).second) damaged(where + " is named twice");
        m.sources.push_back(std::move(source));
    }

    // The pairs of source and block number seen so far. The same number may recur under different
    // sources, but not twice under one.
    std::set<std::pair<size_t, uint32_t>> numbers;
    const JsonValue& blocks = member(root, "blocks", JsonValue::Type::Array, "the manifest");
    for (size_t i = 0; i < blocks.items.size(); ++i) {
        const JsonValue& b = blocks.items[i];
        const std::string where = "block " + std::to_string(i);
        if (!b.isObject()) damaged(where + " is not an object");
        ManifestBlock block;
        const auto found = sourceIndex.find(text(b, "source", where));
        if (found == sourceIndex.end()) damaged(where + " names no source of the manifest");
        block.source = found->second;
        // The limit passed makes the cast lossless.
        block.number = static_cast<uint32_t>(integer(b, "number", where, UINT32_MAX));
        if (!numbers.insert({block.source, block.number}).second) damaged(where + ": the block is listed twice");
        block.treePath = text(b, "treePath", where);
        block.type = text(b, "type", where);
        block.name = text(b, "name", where);
        block.size = integer(b, "size", where, INT64_MAX);
        const std::string& action = text(b, "action", where);
        bool known = false;
        // Tries the actions from 0 up to Bytes, which must therefore remain the last enumerator
        // for every action to be recognised.
        for (int a = 0; a <= static_cast<int>(BatchAction::Bytes) && !known; ++a)
            if (action == batchActionName(static_cast<BatchAction>(a))) {
                block.action = static_cast<BatchAction>(a);
                known = true;
            }
        if (!known) damaged(where + ": unknown action \"" + action + "\"");
        // Optional, and a single path component: the '/' test comes on top of isContainedPath,
        // which would let "a/b" through.
        if (const JsonValue* name = b.find("outputName")) {
            if (!name->isString() || !isContainedPath(name->text) || name->text.find('/') != std::string::npos)
                damaged(where + ": a bad \"outputName\"");
            block.outputName = name->text;
        }
        // A block may have no files at all. When it has, `sha256` is a list in step with it: hash
        // k belongs to file k, which the change search relies on.
        if (const JsonValue* files = b.find("files")) {
            if (!files->isArray()) damaged(where + ": \"files\" is not a list");
            const JsonValue* hashes = b.find("sha256");
            if (!hashes) throw OlderManifest{};
            if (!hashes->isArray() || hashes->items.size() != files->items.size())
                damaged(where + ": \"sha256\" does not match \"files\"");
            for (size_t k = 0; k < files->items.size(); ++k) {
                const JsonValue& f = files->items[k];
                const JsonValue& h = hashes->items[k];
                if (!f.isString() || !isContainedPath(f.text))
                    damaged(where + ": a file outside the folder" + (f.isString() ? ": " + f.text : std::string()));
                if (!h.isString() || !isSha256(h.text)) damaged(where + ": a bad SHA-256");
                block.files.push_back(f.text);
                block.sha256.push_back(h.text);
            }
        }
        m.blocks.push_back(std::move(block));
    }
}

// ---- Files of DIR and game files ------------------------------------------

// Whether `rel` under `dir` is a regular file reached through no symbolic link.
bool regularFileInside(const std::string& dir, const std::string& rel) {
    // Checks the path one component at a time. For "a/b.png", `at` is first dir/a, which must be a
    // real directory, then dir/a/b.png, which must be a regular file. lstat looks at a link itself
    // and not at its target, so a link at either place gives false. `dir` itself isn't examined.
    std::string at = dir;
    size_t start = 0;
    for (;;) {
        const size_t slash = rel.find('/', start);
        at += "/" + rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
        if (slash == std::string::npos) return S_ISREG(st.st_mode);
        if (!S_ISDIR(st.st_mode)) return false;
        start = slash + 1;
    }
}

// The error_code overload turns a failing lookup into false instead of an exception. Symbolic
// links are followed here, unlike in regularFileInside.
bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// Where a game file is: under the root (its path as given, then ever
// shorter tails of it), else where the export found it.
std::string findGameFile(const ManifestSource& s, const std::string& root) {
    // With a root given, nothing outside it is tried. For the path "/data/x/y.bin" the candidates
    // are root/data/x/y.bin, root/x/y.bin and root/y.bin, and the first that exists wins, so the
    // longest match is preferred.
    if (!root.empty()) {
        std::vector<std::string> parts;
        for (const fs::path& p : fs::path(s.path).relative_path())
            if (p != "." && p != ".." && !p.empty()) parts.push_back(p.string());
        for (size_t first = 0; first < parts.size(); ++first) {
            fs::path candidate(root);
            for (size_t k = first; k < parts.size(); ++k) candidate /= parts[k];
            if (isRegularFile(candidate.string())) return candidate.string();
        }
        return {};
    }
    // The absolute path goes first because the other one, when relative, depends on the current
    // directory of this run.
    if (isRegularFile(s.absolutePath)) return s.absolutePath;
    if (isRegularFile(s.path)) return s.path;
    return {};
}

// The item numbered `number` depth-first from `top` (0).
const TreeItem* itemNumbered(const TreeItem* top, uint32_t number) {
    // Pre-order: a parent is counted before its children. With children A and B under the top, and
    // A1 under A, the numbers are top 0, A 1, A1 2, B 3. Null is returned when the tree has fewer
    // items than the number asks for.
    uint32_t n = 0;
    const TreeItem* found = nullptr;
    const std::function<void(const TreeItem*)> walk = [&](const TreeItem* item) {
        // Once the item is found, the calls still pending return at once and don't count further.
        if (found) return;
        if (n++ == number) {
            found = item;
            return;
        }
        for (const auto& child : item->children()) walk(child.get());
    };
    walk(top);
    return found;
}

// One file opened as a tree. The items belong to `tree`, so `top` and the blocks obtained from it
// are good only until the next list, which closes everything first. Ask for a block only after
// list has returned true.
struct Listed {
    ContainerViewer tree{formatTreeReaders()};
    const TreeItem* top = nullptr;
    bool list(EndianMode mode, const std::string& path) {
        tree.closeAll();
        if (!tree.openFileIntoTree(mode, path)) return false;
        top = tree.topLevelItems().back().get();
        return true;
    }
    // The block the manifest lists, if the file still has it there.
    const AssetBlock* block(const ManifestBlock& b) const {
        // The number alone could land on another item if the file's structure changed, so the type
        // tag must agree too. Null covers a number out of range, an item without a block and a
        // different type.
        const TreeItem* item = top ? itemNumbered(top, b.number) : nullptr;
        if (!item || !item->block() || item->block()->typeTag != b.type) return nullptr;
        return item->block().get();
    }
};

// The search resumes after the inserted text, so a `to` that contains `from` isn't replaced again
// without end. An empty `from` would match everywhere and is turned away.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string resultText(const CommandResult& r) {
    if (!r.message) return "Nothing was put in";
    return r.message->text + ": " + r.message->title;
}

// ---- What changed ----------------------------------------------------------

// The import form that reads back a file the export form `out` wrote for a block of `kind`.
const Form* importFormFor(const Form& out, BlockKind kind, const std::string& file) {
    // The import form with the export form's own name is preferred if it applies to this kind of
    // block. Otherwise the first import form of the kind that recognises the file's name is taken;
    // null means the file can't be read back.
    if (const Form* same = formNamed(out.name, FormDirection::Import); same && same->appliesTo(kind)) return same;
    for (const Form* f : importForms(kind))
        if (f->namedBy(file)) return f;
    return nullptr;
}

// Matches whole components only: "out/tex.png" ends with "tex.png", but "out/mytex.png" doesn't,
// because the character before the tail must be '/'.
bool endsWithPath(const std::string& file, const std::string& tail) {
    return file == tail || (file.size() > tail.size() && file.compare(file.size() - tail.size(), tail.size(), tail) == 0 &&
                            file[file.size() - tail.size() - 1] == '/');
}

// A null form means that the file can't be put back. `main` can differ from the file that changed,
// as with a glTF's buffer.
struct Found {
    const Form* form = nullptr;
    std::string main;  // the file the form reads
};

// The form and the main file of a changed file of a block.
Found formOfFile(const ImportManifest& m, const ManifestBlock& b, const std::string& file) {
    // The same forms as the export's action and options give are walked again, and the target name
    // of each tells which listed file it wrote.
    const std::vector<FormId> forms = batchForms(b.action, m.options);
    const BlockKind kind = kindOf(b.type);
    const auto mainOf = [&](FormId id) -> std::string {
        const std::string target = batchTarget(id, b.outputName);
        for (const std::string& f : b.files)
            if (endsWithPath(f, target)) return f;
        return {};
    };
    // Exact matches are tried for every form first, so a file that some form wrote as its main
    // file isn't taken for an attachment of the glTF.
    for (FormId id : forms)
        if (const std::string main = mainOf(id); main == file) return {importFormFor(formOf(id), kind, main), main};
    // A glTF's buffer and pictures go back with it.
    for (FormId id : forms)
        if (id == FormId::Gltf)
            if (const std::string main = mainOf(id); !main.empty()) return {importFormFor(formOf(id), kind, main), main};
    return {};
}

// Has three outcomes: a text says what will change, an empty text with an empty `refusal` says
// that nothing does, and a filled `refusal` stops the whole game file. The caller must look at
// `refusal` first.
std::string describe(const ImportChange& c, const ManifestBlock& b, const std::string& dir, const AssetBlock* block,
                     EndianMode mode, bool resize, std::string& refusal) {
    const std::string path = dir + "/" + c.file;
    switch (c.form->id) {
        case FormId::PngPicture: return "the picture " + c.file;
        case FormId::ObjPositions: return "the positions of " + c.file;
        case FormId::MaterialValues: {
            if (!block) return "the values of " + c.file;
            const MaterialValueChanges found = materialValueChanges(mode, *block, path);
            if (!found.refusal.empty()) {
                refusal = found.refusal + ": " + c.file;
                return {};
            }
            // The file's bytes differ but its values are those already in the block, so the change
            // is dropped.
            if (found.changes.empty()) return {};
            return "the values of " + c.file + ": " + materialChangesText(found.changes);
        }
        default: break;
    }
    const FormId id = c.form->id;
    // These forms take raw bytes, so size matters. Without `resize` a file of 120 bytes for a
    // block recorded with 100 is refused; with it the text ends in "the block 100: re-laid out)".
    // The comparison uses the size in the manifest, not that of the block now in the game file.
    if (id == FormId::SameSizeBytes || id == FormId::DdsBytes || id == FormId::EmgBytes || id == FormId::EmoBytes ||
        id == FormId::EmbBytes) {
        InputStream in;
        const int64_t size = in.open(path) ? in.size() : -1;
        std::string what = "the bytes of " + c.file + " (" + std::to_string(size) + " bytes";
        if (size != b.size) {
            if (!resize) {
                refusal = c.file + " has " + std::to_string(size) + " bytes, the block " + std::to_string(b.size) +
                          ": --resize re-lays out the containers around it";
                return {};
            }
            what += ", the block " + std::to_string(b.size) + ": re-laid out";
        }
        return what + ")";
    }
    return "the " + std::string(c.form->description) + " " + c.file;
}

}  // namespace

// Looks at the text only and never at the disk; regularFileInside deals with links. "a/b" passes,
// while "a//b", "a/" and "a/../b" fail because one component is empty or "..".
bool isContainedPath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return path.find('\\') == std::string_view::npos && path.find('\0') == std::string_view::npos;
}

// On each refusal the manifest is emptied again, so a caller never sees one that is partly read.
std::string parseImportManifest(std::string_view text, ImportManifest& manifest) {
    manifest = {};
    const JsonParse parsed = parseJson(text);
    if (!parsed.value) return "The manifest is damaged: " + parsed.error;
    try {
        readManifest(*parsed.value, manifest);
    } catch (const Damaged& d) {
        manifest = {};
        return "The manifest is damaged: " + d.why;
    } catch (const OlderManifest&) {
        manifest = {};
        return kOlderManifest;
    }
    return {};
}

// True also when only some targets failed, even if others were rewritten. It works after a dry run
// too, since the checks leave their messages in the targets.
bool ImportRun::failed() const {
    if (!refusal.empty()) return true;
    for (const ImportTarget& t : targets)
        if (!t.message.empty()) return true;
    return false;
}

// `c.block` must index this same manifest, and `c.what` is filled only once runImport has
// described the change.
std::string importChangeLine(const ImportManifest& m, const ImportTarget& target, const ImportChange& c) {
    const ManifestBlock& b = m.blocks[c.block];
    return m.sources[target.source].path + ": block " + std::to_string(b.number) + " (" + b.treePath + "): " + c.what;
}

namespace {

// Puts a target's changes into a copy of its game file, then the copy in the file's place.
void applyTarget(const ImportManifest& m, ImportTarget& t, const std::string& dir, const ImportOptions& o,
                 const std::string& work, ImportObserver* observer) {
    // Called only for targets without a message, whose path is set and whose changes are
    // described. It either sets `done` or leaves a message.
    const ManifestSource& s = m.sources[t.source];
    // Each target has a folder named after its source index, so two game files with the same file
    // name don't overwrite each other's copy.
    const std::string folder = work + "/" + std::to_string(t.source);
    const std::string copy = folder + "/" + fs::path(t.path).filename().string();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::copy_file(t.path, copy, fs::copy_options::overwrite_existing, ec)) {
        t.message = std::string(kUnableToCreate) + ": " + copy;
        return;
    }
    Listed listed;
    for (const ImportChange& c : t.changes) {
        const ManifestBlock& b = m.blocks[c.block];
        // The copy is listed anew for each change, because the previous one may have moved or
        // resized blocks. The block is looked up by number and type again for the same reason.
        const AssetBlock* block = listed.list(s.mode, copy) ? listed.block(b) : nullptr;
        if (!block) {
            t.message = "block " + std::to_string(b.number) + " (" + b.treePath + ") is no longer a " + b.type;
            return;
        }
        ImportContext ctx;
        ctx.mode = s.mode;
        ctx.jobs = o.jobs;
        ctx.resize = o.resize;
        // The top item's block stands for the whole file; it comes from the listing just made, as
        // `block` does.
        ctx.file = listed.top->block().get();
        const CommandResult r = c.form->read(ctx, *block, dir + "/" + c.file);
        if (!r.ok) {
            t.message = "block " + std::to_string(b.number) + " (" + b.treePath + "): " + resultText(r);
            // The form worked on the copy, so its message may name the work folder; the user is
            // shown the game file's path instead.
            replaceAll(t.message, copy, t.path);
            return;
        }
        // Reports a change that went into the copy. The game file itself is still untouched and
        // the target can still fail afterwards.
        if (observer) observer->change(m, t, c);
    }
    try {
        // Reached only when every change succeeded. The copy is streamed from offset 0 over its
        // full size into the rewrite, and the commit puts the result in place; a failed copy is
        // abandoned before the exception leaves.
        Rewrite rewrite(t.path);
        rewrite.begin();
        InputStream in;
        if (!in.open(copy)) throw Edition::Exception(copy, kUnableToOpen);
        if (!copyBlock(s.mode, in, 0, in.size(), rewrite.out())) {
            rewrite.abandon();
            throw Edition::Exception(t.path, kUnableToWrite);
        }
        rewrite.commit();
    } catch (const Edition::Exception& e) {
        t.message = std::string(e.what()) + ": " + e.path();
        return;
    }
    // Set after the commit and nowhere else, so it means that the game file really holds the
    // changes.
    t.done = true;
}

}  // namespace

ImportRun runImport(const std::string& dir, const ImportOptions& options, ImportObserver* observer) {
    ImportRun run;
    const std::string manifestPath = dir + "/" + kManifestName;
    // The manifest must pass the same test as the files it lists, so a symbolic link in its place
    // is refused.
    if (!regularFileInside(dir, kManifestName)) {
        run.refusal = std::string(kUnableToOpen) + ": " + manifestPath;
        return run;
    }
    {
        std::ifstream file(manifestPath, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        if (!file) {
            run.refusal = std::string(kUnableToOpen) + ": " + manifestPath;
            return run;
        }
        if (std::string why = parseImportManifest(text.str(), run.manifest); !why.empty()) {
            run.refusal = why + ": " + manifestPath;
            return run;
        }
    }
    // Overrides the order of every source before anything is listed; all later stages read it from
    // the source.
    if (options.byteOrder)
        for (ManifestSource& s : run.manifest.sources) s.mode = *options.byteOrder;
    const ImportManifest& m = run.manifest;

    // The changed files, by game file in the manifest's order.
    std::map<size_t, size_t> targetOf;
    for (size_t i = 0; i < m.blocks.size(); ++i) {
        const ManifestBlock& b = m.blocks[i];
        // Main files already queued for this block. If both the buffer and a picture of one glTF
        // changed, both lead to the same .gltf and only one change is made.
        std::set<std::string> mains;
        for (size_t k = 0; k < b.files.size(); ++k) {
            const std::string& file = b.files[k];
            if (!regularFileInside(dir, file)) continue;  // gone: nothing to put back
            // A file that can't be hashed yields an empty string, which never equals a checked
            // hash, so it counts as changed rather than being skipped silently.
            if (sha256OfFile(dir + "/" + file).value_or(std::string()) == b.sha256[k]) continue;
            // `targetOf` leads from a source index to a position in run.targets. If the source is
            // already there, emplace adds nothing and `at` points to the existing entry.
            auto [at, added] = targetOf.emplace(b.source, run.targets.size());
            if (added) run.targets.push_back({b.source, {}, {}, {}, false});
            // Taken after the push_back, which may move the vector's elements.
            ImportTarget& t = run.targets[at->second];
            const Found found = formOfFile(m, b, file);
            if (!found.form) {
                // The first problem is kept; later files without a form don't replace it. One such
                // file holds back all changes of its game file.
                if (t.message.empty())
                    t.message = "block " + std::to_string(b.number) + " (" + b.treePath + "): no form reads " + file +
                                " back";
                continue;
            }
            // `what` stays empty here, since describing a change needs the block from the listed
            // game file.
            if (mains.insert(found.main).second) t.changes.push_back({i, found.main, found.form, {}});
        }
    }

    // Each game file found, unchanged since the export, still holding the
    // blocks; each change described.
    for (ImportTarget& t : run.targets) {
        const ManifestSource& s = m.sources[t.source];
        if (!t.message.empty()) continue;
        if (s.compressed) {
            t.message = "a compressed game file (#EMZ) takes no changes back";
            continue;
        }
        t.path = findGameFile(s, options.root);
        if (t.path.empty()) {
            t.message = "the game file is not found";
            continue;
        }
        // `force` skips only this hash comparison. The blocks must still be found with their types
        // below.
        if (!options.force && sha256OfFile(t.path).value_or(std::string()) != s.sha256) {
            t.message = "the game file " + t.path + " changed since the export (--force puts the changes in anyway)";
            continue;
        }
        Listed listed;
        if (!listed.list(s.mode, t.path)) {
            t.message = std::string(kUnableToOpen) + ": " + t.path;
            continue;
        }
        // Collects the changes that really change something. A refusal ends the loop early, which
        // is harmless because the message then keeps the target from being applied.
        std::vector<ImportChange> kept;
        for (ImportChange& c : t.changes) {
            const ManifestBlock& b = m.blocks[c.block];
            const AssetBlock* block = listed.block(b);
            if (!block) {
                t.message = "block " + std::to_string(b.number) + " (" + b.treePath + ") is no longer a " + b.type;
                break;
            }
            std::string refusal;
            c.what = describe(c, b, dir, block, s.mode, options.resize, refusal);
            if (!refusal.empty()) {
                t.message = "block " + std::to_string(b.number) + " (" + b.treePath + "): " + refusal;
                break;
            }
            if (!c.what.empty()) kept.push_back(std::move(c));
        }
        t.changes = std::move(kept);
    }
    // Game files whose changed files change nothing (a JSON saved again) are no targets.
    std::erase_if(run.targets, [](const ImportTarget& t) { return t.message.empty() && t.changes.empty(); });
    // A dry run ends here with every check made and every change described, before a work folder
    // is created.
    if (options.dryRun) return run;

    WorkFolder work;
    if (!work.create(dir)) {
        std::error_code ec;
        // When DIR can't hold the work folder, the system's temporary directory is tried before
        // giving up.
        if (!work.create(fs::temp_directory_path(ec).string())) {
            run.refusal = "Unable to create a work folder in " + dir;
            return run;
        }
    }
    size_t done = 0;
    for (ImportTarget& t : run.targets) {
        // Refused targets are skipped but still reported, so the observer's count runs up to the
        // total. A failure stays in its own target and the loop goes on.
        if (t.message.empty()) applyTarget(m, t, dir, options, work.path(), observer);
        if (observer) observer->targetDone(m, t, ++done, run.targets.size());
    }
    return run;
}

}  // namespace tavox
