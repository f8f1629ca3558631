#include "cli/demo_model.h"

#include <cmath>
#include <stdexcept>

#include "writers/containers.h"
#include "writers/model_writers.h"

namespace tavox {

using namespace writers;

namespace {

constexpr float kPi = 3.14159265f;

void put(const std::filesystem::path& path, const Bytes& data, std::vector<std::string>& files) {
    if (!writeFile(path.string(), data)) throw std::runtime_error("cannot write " + path.string());
    files.push_back(path.string());
}

EmgVertexDesc vertex(float x, float y, float z, float nx, float ny, float nz, float u = 0, float v = 0) {
    EmgVertexDesc s;
    s.position = {x, y, z};
    s.normal = {nx, ny, nz};
    s.texCoord = {u, v};
    s.tangent = {-nz, 0.0f, nx};
    s.colour = 0xFFFFFFFF;
    s.blendIndices = {0, 0, 0, 0};
    s.blendWeights = {1.0f, 0.0f, 0.0f};
    return s;
}

// The body: a tapered cylinder in the 64-byte format, two submeshes drawn as
// triangle strips (one strip per ring band, bands joined by repeated
// indices), with a texture seam so every vertex has its own coordinates.
EmgDesc body() {
    constexpr int kSegments = 12, kRings = 6;
    EmgDesc desc;
    desc.vertexSize = 64;
    desc.strips = true;
    for (int r = 0; r <= kRings; ++r) {
        const float y = 1.2f * r / kRings;
        const float radius = 0.45f - 0.25f * r / kRings;  // narrowing to a neck under the head
        for (int s = 0; s <= kSegments; ++s) {
            const float a = 2 * kPi * s / kSegments;
            desc.vertices.push_back(vertex(radius * std::cos(a), y, radius * std::sin(a), std::cos(a), 0.0f,
                                           std::sin(a), static_cast<float>(s) / kSegments,
                                           static_cast<float>(r) / kRings));
        }
    }
    auto strip = [&](int firstBand, int lastBand) {
        std::vector<uint16_t> indices;
        for (int band = firstBand; band <= lastBand; ++band) {
            const auto at = [&](int ring, int s) { return static_cast<uint16_t>(ring * (kSegments + 1) + s); };
            if (band > firstBand) {
                indices.push_back(indices.back());  // join: repeat the last index and the next first one
                indices.push_back(at(band, 0));
            }
            for (int s = 0; s <= kSegments; ++s) {
                indices.push_back(at(band, s));
                indices.push_back(at(band + 1, s));
            }
        }
        return indices;
    };
    desc.textureSets = {{0}, {1, 3, 1}, {}};  // 1 record, 3 records, none
    desc.submeshes.push_back({"legs", 1, strip(0, 2), {0}, {}});
    desc.submeshes.push_back({"torso", 0, strip(3, kRings - 1), {0}, {}});
    return desc;
}

// The head: a sphere in the 40-byte format (normals, no texture
// coordinates) as a triangle list; no seam, so no two vertices coincide.
EmgDesc head() {
    constexpr int kSegments = 10, kRings = 6;
    constexpr float kRadius = 0.36f, kCentre = 1.6f;  // wider than the neck: it shades it
    EmgDesc desc;
    desc.vertexSize = 40;
    desc.vertices.push_back(vertex(0, kCentre - kRadius, 0, 0, -1, 0));
    for (int r = 1; r < kRings; ++r) {
        const float polar = kPi * r / kRings;
        for (int s = 0; s < kSegments; ++s) {
            const float a = 2 * kPi * s / kSegments;
            const float nx = std::sin(polar) * std::cos(a), ny = -std::cos(polar), nz = std::sin(polar) * std::sin(a);
            desc.vertices.push_back(vertex(kRadius * nx, kCentre + kRadius * ny, kRadius * nz, nx, ny, nz));
        }
    }
    desc.vertices.push_back(vertex(0, kCentre + kRadius, 0, 0, 1, 0));
    const auto ring = [&](int r, int s) { return static_cast<uint16_t>(1 + (r - 1) * kSegments + (s % kSegments)); };
    const uint16_t top = static_cast<uint16_t>(desc.vertices.size() - 1);
    std::vector<uint16_t> indices;
    // Front faces wind clockwise as the viewer sees them, like the body's.
    for (int s = 0; s < kSegments; ++s) indices.insert(indices.end(), {0, ring(1, s), ring(1, s + 1)});
    for (int r = 1; r + 1 < kRings; ++r)
        for (int s = 0; s < kSegments; ++s)
            indices.insert(indices.end(), {ring(r, s), ring(r + 1, s + 1), ring(r, s + 1), ring(r, s), ring(r + 1, s),
                                           ring(r + 1, s + 1)});
    for (int s = 0; s < kSegments; ++s) indices.insert(indices.end(), {top, ring(kRings - 1, s + 1), ring(kRings - 1, s)});
    desc.textureSets = {{}};
    desc.submeshes.push_back({"head", 0, indices, {0}, {}});
    return desc;
}

// The plinth: a hexagonal slab in the 32-byte format as a triangle list.
EmgDesc plinth() {
    EmgDesc desc;
    desc.vertexSize = 32;
    for (float y : {-0.05f, -0.25f}) {
        const float ny = y > -0.1f ? 1.0f : -1.0f;
        desc.vertices.push_back(vertex(0, y, 0, 0, ny, 0, 0.5f, 0.5f));
        for (int s = 0; s < 6; ++s) {
            const float a = 2 * kPi * s / 6;
            desc.vertices.push_back(vertex(0.8f * std::cos(a), y, 0.8f * std::sin(a), 0, ny, 0,
                                           0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)));
        }
    }
    std::vector<uint16_t> indices;
    for (uint16_t s = 0; s < 6; ++s) {
        const uint16_t a = 1 + s, b = 1 + (s + 1) % 6;
        indices.insert(indices.end(), {0, b, a});                                          // top
        indices.insert(indices.end(), {7, static_cast<uint16_t>(a + 7), static_cast<uint16_t>(b + 7)});  // bottom
        indices.insert(indices.end(), {a, b, static_cast<uint16_t>(b + 7), a, static_cast<uint16_t>(b + 7),
                                       static_cast<uint16_t>(a + 7)});  // side
    }
    desc.textureSets = {{2}};
    desc.submeshes.push_back({"plinth", 0, indices, {0}, {}});
    return desc;
}

// A cape behind the body, hidden (toggle it to see it): a 64-byte grid as a list.
EmgDesc cape() {
    constexpr int kColumns = 4, kRows = 3;
    EmgDesc desc;
    desc.vertexSize = 64;
    desc.visible = 0;
    for (int r = 0; r <= kRows; ++r)
        for (int c = 0; c <= kColumns; ++c)
            desc.vertices.push_back(vertex(-0.4f + 0.8f * c / kColumns, 1.1f - 0.9f * r / kRows, -0.5f - 0.05f * r, 0,
                                           0, -1, static_cast<float>(c) / kColumns, static_cast<float>(r) / kRows));
    std::vector<uint16_t> indices;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const auto at = [&](int rr, int cc) { return static_cast<uint16_t>(rr * (kColumns + 1) + cc); };
            indices.insert(indices.end(), {at(r, c), at(r + 1, c + 1), at(r + 1, c), at(r, c), at(r, c + 1), at(r + 1, c + 1)});
        }
    desc.textureSets = {{1}};
    desc.submeshes.push_back({"cape", 0, indices, {0}, {}});
    return desc;
}

