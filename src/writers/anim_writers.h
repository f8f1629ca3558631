#pragma once
// Writers for skeleton sections (as found in EMO models and EMA blocks) and
// for EMA animation blocks, in either byte order.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "writers/byte_writer.h"

namespace tavox::writers {

using Matrix16 = std::array<float, 16>;  // row-major, _11 ... _44
inline constexpr Matrix16 kIdentity16{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct SkeletonBone {
    std::string name;
    uint16_t parent = 0xFFFF;
    uint16_t child = 0xFFFF;
    uint16_t sibling = 0xFFFF;
    uint16_t unknown10 = 0;
    float length = 0;
    Matrix16 bindMatrix = kIdentity16;
};

// One IK entry: kind, declared size (0: 4 + payload size) and the payload
// bytes exactly as they are to be stored. twoBoneIk / blendConstraint
// build payloads with their fields in the file's byte order.
struct IkDesc {
    uint16_t kind = 0;
    uint16_t size = 0;
    Bytes payload;
};
IkDesc twoBoneIk(EndianMode mode, uint8_t flags, uint16_t root, uint16_t upper, uint16_t lower, uint16_t effector,
                 uint16_t pole, uint8_t subKind = 2);
IkDesc blendConstraint(EndianMode mode, uint8_t flags, uint16_t bone, uint16_t source1, uint16_t source2,
                       float translationWeight, float rotationWeight, float scaleWeight);

struct SkeletonDesc {
    std::vector<SkeletonBone> bones;
    std::optional<Matrix16> modelMatrix;  // none: matrix offset 0 (the identity)
    std::vector<IkDesc> ikEntries;
    // Overrides for damaged-file fixtures: the stored bone count, and the
    // IK offset field (0 with entries present tests "no list").
    std::optional<uint16_t> storedBoneCount;
    std::optional<uint32_t> ikEntryOffset;
};

// A skeleton section on its own; every offset inside it counts from its
// first byte, so it can be placed anywhere in a model or animation block.
Bytes writeSkeletonSection(EndianMode mode, const SkeletonDesc& skeleton);

// --- EMA ---------------------------------------------------------------------

struct KeyDesc {
    uint16_t time = 0;
    uint32_t valueIndex = 0;
    uint8_t tangentStep = 0;  // 1 to 3: the tangent is the value that many entries later
};

struct TrackDesc {
    uint16_t bone = 0;
    uint8_t component = 0;  // 0 translation, 1 rotation (degrees), 2 scale
    uint8_t axis = 0;       // 0 x, 1 y, 2 z, 3 w
    bool absolute = false;
    bool wideTimes = false;    // u16 times (else bytes)
    bool wideIndices = false;  // u32 index entries (else u16)
    std::vector<KeyDesc> keys;
    std::optional<uint16_t> indexListOffset;  // default: after the times, 4-aligned
};

struct AnimationDesc {
    std::string name;
    uint16_t duration = 0;
    std::vector<float> values;
    std::vector<TrackDesc> tracks;
};

// A key of a curve given by values: the value (and tangent) are appended
// to the animation's value table by addCurve.
struct CurveKey {
    CurveKey(uint16_t t, float v) : time(t), value(v) {}
    CurveKey(uint16_t t, float v, float m) : time(t), value(v), tangent(m) {}
    uint16_t time = 0;
    float value = 0;
    std::optional<float> tangent;
};
struct CurveOptions {
    bool absolute = false;
    bool wideTimes = false;
    bool wideIndices = false;
};
// Adds a track whose keys take their values (and tangents, stored right
// after each value) from new entries of the animation's value table.
void addCurve(AnimationDesc& animation, uint16_t bone, uint8_t component, uint8_t axis,
              const std::vector<CurveKey>& keys, const CurveOptions& options = {});

struct EmaDesc {
    std::optional<SkeletonDesc> skeleton;  // none: skeleton offset 0
    std::vector<AnimationDesc> animations;
};

Bytes writeEma(EndianMode mode, const EmaDesc& ema);

}  // namespace tavox::writers
