#include "anim/skeleton.h"

#include <algorithm>
#include <cstring>

#include "model/emo.h"

namespace tavox {

namespace {

constexpr RecordLayout kModelHeaderLayout{{2, 2}, {4, 7}};  // the first 32 bytes
static_assert(kModelHeaderLayout.size == 32);
constexpr RecordLayout kMatrixLayout{{4, 16}};
// Payload fields of the IK kinds (payload byte 0 is the entry's byte 4).
constexpr RecordLayout kTwoBonePayloadLayout{{1, 2}, {2, 5}, {1, 20}};
constexpr RecordLayout kBlendPayloadLayout{{1, 2}, {2, 3}, {1, 4}, {4, 3}, {1, 8}};
static_assert(kTwoBonePayloadLayout.size == 32 && kBlendPayloadLayout.size == 32);

// How many items of `width` bytes fit between `position` and the end of the file.
size_t fitting(const InputStream& in, int64_t position, size_t wanted, size_t width) {
    if (position < 0 || position >= in.size()) return 0;
    const int64_t room = (in.size() - position) / static_cast<int64_t>(width);
    return static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(wanted)));
}

// A NUL-terminated name at `position`, whole, counted against `left`; a
// name that needs more than is left is left empty, and so is every name
// after it. Stops when the stream fails.
std::string readBoneName(InputStream& in, int64_t position, int64_t& left) {
    std::string name;
    if (left <= 0 || !in.seek(position)) return name;
    for (;;) {
        const int c = in.get();
        if (c <= 0) break;
        if (static_cast<int64_t>(name.size()) >= left) {
            left = 0;
            return {};
        }
        name.push_back(static_cast<char>(c));
    }
    left -= static_cast<int64_t>(name.size()) + 1;
    return name;
}

// The section's header, or false when it does not lie wholly in the file.
bool readHeader(EndianMode mode, InputStream& in, int64_t start, const RecordLayout& layout, SkeletonHeader& h) {
    std::memset(&h, 0, sizeof h);
    if (!in.seek(start)) return false;
    readRecord(mode, in, &h, layout);
    if (in.failed()) {
        std::memset(&h, 0, sizeof h);
        return false;
    }
    return true;
}

std::vector<BoneRecord> readBoneRecords(EndianMode mode, InputStream& in, int64_t start, const SkeletonHeader& h) {
    const int64_t at = offsetPosition(start, h.boneTableOffset);
    std::vector<BoneRecord> records(fitting(in, at, h.boneCount, sizeof(BoneRecord)));
    in.seek(at);
    readRecordArray(mode, in, records.data(), records.size(), kBoneRecordLayout);
    return records;
}

// Names of bones 0 .. count-1 whose name-table entries lie in the file, each
// whole. A name that several bones point at is read once. Reading counts
// the characters of each distinct name once against twice the file's size
// (names side by side never reach it; only names that overlap can), and
// the copies held count against sixteen times the file's size, which bones
// sharing names of up to a thousand characters never reach, as every bone
// takes 84 bytes of the file. Names past either bound are left empty.
std::vector<std::string> readNames(EndianMode mode, InputStream& in, int64_t start, const SkeletonHeader& h,
                                   size_t count) {
    const int64_t at = offsetPosition(start, h.nameTableOffset);
    std::vector<uint32_t> offsets(fitting(in, at, count, 4));
    in.seek(at);
    readU32Array(mode, in, offsets.data(), offsets.size());
    int64_t readLeft = 2 * in.size() + 65536;
    int64_t heldLeft = 16 * in.size() + (int64_t{1} << 20);
    std::map<int64_t, std::string> byPosition;
    std::vector<std::string> names;
    names.reserve(offsets.size());
    for (uint32_t offset : offsets) {
        const int64_t position = offsetPosition(start, offset);
        auto [it, added] = byPosition.try_emplace(position);
        if (added) it->second = readBoneName(in, position, readLeft);
        const int64_t size = static_cast<int64_t>(it->second.size());
        if (size > heldLeft) {
            names.emplace_back();
            continue;
        }
        heldLeft -= size;
        names.push_back(it->second);
    }
    return names;
}

Matrix4 readModelMatrix(EndianMode mode, InputStream& in, int64_t start, const SkeletonHeader& h) {
    if (h.modelMatrixOffset == 0) return Matrix4::identity();
    float values[16];
    in.seek(offsetPosition(start, h.modelMatrixOffset));
    readRecord(mode, in, values, kMatrixLayout);
    if (in.failed()) return Matrix4::identity();  // a matrix outside the file counts as none
    return Matrix4::fromRows(values);
}

