// Inflates arbitrary bytes as an "#EMZ" file (the magic is supplied).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "assets/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/dev/shm/tavox-fuzz-emz-" + std::to_string(getpid());
    std::remove((path + ".compressed").c_str());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite("#EMZ", 1, 4, f);
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    tavox::inflateEmz(path);
    std::remove(path.c_str());
    std::remove((path + ".compressed").c_str());
    return 0;
}
