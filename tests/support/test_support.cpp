/*
 * Gives tests a scripted user, throwaway storage and a list of write failures to try. The dialogs
 * take queued answers from the front and record what they were asked. SmallFileSystem mounts over
 * the directory of its own TempDir, so the mount has to go before that directory is removed.
 * rewriteFaults only describes failures; nothing is set in ioFaults() until a test calls a fault's
 * arm.
 */
#include "support/test_support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "assets/edits.h"
#include "assets/output_file.h"
#include "writers/byte_writer.h"

#if defined(__linux__)
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace tavox::test {

// The request is recorded before the queue is checked, so a dialog with no answer left still shows
// up in openAsked and counts as cancelled.
std::string ScriptedInterface::openDialog(const std::string& dir, const std::string& name) {
    openAsked.emplace_back(dir, name);
    if (openAnswers.empty()) return {};
    std::string answer = openAnswers.front();
    openAnswers.pop_front();
    return answer;
}

std::string ScriptedInterface::saveDialog(const std::string& dir, const std::string& name) {
    saveAsked.emplace_back(dir, name);
    if (saveAnswers.empty()) return {};
    std::string answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

// create_directory returns false when the name already exists, and the loop then tries another.
// The atomic counter keeps names distinct between threads of one process.
TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() /
                         ("tavox-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const writers::Bytes& data) const {
    std::string p = file(name);
    if (!writers::writeFile(p, data)) throw std::runtime_error("cannot write " + p);
    return p;
}

SmallFileSystem::SmallFileSystem(size_t bytes) {
#if defined(__linux__)
    if (geteuid() != 0) return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
#else
    (void)bytes;
#endif
}

SmallFileSystem::~SmallFileSystem() {
#if defined(__linux__)
    // A plain unmount fails while a file inside is still open; the detaching one then takes the
    // mount out of the tree at once. dir_ is destroyed after this body, so it removes the bare
    // directory.
    if (mounted_ && ::umount2(dir_.path().c_str(), 0) != 0) ::umount2(dir_.path().c_str(), MNT_DETACH);
#endif
}

void SmallFileSystem::fill(const std::string& name, size_t leave) {
#if defined(__linux__)
    std::FILE* f = std::fopen(file(name).c_str(), "wb");
    if (!f) return;
    // Without buffering each fwrite reaches the file system at once, so the next statvfs sees the
    // space it took.
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::vector<char> chunk(4096, 'f');
    for (;;) {
        struct statvfs st {};
        if (statvfs(dir_.path().c_str(), &st) != 0) break;
        const uint64_t free = uint64_t{st.f_bavail} * st.f_frsize;
        if (free < leave) break;
        // The extra byte takes the free space below leave. With leave 0 the free space can never
        // be less, so the loop ends when a write to the full disk fails.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), free - leave + 1));
        if (std::fwrite(chunk.data(), 1, n, f) != n) break;
    }
    std::fclose(f);
#else
    (void)name;
    (void)leave;
#endif
}

std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    // Lists subdirectories too, but does not enter them. Directory order is unspecified, hence the
    // sort.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<Fault> rewriteFaults(const std::string& path, int64_t size) {
    std::vector<Fault> faults = {
        {"file cannot be opened", [=] { ioFaults().failOpenForReading = path; }, kUnableToOpen},
        {"new file cannot be created", [=] { ioFaults().failCreate = path; }, kUnableToCreateNewFile},
    };
    // Runs up to and including size, so size 3 gives 2 + 4 = 6 faults and the last expects no
    // message. The lambdas copy path and n, so they outlive this call.
    for (int64_t n = 0; n <= size; ++n) {
        faults.push_back({"write fails after " + std::to_string(n) + " bytes",
                          [=] {
                              ioFaults().failWritePath = path;
                              ioFaults().failWriteAfterBytes = n;
                          },
                          n < size ? kUnableToWrite : ""});
    }
    return faults;
}

}  // namespace tavox::test