uint16_t u16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
float f32At(const uint8_t* p) {
    uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                    static_cast<uint32_t>(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

// --- Model skeleton ----------------------------------------------------------

void ModelSkeleton::clear() {
    boneCount = 0;
    bones.clear();
    names.clear();
    modelMatrix = Matrix4::identity();
}

void readSkeletonSection(EndianMode mode, InputStream& in, int64_t start, ModelSkeleton& skeleton) {
    skeleton.clear();
    SkeletonHeader h;
    if (!readHeader(mode, in, start, kModelHeaderLayout, h)) return;
    const std::vector<BoneRecord> records = readBoneRecords(mode, in, start, h);
    const std::vector<std::string> names = readNames(mode, in, start, h, records.size());
    skeleton.boneCount = static_cast<uint32_t>(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const auto index = static_cast<uint16_t>(i);
        skeleton.bones[index] = ModelBone{records[i].parent, index, Matrix4::fromRows(records[i].bindMatrix)};
        if (i < names.size()) skeleton.names[index] = names[i];
    }
    skeleton.modelMatrix = readModelMatrix(mode, in, start, h);
}

bool ModelSkeleton::readEmoModel(EndianMode mode, const std::string& path, int64_t blockStart,
                                 std::vector<int64_t>* partPositions) {
    InputStream in;
    if (!in.open(path)) return false;
    return readEmoModel(mode, in, blockStart, partPositions);
}

bool ModelSkeleton::readEmoModel(EndianMode mode, InputStream& in, int64_t blockStart,
                                 std::vector<int64_t>* partPositions) {
    EmoHeader header{};
    if (!in.seek(blockStart)) return false;
    readRecord(mode, in, &header, kEmoHeaderLayout);
    if (in.failed() || std::memcmp(header.magic, "#EMO", 4) != 0) return false;
    clear();
    // A section cannot start at the model's own header: offset 0 means the
    // model has no skeleton.
    if (header.skeletonOffset != 0)
        readSkeletonSection(mode, in, offsetPosition(blockStart, header.skeletonOffset), *this);
    if (partPositions) readEmoPartPositions(mode, in, blockStart, *partPositions);
    return true;
}

std::map<uint16_t, Matrix4> ModelSkeleton::bindWorldMatrices() const {
    std::map<uint16_t, Matrix4> result;
    const size_t maxSteps = bones.size();
    for (const auto& [index, bone] : bones) {
        Matrix4 acc;
        uint16_t c = bone.parent;
        for (size_t steps = 0; steps < maxSteps; ++steps) {
            if (c == kNoBone) break;
            auto it = bones.find(c);
            if (it == bones.end() || it->second.index != c || it->second.parent == c) break;
            auto known = result.find(c);
            if (known != result.end()) {
                acc = acc * known->second;
                break;
            }
            acc = acc * it->second.bindMatrix;
            c = it->second.parent;
        }
        result[index] = bone.bindMatrix * acc;
    }
    return result;
}

// --- Animation skeleton ------------------------------------------------------

void AnimationSkeleton::clear() {
    bones.clear();
    names.clear();
    modelMatrix = Matrix4::identity();
    ikEntries.clear();
}

TwoBoneIk twoBoneIkOf(const IkEntry& e) {
    TwoBoneIk ik;
    ik.subKind = e.payload[0];
    ik.flags = e.payload[1];
    ik.root = u16At(e.payload + 2);
    ik.upper = u16At(e.payload + 4);
    ik.lower = u16At(e.payload + 6);
    ik.effector = u16At(e.payload + 8);
    ik.pole = u16At(e.payload + 10);
    return ik;
}

BlendConstraint blendConstraintOf(const IkEntry& e) {
    BlendConstraint b;
    b.flags = e.payload[1];
    b.bone = u16At(e.payload + 2);
    b.source1 = u16At(e.payload + 4);
    b.source2 = u16At(e.payload + 6);
    b.translationWeight = f32At(e.payload + 12);
    b.rotationWeight = f32At(e.payload + 16);
    b.scaleWeight = f32At(e.payload + 20);
    return b;
}

void readSkeletonSection(EndianMode mode, InputStream& in, int64_t start, AnimationSkeleton& skeleton) {
    skeleton.clear();
    SkeletonHeader h;
    if (!readHeader(mode, in, start, kSkeletonHeaderLayout, h)) return;
    const std::vector<BoneRecord> records = readBoneRecords(mode, in, start, h);
    std::vector<std::string> names = readNames(mode, in, start, h, records.size());
    names.resize(records.size());

    skeleton.bones.resize(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const BoneRecord& r = records[i];
        Bone& b = skeleton.bones[i];
        b.parent = r.parent;
        b.child = r.child;
        b.sibling = r.sibling;
        b.unknown10 = r.unknown10;
        b.length = r.length;
        b.index = static_cast<uint16_t>(i);
        b.bindMatrix = Matrix4::fromRows(r.bindMatrix);
        const Decomposition d = decomposeMatrix(b.bindMatrix);
        b.bindTranslation = d.translation;
        b.bindScale = d.scale;
        b.bindEulerDegrees = d.eulerDegrees;
        b.bindRotation = d.rotation;
    }
    skeleton.names = std::move(names);
    skeleton.modelMatrix = readModelMatrix(mode, in, start, h);

    if (h.ikEntryCount == 0 || h.ikEntryOffset == 0) return;
    int64_t at = offsetPosition(start, h.ikEntryOffset);
    // Every entry takes at least its 4-byte head.
    skeleton.ikEntries.reserve(fitting(in, at, h.ikEntryCount, 4));
    for (uint16_t i = 0; i < h.ikEntryCount; ++i) {
        IkEntry e;
        in.seek(at);
        readU16(mode, in, e.kind);
        readU16(mode, in, e.size);
        if (in.failed()) break;
        const size_t payload = e.size >= 4 ? std::min<size_t>(e.size - 4u, sizeof e.payload) : 0;
        readBytes(mode, in, e.payload, payload);
        if (mode == EndianMode::Big) {
            if (e.kind == 0) swapRecords(e.payload, 1, kTwoBonePayloadLayout);
            if (e.kind == 1) swapRecords(e.payload, 1, kBlendPayloadLayout);
        }
        skeleton.ikEntries.push_back(e);
        at = offsetPosition(at, 4 + static_cast<int64_t>(payload));
    }
}

}  // namespace tavox