Bytes pattern(uint32_t size, uint32_t a, uint32_t b, int cell) {
    std::vector<uint32_t> pixels(size_t{size} * size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) pixels[y * size + x] = ((x / cell + y / cell) & 1) ? a : b;
    return writeDdsArgb(size, size, pixels);
}

// A normal map of horizontal ridges (tangent-space normals as colours).
Bytes ridges(uint32_t size) {
    std::vector<uint32_t> pixels(size_t{size} * size);
    for (uint32_t y = 0; y < size; ++y) {
        const float t = std::sin(2 * kPi * static_cast<float>(y) / 8);
        const auto g = static_cast<uint32_t>(127.5f + 100.0f * t);
        const auto bz = static_cast<uint32_t>(127.5f + 127.0f * std::sqrt(1 - 0.6f * t * t));
        for (uint32_t x = 0; x < size; ++x) pixels[y * size + x] = 0xFF800000u | g << 8 | bz;
    }
    return writeDdsArgb(size, size, pixels);
}

Bytes floatBytes(float f) {
    ByteWriter w(EndianMode::Little);
    w.f32(f);
    return w.take();
}

}  // namespace

void writeDemoModel(const std::filesystem::path& dir, EndianMode mode, std::vector<std::string>& files) {
    const Bytes model = writeEmo(mode, {writeEmg(mode, body()), writeEmg(mode, head()), writeEmg(mode, plinth()),
                                        writeEmg(mode, cape())});
    put(dir / "hero.obj.emo", model, files);

    put(dir / "hero.emm",
        writeEmm(mode, {{"skin", {{"DiffuseColor", {0xE0, 0xB0, 0x90, 0xFF, 0, 0, 0, 0}}, {"Gloss_W", floatBytes(8.0f)}}},
                        {"cloth", {{"DiffuseColor", {0x30, 0x50, 0xA0, 0xFF, 0, 0, 0, 0}}, {"Gloss_W", floatBytes(2.0f)}}},
                        {"metal", {{"DiffuseColor", {0xB0, 0xB0, 0xB8, 0xFF, 0, 0, 0, 0}},
                                   {"Gloss_W", floatBytes(64.0f)},
                                   {"Reflect_W", floatBytes(0.5f)}}}}),
        files);

    // Texture numbers: the colour textures first (0, 1, 2), then the normal map (3).
    put(dir / "hero.col.emb",
        writeEmb(mode, {{pattern(64, 0xFFE0B090, 0xFFD0A080, 8), std::string("hero_skin.dds")},
                        {pattern(64, 0xFF3050A0, 0xFF203880, 4), std::string("hero_cloth.dds")},
                        {pattern(32, 0xFFB0B0B8, 0xFF808088, 16), std::string("hero_metal.dds")}}),
        files);
    put(dir / "hero.nml.emb", writeEmb(mode, {{ridges(64), std::string("hero_ridges.dds")}}), files);
    // The shadow caster: the visible parts again, drawn into the shadow map
    // of the model view's shadowed mode.
    put(dir / "hero.shd.emo", writeEmo(mode, {writeEmg(mode, body()), writeEmg(mode, head()), writeEmg(mode, plinth())}),
        files);
}

}  // namespace tavox
