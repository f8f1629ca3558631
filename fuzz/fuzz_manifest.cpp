// Reads arbitrary bytes as the manifest of a batch export, as `tavox import`
// does before it trusts anything in it: damaged documents are refused, and
// every file path of a manifest that reads stays inside its folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/batch_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tavox::ImportManifest manifest;
    const std::string why =
        tavox::parseImportManifest(std::string_view(reinterpret_cast<const char*>(data), size), manifest);
    if (!why.empty()) return 0;
    for (const tavox::ManifestBlock& b : manifest.blocks) {
        if (b.source >= manifest.sources.size() || b.files.size() != b.sha256.size()) std::abort();
        for (const std::string& f : b.files)
            if (!tavox::isContainedPath(f)) std::abort();
    }
    return 0;
}
