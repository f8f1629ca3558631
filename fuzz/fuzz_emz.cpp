// Inflates arbitrary bytes as an "#EMZ" file (the magic is supplied), in
// place, and in memory with the checked engine and with zlib alone, which
// must agree byte for byte.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <cstdlib>
#include <vector>

#include "assets/files.h"
#include "assets/inflate.h"

namespace {

class BytesSink : public tavox::InflateSink {
public:
    std::vector<uint8_t> bytes;
    bool write(const uint8_t* data, size_t n) override {
        if (bytes.size() + n > (64u << 20)) return false;  // a bomb: both engines stop at the same count
        bytes.insert(bytes.end(), data, data + n);
        return true;
    }
    bool restart() override {
        bytes.clear();
        return true;
    }
};

}  // namespace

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

    std::vector<uint8_t> emz = {'#', 'E', 'M', 'Z'};
    emz.insert(emz.end(), data, data + size);
    BytesSink checked, zlib;
    const auto a = tavox::inflateEmzStream({"", emz.data(), emz.size()}, checked, {}, tavox::InflateEngine::Checked);
    const auto b = tavox::inflateEmzStream({"", emz.data(), emz.size()}, zlib, {}, tavox::InflateEngine::Zlib);
    if (a != b || (a == tavox::InflateOutcome::Done && checked.bytes != zlib.bytes)) std::abort();
    std::remove((path + ".compressed").c_str());
    return 0;
}
