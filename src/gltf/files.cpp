/*
 * Writes a built document through one Placement: a .glb as head, buffer and padding in a single
 * file, or a .gltf after its buffer and pictures. A write is skipped once an earlier one has
 * failed, and one commit then puts the files in place. If either step fails, the placement is
 * discarded and its error passed on.
 */
#include "gltf/files.h"

#include <filesystem>

#include "assets/placement.h"

namespace tavox::gltf {

WriteResult writeDocument(const Document& document, Form form, const std::string& path) {
    WriteResult result;
    Placement placement;
    const auto bytes = [](const auto& v) { return std::string_view(reinterpret_cast<const char*>(v.data()), v.size()); };
    bool ok = true;
    if (form == Form::Separate) {
        const std::filesystem::path dir = std::filesystem::path(path).parent_path();
        if (!document.bufferName.empty())
            ok = placement.write((dir / std::filesystem::path(document.bufferName)).string(), {bytes(document.buffer)});
        for (const Resource& r : document.resources)
            ok = ok && placement.write((dir / std::filesystem::path(r.name)).string(), {bytes(r.bytes)});
        ok = ok && placement.write(path, {document.json});
    } else {
        static const char kZeros[4] = {0, 0, 0, 0};
        const std::string head = glbHead(document);
        // Passed as three pieces rather than joined here; the padding must match the chunk length
        // glbHead has already written.
        ok = placement.write(path, {head, bytes(document.buffer),
                                    std::string_view(kZeros, document.buffer.empty() ? 0 : glbPadding(document))});
    }
    // Every file complete, then into place, the main file last.
    if (!ok || !placement.commit()) {
        placement.discard();
        result.error = placement.error().message;
        result.errorPath = placement.error().path;
        return result;
    }
    result.written = placement.placed();
    result.ok = true;
    return result;
}

}  // namespace tavox::gltf
