#include "anim/animation.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <tuple>

namespace tavox {

namespace {

struct AnimationHeader {
    uint16_t duration;
    uint16_t trackCount;
    uint32_t valueCount;
    uint32_t unknown8;
    uint32_t nameOffset;        // from the animation's start
    uint32_t valueTableOffset;  // from the animation's start
};
static_assert(sizeof(AnimationHeader) == 20);
constexpr RecordLayout kAnimationHeaderLayout{{2, 2}, {4, 4}};
static_assert(kAnimationHeaderLayout.size == sizeof(AnimationHeader));

struct TrackHeader {
    uint16_t bone;
    uint8_t component;
    uint8_t flags;
    uint16_t keyCount;
    uint16_t indexListOffset;  // from the track's start
};
static_assert(sizeof(TrackHeader) == 8);
constexpr RecordLayout kTrackHeaderLayout{{2, 1}, {1, 2}, {2, 2}};
static_assert(kTrackHeaderLayout.size == sizeof(TrackHeader));

constexpr uint8_t kAxisMask = 0x03;
constexpr uint8_t kAbsoluteFlag = 0x10;
constexpr uint8_t kWideTimesFlag = 0x20;
constexpr uint8_t kWideIndicesFlag = 0x40;

size_t fitting(const InputStream& in, int64_t position, size_t wanted, size_t width) {
    if (position < 0 || position >= in.size()) return 0;
    const int64_t room = (in.size() - position) / static_cast<int64_t>(width);
    return static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(wanted)));
}

// Bounds what one block may make us hold. Every value and track offset
// takes 4 bytes of the file, every key at least 3 and every character of a
// name 1, so a block that does not share its data between animations or
// tracks never comes near the limit; one that points many animations at the
// same bytes is cut off instead of multiplying them.
struct ReadBudget {
    int64_t left;
    bool take(int64_t n) {
        if (n > left) return false;
        left -= n;
        return true;
    }
};

void unpackIndex(uint32_t entry, bool wide, Key& key) {
    const uint32_t value = wide ? entry & 0x3FFFFFFFu : entry & 0x3FFFu;
    const uint32_t step = wide ? entry >> 30 : (entry >> 14) & 3u;
    key.valueIndex = value;
    key.tangentIndex = step ? static_cast<int32_t>(value + step) : -1;
}

// Reads one track at T; false when its header or keys lie outside the file.
bool readTrack(EndianMode mode, InputStream& in, int64_t t, ReadBudget& budget, Track& track) {
    TrackHeader h{};
    in.seek(t);
    readRecord(mode, in, &h, kTrackHeaderLayout);
    if (in.failed()) return false;

    const bool wideTimes = h.flags & kWideTimesFlag;
    const bool wideIndices = h.flags & kWideIndicesFlag;
    const int64_t count = h.keyCount;
    const int64_t timeBytes = count * (wideTimes ? 2 : 1);
    const int64_t indexPosition = timeBytes < h.indexListOffset ? t + h.indexListOffset : t + 8 + timeBytes;
    const int64_t indexBytes = count * (wideIndices ? 4 : 2);
    if (t + 8 + timeBytes > in.size() || indexPosition + indexBytes > in.size()) return false;
    if (!budget.take(count + 1)) return false;

    track.bone = h.bone;
    track.component = h.component <= 2 ? static_cast<int8_t>(h.component) : int8_t{kOtherComponent};
    track.axis = h.flags & kAxisMask;
    track.absolute = h.flags & kAbsoluteFlag;
    track.keys.assign(static_cast<size_t>(count), Key{});

    if (wideTimes) {
        std::vector<uint16_t> times(static_cast<size_t>(count));
        readU16Array(mode, in, times.data(), times.size());
        for (size_t k = 0; k < times.size(); ++k) track.keys[k].time = times[k];
    } else {
        std::vector<uint8_t> times(static_cast<size_t>(count));
        readBytes(mode, in, times.data(), times.size());
        for (size_t k = 0; k < times.size(); ++k) track.keys[k].time = times[k];
    }

    in.seek(indexPosition);
    if (wideIndices) {
        std::vector<uint32_t> entries(static_cast<size_t>(count));
        readU32Array(mode, in, entries.data(), entries.size());
        for (size_t k = 0; k < entries.size(); ++k) unpackIndex(entries[k], true, track.keys[k]);
    } else {
        std::vector<uint16_t> entries(static_cast<size_t>(count));
        readU16Array(mode, in, entries.data(), entries.size());
        for (size_t k = 0; k < entries.size(); ++k) unpackIndex(entries[k], false, track.keys[k]);
    }

    track.ascendingTimes = true;
    for (size_t k = 2; k < track.keys.size(); ++k)
        if (track.keys[k].time < track.keys[k - 1].time) track.ascendingTimes = false;
    return true;
}

void indexTracks(Animation& a) {
    size_t keyCount = 0;
    for (const Track& t : a.tracks) keyCount += t.keys.size();
    a.samples.clear();
    a.samples.reserve(keyCount);
    const std::vector<float>& v = a.values;
    for (Track& t : a.tracks) {
        t.firstSample = static_cast<uint32_t>(a.samples.size());
        for (const Key& k : t.keys) {
            SampleKey s;
            s.time = static_cast<float>(k.time);
            s.valid = k.valueIndex < v.size();
            s.value = s.valid ? v[k.valueIndex] : 0.0f;
            s.tangent = k.tangentIndex >= 0 && static_cast<size_t>(k.tangentIndex) < v.size() ? v[k.tangentIndex] : 0.0f;
            a.samples.push_back(s);
        }
    }
    a.boneTracks.clear();
    for (size_t i = 0; i < a.tracks.size(); ++i) {
        const Track& t = a.tracks[i];
        if (a.boneTracks.empty() || a.boneTracks.back().bone != t.bone) {
            a.boneTracks.emplace_back();
            a.boneTracks.back().bone = t.bone;
        }
        // Other components and the w axis are stored but never evaluated.
        if (t.component >= 0 && t.axis <= 2) a.boneTracks.back().track[t.component][t.axis] = static_cast<int32_t>(i);
    }
}

