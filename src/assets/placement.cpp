/*
 * Puts finished files in place as a group. Placement writes each output under a temporary name;
 * commit() closes all of them before it renames the first, and discard() removes whatever was not
 * placed. moveUnder() is a separate path that moves existing files into a folder tree, working
 * from open folder descriptors so that no link below the root is followed. It too checks every
 * target before it moves anything.
 */
#include "assets/placement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace tavox {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnableToCreate = "Unable to create";
constexpr const char* kUnableToWrite = "Unable to write";

// Looks at the link itself, so a dangling link still counts as a name in use.
bool present(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

void removeQuietly(const std::string& path) {
    if (!path.empty()) std::remove(path.c_str());
}

}  // namespace

Placement::~Placement() { discard(); }

// Returns false so that callers can record the error and return in one statement.
bool Placement::fail(const char* message, const std::string& path) {
    error_ = {message, path};
    return false;
}

OutputFile* Placement::create(const std::string& target, const std::string& temporary) {
    Pending p;
    p.shown = target;
    p.target = target;
    std::error_code ec;
    const fs::file_status st = fs::status(fs::path(target), ec);
    if (!ec && fs::exists(st) && !fs::is_regular_file(st)) {
        // A device or a pipe: written as it is, there is nothing to keep.
        p.file = std::make_unique<OutputFile>();
        // The temporary name stays empty, which tells commit() not to rename and discard() not to
        // delete. The bytes reach the device as they are written, before any commit.
        if (!p.file->create(target)) {
            fail(kUnableToCreate, target);
            return nullptr;
        }
        pending_.push_back(std::move(p));
        return pending_.back().file.get();
    }
    // A link to a file: the file it points at is replaced, the link stays.
    if (fs::is_symlink(fs::symlink_status(fs::path(target), ec))) {
        // Resolving fails for a dangling link; the target then stays as given.
        const fs::path resolved = fs::canonical(fs::path(target), ec);
        if (!ec) p.target = resolved.string();
    }
    const fs::path dir = fs::path(p.target).parent_path();
    if (!temporary.empty()) {
        p.temporary = temporary;
        p.file = std::make_unique<OutputFile>();
        // The final target is passed as the fault name, so armed faults match the name the user
        // knows and not the temporary one. The caller's temporary must be on the target's file
        // system for the rename to work.
        if (!p.file->create(p.temporary, target)) {
            removeQuietly(p.temporary);
            fail(kUnableToCreate, target);
            return nullptr;
        }
    } else {
        // For out/a.bin the first candidate is out/.a.bin.part0. It sits in the target's own
        // folder because a rename cannot cross file systems.
        const std::string base = "." + fs::path(p.target).filename().string() + ".part";
        // Only a name already in use leads to another attempt. A failed creation ends the loop at
        // once, and both that and a hundred used names leave p.file null.
        for (int attempt = 0; attempt < 100 && !p.file; ++attempt) {
            const fs::path candidate = dir / (base + std::to_string(attempt));
            if (present(candidate)) continue;
            auto file = std::make_unique<OutputFile>();
            if (!file->create(candidate.string(), target)) {
                removeQuietly(candidate.string());
                break;
            }
            p.temporary = candidate.string();
            p.file = std::move(file);
        }
        if (!p.file) {
            fail(kUnableToCreate, target);
            return nullptr;
        }
    }
    // The file object lives on the heap, so the returned pointer survives growth of the list. It
    // ends with commit() or discard().
    pending_.push_back(std::move(p));
    return pending_.back().file.get();
}

// True means only that the file was created. A failed write stops the loop and stays recorded in
// the OutputFile, where commit() finds it.
bool Placement::write(const std::string& target, std::initializer_list<std::string_view> pieces) {
    OutputFile* out = create(target);
    if (!out) return false;
    for (std::string_view piece : pieces)
        if (!piece.empty() && !out->write(piece.data(), piece.size())) break;
    return true;
}

