#pragma once
// Skeleton sections: the bone hierarchy shared by EMO models and EMA blocks.
//
// A section at position S holds a header, a table of 80-byte bone records
// (a bone's index is its place in the table), a table of name offsets, an
// optional model matrix and, in animation blocks, a list of IK entries. All
// offsets inside the section count from S (model/skeleton_layout.h).
//
// Two in-memory forms exist: ModelSkeleton (what a model needs: parents,
// bind matrices, names, the model matrix) and AnimationSkeleton (complete
// bone records with their bind decomposition, and the IK entries). Both
// hold only bones whose records lie inside the file, so every count that
// drives an allocation is bounded by the bytes that exist.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "anim/transform.h"
#include "assets/byte_order.h"
#include "assets/input_stream.h"
#include "model/skeleton_layout.h"

namespace tavox {

// A bone index meaning "no bone".
inline constexpr uint16_t kNoBone = 0xFFFF;

// --- The model's skeleton ----------------------------------------------------

struct ModelBone {
    uint16_t parent = kNoBone;
    uint16_t index = 0;
    Matrix4 bindMatrix;  // local, relative to the parent
};

class ModelSkeleton {
public:
    uint32_t boneCount = 0;
    std::map<uint16_t, ModelBone> bones;     // by bone index
    std::map<uint16_t, std::string> names;   // by bone index
    Matrix4 modelMatrix;                     // the world transform of the model's meshes

    void clear();

    // Reads the skeleton of the EMO block at `blockStart` of the file and,
    // when `partPositions` is given, appends the absolute start of every
    // part. False (nothing read) when the file cannot be opened or the block
    // does not start with "#EMO".
    bool readEmoModel(EndianMode mode, const std::string& path, int64_t blockStart,
                      std::vector<int64_t>* partPositions = nullptr);
    bool readEmoModel(EndianMode mode, InputStream& in, int64_t blockStart,
                      std::vector<int64_t>* partPositions = nullptr);

    // The world bind matrix of every bone: local(b) * local(parent) * ...,
    // reusing an ancestor's result when it is already known. The walk up a
    // chain stops at a root, at a parent that is not in the skeleton, at a
    // bone that is its own parent, and after as many steps as there are
    // bones (parent links that loop).
    std::map<uint16_t, Matrix4> bindWorldMatrices() const;
};

// Reads a section at S into a model skeleton (which it empties first).
void readSkeletonSection(EndianMode mode, InputStream& in, int64_t sectionStart, ModelSkeleton& skeleton);

// --- The animation block's skeleton -----------------------------------------

// One IK entry: its kind, its declared size and up to 32 payload bytes (the
// entry's bytes 4 to 35, zero beyond what the entry holds). The payload's
// fields are kept in little-endian order whatever the file's byte order:
// console files have their fields swapped by the kind's layout on reading.
struct IkEntry {
    uint16_t kind = 0;
    uint16_t size = 0;
    uint8_t payload[32] = {};
};

// Kind 0, sub-kind 2: a two-bone IK chain.
struct TwoBoneIk {
    uint8_t subKind = 0;
    uint8_t flags = 0;  // bit 0: bend away from the pole
    uint16_t root = kNoBone;
    uint16_t upper = kNoBone;
    uint16_t lower = kNoBone;
    uint16_t effector = kNoBone;
    uint16_t pole = kNoBone;
};
// Kind 1: a blend of two bones' transforms.
struct BlendConstraint {
    uint8_t flags = 0;  // bit 0 translation, bit 1 rotation, bit 2 scale
    uint16_t bone = kNoBone;
    uint16_t source1 = kNoBone;  // weight 0
    uint16_t source2 = kNoBone;  // weight 1
    float translationWeight = 0;
    float rotationWeight = 0;
    float scaleWeight = 0;
};
TwoBoneIk twoBoneIkOf(const IkEntry& entry);
BlendConstraint blendConstraintOf(const IkEntry& entry);

// A bone of an animation skeleton: the stored record and the decomposition
// of its bind matrix. The pose that animation gives it lives apart (Pose).
struct Bone {
    uint16_t parent = kNoBone;
    uint16_t child = kNoBone;
    uint16_t sibling = kNoBone;
    uint16_t unknown10 = 0;
    float length = 0;
    uint16_t index = 0;
    Matrix4 bindMatrix;
    Vec3 bindTranslation;
    Vec3 bindScale{1, 1, 1};
    Vec3 bindEulerDegrees;
    Quat bindRotation;
};

struct AnimationSkeleton {
    // Bones and names by index: bones[i].index == i. Every bone has a name
    // entry (empty when the file gives none).
    std::vector<Bone> bones;
    std::vector<std::string> names;
    Matrix4 modelMatrix;  // kept, not used for posing
    std::vector<IkEntry> ikEntries;  // in file order

    uint32_t boneCount() const { return static_cast<uint32_t>(bones.size()); }
    bool contains(uint16_t index) const { return index < bones.size(); }
    // The bone's parent when that parent is in the skeleton, else kNoBone.
    uint16_t parentOf(uint16_t index) const {
        const uint16_t p = bones[index].parent;
        return p < bones.size() ? p : kNoBone;
    }
    void clear();
};

// Reads a section at S, IK entries included, into an animation skeleton
// (which it empties first).
void readSkeletonSection(EndianMode mode, InputStream& in, int64_t sectionStart, AnimationSkeleton& skeleton);

}  // namespace tavox