void readAnimation(EndianMode mode, InputStream& in, int64_t a, ReadBudget& budget, Animation& anim) {
    AnimationHeader h{};
    in.seek(a);
    readRecord(mode, in, &h, kAnimationHeaderLayout);
    if (in.failed()) return;

    // Track offsets count against the budget too: animations that all point
    // at one long track table would otherwise read it again each time.
    size_t trackCount = fitting(in, a + 20, h.trackCount, 4);
    trackCount = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(trackCount), budget.left));
    budget.take(static_cast<int64_t>(trackCount));
    std::vector<uint32_t> trackOffsets(trackCount);
    readU32Array(mode, in, trackOffsets.data(), trackOffsets.size());

    const int64_t valuesAt = a + h.valueTableOffset;
    size_t valueCount = fitting(in, valuesAt, h.valueCount, 4);
    valueCount = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(valueCount), budget.left));
    budget.take(static_cast<int64_t>(valueCount));
    anim.values.assign(valueCount, 0.0f);
    in.seek(valuesAt);
    readF32Array(mode, in, anim.values.data(), anim.values.size());

    anim.duration = h.duration;
    in.seek(a + h.nameOffset + 10);
    anim.name = readCountedString(mode, in);
    // And so do the name's characters (each takes a byte of the file).
    if (!budget.take(static_cast<int64_t>(anim.name.size()))) anim.name.clear();

    // Keyed by bone, then component (-1 first), then axis: the order of the track list.
    std::map<uint32_t, Track> byKey;
    for (uint32_t offset : trackOffsets) {
        Track track;
        if (!readTrack(mode, in, a + offset, budget, track)) continue;
        const uint32_t key = static_cast<uint32_t>(track.bone) << 16 |
                             static_cast<uint32_t>(track.component + 1) << 8 | track.axis;
        byKey[key] = std::move(track);
    }
    anim.tracks.reserve(byKey.size());
    for (auto& [key, track] : byKey) anim.tracks.push_back(std::move(track));
    indexTracks(anim);
}

std::atomic<uint64_t> nextAnimationId{0};

}  // namespace

const Track* Animation::findTrack(uint16_t bone, int component, int axis) const {
    auto it = std::lower_bound(tracks.begin(), tracks.end(), std::make_tuple(bone, component, axis),
                               [](const Track& t, const auto& k) {
                                   return std::make_tuple(t.bone, static_cast<int>(t.component),
                                                          static_cast<int>(t.axis)) < k;
                               });
    if (it == tracks.end() || it->bone != bone || it->component != component || it->axis != axis) return nullptr;
    return &*it;
}

const BoneTracks* Animation::findBoneTracks(uint16_t bone) const {
    auto it = std::lower_bound(boneTracks.begin(), boneTracks.end(), bone,
                               [](const BoneTracks& b, uint16_t v) { return b.bone < v; });
    return it != boneTracks.end() && it->bone == bone ? &*it : nullptr;
}

int AnimationSet::findAnimation(std::string_view name) const {
    auto it = indexByName.find(name);
    return it == indexByName.end() ? -1 : it->second;
}

void AnimationSet::clear() {
    skeleton.clear();
    animations.clear();
    indexByName.clear();
    names.clear();
}

bool readAnimationSet(EndianMode mode, const std::string& path, int64_t blockStart, AnimationSet& set) {
    set.clear();
    InputStream in;
    if (!in.open(path)) return false;
    return readAnimationSet(mode, in, blockStart, set);
}

bool readAnimationSet(EndianMode mode, InputStream& in, int64_t b, AnimationSet& set) {
    set.clear();
    char magic[4] = {};
    if (!in.seek(b)) return false;
    readBytes(mode, in, magic, 4);
    if (in.failed() || std::memcmp(magic, "#EMA", 4) != 0) return false;

    uint16_t tableOffset = 0, animationCount = 0;
    uint32_t skeletonOffset = 0;
    in.seek(b + 6);
    readU16(mode, in, tableOffset);
    in.seek(b + 12);
    readU32(mode, in, skeletonOffset);
    in.seek(b + 16);
    readU16(mode, in, animationCount);

    std::vector<uint32_t> offsets(fitting(in, b + tableOffset, animationCount, 4));
    in.seek(b + tableOffset);
    readU32Array(mode, in, offsets.data(), offsets.size());

    // Offset 0 would read the block's own header as a skeleton: no skeleton.
    if (skeletonOffset != 0) readSkeletonSection(mode, in, b + skeletonOffset, set.skeleton);

    ReadBudget budget{in.size() + 4096};
    set.animations.resize(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        Animation& anim = set.animations[i];
        if (budget.take(1)) readAnimation(mode, in, b + offsets[i], budget, anim);
        anim.id = nextAnimationId.fetch_add(1) + 1;
        set.indexByName.emplace(anim.name, static_cast<int>(i));
        set.names.push_back(anim.name);
    }
    return true;
}

}  // namespace tavox
