#include "gltf/document.h"

#include <cstring>

#include "gltf/builder.h"

namespace tavox::gltf {

uint32_t Builder::addView(const void* data, size_t size, int target) {
    while (buffer.size() % 4) buffer.push_back(0);
    View v;
    v.offset = buffer.size();
    v.length = size;
    v.target = target;
    buffer.resize(buffer.size() + size);
    if (size) std::memcpy(buffer.data() + v.offset, data, size);
    views.push_back(v);
    return static_cast<uint32_t>(views.size() - 1);
}

uint32_t Builder::addAccessor(const void* data, size_t size, int target, int componentType, uint32_t count,
                              const char* type) {
    Accessor a;
    a.view = addView(data, size, target);
    a.componentType = componentType;
    a.count = count;
    a.type = type;
    accessors.push_back(std::move(a));
    return static_cast<uint32_t>(accessors.size() - 1);
}

BuildResult buildDocument(const Source& source, Form form, const std::string& stem) {
    BuildResult result;
    Builder b;
    const SkeletonNodes skeleton = addSkeleton(b, source);
    int skin = -1;
    if (source.skeleton && !skeleton.node.empty()) {
        for (const MeshPart& part : source.parts) {
            const EmgVertexLayout l = emgVertexLayout(part.mesh ? part.mesh->vertexSize : 0);
            if (part.mesh && l.known && l.blendIndices >= 0 && l.blendWeights >= 0) {
                skin = addSkin(b, skeleton);
                break;
            }
        }
    }
    std::vector<MeshPart> parts;
    for (const MeshPart& part : source.parts)
        if (part.mesh) parts.push_back(part);
    Source withParts = source;
    withParts.parts = std::move(parts);
    if (!addParts(b, withParts, skeleton, skin, result.error)) return result;
    if (b.nodes.empty()) {
        result.error = kNothingToExport;
        return result;
    }
    addAnimations(b, source, skeleton);
    result.document = serialize(b, source, form, stem);
    result.ok = true;
    return result;
}

std::vector<uint8_t> glbBytes(const Document& document) {
    const auto pad4 = [](size_t n) { return (n + 3) & ~size_t{3}; };
    const size_t jsonLength = pad4(document.json.size());
    const size_t binLength = pad4(document.buffer.size());
    const size_t total = 12 + 8 + jsonLength + (binLength ? 8 + binLength : 0);
    std::vector<uint8_t> out;
    out.reserve(total);
    const auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    u32(0x46546C67);  // "glTF"
    u32(2);
    u32(static_cast<uint32_t>(total));
    u32(static_cast<uint32_t>(jsonLength));
    u32(0x4E4F534A);  // "JSON"
    out.insert(out.end(), document.json.begin(), document.json.end());
    out.resize(20 + jsonLength, ' ');
    if (binLength) {
        u32(static_cast<uint32_t>(binLength));
        u32(0x004E4942);  // "BIN\0"
        out.insert(out.end(), document.buffer.begin(), document.buffer.end());
        out.resize(total, 0);
    }
    return out;
}

namespace {

// A stem that is one file name: separators and control characters become '_'.
std::string plainStem(std::string_view stem) {
    std::string s(stem);
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
    }
    return s;
}

}  // namespace

std::string bufferFileName(std::string_view stem) { return plainStem(stem) + ".bin"; }

std::string pictureFileName(std::string_view stem, std::string_view entryName) {
    const size_t dot = entryName.rfind('.');
    if (dot != std::string_view::npos && dot > 0) entryName = entryName.substr(0, dot);
    std::string entry;
    for (char c : entryName.substr(0, 64)) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        entry += keep ? c : '_';
    }
    // "stem_" always comes first, so no name starts with a dot or is "..".
    return plainStem(stem) + "_" + entry + ".png";
}

std::string uriOf(std::string_view fileName) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string uri;
    for (char c : fileName) {
        const auto u = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[u >> 4];
            uri += kHex[u & 15];
        }
    }
    return uri;
}

}  // namespace tavox::gltf
