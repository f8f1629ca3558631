#include "gltf/files.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "assets/output_file.h"

namespace tavox::gltf {

namespace {

namespace fs = std::filesystem;

struct Pending {
    std::string temporary;
    std::string final;
};

// Creates a fresh temporary file beside `final` and writes the bytes.
// False (and nothing left behind) when it cannot be created or written.
bool writeTemporary(const std::string& final, const void* data, size_t size, Pending& pending, WriteResult& result) {
    const fs::path target = fs::path(final);
    const fs::path dir = target.parent_path();
    const std::string base = "." + target.filename().string() + ".part";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = dir / (base + std::to_string(attempt));
        std::error_code ec;
        if (fs::exists(fs::symlink_status(candidate, ec))) continue;
        const std::string name = candidate.string();
        OutputFile out;
        if (!out.create(name)) break;
        bool ok = out.write(data, size);
        ok = out.close() && ok;
        if (!ok) {
            std::remove(name.c_str());
            result.error = "Unable to write";
            result.errorPath = final;
            return false;
        }
        pending = {name, final};
        return true;
    }
    result.error = "Unable to create";
    result.errorPath = final;
    return false;
}

}  // namespace

WriteResult writeDocument(const Document& document, Form form, const std::string& path) {
    WriteResult result;
    std::vector<Pending> pending;
    const auto discard = [&] {
        for (const Pending& p : pending) std::remove(p.temporary.c_str());
    };
    const fs::path dir = fs::path(path).parent_path();
    if (form == Form::Separate) {
        for (const Resource& r : document.resources) {
            Pending p;
            const std::string final = (dir / fs::path(r.name)).string();
            if (!writeTemporary(final, r.bytes.data(), r.bytes.size(), p, result)) {
                discard();
                return result;
            }
            pending.push_back(p);
        }
        Pending p;
        if (!writeTemporary(path, document.json.data(), document.json.size(), p, result)) {
            discard();
            return result;
        }
        pending.push_back(p);
    } else {
        const std::vector<uint8_t> glb = glbBytes(document);
        Pending p;
        if (!writeTemporary(path, glb.data(), glb.size(), p, result)) return result;
        pending.push_back(p);
    }
    // Every file is complete: into place, the main file last.
    for (size_t i = 0; i < pending.size(); ++i) {
        std::error_code ec;
        fs::rename(fs::path(pending[i].temporary), fs::path(pending[i].final), ec);
        if (ec) {
            for (size_t k = i; k < pending.size(); ++k) std::remove(pending[k].temporary.c_str());
            result.error = "Unable to create";
            result.errorPath = pending[i].final;
            return result;
        }
        result.written.push_back(pending[i].final);
    }
    result.ok = true;
    return result;
}

}  // namespace tavox::gltf
