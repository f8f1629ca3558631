// Peak memory of listing and inflating files of growing size: each run is a
// fresh process, so the figures are the work's own. They must not grow with
// the file's size: listing, inflating in place (as opening does) and
// inflating into another file (as a batch export does), with ISA-L and with
// zlib alone.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "assets/container_viewer.h"
#include "assets/files.h"
#include "assets/inflate.h"
#include "bench_files.h"

extern char** environ;

using namespace tavox;

static long peakKiB(const std::string& self, const std::string& what, const std::string& path) {
    pid_t pid;
    const char* argv[] = {self.c_str(), what.c_str(), path.c_str(), nullptr};
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

int main(int argc, char** argv) {
    if (argc == 3) {
        std::string what = argv[1];
        if (what == "list") {
            ContainerViewer tree;
            return tree.openFileIntoTree(EndianMode::Big, argv[2]) ? 0 : 1;
        }
        if (what == "inflate") return inflateEmz(argv[2]) ? 0 : 1;
        if (what == "inflate-to") {
            const std::string target = std::string(argv[2]) + ".out";
            const bool ok = inflateEmzTo(argv[2], target);
            std::filesystem::remove(target);
            return ok ? 0 : 1;
        }
        if (what == "inflate-zlib") {
            struct Discard : InflateSink {
                bool write(const uint8_t*, size_t) override { return true; }
                bool restart() override { return true; }
            } sink;
            return inflateEmzStream(EmzSource{argv[2]}, sink, {}, InflateEngine::Zlib) == InflateOutcome::Done ? 0 : 1;
        }
        if (what == "inflate-isal") {
            struct Discard : InflateSink {
                bool write(const uint8_t*, size_t) override { return true; }
                bool restart() override { return true; }
            } sink;
            return inflateEmzStream(EmzSource{argv[2]}, sink) == InflateOutcome::Done ? 0 : 1;
        }
        if (what == "idle") return 0;
        if (what == "prepare") {
            for (int64_t mib : {16, 64, 256}) {
                bench::containerFile(EndianMode::Big, mib << 20, 4096);
                bench::emzFile(mib << 20);
            }
            return 0;
        }
        return 2;
    }
    // The files are made by a child of their own: a process spawned from this
    // one starts with this one's footprint, which must stay small.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (peakKiB(self, "prepare", "-") < 0) return 1;
    std::printf("%-10s %10s %14s\n", "work", "file MiB", "peak RSS KiB");
    std::printf("%-10s %10s %14ld\n", "(nothing)", "-", peakKiB(self, "idle", "-"));
    for (int64_t mib : {16, 64, 256}) {
        std::string path = bench::containerFile(EndianMode::Big, mib << 20, 4096);
        std::printf("%-10s %10lld %14ld\n", "list", static_cast<long long>(mib), peakKiB(self, "list", path));
    }
    for (int64_t mib : {16, 64, 256}) {
        std::string packed = bench::emzFile(mib << 20);
        std::string work = bench::benchDir() + "/memory-inflate.emb";
        std::filesystem::remove(work + ".compressed");
        std::filesystem::copy_file(packed, work, std::filesystem::copy_options::overwrite_existing);
        std::printf("%-10s %10lld %14ld\n", "inflate", static_cast<long long>(mib), peakKiB(self, "inflate", work));
        std::filesystem::remove(work + ".compressed");
        std::filesystem::remove(work);
    }
    for (const char* what : {"inflate-to", "inflate-isal", "inflate-zlib"}) {
        for (int64_t mib : {16, 64, 256}) {
            std::printf("%-12s %8lld %14ld\n", what, static_cast<long long>(mib), peakKiB(self, what, bench::emzFile(mib << 20)));
        }
    }
    return 0;
}
