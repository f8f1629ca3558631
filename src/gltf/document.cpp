/*
 * Builds a glTF document in memory and shapes the bytes and names it takes on disk. buildDocument
 * first refuses a source whose estimate is too large, then adds skeleton, skin, parts and
 * animations to one Builder, and serialize turns its records into the result. Records name each
 * other by index, and addView appends to the buffer they share, so these steps run one after
 * another on the calling thread. Sampling writes nothing to the builder, which is why part of it
 * can run beside them.
 */
#include "gltf/document.h"

#include <cstring>
#include <future>

#include "gltf/builder.h"

namespace tavox::gltf {

// With null data the bytes are left for the caller to fill. A buffer of 10 bytes gets two zeros
// first, so the new view starts at 12.
uint32_t Builder::addView(const void* data, size_t size, int target) {
    while (buffer.size() % 4) buffer.push_back(0);
    View v;
    v.offset = buffer.size();
    v.length = size;
    v.target = target;
    // This growth may move the buffer, so `data` must not point into it; views hold offsets, which
    // stay right.
    buffer.resize(buffer.size() + size);  // uninitialised: filled here or by the caller
    if (size && data) std::memcpy(buffer.data() + v.offset, data, size);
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

namespace {
// Below this many bone keys, sampling takes less than starting a thread would.
constexpr uint64_t kKeysWorthAThread = 20'000;
}  // namespace

uint64_t estimatedBufferSize(const Source& source) {
    uint64_t size = 0;
    for (const MeshPart& part : source.parts) {
        if (!part.mesh) continue;
        // Position, normal, tangent, coordinates, colour, joints, weights.
        size += uint64_t{part.mesh->vertexCount} * 80;
        // A strip of n indices makes at most n - 2 triangles of three indices, 4 bytes each at
        // most, so 12 bytes an index is enough.
        for (const EmgSubmesh& s : part.mesh->submeshes) size += uint64_t{s.indices.size()} * 12;
    }
    if (source.animations) {
        const uint64_t bones =
            source.skeleton && !source.skeleton->bones.empty() ? source.skeleton->bones.size() : source.animations->skeleton.bones.size();
        // Ten floats a bone and frame (3 + 4 + 3), and one time a frame: 2 bones and a duration of
        // 9 give 2 * 10 * 40 + 4 * 10 = 840 bytes.
        for (const Animation& a : source.animations->animations) size += bones * (uint64_t{a.duration} + 1) * 40 + 4 * (uint64_t{a.duration} + 1);
        size += bones * 64;
    }
    return size;
}

BuildResult buildDocument(const Source& source, Form form, const std::string& stem) {
    BuildResult result;
    Builder b;
    uint64_t expected = estimatedBufferSize(source);
    for (const TextureImage& t : source.colourTextures) expected += t.png.size();
    for (const TextureImage& t : source.normalTextures) expected += t.png.size();
    if (expected >= (uint64_t{1} << 32)) {
        result.error = kTooLarge;
        return result;
    }
    b.buffer.reserve(static_cast<size_t>(expected) + 1024);
    const SkeletonNodes skeleton = addSkeleton(b, source);
    // Sampling the animations is most of the work of an animated model:
    // when there is enough of it, a second thread samples the first half of
    // the animations while this one writes the meshes and then samples the
    // rest.
    uint64_t keys = 0;
    const size_t count = source.animations ? source.animations->animations.size() : 0;
    if (source.animations)
        for (const Animation& a : source.animations->animations) keys += (uint64_t{a.duration} + 1) * skeleton.node.size();
    // Rounded up, so 5 animations split into 0 to 2 there and 3 to 4 here, and a single one goes
    // to the thread whole. Zero means no thread.
    const size_t half = keys >= kKeysWorthAThread ? (count + 1) / 2 : 0;
    std::future<std::vector<SampledAnimation>> sampled;
    // The lambda borrows locals declared before the future; if an exception unwinds this function,
    // the future's destructor waits for the thread before they go.
    if (half) sampled = std::async(std::launch::async, [&] { return sampleAnimations(source, skeleton, 0, half); });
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
    const bool parts = addParts(b, source, skeleton, skin, result.error);
    std::vector<SampledAnimation> rest;
    if (parts) rest = sampleAnimations(source, skeleton, half, count);
    std::vector<SampledAnimation> animations;
    // Collected even when the parts failed; get() also rethrows what the thread threw. The first
    // half goes in before the rest, which keeps the set's order.
    if (sampled.valid()) animations = sampled.get();
    if (!parts) return result;
    for (SampledAnimation& a : rest) animations.push_back(std::move(a));
    if (b.nodes.empty()) {
        result.error = kNothingToExport;
        return result;
    }
    addAnimations(b, skeleton, animations);
    if (b.buffer.size() + 28 + 1024 >= (uint64_t{1} << 32)) {
        result.error = kTooLarge;
        return result;
    }
    result.document = serialize(b, source, form, stem);
    result.ok = true;
    return result;
}

std::string glbHead(const Document& document) {
    const auto pad4 = [](size_t n) { return (n + 3) & ~size_t{3}; };
    const size_t jsonLength = pad4(document.json.size());
    const size_t binLength = pad4(document.buffer.size());
    // JSON of 10 bytes and a buffer of 5 give 12 + 8 + 12 + 8 + 8 = 48: 40 bytes of head, then 5
    // of buffer and 3 zeros.
    const size_t total = 12 + 8 + jsonLength + (binLength ? 8 + binLength : 0);
    std::string out;
    out.reserve(28 + jsonLength);
    const auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
    };
    u32(0x46546C67);  // "glTF"
    u32(2);
    u32(static_cast<uint32_t>(total));
    u32(static_cast<uint32_t>(jsonLength));
    u32(0x4E4F534A);  // "JSON"
    out += document.json;
    // Spaces, since JSON allows them at its end; 20 is the file header plus the chunk header.
    out.resize(20 + jsonLength, ' ');
    if (binLength) {
        u32(static_cast<uint32_t>(binLength));
        u32(0x004E4942);  // "BIN\0"
    }
    return out;
}

size_t glbPadding(const Document& document) { return (4 - document.buffer.size() % 4) % 4; }

std::vector<uint8_t> glbBytes(const Document& document) {
    const std::string head = glbHead(document);
    std::vector<uint8_t> out(head.begin(), head.end());
    if (!document.buffer.empty()) {
        out.insert(out.end(), document.buffer.begin(), document.buffer.end());
        out.resize(out.size() + glbPadding(document), 0);
    }
    return out;
}

namespace {

// A stem that is one file name: separators and control characters become '_'.
std::string plainStem(std::string_view stem) {
    std::string s(stem);
    for (char& c : s) {
        // Unsigned, or bytes of UTF-8 text from 0x80 up could count as below 0x20 and be replaced.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
    }
    return s;
}

}  // namespace

std::string bufferFileName(std::string_view stem) { return plainStem(stem) + ".bin"; }

std::string pictureFileName(std::string_view stem, std::string_view entryName) {
    const size_t dot = entryName.rfind('.');
    // A name that is just an extension, such as ".dds", keeps it.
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
            // A space (0x20) becomes %20.
            uri += kHex[u >> 4];
            uri += kHex[u & 15];
        }
    }
    return uri;
}

}  // namespace tavox::gltf