bool Placement::commit() {
    // A file that could not be created places nothing either.
    if (!error_.message.empty()) {
        discard();
        return false;
    }
    // Every file complete first: a short write anywhere places nothing.
    for (Pending& p : pending_) {
        // The caller may have closed the file already; its recorded result is used then, since
        // closing again would return false.
        const bool complete = p.file->isOpen() ? p.file->close() : p.file->closedWell();
        if (!complete) {
            // Copied because discard() clears the list that p refers into.
            const std::string shown = p.shown;
            discard();
            return fail(kUnableToWrite, shown);
        }
    }
    for (size_t i = 0; i < pending_.size(); ++i) {
        Pending& p = pending_[i];
        if (!p.temporary.empty()) {
            std::error_code ec;
            fs::rename(fs::path(p.temporary), fs::path(p.target), ec);
            if (ec) {
                const std::string shown = p.shown;
                // Entries before i are already in place and stay there, listed in placed_. If the
                // second of three renames fails, the first entry is dropped from the list and
                // discard() removes the temporaries of the other two.
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
                discard();
                return fail(kUnableToCreate, shown);
            }
        }
        placed_.push_back(p.shown);
    }
    pending_.clear();
    return true;
}

// Leaves error_ alone, so the reason can still be read afterwards. A second call finds an empty
// list and does nothing.
void Placement::discard() {
    for (Pending& p : pending_) {
        if (p.file && p.file->isOpen()) p.file->close();
        removeQuietly(p.temporary);
    }
    pending_.clear();
}

// ---- Moving into a folder tree without following links ----

namespace {

// Owns one descriptor and closes it once; moving leaves -1 behind.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        // Swapping hands the old descriptor to the source, whose destructor closes it. Assigning a
        // temporary therefore closes the previous folder right there.
        std::swap(fd_, o.fd_);
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens (creating what is missing) the folder `relative` below the open
// folder `base`, without following a symbolic link at any step. -1 with
// the message when it cannot.
Fd openFolder(const Fd& base, const std::string& relative, const char*& message) {
    // Works on a duplicate, so closing it as the walk descends leaves the base open. An empty path
    // returns this duplicate.
    Fd current(::dup(base.get()));
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        // An existing name is accepted here whatever it is; the open below decides whether it is a
        // real folder.
        if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
            message = kUnableToCreate;
            return Fd();
        }
        // Opening relative to the last descriptor means that the folders already passed are not
        // looked up by name again.
        const int fd = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // A link refused by these flags can come back as either errno, so both give the link
            // message.
            message = errno == ELOOP || errno == ENOTDIR ? kSymbolicLinkInTheWay : kUnableToCreate;
            return Fd();
        }
        current = Fd(fd);
    }
    return current;
}

}  // namespace

bool moveUnder(const std::string& root, const std::vector<Move>& moves, std::vector<std::string>& moved,
               PlacementError& error) {
    // The root is opened without O_NOFOLLOW, so it may itself be a link.
    const Fd top(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.get() < 0) {
        error = {kUnableToCreate, root};
        return false;
    }
    // Every folder first: nothing goes into place when one is refused.
    std::vector<std::pair<Fd, std::string>> targets;
    for (const Move& m : moves) {
        // "a/b/c.bin" splits into "a/b" and "c.bin"; a name without a slash goes directly into the
        // root.
        const size_t slash = m.relative.rfind('/');
        const std::string sub = slash == std::string::npos ? std::string() : m.relative.substr(0, slash);
        const std::string name = slash == std::string::npos ? m.relative : m.relative.substr(slash + 1);
        const char* message = nullptr;
        Fd folder = openFolder(top, sub, message);
        if (folder.get() < 0) {
            error = {message, m.relative};
            return false;
        }
        struct stat st;
        // A missing name passes, and so does a regular file, which the rename will replace.
        if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
            error = {S_ISLNK(st.st_mode) ? kSymbolicLinkInTheWay : kUnableToCreate, m.relative};
            return false;
        }
        // The folder stays open until the move, so the file lands in the very folder that was
        // checked even if its path changes meanwhile. Each move adds one entry, which keeps both
        // lists in step.
        targets.emplace_back(std::move(folder), name);
    }
    for (size_t i = 0; i < moves.size(); ++i) {
        // A failure here does not undo earlier moves; `moved` tells the caller which ones took
        // place. Source and root must share a file system.
        if (::renameat(AT_FDCWD, moves[i].from.c_str(), targets[i].first.get(), targets[i].second.c_str()) != 0) {
            error = {kUnableToCreate, moves[i].relative};
            return false;
        }
        moved.push_back(moves[i].relative);
    }
    return true;
}

}  // namespace tavox
