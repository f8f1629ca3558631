#pragma once
// EMA animation blocks as plain data.
//
// An EMA block holds a skeleton section and a list of animations. An
// animation is a table of float values and a set of tracks; each track
// animates one axis (x, y, z; w is stored but never evaluated) of one
// component (translation, rotation as Euler degrees, scale) of one bone with
// keys that point into the value table. Sampling lives in pose.h; nothing
// here changes after reading.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "anim/skeleton.h"
#include "assets/shared_data.h"
#include "assets/byte_order.h"
#include "assets/input_stream.h"

namespace tavox {

enum Component : int8_t { kTranslation = 0, kRotation = 1, kScale = 2, kOtherComponent = -1 };

struct Key {
    uint16_t time = 0;           // in frames
    uint32_t valueIndex = 0;     // into Animation::values
    int32_t tangentIndex = -1;   // into Animation::values; -1 for none
};

// A key as the sampler reads it: its time, and its value and tangent
// looked up in the value table once. `valid` is false when the value index
// lies outside the table; a tangent index outside it reads as 0.
struct SampleKey {
    float time = 0;
    float value = 0;
    float tangent = 0;
    bool valid = false;
};

struct Track {
    uint16_t bone = 0;
    int8_t component = kOtherComponent;  // 0, 1, 2, or -1 for any other stored value
    uint8_t axis = 0;                    // 0 x, 1 y, 2 z, 3 w
    bool absolute = false;               // not combined with the parent's transform
    // True when the times of keys 1, 2, ... never decrease (the usual case):
    // the sampler may then find a key by binary search.
    bool ascendingTimes = true;
    SharedVector<Key> keys;  // in file order; shared by every animation that uses the track
    uint32_t firstSample = 0;  // keys[k] is samples[firstSample + k] of the animation, when it has samples
};

// The tracks of one bone, by component (0 to 2) and axis (0 to 2): indices
// into Animation::tracks, -1 where there is none.
struct BoneTracks {
    uint16_t bone = 0;
    int32_t track[3][3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
    bool hasComponent(int component) const {
        const int32_t* t = track[component];
        return t[0] >= 0 || t[1] >= 0 || t[2] >= 0;
    }
};

struct Animation {
    // Identifies the data: set by readAnimationSet, unique in the program.
    // Samplers cache per-track state under it; an animation built or changed
    // by hand must have 0 (sampled without the cache) or a fresh value.
    uint64_t id = 0;
    SharedString name;  // animations listed more than once share it
    uint16_t duration = 0;  // in frames
    // The value table. Animations that point at one table share it.
    SharedVector<float> values;
    // One track per (bone, component, axis), sorted by them; a later track
    // of the file with the same three replaces an earlier one.
    SharedVector<Track> tracks;
    // Every track's keys ready for sampling, track after track; empty when
    // the block's keys ran past what is prepared ahead (animations that
    // share long tracks but not their values), and the keys are then looked
    // up as they are sampled, with the same results.
    SharedVector<SampleKey> samples;
    // Every bone that has tracks, in ascending bone order, with its
    // evaluated tracks (components 0 to 2, axes 0 to 2).
    SharedVector<BoneTracks> boneTracks;

    // The track of a bone's component and axis, or null.
    const Track* findTrack(uint16_t bone, int component, int axis) const;
    // The tracks of a bone, or null when the animation does not move it.
    const BoneTracks* findBoneTracks(uint16_t bone) const;
};

struct AnimationSet {
    AnimationSkeleton skeleton;
    std::vector<Animation> animations;                // in file order
    std::map<std::string, int, std::less<>> indexByName;  // the first animation of a name wins
    std::vector<std::string> names;                   // every animation's name, in file order

    // The index of the first animation with that name, or -1.
    int findAnimation(std::string_view name) const;
    void clear();
};

// Reads the EMA block at `blockStart`. False, with the set left empty, when
// the file cannot be opened or the block does not start with "#EMA". Parts
// of the block that lie outside the file are left out: animations whose
// offsets are missing, tracks whose keys do not fit, values past the end.
//
// Data that several animations or tracks point at (an animation, a value
// table, a track, an index list, a name) is read once and shared. What the
// reader reads is bounded by the distinct structures of the block: each
// counts its bytes once against twice the file's size, which the
// structures of a well-formed block, lying side by side, never reach. Only
// a block whose structures overlap each other runs out, and what is left
// then stays empty.
bool readAnimationSet(EndianMode mode, const std::string& path, int64_t blockStart, AnimationSet& set);
bool readAnimationSet(EndianMode mode, InputStream& in, int64_t blockStart, AnimationSet& set);

// Why the animation block of `size` bytes at `offset` does not hold together
// in `mode`, or empty: its header, its table of animations, each animation's
// header, track offsets, value table and name, each track's header, times
// and index list, and the skeleton section lie inside the block, and the
// skeleton section can be followed to its end. The reader itself is lenient
// (it leaves out what it cannot read); this says whether what it reads is
// real. Each distinct structure is looked at once.
std::string animationStructureProblem(EndianMode mode, InputStream& in, int64_t offset, int64_t size);

}  // namespace tavox
