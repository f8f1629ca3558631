#include "gltf/files.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "assets/output_file.h"

namespace tavox::gltf {

namespace {

namespace fs = std::filesystem;

struct Pending {
    std::string temporary;
    std::string final;
};

struct Piece {
    const void* data;
    size_t size;
};

// Creates a fresh temporary file beside `final` and writes the pieces.
// False (and nothing left behind) when it cannot be created or written.
bool writeTemporary(const std::string& final, std::initializer_list<Piece> pieces, Pending& pending,
                    WriteResult& result) {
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
        bool ok = true;
        for (const Piece& p : pieces) ok = ok && (p.size == 0 || out.write(p.data, p.size));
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
    const auto add = [&](const std::string& final, std::initializer_list<Piece> pieces) {
        Pending p;
        if (!writeTemporary(final, pieces, p, result)) {
            discard();
            return false;
        }
        pending.push_back(p);
        return true;
    };
    if (form == Form::Separate) {
        if (!document.bufferName.empty() &&
            !add((dir / fs::path(document.bufferName)).string(), {{document.buffer.data(), document.buffer.size()}}))
            return result;
        for (const Resource& r : document.resources)
            if (!add((dir / fs::path(r.name)).string(), {{r.bytes.data(), r.bytes.size()}})) return result;
        if (!add(path, {{document.json.data(), document.json.size()}})) return result;
    } else {
        static const uint8_t kZeros[4] = {0, 0, 0, 0};
        const std::string head = glbHead(document);
        if (!add(path, {{head.data(), head.size()},
                        {document.buffer.data(), document.buffer.size()},
                        {kZeros, document.buffer.empty() ? 0 : glbPadding(document)}}))
            return result;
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
