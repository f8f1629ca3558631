// Peak memory of `tavox export --jobs 2` on generated folders of growing
// size, each run a fresh process: the figure must not grow with the folder.
// Sizes in MiB are the arguments (default 16 64 256).

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "../assets/bench_files.h"
#include "batch_folder.h"
#include "cli/cli.h"

extern char** environ;

using namespace tavox;

// Runs a program with the given arguments and returns that child's own peak from wait4, in KiB on
// Linux, or -1 if it can't start, is killed by a signal or exits non-zero.
static long peakKiB(const std::string& self, const std::vector<std::string>& args) {
    // Holds pointers into self and args, which outlive the spawn; the list must end in a null.
    std::vector<const char*> argv{self.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) return -1;
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

int main(int argc, char** argv) {
    // The first three branches are the child's side of peakKiB. argv + 1 keeps the word "export",
    // which runCli takes as its first argument.
    if (argc >= 2 && std::string(argv[1]) == "export") {
        std::vector<std::string> args(argv + 1, argv + argc);
        return runCli(args, std::cout, std::cerr);
    }
    if (argc >= 2 && std::string(argv[1]) == "prepare") {
        bench::batchFolder(std::atoll(argv[2]));
        return 0;
    }
    // Exits at once, so its peak is the floor to read the other figures against.
    if (argc >= 2 && std::string(argv[1]) == "idle") return 0;
    std::vector<int64_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoll(argv[i]));
    if (sizes.empty()) sizes = {16, 64, 256};
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string out = bench::benchDir() + "/batch-memory-out";
    std::printf("%-12s %10s %14s\n", "work", "folder MiB", "peak RSS KiB");
    std::printf("%-12s %10s %14ld\n", "(nothing)", "-", peakKiB(self, {"idle"}));
    for (int64_t mib : sizes) {
        // The folder is made in a child to keep the generator's memory out of this process; the
        // call below then finds it finished and only returns its path.
        if (peakKiB(self, {"prepare", std::to_string(mib)}) < 0) return 1;
        const std::string folder = bench::batchFolder(mib);
        std::filesystem::remove_all(out);
        const long kib = peakKiB(self, {"export", folder, "-o", out, "--jobs", "2", "--quiet"});
        std::printf("%-12s %10.0f %14ld\n", "export -j2", static_cast<double>(bench::folderBytes(folder)) / (1 << 20), kib);
        std::filesystem::remove_all(out);
    }
    return 0;
}
