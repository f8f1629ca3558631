/*
 * Turns the inputs of a batch run into one flat list of sources, then unpacks the compressed ones
 * into the run's work folder. Gathering has to come first, because inflation picks its work by the
 * `compressed` flag and redirects `readPath` only on success. Each inflation task changes one
 * source of its own; the counter and the observer are shared and sit behind a mutex. The work
 * folder must be created before inflation and must outlive whoever reads through `readPath`, since
 * its destructor deletes the copies.
 */
#include "commands/batch_sources.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "assets/files.h"
#include "assets/input_stream.h"
#include "commands/name_text.h"
#include "commands/parallel.h"

namespace tavox {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened counts as not compressed, so it stays in the list with its own path
// to read.
bool isEmz(EndianMode mode, const std::string& path) {
    InputStream in;
    if (!in.open(path)) return false;
    char magic[4] = {0, 0, 0, 0};
    readBytes(mode, in, magic, 4);
    // The four bytes carry no terminator, so strnlen bounds the string at the buffer's end.
    return std::string(magic, strnlen(magic, 4)) == "#EMZ";
}

// `prefix` is one stack shared by the whole recursion: every push is popped after the visit, and
// each source copies it. With the input "data", the file "data/a/b.emb" gets the components data,
// a, b.emb.
void walkFolder(const fs::path& dir, std::vector<std::string>& prefix, size_t input, const fs::path& outputDir,
                std::vector<BatchSource>& found) {
    std::error_code ec;
    std::vector<std::string> names;
    // A folder that cannot be opened gives no names, and an error midway ends the listing but
    // keeps the names already read.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory iteration has no defined order; sorting makes the order of the sources repeatable
    // from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const fs::path p = dir / name;
        // symlink_status looks at the link itself. Following links could leave the named folder or
        // loop forever.
        const fs::file_status st = fs::symlink_status(p, ec);
        if (ec || fs::is_symlink(st)) continue;
        if (fs::is_directory(st)) {
            // Compares the folders themselves, not their spelling, so the output folder is
            // recognised even when it was named by another path.
            if (fs::equivalent(p, outputDir, ec)) continue;
            prefix.push_back(name);
            walkFolder(p, prefix, input, outputDir, found);
            prefix.pop_back();
        } else if (fs::is_regular_file(st) && !isLeftoverName(name)) {
            BatchSource s;
            s.path = p.string();
            s.relative = prefix;
            s.relative.push_back(name);
            s.input = input;
            found.push_back(std::move(s));
        }
    }
}

}  // namespace

bool isLeftoverName(const std::string& name) {
    if (endsWith(name, ".compressed") || endsWith(name, ".inflating")) return true;
    const size_t bak = name.rfind(".bak");
    // The last ".bak" must be followed by digits up to the end: "a.bak12" is a leftover, "a.bak"
    // and "a.bak1x" are not.
    if (bak == std::string::npos || bak + 4 == name.size()) return false;
    for (size_t i = bak + 4; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

std::vector<BatchSource> gatherBatchSources(const std::vector<std::string>& inputs, const std::string& outputDir,
                                            EndianMode mode) {
    std::vector<BatchSource> found;
    std::error_code ec;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const fs::path p(inputs[i]);
        if (fs::is_directory(p, ec)) {
            std::string name = p.filename().string();
            // "data/" has an empty file name and "." or ".." would not name a folder, so the name
            // is taken from the resolved path. The file system root has no name even then and
            // becomes "root".
            if (name.empty() || name == "." || name == "..") name = fs::weakly_canonical(p, ec).filename().string();
            if (name.empty()) name = "root";
            std::vector<std::string> prefix{name};
            walkFolder(p, prefix, i, fs::path(outputDir), found);
        } else {
            // A file named directly is taken as given: the leftover and link tests of the folder
            // walk do not apply to it.
            BatchSource s;
            s.path = inputs[i];
            s.relative = {p.filename().string()};
            s.input = i;
            found.push_back(std::move(s));
        }
    }
    for (BatchSource& s : found) {
        s.readPath = s.path;
        s.compressed = isEmz(mode, s.path);
    }
    return found;
}

bool inflateBatchSources(std::vector<BatchSource>& sources, const WorkFolder& work, unsigned jobs,
                         const std::atomic<bool>* stop, BatchObserver* observer) {
    std::vector<size_t> compressed;
    for (size_t i = 0; i < sources.size(); ++i)
        if (sources[i].compressed) compressed.push_back(i);
    std::mutex mutex;
    size_t inflatedCount = 0;
    parallelFor(compressed.size(), jobs, stop, [&](size_t k, unsigned) {
        BatchSource& s = sources[compressed[k]];
        // The folder is numbered by the source's index, so two sources with the same file name do
        // not collide: source 7 inflates into "in7".
        const std::string dir = work.path() + "/in" + std::to_string(compressed[k]);
        std::error_code ec;
        fs::create_directory(dir, ec);
        const std::string target = dir + "/" + fs::path(s.path).filename().string();
        if (inflateEmzTo(s.path, target))
            s.readPath = target;
        else
            s.message = "Unable to inflate";
        // Held through the observer's call as well, so calls come one at a time and the count they
        // see rises by one each time.
        std::lock_guard<std::mutex> lock(mutex);
        ++inflatedCount;
        if (observer) observer->inflated(s, inflatedCount, compressed.size());
    });
    return !(stop && stop->load());
}

// ---- The work folder ----

WorkFolder::~WorkFolder() { remove(); }

bool WorkFolder::create(const std::string& parent) {
    // Drops the folder of an earlier call first, so the object owns at most one.
    remove();
    std::string pattern = joinPath(parent.empty() ? std::string(".") : parent, std::string(kWorkFolderPrefix) + "XXXXXX");
    // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return false;
    // Set only on success: after a failure the path is empty and remove() has nothing to delete.
    path_ = buffer.data();
    return true;
}

// Can be called again at no cost, as the path is cleared. File system errors go into `ec` rather
// than being thrown, which matters because the destructor calls this.
void WorkFolder::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    path_.clear();
}

std::string joinPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "/" + b;
}

}  // namespace tavox
