#include "support/test_support.h"

#include <atomic>
#include <random>
#include <stdexcept>

#include "writers/byte_writer.h"

namespace tavox::test {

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
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const writers::Bytes& data) const {
    std::string p = file(name);
    if (!writers::writeFile(p, data)) throw std::runtime_error("cannot write " + p);
    return p;
}

}  // namespace tavox::test
