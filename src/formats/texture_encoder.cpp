/*
 * Turns a picture into DDS bytes in the format of a given texture. Both entry points first pass
 * the texture through check, which sorts out volumes, unreadable bytes and cube maps, and stop
 * there unless the status is Done. encodeLevels then plans the levels, makes them as pictures and
 * encodes each in turn, with one WorkCounter running through both phases. The last step differs:
 * encodeIntoTexture overwrites the levels inside a copy of the old bytes, while encodeAsTexture
 * appends them to the old header and patches its size fields.
 */
#include "formats/texture_encoder.h"

#include <cstring>

#include "formats/block_encoder.h"
#include "formats/texture_levels.h"

namespace tavox::texture {

namespace {

// Header fields, from the start of the bytes (after the 4-byte magic).
constexpr size_t kFlags = 8;
constexpr size_t kHeight = 12;
constexpr size_t kWidth = 16;
constexpr size_t kPitchOrLinearSize = 20;
constexpr size_t kDepth = 24;
constexpr size_t kMipCount = 28;
constexpr size_t kCaps2 = 112;
constexpr size_t kHeaderEnd = 128;

constexpr uint32_t kFlagPitch = 0x8;
constexpr uint32_t kFlagLinearSize = 0x80000;
constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kCaps2Volume = 0x200000;

// How much encoding a pixel costs beside making it (for progress).
constexpr int64_t kCompressedWeight = 8;

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A depth of 1 under the depth flag still passes as a flat texture. Null, short or foreign bytes
// give false and are left for parseDds to judge.
bool isVolume(const uint8_t* dds, size_t size) {
    if (!dds || size < kHeaderEnd || std::memcmp(dds, "DDS ", 4) != 0) return false;
    return (le32(dds + kCaps2) & kCaps2Volume) || ((le32(dds + kFlags) & kFlagDepth) && le32(dds + kDepth) > 1);
}

// Reads the texture and refuses what takes no picture.
Encoded check(const uint8_t* dds, size_t size) {
    Encoded e;
    if (isVolume(dds, size)) {
        e.status = Encoded::Status::Volume;
        return e;
    }
    if (!dds::parseDds(dds, size, e.info, &e.why)) {
        e.status = Encoded::Status::Unreadable;
        return e;
    }
    e.status = e.info.cubeMap ? Encoded::Status::CubeMap : Encoded::Status::Done;
    return e;
}

}  // namespace

std::vector<std::vector<uint8_t>> encodeLevels(const Picture& picture, dds::Format format, size_t levels,
                                               bool normalMap, const RunTasks& run, const WorkProgress& progress) {
    const LevelPlan plan = planLevels(format, normalMap, picture, levels);
    int64_t pixels = 0;
    for (size_t i = 0; i < plan.levels; ++i)
        pixels += int64_t{levelSide(picture.width, i)} * levelSide(picture.height, i);
    const int64_t weight = dds::isCompressed(format) ? kCompressedWeight : 1;
    // A pixel counts once when made and `weight` times when encoded: a 4 x 4 picture with three
    // levels has 16 + 4 + 1 = 21 pixels, so a compressed format gives a total of 21 * 9 = 189.
    WorkCounter work(pixels * (1 + weight), progress);
    const std::vector<Picture> pictures = makeLevels(picture, plan, run, &work);
    // The weight is a plain field, not an atomic, so it may change only between phases; the tasks
    // of makeLevels are done by now.
    work.setWeight(weight);
    std::vector<std::vector<uint8_t>> bytes;
    for (const Picture& level : pictures) bytes.push_back(encodeLevel(level, plan, run, &work));
    return bytes;
}

Encoded encodeIntoTexture(const uint8_t* dds, size_t size, const Picture& picture, bool normalMap, const RunTasks& run,
                          const WorkProgress& progress) {
    Encoded e = check(dds, size);
    if (e.status != Encoded::Status::Done) return e;
    if (picture.width != e.info.width || picture.height != e.info.height) {
        e.status = Encoded::Status::OtherSize;
        return e;
    }
    const std::vector<std::vector<uint8_t>> levels =
        encodeLevels(picture, e.info.format, e.info.levels.size(), normalMap, run, progress);
    e.bytes.assign(dds, dds + size);
    // Offsets and lengths are the old texture's, so each encoded level must have at least the
    // bytes of the level it replaces.
    for (size_t i = 0; i < levels.size(); ++i)
        std::memcpy(e.bytes.data() + e.info.levels[i].offset, levels[i].data(), e.info.levels[i].size);
    return e;
}

Encoded encodeAsTexture(const uint8_t* dds, size_t size, const Picture& picture, bool normalMap, const RunTasks& run,
                        const WorkProgress& progress) {
    Encoded e = check(dds, size);
    if (e.status != Encoded::Status::Done) return e;
    // A texture with just 2 levels still gets the whole chain: 256 x 64 makes 9.
    const size_t count = e.info.levels.size() > 1 ? fullChain(picture.width, picture.height) : 1;
    const std::vector<std::vector<uint8_t>> levels = encodeLevels(picture, e.info.format, count, normalMap, run, progress);
    // The header (with an extended header, if any) as it was, then the levels.
    const size_t start = e.info.levels[0].offset;
    e.bytes.assign(dds, dds + start);
    for (const std::vector<uint8_t>& level : levels) e.bytes.insert(e.bytes.end(), level.begin(), level.end());
    // Taken after the last insert, which may move the buffer.
    uint8_t* h = e.bytes.data();
    put32(h + kHeight, picture.height);
    put32(h + kWidth, picture.width);
    const uint32_t flags = le32(h + kFlags);
    if (flags & kFlagLinearSize) {
        put32(h + kPitchOrLinearSize, static_cast<uint32_t>(levels[0].size()));
    } else if (flags & kFlagPitch) {
        const dds::Format f = e.info.format;
        // A row of blocks, with a part block counted whole: a width of 10 gives 13 / 4 = 3 blocks.
        put32(h + kPitchOrLinearSize, static_cast<uint32_t>(dds::isCompressed(f) ? (picture.width + 3) / 4 * dds::blockBytes(f)
                                                                                 : picture.width * dds::bytesPerPixel(f)));
    }
    if (count > 1) put32(h + kMipCount, static_cast<uint32_t>(count));
    return e;
}

}  // namespace tavox::texture
